// The agent's status output (see distatus.h).
#include "diagent/agent/distatus.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/com/sess.h"
#include "common/ba/status/txnblock.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {

template <class T>
T* as(ZccTaskletMsg* m) {
  return dynamic_cast<T*>(m);
}

// The GUI's answers to the file-exists question and what the engine is told.
enum : unsigned short { kReplace = RC_ANS_YES, kSkip = RC_ANS_NO, kReplaceAll = RC_ANS_YES_ALL, kSkipAll = RC_ANS_NO_ALL };
// The catalogue's text for a volume or device the server did not name.
enum : unsigned { kMsgNoName = 18502 };

std::string catalogueText(unsigned id) {
  char* t = nullptr;
  nlsprintf(&t, id);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

ZdiBStatusOutput::ZdiBStatusOutput(Sess_o* server, Sess_o* gui) : server_(server), gui_(gui) {
  timer_ = dsCreateTimer();
}

ZdiBStatusOutput::~ZdiBStatusOutput() {
  if (timer_) dsDestroyTimer(timer_);
}

void ZdiBStatusOutput::initBStatusOutput(unsigned confirms) {
  if (timer_) dsStartTimer(timer_, confirms);
}

int ZdiBStatusOutput::note(int rc) {
  if (rc != 0 && guiRc_ == 0) {
    guiRc_ = diLost(rc);
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI verb failed with %d; the run stops\n", rc);
  }
  // A GUI that is gone cannot be told more: the run is stopped as by the user.
  return guiRc_ != 0 ? RC_USER_ABORT : RC_CONTINUE;
}

int ZdiBStatusOutput::ccMsgSent(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgSent>(msg);
  if (!m || guiRc_) return guiRc_ ? RC_USER_ABORT : RC_CONTINUE;
  ++sent_;
  return note(dicuSendBackupResp(gui_, m->fsName, m->hlName, m->llName, m->size,
                                 static_cast<unsigned char>(m->objType), nullptr, m->value, DI_MSG_OBJECT, nullptr,
                                 nullptr));
}

int ZdiBStatusOutput::ccMsgFailed(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFailed>(msg);
  if (!m || guiRc_) return guiRc_ ? RC_USER_ABORT : RC_CONTINUE;
  ++failed_;
  if (msg->msgId == ZCC_MSG_FAILED_RS)
    return note(dicuSendRestoreResp(gui_, DI_MSG_ERROR, fsId_, m->hlName, m->llName, m->fsName, m->hlName,
                                    m->llName, 0, nullptr, m->rc, 0, 0, m->text1));
  // A name the locale cannot read is shown as far as it can be, as the command line does.
  return note(dicuSendBackupResp(gui_, m->fsName, diShownName(m->hlName).c_str(), diShownName(m->llName).c_str(), 0,
                                 255, nullptr, m->rc, DI_MSG_ERROR, nullptr, m->text1));
}

int ZdiBStatusOutput::ccMsgObjFailed(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgName>(msg);
  if (!m || guiRc_) return guiRc_ ? RC_USER_ABORT : RC_CONTINUE;
  ++failed_;
  note(dicuSendRestoreResp(gui_, DI_MSG_ERROR, fsId_, m->hlName, m->llName, m->fsName, m->hlName, m->llName, 0,
                           nullptr, msg->value, 0, 0, nullptr));
  return msg->value;
}

int ZdiBStatusOutput::ccMsgRestored(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgRestored>(msg);
  if (!m || guiRc_) return guiRc_ ? RC_USER_ABORT : RC_CONTINUE;
  ++sent_;
  const bool withSource = m->word == 1;
  return note(dicuSendRestoreResp(gui_, DI_MSG_OBJECT, fsId_, withSource ? m->srcHl : m->hlName,
                                  withSource ? m->srcLl : m->llName, m->fsName, m->hlName, m->llName, m->value1,
                                  nullptr, 0, 0, 0, nullptr));
}

int ZdiBStatusOutput::ccMsgFileExists(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgFileError>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  // Replace or skip decided beforehand (all, or by the options): no question.
  if (m->action == 2 || m->action == 4) return m->reply = kReplace;
  if (m->action != 0 && m->action != 1) return m->reply = kSkip;
  nfDate none{};
  const std::string path = std::string(m->fsName ? m->fsName : "") + (m->hlName ? m->hlName : "") +
                           (m->llName ? m->llName : "");
  int rc = dicuSendFileExist(gui_, path.c_str(), m->fsName, m->hlName, m->llName, none, m->size1, none, m->size2,
                             1, 0, 0, m->word);
  unsigned short resp = 0;
  if (rc == 0) rc = dicuGetResponse(gui_, &resp);
  if (rc != 0) {
    note(rc);
    return m->reply = RC_USER_ABORT;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI answered %u to the file-exists question\n",
           resp);
  int answer;
  switch (resp) {
    case kReplace: case kSkip: case kReplaceAll: case kSkipAll: answer = resp; break;
    case DI_CONFIRM_CANCEL: answer = RC_USER_ABORT; break;
    default: answer = kSkip; break;
  }
  return m->reply = answer;
}

int ZdiBStatusOutput::ccMsgWait(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgWait>(msg);
  if (!m) return RC_CONTINUE;
  // The second report of a wait, after its objects failed, asks nothing.
  if (quiet || m->subCode == WAIT_SUB_FAILED) return RC_CONTINUE;
  if (guiRc_) return m->reply = RC_USER_ABORT;
  const std::string none = catalogueText(kMsgNoName);
  const char* device = m->text2 && *m->text2 ? m->text2 : none.c_str();
  const char* volume = m->volume && *m->volume ? m->volume : none.c_str();
  TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "Wait for Tape ==> %s%s%s\n", m->fsName ? m->fsName : "",
           m->hlName ? m->hlName : "", m->llName ? m->llName : "");
  int rc = dicuSendMediaMount(gui_, device, volume, m->fsName, m->hlName, m->llName, "", "", "", m->waitType != 0);
  unsigned short resp = 0;
  if (rc == 0) rc = dicuGetResponse(gui_, &resp);
  if (rc != 0) {
    note(rc);
    m->reply = diLost(rc);
    return m->reply;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI answered %u to the media mount\n", resp);
  m->reply = resp == DI_CONFIRM_CANCEL ? RC_USER_ABORT : resp;
  return RC_CONTINUE;
}

// The automatic file-space rename question; the GUI's answer is the engine's.  Without
// an answer the file space is not renamed.
int ZdiBStatusOutput::ccMsgFsRenamePrompt(ZccStatusBlock*, ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgNamePrompt>(msg);
  if (!m) return RC_CONTINUE;
  if (guiRc_) {
    m->reply = RC_ANS_RENAME_NO;
    return RC_USER_ABORT;
  }
  TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "Wait for FS Rename ==> %s\n", m->fsName ? m->fsName : "");
  m->reply = RC_ANS_RENAME_NO;
  int rc = dicuSendAutoFsRename(gui_, m->fsName);
  if (rc != 0) {
    note(rc);
    return rc < -49 ? RC_USER_ABORT : rc;
  }
  unsigned short resp = 0;
  if ((rc = dicuGetResponse(gui_, &resp)) != 0) {
    note(rc);
    return rc;
  }
  m->reply = resp;
  return RC_CONTINUE;
}

int ZdiBStatusOutput::volumeQuestion(ZccTaskletMsg* msg) {
  auto* m = as<ZccTaskletMsgBackupset>(msg);
  if (!m || !m->volume) return RC_CONTINUE;
  if (guiRc_) return RC_USER_ABORT;
  ZccBackupsetMsgData* v = m->volume;
  int rc = dicuGetVolumeInfoReq(gui_, static_cast<unsigned char>(v->requestKind),
                                static_cast<unsigned char>(v->secondWord));
  unsigned char type = 0;
  char name[1026] = "";
  int resp = 0;
  if (rc == 0) rc = dicuGetVolumeInfoResp(gui_, &type, name, sizeof name, &resp);
  if (rc != 0) {
    note(rc);
    return diLost(rc);
  }
  // The volume's medium: 1 the alternative one (tape), else a file.
  v->answer = type == 1 ? 1 : 0;
  snprintf(v->volumeText, sizeof v->volumeText, "%s", name);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "ZdiBStatusOutput: the GUI names volume '%s' of type %u (%d)\n", name,
           type, resp);
  return resp;
}

int ZdiBStatusOutput::ccMsgQueryBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) {
  return volumeQuestion(msg);
}

int ZdiBStatusOutput::ccMsgBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) { return volumeQuestion(msg); }

int ZdiBStatusOutput::ccPeriodicUpdate(ZccStatusBlock*) { return guiRc_ ? RC_USER_ABORT : RC_CONTINUE; }

void ZdiBStatusOutput::ccActionComplete(ZccStatusBlock* block) {
  if (!block || guiRc_) return;
  char date[16], time[16];
  snprintf(date, sizeof date, "%02d/%02d/%04d", 12, 4, 1993);
  snprintf(time, sizeof time, "%02u:%02u:%02u", block->elapsedHours, block->elapsedMinutes, block->elapsedSeconds);
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "ccActionComplete:  elapTime: %s %s  funcType: %d\n", date, time,
           static_cast<int>(block->funcState));
  // For these functions the bytes after compression stand in for the bytes sent while
  // the final statistics go out.
  const unsigned f = static_cast<unsigned>(block->funcState);
  const bool compressed = (f == 14 || f == 15 || f == 21 || f == 43) && block->compressedBytes != 0;
  const uint64_t own = block->transferBytes;
  if (compressed) block->transferBytes = block->compressedBytes;
  const int rc = dicuSendStatsNewVerb(gui_, block, 1, 0, 0);
  block->transferBytes = own;
  note(rc);
}
