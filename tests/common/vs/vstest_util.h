// Helpers of the in-process server's tests: a communication object whose operations
// are the test's own (recorded writes, scripted receives and return codes), with or
// without an in-process buffer pool, and hand-built verbs.
#pragma once

#include <cstring>
#include <deque>
#include <cstdlib>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/ut/fifo.h"

namespace vstest {

// One fake connection at a time (the operations are plain functions).
struct FakeComm {
  FakeComm(bool pool, int buffers = 4);
  ~FakeComm();
  FakeComm(const FakeComm&) = delete;
  FakeComm& operator=(const FakeComm&) = delete;

  Comm_p* comm = nullptr;
  int poolHandle = -1;
  // What the session wrote: the bytes of each write, and the buffer addresses.
  std::vector<std::vector<unsigned char>> writes;
  std::vector<unsigned char*> written;
  // Buffers a receive hands out in turn (pool mode), or bytes a read copies out.
  std::deque<unsigned char*> toReceive;
  std::vector<unsigned char> readBytes;
  size_t readPos = 0;
  int writeRc = 0, readRc = 0, recvRc = 0, closeRc = 0, flushRc = 0;
  int writes_ = 0, reads = 0, recvs = 0, closes = 0, flushes = 0, aborts = 0;

  int freeCount() const { return comm->freeQueue ? comm->freeQueue->fifoQreturnNumEntries() : -1; }
  // A pool buffer holding the verb's bytes, queued for the next receive.
  unsigned char* queueVerb(const std::vector<unsigned char>& verb);
  // Gives every written pool buffer back to the free queue (what the peer would do).
  void giveBackWritten();

  static inline FakeComm* current = nullptr;
};


}  // namespace vstest

namespace vstest {


namespace fake {
inline int fWrite(Comm_p*, unsigned char* b, unsigned len) {
  FakeComm* f = FakeComm::current;
  ++f->writes_;
  f->writes.emplace_back(b, b + len);
  f->written.push_back(b);
  return f->writeRc;
}
inline int fRead(Comm_p*, unsigned char* b, unsigned len) {
  FakeComm* f = FakeComm::current;
  ++f->reads;
  if (f->readRc) return f->readRc;
  if (f->readPos + len > f->readBytes.size()) return -72;
  memcpy(b, f->readBytes.data() + f->readPos, len);
  f->readPos += len;
  return 0;
}
inline int fRecv(Comm_p* c, unsigned char** b) {
  FakeComm* f = FakeComm::current;
  ++f->recvs;
  if (f->recvRc) return f->recvRc;
  if (f->toReceive.empty()) return -72;
  *b = f->toReceive.front();
  f->toReceive.pop_front();
  if (c->currentBufOut) *c->currentBufOut = *b;
  return 0;
}
inline int fClose(Comm_p*) {
  ++FakeComm::current->closes;
  return FakeComm::current->closeRc;
}
inline int fFlush(Comm_p*, unsigned char*, unsigned) {
  ++FakeComm::current->flushes;
  return FakeComm::current->flushRc;
}
inline void fAbort(Comm_p*) { ++FakeComm::current->aborts; }
}  // namespace fake

inline FakeComm::FakeComm(bool pool, int buffers) {
  current = this;
  poolHandle = ZORPCREATE(8);
  comm = commNewCommMethod(poolHandle);
  comm->commWrite = fake::fWrite;
  comm->commRead = fake::fRead;
  comm->commRecvBuff = fake::fRecv;
  comm->commClose = fake::fClose;
  comm->commFlush = fake::fFlush;
  comm->commAbort = fake::fAbort;
  if (pool) {
    comm->method = COMM_KVTMEM;
    comm->verbBufferCount = 0;
    allocateBufferPool(comm, buffers);
  }
}

inline FakeComm::~FakeComm() {
  deallocateBufferPool(comm);
  ZORPDESTROY(poolHandle);
  current = nullptr;
}

inline unsigned char* FakeComm::queueVerb(const std::vector<unsigned char>& v) {
  void* e = nullptr;
  if (comm->freeQueue->fifoQget(&e) != 0) return nullptr;
  unsigned char* b = static_cast<unsigned char*>(e);
  memcpy(b, v.data(), v.size());
  toReceive.push_back(b);
  return b;
}

inline void FakeComm::giveBackWritten() {
  for (unsigned char* b : written)
    if (comm->freeQueue) comm->freeQueue->fifoQpush(b, 1);
  written.clear();
}

// A verb of code with the given body after the header (short or extended header by code).
inline std::vector<unsigned char> verb(unsigned code, const std::vector<unsigned char>& body) {
  const bool ext = code > 0xFF || code == VB_EXT_MARK;
  const unsigned hdr = ext ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
  std::vector<unsigned char> v(hdr + body.size());
  if (ext) SetVerbHdrExt(v.data(), code, static_cast<unsigned>(v.size()));
  else SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  std::copy(body.begin(), body.end(), v.begin() + hdr);
  return v;
}

// Bytes from a text of hexadecimal pairs ("00 06 13 A5").
inline std::vector<unsigned char> hex(const char* text) {
  std::vector<unsigned char> out;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char pair[3] = {p[0], p[1], 0};
    out.push_back(static_cast<unsigned char>(strtoul(pair, nullptr, 16)));
    p += 2;
  }
  return out;
}

}  // namespace vstest
