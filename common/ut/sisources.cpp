// The system report's sources, kept below the report and the option store.
#include "common/ut/sisources.h"

namespace {
siSources gSources;
}

void siSetSources(const siSources& sources) { gSources = sources; }

const siSources& siGetSources() { return gSources; }
