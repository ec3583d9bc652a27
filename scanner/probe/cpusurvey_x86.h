// Grouping the visited logical processors into packages by their APIC ids.
#pragma once

#include <vector>

#include "scanner/probe/cpusurvey_platform.h"

// Empties physicalTable and fills it with one package per group of processors; true
// when the table ends non-empty.
bool chewProcessorsTable(const std::vector<ProcessorInfo>& processors, std::vector<PhysicalProcessor>& physicalTable);

// An 8-bit mask of the bits that count up to count, shifted over the bits that
// shiftCount needs; 0 when count is below 2.
unsigned legacyMask(unsigned count, unsigned shiftCount);
// Bits low to width-1 set; 0 when width is 0 or low is not below width.
unsigned bitRangeMask(unsigned width, unsigned low);
// value AND mask, shifted down to the mask's lowest set bit; 0 for a zero mask.
unsigned extractField(unsigned value, unsigned mask);
