#pragma once
// The one writer of CSV fields and records (RFC 4180): a field holding a comma, a quote, a CR
// or an LF is quoted, its quotes doubled; the table's records end with LF, as it always had.
#include <string>
#include <string_view>
#include <vector>

namespace qfv::io {

std::string csvField(std::string_view text);
// The fields quoted as needed, joined by commas, with the line end.
std::string csvRecord(const std::vector<std::string>& fields);
// A record with one more field at its end (the record given ends with its line end).
std::string csvAppendField(std::string record, std::string_view field);

}  // namespace qfv::io
