// The no-query restore: the request with its options, the reopen and restart after a
// dropped session, the end signal, and the verb loop that writes each streamed object.
//
// Every field of a server verb is read through a bounded view of the verb as received;
// a field outside the verb ends the object with 136.  Names are checked before any use
// (no NUL byte inside a name field, no "." or ".." component), and all writing goes
// through the file layer below the destination root, as on the classic road.
#include "common/ba/restore/restnqr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/sess.h"
#include "common/com/sessattrs.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

constexpr int kEmptyObject = 5, kDataSkippedCode = 40;
constexpr int kLanFreeFailed = 500;
constexpr unsigned kMd5Len = 16;
constexpr unsigned kFramedDataAt = 51;
constexpr unsigned kMaxPathField = 6000;
constexpr unsigned kHlBuf = kMaxPathField + 2, kLlBuf = 1026, kFsBuf = 1026;
constexpr uint8_t kMarkerFlush = 2;
constexpr uint16_t kExpandBits = 16;
constexpr uint8_t kObjSetNewest = 8;
constexpr uint8_t kRestorePathDefault = 255, kRestorePathNoQuery = 5;
constexpr int kEndFuncBit = 21;
// The sub-file list's kind of private directory on this road, and its name's suffix.
constexpr int32_t kReconDirNoQuery = 2, kReconDirObjectStream = 3;
constexpr const char* kReconDirSuffix = "N";
// Answers to a mount request, and the status message that asks for a backup-set volume.
constexpr uint8_t kMountWait = 1, kMountEnd = 2, kMountSkip = 3, kMountWaitQuiet = 4;
constexpr int kMsgVolumeRequest = 30;

// Fixed parts of the object headers.
constexpr unsigned kBackInsNormFixed = CU_BACKINSNORM_LEN, kBackInsNormEnhFixed = CU_BACKINSNORMENH_LEN;
constexpr unsigned kObjectInsNormFixed = 149;
// Object types of ObjectInsNorm that are never written as files.
constexpr uint8_t kObjSubFileBase = 9, kObjSubFileDelta = 10;
constexpr uint8_t kObjFileSpaceEntry = 8;  // in a local backup set: the entry naming a file space
constexpr uint8_t kObjectSetSession = 2;   // the session mode of the in-process backup-set server
constexpr uint8_t kObjSystemState = 8, kObjGroupLeader = 20, kObjGroupLeader2 = 21, kObjVssMarker = 22;
// ObjectInsNorm fields of system objects and groups.
constexpr unsigned kOinFsTypeAt = 30, kOinGroupIdAt = 83, kOinSysGroupAt = 109, kOinMemberAt = 120,
                   kOinGroupInfoAt = 125, kOinNotWrittenAt = 133;
// The verb version and the code set of the names; the code set of Unicode names.
constexpr unsigned kOinVersionAt = 12, kOinCodeSetAt = 118;
constexpr uint8_t kOinUcsVersion = 2;
constexpr uint16_t kCodeSetUcs = 0x7000;
// Byte 109: the object belongs to a system-object group; byte 133: the object is not
// written (and, with DELETEFILES, its destination goes).
constexpr uint8_t kSysObjGroup = 2, kOinNotWritten = 2;
// The system-object list's type of a plain system object; the function of servers that
// mark such objects in byte 120.
constexpr int kSysObjPlain = 11, kMarksPlainFuncBit = 29;
constexpr unsigned kFsTypeMax = 32, kGroupInfoEntry = 9;
constexpr int kNoSystemState = 4221, kSystemObjectRefused = 5751;

std::atomic<unsigned> gReopenDelayMs{1000};

// A session that goes through a storage agent.
constexpr uint8_t kSessModeAgent = 1;
bool isLanFree(Sess_o* s) { return s && s->sessGetUint8(SESS_ATTR_SESS_MODE) == kSessModeAgent; }

const char* orEmpty(const char* s) { return s ? s : ""; }

// A bounded view of one verb.
struct View {
  const unsigned char* p;
  unsigned len;
  bool u8(unsigned off, uint8_t* v) const {
    if (off >= len) return false;
    *v = p[off];
    return true;
  }
  bool u16(unsigned off, uint16_t* v) const {
    if (off > len || len - off < 2) return false;
    *v = GetTwo(p + off);
    return true;
  }
  bool u64(unsigned off, uint64_t* v) const {
    if (off > len || len - off < 8) return false;
    *v = (static_cast<uint64_t>(GetFour(p + off)) << 32) | GetFour(p + off + 4);
    return true;
  }
  // A variable field (2-byte offset, 2-byte length at off) in the data area at data.
  bool var(unsigned off, unsigned data, const unsigned char** out, unsigned* n) const {
    uint16_t fo = 0, fl = 0;
    if (!u16(off, &fo) || !u16(off + 2, &fl) || data > len) return false;
    *out = nullptr;
    *n = fl;
    if (fl == 0) return true;
    if (fo > len - data || fl > len - data - fo) return false;
    *out = p + data + fo;
    return true;
  }
};

// A name part from the server: refused when it holds a NUL byte or a "." or ".."
// component.
bool unsafeName(const char* text, unsigned fieldLen, char delim) {
  if (strlen(text) != fieldLen) return true;
  const char* s = text;
  while (*s) {
    while (*s == delim) ++s;
    const char* e = s;
    while (*e && *e != delim) ++e;
    const size_t n = static_cast<size_t>(e - s);
    if ((n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return true;
    s = e;
  }
  return false;
}

// A group whose leader came in the stream: its file space and id, and the members the
// server marked as belonging to it.
struct GroupList {
  std::string fsName;
  uint64_t groupId = 0;
  std::vector<std::string> members;
};

// The state of one stream beside RestoreData_t.
struct Stream {
  RestorePrivObject_t* o = nullptr;
  RestoreSpec_t* req = nullptr;
  RestoreData_t* rd = nullptr;
  bool open = false;           // an object header came and its end did not
  bool firstPending = false;   // its first data has not come yet
  bool skipData = false;       // the object's data is dropped
  bool isSymlink = false;
  bool deferredLink = false;   // a hard link made at the object's end
  bool ended = false;          // EndNoQueryRestore or EndObjectNoQueryRestore came
  Crypto* crypto = nullptr;
  unsigned char srvMd5[kMd5Len] = {};
  bool srvMd5Set = false;
  rpChunkSha sha;              // the chunks' digests (VERIFYSHAONRESTORE)
  fileSpec_t* dest = nullptr;  // owned
  uint64_t objId = 0;
  uint32_t fsId = 0;
  char fs[kFsBuf] = {};
  char hl[kHlBuf] = {};
  char ll[kLlBuf] = {};
  uint64_t bytes = 0;
  // Groups whose leaders came in this stream, and the snapshot-writer state.
  std::vector<GroupList> groups;
  // The half of a sub-file pair in hand, and whether its component path is set.
  pairType_t pairKind = pairNone;
  bool pairPathSet = false;
  bool vssStarted = false;    // the marker object came
  bool vssRequested = false;  // the writer's request was started
  std::string vssFs;
};

Stream* gStreamOf(RestoreData_t* rd);

void endTransform(Stream& s) {
  if (s.crypto) {
    delete_Crypto(s.crypto);
    s.crypto = nullptr;
  }
}

void clearKey(RestoreData_t* rd) {
  explicit_bzero(rd->key, sizeof rd->key);
  rd->transparentKey = 0;
}

// A new object: the per-object write fields, to be written until told otherwise.
void startObjectState(RestoreData_t* rd, fileSpec_t* dest) {
  Attrib none;
  memset(&none, 0, sizeof none);
  rpStartObject(rd, &none, dest);
  rd->writeFlag = 1;
  rd->linkMade = 0;
  rd->subFile = 0;
  rd->isBase = 0;
  rd->pair = nullptr;
  free(rd->symTarget);
  rd->symTarget = nullptr;
}

void dropObject(Stream& s) {
  if (s.rd->handle) rcAbortFileHandle(s.rd);
  endTransform(s);
  clearKey(s.rd);
  if (rCallBackData* cb = s.o->cbData; cb && s.dest) {
    // Nothing of the callback record points into the destination that goes now: a later
    // notice names the object by its source names.
    if (cb->destFileSpec == s.dest) cb->destFileSpec = nullptr;
    if (cb->destFs == s.dest->fs || cb->destHl == s.dest->hl || cb->destLl == s.dest->ll)
      cb->destFs = cb->destHl = cb->destLl = nullptr;
  }
  s.rd->destSpec = nullptr;
  fmDeleteFileSpec(s.dest);
  s.dest = nullptr;
  fmDeleteFileSpec(s.rd->firstAlias);
  s.rd->firstAlias = nullptr;
  dropDigest(s.rd);
  s.srvMd5Set = false;
  s.sha.open = false;
  s.sha.bad = false;
  s.open = false;
  s.firstPending = false;
  s.skipData = false;
  s.isSymlink = false;
  s.deferredLink = false;
  s.pairKind = pairNone;
  s.pairPathSet = false;
  s.rd->pair = nullptr;
  s.rd->subFile = 0;
  s.rd->isBase = 0;
}

// Stops writing the object in hand; data that was written goes.
void stopWriting(Stream& s) {
  s.rd->writeFlag = 0;
  s.skipData = true;
  if (s.rd->handle) rcAbortFileHandle(s.rd);
}

// The callback record for the object in hand.
void SetupCallBack(RestorePrivObject_t* o, RestoreSpec_t* req, Stream& s) {
  rCallBackData* cb = o->cbData;
  if (!cb) return;
  cb->fsID = s.fsId;
  cb->srcFs = s.fs;
  cb->srcHl = s.hl;
  cb->srcLl = s.ll;
  cb->objAttrib = &s.rd->attrib;
  cb->hasDestination = req->destFileSpec ? 1 : 0;
  cb->destFileSpec = s.dest;
  cb->destFs = s.dest ? s.dest->fs : nullptr;
  cb->destHl = s.dest ? s.dest->hl : nullptr;
  cb->destLl = s.dest ? s.dest->ll : nullptr;
  cb->replaceAnswer = o->globalData ? o->globalData->replaceMode : 0;
  cb->sess = o->sess;
  cb->deltaFlag = 0;
  cb->statusWord1 = 1;
  cb->statusWord2 = 1;
}

// The transformation still holding data, written out.
int flushTransform(Stream& s) {
  if (!s.rd->handle || (!s.rd->compressed && !s.crypto)) return 0;
  // Only the end verbs carry no data of their own: a chunk reference (or any other
  // verb) in hand is not fed to the transform as data.
  const unsigned char* verb = s.rd->verb;
  const uint32_t code = s.rd->verbCode;
  if (code != VB_EndObjData && code != VB_EndFramedData && code != VB_StreamMarker && code != VB_MigrEndData)
    s.rd->verb = nullptr;
  s.rd->noMoreInput = 1;
  const int rc = rcWriteFile(s.o, s.req, s.rd, s.crypto, s.o->keyRing, 0);
  s.rd->noMoreInput = 0;
  s.rd->verb = verb;
  return rc == RC_NO_MORE ? 0 : rc;
}

// ---- Object header ----

struct Header {
  uint32_t code;
  unsigned fixed;
  unsigned fsAt, typeAt, hlAt, llAt, mcAt, objInfoAt, idAt, keyAt;
};

int readHeader(Stream& s, const View& v, const Header& h, uint8_t* objType) {
  Sess_o* sess = s.o->sess;
  const unsigned char* data = v.p + h.fixed;
  if (v.len < h.fixed) return RC_PROTOCOL;
  const unsigned char *f = nullptr;
  unsigned hlLen = 0, llLen = 0, fsLen = 0, infoLen = 0;
  if (!v.var(h.hlAt, h.fixed, &f, &hlLen) || !v.var(h.llAt, h.fixed, &f, &llLen) ||
      !v.var(h.fsAt, h.fixed, &f, &fsLen) || !v.u8(h.typeAt, objType))
    return RC_PROTOCOL;
  if (hlLen > kMaxPathField) {
    std::string name(reinterpret_cast<const char*>(data + GetTwo(v.p + h.hlAt)), 64);
    trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, NQR_RC_BAD_PATH_FIELD, name.c_str());
    return NQR_RC_BAD_PATH_FIELD;
  }
  if (llLen >= kLlBuf - 1 || fsLen >= kFsBuf) return RC_PROTOCOL;
  // An ObjectInsNorm of version 2 or more with the Unicode code set carries its file
  // space's name as big-endian 16-bit units; a zero unit inside it is refused as a NUL
  // byte in a name is.
  bool ucsFs = false;
  if (h.code == VB_ObjectInsNorm) {
    uint8_t version = 0;
    uint16_t codeSet = 0;
    if (!v.u8(kOinVersionAt, &version) || !v.u16(kOinCodeSetAt, &codeSet)) return RC_PROTOCOL;
    ucsFs = version >= kOinUcsVersion && codeSet == kCodeSetUcs;
    if (ucsFs && f) {
      if (fsLen % 2 != 0) return RC_PROTOCOL;
      for (unsigned i = 0; i < fsLen; i += 2)
        if (GetTwo(f + i) == 0) return RC_INVALID_PARM;
    }
  }
  const cliType_t ct = sess->sessGetClientType();
  try {
    cuExtractVcharFunc(1, v.p, v.p + h.hlAt, data, s.hl, sizeof s.hl, sess, 0, ct, "hl", trSrcFile, __LINE__);
    cuExtractVcharFunc(2, v.p, v.p + h.llAt, data, s.ll, sizeof s.ll - 1, sess, 0, ct, "ll", trSrcFile, __LINE__);
    if (ucsFs)
      cuExtractUCSFunc(v.p, v.p + h.fsAt, data, s.fs, sizeof s.fs, "fsName", trSrcFile, __LINE__);
    else
      cuExtractVcharFunc(0, v.p, v.p + h.fsAt, data, s.fs, sizeof s.fs, sess, 0, ct, "fsName", trSrcFile, __LINE__);
  } catch (int rc) {
    return rc ? rc : RC_PROTOCOL;
  }
  const char delim = s.req->srcFileSpec && s.req->srcFileSpec->dirDelimiter ? s.req->srcFileSpec->dirDelimiter : '/';
  if (unsafeName(s.hl, hlLen, delim) || unsafeName(s.ll, llLen, delim)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): refusing the name '%s' '%s'\n", s.hl, s.ll);
    return RC_INVALID_PARM;
  }
  cuExtractSlashHack(s.hl, s.ll, '/');
  const unsigned char* info = nullptr;
  if (!v.var(h.objInfoAt, h.fixed, &info, &infoLen)) return RC_PROTOCOL;
  memset(&s.rd->attrib, 0, sizeof s.rd->attrib);
  int rc = NetToAttrib(&s.rd->attrib, info, infoLen);
  if (rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "ProcessInsNormVerb(): Unknown objInfo header format: fsID = %ld, hl = '%s', ll = '%s'\n",
             static_cast<long>(s.fsId), s.hl, s.ll);
    return rc == RC_BAD_ATTRIB_FORMAT ? RC_BAD_ATTRIB_FORMAT : rc;
  }
  if (ct != 4) CnvtName(info, infoLen, s.hl, s.ll, s.rd->attrib.os, s.rd->attrib.client);
  if (!v.u64(h.idAt, &s.objId)) return RC_PROTOCOL;
  if (h.keyAt) {
    const unsigned char* key = nullptr;
    unsigned n = 0;
    if (!v.var(h.keyAt, h.fixed, &key, &n)) return RC_PROTOCOL;
    if (n > 0) {
      const int k = rpTakeObjectKey(s.o, s.rd, key, n);
      if (k == RC_RW_WRONG_KEY && n > 84) return RC_PROTOCOL;
      if (k != 0) return k;
    }
  }
  return 0;
}

// An object of a system-object group.  A plain system object (one without a group, or
// the one the server marks when it marks them) goes to the system-object list and is
// not written; another is written when the list knows its group, as a system object of
// that group's request, and skipped otherwise.
int systemObjectGroup(Stream& s, const View& v, bool* write) {
  RestorePrivObject_t* o = s.o;
  uint64_t groupId = 0;
  uint8_t member = 0;
  if (!v.u64(kOinGroupIdAt, &groupId) || !v.u8(kOinMemberAt, &member)) return RC_PROTOCOL;
  ZccSystemObjectList* list = o->sysObjList;
  bool plain = false;
  if (o->sess->sessTestFuncMap(kMarksPlainFuncBit))
    plain = member != 0;
  else
    plain = list ? list->getObjectType(groupId != 0 ? 1 : 0) == kSysObjPlain : groupId == 0;
  *write = false;
  if (plain) {
    if (!list) return 0;
    fileSpec_t* fs = fmNewFileSpec(s.fs, s.hl, s.ll);
    if (!fs) return RC_NO_MEMORY;
    const int rc = list->addSystemObject(o, s.fs, fs, &s.rd->attrib, s.objId);
    fmDeleteFileSpec(fs);
    return rc;
  }
  RestoreSpec_t* group = nullptr;
  if (!list || list->getGroupInfo(groupId, &group) != 0 || !group) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): no system-object group for '%s%s'\n", s.hl,
             s.ll);
    return 0;
  }
  const int rc = rmInitSysObjSpec(group, group->objType, 0);
  if (rc != 0) return rc;
  *write = true;
  return 0;
}

// System state, system objects, groups and snapshot-writer objects of an ObjectInsNorm
// header.  *write is cleared for an object that is not written; the result is the
// object's code (0 when it is only left out).
int systemAndGroups(Stream& s, const View& v, uint8_t objType, bool* write) {
  RestorePrivObject_t* o = s.o;
  *write = true;
  const unsigned char* f = nullptr;
  unsigned n = 0;
  if (!v.var(kOinFsTypeAt, kObjectInsNormFixed, &f, &n)) return RC_PROTOCOL;
  std::string fsType = f ? std::string(reinterpret_cast<const char*>(f), n > kFsTypeMax ? kFsTypeMax : n) : "";
  fsType.resize(strnlen(fsType.c_str(), fsType.size()));
  const bool sysType = fsType == "SYSTEM", vss = fsType == "VSS";
  const bool sysMode = o->sess->sessGetBool(SESS_ATTR_PROXY);
  const bool sysObjFs = strcmp(s.fs, "SYSTEM OBJECT") == 0;
  if (objType == kObjSystemState) {
    *write = false;
    if (o->cbData) o->cbData->srcFs = s.fs;
    if (sysMode) return sysType || sysObjFs ? kSystemObjectRefused : 0;
    if (!sysType) return 0;
    const char* named = s.req->srcFileSpec ? fmGetFullName(s.req->srcFileSpec) : nullptr;
    const bool noComponent = !named || !*named || strstr(named, "\\SystemState\\NULL\\");
    return noComponent ? kNoSystemState : 0;
  }
  if (sysType || (sysMode && sysObjFs)) {
    *write = false;
    return 0;
  }
  const unsigned char* info = nullptr;
  unsigned infoLen = 0;
  if (!v.var(kOinGroupInfoAt, kObjectInsNormFixed, &info, &infoLen)) return RC_PROTOCOL;
  uint64_t infoGroup = 0;
  if (infoLen > 0) {
    if (infoLen < kGroupInfoEntry) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): groupInfo.length = %u (too small)\n", infoLen);
      return RC_PROTOCOL;
    }
    infoGroup = (static_cast<uint64_t>(GetFour(info + 1)) << 32) | GetFour(info + 5);
  }
  if (objType == kObjGroupLeader || objType == kObjGroupLeader2) {
    *write = false;
    uint64_t groupId = 0;
    if (!v.u64(kOinGroupIdAt, &groupId)) return RC_PROTOCOL;
    if (vss) {
      if (!o->sysObjList) return 0;
      fileSpec_t* fs = fmNewFileSpec(s.fs, s.hl, s.ll);
      if (!fs) return RC_NO_MEMORY;
      const int rc = o->sysObjList->addVssObject(o, s.fs, s.hl, s.ll, &s.rd->attrib, fs, groupId);
      fmDeleteFileSpec(fs);
      return rc;
    }
    s.groups.push_back(GroupList{s.fs, groupId, {}});
    return 0;
  }
  if (objType == kObjVssMarker) {
    // No volumes on this platform: the path stays as it is.
    *write = false;
    s.vssStarted = true;
    s.vssFs = s.fs;
    return 0;
  }
  if (s.vssStarted && !s.vssRequested) {
    s.vssRequested = true;
    if (o->sysObjList) {
      const int rc = o->sysObjList->startVssRequest(o, s.req, s.vssFs.c_str());
      if (rc != 0) return rc;
    }
  }
  for (const GroupList& g : s.groups) {
    if (g.fsName != s.fs) continue;
    uint8_t member = 0;
    if (!v.u8(kOinMemberAt, &member)) return RC_PROTOCOL;
    *write = false;
    if (member) {
      for (GroupList& m : s.groups)
        if (m.groupId == infoGroup && infoLen > 0) {
          m.members.push_back(std::string(s.hl) + s.ll);
          return 0;
        }
      // Ends the stream as a protocol error: a negative code would be taken for a lost
      // session and the same stream asked for again.
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Unable to find a list for %s\n", s.fs);
      return RC_PROTOCOL;
    }
    // Another member is restored from a file list only, below the path of the member
    // entry it starts with.
    if (!TEST_RESTOREFILELIST.on) return 0;
    for (const std::string& entry : g.members) {
      const size_t k = entry.size();
      if (k > 0 && strncmp(s.hl, entry.c_str(), k) == 0 && (s.hl[k] == '\0' || s.hl[k] == '/')) {
        memmove(s.hl, s.hl + k, strlen(s.hl + k) + 1);
        *write = true;
        return 0;
      }
    }
    return 0;
  }
  uint8_t sysGroup = 0;
  if (!v.u8(kOinSysGroupAt, &sysGroup)) return RC_PROTOCOL;
  if (sysGroup == kSysObjGroup && !vss) return systemObjectGroup(s, v, write);
  return 0;
}

bool isDirectory(const Attrib& a) { return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR; }
bool isSymlinkAttr(const Attrib& a) { return (a.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK; }

// ---- Data ----

int objectData(Stream& s, const View& v) {
  if (!s.open || s.skipData || !s.rd->writeFlag) return 0;
  {
    // The chunk's digest is of the data window as it arrives.
    const unsigned at = GetVerbCode(v.p) == VB_FramedData ? kFramedDataAt : GetVerbHdrLen(v.p);
    if (at <= v.len) s.sha.data(v.p + at, v.len - at);
  }
  if (s.isSymlink) return HandleSymLink(s.o, s.req, s.rd);
  if (s.rd->linkMade) return 0;
  // The data header of the first data, and the rest of one that the verbs before it
  // left incomplete.
  if (s.firstPending || s.rd->partialHdr) {
    if (s.firstPending) endTransform(s);
    s.firstPending = false;
    const int t = rcInitDataTransformer(s.o, s.rd, s.o->expand, &s.crypto, s.o->keyRing);
    if (t == RC_ENCRYPT_NOT_ALLOWED) {
      s.skipData = true;
      clearKey(s.rd);
      return 0;
    }
    if (t == RC_RW_CIPHER_UNSUPPORTED) {
      s.skipData = true;
      clearKey(s.rd);
      return RC_RW_CIPHER_UNSUPPORTED;
    }
    if (t != 0) {
      clearKey(s.rd);
      return t;
    }
  }
  if (s.rd->pair && !s.pairPathSet) {
    // A half of a sub-file pair is written to its component file in the list's private
    // directory; the file is rebuilt at its final place when both halves are in.
    s.pairPathSet = true;
    dcListItem_t* item = s.rd->pair;
    const int c = rcCheckSubFileFinalPath(s.o, s.req, s.rd, s.dest);
    if (c != 0) {
      clearKey(s.rd);
      return c;
    }
    const int p = s.o->dcList->calculatePath(s.o->dcList, item, s.dest, s.pairKind);
    if (p != 0) {
      clearKey(s.rd);
      return p;
    }
    if (s.o->cbData) s.o->cbData->deltaFlag = 1;
  }
  const int rc = rcWriteFile(s.o, s.req, s.rd, s.crypto, s.o->keyRing, 0);
  s.bytes += s.rd->written;
  clearKey(s.rd);
  return rc;
}

// The half in hand is in: when both are, the file is rebuilt from them and moved to
// its final place.  0 or the failure (reported).
int pairHalfEnded(Stream& s) {
  dcListObj_t* l = s.o->dcList;
  dcListItem_t* item = s.rd->pair;
  if (!l || !item || !s.pairPathSet) return 0;
  l->updListItemStatus(l, item, s.pairKind, 1, 0);
  if (!item->bothReceived || item->finished) return 0;
  int rc = l->reconstructDeltaBase(l, item);
  if (rc == 0) rc = l->renameToFinalLocation(l, item);
  if (rc == 0) return 0;
  const int a = rpCallBack(s.o, RP_CB_FAILED, rc);
  return a == RC_ANS_ABORT ? a : 0;
}

int dedupChunk(Stream& s, const View& v) {
  uint8_t compressed = 0;
  uint16_t dataOff = 0;
  const unsigned char* shaField = nullptr;
  unsigned shaLen = 0;
  if (!v.u8(23, &compressed) || !v.u16(13, &dataOff) || !v.var(19, dataOff, &shaField, &shaLen))
    return RC_PROTOCOL;
  if (!s.rd->md5) {
    // The digest of the written data: the writer feeds it.
    const int rc = startDigest(s.rd);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rcWriteFile(): could not create a new digest, rc = %d\n", rc);
      return rc;
    }
    s.srvMd5Set = false;
  }
  if (s.open && !s.firstPending && s.rd->compressed) {
    const int f = flushTransform(s);
    if (f != 0) return f;
  }
  if (TEST_VERIFYSHAONRESTORE.on) s.sha.start(shaField, shaLen);
  s.rd->compressed = compressed != 0;
  if (compressed && s.o->expand) {
    const int e = s.o->expand->cmInitExpand(s.o->expand, kExpandBits);
    if (e != 0 && e != RC_CONTINUE) return e;
  }
  return 0;
}

int endDataStream(Stream& s, const View& v) {
  uint16_t dataOff = 0;
  const unsigned char* f = nullptr;
  unsigned n = 0;
  if (!v.u16(13, &dataOff) || !v.var(15, dataOff, &f, &n) || n != kMd5Len) return RC_PROTOCOL;
  memcpy(s.srvMd5, f, kMd5Len);
  s.srvMd5Set = true;
  return 0;
}

// ---- End of object ----

int ProcessEndObjDataVerb(Stream& s, const View& v) {
  uint8_t code = 0;
  const unsigned code8At = GetVerbCode(v.p) == VB_EndFramedData ? 23 : 12;
  if (!v.u8(code8At, &code)) return RC_PROTOCOL;
  if (!s.open) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Internal system error: verb %d not expected.\n",
             static_cast<int>(GetVerbCode(v.p)));
    return RC_UNEXPECTED;
  }
  int rc = 0;
  if (s.isSymlink) {
    rc = s.rd->writeFlag ? HandleSymLink(s.o, s.req, s.rd) : 0;
    dropObject(s);
    return rc;
  }
  if (!s.rd->writeFlag) {
    dropObject(s);
    return 0;
  }
  if (!s.firstPending && !s.rd->linkMade) {
    rc = flushTransform(s);
    if (rc != 0) {
      dropObject(s);
      return rc;
    }
  }
  if (code == kEmptyObject) {
    if (s.deferredLink) {
      rc = HandleHardLink(s.o, s.req, s.rd);
    } else if (s.rd->handle) {
      rc = rcCloseFileHandle(s.o, s.rd);
      if (rc == 0) rc = rpCallBack(s.o, RP_CB_RESTORED, 0, s.rd->attrib.size) == RC_CONTINUE ? 0 : RC_USER_QUIT;
      if (rc == 0) rc = pairHalfEnded(s);
    } else if (s.rd->attrib.size == 0 || isDirectory(s.rd->attrib)) {
      const int z = rcCreateZeroLengthFile(s.o, s.req, s.rd);
      if (z == RC_CONTINUE || z == 0) {
        rc = rpCallBack(s.o, RP_CB_RESTORED, 0, 0) == RC_CONTINUE ? 0 : RC_USER_QUIT;
      } else if (z == RC_ANS_SKIP || z == RC_SKIP) {
        rc = 0;
      } else {
        const int a = rpCallBack(s.o, RP_CB_FAILED, z);
        rc = a == RC_CONTINUE ? 0 : a;
      }
    }
    dropObject(s);
    return rc;
  }
  if (code == kDataSkippedCode) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessEndObjDataVerb: Data Skipped '%s%s'\n", s.hl, s.ll);
    if (s.rd->handle) rcAbortFileHandle(s.rd);
    rc = rpCallBack(s.o, NQR_MSG_DATA_SKIPPED, 0);
    dropObject(s);
    return rc == RC_CONTINUE || rc == RC_ANS_ABORT ? (rc == RC_ANS_ABORT ? rc : 0) : 0;
  }
  if (code != 0) {
    if (s.rd->handle) rcAbortFileHandle(s.rd);
    dropObject(s);
    return code;
  }
  if (s.rd->md5) {
    if (TEST_VERIFYSHAONRESTORE.on) s.sha.finish();
    cryptoDigestValue got;
    const int f = s.rd->md5->DigestFinal(&got);
    if (f != 0) {
      rc = f;
    } else if ((s.sha.bad || !s.srvMd5Set || memcmp(got.value, s.srvMd5, kMd5Len) != 0) && !TEST_SKIPDATAVALIDATION.on) {
      rc = RC_DATA_DIGEST_MISMATCH;
      if (s.rd->handle) rcAbortFileHandle(s.rd);
    }
    dropDigest(s.rd);
  }
  if (rc == 0 && s.deferredLink) {
    rc = HandleHardLink(s.o, s.req, s.rd);
    dropObject(s);
    return rc;
  }
  if (rc == 0) {
    const int c = rcCloseFileHandle(s.o, s.rd);
    if (c == RC_DISK_FULL || c == RC_FIO_FILE_TOO_BIG)
      rc = rcHandleDiskFullCallBack(s.o, s.req, s.rd, RC_DISK_FULL);
    else if (c == RC_DISK_FULL2)
      rc = rcHandleDiskFullCallBack(s.o, s.req, s.rd, RC_DISK_FULL2);
    else
      rc = c;
  }
  if (rc == 0) {
    const int a = rpCallBack(s.o, RP_CB_RESTORED, 0, s.rd->attrib.size);
    if (a != RC_CONTINUE) rc = a;
    if (rc == 0) rc = pairHalfEnded(s);
  } else {
    // Reported while the object's names are in hand; the stream goes on with the next.
    const int a = rpCallBack(s.o, RP_CB_FAILED, rc);
    rc = a == RC_CONTINUE ? 0 : a;
  }
  dropObject(s);
  return rc;
}

}  // namespace

// ---- Options ----

int InitOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, RestartOpts_t* opts) {
  if (!obj || !req || !opts) return RC_INVALID_PARM;
  memset(opts, 0, sizeof *opts);
  if (req->pitPresent)
    opts->pitRestDate = req->pitDate;
  else
    dateSetMinusInfinite(&opts->pitRestDate);
  // 255 (and no selection) is sent in the form of this road.
  opts->objType = obj->objectType == kRestorePathDefault || obj->objectType == 0 ? kRestorePathNoQuery
                                                                                 : obj->objectType;
  opts->mountWait = obj->globalData && obj->globalData->tapePrompt == 1 ? 1 : 2;
  opts->includeTopDir = req->filesOnly == 1 ? 0 : 2;
  const uint8_t mode = obj->globalData ? obj->globalData->replaceMode : uint8_t{RC_REPLACE_PROMPT};
  opts->confirmsRequested = req->ifNewer || mode == RC_REPLACE_NO ? 1 : 0;
  opts->requestMigrInfo = 0;
  opts->aclInfoRequested = 0;
  clientOptions* co = obj->sess ? obj->sess->sessGetOptions() : nullptr;
  opts->maxTxnByteLimit = co ? static_cast<uint32_t>(co->txnByteLimit / 1024) : 0;
  opts->minFileSize = co ? co->minMigFileSize : 0;
  return 0;
}

int buildOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, unsigned char* buf, uint32_t* size) {
  if (!obj || !req || !buf || !size || !req->srcFileSpec) return RC_INVALID_PARM;
  memset(buf, 0, NQR_OPTIONS_AREA);
  const uint8_t replace = obj->globalData ? obj->globalData->replaceMode : uint8_t{RC_REPLACE_PROMPT};
  const uint8_t preserve[] = {0, 1, 2, 3};
  buf[0] = req->preservePath >= 0 && req->preservePath <= 3 ? preserve[req->preservePath] : 1;
  buf[1] = replace;
  buf[2] = req->subdir == 1 ? 1 : 2;
  uint32_t at = 3;
  // One name behind its 2-byte length (terminator included); an empty text gives 0.
  auto put = [&](const char* text, bool always) -> bool {
    const size_t n = text ? strlen(text) : 0;
    if (!always && n == 0) {
      if (NQR_OPTIONS_AREA - at < 2) return false;
      SetTwo(buf + at, 0);
      at += 2;
      return true;
    }
    if (n + 1 > 0xFFFF || NQR_OPTIONS_AREA - at < 2 + n + 1) return false;
    SetTwo(buf + at, static_cast<unsigned short>(n + 1));
    memcpy(buf + at + 2, orEmpty(text), n);
    buf[at + 2 + n] = '\0';
    at += static_cast<uint32_t>(2 + n + 1);
    return true;
  };
  const char* src = fmGetFullName(req->srcFileSpec);
  if (!src) return RC_NO_MEMORY;
  std::string srcName = src;
  std::string destName;
  if (req->destFileSpec) {
    const char* d = fmGetFullName(req->destFileSpec);
    if (!d) return RC_NO_MEMORY;
    destName = d;
    const char delim = req->destFileSpec->dirDelimiter ? req->destFileSpec->dirDelimiter : '/';
    const bool hasName = req->destFileSpec->ll && *req->destFileSpec->ll;
    if (!hasName && (destName.empty() || destName.back() != delim)) destName += delim;
  }
  if (!put(srcName.c_str(), true) || !put(destName.c_str(), false)) return NQR_RC_OPTIONS_TOO_LONG;
  if (NQR_OPTIONS_AREA - at < 1) return NQR_RC_OPTIONS_TOO_LONG;
  buf[at++] = req->ifNewer ? 1 : 0;
  const char* sub = obj->dcSubPath && *obj->dcSubPath && !req->copyFlag ? obj->dcSubPath : nullptr;
  if (!put(sub, false)) return NQR_RC_OPTIONS_TOO_LONG;
  *size = at;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "buildOptionsInfo: final optionsInfoSize in bytes: %d.  Bytes left: %d\n",
           static_cast<int>(at), static_cast<int>(NQR_OPTIONS_AREA - at));
  return 0;
}

// ---- Destination and restart position ----

fileSpec_t* SetDestination(RestoreSpec_t* req, const char* fsName, const char* path, const char*,
                           const char* name, const Attrib* attrib, uint32_t fsId, uint64_t, RestorePrivObject_t*,
                           int* rc) {
  *rc = 0;
  fileSpec_t* out = fmNewFileSpec("", "", "");
  if (!out) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  const int m = MakePreservePath(req, path, name, req->srcFileSpec, req->destFileSpec, out,
                                 rpKeptPosition(req->srcFileSpec), attrib);
  if (m != 0) {
    fmDeleteFileSpec(out);
    *rc = m;
    return nullptr;
  }
  if (!req->destFileSpec) {
    // Back to its own place: the object's file space.
    if (fsName && *fsName) fmSetFileSpace(out, fsName);
    out->fsID = fsId;
  }
  const fileSpec_t* from = req->destFileSpec ? req->destFileSpec : req->srcFileSpec;
  if (from) {
    out->dirDelimiter = from->dirDelimiter;
    out->dirDelimiterStr[0] = from->dirDelimiter;
    out->dirDelimiterStr[1] = '\0';
    out->bIsFSCaseSensitive = from->bIsFSCaseSensitive;
    out->fsIsLocal = from->fsIsLocal;
  }
  return out;
}

int IsThisTheRestartItem(RestorePrivObject_t*, RestoreData_t* rd) {
  Stream* s = gStreamOf(rd);
  const std::string full = s ? std::string(s->hl) + s->ll : std::string();
  if (rd->restartName && *rd->restartName) {
    if (full != rd->restartName) return 0;
    rd->restartPending = 0;
    rd->restartFound = 1;
    return 1;
  }
  // No position held: this object is where the resumed stream starts.
  free(rd->restartName);
  rd->restartName = strdup(full.c_str());
  rd->restartPending = 0;
  return 1;
}

// ---- Return-code mapping ----

int HandleMapRestoreRC(RestorePrivObject_t* o, RestoreData_t* rd, int rc) {
  Stream* s = gStreamOf(rd);
  auto report = [&](int code) {
    const int a = rpCallBack(o, RP_CB_FAILED, code);
    return a == RC_ANS_ABORT ? a : 0;
  };
  auto stop = [&](bool withMsg, int kind, int code) {
    const bool writing = rd->writeFlag && !rd->failed;
    if (s) stopWriting(*s);
    rd->failed = 1;
    if (writing && withMsg) return rpCallBack(o, kind, code) == RC_ANS_ABORT ? RC_ANS_ABORT : 0;
    return 0;
  };
  switch (rc) {
    case RC_OK: return 0;
    case RC_BAD_ATTRIB_FORMAT: case 287:
      if (s) stopWriting(*s);
      return report(rc);
    case RC_ANS_SKIP: case RC_SKIP: case RC_CRC_MISMATCH: case RC_ENCRYPT_NOT_ALLOWED:
      return stop(true, RP_CB_FAILED, rc);
    case RC_NOT_FOUND: case RC_FIO_DIR_MISSING: case RC_ACCESS_DENIED: case RC_FIO_TOO_MANY_FILES: case RC_EXISTS: case RC_INVALID_PARM: case RC_BAD_HANDLE:
    case 116: case 117: case RC_FIO_LOOP: case RC_NAME_TOO_LONG: case RC_PATH_TOO_LONG: case 129: case 130: case 137: case RC_FIO_BAD_STREAM:
    case 164: case RC_WRITE_FAILED: case RC_FIO_FILE_TOO_BIG: case RC_FIO_MKDIR_REFUSED: case RC_FIO_SOCKET: case 176: case RC_FIO_NO_PATH2: case 274: case 440: case RC_EMPTY_NAME: case -250:
      if (s) stopWriting(*s);
      return 0;
    // 126: the object's path meets something that is no folder (a link planted there);
    // 158: a read-only destination, which every further object meets too: each is
    // reported and counted, none is written.
    case RC_FIO_NOT_DIR: case RC_FIO_READONLY_FS: case RC_FIO_BAD_LOCALE: case 197: case RC_FIO_REFUSED: case 209: case 288: case 435: case RC_FIO_FILE_BUSY: case 4221: case 5751:
      if (s) stopWriting(*s);
      return report(rc);
    case 285:
      if (s) stopWriting(*s);
      return 0;
    case RC_RW_WRONG_KEY: {
      (void)rpCallBack(o, RC_MSG_WRONG_KEY, rc);
      return stop(true, RP_CB_FAILED, 0);
    }
    case RC_RW_NO_KEY: case RC_RW_CIPHER_UNSUPPORTED: {
      if (s) stopWriting(*s);
      const int a = rpCallBack(o, RP_CB_FAILED, rc);
      return a == RC_CONTINUE ? 0 : rc;
    }
    case RC_RW_UNVERIFIED_DATA:
      return stop(true, 86, rc);
    case RC_DATA_DIGEST_MISMATCH:
      if (s) stopWriting(*s);
      return report(rc);
    default:
      return TEST_CONTINUERESTORE.on && rc > 0 ? 0 : rc;
  }
}

// ---- Further data paths ----

int ProcessRestObjInfoVerb(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd) {
  View v{rd->verb, rd->verbLen};
  uint16_t lanFree = 0, lan = 0;
  if (!v.u16(13, &lanFree) || !v.u16(15, &lan) || v.len < 24) return RC_PROTOCOL;
  memcpy(&req->restartPosDate, v.p + 17, sizeof(nfDate));
  if (TEST_NQRONESRVSESS.on) return 0;
  if (!o->monQueue) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "ProcessRestObjInfoVerb: Restore Error: rObjP->restMonQueueP == NULL.\n");
    return 0;
  }
  restMonQData_t* m = newMonEntry(o, req);
  if (!m) return RC_NO_MEMORY;
  m->lanFreePaths = lanFree;
  m->lanPaths = lan;
  m->bLanFree = isLanFree(o->sess) ? 1 : 0;
  const int rc = o->monQueue->fifoQinsert(m);
  if (rc != 0) {
    deleteMonEntry(m);
    return rc;
  }
  if (o->controller) o->controller->postEvent();
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessRestObjInfoVerb: Added SubRequest to MonQueue\n");
  return 0;
}

// ---- Object header ----

namespace {

thread_local Stream* tStream = nullptr;
Stream* gStreamOf(RestoreData_t* rd) { return tStream && tStream->rd == rd ? tStream : nullptr; }

}  // namespace

int ProcessInsNormVerb(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd) {
  Stream* sp = gStreamOf(rd);
  if (!sp) return RC_UNEXPECTED;
  Stream& s = *sp;
  // Nothing of the object before (its skip mark above all) carries over to this one.
  dropObject(s);
  View v{rd->verb, rd->verbLen};
  Header h{};
  switch (rd->verbCode) {
    case VB_BackInsNorm:
      h = Header{VB_BackInsNorm, kBackInsNormFixed, 17, 21, 22, 26, 34, 42, 0, 0};
      break;
    case VB_BackInsNormEnhanced:
      h = Header{VB_BackInsNormEnhanced, kBackInsNormEnhFixed, 17, 21, 22, 26, 34, 42, 64, 82};
      break;
    case VB_ObjectInsNorm:
      h = Header{VB_ObjectInsNorm, kObjectInsNormFixed, 26, 35, 36, 40, 48, 56, 110, 0};
      break;
    default:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): object header 0x%x not handled here\n",
               rd->verbCode);
      return RC_UNEXPECTED;
  }
  startObjectState(rd, nullptr);
  s.open = true;
  s.firstPending = true;
  rcSetOverWrite(o);
  s.fsId = req->srcFileSpec ? req->srcFileSpec->fsID : 0;
  uint8_t objType = 0;
  // From a local backup set (the in-process server's object-set session), type 8 is the
  // entry that names a file space of the set: no object to write.
  if (h.code == VB_ObjectInsNorm && o->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == kObjectSetSession &&
      v.u8(h.typeAt, &objType) && objType == kObjFileSpaceEntry) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): a file-space entry, nothing to write\n");
    rd->writeFlag = 0;
    s.skipData = true;
    return 0;
  }
  int rc = readHeader(s, v, h, &objType);
  if (rc != 0) {
    rd->writeFlag = 0;
    s.skipData = true;
    if (rc == NQR_RC_BAD_PATH_FIELD) return 0;
    if (rc == RC_INVALID_PARM) {
      SetupCallBack(o, req, s);
      const int a = rpCallBack(o, RP_CB_FAILED, RC_INVALID_PARM);
      return a == RC_ANS_ABORT ? a : 0;
    }
    return rc;
  }
  if (h.code == VB_ObjectInsNorm) {
    bool write = true;
    rc = systemAndGroups(s, v, objType, &write);
    if (!write || rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): object type %u not written (%d)\n", objType,
               rc);
      rd->writeFlag = 0;
      s.skipData = true;
      return rc;
    }
  }
  const bool half = (h.code == VB_BackInsNormEnhanced || h.code == VB_ObjectInsNorm) &&
                    (objType == kObjSubFileBase || objType == kObjSubFileDelta);
  if (half && o->dcList) {
    // One half of a sub-file pair: both carry the pair's id, kept as the record's base id.
    const dcListSearch_t key{s.objId};
    dcListItem_t* item = o->dcList->findListItemByBase(o->dcList, &key);
    if (!item) item = o->dcList->addListItemNqr(o->dcList, s.objId);
    if (item) {
      rd->subFile = 1;
      rd->isBase = objType == kObjSubFileBase ? 1 : 0;
      rd->pair = item;
      s.pairKind = rd->isBase ? pairBase : pairDelta;
      if (item->skipped || (!rd->isBase && item->existsChecked && item->finalPathFailed)) {
        rd->writeFlag = 0;
        s.skipData = true;
        return 0;
      }
    }
  }
  if (rd->restartPending && !IsThisTheRestartItem(o, rd)) {
    rd->writeFlag = 0;
    s.skipData = true;
    return 0;
  }
  s.dest = SetDestination(req, s.fs, s.hl, nullptr, s.ll, &rd->attrib, s.fsId, 0, o, &rc);
  if (!s.dest) {
    rd->writeFlag = 0;
    s.skipData = true;
    SetupCallBack(o, req, s);
    if (rc == RC_PATH_TOO_LONG) {
      // Reported here; the mapping of the verb loop takes it as reported.
      const int a = rpCallBack(o, RP_CB_FAILED, rc);
      if (a == RC_ANS_ABORT) return a;
    }
    return rc;
  }
  rd->destSpec = s.dest;
  // A half encrypted by the local file system is rebuilt through the raw form.
  if (rd->pair && fioIsEncrypted(s.dest)) rd->pair->encrypted = 1;
  SetupCallBack(o, req, s);
  if (SetRestInclExclStat(o->sess, req->srcFileSpec, s.hl, s.ll, &rd->attrib) == 0 &&
      rd->attrib.insDateBits == RP_IE_EXCLUDED && rpHasRestoreExcludes(o->sess)) {
    rd->writeFlag = 0;
    s.skipData = true;
    return 0;
  }
  if (h.code == VB_ObjectInsNorm) {
    uint8_t notWritten = 0;
    if (!v.u8(kOinNotWrittenAt, &notWritten)) return RC_PROTOCOL;
    if (notWritten == kOinNotWritten) {
      rd->writeFlag = 0;
      s.skipData = true;
      // The whole file space ("/" alone) is never deleted.
      const std::string full = std::string(s.hl) + s.ll;
      const char delim = s.dest->dirDelimiter ? s.dest->dirDelimiter : '/';
      if (req->deleteFiles && !(full.size() == 1 && full[0] == delim)) {
        const int d = fioDelete(s.dest);
        if (d != 0 && d != RC_NOT_FOUND)
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): deleting '%s' gave %d\n",
                   orEmpty(fmGetFullName(s.dest)), d);
      }
      return 0;
    }
  }
  const uint16_t kind = rd->attrib.type & ATTR_KIND_MASK;
  s.isSymlink = isSymlinkAttr(rd->attrib);
  if ((kind == ATTR_KIND_FILE || kind == ATTR_KIND_SPECIAL) && req->ifNewer && !s.isSymlink &&
      s.pairKind != pairDelta) {
    Attrib cur;
    memset(&cur, 0, sizeof cur);
    if (fioGetAttrib(s.dest, &cur, 0) == 0 && fioCmpforNewer(&rd->attrib, &cur) <= 0) {
      rd->writeFlag = 0;
      rd->skipped = 1;
      s.skipData = true;
      if (o->cbData) o->cbData->replaceAnswer = RC_REPLACE_NO;
      const int a = rpCallBack(o, RP_CB_FILE_EXISTS, RC_ANS_SKIP);
      return a == RC_ANS_ABORT ? a : 0;
    }
  }
  if (kind == ATTR_KIND_DIR) {
    fileSpec_t* objFs = fmNewFileSpec(s.fs, s.hl, s.ll);
    const int need = objFs ? rcIsDirectoryNeeded(req, req->destFileSpec, objFs, s.hl, s.ll) : 1;
    fmDeleteFileSpec(objFs);
    if (!need) {
      rd->writeFlag = 0;
      s.skipData = true;
      return 0;
    }
  }
  rc = o->parentAttrList ? rcSetupParentFileSpecNoqry(rd, o, 0) : rcSetupParentFileSpec(rd);
  if (rc != 0) return rc;
  if (s.isSymlink) return HandleSymLink(o, req, rd);
  if (rd->attrib.type & ATTR_TYPE_HARDLINK) {
    int found = 0;
    fileSpec_t* first = nullptr;
    rc = rpAddHL(o, req, s.fsId, s.fs, s.hl, s.ll, s.dest, &rd->attrib, nullptr, &found, &first);
    if (rc != 0) return rc;
    if (found && first) {
      if (strcmp(orEmpty(first->fs), orEmpty(s.dest->fs)) == 0) {
        rd->linkMade = 1;
        rd->firstAlias = first;
        s.deferredLink = true;
      } else {
        char text[2300];
        snprintf(text, sizeof text,
                 "RestoreFiles: Can't restore cross filesystem hardlinks. Links will be broken.\nFirst alias: %s\n"
                 "Restoring alias: %s\n",
                 orEmpty(fmGetFullName(first)), orEmpty(fmGetFullName(s.dest)));
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s", text);
        fmDeleteFileSpec(first);
      }
    } else {
      fmDeleteFileSpec(first);
    }
  }
  rd->openPending = 1;
  return 0;
}

// ---- Media requests of the server ----

int HandleMediaWaitCallBack(RestorePrivObject_t* o, RestoreSpec_t*, RestoreData_t* rd) {
  const bool prompting = o->sess && o->sess->sessGetBool(SESS_ATTR_MOUNT_WAIT);
  return rpAnswerMediaMount(o, rd, prompting, nullptr);
}

int rpAnswerMediaMount(RestorePrivObject_t* o, RestoreData_t* rd, bool prompting, bool* skipped) {
  // The record's destination is the object's in hand again after the prompts.
  struct KeepDestination {
    rCallBackData* cb;
    rCallBackData saved{};
    explicit KeepDestination(rCallBackData* c) : cb(c) { CopyCallBack(&saved, cb); }
    ~KeepDestination() { CopyCallBack(cb, &saved); }
  } keep(o->cbData);
  if (skipped) *skipped = false;
  auto answer = [&](uint8_t a) { return prompting ? cuMediaMountResp(o->sess, a) : 0; };
  if (rd->restartPending && !IsThisTheRestartItem(o, rd)) {
    if (skipped) *skipped = true;
    return answer(kMountSkip);
  }
  int mode = o->mediaWait;
  if (mode == RC_ANS_MEDIA_WAIT || mode == RC_ANS_MEDIA_SKIP || mode == RC_ANS_MEDIA_SKIP_VOLUME) {
    // Without the device class and volume of the request every object asks again.
    if (prompting) mode = rpCallBack(o, RP_CB_MEDIA_WAIT, 0);
    if (mode != RC_ANS_ABORT && mode != RC_ANS_MEDIA_WAIT_ALL && mode != RC_ANS_MEDIA_SKIP &&
        mode != RC_ANS_MEDIA_SKIP_VOLUME && mode != RC_ANS_MEDIA_SKIP_ALL)
      mode = RC_ANS_MEDIA_WAIT;
    if (mode != RC_ANS_ABORT) o->mediaWait = mode;
  }
  int rc = 0;
  switch (mode) {
    case RC_ANS_ABORT:
      rc = answer(kMountEnd);
      if (rd->handle) rcAbortFileHandle(rd);
      return rc != 0 ? rc : RC_ANS_ABORT;
    case RC_ANS_MEDIA_WAIT_ALL:
      rc = answer(kMountWaitQuiet);
      if (o->sess) o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, false);
      break;
    case RC_ANS_MEDIA_SKIP:
    case RC_ANS_MEDIA_SKIP_VOLUME:
    case RC_ANS_MEDIA_SKIP_ALL:
      rc = answer(kMountSkip);
      if (rd->handle) rcAbortFileHandle(rd);
      rd->writeFlag = 0;
      if (skipped) *skipped = true;
      if (rc == 0) {
        const int a = rpCallBack(o, RP_CB_FAILED, RC_SKIP);
        if (a == RC_ANS_ABORT) return a;
        (void)rpCallBack(o, RP_CB_PROGRESS, 3);
      }
      return rc;
    default:
      rc = answer(kMountWait);
      break;
  }
  if (rc != 0) return rc;
  const int a = rpCallBack(o, RP_CB_WAITING, 0);
  return a == RC_CONTINUE || a == 0 ? 0 : a;
}

int HandleGetVolumeCallBack(RestorePrivObject_t* o, RestoreSpec_t*, RestoreData_t* rd) {
  View v{rd->verb, rd->verbLen};
  uint8_t kind = 0, number = 0;
  if (!v.u8(13, &kind) || !v.u8(14, &number)) return RC_PROTOCOL;
  rCallBackData* cb = o->cbData;
  // The answer's name comes back here.
  char name[1280] = "";
  if (cb) {
    cb->volumeAnswer = kind == 1 || kind == 3 ? kind : 2;
    cb->volumeReply = name;
  }
  const int a = rpCallBack(o, kMsgVolumeRequest, number);
  if (cb) cb->volumeReply = nullptr;
  // Block sizes and buffer counts: 0, the server's own.
  uint8_t tuning[16] = {};
  if (a != RC_CONTINUE) {
    // A volume that is not given is declined with an empty name: the server ends the
    // restore with its code, which this loop still reads.
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleGetVolumeCallBack: volume %u declined (%d)\n", number, a);
    return cuSendGetVolumeInfoResp(o->sess, 1, "", tuning, sizeof tuning);
  }
  const uint8_t media = cb && cb->volumeAnswer == 1 ? 2 : 1;
  return cuSendGetVolumeInfoResp(o->sess, media, name, tuning, sizeof tuning);
}

// ---- The verb loop ----

int RestoreFiles(RestorePrivObject_t* o, RestoreSpec_t* req, timeval* startTime, char* errorText) {
  if (!o || !req || !o->sess) return RC_INVALID_PARM;
  // The destination's file system is asked about once for the stream, not once per file.
  fioStatFSMemo fsMemo;
  // The stream's verbs come in as the connection holds them, not one read per header and body.
  SessReadAheadScope readAhead(o->sess);
  std::string keptText = errorText ? errorText : "";
  auto rd = std::make_unique<RestoreData_t>();
  int rc = rcSetupRestData(o, req, rd.get());
  if (rc != 0) return rc;
  Stream s;
  s.o = o;
  s.req = req;
  s.rd = rd.get();
  Stream* outer = tStream;
  tStream = &s;
  if (req->restart) rd->restartPending = 1;
  bool recvFailed = false;
  while (!s.ended) {
    unsigned char* raw = nullptr;
    rc = o->sess->sessRecvVerb(&raw);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: SessRecvVerb received rc: %d\n", rc);
      recvFailed = true;
      break;
    }
    const unsigned code = GetVerbCode(raw), len = GetVerbLen(raw), hdr = GetVerbHdrLen(raw);
    rd->verb = raw;
    rd->verbCode = code;
    rd->verbLen = len;
    rd->headerLen = hdr;
    rd->extHeader = hdr == VB_EXT_HDR_LEN ? 1 : 0;
    View v{raw, len};
    switch (code) {
      case VB_Data:
      case VB_ExtData:
      case VB_FramedData:
        rc = objectData(s, v);
        break;
      case VB_Confirm:
        rc = cuConfirmRespNum(o->sess, s.open && rd->writeFlag ? NQR_CONFIRM_YES : NQR_CONFIRM_SKIP, 1);
        if (s.open && !rd->writeFlag) s.skipData = true;
        break;
      case VB_BeginTxn:
        break;
      case VB_EndTxn: {
        uint8_t vote = 0, reason = 0;
        if (v.u8(4, &vote) && v.u8(5, &reason) && vote == 2)
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: EndTxn abort vote, reason %d\n", reason);
        rc = cuEndTxnResp(o->sess, 1, 0);
        break;
      }
      case VB_EndObjData:
      case VB_EndFramedData:
        rc = ProcessEndObjDataVerb(s, v);
        endTransform(s);
        break;
      case VB_EndNoQueryRestore:
      case VB_EndObjectNoQueryRestore: {
        uint8_t abortCode = 0;
        (void)v.u8(code == VB_EndObjectNoQueryRestore ? 12 : 4, &abortCode);
        if (abortCode)
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: Server aborted sub-transaction. Reason code: %d\n",
                   abortCode);
        rc = abortCode;
        s.ended = true;
        endTransform(s);
        break;
      }
      case VB_MediaMount:
        rc = HandleMediaWaitCallBack(o, req, rd.get());
        break;
      case VB_GetVolumeInfo:
        rc = HandleGetVolumeCallBack(o, req, rd.get());
        break;
      case VB_BackInsNorm:
      case VB_BackInsNormEnhanced:
      case VB_ObjectInsNorm:
        rc = ProcessInsNormVerb(o, req, rd.get());
        break;
      case VB_StreamMarker: {
        uint8_t kind = 0;
        if (!v.u8(12, &kind)) {
          rc = RC_PROTOCOL;
          break;
        }
        if (kind == kMarkerFlush && s.open && rd->writeFlag && !s.firstPending) {
          rc = flushTransform(s);
          rd->dataHdrValid = 0;
          rd->hdrSavedCount = 0;
          rd->partialHdr = 0;
          s.firstPending = true;
        }
        break;
      }
      case VB_DistDedupChunk:
        rc = dedupChunk(s, v);
        break;
      case VB_EndDataStream:
        rc = endDataStream(s, v);
        break;
      case VB_ObjectSetInsNorm: {
        uint8_t version = 0;
        if (v.u8(12, &version) && version >= kObjSetNewest) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                   "RestoreFiles: cannot process backupset generated by an uplevel server\n");
          rc = NQR_RC_UPLEVEL_SET;
        }
        break;
      }
      case VB_ObjectSetTOC:
      case VB_ObjectSetTOCIndex:
        break;
      case VB_RestoreObjectInfo:
        rc = ProcessRestObjInfoVerb(o, req, rd.get());
        break;
      default:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: Out of sequence verb: verb:\n");
        if (TR_RESTORE) trPrintFormattedDump(raw, len < 256 ? len : 256, 16);
        rc = RC_UNEXPECTED;
        break;
    }
    if (rc == RC_RW_WRONG_KEY || rc == RC_RW_UNVERIFIED_DATA) endTransform(s);
    if (rc != 0 && !s.ended) rc = HandleMapRestoreRC(o, rd.get(), rc);
    if (rc != 0) break;
  }
  if (startTime) {
    timeval now;
    gettimeofday(&now, nullptr);
    rd->elapsed = static_cast<double>(now.tv_sec - startTime->tv_sec) +
                  static_cast<double>(now.tv_usec - startTime->tv_usec) / 1e6;
  }
  if (!recvFailed && !s.ended) (void)cuFlushServer(o->sess);
  if (s.open) dropObject(s);
  endTransform(s);
  if (recvFailed && errorText) strcpy(errorText, keptText.c_str());
  if (rc == 14 && o->cbData && req->srcFileSpec) {
    o->cbData->srcFs = req->srcFileSpec->fs;
    o->cbData->srcHl = req->srcFileSpec->hl;
    o->cbData->srcLl = req->srcFileSpec->ll;
    (void)rpCallBack(o, RP_CB_DATA_UNAVAILABLE, rc);
  }
  if (o->parentAttrList)
    (void)rcSetupParentFileSpecNoqry(rd.get(), o, 1);
  else
    rcReleaseParentFileSpec(rd.get());
  if (o->cbData) {
    o->cbData->destFileSpec = nullptr;
    o->cbData->srcFs = o->cbData->srcHl = o->cbData->srcLl = nullptr;
    o->cbData->destFs = o->cbData->destHl = o->cbData->destLl = nullptr;
    o->cbData->objAttrib = nullptr;
  }
  free(rd->restartName);
  rd->restartName = nullptr;
  tStream = outer;
  return rc;
}

// ---- The request ----

namespace {

// The consumers of one restore that saw the session fail: the first records how many
// there are, and only the last to see it reopens.
struct FailCount {
  int consumers = 0;
  int failed = 0;
};
std::mutex gFailMu;
std::map<const void*, FailCount> gFails;

// Everything below the named directory: the name joins the path, any name below.
void addSubdirWildcard(fileSpec_t* src) {
  const char delim = src->dirDelimiter ? src->dirDelimiter : '/';
  std::string path = std::string(orEmpty(src->hl)) + orEmpty(src->ll);
  if (!path.empty() && path.back() == '*') path.pop_back();
  if (path.empty() || path.back() != delim) path += delim;
  path += '*';
  const char all[3] = {delim, '*', '\0'};
  fmSetPathName(src, path.c_str());
  fmSetFileName(src, all);
}

// Prepares the source and options and sends one request: 0 or the code.
int sendRequest(RestorePrivObject_t* o, RestoreSpec_t* req, uint8_t restart) {
  RestartOpts_t opts;
  int rc = InitOptionsInfo(o, req, &opts);
  if (rc != 0) return rc;
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return RC_NO_MEMORY;
  if (req->subdir == 1) addSubdirWildcard(src);
  std::unique_ptr<unsigned char[]> area(new (std::nothrow) unsigned char[NQR_OPTIONS_AREA]);
  if (!area) {
    fmDeleteFileSpec(src);
    return RC_NO_MEMORY;
  }
  uint32_t size = 0;
  rc = buildOptionsInfo(o, req, area.get(), &size);
  if (rc == 0) {
    nfDate pit;
    if (req->pitPresent)
      pit = req->pitDate;
    else
      dateSetMinusInfinite(&pit);
    uint8_t lanFree = 0;
    rc = cuNoQryRestore(o->sess, src, req->nodeName, req->ownerName, &opts, restart, area.get(),
                        static_cast<uint16_t>(size), &pit, &lanFree, &req->restartPosDate, nullptr);
  }
  fmDeleteFileSpec(src);
  return rc;
}

// After a failed stream: reopens the session (the last consumer to see the failure
// does) and asks for a retry with the restart option.
int reopenAfterFailure(RestorePrivObject_t* o, RestoreSpec_t* req, int rc) {
  ZccRestoreController* c = o->controller;
  if (c) {
    bool last = false;
    c->getNumLock();
    {
      std::lock_guard<std::mutex> g(gFailMu);
      FailCount& f = gFails[c];
      if (f.failed == 0) f.consumers = c->changeReturnNum(rC_NumConsumers, 0);
      ++f.failed;
      last = f.failed >= f.consumers;
      if (last) gFails.erase(c);
    }
    c->freeNumLock();
    if (!last) return rc;
  }
  usleep(gReopenDelayMs.load() * 1000u);
  if (isLanFree(o->sess)) return kLanFreeFailed;
  (void)o->sess->sessClose();
  if (c) c->resetAbortProcessing();
  const int r = ReopenSess(o->sess, rcHandleReopenCallBack, o);
  if (r != 0) {
    if (c) c->forceRetCode(r);
    return r;
  }
  dateSetMinusInfinite(&req->restartPosDate);
  if (c) c->forceRetCode(0);
  return RC_ANS_RETRY;
}

// The sub-file list for one try of the request: restore mode, the restart mark on a
// resumed request (which keeps the private directory of the earlier try), otherwise a
// fresh private directory named from the source (none for a copy), handed to the list.
// A consumer that joins an offered stream (its request holds the offer's position
// date) leaves the list, which the consumers of a restore share, as the first set it.
int setupSubFileList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  dcListObj_t* l = o->dcList;
  nfDate none;
  dateSetMinusInfinite(&none);
  if (!l || !psDeltaPlatformOn() || memcmp(&req->restartPosDate, &none, sizeof none) != 0) return 0;
  l->reconDirKind = kReconDirNoQuery;
  if (req->restart) {
    l->restart = 1;
  } else if (!req->copyFlag && o->dcSubPath) {
    const char* src = fmGetFullName(req->srcFileSpec);
    if (rcBuildDcSubPath(o->dcSubPath, src, kReconDirSuffix) != 0) return RC_NO_MEMORY;
  }
  if (o->dcSubPath && *o->dcSubPath && !req->copyFlag) return l->setListObjReconDir(l, o->dcSubPath);
  return 0;
}

void nqrSubFileIncomplete(void* arg, const char*, int code) {
  (void)rpCallBack(static_cast<RestorePrivObject_t*>(arg), RP_CB_FAILED, code);
}

}  // namespace

namespace {

// The ends after which the server is told to drop the restore's restart state.
bool keptDeleted(int rc) { return rc == 0 || rc == 69 || rc == RC_ANS_ABORT || rc == RC_FIO_NOT_DIR; }

// A restore left restartable on the server: how to go on, and what it holds meanwhile.
constexpr int kMsgRestoreKept = 1340;

// Tells the user that the server keeps the restore restartable, and that it holds the
// file space until it is restarted or cancelled.
void noticeRestoreKept(const RestoreSpec_t* req) {
  const fileSpec_t* f = req->srcFileSpec;
  const char* fs = f && f->fs ? f->fs : "";
  const char* hl = f && f->hl ? f->hl : "";
  cuLogEvent(EVT_STDOUT | EVT_ERRORLOG, nullptr, kMsgRestoreKept, baFsPrefix(fs, hl), hl, f && f->ll ? f->ll : "", fs);
}

}  // namespace

void nqrSetReopenDelayForTest(unsigned ms) { gReopenDelayMs.store(ms); }

int nqrNoQryRestore(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (!o || !req || !o->sess || !req->srcFileSpec) return RC_INVALID_PARM;
  if (rpCallBack(o, RP_CB_START, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  if (o->objectType == kRestorePathDefault) o->objectType = kRestorePathNoQuery;
  // A request rebuilt from a restart record: a destination ending in the delimiter
  // names a directory, and a pattern in the source name is a wildcard.
  fileSpec_t* d = req->destFileSpec;
  if (d && d->ll && d->ll[0] && d->ll[0] == (d->dirDelimiter ? d->dirDelimiter : '/') && d->ll[1] == '\0')
    fmSetFileName(d, "");
  if (req->srcFileSpec->ll && strpbrk(req->srcFileSpec->ll, "*?")) req->wildcard = 1;
  clientOptions* co = o->sess->sessGetOptions();
  if (o->globalData) o->globalData->tapePrompt = co && co->tapePrompt ? 1 : 2;
  timeval start;
  gettimeofday(&start, nullptr);
  // The position date is kept: a consumer started on a path offer joins the stream the
  // offer named by it.
  int rc = 0;
  int retries = 0;
  bool repeat = false;
  bool withoutRestart = false;
  do {
    repeat = false;
    if (rc == RC_ANS_RETRY) {
      req->restart = 1;
      dateSetMinusInfinite(&req->restartPosDate);
      ++retries;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: Restarting restore request, retry # %d\n", retries);
    } else if (req->restart && !withoutRestart) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: Executing restore with option restart\n");
    } else {
      req->restart = 0;
    }
    rc = setupSubFileList(o, req);
    if (rc == 0) rc = sendRequest(o, req, req->restart ? NQR_RESTART_YES : NQR_RESTART_NO);
    if (rc == 0) {
      if (!req->copyFlag && rpCallBack(o, NQR_MSG_WAIT_FILES, 0) == RC_ANS_ABORT) {
        rc = RC_ANS_ABORT;
        break;
      }
      rc = RestoreFiles(o, req, &start, nullptr);
    }
    if (rc < 0 || (o->controller && o->controller->getRetCode() < 0)) {
      rc = reopenAfterFailure(o, req, rc);
    } else if (rc == NQR_RC_RESTART_NOT_POSSIBLE) {
      const int a = rpCallBack(o, NQR_MSG_RESTART_NOT_POSSIBLE, rc);
      if (a == RC_ANS_RETRY && !withoutRestart) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                 "NoQryRestore: Restarting restore request without option restart.\n");
        req->restart = 0;
        withoutRestart = true;
        repeat = true;
        rc = 0;
      } else {
        rc = a == RC_CONTINUE ? NQR_RC_RESTART_NOT_POSSIBLE : a;
      }
    }
  } while (rc == RC_ANS_RETRY || repeat);
  if (!o->controller || !o->monQueue) rc = nqrNotifyEndOfNoQryRestore(o, req, rc, 1);
  if (rc != 0 && !keptDeleted(rc) && !req->copyFlag) noticeRestoreKept(req);
  (void)rpAbort(o, req);
  return rc;
}

int nqrNotifyEndOfNoQryRestore(RestorePrivObject_t* o, RestoreSpec_t* req, int rc, int reportFinished) {
  if (!o || !req || !o->sess) return RC_INVALID_PARM;
  int endRc = 0;
  if (!o->sess->sessTestFuncMap(kEndFuncBit)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Server is DownLevel\n");
  } else if (keptDeleted(rc)) {
    endRc = sendRequest(o, req, NQR_RESTART_DELETE);
    if (endRc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "nqrNotifyEndOfNoQryRestore: Error occured while sending EndSignal (rc = %d).\n", endRc);
    } else {
      unsigned char* v = nullptr;
      endRc = o->sess->sessRecvVerb(&v);
      if (endRc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                 "nqrNotifyEndOfNoQryRestore: Error occured while receiving EndSignalResponse (rc = %d).\n", endRc);
      } else if (GetVerbCode(v) != VB_EndNoQueryRestore || GetVerbLen(v) < 5) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "nqrNotifyEndOfNoQryRestore: unexpected verb 0x%x\n",
                 GetVerbCode(v));
        endRc = NQR_RC_DOWNLEVEL_END;
      } else {
        endRc = v[4];
      }
    }
  }
  if (o->dcList) {
    // A pair left incomplete is reported failed.
    rcDcStatusContext ctx{nqrSubFileIncomplete, o};
    o->dcList->cleanUp(&ctx, o->dcList);
    o->dcList->destroyMemPool(o->dcList);
  }
  const int result = endRc != 0 ? endRc : rc;
  if (reportFinished == 1 && result != RC_ANS_ABORT && result != RC_NOTHING_MATCHED)
    (void)rpCallBack(o, RP_CB_FINISHED, result);
  return result;
}

int nqrSendObjectNQRRequest(RestorePrivObject_t* o, RestoreSpec_t* req, int lastItem, uint32_t tocToken) {
  if (!o || !req || !o->sess || !req->srcFileSpec) return RC_INVALID_PARM;
  if (rpCallBack(o, RP_CB_START, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  if (o->objectType == kRestorePathNoQuery) o->objectType = kRestorePathDefault;
  RestartOpts_t opts;
  int rc = InitOptionsInfo(o, req, &opts);
  if (rc != 0) return rc;
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return RC_NO_MEMORY;
  if (req->subdir == 1) addSubdirWildcard(src);
  if (req->fsName) fmSetFileSpace(src, req->fsName);
  if (o->dcList) o->dcList->reconDirKind = kReconDirObjectStream;
  clientOptions* co = o->sess->sessGetOptions();
  rc = cuObjNoQryRestore(o->sess, req->nodeName, req->ownerName, req->objectSetName, 0, req->nodeName,
                         req->ownerName, o->objectType, src, opts.includeTopDir, opts.confirmsRequested,
                         co ? co->minMigFileSize : 0, co ? co->txnByteLimit : 0, lastItem == 1 ? 1 : 0, tocToken);
  fmDeleteFileSpec(src);
  if (rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: cuNoQueryRestore received rc: %d\n", rc);
    return rc;
  }
  if (rpCallBack(o, NQR_MSG_WAIT_FILES, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  return 0;
}

int nqrPerformObjectNQR(RestorePrivObject_t* o, RestoreSpec_t* req) {
  timeval start;
  gettimeofday(&start, nullptr);
  const int rc = RestoreFiles(o, req, &start, nullptr);
  if (rc != RC_ANS_ABORT && rc != RC_NOTHING_MATCHED) (void)rpCallBack(o, RP_CB_FINISHED, rc);
  return rc;
}
