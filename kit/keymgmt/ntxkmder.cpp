// The two DER readers every topic of the library uses.
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {
constexpr unsigned kAsn = NTXTRACE_COMP_ASN;
}

void setDEREncoding(const unsigned char* der, unsigned length, NTXASNObject& object) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kAsn, "setDEREncoding(const unsigned char*)");
  NTXASNBuffer copy(NTXASN_ORDINARY);
  copy.set(der, length);
  if (int rc = object.read(copy)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

void setDEREncoding(unsigned char* der, unsigned length, NTXASNObject& object) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kAsn, "setDEREncoding(unsigned char*)");
  NTXASNCBuffer view(der, length);
  if (int rc = object.read(view)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}
