// The stored family of an image: the group leader and its group, the extent list.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/zorapi.h"
#include "common/ut/base/abortrsn.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgsend.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"

namespace {

int16_t endTxn(uint32_t h, uint8_t vote, dsStruct64_t* leader) {
  kvtEndTxnExIn_t in{};
  kvtEndTxnExOut_t out{};
  in.stVersion = 1;
  in.kvtHandle = h;
  in.vote = vote;
  out.stVersion = 3;
  int16_t rc = kvtEndTxnEx(&in, &out);
  if (rc == ZOR_RC_TXN_ABORTED) rc = static_cast<int16_t>(out.reason);
  if (rc == 0 && leader != nullptr) *leader = out.groupLeaderObjId;
  return rc;
}

int16_t groupCall(uint32_t h, uint8_t action, uint8_t member, dsStruct64_t leader, char* key, kvtObjName* name,
                  dsStruct64_t* members, uint32_t count) {
  kvtGroupHandlerIn_t in{};
  kvtGroupHandlerOut_t out{};
  in.stVersion = 1;
  in.kvtHandle = h;
  in.groupType = ZOR_GROUPTYPE_PEER;
  in.actionType = action;
  in.memberType = member;
  in.leaderObjId = leader;
  in.uniqueGroupTag = key;
  in.objNameP = name;
  in.memberObjList.stVersion = 1;
  in.memberObjList.numObjId = count;
  in.memberObjList.objId = members;
  out.stVersion = 1;
  return kvtGroupHandler(&in, &out);
}

void traceApi(uint32_t h, const char* where, int rc) {
  char msg[ZOR_MAX_RC_MSG_LENGTH + 1] = "";
  kvtRCMsg(h, static_cast<int16_t>(rc), msg);
  imgTracef(h, IMG_TR_APPL, "%s: rc %d %s", where, rc, msg);
}

const char* groupFs(const imgSendCtx* ctx) { return ctx->group[0] ? ctx->group : ctx->volume; }

}  // namespace

std::string imgExtentStream(const DmUsedBlkList* blocks) {
  uint32_t count = 0;
  for (const DmUsedBlkList* b = blocks; b != nullptr; b = b->next) ++count;
  std::string s(IMG_EXTHDR_SIZE + IMG_EXTENT_SIZE * static_cast<size_t>(count), '\0');
  auto* p = reinterpret_cast<uint8_t*>(s.data());
  imgBuildExtHdr(p, count);
  p += IMG_EXTHDR_SIZE;
  for (const DmUsedBlkList* b = blocks; b != nullptr; b = b->next, p += IMG_EXTENT_SIZE) {
    imgPutBE64(p, b->start);
    imgPutBE64(p + 8, b->length);
  }
  return s;
}

int16_t CheckForOpenGroups(imgSendCtx* ctx, dsStruct64_t* leaderId) {
  uint32_t h = ctx->ctrl->apiHandle;
  kvtQryBackupGroups q{};
  q.stVersion = kvtQryBackupGroupsVersion;
  q.groupType = ZOR_GROUPTYPE_PEER;
  q.fsName = const_cast<char*>(groupFs(ctx));
  q.owner = const_cast<char*>("");
  q.groupLeaderObjId = dsStruct64_t{0, 0};
  q.objType = IMG_OBJ_FULL;
  int16_t rc = kvtBeginQuery(h, qtKvtOpenGroups, &q);
  if (rc != 0) {
    traceApi(h, "CheckForOpenGroups(): kvtBeginQuery", rc);
    return rc;
  }
  bool found = false;
  static_assert(sizeof(kvtQryRespBackupData) <= 3064);
  alignas(8) uint8_t buf[3064];
  for (;;) {
    std::memset(buf, 0, sizeof buf);
    auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf);
    r->stVersion = kvtQryRespBackupDataVersion;
    DataBlk blk{};
    blk.stVersion = 3;
    blk.bufferLen = sizeof buf;
    blk.bufferPtr = reinterpret_cast<char*>(buf);
    rc = kvtGetNextQObj(h, &blk);
    if (rc != ZOR_RC_MORE_DATA && rc != 0) break;
    if (blk.numBytes == 0) continue;
    bool match = ctx->group[0] == '\0' || std::strstr(r->objName.hl, ctx->volume) != nullptr;
    if (!found && match) {
      *leaderId = r->objId;
      found = true;
    }
  }
  kvtEndQuery(h);
  if (rc != ZOR_RC_FINISHED) return rc;
  return found ? 0 : 2;
}

int16_t SendGroupLeader(imgSendCtx* ctx) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  // Groups left open by earlier failed backups of this volume go first.  Bounded: a
  // server that still lists a group as open after its deletion succeeded would keep
  // this loop going for ever.
  for (int guard = 0; guard < 1000; ++guard) {
    dsStruct64_t open{0, 0};
    int16_t rc = CheckForOpenGroups(ctx, &open);
    if (rc == ZOR_RC_ABORT_NO_MATCH) break;
    if (rc != 0) return rc;
    rc = deleteOpenGroup(c, open);
    if (rc == ABORT_NOT_AUTHORIZED) break;
    if (rc != 0) return rc;
  }
  int16_t rc = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      checkTerminate(c);
      if (!imgRetryStep(ctx, "SendGroupLeader", rc, false)) return rc;
    }
    rc = kvtBeginTxn(h);
    if (rc != 0) {
      traceApi(h, "SendGroupLeader(): kvtBeginTxn", rc);
      continue;
    }
    kvtObjName name{};
    imgFillObjName(ctx->group, ctx->second, ctx->volume, IMG_OBJ_FULL, &name);
    getCurTime(c->openGroupMark);
    rc = groupCall(h, ZOR_GROUP_OPEN, 1, dsStruct64_t{0, 0}, c->openGroupMark, &name, nullptr, 0);
    kvtBindMCResult bind{};
    bind.stVersion = 1;
    if (rc == 0) rc = kvtBindMC(h, &name, stBackup, &bind);
    if (rc == 0) {
      kvtObjAttr attr = ctx->objAttr;
      attr.sizeEst = dsStruct64_t{0, 0};
      rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr);
    }
    if (rc == 0) rc = kvtEndSendObj(h);
    if (rc != 0) {
      traceApi(h, "SendGroupLeader()", rc);
      endTxn(h, 2, nullptr);
      // The mark goes: the failed attempt made no leader id, and the clean-up would delete
      // by the id the object still holds, not this group's (the finished image of an
      // earlier backup through this handle, when there was one).
      c->openGroupMark[0] = '\0';
      continue;
    }
    dsStruct64_t leader{0, 0};
    rc = endTxn(h, 1, &leader);
    if (rc != 0) {
      traceApi(h, "SendGroupLeader(): kvtEndTxnEx", rc);
      c->openGroupMark[0] = '\0';  // as above: no leader id of this group
      continue;
    }
    c->leaderId = leader;
    return 0;
  }
  return rc;
}

int16_t SendExtObj(imgSendCtx* ctx, DmUsedBlkList* blocks, uint8_t objType) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  if (objType != IMG_OBJ_VOL_EXTENTS && objType != IMG_OBJ_OBF_EXTENTS) return IMG_RC_INTERNAL;
  const bool obi = objType == IMG_OBJ_OBF_EXTENTS;
  std::string stream;
  if (obi) {
    imgExtHdr hdr;
    if (imgParseExtHdr(c->obfHeader, sizeof c->obfHeader, &hdr) != 0) return IMG_RC_INTERNAL;
    // The header goes as the object information; the data is the header and the OBI file.
    stream.assign(reinterpret_cast<const char*>(c->obfHeader), sizeof c->obfHeader);
    stream.resize(IMG_EXTHDR_SIZE + static_cast<size_t>(hdr.count) * IMG_EXTENT_SIZE);
  } else {
    stream = imgExtentStream(blocks);
  }
  c->groupTotal += stream.size();
  int16_t rc = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      checkTerminate(c);
      if (!imgRetryStep(ctx, "SendExtObj", rc, false)) return rc;
    }
    rc = kvtBeginTxn(h);
    if (rc != 0) continue;
    kvtObjName name{};
    imgFillObjName(ctx->group, ctx->second, ctx->volume, objType, &name);
    rc = groupCall(h, ZOR_GROUP_ADD, 2, c->leaderId, nullptr, &name, nullptr, 0);
    kvtBindMCResult bind{};
    bind.stVersion = 1;
    if (rc == 0) rc = kvtBindMC(h, &name, stBackup, &bind);
    if (rc == 0) {
      kvtObjAttr attr{};
      attr.stVersion = 4;
      attr.owner[0] = '\0';
      attr.sizeEst = d64From(stream.size());
      attr.objInfoLen = IMG_EXTHDR_SIZE;
      attr.objInfo = stream.data();
      attr.mcnameP = nullptr;
      attr.compressOw = ctx->objAttr.compressOw;
      attr.compressAlwaysOw = ctx->objAttr.compressAlwaysOw;
      attr.disableDeduplication = ctx->objAttr.disableDeduplication;
      rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr);
    }
    uint64_t obiSent = 0;
    if (obi && rc == 0) rc = SendOBI(ctx, &obiSent);
    for (size_t off = 0; !obi && rc == 0 && off < stream.size();) {
      // The header, then the entries.
      size_t len = off == 0 ? IMG_EXTHDR_SIZE : stream.size() - off;
      if (len == 0) break;
      DataBlk blk{};
      blk.stVersion = 3;
      blk.bufferLen = static_cast<uint32_t>(len);
      blk.bufferPtr = stream.data() + off;
      rc = kvtSendData(h, &blk);
      off += len;
    }
    if (rc != 0) {
      traceApi(h, "SendExtObj()", rc);
      kvtEndSendObj(h);
      endTxn(h, 2, nullptr);
      continue;
    }
    kvtEndSendObjExOut_t end{};
    rc = closeSend(h, 1, "SendExtObj", &end);
    if (rc != 0) continue;
    // The bytes sent: the OBI file as it was read, or the extent list's stream.
    const uint64_t sent = obi ? obiSent : stream.size();
    if (ctx->cb != nullptr) {
      piImgCallBackIn in{};
      piImgCallBackOut out{};
      in.structVersion = 1;
      in.imgHandle = ctx->ctrl->handle;
      in.cbStyle = ctx->in->cbStyle;
      in.kind = cbMsg_Progress;
      in.byteCount = sent;
      in.data = ctx->in->piImgCallBackDataP;
      in.imgP = ctx->in->imgP;
      in.msgNum = PI_IMG_NO_MSG;
      out.structVersion = 1;
      ctx->cb(&in, &out);
      in = piImgCallBackIn{};
      in.structVersion = 1;
      in.imgHandle = ctx->ctrl->handle;
      in.cbStyle = ctx->in->cbStyle;
      in.kind = cbMsg_Statistics;
      in.processedInc = sent;
      in.sentInc = d64Value(end.totalBytesSent);
      in.lanFreeInc = d64Value(end.totalLFBytesSent);
      in.imgP = ctx->in->imgP;
      in.msgNum = PI_IMG_NO_MSG;
      ctx->cb(&in, &out);
    }
    return 0;
  }
  return rc;
}

int16_t SendOBI(imgSendCtx* ctx, uint64_t* bytesSent) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  if (c->obiName[0] == '\0' || c->obiSize == 0) return 4170;
  DataBlk blk{};
  blk.stVersion = 3;
  blk.bufferLen = IMG_EXTHDR_SIZE;
  blk.bufferPtr = reinterpret_cast<char*>(c->obfHeader);
  int16_t rc = kvtSendData(h, &blk);
  if (rc != 0) return rc;
  *bytesSent += IMG_EXTHDR_SIZE;
  ImgFileHandle fh;
  psInitFileHandle(&fh);
  rc = psOpen(c->obiName, &fh, 1, 0);
  if (rc != 0) return rc;
  uint32_t size = ctx->in->readSize ? ctx->in->readSize : 262144;
  auto* buf = static_cast<uint8_t*>(psAlignedMalloc(size + 1));
  if (buf == nullptr) {
    psClose(&fh);
    return IMG_RC_NO_MEMORY;
  }
  uint64_t read = 0;
  for (;;) {
    uint32_t n = size;
    int16_t r = psGetBuffer(0, c->obiName, &fh, buf, &n);
    if (r == IMG_RC_END_OF_DATA) break;
    if (r != IMG_RC_MORE) {
      rc = r;
      break;
    }
    read += n;
    blk.bufferLen = n;
    blk.bufferPtr = reinterpret_cast<char*>(buf);
    rc = kvtSendData(h, &blk);
    if (rc != 0) break;
    *bytesSent += n;
  }
  if (rc == 0 && read == 0) imgPlainTrace("SendOBI(): nothing could be read from %s", c->obiName);
  psAlignedFree(buf, size + 1);
  psClose(&fh);
  return rc;
}

int16_t CloseGroupLeader(imgSendCtx* ctx) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  kvtObjName name{};
  imgFillObjName(ctx->group, ctx->second, ctx->volume, IMG_OBJ_FULL, &name);
  kvtObjAttr attr = ctx->objAttr;
  int16_t rc = kvtUpdateObj(h, stBackup, nullptr, &name, &attr, ZOR_BACKUPD_MC);
  if (rc != 0 && rc != 2) {
    traceApi(h, "CloseGroupLeader(): kvtUpdateObj class", rc);
    return rc;
  }
  rc = kvtBeginTxn(h);
  if (rc != 0) return rc;
  rc = groupCall(h, ZOR_GROUP_CLOSE, 1, c->leaderId, c->openGroupMark, &name, nullptr, 0);
  if (rc != 0) {
    traceApi(h, "CloseGroupLeader(): close", rc);
    endTxn(h, 2, nullptr);
    return rc;
  }
  rc = endTxn(h, 1, nullptr);
  if (rc != 0) {
    traceApi(h, "CloseGroupLeader(): kvtEndTxnEx", rc);
    return rc;
  }
  attr.sizeEst = d64From(c->groupTotal);
  rc = kvtUpdateObj(h, stBackup, nullptr, &name, &attr, ZOR_BACKUPD_OBJINFO);
  if (rc != 0 && rc != 2) {
    traceApi(h, "CloseGroupLeader(): kvtUpdateObj information", rc);
    return rc;
  }
  if (piImgLockMutex() == 0) {
    c->openGroupMark[0] = '\0';
    piImgUnlockMutex();
  }
  dsStruct64_t top{ctx->in->groupLeaderHi, ctx->in->groupLeaderLo};
  if (d64Value(top) != 0) {
    rc = kvtBeginTxn(h);
    if (rc != 0) return rc;
    dsStruct64_t member = c->leaderId;
    rc = groupCall(h, ZOR_GROUP_ASSIGNTO, 2, top, nullptr, &name, &member, 1);
    if (rc != 0) {
      endTxn(h, 2, nullptr);
      return rc;
    }
    rc = endTxn(h, 1, nullptr);
  }
  return rc;
}
