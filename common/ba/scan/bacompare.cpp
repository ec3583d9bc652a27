// The decisions of a backup for one object: an incremental pairs it with the server's
// active version, an incremental by date looks at its modification time, a selective
// backup or archive sends whatever matches.
#include <strings.h>

#include <cstring>
#include <string>

#include "common/ba/rec/attrnet.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/tree/dirtree.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/db/snapdiffdb.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/svc/misc.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The audit line of an object that needed nothing.
constexpr unsigned kMsgAuditUnchanged = 1661;
// A server version stored by another platform's client.
constexpr unsigned kMsgOtherPlatform = 1749;
constexpr uint8_t kOsOtherPlatform = 18;

// The comparison's answer when the ACL forms differ: the legacy form is compared again.
constexpr int32_t kAttribsAclIncompatible = 2;

uint16_t kindOf(const Attrib* a) { return a->type & ATTR_KIND_MASK; }
uint16_t placeOf(const Attrib* a) { return a->type & ATTR_PLACE_MASK; }
S_bcg* backupCG(const Attrib* a) { return a && a->mgmtClass ? a->mgmtClass->backupCG : nullptr; }

// The code a problem mark of the scan stands for (0: none), of the marks in mask.
int problemCode(const Attrib* a, uint16_t mask) {
  const uint16_t t = a->type & mask;
  if (t & 0x1000) return RC_NAME_TOO_LONG;
  if (t & 0x2000) return RC_FIO_LOCALE_ENTRY;
  if (t & 0x4000) return RC_ACL_READ_FAILED;
  if (t & 0x8000) return RC_ACL_READ_FAILED_TELVAR;
  return 0;
}

// The object's copy of the request's name with its own file name.
struct ObjName {
  fileSpec_t* f;
  explicit ObjName(backupSpec* req, const char* name) : f(fmCopyFileSpec(req->fileSpec)) {
    if (f && name && fmSetFileName(f, name) != 0) f = nullptr;
  }
  ~ObjName() { fmDeleteFileSpec(f); }
};

// Wildcard match on the internal markers: 0x18 any string, 0x19 any one character.
bool wildMatch(const char* pat, const char* s, bool cs) {
  const char* star = nullptr;
  const char* mark = nullptr;
  auto same = [cs](char a, char b) {
    return cs ? a == b : tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
  };
  while (*s) {
    if (*pat == static_cast<char>(WILD_INTERNAL_ONE) || (*pat && *pat != static_cast<char>(WILD_INTERNAL_MANY) &&
                                                        same(*pat, *s))) {
      ++pat;
      ++s;
    } else if (*pat == static_cast<char>(WILD_INTERNAL_MANY)) {
      star = pat++;
      mark = s;
    } else if (star) {
      pat = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (*pat == static_cast<char>(WILD_INTERNAL_MANY)) ++pat;
  return *pat == '\0';
}

// The unchanged ending: the report line when asked for, the audit line at full audit.
void reportUnchanged(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, Attrib* local) {
  if (req->reportUnchanged && local) ReportUnchangedIncrFile(local, f);
  const clientOptions* o = baOptions(obj->sess);
  if (o && o->auditLogging >= 4)
    LogMessageToAuditLog(o->auditLogging, 4, kMsgAuditUnchanged, baFsPrefix(f->fs, f->hl), f->hl, f->ll);
}

// The archive attribute of an object left as it is on the server, when the request
// resets it; a file system without one answers 906, which is only traced.
void resetArchive(backupSpec* req, fileSpec_t* f) {
  if (!req->resetArchiveAttribute) return;
  if (const int rc = fioResetArchiveAttribute(f))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr(): archive attribute of %s%s not reset, rc=%d\n",
             f->hl ? f->hl : "", f->ll ? f->ll : "", rc);
}

// Tells the journal daemon about an unchanged object of a journal-notified file space;
// a refusal ends the notification for the file space.
void notifyJournal(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, const Attrib* local, int days,
                   uint16_t frequency) {
  if (!obj->journalComm || !req->journalNotify) return;
  const clientOptions* o = baOptions(obj->sess);
  const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : "";
  const std::string fs = f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "";
  const std::string name = fs + (f->hl ? f->hl : "") + (f->ll ? f->ll : "");
  const int notice = baIncrJournalNotice(days, frequency, req->isEntireFilespace != 0);
  const int objType = kindOf(local) == ATTR_KIND_DIR ? 2 : 1;
  const int rc = jnlNotify(obj->journalComm, o ? o->myPrimaryServerName : "", node ? node : "", name.c_str(),
                           notice == JF_ADD_JOURNAL_ENTRY ? local->dep.mtime : 0, objType, notice, 0, 0);
  if (rc != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr(): journal notice %d for %s refused, rc=%d\n", notice,
             name.c_str(), rc);
    req->journalNotify = 0;
  }
}

int rebindTo(backupPrivObject_t* obj, fileSpec_t* f, Attrib* server, uint32_t mc) {
  return tlBackRebind(obj->producerTxn, f, server, mc);
}

// Expires one object found below a directory that is gone.
int expireBelow(fileSpec_t* o, Attrib* a, void* c1, void* c2) {
  auto* ob = static_cast<backupPrivObject_t*>(c1);
  auto* rq = static_cast<backupSpec*>(c2);
  return rq->memEfficient == 2 && kindOf(a) == ATTR_KIND_DIR ? DeleteDirOnServer(ob, rq, a, o)
                                                              : baDeleteObjOnServer(ob, rq, a, o);
}
// Below a directory that does not match, only what matches goes.
int expireMatching(fileSpec_t* o, Attrib* a, void* c1, void* c2) {
  auto* ob = static_cast<backupPrivObject_t*>(c1);
  if (!IsMatch(ob, o->ll, ob->caseSensitive)) return 0;
  return baDeleteObjOnServer(ob, static_cast<backupSpec*>(c2), a, o);
}

}  // namespace

nfDate baSessionDate(Sess_o* s) {
  nfDate d{};
  if (auto* so = dynamic_cast<SessionObject*>(s)) d = so->sessGetDate(SESS_ATTR_SERVER_DATE);
  if (d.year[0] == 0 && d.year[1] == 0) dateLocal(&d);
  return d;
}

void ReportUnchangedIncrFile(Attrib* a, fileSpec_t* f) {
  unsigned what;
  switch (placeOf(a) == BA_PLACE_OWN_KIND ? ATTR_KIND_DIR : kindOf(a)) {
    case ATTR_KIND_FILE: what = placeOf(a) == ATTR_PLACE_SYMLINK ? 11126 : 11124; break;
    case ATTR_KIND_DIR: what = placeOf(a) == ATTR_PLACE_ORDINARY ? 11127 : 11132; break;
    case ATTR_KIND_SPECIAL: what = 11138; break;
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ReportUnchangedIncrFile(): Unknown file type (%d)\n", a->type);
      return;
  }
  char buf[64];
  // The number is right-aligned in the buffer: print from its first digit.
  const char* size = i64toca(a->size, buf, sizeof buf, 0);
  if (!size) size = "";
  nlprintf(what);
  nlprintf(11167, size, f->fs ? f->fs : "", f->hl ? f->hl : "", f->ll ? f->ll : "");
  nlprintf(10110);
}

int IsMatch(backupPrivObject_t* obj, const char* name, int caseSensitive) {
  if (!obj->namePattern || !name) return 1;
  return wildMatch(obj->namePattern, name, caseSensitive != 0) ? 1 : 0;
}

int32_t baCmpStoredAttribs(const Attrib* server, Attrib* local) {
  // What the attribute block keeps of the local record.
  Attrib net = *local;
  net.dep.mtime = attrNet32(local->dep.mtime);
  net.dep.ctime = attrNet32(local->dep.ctime);
  net.dep.atime = attrNet32(local->dep.atime);
  net.dep.allocKB = attrNet32(static_cast<int64_t>(local->dep.allocKB));
  Attrib old = *server;
  old.dep.mtime = attrNet32(server->dep.mtime);
  old.dep.ctime = attrNet32(server->dep.ctime);
  old.dep.atime = attrNet32(server->dep.atime);
  old.dep.allocKB = attrNet32(static_cast<int64_t>(server->dep.allocKB));
  const int32_t answer = fioCmpAttribs(&old, &net, nullptr);
  if (answer == ATTRIBS_UPDATE) fioAttrOnlyUpdate(server, local);
  return answer;
}

int32_t baIncrAdjust(int32_t answer, uint8_t fsType, dsBackType_t kind, bool noAttribUpdate, bool namesDiffer) {
  if (fsType == 6 || fsType == 8 || fsType == 9) answer = ATTRIBS_BACKUP;
  if (answer == ATTRIBS_UPDATE && (kind == backType_GroupIncremental || noAttribUpdate)) answer = ATTRIBS_BACKUP;
  if (namesDiffer) answer = ATTRIBS_BACKUP;
  return answer;
}

int baIncrJournalNotice(int days, uint16_t frequency, bool wholeFs) {
  return days < frequency && wholeFs ? JF_ADD_JOURNAL_ENTRY : JF_DELETE_JOURNAL_ENTRY;
}

baIncrAction baIncrDecide(const baIncrInput& in) {
  if (in.days < in.frequency) {
    if (in.answer != ATTRIBS_EQUAL || in.absolute)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "CompareIncr(): skip %s due to frequency %d > days since last incremental %d\n",
               in.name ? in.name : "", in.frequency, in.days);
  } else if ((in.answer == ATTRIBS_BACKUP || in.absolute || in.fullIncr) && in.match) {
    return BA_ACT_BACKUP;
  } else if (in.answer == ATTRIBS_UPDATE && in.match) {
    return BA_ACT_ATTRIB_ONLY;
  }
  if (in.kind != backType_GroupIncremental && in.match && in.classDiffers) return BA_ACT_REBIND;
  return BA_ACT_UNCHANGED;
}

namespace {

// One pairing of the scan: the local object and the server's active version of the same
// name; a side that has none carries null names and attributes.
struct Pairing {
  char* localName;
  Attrib* local;
  char* serverName;
  Attrib* server;
  int caseSensitive;
  int entryType;
};

// The object handed to the producer; one that is not for sending is reported unchanged.
// *sent when it was backed up.
int sendObject(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, Attrib* local, bool* sent) {
  const int rc = BackupObjToServer(obj, req, local, f);
  if (rc == RC_BA_NOT_SENT) {
    reportUnchanged(obj, req, f, local);
    return 0;
  }
  if (rc == 0) *sent = true;
  return rc;
}

// A server version stored by another platform's client, without a valid file-system
// type, is traced, and shown on the file-space types that need it.
void noteOtherPlatform(backupSpec* req, fileSpec_t* f, const Pairing& p) {
  const Attrib* server = p.server;
  if (!server || server->os != kOsOtherPlatform || server->fsType != 255 || server->client == 2) return;
  const char* name = p.serverName ? p.serverName : "";
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           "CompareIncr(): server version of %s from another platform (os %d, fs type %d, client %d)\n", name,
           server->os, server->fsType, server->client);
  const uint8_t t = req->fileSpec ? req->fileSpec->fsBasicType : 0;
  if (t == 2 || t == 31 || t == 53 || t == 55)
    nlprintf(kMsgOtherPlatform, f->fs ? f->fs : "", f->hl ? f->hl : "", name);
}

// An object whose class has no backup copy group: bound to the default class, else to
// the grace period's; a server version without a class is left unchanged.
int rebindUnbound(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, Attrib* local, Attrib* server) {
  if (server->mcNum == 0 && !server->mgmtClass) {
    reportUnchanged(obj, req, f, local);
    return 0;
  }
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
  if (h && h->defaultMC && h->defaultMC->backupCG) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "No backup copy group. Rebind to the Default MC.\n");
    return rebindTo(obj, f, server, h->defaultMC->number);
  }
  if (h) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The Default MC has no copy group! Rebind to Grace period MC.\n");
    return rebindTo(obj, f, server, h->gpMCNum);
  }
  return 0;
}

// Whether a case-blind pairing joined names that differ in case; such names are traced.
bool namesDiffer(const Pairing& p) {
  if (p.caseSensitive == 1 || strcmp(p.localName, p.serverName) == 0) return false;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "File names don't compare!, client='%s', server='%s'\n", p.localName,
           p.serverName);
  if (TR_GENERAL) {
    trPrintFormattedDump(p.localName, static_cast<unsigned>(strlen(p.localName)), 16);
    trPrintFormattedDump(p.serverName, static_cast<unsigned>(strlen(p.serverName)), 16);
  }
  return true;
}

// The local object against the server's version: what changed, adjusted for the request.
int32_t pairedAnswer(backupSpec* req, fileSpec_t* f, const Pairing& p) {
  int32_t answer = baCmpStoredAttribs(p.server, p.local);
  // No legacy ACL form exists on this platform: the object's ACL as read is the one
  // to compare again.
  if (answer == kAttribsAclIncompatible) answer = baCmpStoredAttribs(p.server, p.local);
  answer = baIncrAdjust(answer, p.local->fsType, req->backType, TEST_DISABLE_ATTRIB_UPDATE.on, namesDiffer(p));
  // An unchanged object of a change-log run needs nothing more: its entry goes.
  if (req->backType == backType_SnapDiff && req->changeLogDb && answer == ATTRIBS_EQUAL) {
    if (const int rc = static_cast<SnapdiffDB*>(req->changeLogDb)->SnapdiffAddCommittedObject(f))
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "CompareIncr(): %s not listed for the change log, rc=%d\n",
                   p.localName, rc);
  }
  return answer;
}

// Both sides: by the copy group's rules the object is sent, has its attributes updated,
// is bound to its new class, or is left unchanged.
int compareBoth(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, const Pairing& p, bool* sent) {
  fmSetFileName(f, p.localName);
  Attrib* local = p.local;
  Attrib* server = p.server;
  if (!local) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr(): %s vanished during the scan\n", p.localName);
    reportUnchanged(obj, req, f, nullptr);
    return 0;
  }
  if (int code = problemCode(local, 0xE000)) {
    baReportFailed(obj, f, local, code);
    return 0;
  }
  S_bcg* cg = backupCG(local);
  if (!cg) return rebindUnbound(obj, req, f, local, server);
  const bool match = req->isEntireFilespace != 0 || IsMatch(obj, p.localName, p.caseSensitive);
  const int32_t answer = pairedAnswer(req, f, p);
  local->cgNum = cg->number;
  nfDate now = baSessionDate(obj->sess);
  baIncrInput in{};
  in.answer = answer;
  in.days = dateSub(&now, &server->insDate);
  in.frequency = cg->frequency;
  in.absolute = cg->copyMode == 2 || req->forceAbsolute;
  in.match = match;
  in.classDiffers = local->mcNum != server->mcNum;
  in.kind = req->backType;
  in.fullIncr = TEST_FULLINCR.on;
  in.name = p.localName;
  if (answer == ATTRIBS_EQUAL) notifyJournal(obj, req, f, local, in.days, in.frequency);
  switch (baIncrDecide(in)) {
    case BA_ACT_BACKUP:
      // The file space has one name form here: no alternate name to swap in.
      return sendObject(obj, req, f, local, sent);
    case BA_ACT_ATTRIB_ONLY: {
      int rc = tlBackUpdAttr(obj->producerTxn, TXN_ITEM_ATTRIB_ONLY, req, local, 0, f);
      if (rc == 0 && req->backType != backType_GroupIncremental && in.classDiffers)
        rc = rebindTo(obj, f, server, local->mcNum);
      resetArchive(req, f);
      return rc;
    }
    case BA_ACT_REBIND:
      return rebindTo(obj, f, server, local->mcNum);
    case BA_ACT_UNCHANGED:
      resetArchive(req, f);
      reportUnchanged(obj, req, f, local);
      return 0;
  }
  return 0;
}

// Only local: a new object, sent when it matches; one the journal saw change only in its
// attributes goes as an attribute update at once.
int compareLocalOnly(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, const Pairing& p, bool* sent) {
  fmSetFileName(f, p.localName);
  if (req->fileSpec && req->fileSpec->attribChangeOnly && p.local)
    return tlBackUpdAttr(obj->producerTxn, TXN_ITEM_ATTRIB_ONLY, req, p.local, 0, f);
  if (!req->isEntireFilespace && !IsMatch(obj, p.localName, p.caseSensitive)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr(): %s does not match\n", p.localName);
    if (req->reportUnchanged && p.local) ReportUnchangedIncrFile(p.local, f);
    return 0;
  }
  if (!p.local) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr(): %s vanished during the scan\n", p.localName);
    return 0;
  }
  if (int code = problemCode(p.local, 0xF000)) {
    baReportFailed(obj, f, p.local, code);
    return 0;
  }
  return sendObject(obj, req, f, p.local, sent);
}

// Only on the server: expired when it matches, a directory with everything below it
// (below one that does not match, only what matches).
int compareServerOnly(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, const Pairing& p) {
  fmSetFileName(f, p.serverName);
  const bool match = req->isEntireFilespace != 0 || IsMatch(obj, p.serverName, p.caseSensitive);
  if (p.entryType == BA_ENTRY_DIR && obj->dirTree) {
    int rc = dtWalk(obj->dirTree, f, match ? expireBelow : expireMatching, obj, req);
    if (rc != 0 || !match) return rc;
    return req->memEfficient == 2 ? DeleteDirOnServer(obj, req, p.server, f)
                                  : baDeleteObjOnServer(obj, req, p.server, f);
  }
  if (!match) return 0;
  return baDeleteObjOnServer(obj, req, p.server, f);
}

// The rules of one pairing on the object's name f, by the sides that hold it (*tri);
// *sent when the object was backed up.  With a disk cache every name the server's
// does not equal is taken as local.
int compareIncrRules(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, const Pairing& p, dsTriState_t* tri,
                     bool* sent) {
  int cmp;
  if (!p.localName) cmp = 1;
  else if (!p.serverName) cmp = -1;
  else cmp = p.caseSensitive == 1 ? strcmp(p.localName, p.serverName) : strcasecmp(p.localName, p.serverName);
  noteOtherPlatform(req, f, p);
  if (cmp == 0) {
    *tri = DS_TRI_BOTH;
    return compareBoth(obj, req, f, p, sent);
  }
  if (cmp < 0 || req->diskCacheInUse) {
    *tri = DS_TRI_LOCAL;
    return compareLocalOnly(obj, req, f, p, sent);
  }
  *tri = DS_TRI_SERVER;
  return compareServerOnly(obj, req, f, p);
}

// A group request: the object, its path led by the file space's name, joins the group
// of the request's leader.
int assignToGroup(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* f, Attrib* local, unsigned long serverObjectId,
                  bool sent) {
  const std::string path = std::string(f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "") + (f->hl ? f->hl : "");
  if (fmSetPathName(f, path.c_str()) != 0) return RC_NO_MEMORY;
  if (sent) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareIncr sent %s%s\n", f->hl ? f->hl : "", f->ll ? f->ll : "");
  const uint64_t leader = req->fileSpec ? req->fileSpec->groupId[0] : 0;
  if (int rc = tlInsertObjId(obj->producerTxn, serverObjectId, leader)) return rc;
  if (obj->statusCallback) {
    TxnBlock b{};
    b.type = BA_CB_ASSIGN;
    b.objName = f;
    b.objAttrib = *local;
    obj->statusCallback(BA_CB_ASSIGN, &b, obj->callbackData);
  }
  return 0;
}

}  // namespace

int CompareIncr(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char* serverName,
                Attrib* server, int caseSensitive, int entryType, dsTriState_t* tri, unsigned long serverObjectId) {
  ObjName on(req, nullptr);
  fileSpec_t* f = on.f;
  if (!f) return RC_NO_MEMORY;
  bool sent = false;
  const Pairing p{localName, local, serverName, server, caseSensitive, entryType};
  int rc = compareIncrRules(obj, req, f, p, tri, &sent);
  // Only an object the server already holds has an id to put in the group: a new one
  // joins it through its own send.
  if (rc == 0 && req->backType == backType_GroupIncremental && local && *tri != DS_TRI_SERVER && serverObjectId != 0)
    rc = assignToGroup(obj, req, f, local, serverObjectId, sent);
  return rc;
}

int ComparePartIncr(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char*, Attrib*,
                    int caseSensitive, int, nfDate* byDate, dsTriState_t* tri) {
  *tri = DS_TRI_LOCAL;
  if (!local) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ComparePartIncr(): %s has no local attributes: left alone\n",
             localName ? localName : "");
    return 0;
  }
  ObjName on(req, localName);
  if (!on.f) return RC_NO_MEMORY;
  if (int code = problemCode(local, 0x3000)) {
    baReportFailed(obj, on.f, local, code);
    return 0;
  }
  S_bcg* cg = backupCG(local);
  if (!cg) return 0;
  if (!req->isEntireFilespace && !IsMatch(obj, localName, caseSensitive)) return 0;
  bool send = req->forceAbsolute || cg->copyMode == 2;
  if (!send) {
    nfDate m{};
    fioAttrToNfdate(local, &m, 1, 0);
    send = !byDate || dateCmp(&m, byDate) > 0;
    char boundDate[DATE_TEXT_SIZE] = "", boundTime[DATE_TEXT_SIZE] = "";
    char objDate[DATE_TEXT_SIZE] = "", objTime[DATE_TEXT_SIZE] = "";
    if (byDate) dateFmtShown(byDate, boundDate, boundTime);
    dateFmtShown(&m, objDate, objTime);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Compare last incr %s %s vs. date of %s %s %s%s\n", boundDate,
             boundTime, localName, objDate, objTime, send ? " = send" : " = skip");
  }
  if (!send) return 0;
  int rc = BackupObjToServer(obj, req, local, on.f);
  return rc == RC_BA_NOT_SENT ? 0 : rc;
}

int CompareSel(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char*, Attrib*,
               int caseSensitive, int, nfDate*, dsTriState_t* tri) {
  *tri = DS_TRI_LOCAL;
  ObjName on(req, localName);
  if (!on.f) return RC_NO_MEMORY;
  if (!IsMatch(obj, localName, caseSensitive)) {
    if (local && (local->type & 0x1000)) {
      baReportFailed(obj, on.f, local, RC_NAME_TOO_LONG);
      return RC_NAME_TOO_LONG;
    }
    return 0;
  }
  if (!local) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareSel(): %s has no local attributes: left alone\n",
             localName ? localName : "");
    return 0;
  }
  const uint16_t p = placeOf(local);
  const bool sendable = (p == ATTR_PLACE_ORDINARY || p == ATTR_PLACE_SYMLINK || p == BA_PLACE_OWN_KIND) &&
                        kindOf(local) != ATTR_KIND_OTHER &&
                        (local->type & ATTR_TYPE_OTHER) == 0 && (local->type & 0xF000) == 0;
  if (!sendable) {
    if (p == 0x30) baReportFailed(obj, on.f, local, 118, false);
    if (int code = problemCode(local, 0xF000)) baReportFailed(obj, on.f, local, code);
    return 0;
  }
  req->processed = 1;
  int rc = 0;
  const dsBackType_t k = req->backType;
  if (k == backType_Selective || k == backType_GroupFull || k == backType_GroupLeader || k == backType_SnapDiff) {
    rc = BackupObjToServer(obj, req, local, on.f);
  } else if (k == backType_Archive) {
    const bool follow = req->fileSpec->frontEndWord[BA_FRONTEND_ARCH_FOLLOW] != 0;
    int kind = TXN_ITEM_ARCHIVE;
    if (kindOf(local) == ATTR_KIND_DIR) kind = TXN_ITEM_ARCH_DIR;
    else if (p == ATTR_PLACE_SYMLINK) kind = follow ? TXN_ITEM_ARCH_LINK2 : TXN_ITEM_ARCH_LINK;
    else if (follow) kind = TXN_ITEM_ARCH_FOLLOW;
    rc = tlArchFile(obj->producerTxn, kind, req, local, nullptr, req->archiveDescription, on.f);
  }
  if (rc == RC_BA_NOT_SENT) rc = 0;
  if (rc != 0 && rc != 814) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "CompareSel(): %s gave %d\n", localName, rc);
  return rc;
}
