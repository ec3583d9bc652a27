// Writing restored files: the data header, the key check, decryption and expansion in
// front of the stream writer, opening with the conflict prompts, empty objects and the
// parent directories' times.
//
// Nothing half-written is left at a destination name: the stream writer writes a
// regular file to a temporary file beside its name and renames it over the name only
// at a clean close (fiohandle.h); rcAbortFileHandle discards it.  So a failed or
// skipped object leaves the older file, if any, as it was.
#include "common/ba/restore/restwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restobj.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/com/ctl/keyring.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/listclass.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/unx/psacl.h"
#include "shared/compress/cmlzw.h"

namespace {

// Makes a directory's own times the ones its last writer puts back (below).
void keepFolderTimes(RestorePrivObject_t* obj, RestoreData_t* d);
// Makes the folder a file goes into (the file's path with an empty name).
int makeFolderOf(RestorePrivObject_t* obj, RestoreData_t* d, fileSpec_t* folder);
// Makes the folder of a file about to be opened when it is not there: 0 or no memory.
int makeMissingFolder(RestorePrivObject_t* obj, RestoreData_t* d);

// Verbs whose data the writer reads, and the ends that mark the last buffer.
constexpr uint32_t kFramedData = 0x200, kEndObjData = 0x51, kEndFramedData = 0x300, kStreamMarker = 0x400;
constexpr uint32_t kPartialObjData = 0x52, kPartialObjDataEnh = 0x1B00;
constexpr uint32_t kFramedDataOffset = 51;

// Restore kinds.
constexpr int32_t kRetrieve = 1, kHandleSupplied = 3;

// Progress kinds of message 10.
constexpr int kProgressPlain = 1, kProgressExpanded = 2, kProgressCompressed = 3;

constexpr uint8_t kKeyCheckBit = 0x80;
constexpr uint8_t kCipherBits = 0x7F;
constexpr unsigned kCheckBytes = 10;
constexpr unsigned kMsgZeroDataDiscarded = 5288;  // data of an object recorded as empty, discarded

// Codes met here.
constexpr int kPathOccupied = RC_FIO_NOT_DIR;       // the destination path is taken by another object
constexpr int kDeleteRefused = RC_FIO_BAD_LOCALE;  // the object in the way cannot be deleted
constexpr int kDirRefused = 452;

// The name kind of a file-space root entry.
constexpr uint32_t kRootNameKind = 7;

bool isDir(const Attrib& a) { return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR; }

const char* orEmpty(const char* s) { return s ? s : ""; }

// The data of the current verb.
void dataWindow(RestoreData_t* d) {
  d->dataPtr = nullptr;
  d->dataLen = 0;
  if (!d->verb) return;
  uint32_t off = d->verbCode == kFramedData ? kFramedDataOffset : d->headerLen;
  if (d->verbCode == kEndObjData || d->verbCode == kEndFramedData || d->verbCode == kStreamMarker) return;
  if (d->verbLen <= off) return;
  d->dataPtr = d->verb + off;
  d->dataLen = d->verbLen - off;
}

bool isEndVerb(uint32_t code) { return code == kEndObjData || code == kEndFramedData || code == kStreamMarker; }

// The cipher block of a type bit.
unsigned blockOf(uint8_t typeBit) { return typeBit == ATTR_ENCR_DES56 ? 8u : 16u; }

// A copy with a pool of its own: it outlives the object's destination.
fileSpec_t* dirSpecOf(fileSpec_t* dest) {
  fileSpec_t* p = fmFileSpecDup(dest, nullptr);
  if (!p) return nullptr;
  if (fmSetFileName(p, "") != 0) {
    fmDeleteFileSpec(p);
    return nullptr;
  }
  return p;
}

// An object that carried no ACL keeps none: a directory's default entries are
// inherited by what is made in it, so they are removed again from a restored object
// whose attributes record no ACL.
void dropInheritedAcl(fileSpec_t* dest, const Attrib& a) {
  if (a.dep.aclSize != 0 || !dest) return;
  typedef int (*faclFn)(int fd, int cmd, int cnt, void* buf);
  static const auto facl = reinterpret_cast<faclFn>(psGetFunctionPointer("facl"));
  if (!facl) return;
  const char* full = fmGetFullName(dest);
  if (!full) return;
  std::string base;
  const int dirFd = fioOpenParentBeneath(full, fioRestoreRootLen(dest, full), &base);
  if (dirFd < 0) return;
  const int fd = openat(dirFd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  close(dirFd);
  if (fd < 0) return;
  struct stat st;
  const int count = facl(fd, GETACLCNT, 0, nullptr);
  if (count > MIN_ACL_ENTRIES && fstat(fd, &st) == 0) {
    const o_mode_t g = static_cast<o_mode_t>((st.st_mode >> 3) & 7);
    aclent_t base4[4] = {{USER_OBJ, 0, static_cast<o_mode_t>((st.st_mode >> 6) & 7)},
                         {GROUP_OBJ, 0, g},
                         {CLASS_OBJ, 0, g},
                         {OTHER_OBJ, 0, static_cast<o_mode_t>(st.st_mode & 7)}};
    if (facl(fd, SETACL, 4, base4) != 0)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): inherited ACL of '%s' kept, errno %d\n", full, errno);
  }
  close(fd);
}

// As dropInheritedAcl, for a file still open for writing: on its descriptor, with the
// permissions it is given at its close (one call when it has no extended attributes).
void dropInheritedAclOfOpen(int fd, const Attrib& a) {
  if (a.dep.aclSize != 0 || fd < 0) return;
  typedef int (*faclFn)(int fd, int cmd, int cnt, void* buf);
  static const auto facl = reinterpret_cast<faclFn>(psGetFunctionPointer("facl"));
  if (!facl || facl(fd, GETACLCNT, 0, nullptr) <= MIN_ACL_ENTRIES) return;
  const uint32_t m = a.dep.mode;
  const o_mode_t g = static_cast<o_mode_t>((m >> 3) & 7);
  aclent_t base4[4] = {{USER_OBJ, 0, static_cast<o_mode_t>((m >> 6) & 7)},
                       {GROUP_OBJ, 0, g},
                       {CLASS_OBJ, 0, g},
                       {OTHER_OBJ, 0, static_cast<o_mode_t>(m & 7)}};
  if (facl(fd, SETACL, 4, base4) != 0)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): inherited ACL kept, errno %d\n", errno);
}

// Puts the held parent's times back and forgets it.
void releaseParent(RestoreData_t* d) {
  if (!d->parentSpec) return;
  FIOChgUtime(d->parentSpec, &d->parentAttrib, nullptr);
  fmDeleteFileSpec(d->parentSpec);
  d->parentSpec = nullptr;
  d->parentInode = 0;
}

// Answers every status message would get without a callback.
int sendIfOn(RestorePrivObject_t* obj, RestoreData_t* d, int kind, int code, uint64_t amount = 0, double secs = 0,
             int flag = 0) {
  return d->statusMsgs ? rcStatusMsg(obj, kind, code, amount, secs, flag) : RC_CONTINUE;
}

// The key the object is deciphered with.
char* objectKey(RestorePrivObject_t* obj, RestoreData_t* d) {
  if (d->transparentKey) return d->key;
  return obj && obj->cbData ? obj->cbData->encrKey : nullptr;
}

// Asks the key ring for its next key; without one, reports the wrong key (83) and asks
// the user (84).  0 with *key set, or the answer that ends the asking.
int nextKey(RestorePrivObject_t* obj, keyRingObject* ring, char** key) {
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  *key = ring ? keyGetKeyFromRing(ring) : nullptr;
  if (*key) {
    if (cb) cb->encrKey = *key;
    return 0;
  }
  if (!ring || !ring->mayPrompt || !cb) return RC_RW_WRONG_KEY;
  int answer = rcStatusMsg(obj, RESTCB_WRONG_KEY, RC_RW_WRONG_KEY);
  if (answer != RC_CONTINUE) return answer;
  cb->encrKey = ring->keyBuffer;
  answer = rcStatusMsg(obj, RESTCB_KEY_REQUEST, 0);
  if (answer != RC_CONTINUE) {
    cb->encrKey = nullptr;
    return answer;
  }
  *key = keyAddKeyToRing(ring);
  cb->encrKey = *key;
  return *key ? 0 : RC_NO_MEMORY;
}

// The key to try next: the object's, else the ring's next or the user's.  0 with *key
// set; 140 for a transparent key that is gone; or the answer that ends the asking.
int keyToTry(RestorePrivObject_t* obj, RestoreData_t* d, keyRingObject* ring, char** key) {
  *key = objectKey(obj, d);
  if (*key) return 0;
  if (d->transparentKey) return RC_CONTINUE;
  return nextKey(obj, ring, key);
}

// Deciphers the first n bytes of in with key as one stream (final: as its last piece).
int decipherHead(Crypto* c, char* key, const unsigned char* in, unsigned n, int final, unsigned char* out,
                 unsigned* outLen) {
  *outLen = 0;
  int rc = c->encDataInit(0, key);
  if (rc != 0) return rc;
  return c->encData(final, const_cast<unsigned char*>(in), n, out, outLen);
}

// Opens the destination with the conflict prompts until it is open, skipped or failed.
int openWithPrompts(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* d, int qsl, Attrib* existing) {
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  rcRecordObject(obj, d);
  int rc;
  do {
    int answer = sendIfOn(obj, d, RESTCB_RESTORING, 0);
    if (answer != RC_CONTINUE) return answer;
    memset(existing, 0, sizeof *existing);
    existing->type = ATTR_KIND_DIR;
    rc = rcOpenForRestore(obj, req, d, existing, 0);
    switch (rc) {
      case RC_ACCESS_DENIED:
      case 120:
        rc = rcHandleAccessCallBack(obj, req, d);
        break;
      case RC_DISK_FULL:
      case RC_FIO_FILE_TOO_BIG:
        rc = rcHandleDiskFullCallBack(obj, req, d, RC_DISK_FULL);
        break;
      case RC_DISK_FULL2:
        rc = rcHandleDiskFullCallBack(obj, req, d, RC_DISK_FULL2);
        break;
      case RC_EXISTS:
        // There (create only): asked here, as nothing asked at its header; returned,
        // every existing file would fail with 108.  A yes opens again, replacing.
        rc = rcHandleFileExistsCallBack(obj, req, d);
        if (rc == 0) rc = RC_ANS_RETRY;
        break;
      case RC_FIO_FILE_BUSY:
        if (qsl) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): bQSLRestore = bTrue\n");
          rc = RC_ACCESS_DENIED;
        } else if (cb && cb->inUseRetried) {
          // Asked once already for this file: it stays busy.
        } else {
          rc = rcHandleInUseCallBack(obj, req, d);
        }
        break;
      case RC_FIO_TEXT_BUSY:
      case RC_NAME_TOO_LONG:
      case RC_PATH_TOO_LONG:
      case RC_FIO_MKDIR_REFUSED:
        rcStatusMsg(obj, RESTCB_FAILED, rc);
        rc = RC_ACCESS_DENIED;
        break;
      case 264:
      case 274:
      case kDirRefused:
        rcStatusMsg(obj, RESTCB_FAILED, rc);
        break;
      default:
        break;
    }
  } while (rc == RC_ANS_RETRY);
  return rc;
}

// Hands bytes to the digests and the stream writer.
int writeOut(RestorePrivObject_t* obj, RestoreData_t* d, const unsigned char* buf, uint32_t len) {
  if (len == 0) return 0;
  if (d->digestOn) {
    if (d->sha1 && TEST_VERIFYSHAONRESTORE.on) {
      int rc = d->sha1->DigestData(const_cast<unsigned char*>(buf), len);
      if (rc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ApiWrite: DigestData failed, rc = %d\n", rc);
        delete d->sha1;
        d->sha1 = nullptr;
        return rc;
      }
    }
    if (d->md5) {
      int rc = d->md5->DigestData(const_cast<unsigned char*>(buf), len);
      if (rc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Failed to digest data at %lx, len = %d \n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buf)), static_cast<int>(len));
        return rc;
      }
    }
  }
  if (obj && obj->rpType == kHandleSupplied && !d->handle) return RC_UNEXPECTED;
  uint32_t consumed = 0;
  int rc = fioWrite(d->handle, buf, len, &consumed);
  d->written = consumed;
  if (rc == RC_FIO_BAD_STREAM && d->checkSkipped) return RC_RW_UNVERIFIED_DATA;
  return rc;
}

// Expands in (null at the end: flush) through the restore object's output buffer and
// writes what comes out.
int expandOut(RestorePrivObject_t* obj, RestoreData_t* d, const unsigned char* in, uint32_t inLen, bool last) {
  cmExpand_t* x = obj ? obj->expand : nullptr;
  if (!x || !obj->dataBuf) return RC_UNEXPECTED;
  auto step = [&](const unsigned char* p, uint32_t n) -> int {
    for (;;) {
      uint32_t act = 0;
      int32_t status = 0;
      int rc = x->cmExpandData(x, p, n, obj->dataBuf, obj->dataBufSize, &act, &status);
      if (rc != 0 && rc != RC_NO_MORE) return rc;
      d->outSize = act;
      d->cmStatus = static_cast<uint32_t>(status);
      // After a need-input report the same output buffer goes on filling: its bytes
      // are taken only when it is full or the stream has ended.
      if (act > 0 && (status == CM_OUTPUT_FULL || rc == RC_NO_MORE)) {
        if (status == CM_OUTPUT_FULL && obj->rpType != kHandleSupplied && d->statusMsgs) {
          int answer = rcStatusMsg(obj, RESTCB_PROGRESS, 0, act, d->elapsed, kProgressExpanded);
          if (answer == RC_SKIP) return RC_ANS_SKIP;
          if (answer != RC_CONTINUE) return answer;
        }
        if (TEST_DISCARDZEROFILEDATA.on && d->attrib.size == 0) {
          // Logged only: the object itself is restored as recorded (empty).
          (void)trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_RESTORE, kMsgZeroDataDiscarded,
                                   orEmpty(d->destSpec ? fmGetFullName(d->destSpec) : nullptr));
        } else if (int w = writeOut(obj, d, obj->dataBuf, act)) {
          return w;
        }
      }
      if (rc == RC_NO_MORE || status == CM_FINISHED) return RC_NO_MORE;
      if (status != CM_OUTPUT_FULL) return 0;  // needs input
      p = nullptr;
      n = 0;
    }
  };
  int rc = inLen ? step(in, inLen) : 0;
  if (rc == 0 && last) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): process the residual data.\n");
    rc = step(nullptr, 0);
  }
  return rc;
}

}  // namespace

int rcParseDataHeader(const unsigned char* b, size_t len, rcDataHeader_t* out, size_t* need) {
  if (need) *need = 1;
  if (len < 1) return RC_NO_MORE;
  memset(out, 0, sizeof *out);
  if (!(b[0] & 0x80)) {
    out->length = 1;
    out->compression = b[0];
    return 0;
  }
  if (len < 2) {
    // Only the marker: the longest header is assumed until its version is known.
    if (need) *need = 13;
    return RC_NO_MORE;
  }
  const uint8_t v = b[1];
  size_t total;
  switch (v) {
    case 2: total = 13; break;
    case 3: total = 10; break;
    case 4: case 5: total = 11; break;
    default:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcInitDataTransformer(): invalid fdb version: %d\n", v);
      return RC_RW_BAD_DATA_HEADER;
  }
  if (need) *need = total;
  if (len < total) return RC_NO_MORE;
  out->length = static_cast<uint8_t>(total);
  out->version = v;
  out->compression = b[2];
  out->encryption = b[3];
  if (v == 2) {
    memcpy(&out->keyCheck, b + 9, 4);  // host byte order in this version
  } else {
    out->build = b[4];
    out->modification = b[5];
    out->keyCheck = GetFour(b + 6);
    if (v >= 4) out->clientDedup = b[10];
  }
  return 0;
}

RestoreData_t::RestoreData_t() {
  symTarget = nullptr;
  md5 = nullptr;
  sha1 = nullptr;
  parentSpec = nullptr;
  handle = nullptr;
  destParent = nullptr;
}

RestoreData_t::~RestoreData_t() {
  volatile char* k = key;
  for (size_t i = 0; i < sizeof key; ++i) k[i] = 0;
  free(symTarget);
  delete md5;
  delete sha1;
  delete destParent;
}

int startDigest(RestoreData_t* d, bool* initFailed) {
  if (initFailed) *initFailed = false;
  if (!d) return RC_INVALID_PARM;
  dropDigest(d);
  int rc = 0;
  d->md5 = new (std::nothrow) Digest(cryptoDigestMD5, rc);
  if (!d->md5) return RC_NO_MEMORY;
  if (rc == 0) {
    rc = d->md5->DigestInit();
    if (initFailed) *initFailed = rc != 0;
  }
  if (rc != 0) dropDigest(d);
  else d->digestOn = 1;
  return rc;
}

rpChunkSha::~rpChunkSha() { delete sha; }

void rpChunkSha::start(const unsigned char* value, unsigned length) {
  finish();
  if (!value || length != sizeof server) return;
  memcpy(server, value, sizeof server);
  int rc = 0;
  if (!sha) sha = new (std::nothrow) Digest(cryptoDigestSHA1, rc);
  if (sha && rc == 0 && sha->DigestInit() == 0) open = true;
}

void rpChunkSha::data(const unsigned char* bytes, unsigned length) {
  if (sha && open && length > 0) sha->DigestData(const_cast<unsigned char*>(bytes), length);
}

void rpChunkSha::finish() {
  if (!sha || !open) return;
  cryptoDigestValue v;
  if (sha->DigestFinal(&v) != 0 || memcmp(v.value, server, sizeof server) != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "SHA1: Failed to compare SHA1 digest on current chunk\n");
    bad = true;
  }
  open = false;
}

void dropDigest(RestoreData_t* d) {
  if (!d) return;
  delete d->md5;
  d->md5 = nullptr;
  d->digestOn = 0;
}

void rcElapsedNow(RestoreData_t* d) {
  gettimeofday(&d->curTime, nullptr);
  d->elapsed = static_cast<double>(d->curTime.tv_sec - d->startTime.tv_sec) +
               static_cast<double>(d->curTime.tv_usec - d->startTime.tv_usec) / 1e6;
}

int rcSetupRestData(RestorePrivObject_t* obj, RestoreSpec_t*, RestoreData_t* d) {
  if (!d) return RC_INVALID_PARM;
  if (d->handle) rcAbortFileHandle(d);
  releaseParent(d);
  free(d->symTarget);
  delete d->md5;
  delete d->sha1;
  delete d->destParent;
  // Every field is plain data from here on.
  RestoreData_t* raw = d;
  memset(static_cast<void*>(raw), 0, sizeof *raw);
  d->statusMsgs = 1;
  d->writeFlag = 1;
  gettimeofday(&d->startTime, nullptr);
  if (obj && obj->cbData) {
    rCallBackData* cb = obj->cbData;
    cb->inUse = 0;
    cb->noneAnswer = 0;
    cb->inUseRetried = 0;
    cb->promptFlag = 0;
    cb->encrKey = nullptr;
    cb->action = rcReplaceMode(obj);
  }
  return 0;
}

int rcInitDataTransformer(RestorePrivObject_t* obj, RestoreData_t* d, cmExpand_t* expander, Crypto** crypto,
                          keyRingObject* ring) {
  if (!d) return RC_INVALID_PARM;
  dataWindow(d);
  const unsigned char* p = d->dataPtr;
  uint32_t n = d->dataLen;
  int rc;
  size_t need = 0;
  if (d->partialHdr) {
    // Complete the header saved from the verb before.
    uint32_t took = 0;
    for (;;) {
      rc = rcParseDataHeader(d->hdrSaved, d->hdrSavedCount, &d->dataHdr, &need);
      if (rc != RC_NO_MORE) break;
      if (took == n || d->hdrSavedCount >= sizeof d->hdrSaved) break;
      d->hdrSaved[d->hdrSavedCount++] = p[took++];
    }
    if (rc == RC_NO_MORE) {
      d->hdrSkip = static_cast<uint8_t>(took);
      return 0;
    }
    if (rc != 0) return rc;
    d->partialHdr = 0;
    d->hdrSkip = static_cast<uint8_t>(took);
  } else {
    rc = rcParseDataHeader(p, n, &d->dataHdr, &need);
    if (rc == RC_NO_MORE) {
      // A verb without data (p null) saves nothing: the header starts in the next one.
      if (n > 0) memcpy(d->hdrSaved, p, n);
      d->hdrSavedCount = n;
      d->partialHdr = 1;
      d->hdrSkip = static_cast<uint8_t>(n);
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "rcInitDataTransformer: not enough data in buffer to initialize FDB; requesting more data. Have %d "
               "bytes.\n",
               static_cast<int>(n));
      return 0;
    }
    if (rc != 0) return rc;
    d->hdrSkip = d->dataHdr.length;
  }
  d->dataHdrValid = 1;
  const rcDataHeader_t& h = d->dataHdr;
  d->compressed = h.compression != 0 && h.compression != 3 ? 1 : 0;
  const uint8_t cipher = h.encryption & kCipherBits;
  if (cipher && (cipher & ~getEncryptionSupportMap()) != 0) return RC_RW_CIPHER_UNSUPPORTED;
  if (d->compressed) {
    if (!expander) return RC_UNEXPECTED;
    rc = expander->cmInitExpand(expander, CM_LZW_MAX_EXP_BITS);
    if (rc != 0 && rc != RC_CONTINUE) return rc;
  }
  d->noMoreInput = 0;
  d->keyChecked = d->cryptoKeyed = d->checkSkipped = 0;
  if (!cipher) return 0;
  if (!crypto) return RC_INVALID_PARM;
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  if (!d->transparentKey) {
    char* key = nullptr;
    if (ring) {
      keyResetKeyRing(ring);
      key = keyGetKeyFromRing(ring);
    }
    if (cb) cb->encrKey = key;
    if (!key) {
      if (!ring || !ring->mayPrompt || !cb) return RC_RW_NO_KEY;
      cb->encrKey = ring->keyBuffer;
      int answer = rcStatusMsg(obj, RESTCB_RESTORING, 0);
      if (answer == RC_CONTINUE) answer = rcStatusMsg(obj, RESTCB_KEY_REQUEST, 0);
      if (answer != RC_CONTINUE) {
        TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "error (%d) obtaining encryption key from notify function\n",
                 answer);
        cb->encrKey = nullptr;
        return answer;
      }
      key = keyAddKeyToRing(ring);
      cb->encrKey = key;
      if (!key) return RC_NO_MEMORY;
    }
  } else {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "Process transparent encryption key\n");
  }
  if (*crypto) {
    delete_Crypto(*crypto);
    *crypto = nullptr;
  }
  rc = 0;
  *crypto = new_Crypto(static_cast<char>(cipher), &rc);
  if (!*crypto) return rc ? rc : RC_NO_MEMORY;
  d->cryptoKeyed = 0;
  return 0;
}

int CheckKeyValidity(RestorePrivObject_t* obj, RestoreData_t* d, Crypto* c, keyRingObject* ring, int* keyValid,
                     int* checkSkipped) {
  *keyValid = 0;
  *checkSkipped = 0;
  // The smallest run of whole blocks past the check bytes, and one block more: the
  // cipher holds the last block of a piece back until it knows it is not the end.
  const unsigned block = blockOf(c->getCryptoType());
  unsigned want = (kCheckBytes / block + 2) * block;
  const unsigned char* in = d->dataPtr ? d->dataPtr + d->hdrSkip : nullptr;
  const unsigned have = d->dataLen > d->hdrSkip ? d->dataLen - d->hdrSkip : 0;
  if (have < want && have >= want - block) want = have;
  if (have < want) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s: not enough data to perform checksum.\n", "CheckKeyValidity");
    *keyValid = 1;
    *checkSkipped = 1;
    return 0;
  }
  unsigned char out[64];
  for (;;) {
    char* key = nullptr;
    if (int rc = keyToTry(obj, d, ring, &key)) return rc;
    unsigned outLen = 0;
    int rc = decipherHead(c, key, in, want, 0, out, &outLen);
    bool match = false, accept = false;
    if (rc == 0 && outLen >= kCheckBytes) {
      match = Crypto::encChecksum(out, kCheckBytes) == d->dataHdr.keyCheck;
    } else if (rc == 0) {
      // Little came out: decipher the head once more as the last piece.
      rc = decipherHead(c, key, in, want, 1, out, &outLen);
      if (rc == 0) {
        match = Crypto::encChecksum(out, outLen < kCheckBytes ? outLen : kCheckBytes) == d->dataHdr.keyCheck;
        if (!match) {
          accept = true;
          *checkSkipped = 1;
        }
      }
    }
    if (rc == 0 && (match || accept)) {
      if (!d->transparentKey && ring) keySetKeyValid(ring);
      *keyValid = 1;
      return 0;
    }
    if (d->transparentKey) return RC_CONTINUE;
    // A wrong key: forget it and ask again.
    if (obj && obj->cbData) obj->cbData->encrKey = nullptr;
  }
}

int CheckKeyValidity2(RestorePrivObject_t* obj, RestoreData_t* d, Crypto* c, keyRingObject* ring, int* keyValid) {
  *keyValid = 0;
  for (;;) {
    char* key = nullptr;
    if (int rc = keyToTry(obj, d, ring, &key)) return rc;
    int rc = c->encDataInit(0, key);
    if (rc == 0 && c->encChecksum() == d->dataHdr.keyCheck) {
      if (!d->transparentKey && ring) keySetKeyValid(ring);
      *keyValid = 1;
      return 0;
    }
    if (d->transparentKey) {
      if (obj && obj->cbData) obj->cbData->encrKey = nullptr;
      return RC_CONTINUE;
    }
    if (obj && obj->cbData) obj->cbData->encrKey = nullptr;
  }
}

int rcWriteFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* d, Crypto* crypto,
                keyRingObject* ring, int qsl) {
  if (!obj || !d) return RC_INVALID_PARM;
  if (d->partialHdr) return 0;  // the header goes on in the next verb
  dataWindow(d);
  if (crypto && !d->keyChecked) {
    d->keyChecked = 1;
    if (d->dataHdr.encryption & kKeyCheckBit) {
      int valid = 0, skipped = 0;
      int rc = d->dataHdr.version >= 5 ? CheckKeyValidity2(obj, d, crypto, ring, &valid)
                                       : CheckKeyValidity(obj, d, crypto, ring, &valid, &skipped);
      d->checkSkipped = skipped;
      if (rc != 0 && rc != RC_CONTINUE) {
        d->writeFlag = 0;
        d->failed = 1;
        return rc;
      }
      if (!valid) {
        d->writeFlag = 0;
        d->failed = 1;
        return RC_RW_WRONG_KEY;
      }
    }
  }
  if (d->openPending) {
    if (obj->rpType != kHandleSupplied) {
      d->failed = 1;
      d->writeFlag = 0;
      int answer = sendIfOn(obj, d, RESTCB_PROGRESS, 0);
      if (answer != RC_CONTINUE) return answer;
      Attrib existing;
      int rc = openWithPrompts(obj, req, d, qsl, &existing);
      rcSetOverWrite(obj);
      if (rc == kPathOccupied && (!isDir(existing) || obj->rpType == kRetrieve)) {
        // Something that is no folder stands where the folder goes: reported here, the
        // object skipped.  Otherwise the code goes to the restore loop, which reports it.
        rcStatusMsg(obj, RESTCB_FAILED, rc);
        rc = RC_ANS_SKIP;
      }
      if (rc == RC_ANS_SKIP) d->skipped = 1;
      if (rc != 0) return rc;
    }
    d->failed = 0;
    d->writeFlag = 1;
    d->openPending = 0;
  }
  if ((d->verbCode == kPartialObjData || d->verbCode == kPartialObjDataEnh) && d->handle)
    fioPrepareForPFR(d->handle, d->dataLen);
  rcElapsedNow(d);
  if (d->statusMsgs) {
    // The time since the last progress message: the receiver adds them up.
    const double step = d->elapsed > d->elapsedReported ? d->elapsed - d->elapsedReported : 0;
    d->elapsedReported = d->elapsed;
    int answer = rcStatusMsg(obj, RESTCB_PROGRESS, 0, d->verbLen, step,
                             d->compressed ? kProgressCompressed : kProgressPlain);
    if (answer != RC_CONTINUE) return answer;
  }
  const unsigned char* in = d->dataPtr ? d->dataPtr + d->hdrSkip : nullptr;
  uint32_t inLen = d->dataLen > d->hdrSkip ? d->dataLen - d->hdrSkip : 0;
  int rc = 0;
  unsigned char* plain = nullptr;
  if (crypto) {
    const bool last = isEndVerb(d->verbCode);
    if (!d->cryptoKeyed) {
      char* key = objectKey(obj, d);
      rc = key ? crypto->encDataInit(0, key) : RC_RW_NO_KEY;
      d->cryptoKeyed = rc == 0 ? 1 : 0;
    }
    if (rc == 0) {
      plain = static_cast<unsigned char*>(malloc(static_cast<size_t>(inLen) + crypto->encGetMaxResLen() + 16));
      if (!plain) rc = RC_NO_MEMORY;
    }
    unsigned outLen = 0;
    if (rc == 0) rc = crypto->encData(last ? 1 : 0, const_cast<unsigned char*>(in), inLen, plain, &outLen);
    if (rc != 0) {
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "encData() failed, rc = %d\n", rc);
    } else {
      in = plain;
      inLen = outLen;
      if (d->compressed)
        rc = expandOut(obj, d, in, inLen, last);
      else
        rc = writeOut(obj, d, in, inLen);
    }
  } else if (d->compressed) {
    rc = expandOut(obj, d, in, inLen, d->noMoreInput != 0);
  } else {
    rc = writeOut(obj, d, in, inLen);
  }
  free(plain);
  if (rc == RC_NO_MORE) rc = 0;
  if (rc != 0) {
    const bool fsRestore = obj->rpType != kHandleSupplied;
    switch (rc) {
      case RC_DISK_FULL:
      case RC_DISK_FULL2: {
        // What was written is dropped; a retry asks for the object again from its start.
        rcAbortFileHandle(d);
        rc = rcHandleDiskFullCallBack(obj, req, d, rc);
        if (rc != RC_SKIP && rc != RC_ANS_ABORT) d->failed = 1;
        break;
      }
      case RC_ACCESS_DENIED:
      case RC_FIO_FILE_BUSY:
        // A write refused midway: the partial file goes, the answer decides; a retry
        // asks for the object again.
        rcAbortFileHandle(d);
        if (fsRestore) rc = rc == RC_ACCESS_DENIED ? rcHandleAccessCallBack(obj, req, d) : rcHandleInUseCallBack(obj, req, d);
        d->writeFlag = 0;
        if (rc != RC_ANS_RETRY && rc != RC_ANS_ABORT) d->failed = 1;
        break;
      case RC_EXPAND_NOT_COMPRESSED:
        d->compressed = 0;
        break;
      case RC_EXPAND_TOO_MANY_BITS:  // not only traced: written on, it would be restored corrupt
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): expansion refused the data, rc = %d\n", rc);
        rcAbortFileHandle(d);
        d->writeFlag = 0;
        d->failed = 1;
        break;
      case RC_ANS_SKIP:
      case RC_SKIP:
        rcAbortFileHandle(d);
        d->writeFlag = 0;
        break;
      case RC_WRITE_FAILED:
      case RC_EXPAND_CORRUPT:
        rcAbortFileHandle(d);
        d->writeFlag = 0;
        d->failed = 1;
        rcStatusMsg(obj, RESTCB_FAILED, rc);
        break;
      case RC_FIO_MECH_NO_SPACE:
      case RC_FIO_MECH_QUOTA:
        rcAbortFileHandle(d);
        d->writeFlag = 0;
        break;
      case RC_FIO_LOCALE_ENTRY:
      case RC_HOST_LOOKUP_FAILED:
        d->writeFlag = 0;
        d->failed = 1;
        break;
      default:
        if (TEST_SMWINRESTRESSKIPSTUBATTRS.on && d->subFile && d->pair && d->pair->callerArg1) {
          rc = 0;
          break;
        }
        d->writeFlag = 0;
        d->failed = 1;
        rcAbortFileHandle(d);
        if (fsRestore) {
          int answer = rcStatusMsg(obj, RESTCB_FAILED, rc);
          if (answer != RC_CONTINUE) rc = answer;
        }
        break;
    }
  }
  d->hdrSkip = 0;
  return rc;
}

namespace {

// Resolves the object's name once, beneath its destination root, for every step on it
// up to its attribute change; null only without memory.
ParentRef* resolveDest(RestoreData_t* d) {
  if (!d->destParent) d->destParent = new (std::nothrow) ParentRef;
  if (d->destParent) fioOpenParentRef(d->destSpec, d->destParent);
  return d->destParent;
}

// Owner, mode and times of the object in hand, on the name its open resolved.
int chgDestAttrib(RestoreData_t* d) {
  if (d->destParent && d->destParent->valid())
    return fioChgAttribAt(*d->destParent, fmGetFullName(d->destSpec), &d->attrib);
  return FIOChgAttrib(d->destSpec, &d->attrib);
}

}  // namespace

int rcOpenForRestore(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* d, Attrib* existing, int) {
  if (!d || !d->destSpec) return RC_INVALID_PARM;
  fileSpec_t* dest = d->destSpec;
  int rc;
  if (isDir(d->attrib)) {
    rc = fioMkDirPath(dest, nullptr);
    if (rc == RC_NOT_FOUND && req && (req->func == func_DirServiceRestore2 || req->func == func_DirServiceDeletedRestore))
      rc = kDirRefused;
    // Folders of these file-system types take their attributes as they are made.
    if (rc == 0 && (d->attrib.fsType == 4 || d->attrib.fsType == 7)) {
      rc = chgDestAttrib(d);
      if (rc != 0) return rc;
    }
    if (rc == kPathOccupied && existing) fioGetAttrib(dest, existing, 0);
    if (rc != 0) return rc;
  }
  // A UNC destination: its volume cleared, the name parsed again and a doubled
  // backslash collapsed.
  if (req && req->destFileSpec && req->destFileSpec->fsIsUncName) {
    fmSetVolume(dest, nullptr);
    fmParseUncName(dest, 0);
    std::string fs = dest->fs ? dest->fs : "";
    rpCollapseDoubledBackslash(fs.data());
    if (fmSetFileSpace(dest, fs.c_str()) != 0) return RC_NO_MEMORY;
  }
  uint16_t type;
  switch (rcOverwriteMode(obj)) {
    case OVERWRITE_MODE_REPLACE: type = FIO_OPEN_REPLACE; break;
    case OVERWRITE_MODE_RESET_RO: type = FIO_OPEN_REPLACE_RO; break;
    default: type = FIO_OPEN_CREATE; break;
  }
  if (!d->handle && !isDir(d->attrib) && makeMissingFolder(obj, d) == RC_NO_MEMORY) return RC_NO_MEMORY;
  if (!d->handle) {
    // The name is resolved here, once: the steps below and the attribute change after
    // the close all work on this folder and name.
    const ParentRef* ref = resolveDest(d);
    if (!ref) return RC_NO_MEMORY;
    if (type != FIO_OPEN_CREATE && ref->valid()) {
      // A symbolic link at the name is removed, not written through.
      bool present = false;
      if (fioDeleteIfLinkAt(*ref, &present) != 0 && present) return kDeleteRefused;
    }
  }
  rc = fioOpenAt(dest, &d->attrib, type, nullptr, &d->handle, d->destParent);
  if (rc == RC_NOT_FOUND && !isDir(d->attrib)) {
    // The folder the object goes into is not there (it could not be made before): it is
    // made now, and the reason it cannot be is the object's code.
    fileSpec_t* parent = fmNewFileSpec(dest->fs, dest->hl, "");
    if (!parent) return RC_NO_MEMORY;
    const int made = makeFolderOf(obj, d, parent);
    fmDeleteFileSpec(parent);
    if (made != 0) return made;
    if (!resolveDest(d)) return RC_NO_MEMORY;
    rc = fioOpenAt(dest, &d->attrib, type, nullptr, &d->handle, d->destParent);
  }
  if (rc == RC_CONTINUE) rc = 0;
  if (rc == RC_EXISTS && isDir(d->attrib)) rc = 0;
  return rc;
}

int rcCreateZeroLengthFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* d) {
  if (!obj || !d || !d->destSpec) return RC_INVALID_PARM;
  rcRecordObject(obj, d);
  int answer = sendIfOn(obj, d, RESTCB_RESTORING, 0);
  if (answer != RC_CONTINUE) return answer;
  int rc;
  if (isDir(d->attrib)) {
    rc = fioMkDirPath(d->destSpec, nullptr);
    if (rc == 0 || rc == kPathOccupied) {
      if (!resolveDest(d)) return RC_NO_MEMORY;
    }
    if (rc == kPathOccupied) {
      // A retrieve takes a link standing for a directory at the name as the directory:
      // the link is looked at from the folder resolved beneath the root, and what
      // follows changes the link itself.
      struct stat st;
      const ParentRef* ref = d->destParent;
      if (obj->rpType == kRetrieve && ref->valid() && fstatat(ref->dirFd, ref->base.c_str(), &st, 0) == 0 &&
          S_ISDIR(st.st_mode)) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcCreateZeroLengthFile: determined %s as symlink to dir\n",
                 fmGetFullName(d->destSpec));
        rc = 0;
      }
    }
    if (rc == 0) {
      chgDestAttrib(d);
      rc = chgDestAttrib(d);
      if (rc == 0) dropInheritedAcl(d->destSpec, d->attrib);
      if (rc == 0) keepFolderTimes(obj, d);
    }
  } else {
    Attrib existing;
    rc = openWithPrompts(obj, req, d, 0, &existing);
    rcSetOverWrite(obj);
    if (rc == 0) rc = rcCloseFileHandle(obj, d);
    if (rc == 0) rc = chgDestAttrib(d);
  }
  // A restore whose request picks its objects leaves the parent's times alone.
  if (rc == 0 && d->parentSpec && !TEST_DISABLEDIRATTRUPDATE.on &&
      ((obj->rpType == 0 && !(req && req->pick)) || obj->rpType == kRetrieve))
    FIOChgUtime(d->parentSpec, &d->parentAttrib, nullptr);
  return rc == 0 ? RC_CONTINUE : rc;
}

namespace {

// The end of an object: a header left half-read does not carry over to the next.
void endObject(RestoreData_t* d) {
  d->partialHdr = 0;
  d->hdrSavedCount = 0;
  d->dataHdrValid = 0;
  d->hdrSkip = 0;
}

}  // namespace

int rcCloseFileHandle(RestorePrivObject_t* obj, RestoreData_t* d) {
  if (d) endObject(d);
  if (!d || !d->handle) return 0;
  fioStream_t* h = d->handle;
  d->handle = nullptr;
  // A file's inherited entries go while it is open (no second open of it by its name).
  const int openFd = !isDir(d->attrib) && h->obj ? h->obj->fd : -1;
  dropInheritedAclOfOpen(openFd, d->attrib);
  int rc = fioClose(h);
  if (rc == 0 && openFd < 0) dropInheritedAcl(d->destSpec, d->attrib);
  // A directory that came with a stream (ACL, extended attributes) takes its times and
  // modes now, before its children are written and their parent times kept.
  if (rc == 0 && isDir(d->attrib)) rc = chgDestAttrib(d);
  if (rc == 0 && isDir(d->attrib)) keepFolderTimes(obj, d);
  if (rc == RC_WRITE_FAILED) {
    // The destination's name is not deleted: the file was written under a name of its
    // own, which a failed close discards, so the name still holds the version that was
    // there before, and a delete would remove it.
    d->writeFlag = 0;
    d->failed = 1;
    rcStatusMsg(obj, RESTCB_FAILED, rc);
  }
  return rc;
}

void rcAbortFileHandle(RestoreData_t* d) {
  if (d) endObject(d);
  if (!d || !d->handle) return;
  fioStream_t* h = d->handle;
  d->handle = nullptr;
  h->failed = 1;
  fioClose(h);
}

int rcSetupParentFileSpec(RestoreData_t* d) {
  if (!d || !d->destSpec || TEST_DISABLEDIRATTRUPDATE.on) return 0;
  fileSpec_t* dest = d->destSpec;
  if (d->parentSpec && strcmp(orEmpty(d->parentSpec->fs), orEmpty(dest->fs)) == 0 &&
      strcmp(orEmpty(d->parentSpec->hl), orEmpty(dest->hl)) == 0)
    return 0;
  releaseParent(d);
  fileSpec_t* p = dirSpecOf(dest);
  if (!p) return RC_NO_MEMORY;
  memset(&d->parentAttrib, 0, sizeof d->parentAttrib);
  if (fioGetAttrib(p, &d->parentAttrib, 0) != 0) {
    fmDeleteFileSpec(p);
    return 0;
  }
  d->parentSpec = p;
  d->parentInode = d->parentAttrib.dep.inode;
  return 0;
}

void rcReleaseParentFileSpec(RestoreData_t* d) {
  if (d) releaseParent(d);
}

namespace {

// One directory that consumers of a no-query restore write into.
struct rcParentEntry {
  uint32_t inode;
  int32_t users;      // consumers beyond the first
  Attrib attrib;      // its times before the first file
  fileSpec_t* fname;
};

class InodeKey : public DFccAbstractCompare {
 public:
  dsCompare_t ccCompare(void* data, void* key) override {
    const uint32_t x = static_cast<rcParentEntry*>(data)->inode;
    const uint32_t y = *static_cast<uint32_t*>(key);
    return x == y ? DS_CMP_EQUAL : x < y ? DS_CMP_LESS : DS_CMP_GREATER;
  }
};

// Another consumer may hold the directory with the times it found there before the
// directory's own object gave it its times: those are what it puts back when it leaves
// last, so the held entry takes the directory's times now.  The times are the object's,
// not read back: the holder may have written there again since they were set.
void keepFolderTimes(RestorePrivObject_t* obj, RestoreData_t* d) {
  if (!obj || !obj->parentAttrList || !d->destSpec || TEST_DISABLEDIRATTRUPDATE.on) return;
  MutexDescGuard hold(obj->parentAttrMutex);  // null: nothing held
  if (obj->parentAttrList->GetNumItems() == 0) return;
  Attrib now;
  memset(&now, 0, sizeof now);
  if (fioGetAttrib(d->destSpec, &now, 0) != 0) return;
  InodeKey byInode;
  uint32_t inode = now.dep.inode;
  DFcgAbstractListItem* item = obj->parentAttrList->FindItem(&inode, &byInode);
  if (!item) return;
  now.dep.atime = d->attrib.dep.atime;
  now.dep.mtime = d->attrib.dep.mtime;
  now.status = (now.status & ~ATTR_STATUS_OLDFMT) | (d->attrib.status & ATTR_STATUS_OLDFMT);
  static_cast<rcParentEntry*>(obj->parentAttrList->GetData(item))->attrib = now;
}

// The nearest folder above folder that is there, with its attributes; null when none.
fileSpec_t* existingAbove(fileSpec_t* folder, Attrib* a) {
  const char delim = folder->dirDelimiter ? folder->dirDelimiter : '/';
  std::string path = orEmpty(folder->hl);
  while (!path.empty()) {
    const size_t cut = path.find_last_of(delim);
    path.erase(cut == std::string::npos ? 0 : cut);
    fileSpec_t* s = fmFileSpecDup(folder, nullptr);
    if (!s) return nullptr;
    memset(a, 0, sizeof *a);
    if (fmSetPathName(s, path.c_str()) == 0 && fioGetAttrib(s, a, 0) == 0) return s;
    fmDeleteFileSpec(s);
  }
  return nullptr;
}

// With folders shared among consumers, the folder the new one is made in gets its times
// back at once unless a consumer holds it (that one puts them back when it leaves), and
// the new folder is held like any other: its own object, on another consumer, may give
// it its times while this file is still written there.
int makeFolderOf(RestorePrivObject_t* obj, RestoreData_t* d, fileSpec_t* folder) {
  if (!d->parentShared || !obj || !obj->parentAttrList || d->parentSpec || TEST_DISABLEDIRATTRUPDATE.on)
    return fioMkDirPath(folder, nullptr);
  int made;
  {
    MutexDescGuard hold(obj->parentAttrMutex);  // null: nothing held
    Attrib before;
    fileSpec_t* above = existingAbove(folder, &before);
    made = fioMkDirPath(folder, nullptr);
    if (above) {
      InodeKey byInode;
      uint32_t inode = before.dep.inode;
      if (!obj->parentAttrList->FindItem(&inode, &byInode)) FIOChgUtime(above, &before, nullptr);
      fmDeleteFileSpec(above);
    }
  }
  if (made != 0) return made;
  return rcSetupParentFileSpecNoqry(d, obj, 0);
}

// Only a file whose folder the shared hold did not find: the open would make the folder
// with nobody holding it.  A folder that cannot be made is left to the open to report.
int makeMissingFolder(RestorePrivObject_t* obj, RestoreData_t* d) {
  if (!d->parentShared || !obj || !obj->parentAttrList || d->parentSpec || TEST_DISABLEDIRATTRUPDATE.on) return 0;
  fileSpec_t* folder = fmNewFileSpec(d->destSpec->fs, d->destSpec->hl, "");
  if (!folder) return RC_NO_MEMORY;
  Attrib there;
  memset(&there, 0, sizeof there);
  const int rc = fioGetAttrib(folder, &there, 0) == 0 ? 0 : makeFolderOf(obj, d, folder);
  fmDeleteFileSpec(folder);
  return rc == RC_NO_MEMORY ? rc : 0;
}

}  // namespace

int rcSetupParentFileSpecNoqry(RestoreData_t* d, RestorePrivObject_t* obj, int final) {
  if (TEST_DISABLEDIRATTRUPDATE.on) return 0;
  if (!obj) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcSetupParentFileSpecNoqry:  Internal system error: rObjP == NULL \n");
    return RC_UNEXPECTED;
  }
  DFcgLinkedList* list = obj->parentAttrList;
  if (!list) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcSetupParentFileSpecNoqry:  Internal system error: pdListP == NULL \n");
    return RC_UNEXPECTED;
  }
  if (!d) return RC_INVALID_PARM;
  d->parentShared = 1;
  fileSpec_t* dest = d->destSpec;
  if (!final && d->parentSpec && dest && strcmp(orEmpty(d->parentSpec->fs), orEmpty(dest->fs)) == 0 &&
      strcmp(orEmpty(d->parentSpec->hl), orEmpty(dest->hl)) == 0)
    return 0;
  MutexDescGuard hold(obj->parentAttrMutex);  // null: nothing held
  int rc = 0;
  InodeKey byInode;
  if (d->parentSpec) {
    DFcgAbstractListItem* item = list->FindItem(&d->parentInode, &byInode);
    if (item) {
      auto* e = static_cast<rcParentEntry*>(list->GetData(item));
      if (e->users > 0) {
        --e->users;
      } else {
        FIOChgUtime(e->fname, &e->attrib, nullptr);
        fmDeleteFileSpec(e->fname);
        delete e;
        if (list->DeleteItem(item) != 1) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                   "rcSetupParentFileSpecNoqry - Internal system error: incorrect DeleteItem\n");
          rc = RC_UNEXPECTED;
        }
      }
    }
    fmDeleteFileSpec(d->parentSpec);
    d->parentSpec = nullptr;
    d->parentInode = 0;
  }
  if (rc == 0 && !final && dest) {
    fileSpec_t* p = dirSpecOf(dest);
    if (!p) {
      rc = RC_NO_MEMORY;
    } else {
      memset(&d->parentAttrib, 0, sizeof d->parentAttrib);
      if (fioGetAttrib(p, &d->parentAttrib, 0) != 0) {
        fmDeleteFileSpec(p);  // left untracked
      } else {
        d->parentSpec = p;
        d->parentInode = d->parentAttrib.dep.inode;
        DFcgAbstractListItem* item = list->FindItem(&d->parentInode, &byInode);
        if (item) {
          ++static_cast<rcParentEntry*>(list->GetData(item))->users;
        } else {
          auto* e = new (std::nothrow) rcParentEntry{d->parentInode, 0, d->parentAttrib, fmFileSpecDup(p, nullptr)};
          if (!e || !e->fname) {
            if (e) fmDeleteFileSpec(e->fname);
            delete e;
            rc = RC_NO_MEMORY;
          } else if (!list->InsertAtBottom(e)) {
            fmDeleteFileSpec(e->fname);
            delete e;
            TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                     "rcSetupParentFileSpecNoqry: Internal system error - adding to list \n");
            rc = RC_UNEXPECTED;
          }
        }
      }
    }
  }
  return rc;
}

int rcIsDirectoryNeeded(RestoreSpec_t* req, fileSpec_t* destFs, fileSpec_t* objFs, const char* path,
                        const char* name) {
  if (objFs && objFs->nameSpace == kRootNameKind) return 1;
  const size_t pl = strlen(orEmpty(path)), nl = strlen(orEmpty(name));
  if (pl <= 1 && nl <= 1 && objFs && (strlen(orEmpty(objFs->hl)) > 1 || strlen(orEmpty(objFs->ll)) > 1)) return 0;
  if (!req) return 1;
  const fileSpec_t* src = req->srcFileSpec;
  const bool single = !req->wildcard && !req->subdir;
  const size_t strip = req->targetPathLen;
  if (single) {
    if (!destFs) return 1;
    if (!src) return 0;
    const bool cs = fmIsCaseSensitive(destFs) != 0;
    auto eq = [cs](const char* a, const char* b) { return cs ? strcmp(a, b) == 0 : strcasecmp(a, b) == 0; };
    return eq(orEmpty(path), orEmpty(src->hl)) && eq(orEmpty(name), orEmpty(src->ll)) ? 1 : 0;
  }
  if (!req->dirsOnly && req->preservePath == 0) return destFs ? 0 : (pl + nl > strip ? 1 : 0);
  if (req->dirsOnly && req->preservePath == 0) return 1;
  const size_t srcLen = src ? strlen(orEmpty(src->hl)) : 0;
  if (srcLen >= pl + nl) {
    if (req->preservePath == 2) return 1;
    if (destFs) return req->preservePath == 1 && pl + nl == srcLen ? 1 : 0;
    return pl + nl > strip ? 1 : 0;
  }
  return 1;
}

int rcCheckSubFileFinalPath(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* d, fileSpec_t* finalFs) {
  if (!d || !finalFs) return RC_INVALID_PARM;
  int rc = 0;
  const char* full = fmGetFullName(finalFs);
  struct stat st;
  ParentRef ref;
  if (rcReplaceMode(obj) != REPLACE_MODE_ALL && full && fioOpenParentRef(finalFs, &ref) &&
      fstatat(ref.dirFd, ref.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "rcCheckSubFileFinalPath: Checking Access: '%s'\n", full);
    Attrib a;
    memset(&a, 0, sizeof a);
    fioGetAttrib(finalFs, &a, 0);
    rc = fioCheckWriteAt(ref, finalFs);
    if (rc == RC_ACCESS_DENIED || rc == RC_FIO_READONLY_ROOT)
      rc = rcHandleAccessCallBack(obj, req, d);
    else if (rc == RC_FIO_FILE_BUSY)
      rc = rcHandleInUseCallBack(obj, req, d);
    else if (rc == RC_FIO_NOT_DIR)
      (void)rcStatusMsg(obj, RESTCB_FAILED, rc);
    if (rc == RC_ANS_RETRY || rc == RC_CONTINUE) rc = 0;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "rcCheckSubFileFinalPath: rc = %d\n", rc);
  }
  if (d->pair) {
    if (rc != 0) d->pair->finalPathFailed = 1;
    d->pair->existsChecked = 1;
  }
  return rc;
}
