// The guarded list on one thread: order of insertion, deferred freeing while a reader holds
// the list, removal without freeing, emptying.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/llist.h"

namespace {

using namespace tok;

std::vector<int*> gFreed;
void freeInt(void* p) { gFreed.push_back(static_cast<int*>(p)); }
int matchInt(void* item, const void* key) { return *static_cast<int*>(item) == *static_cast<const int*>(key) ? 0 : 1; }

std::vector<int> items(LList* l) {
  std::vector<int> out;
  llWalk(l, [](void* it, void* ctx) { static_cast<std::vector<int>*>(ctx)->push_back(*static_cast<int*>(it)); }, &out);
  return out;
}

TEST(TokenList, AppendAndInsertSecond) {
  LList l;
  llInit(&l, matchInt, freeInt);
  int a = 1, b = 2, c = 3, d = 4;
  llWriteHold(&l);
  ASSERT_TRUE(llInsertSecond(&l, &a));   // empty list: becomes the head
  ASSERT_TRUE(llAppend(&l, &b));
  ASSERT_TRUE(llInsertSecond(&l, &c));   // right after the head
  ASSERT_TRUE(llAppend(&l, &d));
  llWriteRelease(&l);
  EXPECT_EQ(items(&l), (std::vector<int>{1, 3, 2, 4}));
  EXPECT_EQ(l.changed, 1);
  gFreed.clear();
  llEmpty(&l);
  EXPECT_EQ(gFreed.size(), 4u);
  EXPECT_EQ(l.head, nullptr);
}

// Appends land at the tail whatever came before: a removal of the last node, an insertion
// after a lone head, an emptied list.
TEST(TokenList, AppendAfterRemovalsAndInsertions) {
  LList l;
  llInit(&l, matchInt, nullptr);
  int a = 1, b = 2, c = 3, d = 4, e = 5;
  auto append = [&l](int* x) {
    llWriteHold(&l);
    ASSERT_TRUE(llAppend(&l, x));
    llWriteRelease(&l);
  };
  append(&a);
  append(&b);
  ASSERT_TRUE(llRemoveFree(&l, &b));   // the last node
  append(&c);
  EXPECT_EQ(items(&l), (std::vector<int>{1, 3}));
  ASSERT_TRUE(llRemoveKeep(&l, &c));
  llWriteHold(&l);
  ASSERT_TRUE(llInsertSecond(&l, &d));   // after the lone head: the new last node
  llWriteRelease(&l);
  append(&e);
  EXPECT_EQ(items(&l), (std::vector<int>{1, 4, 5}));
  llReadHold(&l);
  ASSERT_TRUE(llRemoveFree(&l, &e));   // only marked
  llReadRelease(&l);
  append(&b);
  EXPECT_EQ(items(&l), (std::vector<int>{1, 4, 2}));
  ASSERT_TRUE(llRemoveFree(&l, &a));   // unlinks the marked last node as well
  append(&c);
  EXPECT_EQ(items(&l), (std::vector<int>{4, 2, 3}));
  llEmpty(&l);
  append(&a);
  EXPECT_EQ(items(&l), (std::vector<int>{1}));
  llDestroy(&l);
}

TEST(TokenList, FindOnAnEmptyListTakesNoHold) {
  LList l;
  llInit(&l, matchInt, freeInt);
  int key = 5;
  EXPECT_EQ(llFind(&l, &key), nullptr);
  EXPECT_EQ(l.changed, 0);
  EXPECT_EQ(l.lock.users, 0);
}

TEST(TokenList, RemovalUnderAReaderIsDeferred) {
  LList l;
  llInit(&l, matchInt, freeInt);
  int a = 1, b = 2, c = 3;
  llWriteHold(&l);
  llAppend(&l, &a);
  llAppend(&l, &b);
  llAppend(&l, &c);
  llWriteRelease(&l);
  gFreed.clear();
  llReadHold(&l);   // another walker
  ASSERT_TRUE(llRemoveFree(&l, &b));
  EXPECT_TRUE(gFreed.empty()) << "a reader holds the list: only marked";
  ASSERT_NE(l.head->next, nullptr);
  EXPECT_EQ(l.head->next->item, &b);
  EXPECT_NE(l.head->next->deleted, 0);
  llReadRelease(&l);
  EXPECT_EQ(llFind(&l, &b), nullptr);
  EXPECT_EQ(items(&l), (std::vector<int>{1, 3}));
  // The next removal without readers unlinks both and frees both.
  ASSERT_TRUE(llRemoveFree(&l, &c));
  EXPECT_EQ(gFreed, (std::vector<int*>{&b, &c}));
  EXPECT_EQ(l.head->next, nullptr);
  EXPECT_FALSE(llRemoveFree(&l, &b)) << "already gone";
  llDestroy(&l);
}

TEST(TokenList, OnlyAWriteReleaseRaisesTheChangedFlag) {
  LList l;
  llInit(&l, matchInt, freeInt);
  int a = 1, b = 2;
  EXPECT_EQ(l.changed, 0);
  llWriteHold(&l);
  llAppend(&l, &a);
  llAppend(&l, &b);
  llWriteRelease(&l);
  EXPECT_EQ(l.changed, 1);
  l.changed = 0;
  gFreed.clear();
  ASSERT_TRUE(llRemoveFree(&l, &a));  // no reader: unlinked and freed under the mutex alone
  EXPECT_EQ(gFreed, (std::vector<int*>{&a}));
  EXPECT_EQ(l.changed, 0);
  ASSERT_TRUE(llRemoveKeep(&l, &b));  // through the write hold
  EXPECT_EQ(l.changed, 1);
  llDestroy(&l);
}

TEST(TokenList, RemoveAndKeep) {
  LList l;
  llInit(&l, matchInt, freeInt);
  int a = 1, b = 2;
  llWriteHold(&l);
  llAppend(&l, &a);
  llAppend(&l, &b);
  llWriteRelease(&l);
  gFreed.clear();
  ASSERT_TRUE(llRemoveKeep(&l, &a));
  EXPECT_TRUE(gFreed.empty());
  EXPECT_EQ(items(&l), (std::vector<int>{2}));
  int missing = 9;
  EXPECT_FALSE(llRemoveKeep(&l, &missing));
  llDestroy(&l);
  EXPECT_EQ(gFreed, (std::vector<int*>{&b}));
}

// The free callback runs inside the list's hold: another thread finds the mutex taken.
LList* gHeldList = nullptr;
std::vector<bool> gHeldAtFree;
void freeWhileHeld(void* p) {
  bool locked = false;
  std::thread probe([&locked] {
    locked = !gHeldList->lock.mutex.try_lock();
    if (!locked) gHeldList->lock.mutex.unlock();
  });
  probe.join();
  gHeldAtFree.push_back(locked);
  freeInt(p);
}

TEST(TokenList, FreeCallbacksRunInsideTheHold) {
  LList l;
  llInit(&l, matchInt, freeWhileHeld);
  gHeldList = &l;
  gHeldAtFree.clear();
  gFreed.clear();
  int a = 1, b = 2, c = 3;
  llWriteHold(&l);
  llAppend(&l, &a);
  llAppend(&l, &b);
  llAppend(&l, &c);
  llWriteRelease(&l);
  llReadHold(&l);
  ASSERT_TRUE(llRemoveFree(&l, &a));   // marked only
  llReadRelease(&l);
  ASSERT_TRUE(llRemoveFree(&l, &b));   // unlinks and frees a and b
  llEmpty(&l);                         // frees c
  EXPECT_EQ(gFreed, (std::vector<int*>{&a, &b, &c}));
  EXPECT_EQ(gHeldAtFree, (std::vector<bool>{true, true, true}));
  llDestroy(&l);
  gHeldList = nullptr;
}

TEST(TokenList, InvariantsAreAsserted) {
  LList l;
  llInit(&l, matchInt, nullptr);
  EXPECT_DEATH(llReadRelease(&l), "root->lock.users > 0");
  EXPECT_DEATH(llWriteRelease(&l), "root->lock.users == 1");
  EXPECT_DEATH(llReadHold(nullptr), "root != NULL");
}

}  // namespace
