// The restore callback record and the small notices around it.
#include "common/ba/restore/restcb.h"

#include <cstring>
#include <string>

#include "common/ba/plugin/image.h"
#include "common/opt/ie/inclexcl.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Raises the restore engine's callback and prepares the record handed over with it. A record is
// filled either by SetupCallback, which borrows the names of a list entry, or by the image and NAS
// set-ups, which make copies that an rpRCBNames then owns; rpCallBack passes the restore object's
// own record on as it stands, so it has to be filled first. Around this sit the media-wait
// dialogue, which remembers its answer in the restore object, the choice of reboot notice, the
// restore-exclude check and a path ordering.
constexpr int kRebootMsg = 956;
constexpr int kRebootMsgOther = 957;
constexpr uint8_t kDfsFsType = 7;

// The object types whose restore always needs a reboot, and those that need one only
// with ACTIVATEKEY.
bool rebootAlways(uint32_t t) { return t == 128 || t == 512 || t == 16384 || t == 65536; }
bool rebootWithKey(uint32_t t) { return t == 32 || t == 131072; }

// The kinds that may wait at a question for the user: a file that exists, a full disk,
// a refused write, a mount, the restart, a key, the next volume of a set.
bool isQuestion(int kind) {
  switch (kind) {
    case RESTCB_FILE_EXISTS: case RESTCB_DISK_FULL: case RESTCB_ACCESS: case RESTCB_MEDIA_WAIT:
    case NQR_MSG_RESTART_NOT_POSSIBLE: case RESTCB_KEY_REQUEST: case NQR_MSG_VOLUME_REQUEST:
      return true;
    default:
      return false;
  }
}

}  // namespace

int rpCallBack(RestorePrivObject_t* o, int kind, int code, uint64_t amount, double seconds, int flag) {
  if (!o || !o->callback) return RC_CONTINUE;
  if (isQuestion(kind)) {
    // Lives until the callback has returned, because the return value is computed before the
    // destructor runs; the other kinds are called without it.
    NqrQuestion asking;
    return o->callback(kind, o->cbData, o->userData, code, amount, seconds, flag);
  }
  return o->callback(kind, o->cbData, o->userData, code, amount, seconds, flag);
}

// The names and attributes are borrowed from the entry, not copied, so the record must not be used
// after the entry is freed or changed.
void SetupCallback(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t* e) {
  rCallBackData* d = o->cbData;
  if (!d) return;
  // Without an entry the record is pointed at an empty one: no names, no attributes.
  d->fsID = e ? e->fsID : 0;
  d->srcFs = e ? e->srcFs : nullptr;
  d->srcHl = e ? e->srcHl : nullptr;
  d->srcLl = e ? e->srcLl : nullptr;
  d->destFs = e ? e->destFs : nullptr;
  d->destHl = e ? e->destHl : nullptr;
  d->destLl = e ? e->destLl : nullptr;
  d->objAttrib = e ? &e->attrib : nullptr;
  d->replaceAnswer = rpReplaceAllAnswer(o);
  d->sess = o->sess;
  d->journalNotify = e ? e->active : 0;
  d->journalComm = req ? req->journal : nullptr;
  d->sourceDrive = req && req->srcFileSpec ? static_cast<uint8_t>(req->srcFileSpec->driveLetter) : 0;
  d->hasDestination = e ? e->hasDest : 0;
  d->destFileSpec = req ? req->destFileSpec : nullptr;
  // Status left by an earlier entry is cleared here, so it cannot show up under this one.
  d->deltaFlag = 0;
  d->statusText = nullptr;
  d->statusWord1 = 0;
  d->statusWord2 = 1;
  clientOptions* opts = o->sess ? o->sess->sessGetOptions() : nullptr;
  d->auditLevel = opts ? opts->auditLogging : 0;
}

// Overwrites the pointers in the target without freeing them, and leaves its source names,
// attributes and status alone.
void CopyCallBack(rCallBackData* to, const rCallBackData* from) {
  if (!to || !from) return;
  to->destFs = from->destFs;
  to->destHl = from->destHl;
  to->destLl = from->destLl;
  to->hasDestination = from->hasDestination;
  to->destFileSpec = from->destFileSpec;
}

namespace {

// Zeroes the record without freeing what it pointed to, so earlier name copies must already have
// an owner. The destination specification is kept by pointer and has to outlive the record.
void setupFromNames(rCallBackData* d, fileSpec_t* src, fileSpec_t* dst, Sess_o* sess) {
  *d = rCallBackData{};
  if (src) {
    d->fsID = src->fsID;
    d->srcFs = StrDup(src->fs);
    d->srcHl = StrDup(src->hl);
    d->srcLl = StrDup(src->ll);
  }
  if (dst) {
    d->destFs = StrDup(dst->fs);
    d->destHl = StrDup(dst->hl);
    d->destLl = StrDup(dst->ll);
  }
  d->sess = sess;
  d->destFileSpec = dst;
}

}  // namespace

void rpSetupImgRCBData(imageObject_t* img, rCallBackData* d) {
  if (!img || !d) return;
  setupFromNames(d, img->srcSpec, img->dstSpec, img->sess);
}

void rpSetupNasRCBData(nasObject_t* nas, rCallBackData* d) {
  if (!nas || !d) return;
  setupFromNames(d, nas->srcSpec, nas->dstSpec, nas->sess);
}

void rpSetupVrnRCBData(vrnObject_t*, rCallBackData* d) {
  if (d) *d = rCallBackData{};
}

// Takes over the pointers themselves, so call it after the set-up and before the operation can
// repoint the fields. From then on the strings live only as long as this keeper.
void rpRCBNames::keep(const rCallBackData* d) {
  if (!d) return;
  char* const from[6] = {d->srcFs, d->srcHl, d->srcLl, d->destFs, d->destHl, d->destLl};
  for (int i = 0; i < 6; ++i) names[i] = from[i];
}

rpRCBNames::~rpRCBNames() {
  for (char* p : names)
    if (p) ZORFREE(p);
}

int HandleMediaWaitCallBack(RestorePrivObject_t* o, int code) {
  // Only the one-time answers lead to a new question; the "all" answers, the volume skip and a
  // quit stay stored and are reused on later calls.
  if (o->mediaWait == RC_ANS_MEDIA_WAIT || o->mediaWait == RC_ANS_MEDIA_SKIP)
    o->mediaWait = rpCallBack(o, RESTCB_MEDIA_WAIT, code);
  int answer;
  switch (o->mediaWait) {
    case RC_USER_QUIT:
      return RC_USER_QUIT;
    case RC_ANS_MEDIA_WAIT:
    case RC_ANS_MEDIA_WAIT_ALL:
      answer = rpCallBack(o, RESTCB_WAITING, code);
      // The notice can still overrule the stored answer: 140 from the callback becomes 907, while
      // 101 is passed up as it is.
      return answer == RC_CONTINUE ? RC_ANS_RETRY_MEDIA : answer;
    case RC_ANS_MEDIA_SKIP:
    case RC_ANS_MEDIA_SKIP_ALL:
      answer = rpCallBack(o, RESTCB_FAILED, RC_SKIP);
      return answer == RC_CONTINUE ? RC_ANS_SKIP : answer;
    case RC_ANS_MEDIA_SKIP_VOLUME:
      return RC_ANS_RETRY_MEDIA;
    default:
      // An unrecognised value is replaced by the plain wait answer, so the next call asks the
      // question again.
      o->mediaWait = RC_ANS_MEDIA_WAIT;
      return RC_ANS_RETRY_MEDIA;
  }
}

void SetRebootMsg(RestorePrivObject_t* o, RestoreSpec_t* req, int msg) {
  // This notice depends on no object type, so it is noted even without a request.
  if (msg == kRebootMsgOther) {
    rmSetRebootMsg(o, msg);
    return;
  }
  if (msg != kRebootMsg || !req) return;
  // Type 128 notes the message whatever the key setting; type 32 does so only with activateKey
  // nonzero, and type 64 never.
  if (rebootAlways(req->objType) || (rebootWithKey(req->objType) && req->activateKey != 0)) rmSetRebootMsg(o, msg);
}

void SetRestartMsg(RestorePrivObject_t*, RestoreSpec_t*) {}

bool rpHasRestoreExcludes(Sess_o* sess) {
  clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  return opts && opts->includeExclude && opts->includeExclude->restoreStatements;
}

int SetRestInclExclStat(Sess_o* sess, fileSpec_t* fspec, const char* hl, const char* ll, Attrib* attrib) {
  // Without restore rules everything counts as included, and missing arguments are accepted
  // because none are needed.
  if (!rpHasRestoreExcludes(sess)) {
    if (attrib) attrib->insDateBits = RP_IE_INCLUDED;
    return 0;
  }
  if (!fspec || !hl || !ll || !attrib) {
    nlprintf(9999, trSrcFile, __LINE__, "incorrect parameters.");
    return -1;
  }
  // The session and its options need no null check here, since rpHasRestoreExcludes returned true
  // only after finding both.
  const inclExclObj* ie = sess->sessGetOptions()->includeExclude;
  // The rules are matched against the joined path: "/home", "/ann" and "/a.txt" give
  // "/home/ann/a.txt". The directory and name come from the arguments, not from the file
  // specification.
  const std::string name = std::string(fspec->fs ? fspec->fs : "") + hl + ll;
  const mxInclExcl* list = attrib->fsType == kDfsFsType ? ie->dfsFileInExList : ie->fileInExList;
  const uint16_t mode =
      checkIncludeExclude(list, name.c_str(), IE_FN_RESTORE, fspec->bIsFSCaseSensitive == 0 ? 0 : 1, 0);
  // Any result other than an explicit exclude counts as included.
  attrib->insDateBits = mode == IE_MODE_EXCLUDE ? RP_IE_EXCLUDED : RP_IE_INCLUDED;
  return 0;
}

int nodeCompare(fileSpec_t* a, fileSpec_t* b) {
  const char* pa = fmGetFullName(a);
  const char* pb = fmGetFullName(b);
  const std::string sa = pa ? pa : "", sb = pb ? pb : "";
  size_t ca = 0, cb = 0;
  for (char c : sa) ca += c == '/';
  for (char c : sb) cb += c == '/';
  // Depth decides before spelling: "/z" with one slash sorts ahead of "/a/b" with two, so a
  // directory "/a" comes before what lies in it.
  if (ca != cb) return ca < cb ? -1 : 1;
  const int r = strcmp(sa.c_str(), sb.c_str());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
