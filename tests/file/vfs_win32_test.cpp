// Plain Win32 files, the file-access thread and the archive-aware set over real folders
// and archives (run under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/log.h"
#include "core/tracked_alloc.h"
#include "file/file_access.h"
#include "file/pack_trees.h"
#include "file/path_names.h"
#include "file/vfs.h"
#include "file/win32_file.h"

namespace {

using namespace quelt;
using namespace quelt_test;
namespace fs = std::filesystem;

// Creates the parent folders first; a bare file name has an empty parent, which is swapped for "."
// so that create_directories is never handed an empty path. Any existing file is truncated.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads through whatever access table is in force, in 777-byte pieces unless told otherwise, until
// a read returns 0 or less, so an end of file and a failed read both simply stop the loop. It
// never waits for the file to go idle, so callers open with the asynchronous flag off.
std::vector<uint8_t> ReadAll(FileHandle f, int32_t chunk = 777) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  while (true) {
    const int32_t n = FileAccessRead(buf.data(), 1, chunk, f);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// Builds the archive image from the tree with the chosen format version (3 by default), key string
// and key, then writes it to disk.
void Pack(const std::string& path, const PackEntry& root, uint16_t version = 3, const std::string& keyString = "",
          quelt_tools::PackKey key = quelt_tools::PackKey::Primary) {
  quelt_tools::PackOptions options;
  options.version = version;
  options.keyString = keyString;
  options.key = key;
  WriteBytes(path, quelt_tools::WriteArchive(root, options));
}

// The i / 256 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, while i = 256
// gives 3328 + 1 = 3329, which is 1 as a byte.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

// Installs the plain Win32 set as the access table, so every FileAccess* call here reaches the
// Win32 functions. Teardown puts back the default table that the other fixtures use.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileAccessTable(&kWin32FileSet);
    WriteBytes("plain/ten.bin", Bytes("0123456789"));
    WriteBytes("plain/big.bin", Counting(300000));
  }
  void TearDown() override { SetFileAccessTable(nullptr); }
};

// The direct set counts items and not bytes, stops at the end of the file, and reports -1 rather
// than 1 once the end has been reached.
TEST_F(Win32Files, DirectReadsCutAtTheEndAndReportTheTruth) {
  EXPECT_EQ(OpenWin32File("plain/missing.bin", 0, 1, 0), 0u);
  const FileHandle f = FileAccessOpen("plain/ten.bin", 0, 1, 0);
  ASSERT_NE(f, 0u);
  char buf[16] = {};
  // Ten bytes with item size 4 hold two whole items. Eight bytes are copied and 2 is returned.
  EXPECT_EQ(FileAccessRead(buf, 4, 3, f), 2);  // cut to the whole items left
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_EQ(FileAccessTell(f), 8);
  EXPECT_EQ(FileAccessRead(buf, 4, 1, f), 0);  // less than one item left
  EXPECT_EQ(FileAccessEof(f), -1);
  // Moving back from the end clears the end-of-file state, so Eof reports 0 again.
  EXPECT_EQ(FileAccessSeek(f, -2, 2), 0);
  EXPECT_EQ(FileAccessEof(f), 0);
  EXPECT_EQ(FileAccessRead(buf, 1, 5, f), 2);
  EXPECT_EQ(FileAccessRead(buf, 1, 1, f), 0);
  EXPECT_EQ(FileAccessEof(f), -1);
  // Past the end: nothing is read and the position stays truthful.
  EXPECT_EQ(FileAccessSeek(f, 100, 0), 0);
  EXPECT_EQ(FileAccessRead(buf, 1, 4, f), 0);
  EXPECT_EQ(FileAccessEof(f), -1);
  // A position before the start is refused, while the earlier seek to 100 past the end was
  // accepted.
  EXPECT_EQ(FileAccessSeek(f, -1, 0), -1);
  EXPECT_EQ(FileAccessIdle(f), 1);
  EXPECT_EQ(FileAccessClose(f), 0);
}

// Flags 1 to 3 cover cache only, asynchronous only, and both together. The direct case, flag 0, is
// covered by the test above.
TEST_F(Win32Files, ThreadedFilesWithCacheAndAsynchronousReads) {
  const std::vector<uint8_t> expect = Counting(300000);
  for (int flags = 1; flags <= 3; ++flags) {
    const int32_t cache = flags & 1, async = (flags >> 1) & 1;
    const FileHandle f = OpenWin32File("plain/big.bin", cache, 1, async);
    ASSERT_NE(f, 0u) << flags;
    if (cache) Sleep(250);  // let the read-ahead fill the cache
    std::vector<uint8_t> got(300000);
    size_t at = 0;
    while (at < got.size()) {
      const int32_t want = static_cast<int32_t>(std::min<size_t>(50000, got.size() - at));
      // The requested count comes back at once even when the read is asynchronous, so the buffer
      // is only trusted once Idle reports 1.
      EXPECT_EQ(Win32FileRead(got.data() + at, 1, want, f), want);
      while (!Win32FileIdle(f)) Sleep(0);
      at += static_cast<size_t>(want);
    }
    EXPECT_EQ(got, expect) << flags;
    // A seek empties the cache; a read elsewhere still returns the right bytes.
    ASSERT_EQ(Win32FileSeek(f, 123457, 0), 0);
    uint8_t four[4];
    EXPECT_EQ(Win32FileRead(four, 2, 2, f), 2);
    while (!Win32FileIdle(f)) Sleep(0);
    EXPECT_EQ(0, std::memcmp(four, expect.data() + 123457, 4));
    EXPECT_EQ(Win32FileTell(f), 123461);
    EXPECT_EQ(CloseWin32File(f), 0);
  }
  EXPECT_EQ(OpenWin32File("plain/missing.bin", 1, 1, 0), 0u);
}

// Returns a fixed value. It only shows that a new thread can still be started and can finish.
DWORD WINAPI PlainThread(void*) { return 7; }

// Every slot of the engine's file table can hold a file with a thread of its own, and all of
// them read at once; the program can still start threads of its own while they are open.
TEST_F(Win32Files, EveryTableSlotTakesAThreadedFile) {
  // Switches back to the default table so that FileAccessOpen goes through the engine's file table
  // rather than straight to Win32.
  SetFileAccessTable(nullptr);
  const std::vector<uint8_t> expect = Counting(300000);
  std::vector<FileHandle> files;
  for (int32_t i = 0; i < kVfsFileCount; ++i) {
    // Every file is asynchronous, so each one gets its own thread, and odd slots also turn the
    // cache on.
    const FileHandle f = FileAccessOpen("plain/big.bin", i & 1, 1, 1);
    if (f == 0) break;
    files.push_back(f);
  }
  if (files.size() != static_cast<size_t>(kVfsFileCount)) {
    // Closed first: with the address space used up the test framework cannot report.
    for (const FileHandle f : files) FileAccessClose(f);
    FAIL() << "only " << files.size() << " files opened";
  }
  std::vector<std::vector<uint8_t>> got(files.size(), std::vector<uint8_t>(4096));
  for (size_t i = 0; i < files.size(); ++i) {
    // Each file reads its own window, 500 bytes further on than the one before, so a mixed-up
    // buffer or offset shows up in the comparison.
    ASSERT_EQ(FileAccessSeek(files[i], static_cast<int32_t>(i * 500), 0), 0);
    EXPECT_EQ(FileAccessRead(got[i].data(), 1, 4096, files[i]), 4096);
  }
  HANDLE other = CreateThread(nullptr, 0, PlainThread, nullptr, 0, nullptr);
  EXPECT_NE(other, nullptr);
  if (other) {
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    while (!FileAccessIdle(files[i])) Sleep(0);
    EXPECT_EQ(0, std::memcmp(got[i].data(), expect.data() + i * 500, 4096)) << i;
    EXPECT_EQ(FileAccessClose(files[i]), 0);
  }
}

// A failed open's null handle, a read with no destination and a seek with an origin that is
// none of the three all fail with -1 and leave the file as it was, with or without a thread.
TEST_F(Win32Files, BadHandlesDestinationsAndOriginsFailWithoutHarm) {
  char buf[16] = {};
  EXPECT_EQ(Win32FileTell(0), -1);
  EXPECT_EQ(Win32FileSeek(0, 0, 0), -1);
  EXPECT_EQ(Win32FileRead(buf, 1, 1, 0), -1);
  EXPECT_EQ(Win32FileEof(0), -1);
  EXPECT_EQ(Win32FileIdle(0), -1);
  EXPECT_EQ(CloseWin32File(0), -1);
  for (int flags = 0; flags <= 3; ++flags) {
    const FileHandle f = OpenWin32File("plain/ten.bin", flags & 1, 1, flags >> 1);
    ASSERT_NE(f, 0u) << flags;
    // This waits for the read-ahead, so the failing calls below run against a cache that is
    // already full.
    if (flags & 1) Sleep(150);  // the read-ahead has filled the cache
    ASSERT_EQ(Win32FileSeek(f, 3, 0), 0);
    // None of -1, 3 or 7 is one of the three origins 0, 1 and 2.
    for (int32_t origin : {-1, 3, 7}) EXPECT_EQ(Win32FileSeek(f, 1, origin), -1) << flags << " " << origin;
    EXPECT_EQ(Win32FileRead(nullptr, 1, 4, f), -1) << flags;
    // The position is still 3 after the failing seeks and the read with no destination.
    EXPECT_EQ(Win32FileTell(f), 3) << flags;
    EXPECT_EQ(Win32FileRead(buf, 1, 4, f), 4) << flags;
    while (!Win32FileIdle(f)) Sleep(0);
    EXPECT_EQ(std::string(buf, 4), "3456") << flags;
    EXPECT_EQ(CloseWin32File(f), 0);
  }
}

// A closed file's handle, a find handle and a made-up value reach no file: every operation
// fails with -1 and a second close frees nothing; a closed or made-up find is not followed.
TEST_F(Win32Files, ClosedFindAndMadeUpHandlesReachNothing) {
  std::vector<FileHandle> bad;
  for (int flags = 0; flags <= 3; ++flags) {
    const FileHandle f = OpenWin32File("plain/ten.bin", flags & 1, 1, flags >> 1);
    ASSERT_NE(f, 0u) << flags;
    EXPECT_EQ(CloseWin32File(f), 0);
    // Handles from all four flag combinations are kept after they are closed, covering both
    // threaded and direct files.
    bad.push_back(f);
  }
  const FindHandle find = Win32FindFirst("plain\\*.bin", nullptr);
  ASSERT_NE(find, -1);
  // A find handle is reused as a file handle, alongside a made-up value, to check that neither
  // reaches a file.
  bad.push_back(static_cast<FileHandle>(find));
  bad.push_back(FileHandle{0x1234});
  // The allocator's block count is taken here, so the check after the loop shows that no failed
  // close freed anything.
  const int32_t blocks = TrackedAllocator.blockCount;
  char buf[16] = {};
  for (const FileHandle f : bad) {
    EXPECT_EQ(Win32FileTell(f), -1) << f;
    EXPECT_EQ(Win32FileSeek(f, 1, 0), -1) << f;
    EXPECT_EQ(Win32FileRead(buf, 1, 4, f), -1) << f;
    EXPECT_EQ(Win32FileEof(f), -1) << f;
    EXPECT_EQ(Win32FileIdle(f), -1) << f;
    EXPECT_EQ(CloseWin32File(f), -1) << f;
  }
  EXPECT_EQ(TrackedAllocator.blockCount, blocks);
  EXPECT_EQ(Win32FindClose(find), 0);
  for (const FindHandle stale : {find, FindHandle{0x1234}}) {
    EXPECT_EQ(Win32FindNext(stale, nullptr), -1) << stale;
    EXPECT_EQ(Win32FindClose(stale), -1) << stale;
  }
}

TEST_F(Win32Files, FindFullPathsAndTemporaryFiles) {
  FindData data{};
  const FindHandle find = Win32FindFirst("plain\\*.bin", &data);
  ASSERT_NE(find, -1);
  // Names are gathered into a set because the order the find returns them in is not relied on.
  std::set<std::string> names{data.name};
  while (Win32FindNext(find, &data) == 0) names.insert(data.name);
  EXPECT_EQ(Win32FindClose(find), 0);
  EXPECT_EQ(names, (std::set<std::string>{"big.bin", "ten.bin"}));
  EXPECT_EQ(Win32FindFirst("plain\\*.none", nullptr), -1);

  char cwd[260], full[260];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  // A null base means the current directory, and the ".." cancels out "plain".
  ASSERT_EQ(MakeFullPath("plain\\..\\x", full, nullptr), 0);
  EXPECT_EQ(std::string(full), std::string(cwd) + "\\x");

  char name[260] = {};
  // Fills name with the path of the new file and returns its Win32 handle, which the test then
  // writes to, closes and deletes.
  void* temp = CreateTempFile(name);
  ASSERT_NE(temp, nullptr);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(temp, "abc", 3, &written, nullptr));
  CloseHandle(temp);
  EXPECT_EQ(GetFileAttributesA(name) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(DeleteFileA(name));
}

class Archives : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileAccessTable(nullptr);
    ResetArchiveManager();
    // The configuration is reset so that a key string left by another test does not change how
    // archives are read.
    ArchiveConfig = {};
    std::vector<uint8_t> big(100000);
    std::mt19937 rng(3);
    big = GameLikeBytes(rng, 100000);
    bigData = big;
    // Names are packed in mixed case. The folder "data" also exists on disk, holding
    // plain_only.txt, which lets the tests show that the archive, and not the disk, answers for
    // that folder.
    Pack("data.QLA", DirNode("", {FileNode("x.bmp", Bytes("BMxbmp")), FileNode("Ten.txt", Bytes("0123456789")),
                                  FileNode("big.dat", big),
                                  DirNode("Sub", {FileNode("y.txt", Bytes("why")), FileNode("z.bmp", Bytes("zed"))})}));
    WriteBytes("data/plain_only.txt", Bytes("plain"));
    WriteBytes("loose/free.txt", Bytes("free"));
  }
  void TearDown() override {
    // Every slot number is closed with the tag added; slots that were never opened just fail. The
    // sweep then drops archives that no longer hold any references.
    for (int32_t i = 0; i < kVfsFileCount; ++i) VfsClose(static_cast<FileHandle>(i | kVfsHandleTag));
    SweepUnusedArchives();
    ArchiveConfig = {};
  }
  std::vector<uint8_t> bigData;
};

std::vector<uint8_t> ReadPath(const char* path, int32_t async = 0) {
  const FileHandle f = VfsOpen(path, 0, 1, async);
  if (!f) return Bytes("<none>");
  std::vector<uint8_t> out;
  uint8_t buf[1000];
  while (true) {
    const int32_t n = VfsRead(buf, 1, sizeof buf, f);
    if (n <= 0) break;
    while (!VfsIdle(f)) Sleep(0);
    out.insert(out.end(), buf, buf + n);
  }
  VfsClose(f);
  return out;
}

TEST_F(Archives, PathsUnderAnArchiveFolderReadFromTheArchive) {
  EXPECT_EQ(ReadPath("data/x.bmp"), Bytes("BMxbmp"));
  EXPECT_EQ(ReadPath("DATA\\SUB\\Y.TXT"), Bytes("why"));
  // Case, backslashes and a ".." are all resolved before the archive entry is looked up.
  EXPECT_EQ(ReadPath("data\\sub\\..\\ten.TXT"), Bytes("0123456789"));
  EXPECT_EQ(ReadPath("data/big.dat"), bigData);      // compressed, decoded at open
  EXPECT_EQ(ReadPath("data/big.dat", 1), bigData);   // the same, asynchronously
  EXPECT_EQ(ReadPath("data/ten.txt", 1), Bytes("0123456789"));
  // The file exists on disk, but data.QLA owns the folder and has no such entry.
  EXPECT_EQ(ReadPath("data/plain_only.txt"), Bytes("<none>"));  // the archive decides
  EXPECT_EQ(ReadPath("loose/free.txt"), Bytes("free"));
  EXPECT_EQ(CountOpenArchives(), 1);
  // The archive stays loaded with no references after the reads close, until it is swept.
  EXPECT_EQ(GetArchiveSlot(0)->referenceCount, 0);  // kept, unused, until swept
  SweepUnusedArchives();
  EXPECT_EQ(CountOpenArchives(), 0);
}

TEST_F(Archives, AsynchronousEntriesOfOneArchiveEachReadTheirOwnBytes) {
  std::mt19937 rng(9);
  const std::vector<uint8_t> one = GameLikeBytes(rng, 70000);
  const std::vector<uint8_t> two = GameLikeBytes(rng, 50000);
  const std::vector<uint8_t> three = GameLikeBytes(rng, 30000);
  Pack("pair.QLA", DirNode("", {FileNode("one.dat", one), FileNode("two.dat", two), FileNode("three.dat", three)}));
  // In turn.
  EXPECT_EQ(ReadPath("pair/one.dat", 1), one);
  EXPECT_EQ(ReadPath("pair/two.dat", 1), two);
  // At once: every open posts its read before any is collected, then reads interleave.
  const char* paths[] = {"pair/one.dat", "pair/two.dat", "pair/three.dat"};
  const std::vector<uint8_t>* wanted[] = {&one, &two, &three};
  FileHandle files[3] = {};
  for (int i = 0; i < 3; ++i) {
    files[i] = VfsOpen(paths[i], 0, 1, 1);
    ASSERT_NE(files[i], 0u) << paths[i];
  }
  std::vector<uint8_t> got[3];
  bool open[3] = {true, true, true};
  uint8_t buf[3][997];
  for (int live = 3; live > 0;) {
    for (int i = 0; i < 3; ++i) {
      if (!open[i]) continue;
      const int32_t n = VfsRead(buf[i], 1, sizeof buf[i], files[i]);
      if (n <= 0) {
        open[i] = false;
        --live;
        continue;
      }
      while (!VfsIdle(files[i])) Sleep(0);
      got[i].insert(got[i].end(), buf[i], buf[i] + n);
    }
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i], *wanted[i]) << paths[i];
    VfsClose(files[i]);
  }
}

TEST_F(Archives, EntryReadsSeeksAndHandles) {
  const FileHandle f = VfsOpen("data/ten.txt", 0, 1, 0);
  ASSERT_NE(f, 0u);
  // Handles from the archive-aware set carry the tag in their top four bits.
  EXPECT_EQ(f & 0xF0000000u, 0xF0000000u);
  char buf[16] = {};
  // Unlike the direct Win32 set, this count is in bytes: 3 items of 4 ask for 12 bytes, 10 are
  // left, and 10 is returned.
  EXPECT_EQ(VfsRead(buf, 4, 3, f), 10);  // bytes, not items
  EXPECT_EQ(VfsRead(buf, 1, 1, f), 0);
  EXPECT_EQ(VfsEof(f), -1);
  EXPECT_EQ(VfsSeek(f, -3, 2), 0);
  EXPECT_EQ(VfsTell(f), 7);
  // Out-of-range seeks are clamped, not refused: 7 + 50 stops at 10, and -50 from the start stops
  // at 0.
  EXPECT_EQ(VfsSeek(f, 50, 1), 0);
  EXPECT_EQ(VfsTell(f), 10);
  EXPECT_EQ(VfsSeek(f, -50, 0), 0);
  EXPECT_EQ(VfsTell(f), 0);
  EXPECT_EQ(VfsClose(f), 0);
  EXPECT_EQ(VfsRead(buf, 1, 1, f), -1);
  EXPECT_EQ(VfsTell(f), -1);
  EXPECT_EQ(VfsClose(f), -1);
  // Slot 600 is past the file table, so even a correctly tagged value fails.
  EXPECT_EQ(VfsIdle(0xF0000000u | 600u), -1);
}

// Only the values open gave out name files: 0 (a failed open's result) and a bare slot number
// reach no file, even the one in slot 0.
TEST_F(Archives, OnlyHandlesOpenGaveOutReachAFile) {
  const FileHandle f = VfsOpen("data/ten.txt", 0, 1, 0);
  // The first open takes slot 0, so its handle is the tag on its own.
  ASSERT_EQ(f, kVfsHandleTag);  // slot 0
  const FileHandle failed = VfsOpen("data/missing.txt", 0, 1, 0);
  ASSERT_EQ(failed, 0u);
  char buf[16] = {};
  // 0x10000000 and 0x70000000 hold slot 0 with the wrong high bits, so they must not reach the
  // open file.
  for (FileHandle bad : {failed, FileHandle{0x10000000}, FileHandle{0x70000000}}) {
    EXPECT_EQ(VfsRead(buf, 1, 4, bad), -1) << bad;
    EXPECT_EQ(VfsSeek(bad, 2, 0), -1) << bad;
    EXPECT_EQ(VfsTell(bad), -1) << bad;
    EXPECT_EQ(VfsEof(bad), -1) << bad;
    EXPECT_EQ(VfsIdle(bad), -1) << bad;
    EXPECT_EQ(VfsClose(bad), -1) << bad;
  }
  // The failed calls on bad handles neither closed the real file nor added any slot.
  EXPECT_EQ(CountOpenVfsFiles(), 1);
  EXPECT_EQ(VfsTell(f), 0);
  // A read with no destination and a seek from no known origin fail and move nothing.
  EXPECT_EQ(VfsRead(nullptr, 1, 4, f), -1);
  EXPECT_EQ(VfsSeek(f, 4, 3), -1);
  EXPECT_EQ(VfsTell(f), 0);
  EXPECT_EQ(VfsRead(buf, 1, 4, f), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(VfsClose(f), 0);
}

TEST_F(Archives, TheShortestLeadingFolderWinsAndIsCachedAfterwards) {
  Pack("outer.QLA", DirNode("", {DirNode("inner", {FileNode("z.txt", Bytes("from outer"))})}));
  Pack("outer/inner.QLA", DirNode("", {FileNode("z.txt", Bytes("from inner"))}));
  // Both outer.QLA and outer/inner.QLA could serve this path. The one at the shorter folder,
  // outer, is used.
  EXPECT_EQ(ReadPath("outer/inner/z.txt"), Bytes("from outer"));

  Pack("game/dat.QLA", DirNode("", {FileNode("enemy.bmp", Bytes("enemy")), FileNode("hero.bmp", Bytes("hero"))}));
  EXPECT_EQ(ReadPath("game/dat/enemy.bmp"), Bytes("enemy"));
  const int32_t archives = CountOpenArchives();
  char archivePath[256], inner[260];
  int32_t slot = -1;
  // Resolving again reuses the archive already loaded, as the unchanged count shows, and returns
  // the inner path upper-cased.
  ASSERT_EQ(ResolveArchivePath("game/dat/hero.bmp", &slot, archivePath, inner), 0);
  EXPECT_EQ(CountOpenArchives(), archives);
  EXPECT_STREQ(inner, "HERO.BMP");
  EXPECT_NE(std::strstr(archivePath, "\\GAME\\DAT.QLA"), nullptr);
  // Resolving took a reference on the slot, which is given back here by hand.
  GetArchiveSlot(slot)->referenceCount--;
  EXPECT_EQ(ResolveArchivePath("loose/free.txt", &slot, nullptr, nullptr), -1);
}

std::vector<std::string> FindAll(const char* pattern) {
  std::vector<std::string> names;
  FindData data{};
  const FindHandle find = VfsFindFirst(pattern, &data);
  if (find == -1) return names;
  // The first entry is already filled in by FindFirst, hence the do-while. Folders get a trailing
  // "/" so they can be told apart in the lists.
  do names.push_back(std::string(data.name) + (data.directory ? "/" : "")); while (VfsFindNext(find, &data) == 0);
  EXPECT_EQ(VfsFindClose(find), 0);
  return names;
}

TEST_F(Archives, FindListsArchiveDirectoriesLikeDiskOnes) {
  using V = std::vector<std::string>;
  // At an archive's root only "./" is listed, while a subfolder lists both "./" and "../". Entries
  // appear in packed order with their packed case.
  EXPECT_EQ(FindAll("data/*"), (V{"./", "x.bmp", "Ten.txt", "big.dat", "Sub/"}));
  EXPECT_EQ(FindAll("data/sub/*"), (V{"./", "../", "y.txt", "z.bmp"}));
  EXPECT_EQ(FindAll("data/*.BMP"), (V{"x.bmp"}));
  EXPECT_EQ(FindAll("data/sub/?.txt"), (V{"y.txt"}));
  EXPECT_EQ(FindAll("data/*.none"), V{});
  EXPECT_EQ(FindAll("data/nosuch/*"), V{});
  EXPECT_EQ(FindAll("loose/*.txt"), (V{"free.txt"}));
  FindData data{};
  const FindHandle find = VfsFindFirst("data/sub/y.txt", &data);
  ASSERT_NE(find, -1);
  EXPECT_EQ(data.sizeLow, 3);
  EXPECT_GE(data.lastWriteTime.year, 2014);
  VfsFindClose(find);
  // Each find holds a reference on the archive, and closing the find must give it back.
  EXPECT_EQ(GetArchiveSlot(0)->referenceCount, 0);  // finds give their references back
  // A find closed already, or a value never given out, is refused without being followed.
  const FindHandle plain = VfsFindFirst("loose/*.txt", nullptr);
  const FindHandle inside = VfsFindFirst("data/*", nullptr);
  ASSERT_NE(plain, -1);
  ASSERT_NE(inside, -1);
  EXPECT_EQ(VfsFindClose(plain), 0);
  EXPECT_EQ(VfsFindClose(inside), 0);
  for (FindHandle stale : {plain, inside, FindHandle{0x1234}}) {
    EXPECT_EQ(VfsFindNext(stale, &data), -1);
    EXPECT_EQ(VfsFindClose(stale), -1);
  }
  EXPECT_EQ(GetArchiveSlot(0)->referenceCount, 0);
}

TEST_F(Archives, The513thOpenFailsWithItsLogLine) {
  // The log file is written under StartDirectory, so it is pointed at the current folder and
  // cleared again at the end.
  GetCurrentDirectoryA(sizeof StartDirectory, StartDirectory);
  StartLogFile();
  std::vector<FileHandle> open;
  for (int i = 0; i < kVfsFileCount; ++i) {
    // Archive entries and disk files take turns, so both kinds use up the table.
    const FileHandle f = VfsOpen(i % 2 ? "data/x.bmp" : "loose/free.txt", 0, 1, 0);
    ASSERT_NE(f, 0u) << i;
    open.push_back(f);
  }
  // The open one past kVfsFileCount fails and writes the over-limit line to Log.txt.
  EXPECT_EQ(VfsOpen("data/x.bmp", 0, 1, 0), 0u);
  std::ifstream log("Log.txt", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("同時に開けるファイルの数が限界を超えました"), std::string::npos) << text.size();
  // Closing any one slot, here the eighth, lets the next open succeed again.
  VfsClose(open[7]);
  EXPECT_NE(VfsOpen("data/x.bmp", 0, 1, 0), 0u);  // the freed slot is taken again
  StartDirectory[0] = 0;
}

TEST_F(Archives, TheImageOfAnArchiveStillLoadingIsHandedOutOnlyOnceLoaded) {
  for (int round = 0; round < 3; ++round) {
    Archive a{};
    // The last argument leaves the load still running, which is shown by the loadPending flag
    // being cleared only after the image is fetched.
    ASSERT_EQ(OpenArchiveInMemory(&a, "data.QLA", nullptr, 1), 0);
    uint32_t offset = 0, size = 0;
    ASSERT_EQ(FindArchiveEntryData(&a, "sub\\y.txt", &offset, &size), 0);
    // GetArchiveImage waits for the load itself and returns only once loading is done. Three
    // rounds give the race more chances to show.
    const uint8_t* image = GetArchiveImage(&a);  // no wait by the caller
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(a.loadPending, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + offset, size), "why");
    ReleaseArchive(&a);
  }
}

TEST_F(Archives, ArchivesOpenInMemoryAndASecondReaderSharesTheFile) {
  Archive a{};
  ASSERT_EQ(OpenArchiveInMemory(&a, "data.QLA", nullptr, 1), 0);
  WaitArchiveLoad(&a);
  uint32_t offset = 0, size = 0;
  ASSERT_EQ(FindArchiveEntryData(&a, "sub\\y.txt", &offset, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(GetArchiveImage(&a)) + offset, size), "why");
  // While the archive is open on disk, another reader opens the same file.
  ASSERT_GE(OpenArchiveCached(-1, "data.QLA", 0, 0), 0);
  // A cached read of the same file must succeed while the archive still has it open.
  const FileHandle second = OpenWin32File("data.QLA", 1, 1, 0);
  EXPECT_NE(second, 0u);
  if (second) CloseWin32File(second);
  ReleaseArchive(&a);
  GetArchiveSlot(0)->referenceCount--;

  // Damaged archives on disk are refused and the path reads as if no archive were there.
  std::vector<uint8_t> bytes = quelt_tools::WriteArchive(DirNode("", {FileNode("a.txt", Bytes("a"))}), {});
  // Cutting 5 bytes off makes the archive damaged, so it is refused and broken/a.txt comes from
  // disk.
  bytes.resize(bytes.size() - 5);
  WriteBytes("broken.QLA", bytes);
  WriteBytes("broken/a.txt", Bytes("disk"));
  EXPECT_EQ(OpenArchiveOnDisk(&a, "broken.QLA", nullptr), -1);
  EXPECT_EQ(ReadPath("broken/a.txt"), Bytes("disk"));
}

TEST_F(Archives, RandomTreesRoundTripThroughTheEngineFileFunctions) {
  std::mt19937 rng(77);
  for (int round = 0; round < 12; ++round) {
    const PackEntry tree = RandomTree(rng, 3);
    // Versions cycle through 0 to 3. Rounds 4 to 7 use the second key, and rounds 8 to 11 add a
    // key string on the primary key. For example, round 5 is version 1 with the second key and no
    // key string.
    const auto version = static_cast<uint16_t>(round % 4);
    const bool second = (round / 4) % 2 == 1;
    const std::string keyString = round >= 8 ? "key" + std::to_string(round) : "";
    const std::string name = "rt" + std::to_string(round);
    Pack(name + ".QLA", tree, version, keyString, second ? quelt_tools::PackKey::Second : quelt_tools::PackKey::Primary);
    ArchiveConfig = {};
    if (!keyString.empty()) {
      // The engine needs the same key string in its configuration to unscramble these archives.
      // The configuration is reset each round so one round's key does not carry into the next.
      ArchiveConfig.useKeyString = 1;
      std::strcpy(ArchiveConfig.keyString, keyString.c_str());
    }
    // Each file is read through the access table in force under the archive's folder name, with a
    // backslash separator, and compared with the packed bytes.
    ForEachFile(tree, name + "\\", [&](const std::string& path, const PackEntry& e) {
      const FileHandle f = FileAccessOpen(path.c_str(), 0, 1, 0);
      ASSERT_NE(f, 0u) << path;
      EXPECT_EQ(ReadAll(f), e.data) << path << " v" << version;
      FileAccessClose(f);
    });
  }
}

}  // namespace
