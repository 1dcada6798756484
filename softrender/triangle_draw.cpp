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
void SortByKey(const int32_t keys[3], int order[3]) {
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

// Whole-pixel difference of two converted values. Taken in 64 bits: values near the
// coordinate limits differ by more than the int32 range.
int64_t PixelDelta(int32_t to, int32_t from) { return (int64_t{to} - from) / kFixedOne; }

// A segment from (startX, startY) to (endX, endY); false when it has no rows.
bool MakeSegment(int32_t startX, int32_t startY, int32_t endX, int32_t endY, EdgeSegment& s) {
  const int64_t rows = PixelDelta(endY, startY);
  if (rows == 0) return false;
  s.start = startX;
  s.rows = static_cast<int32_t>(rows);
  s.step = static_cast<int32_t>((int64_t{endX} - startX) / rows);
  return true;
}

// Pixel coordinates whose 14.18 centre fits an int32.
constexpr int32_t kFixedMinPixel = INT32_MIN / kFixedOne;      // -8192
constexpr int32_t kFixedMaxPixel = INT32_MAX / kFixedOne;      // 8191

bool HoldsInFixedPoint(const TriVertex& t) {
  return t.x >= kFixedMinPixel && t.x <= kFixedMaxPixel && t.y >= kFixedMinPixel && t.y <= kFixedMaxPixel;
}

struct ClipVertex {
  double x, y;
};

// One step of polygon clipping: keeps the part where sign x (the coordinate - bound) >= 0.
int ClipPolygon(const ClipVertex* in, int n, ClipVertex* out, bool onY, double bound, double sign) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % n];
    const double da = sign * ((onY ? a.y : a.x) - bound);
    const double db = sign * ((onY ? b.y : b.x) - bound);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) {
      const double t = da / (da - db);
      out[m++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    }
  }
  return m;
}

int32_t RoundToInt32(double value) { return ClampToInt32(std::llround(value)); }

int32_t Gradient(int64_t numerator, int64_t det) {
  return DoubleToInt(static_cast<double>(numerator) * 262144.0 / static_cast<double>(det));
}

// The texture mapping of a whole triangle, for the parts it is cut into: 14.18 texture
// positions at a reference pixel and their steps a pixel right and a row down.
struct TextureMapping {
  int32_t x, y;
  uint32_t u, v;
  uint32_t uStepX, vStepX, uStepY, vStepY;
  // Texture positions at pixel (px, py), modulo 2^32 as the walk keeps them.
  uint32_t UAt(int32_t px, int32_t py) const { return At(u, uStepX, uStepY, px, py); }
  uint32_t VAt(int32_t px, int32_t py) const { return At(v, vStepX, vStepY, px, py); }
  uint32_t At(uint32_t start, uint32_t stepX, uint32_t stepY, int32_t px, int32_t py) const {
    const uint64_t dx = static_cast<uint64_t>(int64_t{px} - x), dy = static_cast<uint64_t>(int64_t{py} - y);
    const uint64_t sx = static_cast<uint64_t>(int64_t{static_cast<int32_t>(stepX)});
    const uint64_t sy = static_cast<uint64_t>(int64_t{static_cast<int32_t>(stepY)});
    return static_cast<uint32_t>(start + dx * sx + dy * sy);
  }
};

// The triangle of three vertices that 14.18 holds in 32 bits. Given a mapping, its texture
// positions come from that instead of from the vertices' own.
int DrawTriangle(MEMIMG* dest, const MEMIMG* src, const TriVertex vertices[3],
                 int32_t transFlag, const MEMIMG* blendImage, uint32_t fillColour,
                 const TextureMapping* mapping = nullptr) {
  if (src != nullptr && !HasPixels(src)) return 0;
  if (!AcceptsImages(dest, src)) return 0;
  MarkMemImgChanged(dest);
  if (src != nullptr) {
    if (!BlendImageCovers(blendImage, src)) return 0;
    if (src->width < 0 || src->height < 0) return 0;  // no valid texel limits
  }

  // Vertices on their pixel centres (half a pixel is 0x20000); texture corners exact.
  int32_t X[3], Y[3];
  uint32_t U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = static_cast<int32_t>((static_cast<uint32_t>(vertices[i].x) << kFixedShift) + kFixedHalf);
    Y[i] = static_cast<int32_t>((static_cast<uint32_t>(vertices[i].y) << kFixedShift) + kFixedHalf);
    U[i] = static_cast<uint32_t>(vertices[i].u) << kFixedShift;
    V[i] = static_cast<uint32_t>(vertices[i].v) << kFixedShift;
  }
  int byX[3], byY[3];
  SortByKey(X, byX);
  SortByKey(Y, byY);
  const int a = byX[0], b = byX[1], cc = byX[2];
  const int top = byY[0], mid = byY[1], bottom = byY[2];

  // Texture gradients from the X order.
  const int64_t xb = PixelDelta(X[b], X[a]), xc = PixelDelta(X[cc], X[a]);
  const int64_t yb = PixelDelta(Y[b], Y[a]), yc = PixelDelta(Y[cc], Y[a]);
  // Source distances from the given positions: in 14.18 a source column of 8192 or more
  // reads as negative (a quad of a picture that wide mapped it backwards).
  auto texDelta = [&](int32_t TriVertex::*field, int to, int from) {
    return int64_t{vertices[to].*field} - vertices[from].*field;
  };
  const int64_t ub = texDelta(&TriVertex::u, b, a), uc = texDelta(&TriVertex::u, cc, a);
  const int64_t vb = texDelta(&TriVertex::v, b, a), vc = texDelta(&TriVertex::v, cc, a);
  const int64_t det = yb * xc - yc * xb;
  if (det == 0) return 0;  // collinear or coincident vertices
  PixelContext c{};
  TriangleSetup setup{};
  if (mapping != nullptr) {
    c.uStepX = mapping->uStepX;
    c.vStepX = mapping->vStepX;
    setup.uStepY = mapping->uStepY;
    setup.vStepY = mapping->vStepY;
    for (int i = 0; i < 3; ++i) {
      U[i] = mapping->UAt(vertices[i].x, vertices[i].y);
      V[i] = mapping->VAt(vertices[i].x, vertices[i].y);
    }
  } else {
    c.uStepX = static_cast<uint32_t>(Gradient(yb * uc - yc * ub, det));
    c.vStepX = static_cast<uint32_t>(Gradient(yb * vc - yc * vb, det));
    setup.uStepY = static_cast<uint32_t>(Gradient(ub * xc - xb * uc, det));
    setup.vStepY = static_cast<uint32_t>(Gradient(vb * xc - vc * xb, det));
  }

  // Edges from the Y order.
  TriangleEdge& left = setup.left;
  TriangleEdge& right = setup.right;
  bool ok = true;
  if (Y[top] == Y[mid]) {
    if (Y[mid] == Y[bottom] || Y[top] == Y[bottom]) return 0;
    const int r = X[top] > X[mid] ? top : mid, l = r == top ? mid : top;
    left.count = right.count = 1;
    ok = MakeSegment(X[l], Y[l], X[bottom], Y[bottom], left.segments[0]) &&
         MakeSegment(X[r], Y[r], X[bottom], Y[bottom], right.segments[0]);
  } else if (Y[mid] == Y[bottom]) {
    const int r = X[mid] > X[bottom] ? mid : bottom, l = r == mid ? bottom : mid;
    left.count = right.count = 1;
    ok = MakeSegment(X[top], Y[top], X[l], Y[l], left.segments[0]) &&
         MakeSegment(X[top], Y[top], X[r], Y[r], right.segments[0]);
  } else {
    const double rowScale = 1.0 / 262144.0;
    const double hMid = (static_cast<double>(Y[mid]) - Y[top]) * rowScale;
    const double hLong = (static_cast<double>(Y[bottom]) - Y[top]) * rowScale;
    const double sMid = (static_cast<double>(X[mid]) - X[top]) / hMid;
    const double sLong = (static_cast<double>(X[bottom]) - X[top]) / hLong;
    TriangleEdge& twoSegments = sLong > sMid ? left : right;
    TriangleEdge& oneSegment = sLong > sMid ? right : left;
    // On the right the lower segment starts one unit right of the middle vertex.
    const int32_t lowerStart = sLong > sMid ? X[mid] : static_cast<int32_t>(static_cast<uint32_t>(X[mid]) + 1u);
    twoSegments.count = 2;
    oneSegment.count = 1;
    ok = MakeSegment(X[top], Y[top], X[mid], Y[mid], twoSegments.segments[0]) &&
         MakeSegment(lowerStart, Y[mid], X[bottom], Y[bottom], twoSegments.segments[1]) &&
         MakeSegment(X[top], Y[top], X[bottom], Y[bottom], oneSegment.segments[0]);
  }
  if (!ok) return 0;

  const PixelSource source = src != nullptr ? SourceKindOf(*src->base) : PixelSource::Colour;
  // The parameter clamped into the tables' range (the draw state's setter already does).
  const auto param = static_cast<uint32_t>(ClampToByte(SoftDraw.BlendParam));
  uint32_t mode;
  if (!ResolveLoopMode(static_cast<uint32_t>(SoftDraw.BlendMode), param, source, &mode)) return 0;
  PreparePixelTables(c, param, SoftDraw.BrightColour);
  const uint32_t colourType = dest->base->colourType;
  PixelLoopKey key{colourType, source, mode, false, false, false};
  SourceSnapshot snapshot;
  if (src != nullptr) {
    const MemImgBase& srcBase = *src->base;
    if (source == PixelSource::Palette && srcBase.palette == nullptr) return 0;
    key.blend = blendImage != nullptr;
    key.bright = BrightIsOn(SoftDraw.BrightColour);
    key.trans = transFlag != 0;
    c.transparent = TransparentKey(srcBase);
    c.palette = srcBase.palette;
    c.uLimit = static_cast<uint32_t>(src->width) << kFixedShift;
    c.vLimit = static_cast<uint32_t>(src->height) << kFixedShift;
    if (!snapshot.Take(*dest, *src)) return 0;
    c.srcPixels = snapshot.pixels();
    c.srcPitch = static_cast<uint32_t>(snapshot.pitch());
    if (key.blend) {
      c.blendPixels = blendImage->pixels;
      c.blendPitch = static_cast<uint32_t>(blendImage->base->pitch);
    }
  } else {
    c.fill = ScaleFillColour(colourType, fillColour, SoftDraw.BrightColour);
  }
  const PixelLoopFn<TriangleWalk> loop = SelectPixelLoop<TriangleWalk>(key);
  if (loop == nullptr) return 0;

  setup.dstPixels = dest->pixels;
  setup.dstPitch = dest->base->pitch;
  setup.clip = DestinationClip(*dest, SoftDraw.ClipRect);
  setup.firstRow = Y[top] / kFixedOne;
  setup.midRow = Y[mid] / kFixedOne;
  setup.xa = X[a] / kFixedOne;
  setup.ya = Y[a] / kFixedOne;
  setup.ua = U[a];
  setup.va = V[a];
  loop(setup, c);
  return 0;
}

}  // namespace

int MemImgTriangle(MEMIMG* dest, const MEMIMG* src, const TriVertex vertices[3],
                   int32_t transFlag, const MEMIMG* blendImage, uint32_t fillColour) {
  if (vertices == nullptr) return 0;
  if (HoldsInFixedPoint(vertices[0]) && HoldsInFixedPoint(vertices[1]) && HoldsInFixedPoint(vertices[2])) {
    return DrawTriangle(dest, src, vertices, transFlag, blendImage, fillColour);
  }
  // A vertex beyond 8191 pixels would wrap in 14.18 and the triangle land elsewhere. The
  // triangle is cut to one pixel around the draw area and drawn as a fan of triangles that
  // fit (their cut edges lie outside the draw area), each textured by the whole triangle's
  // mapping: source positions rounded at the cut would be off by up to half a texel.
  if ((src != nullptr && !HasPixels(src)) || !AcceptsImages(dest, src)) return 0;
  const IntRect clip = DestinationClip(*dest, SoftDraw.ClipRect);
  if (clip.x1 == clip.x2 || clip.y1 == clip.y2) return 0;
  const TriVertex& o = vertices[0];
  const double dx1 = double(vertices[1].x) - o.x, dy1 = double(vertices[1].y) - o.y;
  const double dx2 = double(vertices[2].x) - o.x, dy2 = double(vertices[2].y) - o.y;
  const double det = dx1 * dy2 - dx2 * dy1;
  if (det == 0) return 0;  // collinear or coincident vertices

  auto guard = [](int64_t value) {
    return static_cast<double>(std::clamp<int64_t>(value, kFixedMinPixel, kFixedMaxPixel));
  };
  // A cut adds one corner to a convex polygon; room for each to double it whatever rounding does.
  constexpr int kMaxCorners = 3 << 4;
  ClipVertex polygon[kMaxCorners], cut[kMaxCorners];
  for (int i = 0; i < 3; ++i) polygon[i] = {double(vertices[i].x), double(vertices[i].y)};
  int n = ClipPolygon(polygon, 3, cut, false, guard(int64_t{clip.x1} - 1), 1.0);
  n = ClipPolygon(cut, n, polygon, false, guard(clip.x2), -1.0);
  n = ClipPolygon(polygon, n, cut, true, guard(int64_t{clip.y1} - 1), 1.0);
  n = ClipPolygon(cut, n, polygon, true, guard(clip.y2), -1.0);
  if (n < 3) return 0;
  TriVertex fan[kMaxCorners];
  for (int i = 0; i < n; ++i) fan[i] = {RoundToInt32(polygon[i].x), RoundToInt32(polygon[i].y), 0, 0};

  // The mapping is taken at the fan's first corner, beside the draw area: its steps in 14.18
  // are rounded, and over the billions of pixels to a far-off vertex that rounding would
  // move the texture by whole texels.
  TextureMapping mapping{fan[0].x, fan[0].y, 0, 0, 0, 0, 0, 0};
  auto map = [&](int32_t TriVertex::*field, uint32_t* at, uint32_t* stepX, uint32_t* stepY) {
    const double d1 = double(vertices[1].*field) - o.*field, d2 = double(vertices[2].*field) - o.*field;
    const double perX = (d1 * dy2 - d2 * dy1) / det, perY = (dx1 * d2 - dx2 * d1) / det;
    const double value = o.*field + perX * (double(fan[0].x) - o.x) + perY * (double(fan[0].y) - o.y);
    *at = static_cast<uint32_t>(TruncateToInt62(std::floor(value * 262144.0)));
    *stepX = static_cast<uint32_t>(DoubleToInt(perX * 262144.0));
    *stepY = static_cast<uint32_t>(DoubleToInt(perY * 262144.0));
  };
  map(&TriVertex::u, &mapping.u, &mapping.uStepX, &mapping.uStepY);
  map(&TriVertex::v, &mapping.v, &mapping.vStepX, &mapping.vStepY);
  for (int i = 1; i + 1 < n; ++i) {
    const TriVertex part[3] = {fan[0], fan[i], fan[i + 1]};
    DrawTriangle(dest, src, part, transFlag, blendImage, fillColour, &mapping);
  }
  return 0;
}

}  // namespace quelt
