// Point-in-time reconciliation: which names to delete and which versions to restore to
// bring a file space from one point in time to another.
#include <map>

#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

// S(t): per name, the version active at t (inserted by t, not yet deactivated).  Delete
// (action 1) answers the names of S(from) that S(to) lacks, with their S(from) version and
// no attributes; restore (action 2) answers the names of S(to) whose version differs from
// S(from) or is missing there, with their S(to) version.
bool Session::QueryPitRecon(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const std::string who = Upper(v.Str(4));
  const uint32_t fsId = v.U32(8);
  const uint8_t objType = v.U8(12), action = v.U8(13);
  const unsigned char* from = v.DateAt(14);
  const unsigned char* to = v.DateAt(21);
  const bool enh = HasBit(15);
  using Name = std::pair<std::string, std::string>;
  std::map<Name, ObjRec> atFrom, atTo;
  if ((who.empty() || who == node_) && (action == 1 || action == 2)) {
    for (ObjRec& o : ctx_->store.QueryBackup(node_, fsId, objType, "", "", 0, 0, 0)) {
      Name n{o.hl, o.ll};
      if (ActiveAt(o, from)) atFrom[n] = o;
      if (ActiveAt(o, to)) atTo[n] = std::move(o);
    }
  }
  size_t sent = 0;
  auto answer = [&](const ObjRec& o) {
    Builder b(enh ? V_PITRECONQRYRESPENH : V_PITRECONQRYRESP, enh ? 99 : 61);
    b.U8(4, action);
    b.Var(5, o.hl);
    b.Var(9, o.ll);
    b.U32(13, static_cast<uint32_t>(o.id >> 32));
    b.U32(17, static_cast<uint32_t>(o.id));
    b.U32(33, static_cast<uint32_t>(o.id >> 32));
    b.U32(37, static_cast<uint32_t>(o.id));
    if (action == 2) b.Var(41, o.objInfo.data(), o.objInfo.size());
    else b.Var(41, nullptr, 0);
    if (enh) {
      b.U8(45, o.objType);
      GroupView g = GroupViewOf(o);
      b.U8(46, g.type);
      b.U32(47, static_cast<uint32_t>(g.leader >> 32));
      b.U32(51, static_cast<uint32_t>(g.leader));
      b.Var(75, nullptr, 0);
    }
    sent++;
    return Send(b.Finish());
  };
  if (action == 1) {
    for (const auto& [n, o] : atFrom)
      if (!atTo.count(n) && !answer(o)) return false;
  } else if (action == 2) {
    for (const auto& [n, o] : atTo) {
      auto f = atFrom.find(n);
      if ((f == atFrom.end() || f->second.id != o.id) && !answer(o)) return false;
    }
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
