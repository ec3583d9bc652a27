// Helpers of the restore writer tests: a restore object whose callback records every
// status message and answers from a script, objects read from a source folder as the
// backup stream and handed to the writer in hand-built data verbs, and the checks that
// compare a restored folder with its source.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restwrite.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/ut/base/byteorder.h"
#include "shared/compress/cmlzw.h"
#include "tests/common/fio/stream_fixture.h"

namespace rwtest {

using streamtest::Bytes;
using streamtest::FSpec;

// One status message the restore object sent.
struct Sent {
  int kind;
  int code;
};

// A restore object with shared global data and a scripted callback: answers[kind]
// are used in order, then 140.
class Harness {
 public:
  explicit Harness(int32_t rpType = 0) {
    obj = new_RestoreObj(nullptr, rpType, &Harness::callback, this);
    obj->globalData = &global;
  }
  ~Harness() { delete_RestoreObj(obj); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  static int callback(int kind, rCallBackData* cb, void* self, int code, uint64_t, double, int) {
    auto* h = static_cast<Harness*>(self);
    h->sent.push_back({kind, code});
    if (h->onMessage) h->onMessage(kind, cb);
    auto it = h->answers.find(kind);
    if (it == h->answers.end() || it->second.empty()) return RC_CONTINUE;
    int a = it->second.front();
    it->second.pop_front();
    return a;
  }
  // The kinds sent, in order, without the progress and restoring notices.
  std::vector<int> prompts() const {
    std::vector<int> k;
    for (const Sent& s : sent)
      if (s.kind != RESTCB_PROGRESS && s.kind != RESTCB_RESTORING && s.kind != RESTCB_RESTORED) k.push_back(s.kind);
    return k;
  }
  int count(int kind) const {
    int n = 0;
    for (const Sent& s : sent) n += s.kind == kind;
    return n;
  }

  ZccRestoreGlobalData global;
  RestorePrivObject_t* obj = nullptr;
  std::map<int, std::deque<int>> answers;
  std::vector<Sent> sent;
  std::function<void(int, rCallBackData*)> onMessage;
};

// A Data verb (short header) or, for more than fits, an ExtData verb.
inline Bytes dataVerb(const unsigned char* p, size_t n) {
  Bytes v;
  if (n + 4 <= 0xFFFF) {
    v.resize(4 + n);
    SetVerbHdr(v.data(), VB_Data, static_cast<unsigned>(v.size()));
    memcpy(v.data() + 4, p, n);
  } else {
    v.resize(12 + n);
    SetVerbHdrExt(v.data(), VB_ExtData, static_cast<unsigned>(v.size()));
    memcpy(v.data() + 12, p, n);
  }
  return v;
}

// The object's end verb (EndObjData, 13 bytes, status 0).
inline Bytes endVerb(uint64_t id = 0) {
  Bytes v(13, 0);
  SetVerbHdr(v.data(), 0x51, 13);
  SetFour(v.data() + 4, static_cast<uint32_t>(id >> 32));
  SetFour(v.data() + 8, static_cast<uint32_t>(id));
  return v;
}

// Cuts data into verbs of at most piece bytes each.
inline std::vector<Bytes> verbsOf(const Bytes& data, size_t piece) {
  std::vector<Bytes> out;
  for (size_t off = 0; off < data.size(); off += piece)
    out.push_back(dataVerb(data.data() + off, std::min(piece, data.size() - off)));
  return out;
}

// Points the write state at one verb.
inline void setVerb(RestoreData_t* d, const Bytes& v) {
  d->verb = v.data();
  d->verbCode = GetVerbCode(v.data());
  d->verbLen = GetVerbLen(v.data());
  d->headerLen = GetVerbHdrLen(v.data());
  d->extHeader = d->headerLen == 12 ? 1 : 0;
}

// LZW compression of a whole buffer.
inline Bytes lzw(const Bytes& in) {
  cmCompress_t* c = cmNewCompression();
  c->cmInitCompress(c, 12);
  Bytes out;
  std::vector<unsigned char> buf(1 << 16);
  const unsigned char* cur = in.data();
  uint32_t len = static_cast<uint32_t>(in.size());
  for (;;) {
    uint32_t act = 0;
    int32_t status = 0;
    int rc = c->cmCompressData(c, cur, len, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
    if (rc == RC_NO_MORE) {
      out.insert(out.end(), buf.begin(), buf.begin() + act);
      break;
    }
    if (rc != 0) break;
    if (status == CM_OUTPUT_FULL) out.insert(out.end(), buf.begin(), buf.begin() + act);
    else if (status == CM_NEED_INPUT) {
      cur = nullptr;
      len = 0;
    }
  }
  cmDeleteCompression(c);
  return out;
}

// Drives the writer through one object's verbs as the restore loop does: the first
// data verb (and the next while a split header waits) through rcInitDataTransformer,
// every data verb through rcWriteFile, the end verb with the flush, then the close.
// Returns the first failure (0 when restored).
inline int feedObject(Harness& h, RestoreData_t* d, fileSpec_t* dest, const Attrib& a, const std::vector<Bytes>& verbs,
                      keyRingObject* ring = nullptr, Crypto** cryptoOut = nullptr) {
  d->attrib = a;
  d->destSpec = dest;
  d->openPending = 1;
  d->writeFlag = 1;
  if (int rc = rcSetupParentFileSpec(d)) return rc;
  Crypto* crypto = nullptr;
  bool first = true;
  int rc = 0;
  for (const Bytes& v : verbs) {
    setVerb(d, v);
    if (first || d->partialHdr) {
      rc = rcInitDataTransformer(h.obj, d, h.obj->expand, &crypto, ring);
      if (rc != 0) break;
      first = false;
    }
    rc = rcWriteFile(h.obj, nullptr, d, crypto, ring, 0);
    if (rc != 0) break;
  }
  if (rc == 0 && (crypto || d->compressed)) {
    Bytes end = endVerb();
    setVerb(d, end);
    d->noMoreInput = 1;
    rc = rcWriteFile(h.obj, nullptr, d, crypto, ring, 0);
  }
  if (rc == 0) {
    rc = rcCloseFileHandle(h.obj, d);
  } else {
    rcAbortFileHandle(d);
  }
  if (cryptoOut)
    *cryptoOut = crypto;
  else if (crypto)
    delete_Crypto(crypto);
  return rc;
}

// The stream of a source object with the one-byte data header in front.
inline Bytes objectData(fileSpec_t* src, Attrib* a, uint8_t header = 0) {
  Bytes stream;
  EXPECT_EQ(0, streamtest::readStream(src, a, &stream));
  Bytes data{header};
  data.insert(data.end(), stream.begin(), stream.end());
  return data;
}

// "mode uid gid size mtime" of a path, links not followed.
inline std::string statLine(const std::string& path, bool withTime = true) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "<missing>";
  std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_gid);
  if (!S_ISDIR(st.st_mode)) s += " " + std::to_string(st.st_size);
  if (withTime) s += " " + std::to_string(st.st_mtime);
  return s;
}

// The data and hole map of a file (SEEK_DATA / SEEK_HOLE pairs).
inline std::string holeMap(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string map;
  off_t end = lseek(fd, 0, SEEK_END);
  off_t pos = 0;
  while (pos < end) {
    off_t data = lseek(fd, pos, SEEK_DATA);
    if (data < 0) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    map += std::to_string(data) + "-" + std::to_string(hole) + " ";
    pos = hole;
  }
  close(fd);
  return map;
}

}  // namespace rwtest
