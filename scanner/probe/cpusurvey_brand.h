// The extended brand code: a small number classifying a processor by brand, and its text.
#pragma once

#include "scanner/probe/cpusurvey_raw.h"

// Both under their plain names.
extern "C" {
// The code of info (0: none); packageCount is the platform's active package count.
int getCpuExtBrand(const CpuSurveyInfo* info, int packageCount);
// The code's text, or null for 0 and every code without one.
const char* getCpuExtBrandString(int code);
}
