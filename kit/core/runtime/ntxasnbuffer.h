// The read cursor and the output buffer of the ASN.1 engine.
//
// NTXASNCBuffer is a cursor over bytes it does not own: a base (where it was set)
// and a current position with the bytes remaining from it.  Every read of outside
// input goes through get(), which takes n bytes only when n bytes remain, so no
// decoder can read past its input.
//
// NTXASNBuffer is the growable output buffer: its base is the storage start and its
// base length the content length, so a copy of it as a cursor (or reset()) spans
// exactly the content; appends go to the end of the content.  A
// sensitive buffer zeroes its whole capacity whenever it is cleared, grown or freed,
// and never grows in place, so no copy of its bytes is left in freed memory.
#pragma once

#include <atomic>

#include "kit/core/runtime/ntxasnerr.h"

enum NTXASNSecurityType { NTXASN_ORDINARY = 0, NTXASN_SENSITIVE = 1 };

class NTXASNCBuffer {
 public:
  NTXASNCBuffer();
  // As set(p, n).
  NTXASNCBuffer(const unsigned char* p, unsigned n);
  NTXASNCBuffer(const NTXASNCBuffer& other);
  NTXASNCBuffer& operator=(const NTXASNCBuffer& other);

  // Base and current position p, n bytes; n negative as a signed 32-bit value throws
  // NTXASNException ASN_NO_MEMORY "Length < 0".
  virtual void set(const unsigned char* p, unsigned n);
  // Back to the base.
  virtual void reset();
  // Throws NTXASNException ASN_NO_MEMORY "isValid() failed bounds check" unless
  // p .. p+n-1 lies inside the remaining bytes (n = 0 always passes).
  virtual void isValid(const unsigned char* p, unsigned n) const;

  // At least two bytes remain and both are zero (an end-of-contents marker).
  static bool check_EOC(const NTXASNCBuffer& c);
  // Shorter remaining length first (-1 / 1); equal lengths: memcmp of the bytes.
  static int compare(const NTXASNCBuffer& a, const NTXASNCBuffer& b);

  const unsigned char* data() const { return d_current; }
  unsigned length() const { return d_remaining; }
  const unsigned char* base() const { return d_base; }
  unsigned base_length() const { return d_baseLength; }
  bool empty() const { return d_remaining == 0; }
  // The byte at i from the current position; 0 at or past the end.
  const unsigned char& operator[](unsigned i) const { return i < d_remaining ? d_current[i] : d_spare; }

  // Takes n bytes when n remain (p points at them); else false and nothing moves.
  bool get(const unsigned char*& p, unsigned n) {
    if (d_remaining < n) return false;
    p = d_current;
    d_current += n;
    d_remaining -= n;
    return true;
  }
  bool skip(unsigned n) {
    const unsigned char* p;
    return get(p, n);
  }
  // Keeps only the next n remaining bytes (n not above the remaining length).
  void limit(unsigned n) {
    if (n < d_remaining) d_remaining = n;
  }

 protected:
  const unsigned char* d_base;
  unsigned d_baseLength;
  unsigned char d_spare;  // always 0: what an out-of-range index read sees
  const unsigned char* d_current;
  unsigned d_remaining;
};

class NTXASNBuffer : public NTXASNCBuffer {
 public:
  explicit NTXASNBuffer(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNBuffer(unsigned n, NTXASNSecurityType security);
  virtual ~NTXASNBuffer();
  NTXASNBuffer(const NTXASNBuffer&) = delete;
  NTXASNBuffer& operator=(const NTXASNBuffer&) = delete;

  // Replaces the content with a copy of n bytes from p.
  void set(const unsigned char* p, unsigned n) override;
  // Read position back to the storage start (the whole content).
  void reset() override;

  // Grows the capacity to the smallest multiple of 64 above capacity + n; 0.  A
  // failed allocation throws std::bad_alloc and keeps the old storage.
  int extend(unsigned n);
  int append(unsigned char b);
  int append(const unsigned char* p, unsigned n);
  int append(const char* p, unsigned n);
  int append(const char* text);  // without its NUL
  int append(const NTXASNCBuffer& c);  // the cursor's remaining bytes
  int append_int(long v);        // decimal text
  // Length 0 and the read position at the storage start (a sensitive buffer first
  // zeroes its whole capacity); the storage is kept.  0.
  int clear();
  // Forgets the storage without freeing it (the caller owns it now), then clear().
  void detach();
  // Frees the storage and takes the caller's n bytes at p as the content, not copied; the
  // buffer must be detach()ed before it is destroyed, and neither grown nor cleared while
  // it is sensitive.
  void wrap(unsigned char* p, unsigned n);
  // Cuts the content to n bytes (n not above the content length).
  void truncate(unsigned n);
  // The room after the content, and counting n bytes written into it as content; n
  // beyond the room throws NTXASNException ASN_NO_MEMORY and changes nothing.
  unsigned get_room() const { return d_capacity - d_baseLength; }
  void add_length(unsigned n);

  unsigned char* get_storage() { return d_storage; }
  const unsigned char* get_storage() const { return d_storage; }
  unsigned get_length() const { return d_baseLength; }
  unsigned get_capacity() const { return d_capacity; }
  NTXASNSecurityType get_secure() const { return d_security.load(std::memory_order_relaxed); }
  void set_secure(NTXASNSecurityType security) { d_security.store(security, std::memory_order_relaxed); }
  bool is_sensitive() const { return get_secure() == NTXASN_SENSITIVE; }

 private:
  void grow(unsigned n);
  unsigned char* d_storage;  // owned, from ntx_malloc / ntx_realloc
  unsigned d_capacity;
  // Atomic: buffers shared by copies of one key are marked by whichever copy goes
  // first, on any thread.
  std::atomic<NTXASNSecurityType> d_security;
};
