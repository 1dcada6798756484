/*
 * Keeps the fixed table of graph records that graph handles name. A handle holds a slot and a
 * check id. GetGraphRecord gives the record only while the slot holds a record with that check id,
 * so a deleted graph's handle stops resolving. count tracks the live records, and highWater bounds
 * the slots the scans visit; AllocateGraphHandle and ReleaseGraphHandle keep both. Sub graphs
 * share their parent's OriginalImage by reference count and their source file record through
 * SetGraphSourceFile.
 */
#include "graphics/graph_table.h"

#include "core/fatal_exit.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/tracked_alloc.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graphics_hooks.h"
#include "graphics/original_image.h"
#include "graphics/screen_mode.h"

namespace quelt {

GraphTableRecord GraphTable{};

namespace {

constexpr int32_t MakeGraphHandle(int32_t slot, int32_t checkId) {
  return MakeEngineHandle(slot, checkId, HandleKind::Graph);
}

}  // namespace

void ResetGraphTableCounts() {
  // Graphs that outlived the last graphics run (a shutdown that kept them) are deleted:
  // their handles must not stay valid on the new back end.
  for (int32_t slot = 0; slot < GraphTableCapacity; ++slot) {
    const GraphRecord* record = GraphTable.slots[static_cast<size_t>(slot)];
    if (record != nullptr) ReleaseGraphHandle(MakeGraphHandle(slot, record->checkId));
  }
  // Zeroed after the loop; the loop scans the whole capacity, not just up to highWater.
  GraphTable.count = 0;
  GraphTable.highWater = 0;
}

int32_t AllocateGraphHandle() {
  GraphTableRecord& t = GraphTable;
  // With a full table, the log call's result is returned in place of a handle.
  if (t.count >= GraphTableCapacity) return WriteLog("グラフィックの数が許容量を越えました\n");
  // New graphs take highWater's slot. Only once that reaches capacity is the table searched from
  // slot 0. With slots 0..9 used, slot 3 released and highWater at 10, the next graph gets slot
  // 10.
  int32_t slot = t.highWater;
  if (slot >= GraphTableCapacity) {
    slot = 0;
    while (slot < GraphTableCapacity && t.slots[static_cast<size_t>(slot)] != nullptr) ++slot;
  }
  auto* record = static_cast<GraphRecord*>(TrackedCalloc(sizeof(GraphRecord), __FILE__, __LINE__));
  if (record == nullptr) FatalExit("メモリの確保に失敗しました");
  record->checkId = t.nextCheckId;
  // The check id advances on each allocation, so a reused slot gives a handle that differs from
  // the old one.
  t.nextCheckId = NextCheckId(t.nextCheckId);
  record->handle = MakeGraphHandle(slot, record->checkId);
  record->linkedMovie = -1;
  t.slots[static_cast<size_t>(slot)] = record;
  ++t.count;
  // highWater grows only when the top slot is the one taken.
  if (slot == t.highWater) ++t.highWater;
  return record->handle;
}

GraphRecord* GetGraphRecord(int32_t handle) {
  // A negative result means another handle kind or an out-of-range slot.
  const int32_t slot = HandleSlotIn(handle, HandleKind::Graph, GraphTableCapacity);
  if (slot < 0) return nullptr;
  GraphRecord* record = GraphTable.slots[static_cast<size_t>(slot)];
  if (record == nullptr || !HandleCheckIdIs(handle, record->checkId)) return nullptr;
  return record;
}

int IsGraphHandleValid(int32_t value) { return GetGraphRecord(value) != nullptr ? 1 : 0; }

int ReleaseGraphHandle(int32_t handle) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  // Nothing goes on pointing into a graph that is gone: drawing goes back to the back
  // screen, and the blend image away.
  if (handle == DrawSettings.drawScreen) SwitchDrawScreen(DrawScreenBack);
  if (handle == DrawSettings.blendGraph) ForgetBlendGraph();
  if (GraphicsLayerHooks.closeMovie != nullptr) GraphicsLayerHooks.closeMovie(record->linkedMovie);
  record->linkedMovie = -1;

  if (OriginalImage* image = record->image; image != nullptr) {
    // Only a software image has a MEMIMG to release.
    if (image->description[FormatByteTexture] == 0) ReleaseMemImg(&record->memImg);
    // The image is shared with sub graphs and freed only at its last reference.
    if (--image->refCount <= 0) FreeOriginalImage(image);
    record->image = nullptr;
  }
  TrackedFree(record->ownedBlock1);
  record->ownedBlock1 = nullptr;
  TrackedFree(record->ownedBlock2);
  record->ownedBlock2 = nullptr;
  // Drops this graph's reference to its source file record.
  SetGraphSourceFile(handle, nullptr, -1);
  // SetGraphSourceFile does not move the record; it is still the one in the slot.

  GraphTableRecord& t = GraphTable;
  const int32_t slot = HandleSlot(handle);
  --t.count;
  // highWater falls only when the top slot is released, and then past every empty slot below it.
  // With slots 0, 1 and 4 used and highWater 5, releasing 4 leaves highWater at 2.
  if (slot == t.highWater - 1) {
    int32_t top = slot;
    while (top > 0 && t.slots[static_cast<size_t>(top - 1)] == nullptr) --top;
    t.highWater = t.count == 0 ? 0 : top;
  }
  // Any flag linked by LinkGraphDeletedFlag is set to 1.
  if (record->deletedFlag != nullptr) *record->deletedFlag = 1;
  TrackedFree(record);
  t.slots[static_cast<size_t>(slot)] = nullptr;
  return 0;
}

int DeleteAllGraphs() {
  // Nothing is deleted while graphics are not running.
  if (ScreenState.started == 0) return 0;
  for (int32_t slot = 0; slot < GraphTable.highWater; ++slot) {
    const GraphRecord* record = GraphTable.slots[static_cast<size_t>(slot)];
    if (record != nullptr) ReleaseGraphHandle(MakeGraphHandle(slot, record->checkId));
  }
  return 0;
}

int LinkGraphDeletedFlag(int32_t handle, int32_t* flag) {
  GraphRecord* record = GetGraphRecord(handle);
  if (record == nullptr) return -1;
  record->deletedFlag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

int QueryGraphDimensions(int32_t handle, int32_t* width, int32_t* height) {
  int32_t w = 0;
  int32_t h = 0;
  // The back and front screens report the screen's size.
  if (handle == DrawScreenBack || handle == DrawScreenFront) {
    w = ScreenState.width;
    h = ScreenState.height;
  } else {
    const GraphRecord* record = GetGraphRecord(handle);
    if (record == nullptr) return -1;
    w = record->width;
    h = record->height;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int32_t CreateSubGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source) {
  // While the draw settings are locked, 0 is returned and no graph is made.
  if (DrawSettings.DrawSettingsLock) return 0;
  const GraphRecord* src = GetGraphRecord(source);
  if (src == nullptr) return -1;
  if (x < 0 || y < 0 || x >= src->width || y >= src->height) return -1;
  // The size is clipped at the source's edges: source width 100, x 90, width 20 gives 10.
  const int32_t w = width < src->width - x ? width : src->width - x;
  const int32_t h = height < src->height - y ? height : src->height - y;
  const int32_t graph = AllocateGraphHandle();
  // The new handle is released when the sub graph cannot be set up.
  if (InitSubGraph(source, graph, x, y, w, h) < 0) {
    ReleaseGraphHandle(graph);
    return -1;
  }
  return graph;
}

int InitSubGraph(int32_t source, int32_t target, int32_t x, int32_t y, int32_t width,
                 int32_t height) {
  GraphRecord* src = GetGraphRecord(source);
  GraphRecord* dst = GetGraphRecord(target);
  if (src == nullptr || dst == nullptr || src->image == nullptr) return -1;
  // A rectangle without pixels would leave a graph nothing can draw.
  if (width <= 0 || height <= 0) return -1;
  dst->image = src->image;
  ++dst->image->refCount;
  SetGraphSourceFile(target, nullptr, source);
  // A parent whose pixels came from the far end of the int range keeps its sub graphs there:
  // their reload offset must not wrap round into the file.
  dst->sourceX = SaturatingEnd(src->sourceX, x);
  dst->sourceY = SaturatingEnd(src->sourceY, y);
  dst->turned = src->turned;
  // Offsets add up through parents, so a sub graph of a sub graph sits at the sum of the offsets
  // in the shared surface.
  dst->x = src->x + x;
  dst->y = src->y + y;
  dst->width = width;
  dst->height = height;
  // The draw info is built last, from the fields set above.
  return BuildGraphDrawInfo(target) < 0 ? -1 : 0;
}

}  // namespace quelt
