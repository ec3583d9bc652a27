/*
 * Keeps reference-counted configurations: named sets of string properties linked into a tree.
 * Parent and children are held as names, not pointers, and a parent is found through the log
 * manager when needed. Reading a property climbs from the configuration through its ancestors
 * until one has the key, while writing touches only the configuration's own map. The CCg functions
 * take CCgApiLock around the work; the ccgIntl ones take no lock themselves and are called here
 * with it held.
 */
#include "scanner/logging/kivo/src/CCgObjConfig.h"

#include <string.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCgLogManager.h"
#include "scanner/logging/kivo/src/CCgProps.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// Fetches the inherited text and converts it under one lock. The lookup gets no found pointer,
// because convert receives the caller's and reports through it.
template <class T, class F>
T Typed(CCgObjCfg* cfg, const char* key, bool* found, F convert) {
  CCgApiLock lock;
  if (!lock.held()) {
    if (found) *found = false;
    // Without the lock the result is the type's zero value: 0, 0.0 or false.
    return T();
  }
  char* text = ccgIntlGetInheritedObjCfgProp(cfg, key, nullptr);
  T v = convert(text, found);
  TosMemoryFree(text);
  return v;
}

// Runs store under the lock on the configuration's own map, which is made here on the first write.
template <class F>
void SetTyped(CCgObjCfg* cfg, F store) {
  CCgApiLock lock;
  if (lock.held() && cfg) store(ccgFetchObjCfgPropMap(cfg));
}

}  // namespace

CCgObjCfg* ccgIntlAllocObjCfg(const char* name) {
  if (!name) return nullptr;
  // Zeroed memory leaves the parent name, children and properties null; each is created when first
  // set.
  CCgObjCfg* c = static_cast<CCgObjCfg*>(TosMemoryCalloc(1, sizeof(CCgObjCfg)));
  if (!c) return nullptr;
  c->name = TosStringDup(name);
  if (!c->name) {
    TosMemoryFree(c);
    return nullptr;
  }
  // This first reference belongs to the caller, who gives it up with ccgIntlReleaseObjCfg.
  c->refs = 1;
  return c;
}

CCgObjCfg* CCgAllocObjCfg(const char* name) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlAllocObjCfg(name) : nullptr;
}

CCgObjCfg* ccgIntlAcquireObjCfg(CCgObjCfg* c) {
  if (c) ++c->refs;
  return c;
}

CCgObjCfg* CCgAcquireObjCfg(CCgObjCfg* c) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlAcquireObjCfg(c) : nullptr;
}

void ccgIntlReleaseObjCfg(CCgObjCfg* c) {
  // With two references the first release only lowers the count to 1; the second reaches 0 and
  // frees everything. Children are stored as names, so freeing a parent releases no child
  // configuration.
  if (!c || --c->refs > 0) return;
  TosMemoryFree(c->name);
  TosMemoryFree(c->parentName);
  ccgIntlFreeStringGroup(c->children);
  ccgIntlFreeStringToStringMap(c->props);
  TosMemoryFree(c);
}

void CCgReleaseObjCfg(CCgObjCfg* c) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlReleaseObjCfg(c);
}

char* CCgObjCfgGetName(CCgObjCfg* c) {
  CCgApiLock lock;
  // A copy stays valid after the lock is dropped, even if the configuration is then freed; the
  // caller frees it.
  return lock.held() && c ? TosStringDup(c->name) : nullptr;
}

bool CCgObjCfgIsFromFile(CCgObjCfg* c) {
  CCgApiLock lock;
  return lock.held() && c && c->fromFile;
}

void CCgObjCfgSetFromFile(CCgObjCfg* c, bool flag) {
  CCgApiLock lock;
  if (lock.held() && c) c->fromFile = flag ? 1 : 0;
}

CCgObjCfg* ccgIntlObjCfgGetParent(CCgObjCfg* c) {
  if (!c || !c->parentName) return nullptr;
  // The result carries a reference that the caller must release.
  return ccgIntlLogMgrGetCfg(c->parentName);
}

CCgObjCfg* CCgObjCfgGetParent(CCgObjCfg* c) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlObjCfgGetParent(c) : nullptr;
}

void ccgIntlObjCfgSetParent(CCgObjCfg* c, CCgObjCfg* parent) {
  if (!c || !parent || !parent->name) return;
  // An unchanged parent needs no new copy.
  if (c->parentName && strcmp(c->parentName, parent->name) == 0) return;
  // Copied before the old name is freed, so a failed allocation leaves the previous parent in
  // place. Only the child's side of the link is set; ccgIntlObjCfgAddChild sets both.
  char* copy = TosStringDup(parent->name);
  if (!copy) return;
  TosMemoryFree(c->parentName);
  c->parentName = copy;
}

void CCgObjCfgSetParent(CCgObjCfg* c, CCgObjCfg* parent) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlObjCfgSetParent(c, parent);
}

void ccgIntlObjCfgAddChild(CCgObjCfg* c, CCgObjCfg* child) {
  if (!c || !child || !child->name) return;
  if (!c->children) c->children = ccgIntlAllocStringGroup();
  ccgIntlStringGroupAdd(c->children, child->name);
  ccgIntlObjCfgSetParent(child, c);
}

void CCgObjCfgAddChild(CCgObjCfg* c, CCgObjCfg* child) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlObjCfgAddChild(c, child);
}

void ccgIntlObjCfgRemChild(CCgObjCfg* c, CCgObjCfg* child) {
  if (!c || !child || !c->children) return;
  // Only the name in c's list goes; the child keeps its parentName, so its lookups still climb to
  // c.
  ccgIntlStringGroupRem(c->children, child->name);
}

void CCgObjCfgRemChild(CCgObjCfg* c, CCgObjCfg* child) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlObjCfgRemChild(c, child);
}

CCgStringGroupIter CCgObjCfgChildrenNames(CCgObjCfg* c) {
  CCgApiLock lock;
  return lock.held() && c ? ccgIntlStringGroupIterator(c->children) : nullptr;
}

char* ccgIntlGetInheritedObjCfgProp(CCgObjCfg* cfg, const char* key, bool* found) {
  if (found) *found = false;
  if (!cfg || !key) return nullptr;
  // Parent names are followed up the chain; a name met twice ends it.
  std::vector<std::string> seen;
  // An own reference on the starting configuration lets each pass end with the same release,
  // whether c came from the caller or from the log manager.
  CCgObjCfg* c = ccgIntlAcquireObjCfg(cfg);
  while (c) {
    bool here = false;
    const char* v = ccgIntlStringToStringMapPeek(c->props, key, &here);
    // A key stored here ends the climb whatever its value, so a child can override its parent with
    // an empty string.
    if (here) {
      // v still belongs to the map, which the release below may free, so the copy comes first.
      char* copy = TosStringDup(v);
      if (found) *found = true;
      ccgIntlReleaseObjCfg(c);
      return copy;
    }
    // Recorded before the parent is examined, so a configuration that names itself as parent stops
    // at once.
    seen.push_back(c->name);
    CCgObjCfg* parent = nullptr;
    if (c->parentName) {
      bool loop = false;
      // If a has parent b and b has parent a, then at b the list holds a and b, the parent name a
      // matches, and the climb ends with the key not found.
      for (const std::string& s : seen) loop |= s == c->parentName;
      if (!loop) parent = ccgIntlObjCfgGetParent(c);
    }
    // Released only after the parent has been fetched, because parentName is part of c.
    ccgIntlReleaseObjCfg(c);
    c = parent;
  }
  return nullptr;
}

char* CCgGetInheritedObjCfgProp(CCgObjCfg* c, const char* key, bool* found) {
  CCgApiLock lock;
  if (!lock.held()) {
    if (found) *found = false;
    return nullptr;
  }
  return ccgIntlGetInheritedObjCfgProp(c, key, found);
}

// The plain getter inherits too, so a result does not show which configuration holds the key.
char* CCgGetObjCfgProp(CCgObjCfg* c, const char* key, bool* found) { return CCgGetInheritedObjCfgProp(c, key, found); }

bool CCgGetObjCfgPropBool(CCgObjCfg* c, const char* key, bool* found) {
  return Typed<bool>(c, key, found, ccgPropStrToBool);
}
int32_t CCgGetObjCfgPropInt(CCgObjCfg* c, const char* key, bool* found) {
  return Typed<int32_t>(c, key, found, ccgPropStrToInt32);
}
int64_t CCgGetObjCfgPropLong(CCgObjCfg* c, const char* key, bool* found) {
  return Typed<int64_t>(c, key, found, ccgPropStrToInt64);
}
float CCgGetObjCfgPropFloat(CCgObjCfg* c, const char* key, bool* found) {
  return Typed<float>(c, key, found, ccgPropStrToFloat32);
}
double CCgGetObjCfgPropDouble(CCgObjCfg* c, const char* key, bool* found) {
  return Typed<double>(c, key, found, ccgPropStrToFloat64);
}

CCgStringToStringMap* ccgFetchObjCfgPropMap(CCgObjCfg* c) {
  if (!c) return nullptr;
  // Only the writing paths come through here; a lookup uses props as it is and creates no map.
  if (!c->props) c->props = ccgIntlAllocStringToStringMap();
  return c->props;
}

void ccgIntlSetObjCfgProp(CCgObjCfg* c, const char* key, const char* value) {
  if (!c || !key) return;
  // Changes the stored text only; objects already configured are not notified from here.
  CCgSetMapProp(ccgFetchObjCfgPropMap(c), key, value);
}

void CCgSetObjCfgProp(CCgObjCfg* c, const char* key, const char* value) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlSetObjCfgProp(c, key, value);
}

void CCgSetObjCfgPropBool(CCgObjCfg* c, const char* key, int flag) {
  // Capturing by reference is sound because SetTyped runs the lambda before it returns.
  SetTyped(c, [&](CCgStringToStringMap* m) { CCgSetMapPropBool(m, key, flag); });
}
void CCgSetObjCfgPropInt(CCgObjCfg* c, const char* key, int32_t value) {
  SetTyped(c, [&](CCgStringToStringMap* m) { CCgSetMapPropInt(m, key, value); });
}
void CCgSetObjCfgPropLong(CCgObjCfg* c, const char* key, int64_t value) {
  SetTyped(c, [&](CCgStringToStringMap* m) { CCgSetMapPropLong(m, key, value); });
}
void CCgSetObjCfgPropFloat(CCgObjCfg* c, const char* key, float value) {
  SetTyped(c, [&](CCgStringToStringMap* m) { CCgSetMapPropFloat(m, key, value); });
}
void CCgSetObjCfgPropDouble(CCgObjCfg* c, const char* key, double value) {
  SetTyped(c, [&](CCgStringToStringMap* m) { CCgSetMapPropDouble(m, key, value); });
}

CCgStringToStringMapIter CCgObjCfgProperties(CCgObjCfg* c) {
  CCgApiLock lock;
  // Walks the configuration's own properties only; inherited ones do not appear.
  return lock.held() && c ? ccgIntlStringToStringMapIterator(c->props) : nullptr;
}
