// Toolkit start and close, the class registry, the instance registry and the API lock.
//
// Every public CCg function is the locked form of an internal ccgIntl twin: it takes the
// process-wide API lock, and when that fails returns 0, false or null without effect.
// Class functions and internal code run with the lock held and call internal forms only.
#pragma once

#include "scanner/logging/kivo/src/CCgCollections.h"
#include "scanner/logging/kivo/src/CCgTypes.h"

// Opens the toolkit from a properties file (null: no file).  True when open on return; a
// second open changes nothing.  A file that does not read prints message 51 on standard
// error and leaves the toolkit closed.
bool CCgOpenToolkit(const char* propertiesPath);
// Ends the toolkit for every user in the process.
void CCgCloseToolkit();

// Register a class; a null or taken name is ignored.  The description is copied; empty
// slots get the defaults of their kind.
void CCgAddLoggerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                       CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF log);
void CCgAddFilterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                       CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process,
                       CCgIsLoggableF isLoggable, CCgLogF log);
void CCgAddHandlerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                        CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process, CCgHandlerF open,
                        CCgHandlerF close);
void CCgAddFormatterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                          CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgFormatF format,
                          CCgHeaderF getHeader, CCgHeaderF getTrailer, CCgBindF bind);
void ccgIntlAddLoggerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                           CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF log);
void ccgIntlAddFilterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                           CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process,
                           CCgIsLoggableF isLoggable, CCgLogF log);
void ccgIntlAddHandlerClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                            CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgLogF process, CCgHandlerF open,
                            CCgHandlerF close);
void ccgIntlAddFormatterClass(const char* name, const CCgI18Msg* description, CCgAllocVarsF allocVars,
                              CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange, CCgFormatF format,
                              CCgHeaderF getHeader, CCgHeaderF getTrailer, CCgBindF bind);

// The class names of one kind in registration order (a position in the live group), or
// null when there are none.
CCgStringGroupIter CCgGetLoggerClasses();
CCgStringGroupIter CCgGetFilterClasses();
CCgStringGroupIter CCgGetHandlerClasses();
CCgStringGroupIter CCgGetFormatterClasses();

// ---- internal (the API lock held)

// A new class definition without slots; null for a null or taken name.
CCgObjClass* ccgInitObjectClass(const char* name, CCgObjKind kind, const CCgI18Msg* description,
                                CCgAllocVarsF allocVars, CCgFreeVarsF freeVars, CCgCfgChangeF cfgChange);
// The class map, the name groups and the built-in classes, once.
void ccgToolkitInitObjClasses();
void ccgToolkitAddClassDef(const char* name, CCgObjClass* classDef);
CCgObjClass* ccgToolkitGetClassDef(const char* name);
// Null for a number that is no kind.
CCgStringGroupIter ccgToolkitFetchClassnames(CCgObjKind kind);
void ccgFreeObjClass(CCgObjClass* classDef);

// The registry holds one reference to each object under its name.
void ccgToolkitAddObjInstance(const char* name, CCgObject* object);
// An acquired reference, or null.
CCgObject* ccgToolkitGetObjInstance(const char* name);
void ccgToolkitRemObjInstance(const char* name);
// Whether the registry holds this very object under its name.
bool ccgToolkitHoldsInstance(const CCgObject* object);
// Tears every object down (toolkit close); objects still referenced by callers are left
// without class and freed by their last release.
void ccgFreeInstancesMap();
// While the registry is torn down, releases only count down.
bool ccgToolkitClosing();

// "kivo.errorLogger" while the toolkit is open, else null (no reference added).
CCgObject* ccgToolkitLogger();

// 1 when the lock is held, 0 when it cannot be created or taken (also when the calling
// thread holds it already: that call would never return).
int ccgAPIMutexLock();
void ccgAPIMutexUnlock();
// Whether the calling thread holds the API lock.
bool ccgAPIMutexHeld();

// Takes the API lock for a scope.
class CCgApiLock {
 public:
  CCgApiLock() : held_(ccgAPIMutexLock() == 1) {}
  ~CCgApiLock() {
    if (held_) ccgAPIMutexUnlock();
  }
  CCgApiLock(const CCgApiLock&) = delete;
  CCgApiLock& operator=(const CCgApiLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};
