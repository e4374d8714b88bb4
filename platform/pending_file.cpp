#include "platform/pending_file.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace qfv {

namespace {

// Plain data only: the signal handler reads it at any moment.
char gPath[4096];
volatile sig_atomic_t gSet = 0;

}  // namespace

void setPendingFile(const char* path) {
  gSet = 0;
  if (!path) return;
  const size_t n = std::strlen(path);
  if (n >= sizeof gPath) return;
  std::memcpy(gPath, path, n + 1);
  gSet = 1;
}

void removePendingFile() {
  if (!gSet) return;
  gSet = 0;
  ::unlink(gPath);
}

}  // namespace qfv
