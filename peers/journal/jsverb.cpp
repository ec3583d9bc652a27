/*
 * Translates between packed journal records and Request values. Incoming bytes pass ReadHeader,
 * then ParseRequest picks a layout by code and takes fields through Reader, whose position moves
 * with each successful take. The builders start from a zeroed frame and write at fixed offsets, so
 * those offsets must agree with the order in which ParseRequest reads. Names travel as offset and
 * length pairs relative to a data area behind the fixed fields.
 */
#include "peers/journal/jsverb.h"

#include <cstring>

namespace js {

namespace {

// A bounded reader: every take fails when fewer bytes remain.
struct Reader {
  const unsigned char* p;
  size_t n;
  // Copying with memcpy allows fields at unaligned addresses. A failed take leaves the position
  // and the output as they were.
  bool take(void* out, size_t k) {
    if (n < k) return false;
    memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  bool skip(size_t k) {
    if (n < k) return false;
    p += k;
    n -= k;
    return true;
  }
  template <class T>
  bool get(T* v) {
    return take(v, sizeof *v);
  }
};

// There is no bounds check, so the frame must already be long enough for at + sizeof x. The width
// written is that of T, which is why callers name it explicitly.
template <class T>
void put(std::vector<unsigned char>& v, size_t at, T x) {
  memcpy(v.data() + at, &x, sizeof x);
}

// len counts the whole record, header included. Zero filling also supplies the padding, the pipe
// terminators and the trailing bytes that builders never write.
std::vector<unsigned char> frame(uint8_t code, size_t len) {
  std::vector<unsigned char> v(len, 0);
  put<uint32_t>(v, 0, static_cast<uint32_t>(len));
  v[4] = code;
  return v;
}

// A terminated text in a fixed field; false when no terminator stands inside it.
bool fixedText(const unsigned char* p, size_t width, std::string* out) {
  // The search stops at width, so an unterminated field cannot lead to a read beyond it.
  const void* z = memchr(p, 0, width);
  if (!z) return false;
  out->assign(reinterpret_cast<const char*>(p), static_cast<const unsigned char*>(z) - p);
  return true;
}

// At most 255 bytes are copied into the zeroed field, which keeps a terminator for fixedText to
// find; a longer path is cut.
void putPipe(std::vector<unsigned char>& v, const std::string& pipe) {
  memcpy(v.data() + kHdrLen, pipe.data(), pipe.size() < kPipeField - 1 ? pipe.size() : kPipeField - 1);
}

// The names of a data area: [off, off+len) and [off2, off2+len2), the second split at s.
bool dataNames(const unsigned char* data, size_t dataLen, uint16_t off, uint16_t len, uint16_t off2, uint16_t len2,
               size_t s, Request* r, std::string* why) {
  // Widening to size_t before adding keeps two 16-bit values from wrapping. Checking s against
  // len2 keeps len2 - s below from underflowing.
  if (size_t(off) + len > dataLen || size_t(off2) + len2 > dataLen || s > len2) {
    *why = "names outside the data area";
    return false;
  }
  r->name.assign(reinterpret_cast<const char*>(data + off), len);
  r->server.assign(reinterpret_cast<const char*>(data + off2), s);
  r->node.assign(reinterpret_cast<const char*>(data + off2 + s), len2 - s);
  return true;
}

}  // namespace

// hdr must hold at least five bytes. Both outputs are set even when the length is refused.
bool ReadHeader(const unsigned char* hdr, uint32_t* len, uint8_t* code) {
  memcpy(len, hdr, 4);
  *code = hdr[4];
  return *len >= kHdrLen && *len <= kMaxRequest;
}

// The request is cleared first, so fields a verb does not carry keep their defaults. After a false
// return it may be partly filled and should not be used.
bool ParseRequest(const unsigned char* p, size_t n, Request* r, std::string* why) {
  *r = Request{};
  uint32_t len = 0;
  // The length in the header must equal the bytes supplied, so neither a short read nor surplus
  // data is accepted.
  if (n < kHdrLen || !ReadHeader(p, &len, &r->code) || len != n) {
    *why = "bad header";
    return false;
  }
  Reader rd{p + kHdrLen, n - kHdrLen};
  switch (r->code) {
    case JV_SIGNON:
    case JV_PING:
    case JV_PIPECLOSE:
      if (n != kHdrLen + kPipeField || !fixedText(rd.p, kPipeField, &r->pipe)) {
        *why = "pipe request of the wrong length or without a terminated pipe";
        return false;
      }
      return true;
    case JV_CLOSESESSION:
      if (n != 12) {
        *why = "CloseSession of the wrong length";
        return false;
      }
      return true;
    case JV_FILESPACEID:
    case JV_QUERYOBJ:
    case JV_QUERYINCNEEDED: {
      uint8_t s = 0;
      uint16_t off = 0, nl = 0, off2 = 0, l2 = 0;
      // fixedText does not advance the reader, hence the separate skip over the pipe field. The
      // fixed part ends at byte 280, where the data area begins.
      if (n < 283 || !fixedText(rd.p, kPipeField, &r->pipe) || !rd.skip(kPipeField) || !rd.get(&s) ||
          !rd.skip(3) || !rd.get(&r->selector) || !rd.get(&off) || !rd.get(&nl) || !rd.get(&off2) ||
          !rd.get(&l2)) {
        *why = "named request too short";
        return false;
      }
      // The sum is unsigned int arithmetic, so two maximal 16-bit lengths still fit.
      if (n != 283u + nl + l2) {
        *why = "named request length does not match its names";
        return false;
      }
      // Three trailing bytes belong to the record but not to the names, so they are taken off the
      // data area.
      return dataNames(rd.p, rd.n - 3, off, nl, off2, l2, s, r, why);
    }
    case JV_NOTIFY: {
      uint8_t s = 0;
      uint16_t off = 0, nl = 0, off2 = 0, l2 = 0;
      // The skip of 8 passes over bytes 32 to 39, which brings the reader to the server length at
      // 40.
      if (n < 55 || !rd.get(&r->selector) || !rd.get(&r->objType) || !rd.get(&r->insTime) ||
          !rd.get(&r->objTime) || !rd.skip(8) || !rd.get(&s) || !rd.skip(1) || !rd.get(&off) || !rd.get(&nl) ||
          !rd.get(&off2) || !rd.get(&l2)) {
        *why = "Notify too short";
        return false;
      }
      if (n != 55u + nl + l2) {
        *why = "Notify length does not match its names";
        return false;
      }
      // The data area starts at byte 50, and 55 - 50 leaves five trailing bytes outside it.
      return dataNames(rd.p, rd.n - 5, off, nl, off2, l2, s, r, why);
    }
    case JV_LOCK:
    case JV_UNLOCK: {
      uint16_t off = 0, fl = 0;
      if (n < 280 || !fixedText(rd.p, kPipeField, &r->pipe) || !rd.skip(kPipeField) || !rd.get(&r->insTime)) {
        *why = "lock request too short";
        return false;
      }
      // Only Lock carries a duration, which moves its name area from byte 276 to 278.
      if (r->code == JV_LOCK && !rd.get(&r->duration)) {
        *why = "lock request too short";
        return false;
      }
      // Both verbs have the same total, so a 5-byte name gives 285 bytes; Lock then ends with two
      // spare bytes and Unlock with four.
      if (!rd.get(&off) || !rd.get(&fl) || n != 280u + fl || size_t(off) + fl > rd.n) {
        *why = "lock request length does not match its name";
        return false;
      }
      r->name.assign(reinterpret_cast<const char*>(rd.p + off), fl);
      return true;
    }
    default:
      *why = "unknown verb " + std::to_string(r->code);
      return false;
  }
}

std::vector<unsigned char> PipeRequest(uint8_t code, const std::string& pipe) {
  auto v = frame(code, kHdrLen + kPipeField);
  putPipe(v, pipe);
  return v;
}

std::vector<unsigned char> CloseSessionRequest() { return frame(JV_CLOSESESSION, 12); }

// With name "/fs", server "srv" and node "nd" the record has 291 bytes: the second offset is 3,
// its length 5, and the text fills bytes 280 to 287 before three zeros.
std::vector<unsigned char> NamedRequest(uint8_t code, const std::string& pipe, const std::string& name,
                                        const std::string& server, const std::string& node, uint32_t selector) {
  const size_t nl = name.size(), s = server.size(), d = node.size();
  auto v = frame(code, 283 + nl + s + d);
  putPipe(v, pipe);
  // One byte holds the server length, the only mark of where server ends and node begins, so
  // server must not exceed 255 bytes.
  v[264] = static_cast<unsigned char>(s);
  put<uint32_t>(v, 268, selector);
  put<uint16_t>(v, 272, 0);
  put<uint16_t>(v, 274, static_cast<uint16_t>(nl));
  put<uint16_t>(v, 276, static_cast<uint16_t>(nl));
  put<uint16_t>(v, 278, static_cast<uint16_t>(s + d));
  memcpy(v.data() + 280, name.data(), nl);
  memcpy(v.data() + 280 + nl, server.data(), s);
  memcpy(v.data() + 280 + nl + s, node.data(), d);
  return v;
}

std::vector<unsigned char> NotifyRequest(uint32_t event, uint32_t objType, int64_t insTime, int64_t objTime,
                                         const std::string& name, const std::string& server, const std::string& node) {
  const size_t o = name.size(), s = server.size(), d = node.size();
  auto v = frame(JV_NOTIFY, 55 + o + s + d);
  put<uint32_t>(v, 8, event);
  put<uint32_t>(v, 12, objType);
  put<int64_t>(v, 16, insTime);
  put<int64_t>(v, 24, objTime);
  v[40] = static_cast<unsigned char>(s);
  put<uint16_t>(v, 42, 0);
  put<uint16_t>(v, 44, static_cast<uint16_t>(o));
  put<uint16_t>(v, 46, static_cast<uint16_t>(o));
  put<uint16_t>(v, 48, static_cast<uint16_t>(s + d));
  // The three texts lie back to back without terminators; the offsets and lengths above delimit
  // them.
  memcpy(v.data() + 50, name.data(), o);
  memcpy(v.data() + 50 + o, server.data(), s);
  memcpy(v.data() + 50 + o + s, node.data(), d);
  return v;
}

std::vector<unsigned char> LockRequest(const std::string& pipe, int64_t stamp, uint16_t duration,
                                       const std::string& fs) {
  auto v = frame(JV_LOCK, 280 + fs.size());
  putPipe(v, pipe);
  put<int64_t>(v, 264, stamp);
  put<uint16_t>(v, 272, duration);
  put<uint16_t>(v, 274, 0);
  put<uint16_t>(v, 276, static_cast<uint16_t>(fs.size()));
  memcpy(v.data() + 278, fs.data(), fs.size());
  return v;
}

// Without a duration each field after the stamp sits two bytes earlier than in LockRequest.
std::vector<unsigned char> UnlockRequest(const std::string& pipe, int64_t stamp, const std::string& fs) {
  auto v = frame(JV_UNLOCK, 280 + fs.size());
  putPipe(v, pipe);
  put<int64_t>(v, 264, stamp);
  put<uint16_t>(v, 272, 0);
  put<uint16_t>(v, 274, static_cast<uint16_t>(fs.size()));
  memcpy(v.data() + 276, fs.data(), fs.size());
  return v;
}

std::vector<unsigned char> FileSpaceIdResp(uint32_t state) {
  auto v = frame(JV_FILESPACEIDRESP, 12);
  put<uint32_t>(v, 8, state);
  return v;
}

std::vector<unsigned char> QueryObjResp(uint32_t action, uint32_t entryType, int64_t insTime, int64_t objTime,
                                        uint32_t hits, const std::string& name) {
  // Entry type 0 sends no name whatever was passed, giving a bare 47-byte record.
  const size_t l = entryType == 0 ? 0 : name.size();
  auto v = frame(JV_QUERYOBJRESP, 47 + l);
  put<uint32_t>(v, 8, action);
  put<uint32_t>(v, 12, entryType);
  put<int64_t>(v, 16, insTime);
  put<int64_t>(v, 24, objTime);
  put<uint32_t>(v, 32, hits);
  memcpy(v.data() + 40, name.data(), l);
  return v;
}

// The name starts at byte 12 and three zero bytes follow it, so an empty name gives 15 bytes.
std::vector<unsigned char> IncNeededResp(uint32_t count, const std::string& name) {
  auto v = frame(JV_QUERYINCNEEDEDRESP, 15 + name.size());
  put<uint32_t>(v, 8, count);
  memcpy(v.data() + 12, name.data(), name.size());
  return v;
}

std::vector<unsigned char> PingResp() { return frame(JV_PINGRESP, 8); }

std::vector<unsigned char> LockResp(uint16_t result) {
  auto v = frame(JV_LOCKRESP, 12);
  put<uint16_t>(v, 8, result);
  return v;
}

std::vector<unsigned char> SignonResp(uint32_t result, const std::string& sessionPipe) {
  auto v = frame(JV_SIGNONRESP, 268);
  put<uint32_t>(v, 8, result);
  // The field runs from byte 12 to the end at 268, and the 255-byte limit leaves its last byte
  // zero.
  memcpy(v.data() + 12, sessionPipe.data(), sessionPipe.size() < kPipeField - 1 ? sessionPipe.size() : kPipeField - 1);
  return v;
}

// ParseRequest keeps the wire bytes in the name, so this conversion has to come before
// Journal::Query, whose fnmatch knows only the ordinary wildcards.
std::string DecodePattern(const std::string& wire) {
  std::string out = wire;
  for (char& c : out) {
    if (c == 0x18) c = '*';
    else if (c == 0x19) c = '?';
  }
  return out;
}

}  // namespace js
