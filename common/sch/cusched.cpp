// The scheduler's verbs with the server and their answers.
#include "common/sch/cusched.h"

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

// The index is the action number the server sends, so the order is fixed: 0 gives "Incremental", 6
// gives "Command". cuSendSchedResult compares the copied text with "Command", so the spelling
// matters too.
const char* const srvCmdList[SCH_MAX_ACTION + 1] = {
    "Incremental",   "Selective",     "Archive",          "Restore",         "Retrieve",      "Macro",
    "Command",       "Os Command",    "Backup Image",     "Restore Image",   "Backup",        "Backup Kestrane",
    "Backup VM",     "Backup Systemstate", "Archive Kestrane", "Deploy",     "Backup VAPP"};

namespace {

enum : unsigned { kConfirmResp = 0x0A, kEndTxn = 0x13, kMaxName = 1024 };

// A name as the verbs send it: upper-cased in 7-bit ASCII.  Bounded, because the
// insertion does not know the verb buffer's end: a caller's over-long text would be
// written past it.
std::string upperName(const char* text) {
  // A null text becomes an empty one, for which putText writes a descriptor of length 0 and no
  // data.
  std::string s = text ? text : "";
  if (s.size() > kMaxName) s.resize(kMaxName);
  StrUpper7Bit(s.data());
  return s;
}

// Inserts a text of kind 11 at the data area's end; 0 or the insertion's code.
int putText(Sess_o* sess, unsigned char* verb, unsigned fixed, unsigned* used, unsigned descOff, std::string text) {
  // n stays 0 for an empty text. Otherwise the insertion reports the length written, which is used
  // rather than text.size().
  unsigned long n = 0;
  if (!text.empty()) {
    int rc = cuInsertVerb(11, NOENCODE, text.data(), reinterpret_cast<char*>(verb + fixed + *used), &n, sess, 0,
                          cuGetClientType(sess), 0);
    if (rc != 0) return rc;
  }
  // The descriptor holds the offset within the data area, so it must be set before *used moves on.
  // Two texts of 5 and 3 bytes get descriptors (0,5) and (5,3), leaving *used at 8.
  SetVchar(verb + descOff, *used, static_cast<unsigned>(n));
  *used += static_cast<unsigned>(n);
  return 0;
}

// off locates the descriptor and dataOff the start of the data area, which differs between verbs.
// Both callers run this inside a try block that turns a thrown int into their return code.
void extract(Sess_o* sess, unsigned char kind, const unsigned char* v, unsigned off, unsigned dataOff, char* dest,
             unsigned size, const char* name) {
  cuExtractVcharFunc(kind, v, v + off, v + dataOff, dest, size, sess, 0, cuGetClientType(sess), name, trSrcFile,
                     __LINE__);
}

// Indexes the table without a check, so callers must first reject an action above SCH_MAX_ACTION.
void copyActionName(char* out, size_t size, uint32_t action) {
  snprintf(out, size, "%s", srvCmdList[action]);
}

// Receives the server's answer to a start or a result: 0 for yes, 306 for no, 136 for
// another verb; failures of the receive with message recvMsg, of the verb with otherMsg.
int confirmAnswer(Sess_o* sess, unsigned recvMsg, unsigned otherMsg) {
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, recvMsg, rc);
    return rc;
  }
  // Five bytes is the least that makes v[4], the answer itself, readable.
  if (GetVerbCode(v) != kConfirmResp || GetVerbLen(v) < 5) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, otherMsg);
    return RC_PROTOCOL;
  }
  // Only 1 means yes; any other value is a refusal.
  return v[4] == 1 ? 0 : SCH_RC_REFUSED;
}

// Builds the common part of CSStartOp and CSResults: node name at 4, schedule name at
// 8, the date token at 12; the data area holds the schedule name, then the node name.
int buildScheduleVerb(Sess_o* sess, unsigned char* b, unsigned fixed, const ScheduledCmd* cmd, unsigned* used) {
  // Only the fixed part needs clearing, since putText overwrites the data area as far as it is
  // used.
  memset(b, 0, fixed);
  *used = 0;
  int rc = putText(sess, b, fixed, used, 8, upperName(cmd->scheduleName));
  if (rc == 0) rc = putText(sess, b, fixed, used, 4, upperName(sess->sessGetString(SESS_ATTR_NODENAME)));
  // The token goes back byte for byte as RecvSchedResp took it from the server, with no
  // conversion.
  memcpy(b + 12, &cmd->startDateToken, sizeof(nfDate));
  return rc;
}

}  // namespace

int SendSchedQuery(Sess_o* sess, int schedMode, const char* llAddress, const char* hlAddress) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, SCH_QRYPENDING_FIXED + 1);
  unsigned used = 0;
  int rc = putText(sess, b, SCH_QRYPENDING_FIXED, &used, 4, upperName(sess->sessGetString(SESS_ATTR_NODENAME)));
  // Only mode 2 sets the flag at 8 and sends the addresses, hlAddress before llAddress. In other
  // modes those fields stay zero from the memset.
  if (rc == 0 && schedMode == 2) {
    SetFour(b + 8, 1);
    rc = putText(sess, b, SCH_QRYPENDING_FIXED, &used, 12, upperName(hlAddress));
    if (rc == 0) rc = putText(sess, b, SCH_QRYPENDING_FIXED, &used, 16, upperName(llAddress));
  }
  if (rc != 0) return rc;
  // The header comes last because the verb's length is known only after all texts are in.
  SetVerbHdr(b, VB_CSQryPending, SCH_QRYPENDING_FIXED + used);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = sess->sessSendVerb(b);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20448, rc);
  return rc;
}

int RecvSchedResp(Sess_o* sess, ScheduledCmd* cmd) {
  unsigned char* v = nullptr;
  int rc = sess->sessRecvVerb(&v);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20449, rc);
    return rc;
  }
  // The length check covers the fixed-offset reads below, so it must come before them.
  if (GetVerbCode(v) != VB_CSQryPendResp || GetVerbLen(v) < SCH_PENDRESP_FIXED) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20450);
    return RC_PROTOCOL;
  }
  // An answer without a schedule thus leaves the name empty and scheduleNameLen 0, which is how a
  // caller can tell, as the return code is 0 in both cases.
  memset(cmd, 0, sizeof *cmd);
  try {
    // The second half of the name's descriptor at 8, its length. Zero means that no schedule is
    // pending.
    uint16_t nameLen = GetTwo(v + 10);
    if (nameLen != 0) {
      extract(sess, 11, v, 8, SCH_PENDRESP_FIXED, cmd->scheduleName, sizeof cmd->scheduleName, "scheduleName");
      cmd->scheduleNameLen = nameLen;
      memcpy(&cmd->startDateToken, v + 12, sizeof(nfDate));
      cmd->startAttempt = GetFour(v + 19);
      cmd->stopAttempt = GetFour(v + 23);
      cmd->action = GetFour(v + 27);
      // Must precede copyActionName, which would otherwise read past the table. The fields filled
      // so far stay in cmd.
      if (cmd->action > SCH_MAX_ACTION) return SCH_RC_BAD_ACTION;
      copyActionName(cmd->actionName, sizeof cmd->actionName, cmd->action);
      extract(sess, 11, v, 31, SCH_PENDRESP_FIXED, cmd->options, sizeof cmd->options, "options");
      extract(sess, 11, v, 35, SCH_PENDRESP_FIXED, cmd->objects, sizeof cmd->objects, "objects");
    }
  } catch (int thrown) {
    return thrown;
  }
  // These settings are read whether or not a schedule came with the answer. They are signed 16-bit
  // values: 0xFFFF on the wire becomes -1.
  cmd->maxRetries = static_cast<int16_t>(GetTwo(v + 39));
  cmd->retryWait = static_cast<int16_t>(GetTwo(v + 41));
  cmd->schRefresh = static_cast<int16_t>(GetTwo(v + 43));
  cmd->serverSchMode = GetFour(v + 45);
  return 0;
}

int cuGetSchedCmd(Sess_o* sess, ScheduledCmd* cmd, int schedMode, const char* llAddress, const char* hlAddress) {
  int rc = SendSchedQuery(sess, schedMode, llAddress, hlAddress);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20446, rc);
    return rc;
  }
  rc = RecvSchedResp(sess, cmd);
  // RecvSchedResp logs receive and verb failures itself, but not a bad action or a thrown code;
  // with scheduler tracing on, those are reported here.
  if (rc != 0 && TR_SCHED) trNlsPrintf(trSrcFile, __LINE__, 20447, rc);
  return rc;
}

int cuSendStartOp(Sess_o* sess, ScheduledCmd* cmd) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  unsigned used = 0;
  int rc = buildScheduleVerb(sess, b, SCH_STARTOP_FIXED, cmd, &used);
  if (rc != 0) return rc;
  SetVerbHdr(b, VB_CSStartOp, SCH_STARTOP_FIXED + used);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = sess->sessSendVerb(b);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20454, rc);
    return rc;
  }
  // A return of 0 therefore means that the server agreed to the start, not merely that the verb
  // was sent.
  return confirmAnswer(sess, 20455, 20456);
}

int cuSendSchedResult(Sess_o* sess, ScheduledCmd* cmd, int result) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  unsigned used = 0;
  int rc = buildScheduleVerb(sess, b, SCH_RESULTS_FIXED, cmd, &used);
  if (rc != 0) return rc;
  bool ok;
  // With the test flag on, only 0 counts as success. Otherwise a result below 12 is also a success
  // unless the action is "Command": 8 passes for "Incremental" but fails for "Command". "Os
  // Command" is a different text and follows the wider rule.
  if (TEST_IGNOREPOSTSCHEDULECMD.on)
    ok = result == 0;
  else
    ok = result == 0 || (strcmp(cmd->actionName, "Command") != 0 && result < 12);
  // The server gets both the verdict and the unmodified result code.
  SetTwo(b + 19, ok ? 1 : 0);
  SetFour(b + 21, static_cast<uint32_t>(result));
  SetVerbHdr(b, VB_CSResults, SCH_RESULTS_FIXED + used);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = sess->sessSendVerb(b);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20451, rc);
    return rc;
  }
  return confirmAnswer(sess, 20452, 20453);
}

// Only sends the request. The answers are then read by calling cuReceiveScheds, one schedule a
// call, until it returns RC_NO_MORE.
int cuRequestScheds(Sess_o* sess) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, SCH_QRYSCHEDULES_FIXED);
  unsigned used = 0;
  int rc = putText(sess, b, SCH_QRYSCHEDULES_FIXED, &used, 4, upperName(sess->sessGetString(SESS_ATTR_NODENAME)));
  if (rc != 0) return rc;
  SetVerbHdr(b, VB_CSQrySchedules, SCH_QRYSCHEDULES_FIXED + used);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  rc = sess->sessSendVerb(b);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20459, rc);
  return rc;
}

int cuReceiveScheds(Sess_o* sess, ScheduleEntry* e) {
  // Repeats only to pass over entries without a name; every other verb ends the call.
  for (;;) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20460, rc);
      return rc;
    }
    unsigned code = GetVerbCode(v), len = GetVerbLen(v);
    if (code == VB_CSQrySchedResp || code == VB_CSQrySchedRespEnh) {
      const bool enh = code == VB_CSQrySchedRespEnh;
      // The enhanced answer has a longer fixed part, so its data area starts later. All
      // descriptors below are resolved against this start, and the length is checked for the form
      // received.
      const unsigned data = enh ? SCH_SCHEDRESPENH_FIXED : SCH_SCHEDRESP_FIXED;
      if (len < data) {
        TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "cuReceiveScheds: Unexpected verb %X received\n", code);
        return RC_PROTOCOL;
      }
      // Clears what an earlier call left in e; for the plain form, schedStyle and the four maps
      // stay zero.
      memset(e, 0, sizeof *e);
      if (GetTwo(v + 10) == 0) continue;  // no name: not a schedule
      try {
        extract(sess, 11, v, 8, data, e->scheduleName, sizeof e->scheduleName, "scheduleName");
        extract(sess, 4, v, 12, data, e->description, sizeof e->description, "description");
        e->startAttempt = GetFour(v + 16);
        e->action = GetFour(v + 20);
        if (e->action > SCH_MAX_ACTION) return SCH_RC_BAD_ACTION;
        copyActionName(e->actionName, sizeof e->actionName, e->action);
        extract(sess, 11, v, 24, data, e->options, sizeof e->options, "options");
        extract(sess, 11, v, 28, data, e->objects, sizeof e->objects, "objects");
        e->priority = GetTwo(v + 32);
        e->duration = GetFour(v + 34);
        e->durUnits = GetFour(v + 38);
        // The plain form has the three period fields at 42, 46 and 50 and the expiry date at 54.
        // The enhanced form puts the date first, at 42, then the style at 49, which moves the
        // period fields to 51, 55 and 59.
        e->period = GetFour(v + (enh ? 51 : 42));
        e->perUnits = GetFour(v + (enh ? 55 : 46));
        e->dayOfWeek = GetFour(v + (enh ? 59 : 50));
        memcpy(&e->expireDate, v + (enh ? 42 : 54), sizeof(nfDate));
        if (enh) {
          e->schedStyle = GetTwo(v + 49);
          // The maps are copied as raw bytes rather than extracted as text, each limited to the
          // size of its field.
          cuVchar2MemFunc(v, v + 63, v + data, e->monthMap, sizeof e->monthMap, "monthMap", trSrcFile, __LINE__);
          cuVchar2MemFunc(v, v + 67, v + data, e->dayOfMonthMap, sizeof e->dayOfMonthMap, "dayOfMonthMap",
                          trSrcFile, __LINE__);
          cuVchar2MemFunc(v, v + 71, v + data, e->weekOfMonthMap, sizeof e->weekOfMonthMap, "weekOfMonthMap",
                          trSrcFile, __LINE__);
          cuVchar2MemFunc(v, v + 75, v + data, e->dayOfWeekMap, sizeof e->dayOfWeekMap, "dayOfWeekMap", trSrcFile,
                          __LINE__);
        }
      } catch (int thrown) {
        // e may be partly filled here, so it is to be used only after a return of 0.
        return thrown;
      }
      return 0;
    }
    // Six bytes are needed to read both the outcome in v[4] and the reason in v[5]. A shorter verb
    // falls through to the protocol error.
    if (code == kEndTxn && len >= 6) {
      // An outcome other than 2 ends the list normally, and so does outcome 2 with reason 2.
      // Outcome 2 with reason 11 is logged and returned as 11.
      if (v[4] != 2 || v[5] == 2) return RC_NO_MORE;
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SCHED, 20461, static_cast<int>(v[5]));
      // An abort never reads as success.
      return v[5] != 0 ? v[5] : 136;
    }
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "cuReceiveScheds: Unexpected verb %X received\n", code);
    return RC_PROTOCOL;
  }
}
