/*
 * Gives a fuzz target a private directory, a reset program state and checks that abort the
 * process. The directory is made once per process and shared by all its inputs, so a file stays
 * until it is overwritten or removed, whereas FreshPc resets the working state for each scope. A
 * target therefore creates its FreshPc before it sets any working state of its own.
 */
#include "fuzz/support/fuzz_support.h"
#include "dialogs/working_forms.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "state/state.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace qfv::fuzz {

namespace {

// Declared early because the two functions need each other: makeWorkDir registers the removal, and
// the removal asks workDir for the name.
void removeWorkDir();

std::string makeWorkDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/qfv-fuzz-XXXXXX";
  // mkdtemp replaces the six X in place, so from here on pattern is the name of the real
  // directory.
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Drive settings of the calling shell must not send the program elsewhere.
  for (char d = 'A'; d <= 'Z'; ++d) ::unsetenv((std::string("QFV_DRIVE_") + d).c_str());
  std::atexit(removeWorkDir);
  return pattern;
}

void removeWorkDir() {
  // With an error code the removal reports failure without throwing, which matters in an exit
  // handler.
  std::error_code ec;
  std::filesystem::remove_all(workDir(), ec);
}

}  // namespace

const std::string& workDir() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string* dir = new std::string(makeWorkDir());
  return *dir;
}

std::string workPath(std::string_view name) { return workDir() + "/" + std::string(name); }

void writeWorkFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(workPath(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out), "the work file could be written");
}

void removeWorkFile(std::string_view name) {
  std::error_code ec;
  std::filesystem::remove(workPath(name), ec);
}

void require(bool holds, const char* what) {
  if (holds) return;
  // The message goes out before the abort, which runs no exit handlers, so the work directory is
  // still there afterwards.
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

void checkStateLimits(const char* after) {
  auto within = [after](int32_t v, int32_t lo, int32_t hi, const char* name) {
    // Both bounds are allowed: a channelCount of 1024 passes and 1025 aborts.
    if (v >= lo && v <= hi) return;
    std::fprintf(stderr, "after %s: %s = %d, outside %d..%d\n", after, name, static_cast<int>(v),
                 static_cast<int>(lo), static_cast<int>(hi));
    std::abort();
  };
  within(spectrum.channelCount, 0, kMaxChannels, "channelCount");
  within(fitModel.lineCount, 0, kMaxLines, "lineCount");
  within(fitModel.ampParamCount, 0, kMaxPerKind, "ampParamCount");
  within(fitModel.posParamCount, 0, kMaxPerKind, "posParamCount");
  within(fitModel.widthParamCount, 0, kMaxPerKind, "widthParamCount");
  within(fitResult.freeCount, 0, kMaxParams, "freeCount");
  within(fitResult.fixedCount, 0, kMaxParams, "fixedCount");
}

FreshPc::FreshPc(const std::vector<uint16_t>& keys) : frontEnd_(keys) {
  resetPc(&frontEnd_);
  // Units that an earlier input left open are closed before the drives are set again.
  io::closeAll();
  dosDrives().reset(workDir());
  initWorkingState();
}

FreshPc::~FreshPc() {
  io::closeAll();
  // frontEnd_ is destroyed right after this body, so the PC must let go of its pointer first.
  resetPc(nullptr);
}

std::vector<uint16_t> someKeys(size_t count) {
  std::vector<uint16_t> keys;
  // Even places get ENTER: a count of 3 gives ENTER, ESC, ENTER.
  for (size_t i = 0; i < count; ++i) keys.push_back(i % 2 == 0 ? key::kEnter : key::kEsc);
  return keys;
}

}  // namespace qfv::fuzz
