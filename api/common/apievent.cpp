// Event logging: the application's own text with a severity, and catalogue messages by
// number, into the server's activity log, the local error log or both.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuevent.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/trace.h"

namespace {

// ApiLogEvent uses EVT_PREFORMATTED for one finished string. The severity messages start at the
// base, so severities 0 to 5 map to 14991 to 14996.
enum : int { EVT_PREFORMATTED = 14990, EVT_SEVERITY_BASE = 14991 };
// Bits that are combined into the flags argument of cuLogEvent. ApiLogEvent sets DEST_APP in each
// of its combinations, while kvtLogMessage leaves it out.
enum : uint8_t { DEST_SERVER = 0x08, DEST_LOCAL = 0x04, DEST_APP = 0x01 };

// Passes rc through unchanged, so a return statement can trace the exit and return in one
// expression.
int16_t leave(const char* name, int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

// Severity 3 gives 14994. A value above 5, such as 9, falls back to the base 14991 instead of
// running into unrelated message numbers.
int eventOf(uint32_t severity) { return severity <= 5 ? EVT_SEVERITY_BASE + static_cast<int>(severity) : EVT_SEVERITY_BASE; }

// A text of at most n characters of a fixed field (which need not end in a terminator).
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Does the work behind the event calls. Text checks come first, then the local case without a
// session, then anchor, state machine and session in that order, because each depends on the one
// before. in must not be null; kvtLogEventEx checks that.
int16_t ApiLogEvent(kvtUint32_t handle, const kvtLogExIn_t* in) {
  const char* msg = in->message ? in->message : "";
  // The scan stops one character past the limit, so a text of exactly the limit passes and an
  // overlong one is not read to its end.
  if (strnlen(msg, ZOR_MAX_LOG_MSG_LENGTH + 1) > ZOR_MAX_LOG_MSG_LENGTH) return ZOR_RC_MSG_TOOLONG;
  // logServer gives 0x09, logLocal 0x05 and any other type 0x0D.
  const uint8_t flags = in->logType == logServer ? DEST_SERVER | DEST_APP
                        : in->logType == logLocal ? DEST_LOCAL | DEST_APP
                                                  : DEST_SERVER | DEST_LOCAL | DEST_APP;
  const std::string id = field(in->appMsgID, sizeof in->appMsgID);
  // With severities 4 and 5 the three identity fields matter; on a session with
  // SESS_FUNC_USERID_AUTH they replace the message text altogether.
  const bool identity = in->severity == 4 || in->severity == 5;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorHandle=%d logFlags  = %#8.8x severity >%d< appmsgID >%s< message: >%.*s<\n",
           static_cast<int>(handle), flags, static_cast<int>(in->severity), id.c_str(), 100, msg);
  const std::string appName = field(in->appName, sizeof in->appName),
                    platform = field(in->osPlatform, sizeof in->osPlatform),
                    appVersion = field(in->appVersion, sizeof in->appVersion);
  if (identity)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "appName >%s< , osPlatform >%s< appVersion >%s< \n", appName.c_str(),
             platform.c_str(), appVersion.c_str());
  // Handle 0 has no anchor and no session, so it is accepted only for local logging, and only once
  // globalSetup is set. Handle 0 with another log type goes on to anFindAnchor.
  if (handle == 0 && in->logType == logLocal) {
    if (!globalSetup) return ZOR_RC_BAD_CALL_SEQUENCE;
    return static_cast<int16_t>(cuLogEvent(DEST_LOCAL | DEST_APP, nullptr, EVT_PREFORMATTED, msg));
  }
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  // The state machine must accept the event before the session is touched. A refusal leaves here
  // with nothing logged.
  if ((rc = anRunStateMachine(a, EV_LOG_EVENT)) != 0) return rc;
  DSDATA* ds = a->dsData;
  Sess_o* s = ds->sessP;
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if ((rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION))) != 0) return rc;
  // A session without the matching function gets no identity event: the call returns 0 and writes
  // nothing.
  if ((in->severity == 4 && !s->sessTestFuncMap(SESS_FUNC_FILES_ONLY)) || (in->severity == 5 && !s->sessTestFuncMap(SESS_FUNC_UNICODE))) return 0;
  int lrc;
  // With this function the event goes out as a catalogue message with separate inserts; without it
  // the parts are joined into one preformatted string.
  if (s->sessTestFuncMap(SESS_FUNC_USERID_AUTH)) {
    if (identity) {
      // The identity fields are used as inserts only from a version 2 structure. zorLogEventEx
      // always sets that version.
      if (in->stVersion != 2) return ZOR_RC_NEEDS_VERSION;
      lrc = cuLogEvent(flags, s, eventOf(in->severity), appName.c_str(), platform.c_str(), appVersion.c_str());
    } else {
      lrc = cuLogEvent(flags, s, eventOf(in->severity), ds->applType, id.c_str(), msg);
    }
  } else {
    // For severity 4, "Pay", "Linux" and "1.2" become "Pay Linux 1.2". The other form puts the
    // application type and the message ID before the text.
    const std::string joined = in->severity == 4 && in->stVersion == 2 ? appName + " " + platform + " " + appVersion
                                                               : std::string(ds->applType) + " " + id + " " + msg;
    lrc = cuLogEvent(flags, s, EVT_PREFORMATTED, joined.c_str());
  }
  // Flushing and finishing the state machine happen only after a successful log call.
  if (lrc != 0) return static_cast<int16_t>(lrc);
  s->sessFlushVerb();
  return anFinishStateMachine(a);
}

}  // namespace

extern "C" {

int16_t kvtLogEventEx(kvtUint32_t handle, kvtLogExIn_t* in, kvtLogExOut_t* out) {
  (void)out;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorLogEventEx ENTRY: \n");
  if (!in) return leave("zorEventLogEx", 109);
  return leave("zorEventLogEx", ApiLogEvent(handle, in));
}

int16_t zorLogEventEx(zorUint32_t handle, zorLogExIn_t* in, zorLogExOut_t* out) {
  (void)out;
  if (!in) return ZOR_RC_NULL_PARM;
  // This check must stay ahead of the std::string copy below, which reads up to the terminator.
  if (in->message && strnlen(in->message, ZOR_MAX_LOG_MSG_LENGTH + 1) > ZOR_MAX_LOG_MSG_LENGTH)
    return ZOR_RC_MSG_TOOLONG;
  kvtLogExIn_t k;
  // Zeroing leaves the identity fields empty for severities that do not fill them, so ApiLogEvent
  // reads them as empty strings.
  memset(&k, 0, sizeof k);
  k.stVersion = 2;
  k.severity = in->severity;
  memcpy(k.appMsgID, in->appMsgID, sizeof k.appMsgID);
  // The copy takes a full field that may lack a terminator, so the last byte is forced to one.
  k.appMsgID[sizeof k.appMsgID - 1] = '\0';
  k.logType = in->logType;
  std::string copy = in->message ? in->message : "";
  // k only points into copy, which therefore has to live until kvtLogEventEx returns. A null
  // message is fine, since ApiLogEvent reads it as an empty text.
  k.message = copy.empty() ? nullptr : copy.data();
  if (in->severity == 4 || in->severity == 5) {
    memcpy(k.appName, in->appName, sizeof k.appName);
    memcpy(k.osPlatform, in->osPlatform, sizeof k.osPlatform);
    memcpy(k.appVersion, in->appVersion, sizeof k.appVersion);
  }
  return kvtLogEventEx(handle, &k, nullptr);
}

// The short form of zorLogEventEx: severity and message ID are fixed, and the caller chooses only
// the log type and the text.
int16_t zorLogEvent(zorUint32_t handle, zorLogInfo* in) {
  if (!in) return ZOR_RC_NULL_PARM;
  if (in->message && strnlen(in->message, ZOR_MAX_LOG_MSG_LENGTH + 1) > ZOR_MAX_LOG_MSG_LENGTH)
    return ZOR_RC_MSG_TOOLONG;
  kvtLogExIn_t k;
  memset(&k, 0, sizeof k);
  k.stVersion = 2;
  k.severity = logSevInfo;
  snprintf(k.appMsgID, sizeof k.appMsgID, "QJE4991");
  k.logType = in->logType;
  std::string copy = in->message ? in->message : "";
  k.message = copy.data();
  return kvtLogEventEx(handle, &k, nullptr);
}

// Logs a catalogue message by number and also hands its formatted text back in out, which is why
// out must not be null here.
int16_t kvtLogMessage(kvtLogMessageIn_t* in, kvtLogMessageOut_t* out) {
  const char* name = "kvtLogMessage";
  if (!in || !out) return leave(name, ZOR_RC_NULL_PARM);
  const uint8_t flags = in->logType == logServer ? DEST_SERVER : in->logType == logLocal ? DEST_LOCAL
                                                                                       : DEST_SERVER | DEST_LOCAL;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorHandle=%d logFlags  = %#8.8x msgNum>%d< numInserts>%d<\n",
           static_cast<int>(in->kvtHandle), flags, static_cast<int>(in->msgNum), in->numInserts);
  const char* ins[10];
  // The calls below pass ten inserts whatever the message needs. With numInserts 2, slots 2 to 9
  // become empty strings, as does a null insert; a count above 10 uses just the first ten.
  for (int i = 0; i < 10; ++i) ins[i] = i < in->numInserts && in->inserts[i] ? in->inserts[i] : "";
  S_DSANCHOR* a = nullptr;
  Sess_o* s = nullptr;
  int16_t rc = 0;
  // Without a handle only local logging or plain formatting is possible. On this path a and s stay
  // null, which the end of the method relies on.
  if (in->kvtHandle == 0 && (in->logType == logLocal || in->logType == logNone)) {
    if (!globalSetup) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  } else {
    if ((rc = anFindAnchor(in->kvtHandle, &a)) != 0) return leave(name, rc);
    if ((rc = anRunStateMachine(a, EV_LOG_EVENT)) != 0) return leave(name, rc);
    s = a->dsData->sessP;
    if (!s) return leave(name, ZOR_RC_NO_SESS_BLK);
    if ((rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION))) != 0) return leave(name, rc);
  }
  int lrc = 0;
  // logNone skips the log call, so the method then only formats the text.
  if (in->logType != logNone)
    lrc = cuLogEvent(flags, s, static_cast<int>(in->msgNum), ins[0], ins[1], ins[2], ins[3], ins[4], ins[5], ins[6],
                     ins[7], ins[8], ins[9]);
  char* text = nullptr;
  nlMessage(&text, in->msgNum, ins[0], ins[1], ins[2], ins[3], ins[4], ins[5], ins[6], ins[7], ins[8], ins[9]);
  // The text from nlMessage belongs to this method and is released after copying. snprintf cuts it
  // to the size of out->message. If there is no text, a substitute message naming the number is
  // written.
  if (text) {
    snprintf(out->message, sizeof out->message, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  } else {
    snprintf(out->message, sizeof out->message, "QJS0106E Message index not found for message %d",
             static_cast<int>(in->msgNum));
  }
  // Tested only now so that the caller receives the message text even when logging failed.
  if (lrc != 0) return leave(name, static_cast<int16_t>(lrc));
  // s is set only on the path with a handle, where a is valid too.
  if (s) {
    s->sessFlushVerb();
    rc = anFinishStateMachine(a);
  }
  return leave(name, rc);
}

int16_t zorLogMessage(kvtLogMessageIn_t* in, kvtLogMessageOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  // On copies of the inserts, released at the end.
  kvtLogMessageIn_t k = *in;
  std::string copies[10];
  for (int i = 0; i < 10; ++i) {
    copies[i] = i < in->numInserts && in->inserts[i] ? in->inserts[i] : "";
    // The strings in copies own the text and must outlive the call below. All ten pointers are
    // replaced, so none of the caller's pointers remain in k.
    k.inserts[i] = copies[i].data();
  }
  const int16_t rc = kvtLogMessage(&k, out);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorLogMessage", rc);
  return rc;
}

}  // extern "C"
