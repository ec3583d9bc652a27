// The option-error report of the remote agent and the acceptor daemon: an option error
// from the start-up or from an option document, with the catalogue's message, and for
// the agent's launcher the error's name and inserts on standard output.
#include "diagent/common/options/dopterr.h"

#include <cstdio>
#include <cstring>

#include "common/fio/fiorec.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optobj.h"
#include "common/opt/opterr.h"
#include "common/opt/opterrmsg.h"
#include "common/unx/psfile.h"
#include "common/ut/base/clitype.h"
#include "common/ut/trace.h"

void diReportOptionError(optError* err) {
  if (!err) return;
  if (err->rc == OPT_RC_NO_DEFAULT_FILE) {
    // Before "error " is printed: that word without its line would stand in front of the
    // next output line (the launcher's "token " line) and be misread.
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "RC_OPT_CLIENTOPT_MISSING ignored.\n");
    return;
  }
  char full[PS_PATH_BUF] = "";
  if (psBuildCurrentPath(full, err->fileName, sizeof full) == 0 && full[0]) {
    strncpy(err->fileName, full, sizeof err->fileName - 1);
    err->fileName[sizeof err->fileName - 1] = '\0';
  }
  const optErrorRow* row = &optErrorRowOf(err->rc);
  if (!row->agentName) row = &optErrorOther;
  printf("error ");
  const optErrorInserts in{err->keyword, err->fileName, err->line, err->value, err->value, err->value};
  optErrorPrint(nullptr, row->agent, in);
  // The line the GUI reads: the message's name, the number of inserts, each insert on a line of its own.
  switch (row->agentLine) {
    case optErrorInsert::General:
      printf("%s 4\n%s\n%s\n%d\n%s\n", row->agentName, err->keyword, err->fileName, err->line, err->value);
      break;
    case optErrorInsert::File: printf("%s 1\n%s\n", row->agentName, err->fileName); break;
    case optErrorInsert::ClusterState: printf("%s 1\n%d\n", row->agentName, fsubGetClusterRS()); break;
    default: printf("%s 0\n", row->agentName); break;
  }
  fflush(stdout);
}
