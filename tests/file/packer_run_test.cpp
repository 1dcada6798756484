// The packer program on folders of the host: what it does with links that lead back into the
// folder being packed, and whether a failed write shows in its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/archive.h"

namespace {

namespace fs = std::filesystem;

// The packer's exit code (a crash shows as the shell's 128 + signal number).
int RunPacker(const std::string& folder, const std::string& out, const std::string& flags = "") {
  const std::string command = std::string(QUELT_QLAPACK) + " " + flags + " " + folder + " " + out + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackerRun, LinksBackIntoThePackedFolderAreRefusedAndUnresolvableOnesSkipped) {
  fs::remove_all("links");
  WriteText("links/sub/a.txt", "a");
  fs::create_symlink("self", "links/sub/self");       // resolves to nothing, as a dangling link
  fs::create_symlink("/no/such/file", "links/dangling");
  ASSERT_EQ(RunPacker("links", "links.QLA"), 0);
  std::vector<uint8_t> image = ReadFile("links.QLA");
  quelt::Archive archive{};
  ASSERT_EQ(quelt::OpenArchiveImage(&archive, image.data(), static_cast<uint32_t>(image.size()), nullptr), 0);
  EXPECT_NE(quelt::FindArchiveEntry("SUB\\A.TXT", &archive), nullptr);
  EXPECT_EQ(quelt::FindArchiveEntry("SUB\\SELF", &archive), nullptr);
  quelt::ReleaseArchive(&archive);

  // A folder that holds itself has no end: the packer says so instead of crashing.
  fs::create_directory_symlink("..", "links/sub/up");
  EXPECT_EQ(RunPacker("links", "loop.QLA"), 1);
  fs::remove("links/sub/up");
  fs::create_directory_symlink(".", "links/here");
  EXPECT_EQ(RunPacker("links", "loop.QLA"), 1);
  fs::remove_all("links");
}

TEST(PackerRun, AnArchiveThatCannotBeWrittenFailsThePacker) {
  WriteText("small/a.txt", "a few bytes");
  EXPECT_EQ(RunPacker("small", "small.QLA"), 0);
  EXPECT_EQ(RunPacker("small", "/dev/full"), 1);
  EXPECT_EQ(RunPacker("small", "no/such/folder/x.QLA"), 1);
}

// A version that is not a number from 0 to 3 is refused, not read as some other version.
TEST(PackerRun, AVersionThatIsNoNumberIsRefused) {
  WriteText("small/a.txt", "a few bytes");
  fs::remove("typo.QLA");
  for (const char* version : {"x", "3x", "", "-1", "4", "99999999999"}) {
    EXPECT_EQ(RunPacker("small", "typo.QLA", std::string("-v '") + version + "'"), 2) << version;
    EXPECT_FALSE(fs::exists("typo.QLA")) << version;
    fs::remove("typo.QLA");
  }
  ASSERT_EQ(RunPacker("small", "typo.QLA", "-v 1"), 0);
  std::vector<uint8_t> image = ReadFile("typo.QLA");
  quelt::Archive archive{};
  ASSERT_EQ(quelt::OpenArchiveImage(&archive, image.data(), static_cast<uint32_t>(image.size()), nullptr), 0);
  EXPECT_EQ(archive.header.version, 1);
  quelt::ReleaseArchive(&archive);
}

}  // namespace
