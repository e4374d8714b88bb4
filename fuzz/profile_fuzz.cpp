// The profile "QFV.PIF": loaded at start-up (a bad one gives the default profile after a
// key), and a proper one saved and read again unchanged.
#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::FreshPc pc(fuzz::someKeys());
  const FileName name("QFV.PIF");
  fuzz::writeWorkFile("QFV.PIF", bytes);
  fuzz::untilKeysRunOut([&] { loadProfile(name); });
  fuzz::checkStateLimits("a profile load");

  Profile read = profile;
  if (!readProfileFile(name, read)) return 0;
  profile = read;
  fuzz::require(saveProfile(name), "a profile can be saved");
  Profile again;
  fuzz::require(readProfileFile(name, again), "a saved profile is proper");
  for (int n = 1; n <= 20; ++n) fuzz::require(again.iacs[n] == read.iacs[n], "options read back");
  fuzz::require(again.spectrumDir == read.spectrumDir && again.tmatrixDir == read.tmatrixDir,
                "directories read back");
  return 0;
}
