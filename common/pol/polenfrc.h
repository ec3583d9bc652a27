// The catalog server's policy enforcer: applies the backup copy group's version limit
// and retention of inactive versions to the objects of a list, filled by a transaction's
// inserts and renames (enforced when it commits) or by the once-per-process expiration
// scan before the first backup query.
#pragma once

#include <cstdint>

#include "common/ut/llist.h"

class fmDbObjectDatabase;

enum dataStoreType_t : int32_t { dataStoreInvalid = 0, dataStoreVSDB = 1 };

class ZccPolicyEnforcer {
 public:
  ZccPolicyEnforcer(dataStoreType_t type, fmDbObjectDatabase* store);
  ~ZccPolicyEnforcer();
  ZccPolicyEnforcer(const ZccPolicyEnforcer&) = delete;
  ZccPolicyEnforcer& operator=(const ZccPolicyEnforcer&) = delete;

  // Puts the id at the top of the list: 0, 109 (no list) or 102.
  int AddObjectToPolicyList(uint64_t objId);
  uint32_t getNumberOfObjectsInTxn();
  // Enforces the rules on the listed objects and empties the list: 0, 109 or the
  // object database's code (115 when it left none).
  int EnforcePolicy();
  // Once per enforcer: lists every ungrouped object of the store and enforces: 0, -1
  // while a transaction's ids wait, or a code.
  int PerformDataStoreExpiration();
  static dsCompare_t SearchOnObjId(void* a, void* b);

  int32_t expirationRequired;

 private:
  int DoExpirationForVSDB();
  int DoEnforcePolicyForVSDB();
  bool listed(uint64_t id, llNode_t** node);
  // Takes a version judged with another object's name out of the list (traced).
  void dropListed(const char* who, uint64_t id, llNode_t* node);

  dataStoreType_t dataStoreType;
  fmDbObjectDatabase* dataStoreP;
  LinkedList_t* objListP;
};
