// A status output for tests: records every report it is given (message id, report,
// names, whether the sender's tasklet mutex was free while it waited), answers prompts
// from a table, adds failures to the statistics block as a console output would, and
// can answer 101 from a chosen message.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/ba/status/ZccTaskletStatus.h"

namespace batest {

// Turns the status callbacks of a backup or restore into a list a test can read afterwards. The
// ccMsg overrides funnel into seen(), which copies the message's fields, probes the tasklet mutex
// and fills in the reply if the sender waits, books failures in the statistics block, then appends
// the record and picks the return code. Tests read the list through all() and count(), which share
// lock_ with the append. replies and addFailures are read without that lock, so set them before
// reports can arrive. Periodic updates and completed actions are counted, not recorded.
class RecordingOutput : public ZccBStatusOutput {
 public:
  // Holds its own copies of the texts, so a record stays valid after the message it came from is
  // gone.
  struct Seen {
    uint16_t id;
    std::string report;
    std::string name;        // file space, path and name joined, when the message has them
    int32_t value;
    bool waited;             // the sender waits for the reply
    // Stays false for a message that does not wait or has no owner, so it tells something about
    // the sender only when waited is true.
    bool taskletFree;        // its tasklet mutex could be taken meanwhile
    // Empty when the message has no such text or its pointer is null.
    std::string text;        // a status message's text, a failure's first text, a reopen's text
    uint16_t subCode = 0;
    std::string source;      // a restored message's source names joined
  };

  // Returns a copy made under the lock, so a test can walk it while other threads still report.
  std::vector<Seen> all() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }
  // Each comparison adds 0 or 1: with ids 5, 7, 5 recorded, count(5) is 2. A prompt enters the
  // list only after its mutex probe ends, so a count taken during the probe does not include it
  // yet.
  size_t count(uint16_t id) {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    for (const Seen& s : seen_) n += s.id == id;
    return n;
  }
  // The reply a prompt of message id gets (0 when none given).
  std::map<uint16_t, int> replies;
  // Message id whose report answers 101 (0: none).
  std::atomic<uint16_t> abortOn{0};
  // Set to false to leave the statistics block untouched by failure messages; they are still
  // recorded.
  bool addFailures = true;
  std::atomic<int> periodic{0};
  std::atomic<int> completed{0};

  // Counts the call and lets the work go on; abortOn has no effect here, since it is compared with
  // message ids in seen().
  int ccPeriodicUpdate(ZccStatusBlock*) override {
    ++periodic;
    return RC_CONTINUE;
  }
  void ccActionComplete(ZccStatusBlock*) override { ++completed; }

  // This and the overrides below pass their own name, so Seen::report shows which callback was
  // really called, apart from the id the message carries. A test can thus catch a message sent to
  // the wrong callback.
  int ccMsgSent(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgSent"); }
  int ccMsgStatus(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgStatus"); }
  int ccMsgStart(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgStart"); }
  int ccMsgCommitted(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgCommitted"); }
  int ccMsgFailed(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFailed"); }
  int ccMsgWait(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgWait"); }
  int ccMsgKey(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgKey"); }
  int ccMsgEncNotAuthorized(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgEncNotAuthorized"); }
  int ccMsgReopen(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgReopen"); }
  int ccMsgFsRenamePrompt(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFsRenamePrompt"); }
  int ccMsgFinished(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFinished"); }
  int ccMsgRestoring(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestoring"); }
  int ccMsgEncWrongKey(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgEncWrongKey"); }
  int ccMsgEncSkipChecksum(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgEncSkipChecksum"); }
  int ccMsgRestored(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestored"); }
  int ccMsgObjFailed(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgObjFailed"); }
  int ccMsgMissingComponent(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgMissingComponent"); }
  int ccMsgFileExists(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFileExists"); }
  int ccMsgDiskFull(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDiskFull"); }
  int ccMsgTooManyLinks(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgTooManyLinks"); }
  int ccMsgAccessDenied(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgAccessDenied"); }
  int ccMsgWakeup(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgWakeup"); }
  int ccMsgDataUnavailable(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDataUnavailable"); }
  int ccMsgDataSkipped(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDataSkipped"); }
  int ccMsgFileReadonly(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFileReadonly"); }
  int ccMsgDirRest(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDirRest"); }
  int ccMsgSizeExceeded(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgSizeExceeded"); }
  int ccMsgWaitMsg(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgWaitMsg"); }
  int ccMsgWaitForFiles(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgWaitForFiles"); }
  int ccMsgRestartNotPossible(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestartNotPossible"); }
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgQueryBackupSetGetVolume"); }
  int ccMsgBackupSetGetVolume(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgBackupSetGetVolume"); }
  int ccMsgRestartRsmComplete(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestartRsmComplete"); }
  int ccMsgRestartRsmFailed(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestartRsmFailed"); }
  int ccMsgRestartRsmPrompt(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRestartRsmPrompt"); }
  int ccMsgArchiveDelete(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgArchiveDelete"); }
  int ccMsgBackupDelete(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgBackupDelete"); }
  int ccMsgArchiveDeleteConfirm(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgArchiveDeleteConfirm"); }
  int ccMsgBackupDeleteConfirm(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgBackupDeleteConfirm"); }
  int ccMsgDestLarger(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDestLarger"); }
  int ccMsgKRNFRestWarning(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgKRNFRestWarning"); }
  int ccMsgRebootWarning(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRebootWarning"); }
  int ccMsgFilesProcessed(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgFilesProcessed"); }
  int ccMsgNullSymlink(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgNullSymlink"); }
  int ccMsgBackupExpire(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgBackupExpire"); }
  int ccMsgDeleteGroup(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgDeleteGroup"); }
  int ccMsgRemoteOperation(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRemoteOperation"); }
  int ccMsgRetentionEvent(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgRetentionEvent"); }
  int ccMsgYesNoPrompt(ZccStatusBlock* b, ZccTaskletMsg* m) override { return seen(b, m, "ccMsgYesNoPrompt"); }

 private:
  // Guards seen_ alone. It is not held while seen() probes a mutex or calls the statistics block,
  // so those steps cannot block a reader of the list.
  std::mutex lock_;
  std::vector<Seen> seen_;


  // The order matters: fields are copied first, the mutex is probed before the reply is filled in,
  // and the record is appended last, when it is complete.
  int seen(ZccStatusBlock* b, ZccTaskletMsg* m, const char* report) {
    // The values follow the declaration order of Seen, so a field added in the middle must be
    // added here too. Only a needReply of exactly 1 counts as waiting.
    Seen s{m->msgId, report, "", m->value, m->needReply == 1, false, "", 0, ""};
    // The casts from here on are tried independently, so one message can fill several fields. Null
    // name parts count as empty: "/fs", null and "/a" give "/fs/a".
    if (auto* n = dynamic_cast<ZccTaskletMsgName*>(m))
      s.name = std::string(n->fsName ? n->fsName : "") + (n->hlName ? n->hlName : "") + (n->llName ? n->llName : "");
    if (auto* st = dynamic_cast<ZccTaskletMsgStatus*>(m); st && st->extraText) s.text = st->extraText;
    if (auto* f = dynamic_cast<ZccTaskletMsgFailed*>(m); f && f->text1) s.text = f->text1;
    // Where more than one of these casts succeeds with a text, the last one wins.
    if (auto* r = dynamic_cast<ZccTaskletMsgReopen*>(m); r && r->text) s.text = r->text;
    if (auto* r = dynamic_cast<ZccTaskletMsgRestored*>(m))
      s.source = std::string(r->srcFs ? r->srcFs : "") + (r->srcHl ? r->srcHl : "") + (r->srcLl ? r->srcLl : "");
    // A remote operation has two sets of names; the destination becomes name, replacing anything
    // stored there above, and the source goes to source.
    if (auto* r = dynamic_cast<ZccTaskletMsgRemoteOperation*>(m)) {
      // Building a std::string from a null pointer is undefined, so null becomes an empty text
      // first.
      auto text = [](const char* t) { return std::string(t ? t : ""); };
      s.source = text(r->srcFs) + text(r->srcHl) + text(r->srcLl);
      s.name = text(r->destFs) + text(r->destHl) + text(r->destLl);
    }
    s.subCode = m->subCode;
    // The sender queues a prompt with its tasklet locked and releases it on its way to
    // the wait; a sender that waits with it held never lets it go before the reply.
    if (s.waited && m->owner) {
      // Bounded to 2000 tries with 5 ms pauses, about ten seconds at least. A sender that keeps
      // its mutex therefore shows up as taskletFree false, and the test does not hang.
      for (int tries = 0; tries < 2000 && !s.taskletFree; ++tries) {
        if (pkTryMutex(m->owner->mutex) == 0) {
          s.taskletFree = true;
          // Given back at once, since the probe only needs to know that the mutex could be taken
          // and the sender may need it again.
          pkReleaseMutex(m->owner->mutex);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    }
    if (s.waited) {
      // find() leaves the table unchanged for an id it lacks, where operator[] would insert an
      // entry.
      auto r = replies.find(m->msgId);
      // A message without a reply field is skipped. Otherwise the field is always overwritten,
      // with 0 when the table has no entry, so no earlier value passes for an answer.
      if (int* field = ccReplyOf(m)) *field = r == replies.end() ? 0 : r->second;
    }
    // Both failure ids are booked, under the block's current funcState. A null block skips this
    // step but not the recording.
    if (addFailures && b && (m->msgId == ZCC_MSG_FAILED || m->msgId == ZCC_MSG_FAILED_RS)) {
      // The id alone does not prove the type, so the cast is checked before the failure's fields
      // are used.
      if (auto* f = dynamic_cast<ZccTaskletMsgFailed*>(m))
        b->ccAddFailure(b->funcState, static_cast<uint32_t>(f->rc), ZccRCMap::ccMap(f->rc), f->fsName, f->hlName,
                        f->llName);
    }
    {
      // Locked just for the append, after the possibly long probe.
      std::lock_guard<std::mutex> g(lock_);
      seen_.push_back(s);
    }
    // Decided after the append, so the message that triggers the abort is itself in the list.
    return abortOn.load() == m->msgId ? RC_USER_ABORT : RC_CONTINUE;
  }
};

}  // namespace batest
