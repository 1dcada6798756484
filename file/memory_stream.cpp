/*
 * Implements a read-only stream over a caller-owned memory block; the stream record comes from the
 * tracked allocator and is addressed by its pointer cast to a StreamHandle. Seek clamps its target
 * into 0..size and clears the end flag. Read copies whole items, sets the end flag only when
 * called at or past the end, and reports a trailing partial item as one item. The block is never
 * copied or freed here, so it must outlive the stream.
 */
#include <cstring>

#include "core/tracked_alloc.h"
#include "file/file_access.h"

namespace quelt {

namespace {
MemoryStream* AsMemoryStream(StreamHandle stream) { return reinterpret_cast<MemoryStream*>(stream); }
}  // namespace

MemoryStream* OpenMemoryStream(const void* data, int32_t size) {
  auto* stream = static_cast<MemoryStream*>(TrackedAlloc(sizeof(MemoryStream), __FILE__, __LINE__));
  if (!stream) return nullptr;
  stream->data = static_cast<const uint8_t*>(data);
  stream->size = size < 0 || !data ? 0 : size;  // a null block holds nothing
  stream->position = 0;
  stream->eof = 0;
  return stream;
}

// Frees only the stream record, not the block it reads.
int32_t CloseMemoryStream(StreamHandle stream) {
  TrackedFree(AsMemoryStream(stream));
  return 0;
}

// A null stream (a failed open) gives -1 from every operation but idle and close.
int32_t MemoryStreamTell(StreamHandle stream) { return stream ? AsMemoryStream(stream)->position : -1; }
int32_t MemoryStreamEof(StreamHandle stream) { return stream ? AsMemoryStream(stream)->eof : -1; }
int32_t MemoryStreamIdle(StreamHandle) { return 1; }

int32_t MemoryStreamSeek(StreamHandle stream, int32_t offset, int32_t origin) {
  if (!stream) return -1;
  MemoryStream& s = *AsMemoryStream(stream);
  int64_t target = 0;
  if (!SeekTarget(offset, origin, s.position, s.size, &target)) return -1;
  if (target < 0) target = 0;
  if (target > s.size) target = s.size;
  s.position = static_cast<int32_t>(target);
  s.eof = 0;
  return 0;
}

int32_t MemoryStreamRead(void* dest, int32_t itemSize, int32_t itemCount, StreamHandle stream) {
  if (!stream) return -1;
  MemoryStream& s = *AsMemoryStream(stream);
  if (itemSize <= 0 || itemCount <= 0) return 0;
  if (!dest) return -1;
  if (s.position >= s.size) {
    s.eof = 1;
    return 0;
  }
  const int64_t left = s.size - s.position;
  int64_t count = itemCount;
  // Example: size 10, position 4, itemSize 4, itemCount 3: 12 > 6, so count becomes 1 and 4 bytes
  // are copied; the next read finds 2 bytes left, count 0, and takes the partial-item path below.
  if (int64_t{itemSize} * count > left) count = left / itemSize;
  auto* out = static_cast<uint8_t*>(dest);
  s.eof = 0;
  if (count != 0) {
    const int64_t bytes = count * itemSize;
    std::memcpy(out, s.data + s.position, static_cast<size_t>(bytes));
    s.position += static_cast<int32_t>(bytes);
    return static_cast<int32_t>(count);
  }
  // Less than one whole item left: it is copied and counts as one item.
  std::memcpy(out, s.data + s.position, static_cast<size_t>(left));
  s.position = s.size;
  return 1;
}

}  // namespace quelt
