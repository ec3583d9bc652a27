/*
 * Keeps the registry of named configurations, arranges them as a tree along their dotted names and
 * applies them to objects. Looking up an unknown name creates and registers it, which links it
 * below its parent and may take over some of that parent's children. Applying a name walks from
 * its root-most ancestor down to the name itself, so nearer settings override inherited ones. The
 * map, the group of names and the initialised flag are shared by these functions; registration
 * does nothing until ccgInitLogMgr has succeeded. The CCg forms take the API lock, the others do
 * not.
 */
#include "scanner/logging/kivo/src/CCgLogManager.h"

#include <string.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCgObjConfig.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

CCgStringToObjCfgMap* configs = nullptr;
CCgStringGroup* names = nullptr;
bool initialised = false;

// The root has no configuration of its own. A null name counts as root too, so a failed name copy
// ends a walk upwards instead of continuing it.
bool IsRoot(const char* name) { return !name || strcmp(name, "/") == 0; }

// The chain of name and its ancestors, root-most first; a name met twice ends it.
std::vector<std::string> Lineage(const char* name) {
  // With only "a" registered, "a.b.c" gives "a", "a.b.c": the lookup registers the name itself,
  // while the unregistered "a.b" is skipped. The repeat check stops parent names that form a
  // circle, which would otherwise loop forever.
  std::vector<std::string> chain;
  std::string current = name;
  for (;;) {
    for (const std::string& s : chain)
      if (s == current) return std::vector<std::string>(chain.rbegin(), chain.rend());
    chain.push_back(current);
    CCgObjCfg* c = ccgIntlLogMgrGetCfg(current.c_str());
    char* parent = ccgLogMgrGetParentConfigName(c);
    ccgIntlReleaseObjCfg(c);
    if (!parent || IsRoot(parent)) {
      TosMemoryFree(parent);
      break;
    }
    current = parent;
    TosMemoryFree(parent);
  }
  return std::vector<std::string>(chain.rbegin(), chain.rend());
}

}  // namespace

void ccgInitLogMgr() {
  if (initialised) return;
  configs = ccgIntlAllocStringToObjCfgMap();
  names = ccgIntlAllocStringGroup();
  // Both collections exist or neither does. After a failure the flag stays false, so a later call
  // can try again.
  if (!configs || !names) {
    ccgIntlFreeStringToObjCfgMap(configs);
    ccgIntlFreeStringGroup(names);
    configs = nullptr;
    names = nullptr;
    return;
  }
  initialised = true;
}

void ccgCloseLogMgr() {
  if (!initialised) return;
  ccgIntlFreeStringGroup(names);
  ccgIntlFreeStringToObjCfgMap(configs);
  names = nullptr;
  configs = nullptr;
  initialised = false;
}

// Returns a new string that the caller frees. A parent name already held wins; otherwise the last
// part is cut off until a registered name is left, so "a.b.c" tries "a.b", then "a", and ends at
// "/".
char* ccgLogMgrGetParentConfigName(CCgObjCfg* c) {
  if (!c || !c->name) return nullptr;
  if (c->parentName) return TosStringDup(c->parentName);
  char* copy = TosStringDup(c->name);
  if (!copy) return nullptr;
  for (;;) {
    char* dot = strrchr(copy, '.');
    if (!dot) {
      TosMemoryFree(copy);
      return TosStringDup("/");
    }
    *dot = 0;
    if (CCgObjCfg* parent = ccgIntlStringToObjCfgMapGet(configs, copy)) {
      // The search has a side effect: the parent found is also recorded in the configuration.
      ccgIntlObjCfgSetParent(c, parent);
      ccgIntlReleaseObjCfg(parent);
      return copy;
    }
  }
}

void ccgIntlLogMgrAddCfg(CCgObjCfg* c) {
  // The first configuration registered under a name stays; adding another with that name changes
  // nothing.
  if (!c || !c->name || !initialised || ccgIntlStringToObjCfgMapHasKey(configs, c->name)) return;
  // The configuration enters the map before its parent is looked up, since that lookup can create
  // the parent. If "a" names "a.b" as its parent, the new "a.b" searches upwards and must find
  // this "a" rather than create a second one.
  if (!ccgIntlStringToObjCfgMapPut(configs, c->name, c)) return;
  char* parentName = ccgLogMgrGetParentConfigName(c);
  CCgObjCfg* parent = IsRoot(parentName) ? nullptr : ccgIntlLogMgrGetCfg(parentName);
  if (parent && parent != c) {
    ccgIntlObjCfgSetParent(c, parent);
    for (CCgStringGroupIter it = ccgIntlStringGroupIterator(parent->children); it;) {
      CCgObjCfg* child = ccgIntlLogMgrGetCfg(it->value);
      char* childParent = ccgLogMgrGetParentConfigName(child);
      // A child whose parent name no longer matches the old parent moves below the new
      // configuration, such as "a.b.c" kept under "a" when "a.b" arrives, provided it holds no
      // parent name of its own.
      bool move = child && child != c && childParent && TosStringCmp(childParent, parentName) != 0;
      TosMemoryFree(childParent);
      if (move) {
        it = ccgIntlStringGroupIterRem(it);
        ccgIntlObjCfgAddChild(c, child);
      } else {
        it = ccgIntlStringGroupIterNext(it);
      }
      ccgIntlReleaseObjCfg(child);
    }
    ccgIntlObjCfgAddChild(parent, c);
  }
  ccgIntlReleaseObjCfg(parent);
  TosMemoryFree(parentName);
  ccgIntlStringGroupAdd(names, c->name);
}

void CCgLogMgrAddCfg(CCgObjCfg* c) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlLogMgrAddCfg(c);
}

void ccgIntlLogMgrRemCfg(CCgObjCfg* c) {
  if (!c || !c->name || !initialised || !ccgIntlStringToObjCfgMapHasKey(configs, c->name)) return;
  ccgIntlAcquireObjCfg(c);  // the map's reference goes now
  ccgIntlStringToObjCfgMapRem(configs, c->name);
  CCgObjCfg* parent = ccgIntlObjCfgGetParent(c);
  // A configuration that is its own parent counts as having none, so its children are not handed
  // back to the one being removed.
  if (parent == c) {
    ccgIntlReleaseObjCfg(parent);
    parent = nullptr;
  }
  if (parent) ccgIntlObjCfgRemChild(parent, c);
  // The children move up to the removed configuration's parent; without a parent they are only
  // detached and stay registered.
  for (CCgStringGroupIter it = ccgIntlStringGroupIterator(c->children); it;) {
    CCgObjCfg* child = ccgIntlLogMgrGetCfg(it->value);
    it = ccgIntlStringGroupIterRem(it);
    if (parent && child && child != parent) ccgIntlObjCfgAddChild(parent, child);
    ccgIntlReleaseObjCfg(child);
  }
  ccgIntlReleaseObjCfg(parent);
  ccgIntlStringGroupRem(names, c->name);
  ccgIntlReleaseObjCfg(c);
}

void CCgLogMgrRemCfg(CCgObjCfg* c) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlLogMgrRemCfg(c);
}

void ccgIntlLogMgrUpdateCfg(CCgObjCfg* c) {
  if (!c || !c->name || !ccgIntlStringToObjCfgMapHasKey(configs, c->name)) return;
  // This reference keeps the configuration alive between removal and adding. Doing both links it
  // into the tree again according to its present parent name.
  ccgIntlAcquireObjCfg(c);
  ccgIntlLogMgrRemCfg(c);
  ccgIntlLogMgrAddCfg(c);
  ccgIntlReleaseObjCfg(c);
}

void CCgLogMgrUpdateCfg(CCgObjCfg* c) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlLogMgrUpdateCfg(c);
}

CCgStringGroupIter CCgLogMgrConfigNames() {
  CCgApiLock lock;
  return lock.held() ? ccgIntlStringGroupIterator(names) : nullptr;
}

// The caller releases the result. A new configuration is returned even if it could not be
// registered; only the root name or a failed allocation gives null.
CCgObjCfg* ccgIntlLogMgrGetCfg(const char* name) {
  if (IsRoot(name)) return nullptr;
  if (CCgObjCfg* c = ccgIntlStringToObjCfgMapGet(configs, name)) return c;
  CCgObjCfg* c = ccgIntlAllocObjCfg(name);
  ccgIntlLogMgrAddCfg(c);
  return c;
}

CCgObjCfg* CCgLogMgrGetCfg(const char* name) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlLogMgrGetCfg(name) : nullptr;
}

bool ccgIntlLogMgrHasCfg(const char* name) { return ccgIntlStringToObjCfgMapHasKey(configs, name); }

bool CCgLogMgrHasCfg(const char* name) {
  CCgApiLock lock;
  return lock.held() && ccgIntlLogMgrHasCfg(name);
}

bool ccgIntlLogMgrApplyCfg(CCgObject* object, const char* name) {
  if (!object || IsRoot(name)) return false;
  CCgObjCfg* own = ccgIntlLogMgrGetCfg(name);
  if (!own) return false;
  // Later settings overwrite earlier ones: if "a" sets a level to 1 and "a.b" sets it to 2, an
  // object given "a.b" ends with 2.
  for (const std::string& n : Lineage(name)) {
    CCgObjCfg* c = ccgIntlLogMgrGetCfg(n.c_str());
    // Snapshot the keys and values first: setting a property may change configurations.
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> props;
    for (CCgStringToStringMapIter it = c && c->props ? c->props->head : nullptr; it; it = it->next)
      props.push_back({it->key, {it->value != nullptr, it->value ? it->value : ""}});
    ccgIntlReleaseObjCfg(c);
    // The flag keeps a null value apart from an empty one, which the copied string alone could not
    // do.
    for (const auto& p : props)
      ccgIntlSetObjProp(object, p.first.c_str(), p.second.first ? p.second.second.c_str() : nullptr);
  }
  ccgIntlReleaseObjCfg(own);
  return true;
}

bool CCgLogMgrApplyCfg(CCgObject* object, const char* name) {
  CCgApiLock lock;
  return lock.held() && ccgIntlLogMgrApplyCfg(object, name);
}

bool ccgLogMgrAddCfgFromFile(const char* cfgName, const char* property, const char* value) {
  if (!cfgName || !property || !value || !*cfgName || !*property) return false;
  // This has to be asked before the lookup, which creates a missing configuration. Only one
  // created by this call is marked as coming from the file.
  bool known = ccgIntlLogMgrHasCfg(cfgName);
  CCgObjCfg* c = ccgIntlLogMgrGetCfg(cfgName);
  if (!c) return false;
  ccgIntlSetObjCfgProp(c, property, value);
  if (!known) c->fromFile = 1;
  ccgIntlReleaseObjCfg(c);
  return true;
}
