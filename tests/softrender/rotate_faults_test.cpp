// The rules around the pixel loops: refusals, clipping, edge rules, and the faults mended
// (tall sources, small blend images, bad scales, stale palette entries, set-up overflow).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "softrender/memimg_draw.h"
#include "softrender/rotate_blit.h"
#include "tests/softrender/rotate_test_images.h"

using namespace reftest;
using quelt::TriVertex;

namespace {

constexpr uint32_t kMark = 0x12345678;

void ResetDest(TestImage& dest) {
  for (size_t i = 0; i < dest.Bytes(); i += 4) std::memcpy(dest.img.base->pixels + i, &kMark, 4);
}
bool Untouched(const TestImage& dest) {
  for (size_t i = 0; i < dest.Bytes(); i += 4)
    if (std::memcmp(dest.img.base->pixels + i, &kMark, 4) != 0) return false;
  return true;
}
uint32_t Pixel32(const TestImage& img, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, img.img.pixels + y * img.img.base->pitch + x * 4, 4);
  return v;
}

class RotateFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTables();
    quelt::BuildBorderTable(128, 255);
    SetDrawState({0, 0, 0xFFFFFF, {0, 0, 40, 40}});
    quelt::CreateMemImg(&dest.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
    ResetDest(dest);
    MakeSource(src, 1, Kind::Direct, 8, 6, rng);
  }
  std::mt19937 rng{7};
  TestImage dest, src;
};

TEST_F(RotateFaults, BadScalesAndNullImagesDrawNothing) {
  for (float scale : {0.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.5f, scale, 0, 0, nullptr);
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.5f, scale, 0, 1, nullptr);
  }
  quelt::MemImgRotateBlit(&dest.img, nullptr, 20, 20, 0.5f, 1.0f, 0, 0, nullptr);
  quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, std::nanf(""), 1.0f, 0, 0, nullptr);
  // An angle without a value (NaN, infinite) turns the picture nowhere.
  TestImage dot;
  MakeSource(dot, 1, Kind::Direct, 1, 1, rng);
  for (float angle : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    for (const TestImage* image : {&src, &dot}) {
      quelt::MemImgRotateBlit(&dest.img, &image->img, 20, 20, angle, 1.0f, 0, 0, nullptr);
      quelt::MemImgRotateBlit(&dest.img, &image->img, 20, 20, angle, 2.5f, 0, 1, nullptr);
    }
  }
  quelt::MemImgQuad(&dest.img, nullptr, nullptr, 0, nullptr);
  quelt::MemImgTriangle(&dest.img, &src.img, nullptr, 0, nullptr, 0);
  // A source record without a store, also on a triangle with a vertex beyond 14.18.
  const quelt::MEMIMG empty{};
  for (int32_t far : {30, 20000}) {
    const TriVertex t[3] = {{1, 1, 0, 0}, {far, 1, 8, 0}, {1, 30, 0, 6}};
    quelt::MemImgTriangle(&dest.img, &empty, t, 0, nullptr, 0);
  }
  // A released source (no pixel store), also for a triangle reaching past 14.18.
  TestImage released;
  quelt::CreateMemImg(&released.img, 4, 4, -1, 0, 1, 0, 0, 0, nullptr);
  quelt::ReleaseMemImg(&released.img);
  const TriVertex far[3] = {{-100000, 0, 0, 0}, {30, 0, 4, 0}, {0, 30, 0, 4}};
  quelt::MemImgTriangle(&dest.img, &released.img, far, 0, nullptr, 0);
  EXPECT_TRUE(Untouched(dest));
  // A null source stays the solid fill.
  const TriVertex v[3] = {{1, 1, 0, 0}, {9, 1, 0, 0}, {1, 9, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, v, 0, nullptr, 0xFF00FF00u);
  EXPECT_EQ(Pixel32(dest, 1, 1), 0xFF00FF00u);
}

TEST_F(RotateFaults, BlendImageSmallerThanSourceDrawsNothing) {
  TestImage blend;
  quelt::CreateMemImg(&blend.img, 8, 5, -1, 0, 2, 0, 0, 0, nullptr);
  std::memset(blend.img.base->pixels, 200, blend.Bytes());
  quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.3f, 2.0f, 0, 0, &blend.img);
  quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.3f, 2.0f, 0, 1, &blend.img);
  const TriVertex v[3] = {{1, 1, 0, 0}, {30, 1, 8, 0}, {1, 30, 0, 6}};
  quelt::MemImgTriangle(&dest.img, &src.img, v, 0, &blend.img, 0);
  EXPECT_TRUE(Untouched(dest));
}

// A blend graph that is an ordinary picture (not one byte per pixel) is refused as the
// blitters refuse it, instead of its colour bytes being read as weights of the wrong pixels.
TEST_F(RotateFaults, BlendImageOfAnotherKindDrawsNothing) {
  for (uint32_t type : {0u, 1u}) {
    TestImage blend;
    quelt::CreateMemImg(&blend.img, 8, 6, -1, 0, type, 0, 0, 0, nullptr);
    std::memset(blend.img.base->pixels, 200, blend.Bytes());
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.3f, 2.0f, 0, 0, &blend.img);
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.3f, 2.0f, 0, 1, &blend.img);
    const TriVertex v[3] = {{1, 1, 0, 0}, {30, 1, 8, 0}, {1, 30, 0, 6}};
    quelt::MemImgTriangle(&dest.img, &src.img, v, 0, &blend.img, 0);
    const int32_t corners[8] = {2, 2, 30, 4, 3, 28, 33, 31};
    quelt::MemImgQuad(&dest.img, &src.img, corners, 0, &blend.img);
  }
  EXPECT_TRUE(Untouched(dest));
}

TEST_F(RotateFaults, RefusedDestinationsAndModesDrawNothing) {
  TestImage src16;
  MakeSource(src16, 0, Kind::Direct, 8, 6, rng);
  quelt::MemImgRotateBlit(&dest.img, &src16.img, 20, 20, 0.0f, 1.0f, 0, 0, nullptr);
  for (uint32_t mode : {5u, 9u, 12u, 0xFFFFFFFFu}) {
    SetDrawState({mode, 128, 0xFFFFFF, {0, 0, 40, 40}});
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.0f, 1.0f, 0, 0, nullptr);
  }
  for (uint32_t mode : {1u, 2u, 3u}) {
    SetDrawState({mode, 0, 0xFFFFFF, {0, 0, 40, 40}});
    quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.0f, 1.0f, 0, 0, nullptr);
  }
  EXPECT_TRUE(Untouched(dest));
}

TEST_F(RotateFaults, PixelsOutsideTheClipAreNeverTouched) {
  SetDrawState({0, 0, 0xFFFFFF, {10, 12, 25, 27}});
  const TriVertex v[3] = {{-30, -30, 0, 0}, {90, -30, 0, 0}, {-30, 90, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, v, 0, nullptr, 0xAABBCCDDu);
  quelt::MemImgRotateBlit(&dest.img, &src.img, 18, 18, 0.7f, 9.0f, 0, 0, nullptr);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 25 && y >= 12 && y < 27;
      EXPECT_EQ(Pixel32(dest, x, y) != kMark, inside) << x << "," << y;
    }
}

TEST_F(RotateFaults, TriangleRowsAndVerticesAboveRowZero) {
  // (0, 0) - (10, 0) - (0, 10): rows 0 to 9, both span ends drawn, the bottom row not.
  const TriVertex v[3] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, v, 0, nullptr, 1);
  EXPECT_EQ(Pixel32(dest, 10, 0), 1u);
  EXPECT_EQ(Pixel32(dest, 11, 0), kMark);
  EXPECT_EQ(Pixel32(dest, 1, 9), 1u);
  EXPECT_EQ(Pixel32(dest, 2, 9), kMark);
  EXPECT_EQ(Pixel32(dest, 0, 10), kMark);
  // Vertices at y = -1 lie on row -1: the same triangle a row higher, its first row above
  // the destination.
  ResetDest(dest);
  const TriVertex n[3] = {{0, -1, 0, 0}, {10, -1, 0, 0}, {0, 9, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, n, 0, nullptr, 2);
  EXPECT_EQ(Pixel32(dest, 9, 0), 2u);
  EXPECT_EQ(Pixel32(dest, 10, 0), kMark);
  EXPECT_EQ(Pixel32(dest, 1, 8), 2u);
  EXPECT_EQ(Pixel32(dest, 2, 8), kMark);
  EXPECT_EQ(Pixel32(dest, 0, 9), kMark);
  // Top above row 0, middle vertex below it: each row is drawn once (an added fill drawn
  // twice on a row shows as a seam), the rows from the middle vertex down where they lie.
  std::memset(dest.img.base->pixels, 0, dest.Bytes());
  SetDrawState({2, 255, 0xFFFFFF, {0, 0, 40, 40}});
  // The same with the middle vertex far beyond 14.18, whose edges are walked apart.
  const TriVertex acrossFar[3] = {{0, -5, 0, 0}, {20000, 2, 0, 0}, {0, 10, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, acrossFar, 0, nullptr, 0x10);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) EXPECT_LE(Pixel32(dest, x, y), 0x10u) << "far " << x << "," << y;
  std::memset(dest.img.base->pixels, 0, dest.Bytes());
  const TriVertex across[3] = {{0, -5, 0, 0}, {20, 2, 0, 0}, {0, 10, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, across, 0, nullptr, 0x10);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) EXPECT_LE(Pixel32(dest, x, y), 0x10u) << x << "," << y;
  EXPECT_EQ(Pixel32(dest, 20, 2), 0x10u);
  EXPECT_EQ(Pixel32(dest, 21, 2), 0u);
  EXPECT_EQ(Pixel32(dest, 0, 9), 0x10u);
  EXPECT_EQ(Pixel32(dest, 0, 10), 0u);
  // Its texture lies where the same triangle moved down below row 0 puts it, also when the
  // top vertex is the one the texture positions are taken from.
  SetDrawState({0, 0, 0xFFFFFF, {0, 0, 40, 40}});
  std::mt19937 texRng{11};
  TestImage tex, lower;
  MakeSource(tex, 1, Kind::Direct, 16, 16, texRng);
  quelt::CreateMemImg(&lower.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  std::memset(dest.img.base->pixels, 0, dest.Bytes());
  std::memset(lower.img.base->pixels, 0, lower.Bytes());
  const TriVertex textured[3] = {{2, -5, 0, 0}, {30, 2, 16, 3}, {6, 12, 2, 16}};
  const TriVertex moved[3] = {{2, 5, 0, 0}, {30, 12, 16, 3}, {6, 22, 2, 16}};
  quelt::MemImgTriangle(&dest.img, &tex.img, textured, 0, nullptr, 0);
  quelt::MemImgTriangle(&lower.img, &tex.img, moved, 0, nullptr, 0);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(Pixel32(dest, x, y), Pixel32(lower, x, y + 10)) << x << "," << y;
  ResetDest(dest);
  // Collinear vertices and a flat triangle draw nothing.
  ResetDest(dest);
  const TriVertex line[3] = {{0, 0, 0, 0}, {5, 5, 0, 0}, {10, 10, 0, 0}};
  const TriVertex flat[3] = {{0, 3, 0, 0}, {5, 3, 0, 0}, {10, 3, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, line, 0, nullptr, 3);
  quelt::MemImgTriangle(&dest.img, nullptr, flat, 0, nullptr, 3);
  EXPECT_TRUE(Untouched(dest));
}

// A quad or triangle reaching above row 0 or left of column 0 draws what the same one moved
// onto the destination draws there: the two triangles of a quad meet on their diagonal
// without a seam (an added picture blended twice or shifted a row), and the picture lies
// where its edges do.
TEST_F(RotateFaults, ShapesAcrossTheTopAndLeftEdgesDrawAsWhenMovedOntoTheDestination) {
  constexpr int32_t kMove = 10;
  TestImage moved;
  quelt::CreateMemImg(&moved.img, 40 + kMove, 40 + kMove, -1, 0, 1, 0, 0, 0, nullptr);
  std::mt19937 shapes{5};
  auto coordinate = [&] { return static_cast<int32_t>(shapes() % 60) - 15; };
  for (int i = 0; i < 400; ++i) {
    int32_t k[8] = {0, -1, 30, 3, 0, 30, 30, 35};  // the first: corner 0 alone above row 0
    if (i > 0)
      for (int32_t& c : k) c = coordinate();
    int32_t km[8];
    for (int j = 0; j < 8; ++j) km[j] = k[j] + kMove;
    std::memset(dest.img.base->pixels, 0, dest.Bytes());
    std::memset(moved.img.base->pixels, 0, moved.Bytes());
    SetDrawState({2, 255, 0xFFFFFF, {0, 0, 40 + kMove, 40 + kMove}});
    if (i % 2 == 0) {
      quelt::MemImgQuad(&dest.img, &src.img, k, 0, nullptr);
      quelt::MemImgQuad(&moved.img, &src.img, km, 0, nullptr);
    } else {
      const TriVertex t[3] = {{k[0], k[1], 0, 0}, {k[2], k[3], 8, 1}, {k[4], k[5], 2, 6}};
      const TriVertex tm[3] = {{km[0], km[1], 0, 0}, {km[2], km[3], 8, 1}, {km[4], km[5], 2, 6}};
      quelt::MemImgTriangle(&dest.img, &src.img, t, 0, nullptr, 0);
      quelt::MemImgTriangle(&moved.img, &src.img, tm, 0, nullptr, 0);
    }
    int differing = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) differing += Pixel32(dest, x, y) != Pixel32(moved, x + kMove, y + kMove);
    ASSERT_EQ(differing, 0) << "shape " << i << ": " << k[0] << "," << k[1] << " " << k[2] << "," << k[3] << " "
                            << k[4] << "," << k[5] << " " << k[6] << "," << k[7];
  }
}

// A quad of an image into its own store draws what the same quad of a copy draws: its
// second triangle does not read what the first has written.
TEST_F(RotateFaults, QuadIntoItsOwnImageReadsThePictureBeforeTheDraw) {
  TestImage copy;
  quelt::CreateMemImg(&copy.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  for (size_t i = 0; i < dest.Bytes(); ++i) dest.img.base->pixels[i] = static_cast<uint8_t>(rng());
  std::memcpy(copy.img.base->pixels, dest.img.base->pixels, dest.Bytes());
  TestImage expect;
  quelt::CreateMemImg(&expect.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  std::memcpy(expect.img.base->pixels, dest.img.base->pixels, dest.Bytes());
  const int32_t mirrored[8] = {39, 0, 0, 0, 39, 39, 0, 39};
  quelt::MemImgQuad(&dest.img, &dest.img, mirrored, 0, nullptr);
  quelt::MemImgQuad(&expect.img, &copy.img, mirrored, 0, nullptr);
  EXPECT_EQ(std::memcmp(dest.img.base->pixels, expect.img.base->pixels, dest.Bytes()), 0);
}

TEST_F(RotateFaults, WindingAndVertexOrderCoverTheSamePixels) {
  const TriVertex a = {3, 2, 0, 0}, b = {33, 11, 8, 0}, c = {9, 35, 0, 6};
  const TriVertex orders[6][3] = {{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}};
  std::vector<bool> first;
  for (const auto& o : orders) {
    ResetDest(dest);
    quelt::MemImgTriangle(&dest.img, nullptr, o, 0, nullptr, 9);
    std::vector<bool> covered;
    for (int32_t i = 0; i < 1600; ++i) covered.push_back(Pixel32(dest, i % 40, i / 40) == 9);
    if (first.empty()) first = covered;
    EXPECT_EQ(covered, first);
  }
}

TEST_F(RotateFaults, TallSourceFallsBackToRowTimesPitch) {
  TestImage tall, expect;
  MakeSource(tall, 1, Kind::Direct, 375, 5000, rng);
  quelt::CreateMemImg(&expect.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  ResetDest(expect);
  // Scaled down (to 3 x 40 pixels) so that rows near the bottom of the source land in the
  // destination.
  const RefState state{0, 0, 0xFFFFFF, {0, 0, 40, 40}};
  for (float angle : {0.0f, 1.2f}) {
    quelt::MemImgRotateBlit(&dest.img, &tall.img, 20, -2480 / 200 + 20, angle, 0.008f, 0, 0, nullptr);
    RefRotateBlit(&expect.img, &tall.img, 20, -2480 / 200 + 20, angle, 0.008f, 0, 0, nullptr, state);
  }
  EXPECT_EQ(std::memcmp(dest.img.base->pixels, expect.img.base->pixels, dest.Bytes()), 0);
  EXPECT_FALSE(Untouched(dest));
}

TEST_F(RotateFaults, PaletteCopyNeverReadsEntriesOfAnEarlierCall) {
  TestImage first, second, expect;
  MakeSource(first, 1, Kind::Palette, 6, 6, rng);
  MakeSource(second, 1, Kind::Palette, 6, 6, rng);
  second.img.base->paletteCount = 1;  // fewer entries in use than indices in the pixels
  quelt::CreateMemImg(&expect.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  ResetDest(expect);
  const RefState state{0, 0, 0xFFFFFF, {0, 0, 40, 40}};
  quelt::MemImgRotateBlit(&dest.img, &first.img, 8, 8, 0.0f, 1.0f, 0, 0, nullptr);
  RefRotateBlit(&expect.img, &first.img, 8, 8, 0.0f, 1.0f, 0, 0, nullptr, state);
  quelt::MemImgRotateBlit(&dest.img, &second.img, 25, 25, 0.0f, 1.0f, 0, 0, nullptr);
  RefRotateBlit(&expect.img, &second.img, 25, 25, 0.0f, 1.0f, 0, 0, nullptr, state);
  EXPECT_EQ(std::memcmp(dest.img.base->pixels, expect.img.base->pixels, dest.Bytes()), 0);
}

TEST_F(RotateFaults, SetUpNearTheCoordinateLimitsDoesNotWrap) {
  // Y differences of about 16000 rows pass 2^31 in 14.18; the triangle still covers the
  // destination (every pixel has x + y below 100, inside the hypotenuse).
  const TriVertex big[3] = {{-8000, -8000, 0, 0}, {8100, -8000, 0, 0}, {-8000, 8100, 0, 0}};
  quelt::MemImgTriangle(&dest.img, nullptr, big, 0, nullptr, 5);
  for (int32_t i = 0; i < 1600; ++i) ASSERT_EQ(Pixel32(dest, i % 40, i / 40), 5u) << i;
  // Extreme and NaN-derived coordinates stay inside the destination.
  ResetDest(dest);
  const int32_t m = INT32_MIN, M = INT32_MAX;
  const TriVertex wild[3] = {{m, m, m, m}, {M, 0, M, 0}, {0, M, 0, M}};
  quelt::MemImgTriangle(&dest.img, &src.img, wild, 1, nullptr, 0);
  const int32_t corners[8] = {m, m, M, m, m, M, M, M};
  quelt::MemImgQuad(&dest.img, &src.img, corners, 0, nullptr);
  quelt::MemImgRotateBlit(&dest.img, &src.img, m, M, 1e30f, 1e-30f, 0, 0, nullptr);
  quelt::MemImgRotateBlit(&dest.img, &src.img, -8000, 8000, 0.78f, 1.0f, 0, 0, nullptr);
  SUCCEED();
}

TEST_F(RotateFaults, QuadOutsideTheClipReturnsEarlyAndCoincidentCornersDrawOneHalf) {
  const int32_t left[8] = {-20, 5, -10, 5, -20, 15, -10, 15};
  quelt::MemImgQuad(&dest.img, &src.img, left, 0, nullptr);
  EXPECT_TRUE(Untouched(dest));
  const int32_t pinched[8] = {5, 5, 5, 5, 5, 30, 30, 30};  // corners 0 and 1 coincide
  quelt::MemImgQuad(&dest.img, &src.img, pinched, 0, nullptr);
  EXPECT_FALSE(Untouched(dest));
}

TEST_F(RotateFaults, TurnFlagMirrorsLeftToRight) {
  TestImage plain, turned;
  quelt::CreateMemImg(&plain.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  quelt::CreateMemImg(&turned.img, 40, 40, -1, 0, 1, 0, 0, 0, nullptr);
  ResetDest(plain);
  ResetDest(turned);
  quelt::MemImgRotateBlit(&plain.img, &src.img, 20, 20, 0.0f, 1.0f, 0, 0, nullptr);
  quelt::MemImgRotateBlit(&turned.img, &src.img, 20, 20, 0.0f, 1.0f, 0, 1, nullptr);
  // Unturned: source column c lands on x = 16 + c; turned, on x = 23 - c: the same 8
  // columns mirrored.
  for (int32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(Pixel32(turned, 23 - c, 18), Pixel32(plain, 16 + c, 18)) << c;
  }
  EXPECT_EQ(Pixel32(turned, 15, 18), Pixel32(plain, 15, 18));
  EXPECT_EQ(Pixel32(turned, 24, 18), Pixel32(plain, 24, 18));
}

}  // namespace

// A span whose texture position starts exactly at 2^31 (u = 8192 pixels) lies wholly outside
// the source: the fast path's range must come out empty, not start at a wrapped pixel.
TEST_F(RotateFaults, SpanStartingAtTwoToTheThirtyFirstDrawsNothing) {
  TestImage square, wide;
  MakeSource(square, 1, Kind::Direct, 8, 8, rng);
  quelt::CreateMemImg(&wide.img, 500, 300, -1, 0, 1, 0, 0, 0, nullptr);
  ResetDest(wide);
  SetDrawState({0, 0, 0xFFFFFF, {0, 0, 500, 300}});
  const TriVertex v[3] = {{0, 0, 8192, 0}, {1, 300, 8491, 0}, {500, 1, 8193, 0}};
  quelt::MemImgTriangle(&wide.img, &square.img, v, 0, nullptr, 0);
  EXPECT_TRUE(Untouched(wide));
}

// One transparency rule for 16-bit pixels: the blitter and the rotated blit skip the same
// pixels, also when the stored colour has bits above the pixel's 16.
TEST_F(RotateFaults, SixteenBitTransparentColourMatchesTheBlitter) {
  TestImage source, blitted, rotated;
  quelt::CreateMemImg(&source.img, 4, 4, -1, 0x11234, 0, 0, 0, 0, nullptr);
  for (int32_t i = 0; i < 16; ++i) {
    const uint16_t word = i % 3 == 0 ? 0x1234 : static_cast<uint16_t>(0x4000 + i);
    std::memcpy(source.img.pixels + (i / 4) * source.img.base->pitch + (i % 4) * 2, &word, 2);
  }
  for (TestImage* d : {&blitted, &rotated}) {
    quelt::CreateMemImg(&d->img, 8, 8, -1, 0, 0, 0, 0, 0, nullptr);
    std::memset(d->img.base->pixels, 0xAB, d->Bytes());
  }
  SetDrawState({0, 0, 0xFFFFFF, {0, 0, 8, 8}});
  quelt::MemImgBlit(&blitted.img, &source.img, 2, 2, 1, nullptr);
  quelt::MemImgRotateBlit(&rotated.img, &source.img, 4, 4, 0.0f, 1.0f, 1, 0, nullptr);
  EXPECT_EQ(std::memcmp(blitted.img.base->pixels, rotated.img.base->pixels, blitted.Bytes()), 0);
  uint16_t skipped;
  std::memcpy(&skipped, rotated.img.pixels + 2 * rotated.img.base->pitch + 2 * 2, 2);
  EXPECT_EQ(skipped, 0xABAB);
}

// A graph drawn onto itself shows its pixels as they were before the call: every renderer
// gives what drawing a separate copy of it gives.
TEST_F(RotateFaults, DrawingAnImageOntoItselfReadsItsOldPixels) {
  const quelt::IntRect clip{0, 0, 24, 16};
  using Draw = void (*)(quelt::MEMIMG*, const quelt::MEMIMG*);
  const Draw draws[] = {
      [](quelt::MEMIMG* d, const quelt::MEMIMG* s) { quelt::MemImgBlit(d, s, 1, 1, 0, nullptr); },
      [](quelt::MEMIMG* d, const quelt::MEMIMG* s) {
        const quelt::IntRect r{2, 1, 30, 19};
        quelt::MemImgStretchBlit(d, s, &r, 0, nullptr);
      },
      [](quelt::MEMIMG* d, const quelt::MEMIMG* s) { quelt::MemImgRotateBlit(d, s, 13, 9, 0.3f, 1.2f, 0, 0, nullptr); },
      [](quelt::MEMIMG* d, const quelt::MEMIMG* s) {
        const quelt::TriVertex v[3] = {{3, 1, 0, 0}, {22, 4, 24, 0}, {2, 15, 0, 16}};
        quelt::MemImgTriangle(d, s, v, 0, nullptr, 0);
      },
      [](quelt::MEMIMG* d, const quelt::MEMIMG* s) {
        const quelt::TriVertex v[3] = {{0, 0, 1, 1}, {20000, 0, 20001, 1}, {0, 20000, 1, 20001}};
        quelt::MemImgTriangle(d, s, v, 0, nullptr, 0);
      },
  };
  for (uint32_t mode : {0u, 1u}) {
    for (size_t i = 0; i < std::size(draws); ++i) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " renderer " << i);
      TestImage self, copy, target;
      MakeSource(self, 1, Kind::Direct, 24, 16, rng);
      quelt::CreateMemImg(&copy.img, 24, 16, -1, 0, 1, 0, 0, 0, nullptr);
      quelt::CreateMemImg(&target.img, 24, 16, -1, 0, 1, 0, 0, 0, nullptr);
      std::memcpy(copy.img.base->pixels, self.img.base->pixels, self.Bytes());
      std::memcpy(target.img.base->pixels, self.img.base->pixels, self.Bytes());
      SetDrawState({mode, 100, 0xFFFFFF, clip});
      draws[i](&self.img, &self.img);
      draws[i](&target.img, &copy.img);
      EXPECT_EQ(std::memcmp(self.img.base->pixels, target.img.base->pixels, self.Bytes()), 0);
    }
  }
}

// A centre far outside the destination, beyond what 14.18 holds (8192 pixels), as a runner
// far behind the camera is: the picture lies wholly off the destination and draws nothing,
// on either road, for any angle.
TEST_F(RotateFaults, CentreBeyondTheFixedPointRangeDrawsNothingOffTheDestination) {
  TestImage big;
  MakeSource(big, 1, Kind::Direct, 160, 160, rng);
  for (int32_t y : {8200, 20000, 33000, 70000, -9000, -40000}) {
    for (float angle : {0.0f, 0.7f, 1.6f, 3.1f, 4.4f}) {
      for (int32_t turn : {0, 1}) {
        quelt::MemImgRotateBlit(&dest.img, &big.img, 20, y, angle, 3.75f, 1, turn, nullptr);
        quelt::MemImgRotateBlit(&dest.img, &big.img, y, 20, angle, 3.75f, 1, turn, nullptr);
        ASSERT_TRUE(Untouched(dest)) << y << " " << angle << " " << turn;
      }
    }
  }
}

// A picture zoomed so far that its corners lie more than 8192 pixels from its centre (beyond
// 14.18 in 32 bits) still covers the destination, as at any smaller scale.
TEST_F(RotateFaults, PictureScaledBeyondTheFixedPointRangeStillCoversTheDestination) {
  quelt::ClearMemImg(&src.img, nullptr, 0x00336699);
  for (float scale : {1500.0f, 3000.0f, 1e6f, -1e6f, 1e20f}) {
    for (int32_t turn : {0, 1}) {
      ResetDest(dest);
      quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.3f, scale, 0, turn, nullptr);
      int32_t drawn = 0;
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) drawn += Pixel32(dest, x, y) == 0x00336699u;
      EXPECT_EQ(drawn, 40 * 40) << scale << " " << turn;
    }
  }
}

// A picture shrunk below one pixel both ways covers no pixel centre: nothing is drawn, also
// at scales so small that the texture steps pass 14.18 (they wrapped onto the source).
TEST_F(RotateFaults, PictureShrunkBelowOnePixelDrawsNothing) {
  for (float scale : {0.1f, 1e-4f, 5e-5f, 1e-6f, -1e-6f}) {
    for (int32_t i = 0; i < 32; ++i) {
      quelt::MemImgRotateBlit(&dest.img, &src.img, 20, 20, 0.1f * i, scale, 0, i & 1, nullptr);
    }
    EXPECT_TRUE(Untouched(dest)) << scale;
  }
}

// Vertices beyond 8191 pixels (which wrap in 14.18) still draw the triangle where it is:
// these cover the whole destination, the quad with the magnified top-left source pixel.
TEST_F(RotateFaults, VerticesBeyondTheFixedPointRangeDrawWhereTheyAre) {
  const TriVertex right[3] = {{0, 0, 0, 0}, {9000, 0, 0, 0}, {0, 9000, 0, 0}};
  const TriVertex left[3] = {{39, 40, 0, 0}, {-9000, 40, 0, 0}, {39, -100000, 0, 0}};
  for (const TriVertex* t : {right, left}) {
    ResetDest(dest);
    quelt::MemImgTriangle(&dest.img, nullptr, t, 0, nullptr, 5);
    for (int32_t i = 0; i < 1600; ++i) ASSERT_EQ(Pixel32(dest, i % 40, i / 40), 5u) << i;
  }
  const uint32_t topLeft = Pixel32(src, 0, 0);
  const int32_t corners[8] = {0, 0, 9000, 0, 0, 9000, 9000, 9000};
  quelt::MemImgQuad(&dest.img, &src.img, corners, 0, nullptr);
  for (int32_t i = 0; i < 1600; ++i) ASSERT_EQ(Pixel32(dest, i % 40, i / 40), topLeft) << i;
  // Added once onto black, every pixel inside shows the colour once: no seam drawn twice.
  quelt::ClearMemImg(&src.img, nullptr, 0x00010101);
  SetDrawState({2, 255, 0xFFFFFF, {0, 0, 40, 40}});
  const TriVertex wide[3] = {{-100000, 1, 0, 0}, {100000, 5, 8, 0}, {3, 100000, 0, 6}};
  const TriVertex tall[3] = {{-3, -50000, 0, 0}, {20000, -45, 8, 0}, {-9000, 30000, 0, 6}};
  for (const TriVertex* t : {wide, tall}) {
    quelt::ClearMemImg(&dest.img, nullptr, 0);
    quelt::MemImgTriangle(&dest.img, &src.img, t, 0, nullptr, 0);
    int32_t once = 0;
    for (int32_t i = 0; i < 1600; ++i) {
      const uint32_t p = Pixel32(dest, i % 40, i / 40);
      ASSERT_TRUE(p == 0 || p == 0x00010101u) << i << " " << p;
      once += p != 0;
    }
    EXPECT_GT(once, 600);
  }
}

// Far-off corners magnifying a picture: the part on the draw area shows the texels the whole
// quad puts there, not texels rounded at the cut (half a texel is here 1125 pixels).
TEST_F(RotateFaults, FarOffCornersKeepTheirTexelsAtTheCut) {
  TestImage columns;
  quelt::CreateMemImg(&columns.img, 8, 6, -1, 0, 1, 0, 0, 0, nullptr);
  for (int32_t x = 0; x < 8; ++x) {
    const quelt::IntRect column{x, 0, x + 1, 6};
    quelt::ClearMemImg(&columns.img, &column, 0x00100000u * static_cast<uint32_t>(x + 1));
  }
  // 2250 pixels a column from x = -10350: the draw area lies at u = 4.60 to 4.62.
  const int32_t corners[8] = {-10350, -10000, 7650, -10000, -10350, 10000, 7650, 10000};
  quelt::MemImgQuad(&dest.img, &columns.img, corners, 0, nullptr);
  for (int32_t i = 0; i < 1600; i += 7) ASSERT_EQ(Pixel32(dest, i % 40, i / 40), 0x00500000u) << i;
}

// A source 8192 to 16383 pixels wide, whose right columns read as negative in signed 14.18,
// maps onto a quad the right way round: the left half of the quad shows the left half.
TEST_F(RotateFaults, QuadOfASourceWiderThan8192MapsTheRightWayRound) {
  TestImage wide;
  quelt::CreateMemImg(&wide.img, 10000, 2, -1, 0, 1, 0, 0, 0, nullptr);
  const quelt::IntRect leftHalf{0, 0, 5000, 2}, rightHalf{5000, 0, 10000, 2};
  quelt::ClearMemImg(&wide.img, &leftHalf, 0x000000AA);
  quelt::ClearMemImg(&wide.img, &rightHalf, 0x00BB0000);
  const int32_t corners[8] = {0, 0, 40, 0, 0, 40, 40, 40};
  quelt::MemImgQuad(&dest.img, &wide.img, corners, 0, nullptr);
  for (int32_t y = 0; y < 40; y += 13) {
    EXPECT_EQ(Pixel32(dest, 2, y), 0x000000AAu) << y;
    EXPECT_EQ(Pixel32(dest, 37, y), 0x00BB0000u) << y;
  }
}

// A source of up to 8192 pixels shrunk and turned: texture positions of the scanned box pass
// 2^31 on one side of the picture; the picture is still drawn whole, at every angle.
TEST_F(RotateFaults, WideSourceShrunkIsDrawnWholeAtEveryAngle) {
  TestImage wide;
  quelt::CreateMemImg(&wide.img, 8000, 1000, -1, 0, 0, 0, 0, 0, nullptr);
  quelt::ClearMemImg(&wide.img, nullptr, 0x1234);
  TestImage big;  // the 60 x 7.5 pixel picture fits inside
  quelt::CreateMemImg(&big.img, 64, 64, -1, 0, 0, 0, 0, 0, nullptr);
  quelt::SoftDraw.ClipRect = {0, 0, 64, 64};
  for (float angle : {0.0f, 0.1f, 0.5f, 1.2f, 2.0f, 3.0f}) {
    for (int32_t turn : {0, 1}) {
      quelt::ClearMemImg(&big.img, nullptr, 0);
      quelt::MemImgRotateBlit(&big.img, &wide.img, 32, 32, angle, 60.0f / 8000, 0, turn, nullptr);
      int32_t drawn = 0;
      for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) drawn += big.img.pixels[y * big.img.base->pitch + 2 * x] == 0x34;
      EXPECT_NEAR(drawn, 450, 60) << angle << " " << turn;
    }
  }
}
