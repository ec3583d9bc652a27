// The client option query with its answers, and the open registration of a new node.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/base/rc.h"

class Sess_o;

enum : unsigned {
  CU_OPTQRY_LEN = 16,
  CU_OPTQRYRESP_FIXED = 20,
  CU_OPENREG_FIXED = 12,
  CU_OPENREG_MAX_VERIFIER = 64,
  CU_OPENREG_MAX_CONTACT = 255,
};

// Opens a transaction and sends OptQry; 0, -72 without a buffer, or the failing code.
int cuOptQry(Sess_o* sess);
// Reads one answer: 140 with *optData pointing at the option items inside the received
// verb (valid until the next receive) and *optDataLen their length; 0 at a committed
// end; the abort reason of an aborted end; 136 for another verb or a bad field.
int cuGetOptQryResp(Sess_o* sess, char** optData, uint16_t* optDataLen);
// Registers the node the session names with verifier (1 to 64 bytes, upper-cased in
// place unless the server takes mixed-case passwords) and contact (at most 255 bytes, or
// null); a transaction of its own.  0, 113 for a field out of bounds (nothing sent), 136
// without a buffer, the server's abort reason, or the failing code.
int cuOpenReg(Sess_o* sess, char* verifier, char* contact);
