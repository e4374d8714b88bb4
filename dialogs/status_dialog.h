#pragma once
// TRANSFER F5 and F6 and the exit dialog's E: the status saved and restored for the
// interactive program, with the messages and key waits of a failure.

namespace qfv {

// saveStatus with its outcome: false when the file could not be written (the message has
// been shown and a key read; the previous file is still in place).
bool saveStatusFile();

}  // namespace qfv
