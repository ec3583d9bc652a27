// Verifier-update, ping and login-information verbs of the GUI conversation.
#include <cstring>

#include "common/com/sess.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {
// who names the calling function in the trace, as the line number given there is this helper's.
int expect(const unsigned char* v, uint32_t code, const char* who) {
  if (diVerbCode(v) == code) return 0;
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: verb %#x where %#x was expected\n", who, diVerbCode(v), code);
  return RC_PROTOCOL;
}
}  // namespace

int dicuGetBeginVerUpdRequest(Sess_o* gui) {
  return expect(gui->sessGetBufferP(), diverb::BeginVerUpd, "dicuGetBeginVerUpdRequest");
}

// The two lengths work both ways: the buffer's size on entry, the bytes read on return, so a size
// of 65 takes up to 64 bytes. If the second field is refused, the first buffer and length have
// already been changed.
int dicuGetVerUpdRequest(Sess_o* gui, unsigned char* oldV, unsigned* oldLen, unsigned char* newV, unsigned* newLen) {
  const unsigned char* v = gui->sessGetBufferP();
  int rc = expect(v, diverb::VerUpd, "dicuGetVerUpdRequest");
  if (rc != 0) return rc;
  try {
    diReader r(v, 38);
    // One byte of each buffer stays for the terminator.
    *oldLen = r.bin(14, oldV, *oldLen > 0 ? *oldLen - 1 : 0, "oldVerifier");
    *newLen = r.bin(18, newV, *newLen > 0 ? *newLen - 1 : 0, "newVerifier");
  } catch (int code) {
    return code;
  }
  return 0;
}

// Builds over the request in the session's buffer, so what is needed from it must have been read
// out first. The verb is sent but not flushed here.
int dicuSendVerUpdResp(Sess_o* gui, int resultCode) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 32, 32);
  p.u16(12, 1);
  p.u16(14, static_cast<unsigned>(resultCode));
  int rc = p.finish(diverb::VerUpdResp);
  return rc != 0 ? rc : diSend(gui, b);
}

int dicuSendPingResp(Sess_o*, Sess_o* gui, void**) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 16, 16);
  p.u16(12, 1);
  // Equals the packer's base; a FromDataOffset reader takes its base from this offset, so the two
  // change together.
  p.u16(14, 16);
  int rc = p.finish(diverb::Ping);
  if (rc == 0) rc = diSend(gui, b);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendPingResp: Sent a PingResp\n");
  return rc;
}

int dicuSendQueryDTNFormatResp(Sess_o* gui, const char* langAbbrev, unsigned dateFormat, unsigned timeFormat,
                               unsigned numberFormat) {
  // No dataOffset field: the text starts at 29, behind two zero words, and one byte
  // follows it.
  constexpr unsigned kFixed = 30, kBase = 29;
  unsigned char* b = gui->sessGetBufferP();
  if (!b) return RC_NO_MEMORY;
  diPacker p(b, kFixed, kBase);
  p.u16(12, 1);
  p.text(14, langAbbrev, 26);
  p.u8(18, dateFormat);
  p.u8(19, timeFormat);
  p.u8(20, numberFormat);
  // The header's total is 29 plus the text plus 1: 30 for an empty text, 34 for a two-letter one.
  int rc = p.finish(diverb::QueryDTNFormatResp, 1);
  return rc != 0 ? rc : diSend(gui, b);
}

int dicuSendGetLoginInfo(Sess_o* gui, unsigned loginMsg, const char* nodeName, unsigned nodeNameMax,
                         const char* userId, unsigned userIdMax, unsigned verifierMax, unsigned contactInfoMax,
                         int enablePassword, int useEAuth, int caseSensitive) {
  // 452 - 67 leaves 385 bytes, so the two names together can have at most 192 UCS-2 characters.
  constexpr unsigned kBase = 67, kTotal = 452;
  unsigned char* b = gui->sessGetBufferP();
  // Passing the total as the fixed length zeroes all 452 bytes, so the part behind the names holds
  // nothing of an earlier verb.
  diPacker p(b, kTotal, kBase);
  p.u16(12, 1);
  p.u16(14, loginMsg);
  // The two names share the 385 bytes of the data area.
  p.text(16, nodeName, 8193);
  p.u16(20, nodeNameMax);
  p.text(22, userId, 8193);
  p.u16(26, userIdMax);
  p.u16(28, verifierMax);
  p.u16(30, contactInfoMax);
  p.u8(32, enablePassword ? 1 : 0);
  p.u8(33, useEAuth ? 1 : 0);
  p.u8(34, caseSensitive ? 1 : 0);
  // Names longer than the data area would run past the verb's fixed 452 bytes: the
  // verb is refused and nothing is sent.
  if (p.dataLength() > kTotal - kBase) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendGetLoginInfo: the names take %u bytes, more than %u; not sent\n",
             p.dataLength(), kTotal - kBase);
    // finish() is not reached on this path, so the clearing is done here. It must not be reached:
    // the unsigned padding length below would wrap.
    std::memset(b, 0, kTotal);
    return RC_PROTOCOL;
  }
  // Whatever the names take, the verb is 452 bytes long.
  int rc = p.finish(diverb::GetLoginInfo, kTotal - kBase - p.dataLength());
  return rc != 0 ? rc : diSend(gui, b);
}

int dicuGetGetLoginInfoResp(Sess_o* gui, char* nodeName, char* userId, char* password, char* newPassword,
                            char* contactInfo) {
  const unsigned char* v = gui->sessGetBufferP();
  const uint32_t code = diVerbCode(v);
  if (code != diverb::GetLoginInfoResp) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetGetLoginInfoResp: Invalid verbType = 0x%08x\n", code);
    // A disconnect in place of the answer counts as a lost connection; any other code is a
    // protocol error.
    return code == diverb::Disconnect ? DI_RC_LOST : RC_PROTOCOL;
  }
  try {
    diReader r(v, 68);
    const unsigned result = r.u16(14);
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetGetLoginInfoResp: resultCode %u\n", result);
    // The GUI's own result becomes the return value and the output buffers stay untouched.
    if (result != 0) return static_cast<int>(result);
    // No sizes are passed in, so the caller's first four buffers must hold 65 characters each,
    // terminator included, and contactInfo 256. A null pointer skips its field.
    r.text(16, nodeName, 65, "nodeName");
    r.text(20, userId, 65, "userId");
    r.text(24, password, 65, "verifier");
    r.text(28, newPassword, 65, "newVerifier");
    r.text(32, contactInfo, 256, "contactInfo");
  } catch (int c) {
    return c;
  }
  return 0;
}
