#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/unit.h"

namespace qfv::io {

namespace {

struct KindLimit {
  InputKind kind;
  const char* name;
  size_t maxBytes;
};

// A model or metadata file of a thousand sites is some 100 KB; a calibration file is five lines;
// a start file one number a line for at most a few hundred parameters.
constexpr KindLimit kLimits[] = {
    {InputKind::kSpectrum, "spectrum", kMaxTextFileBytes},
    {InputKind::kTmatrix, "T-matrix", kMaxTextFileBytes},
    {InputKind::kProfile, "profile", kMaxTextFileBytes},
    {InputKind::kModel, "model file", size_t{1} << 20},
    {InputKind::kCalibration, "calibration file", kMaxTextFileBytes},
    {InputKind::kFoil, "foil spectrum", kMaxTextFileBytes},
    {InputKind::kStartValues, "start-value file", size_t{64} << 10},
    {InputKind::kMetadata, "metadata file", size_t{1} << 20},
};

const KindLimit& limitOf(InputKind kind) {
  for (const KindLimit& l : kLimits)
    if (l.kind == kind) return l;
  return kLimits[0];
}

// Why a file that readFileUpTo could not open is not read, without blocking on it.
std::string whyNotOpened(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  if (S_ISDIR(st.st_mode)) return "cannot be read (a directory)";
  if (!S_ISREG(st.st_mode)) return "cannot be read (not a plain file)";
  if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  return "cannot be read";
}

}  // namespace

size_t inputLimitBytes(InputKind kind) { return limitOf(kind).maxBytes; }

const char* inputKindName(InputKind kind) { return limitOf(kind).name; }

std::string readInputFile(const std::string& path, InputKind kind, std::string& text) {
  const KindLimit& l = limitOf(kind);
  switch (readFileUpTo(path, text, l.maxBytes)) {
    case ReadOutcome::kRead:
      return {};
    case ReadOutcome::kTooLarge:
      return std::string("too large for a ") + l.name + " (more than " + std::to_string(l.maxBytes) + " bytes)";
    case ReadOutcome::kCannotOpen:
      break;
  }
  return whyNotOpened(path);
}

}  // namespace qfv::io
