/*
 * Keeps the engine's font handles on Win32, each pairing a GDI font with a glyph cache of square
 * cells held either in a texture graph (doubled in width when the font is edged) or in a plain
 * memory bitmap. StageStringGlyphs splits a string into one- or two-byte units and passes those
 * not yet cached to RenderGlyphsToCache, which draws them with GetGlyphOutlineA into cells taken
 * round-robin, evicting older glyphs. Each character's map entry and its cell point at each other.
 * All state sits in the global FontTable and is changed through handles checked by
 * FontRecordOfHandle. StartFontSystem, RebuildFontTable, EndFontSystem and RecreateAllFonts
 * release and remake fonts around graphics restarts, keeping the default font and, in
 * RecreateAllFonts, every handle value.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "core/core_state.h"
#include "core/fatal_exit.h"
#include "core/log.h"
#include "core/sjis_string.h"
#include "core/tracked_alloc.h"
#include "font/font_table.h"
#include "font/glyph_cache_write.h"
#include "graphics/device_state.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/screen_mode.h"
#include "graphics/texture_split.h"
#include "image/image_ops.h"

namespace quelt {

// Global state shared by every function here: the handle table, the default font settings with its
// handle, and the cell setting passed to the cache layout helpers.
FontTableRecord FontTable{};

namespace {

// Face used when the caller gives no name or an empty one.
constexpr const char* kDefaultFace = "ＭＳ ゴシック";
// Maps a charset index 0, 1 or 2 to a GDI charset.
constexpr std::array<int32_t, 3> kCharsets{DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET};

FontHandleTable& Table() { return FontTable.table; }

// Out-of-range indices are clamped, so -5 gives DEFAULT_CHARSET and 7 gives HANGUL_CHARSET.
int32_t CharsetOf(int32_t index) {
  return kCharsets[static_cast<size_t>(std::clamp(index, 0, 2))];
}

// Weight is thickness times 100, so thickness 6 asks GDI for weight 600. GDI is asked for no
// smoothing; gray levels come later from GGO_GRAY4_BITMAP when glyphs are rendered.
HFONT MakeGdiFont(const char* face, int32_t size, int32_t thickness, int32_t italic, int32_t charset) {
  return CreateFontA(size, 0, 0, 0, thickness * 100, italic, FALSE, FALSE, static_cast<DWORD>(charset),
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// Backs out a half-made record from CreateFontToHandle: clears its check id, releases it through a
// handle built from its slot, and returns -1 so each failure path can return the result directly.
int32_t Undo(int32_t slot, FontRecord* record) {
  record->checkId = 0;
  ReleaseFontHandle(slot | 0x20000000);
  return -1;
}

// True for the ASCII space and for the two-byte full-width space; both get an empty box and only
// advance the pen.
bool IsBlankUnit(const GlyphUnit& u) {
  return (u.first == 0x20 && u.second == 0) || (u.first == 0x81 && u.second == 0x40);
}

}  // namespace

// Every handle-taking function here goes through this lookup and treats null as a dead or invalid
// handle.
FontRecord* FontRecordOfHandle(int32_t handle) { return Table().Find(handle); }
int IsLiveFontHandle(int32_t handle) { return FontRecordOfHandle(handle) != nullptr ? 1 : 0; }

int QueryFontSize(int32_t handle) {
  const FontRecord* f = FontRecordOfHandle(handle);
  return f != nullptr ? f->size : -1;
}

// Any of the three out pointers may be null. The face is copied whole, so the caller's buffer must
// hold the stored name.
int QueryFontHandleInfo(char* face, int32_t* size, int32_t* thickness, int32_t handle) {
  const FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  if (face != nullptr) std::strcpy(face, f->faceName);
  if (size != nullptr) *size = f->size;
  if (thickness != nullptr) *thickness = f->thickness;
  return 0;
}

// Returns -1 while no default font exists.
int32_t QueryDefaultFont() { return FontTable.defaults.handle; }

// Kept in the record; SyncDefaultFont and RecreateAllFonts apply it again after remaking a font.
int SetFontCharSpacing(int32_t spacing, int32_t handle) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  f->charSpacing = spacing;
  return 0;
}

// The flag is reset to 0 now and set to 1 when ReleaseFontHandle runs on this font. Passing null
// detaches the watcher.
int WatchFontRelease(int32_t handle, int32_t* flag) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  f->watcher = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

// Empties the map and every cell, numbers cells 0 to cellCount-1 and puts -1 in the entry just
// past them, so cells must hold cellCount+1 entries. With cellCount 3, cells 0, 1 and 2 get their
// own indices, cells[3] gets -1, and the next glyph goes to cell 0.
int ClearGlyphCache(int32_t handle) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  std::memset(f->charMap.data(), 0, sizeof(f->charMap));
  std::memset(f->cells.data(), 0, sizeof(f->cells));
  for (int32_t i = 0; i < f->cellCount; ++i) f->cells[static_cast<size_t>(i)].cellIndex = i;
  f->cells[static_cast<size_t>(f->cellCount)].cellIndex = -1;
  f->nextCell = 0;
  return 0;
}

// Makes the texture cache graph only while rebuildFlag is 1; otherwise it returns 0 at once. The
// new-graph settings are swapped for the call and restored: an alpha channel for anti-aliased
// fonts, alpha test otherwise, 16-bit depth. Edged fonts get a graph twice the cache width, glyphs
// left and edges right.
int RebuildGlyphCacheScreen(int32_t handle) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  if (f->rebuildFlag != 1) return 0;
  f->rebuildFlag = 0;
  const int32_t savedAlpha = DrawSettings.newGraphAlpha, savedDepth = DrawSettings.newGraphDepth,
                savedTest = DrawSettings.newGraphAlphaTest;
  const bool edge = (f->typeFlags & FontTypeEdge) != 0;
  const bool aa = (f->typeFlags & FontTypeAntiAlias) != 0;
  DrawSettings.newGraphAlpha = aa ? 1 : 0;
  DrawSettings.newGraphAlphaTest = aa ? 0 : 1;
  DrawSettings.newGraphDepth = 16;
  const int32_t cacheGraph = CreateBlankGraph(edge ? f->cacheWidth * 2 : f->cacheWidth, f->cacheHeight);
  DrawSettings.newGraphAlpha = savedAlpha;
  DrawSettings.newGraphDepth = savedDepth;
  DrawSettings.newGraphAlphaTest = savedTest;
  // Making the graph waits while the window is inactive, serving its messages: a close or a
  // mode change there ends every font, a device restoration makes them all again (with their
  // cache graphs). The record is looked up again, and a graph nobody needs is given back.
  f = FontRecordOfHandle(handle);
  // Also covers a cache graph already made during the wait, so a second one is not kept.
  if (f == nullptr || IsGraphHandleValid(f->cacheGraph)) {
    if (cacheGraph != -1) ReleaseGraphHandle(cacheGraph);
    return f == nullptr ? -1 : 0;
  }
  f->cacheGraph = cacheGraph;
  // The edge half is a sub graph over the right half of the cache graph.
  f->edgeGraph = -1;
  if (f->cacheGraph != -1 && edge)
    f->edgeGraph = CreateSubGraph(f->cacheWidth, 0, f->cacheWidth, f->cacheHeight, f->cacheGraph);
  // An edged cache without its edge half is no cache. What could not be made now (no graph
  // or texture to be had) is tried again at the next draw.
  if (f->cacheGraph != -1 && edge && f->edgeGraph == -1) {
    ReleaseGraphHandle(f->cacheGraph);
    f->cacheGraph = -1;
  }
  if (f->cacheGraph == -1) {
    f->rebuildFlag = 1;
    return -1;
  }
  // Ties rebuildFlag to this graph, so a deleted graph sets the flag and the next call builds it
  // again.
  LinkGraphDeletedFlag(f->cacheGraph, &f->rebuildFlag);
  // A fresh graph holds no glyphs, so it is filled transparent and the map is emptied to match.
  FillGraphColour(f->cacheGraph, 255, 255, 255, 0);
  ClearGlyphCache(handle);
  return 0;
}

// With slot and checkId both -1 the table picks the handle. A given slot must be free, and a given
// checkId is reused, which lets RecreateAllFonts remake a font under its old handle value. Returns
// the handle, or -1 on any failure with nothing left allocated.
int32_t CreateFontToHandle(const char* face, int32_t size, int32_t thickness, int32_t typeFlags,
                           int32_t charsetIndex, int32_t edgeSize, int32_t italic, int32_t slot,
                           int32_t checkId) {
  if (WindowDestroyedFlag == 1) return -1;
  const FontCreateSettings settings = ApplyFontCreateDefaults(size, thickness, typeFlags, edgeSize);
  size = settings.size;
  thickness = settings.thickness;
  typeFlags = settings.typeFlags;
  edgeSize = settings.edgeSize;
  // Charset index -1 follows the OEM code page: 949 picks index 2 (Hangul), any other picks index
  // 1 (Shift-JIS).
  if (charsetIndex == -1) charsetIndex = GetOEMCP() == 949 ? 2 : 1;
  if (slot == -1) {
    if (Table().IsFull()) {
      WriteLogFormat("作成できるフォントハンドル数 %d の限界を超えました", FontTableCapacity);
      return -1;
    }
  } else if (slot < 0 || slot >= FontTableCapacity || Table().records[static_cast<size_t>(slot)] != nullptr) {
    return -1;
  }
  HandleAlloc<FontRecord> alloc{};
  // Only the fully automatic case uses the table's own allocator; otherwise slot and id are built
  // here.
  if (slot == -1 && checkId == -1) {
    alloc = Table().Allocate(__FILE__, __LINE__);
  } else {
    int32_t s = slot;
    // Finds the first free slot; the IsFull check above means one exists.
    if (s == -1)
      for (s = 0; s < FontTableCapacity && Table().records[static_cast<size_t>(s)] != nullptr; ++s) {
      }
    int32_t id = checkId;
    if (id == -1) {
      // A fresh id comes from the table's counter and is masked with MaxCheckId when the handle is
      // built.
      id = Table().nextCheckId;
      Table().nextCheckId = NextCheckId(id);
    }
    alloc = Table().AllocateAt(MakeEngineHandle(s, id & MaxCheckId, HandleKind::Font), __FILE__, __LINE__);
  }
  if (alloc.record == nullptr) {
    WriteLog("フォント管理用メモリ領域の確保に失敗しました\n");
    return -1;
  }
  FontRecord& f = *alloc.record;
  const int32_t s = HandleSlot(alloc.handle);
  f.cacheGraph = -1;
  f.edgeGraph = -1;
  // On an 8-bit screen anti-aliasing is dropped before the flags are stored.
  if (GetScreenColourDepth() == 8) typeFlags &= ~static_cast<int32_t>(FontTypeAntiAlias);
  f.thickness = thickness;
  f.typeFlags = static_cast<uint32_t>(typeFlags);
  f.size = size;
  f.edgeSize = edgeSize;
  f.italic = italic;
  f.charSpacing = 0;
  // The texture cache is used only with hardware drawing; otherwise, or if it fails, the memory
  // cache is used.
  f.textureCache = ScreenState.hardware;
  f.charsetIndex = charsetIndex;
  const bool named = face != nullptr && face[0] != '\0';
  if (named) {
    // At most the buffer size minus one bytes are copied, so longer names are cut.
    std::strncpy(f.faceName, face, sizeof(f.faceName) - 1);
  }
  HFONT font = nullptr;
  if (named) {
    // Fallback order for a named face: the requested charset, then DEFAULT_CHARSET, then
    // SHIFTJIS_CHARSET. For an unnamed one: the default face, then the same face upright with the
    // default charset, then no face at all so GDI chooses.
    font = MakeGdiFont(face, size, thickness, italic, CharsetOf(charsetIndex));
    if (font == nullptr) font = MakeGdiFont(face, size, thickness, italic, DEFAULT_CHARSET);
    if (font == nullptr) font = MakeGdiFont(face, size, thickness, italic, SHIFTJIS_CHARSET);
    if (font == nullptr) WriteLog("指定のフォントの作成に失敗しました\n");
  } else {
    font = MakeGdiFont(kDefaultFace, size, thickness, italic, CharsetOf(charsetIndex));
    if (font == nullptr) font = MakeGdiFont(kDefaultFace, size, thickness, 0, DEFAULT_CHARSET);
    if (font == nullptr) font = MakeGdiFont(nullptr, size, thickness, 0, DEFAULT_CHARSET);
    if (font == nullptr) WriteLog("フォントの作成に失敗しました\n");
  }
  if (font == nullptr) return Undo(s, &f);
  // The memory DC exists only to read text metrics, from which the cell size is worked out.
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    WriteLog("ＤＣの取得に失敗しました\n");
    DeleteObject(font);
    return Undo(s, &f);
  }
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const GlyphCellSize cs = ComputeGlyphCellSize(tm.tmMaxCharWidth, tm.tmHeight, f.typeFlags, edgeSize);
  f.cellHeight = cs.cellHeight;
  f.cellSide = cs.side;
  SelectObject(dc, old);
  DeleteDC(dc);
  f.gdiFont = font;
  const bool edge = (f.typeFlags & FontTypeEdge) != 0;
  const bool aa = (f.typeFlags & FontTypeAntiAlias) != 0;
  // Texture layout: cellsPerColumn is the cache height over the cell side, so a height of 256 and
  // a side of 20 give 12.
  if (f.textureCache) {
    const TextureCacheLayout t = ComputeTextureCacheLayout(f.cellSide, FontTable.glyphCellSetting);
    f.cacheWidth = t.width;
    f.cacheHeight = t.height;
    f.cellCount = t.cellCount;
    f.cellsPerColumn = t.height / f.cellSide;
    // Set so the RebuildGlyphCacheScreen call below actually builds the graph.
    f.rebuildFlag = 1;
    // The format follows the same alpha and alpha-test choice RebuildGlyphCacheScreen makes for
    // the graph.
    const ColorFormat* format = ChooseGraphTextureFormat(aa ? 1 : 0, aa ? 0 : 1, 0, 0);
    // A work image too large for the allocator is refused before its graph is made.
    const int64_t workBytes =
        format != nullptr ? GlyphWorkImageBytes(t.width, t.height, edge, format->bytesPerPixel) : 0;
    if (format != nullptr && !IsAllocatableGlyphBlock(workBytes)) {
      WriteLog("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      return Undo(s, &f);
    }
    const int rebuilt = RebuildGlyphCacheScreen(alloc.handle);
    // The cache graph's wait may end every font or make them all again (see there): this
    // one is then gone, or already made whole under its handle.
    const FontRecord* now = FontRecordOfHandle(alloc.handle);
    if (now == nullptr) return -1;
    // A different record, or one that already owns pixels, means the font was remade during the
    // wait; that record is complete, so the handle is returned untouched.
    if (now != &f || now->workImage.pixels != nullptr || now->memoryPixels != nullptr) return alloc.handle;
    if (rebuilt < 0) {
      WriteLog("テクスチャ文字キャッシュの作成に失敗しました\n");
      // A failed texture cache is not fatal: the font drops to the memory cache below.
      f.textureCache = 0;
    } else {
      RasterImage& w = f.workImage;
      if (format != nullptr) w.format = *format;
      w.width = edge ? f.cacheWidth * 2 : f.cacheWidth;
      w.height = f.cacheHeight;
      // Rows are packed: pitch is bytes per pixel times the (possibly doubled) width.
      w.pitch = w.format.bytesPerPixel * w.width;
      w.pixels = format != nullptr
                     ? static_cast<uint8_t*>(TrackedCalloc(static_cast<int32_t>(workBytes), __FILE__, __LINE__))
                     : nullptr;
      if (w.pixels == nullptr) {
        WriteLog("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return Undo(s, &f);
      }
    }
  }
  // The memory cache is one column of cells, so cell n starts at row n times the cell side and
  // RenderGlyphsToCache clears whole rows.
  if (!f.textureCache) {
    const MemoryCacheLayout m = ComputeMemoryCacheLayout(f.cellSide, f.typeFlags, FontTable.glyphCellSetting);
    f.memoryBits = m.bits;
    f.cellCount = m.cellCount;
    f.cacheWidth = m.width;
    f.cacheHeight = m.height;
    f.cellsPerColumn = m.cellCount;
    f.memoryPitch = m.pitch;
    f.memoryPixels = IsAllocatableGlyphBlock(m.bytes)
                         ? static_cast<uint8_t*>(TrackedAlloc(static_cast<int32_t>(m.bytes), __FILE__, __LINE__))
                         : nullptr;
    if (f.memoryPixels == nullptr) {
      WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return Undo(s, &f);
    }
  }
  // Sets up the cell numbering for whichever cache was built.
  ClearGlyphCache(alloc.handle);
  f.watcher = nullptr;
  return alloc.handle;
}

// Frees the GDI font, the memory cache, the graphs and the work image. It then sets the watcher to
// 1, clears the default handle if this was the default, and frees the slot last.
int ReleaseFontHandle(int32_t handle) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr) return -1;
  if (f->gdiFont != nullptr) DeleteObject(static_cast<HFONT>(f->gdiFont));
  if (f->memoryPixels != nullptr) TrackedFree(f->memoryPixels);
  if (IsGraphHandleValid(f->cacheGraph)) {
    // The edge graph is a sub graph of the cache graph and is released first.
    if (f->edgeGraph != -1) ReleaseGraphHandle(f->edgeGraph);
    ReleaseGraphHandle(f->cacheGraph);
  }
  f->cacheGraph = f->edgeGraph = -1;
  if (f->workImage.pixels != nullptr) TrackedFree(f->workImage.pixels);
  if (f->watcher != nullptr) *f->watcher = 1;
  if (FontTable.defaults.handle == handle) FontTable.defaults.handle = -1;
  return Table().Release(handle);
}

// Draws each unit into the next round-robin cell and points its map entry at that cell. Returns
// the last cell written, or null when drawing settings are locked or the input is empty. DC or GDI
// failures end the program through FatalExit.
GlyphCell* RenderGlyphsToCache(int32_t handle, int32_t count, const GlyphUnit* units) {
  if (DrawSettings.DrawSettingsLock) return nullptr;
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr || units == nullptr || count <= 0) return nullptr;
  // Queued glyph quads may still read cells about to be overwritten.
  if (f->textureCache) FlushVertexBatch();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = dc != nullptr ? SelectObject(dc, static_cast<HFONT>(f->gdiFont)) : nullptr;
  if (dc == nullptr || old == nullptr) FatalExit("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int32_t e = (f->typeFlags & FontTypeEdge) ? f->edgeSize : 0;
  const bool gray = (f->typeFlags & FontTypeAntiAlias) != 0;
  const UINT format = gray ? GGO_GRAY4_BITMAP : GGO_BITMAP;
  // Identity transform: each FIXED is {fract, value}, so {0, 1} is 1.0.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GlyphCell* last = nullptr;
  // The work-image area this call wrote, copied to the cache graph once at the end: one
  // texture update per call instead of one per glyph.
  PixelRect dirty{f->cacheWidth, f->cacheHeight, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const GlyphUnit& u = units[i];
    GlyphCell& cell = f->cells[static_cast<size_t>(f->nextCell)];
    // Evicts the cell's previous character by clearing that character's map entry, so the map
    // never points at a reused cell.
    if (cell.inUse && cell.mapEntry != nullptr) *cell.mapEntry = CharMapEntry{0, nullptr};
    cell.inUse = 0;
    CharMapEntry& entry = f->charMap[u.Code()];
    entry = {1, &cell};
    cell.mapEntry = &entry;
    cell.inUse = 1;
    const int32_t side = f->cellSide;
    const int32_t cx = CellX(*f, cell.cellIndex), cy = CellY(*f, cell.cellIndex);
    if (f->textureCache) {
      ZeroImageRect(&f->workImage, cx, cy, side, side);
      // The edge copy of a cell sits cacheWidth pixels to the right in the work image.
      if (e) ZeroImageRect(&f->workImage, f->cacheWidth + cx, cy, side, side);
    } else {
      std::memset(f->memoryPixels + static_cast<size_t>(cy) * f->memoryPitch, 0,
                  static_cast<size_t>(side) * f->memoryPitch);
    }
    // A two-byte unit becomes one code with the lead byte high: 0x82 and 0xA0 give 0x82A0.
    const UINT code = u.second != 0 ? static_cast<UINT>(u.first << 8 | u.second) : u.first;
    GLYPHMETRICS gm{};
    // With no buffer, GetGlyphOutlineA returns only the bitmap size in bytes, or 0 for an empty
    // glyph.
    const DWORD bytes = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &identity);
    if (bytes == GDI_ERROR) FatalExit("GetGlyphOutline 関数が失敗しました");
    cell.advance = static_cast<int16_t>(gm.gmCellIncX);
    // A glyph with an empty bitmap draws nothing, like a space.
    if (IsBlankUnit(u) || bytes == 0 || gm.gmBlackBoxY == 0) {
      cell.boxWidth = cell.boxHeight = 0;
      cell.xOffset = cell.yOffset = 0;
    } else {
      // Row size is the byte count over the rows, rounded down to a multiple of 4 as GDI pads
      // rows; 96 bytes in 12 rows gives 8. The buffer adds one zeroed row above and one below, and
      // the bitmap is read into it one row in.
      const int32_t rowBytes = static_cast<int32_t>(bytes / gm.gmBlackBoxY) / 4 * 4;
      const int64_t bufferBytes = int64_t{bytes} + 2 * int64_t{rowBytes};
      auto* buffer =
          IsAllocatableGlyphBlock(bufferBytes)
              ? static_cast<uint8_t*>(TrackedCalloc(static_cast<int32_t>(bufferBytes), __FILE__, __LINE__))
              : nullptr;
      if (buffer == nullptr) FatalExit("アンチエイリアス文字取得用バッファの確保に失敗しました");
      if (GetGlyphOutlineA(dc, code, format, &gm, bytes, buffer + rowBytes, &identity) == GDI_ERROR)
        FatalExit("GetGlyphOutline 関数が失敗しました");
      cell.xOffset = static_cast<int16_t>(gm.gmptGlyphOrigin.x);
      // Converts GDI's baseline-relative origin to an offset from the cell top: ascent 14 and
      // origin y 12 give 2.
      cell.yOffset = static_cast<int16_t>(tm.tmAscent - gm.gmptGlyphOrigin.y);
      // The box is clipped so that it plus an edge on each side fits in the cell.
      cell.boxWidth = static_cast<int16_t>(std::min<int32_t>(gm.gmBlackBoxX, side - 2 * e));
      cell.boxHeight = static_cast<int16_t>(std::min<int32_t>(gm.gmBlackBoxY, side - 2 * e));
      WriteGlyphToCache(*f, cell.cellIndex, buffer + rowBytes, rowBytes, static_cast<int32_t>(gm.gmBlackBoxX),
                 static_cast<int32_t>(gm.gmBlackBoxY), gray, e);
      TrackedFree(buffer);
    }
    if (f->textureCache) {
      // Without an edge the whole cell goes to the graph, with one the box in both halves.
      const int32_t bw = e == 0 ? side : std::min(cell.boxWidth + 2 * e, side);
      const int32_t bh = e == 0 ? side : std::min(cell.boxHeight + 2 * e, side);
      dirty.left = std::min(dirty.left, cx);
      dirty.top = std::min(dirty.top, cy);
      dirty.right = std::max(dirty.right, cx + bw);
      dirty.bottom = std::max(dirty.bottom, cy + bh);
    }
    // An edge adds its width on both sides to the advance and the box.
    if (e) {
      cell.advance = static_cast<int16_t>(cell.advance + 2 * e);
      cell.boxWidth = static_cast<int16_t>(cell.boxWidth + 2 * e);
      cell.boxHeight = static_cast<int16_t>(cell.boxHeight + 2 * e);
    }
    // Wraps to cell 0 after the last cell, so the oldest glyph is overwritten next.
    f->nextCell = f->nextCell + 1 >= f->cellCount ? 0 : f->nextCell + 1;
    last = &cell;
  }
  if (f->textureCache && dirty.left < dirty.right && dirty.top < dirty.bottom) {
    // One transfer for the glyph half, then the same rectangle shifted cacheWidth to the right for
    // the edge half.
    TransferImageToGraph(nullptr, nullptr, nullptr, nullptr, 0, &f->workImage, nullptr, &dirty, dirty.left, dirty.top,
                         f->cacheGraph, 0);
    if (e != 0) {
      const PixelRect right{f->cacheWidth + dirty.left, dirty.top, f->cacheWidth + dirty.right, dirty.bottom};
      TransferImageToGraph(nullptr, nullptr, nullptr, nullptr, 0, &f->workImage, nullptr, &right, right.left, right.top,
                           f->cacheGraph, 0);
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return last;
}

// Splits text into units and renders only those not already cached, each once. Copies all units to
// units and their count to unitCount when given. Strings up to 256 bytes use static arrays; longer
// ones use one heap block holding both arrays. No more than cellCount new glyphs are rendered per
// call.
int StageStringGlyphs(int32_t maxBytes, const char* text, int32_t handle, GlyphUnit* units, int32_t* unitCount) {
  FontRecord* f = FontRecordOfHandle(handle);
  if (f == nullptr || text == nullptr) return -1;
  int32_t length = lstrlenA(text);
  if (maxBytes != -1 && maxBytes < length) length = maxBytes;
  static std::array<GlyphUnit, 256> staticUnits;
  static std::array<GlyphUnit, 256> staticNew;
  GlyphUnit* all = staticUnits.data();
  GlyphUnit* fresh = staticNew.data();
  void* block = nullptr;
  if (length > 256) {
    block = TrackedAllocItems(length, 2 * sizeof(GlyphUnit), __FILE__, __LINE__);  // all, then fresh
    if (block == nullptr) return -1;
    all = static_cast<GlyphUnit*>(block);
    fresh = all + length;
  }
  // Mode 2 for the Hangul charset index, 0 otherwise, picks how IsLeadByte reads lead bytes.
  const int32_t mode = f->charsetIndex == 2 ? 2 : 0;
  int32_t count = 0, freshCount = 0;
  for (int32_t i = 0; i < length;) {
    GlyphUnit u{static_cast<uint8_t>(text[i]), 0, 0};
    // A lead byte in the last position is taken as a one-byte unit.
    if (IsLeadByte(text + i, mode) && i + 1 < length) {
      u.second = static_cast<uint8_t>(text[i + 1]);
      i += 2;
    } else {
      i += 1;
    }
    all[count++] = u;
    CharMapEntry& entry = f->charMap[u.Code()];
    // Marking the entry now means a repeated character in the same string is collected once: a
    // string of the same two-byte character twice yields one fresh unit.
    if (entry.cached == 0 && freshCount < f->cellCount) {
      entry.cached = 1;
      fresh[freshCount++] = u;
    }
  }
  // The temporary marks are undone before rendering, so an entry never claims to be cached without
  // a cell; RenderGlyphsToCache marks the ones it actually draws.
  for (int32_t i = 0; i < freshCount; ++i) f->charMap[fresh[i].Code()].cached = 0;
  if (freshCount > 0) RenderGlyphsToCache(handle, freshCount, fresh);
  if (units != nullptr) std::memcpy(units, all, static_cast<size_t>(count) * sizeof(GlyphUnit));
  if (unitCount != nullptr) *unitCount = count;
  if (block != nullptr) TrackedFree(block);
  return 0;
}

// Notes the default font's settings, releases every live font, then makes only a new default: with
// the old settings if one existed, else the built-in face at size 16, thickness 6. Handles to
// other fonts die here.
int RebuildFontTable() {
  WriteLog("フォントの初期化を行います\n");
  IncreaseLogIndent();
  DefaultFontSettingsRecord old{};
  char oldFace[256] = "";
  const FontRecord* d = FontRecordOfHandle(FontTable.defaults.handle);
  if (d != nullptr) {
    std::memcpy(oldFace, d->faceName, sizeof(oldFace));
    old.thickness = d->thickness;
    old.typeFlags = d->typeFlags;
    old.size = d->size;
    old.edgeSize = d->edgeSize;
    old.charsetIndex = d->charsetIndex;
    old.italic = d->italic;
  }
  const bool hadDefault = d != nullptr;
  Table().ForEachLive([](int32_t h) { ReleaseFontHandle(h); });
  if (hadDefault)
    FontTable.defaults.handle = CreateFontToHandle(oldFace, old.size, old.thickness,
                                                   static_cast<int32_t>(old.typeFlags), old.charsetIndex,
                                                   old.edgeSize, old.italic, -1, -1);
  else
    FontTable.defaults.handle = CreateFontToHandle("", 16, 6, -1, -1, -1, 0, -1, -1);
  DecreaseLogIndent();
  WriteLog("フォントの初期化は正常に終了しました\n");
  return 0;
}

int StartFontSystem() {
  // The table is not reset: the rebuild below releases what is left in it, and the check-id
  // counter runs on, so a handle of fonts deleted by the last end of graphics (a stop, a
  // screen-mode change) never names a font made after this start.
  FontTable.glyphCellSetting = 0;
  // Defaults stored here are for SyncDefaultFont; the rebuild below makes the first default from
  // its own built-in values.
  FontTable.defaults = DefaultFontSettingsRecord{};
  FontTable.defaults.handle = -1;
  FontTable.defaults.size = 16;
  FontTable.defaults.thickness = 6;
  FontTable.defaults.typeFlags = 0;
  FontTable.defaults.charsetIndex = 1;
  FontTable.defaults.edgeSize = 1;
  return RebuildFontTable();
}

// The rebuild releases every font and makes a default, which is then released too, leaving the
// table empty.
int EndFontSystem() {
  RebuildFontTable();
  ReleaseFontHandle(FontTable.defaults.handle);
  FontTable.defaults.handle = -1;
  return 0;
}

// Remakes the default font only when any stored setting differs from the live default, or no
// default exists. The edge size is passed only for edged fonts, -1 otherwise.
int SyncDefaultFont() {
  const DefaultFontSettingsRecord& s = FontTable.defaults;
  const FontRecord* d = FontRecordOfHandle(s.handle);
  if (d != nullptr && std::strcmp(d->faceName, s.faceName) == 0 && d->typeFlags == s.typeFlags &&
      d->size == s.size && d->thickness == s.thickness && d->charsetIndex == s.charsetIndex &&
      d->edgeSize == s.edgeSize && d->italic == s.italic)
    return 0;
  ReleaseFontHandle(s.handle);
  FontTable.defaults.handle =
      CreateFontToHandle(s.faceName, s.size, s.thickness, static_cast<int32_t>(s.typeFlags), s.charsetIndex,
                         (s.typeFlags & FontTypeEdge) ? s.edgeSize : -1, s.italic, -1, -1);
  SetFontCharSpacing(s.charSpacing, FontTable.defaults.handle);
  return 0;
}

// The face argument is ignored; -1 means size 16 or thickness 6.
int ChooseDefaultFontMetrics(const char* /*face*/, int32_t size, int32_t thickness) {
  FontTable.defaults.size = size == -1 ? 16 : size;
  FontTable.defaults.thickness = thickness == -1 ? 6 : thickness;
  return SyncDefaultFont();
}

// Remakes every live font in place: settings are copied out first, since the release frees the
// record, and the same slot and check id give the same handle value. Spacing and the default
// handle are set again afterwards.
int RecreateAllFonts() {
  for (int32_t slot = 0; slot < FontTableCapacity; ++slot) {
    FontRecord* f = Table().records[static_cast<size_t>(slot)];
    if (f == nullptr) continue;
    char face[256];
    std::memcpy(face, f->faceName, sizeof(face));
    const int32_t id = f->checkId, type = static_cast<int32_t>(f->typeFlags), charset = f->charsetIndex,
                  size = f->size, thickness = f->thickness, edge = f->edgeSize, italic = f->italic,
                  spacing = f->charSpacing;
    const int32_t handle = MakeEngineHandle(slot, id, HandleKind::Font);
    const bool wasDefault = FontTable.defaults.handle == handle;
    // The handle lives on, so its watcher is not told of a release: it stays attached to the
    // new record and hears only of a font that could not be made again.
    int32_t* watcher = f->watcher;
    f->watcher = nullptr;
    ReleaseFontHandle(handle);
    const int32_t again = CreateFontToHandle(face, size, thickness, type, charset, edge, italic, slot, id);
    // If the font could not be made again, this call fails on the -1 handle and changes nothing.
    SetFontCharSpacing(spacing, again);
    if (FontRecord* made = FontRecordOfHandle(again); made != nullptr)
      made->watcher = watcher;
    else if (watcher != nullptr)
      *watcher = 1;
    if (wasDefault) FontTable.defaults.handle = again;
  }
  return 0;
}

}  // namespace quelt
