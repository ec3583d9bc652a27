// The shared code's services: one pointer, set by the program that links the code.
#include "shared/base/hostsvc.h"

#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<const shHostSvc*> gHost{nullptr};

inline const shHostSvc* host() { return gHost.load(std::memory_order_acquire); }

}  // namespace

namespace shhost_detail {

std::atomic<const std::atomic<unsigned char>*> switches[SHTRACE_CLASSES];

}  // namespace shhost_detail

const shHostSvc* shHostInstall(const shHostSvc* svc) {
  const shHostSvc* old = gHost.exchange(svc, std::memory_order_acq_rel);
  for (int cls = 0; cls < SHTRACE_CLASSES; ++cls) {
    const std::atomic<unsigned char>* on =
        svc != nullptr && svc->traceSwitch != nullptr ? svc->traceSwitch(cls) : nullptr;
    shhost_detail::switches[cls].store(on, std::memory_order_release);
  }
  return old;
}

void* shMalloc(size_t size, const char* file, int line) {
  const shHostSvc* h = host();
  return h != nullptr ? h->alloc(size, file, line) : std::malloc(size);
}

void* shCalloc(size_t count, size_t size, const char* file, int line) {
  const shHostSvc* h = host();
  return h != nullptr ? h->allocZeroed(count, size, file, line) : std::calloc(count, size);
}

void shFree(void* block, const char* file, int line) {
  const shHostSvc* h = host();
  if (h != nullptr)
    h->release(block, file, line);
  else
    std::free(block);
}

void shTraceLine(const char* file, unsigned line, const char* format, ...) {
  const shHostSvc* h = host();
  if (h == nullptr || h->trace == nullptr) return;
  const int saved = errno;
  va_list ap;
  va_start(ap, format);
  h->trace(file, line, format, ap);
  va_end(ap);
  errno = saved;
}

void shLog(int cls, const char* file, unsigned line, const char* format, ...) {
  const shHostSvc* h = host();
  if (h == nullptr || h->log == nullptr) return;
  const int saved = errno;
  va_list ap;
  va_start(ap, format);
  h->log(cls, file, line, format, ap);
  va_end(ap);
  errno = saved;
}

bool shTestFlag(int flag, int* value) {
  int v = 0;
  const shHostSvc* h = host();
  const bool on = h != nullptr && h->testFlag != nullptr && h->testFlag(flag, &v);
  if (value != nullptr) *value = on ? v : 0;
  return on;
}

bool shInstrOn() {
  const shHostSvc* h = host();
  return h != nullptr && h->instrOn != nullptr && h->instrOn();
}

void shInstrBegin(int category) {
  const shHostSvc* h = host();
  if (h != nullptr && h->instrBegin != nullptr) h->instrBegin(category);
}

void shInstrEnd(int category) {
  const shHostSvc* h = host();
  if (h != nullptr && h->instrEnd != nullptr) h->instrEnd(category);
}
