// Process-wide objects of the data-reduction code used by the common start-up and
// shutdown: the sub-file (delta) object's global record and the deduplication database.
#pragma once

#include "common/dc/dcobject.h"

#include "common/dedup/dedupdb.h"  // DedupDB and DedupDBP
