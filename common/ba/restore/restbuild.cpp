// Restore list building: the backup or archive query of a request, a second query for
// everything below a named directory, the answers turned into list entries with their
// destination names, and the parent directories and file-space root that come back
// with their stored attributes.
#include "common/ba/restore/restbuild.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cuarch.h"
#include "common/cu/cuobjverb.h"
#include "common/dc/dcreslst.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kHlSize = 6002, kLlSize = 6002, kDescrSize = 256;
// The object-type selection of every type.
constexpr uint8_t kAllObjTypes = 251;
// The object type of a directory in a query.
constexpr uint8_t kArchDirType = 2;
constexpr uint64_t kAnswersPerNotice = 1000;
constexpr uint8_t kSkipAll = 3;
constexpr uint8_t kObjSubFileDelta = 9;  // server object type of a sub-file delta

const char* orEmpty(const char* s) { return s ? s : ""; }

bool outsideWindow(const RestoreSpec_t* s, const nfDate& ins) {
  if (s->fromDatePresent && memcmp(&ins, &s->fromDate, sizeof ins) < 0) return true;
  if (s->toDatePresent && memcmp(&ins, &s->toDate, sizeof ins) > 0) return true;
  return false;
}

// A server name that would leave the destination: a NUL inside, or "." or ".." as a
// component.
bool unsafeName(const char* hl, const char* ll, char delim) {
  for (const char* part : {hl, ll}) {
    std::string s = orEmpty(part);
    size_t at = 0;
    while (at <= s.size()) {
      size_t end = s.find(delim, at);
      if (end == std::string::npos) end = s.size();
      const std::string c = s.substr(at, end - at);
      if (c == "." || c == "..") return true;
      at = end + 1;
    }
  }
  return false;
}

// The existing-file rules of a wanted object: 0 to add it; 1 when it is not added
// (reported with the file-exists notice); 101 when the user ended the restore.
int existingFileRule(RestorePrivObject_t* o, RestoreSpec_t* req, int func, uint32_t fsId, fileSpec_t* src,
                     fileSpec_t* work, char* hl, char* ll, Attrib* attrib, bool forKnown = false) {
  const uint16_t kind = attrib->type & ATTR_KIND_MASK;
  const bool plain = kind == ATTR_KIND_FILE || kind == ATTR_KIND_SPECIAL;
  const bool hard = (attrib->type & ATTR_TYPE_HARDLINK) != 0;
  uint8_t answerByte = 0;
  bool notice = false;
  if (req->ifNewer && (plain || hard)) {
    Attrib there;
    memset(&there, 0, sizeof there);
    if (fioGetAttrib(work, &there, 0) == 0 && !fioCmpforNewer(attrib, &there)) {
      notice = true;
      answerByte = forKnown ? rpReplaceAllAnswer(o) : kSkipAll;
    }
  }
  if (!notice && kind == ATTR_KIND_FILE && rpReplaceAllAnswer(o) == kSkipAll && func != func_Backup_Expire &&
      fioCheckFileAccess(work, 0) == 0) {
    notice = true;
    answerByte = kSkipAll;
  }
  if (!notice) {
    if (kind == ATTR_KIND_DIR && !rcIsDirectoryNeeded(req, req->destFileSpec, src, hl, ll)) return 1;
    return 0;
  }
  req->objectsFound = 1;
  rCallBackData* cb = o->cbData;
  if (!cb) return 1;
  cb->fsID = fsId;
  cb->srcFs = src->fs;
  cb->srcHl = hl;
  cb->srcLl = ll;
  cb->objAttrib = attrib;
  cb->destFs = work->fs;
  cb->destHl = work->hl;
  cb->destLl = work->ll;
  cb->replaceAnswer = answerByte;
  cb->sess = o->sess;
  cb->hasDestination = req->destFileSpec ? 1 : 0;
  cb->destFileSpec = req->destFileSpec;
  const int answer = rpCallBack(o, RESTCB_FILE_EXISTS, 0);
  cb->srcHl = cb->srcLl = cb->destFs = cb->destHl = cb->destLl = nullptr;
  cb->objAttrib = nullptr;
  return answer == RC_USER_QUIT ? RC_USER_QUIT : 1;
}

// One answer of a backup or archive query already sent, into zeroed records; the
// group list is dropped.  The reader's code (121 at the end).
struct QueryAnswer {
  std::vector<char> hl = std::vector<char>(kHlSize), ll = std::vector<char>(kLlSize),
                    descr = std::vector<char>(kDescrSize);
  uint32_t fsId = 0;
  int leader = 0;  // the reader marks the answer as a group head
  Attrib attrib, base;
  ServerAttrib sa;
  int read(Sess_o* sess, bool backup) {
    fsId = 0;
    leader = 0;
    memset(&attrib, 0, sizeof attrib);
    memset(&base, 0, sizeof base);
    memset(&sa, 0, sizeof sa);
    int cs = 0;
    const int rc = backup ? cuGetBackQryResp(sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &attrib, &base, &sa, 0,
                                             &cs, &leader, 0, 0, nullptr, nullptr, nullptr)
                          : cuGetArchQryResp(sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &attrib, &sa,
                                             descr.data(), kDescrSize, 0, 0, nullptr);
    if (sa.groupList) {
      ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    }
    return rc;
  }
};

// Adds the answers of a query already sent as they come, without destination names:
// the lists of archive and group deletes.  skipDirs passes directory objects over.
int addAnswersDirectly(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, bool backup, bool skipDirs) {
  QueryAnswer q;
  int rc = 0;
  while ((rc = q.read(o->sess, backup)) == 0) {
    q.hl[kHlSize - 1] = '\0';
    q.ll[kLlSize - 1] = '\0';
    if (unsafeName(q.hl.data(), q.ll.data(), src->dirDelimiter ? src->dirDelimiter : '/')) continue;
    if (skipDirs && q.sa.objType == 2) continue;
    q.attrib.insDateBits = RP_IE_INCLUDED;
    rc = rpAdd(o, req, q.fsId ? q.fsId : src->fsID, src->fs, q.hl.data(), q.ll.data(), src->connection,
               static_cast<uint8_t>(src->tsaType), src->nameSpace, nullptr, nullptr, nullptr, &q.attrib, &q.sa, 0);
    if (rc != 0) break;
    req->objectsFound = 1;
  }
  return rc == RC_NO_MORE ? 0 : rc;
}

std::string upper(const char* s) {
  std::string u = orEmpty(s);
  for (char& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return u;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The host system's activation files of a directory-service restore: true when the
// answer is one to skip under EXCLUDEACTIVATIONFILES.
bool isActivationFile(const char* hl, const char* ll) {
  static const char kActivationSuffix[] = ".C7483456-A289-439D-8115-601632D005A0";
  static const char kTokensDir[] = "\\SERVICEPROFILES\\NETWORKSERVICE\\APPDATA\\ROAMING\\MICROSOFT\\SOFTWAREPROTECTIONPLATFORM";
  const std::string dir = upper(hl), name = upper(ll);
  if (endsWith(name, kActivationSuffix)) {
    if (endsWith(dir, "\\SYSTEM32")) return true;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Restore %s%s , because the dir is not system32.\n",
             "GetFiles2RestoreRetrieve", orEmpty(hl), orEmpty(ll));
    return false;
  }
  if (name == "\\TOKENS.DAT") {
    if (endsWith(dir, kTokensDir)) return true;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Restore %s%s , because the dir is not %s.\n",
             "GetFiles2RestoreRetrieve", orEmpty(hl), orEmpty(ll), kTokensDir);
    return false;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Restore %s%s\n", "GetFiles2RestoreRetrieve", orEmpty(hl),
           orEmpty(ll));
  return false;
}

// A directory-service restore's answer that is one of the host system's activation
// files to skip: restored in machine-recovery mode, skipped under EXCLUDEACTIVATIONFILES.
bool skipActivationFile(Sess_o* sess, const char* hl, const char* ll) {
  const char* who = "GetFiles2RestoreRetrieve";
  clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  if (opts && opts->asrMode) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): ASR mode. Restore %s%s\n", who, hl, ll);
    return false;
  }
  if (!TEST_EXCLUDEACTIVATIONFILES.on) return false;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): TESTFLAG EXCLUDEACTIVATIONFILES is ON. Skip %s%s\n", who, hl, ll);
  if (!isActivationFile(hl, ll)) return false;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Skip %s%s\n", who, hl, ll);
  trLogDiagMsg(trSrcFile, __LINE__, TR_RESTORE, "%s(): Skip %s%s\n", who, hl, ll);
  return true;
}

// The position the kept part of a stored name starts at once the text up to a "|" of
// the source's high-level name is cut away, for a system-state source; npos when none.
size_t adjustedKeptPosition(const fileSpec_t* source, size_t kept) {
  if (!source || !source->fs || !strstr(source->fs, "\\SystemState\\NULL\\")) return std::string::npos;
  const char* hl = orEmpty(source->hl);
  if (const char* bar = strchr(hl, '|')) {
    const size_t at = static_cast<size_t>(bar - hl);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Adjusting end pointer for %s in hl = %s\n", orEmpty(source->fs), hl);
    return at >= kept ? 0 : kept - (at + 1);
  }
  if (hl[0] == '*' && hl[1] == '\\') {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Adjusting end pointer for leading * in hl = %s\n",
             "GetFiles2RestoreRetrieve", hl);
    return kept > 0 ? kept - 1 : 0;
  }
  return std::string::npos;
}

// The staged copy of a file of a virtual-machine backup: the names of the staging path
// parsed as a backup operand.  0 with *realFs and *realHl set, else the code that ends
// the reading.
int stagedVmNames(Sess_o* sess, const QueryAnswer& q, std::string* realFs, std::string* realHl) {
  const char* who = "GetFiles2RestoreRetrieve";
  clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  std::vector<char> staging(1025, '\0');
  if (opts && opts->vssAltStagingDir[0]) {
    snprintf(staging.data(), staging.size(), "%s", opts->vssAltStagingDir);
  } else {
    const int rc = psGetDefaultVssStagingPath(staging.data());
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): psGetDefaultVssStagingPath() returned rc = %d\n", who, rc);
    if (rc != 0) return rc;
  }
  // The name of the staged machine: the group the answer belongs to.
  const std::string machine = std::to_string(static_cast<unsigned long long>(q.sa.groupObjId));
  const std::string operand = std::string(staging.data()) + "\\" + "\\vss_staging" + "\\" +
                              orEmpty(sess ? sess->sessGetString(SESS_ATTR_NODENAME) : nullptr) + "\\" +
                              orEmpty(sess ? sess->sessGetString(SESS_ATTR_PEER_ADDRESS) : nullptr) + "\\" +
                              machine + "\\";
  int rc = 0;
  fileSpec_t* staged = parseBackOperand(operand.c_str(), &rc, 0);
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): parseBackOperand() returned rc = %d or tmpDestFileSpec = %x\n",
           who, rc, static_cast<unsigned>(reinterpret_cast<uintptr_t>(staged)));
  if (!staged) return rc != 0 ? rc : -1;
  if (rc != 0 && rc != RC_NO_VOLUME_MATCH) {
    fmDeleteFileSpec(staged);
    return rc;
  }
  *realFs = orEmpty(staged->fs);
  *realHl = orEmpty(staged->hl);
  fmDeleteFileSpec(staged);
  return 0;
}

// The real file space found for a group member, mapped to the local one, becomes the
// source's when there is no destination.
int takeRealLocalFs(RestoreSpec_t* req, fileSpec_t* src, std::string* realFs) {
  std::vector<char> name(realFs->begin(), realFs->end());
  name.resize(name.size() + 1025, '\0');
  const int rc = GetRealLocalFS(req, name.data());
  if (rc != 0) return rc;
  *realFs = name.data();
  return fmSetFileSpace(src, realFs->c_str());
}

// The real file space and high-level name of a group-restore answer.  0 to go on, 1 to
// pass the answer over, else the code that ends the reading.
int realGroupNames(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, fileSpec_t* dest, fileSpec_t* filter,
                   QueryAnswer& q, std::string* realFs, std::string* realHl) {
  const char* who = "GetFiles2RestoreRetrieve";
  const std::string fs = orEmpty(src->fs);
  const char* hl = q.hl.data();
  const char* ll = q.ll.data();
  if (fs.find("\\VMFULL-") != std::string::npos) {
    int rc = stagedVmNames(o->sess, q, realFs, realHl);
    if (rc == 0 && !dest) rc = takeRealLocalFs(req, src, realFs);
    if (rc != 0) return rc;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): realFS = >%s<, realHL = >%s<\n", who, realFs->c_str(),
             realHl->c_str());
    return 0;
  }
  if (q.attrib.netFlags & ATTR_NF_REALFS_IN_HL) {
    if (filter) {
      const char* mine = ll[0] == src->dirDelimiter || ll[0] == '\\' || ll[0] == '/' ? ll + 1 : ll;
      const char* want = orEmpty(filter->ll);
      if (*want == '\\' || *want == '/') ++want;
      if (strcasecmp(mine, want) != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Inspect file %s %s%s\n", who, fs.c_str(), hl, ll);
        return 1;
      }
    }
    const char* bar = strchr(hl, '|');
    *realFs = bar ? std::string(hl, static_cast<size_t>(bar - hl)) : std::string();
    *realHl = bar ? std::string(bar + 1) : std::string(hl);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Performing a VSS restore of %s %s%s\n", who, fs.c_str(), hl, ll);
    // No machine-recovery set-up prepares a replacement name on this host.
    return dest ? 0 : takeRealLocalFs(req, src, realFs);
  }
  *realFs = fs;
  const size_t n = fs.size();
  *realHl = n && strncasecmp(hl, fs.c_str(), n) == 0 ? std::string(hl + n) : std::string(hl);
  return 0;
}

// An answer that cannot be restored where it is to go (its destination path passes the
// limit): reported failed under its source name, and passed over (1) unless the user
// ends the restore.
int reportUnwritable(RestorePrivObject_t* o, fileSpec_t* src, const char* hl, const char* ll, Attrib* attrib,
                     int code) {
  if (rCallBackData* cb = o->cbData) {
    cb->fsID = src ? src->fsID : 0;
    cb->srcFs = src ? src->fs : nullptr;
    cb->srcHl = const_cast<char*>(hl);
    cb->srcLl = const_cast<char*>(ll);
    cb->destFs = cb->destHl = cb->destLl = nullptr;
    cb->destFileSpec = nullptr;
    cb->objAttrib = attrib;
    cb->sess = o->sess;
  }
  const int answer = rpCallBack(o, RESTCB_FAILED, code);
  if (o->cbData) o->cbData->srcHl = o->cbData->srcLl = o->cbData->srcFs = nullptr;
  if (answer != RC_USER_QUIT) return 1;
  (void)cuFlushServerStream(o->sess);
  return RC_USER_QUIT;
}

// Steps from the include-exclude state on of one answer: 0 added, 1 passed over, else
// the code that ends the reading.
int addAnswer(RestorePrivObject_t* o, RestoreSpec_t* req, int func, bool backup, fileSpec_t* src, fileSpec_t* dest,
              PrivDirTree* tree, fileSpec_t* work, QueryAnswer& q, size_t kept, uint64_t* answers) {
  char* hl = q.hl.data();
  char* ll = q.ll.data();
  Attrib& attrib = q.attrib;
  ServerAttrib& sa = q.sa;
  // Archive answers count as included.
  if (!backup) {
    attrib.insDateBits = RP_IE_INCLUDED;
  } else if (SetRestInclExclStat(o->sess, src, hl, ll, &attrib) != 0) {
    return 1;
  }
  // Destination names: for every function but a backup expire, or, with the selection
  // flag, for objects of type 2048 only.
  const bool destNames = req->selection ? req->objType == 2048 : func != func_Backup_Expire;
  if (destNames) {
    const int m = MakePreservePath(req, hl, ll, src, dest, work, kept, &attrib);
    // Reported, not only traced: an object passed over in silence would leave a restore
    // that ends with 0.
    if (m == RC_PATH_TOO_LONG) return reportUnwritable(o, src, hl, ll, &attrib, m);
    if (m != 0) return 1;
  } else {
    fmSetFileSpace(work, orEmpty(src->fs));
    fmSetPathName(work, hl);
    fmSetFileName(work, ll);
  }
  if (++*answers % kAnswersPerNotice == 0 && o->cbData) {
    o->cbData->responseCount = *answers;
    if (rpCallBack(o, RESTCB_FILES_PROCESSED, 0) == RC_USER_QUIT) {
      (void)cuFlushServerStream(o->sess);
      return RC_USER_QUIT;
    }
  }
  if ((func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete) &&
      outsideWindow(req, sa.insDate))
    return 1;
  if (func == func_BackupDelete && sa.objType == 2 && req->delType != 2) return 1;
  work->nameSpace = static_cast<uint32_t>(fioGetNameSpace(&attrib));
  work->serverNameSpace = work->nameSpace;
  const int existing = existingFileRule(o, req, func, q.fsId, src, work, hl, ll, &attrib);
  if (existing == RC_USER_QUIT) {
    (void)cuFlushServerStream(o->sess);
    return RC_USER_QUIT;
  }
  if (existing != 0) return 1;
  const uint32_t fsId = q.fsId ? q.fsId : src->fsID;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Requesting restore/retrieve of fsID: %lu\n",
           static_cast<unsigned long>(fsId));
  const uint32_t before = o->restListCount;
  int rc = rpAdd(o, req, fsId, src->fs, hl, ll, src->connection, static_cast<uint8_t>(src->tsaType), src->nameSpace,
                 work->fs, work->hl, work->ll, &attrib, &sa, 0);
  if (rc != 0) return rc;
  // The reader marks a group's head; a hard-link member chained behind another is none.
  if (q.leader && o->restListCount > before) {
    RestEntry_t* e = o->restList[o->restListCount - 1];
    e->groupLeader = 1;
    e->groupMember = 0;
  }
  if (func == func_Restore && sa.objType == kObjSubFileDelta && o->dcList) {
    // A delta comes back with its base: the pair enters the sub-file list and the base
    // is a second entry, with the delta's include-exclude state.
    rc = o->dcList->addListItem(o->dcList, &sa, &attrib, 0, 0);
    if (rc != 0) return rc;
    q.base.insDateBits = attrib.insDateBits;
    rc = rpAdd(o, req, fsId, src->fs, hl, ll, src->connection, static_cast<uint8_t>(src->tsaType), src->nameSpace,
               work->fs, work->hl, work->ll, &q.base, &sa, 1);
    if (rc != 0) return rc;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "'%s' '%s' '%s' as '%s' '%s' '%s'\n", orEmpty(src->fs), hl, ll,
           orEmpty(work->fs), orEmpty(work->hl), orEmpty(work->ll));
  if (tree && (!dest || !req->knownObject)) dtInsDir(tree, hl, nullptr, nullptr, 0);
  req->objectsFound = 1;
  return 0;
}

}  // namespace

int GetFiles2RestoreRetrieve(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src, fileSpec_t* dest,
                             PrivDirTree* tree, int func, void*, void*, fileSpec_t* filter) {
  const size_t kept = rpKeptPosition(req->srcFileSpec);
  const size_t adjusted = adjustedKeptPosition(req->srcFileSpec, kept);
  if (dest && req->srcFileSpec) {
    const char* srcHl = orEmpty(req->srcFileSpec->hl);
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): origHLEnd = %s, destHL = %s\n", "GetFiles2RestoreRetrieve",
             srcHl + std::min(kept, strlen(srcHl)), orEmpty(dest->hl));
  }
  const bool backup = func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete ||
                      func == func_DirServiceRestore;
  QueryAnswer q;
  std::vector<char>& hl = q.hl;
  std::vector<char>& ll = q.ll;
  uint32_t& fsId = q.fsId;
  Attrib& attrib = q.attrib;
  ServerAttrib& sa = q.sa;
  uint64_t answers = 0;
  fileSpec_t* work = fmNewFileSpec("", "", "");
  if (!work) return RC_NO_MEMORY;
  int rc = 0;
  for (;;) {
    rc = q.read(o->sess, backup);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "GetFiles2RestoreRetrieve(): rc %d from query response, no more responses needed\n", rc);
      break;
    }
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Received query response for file '%s' '%s' '%s'\n",
             orEmpty(src->fs), hl.data(), ll.data());
    if (func == func_Retrieve) {
      q.descr[kDescrSize - 1] = '\0';
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "with description: '%s'\n", q.descr.data());
    }
    // The server's hl and ll must be terminated within the buffers it filled.
    hl[kHlSize - 1] = '\0';
    ll[kLlSize - 1] = '\0';
    const char delim = src->dirDelimiter ? src->dirDelimiter : '/';
    if (unsafeName(hl.data(), ll.data(), delim)) {
      // The object fails; the rest goes on.
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "GetFiles2RestoreRetrieve(): refusing the name '%s' '%s'\n",
               hl.data(), ll.data());
      if (o->callback && o->cbData) {
        rCallBackData* cb = o->cbData;
        cb->fsID = fsId;
        cb->srcFs = src->fs;
        cb->srcHl = hl.data();
        cb->srcLl = ll.data();
        cb->objAttrib = &attrib;
        cb->sess = o->sess;
        const int answer = rpCallBack(o, RESTCB_FAILED, RC_INVALID_PARM);
        cb->srcHl = cb->srcLl = nullptr;
        cb->objAttrib = nullptr;
        if (answer == RC_USER_QUIT) {
          rc = answer;
          break;
        }
      }
      continue;
    }
    size_t keptHere = kept;
    if (func == func_DirServiceRestore && skipActivationFile(o->sess, hl.data(), ll.data())) continue;
    fileSpec_t* destHere = dest;
    fileSpec_t* groupDest = nullptr;
    if (backup && req->groupRestore == 1 && sa.objId != 0) {
      if (q.leader && sa.groupType == 2) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Ignoring Group Leader %s%s\n", "GetFiles2RestoreRetrieve",
                 hl.data(), ll.data());
        continue;
      }
      const bool inHl = (attrib.netFlags & ATTR_NF_REALFS_IN_HL) != 0;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "fsID %d fs = '%s' hl= '%s' ll= '%s'%c Id:%llu type %x, realFSInHL= '%c'\n",
               static_cast<int>(fsId), orEmpty(src->fs), hl.data(), ll.data(), ' ',
               static_cast<unsigned long long>(sa.objId), static_cast<unsigned>(attrib.type), inHl ? 'Y' : 'N');
      std::string realFs, realHl;
      const int g = realGroupNames(o, req, src, dest, filter, q, &realFs, &realHl);
      if (g == 1) continue;
      if (g != 0) {
        rc = g;
        break;
      }
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "real FS='%s', real hl='%s' real ll='%s'\n", realFs.c_str(),
               realHl.c_str(), ll.data());
      if (dest) {
        groupDest = fmFileSpecDup(dest, nullptr);
        if (!groupDest) {
          rc = RC_NO_MEMORY;
          break;
        }
        fmSetPathName(groupDest, (std::string(orEmpty(dest->hl)) + realFs).c_str());
        destHere = groupDest;
      }
      if ((attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR) {
        bool skip = MakePreservePath(req, realHl.c_str(), ll.data(), src, destHere, work, kept, &attrib) != 0;
        if (!skip && !rcIsDirectoryNeeded(req, destHere, src, realHl.c_str(), ll.data())) {
          TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Skipping unneeded dir %s\n", fmGetFullName(work));
          skip = true;
        }
        if (!skip) {
          rpAdjustDestName(req, work);
          if (fioCheckFileAccess(work, 0) == 0) {
            TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Skipping existing directory %s\n", fmGetFullName(work));
            skip = true;
          }
        }
        if (skip) {
          fmDeleteFileSpec(groupDest);
          continue;
        }
      }
      snprintf(hl.data(), kHlSize, "%s", realHl.c_str());
    } else if (backup && (attrib.netFlags & ATTR_NF_REALFS_IN_HL)) {
      if (const char* bar = strchr(hl.data(), '|')) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Restoring a VSS filespace of %s %s%s\n", orEmpty(src->fs),
                 hl.data(), ll.data());
        memmove(hl.data(), bar + 1, strlen(bar + 1) + 1);
      }
      if (adjusted != std::string::npos) {
        keptHere = adjusted;
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Adjusted for hl overwrite origHLEnd = %s\n",
                 hl.data() + (keptHere < strlen(hl.data()) ? keptHere : strlen(hl.data())));
      }
    }
    const int added = addAnswer(o, req, func, backup, src, destHere, tree, work, q, keptHere, &answers);
    fmDeleteFileSpec(groupDest);
    if (added == 1) continue;
    if (added != 0) {
      rc = added;
      break;
    }
  }
  fmDeleteFileSpec(work);
  return rc == RC_NO_MORE ? 0 : rc;
}

namespace {

// The archived folder a source names, asked for as an object of its parent and added
// as it comes: 0 also when the server holds none.
int queryNamedArchiveDir(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* src) {
  fileSpec_t* named = fmFileSpecDup(src, nullptr);
  if (!named) return RC_NO_MEMORY;
  int rc = fmMoveHLtoLL(named);
  if (rc == 0) rc = cuBeginTxn(o->sess);
  if (rc == 0) {
    nfDate lower, upper;
    dateSetMinusInfinite(&lower);
    dateSetPlusInfinite(&upper);
    rc = cuArchQry(o->sess, req->nodeName, named, kArchDirType, 0, 0, req->ownerName, 1,
                   req->fromDatePresent ? &req->fromDate : &lower, req->toDatePresent ? &req->toDate : &upper,
                   &lower, &upper, req->description);
  }
  if (rc == 0) rc = o->sess->sessFlushVerb();
  if (rc == 0) rc = addAnswersDirectly(o, req, named, false, req->pick != 0);
  fmDeleteFileSpec(named);
  return rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED ? 0 : rc;
}

}  // namespace

// Everything below the named directory src: the low-level name joins the path and every
// name below matches, asked for level by level with query(spec, true).  rc, the first
// query's result, combined with theirs.
template <class Query>
static int queryBelow(fileSpec_t* src, Query& query, int rc) {
  fileSpec_t* below = fmFileSpecDup(src, nullptr);
  if (!below) {
    rc = RC_NO_MEMORY;
  } else {
    const std::string path = std::string(orEmpty(src->hl)) + orEmpty(src->ll);
    const char all[3] = {src->dirDelimiter ? src->dirDelimiter : '/', '*', '\0'};
    fmSetPathName(below, path.c_str());
    fmSetFileName(below, all);
    int r2 = query(below, true);
    // The levels further down: the server matches a path without a wildcard as that
    // folder only, so a restore of a named folder with its subdirectories would leave
    // every level below the first unrestored and still end with 0; a star at the path's
    // end matches every level.  A path holding a star reaches them already.
    if ((r2 == 0 || r2 == RC_NOTHING_MATCHED) && path.find('*') == std::string::npos) {
      const std::string deeper = path + all;
      fmSetPathName(below, deeper.c_str());
      fmSetFileName(below, all);
      const int r3 = query(below, true);
      if (r3 != 0 && r3 != RC_NOTHING_MATCHED) r2 = r3;
      else if (r3 == 0) r2 = 0;
    }
    fmDeleteFileSpec(below);
    if (r2 != 0 && r2 != RC_NOTHING_MATCHED) rc = r2;
    else if (r2 == 0 && rc == RC_NOTHING_MATCHED) rc = 0;
  }
  return rc;
}

int rpBuildRestList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  fileSpec_t* dest = req->destFileSpec ? fmFileSpecDup(req->destFileSpec, nullptr) : nullptr;
  if (!src || (req->destFileSpec && !dest)) {
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return RC_NO_MEMORY;
  }
  const uint32_t token = req->serverFsTable ? req->serverFsTable->ctGetTocSetToken() : 0;
  // What the list held before this request: a request that matches nothing stays nothing.
  const uint32_t listedBefore = rmGetListSize(o);
  if (req->subdir && !req->filesOnly && !req->allFiles) req->topDirsMode = 1;
  nfDate* pit = req->pitPresent ? &req->pitDate : nullptr;
  const int func = req->func;
  int rc = 0;
  const bool queried = func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete ||
                       func == func_GroupDelete || func == func_ArchiveDelete || func == func_Retrieve ||
                       func == func_RetentionEvent;
  auto query = [&](fileSpec_t* q, bool second) -> int {
    if (!queried) {
      // No query for the other functions: only the parents below.
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpBuildRestList(): no query for function %d\n", func);
      return 0;
    }
    int r = cuBeginTxn(o->sess);
    if (r != 0) return r;
    if (func == func_Restore || func == func_Backup_Expire || func == func_BackupDelete) {
      // The query below the named directory is the plain one, but for a restore with a
      // table-of-contents token.
      const bool plain = second && (func != func_Restore || !token);
      r = plain ? cuBackQry(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName,
                            o->activeState, 1, pit, 0)
                           : cuBackQryEnh(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName,
                                          o->activeState, 1, pit, 0, token, 0);
    } else if (func == func_GroupDelete) {
      // Every object type of the group's members.
      r = cuBackQryEnh(o->sess, req->nodeName, q, kAllObjTypes, 0, 0, req->ownerName, o->activeState, 1, pit, 0,
                       token, 0);
      if (r == 0) r = o->sess->sessFlushVerb();
      return r != 0 ? r : addAnswersDirectly(o, req, q, true, false);
    } else if (func == func_ArchiveDelete) {
      nfDate lower, upper;
      dateSetMinusInfinite(&lower);
      dateSetPlusInfinite(&upper);
      r = cuArchQry(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName, 2,
                    req->fromDatePresent ? &req->fromDate : &lower, req->toDatePresent ? &req->toDate : &upper,
                    &lower, &upper, req->description);
      if (r == 0) r = o->sess->sessFlushVerb();
      return r != 0 ? r : addAnswersDirectly(o, req, q, false, req->pick != 0);
    } else if (func == func_Retrieve || func == func_RetentionEvent) {
      nfDate lower, upper;
      dateSetMinusInfinite(&lower);
      dateSetPlusInfinite(&upper);
      // A retrieve asks in mode 1; a retention event in mode 2, as an archive delete does,
      // but in mode 1 below the named directory.
      r = cuArchQry(o->sess, req->nodeName, q, o->objectType, 0, 0, req->ownerName,
                    func == func_RetentionEvent && !second ? 2 : 1, req->fromDatePresent ? &req->fromDate : &lower,
                    req->toDatePresent ? &req->toDate : &upper, &lower, &upper, req->description);
    } else {
      return RC_UNEXPECTED;  // not reached: the functions above are those queried
    }
    if (r == 0) r = o->sess->sessFlushVerb();
    if (r != 0) return r;
    return GetFiles2RestoreRetrieve(o, req, q, dest, req->topDirsMode ? o->dirTree : nullptr, func, nullptr,
                                    nullptr, nullptr);
  };
  rc = query(src, false);
  if ((rc == 0 || rc == RC_NOTHING_MATCHED) && req->subdir &&
      (func == func_Restore || func == func_Retrieve || func == func_RetentionEvent || func == func_BackupDelete ||
       (func == func_ArchiveDelete && !req->dirsOnly))) {
    rc = queryBelow(src, query, rc);
  }
  if ((func == func_ArchiveDelete || func == func_RetentionEvent) && req->allFiles && req->subdir &&
      (rc == 0 || rc == RC_NOTHING_MATCHED)) {
    // A whole tree of archives: the folder the source names is itself one of them, and
    // no parents are added.
    if (src->hl && *src->hl) rc = queryNamedArchiveDir(o, req, src);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return rc;
  }
  if (rc == 0) {
    // Parent directories and the file-space root come back with their stored attributes,
    // once something below them matched: they are no match of their own.
    int p = 0;
    if (req->volInfo && !req->filesOnly && (!req->allFiles || (src->hl && *src->hl))) p = GetVolInfo(o, req);
    if (p == 0 || p == RC_NOTHING_MATCHED) {
      if (req->topDirsMode) {
        if (!req->filesOnly) (void)GetTopLevelDir(req->srcFileSpec, o->dirTree);
        p = AddRemainingDirs(o, req, o->dirTree);
      } else if (func == func_Restore) {
        p = GetTopLevelDir2Restore(o, req);
      } else if (func == func_Retrieve) {
        p = GetTopLevelDir2Retrieve(o, req);
      }
    }
    if (p != 0 && p != RC_NOTHING_MATCHED && p != RC_NO_MORE) rc = p;
  }
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
  if (rc == RC_NOTHING_MATCHED && rmGetListSize(o) > listedBefore) rc = 0;
  return rc;
}

namespace {

constexpr uint8_t kObjDir = 2;
constexpr uint32_t kRootNameSpace = 7;

// The query of one directory object, sent in a transaction already begun.
int sendDirQuery(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* q, bool archive) {
  int rc = 0;
  if (archive) {
    nfDate lower, upper;
    dateSetMinusInfinite(&lower);
    dateSetPlusInfinite(&upper);
    rc = cuArchQry(o->sess, req->nodeName, q, kObjDir, 0, 0, req->ownerName, 1,
                   req->fromDatePresent ? &req->fromDate : &lower, req->toDatePresent ? &req->toDate : &upper, &lower,
                   &upper, nullptr);
  } else {
    rc = cuBackQry(o->sess, req->nodeName, q, kObjDir, 0, 0, req->ownerName, o->activeState, 1,
                   req->pitPresent ? &req->pitDate : nullptr, 0);
  }
  return rc != 0 ? rc : o->sess->sessFlushVerb();
}

int readDirAnswers(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* q, fileSpec_t* dest, bool archive,
                   PrivDirTree* tree) {
  return GetFiles2RestoreRetrieve(o, req, q, dest, tree, archive ? func_Retrieve : func_Restore, nullptr, nullptr,
                                  nullptr);
}

// One directory object queried in its own transaction and added: the reading's code.
int queryDirObject(RestorePrivObject_t* o, RestoreSpec_t* req, fileSpec_t* q, fileSpec_t* dest, bool archive,
                   PrivDirTree* tree) {
  int rc = cuBeginTxn(o->sess);
  if (rc == 0) rc = sendDirQuery(o, req, q, archive);
  return rc != 0 ? rc : readDirAnswers(o, req, q, dest, archive, tree);
}

// Whether the destination of one directory exists already.
bool destExists(fileSpec_t* d) { return fioCheckFileAccess(d, 0) == 0; }

int topLevelDirs(RestorePrivObject_t* o, RestoreSpec_t* req, bool archive) {
  if (req->filesOnly || !req->srcFileSpec || !req->srcFileSpec->hl || !*req->srcFileSpec->hl) return 0;
  fileSpec_t* walk = fmFileSpecDup(req->srcFileSpec, nullptr);
  fileSpec_t* out = fmNewFileSpec("", "", "");
  if (!walk || !out) {
    fmDeleteFileSpec(walk);
    fmDeleteFileSpec(out);
    return RC_NO_MEMORY;
  }
  const size_t kept = rpKeptPosition(req->srcFileSpec);
  const int32_t known = req->knownObject;
  int rc = 0;
  // The folder a whole-folder operand names is queried even when its destination is
  // there already: left as it is, a restore into an existing folder would leave it with
  // the times its new contents gave it on this road, while the no-query road puts its
  // stored attributes back.  A folder above it, or the folder of a single named object,
  // that is there is left as it is.
  const char* pattern = req->srcFileSpec->ll;
  bool own = pattern && strpbrk(pattern, "*?") != nullptr;
  while (walk->hl && *walk->hl) {
    if (fmMoveHLtoLL(walk) != 0) break;
    Attrib dirAttr;
    memset(&dirAttr, 0, sizeof dirAttr);
    dirAttr.type = ATTR_TYPE_NORMAL | ATTR_KIND_DIR;
    rc = MakePreservePath(req, walk->hl, walk->ll, req->srcFileSpec, req->destFileSpec, out, kept, &dirAttr);
    req->knownObject = known;
    if (rc != 0) break;
    if (!archive && !rcIsDirectoryNeeded(req, req->destFileSpec, walk, walk->hl, walk->ll)) break;
    const bool query = own || !destExists(out);
    own = false;
    if (query) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): issuing %s query for %s%s\n",
               archive ? "GetTopLevelDir2Retrieve" : "GetTopLevelDir2Restore", archive ? "archive" : "backup",
               orEmpty(walk->hl), orEmpty(walk->ll));
      rc = queryDirObject(o, req, walk, req->destFileSpec, archive, nullptr);
      if (rc != 0 && rc != RC_NO_MORE && rc != RC_NOTHING_MATCHED) break;
    }
  }
  fmDeleteFileSpec(walk);
  fmDeleteFileSpec(out);
  return rc;
}

}  // namespace

int GetTopLevelDir2Restore(RestorePrivObject_t* o, RestoreSpec_t* req) { return topLevelDirs(o, req, false); }
int GetTopLevelDir2Retrieve(RestorePrivObject_t* o, RestoreSpec_t* req) { return topLevelDirs(o, req, true); }

int GetTopLevelDir(fileSpec_t* fspec, PrivDirTree* tree) {
  if (!fspec || !tree) return RC_INVALID_PARM;
  const std::string dir = std::string(orEmpty(fspec->hl)) + orEmpty(fspec->ll);
  return dtInsDir(tree, dir.c_str(), nullptr, nullptr, 0);
}

int GetVolInfo(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (req->filesOnly) return 0;
  const char delimText[2] = {req->srcFileSpec->dirDelimiter ? req->srcFileSpec->dirDelimiter : '/', '\0'};
  fileSpec_t* root = fmFileSpecDup(req->srcFileSpec, nullptr);
  fileSpec_t* destRoot = req->destFileSpec ? fmFileSpecDup(req->destFileSpec, nullptr) : nullptr;
  if (!root || (req->destFileSpec && !destRoot)) {
    fmDeleteFileSpec(root);
    fmDeleteFileSpec(destRoot);
    return RC_NO_MEMORY;
  }
  fmSetPathName(root, "");
  fmSetFileName(root, delimText);
  root->nameSpace = kRootNameSpace;
  if (destRoot) {
    fmSetPathName(destRoot, "");
    fmSetFileName(destRoot, delimText);
    destRoot->nameSpace = kRootNameSpace;
  }
  const int32_t keep = req->preservePath;
  req->preservePath = 3;
  // A root the server cannot be asked for is no failure of the request: the result is
  // then the transaction start's.
  const bool archive = o->rpType == 1;
  int rc = cuBeginTxn(o->sess);
  if (rc == 0 && sendDirQuery(o, req, root, archive) == 0)
    rc = readDirAnswers(o, req, root, destRoot, archive, nullptr);
  req->preservePath = keep;
  fmDeleteFileSpec(root);
  fmDeleteFileSpec(destRoot);
  return rc == RC_NO_MORE ? 0 : rc;
}

int AddRemainingDirs(RestorePrivObject_t* o, RestoreSpec_t* req, PrivDirTree* tree) {
  if (req->filesOnly || !tree) return 0;
  std::vector<char> path(DT_LIST_PATH);
  const char* name = nullptr;
  Attrib* attrib = nullptr;
  int rc = dtGetSubDir(tree, path.data(), &name, &attrib, nullptr, nullptr, nullptr);
  if (rc != 0) return rc == RC_NO_MORE ? 0 : rc;
  const size_t kept = rpKeptPosition(req->srcFileSpec);
  fileSpec_t* out = fmNewFileSpec("", "", "");
  fileSpec_t* q = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!out || !q) {
    fmDeleteFileSpec(out);
    fmDeleteFileSpec(q);
    return RC_NO_MEMORY;
  }
  const int32_t known = req->knownObject;
  for (; rc == 0; rc = dtGetSubDir(nullptr, path.data(), &name, &attrib, nullptr, nullptr, nullptr)) {
    if (attrib || !name || !*name) continue;
    fmSetPathName(q, path.data());
    fmSetFileName(q, name);
    Attrib dirAttr;
    memset(&dirAttr, 0, sizeof dirAttr);
    dirAttr.type = ATTR_TYPE_NORMAL | ATTR_KIND_DIR;
    const int m = MakePreservePath(req, q->hl, q->ll, req->srcFileSpec, req->destFileSpec, out, kept, &dirAttr);
    req->knownObject = known;
    if (m != 0 || destExists(out)) continue;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "AddRemainingDirs(): issuing backup query for %s%s\n",
             orEmpty(q->hl), orEmpty(q->ll));
    (void)queryDirObject(o, req, q, req->destFileSpec, o->rpType == 1, nullptr);
  }
  fmDeleteFileSpec(out);
  fmDeleteFileSpec(q);
  return rc == RC_NO_MORE ? 0 : rc;
}

int rpBuildExpireFileList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (req->func != func_Backup_Expire) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpBuildExpireFileList(): function is not func_Backup_Expire!\n");
    return 0;
  }
  fileSpec_t* f = req->srcFileSpec;
  if (!f || !f->literalNames) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpBuildExpireFileList(): not a filelist entry!\n");
    return 0;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpBuildExpireFileList(): calling rpAdd for %s%s%s, fsID = %d\n",
           orEmpty(f->fs), orEmpty(f->hl), orEmpty(f->ll), static_cast<int>(f->fsID));
  const int rc = rpAdd(o, req, f->fsID, f->fs, f->hl, f->ll, f->connection, static_cast<uint8_t>(f->tsaType),
                       f->nameSpace, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc == 0) req->objectsFound = 1;
  return rc;
}

int rpBuildOneFile(RestorePrivObject_t* o, RestoreSpec_t* req, Attrib* attrib, Attrib* baseAttrib,
                   ServerAttrib* sa, int) {
  if (req->dirsOnly) return 0;
  fileSpec_t* src = req->srcFileSpec;
  if (!src || !attrib || !sa) return RC_INVALID_PARM;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Adding file for node:'%s' owner:'%s'\n\t", orEmpty(req->nodeName),
           orEmpty(req->ownerName));
  fileSpec_t* work = fmNewFileSpec("", "", "");
  if (!work) return RC_NO_MEMORY;
  int rc = MakePreservePath(req, src->hl, src->ll, src, req->destFileSpec, work, rpKeptPosition(src), attrib);
  if (rc != 0) {
    fmDeleteFileSpec(work);
    return rc;
  }
  int added = 0;
  if (!outsideWindow(req, sa->insDate)) {
    work->nameSpace = static_cast<uint32_t>(fioGetNameSpace(attrib));
    work->serverNameSpace = work->nameSpace;
    const uint16_t kind = attrib->type & ATTR_KIND_MASK;
    int existing = 0;
    if (kind == ATTR_KIND_FILE || kind == ATTR_KIND_SPECIAL || (attrib->type & ATTR_TYPE_HARDLINK))
      existing = existingFileRule(o, req, req->func, src->fsID, src, work, src->hl, src->ll, attrib, true);
    if (existing == RC_USER_QUIT) {
      added = RC_USER_QUIT;
    } else if (existing == 0) {
      (void)SetRestInclExclStat(o->sess, src, src->hl, src->ll, attrib);
      added = rpAdd(o, req, src->fsID, src->fs, src->hl, src->ll, src->connection, static_cast<uint8_t>(src->tsaType),
                    src->nameSpace, work->fs, work->hl, work->ll, attrib, sa, 0);
      if (added == 0 && sa->objType == kObjSubFileDelta && o->dcList && baseAttrib) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Adding BASE file to restore list:\n");
        added = o->dcList->addListItem(o->dcList, sa, attrib, 0, 0);
        if (added == 0) {
          baseAttrib->insDateBits = attrib->insDateBits;
          added = rpAdd(o, req, src->fsID, src->fs, src->hl, src->ll, src->connection,
                        static_cast<uint8_t>(src->tsaType), src->nameSpace, work->fs, work->hl, work->ll, baseAttrib,
                        sa, 1);
        }
      }
      if (added == 0) req->objectsFound = 1;
    } else {
      req->objectsFound = 1;
    }
  }
  fmDeleteFileSpec(work);
  if (req->func == func_Restore || req->func == func_Retrieve) {
    // The parents are added even when the object was not; a failure to add it and the
    // user's end stay the result.
    const int parents = req->func == func_Restore ? GetTopLevelDir2Restore(o, req) : GetTopLevelDir2Retrieve(o, req);
    if (added != 0) return added;
    return parents == RC_NOTHING_MATCHED ? 0 : parents;
  }
  return added;
}
