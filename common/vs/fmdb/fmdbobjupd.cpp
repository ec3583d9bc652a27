// Object database writes: inserting, updating and expiring versions; version lists,
// groups and rebinding; deleting, cleaning a file space and renaming.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbobj.h"

namespace {

// Treats null and empty alike. Used for names that must not be empty, while owner and policy names
// in the insert are tested for null only, because empty ones are allowed there.
bool noText(const char* s) { return !s || !*s; }

// Makes a version list the owner of its results: deleting the list frees them. A result that could
// not be inserted is not covered and has to be freed by hand.
void ObjListDestructor(void* data) { freeQueryResult(static_cast<fmbDObjectQueryResults*>(data)); }

// Frees the member and its query result but not its subList, so a list that may hold sub-lists has
// to go through freeGroupMemberList rather than straight to delete_LinkedList.
void MemberListDestructor(void* data) {
  auto* m = static_cast<groupMember_t*>(data);
  if (!m) return;
  freeQueryResult(m->result);
  delete m;
}

// Calls f with the data of each node in list order. There is no way to break off: callers that
// stop at the first error keep an rc outside and return at once while it is set. The next node is
// looked up from the current one after f returns, so f must not remove that node.
template <class F>
void forEach(LinkedList_t* list, F f) {
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) f(list->llGetData(list, n));
}

// Owns the key and record copies that the query methods hand out through their pointer arguments.
// Keys are released with free and records with delete, so the two kinds must not be mixed. Use a
// fresh one for each query, since a second query into the same holder would lose the first set,
// and never copy one, since both copies would free the same memory.
struct Copies {
  char* key = nullptr;
  fmDBRecord* rec = nullptr;
  char* idKey = nullptr;
  fmDBRecord* idRec = nullptr;
  ~Copies() {
    std::free(key);
    delete rec;
    std::free(idKey);
    delete idRec;
  }
};

}  // namespace

// Frees a group tree from the bottom up, sub-lists before the list that refers to them. A null
// list is accepted.
void freeGroupMemberList(LinkedList_t* list) {
  if (!list) return;
  forEach(list, [](void* d) {
    auto* m = static_cast<groupMember_t*>(d);
    if (m->subList) {
      freeGroupMemberList(m->subList);
      // Cleared so that no member still points at a freed list when the list itself is deleted.
      m->subList = nullptr;
    }
  });
  delete_LinkedList(list);
}

// Adds a new active version of an object and returns its id, or 0 with lastRC set. Two entries
// describe the object: the version itself, keyed by names and id, and a versions entry, keyed by
// the same names with id 0, that holds the count, the oldest version and the active one. The
// version is written first, then the former active version is made inactive, and the versions
// entry comes last, so it does not name an active id that was never stored.
uint64_t fmDbObjectDatabase::fmDbObjDbInsertObject(const char* fs, const char* hl, const char* ll, uint8_t objType,
                                                   uint8_t groupType, uint8_t groupLeader, uint64_t groupId,
                                                   uint16_t infoLength, const char* owner, const char* domain, const char* mc,
                                                   const char* cg, const unsigned char* info) {
  // info must not be null even when infoLength is 0; callers without object information pass an
  // empty buffer.
  if (noText(fs) || noText(hl) || noText(ll) || !owner || !domain || !mc || !cg || !info) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): NULL or Empty string .\n");
    lastRC = -1;
    return 0;
  }
  // A name exactly as long as its field is refused too, because the terminator needs the last
  // byte: a field of 64 takes at most 63 characters.
  if (infoLength > FMDB_OBJINFO_MAX || std::strlen(owner) >= sizeof(objectDbInfo::owner) ||
      std::strlen(domain) >= sizeof(objectDbInfo::domain) || std::strlen(mc) >= sizeof(objectDbInfo::mcName) ||
      std::strlen(cg) >= sizeof(objectDbInfo::cgName)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB,
                 "fmDbObjDbInsertObject(): object information or a name longer than its field for '%s%s'.\n", hl, ll);
    lastRC = RC_INVALID_PARM;
    return 0;
  }
  bool rebind = false;
  uint64_t id;
  {
    std::lock_guard<std::recursive_mutex> g(operationMutex);
    fmDBRecord vrec;
    char vkey[FMDB_KEY_SIZE + 16];
    // Id 0 in the key selects the versions entry for this name instead of a single version.
    if (!buildObjectKey(fs, hl, ll, 0, vkey, nullptr)) {
      lastRC = RC_INVALID_PARM;
      return 0;
    }
    int rc = readEntry(vkey, &vrec);
    bool first = false;
    uint64_t previous = 0;
    if (rc == 0) {
      previous = vrec.u.versions.activeObjId;
      // An empty class name asks for no rebind. Otherwise a class that differs from the active one
      // means the older versions must follow the new one, which is done after the entries are
      // written.
      if (*mc && std::strcmp(mc, vrec.u.versions.activeMCName) != 0) {
        rebind = true;
        TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
                     "fmDbObjDbInsertObject(): specified mngmnt class %s differs from active mngmnt class %s, object will be "
                     "rebound.\n",
                     mc, vrec.u.versions.activeMCName);
      }
    } else if (rc == RC_NOT_FOUND) {
      // Not found is the normal case for a new name and starts a fresh versions record; other
      // errors end the insert before anything is changed.
      first = true;
      fmDbInitRecord(&vrec, fmDbEntryVersions);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): query failure, db result = %d .\n", rc);
      lastRC = rc;
      return 0;
    }
    if (first) rebind = false;
    id = createObjId(fs, hl, ll);
    if (id == 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject():  error creating object id .\n");
      lastRC = -1;
      return 0;
    }
    nfDate now;
    fmDbNow(&now);
    fmDBRecord orec;
    fmDbInitRecord(&orec, fmDbEntryObject);
    objectDbInfo& o = orec.u.object;
    o.objState = OBJ_STATE_ACTIVE;
    o.insertDate = now;
    o.objInfoLength = infoLength;
    o.objType = objType;
    o.objId = id;
    o.groupId = groupId;
    // An object put into a group takes group type 2 whatever the caller passed. The caller's type
    // counts only with group id 0, as for a top leader inserted with type 2 and no group.
    o.groupType = groupId ? 2 : groupType;
    o.groupLeader = groupLeader;
    fmDbCopyText(o.owner, sizeof o.owner, owner);
    fmDbCopyText(o.domain, sizeof o.domain, domain);
    fmDbCopyText(o.mcName, sizeof o.mcName, mc);
    fmDbCopyText(o.cgName, sizeof o.cgName, cg);
    if (infoLength) std::memcpy(o.objInfo, info, infoLength);
    if (TR_FMDB_OBJDB && infoLength) {
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "Dump of objInfo (%d bytes):\n", static_cast<int>(infoLength));
      trPrintFormattedDump(o.objInfo, infoLength, 16);
    }
    // The key with the real id gives each version its own entry. The build also fills the key
    // component info in the record header, so it has to come before the write.
    buildObjectKey(fs, hl, ll, id, keyBuffer, &orec.head.keyInfo);
    rc = dbUpdEntry(keyBuffer, &orec);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject():  update failed, db result code=%d .\n", rc);
      lastRC = rc;
      return 0;
    }
    // The oldest version is set only for a new name. Later inserts leave it alone, because a new
    // version cannot be older than those already there.
    if (first) {
      vrec.u.versions.oldestObjId = id;
      vrec.u.versions.oldestInsertDate = now;
    } else if (previous) {
      // previous is 0 when the last active version was expired; then there is nothing to make
      // inactive. Otherwise the former active version gets the insert time of the new one as its
      // expire date, so one ends where the other starts.
      char pkey[FMDB_KEY_SIZE + 16];
      fmDBRecord prec;
      buildObjectKey(fs, hl, ll, previous, pkey, nullptr);
      rc = readEntry(pkey, &prec);
      if (rc == 0) {
        prec.u.object.objState = OBJ_STATE_INACTIVE;
        prec.u.object.expireDate = now;
        rc = dbUpdEntry(pkey, &prec);
        if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): update failure, db result = %d .\n", rc);
      } else {
        trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): query failure, db result = %d .\n", rc);
      }
      if (rc != 0) {
        lastRC = rc;
        return 0;
      }
    }
    // Inactive versions remain counted: three inserts under one name give 3, although just one
    // version is active.
    ++vrec.u.versions.numVersions;
    vrec.u.versions.activeObjId = id;
    // Cleared first so that no bytes of a longer former name stay behind the new one in the stored
    // record.
    std::memset(vrec.u.versions.activeMCName, 0, sizeof vrec.u.versions.activeMCName);
    fmDbCopyText(vrec.u.versions.activeMCName, sizeof vrec.u.versions.activeMCName, mc);
    buildObjectKey(fs, hl, ll, 0, vkey, &vrec.head.keyInfo);
    rc = dbUpdEntry(vkey, &vrec);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject():  update failed, db result code=%d .\n", rc);
      lastRC = rc;
      return 0;
    }
    lastRC = 0;
  }
  // Runs after the block above has released operationMutex. The new version already carries the
  // class, so RebindObjectVersion finds nothing to do for it and the work falls on the older ones.
  if (rebind) {
    policyDbInfo mcInfo, cgInfo;
    fsDbInfo fi;
    // The rebind takes numbers while the insert was given names, so class, copy group and file
    // space are looked up first. The steps are chained through rc, and the first failure skips the
    // rest.
    int rc = getPolicyInfo(domain, mc, cg, fmDbEntryMgmtClass, &mcInfo);
    if (rc == 0) rc = getPolicyInfo(domain, mc, cg, fmDbEntryCopyGroup, &cgInfo);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject():  GetPolicyInfo(): rc=%d .\n", rc);
    if (rc == 0 && (rc = getFSInfo(fs, &fi)) != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject():  getFSInfo(): rc=%d .\n", rc);
    if (rc == 0 && (rc = fmDbObjDbRebind(fi.fsid, hl, ll, OBJ_TYPE_ANY, cgInfo.cgNumber, mcInfo.mcNumber)) != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): fmDbObjDbRebind(): rc=%d .\n", rc);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbInsertObject(): rebind failed .\n");
    // A failed rebind is logged but does not undo the insert: the object is stored, so the caller
    // still gets its id and a lastRC of 0.
    lastRC = 0;
  }
  return id;
}

// Returns the versions of exactly one object, active and inactive, and fills info from its
// versions entry. The caller owns the list and releases it with delete_LinkedList. Null means
// failure with the reason in lastRC, where RC_NOT_FOUND stands for an unknown name. The list can
// also be empty but not null, when the versions entry exists without any version, and callers have
// to allow for that.
LinkedList_t* fmDbObjectDatabase::fmDbObjDbLoadObjectVersionList(const char* fs, const char* hl, const char* ll,
                                                                 objectVersionsDbInfo* info) {
  if (noText(fs) || noText(hl) || noText(ll) || !info) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbLoadObjectVersionList(): Empty string or NULL pointer .\n");
    lastRC = -1;
    return nullptr;
  }
  int rc = QueryObjectVersionInfo(fs, hl, ll, info, nullptr, nullptr);
  if (rc != 0) {
    if (rc == RC_NOT_FOUND)
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbLoadObjectVersionList(): Specified object not found.\n");
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbLoadObjectVersionList(): QueryVersionsInfo: rc=%d.\n", rc);
    lastRC = rc;
    return nullptr;
  }
  LinkedList_t* list = new_LinkedList(ObjListDestructor, 0);
  if (!list) {
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  auto c = std::make_unique<fmDbObjectQueryCriteria>();
  std::memset(c.get(), 0, sizeof *c);
  // A name cut to fit its field could match another object, so a failed copy ends the load.
  if (!fmDbCopyText(c->fsName, sizeof c->fsName, fs) || !fmDbCopyText(c->hl, sizeof c->hl, hl) ||
      !fmDbCopyText(c->ll, sizeof c->ll, ll)) {
    delete_LinkedList(list);
    lastRC = RC_INVALID_PARM;
    return nullptr;
  }
  c->objState = OBJ_STATE_ANY;
  c->objType = OBJ_TYPE_ANY;
  // The names are matched exactly, wildcard characters included.
  fmQueryHandle* h = fmDbObjDbQueryBegin(c.get());
  if (!h) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbLoadObjectVersionList(): fmDbObjDbQueryBegin(): rc=%d .\n", lastRC);
    delete_LinkedList(list);
    return nullptr;
  }
  // Has to be set between opening the query and fetching the first result, as it changes how the
  // high-level name is compared.
  h->hlState = notWildcarded;
  fmbDObjectQueryResults* r;
  while ((rc = fmDbObjDbGetNextQueryResult(h, &r)) == 0) {
    // Second check on both names, since a low-level name holding a wildcard character may still
    // bring in neighbours. With an object called \A* the query could also return \AB, which is
    // dropped here.
    if (std::strcmp(r->hl, hl) != 0 || std::strcmp(r->ll, ll) != 0) {
      freeQueryResult(r);
      continue;
    }
    // The list takes over the result only if the insert succeeds; until then it has to be freed
    // here.
    if (!list->llInsertAtBottom(list, r)) {
      freeQueryResult(r);
      rc = RC_NO_MEMORY;
      break;
    }
  }
  fmDbObjDbQueryEnd(h);
  // Running out of results is the one good end of the loop. After any other code the list may be
  // incomplete, and a partial list would mislead callers that count or delete by it, so it is
  // thrown away.
  if (rc != FMDB_RC_NO_MORE_RESULTS) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbLoadObjectVersionList(): GetNextQueryResult(): rc=%d .\n", rc);
    delete_LinkedList(list);
    lastRC = rc;
    return nullptr;
  }
  lastRC = 0;
  return list;
}

// Changes owner, object information or both, as chosen by the bits in actions, in the versions of
// one object that fit the type and copy group. The loaded list only selects the versions: each one
// is read again with its key and full record, altered in that copy and written back. The first
// error ends the loop, and versions written before it keep their new values.
int fmDbObjectDatabase::fmDbObjDbUpdateObject(uint32_t fsid, const char* hl, const char* ll, uint8_t objType,
                                              uint32_t cgNumber, uint16_t actions, const char* owner, uint16_t infoLength,
                                              const unsigned char* info) {
  // The tests form one chain so that a single message is reported. A null owner is fine unless
  // OBJUPD_OWNER is set, but an owner that is given must fit its field even when it is not going
  // to be stored.
  const char* bad = nullptr;
  if (noText(hl) || noText(ll))
    bad = "fmDbObjDbUpdateObject(): NULL or empty string specified .\n";
  else if (fsid == 0)
    bad = "fmDbObjDbUpdateObject(): Invalid fsid %d specified .\n";
  else if ((actions & OBJUPD_OWNER) && !owner)
    bad = "fmDbObjDbUpdateObject(): Null owner specified\n";
  else if (!(actions & (OBJUPD_OWNER | OBJUPD_OBJINFO)))
    bad = "fmDbObjDbUpdateObject(): Invalid action vector 02x%02x.\n";
  else if ((actions & OBJUPD_OBJINFO) && (infoLength == 0 || infoLength > FMDB_OBJINFO_MAX || !info))
    bad = "fmDbObjDbUpdateObject(): Null objinfo or invalid objinfo length\n";
  else if (owner && std::strlen(owner) >= sizeof(objectDbInfo::owner))
    bad = "fmDbObjDbUpdateObject(): invalid argument.\n";
  if (bad) {
    // Each text takes at most one value: the fsid or the action vector.
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, bad, fsid == 0 ? static_cast<unsigned>(fsid) : unsigned{actions});
    return lastRC = -1;
  }
  char fs[FMDB_KEY_SIZE], cg[64] = "";
  // Callers pass numbers, while entries are keyed by file space name and hold the copy group's
  // name, so both are translated first.
  int rc = getFSName(fsid, fs);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbUpdateObject(): Error %d looking up fsid %d .\n", rc, fsid);
    return lastRC = rc;
  }
  if (cgNumber && (rc = getPolNameByNumber(cgNumber, cg, fmDbEntryCopyGroup)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbUpdateObject(): Error %d looking up copy group %d .\n", rc,
                 cgNumber);
    return lastRC = rc;
  }
  objectVersionsDbInfo vi;
  LinkedList_t* list = fmDbObjDbLoadObjectVersionList(fs, hl, ll, &vi);
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbUpdateObject(): Error %d looking loading versions list .\n",
                 lastRC);
    return lastRC;
  }
  rc = 0;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n && rc == 0; n = list->llGetNextItem(list, n)) {
    auto* r = static_cast<fmbDObjectQueryResults*>(list->llGetData(list, n));
    if (!matchObjectType(r->info.objType, objType) || std::strcmp(r->info.cgName, cg) != 0) {
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__,
               "fmDbObjDbUpdateObject(): object %llu (type %d, copy group '%s') does not match, not updated.\n",
               static_cast<unsigned long long>(r->info.objId), static_cast<int>(r->info.objType), r->info.cgName);
      continue;
    }
    // Declared inside the loop so that key and record of one version are released before the next
    // is read.
    Copies cp;
    fmbDObjectQueryResults* q = QueryObjectVersion(r->info.objId, &cp.key, &cp.rec, nullptr, nullptr);
    if (!q) {
      // Guards against a failed query that left lastRC at 0, which would otherwise be returned as
      // success.
      rc = lastRC ? lastRC : -1;
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbUpdateObject(): QueryObjectVersion: rc=%d.\n", rc);
      break;
    }
    // The result only showed that the version exists. The key and record in cp are separate copies
    // and remain valid.
    freeQueryResult(q);
    objectDbInfo& o = cp.rec->u.object;
    if (actions & OBJUPD_OWNER) {
      // Clears the whole field, so a shorter owner leaves no remains of the old one in the record.
      std::memset(o.owner, 0, sizeof o.owner);
      fmDbCopyText(o.owner, sizeof o.owner, owner);
    }
    if (actions & OBJUPD_OBJINFO) {
      // Length and bytes change together. Bytes past the new length may be left from longer
      // information, so readers must go by objInfoLength.
      o.objInfoLength = infoLength;
      std::memcpy(o.objInfo, info, infoLength);
    }
    rc = dbUpdEntry(cp.key, cp.rec);
    if (rc != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbUpdateObject(): db update failed, db result code=%d .\n", rc);
  }
  delete_LinkedList(list);
  return lastRC = rc;
}

// Makes the active version of an object inactive without deleting it: the version stays stored and
// counted, but the versions entry no longer names an active one. A later insert then finds no
// previous version to deactivate.
int fmDbObjectDatabase::fmDbObjDbExpireObject(uint32_t fsid, const char* hl, const char* ll, uint32_t cgNumber,
                                              uint8_t objType) {
  if (noText(hl) || noText(ll)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): NULL or empty string specified.\n");
    return lastRC = -1;
  }
  if (fsid == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): Invalid fsid %d specified .\n", fsid);
    return lastRC = -1;
  }
  char fs[FMDB_KEY_SIZE], cg[64] = "";
  int rc = getFSName(fsid, fs);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): Error %d looking up fsid %d .\n", rc, fsid);
    return lastRC = rc;
  }
  if (cgNumber && (rc = getPolNameByNumber(cgNumber, cg, fmDbEntryCopyGroup)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExireObject(): Error %d looking up copy group %d .\n", rc,
                 cgNumber);
    return lastRC = rc;
  }
  objectVersionsDbInfo vi;
  Copies vc;
  // vi is for reading; the changed values have to go into vc.rec, which is the record written back
  // under vc.key.
  rc = QueryObjectVersionInfo(fs, hl, ll, &vi, &vc.key, &vc.rec);
  if (rc == RC_NOT_FOUND) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbExpireObject(): Specified object not found.\n");
    return lastRC = rc;
  }
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): QueryVersionInfo(): rc=%d .\n", rc);
    return lastRC = rc;
  }
  // An object that is already expired counts as success, so expiring twice does no harm and the
  // second call writes nothing.
  if (vi.activeObjId == 0) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbExpireObject(): An active version doesn't exist .\n");
    return lastRC = 0;
  }
  Copies oc;
  fmbDObjectQueryResults* q = QueryObjectVersion(vi.activeObjId, &oc.key, &oc.rec, nullptr, nullptr);
  if (!q) {
    rc = lastRC ? lastRC : -1;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): QueryObjectVersion(): rc=%d.\n", rc);
    return lastRC = rc;
  }
  freeQueryResult(q);
  objectDbInfo& o = oc.rec->u.object;
  // A copy group number of 0 means any copy group. If the group or type differs, the object is
  // reported as not found and stays active.
  if ((cgNumber && std::strcmp(o.cgName, cg) != 0) || !matchObjectType(o.objType, objType)) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbExpireObject(): Specified object type doesn't match .\n");
    return lastRC = RC_NOT_FOUND;
  }
  o.objState = OBJ_STATE_INACTIVE;
  // The version goes first and the versions entry only if that worked, so a failed first write
  // leaves the versions entry still naming the version as active.
  rc = dbUpdEntry(oc.key, oc.rec);
  if (rc == 0) {
    vc.rec->u.versions.activeObjId = 0;
    rc = dbUpdEntry(vc.key, vc.rec);
  }
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbExpireObject(): db update failed, db result code=%d .\n", rc);
  return lastRC = rc;
}

// Loads a group as a tree: one list per leader, with the list of a nested leader hanging on its
// member as subList. Outside callers pass level 0, and each step down adds 1. For groupTest's tree
// the first list holds the top leader, its three members and the level 2 leader, all at level 1,
// and the level 2 leader's members follow in its subList. Release the result with
// freeGroupMemberList.
LinkedList_t* fmDbObjectDatabase::LoadGroupMemberList(uint64_t leader, uint16_t level) {
  const uint16_t myLevel = static_cast<uint16_t>(level + 1);
  if (leader == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): Invalid object id .\n");
    lastRC = -1;
    return nullptr;
  }
  fmbDObjectQueryResults* lr = QueryObjectVersion(leader, nullptr, nullptr, nullptr, nullptr);
  if (!lr) {
    if (lastRC != RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): QueryObjectVersion(): rc=%d.\n", lastRC);
    return nullptr;
  }
  if (!lr->info.groupLeader) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): The specified object isn't a group leader .\n");
    freeQueryResult(lr);
    lastRC = -1;
    return nullptr;
  }
  LinkedList_t* list = new_LinkedList(MemberListDestructor, 0);
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): memory allocation error. \n");
    freeQueryResult(lr);
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  auto c = std::make_unique<fmDbObjectQueryCriteria>();
  std::memset(c.get(), 0, sizeof *c);
  // Copied now because lr may be freed before the query starts. The search stays within the
  // leader's own file space.
  fmDbCopyText(c->fsName, sizeof c->fsName, lr->fsName);
  c->groupId = leader;
  c->objState = OBJ_STATE_ANY;
  // With the type and state filters wide open, the group id alone decides which objects are
  // members.
  c->groupType = OBJ_GROUP_TYPE_ANY;
  c->objType = OBJ_TYPE_ANY;
  // Only the outermost list starts with the leader itself. A nested leader is already a member of
  // the list above, and adding it again would have it deleted or rebound twice. At level 1 the
  // list takes over lr; deeper down it is freed.
  if (myLevel == 1) {
    auto* m = new (std::nothrow) groupMember_t{lr, 1, nullptr};
    if (!m || !list->llInsertAtBottom(list, m)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): memory allocation error. \n");
      delete m;
      freeQueryResult(lr);
      delete_LinkedList(list);
      lastRC = RC_NO_MEMORY;
      return nullptr;
    }
  } else {
    freeQueryResult(lr);
  }
  fmQueryHandle* h = fmDbObjDbQueryBegin(c.get());
  if (!h) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): Query failed, rc=%d .\n", lastRC);
    delete_LinkedList(list);
    return nullptr;
  }
  int rc;
  bool anyLeader = false;
  fmbDObjectQueryResults* r;
  while ((rc = fmDbObjDbGetNextQueryResult(h, &r)) == 0) {
    // On success the member owns r and the list owns the member. If either step fails, both are
    // freed by hand before the loop ends.
    auto* m = new (std::nothrow) groupMember_t{r, myLevel, nullptr};
    if (!m || !list->llInsertAtBottom(list, m)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "LoadGroupMemberList(): memory allocation error. \n");
      delete m;
      freeQueryResult(r);
      rc = RC_NO_MEMORY;
      break;
    }
    // Remembered so that a group of plain members is spared the second pass.
    if (r->info.groupLeader) anyLeader = true;
  }
  fmDbObjDbQueryEnd(h);
  if (rc != FMDB_RC_NO_MORE_RESULTS) {
    freeGroupMemberList(list);
    lastRC = rc;
    return nullptr;
  }
  // Sub-lists stop at level 64: a group that, through damaged entries, holds its own
  // leader further down would otherwise recurse until the stack overflows.
  if (anyLeader && myLevel < 64) {
    // Sub-lists are loaded only after the member query has been closed, so nested levels do not
    // hold one open query each.
    forEach(list, [&](void* d) {
      auto* m = static_cast<groupMember_t*>(d);
      // The first list contains the leader itself, which is flagged as a leader too; without the
      // id test it would load its own group again and again.
      if (m->result->info.objId != leader && m->result->info.groupLeader) m->subList = LoadGroupMemberList(m->result->info.objId, myLevel);
    });
  }
  lastRC = 0;
  return list;
}

// Puts an existing object into a group by writing the leader's id into it. The leader's entry is
// only read, as membership is recorded in the member alone. The lock keeps deletions and renames
// out between the lookups and the write.
int fmDbObjectDatabase::fmDbObjDbAssignToGroup(uint64_t groupId, uint64_t objId, uint8_t groupType) {
  std::lock_guard<std::recursive_mutex> g(deleteRenameMutex);
  // Ids are written as their high and low 32-bit halves.
  const auto hi = [](uint64_t v) { return static_cast<unsigned>(v >> 32); };
  // For example, id 4294967298 is 2^32 + 2 and is written as 1.2.
  const auto lo = [](uint64_t v) { return static_cast<unsigned>(v & 0xffffffffu); };
  // The member always takes group type 2: the type asked for is only traced.
  TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbAssignToGroup(): assigning objid %u.%u to group %u.%u, group type %d\n",
           hi(objId), lo(objId), hi(groupId), lo(groupId), static_cast<int>(groupType));
  fmbDObjectQueryResults* lr = QueryObjectVersion(groupId, nullptr, nullptr, nullptr, nullptr);
  if (!lr) {
    lastRC = lastRC ? lastRC : RC_NOT_FOUND;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbAssignToGroup(): Error locating db entry for objid %d.%d, rc=%d .\n", hi(groupId),
                 lo(groupId), lastRC);
    return lastRC;
  }
  // Saved before the result is freed. Without this test objects could be assigned to a group that
  // LoadGroupMemberList would refuse to load.
  const bool leader = lr->info.groupLeader != 0;
  freeQueryResult(lr);
  if (!leader) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbAssignToGroup(): Entry for specified groupid %d.%d is not a group leader .\n",
                 hi(groupId), lo(groupId));
    return lastRC = -1;
  }
  Copies cp;
  fmbDObjectQueryResults* r = QueryObjectVersion(objId, &cp.key, &cp.rec, nullptr, nullptr);
  if (!r) {
    lastRC = lastRC ? lastRC : RC_NOT_FOUND;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbAssignToGroup(): Error locating db entry for objid %d.%d, rc=%d .\n",
                 hi(objId), lo(objId), lastRC);
    return lastRC;
  }
  freeQueryResult(r);
  // The groupLeader flag is left as it is, so assigning a leader nests its whole group under the
  // new one.
  cp.rec->u.object.groupId = groupId;
  cp.rec->u.object.groupType = 2;
  const int rc = dbUpdEntry(cp.key, cp.rec);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbAssignToGroup(): db update failed, db result code=%d .\n", rc);
  return lastRC = rc;
}

// Binds one version to a management class. The class name is held in two places, in each version
// and, for the active one, in the versions entry that the insert compares against, so an active
// version needs both written.
int fmDbObjectDatabase::RebindObjectVersion(uint64_t objId, const char* mc) {
  if (objId == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): Invalid object id specified .\n");
    return lastRC = -1;
  }
  if (noText(mc)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): NULL or empty management class name .\n");
    return lastRC = -1;
  }
  // A name longer than the record's field would be cut: the version would be bound to a
  // class that does not exist.
  if (std::strlen(mc) >= sizeof(objectDbInfo::mcName)) return lastRC = -1;
  Copies cp;
  fmbDObjectQueryResults* r = QueryObjectVersion(objId, &cp.key, &cp.rec, nullptr, nullptr);
  if (!r) {
    lastRC = lastRC ? lastRC : RC_NOT_FOUND;
    if (lastRC != RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): QueryActiveObject(): rc=%d .\n", lastRC);
    return lastRC;
  }
  // Copied because the result is freed next and the names are needed again to find the versions
  // entry.
  std::string fs = r->fsName, hl = r->hl, ll = r->ll;
  freeQueryResult(r);
  objectDbInfo& o = cp.rec->u.object;
  // Already bound to this class: success without a write. This makes it cheap to run a rebind over
  // versions of which some are done.
  if (std::strcmp(o.mcName, mc) == 0) return lastRC = 0;
  std::memset(o.mcName, 0, sizeof o.mcName);
  fmDbCopyText(o.mcName, sizeof o.mcName, mc);
  int rc = dbUpdEntry(cp.key, cp.rec);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): db update failed, db result code=%d .\n", rc);
  // An inactive version has no say in activeMCName; writing its class there would make the next
  // insert compare with the wrong one.
  if (rc == 0 && o.objState == OBJ_STATE_ACTIVE) {
    objectVersionsDbInfo vi;
    Copies vc;
    rc = QueryObjectVersionInfo(fs.c_str(), hl.c_str(), ll.c_str(), &vi, &vc.key, &vc.rec);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): Error %d looking up version info .\n", rc);
    } else {
      std::memset(vc.rec->u.versions.activeMCName, 0, sizeof vc.rec->u.versions.activeMCName);
      fmDbCopyText(vc.rec->u.versions.activeMCName, sizeof vc.rec->u.versions.activeMCName, mc);
      rc = dbUpdEntry(vc.key, vc.rec);
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindObjectVersion(): db update failed, db result code=%d .\n", rc);
    }
  }
  return lastRC = rc;
}

// Rebinds a loaded group tree, each member before its sub-list, and stops at the first error. The
// leader heads the outermost list and so is rebound with its members. level serves the trace only.
int fmDbObjectDatabase::RebindGroup(LinkedList_t* list, const char* mc, uint16_t level) {
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindGroup(): NULL group list, returning (level %d) .\n", level);
    return lastRC = -1;
  }
  int rc = 0;
  forEach(list, [&](void* d) {
    if (rc) return;
    auto* m = static_cast<groupMember_t*>(d);
    rc = RebindObjectVersion(m->result->info.objId, mc);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "RebindGroup(): RebindObjectVersion(): rc=%d .\n", rc);
    if (rc == 0 && m->subList) rc = RebindGroup(m->subList, mc, static_cast<uint16_t>(level + 1));
  });
  return lastRC = rc;
}

// Rebinds the versions of one object that fit the type and copy group, after turning the numbers
// into names. A version that leads a group takes the whole group along, so leader and members end
// up in the same class.
int fmDbObjectDatabase::fmDbObjDbRebind(uint32_t fsid, const char* hl, const char* ll, uint8_t objType, uint32_t cgNumber,
                                        uint32_t mcNumber) {
  const char* bad = nullptr;
  if (noText(hl) || noText(ll))
    bad = "fmDbObjDbRebind(): NULL or empty string specified .\n";
  else if (fsid == 0)
    bad = "fmDbObjDbRebind(): Invalid fsid %d specified .\n";
  else if (mcNumber == 0)
    bad = "fmDbObjDbRebind(): Invalid mcnum %d specified .\n";
  if (bad) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, bad, 0);  // the value shown is the one found to be 0
    return lastRC = -1;
  }
  char fs[FMDB_KEY_SIZE], cg[64] = "", mc[64];
  int rc = getFSName(fsid, fs);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRebind(): Error %d looking up fsid %d .\n", rc, fsid);
    return lastRC = rc;
  }
  if (cgNumber && (rc = getPolNameByNumber(cgNumber, cg, fmDbEntryCopyGroup)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRebind(): Error %d looking up copy group %d .\n", rc, cgNumber);
    return lastRC = rc;
  }
  if ((rc = getPolNameByNumber(mcNumber, mc, fmDbEntryMgmtClass)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRebind(): Error %d looking up management class %d .\n", rc, mcNumber);
    return lastRC = rc;
  }
  objectVersionsDbInfo vi;
  // The list holds copies of the entries, so rewriting them while it is walked does not disturb
  // the loop.
  LinkedList_t* list = fmDbObjDbLoadObjectVersionList(fs, hl, ll, &vi);
  if (!list) {
    if (lastRC == RC_NOT_FOUND)
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbRebind(): Object not found .\n");
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRebind(): Error %d looking loading versions list .\n", lastRC);
    return lastRC;
  }
  rc = 0;
  forEach(list, [&](void* d) {
    if (rc) return;
    auto* r = static_cast<fmbDObjectQueryResults*>(d);
    if (!matchObjectType(r->info.objType, objType) || std::strcmp(r->info.cgName, cg) != 0) {
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "fmDbObjDbRebind(): object version doesn't match search criteria, mc not updated.\n");
      return;
    }
    if (r->info.groupLeader) {
      // Level 0 makes the list begin with the leader, so this branch needs no separate call for
      // the version itself.
      LinkedList_t* members = LoadGroupMemberList(r->info.objId, 0);
      if (!members) {
        rc = lastRC ? lastRC : -1;
        trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRebind(): LoadGroupMemberList(): rc=%d.\n", rc);
        return;
      }
      rc = RebindGroup(members, mc, 0);
      freeGroupMemberList(members);
    } else {
      rc = RebindObjectVersion(r->info.objId, mc);
    }
  });
  delete_LinkedList(list);
  return lastRC = rc;
}

// Deletes a loaded group tree, each member before its sub-list. The tree must be complete before
// the first call: the leader goes first, and once it is gone its members can no longer be looked
// up through it.
int fmDbObjectDatabase::DeleteGroup(LinkedList_t* list, uint16_t level) {
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "DeleteGroup(): NULL group list, returning (level %d) .\n", level);
    return lastRC = -1;
  }
  int rc = 0;
  forEach(list, [&](void* d) {
    if (rc) return;
    auto* m = static_cast<groupMember_t*>(d);
    // The 1 lets an older version of the same name become active in place of a deleted active one.
    rc = DeleteObjectVersion(m->result->info.objId, 1);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "DeleteGroup(): DeleteObjectVersion(): rc=%d .\n", rc);
    if (rc == 0 && m->subList) rc = DeleteGroup(m->subList, static_cast<uint16_t>(level + 1));
  });
  return lastRC = rc;
}

// Entry point for deleting by id: a plain object is deleted alone, a leader with everything below
// it. The second argument is unused; the next older version is activated in either case.
int fmDbObjectDatabase::fmDbObjDbDeleteObjectVersion(uint64_t objId, int) {
  if (objId == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): Invalid object id \n");
    return lastRC = -1;
  }
  // Held from the lookup to the end of the group. DeleteObjectVersion takes the same mutex again,
  // which works because it is recursive.
  std::lock_guard<std::recursive_mutex> g(deleteRenameMutex);
  fmbDObjectQueryResults* r = QueryObjectVersion(objId, nullptr, nullptr, nullptr, nullptr);
  if (!r) {
    lastRC = lastRC ? lastRC : RC_NOT_FOUND;
    if (lastRC != RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): QueryObjectVersion: rc=%d .\n", lastRC);
    return lastRC;
  }
  const bool leader = r->info.groupLeader != 0;
  freeQueryResult(r);
  if (!leader) return DeleteObjectVersion(objId, 1);
  LinkedList_t* members = LoadGroupMemberList(objId, 0);
  if (!members) {
    lastRC = lastRC ? lastRC : -1;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): LoadGroupMemberList(): rc=%d.\n", lastRC);
    return lastRC;
  }
  const int rc = DeleteGroup(members, 0);
  freeGroupMemberList(members);
  return lastRC = rc;
}

// Deletes one version and mends the versions entry of its name. Say versions 5, 6 and 7 exist with
// 7 active. Deleting 7 leaves a count of 2 and, with activateNext 1, makes 6 active again; with
// activateNext 0 no version is active. Deleting 5 instead makes 6 the oldest and leaves 7 active.
int fmDbObjectDatabase::DeleteObjectVersion(uint64_t objId, int activateNext) {
  if (objId == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): Invalid object id %d.%d .\n", 0, 0);
    return lastRC = -1;
  }
  std::lock_guard<std::recursive_mutex> g(deleteRenameMutex);
  Copies cp;
  fmbDObjectQueryResults* r = QueryObjectVersion(objId, &cp.key, &cp.rec, &cp.idKey, &cp.idRec);
  if (!r) {
    lastRC = lastRC ? lastRC : RC_NOT_FOUND;
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, " fmDbObjDbDeleteObjectVersion(): QueryObjectVersion: rc=%d .\n", lastRC);
    return lastRC;
  }
  // Names and state are taken over now, because the result is freed here and the entries are
  // deleted below, while the versions entry still has to be found by name.
  std::string fs = r->fsName, hl = r->hl, ll = r->ll;
  freeQueryResult(r);
  const bool wasActive = cp.rec->u.object.objState == OBJ_STATE_ACTIVE;
  // A version has two entries, one under its names and one under its id, and both must go, or the
  // id would lead to an object that no longer exists.
  int rc = dbDelEntry(cp.key);
  if (rc == 0) rc = dbDelEntry(cp.idKey);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, " fmDbObjDbDeleteObjectVersion(): db delete entry failed, db result code=%d .\n", rc);
    return lastRC = rc;
  }
  objectVersionsDbInfo vi;
  Copies vc;
  rc = QueryObjectVersionInfo(fs.c_str(), hl.c_str(), ll.c_str(), &vi, &vc.key, &vc.rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, " fmDbObjDbDeleteObjectVersion(): QueryObjectVersionInfo: rc=%d.\n", rc);
    return lastRC = rc;
  }
  // Refers into the record copy, so changes made through v are what gets written back under
  // vc.key. The vi beside it is filled again by the list load and is not stored.
  objectVersionsDbInfo& v = vc.rec->u.versions;
  bool dropVersions = false;
  Copies ac;
  LinkedList_t* rest = nullptr;
  // The count still includes the version just deleted, so 1 means none is left and the versions
  // entry has to go as well.
  if (v.numVersions <= 1) {
    dropVersions = true;
  } else {
    // Loaded after the deletion, so the list holds just the versions that remain.
    rest = fmDbObjDbLoadObjectVersionList(fs.c_str(), hl.c_str(), ll.c_str(), &vi);
    if (!rest) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): Error loading list of versions, rc=%d.\n", lastRC);
      return lastRC;
    }
    if (rest->llGetNumItems(rest) == 0) {
      dropVersions = true;  // the entry counted more versions than remain
    } else {
      // Head is taken as the oldest and tail as the newest, so this relies on the list running
      // from the oldest version to the newest. With a single version left both are the same item.
      auto* oldest = static_cast<fmbDObjectQueryResults*>(rest->llGetData(rest, rest->head));
      auto* newest = static_cast<fmbDObjectQueryResults*>(rest->llGetData(rest, rest->tail));
      v.oldestObjId = oldest->info.objId;
      v.oldestInsertDate = oldest->info.insertDate;
      --v.numVersions;
      // Deleting an inactive version leaves the active one as it is. Otherwise the active id is
      // cleared first and set again only if a successor could be read.
      if (wasActive) {
        v.activeObjId = 0;
        if (activateNext == 1) {
          fmbDObjectQueryResults* q = QueryObjectVersion(newest->info.objId, &ac.key, &ac.rec, nullptr, nullptr);
          if (!q) {
            rc = lastRC ? lastRC : -1;
            trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): QueryObjectVersion: rc=%d .\n", rc);
          } else {
            freeQueryResult(q);
            v.activeObjId = newest->info.objId;
            ac.rec->u.object.objState = OBJ_STATE_ACTIVE;
            // An active version has no expire date; the one it got when it was replaced has to be
            // removed.
            std::memset(&ac.rec->u.object.expireDate, 0, sizeof(nfDate));
          }
        }
      }
    }
    delete_LinkedList(rest);
  }
  // The reactivated version is written before the versions entry that names it. Nothing is written
  // if reading it failed, because rc is then set.
  if (rc == 0 && ac.rec) {
    rc = dbUpdEntry(ac.key, ac.rec);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, " fmDbObjDbDeleteObjectVersion(): db update failed, db result code=%d .\n", rc);
  }
  if (rc == 0) {
    if (dropVersions) {
      rc = dbDelEntry(vc.key);
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): db delete entry failed, db result code=%d .\n", rc);
    } else {
      rc = dbUpdEntry(vc.key, vc.rec);
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, " fmDbObjDbDeleteObjectVersion(): db update failed, db result code=%d .\n", rc);
    }
  }
  if (rc == 0) {
    // Kept from dropping below 0 before the new count is passed on by updateObjInfo.
    if (numberOfObjs) --numberOfObjs;
    rc = updateObjInfo();
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbDeleteObjectVersion(): error updating objinfo.\n");
  }
  return lastRC = rc;
}

// Deletes all objects of one file space, matched without regard to case, or of every listed file
// space for the name "*". Each file space is emptied by first collecting the ids of its objects
// and then deleting them one by one; the first error ends the whole run.
int fmDbObjectDatabase::fmDbObjDbCleanFilespace(const char* name) {
  static const char* const who = "fmDbObjDbCleanFilespace";
  if (noText(name)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "%s(): NULL/empty fs name specified .\n", who);
    return lastRC = -1;
  }
  if (!fsList) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "%s(): filespace list not loaded.\n", who);
    return lastRC = -1;
  }
  // The deletion's lock first, as in every other deletion.
  std::lock_guard<std::recursive_mutex> d(deleteRenameMutex);
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  // The names are copied out first, so the deletions below do not depend on fsList staying
  // unchanged.
  std::vector<std::string> names;
  forEach(fsList, [&](void* p) {
    auto* fs = static_cast<fmDbFSQueryResults*>(p);
    if (std::strcmp(name, "*") == 0 || strcasecmp(fs->fsName, name) == 0) names.emplace_back(fs->fsName);
  });
  if (names.empty()) {
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): fs name '%s' not found.\n", who, name);
    return lastRC = RC_NOT_FOUND;
  }
  for (const std::string& fs : names) {
    auto c = std::make_unique<fmDbObjectQueryCriteria>();
    std::memset(c.get(), 0, sizeof *c);
    fmDbCopyText(c->fsName, sizeof c->fsName, fs.c_str());
    std::strcpy(c->hl, "*");
    std::strcpy(c->ll, "*");
    c->objState = OBJ_STATE_ANY;
    c->objType = OBJ_TYPE_ANY;
    fmQueryHandle* h = fmDbObjDbQueryBegin(c.get());
    if (!h) {
      TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): No object is found for the FILESPACE.\n", who);
      continue;
    }
    // The query is closed before the first deletion, so no entry vanishes from under an open
    // query. Only the ids are kept, 8 bytes each, instead of full results.
    std::vector<uint64_t> ids;
    fmbDObjectQueryResults* r;
    int rc;
    while ((rc = fmDbObjDbGetNextQueryResult(h, &r)) == 0) {
      ids.push_back(uint64_t{r->info.objId});
      freeQueryResult(r);
    }
    fmDbObjDbQueryEnd(h);
    if (rc != FMDB_RC_NO_MORE_RESULTS) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "%s(): Error happened when querying or deleting objects. rc=%d\n", who, rc);
      return lastRC = rc;
    }
    for (uint64_t id : ids) {
      // 0 leaves older versions inactive: they are about to be deleted too, so activating them
      // would cost a write each time. Group members need no special care, as they have ids of
      // their own in the collection.
      rc = DeleteObjectVersion(id, 0);
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "%s(): Error happened when deleting objects. rc=%d\n", who, rc);
        return lastRC = rc;
      }
    }
    TRACE_VA(TR_FMDB_OBJDB, trSrcFile, __LINE__, "%s(): deletion success.\n", who);
  }
  return lastRC = 0;
}

// Moves all versions of an object to a new name. If the new name is free, its versions entry is
// made from the old one. If it is taken, the two are merged: the counts are added, the active
// version of the renamed object wins, and the one formerly active under the new name becomes
// inactive. Versions are moved first, then the new versions entry is written, and the old one is
// deleted at the end.
int fmDbObjectDatabase::fmDbObjDbRenameObject(const char* fsGiven, uint32_t fsid, const char* oldHl, const char* oldLl,
                                              const char* newHl, const char* newLl) {
  if ((fsid == 0 && noText(fsGiven)) || noText(oldHl) || noText(oldLl) || noText(newHl) || noText(newLl)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): invalid fsid or empty/NULL string.\n");
    return lastRC = -1;
  }
  // The new names must also fit the fields of the id entry, where a cut name would lead to a
  // different object.
  if (std::strlen(newHl) >= sizeof(objIdDbInfo::hl) || std::strlen(newLl) >= sizeof(objIdDbInfo::ll)) return lastRC = RC_INVALID_PARM;
  std::lock_guard<std::recursive_mutex> g(deleteRenameMutex);
  char fs[FMDB_KEY_SIZE];
  // A file space number takes precedence; the given name is used only when the number is 0.
  if (fsid) {
    if (int rc = getFSName(fsid, fs)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): error locating fsname for fsid %d .\n", fsid);
      return lastRC = rc;
    }
  } else {
    fmDbCopyText(fs, sizeof fs, fsGiven);
  }
  // A rename onto its own name is done already.
  if (std::strcmp(oldHl, newHl) == 0 && std::strcmp(oldLl, newLl) == 0) return lastRC = 0;
  objectVersionsDbInfo oldInfo, newInfo;
  Copies oc, nc;
  int rc = QueryObjectVersionInfo(fs, oldHl, oldLl, &oldInfo, &oc.key, &oc.rec);
  if (rc == RC_NOT_FOUND) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject():specified object not found .\n");
  else if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): QueryObjectVersionInfo: rc=%d.\n", rc);
  if (rc != 0) return lastRC = rc;
  rc = QueryObjectVersionInfo(fs, newHl, newLl, &newInfo, &nc.key, &nc.rec);
  // An entry under the new name means a merge; not finding one is the plain rename and no error.
  const bool merge = rc == 0;
  if (rc != 0 && rc != RC_NOT_FOUND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): QueryObjectVersionInfo: rc=%d.\n", rc);
    return lastRC = rc;
  }
  // A working copy of the versions record that will be stored under the new name. Starting from
  // the new name's record in a merge keeps its oldest version as the one to beat.
  fmDBRecord target = merge ? *nc.rec : *oc.rec;
  uint64_t oldestId = merge ? newInfo.oldestObjId : oldInfo.oldestObjId;
  nfDate oldestDate = merge ? newInfo.oldestInsertDate : oldInfo.oldestInsertDate;
  // After a merge with different classes, the versions that were already under the new name must
  // follow the class of the incoming active version.
  const bool rebind = merge && std::strcmp(oldInfo.activeMCName, newInfo.activeMCName) != 0;
  std::string rbDomain, rbMc, rbCg;
  objectVersionsDbInfo vi;
  LinkedList_t* list = fmDbObjDbLoadObjectVersionList(fs, oldHl, oldLl, &vi);
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): error loading object list, rc=%d .\n", lastRC);
    return lastRC;
  }
  rc = 0;
  forEach(list, [&](void* d) {
    if (rc) return;
    auto* r = static_cast<fmbDObjectQueryResults*>(d);
    Copies vcp;
    fmbDObjectQueryResults* q = QueryObjectVersion(r->info.objId, &vcp.key, &vcp.rec, &vcp.idKey, &vcp.idRec);
    if (!q) {
      rc = lastRC ? lastRC : -1;
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): QueryObjectVersion(): rc=%d .\n", rc);
      return;
    }
    const uint32_t qfsid = q->fsid;
    freeQueryResult(q);
    // The id stays the same, only the names in the key change. The build also renews the component
    // info in the record header, which still describes the old key, and that is why the record is
    // written again after the entry has been renamed. keyBuffer is a shared member and must not
    // change between the two steps.
    if (!buildObjectKey(fs, newHl, newLl, r->info.objId, keyBuffer, &vcp.rec->head.keyInfo)) {
      rc = RC_INVALID_PARM;
      return;
    }
    if ((rc = dbRenEntry(vcp.key, keyBuffer, 1)) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): dbRenEntry: rc=%d .\n", rc);
      return;
    }
    if ((rc = dbUpdEntry(keyBuffer, vcp.rec)) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): db update failed, db result code=%d .\n", rc);
      return;
    }
    // The id entry repeats the names. Without this update a lookup by id would still lead to the
    // old name.
    vcp.idRec->u.objId.fsid = qfsid;
    std::memset(vcp.idRec->u.objId.hl, 0, sizeof vcp.idRec->u.objId.hl);
    std::memset(vcp.idRec->u.objId.ll, 0, sizeof vcp.idRec->u.objId.ll);
    fmDbCopyText(vcp.idRec->u.objId.hl, sizeof vcp.idRec->u.objId.hl, newHl);
    fmDbCopyText(vcp.idRec->u.objId.ll, sizeof vcp.idRec->u.objId.ll, newLl);
    if ((rc = dbUpdEntry(vcp.idKey, vcp.idRec)) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): db update failed, db result code=%d .\n", rc);
      return;
    }
    if (merge) {
      // A version not inserted later than the oldest so far becomes the oldest.
      if (dateCmp(&r->info.insertDate, &oldestDate) <= 0) {
        oldestId = r->info.objId;
        oldestDate = r->info.insertDate;
      }
      // Policy names are taken from the moved active version, as the rebind needs domain, class
      // and copy group, and the versions entry holds only the class.
      if (rebind && r->info.objState == OBJ_STATE_ACTIVE) {
        rbDomain = r->info.domain;
        rbMc = r->info.mcName;
        rbCg = r->info.cgName;
      }
    }
  });
  delete_LinkedList(list);
  if (rc != 0) return lastRC = rc;
  objectVersionsDbInfo& t = target.u.versions;
  if (merge) {
    t.oldestObjId = oldestId;
    t.oldestInsertDate = oldestDate;
    std::memcpy(t.activeMCName, oldInfo.activeMCName, sizeof t.activeMCName);
    // A name has at most one active version. The one active under the new name gives way and gets
    // the present time as its expire date, as if it had been replaced by an insert.
    if (newInfo.activeObjId) {
      Copies ac;
      fmbDObjectQueryResults* q = QueryObjectVersion(newInfo.activeObjId, &ac.key, &ac.rec, nullptr, nullptr);
      if (!q) {
        lastRC = lastRC ? lastRC : -1;
        trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): QueryObjectVersion(): rc=%d .\n", lastRC);
        return lastRC;
      }
      freeQueryResult(q);
      ac.rec->u.object.objState = OBJ_STATE_INACTIVE;
      fmDbNow(&ac.rec->u.object.expireDate);
      if ((rc = dbUpdEntry(ac.key, ac.rec)) != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): db update failed, db result code=%d .\n", rc);
        return lastRC = rc;
      }
    }
    // With 3 versions under the old name and 2 under the new one, the merged entry counts 5.
    t.numVersions = static_cast<uint16_t>(oldInfo.numVersions + newInfo.numVersions);
  } else {
    t.numVersions = oldInfo.numVersions;
  }
  t.activeObjId = oldInfo.activeObjId;
  char nkey[FMDB_KEY_SIZE + 16];
  // The copied record still has the component info of the key it was read from, so the build has
  // to renew it before the write.
  buildObjectKey(fs, newHl, newLl, 0, nkey, &target.head.keyInfo);
  if ((rc = dbUpdEntry(nkey, &target)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): db update failed, db result code=%d .\n", rc);
    return lastRC = rc;
  }
  // Deleted only after the new entry is stored, so a failed write does not leave the object
  // without any versions entry.
  if ((rc = dbDelEntry(oc.key)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): db delete entry failed, db result code=%d .\n", rc);
    return lastRC = rc;
  }
  // rbMc stays empty when no active version was moved, and then there is no class to follow. The
  // rebind reads the versions by their new name, so it has to wait until the new entry is in
  // place.
  if (rebind && !rbMc.empty()) {
    policyDbInfo mi, ci;
    int r2 = getPolicyInfo(rbDomain.c_str(), rbMc.c_str(), rbCg.c_str(), fmDbEntryMgmtClass, &mi);
    if (r2 == 0) r2 = getPolicyInfo(rbDomain.c_str(), rbMc.c_str(), rbCg.c_str(), fmDbEntryCopyGroup, &ci);
    if (r2 != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject():  GetPolicyInfo(): rc=%d .\n", r2);
    } else if ((r2 = fmDbObjDbRebind(fsid, newHl, newLl, OBJ_TYPE_ANY, ci.cgNumber, mi.mcNumber)) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): fmDbObjDbRebind(): rc=%d .\n", r2);
    }
    // Logged only. The rename itself is complete by now, so the method still returns 0.
    if (r2 != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_OBJDB, "fmDbObjDbRenameObject(): rebind failed .\n");
  }
  return lastRC = 0;
}
