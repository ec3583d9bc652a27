// Updating a stored object's owner, object information or class: a query for the
// stored object (how it was stored), then a transaction with a binding, the update verb
// and the end of the transaction, all on the caller's handle.
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apiquery.h"
#include "api/common/apisend.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/pol/polset.h"
#include "common/ut/trace.h"

namespace {

// The bits combine, and kvtUpdateObjEx refuses an action with none of them set. For a backup
// object, UPD_MC alone picks the verb: with it UpdateBackup rebinds, without it UpdateBackup sends
// the attributes.
enum : uint32_t { UPD_OWNER = 0x1, UPD_OBJINFO = 0x2, UPD_MC = 0x4 };

// How the stored object was kept, from its query responses.
struct storedFacts {
  // The defaults stand for any fact no response supplies. Only queryBackup sets copyGroup and only
  // queryArchive sets objId, so each update path must read just the facts its own query fills.
  int compressed = 0;
  uint8_t encrType = 0;
  int clientDedup = 0;
  uint32_t copyGroup = 0;
  dsStruct64_t objId{};
  int matched = 0;
};

// The encryption code of a response back into the attribute's cipher bits.
uint8_t cipherBits(uint8_t code) {
  if (code == 0) return 0;
  // Bit 0x10 is tested before 0x08, and any other non-zero code gives 0x01; bit 0x02 of the code
  // adds 0x40 independently. So 0x0A becomes 0x02 | 0x40 = 0x42, and 0x12 becomes 0x44.
  uint8_t bits = (code & 0x10) ? 0x04 : (code & 0x08) ? 0x02 : 0x01;
  if (code & 0x02) bits |= 0x40;
  return bits;
}

void takeSize(kvtObjAttr* attr, const dsStruct64_t& est) {
  // An estimate from the caller is kept; only one with both halves zero is replaced. As the result
  // lands in the caller's attributes, the first non-zero estimate among several responses stays.
  if (attr->sizeEst.hi == 0 && attr->sizeEst.lo == 0) attr->sizeEst = est;
}

// The active backup version of the name: 0 or the query's code.
int16_t queryBackup(kvtUint32_t handle, const kvtObjName* name, kvtObjAttr* attr, storedFacts* f) {
  // The query record takes a pointer to a non-const name, so it gets a copy and the caller's name
  // stays out of reach.
  kvtObjName copy = *name;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 3;
  q.objName = &copy;
  q.owner = const_cast<char*>("");
  q.objState = ZOR_ACTIVE;
  int16_t rc = kvtBeginQuery(handle, qtKvtBackup, &q);
  if (rc != 0) return rc;
  auto* r = static_cast<kvtQryRespBackupData*>(calloc(1, sizeof(kvtQryRespBackupData)));
  if (!r) {
    // The query is already open here, so it has to be ended before leaving, or the handle would
    // remain in it.
    kvtEndQuery(handle);
    return ZOR_RC_NO_MEMORY;
  }
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = reinterpret_cast<char*>(r);
  blk.bufferLen = sizeof *r;
  for (;;) {
    // The record is cleared and its version set again before each fetch, so no field of an earlier
    // response can be taken for one of the next.
    memset(r, 0, sizeof *r);
    r->stVersion = kvtQryRespBackupDataVersion;
    rc = kvtGetNextQObj(handle, &blk);
    if (rc != ZOR_RC_MORE_DATA) break;
    if (r->compressed == 1) f->compressed = 1;
    // Compression and cipher bits accumulate over the responses, while deduplication and copy
    // group come from the last one. Responses with codes 0x08 and 0x10 leave 0x02 | 0x04 = 0x06.
    f->encrType |= cipherBits(r->encryptionType);
    f->clientDedup = r->clientDedup;
    f->copyGroup = r->copyGroup;
    f->matched = 1;
    takeSize(attr, r->sizeEstimate);
  }
  free(r);
  // ZOR_RC_FINISHED is the normal way out of the loop. For any other code the query is still
  // ended, but its result is dropped so that the fetch's code reaches the caller.
  if (rc != ZOR_RC_FINISHED) {
    kvtEndQuery(handle);
    return rc;
  }
  return kvtEndQuery(handle);
}

// The archive copies of the name (the one with archObjId when given): 0, 2 (no copy
// with that id) or the query's code.
int16_t queryArchive(kvtUint32_t handle, const kvtObjName* name, const dsStruct64_t& want, kvtObjAttr* attr,
                     storedFacts* f) {
  kvtObjName copy = *name;
  kvtQryArchiveData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 1;
  q.objName = &copy;
  q.owner = const_cast<char*>("");
  q.descr = const_cast<char*>("*");
  // The lower dates stay zero from the memset and the upper years hold the largest 16-bit value,
  // so the date range is left open at both ends.
  q.insDateUpper.year = 0xFFFF;
  q.expDateUpper.year = 0xFFFF;
  int16_t rc = kvtBeginQuery(handle, qtArchive, &q);
  if (rc != 0) return rc;
  auto* r = static_cast<kvtQryRespArchiveData*>(calloc(1, sizeof(kvtQryRespArchiveData)));
  if (!r) {
    kvtEndQuery(handle);
    return ZOR_RC_NO_MEMORY;
  }
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = reinterpret_cast<char*>(r);
  blk.bufferLen = sizeof *r;
  // An id of zero means that none was given. Every copy of the name then contributes its facts,
  // and objId ends up as that of the last response.
  const bool byId = want.hi != 0 || want.lo != 0;
  for (;;) {
    memset(r, 0, sizeof *r);
    r->stVersion = kvtQryRespArchiveDataVersion;
    rc = kvtGetNextQObj(handle, &blk);
    if (rc != ZOR_RC_MORE_DATA) break;
    // Copies with another id are skipped, but fetching goes on until the query finishes. With 7
    // wanted and copies 5, 7 and 9 returned, only the facts of 7 are kept.
    if (byId && (r->objId.hi != want.hi || r->objId.lo != want.lo)) continue;
    if (r->compressed == 1) f->compressed = 1;
    f->encrType |= cipherBits(r->encryptionType);
    f->clientDedup = r->clientDedup;
    f->objId = r->objId;
    f->matched = 1;
    takeSize(attr, r->sizeEstimate);
  }
  free(r);
  if (rc != ZOR_RC_FINISHED) {
    kvtEndQuery(handle);
    return rc;
  }
  rc = kvtEndQuery(handle);
  // This test waits until the query has ended cleanly, so a failure to end it takes precedence
  // over a missing id.
  if (rc == 0 && byId && !f->matched) return ZOR_RC_ABORT_NO_MATCH;
  return rc;
}

// The file-name object of the name and the wire attributes: 0, 2061 or 102.
int16_t prepare(DSDATA* ds, const kvtObjName* n, const kvtObjAttr* attr, const storedFacts& f, fileSpec_t** fs,
                unsigned char* wire, uint16_t* wireLen) {
  // An empty filespace name is looked up as "/", but the file-name object below is still built
  // from the name as given. A handle without a table answers like one whose table lacks the entry.
  _CorrSInfo* e = ds->fsTable ? ds->fsTable->ctFindItem(0, n->fs[0] ? n->fs : "/") : nullptr;
  if (!e) return ZOR_RC_FS_NOT_REGISTERED;
  // The two 32-bit halves form one 64-bit size: hi 1 and lo 5 give 4294967301.
  const uint64_t est = (static_cast<uint64_t>(attr->sizeEst.hi) << 32) | attr->sizeEst.lo;
  // The new attributes keep the stored object's compression, encryption and deduplication marks.
  ApiAttribToNet(wire, attr->objInfoLen, est, ds->applType, static_cast<uint8_t>(f.compressed), f.encrType,
                 f.clientDedup);
  // The object information follows directly after the fixed header. Both callers supply room for
  // the header plus 256 bytes, so objInfoLen must not exceed 256.
  if (attr->objInfoLen && attr->objInfo) memcpy(wire + API_WIRE_ATTR_HDR, attr->objInfo, attr->objInfoLen);
  *wireLen = static_cast<uint16_t>(API_WIRE_ATTR_HDR + attr->objInfoLen);
  *fs = fmNewFileSpec(n->fs, n->hl, n->ll);
  // Each failing return leaves no file-name object behind, which is why the callers can return at
  // once on an error. On 0 the caller owns *fs and must delete it.
  if (!*fs) return ZOR_RC_NO_MEMORY;
  fmSetfsID(*fs, ds->fsTable->ctGetfsID(e));
  fmSetFsCsType(*fs, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e)));
  fmSetDirDelimiter(*fs, ds->dirDelimiter);
  return 0;
}

int16_t UpdateBackup(S_DSANCHOR* a, const kvtObjName* n, kvtObjAttr* attr, uint32_t act, const storedFacts& f) {
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  unsigned char wire[API_WIRE_ATTR_HDR + 256];
  uint16_t wireLen = 0;
  fileSpec_t* fs = nullptr;
  int16_t rc = prepare(ds, n, attr, f, &fs, wire, &wireLen);
  if (rc != 0) return rc;
  if (!(act & UPD_MC)) {
    // The copy group of the handle's binding is preferred; the one the query found serves only
    // when there is no binding information. The rebind below always names the stored group,
    // together with the number of the new class.
    const auto* b = static_cast<const apiBindInfo*>(ds->bindInfo);
    rc = static_cast<int16_t>(cuBackUpd(s, fs, n->objType, b ? b->cgNumber : f.copyGroup, attr->owner, wire, wireLen,
                                        static_cast<uint16_t>(act)));
  } else {
    policyObject_t* p = s->sessGetPolicyObject();
    // A missing policy object, lookup function, class name or class all end as
    // ZOR_RC_INVALID_MCNAME, with no rebind sent. The file-name object is still deleted below.
    S_mclass* mc = p && p->psqGetMC && attr->mcnameP ? p->psqGetMC(p, attr->mcnameP, 1) : nullptr;
    rc = mc ? static_cast<int16_t>(cuBackRebind(s, fs, n->objType, f.copyGroup, mc->number)) : ZOR_RC_INVALID_MCNAME;
  }
  fmDeleteFileSpec(fs);
  return rc;
}

// An archive copy is addressed by its object id, not its name. The file-name object is built only
// to obtain the filespace's character set type.
int16_t UpdateArchive(S_DSANCHOR* a, const kvtObjName* n, kvtObjAttr* attr, uint32_t act, const char* descr,
                      const storedFacts& f) {
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  unsigned char wire[API_WIRE_ATTR_HDR + 256];
  uint16_t wireLen = 0;
  fileSpec_t* fs = nullptr;
  int16_t rc = prepare(ds, n, attr, f, &fs, wire, &wireLen);
  if (rc != 0) return rc;
  // The type must be read before the next line deletes the object that holds it.
  const uint8_t cs = fs->fsCsType;
  fmDeleteFileSpec(fs);
  const uint64_t id = (static_cast<uint64_t>(f.objId.hi) << 32) | f.objId.lo;
  // The description is cut to ZOR_MAX_DESCR_LENGTH and always terminated. A null description is
  // passed on as null, so it stays distinct from an empty one.
  char text[ZOR_MAX_DESCR_LENGTH + 1] = "";
  if (descr) snprintf(text, sizeof text, "%s", descr);
  return static_cast<int16_t>(cuArchUpd(s, cs, id, n->objType, attr->owner, wire, wireLen, descr ? text : nullptr,
                                        static_cast<uint16_t>(act)));
}

// Takes a plain number because a caller's value may match no enumerator; such a value is traced as
// INVALID.
const char* sendTypeName(int t) {
  switch (t) {
    case stBackup: return "Backup";
    case stArchive: return "Archive";
    case stBackupMountWait: return "BackupMountWait";
    case stArchiveMountWait: return "ArchiveMountWait";
    default: return "INVALID";
  }
}

}  // namespace

extern "C" {

// Up to a successful kvtBeginTxn a failure simply returns its code. After that, every failure must
// first end the transaction with an abort vote, or the handle would keep it open.
int16_t kvtUpdateObjEx(kvtUpdateObjExIn_t* in, kvtUpdateObjExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  // The caller's send type may lie outside the enumeration: read as a number.
  int sendType = 0;
  static_assert(sizeof sendType == sizeof in->sendType, "the send type is a 32-bit number");
  memcpy(&sendType, &in->sendType, sizeof sendType);
  const kvtUint32_t handle = in->kvtHandle;
  kvtObjName* n = in->objNameP;
  kvtObjAttr* attr = in->objAttrPtr;
  // This trace runs before the records are checked, so each optional pointer is replaced by an
  // empty string or zero. The precisions bound how much of each name is read.
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "zorUpdateObj ENTRY:zorHandle=%d, objUpdAct: 0x%x,sendType: '%d' object: '%.*s%.*s%.*s', type: '%s' owner: "
           "'%s',objInfoLen= %u, sizeEst = %lu %lu info:'%p' descr:'%.*s' objId %lu %lu\n",
           static_cast<int>(handle), in->objUpdAct, sendType, n ? 1024 : 0, n ? n->fs : "",
           n ? 1024 : 0, n ? n->hl : "", n ? 256 : 0, n ? n->ll : "", sendTypeName(sendType),
           attr ? attr->owner : "", attr ? attr->objInfoLen : 0u, attr ? static_cast<unsigned long>(attr->sizeEst.hi) : 0ul,
           attr ? static_cast<unsigned long>(attr->sizeEst.lo) : 0ul, attr ? static_cast<void*>(attr->objInfo) : nullptr,
           in->descrP ? 255 : 0, in->descrP ? in->descrP : "", static_cast<unsigned long>(in->archObjId.hi),
           static_cast<unsigned long>(in->archObjId.lo));
  // Set ahead of every later return, so callers may pass an output record they have not
  // initialized.
  out->stVersion = 1;
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (s->sessGetBool(SESS_ATTR_FAILOVER)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorUpdateObj: API session in fail over mode.  Function blocked\n");
    return ZOR_RC_FAILOVER_MODE;
  }
  // This writes to the record passed in: a direct caller finds the handle's delimiter in its name
  // afterwards.
  if (n) n->dirDelimiter = ds->dirDelimiter;
  // The description is wrapped in an archive record because ParmSyntaxCheck takes it in that form.
  kvtSendArchiveData arch;
  memset(&arch, 0, sizeof arch);
  arch.stVersion = kvtSendArchiveDataVersion;
  arch.descr = in->descrP;
  rc = ParmSyntaxCheck(ds, sendType, &arch, n, attr);
  if (rc != 0) return rc;
  // The mount-wait types follow the same path as their plain forms, and the binding below is given
  // only stBackup or stArchive.
  const bool backup = sendType == stBackup || sendType == stBackupMountWait;
  if (!backup && sendType != stArchive && sendType != stArchiveMountWait) return ZOR_RC_INVALID_SENDTYPE;
  // At least one known bit is required, but unknown bits beside it are not refused: 0x8 fails, 0x9
  // passes.
  if (!(in->objUpdAct & (UPD_OWNER | UPD_OBJINFO | UPD_MC))) return ZOR_RC_INVALID_ACTION;
  storedFacts f;
  // The stored facts must be known before the verb is built, since the new attributes repeat them.
  // This step may also fill in attr->sizeEst.
  rc = backup ? queryBackup(handle, n, attr, &f) : queryArchive(handle, n, in->archObjId, attr, &f);
  if (rc != 0) return rc;
  rc = kvtBeginTxn(handle);
  if (rc != 0) return rc;
  uint16_t reason = 0;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  kvtObjName bound = *n;
  rc = kvtBindMC(handle, &bound, backup ? stBackup : stArchive, &bind);
  // Each step runs only while rc is 0, so the first failure is the code reported. The state
  // machine has to accept the update event before any verb is sent, and is finished further down
  // before the commit.
  if (rc == 0) rc = anRunStateMachine(a, EV_UPDATE_OBJ);
  if (rc == 0) rc = backup ? UpdateBackup(a, n, attr, in->objUpdAct, f) : UpdateArchive(a, n, attr, in->objUpdAct, in->descrP, f);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorUpdateObj: rc = %d\n", rc);
    // The abort's own return code is ignored so that the original error is the one returned.
    kvtEndTxn(handle, ZOR_VOTE_ABORT, &reason);
    return rc;
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorUpdateObj: object = %s %s %s. type = %s\n", n->fs, n->hl, n->ll,
           sendTypeName(sendType));
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorUpdateObj: owner =%s, objInfoLen =%u sizeEst = %lu %lu info:'%p'\n",
           attr->owner, attr->objInfoLen, static_cast<unsigned long>(attr->sizeEst.hi),
           static_cast<unsigned long>(attr->sizeEst.lo), static_cast<void*>(attr->objInfo));
  rc = anFinishStateMachine(a);
  if (rc != 0) {
    kvtEndTxn(handle, ZOR_VOTE_ABORT, &reason);
    return rc;
  }
  rc = kvtEndTxn(handle, ZOR_VOTE_COMMIT, &reason);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorUpdateObj", rc);
  return rc;
}

int16_t kvtUpdateObj(kvtUint32_t handle, kvtSendType sendType, char* descrP, kvtObjName* objNameP,
                     kvtObjAttr* objAttrPtr, kvtUint32_t objUpdAct) {
  kvtUpdateObjExIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = 1;
  in.kvtHandle = handle;
  // Copied as bytes, so a value outside the enumeration arrives unchanged for kvtUpdateObjEx to
  // judge. The id stays zero from the memset, so an archive update through this call goes by name.
  memcpy(&in.sendType, &sendType, sizeof sendType);
  in.descrP = descrP;
  in.objNameP = objNameP;
  in.objAttrPtr = objAttrPtr;
  in.objUpdAct = objUpdAct;
  kvtUpdateObjExOut_t out;
  return kvtUpdateObjEx(&in, &out);
}

namespace {

// The current update record from the older one: attributes with every override 0, the
// description of an archive update only, the converted name.
int16_t oldUpdate(kvtUpdateObjExIn_t* k, kvtObjAttr* attr, char* mcName, char* descr, kvtObjName* kn,
                  zorUint32_t handle, kvtSendType sendType, const char* descrP, const S_zorObjName* name,
                  const zorObjAttr* oldAttr, zorUint32_t action) {
  // The record will point into the buffers the caller passes, so these must live until
  // kvtUpdateObjEx returns. Clearing it also zeroes archObjId and leaves the attribute and name
  // pointers null until they are set.
  memset(k, 0, sizeof *k);
  k->stVersion = 1;
  k->kvtHandle = handle;
  k->sendType = sendType;
  k->objUpdAct = action;
  descr[0] = '\0';
  // The precision limits the read as well as the write, so a longer description is cut at
  // ZOR_MAX_DESCR_LENGTH.
  if (sendType == stArchive && descrP) snprintf(descr, ZOR_MAX_DESCR_LENGTH + 1, "%.*s", ZOR_MAX_DESCR_LENGTH, descrP);
  k->descrP = descr;
  if (oldAttr) {
    zorObjAttr2kvtObjAttr(attr, mcName, oldAttr, false);
    k->objAttrPtr = attr;
  }
  const int16_t rc = objName2kvtObjName(kn, name);
  if (rc != 0) return rc;
  k->objNameP = kn;
  return 0;
}

}  // namespace

int16_t zorUpdateObj(zorUint32_t handle, kvtSendType sendType, char* descrP, S_zorObjName* objNameP,
                     zorObjAttr* objAttrPtr, zorUint32_t objUpdAct) {
  kvtUpdateObjExIn_t in;
  kvtObjAttr attr;
  char mcName[ZOR_MAX_MC_LENGTH + 1], descr[ZOR_MAX_DESCR_LENGTH + 1];
  kvtObjName kn;
  const int16_t rc =
      oldUpdate(&in, &attr, mcName, descr, &kn, handle, sendType, descrP, objNameP, objAttrPtr, objUpdAct);
  if (rc != 0) return rc;
  kvtUpdateObjExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = 1;
  return kvtUpdateObjEx(&in, &out);
}

// Both pointers are tested, but outP is not written to; the update fills a local record instead.
int16_t zorUpdateObjEx(zorUpdateObjExIn_t* inP, zorUpdateObjExOut_t* outP) {
  if (!inP || !outP) return ZOR_RC_NULL_PARM;
  kvtUpdateObjExIn_t in;
  kvtObjAttr attr;
  char mcName[ZOR_MAX_MC_LENGTH + 1], descr[ZOR_MAX_DESCR_LENGTH + 1];
  kvtObjName kn;
  const int16_t rc = oldUpdate(&in, &attr, mcName, descr, &kn, inP->zorHandle, inP->sendType, inP->descrP,
                               inP->objNameP, inP->objAttrPtr, inP->objUpdAct);
  if (rc != 0) return rc;
  // This must follow oldUpdate, which clears the whole record; set earlier, the id would be lost
  // and queryArchive would go by name.
  in.archObjId = inP->archObjId;
  kvtUpdateObjExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = 1;
  return kvtUpdateObjEx(&in, &out);
}

}  // extern "C"
