#pragma once
// Texts and key waits that many commands share.
#include <string>

namespace qfv {

// " ══════ Press any key to continue ══════╡" in code page 437.
inline const std::string kFramedPressAnyKey =
    " \xCD\xCD\xCD\xCD\xCD\xCD Press any key to continue \xCD\xCD\xCD\xCD\xCD\xCD\xB5";
// " ╞══════ Press any key to continue ══════╡"
inline const std::string kFramedPressAnyKeyLeft =
    " \xC6\xCD\xCD\xCD\xCD\xCD\xCD Press any key to continue \xCD\xCD\xCD\xCD\xCD\xCD\xB5";

// Writes a message record to the output unit.
void message(const std::string& record);
// " Any key to continue" on a new line, then a key wait.
void anyKeyToContinue();
// A message line, then " Any key to continue" and the key wait.
void messageAndWait(const std::string& record);
// A message line, then the framed press-any-key line and the key wait.
void messageAndFramedWait(const std::string& record);
// A path longer than a 64-character name field, refused rather than cut: two message lines
// (the second the path, as much as the line holds) and the key wait.
void fileNameTooLong(const std::string& path);

}  // namespace qfv
