#pragma once
// Small spectrum files of the formats beside the DOS two, written as their documented layouts
// describe them, for the readers' tests, the fuzz seeds and the benchmarks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qfv::test {

inline void putU16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
inline void putU32(std::string& b, uint32_t v) {
  putU16(b, static_cast<uint16_t>(v & 0xFFFF));
  putU16(b, static_cast<uint16_t>(v >> 16));
}
inline void putDescription(std::string& b, const std::string& text) {
  b += static_cast<char>(text.size());
  b += text;
  b.append(63 - text.size(), '\0');
}

// ORTEC integer spectrum: header, counts, and (with a trailer) the sample description.
inline std::string chnFile(const std::vector<uint32_t>& counts, const std::string& sample = "", bool trailer = true,
                           int declared = -1) {
  std::string b;
  putU16(b, 0xFFFF);                  // -1
  putU16(b, 1);                       // analyser
  putU16(b, 1);                       // segment
  b += "07";                          // seconds of the start
  putU32(b, 60000);                   // real time, 20 ms ticks
  putU32(b, 59000);                   // live time
  b += "03JAN271";                    // date, century mark
  b += "1930";                        // hours and minutes
  putU16(b, 0);                       // first channel
  putU16(b, static_cast<uint16_t>(declared < 0 ? counts.size() : static_cast<size_t>(declared)));
  for (uint32_t c : counts) putU32(b, c);
  if (trailer) {
    std::string t;
    putU16(t, static_cast<uint16_t>(-102));
    t.append(254, '\0');
    putDescription(t, "detector");
    putDescription(t, sample);
    t.append(512 - t.size(), '\0');
    b += t;
  }
  return b;
}

// ORTEC multichannel-scaler spectrum: the 256-byte header, then the pass's counts.
inline std::string mcsFile(const std::vector<uint32_t>& counts, const std::string& sample = "", int declared = -1) {
  std::string b;
  putU16(b, static_cast<uint16_t>(-4));
  b.append(4, '\0');  // trigger, dwell flag, dwell units, mode
  putU32(b, 0);
  putU16(b, static_cast<uint16_t>(declared < 0 ? counts.size() : static_cast<size_t>(declared)));
  putU32(b, 100);  // passes
  putU32(b, 100);  // passes preset
  b += "19:30:00" "03/01/27";
  b.append(128 - b.size(), '\0');
  putDescription(b, sample);
  b.append(256 - b.size(), '\0');
  for (uint32_t c : counts) putU32(b, c);
  return b;
}

// The ASCII .mpa file: a header, the first spectrum and, if asked, more after it.
inline std::string mpaFile(const std::vector<uint32_t>& counts, int moreSpectra = 0, int declared = -1) {
  std::string t = "[MPA4A] 1.0\r\nrange=" + std::to_string(counts.size()) + "\r\n[ADC1]\r\nrange=" +
                  std::to_string(counts.size()) + "\r\nmpafmt=asc\r\n";
  auto section = [&](int k) {
    t += "[DATA" + std::to_string(k) + "," + std::to_string(declared < 0 ? counts.size() : static_cast<size_t>(declared)) +
         " ]\r\n";
    for (uint32_t c : counts) t += std::to_string(c) + "\r\n";
  };
  for (int k = 0; k <= moreSpectra; ++k) section(k);
  return t;
}

// WissEl XML: the counts as one element's text, a count a line.
inline std::string wisselFile(const std::vector<uint32_t>& counts, const std::string& title = "") {
  std::string t = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<WissEl>\r\n<Header>\r\n<Comment>" + title +
                  "</Comment>\r\n<Channels>" + std::to_string(counts.size()) + "</Channels>\r\n</Header>\r\n<Data>\r\n";
  for (uint32_t c : counts) t += std::to_string(c) + "\r\n";
  return t + "</Data>\r\n</WissEl>\r\n";
}

// One count a line, no title.
inline std::string countsFile(const std::vector<uint32_t>& counts) {
  std::string t;
  for (uint32_t c : counts) t += std::to_string(c) + "\n";
  return t;
}

// Columns of velocity and counts (and errors when given), after a comment and a header line.
inline std::string columnsFile(const std::vector<double>& velocities, const std::vector<uint32_t>& counts,
                               const std::vector<double>& errors = {}, const char* separator = "\t") {
  std::string t = "# written by the tests\nvelocity" + std::string(separator) + "counts\n";
  char v[32];
  for (size_t i = 0; i < counts.size(); ++i) {
    std::snprintf(v, sizeof v, "%.6f", velocities[i]);
    t += v;
    t += separator + std::to_string(counts[i]);
    if (!errors.empty()) {
      std::snprintf(v, sizeof v, "%.4f", errors[i]);
      t += separator;
      t += v;
    }
    t += "\r\n";
  }
  return t;
}

}  // namespace qfv::test
