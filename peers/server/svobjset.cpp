// Object sets: backup sets the server keeps (GENERATE BACKUPSET) and tables of contents of
// image objects, with their queries and the object no-query restore.
#include <cstring>

#include "peers/server/svsession.h"
#include "peers/server/codec/svrecords.h"
#include "peers/server/svsessutil.h"

namespace sv {

std::vector<unsigned char> TocObjInfo(const TocEntry& e) { return MadeUpObjInfo(e.size, e.objType); }

ObjRec TocObject(const TocEntry& e, const ObjRec& image) {
  ObjRec o;
  o.id = e.Id();
  o.node = image.node;
  o.fsId = image.fsId;
  o.objType = e.objType;
  o.hl = e.hl;
  o.ll = e.ll;
  o.copyGroup = image.copyGroup;
  o.mgmtClass = image.mgmtClass;
  o.objInfo = TocObjInfo(e);
  // The entries carry the client type of the image's attributes: an image an API client
  // stored lists entries that client can read.
  if (image.objInfo.size() > 7 && o.objInfo.size() > 7 && (image.objInfo[7] == 2 || image.objInfo[7] == 3))
    o.objInfo[7] = image.objInfo[7];
  o.insDate = image.insDate;
  o.repo = 11;
  return o;
}

// The backup sets of a node this session may see (its own, or through a proxy grant).
std::vector<BackupSetRec> Session::SetsOf(const std::string& field) {
  std::string who = QueryNode(field);
  if (who != node_) return {};
  return ctx_->store.BackupSets(who);
}

// Sends GetVolumeInfo when the fault table asks for it and reads GetVolumeInfoResp.
bool Session::VolumeExchange(const Verb& v) {
  const FaultRule* f = Hit("get_volume_info", v.code);
  if (!f) return true;
  Builder b(V_GETVOLUMEINFO, 35);
  b.U8(12, 1);
  b.U8(13, static_cast<uint8_t>(f->value));
  b.U8(14, 1);
  if (!Send(b.Finish())) return false;
  Verb r;
  if (!Recv(&r)) return false;
  if (r.code != V_GETVOLUMEINFORESP || r.U8(12) != 2) return Fail("expected GetVolumeInfoResp version 2", r.code);
  Log("volume %s of type %u named by the client", r.Str(14).c_str(), r.U8(13));
  return true;
}

// ObjectDescQry (version@4, node@5, descr@9, owner@13, insert-date bounds@17/24,
// objectSetType@31): ObjectDescQryResp per set, then EndTxn.
bool Session::QueryObjectDesc(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const std::string descr = v.Str(9);
  const uint8_t type = v.U8(31);
  size_t sent = 0;
  for (const BackupSetRec& s : SetsOf(v.Str(5))) {
    if ((type && type != kBackupSetType) || (!descr.empty() && !WildMatch(descr, s.descr)) ||
        !InBounds(s.generated, v.DateAt(17), v.DateAt(24), false))
      continue;
    if (!VolumeExchange(v)) return false;
    Builder b(V_OBJECTDESCQRYRESP, 38);
    b.U8(4, 1);
    b.Var(5, s.descr);
    b.Var(9, nullptr, 0);
    b.Bytes(13, s.generated.data(), 7);
    b.U8(20, 1);
    b.U8(21, kBackupSetType);
    if (!Send(b.Finish())) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// ObjectSetQuery (node@13, owner@17, name@21, type@25, descr@26, date bounds@30..57, data
// type@58, tocReqd@59): the set headers as ObjectSetInsNorm, then EndTxn.  The type is a
// mask of kinds (0: any); the API library asks with 7.
bool Session::QueryObjectSets(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const std::string name = Upper(v.Str(21)), descr = v.Str(26);
  const uint8_t type = v.U8(25);
  const bool tocReqd = v.U8(59) != 0;
  size_t sent = 0;
  for (const BackupSetRec& s : SetsOf(v.Str(13))) {
    Date exp = TimeToDate(DateToTime(s.generated) + int64_t{s.retention} * 86400);
    if ((type && !(type & kBackupSetType)) || (!name.empty() && !WildMatch(name, s.name)) ||
        (!descr.empty() && !WildMatch(descr, s.descr)) || !InBounds(s.generated, v.DateAt(30), v.DateAt(37), false) ||
        !InBounds(exp, v.DateAt(44), v.DateAt(51), false) || (tocReqd && !s.toc))
      continue;
    if (!VolumeExchange(v)) return false;
    NodeRec n;
    ctx_->store.GetNode(s.node, &n);
    if (!Send(ObjectSetInsNormRec(s, n.platform, n.domain, c.serverName))) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// The members of the named set that pass the object filters of a contents query or an
// object no-query restore (object type 5 or 0xFF: every type).
std::vector<ObjRec> Session::SetObjects(const std::string& setNode, const std::string& setName, const std::string& owner,
                                        uint8_t objType, const std::string& fsName, const std::string& hl,
                                        const std::string& ll) {
  std::vector<ObjRec> out;
  for (const BackupSetRec& s : SetsOf(setNode)) {
    if (!setName.empty() && !WildMatch(Upper(setName), s.name)) continue;
    for (ObjRec& o : ctx_->store.SetMembers(s.id)) {
      FsRec fs;
      if (!ctx_->store.GetFs(o.node, o.fsId, &fs)) continue;
      if (!fsName.empty() && !WildMatch(fsName, fs.name)) continue;
      if (objType != 5 && objType != 0xFF && objType != 0xFE && o.objType != objType) continue;
      if ((!hl.empty() && !WildMatch(hl, o.hl)) || (!ll.empty() && !WildMatch(ll, o.ll))) continue;
      if (!OwnerMatches(owner, o.owner)) continue;
      out.push_back(std::move(o));
    }
  }
  return out;
}

// ObjectSetContentsQuery: one ObjectInsNorm (the object header) per member, then EndTxn.
bool Session::QuerySetContents(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::vector<ObjRec> list =
      SetObjects(v.Str(13), v.Str(21), v.Str(30), v.U8(34), v.Str(35), v.Str(39), v.Str(43));
  if (!list.empty() && !VolumeExchange(v)) return false;
  for (const ObjRec& o : list)
    if (!Send(ObjectHeader(o, o.id))) return false;
  return list.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// FSObjectSetQry (node@4, fsName@8, objSetName@12) and ObjectSetforFSQuery (node@14,
// fsName@18): a volume request when the fault table asks for one, FSQryRespEnhanced2 per
// file space in the set (or in any set), then EndTxn.
bool Session::QuerySetFs(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  const bool forFs = v.code == V_OBJECTSETFORFSQUERY;
  const std::string pat = v.Str(forFs ? 18 : 8);
  const std::string setName = forFs ? std::string() : Upper(v.Str(12));
  std::vector<std::string> names;
  for (const BackupSetRec& s : SetsOf(v.Str(forFs ? 14 : 4))) {
    if (!setName.empty() && !WildMatch(setName, s.name)) continue;
    for (const std::string& n : s.fsNames)
      if ((pat.empty() || WildMatch(pat, n)) && std::find(names.begin(), names.end(), n) == names.end())
        names.push_back(n);
  }
  size_t sent = 0;
  for (const FsRec& f : ctx_->store.QueryFs(node_, "")) {
    if (std::find(names.begin(), names.end(), f.name) == names.end()) continue;
    if (sent == 0 && !VolumeExchange(v)) return false;  // the set's volume, before its first entry
    if (!SendFsResp(f)) return false;
    sent++;
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// ObjectNoQueryRestore: requests with lastRequested 0 wait; the one with lastRequested 1
// streams the objects of all of them (a backup set's members, or the entries of a loaded
// table of contents for a token) in sub-transactions as a no-query restore does, then
// EndObjectNoQueryRestore.
bool Session::ObjectRestore(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!ops_.empty() || inTxn_) return Fail("object restore inside a transaction", v.code);
  ReadLease lease(ctx_);
  const uint32_t token = v.U32(65);
  if (token) {
    std::vector<TocEntry> entries;
    std::vector<ObjRec> images;
    if (TocEntries(token, &entries, &images)) {
      std::string hl = v.Str(39), ll = v.Str(43);
      for (const TocEntry& e : entries)
        for (const ObjRec& img : images)
          if (img.id == e.image && (hl.empty() || WildMatch(hl, e.hl)) && (ll.empty() || WildMatch(ll, e.ll)))
            objNqr_.push_back(TocObject(e, img));
    }
  } else {
    for (ObjRec& o : SetObjects(v.Str(13), v.Str(21), v.Str(30), v.U8(34), v.Str(35), v.Str(39), v.Str(43)))
      objNqr_.push_back(std::move(o));
  }
  if (v.U8(64) == 0) return true;  // more requests follow
  std::vector<ObjRec> list;
  list.swap(objNqr_);
  restoreCode_ = v.code;
  uint64_t byteLimit = uint64_t{v.U32(60)} * (HasBit(46) ? 1024 : 1);
  auto end = [this](uint8_t code) {
    Builder b(V_ENDOBJECTNOQUERYRESTORE, 29);
    b.U8(12, code);
    return Send(b.Finish());
  };
  if (list.empty()) {
    if (!SendEndTxn(V_ENDTXN, 2, 2) || !AwaitEndTxnResp()) return false;
    return end(2);
  }
  for (size_t i = 0; i < list.size();) {
    Builder bt(V_BEGINTXN, 4);
    if (!Send(bt.Finish())) return false;
    uint64_t bytes = 0;
    for (size_t k = 0; i < list.size() && k < c.txnGroupLimit && (byteLimit == 0 || bytes < byteLimit); k++, i++) {
      bool sent = false;
      if (!SendObject(list[i], V_OBJECTINSNORM, &sent)) return false;
      bytes += list[i].contentLen;
    }
    if (!SendEndTxn(V_ENDTXN, 1, 0) || !AwaitEndTxnResp()) return false;
  }
  return end(0);
}

}  // namespace sv
