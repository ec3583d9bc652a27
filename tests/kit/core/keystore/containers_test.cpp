// The item lists: positions, refusals by false and null, and which items an owning
// list deletes, for each of the five list classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/keystore/ntxitemcontainer.h"

namespace {

std::vector<std::string> g_deleted;

// An item of each kind that says when it is deleted.
template <class Item>
struct Noted : Item {
  explicit Noted(const char* n) : name(n) {}
  ~Noted() override { g_deleted.push_back(name); }
  std::string name;
};

template <class List, class Item>
void exerciseList() {
  g_deleted.clear();
  {
    List empty(NTXOWNERSHIP_OWNER);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.front(), nullptr);
    EXPECT_EQ(empty.back(), nullptr);
    EXPECT_EQ(empty.pop_front(), nullptr);
    EXPECT_EQ(empty.pop_back(), nullptr);
    EXPECT_EQ(empty[0], nullptr);
    EXPECT_EQ(empty.erase(0), nullptr);
    Noted<Item> stays("stays");
    EXPECT_FALSE(empty.insert(0, &stays)) << "insert never appends";
    EXPECT_FALSE(empty.push_back(nullptr));
    EXPECT_FALSE(empty.push_front(nullptr));
  }
  EXPECT_EQ(g_deleted, std::vector<std::string>{"stays"});
  g_deleted.clear();
  Noted<Item>* a = new Noted<Item>("a");
  {
    List list(NTXOWNERSHIP_OWNER);
    list.push_back(new Noted<Item>("b"));
    list.push_front(a);
    list.push_back(new Noted<Item>("c"));
    Noted<Item> x("x");
    EXPECT_FALSE(list.insert(3, &x));
    EXPECT_FALSE(list.insert(1, nullptr));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(list.insert(1, &x));
    EXPECT_EQ(list[1], &x);
    EXPECT_EQ(list[4], nullptr);
    const List& view = list;
    EXPECT_EQ(view[3], list.back());
    EXPECT_EQ(list.erase(1), &x);
    EXPECT_EQ(list.erase(3), nullptr);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.pop_front(), a) << "taken out, the caller's";
  }
  // x, on the stack, goes first; then the list deletes what it holds, front to back.
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"x", "b", "c"}));
  delete a;
  g_deleted.clear();
  Noted<Item> p("p"), q("q");
  {
    // (NTXOwnership has no fixed underlying type: 0 and 1 are its only values.)
    List list(NTXOWNERSHIP_REFERENCE);
    list.push_back(&p);
    list.push_back(&q);
  }
  EXPECT_TRUE(g_deleted.empty()) << "a list that does not own deletes nothing";
}

TEST(KdbItemLists, EveryListClass) {
  exerciseList<NTXKeyItemContainer, NTXKeyItem>();
  exerciseList<NTXCertItemContainer, NTXCertItem>();
  exerciseList<NTXKeyCertItemContainer, NTXKeyCertItem>();
  exerciseList<NTXKeyCertReqItemContainer, NTXKeyCertReqItem>();
  exerciseList<NTXCrlItemContainer, NTXCrlItem>();
}

}  // namespace
