// Files of real size (sparse files of about 2 and 4 GiB) through the plain Win32 set and the
// archive-aware set, and archives whose data lies far into a large file (run under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "file/archive_format.h"
#include "file/file_access.h"
#include "file/pack_trees.h"
#include "file/vfs.h"
#include "file/win32_file.h"

namespace {

using namespace quelt;
using namespace quelt_test;

constexpr int64_t kTwoGiB = int64_t{1} << 31;
constexpr int64_t kFourGiB = int64_t{1} << 32;

// A sparse file of `size` bytes (the file system stores only the marked bytes) with `marks`
// written at their offsets.
struct Mark {
  int64_t at;
  std::vector<uint8_t> bytes;
};

bool MakeSparse(const char* path, int64_t size, const std::vector<Mark>& marks) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  for (const Mark& m : marks) {
    at.QuadPart = m.at;
    DWORD wrote = 0;
    ok = ok && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
         WriteFile(h, m.bytes.data(), static_cast<DWORD>(m.bytes.size()), &wrote, nullptr) && wrote == m.bytes.size();
  }
  CloseHandle(h);
  return ok;
}

class BigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA("big", nullptr);
    SetFileAccessTable(nullptr);
    ResetArchiveManager();
  }
  void TearDown() override {
    for (int32_t i = 0; i < kVfsFileCount; ++i) VfsClose(static_cast<FileHandle>(i | kVfsHandleTag));
    SweepUnusedArchives();
    for (const char* name : made) DeleteFileA(name);
    RemoveDirectoryA("big");
  }
  bool Make(const char* path, int64_t size, const std::vector<Mark>& marks = {}) {
    made.push_back(path);
    return MakeSparse(path, size, marks);
  }
  std::vector<const char*> made;
};

const std::vector<uint8_t> kTail = Bytes("TAILEND!");

// One byte under 2 GiB: every position is reached, told and read, directly, through the file
// thread with and without its cache, and through the archive-aware set.
TEST_F(BigFiles, AFileJustUnder2GiBIsSoughtToldAndReadToItsLastByte) {
  const int64_t size = kTwoGiB - 1;
  ASSERT_TRUE(Make("big/under2.bin", size, {{0, Bytes("HEAD")}, {size - 8, kTail}}));
  for (int flags = 0; flags < 4; ++flags) {
    for (int vfs = 0; vfs < 2; ++vfs) {
      SCOPED_TRACE(flags * 10 + vfs);
      const int32_t cache = flags & 1, async = flags >> 1;
      const FileHandle f = vfs ? VfsOpen("big/under2.bin", cache, 1, async) : OpenWin32File("big/under2.bin", cache, 1, async);
      ASSERT_NE(f, 0u);
      auto seek = [&](int32_t o, int32_t origin) { return vfs ? VfsSeek(f, o, origin) : Win32FileSeek(f, o, origin); };
      auto tell = [&] { return vfs ? VfsTell(f) : Win32FileTell(f); };
      auto read = [&](void* d, int32_t s, int32_t c) {
        const int32_t n = vfs ? VfsRead(d, s, c, f) : Win32FileRead(d, s, c, f);
        while (!(vfs ? VfsIdle(f) : Win32FileIdle(f))) Sleep(0);
        return n;
      };
      auto eof = [&] { return vfs ? VfsEof(f) : Win32FileEof(f); };
      EXPECT_EQ(seek(0, 2), 0);
      EXPECT_EQ(tell(), INT32_MAX);
      EXPECT_EQ(seek(-8, 2), 0);
      EXPECT_EQ(tell(), INT32_MAX - 8);
      uint8_t buf[16] = {};
      // itemSize x itemCount overflows 32 bits: cut to what is left.
      EXPECT_EQ(read(buf, 1, INT32_MAX), 8);
      EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), kTail);
      EXPECT_EQ(tell(), INT32_MAX);
      EXPECT_EQ(read(buf, 1, 1), 0);
      EXPECT_EQ(eof(), -1);
      EXPECT_EQ(seek(-8, 2), 0);
      EXPECT_EQ(read(buf, 0x10000, 0x10000), 0);  // less than one item left
      EXPECT_EQ(seek(-8, 2), 0);
      EXPECT_EQ(read(buf, 4, 0x40000001), 2);
      EXPECT_EQ(tell(), INT32_MAX);
      // Offsets near the limits from every origin.
      EXPECT_EQ(seek(INT32_MAX, 0), 0);
      EXPECT_EQ(tell(), INT32_MAX);
      EXPECT_EQ(seek(INT32_MIN, 0), -1);
      EXPECT_EQ(tell(), INT32_MAX);
      EXPECT_EQ(seek(INT32_MIN + 1, 1), 0);
      EXPECT_EQ(tell(), 0);
      EXPECT_EQ(seek(INT32_MAX, 1), 0);
      EXPECT_EQ(tell(), INT32_MAX);
      EXPECT_EQ(seek(1, 1), -1);
      EXPECT_EQ(seek(INT32_MAX, 2), -1);
      EXPECT_EQ(seek(INT32_MIN, 2), -1);  // one before the start
      EXPECT_EQ(seek(INT32_MIN + 1, 2), 0);
      EXPECT_EQ(tell(), 0);
      EXPECT_EQ(read(buf, 1, 4), 4);
      EXPECT_EQ(std::string(buf, buf + 4), "HEAD");
      EXPECT_EQ(vfs ? VfsClose(f) : CloseWin32File(f), 0);
    }
  }
}

// Positions are 32-bit: a file of 2 GiB or more is not opened by either set (silently, as a
// missing file), while a find still reports its whole size.
TEST_F(BigFiles, FilesOf2GiBAndMoreAreRefusedAndFoundWithTheirSize) {
  for (const int64_t size : {kTwoGiB, kTwoGiB + 1, kFourGiB - 1, kFourGiB, kFourGiB + 10}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(Make("big/over.bin", size, {{0, Bytes("HEAD")}}));
    for (int flags = 0; flags < 4; ++flags) {
      EXPECT_EQ(OpenWin32File("big/over.bin", flags & 1, 1, flags >> 1), 0u) << flags;
      EXPECT_EQ(VfsOpen("big/over.bin", flags & 1, 1, flags >> 1), 0u) << flags;
    }
    FindData data{};
    const FindHandle find = VfsFindFirst("big/over.bin", &data);
    ASSERT_NE(find, -1);
    EXPECT_EQ(static_cast<uint32_t>(data.sizeLow), static_cast<uint32_t>(size));
    EXPECT_EQ(data.sizeHigh, static_cast<int32_t>(size >> 32));
    VfsFindClose(find);
    DeleteFileA("big/over.bin");
  }
}

// An archive whose data area starts far into the file: header and tables first, one stored
// entry at `dataOffset`.
bool MakeFarArchive(const char* path, uint32_t dataOffset, const std::vector<uint8_t>& content, uint32_t claimedSize,
                    int64_t fileSize) {
  quelt_tools::PackOptions options;
  options.compress = false;
  std::vector<uint8_t> small = quelt_tools::WriteArchive(DirNode("", {FileNode("far.bin", content)}), options);
  if (small.empty()) return false;
  uint8_t key[12];
  MakeArchiveKey(key, nullptr);
  ScrambleArchiveBytes(static_cast<uint32_t>(small.size()), small.data(), 0, key);
  ArchiveHeader header;
  std::memcpy(&header, small.data(), sizeof header);
  std::vector<uint8_t> table(small.begin() + header.tableOffset, small.begin() + header.tableOffset + header.tableSize);
  std::vector<uint8_t> data(small.begin() + header.dataOffset, small.begin() + header.tableOffset);
  // The one file's entry is the root directory's first.
  ArchiveDirectory root;
  std::memcpy(&root, table.data() + header.directoryTableOffset, sizeof root);
  auto* entry = reinterpret_cast<ArchiveFileEntry*>(table.data() + header.fileTableOffset + root.firstEntryOffset);
  entry->size = claimedSize;
  header.dataOffset = dataOffset;
  header.tableOffset = sizeof header;
  std::vector<uint8_t> head(sizeof header);
  std::memcpy(head.data(), &header, sizeof header);
  head.insert(head.end(), table.begin(), table.end());
  ScrambleArchiveBytes(static_cast<uint32_t>(head.size()), head.data(), 0, key);
  ScrambleArchiveBytes(static_cast<uint32_t>(data.size()), data.data(), dataOffset, key);
  return MakeSparse(path, fileSize, {{0, head}, {dataOffset, data}});
}

// An archive just under 2 GiB whose one entry lies at its far end; entries that claim more than
// the file holds are not opened.
TEST_F(BigFiles, ArchiveEntriesNear2GiBReadWhatTheFileHolds) {
  const std::vector<uint8_t> content = Bytes("far away content");
  const uint32_t at = static_cast<uint32_t>(kTwoGiB - 64);
  made.push_back("big/far.QLA");
  ASSERT_TRUE(MakeFarArchive("big/far.QLA", at, content, static_cast<uint32_t>(content.size()), at + content.size()));
  for (int async = 0; async < 2; ++async) {
    const FileHandle f = VfsOpen("big/far/far.bin", 0, 1, async);
    ASSERT_NE(f, 0u);
    std::vector<uint8_t> got(64);
    const int32_t n = VfsRead(got.data(), 1, 64, f);
    while (!VfsIdle(f)) Sleep(0);
    EXPECT_EQ(n, static_cast<int32_t>(content.size()));
    got.resize(static_cast<size_t>(n > 0 ? n : 0));
    EXPECT_EQ(got, content);
    EXPECT_EQ(VfsSeek(f, INT32_MIN, 1), 0);
    EXPECT_EQ(VfsTell(f), 0);
    EXPECT_EQ(VfsSeek(f, INT32_MAX, 1), 0);
    EXPECT_EQ(VfsTell(f), static_cast<int32_t>(content.size()));
    VfsClose(f);
  }
  SweepUnusedArchives();
  // The entry claims more than the file holds.
  for (const uint32_t claimed : {static_cast<uint32_t>(content.size() + 1), 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claimed);
    ASSERT_TRUE(MakeFarArchive("big/far.QLA", at, content, claimed, at + content.size()));
    EXPECT_EQ(VfsOpen("big/far/far.bin", 0, 1, 0), 0u);
    SweepUnusedArchives();
  }
  // An archive of more than 2 GiB cannot be opened: its folder is then looked for on disk.
  ASSERT_TRUE(MakeFarArchive("big/far.QLA", static_cast<uint32_t>(kTwoGiB + 64), content, static_cast<uint32_t>(content.size()),
                             kTwoGiB + 64 + content.size()));
  EXPECT_EQ(VfsOpen("big/far/far.bin", 0, 1, 0), 0u);
  CreateDirectoryA("big/far", nullptr);
  {
    HANDLE h = CreateFileA("big/far/far.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    WriteFile(h, "disk", 4, &wrote, nullptr);
    CloseHandle(h);
  }
  const FileHandle disk = VfsOpen("big/far/far.bin", 0, 1, 0);
  ASSERT_NE(disk, 0u);
  char four[4] = {};
  EXPECT_EQ(VfsRead(four, 1, 4, disk), 4);
  EXPECT_EQ(std::string(four, 4), "disk");
  VfsClose(disk);
  DeleteFileA("big/far/far.bin");
  RemoveDirectoryA("big/far");
}

}  // namespace
