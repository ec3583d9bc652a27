// Return codes of the image plug-in, their texts, the translations of the snapshot
// plug-in's and the disk mapper's codes, the retry decision and the file-system type
// names.  Codes from 4001 up are the plug-in's own; lower codes are the API library's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

class SharedUtil;

enum : int16_t {
  IMG_RC_FAILED = RC_INVALID_CALL,  // the utility failed, without a code of its own
  IMG_RC_BAD_PLUGIN_TABLE = 4001,
  IMG_RC_BAD_INFO_BLOCK = 4002,
  IMG_RC_BAD_FUNC_BLOCK = 4003,
  IMG_RC_TYPE_NOT_FOUND = RC_VCD_REFUSED,  // the plug-in table has no entry of the type asked for
  IMG_RC_NOT_SUPPORTED = 4005,
  IMG_RC_UNKNOWN_RC = 4100,
  IMG_RC_NO_TEXT_BUFFER = 4101,
  IMG_RC_DM_NOT_SUPPORTED = 4102,
  IMG_RC_INTERNAL = 4103,
  IMG_RC_LIB_VERSION = 4104,
  IMG_RC_STRUCT_VERSION = 4105,
  IMG_RC_BAD_HANDLE = 4106,
  IMG_RC_API_LEVEL = 4107,
  IMG_RC_QRESP_BEFORE_BEGIN = 4120,
  IMG_RC_QEND_BEFORE_BEGIN = 4121,
  IMG_RC_QUERY_DONE = 4122,
  IMG_RC_MORE = 4123,
  IMG_RC_BEGINTXN = 4124,
  IMG_RC_BINDMC = 4125,
  IMG_RC_SENDOBJ = 4126,
  IMG_RC_ENDSENDOBJ = 4127,
  IMG_RC_PREPARESEND = 4128,
  IMG_RC_END_OF_DATA = 4129,
  IMG_RC_MOUNT_AFTER_RESTORE = 4130,
  IMG_RC_DM_SYSCALL = 4135,
  IMG_RC_DM_FAILURE = 4136,
  IMG_RC_CB_VERSION = 4150,
  IMG_RC_USER_ABORT = 4151,
  IMG_RC_DEADLOCK = 4156,
  IMG_RC_SYSCALL = 4157,
  IMG_RC_NOT_LOCAL = 4158,
  IMG_RC_WAIT_TIMEOUT = 4155,
  IMG_RC_INIT_SEND = 4160,
  IMG_RC_READ_AGAIN = 4146,  // the volume layer asks for the read to be repeated
  IMG_RC_READ = 4161,
  IMG_RC_WRITE = 4162,
  IMG_RC_INIT_RCV = 4164,
  IMG_RC_MOUNT = 4165,
  IMG_RC_REMOUNT_RW = 4166,
  IMG_RC_NO_MEMORY = 4169,
  IMG_RC_FSTYPE_MISMATCH = 4185,
  IMG_RC_LOCK_VOLUME = 4190,
  IMG_RC_NO_SNAPSHOT = 4191,
  IMG_RC_SNAP_OTHER = 4199,
  IMG_RC_SNAP_39 = 4200,
};

// Bytes a caller's text buffer for imgRCMsg holds at least.
enum : size_t { IMG_MSG_LEN = 1025 };

// Copies the code's text into text (IMG_MSG_LEN bytes) and returns 0; an unknown code
// gets "Invalid return code." and 4100; no buffer gives 4101.
int16_t imgRCMsg(int code, char* text);

// The plug-in code for a snapshot plug-in code; an unmapped code is recorded as
// message 1259 through the service interface when one is given.
int16_t imgMapSnapshotRc(int snapRc, SharedUtil* util);

// The plug-in code for a disk-mapper code; -1 for an unknown one.
int16_t imgMapDMRc(int dmRc);

// False for the codes that a second attempt cannot mend.
bool retryPossible(int code);

// The name of a file-system type code; "UNKNOWN" for others.
const char* imgFsTypeToString(int type);

// Message the service interface records; see imgMapSnapshotRc.  Installed by the
// plug-in, which knows the service interface's layout; none by default.
typedef void (*imgUtilMessageFn)(SharedUtil* util, int msgNum, const char* insert);
void imgSetUtilMessage(imgUtilMessageFn fn);
void imgUtilMessage(SharedUtil* util, int msgNum, const char* insert);
