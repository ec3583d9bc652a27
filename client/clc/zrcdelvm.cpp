// DELETE BACKUP and EXPIRE of a virtual machine's backups: the checks and the look-up
// of the machine's file space.  What would follow (the query of its versions and their
// deletion or expiry) is not part of this client: a machine that is found ends with 906
// after message 1184.
#include "client/clc/zrcdel.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/fs/corrstable.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr const char* kVmFsType = "API:KVTVM";
constexpr size_t kVmFsPrefix = 8;      // "\VMFULL-" before the machine's name
constexpr size_t kVmNameMax = 60;

enum class VmOp { Delete, Expire };

int vmBackupOp(Sess_o* s, VmOp op) {
  ZorcGlobalCB_t& c = zorcCB;
  const bool del = op == VmOp::Delete;
  if (c.opCount != 1) {
    nlprintf(2318, del ? "DELETE BACKUP" : "EXPIRE");
    return -1;
  }
  const char* operand = c.operandsTyped && c.operandsTyped[0] ? c.operandsTyped[0] : c.operands[0];
  if (clmAnyWildCards(operand)) {
    nlprintf(2316);
    return -1;
  }
  char vmName[kVmNameMax + 1] = "";
  snprintf(vmName, sizeof vmName, "%s", operand);
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  if (del) {
    if (cmdSupportsFailOver(c.cmd) != 0) {
      const char* name = getCmdName();
      nlprintf(2113, name ? name : "");
      ProcessError2(-1, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return -1;
    }
    if (s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT)) {
      // The line as entered, with the values of secret options masked: 1448 is an error
      // message and goes to the error log too, where a password on the line would stand in
      // clear.
      nlprintf(1448, clcMaskLine(c.cmdLine ? c.cmdLine : "").c_str());
      return RC_REFUSED_FORM;
    }
    if (s->sessGetUint8(SESS_ATTR_BACK_DEL) == 2) {
      nlprintf(1519);
      return -1;
    }
  }
  corrSTable_t* t = c.stable;
  const char* from = s->sessGetString(SESS_ATTR_FROM_NODE);
  const std::string node = from ? from : "";
  rc = t ? t->ctTempSetFromNode(node.c_str()) : RC_NO_MEMORY;
  if (rc == 0) rc = t->ctGetTable(s);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (t->ctGetNumEntries() == 0) {
    nlprintf(11318, node.c_str());
    return -1;
  }
  _CorrSInfo* found = nullptr;
  for (_CorrSInfo* e = t->ctGetNextItem(nullptr); e && !found; e = t->ctGetNextItem(e)) {
    const char* type = t->ctGetFilespaceType(e);
    const char* name = t->ctGetFilespaceName(e);
    if (type && strcmp(type, kVmFsType) == 0 && name && strlen(name) >= kVmFsPrefix &&
        strcasecmp(name + kVmFsPrefix, vmName) == 0)
      found = e;
  }
  if (!found) {
    nlprintf(2314, vmName);
    return -1;
  }
  // The object the query of the machine's versions would name.
  const std::string object = std::string("\\VMFULL-") + (t->ctGetFilespaceName(found) + kVmFsPrefix);
  (void)object;
  rc = RC_NOT_SUPPORTED;
  // Nothing was deleted or expired: said so, as without the message the command would end
  // with 0 and the user would take the versions for deleted (a failure reported as success).
  nlfprintf(stderr, 1184, del ? "DELETE BACKUP -OBJTYPE=VM" : "EXPIRE -OBJTYPE=VM");
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s(): Error %d initializing query VM\n",
           del ? "ZrcDeleteBackupVM" : "ZrcBackExpireVM", rc);
  return rc;
}

}  // namespace

int ZrcDeleteBackupVM(Sess_o* sess) {
  int rc = 0;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcDeleteBackupVM", &rc);
  return rc = vmBackupOp(sess, VmOp::Delete);
}

int ZrcBackExpireVM(Sess_o* sess) {
  int rc = 0;
  TREnterExit trace(trSrcFile, __LINE__, "ZrcBackExpireVM", &rc);
  return rc = vmBackupOp(sess, VmOp::Expire);
}
