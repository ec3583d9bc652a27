// The context of a backup (or of a preview) in progress on a GUI connection: made by
// its first verb, found again by the later ones, released once at its end.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "diagent/agent/distate.h"

class Sess_o;
class ZccBackupController;
class ZdiBStatusOutput;
struct ArchiveClassOverride;
struct corrCTable_t;
struct corrSTable_t;
struct diVmBackup;
struct fsMountRec_t;
struct groupTable_t;
struct LinkedList_t;
struct vrnObject_t;

// It owns what it points at and releases it, its controller stopped first, when it is
// deleted.  op's tag tells a backup's (DI_OP_OPERATION, re-entered through diEndProc)
// from a preview's (DI_OP_PREVIEW).
struct controllerInfo_t {
  controllerInfo_t() = default;
  controllerInfo_t(const controllerInfo_t&) = delete;
  controllerInfo_t& operator=(const controllerInfo_t&) = delete;
  ~controllerInfo_t();
  diOpRecord op{};
  ZccBackupController* controller = nullptr;
  ZdiBStatusOutput* statusOutput = nullptr;
  int32_t controllerRc = 0;
  int32_t completedOk = 0;
  corrCTable_t* localFsTable = nullptr;
  corrSTable_t* serverFsTable = nullptr;
  groupTable_t* groups[2] = {nullptr, nullptr};
  // The backup's group requests: their groups closed at the end of a backup that
  // completed, else removed.
  LinkedList_t* groupList = nullptr;
  Sess_o* serverSession = nullptr;
  // A pool per request, each holding that request's mount table, kept until the
  // controller has stopped (its threads scan the queued requests after they return).
  std::list<int> pools;
  fsMountRec_t* mounts = nullptr;  // the current request's
  ArchiveClassOverride* archiveClass = nullptr;  // the class an archive's first request named
  diVmBackup* vm = nullptr;                      // the VM kinds' state
  // A mail-server database backup: the plug-in's object and the databases named so far,
  // sent together with the request marked finished.
  vrnObject_t* vrn = nullptr;
  LinkedList_t* mailDbList = nullptr;
  // The archive descriptions and recovery-image destinations of the queued requests,
  // kept until the controller has stopped.
  std::list<std::string> descriptions;
};

// The connection thread's own context key: the backup's or the preview's context, or null.
controllerInfo_t*& diThreadContext();

// The context under the thread's key when it has the tag, else null.
controllerInfo_t* diThreadContextOf(uint32_t tag);

struct backupSpec;
struct fileSpec_t;
// The release of what a request or a whole backup holds: the thread's key cleared, the
// request's buffers freed, the context (may be null) released with its clean-ups.
void backCleanup(backupSpec* request, controllerInfo_t* ctx, int rc);
// The closing message of a failed backup in the error log; 0.
int FinalMessage(int rc, fileSpec_t* fs);
