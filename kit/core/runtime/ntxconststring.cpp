// NTXConstString: shared records with an atomic use count.
#include "kit/core/runtime/ntxconststring.h"

#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"

NTXConstString::Record* NTXConstString::make(const NTXString& text) {
  return new Record{text.duplicate(), 1};
}

NTXConstString::NTXConstString() : d_rec(make(NTXString())) {}

NTXConstString::NTXConstString(const NTXConstString& other, unsigned long pos, unsigned long n) {
  if (pos == 0 && n >= other.length()) {
    ntx_atomic_swap(&other.d_rec->useCount, 1);
    d_rec = other.d_rec;
  } else {
    d_rec = make(other.d_rec->text.duplicate().substr(pos, n));
  }
}

NTXConstString::NTXConstString(const NTXString& s, unsigned long pos, unsigned long n)
    : d_rec(make(s.duplicate().substr(pos, n))) {}
NTXConstString::NTXConstString(const char* p, unsigned long n) : d_rec(make(NTXString(p, n))) {}
NTXConstString::NTXConstString(const unsigned char* p, unsigned long n) : d_rec(make(NTXString(p, n))) {}
NTXConstString::NTXConstString(const char* p) : d_rec(make(NTXString(p))) {}
NTXConstString::NTXConstString(const unsigned char* p) : d_rec(make(NTXString(p))) {}
NTXConstString::NTXConstString(unsigned long n, char c) : d_rec(make(NTXString(n, c))) {}

NTXConstString::~NTXConstString() { release(); }

void NTXConstString::release() {
  if (d_rec && ntx_atomic_swap(&d_rec->useCount, -1) == 1) delete d_rec;
  d_rec = nullptr;
}

NTXConstString& NTXConstString::operator=(const NTXConstString& other) {
  if (d_rec != other.d_rec) {
    ntx_atomic_swap(&other.d_rec->useCount, 1);
    Record* r = other.d_rec;
    release();
    d_rec = r;
  }
  return *this;
}

char* NTXConstString::asCString(char* buffer, unsigned long n, unsigned long pos) const {
  if (!buffer) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "");
  unsigned long copied = d_rec->text.copy(buffer, n, pos);  // range check of NTXString
  buffer[copied] = '\0';
  return buffer;
}
