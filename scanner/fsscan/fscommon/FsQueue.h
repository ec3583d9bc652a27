// Change events of a file-system monitor and named in-process queues that carry them.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "scanner/fsscan/fscommon/SysSync.h"

class FS_Event {
 public:
  enum : unsigned { INVALID_ACTION = 160 };
  FS_Event() = default;
  // A copy of entry; a null entry gives an invalid event.
  FS_Event(const wchar_t* entry, unsigned action);
  FS_Event(const FS_Event& other);
  FS_Event& operator=(const FS_Event& other);
  ~FS_Event() { delete[] entry_; }
  void setInvalid();
  bool isValid() const { return entry_ || action_ != INVALID_ACTION; }
  unsigned getAction() const { return action_; }
  const wchar_t* getEntry() const { return entry_; }

 private:
  wchar_t* entry_ = nullptr;  // new[]
  unsigned action_ = INVALID_ACTION;
};

class FS_Queue {
 public:
  // Semaphore name + "Sem", lock file name + "Mtx"; registered unless the name already is.
  explicit FS_Queue(const std::string& name);
  FS_Queue(const FS_Queue&) = delete;
  FS_Queue& operator=(const FS_Queue&) = delete;
  // Leaves the registry when it is the registered queue of its name: left there,
  // getInstance would hand out a queue that no longer exists.
  ~FS_Queue();
  static FS_Queue* getInstance(const std::string& name);
  void sendQ(const FS_Event& event);
  // At the front.
  void sendUrgentQ(const FS_Event& event);
  // The front event, waiting for one; invalid when a wait fails or the time runs out.
  FS_Event recvQ();
  FS_Event recvQ(long milliseconds);

 private:
  void send(const FS_Event& event, bool urgent);
  FS_Event take(long waitResult);

  // Every registered queue by name, made when the library is loaded.
  static std::map<std::string, FS_Queue*> queues;
  static std::mutex queuesLock;

  std::string name_;
  std::unique_ptr<AbstractSemaphore> sem_;
  std::unique_ptr<AbstractMutex> lock_;
  // The named lock excludes other processes only; this one the threads of this process.
  std::mutex listLock_;
  std::list<FS_Event> events_;
};
