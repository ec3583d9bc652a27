// The client's services for the shared code (compression, the deduplication's boundary
// search): the checked allocator, the trace under the client's classes, the diagnostic
// log, the test flags and the instrumentation.  They are in place from the start of
// every program that links the library: the library's link options keep this object
// (sharedHostLink) in each program.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/mem/zormem.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "shared/base/hostsvc.h"

namespace {

const TrFlag* classOf(int cls) {
  switch (cls) {
    case SHTRACE_COMPRESS_DETAIL: return &TR_COMPRESSDETAIL;
    case SHTRACE_FP_DETAIL1: return &TR_FPDETAIL1;
    case SHTRACE_FP_DETAIL2: return &TR_FPDETAIL2;
    default: return nullptr;
  }
}

categories categoryOf(int category) {
  return category == SHINSTR_API_DEDUP_FINGERPRINT ? instrAPIDedupFingerprint : instrDedupFingerprint;
}

const std::atomic<unsigned char>* traceSwitch(int cls) {
  const TrFlag* f = classOf(cls);
  return f != nullptr ? f->bits() : nullptr;
}

// errno is kept by the shared side's callers (shTraceLine, shLog).
void traceLine(const char* file, unsigned line, const char* format, va_list args) {
  trVPrintf(file, line, format, args);
}

void logLine(int cls, const char* file, unsigned line, const char* format, va_list args) {
  const TrFlag* f = classOf(cls);
  // The same text trLogDiagMsg formats from the format itself.
  char text[TR_LINE_SIZE];
  std::vsnprintf(text, sizeof text, format, args);
  trLogDiagMsg(file, line, f != nullptr ? static_cast<unsigned char>(*f) : 0, "%s", text);
}

bool testFlag(int flag, int* value) {
  if (flag != SHFLAG_EXPANSION_RETRY_LIMIT || !TEST_EXPANSIONRETRYLIMIT.on) return false;
  *value = TEST_EXPANSIONRETRYLIMIT.value;
  return true;
}

bool instrOn() { return instrObj.isOn(); }
void instrBegin(int category) { instrObj.beginCategory(categoryOf(category)); }
void instrEnd(int category) { instrObj.endCategory(categoryOf(category)); }

constexpr shHostSvc kHost{zorMalloc, zorCalloc, zorFree, traceSwitch, traceLine,
                          logLine,   testFlag,  instrOn, instrBegin,  instrEnd};

struct HostInstall {
  HostInstall() { shHostInstall(&kHost); }
} gHostInstall;

}  // namespace

// Named by the library's link options, so that every program linking the library
// keeps this object.
extern "C" void sharedHostLink() {}
