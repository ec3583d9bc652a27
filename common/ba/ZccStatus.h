// The backup engine's status objects as the file layer uses them: the statistics
// block of one operation, the task message that asks the user for a backup-set
// volume, and the status output that brings such a message to the user.
#pragma once

#include <cstdint>

// Statistics block of one operation.
class ZccStatusBlock {
 public:
  // Function 5 is the backup-set volume dialogue.  text may be null.
  ZccStatusBlock(int functionState, const char* text);
  ~ZccStatusBlock();
  ZccStatusBlock(const ZccStatusBlock&) = delete;
  ZccStatusBlock& operator=(const ZccStatusBlock&) = delete;

  int functionState() const { return functionState_; }
  const char* text() const { return text_; }

 private:
  int functionState_;
  char* text_;  // checked allocator; null for none
};

// Message kinds of task messages.
enum : int { ZCC_MSG_BACKUPSET = 0x39 };

// A task message: its kind and the task status it belongs to (may be none).
class ZccTaskletMsg {
 public:
  ZccTaskletMsg(void* taskStatus, int msgKind) : taskStatus_(taskStatus), msgKind_(msgKind) {}
  virtual ~ZccTaskletMsg() = default;
  ZccTaskletMsg(const ZccTaskletMsg&) = delete;
  ZccTaskletMsg& operator=(const ZccTaskletMsg&) = delete;

  void* taskStatus() const { return taskStatus_; }
  int msgKind() const { return msgKind_; }

 private:
  void* taskStatus_;
  int msgKind_;
};

// Request kinds of a backup-set volume request.
enum : uint8_t { ZCC_BSVOL_FIRST = 1, ZCC_BSVOL_NEXT = 2, ZCC_BSVOL_MOUNT = 3 };

// What a backup-set volume request carries; the status output may change answer.
struct ZccBackupsetMsgData {
  uint8_t requestKind;  // 1, 3 or 2 for the server's requests 4200, 4201, 4202
  char* volumeText;     // the backup-set name (checked allocator), null for none
  uint32_t secondWord;  // 1
  uint32_t answer;      // 1: the alternative medium (tape), 0: the default
};

// The backup-set volume request.
class ZccTaskletMsgBackupset : public ZccTaskletMsg {
 public:
  ZccTaskletMsgBackupset(void* taskStatus, int msgKind);
  ~ZccTaskletMsgBackupset() override;

  // Null when memory ran out.
  ZccBackupsetMsgData* data() { return data_; }
  // Replaces the volume text with a copy (null clears it): 0 or 102.
  int setVolumeText(const char* text);

 private:
  ZccBackupsetMsgData* data_;
};

// The status output of an operation.  The real outputs (console, GUI) belong to the
// front ends; tests give their own.
class ZccStatusOutput {
 public:
  virtual ~ZccStatusOutput() = default;
  // Brings the message to the user; a backup-set volume request may get its answer
  // word changed.  The code of the output.
  virtual int ccStatusOutput(ZccStatusBlock* block, ZccTaskletMsg* msg) = 0;
};
