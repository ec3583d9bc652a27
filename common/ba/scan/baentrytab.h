// The engine's built-in entry table (baentrytab.cpp): the transaction logic's consumer
// entries and the scanning side's producer entries, the table in force at start.
#pragma once

#include "common/ba/engine/baentry.h"

extern const baScanFuncs_t baBuiltinScanFuncs;
