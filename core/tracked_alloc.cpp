/*
 * Places a TrackedBlockHeader in front of every block and links it at the head of a doubly linked
 * list that ends at the static TrackedListEnd; callers get the bytes after the header. Each header
 * holds a guard copy of its own fields, refreshed whenever it or a neighbour's link changes, so
 * CheckTrackedBlocks can detect a header changed from outside. Allocation, release and
 * reallocation update the byte total and block count, then trace, log totals or check headers as
 * the TrackedAllocator switches say. All list and total changes run under one recursive lock.
 */
#include "core/tracked_alloc.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/platform.h"

namespace quelt {

TrackedAllocState TrackedAllocator = {nullptr, 0, 0, 0, 0, 0, 0, 0};
TrackedBlockHeader TrackedListEnd = {};

namespace {

// The engine's own threads (a movie's decode thread) allocate beside the main thread: the
// list, the totals and the serial counter change under one lock. It is recursive because a
// trace writes the log, and a long log line allocates.
std::recursive_mutex& ListLock() {
  static std::recursive_mutex lock;
  return lock;
}
using ListGuard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(TrackedBlockHeader));
constexpr size_t kGuardedBytes = sizeof(TrackedBlockHeader::guard);
// Keeps size plus header within INT32_MAX: with a 64-byte header, the largest block is 2147483647
// - 64 = 2147483583 bytes.
constexpr int32_t kMaxBlockSize = INT32_MAX - kHeaderSize;

void RefreshGuard(TrackedBlockHeader* header) {
  // The guard is a byte copy of everything from name through prev; a null neighbour, such as the
  // head's prev, is skipped.
  if (header) std::memcpy(header->guard, header, kGuardedBytes);
}

void SetNameAndLine(TrackedBlockHeader* header, const char* file, int32_t line) {
  std::memset(header->name, 0, sizeof header->name);
  if (file) {
    size_t length = std::strlen(file);
    const size_t keep = sizeof header->name - 1;
    // A longer name keeps its tail: a 20-character name keeps its last 15 characters, and the
    // memset leaves the 16th byte as the terminator.
    std::memcpy(header->name, length >= keep ? file + (length - keep) : file, length >= keep ? keep : length);
  }
  // A line of -1 stores 65535; lines above 65535 wrap modulo 65536.
  header->line = static_cast<uint16_t>(line);
}

// The running sums wrap rather than overflow (they cannot exceed the address space anyway).
void AddToTotal(int32_t bytes) {
  TrackedAllocator.totalBytes =
      static_cast<int32_t>(static_cast<uint32_t>(TrackedAllocator.totalBytes) + static_cast<uint32_t>(bytes));
}

bool Traced(int32_t size) {
  // Every block is traced when the filter is negative or traceAll is 1; otherwise only blocks
  // whose size equals the filter are traced.
  return TrackedAllocator.sizeFilter < 0 || size == TrackedAllocator.sizeFilter || TrackedAllocator.traceAll == 1;
}

void Trace(const char* what, const TrackedBlockHeader* header) {
  if (!Traced(header->size)) return;
  WriteLog(what);
  DumpTrackedBlock(header);
}

bool SizeFits(int64_t size) { return size >= 0 && size <= kMaxBlockSize; }

// A request the heap cannot meet, whether it said so or the size was never a block's: the
// live blocks go to the log so the failure can be read there.
void* AllocationFailed() {
  DumpAllTrackedBlocks();
  CheckTrackedBlocks();
  return nullptr;
}

}  // namespace

void* TrackedAlloc(int32_t size, const char* file, int32_t line) {
  // A negative or oversized size fails before the heap is asked, and the live blocks are dumped
  // just as for a heap failure.
  if (!SizeFits(size)) return AllocationFailed();
  auto* header = static_cast<TrackedBlockHeader*>(PlatformHeapAlloc(static_cast<size_t>(size) + kHeaderSize));
  if (!header) return AllocationFailed();
  const ListGuard guard(ListLock());
  header->size = size;
  SetNameAndLine(header, file, line);
  header->id = TrackedAllocator.nextId++;

  // The first allocation links the sentinel, so the list ends at TrackedListEnd rather than at
  // null, and every walk stops there.
  if (!TrackedAllocator.head) TrackedAllocator.head = &TrackedListEnd;
  TrackedBlockHeader* oldHead = TrackedAllocator.head;
  oldHead->prev = header;
  header->next = oldHead;
  header->prev = nullptr;
  TrackedAllocator.head = header;
  RefreshGuard(header);
  // The old head's prev has just changed; without a fresh guard, the next check would report it as
  // corrupt.
  RefreshGuard(oldHead);

  AddToTotal(size);
  ++TrackedAllocator.blockCount;
  Trace("mem alloc  ", header);
  if (TrackedAllocator.totals == 1) LogAllocTotals();
  if (TrackedAllocator.check == 1) CheckTrackedBlocks();
  return TrackedDataOf(header);
}

void* TrackedAllocItems(int64_t count, int32_t each, const char* file, int32_t line) {
  // Checked by division so the product is never formed when it cannot fit: with each 1000, any
  // count above 2147483 fails. An `each` of 0 yields a zero-size block.
  if (count < 0 || each < 0 || (each > 0 && count > kMaxBlockSize / each)) return AllocationFailed();
  return TrackedAlloc(static_cast<int32_t>(count * each), file, line);
}

void* TrackedCalloc(int32_t size, const char* file, int32_t line) {
  void* block = TrackedAlloc(size, file, line);
  // Zeroing happens only on success; a size of 0 writes nothing.
  if (block) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

int TrackedFree(void* block) {
  if (!block) return 0;
  const ListGuard guard(ListLock());
  TrackedBlockHeader* header = TrackedHeaderOf(block);
  AddToTotal(-header->size);
  --TrackedAllocator.blockCount;
  // The check runs before unlinking, so the header being freed is checked too.
  if (TrackedAllocator.check == 1) CheckTrackedBlocks();

  TrackedBlockHeader* next = header->next;
  TrackedBlockHeader* prev = header->prev;
  if (next) next->prev = prev;
  if (prev) prev->next = next;
  // Freeing the newest block moves the head to the next older one; after the last block goes, the
  // head is the sentinel.
  if (TrackedAllocator.head == header) TrackedAllocator.head = next;
  RefreshGuard(next);
  RefreshGuard(prev);

  Trace("mem free  ", header);
  if (TrackedAllocator.totals == 1) LogAllocTotals();
  return PlatformHeapFree(header);
}

void* TrackedRealloc(void* block, int32_t size, const char* file, int32_t line) {
  if (!block) return TrackedAlloc(size, file, line);
  // The original block is left untouched and stays linked.
  if (!SizeFits(size)) {
    DumpAllTrackedBlocks();
    return nullptr;
  }
  // The neighbours point at the block until it is relinked: nobody walks the list meanwhile.
  const ListGuard guard(ListLock());
  TrackedBlockHeader* old = TrackedHeaderOf(block);
  const int32_t oldSize = old->size;
  // Recorded before the header moves, since the old address is no longer a valid block afterwards.
  const bool wasHead = TrackedAllocator.head == old;
  auto* header = static_cast<TrackedBlockHeader*>(PlatformHeapReAllocZero(
      old, static_cast<size_t>(oldSize) + kHeaderSize, static_cast<size_t>(size) + kHeaderSize));
  if (!header) {
    DumpAllTrackedBlocks();
    return nullptr;
  }
  SetNameAndLine(header, file, line);
  header->id = TrackedAllocator.nextId++;
  // The links read from the reallocated header still name the old neighbours, which are pointed
  // back at the new address here.
  if (header->next) header->next->prev = header;
  if (header->prev) header->prev->next = header;
  if (wasHead) TrackedAllocator.head = header;
  // The total moves by the difference: shrinking from 100 to 40 bytes subtracts 60.
  AddToTotal(size - oldSize);
  header->size = size;
  RefreshGuard(header);
  RefreshGuard(header->next);
  RefreshGuard(header->prev);

  Trace("mem realloc  ", header);
  if (TrackedAllocator.totals == 1) LogAllocTotals();
  if (TrackedAllocator.check == 1) CheckTrackedBlocks();
  return TrackedDataOf(header);
}

int CheckTrackedBlocks() {
  const ListGuard guard(ListLock());
  if (!TrackedAllocator.head) return 0;
  for (TrackedBlockHeader* header = TrackedAllocator.head; header && header != &TrackedListEnd;
       header = header->next) {
    // A mismatch means the header's fields changed without RefreshGuard, for instance through a
    // write past the end of the previous block.
    if (std::memcmp(header, header->guard, kGuardedBytes) != 0) {
      WriteLog("以下のメモリ確保情報が破損しました");
      DumpTrackedBlock(header);
      return -1;
    }
  }
  return 0;
}

void DumpTrackedBlock(const TrackedBlockHeader* header) {
  // 16 bytes shown: the fixed text stays far below the buffer size.
  char line[320];
  const auto* data = reinterpret_cast<const unsigned char*>(header + 1);
  // Between 0 and 16 data bytes are shown.
  int shown = header->size < 16 ? header->size : 16;
  if (shown < 0) shown = 0;
  char name[sizeof header->name];
  std::memcpy(name, header->name, sizeof name);
  name[sizeof name - 1] = 0;
  int length = std::snprintf(line, sizeof line, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  addr:%08x  data:<",
                             header->size, header->size / 1024.0, name, header->line, header->id,
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
  // Bytes from 0x20 to 0x7F appear as themselves and all others as '.', so the text part stays
  // printable.
  for (int i = 0; i < shown; ++i) line[length++] = (data[i] >= 0x20 && data[i] <= 0x7F) ? static_cast<char>(data[i]) : '.';
  std::memcpy(line + length, "> [", 3);
  length += 3;
  for (int i = 0; i < shown; ++i) length += std::snprintf(line + length, sizeof line - length, "%02x ", data[i]);
  line[length - 1] = ']';
  line[length++] = '\n';
  line[length] = 0;
  WriteLog(line);
}

void DumpAllTrackedBlocks() {
  const ListGuard guard(ListLock());
  WriteLog("\n");
  WriteLog("Alloc memory dump\n");
  if (TrackedAllocator.head) {
    for (TrackedBlockHeader* header = TrackedAllocator.head; header && header != &TrackedListEnd;
         header = header->next) {
      DumpTrackedBlock(header);
    }
  }
  LogAllocTotals();
  WriteLog("\n");
}

void LogAllocTotals() {
  const ListGuard guard(ListLock());
  WriteLogFormat("\tTotal size:%d(%.3fkb)  Alloc num:%d", TrackedAllocator.totalBytes,
                 TrackedAllocator.totalBytes / 1024.0, TrackedAllocator.blockCount);
}

}  // namespace quelt
