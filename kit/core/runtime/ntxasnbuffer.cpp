// The engine's read cursor and output buffer.
#include "kit/core/runtime/ntxasnbuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {
void checkLength(unsigned n) {
  if (static_cast<int>(n) < 0) throw NTXASNException(NTX_SRC, __LINE__, ASN_NO_MEMORY, "Length < 0");
}
}  // namespace

NTXASNCBuffer::NTXASNCBuffer()
    : d_base(nullptr), d_baseLength(0), d_spare(0), d_current(nullptr), d_remaining(0) {}

NTXASNCBuffer::NTXASNCBuffer(const unsigned char* p, unsigned n) : NTXASNCBuffer() {
  checkLength(n);
  d_base = d_current = p;
  d_baseLength = d_remaining = n;
}

NTXASNCBuffer::NTXASNCBuffer(const NTXASNCBuffer& o)
    : d_base(o.d_base), d_baseLength(o.d_baseLength), d_spare(0), d_current(o.d_current),
      d_remaining(o.d_remaining) {}

NTXASNCBuffer& NTXASNCBuffer::operator=(const NTXASNCBuffer& o) {
  d_base = o.d_base;
  d_baseLength = o.d_baseLength;
  d_current = o.d_current;
  d_remaining = o.d_remaining;
  return *this;
}

void NTXASNCBuffer::set(const unsigned char* p, unsigned n) {
  checkLength(n);
  d_base = d_current = p;
  d_baseLength = d_remaining = n;
}

void NTXASNCBuffer::reset() {
  d_current = d_base;
  d_remaining = d_baseLength;
}

void NTXASNCBuffer::isValid(const unsigned char* p, unsigned n) const {
  if (n == 0) return;
  bool ok = d_current && d_remaining != 0 && p >= d_current &&
            static_cast<unsigned long>(p - d_current) <= d_remaining &&
            n <= d_remaining - static_cast<unsigned>(p - d_current);
  if (!ok) throw NTXASNException(NTX_SRC, __LINE__, ASN_NO_MEMORY, "isValid() failed bounds check");
}

bool NTXASNCBuffer::check_EOC(const NTXASNCBuffer& c) {
  return c.d_remaining >= 2 && c.d_current[0] == 0 && c.d_current[1] == 0;
}

int NTXASNCBuffer::compare(const NTXASNCBuffer& a, const NTXASNCBuffer& b) {
  if (a.d_remaining < b.d_remaining) return -1;
  if (a.d_remaining > b.d_remaining) return 1;
  if (a.d_remaining == 0) return 0;
  return std::memcmp(a.d_current, b.d_current, a.d_remaining);
}

NTXASNBuffer::NTXASNBuffer(NTXASNSecurityType security)
    : d_storage(nullptr), d_capacity(0), d_security(security) {}

NTXASNBuffer::NTXASNBuffer(unsigned n, NTXASNSecurityType security) : NTXASNBuffer(security) {
  extend(n);
}

NTXASNBuffer::~NTXASNBuffer() {
  clear();
  ntx_free(d_storage, nullptr);
}

void NTXASNBuffer::set(const unsigned char* p, unsigned n) {
  checkLength(n);
  clear();
  append(p, n);
}

void NTXASNBuffer::reset() {
  d_current = d_storage;
  d_remaining = d_baseLength;
}

void NTXASNBuffer::grow(unsigned n) {
  checkLength(n);
  const unsigned long wanted = static_cast<unsigned long>(d_capacity) + n;
  const unsigned long cap = (wanted / 64) * 64 + 64;
  if (cap > 0xFFFFFFFFUL) throw std::bad_alloc();
  const unsigned long offset = d_current ? static_cast<unsigned long>(d_current - d_storage) : 0;
  unsigned char* fresh;
  if (is_sensitive()) {
    fresh = static_cast<unsigned char*>(ntx_malloc(cap, nullptr));
    if (!fresh) throw std::bad_alloc();
    if (d_storage) {
      std::memcpy(fresh, d_storage, d_capacity);
      ntx_memset(d_storage, 0, d_capacity, nullptr);
      ntx_free(d_storage, nullptr);
    }
  } else {
    fresh = static_cast<unsigned char*>(ntx_realloc(d_storage, cap, nullptr));
    if (!fresh) throw std::bad_alloc();
  }
  d_storage = fresh;
  d_capacity = static_cast<unsigned>(cap);
  d_base = d_storage;
  d_current = d_storage + offset;
}

int NTXASNBuffer::extend(unsigned n) {
  grow(n);
  return 0;
}

int NTXASNBuffer::append(unsigned char b) {
  if (d_baseLength == d_capacity) grow(64);
  d_storage[d_baseLength++] = b;
  if (!d_current) d_current = d_storage;
  ++d_remaining;
  return 0;
}

int NTXASNBuffer::append(const unsigned char* p, unsigned n) {
  checkLength(n);
  if (n == 0) return 0;
  if (static_cast<unsigned long>(d_baseLength) + n > d_capacity) {
    // The bytes may be this buffer's own: find them again after the move.
    const bool own = d_storage && p >= d_storage && p < d_storage + d_capacity;
    const unsigned long at = own ? static_cast<unsigned long>(p - d_storage) : 0;
    grow(n);
    if (own) p = d_storage + at;
  }
  std::memmove(d_storage + d_baseLength, p, n);
  d_baseLength += n;
  if (!d_current) d_current = d_storage;
  d_remaining += n;
  return 0;
}

int NTXASNBuffer::append(const char* p, unsigned n) {
  return append(reinterpret_cast<const unsigned char*>(p), n);
}

int NTXASNBuffer::append(const char* text) {
  return append(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

int NTXASNBuffer::append(const NTXASNCBuffer& c) { return append(c.data(), c.length()); }

int NTXASNBuffer::append_int(long v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%ld", v);
  return append(buf, static_cast<unsigned>(n));
}

int NTXASNBuffer::clear() {
  if (is_sensitive() && d_storage) ntx_memset(d_storage, 0, d_capacity, nullptr);
  d_base = d_current = d_storage;
  d_baseLength = d_remaining = 0;
  return 0;
}

void NTXASNBuffer::detach() {
  d_storage = nullptr;
  d_capacity = 0;
  clear();
}

void NTXASNBuffer::wrap(unsigned char* p, unsigned n) {
  checkLength(n);
  clear();
  ntx_free(d_storage, nullptr);
  d_storage = p;
  d_capacity = p ? n : 0;
  d_base = d_current = d_storage;
  d_baseLength = d_remaining = d_capacity;
}

void NTXASNBuffer::truncate(unsigned n) {
  if (n >= d_baseLength) return;
  d_baseLength = n;
  unsigned offset = static_cast<unsigned>(d_current - d_storage);
  if (offset > n) {
    d_current = d_storage + n;
    d_remaining = 0;
  } else {
    d_remaining = n - offset;
  }
}

void NTXASNBuffer::add_length(unsigned n) {
  if (n > d_capacity - d_baseLength)
    throw NTXASNException(NTX_SRC, __LINE__, ASN_NO_MEMORY, "add_length() beyond the room");
  if (n == 0) return;
  if (!d_current) d_current = d_storage;
  d_baseLength += n;
  d_remaining += n;
}
