// Queries about nodes and server-run operations: the access rules this node granted,
// the nodes that granted it access, the nodes of the server and the remote operations.
#include <cstring>
#include <ctime>
#include <string>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/plugin/procmon.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuauth.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/unx/fsrec.h"
#include "common/opt/ie/inclexcl.h"
#include "common/rs/rsaccess.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/pssmall.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/llist.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/distatus.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

namespace {

// The results go into std::string, which must not be built from a null pointer.
const char* orEmpty(const char* s) { return s ? s : ""; }

// The operation kinds as the GUI names them.
uint8_t guiOperationType(uint8_t t) {
  // Kinds 3 and 4 both become 20, so the GUI's number cannot be turned back into the server's.
  // Unlisted kinds pass unchanged: 7 stays 7.
  switch (t) {
    case 1: return 18;
    case 2: return 19;
    case 3:
    case 4: return 20;
    case 9: return 28;
    default: return t;
  }
}

}  // namespace

// One rule's texts as the GUI shows them.
void diAccessRuleTexts(const char* fsName, int isMacHfs, const char* path, const char* name, uint32_t fsID,
                       std::string* fileSpace, std::string* dirName, std::string* fileName) {
  // The three result strings must be valid pointers, while the input texts may be null and then
  // count as empty. For file space "/home", path "/docs" and name "/a.txt", the results are
  // "/home", "/docs" and "a.txt".
  const std::string anyDir = std::string("/") + gStrOSAnyMatch;
  std::string hl = orEmpty(path), ll = orEmpty(name);
  *fileSpace = gStrOSAnyMatch;
  std::string fs;
  // An fsID of 0 means the rule is tied to no single file space. If path and name both match
  // everything, file space and file name are shown empty and only the directory holds the
  // match-all sign. Otherwise the file space and the directory are both shown as match-all and the
  // rule's own name is kept.
  if (fsID == 0) {
    if (hl == gStrOSAnyMatch && ll == anyDir) {
      *fileSpace = "";
      ll = "";
      hl = gStrOSAnyMatch;
    } else {
      hl = gStrOSAnyMatch;
    }
  } else {
    fs = orEmpty(fsName);
    if (isMacHfs) {
      std::string h = hl, l = ll;
      // The conversion works in place and may need more room than the original, hence the 1024
      // extra bytes. Assigning from c_str() afterwards cuts the padding off at the first zero
      // byte.
      h.resize(h.size() + 1024, '\0');
      l.resize(l.size() + 1024, '\0');
      psCuUtConvertFromHFS(h.data());
      psCuUtConvertFromHFS(l.data());
      hl = h.c_str();
      ll = l.c_str();
    }
  }
  bool noPath = false;
  // Within a known file space a match-all path is shown as an empty directory. This must not apply
  // to fsID 0, where the match-all sign is the result wanted.
  if (hl == gStrOSAnyMatch && fsID != 0) hl = "";
  if (hl == "/") noPath = true;
  // A path "/" is no path: any directory, also in the file space "/".
  if (fs == "/" && !noPath && !hl.empty() && hl[0] == '/') *dirName = hl;
  else if (noPath) *dirName = gStrOSAnyMatch;
  else *dirName = hl;
  // A file space id that the caller could not resolve gives an empty name here, since fsName is
  // then null.
  if (fsID != 0) *fileSpace = fs;
  *fileName = !ll.empty() && ll[0] == '/' ? ll.substr(1) : ll;
}

int diNodeAccessQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diNodeAccessQuery()\n");
  dicuGetNodeAccessQryRequest(gui);
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  // The table belongs to the node named by the session's SESS_ATTR_FROM_NODE. The rules arrive
  // with numeric file space ids, and the table is what turns those into names.
  corrSTable_t* table = new_CorrSTable(orEmpty(server->sessGetString(SESS_ATTR_FROM_NODE)), nullptr, 0, 0, nullptr, 0);
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  if (!table || !objName) {
    // Either allocation may have failed alone, so each object is released only if it exists.
    if (table) delete_CorrSTable(table);
    if (objName) fmDeleteFileSpec(objName);
    return diQueryEnd(gui, 2, RC_NO_MEMORY);
  }
  // The table is loaded before the rule query starts: both use the same server session, and the
  // loop needs the names while the answers come in.
  table->ctGetTable(server);
  if ((rc = cuAuthQry(server)) != 0) {
    delete_CorrSTable(table);
    fmDeleteFileSpec(objName);
    return rc;
  }
  for (;;) {
    unsigned ruleNum = 0;
    unsigned char type = 0;
    char node[65] = "", user[65] = "";
    // The answer's path, name and file space id are stored in objName, which is used again for
    // every rule. Each rule must therefore be turned into texts and sent before the next one is
    // read.
    rc = cuGetAuthQryResp(server, &ruleNum, &type, node, sizeof node, user, sizeof user, objName);
    if (rc != 0) break;
    TRACE_VA(TR_NODEACCESS, trSrcFile, __LINE__, "Rule Number <%d> \t Node <%s> \t User <%s> \n", ruleNum,
             node[0] ? node : "NULL", user[0] ? user : "NULL");
    TRACE_VA(TR_NODEACCESS, trSrcFile, __LINE__, "Value of rc After cuGetAuthQryResp rc = %d\n", rc);
    // A rule without a user is shown to the GUI as one for "root".
    if (!user[0]) snprintf(user, sizeof user, "root");
    const char* fsName = nullptr;
    int hfs = 0;
    // An fsID of 0 has no entry to look up. If the lookup finds nothing, fsName stays null and hfs
    // 0, and the rule is still listed, with an empty file space.
    if (objName->fsID != 0) {
      if (_CorrSInfo* e = table->ctFindItem(objName->fsID, nullptr)) {
        fsName = table->ctGetFilespaceName(e);
        hfs = table->ctGetBIsMacHfsFS(e);
      }
    }
    std::string fileSpace, dirName, fileName;
    diAccessRuleTexts(fsName, hfs, objName->hl, objName->ll, objName->fsID, &fileSpace, &dirName, &fileName);
    TRACE_VA(TR_NODEACCESS, trSrcFile, __LINE__, "fs <%s> dir <%s>\n", fileSpace.c_str(), dirName.c_str());
    // Only the server's answers end the listing.
    dicuSendNodeAccessQryResp(gui, node, user, fileSpace.c_str(), dirName.c_str(), fileName.c_str(),
                              type == BU_RULE_ARCHIVE ? "Archive" : "Backup", ruleNum);
  }
  fmDeleteFileSpec(objName);
  delete_CorrSTable(table);
  // The listing's own code goes back to the verb loop, which ends the connection after
  // the answer, also after a complete listing.
  const int sent = diQueryEnd(gui, rc == RC_NO_MORE ? 1 : 2, rc);
  return sent != 0 ? sent : rc;
}

int diQryAuthNodes(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQryAuthNodes()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  // A proxy session gets an empty listing with code 0 and not an error.
  if (server->sessGetBool(SESS_ATTR_PROXY)) return diQueryEnd(gui, 2, 0);
  uint16_t confirms = 0;
  dicuGetQryAuthNodesRequest(gui, &confirms);
  // The timer is built from the confirm value of the request and is passed to dicuDoConfirm after
  // each row. Without it the listing cannot start.
  DiConfirmTimer timer(confirms);
  if (!timer.t) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  if ((rc = cuBeginTxn(server)) != 0) return rc;
  rc = cuSendQryAuthNodes(server, 1);
  while (rc == 0) {
    char node[65] = "", platform[65] = "", domain[65] = "";
    uint32_t access = 0, pwset = 0;
    int locked = 0;
    rc = cuGetQryAuthNodesResp(server, node, sizeof node, platform, sizeof platform, domain, sizeof domain, &access,
                               &pwset, &locked);
    if (rc != 0) break;
    // A failure to send or to confirm sets rc and so stops reading further nodes from the server.
    if ((rc = dicuSendQryAuthNodesResp(gui, node)) == 0) rc = dicuDoConfirm(gui, timer.t);
  }
  // RC_NO_MORE is the regular end of the server's answers. It becomes 0 so that the GUI does not
  // get a complete listing reported as a failure.
  if (rc == RC_NO_MORE) rc = 0;
  const int s = diQueryEnd(gui, 2, diLost(rc));
  return s;
}

int diQryNodes(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQryNodes()\n");
  // Tested before the session is checked, so a server without this function is never sent the
  // query. Only a SessionObject can give the exact reason; for another kind of session the answer
  // is RC_SERVER_DOWNLEVEL.
  if (!server->sessTestFuncMap(SESS_FUNC_NODE_QUERY)) {
    auto* so = dynamic_cast<SessionObject*>(server);
    return diQueryEnd(gui, 2, so ? so->sessFuncMapReasonRCToRC(2, SESS_FUNC_NODE_QUERY) : RC_SERVER_DOWNLEVEL);
  }
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  if (server->sessGetBool(SESS_ATTR_PROXY)) return diQueryEnd(gui, 2, 0);
  uint16_t confirms = 0;
  char pattern[65] = "";
  uint8_t nodeType = 0;
  // The name pattern and node type limit what the server is asked for, so a request that cannot be
  // read ends the query here.
  if ((rc = dicuGetQryNodesRequest(gui, &confirms, pattern, sizeof pattern, &nodeType)) != 0)
    return diQueryEnd(gui, 2, rc);
  DiConfirmTimer timer(confirms);
  if (!timer.t) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  if ((rc = cuBeginTxn(server)) != 0) return rc;
  rc = cuSendQryNodes(server, pattern, nodeType);
  while (rc == 0) {
    char node[65] = "", platform[65] = "", domain[65] = "";
    unsigned char type = 0;
    unsigned access = 0, pwset = 0;
    int locked = 0;
    // Unlike the reader in diQryAuthNodes, this one is given no buffer sizes. The arrays must stay
    // large enough for whatever it writes.
    rc = cuGetQryNodesResp(server, node, &type, platform, domain, &access, &pwset, &locked);
    if (rc != 0) break;
    // The lock flag is reduced to 1 or 0, whatever non-zero value the server's answer produced.
    rc = dicuSendQryNodesResp(gui, node, type, platform, domain, access, pwset, locked ? 1 : 0);
    if (rc == 0) rc = dicuDoConfirm(gui, timer.t);
  }
  if (rc == RC_NO_MORE) rc = 0;
  return diQueryEnd(gui, 2, diLost(rc));
}

int diQryRemoteOperations(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQryRemoteOperations()\n");
  // From here on the function has a single way out: failures are kept in rc, the steps below test
  // it, and the list and both file specs are released together at the end.
  ProcessList_t* list = new_ProcessList();
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  dicuGetRemoteOpQryRequest(gui);
  fileSpec_t* src = fmNewFileSpec("", "", "");
  fileSpec_t* dest = fmNewFileSpec("", "", "");
  if (rc == 0 && (!src || !dest)) rc = RC_NO_MEMORY;
  // Without a list there is nothing to show: an empty, successful listing.
  if (rc == 0 && list) {
    rc = pmGetProcessList(server, list);
    // -1: an entry could not be added and the list was deleted with it.
    if (rc == -1) list = nullptr;
    // The server lists no operation (2, or 121): an empty listing, not a failure.
    if (rc == RC_NOTHING_MATCHED || rc == RC_NO_MORE) rc = 0;
    // rc can be 0 only while the list still exists, so it is not dereferenced after
    // pmGetProcessList has deleted it.
    const uint16_t n = rc == 0 ? list->pmGetNumEntries(list) : 0;
    for (uint16_t i = 0; i < n && rc == 0; ++i) {
      const ProcessEntry_t* p = list->pmGetItemAt(list, i);
      if (!p) continue;
      // The same two specs serve every entry. All three parts of each are set anew, so nothing of
      // the previous operation shows in the next one.
      fmSetFileSpace(src, p->srcFs);
      fmSetPathName(src, p->srcHl);
      fmSetFileName(src, p->srcLl);
      fmSetFileSpace(dest, p->destFs);
      fmSetPathName(dest, p->destHl);
      fmSetFileName(dest, p->destLl);
      // The operation kind is translated to the GUI's number on the way out. The first failed send
      // ends the loop through its condition.
      rc = dicuSendRemoteOpQryResp(gui, p->processNum, p->startDate, p->token, p->moverType,
                                   guiOperationType(p->opType), src, dest, p->elapsed, p->bytes, p->totalBytes,
                                   p->nodeName, p->state, p->percent, p->admin, p->displayFlags);
    }
  }
  // The pointer was set to null when pmGetProcessList deleted the list itself, which keeps it from
  // being deleted twice here.
  if (list) delete_ProcessList(list);
  if (src) fmDeleteFileSpec(src);
  if (dest) fmDeleteFileSpec(dest);
  // A complete or empty listing commits with vote 1 and code 0; any failure aborts with vote 2 and
  // its code.
  const int s = rc == 0 ? diQueryEnd(gui, 1, 0) : diQueryEnd(gui, 2, diLost(rc));
  return s;
}

int diNasFSDelete(Sess_o*, Sess_o*, uint32_t fsID) {
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas) {
    // No NAS sign-on on this connection: no NAS file space is known to it.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diFSDelete: no NAS object for file space %u\n", fsID);
    return RC_FS_NOT_ON_SERVER;
  }
  // The query covers all file spaces: the match-all sign as file space, with path and name emptied
  // of what an earlier request on this connection may have left there.
  fmSetFileSpace(nas->srcSpec, gStrOSAnyMatch);
  fmSetPathName(nas->srcSpec, "");
  fmSetFileName(nas->srcSpec, "");
  nas->queryType = 2;
  LinkedList_t* list = nullptr;
  int rc = nasMakeNasList(nas, &list);
  if (rc == 0) {
    // The NAS file space whose id the GUI names.
    rc = RC_FS_NOT_ON_SERVER;
    // rc already says the file space is not on the server, so a missing list, an empty list and a
    // list without the id all give that answer without a further test.
    for (llNode_t* n = list ? list->llGetNextItem(list, nullptr) : nullptr; n; n = list->llGetNextItem(list, n)) {
      const auto* d = static_cast<const nasListData*>(n->data);
      if (d->resp.fsValue2 != fsID) continue;
      // The GUI knows only the number, while the deletion works on the name in srcSpec, so the
      // name is taken from the matching entry. With ids 3, 7 and 9 listed and 7 asked for, the
      // second entry's name is used and the loop ends there.
      fmSetFileSpace(nas->srcSpec, d->resp.fsName);
      memset(&nas->selectedImage, 0, sizeof nas->selectedImage);
      nas->deleteType = 11;
      rc = nasDelete(nas);
      break;
    }
  }
  // Released only after the deletion, because d points into the list.
  if (list) delete_LinkedList(list);
  return rc;
}

// ---- Following one remote operation ----------------------------------------------------

int diRemoteOpProgress(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diRemoteOpProgress()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) return rc;
  // Only 32 of the 33 bytes are offered to the reader, so the last one stays zero.
  uint8_t token[33] = {}, mover = 0, operation = 0;
  if ((rc = dicuGetRemoteOpProgressRequest(gui, token, 32, &mover, &operation)) != 0) return rc;
  auto* controller = new (std::nothrow) ZccBackupController;
  // The output object is created only if the controller exists, so the single test below covers
  // both allocations. Deleting a null controller does nothing.
  auto* output = controller ? new (std::nothrow) ZdiBStatusOutput(server, gui) : nullptr;
  if (!output) {
    delete controller;
    return RC_NO_MEMORY;
  }
  clientOptions* o = server->sessGetOptions();
  // The controller is given this variable's address, so it must outlive the controller. It does,
  // as the controller is deleted before the function returns.
  int32_t finished = 0;
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  // The connection's server session is passed for both session arguments, and the GUI's operation
  // number is handed on as the function state.
  rc = controller->bacInit(mgr, &finished, server, server, BAC_OWN_CONSUMER_SESSIONS,
                           o ? o->resourceUtilization : 0, static_cast<cliFuncState_t>(operation), 0);
  if (rc == 0) {
    controller->bacSetOutputObject(output, 0, 0, 0);
    output->initBStatusOutput(5);
    fileSpec_t* name = fmNewFileSpec("", "", "");
    if (!name) {
      rc = RC_NO_MEMORY;
    } else {
      // The operation is followed by means of a backup request of type backType_MonitorProcess. No
      // file is named, hence the empty spec; the token and the mover type identify the operation.
      backupSpec req = baInitDefaultSpec(name, backType_MonitorProcess);
      req.backType = backType_MonitorProcess;
      req.objectType = 0x80000;
      req.isFullyWildcarded = req.isWildcarded = req.isSubdirsIncluded = req.isEntireFilespace = 1;
      req.processStartDir = req.startsAtFsRoot = 1;  // the volume information and the root directory
      req.sparseTree = 0;
      req.dRecover = 0;
      // Copies exactly the 32 token bytes, without the closing zero.
      memcpy(req.processToken, token, 32);
      req.moverType = mover;
      rc = controller->bacRequestHandler(server, &req);
      if (rc != 0) {
        // Only a refused request leaves the spec to be released here. After an accepted one this
        // function no longer touches it.
        fmDeleteFileSpec(name);
      } else {
        // This is the only request, so the queue is declared complete before waiting. The wait
        // then gives the final code of the operation.
        controller->bacBoolRequest(baC_SetAllQueued);
        rc = controller->bacWaitTillComplete(1);
      }
    }
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diRemoteOpProgress: %d\n", rc);
  // The controller goes first because it was given the output object and could still use it while
  // it is being taken down.
  delete controller;
  delete output;
  return rc;
}

// ---- NAS backups through the NAS object ------------------------------------------------

namespace {

// A date of a NAS answer (the plug-in's date record: a host-order year, then month, day,
// hour, minute and second) as the GUI's date.
void nasDate(const uint8_t (&raw)[8], nfDate* out) {
  // The raw bytes are copied into a real dsDate_t and not reached through a cast pointer, which
  // could break alignment and aliasing rules. The year is already in host order and needs no swap.
  // The record must not be larger than the 8 raw bytes.
  dsDate_t d{};
  std::memcpy(&d, raw, sizeof d);
  dateDsdateToNfdate(&d, out);
}

// A count of seconds as a local date.
void nasSecondsDate(uint32_t secs, nfDate* out) {
  struct tm tm {};
  // Shown in the local time of the agent's machine. The unsigned seconds are widened to time_t, so
  // values above 2147483647 do not turn negative where time_t has 64 bits.
  psLocalTime(static_cast<time_t>(secs), &tm);
  dateConvert(&tm, out);
}

}  // namespace

// Lists NAS volumes to the GUI from one of two sources. Table type 0 gives the file spaces stored
// on the server as correlation table rows, and any other type gives the filer's volumes as
// candidate rows. The NAS object must have been set up by an earlier sign-on on this connection.
int DoNasVolume(Sess_o* server, Sess_o* gui, dsTimer* timer, const char* node, unsigned tableType) {
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "DoNasVolume: no sign-on through the API on this connection\n");
    return RC_NOT_SUPPORTED;
  }
  // The NAS object lives longer than one request, so what an earlier query left in its file spec
  // is cleared first.
  int rc = fmSetFileSpace(nas->srcSpec, "");
  if (rc == 0) rc = fmSetPathName(nas->srcSpec, "");
  if (rc == 0) rc = fmSetFileName(nas->srcSpec, "");
  if (rc != 0) return rc;
  LinkedList_t* list = nullptr;
  if (tableType == 0) {
    // The node's NAS file spaces on the server.
    fmSetFileSpace(nas->srcSpec, gStrOSAnyMatch);
    nas->queryType = 2;
  } else {
    // The filer's own volumes.
    nas->queryType = 7;
  }
  if ((rc = nasMakeNasList(nas, &list)) != 0) {
    if (list) delete_LinkedList(list);
    return rc;
  }
  for (llNode_t* n = list ? list->llGetNextItem(list, nullptr) : nullptr; n && rc == 0;
       n = list->llGetNextItem(list, n)) {
    // A reference into the list. The rows below point straight at its texts, so the list may be
    // released only after the loop.
    const piNasGetQueryRespOut& e = static_cast<const nasListData*>(n->data)->resp;
    // The 64-bit sizes arrive as two 32-bit halves. The upper half is widened before the shift, or
    // its bits would be lost: hi 1 and lo 5 give 4294967301.
    const uint64_t occupancy = (static_cast<uint64_t>(e.fsOccupancy.hi) << 32) | e.fsOccupancy.lo;
    const uint64_t capacity = (static_cast<uint64_t>(e.fsCapacity.hi) << 32) | e.fsCapacity.lo;
    if (tableType == 0) {
      diCorrTableResp r{};
      r.node = node;
      r.fsName = e.fsName;
      r.label = e.fsName;
      r.fsID = e.fsValue2;
      r.fsType = e.fsType;
      r.fsInfo = reinterpret_cast<const unsigned char*>(e.fsInfo);
      // The length comes from the answer and is held to the size of the array, so that the sender
      // does not read past it.
      r.fsInfoLen = e.fsInfoLen < sizeof e.fsInfo ? e.fsInfoLen : static_cast<uint16_t>(sizeof e.fsInfo);
      r.dirDelimiter = '/';
      nasDate(e.fsDates[0], &r.backStartDate);
      nasDate(e.fsDates[1], &r.backCompleteDate);
      r.occupancy = occupancy;
      r.capacity = capacity;
      r.isNAS = 1;
      r.isCaseSensitive = 1;
      rc = dicuSendCorrTableResp(gui, r);
    } else {
      // A name that cannot be set ends the listing with that code, but the clean-up after the loop
      // still runs.
      if ((rc = fmSetFileSpace(nas->srcSpec, e.fsName)) != 0) break;
      fioStatFSInfo info{};
      info.fsCapacity = capacity;
      info.fsOccupancy = occupancy;
      info.hasOwnName = 1;
      info.volumeKnown = 1;
      info.bIsFSCaseSensitive = 1;
      snprintf(info.fsName, sizeof info.fsName, "%s", e.fsName);
      snprintf(info.volumeLabel, sizeof info.volumeLabel, "%s", e.fsName);
      rc = dicuSendCorrCTabResp(gui, node, nas->srcSpec, &info, 1);
    }
    // Each sent row is followed by a confirm step on the caller's timer. Its failure ends the loop
    // like a failed send.
    if (rc == 0) rc = dicuDoConfirm(gui, timer);
  }
  // The listing uses up the sign-on through the API: the NAS object is closed first.
  if (list) delete_LinkedList(list);
  nasClose(nas);
  diDropApiSignOn(server, gui);
  // PI_NAS_RC_DONE counts as a normal end and is returned as 0.
  return rc == PI_NAS_RC_DONE ? 0 : rc;
}

// Lists NAS backups in one of two ways. Without a table-of-contents token it asks for the images
// of file space fs, and hl, ll and objType are not used. With a token it asks for the entries that
// match hl and ll within that table.
int GetNasList(Sess_o* server, Sess_o* gui, const char* node, const char* fs, const char* hl, const char* ll,
               dsTimer* timer, uint8_t objState, const nfDate* pitRestDate, uint8_t objType, uint32_t tocSetToken) {
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "GetNasList: no sign-on through the API on this connection\n");
    return RC_NOT_SUPPORTED;
  }
  int rc = fmSetFileSpace(nas->srcSpec, fs);
  if (rc == 0) {
    if (tocSetToken == 0) {
      fmSetPathName(nas->srcSpec, "/NAS");
      fmSetFileName(nas->srcSpec, "/IMAGE");
      nas->queryType = 1;
    } else {
      fmSetPathName(nas->srcSpec, hl);
      fmSetFileName(nas->srcSpec, ll);
      nas->queryType = 9;
      nas->objTypeFilter = objType;
    }
    if (pitRestDate) nas->pitDate = *pitRestDate;
    // Only object state 1 limits the query to active versions; any other value also sets the
    // inactive flag.
    nas->inactive = objState == 1 ? 0 : 1;
    nas->tocGiven = tocSetToken;
  }
  LinkedList_t* list = nullptr;
  if (rc == 0) rc = nasMakeNasList(nas, &list);
  // An empty result becomes a code of its own. This also ensures that the loop below starts only
  // with a list that exists.
  if (rc == 0 && (!list || list->llIsEmpty(list))) rc = RC_NOTHING_MATCHED;
  for (llNode_t* n = rc == 0 ? list->llGetNextItem(list, nullptr) : nullptr; n && rc == 0;
       n = list->llGetNextItem(list, n)) {
    const piNasGetQueryRespOut& e = static_cast<const nasListData*>(n->data)->resp;
    diBackQryResp r{};
    nasDate(e.insDate, &r.insDate);
    nasDate(e.expDate, &r.expDate);
    // The stored length is cut to the array's size before it is used, both for the test on the
    // times below and for the row that is sent.
    const uint16_t infoLen = e.objInfoLen < sizeof e.objInfo ? e.objInfoLen : static_cast<uint16_t>(sizeof e.objInfo);
    // A table-of-contents entry carries its access and change times in its object information.
    if (e.queryType == 9 && infoLen >= 13) {
      // The second time occupies bytes 9 to 12, which is why at least 13 bytes are required. With
      // fewer, both dates stay zero and do not come from bytes outside the information.
      nasSecondsDate(GetFour(e.objInfo + 9), &r.lastAccessDate);
      nasSecondsDate(GetFour(e.objInfo + 1), &r.lastModifiedDate);
    }
    // Here the confirm step comes before the row, so a GUI that has stopped the listing gets no
    // further entry.
    if ((rc = dicuDoConfirm(gui, timer)) != 0) break;
    // The row holds pointers into the list entry and not copies, so it is valid only until the
    // list is deleted after the loop.
    r.node = node;
    r.fsName = e.fsName;
    r.fsID = e.fsValue2;
    r.type = e.objType;
    r.hl = e.hlName;
    r.ll = e.llName;
    r.copyGroup = e.copyGroup;
    // Object ids are joined from two 32-bit halves, like the sizes: hi 2 and lo 1 give 8589934593.
    r.versId = (static_cast<uint64_t>(e.objId.hi) << 32) | e.objId.lo;
    r.objState = e.objState;
    // The backup date shown is the insertion date, converted above.
    r.backupDate = r.insDate;
    r.objInfo = e.objInfo;
    r.objInfoLen = infoLen;
    r.fileSize = (static_cast<uint64_t>(e.sizeEstimate.hi) << 32) | e.sizeEstimate.lo;
    r.inexstat = 3;
    r.groupObjId = (static_cast<uint64_t>(e.baseObjId.hi) << 32) | e.baseObjId.lo;
    r.baseObjInfo = e.baseObjInfo;
    r.baseObjInfoLen =
        e.baseObjInfoLen < sizeof e.baseObjInfo ? e.baseObjInfoLen : static_cast<uint16_t>(sizeof e.baseObjInfo);
    r.mcName = e.mgmtClass;
    r.tocStatus = e.fsHasToc;
    rc = dicuSendBackQryResp(gui, r);
  }
  // Every path beyond the first test for the NAS object arrives here, also after a failed query or
  // a broken-off listing. The sign-on is therefore used up in those cases too, and a further
  // listing needs a new one.
  if (list) delete_LinkedList(list);
  // The listing uses up the sign-on through the API: the NAS object is closed first.
  nasClose(nas);
  diDropApiSignOn(server, gui);
  return rc;
}
