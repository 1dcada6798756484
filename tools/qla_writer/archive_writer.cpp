/*
 * Serializes a PackEntry tree into one scrambled archive. WriteArchive checks the version, then
 * Builder walks the tree breadth first and fills four separate buffers: file bytes, name records,
 * the entry table and the directory table. Each directory record is created when its parent is
 * visited and completed with its entry range when its own turn in the queue comes. Errors latch
 * the first message, and later steps check it. Finally the header's offsets are computed, the
 * header and buffers are joined in order, and the whole result is scrambled with the chosen key.
 */
#include "tools/qla_writer/archive_writer.h"

#include <cstring>
#include <deque>

#include "file/archive_format.h"
#include "tools/qla_writer/lz_encode.h"

namespace quelt_tools {

using namespace quelt;

namespace {

// The caller must already have sized `out` to hold sizeof value bytes at `at`; the bytes are
// copied in host byte order.
template <typename T>
void Put(std::vector<uint8_t>& out, size_t at, const T& value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Returns the offset where the value starts, which callers use as a record's address within its
// buffer.
template <typename T>
size_t Append(std::vector<uint8_t>& out, const T& value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  Put(out, at, value);
  return at;
}

// The engine's file positions are signed 32-bit: it opens no file of 2 GiB or more.
constexpr uint64_t kMaxArchiveBytes = 0x7FFFFFFF;
constexpr const char* kArchiveTooLarge = "archive of 2 GB or more: the engine opens none";

// Splits a 64-bit time into its low and high halves, for example 0x0000000100000002 becomes {2,
// 1}.
ArchiveFileTime SplitTime(uint64_t t) { return {static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)}; }

// Offsets stored in entries are relative to the start of their own buffer: names, entries and
// directories are each counted from 0, and file offsets from the start of `data`.
struct Builder {
  const PackOptions& options;
  std::vector<uint8_t> data;
  std::vector<uint8_t> names;
  std::vector<uint8_t> entries;
  std::vector<uint8_t> directories;
  std::string error;

  // Only the first message is kept. Fail returns false so callers can write `return Fail(...)`,
  // and AddName uses the comma operator to return 0 instead.
  bool Fail(const std::string& text) {
    if (error.empty()) error = text;
    return false;
  }

  uint32_t AddName(const std::string& name) {
    if (name.empty() || name.size() >= kArchiveMaxNameBytes) return Fail("bad name: '" + name + "'"), 0;
    ArchiveNameKey key;
    int32_t length = 0;
    // The name is accepted only if a key can be made from it and the key consumed every byte of
    // the name.
    if (MakeArchiveNameKey(&length, name.c_str(), &key) != 0 || static_cast<size_t>(length) != name.size())
      return Fail("name holds a separator or is too long: '" + name + "'"), 0;
    const auto offset = static_cast<uint32_t>(names.size());
    // Each name record is a head (unit count and parity), then units*4 key bytes, then the
    // original name and a terminating zero.
    Append(names, ArchiveNameRecordHead{key.units, key.parity});
    names.insert(names.end(), key.name, key.name + key.units * 4u);
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    return offset;
  }

  // The engine finds names by their upper-cased keys: two names of one folder with the same
  // key would leave all but one unreachable.
  bool NamesDistinct(const PackEntry& dir) {
    const auto& children = dir.children;
    for (size_t i = 0; i < children.size(); ++i) {
      ArchiveNameKey a;
      // A name whose key cannot be made is skipped here, because AddName rejects it with its own
      // message.
      if (MakeArchiveNameKey(nullptr, children[i].name.c_str(), &a) != 0) continue;
      for (size_t j = i + 1; j < children.size(); ++j) {
        ArchiveNameKey b;
        if (MakeArchiveNameKey(nullptr, children[j].name.c_str(), &b) != 0) continue;
        // Two names collide when their unit counts and key bytes match; parity is not compared.
        if (a.units == b.units && std::memcmp(a.name, b.name, a.units * 4u) == 0)
          return Fail("names collide once upper-cased: '" + children[i].name + "' and '" +
                      children[j].name + "'" + (dir.name.empty() ? "" : " in '" + dir.name + "'"));
      }
    }
    return true;
  }

  // Checked before each file's bytes are added, so a tree far too large fails early.
  bool DataFits(size_t bytes) { return data.size() + uint64_t{bytes} <= kMaxArchiveBytes || Fail(kArchiveTooLarge); }

  // Returns the file's offset within `data` and sets codedSize to kArchiveStoredEntry for raw
  // bytes, or to the block length when compressed.
  uint32_t AddData(const PackEntry& file, uint32_t* codedSize) {
    const auto offset = static_cast<uint32_t>(data.size());
    *codedSize = kArchiveStoredEntry;
    // Once an error is latched, nothing more is appended.
    if (!error.empty()) return 0;
    if (ArchiveVersionCompresses(options.version) && options.compress && !file.data.empty()) {
      std::vector<uint8_t> block = EncodeLzBlock(file.data.data(), file.data.size());
      // A block is used only when it is strictly smaller than the original: a 100-byte file that
      // encodes to 100 bytes is stored raw.
      if (block.size() < file.data.size()) {
        if (!DataFits(block.size())) return 0;
        *codedSize = static_cast<uint32_t>(block.size());
        data.insert(data.end(), block.begin(), block.end());
        return offset;
      }
    }
    if (!DataFits(file.data.size())) return 0;
    data.insert(data.end(), file.data.begin(), file.data.end());
    return offset;
  }

  // Directories breadth first, so each one's entries sit together in the entry table.
  bool Build(const PackEntry& root) {
    // Only the first `stride` bytes of each ArchiveFileEntry are copied into the table, so the
    // entry layout written depends on the version.
    const uint32_t stride = ArchiveEntryStride(options.version);
    struct Pending {
      const PackEntry* dir;
      uint32_t record;
    };
    std::deque<Pending> queue;
    directories.resize(sizeof(ArchiveDirectory));
    // Record 0 is the root, with no entry and no parent; its entry range is filled in when it is
    // dequeued.
    Put(directories, 0, ArchiveDirectory{kArchiveNoParent, kArchiveNoParent, 0, 0});
    queue.push_back({&root, 0});
    while (!queue.empty()) {
      const Pending current = queue.front();
      queue.pop_front();
      if (!NamesDistinct(*current.dir)) return false;
      const auto first = static_cast<uint32_t>(entries.size());
      // A directory's whole range of entries is reserved at once, so subdirectories queued below
      // receive their ranges only after it.
      entries.resize(entries.size() + current.dir->children.size() * stride);
      ArchiveDirectory record;
      // This is a read-modify-write: the parent already stored this record's entry offset and
      // parent fields.
      std::memcpy(&record, directories.data() + current.record, sizeof record);
      record.entryCount = static_cast<uint32_t>(current.dir->children.size());
      record.firstEntryOffset = first;
      Put(directories, current.record, record);
      for (size_t i = 0; i < current.dir->children.size(); ++i) {
        const PackEntry& child = current.dir->children[i];
        const auto entryOffset = static_cast<uint32_t>(first + i * stride);
        ArchiveFileEntry entry{};
        entry.nameOffset = AddName(child.name);
        entry.attributes = child.attributes | (child.directory ? kArchiveDirectoryAttribute : 0);
        entry.creationTime = SplitTime(child.creationTime);
        entry.accessTime = SplitTime(child.accessTime);
        entry.writeTime = SplitTime(child.writeTime);
        entry.codedSize = kArchiveStoredEntry;
        if (child.directory) {
          const auto sub = static_cast<uint32_t>(directories.size());
          // The new record holds the offset of its own entry and its parent's record, and the
          // entry's dataOffset points back at this record.
          Append(directories, ArchiveDirectory{entryOffset, current.record, 0, 0});
          entry.dataOffset = sub;
          queue.push_back({&child, sub});
        } else {
          if (child.data.size() > 0x7FFFFFFF) return Fail("file too large: " + child.name);
          entry.size = static_cast<uint32_t>(child.data.size());
          entry.dataOffset = AddData(child, &entry.codedSize);
        }
        std::memcpy(entries.data() + entryOffset, &entry, stride);
      }
      // AddName and AddData do not stop the loop, so errors are checked after each directory.
      if (!error.empty()) return false;
    }
    return error.empty();
  }
};

}  // namespace

std::vector<uint8_t> WriteArchive(const PackEntry& root, const PackOptions& options, std::string* error) {
  Builder b{options, {}, {}, {}, {}, {}};
  // This check fails before any building happens.
  if (options.version > kArchiveMaxVersion) b.Fail("version above 3");
  if (!b.error.empty() || !b.Build(root)) {
    if (error) *error = b.error;
    return {};
  }
  // The total is summed in 64 bits so it cannot wrap before being compared with the limit.
  const uint64_t total = sizeof(ArchiveHeader) + b.data.size() + b.names.size() + b.entries.size() + b.directories.size();
  if (total > kMaxArchiveBytes) {
    if (error) *error = kArchiveTooLarge;
    return {};
  }
  ArchiveHeader header;
  std::memcpy(header.magic, kArchiveMagic, 2);
  header.version = options.version;
  header.dataOffset = sizeof(ArchiveHeader);
  // The layout is header, data, names, entries, directories. tableOffset is absolute, but the two
  // table offsets below are relative to the names start: 40 bytes of names and 64 of entries give
  // 40 and 104.
  header.tableOffset = static_cast<uint32_t>(sizeof(ArchiveHeader) + b.data.size());
  header.fileTableOffset = static_cast<uint32_t>(b.names.size());
  header.directoryTableOffset = static_cast<uint32_t>(b.names.size() + b.entries.size());
  header.tableSize = static_cast<uint32_t>(b.names.size() + b.entries.size() + b.directories.size());

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  Append(out, header);
  out.insert(out.end(), b.data.begin(), b.data.end());
  out.insert(out.end(), b.names.begin(), b.names.end());
  out.insert(out.end(), b.entries.begin(), b.entries.end());
  out.insert(out.end(), b.directories.begin(), b.directories.end());

  // An empty keyString passes nullptr to MakeArchiveKey.
  const ArchiveKey key =
      options.key == PackKey::Second ? SecondArchiveKey() : MakeArchiveKey(options.keyString.empty() ? nullptr : options.keyString.c_str());
  // The scramble covers the whole output from position 0, header included.
  ScrambleArchiveBytes(static_cast<uint32_t>(out.size()), out.data(), 0, key.data());
  return out;
}

}  // namespace quelt_tools
