// Glyph bitmaps written into cache cells: the encodings of each font type, the edge layer,
// and glyphs larger than their cell, which must stay inside it.
#include <gtest/gtest.h>

#include <ctime>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "font/font_table.h"
#include "font/glyph_cache_write.h"
#include "font/glyph_layout.h"
#include "image/color_format.h"

namespace {

using namespace quelt;

// A memory cache of `cells` cells of `side` pixels in one column.
struct MemoryCache {
  std::unique_ptr<FontRecord> font = std::make_unique<FontRecord>();
  std::vector<uint8_t> block;
  MemoryCache(uint32_t type, int32_t side, int32_t cells) {
    FontRecord& f = *font;
    f.typeFlags = type;
    f.cellSide = side;
    f.cellsPerColumn = cells;
    f.cellCount = cells;
    f.memoryBits = type == 0 ? 1 : 8;
    f.memoryPitch = (side * f.memoryBits + 7) / 8;
    block.assign(static_cast<size_t>(f.memoryPitch) * side * cells, 0);
    f.memoryPixels = block.data();
  }
  uint8_t Byte(int32_t cell, int32_t x, int32_t y) const {
    return block[static_cast<size_t>((cell * font->cellSide + y) * font->memoryPitch + x)];
  }
  int Bit(int32_t cell, int32_t x, int32_t y) const {
    return (block[static_cast<size_t>((cell * font->cellSide + y) * font->memoryPitch + x / 8)] >> (7 - x % 8)) & 1;
  }
};

// A texture cache work image in 16-bit A4R4G4B4, one column of `cells` cells, doubled in
// width for an edge layer.
struct TextureCache {
  std::unique_ptr<FontRecord> font = std::make_unique<FontRecord>();
  std::vector<uint8_t> pixels;
  TextureCache(uint32_t type, int32_t side, int32_t cells) {
    FontRecord& f = *font;
    f.typeFlags = type;
    f.cellSide = side;
    f.cellsPerColumn = cells;
    f.cellCount = cells;
    f.textureCache = 1;
    f.cacheWidth = side;
    f.cacheHeight = side * cells;
    RasterImage& w = f.workImage;
    SetMaskColorFormat(&w.format, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    w.width = (type & FontTypeEdge) ? 2 * side : side;
    w.height = f.cacheHeight;
    w.pitch = 2 * w.width;
    pixels.assign(static_cast<size_t>(w.pitch) * w.height, 0);
    w.pixels = pixels.data();
  }
  uint16_t At(int32_t half, int32_t cell, int32_t x, int32_t y) const {
    const RasterImage& w = font->workImage;
    const size_t at = static_cast<size_t>((cell * font->cellSide + y) * w.pitch + (half * font->cacheWidth + x) * 2);
    return static_cast<uint16_t>(pixels[at] | pixels[at + 1] << 8);
  }
};

TEST(GlyphCacheWrite, OversizedMonoGlyphStaysInItsCell) {
  // A 20-pixel cell (3-byte rows) and a solid 32 x 30 glyph bitmap.
  MemoryCache c(0, 20, 2);
  const std::vector<uint8_t> solid(4 * 30, 0xFF);
  WriteGlyphToCache(*c.font, 0, solid.data(), 4, 32, 30, false, 0);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(c.Bit(0, x, y), 1) << x << "," << y;
    for (int32_t x = 20; x < 24; ++x) EXPECT_EQ(c.Bit(0, x, y), 0) << "row padding " << x;
  }
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(c.Bit(1, x, y), 0) << "next cell " << x << "," << y;
}

TEST(GlyphCacheWrite, EdgeLayerInMemory) {
  // One glyph pixel, edge size 1: the four direct neighbours become edge.
  MemoryCache c(FontTypeEdge, 8, 1);
  const uint8_t dot[4] = {0x80, 0, 0, 0};
  WriteGlyphToCache(*c.font, 0, dot, 4, 1, 1, false, 1);
  EXPECT_EQ(c.Byte(0, 1, 1), 1);
  EXPECT_EQ(c.Byte(0, 0, 1), 2);
  EXPECT_EQ(c.Byte(0, 2, 1), 2);
  EXPECT_EQ(c.Byte(0, 1, 0), 2);
  EXPECT_EQ(c.Byte(0, 1, 2), 2);
  EXPECT_EQ(c.Byte(0, 0, 0), 0);
  EXPECT_EQ(c.Byte(0, 2, 2), 0);
  // Two neighbouring glyph pixels: a glyph pixel is never turned into edge.
  MemoryCache d(FontTypeEdge, 8, 1);
  const uint8_t pair[4] = {0xC0, 0, 0, 0};
  WriteGlyphToCache(*d.font, 0, pair, 4, 2, 1, false, 1);
  EXPECT_EQ(d.Byte(0, 1, 1), 1);
  EXPECT_EQ(d.Byte(0, 2, 1), 1);
  EXPECT_EQ(d.Byte(0, 3, 1), 2);
}

TEST(GlyphCacheWrite, AntiAliasedBytesInMemory) {
  MemoryCache c(FontTypeAntiAlias, 8, 1);
  const uint8_t levels[4] = {0, 1, 9, 16};
  WriteGlyphToCache(*c.font, 0, levels, 4, 4, 1, true, 0);
  EXPECT_EQ(c.Byte(0, 0, 0), 0);
  EXPECT_EQ(c.Byte(0, 1, 0), 0);
  EXPECT_EQ(c.Byte(0, 2, 0), 8);
  EXPECT_EQ(c.Byte(0, 3, 0), 15);
  // Edge + anti-alias, edge size 2: the glyph level in the low nibble, the edge level in
  // the high nibble over the size-2 stencil, whose corners stay clear.
  MemoryCache e(FontTypeEdge | FontTypeAntiAlias, 12, 1);
  const uint8_t full[4] = {16, 0, 0, 0};
  WriteGlyphToCache(*e.font, 0, full, 4, 1, 1, true, 2);
  EXPECT_EQ(e.Byte(0, 2, 2) & 0x0F, 15);
  EXPECT_EQ(e.Byte(0, 2, 0) >> 4, 15);
  EXPECT_EQ(e.Byte(0, 4, 3) >> 4, 15);
  EXPECT_EQ(e.Byte(0, 0, 0), 0);
  EXPECT_EQ(e.Byte(0, 4, 4), 0);
}

TEST(GlyphCacheWrite, TextureEncodings) {
  // Plain: glyph pixels opaque white, the rest of the cell white with alpha 0.
  TextureCache p(0, 8, 1);
  const uint8_t dot[4] = {0x80, 0, 0, 0};
  WriteGlyphToCache(*p.font, 0, dot, 4, 1, 1, false, 0);
  EXPECT_EQ(p.At(0, 0, 0, 0), 0xFFFF);
  EXPECT_EQ(p.At(0, 0, 7, 7), 0x0FFF);
  // Edge + anti-alias, edge size 1, one pixel of level 8: the glyph layer holds level 8, the
  // edge layer level 8 at the four neighbours and alpha 0 elsewhere in the box.
  TextureCache e(FontTypeEdge | FontTypeAntiAlias, 8, 1);
  const uint8_t half[4] = {8, 0, 0, 0};
  WriteGlyphToCache(*e.font, 0, half, 4, 1, 1, true, 1);
  const ColorFormat& f = e.font->workImage.format;
  EXPECT_EQ(e.At(0, 0, 1, 1), AntiAliasTexel(f, 8));
  EXPECT_EQ(e.At(1, 0, 0, 1), AntiAliasTexel(f, 8));
  EXPECT_EQ(e.At(1, 0, 1, 0), AntiAliasTexel(f, 8));
  EXPECT_EQ(e.At(1, 0, 1, 1), 0x0FFF);
  EXPECT_EQ(e.At(1, 0, 0, 0), 0x0FFF);
  EXPECT_EQ(e.At(0, 0, 4, 4), 0);  // outside the box: left as cleared
}

TEST(GlyphCacheWrite, OversizedEdgedGlyphStaysInItsCellInBothHalves) {
  TextureCache c(FontTypeEdge, 8, 2);
  const std::vector<uint8_t> solid(4 * 12, 0xFF);
  WriteGlyphToCache(*c.font, 0, solid.data(), 4, 12, 12, false, 2);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(c.At(0, 1, x, y), 0) << "glyph layer, next cell";
      ASSERT_EQ(c.At(1, 1, x, y), 0) << "edge layer, next cell";
    }
  EXPECT_EQ(c.At(0, 0, 2, 2), 0xFFFF);
  EXPECT_EQ(c.At(0, 0, 5, 5), 0xFFFF);
  EXPECT_EQ(c.At(0, 0, 6, 6), 0);  // the glyph is cut to side - 2 x edge
  EXPECT_EQ(c.At(1, 0, 7, 5), 0xFFFF);
}

// An edge size below 1 (a font asked for with edge -7) is taken as 1: the cell made from
// those settings holds the glyph and its edge; and an edge that still arrives negative at
// the writer cannot move the glyph out of its cell.
TEST(GlyphCacheWrite, NegativeEdgeSizesStayInTheCell) {
  const FontCreateSettings s = ApplyFontCreateDefaults(16, 4, static_cast<int32_t>(FontTypeEdge), -7);
  ASSERT_EQ(s.edgeSize, 1);
  const GlyphCellSize size = ComputeGlyphCellSize(14, 16, static_cast<uint32_t>(s.typeFlags), s.edgeSize);
  MemoryCache c(FontTypeEdge, size.side, 1);
  const std::vector<uint8_t> solid(4 * 16, 0xFF);
  WriteGlyphToCache(*c.font, 0, solid.data(), 4, 14, 16, false, s.edgeSize);
  EXPECT_EQ(c.Byte(0, 1, 1), 1);
  EXPECT_EQ(c.Byte(0, 0, 1), 2);

  MemoryCache raw(FontTypeEdge, 8, 2);
  WriteGlyphToCache(*raw.font, 0, solid.data(), 4, 20, 16, false, -7);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(raw.Byte(0, x, y), 1) << x << "," << y;
      ASSERT_EQ(raw.Byte(1, x, y), 0) << "next cell " << x << "," << y;
    }
  TextureCache tex(FontTypeEdge, 8, 2);
  WriteGlyphToCache(*tex.font, 1, solid.data(), 4, 20, 16, false, -7);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(tex.At(0, 0, x, y), 0) << "cell before " << x << "," << y;
}

// Edges wider than the stencils cover the full square around every glyph pixel. A font
// asked for with a wide edge renders each glyph in about the time it takes to clear its
// cell, in every form, rather than stamping a square of (2e + 1)^2 pixels per glyph pixel.
TEST(GlyphCacheWrite, WideEdgesAreWrittenInTime) {
  constexpr int32_t kEdge = 700, kGlyph = 16, kSide = kGlyph + 2 * kEdge + 8;
  const std::vector<uint8_t> mono(4 * kGlyph, 0xFF);
  std::vector<uint8_t> gray(kGlyph * kGlyph, 16);
  gray[0] = 5;  // one partial level in the glyph's corner
  const std::clock_t start = std::clock();
  MemoryCache plain(FontTypeEdge, kSide, 1);
  WriteGlyphToCache(*plain.font, 0, mono.data(), 4, kGlyph, kGlyph, false, kEdge);
  MemoryCache smooth(FontTypeEdge | FontTypeAntiAlias, kSide, 1);
  WriteGlyphToCache(*smooth.font, 0, gray.data(), kGlyph, kGlyph, kGlyph, true, kEdge);
  TextureCache layer(FontTypeEdge, kSide, 1);
  WriteGlyphToCache(*layer.font, 0, mono.data(), 4, kGlyph, kGlyph, false, kEdge);
  TextureCache smoothLayer(FontTypeEdge | FontTypeAntiAlias, kSide, 1);
  WriteGlyphToCache(*smoothLayer.font, 0, gray.data(), kGlyph, kGlyph, kGlyph, true, kEdge);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 5.0);
  const ColorFormat& f = smoothLayer.font->workImage.format;
  const int32_t far = 2 * kEdge + kGlyph - 1;  // the box's last row and column
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{far, 0}, std::pair{0, far}, std::pair{far, far}}) {
    // The top-left corner's square holds only the partial pixel.
    const bool partial = x == 0 && y == 0;
    EXPECT_EQ(plain.Byte(0, x, y), 2) << x << "," << y;
    EXPECT_EQ(smooth.Byte(0, x, y), partial ? 0x40 : 0xF0) << x << "," << y;
    EXPECT_EQ(layer.At(1, 0, x, y), 0xFFFF) << x << "," << y;
    EXPECT_EQ(smoothLayer.At(1, 0, x, y), AntiAliasTexel(f, partial ? 5 : 16)) << x << "," << y;
  }
  // Past the box nothing; the glyph itself in the glyph layers.
  EXPECT_EQ(plain.Byte(0, far + 1, 0), 0);
  EXPECT_EQ(layer.At(1, 0, 0, far + 1), 0);
  EXPECT_EQ(plain.Byte(0, kEdge + 3, kEdge + 3), 1);
  EXPECT_EQ(smooth.Byte(0, kEdge, kEdge), 0xF4);
  EXPECT_EQ(smoothLayer.At(0, 0, kEdge, kEdge), AntiAliasTexel(f, 5));
}

// The edge layer as the square around each glyph pixel gives it, pixel by pixel in row
// order: what the writer must produce however it builds the layer. Edged fonts only.
void StampEdges(FontRecord& f, const uint8_t* rows, int32_t pitch, int32_t bw, int32_t bh, bool gray, int32_t e) {
  const int32_t side = f.cellSide;
  const int32_t w = std::min(bw, side - 2 * e), h = std::min(bh, side - 2 * e);
  const bool aa = (f.typeFlags & FontTypeAntiAlias) != 0;
  auto level = [&](int32_t x, int32_t y) {
    return gray ? int32_t{rows[y * pitch + x]} : ((rows[y * pitch + x / 8] >> (7 - x % 8)) & 1) * 16;
  };
  auto inCell = [&](int32_t px, int32_t py) { return px >= 0 && py >= 0 && px < side && py < side; };
  RasterImage& img = f.workImage;
  auto texel = [&](int32_t half, int32_t px, int32_t py) -> uint16_t& {
    return *reinterpret_cast<uint16_t*>(img.pixels + py * img.pitch + (half * f.cacheWidth + px) * 2);
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = level(x, y);
      if (v == 0) continue;
      const int32_t px = x + e, py = y + e;
      if (!f.textureCache) {
        uint8_t& b = f.memoryPixels[py * f.memoryPitch + px];
        b = !aa ? 1 : static_cast<uint8_t>(b | AntiAliasMemoryLevel(v));
      } else {
        texel(0, px, py) = aa ? static_cast<uint16_t>(v) : OpaqueTexel(img.format);
      }
      for (int32_t dy = -e; dy <= e; ++dy)
        for (int32_t dx = -e; dx <= e; ++dx) {
          if (!EdgeStencilAt(e, dx, dy) || !inCell(px + dx, py + dy)) continue;
          if (!f.textureCache) {
            uint8_t& n = f.memoryPixels[(py + dy) * f.memoryPitch + px + dx];
            if (!aa && n != 1) n = 2;
            if (aa && (n >> 4) < AntiAliasMemoryLevel(v)) n = static_cast<uint8_t>((n & 0x0F) | AntiAliasMemoryLevel(v) << 4);
          } else if (!aa) {
            texel(1, px + dx, py + dy) = OpaqueTexel(img.format);
          } else {
            uint16_t& t = texel(1, px + dx, py + dy);
            t = static_cast<uint16_t>(AccumulateEdgeLevel(t, v));
          }
        }
    }
  if (f.textureCache && aa) {
    for (int32_t half = 0; half < 2; ++half)
      for (int32_t y = 0; y < std::min(h + 2 * e, side); ++y)
        for (int32_t x = 0; x < std::min(w + 2 * e, side); ++x)
          texel(half, x, y) = AntiAliasTexel(img.format, std::min<int32_t>(texel(half, x, y), 16));
  }
}

// Random glyphs with narrow and wide edges, in cells that hold them or cut them, in all four
// edged forms: every byte of the cell as the square stamping gives it.
TEST(GlyphCacheWrite, EdgeLayersMatchTheSquareAroundEveryPixel) {
  std::mt19937 rng{29};
  for (int round = 0; round < 400; ++round) {
    const int32_t e = 1 + static_cast<int32_t>(rng() % 9);
    const int32_t bw = 1 + static_cast<int32_t>(rng() % 20), bh = 1 + static_cast<int32_t>(rng() % 20);
    const int32_t side = std::max(1, std::max(bw, bh) + 2 * e - 3 + static_cast<int32_t>(rng() % 6));
    const bool gray = (rng() & 1) != 0;
    const int32_t pitch = gray ? bw : (bw + 7) / 8;
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * bh);
    const uint32_t density = rng() % 4;  // from sparse to solid
    for (uint8_t& b : rows) {
      if (gray) b = rng() % 4 < density ? static_cast<uint8_t>(rng() % 17) : 0;
      else b = static_cast<uint8_t>(rng() & rng() & (density >= 2 ? 0xFF : rng()));
    }
    for (uint32_t type : {FontTypeEdge, FontTypeEdge | FontTypeAntiAlias}) {
      const bool aa = (type & FontTypeAntiAlias) != 0;
      if (aa != gray) continue;  // anti-aliased fonts fetch gray levels, the others bits
      MemoryCache mem(type, side, 1), memRef(type, side, 1);
      WriteGlyphToCache(*mem.font, 0, rows.data(), pitch, bw, bh, gray, e);
      StampEdges(*memRef.font, rows.data(), pitch, bw, bh, gray, e);
      ASSERT_EQ(mem.block, memRef.block) << "memory, round " << round << " edge " << e;
      TextureCache tex(type, side, 1), texRef(type, side, 1);
      WriteGlyphToCache(*tex.font, 0, rows.data(), pitch, bw, bh, gray, e);
      StampEdges(*texRef.font, rows.data(), pitch, bw, bh, gray, e);
      ASSERT_EQ(tex.pixels, texRef.pixels) << "texture, round " << round << " edge " << e;
    }
  }
}

}  // namespace
