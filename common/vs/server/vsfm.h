// The owner of the local catalog's three databases and of the policy enforcer: made once
// per process before the first catalog session (anchor slot 1), it initialises them and
// serialises every use of the object database behind one mutex, reopening the object
// database when the node changes.
#pragma once

#include <cstdint>
#include <mutex>

class Sess_o;
class fmDbNodeProxyDatabase;
class fmDbFilespaceDatabase;
class fmDbObjectDatabase;
class ZccPolicyEnforcer;

// The staging folder of the session's options (or the process's): 0 or an errno.
int vssGetStagingDir(Sess_o* sess, char* out, size_t outSize);

class VSFM {
 public:
  VSFM();
  ~VSFM();
  VSFM(const VSFM&) = delete;
  VSFM& operator=(const VSFM&) = delete;

  fmDbNodeProxyDatabase* getNodeProxyDb() { return nodeProxyDb; }
  fmDbFilespaceDatabase* getFilespaceDb() { return filespaceDb; }
  fmDbObjectDatabase* getObjectDb() { return objectDb; }
  ZccPolicyEnforcer* getPolicyEnforcer() { return policyEnforcer; }
  // The first failure of the initialisations, in the order of the members; 0.
  int getInitResult() const;
  const char* stagingDir() const { return staging; }

  // 0 with the object database open for node and the mutex held by the caller; else the
  // code with the mutex not held (109 for a missing node).
  int ObjDbLockAndOpen(const char* node);
  int ObjDbUnlock();
  // Closes the object database when it is open: 0.
  int ObjDbClose();

  // The process's owner, made on first use and kept in anchor slot 1 (null when the
  // anchor is missing or the owner cannot be made).
  static VSFM* vsfmForProcess();

 private:
  int lockAndOpen(const char* node);

  fmDbNodeProxyDatabase* nodeProxyDb = nullptr;
  int32_t nodeProxyInitRC = 0;
  fmDbFilespaceDatabase* filespaceDb = nullptr;
  int32_t filespaceInitRC = 0;
  std::recursive_mutex fmDbObjectDatabaseMutex;
  fmDbObjectDatabase* objectDb = nullptr;
  char objDbNodeName[72] = {};
  int32_t objectInitRC = 0;
  ZccPolicyEnforcer* policyEnforcer = nullptr;
  int32_t policyEnforcerRC = 0;
  int32_t stagingRC = 0;
  char staging[1024] = {};
};
