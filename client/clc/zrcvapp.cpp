// BACKUP VAPP and RESTORE VAPP: the options and operands are checked in a fixed order,
// then the cloud-director layer, which this platform does not have, ends the command.
#include "client/clc/zrcrefuse.h"

#include <cstdio>

#include "client/clc/clcglob.h"
#include "common/ba/plugin/vmback.h"
#include "common/com/sess.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vm/vmstubs.h"

namespace {

// Prefers the typed form of operand i and falls back to the entry in operands, or to an empty text
// when there is no operand array. The index is not checked here, so a caller has to test opCount
// first.
const char* typedOperand(int i) {
  const ZorcGlobalCB_t& c = zorcCB;
  if (c.operandsTyped && c.operandsTyped[i]) return c.operandsTyped[i];
  return c.operands ? c.operands[i] : "";
}

}  // namespace

int ZrcBackupVAPP(Sess_o* session) {
  ZorcGlobalCB_t& c = zorcCB;
  clientOptions* o = vmOptionsOf(session);
  // A session without options is refused with the same message as an empty node name, which also
  // keeps the next check from reading through null.
  if (o == nullptr || o->asNodeName[0] == '\0') {
    nlprintf(2247);
    return RC_NO_ASNODE;
  }
  if (o->vmBackupType != VM_TYPE_FULLVM) {
    nlprintf(1624, vmBackupTypeName(o->vmBackupType), "VMBACKUPTYPE", "backup vapp");
    return RC_INVALID_PARM;
  }
  // The operand is optional: counts 0 and 1 pass, 2 is refused.
  if (c.opCount > 1) {
    nlprintf(2807, "BACKUP VAPP");
    msgOut(1, "\n");
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "ZrcBackupVApp: An incorrect number of parameters was specified for BACKUP VAPP command.\n");
    return RC_INVALID_PARM;
  }
  // Mode 0 means none was given. The default goes into the shared zorcCB, not a local, and only
  // after the checks above, so a command they refuse leaves the mode untouched.
  if (c.mode == 0) {
    nlprintf(1632, "mode", "IFIncr");
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "ZrcBackupVAPP(): -mode switch wasn't specified, default is IFIncr\n");
    c.mode = MODE_IFINCREMENTAL;
  }
  int rc = vCloudInit(session);
  if (rc != 0) {
    nlprintf(2229);
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: vCloudInit() failure rc=%d\n", "ZrcBackupVAPP", rc);
    return rc;
  }
  // Nothing past the start exists here: a started layer would still not back anything up.
  return RC_NOT_SUPPORTED;
}

// The triplet parameter is unnamed and never filled; the caller's element stays as constructed.
int ValidateArgumentsRestoreVApp(Sess_o* session, VCDTripletElement&) {
  const char* fn = "ValidateArgumentsRestoreVApp";
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", fn);
  const ZorcGlobalCB_t& c = zorcCB;
  // Exactly one operand is needed, which also makes index 0 valid for typedOperand below.
  if (c.opCount != 1) {
    nlprintf(2807, "RESTORE VAPP");
    nlprintf(11281);
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__,
             "%s: An incorrect number of parameters was specified for RESTORE VAPP command.\n", fn);
    return RC_INVALID_PARM;
  }
  clientOptions* o = vmOptionsOf(session);
  if (o == nullptr || o->asNodeName[0] == '\0') {
    nlprintf(2247);
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: No value specified for ASNODENAME option\n", fn);
    return RC_NO_ASNODE;
  }
  const char* operand = typedOperand(0);
  VCDTripletList list;
  int rc = ParseVCDTripletString(operand, list);
  // The list holds plain pointers, so its elements are deleted here, before rc is tested, and a
  // failed parse releases them too.
  for (VCDTripletElement* e : list) delete e;
  if (rc != 0) {
    nlprintf(1647, operand);
    return rc;
  }
  // A parsed operand has nowhere to go: the restore itself needs the layer too.
  return RC_NOT_SUPPORTED;
}

int ZrcRestoreVApp(Sess_o* session) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s\n", "ZrcRestoreVApp()");
  clientOptions* o = vmOptionsOf(session);
  // Only a verbosity of 0 silences this message; without options it is still printed.
  if (o == nullptr || o->verbosity != 0) nlprintf(11151);
  VCDTripletElement triplet;
  int rc = ValidateArgumentsRestoreVApp(session, triplet);
  TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "%s: Failed ValidateArgumentsRestoreVApp, rc = %d\n", "ZrcRestoreVApp()",
           rc);
  return rc;
}
