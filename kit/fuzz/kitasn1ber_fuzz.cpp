// The exported BER helpers over arbitrary input: results within the input, the
// cursor untouched on failure, returned blocks of the stated size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {

void checkCursor(int rc, const unsigned char* start, unsigned size, const unsigned char* p, unsigned left) {
  if (rc != 0 && (p != start || left != size)) __builtin_trap();
  if (rc == 0 && (p < start || p - start + left != size)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const unsigned n = data[0];  // the contents length handed to the value readers
  const unsigned char* start = data + 1;
  const unsigned total = static_cast<unsigned>(size - 1);
  // Walk identifier and length octets as far as they go.
  const unsigned char* p = start;
  unsigned left = total;
  for (int guard = 0; guard < 64 && left; ++guard) {
    unsigned tag, length;
    int cons, cls, definite;
    const unsigned char* q = p;
    unsigned l = left;
    if (ntxasn_GetType(&q, &l, &tag, &cons, &cls) != 0) break;
    if (cls < 0 || cls > 3 || (cons != 0 && cons != 1)) __builtin_trap();
    if (ntxasn_GetLength(&q, &l, &definite, &length) != 0) break;
    if (!definite && length != 0) __builtin_trap();
    if (definite && length > l) break;
    p = q + (definite ? length : 0);
    left = l - (definite ? length : 0);
  }
  long value;
  unsigned char* out = nullptr;
  unsigned outLength = 0;
  p = start;
  left = total;
  int rc = ntxasn_GetIntegerValue(&p, &left, n, &value);
  checkCursor(rc, start, total, p, left);
  for (int order = 0; order < 2; ++order) {
    p = start;
    left = total;
    rc = ntxasn_GetIntegerValue(&p, &left, n, &out, &outLength, order);
    checkCursor(rc, start, total, p, left);
    if (rc == 0) {
      if (outLength != n) __builtin_trap();
      ntx_free(out, nullptr);
    }
  }
  p = start;
  left = total;
  rc = ntxasn_GetBitstringValue(&p, &left, n, &out, &outLength);
  checkCursor(rc, start, total, p, left);
  if (rc == 0) {
    if (outLength > 8 * (n - 1)) __builtin_trap();
    ntx_free(out, nullptr);
  }
  NTXASNOIDRecord oid{0, nullptr};
  p = start;
  left = total;
  rc = ntxasn_GetOIDValue(&p, &left, n, &oid);
  checkCursor(rc, start, total, p, left);
  if (rc == 0) {
    if (oid.length != n || std::memcmp(oid.contents, start, n) != 0) __builtin_trap();
    ntx_free(oid.contents, nullptr);
  }
  p = start;
  left = total;
  rc = ntxasn_GetOctetstringValue(&p, &left, n, &out, &outLength);
  checkCursor(rc, start, total, p, left);
  if (rc == 0) ntx_free(out, nullptr);
  std::string chars(n + 1, 'x');
  p = start;
  left = total;
  rc = ntxasn_GetCharstringValue(&p, &left, n, &chars[0]);
  checkCursor(rc, start, total, p, left);
  if (rc == 0 && chars[n] != '\0') __builtin_trap();
  return 0;
}
