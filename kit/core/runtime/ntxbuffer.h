// NTXBuffer: the kit's byte-string value.  Copies share one storage record (use count
// changed atomically, so copies may live on different threads); every change builds
// fresh storage for the changed buffer, so other copies never see it.  Storage marked
// sensitive is zeroed before its memory is released.  The storage is an NTXASNBuffer,
// so a buffer passes to the ASN.1 encoder and decoder without copying.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxasnbuffer.h"

class NTXString;

// One storage, shared by every NTXBuffer that refers to it.
struct NTXBufferAttributes {
  NTXASNBuffer* buffer;   // owned: the bytes and the sensitivity mark
  long useCount;          // holders of this record
  char* cstr;             // owned copy made by c_str, null until then
  unsigned long cstrSize; // bytes of cstr (length + 1)

  // Drops one reference held through holder; the last one frees (and, when
  // sensitive, wipes) everything and sets holder to null.
  static void destroy(NTXBufferAttributes*& holder);
};

class NTXBuffer {
 public:
  NTXBuffer();
  NTXBuffer(const NTXBuffer& other);
  NTXBuffer(unsigned long n, const unsigned char* p);
  NTXBuffer(unsigned long n, const char* p);
  NTXBuffer(const unsigned char* p, unsigned long n);
  NTXBuffer(const char* p, unsigned long n);
  explicit NTXBuffer(const NTXASNCBuffer& bytes);  // copies the bytes the cursor spans
  explicit NTXBuffer(NTXASNBuffer* adopted);       // takes ownership
  explicit NTXBuffer(const NTXString& s);          // the characters, no NUL
  ~NTXBuffer();

  NTXBuffer& operator=(const NTXBuffer& other);
  NTXBuffer& operator+=(const NTXBuffer& other);

  const NTXASNCBuffer& get() const { return *d_attributes->buffer; }
  unsigned getLength() const { return static_cast<unsigned>(d_cachedLength); }
  const unsigned char* getValue() const { return d_cachedValue; }
  // Bounds check for n bytes, then the pointer to the first byte.
  const unsigned char* getValue(unsigned n) const;
  // The byte at index; a negative (signed) index or one past the content throws
  // NTXASNException ASN_NO_MEMORY.
  const unsigned char& getReference(unsigned index) const;
  // A writable reference to the byte at index.  Shared storage is first made this
  // buffer's own, so the write never reaches other copies; the reference is valid
  // until the next change or copy of this buffer.
  unsigned char& getMutableReference(unsigned index);
  // NUL-terminated copy of the bytes, owned by the storage and rebuilt by each call.
  const char* c_str() const;
  // Shorter first (-1 / 1), then memcmp of the bytes.
  int compare(const NTXBuffer& other) const;
  int compare(unsigned long n, const unsigned char* p) const;
  // Prefix test: -1 when fewer than n bytes, else memcmp of the first n bytes.
  int compare(const unsigned char* p, unsigned long n) const;
  // Replaces target's content with these bytes (sensitive storage makes it sensitive).
  void write(NTXASNBuffer& target) const;
  // Two lower-case hex digits per byte, a newline before every 16.
  std::ostream& dump(std::ostream& os) const;

  // Zero length or a null pointer changes nothing.
  void assign(unsigned long n, const unsigned char* p);
  void assign(unsigned long n, const char* p);
  void append(unsigned long n, const unsigned char* p);
  void append(unsigned long n, const char* p);
  void append(unsigned char b);
  void append(char c);
  // Fresh empty (not sensitive) storage.
  void clear();
  // Marks the shared storage sensitive: every copy sharing it is sensitive from now.
  void setSensitiveData();
  bool isSensitiveData() const { return d_attributes->buffer->is_sensitive(); }

 private:
  static NTXBufferAttributes* fresh(NTXASNSecurityType security);
  void install(NTXBufferAttributes* attributes);
  void refresh();
  // Builds new storage (carrying the mark) from the current content (when keep) and
  // the n bytes at p, then installs it.
  void rebuild(bool keep, const unsigned char* p, unsigned long n);
  void copyFrom(const unsigned char* p, unsigned long n);

  NTXBufferAttributes* d_attributes;
  const unsigned char* d_cachedValue;
  unsigned long d_cachedLength;
};
