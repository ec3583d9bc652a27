// The agent's application state: the server session a GUI request is served on and the
// node and owner it acts for, with the delete and restartable-restore rights they give.
//
// One state belongs to each GUI connection: gSoup hands out the state of the connection
// served on the calling thread, and the state goes when that connection (its thread, or
// its ZcgAppStateScope) ends, so no request ever reads another connection's session.  One
// process lock (gSoup.optionFilesLock()) is held around loading, changing and writing the
// options files, so two GUIs never write them over each other.
#pragma once

#include <cstddef>
#include <mutex>

class Sess_o;

// Kinds of delete right.
enum deleteState_t : int {
  dsArchiveDelete = 1,
  dsBackupDelete = 2,
  dsAnyDelete = 3,
};

// The longest node and owner names kept (64 characters), with their terminators.
constexpr size_t kZcgNodeNameSize = 65;
constexpr size_t kZcgOwnerSize = 65;

class ZcgAppState {
 public:
  ZcgAppState();
  virtual ~ZcgAppState();
  ZcgAppState(const ZcgAppState&) = delete;
  ZcgAppState& operator=(const ZcgAppState&) = delete;

  // The session is not owned; no check.
  void cgSetCurrentSession(Sess_o* session) { currentSession = session; }
  Sess_o* cgGetCurrentSession() const { return currentSession; }
  // Fresh copies of both (null leaves the field empty; a name longer than 64 characters
  // is not kept).
  void cgSetFromNodeOwner(const char* node, const char* owner);
  // Copies into buffers of kZcgNodeNameSize and kZcgOwnerSize bytes ("" for a field not set).
  void cgGetFromNodeOwner(char* node, char* owner) const;
  // 1 when the signed-on session is the node's and owner's and the server granted the
  // right of that kind; else 0.
  int cgGetDeleteState(deleteState_t kind) const;
  // 1 when a session is set, is initialised and the server can restart restores; else 0.
  int cgGetRestartableState() const;

 private:
  Sess_o* currentSession;  // not owned
  char* fromNode;          // owned, or null
  char* fromOwner;         // owned, or null
};

class ZcgGlobalSoup {
 public:
  ZcgGlobalSoup();
  ~ZcgGlobalSoup();
  ZcgGlobalSoup(const ZcgGlobalSoup&) = delete;
  ZcgGlobalSoup& operator=(const ZcgGlobalSoup&) = delete;

  // The state of the connection served on the calling thread; null until one is set.
  ZcgAppState* currentState() const;
  // Gives the calling thread's connection its state (owned; the one before is deleted).
  void setCurrentState(ZcgAppState* state);
  // Deletes the calling thread's state.
  void dropCurrentState();
  // Held around every load, change and write of the options files.
  std::mutex& optionFilesLock() { return optionFiles; }

 private:
  void* unused[4];  // slots no agent code uses
  std::mutex optionFiles;
};

extern ZcgGlobalSoup gSoup;

// A GUI connection's state for the life of the scope: set on entry, deleted on exit.
class ZcgAppStateScope {
 public:
  ZcgAppStateScope();
  ~ZcgAppStateScope();
  ZcgAppStateScope(const ZcgAppStateScope&) = delete;
  ZcgAppStateScope& operator=(const ZcgAppStateScope&) = delete;
  ZcgAppState* state() const { return gSoup.currentState(); }
};
