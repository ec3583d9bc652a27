// The process-wide return code, raised by catalogue messages by their severity.
#include "common/nls/rcglobal.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "common/nls/nlmsg.h"
#include "common/thrd/mutex.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

GlobalRC* gRC = nullptr;

namespace {

GlobalRC* gInstance = nullptr;
std::mutex gInstanceMutex;

const int kSkipList[] = {326,  1086, 1115, 1136, 1147, 1154, 1159, 1228, 1242,  1243,  1269,
                         1413, 1469, 1753, 1754, 1802, 1803, 1804, 1946, 1947,  2838,  3008,
                         5154, 5279, 5823, 9085, 9098, 9101, 9134, 9137, 9256,  9288,  9289,
                         9290, 9294, 9733, 9951, 9958, 14005, 14007, 14008, 14017, 14018, 14025,
                         14037, 14042, 14044, 14045, 14077, 14084, 14973, 14987};

}  // namespace

GlobalRC* GlobalRC::Instance() {
  std::lock_guard<std::mutex> g(gInstanceMutex);
  if (!gInstance) gInstance = new GlobalRC();
  return gInstance;
}

GlobalRC::GlobalRC() : mutex(pkCreateMutex()) {}

GlobalRC::~GlobalRC() {
  pkDestroyMutex(mutex);
  std::lock_guard<std::mutex> g(gInstanceMutex);
  if (gInstance == this) gInstance = nullptr;
  if (gRC == this) gRC = nullptr;
}

bool GlobalRC::lock(unsigned line) {
  if (mutex && pkAcquireMutex(mutex) == 0) return true;
  TRACE_VA(TR_EXTRC, trSrcFile, line, "Unable to acquire global rc mutex\n");
  nlprintf(9999, trSrcFile, line, "Unable to acquire global rc mutex");
  return false;
}

bool GlobalRC::unlock(unsigned line) {
  if (mutex && pkReleaseMutex(mutex) == 0) return true;
  TRACE_VA(TR_EXTRC, trSrcFile, line, "Unable to release global rc mutex\n");
  nlprintf(9999, trSrcFile, line, "Unable to release global rc mutex");
  return false;
}

int GlobalRC::codeFor(int msgNum) {
  if (std::find(std::begin(kSkipList), std::end(kSkipList), msgNum) != std::end(kSkipList)) return 4;
  if (msgNum == 2046) {
    if (TEST_AUDITLOGRC.on) return TEST_AUDITLOGRC.value > 0 ? TEST_AUDITLOGRC.value : 8;
    return 12;
  }
  if (msgNum == 9999) return 12;
  switch (nlGetMsgSev(static_cast<unsigned>(msgNum))) {
    case 3:
    case 6:
    case 7:
      return 12;
    case 5:
      return 8;
    default:
      return 0;
  }
}

int GlobalRC::set(int msgNum) {
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::set() entry.\n");
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "msgNum = %d.\n", msgNum);
  // The severity lookup takes the message mutex: map before taking ours.
  int msgRC = codeFor(msgNum);
  if (!lock(__LINE__)) return 0;
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__,
           "Before processing, rc = %d, rcMacroMax = %d, rcMax = %d.\n", rc, rcMacroMax, rcMax);
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "msgRC = %d.\n", msgRC);
  int raised = 0;
  if (rc < msgRC) {
    TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "msgNum = %d changed the Global RC.\n", msgNum);
    TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "Old values: rc = %d, rcMacroMax = %d, rcMax = %d.\n", rc,
             rcMacroMax, rcMax);
    rc = msgRC;
    rcMacroMax = std::max(rcMacroMax, msgRC);
    rcMax = std::max(rcMax, msgRC);
    TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "New values: rc = %d, rcMacroMax = %d, rcMax = %d.\n", rc,
             rcMacroMax, rcMax);
    raised = 1;
  }
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__,
           "After processing, rc = %d, rcMacroMax = %d, rcMax = %d.\n", rc, rcMacroMax, rcMax);
  if (!unlock(__LINE__)) raised = 0;
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::set() exit.\n");
  return raised;
}

#define GLOBALRC_READER(fn, field)                                                   \
  int GlobalRC::fn() {                                                               \
    TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::" #fn "() entry.\n");  \
    bool locked = lock(__LINE__);                                                    \
    int v = field;                                                                   \
    if (locked) unlock(__LINE__);                                                    \
    TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, #field " = %d.\n", v);            \
    TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::" #fn "() exit.\n");   \
    return v;                                                                        \
  }

GLOBALRC_READER(get, rc)
GLOBALRC_READER(getMacroMax, rcMacroMax)
GLOBALRC_READER(getMax, rcMax)

int GlobalRC::clearRC() {
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::clearRC() entry.\n");
  if (!lock(__LINE__)) return 0;
  rc = 0;
  unlock(__LINE__);
  return 1;
}

int GlobalRC::clearMacroRC() {
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::clearMacroRC() entry.\n");
  if (!lock(__LINE__)) return 0;
  rc = rcMacroMax = 0;
  unlock(__LINE__);
  return 1;
}

int GlobalRC::clearAllRC() {
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::clearAllRC() entry.\n");
  if (!lock(__LINE__)) return 0;
  rc = rcMacroMax = rcMax = 0;
  unlock(__LINE__);
  return 1;
}

void GlobalRC::overrideMaxRCs(int value) {
  TRACE_VA(TR_EXTRC_DETAIL, trSrcFile, __LINE__, "GlobalrC::overrideMaxRCs(%d).\n", value);
  if (!lock(__LINE__)) return;
  rc = rcMacroMax = rcMax = value;
  unlock(__LINE__);
}
