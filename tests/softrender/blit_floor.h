#pragma once
// The floors of the transparent-colour and alpha blits in the benchmark: bare loops that draw
// exactly the pixels the engine draws, with nothing to decide and nothing to guard against.
//  - TableFloor reads what the engine reads: the image's own run table (one byte a run of at
//    most 64 pixels, a kind in its top bits) and the image's own pixel block. Full runs of
//    one kind are taken together, so a long opaque stretch is one copy.
//  - SpanFloor has every row's spans known in advance (merged to any length, opaque ones
//    first, then translucent ones, as SDL2's RLE keeps them) and reads the image's pixels:
//    what the table's form costs.
//  - SpanFloor with `packed` reads the opaque colours from one stream packed in the
//    destination's format, the layout SDL2's RLE encoding keeps beside the image, which the
//    image format does not have (a 16-bit alpha image holds 4 bytes a pixel).
// Copies and translucent pixels go by the engine's own kernels in all three, so the pixels are
// the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "softrender/blit_rows_sse2.h"
#include "softrender/memimg.h"

namespace blitfloor {

struct Span {
  int32_t x;
  int32_t n;
};

// Spans row after row; row y's are [rowStart[y], rowStart[y + 1]).
struct SpanList {
  std::vector<Span> spans;
  std::vector<uint32_t> rowStart;
};

struct Spans {
  SpanList opaque;
  SpanList translucent;         // alpha images only
  std::vector<uint8_t> packed;  // the opaque colours, row after row
};

enum SpanKind { SpanSkipped, SpanOpaque, SpanTranslucent };

inline Spans MakeSpans(const quelt::MEMIMG& img, bool is16, bool alpha) {
  const quelt::MemImgBase& b = *img.base;
  const int bytes = quelt::MemImgBytesPerPixel(b);
  const int colourBytes = is16 ? 2 : 4;
  Spans s;
  for (int32_t y = 0; y < img.height; ++y) {
    s.opaque.rowStart.push_back(static_cast<uint32_t>(s.opaque.spans.size()));
    s.translucent.rowStart.push_back(static_cast<uint32_t>(s.translucent.spans.size()));
    const uint8_t* row = b.pixels + y * b.pitch;
    const auto kindAt = [&](int32_t x) {
      if (alpha) {
        const uint8_t a = row[x * 4 + (is16 ? 2 : 3)];
        return a == 0 ? SpanSkipped : a == 255 ? SpanOpaque : SpanTranslucent;
      }
      uint32_t v = 0;
      std::memcpy(&v, row + x * bytes, bytes);
      return v == quelt::TransparentKey(b) ? SpanSkipped : SpanOpaque;
    };
    int32_t start = 0;
    for (int32_t x = 1; x <= img.width; ++x) {
      const SpanKind kind = kindAt(start);
      if (x < img.width && kindAt(x) == kind) continue;
      if (kind == SpanOpaque) {
        s.opaque.spans.push_back({start, x - start});
        for (int32_t i = start; i < x; ++i) {
          s.packed.insert(s.packed.end(), row + i * bytes, row + i * bytes + colourBytes);
        }
      }
      if (kind == SpanTranslucent) s.translucent.spans.push_back({start, x - start});
      start = x;
    }
  }
  s.opaque.rowStart.push_back(static_cast<uint32_t>(s.opaque.spans.size()));
  s.translucent.rowStart.push_back(static_cast<uint32_t>(s.translucent.spans.size()));
  return s;
}

template <bool Is16>
using AlphaCopy = quelt::softblit::Variant<Is16, quelt::softblit::SrcKind::Alpha, quelt::softblit::Kernel::Copy,
                                           false, false, true>;

inline const quelt::softblit::PixelContext& FullStrength() {
  static const quelt::softblit::PixelContext context = quelt::softblit::MakePixelContext(255, 0xFFFFFF);
  return context;
}

// src drawn whole at (x0, y0) of dest; `packed`: the opaque colours come from the stream.
template <bool Is16>
void SpanFloor(const quelt::MEMIMG& dest, const quelt::MEMIMG& src, const Spans& spans, int32_t x0, int32_t y0,
               bool alpha, bool packed) {
  using namespace quelt::softblit;
  constexpr int kDestBytes = Is16 ? 2 : 4;
  const quelt::MemImgBase& sb = *src.base;
  const int srcBytes = quelt::MemImgBytesPerPixel(sb);
  const uint8_t* stream = spans.packed.data();
  const Span* opaque = spans.opaque.spans.data();
  const Span* translucent = spans.translucent.spans.data();
  const uint32_t* opaqueEnd = spans.opaque.rowStart.data() + 1;
  const uint32_t* translucentEnd = spans.translucent.rowStart.data() + 1;
  const Span* const opaqueBase = opaque;
  const Span* const translucentBase = translucent;
  const uint8_t* srcRow = sb.pixels;
  uint8_t* destRow = dest.pixels + y0 * dest.base->pitch + x0 * kDestBytes;
  for (int32_t y = 0; y < src.height; ++y, srcRow += sb.pitch, destRow += dest.base->pitch) {
    for (const Span* end = opaqueBase + opaqueEnd[y]; opaque != end; ++opaque) {
      uint8_t* dp = destRow + opaque->x * kDestBytes;
      if (packed) {
        CopyRun(dp, stream, opaque->n * kDestBytes);
        stream += opaque->n * kDestBytes;
      } else if (Is16 && alpha) {
        CopyColourHalves(dp, srcRow + opaque->x * 4, opaque->n);
      } else {
        CopyRun(dp, srcRow + opaque->x * srcBytes, opaque->n * kDestBytes);
      }
    }
    if (!alpha) continue;
    for (const Span* end = translucentBase + translucentEnd[y]; translucent != end; ++translucent) {
      DrawTranslucentRun<AlphaCopy<Is16>>(FullStrength(), destRow + translucent->x * kDestBytes,
                                          srcRow + translucent->x * 4, translucent->n, src.width - translucent->x);
    }
  }
}

// src drawn whole at (x0, y0) of dest through its own run table.
template <bool Is16>
void TableFloor(const quelt::MEMIMG& dest, const quelt::MEMIMG& src, int32_t x0, int32_t y0, bool alpha) {
  using namespace quelt::softblit;
  constexpr int kDestBytes = Is16 ? 2 : 4;
  const quelt::MemImgBase& sb = *src.base;
  const int srcBytes = quelt::MemImgBytesPerPixel(sb);
  const uint8_t* runs = sb.runTable;
  const uint8_t* srcRow = sb.pixels;
  uint8_t* destRow = dest.pixels + y0 * dest.base->pitch + x0 * kDestBytes;
  for (int32_t y = 0; y < src.height; ++y, srcRow += sb.pitch, destRow += dest.base->pitch) {
    int32_t x = 0;
    for (uint32_t b = *runs++; b != quelt::kRunRowEnd; b = *runs++) {
      const uint32_t kind = b & quelt::kRunKindBits;
      int32_t n = static_cast<int32_t>(b & quelt::kRunLengthBits) + 1;
      if (n == quelt::kRunMaxLength) {
        while ((*runs & quelt::kRunKindBits) == kind) n += (*runs++ & quelt::kRunLengthBits) + 1;
      }
      if (kind == quelt::RunOpaque * quelt::kRunKindUnit) {
        if (Is16 && alpha) CopyColourHalves(destRow + x * 2, srcRow + x * 4, n);
        else CopyRun(destRow + x * kDestBytes, srcRow + x * srcBytes, n * kDestBytes);
      } else if (kind == quelt::RunTranslucent * quelt::kRunKindUnit) {
        DrawTranslucentRun<AlphaCopy<Is16>>(FullStrength(), destRow + x * kDestBytes, srcRow + x * 4, n,
                                            src.width - x);
      }
      x += n;
    }
  }
}

}  // namespace blitfloor
