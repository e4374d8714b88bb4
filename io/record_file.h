#pragma once
// Unformatted sequential record files: file mark 4B hex; each record as blocks of a length
// byte, up to 128 data bytes and the same length byte again, 81 hex for a full block that
// continues; a record's last block holds 1..128 bytes, an empty record is 00 00; 82 hex
// ends the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/unit.h"

namespace qfv::io {

using Record = std::vector<uint8_t>;

std::string encodeRecords(const std::vector<Record>& records);
// Decodes a whole file image. False on a bad file mark, bad block marks or a truncated
// record; the records decoded before the fault are kept in records.
bool decodeRecords(std::string_view bytes, std::vector<Record>& records);

// A record-file unit. Reading decodes record by record, reading the file only as far as the
// records read (never more than kMaxTextFileBytes); a write starts a new content that is put
// in place at close (temporary file and rename).
class RecordFileUnit : public Unit {
 public:
  RecordFileUnit(std::string path, bool existing);
  ~RecordFileUnit() override;
  bool writeRecord(std::string_view, bool) override { return false; }
  bool readRecord(std::string&) override { return false; }
  bool writeBinaryRecord(const Record& record) override;
  // False at the end mark, on a damaged record or past the end.
  bool readBinaryRecord(Record& record) override;
  bool close() override;

 private:
  bool readMore();
  void closeInput();

  std::string path_;
  int fd_ = -1;
  std::string bytes_;
  size_t pos_ = 0;
  bool markChecked_ = false;
  bool writing_ = false;
  bool closed_ = false;
  std::vector<Record> out_;
};

// Little-endian packing helpers for record contents.
void putInt32(Record& r, int32_t v);
void putFloat(Record& r, float v);
void putText(Record& r, std::string_view text);  // the characters as they stand
// Past the end of a short record the getters read nothing: numbers are 0, missing characters
// blanks, and pos stops at the record's end.
int32_t getInt32(const Record& r, size_t& pos);
float getFloat(const Record& r, size_t& pos);
std::string getText(const Record& r, size_t& pos, size_t length);

}  // namespace qfv::io
