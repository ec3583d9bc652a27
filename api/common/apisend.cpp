// Sending objects: the checks and decisions per object, the insert verb with the
// object's attributes in wire form, and the object data stream in data verbs, plain,
// compressed, enciphered, compressed and enciphered, or deduplicated (apidedup.cpp).
//
// The enciphered stream is the format other clients restore, so it stays as it is:
// AES in CBC mode without an integrity check, and a 32-bit key check in clear in its
// header.  A changed or cut stream is found only by the restore's digest, when there
// is one; a wrong key is found by the key check.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <ctime>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apidedup.h"
#include "api/common/apiquery.h"
#include "api/common/apirecords.h"
#include "api/common/apisend.h"
#include "api/common/apisendinfo.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/pm/perfmon.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuclinfo.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cudata.h"
#include "common/cu/cudatastream.h"
#include "common/cu/cutxn.h"
#include "common/ba/txn/dsconfirm.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/opt/ie/inclexcl.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/opt/base/optutil.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

// The calling thread's time counts to the call's category until the call returns, then to
// the application again.
struct CallCategory {
  explicit CallCategory(categories c) { instrObj.chgCategory(c); }
  ~CallCategory() { instrObj.chgCategory(instrWaitingOnApp); }
  CallCategory(const CallCategory&) = delete;
  CallCategory& operator=(const CallCategory&) = delete;
};

enum : uint32_t { DATA_MAX_SHORT = 32764, DATA_MAX_LARGE = 1048564 };
enum : uint8_t { STREAM_PLAIN = 0x00, COMPRESS_LZW = 2 };
constexpr size_t kHdrBlock = 10;
constexpr size_t kWireAttrHdr = 22;
constexpr unsigned kDedupMinSize = 2048;
// ENCRYPTKEY GENERATE.
constexpr int32_t kEncryptKeyGenerate = 2;

// The smallest object that is deduplicated: 2,048 bytes, or a test's kilobytes when larger.
uint64_t dedupMinSize() {
  if (TEST_DEDUP_MINSIZE.on && TEST_DEDUP_MINSIZE.value > 0) {
    const uint64_t kb = static_cast<uint64_t>(TEST_DEDUP_MINSIZE.value) * 1024;
    if (kb > kDedupMinSize) return kb;
  }
  return kDedupMinSize;
}

// A test copy file of the options' log folder (else the working folder): the object's
// low-level name with suffix, made afresh, never through a symbolic link.
FILE* openTestCopy(const char* dir, const char* ll, const char* suffix) {
  if (!dir || !dir[0]) dir = ".";
  const std::string name = std::string(dir) + (ll ? ll : "") + suffix;
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

void closeTestCopies(apiSendInfo* si) {
  if (si->sendFile) fclose(si->sendFile);
  if (si->appFile) fclose(si->appFile);
  si->sendFile = si->appFile = nullptr;
}

// Opens both copies of the object; when either cannot be made the test flag goes off.
void openTestCopies(apiSendInfo* si, const char* logDir, const char* ll) {
  if (!TEST_APIDATAFILE.on) return;
  si->sendFile = openTestCopy(logDir, ll, ".SEND");
  si->appFile = openTestCopy(logDir, ll, ".APP");
  if (!si->sendFile || !si->appFile) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendObj: the test copies of %s cannot be made\n", ll ? ll : "");
    closeTestCopies(si);
    TEST_APIDATAFILE.on = 0;
  }
}

void testCopy(FILE* f, const unsigned char* data, size_t n) {
  if (f && n) fwrite(data, 1, n, f);
}

bool isBackupKind(int t) { return t == stBackup || t == stBackupMountWait; }
bool isArchiveKind(int t) { return t == stArchive || t == stArchiveMountWait; }
bool backupType(uint8_t t) { return t == 1 || t == 2 || t == 6 || (t >= 13 && t <= 18); }
bool carriesData(uint8_t t) { return t == 1 || t == 6 || (t >= 15 && t <= 18) || t == 252; }

bool largeVerbs(Sess_o* s) { return s->sessGetBool(SESS_ATTR_LARGE_BUFFERS); }
uint32_t dataMax(Sess_o* s) { return largeVerbs(s) ? DATA_MAX_LARGE : DATA_MAX_SHORT; }
uint32_t hdrLen(Sess_o* s) { return largeVerbs(s) ? 12 : 4; }

}  // namespace

void apiReleaseSendInfo(DSDATA* ds) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!si) return;
  free(si->compInBuf);
  if (ds->sessP) {
    si->verbBuf.sess = ds->sessP;
    cuDataStreamDrop(&si->verbBuf);
  }
  free(si->wireAttrib);
  cmDeleteCompression(si->compressor);
  delete_Crypto(si->crypto);
  free(si->xferBuf);
  free(si->encrBuf);
  if (si->distDedup) apiDedupEndObject(ds, si);
  if (si->sendObj) {
    fmDeleteFileSpec(si->sendObj->fileSpec);
    free(si->sendObj->archDescr);
    free(si->sendObj);
  }
  closeTestCopies(si);
  free(si);
  ds->sendInfo = nullptr;
}

void ApiAttribToNet(unsigned char* out, uint16_t infoLen, uint64_t sizeEst, const char* applType, uint8_t compressType,
                    uint8_t encrType, int dedup) {
  memset(out, 0, kWireAttrHdr);
  const bool nas = strcmp(applType, "KVTNAS") == 0;
  out[0] = 11;
  out[1] = 9;
  out[2] = kWireAttrHdr;
  SetTwo(out + 3, infoLen);
  out[5] = nas ? 24 : 12;
  out[6] = nas ? 45 : 0xFF;
  out[7] = nas ? 3 : 2;
  SetFour(out + 8, static_cast<uint32_t>(sizeEst >> 32));
  SetFour(out + 12, static_cast<uint32_t>(sizeEst));
  SetTwo(out + 16, 1);
  out[18] = static_cast<unsigned char>((compressType ? 0x20 : 0) | (encrType ? 0x80 : 0));
  // Generated key 0x01; AES-128 0x02, AES-256 0x20 (DES has no bit); deduplicated 0x10.
  uint8_t e = 0;
  if (encrType) {
    if (encrType & 0x40) e |= 0x01;
    if (encrType & 0x02) e |= 0x02;
    else if (encrType & 0x04) e |= 0x20;
  }
  if (dedup) e |= 0x10;
  out[19] = e;
  out[20] = 0x29;
}

namespace {

bool hasWildcard(const char* s) { return strpbrk(s, "*?") != nullptr; }


// Copies caller data behind the stream's leading block: 0, or 121 when src is empty.
int ApiObjRead(apiSendInfo* si, const unsigned char* src, uint32_t srcLen, unsigned char* dst, uint32_t room,
            uint32_t* produced, uint32_t* consumed) {
  *produced = *consumed = 0;
  if (!si->prefixDone) {
    if (room < kHdrBlock) return 0;
    dst[0] = 0x02;
    dst[1] = 0x02;
    memset(dst + 2, 0xFF, 8);
    *produced = kHdrBlock;
    si->prefixDone = 1;
    dst += kHdrBlock;
    room -= kHdrBlock;
    if (room == 0) return 0;
  }
  if (srcLen == 0) return ZOR_RC_FINISHED;
  const uint32_t n = srcLen < room ? srcLen : room;
  memcpy(dst, src, n);
  *produced += n;
  *consumed = n;
  return 0;
}

}  // namespace

void apiSendNetworkDelay(DSDATA* ds) {
  const auto* si = static_cast<const apiSendInfo*>(ds->sendInfo);
  if (si && si->networkDelay) usleep(static_cast<useconds_t>(si->networkDelay) * 1000);
}

namespace {

// Sends the verb out holds with dataBytes of data on the handle's session, after the
// test's network delay: 0 or the first failure.
// timed: the performance monitor times this verb's exchange with the server (the plain
// path times its whole call instead).
int sendStreamVerb(DSDATA* ds, cuDataStream_t* out, uint32_t dataBytes, bool confirm, bool timed = true) {
  Sess_o* s = ds->sessP;
  out->sess = s;
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  // The test copy is taken before the send: once sent, the verb buffer is the session's
  // again and may already hold other bytes.
  std::vector<unsigned char> copy;
  if (si && si->sendFile && out->verb && dataBytes) {
    const unsigned char* data = cuDataStreamData(out);
    copy.assign(data, data + dataBytes);
  }
  PerfMon* pm = timed ? ds->perfMonP : nullptr;
  if (pm) pm->setKVTStart();
  apiSendNetworkDelay(ds);
  const int rc = cuDataStreamSend(out, dataBytes);
  if (pm) pm->setKVTEnd();
  if (rc != 0) return rc;
  if (si) {
    ++si->sendObj->verbCount;
    testCopy(si->sendFile, copy.data(), copy.size());
  }
  // A long transaction keeps the server's attention with Confirm verbs on a timer.
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  return t && confirm ? dsConfirmCheck(t->confirmSet, s) : 0;
}

}  // namespace

int apiSendDataVerb(DSDATA* ds, unsigned char* v, uint32_t dataBytes, bool confirm) {
  cuDataStream_t out = cuDataStreamOf(ds->sessP);
  out.verb = v;
  return sendStreamVerb(ds, &out, dataBytes, confirm);
}

apiSendInfo* apiSendDedupObject(DSDATA* ds, bool mark) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!si) return nullptr;
  if (mark) si->appChunks = 1;
  return si->distDedup ? si : nullptr;
}

bool apiSendingObject(DSDATA* ds) { return ds->sendInfo != nullptr; }

int apiConfirmCheck(DSDATA* ds, const char* issueTrace, const char* failTrace) {
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  if (!t) return 0;
  if (!issueTrace) return dsConfirmCheck(t->confirmSet, ds->sessP);
  if (!dsHasTxnConfirmTimerPopped(t->confirmSet)) return 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", issueTrace);
  const int rc = cuConfirm(ds->sessP);
  if (rc != 0) {
    if (failTrace) TRACE_VA(TR_API, trSrcFile, __LINE__, failTrace, rc);
    return rc;
  }
  dsIncrNumberOfConfirmsDone(t->confirmSet);
  dsStartTxnConfirmTimer(t->confirmSet);
  return 0;
}

namespace {

// Sends a filled verb of the compressed and enciphered paths (timed per verb); those
// paths run their Confirm checks where they take input or have a full output.
int sendFilled(DSDATA* ds, cuDataStream_t* out, uint32_t dataBytes) {
  return sendStreamVerb(ds, out, dataBytes, false);
}

int UncompressedObjSend(DSDATA* ds, apiSendInfo* si, const unsigned char* src, uint32_t len, uint32_t* taken) {
  Sess_o* s = ds->sessP;
  *taken = 0;
  cuDataStream_t out = cuDataStreamOf(s);
  int rc = cuDataStreamVerb(&out);
  if (rc != 0) return rc;
  const uint32_t room = dataMax(s);
  uint32_t produced, consumed;
  rc = ApiObjRead(si, src, len, cuDataStreamData(&out) + si->reserve, room - si->reserve, &produced, &consumed);
  while (rc == 0) {
    if (si->reserve) {
      cuDataStreamData(&out)[0] = STREAM_PLAIN;
      produced += si->reserve;
      si->reserve = 0;
    }
    si->totalRead += produced;
    *taken += consumed;
    if ((rc = sendStreamVerb(ds, &out, produced, true, false)) != 0) return rc;
    src += consumed;
    len -= consumed;
    if ((rc = cuDataStreamVerb(&out)) != 0) return rc;
    rc = ApiObjRead(si, src, len, cuDataStreamData(&out), room, &produced, &consumed);
  }
  cuDataStreamDrop(&out);
  return rc == ZOR_RC_FINISHED ? 0 : rc;
}

void countCompressed(apiSendInfo* si, uint32_t c) {
  const uint32_t step = c < si->sendObj->cmpLastOut ? c : c - si->sendObj->cmpLastOut;
  si->sendObj->cmpStep = step;
  si->sendObj->cmpCallBytes += step;
  si->sendObj->cmpLastOut = c;
}

// Whether a send whose data grew goes on (the options' COMPRESSALWAYS and the object's override).
// The trace texts by case, [after data was sent][goes on]; the last is written once a call.
const char* const kGrewText[2][2] = {
    {"File grew while compressing BEFORE first buffer sent to server.\nCOMPRESSALways=NO: return error code\n",
     "File grew while compressing BEFORE first buffersent to server.\nCOMPRESSALways=YES: Continuing compressed file "
     "send\n"},
    {"File grew while compressing AFTER data has been sent to server.\nCOMPRESSALways=NO: return error code\n",
     "File grew while compressing AFTER data has been sent to server.\nCOMPRESSALways=YES: Continuing file send\n"},
};

bool growGoesOn(DSDATA* ds, apiSendInfo* si, bool before) {
  const bool option = ds->optP && ds->optP->compressAlways;
  const bool on = (option && si->sendObj->compressAlways != 2) || (!option && si->sendObj->compressAlways == 1);
  const bool once = !before && on;
  if (!once || !si->grewTraced) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", kGrewText[before ? 0 : 1][on ? 1 : 0]);
  if (once) si->grewTraced = 1;
  return on;
}

int startCipher(DSDATA* ds, apiSendInfo* si);
// The 21 leading bytes of an enciphered object (0x80, fdb, dataHdrBlock) of the handle's
// object being sent: 0.
int ApiBuildEncrHeader(unsigned char* out, const DSDATA* ds);

// The transfer of one step of an enciphered object: the caller's input and the data verb's
// output area.  Type 1 and 3 copy, type 2 enciphers with the object's cipher.
enum zorXferType : int32_t { XFER_COPY = 1, XFER_ENCRYPT = 2, XFER_COPY_COMPRESSED = 3 };

}  // namespace

struct xferObject_t {
  const unsigned char* inBuf;  // the current input
  uint32_t inLen;              // its length; 0 on the end-of-data call
  const unsigned char* inPos;  // next input byte
  uint32_t inTaken;            // input taken by the last step
  uint32_t inLeft;             // input not yet taken
  unsigned char* outPos;       // where the next output goes
  uint32_t outSize;            // size of the output area
  uint32_t outLen;             // output of the last step
  uint32_t outLeft;            // room left in the output area
  unsigned char* outStart;     // where the stream's leading bytes go on the first step
  uint32_t residue;            // room held back for the cipher (type 2), else 0
  int32_t xferType;
};

namespace {

// A new transfer (null when there is no memory); an enciphering one holds the cipher's
// largest residue back from its output room.
xferObject_t* new_xferObject(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outSize,
                             unsigned char* start, int32_t type, const DSDATA* ds) {
  auto* x = static_cast<xferObject_t*>(calloc(1, sizeof(xferObject_t)));
  if (!x) return nullptr;
  x->inBuf = x->inPos = in;
  x->inLen = x->inLeft = inLen;
  x->outPos = out;
  x->outSize = x->outLeft = outSize;
  x->outStart = start;
  x->xferType = type;
  const auto* si = static_cast<const apiSendInfo*>(ds->sendInfo);
  if (type == XFER_ENCRYPT && si && si->crypto) {
    x->residue = si->crypto->encGetMaxResLen();
    x->outLeft = x->outSize > x->residue ? x->outSize - x->residue : 0;
  }
  return x;
}

void resetInBuff(xferObject_t* x, const unsigned char* in, uint32_t len) {
  x->inBuf = x->inPos = in;
  x->inLen = x->inLeft = len;
}

void resetOutBuff(xferObject_t* x, unsigned char* out) {
  x->outPos = out;
  x->outLeft = x->outSize > x->residue ? x->outSize - x->residue : 0;
}

void delete_xferObject(xferObject_t* x) { free(x); }

// One step of the transfer: the object's leading bytes (0x80, fdb, the enciphered
// dataHdrBlock) on its first step, then as much input as the output has room for.
// 0, 121 when the input is used up, or the cipher's code.
int EncrApiObjRead(xferObject_t* x, DSDATA* ds) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  x->inTaken = 0;
  x->outLen = 0;
  auto advance = [x](uint32_t n) {
    x->inPos += n;
    x->inTaken += n;
    x->inLeft -= n;
  };
  auto encrypt = [&](const unsigned char* in, uint32_t n, unsigned char* out, uint32_t* made) {
    if (x->xferType != XFER_ENCRYPT) {
      memcpy(out, in, n);
      *made = n;
      return 0;
    }
    unsigned o = 0;
    const int rc = si->crypto->encData(0, const_cast<unsigned char*>(in), n, out, &o);
    *made = o;
    return rc;
  };
  unsigned char head[21];
  const unsigned char* in = x->inPos;
  uint32_t step = 0;
  if (!si->prefixDone) {
    ApiBuildEncrHeader(head, ds);
    memcpy(x->outStart, head, 11);
    x->outLen = 11;
    if (si->sendObj->compressType == 0) {
      x->outLeft = x->outLeft > 11 ? x->outLeft - 11 : 0;
      uint32_t made = 0;
      int rc = encrypt(head + 11, 10, x->outStart + 11, &made);
      if (rc != 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "EncryptData() dataHdrBlock failed with rc = %d\n", rc);
        return rc;
      }
      x->outLeft = x->outLeft > made ? x->outLeft - made : 0;
      x->outLen += made;
      const uint32_t n = x->outLeft < x->inLeft ? x->outLeft : x->inLeft;
      if (n) {
        rc = encrypt(x->inPos, n, x->outStart + x->outLen, &made);
        if (rc == 0) {
          x->outLen += made;
          x->outLeft = x->outLeft > made ? x->outLeft - made : 0;
          advance(n);
        }
      }
      si->prefixDone = 1;
      return rc;
    }
    if (x->inLen == 0 || x->inLeft == 0) return ZOR_RC_FINISHED;
    in = head + 11;
    step = 10;
  } else {
    if (x->inLen == 0 || x->inLeft == 0) return ZOR_RC_FINISHED;
    step = x->outLeft < x->inLeft ? x->outLeft : x->inLeft;
    if (step == 0) return 0;
  }
  uint32_t made = 0;
  const int rc = encrypt(in, step, x->outPos, &made);
  if (rc == 0) {
    x->outLeft = x->outLeft > made ? x->outLeft - made : 0;
    x->outLen = made;
    if (si->prefixDone) advance(step);
  }
  si->prefixDone = 1;
  return rc;
}

// The object's compressor (12 code bits) and its input buffer of room bytes, made on
// its first data: 0, else 154 or the initialisation's own code.
int startCompressor(apiSendInfo* si, uint32_t room) {
  if (si->compressor) return 0;
  si->compressor = cmNewCompression();
  if (!si->compressor) return ZOR_RC_COMPRESS_FAILED;
  const int irc = si->compressor->cmInitCompress(si->compressor, 12);
  if (irc != 0) return irc == ZOR_RC_NO_MEMORY ? ZOR_RC_COMPRESS_FAILED : irc;
  si->compInBuf = static_cast<unsigned char*>(malloc(room));
  if (!si->compInBuf) return ZOR_RC_COMPRESS_FAILED;
  si->sendObj->cmpLastOut = 0;
  return 0;
}

// Compresses the caller's data into data verbs.
int CompressedObjSend(DSDATA* ds, apiSendInfo* si, const unsigned char* src, uint32_t len, uint32_t* taken) {
  Sess_o* s = ds->sessP;
  const uint32_t room = dataMax(s);
  si->verbBuf.sess = s;
  if (const int g = cuDataStreamVerb(&si->verbBuf)) return g;
  *taken = 0;
  if (const int crc = startCompressor(si, room)) return crc;
  uint32_t produced = 0, consumed = 0;
  ApiObjRead(si, src, len, si->compInBuf, room, &produced, &consumed);
  si->totalRead += produced;
  src += consumed;
  len -= consumed;
  *taken += consumed;
  const unsigned char* in = si->compInBuf;
  uint32_t inLen = produced;
  for (;;) {
    // The compressor keeps writing into the output area it was last given a fresh one
    // of, across calls that only bring input; its count is that area's whole fill.
    unsigned char* out = cuDataStreamData(&si->verbBuf) + si->reserve;
    const uint32_t outRoom = room - si->reserve;
    uint32_t act = 0;
    int32_t status = 0;
    // No input ends the compressor's stream; after a full output the same input goes
    // in again, the compressor knowing how much of it it took.
    int rc = si->compressor->cmCompressData(si->compressor, inLen ? in : nullptr, inLen, out, outRoom, &act, &status);
    if (rc != 0 && rc != ZOR_RC_FINISHED) return rc;
    const uint32_t filled = act;
    const bool finished = rc == ZOR_RC_FINISHED || status == CM_FINISHED;
    if (!finished && status == CM_NEED_INPUT) {
      countCompressed(si, filled);
      if ((rc = apiConfirmCheck(ds)) != 0) return rc;
      rc = ApiObjRead(si, src, len, si->compInBuf, room, &produced, &consumed);
      if (rc == ZOR_RC_FINISHED) return 0;  // the verb and its output stay for the next call
      si->totalRead += produced;
      src += consumed;
      len -= consumed;
      *taken += consumed;
      if ((rc = apiConfirmCheck(ds)) != 0) return rc;
      in = si->compInBuf;
      inLen = produced;
      continue;
    }
    if (!finished && status != CM_OUTPUT_FULL) {
      countCompressed(si, filled);
      continue;
    }
    if ((rc = apiConfirmCheck(ds)) != 0) return rc;
    uint32_t count = filled;
    if (count != 0) {
      if (si->reserve) {
        if (count > si->totalRead && !growGoesOn(ds, si, true)) return RC_DATA_GREW;
        cuDataStreamData(&si->verbBuf)[0] = si->sendObj->compressType;
        count += si->reserve;
        si->reserve = 0;
      }
      countCompressed(si, count);
      si->sendObj->cmpStep = 0;
      si->totalSent += count;
      if (si->totalSent > si->totalRead && !growGoesOn(ds, si, false)) return RC_DATA_GREW;
      rc = sendFilled(ds, &si->verbBuf, count);
      si->sendObj->cmpLastOut = 0;
      if (rc != 0) return rc;
      if (!finished && (rc = cuDataStreamVerb(&si->verbBuf)) != 0) return rc;
    }
    if (finished) {
      cuDataStreamDrop(&si->verbBuf);
      return 0;
    }
  }
}

// ---- Enciphered data ----------------------------------------------------------------

constexpr uint8_t kEncMarker = 0x80;
enum : uint8_t { ENCR_KEY_GENERATED = 0x40, ENCR_KEY_CHECKED = 0x80 };

const char* algName(uint8_t t) {
  return (t & 0x04) ? "QRN_256BIT_AES" : (t & 0x02) ? "QRN_128BIT_AES" : (t & 0x01) ? "QRN_56BIT_DES" : "UNKNOWN";
}

// The 21 leading bytes of an enciphered object: the marker, the header (version 5, the
// compression, the session's cipher, the build, the key check) and the data framing.
int ApiBuildEncrHeader(unsigned char* out, const DSDATA* ds) {
  const auto* si = static_cast<const apiSendInfo*>(ds->sendInfo);
  const uint8_t compressType = si ? si->sendObj->compressType : 0;
  const Crypto* crypto = si ? si->crypto : nullptr;
  const uint8_t t = ds->encrType;
  const uint32_t check = (t & ENCR_KEY_CHECKED) && crypto ? crypto->encChecksum() : 0;
  out[0] = kEncMarker;
  out[1] = 5;
  out[2] = compressType;
  out[3] = t;
  out[4] = 0x29;
  out[5] = 0;
  SetFour(out + 6, check);
  out[10] = 0;
  out[11] = 0x02;
  out[12] = 0x02;
  memset(out + 13, 0xFF, 8);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "fdb: vers: %d, build: %d, mod: %d, comp: %#2.2x, encrType: %s, encrAlg %s checksum: %#8.8x, clientDedup: "
           "%#2.2x\n",
           5, 0x29, 0, compressType, (t & ENCR_KEY_GENERATED) ? "CLIENTENCRKEY" : "USERENCR", algName(t), check, 0);
  return 0;
}

// The object's cipher, keyed for enciphering: 0 or its code.
int startCipher(DSDATA* ds, apiSendInfo* si) {
  delete_Crypto(si->crypto);
  si->crypto = nullptr;
  delete_xferObject(si->xferBuf);
  si->xferBuf = nullptr;
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(ds->encrType & 0x07), &rc);
  if (!c || rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "error %d creating encrypt object.\n", rc);
    delete_Crypto(c);
    return rc ? rc : ZOR_RC_NO_MEMORY;
  }
  const bool generated = (ds->encrType & ENCR_KEY_GENERATED) != 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Encryption Type :>%s<\n", generated ? "CLIENTENCRKEY" : "USERENCRYPT");
  rc = c->encDataInit(1, generated ? ds->clientEncrKey : const_cast<char*>(ds->encrKey));
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Error initializing encryption object %d\n", rc);
    delete_Crypto(c);
    return rc;
  }
  si->crypto = c;
  return 0;
}

// The object's cipher and transfer gone after a failed piece.
void dropCipher(apiSendInfo* si) {
  delete_xferObject(si->xferBuf);
  si->xferBuf = nullptr;
  free(si->encrBuf);
  si->encrBuf = nullptr;
  delete_Crypto(si->crypto);
  si->crypto = nullptr;
}

// Enciphers the caller's data straight into data verbs: the output of each step goes as
// a verb of its own, and the end-of-data call sends the cipher's final block in one more.
int EncrUncompressedObjSend(DSDATA* ds, apiSendInfo* si, const unsigned char* src, uint32_t len, uint32_t* taken) {
  Sess_o* s = ds->sessP;
  *taken = 0;
  const uint32_t room = dataMax(s);
  cuDataStream_t out = cuDataStreamOf(s);
  int rc = cuDataStreamVerb(&out);
  if (rc != 0) return rc;
  unsigned char* d = cuDataStreamData(&out);
  if (!si->prefixDone) {
    if ((rc = startCipher(ds, si)) != 0) {
      cuDataStreamDrop(&out);
      return rc;
    }
    if (!(si->xferBuf = new_xferObject(src, len, d, room, d, XFER_ENCRYPT, ds))) {
      cuDataStreamDrop(&out);
      return ZOR_RC_NO_MEMORY;
    }
  }
  xferObject_t* x = si->xferBuf;
  resetInBuff(x, src, len);
  x->outStart = d;
  resetOutBuff(x, d);
  const bool end = !src && len == 0;
  do {
    const bool first = !si->prefixDone;
    rc = EncrApiObjRead(x, ds);
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "EncrApiObjRead retuned %d\n", rc);
    *taken += x->inTaken;
    uint32_t bytes = 0;
    if (rc == 0) {
      bytes = x->outLen;
    } else if (rc == ZOR_RC_FINISHED) {
      if (!end) break;
      unsigned fin = room;
      if (const int erc = si->crypto->encData(1, nullptr, 0, x->outPos, &fin)) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Error encrypting last bytes %d\n", erc);
        cuDataStreamDrop(&out);
        dropCipher(si);
        return erc;
      }
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Encrypted last %d bytes of user data\n", static_cast<int>(fin));
      bytes = fin;
    } else {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Error on EncrApiObjRead %d\n", rc);
      break;
    }
    if (bytes == 0) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "SendData: bytesSent is 0. Break out of while loop\n");
      break;
    }
    // The object's bytes before enciphering (the leading 21 with the first), so that its
    // reported size is the application's data and not the cipher's padding.
    si->totalRead += x->inTaken + (first ? 21 : 0);
    if (const int sent = sendFilled(ds, &out, bytes)) return sent;
    if (const int vrc = cuDataStreamVerb(&out)) return vrc;
    d = cuDataStreamData(&out);
    x->outStart = d;
    resetOutBuff(x, d);
    if (const int crc = apiConfirmCheck(ds)) {
      cuDataStreamDrop(&out);
      return crc;
    }
  } while (rc == 0);
  cuDataStreamDrop(&out);
  return rc == ZOR_RC_FINISHED ? 0 : rc;
}

// Compresses the caller's data into encrBuf and enciphers each full compressed buffer
// into a data verb behind 0x80 and fdb; the cipher runs on from verb to verb and is
// finished once, behind the object's last compressed output.
int EncrCompressedObjSend(DSDATA* ds, apiSendInfo* si, const unsigned char* src, uint32_t len, uint32_t* taken) {
  Sess_o* s = ds->sessP;
  const uint32_t room = dataMax(s);
  si->verbBuf.sess = s;
  if (const int g = cuDataStreamVerb(&si->verbBuf)) return g;
  *taken = 0;
  if (const int crc = startCompressor(si, room)) return crc;
  int rc;
  if (!si->prefixDone) {
    if ((rc = startCipher(ds, si)) != 0) return rc;
    if (!si->encrBuf && !(si->encrBuf = static_cast<unsigned char*>(malloc(room)))) {
      delete_Crypto(si->crypto);
      si->crypto = nullptr;
      return ZOR_RC_COMPRESS_FAILED;
    }
  }
  const uint32_t residue = si->crypto->encGetMaxResLen();
  const uint32_t outRoom = room - residue;
  if (!si->xferBuf) {
    si->xferBuf = new_xferObject(src, len, si->compInBuf, room, cuDataStreamData(&si->verbBuf), XFER_COPY, ds);
    if (!si->xferBuf) return ZOR_RC_NO_MEMORY;
  } else {
    resetInBuff(si->xferBuf, src, len);
  }
  xferObject_t* x = si->xferBuf;
  const bool end = !src && len == 0;
  // The first step puts 0x80 and fdb into the verb and dataHdrBlock into compInBuf.
  rc = EncrApiObjRead(x, ds);
  si->totalRead += x->inTaken;
  *taken += x->inTaken;
  if (rc == ZOR_RC_FINISHED && !si->prefixDone) return 0;
  if (rc != 0 && rc != ZOR_RC_FINISHED) return rc;
  uint32_t inLen = rc == ZOR_RC_FINISHED ? 0 : x->outLen;
  // The leading header and the cipher's padding are not growth of the data.
  const uint64_t slack = 11 + residue;
  bool ahead = false, finalDone = false;
  uint32_t c = 0;
  int32_t status = 0;
  int crc = 0;
  for (;;) {
    if (!ahead) {
      c = 0;
      status = 0;
      crc = si->compressor->cmCompressData(si->compressor, inLen ? si->compInBuf : nullptr, inLen,
                                           si->encrBuf + si->reserve, outRoom - si->reserve, &c, &status);
    }
    ahead = false;
    if (crc != 0) break;
    if (status == CM_NEED_INPUT) {
      resetOutBuff(x, si->compInBuf);
      countCompressed(si, c);
      if ((rc = apiConfirmCheck(ds)) != 0) return rc;
      rc = EncrApiObjRead(x, ds);
      if (rc == ZOR_RC_FINISHED) return 0;  // the compressor and its output stay for the next call
      if (rc != 0) return rc;
      *taken += x->inTaken;
      si->totalRead += x->inTaken;
      if ((rc = apiConfirmCheck(ds)) != 0) return rc;
      inLen = x->outLen;
    } else if (status == CM_OUTPUT_FULL) {
      if ((rc = apiConfirmCheck(ds)) != 0) return rc;
      if (c > 0) {
        if (si->reserve && c > si->totalRead && !growGoesOn(ds, si, true)) return RC_DATA_GREW;
        if (c > outRoom - si->reserve) {
          TRACE_VA(TR_API, trSrcFile, __LINE__, "Data size to be encrypted exceeds the buffer Size\n");
          return ZOR_RC_UNEXPECTED;
        }
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Encrypting %d bytes of compressed input data\n",
                 static_cast<int>(c));
        unsigned char* d = cuDataStreamData(&si->verbBuf);
        if (si->reserve && (ds->encrType & ENCR_KEY_CHECKED)) SetFour(d + 6, si->crypto->encChecksum());
        unsigned enc = 0;
        rc = si->crypto->encData(0, si->encrBuf + si->reserve, c, d + si->reserve, &enc);
        if (rc != 0) {
          TRACE_VA(TR_API, trSrcFile, __LINE__, "EncryptData() with compression failed with rc = %d\n", rc);
          dropCipher(si);
          return rc;
        }
        uint32_t fill = si->reserve + enc;
        // At the end of the data, the compressor's next answer tells whether this was its
        // last output.
        bool last = false;
        if (end) {
          c = 0;
          status = 0;
          crc = si->compressor->cmCompressData(si->compressor, nullptr, 0, si->encrBuf, outRoom, &c, &status);
          if (crc != 0 && crc != ZOR_RC_FINISHED) return crc;
          last = crc != 0 || status == CM_FINISHED;
          ahead = !last;
        }
        if (last) {
          if (fill + residue > room) {
            // No room left for the final block: it goes in a verb of its own.
            countCompressed(si, fill);
            si->totalSent += fill;
            si->reserve = 0;
            rc = sendFilled(ds, &si->verbBuf, fill);
            si->sendObj->cmpLastOut = 0;
            if (rc != 0) return rc;
            if ((rc = cuDataStreamVerb(&si->verbBuf)) != 0) return rc;
            d = cuDataStreamData(&si->verbBuf);
            fill = 0;
          }
          unsigned fin = 0;
          if ((rc = si->crypto->encData(1, nullptr, 0, d + fill, &fin)) != 0) {
            TRACE_VA(TR_API, trSrcFile, __LINE__, "Error encrypting last bytes %d\n", rc);
            dropCipher(si);
            return rc;
          }
          TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Encrypted last %d bytes of user data\n", static_cast<int>(fin));
          fill += fin;
          finalDone = true;
        }
        si->reserve = 0;
        countCompressed(si, fill);
        si->totalSent += fill;
        if (si->totalSent > si->totalRead + slack && !growGoesOn(ds, si, false)) return RC_DATA_GREW;
        rc = sendFilled(ds, &si->verbBuf, fill);
        si->sendObj->cmpLastOut = 0;
        if (rc != 0) return rc;
        if ((rc = cuDataStreamVerb(&si->verbBuf)) != 0) return rc;
        resetOutBuff(x, si->compInBuf);
      }
    }
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "EncrCompressedObjSend: bytesProc  %u .\n", *taken);
    if (crc != 0) break;
  }
  if (crc != ZOR_RC_FINISHED) return crc;
  if (end && !finalDone) {
    // The stream ended without a last output to finish behind: the final block alone.
    unsigned fin = 0;
    if ((rc = si->crypto->encData(1, nullptr, 0, cuDataStreamData(&si->verbBuf), &fin)) != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Error encrypting last bytes %d\n", rc);
      dropCipher(si);
      return rc;
    }
    if (fin) {
      si->totalSent += fin;
      rc = sendFilled(ds, &si->verbBuf, fin);
      if (rc != 0) return rc;
    }
  }
  cuDataStreamDrop(&si->verbBuf);
  return 0;
}

int apiSendData(DSDATA* ds, apiSendInfo* si, const unsigned char* src, uint32_t len) {
  apiSendDescr* so = si->sendObj;
  so->bytesTaken = 0;
  if (si->distDedup) return DedupRead(ds->sessP, src, len, &so->bytesTaken, ds, so->compressType);
  if (so->compressType == 0 && so->encrypt) return EncrUncompressedObjSend(ds, si, src, len, &so->bytesTaken);
  if (so->compressType == 0) {
    PerfMon* pm = ds->perfMonP;
    if (pm) pm->setKVTStart();
    const int rc = UncompressedObjSend(ds, si, src, len, &so->bytesTaken);
    if (pm) pm->setKVTEnd();
    return rc;
  }
  if (so->encrypt) return EncrCompressedObjSend(ds, si, src, len, &so->bytesTaken);
  return CompressedObjSend(ds, si, src, len, &so->bytesTaken);
}

}  // namespace

int16_t apiBufferObject(DSDATA* ds) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!si) return ZOR_RC_BAD_CALL_SEQUENCE;
  return si->sizeEstimate == 0 ? ZOR_RC_SIZEEST_ZERO : 0;
}

int apiBufferSendPrefix(DSDATA* ds) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!si || si->prefixDone) return 0;
  Sess_o* s = ds->sessP;
  unsigned char* v = s->sessGetBufferP();
  if (!v) return RC_SESSION_GONE;
  const uint32_t h = hdrLen(s);
  v[h] = STREAM_PLAIN;
  uint32_t produced = 0, consumed = 0;
  ApiObjRead(si, nullptr, 0, v + h + 1, kHdrBlock, &produced, &consumed);
  si->reserve = 0;
  // The buffers' own sends check the Confirm timer, not their stream's prefix.
  const int rc = apiSendDataVerb(ds, v, produced + 1, false);
  if (rc != 0) {
    // Not sent: the object's next request sends the prefix again.
    si->prefixDone = 0;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendBufferData: sessSendVerb:header rc = %d\n", rc);
    return rc;
  }
  si->totalRead += produced + 1;
  return 0;
}

void apiBufferCounted(DSDATA* ds, uint64_t bytes) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (si) si->totalRead += bytes;
}

void apiBufferCopied(DSDATA* ds, const unsigned char* data, uint32_t bytes) {
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (si) testCopy(si->sendFile, data, bytes);
}

// The object was bound under the same name and object type: 0, else 2301.
static int16_t IsBindMcDone(const apiBindInfo* b, const kvtObjName* n) {
  if (!b || strcmp(b->name.fs, n->fs) != 0 || strcmp(b->name.hl, n->hl) != 0 || strcmp(b->name.ll, n->ll) != 0 ||
      b->name.objType != n->objType)
    return ZOR_RC_BIND_MISMATCH;
  return 0;
}

// A new send description for the object (the previous one released): 0 or 102.
static int16_t InitSendInfo(DSDATA* ds) {
  apiReleaseSendInfo(ds);
  auto* si = static_cast<apiSendInfo*>(calloc(1, sizeof(apiSendInfo)));
  auto* so = static_cast<apiSendDescr*>(calloc(1, sizeof(apiSendDescr)));
  if (!si || !so) {
    free(si);
    free(so);
    return ZOR_RC_NO_MEMORY;
  }
  si->sendObj = so;
  ds->sendInfo = si;
  return 0;
}

// One block of the object's data through the data send; a null block only clears what
// was taken.  On success the block tells how much of it was taken.
static int sendDataOnly(DSDATA* ds, apiSendInfo* si, DataBlk* blk) {
  if (!blk) {
    si->sendObj->bytesTaken = 0;
    return 0;
  }
  const int rc = apiSendData(ds, si, reinterpret_cast<const unsigned char*>(blk->bufferPtr), blk->bufferLen);
  if (rc == 0) blk->numBytes = si->sendObj->bytesTaken;
  return rc;
}

int16_t ParmSyntaxCheck(DSDATA* ds, int sendType, void* sendBuff, const kvtObjName* n, const kvtObjAttr* attr) {
  if (!n) return ZOR_RC_NULL_OBJNAME;
  if (strnlen(n->fs, sizeof n->fs) > ZOR_MAX_FSNAME_LENGTH) return ZOR_RC_FSNAME_TOOLONG;
  if (hasWildcard(n->fs)) return ZOR_RC_WILDCARD_CHAR;
  // The name record holds at most 1,024 high-level and 256 low-level characters (its
  // layout is what callers build): a part that fills its array without a terminator is
  // the one too long, and nothing past the array is read.
  if (strnlen(n->hl, sizeof n->hl) > ZOR_MAX_HL_LENGTH) return ZOR_RC_HLNAME_TOOLONG;
  if (hasWildcard(n->hl) && !(ds->optP && ds->optP->allowWildcardCh == 1)) return ZOR_RC_WILDCARD_CHAR;
  if (strnlen(n->ll, sizeof n->ll) > ZOR_MAX_LL_LENGTH) return ZOR_RC_LLNAME_TOOLONG;
  int16_t rc = checkDirDel(n);
  if (rc != 0) return rc;
  if (hasWildcard(n->ll)) return ZOR_RC_WILDCARD_CHAR;
  if (!attr) return ZOR_RC_NULL_OBJATTR;
  if (attr->stVersion < 2 || attr->stVersion > 4) return ZOR_RC_NEEDS_VERSION;
  if (attr->objInfoLen > 255) return ZOR_RC_OBJINFO_TOOLONG;
  if (isBackupKind(sendType)) {
    if (!backupType(n->objType)) return ZOR_RC_INVALID_OBJTYPE;
  } else if (isArchiveKind(sendType)) {
    if (n->objType != 1 && n->objType != 2) return ZOR_RC_INVALID_OBJTYPE;
    const auto* a = static_cast<const kvtSendArchiveData*>(sendBuff);
    if (a && a->descr && strnlen(a->descr, 256) > 255) return ZOR_RC_DESCR_TOOLONG;
  } else {
    return ZOR_RC_INVALID_SENDTYPE;
  }
  return 0;
}

namespace {

// A management-class override of the object's attributes replaces the binding: 0 or a code.
int16_t CheckMcOverride(DSDATA* ds, int sendType, const kvtObjAttr* attr) {
  if (attr->stVersion < 2 || !attr->mcnameP || !attr->mcnameP[0]) return 0;
  if (strnlen(attr->mcnameP, 31) > 30) return ZOR_RC_INVALID_MCNAME;
  char name[31];
  size_t i = 0;
  for (; attr->mcnameP[i]; ++i) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(attr->mcnameP[i])));
  name[i] = '\0';
  policyObject_t* p = ds->sessP->sessGetPolicyObject();
  S_mclass* mc = p && p->psqGetMC ? p->psqGetMC(p, name, 1) : nullptr;
  if (!mc) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Mgmt class (%s) not found\n", name);
    return ZOR_RC_INVALID_MCNAME;
  }
  // The binding takes the class and its copy group only once the override holds.
  auto* b = static_cast<apiBindInfo*>(ds->bindInfo);
  const auto take = [&](const auto* cg) {
    b->mcNumber = mc->number;
    optCopyText(b->mcName, sizeof b->mcName, mc->name ? mc->name : "");
    b->hasCG = 1;
    b->cgNumber = cg->number;
    optCopyText(b->cgDestination, sizeof b->cgDestination, cg->destination);
    optCopyText(b->cgName, sizeof b->cgName, cg->name ? cg->name : "");
    b->cgDedup = cg->dedupData;
  };
  if (isBackupKind(sendType)) {
    if (!mc->backupCG || !mc->backupCG->destination) return RC_NO_COPYGROUP;
    take(mc->backupCG);
  } else if (isArchiveKind(sendType)) {
    if (!mc->archiveCG || !mc->archiveCG->destination) return RC_NO_ARCH_CLASS;
    take(mc->archiveCG);
  } else {
    return ZOR_RC_INVALID_SENDTYPE;
  }
  return 0;
}

// The object's name for the insert verb, with its filespace's id and code-set type and
// the handle's delimiter: null when there is no memory.
fileSpec_t* newObjectSpec(DSDATA* ds, _CorrSInfo* e, const char* fs, const char* hl, const char* ll) {
  fileSpec_t* f = fmNewFileSpec(fs, hl, ll);
  if (!f) return nullptr;
  fmSetfsID(f, ds->fsTable->ctGetfsID(e));
  fmSetFsCsType(f, static_cast<uint8_t>(ds->fsTable->ctGetFsCsType(e)));
  fmSetDirDelimiter(f, ds->dirDelimiter);
  return f;
}

// The object's attributes in wire form, its insert verb and its first data: 0, or the
// code of the verb or of the data send.  The name is the one bound just before.
int16_t apiSendObj(S_DSANCHOR* a, DataBlk* blk) {
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  auto* b = static_cast<apiBindInfo*>(ds->bindInfo);
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  if (!s || !t || !b || !si || !si->sendObj->fileSpec || !ds->fsTable) return ZOR_RC_UNEXPECTED;
  apiSendDescr* so = si->sendObj;
  const kvtObjName* n = &b->name;
  const kvtObjAttr* attr = &so->objAttr;
  _CorrSInfo* e = n->fs[0] ? ds->fsTable->ctFindItem(0, n->fs) : nullptr;
  if (!e) return ZOR_RC_FS_NOT_REGISTERED;
  const uint16_t infoLen = attr->objInfoLen;
  si->wireAttrib = static_cast<unsigned char*>(malloc(kWireAttrHdr + infoLen));
  if (!si->wireAttrib) return ZOR_RC_NO_MEMORY;
  ApiAttribToNet(si->wireAttrib, infoLen, si->sizeEstimate, ds->applType, so->compressType,
                 so->encrypt ? ds->encrType : 0, si->distDedup);
  if (infoLen && attr->objInfo) memcpy(si->wireAttrib + kWireAttrHdr, attr->objInfo, infoLen);
  si->wireLen = static_cast<uint16_t>(kWireAttrHdr + infoLen);
  if (!backupType(n->objType)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendObj: invalid objType: 0%x\n", n->objType);
    return ZOR_RC_INVALID_OBJTYPE;
  }
  // The key the library generated goes to the server with the object (enciphered under the
  // session's key by the insert verb), so that any later session can restore it.
  const auto attachKey = [&](fileSpec_t* f) {
    return so->encrypt && ds->clientEncrKey[0] ? fmSetClientEncrKey(f, ds->clientEncrKey) : 0;
  };
  int rc = attachKey(so->fileSpec);
  if (rc != 0) return static_cast<int16_t>(rc);
  char* owner = so->objAttr.owner;
  if (isArchiveKind(so->sendType)) {
    rc = cuArchIns(s, so->fileSpec, n->objType, b->mcNumber, b->cgNumber, owner, so->archDescr, si->wireAttrib,
                   si->wireLen, si->sizeEstimate, static_cast<uint8_t>(so->mountWait));
  } else {
    // The first object after a group was opened is its temporary leader, stored under
    // a reserved name until the group is closed.
    if (t->groupLeaderPending) {
      const char d = ds->dirDelimiter;
      std::string hl = std::string(n->hl) + std::string(3, d) + "KVT_TEMP_GROUP_LEADER" + t->groupTag;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "apiSendObj: uniqueGroupTag is %s\n", t->groupTag);
      if (hl.size() > 5999) return ZOR_RC_NULL_PARM;
      fmDeleteFileSpec(so->fileSpec);
      so->fileSpec = newObjectSpec(ds, e, n->fs, hl.c_str(), n->ll);
      if (!so->fileSpec) return ZOR_RC_NO_MEMORY;
      if ((rc = attachKey(so->fileSpec)) != 0) return static_cast<int16_t>(rc);
      t->groupLeaderPending = 0;
      t->groupInTxn = 1;
    }
    rc = cuBackInsEnh(s, so->fileSpec, n->objType, b->mcNumber, b->cgNumber, owner, si->wireAttrib, si->wireLen,
                      si->sizeEstimate, static_cast<uint8_t>(so->mountWait), nullptr, nullptr, 0, nullptr, 0);
  }
  if (rc != 0) return static_cast<int16_t>(rc);
  if (si->sizeEstimate != 0 && blk && blk->bufferLen != 0 && blk->bufferPtr)
    return static_cast<int16_t>(
        apiSendData(ds, si, reinterpret_cast<const unsigned char*>(blk->bufferPtr), blk->bufferLen));
  so->bytesTaken = 0;
  so->verbCount = 0;
  return 0;
}

// The object send with the call's first block; the verb counter starts again.
int16_t ApiSendIt(S_DSANCHOR* a, DataBlk* blk) {
  static_cast<apiSendInfo*>(a->dsData->sendInfo)->sendObj->verbCount = 0;
  return apiSendObj(a, blk);
}

// Encryption: the handle's cipher for the objects the encryption rules include; an object
// enciphered is not deduplicated.
void chooseEncryption(DSDATA* ds, apiSendInfo* si, const kvtObjName* n) {
  apiSendDescr* so = si->sendObj;
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  so->encrypt = 0;
  // Other object types of a backup only under the test flag with generated keys.
  const bool backup = isBackupKind(so->sendType);
  const bool imageEncrypt = TEST_ENABLEIMAGEENCRYPT.on && ds->optP && ds->optP->encryptKey == kEncryptKeyGenerate;
  if (ds->encrType == 0 || (backup && n->objType != 1 && n->objType != 2 && !imageEncrypt)) return;
  std::string path = std::string(n->fs) + n->hl + n->ll;
  for (char& c : path)
    if (c == ds->dirDelimiter) c = '/';
  const mxInclExcl* list = ds->optP && ds->optP->includeExclude ? ds->optP->includeExclude->fileInExList : nullptr;
  const char* who = backup ? "apiBackObj" : "apiArchObj";
  if (checkIncludeExclude(list, path.c_str(), IE_FN_ENCRYPT, 1, 0) != IE_MODE_INCLUDE) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: file %s has been excluded for encryption\n", who, path.c_str());
    return;
  }
  so->encrypt = 1;
  si->reserve = 11;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: file %s has been included for encryption\n", who, path.c_str());
  if (si->distDedup) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: set distDedup to false becuase of encryption\n", who);
    apiDedupEndObject(ds, si);
    si->distDedup = 0;
    if (t->objCount == 0) t->dedupTxn = 0;
  }
}

// Compression: only of data the caller did not compress, above 2,048 bytes and not in
// lent buffers; the client's wish against the server's rule, then the compression rules.
void chooseCompression(DSDATA* ds, apiSendInfo* si, const kvtObjName* n, const kvtObjAttr* attr, uint64_t ruleSize) {
  apiSendDescr* so = si->sendObj;
  so->compressType = 0;
  if (attr->objCompressed || ruleSize <= 2048 || ds->useKvtBuffers) return;
  const bool backup = isBackupKind(so->sendType);
  int wish = ds->optP ? ds->optP->compression : 0;
  if (backup && attr->stVersion > 2) {
    if (attr->compressOw == 1) wish = 1;
    else if (attr->compressOw == 2) wish = 0;
  }
  const uint8_t srv = static_cast<SessionObject*>(ds->sessP)->sessGetUint8(SESS_ATTR_COMPRESSION);
  if (!(srv == 1 || (srv == 3 && wish))) return;
  so->compressType = COMPRESS_LZW;
  so->compressAlways = backup && attr->stVersion > 2 ? attr->compressAlwaysOw : 0;
  const std::string path = std::string(n->fs) + n->hl + n->ll;
  const mxInclExcl* list = ds->optP && ds->optP->includeExclude ? ds->optP->includeExclude->fileInExList : nullptr;
  if (checkIncludeExclude(list, path.c_str(), IE_FN_COMPRESS, 1, 0) == IE_MODE_EXCLUDE) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "file (%s%s%s) excluded from compression.\n", n->fs, n->hl, n->ll);
    so->compressType = 0;
    so->compressAlways = 0;
  }
}

// The send description of a backup (descr null) or an archive object, its decisions, the
// transaction limits, the object send and its bookkeeping.
int16_t describeAndSend(S_DSANCHOR* a, apiSendInfo* si, int sendType, const char* descr, const kvtObjName* n,
                        const kvtObjAttr* attr, const char* owner, DataBlk* blk) {
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  auto* b = static_cast<apiBindInfo*>(ds->bindInfo);
  apiSendDescr* so = si->sendObj;
  const bool backup = isBackupKind(sendType);
  so->sendType = sendType;
  so->objType = n->objType;
  so->objAttr = *attr;
  optCopyText(so->objAttr.owner, sizeof so->objAttr.owner, owner);
  so->verbCount = so->bytesTaken = 0;
  so->cmpLastOut = so->cmpCallBytes = so->cmpStep = 0;
  if (!backup && !(so->archDescr = strdup(descr ? descr : ""))) return ZOR_RC_NO_MEMORY;
  // The data size of the transaction rules: an estimate of 4 GiB or more counts as
  // 2049 for the "above 2,048" rules; the server's deduplicated-transaction limit uses the
  // whole estimate, as 2049 would let an object of any size past it.
  const bool data = backup ? carriesData(n->objType) : n->objType == 1;
  uint64_t dataSize = 0;
  if (data && si->sizeEstimate != 0) dataSize = si->sizeEstimate + 10;
  // Kept 64 bits wide: an estimate just short of 4 GiB plus 10 would wrap to a few bytes.
  const uint64_t ruleSize = attr->sizeEst.hi != 0 ? 2049 : dataSize;
  si->dataSize = dataSize;
  if (!backup && n->objType == 1 && !b->hasCG) return ZOR_RC_NO_ARCH_COPYGROUP;
  chooseEncryption(ds, si, n);
  // A server that announces no object limit (0) would refuse every object of every new
  // transaction, and a caller that starts a new one at 2070 would never end: 0 is no limit.
  const uint16_t maxObjs = s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT);
  if (t->objCount >= maxObjs && maxObjs != 0) return ZOR_RC_TXN_LIMIT;
  if ((si->distDedup != 0) != (t->dedupTxn != 0) && ruleSize > dedupMinSize()) return ZOR_RC_TXN_LIMIT;
  if (dataSize != 0 && t->destination && b->hasCG && strcmp(t->destination, b->cgDestination) != 0)
    return ZOR_RC_TXN_LIMIT;
  const uint64_t maxDedupTxn = s->sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE);
  if (t->dedupTxn && dataSize + t->txnBytes >= maxDedupTxn) return ZOR_RC_DEDUP_TXN_FULL;
  t->txnKind = backup ? 1 : 2;
  optCopyText(t->fsName, sizeof t->fsName, n->fs);
  so->mountWait = (sendType == stBackup || sendType == stArchive) && ds->optP && ds->optP->tapePrompt ? 1 : 2;
  chooseCompression(ds, si, n, attr, ruleSize);
  // An object declared empty is neither compressed nor enciphered.
  if (si->sizeEstimate == 0) {
    so->compressType = 0;
    so->encrypt = 0;
    si->reserve = 1;
  }
  const int16_t rc = ApiSendIt(a, blk);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "apiBackObj: ApiSendIt rc = %d\n", rc);
    return rc;
  }
  // Every kind reports what it took: a block whose data went with the insert verb but
  // that reported 0 taken would be sent again by the caller, doubling the object's data.
  if (blk) blk->numBytes = so->bytesTaken;
  if (backup && !(n->objType == 1 || n->objType == 2 || n->objType == 6 || (n->objType >= 15 && n->objType <= 18) ||
                  n->objType == 252))
    ++t->objCount;
  if (dataSize != 0 && !t->destination && b->hasCG) t->destination = strdup(b->cgDestination);
  return 0;
}

int16_t apiBackObj(S_DSANCHOR* a, apiSendInfo* si, int sendType, const kvtObjName* n, const kvtObjAttr* attr,
                   const char* owner, DataBlk* blk) {
  return describeAndSend(a, si, sendType, nullptr, n, attr, owner, blk);
}

int16_t apiArchObj(S_DSANCHOR* a, apiSendInfo* si, int sendType, const char* descr, const kvtObjName* n,
                   const kvtObjAttr* attr, const char* owner, DataBlk* blk) {
  return describeAndSend(a, si, sendType, descr, n, attr, owner, blk);
}

// The owner and filespace rules, the object's name, then the backup or archive send.
int16_t ProcessObj(S_DSANCHOR* a, apiSendInfo* si, int sendType, void* sendBuff, kvtObjName* n, kvtObjAttr* attr,
                        DataBlk* blk) {
  DSDATA* ds = a->dsData;
  auto* s = static_cast<SessionObject*>(ds->sessP);
  const bool nas = strcmp(ds->applType, "KVTNAS") == 0;
  // Owner: the session's owner fills an empty one and no other is accepted.
  char owner[ZOR_MAX_OWNER_LENGTH + 1];
  optCopyText(owner, sizeof owner, attr->owner);
  const char* sessOwner = s->sessGetString(SESS_ATTR_OWNER);
  if (sessOwner && sessOwner[0] && !nas) {
    if (!owner[0]) optCopyText(owner, sizeof owner, sessOwner);
    if (strcmp(owner, sessOwner) != 0) return ZOR_RC_INVALID_OWNER;
  }
  _CorrSInfo* e = ds->fsTable && n->fs[0] ? ds->fsTable->ctFindItem(0, n->fs) : nullptr;
  if (!e) return ZOR_RC_FS_NOT_REGISTERED;
  if (!(si->sendObj->fileSpec = newObjectSpec(ds, e, n->fs, n->hl, n->ll))) return ZOR_RC_NO_MEMORY;
  int16_t rc;
  if (isBackupKind(sendType)) {
    rc = backupType(n->objType) ? apiBackObj(a, si, sendType, n, attr, owner, blk) : ZOR_RC_INVALID_OBJTYPE;
  } else if (n->objType != 1 && n->objType != 2) {
    rc = ZOR_RC_INVALID_OBJTYPE;
  } else {
    const auto* ad = static_cast<const kvtSendArchiveData*>(sendBuff);
    rc = ad && ad->stVersion != 1 ? ZOR_RC_NEEDS_VERSION
                                  : apiArchObj(a, si, sendType, ad ? ad->descr : nullptr, n, attr, owner, blk);
  }
  fmDeleteFileSpec(si->sendObj->fileSpec);
  si->sendObj->fileSpec = nullptr;
  if (rc != 0)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Error %d from ProcessObj of %s file '%s%s%s'\n", rc,
             isBackupKind(sendType) ? "Backup" : "Archive", n->fs, n->hl, n->ll);
  return rc;
}

}  // namespace

extern "C" {

int16_t kvtSendObj(kvtUint32_t handle, kvtSendType sendType, void* sendBuff, kvtObjName* n, kvtObjAttr* attr,
                   DataBlk* blk) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendObj ENTRY: zorHandle=%d sendType=%d\n", static_cast<int>(handle),
           static_cast<int>(sendType));
  const CallCategory category(instrAPISendData);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0 && blk) {
    if (blk->stVersion < 1 || blk->stVersion > 3) rc = ZOR_RC_NEEDS_VERSION;
    else if (ds->useKvtBuffers) rc = ZOR_RC_BUFF_MODE_CONFLICT;  // the lent buffers carry the data
    else blk->numBytes = 0;
  }
  if (rc == 0 && n) n->dirDelimiter = ds->dirDelimiter;
  if (rc == 0) rc = ParmSyntaxCheck(ds, sendType, sendBuff, n, attr);
  if (rc == 0) rc = anRunStateMachine(a, EV_SEND_OBJ);
  auto* b = rc == 0 ? static_cast<apiBindInfo*>(ds->bindInfo) : nullptr;
  if (rc == 0) rc = IsBindMcDone(b, n);
  if (rc == 0) rc = CheckMcOverride(ds, sendType, attr);
  // The handle's deduplication object, made at its first object with the option on.
  if (rc == 0 && ds->optP && ds->optP->deduplication && !ds->dedupP) {
    int allowed = 1;
    rc = static_cast<int16_t>(apiDedupSetUp(ds, a, "zorSendObj", &allowed));
  }
  if (rc == 0) {
    rc = InitSendInfo(ds);
    auto* si = rc == 0 ? static_cast<apiSendInfo*>(ds->sendInfo) : nullptr;
    if (si) {
      si->reserve = 1;
      if (blk && blk->stVersion >= 3 && TEST_APINETWORKDELAY.on) si->networkDelay = blk->networkDelay;
      si->sizeEstimate = (static_cast<uint64_t>(attr->sizeEst.hi) << 32) | attr->sizeEst.lo;
      openTestCopies(si, ds->optP ? ds->optP->logDir : nullptr, n->ll);
      // Client-side deduplication: the option, the server, the copy group, the size and the
      // object's own wish, then the deduplication and encryption rules and the server's limit.
      const uint64_t est = si->sizeEstimate;
      const bool option = ds->optP && ds->optP->deduplication;
      const bool server = ds->sessP->sessTestFuncMap(SESS_FUNC_DEDUP) != 0;
      const bool disabled = attr->stVersion >= 4 && attr->disableDeduplication;
      const uint64_t maxTxn = static_cast<SessionObject*>(ds->sessP)->sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE);
      const std::string path = std::string(n->fs) + n->hl + n->ll;
      int dedupRule = 0, encryptRule = 0;
      if (option && server && b->cgDedup && est > dedupMinSize() && !disabled) {
        const mxInclExcl* list = ds->optP->includeExclude ? ds->optP->includeExclude->fileInExList : nullptr;
        dedupRule = checkIncludeExclude(list, path.c_str(), IE_FN_DEDUP, 1, 0);
        if (dedupRule != 2) encryptRule = checkIncludeExclude(list, path.c_str(), IE_FN_ENCRYPT, 1, 0);
        si->distDedup = dedupRule != 2 && encryptRule != IE_MODE_INCLUDE ? 1 : 0;
        if (si->distDedup && maxTxn <= est) si->distDedup = 0;
        auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
        if (si->distDedup && t && t->objCount == 0) t->dedupTxn = 1;
      }
      TRACE_VA(TR_API, trSrcFile, __LINE__,
               "zorSendObj: distDedup %d for %s (option %d, server %d, copy group %d, size %llu, minimum %llu, "
               "disabled %d, dedup rule %d, encryption rule %d, limit %llu)\n",
               si->distDedup, path.c_str(), option ? 1 : 0, server ? 1 : 0, b->cgDedup ? 1 : 0,
               static_cast<unsigned long long>(est), static_cast<unsigned long long>(dedupMinSize()),
               disabled ? 1 : 0, dedupRule, encryptRule, static_cast<unsigned long long>(maxTxn));
      // The object's own deduplication state: the Rabin mask for its size and its digest.
      if (si->distDedup) {
        rc = static_cast<int16_t>(apiDedupStartObject(ds, si, est));
        if (rc != 0) si->distDedup = 0;
      }
      PerfMon* pm = rc == 0 ? ds->perfMonP : nullptr;
      if (pm) {
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        pm->setZORStart(now);
        pm->recordFileInfo(path.c_str(), handle, now, "B");
        pm->setKVTStart();
      }
      if (rc == 0) rc = ProcessObj(a, si, sendType, sendBuff, n, attr, blk);
      // The data the call's own block gave, as far as it was taken.
      if (rc == 0 && blk && blk->bufferPtr && ds->sendInfo == si)
        testCopy(si->appFile, reinterpret_cast<const unsigned char*>(blk->bufferPtr), blk->numBytes);
      if (pm) {
        pm->setKVTEnd();
        pm->setZOREnd();
        pm->calcInfo(blk ? blk->bufferLen : 0, blk ? blk->numBytes : 0);
        if (rc != 0) pm->recordMessage("file", nullptr, static_cast<uint32_t>(time(nullptr)), "ProcessObj", rc);
      }
    }
  }
  if (rc == 0) rc = anFinishStateMachine(a);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorSendObj", rc);
  return rc;
}

int16_t kvtSendData(kvtUint32_t handle, DataBlk* blk) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendData ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  const CallCategory category(instrAPISendData);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0) rc = anRunStateMachine(a, EV_SEND_DATA);
  if (rc == 0 && blk) {
    if (blk->stVersion < 1 || blk->stVersion > 3) rc = ZOR_RC_NEEDS_VERSION;
    else blk->numBytes = 0;
  }
  auto* si = ds ? static_cast<apiSendInfo*>(ds->sendInfo) : nullptr;
  const bool hasData = blk && blk->bufferLen != 0 && blk->bufferPtr;
  if (rc == 0 && (hasData || !blk)) {
    // A null block passes the same refusals and then sends nothing.
    if (ds->useKvtBuffers) {
      rc = ZOR_RC_BAD_CALL_SEQUENCE;
    } else if (!si) {
      if (hasData) rc = ZOR_RC_BAD_CALL_SEQUENCE;
    } else if (si->sizeEstimate == 0) {
      rc = ZOR_RC_SIZEEST_ZERO;
    } else if (ds->optP && ds->optP->optIsSnapriftManager() && !TEST_ENABLEVS.on) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorSendData : Don't allow data to be sent to Snaprift Manager!\n");
      rc = ZOR_RC_BAD_CALL_SEQUENCE;
    }
  }
  if (rc == 0 && hasData) {
    {
      testCopy(si->appFile, reinterpret_cast<const unsigned char*>(blk->bufferPtr), blk->bufferLen);
      si->sendObj->cmpCallBytes = 0;
      si->grewTraced = 0;
      PerfMon* pm = ds->perfMonP;
      if (pm) {
        pm->setZORStart(static_cast<uint32_t>(time(nullptr)));
        pm->setKVTStart();
      }
      rc = static_cast<int16_t>(sendDataOnly(ds, si, blk));
      if (rc == 0 && blk->stVersion >= 2) blk->numBytesCompressed = si->sendObj->cmpCallBytes;
      if (pm) {
        pm->setKVTEnd();
        pm->setZOREnd();
        pm->calcInfo(blk->numBytes, blk->bufferLen);  // bytes taken, then the buffer length
      }
      // The data went; a deduplicated transaction at the server's size limit ends here.
      auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
      const uint64_t maxDedupTxn =
          ds->sessP ? static_cast<SessionObject*>(ds->sessP)->sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE) : 0;
      if (rc == 0 && t && t->dedupTxn && si->totalRead >= maxDedupTxn)
        rc = ZOR_RC_DEDUP_TXN_FULL;
    }
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorSendData", rc);
  return rc;
}

int16_t kvtEndSendObjEx(kvtEndSendObjExIn_t* in, kvtEndSendObjExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndSendObjEx ENTRY: zorHandle=%d\n", static_cast<int>(in->kvtHandle));
  const CallCategory category(instrAPISendData);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  DSDATA* ds = rc == 0 ? a->dsData : nullptr;
  if (rc == 0) rc = anRunStateMachine(a, EV_END_SENDOBJ);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndSendObjEx", rc);
    return rc;
  }
  auto* si = static_cast<apiSendInfo*>(ds->sendInfo);
  auto* t = static_cast<apiTxnInfo*>(ds->txnInfo);
  if (t) ++t->objCount;
  int16_t dataRc = 0;
  if (si) {
    // The end of the data: an empty block flushes what the compressor holds.  The lent
    // buffers are the whole stream of an object with data.
    if (!ds->useKvtBuffers || si->sizeEstimate == 0) {
      DataBlk end{};
      end.stVersion = 3;
      dataRc = static_cast<int16_t>(sendDataOnly(ds, si, &end));
    }
    const bool compressed = si->sendObj->compressType != 0;
    const bool encrypted = si->sendObj->encrypt != 0;
    const uint64_t overhead = encrypted ? (compressed ? 0 : 21) : (compressed ? 10 : 11);
    const bool deduped = si->distDedup != 0;
    uint8_t encryptionType = 0;
    if (encrypted) {
      // Key source: 0x02 the generated key, 0x01 the user's; algorithm: 0x10 AES-256, 0x08 AES-128, 0x04 DES.
      encryptionType = (ds->encrType & 0x40) ? 0x02 : 0x01;
      encryptionType |= (ds->encrType & 0x04) ? 0x10 : (ds->encrType & 0x02) ? 0x08 : 0x04;
    }
    if (si->totalRead > 0 && !deduped) si->totalRead = si->totalRead > overhead ? si->totalRead - overhead : 0;
    if (t) t->txnBytes += si->totalRead;
    out->totalBytesSent.hi = static_cast<uint32_t>(si->totalRead >> 32);
    out->totalBytesSent.lo = static_cast<uint32_t>(si->totalRead);
    out->objCompressed = compressed ? 1 : 0;
    out->totalCompressSize.hi = static_cast<uint32_t>(si->totalSent >> 32);
    out->totalCompressSize.lo = static_cast<uint32_t>(si->totalSent);
    // Through a storage agent the agent counts the bytes that went LAN-free.
    // A failed statistics query leaves the count at 0: the object itself was stored.
    uint64_t lanFree = 0;
    unsigned long w[4] = {};
    int src = 0;
    const bool viaAgent = apiAgentStats(ds->sessP, w, &src);
    if (viaAgent) {
      if (src == 0)
        lanFree = w[2] > overhead ? w[2] - overhead : 0;
      else
        TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndSendObjEx: the storage agent's statistics failed, rc = %d\n", src);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndSendObjEx: totalLFBytesSent : %llu\n",
               static_cast<unsigned long long>(lanFree));
    }
    out->totalLFBytesSent.hi = static_cast<uint32_t>(lanFree >> 32);
    out->totalLFBytesSent.lo = static_cast<uint32_t>(lanFree);
    // A database application's registration lets its next queries skip the tables of
    // contents only until its first object ends.
    if (auto* q = static_cast<apiQueryInfo*>(ds->queryInfo)) q->sqlInBackup = 0;
    if (out->stVersion >= 2) out->encryptionType = encryptionType;
    if (out->stVersion >= 3) {
      out->objDeduplicated = deduped ? 1 : 0;
      const uint64_t dd = deduped ? si->dedupTotal : 0;
      out->totalDedupSize.hi = static_cast<uint32_t>(dd >> 32);
      out->totalDedupSize.lo = static_cast<uint32_t>(dd);
    }
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndSendObjEx: totalRead %llu totalSent %llu compressed %d\n",
             static_cast<unsigned long long>(si->totalRead), static_cast<unsigned long long>(si->totalSent),
             compressed ? 1 : 0);
    if (PerfMon* pm = ds->perfMonP) {
      const uint32_t now = static_cast<uint32_t>(time(nullptr));
      if (dataRc != 0) pm->recordMessage("file", nullptr, now, "zorEndSendObjEx", dataRc);
      const uint64_t stored = compressed ? si->totalSent : deduped ? si->dedupTotal : si->totalRead;
      pm->recordFileFinishInfo(now, si->totalRead, stored);
      pm->setFileAttributes(viaAgent ? 1 : 0, encrypted ? 1 : 0, compressed ? 1 : 0, deduped ? 1 : 0);
    }
    apiReleaseSendInfo(ds);
  }
  const int16_t commit = anFinishStateMachine(a);
  rc = dataRc != 0 ? dataRc : commit;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorEndSendObjEx", rc);
  return rc;
}

int16_t kvtEndSendObj(kvtUint32_t handle) {
  kvtEndSendObjExIn_t in;
  kvtEndSendObjExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  out.stVersion = 3;
  return kvtEndSendObjEx(&in, &out);
}

int16_t zorSendObj(zorUint32_t handle, kvtSendType sendType, void* sendBuff, S_zorObjName* n, zorObjAttr* attr,
                   DataBlk* blk) {
  // The class name and the description are copied whole: their length checks are the
  // object send's.
  kvtObjAttr kattr;
  char mcName[ZOR_MAX_MC_LENGTH + 1];
  std::string mcCopy;
  if (attr) {
    zorObjAttr2kvtObjAttr(&kattr, mcName, attr, true);
    if (attr->mcnameP && attr->mcnameP[0]) {
      mcCopy = attr->mcnameP;
      kattr.mcnameP = mcCopy.data();
    }
  }
  kvtSendArchiveData arch;
  std::string descr;
  kvtSendArchiveData* archP = nullptr;
  if ((sendType == stArchive || sendType == stArchiveMountWait) && sendBuff) {
    const auto* old = static_cast<const zorSendArchiveData*>(sendBuff);
    if (old->descr && old->descr[0]) descr = old->descr;
    arch.stVersion = kvtSendArchiveDataVersion;
    arch.descr = descr.data();
    archP = &arch;
  }
  kvtObjName kn;
  const int16_t rc = objName2kvtObjName(&kn, n);
  if (rc != 0) return rc;
  return kvtSendObj(handle, sendType, archP, &kn, attr ? &kattr : nullptr, blk);
}

int16_t zorSendData(zorUint32_t handle, DataBlk* blk) { return kvtSendData(handle, blk); }

int16_t zorEndSendObj(zorUint32_t handle) { return kvtEndSendObj(handle); }

// The totals come back as far as the caller's record version reaches.
int16_t zorEndSendObjEx(zorEndSendObjExIn_t* in, zorEndSendObjExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  kvtEndSendObjExIn_t kin;
  kvtEndSendObjExOut_t kout;
  memset(&kin, 0, sizeof kin);
  memset(&kout, 0, sizeof kout);
  kin.stVersion = 1;
  kin.kvtHandle = in->zorHandle;
  kout.stVersion = kvtEndSendObjExOutVersion;
  const int16_t rc = kvtEndSendObjEx(&kin, &kout);
  out->totalBytesSent = kout.totalBytesSent;
  out->objCompressed = kout.objCompressed;
  out->totalCompressSize = kout.totalCompressSize;
  out->totalLFBytesSent = kout.totalLFBytesSent;
  if (out->stVersion >= 2) out->encryptionType = kout.encryptionType;
  if (out->stVersion >= 3) {
    out->objDeduplicated = kout.objDeduplicated;
    out->totalDedupSize = kout.totalDedupSize;
  }
  return rc;
}

}  // extern "C"
