/*
 * Keeps a cache of the Direct3D 9 state last sent through the active device sink, so that setters
 * can skip calls whose value the device already holds. The cache covers render, sampler, light,
 * material, viewport, scissor, render-target and texture state. Most setters check HasDevice,
 * compare against DeviceStateCache unless ForceStateReapply is set, send the call, and then
 * refresh any matching shader constants and shader selection. Setters that change
 * geometry-affecting state flush the queued vertex batch first. Matrices live in
 * DrawSettings.transforms, and the projection sent to the device is a product of three matrices.
 * ResetDeviceStateCache clears the whole cache; ForgetDeviceObjectsInCache clears only the cached
 * device objects.
 */
#include "graphics/device_state.h"

#include <cstring>

#include "graphics/device_calls.h"
#include "graphics/draw_settings.h"
#include "graphics/graphics_log.h"
#include "graphics/shader_state.h"

namespace quelt {

using namespace d3d;
using namespace device_calls;

GraphicsDeviceRecord GraphicsDevice{};
const DeviceSink* ActiveDeviceSink = nullptr;
// 255 in the material sources: nothing sent yet (the device's own defaults are not 0).
DeviceStateCacheRecord DeviceStateCache = [] {
  // Built by a lambda so the object starts value-initialised with only the two sources changed;
  // ResetDeviceStateCache repeats the same steps, and the two must stay alike.
  DeviceStateCacheRecord fresh{};
  fresh.diffuseSource = 255;
  fresh.specularSource = 255;
  return fresh;
}();
// While nonzero, each cache comparison written out in this file lets the call through, so the
// value is sent again even when the cache already holds it.
int32_t ForceStateReapply = 0;
int32_t HoldColourModulation = 0;
VertexBatchRecord VertexBatch{};

namespace device_calls {

// CachedSet gets the caller's `value` for the cached field while the device receives `sent`; they
// differ where a code is mapped, as SetZEnable with on = 2 sends 0.
int SendRenderState(int32_t& cached, int32_t value, uint32_t state, uint32_t sent) {
  return CachedSet(cached, value, [&] { return Sink().setRenderState(Dev(), state, sent); });
}

int SendSamplerState(uint32_t& cached, uint32_t value, uint32_t stage, uint32_t type) {
  return CachedSet(cached, value, [&] { return Sink().setSamplerState(Dev(), stage, type, value); });
}

int SendStageValue(uint32_t stage, uint32_t type, uint16_t value) {
  // Leave means keep the stage setting as it is: nothing is sent and 0 comes back. There is no
  // cache here, so any other value always reaches the device.
  if (value == Leave) return 0;
  return Sink().setTextureStageState(Dev(), stage, type, value);
}

int SendTexture(uint32_t stage, void* texture) {
  // Compared by pointer only; the stage's cache entry is written before the device call, whose
  // result is returned as is.
  if (DeviceStateCache.textures[stage] == texture && ForceStateReapply == 0) return 0;
  DeviceStateCache.textures[stage] = texture;
  return Sink().setTexture(Dev(), stage, texture);
}

int SendScissor(const IntRect& onSurface) {
  const IntRect& s = DeviceStateCache.scissor;
  if (s.x1 == onSurface.x1 && s.y1 == onSurface.y1 && s.x2 == onSurface.x2 && s.y2 == onSurface.y2 &&
      ForceStateReapply == 0)
    return 0;
  // The queued vertices and the open scene are finished first, so everything queued before this
  // call is drawn under the old scissor rectangle.
  FlushVertexBatch();
  EndSceneIfOpen();
  DeviceStateCache.scissor = onSurface;
  return Result(Sink().setScissorRect(Dev(), &onSurface));
}

}  // namespace device_calls

// --- Render states -------------------------------------------------------------------------

int SetZEnable(int32_t on) {
  if (!HasDevice()) return -1;
  // Only on == 1 enables depth testing on the device; any other value is sent as 0 but cached as
  // given.
  return SendRenderState(DeviceStateCache.zEnable, on, RsZEnable, on == 1 ? 1 : 0);
}
int SetZWriteEnable(int32_t on) {
  if (!HasDevice()) return -1;
  return SendRenderState(DeviceStateCache.zWriteEnable, on, RsZWriteEnable, static_cast<uint32_t>(on));
}
int SetZFunc(int32_t func) {
  if (!HasDevice()) return -1;
  return SendRenderState(DeviceStateCache.zFunc, func, RsZFunc, static_cast<uint32_t>(func));
}
int SetDepthBias(int32_t bits) {
  if (!HasDevice()) return -1;
  return SendRenderState(DeviceStateCache.depthBias, bits, RsDepthBias, static_cast<uint32_t>(bits));
}
int SetShadeMode(int32_t mode) {
  if (!HasDevice()) return -1;
  return SendRenderState(DeviceStateCache.shadeMode, mode, RsShadeMode, static_cast<uint32_t>(mode));
}
int SetCullMode(int32_t ccw) {
  // Returns 0 without a device, unlike the depth setters' -1, and drops the send result, so
  // callers always see 0.
  if (!HasDevice()) return 0;
  SendRenderState(DeviceStateCache.cullMode, ccw, RsCullMode, ccw == 1 ? CullCcw : CullNone);
  return 0;
}
int SetLighting(int32_t on) {
  if (!HasDevice()) return 0;
  const int result = SendRenderState(DeviceStateCache.lighting, on, RsLighting, static_cast<uint32_t>(on));
  // Lighting decides which shaders fit, so the shader indices are chosen again even when the
  // cached value left nothing to send.
  SelectShaderIndices();
  return result;
}
int SetSpecularEnable(int32_t on) {
  if (!HasDevice()) return 0;
  return SendRenderState(DeviceStateCache.specularEnable, on, RsSpecularEnable, static_cast<uint32_t>(on));
}
int SetDiffuseMaterialSource(int32_t fromColour) {
  if (!HasDevice()) return 0;
  // Nonzero takes the diffuse from the vertex's first colour, zero from the material; the specular
  // setter below uses the second colour.
  const int32_t value = fromColour != 0 ? McsColor1 : McsMaterial;
  return SendRenderState(DeviceStateCache.diffuseSource, value, RsDiffuseMaterialSource, static_cast<uint32_t>(value));
}
int SetSpecularMaterialSource(int32_t fromColour) {
  if (!HasDevice()) return 0;
  const int32_t value = fromColour != 0 ? McsColor2 : McsMaterial;
  return SendRenderState(DeviceStateCache.specularSource, value, RsSpecularMaterialSource,
                         static_cast<uint32_t>(value));
}
int SetAmbientColour(uint32_t argb) {
  if (!HasDevice()) return 0;
  // Not cached: every call flushes and sends. Channels are kept as floats in r, g, b, a order, so
  // 0x80FF0000 gives {1, 0, 0, 128/255 ≈ 0.502}.
  FlushVertexBatch();
  DeviceStateCache.ambient = argb;
  DeviceStateCache.ambientChannels = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                       (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f};
  const int result = Result(Sink().setRenderState(Dev(), RsAmbient, argb));
  UpdateLightColourConstants();
  return result;
}
int SetFogEnable(int32_t on) {
  if (!HasDevice()) return 0;
  const int result = SendRenderState(DeviceStateCache.fogEnable, on, RsFogEnable, static_cast<uint32_t>(on));
  SelectShaderIndices();
  return result;
}
int SetFogMode(int32_t mode) {
  if (!HasDevice()) return 0;
  // An unchanged mode returns here, so it also skips the shader constants and shader selection
  // below.
  if (DeviceStateCache.fogMode == mode && ForceStateReapply == 0) return 0;
  const int result = SendRenderState(DeviceStateCache.fogMode, mode, RsFogVertexMode, static_cast<uint32_t>(mode));
  SendFogModeShaderConstants(mode);
  SelectShaderIndices();
  return result;
}
int SetFogColour(uint32_t argb) {
  if (!HasDevice()) return 0;
  return CachedSet(DeviceStateCache.fogColour, argb, [&] { return Sink().setRenderState(Dev(), RsFogColor, argb); });
}
int SetFogStartEnd(float start, float end) {
  if (!HasDevice()) return 0;
  // Both floats go as their bit pattern in the render-state value. Both are tried even if the
  // first fails, the constants are refreshed either way, and -1 reports either failure.
  const int a = CachedSet(DeviceStateCache.fogStart, start,
                          [&] { return Sink().setRenderState(Dev(), RsFogStart, FloatBits(start)); });
  const int b = CachedSet(DeviceStateCache.fogEnd, end,
                          [&] { return Sink().setRenderState(Dev(), RsFogEnd, FloatBits(end)); });
  SendFogShaderConstants();
  return a < 0 || b < 0 ? -1 : 0;
}
int SetFogDensity(float density) {
  if (!HasDevice()) return 0;
  if (DeviceStateCache.fogDensity == density && ForceStateReapply == 0) return 0;
  const int result = CachedSet(DeviceStateCache.fogDensity, density,
                               [&] { return Sink().setRenderState(Dev(), RsFogDensity, FloatBits(density)); });
  SendFogShaderConstants();
  return result;
}

// --- Sampler states -------------------------------------------------------------------------

namespace {
int SetAddress(std::array<uint32_t, SamplerStageCount>& cache, uint32_t type, uint32_t mode,
               int32_t stage) {
  // Stage -1 means every sampler stage. Anything below -1 or past the last stage is refused with
  // -1, even without a device.
  if (stage < -1 || stage >= SamplerStageCount) return -1;
  if (!HasDevice()) return 0;
  if (stage >= 0) return SendSamplerState(cache[stage], mode, static_cast<uint32_t>(stage), type);
  int result = 0;
  // All stages are tried, from the last down to 0; any failure makes the result -1 without
  // stopping the loop.
  for (int32_t s = SamplerStageCount - 1; s >= 0; --s)
    if (SendSamplerState(cache[s], mode, static_cast<uint32_t>(s), type) < 0) result = -1;
  return result;
}

// A count below one still counts as one, so the filter and anisotropy setters always reach stage
// 0.
int32_t StagesInUse() { return DeviceStateCache.stagesInUse < 1 ? 1 : DeviceStateCache.stagesInUse; }
}  // namespace

int SetAddressU(uint32_t mode, int32_t stage) {
  return SetAddress(DeviceStateCache.addressU, SampAddressU, mode, stage);
}
int SetAddressV(uint32_t mode, int32_t stage) {
  return SetAddress(DeviceStateCache.addressV, SampAddressV, mode, stage);
}

// Direct3D 9 takes none, point or linear as mip filter; anisotropic filtering mips linearly.
uint32_t MipFilterForKind(int32_t kind) { return kind == 2 ? FilterLinear : FilterNone; }

int SetTextureFilter(int32_t kind) {
  if (kind < 0 || kind > 2) return -1;
  // Stored before the device check, so the choice is kept when no device exists, though -1 is
  // returned.
  DeviceStateCache.filterKind = kind;
  if (!HasDevice()) return -1;
  // kind + 1 maps 0, 1 and 2 onto Direct3D 9's point, linear and anisotropic filters; only kind 2
  // also mipmaps linearly.
  const uint32_t filter = static_cast<uint32_t>(kind) + 1;
  const uint32_t mip = MipFilterForKind(kind);
  // Only the stages in use are updated, and send failures are ignored.
  for (int32_t s = 0; s < StagesInUse(); ++s) {
    const uint32_t stage = static_cast<uint32_t>(s);
    SendSamplerState(DeviceStateCache.magFilter[s], filter, stage, SampMagFilter);
    SendSamplerState(DeviceStateCache.minFilter[s], filter, stage, SampMinFilter);
    SendSamplerState(DeviceStateCache.mipFilter[s], mip, stage, SampMipFilter);
  }
  return 0;
}

int SetMaxAnisotropy(int32_t value) {
  // Values below 1 are raised to 1 and, as with the filter, kept in the cache before the device
  // check.
  if (value < 1) value = 1;
  DeviceStateCache.anisotropy = value;
  if (!HasDevice()) return -1;
  for (int32_t s = 0; s < StagesInUse(); ++s)
    SendSamplerState(DeviceStateCache.maxAnisotropy[s], static_cast<uint32_t>(value), static_cast<uint32_t>(s),
                 SampMaxAnisotropy);
  return 0;
}

// --- Lights and material ----------------------------------------------------------------------

int SetLight(const DeviceLight* light, int32_t index) {
  if (!HasDevice()) return 0;
  FlushVertexBatch();
  // An index outside the cache's capacity is still sent to the device but not remembered.
  if (index >= 0 && index < DeviceLightCapacity) {
    DeviceStateCache.lights[index] = *light;
    DeviceStateCache.lightHasData[index] = 1;
  }
  const int result = Result(Sink().setLight(Dev(), static_cast<uint32_t>(index), light));
  // Shader constants, light colours and shader selection follow the fixed-function call so that
  // both pipelines see the new light.
  SendLightShaderConstants(index);
  UpdateLightColourConstants();
  SelectShaderIndices();
  return result;
}

int EnableLight(int32_t index, int32_t on) {
  if (!HasDevice()) return 0;
  if (index >= 0 && index < DeviceLightCapacity) {
    // An in-range index already in the wanted state returns early; an out-of-range one skips the
    // cache and is always sent.
    if (DeviceStateCache.lightEnabled[index] == on && ForceStateReapply == 0) return 0;
    DeviceStateCache.lightEnabled[index] = on;
    // Only ever rises: disabling a light leaves it, so it bounds the lights ever enabled, not
    // those enabled now.
    if (on != 0 && index > DeviceStateCache.highestEnabledLight) DeviceStateCache.highestEnabledLight = index;
  }
  FlushVertexBatch();
  const int result = Result(Sink().lightEnable(Dev(), static_cast<uint32_t>(index), on));
  SendLightEnableShaderConstant(index);
  SelectShaderIndices();
  return result;
}

int SetLightAndEnable(int32_t index, int32_t on, const DeviceLight* light) {
  if (HasDevice()) {
    // Light data is sent only when on is exactly 1; otherwise only the enable flag changes. The
    // function returns 0 whatever the calls report.
    if (on == 1) SetLight(light, index);
    EnableLight(index, on);
  }
  return 0;
}

int SetMaterial(const DeviceMaterial* material) {
  if (!HasDevice()) return 0;
  // Compared byte for byte. materialSent stops a value-initialised cache from matching a material
  // of zeros that was never sent.
  if (DeviceStateCache.materialSent && std::memcmp(&DeviceStateCache.material, material, sizeof *material) == 0 &&
      ForceStateReapply == 0)
    return 0;
  FlushVertexBatch();
  DeviceStateCache.material = *material;
  DeviceStateCache.materialSent = 1;
  const int result = Result(Sink().setMaterial(Dev(), material));
  SendMaterialShaderConstants();
  return result;
}

// --- Viewport, scissor, render target ----------------------------------------------------------

int SetViewport(const DeviceViewport* viewport) {
  if (!HasDevice()) return -1;
  const DeviceViewport& v = DeviceStateCache.viewport;
  // Only position and size are compared, so a viewport differing just in its depth range counts as
  // already set.
  if (v.x == viewport->x && v.y == viewport->y && v.width == viewport->width &&
      v.height == viewport->height && ForceStateReapply == 0)
    return 0;
  FlushVertexBatch();
  EndSceneIfOpen();
  const int32_t hr = Sink().setViewport(Dev(), viewport);
  // On failure the cache keeps the old viewport and the error code is logged.
  if (hr < 0) {
    WriteLogText("ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<uint32_t>(hr));
    return -1;
  }
  DeviceStateCache.viewport = *viewport;
  return 0;
}

int SetViewportRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Moved by the target origin, with the size taken from the corners. With origin (100, 50),
  // corners (10, 20, 330, 260) give x 110, y 70, width 320, height 240 and depth 0 to 1.
  const DeviceViewport viewport{static_cast<uint32_t>(x1 + DeviceStateCache.targetOriginX),
                                static_cast<uint32_t>(y1 + DeviceStateCache.targetOriginY),
                                static_cast<uint32_t>(x2 - x1), static_cast<uint32_t>(y2 - y1),
                                0.0f, 1.0f};
  return SetViewport(&viewport);
}


int SetScissorRect(const IntRect* rect) {
  if (!HasDevice()) return -1;
  const int32_t x = DeviceStateCache.targetOriginX, y = DeviceStateCache.targetOriginY;
  // Shifted by the same target origin as SetViewportRect, so the viewport and scissor line up on
  // the surface.
  return SendScissor(IntRect{rect->x1 + x, rect->y1 + y, rect->x2 + x, rect->y2 + y});
}

int SetRenderTargetSurface(void* surface) {
  if (!HasDevice()) return -1;
  if (DeviceStateCache.renderTarget == surface && ForceStateReapply == 0) return 0;
  FlushVertexBatch();
  const int32_t hr = Sink().setRenderTarget(Dev(), surface);
  // The cache changes only after the device accepts the target, so a refused surface is tried
  // again on the next call.
  if (hr < 0) return -1;
  DeviceStateCache.renderTarget = surface;
  int32_t width = 0;
  int32_t height = 0;
  Sink().surfaceSize(surface, &width, &height);
  // Setting a render target resets the device's viewport to the whole surface.
  DeviceStateCache.viewport = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.0f, 1.0f};
  // Sent explicitly so the device holds exactly the cached whole-surface viewport; this call's
  // result is not checked.
  Sink().setViewport(Dev(), &DeviceStateCache.viewport);
  return 0;
}

int SetRenderTargetKeepingDrawArea(void* surface) {
  if (SetRenderTargetSurface(surface) < 0) return -1;
  // A draw area of another draw screen (the one a switch is leaving) may not fit the
  // surface; the switch sets its own area next.
  const IntRect& clip = DrawSettings.ClipRect;
  const DeviceViewport& whole = DeviceStateCache.viewport;
  // Summed in 64 bits so that a clip edge near the int limit cannot wrap.
  const int64_t right = int64_t{clip.x2} + DeviceStateCache.targetOriginX;
  const int64_t bottom = int64_t{clip.y2} + DeviceStateCache.targetOriginY;
  // On a 640 by 480 surface at origin 0, a clip ending at x 800 fails this test and leaves the
  // whole-surface viewport in place.
  if (DrawSettings.ClipRectEmpty == 0 && right <= int64_t{whole.x} + whole.width &&
      bottom <= int64_t{whole.y} + whole.height)
    SetViewportRect(clip.x1, clip.y1, clip.x2, clip.y2);
  return 0;
}

// --- Matrices ------------------------------------------------------------------------------------

int UploadProjectionTransform(const Matrix4* matrix) {
  if (!HasDevice()) return 0;
  // Goes both to the fixed-function projection and to the shader constants.
  const int result = Result(Sink().setTransform(Dev(), TsProjection, matrix));
  SendProjectionShaderConstants(matrix);
  return result;
}

namespace {
void MatrixChanged() {
  DrawSettings.transforms.combinedValid = 0;
  UpdateCombinedMatrices();
}

int SendProjectionProduct() {
  TransformBlock& t = DrawSettings.transforms;
  Matrix4 product;
  // The device never gets the bare projection: it gets the projection multiplied with the viewport
  // and draw-area matrices, so a change to any factor resends the product.
  MultiplyMatrix(&product, &t.projection, &t.viewport);
  MultiplyMatrix(&product, &product, &t.drawArea);
  t.projectionSent = t.viewportSent = 1;
  return UploadProjectionTransform(&product);
}
}  // namespace

int SetWorldMatrix(const Matrix4* matrix) {
  // The flush comes before the store, so queued vertices are drawn with the world matrix they were
  // queued under. The store happens without a device too; only worldSent waits for one.
  if (HasDevice()) FlushVertexBatch();
  DrawSettings.transforms.world = *matrix;
  MatrixChanged();
  if (!HasDevice()) return 0;
  DrawSettings.transforms.worldSent = 1;
  return Result(Sink().setTransform(Dev(), TsWorld, matrix));
}

int SetViewMatrix(const Matrix4* matrix) {
  if (HasDevice()) FlushVertexBatch();
  DrawSettings.transforms.view = *matrix;
  MatrixChanged();
  if (!HasDevice()) return 0;
  DrawSettings.transforms.viewSent = 1;
  // The view matrix reaches the device only through the shader constants, not as a fixed-function
  // transform.
  return SetViewShaderConstants(matrix);
}

int SetProjectionMatrix(const Matrix4* matrix) {
  if (HasDevice()) FlushVertexBatch();
  DrawSettings.transforms.projection = *matrix;
  MatrixChanged();
  return SendProjectionProduct();
}

int SetViewportMatrix(const Matrix4* matrix) {
  if (HasDevice()) FlushVertexBatch();
  DrawSettings.transforms.viewport = *matrix;
  MatrixChanged();
  return SendProjectionProduct();
}

// --- The cache as a whole ---------------------------------------------------------------------

void ResetDeviceStateCache() {
  // Same starting values as the initialiser of DeviceStateCache: everything cleared and both
  // material sources at 255.
  DeviceStateCache = DeviceStateCacheRecord{};
  DeviceStateCache.diffuseSource = 255;
  DeviceStateCache.specularSource = 255;
}

void ForgetDeviceObjectsInCache() {
  // Only cached device handles and the vertex format are cleared, so the next set of each is sent;
  // render, sampler and other cached values stay.
  DeviceStateCache.vertexShader = DeviceStateCache.pixelShader = DeviceStateCache.vertexDeclaration = nullptr;
  DeviceStateCache.fvf = 0;
  DeviceStateCache.textures.fill(nullptr);
}

}  // namespace quelt
