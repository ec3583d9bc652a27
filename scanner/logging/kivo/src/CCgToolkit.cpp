/*
 * Starts and ends the logging toolkit and keeps two registries, one from names to classes and one
 * from names to objects, under a single process-wide lock. Opening prepares the log manager and
 * the built-in classes, reads the properties and then builds the error logger, each step resting
 * on the ones before. The public class functions take the lock and call internal twins, which
 * create a definition, fill its empty slots and enter it in the class map. Closing drops the
 * toolkit's own references, tears down the objects while their classes still exist, frees the
 * classes and at last destroys the lock, which a later call creates again.
 */
#include "scanner/logging/kivo/src/CCgToolkit.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>

#include <atomic>
#include <vector>

#include "scanner/logging/kivo/src/CCgFileHandler.h"
#include "scanner/logging/kivo/src/CCgFilter.h"
#include "scanner/logging/kivo/src/CCgFormatter.h"
#include "scanner/logging/kivo/src/CCgHandler.h"
#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogManager.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgPDLogger.h"
#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/util/CxMutex.h"
#include "scanner/logging/kivo/src/util/CxPropList.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// ---- process-wide state (guarded by the API lock)

bool opened = false;
// While this is set, releasing an object only lowers its count; ccgFreeInstancesMap decides what
// is freed.
bool closing = false;
// A plain pointer without a reference of its own; kept[0] holds the reference that keeps the
// logger alive.
CCgObject* toolkitLogger = nullptr;
// The references the open made, kept until the close.
CCgObject* kept[3] = {nullptr, nullptr, nullptr};
CCgStringToObjClassMap* classes = nullptr;
// One group of names for each kind, at the position KindIndex gives.
CCgStringGroup* classNames[4] = {nullptr, nullptr, nullptr, nullptr};
// Null until the first object is added, and null again after the teardown.
CCgStringToObjMap* instances = nullptr;

// ---- the API lock, created on first use; the guard makes two first users agree on one
CxMutexHandle apiMutex = nullptr;
// Set with release order after apiMutex is written and read with acquire order, so a thread that
// sees true also sees the finished mutex.
std::atomic<bool> apiMutexCreated{false};
pthread_mutex_t creationGuard = PTHREAD_MUTEX_INITIALIZER;
// Set for each thread on its own, so a thread can ask whether it holds the lock without touching
// the mutex. The initial-exec model reads it at a fixed offset from the thread pointer, without a
// lookup call.
thread_local bool holding __attribute__((tls_model("initial-exec"))) = false;

// Turns a kind into an array position, for example CCG_KIND_HANDLER, 103 - 101 = 2, and any number
// outside 101 to 104 into -1. Callers must test for -1 before they index classNames.
int KindIndex(CCgObjKind kind) {
  return kind >= CCG_KIND_LOGGER && kind <= CCG_KIND_FORMATTER ? kind - CCG_KIND_LOGGER : -1;
}

// Platform errors become toolkit messages when the caller holds the lock.  Without the
// lock (the lock's own failures, code outside a toolkit call) they go to standard error
// while the toolkit has a logger: logging there would walk that logger while another
// thread may be changing or freeing it.  Without a logger nothing is written.
void PlatformErrToToolkit(int32_t level, int32_t message, const char* text) {
  if (!toolkitLogger) return;
  if (holding)
    ccgIntlLogVA(level, message, text, 0);
  else
    CxDefaultPlatformErrSink(level, message, text);
}

// Writes straight to standard error, because it serves failures of the start, when there may be no
// error logger to take the message. If the message cannot be bound, its unfilled default text is
// printed instead.
void PrintToolkitMessage(const CCgMsgDef& def, const char* parameter) {
  CCgI18Msg* m = ccgIntlAllocI18Msg(CCG_CATALOGUE, CCG_CATALOGUE_SET, def.key, def.text);
  if (parameter) ccgIntlAddI18MsgParmString(m, parameter);
  char* text = ccgIntlBindI18Msg(m);
  ccgI18PrintUTF8AsLocal(stderr, text ? text : def.text);
  fputs("\n", stderr);
  TosMemoryFree(text);
  ccgIntlFreeI18Msg(m);
}

CCgI18Msg* BuiltInDescription(const CCgMsgDef& def) {
  return ccgIntlAllocI18Msg(CCG_CATALOGUE, CCG_CATALOGUE_SET, def.key, def.text);
}

// Each description can be freed right after its registration, because ccgInitObjectClass keeps a
// copy. A null slot takes the default of its kind: "ccg_qvltraceformatter" gets the header and
// trailer functions of the basic formatter this way.
void RegisterBuiltIns() {
  CCgI18Msg* d = BuiltInDescription(kCcgDescBasicLogger);
  ccgIntlAddLoggerClass("ccg_basiclogger", d, nullptr, nullptr, CCgBasicLoggerFCfgChange, CCgBasicObjectFLog);
  ccgIntlFreeI18Msg(d);
  d = BuiltInDescription(kCcgDescPDLogger);
  ccgIntlAddLoggerClass("ccg_pdlogger", d, CCgPDLoggerFAllocVars, CCgPDLoggerFFreeVars, CCgPDLoggerFCfgChange,
                        CCgPDLoggerFLog);
  ccgIntlFreeI18Msg(d);
  d = BuiltInDescription(kCcgDescLevelFilter);
  ccgIntlAddFilterClass("ccg_levelfilter", d, nullptr, nullptr, CCgLevelFilterFCfgChange, CCgBasicFilterFProcess,
                        CCgLevelFilterFIsLoggable, CCgBasicObjectFLog);
  ccgIntlFreeI18Msg(d);
  ccgIntlAddFilterClass("ccg_msgidfilter", nullptr, CCgMsgIdFilterFAllocVars, CCgMsgIdFilterFFreeVars,
                        CCgMsgIdFilterFCfgChange, CCgBasicFilterFProcess, CCgMsgIdFilterFIsLoggable,
                        CCgBasicObjectFLog);
  d = BuiltInDescription(kCcgDescConsoleHandler);
  ccgIntlAddHandlerClass("ccg_consolehandler", d, CCgConsoleHandlerFAllocVars, CCgConsoleHandlerFFreeVars,
                         CCgBasicHandlerFCfgChange, CCgConsoleHandlerFProcess, CCgConsoleHandlerFOpen,
                         CCgConsoleHandlerFClose);
  ccgIntlFreeI18Msg(d);
  d = BuiltInDescription(kCcgDescFileHandler);
  ccgIntlAddHandlerClass("ccg_filehandler", d, CCgFileHandlerFAllocVars, CCgFileHandlerFFreeVars,
                         CCgFileHandlerFCfgChange, CCgFileHandlerFProcess, CCgFileHandlerFOpen, CCgFileHandlerFClose);
  ccgIntlFreeI18Msg(d);
  ccgIntlAddHandlerClass("ccg_multiproc_filehandler", nullptr, CCgFileHandlerFAllocVars, CCgFileHandlerFFreeVars,
                         CCgFileHandlerFCfgChange, CCgMultiProcFileHandlerFProcess, CCgMultiProcFileHandlerFOpen,
                         CCgMultiProcFileHandlerFClose);
  d = BuiltInDescription(kCcgDescBasicFormatter);
  ccgIntlAddFormatterClass("ccg_basicformatter", d, nullptr, nullptr, CCgBasicFormatterFCfgChange,
                           CCgBasicFormatterFFormat, CCgBasicFormatterFGetHeader, CCgBasicFormatterFGetTrailer,
                           ccgIntlBindI18Msg);
  ccgIntlFreeI18Msg(d);
  d = BuiltInDescription(kCcgDescXMLFormatter);
  ccgIntlAddFormatterClass("ccg_xmlformatter", d, CCgPDXMLFormatterFAllocVars, CCgPDXMLFormatterFFreeVars,
                           CCgPDXMLFormatterFCfgChange, CCgPDXMLFormatterFFormat, CCgPDXMLFormatterFGetHeader,
                           CCgPDXMLFormatterFGetTrailer, ccgIntlBindI18Msg);
  ccgIntlFreeI18Msg(d);
  ccgIntlAddFormatterClass("ccg_qvltraceformatter", nullptr, nullptr, nullptr, nullptr, CCgQvlTraceFormatterFFormat,
                           nullptr, nullptr, ccgIntlBindI18Msg);
}

// The default console chain of the error logger, or the one the properties give it.
void MakeErrorLogger() {
  // The properties have been read by now, so an object found here came from them and is used as it
  // stands; then no console is attached and kept[1] and kept[2] stay null. The lookup returns an
  // acquired reference, which kept[0] takes over.
  CCgObject* logger = ccgToolkitGetObjInstance("kivo.errorLogger");
  if (!logger) {
    logger = ccgIntlGetObject("kivo.errorLogger", "ccg_basiclogger");
    CCgObject* console = ccgToolkitGetObjInstance("kivo.defaultConsole");
    // A console that already exists keeps its own output stream and formatter; only a new one is
    // set up here.
    if (!console) {
      console = ccgIntlGetObject("kivo.defaultConsole", "ccg_consolehandler");
      // Standard error, not the console handler's standard output: the toolkit's own
      // messages would otherwise land in the data a scanner program writes there.
      ccgIntlConsoleHandlerToStderr(console);
      CCgObject* formatter = ccgIntlGetObject("kivo.defaultFormatter", "ccg_basicformatter");
      ccgIntlHandlerSetFormatter(console, formatter);
      kept[2] = formatter;
    }
    ccgIntlAddListener(logger, console);
    kept[1] = console;
  }
  kept[0] = logger;
  // Set last: until then PlatformErrToToolkit finds no logger and writes nothing, so an error
  // during the building cannot run through a half-made chain.
  toolkitLogger = logger;
}

}  // namespace

// ---- the lock

int ccgAPIMutexLock() {
  // A second lock by the thread that holds it would block that thread for ever (a class
  // function calling a public function): it is refused and reported instead.
  if (holding) {
    CCgReportPlatformErr('p', EDEADLK);
    return 0;
  }
  if (!apiMutexCreated.load(std::memory_order_acquire)) {
    pthread_mutex_lock(&creationGuard);
    CxStatus s = CxStatusOK();
    // Tested again under the guard, since another thread may have created the mutex between the
    // first test and this one. The flag is set only on success, so after a failure the next call
    // tries again.
    if (!apiMutexCreated.load(std::memory_order_relaxed)) {
      s = CxMutexCreate(&apiMutex);
      if (CxStatusIsOK(s)) apiMutexCreated.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&creationGuard);
    if (!CxStatusIsOK(s)) {
      CCgReportPlatformErr(s.kind, s.code);
      return 0;
    }
  }
  CxStatus s = CxMutexLock(apiMutex);
  if (!CxStatusIsOK(s)) {
    CCgReportPlatformErr(s.kind, s.code);
    return 0;
  }
  // Set only once the mutex is really taken; ccgAPIMutexUnlock relies on it to tell an owner from
  // other threads.
  holding = true;
  return 1;
}

void ccgAPIMutexUnlock() {
  // A call from a thread that does not hold the lock does nothing, so it cannot release another
  // thread's lock.
  if (!apiMutexCreated.load(std::memory_order_acquire) || !holding) return;
  // Cleared before the unlock, so that a failure reported below is not logged through the toolkit
  // as if the lock were still held.
  holding = false;
  CxStatus s = CxMutexUnlock(apiMutex);
  if (!CxStatusIsOK(s)) CCgReportPlatformErr(s.kind, s.code);
}

bool ccgAPIMutexHeld() { return holding; }

// ---- open and close

bool CCgOpenToolkit(const char* propertiesPath) {
  if (!ccgAPIMutexLock()) return false;
  // An open toolkit is left as it is: the path given to a second call is not read.
  if (opened) {
    ccgAPIMutexUnlock();
    return true;
  }
  ccgI18InitTis();
  // Must come before the properties are read, because the reader stores them in the log manager.
  ccgInitLogMgr();
  ccgToolkitInitObjClasses();
  CxSetPlatformErrSink(PlatformErrToToolkit);
  if (propertiesPath && !ccgDoReadProps(propertiesPath, nullptr)) {
    PrintToolkitMessage(kCcgMsgUnreadableProps, propertiesPath);
    // CCgCloseToolkit takes the lock itself, and a second lock by the same thread is refused, so
    // the lock has to be given up first. The close then clears what the steps above set up.
    ccgAPIMutexUnlock();
    CCgCloseToolkit();
    return false;
  }
  MakeErrorLogger();
  // Set only after every step has worked; until then ccgToolkitLogger returns null even though the
  // logger exists.
  opened = true;
  ccgAPIMutexUnlock();
  return true;
}

// Does not ask whether the toolkit is open, since a failed open uses it to clear a half-finished
// start.
void CCgCloseToolkit() {
  if (!ccgAPIMutexLock()) return;
  closing = true;
  // Cleared before anything is released, so that platform errors during the close are not sent to
  // a logger that is being taken apart.
  toolkitLogger = nullptr;
  for (CCgObject*& o : kept) {
    ccgIntlReleaseObject(o);
    o = nullptr;
  }
  ccgCloseLogMgr();
  // Must come before the classes are freed: the teardown calls freeVars through the class of each
  // object.
  ccgFreeInstancesMap();
  // The definitions are reached through the map, so they are freed while it still exists.
  for (CCgStringToObjClassMapIter it = ccgIntlStringToObjClassMapIterator(classes); it; it = it->next)
    ccgFreeObjClass(it->value);
  ccgIntlFreeStringToObjClassMap(classes);
  classes = nullptr;
  for (CCgStringGroup*& g : classNames) {
    ccgIntlFreeStringGroup(g);
    g = nullptr;
  }
  ccgI18UninitTis();
  CxSetPlatformErrSink(nullptr);
  opened = false;
  closing = false;
  ccgAPIMutexUnlock();
  // The mutex cannot be destroyed while it is held, so this follows the unlock. The creation guard
  // keeps a thread from creating a new mutex at the same moment.
  pthread_mutex_lock(&creationGuard);
  if (apiMutexCreated.load(std::memory_order_relaxed)) {
    CxStatus s = CxMutexDestroy(&apiMutex);
    // Cleared even when the destroy fails, so the next ccgAPIMutexLock makes a new mutex in either
    // case.
    apiMutexCreated.store(false, std::memory_order_release);
    if (!CxStatusIsOK(s)) CCgReportPlatformErr(s.kind, s.code);
  }
  pthread_mutex_unlock(&creationGuard);
}

CCgObject* ccgToolkitLogger() { return opened ? toolkitLogger : nullptr; }

bool ccgToolkitClosing() { return closing; }

// ---- classes

void ccgToolkitInitObjClasses() {
  // Besides making later calls cheap, this test stops a recursion: RegisterBuiltIns leads to
  // ccgInitObjectClass, which calls this function again. The map must therefore be set before the
  // built-in classes are registered. If the map cannot be allocated it stays null, and the next
  // call tries again.
  if (classes) return;
  classes = ccgIntlAllocStringToObjClassMap();
  if (!classes) {
    PrintToolkitMessage(kCcgMsgToolkitInit, nullptr);
    return;
  }
  // The groups must exist before the registration, which adds each class name to the group of its
  // kind.
  for (CCgStringGroup*& g : classNames) g = ccgIntlAllocStringGroup();
  RegisterBuiltIns();
}

// Makes a definition that is not yet registered and belongs to the caller until
// ccgToolkitAddClassDef takes it. The caller fills the slots of the kind in between.
CCgObjClass* ccgInitObjectClass(const char* name, CCgObjKind kind, const CCgI18Msg* description,
                                CCgAllocVarsF allocVars, CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange) {
  if (!name || KindIndex(kind) < 0) return nullptr;
  // The built-in classes come first, so that none of their names can be taken.
  ccgToolkitInitObjClasses();
  if (!classes || ccgIntlStringToObjClassMapHasKey(classes, name)) return nullptr;
  // Zeroed memory leaves the slots null, and lets ccgFreeObjClass take a definition whose name or
  // description could not be copied.
  CCgObjClass* c = static_cast<CCgObjClass*>(TosMemoryCalloc(1, sizeof(CCgObjClass)));
  if (c) c->name = TosStringDup(name);
  if (c && description) c->description = ccgIntlCopyI18Msg(description);
  if (!c || !c->name || (description && !c->description)) {
    ccgFreeObjClass(c);
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgOutOfMemory);
    return nullptr;
  }
  c->kind = kind;
  c->allocVars = allocVars;
  c->freeVars = freeVars;
  c->cfgChange = cfgChange;
  return c;
}

// Takes ownership: the definition ends up in the map or is freed, and the caller is not told
// which. It must not be used after this call.
void ccgToolkitAddClassDef(const char* name, CCgObjClass* c) {
  if (!name || !c) return;
  ccgToolkitInitObjClasses();
  int k = KindIndex(c->kind);
  if (!classes || k < 0 || !ccgIntlStringToObjClassMapPut(classes, name, c)) {
    ccgFreeObjClass(c);
    return;
  }
  // Added only after the map has accepted the class, so the group lists no name without a
  // definition.
  ccgIntlStringGroupAdd(classNames[k], name);
}

CCgObjClass* ccgToolkitGetClassDef(const char* name) { return ccgIntlStringToObjClassMapGet(classes, name); }

CCgStringGroupIter ccgToolkitFetchClassnames(CCgObjKind kind) {
  int k = KindIndex(kind);
  return k < 0 ? nullptr : ccgIntlStringGroupIterator(classNames[k]);
}

void ccgFreeObjClass(CCgObjClass* c) {
  if (!c) return;
  TosMemoryFree(c->name);
  ccgIntlFreeI18Msg(c->description);
  TosMemoryFree(c);
}

// A null result means a bad or taken name, or no memory; the call then ends without a sign to its
// caller. The same holds for the other three kinds.
void ccgIntlAddLoggerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                           CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF log) {
  CCgObjClass* c = ccgInitObjectClass(name, CCG_KIND_LOGGER, description, allocVars, freeVars, cfgChange);
  if (!c) return;
  c->log = log ? log : CCgBasicObjectFLog;
  ccgToolkitAddClassDef(name, c);
}

void ccgIntlAddFilterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                           CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process,
                           CCgIsLoggableF isLoggable, CCgLogF log) {
  CCgObjClass* c = ccgInitObjectClass(name, CCG_KIND_FILTER, description, allocVars, freeVars, cfgChange);
  if (!c) return;
  c->process = process ? process : CCgBasicFilterFProcess;
  // A filter registered without its own test decides by level, as "ccg_levelfilter" does.
  c->isLoggable = isLoggable ? isLoggable : CCgLevelFilterFIsLoggable;
  c->log = log ? log : CCgBasicObjectFLog;
  ccgToolkitAddClassDef(name, c);
}

void ccgIntlAddHandlerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                            CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process, CCgHandlerF open,
                            CCgHandlerF close) {
  CCgObjClass* c = ccgInitObjectClass(name, CCG_KIND_HANDLER, description, allocVars, freeVars, cfgChange);
  if (!c) return;
  // The defaults are filled in before the class is registered, so a handler made from a registered
  // class has these three slots set.
  c->process = process ? process : CCgBasicHandlerFProcess;
  c->open = open ? open : CCgBasicHandlerFOpen;
  c->close = close ? close : CCgBasicHandlerFClose;
  ccgToolkitAddClassDef(name, c);
}

void ccgIntlAddFormatterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                              CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgFormatF format,
                              CCgHeaderF getHeader, CCgHeaderF getTrailer, CCgBindF bind) {
  CCgObjClass* c = ccgInitObjectClass(name, CCG_KIND_FORMATTER, description, allocVars, freeVars, cfgChange);
  if (!c) return;
  c->format = format ? format : CCgBasicFormatterFFormat;
  c->getHeader = getHeader ? getHeader : CCgBasicFormatterFGetHeader;
  c->getTrailer = getTrailer ? getTrailer : CCgBasicFormatterFGetTrailer;
  // Without a bind function of its own, a formatter class binds messages with the toolkit's
  // standard one, which the built-in formatters also pass.
  c->bind = bind ? bind : ccgIntlBindI18Msg;
  ccgToolkitAddClassDef(name, c);
}

void CCgAddLoggerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                       CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF log) {
  // When the lock is refused, for example because a class function calls this while its thread
  // holds the lock, the class is not registered and the caller gets no sign of it.
  CCgApiLock lock;
  if (lock.held()) ccgIntlAddLoggerClass(name, description, allocVars, freeVars, cfgChange, log);
}

void CCgAddFilterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                       CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process, CCgIsLoggableF isLoggable,
                       CCgLogF log) {
  CCgApiLock lock;
  if (lock.held())
    ccgIntlAddFilterClass(name, description, allocVars, freeVars, cfgChange, process, isLoggable, log);
}

void CCgAddHandlerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                        CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process, CCgHandlerF open,
                        CCgHandlerF close) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlAddHandlerClass(name, description, allocVars, freeVars, cfgChange, process, open, close);
}

void CCgAddFormatterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                          CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgFormatF format, CCgHeaderF getHeader,
                          CCgHeaderF getTrailer, CCgBindF bind) {
  CCgApiLock lock;
  if (lock.held())
    ccgIntlAddFormatterClass(name, description, allocVars, freeVars, cfgChange, format, getHeader, getTrailer, bind);
}

CCgStringGroupIter CCgGetLoggerClasses() {
  CCgApiLock lock;
  // The lock ends with this call, but the position returned points into the live group. It must
  // not be used after CCgCloseToolkit, which frees the groups.
  return lock.held() ? ccgToolkitFetchClassnames(CCG_KIND_LOGGER) : nullptr;
}
CCgStringGroupIter CCgGetFilterClasses() {
  CCgApiLock lock;
  return lock.held() ? ccgToolkitFetchClassnames(CCG_KIND_FILTER) : nullptr;
}
CCgStringGroupIter CCgGetHandlerClasses() {
  CCgApiLock lock;
  return lock.held() ? ccgToolkitFetchClassnames(CCG_KIND_HANDLER) : nullptr;
}
CCgStringGroupIter CCgGetFormatterClasses() {
  CCgApiLock lock;
  return lock.held() ? ccgToolkitFetchClassnames(CCG_KIND_FORMATTER) : nullptr;
}

// ---- instances

void ccgToolkitAddObjInstance(const char* name, CCgObject* o) {
  if (!name || !o) return;
  if (!instances) instances = ccgIntlAllocStringToObjMap();
  ccgIntlStringToObjMapPut(instances, name, o);
}

CCgObject* ccgToolkitGetObjInstance(const char* name) { return ccgIntlStringToObjMapGet(instances, name); }

void ccgToolkitRemObjInstance(const char* name) { ccgIntlStringToObjMapRem(instances, name); }

// Compares the object itself and not just the name, because a different object may be registered
// under the same name.
bool ccgToolkitHoldsInstance(const CCgObject* o) {
  if (!o || !o->name) return false;
  CCgStringToObjMapNode* n = ccgIntlStringToObjMapGetNode(instances, o->name);
  return n && n->value == o;
}

void ccgFreeInstancesMap() {
  if (!instances) return;
  // CCgCloseToolkit has already set the flag when it calls this, so the old value is put back at
  // the end instead of a plain false.
  bool wasClosing = closing;
  // Releases count down only; this sweep decides what is freed.  Left to the references
  // alone, objects that name each other as listeners would hold each other for ever
  // after the close (their memory lost), as would objects a caller never released.
  closing = true;
  // The objects are listed apart from the map because the last pass still needs them after the map
  // is freed.
  std::vector<CCgObject*> all;
  for (CCgStringToObjMapIter it = instances->head; it; it = it->next) all.push_back(it->value);
  for (CCgObject* o : all) {
    // All class variables are freed in a pass of their own, before any object loses its formatter,
    // listeners or properties.
    if (o->vars && o->cls->freeVars) o->cls->freeVars(o->vars);
    o->vars = nullptr;
  }
  for (CCgObject* o : all) {
    // The formatter may be anywhere in the list, before or after its handler. As the release only
    // counts down, its pointer in the list stays usable for the later passes.
    ccgIntlReleaseObject(o->formatter);
    o->formatter = nullptr;
    ccgIntlFreeListenerGroup(o->listeners);
    o->listeners = nullptr;
    ccgIntlFreeStringToStringMap(o->props);
    o->props = nullptr;
    TosMemoryFree(o->separator);
    TosMemoryFree(o->dateTimeFormat);
    // A locale handle goes back through the locale library's own function, not through
    // TosMemoryFree like the texts.
    if (o->locale) pur_loc_free(o->locale);
    o->separator = o->dateTimeFormat = o->locale = nullptr;
  }
  ccgIntlFreeStringToObjMap(instances);
  instances = nullptr;
  for (CCgObject* o : all) {
    TosMemoryFree(o->name);
    o->name = nullptr;
    // The close frees the class definitions next, so an object that a caller still holds must not
    // keep pointing to one.
    o->cls = nullptr;
    // The references of handlers, listener groups and the registry are gone by now, so what is
    // left belongs to callers. An object held only by the registry and one listener group goes
    // from 2 to 0 and is freed here; with one caller more it stays at 1.
    if (o->refs <= 0) {
      // The memory goes back to the toolkit's allocator and not to delete, so the destructor has
      // to be called by hand first.
      o->~CCgObject();
      TosMemoryFree(o);
    } else {
      o->zombie = 1;  // a caller still holds it; its last release frees it
    }
  }
  closing = wasClosing;
}
