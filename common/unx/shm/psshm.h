// System V shared memory of the shared-memory transport.
#pragma once

#include <cstddef>

// A new private segment (0600, owned by the real user), attached; null on failure
// (then *segmentId is 0).
void* pkShmMalloc(size_t size, int* segmentId);
// Detaches address and removes the segment; nothing for the id -1.
void pkReleaseShrMem(int segmentId, void* address);
// Does nothing on this platform.
void pkDeleteSemaphores();
