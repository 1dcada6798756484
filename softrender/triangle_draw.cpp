#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/numbers.h"
#include "softrender/fill_triangle_colour.h"
#include "softrender/pixel_stage_images.h"
#include "softrender/pixel_stage_select.h"
#include "softrender/rotate_blit.h"
#include "softrender/soft_draw_state.h"
#include "softrender/source_snapshot.h"

namespace quelt {

namespace {

// The exchange sort of three indices by a key, strict comparisons (stable for ties).
void SortByKey(const int64_t keys[3], int order[3]) {
  order[0] = 0;
  order[1] = 1;
  order[2] = 2;
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (keys[order[i]] > keys[order[j]]) {
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
    }
  }
}

// Whole-pixel difference of two converted values.
int64_t PixelDelta(int64_t to, int64_t from) { return (to - from) / kFixedOne; }

// Pixel coordinates whose 14.18 centre fits an int32.
constexpr int32_t kFixedMinPixel = INT32_MIN / kFixedOne;      // -8192
constexpr int32_t kFixedMaxPixel = INT32_MAX / kFixedOne;      // 8191

bool HoldsInFixedPoint(const TriVertex& t) {
  return t.x >= kFixedMinPixel && t.x <= kFixedMaxPixel && t.y >= kFixedMinPixel && t.y <= kFixedMaxPixel;
}

// The triangle's vertices in 14.18, on their pixel centres (half a pixel is 0x20000), held
// in 64 bits so that one beyond 8191 pixels keeps its place; and the two vertex orders.
struct TriangleGeometry {
  int64_t X[3], Y[3];
  int a, b, c;             // by x
  int top, mid, bottom;    // by y
};

TriangleGeometry Convert(const TriVertex vertices[3]) {
  TriangleGeometry g{};
  for (int i = 0; i < 3; ++i) {
    g.X[i] = int64_t{vertices[i].x} * kFixedOne + kFixedHalf;
    g.Y[i] = int64_t{vertices[i].y} * kFixedOne + kFixedHalf;
  }
  int byX[3], byY[3];
  SortByKey(g.X, byX);
  SortByKey(g.Y, byY);
  g.a = byX[0], g.b = byX[1], g.c = byX[2];
  g.top = byY[0], g.mid = byY[1], g.bottom = byY[2];
  return g;
}

// An edge segment in 64 bits: 14.18 x of its first row, change per row, rows.
struct WideSegment {
  int64_t start, step, rows;
};
struct WideEdge {
  WideSegment segments[2];
  int32_t count;
};

// A segment from (startX, startY) to (endX, endY); false when it has no rows.
bool MakeSegment(int64_t startX, int64_t startY, int64_t endX, int64_t endY, WideSegment& s) {
  s.rows = PixelDelta(endY, startY);
  if (s.rows == 0) return false;
  s.start = startX;
  s.step = (endX - startX) / s.rows;
  return true;
}

// The left and right edges from the y order; false when the triangle has no rows.
bool ChooseEdges(const TriangleGeometry& g, WideEdge& left, WideEdge& right) {
  const int64_t* X = g.X;
  const int64_t* Y = g.Y;
  const int top = g.top, mid = g.mid, bottom = g.bottom;
  if (Y[top] == Y[mid]) {
    if (Y[mid] == Y[bottom] || Y[top] == Y[bottom]) return false;
    const int r = X[top] > X[mid] ? top : mid, l = r == top ? mid : top;
    left.count = right.count = 1;
    return MakeSegment(X[l], Y[l], X[bottom], Y[bottom], left.segments[0]) &&
           MakeSegment(X[r], Y[r], X[bottom], Y[bottom], right.segments[0]);
  }
  if (Y[mid] == Y[bottom]) {
    const int r = X[mid] > X[bottom] ? mid : bottom, l = r == mid ? bottom : mid;
    left.count = right.count = 1;
    return MakeSegment(X[top], Y[top], X[l], Y[l], left.segments[0]) &&
           MakeSegment(X[top], Y[top], X[r], Y[r], right.segments[0]);
  }
  const double rowScale = 1.0 / 262144.0;
  const double hMid = static_cast<double>(Y[mid] - Y[top]) * rowScale;
  const double hLong = static_cast<double>(Y[bottom] - Y[top]) * rowScale;
  const double sMid = static_cast<double>(X[mid] - X[top]) / hMid;
  const double sLong = static_cast<double>(X[bottom] - X[top]) / hLong;
  WideEdge& twoSegments = sLong > sMid ? left : right;
  WideEdge& oneSegment = sLong > sMid ? right : left;
  // On the right the lower segment starts one unit right of the middle vertex.
  const int64_t lowerStart = sLong > sMid ? X[mid] : X[mid] + 1;
  twoSegments.count = 2;
  oneSegment.count = 1;
  return MakeSegment(X[top], Y[top], X[mid], Y[mid], twoSegments.segments[0]) &&
         MakeSegment(lowerStart, Y[mid], X[bottom], Y[bottom], twoSegments.segments[1]) &&
         MakeSegment(X[top], Y[top], X[bottom], Y[bottom], oneSegment.segments[0]);
}

// The pixel a 14.18 position lies on, rounded down. Rounded toward zero, a vertex above row 0
// or left of column 0 moved a row down or a column right: a quad whose two triangles had
// their tops on either side of row 0 drew them a row apart, blending its diagonal twice and
// breaking its picture there, and a picture reaching left of column 0 slid one texel off
// its edges.
int64_t FloorPixel(int64_t fixed) { return fixed >> kFixedShift; }

EdgeSegment Narrow(const WideSegment& s) {
  return {static_cast<int32_t>(s.start), static_cast<int32_t>(s.step), static_cast<int32_t>(s.rows)};
}

int32_t Gradient(int64_t numerator, int64_t det) {
  return DoubleToInt(static_cast<double>(numerator) * 262144.0 / static_cast<double>(det));
}

// The images a triangle is drawn with; false when they draw nothing.
bool ImagesDrawable(MEMIMG* dest, const MEMIMG* src, const MEMIMG* blendImage) {
  if (!AcceptsImages(dest, src)) return false;
  MarkMemImgChanged(dest);
  if (src == nullptr) return true;
  if (!BlendImageCovers(blendImage, src)) return false;
  return src->width >= 0 && src->height >= 0;  // else no valid texel limits
}

// What drawing needs besides the edges and the texture steps: the loop of the call's
// variant, its context and the source's pixels (a copy of them when the destination shares
// their store, taken once for the whole triangle).
struct TrianglePaint {
  PixelContext c{};
  PixelLoopFn<TriangleWalk> loop = nullptr;
  SourceSnapshot snapshot;
};

// False when the blend settings or the source draw nothing.
bool PreparePaint(MEMIMG* dest, const MEMIMG* src, int32_t transFlag, const MEMIMG* blendImage,
                  uint32_t fillColour, TrianglePaint& p) {
  PixelContext& c = p.c;
  const PixelSource source = src != nullptr ? SourceKindOf(*src->base) : PixelSource::Colour;
  // The parameter clamped into the tables' range (the draw state's setter already does).
  const auto param = static_cast<uint32_t>(ClampToByte(SoftDraw.BlendParam));
  uint32_t mode;
  if (!ResolveLoopMode(static_cast<uint32_t>(SoftDraw.BlendMode), param, source, &mode)) return false;
  PreparePixelTables(c, param, SoftDraw.BrightColour);
  const uint32_t colourType = dest->base->colourType;
  PixelLoopKey key{colourType, source, mode, false, false, false};
  if (src != nullptr) {
    const MemImgBase& srcBase = *src->base;
    if (source == PixelSource::Palette && srcBase.palette == nullptr) return false;
    key.blend = blendImage != nullptr;
    key.bright = BrightIsOn(SoftDraw.BrightColour);
    key.trans = transFlag != 0;
    c.transparent = TransparentKey(srcBase);
    c.palette = srcBase.palette;
    c.uLimit = static_cast<uint32_t>(src->width) << kFixedShift;
    c.vLimit = static_cast<uint32_t>(src->height) << kFixedShift;
    if (!p.snapshot.Take(*dest, *src)) return false;
    c.srcPixels = p.snapshot.pixels();
    c.srcPitch = static_cast<uint32_t>(p.snapshot.pitch());
    if (key.blend) {
      c.blendPixels = blendImage->pixels;
      c.blendPitch = static_cast<uint32_t>(blendImage->base->pitch);
    }
  } else {
    c.fill = ScaleFillColour(colourType, fillColour, SoftDraw.BrightColour);
  }
  p.loop = SelectPixelLoop<TriangleWalk>(key);
  return p.loop != nullptr;
}

// A triangle whose vertices 14.18 holds in 32 bits.
int DrawTriangle(MEMIMG* dest, const MEMIMG* src, const TriVertex vertices[3],
                 int32_t transFlag, const MEMIMG* blendImage, uint32_t fillColour) {
  if (!ImagesDrawable(dest, src, blendImage)) return 0;
  const TriangleGeometry g = Convert(vertices);
  const int a = g.a, b = g.b, cc = g.c;

  // Texture gradients from the X order.
  const int64_t xb = PixelDelta(g.X[b], g.X[a]), xc = PixelDelta(g.X[cc], g.X[a]);
  const int64_t yb = PixelDelta(g.Y[b], g.Y[a]), yc = PixelDelta(g.Y[cc], g.Y[a]);
  // Source distances from the given positions: in 14.18 a source column of 8192 or more
  // reads as negative (a quad of a picture that wide mapped it backwards).
  auto texDelta = [&](int32_t TriVertex::*field, int to, int from) {
    return int64_t{vertices[to].*field} - vertices[from].*field;
  };
  const int64_t ub = texDelta(&TriVertex::u, b, a), uc = texDelta(&TriVertex::u, cc, a);
  const int64_t vb = texDelta(&TriVertex::v, b, a), vc = texDelta(&TriVertex::v, cc, a);
  const int64_t det = yb * xc - yc * xb;
  if (det == 0) return 0;  // collinear or coincident vertices

  WideEdge left{}, right{};
  if (!ChooseEdges(g, left, right)) return 0;
  TrianglePaint paint;
  if (!PreparePaint(dest, src, transFlag, blendImage, fillColour, paint)) return 0;
  paint.c.uStepX = static_cast<uint32_t>(Gradient(yb * uc - yc * ub, det));
  paint.c.vStepX = static_cast<uint32_t>(Gradient(yb * vc - yc * vb, det));

  TriangleSetup setup{};
  setup.uStepY = static_cast<uint32_t>(Gradient(ub * xc - xb * uc, det));
  setup.vStepY = static_cast<uint32_t>(Gradient(vb * xc - vc * xb, det));
  for (int i = 0; i < 2; ++i) {
    setup.left.segments[i] = Narrow(left.segments[i]);
    setup.right.segments[i] = Narrow(right.segments[i]);
  }
  setup.left.count = left.count;
  setup.right.count = right.count;
  setup.dstPixels = dest->pixels;
  setup.dstPitch = dest->base->pitch;
  setup.clip = DestinationClip(*dest, SoftDraw.ClipRect);
  setup.firstRow = static_cast<int32_t>(FloorPixel(g.Y[g.top]));
  setup.midRow = static_cast<int32_t>(FloorPixel(g.Y[g.mid]));
  setup.xa = static_cast<int32_t>(FloorPixel(g.X[a]));
  setup.ya = static_cast<int32_t>(FloorPixel(g.Y[a]));
  setup.ua = static_cast<uint32_t>(vertices[a].u) << kFixedShift;
  setup.va = static_cast<uint32_t>(vertices[a].v) << kFixedShift;
  paint.loop(setup, paint.c);
  return 0;
}

// 14.18 x of an edge on the row its walk reaches after `walked` rows of segment s.
int64_t EdgeAt(const WideSegment& s, int64_t walked) { return s.start + walked * s.step; }

}  // namespace

int MemImgTriangle(MEMIMG* dest, const MEMIMG* src, const TriVertex vertices[3],
                   int32_t transFlag, const MEMIMG* blendImage, uint32_t fillColour) {
  if (vertices == nullptr) return 0;
  if (HoldsInFixedPoint(vertices[0]) && HoldsInFixedPoint(vertices[1]) && HoldsInFixedPoint(vertices[2])) {
    return DrawTriangle(dest, src, vertices, transFlag, blendImage, fillColour);
  }
  // A vertex beyond 8191 pixels would wrap in 14.18 and the triangle land elsewhere. Its
  // edges are walked in 64 bits instead, by the same rules, over the rows of the draw area
  // only, and each span that reaches the draw area is drawn as a one-row walk of its own.
  if (!ImagesDrawable(dest, src, blendImage)) return 0;
  IntRect clip = DestinationClip(*dest, SoftDraw.ClipRect);
  clip.x2 = std::min(clip.x2, kFixedMaxPixel + 1);  // span ends in 14.18
  if (clip.x1 >= clip.x2 || clip.y1 == clip.y2) return 0;
  const TriVertex& o = vertices[0];
  const double dx1 = double(vertices[1].x) - o.x, dy1 = double(vertices[1].y) - o.y;
  const double dx2 = double(vertices[2].x) - o.x, dy2 = double(vertices[2].y) - o.y;
  const double det = dx1 * dy2 - dx2 * dy1;
  if (det == 0) return 0;  // collinear or coincident vertices
  const TriangleGeometry g = Convert(vertices);
  WideEdge left{}, right{};
  if (!ChooseEdges(g, left, right)) return 0;
  TrianglePaint paint;
  if (!PreparePaint(dest, src, transFlag, blendImage, fillColour, paint)) return 0;

  // Each span's texture position is taken from the whole triangle's mapping at the span's
  // first pixel, rounded once: 14.18 steps are rounded, and over the billions of pixels to a
  // far-off vertex that rounding would move the texture by whole texels.
  struct Mapping {
    double at, perX, perY;  // value at vertex 0, change a pixel right and a row down
  };
  auto mapping = [&](int32_t TriVertex::*field) {
    const double d1 = double(vertices[1].*field) - o.*field, d2 = double(vertices[2].*field) - o.*field;
    return Mapping{double(o.*field), (d1 * dy2 - d2 * dy1) / det, (dx1 * d2 - dx2 * d1) / det};
  };
  const Mapping mapU = mapping(&TriVertex::u), mapV = mapping(&TriVertex::v);
  auto fixedAt = [&](const Mapping& m, int64_t px, int64_t py) {
    const double value = m.at + m.perX * (double(px) - o.x) + m.perY * (double(py) - o.y);
    return static_cast<uint32_t>(TruncateToInt62(std::floor(value * 262144.0 + 0.5)));
  };
  paint.c.uStepX = static_cast<uint32_t>(DoubleToInt(mapU.perX * 262144.0));
  paint.c.vStepX = static_cast<uint32_t>(DoubleToInt(mapV.perX * 262144.0));
  TriangleSetup row{};
  row.dstPixels = dest->pixels;
  row.dstPitch = dest->base->pitch;
  row.clip = clip;

  // The walk's two stretches: until the edge with two segments takes its second, from the
  // walk's first row on; then from the middle vertex's row. Both edges end together.
  const bool leftSplits = left.count == 2, rightSplits = right.count == 2;
  const WideEdge& single = leftSplits ? right : left;
  const int64_t total = single.segments[0].rows;
  const int64_t upper = leftSplits ? left.segments[0].rows : rightSplits ? right.segments[0].rows : total;
  const int64_t firstRow = FloorPixel(g.Y[g.top]), midRow = FloorPixel(g.Y[g.mid]);
  struct Stretch {
    int64_t firstWalked, rows, firstY;
  };
  const Stretch stretches[2] = {{0, upper, firstRow}, {upper, total - upper, midRow}};
  auto edgeX = [&](const WideEdge& e, int64_t walked) {
    if (e.count == 2 && walked >= upper) return EdgeAt(e.segments[1], walked - upper);
    return EdgeAt(e.segments[0], walked);
  };
  for (const Stretch& s : stretches) {
    const int64_t from = std::max<int64_t>(s.firstY, clip.y1);
    const int64_t to = std::min<int64_t>(s.firstY + s.rows, clip.y2);
    for (int64_t y = from; y < to; ++y) {
      const int64_t walked = s.firstWalked + (y - s.firstY);
      int64_t xl = FloorPixel(edgeX(left, walked));
      const int64_t xr = FloorPixel(edgeX(right, walked));
      int64_t count = xr - xl + 1;  // both ends included
      if (xl < clip.x1) {
        count -= clip.x1 - xl;
        xl = clip.x1;
      }
      if (xl >= clip.x2 || count <= 0) continue;
      const int64_t last = std::min<int64_t>(xl + count, clip.x2) - 1;
      const int32_t startX = static_cast<int32_t>(xl * kFixedOne);
      const int32_t endX = static_cast<int32_t>(last * kFixedOne);
      row.left = {{{startX, 0, 1}, {}}, 1};
      row.right = {{{endX, 0, 1}, {}}, 1};
      row.firstRow = row.midRow = row.ya = static_cast<int32_t>(y);
      row.xa = static_cast<int32_t>(xl);
      row.ua = fixedAt(mapU, xl, y);
      row.va = fixedAt(mapV, xl, y);
      paint.loop(row, paint.c);
    }
  }
  return 0;
}

}  // namespace quelt
