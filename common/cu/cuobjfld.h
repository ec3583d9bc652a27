// The variable area the backup and archive object verbs fill: texts inserted through
// the verb-field converter from working copies, binary fields, the path pair with its
// delimiter move, the normalized file-space name, the policy names and the client
// encryption key field.  Every put checks the room left in the verb before it writes.
#pragma once

#include <cstdint>

#include "common/cu/cumisc.h"
#include "common/ut/clitype.h"
#include "common/ut/rc.h"

class Sess_o;
struct fileSpec_t;

enum : unsigned {
  CU_KEY_MAX = 64,              // key text bytes; the working buffers hold marker, key, terminator
  CU_KEY_BUF = 69,
  CU_KEY_MARK_LEN = 4,
  CU_VAR_LIMIT = 32768,         // largest verb without large buffers
};
constexpr unsigned char CU_KEY_MARK = 0xA5;

struct CuVarArea {
  Sess_o* sess;
  unsigned char* verb;
  unsigned fixed;   // the data area starts here
  unsigned used;    // bytes of it filled
  unsigned char unicode;
  cliType_t ct;
};

// Inserts a text (a working copy of it, so text is not changed) with its descriptor at off;
// a null or empty text leaves {0, 0}.  0, 109 when the verb has no room, or the insert's code.
// *insLen, when given, receives the inserted length.
int cuPutText(CuVarArea* a, unsigned off, unsigned char kind, encode_t enc, const char* text,
              unsigned* insLen = nullptr);
// A binary field; len 0 or a null p leaves {0, 0}.  0 or 109.
int cuPutBinary(CuVarArea* a, unsigned off, const void* p, unsigned len);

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
int cuPutNames(CuVarArea* a, unsigned hlOff, unsigned llOff, const char* hl, const char* ll, const CuNameRule& r);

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
int cuPutClientKey(CuVarArea* a, unsigned off, const char* key);

// The verb length so far.
inline unsigned cuVarTotal(const CuVarArea& a) { return a.fixed + a.used; }
// "FILE", "DIR" or "AGGR".
const char* cuObjTypeLabel(uint8_t objType);
