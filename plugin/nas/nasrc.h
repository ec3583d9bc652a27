// Return codes of the NAS plug-in and their message texts.  The plug-in returns these
// beside the API library's own codes, which it passes through unchanged.
#pragma once

#include <cstdint>

enum : uint16_t {
  PINAS_RC_INVALID_RC = 4100,       // nasRCMsg: a code without a text
  PINAS_RC_NO_BUFFER = 4101,        // nasRCMsg: no buffer given
  PINAS_RC_INTERNAL = 4103,         // internal error, also the table's mutex not taken
  PINAS_RC_CALLER_NEWER = 4104,     // the caller's plug-in version is above ours
  PINAS_RC_STRUCT_VERSION = 4105,   // an input record above version 1, or a length above 64
  PINAS_RC_BAD_HANDLE = 4106,       // NAS handle 0 or not in use
  PINAS_RC_API_LEVEL = 4107,        // the API library is older than 7.1.1
  PINAS_RC_RESP_NO_QUERY = 4120,
  PINAS_RC_END_NO_QUERY = 4121,
  PINAS_RC_QUERY_DONE = 4122,
  PINAS_RC_QUERY_MORE = 4123,
  PINAS_RC_SLOT_UNUSED = 4137,      // piNasSend / piNasGet on a slot not in use
  PINAS_RC_DEADLOCK = 4156,         // text of a mutex that could not be taken
  PINAS_RC_NO_MEMORY = 4169,        // memory exhausted or the table full
  PINAS_RC_FAILED = 65535,
};

// The message text of a code, or null for a code without a row (4122 and 4123 have an
// empty text).
const char* nasRCText(uint16_t code);

// Copies the text of code into buffer (at least 100 bytes): 0; 4100 with "Invalid return
// code." for a code without a row; 4101 and nothing copied when buffer is null.
int nasRCMsg(uint16_t code, char* buffer);
