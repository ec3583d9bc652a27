// Return codes shared by the runtime, platform and file layers (0 = success).
#pragma once

enum : int {
  RC_OK = 0,
  RC_NO_MEMORY = 102,
  RC_NOT_FOUND = 104,
  RC_ACCESS_DENIED = 106,
  RC_INVALID_PARM = 109,
  RC_BAD_HANDLE = 110,
  RC_NO_MORE = 121,
  RC_UNEXPECTED = 131,
  RC_NOT_SUPPORTED = 906,
  RC_BUSY = 932,
  RC_DEADLOCK = 936,
  RC_TIMEOUT = 964,
  RC_NOT_AVAILABLE = 4321,
  RC_INVALID_CALL = -1,  // thread and table utilities
};
