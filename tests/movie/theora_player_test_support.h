#pragma once
// What the Theora player's tests share: the test movies opened through the memory file
// table, the frame a picture shows, the fixture that checks no tracked block is left, and
// the Ogg page walk of the tests that damage a movie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/tracked_alloc.h"
#include "movie/theora_decoder.h"
#include "movie/theora_movie_maker.h"
#include "movie/yuv_tables.h"

namespace quelt {

using quelt_test::FrameColour;
using quelt_test::MovieRecipe;

inline std::vector<uint8_t> NeedMovie(const MovieRecipe& recipe) {
  std::vector<uint8_t> bytes = quelt_test::TestMovie(recipe);
  EXPECT_FALSE(bytes.empty()) << "no test movie " << quelt_test::MovieFileName(recipe) << ": run movie_files_make first";
  return bytes;
}

struct OpenMovieFile {
  FileHandle file = 0;
  TheoraDecoder* decoder = nullptr;
  OpenMovieFile(const std::string& name, std::vector<uint8_t> bytes, int32_t stock = 10) {
    quelt_test::RegisterMemoryFile(name, std::move(bytes));
    file = quelt_test::MemoryFileTable().open(name.c_str(), 0, 1, 0);
    decoder = OpenTheoraDecoder(&quelt_test::MemoryFileTable(), file, stock);
  }
  ~OpenMovieFile() {
    CloseTheoraDecoder(decoder);
    if (file != 0) quelt_test::MemoryFileTable().close(file);
  }
};

// The flat colours repeat after this many frames.
inline constexpr int32_t ColourCycle = 576;

// The frame (0..575) whose flat colour is nearest the pixel at (x, y).
inline int32_t ColourIndexAt(TheoraDecoder* d, int32_t x, int32_t y) {
  const uint8_t* p = d->frameImage.pixels + static_cast<intptr_t>(y) * d->frameImage.pitch + x * 4;
  int32_t best = -1;
  int32_t bestDistance = 1 << 30;
  for (int32_t f = 0; f < ColourCycle; ++f) {
    uint8_t b, g, r;
    quelt_test::ExpectedRgb(FrameColour(f), &b, &g, &r);
    const int32_t distance = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = f;
    }
  }
  // Flat colours survive the encoder within a few levels.
  EXPECT_LE(bestDistance, 9) << "pixel far from every frame colour";
  return best;
}

inline int32_t Shown(TheoraDecoder* d) {
  EXPECT_EQ(FetchTheoraFrame(d, 1, 0), 1) << "no picture for frame " << GetTheoraCurrentFrame(d) << ", end flag "
                                          << d->endFlag.load() << ", thread state " << d->threadState.load();
  return ColourIndexAt(d, d->frameImage.width / 2, d->frameImage.height / 2);
}

class TheoraPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    InitYuvTables();
    blocksBefore = TrackedAllocator.blockCount;
  }
  void TearDown() override { EXPECT_EQ(TrackedAllocator.blockCount, blocksBefore) << "tracked blocks left"; }
  int32_t blocksBefore = 0;
};

inline constexpr size_t PageHeaderBytes = 27;  // an Ogg page's header before its segment table

// The length of the Ogg page at `at`, by its header.
inline size_t PageLength(const std::vector<uint8_t>& bytes, size_t at) {
  const size_t segments = bytes[at + 26];
  size_t length = PageHeaderBytes + segments;
  for (size_t i = 0; i < segments; ++i) length += bytes[at + PageHeaderBytes + i];
  return length;
}

inline MovieRecipe LayoutMovie(int32_t width, int32_t height, int32_t pixelFormat, int32_t x = 0, int32_t y = 0) {
  MovieRecipe r;
  r.width = width;
  r.height = height;
  r.frames = width == 64 ? 8 : 4;
  r.pixelFormat = pixelFormat;
  r.pictureX = x;
  r.pictureY = y;
  return r;
}

}  // namespace quelt
