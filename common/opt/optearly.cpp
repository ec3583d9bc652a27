// The early options: the ones the start-up takes from the command line before the
// options files are read, each with the global that receives its value.
#include "common/opt/base/optshared.h"
#include "common/opt/optearly.h"

char* gOptFile = nullptr;
char* gServerName = nullptr;
char* gTraceFile = nullptr;
char* gTraceFlags = nullptr;
char* gTraceMax = nullptr;
char* gTraceSegSize = nullptr;
char* gTestFlags = nullptr;
char* gErrLogName = nullptr;
char* gErrLogRet = nullptr;
char* gErrLogMax = nullptr;
char* gSchedLogName = nullptr;
char* gSchedLogRet = nullptr;
char* gAuditLogging = nullptr;
char* gAuditLogName = nullptr;
char* gSchedLogMax = nullptr;

rawPrescan rawList[] = {
    {OPTID_OPTFILE, &gOptFile},           {OPTID_SERVERNAME, &gServerName},
    {OPTID_TRACEFILE, &gTraceFile},       {OPTID_TRACEFLAGS, &gTraceFlags},
    {OPTID_TRACEMAX, &gTraceMax},         {OPTID_TRACESEGSIZE, &gTraceSegSize},
    {OPTID_TESTFLAGS, &gTestFlags},       {OPTID_ERRORLOGNAME, &gErrLogName},
    {OPTID_ERRORLOGRETENTION, &gErrLogRet}, {OPTID_ERRORLOGMAX, &gErrLogMax},
    {OPTID_SCHEDLOGNAME, &gSchedLogName}, {OPTID_SCHEDLOGRETENTION, &gSchedLogRet},
    {OPTID_AUDITLOGGING, &gAuditLogging}, {OPTID_AUDITLOGNAME, &gAuditLogName},
    {OPTID_SCHEDLOGMAX, &gSchedLogMax},   {OPT_LAST_ID, nullptr},
};
