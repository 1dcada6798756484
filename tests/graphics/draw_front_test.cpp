// The drawing front ends on the software back end with positions, sizes and offsets near
// the ends of the int range: what lies off the screen draws nothing, what reaches onto it
// draws, and no corner wraps round to the far side.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/window_hooks.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_settings.h"
#include "graphics/graph_table.h"
#include "graphics/screen_mode.h"
#include "softrender/memimg.h"
#include "softrender/memimg_draw.h"
#include "softrender/soft_draw_state.h"

namespace {

using namespace quelt;

constexpr int32_t kScreenWidth = 64;
constexpr int32_t kScreenHeight = 48;
constexpr uint32_t kBackground = 0x102030;
constexpr uint32_t kGraphColour = 0xC08040;

class DrawFrontExtremes : public ::testing::Test {
 protected:
  void SetUp() override {
    ScreenState = ScreenStateRecord{};
    ScreenState.width = kScreenWidth;
    ScreenState.height = kScreenHeight;
    ScreenState.colourDepth = 32;
    ScreenState.started = 1;
    SoftScreenColourDepth = 32;
    WindowActiveFlag = 1;
    EngineInitialised = 1;
    ResetDrawSettings();
    ResetNewGraphSettings();
    ScreenMemImg = MEMIMG{};
    ASSERT_EQ(CreateScreenMemImg(&ScreenMemImg, kScreenWidth, kScreenHeight, 1), 0);
    ClearMemImg(&ScreenMemImg, nullptr, kBackground);
    DrawScreenMemImg = &ScreenMemImg;
    DrawSettings.drawScreen = DrawScreenBack;
    DrawSettings.drawScreenWidth = kScreenWidth;
    DrawSettings.drawScreenHeight = kScreenHeight;
    ASSERT_EQ(SetDrawClipRect(0, 0, kScreenWidth, kScreenHeight), 0);
    SoftDraw = SoftDrawState{BlendCopy, 255, kBrightOff, {0, 0, kScreenWidth, kScreenHeight}};
    graph = CreateBlankGraph(16, 16);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphColour(graph, 0xC0, 0x80, 0x40, 255), 0);
  }
  void TearDown() override {
    DeleteAllGraphs();
    ResetGraphTableCounts();
    ReleaseMemImg(&ScreenMemImg);
    DrawScreenMemImg = nullptr;
    EngineInitialised = 0;
    ScreenState = ScreenStateRecord{};
  }
  static uint32_t Pixel(int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(ScreenMemImg.pixels + y * ScreenMemImg.base->pitch)[x] & 0xFFFFFF;
  }
  static int32_t CountGraphPixels() {
    int32_t n = 0;
    for (int32_t y = 0; y < kScreenHeight; ++y)
      for (int32_t x = 0; x < kScreenWidth; ++x) n += Pixel(x, y) == kGraphColour ? 1 : 0;
    return n;
  }
  int32_t graph = -1;
};

TEST_F(DrawFrontExtremes, GraphsWhoseFarEdgePassesTheIntRangeStayOffTheScreen) {
  // Turned at the right end of the range: its right edge would wrap to the far left and
  // stretch it over the whole screen.
  EXPECT_EQ(DrawGraphTurned(INT32_MAX - 4, 0, graph, 0), 0);
  EXPECT_EQ(DrawGraphTurned(0, INT32_MAX - 4, graph, 0), 0);
  EXPECT_EQ(DrawGraphPart(INT32_MAX - 4, 0, 0, 0, 8, 8, graph, 0, 1), 0);
  // A part whose graph would be placed past either end of the range.
  EXPECT_EQ(DrawGraphPart(0, 0, INT32_MIN, 0, 8, 8, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphPart(0, 0, INT32_MAX, INT32_MAX, 8, 8, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphPart(0, 0, INT32_MAX, 0, 8, 8, graph, 0, 1), 0);
  EXPECT_EQ(DrawGraphAtPoint(INT32_MAX, INT32_MAX, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
  // The refusal of a bad handle comes first.
  EXPECT_EQ(DrawGraphPart(0, 0, INT32_MIN, 0, 8, 8, graph + 1, 0, 0), -1);
  EXPECT_EQ(DrawGraphTurned(INT32_MAX - 4, 0, graph + 1, 0), -1);
}

TEST_F(DrawFrontExtremes, APartReachingPastTheIntRangeIsCutAtTheScreenEdge) {
  // A width or height up to the end of the range takes the rest of the graph.
  EXPECT_EQ(DrawGraphPart(10, 20, 4, 0, INT32_MAX, INT32_MAX, graph, 0, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 12 * 16);
  EXPECT_EQ(Pixel(10, 20), kGraphColour);
  EXPECT_EQ(Pixel(21, 35), kGraphColour);
  EXPECT_EQ(Pixel(22, 20), kBackground);
  // Turned, the graph is placed from the part's far end: that far a width puts it off the
  // screen, a height up to the range's end still takes the rest of it.
  ClearMemImg(&ScreenMemImg, nullptr, kBackground);
  EXPECT_EQ(DrawGraphPart(40, 30, 0, 0, INT32_MAX, 8, graph, 0, 1), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
  EXPECT_EQ(DrawGraphPart(40, 30, 0, 4, 8, INT32_MAX, graph, 0, 1), 0);
  EXPECT_EQ(CountGraphPixels(), 8 * 12);
  // Negative sizes still draw nothing, also from the bottom of the range.
  ClearMemImg(&ScreenMemImg, nullptr, kBackground);
  EXPECT_EQ(DrawGraphPart(INT32_MIN, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphPart(20, 20, 0, 0, -8, 8, graph, 0, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
}

TEST_F(DrawFrontExtremes, PartsInRectanglesAtExtremeScalesAndOffsetsDrawNoWrappedCorner) {
  // Offsets that put the graph's corners past the range: nothing drawn.
  EXPECT_EQ(DrawGraphPartInRect(0, 0, 10, 10, INT32_MIN, 0, 4, 4, graph, 0), 0);
  EXPECT_EQ(DrawGraphPartInRect(0, 0, 10, 10, 0, INT32_MAX, 4, 4, graph, 0), 0);
  EXPECT_EQ(DrawGraphPartInRect(INT32_MIN, 0, INT32_MAX, 10, 0, 0, 4, 4, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
  // A box over the whole range mirrored, of a part of the graph: the scale still holds.
  EXPECT_EQ(DrawGraphPartInRect(INT32_MAX, 0, INT32_MIN, 10, 0, 0, 4, 4, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
  // An ordinary one still draws: a 4 x 4 part doubled into (8, 8) - (16, 16).
  EXPECT_EQ(DrawGraphPartInRect(8, 8, 16, 16, 4, 4, 4, 4, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 8 * 8);
  EXPECT_EQ(Pixel(8, 8), kGraphColour);
}

// Four corners past the int range: a corner far to the right or below stays there, so a quad
// over the whole range covers the screen and one reaching off the far side draws its near part.
TEST_F(DrawFrontExtremes, FourCornersPastTheIntRangeStayOnTheirSide) {
  EXPECT_EQ(DrawGraphFourCorners(-1e20f, -1e20f, 1e20f, -1e20f, 1e20f, 1e20f, -1e20f, 1e20f, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), kScreenWidth * kScreenHeight);
  ClearMemImg(&ScreenMemImg, nullptr, kBackground);
  // Left edge on the screen at x = 32, right edge far past the range: the right half is drawn.
  EXPECT_EQ(DrawGraphFourCorners(32, 0, 3e9f, 0, 3e9f, 48, 32, 48, graph, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 32 * kScreenHeight);
  EXPECT_EQ(Pixel(40, 20), kGraphColour);
  EXPECT_EQ(Pixel(20, 20), kBackground);
}

// A corner or centre without a value (NaN) has no place: nothing is drawn, not a corner at 0
// or a centre at the range's bottom under a picture that spans the screen.
TEST_F(DrawFrontExtremes, DrawsPlacedAtNaNDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(DrawGraphFourCorners(nan, 10, 40, 10, 40, 40, 10, 40, graph, 0), 0);
  EXPECT_EQ(DrawGraphFourCorners(10, 10, 40, 10, 40, nan, 10, 40, graph, 0), 0);
  EXPECT_EQ(DrawGraphRotated(nan, 20, 1e10, 0, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphRotated(20, nan, 1e10, 0.5, graph, 0, 1), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
}

// A rotated picture zoomed so far that it reaches back onto the screen from a centre past the
// int range is placed from that centre: it covers the screen only when it is wide enough to,
// and then with the side of the picture that faces the screen.
TEST_F(DrawFrontExtremes, RotatedCentresPastTheIntRangeKeepTheirPlace) {
  // 16 pixels at 3e8 reach 2.4e9 from the centre: from 3e9 (or -3e9) not back to the screen.
  EXPECT_EQ(DrawGraphRotated(3e9f, 20, 3e8, 0, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphRotated(-3e9f, 20, 3e8, 0, graph, 0, 0), 0);
  EXPECT_EQ(CountGraphPixels(), 0);
  // From the int entry's largest x, at 2.8e8 they reach 2.24e9 back, past 0: the screen
  // shows the picture's left half.
  GraphRecord* g = GetGraphRecord(graph);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 8; x < 16; ++x)
      reinterpret_cast<uint32_t*>(g->memImg.pixels + y * g->memImg.base->pitch)[x] = 0x405060;
  EXPECT_EQ(DrawGraphRotatedInt(INT32_MAX, 20, 2.8e8, 0, graph, 0, 0), 0);
  EXPECT_EQ(CountGraphPixels(), kScreenWidth * kScreenHeight);
}

// The area a masked draw marks as drawn: a rotated or four-cornered draw reaching past the
// int range on both sides still covers the screen, not an empty area at the range's bottom.
TEST_F(DrawFrontExtremes, AreasOfDrawsReachingPastTheIntRangeCoverTheScreen) {
  DrawSettings.maskActive = 1;
  const auto coversScreen = [] {
    const IntRect& a = DrawFrontSeams.lastAffected;
    return a.x1 <= 0 && a.y1 <= 0 && a.x2 >= kScreenWidth && a.y2 >= kScreenHeight;
  };
  DrawGraphRotated(10, 10, 1e12, 0.3, graph, 0, 0);
  EXPECT_TRUE(coversScreen());
  DrawGraphFourCorners(-1e20f, -1e20f, 1e20f, -1e20f, 1e20f, 1e20f, -1e20f, 1e20f, graph, 0);
  EXPECT_TRUE(coversScreen());
  DrawSettings.maskActive = 0;
}

}  // namespace

namespace {
int32_t GraphDeletedInUpdate = -1;
int DeleteGraphInUpdate(int32_t, int32_t) { return quelt::ReleaseGraphHandle(GraphDeletedInUpdate); }

// A movie graph's frame update may delete the graph (its movie's frame callback does what
// the program asks): the draw then draws nothing.
TEST_F(DrawFrontExtremes, AGraphDeletedByItsMovieUpdateIsNotDrawn) {
  const auto saved = quelt::DrawFrontSeams.updateMovieFrame;
  quelt::DrawFrontSeams.updateMovieFrame = DeleteGraphInUpdate;
  for (int kind = 0; kind < 3; ++kind) {
    GraphDeletedInUpdate = quelt::CreateBlankGraph(16, 16);
    ASSERT_GE(GraphDeletedInUpdate, 0);
    quelt::GetGraphRecord(GraphDeletedInUpdate)->linkedMovie = 0x18000000;
    const int result = kind == 0   ? quelt::DrawGraphAtPoint(4, 4, GraphDeletedInUpdate, 0)
                       : kind == 1 ? quelt::DrawGraphInRect(0, 0, 30, 30, GraphDeletedInUpdate, 0)
                                   : quelt::DrawGraphRotated(20.f, 20.f, 1.5, 0.3, GraphDeletedInUpdate, 0, 0);
    EXPECT_EQ(result, -1) << kind;
    EXPECT_EQ(quelt::GetGraphRecord(GraphDeletedInUpdate), nullptr);
  }
  quelt::DrawFrontSeams.updateMovieFrame = saved;
  EXPECT_EQ(CountGraphPixels(), 0);
}
}  // namespace

namespace {
// A graph drawn by its four corners into itself shows what the same draw of a copy of it
// shows: both of its triangles read the picture from before the draw.
TEST_F(DrawFrontExtremes, AGraphDrawnByItsCornersIntoItselfReadsThePictureBeforeTheDraw) {
  int32_t graphs[3];
  for (int32_t& g : graphs) {
    g = quelt::CreateBlankGraph(16, 16);
    ASSERT_GE(g, 0);
    MEMIMG* img = &quelt::GetGraphRecord(g)->memImg;
    for (int32_t x = 0; x < 16; ++x) {
      const IntRect column{x, 0, x + 1, 16};
      ClearMemImg(img, &column, 0x00100000u * static_cast<uint32_t>(x) + 0x0F0F);
    }
  }
  MEMIMG* self = &quelt::GetGraphRecord(graphs[0])->memImg;
  MEMIMG* target = &quelt::GetGraphRecord(graphs[2])->memImg;
  // Mirrored left to right.
  DrawScreenMemImg = self;
  EXPECT_EQ(DrawGraphFourCorners(16, 0, 0, 0, 0, 16, 16, 16, graphs[0], 0), 0);
  DrawScreenMemImg = target;
  EXPECT_EQ(DrawGraphFourCorners(16, 0, 0, 0, 0, 16, 16, 16, graphs[1], 0), 0);
  DrawScreenMemImg = &ScreenMemImg;
  for (int32_t y = 0; y < 16; ++y)
    EXPECT_EQ(std::memcmp(self->pixels + y * self->base->pitch, target->pixels + y * target->base->pitch, 64), 0) << y;
}
}  // namespace
