// Configurations and the log manager: the hierarchy by dotted names, inherited look-up,
// application to objects, cycles of recorded parent names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;

// Checks the log manager's registry of configurations: parents found by dotted prefix, lists of
// children, inherited properties, application to objects and entries read from a file. Small
// helpers fetch a configuration by name, ask one question and release it. Fetching an unknown name
// registers it, so the order of the fetches shapes the hierarchy. Functions whose names start with
// a lower-case ccg are called here with the API lock held.
std::string ParentName(const char* name) {
  CCgObjCfg* c = CCgLogMgrGetCfg(name);
  CCgApiLock lock;
  char* p = ccgLogMgrGetParentConfigName(c);
  std::string s = p ? p : "<null>";
  TosMemoryFree(p);
  ccgIntlReleaseObjCfg(c);
  return s;
}

// Walks the group in place, so the names belong to the configuration; they are copied before it is
// released.
std::vector<std::string> Children(const char* name) {
  std::vector<std::string> out;
  CCgObjCfg* c = CCgLogMgrGetCfg(name);
  for (CCgStringGroupIter it = CCgObjCfgChildrenNames(c); it; it = it->next) out.push_back(it->value);
  CCgReleaseObjCfg(c);
  return out;
}

std::string Inherited(const char* name, const char* key) {
  CCgObjCfg* c = CCgLogMgrGetCfg(name);
  bool found = false;
  char* v = CCgGetObjCfgProp(c, key, &found);
  std::string s = found ? (v ? v : "<null>") : "<none>";
  TosMemoryFree(v);
  CCgReleaseObjCfg(c);
  return s;
}

// Wrapped around a fetch, this registers a name and gives back only the caller's reference; the
// configuration stays in the registry.
void Release(CCgObjCfg* c) { CCgReleaseObjCfg(c); }

TEST_F(ToolkitTest, ParentIsTheLongestRegisteredPrefix) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  Release(CCgLogMgrGetCfg("a"));
  Release(CCgLogMgrGetCfg("a.b.c"));
  // "a.b" is not registered yet, so the longest known prefix of "a.b.c" is "a".
  EXPECT_EQ(ParentName("a.b.c"), "a");
  Release(CCgLogMgrGetCfg("a.b"));
  Release(CCgLogMgrGetCfg("a.b.d"));
  EXPECT_EQ(ParentName("a.b.d"), "a.b");
  EXPECT_EQ(ParentName("a.b.c"), "a");  // recorded when it was registered
  // A name without a registered prefix falls to the root, written "/".
  EXPECT_EQ(ParentName("a"), "/");
  // Children appear in the order of registration. "a.b.d" is missing because it belongs to "a.b".
  EXPECT_EQ(Children("a"), (std::vector<std::string>{"a.b.c", "a.b"}));
  EXPECT_EQ(Children("a.b"), (std::vector<std::string>{"a.b.d"}));
}

TEST_F(ToolkitTest, RootAndNullAreNoConfigurations) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  // The root can be named as a parent but cannot be fetched as a configuration.
  EXPECT_EQ(CCgLogMgrGetCfg("/"), nullptr);
  EXPECT_EQ(CCgLogMgrGetCfg(nullptr), nullptr);
  // Asking whether a name exists does not register it; the fetch on the next line does.
  EXPECT_FALSE(CCgLogMgrHasCfg("x.y"));
  Release(CCgLogMgrGetCfg("x.y"));
  EXPECT_TRUE(CCgLogMgrHasCfg("x.y"));
  EXPECT_FALSE(CCgLogMgrApplyCfg(nullptr, "x.y"));
}

TEST_F(ToolkitTest, ConfigNamesInOrderAndUnregistering) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  for (const char* n : {"p", "p.c1", "p.m", "p.m.c2"}) Release(CCgLogMgrGetCfg(n));
  std::vector<std::string> names;
  for (CCgStringGroupIter it = CCgLogMgrConfigNames(); it; it = it->next)
    if (it->value[0] == 'p') names.push_back(it->value);  // the toolkit's own come first
  EXPECT_EQ(names, (std::vector<std::string>{"p", "p.c1", "p.m", "p.m.c2"}));
  // This reference keeps the configuration alive after it is removed, so it can be added again
  // below.
  CCgObjCfg* m = CCgLogMgrGetCfg("p.m");
  CCgLogMgrRemCfg(m);
  EXPECT_FALSE(CCgLogMgrHasCfg("p.m"));
  // Its child moved under its parent, behind the parent's own children.
  EXPECT_EQ(Children("p"), (std::vector<std::string>{"p.c1", "p.m.c2"}));
  names.clear();
  for (CCgStringGroupIter it = CCgLogMgrConfigNames(); it; it = it->next)
    if (it->value[0] == 'p') names.push_back(it->value);
  EXPECT_EQ(names, (std::vector<std::string>{"p", "p.c1", "p.m.c2"}));
  CCgLogMgrUpdateCfg(m);  // no longer registered: nothing
  EXPECT_FALSE(CCgLogMgrHasCfg("p.m"));
  // Unlike the update, an explicit add registers the configuration again.
  CCgLogMgrAddCfg(m);
  EXPECT_TRUE(CCgLogMgrHasCfg("p.m"));
  Release(m);
}

TEST_F(ToolkitTest, ApplyingSetsAncestorsFirst) {
  // "x.y" has no class of its own and takes it from "x". The level of "x" is applied first and
  // that of "x.y" over it, so the object ends at WARN, not INFO.
  ASSERT_TRUE(Open("x.className=ccg_basiclogger\nx.level=INFO\nx.y.level=WARN\n"));
  CCgObject* o = CCgGetObject("x.y", nullptr);  // the class from x
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->level.load(), CCG_LEVEL_WARN);
  char* level = CCgGetObjProp(o, "level", nullptr);
  EXPECT_STREQ(level, "WARN");
  TosMemoryFree(level);
  // Another application reaches the object again, ancestors first.
  CCgObjCfg* x = CCgLogMgrGetCfg("x");
  CCgSetObjCfgProp(x, "level", "ERROR");
  CCgObjCfg* xy = CCgLogMgrGetCfg("x.y");
  CCgSetObjCfgProp(xy, "logging", "off");
  EXPECT_TRUE(o->enabled.load());  // configurations tell no object
  // "x" now says ERROR, yet the level ends at WARN because "x.y" is applied last. In the reverse
  // order, ERROR would stay. The new "logging" value takes effect only with this call.
  EXPECT_TRUE(CCgLogMgrApplyCfg(o, "x.y"));
  EXPECT_FALSE(o->enabled.load());
  EXPECT_EQ(o->level.load(), CCG_LEVEL_WARN);
  Release(xy);
  Release(x);
  CCgReleaseObject(o);
}

TEST_F(ToolkitTest, InheritedPropertiesFollowRecordedParents) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObjCfg* a = CCgLogMgrGetCfg("a");
  CCgSetObjCfgProp(a, "k", "from a");
  CCgSetObjCfgPropInt(a, "n", 17);
  CCgObjCfg* ab = CCgLogMgrGetCfg("a.b");
  // "a.b" has no "k", so the look-up goes on to its recorded parent.
  EXPECT_EQ(Inherited("a.b", "k"), "from a");
  bool found = false;
  EXPECT_EQ(CCgGetObjCfgPropInt(ab, "n", &found), 17);
  EXPECT_TRUE(found);
  EXPECT_EQ(Inherited("a.b", "missing"), "<none>");
  CCgSetObjCfgProp(ab, "k", nullptr);  // its own null value hides the parent's
  EXPECT_EQ(Inherited("a.b", "k"), "<null>");
  CCgObjCfgSetFromFile(ab, true);
  EXPECT_TRUE(CCgObjCfgIsFromFile(ab));
  Release(ab);
  Release(a);
}

TEST_F(ToolkitTest, ACycleOfParentsEndsTheLookUpAndTheApplication) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObjCfg* p = CCgLogMgrGetCfg("cyc.p");
  CCgObjCfg* q = CCgLogMgrGetCfg("cyc.q");
  CCgSetObjCfgProp(p, "className", "ccg_basiclogger");
  CCgSetObjCfgProp(q, "level", "ERROR");
  // Each becomes the parent of the other, so a walk that just followed parents would never end.
  CCgObjCfgSetParent(p, q);
  CCgObjCfgSetParent(q, p);
  // The cycle must not cut the search short either: each configuration still finds what only the
  // other one holds.
  EXPECT_EQ(Inherited("cyc.p", "level"), "ERROR");
  EXPECT_EQ(Inherited("cyc.q", "className"), "ccg_basiclogger");
  // A key that neither has is the case that would loop forever without a stop.
  EXPECT_EQ(Inherited("cyc.p", "none"), "<none>");
  CCgObject* o = CCgGetObject("cyc.p", nullptr);
  ASSERT_NE(o, nullptr);
  // The class is the object's own configuration's, the level comes from its parent: application
  // also passes through both and ends.
  EXPECT_EQ(o->level.load(), CCG_LEVEL_ERROR);
  CCgReleaseObject(o);
  Release(q);
  Release(p);
}

TEST_F(ToolkitTest, PropertyFileEntries) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgApiLock lock;
  // An entry needs a configuration name and a property name, neither empty nor null. An empty
  // value is accepted.
  EXPECT_FALSE(ccgLogMgrAddCfgFromFile("", "p", "v"));
  EXPECT_FALSE(ccgLogMgrAddCfgFromFile("c", "", "v"));
  EXPECT_FALSE(ccgLogMgrAddCfgFromFile(nullptr, "p", "v"));
  EXPECT_TRUE(ccgLogMgrAddCfgFromFile("c", "p", ""));
  // A later entry for the same property replaces the earlier one.
  EXPECT_TRUE(ccgLogMgrAddCfgFromFile("c", "p", "later"));
  CCgObjCfg* c = ccgIntlLogMgrGetCfg("c");
  EXPECT_TRUE(c->fromFile);
  // Peek lends the string held by the map, so nothing is freed here.
  EXPECT_STREQ(ccgIntlStringToStringMapPeek(c->props, "p", nullptr), "later");
  ccgIntlReleaseObjCfg(c);
}

}  // namespace
