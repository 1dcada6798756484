/*
 * Builds absolute backslash-separated paths, splits a path at its last separator and matches
 * wildcard patterns, all on byte strings where a lead byte (per IsArchiveLeadByte) and its trail
 * byte are stepped over as one character. Full paths are assembled into a scratch buffer by
 * PathOut, which records an overflow instead of stopping, and are copied to the caller's buffer
 * only at the end. The three public full-path calls differ only in the options they pass.
 */
#include "file/path_names.h"

#include <cstring>

#include "file/archive_format.h"
#include "file/file_access.h"

namespace quelt {

namespace {

// strict rejects empty components and turns off the double-separator network prefix; upper
// upper-cases the drive letter and single-byte component characters and lets a leading slash count
// as a root.
struct PathOptions {
  bool strict;
  bool upper;
};

// A bounded string builder over one 260-byte path buffer.
class PathOut {
 public:
  explicit PathOut(char* buffer) : buffer_(buffer) { buffer_[0] = 0; }
  bool Append(const char* text, size_t length) {
    // Room is kept for the terminator: with 250 bytes used, a 10-byte append fails (10 >= 10)
    // while a 9-byte one fits; once fits_ is false it stays false, though later shorter appends
    // still succeed.
    if (length >= static_cast<size_t>(kPathBufferSize) - length_) return fits_ = false;
    std::memcpy(buffer_ + length_, text, length);
    length_ += length;
    buffer_[length_] = 0;
    return true;
  }
  bool Append(const char* text) { return Append(text, std::strlen(text)); }
  // ".." : back to the last separator; a colon (the drive) stops it.
  void DropLastComponent() {
    size_t lastSeparator = SIZE_MAX;
    bool colonLast = false;
    for (size_t i = 0; i < length_; ++i) {
      const auto c = static_cast<uint8_t>(buffer_[i]);
      if (IsPathSeparator(static_cast<char>(c))) {
        lastSeparator = i;
        colonLast = false;
      } else if (c == ':') {
        colonLast = true;
      } else if (IsArchiveLeadByte(c) && i + 1 < length_) {
        ++i;
      }
    }
    // With no separator there is nothing to drop, and a colon after the last separator keeps the
    // drive, so ".." on "C:" alone is ignored.
    if (lastSeparator == SIZE_MAX || colonLast) return;
    length_ = lastSeparator;
    buffer_[length_] = 0;
  }
  bool Fits() const { return fits_; }
  int Fail() {
    buffer_[0] = 0;
    return -1;
  }

 private:
  char* buffer_;
  size_t length_ = 0;
  bool fits_ = true;
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the base without one trailing separator (a Shift-JIS trail byte is no separator).
size_t BaseLengthWithoutTrailingSeparator(const char* base) {
  size_t length = 0, lastCharStart = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(base);
  while (b[length]) {
    lastCharStart = length;
    length += (IsArchiveLeadByte(b[length]) && b[length + 1]) ? 2 : 1;
  }
  // Only a trailing separator that is a whole character is dropped: "C:\" gives 2, while a
  // two-byte character whose trail byte equals a separator is kept.
  if (length && lastCharStart == length - 1 && IsPathSeparator(base[length - 1])) --length;
  return length;
}

int BuildFullPathApart(const char* path, char* outBuffer, const char* base, PathOptions options) {
  char currentDir[kPathBufferSize];
  if (!base) {
    currentDir[0] = 0;
    // The buffer is cleared first, because an empty table leaves it untouched, and is terminated
    // afterwards.
    FileAccessGetDir(currentDir);
    currentDir[kPathBufferSize - 1] = 0;
    base = currentDir;
  }
  PathOut out(outBuffer);
  if (!path) return out.Append(base) ? 0 : out.Fail();

  const char* p = path;
  const bool leadingRoot = p[0] == '\\' || (options.upper && p[0] == '/');
  // A leading double separator starts a network path; it is written as one backslash because each
  // following component adds its own, so "\\srv\share" comes back as "\\srv\share".
  if (!options.strict && ((p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/'))) {
    out.Append("\\");
    p += 2;
  } else if (leadingRoot) {
    // A rooted path takes its drive from the base's first two bytes, e.g. "\x\y" against "c:\dir"
    // gives "c:\x\y".
    if (std::strlen(base) < 2) return out.Fail();
    const char drive[2] = {options.upper ? UpperAscii(base[0]) : base[0], base[1]};
    out.Append(drive, 2);
    p += 1;
  } else if (p[0] && p[1] == ':') {
    const char drive[2] = {options.upper ? UpperAscii(p[0]) : p[0], ':'};
    out.Append(drive, 2);
    p += 2;
    // After "d:" one backslash is skipped; without one, "d:x" is still rooted at the drive and
    // gives "d:\x".
    if (*p == '\\') ++p;
  } else {
    out.Append(base, BaseLengthWithoutTrailingSeparator(base));
  }

  // Components; the last one (not followed by a separator) is taken as it stands.
  char component[kPathBufferSize];
  while (*p) {
    size_t n = 0;
    bool tooLong = false;
    while (p[n] && !IsPathSeparator(p[n])) {
      const size_t take = (IsArchiveLeadByte(static_cast<uint8_t>(p[n])) && p[n + 1]) ? 2 : 1;
      // An overlong component is scanned to its end without being copied, and the build then
      // fails.
      if (n + take >= sizeof component) tooLong = true;
      if (!tooLong) {
        component[n] = options.upper && take == 1 ? UpperAscii(p[n]) : p[n];
        if (take == 2) component[n + 1] = p[n + 1];
      }
      n += take;
    }
    if (tooLong) return out.Fail();
    component[n] = 0;
    // The last component is appended even when it is "." or "..", e.g. "a\.." gives base\a\..
    // unresolved.
    const bool last = p[n] == 0;
    if (last) {
      out.Append("\\");
      out.Append(component, n);
      break;
    }
    // An empty component from a doubled separator is skipped unless strict.
    if (n == 0) {
      if (options.strict) return out.Fail();
    } else if (n == 1 && component[0] == '.') {
      // Dropped.
    } else if (n == 2 && component[0] == '.' && component[1] == '.') {
      out.DropLastComponent();
    } else {
      out.Append("\\");
      out.Append(component, n);
    }
    p += n + 1;
  }
  // Appends never stop early, so an overflow anywhere is caught here and empties the output.
  return out.Fits() ? 0 : out.Fail();
}

// Built apart and copied out at the end: `out` may be the path's or the base's own buffer (a
// path made absolute in place).
int BuildFullPath(const char* path, char* out, const char* base, PathOptions options) {
  char built[kPathBufferSize];
  const int result = BuildFullPathApart(path, built, base, options);
  // Copied on failure too, when built holds the empty string that Fail wrote.
  std::memcpy(out, built, std::strlen(built) + 1);
  return result;
}

}  // namespace

int MakeFullPath(const char* path, char* out, const char* base) { return BuildFullPath(path, out, base, {false, false}); }

int MakeFullPathStrict(const char* path, char* out, const char* base) {
  return BuildFullPath(path, out, base, {true, false});
}

int MakeUpperFullPathFrom(const char* path, const char* upperBase, char* out) {
  return BuildFullPath(path, out, upperBase, {false, true});
}

int SplitPathAtLastSeparator(char* fileNameOut, char* directoryOut, const char* path) {
  size_t split = 0;  // bytes of the directory part, its separator included
  const auto* p = reinterpret_cast<const uint8_t*>(path);
  size_t i = 0;
  while (p[i]) {
    // A colon splits too, so "C:name" gives directory "C:" and name "name".
    if (IsPathSeparator(static_cast<char>(p[i])) || p[i] == ':') {
      split = i + 1;
      ++i;
    } else {
      i += (IsArchiveLeadByte(p[i]) && p[i + 1]) ? 2 : 1;
    }
  }
  const size_t nameLength = i - split;
  if (split >= static_cast<size_t>(kPathBufferSize) || nameLength >= static_cast<size_t>(kPathBufferSize)) {
    if (fileNameOut) fileNameOut[0] = 0;
    if (directoryOut) directoryOut[0] = 0;
    return -1;
  }
  // Both parts are taken before either is written: an output may be the path's own buffer.
  char directory[kPathBufferSize], fileName[kPathBufferSize];
  std::memcpy(directory, path, split);
  directory[split] = 0;
  std::memcpy(fileName, path + split, nameLength);
  fileName[nameLength] = 0;
  if (directoryOut) std::memcpy(directoryOut, directory, split + 1);
  if (fileNameOut) std::memcpy(fileNameOut, fileName, nameLength + 1);
  return 0;
}

int MatchWildcard(const char* pattern, const char* name) {
  const auto* p = reinterpret_cast<const uint8_t*>(pattern);
  const auto* n = reinterpret_cast<const uint8_t*>(name);
  while (true) {
    if (!*p && !*n) return 0;
    if (!*p) return -1;
    // Example: "*b" against "abb" takes the first b, then finds the pattern ended with "b" still
    // left, and returns -1.
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 0;
      // No backtracking: the first occurrence of the next pattern byte is taken.
      while (*n && *n != *p) ++n;
      if (!*n) return -1;
      ++p;
      ++n;
      continue;
    }
    if (!*n) return -1;
    // A two-byte pattern character is compared byte for byte as one unit, never as '?' or '*'.
    if (IsArchiveLeadByte(*p) && p[1]) {
      if (n[0] != p[0] || n[1] != p[1]) return -1;
      p += 2;
      n += 2;
      continue;
    }
    if (*p != '?' && *p != *n) return -1;
    ++p;
    ++n;
  }
}

}  // namespace quelt
