// The parse functions of the options that need more than the general parser: lists
// of names, node names, log retention, communication methods and sizes, trace
// settings, replication servers and the rest.  Each has the parse-function
// signature of the option table.
#pragma once

#include "common/opt/base/optobj.h"

#define OPT_CALLBACK(name)                                                                        \
  int name(optionObject* object, char* value, char* token, int integer, const optionEntry* row, \
           int store, uint16_t source)

OPT_CALLBACK(optDomainCallback);
OPT_CALLBACK(optImgDomainCallback);
OPT_CALLBACK(optSnapDomainCallback);
OPT_CALLBACK(optNasDomainCallback);
OPT_CALLBACK(optSchedCmdExceptionCallback);
OPT_CALLBACK(optVrnNodeCallback);
OPT_CALLBACK(optMountPointCallback);
OPT_CALLBACK(optAutomountCallback);
OPT_CALLBACK(optUserGroupCallback);
OPT_CALLBACK(optLanguageCallback);
OPT_CALLBACK(optVirtualNodeNameCallback);
OPT_CALLBACK(optAsNodeNameCallback);
OPT_CALLBACK(optMachineNameCallback);
OPT_CALLBACK(optLogRetentionCallback);
OPT_CALLBACK(optWebPortCallback);
OPT_CALLBACK(optSnapshotFsIdleWaitCallback);
OPT_CALLBACK(optZIRModeCallback);
OPT_CALLBACK(optDPNodeCallback);
OPT_CALLBACK(optFlagCallback);
OPT_CALLBACK(optRevokeAccessCallback);
OPT_CALLBACK(optCommCallback);
OPT_CALLBACK(optMCCallback);
OPT_CALLBACK(optNLSCallback);
OPT_CALLBACK(optErrorLogNameCallback);
OPT_CALLBACK(optSchedCallback);
OPT_CALLBACK(optSnapshotCallback);
OPT_CALLBACK(optMemEffCallback);
OPT_CALLBACK(optVMListCallback);
OPT_CALLBACK(optHsmLogEventCallback);
OPT_CALLBACK(optVMCCallback);
OPT_CALLBACK(optVCDCallback);
OPT_CALLBACK(optSnapshotProviderCallback);
OPT_CALLBACK(optReplServerCallback);

#undef OPT_CALLBACK

// The snapshot-command and cache-location rules of optSnapshotCallback, once the
// platform is known to support snapshots.
int optSnapshotSetting(optionObject* object, char* value, const optionEntry* row, int store, uint16_t source);

// A node name fails when a character is not printable or is "*" or "#": 407, else 0.
int optCheckNodeName(const char* name);

// One row of the communication-method tables.
struct optCommMethodEntry {
  int32_t number;
  uint32_t platformMask;
  char keyword[84];
  int32_t minimum;
  int32_t value;
  char displayName[80];
};
extern const optCommMethodEntry optCommMethodTable[6];
extern const optCommMethodEntry optLanFreeCommMethodTable[6];
// Display name of a method value ("INVALID" when unknown).
const char* optCommMethodName(int value);
