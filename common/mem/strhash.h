// String hash table: stores each distinct string once, in a pool chosen per call.
// A table belongs to one thread at a time (its counters are not locked).
#pragma once

#include <cstdint>

// A bucket and each chain node: the stored string and the next node.
struct hsNode {
  char* str;  // null in an empty bucket
  hsNode* next;
};

struct hsHashTable {
  hsNode* buckets;       // bucketCount nodes, from the table's own pool
  int32_t poolHandle;    // the table's own pool (buckets and chain nodes)
  int32_t reserved;      // 0
  int32_t bucketCount;
  int32_t lookups;       // hsHashName calls
  int32_t chainSteps;    // chain entries passed over
  int16_t spare;         // 0
};

constexpr int HS_DEFAULT_BUCKETS = 499;

// A table with buckets buckets (499 for 0); null on failure.
hsHashTable* hsCreateHashTable(int buckets);
// The stored copy of text, copied into poolHandle's pool when absent (inserted 1);
// null when a copy or node cannot be made.
char* hsHashName(hsHashTable* table, int poolHandle, const char* text, int* inserted);
// Releases the table and its own pool; copies in other pools stay.  Null is ignored.
void hsDestroyTable(hsHashTable* table);
// Bucket of text: the sum of its bytes as signed chars, read unsigned, modulo count.
uint32_t hsBucketIndex(const char* text, int bucketCount);
