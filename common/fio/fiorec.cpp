// The file subsystem's process-wide record.
#include "common/fio/fiorec.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/unx/pssmall.h"

// Holds the file subsystem's state in one record, which the accessors read and set through
// fileSubsystemInfoP. FileSubsystemInit clears the record before the platform initialisation, so
// option flags have to be set after it. fsubCheckClusterInit then has psInitClusterEnv fill in the
// cluster fields, which psShow prints and the cluster queries return. The start-up problem is kept
// outside the record and is not touched by that clearing.
fileSybsystemInfo_t gfileSubsystemInfo;
fileSybsystemInfo_t* fileSubsystemInfoP = &gfileSubsystemInfo;

int FileSubsystemInit() {
  // This also clears clusterProbeDone, so the next fsubCheckClusterInit probes again.
  memset(fileSubsystemInfoP, 0, sizeof *fileSubsystemInfoP);
  fileSubsystemInfoP->caseSensitiveAware = 0;
  int rc = psFileSubsystemInit();
  // Set on success alone; after a failure FileSubsystemPostInit skips the platform call and
  // returns 0.
  if (rc == 0) fileSubsystemInfoP->initialised = 1;
  return rc;
}

int FileSubsystemPostInit() {
  return fileSubsystemInfoP->initialised ? psFileSubsystemPostInit() : 0;
}

int FileSubsystemTerm() { return psFileSubsystemTerm(); }

fileSybsystemInfo_t* getFileSubsystemInfoHandle() { return fileSubsystemInfoP; }

namespace {
int gStartUpProblem = 0;
char gStartUpProblemText[256] = "";
}  // namespace

void fsubSetStartUpProblem(int code, const char* text) {
  gStartUpProblem = code;
  // Text beyond 255 characters is cut, and a null text is stored as an empty one.
  snprintf(gStartUpProblemText, sizeof gStartUpProblemText, "%s", text ? text : "");
}

int fsubGetStartUpProblem(const char** text) {
  // The caller gets the static buffer itself, so a later fsubSetStartUpProblem changes the text it
  // points to.
  if (text) *text = gStartUpProblemText;
  return gStartUpProblem;
}

int fsubCheckClusterInit() {
  if (!fileSubsystemInfoP->clusterProbeDone) {
    // Marked before the probe runs, so a probe that finds no cluster is not repeated either.
    fileSubsystemInfoP->clusterProbeDone = 1;
    psInitClusterEnv();
  }
  return 0;
}

int IsClusterNode() { return fileSubsystemInfoP->clusterNode; }
char* fsubGetClusterName() { return fileSubsystemInfoP->clusterName; }
int fsubGetClusterRC() { return fileSubsystemInfoP->clusterRC; }
int fsubGetClusterRS() { return fileSubsystemInfoP->clusterRS; }
int fsubIsClusterAvailable() { return fileSubsystemInfoP->clusterAvailable; }
int fsubClusterDisksOnly() { return fileSubsystemInfoP->clusterDisksOnly; }
int fsubUseMachineName() { return fileSubsystemInfoP->useMachineName; }
int fsubIsCaseSensitiveAware() { return fileSubsystemInfoP->caseSensitiveAware; }

int fsubIsClusterEnabled() {
  return (fileSubsystemInfoP->clusterNode && fileSubsystemInfoP->clusterAvailable) ? 1 : 0;
}

int GetClusterName(char* buffer) {
  if (buffer == nullptr) return 0;
  const char* name = fileSubsystemInfoP->clusterName;
  size_t i = 0;
  // Stops after 67 characters, leaving room for the terminator in 68 bytes. The cast to unsigned
  // char matters because tolower is undefined for negative values other than EOF.
  for (; i + 1 < sizeof fileSubsystemInfoP->clusterName && name[i]; ++i)
    buffer[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  buffer[i] = '\0';
  return 0;
}

void fsubSetClusterNodeFlag(int value) { fileSubsystemInfoP->clusterNode = value; }
void fsubSetClusterDisksOnlyFlag(int value) { fileSubsystemInfoP->clusterDisksOnly = value; }
void fsubSetUseMachineNameFlag(int value) { fileSubsystemInfoP->useMachineName = value; }
void fsubSetCaseSensitiveAware(int value) { fileSubsystemInfoP->caseSensitiveAware = value; }
void SetLogicalFileGroupingFlag(int value) { fileSubsystemInfoP->logicalFileGrouping = value; }
int GetLogicalFileGroupingFlag() { return fileSubsystemInfoP->logicalFileGrouping; }

int GetSupportedObjTypes() { return psGetSupportedObjTypes(); }
int IsSupportedObjType(int type) { return psIsSupportedObjType(type); }

int IsSupportedSystemObjType(unsigned type) {
  // The map has 8 bytes of 8 bits, so 63 is the last type with a bit; a larger one would index
  // past the array.
  if (type > 63) return 0;
  // Bits count from the high end: type 10 is byte 1, mask 0x80 >> 2 = 0x20.
  unsigned char bit = static_cast<unsigned char>(0x80u >> (type % 8));
  if ((fileSubsystemInfoP->supportedSysObjTypes[type / 8] & bit) == 0) return 0;
  return psIsSysObjAvailable(type);
}

// This platform's cluster probe and report, over the record.
int psInitClusterEnv() {
  fileSybsystemInfo_t* info = getFileSubsystemInfoHandle();
  int rc = 0;
  info->clusterHandle = psGetClusterHandle(&rc);
  info->clusterRC = rc;
  if (info->clusterHandle != nullptr) {
    int state = 0;
    // Replaces the handle's result, so clusterRC tells of the last call made; with a null handle
    // it keeps the handle's own code.
    info->clusterRC = psGetClusterName(info->clusterHandle, info->clusterName, &state);
    info->clusterRS = state;
    if (info->clusterRC == 0) {
      info->clusterAvailable = 1;
      info->clusterDisksOnly = 0;
    }
  }
  return 0;
}

int psShow(int what) {
  if (what != 256) return 0;
  printf("fsubIsClusterAvailable() returned: %s\n", fsubIsClusterAvailable() ? "yes" : "no");
  printf("fsubIsClusterEnabled() returned:   %s\n", fsubIsClusterEnabled() ? "yes" : "no");
  printf("   cluster return code (KVT)  = %d\n", fsubGetClusterRC());
  printf("   cluster reason code (UNIX) = %d\n", fsubGetClusterRS());
  printf("CLUSTERNODE option:                %s\n", IsClusterNode() ? "yes" : "no");
  if (fsubIsClusterAvailable()) printf("cluster name is '%s'\n", fsubGetClusterName());
  fflush(stdout);
  return 0;
}
