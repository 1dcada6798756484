/*
 * Copies a rectangle of a decoded image, or of a GDI colour bitmap with an optional mask bitmap,
 * into a graph's storage: the image's MEMIMG, or its device textures. TransferToTextures first
 * clips the rectangle to the source. It then either hands the work to TransferToMemImg, or builds
 * one TextureRoad and walks every texture piece the graph or image covers. Pieces that overlap the
 * destination go to FillPiece, which copies stored levels directly when their layout already
 * matches, or else converts the top level and halves it into mip levels. Render-target images are
 * instead converted once into a system-memory surface, and each overlapping piece is copied from
 * it with updateSurface.
 */
#include "graphics/pixel_transfer.h"

#include <algorithm>
#include <cstring>

#include "core/numbers.h"
#include "core/tracked_alloc.h"
#include "graphics/device_formats.h"
#include "graphics/device_state.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_log.h"
#include "graphics/original_image.h"
#include "graphics/original_image_device.h"
#include "graphics/screen_mode.h"
#include "graphics/texture_split.h"
#include "image/color_format.h"
#include "image/dxt_decode.h"
#include "image/image_ops.h"
#include "softrender/memimg_format.h"

namespace quelt {

namespace {

constexpr int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// A GDI bitmap seen as a decoded image of the given format (the bits stay the bitmap's).
bool WrapBitmap(void* bitmap, const ColorFormat* format, RasterImage* out) {
  // Any missing input or reader fails before *out is touched; a failed read leaves *out reset,
  // with only its format set.
  if (bitmap == nullptr || format == nullptr || PlatformTextureOps == nullptr ||
      PlatformTextureOps->readBitmap == nullptr)
    return false;
  *out = RasterImage{};
  out->format = *format;
  return PlatformTextureOps->readBitmap(bitmap, &out->width, &out->height, &out->pitch, &out->pixels) >= 0 &&
         out->pixels != nullptr;
}

// The source rectangle cut to what the source (and alpha) image holds; the destination
// moves with a cut top-left corner. False when nothing is left, or when the destination
// would reach past the int range (no graph lies there).
bool ClipToSource(const RasterImage& image, const RasterImage* alpha, PixelRect* rect, int32_t* destX,
                  int32_t* destY) {
  // Both the colour and the alpha image must hold every clipped pixel, so the limit is the smaller
  // of the two sizes.
  int32_t width = image.width;
  int32_t height = image.height;
  if (alpha != nullptr) {
    width = Min(width, alpha->width);
    height = Min(height, alpha->height);
  }
  // These are 64-bit so that subtracting a negative left or top cannot overflow; for example, left
  // -5 with destX 10 gives x 15 and left 0.
  int64_t x = *destX, y = *destY;
  if (rect->left < 0) {
    x -= rect->left;
    rect->left = 0;
  }
  if (rect->top < 0) {
    y -= rect->top;
    rect->top = 0;
  }
  rect->right = Min(rect->right, width);
  rect->bottom = Min(rect->bottom, height);
  // A rectangle lying wholly left of or above the source ends up here with right at or below left,
  // so it is rejected.
  if (rect->left >= rect->right || rect->top >= rect->bottom) return false;
  if (!FitsInt32(x + (rect->right - rect->left)) || !FitsInt32(y + (rect->bottom - rect->top))) return false;
  *destX = static_cast<int32_t>(x);
  *destY = static_cast<int32_t>(y);
  return true;
}

// Wraps ConvertPixelRect with zero source offsets and the same blend flag in both blend slots; its
// result is negative on failure, which the staging path relies on.
int Convert(uint8_t* dest, int32_t destPitch, const ColorFormat* destFormat, const RasterImage& image,
            const RasterImage* alpha, const PixelRect& rect, int32_t alphaTest, uint32_t transparentColour,
            int32_t blend) {
  return ConvertPixelRect(dest, destPitch, destFormat, image.pixels, image.pitch, &image.format,
                          alpha != nullptr ? alpha->pixels : nullptr, alpha != nullptr ? alpha->pitch : 0,
                          alpha != nullptr ? &alpha->format : nullptr, 0, 0, &rect, 0, alphaTest,
                          transparentColour, 0, blend, blend, 0, 0);
}

// Copies one stored level into a locked level, following the lock's pitch: `rows` rows of
// `rowBytes` each, read `sourceStride` apart, never past `sourceEnd`.
void CopyLevelRows(const LockedArea& area, const uint8_t* source, const uint8_t* sourceEnd, int32_t rows,
                   int32_t rowBytes, int32_t sourceStride) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = source + static_cast<int64_t>(r) * sourceStride;
    // Rows past the stored data are skipped; the last row is cut to what remains, so with rowBytes
    // 64 and 40 bytes left, only 40 bytes are copied.
    if (row >= sourceEnd) break;
    const int64_t available = sourceEnd - row;
    const size_t bytes = static_cast<size_t>(available < rowBytes ? available : rowBytes);
    std::memcpy(area.bits + static_cast<int64_t>(r) * area.pitch, row, bytes);
  }
}

// The bytes one block-compressed level holds in the image's block, as stored by the
// readers: the top level in whole blocks, each further level a quarter, at least 8.
int64_t StoredDxtLevel(int64_t previous, int32_t level, const RasterImage& image) {
  // A 4-bit depth stores two pixels per byte, and every other depth is counted as one byte per
  // pixel; for example, 64×64 at 4 bits gives 2048, then 512, 128, 32, 8, 8.
  if (level == 0) return image.format.bitDepth == 4 ? int64_t{image.width} * image.height / 2
                                                    : int64_t{image.width} * image.height;
  const int64_t quarter = previous / 4;
  return quarter < 8 ? 8 : quarter;
}

// Settings built once in TransferToTextures and shared, read-only, by every piece that FillPiece
// fills.
struct TextureRoad {
  const TextureDeviceOps* ops;
  OriginalImage* image;
  uint32_t deviceFormat;
  const ColorFormat* format;  // the layout pixels are converted into
  int32_t deviceDxt;          // DXT kind of the device format, 0 none
  int32_t alphaTest;
  int32_t blend;
};

// Ready-made levels of the source into a whole texture: block-compressed data of the
// device's own kind, or uncompressed levels already in the texture's layout.
int CopyStoredLevels(const TextureRoad& road, TextureEntry& e, const RasterImage& src, int32_t levels) {
  const bool compressed = src.format.compression != 0;
  const int32_t blockBytes = compressed ? DxtBlockBytes(src.format.compression) : 0;
  const int32_t bytesPerPixel = compressed ? 0 : src.format.bitDepth / 8;
  // The stored block's extent, computed as the readers size it.
  int64_t total = 0;
  {
    // Sums max(mipCount, 1) levels so that reads stay inside the stored block; uncompressed levels
    // shrink by a quarter each time, for example 16384, 4096, 1024.
    int64_t level = compressed ? StoredDxtLevel(0, 0, src) : int64_t{src.pitch} * src.height;
    for (int32_t i = 0; i < Max(src.mipCount, 1); ++i) {
      total += level;
      level = compressed ? StoredDxtLevel(level, i + 1, src) : level / 4;
    }
  }
  const uint8_t* end = src.pixels + total;
  const uint8_t* at = src.pixels;
  int64_t levelBytes = compressed ? StoredDxtLevel(0, 0, src) : int64_t{src.pitch} * src.height;
  int32_t w = e.textureWidth;
  int32_t h = e.textureHeight;
  int32_t stride = src.pitch;
  for (int32_t i = 0; i < levels; ++i) {
    LockedArea area{};
    // A null rectangle locks the whole level, because stored levels always cover the full texture.
    if (road.ops->lockTexture(e.texture, i, nullptr, 0, &area) < 0)
      return WriteLog(levels > 1 ? "ミップマップテクスチャのロックに失敗しました\n" : "テクスチャのロックに失敗しました\n");
    // Each level is read no further than its own size or the end of the block, whichever comes
    // first.
    const uint8_t* levelEnd = at + levelBytes < end ? at + levelBytes : end;
    if (compressed) {
      // Block counts round up and are at least 1, so a 6-pixel-wide level is 2 blocks wide and a
      // 1-pixel level is still 1 block.
      const int32_t blocksWide = Max(1, (w + 3) / 4);
      const int32_t blockRows = Max(1, (h + 3) / 4);
      CopyLevelRows(area, at, levelEnd, blockRows, blocksWide * blockBytes, blocksWide * blockBytes);
    } else {
      CopyLevelRows(area, at, levelEnd, h, w * bytesPerPixel, stride);
    }
    road.ops->unlockTexture(e.texture, i);
    at += levelBytes;
    // Once the stored data is used up, the remaining locked levels are not written.
    if (at >= end) break;
    levelBytes = compressed ? StoredDxtLevel(levelBytes, i + 1, src) : levelBytes / 4;
    w = Max(1, w / 2);
    h = Max(1, h / 2);
    // The source stride halves in step with the width, but never below 1.
    stride = Max(1, stride / 2);
  }
  return 0;
}

// Two formats count as the same layout only if depth, all four masks and compression match, so raw
// bytes can be copied without conversion.
bool SameLayout(const ColorFormat& a, const ColorFormat& b) {
  return a.bitDepth == b.bitDepth && a.redMask == b.redMask && a.greenMask == b.greenMask &&
         a.blueMask == b.blueMask && a.alphaMask == b.alphaMask && a.compression == b.compression;
}

// Decodes in place. When a lock is held (ops given), it is released before failing, and WriteLog's
// result is returned for callers that test for a negative value.
int DecodeIfCompressed(RasterImage* image, RasterImage* alpha, const TextureDeviceOps* ops, TextureEntry* e,
                       int32_t level) {
  if ((image->format.compression != 0 && DecodeCompressedTexture(image) < 0) ||
      (alpha != nullptr && alpha->format.compression != 0 && DecodeCompressedTexture(alpha) < 0)) {
    if (ops != nullptr) ops->unlockTexture(e->texture, level);
    return WriteLog("標準イメージ用のメモリ確保に失敗しました\n");
  }
  return 0;
}

// One texture piece: the overlap (texture rectangle t, source rectangle s).
int FillPiece(const TextureRoad& road, TextureEntry& e, RasterImage* src, RasterImage* alpha, const PixelRect& t,
              const PixelRect& s) {
  const TextureDeviceOps* ops = road.ops;
  // A small piece of a mip-mapped image has only the levels its own size allows.
  const int32_t levels =
      Min(Max(1, road.image->mipCount), MipLevelsForSetting(-1, e.textureWidth, e.textureHeight));
  // Stored data can be copied whole only when the piece fills its texture and the source has
  // exactly the texture's size.
  const bool wholeTexture = t.left == 0 && t.top == 0 && t.right == e.textureWidth && t.bottom == e.textureHeight &&
                            src->width == e.textureWidth && src->height == e.textureHeight;
  const int32_t kind = static_cast<int32_t>(src->format.compression);
  // Only compression kinds 1 to 5 that equal the device's DXT kind can be copied block for block.
  const bool dxtMatch = wholeTexture && kind >= 1 && kind <= 5 && kind == road.deviceDxt;

  if (levels == 1) {
    if (dxtMatch) return CopyStoredLevels(road, e, *src, 1);
    // Logs and returns 0, so the loop in TransferToTextures goes on to the next piece instead of
    // stopping.
    if (road.deviceDxt != 0) {
      WriteLog("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
      return 0;
    }
    LockedArea area{};
    // Only t is locked, so Convert writes s starting at area.bits, and s's top-left pixel lands on
    // t's top-left corner.
    if (ops->lockTexture(e.texture, 0, &t, 0, &area) < 0) return WriteLog("テクスチャのロックに失敗しました\n");
    // Decoding happens after the lock, which is why the texture and level are passed in to be
    // unlocked on failure.
    if (DecodeIfCompressed(src, alpha, ops, &e, 0) < 0) return -1;
    Convert(area.bits, area.pitch, road.format, *src, alpha, s, road.alphaTest, road.image->transparentColour,
            road.blend);
    ops->unlockTexture(e.texture, 0);
    return 0;
  }

  // Stored compressed levels are used only when the source holds at least as many levels as the
  // texture needs.
  if (dxtMatch && src->mipCount >= levels) return CopyStoredLevels(road, e, *src, levels);
  if (road.deviceDxt != 0) {
    WriteLog("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return 0;
  }
  // Uncompressed levels are copied as they are only when they are already in the
  // texture's layout; otherwise they are generated from the converted top level.
  if (wholeTexture && kind == 0 && alpha == nullptr && !road.alphaTest && src->mipCount >= levels &&
      SameLayout(src->format, *road.format))
    return CopyStoredLevels(road, e, *src, levels);

  if (DecodeIfCompressed(src, alpha, nullptr, nullptr, 0) < 0) return -1;
  const int32_t bytesPerPixel = road.format->bitDepth / 8;
  // The working size is rounded up to powers of two so every halving is exact; a 100×60 piece
  // becomes 128×64.
  int32_t pw = 1;
  while (pw < t.right - t.left) pw <<= 1;
  int32_t ph = 1;
  while (ph < t.bottom - t.top) ph <<= 1;
  const int64_t half = int64_t{pw} * ph * bytesPerPixel;
  // A single zeroed allocation holds two equal buffers that take turns as the source and the
  // target of each halving.
  auto* block = static_cast<uint8_t*>(TrackedCalloc(static_cast<int32_t>(half * 2), __FILE__, __LINE__));
  if (block == nullptr) return WriteLog("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  uint8_t* buffers[2] = {block, block + half};
  const int32_t pitch = pw * bytesPerPixel;
  // Level 0 is the converted piece, written at the top-left of buffer 0 with the power-of-two
  // pitch.
  Convert(buffers[0], pitch, road.format, *src, alpha, s, road.alphaTest, road.image->transparentColour, road.blend);
  int32_t bw = pw;
  int32_t bh = ph;
  int result = 0;
  for (int32_t i = 0; i < levels; ++i) {
    const uint8_t* current = buffers[i & 1];
    if (i > 0) {
      // Halves the previous level's buffer into this level's buffer; bw and bh then track the
      // valid size of the new data.
      HalveImageForMip(road.format, buffers[i & 1], pitch, buffers[(i - 1) & 1], pitch, 0, 0, 0, 0, bw, bh);
      bw = Max(1, bw / 2);
      bh = Max(1, bh / 2);
    }
    // The piece's rectangle at level i; for example, 3..10 at level 2 becomes 0..2.
    PixelRect lr{t.left >> i, t.top >> i, t.right >> i, t.bottom >> i};
    // A rectangle that shifts down to zero width or height is widened to one pixel so the lock is
    // never empty.
    if (lr.right == lr.left) lr.right = lr.left + 1;
    if (lr.bottom == lr.top) lr.bottom = lr.top + 1;
    LockedArea area{};
    if (ops->lockTexture(e.texture, i, &lr, 0, &area) < 0) {
      result = WriteLog("ミップマップテクスチャのロックに失敗しました\n");
      break;
    }
    // Rows and bytes are bounded by both the locked rectangle and the data this level actually
    // holds.
    const int32_t rows = Min(lr.bottom - lr.top, bh);
    const int32_t rowBytes = Min(lr.right - lr.left, bw) * bytesPerPixel;
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(area.bits + static_cast<int64_t>(r) * area.pitch, current + static_cast<int64_t>(r) * pitch,
                  static_cast<size_t>(rowBytes));
    ops->unlockTexture(e.texture, i);
  }
  // Freed both after the last level and after a lock failure, which breaks out of the loop.
  TrackedFree(block);
  return result;
}

int TransferToMemImg(GraphRecord* record, RasterImage* src, RasterImage* alpha, const PixelRect& rect,
                     int32_t destX, int32_t destY, int32_t transparentFlag, int32_t wholeImage) {
  OriginalImage* image = record->image;
  if (DecodeIfCompressed(src, alpha, nullptr, nullptr, 0) < 0) return -1;
  int64_t sx = rect.left;
  int64_t sy = rect.top;
  if (destX < 0) {
    // A negative destination moves the source start instead; for example, destX -4 with left 2
    // reads from x 6 at destination 0.
    sx -= destX;
    destX = 0;
  }
  if (destY < 0) {
    sy -= destY;
    destY = 0;
  }
  // Whole-image transfers are bounded by the image; otherwise by the graph's own size, with graph
  // coordinates offset by the graph's place below.
  const int32_t limitW = wholeImage ? image->width : record->width;
  const int32_t limitH = wholeImage ? image->height : record->height;
  const int64_t w = std::min<int64_t>(rect.right - sx, limitW - destX);
  const int64_t h = std::min<int64_t>(rect.bottom - sy, limitH - destY);
  // Nothing left after clipping returns -1 here, unlike the empty-rectangle case in
  // TransferToTextures, which returns 0.
  if (w < 1 || h < 1) return -1;
  if (!wholeImage) {
    destX += record->x;
    destY += record->y;
  }
  TransferImageToMemImg(src, alpha, &image->memImg, static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                        static_cast<int32_t>(w), static_cast<int32_t>(h), destX, destY, transparentFlag);
  MemImgBase* base = image->memImg.base;
  // For palette MEMIMGs, the draw transparent colour is matched to a palette index; if no entry
  // matches, index 0 is stored.
  if (image->description[FormatBytePalette] && base != nullptr && base->paletteFlag && base->palette != nullptr) {
    const uint32_t c = DrawSettings.transparentColour;
    const ColorFormat* format = GetMemImgColorFormat(base->colourType, 0, 0);
    // The colour is packed into the MEMIMG's layout with alpha 255, and only its low 24 or 16 bits
    // take part in the comparison.
    const uint32_t key = PackColorToPixel(format, static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                          static_cast<int>(c & 0xFF), 255);
    const bool wide = base->colourType == MemImgXrgb32;
    uint32_t index = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t entry = 0;
      // Palette entries are 4 bytes for Xrgb32 and 2 bytes otherwise.
      std::memcpy(&entry, base->palette + (wide ? 4 : 2) * i, wide ? 4 : 2);
      if (wide ? (entry & 0xFFFFFF) == (key & 0xFFFFFF) : (entry & 0xFFFF) == (key & 0xFFFF)) {
        index = i;
        break;
      }
    }
    base->transparentColour = index;
  }
  return 0;
}

}  // namespace

int TransferToTextures(int32_t handle, const ColorFormat* bitmapFormat, void* colourBitmap, void* maskBitmap,
                       const PixelRect* sourceRect, int32_t destX, int32_t destY, int32_t bitmapFlag,
                       RasterImage* image, RasterImage* alpha, int32_t blendFlag, int32_t transparentFlag,
                       int32_t wholeImage) {
  // Fails until the screen has started. An empty source rectangle is not an error and returns 0.
  if (ScreenState.started == 0 || sourceRect == nullptr) return -1;
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr || record->image == nullptr) return -1;
  PixelRect rect = *sourceRect;
  if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;

  RasterImage bitmapImage{};
  RasterImage maskImage{};
  // With bitmapFlag set, the image and alpha arguments are replaced by the wrapped bitmaps, and a
  // mask that cannot be read simply means no alpha.
  if (bitmapFlag) {
    if (!WrapBitmap(colourBitmap, bitmapFormat, &bitmapImage)) return -1;
    image = &bitmapImage;
    alpha = WrapBitmap(maskBitmap, bitmapFormat, &maskImage) ? &maskImage : nullptr;
  }
  if (image == nullptr || image->pixels == nullptr) return -1;
  if (alpha != nullptr && alpha->pixels == nullptr) alpha = nullptr;
  if (!ClipToSource(*image, alpha, &rect, &destX, &destY)) return -1;

  OriginalImage* original = record->image;
  if (original->description[FormatByteTexture] == 0)
    return TransferToMemImg(record, image, alpha, rect, destX, destY, transparentFlag, wholeImage);

  TextureRoad road{};
  road.ops = CurrentTextureOps();
  if (road.ops == nullptr) return -1;
  // Pending draws that use this image are flushed before its textures change.
  FlushDrawsOfImage(original);
  road.image = original;
  road.deviceFormat = DeviceFormatTable[static_cast<size_t>(original->formatIndex)];
  road.deviceDxt = DxtKindOfD3DFormat(road.deviceFormat);
  // Pixels go into the layout of the format the device gave; the transfer table's row
  // stands in only for block-compressed formats, whose layout the table describes.
  road.format = ColorFormatForD3DFormat(road.deviceFormat);
  if (road.format == nullptr) road.format = GetTransferFormat(original->formatIndex);
  road.blend = blendFlag;
  // Colour-keyed alpha testing applies only when transparency is asked for, the format has alpha
  // bits, and no alpha image supplies alpha.
  road.alphaTest = transparentFlag && road.format->alphaWidth > 0 && alpha == nullptr ? 1 : 0;

  const int32_t w = rect.right - rect.left;
  const int32_t h = rect.bottom - rect.top;
  const bool renderTarget = original->description[FormatByteRenderTarget] != 0;
  void* staging = nullptr;
  if (renderTarget) {
    // Staged pixels are converted ones: block-compressed sources are decoded first.
    if (DecodeIfCompressed(image, alpha, nullptr, nullptr, 0) < 0) return -1;
    // The staging surface is exactly w×h and holds the clipped rectangle starting at its own
    // origin.
    if (road.ops->createSystemSurface(GraphicsDevice.device, w, h, road.deviceFormat, &staging) < 0 ||
        staging == nullptr)
      return WriteLog("画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    LockedArea area{};
    int staged = -1;
    if (road.ops->lockSurface(staging, nullptr, 0, &area) >= 0) {
      staged = Convert(area.bits, area.pitch, road.format, *image, alpha, rect, road.alphaTest,
                       original->transparentColour, road.blend);
      road.ops->unlockSurface(staging);
    }
    // A surface left unfilled would put whatever video memory held into the graph.
    if (staged < 0) {
      road.ops->release(staging);
      return -1;
    }
  }

  // The pieces: the graph's (graph coordinates) or every entry (image coordinates).
  const int32_t count = wholeImage ? original->textureCount : record->pieceCount;
  int result = 0;
  // The loop stops at the first piece that returns a nonzero result.
  for (int32_t k = 0; k < count && result == 0; ++k) {
    TextureEntry* entry = nullptr;
    int32_t px = 0, py = 0, pw = 0, ph = 0, offsetX = 0, offsetY = 0;
    if (wholeImage) {
      entry = &ImageEntries(original)[k];
      px = entry->x;
      py = entry->y;
      pw = entry->areaWidth;
      ph = entry->areaHeight;
    } else {
      const TexturePiece& p = GraphPieces(record)[k];
      entry = p.entry;
      px = p.destX;
      py = p.destY;
      pw = p.width;
      ph = p.height;
      offsetX = p.sourceX;
      offsetY = p.sourceY;
    }
    // The overlap is taken in destination coordinates; a piece at 256 that is 256 wide, against
    // destX 200 and w 100, gives 256..300.
    const int32_t ox0 = Max(px, destX);
    const int32_t oy0 = Max(py, destY);
    const int32_t ox1 = Min(px + pw, destX + w);
    const int32_t oy1 = Min(py + ph, destY + h);
    if (ox0 >= ox1 || oy0 >= oy1 || entry->texture == nullptr) continue;
    // t is the overlap in the piece's texture, shifted by the piece's offset inside it; s is the
    // same area in source coordinates.
    const PixelRect t{ox0 - px + offsetX, oy0 - py + offsetY, ox1 - px + offsetX, oy1 - py + offsetY};
    const PixelRect s{rect.left + ox0 - destX, rect.top + oy0 - destY, rect.left + ox1 - destX,
                      rect.top + oy1 - destY};
    if (renderTarget) {
      // The staged rectangle is measured from the staging surface's origin, which corresponds to
      // (destX, destY).
      const PixelRect staged{ox0 - destX, oy0 - destY, ox1 - destX, oy1 - destY};
      // A copy the device refuses (a device lost meanwhile) leaves the graph without its pixels.
      if (road.ops->updateSurface(GraphicsDevice.device, staging, &staged, entry->surface, t.left, t.top) < 0)
        result = WriteLog("テクスチャへの画像の転送に失敗しました\n");
      continue;
    }
    result = FillPiece(road, *entry, image, alpha, t, s);
  }
  // Staging, if created, is released only after every piece has been copied from it.
  if (staging != nullptr) road.ops->release(staging);
  return result;
}

}  // namespace quelt
