// Acting for another node (proxy grants) and the node queries.
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

uint32_t DaysSince(const Date& d) {
  if (!IsDateSet(d.data())) return 0;
  int64_t t = DateToTime(d), now = ServerTime();
  return now > t ? static_cast<uint32_t>((now - t) / 86400) : 0;
}

}  // namespace

// ProxyNodeOpResp: opRc 0 with the session settings of the node acted for, or opRc 1 when
// no grant lets this node act for the target.
bool Session::SendProxyResp(uint8_t opType, uint16_t opRc) {
  const Config& c = ctx_->cfg;
  Builder b(V_PROXYNODEOPRESP, 50);
  b.U8(12, 1);
  b.U8(13, opType);
  b.U16(14, opRc);
  b.Var(16, opRc == 0 ? node_ : std::string());
  b.Var(20, c.platform);
  b.U8(24, 3);
  b.U8(25, 3);
  b.U8(26, 1);
  b.U8(27, 1);
  b.U8(28, 1);
  b.U16(29, c.txnGroupLimit);
  b.U8(31, 1);
  b.U8(32, 2);
  b.U16(33, c.maxNumMP);
  b.U8(35, HasBit(23) ? c.crcMode : 0);
  std::vector<unsigned char> events(opRc == 0 ? 125 : 0, 0);
  b.Var(36, events.data(), events.size());
  b.U16(40, 1);
  b.U8(42, c.distDedup);
  return Send(b.Finish());
}

// ProxyNodeBegin (ver@12, targetNode@13, platform@17, serverAffinityID@21): with a grant
// the session acts as the target node until ProxyNodeEnd.
bool Session::ProxyBegin(const Verb& v) {
  const std::string target = Upper(v.Str(13));
  const std::string self = agent_.empty() ? node_ : agent_;
  NodeRec n;
  const bool granted = !target.empty() && target != self && ctx_->store.GetNode(target, &n) &&
                       ctx_->store.ProxyGranted(target, self);
  if (!granted) {
    Log("no proxy grant for this node to act for the target");
    return SendProxyResp(1, 1);
  }
  agent_ = self;
  node_ = target;
  ctx_->Update(id_, SessionInfo{agent_ + "(" + node_ + ")", false});
  Log("acting for node %s", node_.c_str());
  return SendProxyResp(1, 0);
}

bool Session::ProxyEnd() {
  if (!agent_.empty()) {
    node_ = agent_;
    agent_.clear();
    ctx_->Update(id_, SessionInfo{node_, false});
  }
  return SendProxyResp(2, 0);
}

// ProxyNodeQry (ver@12, qryType@13, targetNode@14): the grants in which this node is the
// agent (qryType 1: in which it is the target), one ProxyNodeQryResp each with the target's
// registered address, then EndTxn (vote 2 reason 2 when none).
bool Session::ProxyQuery(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const uint8_t type = v.U8(13);
  const std::string pat = Upper(v.Str(14));
  const std::string self = agent_.empty() ? node_ : agent_;
  size_t sent = 0;
  for (const auto& [target, agent] : ctx_->store.ProxyGrants()) {
    const bool mine = type == 1 ? target == self : agent == self;
    if (!mine || (!pat.empty() && !WildMatch(pat, type == 1 ? agent : target))) continue;
    std::string host;
    uint16_t port = 0;
    bool addr = ctx_->AddressOf(target, &host, &port);
    Builder b(V_PROXYNODEQRYRESP, 48);
    b.U8(12, 1);
    b.U16(13, 0);
    b.Var(15, target);
    b.Var(19, agent);
    b.Var(23, addr ? host : std::string());
    b.Var(27, addr ? std::to_string(port) : std::string());
    b.U8(31, addr ? 1 : 0);
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// QryAuthNodes: the nodes this node may act for.
bool Session::QueryAuthNodes(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const std::string self = agent_.empty() ? node_ : agent_;
  size_t sent = 0;
  for (const auto& [target, agent] : ctx_->store.ProxyGrants()) {
    NodeRec n;
    if (agent != self || !ctx_->store.GetNode(target, &n)) continue;
    Builder b(V_QRYAUTHNODESRESP, 67);
    b.U16(12, 1);
    b.Var(14, n.name);
    b.Var(18, n.platform);
    b.Var(22, n.domain);
    b.U32(26, DaysSince(n.lastAccess));
    b.U32(30, DaysSince(n.pwSet));
    b.U8(34, n.locked ? 1 : 0);
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// QryRemoteFS (nodeName@14, data from 50): the file spaces of a node this node may act for,
// or that a rule lets it see.
bool Session::QueryRemoteFs(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const std::string who = QueryNode(v.Str(14));
  const std::string self = agent_.empty() ? node_ : agent_;
  const bool proxy = ctx_->store.ProxyGranted(who, self);
  size_t sent = 0;
  // A node with a filer: the filer's file systems, sized from their folders.
  if (HasFiler(ctx_->cfg.filers, who) && (proxy || who == self)) {
    for (const FilerFs& f : ctx_->cfg.filers) {
      if (f.node != Upper(who)) continue;
      uint64_t occupancy = 0, capacity = 0;
      if (!FilerSizes(f.folder, &occupancy, &capacity)) Log("filer %s %s: cannot read %s", f.node.c_str(), f.fs.c_str(), f.folder.c_str());
      Builder b(V_QRYREMOTEFSRESP, 70);
      b.U16(12, 1);
      b.Var(14, f.fs);
      b.Var(18, f.type);
      b.U32(22, static_cast<uint32_t>(capacity >> 32));
      b.U32(26, static_cast<uint32_t>(capacity));
      b.U32(30, static_cast<uint32_t>(occupancy >> 32));
      b.U32(34, static_cast<uint32_t>(occupancy));
      if (!Send(b.Finish())) return false;
      sent++;
    }
    return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
  }
  for (const FsRec& f : ctx_->store.QueryFs(who, "")) {
    if (!proxy && !FsVisible(who, f.fsId)) continue;
    Builder b(V_QRYREMOTEFSRESP, 70);
    b.U16(12, 1);
    b.Var(14, f.name);
    b.Var(18, f.type);
    b.U32(22, static_cast<uint32_t>(f.capacity >> 32));
    b.U32(26, static_cast<uint32_t>(f.capacity));
    b.U32(30, static_cast<uint32_t>(f.occupancy >> 32));
    b.U32(34, static_cast<uint32_t>(f.occupancy));
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// QryNodes (nodeName pattern@14, nodeType@18): the nodes matching the pattern (with "*"
// and "?") that this
// node is related to (itself, nodes it may act for, nodes whose rules let it in).
bool Session::QueryNodes(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  // The name travels as the caller typed it: "*" and "?" are its wildcards (the encoded
  // forms count as well).
  std::string given = Upper(v.Str(14));
  for (char& c : given) {
    if (c == '*') c = '\x18';
    else if (c == '?') c = '\x19';
  }
  const std::string pat = given.empty() ? std::string(1, '\x18') : given;
  const std::string self = agent_.empty() ? node_ : agent_;
  size_t sent = 0;
  for (const NodeRec& n : ctx_->store.Nodes()) {
    if (!WildMatch(pat, n.name)) continue;
    bool related = n.name == self || ctx_->store.ProxyGranted(n.name, self) || AccessAllowed(n.name, 11) ||
                   AccessAllowed(n.name, 10);
    if (!related) continue;
    Builder b(V_QRYNODESRESP, 68);
    b.U16(12, 1);
    b.Var(14, n.name);
    b.U8(18, 1);
    b.Var(19, n.platform);
    b.Var(23, n.domain);
    b.U32(27, DaysSince(n.lastAccess));
    b.U32(31, DaysSince(n.pwSet));
    b.U8(35, n.locked ? 1 : 0);
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
