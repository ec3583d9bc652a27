// The backup engine's status objects used by the backup-set volume dialogue.
#include "common/ba/ZccStatus.h"

#include <cstring>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/rc.h"

ZccStatusBlock::ZccStatusBlock(int functionState, const char* text)
    : functionState_(functionState), text_(StrDup(text)) {}

ZccStatusBlock::~ZccStatusBlock() {
  if (text_) ZORFREE(text_);
}

ZccTaskletMsgBackupset::ZccTaskletMsgBackupset(void* taskStatus, int msgKind)
    : ZccTaskletMsg(taskStatus, msgKind),
      data_(static_cast<ZccBackupsetMsgData*>(ZORCALLOC(1, sizeof(ZccBackupsetMsgData)))) {}

ZccTaskletMsgBackupset::~ZccTaskletMsgBackupset() {
  // data_ is null when the constructor's allocation failed; there is then no volume text to free
  // either.
  if (!data_) return;
  if (data_->volumeText) ZORFREE(data_->volumeText);
  ZORFREE(data_);
}

int ZccTaskletMsgBackupset::setVolumeText(const char* text) {
  if (!data_) return RC_NO_MEMORY;
  // The copy is made before the old text is freed, so running out of memory leaves the old text in
  // place, and text may even point at the current volume text.
  char* copy = StrDup(text);
  if (text && !copy) return RC_NO_MEMORY;
  if (data_->volumeText) ZORFREE(data_->volumeText);
  data_->volumeText = copy;
  return 0;
}
