// Symbolic names of enumeration values for trace texts.
#pragma once

#include <cstddef>
#include <cstdint>

struct NTXSSLNamedValue {
  int32_t value;
  const char* name;
};

// The enumeration-value table in its order (the closing {0, null} pair left out), and its length.
const NTXSSLNamedValue* ssl_enumValueTable(std::size_t* count);

// The value's name; a value without a row as its decimal digits written into buffer,
// or "?" when buffer (size bytes) cannot hold them.
const char* enumValueName(int32_t value, char* buffer, std::size_t size);
