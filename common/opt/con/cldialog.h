// Console dialogs of the command-line client: the encryption-key password, the mount
// choice, the administrative user id, and the growable operand array of the parser.
#pragma once

#include <cstdint>
#include <cwchar>

#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"

class Sess_o;

// Results of the mount dialog, as the restore and the backup take them.
enum : int {
  MOUNT_WAIT = RC_ANS_MEDIA_WAIT,                // wait for this mount, ask again next time
  MOUNT_WAIT_ALL = RC_ANS_MEDIA_WAIT_ALL,        // wait for every mount without asking
  MOUNT_SKIP = RC_ANS_MEDIA_SKIP,                // skip this object, ask again next time
  MOUNT_SKIP_VOLUME = RC_ANS_MEDIA_SKIP_VOLUME,  // skip every object of this volume
  MOUNT_SKIP_ALL = RC_ANS_MEDIA_SKIP_ALL,        // skip every object that needs a mount
};

// Encryption-key password dialog (out at least 65 bytes).  Mode 0: a backup asks for a
// key; 1: a restore asks for the key of an object; other modes: no menu.  0 with the key
// password in out; 101 (abort), 159 (skip the object), 962 (skip every object of the
// key), 102 (memory), 173 (nothing more can be read).
int zrcKeyPrompt(char* out, int mode);
// Mount dialog; 908 to 912, or 101 (abort, also at the end of input).
int ciDoMountPrompt(const char* objName, const char* volName, const char* devName, int skipAllOk, int continueOk);
// Changes the node password from command operands: more than two operands give
// message 1102 and 1.
int SetPassword(cliType_t clientType, char** operands, uint16_t count, Sess_o* sess);
// Asks once per run for an administrative user id and its password; *prompted set to 1.
int clPromptForAdminUser(Sess_o* sess, int* prompted);
// Room for one more slot in a parser array of *allocated slots, *inUse of them in use;
// grows by 20.  0, or 102 with the array freed (its strings too when freeOnFailure).
enum : int { CL_PARSE_STEP = 20 };
int clGetParsingSpace(char*** array, int* inUse, int* allocated, int freeOnFailure);
int clGetParsingSpace(wchar_t*** array, int* inUse, int* allocated, int freeOnFailure);
