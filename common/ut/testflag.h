// Test flags: named switches with an optional number or text, set from the TESTFLAGS
// option and tested directly through their global records (TEST_INSTRUMENT.on ...).
#pragma once

// One flag's record.
struct TestFlag {
  unsigned char on;  // 1 when set
  int value;         // number after "NAME:", or the class bits of INSTRUMENT; 0 when none
  char* text;        // copy of a quoted value, owned by the record; null when none
};

#define TEST_FLAG(name, rec) extern TestFlag rec;
#include "common/ut/testflags.inc"
#undef TEST_FLAG

// A row of the test-flag table; the table ends with a null name.
struct TestClass {
  const char* name;
  TestFlag* flag;
};
extern TestClass TestClassTable[];

// Instrumentation classes accepted as the value of INSTRUMENT.
enum : int { TEST_INSTR_DETAIL = 1, TEST_INSTR_API = 2, TEST_INSTR_DBOPS = 4 };

// Sets flags from a blank-separated list of NAME, NAME:number, NAME:"text" or
// INSTRUMENT:class/class; 0, or -1 at the first bad token (earlier flags stay set).
int trProcTestFlags(const char* list);
int trProcTestFlags(const char* list, TestClass* table);
// Prints every flag name on standard output; 0.
int trQueryTestFlags();
// Writes the set flags into the trace; 0.
int trPrintEnabledTestFlags();
// Clears every flag (on, value, text) and frees the texts.
void trClearTestFlags();
