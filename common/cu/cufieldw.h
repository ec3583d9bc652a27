// Writer of a verb's variable fields behind its fixed part: every text, length-prefixed
// text and byte run is checked against the room the verb has before a byte is written,
// so no field can pass the end of the session's verb buffer or the verb's length limit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"

// The directory pattern of a system-state file space: before a "|" lower case, after it
// through cuUpper; without a "|", lower case as a whole when it begins with two
// backslashes, else through cuUpper.
inline void cuSystemStateCase(char* hl, cliType_t ct, fileSpec_t* fspec) {
  auto lower = [](char* p, char* end) {
    for (; *p && p != end; p++)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  };
  if (char* bar = strchr(hl, '|')) {
    lower(hl, bar);
    cuUpper(bar + 1, static_cast<unsigned char>(ct), fspec);
  } else if (hl[0] == '\\' && hl[1] == '\\') {
    lower(hl, nullptr);
  } else {
    cuUpper(hl, static_cast<unsigned char>(ct), fspec);
  }
}

// Whether a file-space name marks a system-state file space.
inline bool cuIsSystemStateFs(const char* fs) {
  return fs != nullptr && strstr(fs, "\\SystemState\\NULL\\") != nullptr;
}

// Largest total length of a verb built in a session's verb buffer: the buffer,
// 65,535 for a short header's 2-byte length, and the 16-bit descriptor offsets behind
// dataStart.
inline unsigned cuBufferRoom(bool shortHeader, unsigned dataStart) {
  unsigned room = VB_BUFFER_SIZE;
  if (shortHeader && room > 0xFFFFu) room = 0xFFFFu;
  if (room > dataStart + 0xFFFFu) room = dataStart + 0xFFFFu;
  return room;
}

// Largest total length a verb may take on this session: cuBufferRoom within the
// peer's receive limit (attribute 40: large buffers).
inline unsigned cuVerbRoom(Sess_o* s, bool shortHeader, unsigned dataStart) {
  const unsigned limit = vbRecvLimit(s->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? 1 : 0);
  const unsigned room = cuBufferRoom(shortHeader, dataStart);
  return limit < room ? limit : room;
}

// Whether the session's verb buffers come from the connection's pool (attribute 66 or
// the session object's own pool mode): then a verb must be built in one of them.
inline bool cuSessPoolMode(Sess_o* s) {
  if (s->sessGetBool(SESS_ATTR_POOL_MODE)) return true;
  auto* so = dynamic_cast<SessionObject*>(s);
  return so != nullptr && so->sessPoolMode() != 0;
}

// Gives back a verb buffer taken for a verb that is not sent after all (a pool
// buffer would otherwise be lost).
inline void cuDropBuffer(Sess_o* s, unsigned char* v) {
  if (s != nullptr) s->sessRetBuffer(v);
}

// The one writer of a verb's variable fields.  Every failure (a field the verb cannot
// hold, a refused insert, a caller's fail) gives the verb buffer back once, so the
// caller only returns the code and sends nothing; later calls answer the same code.
class cuFieldWriter {
 public:
  // room: the largest total length of the verb; fullRc: the code of a field it cannot
  // hold (136; the object verbs answer 109); unicode: the flag texts are inserted with
  // unless a call names its own.
  cuFieldWriter() = default;
  cuFieldWriter(Sess_o* s, unsigned char* verb, unsigned dataStart, unsigned room, int fullRc = RC_PROTOCOL,
                unsigned char unicode = 0)
      : s_(s), v_(verb), data_(dataStart), room_(room), fullRc_(fullRc), unicode_(unicode) {}

  // A text field whose descriptor is at off ({0, 0} when the text is absent or empty).
  int text(unsigned off, unsigned char kind, encode_t enc, const char* text) {
    return this->text(off, kind, enc, text, unicode_);
  }
  int text(unsigned off, unsigned char kind, encode_t enc, const char* text, unsigned char unicode) {
    if (failed_ != 0) return failed_;
    SetVchar(v_ + off, 0, 0);
    unsigned long len = 0;
    int rc = put(kind, enc, text, unicode, &len);
    if (rc != 0) return rc;
    if (len) SetVchar(v_ + off, used_ - static_cast<unsigned>(len), static_cast<unsigned>(len));
    return 0;
  }
  // A text preceded by its 2-byte big-endian length.
  int prefixed(unsigned char kind, encode_t enc, const char* text) { return prefixed(kind, enc, text, unicode_); }
  int prefixed(unsigned char kind, encode_t enc, const char* text, unsigned char unicode) {
    if (failed_ != 0) return failed_;
    if (!fits(2)) return full();
    unsigned at = used_;
    used_ += 2;
    unsigned long len = 0;
    int rc = put(kind, enc, text, unicode, &len);
    if (rc != 0) return rc;
    SetTwo(v_ + data_ + at, static_cast<unsigned short>(len));
    return 0;
  }
  // Bytes whose descriptor is at off ({0, 0} when there are none).
  int binary(unsigned off, const void* bytes, unsigned len) {
    if (failed_ != 0) return failed_;
    SetVchar(v_ + off, 0, 0);
    if (bytes == nullptr || len == 0) return 0;
    if (!fits(len) || len > 0xFFFFu) return full();
    memcpy(v_ + data_ + used_, bytes, len);
    SetVchar(v_ + off, used_, len);
    used_ += len;
    return 0;
  }
  // A failure found by the caller: the buffer goes back, rc is returned.
  int fail(int rc) {
    if (failed_ == 0) {
      cuDropBuffer(s_, v_);
      failed_ = rc;
    }
    return failed_;
  }
  int fullRc() const { return fullRc_; }
  Sess_o* session() const { return s_; }
  unsigned char* verb() const { return v_; }
  unsigned char unicode() const { return unicode_; }
  unsigned lastLen() const { return last_; }  // bytes the last text took
  unsigned used() const { return used_; }
  unsigned total() const { return data_ + used_; }

 private:
  bool fits(size_t n) const { return n <= room_ - data_ - used_; }
  int full() { return fail(fullRc_); }
  int put(unsigned char kind, encode_t enc, const char* text, unsigned char unicode, unsigned long* len) {
    *len = 0;
    last_ = 0;
    if (text == nullptr || text[0] == '\0') return 0;
    // Narrow insertion keeps the length, so the check before writing is exact; a
    // unicode insertion may add its tag.  The insert encodes in place: a working copy,
    // on the stack when the text is short.
    const size_t n = strlen(text);
    if (!fits(n + (unicode ? size_t{CU_UTF8_TAG_LEN} : size_t{0}))) return full();
    char small[512];
    std::string large;
    char* work = small;
    if (n < sizeof small) {
      memcpy(small, text, n + 1);
    } else {
      large.assign(text, n);
      work = large.data();
    }
    int rc = cuInsertVerb(kind, enc, work, reinterpret_cast<char*>(v_ + data_ + used_), len, s_, unicode,
                          s_->sessGetClientType(), 0);
    if (rc != 0) return fail(rc);
    used_ += static_cast<unsigned>(*len);
    last_ = static_cast<unsigned>(*len);
    return 0;
  }

  Sess_o* s_ = nullptr;
  unsigned char* v_ = nullptr;
  unsigned data_ = 0;
  unsigned room_ = 0;
  int fullRc_ = RC_PROTOCOL;
  unsigned char unicode_ = 0;
  unsigned used_ = 0;
  unsigned last_ = 0;
  int failed_ = 0;
};
