#include "font/glyph_cache_write.h"

#include <algorithm>
#include <array>

#include "core/tracked_alloc.h"
#include "font/font_table.h"
#include "font/glyph_layout.h"
#include "image/color_format.h"

namespace quelt {

namespace {

// Pixel v (0..16 for gray, 0/16 for mono) of a fetched glyph bitmap.
int32_t GlyphLevel(const uint8_t* rows, int32_t pitch, int32_t x, int32_t y, bool gray) {
  if (gray) return rows[y * pitch + x];
  return (rows[y * pitch + x / 8] >> (7 - x % 8)) & 1 ? 16 : 0;
}

// visit(x, y, v) for every glyph pixel of the w x h bitmap whose level v is not 0, row by row.
template <typename Visit>
void ForGlyphPixels(const uint8_t* rows, int32_t pitch, int32_t w, int32_t h, bool gray, Visit visit) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (const int32_t v = GlyphLevel(rows, pitch, x, y, gray); v != 0) visit(x, y, v);
}

// Edges wider than this have no stencil of their own: they cover the whole square of side
// 2e + 1 around each glyph pixel. Stamping that square for every glyph pixel costs seconds
// a glyph for edges in the hundreds and thousands; the square edge below visits each
// position of the box a fixed number of times instead (save the anti-aliased texture
// positions that see partial levels only, see there).
constexpr int32_t kLargestStencilEdge = 4;
constexpr int32_t kTopLevel = 16;

// emit(k, largest value(j) for j in [k - 2r, k] within [0, n), 0 for none), k = 0 .. m - 1;
// values are levels 0..16.
template <typename Value, typename Emit>
void SlidingLargest(int32_t n, int32_t r, int32_t m, Value value, Emit emit) {
  std::array<int32_t, kTopLevel + 1> count{};
  auto at = [&](int32_t j) { return static_cast<size_t>(std::clamp<int32_t>(value(j), 0, kTopLevel)); };
  for (int32_t k = 0; k < m; ++k) {
    if (k < n) ++count[at(k)];
    const int32_t gone = k - 2 * r - 1;
    if (gone >= 0 && gone < n) --count[at(gone)];
    int32_t top = kTopLevel;
    while (top > 0 && count[static_cast<size_t>(top)] == 0) --top;
    emit(k, top);
  }
}

// apply(px, py, largest) for every position of the box (w + 2e) x (h + 2e) around a w x h
// glyph, with the largest level(x, y) of the glyph pixels whose square of side 2e + 1
// holds it (0 when none): a pass along the glyph rows, then one down the box columns.
// False when the rows' scratch block cannot be had.
template <typename Level, typename Apply>
bool ForSquareEdge(int32_t w, int32_t h, int32_t e, Level level, Apply apply) {
  if (w <= 0 || h <= 0) return true;
  const int32_t bw = w + 2 * e, bh = h + 2 * e;
  auto* rows = static_cast<uint8_t*>(TrackedAllocItems(int64_t{h} * bw, 1, __FILE__, __LINE__));
  if (rows == nullptr) return false;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = rows + static_cast<size_t>(y) * bw;
    SlidingLargest(
        w, e, bw, [&](int32_t x) { return level(x, y); },
        [&](int32_t px, int32_t top) { row[px] = static_cast<uint8_t>(top); });
  }
  for (int32_t px = 0; px < bw; ++px)
    SlidingLargest(
        h, e, bh, [&](int32_t y) { return rows[static_cast<size_t>(y) * bw + px]; },
        [&](int32_t py, int32_t top) { apply(px, py, top); });
  TrackedFree(rows);
  return true;
}

struct PartialPixel {
  int32_t x, y, level;
};

// The edge layer of a texture cell for an edge without a stencil. Plain, it is opaque
// wherever a glyph pixel lies within e. Anti-aliased, each position accumulates the levels
// of the glyph pixels within e in row order; a full level makes it full for good, so only
// the positions that see partial levels alone go through them one by one.
template <typename Texel>
bool WriteSquareEdgeLayer(int32_t w, int32_t h, int32_t e, const uint8_t* rows, int32_t pitch, bool gray, bool aa,
                          uint16_t opaque, Texel texel) {
  if (!aa)
    return ForSquareEdge(
        w, h, e, [&](int32_t x, int32_t y) { return GlyphLevel(rows, pitch, x, y, gray) != 0 ? 1 : 0; },
        [&](int32_t px, int32_t py, int32_t top) {
          if (top != 0) texel(1, px, py) = opaque;
        });
  int64_t partials = 0;
  ForGlyphPixels(rows, pitch, w, h, gray, [&](int32_t, int32_t, int32_t v) { partials += v < kTopLevel ? 1 : 0; });
  PartialPixel* partial = nullptr;
  if (partials > 0) {
    partial = static_cast<PartialPixel*>(
        TrackedAllocItems(partials, static_cast<int32_t>(sizeof(PartialPixel)), __FILE__, __LINE__));
    if (partial == nullptr) return false;
    int32_t n = 0;
    ForGlyphPixels(rows, pitch, w, h, gray, [&](int32_t x, int32_t y, int32_t v) {
      if (v < kTopLevel) partial[n++] = {x + e, y + e, v};
    });
  }
  const bool done = ForSquareEdge(
      w, h, e, [&](int32_t x, int32_t y) { return GlyphLevel(rows, pitch, x, y, gray) >= kTopLevel ? 1 : 0; },
      [&](int32_t px, int32_t py, int32_t full) {
        uint16_t& t = texel(1, px, py);
        if (full != 0) {
          t = static_cast<uint16_t>(kTopLevel);
          return;
        }
        for (int64_t i = 0; i < partials; ++i) {
          const PartialPixel& q = partial[i];
          if (q.x - px <= e && px - q.x <= e && q.y - py <= e && py - q.y <= e)
            t = static_cast<uint16_t>(AccumulateEdgeLevel(t, q.level));
        }
      });
  if (partial != nullptr) TrackedFree(partial);
  return done;
}

}  // namespace

void WriteGlyphToCache(FontRecord& f, int32_t cellIndex, const uint8_t* rows, int32_t pitch, int32_t bw, int32_t bh,
                       bool gray, int32_t e) {
  // A negative edge would move the glyph out of its cell.
  e = std::max(e, 0);
  const int32_t side = f.cellSide;
  const int32_t cx = CellX(f, cellIndex);
  const int32_t cy = CellY(f, cellIndex);
  // Glyphs wider or taller than the cell are cut to it.
  const int32_t w = std::min(bw, side - 2 * e);
  const int32_t h = std::min(bh, side - 2 * e);
  const bool edge = (f.typeFlags & FontTypeEdge) != 0;
  const bool aa = (f.typeFlags & FontTypeAntiAlias) != 0;
  auto inCell = [&](int32_t px, int32_t py) { return px >= 0 && py >= 0 && px < side && py < side; };
  // Every edge form comes out the same whatever order its glyph pixels are met in, save
  // the anti-aliased texture layer, whose levels are accumulated in row order.
  const bool wide = edge && e > kLargestStencilEdge;
  if (!f.textureCache) {
    uint8_t* block = f.memoryPixels + static_cast<size_t>(cy) * f.memoryPitch;
    // The edge of one glyph pixel at (px, py) of level v.
    auto edgeAt = [&](int32_t px, int32_t py, int32_t level) {
      uint8_t& n = block[py * f.memoryPitch + px];
      if (!aa) {
        if (n != 1) n = 2;
      } else if ((n >> 4) < level) {
        n = static_cast<uint8_t>((n & 0x0F) | level << 4);
      }
    };
    auto write = [&](bool stamp) {
      ForGlyphPixels(rows, pitch, w, h, gray, [&](int32_t x, int32_t y, int32_t v) {
        const int32_t px = x + e, py = y + e;
        if (f.memoryBits == 1) {
          block[py * f.memoryPitch + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
          return;
        }
        uint8_t& b = block[py * f.memoryPitch + px];
        if (!edge) {
          b = AntiAliasMemoryLevel(v);
          return;
        }
        if (!aa) b = 1;
        else b = static_cast<uint8_t>((b & 0xF0) | ((b & 0x0F) | AntiAliasMemoryLevel(v)));
        if (!stamp) return;
        for (int32_t dy = -e; dy <= e; ++dy)
          for (int32_t dx = -e; dx <= e; ++dx)
            if (EdgeStencilAt(e, dx, dy) && inCell(px + dx, py + dy)) edgeAt(px + dx, py + dy, AntiAliasMemoryLevel(v));
      });
    };
    write(!wide);
    if (!wide) return;
    const bool square = ForSquareEdge(
        w, h, e,
        [&](int32_t x, int32_t y) {
          const int32_t v = GlyphLevel(rows, pitch, x, y, gray);
          return aa ? AntiAliasMemoryLevel(v) : (v != 0 ? 1 : 0);
        },
        [&](int32_t px, int32_t py, int32_t top) {
          if (top != 0) edgeAt(px, py, top);
        });
    if (!square) write(true);
    return;
  }
  RasterImage& img = f.workImage;
  const ColorFormat& fmt = img.format;
  auto texel = [&](int32_t half, int32_t px, int32_t py) -> uint16_t& {
    return *reinterpret_cast<uint16_t*>(img.pixels + (cy + py) * img.pitch + (half * f.cacheWidth + cx + px) * 2);
  };
  if (!edge) {
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) texel(0, x, y) = ClearTexel(fmt);
  }
  const uint16_t opaque = OpaqueTexel(fmt);
  auto write = [&](bool stamp) {
    ForGlyphPixels(rows, pitch, w, h, gray, [&](int32_t x, int32_t y, int32_t v) {
      const int32_t px = x + e, py = y + e;
      if (!edge) {
        texel(0, px, py) = aa ? AntiAliasTexel(fmt, v) : opaque;
        return;
      }
      texel(0, px, py) = aa ? static_cast<uint16_t>(v) : opaque;  // anti-aliased: levels until the conversion below
      if (!stamp) return;
      for (int32_t dy = -e; dy <= e; ++dy)
        for (int32_t dx = -e; dx <= e; ++dx) {
          if (!EdgeStencilAt(e, dx, dy) || !inCell(px + dx, py + dy)) continue;
          uint16_t& t = texel(1, px + dx, py + dy);
          t = aa ? static_cast<uint16_t>(AccumulateEdgeLevel(t, v)) : opaque;
        }
    });
  };
  write(!wide);
  if (wide && !WriteSquareEdgeLayer(w, h, e, rows, pitch, gray, aa, opaque, texel)) write(true);
  if (edge && aa) {
    const int32_t bx = std::min(w + 2 * e, side), by = std::min(h + 2 * e, side);
    for (int32_t half = 0; half < 2; ++half)
      for (int32_t y = 0; y < by; ++y)
        for (int32_t x = 0; x < bx; ++x) {
          uint16_t& t = texel(half, x, y);
          t = AntiAliasTexel(fmt, std::min<int32_t>(t, 16));
        }
  }
}

}  // namespace quelt
