/*
 * Tests the linked list of snapshot volumes: finding a node, copying one node or a whole list,
 * joining lists and freeing them. The tests build source lists in a small helper whose strings are
 * literals, pass them to the list functions and read the result back as "source>target" texts.
 * Lists made by the copy functions belong to the test, which must free them with freeSnapList,
 * while the helper's own nodes must never be passed to it.
 */
#include "common/cu/snaplist.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"

namespace {

// Nodes kept alive for the test; strings point at literals (the list copy owns its own).
struct SnapNodes {
  std::vector<kvtSnapVolumeList_t> nodes;
  // The vector gets its full size up front and never grows, because the next pointers aim into its
  // storage. Adding nodes later could move that storage and leave them dangling.
  SnapNodes(std::initializer_list<std::pair<const char*, const char*>> init) : nodes(init.size()) {
    const std::vector<std::pair<const char*, const char*>> pairs(init);
    for (size_t i = 0; i < pairs.size(); ++i) {
      nodes[i] = {};
      nodes[i].sourceName = const_cast<char*>(pairs[i].first);
      nodes[i].targetName = const_cast<char*>(pairs[i].second);
      nodes[i].next = i + 1 < pairs.size() ? &nodes[i + 1] : nullptr;
    }
  }
  kvtSnapVolumeList_t* head() { return nodes.empty() ? nullptr : &nodes[0]; }
};

// A missing name shows as "-", so a node without a target reads "/a>-" and null is never put into
// a string.
std::vector<std::string> snapPairs(const kvtSnapVolumeList_t* l) {
  std::vector<std::string> out;
  for (; l; l = l->next)
    out.push_back(std::string(l->sourceName ? l->sourceName : "-") + ">" + (l->targetName ? l->targetName : "-"));
  return out;
}

TEST(SnapList, DuplicateAndConflictTests) {
  SnapNodes list({{"/a", "/sa"}, {"/b", "/sb"}});
  // A node is found when source and target both match, and conflicts when just one of them does:
  // "/a" with "/other" shares its source, "/c" with "/sb" its target. A node without names is
  // neither.
  struct {
    const char* src;
    const char* tgt;
    int found, conflict;
  } rows[] = {{"/a", "/sa", 1, 0}, {"/a", "/other", 0, 1}, {"/c", "/sb", 0, 1}, {"/c", "/sc", 0, 0},
              {"/A", "/sa", 0, 1},  // names are compared exactly
              {nullptr, nullptr, 0, 0}};
  for (const auto& r : rows) {
    kvtSnapVolumeList_t n = {};
    n.sourceName = const_cast<char*>(r.src);
    n.targetName = const_cast<char*>(r.tgt);
    // Starts at a value no row expects, so a call that leaves it unset fails the check.
    int conflict = -1;
    EXPECT_EQ(IsSnapNodeInList(list.head(), &n, &conflict), r.found) << (r.src ? r.src : "null");
    EXPECT_EQ(conflict, r.conflict) << (r.src ? r.src : "null");
  }
}

TEST(SnapList, CopyReplacesOrMergesAndSkipsDuplicates) {
  SnapNodes src({{"/a", "/sa"}, {"/b", "/sb"}, {"/a", "/sa"}});
  src.nodes[0].kind = 7;
  src.nodes[0].value1 = 11;
  src.nodes[0].optionValue = 99;  // no option name: not copied
  src.nodes[1].optionName = const_cast<char*>("opt");
  src.nodes[1].optionValue = 42;
  src.nodes[1].volumeName = const_cast<char*>("");  // empty becomes absent
  src.nodes[1].name5 = const_cast<char*>("five");
  kvtSnapVolumeList_t* target = nullptr;
  ASSERT_EQ(CopySnapList(src.head(), &target, 1), 0);
  EXPECT_EQ(snapPairs(target), (std::vector<std::string>{"/a>/sa", "/b>/sb"})) << "the second /a is a duplicate";
  EXPECT_EQ(target->kind, 7);
  EXPECT_EQ(target->value1, 11u);
  EXPECT_EQ(target->optionValue, 0u);
  EXPECT_NE(target->sourceName, src.nodes[0].sourceName) << "strings are copies";
  EXPECT_STREQ(target->next->optionName, "opt");
  EXPECT_EQ(target->next->optionValue, 42u);
  EXPECT_EQ(target->next->volumeName, nullptr);
  EXPECT_STREQ(target->next->name5, "five");

  // Merging a node already listed skips it; one sharing only its target fails and
  // leaves the list as it was.
  SnapNodes again({{"/c", "/sc"}, {"/a", "/sa"}});
  ASSERT_EQ(CopySnapList(again.head(), &target, 1), 0);
  EXPECT_EQ(snapPairs(target), (std::vector<std::string>{"/a>/sa", "/b>/sb", "/c>/sc"}));
  SnapNodes clash({{"/d", "/sd"}, {"/e", "/sb"}});
  // "/d" alone would be acceptable and comes before the clash, yet it must not appear in the list
  // either: the merge takes all new nodes or none.
  EXPECT_EQ(CopySnapList(clash.head(), &target, 1), SNAP_RC_TWICE);
  EXPECT_EQ(snapPairs(target), (std::vector<std::string>{"/a>/sa", "/b>/sb", "/c>/sc"}));
  SnapNodes clashNew({{"/f", "/sf"}, {"/f", "/sg"}});
  EXPECT_EQ(CopySnapList(clashNew.head(), &target, 1), SNAP_RC_TWICE) << "a conflict inside the new nodes";

  // Without merge the copy replaces the list; an empty source changes nothing.
  kvtSnapVolumeList_t* old = target;
  SnapNodes other({{"/x", "/sx"}});
  ASSERT_EQ(CopySnapList(other.head(), &target, 0), 0);
  EXPECT_EQ(snapPairs(target), (std::vector<std::string>{"/x>/sx"}));
  freeSnapList(old, 1);
  kvtSnapVolumeList_t* before = target;
  // A null source is not an error, and the list keeps its very pointer even though merge is off.
  EXPECT_EQ(CopySnapList(nullptr, &target, 0), 0);
  EXPECT_EQ(target, before);
  freeSnapList(target, 1);
}

TEST(SnapList, OneNodeCopyLeavesTheLastNameAndListsJoin) {
  kvtSnapVolumeList_t n = {};
  n.sourceName = const_cast<char*>("/a");
  n.name4 = const_cast<char*>("four");
  n.name5 = const_cast<char*>("five");
  kvtSnapVolumeList_t* c = nullptr;
  ASSERT_EQ(copyOneSnapElement(&n, &c), 0);
  EXPECT_STREQ(c->name4, "four");
  // The one-node copy leaves name5 empty, unlike CopySnapList, which copied it in the test above.
  EXPECT_EQ(c->name5, nullptr);
  EXPECT_EQ(c->next, nullptr);
  kvtSnapVolumeList_t* d = nullptr;
  ASSERT_EQ(copyOneSnapElement(&n, &d), 0);
  // With no first list the second becomes the result.
  EXPECT_EQ(concatSnapList(nullptr, d), d);
  kvtSnapVolumeList_t* list = nullptr;
  appendElementToSnapList(c, &list);
  EXPECT_EQ(list, c);
  EXPECT_EQ(concatSnapList(list, d), c);
  // Joining links the nodes themselves and copies nothing, so d now belongs to the list and is
  // freed with it below.
  EXPECT_EQ(c->next, d);
  initSnapList(list);
  // Strings only: the nodes stay, emptied.
  freeSnapList(list, 0);
  // The nodes can still be read after this call, and d is checked too because the strings go all
  // along the list.
  EXPECT_EQ(c->sourceName, nullptr);
  EXPECT_EQ(d->name4, nullptr);
  freeSnapList(list, 1);
  EXPECT_EQ(copyOneSnapElement(nullptr, &c), RC_INVALID_PARM);
}

}  // namespace
