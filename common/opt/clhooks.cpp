// Program hooks of the command-line client for the common start-up.
#include <cstdio>
#include <cstdlib>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/optmgr.h"
#include "common/ut/startup.h"
#include "common/ut/trace.h"

int clConsoleInit(dsInitInfo*) {
  clUtConsoleInit();
  return 0;
}

int clConsoleReset(dsInitInfo*) { return 0; }

void clConsoleTerm() {
  fflush(stdout);
  clUtConsoleTerm();
}

void clOutOfMemory(int line) {
  fprintf(stderr, "CRITICAL ERROR: unable to allocate memory for initialization.\n");
  fprintf(stderr, "                file (%s), line (%d)\n", "clcutil", line);
  zorFreeMemoryList();
  exit(12);
}

void clOverrideOptions(clientOptions*) {}

void clReportOptionError(optError* error) {
  if (!error) return;
  const int code = error->rc;
  switch (code) {
    case OPT_RC_NO_DEFAULT_FILE: nlprintf(990, error->fileName); break;
    case OPT_RC_FILE_NOT_FOUND: nlprintf(1035, error->fileName); break;
    case OPT_RC_ERRLOG_MAX_RET: nlprintf(1465); break;
    case OPT_RC_SCHLOG_MAX_RET: nlprintf(1466); break;
    case OPT_RC_HSMLOG_MAX_RET: nlprintf(2174); break;
    case 448: nlprintf(2111); break;
    case 4322: nlprintf(2191, error->fileName); break;
    default:
      if (code >= 4600 && code <= 4606) {
        nlprintf(static_cast<unsigned>(1476 + (code - 4600)));
      } else if (error->fileName[0]) {
        nlprintf(1036, code, error->keyword, error->value, error->fileName, error->line);
      } else {
        nlprintf(1037, code, error->keyword, error->value);
      }
      break;
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option error %d: file '%s' line %d, option '%s', value '%s'\n", code,
           error->fileName, error->line, error->keyword, error->value);
}
