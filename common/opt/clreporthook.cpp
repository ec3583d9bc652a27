// The start-up hook of the command-line client for option errors, in a file of its own
// so that a program with a hook of its own (the API library) links without this one.
#include <cstdio>

#include "common/opt/clreport.h"
#include "common/opt/opterr.h"
#include "common/opt/opterrmsg.h"
#include "common/ut/trace.h"

void clReportOptionError(optError* error) {
  if (!error) return;
  optErrorReport(stdout, OPT_REPORT_START_UP, error->rc, error->line, error->keyword, error->value, error->value,
                 error->fileName, optErrorToken(error));
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option error %d: file '%s' line %d, option '%s', value '%s'\n",
           error->rc, error->fileName, error->line, error->keyword, error->value);
}
