// QUERY VM, QUERY VAPP, SHOW VAPP, SHOW VCDMAP and SET ACCESS of a vApp.
#include "client/clc/zrcqvm.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcqgrp.h"
#include "common/ba/plugin/vmback.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuauth.h"
#include "common/cu/cutxn.h"
#include "common/fs/corrstable.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vm/vmstubs.h"

namespace {

// QueryVmBackup routes on these values of vmBackupType: 1 and 3 go to vmQueryFull, while 2, any
// other value, and 0 for a session without options go to the file-space listing.
enum : int { kTypeFullVm = 1, kTypeFile = 2, kTypeHyperVFull = 3 };
constexpr int kOptVmList = 756;
constexpr unsigned char kProxyAuth = 0;  // the proxy-node query for the nodes this node may act for
constexpr const char* kVmFullGroup = "{VMFULL}:\\KVT\\VMFULL\\";
// The system-state query selectors of the Hyper-V listing.
constexpr int kSysQueryKindHyperV = 2;
constexpr int kSysQueryCodeHyperV = 38;

// The operand as typed comes first, then the entry in operands, and a missing one gives "", so the
// result can go straight to strcmp. The index is not compared with opCount, so test the count
// before calling.
const char* typedOperand(int i) {
  const ZorcGlobalCB_t& c = zorcCB;
  if (c.operandsTyped && c.operandsTyped[i]) return c.operandsTyped[i];
  return c.operands && c.operands[i] ? c.operands[i] : "";
}

// A bare "*" means everything and is let through; "web*" counts as a pattern and makes the callers
// refuse the operand.
bool wildOtherThanAll(const char* s) { return strcmp(s, "*") != 0 && clmAnyWildCards(s); }

// Returns -1 so that a caller can print and leave in one statement. QueryHyperVBackup drops that
// value and returns RC_INVALID_PARM instead.
int operandCount(const char* command) {
  nlprintf(2807, command);
  nlprintf(11281);
  return -1;
}

int sessionCheck(Sess_o* s) {
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return rc;
}

std::string textOf(const char* s) { return s ? s : ""; }

// The file spaces of every node this node may act for (or of the one operand).
int queryVmFileLevel(Sess_o* s) {
  ZorcGlobalCB_t& c = zorcCB;
  // Both names are copied into strings because the loop below overwrites the as-node attribute,
  // and the old value has to be put back after it.
  const std::string savedAsNode = textOf(s->sessGetString(SESS_ATTR_ASNODE));
  const std::string savedFrom = textOf(s->sessGetString(SESS_ATTR_FROM_NODE));
  if (c.opCount > 1) return operandCount("QUERY VM");
  std::vector<std::string> nodes;
  int rc = 0;
  if (c.opCount == 1 && strcmp(typedOperand(0), "*") != 0) {
    // Only "*" or no operand leads to the server's list of nodes. A single operand is taken as a
    // node name as it stands, so a pattern such as "node*" ends here with 1081.
    if (clmAnyWildCards(typedOperand(0))) {
      nlprintf(1081, typedOperand(0));
      return -1;
    }
    nodes.push_back(typedOperand(0));
  } else {
    // The server reads the name as a pattern of target names: the node's own name (no
    // FROMNODE) would match none of them and the listing would wrongly report that there
    // is no node to act for, so it goes out empty (every target).
    char target[65] = "";
    const std::string own = textOf(s->sessGetString(SESS_ATTR_NODENAME));
    if (strcasecmp(savedFrom.c_str(), own.c_str()) != 0) snprintf(target, sizeof target, "%s", savedFrom.c_str());
    cuBeginTxn(s);
    rc = cuProxyNodeQry(s, kProxyAuth, target);
    char auth[65], peer[65], hl[1025], ll[1025];
    // The test of rc comes first, so a query that could not be sent skips the reading. Each answer
    // with code 0 adds one node, and the first other code ends the loop and stays in rc.
    while (rc == 0 &&
           (rc = cuProxyNodeQryResp(s, auth, sizeof auth, peer, sizeof peer, hl, sizeof hl, ll, sizeof ll)) == 0)
      nodes.push_back(auth);
    // A list with nothing in it ends with the server's end of transaction, after which
    // a further read would wait for ever: it ends the list as the end code does.
    if (rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED) {
      rc = 0;
    } else if (rc != 0) {
      // The code of this extra read is dropped, so rc still holds the failure that ended the list
      // when it is reported and returned.
      cuProxyNodeQryResp(s, auth, sizeof auth, peer, sizeof peer, hl, sizeof hl, ll, sizeof ll);
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    }
  }
  // A failed target query stays the result: the listing would otherwise end as success.
  if (nodes.empty()) nlprintf(9380, "Query VM");
  for (const std::string& n : nodes) {
    nlprintf(11281);
    nlprintf(11281);
    nlprintf(12092, n.c_str());
    // The session acts for the target while its file spaces are listed.
    s->sessSetString(SESS_ATTR_ASNODE, n.c_str());
    // QueryFilespace gets no node argument; it works on the as-node name set just before. A
    // failure leaves the loop with break, not return, so that the saved as-node name is still
    // restored below.
    const int listed = QueryFilespace(nullptr);
    if (listed != 0) {
      rc = listed;
      break;
    }
  }
  s->sessSetString(SESS_ATTR_ASNODE, savedAsNode.c_str());
  // The session is checked again now that its as-node name has changed back. A failure here takes
  // the place of whatever code the listing left in rc.
  int check = CheckSession(s, SESS_LOAD_SESSION);
  if (check != 0) {
    ProcessError2(check, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return check;
  }
  return rc;
}

// Missing options give "", so callers can test the first character without a null check of their
// own.
const char* asNodeName(Sess_o* s) {
  clientOptions* o = vmOptionsOf(s);
  return o ? o->asNodeName : "";
}

}  // namespace

int QueryVmBackup(Sess_o* s) {
  ZorcGlobalCB_t& c = zorcCB;
  clientOptions* o = vmOptionsOf(s);
  const int type = o ? o->vmBackupType : 0;
  if (type == kTypeFullVm) nlprintf(9382, "Full VM");
  else if (type == kTypeFile) nlprintf(9382, "File level");
  // Type 3 shares the full-VM path but prints no 9382 line. The operand and VMLIST checks below
  // apply to types 1 and 3 only.
  if (type != kTypeFullVm && type != kTypeHyperVFull) return queryVmFileLevel(s);
  if (c.opCount == 0) {
    uint16_t source = 0;
    // The VMLIST option matters only when no operand was typed: if its source entry carries
    // SRC_APPL, the command ends with 1108. With an operand the option is not looked at.
    if (o && o->optGetSourceEntry(kOptVmList, &source) && (source & SRC_APPL)) {
      nlprintf(1108, "VMLIST", "QUERY VM");
      HandleConsistentRC(trSrcFile, __LINE__, 1108);
      return -1;
    }
  }
  return vmQueryFull(s);
}

// The group listing runs before the session checks, and its code is only traced. The result comes
// from the checks that follow, so no path returns 0: the last one ends with RC_NOT_SUPPORTED.
int vmQueryFull(Sess_o* s) {
  ZorcGlobalCB_t& c = zorcCB;
  if (c.opCount > 1) return operandCount("QUERY VM");
  const std::string pattern = c.opCount == 1 ? typedOperand(0) : "*";
  if (wildOtherThanAll(pattern.c_str())) {
    nlprintf(1081, pattern.c_str());
    return -1;
  }
  if (c.opCount == 1 && c.operandsTyped) {
    // The groups of the full-VM file space under the machine's name.
    const std::string group = kVmFullGroup + pattern;
    char* saved = c.operandsTyped[0];
    // The operand slot borrows the buffer of a local string for the length of one call. It must be
    // put back straight afterwards, since the string dies at the end of this block and the slot
    // belongs to the shared control block.
    c.operandsTyped[0] = const_cast<char*>(group.c_str());
    int lines = 0;
    int rc = QueryGroups(&lines);
    c.operandsTyped[0] = saved;
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "vmQueryFull: group listing %d\n", rc);
  }
  if (c.showMembers && c.inactive) {
    nlprintf(1957);
    return -1;
  }
  int rc = sessionCheck(s);
  if (rc != 0) return rc;
  if (!s->sessTestFuncMap(SESS_FUNC_GROUPS)) {
    nlprintf(1943);
    return RC_NO_GROUPS;
  }
  if (c.pitDateGiven && !s->sessTestFuncMap(SESS_FUNC_POINT_IN_TIME)) {
    nlprintf(1093);
    return -1;
  }
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "vmQueryFull: no hypervisor listing on this platform\n");
  return RC_NOT_SUPPORTED;
}

// The operand checks return RC_INVALID_PARM whether or not quiet is set; quiet only drops their
// messages. A session failure is reported in both cases.
int QueryHyperVBackup(Sess_o* s, int quiet) {
  ZorcGlobalCB_t& c = zorcCB;
  STACKBuffer<char> work(kVmWorkBuffer);
  if (!work.get()) return RC_NO_MEMORY;
  if (c.opCount > 1) {
    if (!quiet) operandCount("QUERY VM");
    return RC_INVALID_PARM;
  }
  const std::string list = c.opCount == 1 ? typedOperand(0) : "*";
  if (wildOtherThanAll(list.c_str())) {
    if (!quiet) nlprintf(9305, list.c_str());
    return RC_INVALID_PARM;
  }
  c.sysQueryKind = kSysQueryKindHyperV;
  c.sysQueryCode = kSysQueryCodeHyperV;
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  if (c.stable) {
    const char* from = s->sessGetString(SESS_ATTR_FROM_NODE);
    // A non-empty from-node wins over the session's own node name. The string made by textOf lives
    // until the end of this statement, so its pointer is valid for the call but must not be kept
    // in a variable.
    rc = c.stable->ctTempSetFromNode(from && *from ? from : textOf(s->sessGetString(SESS_ATTR_NODENAME)).c_str());
    if (rc == 0) rc = c.stable->ctGetTable(s);
    if (rc != 0) return rc;
  }
  std::vector<std::string> spaces;
  psGetHyperVFileSpaces(s, &spaces);
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "QueryHyperVBackup: %zu Hyper-V file spaces for %s\n", spaces.size(),
           list.c_str());
  // The heading is printed as soon as there is a file space, even if none matches the operand. A
  // match is the whole name without regard to case: "VM1" selects "vm1" but not "vm10".
  if (!spaces.empty()) {
    nlprintf(11281);
    nlprintf(12157);
    nlprintf(11281);
    for (const std::string& vm : spaces)
      if (list == "*" || strcasecmp(vm.c_str(), list.c_str()) == 0) printf("%s\n", vm.c_str());
  }
  if (!quiet) nlprintf(1092);
  return 0;
}

int ValidateArgumentsQueryVApp(Sess_o* s) {
  if (zorcCB.opCount != 1) return operandCount("QUERY VApp");
  if (asNodeName(s)[0] == '\0') {
    nlprintf(2247);
    return RC_NO_ASNODE;
  }
  return 0;
}

namespace {

// Parses a vApp operand; 1647 for a malformed one.  The parser's code.
int parseVApp(const char* triplet) {
  VCDTripletList list;
  int rc = ParseVCDTripletString(triplet, list);
  // The parser fills the list with elements that are deleted here whatever its code, because only
  // the code is wanted.
  for (VCDTripletElement* e : list) delete e;
  if (rc == RC_INVALID_PARM) nlprintf(1647, triplet);
  return rc;
}

}  // namespace

int QueryVAppBackup(Sess_o* s) {
  int rc = ValidateArgumentsQueryVApp(s);
  if (rc != 0) return rc;
  const char* operand = typedOperand(0);
  if (strcmp(operand, "*") == 0) {
    void* mapping = nullptr;
    rc = GetCompleteVCDMapping(s, &mapping);
    // A null mapping counts as a failure even when the call returned 0, so both conditions give
    // 2192 and RC_NO_MAPPING.
    if (rc != 0 || mapping == nullptr) {
      nlprintf(2192, textOf(s->sessGetString(SESS_ATTR_NODENAME)).c_str());
      return RC_NO_MAPPING;
    }
    return RC_NOT_SUPPORTED;
  }
  return parseVApp(operand);
}

int SetAccessVAPP(Sess_o*, char* vappSpec) {
  int rc = parseVApp(vappSpec ? vappSpec : "");
  // Each parser result other than RC_INVALID_PARM, 0 included, is turned into RC_NOT_SUPPORTED, so
  // a well-formed operand does not end as success. A null operand is parsed as "".
  return rc == RC_INVALID_PARM ? rc : RC_NOT_SUPPORTED;
}

int ShowVAPP(Sess_o* s) {
  int rc = vCloudInit(s);
  if (rc != 0) {
    nlprintf(rc == RC_VCD_REFUSED ? 2863 : 2229);
    return rc;
  }
  return RC_NOT_SUPPORTED;
}

// Works in place and stops at the terminating zero or after kVcdMapText characters. Each character
// is replaced by itself, so a;"b" becomes a, an empty line, b and a final line break.
void vcdMapLines(char* text) {
  for (size_t i = 0; i < kVcdMapText && text[i]; ++i)
    if (text[i] == ';' || text[i] == '"') text[i] = '\n';
}

int ShowVCDMap(Sess_o* s) {
  if (asNodeName(s)[0] == '\0') {
    TRACE_VA(TR_VCLOUD, trSrcFile, __LINE__, "ShowVCDMap: no value for ASNODENAME\n");
    return RC_NO_ASNODE;
  }
  void* mapping = nullptr;
  if (GetCompleteVCDMapping(s, &mapping) != 0 || mapping == nullptr) return RC_NO_MAPPING;
  // The mapping is copied before it is edited, so the original text keeps its separators. The
  // extra byte holds the terminating zero; a text longer than kVcdMapText is cut at 6000
  // characters.
  char text[kVcdMapText + 1] = "";
  snprintf(text, sizeof text, "%s", static_cast<const char*>(mapping));
  vcdMapLines(text);
  printf("%s\n", text);
  return 0;
}

int QueryVAppsBackupsOnNode(Sess_o*, const char*, void*) { return RC_NOT_SUPPORTED; }
int PrintVAppVersionDetails(Sess_o*, void*) { return RC_NOT_SUPPORTED; }
int vmQryBackVMRespListDestructor(void*) { return RC_NOT_SUPPORTED; }
