// Error reports of the command-line client.
#include "common/opt/clreport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/nls/nlmsg.h"
#include "common/opt/opterr.h"
#include "common/opt/opterrmsg.h"
#include "common/ut/trace.h"

// Prints option errors from a table: the return code selects a row, and the reporter selects that
// row's start-up or command-line message, with a general form for rows that have none of their
// own. Both ReportOptionError overloads end in ReportOptionErrorEx, which adds the frame and the
// trace entry. The value travels twice, once as shown and once as given, so a missing value can
// still be told from a real one.
void optErrorReport(FILE* out, uint8_t reporter, int rc, int line, const char* keyword, const char* value,
                    const char* given, const char* fileName, const char* token) {
  const optErrorRow& row = optErrorRowOf(rc);
  const optErrorMessage& m = reporter == OPT_REPORT_START_UP ? row.startUp : row.commandLine;
  const optErrorInserts in{keyword, fileName, line, value, given, token};
  if (m.msg == OPT_MSG_GENERAL) optErrorPrintGeneral(out, row, reporter, in);
  else optErrorPrint(out, m, in);
}

namespace {

std::string narrow(const wchar_t* w) {
  if (!w) return std::string();
  std::string s;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = w; *p; ++p) {
    size_t n = wcrtomb(buf, *p, &st);
    // A character the locale cannot express becomes one '?', so "a€b" may come out as "a?b". The
    // conversion state is unspecified after an error and has to be reset before the next
    // character.
    if (n == static_cast<size_t>(-1)) {
      s += '?';
      st = mbstate_t{};
    } else {
      s.append(buf, n);
    }
  }
  return s;
}

}  // namespace

void ReportOptionErrorEx(int rc, int line, const char* keyword, const char* value, const char* fileName) {
  const char* shown = value && *value ? value : "Not Supplied";
  nlfprintf(stderr, 11315);
  optErrorReport(stderr, OPT_REPORT_COMMAND_LINE, rc, line, keyword ? keyword : "", shown, value,
                 fileName ? fileName : "", shown);
  nlfprintf(stderr, 11315);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option error %d: file '%s' line %d, option '%s'\n", rc,
           fileName ? fileName : "", line, keyword ? keyword : "");
}

void ReportOptionError(int rc, int line, const char* keyword, const char* value, const char* fileName) {
  const std::string copy = keyword ? keyword : "";
  ReportOptionErrorEx(rc, line, copy.c_str(), value, fileName);
}

void ReportOptionError(int rc, int line, const wchar_t* keyword, const wchar_t* value, const wchar_t* fileName) {
  const std::string k = narrow(keyword), v = narrow(value), f = narrow(fileName);
  // A null value stays null here instead of turning into an empty string.
  ReportOptionErrorEx(rc, line, k.c_str(), value ? v.c_str() : nullptr, f.c_str());
}
