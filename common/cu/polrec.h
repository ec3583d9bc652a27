// The records of a policy set (management classes with their backup and archive copy
// groups) and the policy object's operations, as the verbs that decode against a
// session's policy set see them.  The object itself is made in common/pol/polset.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/opt/optmcrec.h"
#include "common/ut/date.h"

// Lays out a policy set as linked records and declares the table of operations that works on it. A
// pmPolicyHdr holds a chain of S_mclass records, and a class can point at a backup and an archive
// copy group, themselves chained through next. Callers go through the function pointers of a
// policyObject_t, passing the object itself as first argument, while its state sits behind the
// opaque priv pointer.
class Sess_o;
struct clientOptions;
struct mxInclExcl;
struct mxDirExcl;

// Strings here are pointers, so assigning one record to another shares name and destination
// instead of duplicating them; the same holds for S_acg and S_mclass.
struct S_bcg {
  char* name;
  uint32_t number;
  uint16_t frequency;
  uint16_t verDataExists;
  uint16_t verDataDeleted;
  uint16_t retainExtraVers;
  uint16_t retainOnlyVers;
  uint8_t copySer;
  uint8_t copyMode;
  char* destination;
  int32_t lanFreeDest;
  int32_t nativeDest;
  int32_t dedupData;
  S_bcg* next;
};

// Not interchangeable with S_bcg: it has one retention value, retainVers, where the backup record
// has four version fields, so the offsets after frequency differ.
struct S_acg {
  char* name;
  uint32_t number;
  uint16_t frequency;
  uint16_t retainVers;
  uint8_t copySer;
  uint8_t copyMode;
  char* destination;
  int32_t lanFreeDest;
  int32_t nativeDest;
  uint8_t byte4140;
  uint16_t value4150;
  int32_t dedupData;
  S_acg* next;
};

struct S_mclass {
  S_bcg* backupCG;
  S_acg* archiveCG;
  uint32_t number;
  char* name;
  char* description;
  uint8_t spaceMgTech;
  uint16_t autoMigNonUse;
  int32_t migReqBkup;
  char* migDestination;
  int32_t flag3080;
  S_mclass* next;
};

struct pmPolicyHdr {
  char* domainName;
  char* psName;
  char* defMCName;
  uint32_t defMCNumTag;
  uint32_t gpMCNum;
  uint16_t gpBackRet;
  uint16_t gpArchRet;
  nfDate actDate;
  uint16_t numMCs;
  uint16_t longestMCName;
  int32_t hasBackupCG;
  int32_t hasArchiveCG;
  S_mclass* classes;
  S_mclass* defaultMC;
  S_mclass* unknownMC;
  S_mclass* gracePeriodMC;
  int32_t pool;
};


struct policyPriv_t;

// The object: 20 operations in slot order, then the private data.
struct policyObject_t {
  // Slot order is binary layout: adding or moving an entry shifts the ones after it, so code that
  // includes this header must be rebuilt together.
  int (*psqSetObjectFromVerbPsDataBuf)(policyObject_t* p, uint8_t codeSet, const unsigned char* items,
                                       size_t length, int keep);
  int (*psqSendQuery)(policyObject_t* p, Sess_o* session, const char* nodeName);
  void (*psqEnableQuery)(policyObject_t* p);
  void (*psqDisableQuery)(policyObject_t* p);
  S_mclass* (*psqGetMC)(policyObject_t* p, const char* name, int callType);
  S_mclass* (*psqGetMC_N)(policyObject_t* p, uint32_t number, int callType);
  const char* (*psqGetMCName)(policyObject_t* p, uint32_t number, int callType);
  pmPolicyHdr* (*psqGetPolHdr)(policyObject_t* p, int callType);
  char** (*psqGetMCList)(policyObject_t* p, int callType);
  void (*psqSetOverRideMC)(policyObject_t* p, int kind, overRideMC* record);
  overRideMC* (*psqGetOverRideMC)(policyObject_t* p, int kind);
  // Takes the address of a list head, so the implementation can change the caller's pointer.
  void (*psqSetInclExcl)(policyObject_t* p, int kind, mxInclExcl** list);
  mxInclExcl* (*psqGetInclExcl)(policyObject_t* p, int kind);
  void (*psqSetDirExcl)(policyObject_t* p, int kind, mxDirExcl** list);
  mxDirExcl* (*psqGetDirExcl)(policyObject_t* p, int kind);
  mxInclExcl* (*psqGetSizeIncl)(policyObject_t* p);
  void (*psqSetSizeIncl)(policyObject_t* p, mxInclExcl** list);
  int (*psqPolicyGetAuditLogging)(policyObject_t* p);
  void (*psqPolicySetAuditLogging)(policyObject_t* p, int value);
  int (*psqPolicyObjectUpdate)(policyObject_t* p, clientOptions* options);
  policyPriv_t* priv;
};
