/*
 * Masks drawing through a byte map as large as the screen: zero bytes let new drawing through and
 * non-zero bytes keep the target, and the rule flips when MaskState.reverse is set.
 * CreateMaskScreen makes the map and a mask screen, which is a MEMIMG in software or a pair of
 * textures on Direct3D. SetMaskDrawFlag redirects drawing onto the mask screen. MaskPreDraw copies
 * the real target's pixels under a rectangle onto it, and MaskPostDraw moves the result back only
 * where the map allows. On Direct3D that move is a textured quad, blended by the map uploaded as
 * alpha.
 */
#include "graphics/mask.h"

#include <cstddef>
#include <cstring>

#include "core/engine_handle.h"
#include "core/fatal_exit.h"
#include "core/tracked_alloc.h"
#include "graphics/d3d_draw.h"
#include "graphics/d3d_values.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/original_image_device.h"
#include "graphics/screen_mode.h"
#include "graphics/texture_split.h"
#include "image/color_format.h"

namespace quelt {

// Shared by every function here: the map, both back ends' mask screens, the saved Direct3D target
// and the wanted flag.
MaskStateRecord MaskState{};

namespace {


bool OnDirect3D() { return ScreenState.hardware != 0; }

// The MEMIMG drawing lands in without masks: the draw-screen graph's own view (a sub
// graph's part of its image, as the draw screen selection uses it), or the screen's.
MEMIMG* RealTargetMemImg() {
  // A negative drawScreen means no graph. The screen MEMIMG is used when the graph is missing or
  // has no software image.
  GraphRecord* g = DrawSettings.drawScreen >= 0 ? GetGraphRecord(DrawSettings.drawScreen) : nullptr;
  return g != nullptr && g->image != nullptr && g->image->softwareImage ? &g->memImg : &ScreenMemImg;
}

// The Direct3D counterpart: the graph's target surface, else the sub back buffer when one exists,
// else the back buffer.
void* RealTargetSurface() {
  const GraphRecord* g = DrawSettings.drawScreen >= 0 ? GetGraphRecord(DrawSettings.drawScreen) : nullptr;
  if (g != nullptr && g->image != nullptr && g->image->targetSurface != nullptr)
    return g->image->targetSurface;
  return GraphicsDevice.subBackBuffer != nullptr ? GraphicsDevice.subBackBuffer : GraphicsDevice.backBuffer;
}

// Gives 0 without a base, so any byte-size comparison against a real image fails and the copy is
// skipped.
int32_t PixelBytes(const MEMIMG& img) { return img.base != nullptr ? MemImgBytesPerPixel(*img.base) : 0; }

int32_t Pitch(const MEMIMG& img) { return img.base->pitch; }

// The rectangle inside the draw area and inside the mask map: pixels outside the map have
// no mask byte, and the mask screen is no larger than the map.
bool ClipToMaskArea(IntRect& rect) {
  ClipRectangle(rect, DrawSettings.ClipRect);
  ClipRectangle(rect, IntRect{0, 0, MaskState.mapWidth, MaskState.mapHeight});
  // On Direct3D the rectangle also lies at the target origin inside the mask textures.
  if (OnDirect3D()) {
    const int32_t x = DeviceStateCache.targetOriginX, y = DeviceStateCache.targetOriginY;
    ClipRectangle(rect, IntRect{-x, -y, MaskState.textureWidth - x, MaskState.textureHeight - y});
  }
  return rect.x1 < rect.x2 && rect.y1 < rect.y2;
}

// A draw-screen rectangle where it lies on the render target (a sub graph's place in its
// parent's surface).
IntRect OnTarget(const IntRect& rect) {
  const int32_t x = DeviceStateCache.targetOriginX, y = DeviceStateCache.targetOriginY;
  return {rect.x1 + x, rect.y1 + y, rect.x2 + x, rect.y2 + y};
}

// Only the far edges need checking, because the rectangle has already been clipped to start at 0
// or more.
bool FitsMemImg(const IntRect& rect, const MEMIMG& img) { return rect.x2 <= img.width && rect.y2 <= img.height; }

// The mask map's rectangle into the mask image texture, which the combining stage reads:
// a protected pixel (non-zero byte) gets full alpha, an open one none, so both back ends
// make the same two-way choice. The texture holds it where the drawing lies on the target.
void UploadMaskMap(const IntRect& rect) {
  const TextureDeviceOps* ops = CurrentTextureOps();
  const ColorFormat* format = DeviceSlotColorFormat(FormatAlphaTestScreen);
  if (ops == nullptr || MaskState.imageTexture == nullptr || format == nullptr || format->alphaMask == 0) return;
  const int32_t bytes = format->bitDepth / 8;
  const uint32_t opaque = format->alphaMask;
  const IntRect at = OnTarget(rect);
  const PixelRect area{at.x1, at.y1, at.x2, at.y2};
  LockedArea locked{};
  if (ops->lockTexture(MaskState.imageTexture, 0, &area, 0, &locked) < 0 || locked.bits == nullptr) return;
  for (int32_t y = rect.y1; y < rect.y2; ++y) {
    const uint8_t* mapRow = MaskState.map + static_cast<ptrdiff_t>(y) * MaskState.mapPitch;
    uint8_t* row = locked.bits + static_cast<ptrdiff_t>(y - rect.y1) * locked.pitch;
    for (int32_t x = rect.x1; x < rect.x2; ++x) {
      // Any non-zero map byte, 1 or 255 alike, becomes the format's full alpha mask.
      const uint32_t value = mapRow[x] != 0 ? opaque : 0;
      std::memcpy(row + (x - rect.x1) * bytes, &value, static_cast<size_t>(bytes));
    }
  }
  ops->unlockTexture(MaskState.imageTexture, 0);
}

int32_t NextPowerOfTwo(int32_t v) {
  int32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The drawing on the mask screen goes back onto the real target weighted by the mask image:
// where the mask is 0 the new drawing shows (the software path's rule), elsewhere the
// target keeps what it had.
int CombineMaskScreenD3D(const IntRect& rect) {
  // Does nothing without a device, a saved target or a screen texture. Pending vertices are
  // flushed first so they land on the mask screen, not on the real target.
  if (!HasDevice() || MaskState.savedTarget == nullptr || MaskState.screenTexture == nullptr) return 0;
  FlushVertexBatch();
  UploadMaskMap(rect);
  // The viewport the drawing had: a part draw narrows the draw area only for its own call,
  // so the next draw must not inherit that narrower area from here.
  const DeviceViewport drawViewport = DeviceStateCache.viewport;
  SetRenderTargetSurface(MaskState.savedTarget);
  const IntRect& clip = DrawSettings.ClipRect;
  // Reapply is forced so the state cache cannot skip the viewport because it matches a cached
  // value.
  ForceStateReapply = 1;
  SetViewportRect(clip.x1, clip.y1, clip.x2, clip.y2);
  ForceStateReapply = 0;
  DrawModeBlock block{};
  // The applied states are kept, and only alpha test and the blend are overridden, so the result
  // is source times alpha plus target times one minus alpha.
  block.states = DeviceStateCache.applied.states;
  block.states[DmAlphaTestEnable] = 0;
  block.states[DmAlphaBlendEnable] = 1;
  block.states[DmSrcBlend] = d3d::BlendSrcAlpha;
  block.states[DmDestBlend] = d3d::BlendInvSrcAlpha;
  block.states[DmBlendOp] = d3d::BlendOpAdd;
  block.stageCount = 2;
  block.stages[0] = {MaskState.screenTexture, 0,
                     {d3d::TaTexture, d3d::TaCurrent, d3d::TopSelectArg1, d3d::TaTexture, d3d::TaCurrent,
                      d3d::TopSelectArg1}};
  // Without reverse the mask alpha is complemented: a 0 map byte gives alpha 0, its complement 1,
  // and so the new drawing fully shows. A protected byte gives 0 and the target stays. Reverse
  // swaps the two cases.
  const uint16_t maskAlpha = static_cast<uint16_t>(MaskState.reverse ? d3d::TaTexture : (d3d::TaTexture | d3d::TaComplement));
  block.stages[1] = {MaskState.imageTexture, 0,
                     {d3d::TaCurrent, maskAlpha, d3d::TopSelectArg2, d3d::TaCurrent, d3d::TaTexture,
                      d3d::TopSelectArg1}};
  DrawWithStageSetup(&block, 0, 0);
  const float tw = static_cast<float>(MaskState.textureWidth), th = static_cast<float>(MaskState.textureHeight);
  // The half-pixel shift lines texels up with pixels in Direct3D 9. A corner at x 640 on a
  // 1024-wide texture samples u 0.625.
  auto corner = [&](int32_t x, int32_t y) {
    return TexVertex2D{static_cast<float>(x) - 0.5f, static_cast<float>(y) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF,
                       static_cast<float>(x) / tw, static_cast<float>(y) / th};
  };
  const IntRect at = OnTarget(rect);
  const TexVertex2D strip[4] = {corner(at.x1, at.y1), corner(at.x2, at.y1), corner(at.x1, at.y2),
                                corner(at.x2, at.y2)};
  // The cache is told the new vertex format so later draws do not assume the old one.
  ActiveDeviceSink->setFvf(GraphicsDevice.device, VertexFormats[1].fvf);
  DeviceStateCache.fvf = VertexFormats[1].fvf;
  ActiveDeviceSink->drawPrimitiveUp(GraphicsDevice.device, d3d::TriangleStrip, 2, strip, sizeof(TexVertex2D));
  EndSceneIfOpen();
  BeginSceneIfNeeded();
  // The quad's draw-mode block is dropped, drawing returns to the mask screen, and the viewport
  // saved before the part draw is put back.
  SetUserDrawModeBlock(nullptr, 0);
  SetRenderTargetSurface(MaskState.screenSurface);
  ForceStateReapply = 1;
  SetViewport(&drawViewport);
  ForceStateReapply = 0;
  return 0;
}

}  // namespace

// Returns -1 for an unknown handle. The mask's buffer is freed before its handle is given back.
int DeleteMask(int32_t handle) {
  MaskRecord* r = MaskState.masks.Find(handle);
  if (r == nullptr) return -1;
  if (r->buffer != nullptr) TrackedFree(r->buffer);
  return MaskState.masks.Release(handle);
}

// Walks every slot and skips empty ones, so it works on any mix of used and free slots.
int DeleteAllMasks() {
  for (int32_t slot = 0; slot < MaskCapacity; ++slot) {
    if (const EngineHandle handle = MaskState.masks.HandleOfSlot(slot); handle != NoHandle) DeleteMask(handle);
  }
  return 0;
}

// A zero request changes nothing, including MaskWanted. The map is made once, with rows rounded up
// to 4 bytes (641 becomes 644), and starts all zero, meaning everything is open. An existing map
// keeps its old size.
int CreateMaskScreen(int32_t wanted) {
  if (wanted == 0) return 0;
  MaskState.MaskWanted = wanted;
  int32_t width = 0;
  int32_t height = 0;
  QueryScreenSizeOrDefault(&width, &height);
  if (MaskState.map == nullptr) {
    MaskState.mapPitch = (width + 3) & ~3;
    MaskState.mapWidth = width;
    MaskState.mapHeight = height;
    const size_t bytes = static_cast<size_t>(MaskState.mapPitch) * static_cast<size_t>(height);
    MaskState.map = static_cast<uint8_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    if (MaskState.map == nullptr) FatalExit("マスク用 MEMIMG の作成に失敗しました");
    std::memset(MaskState.map, 0, bytes);
  }
  // The software screen needs only a MEMIMG of the screen size, made when there is no valid one
  // yet.
  if (!OnDirect3D()) {
    if (!IsValidMemImg(&MaskState.memImg)) {
      if (CreateScreenMemImg(&MaskState.memImg, width, height, -1) < 0)
        FatalExit("マスク用 MEMIMG の作成に失敗しました");
    }
    MaskState.memImgExists = 1;
    return 0;
  }
  // Both format-table slots must have a format on Direct3D; a missing one ends the program.
  if (DeviceFormatTable[14] == 0)
    FatalExit("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
  if (DeviceFormatTable[15] == 0)
    FatalExit("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
  MaskState.textureWidth = NextPowerOfTwo(width);
  MaskState.textureHeight = NextPowerOfTwo(height);
  const TextureDeviceOps* ops = CurrentTextureOps();
  // The texture sizes are recorded even when no texture operations exist, and then the function
  // returns without textures.
  if (ops == nullptr) return 0;
  void* device = GraphicsDevice.device;
  // Each texture is created only when missing, so repeated calls keep the existing ones. The image
  // texture is zeroed row by row, which gives zero alpha, meaning open.
  if (MaskState.imageTexture == nullptr) {
    if (ops->createTexture(device, MaskState.textureWidth, MaskState.textureHeight, 1, 0, DeviceFormatTable[15], 0,
                           &MaskState.imageTexture) < 0 ||
        MaskState.imageTexture == nullptr)
      FatalExit("マスク用イメージテクスチャの作成に失敗しました");
    LockedArea area{};
    if (ops->lockTexture(MaskState.imageTexture, 0, nullptr, 0, &area) >= 0 && area.bits != nullptr) {
      for (int32_t y = 0; y < height; ++y) std::memset(area.bits + y * area.pitch, 0, static_cast<size_t>(area.pitch));
      ops->unlockTexture(MaskState.imageTexture, 0);
    }
  }
  if (MaskState.screenTexture == nullptr) {
    if (ops->createTexture(device, MaskState.textureWidth, MaskState.textureHeight, 1, 1, GraphicsDevice.screenFormat, 1,
                           &MaskState.screenTexture) < 0 ||
        MaskState.screenTexture == nullptr)
      FatalExit("マスク用スクリーンテクスチャの作成に失敗しました");
    // Level 0 of the screen texture becomes screenSurface, the surface that SetMaskDrawFlag
    // redirects drawing to.
    ops->getSurfaceLevel(MaskState.screenTexture, 0, &MaskState.screenSurface);
  }
  return 0;
}

// Frees the map and the software MEMIMG, then the Direct3D objects; MaskWanted is kept.
int ReleaseMaskScreen() {
  if (MaskState.map != nullptr) TrackedFree(MaskState.map);
  MaskState.map = nullptr;
  if (MaskState.memImgExists && IsValidMemImg(&MaskState.memImg)) ReleaseMemImg(&MaskState.memImg);
  MaskState.memImgExists = 0;
  return ReleaseMaskDeviceSurfaces();
}

// The surface is released before the texture it came from. Each slot is nulled even when no
// texture operations exist.
int ReleaseMaskDeviceSurfaces() {
  const TextureDeviceOps* ops = CurrentTextureOps();
  for (void** object : {&MaskState.screenSurface, &MaskState.screenTexture, &MaskState.imageTexture}) {
    if (*object != nullptr && ops != nullptr) ops->release(*object);
    *object = nullptr;
  }
  return 0;
}

// Rebuilds from MaskWanted (0 rebuilds nothing) and points drawing at the mask screen again if
// masking was on.
int RestoreMaskScreen() {
  CreateMaskScreen(MaskState.MaskWanted);
  if (DrawSettings.maskDrawSetting) SetMaskDrawFlag(1);
  return 0;
}

// Drawing is switched back to the real target first, while the map still exists; without the map
// SetMaskDrawFlag returns -1 and changes nothing.
int EndMasks() {
  if (DrawSettings.maskDrawSetting && MaskState.map != nullptr) SetMaskDrawFlag(0);
  ReleaseMaskScreen();
  MaskState.MaskWanted = 0;
  DrawSettings.maskActive = 0;
  return 0;
}

// Fails with -1 without a map. Masking is active only when the flag is set and a mask screen was
// wanted: flag 1 with MaskWanted 0 stores the setting, but drawing stays on the real target.
int SetMaskDrawFlag(int32_t flag) {
  if (MaskState.map == nullptr) return -1;
  DrawSettings.maskDrawSetting = flag;
  DrawSettings.maskActive = flag != 0 && MaskState.MaskWanted != 0 ? 1 : 0;
  if (!OnDirect3D()) {
    // Software drawing goes into DrawScreenMemImg, so that pointer alone selects the target.
    DrawScreenMemImg = DrawSettings.maskActive ? &MaskState.memImg : RealTargetMemImg();
    return 0;
  }
  // Batched vertices are drawn onto the old target before the switch. Without a mask screen
  // surface, the real target is kept.
  FlushVertexBatch();
  void* target = DrawSettings.maskActive && MaskState.screenSurface != nullptr ? MaskState.screenSurface : RealTargetSurface();
  SetRenderTargetKeepingDrawArea(target);
  return 0;
}

int GetMaskDrawFlag() { return DrawSettings.maskDrawSetting; }

// A rectangle that clips to nothing, or masking that is off, makes this a no-op. On Direct3D the
// target's area is copied onto the mask screen at the same on-target position.
int MaskPreDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  IntRect rect{x1, y1, x2, y2};
  if (DrawSettings.maskActive == 0 || MaskState.map == nullptr || !ClipToMaskArea(rect)) return 0;
  if (OnDirect3D()) {
    MaskState.savedTarget = RealTargetSurface();
    const TextureDeviceOps* ops = CurrentTextureOps();
    if (ops == nullptr || MaskState.savedTarget == nullptr || MaskState.screenSurface == nullptr) return 0;
    FlushVertexBatch();
    const IntRect at = OnTarget(rect);
    const PixelRect area{at.x1, at.y1, at.x2, at.y2};
    ops->stretchRect(GraphicsDevice.device, MaskState.savedTarget, &area, MaskState.screenSurface, &area);
    return 0;
  }
  // The mask image keeps the pixels under the draw, so the post-draw can put back those
  // the mask map protects.
  const MEMIMG* from = RealTargetMemImg();
  MEMIMG* to = &MaskState.memImg;
  // Images whose pixel sizes differ are not copied, and the rectangle is also clipped to the
  // source image.
  if (!IsValidMemImg(from) || !IsValidMemImg(to) || PixelBytes(*from) != PixelBytes(*to)) return 0;
  ClipRectangle(rect, IntRect{0, 0, from->width, from->height});
  if (rect.x1 >= rect.x2 || rect.y1 >= rect.y2 || !FitsMemImg(rect, *to)) return 0;
  const int32_t bpp = PixelBytes(*from);
  for (int32_t y = rect.y1; y < rect.y2; ++y)
    std::memcpy(to->pixels + y * Pitch(*to) + rect.x1 * bpp, from->pixels + y * Pitch(*from) + rect.x1 * bpp,
                static_cast<size_t>((rect.x2 - rect.x1) * bpp));
  return 0;
}

// Uses the same clipping as MaskPreDraw. The software path copies pixel by pixel from the mask
// MEMIMG, where the draw landed, back onto the real target.
int MaskPostDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  IntRect rect{x1, y1, x2, y2};
  if (DrawSettings.maskActive == 0 || MaskState.map == nullptr || !ClipToMaskArea(rect)) return 0;
  if (OnDirect3D()) return CombineMaskScreenD3D(rect);
  MEMIMG* target = RealTargetMemImg();
  const MEMIMG* saved = &MaskState.memImg;
  if (!IsValidMemImg(target) || !IsValidMemImg(saved) || PixelBytes(*target) != PixelBytes(*saved)) return 0;
  ClipRectangle(rect, IntRect{0, 0, target->width, target->height});
  if (rect.x1 >= rect.x2 || rect.y1 >= rect.y2 || !FitsMemImg(rect, *saved)) return 0;
  const int32_t bpp = PixelBytes(*target);
  // The target is marked as changed before any pixel is written.
  MarkMemImgChanged(target);
  for (int32_t y = rect.y1; y < rect.y2; ++y) {
    const uint8_t* mapRow = MaskState.map + y * MaskState.mapPitch;
    for (int32_t x = rect.x1; x < rect.x2; ++x) {
      // Without reverse, a 0 map byte copies the drawn pixel back and any other value keeps the
      // target. With reverse, only non-zero bytes copy.
      const bool copyBack = MaskState.reverse ? mapRow[x] != 0 : mapRow[x] == 0;
      if (!copyBack) continue;
      std::memcpy(target->pixels + y * Pitch(*target) + x * bpp, saved->pixels + y * Pitch(*saved) + x * bpp,
                  static_cast<size_t>(bpp));
    }
  }
  return 0;
}

}  // namespace quelt
