/*
 * Connects handlers to their formatters and writes log records to the console. The first record
 * opens the console handler if needed: opening prints the formatter's header once, each record is
 * then formatted and printed, and closing prints the trailer and lets a later open start over with
 * a new header. Header, record and trailer texts arrive as new strings that are freed here after
 * printing. The CCg getters and setters take the API lock around their ccgIntl twins, which take
 * none themselves.
 */
#include "scanner/logging/kivo/src/CCgHandler.h"

#include <stdio.h>
#include <string.h>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// The formatter of a handler when its class can serve a slot.
CCgObject* Formatter(CCgObject* handler) {
  if (ccgObjKind(handler) != CCG_KIND_HANDLER) return nullptr;
  CCgObject* f = handler->formatter;
  // The setter accepts an object of any kind, so the kind is checked here before a formatter slot
  // is called through it.
  return ccgObjKind(f) == CCG_KIND_FORMATTER ? f : nullptr;
}

// Allocated zeroed, so a new console handler starts closed and writes to standard output.
struct ConsoleVars {
  uint8_t opened;
  uint8_t toStderr;  // the toolkit's own console
};

void Print(CCgObject* h, const char* text) {
  if (!text) return;
  FILE* stream = static_cast<ConsoleVars*>(h->vars)->toStderr ? stderr : stdout;
  ccgI18PrintUTF8AsLocal(stream, text);
  // Flushing after each text makes a record visible at once, even if the program dies right after
  // it.
  fflush(stream);
}

}  // namespace

CCgObject* ccgIntlHandlerGetFormatter(CCgObject* h) {
  if (ccgObjKind(h) != CCG_KIND_HANDLER) return nullptr;
  return ccgIntlAcquireObject(h->formatter);
}

CCgObject* CCgHandlerGetFormatter(CCgObject* h) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlHandlerGetFormatter(h) : nullptr;
}

void ccgIntlHandlerSetFormatter(CCgObject* h, CCgObject* f) {
  if (ccgObjKind(h) != CCG_KIND_HANDLER) return;
  CCgObject* old = h->formatter;
  // The new formatter is acquired before the old one is released: setting the same formatter again
  // must not drop its last reference in between.
  h->formatter = ccgIntlAcquireObject(f);
  ccgIntlReleaseObject(old);
}

void CCgHandlerSetFormatter(CCgObject* h, CCgObject* f) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlHandlerSetFormatter(h, f);
}

char* ccgIntlHandlerGetFmtHeader(CCgObject* h) {
  CCgObject* f = Formatter(h);
  return f && f->cls->getHeader ? f->cls->getHeader(f) : nullptr;
}

char* CCgHandlerGetFmtHeader(CCgObject* h) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlHandlerGetFmtHeader(h) : nullptr;
}

char* ccgIntlHandlerGetFmtTrailer(CCgObject* h) {
  CCgObject* f = Formatter(h);
  return f && f->cls->getTrailer ? f->cls->getTrailer(f) : nullptr;
}

char* CCgHandlerGetFmtTrailer(CCgObject* h) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlHandlerGetFmtTrailer(h) : nullptr;
}

char* ccgIntlHandlerDoFmt(CCgObject* h, CCgEvent* e) {
  CCgObject* f = Formatter(h);
  return f && e && f->cls->format ? f->cls->format(f, e) : nullptr;
}

char* CCgHandlerDoFmt(CCgObject* h, CCgEvent* e) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlHandlerDoFmt(h, e) : nullptr;
}

void CCgBasicHandlerFCfgChange(CCgObject* h, const char* property) {
  if (!h || !property) return;
  if (strcmp(property, "formatterName") != 0) {
    CCgBasicObjectFCfgChange(h, property);
    return;
  }
  bool found = false;
  char* name = ccgIntlGetObjProp(h, property, &found);
  if (found) {
    // A name that yields no object leaves the handler without a formatter. The setter takes its
    // own reference, so the one obtained here is released afterwards.
    CCgObject* f = ccgIntlGetObject(name, nullptr);
    ccgIntlHandlerSetFormatter(h, f);
    ccgIntlReleaseObject(f);
  }
  TosMemoryFree(name);
}

void CCgBasicHandlerFProcess(CCgObject*, CCgEvent*) {}
void CCgBasicHandlerFOpen(CCgObject*) {}
void CCgBasicHandlerFClose(CCgObject*) {}

void* CCgConsoleHandlerFAllocVars() { return TosMemoryCalloc(1, sizeof(ConsoleVars)); }

void CCgConsoleHandlerFFreeVars(void* vars) { TosMemoryFree(vars); }

void CCgConsoleHandlerFOpen(CCgObject* h) {
  ConsoleVars* v = h ? static_cast<ConsoleVars*>(h->vars) : nullptr;
  if (!v || v->opened == 1) return;
  char* header = ccgIntlHandlerGetFmtHeader(h);
  Print(h, header);
  TosMemoryFree(header);
  v->opened = 1;
}

void CCgConsoleHandlerFProcess(CCgObject* h, CCgEvent* e) {
  // A disabled handler stops before the on-demand open, so it does not print a header either.
  if (!h || !e || !h->enabled.load(std::memory_order_relaxed) || !h->vars) return;
  if (static_cast<ConsoleVars*>(h->vars)->opened == 0) CCgConsoleHandlerFOpen(h);
  char* text = ccgIntlHandlerDoFmt(h, e);
  Print(h, text);
  TosMemoryFree(text);
  CCgBasicObjectFLog(h, e);
}

void CCgConsoleHandlerFClose(CCgObject* h) {
  ConsoleVars* v = h ? static_cast<ConsoleVars*>(h->vars) : nullptr;
  if (!v || !v->opened) return;
  char* trailer = ccgIntlHandlerGetFmtTrailer(h);
  Print(h, trailer);
  TosMemoryFree(trailer);
  v->opened = 0;
}

void ccgIntlConsoleHandlerToStderr(CCgObject* h) {
  // The allocVars slot identifies the class: only variables made by the console allocator have the
  // ConsoleVars layout that the cast relies on.
  if (ccgObjKind(h) != CCG_KIND_HANDLER || !h->vars || h->cls->allocVars != CCgConsoleHandlerFAllocVars) return;
  static_cast<ConsoleVars*>(h->vars)->toStderr = 1;
}
