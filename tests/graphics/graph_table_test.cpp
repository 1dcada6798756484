// Graph handles, sub graphs, deletion and the new-graph settings on the software back end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/window_hooks.h"
#include "core/tracked_alloc.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_platform.h"
#include "graphics/screen_mode.h"
#include "image/color_format.h"
#include "image/raster_image.h"
#include "softrender/memimg.h"

namespace {

using namespace quelt;

class GraphTableTest : public ::testing::Test {
 protected:
  // Sets up a 640x480, 32-bit screen state marked started, with the window active. Resetting
  // nextCheckId to 0 makes the bits of the first handle known in advance.
  void SetUp() override {
    ScreenState = ScreenStateRecord{};
    ScreenState.width = 640;
    ScreenState.height = 480;
    ScreenState.colourDepth = 32;
    ScreenState.started = 1;
    WindowActiveFlag = 1;
    GraphTable.nextCheckId = 0;
    ResetDrawSettings();
    ResetNewGraphSettings();
  }
  // Graphs are deleted first, then the counts and the software screen are reset, and the screen
  // state is cleared for the next test.
  void TearDown() override {
    DeleteAllGraphs();
    ResetGraphTableCounts();
    ReleaseSoftwareScreen();
    ScreenState = ScreenStateRecord{};
  }
};

TEST_F(GraphTableTest, HandlesTakeTheHighWaterSlotAndStaleHandlesAreRefused) {
  const int32_t first = CreateBlankGraph(4, 4);
  // The first handle holds slot 0 and check id 0 in bits 16 to 26, with the graph kind in the bits
  // above.
  EXPECT_EQ(first, 0x08000000);
  const int32_t second = CreateBlankGraph(4, 4);
  const int32_t third = CreateBlankGraph(4, 4);
  // The slot sits in the low 16 bits. The second graph takes slot 1, and three graphs put the
  // high-water index at 3.
  EXPECT_EQ(second & 0xFFFF, 1);
  EXPECT_EQ(GraphTable.highWater, 3);

  // A lower slot freed stays free while the high-water index is below the capacity.
  EXPECT_EQ(ReleaseGraphHandle(second), 0);
  EXPECT_EQ(GraphTable.highWater, 3);
  EXPECT_EQ(ReleaseGraphHandle(second), -1);
  EXPECT_EQ(IsGraphHandleValid(second), 0);
  int32_t w = 0;
  EXPECT_EQ(QueryGraphDimensions(second, &w, nullptr), -1);
  // The new graph takes slot 3 at the high-water index, not the freed slot 1.
  const int32_t fourth = CreateBlankGraph(4, 4);
  EXPECT_EQ(fourth & 0xFFFF, 3);

  // Deleting the highest graph lowers the index past the trailing free slots.
  EXPECT_EQ(ReleaseGraphHandle(fourth), 0);
  // With slots 3 and 2 freed and slot 1 already free, the index drops to 1, just past first's slot
  // 0.
  EXPECT_EQ(ReleaseGraphHandle(third), 0);
  EXPECT_EQ(GraphTable.highWater, 1);
  EXPECT_EQ(ReleaseGraphHandle(first), 0);
  EXPECT_EQ(GraphTable.highWater, 0);
  EXPECT_EQ(GraphTable.count, 0);

  // -1 and a handle of another kind are refused, while DrawScreenBack answers with the screen's
  // size.
  EXPECT_EQ(IsGraphHandleValid(-1), 0);
  EXPECT_EQ(IsGraphHandleValid(0x10000000), 0);  // another kind
  EXPECT_EQ(QueryGraphDimensions(-3, &w, nullptr), -1);
  int32_t h = 0;
  EXPECT_EQ(QueryGraphDimensions(DrawScreenBack, &w, &h), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(GraphTableTest, CheckIdsWrapAfter2048) {
  // Check ids take 11 bits, so after 2047 the next graph gets 0.
  GraphTable.nextCheckId = 2047;
  const int32_t a = CreateBlankGraph(1, 1);
  const int32_t b = CreateBlankGraph(1, 1);
  EXPECT_EQ((a >> 16) & 0x7FF, 2047);
  EXPECT_EQ((b >> 16) & 0x7FF, 0);
}

TEST_F(GraphTableTest, SubGraphsClipShareThePixelsAndRefuseOutsideRectangles) {
  const int32_t graph = CreateBlankGraph(64, 64);
  ASSERT_GE(graph, 0);
  // Asked for 100x100 at (10, 10), the sub graph of a 64x64 graph is clipped to 64 - 10 = 54 on
  // each side.
  const int32_t sub = CreateSubGraph(10, 10, 100, 100, graph);
  ASSERT_GE(sub, 0);
  int32_t w = 0, h = 0;
  QueryGraphDimensions(sub, &w, &h);
  EXPECT_EQ(w, 54);
  EXPECT_EQ(h, 54);
  // x = 64 starts on the right edge, x = -1 starts left of the graph and a width of 0 is empty.
  // 0x08000123 names slot 0x123, which holds no graph.
  EXPECT_EQ(CreateSubGraph(64, 0, 4, 4, graph), -1);
  EXPECT_EQ(CreateSubGraph(-1, 0, 4, 4, graph), -1);
  EXPECT_EQ(CreateSubGraph(0, 0, 0, 4, graph), -1);
  EXPECT_EQ(CreateSubGraph(0, 0, 4, 4, 0x08000123), -1);
  // None of the refused calls took a slot.
  EXPECT_EQ(GraphTable.count, 2);

  // A sub graph of the sub graph: positions add up, one image for all.
  const int32_t subSub = CreateSubGraph(4, 2, 8, 8, sub);
  ASSERT_GE(subSub, 0);
  GraphRecord* record = GetGraphRecord(subSub);
  // (4, 2) inside the sub at (10, 10) gives (14, 12) in the picture.
  EXPECT_EQ(record->x, 14);
  EXPECT_EQ(record->y, 12);
  OriginalImage* image = GetGraphRecord(graph)->image;
  EXPECT_EQ(record->image, image);
  // The image is counted once for each graph that shows it: the picture, the sub and the sub's
  // sub.
  EXPECT_EQ(image->refCount, 3);
  // The view points into the shared pixels at its position.
  EXPECT_EQ(record->memImg.pixels, image->memImg.pixels + 12 * image->memImg.base->pitch + 14 * 4);

  // Releasing the picture drops the count to 2 and leaves the image to the two sub graphs.
  EXPECT_EQ(ReleaseGraphHandle(graph), 0);
  EXPECT_EQ(image->refCount, 2);
  EXPECT_EQ(ReleaseGraphHandle(sub), 0);
  EXPECT_EQ(ReleaseGraphHandle(subSub), 0);
}

TEST_F(GraphTableTest, DeletedFlagFollowsDeletionAlsoThroughDeleteAll) {
  const int32_t a = CreateBlankGraph(2, 2);
  const int32_t b = CreateBlankGraph(2, 2);
  int32_t flagA = 7, flagB = 7;
  // Linking sets the flag to 0 at once; deletion, single or through DeleteAllGraphs, sets it to 1.
  EXPECT_EQ(LinkGraphDeletedFlag(a, &flagA), 0);
  EXPECT_EQ(LinkGraphDeletedFlag(b, &flagB), 0);
  EXPECT_EQ(flagA, 0);
  ReleaseGraphHandle(a);
  EXPECT_EQ(flagA, 1);
  EXPECT_EQ(flagB, 0);
  DeleteAllGraphs();
  EXPECT_EQ(flagB, 1);
  EXPECT_EQ(GraphTable.count, 0);
  // a's handle is gone, so linking to it fails.
  EXPECT_EQ(LinkGraphDeletedFlag(a, &flagA), -1);

  // Nothing is deleted while graphics are not started.
  const int32_t c = CreateBlankGraph(2, 2);
  ScreenState.started = 0;
  DeleteAllGraphs();
  EXPECT_EQ(IsGraphHandleValid(c), 1);
  ScreenState.started = 1;
}

TEST_F(GraphTableTest, NewGraphSettingsDefaultsAndEffect) {
  // The defaults: alpha test on, bit depth 0 (follow the screen), no alpha, not drawable, not in
  // the default pool, no movie graph.
  EXPECT_EQ(GetNewGraphAlphaTestFlag(), 1);
  EXPECT_EQ(GetNewGraphBitDepth(), 0);
  EXPECT_EQ(GetNewGraphAlphaFlag(), 0);
  EXPECT_EQ(GetNewGraphDrawableFlag(), 0);
  EXPECT_EQ(GetNewGraphDefaultPoolFlag(), 0);
  EXPECT_EQ(GetMovieGraphFlag(), 0);

  const int32_t before = CreateBlankGraph(8, 8);
  SetNewGraphBitDepth(16);
  SetNewGraphAlphaFlag(1);
  const int32_t after = CreateBlankGraph(8, 8);
  // Settings apply only to graphs made after them. before keeps its format, while after takes the
  // 16-bit one, backed by an RGB565 memory image.
  EXPECT_EQ(GetGraphRecord(before)->image->formatIndex, 17);
  EXPECT_EQ(GetGraphRecord(after)->image->formatIndex, 16);
  EXPECT_EQ(GetGraphRecord(after)->image->memImg.base->colourType, static_cast<uint32_t>(MemImgRgb565));

  SetNewGraphDrawableFlag(1);
  SetNewGraphDefaultPoolFlag(1);
  // Reset brings back the defaults whatever was set before.
  ResetNewGraphSettings();
  EXPECT_EQ(GetNewGraphAlphaTestFlag(), 1);
  EXPECT_EQ(GetNewGraphDrawableFlag(), 0);
  EXPECT_EQ(GetNewGraphBitDepth(), 0);
}

TEST_F(GraphTableTest, SourceFileRecordsAreSharedAndCounted) {
  const int32_t a = CreateBlankGraph(8, 8);
  ASSERT_EQ(SetGraphSourceFile(a, "pictures/one.png", -1), 0);
  GraphSourceFile* file = GetGraphRecord(a)->sourceFile;
  ASSERT_NE(file, nullptr);
  const int32_t sub = CreateSubGraph(1, 1, 2, 2, a);
  // A sub graph shares its parent's source record, raising the record's count to 2; releasing the
  // parent lowers it to 1.
  EXPECT_EQ(GetGraphRecord(sub)->sourceFile, file);
  EXPECT_EQ(file->refCount, 2);
  ReleaseGraphHandle(a);
  EXPECT_EQ(file->refCount, 1);
  // An invalid handle as the last argument fails. With -1 and no name, the sub graph's record is
  // dropped.
  EXPECT_EQ(SetGraphSourceFile(sub, nullptr, 0x08000555), -1);
  EXPECT_EQ(SetGraphSourceFile(sub, nullptr, -1), 0);
  EXPECT_EQ(GetGraphRecord(sub)->sourceFile, nullptr);
  // An over-long name is refused, not copied past its buffer.
  std::string longName(700, 'a');
  EXPECT_EQ(SetGraphSourceFile(sub, longName.c_str(), -1), -1);
}

TEST_F(GraphTableTest, RasterGraphsHoldTheConvertedPixels) {
  RasterImage image{};
  ASSERT_EQ(AllocXrgb32Image(5, 3, &image), 0);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      reinterpret_cast<uint32_t*>(image.pixels + y * image.pitch)[x] = 0x00102030u + static_cast<uint32_t>(x * 16 + y);
  // The options passed here mirror the picture: graph pixel (0, y) holds the caller's (4, y), e.g.
  // 0x102070 on row 0.
  const int32_t graph = CreateGraphFromRaster(&image, nullptr, 0, 1, 1);
  ASSERT_GE(graph, 0);
  const MEMIMG& view = GetGraphRecord(graph)->memImg;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      const uint32_t pixel = reinterpret_cast<const uint32_t*>(view.pixels + y * view.base->pitch)[x];
      // Mirrored left-right by the turn option; the caller's image comes back unmirrored.
      EXPECT_EQ(pixel & 0xFFFFFF, 0x00102030u + static_cast<uint32_t>((4 - x) * 16 + y));
    }
  }
  // The caller's first pixel still holds 0x102030.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(image.pixels)[0] & 0xFFFFFF, 0x102030u);
  // A transfer only takes an image of the graph's size.
  RasterImage small{};
  ASSERT_EQ(AllocXrgb32Image(4, 3, &small), 0);
  // A 4x3 image is refused by the 5x3 graph, while the 5x3 image is taken.
  EXPECT_EQ(TransferRasterToGraph(&small, nullptr, graph, 0, 0, 0), -1);
  EXPECT_EQ(TransferRasterToGraph(&image, nullptr, graph, 0, 0, 0), 0);
  FreeRasterImage(&small);
  FreeRasterImage(&image);
}

TEST_F(GraphTableTest, PaletteImagesFindTheTransparentColourInTheirPalette) {
  RasterImage image{};
  SetPaletteColorFormat(&image.format);
  // Entries 3 and 7 both hold 0x102030, stored as blue, green, red. The transparent colour becomes
  // a palette index, and with both entries matching, 3 is the one taken.
  image.format.palette[3] = PaletteEntry{0x30, 0x20, 0x10, 0};
  image.format.palette[7] = PaletteEntry{0x30, 0x20, 0x10, 0};
  image.width = 4;
  image.height = 2;
  // One byte per pixel, all of them zero from the calloc.
  image.pitch = 4;
  image.pixels = static_cast<uint8_t*>(TrackedCalloc(8, __FILE__, __LINE__));
  DrawSettings.transparentColour = 0x102030;
  const int32_t graph = CreateGraphFromRaster(&image, nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  const MemImgBase* base = GetGraphRecord(graph)->image->memImg.base;
  EXPECT_EQ(base->paletteFlag, 1);
  EXPECT_EQ(base->transparentColour, 3u);
  // A colour found in no entry leaves the transparent index at 0.
  DrawSettings.transparentColour = 0x0A0B0C;
  const int32_t other = CreateGraphFromRaster(&image, nullptr, 0, 0, 0);
  EXPECT_EQ(GetGraphRecord(other)->image->memImg.base->transparentColour, 0u);
  FreeRasterImage(&image);
}

// A palette graph reloaded with a true-colour picture of its size keeps its palette and
// takes each pixel as the nearest entry of it.
TEST_F(GraphTableTest, PaletteGraphsReloadedWithTrueColourKeepTheirPalette) {
  RasterImage grey{};
  SetPaletteColorFormat(&grey.format);
  // A grey ramp in which entry i holds i, i, i.
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    grey.format.palette[static_cast<size_t>(i)] = PaletteEntry{v, v, v, 0};
  }
  grey.width = 4;
  grey.height = 1;
  grey.pitch = 4;
  grey.pixels = static_cast<uint8_t*>(TrackedCalloc(4, __FILE__, __LINE__));
  const int32_t graph = CreateGraphFromRaster(&grey, nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  RasterImage colour{};
  ASSERT_EQ(AllocXrgb32Image(4, 1, &colour), 0);
  // 0x7F8081 differs from 0x808080 by 1, 0 and 1, and from 0x7F7F7F by 0, 1 and 2, so it becomes
  // entry 0x80.
  const uint32_t wanted[4] = {0x404040, 0x808080, 0xC0C0C0, 0x7F8081};
  std::memcpy(colour.pixels, wanted, sizeof wanted);
  ASSERT_EQ(TransferRasterToGraph(&colour, nullptr, graph, 0, 0, 0), 0);
  const MemImgBase* base = GetGraphRecord(graph)->image->memImg.base;
  ASSERT_EQ(base->paletteFlag, 1);
  const uint32_t shown[4] = {0x404040, 0x808080, 0xC0C0C0, 0x808080};
  for (int x = 0; x < 4; ++x) {
    uint32_t v = 0;
    // Each palette entry is 4 bytes, read at the index the pixel holds.
    std::memcpy(&v, base->palette + 4 * base->pixels[x], 4);
    EXPECT_EQ(v & 0xFFFFFF, shown[x]) << x;
  }
  FreeRasterImage(&grey);
  FreeRasterImage(&colour);
}

// Nothing goes on pointing into a deleted graph: not the draw screen, not the blend image,
// not a draw whose inactive wait (which serves the window's messages) deleted every graph.
TEST_F(GraphTableTest, DeletedGraphsLeaveNothingPointingIntoThem) {
  ASSERT_EQ(StartSoftwareScreen(), 0);
  // EngineInitialised is kept here and set back at the end.
  const int32_t keptInitialised = EngineInitialised;
  EngineInitialised = 1;
  NewGraphSettings.drawable = 1;
  const int32_t target = CreateBlankGraph(32, 32);
  NewGraphSettings.drawable = 0;
  NewGraphSettings.blendImage = 1;
  const int32_t blend = CreateBlankGraph(640, 480);
  NewGraphSettings.blendImage = 0;
  const int32_t source = CreateBlankGraph(8, 8);
  ASSERT_GE(target, 0);
  ASSERT_GE(blend, 0);
  ASSERT_GE(source, 0);
  ASSERT_EQ(SelectDrawScreen(target), 0);
  ASSERT_EQ(SetBlendImageGraph(blend, 0, 0), 0);
  // Releasing the drawable graph that is the draw screen returns drawing to the back screen and
  // its memory image.
  ASSERT_EQ(ReleaseGraphHandle(target), 0);
  EXPECT_EQ(QueryDrawScreen(), DrawScreenBack);
  EXPECT_EQ(DrawScreenMemImg, &ScreenMemImg);
  // Releasing the blend graph clears both the setting and the image pointer.
  ASSERT_EQ(ReleaseGraphHandle(blend), 0);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  EXPECT_EQ(BlendImage, nullptr);
  // Drawing still works after both releases.
  EXPECT_EQ(DrawGraphAtPoint(0, 0, source, 0), 0);

  struct Waits {
    // Deletes every graph and marks the window active again so that the wait ends.
    static void DeletingEveryGraph() {
      DeleteAllGraphs();
      WindowActiveFlag = 1;
    }
  };
  const auto kept = MainWindowHooks.waitWhileInactive;
  const auto keptPlatform = GraphicsPlatform.waitWhileInactive;
  MainWindowHooks.waitWhileInactive = Waits::DeletingEveryGraph;
  GraphicsPlatform.waitWhileInactive = Waits::DeletingEveryGraph;
  WindowActiveFlag = 0;
  // With the window inactive, the draw waits, the wait deletes source, and the draw returns -1
  // instead of using it.
  EXPECT_EQ(DrawGraphAtPoint(0, 0, source, 0), -1);
  const int32_t another = CreateBlankGraph(8, 8);
  WindowActiveFlag = 0;
  // The same happens when setting a blend image: another is deleted during the wait, and the
  // setting stays at -1.
  EXPECT_EQ(SetBlendImageGraph(another, 0, 0), -1);
  EXPECT_EQ(DrawSettings.blendGraph, -1);
  // The hooks, the active flag and EngineInitialised are put back for later tests.
  MainWindowHooks.waitWhileInactive = kept;
  GraphicsPlatform.waitWhileInactive = keptPlatform;
  WindowActiveFlag = 1;
  EngineInitialised = keptInitialised;
}

// A graph made after the inactive wait ended graphics (the window closed in the messages the
// wait serves) would sit in the table past the end of graphics, deleted by nothing: making
// one fails instead, and the table stays empty.
TEST_F(GraphTableTest, NoGraphIsMadeWhenTheInactiveWaitEndsGraphics) {
  struct Waits {
    // Ends graphics from inside the wait: graphs deleted, started set to 0 and the window active
    // again.
    static void EndingGraphics() {
      DeleteAllGraphs();
      ScreenState.started = 0;
      WindowActiveFlag = 1;
    }
  };
  const auto keptPlatform = GraphicsPlatform.waitWhileInactive;
  GraphicsPlatform.waitWhileInactive = Waits::EndingGraphics;
  RasterImage image{};
  ASSERT_EQ(AllocArgb32Image(4, 4, &image), 0);
  // Round 0 makes a blank graph and round 1 a graph for an image. Each round restarts graphics and
  // deactivates the window so that the wait runs.
  for (int round = 0; round < 2; ++round) {
    ScreenState.started = 1;
    WindowActiveFlag = 0;
    const int32_t made = round == 0 ? CreateBlankGraph(4, 4) : CreateGraphForImage(&image, nullptr);
    EXPECT_EQ(made, -1) << round;
    EXPECT_EQ(GraphTable.count, 0) << round;
  }
  FreeRasterImage(&image);
  GraphicsPlatform.waitWhileInactive = keptPlatform;
  WindowActiveFlag = 1;
  ScreenState.started = 1;
}

// A fill takes the colour in the graph's own pixel layout, also where the graph was made at
// another depth than the screen's.
TEST_F(GraphTableTest, FillsTakeTheColourInTheGraphsOwnDepth) {
  SetDrawClipRect(0, 0, 640, 480);
  // Reads the first pixel's 2 or 4 bytes little-endian, choosing the size by the memory image's
  // colour type.
  auto firstPixel = [](int32_t graph) {
    const MEMIMG& view = GetGraphRecord(graph)->memImg;
    const int32_t bytes = view.base->colourType == MemImgRgb565 ? 2 : 4;
    uint32_t value = 0;
    for (int32_t b = 0; b < bytes; ++b) value |= static_cast<uint32_t>(view.pixels[b]) << (8 * b);
    return value;
  };
  // Each screen depth is paired with one graph at the same depth (bit depth 0) and one at the
  // other depth.
  for (const int32_t screenDepth : {32, 16}) {
    ScreenState.colourDepth = screenDepth;
    SetNewGraphBitDepth(0);
    const int32_t same = CreateBlankGraph(4, 4);
    SetNewGraphBitDepth(screenDepth == 32 ? 16 : 32);
    const int32_t other = CreateBlankGraph(4, 4);
    ASSERT_GE(same, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(FillGraphColour(same, 255, 0, 0, 255), 0);
    ASSERT_EQ(FillGraphColour(other, 255, 0, 0, 255), 0);
    // Red is 0xF800 in RGB565 and 0xFF0000 at 32 bits, so the stored value shows which layout the
    // fill used.
    const uint32_t red16 = 0xF800;
    const uint32_t red32 = 0xFF0000;
    EXPECT_EQ(firstPixel(same) & 0xFFFFFF, screenDepth == 32 ? red32 : red16) << screenDepth;
    EXPECT_EQ(firstPixel(other) & 0xFFFFFF, screenDepth == 32 ? red16 : red32) << screenDepth;
  }
}

}  // namespace
