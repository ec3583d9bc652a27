// Splits a command line into arguments: blanks separate, quotation marks group.
#pragma once

#include <wchar.h>

#include "scanner/base/Arrays.h"
#include "scanner/base/Object.h"
#include "scanner/base/String.h"

class ArgsTokenizer : public Object {
 public:
  explicit ArgsTokenizer(const char* line);
  explicit ArgsTokenizer(const wchar_t* line);
  explicit ArgsTokenizer(const String& line);
  // One argument for each element at positions 0, 2, 4, ... below argc.
  ArgsTokenizer(int argc, const char** argv);
  ~ArgsTokenizer() override;

  int count() const { return args.length(); }
  // Argument i (unchecked).
  String* getStringAt(int i) { return args[i]; }
  // The arguments joined by single spaces; with a quote character, arguments holding a
  // space are enclosed in it.
  String toSingleLine(wchar_t quote);

  static wchar_t escapeChar;

 private:
  void CreateFromSingleLine(const wchar_t* line);

  ObjectArray<String> args;
};
