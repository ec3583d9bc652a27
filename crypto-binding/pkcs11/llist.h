// The token's guarded list: many readers walk it at once, one writer changes it, and an item
// removed while readers hold the list is only marked and freed by the next removal that
// finds no reader.  Items are opaque; each list carries its match and free callbacks.
#ifndef CRYPTO_BINDING_PKCS11_LLIST_H
#define CRYPTO_BINDING_PKCS11_LLIST_H

#include <mutex>

namespace tok {

struct LNode {
  int deleted;   // nonzero: removed while readers held the list
  LNode* next;
  void* item;
};

struct LList {
  LNode* head = nullptr;
  struct {
    int users = 0;        // readers holding the list; 1 (with the mutex kept) for a writer
    std::mutex mutex;
  } lock;
  int changed = 0;        // set by every write release
  int (*match)(void* item, const void* key) = nullptr;   // 0: the item matches key
  void (*release)(void* item) = nullptr;                 // may be null
};

// A node a walker may use: not marked deleted (the mark is set under the mutex while readers
// walk, hence read atomically) and holding an item.
inline bool llLive(const LNode* n) { return n->item != nullptr && __atomic_load_n(&n->deleted, __ATOMIC_RELAXED) == 0; }

void llInit(LList* root, int (*match)(void*, const void*), void (*release)(void*));

void llReadHold(LList* root);
void llReadRelease(LList* root);
void llWriteHold(LList* root);      // returns with the mutex locked
void llWriteRelease(LList* root);

// Under the write hold: a new node at the tail, or directly after the head.  False (and the
// list unchanged) when no node could be made.
bool llAppend(LList* root, void* item);
bool llInsertSecond(LList* root, void* item);

// The first live item matching key, or null.
void* llFind(LList* root, const void* key);
// Unlinks the item (and every marked node) without the free callback; true when found.
bool llRemoveKeep(LList* root, const void* key);
// Unlinks and frees the item, or only marks it while other threads hold the list.
bool llRemoveFree(LList* root, const void* key);
// Calls fn(item, ctx) for every live item in order, under the read hold.
void llWalk(LList* root, void (*fn)(void* item, void* ctx), void* ctx);
// Frees every node and item.
void llEmpty(LList* root);
void llDestroy(LList* root);

// The match callback of lists whose key is the item itself.
int llSameItem(void* item, const void* key);

// A read hold for a scope.
class ReadHold {
 public:
  explicit ReadHold(LList* root) : root_(root) { llReadHold(root_); }
  ~ReadHold() { llReadRelease(root_); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  LList* root_;
};

}  // namespace tok

#endif
