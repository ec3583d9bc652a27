// The option-error report of the remote agent and the acceptor daemon: an option error
// from the start-up or from an option document, with the catalogue's message, and for
// the agent's launcher the error's name and inserts on standard output.
#include "diagent/common/options/dopterr.h"

#include <cstdio>
#include <cstring>

#include "common/fio/fiorec.h"
#include "common/nls/nlmsg.h"
#include "common/opt/opterr.h"
#include "common/unx/psfile.h"
#include "common/ut/base/clitype.h"
#include "common/ut/trace.h"

const char* diOptionErrorName(int rc, int* inserts, unsigned* message) {
  struct Row {
    int rc;
    unsigned msg;
    const char* name;
    int inserts;
  };
  static const Row kRows[] = {
      {102, 1098, "CLI_Terminate_No_Memory", 0},     {148, 1041, "COM_Patt_Must_Begin_With_Dir", 0},
      {149, 1042, "COM_Patt_Missing_Delim", 0},      {162, 1251, "CLI_FS_Not_Ready", 0},
      {400, 1036, "COM_Options_Emsg", 4},            {401, 0, "", 0},
      {402, 1043, "COM_Options_Emsg", 4},            {405, 1218, "CLI_Abort_No_Host_Addr", 0},
      {406, 1035, "COM_OptFileNotFound", 1},         {408, 1219, "CLI_Abort_Machine_Same", 0},
      {409, 1217, "CLI_Abort_No_Server", 0},         {410, 1037, "COM_Invalid_Keyword", 0},
      {411, 1039, "COM_Patt_Too_Complex", 0},        {412, 1040, "COM_Patt_Missing_Bracket", 0},
      {420, 297, "ZRC_FILE_OPEN_FAILED", 0},         {421, 1156, "COM_Invalid_Nodename", 0},
      {600, 1131, "CLI_Dup_Label", 0},               {601, 1130, "CLI_No_Label", 0},
      {4322, 2191, "Cli_VSS_Staging_Path_failed", 1}, {4604, 1480, "CLI_Cluster_Service_Not_Enabled", 0},
      {4606, 1482, "CLI_Cluster_Unknown_Error", 1},
  };
  for (const Row& r : kRows)
    if (r.rc == rc) {
      *inserts = r.inserts;
      *message = r.msg;
      return r.name;
    }
  *inserts = 0;
  *message = 1236;
  return "CLI_Unexpected_Error";
}

void diReportOptionError(optError* err) {
  if (!err) return;
  if (err->rc == 401) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "RC_OPT_CLIENTOPT_MISSING ignored.\n");
    return;
  }
  char full[PS_PATH_BUF] = "";
  if (psBuildCurrentPath(full, err->fileName, sizeof full) == 0 && full[0]) {
    strncpy(err->fileName, full, sizeof err->fileName - 1);
    err->fileName[sizeof err->fileName - 1] = '\0';
  }
  int inserts = 0;
  unsigned msg = 0;
  const char* name = diOptionErrorName(err->rc, &inserts, &msg);
  printf("error ");
  switch (err->rc) {
    case 400:
      // The catalogue's inserts: keyword, file, line, value.
      nlprintf(msg, err->keyword, err->fileName, err->line, err->value);
      printf("%s %d\n%s\n%s\n%d\n%s\n", name, inserts, err->keyword, err->fileName, err->line, err->value);
      break;
    case 402:
      // The catalogue's text takes the keyword, the file, the line and the value.
      if (msg == 1036) nlprintf(msg, err->keyword, err->fileName, err->line, err->value);
      else nlprintf(msg);
      printf("%s %d\n%s\n%s\n%d\n%s\n", name, inserts, err->keyword, err->fileName, err->line, err->value);
      break;
    case 406:
    case 4322:
      nlprintf(msg, err->fileName);
      printf("%s %d\n%s\n", name, inserts, err->fileName);
      break;
    case 420:
      // The file that could not be opened: the option's value, else the options file.
      nlprintf(msg, err->value[0] ? err->value : err->fileName);
      printf("%s %d\n", name, inserts);
      break;
    case 409:
      // The text names the server: the record's keyword holds its name.
      nlprintf(msg, err->keyword);
      printf("%s %d\n", name, inserts);
      break;
    case 4606:
      nlprintf(msg, fsubGetClusterRS());
      printf("%s %d\n%d\n", name, inserts, fsubGetClusterRS());
      break;
    default:
      nlprintf(msg);
      printf("%s %d\n", name, inserts);
      break;
  }
  fflush(stdout);
}
