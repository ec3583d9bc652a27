#include "scanner/base/ArgsTokenizer.h"

#include "scanner/base/WideChar.h"

wchar_t ArgsTokenizer::escapeChar = L'\\';

namespace {
bool blank(wchar_t c) { return corekit::iswcntrl(c) || corekit::iswspace(c); }
}  // namespace

ArgsTokenizer::ArgsTokenizer(const char* line) {
  String wide(line);
  CreateFromSingleLine(wide.getBuffer());
}

ArgsTokenizer::ArgsTokenizer(const wchar_t* line) { CreateFromSingleLine(line); }

ArgsTokenizer::ArgsTokenizer(const String& line) { CreateFromSingleLine(line.getBuffer()); }

ArgsTokenizer::ArgsTokenizer(int argc, const char** argv) {
  for (int i = 0; i < argc; i += 2) args.add(String(argv[i]));
}

ArgsTokenizer::~ArgsTokenizer() {}

// Blanks at the end of the line yield one last empty argument; a quotation mark (either
// kind closes what either opened) never reaches an argument.
void ArgsTokenizer::CreateFromSingleLine(const wchar_t* line) {
  if (!line) return;
  const wchar_t* p = line;
  while (*p) {
    while (*p && blank(*p)) ++p;
    String arg;
    bool quoted = false;
    for (; *p; ++p) {
      if (*p == L'"' || *p == L'\'') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && blank(*p)) break;
      arg.concat(*p);
    }
    args.add(arg);
  }
}

String ArgsTokenizer::toSingleLine(wchar_t quote) {
  String line;
  for (int i = 0; i < args.length(); ++i) {
    if (i > 0) line.concat(L' ');
    const String& a = *args[i];
    bool enclose = quote != 0 && a.indexOf(L' ', 0) >= 0;
    if (enclose) line.concat(quote);
    line.concat(a);
    if (enclose) line.concat(quote);
  }
  return line;
}
