#include "common/vs/server/vspvrsess.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/cuevent.h"
#include "common/cu/frame/cuverb.h"
#include "common/nls/logfront.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/server/vsbset.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vssess.h"

namespace {

// readRest's answer for a record that shows the continuation volume is not the right one.
constexpr int kWrongVolume = -2;

// A volume that ends inside a verb the next volume does not continue.
constexpr int kMsgShortVolume = 1342;

}  // namespace

void vsRecordFormatToMount(const unsigned char format[16], pvrDevOpen_t* req) {
  // The client's own bytes of the four sizes, as they stand in its memory.
  int v[4];
  static_assert(sizeof v == 16, "four 4-byte sizes");
  memcpy(v, format, sizeof v);
  req->dfltBlockSize = v[0];
  req->blockSize = v[1];
  req->dfltNumBuffers = v[2];
  req->numBuffers = v[3];
}

ZccPvrSession::ZccPvrSession(ZccVirtualServerSession* s, ZccPvrObj* r) : session(s) {
  reader = r ? r : new (std::nothrow) ZccPvrObj;
  codec = new (std::nothrow) ZccVirtualServerCU;
  readAhead = new (std::nothrow) DFccBuffer(VS_READAHEAD_SIZE);
}

ZccPvrSession::~ZccPvrSession() {
  delete codec;
  delete readAhead;
  delete reader;
}

int ZccPvrSession::releaseVolume() {
  if (mounted) {
    if (reader) (void)reader->pvrDisMountVolume();
    mounted = 0;
  }
  return 0;
}

int ZccPvrSession::getVolume(ZccVirtualServerSession& s, uint8_t volumeOrder, uint8_t volumeNumber) {
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "ZccPvrSession::getVolume: order %u, volume %u (mounted %d, volume %u)\n",
           volumeOrder, volumeNumber, mounted, curVol);
  // A request starts at volume 1: no decline of an earlier one counts for it.
  if (volumeOrder == 1) declined = 0;
  if (mounted && curVol == volumeNumber) return reader->pvrGoToHomePosition();
  releaseVolume();
  if (!codec) return RC_NO_MEMORY;
  int rc;
  if (volumeNumber > 1) {
    if ((rc = codec->vscuSendConfirmRequest(&s)) != 0) return rc;
    int accepted = 0;
    if ((rc = codec->vscuGetConfirmNumResponse(&s, accepted)) != 0) return rc;
    if (!accepted) {
      declined = volumeNumber;
      return VS_RC_DECLINED;
    }
  }
  if ((rc = codec->vscuSendGetVolumeInfoRequest(&s, volumeOrder, volumeNumber)) != 0) return rc;
  pvrDeviceClass_t devClass = pvrClassFile;
  unsigned char format[16] = {};
  char name[VS_VOLNAME_SIZE] = "";
  if ((rc = codec->vscuGetGetVolumeInfoResp(&s, devClass, format, name, sizeof name)) != 0) {
    // No name given: declined.
    if (rc == VS_RC_DECLINED) declined = volumeNumber;
    return rc;
  }
  if (!reader) return RC_NO_MEMORY;
  pvrDevOpen_t req{};
  snprintf(req.devName, sizeof req.devName, "%s", name);
  req.devClass = devClass;
  req.openMode = PVR_OPEN_READ;
  req.volNum = volumeNumber;
  vsRecordFormatToMount(format, &req);
  rc = reader->pvrMountVolume(&req);
  TRACE_VA(TR_PVR, trSrcFile, __LINE__, "ZccPvrSession::getVolume: mounting %s as volume %u: rc %d\n", name,
           volumeNumber, rc);
  if (rc == 0) {
    mounted = 1;
    curVol = volumeNumber;
    snprintf(curName, sizeof curName, "%s", name);
    volNames[volumeNumber] = curName;
  }
  return rc;
}

void ZccPvrSession::reportShortVolume(const char* name) {
  cuLogEvent(EVT_STDOUT | EVT_ERRORLOG, nullptr, kMsgShortVolume, name && *name ? name : "?");
}

int ZccPvrSession::ReadRequestedAmount(DFccBuffer& buf, uint32_t want, uint32_t& fromFirstVolume) {
  fromFirstVolume = 0;
  if (want == 0) return 0;
  if (!reader || !session) return RC_NO_MEMORY;
  // Nothing is ever written past the buffer.
  if (buf.BytesLeftToWrite() < want) return VS_RC_NOT_A_VERB;
  bool changed = false;
  for (;;) {
    unsigned got = 0;
    int rc = mounted ? reader->pvrRead(buf.cursor, want, &got) : RC_NO_MORE;
    if (rc == 0 || rc == RC_NO_MORE) {
      if (got > want) got = want;
      buf.cursor += got;
      buf.dataLen += got;
      want -= got;
      if (!changed) fromFirstVolume += got;
    }
    if (rc == RC_NO_MORE && want > 0) {
      if (curVol == 0xFF) return RC_NO_MORE;  // no volume number is left to ask for
      rc = getVolume(*session, 2, static_cast<uint8_t>(curVol + 1));
      if (rc != 0) return rc;
      changed = true;
      continue;
    }
    if (rc == RC_NO_MORE) return 0;
    if (rc != 0) return rc;
    if (want == 0) return 0;
  }
}

int ZccPvrSession::readRest(DFccBuffer& b, uint32_t& tally, bool firstPass, bool& changed) {
  auto take = [&](uint32_t want) {
    b.cursor = b.base + b.dataLen;
    uint32_t first = 0;
    int rc = ReadRequestedAmount(b, want, first);
    if (firstPass && !changed) tally += first;
    if (first < want) changed = true;
    return rc;
  };
  // A bad record is the wrong volume's when the verb did not come whole from one volume.
  auto bad = [&] { return changed || !firstPass ? kWrongVolume : VS_RC_NOT_A_VERB; };
  if (b.dataLen < VB_SHORT_HDR_LEN) {
    if (int rc = take(VB_SHORT_HDR_LEN - b.dataLen)) return rc;
  }
  if (b.base[3] != VB_MAGIC) {
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "sessRecvVerb(): Invalid verb received.\n");
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "sessRecvVerb(): length=%04x, verb=%02x, magic=%02x\n", GetTwo(b.base),
             b.base[2], b.base[3]);
    return bad();
  }
  const unsigned hdr = b.base[2] == VB_EXT_MARK ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
  if (b.dataLen < hdr) {
    if (int rc = take(hdr - b.dataLen)) return rc;
  }
  const uint32_t total = hdr == VB_EXT_HDR_LEN ? GetFour(b.base + 8) : GetTwo(b.base);
  if (total < hdr || total > b.capacity) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "ZccPvrSession: a record of %u bytes does not fit its buffer of %u.\n",
                 total, b.capacity);
    return bad();
  }
  if (b.dataLen < total) {
    if (int rc = take(total - b.dataLen)) return rc;
  }
  b.cursor = b.base;
  return 0;
}

int ZccPvrSession::readVerb(DFccBuffer& out) {
  out.ResetBuffer();
  if (!pvrsUsable() || !out.base) return RC_NO_MEMORY;
  uint32_t tally = 0;
  bool crossed = false;
  int rc = 0;
  // The volume the verb begins on: the one to name when the verb cannot be completed.
  std::string began = curName;
  if (readAhead->dataLen > 0) {
    // A verb read whole before: handed out in one copy.
    const uint32_t n = readAhead->dataLen;
    if (n > out.capacity) return VS_RC_NOT_A_VERB;
    memcpy(out.base, readAhead->base, n);
    out.dataLen = n;
    out.cursor = out.base;
    tally = aheadTally;
    crossed = aheadCrossed;
    readAhead->ResetBuffer();
    aheadTally = 0;
    aheadCrossed = false;
    if (!crossed) return 0;
  } else {
    rc = readRest(out, tally, true, crossed);
    if (rc == 0 && !crossed) return 0;
    if (rc != 0 && rc != kWrongVolume) return rc;
  }
  const int ended = readCrossed(out, tally, rc);
  if (ended == VS_RC_DECLINED || ended == VS_RC_NOT_A_VERB || ended == kWrongVolume || ended == VS_RC_SHORT_VOLUME)
    reportShortVolume(began.c_str());
  if (ended == VS_RC_SHORT_VOLUME) out.ResetBuffer();
  return ended;
}

int ZccPvrSession::skipToNextObject(DFccBuffer& out) {
  if (!pvrsUsable() || !out.base || readAhead->dataLen > 0 || out.capacity < VB_EXT_HDR_LEN) return VS_RC_NOT_A_VERB;
  uint64_t skipped = 0;
  for (;;) {
    if (out.dataLen > 0) {
      memmove(out.base, out.base + 1, out.dataLen - 1);
      --out.dataLen;
      ++skipped;
    }
    while (out.dataLen < VB_EXT_HDR_LEN) {
      const uint32_t before = out.dataLen;
      out.cursor = out.base + out.dataLen;
      uint32_t first = 0;
      const int rc = ReadRequestedAmount(out, VB_EXT_HDR_LEN - out.dataLen, first);
      if (rc != 0) return rc;
      if (out.dataLen == before) return RC_NO_MORE;
    }
    if (out.base[2] != VB_EXT_MARK || out.base[3] != VB_MAGIC) continue;
    const unsigned code = GetFour(out.base + 4);
    if (code != VS_VB_ObjectInsNorm && code != VS_VB_ObjectSetTOC && code != VS_VB_ObjectSetTOCIndex) continue;
    const uint32_t total = GetFour(out.base + 8);
    if (total < VB_EXT_HDR_LEN || total > out.capacity) continue;
    TRACE_VA(TR_PVR, trSrcFile, __LINE__, "ZccPvrSession::skipToNextObject: record 0x%X after %llu bytes passed over\n",
             code, static_cast<unsigned long long>(skipped));
    out.cursor = out.base + out.dataLen;
    uint32_t first = 0;
    const int rc = ReadRequestedAmount(out, total - out.dataLen, first);
    if (rc != 0) return rc;
    if (out.dataLen < total) return RC_NO_MORE;
    out.cursor = out.base;
    return 0;
  }
}

int ZccPvrSession::readCrossed(DFccBuffer& out, uint32_t tally, int rc) {
  // The verb crossed into another volume: a whole verb must follow it there.
  uint8_t continuation = curVol;
  // The names given for the continuation: one given again is taken to be right.
  std::vector<std::string> given{curName};
  for (unsigned asked = 0;; ++asked) {
    if (rc == 0) {
      readAhead->ResetBuffer();
      uint32_t nextTally = 0;
      bool nextCrossed = false;
      const int check = readRest(*readAhead, nextTally, true, nextCrossed);
      if (check == 0) {
        aheadTally = nextTally;
        aheadCrossed = nextCrossed;
        readAhead->cursor = readAhead->base;
        out.cursor = out.base;
        return 0;
      }
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "ZccPvrSession::readVerb: the verb after one that crossed into volume %u: %d\n",
               continuation, check);
      // A failing device is not a wrong volume.
      if (check != kWrongVolume && check != VS_RC_NOT_A_VERB && check != VS_RC_DECLINED) return check;
    }
    // The continuation is taken to be the wrong volume: it is asked for again and the
    // verb's part from it read anew.  A client that keeps giving volumes that do not
    // fit is taken to decline, so the loop ends.
    if (asked >= VS_MAX_REASKS) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_PVR, "ZccPvrSession::readVerb: volume %u did not fit %u times; declined.\n",
                   continuation, asked);
      declined = continuation;
      return VS_RC_DECLINED;
    }
    readAhead->ResetBuffer();
    aheadTally = 0;
    aheadCrossed = false;
    releaseVolume();
    if (int g = getVolume(*session, 2, continuation)) return g;
    if (std::find(given.begin(), given.end(), std::string(curName)) != given.end()) {
      TRACE_VA(TR_PVR, trSrcFile, __LINE__, "ZccPvrSession::readVerb: volume %u given again as %s: the one before is short\n",
               continuation, curName);
      return VS_RC_SHORT_VOLUME;
    }
    given.emplace_back(curName);
    out.dataLen = tally;
    out.cursor = out.base + tally;
    bool again = false;
    rc = readRest(out, tally, false, again);
    continuation = curVol;
    if (rc != 0 && rc != kWrongVolume) return rc;
  }
}

namespace {

// A session that ends with its volume stream still held hands it here.
struct DeleterInstaller {
  DeleterInstaller() {
    vsPvrSessionDeleter = [](ZccPvrSession* p) {
      if (!p) return;
      p->releaseVolume();
      delete p;
    };
  }
} gDeleterInstaller;

}  // namespace
