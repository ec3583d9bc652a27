// zortrace: switches tracing on and off in a running client program through the two
// named pipes of its trace listener, asks which classes it traces, and lists the client
// programs running on the host.
#pragma once

#include <cstdint>

#include "common/com/comm.h"

enum command : int32_t { cmdEnable = 0, cmdDisable = 1, cmdHelp = 2, cmdQuery = 3, cmdUnknown = 4, cmdError = 5 };
enum queryType : int32_t { qtPids = 0, qtTrace = 1, qtUnknown = 2, qtError = 3 };
enum requesterFlag : int32_t { rfDebug = 0, rfFilter = 1, rfPipeNamePrefix = 2, rfUnknown = 3, rfError = 4 };

enum : unsigned {
  ZT_TARGET_FLAGS_MAX = 2048,  // bytes of the options passed on to the client program
  ZT_RECV_BUF = 1048576,
  ZT_PIPE_NAME_MAX = 256,
};

// The parameters of one run (zero-filled at start); the texts are owned.
struct requesterParms {
  int32_t cmd;
  const char* cmdName;  // "ENABLE", "DISABLE", "QUERY PIDS" or "QUERY TRACE"
  int32_t debug;
  int32_t queryType;
  uint16_t targetFlagsLen;  // bytes used in targetFlags, the final zero included
  char* pipeNamePrefix;
  char* pid;
  char* filter;
  unsigned char* targetFlags;  // each passed-on argument and its zero, then one more zero
};

int GetCmd(char* word);
int GetQueryType(char* word);
int GetRequesterFlag(char* word);
// Reads the options from args[first] on: 0, 400 or 102.
int ParseFlags(char** args, int count, int first, requesterParms* parms);
void freeRequesterParms(requesterParms* parms);

int HandleEnable(int count, char** args, requesterParms* parms);
int HandleDisable(int count, char** args, requesterParms* parms);
int HandleQuery(int count, char** args, requesterParms* parms);
int HandleQueryTrace(int count, char** args, requesterParms* parms);

int SendEnable(Comm_p* pipe, requesterParms* parms);
int SendDisable(Comm_p* pipe);
int SendQuery(Comm_p* pipe, requesterParms* parms);
// The request verbs as written, for the tests.
int buildEnableVerb(const requesterParms* parms, unsigned char** verb, unsigned* length);
int buildDisableVerb(unsigned char** verb, unsigned* length);
int buildQueryVerb(const requesterParms* parms, unsigned char** verb, unsigned* length);

// The result of one ClientTraceCmdResp in buffer, after printing what its command prints.
int ProcessEnableCmdResp(const unsigned char* resp);
int ProcessDisableCmdResp(const unsigned char* resp);
int ProcessQueryCmdResp(const unsigned char* resp);

void DisplayHelp();
bool psIsAuthorized();

// The whole program; returns the exit code.
int zortraceMain(int argc, char** argv);
