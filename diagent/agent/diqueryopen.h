// What the GUI's query handlers share: the end of the GUI's transaction, the confirm
// timer of a listing and the opening of a query that reads a request record.
#pragma once

#include <memory>
#include <new>

#include "common/com/ctl/sesscntl.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"

// Ends the GUI's transaction with the vote and code and flushes it.  0: the verb loop
// goes back to smReady; a GUI that is gone shows at its next receive.
inline int diQueryEnd(Sess_o* gui, unsigned char vote, int code) {
  int rc = dicuSendEndTxnResp(gui, vote, code, nullptr);
  if (rc == 0) diFlush(gui);
  return 0;
}

// The confirm timer of one listing, started at once; t is null when none was made.
struct DiConfirmTimer {
  explicit DiConfirmTimer(unsigned seconds) : t(dsCreateTimer()) {
    if (t) dsStartTimer(t, seconds);
  }
  ~DiConfirmTimer() { dsDestroyTimer(t); }
  DiConfirmTimer(const DiConfirmTimer&) = delete;
  DiConfirmTimer& operator=(const DiConfirmTimer&) = delete;
  dsTimer* t;
};

// A query's opening: the server session loaded to the level, the request read into a
// new record, the timer of its confirms started.  A query that cannot open is refused
// at once (vote 2 with the session's, the reader's or the no-memory code): refused()
// is then true and answer() the refusal's result, the handler's return.
template <class Req>
class DiQuery {
 public:
  template <class Read>
  DiQuery(Sess_o* server, Sess_o* gui, sessLoadPolicy_t level, Read read) {
    int rc = CheckSession(server, level);
    if (rc != 0) {
      answer_ = diQueryEnd(gui, 2, rc);
      return;
    }
    req_.reset(new (std::nothrow) Req{});
    if (!req_) {
      answer_ = diQueryEnd(gui, 2, RC_NO_MEMORY);
      return;
    }
    if ((rc = read(gui, req_.get())) != 0) {
      answer_ = diQueryEnd(gui, 2, rc);
      return;
    }
    timer_.reset(new (std::nothrow) DiConfirmTimer(req_->confirms));
    if (!timer_ || !timer_->t) {
      answer_ = diQueryEnd(gui, 2, RC_NO_MEMORY);
      return;
    }
    refused_ = false;
  }

  bool refused() const { return refused_; }
  int answer() const { return answer_; }
  Req* get() const { return req_.get(); }
  Req* operator->() const { return req_.get(); }
  dsTimer* timer() const { return timer_->t; }

 private:
  std::unique_ptr<Req> req_;
  std::unique_ptr<DiConfirmTimer> timer_;
  bool refused_ = true;
  int answer_ = 0;
};
