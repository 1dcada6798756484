#include "graphics/draw_front.h"

#include <cmath>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/numbers.h"
#include "core/window_hooks.h"
#include "graphics/d3d_draw.h"
#include "graphics/draw_pass.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/mask.h"
#include "softrender/soft_draw_state.h"

namespace quelt {

DrawFrontSeamsRecord DrawFrontSeams{nullptr, {0, 0, 0, 0}};

namespace {


bool IsTextureImage(const GraphRecord* g) {
  return g->image != nullptr && g->image->description[FormatByteTexture] != 0;
}

void WaitIfInactive() {
  if (WindowActiveFlag == 0) WaitWhileInactive();
}

bool AffectedRectNeeded(const GraphRecord* g) { return quelt::AffectedRectNeeded(IsTextureImage(g)); }

// The movie graph brought up to date, then the shared draw pass; the affected rectangle is
// computed by the caller only when AffectedRectNeeded says so. `g` is the front end's own
// record variable, which its draw functions read.
template <typename D3dDraw, typename SoftDrawFn>
int RunDraw(int32_t graph, GraphRecord*& g, const IntRect& rect, D3dDraw d3d, SoftDrawFn soft) {
  DrawFrontSeams.lastAffected = rect;
  if (g->linkedMovie != -1 && DrawFrontSeams.updateMovieFrame != nullptr) {
    DrawFrontSeams.updateMovieFrame(g->linkedMovie, 0);
    // The movie's frame callback may have deleted the graph.
    g = GetGraphRecord(graph);
    if (g == nullptr || g->image == nullptr) return -1;
  }
  // The subtract emulation selects blend modes before the draw, and each selection waits
  // while the window is inactive; a close served there deletes every graph.
  const auto d3dAgain = [&] {
    g = GetGraphRecord(graph);
    return g != nullptr && g->image != nullptr && IsTextureImage(g) ? d3d() : -1;
  };
  return RunDrawPass(IsTextureImage(g), DrawSettings.maskActive != 0, rect, d3dAgain, soft);
}

// Set while the draw inside a part draw runs: the part draw has waited already.
bool PartDrawHasWaited = false;

// The checks before every graph draw: lock, empty draw area, handle, blend coverage, then the
// inactive wait. Returns the record, or null with *early set to the result to return.
GraphRecord* Prologue(int32_t graph, int* early) {
  if (DrawSettings.DrawSettingsLock || DrawSettings.ClipRectEmpty == 1) {
    *early = 0;
    return nullptr;
  }
  const auto lookUp = [graph]() -> GraphRecord* {
    GraphRecord* g = GetGraphRecord(graph);
    return g != nullptr && g->image != nullptr ? g : nullptr;
  };
  *early = -1;
  GraphRecord* g = lookUp();
  if (g == nullptr || (DrawSettings.blendGraph != -1 && CheckBlendGraphCovers(g) < 0)) return nullptr;
  if (!PartDrawHasWaited) WaitIfInactive();
  // The wait serves the window's messages, and a close or a screen-mode change there
  // deletes every graph: the record is looked up again.
  return lookUp();
}

// A part draw puts a draw area of its own in place around the draw. The inactive wait of
// the draw runs first, under the program's draw area: a device restored there (a full-screen
// program activated again) takes the draw area it clips to from the settings, and keeps it.
// The draw inside then waits no more, so a part draw waits once, as any other draw.
class PartDrawWait {
 public:
  explicit PartDrawWait(int32_t graph) : outer_(PartDrawHasWaited) {
    int unused = 0;
    Prologue(graph, &unused);
    PartDrawHasWaited = true;
  }
  ~PartDrawWait() { PartDrawHasWaited = outer_; }
  PartDrawWait(const PartDrawWait&) = delete;
  PartDrawWait& operator=(const PartDrawWait&) = delete;

 private:
  bool outer_;
};

void SetWorkingClip(const IntRect& rect) {
  DrawSettings.ClipRect = rect;
  DrawSettings.clipFloat[0] = static_cast<float>(rect.x1);
  DrawSettings.clipFloat[1] = static_cast<float>(rect.y1);
  DrawSettings.clipFloat[2] = static_cast<float>(rect.x2);
  DrawSettings.clipFloat[3] = static_cast<float>(rect.y2);
  SoftDraw.ClipRect = rect;
}

// Saves the draw area and puts it back on every return.
struct ClipGuard {
  IntRect rect = DrawSettings.ClipRect;
  float floats[4] = {DrawSettings.clipFloat[0], DrawSettings.clipFloat[1], DrawSettings.clipFloat[2],
                     DrawSettings.clipFloat[3]};
  IntRect soft = SoftDraw.ClipRect;
  ~ClipGuard() {
    DrawSettings.ClipRect = rect;
    for (int i = 0; i < 4; ++i) DrawSettings.clipFloat[i] = floats[i];
    SoftDraw.ClipRect = soft;
  }
};

}  // namespace

int DrawGraphAtPoint(int32_t x, int32_t y, int32_t graph, int32_t transparent) {
  if (EngineInitialised == 0) return -1;
  int early = 0;
  GraphRecord* g = Prologue(graph, &early);
  if (g == nullptr) return early;
  IntRect rect{0, 0, 0, 0};
  if (AffectedRectNeeded(g)) rect = {x, y, SaturatingEnd(x, g->width), SaturatingEnd(y, g->height)};
  return RunDraw(
      graph, g, rect,
      [&] {
        return DrawGraphAtPointD3D(g, x, y, static_cast<float>(x), static_cast<float>(y),
                                   transparent, 1);
      },
      [&] { return SoftDrawGraphAtPoint(x, y, g, transparent); });
}

int DrawGraphInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                    int32_t transparent) {
  int early = 0;
  GraphRecord* g = Prologue(graph, &early);
  if (g == nullptr) return early;
  IntRect rect{0, 0, 0, 0};
  if (AffectedRectNeeded(g))
    rect = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  return RunDraw(
      graph, g, rect,
      [&] {
        return DrawGraphInRectD3D(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                                  static_cast<float>(x2), static_cast<float>(y2), g, transparent, 1);
      },
      [&] { return SoftDrawGraphInRect(x1, y1, x2, y2, g, transparent); });
}

int DrawGraphTurned(int32_t x, int32_t y, int32_t graph, int32_t transparent) {
  const GraphRecord* g = GetGraphRecord(graph);
  if (g == nullptr) return -1;
  // A graph reaching past the int range lies off every screen; its corner would wrap round
  // to the far side and stretch it across the screen.
  const int64_t right = int64_t{x} + g->width, bottom = int64_t{y} + g->height;
  if (!FitsInt32(right) || !FitsInt32(bottom)) return 0;
  return DrawGraphInRect(static_cast<int32_t>(right), y, x, static_cast<int32_t>(bottom), graph, transparent);
}

int DrawGraphRotated(float x, float y, double scale, double angle, int32_t graph,
                     int32_t transparent, int32_t turn) {
  const int32_t ix = TruncateToInt32(x);
  const int32_t iy = TruncateToInt32(y);
  int early = 0;
  GraphRecord* g = Prologue(graph, &early);
  if (g == nullptr) return early;
  IntRect rect{0, 0, 0, 0};
  if (AffectedRectNeeded(g)) {
    const int32_t w = g->width, h = g->height;
    const double c = static_cast<float>(std::cos(angle));
    const double s = static_cast<float>(std::sin(angle));
    const double cx[4] = {static_cast<double>(-(w / 2)), static_cast<double>(w - w / 2),
                          static_cast<double>(-(w / 2)), static_cast<double>(w - w / 2)};
    const double cy[4] = {static_cast<double>(-(h / 2)), static_cast<double>(-(h / 2)),
                          static_cast<double>(h - h / 2), static_cast<double>(h - h / 2)};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
      const double px = (cx[i] * c - cy[i] * s) * scale + ix;
      const double py = (cx[i] * s + cy[i] * c) * scale + iy;
      minX = std::fmin(minX, px);
      maxX = std::fmax(maxX, px);
      minY = std::fmin(minY, py);
      maxY = std::fmax(maxY, py);
    }
    rect = {TruncateToInt32(minX - 5), TruncateToInt32(minY - 5), TruncateToInt32(maxX + 5),
            TruncateToInt32(maxY + 5)};
  }
  return RunDraw(
      graph, g, rect, [&] { return DrawGraphRotatedD3D(g, x, y, scale, angle, transparent, turn); },
      [&] { return SoftDrawGraphRotated(x, y, scale, angle, g, transparent, turn); });
}

int DrawGraphRotatedInt(int32_t x, int32_t y, double scale, double angle, int32_t graph,
                        int32_t transparent, int32_t turn) {
  return DrawGraphRotated(static_cast<float>(x), static_cast<float>(y), scale, angle, graph,
                          transparent, turn);
}

int DrawGraphFourCorners(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, int32_t graph, int32_t transparent) {
  int early = 0;
  GraphRecord* g = Prologue(graph, &early);
  if (g == nullptr) return early;
  IntRect rect{0, 0, 0, 0};
  if (AffectedRectNeeded(g)) {
    rect = {0xFFFFFF, 0xFFFFFF, 0, 0};
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
      const int32_t px = TruncateToInt32(xs[i]), py = TruncateToInt32(ys[i]);
      if (px < rect.x1) rect.x1 = px;
      if (py < rect.y1) rect.y1 = py;
      if (px > rect.x2) rect.x2 = px;
      if (py > rect.y2) rect.y2 = py;
    }
  }
  return RunDraw(
      graph, g, rect,
      [&] {
        return DrawGraphFourCornersD3D(transparent, g, {x1, y1}, {x2, y2}, {x4, y4}, {x3, y3});
      },
      [&] { return SoftDrawGraphFourCorners(x1, y1, x2, y2, x4, y4, x3, y3, g, transparent); });
}

int DrawGraphPart(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width,
                  int32_t height, int32_t graph, int32_t transparent, int32_t turn) {
  const PartDrawWait waited(graph);
  ClipGuard saved;
  IntRect part{x, y, SaturatingEnd(x, width), SaturatingEnd(y, height)};
  ClipRectangle(part, saved.rect);
  SetWorkingClip(part);
  // Where the whole graph goes; one placed beyond the int range lies off every screen.
  const int64_t drawY = int64_t{y} - sourceY;
  if (turn != 0) {
    const GraphRecord* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    const int64_t drawX = int64_t{x} + sourceX + width - g->width;
    if (!FitsInt32(drawX) || !FitsInt32(drawY)) return 0;
    return DrawGraphTurned(static_cast<int32_t>(drawX), static_cast<int32_t>(drawY), graph, transparent);
  }
  const int64_t drawX = int64_t{x} - sourceX;
  if (!FitsInt32(drawX) || !FitsInt32(drawY)) return GetGraphRecord(graph) != nullptr ? 0 : -1;
  return DrawGraphAtPoint(static_cast<int32_t>(drawX), static_cast<int32_t>(drawY), graph, transparent);
}

int DrawGraphPartInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t sourceX,
                        int32_t sourceY, int32_t width, int32_t height, int32_t graph,
                        int32_t transparent) {
  if (GetGraphRecord(graph) == nullptr) return -1;
  // A source of no width or height has no scale: nothing to draw.
  if (width == 0 || height == 0) return 0;
  const PartDrawWait waited(graph);
  // The wait serves the window's messages, which may delete every graph.
  const GraphRecord* g = GetGraphRecord(graph);
  if (g == nullptr) return -1;
  ClipGuard saved;
  const int32_t left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
  const int32_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
  IntRect box{left, top, right, bottom};
  ClipRectangle(box, saved.rect);
  SetWorkingClip(box);
  const double kx = (static_cast<double>(right) - left) / width;
  const double ky = (static_cast<double>(bottom) - top) / height;
  // The whole graph's corners, each offset truncated as a pixel count. At a scale or
  // offset that puts a corner past the int range the graph cannot be placed: nothing is
  // drawn rather than a corner wrapped round to the far side.
  const double beforeX = std::trunc(sourceX * kx), afterX = std::trunc(kx * (static_cast<double>(g->width) - sourceX));
  const double beforeY = std::trunc(sourceY * ky), afterY = std::trunc(ky * (static_cast<double>(g->height) - sourceY));
  const double corners[4] = {x2 >= x1 ? left - beforeX : right + beforeX, y2 >= y1 ? top - beforeY : bottom + beforeY,
                             x2 >= x1 ? left + afterX : right - afterX, y2 >= y1 ? top + afterY : bottom - afterY};
  for (const double c : corners)
    if (!(c >= INT32_MIN && c <= INT32_MAX)) return 0;
  return DrawGraphInRect(static_cast<int32_t>(corners[0]), static_cast<int32_t>(corners[1]),
                         static_cast<int32_t>(corners[2]), static_cast<int32_t>(corners[3]), graph, transparent);
}

}  // namespace quelt
