// The guarded list.  A writer waits (yielding) until no reader holds the list and keeps the
// mutex for the whole change, so readers never wait for each other and never see a change
// half made.
#include "crypto-binding/pkcs11/llist.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <sched.h>

// The list's invariants hold in every build, NDEBUG or not: a broken one ends the process
// with the source and the condition.
#define LL_ASSERT(cond)                                                      \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "llist: assertion failed: %s\n", #cond);         \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

namespace tok {

void llInit(LList* root, int (*match)(void*, const void*), void (*release)(void*)) {
  LL_ASSERT(root != NULL);
  root->head = nullptr;
  root->lock.users = 0;
  root->changed = 0;
  root->match = match;
  root->release = release;
}

void llReadHold(LList* root) {
  LL_ASSERT(root != NULL);
  std::lock_guard<std::mutex> g(root->lock.mutex);
  LL_ASSERT(root->lock.users >= 0);
  ++root->lock.users;
}

void llReadRelease(LList* root) {
  LL_ASSERT(root != NULL);
  std::lock_guard<std::mutex> g(root->lock.mutex);
  LL_ASSERT(root->lock.users > 0);
  --root->lock.users;
}

void llWriteHold(LList* root) {
  LL_ASSERT(root != NULL);
  for (;;) {
    root->lock.mutex.lock();
    LL_ASSERT(root->lock.users >= 0);
    if (root->lock.users == 0) {
      root->lock.users = 1;
      return;
    }
    root->lock.mutex.unlock();
    sched_yield();
  }
}

void llWriteRelease(LList* root) {
  LL_ASSERT(root != NULL);
  LL_ASSERT(root->lock.users == 1);
  root->lock.users = 0;
  root->changed = 1;
  root->lock.mutex.unlock();
}

namespace {

LNode* newNode(void* item) {
  LNode* n = new (std::nothrow) LNode;
  if (n == nullptr) return nullptr;
  n->deleted = 0;
  n->next = nullptr;
  n->item = item;
  return n;
}

// Unlinks every marked node and the node of target (when given); the items of marked nodes go
// to the free callback, the target's item only when freeTarget.  Caller holds the mutex and no
// reader holds the list; the callbacks run inside that hold.
void purge(LList* root, void* target, bool freeTarget) {
  LNode** link = &root->head;
  while (LNode* n = *link) {
    const bool isTarget = target != nullptr && n->item == target && !n->deleted;
    if (n->deleted || isTarget) {
      *link = n->next;
      if ((n->deleted || freeTarget) && n->item != nullptr && root->release != nullptr) root->release(n->item);
      n->item = nullptr;
      n->next = nullptr;
      delete n;
      if (isTarget) target = nullptr;
      continue;
    }
    link = &n->next;
  }
}

}  // namespace

bool llAppend(LList* root, void* item) {
  LL_ASSERT(root != NULL);
  LNode* n = newNode(item);
  if (n == nullptr) return false;
  LNode** link = &root->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = n;
  return true;
}

bool llInsertSecond(LList* root, void* item) {
  LL_ASSERT(root != NULL);
  LNode* n = newNode(item);
  if (n == nullptr) return false;
  if (root->head == nullptr) {
    root->head = n;
  } else {
    n->next = root->head->next;
    root->head->next = n;
  }
  return true;
}

void* llFind(LList* root, const void* key) {
  LL_ASSERT(root != NULL);
  {
    // An empty list takes no hold.
    std::lock_guard<std::mutex> g(root->lock.mutex);
    if (root->head == nullptr) return nullptr;
  }
  llReadHold(root);
  void* found = nullptr;
  for (LNode* n = root->head; n != nullptr; n = n->next) {
    if (!llLive(n)) continue;
    if (root->match(n->item, key) == 0) {
      found = n->item;
      break;
    }
  }
  llReadRelease(root);
  return found;
}

bool llRemoveKeep(LList* root, const void* key) {
  void* item = llFind(root, key);
  if (item == nullptr) return false;
  llWriteHold(root);
  purge(root, item, false);
  llWriteRelease(root);
  return true;
}

bool llRemoveFree(LList* root, const void* key) {
  void* item = llFind(root, key);
  if (item == nullptr) return false;
  {
    std::lock_guard<std::mutex> g(root->lock.mutex);
    if (root->lock.users > 0) {
      for (LNode* n = root->head; n != nullptr; n = n->next)
        if (n->item == item && !n->deleted) {
          __atomic_store_n(&n->deleted, 1, __ATOMIC_RELAXED);
          break;
        }
    } else {
      purge(root, item, true);
    }
  }
  return true;
}

void llWalk(LList* root, void (*fn)(void*, void*), void* ctx) {
  LL_ASSERT(root != NULL);
  llReadHold(root);
  for (LNode* n = root->head; n != nullptr; n = n->next)
    if (llLive(n)) fn(n->item, ctx);
  llReadRelease(root);
}

void llEmpty(LList* root) {
  LL_ASSERT(root != NULL);
  llWriteHold(root);
  LNode* n = root->head;
  root->head = nullptr;
  while (n != nullptr) {
    LNode* next = n->next;
    if (n->item != nullptr && root->release != nullptr) root->release(n->item);
    delete n;
    n = next;
  }
  llWriteRelease(root);
}

void llDestroy(LList* root) {
  llEmpty(root);
  root->match = nullptr;
  root->release = nullptr;
}

int llSameItem(void* item, const void* key) { return item == key ? 0 : 1; }

}  // namespace tok
