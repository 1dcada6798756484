/*
 * Loads shader code from the embedded image named by ShaderPackSource: the LZ-packed archive is
 * unpacked, the pack file is taken out of it, and the pack is indexed into one pointer per vertex
 * and pixel slot. The pack begins with a table of 16-bit little-endian sizes, vertex slots first
 * and then pixel slots, and its code follows at ShaderPackCodeOffset in the same order. All state
 * sits in ShaderPack: LoadShaderPack fills it once, FreeShaderPack empties it, and ShaderCodeSize
 * reads sizes from the loaded pack.
 */
#include "graphics/shader_pack.h"

#include "core/little_endian.h"
#include "core/tracked_alloc.h"
#include "file/lz_decode.h"
#include "graphics/shader_pack_image.h"

namespace quelt {

ShaderPackRecord ShaderPack{};
ShaderPackImageSource ShaderPackSource{EmbeddedShaderPackImage, EmbeddedShaderPackImageSize};

namespace {

// Reads entry `slot` of a 16-bit size table, low byte first; for example, the bytes 0x10 0x02 give
// 0x0210 = 528, so no size exceeds 65535.
uint32_t ReadSize(const uint8_t* table, int32_t slot) {
  return static_cast<uint32_t>(table[slot * 2]) | static_cast<uint32_t>(table[slot * 2 + 1]) << 8;
}

// Works in two passes: the first call, with no output, only measures the decoded size, and the
// second decodes into a buffer of exactly that size. decodedSize is written only on success, and a
// second pass that yields a different count frees the buffer.
uint8_t* DecodeBlock(const uint8_t* block, uint32_t blockSize, uint32_t* decodedSize) {
  const int32_t size = DecodeLzBlock(block, blockSize, nullptr, 0);
  if (size <= 0) return nullptr;
  auto* out = static_cast<uint8_t*>(TrackedAlloc(size, __FILE__, __LINE__));
  if (out == nullptr) return nullptr;
  if (DecodeLzBlock(block, blockSize, out, static_cast<uint32_t>(size)) != size) {
    TrackedFree(out);
    return nullptr;
  }
  *decodedSize = static_cast<uint32_t>(size);
  return out;
}

// The tokens of shader model 2 and 3 code that say where each instruction ends.
constexpr uint32_t VertexVersionTag = 0xFFFE;
constexpr uint32_t PixelVersionTag = 0xFFFF;
constexpr uint32_t EndToken = 0x0000FFFF;
constexpr uint32_t CommentOpcode = 0xFFFE;
constexpr uint32_t CommentLengthShift = 16;
constexpr uint32_t CommentLengthMask = 0x7FFF;
constexpr uint32_t InstructionLengthShift = 24;
constexpr uint32_t InstructionLengthMask = 0xF;

// The device reads a shader's tokens until its end token, however far that is: code that
// does not end exactly at its slot's end (or is not model 2 or 3 code of its kind, whose
// instructions carry their lengths) would be read past the pack.
bool ShaderCodeEndsInItsSlot(const uint8_t* code, uint32_t size, bool pixel) {
  // The shortest code is a version token plus the end token; a size that is not a multiple of four
  // cannot hold whole tokens.
  if (size < 8 || size % 4 != 0) return false;
  const uint32_t count = size / 4;
  const uint32_t version = LoadLe32(code);
  const uint32_t major = (version >> 8) & 0xFF;
  // The upper half of the version token must be the tag of the expected kind, and the major
  // version, in bits 8-15, must be 2 or 3.
  if (version >> 16 != (pixel ? PixelVersionTag : VertexVersionTag) || major < 2 || major > 3) return false;
  uint32_t at = 1;
  // Steps one instruction at a time and skips its operand tokens, so an operand equal to EndToken
  // is never taken for the end. Example: 12 bytes hold a version token, an instruction of length 0
  // and the end token, so at reaches 2 = count - 1 and the result is true.
  while (at < count) {
    const uint32_t token = LoadLe32(code + 4 * at);
    if (token == EndToken) return at == count - 1;
    const uint32_t operands = (token & 0xFFFF) == CommentOpcode ? (token >> CommentLengthShift) & CommentLengthMask
                                                                : (token >> InstructionLengthShift) & InstructionLengthMask;
    at += 1 + operands;
  }
  // Code that steps past its last token without meeting the end token is refused.
  return false;
}

// Checks each non-null slot against its own size in the table; empty slots are skipped.
bool EveryShaderEndsInItsSlot(const ShaderPackRecord& p) {
  const uint8_t* pixelTable = p.pack + VertexShaderSlotCount * 2;
  for (int32_t i = 0; i < VertexShaderSlotCount; ++i)
    if (p.vertexCode[i] != nullptr && !ShaderCodeEndsInItsSlot(p.vertexCode[i], ReadSize(p.pack, i), false))
      return false;
  for (int32_t i = 0; i < PixelShaderSlotCount; ++i)
    if (p.pixelCode[i] != nullptr && !ShaderCodeEndsInItsSlot(p.pixelCode[i], ReadSize(pixelTable, i), true))
      return false;
  return true;
}

}  // namespace

bool IndexShaderPack(const uint8_t* pack, uint32_t size, std::array<const uint8_t*, VertexShaderSlotCount>* vertexCode,
                     std::array<const uint8_t*, PixelShaderSlotCount>* pixelCode) {
  // Both arrays are cleared first, so a refused pack leaves no stale pointers.
  vertexCode->fill(nullptr);
  pixelCode->fill(nullptr);
  if (pack == nullptr || size < ShaderPackCodeOffset) return false;
  // The sizes must add up to the code area exactly before any pointer is handed out.
  uint64_t sum = 0;
  // The sum is kept in 64 bits, and size - ShaderPackCodeOffset cannot wrap because of the check
  // above.
  for (int32_t i = 0; i < VertexShaderSlotCount + PixelShaderSlotCount; ++i) sum += ReadSize(pack, i);
  if (sum != size - ShaderPackCodeOffset) return false;
  // Example: vertex sizes 8, 0 and 12 with pixel size 16 require size = ShaderPackCodeOffset + 36.
  // Vertex 0 then starts at the offset, vertex 2 at offset + 8 and pixel 0 at offset + 20, while
  // the empty slot stays null.
  uint32_t cursor = ShaderPackCodeOffset;
  for (int32_t i = 0; i < VertexShaderSlotCount; ++i) {
    const uint32_t n = ReadSize(pack, i);
    if (n == 0) continue;
    (*vertexCode)[i] = pack + cursor;
    cursor += n;
  }
  const uint8_t* pixelTable = pack + VertexShaderSlotCount * 2;
  for (int32_t i = 0; i < PixelShaderSlotCount; ++i) {
    const uint32_t n = ReadSize(pixelTable, i);
    if (n == 0) continue;
    (*pixelCode)[i] = pack + cursor;
    cursor += n;
  }
  return true;
}

void FreeShaderPack() {
  ShaderPackRecord& p = ShaderPack;
  // The archive is released before the image it reads from is freed. This works on any partly
  // built state, which is why each failing step of LoadShaderPack calls it.
  if (p.archiveOpen) ReleaseArchive(&p.archive);
  p.archiveOpen = 0;
  if (p.archiveImage != nullptr) TrackedFree(p.archiveImage);
  if (p.pack != nullptr) TrackedFree(p.pack);
  p.archiveImage = p.pack = nullptr;
  p.archiveImageSize = p.packSize = 0;
  p.vertexCode.fill(nullptr);
  p.pixelCode.fill(nullptr);
}

int LoadShaderPack() {
  ShaderPackRecord& p = ShaderPack;
  // A pack that is already loaded is kept, and no second load happens.
  if (p.pack != nullptr) return 1;
  // Clears whatever a failed earlier attempt may have left behind.
  FreeShaderPack();
  const ShaderPackImageSource source = ShaderPackSource;
  if (source.image == nullptr) return 0;
  p.archiveImage = DecodeBlock(source.image, source.size, &p.archiveImageSize);
  if (p.archiveImage == nullptr) return 0;
  ResetArchiveRecord(&p.archive);
  if (OpenArchiveImage(&p.archive, p.archiveImage, p.archiveImageSize, nullptr) < 0) {
    FreeShaderPack();
    return 0;
  }
  p.archiveOpen = 1;
  const ArchiveFileEntry* entry = FindArchiveEntry(ShaderPackFileName, &p.archive);
  // The size must be nonzero and must fit the int32_t argument of TrackedAlloc.
  if (entry == nullptr || ArchiveEntryIsDirectory(entry) || entry->size == 0 || entry->size > 0x7FFFFFFFu) {
    FreeShaderPack();
    return 0;
  }
  // The table checks of the archive keep the entry's data inside the image.
  const uint8_t* data = p.archive.image + p.archive.header.dataOffset + entry->dataOffset;
  uint8_t* pack = static_cast<uint8_t*>(TrackedAlloc(static_cast<int32_t>(entry->size), __FILE__, __LINE__));
  if (pack == nullptr) {
    FreeShaderPack();
    return 0;
  }
  p.pack = pack;
  p.packSize = entry->size;
  bool decoded;
  // Either way the buffer of entry->size bytes receives the entry's data; DecodeArchiveEntry
  // reports success with 0.
  if (ArchiveEntryIsCompressed(p.archive, entry)) {
    decoded = DecodeArchiveEntry(p.archive, entry, data, pack) == 0;
  } else {
    for (uint32_t i = 0; i < entry->size; ++i) pack[i] = data[i];
    decoded = true;
  }
  // A pack whose size table does not match its code, or with code that runs past its slot,
  // counts as no pack.
  if (!decoded || !IndexShaderPack(p.pack, p.packSize, &p.vertexCode, &p.pixelCode) || !EveryShaderEndsInItsSlot(p)) {
    FreeShaderPack();
    return 0;
  }
  return p.pack != nullptr ? 1 : 0;
}

uint32_t ShaderCodeSize(int32_t pixel, int32_t slot) {
  const ShaderPackRecord& p = ShaderPack;
  // Returns 0 when there is no pack, for a negative or too-high slot, and for an empty slot. Pixel
  // sizes are read from the part of the table after the vertex slots.
  if (p.pack == nullptr || slot < 0) return 0;
  if (pixel) return slot < PixelShaderSlotCount ? ReadSize(p.pack + VertexShaderSlotCount * 2, slot) : 0;
  return slot < VertexShaderSlotCount ? ReadSize(p.pack, slot) : 0;
}

}  // namespace quelt
