// The result codes the backup's local caches (the disk cache and the snapshot-
// difference change log) report for their cache-object database.
#pragma once

// The base's database result as a cache reports it: 28 (no space) -> 700, 12 (no
// memory) -> 102, 119 (key too long) -> 702, any other nonzero -> 701, 0 -> 0.
int mapDBResult(int result);
