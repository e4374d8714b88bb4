#pragma once
// The temporary files of saves that are being written, so that a fatal signal arriving
// meanwhile removes them instead of leaving them behind (the files they are to replace are
// untouched until the rename). Several threads may each be writing one.
namespace qfv {

// Remembers path and returns its slot for forgetPendingFile; -1 when it is not remembered
// (a path longer than a slot, or every slot taken).
int rememberPendingFile(const char* path);
// Forgets the file of a slot rememberPendingFile gave; -1 does nothing.
void forgetPendingFile(int slot);
// Removes every remembered file and forgets them. Safe inside a signal handler.
void removePendingFiles();

}  // namespace qfv
