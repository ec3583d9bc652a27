// Queries and retrieval of a session: policy, file spaces, backup and archive objects.
#include "peers/server/svsession.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>


#include "peers/server/codec/svrecords.h"
#include "peers/server/svsessutil.h"

namespace sv {

// ---------------------------------------------------------------------------------------
// Queries and retrieval: the server answers and ends the transaction itself.

// The policy set: the domain and set names, the default and grace-period classes, and one
// class item per management class with its backup and archive copy groups.
bool Session::QueryPolicy(const Verb& v) {
  const Config& c = ctx_->cfg;
  const Policy& pol = c.policy;
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const bool enh = v.code == V_PSQRYENH;
  std::string who = Upper(v.Str(enh ? 13 : 4));
  // Another node's policy is answered when that node lets this one reach its objects.
  if (!who.empty() && who != node_ && !AccessAllowed(who, REPOS_BACKUP) && !AccessAllowed(who, REPOS_ARCHIVE))
    return SendEndTxn(V_ENDTXN, 2, 2);
  // LAN-free destinations are answered only to a query that names a configured agent.
  const bool viaAgent = enh && ctx_->Agent(Upper(v.Str(17))) != nullptr;
  const ClassPolicy* def = pol.Default();
  std::vector<unsigned char> d;
  ItemS(&d, 2010, "STANDARD");
  ItemS(&d, 2020, "STANDARD");
  unsigned char act[7] = {0x07, 0xD0, 1, 1, 0, 0, 0};  // 2000-01-01, older than every backup
  Item(&d, 2030, act, 7);
  const bool noDefault = Hit("policy_no_default", v.code) != nullptr;
  const bool twoCg = Hit("policy_two_cg", v.code) != nullptr;
  const bool noBackupCg = Hit("policy_no_backup_cg", v.code) != nullptr;
  const bool noArchiveCg = Hit("policy_no_archive_cg", v.code) != nullptr;
  if (!noDefault) {
    ItemS(&d, 2040, def->name);
    Item32(&d, 2050, def->number);
  }
  // The grace-period class gets a number of its own: one above every class.
  uint32_t graceNumber = def->number;
  for (const ClassPolicy& k : pol.classes) graceNumber = std::max(graceNumber, k.number);
  Item32(&d, 2060, graceNumber + 1);
  Item16(&d, 2070, pol.graceBackRet);
  Item16(&d, 2080, pol.graceArchRet);
  for (const ClassPolicy& k : pol.classes) {
    std::vector<unsigned char> cls, bcg, acg;
    ItemS(&bcg, 4010, "STANDARD");
    Item32(&bcg, 4020, Policy::BackupCg(k.number));
    Item16(&bcg, 4030, k.backupCg.frequency);
    Item16(&bcg, 4040, k.vere);
    Item16(&bcg, 4050, k.verd);
    Item16(&bcg, 4060, k.rete);
    Item16(&bcg, 4070, k.reto);
    Item8(&bcg, 4090, k.backupCg.serialization);
    Item8(&bcg, 4100, k.backupCg.mode);
    ItemS(&bcg, 4110, k.backupCg.destination);
    Item8(&bcg, 4120, viaAgent && k.lanfreeBackup ? 1 : 0);
    Item8(&bcg, 4125, 0);
    Item8(&bcg, 4160, c.distDedup);
    ItemS(&acg, 4010, "STANDARD");
    Item32(&acg, 4020, Policy::ArchiveCg(k.number));
    Item16(&acg, 4030, k.archiveCg.frequency);
    Item16(&acg, 4080, k.retain);
    Item8(&acg, 4090, k.archiveCg.serialization);
    Item8(&acg, 4100, k.archiveCg.mode);
    ItemS(&acg, 4110, k.archiveCg.destination);
    Item8(&acg, 4120, viaAgent && k.lanfreeArchive ? 1 : 0);
    Item8(&acg, 4125, 0);
    Item8(&acg, 4140, k.retInit);
    Item16(&acg, 4150, k.retMin);
    Item8(&acg, 4160, c.distDedup);
    ItemS(&cls, 3010, k.name);
    Item32(&cls, 3020, k.number);
    ItemS(&cls, 3030, k.name == def->name ? "Default management class" : "Management class");
    Item8(&cls, 3040, 3);
    Item16(&cls, 3050, 0);
    Item8(&cls, 3060, 0);
    ItemS(&cls, 3070, "SPACEMGPOOL");
    Item8(&cls, 3080, viaAgent && k.lanfreeSpacemg ? 1 : 0);
    if (!noBackupCg) Item(&cls, 4000, bcg.data(), bcg.size());
    if (twoCg) Item(&cls, 4000, bcg.data(), bcg.size());  // two backup copy groups
    if (!noArchiveCg) Item(&cls, 4001, acg.data(), acg.size());
    Item(&d, 3000, cls.data(), cls.size());
  }
  if (Hit("policy_unknown_item", v.code)) ItemS(&d, 2999, "?");  // a top-level item no client knows
  // At most 32,728 policy bytes per answer verb; a class item is never split.
  size_t pos = 0;
  while (pos < d.size() || pos == 0) {
    size_t end = pos;
    while (end < d.size()) {
      size_t len = GetTwo(&d[end]);
      if (end + len - pos > 32728 && end > pos) break;
      end += len;
    }
    Builder b(V_PSQRYRESP, 8);
    b.Var(4, d.data() + pos, end - pos);
    if (!Send(b.Finish())) return false;
    pos = end;
    if (pos == 0) break;
  }
  return SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::SendFsResp(const FsRec& in) {
  FsRec f = in;
  if (Hit("fsinfo_long", V_FSQRY)) f.info.assign(600, 0x46);  // more than the 512 the client takes
  Builder b(V_FSQRYRESPENH2, 118);
  b.U8(4, 1);
  b.U16(5, 118);
  b.Var(7, f.name);
  b.U32(11, f.fsId);
  b.Var(15, f.type);
  b.Var(19, f.info.data(), f.info.size());
  b.U8(23, f.delim);
  b.U16(24, f.codePage);
  b.Bytes(26, f.backStart.data(), 7);
  b.Bytes(33, f.backComplete.data(), 7);
  b.U32(40, static_cast<uint32_t>(f.occupancy >> 32));
  b.U32(44, static_cast<uint32_t>(f.occupancy));
  b.U32(48, static_cast<uint32_t>(f.capacity >> 32));
  b.U32(52, static_cast<uint32_t>(f.capacity));
  b.Bytes(56, f.incrImage.data(), 7);
  b.U32(71, f.maxPathLength);
  b.U32(75, f.objectCount);
  // A replica serves reads only: failOverWriteDelay -1 (the client reports 6700 on writes).
  b.U32(114, ctx_->cfg.replica ? 0xFFFFFFFFu : 0);
  return Send(b.Finish());
}

bool Session::QueryFs(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  bool enh = v.code == V_FSQRYENH;
  std::string who = QueryNode(v.Str(enh ? 13 : 4)), pat = v.Str(enh ? 17 : 8);
  std::vector<FsRec> list;
  std::vector<TocEntry> entries;
  std::vector<ObjRec> images;
  if (enh && v.U32(21) && TocEntries(v.U32(21), &entries, &images)) {
    // With a table-of-contents token: the file spaces of its images.
    for (const ObjRec& img : images) {
      FsRec f;
      if (ctx_->store.GetFs(img.node, img.fsId, &f) && (pat.empty() || WildMatch(pat, f.name)) &&
          std::none_of(list.begin(), list.end(), [&](const FsRec& x) { return x.fsId == f.fsId; }))
        list.push_back(f);
    }
  } else {
    for (FsRec& f : ctx_->store.QueryFs(who, pat))
      if (FsVisible(who, f.fsId)) list.push_back(std::move(f));
  }
  for (const FsRec& f : list)
    if (!SendFsResp(f)) return false;
  return list.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// The object header of the object-set streams: ObjectInsNorm (149).
std::vector<unsigned char> Session::ObjectHeader(const ObjRec& o, uint64_t id) {
  HeaderContext hc;
  ctx_->store.GetFs(o.node, o.fsId, &hc.fs);
  NodeRec n;
  ctx_->store.GetNode(o.node, &n);
  hc.platform = n.platform;
  hc.domain = n.domain;
  const ClassPolicy* cls = ctx_->cfg.policy.Find(o.mgmtClass);
  hc.className = cls ? cls->name : ctx_->cfg.policy.defaultClass;
  return ObjectInsNormRec(o, id, hc);
}

namespace {

// The leading fields backup and archive responses share: names, classes, owner, the object
// id at 29 and again at 49, and the 0x10 flag.
void ObjHead(Builder* b, const ObjRec& o) {
  b->U32(4, o.fsId);
  b->U8(8, o.objType);
  b->Var(9, o.hl);
  b->Var(13, o.ll);
  b->U32(17, o.copyGroup);
  b->U32(21, o.mgmtClass);
  b->Var(25, o.owner);
  b->U32(29, static_cast<uint32_t>(o.id >> 32));
  b->U32(33, static_cast<uint32_t>(o.id));
  b->U32(49, static_cast<uint32_t>(o.id >> 32));
  b->U32(53, static_cast<uint32_t>(o.id));
  b->U8(57, 0x10);
}

}  // namespace

// A backup response of the enhanced forms: BackQryRespEnhanced2 (94) or, with the group
// fields, BackQryRespEnhanced3 (131).  The restore order is (0, 0, 0, id high, id low).
// The group fields name the object's first group (or the one given), isGroupLeader says
// whether it leads one, and groupInfo lists every group as {type, id high, id low}.
std::vector<unsigned char> BackResp(const ObjRec& o, bool enh3, const GroupView* g) {
  Builder b(enh3 ? V_BACKQRYRESPENH3 : V_BACKQRYRESPENH2, enh3 ? 131 : 94);
  ObjHead(&b, o);
  b.U8(58, o.state);
  b.Bytes(59, o.insDate.data(), 7);
  b.Bytes(66, o.expDate.data(), 7);
  b.U8(73, 0);
  b.Var(74, o.objInfo.data(), o.objInfo.size());
  if (enh3) {
    std::vector<unsigned char> info;
    if (g) {
      b.U8(78, g->type);
      b.U32(79, static_cast<uint32_t>(g->leader >> 32));
      b.U32(83, static_cast<uint32_t>(g->leader));
      for (const auto& [type, leader] : g->groups) {
        unsigned char e[9];
        e[0] = type;
        SetFour(e + 1, static_cast<uint32_t>(leader >> 32));
        SetFour(e + 5, static_cast<uint32_t>(leader));
        info.insert(info.end(), e, e + 9);
      }
      b.U8(111, g->isLeader ? 1 : 0);
    }
    if (g && g->delta) {
      // The base's restore order (0, 0, 0, id high, id low) and attributes.
      b.U32(99, static_cast<uint32_t>(g->leader >> 32));
      b.U32(103, static_cast<uint32_t>(g->leader));
      b.Var(107, g->baseInfo.data(), g->baseInfo.size());
    } else {
      b.Var(107, nullptr, 0);
    }
    if (!g || !g->avoidInfo) b.Var(113, info.data(), info.size());
    else b.Var(113, nullptr, 0);
  }
  return b.Finish();
}


bool Session::TocObjectFor(uint32_t token, uint64_t id, ObjRec* o) {
  std::vector<TocEntry> entries;
  std::vector<ObjRec> images;
  if (!TocEntries(token, &entries, &images)) return false;
  for (const TocEntry& e : entries)
    for (const ObjRec& img : images)
      if (img.id == e.image && e.Id() == id) {
        *o = TocObject(e, img);
        return true;
      }
  return false;
}

// The fault table's attribute block of an unknown major version (0, 3, 12 ...).
ObjRec Session::QueryFaults(const ObjRec& o, uint32_t code) {
  ObjRec x = o;
  if (const FaultRule* f = Hit("objinfo_major", code)) {
    if (x.objInfo.empty()) x.objInfo.assign(22, 0);
    x.objInfo[0] = static_cast<unsigned char>(f->value);
  }
  return x;
}

GroupView Session::GroupViewOf(const ObjRec& o) {
  GroupView g;
  g.groups = ctx_->store.GroupsOf(o.id);
  if (!g.groups.empty()) {
    g.type = g.groups[0].first;
    g.leader = g.groups[0].second;
  }
  g.isLeader = o.isLeader;
  ObjRec base;
  if (o.objType == 9 && g.type == 1 && ctx_->store.GetObjectAny(g.leader, &base)) {
    g.delta = true;
    g.baseInfo = base.objInfo;
  }
  return g;
}

bool Session::QueryBackup(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const bool pit = IsDateSet(v.DateAt(36));  // a point-in-time query
  std::string who = QueryNode(v.Str(4));
  std::vector<ObjRec> list =
      ctx_->store.QueryBackup(who, v.U32(8), v.U8(12), v.Str(13), v.Str(17), pit ? 0 : v.U8(33), v.U32(21), v.U32(25));
  std::string owner = v.Str(29);
  const bool leaders = v.U8(12) == 251;  // any group leader
  size_t matched = 0;
  for (const ObjRec& in : list) {
    if (!OwnerMatches(owner, in.owner) || !RuleCovers(who, in, 11)) continue;
    if (pit && !ActiveAt(in, v.DateAt(36))) continue;
    ObjRec o = QueryFaults(in, v.code);
    if (matched == 0 && Hit("hl_long", v.code)) {
      // An entry with a directory part of 6,001 bytes first (the client skips it).
      ObjRec longHl = o;
      longHl.hl.assign(6000, 'h');
      longHl.hl += '/';
      if (!Send(BackResp(longHl, false, nullptr))) return false;
    }
    if (leaders) {
      // Group leaders are answered in the form that carries the group fields.
      GroupView g = GroupViewOf(o);
      if (!Send(BackResp(o, true, &g))) return false;
    } else if (!Send(BackResp(o, false, nullptr))) {
      return false;
    }
    matched++;
  }
  return matched == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::QueryBackupEnh3(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const bool pit = IsDateSet(v.DateAt(42));
  const uint64_t versId = v.U32Pair(49);
  std::string who = QueryNode(v.Str(12));
  std::vector<ObjRec> list;
  std::vector<TocEntry> entries;
  std::vector<ObjRec> images;
  if (v.U32(60) && TocEntries(v.U32(60), &entries, &images)) {
    // With a table-of-contents token the entries of that TOC answer.
    for (const TocEntry& e : entries)
      for (const ObjRec& img : images)
        if (img.id == e.image && (v.Str(21).empty() || WildMatch(v.Str(21), e.hl)) &&
            (v.Str(25).empty() || WildMatch(v.Str(25), e.ll)))
          list.push_back(TocObject(e, img));
  } else {
    list = ctx_->store.QueryBackup(who, v.U32(16), v.U8(20), v.Str(21), v.Str(25), pit ? 0 : v.U8(41), v.U32(29),
                                   v.U32(33));
  }
  std::string owner = v.Str(37);
  size_t matched = 0;
  for (const ObjRec& o : list) {
    if (!OwnerMatches(owner, o.owner) || !RuleCovers(who, o, 11)) continue;
    if (pit && !ActiveAt(o, v.DateAt(42))) continue;
    if (versId != 0 && o.id != versId) continue;
    GroupView g = GroupViewOf(o);
    if (!Send(BackResp(QueryFaults(o, v.code), true, &g))) return false;
    matched++;
  }
  return matched == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// Every active version of one object type in a file space, without ids or states.
bool Session::QueryActive(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::vector<ObjRec> list = ctx_->store.QueryBackup(node_, v.U32(4), v.U8(8), "", "", 1, 0, 0);
  for (const ObjRec& o : list) {
    Builder b(V_BACKACTIVEQRYRESP, 36);
    b.Var(4, o.hl);
    b.Var(8, o.ll);
    b.U32(12, o.copyGroup);
    b.U32(16, o.mgmtClass);
    b.Var(20, o.owner);
    b.Bytes(24, o.insDate.data(), 7);
    b.U8(31, 0);
    b.Var(32, o.objInfo.data(), o.objInfo.size());
    if (!Send(b.Finish())) return false;
  }
  return list.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::QueryArchive(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = QueryNode(v.Str(4));
  std::vector<ObjRec> list =
      ctx_->store.QueryArchive(who, v.U32(8), v.U8(12), v.Str(13), v.Str(17), v.Str(62), v.U32(21), v.U32(25));
  std::string owner = v.Str(29);
  size_t matched = 0;
  for (const ObjRec& o : list) {
    if (!OwnerMatches(owner, o.owner) || !RuleCovers(who, o, 10)) continue;
    // Insertion and expiration date bounds.
    if (!InBounds(o.insDate, v.DateAt(34), v.DateAt(41), false) || !InBounds(o.expDate, v.DateAt(48), v.DateAt(55), true)) continue;
    const ObjRec x = QueryFaults(o, v.code);
    Builder b(V_ARCHQRYRESPENH2, 97);
    ObjHead(&b, x);
    b.Bytes(58, o.insDate.data(), 7);
    b.Bytes(65, o.expDate.data(), 7);
    b.Var(72, o.descr);
    b.U8(76, 0);
    b.Var(77, x.objInfo.data(), x.objInfo.size());
    // On the wire: retention 1 started, 2 pending; held 1 no, 2 yes.
    b.U8(81, o.retInit ? 1 : 2);
    b.U8(82, o.held ? 2 : 1);
    if (!Send(b.Finish())) return false;
    matched++;
  }
  return matched == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::Retrieve(const Verb& v) {
  // Inside the definition of a remote restore the objects are the process's to move: they
  // are noted, and the definition's transaction goes on (no data is sent).
  if (remoteDef_.active && !remoteDef_.backup && v.code == V_OBJRTRV) {
    uint16_t n = 0;
    const unsigned char* list = v.Field(6, &n);
    if (n % 8 != 0 || n / 8 > 4094) return Fail("object list of a wrong length", v.code);
    for (size_t i = 0; list && i < n; i += 8) {
      ObjRec o;
      if (ObjectFor(GetEight(list + i), v.U8(4), &o)) remoteDef_.images.push_back(o);
      else if (txnFail_ == 0) txnFail_ = 2;
    }
    return true;
  }
  if (!ops_.empty()) return Fail("retrieve inside an update transaction", v.code);
  inTxn_ = false;
  ReadLease lease(ctx_);
  uint16_t n = 0;
  const unsigned char* list = v.Field(v.code == V_OBJRTRVENH ? 20 : 6, &n);
  if (n % 8 != 0 || n / 8 > 4094) return Fail("object list of a wrong length", v.code);
  // Every id is looked up first: an unknown one refuses the whole retrieve (reason 2), so
  // that the client retries the objects one by one.
  std::vector<ObjRec> objs;
  for (size_t i = 0; list && i < n; i += 8) {
    ObjRec o;
    uint64_t id = GetEight(list + i);
    const bool byToc = v.code == V_OBJRTRVENH && v.U32(16) && TocObjectFor(v.U32(16), id, &o);
    if (!byToc && !ObjectFor(id, v.U8(v.code == V_OBJRTRVENH ? 14 : 4), &o)) {
      Log("retrieve of an unknown object %llu", static_cast<unsigned long long>(id));
      return SendEndTxn(V_ENDTXN, 2, 2);
    }
    objs.push_back(std::move(o));
  }
  restoreCode_ = v.code;
  // A retrieve that does not wait for mounts (mountWait other than 2) is refused with
  // reason 9 (a mount is needed) while the configured waits last; the client asks its
  // user and retries with mountWait 2, or skips the objects.
  const uint8_t mountWait = v.U8(v.code == V_OBJRTRVENH ? 15 : 5);
  if (!objs.empty() && mountWait != 2 && mountsWaited_ < ctx_->cfg.mediaMounts) {
    ++mountsWaited_;
    Log("media mount needed for %s%s", objs.front().hl.c_str(), objs.front().ll.c_str());
    return SendEndTxn(V_ENDTXN, 2, 9);
  }
  if (mountWait == 2 && ctx_->cfg.mediaMounts) Log("retrieve waits for mounts");
  for (const ObjRec& o : objs) {
    // With mount_verbs each of the session's first objects needs a mount: a retrieve that
    // does not wait for mounts (the client asks its user) is answered, one that waits is
    // only told.
    if (mountsAsked_ < ctx_->cfg.mountVerbs) {
      ++mountsAsked_;
      uint8_t resp = 0;
      if (!AskMount(o, mountWait != 2, &resp)) return false;
      if (resp == 2) {
        Log("mount refused for %s%s", o.hl.c_str(), o.ll.c_str());
        return SendEndTxn(V_ENDTXN, 2, 9);
      }
      if (resp == 3) {
        Log("mount skipped for %s%s", o.hl.c_str(), o.ll.c_str());
        continue;
      }
    }
    bool sent = false;
    if (!SendObject(o, V_BEGINOBJDATA, &sent)) return false;
  }
  return SendEndTxn(V_ENDTXN, 1, 0);
}

// MediaMount: path@4, name@8, device class@12 and volume@16 (variable fields), data@20.
bool Session::AskMount(const ObjRec& o, bool answered, uint8_t* resp) {
  *resp = 0;
  Builder b(V_MEDIAMOUNT, 20);
  b.Var(4, o.hl);
  b.Var(8, o.ll);
  b.Var(12, std::string("TAPECLASS"));
  b.Var(16, "VOL" + std::to_string(mountsAsked_));
  Log("media mount %s for %s%s", answered ? "asked" : "told", o.hl.c_str(), o.ll.c_str());
  if (!Send(b.Finish())) return false;
  if (!answered) return true;
  Verb r;
  if (!Recv(&r)) return false;
  if (r.code != V_MEDIAMOUNTRESP || r.len < 5) return Fail("expected MediaMountResp", r.code);
  *resp = r.U8(4);
  Log("media mount answered %u", static_cast<unsigned>(*resp));
  return true;
}

// Sends Confirm n times and reads each answer (ConfirmResp or ConfirmRespNum).
bool Session::ConfirmStorm(long n) {
  for (long i = 0; i < n; i++) {
    Builder b(V_CONFIRM, 4);
    if (!Send(b.Finish())) return false;
    Verb r;
    if (!Recv(&r)) return false;
    if (r.code != V_CONFIRMRESP && r.code != V_CONFIRMRESPNUM) return Fail("expected a confirm answer", r.code);
  }
  return true;
}

// Sends n stored bytes in data verbs cut to the session's limit, with the restore faults:
// a corrupt byte, a drop inside a verb, an object ended after its first data verb.
bool Session::SendStored(const std::string& file, uint64_t off, uint64_t n, uint64_t id, uint64_t* objOff,
                         uint8_t* reason, bool* stop) {
  const size_t chunk = (reader_.largeBuffers ? VB_MAX_LEN_LARGE : VB_MAX_LEN) - VB_EXT_HDR_LEN;
  const long dropAt = FaultValue("drop_restore");
  const bool direct = DirectData();
  std::vector<unsigned char>& out = dataOut_;
  auto unreadable = [&] {
    Log("stored data of object %llu cannot be read", static_cast<unsigned long long>(id));
    *reason = 131;
    *stop = true;
    return true;
  };
  for (uint64_t done = 0; done < n && !*stop;) {
    size_t k = static_cast<size_t>(std::min<uint64_t>(chunk, n - done));
    if (direct) {
      if (stored_.Select(ctx_->store.Dir(), file) != 0 || !stored_.Holds(off + done, k)) return unreadable();
      const int rc = SendFileVerb(restoreDataCode_, off + done, k);
      if (rc == 2) return unreadable();
      if (rc != 0) return false;
      restoreBytesOut_ += k;
      *objOff += k;
      done += k;
      continue;
    }
    out.resize(VB_EXT_HDR_LEN + k);
    WriteHeader(out.data(), restoreDataCode_, static_cast<uint32_t>(out.size()));
    if (stored_.Read(ctx_->store.Dir(), file, off + done, out.data() + VB_EXT_HDR_LEN, k) != 0) return unreadable();
    if (corruptAt_ >= 0 && static_cast<uint64_t>(corruptAt_) >= *objOff &&
        static_cast<uint64_t>(corruptAt_) < *objOff + k)
      out[VB_EXT_HDR_LEN + static_cast<size_t>(static_cast<uint64_t>(corruptAt_) - *objOff)] ^= 0xFF;
    if (dropAt >= 0 && restoreBytesOut_ + k >= static_cast<uint64_t>(dropAt)) {
      // Part of the verb, then the connection goes.
      size_t part = VB_EXT_HDR_LEN + static_cast<size_t>(static_cast<uint64_t>(dropAt) - restoreBytesOut_);
      out.resize(std::min(out.size(), part));
      (void)SendRaw(out);
      Log("fault table: dropping the connection after %ld restored bytes", dropAt);
      CutConnection();
      return false;
    }
    // The abort rule is counted once per object, at its first data verb, so that nth=
    // picks the object.
    const FaultRule* abort = *objOff == 0 ? Hit("restore_abort", restoreCode_) : nullptr;
    if (!Send(out)) return false;
    restoreBytesOut_ += k;
    *objOff += k;
    done += k;
    if (abort) {
      *reason = static_cast<uint8_t>(abort->value);
      *stop = true;
    }
  }
  return true;
}

// Sends one stored object: its begin verb (BeginObjData, or for a no-query restore the
// object header BackInsNormEnhanced), its stream and EndObjData; an object stored without
// data ends with code 5.  A structured stream is replayed element by element: data, stream
// markers, each chunk as DistDedupChunk (its stored compressed flag, data follows) with its
// bytes, and EndDataStream with the stored digest.
bool Session::SendObject(const ObjRec& o, uint32_t beginCode, bool* sent) {
  const uint32_t trigger = restoreCode_;
  const FaultRule* corrupt = Hit("corrupt_data", trigger);
  const FaultRule* endCode = Hit("endobj_code", trigger);
  const FaultRule* storm = Hit("confirm_storm", trigger);
  const FaultRule* badMd5 = Hit("wrong_md5", trigger);
  corruptAt_ = corrupt ? corrupt->value : -1;
  const uint64_t id = Hit("unknown_id", trigger) ? o.id ^ 0x8000000000000000ull : o.id;
  *sent = false;
  std::vector<Elem> elems;
  if (o.structured) elems = ctx_->store.Elements(o.id);
  if (beginCode == V_BEGINOBJDATA && !o.clientKey.empty()) {
    // An object that came with its key goes back with it.
    Builder bb(VB_BeginObjDataEnhanced, 41);
    bb.U8(12, 1);
    bb.U32(13, static_cast<uint32_t>(id >> 32));
    bb.U32(17, static_cast<uint32_t>(id));
    const std::vector<unsigned char> key = ClientKeyOut(o.clientKey);
    bb.Var(21, key.data(), key.size());
    if (!Send(bb.Finish())) return false;
  } else if (beginCode == V_BEGINOBJDATA) {
    Builder bb(V_BEGINOBJDATA, 12);
    bb.U32(4, static_cast<uint32_t>(id >> 32));
    bb.U32(8, static_cast<uint32_t>(id));
    if (!Send(bb.Finish())) return false;
  } else if (beginCode == V_OBJECTINSNORM) {
    if (!Send(ObjectHeader(o, id))) return false;
  } else {
    FsRec fs;
    std::string fsName = ctx_->store.GetFs(o.node, o.fsId, &fs) ? fs.name : std::string();
    const ClassPolicy* cls = ctx_->cfg.policy.Find(o.mgmtClass);
    std::string clsName = cls ? cls->name : ctx_->cfg.policy.defaultClass;
    Builder bh(V_BACKINSNORMENH, 104);
    bh.Var(5, o.node);
    bh.Var(9, nullptr, 0);
    bh.Var(13, std::string("STANDARD"));
    bh.Var(17, fsName);
    bh.U8(21, o.objType);
    bh.Var(22, o.hl);
    bh.Var(26, o.ll);
    bh.Var(30, std::string("STANDARD"));
    bh.Var(34, clsName);
    bh.Var(38, o.owner);
    bh.Var(42, o.objInfo.data(), o.objInfo.size());
    bh.U32(46, static_cast<uint32_t>(o.contentLen >> 32));
    bh.U32(50, static_cast<uint32_t>(o.contentLen));
    bh.Bytes(54, o.insDate.data(), 7);
    bh.U32(64, static_cast<uint32_t>(id >> 32));
    bh.U32(68, static_cast<uint32_t>(id));
    if (!o.clientKey.empty()) {
      bh.U8(4, 3);
      const std::vector<unsigned char> key = ClientKeyOut(o.clientKey);
      bh.Var(82, key.data(), key.size());
    }
    if (!Send(bh.Finish())) return false;
  }
  if (storm && !ConfirmStorm(storm->value)) return false;
  const bool hasData = o.structured ? !elems.empty() : o.contentLen != 0;
  uint8_t reason = hasData ? 0 : 5;
  bool skipData = endCode && endCode->value == 5;
  // A paced restore asks the client about the object once its header is out: skip (or
  // stop) ends the object at once with code 40.
  if (afterHeader_) {
    int h = afterHeader_();
    if (h < 0) return false;
    if (h > 0) {
      skipData = true;
      reason = 40;
    }
  }
  uint64_t objOff = 0;
  bool stop = skipData;
  if (!o.structured) {
    if (!stop && !SendStored(o.contentFile, o.contentOff, o.contentLen, id, &objOff, &reason, &stop)) return false;
  }
  for (size_t i = 0; i < elems.size() && !stop; i++) {
    const Elem& e = elems[i];
    switch (e.kind) {
      case Elem::Data:
        if (!SendStored(e.file, e.off, e.len, id, &objOff, &reason, &stop)) return false;
        break;
      case Elem::Marker: {
        if (!Send(StreamMarkerRec(e.a))) return false;
        break;
      }
      case Elem::Chunk: {
        ChunkRec ch;
        if (!ctx_->store.GetChunk(e.sha, e.clen, e.pool, &ch)) {
          Log("chunk of object %llu is missing from the chunk store", static_cast<unsigned long long>(o.id));
          reason = 131;
          stop = true;
          break;
        }
        if (!Send(DistDedupChunkRec(ch))) return false;
        if (!SendStored(ch.file, ch.off, ch.len, id, &objOff, &reason, &stop)) return false;
        break;
      }
      case Elem::EndStream: {
        std::vector<unsigned char> md5 = e.md5;
        if (badMd5 && !md5.empty()) md5[0] ^= 0xFF;
        if (!Send(EndDataStreamRec(md5))) return false;
        break;
      }
    }
  }
  if (endCode) reason = static_cast<uint8_t>(endCode->value);
  Builder be(V_ENDOBJDATA, 13);
  be.U32(4, static_cast<uint32_t>(id >> 32));
  be.U32(8, static_cast<uint32_t>(id));
  be.U8(12, reason);
  if (!Send(be.Finish())) return false;
  if (sa_) sa_->restored++;
  *sent = true;
  return true;
}

}  // namespace sv
