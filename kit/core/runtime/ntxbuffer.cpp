// NTXBuffer: shared storage, rebuilt on every change.
#include "kit/core/runtime/ntxbuffer.h"

#include <cstring>
#include <new>
#include <ostream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxsyslayer.h"

void NTXBufferAttributes::destroy(NTXBufferAttributes*& holder) {
  NTXBufferAttributes* a = holder;
  holder = nullptr;
  if (!a || ntx_atomic_swap(&a->useCount, -1) != 1) return;
  if (a->cstr) {
    if (a->buffer->is_sensitive()) ntx_memset(a->cstr, 0, a->cstrSize, nullptr);
    ntx_free(a->cstr, nullptr);
  }
  delete a->buffer;
  delete a;
}

NTXBufferAttributes* NTXBuffer::fresh(NTXASNSecurityType security) {
  NTXASNBuffer* b = new NTXASNBuffer(security);
  try {
    return new NTXBufferAttributes{b, 1, nullptr, 0};
  } catch (...) {
    delete b;
    throw;
  }
}

void NTXBuffer::refresh() {
  d_cachedValue = d_attributes->buffer->data();
  d_cachedLength = d_attributes->buffer->length();
}

void NTXBuffer::install(NTXBufferAttributes* attributes) {
  NTXBufferAttributes::destroy(d_attributes);
  d_attributes = attributes;
  refresh();
}

void NTXBuffer::copyFrom(const unsigned char* p, unsigned long n) {
  d_attributes = fresh(NTXASN_ORDINARY);
  if (p && n) {
    int rc;
    try {
      rc = d_attributes->buffer->append(p, static_cast<unsigned>(n));
    } catch (...) {
      NTXBufferAttributes::destroy(d_attributes);
      throw;
    }
    if (rc != 0) {
      NTXBufferAttributes::destroy(d_attributes);
      throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    }
  }
  refresh();
}

NTXBuffer::NTXBuffer() : d_attributes(nullptr) { copyFrom(nullptr, 0); }

NTXBuffer::NTXBuffer(const NTXBuffer& other) : d_attributes(other.d_attributes) {
  ntx_atomic_swap(&d_attributes->useCount, 1);
  refresh();
}

NTXBuffer::NTXBuffer(unsigned long n, const unsigned char* p) : d_attributes(nullptr) { copyFrom(p, n); }
NTXBuffer::NTXBuffer(unsigned long n, const char* p) : d_attributes(nullptr) {
  copyFrom(reinterpret_cast<const unsigned char*>(p), n);
}
NTXBuffer::NTXBuffer(const unsigned char* p, unsigned long n) : d_attributes(nullptr) { copyFrom(p, n); }
NTXBuffer::NTXBuffer(const char* p, unsigned long n) : d_attributes(nullptr) {
  copyFrom(reinterpret_cast<const unsigned char*>(p), n);
}
NTXBuffer::NTXBuffer(const NTXASNCBuffer& bytes) : d_attributes(nullptr) {
  copyFrom(bytes.data(), bytes.length());
}
NTXBuffer::NTXBuffer(const NTXString& s) : d_attributes(nullptr) {
  copyFrom(reinterpret_cast<const unsigned char*>(s.data()), s.length());
}

NTXBuffer::NTXBuffer(NTXASNBuffer* adopted) : d_attributes(nullptr) {
  if (!adopted) {
    copyFrom(nullptr, 0);
    return;
  }
  try {
    d_attributes = new NTXBufferAttributes{adopted, 1, nullptr, 0};
  } catch (...) {
    delete adopted;
    throw;
  }
  refresh();
}

NTXBuffer::~NTXBuffer() { NTXBufferAttributes::destroy(d_attributes); }

NTXBuffer& NTXBuffer::operator=(const NTXBuffer& other) {
  if (d_attributes != other.d_attributes) {
    ntx_atomic_swap(&other.d_attributes->useCount, 1);
    install(other.d_attributes);
  }
  return *this;
}

NTXBuffer& NTXBuffer::operator+=(const NTXBuffer& other) {
  append(other.getLength(), other.getValue());
  return *this;
}

const unsigned char* NTXBuffer::getValue(unsigned n) const {
  d_attributes->buffer->isValid(d_cachedValue, n);
  return d_cachedValue;
}

const unsigned char& NTXBuffer::getReference(unsigned index) const {
  if (static_cast<int>(index) < 0) throw NTXASNException(NTX_SRC, __LINE__, ASN_NO_MEMORY, "index < 0");
  d_attributes->buffer->isValid(d_cachedValue, index + 1);
  return d_cachedValue[index];
}

unsigned char& NTXBuffer::getMutableReference(unsigned index) {
  if (static_cast<int>(index) < 0) throw NTXASNException(NTX_SRC, __LINE__, ASN_NO_MEMORY, "index < 0");
  d_attributes->buffer->isValid(d_cachedValue, index + 1);
  // Another holder shares the storage: make it this buffer's own first, so that a
  // write through the reference never changes what the other copies hold.
  if (__atomic_load_n(&d_attributes->useCount, __ATOMIC_ACQUIRE) != 1) rebuild(true, nullptr, 0);
  return d_attributes->buffer->get_storage()[index];
}

const char* NTXBuffer::c_str() const {
  NTXBufferAttributes* a = d_attributes;
  if (a->cstr) {
    if (a->buffer->is_sensitive()) ntx_memset(a->cstr, 0, a->cstrSize, nullptr);
    ntx_free(a->cstr, nullptr);
    a->cstr = nullptr;
    a->cstrSize = 0;
  }
  char* c = static_cast<char*>(ntx_malloc(d_cachedLength + 1, nullptr));
  if (!c) throw std::bad_alloc();
  if (d_cachedLength) std::memcpy(c, d_cachedValue, d_cachedLength);
  c[d_cachedLength] = '\0';
  a->cstr = c;
  a->cstrSize = d_cachedLength + 1;
  return c;
}

int NTXBuffer::compare(const NTXBuffer& other) const { return compare(other.d_cachedLength, other.d_cachedValue); }

int NTXBuffer::compare(unsigned long n, const unsigned char* p) const {
  if (d_cachedLength < n) return -1;
  if (d_cachedLength > n) return 1;
  if (n == 0) return 0;
  return std::memcmp(d_cachedValue, p, n);
}

int NTXBuffer::compare(const unsigned char* p, unsigned long n) const {
  if (d_cachedLength < n) return -1;
  if (n == 0) return 0;
  return std::memcmp(d_cachedValue, p, n);
}

void NTXBuffer::write(NTXASNBuffer& target) const {
  target.clear();
  if (isSensitiveData()) target.set_secure(NTXASN_SENSITIVE);
  target.append(d_cachedValue, static_cast<unsigned>(d_cachedLength));
}

std::ostream& NTXBuffer::dump(std::ostream& os) const {
  const char fill = os.fill('0');
  os << std::hex;
  for (unsigned long i = 0; i < d_cachedLength; ++i) {
    if (i % 16 == 0) {
      os << '\n';
      os.flush();
    }
    os.width(2);
    os << static_cast<unsigned>(d_cachedValue[i]);
  }
  os.fill(fill);
  os.unsetf(std::ios::hex);
  return os;
}

void NTXBuffer::rebuild(bool keep, const unsigned char* p, unsigned long n) {
  NTXBufferAttributes* next = fresh(d_attributes->buffer->get_secure());
  int rc = 0;
  try {
    if (keep && d_cachedLength) rc = next->buffer->append(d_cachedValue, static_cast<unsigned>(d_cachedLength));
    if (rc == 0 && p && n) rc = next->buffer->append(p, static_cast<unsigned>(n));
  } catch (...) {
    NTXBufferAttributes::destroy(next);
    throw;
  }
  if (rc != 0) {
    NTXBufferAttributes::destroy(next);
    throw NTXASNException(NTX_SRC, __LINE__, rc, "");
  }
  install(next);
}

void NTXBuffer::assign(unsigned long n, const unsigned char* p) {
  if (n == 0 || !p) return;
  rebuild(false, p, n);
}
void NTXBuffer::assign(unsigned long n, const char* p) { assign(n, reinterpret_cast<const unsigned char*>(p)); }
void NTXBuffer::append(unsigned long n, const unsigned char* p) {
  if (n == 0 || !p) return;
  rebuild(true, p, n);
}
void NTXBuffer::append(unsigned long n, const char* p) { append(n, reinterpret_cast<const unsigned char*>(p)); }
void NTXBuffer::append(unsigned char b) { rebuild(true, &b, 1); }
void NTXBuffer::append(char c) { append(static_cast<unsigned char>(c)); }

void NTXBuffer::clear() { install(fresh(NTXASN_ORDINARY)); }

void NTXBuffer::setSensitiveData() { d_attributes->buffer->set_secure(NTXASN_SENSITIVE); }
