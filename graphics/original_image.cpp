/*
 * Creates and frees the original image behind a graph handle, and builds the per-record draw data
 * that points into it. CreateOriginalImage fills a format description from the current settings.
 * With a hardware screen it plans a texture layout and makes device textures; otherwise it makes a
 * software memory image. The allocation leaves room for the texture entries right after the
 * OriginalImage. RefreshImageMirrors copies the description and the first texture into plain
 * fields after every change to them. BuildGraphDrawInfo then grows the graph record by one piece
 * per texture that overlaps the record's rectangle, or rebuilds a memory-image view on the
 * software path. Textures of every image in the graph table can be released and made again while
 * the entries keep their layout.
 */
#include "graphics/original_image.h"

#include <cstring>

#include "core/tracked_alloc.h"
#include "graphics/device_formats.h"
#include "graphics/device_state.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_log.h"
#include "graphics/original_image_device.h"
#include "graphics/screen_mode.h"
#include "graphics/texture_split.h"
#include "image/color_format.h"
#include "softrender/memimg.h"
#include "softrender/memimg_format.h"

namespace quelt {

namespace {

// Releasing needs no live device: objects made on a device that has gone are released
// through the same table.
const TextureDeviceOps* ReleaseOps() {
  // The override wins over the platform table. If both are null, ReleaseObject only clears the
  // pointer.
  return TextureOpsOverride != nullptr ? TextureOpsOverride : PlatformTextureOps;
}

// Takes the slot by reference, so the slot is cleared even without an ops table, and a second call
// on the same slot does nothing.
void ReleaseObject(void*& object) {
  if (object != nullptr) {
    if (const TextureDeviceOps* ops = ReleaseOps(); ops != nullptr) ops->release(object);
  }
  object = nullptr;
}

// The mirrors that the draw-screen and blend-image code read.
void RefreshImageMirrors(OriginalImage* image) {
  // softwareImage is 1 exactly when the description has no texture flag, and every other mirror
  // follows from it.
  image->softwareImage = image->description[FormatByteTexture] == 0 ? 1 : 0;
  image->renderTarget = image->description[FormatByteRenderTarget];
  image->formatSlot = static_cast<uint32_t>(image->formatIndex);
  // Software images and images with no textures get null and zero mirrors. targetSurface is set
  // only for render targets.
  const bool textures = image->softwareImage == 0 && image->textureCount > 0;
  const TextureEntry* first = textures ? &ImageEntries(image)[0] : nullptr;
  image->firstTexture = first != nullptr ? first->texture : nullptr;
  image->firstTextureWidth = first != nullptr ? first->textureWidth : 0;
  image->firstTextureHeight = first != nullptr ? first->textureHeight : 0;
  image->targetSurface = first != nullptr && image->renderTarget ? first->surface : nullptr;
}

// Each side halves (rounding down) until it reaches 1, one level per step. Example: 12 x 5 goes
// 12x5, 6x2, 3x1, 1x1, giving 4 levels.
int32_t FullChainLevels(int32_t width, int32_t height) {
  int32_t levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

// The top levels' bytes of the planned textures, in the format the device gives the image:
// a 16-bit image may get a 32-bit format where the device has no 16-bit one. A format of no
// known layout (block-compressed, or none) counts at the image's colour bits, every depth but
// 16 getting 32-bit textures.
int64_t PlannedTextureBytes(int32_t pieces, const GraphFormatDescription& d) {
  // Reads the first pieces entries of TexturePlan, so PlanTextureLayout must have filled it first.
  // The sum is 64-bit so that large plans cannot wrap.
  int64_t bytes = 0;
  for (int32_t k = 0; k < pieces; ++k)
    bytes += int64_t{TexturePlan.width[static_cast<size_t>(k)]} * TexturePlan.height[static_cast<size_t>(k)];
  const ColorFormat* device = DeviceSlotColorFormat(GetTransferFormatIndex(d));
  // Example: a 16-bit description with no known device layout counts 2 bytes per texel, and a
  // 24-bit one counts 4.
  const int32_t texelBytes = device != nullptr ? device->bitDepth / 8 : (d[FormatByteColourBits] != 16 ? 4 : 2);
  return bytes * texelBytes;
}

// Logs the message if one is given, releases the handle and returns -1. Callers return this result
// straight away.
int FailAndDelete(int32_t handle, const char* message) {
  if (message != nullptr) WriteLog(message);
  ReleaseGraphHandle(handle);
  return -1;
}

}  // namespace

// A setting of -1 asks for the full chain for the size, 0 means one level, and any other value is
// used as given. Example: -1 for 256 x 256 gives 9.
int32_t MipLevelsForSetting(int32_t setting, int32_t width, int32_t height) {
  if (setting == -1) return FullChainLevels(width, height);
  return setting != 0 ? setting : 1;
}

// The handle must already have a record. Returns 0 on success and -1 on failure; every failure
// after the record lookup releases the handle.
int CreateOriginalImage(int32_t handle, int32_t width, int32_t height, int32_t alpha,
                        int32_t palette, int32_t dxtKind, int32_t mipCount) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  // A size without pixels never makes an image.
  if (width <= 0 || height <= 0) return FailAndDelete(handle, nullptr);

  GraphFormatDescription d{};
  const bool direct3D = ScreenState.hardware != 0;
  d[FormatByteTexture] = direct3D ? 1 : 0;
  d[FormatByteDefaultPool] = NewGraphSettings.defaultPool != 0;
  d[FormatByteDxt] = static_cast<uint8_t>(dxtKind);
  // A mipCount of -1 defers to the layout setting. When stored, a negative count becomes 1 and
  // anything above 255 becomes 255, while 0 stays 0.
  const int32_t mips =
      mipCount == -1 ? MipLevelsForSetting(TextureLayoutSettings.MipLevelSetting, width, height) : mipCount;
  d[FormatByteMipCount] = static_cast<uint8_t>(mips < 0 ? 1 : (mips > 255 ? 255 : mips));
  // A drawable graph (setting 1) becomes a default-pool render target with no mips, compression,
  // alpha test or blend image.
  if (NewGraphSettings.drawable == 1) {
    d[FormatByteAlphaTest] = 0;
    d[FormatByteBlendImage] = 0;
    d[FormatByteDefaultPool] = 1;
    d[FormatByteDxt] = 0;
    d[FormatByteMipCount] = 0;
    d[FormatByteAlpha] = NewGraphSettings.drawableAlpha != 0;
    d[FormatByteRenderTarget] = 1;
  } else {
    d[FormatByteAlphaTest] = DrawSettings.newGraphAlphaTest != 0;
    d[FormatByteAlpha] = alpha != 0;
    d[FormatByteBlendImage] = NewGraphSettings.blendImage != 0;
    d[FormatByteRenderTarget] = 0;
  }
  const int32_t depth = DrawSettings.newGraphDepth;
  if (direct3D) {
    // With depth 0, alpha == 1 takes 32 bits and anything else takes the screen depth. An image
    // with an alpha channel drops the alpha test.
    d[FormatByteColourBits] = static_cast<uint8_t>(depth != 0 ? depth : (alpha == 1 ? 32 : ScreenState.colourDepth));
    d[FormatByteSoftware] = 0;
    if (d[FormatByteAlpha]) d[FormatByteAlphaTest] = 0;
    // A blend image forces 32-bit colour with alpha and never a render target, whatever was chosen
    // above.
    if (d[FormatByteBlendImage] == 1) {
      d[FormatByteColourBits] = 32;
      d[FormatByteAlpha] = 1;
      d[FormatByteRenderTarget] = 0;
      d[FormatByteAlphaTest] = 0;
    }
  } else {
    // The software path has no compression, mips, default pool or alpha test. Every image but a
    // blend image can be drawn into.
    d[FormatByteDxt] = 0;
    d[FormatByteColourBits] = static_cast<uint8_t>(depth != 0 ? depth : ScreenState.colourDepth);
    d[FormatBytePalette] = palette != 0;
    d[FormatByteSoftware] = 1;
    d[FormatByteDefaultPool] = 0;
    d[FormatByteRenderTarget] = d[FormatByteBlendImage] ? 0 : 1;
    d[FormatByteMipCount] = 0;
    d[FormatByteAlphaTest] = 0;
  }

  int32_t pieces = 0;
  if (direct3D) {
    // Blend images and render targets are passed to the planner with the no-split flag set.
    const int32_t noSplit = d[FormatByteBlendImage] | d[FormatByteRenderTarget];
    pieces = PlanTextureLayout(CurrentTextureSplitLimits(), width, height, noSplit,
                               GraphicsDevice.facts.squareTexturesOnly, &TexturePlan);
    if (pieces < 0) return FailAndDelete(handle, nullptr);
    // Textures whose pixels the software screen could not hold either are refused before
    // any is made: making them one by one takes the device seconds and gigabytes to fail.
    if (PlannedTextureBytes(pieces, d) > kMaxMemImgBlockBytes)
      return FailAndDelete(handle, "テクスチャの作成に失敗しました\n");
    // Block-compressed data can fill a texture only unchanged: one texture of exactly the
    // image's size, with every level it has. Any other layout (12 x 12 in a 16 x 16
    // texture, sides under 8, pieces, generated levels) would stay blank, so the image
    // is decoded into a colour texture instead, as the software path does.
    if (d[FormatByteDxt] != 0) {
      const int32_t levels = d[FormatByteMipCount] < 1 ? 1 : d[FormatByteMipCount];
      const bool exact = pieces == 1 && TexturePlan.width[0] == width && TexturePlan.height[0] == height;
      // Example: 16 x 16 with 5 levels stays compressed only if the caller passed a mipCount of at
      // least 5. Passing -1 drops compression, while a single level keeps it for any mipCount.
      if (!exact || (levels > 1 && mipCount < levels)) d[FormatByteDxt] = 0;
    }
  }
  // pieces is 0 on the software path, so only the header is allocated. The zeroed memory leaves
  // every entry's texture null for CreateOriginalImageTextures.
  const int32_t bytes = static_cast<int32_t>(sizeof(OriginalImage) + sizeof(TextureEntry) * static_cast<size_t>(pieces));
  auto* image = static_cast<OriginalImage*>(TrackedCalloc(bytes, __FILE__, __LINE__));
  if (image == nullptr)
    return FailAndDelete(handle, "グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
  image->description = d;
  // Drawable is kept only when the description still asks for a render target.
  image->drawable = NewGraphSettings.drawable == 1 && d[FormatByteRenderTarget] != 0 ? 1 : 0;
  image->transparentColour = DrawSettings.transparentColour;
  image->width = width;
  image->height = height;
  image->refCount = 1;
  record->image = image;
  // The record shows the whole image from (0,0). BuildGraphDrawInfo clips against these values.
  record->x = 0;
  record->y = 0;
  record->width = width;
  record->height = height;

  if (direct3D) {
    image->formatIndex = GetTransferFormatIndex(d);
    image->mipCount = d[FormatByteMipCount];
    image->textureCount = pieces;
    TextureEntry* entries = ImageEntries(image);
    for (int32_t k = 0; k < pieces; ++k) {
      TextureEntry& e = entries[k];
      e.x = TexturePlan.x[static_cast<size_t>(k)];
      e.y = TexturePlan.y[static_cast<size_t>(k)];
      e.textureWidth = TexturePlan.width[static_cast<size_t>(k)];
      e.textureHeight = TexturePlan.height[static_cast<size_t>(k)];
      // The used area stops at the image's right and bottom edges. Example: a 300-wide image with
      // a 256-wide texture at x = 256 gets areaWidth 44.
      e.areaWidth = width - e.x < e.textureWidth ? width - e.x : e.textureWidth;
      e.areaHeight = height - e.y < e.textureHeight ? height - e.y : e.textureHeight;
    }
    RefreshImageMirrors(image);
    if (CreateOriginalImageTextures(image) < 0 || BuildGraphDrawInfo(handle) < 0)
      return FailAndDelete(handle, nullptr);
    return 0;
  }

  // Every depth but 16 counts as 32-bit.
  const int32_t bits32 = d[FormatByteColourBits] != 16 ? 1 : 0;
  if (d[FormatByteBlendImage]) {
    // A blend image gets a byte-format memory image with no transparent colour.
    if (CreateMemImg(&image->memImg, width, height, -1, 0, MemImgByte, 0, 0, 0, nullptr) < 0)
      return FailAndDelete(handle, "ブレンド画像用メモリイメージの作成に失敗しました\n");
  } else {
    // Example: 32-bit with alpha gives 15 + 2 + 1 = 18, and 16-bit without alpha gives 15.
    image->formatIndex = 15 + bits32 * 2 + (d[FormatByteAlpha] ? 1 : 0);
    uint32_t transparent = 0xFFFF;
    // Palette images keep 0xFFFF. Others pack the three low bytes of transparentColour, high byte
    // first, with 255 as the fourth value.
    if (!d[FormatBytePalette]) {
      const uint32_t c = image->transparentColour;
      transparent = PackColorToPixel(GetMemImgColorFormat(static_cast<uint32_t>(bits32), d[FormatByteAlpha], 0),
                                     static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                     static_cast<int>(c & 0xFF), 255);
    }
    if (CreateMemImg(&image->memImg, width, height, -1, transparent, static_cast<uint32_t>(bits32),
                     d[FormatBytePalette], d[FormatByteAlpha], 0, nullptr) < 0)
      return FailAndDelete(handle, "メモリイメージの作成に失敗しました\n");
  }
  RefreshImageMirrors(image);
  if (BuildGraphDrawInfo(handle) < 0) return FailAndDelete(handle, nullptr);
  return 0;
}

int CreateOriginalImageTextures(OriginalImage* image) {
  // A software image has no textures, which counts as success.
  if (image->description[FormatByteTexture] == 0) return 0;
  const TextureDeviceOps* ops = CurrentTextureOps();
  if (ops == nullptr) return -1;
  // A table value of 0 means the device has no format for this slot.
  const uint32_t format = DeviceFormatTable[static_cast<size_t>(image->formatIndex)];
  if (format == 0) return WriteLog("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  const GraphFormatDescription& d = image->description;
  const bool renderTarget = d[FormatByteRenderTarget] != 0;
  const bool defaultPool = d[FormatByteDefaultPool] != 0;
  TextureEntry* entries = ImageEntries(image);
  for (int32_t k = 0; k < image->textureCount; ++k) {
    TextureEntry& e = entries[k];
    // Entries that already hold a texture are skipped, so a later call makes only the missing
    // ones, as RecreateAllGraphTextures needs.
    if (e.texture != nullptr) continue;
    // No mip levels (0) is one level; a device refuses more levels than halvings.
    int32_t levels = image->mipCount < 1 ? 1 : image->mipCount;
    const int32_t chain = FullChainLevels(e.textureWidth, e.textureHeight);
    // Example: 64 x 16 with mipCount 10 has a chain of 7 (64x16 down to 1x1), so 7 levels are
    // asked for.
    if (levels > chain) levels = chain;
    void* texture = nullptr;
    if (ops->createTexture(GraphicsDevice.device, e.textureWidth, e.textureHeight, levels, renderTarget ? 1 : 0,
                           format, defaultPool ? 1 : 0, &texture) < 0 ||
        texture == nullptr) {
      // Textures made before the failure stay in place; the mirrors are refreshed to match them.
      RefreshImageMirrors(image);
      return WriteLog("テクスチャの作成に失敗しました\n");
    }
    e.texture = texture;
    ops->getSurfaceLevel(texture, 0, &e.surface);
    if (renderTarget) {
      // Render targets are cleared by a device fill, and managed uncompressed textures by locking
      // each level. Other default-pool or compressed textures are left as the device made them.
      ops->colourFill(GraphicsDevice.device, e.surface, nullptr, 0);
    } else if (!defaultPool && DxtKindOfD3DFormat(format) == 0) {
      int32_t rows = e.textureHeight;
      // rows halves with each level the same way the height does, so each memset covers pitch
      // times that level's rows. Example: 16, 8, 4, 2, 1.
      for (int32_t level = 0; level < levels; ++level, rows = rows > 1 ? rows / 2 : 1) {
        LockedArea area{};
        if (ops->lockTexture(texture, level, nullptr, 0, &area) < 0) {
          // A failed lock on a lower level only skips that level. Only a failure on level 0 gives
          // up the texture.
          if (level > 0) continue;
          // A device may hand out a texture whose memory it cannot get (Wine does so for
          // sizes a 32-bit process cannot hold): it could never take any pixels.
          ReleaseObject(e.surface);
          ReleaseObject(e.texture);
          RefreshImageMirrors(image);
          return WriteLog("テクスチャの作成に失敗しました\n");
        }
        std::memset(area.bits, 0, static_cast<size_t>(area.pitch) * static_cast<size_t>(rows));
        ops->unlockTexture(texture, level);
      }
    }
  }
  RefreshImageMirrors(image);
  return 0;
}

int ReleaseOriginalImageTextures(OriginalImage* image) {
  // Each surface is released before its texture. Entries keep their position and size for
  // recreation.
  if (image->description[FormatByteTexture] == 0) return 0;
  TextureEntry* entries = ImageEntries(image);
  for (int32_t k = 0; k < image->textureCount; ++k) {
    ReleaseObject(entries[k].surface);
    ReleaseObject(entries[k].texture);
  }
  RefreshImageMirrors(image);
  return 0;
}

int ReleaseGraphImageExtras(OriginalImage* image) {
  // Only render targets have extras: a per-entry companion object on the texture path, or the
  // separately allocated extraImage on the software path.
  if (image->description[FormatByteRenderTarget] == 0) return 0;
  if (image->description[FormatByteTexture] != 0) {
    TextureEntry* entries = ImageEntries(image);
    for (int32_t k = 0; k < image->textureCount; ++k) ReleaseObject(entries[k].companion);
  } else if (image->extraImage != nullptr) {
    ReleaseMemImg(image->extraImage);
    TrackedFree(image->extraImage);
    image->extraImage = nullptr;
  }
  return 0;
}

namespace {

template <typename Fn>
void ForEachGraphImage(Fn&& fn) {
  // Scans only slots below highWater, skipping empty slots and records without an image.
  for (int32_t slot = 0; slot < GraphTable.highWater; ++slot) {
    GraphRecord* record = GraphTable.slots[static_cast<size_t>(slot)];
    if (record != nullptr && record->image != nullptr) fn(record->image);
  }
}

}  // namespace

// Each image loses its extras and textures but keeps its entries. RecreateAllGraphTextures makes
// the textures again but not the extras.
int ReleaseAllGraphTextures() {
  ForEachGraphImage([](OriginalImage* image) {
    ReleaseGraphImageExtras(image);
    ReleaseOriginalImageTextures(image);
  });
  return 0;
}

int RecreateAllGraphTextures() {
  // A failure on one image is not reported, and the remaining images are still tried. The result
  // is always 0.
  ForEachGraphImage([](OriginalImage* image) { CreateOriginalImageTextures(image); });
  return 0;
}

// The record's pointer to this image is not cleared here.
void FreeOriginalImage(OriginalImage* image) {
  ReleaseGraphImageExtras(image);
  if (image->description[FormatByteTexture] != 0) {
    ReleaseOriginalImageTextures(image);
  } else {
    ReleaseMemImg(&image->memImg);
  }
  TrackedFree(image);
}

// Flushes only when a pending batch could sample one of this image's textures, as the draw
// texture, the blend texture or any cached stage. One flush covers them all.
void FlushDrawsOfImage(const OriginalImage* image) {
  if (image == nullptr || image->description[FormatByteTexture] == 0 || VertexBatch.pendingCount == 0 ||
      !HasDevice())
    return;
  const DeviceStateCacheRecord& c = DeviceStateCache;
  const TextureEntry* entries = ImageEntries(image);
  for (int32_t k = 0; k < image->textureCount; ++k) {
    const void* texture = entries[k].texture;
    if (texture == nullptr) continue;
    bool used = texture == c.drawTexture || texture == c.blendTexture;
    for (const void* bound : c.textures) used = used || texture == bound;
    if (used) {
      FlushVertexBatch();
      return;
    }
  }
}

// Needs record->image set and the record's rectangle inside the image. Returns 0, or -1 when the
// record or image is missing or a view cannot be made.
int BuildGraphDrawInfo(int32_t handle) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr || record->image == nullptr) return -1;
  OriginalImage* image = record->image;
  if (image->description[FormatByteTexture] == 0) {
    // The software record holds its view in place; only a rebuild drops the old one.
    ReleaseMemImg(&record->memImg);
    MakeMemImgView(&record->memImg, &image->memImg, record->x, record->y, record->width, record->height);
    return IsValidMemImg(&record->memImg) ? 0 : -1;
  }

  const int32_t gx = record->x, gy = record->y, gw = record->width, gh = record->height;
  auto overlaps = [&](const TextureEntry& e) {
    // Intervals are half-open, so touching edges do not count. Example: gx = 0, gw = 256 and e.x =
    // 256 do not overlap along x.
    const bool alongX = gx < e.x ? e.x < gx + gw : gx < e.x + e.areaWidth;
    const bool alongY = gy < e.y ? e.y < gy + gh : gy < e.y + e.areaHeight;
    return alongX && alongY;
  };
  TextureEntry* entries = ImageEntries(image);
  int32_t used = 0;
  for (int32_t k = 0; k < image->textureCount; ++k) used += overlaps(entries[k]) ? 1 : 0;
  // A rectangle that overlaps no texture fails.
  if (used == 0) return WriteLog("テクスチャ描画情報の作成に失敗しました\n");

  const int32_t bytes = static_cast<int32_t>(sizeof(GraphRecord) + sizeof(TexturePiece) * static_cast<size_t>(used));
  // The record may move: the table slot is updated, and any record pointer taken before this call
  // is stale afterwards.
  auto* grown = static_cast<GraphRecord*>(TrackedRealloc(record, bytes, __FILE__, __LINE__));
  if (grown == nullptr) return WriteLog("画像描画情報格納用メモリの確保に失敗しました\n");
  record = grown;
  GraphTable.slots[static_cast<size_t>(HandleSlot(handle))] = record;
  record->pieceCount = used;

  TexturePiece* piece = GraphPieces(record);
  const double slope = static_cast<double>(gh) / static_cast<double>(gw);
  for (int32_t k = 0; k < image->textureCount; ++k) {
    TextureEntry& e = entries[k];
    if (!overlaps(e)) continue;
    TexturePiece p{};
    if (gx < e.x) {
      // Example: gx = 100, gw = 300, e.x = 256, areaWidth 44 gives destX 156, sourceX 0 and width
      // min(144, 44) = 44.
      p.destX = e.x - gx;
      p.sourceX = 0;
      p.width = gx + gw - e.x < e.areaWidth ? gx + gw - e.x : e.areaWidth;
    } else {
      p.destX = 0;
      p.sourceX = gx - e.x;
      p.width = e.x + e.areaWidth - gx < gw ? e.x + e.areaWidth - gx : gw;
    }
    if (gy < e.y) {
      p.destY = e.y - gy;
      p.sourceY = 0;
      p.height = gy + gh - e.y < e.areaHeight ? gy + gh - e.y : e.areaHeight;
    } else {
      p.destY = 0;
      p.sourceY = gy - e.y;
      p.height = e.y + e.areaHeight - gy < gh ? e.y + e.areaHeight - gy : gh;
    }
    const float tw = static_cast<float>(e.textureWidth);
    const float th = static_cast<float>(e.textureHeight);
    // Bit 0 of c marks the right corners and bit 1 the bottom ones: 0 top-left, 1 top-right, 2
    // bottom-left, 3 bottom-right. u and v divide by the full texture size, not the area.
    for (int32_t c = 0; c < 4; ++c) {
      const bool right = (c & 1) != 0;
      const bool bottom = (c & 2) != 0;
      PieceCorner& corner = p.corners[static_cast<size_t>(c)];
      corner.x = static_cast<float>(p.destX + (right ? p.width : 0));
      corner.y = static_cast<float>(p.destY + (bottom ? p.height : 0));
      corner.u = static_cast<float>(p.sourceX + (right ? p.width : 0)) / tw;
      corner.v = static_cast<float>(p.sourceY + (bottom ? p.height : 0)) / th;
      p.cornerFlags[static_cast<size_t>(c)] =
          static_cast<double>(corner.y) <= gh - slope * static_cast<double>(corner.x) ? 1 : 0;
    }
    // Points into the image's entry array, so it is valid only while that allocation lives.
    p.entry = &e;
    *piece++ = p;
  }
  return 0;
}

}  // namespace quelt
