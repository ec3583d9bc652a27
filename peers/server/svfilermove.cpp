// The filer's part of a NAS node's remote operations: what RemoteOpInit checks, and the
// data mover a process runs when it reaches its end.
#include <limits>

#include "peers/server/svfiler.h"
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

// Checks remote operations against the filer table and the stored images, then moves their data.
// FilerInitResult and FilerDefinitionResult change nothing and answer 0 or a refusal reason;
// FilerMove looks everything up again and does the work. A backup goes from folder to image stream
// to content file, and reaches the store through Commit. A restore reads stored images back with
// ReadImage and writes them into the destination folder. NewestFull ties a differential to its
// full image in both directions.
constexpr uint8_t kFullImage = 13;
constexpr uint8_t kDiffImage = 14;
constexpr uint8_t kAnyImage = 253;  // the query's object type of both

bool IsDiff(uint8_t operation) { return operation == 2 || operation == 7 || operation == 8; }
// Of the values accepted here IsDiff picks 2, 7 and 8, leaving 1, 5 and 6 as backups that need no
// earlier full image.
bool IsBackup(uint8_t operation) { return operation == 1 || operation == 2 || (operation >= 5 && operation <= 8); }

// The image stream of a stored image object.
bool ReadImage(Store& store, const ObjRec& o, std::vector<unsigned char>* bytes) {
  // The length is bounded before resize allocates that much memory; an empty object cannot be an
  // image.
  if (o.contentLen == 0 || o.contentLen > (uint64_t{1} << 32)) return false;
  bytes->resize(o.contentLen);
  return ReadContent(store.Dir(), o.contentFile, o.contentOff, bytes->data(), bytes->size()) == 0;
}

// The newest full image of the node's file space inserted before the id, with its stream.
bool NewestFull(Store& store, const std::string& node, const std::string& fs, uint64_t before, ObjRec* out) {
  const uint32_t fsId = store.FsIdOf(node, fs);
  if (fsId == 0) return false;
  bool found = false;
  const std::string any(1, '\x18');
  // The query covers both image types, so the loop filters, and it does not rely on the result's
  // order: among full images 5, 9 and 12 with before = 10, it keeps 9. Passing the largest
  // uint64_t in effect lifts the bound.
  for (ObjRec& o : store.QueryBackup(node, fsId, kAnyImage, any, any, 0xFF, 0, 0))
    if (o.objType == kFullImage && o.id < before && o.contentLen > 0 && (!found || o.id > out->id)) {
      *out = std::move(o);
      found = true;
    }
  return found;
}

}  // namespace

uint8_t Session::FilerInitResult(const std::string& nasNode, uint8_t operation, const std::string& fs) {
  const auto& filers = ctx_->cfg.filers;
  // 0 also means that the filer has no say: a node without table entries is not refused here.
  if (!HasFiler(filers, nasNode) || fs.empty()) return 0;
  if (IsBackup(operation)) {
    if (!FindFiler(filers, nasNode, fs)) return kFilerNoFs;
    ObjRec full;
    if (IsDiff(operation) && !NewestFull(ctx_->store, node_, fs, std::numeric_limits<uint64_t>::max(), &full))
      return kFilerNoFull;
  } else if (operation == 3 && !fs.empty() && !FindFiler(filers, nasNode, fs)) {
    return kFilerNoDestination;
  }
  return 0;
}

uint8_t Session::FilerDefinitionResult() {
  const RemoteDef& d = remoteDef_;
  if (!HasFiler(ctx_->cfg.filers, d.nasNode)) return 0;
  if (d.backup) {
    // A backup definition names its file systems through its inserts, so each one is checked and
    // the first refusal is returned.
    for (const Op& op : d.ops)
      if (op.kind == Op::BackIns) {
        FsRec fs;
        if (!ctx_->store.GetFs(node_, op.obj.fsId, &fs)) return kFilerNoFs;
        if (const uint8_t r = FilerInitResult(d.nasNode, d.operation, fs.name)) return r;
      }
    return 0;
  }
  return FindFiler(ctx_->cfg.filers, d.nasNode, d.dstFs) ? 0 : kFilerNoDestination;
}

uint8_t Session::FilerMove(RemoteProc* p) {
  const auto& filers = ctx_->cfg.filers;
  Store& store = ctx_->store;
  std::string err;
  if (p->backup) {
    const FilerFs* f = FindFiler(filers, p->nasNode, p->srcFs);
    if (!f) return kFilerNoFs;
    FilerListing base;
    const bool diff = IsDiff(p->operation);
    if (diff) {
      ObjRec full;
      std::vector<unsigned char> fullBytes;
      std::vector<FilerEntry> fullEntries;
      // The comparison is made with the newest full image, not with an earlier differential, so a
      // restore needs at most two images.
      if (!NewestFull(store, p->node, p->srcFs, std::numeric_limits<uint64_t>::max(), &full) ||
          !ReadImage(store, full, &fullBytes) || FilerReadImage(fullBytes.data(), fullBytes.size(), &fullEntries) != 0)
        return kFilerNoFull;
      base = FilerListingOf(fullEntries);
    }
    std::vector<unsigned char> bytes;
    std::vector<FilerEntry> entries;
    // The new stream is parsed at once because FilerMakeImage returns no entries, and the table of
    // contents below needs them.
    if (FilerMakeImage(f->folder, diff ? &base : nullptr, &bytes, &err) != 0 ||
        FilerReadImage(bytes.data(), bytes.size(), &entries) != 0) {
      Log("filer %s %s: %s", f->node.c_str(), f->fs.c_str(), err.c_str());
      return kFilerMoveFailed;
    }
    ContentFile content;
    if (content.Open(store.Dir(), &err, "n") != 0) {
      Log("%s", err.c_str());
      return kFilerMoveFailed;
    }
    // The pin spans the writes and the Commit. No path returns before Unpin; an early exit added
    // in between would leave the pin behind.
    ctx_->guard.Pin(content.Name(), 0);
    // Sync runs after a successful Append, and Commit after both, so no committed object refers to
    // content that failed to reach the file.
    int rc = content.Append(bytes.data(), bytes.size()) == 0 && content.Sync() == 0 ? 0 : kFilerMoveFailed;
    for (Op& op : p->ops)
      if (op.kind == Op::BackIns) {
        op.obj.contentFile = content.Name();
        op.obj.contentOff = 0;
        op.obj.contentLen = bytes.size();
        op.dataBytes = bytes.size();
      }
    CommitResult res;
    if (rc == 0) rc = ctx_->Commit(p->node, p->ops, &res);
    ctx_->guard.Unpin(content.Name());
    if (rc != 0) {
      Log("filer %s %s: the image was not stored (%d)", f->node.c_str(), f->fs.c_str(), rc);
      return static_cast<uint8_t>(rc);
    }
    // The ids exist only after the commit, so the table of contents is added last, the same one
    // for each inserted object.
    const std::vector<TocEntry> toc = FilerToc(entries);
    for (uint64_t id : res.inserted) store.AddToc(id, toc);
    p->moved = p->total = bytes.size();
    return 0;
  }
  // A restore: the full image, then the differential asked for, into the destination.
  const FilerFs* f = FindFiler(filers, p->nasNode, p->dstFs);
  if (!f) return kFilerNoDestination;
  for (uint64_t id : p->images) {
    ObjRec o;
    if (!store.GetObject(p->node, id, &o)) return kFilerMoveFailed;
    std::vector<ObjRec> chain;
    if (o.objType == kDiffImage) {
      FsRec fs;
      ObjRec full;
      // The bound is the differential's own id: with full images 10 and 15, restoring differential
      // 12 starts from 10, the image it was compared with.
      if (!store.GetFs(p->node, o.fsId, &fs) || !NewestFull(store, p->node, fs.name, o.id, &full)) return kFilerNoFull;
      chain.push_back(full);
    }
    chain.push_back(o);
    // The full image is first in the chain, so the differential's newer files overwrite its
    // versions. A failure leaves what was already written in the folder.
    for (const ObjRec& img : chain) {
      std::vector<unsigned char> bytes;
      std::vector<FilerEntry> entries;
      if (!ReadImage(store, img, &bytes) || FilerReadImage(bytes.data(), bytes.size(), &entries) != 0 ||
          FilerWriteImage(f->folder, bytes.data(), entries, &err) != 0) {
        Log("filer %s %s: restore of image %llu: %s", f->node.c_str(), f->fs.c_str(),
            static_cast<unsigned long long>(img.id), err.empty() ? "not an image stream" : err.c_str());
        return kFilerMoveFailed;
      }
      // Counts the full image as well: 300 bytes plus a differential of 40 add 340.
      p->moved += bytes.size();
    }
  }
  return 0;
}

}  // namespace sv
