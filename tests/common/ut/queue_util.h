// Helpers of the queue tests: small numbers stored as the queues' void* elements.
#pragma once

#include <cstdint>

inline void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }
inline uintptr_t V(void* p) { return reinterpret_cast<uintptr_t>(p); }
