/*
 * Hands out up to seven heap blocks through BufArray, where operation 1 allocates, 0 releases and
 * other codes do nothing. A table of slots owns the blocks: an allocation takes the lowest free
 * slot, and a release finds its slot by the address. All calls share this table, a count of bytes
 * left and a switch that refuses releases; errors go to the console with a status code and a slot
 * number. resetBufArray frees every block and clears both settings.
 */
#include "console/buf_array.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kSlots = 7;
constexpr int32_t kMaxBlock = 65535;
// Heap status codes shown in the messages.
constexpr int kNoRoom = 1;
constexpr int kBadSize = 2;
constexpr int kNoFreeSlot = 3;
constexpr int kNotReleased = 4;

struct Slot {
  void* block = nullptr;
  int32_t size = 0;
};

Slot slots[kSlots + 1];  // slot 0 unused: BufferNo counts from 1
long heapLeft = -1;      // bytes the heap may still hand out; -1 no limit
bool releaseRefused = false;

std::string i4(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", v);
  std::string s(buf);
  // A number wider than four places is shown as four asterisks, as 12345 would be.
  return s.size() > 4 ? std::string(4, '*') : s;
}

void report(const char* what, int status, int slot) {
  io::writeRecord(io::kConsole, std::string(what) + i4(status) + " at BufferNo :" + i4(slot));
  io::writeRecord(io::kConsole, " \x07");
}

void allocate(int32_t size, void*& address) {
  int k = 1;
  while (k <= kSlots && slots[k].block) ++k;
  int status = 0;
  void* block = nullptr;
  if (k > kSlots) {
    status = kNoFreeSlot;
    // No slot was found, so the message shows 0.
    k = 0;
  } else if (size < 1 || size > kMaxBlock) {
    status = kBadSize;
  } else if (heapLeft >= 0 && size > heapLeft) {
    status = kNoRoom;
  } else {
    block = std::malloc(static_cast<size_t>(size));
    if (!block) status = kNoRoom;
  }
  if (status != 0) {
    report(" allocating error : ", status, k);
    address = nullptr;
    return;
  }
  if (heapLeft >= 0) heapLeft -= size;
  slots[k] = {block, size};
  address = block;
}

// A null or unknown address returns without a message and is left as it was; a successful release
// sets it to null.
void release(void*& address) {
  int k = kSlots;
  while (k >= 1 && (slots[k].block == nullptr || slots[k].block != address)) --k;
  if (k < 1) return;
  if (releaseRefused) {
    report(" deallocating error : ", kNotReleased, k);
    // A refused release of slot 1 leaves the caller's address as it was.
    if (k != 1) address = nullptr;
    return;
  }
  std::free(slots[k].block);
  if (heapLeft >= 0) heapLeft += slots[k].size;
  slots[k] = {};
  address = nullptr;
}

}  // namespace

void BufArray(int16_t& operation, int32_t& size, void*& address) {
  if (operation == 1)
    allocate(size, address);
  else if (operation == 0)
    release(address);
}

void* bufAllocate(int32_t size) {
  int16_t op = 1;
  void* address = nullptr;
  BufArray(op, size, address);
  return address;
}

void bufRelease(void*& address) {
  int16_t op = 0;
  int32_t size = 0;
  BufArray(op, size, address);
}

void setBufHeapLimit(long bytes) { heapLeft = bytes < 0 ? -1 : bytes; }

void setBufReleaseRefused(bool refused) { releaseRefused = refused; }

void resetBufArray() {
  releaseRefused = false;
  // Blocks still in use are freed too, so addresses handed out before must not be used after this
  // call.
  for (int k = 1; k <= kSlots; ++k) {
    std::free(slots[k].block);
    slots[k] = {};
  }
  heapLeft = -1;
}

int bufSlotsInUse() {
  int n = 0;
  for (int k = 1; k <= kSlots; ++k)
    if (slots[k].block) ++n;
  return n;
}

}  // namespace qfv
