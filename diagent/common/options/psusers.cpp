// The host's user and group names from its databases.  The databases' walk (set, get,
// end) is one state for the whole process: one lock keeps two walks from mixing.
#include "diagent/common/options/psusers.h"

#include <grp.h>
#include <pwd.h>

#include <mutex>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/trace.h"

namespace {

std::mutex gWalk;

const char* nextUser() {
  const passwd* p = getpwent();
  return p ? (p->pw_name ? p->pw_name : "") : nullptr;
}

const char* nextGroup() {
  const group* g = getgrent();
  return g ? (g->gr_name ? g->gr_name : "") : nullptr;
}

}  // namespace

void freeTheMem(void* text) {
  if (text) zorFree(text, trSrcFile, __LINE__);
}

LinkedList_t* psNameList(void (*rewind)(), const char* (*next)(), void (*close)()) {
  LinkedList_t* list = new_LinkedList(freeTheMem, 0);
  if (!list) return nullptr;
  std::lock_guard<std::mutex> hold(gWalk);
  rewind();
  while (const char* name = next()) {
    char* copy = StrDup(name);
    // A name that cannot be copied is left out (and traced); the walk goes on.
    if (!copy || !list->llInsertAtBottom(list, copy)) {
      if (copy) zorFree(copy, trSrcFile, __LINE__);
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "psNameList(): no memory for the name '%s'; left out.\n", name);
    }
  }
  close();
  return list;
}

LinkedList_t* psGetUserList() { return psNameList(setpwent, nextUser, endpwent); }

LinkedList_t* psGetGroupList() { return psNameList(setgrent, nextGroup, endgrent); }
