// The performance-monitor client of an API handle: what the handle's data calls do
// (objects, per-second throughput samples split between the application, the library
// and the network, error messages), one text message per transaction, and a sending
// thread that delivers each message over a short TCP connection to the monitor.
// Monitoring never changes a call's result: failures are traced, and at worst the
// handle's monitoring ends.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// File attributes of a monitored object.
enum : uint8_t { PM_ATTR_COMPRESSED = 1, PM_ATTR_DEDUP = 2, PM_ATTR_ENCRYPTED = 4, PM_ATTR_LANFREE = 8 };

struct FilePacket_s {
  std::string name;
  uint32_t startTime = 0;
  uint32_t elapsed = 0;
  uint64_t objBytes = 0;
  uint64_t reducedBytes = 0;
  uint8_t attributes = 0;
};

struct PerformanceSample_s {
  uint32_t second = 0;  // since the session record's start, at least 1
  uint64_t firstBytes = 0;
  uint64_t secondBytes = 0;
  int16_t appShare = 0;
  int16_t libShare = 0;
  int16_t netShare = 0;
  double cycle = 0;  // microseconds from the previous call's return to this one's
};

struct MessagePacket_s {
  const char* kind = "";  // the caller's literal
  std::string detail;
  uint32_t time = 0;
  std::string text;
};

struct SessionData_s {
  std::string applType;
  bool hasApplType = false;
  std::string serverName;
  std::string nodeName;
  std::string sessionId;
  std::string handleText;
  uint32_t startTime = 0;
  std::string operation;
  uint32_t handle = 0;
  uint32_t elapsed = 0;
  int16_t rc = 0;
  std::list<FilePacket_s> files;  // newest first
  std::list<PerformanceSample_s> samples;
  std::list<MessagePacket_s> messages;
  int32_t moreData = 0;
};

class PerfMon {
 public:
  PerfMon();
  ~PerfMon();
  PerfMon(const PerfMon&) = delete;
  PerfMon& operator=(const PerfMon&) = delete;

  // Stores the settings and starts the sending thread; does not connect.  0 or a code.
  int Init(const char* address, int port, int timeoutSeconds);
  // Connects (test 1: only until one connection has succeeded, and closes again): 0 or
  // the connect's code.
  int openConnection(int test);
  int closeConnection();

  void recordSessionData(const char* applType, const char* serverName, const char* nodeName, pid_t pid,
                         uint32_t handle, uint32_t startTime, const char* operation);
  void updateSession(pid_t pid, uint32_t startTime, const char* operation);
  void setZORStart(uint32_t now);
  void setKVTStart();
  void setKVTEnd();
  void setZOREnd();
  void calcInfo(uint32_t first, uint32_t second);
  void recordFileInfo(const char* name, uint32_t handle, uint32_t now, const char* operation);
  void recordFileFinishInfo(uint32_t now, uint64_t objBytes, uint64_t reducedBytes);
  void setFileAttributes(int lanFree, int encrypted, int compressed, int dedup);
  void addBufferDataSize(uint64_t bytes);
  void recordMessage(const char* kind, const char* unused, uint32_t now, const char* function, int16_t rc);
  int recordSessionFinish(uint32_t handle, uint32_t now, int moreData, int16_t rc);
  // Formats and queues the session's message: 0, 14 (no object or no sample; every
  // record is kept) or the queue's code.
  int sendData();
  int insertInQueue(const char* text);
  void shutdownSendThread();

  // The message of the current records (also for tests).
  std::string formatMessage() const;
  static PerformanceSample_s MergeSamples(const PerformanceSample_s& a, const PerformanceSample_s& b);
  void reducePerformanceSamples();
  SessionData_s& sessionData() { return sess_; }
  // The time of day of a call's steps, settable for tests.
  struct timeval* times() { return tod_; }
  bool undelivered() const { return sendFailed_; }
  bool sendThreadRunning() const { return m_bSendThrStarted; }

 private:
  void sendLoop();
  int deliver(const std::string& text);
  std::string newSessionId(pid_t pid);

  SessionData_s sess_;
  std::string address_;
  int port_ = 0;
  int timeout_ = 0;
  int fd_ = -1;
  uint32_t callTime_ = 0;
  // call entry, call return, exchange start, exchange end, previous entry, previous return
  struct timeval tod_[6] = {};
  std::atomic<bool> sendFailed_{false};
  bool connected_ = false;
  time_t lastFailure_ = 0;
  uint64_t bufferBytes_ = 0;
  uint32_t sessionCounter_ = 0;
  bool m_bSendThrStarted = false;
  int m_rc = 0;
  // Set when the object ends: the sending thread stops before its next message.
  std::atomic<bool> stopping_{false};

  std::mutex connLock_;
  std::mutex queueLock_;
  std::condition_variable queueCond_;
  std::deque<std::string> m_sessDataQueueP;  // formatted messages for the sending thread
  std::thread thread_;
};
