// Tasklet messages: what crosses from a worker thread to the thread that talks to the
// user.  A worker builds one from a status callback and queues it; a message that
// needs a reply stays the sender's, which waits until the main thread has filled the
// reply, then reads and deletes it.  Strings are copies owned by the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/date.h"

class ZccTaskletStatus;

// Message identifiers (the report of the status output each selects: see ZccStatusOutput.h).
enum : uint16_t {
  ZCC_MSG_START = 1,
  ZCC_MSG_SENT = 2,
  ZCC_MSG_STATUS = 3,
  ZCC_MSG_COMMITTED = 4,
  ZCC_MSG_FAILED = 5,
  ZCC_MSG_WAIT = 6,
  ZCC_MSG_REOPEN = 7,
  ZCC_MSG_KEY = 8,
  ZCC_MSG_FSRENAME = 9,
  ZCC_MSG_START_RS = 10,
  ZCC_MSG_FINISHED = 11,
  ZCC_MSG_RESTORING = 12,
  ZCC_MSG_ENC_WRONG_KEY = 13,
  ZCC_MSG_RESTORED = 14,
  ZCC_MSG_FAILED_RS = 15,
  ZCC_MSG_OBJ_FAILED = 16,
  ZCC_MSG_MISSING_COMPONENT = 17,
  ZCC_MSG_FILE_EXISTS = 18,
  ZCC_MSG_DISK_FULL = 19,
  ZCC_MSG_ACCESS_DENIED = 20,
  ZCC_MSG_WAIT_RS = 21,
  ZCC_MSG_WAKEUP = 22,
  ZCC_MSG_DATA_UNAVAILABLE = 23,
  ZCC_MSG_DATA_SKIPPED = 24,
  ZCC_MSG_FILE_READONLY = 25,
  ZCC_MSG_DIR_REST = 26,
  ZCC_MSG_SIZE_EXCEEDED = 27,
  ZCC_MSG_WAIT_MSG = 28,
  ZCC_MSG_KEY_RS = 29,
  ZCC_MSG_WAIT_FOR_FILES = 30,
  ZCC_MSG_RESTART_NOT_POSSIBLE = 31,
  ZCC_MSG_BACKUPSET_VOLUME = 32,
  ZCC_MSG_REOPEN_RS = 33,
  ZCC_MSG_RESTART_COMPLETE = 34,
  ZCC_MSG_RESTART_FAILED = 35,
  ZCC_MSG_RESTART_PROMPT = 36,
  ZCC_MSG_ARCHIVE_DELETE = 37,
  ZCC_MSG_DEST_LARGER = 38,
  ZCC_MSG_KRNF_WARNING = 39,
  ZCC_MSG_REBOOT_WARNING = 40,
  ZCC_MSG_FILES_PROCESSED = 41,
  ZCC_MSG_NULL_SYMLINK = 42,
  ZCC_MSG_BACKUP_EXPIRE = 43,
  ZCC_MSG_REMOTE_OPERATION = 44,
  ZCC_MSG_ARCHIVE_DELETE_CONFIRM = 45,
  ZCC_MSG_ENC_NOT_AUTHORIZED = 46,
  ZCC_MSG_ENC_SKIP_CHECKSUM = 47,
  ZCC_MSG_LANFREE_STATS = 48,
  ZCC_MSG_DELETE_GROUP = 50,
  ZCC_MSG_RETENTION_EVENT = 51,
  ZCC_MSG_BACKUP_DELETE_CONFIRM = 52,
  ZCC_MSG_BACKUP_DELETE = 53,
  ZCC_MSG_YES_NO = 56,
  ZCC_MSG_BACKUPSET_QUERY = 57,  // made by the backup-set query code, handed to the output directly
  ZCC_MSG_TOO_MANY_LINKS = 58,
  ZCC_MSG_LAST = 58,
};

// Reopen sub-codes of messages 7 and 33.
enum : uint16_t { REOPEN_SUB_BEGIN = 1, REOPEN_SUB_ENDED = 2, REOPEN_SUB_3 = 3, REOPEN_SUB_DONE = 4,
                  REOPEN_SUB_TEXT = 5, WAIT_SUB_FAILED = 6, REMOTE_SUB = 7 };

// The sub-code of a reconnection event of the session layer (1 begins, 2 waits with the
// time left, 3 reconnected but the sign-on ended the session, 4 reconnected, 5 gave
// up), for the backup's and the restore's messages alike; 0 for any other event.
inline uint16_t ccReopenSubCode(int event) {
  static constexpr uint16_t kSub[] = {0, REOPEN_SUB_BEGIN, REOPEN_SUB_TEXT, REOPEN_SUB_3, REOPEN_SUB_ENDED,
                                      REOPEN_SUB_DONE};
  return event >= 1 && event <= 5 ? kSub[event] : 0;
}

class ZccTaskletMsg {
 public:
  ZccTaskletMsg(ZccTaskletStatus* owner, uint16_t msgId);
  virtual ~ZccTaskletMsg();
  ZccTaskletMsg(const ZccTaskletMsg&) = delete;
  ZccTaskletMsg& operator=(const ZccTaskletMsg&) = delete;

  // Stores a copy of source in the empty *target: 0 (also for a null source), 102 when
  // the copy fails or the target is not empty.
  static int ccSetString(const char* source, char** target);

  ZccTaskletStatus* owner;
  uint16_t msgId;
  uint16_t subCode = 0;
  uint16_t statusKind = 0;   // the tasklet's status line when the message was made
  int32_t value = 0;         // a return code or value (167 travels as 951)
  int32_t needReply = 0;     // 1 while the sender waits for the reply
  double waitSeconds = 0;    // time the main thread spent on the message
};

class ZccTaskletMsgName : public ZccTaskletMsg {
 public:
  using ZccTaskletMsg::ZccTaskletMsg;
  ~ZccTaskletMsgName() override;
  // The three names, each copied with ccSetString (a null one stays null): 102 at the
  // first that fails, the ones before it kept.
  int ccSetFullName(const char* fs, const char* hl, const char* ll);

  char* fsName = nullptr;
  char* hlName = nullptr;
  char* llName = nullptr;
};

class ZccTaskletMsgStatus : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;
  ~ZccTaskletMsgStatus() override;

  int32_t resultCode = 0;
  int32_t statusParm = 0;    // the system-object type when the object is a system object
  int32_t extraCount = 0;
  int32_t statusValue = 0;
  char* text1 = nullptr;
  char* text2 = nullptr;
  char* sysObjName = nullptr;
  char* extraText = nullptr;
};

class ZccTaskletMsgSent : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;

  uint16_t retryCount = 0;
  int32_t itemKind = 0;      // the item's kind; 48 when the name object asks for special handling
  uint16_t objType = 0;
  uint64_t size = 0;
  int32_t isSpecial = 0;     // type & 7 == 4
  int32_t isDir = 0;         // type & 7 == 2
  uint16_t cbCode = 0;       // 69 sent, 96 assigned
};

// The backup-set volume record: the request kind, the volume text and two words.
struct ZccBackupsetMsgData {
  int32_t requestKind;       // 1, 3 or 2 for the server's requests 4200, 4201, 4202
  char volumeText[1280];
  int32_t secondWord;
  int32_t answer;            // 1: the alternative medium (tape), 0: the default
};
static_assert(sizeof(ZccBackupsetMsgData) == 1292, "the volume record is 1,292 bytes");
static_assert(offsetof(ZccBackupsetMsgData, secondWord) == 1284, "the two words end the record");

// Request kinds of the volume record.
enum : int32_t { ZCC_BSVOL_FIRST = 1, ZCC_BSVOL_NEXT = 2, ZCC_BSVOL_MOUNT = 3 };

class ZccTaskletMsgBackupset : public ZccTaskletMsg {
 public:
  // The record is allocated cleared; null when memory ran out.
  ZccTaskletMsgBackupset(ZccTaskletStatus* owner, uint16_t msgId);
  ~ZccTaskletMsgBackupset() override;
  // The volume text, cut to its 1,279 characters: 0, or 102 without a record.
  int setVolumeText(const char* text);

  ZccBackupsetMsgData* volume;
};

class ZccTaskletMsgKey : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;

  void* keyRing = nullptr;   // the key ring or the key (not owned)
  int32_t reply = 0;
  const char* name1 = nullptr, *name2 = nullptr, *name3 = nullptr;  // not owned
};

class ZccTaskletMsgEncNotAuthorized : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;
};

class ZccTaskletMsgNamePrompt : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;

  void* pointer = nullptr;   // not owned
  int32_t reply = 0;
};

class ZccTaskletMsgWait : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;
  ~ZccTaskletMsgWait() override;

  char* volume = nullptr;
  char* text2 = nullptr;
  int32_t waitType = 0;
  int32_t waitReason = 0;
  int32_t reply = 0;
};

class ZccTaskletMsgFileError : public ZccTaskletMsgName {
 public:
  ZccTaskletMsgFileError(ZccTaskletStatus* owner, uint16_t msgId);
  ~ZccTaskletMsgFileError() override;

  nfDate date1, date2;       // minus infinity until set
  uint64_t size1 = 0, size2 = 0;
  uint8_t action = 0;        // 1 ask; 2 or 4 replace; anything else skip (2 or 3 from a sticky answer)
  int32_t offersAll = 0;
  int32_t applyAll = 0;
  uint16_t word = 0;
  uint64_t value64 = 0;
  int32_t reply = 0;
  char* secondName = nullptr;  // owned; the other name the question about a special object shows
};

class ZccTaskletMsgRestored : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;
  ~ZccTaskletMsgRestored() override;
  int ccSetSrcFullName(const char* fs, const char* hl, const char* ll);

  char* srcFs = nullptr;
  char* srcHl = nullptr;
  char* srcLl = nullptr;
  uint64_t value1 = 0, value2 = 0;
  uint8_t byte = 0;
  int32_t int1 = 0, int2 = 0;
  uint16_t word = 0;
  char* noteText = nullptr;  // a note on the restored object, shown from its second character
};

class ZccTaskletMsgFailed : public ZccTaskletMsgName {
 public:
  using ZccTaskletMsgName::ZccTaskletMsgName;
  ~ZccTaskletMsgFailed() override;

  int32_t rc = 0;
  char* text1 = nullptr;
  char* text2 = nullptr;
  int32_t statusParm = 0;
  uint16_t word = 0;
  int32_t bytesBefore = 0;
};

class ZccTaskletMsgFailedPrompt : public ZccTaskletMsgFailed {
 public:
  using ZccTaskletMsgFailed::ZccTaskletMsgFailed;

  int32_t reply = 0;
};

class ZccTaskletMsgReopen : public ZccTaskletMsg {
 public:
  using ZccTaskletMsg::ZccTaskletMsg;
  ~ZccTaskletMsgReopen() override;

  char* text = nullptr;      // code 73 only
};

class ZccTaskletMsgPrompt : public ZccTaskletMsg {
 public:
  using ZccTaskletMsg::ZccTaskletMsg;

  int32_t reply = 0;
};

class ZccTaskletMsgFilesProcessed : public ZccTaskletMsg {
 public:
  using ZccTaskletMsg::ZccTaskletMsg;

  uint64_t count = 0;
};

class ZccTaskletMsgRemoteOperation : public ZccTaskletMsg {
 public:
  ZccTaskletMsgRemoteOperation(ZccTaskletStatus* owner, uint16_t msgId);
  ~ZccTaskletMsgRemoteOperation() override;

  int32_t kind = 0;           // the process number
  nfDate date;               // minus infinity until copied
  uint8_t* id = nullptr;     // owned 32-byte copy
  uint8_t flag1 = 0, flag2 = 0;  // flags; the operation type
  char* name = nullptr;      // the administrator who started it
  char* text = nullptr;      // the node it runs for
  uint64_t opValue = 0;      // the byte count
  uint8_t flag3 = 0, flag4 = 0, flag5 = 0;
  // Owned copies of the source and destination names, or null.
  char* srcFs = nullptr;
  char* srcHl = nullptr;
  char* srcLl = nullptr;
  char* destFs = nullptr;
  char* destHl = nullptr;
  char* destLl = nullptr;
};

class ZccTaskletMsgLanFreeStats : public ZccTaskletMsg {
 public:
  using ZccTaskletMsg::ZccTaskletMsg;

  uint64_t lanFree[4] = {};
};

// The reply field of a message that asks for one, or null.
int* ccReplyOf(ZccTaskletMsg* m);
