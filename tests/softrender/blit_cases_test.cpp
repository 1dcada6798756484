// The blitters' worked cases, their refusals, and the packed operations against their
// spelled-out definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <utility>

#include "blit_reference.h"
#include "blit_test_images.h"
#include "softrender/blend_kernels.h"
#include "softrender/memimg_draw.h"

namespace {

using blittest::Kind;
using blittest::Owned;
using quelt::IntRect;

// Fixture for the worked cases. Every test starts from the same draw state, so a BlendMode,
// BlendParam or ClipRect set in one test never carries into the next.
class BlitCases : public ::testing::Test {
 protected:
  // InitMemImgTables runs once for the whole suite, before any test in it draws.
  static void SetUpTestSuite() { quelt::InitMemImgTables(); }
  // The fields are BlendMode 0, BlendParam 0, BrightColour 0xFFFFFF and a 1000x1000 ClipRect. The
  // clip covers every destination these tests make, so only tests that narrow ClipRect themselves
  // are clipped.
  void SetUp() override { quelt::SoftDraw = {0, 0, 0xFFFFFF, {0, 0, 1000, 1000}}; }
};

// Creates a w by h image with the argument pattern the tests use for 32-bit pixels, with optional
// alpha, and clears it to fill. ASSERT_EQ in a void helper returns only from the helper, so the
// calling test keeps running after a failed creation.
void Make32(Owned& m, int32_t w, int32_t h, uint32_t fill, int32_t alpha = 0) {
  ASSERT_EQ(quelt::CreateMemImg(&m.img, w, h, -1, 0, 1, 0, alpha, 0, nullptr), 0);
  quelt::ClearMemImg(&m.img, nullptr, fill);
}
// The pixel at (x,y) starts y*pitch + 4*x bytes into pixels. memcpy reads it without assuming the
// address is aligned for uint32_t.
uint32_t At32(const quelt::MEMIMG& m, int x, int y) {
  uint32_t v;
  std::memcpy(&v, m.pixels + y * m.base->pitch + 4 * x, 4);
  return v;
}
// Writes a pixel at the same y*pitch + 4*x offset that At32 reads from.
void Set32(quelt::MEMIMG& m, int x, int y, uint32_t v) {
  std::memcpy(m.pixels + y * m.base->pitch + 4 * x, &v, 4);
}

// The clip spans [5,15) on both axes. A 4x4 source at (15,6) starts exactly on the exclusive right
// edge and draws nothing. At (14,6) only column 14 falls inside, for rows 6 through 9.
TEST_F(BlitCases, DrawsOnlyInsideTheDrawArea) {
  Owned src;
  Owned dest;
  Make32(src, 4, 4, 0x00ABCDEF);
  Make32(dest, 20, 20, 0);
  quelt::SoftDraw.ClipRect = {5, 5, 15, 15};
  // At (0,0) the source covers columns and rows 0..3, all before the clip's 5.
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, nullptr);  // entirely outside
  quelt::MemImgBlit(&dest.img, &src.img, 15, 6, 0, nullptr);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At32(dest.img, x, y), 0u);
  }
  quelt::MemImgBlit(&dest.img, &src.img, 14, 6, 0, nullptr);  // one column inside
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x == 14 && y >= 6 && y < 10;
      ASSERT_EQ(At32(dest.img, x, y), inside ? 0x00ABCDEFu : 0u) << x << "," << y;
    }
  }
}

// The clip reaches far past the 4x4 destination, and every draw starts outside it. Only corner
// (3,3) is read back: it must hold the fill, the last of the three draws.
TEST_F(BlitCases, AStaleDrawAreaLargerThanTheDestinationWritesNothingOutside) {
  Owned src;
  Owned dest;
  Make32(src, 8, 8, 0x112233);
  Make32(dest, 4, 4, 0);
  quelt::SoftDraw.ClipRect = {-100, -100, 100, 100};
  quelt::MemImgBlit(&dest.img, &src.img, -2, -2, 0, nullptr);
  const IntRect big{-50, -50, 50, 50};
  quelt::MemImgStretchBlit(&dest.img, &src.img, &big, 0, nullptr);
  quelt::MemImgFillRect(&dest.img, &big, 0x445566);
  EXPECT_EQ(At32(dest.img, 3, 3), 0x445566u);
}

// Mode 1 at param 0 must leave the destination as it was. At param 255 it must match mode 0's
// plain copy onto b, a byte copy of the same destination.
TEST_F(BlitCases, AlphaModeAtTheEndsOfItsParameter) {
  std::mt19937 rng(1);
  Owned src;
  Owned a;
  Owned b;
  blittest::MakeSource(src, false, Kind::Direct, 7, 5, rng);
  blittest::MakeDest(a, false, 9, 9, rng);
  Make32(b, 9, 9, 0);
  // b is the same 9x9 size as a, so copying pitch*9 bytes fills exactly its rows.
  std::memcpy(b.img.pixels, a.img.pixels, static_cast<size_t>(a.img.base->pitch) * 9);
  const auto before = blittest::Snapshot(a.img);
  quelt::SoftDraw.BlendMode = 1;
  quelt::SoftDraw.BlendParam = 0;
  quelt::MemImgBlit(&a.img, &src.img, 1, 1, 0, nullptr);
  EXPECT_EQ(blittest::Snapshot(a.img), before);
  quelt::SoftDraw.BlendParam = 255;
  // Both sides use trans 1, so whatever transparency skips is skipped alike in a and b.
  quelt::MemImgBlit(&a.img, &src.img, 1, 1, 1, nullptr);
  quelt::SoftDraw.BlendMode = 0;
  quelt::MemImgBlit(&b.img, &src.img, 1, 1, 1, nullptr);
  EXPECT_EQ(blittest::Snapshot(a.img), blittest::Snapshot(b.img));
}

// Modes 5 to 9, 12, 40 and -1 leave the destination untouched through both blitters, at 16 and at
// 32 bits.
TEST_F(BlitCases, UnusedModesDrawNothing) {
  std::mt19937 rng(2);
  for (bool is16 : {false, true}) {
    Owned src;
    Owned dest;
    blittest::MakeSource(src, is16, Kind::Direct, 5, 5, rng);
    blittest::MakeDest(dest, is16, 8, 8, rng);
    const auto before = blittest::Snapshot(dest.img);
    for (int32_t mode : {5, 6, 7, 8, 9, 12, 40, -1}) {
      quelt::SoftDraw.BlendMode = mode;
      quelt::SoftDraw.BlendParam = 255;
      quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, nullptr);
      // The 8x3 rectangle is not the 5x5 source's size, so this draw is a real stretch.
      const IntRect r{0, 0, 8, 3};
      quelt::MemImgStretchBlit(&dest.img, &src.img, &r, 0, nullptr);
    }
    EXPECT_EQ(blittest::Snapshot(dest.img), before);
  }
}

// Per channel the sums are 100+200, 200+100 and 250+50, all 300, which saturate to 255. The mask
// ignores the alpha byte.
TEST_F(BlitCases, SaturatingAddAndThePackedCarry) {
  Owned src;
  Owned dest;
  Make32(src, 1, 1, 100 << 16 | 200 << 8 | 250);
  Make32(dest, 1, 1, 200 << 16 | 100 << 8 | 50);
  quelt::SoftDraw.BlendMode = 2;
  quelt::SoftDraw.BlendParam = 255;
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0) & 0xFFFFFF, 0xFFFFFFu);

  // With a blend image of full weight the term of source blue 11 is 10: 250 + 10 caps at
  // 255 and its carry sets green's lowest bit.
  Owned blend;
  // A one-pixel image holding 0, used as the blend image after BuildBorderTable(0, 0). The comment
  // above calls this weighting full.
  ASSERT_EQ(quelt::CreateMemImg(&blend.img, 1, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
  blend.img.pixels[0] = 0;
  quelt::BuildBorderTable(0, 0);
  // The 1x1 images are released before Make32 creates them afresh with the new values.
  quelt::ReleaseMemImg(&src.img);
  quelt::ReleaseMemImg(&dest.img);
  Make32(src, 1, 1, 11);
  Make32(dest, 1, 1, 250);
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, &blend.img);
  // Blue 250 plus the term 10 caps at 255. The carry adds 1 to green, giving 0x1FF.
  EXPECT_EQ(At32(dest.img, 0, 0), 0x1FFu);
  // The packed kernel called directly gives the same 0x1FF.
  EXPECT_EQ(quelt::softblit::PackedAdd32(250, 10), 0x1FFu);
}

// Pixel 0 has alpha 0; pixel 1 has alpha 0x7F with colour 0x102030.
TEST_F(BlitCases, AlphaSourceRules) {
  Owned src;
  Owned dest;
  Make32(src, 2, 1, 0, 1);
  Set32(src.img, 0, 0, 0x00808080);  // alpha 0
  Set32(src.img, 1, 0, 0x7F102030);
  Make32(dest, 2, 1, 0x00FFFFFF);
  quelt::SoftDraw.BlendMode = 4;
  // Mode 4 with trans 1.
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 1, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 0x00FFFFFFu);  // multiply skips a = 0 like the other copies
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 0x00FFFFFFu);  // and weights it to nothing without the flag
  quelt::SoftDraw.BlendMode = 0;
  // Mode 0 without trans copies the alpha-0 pixel as it is, top byte and all.
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 0x00808080u);  // copied whole, alpha byte included
  EXPECT_EQ(At32(dest.img, 1, 0), 0x7F102030u);
}

// Index 2 is the one the expectations treat as transparent. Pixel 1 holds it and keeps the
// destination's 0xABCDEF, while indexes 0 and 1 take their palette entries.
TEST_F(BlitCases, PaletteTransparencySkipsTheTransparentIndex) {
  Owned src;
  Owned dest;
  ASSERT_EQ(quelt::CreateMemImg(&src.img, 3, 1, -1, 2, 1, 1, 0, 0, nullptr), 0);
  const uint32_t entries[3] = {0x111111, 0x222222, 0x333333};
  std::memcpy(src.img.base->palette, entries, sizeof entries);
  src.img.base->paletteCount = 3;
  // The pixels hold indexes 0, 2, 1 from left to right.
  src.img.pixels[0] = 0, src.img.pixels[1] = 2, src.img.pixels[2] = 1;
  Make32(dest, 3, 1, 0xABCDEF);
  quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 1, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 0x111111u);
  EXPECT_EQ(At32(dest.img, 1, 0), 0xABCDEFu);
  EXPECT_EQ(At32(dest.img, 2, 0), 0x222222u);
}

// Both sources read index 5. The full palette has every byte 0x5A and a count of 256, so index 5
// gives 0x5A5A5A5A. The sparse palette has a count of 2, so index 5 lies beyond it.
TEST_F(BlitCases, PaletteEntriesOutsideTheCountReadTheZeroedBlock) {
  Owned full;
  Owned sparse;
  Owned dest;
  ASSERT_EQ(quelt::CreateMemImg(&full.img, 1, 1, -1, 0, 1, 1, 0, 0, nullptr), 0);
  std::memset(full.img.base->palette, 0x5A, 1024);
  full.img.base->paletteCount = 256;
  full.img.pixels[0] = 5;
  ASSERT_EQ(quelt::CreateMemImg(&sparse.img, 1, 1, -1, 0, 1, 1, 0, 0, nullptr), 0);
  sparse.img.base->paletteCount = 2;
  sparse.img.pixels[0] = 5;
  // The destination starts as 0xFFFFFFFF, so a result of 0 shows the pixel was written with zero,
  // not skipped.
  Make32(dest, 2, 1, 0xFFFFFFFF);
  quelt::MemImgBlit(&dest.img, &full.img, 0, 0, 0, nullptr);
  quelt::MemImgBlit(&dest.img, &sparse.img, 1, 0, 0, nullptr);  // never the earlier call's entries
  EXPECT_EQ(At32(dest.img, 0, 0), 0x5A5A5A5Au);
  EXPECT_EQ(At32(dest.img, 1, 0), 0u);
}

// Every blend pixel holds 10, and BuildBorderTable(128, 0) gives 10 a weight of 0. Modes 0, 1, 10
// and 11 at param 200 must then leave the destination as it was.
TEST_F(BlitCases, ZeroBlendWeightLeavesTheDestinationInTheMixingModes) {
  std::mt19937 rng(3);
  Owned src;
  Owned dest;
  Owned blend;
  blittest::MakeSource(src, false, Kind::Direct, 6, 4, rng);
  blittest::MakeDest(dest, false, 6, 4, rng);
  ASSERT_EQ(quelt::CreateMemImg(&blend.img, 6, 4, -1, 0, 2, 0, 0, 0, nullptr), 0);
  quelt::ClearMemImg(&blend.img, nullptr, 10);
  quelt::BuildBorderTable(128, 0);  // 10 weighs 0
  const auto before = blittest::Snapshot(dest.img);
  for (int32_t mode : {0, 1, 10, 11}) {
    quelt::SoftDraw.BlendMode = mode;
    quelt::SoftDraw.BlendParam = 200;
    quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, &blend.img);
  }
  EXPECT_EQ(blittest::Snapshot(dest.img), before);
}

// The narrow blend image is one column short of the 6x4 source. wrongKind uses the palette-style
// creation arguments. released is never created. Each of the three must stop both blitters.
TEST_F(BlitCases, BlendImagesTooSmallOrOfTheWrongKindDrawNothing) {
  std::mt19937 rng(4);
  Owned src;
  Owned dest;
  blittest::MakeSource(src, false, Kind::Direct, 6, 4, rng);
  blittest::MakeDest(dest, false, 8, 8, rng);
  const auto before = blittest::Snapshot(dest.img);
  Owned narrow;
  Owned wrongKind;
  Owned released;
  ASSERT_EQ(quelt::CreateMemImg(&narrow.img, 5, 4, -1, 0, 2, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(quelt::CreateMemImg(&wrongKind.img, 6, 4, -1, 0, 1, 1, 0, 0, nullptr), 0);
  const IntRect stretched{0, 0, 8, 8};
  // The same set of blend images goes through the plain blit and the 8x8 stretch in turn.
  for (const quelt::MEMIMG* blend : {&narrow.img, &wrongKind.img, &released.img}) {
    quelt::MemImgBlit(&dest.img, &src.img, 0, 0, 0, blend);
    quelt::MemImgStretchBlit(&dest.img, &src.img, &stretched, 0, blend);
  }
  EXPECT_EQ(blittest::Snapshot(dest.img), before);
}

// A 16-bit source on a 32-bit, an alpha or a palette destination must draw nothing.
TEST_F(BlitCases, MismatchedImagesDrawNothing) {
  std::mt19937 rng(5);
  Owned src16;
  Owned dest32;
  Owned destAlpha;
  Owned destPalette;
  blittest::MakeSource(src16, true, Kind::Direct, 4, 4, rng);
  blittest::MakeDest(dest32, false, 4, 4, rng);
  ASSERT_EQ(quelt::CreateMemImg(&destAlpha.img, 4, 4, -1, 0, 0, 0, 1, 0, nullptr), 0);
  ASSERT_EQ(quelt::CreateMemImg(&destPalette.img, 4, 4, -1, 0, 0, 1, 0, 0, nullptr), 0);
  blittest::FillRandom(destAlpha.img, rng);
  blittest::FillRandom(destPalette.img, rng);
  for (Owned* d : {&dest32, &destAlpha, &destPalette}) {
    const auto before = blittest::Snapshot(d->img);
    quelt::MemImgBlit(&d->img, &src16.img, 0, 0, 0, nullptr);
    EXPECT_EQ(blittest::Snapshot(d->img), before);
  }
}

// ---- stretched ----

TEST_F(BlitCases, StretchToTheSourceSizeIsThePlainBlit) {
  // a is a random destination and b a byte copy of it. The stretch to a 64x64 rectangle at the
  // origin must match the plain blit at (0,0) byte for byte.
  std::mt19937 rng(6);
  Owned src;
  Owned a;
  Owned b;
  blittest::MakeSource(src, false, Kind::Direct, 64, 64, rng);
  blittest::MakeDest(a, false, 70, 70, rng);
  Make32(b, 70, 70, 0);
  std::memcpy(b.img.pixels, a.img.pixels, static_cast<size_t>(a.img.base->pitch) * 70);
  quelt::SoftDraw.BlendMode = 1;
  quelt::SoftDraw.BlendParam = 128;  // the plain blitter's halving form
  const IntRect rect{0, 0, 64, 64};
  quelt::MemImgStretchBlit(&a.img, &src.img, &rect, 1, nullptr);
  quelt::MemImgBlit(&b.img, &src.img, 0, 0, 1, nullptr);
  EXPECT_EQ(blittest::Snapshot(a.img), blittest::Snapshot(b.img));
}

// Each source pixel holds y<<8 | x, so a destination pixel shows which source pixel it came from.
TEST_F(BlitCases, ReversedCornersMirror) {
  Owned src;
  Owned dest;
  Make32(src, 64, 64, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) Set32(src.img, x, y, static_cast<uint32_t>(y << 8 | x));
  }
  Make32(dest, 64, 64, 0);
  // x1 = 64 > x2 = 0 mirrors horizontally: destination column 0 shows source column 63, and column
  // 63 shows column 0.
  const IntRect flipX{64, 0, 0, 64};
  quelt::MemImgStretchBlit(&dest.img, &src.img, &flipX, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 5), 5u << 8 | 63);
  EXPECT_EQ(At32(dest.img, 63, 9), 9u << 8 | 0);
  const IntRect flipBoth{64, 64, 0, 0};
  quelt::MemImgStretchBlit(&dest.img, &src.img, &flipBoth, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 63u << 8 | 63);
  // Mirrored on both axes, destination (10,63) shows source (53,0): 63 - 10 = 53 and 63 - 63 = 0.
  EXPECT_EQ(At32(dest.img, 10, 63), 0u << 8 | 53);
}

// Widening 2 to 4 columns gives each source column two destination columns. Shrinking 4 to 2 at
// columns 10..11 steps by 2 and shows source columns 0 and 2.
TEST_F(BlitCases, StretchMapsDestinationColumnsToSourceColumns) {
  Owned two;
  Owned four;
  Owned dest;
  Make32(two, 2, 1, 0);
  Set32(two.img, 1, 0, 1);
  Make32(four, 4, 1, 0);
  for (int x = 0; x < 4; ++x) Set32(four.img, x, 0, static_cast<uint32_t>(x));
  Make32(dest, 50, 1, 0xEE);
  const IntRect widen{0, 0, 4, 1};
  quelt::MemImgStretchBlit(&dest.img, &two.img, &widen, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 0, 0), 0u);
  EXPECT_EQ(At32(dest.img, 1, 0), 0u);
  EXPECT_EQ(At32(dest.img, 2, 0), 1u);
  EXPECT_EQ(At32(dest.img, 3, 0), 1u);
  const IntRect shrink{10, 0, 12, 1};
  quelt::MemImgStretchBlit(&dest.img, &four.img, &shrink, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 10, 0), 0u);
  EXPECT_EQ(At32(dest.img, 11, 0), 2u);
  // Left 10 columns clipped away: the first visible column still shows source column 0,
  // and column 1 starts 10 columns later.
  quelt::ClearMemImg(&dest.img, nullptr, 0xEE);
  // Two columns over 40 makes each 20 wide. Clipping at 10 hides columns 0..9, column 10 still
  // shows source 0, and source 1 begins at 20. Column 40 lies past the rectangle and keeps 0xEE.
  quelt::SoftDraw.ClipRect = {10, 0, 50, 1};
  const IntRect clipped{0, 0, 40, 1};
  quelt::MemImgStretchBlit(&dest.img, &two.img, &clipped, 0, nullptr);
  EXPECT_EQ(At32(dest.img, 9, 0), 0xEEu);
  EXPECT_EQ(At32(dest.img, 10, 0), 0u);
  EXPECT_EQ(At32(dest.img, 19, 0), 0u);
  EXPECT_EQ(At32(dest.img, 20, 0), 1u);
  EXPECT_EQ(At32(dest.img, 39, 0), 1u);
  EXPECT_EQ(At32(dest.img, 40, 0), 0xEEu);
}

// A source pixel may cover more destination pixels than 16.16 holds in 32 bits (32768 and
// more): such stretches are drawn, in every variant, whether the source steps inside the
// visible part or not.
TEST_F(BlitCases, StretchesOfAPixelOverTensOfThousandsOfPixelsAreDrawn) {
  std::mt19937 rng(3);
  for (bool is16 : {false, true}) {
    for (Kind kind : {Kind::Direct, Kind::Alpha, Kind::Palette}) {
      for (int variant = 0; variant < 8; ++variant) {
        Owned src;
        Owned dest;
        blittest::MakeSource(src, is16, kind, 2, 2, rng);
        blittest::MakeDest(dest, is16, 8, 8, rng);
        Owned blend;
        blittest::MakeBlendImage(blend, 2, 2, rng);
        quelt::BuildBorderTable(100, 60);
        // Bit 0 picks mode 1 or 0, bit 1 switches brightening on, bit 2 sets trans. Variant 3
        // alone adds the blend image.
        quelt::SoftDrawState state{(variant & 1) ? 1 : 0, 100, (variant & 2) ? 0x80C0F0u : 0xFFFFFFu, {0, 0, 8, 8}};
        const int32_t trans = (variant >> 2) & 1;
        const quelt::MEMIMG* blendImage = variant == 3 ? &blend.img : nullptr;
        // Source column 1 and row 1 start at destination column and row 3.
        for (const IntRect& r : {IntRect{-39997, -39997, 40003, 40003}, IntRect{40003, 40003, -39997, -39997},
                                 IntRect{INT32_MIN, -1, INT32_MAX, 2}, IntRect{-65533, -3, 65539, 9}}) {
          const auto before = blittest::Snapshot(dest.img);
          // The engine reads SoftDraw, so it is set before each draw. The reference takes the
          // state as an argument and runs on the restored bytes, so both start from the same
          // destination.
          quelt::SoftDraw = state;
          quelt::MemImgStretchBlit(&dest.img, &src.img, &r, trans, blendImage);
          const auto got = blittest::Snapshot(dest.img);
          blittest::Restore(dest.img, before);
          blitref::StretchBlit(&dest.img, &src.img, r, trans, blendImage, state);
          ASSERT_EQ(got, blittest::Snapshot(dest.img)) << is16 << " " << int(kind) << " " << variant << " " << r.x1;
        }
      }
    }
  }
  // Worked cases: the columns left of 3 show source column 0, the others column 1; on a
  // destination wider than 32767 pixels, source column 1 starts at column 35000.
  Owned two;
  Make32(two, 2, 1, 0x111111);
  Set32(two.img, 1, 0, 0x222222);
  for (const auto& [destWidth, edge, r] : {std::tuple{8, 3, IntRect{-39997, 0, 40003, 1}},
                                           std::tuple{40000, 35000, IntRect{-35000, 0, 105000, 1}}}) {
    Owned dest;
    Make32(dest, destWidth, 1, 0);
    quelt::SoftDraw = {0, 0, 0xFFFFFF, {0, 0, destWidth, 1}};
    quelt::MemImgStretchBlit(&dest.img, &two.img, &r, 0, nullptr);
    for (int x = 0; x < destWidth; ++x) ASSERT_EQ(At32(dest.img, x, 0), x < edge ? 0x111111u : 0x222222u) << x;
  }
  // Rows alike, through a palette source.
  Owned column;
  ASSERT_EQ(quelt::CreateMemImg(&column.img, 1, 2, -1, 0, 1, 1, 0, 0, nullptr), 0);
  // Palette entries 0 and 1 are written as raw bytes. Row 0 of the source holds index 0 and the
  // row one pitch further holds index 1.
  std::memcpy(column.img.base->palette, "\x11\x11\x11\x00\x22\x22\x22\x00", 8);
  column.img.pixels[0] = 0;
  column.img.pixels[column.img.base->pitch] = 1;
  Owned tall;
  Make32(tall, 1, 40000, 0);
  quelt::SoftDraw = {0, 0, 0xFFFFFF, {0, 0, 1, 40000}};
  // As in the width case, -35000 to 105000 puts source row 1 at destination row 35000.
  const IntRect down{0, -35000, 1, 105000};
  quelt::MemImgStretchBlit(&tall.img, &column.img, &down, 0, nullptr);
  for (int y = 0; y < 40000; ++y) ASSERT_EQ(At32(tall.img, 0, y), y < 35000 ? 0x111111u : 0x222222u) << y;
}

// A source over 65536 pixels long shrunk: the truncated 16.16 step can carry the last pixel
// of the rectangle past the source's end, or be 0. The whole rectangle is still drawn, in
// order, from inside the source; where the step fits it maps as for any source.
TEST_F(BlitCases, SourcesOver65536PixelsLongShrinkIntoTheWholeRectangle) {
  // A 70000-pixel row or column is shrunk to every length n from 1 to 300, both ways round. Each
  // pixel stores its own index, so the destination shows which source pixel it took.
  constexpr int32_t kLong = 70000;
  for (bool tall : {false, true}) {
    Owned src;
    ASSERT_EQ(quelt::CreateMemImg(&src.img, tall ? 1 : kLong, tall ? kLong : 1, -1, 0, 1, 0, 0, 0, nullptr), 0);
    for (int32_t i = 0; i < kLong; ++i) Set32(src.img, tall ? 0 : i, tall ? i : 0, static_cast<uint32_t>(i));
    Owned dest;
    Make32(dest, tall ? 1 : 300, tall ? 300 : 1, 0);
    for (int32_t n = 1; n <= 300; ++n) {
      for (bool mirrored : {false, true}) {
        quelt::ClearMemImg(&dest.img, nullptr, 0xFFFFFFFF);
        IntRect r = tall ? IntRect{0, 0, 1, n} : IntRect{0, 0, n, 1};
        if (mirrored) tall ? std::swap(r.y1, r.y2) : std::swap(r.x1, r.x2);
        quelt::MemImgStretchBlit(&dest.img, &src.img, &r, 0, nullptr);
        // The truncated 16.16 step. For n = 1 it is 65536/70000 = 0, so only the bounds and order
        // checks apply. For n = 300 it is 19660800/70000 = 280.
        const int64_t step = int64_t{n} * 65536 / kLong;
        uint32_t previous = 0;
        for (int32_t k = 0; k < n; ++k) {
          const uint32_t got = At32(dest.img, tall ? 0 : k, tall ? k : 0);
          // Counted from the mirrored end, so both directions must start at 0 and never go back.
          const uint32_t column = mirrored ? kLong - 1 - got : got;
          ASSERT_LT(got, static_cast<uint32_t>(kLong)) << tall << " " << n << " " << k;
          ASSERT_TRUE(k == 0 ? column == 0 : column >= previous) << tall << " " << n << " " << k;
          previous = column;
          // Where the step keeps the rectangle inside the source, pixel k shows column k / step.
          if (step > 0 && (int64_t{n} - 1) * 65536 / step < kLong) {
            ASSERT_EQ(column, static_cast<uint32_t>(int64_t{k} * 65536 / step)) << tall << " " << n << " " << k;
          }
        }
      }
    }
  }
}

// Each call is degenerate: a zero-width rectangle, a zero-width source, a null rectangle, and a
// blit at INT32_MAX - 1 whose far edge would overflow. None may touch the zeroed destination.
TEST_F(BlitCases, EmptyOrDegenerateStretchesDrawNothing) {
  Owned src;
  Owned dest;
  Owned empty;
  Make32(src, 4, 4, 0x123456);
  Make32(dest, 8, 8, 0);
  ASSERT_EQ(quelt::CreateMemImg(&empty.img, 0, 3, -1, 0, 1, 0, 0, 0, nullptr), 0);
  const IntRect zeroWidth{3, 0, 3, 8};
  const IntRect whole{0, 0, 8, 8};
  quelt::MemImgStretchBlit(&dest.img, &src.img, &zeroWidth, 0, nullptr);
  quelt::MemImgStretchBlit(&dest.img, &empty.img, &whole, 0, nullptr);
  quelt::MemImgStretchBlit(&dest.img, &src.img, nullptr, 0, nullptr);
  quelt::MemImgBlit(&dest.img, &src.img, INT32_MAX - 1, INT32_MAX - 1, 0, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(At32(dest.img, x, y), 0u);
  }
}

// ---- packed operations ----

TEST(PackedOperations, EqualTheirSpelledOutDefinitions) {
  // 400000 trials with EdgeByte bytes compare each packed kernel with its spelled-out reference. d
  // uses all four bytes and t three. The 16-bit operands take d's low half and t folded onto
  // itself.
  std::mt19937 rng(8);
  auto edge = [&] { return blittest::EdgeByte(rng); };
  for (int i = 0; i < 400000; ++i) {
    const uint32_t d = static_cast<uint32_t>(edge() | edge() << 8 | edge() << 16 | edge() << 24);
    const uint32_t t = static_cast<uint32_t>(edge() | edge() << 8 | edge() << 16);
    ASSERT_EQ(quelt::softblit::PackedAdd32(d, t), blitref::PackedAdd32(d, t)) << std::hex << d << " " << t;
    ASSERT_EQ(quelt::softblit::PackedSub32(d, t), blitref::PackedSub32(d, t)) << std::hex << d << " " << t;
    const uint32_t d16 = d & 0xFFFF, t16 = (t ^ t >> 16) & 0xFFFF;
    ASSERT_EQ(quelt::softblit::PackedAdd16(d16, t16), blitref::PackedAdd16(d16, t16)) << std::hex << d16 << " " << t16;
    ASSERT_EQ(quelt::softblit::PackedSub16(d16, t16), blitref::PackedSub16(d16, t16)) << std::hex << d16 << " " << t16;
    // Every third s2 is all ones and every fifth d2 is zero, so the pair forms hit both saturation
    // ends often.
    const uint32_t s2 = static_cast<uint32_t>(rng()) | (i % 3 == 0 ? 0xFFFFFFFFu : 0u);
    const uint32_t d2 = static_cast<uint32_t>(rng()) & (i % 5 == 0 ? 0u : 0xFFFFFFFFu);
    ASSERT_EQ(quelt::softblit::PairAdd16(d2, s2), blitref::PairAdd16(d2, s2)) << std::hex << d2 << " " << s2;
    ASSERT_EQ(quelt::softblit::PairSub16(d2, s2), blitref::PairSub16(d2, s2)) << std::hex << d2 << " " << s2;
  }
  // Saturation at the top and bottom.
  EXPECT_EQ(quelt::softblit::PackedAdd16(0xFFFF, 0xFFFF), 0xFFFFu);
  EXPECT_EQ(quelt::softblit::PackedSub16(0, 0xFFFF), 0u);
  EXPECT_EQ(quelt::softblit::PairAdd16(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(quelt::softblit::PairSub16(0, 0xFFFFFFFF), 0u);
}

}  // namespace
