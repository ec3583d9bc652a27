// The trusted communication agent: one request per run, started set-uid root by a
// client program with 19 arguments and two pipes.
#pragma once

#include <cstdio>

#include "common/ut/base/rc.h"

class PasswordFile;

// Exit codes.
enum : int {
  TCA_RC_USAGE = 255,
  TCA_RC_INCOMPATIBLE = 138,
  TCA_RC_CATALOGUE = 610,
  TCA_RC_NO_MEMORY = 292,
  TCA_RC_UNKNOWN_REQUEST = 295,
  TCA_RC_PIPE = 297,
};

// The error log, in the agent's own folder.
inline constexpr char TCA_ERROR_LOG[] = "zorerror.log";

// What a request works with.
struct tcaState {
  int inFd;                 // request data from the caller
  int outFd;                // the reply
  unsigned char cryptoType;
  const char* nodeName;
  const char* serverName;
  PasswordFile* pwFile;
};

// Serves one request letter over the state's descriptors; the request's code.
int tcaServe(char request, tcaState* state);

// What the system options file beside the agent says: the password folder (with "/")
// and whether the real user may be served.
struct tcaSysOptions {
  char passwordDir[1100];
  bool userAllowed;
};
// Reads "<dir>/zor.sys" for the stanza of serverName; a file that is not a regular file
// owned by root and writable by root alone is not used (false).  A missing file gives
// the defaults (/etc/vorn/, every user).
bool tcaReadSysOptions(const char* dir, const char* serverName, tcaSysOptions* out);
// The same over the text of an open file (no trust check); false for a PASSWORDDIR that
// does not fit.
bool tcaParseSysOptions(FILE* f, const char* serverName, tcaSysOptions* out);

// What the agent takes from its argument vector (the client's ForkTA builds it); the
// texts point into argv.
struct tcaArgs {
  bool debugStop;      // argument 1 begins with '1'
  bool alerted;        // argument 2 is the alert text
  bool complete;       // 19 arguments; the fields below only then
  bool traceExit;
  unsigned char clientType;
  const char* buildDate;
  const char* buildTime;
  bool numbersOk;      // the descriptors and the cipher below are whole numbers in range
  int inFd, outFd;     // at least 3 and different
  int closeFd[2];      // the client's own ends, to be closed; -1 for none
  unsigned char cryptoType;
  bool setCluster;
  int clusterFlag;
  char request;
  const char* nodeName;
  const char* serverName;
  const char* passwordFile;
};
void tcaReadArgs(int argc, char** argv, tcaArgs* out);

// The file layer of a caller that runs with cluster support: set up, probed once, and
// marked a cluster node with the caller's value.
void tcaSetUpClusterNode(int clusterFlag);

// The program: argv as the client builds it.
int tcaMain(int argc, char** argv);
