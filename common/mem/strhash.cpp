// String hash table: each distinct string stored once.
#include "common/mem/strhash.h"

#include <cstring>

#include "common/mem/memdiag.h"
#include "common/ut/base/lowdiag.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"

// Keeps each distinct string once in a chained hash table whose head nodes sit directly in the
// bucket array. Nodes come from the table's own pool and text copies from the pool each hsHashName
// call names, so hsDestroyTable frees the nodes but not those copies. The bucket is a plain byte
// sum: "ab" and "ba" both give 97 + 98 = 195, so hsHashName must compare text along the chain.
uint32_t hsBucketIndex(const char* text, int bucketCount) {
  uint32_t sum = 0;
  for (const char* c = text; *c != '\0'; ++c)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));  // 32-bit wrap
  return bucketCount > 0 ? sum % static_cast<uint32_t>(bucketCount) : 0;
}

hsHashTable* hsCreateHashTable(int buckets) {
  if (buckets < 0) return nullptr;
  const int pool = zorpCreate(1, __FILE_NAME__, __LINE__);
  if (pool == -1) return nullptr;
  hsHashTable* t = static_cast<hsHashTable*>(zorMalloc(sizeof(hsHashTable), __FILE_NAME__, __LINE__));
  if (t == nullptr) {
    zorpDestroy(pool, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  t->poolHandle = pool;
  t->reserved = 0;
  t->bucketCount = buckets == 0 ? HS_DEFAULT_BUCKETS : buckets;
  t->lookups = 0;
  t->chainSteps = 0;
  t->spare = 0;
  const long bytes = static_cast<long>(t->bucketCount) * static_cast<long>(sizeof(hsNode));
  t->buckets = static_cast<hsNode*>(mpAlloc(pool, bytes));
  if (t->buckets == nullptr) {
    zorpDestroy(pool, __FILE_NAME__, __LINE__);
    zorFree(t, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  // A null str is what marks a bucket empty, so the array must be zeroed before the first lookup.
  std::memset(t->buckets, 0, static_cast<size_t>(bytes));
  return t;
}

// A hit returns the copy made by the first insert and ignores poolHandle. The pool holding that
// copy must outlive all lookups here, since searches read the stored strings.
char* hsHashName(hsHashTable* table, int poolHandle, const char* text, int* inserted) {
  if (inserted != nullptr) *inserted = 0;
  if (table == nullptr || text == nullptr) return nullptr;
  table->lookups++;
  int ignored = 0;
  if (inserted == nullptr) inserted = &ignored;
  hsNode* bucket = &table->buckets[hsBucketIndex(text, table->bucketCount)];
  if (bucket->str == nullptr) {
    char* copy = mpStrDup(poolHandle, text);
    if (copy == nullptr) return nullptr;
    bucket->str = copy;
    *inserted = 1;
    return copy;
  }
  const size_t len = std::strlen(text);
  hsNode* last = bucket;
  for (hsNode* n = bucket; n != nullptr; n = n->next) {
    if (std::strlen(n->str) == len && std::memcmp(n->str, text, len) == 0) return n->str;
    table->chainSteps++;
    last = n;
  }
  hsNode* node = static_cast<hsNode*>(mpAlloc(table->poolHandle, sizeof(hsNode)));
  if (node == nullptr) return nullptr;
  char* copy = mpStrDup(poolHandle, text);
  if (copy == nullptr) return nullptr;  // the node stays unlinked in the table's pool
  node->str = copy;
  node->next = nullptr;
  // Linked only once its copy exists, because the search calls strlen on each str in a chain.
  last->next = node;
  *inserted = 1;
  return copy;
}

void hsDestroyTable(hsHashTable* table) {
  if (table == nullptr) return;
  if (lowTracing(LOWDIAG_MEMORY)) {
    constexpr int kLongChain = 5;
    memTraceMsg(__FILE_NAME__, __LINE__, 21650, table->bucketCount, table->lookups, table->chainSteps);
    int empty = 0, longChains = 0;
    for (int i = 0; i < table->bucketCount; ++i) {
      int n = 0;
      // An empty bucket still has a head node, which the walk would count as 1.
      if (table->buckets[i].str != nullptr)
        for (const hsNode* c = &table->buckets[i]; c != nullptr; c = c->next) ++n;
      memTraceMsg(__FILE_NAME__, __LINE__, 21651, i, n);
      if (n == 0) ++empty;
      if (n > kLongChain) ++longChains;
    }
    memTraceMsg(__FILE_NAME__, __LINE__, 21652, empty, kLongChain, longChains);
  }
  // The handle is read from the table, so the pool goes first.
  zorpDestroy(table->poolHandle, __FILE_NAME__, __LINE__);
  zorFree(table, __FILE_NAME__, __LINE__);
}
