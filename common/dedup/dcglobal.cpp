// The process-wide objects of the data-reduction code live with their classes:
// DedupDBP in common/dedup/dedupdb.cpp.
#include "common/dedup/dcglobal.h"
