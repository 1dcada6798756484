// qlapack: packs a folder into a QLA archive.
//   qlapack [-v VERSION] [-k KEYSTRING | -2] [-s] FOLDER OUT.QLA
// -v 0..3 (default 3); -k scrambles with the key made from KEYSTRING, -2 with the retry key;
// -s stores every file (no compression).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qla_writer/archive_writer.h"
#include "tools/qlapack/host_names.h"

namespace fs = std::filesystem;
using quelt_tools::PackEntry;

namespace {

uint64_t ToFileTime(fs::file_time_type t) {
  const auto since1970 = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
  constexpr int64_t kSeconds1601To1970 = 11644473600LL;
  const int64_t seconds = since1970 + kSeconds1601To1970;
  return seconds > 0 ? static_cast<uint64_t>(seconds) * 10000000ULL : 0;
}

// `open` holds the folders being read, as canonical paths: a link back to one of them would
// make the tree endless. Links that resolve to nothing are skipped like other non-files.
bool ReadTree(const fs::path& folder, PackEntry& dir, std::vector<fs::path>& open) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) {
    std::fprintf(stderr, "qlapack: cannot list %s: %s\n", folder.string().c_str(), ec.message().c_str());
    return false;
  }
  if (std::find(open.begin(), open.end(), real) != open.end()) {
    std::fprintf(stderr, "qlapack: %s leads back into a folder being packed\n", folder.string().c_str());
    return false;
  }
  std::vector<fs::directory_entry> items;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
  if (ec) {
    std::fprintf(stderr, "qlapack: cannot list %s: %s\n", folder.string().c_str(), ec.message().c_str());
    return false;
  }
  open.push_back(real);
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& item : items) {
    const fs::file_type type = item.status(ec).type();
    if (type != fs::file_type::directory && type != fs::file_type::regular) continue;
    PackEntry child;
    // The engine looks names up in Shift-JIS.
    if (!quelt_tools::HostNameToShiftJis(item.path().filename(), &child.name)) {
      const std::u8string shown = item.path().u8string();
      std::fprintf(stderr, "qlapack: %s: the name has no Shift-JIS form\n", reinterpret_cast<const char*>(shown.c_str()));
      return false;
    }
    child.writeTime = child.creationTime = child.accessTime = ToFileTime(item.last_write_time(ec));
    if (type == fs::file_type::directory) {
      child.directory = true;
      if (!ReadTree(item.path(), child, open)) return false;
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      child.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "qlapack: cannot read %s\n", item.path().string().c_str());
        return false;
      }
    }
    dir.children.push_back(std::move(child));
  }
  open.pop_back();
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: qlapack [-v VERSION] [-k KEYSTRING | -2] [-s] FOLDER OUT.QLA\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quelt_tools::PackOptions options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string flag = argv[i];
    if (flag == "-v" && i + 1 < argc) {
      // The whole argument is the number: "3x" or a typo is no version.
      const char* text = argv[++i];
      const char* end = text + std::strlen(text);
      int version = -1;
      const auto [stop, error] = std::from_chars(text, end, version);
      if (error != std::errc{} || stop != end || version < 0 || version > 3) return Usage();
      options.version = static_cast<uint16_t>(version);
    } else if (flag == "-k" && i + 1 < argc) {
      options.keyString = argv[++i];
      if (options.keyString.size() > 16) {
        std::fprintf(stderr, "qlapack: key strings hold up to 16 bytes\n");
        return 2;
      }
    } else if (flag == "-2") {
      options.key = quelt_tools::PackKey::Second;
    } else if (flag == "-s") {
      options.compress = false;
    } else {
      return Usage();
    }
  }
  if (argc - i != 2) return Usage();
  PackEntry root;
  root.directory = true;
  std::vector<fs::path> open;
  if (!ReadTree(argv[i], root, open)) return 1;
  std::string error;
  const std::vector<uint8_t> archive = quelt_tools::WriteArchive(root, options, &error);
  if (archive.empty()) {
    std::fprintf(stderr, "qlapack: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[i + 1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  // The last bytes reach the disk only at the close, where a full disk shows.
  out.close();
  if (!out) {
    std::fprintf(stderr, "qlapack: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  return 0;
}
