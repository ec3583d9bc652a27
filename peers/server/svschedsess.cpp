// The scheduler's verbs: pending schedules, start and result of a scheduled operation,
// the schedule list, address registration and server-started sessions.
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "peers/server/svsched.h"
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

uint32_t Minutes(int64_t seconds) { return seconds <= 0 ? 0 : static_cast<uint32_t>((seconds + 59) / 60); }

}  // namespace

// The node's next window over its associated schedules: the one that opens first.
bool Session::PendingWindow(ScheduleRec* rec, Window* win) {
  const int64_t now = ServerTime();
  bool found = false;
  for (const ScheduleRec& r : ctx_->store.Schedules()) {
    std::vector<std::string> nodes = ctx_->store.Associations(r.name);
    if (std::find(nodes.begin(), nodes.end(), node_) == nodes.end()) continue;
    Window w;
    if (!NextWindow(r, now, [&](const Date& t) { return ctx_->store.HasResult(r.name, node_, t); }, &w)) continue;
    if (!found || w.open < win->open) {
      *rec = r;
      *win = w;
      found = true;
    }
  }
  return found;
}

// CSQryPending (nodeName@4, addressType@8, hl@12, ll@16): addressType 1 registers the
// client's loopback address for prompted sessions; the answer CSQryPendResp names the next
// window, or no schedule (name length 0) with the retry values and the mode granted.
bool Session::QueryPending(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (v.U32(8) == 1) {
    uint16_t port = 0;
    std::string host = v.Str(12), portText = v.Str(16);
    if (LoopbackAddress(host, portText, &port)) ctx_->RegisterAddress(node_, host, port);
    else Log("a prompted address that is not on this host was not registered");
  }
  ScheduleRec r;
  Window w;
  Builder b(V_CSQRYPENDRESP, 49);
  b.Var(4, node_);
  if (PendingWindow(&r, &w)) {
    const int64_t now = ServerTime();
    b.Var(8, r.name);
    b.Bytes(12, w.token.data(), 7);
    b.U32(19, Minutes(w.open - now));
    b.U32(23, Minutes(w.close - now));
    b.U32(27, r.action);
    b.Var(31, r.options);
    b.Var(35, r.objects);
  } else {
    b.Var(8, nullptr, 0);
  }
  b.U16(39, static_cast<uint16_t>(c.schedMaxRetries));
  b.U16(41, static_cast<uint16_t>(c.schedRetryWait));
  b.U16(43, static_cast<uint16_t>(c.schedRefresh));
  b.U32(45, c.schedMode);
  return Send(b.Finish());
}

// CSStartOp (node@4, schedule@8, token@12): yes when the token names the open window of
// one of the node's schedules; CSResults adds successful@19 and returnCode@21 and records
// the result of that window.
bool Session::StartOrResult(const Verb& v) {
  const std::string schedule = Upper(v.Str(8));
  Date token;
  std::memcpy(token.data(), v.At(12, token.size()), token.size());
  bool ok = false;
  for (const ScheduleRec& r : ctx_->store.Schedules()) {
    if (r.name != schedule) continue;
    std::vector<std::string> nodes = ctx_->store.Associations(r.name);
    if (std::find(nodes.begin(), nodes.end(), node_) == nodes.end()) break;
    if (v.code == V_CSRESULTS) {
      ok = ctx_->store.AddResult(schedule, node_, token, v.U16(19), v.U32(21)) == 0;
      break;
    }
    Window w;
    const int64_t now = ServerTime();
    ok = NextWindow(r, now, [&](const Date& t) { return ctx_->store.HasResult(r.name, node_, t); }, &w) &&
         w.token == token && w.open <= now && now < w.close;
  }
  Builder b(V_CONFIRMRESP, 5);
  b.U8(4, ok ? 1 : 2);
  return Send(b.Finish());
}

// CSQrySchedules: one answer per schedule of the node (the enhanced layout for enhanced
// schedules), then EndTxn.
bool Session::QuerySchedules(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const int64_t now = ServerTime();
  size_t sent = 0;
  for (const ScheduleRec& r : ctx_->store.Schedules()) {
    std::vector<std::string> nodes = ctx_->store.Associations(r.name);
    if (std::find(nodes.begin(), nodes.end(), node_) == nodes.end()) continue;
    Window w;
    bool has = NextWindow(r, now, [](const Date&) { return false; }, &w);
    const bool enh = r.style != 0;
    Builder b(enh ? V_CSQRYSCHEDRESPENH : V_CSQRYSCHEDRESP, enh ? 95 : 61);
    b.Var(4, node_);
    b.Var(8, r.name);
    b.Var(12, r.descr);
    b.U32(16, has ? Minutes(w.open - now) : 0);
    b.U32(20, r.action);
    b.Var(24, r.options);
    b.Var(28, r.objects);
    b.U16(32, r.priority);
    b.U32(34, r.duration);
    b.U32(38, r.durUnits);
    if (enh) {
      b.Bytes(42, r.expire.data(), 7);
      b.U16(49, r.style);
      b.U32(51, r.period);
      b.U32(55, r.perUnits);
      b.U32(59, r.dayOfWeek);
      b.Var(63, r.months.data(), r.months.size());
      b.Var(67, r.days.data(), r.days.size());
      b.Var(71, r.weeks.data(), r.weeks.size());
      b.Var(75, r.weekdays.data(), r.weekdays.size());
    } else {
      b.U32(42, r.period);
      b.U32(46, r.perUnits);
      b.U32(50, r.dayOfWeek);
      b.Bytes(54, r.expire.data(), 7);
    }
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// RegisterZir (ver@12, hl@13, ll@17, addrType@21) in a transaction: the acceptor daemon's
// address; opRC 0 when it is registered, 1 for an address not on this host.  Then EndTxn.
bool Session::RegisterAcceptor(const Verb& v) {
  if (!ops_.empty()) return Fail("RegisterZir in a transaction with changes", v.code);
  inTxn_ = false;
  uint16_t port = 0;
  const bool ok = LoopbackAddress(v.Str(13), v.Str(17), &port);
  if (ok) ctx_->RegisterAddress(node_, v.Str(13), port);
  Builder b(V_REGISTERZIRRESP, 33);
  b.U8(12, 1);
  b.U32(13, ok ? 0 : 1);
  if (!Send(b.Finish())) return false;
  return SendEndTxn(V_ENDTXN, 1, 0);
}

// OpenClientSession: the server connects back to the node's registered address and sends
// NewClientSession; the client then signs on over that connection.
bool Session::OpenClientSession() {
  std::string host;
  uint16_t port = 0;
  if (!ctx_->AddressOf(node_, &host, &port)) {
    Log("OpenClientSession without a registered address");
    return true;
  }
  ServerCtx* ctx = ctx_;
  std::string node = node_;
  std::thread([ctx, host, port, node] {
    int fd = ctx->Connect(host, port);
    if (fd < 0) return;
    Builder b(V_NEWCLIENTSESSION, 4);
    const std::vector<unsigned char>& v = b.Finish();
    if (send(fd, v.data(), v.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(v.size())) {
      close(fd);
      return;
    }
    ctx->StartSession(fd, node);
  }).detach();
  return true;
}

}  // namespace sv
