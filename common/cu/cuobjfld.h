// The fields the backup and archive object verbs share, written through the verb's
// cuFieldWriter (room CU_VAR_LIMIT, 109 for a field that does not fit): the path pair
// with its delimiter move, the normalized file-space name, the policy names and the
// client encryption key field.  A failed put gives the verb buffer back.
#pragma once

#include <cstdint>

#include "common/cu/cumisc.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"

class Sess_o;
class cuFieldWriter;
struct fileSpec_t;

enum : unsigned {
  CU_KEY_MAX = 64,              // key text bytes; the working buffers hold marker, key, terminator
  CU_KEY_BUF = 69,
  CU_KEY_MARK_LEN = 4,
  CU_VAR_LIMIT = 32768,         // largest verb without large buffers
};
constexpr unsigned char CU_KEY_MARK = 0xA5;

// How the directory and name parts of an object are prepared.
struct CuNameRule {
  char delimiter;
  fileSpec_t* upperFs;  // names go through cuUpper with this file name (null: case kept)
  unsigned char kindHl, kindLl;
  encode_t encHl, encLl;
  unsigned llLimit;     // 0, or the largest inserted name part (119 beyond it)
};
// Copies hl and ll, moves the delimiter that begins ll to the end of hl, upper-cases as the
// rule says and inserts both; both null (or empty) leave two {0, 0} descriptors.  0, 119 for
// a directory part over 6000 bytes or a name part over 512 (before or after conversion), or
// a put's code.
int cuPutNames(cuFieldWriter* a, unsigned hlOff, unsigned llOff, const char* hl, const char* ll, const CuNameRule& r);

// The file-space name the normalized backup verbs carry (virtual name first); the archive
// form skips the virtual name.  Never null.
const char* cuNormFsName(fileSpec_t* fs, bool consultVirtual);

// The policy texts of a normalized insert for class mgmtClass: domain, class and the backup
// (archive) copy-group name.  0 or 131 with a trace line when the session has no policy set
// or the set no such class.  defaultRule: a class named "DEFAULT" (any case) gives the
// header's default class name.
int cuPolicyNames(Sess_o* sess, uint32_t mgmtClass, bool archive, bool defaultRule, const char** domain,
                  const char** mcName, const char** cgName);

// The client encryption key field: the four marker bytes and the key text, enciphered with
// the session's password encipherment (kind 0) when attribute 23 is 1.  A key that would go
// out in clear (attribute 23 not 1) is sent only under TLS; otherwise RC_SSL_REQUIRED.  A null
// or empty key leaves {0, 0}.  The working buffers are cleared on every path.  0, 109 for a
// key over 64 bytes, the encipherment's code, or the put's code.
int cuPutClientKey(cuFieldWriter* a, unsigned off, const char* key);

// "FILE", "DIR" or "AGGR".
const char* cuObjTypeLabel(uint8_t objType);
