// Objects put on a storage server the way the backup engine sends them: the attribute
// block of a source object, its backup stream (the file layer's) behind a one-byte
// plain data header in data verbs, link texts as they are.  For the restore tests and
// benchmarks; every call answers 0 or the failing code.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/com/sess.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"

namespace restorestore {

// The file layer's backup stream of root + rel into *out: 0 or the code.
inline int BackupStream(const std::string& root, const std::string& rel, Attrib* a, std::string* out) {
  const size_t cut = rel.rfind('/');
  fileSpec_t* local = fmNewFileSpec(root.c_str(), rel.substr(0, cut).c_str(), rel.substr(cut).c_str());
  fioStream_t* h = nullptr;
  int rc = fioOpen(local, a, FIO_OPEN_READ, nullptr, &h);
  if (rc == 0 && h) {
    sendMarkerState sm;
    memset(&sm, 0, sizeof sm);
    std::vector<unsigned char> buf(65536);
    for (;;) {
      uint32_t placed = 0;
      rc = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      out->append(reinterpret_cast<char*>(buf.data()), placed);
      if (rc != 0) break;
    }
    if (rc == RC_NO_MORE) rc = 0;
    fioClose(h);
  }
  fmDeleteFileSpec(local);
  return rc;
}

// Stores one object of file space fs (id fsId) inside the open transaction.
inline int StoreObject(Sess_o* s, uint32_t fsId, const std::string& hl, const std::string& ll, const Attrib& a,
                       const std::string& data, uint8_t objType, const char* archiveDescr = nullptr,
                       const char* fs = "/fs") {
  fileSpec_t* f = fmNewFileSpec(fs, hl.c_str(), ll.c_str());
  fmSetfsID(f, fsId);
  f->bIsFSCaseSensitive = 1;
  std::vector<unsigned char> block(NA_OBJINFO_FIXED, 0);
  NetAttribHdr* h = reinterpret_cast<NetAttribHdr*>(block.data());
  AttribToNet(h, &a);
  AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
  // A file's data goes with it, and a sub-file delta's (type 9) with the delta.
  const bool withData = (objType == 1 || objType == 9) && (a.size > 0 || !data.empty());
  int rc;
  if (archiveDescr) {
    std::string d = archiveDescr;
    rc = cuArchIns(s, f, objType, 1, 2, nullptr, d.data(), block.data(), static_cast<uint32_t>(block.size()),
                   withData ? data.size() + 1 : 0, 1);
  } else {
    rc = cuBackIns(s, f, objType, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                   withData ? data.size() + 1 : 0, 1);
  }
  fmDeleteFileSpec(f);
  if (rc != 0 || !withData) return rc;
  const std::string stream = std::string(1, '\0') + data;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min<size_t>(30000, stream.size() - at);
    unsigned char* v = s->sessGetBufferP();
    if (!v) return RC_SESSION_GONE;
    memset(v, 0, 12);
    v[2] = 0x08;
    v[3] = 0xA5;
    SetFour(v + 4, VB_ExtData);
    SetFour(v + 8, static_cast<uint32_t>(12 + n));
    memcpy(v + 12, stream.data() + at, n);
    rc = s->sessSendVerb(v);
    if (rc != 0) return rc;
    at += n;
  }
  return 0;
}

// Stores the source object root + rel as /fs hl ll (hl its directory part) inside the
// open transaction; override replaces the attributes read.
inline int StorePath(Sess_o* s, uint32_t fsId, const std::string& root, const std::string& rel,
                     const Attrib* override = nullptr) {
  const size_t cut = rel.rfind('/');
  const std::string hl = rel.substr(0, cut), ll = rel.substr(cut);
  fileSpec_t* local = fmNewFileSpec(root.c_str(), hl.c_str(), ll.c_str());
  Attrib a;
  memset(&a, 0, sizeof a);
  int rc = fioGetAttrib(local, &a, 0);
  fmDeleteFileSpec(local);
  if (rc != 0) return rc;
  if (override) a = *override;
  std::string data;
  const uint16_t kind = a.type & ATTR_KIND_MASK;
  const bool isLink = (a.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK;
  struct stat st;
  if (kind == ATTR_KIND_FILE && !isLink && lstat((root + rel).c_str(), &st) == 0 && st.st_nlink > 1)
    a.type |= ATTR_TYPE_HARDLINK;
  if (isLink) {
    char t[4096];
    const ssize_t n = readlink((root + rel).c_str(), t, sizeof t);
    if (n < 0) return RC_NOT_FOUND;
    data.assign(t, static_cast<size_t>(n));
    a.size = data.size();
  } else if (kind == ATTR_KIND_FILE && !override) {
    rc = BackupStream(root, rel, &a, &data);
    if (rc != 0) return rc;
  }
  return StoreObject(s, fsId, hl, ll, a, data, kind == ATTR_KIND_DIR ? 2 : 1);
}

// Ends the transaction: 0 when the server committed, else its reason (or the code).
inline int CommitTxn(Sess_o* s) {
  uint8_t vote = 1;
  uint16_t reason = 0;
  const int rc = cuEndTxn(s, &vote, &reason);
  if (rc != 0) return rc;
  return vote == 1 ? 0 : (reason ? reason : RC_UNEXPECTED);
}

}  // namespace restorestore
