#pragma once
// The temporary file of a save that is being written, so that a fatal signal arriving
// meanwhile removes it instead of leaving it behind (the file it was to replace is untouched
// until the rename).
namespace qfv {

// Remembers path; nullptr forgets it. A path longer than the buffer is not remembered.
void setPendingFile(const char* path);
// Removes the remembered file, if any. Safe inside a signal handler.
void removePendingFile();

}  // namespace qfv
