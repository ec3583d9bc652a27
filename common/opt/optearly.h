// The early options: the ones the start-up takes from the command line before the
// options files are read (optearly.cpp), each with the global that receives its value.
#pragma once

#include <cstdint>

// One row of the early-option table: option identifier and the global that
// receives a copy of its value; ends with identifier 999.
struct rawPrescan {
  uint16_t optId;
  char** global;
};

extern rawPrescan rawList[];
extern char* gOptFile;
extern char* gServerName;
extern char* gTraceFile;
extern char* gTraceFlags;
extern char* gTraceMax;
extern char* gTraceSegSize;
extern char* gTestFlags;
extern char* gErrLogName;
extern char* gErrLogRet;
extern char* gErrLogMax;
extern char* gSchedLogName;
extern char* gSchedLogRet;
extern char* gAuditLogging;
extern char* gAuditLogName;
extern char* gSchedLogMax;
