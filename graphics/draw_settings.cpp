/*
 * Holds the global draw-state record and the setters that change it: blend mode and bright colour,
 * sampling filter, blend image, clip rectangle, fog, camera projection, lights and the graph
 * restore hook. Most setters return early when the value is unchanged or DrawSettingsLock is set.
 * On the device path they flush the queued vertex batch before the change, store into
 * DrawSettings, mirror the blitter fields into SoftDraw and push the new value to the device.
 * ResetDrawSettings zeroes the record, then rebuilds the defaults through those same setters, so
 * their unchanged-value checks see a difference and reach the device. Lights live in a slot table
 * below lightHighWater, and ApplyLights packs the enabled ones into consecutive device indices.
 */
#include "graphics/draw_settings.h"

#include <cstddef>
#include <cstring>

#include "core/core_state.h"
#include "core/engine_handle.h"
#include "core/fatal_exit.h"
#include "core/numbers.h"
#include "core/tracked_alloc.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/graph_load.h"
#include "graphics/graph_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_platform.h"
#include "graphics/screen_mode.h"
#include "softrender/memimg.h"
#include "softrender/soft_draw_state.h"

namespace quelt {

DrawSettingsRecord DrawSettings{};
// The clip exactly as last requested, before SetDrawClipRect orders and clamps it.
IntRect RequestedDrawArea{};
// The software blitters' blend source: a graph's MEMIMG, or null when no blend graph is set.
MEMIMG* BlendImage = nullptr;

namespace {


bool OnDirect3D() { return ScreenState.hardware != 0; }

// The software blitters read their copy of the draw state.
void SyncSoftDraw() {
  // Must follow every change to these four fields, or software draws would use the old values.
  SoftDraw.BlendMode = DrawSettings.BlendMode;
  SoftDraw.BlendParam = DrawSettings.BlendParam;
  SoftDraw.BrightColour = DrawSettings.BrightColour;
  SoftDraw.ClipRect = DrawSettings.ClipRect;
}

// Queued vertices carry their own colour, so a new colour needs no flush: text drawn glyph
// by glyph in an edge colour and a text colour stays in one batch.
void RefreshVertexDiffuse() {
  // The software path gets its colour through SyncSoftDraw instead.
  if (!OnDirect3D()) return;
  VertexBatch.diffuse = BuildDrawDiffuse();
}

constexpr DeviceMaterial DefaultMaterial{{0.8f, 0.8f, 0.8f, 1.0f},
                                         {0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.8f, 0.8f, 0.8f, 0.0f},
                                         {0.0f, 0.0f, 0.0f, 0.0f},
                                         20.0f};

// The hook may serve window messages, so graph records looked up before the wait can be gone after
// it.
void WaitForWindow() {
  if (WindowActiveFlag == 0 && GraphicsPlatform.waitWhileInactive != nullptr)
    GraphicsPlatform.waitWhileInactive();
}

}  // namespace

// SetGraphRestoreHook(nullptr) falls back to this.
GraphRestoreHookFn DefaultGraphRestoreHook = ReloadGraphsFromFiles;

// --- Reset ---------------------------------------------------------------------------------------

int ResetDrawSettings() {
  // Every field from lightingOff to the record's end is copied out and written back, so it
  // survives the reset along with the three fields saved below.
  constexpr size_t tailStart = offsetof(DrawSettingsRecord, lightingOff);
  constexpr size_t tailSize = sizeof(DrawSettingsRecord) - tailStart;
  const GraphRestoreHookFn hook = DrawSettings.GraphRestoreHook;
  const int32_t emulation = DrawSettings.emulation320;
  const int32_t lock = DrawSettings.DrawSettingsLock;
  // Static so the buffer's size is fixed at compile time; it only holds the tail between the
  // memset and the copy back.
  static unsigned char tail[tailSize];
  std::memcpy(tail, reinterpret_cast<unsigned char*>(&DrawSettings) + tailStart, tailSize);
  std::memset(static_cast<void*>(&DrawSettings), 0, sizeof DrawSettings);
  DrawSettings.GraphRestoreHook = hook;
  DrawSettings.emulation320 = emulation;
  DrawSettings.DrawSettingsLock = lock;
  std::memcpy(reinterpret_cast<unsigned char*>(&DrawSettings) + tailStart, tail, tailSize);
  // -1 is the "no blend graph" value that SetBlendImageGraph compares handles against.
  DrawSettings.blendGraph = -1;
  BlendImage = nullptr;

  // Only zero entries become 3, so a nonzero mode that survived the memset is kept.
  for (int32_t s = 0; s < 8; ++s) {
    if (DrawSettings.addressU[s] == 0) DrawSettings.addressU[s] = 3;
    if (DrawSettings.addressV[s] == 0) DrawSettings.addressV[s] = 3;
  }
  DrawSettings.depth2D = {0, 0, 4, 0};
  DrawSettings.depth3D = {0, 0, 4, 0};
  DrawSettings.lightsChanged = 1;
  DrawSettings.z2D = 0.2f;
  DrawSettings.newGraphAlphaTest = 1;
  DrawSettings.filterMode = 0;
  DrawSettings.maxAnisotropy = 1;
  DrawSettings.BlendMode = BlendCopy;
  SyncSoftDraw();

  // Each field is zero here, so every call differs from the stored value and sends it to the
  // device; for example 0 versus 0xFFFFFF for the bright colour.
  SetDrawBright(255, 255, 255);
  SetDrawFogMode(3);
  SetDrawFogColour(255, 255, 255);
  SetDrawFogRange(0.0f, 1500.0f);

  DrawSettings.newGraphDepth = 0;
  DrawSettings.maskDrawSetting = 1;
  DrawSettings.maskActive = 0;

  // Selecting the front screen from the back runs the full switch: SwitchDrawScreen sees the old
  // width of 0, resets the clip to the whole screen and resets the camera. If graphics are not
  // started, drawScreen stays at the back screen and the clip call below still sizes the clip to
  // it.
  DrawSettings.drawScreen = DrawScreenBack;
  SelectDrawScreen(DrawScreenFront);
  int32_t width = 0;
  int32_t height = 0;
  QueryGraphDimensions(DrawSettings.drawScreen, &width, &height);
  SetDrawClipRect(0, 0, width, height);

  // The lock kept through the memset makes the clip calls above return without change while it is
  // set; it is cleared only here.
  DrawSettings.DrawSettingsLock = 0;
  const Vector3 direction{1.0f, -1.0f, 1.0f};
  // The handle is kept so that DeleteAllLightsButDefault can spare this light; (1,-1,1) is
  // normalised inside MakeDirectionalLight.
  DrawSettings.defaultLight = MakeDirectionalLight(&direction);

  // These are only stored here; nothing sends them until a camera setter calls
  // ApplyCameraProjection. 1.0471976 is pi/3 radians, 60 degrees.
  DrawSettings.ProjectionKind = 0;
  DrawSettings.cameraNear = 10.0f;
  DrawSettings.cameraFar = 10000.0f;
  DrawSettings.aspectScale = 1.0f;
  DrawSettings.fieldOfView = 1.0471976f;
  DrawSettings.orthoSize = 1.0f;
  SetIdentityMatrix(&DrawSettings.cameraProjection);

  DrawSettings.materialChanged = 1;
  DrawSettings.material = DefaultMaterial;
  ResetNewGraphSettings();
  return 0;
}

// --- Blend mode, bright colour, filter -----------------------------------------------------------

int SelectBlendMode(int32_t mode, int32_t param) {
  // A locked state silently ignores the call and still reports success.
  if (DrawSettings.DrawSettingsLock) return 0;
  // Clamped before the comparison, so a param of 300 counts as equal to a stored 255.
  param = ClampToByte(param);
  if (DrawSettings.BlendMode == mode && DrawSettings.BlendParam == param) return 0;
  WaitForWindow();
  // Vertices already queued were built under the old mode and must be drawn before it changes.
  if (OnDirect3D()) FlushVertexBatch();
  DrawSettings.BlendMode = mode;
  DrawSettings.BlendParam = param;
  SyncSoftDraw();
  // The vertex alpha depends on the blend mode (see BuildDrawDiffuse).
  RefreshVertexDiffuse();
  return 0;
}

int SetDrawBright(int32_t red, int32_t green, int32_t blue) {
  // Each channel is clamped and then packed as 0xRRGGBB, for example (300, 128, -5) gives
  // 0xFF8000.
  const uint32_t colour = static_cast<uint32_t>(ClampToByte(red) << 16 | ClampToByte(green) << 8 | ClampToByte(blue));
  if (DrawSettings.BrightColour == colour) return 0;
  DrawSettings.BrightColour = colour;
  SyncSoftDraw();
  RefreshVertexDiffuse();
  return 0;
}

int SetBrightColour(int32_t rgb) {
  // Any alpha byte in the argument is dropped.
  const uint32_t colour = static_cast<uint32_t>(rgb) & 0xFFFFFF;
  if (DrawSettings.BrightColour == colour) return 0;
  DrawSettings.BrightColour = colour;
  SyncSoftDraw();
  RefreshVertexDiffuse();
  return 0;
}

uint32_t BuildDrawDiffuse() {
  // Copy mode forces an opaque alpha whatever BlendParam is; another mode with param 128 and
  // bright 0xFFFFFF gives 0x80FFFFFF.
  const uint32_t alpha = DrawSettings.BlendMode != BlendCopy ? static_cast<uint32_t>(DrawSettings.BlendParam) : 255u;
  return alpha << 24 | (DrawSettings.BrightColour & 0xFFFFFF);
}

int SetSampleFilterMode(int32_t mode) {
  if (DrawSettings.DrawSettingsLock || DrawSettings.filterMode == mode) return 0;
  DrawSettings.filterMode = mode;
  if (OnDirect3D()) SetTextureFilter(mode);
  return 0;
}

int GetSampleFilterMode() { return DrawSettings.filterMode; }

// --- Blend image --------------------------------------------------------------------------------

namespace {

// The blend graph as DrawSettings names it, handed to the back end: the software blitters'
// BlendImage and border table, or the device's blend texture and its size.
void ApplyBlendGraph(const GraphRecord* record) {
  if (!OnDirect3D()) {
    // A missing record or image leaves BlendImage null; the border table is rebuilt on every call.
    BlendImage = record != nullptr && record->image != nullptr ? &record->image->memImg : nullptr;
    BuildBorderTable(DrawSettings.blendBorderParam, DrawSettings.blendBorderRange);
    return;
  }
  // A software image has no texture, so the device gets a null blend texture.
  if (record == nullptr || record->image == nullptr || record->image->softwareImage) {
    SetBlendTexture(DrawSettings.blendBorderRange, nullptr, DrawSettings.blendBorderParam);
    return;
  }
  const OriginalImage& image = *record->image;
  SetBlendTexture(DrawSettings.blendBorderRange, image.firstTexture, DrawSettings.blendBorderParam);
  VertexBatch.blendWidth = static_cast<float>(image.firstTextureWidth);
  VertexBatch.blendHeight = static_cast<float>(image.firstTextureHeight);
  // Reciprocals are kept so texture coordinates can be found by multiplying.
  VertexBatch.blendInvWidth = 1.0f / VertexBatch.blendWidth;
  VertexBatch.blendInvHeight = 1.0f / VertexBatch.blendHeight;
}

}  // namespace

// Clears the blend graph without the lock check or the window wait.
void ForgetBlendGraph() {
  DrawSettings.blendGraph = -1;
  ApplyBlendGraph(nullptr);
}

// Returns -1, with nothing stored, for an unknown handle, for a missing device, or for a software
// image on the device path; an unchanged triple returns 0 before any lookup.
int SetBlendImageGraph(int32_t graph, int32_t borderParam, int32_t borderRange) {
  if (DrawSettings.DrawSettingsLock) return 0;
  if (graph == DrawSettings.blendGraph && borderParam == DrawSettings.blendBorderParam &&
      borderRange == DrawSettings.blendBorderRange)
    return 0;
  const GraphRecord* record = nullptr;
  if (graph != -1) {
    record = GetGraphRecord(graph);
    if (record == nullptr) return -1;
  }
  if (OnDirect3D() && !HasDevice()) return -1;
  if (OnDirect3D() && record != nullptr &&
      (record->image == nullptr || record->image->softwareImage))
    return -1;
  WaitForWindow();
  // The wait serves the window's messages, which may delete every graph.
  if (graph != -1) {
    // The record is fetched again because the wait may have deleted the graph.
    record = GetGraphRecord(graph);
    if (record == nullptr) return -1;
  }
  DrawSettings.blendGraph = graph;
  DrawSettings.blendBorderRange = ClampToByte(borderRange);
  DrawSettings.blendBorderParam = ClampToByte(borderParam);
  ApplyBlendGraph(record);
  return 0;
}

void ResendBlendGraph() {
  // Only the device path needs the blend texture and its size sent again.
  if (OnDirect3D()) ApplyBlendGraph(GetGraphRecord(DrawSettings.blendGraph));
}

int CheckBlendGraphCovers(const GraphRecord* record) {
  // -1 when no blend graph is found; 0 only when it is at least as wide and as tall as the record.
  const GraphRecord* blend = GetGraphRecord(DrawSettings.blendGraph);
  if (blend == nullptr || record == nullptr) return -1;
  return blend->width >= record->width && blend->height >= record->height ? 0 : -1;
}

// --- Draw area -----------------------------------------------------------------------------------

int SetDrawClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (DrawSettings.DrawSettingsLock) return 0;
  // The target is validated before anything is stored: a refused call changes nothing.
  int32_t width = 0;
  int32_t height = 0;
  if (QueryGraphDimensions(DrawSettings.drawScreen, &width, &height) < 0) return -1;
  // Kept raw, before the swap and the clamp below.
  RequestedDrawArea = {x1, y1, x2, y2};
  // Corners are ordered and then clamped to the target; on a 640x480 screen, (700,-10,100,50)
  // becomes (100,0,640,50).
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  auto clamp = [](int32_t v, int32_t high) { return v < 0 ? 0 : (v > high ? high : v); };
  x1 = clamp(x1, width);
  x2 = clamp(x2, width);
  y1 = clamp(y1, height);
  y2 = clamp(y2, height);
  if (OnDirect3D()) FlushVertexBatch();
  DrawSettings.ClipRect = {x1, y1, x2, y2};
  DrawSettings.clipFloat[0] = static_cast<float>(x1);
  DrawSettings.clipFloat[1] = static_cast<float>(y1);
  DrawSettings.clipFloat[2] = static_cast<float>(x2);
  DrawSettings.clipFloat[3] = static_cast<float>(y2);
  SyncSoftDraw();
  // An empty area is stored and flagged, but the device viewport and scissor are left as they
  // were.
  if (x1 == x2 || y1 == y2) {
    DrawSettings.ClipRectEmpty = 1;
    return 0;
  }
  DrawSettings.ClipRectEmpty = 0;
  if (!OnDirect3D()) return 0;
  // The rectangle is already stored when this returns -1.
  if (!HasDevice()) return -1;
  SetViewportRect(x1, y1, x2, y2);
  SetScissorRect(&DrawSettings.ClipRect);
  const float w = static_cast<float>(x2 - x1);
  const float h = static_cast<float>(y2 - y1);
  TransformBlock& t = DrawSettings.transforms;
  // The viewport matrix is centred on the area, and its inverse is multiplied after projection and
  // screen viewport so that the projection maps into the area.
  MakeViewportMatrix(&t.drawAreaViewport, static_cast<float>(x1) + w * 0.5f,
                     static_cast<float>(y1) + h * 0.5f, w, h);
  InvertMatrix(&t.drawArea, &t.drawAreaViewport);
  Matrix4 product;
  MultiplyMatrix(&product, &t.projection, &t.viewport);
  MultiplyMatrix(&product, &product, &t.drawArea);
  UploadProjectionTransform(&product);
  t.projectionSent = 1;
  return 0;
}

// --- Fog -----------------------------------------------------------------------------------------

int SetDrawFogMode(int32_t mode) {
  if (DrawSettings.fogMode == mode) return 0;
  if (OnDirect3D()) FlushVertexBatch();
  DrawSettings.fogMode = mode;
  if (OnDirect3D()) SetFogMode(mode);
  return 0;
}

int SetDrawFogColour(int32_t red, int32_t green, int32_t blue) {
  // Channels are masked rather than clamped, so 256 becomes 0; alpha is always 0xFF.
  const uint32_t colour = 0xFF000000u | static_cast<uint32_t>((red & 255) << 16 | (green & 255) << 8 | (blue & 255));
  if (DrawSettings.fogColour == colour) return 0;
  if (OnDirect3D()) FlushVertexBatch();
  DrawSettings.fogColour = colour;
  if (OnDirect3D()) SetFogColour(colour);
  return 0;
}

int SetDrawFogRange(float start, float end) {
  if (DrawSettings.fogStart == start && DrawSettings.fogEnd == end) return 0;
  if (OnDirect3D()) FlushVertexBatch();
  DrawSettings.fogStart = start;
  DrawSettings.fogEnd = end;
  if (OnDirect3D()) SetFogStartEnd(start, end);
  return 0;
}

// --- Camera --------------------------------------------------------------------------------------

int ApplyCameraProjection() {
  // Kind 2 is a matrix supplied by the caller and is sent unchanged.
  if (DrawSettings.ProjectionKind != 2) {
    // Height over width times aspectScale, for example 480/640 gives 0.75; a zero width uses
    // aspectScale alone.
    const float aspect = DrawSettings.drawScreenWidth != 0
                             ? static_cast<float>(DrawSettings.drawScreenHeight) /
                                   static_cast<float>(DrawSettings.drawScreenWidth) * DrawSettings.aspectScale
                             : DrawSettings.aspectScale;
    if (DrawSettings.ProjectionKind == 0) {
      MakePerspectiveMatrix(&DrawSettings.cameraProjection, DrawSettings.fieldOfView, DrawSettings.cameraNear,
                            DrawSettings.cameraFar, aspect);
    } else {
      MakeOrthoMatrix(&DrawSettings.cameraProjection, DrawSettings.orthoSize, DrawSettings.cameraNear,
                      DrawSettings.cameraFar, aspect);
    }
  }
  const Matrix4 projection = DrawSettings.cameraProjection;
  return SetProjectionMatrix(&projection);
}

int SetCameraNearFar(float nearZ, float farZ) {
  DrawSettings.cameraNear = nearZ;
  DrawSettings.cameraFar = farZ;
  return ApplyCameraProjection();
}

int SetCameraFieldOfView(float fieldOfView) {
  DrawSettings.ProjectionKind = 0;
  DrawSettings.fieldOfView = fieldOfView;
  return ApplyCameraProjection();
}

int SetCameraProjectionMatrix(const Matrix4* matrix) {
  DrawSettings.ProjectionKind = 2;
  DrawSettings.cameraProjection = *matrix;
  return ApplyCameraProjection();
}

// Sets an identity world matrix, a screen viewport, and a camera at distance d =
// (height/2)·sqrt(3), where a 60-degree vertical field of view spans exactly the screen height.
// For a height of 480, d is about 415.7, near is 41.57 and far is 20415.7; width/2 and height/2
// use integer division.
int ResetCameraForScreen(int32_t width, int32_t height) {
  Matrix4 m;
  SetIdentityMatrix(&m);
  SetWorldMatrix(&m);
  MakeViewportMatrix(&m, static_cast<float>(width / 2), static_cast<float>(height / 2),
                     static_cast<float>(width), static_cast<float>(height));
  SetViewportMatrix(&m);
  DrawSettings.transforms.drawAreaViewport = m;
  InvertMatrix(&DrawSettings.transforms.drawArea, &m);
  const float d = static_cast<float>(height / 2) * 1.7320509f;
  const Vector3 eye{static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f, -d};
  const Vector3 target{eye.x, eye.y, -d + 1.0f};
  const Vector3 up{0.0f, 1.0f, 0.0f};
  MakeLookAtMatrix(&m, &eye, &target, &up);
  SetViewMatrix(&m);
  DrawSettings.fieldOfView = 1.0471976f;
  DrawSettings.ProjectionKind = 0;
  return SetCameraNearFar(d * 0.1f, d + 20000.0f);
}

int UpdateCombinedMatrices() {
  TransformBlock& t = DrawSettings.transforms;
  // The products are rebuilt only while combinedValid is zero.
  if (t.combinedValid) return 0;
  MultiplyMatrix(&t.viewProjection, &t.view, &t.projection);
  MultiplyMatrix(&t.worldViewProjectionViewport, &t.world, &t.viewProjection);
  MultiplyMatrix(&t.worldViewProjectionViewport, &t.worldViewProjectionViewport, &t.viewport);
  t.cameraOrientation = Matrix4{};
  // The upper-left 3x3 of the view matrix, transposed.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.cameraOrientation.m[i][j] = t.view.m[j][i];
  t.combinedValid = 1;
  return 0;
}

// --- Lights --------------------------------------------------------------------------------------

namespace {
LightRecord* GetLight(int32_t handle) {
  // A stale handle whose check ID no longer matches the slot's record gives null.
  const int32_t slot = HandleSlotIn(handle, HandleKind::Light, LightCapacity);
  if (slot < 0) return nullptr;
  LightRecord* light = DrawSettings.lightSlots[slot];
  if (light == nullptr || !HandleCheckIdIs(handle, light->checkId)) return nullptr;
  return light;
}
}  // namespace

// New slots come from the high-water mark; once that reaches LightCapacity, the first free slot is
// used, and -1 is returned when every slot is taken.
int CreateLightHandle() {
  int32_t slot = DrawSettings.lightHighWater;
  if (slot >= LightCapacity) {
    slot = -1;
    for (int32_t i = 0; i < LightCapacity; ++i) {
      if (DrawSettings.lightSlots[i] == nullptr) {
        slot = i;
        break;
      }
    }
    // Every slot in use: the table allows no more.
    if (slot < 0) return -1;
  }
  auto* light = static_cast<LightRecord*>(TrackedCalloc(sizeof(LightRecord), __FILE__, __LINE__));
  // A failed allocation ends the program rather than returning an error.
  if (light == nullptr) FatalExit("ライト用のメモリの確保に失敗しました");
  DeviceLight& l = light->light;
  l.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  l.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  l.ambient = {0.33f, 0.33f, 0.33f, 0.33f};
  l.range = 2000.0f;
  l.falloff = 1.0f;
  l.attenuation0 = 0.1f;
  l.theta = 2.0f;
  l.phi = 2.0f;
  light->deviceIndex = -1;
  light->checkId = DrawSettings.lightNextCheckId;
  // Advancing the check ID makes handles to an earlier light in the same slot fail GetLight.
  DrawSettings.lightNextCheckId = NextCheckId(DrawSettings.lightNextCheckId);
  light->handle = MakeEngineHandle(slot, light->checkId, HandleKind::Light);
  DrawSettings.lightSlots[slot] = light;
  ++DrawSettings.lightCount;
  if (slot == DrawSettings.lightHighWater) ++DrawSettings.lightHighWater;
  light->enabled = 1;
  light->changed = 1;
  DrawSettings.lightsChanged = 1;
  return light->handle;
}

int MakeDirectionalLight(const Vector3* direction) {
  const int32_t handle = CreateLightHandle();
  LightRecord* light = GetLight(handle);
  if (light == nullptr) return -1;
  light->light.type = 3;
  NormalizeVector(direction->x, direction->y, direction->z, &light->light.direction);
  return handle;
}

int DeleteLightHandle(int32_t handle) {
  LightRecord* light = GetLight(handle);
  if (light == nullptr) return -1;
  const int32_t slot = HandleSlot(handle);
  if (light->deviceIndex != -1) DrawSettings.lightsChanged = 1;
  --DrawSettings.lightCount;
  // Deleting the top slot lowers the high-water mark past trailing empty slots; with slots 0, 1
  // and 3 in use, deleting 3 leaves the mark at 2.
  if (slot == DrawSettings.lightHighWater - 1) {
    int32_t top = slot;
    while (top > 0 && DrawSettings.lightSlots[top - 1] == nullptr) --top;
    DrawSettings.lightHighWater = top;
  }
  TrackedFree(light);
  DrawSettings.lightSlots[slot] = nullptr;
  DrawSettings.lightsChanged = 1;
  return 0;
}

int DeleteAllLightsButDefault() {
  // The bound is read again on each pass because deletions can lower lightHighWater.
  for (int32_t i = 0; i < DrawSettings.lightHighWater; ++i) {
    const LightRecord* light = DrawSettings.lightSlots[i];
    if (light != nullptr && light->handle != DrawSettings.defaultLight) DeleteLightHandle(light->handle);
  }
  return 0;
}

int DeleteAllLights() {
  for (int32_t i = DrawSettings.lightHighWater - 1; i >= 0; --i)
    if (DrawSettings.lightSlots[i] != nullptr) DeleteLightHandle(DrawSettings.lightSlots[i]->handle);
  DrawSettings.defaultLight = -1;
  return 0;
}

int ApplyLights() {
  // Lighting on or off is sent on every call, even when no light changed.
  SetLighting(DrawSettings.lightingOff == 0 ? 1 : 0);
  if (!DrawSettings.lightsChanged && !DrawSettings.lightForceResend) return 0;
  int32_t next = 0;
  for (int32_t i = 0; i < DrawSettings.lightHighWater; ++i) {
    LightRecord* light = DrawSettings.lightSlots[i];
    if (light == nullptr) continue;
    // Enabled lights take consecutive device indices in slot order, and disabled ones get -1; with
    // A enabled, B disabled and C enabled, A gets 0 and C gets 1.
    const int32_t index = light->enabled ? next++ : -1;
    if (index != light->deviceIndex || light->changed || DrawSettings.lightForceResend) {
      if (index >= 0) SetLightAndEnable(index, light->enabled, &light->light);
      light->deviceIndex = index;
      light->changed = 0;
    }
  }
  // Device indices used last time but not this time are switched off.
  for (int32_t i = next; i < DrawSettings.lastDeviceLightIndex; ++i) EnableLight(i, 0);
  DrawSettings.lastDeviceLightIndex = next;
  DrawSettings.nextDeviceLightIndex = next;
  DrawSettings.lightsChanged = 0;
  DrawSettings.lightForceResend = 0;
  return 0;
}

// --- Restore hook, dialog-box mode -----------------------------------------------------------------

int SetGraphRestoreHook(GraphRestoreHookFn hook) {
  // Passing null restores the default hook rather than clearing it.
  DrawSettings.GraphRestoreHook = hook != nullptr ? hook : DefaultGraphRestoreHook;
  return 0;
}

int HasGraphRestoreHook() { return DrawSettings.GraphRestoreHook != nullptr ? 1 : 0; }

int GetDialogBoxModeFlag() { return 0; }

}  // namespace quelt
