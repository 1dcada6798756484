/*
 * Makes graphs from decoded images, image files and the current draw screen, and refills the
 * pixels of graphs that already exist. A file load goes from the file to a RasterImage, then to
 * CreateGraphFromRaster: CreateGraphForImage sizes the graph, and TransferImageToGraphAt puts its
 * pixels in through TransferImageToGraph. That transfer records the source file, offset and turn
 * on the graph record, so ReloadGraphsFromFiles can read the same file and region again.
 * DrawSettings.transparentColour is shared state: the raster transfers may swap in the top-left
 * pixel and must put the old value back before they return. GetDrawScreenGraph and FillGraphColour
 * write either into the software MEMIMG or through the device texture ops, chosen by the image's
 * texture description byte.
 */
#include "graphics/graph_load.h"

#include <algorithm>
#include <cstring>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/numbers.h"
#include "core/tracked_alloc.h"
#include "file/file_access.h"
#include "file/path_names.h"
#include "graphics/device_formats.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_settings.h"
#include "graphics/graph_table.h"
#include "graphics/graphics_hooks.h"
#include "graphics/graphics_log.h"
#include "graphics/graphics_platform.h"
#include "graphics/original_image.h"
#include "graphics/original_image_device.h"
#include "graphics/pixel_transfer.h"
#include "graphics/screen_mode.h"
#include "graphics/texture_split.h"
#include "image/color_format.h"
#include "image/image_load.h"
#include "image/image_ops.h"
#include "image/image_reader.h"
#include "softrender/memimg_draw.h"
#include "softrender/memimg_format.h"

namespace quelt {

namespace {

// A picture's software image gets a run table: drawn whole with transparency, its
// transparent runs are passed over. Without one (no memory) it is drawn the ordinary way.
void GiveRunTable(int32_t graph) {
  GraphRecord* record = GetGraphRecord(graph);
  // Only a software image (texture description byte 0) gets a run table; a graph whose image is a
  // texture is left alone.
  if (record == nullptr || record->image == nullptr || record->image->description[FormatByteTexture] != 0) return;
  if (IsValidMemImg(&record->image->memImg)) AddMemImgRunTable(&record->image->memImg);
}

// Bounds every path copy here: the full-path buffer, a name kept as given, and the reload loop's
// local copies.
constexpr int32_t SourcePathBytes = 512;

// Waits while the window is inactive. The wait serves the window's messages, and a close
// there ends graphics: false when graphics were running before it and are not after, so no
// graph is made that nothing would ever delete.
bool WaitWhileWindowInactive() {
  // Read before the wait, so that graphics stopped by the wait can be told apart from graphics
  // that were never running.
  const bool started = ScreenState.started != 0;
  if (WindowActiveFlag == 0 && GraphicsPlatform.waitWhileInactive != nullptr) GraphicsPlatform.waitWhileInactive();
  // Running before and stopped after gives false. Not running before gives true, and the caller's
  // own started check decides.
  return !started || ScreenState.started != 0;
}

// A source file record is shared by reference count between a graph and its sub graphs. The
// record's pointer is cleared first, and the block is freed only when its last reference is
// dropped.
void DropSourceFile(GraphRecord* record) {
  GraphSourceFile* file = record->sourceFile;
  record->sourceFile = nullptr;
  if (file != nullptr && --file->refCount <= 0) TrackedFree(file);
}

// The top-left pixel as the transparent colour while the auto setting is on.
uint32_t TopLeftColour(const RasterImage& image) {
  // An empty, pixel-less or compressed image has no pixel to read, so the current setting stands.
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr || image.format.compression != 0)
    return DrawSettings.transparentColour;
  // Alpha is masked off, so the key compares with RGB values the same way MakeEdgeFilledCopy
  // compares them.
  return ReadImagePixelArgb(&image, 0, 0) & 0xFFFFFF;
}

// The transparent-edge copy: transparent pixels next to an opaque one take its colour
// with alpha 0, so filtered edges do not bleed the transparent colour.
bool MakeEdgeFilledCopy(const RasterImage& image, RasterImage* copy) {
  // Returns false when the pixels cannot be read or the copy cannot be allocated; the caller then
  // uses the image unchanged.
  if (image.pixels == nullptr || image.format.compression != 0) return false;
  if (AllocArgb32Image(image.width, image.height, copy) < 0) return false;
  const uint32_t key = DrawSettings.transparentColour & 0xFFFFFF;
  const bool hasAlpha = image.format.alphaWidth > 0;
  auto at = [&](int32_t x, int32_t y) -> uint32_t& {
    return *reinterpret_cast<uint32_t*>(copy->pixels + static_cast<int64_t>(y) * copy->pitch + x * 4);
  };
  // Pass one writes every pixel as ARGB. A pixel equal to the key gets alpha 0; any other keeps
  // its own alpha, or 255 when the format has no alpha bits.
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t argb = ReadImagePixelArgb(&image, x, y);
      const uint32_t rgb = argb & 0xFFFFFF;
      const uint32_t a = rgb == key ? 0 : (hasAlpha ? argb >> 24 : 255);
      at(x, y) = rgb | a << 24;
    }
  }
  // Four-neighbour offsets: left, up, right, down.
  static constexpr int32_t dx[4] = {-1, 0, 1, 0};
  static constexpr int32_t dy[4] = {0, -1, 0, 1};
  // Pass two tests the source, not the copy, so a neighbour counts as transparent by its original
  // colour. A key pixel between two opaque ones takes the colour of the last one visited: in a row
  // [A, key, B], x=0 writes A and then x=2 overwrites it with B.
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t rgb = ReadImagePixelArgb(&image, x, y) & 0xFFFFFF;
      if (rgb == key) continue;
      for (int32_t n = 0; n < 4; ++n) {
        const int32_t nx = x + dx[n];
        const int32_t ny = y + dy[n];
        if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
        // rgb has no alpha bits, so the neighbour takes the colour while keeping alpha 0.
        if ((ReadImagePixelArgb(&image, nx, ny) & 0xFFFFFF) == key) at(nx, ny) = rgb;
      }
    }
  }
  return true;
}

}  // namespace

int32_t CreateBlankGraph(int32_t width, int32_t height) {
  // Refused when a close during the inactive wait ended graphics.
  if (!WaitWhileWindowInactive()) return -1;
  const int32_t graph = AllocateGraphHandle();
  // Alpha comes from DrawSettings.newGraphAlpha; there is no palette or compression, and -1 is
  // what CreateGraphForImage also passes when the image gives no mip count.
  if (CreateOriginalImage(graph, width, height, DrawSettings.newGraphAlpha, 0, 0, -1) < 0) return -1;
  return graph;
}

int32_t CreateGraphForImage(const RasterImage* image, const RasterImage* alpha) {
  if (ScreenState.started == 0 || image == nullptr) return -1;
  if (!WaitWhileWindowInactive()) return -1;
  // A separate alpha image must match the colour image exactly; no scaling is done.
  if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height)) return -1;
  const int32_t graph = AllocateGraphHandle();
  // Alpha is on with either a separate alpha image or an alpha channel. A palette is used only for
  // 1-byte pixels with no alpha at all, so an 8-bit image that has an alpha image is not paletted.
  const bool hasAlpha = alpha != nullptr || image->format.alphaWidth > 0;
  const bool palette = image->format.bytesPerPixel == 1 && image->format.alphaWidth == 0 && alpha == nullptr;
  if (CreateOriginalImage(graph, image->width, image->height, hasAlpha ? 1 : 0, palette ? 1 : 0,
                          static_cast<int32_t>(image->format.compression),
                          image->mipCount != 0 ? image->mipCount : -1) < 0)
    return -1;
  return graph;
}

int32_t CreateGraphFromRaster(RasterImage* image, RasterImage* alpha, int32_t /*spare*/, int32_t turn,
                              int32_t confirm) {
  if (image == nullptr) return -1;
  RasterImage edgeCopy{};
  RasterImage* source = image;
  // The edge-filled copy replaces the source only when the setting is on and the copy could be
  // made; it is freed at the end.
  if (NewGraphSettings.transparentEdge && MakeEdgeFilledCopy(*image, &edgeCopy)) source = &edgeCopy;
  RecomputeUnusedBits(&source->format);
  if (alpha != nullptr) RecomputeUnusedBits(&alpha->format);
  // Swapped only for this transfer and restored below, so later loads see the caller's setting
  // again.
  const uint32_t savedColour = DrawSettings.transparentColour;
  if (NewGraphSettings.autoTransparent == 1) DrawSettings.transparentColour = TopLeftColour(*source);
  // Rows are mirrored only when both turn and confirm are 1. Callers that mirrored already pass
  // confirm 0. Mirroring is in place and is undone after the transfer, so the caller gets its
  // image back unchanged.
  const bool mirror = turn == 1 && confirm == 1;
  if (mirror) {
    MirrorImageRows(source);
    if (alpha != nullptr) MirrorImageRows(alpha);
  }
  int32_t graph = CreateGraphForImage(source, alpha);
  // A graph whose pixels could not be put in (its log line written) is no loaded picture.
  if (graph >= 0 && TransferImageToGraphAt(nullptr, nullptr, nullptr, nullptr, 0, source, alpha, 0, 0, graph, 0) < 0) {
    ReleaseGraphHandle(graph);
    graph = -1;
  }
  // The run table is built only after the pixels are in.
  if (graph >= 0) GiveRunTable(graph);
  // Restored on the failure path too.
  DrawSettings.transparentColour = savedColour;
  if (mirror) {
    MirrorImageRows(source);
    if (alpha != nullptr) MirrorImageRows(alpha);
  }
  if (source == &edgeCopy) FreeRasterImage(&edgeCopy);
  return graph;
}

int TransferImageToGraph(const ColorFormat* bitmapFormat, void* colourBitmap, void* maskBitmap, const char* fileName,
                         int32_t bitmapFlag, RasterImage* image, RasterImage* alpha, const PixelRect* sourceRect,
                         int32_t destX, int32_t destY, int32_t handle, int32_t turn) {
  if (ScreenState.started == 0 || sourceRect == nullptr) return -1;
  // The graph keeps where its pixels came from; an offset past the int range is refused
  // before anything is recorded.
  const int64_t sourceX = int64_t{sourceRect->left} - destX, sourceY = int64_t{sourceRect->top} - destY;
  // For example, left = INT32_MIN with destX = 1 gives an offset below the int range, and the call
  // fails with nothing recorded.
  if (!FitsInt32(sourceX) || !FitsInt32(sourceY)) return -1;
  // With no file name this only drops the previous source file, so a graph filled from memory has
  // no source, and ReloadGraphsFromFiles passes over it.
  SetGraphSourceFile(handle, fileName, -1);
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  record->sourceX = static_cast<int32_t>(sourceX);
  record->sourceY = static_cast<int32_t>(sourceY);
  record->turned = turn;
  const OriginalImage* image0 = record->image;
  // The image's blend-image flag goes to TransferToTextures; a graph without an image passes 0.
  const int32_t blend = image0 != nullptr ? image0->description[FormatByteBlendImage] : 0;
  return TransferToTextures(handle, bitmapFormat, colourBitmap, maskBitmap, sourceRect, destX, destY, bitmapFlag,
                            image, alpha, blend, 1, 0);
}

int TransferImageToGraphAt(const ColorFormat* bitmapFormat, void* colourBitmap, void* maskBitmap,
                           const char* fileName, int32_t bitmapFlag, RasterImage* image, RasterImage* alpha,
                           int32_t sourceX, int32_t sourceY, int32_t handle, int32_t turn) {
  const GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  // Covers the graph's whole size starting at (sourceX, sourceY). SaturatingEnd is the same bound
  // the sub-graph offsets use, so the right and bottom edges do not wrap.
  const PixelRect rect{sourceX, sourceY, SaturatingEnd(sourceX, record->width), SaturatingEnd(sourceY, record->height)};
  return TransferImageToGraph(bitmapFormat, colourBitmap, maskBitmap, fileName, bitmapFlag, image, alpha, &rect, 0, 0,
                              handle, turn);
}

int TransferRasterToGraph(RasterImage* image, RasterImage* alpha, int32_t handle, int32_t /*spare*/, int32_t turn,
                          int32_t confirm) {
  if (image == nullptr) return -1;
  RecomputeUnusedBits(&image->format);
  if (alpha != nullptr) RecomputeUnusedBits(&alpha->format);
  int32_t width = 0;
  int32_t height = 0;
  // The screens' negative constants pass QueryGraphDimensions, so handle < 0 is what refuses them
  // here.
  if (QueryGraphDimensions(handle, &width, &height) < 0 || handle < 0) return -1;
  // The image must be exactly the graph's size; nothing is cropped or scaled.
  if (width != image->width || height != image->height) return -1;
  if (alpha != nullptr && (width != alpha->width || height != alpha->height)) return -1;
  const uint32_t savedColour = DrawSettings.transparentColour;
  if (NewGraphSettings.autoTransparent == 1) DrawSettings.transparentColour = TopLeftColour(*image);
  const bool mirror = turn == 1 && confirm == 1;
  if (mirror) {
    MirrorImageRows(image);
    if (alpha != nullptr) MirrorImageRows(alpha);
  }
  // There is no file name, so the graph's source file is dropped, and turn 0 is recorded because
  // any mirroring was done here on the rows.
  const int result = TransferImageToGraphAt(nullptr, nullptr, nullptr, nullptr, 0, image, alpha, 0, 0, handle, 0);
  DrawSettings.transparentColour = savedColour;
  if (mirror) {
    MirrorImageRows(image);
    if (alpha != nullptr) MirrorImageRows(alpha);
  }
  // Any failure of the transfer becomes -1.
  return result < 0 ? -1 : 0;
}

int ReloadGraphFromMemory(const void* data, int32_t size, int32_t handle, const void* alphaData, int32_t alphaSize,
                          int32_t spare, int32_t turn) {
  RasterImage image{};
  RasterImage alpha{};
  const int loaded = LoadImageWithAlphaFile(nullptr, data, size, 1, alphaData, alphaSize, 1, &image, &alpha, 0);
  if (loaded < 0) return -1;
  // A result of 0 means the alpha image was read as well; any other non-negative result leaves it
  // unused.
  RasterImage* alphaImage = loaded == 0 ? &alpha : nullptr;
  // Mirrored here; TransferRasterToGraph gets confirm 0, so it does not mirror the rows a second
  // time.
  if (turn == 1) {
    MirrorImageRows(&image);
    if (alphaImage != nullptr) MirrorImageRows(alphaImage);
  }
  const int result = TransferRasterToGraph(&image, alphaImage, handle, spare, turn, 0);
  // Both images are freed whatever the transfer returned.
  FreeRasterImage(&image);
  FreeRasterImage(&alpha);
  return result;
}

// There are three modes. A name makes a new record with count 1. A null name with other = -1 only
// drops the current record. A null name with another graph's handle shares that graph's record.
int SetGraphSourceFile(int32_t handle, const char* name, int32_t other) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  // The old reference is dropped first, even when a later step fails and the graph is left without
  // a source.
  DropSourceFile(record);
  if (name != nullptr) {
    char path[SourcePathBytes];
    // A name the full-path rules cannot place (or that does not fit) is kept as given,
    // within the same bound.
    if (MakeFullPath(name, path, nullptr) < 0) {
      // The search is bounded: a name of SourcePathBytes or more is refused with the log line
      // instead of being copied.
      const size_t length = strnlen(name, SourcePathBytes);
      if (length >= SourcePathBytes)
        return WriteLog("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      std::memcpy(path, name, length + 1);
    }
    const size_t length = std::strlen(path);
    auto* file = static_cast<GraphSourceFile*>(
        TrackedAlloc(static_cast<int32_t>(sizeof(int32_t) + length + 1 + 4), __FILE__, __LINE__));
    if (file == nullptr) return WriteLog("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
    file->refCount = 1;
    std::memcpy(file->path, path, length + 1);
    record->sourceFile = file;
    return 0;
  }
  if (other == -1) return 0;
  GraphRecord* shared = GetGraphRecord(other);
  if (shared == nullptr) return -1;
  record->sourceFile = shared->sourceFile;
  // A shared record gains a reference, so each graph's DropSourceFile can release its own.
  if (record->sourceFile != nullptr) ++record->sourceFile->refCount;
  return 0;
}

int32_t OpenGraphFile(const char* path, int32_t spare, int32_t turn, int32_t surfaceMode) {
  if (ScreenState.started == 0 || path == nullptr) return -1;
  if (!WaitWhileWindowInactive()) return -1;
  RasterImage image{};
  RasterImage alpha{};
  // A negative result means no image reader accepted the file, and the movie fallback below is
  // tried.
  const int loaded = LoadImageWithAlphaFile(path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0);
  if (loaded >= 0) {
    RasterImage* alphaImage = loaded == 0 ? &alpha : nullptr;
    if (turn == 1) {
      MirrorImageRows(&image);
      if (alphaImage != nullptr) MirrorImageRows(alphaImage);
    }
    // confirm 0, because the rows were already mirrored above.
    const int32_t graph = CreateGraphFromRaster(&image, alphaImage, spare, turn, 0);
    if (graph >= 0) {
      // Recorded after creation, because the transfer inside CreateGraphFromRaster had no file
      // name and dropped any source.
      SetGraphSourceFile(graph, path, -1);
      // The reload reads the file mirrored as this load did.
      if (GraphRecord* record = GetGraphRecord(graph); record != nullptr) record->turned = turn == 1 ? 1 : 0;
    }
    // The decoded images are freed whether or not a graph was made.
    FreeRasterImage(&image);
    FreeRasterImage(&alpha);
    // A picture that made no graph (its "_a" file of another size, no room for its store) is
    // named like one that could not be read.
    if (graph < 0) return WriteLogText("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
    return graph;
  }

  // Only the file's head is read, to tell a picture from anything else.
  const FileHandle file = FileAccessOpen(path, 0, 1, 0);
  if (file == 0) {
    WriteLogFormat("グラフィックファイル %s がありません", path);
    return -1;
  }
  uint8_t head[kPictureSignatureBytes] = {};
  // A short file passes the count it actually read to the signature test.
  const int32_t headBytes = FileAccessRead(head, 1, kPictureSignatureBytes, file);
  FileAccessClose(file);
  // A picture the readers refused is not handed to the movie road, where DirectShow could
  // spend seconds and gigabytes on it and go on after the open is given up.
  const bool picture = HasPictureSignature(head, headBytes);
  // Without a movie hook, anything the readers refused ends as a load failure.
  if (picture || GraphicsLayerHooks.openMovieGraph == nullptr)
    return WriteLogText("右記のグラフィックファイルのロードに失敗しました：%s \n", path);
  return GraphicsLayerHooks.openMovieGraph(path, surfaceMode);
}

void ReloadGraphsFromFiles() {
  WriteLog("グラフィックを復帰します\n");
  RasterImage image{};
  RasterImage alpha{};
  bool loaded = false;
  bool hasAlpha = false;
  char lastPath[SourcePathBytes] = {};
  int32_t lastTurn = -1;
  // Slots are walked in order up to highWater. A graph with the same path and turn as the one
  // before reuses the last decoded image; otherwise the file is read again. Only neighbours share
  // the cache, so slots naming A, B, A read A twice.
  for (int32_t slot = 0; slot < GraphTable.highWater; ++slot) {
    const GraphRecord* record = GraphTable.slots[static_cast<size_t>(slot)];
    if (record == nullptr || record->sourceFile == nullptr) continue;
    const int32_t handle = record->handle;
    const int32_t turn = record->turned;
    const int32_t sx = record->sourceX;
    const int32_t sy = record->sourceY;
    char path[SourcePathBytes];
    // The path is copied out before the transfer, because the transfer's SetGraphSourceFile may
    // free the record that holds it.
    const size_t length = strnlen(record->sourceFile->path, SourcePathBytes - 1);
    std::memcpy(path, record->sourceFile->path, length);
    path[length] = 0;
    if (!(loaded && turn == lastTurn && std::strcmp(path, lastPath) == 0)) {
      FreeRasterImage(&image);
      FreeRasterImage(&alpha);
      loaded = false;
      // The turn is handed to the loader, so the rows come back mirrored at read time.
      const int result = LoadImageWithAlphaFile(path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, turn);
      // The key is updated even on failure. loaded stays false, though, so each later graph naming
      // the same file tries to read it again.
      std::memcpy(lastPath, path, length + 1);
      lastTurn = turn;
      // A graph whose file cannot be read is passed over.
      if (result < 0) continue;
      loaded = true;
      hasAlpha = result == 0;
    }
    // Takes the graph-sized region at its recorded offset and records the path again as the
    // graph's source file.
    TransferImageToGraphAt(nullptr, nullptr, nullptr, path, 0, &image, hasAlpha ? &alpha : nullptr, sx, sy, handle,
                           turn);
  }
  FreeRasterImage(&image);
  FreeRasterImage(&alpha);
}

// A copy of the draw screen the device refused (a device lost meanwhile).
constexpr const char* DrawScreenCopyFailedLog = "GetDrawScreenGraph 用描画可能サーフェスの内容の取得に失敗しました\n";

int GetDrawScreenGraph(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t handle) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr || record->image == nullptr) return -1;
  if (ScreenState.hardware) {
    // Pending drawing is flushed and the scene is ended before the screen's pixels are read.
    FlushVertexBatch();
    EndSceneIfOpen();
  }
  const int32_t screen = DrawSettings.drawScreen;
  // The back and front screens have no graph record; every other draw screen is a graph.
  GraphRecord* screenGraph = screen == DrawScreenBack || screen == DrawScreenFront ? nullptr : GetGraphRecord(screen);
  // The rectangle must be non-empty and inside the draw screen. On 640x480, (0,0,640,480) is
  // accepted, and x2 = 641 fails.
  if (!(x1 >= 0 && x1 < x2 && y1 >= 0 && y1 < y2 && x2 <= DrawSettings.drawScreenWidth &&
        y2 <= DrawSettings.drawScreenHeight))
    return -1;
  const int32_t w = x2 - x1;
  const int32_t h = y2 - y1;
  // The graph must be exactly the rectangle's size.
  if (record->width != w || record->height != h) return -1;

  OriginalImage* image = record->image;
  // Software path: a MEMIMG-to-MEMIMG copy from the draw screen graph, or from the screen image.
  if (image->description[FormatByteTexture] == 0) {
    const MEMIMG* source = screenGraph != nullptr ? &screenGraph->memImg : &ScreenMemImg;
    const IntRect rect{x1, y1, x2, y2};
    CopyMemImgRect(&record->memImg, source, &rect, 0, 0);
    return 0;
  }

  const TextureDeviceOps* ops = CurrentTextureOps();
  if (ops == nullptr || image->textureCount == 0) return -1;
  void* source = nullptr;
  uint32_t sourceFormat = 0;
  // The source is the draw screen graph's first texture surface when it has one; otherwise it is
  // the sub back buffer if one exists, else the back buffer.
  if (screenGraph != nullptr && screenGraph->image != nullptr && screenGraph->image->textureCount > 0) {
    source = ImageEntries(screenGraph->image)[0].surface;
    sourceFormat = DeviceFormatTable[static_cast<size_t>(screenGraph->image->formatIndex)];
    // A sub graph's pixels lie at its place in the surface it shares with its parent.
    x1 += screenGraph->x;
    x2 += screenGraph->x;
    y1 += screenGraph->y;
    y2 += screenGraph->y;
  } else {
    source = GraphicsDevice.subBackBuffer != nullptr ? GraphicsDevice.subBackBuffer : GraphicsDevice.backBuffer;
    sourceFormat = GraphicsDevice.screenFormat;
  }
  if (source == nullptr) return -1;
  const PixelRect sourceRect{x1, y1, x2, y2};
  // A render-target graph gets a device-side copy straight into its place (record->x, record->y)
  // in its surface.
  if (image->description[FormatByteRenderTarget]) {
    void* dest = ImageEntries(image)[0].surface;
    if (dest == nullptr) return -1;
    const PixelRect destRect{record->x, record->y, record->x + w, record->y + h};
    bool copied = false;
    if (dest != source) {
      copied = ops->stretchRect(GraphicsDevice.device, source, &sourceRect, dest, &destRect) >= 0;
    } else {
      // A graph taking part of the graph it lies in: a copy within one surface is not one the
      // device defines, so it goes through a surface of its own.
      void* between = nullptr;
      if (ops->createRenderTarget(GraphicsDevice.device, w, h, sourceFormat, &between) < 0 || between == nullptr)
        return WriteLog("GetDrawScreenGraph 用描画可能サーフェスの作成に失敗しました\n");
      copied = ops->stretchRect(GraphicsDevice.device, source, &sourceRect, between, nullptr) >= 0 &&
               ops->stretchRect(GraphicsDevice.device, between, nullptr, dest, &destRect) >= 0;
      // The in-between surface is released whether the copies worked or not.
      ops->release(between);
    }
    return copied ? 0 : WriteLog(DrawScreenCopyFailedLog);
  }

  // Ordinary textures go from the screen to a render target, then to a system-memory surface, then
  // are locked and converted into each texture piece.
  const ColorFormat* fromFormat = ColorFormatForD3DFormat(sourceFormat);
  const ColorFormat* toFormat = DeviceSlotColorFormat(image->formatIndex);
  if (fromFormat == nullptr || toFormat == nullptr) return -1;
  void* target = nullptr;
  if (ops->createRenderTarget(GraphicsDevice.device, w, h, sourceFormat, &target) < 0 || target == nullptr)
    return WriteLog("GetDrawScreenGraph 用描画可能サーフェスの作成に失敗しました\n");
  void* system = nullptr;
  if (ops->createSystemSurface(GraphicsDevice.device, w, h, sourceFormat, &system) < 0 || system == nullptr) {
    ops->release(target);
    return WriteLog("GetDrawScreenGraph 用システムメモリサーフェスの作成に失敗しました\n");
  }
  // A copy the device refused (a device lost meanwhile) leaves the system surface unwritten:
  // the graph keeps its pixels.
  const bool copied = ops->stretchRect(GraphicsDevice.device, source, &sourceRect, target, nullptr) >= 0 &&
                      ops->getRenderTargetData(GraphicsDevice.device, target, system) >= 0;
  LockedArea from{};
  // Pixels that cannot be read or written fail the copy as a refused one does; pieces written
  // before a piece that does not lock keep the new pixels.
  const bool readable = copied && ops->lockSurface(system, nullptr, 1, &from) >= 0;
  bool written = readable;
  if (readable) {
    const TexturePiece* pieces = GraphPieces(record);
    // For each piece, the texture is locked at its sourceX/sourceY rectangle, and the pixels are
    // read from the system surface at its destX/destY rectangle.
    for (int32_t k = 0; k < record->pieceCount; ++k) {
      const TexturePiece& p = pieces[k];
      const PixelRect t{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
      LockedArea to{};
      written = p.entry->texture != nullptr && ops->lockTexture(p.entry->texture, 0, &t, 0, &to) >= 0;
      // Stops at the first piece that cannot be locked.
      if (!written) break;
      const PixelRect s{p.destX, p.destY, p.destX + p.width, p.destY + p.height};
      ConvertPixelRect(to.bits, to.pitch, toFormat, from.bits, from.pitch, fromFormat, nullptr, 0, nullptr, 0, 0, &s,
                       0, 1, image->transparentColour, 0, 0, 0, 0, 0);
      ops->unlockTexture(p.entry->texture, 0);
    }
    ops->unlockSurface(system);
  }
  // Both temporary surfaces are released on every path that created them.
  ops->release(system);
  ops->release(target);
  // A texture lock failure gets its own log line; a refused copy or an unreadable surface gets the
  // copy log line.
  if (readable && !written) return WriteLog("テクスチャのロックに失敗しました\n");
  return written ? 0 : WriteLog(DrawScreenCopyFailedLog);
}

namespace {

// An ordinary texture takes the fill through locks of every level it has, so a filled graph
// shows its colour on both back ends. An image whose transparent colour became a zero
// alpha keeps that rule: filled with that colour it is transparent where that is honoured
// (as it is with alpha 0, which the font cache asks for).
void FillTexturePieces(const GraphRecord* record, const TextureDeviceOps* ops, int32_t red, int32_t green,
                       int32_t blue, int32_t alpha) {
  const OriginalImage* image = record->image;
  const uint32_t deviceFormat = DeviceFormatTable[static_cast<size_t>(image->formatIndex)];
  const ColorFormat* format = ColorFormatForD3DFormat(deviceFormat);
  // Block-compressed formats, and formats without a known colour layout, are left unfilled.
  if (format == nullptr || DxtKindOfD3DFormat(deviceFormat) != 0) return;
  if (image->description[FormatByteAlphaTest] != 0) {
    // For red 255, green 0, blue 255 this gives 0xFF00FF; if that equals the image's key, the fill
    // is written with alpha 0.
    const uint32_t rgb = static_cast<uint32_t>(red << 16 | green << 8 | blue);
    if (rgb == (image->transparentColour & 0xFFFFFF)) alpha = 0;
  }
  const uint32_t pixel = PackColorToPixel(format, red, green, blue, alpha);
  const int32_t bytes = format->bitDepth / 8;
  const TexturePiece* pieces = GraphPieces(const_cast<GraphRecord*>(record));
  for (int32_t k = 0; k < record->pieceCount; ++k) {
    const TexturePiece& p = pieces[k];
    if (p.entry->texture == nullptr) continue;
    // At least one level, and no more than the texture's size allows; a mipCount of 0 fills only
    // level 0.
    const int32_t levels = std::min(std::max(1, image->mipCount),
                                    MipLevelsForSetting(-1, p.entry->textureWidth, p.entry->textureHeight));
    for (int32_t level = 0; level < levels; ++level) {
      // Each level halves the rectangle. A piece at x 5..7 becomes 1..1 at level 2, and is widened
      // to 1..2 below so it keeps one pixel.
      PixelRect rect{p.sourceX >> level, p.sourceY >> level, (p.sourceX + p.width) >> level,
                     (p.sourceY + p.height) >> level};
      if (rect.right == rect.left) rect.right = rect.left + 1;
      if (rect.bottom == rect.top) rect.bottom = rect.top + 1;
      LockedArea area{};
      // A level that does not lock is passed over; the other levels are still filled.
      if (ops->lockTexture(p.entry->texture, level, &rect, 0, &area) < 0 || area.bits == nullptr) continue;
      for (int32_t y = 0; y < rect.bottom - rect.top; ++y) {
        uint8_t* row = area.bits + static_cast<ptrdiff_t>(y) * area.pitch;
        for (int32_t x = 0; x < rect.right - rect.left; ++x) std::memcpy(row + x * bytes, &pixel, static_cast<size_t>(bytes));
      }
      ops->unlockTexture(p.entry->texture, level);
    }
  }
}

}  // namespace

int FillGraphColour(int32_t handle, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr || record->image == nullptr) return -1;
  // Clamped before packing, because the render-target colour below puts each component in its own
  // 8 bits.
  red = ClampToByte(red);
  green = ClampToByte(green);
  blue = ClampToByte(blue);
  alpha = ClampToByte(alpha);
  OriginalImage* image = record->image;
  if (image->description[FormatByteTexture] == 0) {
    // The colour goes in the graph's own layout: a graph made at another depth than the
    // screen's would take the screen's bits as a different colour.
    const IntRect rect{0, 0, record->width, record->height};
    const MemImgBase* base = record->memImg.base;
    // The alpha is not used on the software path, and a MEMIMG without a base or format is left as
    // it is.
    if (base != nullptr && base->format != nullptr)
      MemImgFillRect(&record->memImg, &rect, MakeColourCode(*base->format, red, green, blue));
    return 0;
  }
  const TextureDeviceOps* ops = CurrentTextureOps();
  if (ops == nullptr) return -1;
  // Queued draws that use this image are flushed before its pixels change.
  FlushDrawsOfImage(image);
  if (image->description[FormatByteRenderTarget] == 0) {
    FillTexturePieces(record, ops, red, green, blue, alpha);
    return 0;
  }
  // A render target takes a packed ARGB fill per piece on the device; pieces without a surface are
  // passed over.
  const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                          static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
  const TexturePiece* pieces = GraphPieces(record);
  for (int32_t k = 0; k < record->pieceCount; ++k) {
    const TexturePiece& p = pieces[k];
    if (p.entry->surface == nullptr) continue;
    const PixelRect rect{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
    ops->colourFill(GraphicsDevice.device, p.entry->surface, &rect, colour);
  }
  return 0;
}

}  // namespace quelt
