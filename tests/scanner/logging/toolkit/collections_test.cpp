// The collections: groups, maps and lists with the ownership rules of their members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;

// Exercises the containers through their C interface: string maps, sets and lists, parameter
// lists, listener groups and object maps. Two helpers walk a map or a list into a vector and free
// each string the iterator hands out, because those belong to the caller. The plain tests pin
// order, duplicates and the treatment of null. The fixture tests open the toolkit and watch
// reference counts to see when a container takes or drops its hold on an object.
std::vector<std::string> Keys(CCgStringToStringMap* m) {
  std::vector<std::string> keys;
  for (CCgStringToStringMapIter it = CCgStringToStringMapIterator(m); CCgStringToStringMapIterHasNext(it);
       it = CCgStringToStringMapIterNext(it)) {
    char* k = CCgStringToStringMapIterGetKey(it);
    keys.push_back(k);
    TosMemoryFree(k);
  }
  return keys;
}

std::vector<std::string> Strings(CCgStringList* l) {
  std::vector<std::string> out;
  for (CCgStringListIter it = CCgStringListIterator(l); CCgStringListIterHasNext(it); it = CCgStringListIterNext(it)) {
    char* s = CCgStringListIterGet(it);
    out.push_back(s);
    TosMemoryFree(s);
  }
  return out;
}

// The sort passes pointers to the stored values, as qsort does. A value is itself a char*, so one
// more dereference is needed to reach the text.
int CompareStrings(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

TEST(CollectionsTest, MapPutReplacesInPlaceAndKeepsOrder) {
  CCgStringToStringMap* m = CCgAllocStringToStringMap();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(CCgStringToStringMapPut(m, "a", "1"));
  EXPECT_TRUE(CCgStringToStringMapPut(m, "b", "2"));
  EXPECT_TRUE(CCgStringToStringMapPut(m, "c", "3"));
  // Putting an existing key changes its value where it stands: "a" stays first and now reads "9".
  EXPECT_TRUE(CCgStringToStringMapPut(m, "a", "9"));
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "b", "c"}));
  char* v = CCgStringToStringMapGet(m, "a");
  EXPECT_STREQ(v, "9");
  TosMemoryFree(v);
  CCgStringToStringMapRem(m, "b");
  // Removing a key that is not there changes nothing.
  CCgStringToStringMapRem(m, "missing");
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "c"}));
  // Takes the tail first and then the only entry left, so both ends of the chain have to be
  // updated.
  CCgStringToStringMapRem(m, "c");
  CCgStringToStringMapRem(m, "a");
  // An empty map has a null iterator.
  EXPECT_EQ(CCgStringToStringMapIterator(m), nullptr);
  EXPECT_TRUE(CCgStringToStringMapPut(m, "d", "4"));  // head and tail mended after emptying
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"d"}));
  CCgFreeStringToStringMap(m);
}

TEST(CollectionsTest, NullValueIsStoredAndReadsAsNull) {
  CCgStringToStringMap* m = CCgAllocStringToStringMap();
  EXPECT_TRUE(CCgStringToStringMapPut(m, "k", nullptr));
  // Null is also what a missing key returns, so only HasKey can tell a stored null from no entry.
  EXPECT_EQ(CCgStringToStringMapGet(m, "k"), nullptr);
  EXPECT_TRUE(CCgStringToStringMapHasKey(m, "k"));
  EXPECT_FALSE(CCgStringToStringMapHasKey(m, "other"));
  CCgStringToStringMap* copy = CCgCopyStringToStringMap(m);
  EXPECT_TRUE(CCgStringToStringMapHasKey(copy, "k"));
  CCgFreeStringToStringMap(copy);
  CCgFreeStringToStringMap(m);
}

// Each function accepts a null container and answers with false, null or no effect, so callers can
// pass on a failed allocation without a check of their own.
TEST(CollectionsTest, NullCollectionsGiveEmptyResults) {
  EXPECT_FALSE(CCgStringToStringMapPut(nullptr, "k", "v"));
  EXPECT_EQ(CCgStringToStringMapGet(nullptr, "k"), nullptr);
  EXPECT_FALSE(CCgStringToStringMapHasKey(nullptr, "k"));
  EXPECT_EQ(CCgStringToStringMapIterator(nullptr), nullptr);
  EXPECT_EQ(CCgCopyStringToStringMap(nullptr), nullptr);
  CCgFreeStringToStringMap(nullptr);
  EXPECT_FALSE(CCgStringGroupAdd(nullptr, "x"));
  EXPECT_FALSE(CCgStringGroupRem(nullptr, "x"));
  EXPECT_EQ(CCgStringGroupIterRem(nullptr), nullptr);
  EXPECT_FALSE(CCgListenerGroupAdd(nullptr, nullptr));
  EXPECT_FALSE(CCgStringListAppend(nullptr, "x"));
  EXPECT_EQ(CCgStringListGetIndex(nullptr, 0), nullptr);
  CCgStringListRemLink(nullptr, nullptr);
  CCgSortStringList(nullptr, CompareStrings);
  EXPECT_EQ(CCgParmListGetLink(nullptr, nullptr), nullptr);
  CCgStringToStringMap* m = CCgAllocStringToStringMap();
  // A null key is refused and leaves no half-made entry behind, which the null iterator shows.
  // Contrast the null value, which is stored.
  EXPECT_FALSE(CCgStringToStringMapPut(m, nullptr, "v"));
  EXPECT_EQ(CCgStringToStringMapIterator(m), nullptr);
  CCgFreeStringToStringMap(m);
}

TEST(CollectionsTest, GroupIsASetAndIterRemEmptiesIt) {
  CCgStringGroup* g = CCgAllocStringGroup();
  EXPECT_TRUE(CCgStringGroupAdd(g, "x"));
  EXPECT_TRUE(CCgStringGroupAdd(g, "y"));
  // False means that the value was already in the group, not that the call failed.
  EXPECT_FALSE(CCgStringGroupAdd(g, "x"));
  EXPECT_TRUE(CCgStringGroupAdd(g, "z"));
  EXPECT_NE(CCgStringGroupGetLink(g, "y"), nullptr);
  EXPECT_EQ(CCgStringGroupGetLink(g, "w"), nullptr);
  int n = 0;
  // IterRem removes the current entry and returns the next one, so it takes the place of the usual
  // step; calling IterNext as well would use an entry that is gone. Three passes leave the group
  // empty.
  for (CCgStringGroupIter it = CCgStringGroupIterator(g); it; it = CCgStringGroupIterRem(it)) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(CCgStringGroupIterator(g), nullptr);
  EXPECT_TRUE(CCgStringGroupAdd(g, "again"));
  EXPECT_TRUE(CCgStringGroupRem(g, "again"));
  EXPECT_FALSE(CCgStringGroupRem(g, "again"));
  CCgFreeStringGroup(g);
}

TEST(CollectionsTest, ListIndexLinksAndSort) {
  CCgStringList* l = CCgAllocStringList();
  for (const char* s : {"pear", "apple", "fig"}) EXPECT_TRUE(CCgStringListAppend(l, s));
  EXPECT_TRUE(CCgStringListAppend(l, "fig"));  // lists keep duplicates
  EXPECT_EQ(l->count, 4);
  // With four entries the valid indexes are 0 to 3; those on either side give null.
  EXPECT_EQ(CCgStringListGetIndex(l, -1), nullptr);
  EXPECT_EQ(CCgStringListGetIndex(l, 4), nullptr);
  // GetIndex lends the list's own string, so it is not freed here, unlike the strings from an
  // iterator.
  EXPECT_STREQ(CCgStringListGetIndex(l, 3), "fig");
  // The link is found by value and a single node is removed, so one of the two "fig" entries
  // stays.
  CCgStringListRemLink(l, CCgStringListGetLink(l, "fig"));
  EXPECT_EQ(l->count, 3);
  // Kept to show that sorting leaves the nodes in place. A caller holding a node across a sort
  // therefore still has a valid node, but possibly with another value.
  CCgStringListNode* first = l->head;
  CCgSortStringList(l, CompareStrings);
  EXPECT_EQ(Strings(l), (std::vector<std::string>{"apple", "fig", "pear"}));
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(l->head, first);  // the same nodes, values moved
  CCgStringList* copy = CCgCopyStringList(l);
  EXPECT_EQ(Strings(copy), Strings(l));
  CCgFreeStringList(copy);
  CCgFreeStringList(l);
}

TEST(CollectionsTest, ParmListCopiesAndComparesParameters) {
  CCgParmList* l = CCgAllocParmList();
  CCgParm p{};
  p.type = CCG_PARM_STRING;
  char text[] = "abc";
  p.v.s = text;
  EXPECT_TRUE(CCgParmListAppend(l, &p));
  text[0] = 'X';  // the list holds its own copy
  EXPECT_STREQ(CCgParmListGetIndex(l, 0)->v.s, "abc");
  CCgParm q{};
  q.type = CCG_PARM_STRING;
  // The cast is harmless because q is only compared: it is neither written through nor freed.
  q.v.s = const_cast<char*>("abc");
  // The match is by type and content; q's text lies at another address than the list's copy.
  EXPECT_NE(CCgParmListGetLink(l, &q), nullptr);
  // The iterator hands out a parameter the caller must free, whereas GetIndex above returned the
  // one inside the list.
  CCgParm* handed = CCgParmListIterGet(CCgParmListIterator(l));
  EXPECT_TRUE(CCgCmpParms(handed, &q));
  CCgFreeParm(handed);
  CCgFreeParmList(l);
}

TEST_F(ToolkitTest, ListenerGroupHoldsOneReferencePerListener) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* h = CCgGetObject("handlers.h", "ccg_consolehandler");
  // Counts are compared with this starting value, since the toolkit may hold references of its
  // own.
  int32_t before = h->refs;
  CCgListenerGroup* g = CCgAllocListenerGroup();
  EXPECT_TRUE(CCgListenerGroupAdd(g, h));
  // A refused duplicate must not take a reference, or the later removal would leave the count one
  // too high.
  EXPECT_FALSE(CCgListenerGroupAdd(g, h));
  EXPECT_EQ(h->refs, before + 1);
  // Reading through the iterator adds a reference for the caller, making two above the start, and
  // the caller has to release it.
  CCgObject* got = CCgListenerGroupIterGet(CCgListenerGroupIterator(g));
  EXPECT_EQ(got, h);
  EXPECT_EQ(h->refs, before + 2);
  CCgReleaseObject(got);
  EXPECT_TRUE(CCgListenerGroupRem(g, h));
  EXPECT_EQ(h->refs, before);
  CCgFreeListenerGroup(g);
  CCgReleaseObject(h);
}

TEST_F(ToolkitTest, ObjectMapReleasesTheReplacedValue) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* a = CCgGetObject("handlers.a", "ccg_consolehandler");
  CCgObject* b = CCgGetObject("handlers.b", "ccg_consolehandler");
  int32_t ra = a->refs, rb = b->refs;
  CCgStringToObjMap* m = CCgAllocStringToObjMap();
  EXPECT_TRUE(CCgStringToObjMapPut(m, "k", a));
  EXPECT_EQ(a->refs, ra + 1);
  // Replacing the value drops the reference to the old object and takes one to the new: a returns
  // to ra while b rises to rb + 1.
  EXPECT_TRUE(CCgStringToObjMapPut(m, "k", b));
  EXPECT_EQ(a->refs, ra);
  EXPECT_EQ(b->refs, rb + 1);
  // A null object is a value like any other: the key is there, its value is null.
  EXPECT_TRUE(CCgStringToObjMapPut(m, "k", nullptr));
  EXPECT_EQ(b->refs, rb);
  EXPECT_TRUE(CCgStringToObjMapHasKey(m, "k"));
  EXPECT_EQ(CCgStringToObjMapGet(m, "k"), nullptr);
  // Puts b back so that freeing the map has a reference to drop; with the null value still in
  // place, the last count check would prove nothing.
  EXPECT_TRUE(CCgStringToObjMapPut(m, "k", b));
  CCgFreeStringToObjMap(m);
  EXPECT_EQ(b->refs, rb);
  CCgReleaseObject(a);
  CCgReleaseObject(b);
}

}  // namespace
