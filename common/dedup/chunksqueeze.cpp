// Chunk compression on worker threads: a queue of jobs under one lock, workers made at
// the first job and kept for the life of the process.
#include "common/dedup/chunksqueeze.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/enc/digest.h"
#include "common/ut/base/rc.h"
#include "shared/compress/cmlzw.h"

namespace {

// The compressor of a thread, kept from job to job (initialising it again forgets the
// last stream).
struct OwnCompressor {
  cmCompress_t* c = nullptr;
  ~OwnCompressor() { cmDeleteCompression(c); }
};

// One fewer than the CPUs this process may run on, held between 1 and 8: 1 CPU gives 1 worker, 4
// give 3, 16 give 8. If the affinity call fails, 1 CPU is assumed.
unsigned defaultWorkers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // The sending thread also runs jobs while it waits.
  return static_cast<unsigned>(std::clamp(cores - 1, 1, 8));
}

// m guards the queue, both counts and the state changes of submitted jobs. Workers sleep on work;
// threads waiting for a job share done, whichever job it is.
struct Pool {
  std::mutex m;
  std::condition_variable work, done;
  std::deque<SqueezeJob*> queue;
  unsigned wanted = defaultWorkers();
  unsigned started = 0;
  pid_t owner = getpid();  // a forked child has none of the workers
};

// Never destroyed: workers may still wait on it while the process ends.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void worker() {
  Pool& p = pool();
  for (;;) {
    SqueezeJob* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(p.m);
      p.work.wait(lock, [&] { return !p.queue.empty(); });
      job = p.queue.front();
      p.queue.pop_front();
      // Taken off the queue and marked running under one lock, so SqueezeWait and SqueezeDrop find
      // a job either still theirs to take or already begun.
      job->state = kSqueezeRunning;
    }
    SqueezeRun(job);
    {
      std::lock_guard<std::mutex> lock(p.m);
      // The last touch of the job: once the lock is released a waiter may destroy it, so the
      // notification uses the pool alone. It wakes all waiters because they may be waiting for
      // different jobs.
      job->state = kSqueezeDone;
    }
    p.done.notify_all();
  }
}

}  // namespace

cmCompress_t* SqueezeThreadCompressor() {
  thread_local OwnCompressor own;
  if (own.c == nullptr) own.c = cmNewCompression();
  return own.c;
}

uint64_t SqueezeJob::compressedBytes() const {
  uint64_t n = 0;
  for (const uint32_t v : pieces) n += v;
  return n;
}

// A task replaces the compression and leaves rc, out and pieces alone. Otherwise the pieces lie
// back to back in out: after lengths 1000 and 1000, the third starts at 2000.
void SqueezeRun(SqueezeJob* job) {
  if (job->task) {
    job->task();
    return;
  }
  job->rc = 0;
  job->out.clear();
  job->pieces.clear();
  const unsigned char* data = job->part1;
  uint32_t length = job->length1;
  std::vector<unsigned char> joined;
  if (job->length2 > 0) {
    joined.resize(static_cast<size_t>(job->length1) + job->length2);
    if (job->length1) memcpy(joined.data(), job->part1, job->length1);
    memcpy(joined.data() + job->length1, job->part2, job->length2);
    data = joined.data();
    length += job->length2;
  }
  cmCompress_t* cm = SqueezeThreadCompressor();
  if (cm == nullptr || cm->cmInitCompress(cm, job->bits) != 0 || job->room < CM_MIN_OUTPUT) {
    job->rc = RC_NO_MEMORY;
    return;
  }
  // As the sending loop: all input in one call, then the end; each full output is one
  // verb of room bytes at most.
  job->out.reserve(static_cast<size_t>(length) + length / 2 + job->room);
  size_t pieceAt = 0;
  bool ending = false, open = false;
  for (;;) {
    // The output is extended when a piece begins and not again until it is complete, so its
    // address does not move while the compressor is partway through it.
    if (!open) {
      job->out.resize(pieceAt + job->room);
      open = true;
    }
    uint32_t act = 0;
    int32_t status = 0;
    const int c = cm->cmCompressData(cm, ending ? nullptr : data, ending ? 0 : length, job->out.data() + pieceAt,
                                     job->room, &act, &status);
    if (c != 0 && c != RC_NO_MORE) {
      job->rc = c;
      break;
    }
    // The input is used up: later calls pass null and 0 to draw out the rest, still into the open
    // piece.
    if (status == CM_NEED_INPUT) {
      ending = true;
      continue;
    }
    if (status == CM_FINISHED) break;
    job->pieces.push_back(act);
    pieceAt += act;
    open = false;
  }
  // Drops the area of a piece that was opened but not counted, after an error as well, so out ends
  // with the last entry of pieces.
  job->out.resize(pieceAt);
}

void SqueezeSubmit(SqueezeJob* job) {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.m);
    job->state = kSqueezeQueued;
    // The job stays marked queued without being in the queue, and SqueezeWait then runs it itself.
    // The same holds below when no thread could be made.
    if (p.owner != getpid() || p.wanted == 0) return;  // runs at the wait
    while (p.started < p.wanted) {
      try {
        std::thread(worker).detach();
        ++p.started;
      } catch (const std::system_error&) {
        // Settling for the threads already started ends the loop and spares later submits the
        // attempt.
        p.wanted = p.started;
      }
    }
    if (p.started == 0) return;
    p.queue.push_back(job);
  }
  p.work.notify_one();
}

void SqueezeWait(SqueezeJob* job) {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.m);
  if (job->state == kSqueezeQueued) {
    auto it = std::find(p.queue.begin(), p.queue.end(), job);
    if (it != p.queue.end()) p.queue.erase(it);
    // Marked running before the lock is released for the run, so that other threads can use the
    // pool meanwhile.
    job->state = kSqueezeRunning;
    lock.unlock();
    SqueezeRun(job);
    lock.lock();
    job->state = kSqueezeDone;
    return;
  }
  p.done.wait(lock, [&] { return job->state == kSqueezeDone || job->state == kSqueezeIdle; });
}

void SqueezeDrop(SqueezeJob* job) {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.m);
  if (job->state == kSqueezeQueued) {
    auto it = std::find(p.queue.begin(), p.queue.end(), job);
    if (it != p.queue.end()) p.queue.erase(it);
    job->state = kSqueezeIdle;
    return;
  }
  p.done.wait(lock, [&] { return job->state == kSqueezeDone || job->state == kSqueezeIdle; });
}

void SqueezeForEach(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  // Sized once and not grown, because the queue holds pointers to the jobs. Their tasks refer to
  // fn, which outlives them since the jobs are waited for below. With n = 4, fn(0) runs here and
  // the three jobs run fn(1) to fn(3).
  std::vector<SqueezeJob> jobs(n - 1);
  for (size_t i = 1; i < n; ++i) {
    jobs[i - 1].task = [&fn, i] { fn(i); };
    SqueezeSubmit(&jobs[i - 1]);
  }
  fn(0);
  for (SqueezeJob& j : jobs) SqueezeWait(&j);
}

void SqueezeSetWorkers(unsigned workers) {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.m);
  // Workers already made stay; fewer wanted only stops new jobs from reaching them.
  p.wanted = workers;
}

unsigned SqueezeWorkers() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.m);
  return p.wanted;
}

// ---- DigestLane ------------------------------------------------------------------

struct DigestLane::Impl {
  std::mutex m;
  std::condition_variable more, progress;
  std::deque<std::pair<unsigned char*, uint32_t>> pieces;
  uint64_t added = 0, digested = 0;
  bool ending = false;
  int rc = 0;
  std::thread thread;
};

bool DigestLane::Start() {
  if (impl_) return true;
  impl_ = new Impl;
  Impl* im = impl_;
  Digest* d = digest_;
  try {
    im->thread = std::thread([im, d] {
      std::unique_lock<std::mutex> lock(im->m);
      for (;;) {
        im->more.wait(lock, [&] { return !im->pieces.empty() || im->ending; });
        // Reached with no pieces just when ending is set, so pieces still queued are digested
        // before the thread ends.
        if (im->pieces.empty()) return;
        const auto piece = im->pieces.front();
        im->pieces.pop_front();
        lock.unlock();
        const int r = d->DigestData(piece.first, piece.second);
        lock.lock();
        // The first error is kept; later pieces are still digested and counted, so WaitFor reaches
        // its count.
        if (r && !im->rc) im->rc = r;
        ++im->digested;
        im->progress.notify_all();
      }
    });
  } catch (const std::system_error&) {
    delete impl_;
    impl_ = nullptr;
    return false;
  }
  return true;
}

void DigestLane::Add(unsigned char* data, uint32_t length) {
  if (!impl_) {
    digest_->DigestData(data, length);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->pieces.emplace_back(data, length);
    ++impl_->added;
  }
  impl_->more.notify_one();
}

void DigestLane::WaitFor(uint64_t count) {
  if (!impl_) return;
  std::unique_lock<std::mutex> lock(impl_->m);
  // Limited to what was added: asking for 5 after 3 pieces waits for 3 instead of forever.
  const uint64_t want = std::min(count, impl_->added);
  impl_->progress.wait(lock, [&] { return impl_->digested >= want; });
}

int DigestLane::Finish() {
  if (!impl_) return 0;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->ending = true;
  }
  impl_->more.notify_one();
  impl_->thread.join();
  // Read without the lock, as the thread has ended. With impl_ null again, the destructor's Finish
  // does nothing and Start can begin a new lane.
  const int rc = impl_->rc;
  delete impl_;
  impl_ = nullptr;
  return rc;
}
