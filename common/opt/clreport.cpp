// Error reports of the command-line client.
#include "common/opt/clreport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fio/fiorec.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optobj.h"
#include "common/opt/opterr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Where the report goes: the start-up hook (standard output, no frame) or the command
// line (standard error, framed).
enum class From { StartUp, CommandLine };

// The message of an option error code, 0 for the general message.
unsigned specificMessage(int rc, From from, bool* withFile, bool* withState) {
  *withFile = false;
  *withState = false;
  switch (rc) {
    case RC_NO_MEMORY: return 1098;
    case RC_FIO_FS_GONE: return 1251;
    case 401: *withFile = true; return 990;
    case 405: return 1218;
    case 406: *withFile = true; return 1035;
    case 409: return 1217;
    case 419: return from == From::CommandLine ? 262 : 0;
    case 421: return 1156;
    case 424: return 1465;
    case 425: return 1466;
    case 430: return 7904;
    case 441: return 2174;
    case 448: return from == From::StartUp ? 2111 : 0;
    case RC_FSP_DUP_NAME: return 1131;
    case RC_FSP_NO_LABEL: return 1130;
    case 4322:
      *withFile = true;
      return from == From::StartUp ? 2191 : 0;
    case 4606:
      *withState = true;
      return from == From::StartUp ? 1482 : 0;
    default:
      if (rc >= 4600 && rc <= 4605) return static_cast<unsigned>(1476 + (rc - 4600));
      return 0;
  }
}

// Follow-up lines after the general message.
// given: the value as the caller had it (null or empty when there was none).
// token: what 1038 names (the refused value, or the option when the value is not at fault).
void followUp(FILE* out, int rc, From from, const char* keyword, const char* value, const char* given,
              const char* fileName, const char* token) {
  auto line = [&](unsigned msg) { nlfprintf(out, msg, rc, keyword, value); };
  switch (rc) {
    case 148: line(1041); break;
    case 149: line(1042); break;
    case RC_BAD_STATEMENT: nlfprintf(out, 1038, token); break;
    case 402: line(1043); break;
    case 408: line(1219); break;
    case 410: line(1037); break;
    case 411:
      line(1039);
      if (from == From::StartUp) line(1040);
      break;
    case 412: line(1040); break;
    // The file that could not be opened: the option's value, else the options file.
    case 420: nlfprintf(stdout, 297, given && *given ? given : fileName); break;
    default: break;
  }
}

void report(FILE* out, From from, int rc, int line, const char* keyword, const char* value, const char* given,
            const char* fileName, const char* token) {
  bool withFile = false, withState = false;
  const unsigned msg = specificMessage(rc, from, &withFile, &withState);
  if (rc == OPT_RC_LINE_TOO_LONG) {
    // Such a line has no keyword or value: only the file and the line are named.
    nlfprintf(out, 1044, line, fileName, OPT_LINE_MAX);
  } else if (msg == 0) {
    // The catalogue's general text takes the keyword, file, line and value.
    nlfprintf(out, 1036, keyword, fileName, line, value);
    followUp(out, rc, from, keyword, value, given, fileName, token);
  } else if (withFile) {
    nlfprintf(out, msg, fileName);
  } else if (withState) {
    nlfprintf(out, msg, fsubGetClusterRS());
  } else if (rc == 409) {
    // No stanza for the server: the record's keyword holds the server's name.
    nlfprintf(out, msg, keyword);
  } else {
    nlfprintf(out, msg);
  }
}

std::string narrow(const wchar_t* w) {
  if (!w) return std::string();
  std::string s;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = w; *p; ++p) {
    size_t n = wcrtomb(buf, *p, &st);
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
  report(stderr, From::CommandLine, rc, line, keyword ? keyword : "", shown, value, fileName ? fileName : "", shown);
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
  ReportOptionErrorEx(rc, line, k.c_str(), value ? v.c_str() : nullptr, f.c_str());
}

void clReportOptionError(optError* error) {
  if (!error) return;
  report(stdout, From::StartUp, error->rc, error->line, error->keyword, error->value, error->value, error->fileName,
         optErrorToken(error));
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option error %d: file '%s' line %d, option '%s', value '%s'\n",
           error->rc, error->fileName, error->line, error->keyword, error->value);
}
