// The file subsystem's process-wide record: cluster state, option flags, awareness of
// case-insensitive file spaces and the supported system-object types.
#pragma once

#include <cstdint>

enum : int { FSUB_CLUSTER_NAME_LEN = 68, FSUB_NO_CLUSTER_SERVICE = 4605 };

struct fileSybsystemInfo_t {
  int32_t clusterNode;        // the CLUSTERNODE option is on
  char clusterName[FSUB_CLUSTER_NAME_LEN];
  int32_t clusterAvailable;   // the probe found a cluster
  int32_t clusterDisksOnly;   // the CLUSTERDISKSONLY option is on
  int32_t useMachineName;     // node names come from the machine name
  int32_t clusterRC;          // result of the cluster probe
  int32_t clusterRS;          // resource state reported with the name
  int32_t caseSensitiveAware; // the client handles case-insensitive file spaces
  unsigned char supportedSysObjTypes[8];  // bit 0x80 >> (t % 8) of byte t / 8
  void* clusterHandle;        // null on this platform
  int32_t initialised;        // the platform initialisation succeeded
  int32_t clusterProbeDone;
  int32_t logicalFileGrouping;
  unsigned char platformData[64];  // room for other platforms; stays zero here
  int32_t bootDriveIndicator; // 0: this platform has no boot drive to look for
};

extern fileSybsystemInfo_t gfileSubsystemInfo;
extern fileSybsystemInfo_t* fileSubsystemInfoP;

// Zeroes the record and runs the platform initialisation; its result.
int FileSubsystemInit();
// The platform post-initialisation when initialised, else 0.
int FileSubsystemPostInit();
int FileSubsystemTerm();
fileSybsystemInfo_t* getFileSubsystemInfoHandle();
// A problem the file subsystem met while it started (code 0: none) and its text, which the
// common start-up reports and fails with.
void fsubSetStartUpProblem(int code, const char* text);
// The start-up problem's code (0: none); *text its text (never null).
int fsubGetStartUpProblem(const char** text);
// Runs the cluster probe once; 0.
int fsubCheckClusterInit();
// The platform's cluster probe into the record; 0.
int psInitClusterEnv();
// The platform's cluster report of the show command for what == 256; 0.
int psShow(int what);

int IsClusterNode();
char* fsubGetClusterName();
int fsubGetClusterRC();
int fsubGetClusterRS();
int fsubIsClusterAvailable();
int fsubClusterDisksOnly();
int fsubUseMachineName();
int fsubIsCaseSensitiveAware();
// 1 when the cluster-node flag and cluster available are both set.
int fsubIsClusterEnabled();
// Copies the cluster name, lower-cased, into buffer (at least 68 bytes); 0.
int GetClusterName(char* buffer);

void fsubSetClusterNodeFlag(int value);
void fsubSetClusterDisksOnlyFlag(int value);
void fsubSetUseMachineNameFlag(int value);
void fsubSetCaseSensitiveAware(int value);
void SetLogicalFileGroupingFlag(int value);
int GetLogicalFileGroupingFlag();

int GetSupportedObjTypes();
int IsSupportedObjType(int type);
// 0 when the type's bit is clear (types above 63 never); else the platform's answer.
int IsSupportedSystemObjType(unsigned type);
