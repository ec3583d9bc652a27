// Event collector.
#include "common/ut/sess/evcol.h"

#include <cstring>
#include <new>

#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/cuevent.h"
#include "common/mem/zormem.h"
#include "common/ut/listclass.h"
#include "common/ut/base/rc.h"

namespace {

// Copy of text with the checked allocator; *ok cleared when memory runs out.
char* dupInsert(const char* text, bool* ok) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text) + 1;
  auto* p = static_cast<char*>(zorMalloc(n, __FILE_NAME__, __LINE__));
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  memcpy(p, text, n);
  return p;
}

}  // namespace

DEventCollector::DEventCollector(Sess_o* s)
    : events(new (std::nothrow) DFcgLinkedList(DEventCollector::DataDestructor)), sess(s) {}

DEventCollector::~DEventCollector() { delete events; }

void DEventCollector::DataDestructor(void* event) {
  auto* e = static_cast<DEventRecord*>(event);
  if (e == nullptr) return;
  if (e->insert1) zorFree(e->insert1, __FILE_NAME__, __LINE__);
  if (e->insert2) zorFree(e->insert2, __FILE_NAME__, __LINE__);
  if (e->insert3) zorFree(e->insert3, __FILE_NAME__, __LINE__);
  zorFree(e, __FILE_NAME__, __LINE__);
}

int DEventCollector::AddEvent(int msgNum, const char* insert1) {
  return AddEvent(msgNum, insert1, nullptr, nullptr);
}

int DEventCollector::AddEvent(int msgNum, const char* insert1, const char* insert2,
                              const char* insert3) {
  if (events == nullptr) return RC_NO_MEMORY;
  auto* e = static_cast<DEventRecord*>(zorMalloc(sizeof(DEventRecord), __FILE_NAME__, __LINE__));
  if (e == nullptr) return RC_NO_MEMORY;
  bool ok = true;
  e->msgNum = msgNum;
  e->insert1 = dupInsert(insert1, &ok);
  e->insert2 = dupInsert(insert2, &ok);
  e->insert3 = dupInsert(insert3, &ok);
  if (!ok || events->InsertAtBottom(e) == nullptr) {
    DataDestructor(e);
    return RC_NO_MEMORY;
  }
  return 0;
}

int DEventCollector::HandleEvents(unsigned char logFlag) {
  if (events == nullptr) return RC_NO_MEMORY;
  if (events->Lock() != 0) return RC_NO_MEMORY;
  for (DFcgLinkItem* item = events->GetHead(); item != nullptr; item = item->next) {
    auto* e = static_cast<DEventRecord*>(item->data);
    if (e == nullptr || e->msgNum == 0) continue;
    SessLockGuard hold(sess);
    // A failed send does not stop the walk.
    if (e->insert2 != nullptr || e->insert3 != nullptr)
      (void)cuLogEvent(logFlag, sess, static_cast<unsigned>(e->msgNum), e->insert1, e->insert2,
                       e->insert3);
    else
      (void)cuLogEvent(logFlag, sess, static_cast<unsigned>(e->msgNum), e->insert1);
  }
  events->DeleteAllItems();
  events->Unlock();
  return 0;
}
