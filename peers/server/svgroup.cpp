// Logical groups: the group verb inside a transaction and the query of a group's members.
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

// GroupHandler: BEGIN, OPEN and ADD shape the inserts that follow; CLOSE makes the next
// insert the leader of the open group (after ADD, a leader without members); ASSIGNTO and
// REMOVE change a group at commit.
bool Session::GroupHandler(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!HasBit(15)) return Fail("GroupHandler without bit 15", v.code);
  const uint16_t action = v.U16(12);
  const uint8_t type = v.U8(14);
  if (action < 1 || action > 6 || type > 4) return Fail("group action or type out of range", v.code);
  if (action != 2 && action != 3 && !HasBit(23)) return Fail("group action without bit 23", v.code);
  const uint64_t leader = v.U32Pair(16);
  const uint32_t count = v.U32(24);
  uint16_t n = 0;
  const unsigned char* list = v.Field(28, &n);
  if (n % 8 != 0 || n / 8 != count) return Fail("group member list of a wrong length", v.code);
  if (count > c.txnGroupLimit) return Fail("more group members than txnGroupLimit", v.code);
  switch (action) {
    case 1:  // BEGIN: the next insert leads a new group; its id comes back in EndTxnEnhanced
      grpBegin_ = true;
      grpBeginType_ = type;
      break;
    case 2:  // OPEN
      grpOpen_ = grpOpens_++;
      grpOpenType_ = type;
      break;
    case 3:  // CLOSE
      if (grpOpen_ < 0 && grpAdd_ != 0) {
        // After ADD: the inserts joined an existing group; the next insert is the
        // transaction's leader record, a leader of its own without members.
        grpAdd_ = 0;
        grpCloseAdd_ = true;
        break;
      }
      if (grpOpen_ < 0) {
        if (txnFail_ == 0) txnFail_ = 2;  // no open group
        break;
      }
      grpClose_ = grpOpen_;
      grpOpen_ = -1;
      break;
    case 4:  // ADD: the inserts that follow join the leader's group
      grpAdd_ = leader;
      grpAddType_ = type;
      break;
    default: {  // ASSIGNTO, REMOVE
      Op op;
      op.kind = Op::Group;
      op.action = action;
      op.groupType = type;
      op.leader = leader;
      for (uint16_t i = 0; list && i < n; i += 8) op.ids.push_back(GetEight(list + i));
      ops_.push_back(std::move(op));
      break;
    }
  }
  return true;
}

// BackQryGroups: one BackQryRespEnhanced3 per member of the leader's group that passes the
// filters (group type, object type 0xFF, 254 or 251 = any, directory pattern, state, owner), then
// EndTxn; vote 2 reason 2 when none.
bool Session::QueryGroups(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = Upper(v.Str(5));
  const uint32_t fsId = v.U32(9);
  const std::string owner = v.Str(13);
  const uint8_t groupType = v.U8(17);
  const uint64_t leader = v.U32Pair(18);
  const uint8_t objType = v.U8(26);
  const std::string hl = v.Str(27);
  const uint8_t state = v.U8(31);
  const bool avoidInfo = v.U8(37) != 0 && HasBit(51);
  size_t matched = 0;
  ObjRec lead;
  std::vector<TocEntry> toc;
  // The entries of a table of contents (a token at 32) belong to no group.
  const bool byToc = v.U32(32) && TocEntries(v.U32(32), &toc, nullptr);
  if (!byToc && (who.empty() || who == node_) && ctx_->store.GetObject(node_, leader, &lead) && lead.repo == REPOS_BACKUP) {
    for (const auto& [type, member] : ctx_->store.GroupsOfLeader(leader)) {
      ObjRec o;
      if (groupType != 0 && type != groupType) continue;
      if (!ctx_->store.GetObject(node_, member, &o) || o.repo != REPOS_BACKUP) continue;
      if (fsId && o.fsId != fsId) continue;
      if (objType != 0xFF && objType != 254 && objType != 251 && o.objType != objType) continue;
      if (!hl.empty() && !WildMatch(hl, o.hl)) continue;
      if ((state == 1 || state == 2) && o.state != state) continue;
      if (!owner.empty() && !OwnerMatches(owner, o.owner)) continue;
      GroupView g = GroupViewOf(o);
      g.type = type;
      g.leader = leader;
      g.avoidInfo = avoidInfo;
      if (!Send(BackResp(o, true, &g))) return false;
      matched++;
    }
  }
  return matched == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
