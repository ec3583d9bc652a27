// The archive, archive-description, object-information, management-class and policy
// queries of the GUI, and the single-option exchange.  The queries follow the frame of
// the other listings: check the session, read the request, answer one verb per entry
// and close the GUI's transaction.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ba/rec/attrnet.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuarch.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/ie/inclexcl.h"
#include "common/pol/polset.h"
#include "common/unx/pssmall.h"
#include "common/rs/rsdescr.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/dicu/dicu.h"

namespace {

// Returns the catalogue text for a message number as a string of its own. The buffer nlsprintf
// hands out is copied before zorFree releases it, and a null buffer gives an empty string.
// Trailing newlines are cut because diObjInfoQry puts the text into a field, not on a line of
// output.
std::string catalogue(unsigned id) {
  char* t = nullptr;
  nlsprintf(&t, id);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

// ---- The single option -----------------------------------------------------------------

int diSendOption(Sess_o* server, Sess_o* gui, void**) {
  // A failure to store the option is not this handler's return value: it is logged and sent to the
  // GUI in the response. The return value tells only whether reading the request and sending that
  // response worked.
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSendOption\n");
  uint16_t type = 0;
  char key[DI_OPTION_TEXT] = "", value[DI_OPTION_TEXT] = "";
  int rc = dicuGetOptionRequest(gui, &type, key, sizeof key, value, sizeof value);
  if (rc != 0) return rc;
  // A password's value is never traced.
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: key=%s, value=%s\n", "diSendOption", key,
           strcasestr(key, "PASSWORD") || strcasestr(key, "PW") ? "<hidden>" : value);
  const int stored = dicuWriteOption(server, type, key, value);
  if (stored != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "diSendOption: option %u could not be stored: %d\n",
                 static_cast<unsigned>(type), stored);
  rc = dicuSendOptionRespRequest(gui, stored);
  return rc == 0 ? 0 : diLost(rc);
}

// ---- Management classes and the policy summary -------------------------------------------

int diMCQry(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diMCQry()\n");
  // Level 1: only it brings the server's policy into the session; without it the list
  // would answer no classes.
  int rc = CheckSession(server, SESS_LOAD_POLICY);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  uint16_t confirms = 0;
  dicuGetMCQryRequest(gui, &confirms);
  // Without a policy object both header and names stay null, so the handler leaves through the
  // memory branch below and never enters the loop.
  policyObject_t* policy = server->sessGetPolicyObject();
  pmPolicyHdr* header = policy ? policy->psqGetPolHdr(policy, 1) : nullptr;
  DiConfirmTimer timer(confirms);
  char** names = policy ? policy->psqGetMCList(policy, 1) : nullptr;
  // The timer is checked only after the list was fetched, so names may be set here and must be
  // freed; free accepts the null case too.
  if (!names || !timer.t) {
    free(names);
    return diQueryEnd(gui, 2, RC_NO_MEMORY);
  }
  const char* defaultMC = header && header->defMCName ? header->defMCName : "";
  // The list ends at its first null pointer. A name for which the policy has no class is skipped
  // and the listing goes on; a failed send or confirm stops it through rc.
  for (char** n = names; *n && rc == 0; ++n) {
    const S_mclass* mc = policy->psqGetMC(policy, *n, 1);
    if (!mc) continue;
    if ((rc = dicuSendMCQryResp(gui, mc, defaultMC)) == 0) rc = dicuDoConfirm(gui, timer.t);
  }
  // Releases only the array of pointers; the names in it are not freed here. It stands before both
  // returns, so the success and the error path share it.
  free(names);
  if (rc == 0) return diQueryEnd(gui, 1, 0);
  return diQueryEnd(gui, 2, diLost(rc));
}

int diPolicyInfoQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diPolicyInfoQuery()\n");
  // Level 1, as for the class list: without the policy the summary would be empty.
  int rc = CheckSession(server, SESS_LOAD_POLICY);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  dicuGetPolicyInfoQryRequest(gui);
  policyObject_t* policy = server->sessGetPolicyObject();
  const pmPolicyHdr* h = policy ? policy->psqGetPolHdr(policy, 0) : nullptr;
  if (!h) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  // A name the header lacks is sent as an empty string, since c_str() must never be built from a
  // null pointer.
  const std::string domain = h->domainName ? h->domainName : "", set = h->psName ? h->psName : "",
                    mc = h->defMCName ? h->defMCName : "";
  rc = dicuSendPolicyInfoQryResp(gui, domain.c_str(), set.c_str(), h->actDate, mc.c_str());
  // The transaction is closed with vote 2, but the mapped send error is returned, not the result
  // of diQueryEnd; otherwise a close that works would hide the lost answer from the caller.
  if (rc != 0) {
    diQueryEnd(gui, 2, diLost(rc));
    return diLost(rc);
  }
  // A summary that was sent is closed with vote 2 and code 0: the GUI's reading of it.
  const int s = diQueryEnd(gui, 2, 0);
  return s;
}

// ---- Archives ---------------------------------------------------------------------------

int diArchQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diArchQuery()\n");
  // The request may be read through q only after refused() has said no; on a refusal q.answer()
  // supplies the return value.
  DiQuery<diArchQryReq> q(server, gui, SESS_LOAD_SESSION, dicuGetArchQryRequest);
  if (q.refused()) return q.answer();
  int rc = 0;
  // This function owns fileSpec from here until cuArchQry has returned. A new early return in
  // between has to delete it, as the cuBeginTxn branch does.
  fileSpec_t* fileSpec = fmNewFileSpec("", q->hl, q->ll);
  if (!fileSpec) return diQueryEnd(gui, 2, RC_NO_MEMORY);
  fileSpec->fsID = q->fsID;
  // An empty name gives no delimiter: a NUL one would end every name built with it.
  fileSpec->dirDelimiter = q->ll[0] ? q->ll[0] : '/';
  fmSetBIsMacHfsFS(fileSpec, q->bIsMacHfsFS);
  fmSetFSCaseSensitivity(fileSpec, q->bIsFSCaseSensitive);
  if ((rc = cuBeginTxn(server)) != 0) {
    fmDeleteFileSpec(fileSpec);
    return rc;
  }
  // Code page 0x7000 becomes character set type 1 in the file specification. diArchDescQuery makes
  // the reverse step when it reports a description of type 1 as 0x7000.
  if (q->codePage == 0x7000) fileSpec->fsCsType = 1;
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "=========> diArchQuery() filespec built.  About to start archive query\n");
  fmPrintFileSpec(fileSpec);
  char* node = q->node[0] ? q->node : nullptr;
  // The owner, the bounds and the description go as the GUI sent them.
  rc = cuArchQry(server, node, fileSpec, q->objType, q->mgmtClass, q->copyGroup, q->owner, q->ordering,
                 &q->insDateLowerBound, &q->insDateUpperBound, &q->expDateLowerBound, &q->expDateUpperBound, q->descr);
  fmDeleteFileSpec(fileSpec);
  // The loop never ends with rc 0: it runs until an answer, a send or a confirm gives another
  // code. RC_NO_MORE is the regular end, also when no object matched.
  while (rc == 0) {
    uint32_t fsId = 0;
    // The buffers are made anew for each object, so no text of the previous one remains. Their
    // sizes, 1025 and 256, are repeated in the call below and must be changed together with it.
    // The response r only points into them, so it has to be sent within the same round.
    std::string hl(1025, '\0'), ll(256, '\0'), descr(256, '\0');
    Attrib a{};
    ServerAttrib sa{};
    rc = cuGetArchQryResp(server, &fsId, hl.data(), 1025, ll.data(), 256, &a, &sa, descr.data(), 256, 0, 0, nullptr);
    // The group list is released before rc is looked at, so that an answer that ends the loop does
    // not leak it.
    if (sa.groupList) {
      ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    }
    if (rc != 0) break;
    unsigned char info[sizeof(NetAttribHdr) + NA_DEP_LEN_THIS + 16] = {};
    // The order matters: the fixed header is written first, the dependent part goes directly
    // behind it, and its length, known only then, is entered in the header last.
    AttribToNet(reinterpret_cast<NetAttribHdr*>(info), &a);
    const int dep = AttribDepToNetDep(info + sizeof(NetAttribHdr), &a.dep);
    AttribSetDepAttribSize(reinterpret_cast<NetAttribHdr*>(info), dep);
    diArchQryResp r{};
    r.fsID = fsId;
    r.type = sa.objType;
    r.hl = hl.c_str();
    r.ll = ll.c_str();
    r.copyGroup = a.cgNum;
    r.mgmtClass = a.mcNum;
    r.versId = sa.objId;
    for (int i = 0; i < 5; ++i) r.restoreOrder[i] = sa.restoreOrder.part[i];
    r.insDate = sa.insDate;
    r.expDate = sa.expDate;
    r.descr = descr.c_str();
    r.objInfo = info;
    // Only the bytes in use are sent, the header plus the dependent part as measured, not the
    // whole size of the info array.
    r.objInfoLen = static_cast<uint16_t>(sizeof(NetAttribHdr) + dep);
    r.fileSize = a.size;
    // Takes bits 24 to 26 of the status. For example 0x0D000000 shifted gives 0x0D, and the mask 7
    // leaves 5.
    r.inexstat = static_cast<uint8_t>((a.status >> 24) & 7);
    // The third argument picks the date: 2 for creation, 3 for last access, 1 for last
    // modification.
    fioAttrToNfdate(&a, &r.createDate, 2, 0);
    fioAttrToNfdate(&a, &r.lastAccessDate, 3, 0);
    fioAttrToNfdate(&a, &r.lastModifiedDate, 1, 0);
    r.retentionInitiated = sa.retentionInitiated;
    r.objHeld = sa.objHeld;
    if ((rc = dicuSendArchQryResp(gui, r)) != 0) break;
    rc = dicuDoConfirm(gui, q.timer());
  }
  if (rc == RC_NO_MORE) return diQueryEnd(gui, 1, RC_NO_MORE);
  return diQueryEnd(gui, 2, diLost(rc));
}

int diArchDescQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diArchDescQuery()\n");
  DiQuery<diArchDescQryReq> q(server, gui, SESS_LOAD_SESSION, dicuGetArchDescQryRequest);
  if (q.refused()) return q.answer();
  int rc = 0;
  const int pool = ZORPCREATE(1);
  LinkedList_t* list = pool >= 0 ? new_LinkedList(nullptr, 0) : nullptr;
  // Either of the two may have failed alone, so each is released only if it was made. A negative
  // pool number means there is no pool, while 0 counts as a valid one.
  if (pool < 0 || !list) {
    if (list) delete_LinkedList(list);
    if (pool >= 0) ZORPDESTROY(pool);
    return diQueryEnd(gui, 2, RC_NO_MEMORY);
  }
  // The match-anything string is not treated as a pattern, and then the Unicode flag stays 0
  // whatever code page the GUI named.
  const bool pattern = strcmp(q->descr, gStrOSAnyMatch) != 0;
  const uint8_t unicode = pattern && q->codePage == 0x7000 ? 1 : 0;
  char* node = q->node[0] ? q->node : nullptr;
  rc = hlQryUniqueArchDescr(server, list, pool, q->descr, node, q->owner, 0, pattern ? 1 : 0, unicode);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diArchDescQuery(): rc from hlQryUniqueArchDescr() = %i\n", rc);
  // The first query runs with the argument after the owner set to 0 and may ask for a
  // confirmation. Only if the GUI's confirmation returns 0 is it repeated with 1; otherwise that
  // code ends the listing.
  if (rc == RC_CONFIRM_NEEDED) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diArchDescQuery(): calling dicuDoConfirmForce()\n");
    rc = dicuDoConfirmForce(gui);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diArchDescQuery(): rc from dicuDoConfirmForce() = %i\n", rc);
    if (rc == 0) {
      // The first run may have left entries in the list; without this the second run would add to
      // them and descriptions could appear twice.
      list->llDeleteAllItems(list);
      rc = hlQryUniqueArchDescr(server, list, pool, q->descr, node, q->owner, 1, pattern ? 1 : 0, unicode);
    }
  }
  // Keeps a listing that was sent in full apart from the other outcomes, which are told by rc
  // after the cleanup. An empty list with rc 0 counts as complete.
  bool listed = false;
  if (rc == 0) {
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n && rc == 0; n = list->llGetNextItem(list, n)) {
      const auto* d = static_cast<const archDescr_t*>(n->data);
      rc = dicuSendArchDescQryResp(gui, d->fsId, d->description, d->fsName, d->insDate, d->descrVer,
                                   d->csType == 1 ? 0x7000 : 0, d->owner);
      if (rc == 0) rc = dicuDoConfirm(gui, q.timer());
    }
    listed = rc == 0;
  }
  // The entries are read in the loop above only, so both can go now: first the list, then the pool
  // that was passed to the query along with it.
  delete_LinkedList(list);
  ZORPDESTROY(pool);
  // A complete listing ends with vote 2 and code 0: the GUI's reading of it.
  if (listed) return diQueryEnd(gui, 2, 0);
  if (rc == RC_NO_MORE) return diQueryEnd(gui, 1, RC_NO_MORE);
  return diQueryEnd(gui, 2, diLost(rc));
}

// ---- One object's attributes -------------------------------------------------------------

int diObjInfoQry(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diObjInfoQry()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  if (rc != 0) return diQueryEnd(gui, 2, rc);
  auto info = std::unique_ptr<PSObjInfo>(new (std::nothrow) PSObjInfo{});
  auto a = std::unique_ptr<Attrib>(new (std::nothrow) Attrib{});
  if (!info || !a) return RC_NO_MEMORY;
  uint16_t confirms = 0;
  constexpr unsigned kObjInfoMax = 1536;
  unsigned char objInfo[kObjInfoMax] = {};
  if ((rc = dicuGetObjInfoQryRequest(gui, &confirms, objInfo, kObjInfoMax)) != 0) return diQueryEnd(gui, 2, rc);
  // The length comes from the verb still in the session's buffer, so it is read before anything is
  // sent. The call below limits it to the array: an announced 2000 bytes would be read as 1536.
  const unsigned objLen = diReader(gui->sessGetBufferP(), 0).fieldLength(16);
  rc = NetToAttrib(a.get(), objInfo, objLen < kObjInfoMax ? objLen : kObjInfoMax);
  if (rc == 0) {
    psObjInfo_t names{};
    psGetObjAttributes(&a->dep, &names);
    // snprintf cuts a name that is too long for its field and still ends it with a NUL.
    snprintf(info->userName, sizeof info->userName, "%s", names.owner);
    snprintf(info->groupName, sizeof info->groupName, "%s", names.group);
    info->changeDate = names.date;
    info->attributes = a->dep.mode;
    info->aclSize = a->dep.aclSize;
    info->allocSize = static_cast<uint32_t>(a->dep.allocKB);
    info->compressed = (a->dataFlags & ATTR_DF_COMPRESSED) ? 1 : 0;
    info->deduped = (a->netFlags & ATTR_NF_CLIENT_DEDUP) ? 1 : 0;
    // The bits are tested from the highest down and the first one set decides. A value of 3 has
    // bits 2 and 1 set and gives message 10891; 0 gives a dash.
    const std::string enc = (a->encrAlg & 4)   ? catalogue(26101)
                            : (a->encrAlg & 2) ? catalogue(10891)
                            : (a->encrAlg & 1) ? catalogue(10890)
                                               : "-";
    snprintf(info->encryptionType, sizeof info->encryptionType, "%s", enc.c_str());
    rc = dicuSendObjInfoQryResp(gui, *info);
    if (rc != 0) {
      diQueryEnd(gui, 2, diLost(rc));
      return diLost(rc);
    }
  }
  // A code from NetToAttrib goes to the GUI unchanged, without diLost, because the connection
  // itself did not fail.
  return rc == 0 ? diQueryEnd(gui, 1, 0) : diQueryEnd(gui, 2, rc);
}
