// Filespaces of the application: registration, update, deletion and the filespace query.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apiinit.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/opt/base/optutil.h"
#include "common/opt/optstore.h"
#include "common/ut/base/clitype.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"

namespace {

// Stored in byte 8 of the information block to tell a registration from an update.
enum : uint8_t { FS_BLOCK_REGISTER = 3, FS_BLOCK_UPDATE = 4 };
constexpr size_t kFsBlock = 12;

// A null sessP stays null through the cast, so callers can test the result.
SessionObject* sessOf(DSDATA* ds) { return static_cast<SessionObject*>(ds->sessP); }

// Joins the two halves: hi 1 and lo 2 give 4294967298. from64 splits that value back into 1 and 2.
uint64_t to64(const dsStruct64_t& v) { return (static_cast<uint64_t>(v.hi) << 32) | v.lo; }
dsStruct64_t from64(uint64_t v) { return dsStruct64_t{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)}; }

// The 12-byte block that marks a filespace made through the library, then the
// application's information.
size_t buildInfoBlock(const DSDATA* ds, uint8_t kind, const kvtFSAttr* attr, bool withInfo, uint8_t* out) {
  // Bytes 0 to 6 are the mark that getNextFS looks for when it strips the block. Changing them
  // here alone would make the block show up as application information.
  memset(out, 0x33, 7);
  out[7] = 0;
  out[8] = kind;
  const bool nas = strcmp(ds->applType, "KVTNAS") == 0;
  out[9] = nas ? 0x18 : 0x0C;
  out[10] = nas ? 0x2D : 0xFF;
  out[11] = nas ? 0x03 : 0x02;
  size_t n = kFsBlock;
  // The information follows directly after the block, so 100 bytes of it give a length of 112. The
  // length is not checked here: the caller must have checked it and supplied a buffer with room
  // for both.
  if (withInfo && attr) {
    memcpy(out + n, attr->fsInfo, attr->fsInfoLength);
    n += attr->fsInfoLength;
  }
  return n;
}

// "JFS" is stored as "API:JFS", and a null type as just "API:". For KVTNAS the type stays as
// given.
std::string storedType(const DSDATA* ds, const char* fsType) {
  const std::string t = fsType ? fsType : "";
  return strcmp(ds->applType, "KVTNAS") == 0 ? t : "API:" + t;
}

// Without a session the answer is false, and the callers' own sessP test then reports the missing
// session.
bool failOverMode(DSDATA* ds, const char* call) {
  SessionObject* s = sessOf(ds);
  if (s && s->sessGetBool(SESS_ATTR_FAILOVER)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: API session in fail over mode.  Function blocked\n", call);
    return true;
  }
  return false;
}

// The session is used without a test when useUnicode is set, so callers must have checked sessP
// first.
uint8_t unicodeFlag(DSDATA* ds) { return ds->useUnicode && sessOf(ds)->sessIsUnicodeEnabled() ? 1 : 0; }

// The node whose filespaces the handle works with: FROMNODE, made the session's target node
// (attribute 38), else the session's own node.
const char* queryNode(DSDATA* ds) {
  // The session must exist. The result is never null: with no name to be had it is an empty
  // string.
  SessionObject* s = sessOf(ds);
  if (ds->fromNode[0]) {
    char node[sizeof ds->fromNode + 1];
    optCopyText(node, sizeof node, ds->fromNode);
    s->sessSetString(SESS_ATTR_FROM_NODE, node);
    // The name is read back from the session because the local buffer ends with this block and
    // must not be returned. An empty answer falls through to the session's own node.
    const char* t = s->sessGetString(SESS_ATTR_FROM_NODE);
    if (t && t[0]) return t;
  }
  const char* n = s->sessGetString(SESS_ATTR_NODENAME);
  return n ? n : "";
}

}  // namespace

bool apiPswdAuthorized(const DSDATA* ds) {
  // Root passes at once. Otherwise an administrative client or passwordAccess 0 is enough, and
  // failing that, psGetpswdA decides, provided the thread has options.
  if (geteuid() == 0) return true;
  const clientOptions* o = ds->optP;
  if (o && (o->clientType == ctCLAdmin || o->passwordAccess == 0)) return true;
  return optGetThreadOptionP() != nullptr && psGetpswdA() != 0;
}

// Creates the table on the first call, keeps it in ds->fsTable, and calls ctGetTable every time.
// Callers use that to ask for the entries again after adding or deleting a filespace.
int16_t GetMyFSTable(DSDATA* ds) {
  SessionObject* s = sessOf(ds);
  if (!s) return ZOR_RC_NO_SESS_BLK;
  if (!ds->fsTable) {
    // Made for the handle's table-of-contents token, when its queries hold one.
    const auto* q = static_cast<const apiQueryInfo*>(ds->queryInfo);
    // The node is fixed when the table is made. Later calls keep the same table and do not
    // evaluate queryNode again. Without query information the token is 0.
    ds->fsTable = new_CorrSTable(queryNode(ds), nullptr, q ? q->loadedToken : 0, 0, nullptr, 0);
    if (!ds->fsTable) return ZOR_RC_NO_MEMORY;
  }
  // Set before ctGetTable runs, and for every application type except KVTIMG.
  if (strcmp(ds->applType, "KVTIMG") != 0) ds->fsTable->ctSetCaseSensitivity(1);
  return static_cast<int16_t>(ds->fsTable->ctGetTable(s));
}

// Only sends the query; the answers are then fetched one at a time by getNextFS.
int16_t beginQueryFS(S_DSANCHOR* a, const kvtQryFSData* in) {
  DSDATA* ds = a->dsData;
  if (!ds->sessP) return ZOR_RC_NO_SESS_BLK;
  // No name to read: reading it would crash. An empty one goes to the server as it is.
  if (!in->fsName) return ZOR_RC_NULL_FSNAME;
  uint8_t cs = 0;
  // The wildcard names no single filespace whose code set could be looked up, so the session's
  // Unicode setting decides.
  if (strcmp(in->fsName, "*") == 0) {
    cs = unicodeFlag(ds);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "beginQueryFS:  fsCSType = %s (wildcard - based on session)\n",
             cs ? "DS_FS_CS_UCS2" : "DS_FS_CS_MB");
  } else {
    // A table that is already there is used as it stands; it is loaded only when missing.
    if (!ds->fsTable) {
      const int16_t rc = GetMyFSTable(ds);
      if (rc != 0) return rc;
    }
    // A name that is not in the table is still queried, with code set 0, and the server answers
    // for it.
    _CorrSInfo* e = ds->fsTable->ctFindItem(0, in->fsName);
    cs = e && ds->fsTable->ctGetFsCsType(e) ? 1 : 0;
  }
  char node[CU_FS_NAME_SIZE];
  optCopyText(node, sizeof node, queryNode(ds));
  char name[CU_FS_NAME_SIZE];
  // A longer name would not fit the verb layer's buffer.
  if (strnlen(in->fsName, sizeof name) >= sizeof name) return ZOR_RC_INVALID_FSNAME;
  optCopyText(name, sizeof name, in->fsName);
  return static_cast<int16_t>(cuFSQry(ds->sessP, node, name, cs));
}

// Fetches one answer of the query begun by beginQueryFS and lays it out in the version of the
// structure that the caller wrote into the buffer.
int16_t getNextFS(S_DSANCHOR* a, DataBlk* blk, uint32_t* size) {
  if (!blk) return ZOR_RC_NULL_DATABLK;
  // At least two bytes are needed before stVersion can be read from the caller's buffer.
  if (!blk->bufferPtr || blk->bufferLen < sizeof(uint16_t)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* r = reinterpret_cast<kvtQryRespFSData*>(blk->bufferPtr);
  const uint16_t v = r->stVersion;
  uint32_t need;
  switch (v) {
    case 0: return ZOR_RC_NEEDS_VERSION;
    case 1: need = *size = ZOR_FSRESP_V1_SIZE; break;
    case 2: need = *size = ZOR_FSRESP_V2_SIZE; break;
    case 3: need = *size = ZOR_FSRESP_V3_SIZE; break;
    case 4:
      need = ZOR_FSRESP_V4_NEEDED;
      *size = ZOR_FSRESP_V5_SIZE;
      break;
    // Versions above 5 are treated as version 5.
    default: need = *size = ZOR_FSRESP_V5_SIZE; break;
  }
  // size is already set at this point, so a caller turned away for a short buffer still learns a
  // size.
  if (blk->bufferLen < need) return ZOR_RC_BUFF_TOO_SMALL;
  DSDATA* ds = a->dsData;
  char name[ZOR_MAX_FSNAME_LENGTH + 1] = {};
  char type[ZOR_MAX_FSTYPE_LENGTH + 1] = {};
  uint8_t info[512] = {};
  uint16_t infoLen = 0;
  uint32_t fsID = 0;
  uint64_t occ = 0, cap = 0;
  nfDate d[14] = {};
  uint8_t renameState = 0;
  int uni = 0;
  uint32_t delay = 0;
  // The replication dates are requested only when the options name replication servers; otherwise
  // null pointers are passed for them.
  const bool repl = ds->optP && ds->optP->replServerList != nullptr;
  int rc = apicuGetFSQryResp(ds->sessP, name, sizeof name, &fsID, type, sizeof type, info, &infoLen, &occ, &cap, &d[0],
                             &d[1], &d[2], &renameState, &uni, &d[3], repl ? &d[4] : nullptr, repl ? &d[5] : nullptr,
                             repl ? &d[6] : nullptr, repl ? &d[7] : nullptr, repl ? &d[8] : nullptr,
                             repl ? &d[9] : nullptr, &d[10], &d[11], &delay);
  // Any nonzero code goes straight back, including ZOR_RC_FINISHED after the last filespace. The
  // caller's structure has not been written to by then.
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "getNextFS: apicuGetFSQryResp rc = %d\n", rc);
    return static_cast<int16_t>(rc);
  }
  // Keeps the copies below within info.
  if (infoLen > sizeof info) infoLen = sizeof info;
  // The library's own block (seven 0x33 bytes) or an older one (seven zeros) is removed.
  size_t skip = 0;
  static const uint8_t mark[7] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};
  static const uint8_t zeros[7] = {};
  // The length tests ensure that skip never exceeds infoLen, so the subtraction below cannot wrap.
  // With the mark and infoLen 112, skip is 12 and 100 bytes are kept; the older block takes off 8.
  if (infoLen >= kFsBlock && memcmp(info, mark, 7) == 0) skip = kFsBlock;
  else if (infoLen >= 8 && memcmp(info, zeros, 7) == 0) skip = 8;
  size_t keep = infoLen - skip;
  if (keep > ZOR_MAX_FSINFO_LENGTH) keep = ZOR_MAX_FSINFO_LENGTH;
  memcpy(r->fsName, name, sizeof r->fsName);
  const char* shownType = type;
  // A filespace of the NAS application carries the block but a type without "API:":
  // cutting four characters off it would give a wrong type.
  if (v == 1 && skip == kFsBlock && strncmp(type, "API:", 4) == 0) shownType = type + 4;
  optCopyText(r->fsType, sizeof r->fsType, shownType);
  r->occupancy = from64(occ);
  r->capacity = from64(cap);
  r->fsInfoLength = static_cast<uint16_t>(keep);
  // Cleared first so that no bytes of an earlier answer remain behind shorter information.
  memset(r->fsInfo, 0, sizeof r->fsInfo);
  memcpy(r->fsInfo, info + skip, keep);
  // Fields are written only from the version that has them. The buffer was checked only for the
  // size of its own version, so writing later fields to it could run past its end.
  if (v >= 2) {
    Date2ZorDate(&r->backStartDate, &d[0]);
    Date2ZorDate(&r->backCompleteDate, &d[1]);
  }
  if (v >= 3) Date2ZorDate(&r->incrImageDate, &d[2]);
  if (v >= 4) {
    r->isUnicode = uni ? 1 : 0;
    r->fsID = fsID;
  }
  if (v >= 5) {
    Date2ZorDate(&r->deletionDate, &d[3]);
    Date2ZorDate(&r->localBackStoreDate, &d[10]);
    zorDate* replDates[] = {&r->lastReplStartDate, &r->lastReplCmpltDate, &r->lastBackOpDate,
                            &r->lastArchOpDate,    &r->lastSpMgOpDate,    &r->localArchStoreDate};
    for (int i = 0; i < 6; ++i) {
      if (repl) Date2ZorDate(replDates[i], &d[4 + i]);
      else memset(replDates[i], 0, sizeof(zorDate));
    }
    r->failOverWriteDelay = delay;
  }
  return 0;
}

extern "C" {

// Each step runs only while rc is 0, so the first failure decides the result and all paths reach
// the same exit trace. A new step must keep that test, because ds is null when the handle is not
// found.
int16_t kvtRegisterFS(kvtUint32_t handle, kvtRegFSData* reg) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRegisterFS ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  // Checked before the state machine, so a call blocked in fail over mode does not change the
  // handle's state.
  if (rc == 0 && failOverMode(ds, "zorRegisterFS")) rc = ZOR_RC_FAILOVER_MODE;
  if (rc == 0) rc = anRunStateMachine(a, EV_REGISTER_FS);
  if (rc == 0 && !ds->sessP) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0) rc = static_cast<int16_t>(CheckSession(ds->sessP, SESS_LOAD_SESSION));
  if (rc == 0 && !reg) rc = ZOR_RC_NULL_PARM;
  if (rc == 0 && reg->stVersion != 1) rc = ZOR_RC_NEEDS_VERSION;
  if (rc == 0 && (!reg->fsName || !reg->fsName[0])) rc = ZOR_RC_NULL_FSNAME;
  // The name must begin with the handle's directory delimiter: with '/', "/home" is accepted and
  // "home" refused.
  if (rc == 0 && reg->fsName[0] != ds->dirDelimiter) rc = ZOR_RC_INVALID_FSNAME;
  // Longer texts would not fit the verb layer's name and type buffers.
  if (rc == 0 && (strnlen(reg->fsName, ZOR_MAX_FSNAME_LENGTH + 1) > ZOR_MAX_FSNAME_LENGTH ||
                  (reg->fsType && strnlen(reg->fsType, ZOR_MAX_FSTYPE_LENGTH + 1) > ZOR_MAX_FSTYPE_LENGTH)))
    rc = ZOR_RC_INVALID_FSNAME;
  bool exists = false;
  if (rc == 0) {
    // The table is asked for again even if the handle has one, so the duplicate test does not rest
    // on old entries.
    rc = GetMyFSTable(ds);
    if (rc == 0 && ds->fsTable->ctFindItem(0, reg->fsName)) exists = true;
  }
  if (rc == 0 && !exists) {
    // Tested before buildInfoBlock copies the information into the fixed buffer. A filespace that
    // exists already is not added, so its length does not matter.
    if (reg->fsAttr.fsInfoLength > ZOR_MAX_REG_FSINFO_LENGTH) rc = ZOR_RC_FSINFO_TOOLONG;
  }
  if (rc == 0 && !exists) {
    uint8_t block[kFsBlock + ZOR_MAX_FSINFO_LENGTH];
    const size_t n = buildInfoBlock(ds, FS_BLOCK_REGISTER, &reg->fsAttr, true, block);
    std::string type = storedType(ds, reg->fsType);
    char name[CU_FS_NAME_SIZE];
    optCopyText(name, sizeof name, reg->fsName);
    rc = static_cast<int16_t>(cuFSAdd(ds->sessP, name, type.data(), block, static_cast<uint16_t>(n),
                                      ds->dirDelimiter, 0, to64(reg->capacity), to64(reg->occupancy)));
    if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRegisterFS: cuFSAdd rc = %d\n", rc);
    if (rc == 0) {
      char node[CU_FS_NAME_SIZE];
      const char* own = sessOf(ds)->sessGetString(SESS_ATTR_NODENAME);
      optCopyText(node, sizeof node, own ? own : "");
      // The new filespace is queried back to confirm it. The query has to be read to its end,
      // since unread answers would be left on the session for the next call.
      rc = static_cast<int16_t>(cuFSQry(ds->sessP, node, name, unicodeFlag(ds)));
      if (rc == 0) rc = static_cast<int16_t>(apicuGetFSQryResp(ds->sessP, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
      // The first read takes the one expected answer, and all its values are dropped. The second
      // should find the end, so ZOR_RC_FINISHED counts as success here.
      if (rc == 0) {
        rc = static_cast<int16_t>(apicuGetFSQryResp(ds->sessP, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr));
        rc = rc == ZOR_RC_FINISHED ? 0 : rc;
      }
    }
    // Brings the new filespace into the table, where later calls look up its ID and code set.
    if (rc == 0) rc = GetMyFSTable(ds);
  }
  // Reached for an existing filespace as well, so the state machine is finished before that case
  // is reported below.
  if (rc == 0) rc = anFinishStateMachine(a);
  // A database application on a server serving transparent object sets: its next queries
  // do not load tables of contents.
  if (rc == 0 && isValidTransparentOBjSet(ds->sessP) && strncmp(ds->applType, "XOQ MSSQL", 9) == 0) {
    // Only the first nine characters of the application type are compared, so a longer type with
    // this beginning matches too. The flag is left alone when there is no query block.
    if (apiQueryInfo* q = apiQueryBlock(ds)) q->sqlInBackup = 1;
  }
  // Set after the finishing step on purpose of order: set earlier, this code would stop the steps
  // that run only while rc is 0.
  if (rc == 0 && exists) rc = ZOR_RC_FS_ALREADY_REGED;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorRegisterFS", rc);
  return rc;
}

// Changes the attributes chosen by the bits in action. The filespace is found by name in the
// table, and its ID is what goes to the server.
int16_t kvtUpdateFS(kvtUint32_t handle, char* fsName, kvtFSUpd* upd, kvtUint32_t action) {
  nfDate now{};
  {
    time_t t = time(nullptr);
    struct tm g;
    gmtime_r(&t, &g);
    // gmtime_r gives UTC, with years counted from 1900 and months from 0: tm_year 124 and tm_mon 0
    // become 2024 and 1.
    zorDate z{static_cast<uint16_t>(g.tm_year + 1900), static_cast<uint8_t>(g.tm_mon + 1),
              static_cast<uint8_t>(g.tm_mday),         static_cast<uint8_t>(g.tm_hour),
              static_cast<uint8_t>(g.tm_min),          static_cast<uint8_t>(g.tm_sec)};
    ZorDate2Date(&now, &z);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorUpdateFS ENTRY: zorHandle=%d fsname:'%s' action=0x%x\n",
           static_cast<int>(handle), fsName ? fsName : "", static_cast<unsigned>(action));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0 && failOverMode(ds, "zorUpdateFS")) rc = ZOR_RC_FAILOVER_MODE;
  if (rc == 0) rc = anRunStateMachine(a, EV_UPDATE_FS);
  if (rc == 0 && !ds->sessP) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0) rc = static_cast<int16_t>(CheckSession(ds->sessP, SESS_LOAD_SESSION));
  if (rc == 0 && (!upd || !fsName)) rc = ZOR_RC_NULL_PARM;
  // At least one known action bit must be set; otherwise there is nothing to update.
  if (rc == 0 && (action & ZOR_FSUPD_MASK) == 0) rc = ZOR_RC_INVALID_ACTION;
  _CorrSInfo* e = nullptr;
  if (rc == 0) rc = GetMyFSTable(ds);
  // Looked up after the table call above, so e belongs to the current entries. It stays null on
  // any failure and is used only while rc is 0.
  if (rc == 0 && !(e = ds->fsTable->ctFindItem(0, fsName))) rc = ZOR_RC_FS_NOT_REGISTERED;
  uint8_t block[kFsBlock + ZOR_MAX_FSINFO_LENGTH];
  size_t n = 0;
  if (rc == 0) {
    const bool withInfo = (action & ZOR_FSUPD_FSINFO) != 0;
    // The length counts only when the information is to be changed. Otherwise the block is its
    // bare 12 bytes and fsAttr is not read.
    if (withInfo && upd->fsAttr.fsInfoLength > ZOR_MAX_FSINFO_LENGTH) rc = ZOR_RC_FSINFO_TOOLONG;
    else n = buildInfoBlock(ds, FS_BLOCK_UPDATE, &upd->fsAttr, withInfo, block);
  }
  if (rc == 0) {
    char *entity = nullptr, *entityType = nullptr, *parent = nullptr;
    // The entity fields are read only from version 2 on and only with the entity bit. Empty names
    // are passed as null, just like absent ones.
    if (upd->stVersion >= 2 && (action & ZOR_FSUPD_ENTITY)) {
      if (upd->entityName && upd->entityName[0]) entity = upd->entityName;
      if (upd->entityType && upd->entityType[0]) entityType = upd->entityType;
      if (upd->parentName && upd->parentName[0]) parent = upd->parentName;
    }
    uint32_t bitMap = upd->stVersion >= 2 ? upd->entityInfoBitMap : 0;
    uint64_t protect = upd->stVersion >= 2 ? to64(upd->protectSize) : 0;
    // Passed by address to cuFSUpdEnhanced and copied back into the caller's structure after
    // success, so upd is output as well as input.
    uint64_t occ = to64(upd->occupancy), cap = to64(upd->capacity);
    std::string type = storedType(ds, upd->fsType);
    char delim = ds->dirDelimiter;
    uint32_t maxPath = 0, count = 0;
    rc = static_cast<int16_t>(cuFSUpdEnhanced(ds->sessP, ds->fsTable->ctGetfsID(e), action, nullptr, type.data(),
                                              block, static_cast<uint16_t>(n), &cap, &occ, &delim,
                                              static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e) ? 1 : 0), &maxPath,
                                              &count, &now, entity, entityType, parent, &bitMap, &protect, 1));
    if (rc == 0) {
      upd->occupancy = from64(occ);
      upd->capacity = from64(cap);
      rc = anFinishStateMachine(a);
    }
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorUpdateFS", rc);
  return rc;
}

int16_t kvtDeleteFS(kvtUint32_t handle, char* fsName, unsigned char repository) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteFS ENTRY: zorHandle=%d fsname:'%s' repository=%d\n",
           static_cast<int>(handle), fsName ? fsName : "", repository);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0 && failOverMode(ds, "zorDeleteFS")) rc = ZOR_RC_FAILOVER_MODE;
  if (rc == 0) rc = anRunStateMachine(a, EV_DELETE_FS);
  // Deletion needs more than a valid session: the user must also pass apiPswdAuthorized, or
  // nothing is sent.
  if (rc == 0 && !apiPswdAuthorized(ds)) rc = ZOR_RC_NOT_ALLOWED;
  if (rc == 0 && !ds->sessP) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0) rc = static_cast<int16_t>(CheckSession(ds->sessP, SESS_LOAD_SESSION));
  if (rc == 0 && !fsName) rc = ZOR_RC_NULL_PARM;
  // Only the three known repository values go on to the server.
  if (rc == 0 && repository != ZOR_REPOS_BACKUP && repository != ZOR_REPOS_ARCHIVE && repository != ZOR_REPOS_ALL)
    rc = ZOR_RC_INVALID_REPOSITORY;
  _CorrSInfo* e = nullptr;
  // Unlike registration and update, this uses a table that is already loaded.
  if (rc == 0 && !ds->fsTable) rc = GetMyFSTable(ds);
  // Deletion works by ID, so an entry with ID 0 is refused in the same way as a name that is not
  // found.
  if (rc == 0 && (!(e = ds->fsTable->ctFindItem(0, fsName)) || ds->fsTable->ctGetfsID(e) == 0)) rc = ZOR_RC_FS_NO_ID;
  if (rc == 0) {
    rc = static_cast<int16_t>(cuFSDel(ds->sessP, ds->fsTable->ctGetfsID(e), repository));
    if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "zorDeleteFS: cuFSDel rc = %d\n", rc);
  }
  if (rc == 0) {
    usleep(250 * 1000);
    // Asks for the table again after a pause of a quarter of a second, so later lookups do not
    // rest on entries from before the deletion.
    rc = GetMyFSTable(ds);
  }
  if (rc == 0) rc = anFinishStateMachine(a);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorDeleteFS", rc);
  return rc;
}

// The older forms hold names of at most 1024 and types of at most 32 characters.
int16_t zorRegisterFS(zorUint32_t handle, zorRegFSData* reg) {
  // Passed on as null so that the handle and session checks come first and the error codes keep
  // their order.
  if (!reg) return kvtRegisterFS(handle, nullptr);
  char name[ZOR_MAX_FSNAME_LENGTH + 1] = "", type[ZOR_MAX_FSTYPE_LENGTH + 1] = "";
  // The precision limits how much of the caller's text is read as well as written, so longer names
  // are cut to the limit.
  if (reg->fsName) snprintf(name, sizeof name, "%.*s", ZOR_MAX_FSNAME_LENGTH, reg->fsName);
  if (reg->fsType) snprintf(type, sizeof type, "%.*s", ZOR_MAX_FSTYPE_LENGTH, reg->fsType);
  kvtRegFSData k;
  memset(&k, 0, sizeof k);
  k.stVersion = kvtRegFSDataVersion;
  // A null name stays null instead of becoming the empty buffer. The buffers are only pointed to,
  // so they must live until the call returns.
  k.fsName = reg->fsName ? name : nullptr;
  k.fsType = reg->fsType ? type : nullptr;
  k.occupancy = reg->occupancy;
  k.capacity = reg->capacity;
  k.fsAttr = reg->fsAttr;
  return kvtRegisterFS(handle, &k);
}

int16_t zorUpdateFS(zorUint32_t handle, char* fsName, zorFSUpd* upd, zorUint32_t action) {
  char name[ZOR_MAX_FSNAME_LENGTH + 1] = "";
  if (fsName) snprintf(name, sizeof name, "%.*s", ZOR_MAX_FSNAME_LENGTH, fsName);
  // The call still goes through, so an invalid handle is reported before the missing structure.
  if (!upd) return kvtUpdateFS(handle, fsName ? name : nullptr, nullptr, action);
  char type[ZOR_MAX_FSTYPE_LENGTH + 1] = "";
  char entity[ZOR_MAX_FSNAME_LENGTH + 1], parent[ZOR_MAX_FSNAME_LENGTH + 1], entityType[ZOR_MAX_FSNAME_LENGTH + 1];
  kvtFSUpd k;
  memset(&k, 0, sizeof k);
  k.stVersion = kvtFSUpdVersion;
  if (upd->fsType) snprintf(type, sizeof type, "%.*s", ZOR_MAX_FSTYPE_LENGTH, upd->fsType);
  // A missing type becomes an empty string here, not null.
  k.fsType = type;
  k.occupancy = upd->occupancy;
  k.capacity = upd->capacity;
  // Without the bit the information stays zeroed, and kvtUpdateFS does not use it.
  if (action & ZOR_FSUPD_FSINFO) k.fsAttr = upd->fsAttr;
  // A version 1 caller's structure is not read for these fields; they keep the zeros from memset.
  if (upd->stVersion > 1) {
    // Returns null for a missing or empty name, so the uninitialised buffers are never pointed to
    // unless they were filled.
    auto copy = [](char* to, const char* from) -> char* {
      if (!from || !from[0]) return nullptr;
      snprintf(to, ZOR_MAX_FSNAME_LENGTH + 1, "%.*s", ZOR_MAX_FSNAME_LENGTH, from);
      return to;
    };
    k.entityName = copy(entity, upd->entityName);
    k.parentName = copy(parent, upd->parentName);
    k.entityType = copy(entityType, upd->entityType);
    // The bit map and the protected size are each taken over only with their own action bit, and
    // are 0 otherwise.
    if (action & ZOR_FSUPD_ENTITY) k.entityInfoBitMap = upd->entityInfoBitMap;
    if (action & ZOR_FSUPD_PROTECTSIZE) k.protectSize = upd->protectSize;
  }
  return kvtUpdateFS(handle, fsName ? name : nullptr, &k, action);
}

// Works on a cut copy of the name, but keeps null as null so that kvtDeleteFS can report it.
int16_t zorDeleteFS(zorUint32_t handle, char* fsName, unsigned char repository) {
  char name[ZOR_MAX_FSNAME_LENGTH + 1] = "";
  if (fsName) snprintf(name, sizeof name, "%.*s", ZOR_MAX_FSNAME_LENGTH, fsName);
  return kvtDeleteFS(handle, fsName ? name : nullptr, repository);
}

}  // extern "C"
