// Process-wide state of the composite provider shared by its two source files.
#pragma once

#include <atomic>

// Set by the first attachImpl(CRX) in only-FIPS mode; never cleared.
extern std::atomic<bool> ntxkry_explicitFIPS;
