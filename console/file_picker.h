#pragma once
// The file picker: a directory listing window in which the user chooses a file.
#include <cstdint>
#include <string>

namespace qfv {

// mask: counted string (length byte, then at most 80 characters), a DOS mask such as
// "C:\SPECTRA\*.ASC". path: counted string of at most 255 characters, a DOS name.
// status 0 chosen or typed, 1 ESC (or an empty line in the console fallback), 2 too many
// entries, 3 nothing matched and no name was given, 99 the mask's drive cannot be used
// (path untouched).
void pickFile(const std::string& mask, int16_t& status, std::string& path);
// The same with plain strings.
void pickFilePlain(const std::string& mask, int16_t& status, std::string& path);

}  // namespace qfv
