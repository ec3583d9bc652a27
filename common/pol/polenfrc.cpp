// Policy enforcement over the catalog's object database.
#include "common/pol/polenfrc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbobj.h"

namespace {

constexpr int kNoCode = RC_ACL_NO_FUNCTION;  // an object database failure that left no code of its own

// Guarantees a value other than 0 for a failed call, because callers read 0 as success.
int codeOf(fmDbObjectDatabase* db) { return db->lastRC ? db->lastRC : kNoCode; }

void traceInvalid(const char* who) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Invalid parameter passed in. Exiting, rc = <%d>.\n", who,
           RC_INVALID_PARM);
}

void traceUnknownType(const char* who) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Unknown dataStoreType passed In. No operation done.\n", who);
}

}  // namespace

// A constructor cannot return a code, so a failed list allocation leaves objListP null, and the
// public methods test for that before they use it.
ZccPolicyEnforcer::ZccPolicyEnforcer(dataStoreType_t type, fmDbObjectDatabase* store)
    : expirationRequired(1), dataStoreType(type), dataStoreP(store), objListP(new_LinkedList(StandardFreeDestructor, 0)) {
  if (!objListP) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): No Memory for objList ...\n", "ZccPolicyEnforcer");
}

ZccPolicyEnforcer::~ZccPolicyEnforcer() {
  if (objListP) delete_LinkedList(objListP);
}

// Answers equal or not equal, which is enough for a search; DS_CMP_LESS carries no order, so the
// function cannot serve for sorting.
dsCompare_t ZccPolicyEnforcer::SearchOnObjId(void* a, void* b) {
  return *static_cast<uint64_t*>(a) == *static_cast<uint64_t*>(b) ? DS_CMP_EQUAL : DS_CMP_LESS;
}

// The list holds pointers, so the id is copied to the heap and the copy handed over. Duplicates
// are not looked for.
int ZccPolicyEnforcer::AddObjectToPolicyList(uint64_t objId) {
  static const char* const who = "ZccPolicyEnforcer::AddObjectToPolicyList";
  if (!objListP) {
    traceInvalid(who);
    return RC_INVALID_PARM;
  }
  auto* p = static_cast<uint64_t*>(ZORMALLOC(sizeof(uint64_t)));
  if (!p) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): No Memory to allocate objIdP\n", who);
    return RC_NO_MEMORY;
  }
  *p = objId;
  // After a failed insert the copy still belongs to this method and has to be freed here.
  if (!objListP->llInsertAtTop(objListP, p)) {
    ZORFREE(p);
    return RC_NO_MEMORY;
  }
  return 0;
}

uint32_t ZccPolicyEnforcer::getNumberOfObjectsInTxn() { return objListP ? objListP->llGetNumItems(objListP) : 0; }

// Needs a list that exists. The node is written in both cases and is null when the id is not
// listed.
bool ZccPolicyEnforcer::listed(uint64_t id, llNode_t** node) {
  *node = objListP->llFindItem(objListP, &id, SearchOnObjId);
  return *node != nullptr;
}

// The node must not be the one the loop in DoEnforcePolicyForVSDB stands on, because that loop
// takes its next step from it.
void ZccPolicyEnforcer::dropListed(const char* who, uint64_t id, llNode_t* node) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Deleting objId = %lld from objListP.\n", who, static_cast<long long>(id));
  objListP->llDeleteItem(objListP, node);
}

int ZccPolicyEnforcer::EnforcePolicy() {
  static const char* const who = "ZccPolicyEnforcer::EnforcePolicy";
  if (dataStoreType == dataStoreInvalid || !dataStoreP || !objListP) {
    traceInvalid(who);
    return RC_INVALID_PARM;
  }
  if (objListP->llIsEmpty(objListP)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Nothing to do at this time. Exiting.\n", who);
    return 0;
  }
  // An unknown store type is traced and reported as success, so the caller's transaction goes on.
  if (dataStoreType != dataStoreVSDB) {
    traceUnknownType(who);
    return 0;
  }
  const int rc = DoEnforcePolicyForVSDB();
  if (rc != 0)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): doFunction for dataStoreType = %d, returned rc = <%d>.\n", who,
             dataStoreType, rc);
  return rc;
}

int ZccPolicyEnforcer::PerformDataStoreExpiration() {
  static const char* const who = "ZccPolicyEnforcer::PerformDataStoreExpiration";
  // Tested before the parameters, so with expiration switched off even an object without a store
  // or list returns 0.
  if (expirationRequired == 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Expiration not required at this time. Exiting.\n", who);
    return 0;
  }
  if (dataStoreType == dataStoreInvalid || !dataStoreP || !objListP) {
    traceInvalid(who);
    return RC_INVALID_PARM;
  }
  if (dataStoreType != dataStoreVSDB) {
    traceUnknownType(who);
    return 0;
  }
  const int rc = DoExpirationForVSDB();
  if (rc != 0)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): doFunction for dataStoreType = %d, returned rc = <%d>.\n", who,
             dataStoreType, rc);
  return rc;
}

int ZccPolicyEnforcer::DoExpirationForVSDB() {
  static const char* const who = "ZccPolicyEnforcer::DoExpirationForVSDB";
  // Expiration fills the same list that a transaction collects its objects in; starting with
  // entries present would mix the two.
  if (!objListP->llIsEmpty(objListP)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Cannot Expire if in a middle of a transaction.\n", who);
    return -1;
  }
  LinkedList_t* fsList = dataStoreP->filespaceList();
  int last = 0;
  if (fsList) {
    for (llNode_t* n = fsList->llGetNextItem(fsList, nullptr); n; n = fsList->llGetNextItem(fsList, n)) {
      auto* fs = static_cast<fmDbFSQueryResults*>(fsList->llGetData(fsList, n));
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Query Returned fs '%s' (fsid=%d) ...\n", who, fs->fsName,
               static_cast<int>(fs->info.fsid));
      // Matches the text anywhere in the name and with regard to case.
      if (std::strstr(fs->fsName, "MAILBOXINFO")) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Skipping Policy for fs '%s' (fsid=%d) ...\n", who, fs->fsName,
                 static_cast<int>(fs->info.fsid));
        continue;
      }
      auto c = std::make_unique<fmDbObjectQueryCriteria>();
      // Clears the criteria first, so that the fields not set below hold no leftover heap
      // contents.
      std::memset(c.get(), 0, sizeof *c);
      fmDbCopyText(c->fsName, sizeof c->fsName, fs->fsName);
      c->objState = OBJ_STATE_ANY;
      c->objType = OBJ_TYPE_ANY;
      fmQueryHandle* h = dataStoreP->fmDbObjDbQueryBegin(c.get());
      if (!h) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): fmDbObjDbQueryBegin failed with rc = <%d>.\n", who, dataStoreP->lastRC);
        return codeOf(dataStoreP);
      }
      fmbDObjectQueryResults* r;
      int rc;
      while ((rc = dataStoreP->fmDbObjDbGetNextQueryResult(h, &r)) == 0) {
        // Members of a group are left out, and DoEnforcePolicyForVSDB passes over them as well.
        if (r->info.groupId == 0) {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Adding objId = %lld to our Policy List.\n", who,
                   static_cast<long long>(r->info.objId));
          AddObjectToPolicyList(r->info.objId);
        }
        freeQueryResult(r);
      }
      dataStoreP->fmDbObjDbQueryEnd(h);
      // Running out of results is the normal end of the query and counts as success.
      last = rc == FMDB_RC_NO_MORE_RESULTS ? 0 : rc;
    }
  }
  if (last != 0) return last;
  // With no file spaces or no objects the list is empty and this returns 0.
  return DoEnforcePolicyForVSDB();
}

int ZccPolicyEnforcer::DoEnforcePolicyForVSDB() {
  static const char* const who = "ZccPolicyEnforcer::DoEnforcePolicyForVSDB";
  nfDate today;
  // Read once, so all objects of a run are measured against the same day.
  fmDbNow(&today);
  int result = 0;
  for (llNode_t* node = objListP->llGetNextItem(objListP, nullptr); node && result == 0;
       node = objListP->llGetNextItem(objListP, node)) {
    const uint64_t id = *static_cast<uint64_t*>(objListP->llGetData(objListP, node));
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Query object %lld in VSDB\n", who, static_cast<long long>(id));
    fmbDObjectQueryResults* obj = dataStoreP->QueryObjectVersion(id, nullptr, nullptr, nullptr, nullptr);
    if (!obj) {
      // A version deleted since it was listed (by a delete verb of the same transaction) has nothing left to enforce.
      if (dataStoreP->lastRC == RC_NOT_FOUND) continue;
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): QueryObjectVersion failed.\n", who);
      result = codeOf(dataStoreP);
      break;
    }
    // Releases the query result on every way out of this pass, including continue and break. It
    // must live to the end of the pass, as the version list is reloaded by its names.
    std::unique_ptr<fmbDObjectQueryResults, void (*)(fmbDObjectQueryResults*)> hold(obj, freeQueryResult);
    if (obj->info.groupId != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Skipping Policy for objId = %lld. as this is a member of another group.\n",
               who, static_cast<long long>(id));
      continue;
    }
    objectVersionsDbInfo summary;
    LinkedList_t* versions = dataStoreP->fmDbObjDbLoadObjectVersionList(obj->fsName, obj->hl, obj->ll, &summary);
    if (!versions) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): fmDbObjDbLoadObjectVersionList failed.\n", who);
      result = codeOf(dataStoreP);
      break;
    }
    // When an object has an active version, the work is done under that id alone, so other listed
    // versions do not repeat it. An active id of 0 means none is active, and then any listed
    // version may stand for the object.
    if (summary.activeObjId != 0 && summary.activeObjId != id) {
      delete_LinkedList(versions);
      continue;
    }
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: Doing Policy for objId = %lld.\n   domain = %.30s\n   mc = %.30s\n   cg = %.30s\n",
             who, static_cast<long long>(id), obj->info.domain, obj->info.mcName, obj->info.cgName);
    policyDbInfo cg;
    const int prc = dataStoreP->getPolicyInfo(obj->info.domain, obj->info.mcName, obj->info.cgName, fmDbEntryCopyGroup, &cg);
    if (prc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): getPolicyInfo failed. Exiting, rc = <%d>.\n", who, prc);
      delete_LinkedList(versions);
      // This way out skips the common cleanup at the end, so it empties the list itself.
      objListP->llDeleteAllItems(objListP);
      return prc;
    }
    uint16_t n = summary.numVersions;
    // Deletes the oldest version until the count fits: with 5 versions and verDataExists 3, passes
    // run at 5 and 4 and stop at 3. The count is lowered by hand even when a deletion fails, which
    // guarantees that the loop ends.
    while (n > cg.verDataExists) {
      const uint64_t oldest = summary.oldestObjId;
      const int drc = dataStoreP->fmDbObjDbDeleteObjectVersion(oldest, 1);
      if (drc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): fmDbObjDbDeleteObjectVersion failed, rc=%d\n", who, drc);
      llNode_t* other;
      // A deleted version that is also listed is dropped so that the outer loop does not query it
      // later. The current node stays, since the loop still needs it to advance.
      if (oldest != id && listed(oldest, &other) && other != node) dropListed(who, oldest, other);
      delete_LinkedList(versions);
      // The reload supplies the next oldest id for the following pass.
      versions = dataStoreP->fmDbObjDbLoadObjectVersionList(obj->fsName, obj->hl, obj->ll, &summary);
      --n;
      if (!versions) {
        // The last version went: nothing is left to keep.
        if (dataStoreP->lastRC == RC_NOT_FOUND) break;
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): fmDbObjDbLoadObjectVersionList failed.\n", who);
        result = codeOf(dataStoreP);
        break;
      }
    }
    // A failure is set above only when the reload returned no list, so there is nothing to free
    // here.
    if (result != 0) break;
    if (versions) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Now Traversing through list of versions.\n", who);
      for (llNode_t* v = versions->llGetNextItem(versions, nullptr); v; v = versions->llGetNextItem(versions, v)) {
        auto* q = static_cast<fmbDObjectQueryResults*>(versions->llGetData(versions, v));
        if (!q) {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): qrP was NULL.\n", who);
          continue;
        }
        // Age applies to inactive versions; the active one stays however old it is.
        if (q->info.objState != OBJ_STATE_INACTIVE) continue;
        llNode_t* other;
        // This pass already judges the version by age, so its own entry in the list would only
        // repeat the work.
        if (q->info.objId != id && listed(q->info.objId, &other) && other != node) dropListed(who, q->info.objId, other);
        const int days = dateSub(&today, &q->info.insertDate);
        // The limit itself is still kept: with verRetainExtra 30, a difference of 30 stays and 31
        // is deleted. A failed deletion is traced and does not change the result.
        if (days > cg.verRetainExtra) {
          const int drc = dataStoreP->fmDbObjDbDeleteObjectVersion(q->info.objId, 1);
          if (drc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): fmDbObjDbDeleteObjectVersion failed, rc=%d\n", who, drc);
        }
      }
      delete_LinkedList(versions);
    }
  }
  // Emptied after success and failure alike, so the next transaction starts with no ids and
  // PerformDataStoreExpiration is not refused.
  objListP->llDeleteAllItems(objListP);
  return result;
}
