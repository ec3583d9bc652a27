/*
 * Owns one linked list: init makes it once and keeps it on later calls, while release clears the
 * pointer, so empty answers true and init can build a fresh one.
 */
#include "common/ba/sysobjlist.h"

#include "common/ut/llist.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

ZccSystemObjectList::~ZccSystemObjectList() { release(); }

int ZccSystemObjectList::init() {
  if (list_) return 0;
  list_ = new_LinkedList(nullptr, 0);
  return list_ ? 0 : RC_NO_MEMORY;
}

void ZccSystemObjectList::release() {
  delete_LinkedList(list_);
  list_ = nullptr;
}

int ZccSystemObjectList::postProcess() {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ZccSystemObjectList::postProcess: system objects are not built\n");
  return RC_UNEXPECTED;
}

bool ZccSystemObjectList::empty() const { return !list_ || list_->count == 0; }
