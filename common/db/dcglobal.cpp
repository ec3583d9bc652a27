/*
 * Defines the shared deduplication database pointer and its closing step.
 */
#include "common/db/dcglobal.h"

DedupDB* DedupDBP = nullptr;

int DedupDB::Close() {
  open_ = false;
  return 0;
}
