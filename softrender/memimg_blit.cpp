// The plain blitter: a whole source drawn unscaled at (x, y), clipped to the draw area.
#include <algorithm>
#include <cstring>

#include "softrender/blit_rows_sse2.h"
#include "softrender/blit_select.h"
#include "softrender/memimg_draw.h"
#include "softrender/source_snapshot.h"

namespace quelt {

namespace softblit {
namespace {

struct PlainJob {
  PixelContext px;
  uint8_t* dest;  // first visible destination pixel
  int32_t destPitch;
  const uint8_t* src;  // the source pixel drawn there
  int32_t srcPitch;
  const uint8_t* blend;  // the blend byte at the same source position
  int32_t blendPitch;
  const uint8_t* palette;
  uint32_t transparent;
  int32_t width;
  int32_t height;
};

template <class V>
struct PlainLoop {
  using R = typename V::Reader;
  static constexpr bool kPairs = V::Is16 && (V::K == Kernel::AddExact || V::K == Kernel::SubExact);

  // Two 16-bit pixels at once; a pixel whose partner is transparent goes alone.
  static void PairStep(const PlainJob& j, const uint8_t* sp, uint8_t* dp) {
    if constexpr (V::Trans) {
      const bool skipFirst = R::IsTransparent(sp, j.transparent);
      const bool skipSecond = R::IsTransparent(sp + R::kBytes, j.transparent);
      if (skipFirst || skipSecond) {
        if (!skipFirst) DrawPixel<V>(j.px, sp, nullptr, dp, j.palette, j.transparent);
        if (!skipSecond) DrawPixel<V>(j.px, sp + R::kBytes, nullptr, dp + 2, j.palette, j.transparent);
        return;
      }
    }
    const uint32_t s = R::Value(sp, j.palette) | R::Value(sp + R::kBytes, j.palette) << 16;
    const uint32_t d = LoadPixel32(dp);
    StorePixel32(dp, V::K == Kernel::AddExact ? PairAdd16(d, s) : PairSub16(d, s));
  }

  static void Run(const PlainJob& j) {
    const uint8_t* srcRow = j.src;
    const uint8_t* blendRow = j.blend;
    uint8_t* destRow = j.dest;
    [[maybe_unused]] const RowConstants rc = MakeRowConstants(j.px, j.transparent);
    for (int32_t row = 0; row < j.height; ++row) {
      if constexpr (V::kRowCopy) {
        std::memcpy(destRow, srcRow, static_cast<size_t>(j.width) * V::kDestBytes);
      } else if constexpr (HasRowForm<V>()) {
        DrawRow<V>(j.px, rc, destRow, RunSource{srcRow, R::kBytes}, j.width, j.palette, j.transparent);
      } else if constexpr (kPairs) {
        const uint8_t* sp = srcRow;
        uint8_t* dp = destRow;
        int32_t left = j.width;
        for (; left >= 2; left -= 2, sp += 2 * R::kBytes, dp += 4) PairStep(j, sp, dp);
        if (left == 1) DrawPixel<V>(j.px, sp, nullptr, dp, j.palette, j.transparent);
      } else {
        const uint8_t* sp = srcRow;
        const uint8_t* bp = blendRow;
        uint8_t* dp = destRow;
        for (int32_t col = 0; col < j.width; ++col) {
          DrawPixel<V>(j.px, sp, bp, dp, j.palette, j.transparent);
          sp += R::kBytes;
          dp += V::kDestBytes;
          if constexpr (V::Blend) ++bp;
        }
      }
      srcRow += j.srcPitch;
      destRow += j.destPitch;
      if constexpr (V::Blend) blendRow += j.blendPitch;
    }
  }
};

// The row end byte of the runs from p on (every row has one; tableEnd where it is missing).
inline const uint8_t* RowEnd(const uint8_t* p, const uint8_t* tableEnd) {
  const __m128i end = _mm_set1_epi8(static_cast<char>(kRunRowEnd));
  for (; tableEnd - p >= 16; p += 16) {
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(Load128(p), end));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
  while (p < tableEnd && *p != kRunRowEnd) ++p;
  return p;
}

// Rows whose runs are this many pixels long on average or longer go by the run table; the
// others (noise-like rows) by the ordinary loop, which handles them faster. The 16-bit
// ordinary loop of a transparent colour does twice the pixels per step, so it wins at longer
// runs; a 16-bit alpha row goes by the table as a 32-bit one does (at 16 pixels the five runs
// of a 64-pixel sprite's row with soft edges went by the ordinary loop, measured slower).
template <bool Is16, SrcKind Kind>
constexpr int32_t kRunTableMinAverage = Is16 && Kind == SrcKind::Direct ? 16 : 8;

// Sources narrower than this are drawn by the ordinary loop whole: their rows hold too few
// pixels for the table to win back measuring each row and the unpredictable choice of way
// (measured on 16 to 128-pixel sprites; a 16-bit alpha row of 64 pixels still loses, a 32-bit
// transparent-colour row of 32 already wins).
constexpr int32_t RunTableMinWidth(bool is16, SrcKind kind) {
  if (kind == SrcKind::Alpha) return is16 ? 128 : 64;
  return is16 ? 64 : 32;
}

// A translucent run's first reads of the source and the destination miss the cache (every
// row starts on other lines, often another page). An outline moves little from row to row,
// so where this row has such a run the same place this many rows below is fetched.
constexpr int64_t kPrefetchRows = 2;

// The run whose byte `b` was just read, in bytes of `kBytes`-byte pixels, never more than
// `left`. Runs end at 64 pixels: the ones of the same kind that follow a full one are taken
// with it, so that a long opaque stretch goes by one long copy (the row end byte is of no kind).
template <int32_t kBytes>
inline int32_t TakeRun(uint32_t b, const uint8_t*& runs, int32_t left) {
  int32_t n = static_cast<int32_t>((b & kRunLengthBits) + 1) * kBytes;
  if (n == kRunMaxLength * kBytes) {
    const uint32_t kind = b & kRunKindBits;
    while (n < left && (*runs & kRunKindBits) == kind) n += static_cast<int32_t>((*runs++ & kRunLengthBits) + 1) * kBytes;
  }
  return n < left ? n : left;  // never past the row, whatever the table says
}

// One row drawn through its runs, from `runs` on; returns where its runs stopped (the row end
// byte for a table that agrees with the rows). Positions are counted in destination bytes
// (a 16-bit alpha source has two bytes for each of them).
template <class V, SrcKind Kind>
inline const uint8_t* DrawTableRow(const PixelContext& px, const uint8_t* runs, const uint8_t* srcRow, uint8_t* destRow,
                                   int32_t width, bool prefetch, int64_t srcPrefetchOffset,
                                   int64_t destPrefetchOffset) {
  constexpr int32_t kBytes = V::kDestBytes;
  constexpr int32_t kSrcScale = V::Reader::kBytes / kBytes;
  const int32_t rowBytes = width * kBytes;
  int32_t at = 0;
  do {
    const uint32_t b = *runs;
    if (b < kRunKindUnit) {  // transparent
      ++runs;
      at += static_cast<int32_t>(b + 1) * kBytes;
      continue;
    }
    if (b == kRunRowEnd) break;
    ++runs;
    const int32_t n = TakeRun<kBytes>(b, runs, rowBytes - at);
    const uint8_t* sp = srcRow + at * kSrcScale;
    uint8_t* dp = destRow + at;
    const uint32_t kindBits = b & kRunKindBits;
    if (kindBits == RunOpaque * kRunKindUnit) {
      if constexpr (kSrcScale == 2) CopyColourHalves(dp, sp, n / kBytes);
      else CopyRun(dp, sp, n);
    } else if constexpr (Kind == SrcKind::Alpha) {
      if (kindBits == RunTranslucent * kRunKindUnit) {
        if (prefetch) {
          _mm_prefetch(reinterpret_cast<const char*>(dp + destPrefetchOffset), _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(sp + srcPrefetchOffset), _MM_HINT_T0);
        }
        DrawTranslucentRun<V>(px, dp, sp, n / kBytes, (rowBytes - at) / kBytes);
      }
    }
    at += n;
  } while (at < rowBytes);
  return runs;
}

// A whole direct or alpha source copied with transparency through its run table: transparent
// runs are passed over unread, opaque ones copied as they are, translucent ones drawn by the
// row form, which gives every pixel exactly what the ordinary loop (`ordinary`) gives it.
// Kept out of line: inlined into the blitter, its row and table pointers lived on the stack.
// An opaque run's source is not fetched ahead (measured slower on sprites: the processor
// follows the rows' stride itself).
template <bool Is16, SrcKind Kind>
[[gnu::noinline]] void RunTableRows(const PlainJob& j, const uint8_t* runs, const uint8_t* tableEnd,
                                    void (*ordinary)(const PlainJob&)) {
  using V = Variant<Is16, Kind, Kernel::Copy, false, false, true>;
  // The job's fields in locals: a store through a pixel pointer may alias the job.
  const int32_t width = j.width;
  const int32_t height = j.height;
  const int64_t srcPitch = j.srcPitch;
  const int64_t destPitch = j.destPitch;
  // A row goes by the table where its runs take this many bytes or fewer.
  const int64_t tableRowBytes = width / kRunTableMinAverage<Is16, Kind>;
  const uint8_t* srcRow = j.src;
  uint8_t* destRow = j.dest;
  int32_t row = 0;
  const auto drawOrdinary = [&](int32_t rows) {
    PlainJob some = j;
    some.src = srcRow;
    some.dest = destRow;
    some.height = rows;
    ordinary(some);
  };
  // The row above decides whether a row goes by the table (an outline changes little from
  // row to row), so a row the table draws is read once; the first row, and those after a row
  // the ordinary loop drew, are measured first.
  while (row < height) {
    // Every byte a row's runs take moves it on by a pixel at least, so a row whose runs end
    // where they should reads width + 1 bytes at most: this many rows are read inside the
    // table without looking at its end.
    const int64_t rowsInside = (tableEnd - runs) / (int64_t{width} + 1);
    if (rowsInside <= 0) return drawOrdinary(height - row);
    const uint8_t* rowEnd = RowEnd(runs, tableEnd);
    if (rowEnd - runs > tableRowBytes) {
      drawOrdinary(1);
      runs = rowEnd + 1;
      ++row;
      srcRow += srcPitch;
      destRow += destPitch;
      continue;
    }
    const int32_t lastRow = static_cast<int32_t>(std::min<int64_t>(height, row + rowsInside));
    for (;;) {
      const uint8_t* first = runs;
      runs = DrawTableRow<V, Kind>(j.px, runs, srcRow, destRow, width, row + kPrefetchRows < height,
                                   kPrefetchRows * srcPitch, kPrefetchRows * destPitch);
      ++row;
      srcRow += srcPitch;
      destRow += destPitch;
      if (*runs != kRunRowEnd) {  // runs past the row's end: the next row is measured anew
        runs = RowEnd(runs, tableEnd) + 1;
        break;
      }
      const bool nextByTable = runs - first <= tableRowBytes;
      ++runs;
      if (row == lastRow || !nextByTable) break;
    }
  }
}

// The source's run table where the blit may go by it: transparency on, mode 0 (or mode 1 at
// full strength) without blend image or bright, a direct or alpha source drawn whole.
const uint8_t* UsableRunTable(const MEMIMG* src, SrcKind kind, bool is16, bool blend, bool trans, int32_t p,
                              const IntRect& visible, int32_t x, int32_t y) {
  const MemImgBase& sb = *src->base;
  if (!trans || blend || !sb.runTableValid || sb.runTable == nullptr || kind == SrcKind::Palette) return nullptr;
  if (src->pixels != sb.pixels || src->width != sb.width || src->height != sb.height) return nullptr;
  if (src->width < RunTableMinWidth(is16, kind)) return nullptr;
  if (visible.x1 != x || visible.y1 != y || visible.x2 - x != src->width || visible.y2 - y != src->height) {
    return nullptr;
  }
  if (BrightIsOn(SoftDraw.BrightColour)) return nullptr;
  const Kernel k = SelectKernel(Blitter::Plain, is16, static_cast<uint32_t>(SoftDraw.BlendMode), p, false);
  return k == Kernel::Copy ? sb.runTable : nullptr;
}

using PlainFn = void (*)(const PlainJob&);
constexpr auto kPlain32 = MakeVariantTable<false, PlainLoop, PlainFn>();
constexpr auto kPlain16 = MakeVariantTable<true, PlainLoop, PlainFn>();

}  // namespace
}  // namespace softblit

void MemImgBlit(MEMIMG* dest, const MEMIMG* src, int32_t x, int32_t y, int32_t transFlag,
                const MEMIMG* blendImage) {
  using namespace softblit;
  SrcKind kind;
  bool is16;
  if (!BlitImagesUsable(dest, src, blendImage, &kind, &is16)) return;
  MarkMemImgChanged(dest);

  IntRect visible{x, y, SaturatingEnd(x, src->width), SaturatingEnd(y, src->height)};
  ClipRectangle(visible, SoftDraw.ClipRect);
  // The draw area lies inside the destination; this keeps a stale one from writing outside.
  ClipRectangle(visible, IntRect{0, 0, dest->width, dest->height});
  if (visible.x1 == visible.x2 || visible.y1 == visible.y2) return;

  const bool blend = blendImage != nullptr;
  int32_t p = 0;
  const PlainFn run = ChooseBlitLoop(Blitter::Plain, is16, kind, blend, transFlag != 0, kPlain16, kPlain32, &p);
  if (run == nullptr) return;

  const MemImgBase& sb = *src->base;
  const MemImgBase& db = *dest->base;
  const int32_t u = visible.x1 - x;
  const int32_t v = visible.y1 - y;
  SourceSnapshot source;
  if (!source.Take(*dest, *src)) return;
  // Every field is given (a zeroed record first costs a block store per call).
  const PlainJob job{MakePixelContext(p, SoftDraw.BrightColour),
                     dest->pixels + visible.y1 * db.pitch + visible.x1 * MemImgBytesPerPixel(db),
                     db.pitch,
                     source.pixels() + v * source.pitch() + u * MemImgBytesPerPixel(sb),
                     source.pitch(),
                     blend ? blendImage->pixels + v * blendImage->base->pitch + u : nullptr,
                     blend ? blendImage->base->pitch : 0,
                     sb.palette,
                     TransparentKey(sb),
                     visible.x2 - visible.x1,
                     visible.y2 - visible.y1};
  if (const uint8_t* runs = UsableRunTable(src, kind, is16, blend, transFlag != 0, p, visible, x, y)) {
    // The table's block: (width + 5) bytes a row.
    const uint8_t* end = runs + (int64_t{sb.width} + 5) * sb.height;
    if (kind == SrcKind::Direct) {
      if (is16) RunTableRows<true, SrcKind::Direct>(job, runs, end, run);
      else RunTableRows<false, SrcKind::Direct>(job, runs, end, run);
    } else {
      if (is16) RunTableRows<true, SrcKind::Alpha>(job, runs, end, run);
      else RunTableRows<false, SrcKind::Alpha>(job, runs, end, run);
    }
    return;
  }
  run(job);
}

}  // namespace quelt
