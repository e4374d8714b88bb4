#pragma once
// The numbered work-buffer allocator: seven slots, each owning one block of 1..65535 bytes.
#include <cstddef>
#include <cstdint>

namespace qfv {

// operation 1 allocates size bytes into address (null on failure), 0 releases address
// (and nulls it); anything else does nothing.
void BufArray(int16_t& operation, int32_t& size, void*& address);
// Convenience forms of the same calls.
void* bufAllocate(int32_t size);
void bufRelease(void*& address);
// Tests: bytes the heap may still hand out (a smaller limit makes requests fail); a negative
// value removes the limit.
void setBufHeapLimit(long bytes);
// Tests: the heap refuses to take blocks back while set.
void setBufReleaseRefused(bool refused);
// Tests: releases every slot and removes the limit and the refusal.
void resetBufArray();
int bufSlotsInUse();

}  // namespace qfv
