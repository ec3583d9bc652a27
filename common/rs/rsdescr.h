// The unique archive and backup-set descriptions of a node.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"

class Sess_o;
class ZccStatusOutput;
struct LinkedList_t;

// What the description queries answer when the server lacks them.
enum : int { HL_RC_NO_ARCH_DESCR = RC_NOT_SUPPORTED };
// Set type that selects the backup-set descriptions in hlQryUniqueDescription.
enum : uint8_t { HL_DESCR_BACKUPSET = 8 };

// One description found; the record and its texts come from the caller's pool.  A
// backup-set description has an empty file-space name and file-space id 1.
struct archDescr_t {
  const char* description;
  const char* fsName;
  uint32_t fsId;
  const char* owner;
  nfDate insDate;
  uint8_t descrVer;   // the byte the answer carries
  uint8_t csType;     // code-set flag of an archive description
};

// Appends one archDescr_t per archive description of node matching pattern.  respFlag
// is how Confirm verbs in the answer are met; useGiven 1 sends matchFlag, otherwise 0
// (1 for "*" on a Unicode session), and a Unicode session that sent 0 asks again with
// 1.  0 (also when nothing matched), 906 without the server's function, 102, or the
// session's or server's code.
int hlQryUniqueArchDescr(Sess_o* sess, LinkedList_t* list, int pool, char* pattern, char* node, char* owner,
                         int respFlag, int useGiven, uint8_t matchFlag);
// Appends one archDescr_t per backup-set description of node matching pattern.  0, 101
// when the user stopped, 906 without the server's backup-set function, 102, or the
// session's or server's code.
// objsetLocation and deviceType answer the server's volume questions (a local backup-set
// file: device type 1).
int hlQryUniqueObjDescr(Sess_o* sess, LinkedList_t* list, int pool, const char* pattern, const char* node,
                        const char* owner, uint8_t setType, const char* objsetLocation, uint8_t deviceType,
                        ZccStatusOutput* output);
// Set type 8: hlQryUniqueObjDescr (with the location and device type); any other:
// hlQryUniqueArchDescr (with useGiven and matchFlag).
int hlQryUniqueDescription(Sess_o* sess, LinkedList_t* list, int pool, char* pattern, char* node, char* owner,
                           int respFlag, uint8_t setType, const char* objsetLocation, uint8_t deviceType,
                           int useGiven, uint8_t matchFlag, ZccStatusOutput* output);
// *unique becomes 1 when no archive description of node matches descr, else 0.  0, 906,
// 102, or the session's or server's code.
int hlIsDescriptionUnique(Sess_o* sess, char* descr, char* node, char* owner, int respFlag, int* unique);
// Appends one record (pool copies of the texts); 0, or 102 with the server's stream
// drained when memory runs out.
int hlAppendDescr(Sess_o* sess, LinkedList_t* list, int pool, const archDescr_t& fields);
