// piImgGet: one image restored onto a volume or into a file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "api/zorapi.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgentry.h"
#include "plugin/image/common/imgname.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"
#include "plugin/image/unx/psdevtab.h"

namespace {

// One restore call.
struct imgGetCtx {
  // Borrowed from piImgGet's caller, as are the callback and the control object; deleting the
  // context leaves them alone.
  piImgGetIn* in;
  piImgCallBackFn cb;
  CtrlObject* ctrl;
  char volume[PI_IMG_FS_LEN];
  char fs[PI_IMG_FS_LEN];
  char prefix[PI_IMG_FS_LEN];
  // Describes the volume as the image recorded it. Its usedBlocks chain is owned by the restore:
  // it is swapped while old blocks are written, and whatever hangs here at the end is freed by
  // finish in piImgGet.
  lvAttrib src;
  lvAttrib dst;
  uint64_t memberSize;  // size estimate of the member the last QueryForObj found
};

SharedUtil* util() { return piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr; }

// A callback record of the restore; out gets the host's answer.
void callback(imgGetCtx* ctx, uint32_t kind, uint64_t first, uint64_t lanFree, uint64_t objSize,
              piImgCallBackOut* out, int16_t* hostRc = nullptr) {
  piImgCallBackOut local{};
  if (out == nullptr) out = &local;
  *out = piImgCallBackOut{};
  // The answer is preset to version 1 without an abort, so a restore without a callback goes on as
  // if the host had agreed. hostRc is written only after a real call, so the caller must
  // initialise it.
  out->structVersion = 1;
  if (ctx->cb == nullptr) return;
  piImgCallBackIn in{};
  in.structVersion = 1;
  in.imgHandle = ctx->ctrl->handle;
  in.cbStyle = ctx->in->cbStyle;
  in.kind = kind;
  in.byteCount = first;
  in.lanFreeInc = lanFree;
  in.objSize = objSize;
  in.restoreFlag = 1;
  in.data = ctx->in->cbData;
  in.imgP = ctx->in->imgP;
  in.msgNum = PI_IMG_NO_MSG;
  ctx->cb(&in, out);
  // The host's return code comes back in the input record, apart from the answer in out.
  if (hostRc) *hostRc = in.rc;
}

void showMessage(imgGetCtx* ctx, int msgNum) {
  imgShowMessage(ctx->cb, ctx->ctrl->handle, ctx->in->cbStyle, ctx->in->imgP, msgNum, ctx->volume);
}

void logMessage(int msgNum, const char* insert, uint32_t session) {
  char text[8192];
  imgNlsMessage(util(), msgNum, insert, text, sizeof text, session);
}

// The decision between two attempts; true to try again.
bool retryStep(imgGetCtx* ctx, int code) {
  // Code 3 also ends the attempts, but without message 1425 in the log. For a code that can be
  // retried, the library's text is logged and shown to the user before message 1424 announces the
  // next attempt.
  if (!retryPossible(code)) {
    imgPlainTrace("piImgGet: Severe error, rc=%d; retry not possible", code);
    if (code != 3) logMessage(1425, ctx->volume, ctx->ctrl->apiHandle);
    return false;
  }
  char msg[ZOR_MAX_RC_MSG_LENGTH + 1] = "";
  kvtRCMsg(ctx->ctrl->apiHandle, static_cast<int16_t>(code), msg);
  imgLogText(msg, ctx->ctrl->apiHandle);
  piImgUIMessage(ctx->cb, ctx->ctrl->handle, ctx->in->cbStyle, ctx->in->imgP, msg, 0, PI_IMG_NO_MSG);
  showMessage(ctx, 1424);
  return true;
}

// Ends the object and then the whole get transaction. The second step runs even when the first
// fails, because the next beginGet on this handle needs the old transaction closed. The first
// error wins: if kvtEndGetObj gives an error and kvtEndGetDataEx gives 0, the caller sees the
// former.
int16_t CloseGet(uint32_t h, const char* caller, kvtEndGetDataExOut_t* endOut) {
  int16_t rc = kvtEndGetObj(h);
  if (rc != 0) imgPlainTrace("CloseGet(%s): kvtEndGetObj rc %d", caller, rc);
  kvtEndGetDataExIn_t ei{};
  kvtEndGetDataExOut_t eo{};
  ei.stVersion = 1;
  ei.kvtHandle = h;
  eo.stVersion = 1;
  int16_t rc2 = kvtEndGetDataEx(&ei, &eo);
  // An aborted transaction says nothing about its cause, so the reason from the output record
  // replaces the code; that is what callers pass to retryStep.
  if (rc2 == ZOR_RC_TXN_ABORTED) rc2 = static_cast<int16_t>(eo.reason);
  if (rc2 != 0) imgPlainTrace("CloseGet(%s): kvtEndGetDataEx rc %d", caller, rc2);
  if (endOut) *endOut = eo;
  return rc != 0 ? rc : rc2;
}

int16_t beginGet(imgGetCtx* ctx, dsStruct64_t id) {
  uint32_t h = ctx->ctrl->apiHandle;
  zorGetList list{};
  list.stVersion = zorGetListVersion;
  list.numObjId = 1;
  // The list points at this function's own copy of id, which is enough because the list is used
  // for this one call only.
  list.objId = &id;
  kvtBeginGetDataExIn_t bi{};
  kvtBeginGetDataExOut_t bo{};
  bi.stVersion = 1;
  bi.kvtHandle = h;
  bi.mountWait = 1;
  bi.getType = 0;
  bi.getList = &list;
  bi.tocSetToken = ctx->in->tocSetToken;
  bo.stVersion = 1;
  return kvtBeginGetDataEx(&bi, &bo);
}

// Looks for the group member of the given type under the group leader that the caller named. It
// returns 0 when found, 2 when the group has no such member, else the failing call's code;
// piImgGet relies on the 2 to recognise an image without old blocks. info and infoLen may both be
// null when only the id and size matter.
int16_t QueryForObj(imgGetCtx* ctx, uint8_t type, dsStruct64_t* id, uint8_t* info, size_t* infoLen) {
  uint32_t h = ctx->ctrl->apiHandle;
  kvtObjName name{};
  int16_t rc = imgFillObjName(ctx->fs, ctx->prefix, ctx->volume, type, &name);
  if (rc != 0) return rc;
  kvtQryBackupGroups q{};
  q.stVersion = kvtQryBackupGroupsVersion;
  q.groupType = ZOR_GROUPTYPE_PEER;
  q.fsName = name.fs;
  q.owner = const_cast<char*>("");
  q.groupLeaderObjId = dsStruct64_t{ctx->in->objIdHi, ctx->in->objIdLo};
  q.objType = type;
  q.tocSetToken = ctx->in->tocSetToken;
  q.fsIdInToc = ctx->in->tocFsId;
  rc = kvtBeginQuery(h, qtKvtBackupGroups, &q);
  if (rc != 0) {
    imgPlainTrace("QueryForObj(): kvtBeginQuery rc %d", rc);
    return rc;
  }
  alignas(8) uint8_t buf[3064];
  bool found = false;
  // Reading goes on after the match until the library stops giving entries, so the query has run
  // out before kvtEndQuery. The first member of the type wins and later ones are passed over.
  for (;;) {
    std::memset(buf, 0, sizeof buf);
    auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf);
    r->stVersion = kvtQryRespBackupDataVersion;
    DataBlk blk{};
    blk.stVersion = 3;
    blk.bufferLen = sizeof buf;
    blk.bufferPtr = reinterpret_cast<char*>(buf);
    rc = kvtGetNextQObj(h, &blk);
    if (rc != ZOR_RC_MORE_DATA) break;
    // The member of the asked type: its low-level name names it.
    if (found || r->objName.objType != type) continue;
    found = true;
    *id = r->objId;
    // The reported length is capped at the field's size, so a larger value cannot make the copy
    // read past objInfo.
    size_t len = r->objInfoLen <= sizeof r->objInfo ? r->objInfoLen : sizeof r->objInfo;
    if (info != nullptr && infoLen != nullptr) {
      std::memcpy(info, r->objInfo, len);
      *infoLen = len;
    }
    uint64_t size = d64Value(r->sizeEstimate);
    // The size is kept by member type, and LbGetDataObj later compares the received bytes with it.
    // memberSize serves the types without a field of their own in the control object.
    ctx->memberSize = size;
    if (type == IMG_OBJ_VOL_DATA) ctx->ctrl->dataObjSize = size;
    if (type == IMG_OBJ_OBF_DATA) ctx->ctrl->obfObjSize = size;
  }
  int16_t end = kvtEndQuery(h);
  if (rc != ZOR_RC_FINISHED && rc != 0) {
    imgPlainTrace("QueryForObj(): kvtGetNextQObj rc %d", rc);
    return rc;
  }
  if (end != 0) return end;
  checkTerminate(ctx->ctrl);
  return found ? 0 : 2;
}

// Restores an extent list into memory. The header stored with the object's information is checked
// first, then the whole stream is collected, its own header compared with that one, and the
// entries parsed into the chain. Transfer errors get one more attempt; a header that does not
// match or a list that does not parse ends the call at once. A missing member comes back as 2 from
// QueryForObj.
int16_t GetExtObj(imgGetCtx* ctx, uint8_t type, DmUsedBlkList** chain) {
  *chain = nullptr;
  uint32_t h = ctx->ctrl->apiHandle;
  dsStruct64_t id{0, 0};
  uint8_t info[ZOR_MAX_OBJINFO_LENGTH];
  size_t infoLen = 0;
  int16_t rc = QueryForObj(ctx, type, &id, info, &infoLen);
  if (rc != 0) return rc;
  imgExtHdr hdr{};
  if (infoLen < IMG_EXTHDR_SIZE || info[1] != IMG_EXTHDR_VERSION) {
    imgPlainTrace("GetExtObj(): The extent list header version mismatch");
    return IMG_RC_INTERNAL;
  }
  if (imgParseExtHdr(info, infoLen, &hdr) != 0) {
    imgPlainTrace("GetExtObj(): the extent list header is not valid");
    return IMG_RC_INTERNAL;
  }
  // Rounded up, so a volume one byte longer than 10 blocks counts as 11 and its last partial block
  // is still in range. This needs src.size to be the full volume size, not the one reduced by a
  // skip.
  uint64_t volBlocks = (d64Value(ctx->src.size) + IMG_BLOCK - 1) / IMG_BLOCK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !retryStep(ctx, rc)) return rc;
    rc = beginGet(ctx, id);
    // No CloseGet here, since the transaction did not begin; the failures further down have one to
    // close.
    if (rc != 0) continue;
    DataBlk blk{};
    blk.stVersion = 3;
    rc = kvtGetObj(h, &id, &blk);
    if (rc != ZOR_RC_MORE_DATA) {
      if (rc == 0) rc = IMG_RC_INTERNAL;
      CloseGet(h, "GetExtObj", nullptr);
      continue;
    }
    // The whole stream: its header and exactly count entries.
    std::string stream;
    std::string chunk(64 * 1024, '\0');
    int16_t g;
    do {
      DataBlk d{};
      d.stVersion = 3;
      d.bufferLen = static_cast<uint32_t>(chunk.size());
      d.bufferPtr = chunk.data();
      g = kvtGetData(h, &d);
      if (g == ZOR_RC_MORE_DATA || g == ZOR_RC_FINISHED) stream.append(chunk.data(), d.numBytes);
      // Stops once the stream is longer than the header's count allows, so a wrong stream cannot
      // fill memory without limit. A count of 3 allows the header and three entries.
      if (stream.size() > IMG_EXTHDR_SIZE + static_cast<size_t>(hdr.count) * IMG_EXTENT_SIZE) break;
    } while (g == ZOR_RC_MORE_DATA);
    if (g != ZOR_RC_MORE_DATA && g != ZOR_RC_FINISHED) {
      rc = g;
      CloseGet(h, "GetExtObj", nullptr);
      continue;
    }
    kvtEndGetDataExOut_t end{};
    // The length is tested first, because the comparison reads a whole header from the stream.
    if (stream.size() < IMG_EXTHDR_SIZE ||
        CompExtListHdrs(reinterpret_cast<const uint8_t*>(stream.data()), info) != 0) {
      CloseGet(h, "GetExtObj", &end);
      showMessage(ctx, 1425);
      return IMG_RC_INTERNAL;
    }
    rc = imgParseExtents(reinterpret_cast<const uint8_t*>(stream.data()) + IMG_EXTHDR_SIZE,
                         stream.size() - IMG_EXTHDR_SIZE, hdr.count, volBlocks, chain);
    if (rc != 0) {
      imgPlainTrace("GetExtObj(): the extent list does not fit its header or the volume");
      CloseGet(h, "GetExtObj", &end);
      return rc;
    }
    rc = CloseGet(h, "GetExtObj", &end);
    if (rc != 0) {
      DiskMapper::freeUsedBlockList(nullptr, *chain);
      continue;
    }
    // Progress counts the bytes of the list itself, while the statistics record adds the LAN-free
    // bytes that the end call reported.
    callback(ctx, cbMsg_Progress, stream.size(), 0, 0, nullptr);
    callback(ctx, cbMsg_Statistics, stream.size(), d64Value(end.totalLFBytesRecv), 0, nullptr);
    return 0;
  }
  return rc;
}

// The data buffer of a data object's reads and the buffer its read-back check uses.
struct ReadBuffers {
  explicit ReadBuffers(uint32_t n)
      : size(n), data(static_cast<uint8_t*>(psAlignedMalloc(n))), check(static_cast<uint8_t*>(psAlignedMalloc(n))) {}
  // Frees both buffers on whichever path LbGetDataObj returns. The size passed must be the one
  // they were allocated with, so it is kept beside them.
  ~ReadBuffers() {
    psAlignedFree(data, size);
    psAlignedFree(check, size);
  }
  ReadBuffers(const ReadBuffers&) = delete;
  ReadBuffers& operator=(const ReadBuffers&) = delete;
  uint32_t size;
  uint8_t* data;
  uint8_t* check;
};

// The blocks below the source skip: cut from the object's chain, and from its stream as
// many as the chain held there (the stream holds the chain's blocks only); without a
// chain the stream is the whole volume.  The stream bytes to discard, in blocks.
uint64_t trimToSourceSkip(imgGetCtx* ctx) {
  CtrlObject* c = ctx->ctrl;
  if (ctx->src.usedBlocks == nullptr || c->srcSkip == 0) return c->srcSkip;
  return AdjustSkipBlkWithUsedBlk(&ctx->src.usedBlocks, c->srcSkip);
}

// Writes the stream of one data object onto the destination.
int16_t LbGetDataObj(imgGetCtx* ctx, uint8_t type) {
  // Each received buffer is cut by the extent walker into pieces that are written at their places,
  // and read back if asked. Failures of the library's get calls lead to a second attempt from the
  // start of the object; errors of the destination return at once. The caller must have set
  // c->volHandle and put the chain that belongs to this object, or null, into src.usedBlocks.
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  dsStruct64_t id{ctx->in->objIdHi, ctx->in->objIdLo};
  uint64_t expected = d64Value(ctx->src.size);
  if (type != IMG_OBJ_FULL) {
    int16_t rc = QueryForObj(ctx, type, &id, nullptr, nullptr);
    if (rc != 0) return rc;
    // A full image must deliver the whole volume size, a group member only the size its query
    // reported, as its stream leaves out unused blocks.
    expected = type == IMG_OBJ_VOL_DATA ? c->dataObjSize : (type == IMG_OBJ_OBF_DATA ? c->obfObjSize : ctx->memberSize);
  }
  // A write size of 0 means 262144 bytes; anything above 1048576 is lowered to that.
  uint32_t size = ctx->in->writeSize ? ctx->in->writeSize : 262144;
  if (size > 1048576) size = 1048576;
  const ReadBuffers buffers(size);
  uint8_t* data = buffers.data;
  uint8_t* check = buffers.check;
  if (data == nullptr || check == nullptr) return IMG_RC_NO_MEMORY;
  callback(ctx, cbMsg_ObjectStart, 0, 0, expected, nullptr);
  // Done once, before the attempts, because it shortens the chain in place; inside the loop a
  // second attempt would cut the skipped blocks twice.
  const uint64_t discard = trimToSourceSkip(ctx);
  ImgFileHandle* fh = &c->volHandle;
  int16_t rc = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !retryStep(ctx, rc)) return rc;
    rc = beginGet(ctx, id);
    if (rc != 0) continue;
    DataBlk ob{};
    ob.stVersion = 3;
    rc = kvtGetObj(h, &id, &ob);
    if (rc != ZOR_RC_MORE_DATA) {
      if (rc == 0) rc = IMG_RC_INTERNAL;
      CloseGet(h, "LbGetDataObj", nullptr);
      continue;
    }
    if (c->timer) c->timer->dsStartTimer(ctx->in->progressInterval);
    // A new walker for each attempt, because the stream starts again at its first byte. The source
    // skip is given in blocks, the destination skip in bytes.
    imgExtentWalker walker(ctx->src.usedBlocks, discard, static_cast<uint64_t>(c->dstSkip) * IMG_BLOCK,
                           c->srcSkip != c->dstSkip);
    uint64_t total = 0, interval = 0;
    bool mismatchShown = false, differs = false, finished = false;
    int16_t g = 2200;
    while (!finished) {
      checkTerminate(c);
      DataBlk d{};
      d.stVersion = 3;
      d.bufferLen = size;
      d.bufferPtr = reinterpret_cast<char*>(data);
      g = kvtGetData(h, &d);
      // The finishing call can bring data too, so it passes this test and its bytes are written
      // before the loop ends.
      if (g != ZOR_RC_MORE_DATA && g != ZOR_RC_FINISHED) break;
      // The received count is the bytes taken: the library's restore data call leaves the
      // second (compressed) count of the block 0, it is a sending count.
      uint64_t got = d.numBytes;
      // Counts the skipped bytes as well, since expected covers the entire stream.
      total += got;
      interval += got;
      const uint8_t* p = data;
      uint64_t left = got;
      // One buffer can span several extents: each turn drops skip bytes, then writes n bytes,
      // after a seek if the walker asks for one. Data that remains when the chain has run out
      // means that list and stream do not belong together, which ends the restore.
      while (left > 0) {
        uint64_t skip = 0, at = 0, n = 0;
        bool seek = false;
        if (walker.take(left, &skip, &seek, &at, &n) != 0) {
          imgPlainTrace("LbGetDataObj(): Internal Error: Data left, but no extents");
          CloseGet(h, "LbGetDataObj", nullptr);
          return IMG_RC_INTERNAL;
        }
        p += skip;
        left -= skip;
        if (n == 0) break;
        if (seek) {
          rc = psSetFilePtr(fh, static_cast<int64_t>(at), 0);
          if (rc != 0) {
            CloseGet(h, "LbGetDataObj", nullptr);
            return rc;
          }
        }
        rc = psPutBuffer(fh, p, static_cast<uint32_t>(n));
        if (rc != 0) {
          char text[IMG_MSG_LEN];
          imgRCMsg(IMG_RC_WRITE, text);
          imgPlainTrace("LbGetDataObj(): %s rc %d", text, rc);
          CloseGet(h, "LbGetDataObj", nullptr);
          return rc;
        }
        if (ctx->in->verifyImage == 1) {
          int64_t pos = 0;
          // Steps back over the piece just written and notes where it starts. Reading the same n
          // bytes moves the position forward to where the write had left it, so the next piece can
          // follow without a seek.
          rc = psSetFilePtr(fh, -static_cast<int64_t>(n), 1);
          if (rc == 0) rc = psGetFilePtr(fh, &pos);
          uint32_t want = static_cast<uint32_t>(n);
          std::memset(check, 0, want);
          int16_t r = rc == 0 ? psGetBuffer(0, ctx->volume, fh, check, &want) : rc;
          if (r != IMG_RC_MORE || want != n) {
            CloseGet(h, "LbGetDataObj", nullptr);
            // A short read that is otherwise no error would look like success to the caller, so it
            // becomes a read error.
            return r == IMG_RC_MORE || r == IMG_RC_END_OF_DATA ? int16_t{IMG_RC_READ} : r;
          }
          if (std::memcmp(check, p, n) != 0) {
            // A difference does not stop the restore: the user sees one message, the log gets the
            // range of every differing piece, and the call fails at the end.
            differs = true;
            if (!mismatchShown) showMessage(ctx, 2026);
            mismatchShown = true;
            // Block numbers are logged as two 32-bit halves, high first: block 4294967301 appears
            // as 1 5. The last block comes from the piece's last byte, so a piece that ends on a
            // block border does not name the block after it.
            uint64_t first = static_cast<uint64_t>(pos) / IMG_BLOCK, last = (pos + n - 1) / IMG_BLOCK;
            char insert[PI_IMG_FS_LEN + 64];
            std::snprintf(insert, sizeof insert, "%s %u %u %u %u", ctx->volume, static_cast<unsigned>(first >> 32),
                          static_cast<unsigned>(first), static_cast<unsigned>(last >> 32),
                          static_cast<unsigned>(last));
            logMessage(1289, insert, h);
          }
        }
        p += n;
        left -= n;
      }
      // The callback is asked at the timer's pace and not for each buffer; interval holds the
      // bytes since the last report and starts again at 0.
      if (ctx->cb && c->timer && c->timer->dsHasTimerPopped()) {
        piImgCallBackOut out{};
        callback(ctx, cbMsg_Progress, interval, 0, 0, &out);
        interval = 0;
        // An abort closes the transaction and returns 101. An answer of a newer structure version
        // is only traced here, so its abort field is not looked at, whereas the question about a
        // larger destination fails on it.
        if (out.structVersion <= 1 && out.abort == 1) {
          imgPlainTrace("LbGetDataObj(): %d User aborted the operation.", IMG_RC_USER_ABORT);
          if (c->timer) c->timer->dsStopTimer();
          CloseGet(h, "LbGetDataObj", nullptr);
          return 101;
        }
        if (out.structVersion > 1) imgPlainTrace("LbGetDataObj(): callback version (%d)", IMG_RC_CB_VERSION);
      }
      if (g == ZOR_RC_FINISHED) finished = true;
    }
    if (g != ZOR_RC_FINISHED) {
      imgPlainTrace("LbGetDataObj(): kvtGetData rc %d", g);
      rc = g;
      CloseGet(h, "LbGetDataObj", nullptr);
      continue;
    }
    callback(ctx, cbMsg_Progress, interval, 0, 0, nullptr);  // the last report, also of 0 bytes
    if (c->timer) c->timer->dsStopTimer();
    kvtEndGetDataExOut_t end{};
    rc = CloseGet(h, "LbGetDataObj", &end);
    if (rc != 0) continue;
    callback(ctx, cbMsg_Statistics, 0, d64Value(end.totalLFBytesRecv), 0, nullptr);
    // Compared only after the transaction has closed without error, so a difference here is no
    // transfer failure and is not retried. In the message 5368709120 bytes read as Hi(1)
    // Lo(1073741824).
    if (total != expected) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "IMG Restore Expected vs. Actual Diff: Expected Hi(%u) Lo(%u) - Actual: Hi(%u) Lo(%u)",
                    static_cast<unsigned>(expected >> 32), static_cast<unsigned>(expected),
                    static_cast<unsigned>(total >> 32), static_cast<unsigned>(total));
      imgLogText(line, h);
      imgPlainTrace("%s", line);
      // The restored volume is not the image: the restore has failed.
      return IMG_RC_INTERNAL;
    }
    // A verified buffer that differs: the volume is not the image, so the restore fails.
    if (differs) return IMG_RC_INTERNAL;
    return 0;
  }
  return rc;
}

}  // namespace

// Checks the request, describes source and destination, reads the extent list of a group image,
// prepares the destination, writes the volume data, then the old blocks over it, and ends with
// psTerminateRcv. Once psInitForRcv has succeeded, a failing step calls psTerminateRcv before
// finish, and the code returned is that of the step, not of the clean-up.
extern "C" int16_t piImgGet(piImgGetIn* in, piImgGetOut* out, piImgCallBackFn cb) {
  if (piImgglobalObjP != nullptr) imgSetTraceFlags(piImgglobalObjP->GetImgTrace());
  if (in == nullptr || out == nullptr) return IMG_RC_INTERNAL;
  out->structVersion = 1;
  if (in->structVersion > 4) return IMG_RC_STRUCT_VERSION;
  CtrlObject* c = in->handle == 0 ? nullptr : imgFindCtrl(in->handle);
  if (c == nullptr) return IMG_RC_BAD_HANDLE;
  auto* ctx = new (std::nothrow) imgGetCtx{};
  if (ctx == nullptr) return IMG_RC_NO_MEMORY;
  ctx->in = in;
  ctx->cb = cb;
  ctx->ctrl = c;
  imgStrCopy(ctx->volume, sizeof ctx->volume, in->srcFsName);
  imgStrCopy(ctx->fs, sizeof ctx->fs, in->virtualFsName);
  imgStrCopy(ctx->prefix, sizeof ctx->prefix, in->virtualHlName);
  ImgObjInfo info;
  size_t infoLen = in->objInfoLen <= sizeof in->objInfo ? in->objInfoLen : sizeof in->objInfo;
  if (imgReadObjInfo(&info, in->objInfo, infoLen) != 0) {
    delete ctx;
    imgPlainTrace("piImgGet(): the image's object information is not valid");
    return IMG_RC_INTERNAL;
  }
  lvAttrib& src = ctx->src;
  imgStrCopy(src.fsName, sizeof src.fsName, ctx->volume);
  src.size = dsStruct64_t{info.volSizeHi, info.volSizeLo};
  src.accessMode = static_cast<int32_t>(info.accessMode);
  src.fsType = info.fsType;
  src.raw = static_cast<int32_t>(info.rawVolume);
  src.subType = info.subType;
  lvAttrib& dst = ctx->dst;
  dst.subType = ' ';
  int16_t rc = 0;
  // The common exit once the context is filled: it frees the chain, sets the handle back to opened
  // and deletes the context. src and dst refer into that context, so nothing may use them
  // afterwards.
  auto finish = [&](int16_t code) {
    DiskMapper::freeUsedBlockList(nullptr, src.usedBlocks);
    c->state = IMG_ST_OPENED;
    delete ctx;
    return code;
  };
  // A file as destination has no volume attributes to look up; a volume does, and a failure there
  // ends the call.
  if (in->dstFullName != nullptr) {
    dst.restoreToFile = 1;
    imgStrCopy(dst.fsName, sizeof dst.fsName, in->dstFullName);
  } else {
    char dest[PI_IMG_FS_LEN];
    imgStrCopy(dest, sizeof dest, in->dstFsName);
    rc = psGetVolAttrRcv(dest, &src, &dst, in->volumeTable);
    if (rc != 0) return finish(rc);
  }
  // A non-zero value means that the image is a group with separate members for extents and data;
  // otherwise it is one object holding the whole volume.
  bool group = in->respValue != 0;
  if (group) {
    // Read before any data is written, so a missing or damaged list fails with the destination's
    // contents untouched. Here a result of 2 is an error, unlike for the old blocks further down.
    rc = GetExtObj(ctx, IMG_OBJ_VOL_EXTENTS, &src.usedBlocks);
    if (rc != 0) return finish(rc);
  }
  checkTerminate(c);
  // A count from the caller applies to both sides. Without one, a restore to a file keeps 0 for
  // both, and a volume gets the amounts from psGetSkipAmount.
  c->srcSkip = c->dstSkip = in->skipBlocks ? in->skipCount : 0;
  if (!in->skipBlocks && !dst.restoreToFile) {
    psGetSkipAmount(&c->srcSkip);
    psGetSkipAmount(&c->dstSkip);
  }
  if (c->srcSkip != c->dstSkip) {
    if (c->srcSkip) src.size = d64From(d64Value(src.size) - static_cast<uint64_t>(c->srcSkip) * IMG_BLOCK);
    if (c->dstSkip && !dst.restoreToFile)
      dst.size = d64From(d64Value(dst.size) - static_cast<uint64_t>(c->dstSkip) * IMG_BLOCK);
  }
  ImgFileHandle fh;
  psInitFileHandle(&fh);
  // The last argument is 0 on the first call; after 4186 the host is asked, and unless it refuses
  // or aborts, the call is repeated with 1.
  rc = psInitForRcv(&fh, &src, &dst, 0);
  if (rc == 4186) {
    piImgCallBackOut cbOut{};
    int16_t hostRc = 0;
    callback(ctx, cbMsg_DestLarger, d64Value(src.size), 0, 0, &cbOut, &hostRc);
    if (hostRc == PI_IMG_RC_REFUSED) return finish(PI_IMG_RC_REFUSED);
    if (cbOut.structVersion > 1) return finish(IMG_RC_CB_VERSION);
    if (cbOut.abort == 1) {
      imgPlainTrace("piImgGet(): %d User aborted the operation.", IMG_RC_USER_ABORT);
      if (c->timer) c->timer->dsStopTimer();
      return finish(101);
    }
    checkTerminate(c);
    rc = psInitForRcv(&fh, &src, &dst, 1);
  } else if (rc == 4439) {
    const char* a = getSubTypeString(src.subType);
    const char* b = getSubTypeString(dst.subType);
    // Message 2117 needs both names, so it is left out when one subtype has none; the code becomes
    // 4184 either way.
    if (a && b) {
      char names[128];
      std::snprintf(names, sizeof names, "%s %s", a, b);
      imgShowMessage(ctx->cb, c->handle, in->cbStyle, in->imgP, 2117, names);
    }
    rc = 4184;
  }
  if (rc != 0) {
    imgPlainTrace("piImgGet(): psInitForRcv failed (%d) rc %d", IMG_RC_INIT_RCV, rc);
    return finish(rc);
  }
  // Back to the full size, as the reduced one was meant for preparing the destination.
  // LbGetDataObj compares the received total with it, and GetExtObj derives the volume's block
  // count from it.
  src.size = dsStruct64_t{info.volSizeHi, info.volSizeLo};
  // LbGetDataObj writes through the handle in the control object, so the prepared one must be
  // there before it is called.
  c->volHandle = fh;
  c->volAttr = dst;
  c->state = IMG_ST_RESTORE;
  checkTerminate(c);
  rc = LbGetDataObj(ctx, group ? IMG_OBJ_VOL_DATA : IMG_OBJ_FULL);
  if (rc != 0) {
    psTerminateRcv(&c->volHandle, &c->volAttr);
    return finish(rc);
  }
  if (group && in->fileFlag) {
    // Test setting: the two old-block objects go as they are into local files.
    const struct {
      uint8_t type;
      const char* name;
    } files[] = {{IMG_OBJ_OBF_EXTENTS, "obi.kvt"}, {IMG_OBJ_OBF_DATA, "obd.kvt"}};
    // LbGetDataObj has no parameter for its target, so the volume's handle and chain are put aside
    // and each file's handle takes their place. The chain describes the volume's data and not
    // these streams. Both come back after the loop, also after an error, for psTerminateRcv and
    // finish.
    ImgFileHandle volume = c->volHandle;
    DmUsedBlkList* volumeList = src.usedBlocks;
    src.usedBlocks = nullptr;
    for (const auto& f : files) {
      ImgFileHandle fh;
      psInitFileHandle(&fh);
      fh.openFlags = IMG_OPEN_CREATE;
      unlink(f.name);
      rc = psOpen(f.name, &fh, 0, 0);
      if (rc != 0) break;
      c->volHandle = fh;
      rc = LbGetDataObj(ctx, f.type);
      psClose(&c->volHandle);
      // An image without old blocks is no error: the file just created is removed, and the loop
      // ends without asking for the second object.
      if (rc == 2) {
        imgTracef(c->apiHandle, IMG_TR_IMAGE, "No OBF found for image, ok");
        unlink(f.name);
        rc = 0;
        break;
      }
      if (rc != 0) break;
    }
    c->volHandle = volume;
    src.usedBlocks = volumeList;
    if (rc != 0) {
      psTerminateRcv(&c->volHandle, &c->volAttr);
      return finish(rc);
    }
  } else if (group) {
    DmUsedBlkList* obf = nullptr;
    rc = GetExtObj(ctx, IMG_OBJ_OBF_EXTENTS, &obf);
    if (rc != 0) DiskMapper::freeUsedBlockList(nullptr, obf);
    if (rc == 2) {
      imgTracef(c->apiHandle, IMG_TR_IMAGE, "No OBF found for image, ok");
      rc = 0;
    } else if (rc == 0) {
      // The old blocks go back over the restored volume at the places their list names.
      checkTerminate(c);
      DmUsedBlkList* volumeList = src.usedBlocks;
      // The old blocks have a list of their own, which replaces the volume's for this one call.
      // LbGetDataObj may shorten it, so the chain is freed through src.usedBlocks and not through
      // the earlier pointer. The volume's chain then returns to be freed once by finish.
      src.usedBlocks = obf;
      obf = nullptr;
      rc = LbGetDataObj(ctx, IMG_OBJ_OBF_DATA);
      DiskMapper::freeUsedBlockList(nullptr, src.usedBlocks);
      src.usedBlocks = volumeList;
    }
    if (rc != 0) {
      psTerminateRcv(&c->volHandle, &c->volAttr);
      return finish(rc);
    }
  }
  // The access mode recorded in the image, not that of the destination, is handed to the final
  // step.
  c->volAttr.accessMode = src.accessMode;
  rc = psTerminateRcv(&c->volHandle, &c->volAttr);
  // The data is already in place here, so any failure of the final step is reported as 4130,
  // restored but not mounted, and its own code is not passed on.
  return finish(rc != 0 ? IMG_RC_MOUNT_AFTER_RESTORE : 0);
}
