// The result codes the backup's local caches (the disk cache and the snapshot-
// difference change log) report for their cache-object database.
#pragma once

#include <cstddef>

class cacheObject;

// The base's database result as a cache reports it: 28 (no space) -> 700, 12 (no
// memory) -> 102, 119 (key too long) -> 702, any other nonzero -> 701, 0 -> 0.
int mapDBResult(int result);

// The data of key copied to out (size bytes): 0, 104 when there is none, or the mapped
// result of a failed look-up (the base's result also into *lastError).
int cacheQueryRecord(cacheObject& db, const char* key, void* out, size_t size, int* lastError);
