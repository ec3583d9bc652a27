// Objects hold one reference per registry entry, caller and listener group that names
// them.  When a release leaves only the registry's reference, the object is destroyed.
#include "scanner/logging/kivo/src/CCgObject.h"

#include <string.h>
#include <strings.h>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogManager.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObjConfig.h"
#include "scanner/logging/kivo/src/CCgProps.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/pur/pur.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// Objects made while making an object (its listeners, their listeners ...); a chain of
// configurations deeper than this is not followed further: a properties file chaining
// listeners through very many configurations would recurse until the stack overflows.
const int kMaxCreationDepth = 64;
// Counts the creations in progress, one nested in another. It is a plain int without protection of
// its own, so ccgIntlGetObject has to run with the API lock held, as CCgGetObject sees to.
int creationDepth = 0;

const char kWhiteSpace[] = " \t\r\n\f\v";

// Takes o apart and frees its storage whatever its count says, so the caller must have decided
// that no reference matters any more. Setting dying first makes releases of o during the tear-down
// only count down; otherwise ccgIntlReleaseObject could enter here a second time.
void Destroy(CCgObject* o) {
  o->dying = 1;
  // The registry entry goes first, while o->name still exists to find it by and before a look-up
  // could return a half-dismantled object.
  if (ccgToolkitHoldsInstance(o)) ccgToolkitRemObjInstance(o->name);
  CCgObjKind kind = o->cls->kind;
  // A handler is closed while its properties, name and vars are still there to be used.
  if (kind == CCG_KIND_HANDLER && o->cls->close) o->cls->close(o);
  ccgIntlFreeStringToStringMap(o->props);
  o->props = nullptr;
  ccgIntlFreeListenerGroup(o->listeners);
  o->listeners = nullptr;
  TosMemoryFree(o->name);
  o->name = nullptr;
  if (o->cls->freeVars && o->vars) o->cls->freeVars(o->vars);
  o->vars = nullptr;
  if (kind == CCG_KIND_HANDLER) {
    // The handler's reference to its formatter, first taken in Create; a null formatter is passed
    // over.
    ccgIntlReleaseObject(o->formatter);
    o->formatter = nullptr;
  } else if (kind == CCG_KIND_FORMATTER) {
    TosMemoryFree(o->separator);
    TosMemoryFree(o->dateTimeFormat);
    if (o->locale) pur_loc_free(o->locale);
  }
  // The storage came from TosMemoryCalloc with placement new, so the destructor is called by hand
  // and the memory goes back through TosMemoryFree instead of delete.
  o->~CCgObject();
  TosMemoryFree(o);
}

// A className given by the caller decides alone; otherwise "className" is looked up in the
// configuration of name and its ancestors. Each failure is logged and gives null, so
// ccgIntlGetObject stops before making anything.
CCgObjClass* FindClass(const char* name, const char* className) {
  if (className) {
    CCgObjClass* cls = ccgToolkitGetClassDef(className);
    if (!cls) ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgUndefinedClass, CCG_PARM_STRING, className, CCG_PARM_STRING, name);
    return cls;
  }
  CCgObjCfg* cfg = ccgIntlLogMgrGetCfg(name);
  char* configured = ccgIntlGetInheritedObjCfgProp(cfg, "className", nullptr);
  // configured is a copy, so the configuration can be given back before the text is used.
  ccgIntlReleaseObjCfg(cfg);
  CCgObjClass* cls = nullptr;
  if (!configured) {
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgNoClass, CCG_PARM_STRING, name);
  } else if (!(cls = ccgToolkitGetClassDef(configured))) {
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgUndefinedClass, CCG_PARM_STRING, configured, CCG_PARM_STRING, name);
  }
  TosMemoryFree(configured);
  return cls;
}

// Gives an object with name, class, start level and vars, but neither registered nor configured;
// ccgIntlGetObject does both. When allocVars returns null the object is still made, so the
// functions of a class must cope with null vars.
CCgObject* Create(const char* name, CCgObjClass* cls) {
  void* raw = TosMemoryCalloc(1, sizeof(CCgObject));
  if (!raw) {
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgOutOfMemory);
    return nullptr;
  }
  CCgObject* o = new (raw) CCgObject();
  o->name = TosStringDup(name);
  if (!o->name) {
    o->~CCgObject();
    TosMemoryFree(raw);
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgOutOfMemory);
    return nullptr;
  }
  o->cls = cls;
  o->enabled.store(1, std::memory_order_relaxed);
  o->level.store(cls->kind == CCG_KIND_LOGGER ? CCG_LEVEL_DEBUG_MIN : 0, std::memory_order_relaxed);
  // A nested creation when the default formatter does not exist yet. It counts toward
  // kMaxCreationDepth like any other, so the formatter can end up null.
  if (cls->kind == CCG_KIND_HANDLER) o->formatter = ccgIntlGetObject("kivo.defaultFormatter", "ccg_basicformatter");
  if (cls->allocVars) o->vars = cls->allocVars();
  return o;
}

// Every white-space separated name of value, made or found, as a listener of o.
void SetListeners(CCgObject* o, const char* value) {
  // The new list replaces the old one as a whole. For "a b a" the objects a and b become
  // listeners, and the second a is refused as already there.
  ccgIntlFreeListenerGroup(o->listeners);
  o->listeners = nullptr;
  for (CCgStrTokIter it = CCgStrTokIterator(value, kWhiteSpace); CCgStrTokIterHasNext(it); it = CCgStrTokIterNext(it)) {
    char* name = CCgStrTokIterGet(it);
    CCgObject* l = ccgIntlGetObject(name, nullptr);
    if (l) ccgIntlAddListener(o, l);
    // The listener group holds a reference of its own by now, so the one from the look-up is given
    // back; a null l is ignored.
    ccgIntlReleaseObject(l);
    TosMemoryFree(name);
  }
}

// The class description, made with only the given part when the class has none.
CCgI18Msg* Description(CCgObject* o) {
  // The description belongs to the class, so a description property set on one object changes the
  // text CCgGetObjectDesc gives for the other objects of that class too.
  if (!o->cls->description) o->cls->description = ccgIntlAllocI18Msg(nullptr, 0, 0, nullptr);
  return o->cls->description;
}

// The look-up gets a null found; the caller's found goes to convert instead, which also sees the
// null text of an absent key.
template <class T, class F>
T TypedGet(CCgObject* o, const char* key, bool* found, F convert) {
  char* text = ccgIntlGetObjProp(o, key, nullptr);
  T v = convert(text, found);
  TosMemoryFree(text);
  return v;
}

// The frame of the public getters. When the lock is not held the object is not touched: found
// becomes false and the result is the type's zero value, such as 0 or null. Otherwise get runs
// entirely under the lock.
template <class T, class F>
T LockedGet(CCgObject* o, const char* key, bool* found, F get) {
  CCgApiLock lock;
  if (!lock.held()) {
    if (found) *found = false;
    return T();
  }
  return get(o, key, found);
}

}  // namespace

CCgObjKind ccgObjKind(const CCgObject* o) { return o && o->cls ? o->cls->kind : 0; }

// The reference returned is the caller's to give back. An existing object is handed out when
// className is null or equals the name of its class; a mismatch is logged and gives null, not a
// second object under the same name.
CCgObject* ccgIntlGetObject(const char* name, const char* className) {
  if (!name) return nullptr;
  if (CCgObject* o = ccgToolkitGetObjInstance(name)) {
    if (!o->cls) {
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgCorruptObject, CCG_PARM_STRING, name);
    } else if (!className || strcmp(className, o->cls->name) == 0) {
      return o;
    } else {
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgWrongClass, CCG_PARM_STRING, name, CCG_PARM_STRING, o->cls->name,
                    CCG_PARM_STRING, className);
    }
    // The look-up took a reference for the caller, which a refusal has to return.
    ccgIntlReleaseObject(o);
    return nullptr;
  }
  // Tested after the look-up, so existing objects are found at any depth. Counting the outermost,
  // the 64th creation of a chain is still made and the 65th gives null.
  if (creationDepth >= kMaxCreationDepth) return nullptr;
  CCgObjClass* cls = FindClass(name, className);
  if (!cls) return nullptr;
  ++creationDepth;
  CCgObject* o = Create(name, cls);
  if (o) {
    ccgToolkitAddObjInstance(name, o);
    if (!ccgToolkitHoldsInstance(o)) {  // the registry could not take it
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgOutOfMemory);
      Destroy(o);
      o = nullptr;
    }
  }
  if (o) {
    // Registered first: a listener name leading back here finds this object.  The
    // caller's reference is taken first too, so that such a look-up, released again,
    // never leaves the registry's reference the last one while the object is made.
    ccgIntlAcquireObject(o);
    // Applying the configuration can create further objects, through "listenerNames" for one, so
    // creationDepth is lowered only afterwards.
    ccgIntlLogMgrApplyCfg(o, name);
  }
  --creationDepth;
  return o;
}

CCgObject* CCgGetObject(const char* name, const char* className) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlGetObject(name, className) : nullptr;
}

// Takes no lock itself; the caller must hold it. Null passes through.
CCgObject* ccgIntlAcquireObject(CCgObject* o) {
  if (o) ++o->refs;
  return o;
}

CCgObject* CCgAcquireObject(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlAcquireObject(o) : nullptr;
}

// For a zombie only the bare storage is freed, with the last reference. An object without a class
// is left alone and not even counted.
void ccgIntlReleaseObject(CCgObject* o) {
  if (!o) return;
  if (o->zombie) {
    if (--o->refs <= 0) {
      o->~CCgObject();
      TosMemoryFree(o);
    }
    return;
  }
  if (!o->cls) return;
  --o->refs;
  // While o is being destroyed or the toolkit is closing, the count goes down and nothing more
  // happens.
  if (o->dying || ccgToolkitClosing()) return;
  // With the registry and two callers the count is 3: the first release leaves 2 and the object
  // lives, the second leaves 1, the registry's own, and destroys it. 0 is for an object the
  // registry does not hold.
  if (o->refs == 0 || (o->refs == 1 && ccgToolkitHoldsInstance(o))) Destroy(o);
}

void CCgReleaseObject(CCgObject* o) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlReleaseObject(o);
}

// A copy the caller frees, so it outlives the object; null without object or lock.
char* CCgGetObjectName(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() && o ? TosStringDup(o->name) : nullptr;
}

char* CCgGetObjectDesc(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() && o && o->cls ? ccgIntlBindI18Msg(o->cls->description) : nullptr;
}

bool CCgAreObjectsEqual(const CCgObject* a, const CCgObject* b) { return a == b; }

// Without object or lock the answer is false, the same as for a disabled object.
bool CCgIsObjectEnabled(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() && o && o->enabled.load(std::memory_order_relaxed);
}

void CCgSetObjectEnabled(CCgObject* o, bool flag) {
  CCgApiLock lock;
  if (lock.held() && o) o->enabled.store(flag ? 1 : 0, std::memory_order_relaxed);
}

// ---- properties

CCgStringToStringMap* ccgFetchObjPropMap(CCgObject* o) {
  if (!o) return nullptr;
  if (!o->props) o->props = ccgIntlAllocStringToStringMap();
  return o->props;
}

// The class is told only the key and reads the value back from o, as CCgBasicObjectFCfgChange
// does, so the store must come before this call.
void ccgNotifyObjCfgChange(CCgObject* o, const char* property) {
  if (o && o->cls && o->cls->cfgChange) o->cls->cfgChange(o, property);
}

char* ccgIntlGetObjProp(CCgObject* o, const char* key, bool* found) {
  return CCgGetMapProp(o ? o->props : nullptr, key, found);
}

char* CCgGetObjProp(CCgObject* o, const char* key, bool* found) {
  return LockedGet<char*>(o, key, found, ccgIntlGetObjProp);
}

bool ccgIntlGetObjPropBool(CCgObject* o, const char* key, bool* found) {
  return TypedGet<bool>(o, key, found, ccgPropStrToBool);
}
int32_t ccgIntlGetObjPropInt(CCgObject* o, const char* key, bool* found) {
  return TypedGet<int32_t>(o, key, found, ccgPropStrToInt32);
}
int64_t ccgIntlGetObjPropLong(CCgObject* o, const char* key, bool* found) {
  return TypedGet<int64_t>(o, key, found, ccgPropStrToInt64);
}
float ccgIntlGetObjPropFloat(CCgObject* o, const char* key, bool* found) {
  return TypedGet<float>(o, key, found, ccgPropStrToFloat32);
}
double ccgIntlGetObjPropDouble(CCgObject* o, const char* key, bool* found) {
  return TypedGet<double>(o, key, found, ccgPropStrToFloat64);
}
bool CCgGetObjPropBool(CCgObject* o, const char* key, bool* found) {
  return LockedGet<bool>(o, key, found, ccgIntlGetObjPropBool);
}
int32_t CCgGetObjPropInt(CCgObject* o, const char* key, bool* found) {
  return LockedGet<int32_t>(o, key, found, ccgIntlGetObjPropInt);
}
int64_t CCgGetObjPropLong(CCgObject* o, const char* key, bool* found) {
  return LockedGet<int64_t>(o, key, found, ccgIntlGetObjPropLong);
}
float CCgGetObjPropFloat(CCgObject* o, const char* key, bool* found) {
  return LockedGet<float>(o, key, found, ccgIntlGetObjPropFloat);
}
double CCgGetObjPropDouble(CCgObject* o, const char* key, bool* found) {
  return LockedGet<double>(o, key, found, ccgIntlGetObjPropDouble);
}

// A store for which CCgSetMapProp returns false is not announced. The typed setters below look at
// no result and always announce.
void ccgIntlSetObjProp(CCgObject* o, const char* key, const char* value) {
  if (!o || !key) return;
  if (!CCgSetMapProp(ccgFetchObjPropMap(o), key, value)) return;
  ccgNotifyObjCfgChange(o, key);
}

void CCgSetObjProp(CCgObject* o, const char* key, const char* value) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlSetObjProp(o, key, value);
}

// Each use makes a pair of setters for one type: the ccgIntl one for callers that hold the lock
// already, and the public one that takes it first.
#define CCG_TYPED_SETTER(Name, T)                                                \
  void ccgIntlSetObjProp##Name(CCgObject* o, const char* key, T value) {         \
    if (!o || !key) return;                                                      \
    CCgSetMapProp##Name(ccgFetchObjPropMap(o), key, value);                      \
    ccgNotifyObjCfgChange(o, key);                                               \
  }                                                                              \
  void CCgSetObjProp##Name(CCgObject* o, const char* key, T value) {             \
    CCgApiLock lock;                                                             \
    if (lock.held()) ccgIntlSetObjProp##Name(o, key, value);                     \
  }
CCG_TYPED_SETTER(Bool, int)
CCG_TYPED_SETTER(Int, int32_t)
CCG_TYPED_SETTER(Long, int64_t)
CCG_TYPED_SETTER(Float, float)
CCG_TYPED_SETTER(Double, double)

// ---- listeners

CCgListenerGroup* ccgFetchListenerGroup(CCgObject* o, bool create) {
  CCgObjKind kind = ccgObjKind(o);
  if (kind != CCG_KIND_LOGGER && kind != CCG_KIND_FILTER && kind != CCG_KIND_HANDLER) return nullptr;
  // The group is made with the first addition. Removal and iteration pass create as false and so
  // get null as long as nothing was added.
  if (!o->listeners && create) o->listeners = ccgIntlAllocListenerGroup();
  return o->listeners;
}

bool ccgIntlAddListener(CCgObject* o, CCgObject* listener) {
  if (!o || !listener) return false;
  return ccgIntlListenerGroupAdd(ccgFetchListenerGroup(o, true), listener);
}

bool CCgAddListener(CCgObject* o, CCgObject* listener) {
  CCgApiLock lock;
  return lock.held() && ccgIntlAddListener(o, listener);
}

bool ccgIntlRemListener(CCgObject* o, CCgObject* listener) {
  if (!o || !listener) return false;
  return ccgIntlListenerGroupRem(ccgFetchListenerGroup(o, false), listener);
}

bool CCgRemListener(CCgObject* o, CCgObject* listener) {
  CCgApiLock lock;
  return lock.held() && ccgIntlRemListener(o, listener);
}

CCgListenerGroupIter CCgGetListeners(CCgObject* o) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlListenerGroupIterator(ccgFetchListenerGroup(o, false)) : nullptr;
}

// ---- the properties every class understands

void CCgBasicObjectFCfgChange(CCgObject* o, const char* property) {
  if (!o || !o->cls || !property) return;
  if (strcmp(property, "listenerNames") == 0) {
    char* value = ccgIntlGetObjProp(o, property, nullptr);
    SetListeners(o, value);
    TosMemoryFree(value);
    return;
  }
  if (strcmp(property, "logging") == 0) {
    char* value = ccgIntlGetObjProp(o, property, nullptr);
    // Case does not matter, so "ON" and "True" enable. Other text, or no value, leaves the state
    // as it was.
    if (value && (strcasecmp(value, "on") == 0 || strcasecmp(value, "true") == 0))
      o->enabled.store(1, std::memory_order_relaxed);
    else if (value && (strcasecmp(value, "off") == 0 || strcasecmp(value, "false") == 0))
      o->enabled.store(0, std::memory_order_relaxed);
    TosMemoryFree(value);
    return;
  }
  if (strcmp(property, "description") == 0 || strcmp(property, "descriptionFile") == 0) {
    char* value = ccgIntlGetObjProp(o, property, nullptr);
    if (CCgI18Msg* d = Description(o)) {
      // Both names that get here start with the 11 letters of "description": index 11 is the 'F'
      // of "descriptionFile" or the closing NUL of "description".
      if (property[11] == 'F')
        CCgSetI18MsgCat(d, value);
      else
        CCgSetI18MsgTxt(d, value);
    }
    TosMemoryFree(value);
    return;
  }
  if (strcmp(property, "descriptionSet") == 0 || strcmp(property, "descriptionKey") == 0) {
    int32_t n = ccgIntlGetObjPropInt(o, property, nullptr);
    if (CCgI18Msg* d = Description(o)) {
      // 'S' means "descriptionSet"; the only other name that gets here is "descriptionKey".
      if (property[11] == 'S')
        d->set = n;
      else
        d->key = n;
    }
  }
}
