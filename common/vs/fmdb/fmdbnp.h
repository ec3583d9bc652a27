// The node, policy and proxy database: policy domains, policy sets, management classes
// and copy groups, the user nodes that signed on, and the proxy rules that let one node
// act for another.  One file for the whole process; a new one holds the default policy
// "STANDARD".
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ut/llist.h"
#include "common/vs/fmdb/fmdbfile.h"
#include "common/vs/fmdb/fmdbquery.h"

enum polOperationType_t : int { polOpAdd = 0, polOpUpdate = 1, polOpAddOrUpdate = 2 };
enum fmDbQueryType_t : int {
  fmDbQueryDomain = 0,
  fmDbQueryPolicySet = 1,
  fmDbQueryMgmtClass = 2,
  fmDbQueryCopyGroup = 3,
  fmDbQueryProxyRule = 4,
  fmDbQueryUserNode = 5,
};
enum createUserProxyRules_t : int { proxyRulesTarget = 0, proxyRulesAgent = 1, proxyRulesBoth = 2 };

constexpr char FMDB_DEFAULT_POLICY[] = "STANDARD";

struct fmDbPolicyQueryCriteria {
  char domain[31];
  char policySet[31];
  char mgmtClass[31];
  char copyGroup[31];
  uint32_t mcNumber;
  uint32_t cgNumber;
};
struct fmDbProxyRuleQueryCriteria {
  char targetNode[64];
  char agentNode[64];
};
struct fmDbUserQueryCriteria {
  char nodeName[68];
};

struct fmDbPolicyQueryResults {
  char* domain;
  char* policySet;
  char* mgmtClass;
  char* copyGroup;
  uint32_t entryType;
  policyDbInfo info;
};
struct fmDbProxyRuleQueryResults {
  char* targetNode;
  char* agentNode;
};
struct fmDbUserQueryResults {
  char* nodeName;
  userDbInfo info;
};

char* buildDomainKey(const char* domain, char* key, keyCompInfo* info);
char* buildPSKey(const char* domain, const char* set, char* key, keyCompInfo* info);
char* buildMCKey(const char* domain, const char* set, const char* mc, char* key, keyCompInfo* info);
char* buildCGKey(const char* domain, const char* set, const char* mc, const char* cg, char* key, keyCompInfo* info);
char* buildUserKey(const char* node, char* key, keyCompInfo* info);
char* buildProxyRuleKey(const char* target, const char* agent, char* key, keyCompInfo* info);
// The names of a key (buffers of at least the key's length + 1; null ones are skipped):
// 0, or -1 for a missing or empty key, a missing first buffer or a key of another kind.
int parseDomainKey(const char* key, char* domain, const keyCompInfo* info);
int parsePSKey(const char* key, char* domain, char* set, const keyCompInfo* info);
int parseMCKey(const char* key, char* domain, char* set, char* mc, const keyCompInfo* info);
int parseCGKey(const char* key, char* domain, char* set, char* mc, char* cg, const keyCompInfo* info);
int parseUserKey(const char* key, char* node, const keyCompInfo* info);
int parseProxyRuleKey(const char* key, char* target, char* agent, const keyCompInfo* info);
void FreePolicyQueryResult(int type, void* result);
void FreePolicyList(LinkedList_t* list);

class fmDbNodeProxyDatabase : public fmDbFile {
 public:
  fmDbNodeProxyDatabase(uint16_t keySize = FMDB_KEY_SIZE, uint16_t recordSize = FMDB_RECORD_SIZE);
  ~fmDbNodeProxyDatabase() override;

  int fmDbNodeProxyDbInit(const char* directory, uint16_t reclaimInterval, uint16_t saveInterval);
  int fmDbNodeProxyDbOpen(int useLock, uint16_t wait, int forceRecovery);
  void fmDbNodeProxyDbClose(int force, int unused);
  fmDbCntrlRecord* fmDbNodeProxyDbGetCntrlRecord() { return controlRecord; }

  // 0, -1 (missing name, name over 30 characters), 104, 108, or the engine's code.
  int fmDbNodeProxyDbAddDomain(const char* domain, uint16_t backRetDays, const char* desc, polOperationType_t op, int check);
  int fmDbNodeProxyDbAddPS(const char* domain, const char* set, int active, const char* desc, polOperationType_t op,
                           int check);
  // A new class past number 65,535 is refused with 109.
  int fmDbNodeProxyDbAddMC(const char* domain, const char* set, const char* mc, int isDefault, const char* desc,
                           polOperationType_t op, int check, uint16_t* number);
  int fmDbNodeProxyDbAddCG(const char* domain, const char* set, const char* mc, const char* cg, uint16_t verDataExists,
                           uint16_t verDataDeleted, uint16_t verRetainExtra, uint16_t verRetainOnly, const char* desc,
                           polOperationType_t op, int check, uint16_t* number);
  int fmDbNodeProxyDbAddUser(const char* node, int updateAccess, const char* platform, const char* ip, const char* port,
                             const char* domain, int isAdmin);
  int fmDbNodeProxyDbAddProxyRule(const char* target, const char* agent);
  int fmDbNodeProxyDbDeleteDomain(const char* domain);
  int fmDbNodeProxyDbDeletePS(const char* domain, const char* set);
  int fmDbNodeProxyDbDeleteMC(const char* domain, const char* set, const char* mc);
  int fmDbNodeProxyDbDeleteCG(const char* domain, const char* set, const char* mc, const char* cg);
  int fmDbNodeProxyDbDeleteUser(const char* node);
  int fmDbNodeProxyDbDeleteProxyRule(const char* target, const char* agent);
  int fmDbNodeProxyDbAddProxyRulesForUser(const char* node, createUserProxyRules_t kind);

  fmQueryHandle* fmDbNodeProxyDbQueryBegin(fmDbQueryType_t type, const void* criteria);
  int fmDbNodeProxyDbGetNextQueryResult(fmQueryHandle* h, void** result);
  void fmDbNodeProxyDbFreeQueryResult(int type, void* result) { FreePolicyQueryResult(type, result); }
  void fmDbNodeProxyDbQueryEnd(fmQueryHandle* h);
  LinkedList_t* fmDbNodeProxyDbLoadPolicyList();
  // Built-in exercises.  Additions and updates of every kind of entry: 0 or the first
  // failure.  Queries of users, copy groups and proxy rules: the results counted over all.
  // Every user node's file spaces from the file-space databases in directory: how many
  // were listed, or -1 when that database cannot be set up.
  // Every kind of key built from sample names and parsed back: how many did not come back.
  int testKeyParsingMethods();
  int testAddUpdateMethods();
  int testQueryMethods();
  int QueryNodeFilespaces(const char* directory);
  void fmDbNodeProxyDbDumpDatabase(const char* file);
  // The same dump appended to an open file.
  void dumpStream(FILE* f);
  void dumpTo(const char* file) override { fmDbNodeProxyDbDumpDatabase(file); }

  uint16_t lastMC() const { return lastMCNumber; }
  uint16_t lastCG() const { return lastCGNumber; }
  // Reads one entry: 0, 104 or the engine's code.
  int readEntry(const char* key, fmDBRecord* out);

 private:
  int onCreate() override;
  void onLoad() override;
  int onStore() override { return updatePolicyNumbers(); }
  int updatePolicyNumbers();
  int addDefaultDBEntries();
  // The existence rule of the policy additions: 0 to write, else the refusal.
  int existenceRule(const char* who, const char* key, polOperationType_t op, int check, fmDBRecord* existing,
                    bool* exists);
  int writeEntry(const char* key, const fmDBRecord* rec, const char* who);
  int deleteEntry(const char* who);

  uint16_t lastMCNumber;
  uint16_t lastCGNumber;
  char keyBuffer[FMDB_KEY_SIZE + 16];
};
