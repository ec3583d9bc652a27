// The record the restore engine hands with every restore callback, and the callback's
// type: the status classes read it, the restore engine fills it.
#pragma once

#include <cstdint>

class Sess_o;
struct Attrib;
struct Comm_p;
struct fileSpec_t;
struct RemoteOpRecord;

// One per restore object, zeroed at its creation and reused for every object.
struct rCallBackData {
  uint32_t fsID;
  char* srcFs;
  char* srcHl;
  char* srcLl;
  char* destFs;
  char* destHl;
  char* destLl;
  Attrib* objAttrib;          // the object's attributes (size, kind)
  uint64_t responseCount;     // query answers so far (kind 18)
  uint8_t replaceAnswer;      // 0 none, 2 replace all, 3 skip all
  int32_t statusWord1;        // 0 and 1 at every set-up
  int32_t statusWord2;
  Sess_o* sess;
  int32_t journalNotify;      // 1 for an active version: the journal hears of the restore
  Comm_p* journalComm;        // cleared by the status output when a notification fails
  uint8_t sourceDrive;
  int32_t hasDestination;
  fileSpec_t* destFileSpec;
  // Fields of particular kinds.
  int32_t promptFlag;         // the object asks for an answer
  uint8_t action;             // the answer's action byte
  char* encrKey;              // key prompt
  char* reopenText;           // session reopen
  char* waitVolume;           // media wait: the volume texts and the reason
  char* waitVolume2;
  int32_t waitReason;
  int32_t volumeAnswer;       // next backup-set volume (kind 30): the answer and its text
  char* volumeText;
  char* volumeReply;          // where the name given for the volume goes (1,280 bytes), or null
  char* fileNameBuf;
  char* statusText;           // kind 88
  char* failureText;
  int32_t deltaFlag;          // 1 while a sub-file delta is restored
  int32_t restoreKind;        // 1 to 3
  void* sysStateBlock;
  RemoteOpRecord* remoteOp;   // kind 47
  uint64_t lanFree[4];
  int32_t auditLevel;         // AUDITLOGGING
  // Conflict prompts of the object in hand.
  int32_t inUse;              // 0 access denied, 1 in use
  int32_t noneAnswer;         // the user answered "none"
  int32_t inUseRetried;       // the in-use prompt was answered with a retry
};

// The restore callback: kind, record, the user datum, a code, an amount, seconds and a
// flag; 140 to go on.
typedef int (*rsStatusCallback_t)(int kind, rCallBackData* data, void* userData, int code, uint64_t amount,
                                  double seconds, int flag);
