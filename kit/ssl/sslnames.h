// Symbolic names of attribute ids and enumeration values for trace texts.
#pragma once

#include <cstddef>
#include <cstdint>

struct NTXSSLNamedValue {
  int32_t value;
  const char* name;
};

// The enumeration-value table in its order, ended by a {0, null} pair, and its length
// (the closing pair left out).
const NTXSSLNamedValue* ssl_enumValueTable(std::size_t* count);

// The value's name; a value without a row as its decimal digits written into buffer,
// or "?" when buffer (size bytes) cannot hold them.
const char* enumValueName(int32_t value, char* buffer, std::size_t size);

// The attribute-id table in its order (165 rows, then the closing {0, null} pair, which
// the length leaves out), and its length.
const NTXSSLNamedValue* ssl_attributeIdTable(std::size_t* count);

// The id's name; an id without a row as its decimal digits (or "?"), as enumValueName.
const char* attributeIdName(int32_t id, char* buffer, std::size_t size);
