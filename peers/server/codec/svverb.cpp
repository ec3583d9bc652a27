// Verb frame reading and building for the stand-in storage server.
#include "peers/server/codec/svverb.h"

#include <cstring>

#include "common/cu/frame/cuverb.h"
#include "shared/util/kvtcrc.h"

namespace sv {

namespace {

// Checks received verbs against a table of layouts, gives bounded access to their fields, and
// builds new verbs. CheckVerb runs first: ParseHeader reads the frame, FindLayout picks the row,
// and the data start and field bounds are settled in a Verb that points into the caller's buffer.
// Verb::Field and Str then read from that view, so the buffer must outlive it. Builder goes the
// other way, with a zeroed fixed part, a data area that grows behind it, and a header written by
// Finish once the length is known. WildMatch stands apart and compares names with patterns.
constexpr uint16_t kName = 64;     // node, user, owner, platform, language, policy names
constexpr uint16_t kFsName = 1024;
constexpr uint16_t kFsType = 32;
constexpr uint16_t kFsInfo = 512;
constexpr uint16_t kHl = 6009;     // directory part: 6,000 bytes plus the UTF-8 tag room
constexpr uint16_t kLl = 520;      // name part: 512 bytes plus the tag room
constexpr uint16_t kAuthMsg = 64;  // every authentication message fits the client's buffers
constexpr uint16_t kVerifier = 80; // a 64-byte password enciphered with padding

// A row gives the code, the fixed length, the offset of a two-byte data start inside the verb (0:
// none), the variable fields with descriptor offset and longest length (0: no limit of its own),
// and their count. Some rows add a data start one below the fixed length: with 51 and 50, the last
// fixed byte is also the first data byte. The count must match the list, and each four-byte
// descriptor must end within the fixed length, because CheckVerb tests only that length before
// reading them.
const Layout kLayouts[] = {
    {V_DATA, 4, 0, {}, 0},
    {V_CONFIRM, 4, 0, {}, 0},
    {V_BEGINTXN, 4, 0, {}, 0},
    {V_ENDTXN, 6, 0, {}, 0},
    {V_SIGNOFF, 4, 0, {}, 0},
    {V_SIGNONAUTH, 8, 0, {{4, kAuthMsg}}, 1},
    {V_PING, 4, 0, {}, 0},
    {V_SIGNON, 42, 0, {{5, kName}, {11, kName}, {15, kName}, {20, kName}}, 4},
    {V_SIGNONENH, 33, 0, {{12, kName}, {17, kName}}, 2},
    {V_IDENTIFY, 4, 0, {}, 0},
    {V_SIGNONENH2, 103, 6,
     {{16, kName}, {21, kName}, {29, 255}, {33, 255}, {37, 16}, {41, kName}, {45, 255}, {53, 80},
      {57, 255}, {61, 255}, {65, 255}, {69, 255}, {75, 255}, {82, 255}, {86, 116}, {90, kName}},
     16},
    {V_SIGNONAUTHEX, 32, 0, {{4, kAuthMsg}, {8, kAuthMsg}}, 2},
    {V_ENDTXNENH, 28, 0, {}, 0},
    {V_ARCHQRY, 67, 0, {{4, kName}, {13, kHl}, {17, kLl}, {29, kName}, {62, 255}}, 5},
    {V_ARCHDEL, 12, 0, {}, 0},
    {V_NOQUERYRESTORE, 58, 0, {{4, kName}, {13, kName}, {42, 0}, {54, kName}}, 4},
    {V_ENDTXNRESP, 6, 0, {}, 0},
    {V_ARCHINS, 47, 0, {{9, kHl}, {13, kLl}, {25, kName}, {29, 255}, {33, 0}}, 5},
    {V_ARCHUPD, 26, 0, {{14, kName}, {18, 0}, {22, 255}}, 3},
    {V_ARCHINSNORM, 70, 0,
     {{5, kName}, {9, kName}, {13, kName}, {17, kFsName}, {22, kHl}, {26, kLl}, {30, kName}, {34, kName},
      {38, kName}, {42, 255}, {46, 0}},
     11},
    {V_BACKQRY, 43, 0, {{4, kName}, {13, kHl}, {17, kLl}, {29, kName}}, 4},
    {V_OBJRTRV, 10, 0, {{6, 0}}, 1},
    {V_FSUPDEX, 63, 0, {{10, kFsName}, {14, kFsType}, {18, kFsInfo}}, 3},
    {V_BACKDEL, 21, 0, {{9, kHl}, {13, kLl}}, 2},
    {V_BACKINS, 43, 0, {{9, kHl}, {13, kLl}, {25, kName}, {29, 0}}, 4},
    {V_BACKINSNORM, 66, 0,
     {{5, kName}, {9, kName}, {13, kName}, {17, kFsName}, {22, kHl}, {26, kLl}, {30, kName},
      {34, kName}, {38, kName}, {42, 0}},
     10},
    {V_BACKREBIND, 25, 0, {{9, kHl}, {13, kLl}}, 2},
    {V_BACKUPD, 31, 0, {{9, kHl}, {13, kLl}, {23, kName}, {27, 0}}, 4},
    {V_PSQRY, 8, 0, {{4, kName}}, 1},
    {V_OPTQRY, 16, 0, {}, 0},
    {V_FSADD, 35, 0, {{4, kFsName}, {8, kFsType}, {12, kFsInfo}}, 3},
    {V_FSUPD, 39, 0, {{10, kFsName}, {14, kFsType}, {18, kFsInfo}}, 3},
    {V_FSDEL, 9, 0, {}, 0},
    {V_FSQRY, 12, 0, {{4, kName}, {8, kFsName}}, 2},
    {V_TIMEQRY, 4, 0, {}, 0},
    {V_BEGINTXNENH, 20, 0, {}, 0},
    {V_BACKINSNORMENH, 104, 0,
     {{5, kName}, {9, kName}, {13, kName}, {17, kFsName}, {22, kHl}, {26, kLl}, {30, kName},
      {34, kName}, {38, kName}, {42, 0}, {74, kName}, {78, 32}, {82, 84}},
     13},
    {V_BACKINSENH, 79, 0, {{9, kHl}, {13, kLl}, {25, kName}, {29, 0}, {43, 32}, {48, kName}}, 6},
    {V_VERUPD, 12, 0, {{4, kVerifier}, {8, kVerifier}}, 2},
    {V_OPENREG, 12, 0, {{4, 64}, {8, 255}}, 2},
    {V_EVENTLOG, 30, 0, {{10, 0}, {14, 0}, {18, 0}}, 3},
    {V_EXTDATA, 12, 0, {}, 0},
    {V_STREAMMARKER, 13, 0, {}, 0},
    {V_ENDDATASTREAM, 19, 13, {{15, 16}}, 1},
    {V_DEDUPPARMSQRY, 15, 0, {}, 0},
    {V_DEDUPCHUNKQRY, 27, 13, {{15, 255}, {23, 64}}, 2},
    {V_DISTDEDUPCHUNK, 30, 13, {{19, 64}}, 1},
    {V_FSUPDENH, 96, 13, {{27, kFsName}, {31, kFsType}, {35, kFsInfo}, {72, 255}, {76, kFsType}, {80, 255}}, 6},
    {V_BACKQRYENH3, 80, 0, {{12, kName}, {21, kHl}, {25, kLl}, {37, kName}}, 4},
    {V_BACKACTIVEQRY, 9, 0, {}, 0},
    {V_OBJRTRVENH, 40, 0, {{20, 0}}, 1},
    {V_RESTOREQRY, 20, 0, {{4, kName}, {8, kName}}, 2},
    {V_CANCELRESTORE, 26, 0, {}, 0},
    {V_OBJECTDEL, 30, 0, {}, 0},
    {V_NOQUERYRESTOREENH, 91, 0, {{13, kName}, {22, kName}, {51, 0}, {63, kName}}, 4},
    {V_CONFIRMRESP, 5, 0, {}, 0},
    {V_CONFIRMRESPNUM, 7, 0, {}, 0},
    {V_FSQRYENH, 41, 0, {{13, kName}, {17, kFsName}}, 2},
    {V_CRC, VB_CRC_LEN, 0, {}, 0},
    {V_GROUPHANDLER, 47, 0, {{28, 0}}, 1},
    {V_BACKRENAME, 25, 0, {{9, kHl}, {13, kLl}, {17, kHl}, {21, kLl}}, 4},
    {V_BACKRENAMEENH, 43, 0, {{10, kHl}, {14, kLl}, {18, kHl}, {22, kLl}}, 4},
    {V_ARCHRENAME, 42, 0, {{18, kHl}, {22, kLl}}, 2},
    {V_ARCHDESCQRY, 46, 0, {{4, kName}, {8, 255}, {12, kName}}, 3},
    {V_PITRECONQRY, 44, 0, {{4, kName}}, 1},
    {V_OBJECTSIGNAL, 38, 0, {{14, 0}}, 1},
    {V_OBJRTRVPARTIAL, 10, 0, {{6, 0}}, 1},
    {V_AUTHDEL, 8, 0, {}, 0},
    {V_CSQRYPENDING, 20, 0, {{4, kName}, {12, kName}, {16, 32}}, 3},
    {V_CSSTARTOP, 19, 0, {{4, kName}, {8, kName}}, 2},
    {V_CSRESULTS, 25, 0, {{4, kName}, {8, kName}}, 2},
    {V_CSQRYSCHEDULES, 8, 0, {{4, kName}}, 1},
    {V_REGISTERZIR, 38, 0, {{13, kName}, {17, 32}}, 2},
    {V_OPENCLIENTSESSION, 4, 0, {}, 0},
    {V_CSENDSCHEDPING, 4, 0, {}, 0},
    {V_SIGNONASADMIN, 20, 0, {{4, kName}, {8, kVerifier}}, 2},
    {V_ADMCMD, 10, 0, {{4, 0}}, 1},
    {V_PROXYNODEBEGIN, 31, 0, {{13, kName}, {17, kName}}, 2},
    {V_PROXYNODEEND, 25, 0, {}, 0},
    {V_PROXYNODEQRY, 26, 0, {{14, kName}}, 1},
    {V_QRYAUTHNODES, 48, 0, {}, 0},
    {V_QRYREMOTEFS, 51, 0, {{14, kName}}, 1, 50},
    {V_QRYNODES, 52, 0, {{14, kName}}, 1},
    {V_REMOTEOPINIT, 57, 0, {{17, kName}, {21, kName}, {25, 0}}, 3},
    {V_REMOTEOPENDDEF, 51, 0, {{14, kName}}, 1, 50},
    {V_REMOTEOPPROGRESS, 51, 0, {{14, 32}}, 1, 50},
    {V_REMOTEOPQRY, 51, 0, {{14, kName}}, 1},
    {V_REMOTEREFNDMPBCK, 47, 0, {}, 0},
    {V_REMOTEREFNDMPRST, 58, 0, {{14, kFsName}, {18, kHl}, {22, kLl}}, 3},
    {V_REMOTEOPCANCEL, 51, 0, {{14, 32}}, 1, 50},
    {V_LOADTOC, 56, 0, {{15, 0}}, 1, 55},
    // Reports: protect group and sub-group at 16 and 20, then the verb's own texts.
    {V_ADDPGSCAN, 52, 14, {{16, 255}, {20, 255}, {26, kName}, {30, kName}}, 4},
    {V_UPDATEPGSCAN, 54, 14, {{16, 255}, {20, 255}, {28, kName}, {32, kName}}, 4},
    {V_ADDPLATREL, 57, 14, {{16, 255}, {20, 255}, {26, 255}, {30, 255}, {36, kName}, {40, 255}, {46, 255}}, 7},
    {V_UPDATEPLATREL, 59, 14, {{16, 255}, {20, 255}, {26, 255}, {30, 255}, {38, kName}, {42, 255}, {48, 255}}, 7},
    {V_QRYPLATREL, 34, 14, {{16, 255}, {20, 255}, {26, 255}, {30, 255}}, 4},
    {V_IMAGEOBJRTRV, 73, 0, {{19, kHl}, {23, kLl}}, 2, 72},
    {V_OBJECTDESCQRY, 48, 0, {{5, kName}, {9, 255}, {13, kName}}, 3},
    {V_OBJECTSETQUERY, 90, 0, {{13, kName}, {17, kName}, {21, kName}, {26, 255}}, 4},
    {V_OBJECTSETCONTENTSQUERY, 79, 0,
     {{13, kName}, {17, kName}, {21, kName}, {26, kName}, {30, kName}, {35, kFsName}, {39, kHl}, {43, kLl}}, 8},
    {V_FSOBJECTSETQRY, 49, 0, {{4, kName}, {8, kFsName}, {12, kName}}, 3},
    {V_OBJECTSETFORFSQUERY, 38, 0, {{14, kName}, {18, kFsName}}, 2},
    {V_OBJECTNOQUERYRESTORE, 105, 0,
     {{13, kName}, {17, kName}, {21, kName}, {26, kName}, {30, kName}, {35, kFsName}, {39, kHl}, {43, kLl}}, 8},
    {V_GETVOLUMEINFORESP, 38, 0, {{14, kName}, {18, 0}}, 2},
    {V_AUTHQRY, 4, 0, {}, 0},
    {V_AUTHDEF, 25, 0, {{5, kName}, {9, kName}, {17, kHl}, {21, kLl}}, 4},
    {V_AUTHDEFENH, 44, 0, {{8, kName}, {12, kName}, {20, kHl}, {24, kLl}}, 4},
    // 43 bytes of fixed part are accepted too; CheckVerb picks the data start.
    {V_BACKQRYGROUPS, 43, 0, {{5, kName}, {13, kName}, {27, kHl}}, 3},
    {V_SIMPLEAUTH, 23, 13, {{15, kAuthMsg}, {19, kAuthMsg}}, 2},
    {V_QUERYCONFIG, 29, 0, {}, 0},
    {V_PSQRYENH, 37, 0, {{13, kName}, {17, kName}}, 2},
    {V_SIGNOFFENH, 6, 0, {}, 0},
};

// The keyed form (version 2) of ArchInsNorm is longer and carries the key field.
const Layout kArchInsNormV2 = {V_ARCHINSNORM, 83, 0,
                               {{5, kName}, {9, kName}, {13, kName}, {17, kFsName}, {22, kHl}, {26, kLl},
                                {30, kName}, {34, kName}, {38, kName}, {42, 255}, {46, 0}, {67, 84}},
                               12};

}  // namespace

uint32_t Crc32(const unsigned char* p, size_t n, uint32_t crc) { return kvtCrc32Table(crc, p, n); }

// Returns 0 when the header is good, -1 when it is not, and 1 when an extended header has begun
// but n does not cover it yet. Fewer bytes than a short header also give -1, so a caller reading
// piecemeal must gather that many first. The frame is filled only on 0, and its length is not
// compared with n here.
int ParseHeader(const unsigned char* p, size_t n, bool largeBuffers, Frame* f) {
  if (n < VB_SHORT_HDR_LEN || p[3] != VB_MAGIC) return -1;
  // This must come before vbCheckHeader, which is given no byte count and could not tell that the
  // longer header is still incomplete.
  if (p[2] == VB_EXT_MARK && n < VB_EXT_HDR_LEN) return 1;
  // The client's own header check: the partial-object verb is held only to the buffer,
  // every other verb to the limit.
  unsigned code = 0, len = 0;
  const char* why = nullptr;
  if (vbCheckHeader(p, largeBuffers ? 1 : 0, VB_BUFFER_SIZE, &code, &len, &why) != 0) return -1;
  f->code = code;
  f->len = len;
  f->hdrLen = GetVerbHdrLen(p);
  return 0;
}

// Gives null for a code without a row. The pointer leads into the static table, so it stays valid
// and is not to be freed.
const Layout* FindLayout(uint32_t code) {
  for (const Layout& l : kLayouts)
    if (l.code == code) return &l;
  return nullptr;
}

// An absent field and one of length zero both come back as an empty string. The length is passed
// on explicitly, so zero bytes inside a field are kept.
std::string Verb::Str(size_t off) const {
  uint16_t n = 0;
  const unsigned char* f = Field(off, &n);
  return f ? std::string(reinterpret_cast<const char*>(f), n) : std::string();
}

// A descriptor is two 16-bit numbers, the offset from the data start and the length. With a data
// start of 30, offset 0 and length 20 give bytes 30 to 49 of the verb. The result points into the
// verb itself and has no terminator; on null the length is set to 0.
const unsigned char* Verb::Field(size_t off, uint16_t* fieldLen) const {
  *fieldLen = 0;
  uint16_t o = U16(off), l = U16(off + 2);
  // The field's bytes, through the cursor over the data area: outside it, the field is absent.
  const unsigned char* f = nullptr;
  vbCursor data = Whole().From(dataStart).From(o);
  if (l == 0 || !data.Take(l, &f)) return nullptr;
  *fieldLen = l;
  return f;
}

// Returns 0 or 136, and sets why only on failure. After a failure out may be partly filled, so its
// fields are meant to be read only when the result is 0.
int CheckVerb(const unsigned char* p, uint32_t len, Verb* out, std::string* why) {
  Frame f;
  // The frame length must equal len exactly, so trailing bytes are refused as well as a cut-off
  // verb. An incomplete extended header, result 1, is also an error here.
  if (ParseHeader(p, len, true, &f) != 0 || f.len != len) {
    *why = "bad header";
    return 136;
  }
  out->p = p;
  out->len = len;
  out->code = f.code;
  // With the data start at the end, the data area is empty. A code without a layout returns in
  // this state, and RecordView then supplies the start for the records it knows.
  out->dataStart = len;
  out->layout = nullptr;
  const Layout* l = FindLayout(f.code);
  if (!l) return 0;
  // The version byte at offset 4 selects the longer form, and with it the larger fixed length of
  // 83, so a version 2 verb of 70 bytes fails the next test.
  if (f.code == V_ARCHINSNORM && len > 4 && p[4] == 2) l = &kArchInsNormV2;
  out->layout = l;
  // This must precede the reads below, since the data start and the descriptors all lie inside the
  // fixed part.
  if (len < l->fixedLen) {
    *why = "verb shorter than its fixed part";
    return 136;
  }
  uint32_t data = l->dataStart ? l->dataStart : l->fixedLen;
  // A data start carried in the verb replaces the one from the table; the range test further down
  // covers both.
  if (l->dataOffsetAt) data = GetTwo(p + l->dataOffsetAt);
  if (f.code == V_BACKQRYGROUPS && len >= 44) {
    // The group query is built with 44 fixed bytes; a 43-byte form is read too.  The data
    // start is the one at which the fields fill the rest of the verb.
    uint32_t sum = 0;
    for (uint8_t i = 0; i < l->nVars; i++) sum += GetTwo(p + l->vars[i].off + 2);
    // In a verb of 60 bytes, fields adding up to 16 fill it from 44, so the start becomes 44;
    // fields adding up to 17 leave it at 43. The length test above keeps len - 44 from wrapping.
    if (sum == len - 44) data = 44;
  }
  // Rules 1 and 2: the data area starts after the first byte and not beyond the end.
  if (data == 0 || data > len) {
    *why = "data area outside the verb";
    return 136;
  }
  out->dataStart = data;
  // Cannot wrap, because data is at most len by now.
  uint32_t dataLen = len - data;
  for (uint8_t i = 0; i < l->nVars; i++) {
    // The offset is compared first so that dataLen - o cannot wrap. With 10 data bytes, offset 8
    // and length 3 fail since only 2 remain, while offset 10 with length 0 passes. An offset past
    // the end fails even for an empty field.
    uint16_t o = GetTwo(p + l->vars[i].off), n = GetTwo(p + l->vars[i].off + 2);
    // Rules 3 and 4, unsigned.
    if (o > dataLen || n > dataLen - o) {
      *why = "variable field outside the data area at offset " + std::to_string(l->vars[i].off);
      return 136;
    }
    if (l->vars[i].maxLen && n > l->vars[i].maxLen) {
      *why = "variable field too long at offset " + std::to_string(l->vars[i].off);
      return 136;
    }
  }
  return 0;
}

// The short form holds the length in two bytes and the code in one, so both must fit there. The
// extended form zeroes those bytes and takes 12 in all, which h must have room for.
void WriteHeader(unsigned char* h, uint32_t code, uint32_t totalLen) {
  if (IsExtCode(code)) {
    h[0] = 0;
    h[1] = 0;
    h[2] = VB_EXT_MARK;
    h[3] = VB_MAGIC;
    SetFour(h + 4, code);
    SetFour(h + 8, totalLen);
  } else {
    SetTwo(h, static_cast<unsigned short>(totalLen));
    h[2] = static_cast<unsigned char>(code);
    h[3] = VB_MAGIC;
  }
}

// With dataOnLastByte and a fixed length of 51, the buffer starts with 50 bytes and the first text
// lands on byte 50. The buffer is sized from fixedLen_, so that member must be declared before
// buf_.
Builder::Builder(uint32_t code, uint32_t fixedLen, bool dataOnLastByte)
    : code_(code), fixedLen_(dataOnLastByte ? fixedLen - 1 : fixedLen), trailingZero_(dataOnLastByte),
      buf_(fixedLen_, 0) {}

// Overwrites bytes that exist already and never grows the buffer, so off + n must stay within it.
// The test on n lets a null src through when there is nothing to copy.
void Builder::Bytes(size_t off, const void* src, size_t n) {
  if (n) std::memcpy(&buf_[off], src, n);
}

// Offsets count from the end of the fixed part: a first text of 20 bytes gets offset 0, the next
// one offset 20. Offset and length are stored in 16 bits each and must fit. An empty text gets a
// descriptor of two zeros, and src may then be null.
void Builder::Var(size_t descOff, const void* src, size_t n) {
  size_t o = buf_.size() - fixedLen_;
  if (n == 0) {
    SetTwo(&buf_[descOff], 0);
    SetTwo(&buf_[descOff + 2], 0);
    return;
  }
  SetTwo(&buf_[descOff], static_cast<unsigned short>(o));
  SetTwo(&buf_[descOff + 2], static_cast<unsigned short>(n));
  Append(src, n);
}

// Adds data without a descriptor, which moves the offset of the next Var. The source must not lie
// in buf_ itself, as the insertion can move the buffer.
void Builder::Append(const void* src, size_t n) {
  const unsigned char* s = static_cast<const unsigned char*>(src);
  buf_.insert(buf_.end(), s, s + n);
}

// Comes after all fields, because the header takes the final size. The reference is to the
// builder's own buffer and ends with the builder.
const std::vector<unsigned char>& Builder::Finish() {
  if (trailingZero_) {
    // Brings a verb without texts up to its full fixed length, 50 + 1 = 51, as CheckVerb requires.
    // Clearing the flag keeps a second call from adding another byte.
    buf_.push_back(0);
    trailingZero_ = false;
  }
  WriteHeader(buf_.data(), code_, static_cast<uint32_t>(buf_.size()));
  return buf_;
}

// In a pattern 0x19 takes exactly one character and 0x18 opens a run of any length. The whole of s
// must be used up; an empty s matches an empty pattern or one made only of 0x18.
bool WildMatch(const std::string& pat, const std::string& s) {
  // Iterative match with one back-track point: bounded by |pat| * |s| steps.
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < pat.size() && (pat[pi] == '\x19' || pat[pi] == s[si])) {
      pi++;
      si++;
    } else if (pi < pat.size() && pat[pi] == '\x18') {
      // The run starts out empty: the pattern moves on while s stays where it is, and mark notes
      // where the run ends.
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      // On a mismatch the latest run takes one more character and the rest of the pattern is tried
      // again. For a, 0x18, c against "abcc" the run grows to "b" and then "bc" before the final c
      // fits.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && pat[pi] == '\x18') pi++;
  return pi == pat.size();
}

}  // namespace sv
