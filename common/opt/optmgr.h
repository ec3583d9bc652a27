// The option manager: creates the program's option store, keeps the names of the
// two options files, sets up the message catalogue for the configured language and
// reads the options files, handing each result to the program's hooks.  Shadow
// copies let a piece of work run on changed options and put the saved ones back.
#pragma once

#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"

typedef void (*optOverrideHook_t)(clientOptions*);
typedef void (*optReportHook_t)(optError*);

struct Optmgr_t {
  optOverrideHook_t optionsHook;  // after each options file; may be null
  optReportHook_t errorHook;      // a reading failed with a code other than 0 and 406
  cliType_t clientType;
  clientOptions* options;         // also optionsP
  char* optFileName;              // owned or null
  char* sysOptFileName;           // owned or null

  // The store for the client type over the program's tables, its environment read;
  // null when it cannot be made.
  clientOptions* optmgrInit_opts();
  // Message catalogue for the store's language and formats; a message the catalogue
  // reports goes into text (DS_INIT_MSG_SIZE bytes).  The catalogue's result.
  int optmgrNlinit(char* text);
  clientOptions* optmgrReturnOptBlock() { return options; }
  const char* optmgrGetOptFileName() const { return optFileName; }
  const char* optmgrGetSysOptFileName() const { return sysOptFileName; }
  // A copy of a non-empty name, else null; 0 or 102.
  int optmgrSetOptFileName(const char* name);
  int optmgrSetSysOptFileName(const char* name);
  int optmgrRead_opt(clientOptions* store, int skip);
  int optmgrRead_opt(clientOptions* store) { return optmgrRead_opt(store, 0); }
  int optmgrRead_sys(clientOptions* store, int skip);
  int optmgrRead_sys(clientOptions* store) { return optmgrRead_sys(store, 0); }
  // One options file of kind OPT_STORE_USER_FILE or OPT_STORE_SYS_FILE.
  int optmgrReadoptions(clientOptions* store, int kind, int skip);
};

// The manager and the process-wide store (optionsP); null when either cannot be made.
Optmgr_t* new_OptionMgrObject(cliType_t type, optOverrideHook_t optionsHook, optReportHook_t errorHook);
// Releases the names and the manager, not the store; null is ignored.
void delete_OptionMgrObject(Optmgr_t* mgr);
// What the catalogue reported after a successful set-up: the language and the three
// formats go into options, a message text (when there is one) into text, which holds
// DS_INIT_MSG_SIZE bytes; a null text is skipped.
void optmgrTakeNlsInfo(clientOptions* options, const nlsReturnInfo_t& info, char* text);
// Destroys a store (the clean-up of a thread's own block); null is ignored.
void optmgrCleanUpOpt(clientOptions* options);
// Installs the thread manager's clean-up of a thread's option store: an ending thread's
// own store is destroyed, the process-wide store (optionsP) never.  Run by the start-up
// before the first thread starts.
void optmgrInstallThreadCleanUp();

// A shadow copy of store: its own copies of everything the store owns, so either
// side may change or release its data (shared texts would be freed under the other).  0 or 102 (a partial copy is left in *copy,
// to be released with ouDeleteShadowOpts).
int ouCloneOptions(clientOptions* store, clientOptions** copy);
void ouDeleteShadowOpts(clientOptions** copy);
// A thread's shadow copy that keeps the client's state (the LAN-free path's) in store,
// the block the run's other sessions share, until the copy is deleted.
void ouShareClientState(clientOptions* copy, clientOptions* store);
// The block that holds the client's state for o: o, or the store its copy shares.
clientOptions* ouClientStateOf(clientOptions* o);
// Puts the saved values back into store (its current owned data is released);
// nothing for a null copy.  0 or 102.
int ouResetOptions(clientOptions* store, clientOptions* saved);

#include "common/opt/vepscan.h"
