// List merge sort and the list classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/listclass.h"
#include "common/ut/listsort.h"

namespace {

// The sort tests link these nodes directly. sortBinMerge is told no link offset, so next has to
// stay the first member.
struct SortNode {
  SortNode* next;
  int key;
  int seq;  // position in the input
};

// A negative, zero or positive result tells the sort which key goes first. The subtraction needs
// keys whose difference fits an int; the tests stay between -5 and 999. A non-null context points
// to an int that counts the calls.
int compareKeys(void* a, void* b, void* context) {
  if (context) ++*static_cast<int*>(context);
  return static_cast<SortNode*>(a)->key - static_cast<SortNode*>(b)->key;
}

// Builds a chain over nodes from keys; returns its first node.
SortNode* buildChain(std::vector<SortNode>& nodes, const std::vector<int>& keys) {
  // The vector gets its full size before an address is taken: the links point into its storage, so
  // it must not grow while the chain is in use.
  nodes.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    nodes[i].key = keys[i];
    nodes[i].seq = static_cast<int>(i);
    nodes[i].next = i + 1 < keys.size() ? &nodes[i + 1] : nullptr;
  }
  return keys.empty() ? nullptr : &nodes[0];
}

// Gives key/seq pairs with a blank after each, so equal keys can be told apart: the keys 2, 2 give
// "2/0 2/1 ". A null chain gives an empty string.
std::string describe(SortNode* n) {
  std::string s;
  for (; n; n = n->next) s += std::to_string(n->key) + "/" + std::to_string(n->seq) + " ";
  return s;
}

struct SortCase {
  const char* name;
  std::vector<int> keys;
  const char* expected;  // key/input position of each output node
};

TEST(SortBinMerge, Table) {
  // In the joined-runs row the input splits into the runs 1, then 0 1 2, then 1. The last run
  // continues the chain of the first, so 1/0 1/4 is merged with 0/1 1/2 2/3. Ties go to the first
  // chain, so input node 4 comes out before node 2.
  const SortCase cases[] = {
      {"single node", {7}, "7/0 "},
      {"five scrambled", {5, 1, 4, 2, 3}, "1/1 2/3 3/4 4/2 5/0 "},
      {"ascending", {1, 2, 3, 4}, "1/0 2/1 3/2 4/3 "},
      {"descending", {4, 3, 2, 1}, "1/3 2/2 3/1 4/0 "},
      {"all equal keep order", {2, 2, 2}, "2/0 2/1 2/2 "},
      {"equal heads take A first", {1, 0, 1}, "0/1 1/0 1/2 "},
      {"two runs with ties", {1, 3, 3, 0, 3, 4}, "0/3 1/0 3/1 3/2 3/4 4/5 "},
      {"ties across runs", {2, 1, 2, 1}, "1/1 1/3 2/0 2/2 "},
      // Runs that land on one chain join there; the order of equal keys then
      // follows the chains, not the input.
      {"joined runs", {1, 0, 1, 2, 1}, "0/1 1/0 1/4 1/2 2/3 "},
      {"negative and duplicates", {0, -5, 9, -5, 0, 9}, "-5/1 -5/3 0/0 0/4 9/2 9/5 "},
  };
  for (const SortCase& c : cases) {
    std::vector<SortNode> nodes;
    SortNode* first = buildChain(nodes, c.keys);
    // The tail starts as a non-null value that is compared but not followed, so the check below
    // shows that the sort really set it.
    void* tail = reinterpret_cast<void*>(1);
    SortNode* out = static_cast<SortNode*>(sortBinMerge(first, tail, compareKeys, nullptr));
    EXPECT_EQ(describe(out), c.expected) << c.name;
    SortNode* last = out;
    while (last && last->next) last = last->next;
    EXPECT_EQ(tail, last) << c.name;
  }
}

TEST(SortBinMerge, EmptyChain) {
  void* tail = reinterpret_cast<void*>(1);
  EXPECT_EQ(sortBinMerge(nullptr, tail, compareKeys, nullptr), nullptr);
  EXPECT_EQ(tail, nullptr);
  EXPECT_EQ(sortBinMerge(nullptr, compareKeys, nullptr), nullptr);
}

TEST(SortBinMerge, SortedChainCostsOnePass) {
  std::vector<int> keys;
  // Dividing by 3 repeats the keys (0 0 0 1 1 1 ...), so the sort must take ties as already in
  // order.
  for (int i = 0; i < 100; ++i) keys.push_back(i / 3);
  std::vector<SortNode> nodes;
  SortNode* first = buildChain(nodes, keys);
  int calls = 0;
  void* tail = nullptr;
  SortNode* out = static_cast<SortNode*>(sortBinMerge(first, tail, compareKeys, &calls));
  EXPECT_EQ(out, first);
  EXPECT_EQ(tail, &nodes.back());
  // 100 nodes have 99 neighbouring pairs, one comparison each. A merge pass on top would raise the
  // count.
  EXPECT_EQ(calls, 99);  // one distribution pass
  for (size_t i = 0; i + 1 < nodes.size(); ++i) EXPECT_EQ(nodes[i].next, &nodes[i + 1]);
}

TEST(SortBinMerge, LargePseudoRandomChainIsOrderedAndComplete) {
  std::vector<int> keys;
  // The fixed seed gives the same keys on each run, and unsigned arithmetic wraps by definition.
  // With 5000 keys from 1000 possible values, ties are certain.
  unsigned x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    keys.push_back(static_cast<int>((x >> 16) % 1000));
  }
  std::vector<SortNode> nodes;
  SortNode* first = buildChain(nodes, keys);
  void* tail = nullptr;
  SortNode* out = static_cast<SortNode*>(sortBinMerge(first, tail, compareKeys, nullptr));
  // One counter per input node, indexed by seq: 0 at the end means a lost node, 2 a node met
  // twice. Checking the key order alone would show neither.
  std::vector<int> seen(keys.size(), 0);
  size_t n = 0;
  SortNode* last = nullptr;
  for (SortNode* p = out; p; p = p->next, ++n) {
    if (last) {
      ASSERT_LE(last->key, p->key) << "at output position " << n;
    }
    seen[p->seq]++;
    last = p;
  }
  EXPECT_EQ(n, keys.size());
  EXPECT_EQ(tail, last);
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "input node " << i;
}

// ---- List classes -----------------------------------------------------------

std::vector<std::string> destroyedData;
// The callback receives just the data pointer, so it records into a global that outlives the
// lists. Tests clear it before they rely on its contents.
void recordData(void* data) { destroyedData.push_back(static_cast<const char*>(data)); }

// Drops const to fit the void* interface. Literals must not be written or freed, so the lists
// holding them use a null destructor or recordData.
void* S(const char* s) { return const_cast<char*>(s); }

std::string listText(DFcgLinkedList& l) {
  std::string out;
  DFcgLinkedListIterator it(&l);
  for (it.First(); !it.IsDone(); it.Next()) out += static_cast<const char*>(it.GetCurrentDataItem()) + std::string(" ");
  return out;
}

// Orders the items (not their data) by the ints their data point to.
class ItemIntCompare : public DFccAbstractCompare {
 public:
  // SortList passes list items, so the int is two steps away: item to data, data to value.
  // FindItem differs in that it compares data pointers.
  dsCompare_t ccCompare(void* a, void* b) override {
    int x = *static_cast<int*>(static_cast<DFcgLinkItem*>(a)->data);
    int y = *static_cast<int*>(static_cast<DFcgLinkItem*>(b)->data);
    return x < y ? DS_CMP_LESS : (x > y ? DS_CMP_GREATER : DS_CMP_EQUAL);
  }
};

TEST(DFcgLinkedList, EmptyList) {
  DFcgLinkedList l(nullptr);
  EXPECT_EQ(l.IsEmpty(), 1);
  EXPECT_EQ(l.GetNumItems(), 0u);
  EXPECT_EQ(l.GetItemAt(0), nullptr);
  DFccAbstractCompare base;
  EXPECT_EQ(l.FindItem(S("x"), &base), nullptr);
  DFcgLinkItem foreign{};
  EXPECT_EQ(l.DeleteItem(&foreign), 0);
  DFcgLinkedListIterator it(&l);
  it.First();
  EXPECT_EQ(it.IsDone(), 1);
  EXPECT_EQ(it.GetCurrentItem(), nullptr);
  EXPECT_EQ(it.GetCurrentDataItem(), nullptr);
}

TEST(DFcgLinkedList, InsertsAndPositions) {
  DFcgLinkedList l(nullptr);
  ASSERT_NE(l.InsertAtBottom(S("b")), nullptr);
  ASSERT_NE(l.InsertAtBottom(S("c")), nullptr);
  DFcgAbstractListItem* a = l.InsertAtTop(S("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(listText(l), "a b c ");
  EXPECT_EQ(l.GetItemAt(0), a);
  EXPECT_STREQ(static_cast<char*>(l.GetData(l.GetItemAt(2))), "c");
  EXPECT_EQ(l.GetItemAt(3), nullptr);
  EXPECT_EQ(l.GetTail()->next, nullptr);
  EXPECT_EQ(l.IsEmpty(), 0);
}

TEST(DFcgLinkedList, DeleteTable) {
  struct Row {
    const char* name;
    uint32_t at;
    const char* after;
    const char* tail;
  } rows[] = {
      {"head", 0, "n1 n2 ", "n2"},
      {"middle", 1, "n0 n2 ", "n2"},
      {"tail: the item before it becomes the tail", 2, "n0 n1 ", "n1"},
  };
  for (const Row& r : rows) {
    // The record is shared by the rows, and each list's destructor adds the items still in it when
    // the row ends.
    destroyedData.clear();
    DFcgLinkedList l(recordData);
    for (const char* s : {"n0", "n1", "n2"}) ASSERT_NE(l.InsertAtBottom(S(s)), nullptr);
    DFcgAbstractListItem* victim = l.GetItemAt(r.at);
    EXPECT_EQ(l.DeleteItem(victim), 1) << r.name;
    EXPECT_EQ(listText(l), r.after) << r.name;
    EXPECT_STREQ(static_cast<char*>(l.GetTail()->data), r.tail) << r.name;
    EXPECT_EQ(l.GetTail()->next, nullptr) << r.name;
    EXPECT_EQ(destroyedData.size(), 1u) << r.name;
    // Appending relies on the tail: once the tail row has deleted n2, z has to follow n1 and give
    // "n0 n1 z ".
    l.InsertAtBottom(S("z"));
    EXPECT_EQ(listText(l), std::string(r.after) + "z ") << r.name;
  }
}

TEST(DFcgLinkedList, DeleteOnlyAndForeignItem) {
  DFcgLinkedList l(nullptr);
  DFcgAbstractListItem* only = l.InsertAtBottom(S("only"));
  DFcgLinkItem foreign{};
  // Carries the same text as the real item, so the refusal shows that DeleteItem goes by the item
  // and not by its data.
  foreign.data = S("only");
  EXPECT_EQ(l.DeleteItem(&foreign), 0);
  EXPECT_EQ(l.GetNumItems(), 1u);
  EXPECT_EQ(l.DeleteItem(only), 1);
  EXPECT_EQ(l.GetHead(), nullptr);
  EXPECT_EQ(l.GetTail(), nullptr);
  EXPECT_EQ(l.IsEmpty(), 1);
}

TEST(DFcgLinkedList, DeleteAllRunsDestructorHeadToTail) {
  destroyedData.clear();
  {
    DFcgLinkedList l(recordData);
    for (const char* s : {"x", "y", "z"}) l.InsertAtBottom(S(s));
    l.DeleteAllItems();
    EXPECT_EQ(destroyedData, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(l.GetNumItems(), 0u);
    EXPECT_EQ(l.GetHead(), nullptr);
    // The emptied list must still take items; w stays in it so that the end of the block has
    // something to delete.
    l.InsertAtTop(S("w"));
  }
  EXPECT_EQ(destroyedData.back(), "w") << "the list's destructor deletes what is left";
}

TEST(DFcgLinkedList, StandardFreeDestructor) {
  DFcgAbstractList::StandardFreeDestructor(nullptr);
  DFcgLinkedList l(DFcgAbstractList::StandardFreeDestructor);
  for (int i = 0; i < 3; ++i) {
    // Allocated with ZORMALLOC because the list hands the block to StandardFreeDestructor. Four
    // bytes hold abc and its terminating null exactly.
    char* p = static_cast<char*>(ZORMALLOC(4));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "abc");
    l.InsertAtBottom(p);
  }
  EXPECT_EQ(l.DeleteItem(l.GetItemAt(1)), 1);
}  // the rest is freed by the list's destructor

TEST(DFcgLinkedList, FindItemWithBaseComparator) {
  DFcgLinkedList l(nullptr);
  // Separate arrays have distinct addresses, while equal literals may share one; the address
  // comparisons below depend on this.
  char a[] = "a", b[] = "b";
  l.InsertAtBottom(a);
  DFcgAbstractListItem* ib = l.InsertAtBottom(b);
  DFccAbstractCompare base;
  EXPECT_EQ(l.FindItem(b, &base), ib);
  char other[] = "b";
  EXPECT_EQ(l.FindItem(other, &base), nullptr) << "the base compares addresses";
  EXPECT_EQ(base.ccCompare(b, a), reinterpret_cast<uintptr_t>(b) > reinterpret_cast<uintptr_t>(a)
                                      ? DS_CMP_GREATER
                                      : DS_CMP_LESS);
  EXPECT_EQ(base.ccCompare(a, a), DS_CMP_EQUAL);
}

TEST(DFcgLinkedList, SortTable) {
  struct Row {
    const char* name;
    std::vector<int> in;
  } rows[] = {{"empty", {}},           {"one", {1}},          {"scrambled", {5, 1, 4, 2, 3}},
              {"sorted", {1, 2, 3, 4}}, {"reversed", {4, 3, 2, 1}}, {"duplicates", {3, 1, 3, 1, 2}}};
  ItemIntCompare cmp;
  for (Row& r : rows) {
    DFcgLinkedList l(nullptr);
    // The list stores the addresses of the vector's elements, hence the reference: a copied loop
    // variable would leave pointers to a dead local. r.in must not be resized while the list is in
    // use.
    for (int& v : r.in) l.InsertAtBottom(&v);
    l.SortList(&cmp);
    std::vector<int> expect = r.in;
    std::sort(expect.begin(), expect.end());
    std::vector<int> got;
    for (DFcgLinkItem* it = l.GetHead(); it; it = it->next) got.push_back(*static_cast<int*>(it->data));
    EXPECT_EQ(got, expect) << r.name;
    if (r.in.empty()) {
      EXPECT_EQ(l.GetTail(), nullptr) << r.name;
      continue;
    }
    int big = 99;
    // Lands in the right place only if the sort renewed the tail. For 5 1 4 2 3, the 5 must be at
    // index 4 with 99 behind it.
    l.InsertAtBottom(&big);  // after the largest
    EXPECT_EQ(*static_cast<int*>(l.GetData(l.GetItemAt(static_cast<uint32_t>(r.in.size() - 1)))),
              expect.back())
        << r.name;
    EXPECT_EQ(l.GetTail()->data, &big) << r.name;
  }
}

TEST(DFcgLinkedListIterator, DoneAfterLastNext) {
  DFcgLinkedList l(nullptr);
  for (const char* s : {"a", "b", "c"}) l.InsertAtBottom(S(s));
  DFcgLinkedListIterator it(&l);
  it.First();
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    // The iterator must not be done while it stands on c; it turns done after the third Next, or a
    // loop would skip the last item.
    ASSERT_EQ(it.IsDone(), 0) << i;
    seen.push_back(static_cast<char*>(it.GetCurrentDataItem()));
    it.Next();
  }
  EXPECT_EQ(it.IsDone(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

// The iterator holds the list's lock: the iterating thread may change the list,
// another thread waits until the iteration ends.
TEST(DFcgLinkedListIterator, HoldsNestableLock) {
  DFcgLinkedList l(nullptr);
  for (const char* s : {"a", "b", "c"}) l.InsertAtBottom(S(s));
  std::atomic<int> inserted{0};
  // Declared outside the block so that join runs after the iterator has released the lock. Joining
  // inside would wait forever for a thread that itself waits for the lock.
  std::thread other;
  {
    // Construction already takes the lock, before First is called, so the other thread's insert is
    // held off during the sleep.
    DFcgLinkedListIterator it(&l);
    ASSERT_NE(l.InsertAtBottom(S("d")), nullptr);  // nested in the iterator's lock
    ASSERT_NE(l.GetItemAt(3), nullptr);
    other = std::thread([&] {
      l.InsertAtBottom(S("e"));
      inserted = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // EXPECT, not ASSERT, once the thread runs: an early return would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_EQ(inserted.load(), 0) << "another thread must wait for the iteration";
    int n = 0;
    for (it.First(); !it.IsDone(); it.Next()) ++n;
    EXPECT_EQ(n, 4);
  }
  other.join();
  EXPECT_EQ(inserted.load(), 1);
  EXPECT_EQ(l.GetNumItems(), 5u);
  EXPECT_EQ(l.Lock(), 0);
  EXPECT_EQ(l.Unlock(), 0);
}

}  // namespace
