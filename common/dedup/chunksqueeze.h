// Compression of deduplicated chunks on worker threads, ahead of the thread that sends
// them.  A job compresses one chunk into verb-sized pieces exactly as the sending loop
// would (the same compressor calls on the same buffer size), so the verbs carry the
// same bytes whichever thread compressed them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Where a job is: never handed to the workers, queued, running, done.
enum SqueezeState : int { kSqueezeIdle = 0, kSqueezeQueued = 1, kSqueezeRunning = 2, kSqueezeDone = 3 };

struct SqueezeJob {
  // The chunk: one or two parts, joined before they are compressed.
  const unsigned char* part1 = nullptr;
  uint32_t length1 = 0;
  const unsigned char* part2 = nullptr;
  uint32_t length2 = 0;
  uint16_t bits = 12;
  uint32_t room = 0;  // the compressed bytes one verb takes

  // Results, valid once the job is done: 0 or the compressor's code, the pieces back
  // to back and each piece's length (one verb each).
  int rc = 0;
  std::vector<unsigned char> out;
  std::vector<uint32_t> pieces;

  // Other work for the workers: when set, the job runs it instead of compressing.
  std::function<void()> task;

  uint64_t compressedBytes() const;
  std::atomic<int> state{kSqueezeIdle};
};

// The compressor of the calling thread, made at its first use and kept for the life of
// the thread (null when out of memory).  Initialised anew for each stream, it writes the
// same bytes as a new one and spares the table's allocation.
struct cmCompress_t;
cmCompress_t* SqueezeThreadCompressor();

// Runs a job on the calling thread.
void SqueezeRun(SqueezeJob* job);

// Hands a job to the workers.  Its parts must stay in place until SqueezeWait returns.
void SqueezeSubmit(SqueezeJob* job);
// Returns when the job is done; a job no worker has begun runs on the calling thread.
void SqueezeWait(SqueezeJob* job);
// A job whose result is not wanted: taken back unrun (idle again) when no worker has
// begun it, else waited for.  Its parts may go once it returns.
void SqueezeDrop(SqueezeJob* job);

// Runs fn(0) up to fn(n - 1) on the workers and the calling thread; returns when every
// call has returned.
void SqueezeForEach(size_t n, const std::function<void(size_t)>& fn);

// The worker threads of the process (made at the first submit): 0 runs every job at
// the wait; for tests.
void SqueezeSetWorkers(unsigned workers);
unsigned SqueezeWorkers();

class Digest;

// A digest taken on a thread of its own, over pieces given in order.  A piece must stay
// in place until WaitFor covers it.
class DigestLane {
 public:
  explicit DigestLane(Digest* digest) : digest_(digest) {}
  ~DigestLane() { Finish(); }
  DigestLane(const DigestLane&) = delete;
  DigestLane& operator=(const DigestLane&) = delete;

  // Starts the thread; false when it cannot be made (digest on the caller's thread).
  bool Start();
  void Add(unsigned char* data, uint32_t length);
  // Returns when the first count pieces given (at most all of them) are digested.
  void WaitFor(uint64_t count);
  // Every piece digested and the thread ended: 0 or the first code of the digest.
  int Finish();

 private:
  struct Impl;
  Digest* digest_;
  Impl* impl_ = nullptr;
};
