/*
 * Builds and releases the messages that carry a worker's status to the user's thread. Strings
 * enter through ccSetString, which copies them to the heap, and each destructor frees the strings
 * its own class adds before the base class frees the names. Setters report failure by return code
 * and leave what was already copied to the destructor. ccReplyOf finds the reply field for code
 * that holds only a base pointer.
 */
#include "common/ba/status/ZccTaskletMsg.h"

#include <cstring>
#include <initializer_list>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"

namespace {

// Takes the pointer by reference so that the owner's field is cleared too, and a second call does
// nothing.
void freeText(char*& p) {
  if (p) ZORFREE(p);
  p = nullptr;
}

}  // namespace

ZccTaskletMsg::ZccTaskletMsg(ZccTaskletStatus* owner, uint16_t msgId) : owner(owner), msgId(msgId) {}

ZccTaskletMsg::~ZccTaskletMsg() = default;

int ZccTaskletMsg::ccSetString(const char* source, char** target) {
  // A filled target is refused rather than overwritten, which would leak the old string.
  if (!target || *target) return RC_NO_MEMORY;
  if (!source) return 0;
  const size_t n = strlen(source) + 1;
  char* copy = static_cast<char*>(ZORMALLOC(n));
  if (!copy) return RC_NO_MEMORY;
  memcpy(copy, source, n);
  *target = copy;
  return 0;
}

ZccTaskletMsgName::~ZccTaskletMsgName() {
  freeText(fsName);
  freeText(hlName);
  freeText(llName);
}

int ZccTaskletMsgName::ccSetFullName(const char* fs, const char* hl, const char* ll) {
  // Stops at the first failure, so later names stay null.
  if (ccSetString(fs, &fsName) != 0 || ccSetString(hl, &hlName) != 0 || ccSetString(ll, &llName) != 0)
    return RC_NO_MEMORY;
  return 0;
}

ZccTaskletMsgStatus::~ZccTaskletMsgStatus() {
  freeText(text1);
  freeText(text2);
  freeText(sysObjName);
  freeText(extraText);
}

ZccTaskletMsgBackupset::ZccTaskletMsgBackupset(ZccTaskletStatus* owner, uint16_t msgId)
    : ZccTaskletMsg(owner, msgId),
      volume(static_cast<ZccBackupsetMsgData*>(ZORCALLOC(1, sizeof(ZccBackupsetMsgData)))) {}

ZccTaskletMsgBackupset::~ZccTaskletMsgBackupset() {
  if (volume) ZORFREE(volume);
}

int ZccTaskletMsgBackupset::setVolumeText(const char* text) {
  if (!volume) return RC_NO_MEMORY;
  // One byte is kept for the terminator: a text of 2000 characters is cut to 1279, with the zero
  // at index 1279. A null text gives an empty string.
  size_t n = text ? strnlen(text, sizeof volume->volumeText - 1) : 0;
  if (n) memcpy(volume->volumeText, text, n);
  volume->volumeText[n] = '\0';
  return 0;
}

ZccTaskletMsgWait::~ZccTaskletMsgWait() {
  freeText(volume);
  freeText(text2);
}

ZccTaskletMsgFileError::ZccTaskletMsgFileError(ZccTaskletStatus* owner, uint16_t msgId)
    : ZccTaskletMsgName(owner, msgId) {
  dateSetMinusInfinite(&date1);
  dateSetMinusInfinite(&date2);
}

ZccTaskletMsgFileError::~ZccTaskletMsgFileError() { freeText(secondName); }

ZccTaskletMsgRestored::~ZccTaskletMsgRestored() {
  freeText(srcFs);
  freeText(srcHl);
  freeText(srcLl);
  freeText(noteText);
}

int ZccTaskletMsgRestored::ccSetSrcFullName(const char* fs, const char* hl, const char* ll) {
  if (ccSetString(fs, &srcFs) != 0 || ccSetString(hl, &srcHl) != 0 || ccSetString(ll, &srcLl) != 0)
    return RC_NO_MEMORY;
  return 0;
}

ZccTaskletMsgFailed::~ZccTaskletMsgFailed() {
  freeText(text1);
  freeText(text2);
}

ZccTaskletMsgReopen::~ZccTaskletMsgReopen() { freeText(text); }

ZccTaskletMsgRemoteOperation::ZccTaskletMsgRemoteOperation(ZccTaskletStatus* owner, uint16_t msgId)
    : ZccTaskletMsg(owner, msgId) {
  dateSetMinusInfinite(&date);
}

ZccTaskletMsgRemoteOperation::~ZccTaskletMsgRemoteOperation() {
  if (id) ZORFREE(id);
  freeText(name);
  freeText(text);
  // The list holds copies of the pointers, so the members themselves are not cleared; that is
  // enough only because the object is ending.
  for (char* t : {srcFs, srcHl, srcLl, destFs, destHl, destLl}) freeText(t);
}

// A new message class with a reply needs its own line here, or its senders get null. A null m also
// gives null.
int* ccReplyOf(ZccTaskletMsg* m) {
  if (auto* p = dynamic_cast<ZccTaskletMsgPrompt*>(m)) return &p->reply;
  if (auto* p = dynamic_cast<ZccTaskletMsgNamePrompt*>(m)) return &p->reply;
  if (auto* p = dynamic_cast<ZccTaskletMsgFailedPrompt*>(m)) return &p->reply;
  if (auto* p = dynamic_cast<ZccTaskletMsgFileError*>(m)) return &p->reply;
  if (auto* p = dynamic_cast<ZccTaskletMsgKey*>(m)) return &p->reply;
  if (auto* p = dynamic_cast<ZccTaskletMsgWait*>(m)) return &p->reply;
  return nullptr;
}
