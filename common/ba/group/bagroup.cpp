/*
 * Runs the life of a backup group on the server: beginGroup inserts a leader, members are tied to
 * it by object id, and closeLeader renames a top-level leader from its temporary path to its final
 * one. These steps are separate server transactions, so an interrupted run can leave a temporary
 * leader behind; the next top-level beginGroup for that name removes it through
 * GroupRecoveryProcess. The open group's id travels in the request's openGroupId, and groupTable_t
 * maps names to ids under its mutex so that a member group already known is not begun again.
 * BuildAttribList records a file list's attributes at open, and CompareLists checks them at close.
 */
#include "common/ba/group/bagroup.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/ba/group/bafilelist.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/llist.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgUnfinished = 1959;
constexpr unsigned kMsgRemoveFailed = 1974;
constexpr unsigned kMsgRenameRefused = 1975;
constexpr unsigned kMsgAttrChanged = 9062;
constexpr unsigned kMsgNameDiffers = 9065;
constexpr unsigned kMsgNoKey = 20630;
constexpr unsigned kHlSize = QR_MAX_HL_ACCEPTED + 2, kLlSize = 1025;
// State selectors for the queries: lookups of current leaders pass kActive, while the search for
// leftover leaders and the member queries pass kAnyState.
constexpr uint8_t kActive = 1, kAnyState = 255;
constexpr uint8_t kMemberGroupObjType = 2;

// Writes the two 32-bit halves in decimal, high half first: 4294967301 (2^32 + 5) becomes "1-5".
std::string idText(uint64_t id) {
  char b[32];
  snprintf(b, sizeof b, "%lu-%lu", static_cast<unsigned long>(id >> 32), static_cast<unsigned long>(id & 0xFFFFFFFFu));
  return b;
}

// Null inserts become empty strings. The text nlsprintf hands back is freed here whether or not it
// was logged.
void logMsg(unsigned n, const char* a = nullptr, const char* b = nullptr) {
  char* t = nullptr;
  if (nlsprintf(&t, n, a ? a : "", b ? b : "") > 0 && t) LogMsg(t);
  if (t) zorFree(t, __FILE_NAME__, __LINE__);
}

// The session's node and owner names (strings 38 and 39) in buffers the verbs take.
struct Names {
  char node[66] = "";
  char owner[66] = "";
  // A string the session does not have becomes empty, and one longer than 65 characters is cut to
  // fit its buffer.
  explicit Names(Sess_o* s) {
    const char* n = s->sessGetString(SESS_ATTR_FROM_NODE);
    const char* o = s->sessGetString(SESS_ATTR_FROM_OWNER);
    snprintf(node, sizeof node, "%s", n ? n : "");
    snprintf(owner, sizeof owner, "%s", o ? o : "");
  }
};

// Reads another session string than Names::owner does: this one is stored with a newly inserted
// leader, Names::owner is what the queries filter by.
std::string sessOwner(Sess_o* s) {
  const char* o = s->sessGetString(SESS_ATTR_OWNER);
  return o ? o : "";
}

// One answer of a backup query.
struct Answer {
  std::string hl, ll;
  Attrib attrib{};
  ServerAttrib srv{};
  int leader = 0;
};

// Reads every answer of the query just sent (the stream's end and "none" are success):
// 0 or the code that broke the stream.
int readAnswers(Sess_o* sess, bool wantGroups, std::vector<Answer>* out) {
  // The query has to leave the send buffer before its first answer can be read.
  int rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  std::vector<char> hl(kHlSize), ll(kLlSize);
  for (;;) {
    Answer a;
    Attrib base{};
    uint32_t fsId = 0;
    int cs = 0;
    hl[0] = ll[0] = '\0';
    rc = cuGetBackQryResp(sess, &fsId, hl.data(), kHlSize, ll.data(), kLlSize, &a.attrib, &base, &a.srv, 0, &cs,
                          &a.leader, wantGroups ? 1 : 0, 0, nullptr, nullptr, nullptr);
    // The group list is not wanted here. It is freed before the code is tested, so that it also
    // goes with a last or failed answer, and the pointer is cleared because Answer is copied
    // member by member into the vector and the copies would share it.
    if (a.srv.groupList) ZORFREE(a.srv.groupList);
    a.srv.groupList = nullptr;
    a.srv.groupCount = 0;
    if (rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED) return 0;
    // Answers read before the failure stay in *out, so callers test the code before they use the
    // vector.
    if (rc != 0) return rc;
    a.hl = hl.data();
    a.ll = ll.data();
    out->push_back(a);
  }
}

enum class QueryVerb { plain, enhanced };

// BeginTxn, then the query of fspec's backup versions of objType in state.
int queryBackup(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, char* owner, uint8_t state, bool enhancedBegin,
                QueryVerb verb, std::vector<Answer>* out) {
  Names n(sess);
  int rc = enhancedBegin ? cuBeginTxnEnhanced(sess, 0, 0) : cuBeginTxn(sess);
  if (rc != 0) return rc;
  nfDate low{};
  // Only a null owner is replaced by the session's; an owner that is given but empty goes to the
  // server as it stands, which beginGroup's search for leftovers relies on.
  char* who = owner ? owner : n.owner;
  // Only the enhanced answers carry the group-leader flag: with the plain query no current
  // leader would ever be found and every differential group would fail with 983.
  rc = verb == QueryVerb::enhanced ? cuBackQryEnh(sess, n.node, fspec, objType, 0, 0, who, state, 0, &low, 0, 0, 0)
                                   : cuBackQry(sess, n.node, fspec, objType, 0, 0, who, state, 0, &low, 0);
  if (rc != 0) return rc;
  return readAnswers(sess, true, out);
}

// Ends an update transaction: the call's code, else the reason of a vote that is not
// commit, else 0.
int endTxn(Sess_o* sess) {
  uint8_t vote = TXN_VOTE_COMMITTED;
  uint16_t reason = 0;
  int rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0) return rc;
  return vote == TXN_VOTE_COMMITTED ? 0 : reason;
}

// The leader's attribute block: header, platform part and, for a file system that does
// not tell case apart, the case map of its names.
int netAttrib(fileSpec_t* fspec, const Attrib* attr, std::vector<unsigned char>* out) {
  const std::string hl = fspec->hl ? fspec->hl : "", ll = fspec->ll ? fspec->ll : "";
  // Sized in advance for all three parts and filled with zeros; the resize at the end cuts the
  // block to the bytes really written.
  out->assign(size_t{NA_HDR_LEN} + size_t{NA_DEP_LEN_THIS} + 10 + hl.size() + ll.size(), 0);
  NetAttribHdr* hdr = reinterpret_cast<NetAttribHdr*>(out->data());
  AttribToNet(hdr, attr);
  const int dep = AttribDepToNetDep(out->data() + NA_HDR_LEN, &attr->dep);
  // The length of the platform part is known only once it has been written, so the header is
  // completed afterwards.
  AttribSetDepAttribSize(hdr, dep);
  size_t len = NA_HDR_LEN + static_cast<size_t>(dep);
  if (!fmIsCaseSensitive(fspec)) {
    const int n = AttribCaseMapToNet(out->data() + len, out->size() - len, hl.c_str(), ll.c_str());
    if (n < 0) return RC_NO_MEMORY;
    len += static_cast<size_t>(n);
  }
  out->resize(len);
  return 0;
}

// A list of one member id.
struct OneId {
  // The list stores the address of this object's own id, so the object must live as long as the
  // list is in use and must not be copied.
  LinkedList_t* list = nullptr;
  uint64_t id;
  explicit OneId(uint64_t v) : id(v) {
    // No item destructor is given, because the single item is a member of this object and not heap
    // memory.
    list = new_LinkedList(nullptr, 0);
    if (list && !list->llInsertAtBottom(list, &id)) {
      delete_LinkedList(list);
      // A failed insertion looks the same as a failed list: callers test list for null and answer
      // RC_NO_MEMORY.
      list = nullptr;
    }
  }
  ~OneId() { delete_LinkedList(list); }
};

// BeginTxn, the group verb, EndTxn: the first failing call's code; with checkVote the
// reason of a vote that is not commit.
int groupAction(Sess_o* sess, uint16_t action, uint8_t type, uint64_t leader, LinkedList_t* members,
                bool checkVote) {
  int rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuGroupHandler(sess, action, type, &leader, members);
  if (rc != 0) return rc;
  uint8_t vote = TXN_VOTE_COMMITTED;
  uint16_t reason = 0;
  rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0) return rc;
  // Without checkVote a vote other than commit still answers 0. The public assign and remove calls
  // use it that way, while baCreateGroupLeader asks for the vote.
  return checkVote && vote != TXN_VOTE_COMMITTED ? reason : 0;
}

// File names carry a leading slash and table keys do not: "/grp" gives "grp", and so does "grp".
// Only one slash is dropped, and null gives an empty string.
std::string withoutSlash(const char* name) {
  if (!name) return "";
  return name[0] == '/' ? name + 1 : name;
}

// Steps 4 to 6 of closing a leader: the temporary leader must be tempId; rebinds the
// final one, renames the temporary one to the final path.
int closeLeader(Sess_o* sess, fileSpec_t* req, const std::string& tempPath, const std::string& finalPath,
                uint8_t objType, uint64_t tempId, uint32_t mgmtClass, uint32_t copyGroup) {
  std::vector<Answer> found;
  // req serves as the operand of each query, so its path changes here and again below. After the
  // second change it names the final leader, which baCloseGroup relies on for its attribute
  // update; baCloseGroupLeader puts the caller's path back.
  fmSetPathName(req, tempPath.c_str());
  int rc = queryBackup(sess, req, objType, nullptr, kActive, false, QueryVerb::plain, &found);
  if (rc != 0) return rc;
  for (const Answer& a : found) {
    // An active temporary leader with another id belongs to some other open of the same group;
    // stopping here keeps it from being renamed in place of ours.
    if (a.srv.objId != tempId) {
      TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "closeLeader: temporary leader %s is not ours (%s)\n",
               idText(a.srv.objId).c_str(), idText(tempId).c_str());
      return GROUP_RC_CHANGED;
    }
  }
  found.clear();
  fmSetPathName(req, finalPath.c_str());
  rc = queryBackup(sess, req, objType, nullptr, kActive, false, QueryVerb::plain, &found);
  if (rc != 0) return rc;
  // The last answer counts as the current final leader. It is rebound, in a transaction of its
  // own, only when it has a class and that class differs: with mgmtClass 5, a leader bound to 3 is
  // rebound, one with 5 or 0 is left alone.
  if (!found.empty() && found.back().attrib.mcNum != 0 && found.back().attrib.mcNum != mgmtClass) {
    rc = cuBeginTxn(sess);
    if (rc == 0) rc = cuBackRebind(sess, req, objType, copyGroup, mgmtClass);
    if (rc == 0) rc = endTxn(sess);
    if (rc != 0) return rc;
  }
  rc = cuBeginTxnEnhanced(sess, 0, 1);
  if (rc == 0) {
    // The rename gets writable, NUL-terminated copies. The same file name is passed for the old
    // and the new side, so only the path changes.
    std::vector<char> oldHl(tempPath.begin(), tempPath.end()), newHl(finalPath.begin(), finalPath.end());
    oldHl.push_back('\0');
    newHl.push_back('\0');
    std::vector<char> ll(req->ll ? req->ll : "", (req->ll ? req->ll : "") + strlen(req->ll ? req->ll : ""));
    ll.push_back('\0');
    rc = cuBackRenameEnhanced(sess, req->fsCsType, req->fsID, objType, oldHl.data(), ll.data(), newHl.data(),
                              ll.data(), 1, '/');
  }
  if (rc == 0) {
    uint8_t vote = TXN_VOTE_COMMITTED;
    uint16_t reason = 0;
    rc = cuEndTxn(sess, &vote, &reason);
    if (rc == 0 && vote != TXN_VOTE_COMMITTED) {
      char r[16];
      snprintf(r, sizeof r, "%u", reason);
      nlfprintf(stderr, kMsgRenameRefused, r);
      return reason;
    }
  }
  if (rc != 0) TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "closeLeader: the rename failed with %d\n", rc);
  return 0;
}

// Replaces the attributes stored with a leader. The path in req decides which one is reached: the
// temporary leader while the group is open, the final one after closeLeader.
int updateLeader(Sess_o* sess, fileSpec_t* req, uint8_t objType, uint32_t copyGroup, Attrib* attr) {
  std::vector<unsigned char> info;
  int rc = netAttrib(req, attr, &info);
  if (rc != 0) return rc;
  rc = cuBeginTxn(sess);
  if (rc == 0)
    rc = cuBackUpd(sess, req, objType, copyGroup, nullptr, info.data(), static_cast<uint32_t>(info.size()), 2);
  if (rc == 0) rc = endTxn(sess);
  return rc;
}

// Tells only equal from not equal: any other id answers DS_CMP_GREATER, whichever of the two is
// larger, so the result must not be used for ordering.
dsCompare_t SearchOnGroupID(void* item, void* key) {
  return static_cast<groupTableEntry_t*>(item)->groupId == *static_cast<uint64_t*>(key) ? DS_CMP_EQUAL
                                                                                          : DS_CMP_GREATER;
}
// An entry without a usable name never matches. The key itself is not tested here; gtFindItem
// passes only a non-null one.
dsCompare_t SearchOnGroupName(void* item, void* key) {
  const groupTableEntry_t* e = static_cast<groupTableEntry_t*>(item);
  if (!e->valid || !e->name) return DS_CMP_GREATER;
  const int c = strcmp(e->name, static_cast<const char*>(key));
  return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
}

// One release is enough, since the record holds its name and attributes inside its own block.
void freeRecord(void* r) { ZORFREE(r); }

// Every record of the list in name order.
std::vector<groupListRecord_t*> sortedRecords(LinkedList_t* list) {
  // The vector only borrows the records: the list keeps its own order and must outlive the result.
  std::vector<groupListRecord_t*> v;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n))
    v.push_back(static_cast<groupListRecord_t*>(list->llGetData(list, n)));
  // Sorting both sides by name lets CompareArrays walk them in step, so a file list whose lines
  // were merely reordered does not count as changed.
  std::sort(v.begin(), v.end(), [](groupListRecord_t* a, groupListRecord_t* b) { return fileCompare(a, b, nullptr) < 0; });
  return v;
}

}  // namespace

// ---- The table ------------------------------------------------------------------

groupTable_t::groupTable_t() {
  // Entries and their names are taken from this pool, so none of them is freed one by one.
  pool = ZORPCREATE(4);
  mutex = pkCreateMutex();
  entries = pool >= 0 ? new_LinkedList(nullptr, pool) : nullptr;
  // Lookups and insertions test this flag first, so a table that was only partly built answers
  // null or RC_INVALID_PARM instead of using a missing mutex or list.
  valid = pool >= 0 && mutex && entries ? 1 : 0;
}

// Entry pointers handed out by the lookups end here, because the entries go with the pool.
groupTable_t::~groupTable_t() {
  if (mutex) pkDestroyMutex(mutex);
  if (pool >= 0) ZORPDESTROY(pool);
}

// Makes an entry without inserting it. Null means no memory for the entry itself; an entry with
// valid 0 means only the name could not be copied. Callers report the first as RC_NO_MEMORY and
// the second as GROUP_RC_BAD_ENTRY.
groupTableEntry_t* groupTable_t::gtNewEntry(const char* name, uint64_t parentId, uint64_t groupId) {
  if (pool < 0) return nullptr;
  groupTableEntry_t* e = static_cast<groupTableEntry_t*>(mpAlloc(pool, sizeof(groupTableEntry_t)));
  if (!e) return nullptr;
  e->name = mpStrDup(pool, name ? name : "");
  e->parentId = parentId;
  e->groupId = groupId;
  e->valid = e->name ? 1 : 0;
  return e;
}

int groupTable_t::gtAddToTable(groupTableEntry_t* entry) {
  if (!valid || !entry) return RC_INVALID_PARM;
  // gtCheckAddGroup calls this while it already holds the same mutex, hence the nested kind of
  // guard.
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  return entries->llInsertAtBottom(entries, entry) != nullptr ? 0 : RC_NO_MEMORY;
}

groupTableEntry_t* groupTable_t::gtFindItem(uint64_t groupId, const char* name) {
  if (!valid || entries->llIsEmpty(entries)) return nullptr;
  llNode_t* n = nullptr;
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  // A nonzero id wins over the name, which is looked at only when the id is 0. With neither, a
  // message is logged and the answer is null.
  if (groupId != 0)
    n = entries->llFindItem(entries, &groupId, SearchOnGroupID);
  else if (name)
    n = entries->llFindItem(entries, const_cast<char*>(name), SearchOnGroupName);
  else
    logMsg(kMsgNoKey);
  return n ? static_cast<groupTableEntry_t*>(entries->llGetData(entries, n)) : nullptr;
}

// Null asks for the first entry, any other value for the one after it. With A, B and C in the
// table, passing B sets take at B and returns C; passing C, or an entry not in the table, returns
// null. The walk starts at the top on every call, and the mutex is held only for the call, not for
// the caller's whole loop.
groupTableEntry_t* groupTable_t::gtGetNextItem(groupTableEntry_t* entry) {
  if (!valid) return nullptr;
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  groupTableEntry_t* out = nullptr;
  bool take = entry == nullptr;
  for (llNode_t* n = entries->llGetNextItem(entries, nullptr); n; n = entries->llGetNextItem(entries, n)) {
    groupTableEntry_t* e = static_cast<groupTableEntry_t*>(entries->llGetData(entries, n));
    if (take) {
      out = e;
      break;
    }
    take = e == entry;
  }
  return out;
}

// Searches the table given as other, not this one; a null other answers null.
groupTableEntry_t* groupTable_t::gtFindGroup(groupTable_t* other, const char* name) {
  return other ? other->gtFindItem(0, name) : nullptr;
}

int groupTable_t::gtCheckAddGroup(Sess_o* sess, backupSpec* req, fileSpec_t* fspec, Attrib* attr) {
  if (!valid || !sess || !req || !fspec || !attr) return RC_INVALID_PARM;
  // Held across the server calls as well, so that two threads meeting the same name cannot both
  // find it missing and begin two groups for it.
  MutexDescGuard hold(mutex, MutexDescGuard::Kind::nested);
  const std::string key = withoutSlash(fspec->ll);
  if (groupTableEntry_t* e = gtFindItem(0, key.c_str())) {
    // A known name costs no server traffic: the producer's record is filled from the entry and
    // nothing is begun.
    if (req->producerGroup) {
      req->producerGroup->groupId = e->groupId;
      req->producerGroup->parentId = e->parentId;
      req->producerGroup->groupFsId = req->groupFsId;
    }
    return 0;
  }
  // Changes the caller's attributes: the member group is bound with the class and copy group
  // numbers kept in the request.
  attr->mcNum = req->groupMcNum;
  attr->cgNum = req->groupCgNum;
  uint64_t id = 0;
  int rc = beginGroup(sess, fspec, attr, req->openGroupId, &id, nullptr, kMemberGroupObjType, nullptr);
  if (rc != 0) return rc;
  // Allocated before the assignment but not yet visible to lookups; gtAddToTable below does that
  // once the transaction has been ended.
  groupTableEntry_t* e = gtNewEntry(key.c_str(), req->openGroupId, id);
  if (!e) return RC_NO_MEMORY;
  if (!e->valid) return GROUP_RC_BAD_ENTRY;
  OneId one(id);
  if (!one.list) return RC_NO_MEMORY;
  // beginGroup ran transactions of its own, so the session is checked again before the group is
  // made a member of the open one.
  rc = CheckSession(sess, SESS_LOAD_SESSION);
  uint64_t parent = req->openGroupId;
  if (rc == 0) rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuGroupHandler(sess, GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &parent, one.list);
  if (rc != 0) return rc;
  uint8_t vote = TXN_VOTE_COMMITTED;
  uint16_t reason = 0;
  rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0 || vote == TXN_VOTE_COMMITTED) {
    gtAddToTable(e);
    if (req->producerGroup) {
      req->producerGroup->groupId = id;
      req->producerGroup->parentId = parent;
      req->producerGroup->groupFsId = req->groupFsId;
    }
    return rc;
  }
  return reason;
}

int groupTable_t::gtUpdateGroupAttr(Sess_o* sess, uint8_t objType, backupSpec* req, fileSpec_t* fspec,
                                    Attrib* attr) {
  if (!sess || !req || !fspec || !attr) return RC_INVALID_PARM;
  // The path may be changed below, so the work is done on a copy and the caller's specification
  // keeps its name.
  fileSpec_t* copy = fmCopyFileSpec(fspec);
  if (!copy) return RC_NO_MEMORY;
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc == 0) {
    // A full group is addressed under its temporary path, where beginGroup put the leader; for
    // other types the path of fspec is used as it is.
    if (objType == GROUP_OBJ_FULL)
      fmSetPathName(copy, (std::string(fspec->hl ? fspec->hl : "") + GROUP_TEMP_LEADER_SUFFIX).c_str());
    rc = updateLeader(sess, copy, objType, req->groupCgNum, attr);
  }
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_GROUPS, "gtUpdateGroupAttr: the update failed with %d\n", rc);
  return rc;
}

// Item destructor of the member lists, also called for a record that was only partly filled. The
// group list inside srvAttrib needs no release, because readAnswers has already freed and cleared
// it.
void gtDeleteGroupItem(void* p) {
  groupMember_t* m = static_cast<groupMember_t*>(p);
  if (!m) return;
  ZORFREE(m->ll);
  ZORFREE(m->hl);
  ZORFREE(m->srvAttrib);
  ZORFREE(m->attrib);
  ZORFREE(m);
}

// ---- Beginning, opening and closing ------------------------------------------------

int beginGroup(Sess_o* sess, fileSpec_t* fspec, Attrib* attr, uint64_t parentId, uint64_t* groupId, uint64_t*,
               uint8_t objType, LinkedList_t* members) {
  // Two ways lead to the insertion at the end. With a parent, a member group already on the server
  // is reused and nothing is inserted. Without one, the members of the current leader are
  // collected if asked for, leftover leaders are removed, and the new leader goes under the
  // temporary path.
  if (!sess || !fspec || !attr || !groupId) return RC_INVALID_PARM;
  fileSpec_t* copy = fmCopyFileSpec(fspec);
  if (!copy) return RC_NO_MEMORY;
  Names n(sess);
  int rc = 0;
  if (parentId != 0) {
    // An existing member group of this file space under the parent is reused.
    rc = cuBeginTxn(sess);
    if (rc == 0)
      rc = cuBackQryGroups(sess, n.node, n.owner, fspec->fsID, GROUP_TYPE_PEER, parentId, 0xFF, nullptr, kAnyState, 0,
                           1, 0);
    std::vector<Answer> found;
    if (rc == 0) rc = readAnswers(sess, true, &found);
    if (rc != 0) return rc;
    const std::string fsName = fspec->fs ? fspec->fs : "";
    bool have = false;
    for (const Answer& a : found)
      if (a.ll == fsName) {
        *groupId = a.srv.objId;
        have = true;
      }
    if (have) return 0;
  } else {
    std::vector<Answer> found;
    rc = queryBackup(sess, copy, GROUP_OBJ_FULL, nullptr, kActive, true, QueryVerb::enhanced, &found);
    if (rc != 0) return rc;
    uint64_t current = 0;
    bool lastLeads = false;
    for (const Answer& a : found) {
      // Overwritten by each answer, so only the last one decides whether members are read. If
      // leader 7 is followed by a non-leader 8, current is 7 but lastLeads is false, and the list
      // stays empty.
      lastLeads = a.srv.objId != 0 && a.leader;
      if (lastLeads) current = a.srv.objId;
    }
    if (members && lastLeads && current != 0) {
      rc = baQueryGroupLeaders(sess, n.node, n.owner, fspec->fsID, current, fspec->fsCsType, 0, kAnyState, members, 0,
                               0);
      if (rc != 0) return rc;
    }
    // Leaders an earlier run left under the temporary path are removed first.
    const std::string temp = std::string(fspec->hl ? fspec->hl : "") + GROUP_TEMP_LEADER_SUFFIX;
    // From here on copy names the temporary path, both for the search for leftovers and for the
    // insertion below; closeLeader later renames from it.
    fmSetPathName(copy, temp.c_str());
    found.clear();
    // Passed instead of null so that queryBackup does not put in the session's owner and narrow
    // the search to it.
    char empty[1] = "";
    rc = queryBackup(sess, copy, GROUP_OBJ_ANY_LEADER, empty, kAnyState, true, QueryVerb::plain, &found);
    if (rc != 0) return rc;
    const std::string ll = fspec->ll ? fspec->ll : "", fsName = fspec->fs ? fspec->fs : "";
    // A leader whose name ends in "/null" says little in a message, so the last part of its file
    // space name is shown instead: "/srv/data" gives "data". The size test keeps the subtraction
    // from wrapping around on short names.
    const bool showFs = ll.size() >= 5 && ll.compare(ll.size() - 5, 5, "/null") == 0 && fsName.find('/') != std::string::npos;
    for (const Answer& a : found) {
      const std::string shown = showFs ? fsName.substr(fsName.rfind('/') + 1) : a.ll;
      nlfprintf(stderr, kMsgUnfinished, shown.c_str(), idText(a.srv.objId).c_str());
    }
    // Each removal is a transaction of its own, which is possible because queryBackup has already
    // read its answers to the end. A failed removal is reported but does not stop the new group.
    for (const Answer& a : found)
      if (GroupRecoveryProcess(sess, a.srv.objId) != 0) nlfprintf(stderr, kMsgRemoveFailed, idText(a.srv.objId).c_str());
  }

  rc = cuBeginTxnEnhanced(sess, 0, 0);
  // The new leader has no id yet, so the begin action carries 0. The verb and the insertion share
  // one transaction, and its end delivers the id into *groupId.
  uint64_t none = 0;
  if (rc == 0) rc = cuGroupHandler(sess, GROUP_ACTION_BEGIN, GROUP_TYPE_PEER, &none, nullptr);
  if (rc != 0) return rc;
  std::vector<unsigned char> info;
  rc = netAttrib(copy, attr, &info);
  if (rc != 0) return rc;
  std::string owner = sessOwner(sess);
  rc = cuBackInsEnh(sess, copy, objType, attr->mcNum, attr->cgNum, owner.data(), info.data(),
                    static_cast<uint32_t>(info.size()), 0, 2, nullptr, nullptr, 0, nullptr, 0);
  if (rc != 0) return rc;
  uint8_t vote = TXN_VOTE_COMMITTED, deferredVote = 0;
  uint16_t reason = 0, deferredReason = 0;
  rc = cuEndTxnEnhanced(sess, &vote, &reason, &deferredVote, &deferredReason, groupId);
  if (rc != 0) return rc;
  if (vote != TXN_VOTE_COMMITTED) return reason;
  TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "beginGroup: group %s begun\n", idText(*groupId).c_str());
  return 0;
}

int baOpenGroup(Sess_o* sess, backupSpec* req, fileSpec_t* groupSpec, Attrib* attr, uint8_t objType,
                LinkedList_t* attrList, const char* fileListPath) {
  if (!sess || !req || !groupSpec || !attr) return RC_INVALID_PARM;
  // This file space name, in any mix of case, is accepted only for an operand marked as a system
  // object.
  if (groupSpec->fs && strcasecmp(groupSpec->fs, "SYSTEM STATE") == 0 && !groupSpec->isSystemObject)
    return GROUP_RC_SYSTEM_STATE;
  int rc = 0;
  if (attrList && fileListPath) {
    // Recorded before anything is begun, so that a file changing at any time while the group is
    // open shows up in baCloseGroup's comparison.
    rc = BuildAttribList(fileListPath, attrList);
    if (rc != 0) return rc;
  }
  SessLockGuard hold(sess);
  const std::string groupName = withoutSlash(groupSpec->ll);
  const char* fsName = nullptr;
  // Must come before beginGroup, whose member queries go by the file space id in groupSpec.
  rc = fsPrepareFilespace(sess, req->clientFsTable, req->serverFsTable, groupSpec, &fsName, nullptr);
  if (rc != 0) return rc;
  LinkedList_t* members = new_LinkedList(gtDeleteGroupItem, 0);
  if (!members) return RC_NO_MEMORY;
  // Frees the member list with its records on each return below; the tables keep copies of the
  // names, not pointers into it.
  struct Free {
    LinkedList_t* l;
    ~Free() { delete_LinkedList(l); }
  } freeMembers{members};
  uint64_t id = 0;
  rc = beginGroup(sess, groupSpec, attr, 0, &id, nullptr, objType, members);
  if (rc != 0) return rc;
  // A differential group needs the members of a current leader as its base. The new leader is
  // already on the server by now, so its id is left in the request together with the code, while
  // groupOpened is not set.
  if (objType == GROUP_OBJ_DIFF && members->llIsEmpty(members)) {
    req->openGroupId = id;
    return GROUP_RC_NO_BASE;
  }
  // The first table takes the groups of this run, the second the member groups of the leader that
  // was current before it.
  groupTable_t* table = static_cast<groupTable_t*>(req->groupTables[0]);
  groupTable_t* prior = static_cast<groupTable_t*>(req->groupTables[1]);
  if (table && table->valid) {
    MutexDescGuard hold(table->mutex, MutexDescGuard::Kind::nested);
    if (prior && prior->valid) {
      for (llNode_t* n = members->llGetNextItem(members, nullptr); n; n = members->llGetNextItem(members, n)) {
        groupMember_t* m = static_cast<groupMember_t*>(members->llGetData(members, n));
        // Only members that are leaders themselves become entries; baQueryGroupLeaders sets the
        // state to 1 for those.
        if (m->memberState != 1) continue;
        groupTableEntry_t* e = prior->gtNewEntry(m->ll, m->groupId, m->objId);
        if (!e) return RC_NO_MEMORY;
        if (!e->valid) return GROUP_RC_BAD_ENTRY;
        if (prior->gtAddToTable(e) != 0) return RC_NO_MEMORY;
      }
    }
    // The top-level group is entered as its own parent, with its id in both places.
    groupTableEntry_t* e = table->gtNewEntry(groupName.c_str(), id, id);
    if (!e) return RC_NO_MEMORY;
    if (!e->valid) return GROUP_RC_BAD_ENTRY;
    if (table->gtAddToTable(e) != 0) return RC_NO_MEMORY;
  }
  // These fields serve the member groups that follow: gtCheckAddGroup takes openGroupId as their
  // parent and copies groupFsId into the producer's record.
  req->openGroupId = id;
  req->groupFsId = groupSpec->fsID;
  req->groupOpened = 1;
  if (req->producerGroup) req->producerGroup->groupId = id;
  return 0;
}

int baSetGroupFileSpecName(fileSpec_t* fspec, const char* fsName, const char* path, const char* groupName) {
  if (!fspec || !groupName) return RC_INVALID_PARM;
  // A null fsName leaves the file space as it is, while a null path sets an empty one. The slash
  // put before groupName is the one withoutSlash takes off: "grp" is stored as "/grp".
  if (fsName && fmSetFileSpace(fspec, fsName) != 0) return RC_NO_MEMORY;
  if (fmSetPathName(fspec, path ? path : "") != 0) return RC_NO_MEMORY;
  if (fmSetFileName(fspec, (std::string("/") + groupName).c_str()) != 0) return RC_NO_MEMORY;
  return 0;
}

int baCloseGroup(Sess_o* sess, uint32_t fsId, const char* groupName, const char* fsName, uint8_t csType,
                 uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, Attrib* attr, uint64_t tempId,
                 LinkedList_t* attrList, const char* fileListPath) {
  if (!sess || !groupName || !fsName) return RC_INVALID_PARM;
  fileSpec_t* req = fmNewFileSpec(fsName, "", "");
  if (!req) return RC_NO_MEMORY;
  struct Del {
    fileSpec_t* f;
    ~Del() { fmDeleteFileSpec(f); }
  } del{req};
  if (baSetGroupFileSpecName(req, nullptr, nullptr, groupName) != 0) return RC_NO_MEMORY;
  fmSetfsID(req, fsId);
  fmSetFsCsType(req, csType);
  int rc = 0;
  if (attrList && fileListPath) {
    // Compared before the server is touched, so a group whose files changed is not closed and its
    // leader stays under the temporary path.
    rc = CompareLists(attrList, fileListPath);
    if (rc != 0) return rc;
  }
  rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc != 0) return rc;
  // The path is empty here, so the temporary path is the bare suffix, just what beginGroup builds
  // from an empty path.
  rc = closeLeader(sess, req, GROUP_TEMP_LEADER_SUFFIX, "", objType, tempId, mgmtClass, copyGroup);
  if (rc != 0 || !attr) return rc;
  // closeLeader has left req at the final path, so this reaches the renamed leader. Without
  // attributes the step is skipped.
  return updateLeader(sess, req, objType, copyGroup, attr);
}

// ---- Leaders of other producers ------------------------------------------------------

int baCreateGroupLeader(Sess_o* sess, fileSpec_t* fspec, Attrib* attr, uint64_t parentId, uint64_t* groupId,
                        uint8_t objType) {
  if (!fspec) return RC_INVALID_PARM;
  int rc = beginGroup(sess, fspec, attr, parentId, groupId, nullptr, objType, nullptr);
  // A top-level leader is complete at this point. One with a parent still has to be assigned to
  // it, and that is also done for a group beginGroup merely found.
  if (rc != 0 || parentId == 0) return rc;
  OneId one(*groupId);
  if (!one.list) return RC_NO_MEMORY;
  return groupAction(sess, GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, parentId, one.list, true);
}

int baCloseGroupLeader(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint64_t tempId, uint32_t mgmtClass,
                       uint32_t copyGroup) {
  if (!sess || !fspec) return RC_INVALID_PARM;
  // Copied first, because closeLeader overwrites the path in fspec; it is put back whatever the
  // result.
  const std::string own = fspec->hl ? fspec->hl : "";
  const int rc = closeLeader(sess, fspec, own + GROUP_TEMP_LEADER_SUFFIX, own, objType, tempId, mgmtClass, copyGroup);
  fmSetPathName(fspec, own.c_str());
  return rc;
}

int baUpdateGroupLeader(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, Attrib* attr) {
  if (!sess || !fspec || !attr) return RC_INVALID_PARM;
  // Takes the path of fspec unchanged and the copy group from attr, whereas gtUpdateGroupAttr adds
  // the temporary suffix for full groups and uses the request's number.
  return updateLeader(sess, fspec, objType, attr->cgNum, attr);
}

int baAssignMembersToGroup(Sess_o* sess, uint8_t groupType, uint64_t groupId, LinkedList_t* members) {
  if (!sess) return RC_INVALID_PARM;
  return groupAction(sess, GROUP_ACTION_ASSIGNTO, groupType, groupId, members, false);
}

int baRemoveMemberFromGroup(Sess_o* sess, uint8_t groupType, uint64_t groupId, uint64_t memberId) {
  if (!sess) return RC_INVALID_PARM;
  OneId one(memberId);
  if (!one.list) return RC_NO_MEMORY;
  return groupAction(sess, GROUP_ACTION_REMOVE, groupType, groupId, one.list, false);
}

int baQueryGroupLeaders(Sess_o* sess, const char* node, const char* owner, uint32_t fsId, uint64_t groupId,
                        uint8_t csType, uint32_t caseWord, uint8_t objState, LinkedList_t* list, int stopAtNonLeader,
                        int) {
  if (!sess || !list) return RC_INVALID_PARM;
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc == 0) rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  // Writable copies for the query verb; a null node or owner becomes an empty string.
  std::vector<char> n(node ? node : "", (node ? node : "") + strlen(node ? node : ""));
  std::vector<char> o(owner ? owner : "", (owner ? owner : "") + strlen(owner ? owner : ""));
  n.push_back('\0');
  o.push_back('\0');
  // The file space's code-set type and case word go to the query with its file
  // specification; no path: the members of the whole group.
  fileSpec_t space;
  memset(&space, 0, sizeof space);
  space.fsID = fsId;
  space.fsCsType = csType;
  space.bIsFSCaseSensitive = static_cast<int32_t>(caseWord);
  space.dirDelimiter = '/';
  rc = cuBackQryGroups(sess, n.data(), o.data(), fsId, GROUP_TYPE_PEER, groupId, 0xFF, &space, objState, 0, 1, 0);
  std::vector<Answer> found;
  if (rc == 0) rc = readAnswers(sess, true, &found);
  if (rc != 0) return rc;
  for (const Answer& a : found) {
    // Ends the loop instead of skipping: for leader flags 1, 0, 1 only the first answer is kept.
    if (stopAtNonLeader && !a.leader) break;
    if (a.ll.empty()) continue;
    groupMember_t* m = static_cast<groupMember_t*>(ZORMALLOC(sizeof(groupMember_t)));
    if (!m) return RC_NO_MEMORY;
    // Zeroed so that gtDeleteGroupItem finds null in the fields not yet filled when an allocation
    // below fails.
    memset(m, 0, sizeof *m);
    m->ll = StrDup(a.ll.c_str());
    m->hl = a.hl.empty() ? nullptr : StrDup(a.hl.c_str());
    m->srvAttrib = static_cast<ServerAttrib*>(ZORMALLOC(sizeof(ServerAttrib)));
    m->attrib = static_cast<Attrib*>(ZORMALLOC(sizeof(Attrib)));
    if (!m->ll || (!a.hl.empty() && !m->hl) || !m->srvAttrib || !m->attrib) {
      gtDeleteGroupItem(m);
      return RC_NO_MEMORY;
    }
    *m->srvAttrib = a.srv;
    *m->attrib = a.attrib;
    // The id of the group that was queried, not the member's own, which goes to objId. For member
    // 41 of group 40, baOpenGroup makes an entry with parent 40 and group 41.
    m->groupId = groupId;
    m->objId = a.srv.objId;
    m->memberState = a.leader ? 1 : 0;
    // From a successful insertion on, the record belongs to the list; on a later failure the
    // records already added stay there for the caller to free.
    if (!list->llInsertAtBottom(list, m)) {
      gtDeleteGroupItem(m);
      return RC_NO_MEMORY;
    }
  }
  return 0;
}

// Deletes a leader by id in its own transaction. A vote other than commit counts as a failure,
// because endTxn returns its reason.
int GroupRecoveryProcess(Sess_o* sess, uint64_t objId) {
  if (!sess) return RC_INVALID_PARM;
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc == 0) rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuObjectDel(sess, GROUP_DELETE_KIND, objId);
  if (rc == 0) rc = endTxn(sess);
  TRACE_VA(TR_GROUPS, trSrcFile, __LINE__, "GroupRecoveryProcess: group %s: %d\n", idText(objId).c_str(), rc);
  return rc;
}

// ---- Remote-agent requests -------------------------------------------------------------

int InsertGroupReqEntry(backupSpec* req, LinkedList_t* list) {
  if (!req || !req->fileSpec || !list) return RC_INVALID_PARM;
  groupRequest_t* r = static_cast<groupRequest_t*>(ZORMALLOC(sizeof(groupRequest_t)));
  if (!r) return RC_NO_MEMORY;
  memset(r, 0, sizeof *r);
  r->groupName = StrDup(withoutSlash(req->fileSpec->ll).c_str());
  r->virtualFsName = StrDup(req->virtualFsName ? req->virtualFsName : "");
  r->groupId = req->openGroupId;
  r->mgmtClass = req->groupMcNum;
  r->copyGroup = req->groupCgNum;
  // Borrowed, unlike the two names, which are copied: the table must still exist when DoCloseGroup
  // looks up the file space.
  r->serverFsTable = req->serverFsTable;
  // All allocations are tested together here; the zeroed record lets DeleteGroupReqEntry release
  // whatever was made.
  if (!r->groupName || !r->virtualFsName || !list->llInsertAtBottom(list, r)) {
    DeleteGroupReqEntry(r);
    return RC_NO_MEMORY;
  }
  return 0;
}

int DeleteGroupReqEntry(groupRequest_t* r) {
  if (!r) return 0;
  ZORFREE(r->groupName);
  ZORFREE(r->virtualFsName);
  ZORFREE(r);
  return 0;
}

int DoCloseGroup(Sess_o* sess, LinkedList_t* requests) {
  if (!requests) return 0;
  int rc = 0;
  for (llNode_t* n = requests->llGetNextItem(requests, nullptr); n; n = requests->llGetNextItem(requests, n)) {
    groupRequest_t* r = static_cast<groupRequest_t*>(requests->llGetData(requests, n));
    // Both stay 0 when the request has no table or the table does not know the name, and the close
    // is then tried with those values.
    uint32_t fsId = 0;
    uint8_t cs = 0;
    if (corrSTable_t* st = static_cast<corrSTable_t*>(r->serverFsTable)) {
      if (_CorrSInfo* e = st->ctFindItem(0, r->virtualFsName)) {
        fsId = e->fsID;
        cs = e->codeSetType == CT_CS_UCS2 ? 1 : 0;
      }
    }
    // Only the leader is closed: without attributes and a file list there is no comparison and no
    // attribute update.
    rc = baCloseGroup(sess, fsId, r->groupName, r->virtualFsName, cs, GROUP_OBJ_FULL, r->mgmtClass, r->copyGroup,
                      nullptr, r->groupId, nullptr, nullptr);
  }
  return rc;
}

// Drops the groups instead of closing them. The id alone is enough for that, so no file space is
// looked up.
void DoRemoveGroup(Sess_o* sess, LinkedList_t* requests) {
  if (!requests) return;
  for (llNode_t* n = requests->llGetNextItem(requests, nullptr); n; n = requests->llGetNextItem(requests, n))
    GroupRecoveryProcess(sess, static_cast<groupRequest_t*>(requests->llGetData(requests, n))->groupId);
}

// ---- File lists ------------------------------------------------------------------------

int BuildAttribList(const char* fileListPath, LinkedList_t* list) {
  // Strict from end to end: one line that cannot be read, parsed or found on disk ends the build
  // with its code. Records added before it stay in list, which the caller owns.
  if (!fileListPath || !list) return RC_INVALID_PARM;
  int rc = 0;
  FILE* f = baOpenFileList(fileListPath);
  if (!f) return BA_RC_ENTRY_REFUSED;
  struct Close {
    FILE* f;
    ~Close() { fclose(f); }
  } close{f};
  std::vector<char> line(BA_FILELIST_LINE_MAX + 1), entry(BA_FILELIST_LINE_MAX + 1);
  int count = 0;
  for (;;) {
    rc = baReadFileListLine(f, line.data(), &count);
    if (rc == RC_NO_MORE) return 0;
    // Quotes are interpreted, but wildcard characters are taken as part of the name, since each
    // line stands for exactly one file.
    if (rc == 0) rc = baFileListEntry(line.data(), 0, 1, entry.data());
    // Tested before the copy into the record, where snprintf would cut a longer name without
    // notice.
    if (rc == 0 && strlen(entry.data()) > GROUP_LIST_LINE_MAX) rc = RC_PATH_TOO_LONG;
    if (rc != 0) return rc;
    fileSpec_t* req = parseBackOperand(entry.data(), &rc, 1);
    // Only a null object is a failure: the parser may set a code and still give a usable object,
    // and rc is then overwritten by the attribute read.
    if (!req) return rc != 0 ? rc : RC_NO_MEMORY;
    groupListRecord_t* r = static_cast<groupListRecord_t*>(ZORMALLOC(sizeof(groupListRecord_t)));
    if (!r) {
      fmDeleteFileSpec(req);
      return RC_NO_MEMORY;
    }
    memset(r, 0, sizeof *r);
    snprintf(r->name, sizeof r->name, "%s", entry.data());
    rc = fioGetAttrib(req, &r->attrib, 1);
    fmDeleteFileSpec(req);
    if (rc != 0) {
      ZORFREE(r);
      return rc;
    }
    if (!list->llInsertAtBottom(list, r)) {
      ZORFREE(r);
      return RC_NO_MEMORY;
    }
  }
}

int fileCompare(void* a, void* b, void*) {
  return strcmp(static_cast<groupListRecord_t*>(a)->name, static_cast<groupListRecord_t*>(b)->name);
}

// Each argument points to a name pointer, not to the characters. Missing names sort before present
// ones, and two missing names are equal.
int GroupSortOnFilespace(void* a, void* b, void*) {
  const char* x = a ? *static_cast<char* const*>(a) : nullptr;
  const char* y = b ? *static_cast<char* const*>(b) : nullptr;
  if (!x || !y) return (x != nullptr) - (y != nullptr);
  return strcmp(x, y);
}

int CompareArrays(groupListRecord_t** a, uint32_t aCount, groupListRecord_t** b, uint32_t bCount) {
  // Different counts settle the matter at once, without naming any file.
  if (aCount != bCount) return GROUP_RC_CHANGED;
  bool changed = false;
  uint32_t j = 0;
  // i and j advance together, but j runs ahead after a resynchronisation. For A, C, D, E against
  // A, B, C, D: C meets B, is found one further and compared there, D meets D, and E finds j at 4,
  // past the end, which answers GROUP_RC_CHANGED.
  for (uint32_t i = 0; i < aCount; ++i, ++j) {
    if (j >= bCount) return GROUP_RC_CHANGED;
    if (strcmp(a[i]->name, b[j]->name) != 0) {
      logMsg(kMsgNameDiffers, a[i]->name, b[j]->name);
      changed = true;
      // The open-time name may sit up to two records further in the close-time list.
      uint32_t k = j + 1;
      for (; k <= j + 2; ++k) {
        if (k >= bCount) return GROUP_RC_CHANGED;
        if (strcmp(a[i]->name, b[k]->name) == 0) break;
        logMsg(kMsgNameDiffers, a[i]->name, b[k]->name);
      }
      // The name is in none of the three places tried. It is given up, and the next pair is
      // compared with both indexes moved on by one.
      if (k > j + 2) continue;
      j = k;
    }
    Attrib now = b[j]->attrib;
    if (fioCmpAttribs(&a[i]->attrib, &now, nullptr) != ATTRIBS_EQUAL) {
      logMsg(kMsgAttrChanged, a[i]->name);
      // Noted without returning, so that the log names each further changed file the loop reaches.
      changed = true;
    }
  }
  return changed ? GROUP_RC_CHANGED : 0;
}

int CompareLists(LinkedList_t* attrList, const char* fileListPath) {
  if (!attrList || !fileListPath) return RC_INVALID_PARM;
  LinkedList_t* now = new_LinkedList(freeRecord, 0);
  if (!now) return RC_NO_MEMORY;
  struct Free {
    LinkedList_t* l;
    ~Free() { delete_LinkedList(l); }
  } freeNow{now};
  int rc = BuildAttribList(fileListPath, now);
  // A listed file that has vanished since the open ends here, with the code of its attribute read
  // rather than GROUP_RC_CHANGED.
  if (rc != 0) return rc;
  // Both vectors point into their lists, so attrList is neither reordered nor consumed, and the
  // close-time records are freed only after the comparison.
  std::vector<groupListRecord_t*> a = sortedRecords(attrList), b = sortedRecords(now);
  return CompareArrays(a.data(), static_cast<uint32_t>(a.size()), b.data(), static_cast<uint32_t>(b.size()));
}
