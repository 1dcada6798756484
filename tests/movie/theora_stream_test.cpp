// Damaged and unusual Theora streams: a first key frame the library refuses, a stream of
// very many pages, and 4:2:0 pictures of odd sizes and places.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <vector>

#include "movie/theora_player_test_support.h"
#include "movie/theora_stock.h"

namespace quelt {
namespace {

// Sets the three bits every key frame keeps clear after its list of up to three quantisers,
// in the movie's first picture, and makes its page's checksum good again: false when the
// movie has no such picture.
bool SpoilFirstKeyFrame(std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += PageLength(bytes, at)) {
    uint8_t* header = bytes.data() + at;
    const size_t headerLength = PageHeaderBytes + header[26];
    uint8_t* body = header + headerLength;
    const auto bit = [body](size_t n) { return (body[n / 8] >> (7 - n % 8)) & 1; };
    if ((header[5] & 1) == 0 && PageLength(bytes, at) >= headerLength + 4 && (body[0] & 0xC0) == 0) {
      size_t n = 8;  // the flag after the data flag, the frame type and the first quantiser
      int32_t quantisers = 1;
      while (quantisers < 3 && bit(n) == 1) {
        n += 7;
        ++quantisers;
      }
      if (quantisers < 3) ++n;  // past the last flag: a third quantiser has none
      for (size_t k = n; k < n + 3; ++k) body[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
      ogg_page page{header, static_cast<long>(headerLength), body,
                    static_cast<long>(PageLength(bytes, at) - headerLength)};
      ogg_page_checksum_set(&page);
      return true;
    }
  }
  return false;
}

// The library refuses such a packet before it has made any picture of its own: the movie
// shows it grey, as a picture without a reference, and plays on to its next key frame.
TEST_F(TheoraPlayer, AFirstKeyFrameTheLibraryRefusesDoesNotStopTheMovie) {
  MovieRecipe recipe;
  recipe.frames = 24;
  recipe.framesPerPage = 3;
  std::vector<uint8_t> bytes = NeedMovie(recipe);
  ASSERT_TRUE(SpoilFirstKeyFrame(bytes));
  const int32_t savedReadAhead = TheoraReadAheadBytes;
  for (const int32_t readAhead : {savedReadAhead, 0}) {
    TheoraReadAheadBytes = readAhead;
    OpenMovieFile movie("spoilt_key.ogv", bytes);
    TheoraDecoder* d = movie.decoder;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(FetchTheoraFrame(d, 1, 0), 1);
    const uint8_t* centre = d->frameImage.pixels + 24 * d->frameImage.pitch + 32 * 4;
    EXPECT_NEAR(centre[0], 130, 2);  // luma and chroma 128
    EXPECT_NEAR(centre[1], 130, 2);
    EXPECT_NEAR(centre[2], 130, 2);
    int32_t nextKey = 1;
    while (nextKey < 24 && d->keyFrames[nextKey] == 0) ++nextKey;
    for (int32_t frame = 1; frame < 24; ++frame) {
      AdvanceTheoraFrame(d, 1);
      ASSERT_EQ(FetchTheoraFrame(d, 1, 0), 1) << "frame " << frame;
      if (frame >= nextKey) {
        EXPECT_EQ(ColourIndexAt(d, 32, 24), frame);
      }
    }
  }
  TheoraReadAheadBytes = savedReadAhead;
}

// A one-frame movie followed by 200,000 pages of one empty packet each (dropped frames): the
// index and the key-frame bytes grow in steps that lengthen with them. 1000 entries at a
// time copied them over and over: a file of a few tens of megabytes held the open for seconds.
TEST_F(TheoraPlayer, AnIndexOfManyPagesGrowsInFewSteps) {
  MovieRecipe recipe;
  recipe.frames = 1;
  std::vector<uint8_t> bytes = NeedMovie(recipe);
  uint32_t serial = 0, sequence = 0;
  for (size_t at = 0; at < bytes.size(); at += PageLength(bytes, at)) {
    std::memcpy(&serial, &bytes[at + 14], 4);
    std::memcpy(&sequence, &bytes[at + 18], 4);
  }
  constexpr int32_t Dropped = 200000;
  for (int32_t i = 0; i < Dropped; ++i) {
    uint8_t page[PageHeaderBytes + 1] = {'O', 'g', 'g', 'S', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ++sequence;
    std::memcpy(page + 14, &serial, 4);
    std::memcpy(page + 18, &sequence, 4);
    page[26] = 1;  // one segment of 0 bytes
    ogg_page og{page, static_cast<long>(sizeof page), page + sizeof page, 0};
    ogg_page_checksum_set(&og);
    bytes.insert(bytes.end(), page, page + sizeof page);
  }
  const uint16_t firstId = TrackedAllocator.nextId;
  OpenMovieFile movie("many_pages.ogv", bytes);
  const auto allocations = static_cast<uint16_t>(TrackedAllocator.nextId - firstId);
  ASSERT_NE(movie.decoder, nullptr);
  EXPECT_EQ(movie.decoder->frameCount, 1 + Dropped);
  EXPECT_LT(allocations, 150);
}

// A 4:2:0 picture of any size and place converts through the tables, each pixel with the
// chroma sample of its 2 x 2 block of the coded frame.
TEST_F(TheoraPlayer, PicturesOfOddSizesAndPlacesConvertThroughTheTables) {
  for (const MovieRecipe& recipe :
       {LayoutMovie(51, 31, 0), LayoutMovie(50, 30, 0, 7, 4), LayoutMovie(51, 31, 0, 7, 5)}) {
    SCOPED_TRACE(quelt_test::MovieFileName(recipe));
    OpenMovieFile movie("odd_tables.ogv", NeedMovie(recipe));
    TheoraDecoder* d = movie.decoder;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(FetchTheoraFrame(d, 1, 0), 1);
    const TheoraStockEntry* e = ClaimTheoraEntry(d, 0);
    ASSERT_NE(e, nullptr);
    int32_t wrong = 0;
    for (int32_t r = 0; r < recipe.height; ++r) {
      for (int32_t c = 0; c < recipe.width; ++c) {
        const int32_t chromaRow = (d->pictureY + r) / 2 - d->pictureY / 2;
        const int32_t chroma = chromaRow * e->uvStride + (d->pictureX + c) / 2 - d->pictureX / 2;
        const int32_t y = YuvTables.y[e->y[r * e->yStride + c]];
        const int32_t u = e->u[chroma], v = e->v[chroma];
        const uint8_t* p = d->frameImage.pixels + r * d->frameImage.pitch + c * 4;
        wrong += p[2] != ClampYuvSum((y + YuvTables.vToRed[v]) / 16384) ||
                 p[1] != ClampYuvSum((y + YuvTables.uToGreen[u] + YuvTables.vToGreen[v]) / 16384) ||
                 p[0] != ClampYuvSum((y + YuvTables.uToBlue[u]) / 16384);
      }
    }
    ReleaseTheoraEntry(d);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace quelt
