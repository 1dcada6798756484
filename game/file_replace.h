#pragma once
// Putting a finished file in the place of another in one step, so that a reader finds
// either the old file whole or the new one whole.

#include <cstdio>

namespace quelt::game {

// Hands the file's written bytes to the disk itself (not only to the system's cache), so a
// rename that follows cannot reach the disk before the data it names. 0, or -1.
int FlushFileToDisk(std::FILE* f);

// Renames `from` to `to`, replacing `to` when it exists. 0, or -1 when nothing was moved.
int ReplaceFileWith(const char* from, const char* to);

}  // namespace quelt::game
