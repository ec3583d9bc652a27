// An address as a trace line that prints it with %x shows it: its low 32 bits.
#pragma once

#include <cstdint>

inline unsigned trAddr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
