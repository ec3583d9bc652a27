#include "kit/keymgmt/ntxkmrfc1485.h"

#include <cstring>
#include <new>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmframe.h"

int NeedQuoteCheck(const char* value, unsigned length) {
  KM_SCOPE("NeedQuoteCheck()");
  if (!value) throw NTXException("ntxkmrfc1485", __LINE__, NTX_ERR_INVALID_ARGUMENT, "null value");
  for (unsigned i = 0; i < length; ++i)
    if (std::strchr(",+=\"<>#;\r\n", value[i]) && value[i]) return 1;
  return length && (value[0] == ' ' || value[length - 1] == ' ') ? 1 : 0;
}

void MakeRFC1485String(const char* value, int length, char** out) {
  KM_SCOPE("MakeRFC1485String()");
  if (!value || !out || length < 0)
    throw NTXException("ntxkmrfc1485", __LINE__, NTX_ERR_INVALID_ARGUMENT, "null argument");
  const unsigned n = static_cast<unsigned>(length);
  const bool quote = NeedQuoteCheck(value, n) != 0;
  // Worst case: every character escaped, the equals sign, two quotes and the NUL.
  char* text = static_cast<char*>(ntx_malloc(2ul * n + 4, nullptr));
  if (!text) throw std::bad_alloc();
  char* p = text;
  *p++ = '=';
  if (quote) *p++ = '"';
  for (unsigned i = 0; i < n; ++i) {
    if (value[i] == '"' || value[i] == '\\') *p++ = '\\';
    *p++ = value[i];
  }
  if (quote) *p++ = '"';
  *p = '\0';
  *out = text;
}
