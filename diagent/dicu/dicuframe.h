// The frame every GUI verb shares: the extended header, the fixed fields at their
// offsets, and the variable fields (a 2-byte offset into the data area and a 2-byte
// length) appended behind the fixed part.  diPacker builds a verb in a session's
// buffer; diReader reads a received one through bounded reads only, throwing 136 (the
// code every unpacker returns for a malformed verb) for a field outside the verb.
#pragma once

#include <cstdint>
#include <string>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "diagent/dicu/diverbcodes.h"

class Sess_o;

enum : unsigned { DI_HDR_LEN = 12 };
inline constexpr int DI_RC_LOST = RC_USER_QUIT;  // the GUI connection is gone

// Builds one verb in place.  The fixed part [0, fixed) is zeroed at construction;
// variable fields are appended from base on.  A text or field that would carry the
// verb past DI_VERB_MAX is not written and marks the packer overflowed: finish()
// then refuses the verb (136) and nothing is sent.  A text whose conversion buffer
// cannot be allocated is not written either: finish() then answers 102.
class diPacker {
 public:
  // base: where the data area starts (the fixed length for most verbs).
  diPacker(unsigned char* buffer, unsigned fixed, unsigned base);
  // A verb built in a buffer of its own of limit bytes (a verb larger than the session's).
  diPacker(unsigned char* buffer, unsigned fixed, unsigned base, unsigned limit);
  diPacker(const diPacker&) = delete;
  diPacker& operator=(const diPacker&) = delete;

  void u8(unsigned off, unsigned v);
  void u16(unsigned off, unsigned v);
  void u32(unsigned off, uint32_t v);
  // A 64-bit value as its high and then its low 32-bit half.
  void pair(unsigned off, uint64_t v);
  // One 64-bit big-endian value.
  void u64(unsigned off, uint64_t v);
  void date(unsigned off, const nfDate& d);
  void raw(unsigned off, const void* bytes, unsigned n);
  // A text in the local code set, cut to maxChars characters, appended as UCS-2
  // big-endian; a null or empty text gives offset and length 0.
  void text(unsigned off, const char* local, unsigned maxChars);
  // The same, where an empty text still takes the running offset (length 0).
  void textAt(unsigned off, const char* local, unsigned maxChars);
  // A text converted as text() does, appended to the data area without a descriptor:
  // the bytes appended.
  unsigned appendText(const char* local, unsigned maxChars);
  // Bytes appended unchanged; none gives offset and length 0.
  void bin(unsigned off, const void* bytes, unsigned n);
  // Bytes appended to the data area without a descriptor (a list laid out by the verb).
  void append(const void* bytes, unsigned n);
  // The descriptor of an empty field at the running offset.
  void emptyAt(unsigned off);
  // Length of the data appended so far.
  unsigned dataLength() const { return data_; }
  bool overflowed() const { return overflow_; }
  // Writes the header (total = base + data + extra, the extra bytes zero); 0, 102 when
  // a conversion buffer could not be allocated, or 136 when the verb overflowed (the
  // buffer is then cleared of the partial verb).
  int finish(unsigned code, unsigned extra = 0);
  unsigned total() const { return base_ + data_; }

 private:
  bool room(unsigned n) const;
  unsigned char* b_;
  unsigned fixed_;
  unsigned base_;
  unsigned data_ = 0;
  unsigned limit_ = DI_VERB_MAX;
  bool overflow_ = false;
  bool noMemory_ = false;
};

// Reads a received verb.  The data area starts at base (or at the verb's own
// dataOffset field when constructed with fromDataOffset).
class diReader {
 public:
  diReader(const unsigned char* verb, unsigned base);
  struct FromDataOffset {};
  diReader(const unsigned char* verb, FromDataOffset);

  uint32_t code() const { return code_; }
  uint32_t length() const { return len_; }
  unsigned base() const { return base_; }
  uint8_t u8(unsigned off) const;
  uint16_t u16(unsigned off) const;
  uint32_t u32(unsigned off) const;
  uint64_t pair(unsigned off) const;
  uint64_t u64(unsigned off) const;
  void date(unsigned off, nfDate* out) const;
  // The text field at off into dest (destChars characters, terminator included); a
  // null dest skips the field.  Throws 136 (outside the verb, too long, not
  // convertible) or 102.  A zero character before the text's last other character is
  // not convertible: the native text would end there (zeros after it only end the
  // text); zeroRefused() then tells so.
  void text(unsigned off, char* dest, unsigned destChars, const char* name) const;
  // True once text() refused a field for a zero character inside it.
  bool zeroRefused() const { return zeroRefused_; }
  // The binary field at off into dest (at most max bytes): its length.  Throws 136.
  unsigned bin(unsigned off, void* dest, unsigned max, const char* name) const;
  // bin() for a field that carries a text (a user name, a password): a zero byte before
  // its last other byte is refused as text() refuses one (136, zeroRefused()).
  unsigned textBin(unsigned off, void* dest, unsigned max, const char* name) const;
  // The length a descriptor gives its field, without looking at the field.
  unsigned fieldLength(unsigned off) const { return u16(off + 2); }
  // The field's bytes inside the verb (null for an empty one).  Throws 136.
  const unsigned char* field(unsigned off, unsigned* length, const char* name) const;

 private:
  const unsigned char* at(unsigned off, unsigned n) const;
  const unsigned char* v_;
  uint32_t code_ = 0;
  uint32_t len_ = 0;
  unsigned base_ = 0;
  mutable bool zeroRefused_ = false;
};

// A name to show the GUI: the local text itself when the local code set reads it, else
// the text with each byte outside ASCII as "?" (a report names its object by what it
// can, never by an empty field).
std::string diShownName(const char* local);

// True when the UCS-2 text of n bytes holds a zero character followed by another
// character: a native text made of it would end early.
bool diTextHoldsZero(const unsigned char* ucs, unsigned n);
// The same for n bytes of a text in one-byte units (a password, a key): a zero byte
// followed by another byte.
bool diBytesHoldZero(const unsigned char* bytes, unsigned n);

// Runs a request's reading: 0, or the code a field check of the reader raised.
template <class Read>
int diCaught(Read read) {
  try {
    read();
  } catch (int code) {
    return code;
  }
  return 0;
}

// The code and length of a received verb: the extended header's 4-byte fields when
// byte 2 is 8, else the short header's code byte and 2-byte length.
uint32_t diVerbCode(const unsigned char* verb);
uint32_t diVerbLength(const unsigned char* verb);

// Sends the verb built in the session's buffer; dumps it first when verb-detail
// tracing is on.  The session's send code.
int diSend(Sess_o* sess, unsigned char* verb);
// diSend and, when that succeeded, the session's flush.
int diSendFlush(Sess_o* sess, unsigned char* verb);
// The session's flush and receive.  These and the two sends are the GUI session's
// only I/O: while one waits, the connection's idle clock runs.
int diFlush(Sess_o* sess);
int diRecv(Sess_o* sess, unsigned char** verb);
// A send code below -49 is a lost connection: 101; any other code unchanged.
inline int diLost(int rc) { return rc < -49 ? static_cast<int>(DI_RC_LOST) : rc; }
// Dumps a received verb when verb-detail tracing is on.
void diTraceVerb(const unsigned char* verb);
