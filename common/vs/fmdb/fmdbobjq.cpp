// Object database queries: a walk in key order from the name (an exact hl) or the file
// space's start entry, stopping when the keys leave the file space or the exact hl; the
// direct look-ups by object id and of a name's active version.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"
#include "common/vs/fmdb/fmdbobj.h"

wildCardState_t getWildCardState(const char* pattern, uint16_t* length) {
  if (length) *length = 0;
  // The null and empty tests come first: strcmp needs a string, and pattern + 1 below needs at
  // least one character before the terminator.
  if (!pattern || !*pattern || !std::strcmp(pattern, "*") || !std::strcmp(pattern, "/*") || !std::strcmp(pattern, "*/") ||
      !std::strcmp(pattern, "/*/"))
    return fullyWildcarded;
  if (length) *length = static_cast<uint16_t>(std::strlen(pattern));
  // The first character is not examined: "*x" is an exact name.
  return std::strpbrk(pattern + 1, "*?") ? partiallyWildcarded : notWildcarded;
}

// The state and length must come from getWildCardState for this same pattern. Only the partially
// wildcarded case reads the length, and the fully wildcarded case touches neither string, so the
// pattern may then be null.
int matchName(const char* name, const char* pattern, uint16_t length, wildCardState_t state) {
  if (state == fullyWildcarded) return 1;
  if (state == notWildcarded) return std::strcmp(name, pattern) == 0;
  return Match(name, std::strlen(name), pattern, length, '*', '?', true) ? 1 : 0;
}

// 255 means any for states and group types, but here it stands for types 1 and 2 alone; any type
// is 254. An entry of type 20 therefore matches the criteria 20, 251 and 254, but not 255.
int matchObjectType(uint8_t entry, uint8_t criteria) {
  if (criteria == OBJ_TYPE_GROUPS) return entry == 20 || entry == 21;
  if (criteria == OBJ_TYPE_ANY) return 1;
  if (criteria == OBJ_TYPE_FILES) return entry == 1 || entry == 2;
  return entry == criteria;
}

namespace {

// A criterion of 0 is no wildcard in these two tests: it matches only an entry whose own value is
// 0, so a caller who wants every state or group type must pass 255.
int matchObjectState(uint8_t entry, uint8_t criteria) { return criteria == OBJ_STATE_ANY || criteria == entry; }
int matchGroupType(uint8_t entry, uint8_t criteria) { return criteria == OBJ_GROUP_TYPE_ANY || criteria == entry; }

// A class or copy group the policy entries do not know matches.
int matchMC(const char* domain, const char* mcName, uint32_t mcNum, fmDbObjectDatabase* db) {
  // Number 0 means the query does not filter by class, and it also saves the policy look-up.
  if (mcNum == 0) return 1;
  policyDbInfo p;
  // The object entry names its class while the criteria hold a number, so the name has to be
  // resolved first. The order of the || matters: p is read only after the look-up has returned 0.
  return db->getPolicyInfo(domain, mcName, nullptr, fmDbEntryMgmtClass, &p) != 0 || p.mcNumber == mcNum;
}
int matchCG(const char* domain, const char* mcName, const char* cgName, uint32_t cgNum, fmDbObjectDatabase* db) {
  if (cgNum == 0) return 1;
  policyDbInfo p;
  return db->getPolicyInfo(domain, mcName, cgName, fmDbEntryCopyGroup, &p) != 0 || p.cgNumber == cgNum;
}
// Every version is a candidate for a point in time.
int matchPitRestoreDate(const nfDate&, const nfDate&) { return 1; }

// Tests an object's attributes only; its names, group and object id are left to the caller. The
// two plain comparisons stand first so that the && chain skips the policy look-ups for objects
// they already rule out.
int objQueryCompare(const objectDbInfo& o, const fmDbObjectQueryCriteria& c, fmDbObjectDatabase* db) {
  return matchObjectState(o.objState, c.objState) && matchObjectType(o.objType, c.objType) &&
         matchMC(o.domain, o.mcName, c.mcNum, db) && matchCG(o.domain, o.mcName, o.cgName, c.cgNum, db) &&
         matchPitRestoreDate(o.insertDate, c.pitDate);
}

}  // namespace

int queueObjResult(fmQueryHandle* h, void* result, int rc, int grow) {
  // The limit is raised ten entries early: at a limit of 10,000 this happens once 9,990 entries
  // are queued. Queries fill the queue before fmDbObjDbQueryBegin hands out the handle, so at that
  // time no reader could make room in it.
  if (h && grow == 1 && h->queue.size() + 10 >= h->limit) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "queueQueryResult(): Increasing queue threshold from %d to %d.\n",
             static_cast<int>(h->limit), static_cast<int>(h->limit + 10000));
    h->limit += 10000;
  }
  return queueQueryResult(h, result, rc, grow);
}

namespace {

// Context passed through dbQuery's untyped argument to the callback. The pointers are borrowed;
// the handle holds the state that must last from one key to the next.
struct objWalk {
  fmQueryHandle* h;
  fmDbObjectDatabase* db;
  fmDbObjectQueryCriteria* c;
};

int objectQueryCallback(const char* key, void* data, void* arg) {
  auto* w = static_cast<objWalk*>(arg);
  fmQueryHandle* h = w->h;
  const auto* rec = static_cast<const fmDBRecord*>(data);
  const uint32_t type = rec->head.entryType;
  if (type == fmDbEntryGlobal) {
    TRACEDBENTRY("objectQueryCallback", rec);
    return 0;
  }
  if (type == fmDbEntryObjId) return RC_NO_MORE;  // every object key lies before them
  if (type != fmDbEntryFsStart && type != fmDbEntryVersions && type != fmDbEntryObject) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "objectQueryCallback(): unknown entry type %d.\n", static_cast<int>(type));
    return 0;
  }
  // No part of a key can be longer than the key, so n bytes suffice for each name. The strings
  // keep size n with zeros behind the name, which is why they are compared through c_str() and not
  // with ==.
  const size_t n = std::strlen(key) + 1;
  std::string fs(n, '\0'), hl(n, '\0'), ll(n, '\0');
  uint64_t id = 0;
  if (parseObjectKey(key, fs.data(), hl.data(), ll.data(), &id, &rec->head.keyInfo) != 0) return 0;
  const bool sameFs = std::strcmp(fs.c_str(), w->c->fsName) == 0;
  // Keys of other file spaces are passed over until the wanted one has been seen; after that, a
  // different name means its run of keys has ended.
  if (!sameFs) return h->fsFound ? RC_NO_MORE : 0;
  h->fsFound = 1;
  if (type == fmDbEntryFsStart) return 0;
  if (type == fmDbEntryVersions) {
    const int hm = matchName(hl.c_str(), w->c->hl, h->hlLength, static_cast<wildCardState_t>(h->hlState));
    const int lm = matchName(ll.c_str(), w->c->ll, h->llLength, static_cast<wildCardState_t>(h->llState));
    if (hm) {
      h->hlMatched = 1;
      h->llMatched = lm;
    } else {
      // Only an exact hl allows an early stop, because its names lie together in key order. With a
      // pattern, a later hl may match again, so the walk must go on.
      if (h->hlMatched && h->hlState == notWildcarded) {
        TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
                 "objectQueryCallback(): no more objects meet search criteria, terminating search.\n");
        return RC_NO_MORE;
      }
      h->hlMatched = 0;
      h->llMatched = lm;
    }
    return 0;
  }
  // The flags belong to the versions entry seen last, so a walk has to start at or before the
  // versions entry of the first name it wants.
  if (!(h->fsFound && h->hlMatched && h->llMatched)) return 0;
  const objectDbInfo& o = rec->u.object;
  // A group query tests the group id, group type and object type only. State and policy numbers
  // are ignored, so active and inactive members are both returned.
  const int match = w->c->groupId ? (o.groupId == w->c->groupId && matchGroupType(o.groupType, w->c->groupType) &&
                                     matchObjectType(o.objType, w->c->objType))
                                  : objQueryCompare(o, *w->c, w->db);
  if (!match) return 0;
  fmbDObjectQueryResults* r = w->db->allocQueryResult(fs.c_str(), hl.c_str(), ll.c_str(), &o);
  if (!r) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "objectQueryCallback(): error allocating query result .\n");
    return RC_NO_MEMORY;
  }
  TRACEQUERYRESULT(r);
  // Once queued, the result belongs to the queue; when queueing fails it is still owned here and
  // must be freed.
  if (const int qrc = queueObjResult(h, r, 0, 1); qrc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "objectQueryCallback(): Queue error, rc=%d .\n", qrc);
    freeQueryResult(r);
    return qrc;
  }
  return 0;
}

// Within each name, versions by the value of their ids (the key text orders them so only
// below 10^8).
void orderByIdWithinNames(fmQueryHandle* h) {
  // In key text, id 100,000,000 is "0100000000" and sorts before 99,999,999, which is "099999999";
  // sorting by number puts them right. This must run before the end marker is queued, because
  // q[i].result is read without a look at its rc and the marker's result is null.
  auto& q = h->queue;
  size_t i = 0;
  while (i < q.size()) {
    // The entries from i up to but not including j form the run of one name. The walk delivers a
    // name's versions next to each other, so comparing with the following entries finds them all.
    size_t j = i + 1;
    auto* a = static_cast<fmbDObjectQueryResults*>(q[i].result);
    while (j < q.size() && q[j].rc == 0) {
      auto* b = static_cast<fmbDObjectQueryResults*>(q[j].result);
      if (std::strcmp(a->hl, b->hl) != 0 || std::strcmp(a->ll, b->ll) != 0 || std::strcmp(a->fsName, b->fsName) != 0) break;
      ++j;
    }
    std::stable_sort(q.begin() + static_cast<long>(i), q.begin() + static_cast<long>(j), [](const fmQueryEntry& x, const fmQueryEntry& y) {
      return static_cast<fmbDObjectQueryResults*>(x.result)->info.objId < static_cast<fmbDObjectQueryResults*>(y.result)->info.objId;
    });
    i = j;
  }
}

}  // namespace

// Builds a result with its own copies of the three names, to be released with freeQueryResult. A
// file space or policy entry that cannot be found is logged but does not fail the call; null is
// returned only for missing input or lack of memory, with the reason in lastRC.
fmbDObjectQueryResults* fmDbObjectDatabase::allocQueryResult(const char* fs, const char* hl, const char* ll,
                                                             const objectDbInfo* info) {
  if (!fs || !*fs || !hl || !*hl || !ll || !*ll || !info) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): NULL or empty string .\n");
    lastRC = -1;
    return nullptr;
  }
  // The parentheses zero the structure, so fsid, codePage and the policy numbers read 0 when their
  // look-ups below find nothing.
  auto* r = new (std::nothrow) fmbDObjectQueryResults();
  if (!r) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): memory allocation error .\n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  r->fsName = strdup(fs);
  r->hl = strdup(hl);
  r->ll = strdup(ll);
  if (!r->fsName || !r->hl || !r->ll) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): string memory allocation error .\n");
    freeQueryResult(r);
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  fsDbInfo fi;
  if (const int frc = getFSInfo(fs, &fi); frc == 0) {
    r->fsid = fi.fsid;
    r->codePage = fi.codePage;
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): getFSInfo(): rc=%d.\n", frc);
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): Unable to locate filespace '%s', getPolicyInfo(): rc=%d.\n", fs, frc);
  }
  r->info = *info;
  // Numbers are looked up only for a complete binding; if one of the three names is empty, both
  // stay 0.
  if (info->domain[0] && info->mcName[0] && info->cgName[0]) {
    policyDbInfo p;
    // The names are fixed fields that need not end in a zero.
    if (const int prc = getPolicyInfo(info->domain, info->mcName, nullptr, fmDbEntryMgmtClass, &p); prc == 0)
      r->mcNumber = p.mcNumber;
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): Unable to locate management class '%.30s', getPolicyInfo(): rc=%d.\n",
                   info->mcName, prc);
    if (const int prc = getPolicyInfo(info->domain, info->mcName, info->cgName, fmDbEntryCopyGroup, &p); prc == 0)
      r->cgNumber = p.cgNumber;
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "allocQueryResult(): Unable to locate copy group '%.30s:%.30s', getPolicyInfo(): rc=%d.\n",
                   info->mcName, info->cgName, prc);
  }
  return r;
}

namespace {

// The key the query's walk starts at (false: none fits start's size).
bool walkStart(const fmDbObjectQueryCriteria& c, const fmQueryHandle& h, char* start, size_t size) {
  // The callback sets its match flags at versions entries, so starting at a version's own key
  // would skip that version. For file space "/fs" and a wildcarded ll, an exact hl "/a" starts at
  // "::OBJECT::/fs::/a::", while the pattern "/a*" starts at "::OBJECT::/fs::".
  if (h.hlState == notWildcarded && h.llState == notWildcarded) {
    // One name: its versions entry comes first, its versions right after it.
    return buildObjectKey(c.fsName, c.hl, c.ll, 0, start, nullptr) != nullptr;
  }
  // Every name of one hl sorts after "::OBJECT::fs::hl::".  Other names begin with "/",
  // which sorts before the start entry's "0": the walk starts at the file space's first key.
  const std::string k = std::string("::OBJECT::") + c.fsName + "::" +
                        (h.hlState == notWildcarded ? std::string(c.hl) + "::" : std::string());
  // Equality is refused too, because the copy below also moves the terminating zero.
  if (k.size() >= size) return false;
  std::memcpy(start, k.c_str(), k.size() + 1);
  return true;
}

}  // namespace

// Runs the whole query before it returns: the handle comes back with all results and an end marker
// queued, to be read with fmDbObjDbGetNextQueryResult and released with fmDbObjDbQueryEnd. No
// match still gives a handle; null means failure, with the code in lastRC. The handle keeps the
// pointer c, and c->fsName is filled in when only an fsid was given. If both are given, the name
// decides.
fmQueryHandle* fmDbObjectDatabase::fmDbObjDbQueryBegin(fmDbObjectQueryCriteria* c) {
  if (!c) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): NULL pointer specified.\n");
    lastRC = -1;
    return nullptr;
  }
  if (!c->fsName[0] && c->fsid == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): Missing fsname or invalid fsid specified.\n");
    lastRC = -1;
    return nullptr;
  }
  // The operation mutex before the walk mutex: a clean-up holds the operation mutex when
  // it runs a query, and the other order would let it and a plain query wait on each other.
  std::lock_guard<std::recursive_mutex> op(operationMutex);
  std::lock_guard<std::recursive_mutex> g(walkMutex);
  if (!c->fsName[0]) {
    char name[FMDB_KEY_SIZE];
    // The length is checked against the criteria's field rather than the local buffer, so that the
    // strcpy below fits with its terminator.
    if (getFSName(c->fsid, name) != 0 || std::strlen(name) >= sizeof c->fsName) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): Unable to locate fsname for fsid %d.\n", c->fsid);
      lastRC = -1;
      return nullptr;
    }
    std::strcpy(c->fsName, name);
  }
  auto* h = new (std::nothrow) fmQueryHandle();
  if (!h) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): memory allocation error.\n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  h->queryType = fmDbQueryObjects;
  h->criteria = c;
  h->db = this;
  // Both states have to be set before walkStart, which picks the first key by them, and before the
  // callback, which matches by them.
  h->hlState = getWildCardState(c->hl, &h->hlLength);
  h->llState = getWildCardState(c->ll, &h->llLength);
  char start[FMDB_KEY_SIZE + 16];
  // Failing to build a start key is not an error here: the walk is left out, and without a direct
  // answer the query has no results.
  const bool haveStart = walkStart(*c, *h, start, sizeof start);
  // Set once a look-up has supplied the answer, which makes the walk unnecessary. It is set even
  // if queueing that answer failed, so the walk cannot overwrite the error in rc.
  bool direct = false;
  int rc = 0;
  if (c->objId) {
    if (fmbDObjectQueryResults* r = QueryObjectVersion(c->objId, nullptr, nullptr, nullptr, nullptr)) {
      if (r->info.groupType == c->groupType) {
        rc = queueObjResult(h, r, 0, 1);
        if (rc != 0) freeQueryResult(r);
        direct = true;
      } else {
        freeQueryResult(r);
      }
    } else if (lastRC != RC_NOT_FOUND) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): Query failed, rc=%d.\n", lastRC);
    }
  } else if (h->hlState == notWildcarded && h->llState == notWildcarded && c->objState == OBJ_STATE_ACTIVE) {
    // Only for an exact ll too: a pattern looked up as a name would answer the one file
    // named like the pattern instead of every name it matches.
    if (fmbDObjectQueryResults* r = QueryActiveObject(c->fsName, c->hl, c->ll)) {
      // The look-up matched only the name and the active state; object type and policy numbers
      // still have to be compared.
      if (objQueryCompare(r->info, *c, this)) {
        rc = queueObjResult(h, r, 0, 1);
        if (rc != 0) freeQueryResult(r);
        direct = true;
      } else {
        freeQueryResult(r);
      }
    } else if (lastRC != RC_NOT_FOUND) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): Query failed, rc=%d.\n", lastRC);
    }
  }
  if (!direct && haveStart) {
    objWalk w{h, this, c};
    rc = dbQuery(objectQueryCallback, start, &w);
    // RC_NO_MORE is how the callback ends a walk early, so it counts as success.
    if (rc == RC_NO_MORE) rc = 0;
    if (rc == 0) orderByIdWithinNames(h);
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): query failed, rc=%d.\n", rc);
    // Frees the results queued so far together with the handle. lastRC is set after this clean-up,
    // so it holds the query's own code.
    fmDbObjDbQueryEnd(h);
    lastRC = rc;
    return nullptr;
  }
  // A look-up above may have left RC_NOT_FOUND in lastRC although the query itself succeeded, for
  // instance when a name has no active version.
  lastRC = 0;
  // The marker closes every successful queue, so a reader learns of the end from a return code,
  // even when there are no results.
  if (const int qrc = queueObjResult(h, nullptr, FMDB_RC_NO_MORE_RESULTS, 1); qrc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbQueryBegin(): error queueing entry: queueQueryResult: rc=%d .\n",
                 qrc);
    fmDbObjDbQueryEnd(h);
    lastRC = qrc;
    return nullptr;
  }
  return h;
}

// Hands out the next queued entry and its code: 0 comes with a result, FMDB_RC_NO_MORE_RESULTS
// marks the normal end and is not logged. The output is cleared first, so a failed call leaves no
// stale pointer with the caller.
int fmDbObjectDatabase::fmDbObjDbGetNextQueryResult(fmQueryHandle* h, fmbDObjectQueryResults** result) {
  if (result) *result = nullptr;
  if (!h || !result) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbGetNextQueryResult(): NULL query handle.\n");
    return -1;
  }
  void* r = nullptr;
  const int rc = h->take(&r);
  if (rc != 0 && rc != FMDB_RC_NO_MORE_RESULTS)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbGetNextQueryResult(): query processing error, rc=%d .\n", rc);
  *result = static_cast<fmbDObjectQueryResults*>(r);
  return rc;
}

// Results still queued are freed here, so a caller may stop reading early. Entries with a non-zero
// rc, such as the end marker, carry no result to free. The handle must not be used afterwards.
void fmDbObjectDatabase::fmDbObjDbQueryEnd(fmQueryHandle* h) {
  if (!h) return;
  for (fmQueryEntry& e : h->queue)
    if (e.rc == 0) freeQueryResult(static_cast<fmbDObjectQueryResults*>(e.result));
  delete h;
}

// Reads the versions entry of a name. The code is returned, and info is written only when it is 0.
// The key copy may be set even after RC_NOT_FOUND or a read error, so the caller has to release it
// then as well: the key with free, the record with delete.
int fmDbObjectDatabase::QueryObjectVersionInfo(const char* fs, const char* hl, const char* ll, objectVersionsDbInfo* info,
                                               char** keyCopy, fmDBRecord** recCopy) {
  if (keyCopy) *keyCopy = nullptr;
  if (recCopy) *recCopy = nullptr;
  if (!fs || !*fs || !hl || !*hl || !ll || !*ll || !info) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersionInfo(): NULL or empty string .\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  char key[FMDB_KEY_SIZE + 16];
  // Id 0 selects the key of the name's versions entry rather than that of a single version.
  if (!buildObjectKey(fs, hl, ll, 0, key, nullptr)) return -1;
  // The key is the caller's also when the name has no entry yet.
  if (keyCopy && !(*keyCopy = strdup(key))) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersionInfo(): string allocation error .\n");
    return RC_NO_MEMORY;
  }
  fmDBRecord rec;
  const int rc = readEntry(key, &rec);
  // Returned without a log message, since a name that has no entry yet is an ordinary case.
  if (rc == RC_NOT_FOUND) return RC_NOT_FOUND;
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersionInfo(): query error: db result code=%d.\n", rc);
    return rc;
  }
  if (recCopy) {
    *recCopy = new (std::nothrow) fmDBRecord(rec);
    if (!*recCopy) {
      if (keyCopy) {
        std::free(*keyCopy);
        *keyCopy = nullptr;
      }
      return RC_NO_MEMORY;
    }
  }
  *info = rec.u.versions;
  return 0;
}

// Goes from an id to its object in two reads: the object-id entry gives fsid, hl and ll, the fsid
// is turned into a name, and these with the id form the key of the object entry. On null, lastRC
// holds the reason.
fmbDObjectQueryResults* fmDbObjectDatabase::QueryObjectVersion(uint64_t objId, char** keyCopy, fmDBRecord** recCopy,
                                                               char** idKeyCopy, fmDBRecord** idRecCopy) {
  if (keyCopy) *keyCopy = nullptr;
  if (recCopy) *recCopy = nullptr;
  if (idKeyCopy) *idKeyCopy = nullptr;
  if (idRecCopy) *idRecCopy = nullptr;
  if (objId == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersion(): invalid object id or NULL pointer.\n");
    lastRC = -1;
    return nullptr;
  }
  // The mutex is recursive because callers such as fmDbObjDbQueryBegin already hold it. It stays
  // locked over both reads, so they are not separated by another holder's work.
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  char idKey[48];
  buildOBJIDKey(objId, idKey);
  fmDBRecord idRec;
  int rc = readEntry(idKey, &idRec);
  if (rc != 0) {
    if (rc == RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersion(): db entry not found.\n");
    else trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersion(): query error: db result code=%d.\n", rc);
    lastRC = rc;
    return nullptr;
  }
  char fs[FMDB_KEY_SIZE];
  // An fsid without a name is reported as RC_NOT_FOUND, the same code as for an unknown id; only
  // the log tells the two apart.
  if (getFSName(idRec.u.objId.fsid, fs) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryObjectVersion(): error locating fsid %d.\n", idRec.u.objId.fsid);
    lastRC = RC_NOT_FOUND;
    return nullptr;
  }
  char key[FMDB_KEY_SIZE + 16];
  if (!buildObjectKey(fs, idRec.u.objId.hl, idRec.u.objId.ll, objId, key, nullptr)) {
    lastRC = -1;
    return nullptr;
  }
  fmDBRecord rec;
  rc = readEntry(key, &rec);
  if (rc != 0) {
    lastRC = rc;
    return nullptr;
  }
  fmbDObjectQueryResults* r = allocQueryResult(fs, idRec.u.objId.hl, idRec.u.objId.ll, &rec.u.object);
  if (!r) {
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  bool failed = false;
  // Each requested copy is a separate allocation that passes to the caller on success: keys are
  // released with free, records with delete.
  if (keyCopy && !(*keyCopy = strdup(key))) failed = true;
  if (recCopy && !(*recCopy = new (std::nothrow) fmDBRecord(rec))) failed = true;
  if (idKeyCopy && !(*idKeyCopy = strdup(idKey))) failed = true;
  if (idRecCopy && !(*idRecCopy = new (std::nothrow) fmDBRecord(idRec))) failed = true;
  if (failed) {
    if (keyCopy) std::free(*keyCopy);
    if (recCopy) delete *recCopy;
    if (idKeyCopy) std::free(*idKeyCopy);
    if (idRecCopy) delete *idRecCopy;
    freeQueryResult(r);
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  lastRC = 0;
  return r;
}

// Finds the active version through the id kept in the name's versions entry, then loads it by that
// id.
fmbDObjectQueryResults* fmDbObjectDatabase::QueryActiveObject(const char* fs, const char* hl, const char* ll) {
  if (!fs || !*fs || !hl || !*hl || !ll || !*ll) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryActiveObject(): NULL or empty string .\n");
    lastRC = -1;
    return nullptr;
  }
  objectVersionsDbInfo v;
  const int rc = QueryObjectVersionInfo(fs, hl, ll, &v, nullptr, nullptr);
  if (rc != 0) {
    if (rc == RC_NOT_FOUND)
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "QueryActiveObject(): object not found .\n");
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryActiveObject(): error querying object version information, rc=%d .\n", rc);
    // QueryObjectVersionInfo returns its code, so it is stored here for callers who see only a
    // null pointer.
    lastRC = rc;
    return nullptr;
  }
  // Id 0 means the name has an entry but no active version. It yields RC_NOT_FOUND like an unknown
  // name, a code that fmDbObjDbQueryBegin does not log as a failure.
  if (v.activeObjId == 0) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "QueryActiveObject(): no active version exists .\n");
    lastRC = RC_NOT_FOUND;
    return nullptr;
  }
  fmbDObjectQueryResults* r = QueryObjectVersion(v.activeObjId, nullptr, nullptr, nullptr, nullptr);
  if (!r) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "QueryActiveObject(): error querying object version, rc=%d .\n", lastRC);
  return r;
}

void TRACEQUERYRESULT(const fmbDObjectQueryResults* r) {
  // Tested first, so that no strings are built while the trace class is off.
  if (!TR_FMDB_OBJDB || !r) return;
  const objectDbInfo& o = r->info;
  // Bounded by the field size, because the fixed name fields may lack a terminating zero.
  auto text = [](const char* s, size_t n) { return std::string(s, strnlen(s, n)); };
  auto shown = [](const std::string& s) { return s.empty() ? std::string("(not set)") : s; };
  // Ids are shown as high and low halves: 4,294,967,301, which is 2^32 + 5, appears as 1.5.
  auto hi = [](uint64_t v) { return static_cast<int>(v >> 32); };
  auto lo = [](uint64_t v) { return static_cast<int>(v & 0xffffffffu); };
  // Each date needs its own buffer, since both texts are used in the same call.
  char d1[40], d2[40];
  // The temporary strings behind the c_str() pointers live until the end of this full expression,
  // which covers the call. Any state other than active is labelled "Inactive"; the hexadecimal
  // value beside it shows the real one.
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
           "\n   fs           = %s\n   hl           = %s\n   ll           = %s\n   object id    = %d.%d\n   group id     = "
           "%d.%d\n   group leader = %d\n   obj state    = 0x%02x (%s)\n   obj type     = 0x%02x\n   group type   = "
           "0x%02x\n   owner        = %s\n   domain       = %s\n   mc name      = %s\n   cg name      = %s\n   Insert "
           "Date  = %s\n   Expire Date  = %s\n   obj info len = %d\n\n",
           r->fsName ? r->fsName : "", r->hl ? r->hl : "", r->ll ? r->ll : "", hi(o.objId), lo(o.objId), hi(o.groupId),
           lo(o.groupId), o.groupLeader, o.objState, o.objState == OBJ_STATE_ACTIVE ? "Active" : "Inactive", o.objType,
           o.groupType, shown(text(o.owner, sizeof o.owner)).c_str(), shown(text(o.domain, sizeof o.domain)).c_str(),
           shown(text(o.mcName, sizeof o.mcName)).c_str(), shown(text(o.cgName, sizeof o.cgName)).c_str(),
           fmDbDateText(&o.insertDate, d1, sizeof d1), fmDbDateText(&o.expireDate, d2, sizeof d2), o.objInfoLength);
}
