/*
 * Turns logging calls into events and passes them to a logger's listeners. A call first tests
 * enabled state and level without a lock, then takes CCgApiLock, fetches the log function of the
 * logger's class, builds an event, runs the function on it and frees the event. Message calls go
 * through LogMessage and ccgLogMessageEntry, printf calls through LogDebug and ccgLogDebugEntry.
 * CCgBasicObjectFLog does the delivery and may itself report a problem through ccgIntlLogVA, which
 * goes straight to the entry function and is bounded by a nesting counter.
 */
#include "scanner/logging/kivo/src/CCgLogger.h"

#include <string.h>

#include "scanner/logging/kivo/src/CCgEvent.h"
#include "scanner/logging/kivo/src/CCgFilter.h"
#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgPrintf.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// Toolkit messages raised while one is being delivered (a handler that fails on the
// report of another failure) go this deep and no deeper.
const int kMaxToolkitNesting = 3;
// One counter per thread, so nested reports on one thread do not use up another's allowance. The
// initial-exec model reads it at an offset fixed at load time, without a call into the dynamic
// loader.
thread_local int toolkitNesting __attribute__((tls_model("initial-exec"))) = 0;

void LogMessage(CCgObject* logger, CCgLevel level, const char* catalogue, int32_t set, int32_t key, const char* text,
                va_list ap) {
  // The VA forms arrive here untested, so the test is needed even though the variadic forms have
  // already made it.
  if (!CCgIsLoggable(logger, level)) return;
  CCgApiLock lock;
  // When the lock is not obtained the message is dropped without a report.
  if (lock.held()) ccgLogMessageEntry(logger, level, catalogue, set, key, text, ap);
}

void LogDebug(CCgObject* logger, CCgLevel level, const char* file, const char* function, int32_t line,
              const char* format, va_list ap) CCG_PRINTF(6, 0);
void LogDebug(CCgObject* logger, CCgLevel level, const char* file, const char* function, int32_t line,
              const char* format, va_list ap) {
  if (!CCgIsLoggable(logger, level)) return;
  CCgApiLock lock;
  if (lock.held()) ccgLogDebugEntry(logger, level, file, function, line, format, ap);
}

// Doubles every "%" so that the text binds back to itself.
char* AsTemplate(const char* text) {
  // The text "50% done" becomes "50%% done", which formats to "50% done" again.
  CxStringBuff b{};
  for (const char* p = text; p && *p; ++p)
    if ((*p == '%' && !CxStringBuffAppendChar(&b, '%')) || !CxStringBuffAppendChar(&b, *p)) {
      // A failed append gives up the whole template rather than return a cut one; ccgLogDebugEntry
      // then keeps the format as the event's text.
      CxStringBuffDiscard(&b);
      return nullptr;
    }
  return CxStringBuffTakeStr(&b);
}

}  // namespace

bool CCgIsLoggable(CCgObject* o, CCgLevel level) {
  // Relaxed reads suffice because each flag stands alone: a change made on another thread may be
  // seen a little late, but no other data depends on it.
  if (!o || !o->enabled.load(std::memory_order_relaxed)) return false;
  CCgLevel own = o->level.load(std::memory_order_relaxed);
  // Without this test a call at CCG_LEVEL_NONE, -9999 by the header, would fail the comparison
  // below against any higher level of the object.
  if (level == CCG_LEVEL_NONE || own == CCG_LEVEL_NONE) return true;
  return level >= own;
}

// Each use defines a VA form and a variadic form. The variadic one tests before va_start, so a
// call that is not loggable never touches its argument list.
#define CCG_MESSAGE_CALL(Name, Level)                                                                          \
  void CCgLog##Name##VA(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text,  \
                        va_list ap) {                                                                          \
    LogMessage(logger, Level, catalogue, set, key, text, ap);                                                  \
  }                                                                                                            \
  void CCgLog##Name(CCgObject* logger, const char* catalogue, int32_t set, int32_t key, const char* text, ...) { \
    if (!CCgIsLoggable(logger, Level)) return;                                                                 \
    va_list ap;                                                                                                \
    va_start(ap, text);                                                                                        \
    LogMessage(logger, Level, catalogue, set, key, text, ap);                                                  \
    va_end(ap);                                                                                                \
  }
// At CCG_LEVEL_NONE the level test passes, so this pair logs on any enabled logger whatever its
// level.
CCG_MESSAGE_CALL(Msg, CCG_LEVEL_NONE)
CCG_MESSAGE_CALL(Info, CCG_LEVEL_INFO)
CCG_MESSAGE_CALL(Warn, CCG_LEVEL_WARN)
CCG_MESSAGE_CALL(Error, CCG_LEVEL_ERROR)
CCG_MESSAGE_CALL(Fatal, CCG_LEVEL_FATAL)

#define CCG_DEBUG_CALL(Name, Level)                                                                            \
  void CCgLog##Name##VA(CCgObject* logger, const char* file, const char* function, int32_t line,              \
                        const char* format, va_list ap) {                                                      \
    LogDebug(logger, Level, file, function, line, format, ap);                                                 \
  }                                                                                                            \
  void CCgLog##Name(CCgObject* logger, const char* file, const char* function, int32_t line, const char* format, \
                    ...) {                                                                                     \
    if (!CCgIsLoggable(logger, Level)) return;                                                                 \
    va_list ap;                                                                                                \
    va_start(ap, format);                                                                                      \
    LogDebug(logger, Level, file, function, line, format, ap);                                                 \
    va_end(ap);                                                                                                \
  }
CCG_DEBUG_CALL(DebugMin, CCG_LEVEL_DEBUG_MIN)
CCG_DEBUG_CALL(DebugMid, CCG_LEVEL_DEBUG_MID)
CCG_DEBUG_CALL(DebugMax, CCG_LEVEL_DEBUG_MAX)

void CCgLogTextVA(CCgObject* logger, const char* format, va_list ap) {
  // The null file and function make ccgLogDebugEntry leave out the source properties.
  LogDebug(logger, CCG_LEVEL_NONE, nullptr, nullptr, 0, format, ap);
}

void CCgLogText(CCgObject* logger, const char* format, ...) {
  if (!CCgIsLoggable(logger, CCG_LEVEL_NONE)) return;
  va_list ap;
  va_start(ap, format);
  LogDebug(logger, CCG_LEVEL_NONE, nullptr, nullptr, 0, format, ap);
  va_end(ap);
}

CCgLogF ccgIntlLoggerGetFLog(CCgObject* o) {
  // Enabled is read again because the logger may have been switched off between the first test and
  // the taking of the lock. The kind is checked here and not in CCgIsLoggable, so a handler or
  // filter passed as a logger gets this far and yields null.
  if (!o || !o->enabled.load(std::memory_order_relaxed) || ccgObjKind(o) != CCG_KIND_LOGGER) return nullptr;
  return o->cls->log;
}

CCgLogF CCgLoggerGetFLog(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlLoggerGetFLog(o) : nullptr;
}

bool CCgIsLoggableByFilter(CCgObject* filter, CCgEvent* e) {
  CCgApiLock lock;
  // False also covers a lock that was not obtained and a class without isLoggable, so it does not
  // prove that the filter rejected the event.
  if (!lock.held() || !filter || !e || ccgObjKind(filter) != CCG_KIND_FILTER || !filter->cls->isLoggable) return false;
  return filter->cls->isLoggable(filter, e);
}

void ccgLogMessageEntry(CCgObject* logger, CCgLevel level, const char* catalogue, int32_t set, int32_t key,
                        const char* text, va_list ap) {
  // Null stands for a disabled logger, another kind of object or a class without a log function;
  // no event is allocated for those.
  CCgLogF log = ccgIntlLoggerGetFLog(logger);
  if (!log) return;
  CCgEvent* e = CCgVaAllocEvent(level, catalogue, set, key, text, ap);
  if (!e) return;
  e->isMessage = 1;
  log(logger, e);
  CCgFreeEvent(e);
}

void ccgLogDebugEntry(CCgObject* logger, CCgLevel level, const char* file, const char* function, int32_t line,
                      const char* format, va_list ap) {
  CCgLogF log = ccgIntlLoggerGetFLog(logger);
  if (!log) return;
  // The raw format serves as the text and there is no catalogue; the arguments are attached as
  // parameters in the next step.
  CCgEvent* e = ccgAllocEvent(level, nullptr, 0, 0, format);
  if (!e) return;
  e->isMessage = 0;
  if (ccgI18MsgParmsFromPrintf(e->msg, format, ap) == CCG_PRINTF_PARMS_NO_CARRIER) {
    // Arguments no parameter carries: the filled text becomes the template itself.
    CxStringBuff b{};
    va_list copy;
    va_copy(copy, ap);
    CxStringBuffPrintfV(utf8_cs, &b, format, copy);
    va_end(copy);
    // The filled text is final, so its percent signs are doubled to keep later binding from
    // reading them as parameters. The old text is freed only once the replacement exists.
    if (char* t = AsTemplate(CxStringBuffPeekStr(&b))) {
      TosMemoryFree(e->msg->text);
      e->msg->text = t;
    }
    CxStringBuffDiscard(&b);
  }
  // The line number is recorded only along with a file.
  if (file) {
    CCgSetEventProp(e, "ccg_prop_srcfile", file);
    CCgSetEventPropInt(e, "ccg_prop_srcline", line);
  }
  if (function) CCgSetEventProp(e, "ccg_prop_srcfunction", function);
  log(logger, e);
  CCgFreeEvent(e);
}

void CCgBasicObjectFLog(CCgObject* o, CCgEvent* e) {
  if (!o || !e || !o->enabled.load(std::memory_order_relaxed)) return;
  CCgListenerGroup* group = o->listeners;
  if (!group || !group->head) {
    // The toolkit logger reporting its own lack of listeners would only call itself.
    if (ccgObjKind(o) == CCG_KIND_LOGGER && o != ccgToolkitLogger())
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgNoListeners, CCG_PARM_STRING, o->name);
    // Other objects, such as a handler at the end of a chain, may have no listeners and return
    // without a report.
    return;
  }
  // The listeners as they are now, each held for its visit.
  CCgObject* fixed[8];
  // Up to 8 listeners fit the array on the stack; a ninth moves the whole list to the heap. If
  // that allocation fails, no listener gets the event.
  CCgObject** visit = fixed;
  int32_t n = 0, count = 0;
  for (CCgListenerGroupNode* it = group->head; it; it = it->next) ++count;
  if (count > 8) {
    visit = static_cast<CCgObject**>(TosMemoryCalloc((size_t)count, sizeof(CCgObject*)));
    if (!visit) return;
  }
  // All references are taken before the first process call, so a listener that changes the group
  // while handling the event can neither upset the walk nor free an object still to be visited.
  for (CCgListenerGroupNode* it = group->head; it; it = it->next) visit[n++] = ccgIntlAcquireObject(it->value);
  for (int32_t i = 0; i < n; ++i) {
    CCgObject* l = visit[i];
    CCgObjKind kind = ccgObjKind(l);
    // ccgEventEnterPath comes last so that it runs only for a listener that will be processed, and
    // each successful entry is matched by one ccgEventLeavePath.
    if ((kind == CCG_KIND_FILTER || kind == CCG_KIND_HANDLER) && l->cls->process && ccgEventEnterPath(e, l)) {
      l->cls->process(l, e);
      ccgEventLeavePath(e);
    }
    // Released even when the listener was skipped, since each one was acquired above.
    ccgIntlReleaseObject(l);
  }
  if (visit != fixed) TosMemoryFree(visit);
}

void CCgBasicLoggerFCfgChange(CCgObject* o, const char* property) {
  if (!o || !property) return;
  if (strcmp(property, "level") != 0) {
    CCgBasicObjectFCfgChange(o, property);
    return;
  }
  char* value = ccgIntlGetObjProp(o, property, nullptr);
  // The level is kept in parsed form so that CCgIsLoggable can compare it without a lock or a
  // property lookup.
  o->level.store(CCgGetLevelFromString(value), std::memory_order_relaxed);
  TosMemoryFree(value);
}

void ccgIntlLogVA(CCgLevel level, int32_t key, const char* text, ...) {
  CCgObject* logger = ccgToolkitLogger();
  // With a limit of 3, calls arriving at depth 0, 1 and 2 go through and one arriving at depth 3
  // is dropped. The counter is raised only after this test, so an early return leaves it balanced.
  if (!CCgIsLoggable(logger, level) || toolkitNesting >= kMaxToolkitNesting) return;
  ++toolkitNesting;
  va_list ap;
  va_start(ap, text);
  ccgLogMessageEntry(logger, level, CCG_CATALOGUE, CCG_CATALOGUE_SET, key, text, ap);
  va_end(ap);
  --toolkitNesting;
}
