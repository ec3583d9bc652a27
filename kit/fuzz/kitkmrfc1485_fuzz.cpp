// Texts of any bytes read as RFC 1485 names: a code, or a list whose every pair has a
// type and a value; the input is never changed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmrfc1485.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = NTXKM_Init();
  if (init != 0) abort();
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte
  const std::string before = text;
  RDNSeq* seq = nullptr;
  const int rc = ParseRDNSeq(text.data(), &seq);
  if (text != before) abort();
  if (rc != 0) {
    if (seq) abort();
    return 0;
  }
  for (const RDNSeq* s = seq; s; s = s->next)
    for (const RDN* r = s->rdn; r; r = r->next)
      if (!r->type || !r->value) abort();
  FreeRDNSeq(seq);
  return 0;
}
