// The query calls of the older record layouts: their input records are converted into
// current ones for kvtBeginQuery, and each response is fetched into a private record of
// the newest version and converted into the caller's.
#include <cstddef>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/opt/base/optutil.h"
#include "common/ut/trace.h"

namespace {

enum : uint32_t { PRIVATE_BUFFER = 5992 };

// The older archive sizes by version (1 to 6), the backup ones (1 to 7; 3 has none).
const uint32_t kArchSizes[] = {0, 2960, 2988, 2992, 2992, 2992, 2996};
const uint32_t kBackSizes[] = {0, 2704, 2732, 0, 3036, 3056, 3064, 3064};

// The older filespace records by version (1 to 4): their sizes, and where their fields end
// (version 4 ends with fsID at byte 1,612 but needs 1,672 bytes).
const uint32_t kFsSizes[] = {0, ZOR_FSRESP_V1_SIZE, ZOR_FSRESP_V2_SIZE, ZOR_FSRESP_V3_SIZE, ZOR_FSRESP_V4_NEEDED};
const uint32_t kFsFieldsEnd[] = {0, ZOR_FSRESP_V1_SIZE, ZOR_FSRESP_V2_SIZE, ZOR_FSRESP_V3_SIZE,
                                 offsetof(kvtQryRespFSData, fsID) + sizeof(uint32_t)};
// The class detail records by version (1 to 4), and the plain one.
const uint32_t kMcDetailSizes[] = {0, sizeof(kvtQryRespMCDetailDataV1), sizeof(kvtQryRespMCDetailDataV2),
                                   sizeof(kvtQryRespMCDetailDataV3), sizeof(kvtQryRespMCDetailData)};
static_assert(sizeof(kvtQryRespMCDetailDataV1) == 436 && sizeof(kvtQryRespMCDetailDataV2) == 448 &&
                  sizeof(kvtQryRespMCDetailDataV3) == 460 && sizeof(kvtQryRespMCDetailData) == 468 &&
                  sizeof(kvtQryRespMCData) == 290,
              "the class records keep their sizes");

// A platform relationship for the caller's record.
int16_t copyPlatRel(DataBlk* blk, const char* priv) {
  // The numbers and the date copied; a text only when it is not empty.
  if (blk->bufferLen < sizeof(zorQryRespPlatRelData)) return ZOR_RC_BUFF_TOO_SMALL;
  auto* out = reinterpret_cast<zorQryRespPlatRelData*>(blk->bufferPtr);
  const auto* in = reinterpret_cast<const kvtQryRespPlatRelData*>(priv);
  out->platformType = in->platformType;
  out->status = in->status;
  out->modifyDate = in->modifyDate;
  const struct {
    char* to;
    const char* from;
    size_t size;
  } texts[] = {{out->nodeName, in->nodeName, sizeof out->nodeName},
               {out->pgName, in->pgName, sizeof out->pgName},
               {out->psgName, in->psgName, sizeof out->psgName},
               {out->platformName, in->platformName, sizeof out->platformName},
               {out->platformDetails, in->platformDetails, sizeof out->platformDetails},
               {out->qvlGuid, in->qvlGuid, sizeof out->qvlGuid},
               {out->applications, in->applications, sizeof out->applications},
               {out->message, in->message, sizeof out->message}};
  for (const auto& t : texts)
    if (t.from[0]) optCopyText(t.to, t.size, t.from);
  blk->numBytes = sizeof *out;
  return ZOR_RC_MORE_DATA;
}

}  // namespace

extern "C" {

int16_t zorBeginQuery(zorUint32_t handle, kvtQueryType queryType, void* queryBuffer) {
  int kind = 0;
  memcpy(&kind, &queryType, sizeof kind);
  if (!queryBuffer) return ZOR_RC_NULL_PARM;
  kvtObjName name;
  switch (kind) {
    case qtArchive: {
      const auto* o = static_cast<const zorQryArchiveData*>(queryBuffer);
      int16_t rc = objName2kvtObjName(&name, o->objName);
      if (rc != 0) return rc;
      kvtQryArchiveData q;
      memset(&q, 0, sizeof q);
      q.stVersion = 1;
      q.objName = &name;
      q.owner = o->owner;
      q.insDateLower = o->insDateLower;
      q.insDateUpper = o->insDateUpper;
      q.expDateLower = o->expDateLower;
      q.expDateUpper = o->expDateUpper;
      q.descr = o->descr;
      return kvtBeginQuery(handle, qtArchive, &q);
    }
    case qtKvtBackup: {
      const auto* o = static_cast<const zorQryBackupData*>(queryBuffer);
      int16_t rc = objName2kvtObjName(&name, o->objName);
      if (rc != 0) return rc;
      kvtQryBackupData q;
      memset(&q, 0, sizeof q);
      q.stVersion = 3;
      q.objName = &name;
      q.owner = o->owner;
      q.objState = o->objState;
      q.pitDate = o->pitDate;
      return kvtBeginQuery(handle, qtKvtBackup, &q);
    }
    case qtActiveBackup: {
      const auto* o = static_cast<const zorQryABackupData*>(queryBuffer);
      int16_t rc = objName2kvtObjName(&name, o->objName);
      if (rc != 0) return rc;
      kvtQryABackupData q;
      q.stVersion = 1;
      q.objName = &name;
      return kvtBeginQuery(handle, qtActiveBackup, &q);
    }
    case qtFilespace: {
      kvtQryFSData q = *static_cast<const kvtQryFSData*>(queryBuffer);
      q.stVersion = 1;
      return kvtBeginQuery(handle, qtFilespace, &q);
    }
    case qtMC: {
      kvtQryMCData q = *static_cast<const kvtQryMCData*>(queryBuffer);
      q.stVersion = 1;
      return kvtBeginQuery(handle, qtMC, &q);
    }
    case qtKvtBackupGroups:
    case qtKvtOpenGroups: {
      const auto* o = static_cast<const zorQryBackupGroups*>(queryBuffer);
      kvtQryBackupGroups q;
      memset(&q, 0, sizeof q);
      q.stVersion = 3;
      q.groupType = o->groupType;
      q.fsName = o->fsName;
      q.owner = o->owner;
      q.groupLeaderObjId = o->groupLeaderObjId;
      q.objType = o->objType;
      if (o->stVersion >= 2) {
        q.noRestoreOrder = o->noRestoreOrder;
        q.noGroupInfo = o->noGroupInfo;
      }
      return kvtBeginQuery(handle, queryType, &q);
    }
    case qtProxyNodeAuth:
    case qtProxyNodePeer: {
      kvtQryProxyNodeData q = *static_cast<const kvtQryProxyNodeData*>(queryBuffer);
      q.stVersion = 1;
      return kvtBeginQuery(handle, queryType, &q);
    }
    case qtPlatRel: {
      // The five texts and the type into a zeroed record of version 1.
      const auto* o = static_cast<const zorQryPlatRelData*>(queryBuffer);
      kvtQryPlatRelData q;
      memset(&q, 0, sizeof q);
      q.stVersion = 1;
      optCopyText(q.nodeName, sizeof q.nodeName, o->nodeName);
      optCopyText(q.pgName, sizeof q.pgName, o->pgName);
      optCopyText(q.psgName, sizeof q.psgName, o->psgName);
      optCopyText(q.platformName, sizeof q.platformName, o->platformName);
      optCopyText(q.platformDetails, sizeof q.platformDetails, o->platformDetails);
      q.platformType = o->platformType;
      return kvtBeginQuery(handle, queryType, &q);
    }
    default:
      // The other kinds have no older form: nothing is started.
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginQuery: query type %d has no older form\n", kind);
      return 0;
  }
}

int16_t zorGetNextQObj(zorUint32_t handle, DataBlk* blk) {
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return rc;
  // The order check first, as the current call does it (it runs it again).
  if ((rc = anRunStateMachine(a, EV_GETNEXT_QOBJ)) != 0) return rc;
  if (!blk) return ZOR_RC_NULL_DATABLK;
  if (blk->stVersion < 1 || blk->stVersion > 3) return ZOR_RC_NEEDS_VERSION;
  apiQueryInfo* q = apiQueryBlock(a->dsData);
  const int kind = q ? q->queryKind : -1;
  uint16_t v = 0;
  if (!blk->bufferPtr || blk->bufferLen < sizeof v) return ZOR_RC_BUFF_TOO_SMALL;
  memcpy(&v, blk->bufferPtr, sizeof v);
  uint16_t privateVersion = 0;
  bool mcDetail = false;
  switch (kind) {
    case qtArchive:
      if (v < 1 || v > 6) return ZOR_RC_NEEDS_VERSION;
      privateVersion = 6;
      break;
    case qtKvtBackup:
    case qtKvtBackupGroups:
    case qtKvtOpenGroups:
      if (v < 1 || v > 7) return ZOR_RC_NEEDS_VERSION;
      privateVersion = 7;
      break;
    case qtActiveBackup:
    case qtProxyNodeAuth:
    case qtProxyNodePeer:
    case qtPlatRel:
      if (v != 1) return ZOR_RC_NEEDS_VERSION;
      privateVersion = 1;
      break;
    case qtFilespace:
      if (v < 1 || v > 4) return ZOR_RC_NEEDS_VERSION;
      privateVersion = kvtQryRespFSDataVersion;
      break;
    case qtMC:
      // Detail records of versions 1 to 4, or the plain one; without a class query the
      // inner call refuses the fetch.
      mcDetail = mcQueryDetail(a) != 0;
      if (mcDetail ? v < 1 || v > 4 : v != 1) return ZOR_RC_NEEDS_VERSION;
      privateVersion = mcDetail ? kvtQryRespMCDetailDataVersion : kvtQryRespMCDataVersion;
      break;
    default: return ZOR_RC_INVALID_QUERY;
  }
  // The filespace and class records are checked against the caller's buffer before the
  // read: a refusal after it would lose the response, and a caller retrying with a proper
  // buffer would never see it.
  if (kind == qtFilespace && blk->bufferLen < kFsSizes[v]) return ZOR_RC_BUFF_TOO_SMALL;
  if (kind == qtMC && blk->bufferLen < (mcDetail ? kMcDetailSizes[v] : sizeof(kvtQryRespMCData)))
    return ZOR_RC_BUFF_TOO_SMALL;
  static_assert(sizeof(kvtQryRespBackupData) <= PRIVATE_BUFFER, "the private record holds every response");
  alignas(8) char priv[PRIVATE_BUFFER];
  memset(priv, 0, sizeof priv);
  memcpy(priv, &privateVersion, sizeof privateVersion);
  const bool backupKind = kind == qtKvtBackup || kind == qtKvtBackupGroups || kind == qtKvtOpenGroups;
  bool wantGroups = false;
  if (backupKind && v >= 5) {
    // The caller's flag lies at the same place in the older record; a buffer too short
    // to hold it is refused after the read, in the conversion.
    if (blk->bufferLen >= offsetof(zorQryRespBackupData, wantGroupInfo) + sizeof(zorBool_t))
      wantGroups = reinterpret_cast<const zorQryRespBackupData*>(blk->bufferPtr)->wantGroupInfo != 0;
    if (wantGroups) reinterpret_cast<kvtQryRespBackupData*>(priv)->wantGroupInfo = 1;
  }
  DataBlk pb;
  memset(&pb, 0, sizeof pb);
  pb.stVersion = DataBlkVersion;
  pb.bufferPtr = priv;
  pb.bufferLen = sizeof priv;
  rc = kvtGetNextQObj(handle, &pb);
  if (rc != ZOR_RC_MORE_DATA || pb.numBytes == 0) return rc;
  blk->numBytes = 0;
  switch (kind) {
    case qtArchive: {
      const uint32_t need = kArchSizes[v];
      if (blk->bufferLen < need) return ZOR_RC_BUFF_TOO_SMALL;
      auto* out = reinterpret_cast<zorQryRespArchiveData*>(blk->bufferPtr);
      const auto* in = reinterpret_cast<const kvtQryRespArchiveData*>(priv);
      // Every field after the name lies at the same place: copied as far as the
      // caller's version reaches.
      const size_t from = offsetof(zorQryRespArchiveData, copyGroup);
      memcpy(blk->bufferPtr + from, priv + from, need - from);
      kvtObjName2objName(&out->objName, &in->objName);
      out->stVersion = v;
      blk->numBytes = need;
      return ZOR_RC_MORE_DATA;
    }
    case qtKvtBackup:
    case qtKvtBackupGroups:
    case qtKvtOpenGroups: {
      const uint32_t need = kBackSizes[v];
      if (need == 0) return ZOR_RC_NEEDS_VERSION;
      if (blk->bufferLen < need) return ZOR_RC_BUFF_TOO_SMALL;
      auto* out = reinterpret_cast<zorQryRespBackupData*>(blk->bufferPtr);
      const auto* in = reinterpret_cast<const kvtQryRespBackupData*>(priv);
      const size_t from = offsetof(zorQryRespBackupData, copyGroup);
      const size_t upTo = v >= 5 ? offsetof(zorQryRespBackupData, extSendFlag) : need;
      memcpy(blk->bufferPtr + from, priv + from, upTo - from);
      kvtObjName2objName(&out->objName, &in->objName);
      if (v >= 5) {
        out->groupCount = wantGroups ? in->groupCount : 0;
        out->groupMembers = wantGroups ? in->groupMembers : nullptr;
      }
      if (v >= 6) out->encryptionType = in->encryptionType;
      if (v >= 7) out->clientDedup = in->clientDedup;
      out->stVersion = v;
      blk->numBytes = need;
      return ZOR_RC_MORE_DATA;
    }
    case qtActiveBackup: {
      if (blk->bufferLen < sizeof(zorQryARespBackupData)) return ZOR_RC_BUFF_TOO_SMALL;
      auto* out = reinterpret_cast<zorQryARespBackupData*>(blk->bufferPtr);
      const auto* in = reinterpret_cast<const kvtQryARespBackupData*>(priv);
      const size_t from = offsetof(zorQryARespBackupData, copyGroup);
      memcpy(blk->bufferPtr + from, priv + from, sizeof *out - from);
      kvtObjName2objName(&out->objName, &in->objName);
      out->stVersion = 1;
      blk->numBytes = sizeof *out;
      return ZOR_RC_MORE_DATA;
    }
    case qtFilespace:
      // The older records have the current layout up to the fields of their version; the
      // caller's version stays, and the bytes past its fields are left as they were.
      memcpy(blk->bufferPtr + sizeof v, priv + sizeof v, kFsFieldsEnd[v] - sizeof v);
      blk->numBytes = kFsSizes[v];
      return ZOR_RC_MORE_DATA;
    case qtMC:
      if (mcDetail) {
        mcDetailToVersion(blk->bufferPtr, v, reinterpret_cast<const kvtQryRespMCDetailData*>(priv));
        blk->numBytes = kMcDetailSizes[v];
      } else {
        memcpy(blk->bufferPtr, priv, sizeof(kvtQryRespMCData));
        blk->numBytes = sizeof(kvtQryRespMCData);
      }
      return ZOR_RC_MORE_DATA;
    case qtPlatRel:
      return copyPlatRel(blk, priv);
    default: {
      if (blk->bufferLen < sizeof(kvtQryRespProxyNodeData)) return ZOR_RC_BUFF_TOO_SMALL;
      memcpy(blk->bufferPtr, priv, sizeof(kvtQryRespProxyNodeData));
      blk->numBytes = sizeof(kvtQryRespProxyNodeData);
      return ZOR_RC_MORE_DATA;
    }
  }
}

}  // extern "C"
