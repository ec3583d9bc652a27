// Renames of backup names and archive objects, and the archive description query.
#include <map>
#include <tuple>

#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

// BackRename (fsID@4, objType@8, names at 9/13/17/21) and BackRenameEnhanced (version@4,
// fsID@5, objType@9, names at 10/14/18/22, merge@26, forceMerge@27: version 1 carries the
// merge in forceMerge).  Applied at commit.
bool Session::RenameBackup(const Verb& v) {
  const bool enh = v.code == V_BACKRENAMEENH;
  if (enh && !HasBit(18)) return Fail("BackRenameEnhanced without bit 18", v.code);
  const size_t b = enh ? 1 : 0;
  Op op;
  op.kind = Op::BackRename;
  op.obj.fsId = v.U32(4 + b);
  op.obj.objType = v.U8(8 + b);
  op.obj.hl = v.Str(9 + b);
  op.obj.ll = v.Str(13 + b);
  op.newHl = v.Str(17 + b);
  op.newLl = v.Str(21 + b);
  if (enh) op.merge = (v.U8(4) == 1 ? v.U8(27) : v.U8(26)) != 0;
  ops_.push_back(std::move(op));
  return true;
}

// ArchRename: version@4, fsID@5, objType@9, versId@10/14, newhl@18, newll@22.
bool Session::RenameArchive(const Verb& v) {
  if (!HasBit(15)) return Fail("ArchRename without bit 15", v.code);
  Op op;
  op.kind = Op::ArchRename;
  op.obj.fsId = v.U32(5);
  op.obj.objType = v.U8(9);
  op.obj.id = v.U32Pair(10);
  op.newHl = v.Str(18);
  op.newLl = v.Str(22);
  ops_.push_back(std::move(op));
  return true;
}

// ArchDescQry (node@4, descr pattern@8, owner@12, insert-date bounds@16/23): one
// ArchDescQryResp per distinct (file space, description, owner) with the newest insert
// date, then EndTxn; vote 2 reason 2 when none.  With confirm_every N a Confirm comes
// before every N-th answer; a ConfirmResp other than 1 ends the stream (vote 1).
bool Session::QueryArchDesc(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = Upper(v.Str(4));
  const std::string descr = v.Str(8), owner = v.Str(12);
  struct Entry {
    Date ins = {};
    FsRec fs;
  };
  std::map<std::tuple<uint32_t, std::string, std::string>, Entry> found;
  if (who.empty() || who == node_) {
    for (const FsRec& fs : ctx_->store.QueryFs(node_, "")) {
      for (const ObjRec& o : ctx_->store.QueryArchive(node_, fs.fsId, 0xFE, "", "", descr, 0, 0)) {
        if (!OwnerMatches(owner, o.owner) || !InBounds(o.insDate, v.DateAt(16), v.DateAt(23), false)) continue;
        Entry& e = found[{fs.fsId, o.descr, o.owner}];
        e.fs = fs;
        if (o.insDate > e.ins) e.ins = o.insDate;
      }
    }
  }
  const uint32_t every = ctx_->cfg.confirmEvery;
  size_t sent = 0;
  for (const auto& [key, e] : found) {
    if (every && (sent + 1) % every == 0) {
      Builder cf(V_CONFIRM, 4);
      if (!Send(cf.Finish())) return false;
      Verb r;
      if (!Recv(&r)) return false;
      if (r.code != V_CONFIRMRESP) return Fail("expected ConfirmResp", r.code);
      if (r.U8(4) != 1) return SendEndTxn(V_ENDTXN, 1, 0);
    }
    Builder b(V_ARCHDESCQRYRESP, 44);
    b.Var(4, std::get<1>(key));
    b.Var(8, e.fs.name);
    b.U32(12, e.fs.fsId);
    b.Var(16, std::get<2>(key));
    b.Bytes(20, e.ins.data(), 7);
    b.U8(27, 1);
    b.U16(28, e.fs.codePage);
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
