// The query analyser over a criteria text made of the input (one byte per character, the
// first byte's low bit the case flag) against a fixed record and variables.  When a text
// parses, the stored tree evaluated against the same record gives the parse's value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scanner/fsscan/fscommon/SyntaxAnalyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Fields rec, vars;
  static bool ready = [] {
    rec.add(L"A", FT_INT32);
    rec.add(L"SIZE", FT_INT64);
    rec.add(L"NAME", FT_TEXT);
    rec.add(L"B", FT_INT8);
    static_cast<Int32Field*>(rec.name(L"A"))->value(7);
    static_cast<Int64Field*>(rec.name(L"SIZE"))->value(3000000000ull);
    static_cast<TextField*>(rec.name(L"NAME"))->value(L"Notes.txt");
    static_cast<Int8Field*>(rec.name(L"B"))->value(200);
    vars.add(L"x", FT_TEXT);
    vars.add(L"n", FT_INT32);
    static_cast<TextField*>(vars.name(L"x"))->value(L"/data");
    static_cast<Int32Field*>(vars.name(L"n"))->value(3);
    return true;
  }();
  (void)ready;
  const bool caseFlag = data[0] & 1;
  std::wstring text;
  for (size_t i = 1; i < size; ++i)
    if (data[i]) text += static_cast<wchar_t>(data[i]);
  SyntaxAnalyzer a;
  ExpValue parsed, stored, hash;
  if (a.parse(text.c_str(), &rec, &vars, parsed, caseFlag)) return 0;
  a.getHashValue(hash);
  if (a.parse(&rec, &vars, stored, caseFlag)) __builtin_trap();
  if (parsed.getType() != stored.getType()) __builtin_trap();
  if (parsed.getType() == ExpValue::NUMERIC ? parsed.getNumericValue() != stored.getNumericValue()
                                            : parsed.stringValue() != stored.stringValue())
    __builtin_trap();
  return 0;
}
