// The object sender: insert verb and data verbs of one object.
#include "common/ba/txn/txnsend.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/dedup/chunksqueeze.h"
#include "common/ba/txn/dsconfirm.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessattrids.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cudata.h"
#include "common/cu/cudatastream.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/frame/cuverb.h"
#include "common/dedup/dedup.h"
#include "common/enc/digest.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorec.h"
#include "common/fio/fiostream.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/mem/zormem.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "shared/compress/cmlzw.h"
#include "common/ut/trace.h"

namespace {

// This platform has no migrated files: the support flag and the stub mode are never set.
constexpr bool kMigrationSupport = false;
constexpr bool kMigrationStubMode = false;

constexpr uint64_t kRefreshSize = 104857600;  // 100 MiB
constexpr uint64_t kEnlargedEstimate = 102400;
constexpr uint16_t kCompressBits = 12;
// Objects from this size on have their stream digest taken on a thread of their own.
constexpr uint64_t kDigestLaneBytes = 256u << 10;
enum : uint8_t { OBJ_TYPE_FILE = 1, OBJ_TYPE_DIR = 2, OBJ_TYPE_GROUP_LEADER = 11 };
// The object type a file's name record may carry for itself, sent in place of a file's.
constexpr uint8_t kObjTypeOwn22 = 22;
enum : int { GROUP_ACTION_LEADER = 3, GROUP_TYPE_LEADER = 2 };
// The data buffer in KiB when the option gives none.
constexpr uint32_t kDefaultDiskBuffKiB = 32;
// The file-system types whose mount points have a text of their own.
constexpr int kFsTypeAfsMount = 4;
constexpr int kFsTypeDfsMount = 7;

bool kindIn(int k, std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// The kinds sdSendObj knows; any other is traced and goes with object type 0.
bool knownKind(int k) {
  return kindIn(k, {TXN_ITEM_FILE, TXN_ITEM_DIR, TXN_ITEM_SYMLINK, TXN_ITEM_ARCHIVE, TXN_ITEM_ATTRIB_ONLY,
                    TXN_ITEM_MIGR_OBJ, TXN_ITEM_FILE2, TXN_ITEM_MIGR_SRV, TXN_ITEM_ARCH_FOLLOW, TXN_ITEM_MIGR_SRV_DEL,
                    TXN_ITEM_ARCH_DIR, TXN_ITEM_MOUNTPOINT, TXN_ITEM_ARCH_LINK, TXN_ITEM_ARCH_LINK2,
                    TXN_ITEM_ARCH_DIR_UPD});
}
bool extendedVerbs(Sess_o* s) { return s && s->sessGetBool(SESS_ATTR_LARGE_BUFFERS); }

double nowUs() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec * 1e6 + t.tv_usec;
}

// Code 67; the callback's answer (140 without one).
int transfer(baStatusCallback_t cb, void* data, int32_t kind, uint64_t bytes, double us, uint8_t source) {
  if (!cb) return RC_CONTINUE;
  sdTransferReport_t r{kind, 0, bytes, us, source};
  return cb(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&r), data);
}

uint8_t copySer(const TxnBlock* item) {
  const Attrib& a = item->objAttrib;
  if (!a.mgmtClass) return item->serialization;
  if (txnItemBackupKind(item->type) && a.mgmtClass->backupCG) return a.mgmtClass->backupCG->copySer;
  if (txnItemArchiveKind(item->type) && a.mgmtClass->archiveCG) return a.mgmtClass->archiveCG->copySer;
  return item->serialization;
}

bool isDirRecord(const Attrib& a) {
  return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR &&
         ((a.type & ATTR_PLACE_MASK) == ATTR_PLACE_ORDINARY || (a.type & ATTR_PLACE_MASK) == ATTR_PLACE_MOUNTPT);
}

// The marker state of one object's reads.  The stream protocol is on when the server
// offers it and the test flag does not turn it off; a deduplicated object keeps its
// data's version byte and first block header out of the chunked bytes.
void startMarkers(Sess_o* s, sendMarkerState* sm, bool cacheHeaders) {
  memset(sm, 0, sizeof *sm);
  sm->enabled = s && s->sessTestFuncMap(SESS_FUNC_STREAM_PROTOCOL) && !TEST_DISABLE_STREAM_PROTOCOL.on ? 1 : 0;
  sm->cacheHeaders = sm->enabled && cacheHeaders ? 1 : 0;
}

// The read just made began the data sub-stream: its marker is due and not yet sent.
bool dataStreamBegins(const sendMarkerState& sm) { return sm.enabled && sm.sendDataMarker && !sm.dataMarkerSent; }

// The key a cipher of the session is made with.
const char* cipherKey(Sess_o* s, const char* keyText) {
  const clientOptions* o = sessOptions(s);
  const char* key = (o && o->encryptKey == 2) ? s->sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD) : keyText;
  return key ? key : "";
}

// Sends v as a data verb of total bytes and reports it; the confirm check follows.
int sendDataVerb(Sess_o* s, unsigned char* v, uint32_t total, baStatusCallback_t cb, void* data,
                 dsConfirmSet* confirm, uint8_t source) {
  const double t0 = nowUs();
  int rc = cuSendData(s, v, total);
  if (rc) return rc;
  int answer = transfer(cb, data, TIMER_SENT, total, nowUs() - t0, source);
  if (answer != RC_CONTINUE) return answer;
  return dsConfirmCheck(confirm, s);
}

struct Cipher {
  Crypto* c = nullptr;
  ~Cipher() {
    if (c) delete_Crypto(c);
  }
};

// The cipher of an encryption byte: 0 with *out set (null when not encrypted), or the failure.
int makeCipher(Sess_o* s, uint8_t encryption, const char* keyText, Cipher* out) {
  if (!encryption) return 0;
  const char bit = (encryption & 2) ? 2 : (encryption & 4) ? 4 : 1;
  int rc = 0;
  out->c = new_Crypto(bit, &rc);
  if (!out->c) return rc ? rc : RC_NO_MEMORY;
  return out->c->encDataInit(1, const_cast<char*>(cipherKey(s, keyText)));
}

// One object's stream being sent: its counters and the marker state of its reads.
struct Stream {
  Sess_o* s;
  fioStream_t* h;
  baStatusCallback_t cb;
  void* cbData;
  dsConfirmSet* confirm;
  Crypto* crypto;
  uint8_t compression;
  int compressAlways;
  uint64_t bytesRead = 0;
  uint64_t bytesSent = 0;
  sendMarkerState sm{};
  const char* keyText = nullptr;  // the cipher's key, for the stream of each sub-stream
  cuDataStream_t out{s, nullptr};  // the verb being filled
};

// Sends the verb being filled, total bytes with its header, and reports it from source:
// the session's code, or 0 with the callback's answer in *answer.
int sendStreamVerb(Stream& st, uint32_t total, uint8_t source, int* answer) {
  double us = 0;
  const int rc = cuDataStreamSend(&st.out, total - cuDataHdrLen(st.s), &us);
  if (rc == 0) *answer = transfer(st.cb, st.cbData, TIMER_SENT, total, us, source);
  return rc;
}

// The same, and the confirm check after a report the callback let go on.
int sendCheckedVerb(Stream& st, uint32_t total, uint8_t source) {
  int answer = RC_CONTINUE;
  const int rc = sendStreamVerb(st, total, source, &answer);
  if (rc) return rc;
  if (answer != RC_CONTINUE) return answer;
  return dsConfirmCheck(st.confirm, st.s);
}

// Hands the stream's counters out when the send returns, however it ends.
struct CountersOut {
  const Stream& st;
  uint64_t* bytesRead;
  uint64_t* bytesSent;
  ~CountersOut() {
    if (bytesRead) *bytesRead = st.bytesRead;
    if (bytesSent) *bytesSent = st.bytesSent;
  }
};

void putHeader(Stream& st, unsigned char* out) {
  const uint8_t enc = st.crypto ? st.crypto->encGetEncrType() : 0;
  const uint32_t sum = (st.crypto && (enc & 0x80)) ? st.crypto->encChecksum() : 0;
  sdPutDataHeader(out, st.compression, enc, sum);
}

// One input buffer of the compressed path: reads, counts and reports it, then runs the
// confirm check.  After the end of the stream *len is 0.
int CallFioRead(Stream& st, unsigned char* buf, uint32_t size, bool* eof, uint32_t* len) {
  if (*eof) {
    *len = 0;
    return 0;
  }
  uint32_t placed = 0;
  int r = fioRead(st.h, buf, size, &placed, &st.sm);
  if (r != 0 && r != RC_NO_MORE) return r;
  if (r == RC_NO_MORE) *eof = true;
  *len = placed;
  st.bytesRead += placed;
  int a = transfer(st.cb, st.cbData, TIMER_READ, placed, 0, 2);
  if (a != RC_CONTINUE) return a;
  return dsConfirmCheck(st.confirm, st.s);
}

// One verb of compressed bytes, total in all: 155 when (without compress-always, and
// not behind a pending metadata marker) the object has grown by its compression so far; else the marker due, the verb and its
// report.  The verb is the session's again once it went.
// While the metadata's stream ends (holdDataMarker), the data marker waits.
int sendCompressedVerb(Stream& st, uint32_t total, bool first, bool holdDataMarker) {
  // The verb behind a metadata marker still to go is not judged.
  if (!st.compressAlways && !st.sm.bSendMetadataMarker) {
    const bool grew = first ? total > st.bytesRead : st.bytesSent + total > st.bytesRead;
    if (grew) return SD_RC_GREW;
  }
  uint8_t hdrByte = 0;
  const int32_t dataMarker = st.sm.sendDataMarker;
  if (holdDataMarker) st.sm.sendDataMarker = 0;
  int rc = cuSendMarker(st.s, &hdrByte, &st.sm);
  if (holdDataMarker) st.sm.sendDataMarker = dataMarker;
  if (rc) return rc;
  int a = RC_CONTINUE;
  rc = sendStreamVerb(st, total, 3, &a);
  if (rc) return rc;
  st.bytesSent += total;
  return a == RC_CONTINUE ? 0 : a;
}

// A cipher keeps a final block: it goes out in a verb of its own, in the verb being
// filled when there is one (kept when the block is empty).
int sendCipherTail(Stream& st) {
  if (const int g = cuDataStreamVerb(&st.out)) return g;
  const uint32_t hl = cuDataHdrLen(st.s);
  unsigned outLen = 0;
  int rc = st.crypto->encData(1, nullptr, 0, cuDataStreamData(&st.out), &outLen);
  if (rc != 0 || outLen == 0) return rc;
  rc = sendCheckedVerb(st, hl + outLen, 3);
  if (rc == 0) st.bytesSent += hl + outLen;
  return rc;
}

// A sub-stream's cipher stream ends: its last block goes out, and the cipher starts a
// new stream under the same key for the next sub-stream.
int endCipherStream(Stream& st) {
  int rc = sendCipherTail(st);
  cuDataStreamDrop(&st.out);
  if (rc) return rc;
  return st.crypto->encDataInit(1, const_cast<char*>(st.keyText ? st.keyText : ""));
}

// Where the compressor writes at off of the verb, avail bytes before its end: the verb,
// or the side buffer the cipher reads (less the cipher's extra bytes, whole blocks).
unsigned char* compressorOut(Stream& st, std::vector<unsigned char>* side, uint32_t off, uint32_t avail, unsigned extra,
                             uint32_t* cap) {
  if (!st.crypto) {
    *cap = avail;
    return st.out.verb + off;
  }
  *cap = avail > extra + 32 ? ((avail - extra) & ~15u) : 16;
  side->resize(*cap);
  return side->data();
}

// Enciphers act compressed bytes of side into the verb at off, avail bytes before its
// end: 0 with *payload the enciphered length, or the failure.
int encipherInto(Stream& st, std::vector<unsigned char>& side, uint32_t act, uint32_t off, uint32_t avail,
                 uint32_t* payload) {
  if (act + st.crypto->encGetMaxResLen() > avail) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "Data size to be encrypted exceeds the buffer Size\n");
    return RC_UNEXPECTED;
  }
  unsigned outLen = 0;
  const int rc = st.crypto->encData(0, side.data(), act, st.out.verb + off, &outLen);
  if (rc == 0) *payload = outLen;
  return rc;
}

}  // namespace

int HsmMigrFileOpen(fileSpec_t* file, Attrib* attrib, fioStream_t** h) {
  if (kMigrationStubMode) return 0;
  return fioOpen(file, attrib, 0x80, nullptr, h);
}

int HsmMigrFileSend(Sess_o*, fioStream_t*) { return 0; }

int UncompressedFileSend(Sess_o* sess, fioStream_t* h, Crypto* crypto, baStatusCallback_t cb, void* cbData,
                         dsConfirmSet* confirm, uint64_t* bytesRead, uint64_t* bytesSent, const char* keyText) {
  Stream st{sess, h, cb, cbData, confirm, crypto, 0, 0};
  st.keyText = keyText;
  CountersOut counters{st, bytesRead, bytesSent};
  Sess_o* s = st.s;
  startMarkers(s, &st.sm, false);
  const uint32_t hl = cuDataHdrLen(s);
  const uint32_t room = cuDataRoom(s);
  std::vector<unsigned char> side;
  uint32_t cipherRoom = 0;
  if (st.crypto) {
    const unsigned extra = st.crypto->encGetMaxResLen();
    cipherRoom = room - SD_DATA_HDR_LEN > extra + 16 ? ((room - SD_DATA_HDR_LEN - extra) & ~15u) : 16;
    side.resize(cipherRoom);
  }
  bool header = true;
  int rc = 0;
  for (;;) {
    if ((rc = cuDataStreamVerb(&st.out)) != 0) break;
    // Until the data sub-stream has begun, any read may begin it: room for its header.
    const bool mayBegin = st.sm.enabled && !st.sm.dataMarkerSent;
    uint32_t off = hl + (header || mayBegin ? static_cast<uint32_t>(SD_DATA_HDR_LEN) : 0u);
    uint32_t placed = 0;
    unsigned char* into = st.crypto ? side.data() : st.out.verb + off;
    const int r = fioRead(st.h, into, st.crypto ? std::min(cipherRoom, hl + room - off) : hl + room - off, &placed,
                          &st.sm);
    if (r != 0 && r != RC_NO_MORE) {
      rc = r;
      break;
    }
    // The data sub-stream begins: the metadata's cipher stream ends before its marker,
    // and the data goes with a header and a cipher stream of its own.
    if (!header && placed > 0 && dataStreamBegins(st.sm)) {
      header = true;
      if (st.crypto && ((rc = endCipherStream(st)) != 0 || (rc = cuDataStreamVerb(&st.out)) != 0)) break;
    }
    unsigned char* v = st.out.verb;
    if (!header && off != hl) {
      // The room kept for a header is not needed.
      if (!st.crypto) memmove(v + hl, v + off, placed);
      off = hl;
    }
    uint32_t payload = placed;
    if (st.crypto) {
      unsigned outLen = 0;
      if ((rc = st.crypto->encData(r == RC_NO_MORE, side.data(), placed, v + off, &outLen)) != 0) break;
      payload = outLen;
    }
    st.bytesRead += placed;
    // Nothing more to send: the bytes sent are still counted below.
    if (payload == 0 && !header) break;
    if (header) putHeader(st, v + hl);
    header = false;
    uint8_t hdrByte = 0;
    if ((rc = cuSendMarker(s, &hdrByte, &st.sm)) != 0) break;
    if ((rc = sendCheckedVerb(st, off + payload, 1)) != 0) return rc;
    if (r == RC_NO_MORE) break;
  }
  cuDataStreamDrop(&st.out);
  if (rc == 0) st.bytesSent = st.bytesRead;
  return rc;
}

int CompressedFileSend(Sess_o* sess, fioStream_t* h, uint8_t compression, int compressAlways, Crypto* crypto,
                       baStatusCallback_t cb, void* cbData, dsConfirmSet* confirm, uint64_t* bytesRead,
                       uint64_t* bytesSent, const char* keyText) {
  Stream st{sess, h, cb, cbData, confirm, crypto, compression, compressAlways};
  st.keyText = keyText;
  CountersOut counters{st, bytesRead, bytesSent};
  Sess_o* s = st.s;
  startMarkers(s, &st.sm, false);
  const uint32_t hl = cuDataHdrLen(s);
  const uint32_t room = cuDataRoom(s);
  cmCompress_t* cm = SqueezeThreadCompressor();
  if (!cm || cm->cmInitCompress(cm, kCompressBits) != 0) return SD_RC_NO_COMPRESSOR;
  const uint32_t inSize = extendedVerbs(s) ? room : SD_COMPRESS_SHORT_READ;
  std::vector<unsigned char> in(inSize);
  std::vector<unsigned char> side;
  unsigned extra = st.crypto ? st.crypto->encGetMaxResLen() : 0;
  uint32_t inLen = 0;
  bool eof = false, header = true, first = true;
  // The data sub-stream's first input waits (heldLen) while the compressor ends the
  // metadata's stream (ending); this happens once per object.
  bool ending = false, switched = false;
  uint32_t heldLen = 0;
  int rc = 0;
  auto readNext = [&]() -> int {
    const int32_t wasDue = st.sm.sendDataMarker;
    const int r = CallFioRead(st, in.data(), inSize, &eof, &inLen);
    if (r == 0 && inLen > 0 && !switched && !wasDue && st.bytesRead > inLen && dataStreamBegins(st.sm)) {
      switched = ending = true;
      heldLen = inLen;
      inLen = 0;
    }
    return r;
  };
  rc = readNext();
  if (rc == 0) rc = cuDataStreamVerb(&st.out);
  // Where the compressor writes: the verb, or the side buffer the cipher reads.
  auto outArea = [&](uint32_t off, uint32_t* cap) {
    return compressorOut(st, &side, off, hl + room - off, extra, cap);
  };
  // The metadata's stream has ended: the cipher and the compressor start anew for the
  // data, which goes behind a header of its own.
  auto nextSubStream = [&]() -> int {
    ending = false;
    header = true;
    inLen = heldLen;
    if (st.crypto) {
      const int e = sendCipherTail(st);
      if (e) return e;
      const int k = st.crypto->encDataInit(1, const_cast<char*>(st.keyText ? st.keyText : ""));
      if (k) return k;
    }
    return cm->cmInitCompress(cm, kCompressBits) != 0 ? SD_RC_NO_COMPRESSOR : 0;
  };
  uint32_t off = hl + (header ? static_cast<uint32_t>(SD_DATA_HDR_LEN) : 0u);
  uint32_t cap = 0;
  unsigned char* out = rc == 0 ? outArea(off, &cap) : nullptr;
  const unsigned char* inPtr = in.data();
  while (rc == 0) {
    uint32_t act = 0;
    int32_t status = 0;
    int c = cm->cmCompressData(cm, inLen ? inPtr : nullptr, inLen, out, cap, &act, &status);
    if (c != 0 && c != RC_NO_MORE) {
      rc = c;
      break;
    }
    if (status == CM_NEED_INPUT) {
      rc = readNext();
      continue;
    }
    if (status == CM_FINISHED && act == 0) {
      if (!ending) break;
      rc = nextSubStream();
      if (rc) break;
      if ((rc = cuDataStreamVerb(&st.out)) != 0) break;
      off = hl + SD_DATA_HDR_LEN;
      out = outArea(off, &cap);
      continue;
    }
    // A verb's worth of compressed bytes.
    uint32_t payload = act;
    const bool last = status == CM_FINISHED;
    if (st.crypto && (rc = encipherInto(st, side, act, off, hl + room - off, &payload)) != 0) break;
    if (header) putHeader(st, st.out.verb + hl);
    header = false;
    rc = sendCompressedVerb(st, off + payload, first, ending);
    first = false;
    if (rc) break;
    if (last && !ending) break;
    if (last && (rc = nextSubStream()) != 0) break;
    if ((rc = cuDataStreamVerb(&st.out)) != 0) break;
    off = hl + (header ? static_cast<uint32_t>(SD_DATA_HDR_LEN) : 0u);
    out = outArea(off, &cap);
    // The compressor goes on with the rest of the current input.
  }
  if (rc == 0 && st.crypto) rc = sendCipherTail(st);
  cuDataStreamDrop(&st.out);
  return rc;
}

namespace {

// The storage pool of the object's copy group, where its chunks are looked up.
const char* chunkPool(const TxnBlock* item) {
  const S_mclass* mc = item->objAttrib.mgmtClass;
  const char* pool = nullptr;
  if (mc && txnItemArchiveKind(item->type) && mc->archiveCG) pool = mc->archiveCG->destination;
  if (mc && !txnItemArchiveKind(item->type) && mc->backupCG) pool = mc->backupCG->destination;
  return pool ? pool : "";
}

// One verb of compressed chunk bytes: out holds act bytes after the header.
int sendChunkVerb(Sess_o* s, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, unsigned char* v,
                  uint32_t act, uint64_t* after, uint64_t* chunkSent) {
  const uint32_t total = cuDataHdrLen(s) + act;
  int rc = SendVerb(s, cb, confirm, cbData, v, total);
  if (rc == 0) {
    *after += act;
    *chunkSent += act;
  }
  return rc;
}

// What the engine hands out: 0 with *out, or the chunking thread's code.
int nextOut(DedupMT* dd, QueueObj** out) {
  int rc = dd->getNextOutQueueObj(out);
  if (rc == 0 && !*out) rc = dd->rc() ? dd->rc() : DEDUP_RC_INTERNAL;
  return rc;
}

}  // namespace

int SendFileData(const sdFileDataArgs& d) {
  Sess_o* s = d.sess;
  fileSpec_t* file = d.file;
  Attrib* attrib = d.attrib;
  TxnBlock* status = d.status;
  if (!s || !file || !attrib || !d.bytesRead || !d.bytesSent || !status) return RC_INVALID_PARM;
  *d.bytesRead = *d.bytesSent = 0;
  Cipher cipher;
  int rc = makeCipher(s, d.encryption, d.keyText, &cipher);
  if (rc) return rc;
  const uint8_t ser = copySer(status);
  // A file that is not to be followed must still be the file the walk saw: a symbolic
  // link or another file put in its place fails the object instead of being sent.
  const bool plainFile = !d.follow && (attrib->type & ATTR_KIND_MASK) == ATTR_KIND_FILE &&
                         (attrib->type & ATTR_PLACE_MASK) != ATTR_PLACE_SYMLINK;
  fioStream_t* h = nullptr;
  Attrib a = *attrib;
  const uint16_t openType = ser == TXN_SER_STATIC ? FIO_OPEN_READ_LOCKED : FIO_OPEN_READ;
  struct stat opened {};
  if (d.kind == TXN_ITEM_MIGR_OBJ && kMigrationSupport) {
    rc = HsmMigrFileOpen(file, &a, &h);
    if (rc == 0 && !h) return HsmMigrFileSend(s, h);  // a stub: the hook sends it
  } else if (plainFile && fmGetFullName(file)) {
    rc = fioOpenRegular(file, &a, openType, attrib->dep.inode, &h, &opened);
    if (rc == RC_FIO_NOT_THE_FILE) return SD_RC_NOT_THE_FILE;
  } else {
    rc = fioOpen(file, &a, openType, nullptr, &h);
  }
  if (rc == RC_FIO_TEXT_BUSY) rc = RC_ACCESS_DENIED;
  if (rc) return rc;
  if (d.dedup) {
    const clientOptions* o = sessOptions(s);
    const uint32_t bufSize = (o && o->diskBuffSize ? o->diskBuffSize : kDefaultDiskBuffKiB) * 1024u;
    rc = DedupFileSend(s, h, d.sizeEstimate, d.cb, d.cbData, d.bytesSent, ser, bufSize, d.confirm, status, d.objInfo,
                       d.objInfoLen, d.dedup, d.compression, d.compressAlways, d.bytesRead);
  } else if (d.compression) {
    rc = CompressedFileSend(s, h, d.compression, d.compressAlways, cipher.c, d.cb, d.cbData, d.confirm, d.bytesRead,
                            d.bytesSent, cipherKey(s, d.keyText));
    // One object sent again uncompressed, for the run's statistics.
    if (rc == SD_RC_GREW) status->rc155Value = 1;
  } else {
    rc = UncompressedFileSend(s, h, cipher.c, d.cb, d.cbData, d.confirm, d.bytesRead, d.bytesSent,
                              cipherKey(s, d.keyText));
  }
  fioClose(h);
  if (rc) return rc;
  if (*d.bytesRead)
    TRACE_VA(TR_COMPRESS, trSrcFile, __LINE__, "SendFileData: ratio %lld%%\n",
             static_cast<long long>(100 - static_cast<int64_t>(*d.bytesSent * 100 / *d.bytesRead)));
  // Did the object change while it was read?  A snapshot's object is not compared
  // (unless a test asks for it): the snapshot cannot change.
  if ((file->snapRootInUse || file->useVolAlias) && !TEST_SNAPSHOTCMPATTRIB.on) return 0;
  SdAttrSave_t sv;
  SaveAttrState(&sv, attrib);
  Attrib now;
  memset(&now, 0, sizeof now);
  // A plain file's name is read again in the folder the walk saw, never through a link.
  rc = plainFile ? fioGetAttribSeen(file, &now) : fioGetAttrib(file, &now, d.follow);
  if (rc == RC_FIO_NOT_THE_FILE) return SD_RC_NOT_THE_FILE;
  if (rc) return rc == RC_NOT_FOUND ? SD_RC_ATTRIB_REREAD : rc;
  RestoreAttrState(&now, &sv);
  Attrib old = *attrib;
  // An object of the kind of its own (placement 0x28) is never taken as changed.
  constexpr uint16_t kPlaceOwnKind = 0x28;
  const bool ownKind = (old.type & ATTR_PLACE_MASK) == kPlaceOwnKind || (now.type & ATTR_PLACE_MASK) == kPlaceOwnKind;
  if (!ownKind && fioCmpAttribs(&old, &now, nullptr) != ATTRIBS_EQUAL) {
    if (ser == TXN_SER_SHARED_STATIC && now.size < attrib->size) {
      char* text = nullptr;
      nlsprintf(&text, 1829, fmGetFullName(file));
      if (text) {
        LogMsg(text);
        zorFree(text, trSrcFile, __LINE__);
      }
    }
    *attrib = now;
    return SD_RC_CHANGED;
  }
  return 0;
}

int SendFileData(Sess_o* s, fileSpec_t* file, Attrib* attrib, void* openContext, uint8_t compression,
                 int compressAlways, uint8_t encryption, const char* keyText, baStatusCallback_t cb, void* cbData,
                 int follow, uint64_t sizeEstimate, uint64_t* bytesRead, uint64_t* bytesSent, int kind,
                 dsConfirmSet* confirm, TxnBlock* status, unsigned char* objInfo, uint32_t objInfoLen,
                 DedupMT* dedup) {
  return SendFileData({.sess = s,
                       .file = file,
                       .attrib = attrib,
                       .openContext = openContext,
                       .compression = compression,
                       .compressAlways = compressAlways,
                       .encryption = encryption,
                       .keyText = keyText,
                       .cb = cb,
                       .cbData = cbData,
                       .follow = follow,
                       .sizeEstimate = sizeEstimate,
                       .bytesRead = bytesRead,
                       .bytesSent = bytesSent,
                       .kind = kind,
                       .confirm = confirm,
                       .status = status,
                       .objInfo = objInfo,
                       .objInfoLen = objInfoLen,
                       .dedup = dedup});
}

namespace {

// The high-level name the case map is made of: for a file space of type 31, 32 or 36
// known by another name than its real one (not a system object), the real name (the
// volume's for a snapshot root or a volume alias), "|" when the sent name carries it,
// then the high-level name.
std::string caseMapHighName(const fileSpec_t* f) {
  const std::string hl = f->hl ? f->hl : "";
  const uint32_t t = f->fsBasicType;
  if ((t != 31 && t != 32 && t != 36) || f->isSystemObject || !f->realFsName || !f->realFsName[0] ||
      (f->fs && strcmp(f->realFsName, f->fs) == 0))
    return hl;
  const char* real = (f->snapRootInUse || f->useVolAlias) && f->volume ? f->volume : f->realFsName;
  return std::string(real) + (f->realFsInHL ? "|" : "") + hl;
}

// The object-information block of work into block: its length.
// The case map follows for a file space that is not case-sensitive, except for the API
// library's objects (sess: the sending session, or null).
uint32_t buildObjInfo(const Attrib& work, fileSpec_t* f, unsigned char* block, size_t room, Sess_o* sess = nullptr) {
  auto* h = reinterpret_cast<NetAttribHdr*>(block);
  AttribToNet(h, &work);
  const int n = AttribDepToNetDep(block + NA_HDR_LEN, &work.dep);
  AttribSetDepAttribSize(h, n);
  uint32_t len = NA_HDR_LEN + static_cast<uint32_t>(n);
  if (f && !fmIsCaseSensitive(f) && !(sess && sess->sessGetClientType() == ctCLAPI)) {
    int m = AttribCaseMapToNet(block + len, room - len, caseMapHighName(f).c_str(), f->ll ? f->ll : "");
    if (m > 0) len += static_cast<uint32_t>(m);
  }
  return len;
}

}  // namespace

void sdPutDataHeader(unsigned char* out, uint8_t compression, uint8_t encryption, uint32_t checksum) {
  out[0] = SD_DATA_HDR_MARK;
  out[1] = SD_DATA_HDR_VERSION;
  out[2] = compression;
  out[3] = encryption;
  out[4] = SD_DATA_HDR_BUILD;
  out[5] = 0;
  SetFour(out + 6, checksum);
  out[10] = 0;
}

int SendVerb(Sess_o* sess, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, unsigned char* verb,
             uint32_t totalLen) {
  return sendDataVerb(sess, verb, totalLen, cb, cbData, confirm, 1);
}

int SendSymData(Sess_o* sess, const char* fullName, baStatusCallback_t cb, void* cbData, uint64_t linkLen,
                uint64_t* bytesSent) {
  if (!fullName || !bytesSent) return RC_INVALID_PARM;
  if (linkLen >= 32764) return RC_PATH_TOO_LONG;
  unsigned char* v = sess->sessGetBufferP();
  if (!v) return RC_SESSION_GONE;
  char text[32768];
  ssize_t n = readlink(fullName, text, sizeof text - 1);
  if (n < 0) {
    sess->sessRetBuffer(v);
    return SD_RC_ATTRIB_REREAD;
  }
  if (static_cast<uint64_t>(n) != linkLen && static_cast<uint64_t>(n) + 1 != linkLen) {
    sess->sessRetBuffer(v);
    return SD_RC_CHANGED;
  }
  uint32_t off = SD_SHORT_HDR_LEN;
  // A text starting with byte 0x01 goes after a zero byte.
  if (n > 0 && static_cast<unsigned char>(text[0]) == 0x01) v[off++] = 0;
  memcpy(v + off, text, static_cast<size_t>(n));
  const uint32_t total = off + static_cast<uint32_t>(n);
  const double t0 = nowUs();
  int rc = cuSendShortData(sess, v, total);
  if (rc) return rc;
  *bytesSent = total;
  int a = transfer(cb, cbData, TIMER_SENT, total, nowUs() - t0, 1);
  return a == RC_CONTINUE ? 0 : a;
}

int SendMntData(Sess_o* sess, const char* fs, const char* hl, const char* ll, baStatusCallback_t cb, void* cbData,
                uint64_t* bytesSent, int fsType) {
  if (!bytesSent) return RC_INVALID_PARM;
  *bytesSent = 0;
  std::string name = std::string(fs ? fs : "") + (hl ? hl : "") + (ll ? ll : "");
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? name : name.substr(0, slash);
  int flag = 0;
  std::string text;  // the platform's mount-point text
  if (fsType == kFsTypeAfsMount)
    getAfsMountPoint(dir.c_str(), &flag);
  else if (fsType == kFsTypeDfsMount)
    getDfsMountPoint(dir.c_str(), &flag);
  else
    return 0;
  // This platform answers no text for either kind.
  if (text.empty()) return 0;
  if (text.size() > 32700) return RC_PATH_TOO_LONG;
  unsigned char* v = sess->sessGetBufferP();
  if (!v) return RC_SESSION_GONE;
  memcpy(v + SD_SHORT_HDR_LEN, text.data(), text.size());
  const uint32_t total = SD_SHORT_HDR_LEN + static_cast<uint32_t>(text.size());
  const double t0 = nowUs();
  const int rc = cuSendShortData(sess, v, total);
  if (rc) return rc;
  *bytesSent = total;
  const int a = transfer(cb, cbData, TIMER_SENT, total, nowUs() - t0, 1);
  return a == RC_CONTINUE ? 0 : a;
}

namespace {

// The insert flag byte that has the server wait for a mount.
constexpr uint8_t kMountWaitYes = 2;
// The room of the object-information block.
constexpr size_t kObjInfoRoom = 1536;
// The file-system type whose link sizes count the link text's terminating zero.
constexpr uint8_t kFsTypeLinkCountsNul = 57;
// The enlarged-estimate mark of an object sent again after it outgrew its estimate, and
// what it adds to a link's estimate.
constexpr int32_t kAbortMarkEnlarged = 1;
constexpr uint64_t kEnlargedLinkEstimate = 1024;
// The encryption byte's key-from-the-session bit and its cipher bits.
constexpr uint8_t kEncKeyFromSession = 0x40;
constexpr uint8_t kEncCipherMask = 0x07;
// The server function that offers the enhanced rename.
constexpr int kFuncRenameEnhanced = 18;
// The action vector of an attributes-only update: apply the owner and the object information.
constexpr uint16_t kUpdOwnerAndInfo = 3;

// The backup insert's arguments by name; the alternate specification is the group leader's.
struct BackInsert {
  Sess_o* sess = nullptr;
  fileSpec_t* name = nullptr;
  uint8_t objType = 0;
  uint32_t mgmtClass = 0;
  uint32_t copyGroup = 0;
  char* owner = nullptr;
  unsigned char* objInfo = nullptr;
  uint32_t objInfoLen = 0;
  uint64_t sizeEstimate = 0;
  uint8_t mountWait = 0;
  uint32_t* recogToken = nullptr;
  fileSpec_t* altSpec = nullptr;
  int useAltSpec = 0;
  uint8_t* clientDataHdr = nullptr;
  uint16_t clientDataHdrLen = 0;
};

int backInsert(const BackInsert& b) {
  return cuBackInsEnh(b.sess, b.name, b.objType, b.mgmtClass, b.copyGroup, b.owner, b.objInfo, b.objInfoLen,
                      b.sizeEstimate, b.mountWait, b.recogToken, b.altSpec, b.useAltSpec, b.clientDataHdr,
                      b.clientDataHdrLen);
}

}  // namespace

int sdSendGroupLeader(Sess_o* sess, fileSpec_t* leader, Attrib* attrib, uint64_t size) {
  if (!sess || !leader || !attrib) return RC_INVALID_PARM;
  attrib->size = size;
  unsigned char block[kObjInfoRoom];
  const uint32_t len = buildObjInfo(*attrib, nullptr, block, sizeof block);
  uint64_t id = 0;
  int rc = cuGroupHandler(sess, GROUP_ACTION_LEADER, GROUP_TYPE_LEADER, &id, nullptr);
  if (rc) return rc;
  char* owner = const_cast<char*>(sess->sessGetString(SESS_ATTR_FROM_OWNER));
  return backInsert({.sess = sess,
                     .name = leader,
                     .objType = OBJ_TYPE_GROUP_LEADER,
                     .mgmtClass = attrib->mcNum,
                     .copyGroup = attrib->cgNum,
                     .owner = owner ? owner : const_cast<char*>(""),
                     .objInfo = block,
                     .objInfoLen = len,
                     .sizeEstimate = 0,
                     .mountWait = kMountWaitYes,
                     .altSpec = leader,
                     .useAltSpec = 1});
}

namespace {

// What the steps of one object's send share.
struct ObjSend {
  const sdSendArgs& a;
  Sess_o* sess;
  TxnBlock* item;
  fileSpec_t* f;
  int kind;
  bool isKnown;
  Attrib work;                // the attributes that go out
  int follow = 0;             // links are followed
  char owner[PS_ID_NAME_SIZE] = "";
  bool chunked = false;       // the data goes through the deduplication engine
  bool subfileAsked = false;  // the sub-file cache decides how the file goes
  sdSubfileChoice sub;
  unsigned char block[kObjInfoRoom];  // the object-information block of the insert
  uint32_t blockLen = 0;

  explicit ObjSend(const sdSendArgs& args)
      : a(args), sess(args.sess), item(args.item), f(args.item->objName), kind(args.item->type),
        isKnown(knownKind(args.item->type)), work(args.item->objAttrib) {}
  uint32_t mgmtClass() const { return item->objAttrib.mcNum; }
  uint32_t copyGroup() const { return item->objAttrib.cgNum; }
  uint8_t mountWait() const { return static_cast<uint8_t>(item->mediaWaitMode); }
};

// The object's backup insert: its own attributes and group, of objType with size estimate est.
int backInsertOf(ObjSend& s, uint8_t objType, uint64_t est) {
  return backInsert({.sess = s.sess,
                     .name = s.f,
                     .objType = objType,
                     .mgmtClass = s.mgmtClass(),
                     .copyGroup = s.copyGroup(),
                     .owner = s.owner,
                     .objInfo = s.block,
                     .objInfoLen = s.blockLen,
                     .sizeEstimate = est,
                     .mountWait = s.mountWait(),
                     .altSpec = s.a.groupLeader,
                     .useAltSpec = s.a.groupMember});
}

// The alternate name, when the file specification asks for it, for the span of an insert.
struct AltNameSpan {
  fileSpec_t* f;
  explicit AltNameSpan(fileSpec_t* name) : f(name) {
    if (f->useAltName) fmSwapAltName(f);
  }
  ~AltNameSpan() {
    if (f->useAltName) fmSwapAltName(f);
  }
  AltNameSpan(const AltNameSpan&) = delete;
  AltNameSpan& operator=(const AltNameSpan&) = delete;
};

// The attribute flags that travel on the wire, then the platform's adjustment of them.
int setWireFlags(ObjSend& s) {
  Attrib& work = s.work;
  const uint8_t enc = s.item->encryption;
  work.netFlags &= ~ATTR_NF_A6;
  if (!enc) {
    work.dataFlags &= ~(ATTR_DF_ENCRYPTED | ATTR_DF_ENCR_ALG_MASK);
    work.netFlags &= ~ATTR_NF_CLIENT_KEY;
    work.encrAlg = 0;
  } else {
    work.dataFlags |= ATTR_DF_ENCRYPTED;
    if (enc & kEncKeyFromSession)
      work.netFlags |= ATTR_NF_CLIENT_KEY;
    else
      work.netFlags &= ~ATTR_NF_CLIENT_KEY;
    // The cipher's bits only: the whole byte (bit 7 set) matches neither AES value of
    // the wire flags, so an AES object would go out marked DES-56.
    work.encrAlg = enc & kEncCipherMask;
  }
  if (s.item->compression)
    work.dataFlags |= ATTR_DF_COMPRESSED;
  else
    work.dataFlags &= ~ATTR_DF_COMPRESSED;
  if (s.f && s.f->realFsInHL)
    work.netFlags |= ATTR_NF_REALFS_IN_HL;
  else
    work.netFlags &= ~ATTR_NF_REALFS_IN_HL;
  if (s.chunked)
    work.netFlags |= ATTR_NF_CLIENT_DEDUP;
  else
    work.netFlags &= ~ATTR_NF_CLIENT_DEDUP;
  return psModAttrToSend(&work);
}

// The attributes that go out, the links setting, the owner name and the data path:
// 0 or the file layer's or the platform's code.
int prepareAttributes(ObjSend& s) {
  TxnBlock* item = s.item;
  fileSpec_t* f = s.f;
  const int kind = s.kind;
  // A directory's attributes are read again.
  if (kind == TXN_ITEM_DIR) {
    int rc = fioGetAttrib(f, &s.work, 0);
    if (rc) return rc;
  }
  // Links are followed for the archive kinds that say so and for a directory that is a link.
  s.follow = kind == TXN_ITEM_ARCHIVE || kind == TXN_ITEM_ARCH_FOLLOW || kind == TXN_ITEM_ARCH_DIR ||
             (kind == TXN_ITEM_DIR && (s.work.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK);
  // The item's attributes are read again when links are followed, for a large object
  // of a serialized copy group, or when the test flag asks.
  const uint8_t ser = copySer(item);
  bool refresh = s.follow != 0;
  if (!refresh && (txnItemBackupKind(kind) || txnItemArchiveKind(kind)) && ser >= TXN_SER_STATIC &&
      ser <= TXN_SER_SHARED_DYNAMIC && !f->isSystemObject && kind != TXN_ITEM_MIGR_OBJ2 &&
      fioApproxSize(&item->objAttrib) > kRefreshSize) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "sdSendObj(%s): file size is bigger than (%d)...\n", fmGetFullName(f),
             static_cast<int>(kRefreshSize));
    refresh = true;
  }
  if (!refresh && TEST_ENABLEGETFILSIZE.on && !f->isSystemObject) refresh = true;
  if (refresh) {
    SdAttrSave_t sv;
    SaveAttrState(&sv, &item->objAttrib);
    int rc = fioGetAttrib(f, &item->objAttrib, s.follow);
    if (rc) return rc;
    RestoreAttrState(&item->objAttrib, &sv);
    if (kind != TXN_ITEM_DIR) s.work = item->objAttrib;
  }
  // The owner name: the user's for an archive, else the object's; a mount point goes
  // as a symbolic link owned by the session's node owner.
  if (txnItemArchiveKind(kind)) {
    psGetOwner(s.owner);
    if (!s.owner[0]) snprintf(s.owner, sizeof s.owner, "root");
  } else if (s.a.ids) {
    s.a.ids->idObjGetName(s.a.ids, s.work.dep.uid, s.owner, 0);
  } else {
    GetSingleIDName(s.work.dep.uid, s.owner, 0);
  }
  if (kind == TXN_ITEM_MOUNTPOINT) {
    const char* o = s.sess->sessGetString(SESS_ATTR_FROM_OWNER);
    snprintf(s.owner, sizeof s.owner, "%s", o ? o : "");
    s.work.type = static_cast<uint16_t>((s.work.type & ~ATTR_PLACE_MASK) | ATTR_PLACE_SYMLINK);
    s.work.dep.mode = (s.work.dep.mode & ~static_cast<uint32_t>(S_IFMT)) | S_IFLNK;
  }
  // Chunked only when the object was judged for it, the server takes chunks and the
  // data goes in the clear: chunks carry no cipher, so an object asked to be encrypted
  // would go out readable, and a server without the chunk verb would refuse the object.
  const clientOptions* opts = sessOptions(s.sess);
  s.chunked = s.a.dedup && item->dedupVerdict && opts && opts->deduplication && !item->encryption &&
              s.sess->sessTestFuncMap(SESS_FUNC_DEDUP);
  // A second-form migrated object keeps the caller's flags.
  if (kind == TXN_ITEM_MIGR_OBJ2) return 0;
  return setWireFlags(s);
}

// A file may go as a delta against the base the sub-file cache holds (never chunked),
// or be taken by the cache as its new base: 0, 642 or 643.
int decideSubfile(ObjSend& s) {
  s.subfileAsked = s.kind == TXN_ITEM_FILE && s.a.subfile;
  if (!s.subfileAsked) return 0;
  const char* n = s.f->useVolAlias ? fmGetActualFullName(s.f) : fmGetFullName(s.f);
  const std::string localName = n ? n : "";
  int rc = sdSubfileDecide(s.a, localName.c_str(), &s.sub);
  if (rc) return rc;
  if (s.sub.delta) {
    s.chunked = false;
    s.work.netFlags &= ~ATTR_NF_CLIENT_DEDUP;
    s.item->subfileDelta = 1;
    s.item->subfileSizes[0] = s.item->objAttrib.size;
    s.item->subfileSizes[1] = s.f->deltaValue;
  }
  return 0;
}

bool linkKind(int kind) {
  return kind == TXN_ITEM_SYMLINK || kind == TXN_ITEM_ARCH_LINK || kind == TXN_ITEM_ARCH_LINK2 ||
         kind == TXN_ITEM_MOUNTPOINT;
}

// A link or mount point: its insert and its text at once.
int sendLink(ObjSend& s) {
  TxnBlock* item = s.item;
  const int kind = s.kind;
  uint64_t linkLen = s.work.size;
  const uint64_t est = linkLen + (item->abortMark == kAbortMarkEnlarged ? kEnlargedLinkEstimate : 0);
  int rc;
  {
    AltNameSpan alt(s.f);
    if (kind == TXN_ITEM_SYMLINK || kind == TXN_ITEM_MOUNTPOINT)
      rc = backInsertOf(s, OBJ_TYPE_FILE, est);
    else
      rc = cuArchIns(s.sess, s.f, OBJ_TYPE_FILE, s.mgmtClass(), s.copyGroup(), s.owner, item->description, s.block,
                     s.blockLen, est, s.mountWait());
  }
  if (rc) return rc;
  if (linkLen == 0) return 0;
  if (kind == TXN_ITEM_MOUNTPOINT) {
    rc = SendMntData(s.sess, s.f->fs, s.f->hl, s.f->ll, s.a.cb, s.a.cbData, &item->bytesSent, s.work.fsType);
    item->bytesBefore = item->bytesSent;
    return rc;
  }
  const char* full = fmGetFullName(s.f);
  if (s.work.fsType == kFsTypeLinkCountsNul && linkLen) linkLen--;
  rc = SendSymData(s.sess, full, s.a.cb, s.a.cbData, linkLen, &item->bytesSent);
  item->bytesBefore = item->bytesSent;
  return rc;
}

// The rename the object's name record carries: one that merges into an object the server
// already holds when the record asks for it and the server can.
int sendRename(const ObjSend& s) {
  const uint8_t t = isDirRecord(s.work) ? OBJ_TYPE_DIR : OBJ_TYPE_FILE;
  fileSpec_t* f = s.f;
  if (f->doRenameAlways && s.sess->sessTestFuncMap(kFuncRenameEnhanced))
    return cuBackRenameEnhanced(s.sess, f->fsCsType, f->fsID, t, f->hl, f->ll, f->newPathName, f->newFileName,
                                f->doRenameAlways, f->dirDelimiter ? f->dirDelimiter : '/');
  return cuBackRename(s.sess, f->fsID, t, f->hl, f->ll, f->newPathName, f->newFileName);
}

// An attributes-only update: the backup update (and its rename), without data.
int sendAttribUpdate(ObjSend& s) {
  const uint8_t t = isDirRecord(s.work) ? OBJ_TYPE_DIR : OBJ_TYPE_FILE;
  int rc;
  {
    AltNameSpan alt(s.f);
    rc = cuBackUpd(s.sess, s.f, t, s.copyGroup(), s.owner, s.block, s.blockLen, kUpdOwnerAndInfo);
  }
  if (rc == 0 && s.f->doRename) rc = sendRename(s);
  return rc;
}

// The size estimate of the insert: the approximate size rounded up to whole KiB,
// enlarged for an object sent again after it outgrew its estimate.
uint64_t insertEstimate(uint64_t approx, const TxnBlock* item) {
  uint64_t est = approx == 0 || TEST_NODATA.on ? 0 : ((approx + 1024) & ~uint64_t{1023});
  if (est && item->abortMark == kAbortMarkEnlarged) est += kEnlargedEstimate;
  return est;
}

// A file space whose objects are marked case-sensitive once inserted under their real
// file-space name, when the file layer is case-sensitive-aware.
constexpr uint32_t kFsTypeCaseAware = 0x4000000;

// The backup insert; a name that carries its real file space in the high-level name is
// sent as "real file space|high-level name", and its own high-level name put back after.
int backInsertNamed(ObjSend& s, uint8_t objType, uint64_t est) {
  fileSpec_t* f = s.f;
  if (!f->realFsInHL || !f->realFsName) return backInsertOf(s, objType, est);
  const std::string hl = f->hl ? f->hl : "";
  if (const int rc = fmSetPathName(f, (std::string(f->realFsName) + "|" + hl).c_str())) return rc;
  const int rc = backInsertOf(s, objType, est);
  const int back = fmSetPathName(f, hl.c_str());
  if (f->fsBasicType == kFsTypeCaseAware && fsubIsCaseSensitiveAware()) f->bIsFSCaseSensitive = 1;
  return rc ? rc : back;
}

// The insert: archive insert, archive update or backup insert by kind.
int insertObject(ObjSend& s, uint64_t est) {
  const int kind = s.kind;
  const clientOptions* o = sessOptions(s.sess);
  const bool migrSrvDiffers = o && strcmp(o->migrateServer, o->serverName) != 0;
  const bool archIns = kind == TXN_ITEM_ARCHIVE || kind == TXN_ITEM_ARCH_DIR || kind == TXN_ITEM_ARCH_FOLLOW ||
                       kind == TXN_ITEM_ARCH_LINK2 ||
                       ((kind == TXN_ITEM_MIGR_SRV || kind == TXN_ITEM_MIGR_SRV_DEL) && migrSrvDiffers);
  uint8_t objType =
      kind == TXN_ITEM_DIR || kind == TXN_ITEM_ARCH_DIR || kind == TXN_ITEM_ARCH_DIR_UPD ? OBJ_TYPE_DIR : OBJ_TYPE_FILE;
  // A file whose name record carries object type 22 goes as that type (a delta still
  // goes as a delta).
  if (kind == TXN_ITEM_FILE && s.f->systemObjectType == kObjTypeOwn22) objType = kObjTypeOwn22;
  if (!s.isKnown) objType = 0;
  if (s.subfileAsked && !(s.sub.objType == OBJ_TYPE_FILE && objType == kObjTypeOwn22)) objType = s.sub.objType;
  AltNameSpan alt(s.f);
  if (archIns)
    return cuArchIns(s.sess, s.f, objType, s.mgmtClass(), s.copyGroup(), s.owner, s.item->description, s.block,
                     s.blockLen, est, s.mountWait());
  if (kind == TXN_ITEM_ARCH_DIR_UPD)
    return cuArchUpd(s.sess, 0, s.item->serverObjId, objType, s.owner, s.block, s.blockLen, s.item->description, 0);
  return backInsertNamed(s, objType, est);
}

// What SendFileData is given for the item's data in file with attrib: the item's
// compression, enciphering and counters; no links followed, no estimate, no
// deduplication.
sdFileDataArgs dataArgsOf(ObjSend& s, fileSpec_t* file, Attrib* attrib) {
  TxnBlock* item = s.item;
  return {.sess = s.sess,
          .file = file,
          .attrib = attrib,
          .compression = item->compression,
          .compressAlways = s.a.compressAlways,
          .encryption = item->encryption,
          .keyText = item->encKey,
          .cb = s.a.cb,
          .cbData = s.a.cbData,
          .follow = 0,
          .sizeEstimate = 0,
          .bytesRead = &item->bytesBefore,
          .bytesSent = &item->bytesSent,
          .kind = s.kind,
          .confirm = s.a.confirm,
          .status = item,
          .objInfo = s.block,
          .objInfoLen = s.blockLen,
          .dedup = nullptr};
}

// The delta file that f names, sent in place of the file's own stream.
int sendDeltaFile(ObjSend& s) {
  const std::string path = s.f->deltaFileName ? s.f->deltaFileName : "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return RC_INVALID_PARM;
  fileSpec_t* d = fmNewFileSpec(path.substr(0, slash).c_str(), "", path.substr(slash).c_str());
  if (!d) return RC_NO_MEMORY;
  Attrib da;
  memset(&da, 0, sizeof da);
  int rc = fioGetAttrib(d, &da, 0);
  if (rc == 0) {
    sdFileDataArgs args = dataArgsOf(s, d, &da);
    args.sizeEstimate = fioApproxSize(&da);
    args.kind = TXN_ITEM_FILE;
    rc = SendFileData(args);
  }
  fmDeleteFileSpec(d);
  return rc;
}

// The data (the delta file's in place of a delta's), then the rename the file
// specification carries.
int sendData(ObjSend& s, uint64_t approx) {
  TxnBlock* item = s.item;
  item->sendStart = static_cast<int32_t>(time(nullptr));
  int rc;
  if (s.sub.delta)
    rc = sendDeltaFile(s);
  else {
    sdFileDataArgs args = dataArgsOf(s, s.f, &item->objAttrib);
    args.follow = s.follow;
    args.sizeEstimate = approx;
    args.dedup = s.chunked ? s.a.dedup : nullptr;
    rc = SendFileData(args);
  }
  if (rc == 0 && s.f->doRename) rc = sendRename(s);
  return rc;
}

}  // namespace

int sdSendObj(const sdSendArgs& a) {
  if (!a.sess || !a.item || !a.item->objName) return RC_INVALID_PARM;
  ObjSend s(a);
  if (!s.isKnown) TRACE_VA(TR_TXN, trSrcFile, __LINE__, "sdSendObj: invalid TBTxn.type: %o\n", s.kind);
  s.item->bytesSent = s.item->bytesBefore = 0;
  s.item->subfileDelta = s.item->deduplicated = 0;
  s.item->subfileSizes[0] = s.item->subfileSizes[1] = 0;
  int rc = prepareAttributes(s);
  if (rc) return rc;
  rc = decideSubfile(s);
  if (rc) return rc;
  // The delta file goes once the send is over, whatever its end.
  struct DeltaRemover {
    fileSpec_t* f;
    ~DeltaRemover() { sdSubfileRemoveDelta(f); }
  } deltaRemover{s.sub.delta ? s.f : nullptr};
  s.blockLen = buildObjInfo(s.work, s.f, s.block, sizeof s.block, s.sess);
  if (linkKind(s.kind)) return sendLink(s);
  if (s.kind == TXN_ITEM_ATTRIB_ONLY) return sendAttribUpdate(s);
  const uint64_t approx = fioApproxSize(&s.item->objAttrib);
  const uint64_t est = insertEstimate(approx, s.item);
  rc = insertObject(s, est);
  if (rc || s.kind == TXN_ITEM_ARCH_DIR_UPD) return rc;
  // The data, when the estimate says there is any.
  if (est == 0) return 0;
  return sendData(s, approx);
}

int CheckCompressGrew(unsigned char* data, uint32_t numBytes, int* bCompressGrew) {
  if (!bCompressGrew) return RC_INVALID_PARM;
  if (numBytes == 0) {
    *bCompressGrew = 1;
    return 0;
  }
  const uint32_t cap = std::max<uint32_t>(numBytes * 2, CM_MIN_OUTPUT);
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[cap]);
  if (!out) return RC_NO_MEMORY;
  // A compressor of its own for the test; the thread's one stays as it was.
  std::unique_ptr<cmCompress_t, void (*)(cmCompress_t*)> own(cmNewCompression(), cmDeleteCompression);
  cmCompress_t* cm = own.get();
  if (!cm || cm->cmInitCompress(cm, kCompressBits) != 0) return SD_RC_NO_COMPRESSOR;
  uint32_t act = 0;
  int32_t status = 0;
  // All input, then the end: the compressor keeps writing into the one buffer, and
  // a buffer that fills before the end means the data grew.
  bool full = false;
  int c = cm->cmCompressData(cm, data, numBytes, out.get(), cap, &act, &status);
  if (c == 0 && status == CM_OUTPUT_FULL) full = true;
  if (!full && c == 0 && status == CM_NEED_INPUT) c = cm->cmCompressData(cm, nullptr, 0, out.get(), cap, &act, &status);
  *bCompressGrew = full || act >= numBytes ? 1 : 0;
  return 0;
}

int SendChunk(Sess_o* sess, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, DataChunk* chunk,
              unsigned char* data, uint32_t length, int extendedVerb, uint32_t dataBufferSize, int compress,
              cmCompress_t** compressor, uint64_t* afterCompress, uint64_t* beforeCompress, int secondPartFollows,
              uint64_t* chunkBytesSent) {
  if (!sess || !chunk || (!data && length) || !afterCompress || !beforeCompress || !chunkBytesSent)
    return RC_INVALID_PARM;
  const uint32_t hl = extendedVerb ? SD_EXT_HDR_LEN : SD_SHORT_HDR_LEN;
  uint32_t room = cuDataRoom(sess);
  if (dataBufferSize && dataBufferSize < room) room = dataBufferSize;
  if (!compress) {
    uint32_t done = 0;
    while (done < length) {
      unsigned char* v = sess->sessGetBufferP();
      if (!v) return RC_SESSION_GONE;
      const uint32_t n = std::min(room, length - done);
      memcpy(v + hl, data + done, n);
      int rc = SendVerb(sess, cb, confirm, cbData, v, hl + n);
      if (rc) return rc;
      done += n;
      *chunkBytesSent += n;
    }
    return 0;
  }
  if (!compressor || !*compressor) return SD_RC_NO_COMPRESSOR;
  cmCompress_t* cm = *compressor;
  // The compressor writes into the verb it was last given until that verb is full or
  // the chunk ends: a first part that leaves it wanting input leaves that verb here for
  // the chunk's second part, on the same thread.
  thread_local struct {
    cmCompress_t* cm;
    unsigned char* verb;
  } pending{};
  unsigned char* v = nullptr;
  if (pending.cm == cm) {
    v = pending.verb;
    pending = {};
  }
  bool ending = false;
  int rc = 0;
  for (;;) {
    if (!v && !(v = sess->sessGetBufferP())) {
      rc = RC_SESSION_GONE;
      break;
    }
    uint32_t act = 0;
    int32_t status = 0;
    const int c = cm->cmCompressData(cm, ending ? nullptr : data, ending ? 0 : length, v + hl, room, &act, &status);
    if (c != 0 && c != RC_NO_MORE) {
      rc = c;
      break;
    }
    if (status == CM_NEED_INPUT) {
      if (secondPartFollows) {
        pending = {cm, v};
        *beforeCompress += length;
        return 0;
      }
      ending = true;
      continue;
    }
    if (status == CM_FINISHED) break;
    rc = sendChunkVerb(sess, cb, confirm, cbData, v, act, afterCompress, chunkBytesSent);
    v = nullptr;
    if (rc) break;
  }
  if (v) sess->sessRetBuffer(v);
  if (rc == 0) *beforeCompress += length;
  cmDeleteCompression(cm);
  *compressor = nullptr;
  return rc;
}

namespace {

const char* const kDedupFn = "DedupFileSend";

// The object's compression test on a worker: a probe shorter than its chunk.
struct DedupProbe {
  SqueezeJob job;
  int rc = 0;
  int grew = 0;
};

// What the queue gave, in its order: a chunk to send (its compression may run on a
// worker meanwhile), or a data buffer to give back once every chunk before it went.
// The object's compression test runs on a worker; the chunks behind it wait for its
// outcome (held) and are handed to the workers once it says compression pays.  The
// test is settled as soon as it is seen done, at the latest when its chunk is sent.
struct DedupPending {
  QueueObj* obj = nullptr;
  bool dup = false, squeeze = false;
  bool test = false;                    // this chunk carries the object's test
  bool held = false;                    // its compression waits for the test's outcome
  std::unique_ptr<SqueezeJob> job;      // the chunk compressed (a whole-chunk test's too)
  std::unique_ptr<DedupProbe> probe;    // the test on the chunk's first bytes, when shorter
  size_t out = 0;                       // jobs handed to the workers and not yet waited for
};

// The state one object's deduplicated send shares between its steps.
struct DedupSend {
  Sess_o* sess = nullptr;
  fioStream_t* h = nullptr;
  uint64_t sizeEstimate = 0;
  baStatusCallback_t cb = nullptr;
  void* cbData = nullptr;
  uint32_t dataBufferSize = 0;
  dsConfirmSet* confirm = nullptr;
  DedupMT* dedup = nullptr;
  uint8_t compression = 0;
  int compressAlways = 0;

  Digest* md5 = nullptr;
  DigestLane* lane = nullptr;
  bool laneOn = false;
  char pool[DEDUP_STGPOOL_LEN] = {};
  int ext = 0;
  uint32_t hl = 0;
  uint32_t readSize = 0;  // a buffer holds the largest chunk of any tier
  uint32_t room = 0;      // bytes of chunk data in one verb
  size_t maxJobs = 0;     // compression jobs out at once

  sendMarkerState sm{};
  // The metadata sub-stream under the stream protocol: its header went, the compressor
  // of its bytes and the verb it is filling; the data sub-stream has begun.
  bool metaHeaderSent = false, dataSeen = false;
  cmCompress_t* metaCm = nullptr;
  unsigned char* metaVerb = nullptr;
  uint64_t totalChunk = 0, chunkSent = 0, before = 0, after = 0, read = 0;
  bool compressOn = false, tested = false, headerSent = false;
  int32_t sequence = 0;
  bool flushed = false, flushSeen = false;
  std::deque<DedupPending> pending;
  size_t jobsOut = 0;
  // An object that fits in its first buffer, compressed whole on a worker while it is
  // being chunked: its chunk takes the result when it is that buffer's bytes.
  std::unique_ptr<SqueezeJob> ahead;
  // The chunk whose test is out and not yet settled, or null.
  DedupPending* testAt = nullptr;
};

// The compression made ahead is not wanted (or its buffer goes back).
void dedupDropAhead(DedupSend& s) {
  if (!s.ahead) return;
  SqueezeDrop(s.ahead.get());
  s.ahead.reset();
  s.jobsOut -= std::min<size_t>(s.jobsOut, 1);
}

// A buffer goes back only once the stream's digest has read it.
int dedupGiveBack(DedupSend& s, DataBuffer* b) {
  if (s.ahead && s.ahead->part1 == b->dataP) dedupDropAhead(s);
  if (s.laneOn) s.lane->WaitFor(static_cast<uint64_t>(b->sequence) + 1);
  return s.dedup->returnDataBuffer(b);
}

// The compression of one or two parts as one chunk, in verbs of the send's room.
std::unique_ptr<SqueezeJob> dedupNewJob(const DedupSend& s, const unsigned char* part1, uint32_t length1,
                                        const unsigned char* part2, uint32_t length2) {
  auto job = std::make_unique<SqueezeJob>();
  job->part1 = part1;
  job->length1 = length1;
  job->part2 = length2 > 0 ? part2 : nullptr;
  job->length2 = length2;
  job->bits = kCompressBits;
  job->room = s.room;
  return job;
}

std::unique_ptr<SqueezeJob> dedupNewJob(const DedupSend& s, DataChunk* ch) {
  return dedupNewJob(s, ch->part1.dataP, ch->part1.length, ch->part2.dataP, ch->part2.length);
}

// Hands a job of p to the workers.
void dedupSubmit(DedupSend& s, DedupPending* p, SqueezeJob* job) {
  SqueezeSubmit(job);
  ++p->out;
  ++s.jobsOut;
}

// Every job of p has ended: waited for when its result is wanted (a job no worker began
// runs here), else taken back unrun where no worker began it.
void dedupSettle(DedupSend& s, DedupPending& p, bool wanted = true) {
  for (SqueezeJob* j : {p.probe ? &p.probe->job : nullptr, p.job.get()}) {
    if (!j || j->state == kSqueezeDone || j->state == kSqueezeIdle) continue;
    if (wanted)
      SqueezeWait(j);
    else
      SqueezeDrop(j);
  }
  s.jobsOut -= std::min(s.jobsOut, p.out);
  p.out = 0;
}

bool dedupJobsDone(const DedupPending& p) {
  const auto done = [](const SqueezeJob* j) { return !j || j->state == kSqueezeIdle || j->state == kSqueezeDone; };
  return done(p.job.get()) && done(p.probe ? &p.probe->job : nullptr);
}

// The chunk's compression on the workers; the bytes of the buffer compressed ahead are
// the same job, begun earlier.
void dedupSqueeze(DedupSend& s, DataChunk* ch, DedupPending* p) {
  if (s.ahead && ch->part2.length == 0 && ch->part1.dataP == s.ahead->part1 && ch->part1.length == s.ahead->length1) {
    p->job = std::move(s.ahead);
    ++p->out;
    return;
  }
  p->job = dedupNewJob(s, ch);
  dedupSubmit(s, p, p->job.get());
}

// The object's compression test on the first large chunk, handed to the workers: on
// its first part limited to the data buffer size.  A test that covers the whole chunk
// is the chunk's compression, whose result is kept for sending; after a shorter one the
// chunk is compressed only when the test says it pays.
void dedupStartTest(DedupSend& s, DataChunk* ch, DedupPending* p) {
  const uint32_t size = ch->totalSize();
  const uint32_t probe = std::min(ch->part1.length, s.dataBufferSize ? s.dataBufferSize : ch->part1.length);
  p->test = true;
  p->squeeze = true;
  s.testAt = p;
  if (probe == size) {
    dedupSqueeze(s, ch, p);
    return;
  }
  p->held = true;
  p->probe = std::make_unique<DedupProbe>();
  DedupProbe* t = p->probe.get();
  unsigned char* data = ch->part1.dataP;
  t->job.task = [t, data, probe] { t->rc = CheckCompressGrew(data, probe, &t->grew); };
  dedupSubmit(s, p, &t->job);
}

// Settles the open test: when the data grows, compression is off for the rest of the
// object (its chunks go plain); otherwise the held chunks go to the workers.  0 or the
// compressor's code.
int dedupCloseTest(DedupSend& s) {
  DedupPending& t = *s.testAt;
  s.testAt = nullptr;
  dedupSettle(s, t);
  t.test = false;
  auto* ch = static_cast<DataChunk*>(t.obj);
  int grew = 0;
  if (t.probe) {
    if (t.probe->rc) return t.probe->rc;
    grew = t.probe->grew;
  } else {
    if (t.job->rc) return t.job->rc;
    grew = t.job->compressedBytes() >= ch->totalSize() ? 1 : 0;
  }
  if (grew) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: data grows under compression, turning off compression\n",
             kDedupFn);
    s.compressOn = false;
    s.before += s.sizeEstimate;
    s.after += s.sizeEstimate;
  }
  for (DedupPending& p : s.pending) {
    if (!p.held) continue;
    p.held = false;
    if (s.compressOn) dedupSqueeze(s, static_cast<DataChunk*>(p.obj), &p);
  }
  return 0;
}

// Decides, in queue order, how a chunk goes: a known chunk by reference, else its
// bytes, compressed while compression pays for the object.
int dedupDecideChunk(DedupSend& s, DataChunk* ch, DedupPending* p) {
  const uint32_t size = ch->totalSize();
  s.totalChunk += size;
  if (ch->found != DEDUP_FOUND_NO && !TEST_SENDDUPLICATECHUNKS.on) {
    p->dup = true;
    return 0;
  }
  s.chunkSent += size;
  if (size <= 1024) {
    s.tested = true;  // a small chunk goes plain and ends the object's test
    return 0;
  }
  if (s.testAt && dedupJobsDone(*s.testAt)) {
    const int r = dedupCloseTest(s);
    if (r) return r;
  }
  if (!s.compressOn) return 0;
  if (!s.tested && !s.compressAlways) {
    s.tested = true;
    dedupStartTest(s, ch, p);
    return 0;
  }
  p->squeeze = true;
  if (s.testAt) {
    p->held = true;
    return 0;
  }
  dedupSqueeze(s, ch, p);
  return 0;
}

// The object's first chunk decides what was compressed ahead: taken, or dropped.
int dedupDecide(DedupSend& s, DataChunk* ch, DedupPending* p) {
  const int r = dedupDecideChunk(s, ch, p);
  dedupDropAhead(s);
  return r;
}

// The marker state, and before the first chunk the data header; under the stream
// protocol the data's version byte and first block header, kept out of the chunks by
// the reader, follow it in the same verb.
int dedupSendMarkerAndHeader(DedupSend& s) {
  uint8_t hdrByte = 0;
  int r = cuSendMarker(s.sess, &hdrByte, &s.sm);
  if (r || s.headerSent) return r;
  unsigned char* v = s.sess->sessGetBufferP();
  if (!v) return RC_SESSION_GONE;
  sdPutDataHeader(v + s.hl, s.compression != 0 ? 3 : 0, 0, 0);
  v[s.hl + 10] = 1;  // client deduplication
  uint32_t total = s.hl + SD_DATA_HDR_LEN;
  if (s.sm.cacheHeaders) {
    v[total++] = s.sm.versionCache;
    if (s.sm.dataHeaderCached) {
      memcpy(v + total, s.sm.headerCache, FIO_BLOCK_HDR_LEN);
      total += FIO_BLOCK_HDR_LEN;
    }
  }
  r = SendVerb(s.sess, s.cb, s.confirm, s.cbData, v, total);
  if (r) return r;
  s.headerSent = true;
  return 0;
}

// Metadata bytes through the sub-stream's compressor (no bytes: its end), a verb sent
// each time the compressor fills one.
int dedupMetaSqueeze(DedupSend& s, const unsigned char* in, uint32_t len) {
  if (!s.metaCm) {
    s.metaCm = cmNewCompression();
    if (!s.metaCm || s.metaCm->cmInitCompress(s.metaCm, kCompressBits) != 0) return SD_RC_NO_COMPRESSOR;
  }
  for (;;) {
    if (!s.metaVerb) s.metaVerb = s.sess->sessGetBufferP();
    if (!s.metaVerb) return RC_SESSION_GONE;
    uint32_t act = 0;
    int32_t status = 0;
    const int c = s.metaCm->cmCompressData(s.metaCm, len ? in : nullptr, len, s.metaVerb + s.hl, s.room, &act, &status);
    if (c != 0 && c != RC_NO_MORE) return c;
    if (status == CM_NEED_INPUT) return 0;
    if (act) {
      unsigned char* v = s.metaVerb;
      s.metaVerb = nullptr;
      const int r = SendVerb(s.sess, s.cb, s.confirm, s.cbData, v, s.hl + act);
      if (r) return r;
    }
    if (status == CM_FINISHED) {
      cmDeleteCompression(s.metaCm);
      s.metaCm = nullptr;
      return 0;
    }
  }
}

// One buffer of the metadata sub-stream, sent at once as plain data verbs (compressed
// as one stream with the object's compression); the first goes behind its marker and
// a header verb of its own.
int dedupSendMeta(DedupSend& s, const unsigned char* data, uint32_t len) {
  uint8_t hdrByte = 0;
  int r = cuSendMarker(s.sess, &hdrByte, &s.sm);
  if (r) return r;
  if (!s.metaHeaderSent) {
    unsigned char* v = s.sess->sessGetBufferP();
    if (!v) return RC_SESSION_GONE;
    sdPutDataHeader(v + s.hl, s.compression, 0, 0);
    v[s.hl + 10] = 1;  // client deduplication
    r = SendVerb(s.sess, s.cb, s.confirm, s.cbData, v, s.hl + SD_DATA_HDR_LEN);
    if (r) return r;
    s.metaHeaderSent = true;
  }
  if (s.compression) return dedupMetaSqueeze(s, data, len);
  for (uint32_t at = 0; at < len;) {
    const uint32_t n = std::min(len - at, s.room);
    unsigned char* v = s.sess->sessGetBufferP();
    if (!v) return RC_SESSION_GONE;
    memcpy(v + s.hl, data + at, n);
    r = SendVerb(s.sess, s.cb, s.confirm, s.cbData, v, s.hl + n);
    if (r) return r;
    at += n;
  }
  return 0;
}

// The metadata sub-stream ends: its compressor's last bytes go out.
int dedupEndMeta(DedupSend& s) {
  if (!s.metaCm) return 0;
  return dedupMetaSqueeze(s, nullptr, 0);
}

// After a failure: the metadata compressor and its verb go.
void dedupDropMeta(DedupSend& s) {
  if (s.metaCm) cmDeleteCompression(s.metaCm);
  s.metaCm = nullptr;
  if (s.metaVerb) s.sess->sessRetBuffer(s.metaVerb);
  s.metaVerb = nullptr;
}

// The compressed bytes of a chunk, one verb per piece the job made.
int dedupSendSqueezed(DedupSend& s, const SqueezeJob& job, uint32_t size) {
  uint64_t partSent = 0;
  const unsigned char* at = job.out.data();
  for (const uint32_t act : job.pieces) {
    unsigned char* v = s.sess->sessGetBufferP();
    if (!v) return RC_SESSION_GONE;
    memcpy(v + s.hl, at, act);
    at += act;
    const int r = sendChunkVerb(s.sess, s.cb, s.confirm, s.cbData, v, act, &s.after, &partSent);
    if (r) return r;
  }
  s.before += size;
  return 0;
}

// Sends the chunk at the head of the list, in the verbs the unthreaded send made.
int dedupSendChunk(DedupSend& s, DataChunk* ch, DedupPending& p) {
  int r = dedupSendMarkerAndHeader(s);
  if (r) return r;
  const uint32_t size = ch->totalSize();
  unsigned char digest[DEDUPDB_SHA_LEN];
  ch->GetDigest(digest);
  if (p.dup) return cuDistDedupChunk(s.sess, digest, DEDUPDB_SHA_LEN, size, 0, 0, ch->found);
  if (p.test && (r = dedupCloseTest(s)) != 0) return r;
  // A chunk decided before the test found the data growing goes plain.
  if (!s.compressOn) p.squeeze = false;
  dedupSettle(s, p, p.squeeze);
  if (p.squeeze && p.job->rc) return p.job->rc;
  r = cuDistDedupChunk(s.sess, digest, DEDUPDB_SHA_LEN, size, p.squeeze ? 1 : 0, 1, ch->found);
  if (r) return r;
  if (p.squeeze) return dedupSendSqueezed(s, *p.job, size);
  uint64_t partSent = 0;
  const bool two = ch->part2.length > 0;
  r = SendChunk(s.sess, s.cb, s.confirm, s.cbData, ch, ch->part1.dataP, ch->part1.length, s.ext, s.dataBufferSize,
                0, nullptr, &s.after, &s.before, two ? 1 : 0, &partSent);
  if (r == 0 && two)
    r = SendChunk(s.sess, s.cb, s.confirm, s.cbData, ch, ch->part2.dataP, ch->part2.length, s.ext,
                  s.dataBufferSize, 0, nullptr, &s.after, &s.before, 0, &partSent);
  return r;
}

// Sends or gives back from the head of the list: everything, or (wait false) only
// what needs no wait for a worker.
int dedupPump(DedupSend& s, bool wait, bool all) {
  if (s.testAt && dedupJobsDone(*s.testAt)) {
    const int r = dedupCloseTest(s);
    if (r) return r;
  }
  while (!s.pending.empty()) {
    DedupPending& p = s.pending.front();
    if (p.obj->type == QOBJ_DATA_BUFFER) {
      const int r = dedupGiveBack(s, static_cast<DataBuffer*>(p.obj));
      s.pending.pop_front();
      if (r) return r;
      continue;
    }
    if (!wait && !dedupJobsDone(p)) return 0;
    auto* ch = static_cast<DataChunk*>(p.obj);
    const int r = dedupSendChunk(s, ch, p);
    // Its jobs end before the entry goes: a send that failed left them out.
    dedupSettle(s, p, false);
    if (s.testAt == &p) s.testAt = nullptr;
    delete ch;
    s.pending.pop_front();
    if (r) return r;
    if (!all) wait = false;
  }
  return 0;
}

// After a failure: every job ends before the buffers it reads go back.
void dedupDiscardPending(DedupSend& s) {
  dedupDropAhead(s);
  s.testAt = nullptr;
  for (DedupPending& p : s.pending) dedupSettle(s, p, false);
  for (DedupPending& p : s.pending) {
    if (p.obj->type == QOBJ_DATA_BUFFER) dedupGiveBack(s, static_cast<DataBuffer*>(p.obj));
    else delete p.obj;
  }
  s.pending.clear();
  s.jobsOut = 0;
}

// One object off the outbound queue; *done when the drain ends with it.
int dedupTakeOut(DedupSend& s, QueueObj* q, bool untilEnd, bool* done) {
  switch (q->type) {
    case QOBJ_DATA_BUFFER:
      s.pending.push_back(DedupPending{});
      s.pending.back().obj = q;
      return 0;
    case QOBJ_FLUSH: {
      TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: reached end\n", kDedupFn);
      delete q;
      s.flushSeen = true;
      const int r = dedupPump(s, true, true);
      if (r == 0 && untilEnd) *done = true;
      return r;
    }
    case QOBJ_DATA_CHUNK:
      s.pending.push_back(DedupPending{});
      s.pending.back().obj = q;
      return dedupDecide(s, static_cast<DataChunk*>(q), &s.pending.back());
    default:
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Unexpected queue object type %u\n", kDedupFn,
               static_cast<unsigned>(q->type));
      return s.dedup->rc() ? s.dedup->rc() : DEDUP_RC_INTERNAL;
  }
}

int dedupThreadRc(const DedupSend& s) {
  const int rc = s.dedup->rc();
  if (rc) TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: dedup thread returned rc = %d\n", kDedupFn, rc);
  return rc;
}

// Takes what the thread put out: until it is idle (or, after the end, the flush marker).
int dedupDrain(DedupSend& s, bool untilEnd) {
  for (;;) {
    int r = dedupThreadRc(s);
    if (r) return r;
    r = dedupPump(s, false, false);
    if (r) return r;
    if (s.dedup->getOutQueueNumObj() == 0) {
      // Without waiting while the thread still has free buffers to take input into.
      if (!untilEnd && s.dedup->getNumFreeBuffers() > 0) {
        TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: no objects on the outbound queue\n", kDedupFn);
        return 0;
      }
      // The chunks waiting here may hold the buffers the thread needs.
      if (!s.pending.empty()) {
        r = dedupPump(s, true, false);
        if (r) return r;
        continue;
      }
    }
    if (s.jobsOut >= s.maxJobs) {
      r = dedupPump(s, true, false);
      if (r) return r;
      continue;
    }
    QueueObj* q = nullptr;
    r = nextOut(s.dedup, &q);
    if (r) return r;
    bool done = false;
    r = dedupTakeOut(s, q, untilEnd, &done);
    if (r || done) return r;
  }
}

// Reads the next piece of the stream and posts it to the chunking thread; *end when
// the stream is exhausted.
int dedupReadAndPost(DedupSend& s, bool* end) {
  DataBuffer* buf = nullptr;
  int rc = s.dedup->getDataBuffer(&buf, s.readSize);
  if (rc) return rc;
  uint32_t placed = 0;
  const int r = fioRead(s.h, buf->dataP, s.readSize, &placed, &s.sm);
  if (r != 0 && r != RC_NO_MORE) {
    s.dedup->returnDataBuffer(buf);
    return r;
  }
  *end = r == RC_NO_MORE;
  s.read += placed;
  if (placed == 0) {
    s.dedup->returnDataBuffer(buf);
    return 0;
  }
  if (s.sm.enabled && !s.sm.dataBegun) {
    // The metadata is not chunked.
    rc = dedupSendMeta(s, buf->dataP, placed);
    s.dedup->returnDataBuffer(buf);
    return rc;
  }
  if (s.sm.enabled && !s.dataSeen) {
    s.dataSeen = true;
    if ((rc = dedupEndMeta(s)) != 0) {
      s.dedup->returnDataBuffer(buf);
      return rc;
    }
    // Metadata that ended at a buffer's end did not close its sub-stream in the reader:
    // the data still goes behind its marker and a version byte of its own.
    if (s.metaHeaderSent && !s.sm.sendDataMarker && !s.sm.dataMarkerSent) {
      s.sm.sendDataMarker = 1;
      s.sm.versionCache = FIO_STREAM_VERSION;
    }
  }
  buf->sequence = s.sequence++;
  // A digest that failed would name the object wrongly: the send ends with its code.
  if (s.laneOn) {
    s.lane->Add(buf->dataP, placed);
  } else if ((rc = s.md5->DigestData(buf->dataP, placed)) != 0) {
    s.dedup->returnDataBuffer(buf);
    return rc;
  }
  buf->bytesInBuff = placed;
  buf->setStgPoolName(s.pool);
  // A first buffer no larger than the compression test's probe is most often the
  // object's one chunk: its compression begins beside the chunking.
  if (buf->sequence == 0 && s.compressOn && placed > 1024 && placed <= s.dataBufferSize) {
    s.ahead = dedupNewJob(s, buf->dataP, placed, nullptr, 0);
    SqueezeSubmit(s.ahead.get());
    ++s.jobsOut;
  }
  rc = s.dedup->postInQueueObj(buf);
  if (rc) dedupGiveBack(s, buf);
  return rc;
}

// The read, chunk and send loop to the end of the stream.
int dedupSendStream(DedupSend& s) {
  for (;;) {
    int rc = dedupThreadRc(s);
    if (rc) return rc;
    bool end = false;
    rc = dedupReadAndPost(s, &end);
    if (rc) return rc;
    if (!end) {
      rc = dedupDrain(s, false);
      if (rc) return rc;
      continue;
    }
    // An object of metadata only ends its sub-stream here.
    rc = dedupEndMeta(s);
    if (rc) return rc;
    rc = s.dedup->flush(s.pool);
    s.flushed = rc == 0;
    if (rc == 0) rc = dedupDrain(s, true);
    return rc;
  }
}

// After a failure, what the thread still holds of this object comes out before a
// flush marker and goes back to the pool unsent.
void dedupReclaim(DedupSend& s) {
  if (!s.flushed && s.dedup->rc() == 0) s.flushed = s.dedup->flush(s.pool) == 0;
  while (s.flushed && !s.flushSeen && s.dedup->rc() == 0) {
    QueueObj* q = nullptr;
    if (nextOut(s.dedup, &q) != 0) break;
    if (q->type == QOBJ_DATA_BUFFER) {
      dedupGiveBack(s, static_cast<DataBuffer*>(q));
    } else {
      s.flushSeen = q->type == QOBJ_FLUSH;
      delete q;
    }
  }
}

// End of object: the counters, then the stream's MD5 when a data stream was begun.
int dedupFinish(DedupSend& s, TxnBlock* status, uint64_t* bytesSent, uint64_t* bytesRead) {
  status->dedupCounters[0] += s.totalChunk;
  status->dedupCounters[1] += s.chunkSent;
  status->dedupCounters[2] += s.before;
  status->dedupCounters[3] += s.after;
  status->deduplicated = 1;
  *bytesSent = s.compressOn ? s.after : s.read;
  *bytesRead = s.before;
  int rc = 0;
  if (s.laneOn) rc = s.lane->Finish();
  if (rc == 0 && s.headerSent) {
    cryptoDigestValue d{};
    rc = s.md5->DigestFinal(&d);
    if (rc == 0) rc = cuSendEndDataStream(s.sess, d.value, 16);
  }
  return rc;
}

}  // namespace

// The copy group's serialization and the object information block are not read here.
int DedupFileSend(Sess_o* sess, fioStream_t* h, uint64_t sizeEstimate, baStatusCallback_t cb, void* cbData,
                  uint64_t* bytesSent, [[maybe_unused]] uint8_t copySer, uint32_t dataBufferSize,
                  dsConfirmSet* confirm, TxnBlock* status, [[maybe_unused]] unsigned char* objInfo,
                  [[maybe_unused]] uint32_t objInfoLen, DedupMT* dedup, uint8_t compression, int compressAlways,
                  uint64_t* bytesRead) {
  if (!dedup) return RC_INVALID_PARM;
  if (!sess || !h || !bytesSent || !bytesRead || !status) return RC_INVALID_PARM;
  int rc = dedup->setRabinMask(sizeEstimate);
  if (rc) return rc;
  rc = 0;
  Digest md5(cryptoDigestMD5, rc);
  if (rc == 0) rc = md5.DigestInit();
  if (rc) return rc;

  DedupSend s;
  s.sess = sess;
  s.h = h;
  s.sizeEstimate = sizeEstimate;
  s.cb = cb;
  s.cbData = cbData;
  s.dataBufferSize = dataBufferSize;
  s.confirm = confirm;
  s.dedup = dedup;
  s.compression = compression;
  s.compressAlways = compressAlways;
  snprintf(s.pool, sizeof s.pool, "%s", chunkPool(status));
  s.ext = extendedVerbs(sess) ? 1 : 0;
  s.hl = cuDataHdrLen(sess);
  s.compressOn = compression != 0;
  // A chunk spans at most two buffers: a buffer holds the largest chunk of any tier (with
  // tier 1's maximum alone, a larger tier-2 or tier-3 chunk would need a third buffer and
  // end the object with 6302).
  s.readSize = std::max({dataBufferSize, dedup->maxChunkSize, dedup->maxChunkSizeT2, dedup->maxChunkSizeT3, 1u});
  s.room = std::min(cuDataRoom(sess), dataBufferSize ? dataBufferSize : cuDataRoom(sess));
  s.maxJobs = 2 * static_cast<size_t>(std::max(1u, SqueezeWorkers())) + 2;

  // The stream's digest of a large object runs beside the sending thread.
  DigestLane lane(&md5);
  s.md5 = &md5;
  s.lane = &lane;
  s.laneOn = sizeEstimate >= kDigestLaneBytes && lane.Start();

  startMarkers(sess, &s.sm, true);
  rc = dedupSendStream(s);
  dedupDropMeta(s);
  dedupDiscardPending(s);
  if (rc != 0) {
    dedupReclaim(s);
    return rc;
  }
  return dedupFinish(s, status, bytesSent, bytesRead);
}
