// Backup-set volumes of a set the server made: its header as the set query answers it, its
// file-space entries and members as the object no-query restore sends them, each member's
// stored stream as framed data, written by the volume writer into DATA/volumes/.
#include <sys/stat.h>

#include <cerrno>

#include "peers/server/codec/svrecords.h"
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

// Collects one backup set into a bset::SetData and hands it to bset::WriteSets. The set is found
// by name; its file spaces become the first members, then its stored objects, whose content is
// described as pieces: ranges of store files, or ready-made verb bytes. Ranges are not read while
// collecting but through the read callback given to the writer, so the lease is taken before the
// members are queried and lasts until the return. Failures found here give 12 with the reason in
// *why.
uint16_t Session::WriteSetVolumes(const std::string& node, const std::string& name, const bset::Options& o,
                                  const std::string& prefix, std::string* why) {
  Store& st = ctx_->store;
  BackupSetRec set;
  bool found = false;
  for (const BackupSetRec& s : st.BackupSets(node))
    if (s.name == name) {
      set = s;
      found = true;
    }
  if (!found) {
    *why = "the set is not in the inventory";
    return 12;
  }
  NodeRec n;
  st.GetNode(node, &n);
  const Policy& pol = ctx_->cfg.policy;
  bset::SetData data;
  data.header = ObjectSetInsNormRec(set, n.platform, n.domain, ctx_->cfg.serverName);
  std::vector<FsRec> spaces = st.QueryFs(node, "");
  // A class id the policy does not know gets the default class name instead of an error; file
  // spaces pass 0.
  auto contextOf = [&](uint32_t fsId, uint32_t cls) {
    HeaderContext hc;
    st.GetFs(node, fsId, &hc.fs);
    hc.platform = n.platform;
    hc.domain = n.domain;
    const ClassPolicy* c = pol.Find(cls);
    hc.className = c ? c->name : pol.defaultClass;
    return hc;
  };
  // The outer loop runs over the set's names, so the entries follow the set's order, and a name
  // without a file space adds nothing.
  for (const std::string& fsName : set.fsNames)
    for (const FsRec& f : spaces)
      if (f.name == fsName) {
        bset::Member m;
        m.obj.node = node;
        m.obj.objType = 8;
        m.obj.id = f.fsId;
        m.ctx = contextOf(f.fsId, 0);
        m.header = FsEntryRec(node, m.ctx, m.obj.id);
        data.members.push_back(std::move(m));
      }
  ReadLease lease(ctx_);
  for (ObjRec& o2 : st.SetMembers(set.id)) {
    bset::Member m;
    m.ctx = contextOf(o2.fsId, o2.mgmtClass);
    m.header = ObjectInsNormRec(o2, o2.id, m.ctx);
    if (!o2.structured) {
      // An object without content still becomes a member, with a header and no pieces.
      if (o2.contentLen) {
        bset::Piece p;
        p.file = o2.contentFile;
        p.off = o2.contentOff;
        p.len = o2.contentLen;
        m.pieces.push_back(std::move(p));
      }
    } else {
      for (const Elem& e : st.Elements(o2.id)) {
        bset::Piece p;
        switch (e.kind) {
          case Elem::Data:
            p.file = e.file;
            p.off = e.off;
            p.len = e.len;
            break;
          case Elem::Marker:
            p.kind = bset::Piece::Verb;
            p.bytes = StreamMarkerRec(e.a);
            break;
          case Elem::Chunk: {
            ChunkRec ch;
            if (!st.GetChunk(e.sha, e.clen, e.pool, &ch)) {
              *why = "a chunk of object " + std::to_string(o2.id) + " is missing";
              return 12;
            }
            // A chunk yields two pieces: the verb describing it is pushed here, and its data range
            // follows through p after the switch.
            bset::Piece v;
            v.kind = bset::Piece::Verb;
            v.bytes = DistDedupChunkRec(ch);
            m.pieces.push_back(std::move(v));
            p.file = ch.file;
            p.off = ch.off;
            p.len = ch.len;
            break;
          }
          case Elem::EndStream:
            p.kind = bset::Piece::Verb;
            p.bytes = EndDataStreamRec(e.md5);
            break;
        }
        // Data of length zero is dropped, while verbs pass although their len is not set here.
        if (p.kind != bset::Piece::Data || p.len) m.pieces.push_back(std::move(p));
      }
    }
    // The move comes last because the header, the element lookup and the pieces above still read
    // o2.
    m.obj = std::move(o2);
    data.members.push_back(std::move(m));
  }
  bset::StreamOrder(&data.members, set.fsNames);
  const std::string dir = st.Dir() + "/volumes";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "the volumes folder cannot be made";
    return 12;
  }
  const std::string storeDir = st.Dir();
  // Holds storeDir by reference, so that string must outlive the WriteSets call.
  auto read = [&storeDir](const std::string& file, uint64_t off, unsigned char* out, size_t len) {
    return ReadContent(storeDir, file, off, out, len);
  };
  std::vector<std::string> files;
  int rc = bset::WriteSets({std::move(data)}, o, dir, prefix, read, &files, why);
  if (rc == 0) Log("backup set %s written to %zu files with the prefix %s", name.c_str(), files.size(), prefix.c_str());
  // The writer's 0, 3 and 10 pass through; other codes, such as 5, become 12.
  return static_cast<uint16_t>(rc == 10 ? 10 : rc == 0 ? 0 : rc == 3 ? 3 : 12);
}

}  // namespace sv
