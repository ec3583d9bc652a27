// One version of a directory or object as the server's query answers it.
#include "common/rs/rsquery.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/ba/group/bagroup.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kHlSize = QR_MAX_HL_ACCEPTED + 2;
constexpr unsigned kLlSize = 1025;
constexpr unsigned kDescrSize = 256;

// Clearing the pointer and the count makes a second call harmless and stops loops that run up to
// groupCount.
void freeGroups(ServerAttrib* s) {
  if (s->groupList) ZORFREE(s->groupList);
  s->groupList = nullptr;
  s->groupCount = 0;
}

}  // namespace

// Everything the reader fills is cleared first. On 0 the caller owns srvAttrib's group list and
// must free it; on any other code, the normal end of the stream included, it has already been
// freed here.
int hlGetQryResp(Sess_o* sess, uint8_t qryType, char* hl, unsigned hlSize, char* ll, unsigned llSize, Attrib* attrib,
                 ServerAttrib* srvAttrib, int wantGroups) {
  Attrib base;
  memset(attrib, 0, sizeof *attrib);
  memset(&base, 0, sizeof base);
  memset(srvAttrib, 0, sizeof *srvAttrib);
  uint32_t fsId = 0;
  int cs = 0;
  hl[0] = ll[0] = '\0';
  // An archive answer also carries a description; it is read into this buffer and dropped.
  char descr[kDescrSize];
  const int rc = qryType == HL_QRY_BACKUP
                     ? cuGetBackQryResp(sess, &fsId, hl, hlSize, ll, llSize, attrib, &base, srvAttrib, 0, &cs,
                                        nullptr, wantGroups, 0, nullptr, nullptr, nullptr)
                     : cuGetArchQryResp(sess, &fsId, hl, hlSize, ll, llSize, attrib, srvAttrib, descr, sizeof descr,
                                        0, 0, nullptr);
  if (rc != 0) freeGroups(srvAttrib);
  return rc;
}

namespace {

// Minus and plus infinity of the archive query's date bounds.
nfDate dateLow() {
  // Newest compares dates with memcmp, so all-zero bytes sort before every other date and all-0xFF
  // bytes after every other.
  nfDate d;
  memset(&d, 0, sizeof d);
  return d;
}
nfDate dateHigh() {
  nfDate d;
  memset(&d, 0xFF, sizeof d);
  return d;
}

// Keeps the newest version within the bound and its names.
struct Newest {
  // A null bound means no limit. attrib and srvAttrib are the caller's outputs and serve as the
  // running best as well, so srvAttrib must be zeroed before the first offer.
  const nfDate* bound;
  Attrib* attrib;
  ServerAttrib* srvAttrib;
  std::vector<char> hl, ll;
  // True when the version was kept.
  bool offer(const Attrib& a, const ServerAttrib& s, const char* h, const char* l) {
    // A version dated exactly at the bound still counts. With a bound of day 7 and answers of days
    // 3, 9 and 5, day 3 is kept, 9 is refused and 5 replaces 3.
    if (bound && memcmp(&s.insDate, bound, sizeof(nfDate)) > 0) return false;
    // On equal dates the version offered first stays.
    if (memcmp(&s.insDate, &srvAttrib->insDate, sizeof(nfDate)) <= 0) return false;
    *srvAttrib = s;
    // The group list belongs to the answer and is freed by the reading loop; a copied pointer
    // would dangle.
    srvAttrib->groupList = nullptr;
    srvAttrib->groupCount = 0;
    *attrib = a;
    // The terminating zero is copied too, so hl is nonempty even for an empty name, which is what
    // found() relies on.
    hl.assign(h, h + strlen(h) + 1);
    ll.assign(l, l + strlen(l) + 1);
    return true;
  }
  bool found() const { return !hl.empty(); }
  // The names go into fspec after the stream has ended; when no version was kept, fspec is left as
  // it was.
  void apply(fileSpec_t* fspec) const {
    if (!found()) return;
    fmSetPathName(fspec, hl.data());
    fmSetFileName(fspec, ll.data());
  }
};

// Reads a backup query's answers to the end, offering each to keep; with groupId the
// versions whose group references lack it are passed over.  The reader's code.
int readBackAnswers(Sess_o* sess, Newest* keep, const uint64_t* groupId) {
  std::vector<char> hl(kHlSize), ll(kLlSize);
  for (;;) {
    Attrib a;
    ServerAttrib s;
    const int rc =
        hlGetQryResp(sess, HL_QRY_BACKUP, hl.data(), kHlSize, ll.data(), kLlSize, &a, &s, groupId != nullptr);
    if (rc != 0) return rc;
    // Without a groupId every version qualifies; with one, a version must carry a matching group
    // reference.
    bool member = !groupId;
    for (uint16_t g = 0; groupId && g < s.groupCount && s.groupList; ++g)
      if (s.groupList[g].objId == *groupId) member = true;
    // Freed before the offer, which is possible because offer never follows the list.
    freeGroups(&s);
    if (member) keep->offer(a, s, hl.data(), ll.data());
  }
}

// One bound for the process: RESTORE with TODATE sets it for every helper that runs
// meanwhile, on whatever thread.
std::atomic<const nfDate*> toDateptr{nullptr};
}  // namespace

// The pointer is stored, not the date, so the caller's nfDate must stay alive until hlResettoDate.
void hlSettoDate(const nfDate* date) { toDateptr.store(date); }
// The argument is ignored: whichever bound is set gets cleared.
void hlResettoDate(const nfDate*) { toDateptr.store(nullptr); }
const nfDate* hlGettoDate() { return toDateptr.load(); }

int hlQryOneObj(Sess_o* sess, uint8_t qryType, fileSpec_t* fspec, uint8_t state, char* node, char* owner,
                uint8_t ordering, Attrib* attrib, ServerAttrib* srvAttrib, char* descr, groupTable_t* groups,
                int backType) {
  // Read once, so one bound applies to all answers of this query even if another thread changes it
  // meanwhile.
  const nfDate* bound = hlGettoDate();
  if (!sess || !fspec || !attrib || !srvAttrib) return RC_INVALID_PARM;  // else dereferenced null
  memset(srvAttrib, 0, sizeof *srvAttrib);
  bool notFound = false, memberFound = false;
  const groupTableEntry_t* memberOf = nullptr;
  // A member query overrides the caller's state and counts as not found until some version refers
  // to the group. Without a table or a matching entry, memberOf stays null and that result stands.
  if (backType == HL_BACKTYPE_GROUP_MEMBER) {
    state = HL_OBJ_ANY;
    notFound = true;
    if (groups) {
      // The group of the file space (of the snapshot or mount point's own name when the
      // file name has one).
      const bool alt = (fspec->snapRootInUse || fspec->fsIsVMP) && fspec->altPathName && *fspec->altPathName;
      memberOf = groups->gtFindItem(0, alt ? fspec->altPathName : fspec->fs);
    }
  }
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  nfDate low = dateLow(), high = dateHigh();
  if (qryType == HL_QRY_BACKUP) {
    // Only the enhanced answer carries a version's group fields, which the group checks read.
    if (backType == HL_BACKTYPE_GROUP_LEADER || backType == HL_BACKTYPE_GROUP_MEMBER)
      rc = cuBackQryEnh(sess, node, fspec, HL_OBJ_DIR, 0, 0, owner, state, ordering, &low, 0, 0, 0);
    else
      rc = cuBackQry(sess, node, fspec, HL_OBJ_DIR, 0, 0, owner, state, ordering, &low, 0);
  } else if (qryType == HL_QRY_ARCHIVE) {
    rc = cuArchQry(sess, node, fspec, HL_OBJ_DIR, 0, 0, owner, 2, &low, &high, &low, &high, descr);
  } else {
    return backType == HL_BACKTYPE_GROUP_MEMBER ? HL_RC_NOT_FOUND : 0;
  }
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;

  Newest keep{bound, attrib, srvAttrib, {}, {}};
  std::vector<char> hl(kHlSize), ll(kLlSize);
  for (;;) {
    Attrib a;
    ServerAttrib s;
    rc = hlGetQryResp(sess, qryType, hl.data(), kHlSize, ll.data(), kLlSize, &a, &s,
                      backType == HL_BACKTYPE_GROUP_MEMBER);
    if (rc != 0) break;
    // One answer from a different group is enough to turn the leader query's result into
    // HL_RC_NOT_FOUND; nothing sets it back.
    if (backType == HL_BACKTYPE_GROUP_LEADER && s.groupObjId != fspec->groupId[0]) notFound = true;
    if (memberOf)
      for (uint16_t g = 0; g < s.groupCount && s.groupList; ++g)
        if (s.groupList[g].objId == memberOf->groupId) {
          notFound = false;
          memberFound = true;
        }
    // The references have been checked by now, and the list must go before the next round
    // overwrites s.
    freeGroups(&s);
    keep.offer(a, s, hl.data(), ll.data());
    // Every answer names the directory as the server spells it.
    fmSetPathName(fspec, hl.data());
    // fspec ends up with the names of the last answer, whereas the two queries below take those of
    // the version that was kept.
    fmSetFileName(fspec, ll.data());
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "hlQryOneObj(): stream ended with %d, version %s\n", rc,
           keep.found() ? "kept" : "not found");
  if (notFound) return HL_RC_NOT_FOUND;
  if (memberFound) return HL_RC_GROUP_MEMBER_FOUND;
  // 0 means that the stream ended normally, not that a version was kept. If the bound ruled out
  // every version, srvAttrib is still all zero and attrib is untouched.
  return rc == RC_NO_MORE ? 0 : rc;
}

int hlQryOneBackObj(Sess_o* sess, fileSpec_t* fspec, uint8_t state, char* node, char* owner, uint8_t ordering,
                    Attrib* attrib, ServerAttrib* srvAttrib) {
  if (!sess || !fspec || !attrib || !srvAttrib) return RC_INVALID_PARM;  // else dereferenced null
  memset(srvAttrib, 0, sizeof *srvAttrib);
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  nfDate low = dateLow();
  // Unlike hlQryOneObj, which asks for directories, this accepts an object of any type.
  rc = cuBackQry(sess, node, fspec, HL_OBJ_ANY, 0, 0, owner, state, ordering, &low, 0);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  Newest keep{hlGettoDate(), attrib, srvAttrib, {}, {}};
  rc = readBackAnswers(sess, &keep, nullptr);
  keep.apply(fspec);
  // As in hlQryOneObj, an empty result after a normal end still gives 0, recognisable by the
  // zeroed srvAttrib.
  return rc == RC_NO_MORE ? 0 : rc;
}

int hlQryOneGroupObj(Sess_o* sess, fileSpec_t* fspec, char* node, char* owner, uint64_t groupObjId, Attrib* attrib,
                     ServerAttrib* srvAttrib) {
  if (!sess || !fspec || !attrib || !srvAttrib) return RC_INVALID_PARM;  // else dereferenced null
  memset(srvAttrib, 0, sizeof *srvAttrib);
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  nfDate low = dateLow();
  // Only the enhanced answer carries the group references.
  rc = cuBackQryEnh(sess, node, fspec, HL_OBJ_ANY, 0, 0, owner, 1, 1, &low, 0, 0, 0);
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  Newest keep{hlGettoDate(), attrib, srvAttrib, {}, {}};
  // Passing the group id makes the reader request group references and skip versions that lack
  // this one.
  rc = readBackAnswers(sess, &keep, &groupObjId);
  keep.apply(fspec);
  if (rc != RC_NO_MORE && rc != HL_RC_NOT_FOUND) return rc;
  // Here the kept version decides: a group whose versions are all later than the bound gives
  // HL_RC_NOT_FOUND, where hlQryOneBackObj would return 0.
  return keep.found() ? 0 : HL_RC_NOT_FOUND;
}

int hlArchUpdObj(Sess_o* sess, uint16_t actionVector, uint64_t objId, uint8_t unicodeFlag, uint8_t objType,
                 char* owner, uint8_t* objInfo, uint32_t objInfoLen, char* descr) {
  if (!sess) return RC_INVALID_PARM;  // else dereferenced null
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  rc = cuArchUpd(sess, unicodeFlag, objId, objType, owner, objInfo, objInfoLen, descr, actionVector);
  if (rc != 0) return rc;
  // Starts at a value other than 2, so the update counts as accepted unless cuEndTxn reports
  // otherwise.
  uint8_t vote = 1;
  uint16_t reason = 0;
  rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0) return rc;
  // The transaction call can succeed while the vote is 2; the reason then becomes the return code,
  // so a reason of 11 is returned as 11.
  return vote == 2 ? reason : 0;
}
