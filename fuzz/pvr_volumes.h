// The volumes of a backup set that the backup-set reader targets read: the input cut
// into file volumes, and the client's side of the in-process session scripted: every
// Confirm is accepted and every volume asked for is named in turn, the first again once
// all were given.  The volumes lie in the folder of zorfuzz::TempDir.
//
// Input: the first byte gives the number of volumes (1 to 4), the next bytes their ends
// as fractions of the rest (one byte each), and the rest is the stream.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/ut/DFccBuffer.h"
#include "common/ut/fifo.h"
#include "common/vs/server/vspvrsess.h"
#include "common/vs/server/vssess.h"
#include "fuzz/fuzz_util.h"

namespace zorfuzz {
namespace pvrvolumes {

struct Client {
  std::vector<std::string> volumes;
  size_t next = 0;
  std::deque<std::vector<unsigned char>> replies;
  std::vector<unsigned char*> inFlight;
  Comm_p* comm = nullptr;
  int asked = 0;
};
inline Client* gClient = nullptr;

inline std::vector<unsigned char> reply(unsigned code, const std::vector<unsigned char>& body, bool ext) {
  std::vector<unsigned char> v((ext ? 12 : 4) + body.size());
  if (ext) SetVerbHdrExt(v.data(), code, static_cast<unsigned>(v.size()));
  else SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  std::copy(body.begin(), body.end(), v.end() - static_cast<long>(body.size()));
  return v;
}

inline int clientWrite(Comm_p*, unsigned char* b, unsigned) {
  gClient->inFlight.push_back(b);
  const unsigned code = GetVerbCode(b);
  if (code == VB_Confirm) {
    gClient->replies.push_back(reply(VB_ConfirmRespNum, {1, 0, 1}, false));
  } else if (code == VB_GetVolumeInfo) {
    ++gClient->asked;
    const std::string& name = gClient->volumes[gClient->next++ % gClient->volumes.size()];
    // version, type (file), the name's descriptor, an empty record format, reserved.
    std::vector<unsigned char> body(26, 0);
    body[0] = 2;
    body[1] = 1;
    SetVchar(&body[2], 0, static_cast<unsigned>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    gClient->replies.push_back(reply(VB_GetVolumeInfoResp, body, true));
  }
  return 0;
}

inline int clientRecv(Comm_p* c, unsigned char** out) {
  for (unsigned char* b : gClient->inFlight) c->freeQueue->fifoQpush(b, 1);
  gClient->inFlight.clear();
  // A client that was asked too often stops answering.
  if (gClient->replies.empty() || gClient->asked > 64) return -72;
  void* e = nullptr;
  if (c->freeQueue->fifoQreturnNumEntries() == 0 || c->freeQueue->fifoQget(&e) != 0) return -72;
  unsigned char* b = static_cast<unsigned char*>(e);
  const std::vector<unsigned char>& v = gClient->replies.front();
  memcpy(b, v.data(), v.size());
  gClient->replies.pop_front();
  *out = b;
  if (c->currentBufOut) *c->currentBufOut = b;
  return 0;
}
inline int clientNop(Comm_p*) { return 0; }
inline int clientFlush(Comm_p*, unsigned char*, unsigned) { return 0; }
inline int clientRead(Comm_p*, unsigned char*, unsigned) { return -72; }

}  // namespace pvrvolumes

// Runs read(reader, out) with the first volume of the input's set mounted.
template <typename Read>
void ReadVolumes(const uint8_t* data, size_t size, Read read) {
  using namespace pvrvolumes;
  if (size < 2) return;
  const unsigned count = 1 + data[0] % 4;
  if (size < 1 + count) return;
  const uint8_t* stream = data + 1 + count;
  const size_t total = size - 1 - count;
  const std::string dir = TempDir("pvrvolumes");
  Client client;
  size_t from = 0;
  for (unsigned i = 0; i < count; ++i) {
    size_t to = i + 1 == count ? total : total * data[1 + i] / 256;
    if (to < from) to = from;
    const std::string name = dir + "/V" + std::to_string(i + 1);
    if (!WriteFile(name, stream + from, to - from)) return;
    client.volumes.push_back(name);
    from = to;
  }
  int pool = ZORPCREATE(8);
  Comm_p* c = commNewCommMethod(pool);
  c->commWrite = clientWrite;
  c->commRecvBuff = clientRecv;
  c->commRead = clientRead;
  c->commClose = clientNop;
  c->commFlush = clientFlush;
  c->method = COMM_KVTMEM;
  c->verbBufferCount = 0;
  allocateBufferPool(c, 6);
  client.comm = c;
  gClient = &client;
  {
    ZccVirtualServerSession s(c, 0);
    s.sessInit();
    s.sessSetOpenState();
    {
      ZccPvrSession reader(&s);
      DFccBuffer out(VB_BUFFER_SIZE);
      if (reader.pvrsUsable() && out.base && reader.getVolume(s, 1, 1) == 0) read(reader, out);
      reader.releaseVolume();
    }
    for (unsigned char* b : client.inFlight) c->freeQueue->fifoQpush(b, 1);
    client.inFlight.clear();
  }
  gClient = nullptr;
  deallocateBufferPool(c);
  ZORPDESTROY(pool);
  for (const std::string& v : client.volumes) unlink(v.c_str());
}

}  // namespace zorfuzz
