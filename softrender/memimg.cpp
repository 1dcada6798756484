/*
 * Creates, views and releases memory images, and fills the blend lookup tables. CreateMemImg
 * checks every size in 64-bit arithmetic before allocating, then allocates a zeroed MemImgBase and
 * its palette, pixel, premultiplied and run-table blocks. If any allocation fails, FreeStore
 * unwinds them all. MakeMemImgView points another record into the same store and counts it, and
 * ReleaseMemImg frees the store when the count reaches zero. The tables hold zeros until
 * InitMemImgTables fills them.
 */
#include "softrender/memimg.h"

#include <cstring>

#include "core/numbers.h"
#include "core/tracked_alloc.h"
#include "softrender/memimg_format.h"

namespace quelt {

// Read only when CreateScreenMemImg gets colour type -1: 16 selects MemImgRgb565, any other value
// MemImgXrgb32.
int32_t SoftScreenColourDepth = 32;

namespace {

// paletteCopy points at offset 1024, the second half of this block, so it is never freed on its
// own.
constexpr int32_t kPaletteBlockSize = 2048;
constexpr int32_t kMaxBlock = kMaxMemImgBlockBytes;

// Unlike MemImgBytesPerPixel, an unknown type gives 2, but CreateMemImg refuses types above
// MemImgWord before calling this.
int32_t BytesPerPixelFor(uint32_t colourType, int32_t paletteFlag, int32_t alphaFlag) {
  if (paletteFlag) return 1;
  switch (colourType) {
    case MemImgRgb565: return alphaFlag ? 4 : 2;
    case MemImgXrgb32: return 4;
    case MemImgByte: return 1;
    default: return 2;
  }
}

// a x b fits one block (a, b >= 0), tested without forming a product that could overflow.
bool FitsBlock(int64_t a, int64_t b) { return b == 0 || a <= kMaxBlock / b; }

// Finds the smallest power of two at or above sizedFrom and reports its exponent only if that
// equals the pitch. Example: a computed pitch of 32 for rowBytes 20 gives 5, while pitch 48 for
// rowBytes 40 meets 64 and gives -1.
int32_t PitchLog2(int32_t pitch, int64_t sizedFrom) {
  int64_t power = 1;
  int32_t exponent = 0;
  while (power < sizedFrom) {
    power <<= 1;
    ++exponent;
  }
  return power == pitch ? exponent : -1;
}

// A borrowed pixel block is left to its owner, and the fields are nulled before the base itself is
// freed.
void FreeStore(MemImgBase* base) {
  if (base->pixels != nullptr && !base->pixelsBorrowed) TrackedFree(base->pixels);
  if (base->premultiplied != nullptr) TrackedFree(base->premultiplied);
  if (base->runTable != nullptr) TrackedFree(base->runTable);
  if (base->palette != nullptr) TrackedFree(base->palette);
  base->pixels = base->premultiplied = base->runTable = nullptr;
  base->palette = base->paletteCopy = nullptr;
  TrackedFree(base);
}

}  // namespace

int CreateMemImg(MEMIMG* img, int32_t width, int32_t height, int32_t pitch,
                 uint32_t transparentColour, uint32_t colourType, int32_t paletteFlag,
                 int32_t alphaFlag, int32_t extraBuffers, void* pixelBlock) {
  // A record still holding the magic is left as it is, so the store it points to is not lost.
  if (img == nullptr || img->magic == kMemImgMagic) return -1;
  if (colourType > MemImgWord) return -1;
  // Byte and word images carry neither a palette nor alpha, and a palette overrides alpha. Both
  // flags are then stored as 0 or 1.
  if (colourType == MemImgByte || colourType == MemImgWord) paletteFlag = alphaFlag = 0;
  if (paletteFlag) alphaFlag = 0;
  paletteFlag = paletteFlag ? 1 : 0;
  alphaFlag = alphaFlag ? 1 : 0;

  // Sizes are checked before anything is allocated: a negative size, a row or block
  // that does not fit in 32 bits, or a given pitch shorter than a row is refused.
  if (width < 0 || height < 0 || pitch < -1) return -1;
  const int32_t bytesPerPixel = BytesPerPixelFor(colourType, paletteFlag, alphaFlag);
  const int64_t rowBytes = int64_t{width} * bytesPerPixel;
  // A computed pitch rounds the row up to 16 bytes: 10 pixels of 2 bytes give 20 bytes, then a
  // pitch of 32.
  const int64_t usedPitch = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
  // The pitch itself must fit one block, also when there are no rows to make it count.
  if (usedPitch < rowBytes || !FitsBlock(usedPitch, height > 0 ? height : 1)) return -1;
  // The run table has width + 5 bytes a row, checked like the pixel block.
  const bool wantsRunTable = extraBuffers && colourType != MemImgByte;
  if (wantsRunTable && !FitsBlock(int64_t{width} + 5, height)) return -1;

  // The zeroed block leaves every unset pointer null and every flag 0, which FreeStore relies on.
  // img->base is set before the null test, so a failure still leaves it null.
  auto* base = static_cast<MemImgBase*>(TrackedCalloc(sizeof(MemImgBase), __FILE__, __LINE__));
  img->base = base;
  if (base == nullptr) return -1;

  base->refCount = 1;
  base->width = width;
  base->height = height;
  base->transparentColour = transparentColour;
  base->colourType = colourType;
  base->paletteFlag = paletteFlag;
  base->alphaFlag = alphaFlag;
  base->pitch = static_cast<int32_t>(usedPitch);
  base->pitchLog2 = PitchLog2(base->pitch, pitch == -1 ? rowBytes : pitch);
  base->format = GetMemImgColorFormat(colourType, alphaFlag, paletteFlag);

  // This cannot overflow, because FitsBlock already bounded usedPitch × height. Zero rows give 0.
  const int32_t blockSize = static_cast<int32_t>(usedPitch * height);
  bool ok = true;
  if (paletteFlag) {
    base->palette = static_cast<uint8_t*>(TrackedCalloc(kPaletteBlockSize, __FILE__, __LINE__));
    base->paletteCopy = base->palette != nullptr ? base->palette + 1024 : nullptr;
    ok = base->palette != nullptr;
  }
  if (ok && pixelBlock != nullptr) {
    base->pixels = static_cast<uint8_t*>(pixelBlock);
    // With this flag set, FreeStore skips the caller's block.
    base->pixelsBorrowed = 1;
  } else if (ok) {
    // Never a zero-byte request: an empty image still gets a distinct block.
    base->pixels = static_cast<uint8_t*>(TrackedAlloc(blockSize > 0 ? blockSize : 1, __FILE__, __LINE__));
    ok = base->pixels != nullptr;
  }
  if (ok && alphaFlag && extraBuffers) {
    base->premultiplied = static_cast<uint8_t*>(TrackedAlloc(blockSize > 0 ? blockSize : 1, __FILE__, __LINE__));
    ok = base->premultiplied != nullptr;
  }
  if (ok && wantsRunTable) {
    const int32_t runSize = (width + 5) * height;
    base->runTable = static_cast<uint8_t*>(TrackedAlloc(runSize > 0 ? runSize : 1, __FILE__, __LINE__));
    ok = base->runTable != nullptr;
  }
  // The record keeps no magic, so IsValidMemImg rejects it.
  if (!ok) {
    FreeStore(base);
    img->base = nullptr;
    return -1;
  }

  // The magic is set last, once every block exists.
  img->magic = kMemImgMagic;
  img->width = width;
  img->height = height;
  img->pixels = base->pixels;
  img->premultiplied = base->premultiplied;
  return 0;
}

int CreateScreenMemImg(MEMIMG* img, int32_t width, int32_t height, int32_t colourType) {
  if (img == nullptr) return -1;
  *img = MEMIMG{};
  if (colourType == -1) colourType = SoftScreenColourDepth == 16 ? MemImgRgb565 : MemImgXrgb32;
  return CreateMemImg(img, width, height, -1, 0, static_cast<uint32_t>(colourType), 0, 0, 0, nullptr);
}

int IsValidMemImg(const MEMIMG* img) {
  return img != nullptr && img->magic == kMemImgMagic && img->base != nullptr ? 1 : 0;
}

void MakeMemImgView(MEMIMG* view, const MEMIMG* src, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (view == nullptr || !IsValidMemImg(src)) return;
  if (x < 0 || y < 0 || w < 0 || h < 0) return;
  // 64-bit sums keep a large x + w from wrapping past the bound test.
  if (int64_t{x} + w > src->width || int64_t{y} + h > src->height) return;
  MemImgBase* base = src->base;
  // The offset is added to src->pixels, so a view of a view nests. Example: x 3 at 4 bytes and y 2
  // at pitch 64 give 12 + 128 = 140.
  const int64_t offset = int64_t{x} * MemImgBytesPerPixel(*base) + int64_t{y} * base->pitch;
  view->magic = kMemImgMagic;
  view->width = w;
  view->height = h;
  view->pixels = src->pixels + offset;
  view->premultiplied = base->premultiplied != nullptr ? src->premultiplied + offset : nullptr;
  // A record made a view of itself keeps the one reference it held.
  if (view != src) ++base->refCount;
  view->base = base;
}

// A released record has magic 0, so a second release returns at once.
void ReleaseMemImg(MEMIMG* img) {
  if (img == nullptr || img->magic != kMemImgMagic) return;
  MemImgBase* base = img->base;
  if (base != nullptr && --base->refCount == 0) FreeStore(base);
  img->magic = 0;
  img->base = nullptr;
}

// ---- lookup tables ----

int32_t ProductTable[256][256];
int32_t SignedProductTable[256][512];
uint8_t Blend6Table[64][64][64];
uint8_t BorderTable[256];

int InitMemImgTables() {
  for (int32_t i = 0; i < 256; ++i) {
    // Column j holds i × (j − 255) / 255, truncated toward zero: i 128, j 0 gives −128. Column 511
    // stays 0.
    for (int32_t j = 0; j <= 510; ++j) SignedProductTable[i][j] = i * (j - 255) / 255;
    SignedProductTable[i][511] = 0;
  }
  for (int32_t a = 0; a < 256; ++a) {
    // For example, 255 × 255 gives 255, and 128 × 128 gives 64.
    for (int32_t b = 0; b < 256; ++b) ProductTable[a][b] = a * b / 255;
  }
  for (int32_t j = 0; j < 64; ++j) {
    for (int32_t a = 0; a < 64; ++a) {
      for (int32_t b = 0; b < 64; ++b) {
        // j 63 yields a, and j 0 yields b.
        Blend6Table[j][a][b] = static_cast<uint8_t>((a * j + b * (63 - j)) / 63);
      }
    }
  }
  return 0;
}

void BuildBorderTable(int32_t border, int32_t range) {
  // Out-of-range arguments are held to 0..255 (range -1 would divide by zero).
  border = ClampToByte(border);
  range = ClampToByte(range);
  const int32_t r = range + 1;
  // With range 255 (r 256), border 128 gives shift 256, so the weight equals i. Border 0 makes
  // every entry 255, and border 255 gives 0 up to i 254, then 1.
  const int32_t shift = border * (65536 / r + 256) / 256;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t weight = 256 * i / r + 256 - shift;
    BorderTable[i] = static_cast<uint8_t>(ClampToByte(weight));
  }
}

}  // namespace quelt
