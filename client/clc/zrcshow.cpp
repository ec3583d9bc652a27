// SHOW PROXY, SHOW SYSTEMOBJECT, SHOW SYSTEMSTATE and SHOW PVU.
#include "client/clc/zrcshow.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clctab.h"
#include "client/clc/zrctop.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cuauth.h"
#include "common/cu/cutxn.h"
#include "common/opt/optstore.h"
#include "common/opt/vepscan.h"
#include "common/unx/psproc.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {

// Query types of the proxy-node query: 0 the nodes this node may act for, 1 its peers.
constexpr unsigned char kProxyAuth = 0, kProxyPeer = 1;
constexpr size_t kTargetField = 64;
constexpr uint32_t kMaskApi = 1, kMaskServer = 2, kMaskClient = 4;
constexpr unsigned char kMaxObjectTypes = 33;

const char kProxyUsage[] =
    "\nSHOW PROXY usage:\n                    SHOW PROXY queryType targetNodeName\n\n"
    "                    querytype        AUTH or PEER\n                                     (default AUTH)\n"
    "                                     Use AUTH to view nodes for\n"
    "                                     which this node has been given\n"
    "                                     proxy authority.\n\n"
    "                                     Use PEER to view other nodes that\n"
    "                                     have also been given proxy authority\n"
    "                                     to the target\n\n"
    "                    targetNodeName   node name for PEER query type\n"
    "                                     (default current node)\n";

const char* orNA(const char* text) { return text && *text ? text : "N/A"; }

// The four-column status word of a system-object check's code: excluded by the
// options, refused by the server, not available here, or not known.
const char* checkWord(int rc) {
  switch (rc) {
    case 0: return "OK  ";
    case 196: return "excl";
    case 3030: return "srv ";
    case 4312: case 4340: return "n/a ";
    default: return "??? ";
  }
}

// Where SHOW SYSTEMSTATE's writer list is filled; null on this platform.
void (*writerFiller)(LinkedList_t* writers) = nullptr;

}  // namespace

int ShowProxyQry(Sess_o* sess, const char* queryType, const char* targetNode) {
  unsigned char type = kProxyAuth;
  if (queryType && strcasecmp(queryType, "PEER") == 0) {
    type = kProxyPeer;
  } else if (queryType && strcasecmp(queryType, "AUTH") != 0) {
    printf("%s", kProxyUsage);
    return 0;
  }
  // The target node: the one given, else this session's node.  It is a 64-byte
  // field: a longer name is cut to it.
  const char* own = sess->sessGetString(SESS_ATTR_NODENAME);
  char target[kTargetField] = "";
  snprintf(target, sizeof target, "%s", targetNode ? targetNode : own ? own : "");
  cuBeginTxn(sess);
  int rc = cuProxyNodeQry(sess, type, target);
  if (rc != 0) return rc;
  char auth[65], peer[65], hl[1025], ll[1025];
  while ((rc = cuProxyNodeQryResp(sess, auth, sizeof auth, peer, sizeof peer, hl, sizeof hl, ll, sizeof ll)) == 0) {
    if (type == kProxyAuth)
      printf("\ntarget node :  %s\nhlAddress   :  %s\nllAddress   :  %s\n", auth, hl, ll);
    else
      printf("\ntarget node :  %s\npeer name   :  %s\nhlAddress   :  %s\nllAddress   :  %s\n", auth, peer, hl, ll);
  }
  // The end of the list, or a list with nothing in it: the server ends an empty list
  // with a no-match EndTxn, after which another read would wait for a reply that never
  // comes, and the empty list is no failure.
  if (rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED) return 0;
  cuProxyNodeQryResp(sess, auth, sizeof auth, peer, sizeof peer, hl, sizeof hl, ll, sizeof ll);
  return rc;
}

void ShowSystemObject(Sess_o* sess, FILE* out) {
  fprintf(out, "stat  rc    system object\n");
  fprintf(out, "----  ----  -------------\n");
  unsigned types[kMaxObjectTypes + 1] = {};
  ZrcBuildObjectTypeArray(SUB_SYSTEMOBJECT, types, kMaxObjectTypes);
  for (unsigned i = 0; i < kMaxObjectTypes && types[i]; ++i) {
    char name[CLM_NAME_SIZE] = "";
    clmGetSystemObjectName(name, types[i]);
    const int rc = clmCheckSysObjectType(types[i], sess);
    fprintf(out, "%s", checkWord(rc));
    fprintf(out, "  %4.4d  ", rc);
    fprintf(out, "%s\n", name);
  }
}

void ShowSetWriterFiller(void (*fill)(LinkedList_t* writers)) { writerFiller = fill; }

void ShowSystemWriters(Sess_o* sess, FILE* out) {
  LinkedList_t* writers = new_LinkedList(StandardFreeDestructor, 0);
  if (!writers) {
    fprintf(out, "Failed to allocate memory.\n");
    return;
  }
  fprintf(out, "stat  rc    VSS writer (sub command)\n");
  fprintf(out, "----  ----  ------------------------\n");
  // No snapshot writer exists on this platform: without a filler the list stays empty.
  if (writerFiller) writerFiller(writers);
  for (llNode_t* n = writers->llGetNextItem(writers, nullptr); n; n = writers->llGetNextItem(writers, n)) {
    const auto* w = static_cast<const SysWriterEntry_t*>(writers->llGetData(writers, n));
    if (!w || w->valid != 1 || !w->present || !w->selected || strcmp(w->writerName, "Bootable") == 0) continue;
    const int rc = clmCheckValidSystemWriter(w->subCmdName, sess);
    fprintf(out, "%s", checkWord(rc));
    fprintf(out, "  %4.4d  ", rc);
    fprintf(out, "%s", w->writerName);
    fprintf(out, " (%s)\n", w->subCmdName);
    if (rc != 0) break;
  }
  delete_LinkedList(writers);
}

int ShowPVU(Sess_o* sess) {
  char vendor[64] = "", brand[64] = "", model[64] = "", type[64] = "", mac[64] = "", hyper[64] = "";
  char dir[1024] = "", file[1280] = "";
  uint16_t count = 0;
  const uint16_t fresh = sess ? sess->sessGetUint16(SESS_ATTR_INVENTORY_DAYS) : 0;
  int rc = executeAndParseVEP(vendor, brand, model, type, mac, hyper, &count, fresh, 1, 1, dir, file);
  uint32_t mask = 0;
  if (rc == 0) {
    clientOptions* o = optGetThreadOptionP();
    if (o && o->clientType == ctCLAPI) mask |= kMaskApi;
    osSystemInfo_t* si = dsGetSystemInfo();
    std::string text = si ? si->osName : "";
    bool client;
    if (text.find("Windows") != std::string::npos)
      client = text == "WIN:Windows 7" || text == "WIN:Windows Vista" || text == "WIN:Windows XP" ||
               text == "WIN:Windows 8" || text == "WIN:Windows 8.1";
    else
      client = text == "MAC:Macintosh";
    mask |= client ? kMaskClient : kMaskServer;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, client ? "Setting Role to Client for %s\n" : "Setting Role to Server for %s\n",
             text.c_str());
  } else {
    dir[0] = file[0] = '\0';
  }
  printf("VEP installed         : %s\nVEP hardware scan file: %s\nInformation from the VEP scan:\n"
         "Processor Vendor      : %s\nProcessor Brand       : %s\nProcessor Type        : %s\n"
         "Processor Model       : %s\nProcessor Count       : %d\nMac Address           : %s\n"
         "client Info Bit Mask  : %X\nHyperVisor            : %s\nPVU error             : %d\n",
         orNA(dir), orNA(file), orNA(vendor), orNA(brand), orNA(type), orNA(model), static_cast<int>(count), orNA(mac),
         mask, orNA(hyper), rc == 0 ? 1 : rc);
  return 0;
}
