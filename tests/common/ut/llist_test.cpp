// Plain linked list LinkedList_t.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"

namespace {

std::vector<std::string> destroyed;  // data names, in the order destructors ran

void recordDestructor(void* data) { destroyed.push_back(static_cast<const char*>(data)); }

class LinkedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    list = new_LinkedList(nullptr, 0);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override { delete_LinkedList(list); }

  llNode_t* add(const char* s) { return list->llInsertAtBottom(list, const_cast<char*>(s)); }
  std::string contents() {
    std::string out;
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n))
      out += static_cast<const char*>(list->llGetData(list, n)) + std::string(" ");
    return out;
  }

  LinkedList_t* list = nullptr;
};

TEST_F(LinkedListTest, EmptyList) {
  EXPECT_EQ(list->llIsEmpty(list), 1);
  EXPECT_EQ(list->llGetNumItems(list), 0u);
  EXPECT_EQ(list->llGetMemPool(list), 0);
  EXPECT_EQ(list->llGetNextItem(list, nullptr), nullptr);
  for (uint32_t i : {0u, 1u, 100u}) EXPECT_EQ(list->llGetItemAt(list, i), nullptr) << i;
  EXPECT_EQ(list->llDeleteItem(list, nullptr), 0);
  EXPECT_EQ(list->llFindItem(list, const_cast<char*>("a"), ListSearchForString), nullptr);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
}

TEST_F(LinkedListTest, InsertsKeepOrderAndEnds) {
  add("b");
  add("c");
  llNode_t* a = list->llInsertAtTop(list, const_cast<char*>("a"));
  EXPECT_EQ(contents(), "a b c ");
  EXPECT_EQ(list->llIsEmpty(list), 0);
  EXPECT_EQ(list->llGetNumItems(list), 3u);
  EXPECT_EQ(list->head, a);
  EXPECT_EQ(list->tail->next, nullptr);
  EXPECT_STREQ(static_cast<char*>(list->tail->data), "c");
  EXPECT_EQ(list->llGetItemAt(list, 3), nullptr);
  EXPECT_STREQ(static_cast<char*>(list->llGetItemAt(list, 2)->data), "c");
}

TEST_F(LinkedListTest, InsertAtTopOnEmptySetsTail) {
  llNode_t* n = list->llInsertAtTop(list, const_cast<char*>("x"));
  EXPECT_EQ(list->head, n);
  EXPECT_EQ(list->tail, n);
}

TEST_F(LinkedListTest, InsertAtTopClearsCache) {
  add("b");
  add("c");
  ASSERT_NE(list->llGetItemAt(list, 1), nullptr);
  EXPECT_EQ(list->cacheIndex, 1u);
  llNode_t* a = list->llInsertAtTop(list, const_cast<char*>("a"));
  EXPECT_EQ(list->cacheNode, nullptr);
  EXPECT_EQ(list->llGetItemAt(list, 0), a);
  EXPECT_STREQ(static_cast<char*>(list->llGetItemAt(list, 1)->data), "b");
}

TEST_F(LinkedListTest, IndexLoopUsesCache) {
  const char* names[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
  for (const char* s : names) add(s);
  for (uint32_t i = 0; i < 6; ++i) {
    llNode_t* n = list->llGetItemAt(list, i);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(static_cast<char*>(n->data), names[i]);
    EXPECT_EQ(list->cacheNode, n);
    EXPECT_EQ(list->cacheIndex, i);
  }
  // Going back starts again from the head.
  EXPECT_STREQ(static_cast<char*>(list->llGetItemAt(list, 1)->data), "n1");
  // Out of range leaves the cache alone.
  EXPECT_EQ(list->llGetItemAt(list, 6), nullptr);
  EXPECT_EQ(list->cacheIndex, 1u);
}

struct DeleteCase {
  const char* name;
  uint32_t cachedAt;   // index fetched before the delete
  uint32_t deleteAt;   // index deleted
  bool cacheKept;
  const char* after;   // contents afterwards
};

TEST_F(LinkedListTest, DeleteAndCacheTable) {
  const DeleteCase cases[] = {
      {"after the cached index keeps the cache", 1, 3, true, "n0 n1 n2 n4 "},
      {"at the cached index clears it", 2, 2, false, "n0 n1 n3 n4 "},
      {"before the cached index clears it", 3, 0, false, "n1 n2 n3 n4 "},
      {"the tail", 0, 4, true, "n0 n1 n2 n3 "},
  };
  static const char* names[] = {"n0", "n1", "n2", "n3", "n4"};
  for (const DeleteCase& c : cases) {
    list->llDeleteAllItems(list);
    for (const char* s : names) add(s);
    llNode_t* cached = list->llGetItemAt(list, c.cachedAt);
    llNode_t* victim = list->llGetItemAt(list, c.deleteAt);
    list->llGetItemAt(list, c.cachedAt);
    ASSERT_EQ(list->cacheNode, cached) << c.name;
    EXPECT_EQ(list->llDeleteItem(list, victim), 1) << c.name;
    EXPECT_EQ(contents(), c.after) << c.name;
    EXPECT_EQ(list->llGetNumItems(list), 4u) << c.name;
    if (c.cacheKept) {
      EXPECT_EQ(list->cacheNode, cached) << c.name;
      EXPECT_EQ(list->cacheIndex, c.cachedAt) << c.name;
    } else {
      EXPECT_EQ(list->cacheNode, nullptr) << c.name;
      EXPECT_EQ(list->cacheIndex, 0u) << c.name;
    }
    EXPECT_EQ(list->tail->next, nullptr) << c.name;
    EXPECT_STREQ(static_cast<char*>(list->tail->data), c.deleteAt == 4 ? "n3" : "n4") << c.name;
    // Positional access is still right after the delete.
    std::vector<llNode_t*> walk;
    for (llNode_t* n = list->head; n; n = n->next) walk.push_back(n);
    for (uint32_t i = 0; i < walk.size(); ++i)
      EXPECT_EQ(list->llGetItemAt(list, i), walk[i]) << c.name << " index " << i;
  }
}

TEST_F(LinkedListTest, DeleteForeignNodeChangesNothing) {
  add("a");
  add("b");
  list->llGetItemAt(list, 1);
  llNode_t foreign{nullptr, const_cast<char*>("b")};
  EXPECT_EQ(list->llDeleteItem(list, &foreign), 0);
  EXPECT_EQ(list->llDeleteItem(nullptr, &foreign), 0);
  EXPECT_EQ(contents(), "a b ");
  EXPECT_EQ(list->cacheIndex, 1u);
  EXPECT_NE(list->cacheNode, nullptr);
}

TEST_F(LinkedListTest, DeleteOnlyItem) {
  llNode_t* n = add("only");
  EXPECT_EQ(list->llDeleteItem(list, n), 1);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(list->llGetNumItems(list), 0u);
  EXPECT_EQ(list->llIsEmpty(list), 1);
}

TEST(LinkedList, DestructorRunsHeadToTail) {
  destroyed.clear();
  LinkedList_t* l = new_LinkedList(recordDestructor, 0);
  ASSERT_NE(l, nullptr);
  for (const char* s : {"one", "two", "three", "four"}) l->llInsertAtBottom(l, const_cast<char*>(s));
  EXPECT_EQ(l->llDeleteItem(l, l->llGetItemAt(l, 1)), 1);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"two"}));
  l->llDeleteAllItems(l);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"two", "one", "three", "four"}));
  EXPECT_EQ(l->llGetNumItems(l), 0u);
  EXPECT_EQ(l->head, nullptr);
  l->llInsertAtBottom(l, const_cast<char*>("five"));
  delete_LinkedList(l);
  EXPECT_EQ(destroyed.back(), "five");
  delete_LinkedList(nullptr);
}

TEST(LinkedList, StandardFreeDestructorFreesBlocks) {
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  ASSERT_NE(l, nullptr);
  for (int i = 0; i < 3; ++i) {
    char* s = static_cast<char*>(ZORMALLOC(8));
    ASSERT_NE(s, nullptr);
    std::strcpy(s, "blk");
    ASSERT_NE(l->llInsertAtBottom(l, s), nullptr);
  }
  l->llInsertAtBottom(l, nullptr);  // null data is ignored
  StandardFreeDestructor(nullptr);
  delete_LinkedList(l);  // a leak or a bad free would show under the sanitizer
}

TEST_F(LinkedListTest, FindItemAndDuplicates) {
  add("alpha");
  llNode_t* b1 = add("Beta");
  add("gamma");
  llNode_t* b2 = add("beta");
  char key[] = "beta";
  EXPECT_EQ(list->llFindItem(list, key, ListSearchForString), b2);
  EXPECT_EQ(list->llFindItem(list, key, ListSearchForStringi), b1);
  EXPECT_EQ(list->llFindItemDup(list, nullptr, key, ListSearchForStringi), b1);
  EXPECT_EQ(list->llFindItemDup(list, b1, key, ListSearchForStringi), b2);
  EXPECT_EQ(list->llFindItemDup(list, b2, key, ListSearchForStringi), nullptr);
  char none[] = "delta";
  EXPECT_EQ(list->llFindItem(list, none, ListSearchForStringi), nullptr);
  // Pointer search finds the very data pointer.
  void* data = b1->data;
  EXPECT_EQ(list->llFindItem(list, data, ListSearchForPointer), b1);
}

TEST(LinkedList, CompareCallbacks) {
  char buf[2];
  EXPECT_EQ(ListSearchForPointer(buf + 1, buf), DS_CMP_GREATER);
  EXPECT_EQ(ListSearchForPointer(buf, buf + 1), DS_CMP_LESS);
  EXPECT_EQ(ListSearchForPointer(buf, buf), DS_CMP_EQUAL);
  // Unsigned order: an address with the top bit set is greater.
  EXPECT_EQ(ListSearchForPointer(reinterpret_cast<void*>(~uintptr_t{0}), buf), DS_CMP_GREATER);
  struct Row {
    const char *a, *b;
    dsCompare_t exact, folded;
  } rows[] = {
      {"abc", "abc", DS_CMP_EQUAL, DS_CMP_EQUAL},
      {"abc", "ABC", DS_CMP_GREATER, DS_CMP_EQUAL},
      {"ABC", "abd", DS_CMP_LESS, DS_CMP_LESS},
      {"abcd", "abc", DS_CMP_GREATER, DS_CMP_GREATER},
      {"", "a", DS_CMP_LESS, DS_CMP_LESS},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ListSearchForString(const_cast<char*>(r.a), const_cast<char*>(r.b)), r.exact)
        << r.a << " vs " << r.b;
    EXPECT_EQ(ListSearchForStringi(const_cast<char*>(r.a), const_cast<char*>(r.b)), r.folded)
        << r.a << " vs " << r.b;
  }
}

int compareInts(void* a, void* b, void* context) {
  if (context) ++*static_cast<int*>(context);
  return *static_cast<int*>(a) - *static_cast<int*>(b);
}

TEST(LinkedList, SortTable) {
  struct Row {
    const char* name;
    std::vector<int> in;
  } rows[] = {
      {"empty", {}},       {"one", {4}},           {"scrambled", {5, 1, 4, 2, 3}},
      {"sorted", {1, 2, 3}}, {"reversed", {9, 7, 5, 3}}, {"duplicates", {2, 1, 2, 1, 0}},
  };
  for (Row& r : rows) {
    LinkedList_t* l = new_LinkedList(nullptr, 0);
    ASSERT_NE(l, nullptr);
    for (int& v : r.in) l->llInsertAtBottom(l, &v);
    l->llGetItemAt(l, 0);
    int calls = 0;
    l->llSortList(l, compareInts, &calls);
    EXPECT_EQ(l->cacheNode, nullptr) << r.name;
    std::vector<int> expect = r.in;
    std::sort(expect.begin(), expect.end());
    std::vector<int> got;
    for (llNode_t* n = l->head; n; n = n->next) got.push_back(*static_cast<int*>(n->data));
    EXPECT_EQ(got, expect) << r.name;
    EXPECT_EQ(l->llGetNumItems(l), r.in.size()) << r.name;
    if (!r.in.empty()) {
      EXPECT_EQ(*static_cast<int*>(l->tail->data), expect.back()) << r.name;
      EXPECT_EQ(l->tail->next, nullptr) << r.name;
      int big = 100;
      l->llInsertAtBottom(l, &big);  // appends after the largest
      EXPECT_EQ(*static_cast<int*>(l->llGetItemAt(l, static_cast<uint32_t>(r.in.size()))->data), 100)
          << r.name;
    } else {
      EXPECT_EQ(l->head, nullptr);
      EXPECT_EQ(l->tail, nullptr);
    }
    delete_LinkedList(l);
  }
}

TEST(LinkedList, PoolBackedList) {
  mpPoolInit();
  int pool = zorpCreate(4, __FILE__, __LINE__);
  ASSERT_GT(pool, 0);
  destroyed.clear();
  LinkedList_t* l = new_LinkedList(recordDestructor, pool);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->llGetMemPool(l), pool);
  for (const char* s : {"p0", "p1", "p2"}) ASSERT_NE(l->llInsertAtBottom(l, const_cast<char*>(s)), nullptr);
  EXPECT_EQ(l->llDeleteItem(l, l->head), 1);  // the node stays in the pool
  EXPECT_EQ(destroyed, (std::vector<std::string>{"p0"}));
  EXPECT_STREQ(static_cast<char*>(l->llGetItemAt(l, 0)->data), "p1");
  delete_LinkedList(l);  // the pool owns record and nodes: no destructor runs
  EXPECT_EQ(destroyed, (std::vector<std::string>{"p0"}));
  zorpDestroy(pool, __FILE__, __LINE__);
}

}  // namespace
