// End-of-transaction, confirm, answer and remote-operation verbs of the GUI
// conversation.
#include <cstring>

#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattrids.h"
#include "common/cu/curemote.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

// Carries the transaction, confirmation and remote-operation part of the GUI conversation. A
// confirmation sends a question and then blocks in dicuGetResponse until the GUI answers, cancels
// or is lost, and the answer becomes a return code that tells the running operation whether to go
// on. The other functions pack one verb into the GUI session's buffer and send it; the remote
// cancel also reads its request from that buffer and calls the server in between.
int dicuSendEndTxnResp(Sess_o* gui, unsigned char vote, int reason, const char* errorMsg) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 27, 27);
  p.u16(12, 1);
  p.u16(14, 27);
  p.u8(16, vote);
  // The reason travels twice, cut to 16 bits here and whole at 19. For 70000 this field holds 4464
  // and the next one 70000.
  p.u16(17, static_cast<unsigned>(reason) & 0xFFFFu);
  p.u32(19, static_cast<uint32_t>(reason));
  p.text(23, errorMsg, 8193);
  int rc = p.finish(diverb::EndTxn);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendEndTxnResp: vote %u reason %d\n", vote, reason);
  return rc != 0 ? rc : diSend(gui, b);
}

// Waits for one answer. Receive failures pass through diLost, while a wrong verb, version or
// length gives RC_BAD_VERB.
int dicuGetResponse(Sess_o* gui, unsigned short* resp) {
  for (;;) {
    unsigned char* v = nullptr;
    int rc = diRecv(gui, &v);
    if (rc != 0) return diLost(rc);
    const uint32_t code = diVerbCode(v);
    // A cancel verb arriving in place of an answer is itself taken as the answer, so the caller
    // sees DI_CONFIRM_CANCEL with a return of 0.
    if (code == diverb::RemoteOpCancel) {
      *resp = DI_CONFIRM_CANCEL;
      return 0;
    }
    // A ping may come in while the user is still deciding. It is answered at once and the wait
    // goes on.
    if (code == diverb::Ping) {
      rc = dicuSendPingResp(nullptr, gui, nullptr);
      if (rc != 0) return diLost(rc);
      continue;
    }
    if (code != diverb::Response) {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetResponse: verb %#x where an answer was expected\n", code);
      return RC_BAD_VERB;
    }
    try {
      diReader r(v, diReader::FromDataOffset{});
      if (r.u16(12) != 1) return RC_BAD_VERB;
      *resp = r.u16(16);
    } catch (int c) {
      // An answer too short for its fields is not an answer.
      return c == RC_PROTOCOL ? RC_BAD_VERB : c;
    }
    return 0;
  }
}

namespace {

// Serves the trace message only. Answer 2 has no case of its own and falls to the default text.
const char* answerText(unsigned resp) {
  switch (resp) {
    case 1: return "Confirm=Yes";
    case 3: return "Switch to Less";
    case 4: return "Switch to More";
    case DI_CONFIRM_CANCEL: return "Cancel process";
    default: return "Confirm=No";
  }
}

// Sends diConfirm and maps the answer; answer 2 is a no only where allowNo is set.
int askConfirm(Sess_o* gui, bool allowNo) {
  // The question is built in a local buffer, so packing it does not overwrite the verb in the
  // session's buffer.
  unsigned char b[30] = {};
  diPacker p(b, 30, 30);
  p.u16(12, 1);
  p.finish(diverb::Confirm);
  int rc = diSend(gui, b);
  if (rc != 0) return diLost(rc);
  unsigned short resp = 0;
  rc = dicuGetResponse(gui, &resp);
  // No diLost here, because dicuGetResponse has already applied it to its connection failures.
  if (rc != 0) return rc;
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20104, answerText(resp));
  switch (resp) {
    case 1: return 0;
    case 2: return allowNo ? static_cast<int>(DI_CONFIRM_NO) : static_cast<int>(DI_RC_LOST);
    // Answers 3 and 4 change the stored detail level and also let the operation continue, just as
    // 1 does.
    case 3: gui->sessSetUint8(SESS_ATTR_GUI_DETAIL, 2); return 0;
    case 4: gui->sessSetUint8(SESS_ATTR_GUI_DETAIL, 3); return 0;
    case DI_CONFIRM_CANCEL: return DI_CONFIRM_CANCEL;
    default: return DI_RC_LOST;
  }
}

}  // namespace

int dicuDoConfirm(Sess_o* gui, void* timer) {
  // Until the timer pops, the GUI is not asked and 0 means carry on, so this can be called often
  // from a working loop.
  if (!dsHasTimerPopped(static_cast<dsTimer*>(timer))) return 0;
  return askConfirm(gui, true);
}

// Asks at once, without a timer. A plain no is not accepted here: answer 2 comes back as
// DI_RC_LOST, not DI_CONFIRM_NO.
int dicuDoConfirmForce(Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering dicuDoConfirmForce()\n");
  return askConfirm(gui, false);
}

int dicuRemoteOpBeginResp(Sess_o* gui, unsigned processID, const nfDate& procStartTime,
                          const unsigned char* procToken, unsigned char remoteMoverType, unsigned char operationType,
                          const char* sourceFsName, const char* sourceHL, const char* sourceLL,
                          const char* destFsName, const char* destHL, const char* destLL, uint64_t totalBytesInOp,
                          const char* nodeName, const char* initiatingAdmin, unsigned char status,
                          unsigned char abortReasonCode, unsigned char valuesToIgnore) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 90, 90);
  p.u16(12, 1);
  p.u32(14, processID);
  p.date(18, procStartTime);
  // The token's first byte counts the bytes after it, so a token starting with 8 is sent as 9
  // bytes. Null leaves the field unpacked.
  if (procToken) p.bin(25, procToken, 1u + procToken[0]);
  p.u8(29, remoteMoverType);
  p.u8(30, operationType);
  p.text(31, sourceFsName, 1024);
  p.text(35, sourceHL, 6000);
  p.text(39, sourceLL, 512);
  p.text(43, destFsName, 1024);
  p.text(47, destHL, 6000);
  p.text(51, destLL, 512);
  p.pair(55, totalBytesInOp);
  p.text(63, nodeName, 64);
  p.text(67, initiatingAdmin, 64);
  p.u8(71, status);
  p.u8(72, abortReasonCode);
  p.u8(73, valuesToIgnore);
  int rc = p.finish(diverb::RemoteOpBeginResp);
  return rc != 0 ? rc : diSend(gui, b);
}

int dicuRemoteOpCancel(Sess_o* server, Sess_o* gui, uint64_t bytesMoved) {
  unsigned char* v = gui->sessGetBufferP();
  // Room for the length byte and up to 32 token bytes. If the request has no token, the array
  // stays all zero and goes to the server that way.
  unsigned char token[33] = {};
  try {
    diReader r(v, 34);
    if (diVerbCode(v) != diverb::RemoteOpCancel || r.u16(12) != 1) return RC_BAD_VERB;
    const unsigned n = r.bin(14, token, sizeof token, "procToken");
    // The token is its length byte and that many bytes: all of them must have come.
    if (n > 0 && token[0] + 1u > n) return RC_PROTOCOL;
  } catch (int c) {
    return c;
  }
  SessLockGuard hold(server);
  const int srvRc = cuRemoteOpCancel(server, token);
  // The server session's lock covers just the cancel call and is released before the GUI is
  // written to, so a slow GUI does not hold it.
  hold.unlock();
  // The reply reuses the request's buffer, which is possible because the token was copied out
  // first.
  diPacker p(v, 40, 40);
  p.u16(12, 1);
  p.u8(14, srvRc == 0 ? 1 : 2);
  // Only the low byte of the server's code fits, so 300 would show as 44. The caller still gets
  // the full value, whether or not the reply went out.
  p.u8(15, static_cast<unsigned>(srvRc) & 0xFF);
  p.pair(16, bytesMoved);
  if (p.finish(diverb::RemoteOpCancelResp) == 0) diSend(gui, v);
  return srvRc;
}
