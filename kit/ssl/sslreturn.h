// The public return codes: their texts (ntx_strerror) and the translation of internal
// status codes into them (old2newerr).
#pragma once

#include <cstddef>
#include <cstdint>

struct NTXSSLReturnText {
  int32_t code;
  const char* text;
};
struct NTXSSLCodePair {
  int32_t internal;
  int32_t code;
};

// The return-code table in its search order (not numeric), and its length.
const NTXSSLReturnText* ssl_returnTextTable(std::size_t* count);
// The 84 internal -> public pairs in their search order, and their count.
const NTXSSLCodePair* ssl_old2newTable(std::size_t* count);

// The public code of an internal one: the first pair that matches; else a code above
// 201 unchanged, anything else 3 (NTX_INTERNAL_ERROR).
int32_t old2newerr(int32_t internal);

extern "C" {
// The text of the first row holding code, or "Error value unknown".
const char* ntx_strerror(int code);
}
