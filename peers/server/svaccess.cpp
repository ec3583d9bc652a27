// Access rules: defining, deleting and listing them, and checking what another node's
// session may see of a node's objects.
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

bool RuleMatches(const RuleRec& r, const std::string& asker, const ObjRec& o, uint8_t repo) {
  return r.repo == repo && WildMatch(r.grantee, asker) && (r.fsId == 0 || r.fsId == o.fsId) &&
         (r.hl.empty() || WildMatch(r.hl, o.hl)) && (r.ll.empty() || WildMatch(r.ll, o.ll)) &&
         OwnerMatches(r.owner, o.owner);
}

}  // namespace

bool Session::RuleCovers(const std::string& node, const ObjRec& o, uint8_t repo) {
  if (node == node_) return true;
  for (const RuleRec& r : ctx_->store.Rules(node))
    if (RuleMatches(r, node_, o, repo)) return true;
  return false;
}

bool Session::AccessAllowed(const std::string& node, uint8_t repo) {
  if (node == node_) return true;
  for (const RuleRec& r : ctx_->store.Rules(node))
    if (r.repo == repo && WildMatch(r.grantee, node_)) return true;
  return false;
}

bool Session::FsVisible(const std::string& node, uint32_t fsId) {
  if (node == node_) return true;
  for (const RuleRec& r : ctx_->store.Rules(node))
    if (WildMatch(r.grantee, node_) && (r.fsId == 0 || r.fsId == fsId)) return true;
  return false;
}

bool Session::ObjectFor(uint64_t id, uint8_t repo, ObjRec* o) {
  if (!ctx_->store.GetObjectAny(id, o) || o->repo != repo) return false;
  return o->node == node_ || RuleCovers(o->node, *o, repo);
}

// The node a query names: empty for this session's node.
std::string Session::QueryNode(const std::string& field) {
  std::string who = Upper(field);
  return who.empty() ? node_ : who;
}

// AuthDef (repository@4, node@5, owner@9, fsId@13, hl@17, ll@21) and AuthDefEnhanced
// (repository@4, version@5, codePage@6, node@8, owner@12, fsId@16, hl@20, ll@24): a rule
// that lets the named node reach this node's objects, added at commit.
bool Session::DefineRule(const Verb& v) {
  const bool enh = v.code == V_AUTHDEFENH;
  if (enh && !HasBit(19)) return Fail("AuthDefEnhanced without bit 19", v.code);
  const size_t b = enh ? 3 : 0;
  Op op;
  op.kind = Op::AuthDef;
  RuleRec& r = op.rule;
  r.repo = v.U8(4);
  r.codePage = enh ? v.U16(6) : 0;
  r.grantee = Upper(v.Str(5 + b));
  r.owner = v.Str(9 + b);
  r.fsId = v.U32(13 + b);
  r.hl = v.Str(17 + b);
  r.ll = v.Str(21 + b);
  FsRec fs;
  if ((r.repo != REPOS_ARCHIVE && r.repo != REPOS_BACKUP) || r.grantee.empty() || !ctx_->store.GetFs(node_, r.fsId, &fs)) {
    if (txnFail_ == 0) txnFail_ = 2;
    return true;
  }
  ops_.push_back(std::move(op));
  return true;
}

bool Session::DeleteRule(const Verb& v) {
  Op op;
  op.kind = Op::AuthDel;
  op.rule.num = v.U32(4);
  ops_.push_back(std::move(op));
  return true;
}

// AuthQry: the rules this node granted, AuthQryRespEnhanced with bit 19, then EndTxn.
bool Session::QueryRules(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const bool enh = HasBit(19);
  std::vector<RuleRec> rules = ctx_->store.Rules(node_);
  for (const RuleRec& r : rules) {
    if (enh) {
      Builder b(V_AUTHQRYRESPENH, 48);
      b.U8(4, 1);
      b.U32(5, r.num);
      b.U8(9, r.repo);
      b.Var(10, r.grantee);
      b.Var(14, r.owner);
      b.U16(18, r.codePage);
      b.U32(20, r.fsId);
      b.Var(24, r.hl);
      b.Var(28, r.ll);
      if (!Send(b.Finish())) return false;
    } else {
      Builder b(V_AUTHQRYRESP, 29);
      b.U32(4, r.num);
      b.U8(8, r.repo);
      b.Var(9, r.grantee);
      b.Var(13, r.owner);
      b.U32(17, r.fsId);
      b.Var(21, r.hl);
      b.Var(25, r.ll);
      if (!Send(b.Finish())) return false;
    }
  }
  return rules.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
