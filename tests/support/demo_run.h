#pragma once
// Test support: the demo workspace in a temporary directory, and the keys of a whole run on
// it: the iron foil loaded, folded at the searched point, calibrated, the sextet read, start
// values entered and the fit run to its end.
#include <chrono>
#include <filesystem>
#include <string>

#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "dialogs/fit_dialog.h"
#include "fit/fit_driver.h"
#include "tests/support/workspace.h"

namespace qfv::test {

// TRANSFER F1 with the foil, EDITOR F5 with the search, FIT F1 (0.03125 mm/s per channel,
// centre 256.5), F2 with the sextet, F3 with start values, F5 answered N until it ends; the
// FIT menu is open afterwards.
inline const char* kDemoFitKeys =
    "<F1><F1>FE-FOIL.ASC\n\n<F5>A\n<ESC><F3><F1>0.03125\n\n256.5\n <F2>FESEXT.TM\n "
    "<F3>2.0E6\n4.0E4\n0\n33\n0\n0.25\n\n <F5>NNNNNNNNNN";

// The demo workspace copied into a fresh directory that the drives point at, the buffer
// allocator fresh, and no pause after the fit's messages.
class DemoWorkspace : public Workspace {
 public:
  DemoWorkspace() : pause_(fitEndPause) {
    std::filesystem::copy(std::string(QFV_SOURCE_DIR) + "/examples/demo", dir(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    resetBufArray();
    fitEndPause = std::chrono::milliseconds(0);
  }
  ~DemoWorkspace() {
    fitEndPause = pause_;
    resetBufArray();
  }

 private:
  std::chrono::milliseconds pause_;
};

}  // namespace qfv::test
