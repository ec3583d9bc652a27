// Verb frame reading and building for the stand-in storage server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com/sharedvals.h"
#include "common/com/vbcursor.h"
#include "common/ut/byteorder.h"

namespace sv {

// Verb codes this server reads or writes.
enum : uint32_t {
  V_DATA = 0x07, V_ARCHQRYRESP = 0x0D, V_ARCHQRY = 0x46, V_ARCHDEL = 0x88, V_ARCHINS = 0x89, V_ARCHUPD = 0x8A,
  V_ARCHINSNORM = 0x92, V_NOQUERYRESTORE = 0x53, V_ENDTXNRESP = 0x54, V_ENDNOQUERYRESTORE = 0x55, V_CONFIRM = 0x09, V_CONFIRMRESP = 0x0A, V_BACKQRYRESP = 0x0E, V_AUTHRESULT = 0x11,
  V_BEGINTXN = 0x12, V_ENDTXN = 0x13, V_SIGNOFF = 0x14, V_SIGNONAUTH = 0x16, V_PING = 0x18,
  V_SIGNON = 0x1A, V_SIGNONENH = 0x1B, V_SIGNONRESP = 0x1C, V_IDENTIFY = 0x1D, V_IDENTIFYRESP = 0x1E,
  V_SIGNONERESP = 0x1F, V_SIGNONENH2 = 0x2A, V_SIGNONAUTHEX = 0x3A, V_AUTHRESULTEX = 0x3B,
  V_ENDTXNENH = 0x3C, V_BACKQRY = 0x47, V_OBJRTRV = 0x48, V_BEGINOBJDATA = 0x50, V_ENDOBJDATA = 0x51,
  V_FSUPDEX = 0x87, V_BACKDEL = 0x8C, V_BACKINS = 0x8D, V_BACKINSNORM = 0x8F, V_BACKREBIND = 0x90,
  V_BACKUPD = 0x91, V_PSQRY = 0xA0, V_PSQRYRESP = 0xA1, V_OPTQRY = 0xA2, V_OPTQRYRESP = 0xA3, V_FSADD = 0xB0, V_FSUPD = 0xB1,
  V_FSDEL = 0xB2, V_FSQRY = 0xB3, V_TIMEQRY = 0xB6, V_TIMEQRYRESP = 0xB7, V_FSQRYRESPENH2 = 0xBC,
  V_BEGINTXNENH = 0xC4, V_BACKINSNORMENH = 0xC5, V_BACKINSENH = 0xC6, V_VERUPD = 0xDA, V_OPENREG = 0xDD,
  V_EVENTLOG = 0xE0, V_EXTDATA = 0x100, V_STREAMMARKER = 0x400, V_ENDDATASTREAM = 0x700,
  V_DEDUPPARMSQRY = 0x4400, V_DEDUPPARMSQRYRESP = 0x4500, V_DEDUPCHUNKQRY = 0x4600,
  V_DEDUPCHUNKQRYRESP = 0x4700, V_DISTDEDUPCHUNK = 0x600, V_GETCLIENTINFO = 0x10002,
  V_BACKQRYENH3 = 0x3F00, V_BACKQRYRESPENH2 = 0x59, V_BACKQRYRESPENH3 = 0x4D, V_BACKACTIVEQRY = 0x60,
  V_BACKACTIVEQRYRESP = 0x61, V_ARCHQRYRESPENH2 = 0xC3, V_OBJRTRVENH = 0x2F400, V_RESTOREQRY = 0x62,
  V_CANCELRESTORE = 0x64, V_OBJECTDEL = 0x9A, V_NOQUERYRESTOREENH = 0x65200, V_CONFIRMRESPNUM = 0x56,
  V_PARTIALOBJDATAENH = VB_PARTIAL_OBJ_DATA_ENH,
  V_FSQRYENH = 0x2F100, V_GROUPHANDLER = 0x3E00, V_BACKQRYGROUPS = 0x4E,
  V_BACKRENAME = 0x96, V_BACKRENAMEENH = 0x97, V_ARCHRENAME = 0x98, V_ARCHDESCQRY = 0x45, V_ARCHDESCQRYRESP = 0x0F,
  V_PITRECONQRY = 0x4A, V_PITRECONQRYRESP = 0x4B, V_PITRECONQRYRESPENH = 0x4C,
  V_OBJECTSIGNAL = 0x50000, V_RESTOREQRYRESP = 0x63, V_RESTOREQRYENHRESP = 0x65100, V_RESTOREOBJECTINFO = 0x7200,
  V_OBJRTRVPARTIAL = 0x49, V_AUTHDEL = 0x03, V_AUTHQRY = 0x04, V_AUTHDEF = 0xC1, V_AUTHQRYRESP = 0xC2,
  V_AUTHQRYRESPENH = 0xC7, V_AUTHDEFENH = 0xC8,
  V_CSQRYPENDING = 0x20, V_CSQRYPENDRESP = 0x21, V_CSSTARTOP = 0x22, V_CSRESULTS = 0x23, V_CSQRYSCHEDULES = 0x24,
  V_CSQRYSCHEDRESP = 0x25, V_CSSCHEDPING = 0x26, V_OPENCLIENTSESSION = 0xA4, V_NEWCLIENTSESSION = 0xA5,
  V_CSENDSCHEDPING = 0xA6, V_CSQRYSCHEDRESPENH = 0xA7, V_REGISTERZIR = 0x31600, V_REGISTERZIRRESP = 0x31700,
  V_SIGNONASADMIN = 0x27, V_SIGNONASADMINRESP = 0x28, V_ADMCMD = 0xF0, V_ADMCMDRESP = 0xF1,
  V_PROXYNODEBEGIN = 0x31100, V_PROXYNODEOPRESP = 0x31200, V_PROXYNODEEND = 0x31300, V_PROXYNODEQRY = 0x31400,
  V_PROXYNODEQRYRESP = 0x31500, V_QRYAUTHNODES = 0x20000, V_QRYAUTHNODESRESP = 0x20100, V_QRYREMOTEFS = 0x20200,
  V_QRYREMOTEFSRESP = 0x20300, V_QRYNODES = 0x22500, V_QRYNODESRESP = 0x22600,
  V_REMOTEOPINIT = 0x20400, V_REMOTEOPINITRESP = 0x20500, V_REMOTEOPENDDEF = 0x20600, V_REMOTEOPENDDEFRESP = 0x20700,
  V_REMOTEOPPROGRESS = 0x20800, V_REMOTEOPPROGRESSRESP = 0x20900, V_REMOTEOPQRY = 0x20A00, V_REMOTEOPQRYRESP = 0x20B00,
  V_REMOTEREFNDMPBCK = 0x20C00, V_REMOTEREFNDMPRST = 0x20D00, V_REMOTEOPCANCEL = 0x21200, V_LOADTOC = 0x22200,
  V_LOADTOCRESP = 0x22300, V_IMAGEOBJRTRV = 0x22400,
  V_OBJECTDESCQRY = 0xB8, V_OBJECTDESCQRYRESP = 0xB9, V_FSOBJECTSETQRY = 0xBA, V_OBJECTINSNORM = 0x1000,
  V_OBJECTSETINSNORM = 0x1100, V_OBJECTSETTOC = 0x1200, V_OBJECTSETQUERY = 0x1400, V_OBJECTSETCONTENTSQUERY = 0x1500,
  V_OBJECTNOQUERYRESTORE = 0x1600, V_ENDOBJECTNOQUERYRESTORE = 0x1700, V_OBJECTSETFORFSQUERY = 0x2F000,
  V_QUERYCONFIG = 0x9200, V_QUERYCONFIGRESP = 0x9300, V_PSQRYENH = 0x9100, V_SIGNOFFENH = 0x10, V_MIGRINS = 0x30,
  V_MIGRINSNORM = 0x93, V_MIGRRTRV = 0x37, V_MIGRRTRVPARTIAL = 0x40,
  V_GETVOLUMEINFO = 0x10000, V_GETVOLUMEINFORESP = 0x10001, V_FSUPDENH = 0x22700, V_CRC = VB_CRC, V_SIMPLEAUTH = 0x3D0000,
};

// CRC-32 of the verb checks, the client's own (shared/util/kvtcrc.h), from crc.
uint32_t Crc32(const unsigned char* p, size_t n, uint32_t crc = 0);

// The client's bounded read cursor: every take fails when fewer bytes remain.
using Cursor = ::vbCursor;

// Header of a verb held whole in a buffer.
struct Frame {
  uint32_t code = 0;
  uint32_t len = 0;     // total length, header included
  uint32_t hdrLen = 0;  // 4 or 12
};

// Parses the header at p (n bytes available, at least 4).  Returns 0 and fills f when the
// header is well-formed and its length lies within the limits; 1 when more header bytes are
// needed (extended header, n < 12); -1 for a malformed or oversized verb.
int ParseHeader(const unsigned char* p, size_t n, bool largeBuffers, Frame* f);

// Layout of a verb that this server reads: fixed length, where its data area starts, and
// its variable fields with the most bytes each may hold.
struct VarField {
  uint16_t off;     // offset of the 4-byte descriptor in the fixed part
  uint16_t maxLen;  // 0 = only bounded by the verb
};
struct Layout {
  uint32_t code;
  uint16_t fixedLen;
  uint16_t dataOffsetAt;  // offset of a 16-bit dataOffset field, 0 when none
  VarField vars[16];
  uint8_t nVars;
  uint16_t dataStart = 0;  // where the data area starts when not at fixedLen (0: at fixedLen)
};

const Layout* FindLayout(uint32_t code);

// A received verb with its data area resolved; variable fields are checked on creation.
struct Verb {
  const unsigned char* p = nullptr;
  uint32_t len = 0;
  uint32_t code = 0;
  uint32_t dataStart = 0;
  bool bodyTaken = false;  // the body went straight to a sink; only the header is in p
  const Layout* layout = nullptr;  // the layout CheckVerb validated the verb against
  // Field access; callers only read offsets below the checked fixed length.
  uint8_t U8(size_t off) const { return off < len ? p[off] : 0; }
  uint16_t U16(size_t off) const { return off + 2 <= len ? GetTwo(p + off) : 0; }
  uint32_t U32(size_t off) const { return off + 4 <= len ? GetFour(p + off) : 0; }
  uint64_t U64(size_t off) const { return off + 8 <= len ? GetEight(p + off) : 0; }
  // Variable field at descriptor offset off (already validated by CheckVerb).
  std::string Str(size_t off) const;
  const unsigned char* Field(size_t off, uint16_t* fieldLen) const;
  // A 64-bit value sent as high then low 32-bit halves.
  uint64_t U32Pair(size_t off) const { return (static_cast<uint64_t>(U32(off)) << 32) | U32(off + 4); }
  // The bytes of the variable field at descriptor offset off; empty when absent.
  std::vector<unsigned char> Bytes(size_t off) const {
    uint16_t n = 0;
    const unsigned char* f = Field(off, &n);
    return f ? std::vector<unsigned char>(f, f + n) : std::vector<unsigned char>();
  }
};

// Validates a whole verb against its layout: the fixed length, the data start and every
// variable field (the four rules, plus the field's own maximum).  Returns 0 or 136 with a
// short reason in why.  Verbs without a layout pass with only the header checked.
int CheckVerb(const unsigned char* p, uint32_t len, Verb* out, std::string* why);

// Builds one verb: a fixed part, then variable fields appended to the data area.
class Builder {
 public:
  // dataOnLastByte: the data area begins on the last byte of the fixed part and one zero
  // byte follows the data (the remote-operation verbs).
  Builder(uint32_t code, uint32_t fixedLen, bool dataOnLastByte = false);
  unsigned char* Fixed() { return buf_.data(); }
  void U8(size_t off, uint8_t v) { buf_[off] = v; }
  void U16(size_t off, uint16_t v) { SetTwo(&buf_[off], v); }
  void U32(size_t off, uint32_t v) { SetFour(&buf_[off], v); }
  void U64(size_t off, uint64_t v) { SetEight(&buf_[off], v); }
  void Bytes(size_t off, const void* src, size_t n);
  // Appends a variable field and writes its descriptor at descOff.
  void Var(size_t descOff, const void* src, size_t n);
  void Var(size_t descOff, const std::string& s) { Var(descOff, s.data(), s.size()); }
  // Appends raw bytes to the data area (no descriptor).
  void Append(const void* src, size_t n);
  // Finishes the header and returns the verb's bytes.
  const std::vector<unsigned char>& Finish();

 private:
  uint32_t code_;
  uint32_t fixedLen_;
  bool trailingZero_;
  std::vector<unsigned char> buf_;
};

// Writes a verb header into h (4 or 12 bytes) for the given code and total length.
void WriteHeader(unsigned char* h, uint32_t code, uint32_t totalLen);
inline bool IsExtCode(uint32_t code) { return code > 255 || code == VB_EXT_MARK; }

// Matches a name against a pattern with 0x18 (any run) and 0x19 (one character).
bool WildMatch(const std::string& pat, const std::string& s);

}  // namespace sv
