// The node's backup sets as the object-set query answers them, the answers every
// object-set query stream shares, and the answer to the server's volume requests
// while it reads a set from local media.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"
#include "common/ut/date.h"

class Sess_o;
class ZccStatusOutput;
struct LinkedList_t;

// Name size of a backup set (with its terminating zero).
constexpr unsigned RS_BACKUPSET_NAME_SIZE = 65;

// Object-set type of a backup set.
enum : uint8_t { HL_OBJSET_BACKUPSET = 1 };
// What the helpers answer besides the server's codes.
enum : int { HL_RC_NO_BACKUPSETS = RC_NOT_SUPPORTED };  // the server keeps no backup sets
// Newest backup-set version this client reads; later ones are left out.
constexpr uint8_t HL_BACKUPSET_VERSION_MAX = 7;

// One backup set found by hlQryBackupSet; the record and its texts come from the
// caller's pool.  Texts the server left out are "".
struct backupSetDesc_t {
  char name[RS_BACKUPSET_NAME_SIZE];
  uint8_t tocExists;  // 1 when the set has a table of contents
  uint64_t tocObjId;  // object id of the set (its table of contents)
  nfDate insDate;     // when the set was made
  uint32_t retention; // days; 10000 keeps it without limit
  char description[256];
  const char* nodeName;
  const char* domainName;
  const char* platform;
  uint8_t setType;
  const char* fsList;     // the set's file spaces
  const char* command;
  const char* langAttr;
  const char* serverName;
  uint8_t version;        // the set's format version
  uint8_t dataType;
  uint64_t baseObjId;
  const char* nodeList;
  uint8_t baseDataType;
};

// Queries the backup sets of node whose name matches objectSetName and appends one
// backupSetDesc_t per set, in the server's order, to list.  Null date bounds are open.
// objsetLocation names the set's file or tape for volume requests, deviceType 2 a tape
// (else a file); the volume prompts go to output.  0, 2 when the server matched
// nothing, 42 when no set has that name, 101 when the user stopped, 906 without the
// server's backup-set function, 102, or the session's or server's code.
int hlQryBackupSet(Sess_o* sess, LinkedList_t* list, int pool, const char* node, const char* owner,
                   const char* objectSetName, uint8_t objectSetType, const char* descr, const nfDate* insLower,
                   const nfDate* insUpper, const nfDate* expLower, const nfDate* expUpper,
                   const char* objsetLocation, uint8_t deviceType, uint8_t objectSetDataType, int tocReqd,
                   ZccStatusOutput* output);

// Answers a volume request (4200, 4201, 4202) of a set read from local media: for 4201
// and 4202 the user is asked through output to mount volumeName; the device class sent
// is 2 when the user chose the alternative medium (tape: deviceType 2 is the default
// answer), else 1.  0, 102, 131 for a question without an output, or the send's code.
int hlAnswerVolumeRequest(Sess_o* sess, int request, const char* volumeName, uint8_t deviceType,
                          ZccStatusOutput* output);

// The answers every object-set query stream shares: volume requests (answered with
// volumeName and deviceType), a Confirm and the user's stop.  True when the code was
// a request and was answered (read on); otherwise *end holds the query's result (the
// end of the stream is 0).  who names the query in the trace.
bool hlAnswerObjSetCode(Sess_o* sess, int code, const char* volumeName, uint8_t deviceType, ZccStatusOutput* output,
                        const char* who, int* end);
// Checks the server's backup-set function and opens the query's transaction; lowest and
// highest get the full date range.  0, 109, 906 or the transaction's code.
int hlBeginObjSetQuery(Sess_o* sess, LinkedList_t* list, nfDate* lowest, nfDate* highest);

// The volume information sent with every answer: tape and disk block sizes, tape and
// disk buffer counts, from the PVR test flags (0 when a flag is not set).
void hlVolumeInfo(uint8_t out[16]);
