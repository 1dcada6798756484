/*
 * Windows forms of both calls: _commit flushes the descriptor, MoveFileExA replaces the target and
 * writes through.
 */
#include "game/file_replace.h"

#include <io.h>
#include <windows.h>

namespace quelt::game {

int FlushFileToDisk(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : -1; }

int ReplaceFileWith(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

}  // namespace quelt::game
