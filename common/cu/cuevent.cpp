// Event logging to the server: catalogue messages sent as event records.
#include "common/com/wire/verbcodes.h"
#include "common/cu/cuevent.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/textargs.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Formats a catalogue message once and hands the result to the local log, the server or the
// session's event cache, as the mode bits say. Both entry points end in logVa, which drops the
// server bit when the session does not want the event, formats into a work area, and replaces an
// oversized event by a shortened one. The formatted output holds the inserts first and the message
// text at its end, and both the local log and buildEventLog rely on that order.
enum : unsigned char { EVT_CHARSET_ASCII = 21 };
enum : unsigned { kShortPart = 200, kShortArea = 1600 };
enum : int { kEventArgKinds = 624 };  // the text reads arguments no text insert gives

// Whether the server takes this event now: it speaks the enhanced protocol and its
// event vector asks for the event.
bool serverWants(Sess_o* sess, int eventNum) {
  if (sess == nullptr || !sess->sessTestFuncMap(SESS_FUNC_ENHANCED)) return false;
  auto* so = dynamic_cast<SessionObject*>(sess);
  // The range test comes before the cast to 16 bits; without it, event 65537 would be looked up as
  // event 1.
  if (so == nullptr || eventNum < 0 || eventNum > 0xFFFF) return false;
  return so->sessTestEventVector(static_cast<unsigned short>(eventNum)) != 0;
}

int eventLoggingOption(Sess_o* sess) {
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (o == nullptr) o = optGetThreadOptionP();
  return o ? o->eventLogging : 0;
}

// Builds EventLog in verb from the formatted output (inserts, then the text).
void buildEventLog(unsigned char* verb, const eventLog_t& ev, const unsigned char* formatted, unsigned length) {
  memset(verb, 0, CU_EVT_VERB_MAX);
  // Clamped so that the subtraction below cannot wrap: 500 formatted bytes with a 120-byte text
  // leave 380 bytes of inserts, giving the descriptors {0, 380} and {380, 120}.
  unsigned textLen = ev.msgLen <= length ? ev.msgLen : length;
  unsigned insertLen = length - textLen;
  SetTwo(verb + 4, ev.msgNum);
  verb[6] = ev.eventType;
  SetTwo(verb + 7, ev.insertCount);
  verb[9] = EVT_CHARSET_ASCII;
  SetVchar(verb + 10, 0, insertLen);
  SetVchar(verb + 14, insertLen, textLen);
  SetVchar(verb + 18, 0, 0);
  memcpy(verb + CU_EVT_FIXED, formatted, length);
  SetVerbHdr(verb, VB_EventLog, CU_EVT_FIXED + length);
}

int logVa(uint8_t mode, Sess_o* sess, int eventNum, va_list ap) {
  if (TR_ENTER && TR_DEBUG) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter function: cuLogEvent\n");
  // Clearing the bit is no failure: the event is still formatted and can go to the local log, and
  // the caller gets 0.
  if (!serverWants(sess, eventNum)) mode = static_cast<uint8_t>(mode & ~CU_EVT_SERVER);

  unsigned char* area = static_cast<unsigned char*>(zorCalloc(1, CU_EVT_AREA, trSrcFile, __LINE__));
  char* text = static_cast<char*>(zorCalloc(1, CU_EVT_AREA, trSrcFile, __LINE__));
  if (area == nullptr || text == nullptr) {
    if (area) zorFree(area, trSrcFile, __LINE__);
    if (text) zorFree(text, trSrcFile, __LINE__);
    return RC_EVENT_NO_MEMORY;
  }
  auto release = [&] {
    zorFree(area, trSrcFile, __LINE__);
    zorFree(text, trSrcFile, __LINE__);
  };

  eventLog_t ev{};
  ev.msgNum = static_cast<uint16_t>(eventNum);
  ev.flags = mode;
  va_list cp;
  // The formatter consumes a copy, so the caller's argument list stays valid for its own va_end.
  va_copy(cp, ap);
  unsigned length = nlLogPrintf(&ev, area, static_cast<uint16_t>(CU_EVT_AREA), cp);
  va_end(cp);
  if (length == 0) {
    TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "nlLogPrint() returned zero size.\n ");
    release();
    return RC_EVENT_EMPTY;
  }
  unsigned textLen = ev.msgLen <= length ? ev.msgLen : length;
  const unsigned char* msgText = area + (length - textLen);

  // The limit is 3542 - 30 = 3512 bytes, and it is applied whatever the mode. Past this point the
  // output fits the verb behind its fixed part, which buildEventLog does not check again.
  if (length > CU_EVT_MAX_FORMATTED) {
    char* shortText = static_cast<char*>(zorCalloc(1, kShortArea, trSrcFile, __LINE__));
    if (shortText == nullptr) {
      release();
      return RC_EVENT_NO_MEMORY;
    }
    unsigned head = textLen < kShortPart ? textLen : kShortPart;
    memcpy(shortText, msgText, head);
    memcpy(shortText + head, "...", 3);
    // The tail is taken from the end of the whole output, which is also the end of the text. A
    // 4000-byte text becomes its first 200 bytes, three dots and its last 200: 403 bytes and a
    // terminator, well within kShortArea.
    unsigned tail = length < kShortPart ? length : kShortPart;
    memcpy(shortText + head + 3, area + length - tail, tail);
    shortText[head + 3 + tail] = '\0';
    (void)cuLogEvent(mode, sess, CU_EVT_TOO_LONG_MSG, shortText);
    TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "unable to log msg %d size %d to server: too long\n", eventNum,
             static_cast<int>(length));
    zorFree(shortText, trSrcFile, __LINE__);
    release();
    return RC_EVENT_TOO_LONG;
  }

  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "return from nlLogPrintf:\n");
  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   msg length : %5.5d\n", static_cast<int>(length));
  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   arg num    : %5.5u\n", static_cast<unsigned>(ev.insertCount));
  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   msg size   : %5.5u\n", textLen);
  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   severity   : %u\n", static_cast<unsigned>(ev.eventType));

  if (mode & CU_EVT_SYSLOG) {
    // The text inside the formatted output is followed by no guaranteed terminator, so it is
    // copied out and ended here before it goes to psLogMsg as a string.
    memcpy(text, msgText, textLen);
    text[textLen] = '\0';
    psLogMsg(6, text, eventLoggingOption(sess));
  }

  int rc = 0;
  if (mode & CU_EVT_SERVER) {
    bool cache = (mode & CU_EVT_CACHE) != 0;
    // A cached verb belongs to the session, which frees it with free().
    unsigned char* verb = cache ? static_cast<unsigned char*>(malloc(CU_EVT_VERB_MAX)) : sess->sessGetBufferP();
    if (verb == nullptr) {
      release();
      return RC_SESSION_GONE;
    }
    buildEventLog(verb, ev, area, length);
    if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
    if (cache) {
      auto* so = dynamic_cast<SessionObject*>(sess);
      rc = so ? so->sessCacheEvent(verb) : 131;
      // On success the session owns the verb; it is freed here just when the cache refused it.
      if (rc != 0) free(verb);
      else TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "Event has been cached.\n");
    } else {
      rc = sess->sessSendVerb(verb);
      if (rc == 0) TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "Event has been sent to Server.\n");
      else TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "The event could not be sent to the server: %d\n", rc);
    }
  }
  release();
  return rc;
}

}  // namespace

int cuLogEvent(uint8_t mode, Sess_o* sess, int eventNum, ...) {
  va_list ap;
  va_start(ap, eventNum);
  int rc = logVa(mode, sess, eventNum, ap);
  va_end(ap);
  return rc;
}

int cuLogEventTexts(uint8_t mode, Sess_o* sess, int eventNum, const char* const* texts, size_t count) {
  int rc = RC_EVENT_EMPTY;
  if (eventNum < 0) return rc;
  // Generic, so that the arguments callWithTexts builds from the texts reach the variadic
  // cuLogEvent with their own types.
  auto log = [&](auto... a) { return cuLogEvent(mode, sess, eventNum, a...); };
  if (!nltext::callWithTexts(static_cast<unsigned>(eventNum), texts, count, log, &rc)) {
    TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "event %d reads arguments no text insert gives: not logged\n", eventNum);
    return kEventArgKinds;
  }
  return rc;
}
