// The no-query restore's object reader: the object headers of the stream, their data
// and ends, and how a failed object's code decides whether the stream goes on.
//
// Every field of a server verb is read through a bounded view of the verb as received;
// a field outside the verb ends the object with 136.  Names are checked before any use
// (no NUL byte inside a name field, no "." or ".." component), and all writing goes
// through the file layer below the destination root, as on the classic road.
#include "common/ba/restore/restnqr.h"

#include <sys/stat.h>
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
#include "common/ba/restore/restnqrstream.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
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
#include "common/ut/base/wipe.h"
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

using namespace nqr;

namespace nqr {

constexpr int kEmptyObject = 5, kDataSkippedCode = 40;

// Fixed parts of the object headers.
constexpr unsigned kBackInsNormFixed = CU_BACKINSNORM_LEN, kBackInsNormEnhFixed = CU_BACKINSNORMENH_LEN;
constexpr unsigned kObjectInsNormFixed = 149;
// Object types of ObjectInsNorm that are never written as files.
constexpr uint8_t kObjSubFileBase = 9, kObjSubFileDelta = 10;
constexpr uint8_t kObjFileSpaceEntry = 8;  // in a local backup set: the entry naming a file space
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
// The system-object list's type of a plain system object.
constexpr int kSysObjPlain = 11;
constexpr unsigned kFsTypeMax = 32, kGroupInfoEntry = 9;
constexpr int kSystemObjectRefused = 5751;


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


// Whether the destination can hold a file of the object's size; the unknown size of
// another platform (all ones) passes, and only files have a size to check.
bool destHoldsSize(fileSpec_t* dest, const Attrib& a) {
  const uint16_t kind = a.type & ATTR_KIND_MASK;
  if (kind != ATTR_KIND_FILE && kind != ATTR_KIND_SPECIAL) return true;
  if (a.os == 2 && (a.size == 0xFFFFFFFFull || a.size == UINT64_MAX)) return true;
  if (a.size <= 0xFFFFFFFFull) return true;  // every file system here holds it
  return fioIsFilesizeSupported(dest, a.size) != 0;
}

// Whether the destination's file space is there on this host: a folder on a mounted
// file system (an empty name stands for the current one).
bool destFsMounted(const fileSpec_t* dest) {
  if (!dest || !dest->fs || !*dest->fs) return true;
  struct stat st;
  return stat(dest->fs, &st) == 0 && S_ISDIR(st.st_mode);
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
  rpEndTransform(s);
  rpClearKey(s.rd);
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
  s.keepKey = false;
  s.skipData = false;
  s.isSymlink = false;
  s.deferredLink = false;
  s.pairKind = pairNone;
  s.pairPathSet = false;
  s.rd->pair = nullptr;
  s.rd->subFile = 0;
  s.rd->isBase = 0;
}

// Leaves the object in hand unwritten: its data verbs are read past.
void skipObject(Stream& s) {
  s.rd->writeFlag = 0;
  s.skipData = true;
}

// Stops writing the object in hand; data that was written goes.
void stopWriting(Stream& s) {
  skipObject(s);
  if (s.rd->handle) rcAbortFileHandle(s.rd);
}

// Reports a skipped object; the stream goes on unless the answer ends the run.
int reportSkipped(Stream& s, int kind, int code) {
  const int a = rpCallBack(s.o, kind, code);
  return a == RC_ANS_ABORT ? a : 0;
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
  cb->replaceAnswer = o->globalData ? o->globalData->replaceMode.load() : 0;
  cb->sess = o->sess;
  cb->sourceDrive = req->srcFileSpec ? static_cast<uint8_t>(req->srcFileSpec->driveLetter) : 0;
  cb->deltaFlag = 0;
  cb->statusWord1 = 1;
  cb->statusWord2 = 1;
}

// ---- Object header ----

// Where the fields of an object header sit: the fixed part's length, and the offset of
// each field (a name's offset/length pair, the object type, the object id, the key).
struct Header {
  uint32_t code;
  unsigned fixed;
  unsigned fsAt, typeAt, hlAt, llAt, mcAt, objInfoAt, idAt, keyAt;
};

// A migrated object's header (MigrInsNorm) is not among them: the stream's verb loop
// takes it as out of sequence. Of its fields only the class name's place is known (the
// name's pair at 25, the data area at 73); where its alias, attributes, object
// information and extended id sit is not, so reading it would mean guessing at the
// server's bytes.
constexpr Header kHeaders[] = {
    {.code = VB_BackInsNorm, .fixed = kBackInsNormFixed, .fsAt = 17, .typeAt = 21, .hlAt = 22, .llAt = 26,
     .mcAt = 34, .objInfoAt = 42, .idAt = 0, .keyAt = 0},
    {.code = VB_BackInsNormEnhanced, .fixed = kBackInsNormEnhFixed, .fsAt = 17, .typeAt = 21, .hlAt = 22,
     .llAt = 26, .mcAt = 34, .objInfoAt = 42, .idAt = 64, .keyAt = 82},
    {.code = VB_ObjectInsNorm, .fixed = kObjectInsNormFixed, .fsAt = 26, .typeAt = 35, .hlAt = 36, .llAt = 40,
     .mcAt = 48, .objInfoAt = 56, .idAt = 110, .keyAt = 0},
};

const Header* headerOf(uint32_t code) {
  for (const Header& h : kHeaders)
    if (h.code == code) return &h;
  return nullptr;
}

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
      int cause = 0;
      const int k = rpTakeObjectKey(s.o, s.rd, key, n, &cause);
      if (k == RC_RW_WRONG_KEY && n > 84) return RC_PROTOCOL;
      if (k != 0) return cause != 0 ? cause : k;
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
  if (o->sess->sessTestFuncMap(SESS_FUNC_NORM_VERBS))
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
    return noComponent ? RC_SYSSTATE_NO_COMPONENT : 0;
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

// The stream's steps of a data verb: an object not written, a symbolic link and a link
// already made take no data header; a bad header is reported here; a half of a
// sub-file pair is written to its component file.
int dataAhead(rpObjState& st, const View& v, bool* stop) {
  Stream& s = static_cast<Stream&>(st);
  if (!s.rd->writeFlag) {
    *stop = true;
    return 0;
  }
  if (!s.isSymlink && !s.rd->linkMade) return 0;
  rpDigestData(s, v);
  *stop = true;
  return s.isSymlink ? HandleSymLink(s.o, s.req, s.rd) : 0;
}

int dataHeaderFailed(rpObjState& st, int rc) {
  if (rc != RC_RW_BAD_DATA_HEADER) return rc;
  // Nothing else names the object: it is reported and counted here, and the stream
  // goes on with the next one.
  Stream& s = static_cast<Stream&>(st);
  stopWriting(s);
  s.rd->failed = 1;
  const int a = rpCallBack(s.o, RESTCB_FAILED, rc);
  return a == RC_ANS_ABORT ? a : 0;
}

int dataBeforeWrite(rpObjState& st, bool*) {
  Stream& s = static_cast<Stream&>(st);
  if (!s.rd->pair || s.pairPathSet) return 0;
  // A half of a sub-file pair is written to its component file in the list's private
  // directory; the file is rebuilt at its final place when both halves are in.
  s.pairPathSet = true;
  dcListItem_t* item = s.rd->pair;
  const int c = rcCheckSubFileFinalPath(s.o, s.req, s.rd, s.dest);
  if (c != 0) return c;
  const int p = s.o->dcList->calculatePath(s.o->dcList, item, s.dest, s.pairKind);
  if (p != 0) return p;
  if (s.o->cbData) s.o->cbData->deltaFlag = 1;
  return 0;
}

constexpr rpDataSteps kStreamSteps{dataAhead, dataHeaderFailed, dataBeforeWrite, nullptr};

int objectData(Stream& s, const View& v) { return rpObjectData(s, v, kStreamSteps); }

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
  const int a = rpCallBack(s.o, RESTCB_FAILED, rc);
  return a == RC_ANS_ABORT ? a : 0;
}

// ---- End of object ----

// The restored callback of the object in hand: not counted when this run counted it
// before (a folder or file that came again); a file counted now is remembered.
static uint16_t restoredCode(Stream& s) {
  if (s.again) return RESTCB_RESTORED_UNCOUNTED;
  if (tResume && !isDirectory(s.rd->attrib)) tResume->counted(std::string(s.fs) + s.hl + s.ll);
  return RESTCB_RESTORED;
}

using ObjectScope = rpObjectScope<Stream, dropObject>;

// End status 5, an object stored without data: a deferred hard link made, a file
// whose data came closed, a directory or empty file made.  0 or the code.
int emptyObjectEnded(Stream& s) {
  if (s.deferredLink) return HandleHardLink(s.o, s.req, s.rd);
  int rc = 0;
  if (s.rd->handle) {
    rc = rcCloseFileHandle(s.o, s.rd);
    if (rc == 0) rc = rpCallBack(s.o, restoredCode(s), 0, s.rd->attrib.size) == RC_CONTINUE ? 0 : RC_USER_QUIT;
    if (rc == 0) rc = pairHalfEnded(s);
  } else if (s.rd->attrib.size == 0 || isDirectory(s.rd->attrib)) {
    if (s.req->func == func_BackupSetRestore && !destFsMounted(s.dest)) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "ProcessInsNormVerb: Destination filespace%s is not mounted on system. Result code = %d\n",
               orEmpty(s.dest->fs), RC_DEST_NOT_LOCAL_FS);
      const int a = rpCallBack(s.o, RESTCB_FAILED, RC_DEST_NOT_LOCAL_FS);
      return a == RC_ANS_ABORT ? a : RC_DEST_NOT_LOCAL_FS;
    }
    const int z = rcCreateZeroLengthFile(s.o, s.req, s.rd);
    if (z == RC_CONTINUE || z == 0) {
      rc = rpCallBack(s.o, restoredCode(s), 0, 0) == RC_CONTINUE ? 0 : RC_USER_QUIT;
    } else if (z != RC_ANS_SKIP && z != RC_SKIP) {
      const int a = rpCallBack(s.o, RESTCB_FAILED, z);
      rc = a == RC_CONTINUE ? 0 : a;
    }
  }
  return rc;
}

// The server skipped the object's data: what was written goes, and the skip is told.
// 0, or the answer that ends the run.
int dataSkipped(Stream& s) {
  const std::string full = std::string(s.hl) + s.ll;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessEndObjDataVerb: Data Skipped '%s'\n", full.c_str());
  if (s.rd->handle) rcAbortFileHandle(s.rd);
  const int a = rpCallBack(s.o, NQR_MSG_DATA_SKIPPED, 0);
  return a == RC_ANS_ABORT ? a : 0;
}

int ProcessEndObjDataVerb(Stream& s, const View& v) {
  uint8_t code = 0;
  const unsigned code8At = GetVerbCode(v.p) == VB_EndFramedData ? 23 : 12;
  if (!v.u8(code8At, &code)) return RC_PROTOCOL;
  if (!s.open) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Internal system error: verb %d not expected.\n",
             static_cast<int>(GetVerbCode(v.p)));
    return RC_UNEXPECTED;
  }
  const ObjectScope scope(s);
  if (s.isSymlink) return s.rd->writeFlag ? HandleSymLink(s.o, s.req, s.rd) : 0;
  if (!s.rd->writeFlag) return 0;
  if (!s.firstPending && !s.rd->linkMade) {
    const int f = rpFlushTransform(s);
    if (f != 0) return f;
  }
  if (code == kEmptyObject) return emptyObjectEnded(s);
  if (code == kDataSkippedCode) return dataSkipped(s);
  if (code != 0) {
    if (s.rd->handle) rcAbortFileHandle(s.rd);
    return code;
  }
  int rc = rpCheckObjectDigest(s);
  if (rc == RC_DATA_DIGEST_MISMATCH && s.rd->handle) rcAbortFileHandle(s.rd);
  if (rc == 0 && s.deferredLink) return HandleHardLink(s.o, s.req, s.rd);
  bool skipped = false;
  if (rc == 0) rc = rpCloseObjectFile(s, &skipped);
  // Skipped at the disk-full question, which counted it: not reported again.
  if (skipped) return 0;
  if (rc == 0) {
    const int a = rpCallBack(s.o, restoredCode(s), 0, s.rd->attrib.size);
    if (a != RC_CONTINUE) rc = a;
    if (rc == 0) rc = pairHalfEnded(s);
  } else {
    // Reported while the object's names are in hand; the stream goes on with the next.
    const int a = rpCallBack(s.o, RESTCB_FAILED, rc);
    rc = a == RC_CONTINUE ? 0 : a;
  }
  return rc;
}

}  // namespace nqr

// ---- Return-code mapping ----

int HandleMapRestoreRC(RestorePrivObject_t* o, RestoreData_t* rd, int rc) {
  Stream* s = gStreamOf(rd);
  auto report = [&](int code) {
    const int a = rpCallBack(o, RESTCB_FAILED, code);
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
    case RC_BAD_ATTRIB_FORMAT: case RC_ATTRIB_UNREADABLE:
      if (s) stopWriting(*s);
      return report(rc);
    case RC_ANS_SKIP: case RC_SKIP: case RC_CRC_MISMATCH: case RC_ENCRYPT_NOT_ALLOWED:
      if (rd->deniedSkip) {
        // Skipped at the access-denied answer: not restored, so reported and counted.
        rd->deniedSkip = 0;
        if (s) stopWriting(*s);
        rd->failed = 1;
        return report(RC_SKIP);
      }
      return stop(true, RESTCB_FAILED, rc);
    case RC_NOT_FOUND: case RC_FIO_DIR_MISSING: case RC_ACCESS_DENIED: case RC_FIO_TOO_MANY_FILES: case RC_EXISTS: case RC_INVALID_PARM: case RC_BAD_HANDLE:
    case RC_FIO_TEXT_BUSY: case 117: case RC_FIO_LOOP: case RC_NAME_TOO_LONG: case RC_PATH_TOO_LONG: case RC_EXPAND_NOT_COMPRESSED:
    case RC_EXPAND_TOO_MANY_BITS: case RC_AUTH_FAILED: case RC_FIO_BAD_STREAM: case RC_FIO_IO_ERROR: case RC_WRITE_FAILED:
    case RC_FIO_FILE_TOO_BIG: case RC_FIO_MKDIR_REFUSED: case RC_FIO_SOCKET: case RC_EXPAND_CORRUPT: case RC_FIO_NO_PATH2: case 274:
    case 440: case RC_EMPTY_NAME: case RC_HOST_LOOKUP_FAILED:
      if (s) stopWriting(*s);
      return 0;
    // 126: the object's path meets something that is no folder (a link planted there);
    // 158: a read-only destination.  Ending the restore here would leave every later
    // object of the stream neither restored nor reported by name: each is reported
    // and counted, none is written.
    case RC_FIO_NOT_DIR: case RC_FIO_READONLY_FS: case RC_FIO_BAD_LOCALE: case RC_FIO_MECH_NO_SPACE: case RC_FIO_REFUSED: case 209: case RC_FIO_MECH_QUOTA: case 435: case RC_FIO_FILE_BUSY: case RC_SYSSTATE_NO_COMPONENT: case 5751:
      if (s) stopWriting(*s);
      return report(rc);
    case RC_DEST_NOT_LOCAL_FS:
      if (s) stopWriting(*s);
      return 0;
    case RC_RW_WRONG_KEY: {
      (void)rpCallBack(o, RESTCB_WRONG_KEY, rc);
      return stop(true, RESTCB_FAILED, 0);
    }
    case RC_RW_NO_KEY: case RC_RW_CIPHER_UNSUPPORTED: {
      if (s) stopWriting(*s);
      const int a = rpCallBack(o, RESTCB_FAILED, rc);
      return a == RC_CONTINUE ? 0 : rc;
    }
    case RC_RW_UNVERIFIED_DATA:
      return stop(true, RESTCB_ENC_SKIP_CHECKSUM, rc);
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
    LogMsg("ProcessRestObjInfoVerb: Restore Error: rObjP->restMonQueueP == NULL.\n");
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

namespace nqr {

thread_local Stream* tStream = nullptr;
thread_local ResumeMemo* tResume = nullptr;
Stream* gStreamOf(RestoreData_t* rd) { return tStream && tStream->rd == rd ? tStream : nullptr; }

}  // namespace nqr

namespace nqr {

// The object header in hand, as the steps below read it.
struct InsNorm {
  RestorePrivObject_t* o;
  RestoreSpec_t* req;
  RestoreData_t* rd;
  Stream& s;
  const View v;
  const Header& h;
  uint8_t objType = 0;
  uint16_t kind = 0;  // the object's kind (ATTR_KIND_...)
};

// Each step returns the object's code; one that skips the object (skipObject) ends the
// object's steps too.
using InsNormStep = int (*)(InsNorm&);

// From a local backup set (the in-process server's object-set session), type 8 is the
// entry that names a file space of the set: no object to write.
int fileSpaceEntry(InsNorm& x) {
  if (x.h.code == VB_ObjectInsNorm && x.o->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == kObjectSetSession &&
      x.v.u8(x.h.typeAt, &x.objType) && x.objType == kObjFileSpaceEntry) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): a file-space entry, nothing to write\n");
    skipObject(x.s);
  }
  return 0;
}

int objectHeader(InsNorm& x) {
  const int rc = readHeader(x.s, x.v, x.h, &x.objType);
  if (rc == 0) return 0;
  skipObject(x.s);
  if (rc == NQR_RC_BAD_PATH_FIELD) return 0;
  if (rc != RC_INVALID_PARM) return rc;
  SetupCallBack(x.o, x.req, x.s);
  return reportSkipped(x.s, RESTCB_FAILED, RC_INVALID_PARM);
}

int systemObjects(InsNorm& x) {
  if (x.h.code != VB_ObjectInsNorm) return 0;
  bool write = true;
  const int rc = systemAndGroups(x.s, x.v, x.objType, &write);
  if (!write || rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): object type %u not written (%d)\n", x.objType,
             rc);
    skipObject(x.s);
  }
  return rc;
}

int subFileHalf(InsNorm& x) {
  const bool half = (x.h.code == VB_BackInsNormEnhanced || x.h.code == VB_ObjectInsNorm) &&
                    (x.objType == kObjSubFileBase || x.objType == kObjSubFileDelta);
  if (!half || !x.o->dcList) return 0;
  // One half of a sub-file pair: both carry the pair's id, kept as the record's base id.
  Stream& s = x.s;
  RestoreData_t* rd = x.rd;
  const dcListSearch_t key{s.objId};
  dcListItem_t* item = x.o->dcList->findListItemByBase(x.o->dcList, &key);
  if (!item) item = x.o->dcList->addListItemNqr(x.o->dcList, s.objId);
  if (!item) return 0;
  rd->subFile = 1;
  rd->isBase = x.objType == kObjSubFileBase ? 1 : 0;
  rd->pair = item;
  s.pairKind = rd->isBase ? pairBase : pairDelta;
  if (item->skipped || (!rd->isBase && item->existsChecked && item->finalPathFailed)) skipObject(s);
  return 0;
}

// A resumed stream: an object ended before the drop is on disk and counted, so it is
// passed over; a folder restored before comes again (its times go back once what is
// below it is written) but is not counted again, nor is a file a repeated request
// brings again.
int resumedObject(InsNorm& x) {
  x.s.again = false;
  if (!tResume) return 0;
  const std::string name = std::string(x.s.fs) + x.s.hl + x.s.ll;
  switch (tResume->seen(name, isDirectory(x.rd->attrib))) {
    case ResumeMemo::Seen::OnDisk:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): '%s' was restored before the session was lost\n",
               name.c_str());
      skipObject(x.s);
      break;
    case ResumeMemo::Seen::Counted: x.s.again = true; break;
    case ResumeMemo::Seen::New: break;
  }
  return 0;
}

int restartItem(InsNorm& x) {
  if (x.rd->restartPending && !IsThisTheRestartItem(x.o, x.rd)) skipObject(x.s);
  return 0;
}

int destination(InsNorm& x) {
  Stream& s = x.s;
  int rc = 0;
  s.dest = SetDestination(x.req, s.fs, s.hl, nullptr, s.ll, &x.rd->attrib, s.fsId, 0, x.o, &rc);
  if (!s.dest) {
    skipObject(s);
    SetupCallBack(x.o, x.req, s);
    // Reported here; the mapping of the verb loop takes it as reported.
    if (rc == RC_PATH_TOO_LONG && rpCallBack(x.o, RESTCB_FAILED, rc) == RC_ANS_ABORT) return RC_ANS_ABORT;
    return rc;
  }
  x.rd->destSpec = s.dest;
  // A half encrypted by the local file system is rebuilt through the raw form.
  if (x.rd->pair && fioIsEncrypted(s.dest)) x.rd->pair->encrypted = 1;
  SetupCallBack(x.o, x.req, s);
  return 0;
}

// Larger than the destination's file system holds: reported and skipped.
int destinationSize(InsNorm& x) {
  if (destHoldsSize(x.s.dest, x.rd->attrib)) return 0;
  skipObject(x.s);
  return reportSkipped(x.s, RESTCB_SIZE_EXCEEDED, 0);
}

int restoreExcluded(InsNorm& x) {
  Stream& s = x.s;
  if (SetRestInclExclStat(x.o->sess, x.req->srcFileSpec, s.hl, s.ll, &x.rd->attrib) == 0 &&
      x.rd->attrib.insDateBits == RP_IE_EXCLUDED && rpHasRestoreExcludes(x.o->sess))
    skipObject(s);
  return 0;
}

// An object the server marks as not written; with DELETEFILES its destination goes.
int markedNotWritten(InsNorm& x) {
  if (x.h.code != VB_ObjectInsNorm) return 0;
  Stream& s = x.s;
  uint8_t notWritten = 0;
  if (!x.v.u8(kOinNotWrittenAt, &notWritten)) return RC_PROTOCOL;
  if (notWritten != kOinNotWritten) return 0;
  skipObject(s);
  // The whole file space ("/" alone) is never deleted.
  const std::string full = std::string(s.hl) + s.ll;
  const char delim = s.dest->dirDelimiter ? s.dest->dirDelimiter : '/';
  if (x.req->deleteFiles && !(full.size() == 1 && full[0] == delim)) {
    const int d = fioDelete(s.dest);
    if (d != 0 && d != RC_NOT_FOUND)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): deleting '%s' gave %d\n",
               orEmpty(fmGetFullName(s.dest)), d);
  }
  return 0;
}

int objectKind(InsNorm& x) {
  x.kind = x.rd->attrib.type & ATTR_KIND_MASK;
  x.s.isSymlink = isSymlinkAttr(x.rd->attrib);
  return 0;
}

// With IFNEWER, a file no newer than the one at the destination is skipped.
int notNewer(InsNorm& x) {
  Stream& s = x.s;
  RestoreData_t* rd = x.rd;
  if (!((x.kind == ATTR_KIND_FILE || x.kind == ATTR_KIND_SPECIAL) && x.req->ifNewer && !s.isSymlink &&
        s.pairKind != pairDelta))
    return 0;
  Attrib cur;
  memset(&cur, 0, sizeof cur);
  if (fioGetAttrib(s.dest, &cur, 0) != 0 || fioCmpforNewer(&rd->attrib, &cur) > 0) return 0;
  skipObject(s);
  rd->skipped = 1;
  if (x.o->cbData) x.o->cbData->replaceAnswer = REPLACE_MODE_NO;
  return reportSkipped(s, RESTCB_FILE_EXISTS, RC_ANS_SKIP);
}

// A set restored to a file space that is not there would fill the file system below
// its mount point.
int destinationMounted(InsNorm& x) {
  Stream& s = x.s;
  if (!((x.kind == ATTR_KIND_FILE || x.kind == ATTR_KIND_SPECIAL || (x.rd->attrib.type & ATTR_TYPE_HARDLINK)) &&
        x.req->func == func_BackupSetRestore && !destFsMounted(s.dest)))
    return 0;
  skipObject(s);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
           "ProcessInsNormVerb: Destination filespace%s is not mounted on system. Result code = %d\n",
           orEmpty(s.dest->fs), RC_DEST_NOT_LOCAL_FS);
  const int a = rpCallBack(x.o, RESTCB_FAILED, RC_DEST_NOT_LOCAL_FS);
  return a == RC_ANS_ABORT ? a : RC_DEST_NOT_LOCAL_FS;
}

// A file or hard link whose destination is there, with the object's overwrite mode create
// only: the file-exists handler decides at the header.  A skip ends the object here with 0.
int destinationExists(InsNorm& x) {
  Stream& s = x.s;
  const bool fileOrLink =
      x.kind == ATTR_KIND_FILE || x.kind == ATTR_KIND_SPECIAL || (x.rd->attrib.type & ATTR_TYPE_HARDLINK);
  if (!fileOrLink || s.isSymlink || rcOverwriteMode(x.o) != OVERWRITE_MODE_CREATE) return 0;
  Attrib cur;
  memset(&cur, 0, sizeof cur);
  if (fioGetAttrib(s.dest, &cur, 0) != 0) return 0;
  const int rc = rcHandleFileExistsCallBack(x.o, x.req, x.rd);
  if (rc == 0) return 0;
  skipObject(s);
  return rc == RC_ANS_ABORT ? rc : 0;
}

int directoryNeeded(InsNorm& x) {
  if (x.kind != ATTR_KIND_DIR) return 0;
  Stream& s = x.s;
  fileSpec_t* objFs = fmNewFileSpec(s.fs, s.hl, s.ll);
  const int need = objFs ? rcIsDirectoryNeeded(x.req, x.req->destFileSpec, objFs, s.hl, s.ll) : 1;
  fmDeleteFileSpec(objFs);
  if (!need) skipObject(s);
  return 0;
}

int parentFolder(InsNorm& x) {
  return x.o->parentAttrList ? rcSetupParentFileSpecNoqry(x.rd, x.o, 0) : rcSetupParentFileSpec(x.rd);
}

// A link is made at its header; a hard link to an alias restored before waits for the
// object's end; anything else is opened at its first data.
int startWriting(InsNorm& x) {
  Stream& s = x.s;
  RestoreData_t* rd = x.rd;
  if (s.isSymlink) return HandleSymLink(x.o, x.req, rd);
  if (rd->attrib.type & ATTR_TYPE_HARDLINK) {
    int found = 0;
    fileSpec_t* first = nullptr;
    const int rc = rpAddHL(x.o, x.req, s.fsId, s.fs, s.hl, s.ll, s.dest, &rd->attrib, nullptr, &found, &first);
    if (rc != 0) return rc;
    if (found && first && strcmp(orEmpty(first->fs), orEmpty(s.dest->fs)) == 0) {
      rd->linkMade = 1;
      rd->firstAlias = first;
      s.deferredLink = true;
    } else {
      if (found && first) {
        char text[2300];
        snprintf(text, sizeof text,
                 "RestoreFiles: Can't restore cross filesystem hardlinks. Links will be broken.\nFirst alias: %s\n"
                 "Restoring alias: %s\n",
                 orEmpty(fmGetFullName(first)), orEmpty(fmGetFullName(s.dest)));
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s", text);
        LogMsg(text);
      }
      fmDeleteFileSpec(first);
    }
  }
  rd->openPending = 1;
  return 0;
}

constexpr InsNormStep kInsNormSteps[] = {
    fileSpaceEntry, objectHeader, systemObjects, subFileHalf, resumedObject, restartItem,
    destination, destinationSize, restoreExcluded, markedNotWritten, objectKind,
    notNewer, destinationMounted, destinationExists, directoryNeeded, parentFolder, startWriting,
};

}  // namespace nqr

int ProcessInsNormVerb(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd) {
  Stream* sp = gStreamOf(rd);
  if (!sp) return RC_UNEXPECTED;
  Stream& s = *sp;
  // Nothing of the object before (its skip mark above all) carries over to this one.
  dropObject(s);
  const Header* h = headerOf(rd->verbCode);
  if (!h) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ProcessInsNormVerb(): object header 0x%x not handled here\n",
             rd->verbCode);
    return RC_UNEXPECTED;
  }
  startObjectState(rd, nullptr);
  s.open = true;
  s.firstPending = true;
  s.keepKey = false;
  rcSetOverWrite(o);
  s.fsId = req->srcFileSpec ? req->srcFileSpec->fsID : 0;
  InsNorm x{.o = o, .req = req, .rd = rd, .s = s, .v = View{rd->verb, rd->verbLen}, .h = *h};
  int rc = 0;
  for (const InsNormStep step : kInsNormSteps) {
    rc = step(x);
    if (rc != 0 || s.skipData) break;
  }
  return rc;
}
