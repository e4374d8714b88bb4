#include "platform/pending_file.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qfv {

namespace {

// Plain data and lock-free atomics only: the signal handler reads them at any moment.
constexpr int kSlots = 64;
constexpr int kFree = 0, kFilling = 1, kSet = 2;

struct Slot {
  std::atomic<int> state{kFree};
  char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot gSlots[kSlots];

}  // namespace

int rememberPendingFile(const char* path) {
  if (!path) return -1;
  const size_t n = std::strlen(path);
  if (n >= sizeof gSlots[0].path) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path, n + 1);
    gSlots[i].state.store(kSet);
    return i;
  }
  return -1;
}

void forgetPendingFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  gSlots[slot].state.store(kFree);
}

void removePendingFiles() {
  for (Slot& s : gSlots) {
    int expected = kSet;
    // Taken while removing, so a slot is removed once and is not refilled meanwhile.
    if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
    ::unlink(s.path);
    s.state.store(kFree);
  }
}

}  // namespace qfv
