// The GUI verb frame: packing in place and bounded reading.
#include "diagent/dicu/dicuframe.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/com/sess.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/codeset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "diagent/dicu/diconn.h"

// ---- Packing -------------------------------------------------------------------------

diPacker::diPacker(unsigned char* buffer, unsigned fixed, unsigned base) : b_(buffer), fixed_(fixed), base_(base) {
  // The larger of fixed and base is zeroed, as the data area may begin inside the fixed part: the
  // login verb passes 452 and 67. Fields a caller leaves unset go out as zero, not as bytes of the
  // verb the buffer held before.
  memset(b_, 0, fixed_ > base_ ? fixed_ : base_);
}

diPacker::diPacker(unsigned char* buffer, unsigned fixed, unsigned base, unsigned limit)
    : diPacker(buffer, fixed, base) {
  // Set after the delegated constructor has zeroed its part, so the buffer must hold the larger of
  // fixed and base whatever limit says.
  limit_ = limit;
}

// A refusal sticks: after one field failed to fit, later ones are refused even if they would fit,
// so no verb goes out with a gap. With base 16, 4 bytes of data and limit 32, 12 more bytes fit
// and 13 do not.
bool diPacker::room(unsigned n) const { return !overflow_ && base_ + data_ + n <= limit_; }

// The fixed-field writers check no bounds and touch neither data_ nor overflow_; the caller's
// offsets must lie in the fixed part.
void diPacker::u8(unsigned off, unsigned v) { b_[off] = static_cast<unsigned char>(v); }
void diPacker::u16(unsigned off, unsigned v) { SetTwo(b_ + off, static_cast<unsigned short>(v)); }
void diPacker::u32(unsigned off, uint32_t v) { SetFour(b_ + off, v); }
void diPacker::pair(unsigned off, uint64_t v) {
  SetFour(b_ + off, static_cast<uint32_t>(v >> 32));
  SetFour(b_ + off + 4, static_cast<uint32_t>(v));
}
void diPacker::u64(unsigned off, uint64_t v) {
  for (int i = 0; i < 8; ++i) b_[off + i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}
void diPacker::date(unsigned off, const nfDate& d) { memcpy(b_ + off, &d, sizeof d); }
void diPacker::raw(unsigned off, const void* bytes, unsigned n) {
  // memcpy must not get a null pointer even for zero bytes, so an empty field may come with null.
  if (n) memcpy(b_ + off, bytes, n);
}

void diPacker::emptyAt(unsigned off) {
  SetTwo(b_ + off, static_cast<unsigned short>(data_));
  SetTwo(b_ + off + 2, 0);
}

void diPacker::append(const void* bytes, unsigned n) {
  if (n == 0) return;
  if (!room(n)) {
    overflow_ = true;
    return;
  }
  memcpy(b_ + base_ + data_, bytes, n);
  data_ += n;
}

void diPacker::bin(unsigned off, const void* bytes, unsigned n) {
  // Leaves the descriptor as the constructor zeroed it; unlike textAt(), no running offset is
  // stored.
  if (bytes == nullptr || n == 0) return;
  if (!room(n)) {
    overflow_ = true;
    return;
  }
  // The offset counts from base_, not from the verb's start, and is taken before data_ moves past
  // the new bytes.
  SetTwo(b_ + off, static_cast<unsigned short>(data_));
  SetTwo(b_ + off + 2, static_cast<unsigned short>(n));
  memcpy(b_ + base_ + data_, bytes, n);
  data_ += n;
}

void diPacker::textAt(unsigned off, const char* local, unsigned maxChars) {
  // The offset must be stored before appendText() moves data_; a failed conversion then leaves a
  // valid empty descriptor.
  emptyAt(off);
  SetTwo(b_ + off + 2, static_cast<unsigned short>(appendText(local, maxChars)));
}

unsigned diPacker::appendText(const char* local, unsigned maxChars) {
  if (local == nullptr || *local == '\0' || maxChars == 0) return 0;
  const size_t inLen = strlen(local);
  const size_t chars = inLen < maxChars ? inLen : maxChars;
  std::unique_ptr<wchar_t[]> w(new (std::nothrow) wchar_t[chars + 1]);
  if (!w) {
    // overflow_ makes room() refuse the fields that follow, and noMemory_ lets finish() tell this
    // case from a verb that is too long.
    overflow_ = noMemory_ = true;
    return 0;
  }
  size_t bytesOut = 0;
  // A text the local code set cannot read goes as an empty field.
  if (psLocalToUcs(local, inLen, w.get(), chars * sizeof(wchar_t), &bytesOut) != 0) return 0;
  // Wide characters can be larger than the two bytes each takes in the verb: with a 4-byte
  // wchar_t, 12 bytes converted are 3 characters and 6 bytes sent.
  const size_t n = bytesOut / sizeof(wchar_t);
  if (!room(static_cast<unsigned>(2 * n))) {
    overflow_ = true;
    return 0;
  }
  unsigned char* p = b_ + base_ + data_;
  for (size_t i = 0; i < n; ++i) {
    // UCS-2 has no room for characters beyond the first plane.
    const uint32_t c = static_cast<uint32_t>(w[i]);
    SetTwo(p + 2 * i, static_cast<unsigned short>(c > 0xFFFF ? 0xFFFD : c));
  }
  data_ += static_cast<unsigned>(2 * n);
  return static_cast<unsigned>(2 * n);
}

std::string diShownName(const char* local) {
  if (local == nullptr) return std::string();
  const size_t n = strlen(local);
  std::unique_ptr<wchar_t[]> w(new (std::nothrow) wchar_t[n + 1]);
  size_t bytesOut = 0;
  // The conversion serves as a test and its output is dropped; a failed allocation falls through
  // to the masked form.
  if (w && psLocalToUcs(local, n, w.get(), n * sizeof(wchar_t), &bytesOut) == 0) return local;
  std::string shown(local, n);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return shown;
}

void diPacker::text(unsigned off, const char* local, unsigned maxChars) {
  if (local == nullptr || *local == '\0') return;
  textAt(off, local, maxChars);
  // Nothing was appended, so the running offset textAt() stored goes back to 0.
  if (GetTwo(b_ + off + 2) == 0) SetTwo(b_ + off, 0);
}

int diPacker::finish(unsigned code, unsigned extra) {
  // Tested first because a failed allocation sets overflow_ too and would otherwise be reported as
  // RC_PROTOCOL.
  if (noMemory_) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diPacker: no memory to convert a text of verb %#x; not sent\n", code);
    memset(b_, 0, fixed_);
    return RC_NO_MEMORY;
  }
  if (overflow_ || base_ + data_ + extra > limit_) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diPacker: verb %#x does not fit %u bytes; not sent\n", code, limit_);
    memset(b_, 0, fixed_);
    return RC_PROTOCOL;
  }
  if (extra) memset(b_ + base_ + data_, 0, extra);
  SetVerbHdrExt(b_, code, base_ + data_ + extra);
  return 0;
}

// ---- Reading -------------------------------------------------------------------------

uint32_t diVerbCode(const unsigned char* verb) { return GetVerbCode(verb); }
uint32_t diVerbLength(const unsigned char* verb) { return GetVerbLen(verb); }

diReader::diReader(const unsigned char* verb, unsigned base) : v_(verb), base_(base) {
  code_ = GetVerbCode(verb);
  len_ = GetVerbLen(verb);
}

diReader::diReader(const unsigned char* verb, FromDataOffset) : v_(verb) {
  code_ = GetVerbCode(verb);
  len_ = GetVerbLen(verb);
  // Needs len_ set first, since u16() checks against it. A verb shorter than 16 bytes throws from
  // this constructor, so build the reader where the code is caught.
  base_ = u16(14);
}

const unsigned char* diReader::at(unsigned off, unsigned n) const {
  // Subtracting avoids a sum that could wrap: with len_ 20, off 18 and n 4, 4 exceeds the 2 bytes
  // left and the read is refused.
  if (off > len_ || n > len_ - off) throw RC_PROTOCOL;
  return v_ + off;
}

uint8_t diReader::u8(unsigned off) const { return *at(off, 1); }
uint16_t diReader::u16(unsigned off) const { return GetTwo(at(off, 2)); }
uint32_t diReader::u32(unsigned off) const { return GetFour(at(off, 4)); }
uint64_t diReader::pair(unsigned off) const {
  const unsigned char* p = at(off, 8);
  return (static_cast<uint64_t>(GetFour(p)) << 32) | GetFour(p + 4);
}
uint64_t diReader::u64(unsigned off) const {
  const unsigned char* p = at(off, 8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
void diReader::date(unsigned off, nfDate* out) const { memcpy(out, at(off, 7), 7); }

void diReader::text(unsigned off, char* dest, unsigned destChars, const char* name) const {
  // Checked before the null test, so a skipped field must still have its descriptor inside the
  // verb.
  const unsigned char* d = at(off, 4);
  if (dest == nullptr) return;
  // An empty field is an empty text wherever its offset points.
  if (GetTwo(d + 2) == 0) {
    if (destChars) dest[0] = '\0';
    return;
  }
  // Every GUI text becomes a native one here: a name, path or option text that a zero
  // would cut short is refused rather than acted on under its first part.
  unsigned n = 0;
  const unsigned char* f = field(off, &n, name);
  if (diTextHoldsZero(f, n)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "diReader: field %s of verb %#x holds a zero character; refused\n",
             name, code_);
    zeroRefused_ = true;
    throw RC_PROTOCOL;
  }
  cuExtractUCSFunc(v_, d, v_ + base_, dest, destChars, name, trSrcFile, __LINE__);
}

bool diTextHoldsZero(const unsigned char* ucs, unsigned n) {
  bool zeroSeen = false;
  for (unsigned i = 0; ucs && i + 1 < n; i += 2) {
    const bool zero = ucs[i] == 0 && ucs[i + 1] == 0;
    // "a", 0, "b" gives true; "a", 0, 0 gives false, as trailing zeros only end the text.
    if (!zero && zeroSeen) return true;
    zeroSeen = zeroSeen || zero;
  }
  return false;
}

bool diBytesHoldZero(const unsigned char* bytes, unsigned n) {
  bool zeroSeen = false;
  for (unsigned i = 0; bytes && i < n; ++i) {
    if (bytes[i] != 0 && zeroSeen) return true;
    zeroSeen = zeroSeen || bytes[i] == 0;
  }
  return false;
}

unsigned diReader::bin(unsigned off, void* dest, unsigned max, const char* name) const {
  const unsigned char* d = at(off, 4);
  return cuVchar2MemFunc(v_, d, v_ + base_, dest, max, name, trSrcFile, __LINE__);
}

unsigned diReader::textBin(unsigned off, void* dest, unsigned max, const char* name) const {
  const unsigned n = bin(off, dest, max, name);
  // dest already holds the refused bytes by now; a caller must not use them after the throw.
  if (diBytesHoldZero(static_cast<const unsigned char*>(dest), n)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "diReader: field %s of verb %#x holds a zero byte; refused\n", name,
             code_);
    zeroRefused_ = true;
    throw RC_PROTOCOL;
  }
  return n;
}

const unsigned char* diReader::field(unsigned off, unsigned* length, const char* name) const {
  const unsigned char* d = at(off, 4);
  const unsigned char* f = nullptr;
  *length = cuGetVcharFunc(v_, d, v_ + base_, &f, name, trSrcFile, __LINE__);
  return f;
}

// ---- Sending -------------------------------------------------------------------------

void diTraceVerb(const unsigned char* verb) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
}

int diSend(Sess_o* sess, unsigned char* verb) {
  diTraceVerb(verb);
  // Lives until the return and so spans the session call, while the dump above stays outside it.
  diGuiIo io;
  return sess->sessSendVerb(verb);
}

int diFlush(Sess_o* sess) {
  diGuiIo io;
  return sess->sessFlushVerb();
}

int diSendFlush(Sess_o* sess, unsigned char* verb) {
  int rc = diSend(sess, verb);
  if (rc == 0) rc = diFlush(sess);
  return rc;
}

int diRecv(Sess_o* sess, unsigned char** verb) {
  diGuiIo io;
  return sess->sessRecvVerb(verb);
}
