// Backup sets: the list of the node's backup sets (kind 14), the filespaces inside
// backup sets (kind 15), and the loading of every backup set's table of contents that
// a backup query of certain applications asks for first.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/common/apiremote.h"
#include "api/zorapi.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cutxn.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/base/optutil.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Turns backup set queries into session calls and uses those same queries to load tables of
// contents. beginQueryBackupSet checks the record version and starts one of two queries, and
// getNextBackupSet then fills one response per call in the caller's buffer, so a begin must
// succeed before the first fetch. The node name used by both halves comes from the session's
// attributes. LoadAllBackupSetTocs goes through the public query calls on the handle, collects the
// ids of the sets found, starts a load for them and polls until it ends.
enum : uint8_t { BSET_OBJSET_TYPE = 7 };
// The server's reason for "no backup set matched".
enum : uint16_t { BSET_NONE_REASON = 42 };

const char* orEmpty(const char* s) { return s ? s : ""; }

// Reads at most max bytes, so a fixed-size field that is full and has no terminator is still
// handled. A null pointer gives an empty string.
std::string bounded(const char* s, size_t max) { return s ? std::string(s, strnlen(s, max)) : std::string(); }

// The high half goes in hi and the low half in lo: 0x0000000500000007 becomes hi 5, lo 7. loadAll
// joins the halves again when it collects ids.
dsStruct64_t split64(uint64_t v) {
  dsStruct64_t r;
  r.hi = static_cast<uint32_t>(v >> 32);
  r.lo = static_cast<uint32_t>(v);
  return r;
}

int16_t beginBackupSets(DSDATA* ds, const kvtQryBackupSetData* r) {
  Sess_o* s = ds->sessP;
  if (!r->bsetName) return ZOR_RC_NULL_PARM;
  // The owner: the record's, else the session's (not for the NAS application); then
  // FROMOWNER; "root" is no owner.
  std::string owner = bounded(r->owner, ZOR_MAX_OWNER_LENGTH);
  if (owner.empty() && strcmp(ds->applType, "KVTNAS") != 0) owner = orEmpty(s->sessGetString(SESS_ATTR_OWNER));
  // A FROMOWNER value replaces even an owner given in the record.
  if (ds->fromOwner[0]) owner = bounded(ds->fromOwner, sizeof ds->fromOwner);
  // Tested last, so the name "root" is dropped whichever source supplied it.
  if (owner == "root") owner.clear();
  const char* n = s->sessGetString(SESS_ATTR_FROM_NODE);
  // The node whose data is being accessed comes first; the session's own node name is used only
  // when that is null or empty.
  if (!n || !n[0]) n = s->sessGetString(SESS_ATTR_NODENAME);
  const std::string node = orEmpty(n);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "BeginQueryBackupSets : node name used = >%s< owner = >%s<\n", node.c_str(),
           owner.c_str());
  // The transaction is opened before the query is sent, and a failure here ends the call with
  // nothing asked.
  int16_t rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) return rc;
  nfDate insLo, insHi, expLo, expHi;
  ZorDate2Date(&insLo, &r->insDateLower);
  ZorDate2Date(&insHi, &r->insDateUpper);
  ZorDate2Date(&expLo, &r->expDateLower);
  ZorDate2Date(&expHi, &r->expDateUpper);
  const std::string name = bounded(r->bsetName, ZOR_MAX_FSNAME_LENGTH);
  const std::string descr = bounded(r->descr, ZOR_MAX_DESCR_LENGTH);
  // An absent owner is passed as null, not as an empty string. Only the low byte of the query flag
  // is passed on, so 0x101 arrives as 1.
  return static_cast<int16_t>(cuObjectSetQuery(s, node.c_str(), owner.empty() ? nullptr : owner.c_str(),
                                               name.c_str(), BSET_OBJSET_TYPE, descr.c_str(), &insLo, &insHi, &expLo,
                                               &expHi, r->objectSetDataType, r->bsetQueryFlag & 0xFF));
}

int16_t beginSetFilespaces(DSDATA* ds, const kvtQryFSData* r) {
  Sess_o* s = ds->sessP;
  if (!r->fsName) return ZOR_RC_NULL_PARM;
  uint8_t cs = 0;
  if (strcmp(r->fsName, gStrOSAnyMatch) == 0) {
    // A wildcard names no single filespace to look up, so the code set follows the session: 1 only
    // if the handle uses Unicode and the session has it enabled.
    cs = ds->useUnicode && s->sessIsUnicodeEnabled() ? 1 : 0;
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             " beginQueryBackupSetFS:  fsCSType = %s (wildcard - based on session)\n", cs ? "DS_FS_CS_UCS2" : "DS_FS_CS_MB");
  } else if (_CorrSInfo* e = ds->fsTable ? ds->fsTable->ctFindItem(0, r->fsName) : nullptr) {
    // A filespace known to the handle's table keeps the code set recorded there. Without a table
    // or an entry, cs stays 0.
    cs = static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e));
    TRACE_VA(TR_API, trSrcFile, __LINE__, " beginQueryBackupSetFS:  fsCSType = %s (corrEntry found)\n",
             cs ? "DS_FS_CS_UCS2" : "DS_FS_CS_MB");
  } else {
    TRACE_VA(TR_API, trSrcFile, __LINE__, " beginQueryBackupSetFS:  fsCSType = DS_FS_CS_MB (not found)\n");
  }
  std::string node;
  if (ds->fromNode[0]) {
    node = bounded(ds->fromNode, sizeof ds->fromNode);
    // Stored in the session as well as used here, because fillSetFilespace reads this attribute to
    // report the node of each row.
    s->sessSetString(SESS_ATTR_FROM_NODE, node.c_str());
  } else {
    node = orEmpty(s->sessGetString(SESS_ATTR_NODENAME));
  }
  const std::string fs = bounded(r->fsName, ZOR_MAX_FSNAME_LENGTH);
  const int16_t rc = static_cast<int16_t>(cuObjectSetforFSQuery(s, node.c_str(), fs.c_str(), cs));
  if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, " beginQueryBackupSetFS: cuFSQry rc = %d\n", rc);
  return rc;
}

// Reads one answer into the response record. Text fields are written straight into the record;
// numbers, flags and dates go through locals and are converted only once the return code is 0.
int16_t fillBackupSet(DSDATA* ds, kvtQryRespBackupSetData* r) {
  uint8_t type = 0, toc = 0, protocol = 0, dataType = 0, baseType = 0;
  char* fsList = nullptr;
  uint32_t retention = 0;
  nfDate generated{};
  uint64_t objId = 0, baseId = 0;
  int rc = cuGetObjectSetQryResp(ds->sessP, r->nodeName, sizeof r->nodeName, r->platform, sizeof r->platform,
                                 r->domainName, sizeof r->domainName, r->bsetName, sizeof r->bsetName, &type, &toc,
                                 &fsList, r->descr, sizeof r->descr, nullptr, 0, nullptr, 0, &retention, &generated,
                                 &objId, nullptr, 0, &protocol, &dataType, &baseId, nullptr, 0, &baseType);
  // The filespace list is allocated for this caller and is not part of the response. It is freed
  // before the return code is examined, so the error returns do not leak it.
  if (fsList) ZORFREE(fsList);
  // The server's reason becomes the API's no-match code, which loadAll relies on to tell an empty
  // result from a failure.
  if (rc == BSET_NONE_REASON) return ZOR_RC_ABORT_NO_MATCH;
  if (rc != 0) return static_cast<int16_t>(rc);
  r->bsetFlag = type;
  r->tocExists = toc ? 1 : 0;
  r->retention = retention;
  Date2ZorDate(&r->insDate, &generated);
  r->objId = split64(objId);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextBackupSet: node >%s< set >%s< id %u %u toc %u\n", r->nodeName,
           r->bsetName, r->objId.hi, r->objId.lo, r->tocExists);
  return 0;
}

// A filespace inside a backup set: its name in bsetName, the node asked for in nodeName.
int16_t fillSetFilespace(DSDATA* ds, kvtQryRespBackupSetData* r) {
  // The filespace's id and type are received but not handed on: the response carries only the name
  // and the node.
  uint32_t fsId = 0;
  char fsType[ZOR_MAX_FSTYPE_LENGTH + 1] = "";
  int rc = cuGetFSObjSetQryResp(ds->sessP, r->bsetName, sizeof r->bsetName, &fsId, fsType, sizeof fsType, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc != 0) return static_cast<int16_t>(rc);
  const char* n = ds->sessP->sessGetString(SESS_ATTR_FROM_NODE);
  if (!n || !n[0]) n = ds->sessP->sessGetString(SESS_ATTR_NODENAME);
  optCopyText(r->nodeName, sizeof r->nodeName, orEmpty(n));
  return 0;
}

}  // namespace

// Each record type is accepted at version 1 only, and the check comes before any other field is
// read. Kinds other than the two handled here are refused.
int16_t beginQueryBackupSet(S_DSANCHOR* a, int kind, void* in) {
  DSDATA* ds = a->dsData;
  if (!ds->sessP) return ZOR_RC_NO_SESS_BLK;
  if (kind == qtBackupSet) {
    const auto* r = static_cast<const kvtQryBackupSetData*>(in);
    return r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : beginBackupSets(ds, r);
  }
  if (kind == qtFSinBackupSet) {
    const auto* r = static_cast<const kvtQryFSData*>(in);
    return r->stVersion != 1 ? ZOR_RC_NEEDS_VERSION : beginSetFilespaces(ds, r);
  }
  return ZOR_RC_INVALID_QUERY;
}

int16_t getNextBackupSet(S_DSANCHOR* a, int kind, DataBlk* blk, uint32_t* size) {
  // The buffer is checked in two stages: first for the two version bytes, then, once the version
  // is known to be 1, for the whole record. A short buffer with a wrong version therefore reports
  // the version.
  if (!blk->bufferPtr || blk->bufferLen < sizeof(uint16_t)) return ZOR_RC_BUFF_TOO_SMALL;
  uint16_t v = 0;
  memcpy(&v, blk->bufferPtr, sizeof v);
  if (v != 1) return ZOR_RC_NEEDS_VERSION;
  if (blk->bufferLen < sizeof(kvtQryRespBackupSetData)) return ZOR_RC_BUFF_TOO_SMALL;
  *size = sizeof(kvtQryRespBackupSetData);
  auto* r = reinterpret_cast<kvtQryRespBackupSetData*>(blk->bufferPtr);
  // Whatever is not qtBackupSet is treated as the filespace kind; beginQueryBackupSet has already
  // refused other kinds.
  return kind == qtBackupSet ? fillBackupSet(a->dsData, r) : fillSetFilespace(a->dsData, r);
}

namespace {

const char* loadStatusWord(uint8_t status) {
  // A status that is neither running nor complete is traced as ERROR.
  return status == ZOR_LOADTOC_RUNNING ? "RUNNING" : status == ZOR_LOADTOC_COMPLETE ? "COMPLETE" : "ERROR";
}

// Matches the malloc of each id in loadAll; the list calls it for its elements.
void freeId(void* p) { free(p); }

}  // namespace

namespace {

int16_t loadAll(uint32_t handle, uint32_t* token);

}  // namespace

// Wraps loadAll so that its many return paths share one exit trace. The token is 0 unless the load
// completed.
int16_t LoadAllBackupSetTocs(uint32_t handle, uint32_t* token) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "LoadAllBackupSetTocs(): ENTER \n");
  *token = 0;
  const int16_t rc = loadAll(handle, token);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "LoadAllBackupSetTocs(): Exit rc is >%d< tocSetToken is >%d<\n", rc,
           static_cast<int>(*token));
  return rc;
}

namespace {

int16_t loadAll(uint32_t handle, uint32_t* token) {
  *token = 0;
  LinkedList_t* ids = new_LinkedList(freeId, 0);
  if (!ids) return ZOR_RC_NO_MEMORY;
  // Deletes the list on every return below. It must outlive the first kvtLoadToc call, which is
  // given the list.
  struct Release {
    LinkedList_t* l;
    ~Release() { delete_LinkedList(l); }
  } release{ids};
  int16_t rc = 0;
  {
    kvtQryBackupSetData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 1;
    q.owner = const_cast<char*>("");
    q.bsetName = const_cast<char*>("*");
    q.descr = const_cast<char*>("*");
    // With the lower dates left at zero and the upper years at the 16-bit maximum, the date ranges
    // exclude no set.
    q.insDateUpper.year = 65535;
    q.expDateUpper.year = 65535;
    q.objectSetDataType = TEST_BACKUPSET_APPL_LOAD_TOC.on && TEST_BACKUPSET_APPL_LOAD_TOC.value == 2 ? 255 : 2;
    if ((rc = kvtBeginQuery(handle, qtBackupSet, &q)) != 0) return rc;
    auto* buf = static_cast<char*>(calloc(1, 3064));
    if (!buf) {
      // The query has already begun, so it must be ended on this path too.
      kvtEndQuery(handle);
      return ZOR_RC_NO_MEMORY;
    }
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = 3;
    blk.bufferLen = 3064;
    blk.bufferPtr = buf;
    for (;;) {
      auto* r = reinterpret_cast<kvtQryRespBackupSetData*>(buf);
      // The version is set before each fetch because getNextBackupSet reads it from this buffer
      // and refuses anything but 1.
      r->stVersion = 1;
      rc = kvtGetNextQObj(handle, &blk);
      if (rc != ZOR_RC_MORE_DATA) break;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "LoadAllBackupSetTocs(): set >%s< id %u %u\n", r->bsetName, r->objId.hi,
               r->objId.lo);
      auto* id = static_cast<uint64_t*>(malloc(sizeof(uint64_t)));
      // The list takes the pointer, so the value can be filled in after the insertion. If the
      // insertion fails, the id is still owned here and is freed.
      if (!id || !ids->llInsertAtBottom(ids, id)) {
        free(id);
        rc = ZOR_RC_NO_MEMORY;
        break;
      }
      *id = (static_cast<uint64_t>(r->objId.hi) << 32) | r->objId.lo;
    }
    free(buf);
    // The query is ended whatever its fetch gave.
    const int16_t erc = kvtEndQuery(handle);
    // No matching set is a success with token 0, and the result of ending the query is not
    // considered.
    if (rc == ZOR_RC_ABORT_NO_MATCH) return 0;
    // A fetch error takes precedence over an error from ending the query.
    if (rc != ZOR_RC_FINISHED) return rc;
    if (erc != 0) return erc;
  }
  kvtLoadTocIn_t in;
  kvtLoadTocOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtLoadTocInVersion;
  in.action = ZOR_LOADTOC_LOAD;
  in.idList = ids;
  in.mergeActive = 1;
  out.stVersion = kvtLoadTocOutVersion;
  rc = kvtLoadToc(handle, &in, &out);
  // For example, a first answer of RUNNING with delay 5 sleeps five seconds and asks again with
  // PROGRESS; an answer of COMPLETE then leaves the loop. A delay of 0 asks again at once.
  for (;;) {
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "tocSetToken is >%d< status is >%s : %d< percent is >%d< delay is >%d< \n",
             static_cast<int>(out.tocSetToken), loadStatusWord(out.status), out.status, out.percentComplete,
             out.statusQryDelay);
    if (rc != 0 || out.abortReasonCode != 0 || out.status != ZOR_LOADTOC_RUNNING) break;
    // The server's delay, in seconds.
    if (out.statusQryDelay) sleep(out.statusQryDelay);
    in.action = ZOR_LOADTOC_PROGRESS;
    // A progress request identifies the load by the token of the previous answer, not by the id
    // list.
    in.idList = nullptr;
    in.tocSetToken = out.tocSetToken;
    rc = kvtLoadToc(handle, &in, &out);
  }
  // An abort reason can arrive with a return code of 0, so it is turned into the result here.
  if (rc == 0 && out.abortReasonCode != 0) rc = static_cast<int16_t>(out.abortReasonCode);
  // A state that is neither running nor complete, without a reason, is an answer outside
  // the exchange: the polling ends with the protocol code.
  if (rc == 0 && out.status != ZOR_LOADTOC_COMPLETE) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "LoadAllBackupSetTocs(): load state %u without a reason\n", out.status);
    rc = RC_PROTOCOL;
  }
  if (rc == 0) *token = out.tocSetToken;
  return rc;
}

}  // namespace
