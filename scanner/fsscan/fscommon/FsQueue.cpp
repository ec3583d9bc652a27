#include "scanner/fsscan/fscommon/FsQueue.h"

#include <cwchar>
#include <new>

#include "scanner/fsscan/fscommon/WideText.h"

std::map<std::string, FS_Queue*> FS_Queue::queues;
std::mutex FS_Queue::queuesLock;

FS_Event::FS_Event(const wchar_t* entry, unsigned action) {
  if (!entry) return;
  size_t n = wcslen(entry) + 1;
  entry_ = new (std::nothrow) wchar_t[n];
  if (!entry_) return;
  wmemcpy(entry_, entry, n);
  action_ = action;
}

FS_Event::FS_Event(const FS_Event& other) : FS_Event() { *this = other; }

FS_Event& FS_Event::operator=(const FS_Event& other) {
  if (this == &other) return *this;
  setInvalid();
  if (other.entry_) {
    size_t n = wcslen(other.entry_) + 1;
    entry_ = new (std::nothrow) wchar_t[n];
    if (!entry_) return *this;
    wmemcpy(entry_, other.entry_, n);
  }
  action_ = other.action_;
  return *this;
}

void FS_Event::setInvalid() {
  delete[] entry_;
  entry_ = nullptr;
  action_ = INVALID_ACTION;
}

FS_Queue::FS_Queue(const std::string& name)
    : name_(name),
      sem_(SysFactory::createSemaphore(toWide((name + "Sem").c_str()).c_str())),
      lock_(SysFactory::createMutex(toWide((name + "Mtx").c_str()).c_str())) {
  std::lock_guard<std::mutex> g(queuesLock);
  queues.emplace(name, this);
}

FS_Queue::~FS_Queue() {
  std::lock_guard<std::mutex> g(queuesLock);
  auto it = queues.find(name_);
  if (it != queues.end() && it->second == this) queues.erase(it);
}

FS_Queue* FS_Queue::getInstance(const std::string& name) {
  std::lock_guard<std::mutex> g(queuesLock);
  auto it = queues.find(name);
  return it == queues.end() ? nullptr : it->second;
}

void FS_Queue::send(const FS_Event& event, bool urgent) {
  if (lock_) lock_->wait();
  {
    std::lock_guard<std::mutex> g(listLock_);
    if (urgent) events_.push_front(event);
    else events_.push_back(event);
  }
  if (sem_) sem_->release();
  if (lock_) lock_->release();
}

void FS_Queue::sendQ(const FS_Event& event) { send(event, false); }
void FS_Queue::sendUrgentQ(const FS_Event& event) { send(event, true); }

FS_Event FS_Queue::take(long waitResult) {
  if (waitResult != FS_SYNC_OK || !lock_ || lock_->wait() != FS_SYNC_OK) return FS_Event();
  FS_Event out;
  {
    std::lock_guard<std::mutex> g(listLock_);
    if (!events_.empty()) {
      out = events_.front();
      events_.pop_front();
    }
  }
  lock_->release();
  return out;
}

FS_Event FS_Queue::recvQ() { return take(sem_ ? sem_->wait() : static_cast<long>(FS_SYNC_FAILED)); }

FS_Event FS_Queue::recvQ(long milliseconds) { return take(sem_ ? sem_->wait(milliseconds) : static_cast<long>(FS_SYNC_FAILED)); }
