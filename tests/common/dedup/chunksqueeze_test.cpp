// Chunk compression on worker threads: a job's pieces are the verbs the sending loop
// cuts from one compressor stream (the same calls on buffers of the verb's room), two
// parts compress as one, and jobs give the same bytes on a worker, at the wait and
// with no workers at all; the digest lane gives the digest of its pieces in order.
#include "common/dedup/chunksqueeze.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/enc/digest.h"
#include "common/ut/base/rc.h"
#include "shared/compress/cmlzw.h"

namespace {

using Octets = std::string;

// The same n and seed give the same bytes at each call, which lets a test build its expected value
// a second time. The last word may overshoot n, so the resize cuts it.
Octets textBytes(size_t n, unsigned seed) {
  static const char* words[] = {"chunk ", "verb ", "stream ", "the ", "file ", "node ", "pool\n", "data "};
  std::mt19937 rng(seed);
  Octets t;
  while (t.size() < n) t += words[rng() % 8];
  t.resize(n);
  return t;
}

Octets randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Octets b(n, '\0');
  for (char& c : b) c = static_cast<char>(rng());
  return b;
}

// The sending loop written out: one compressor over all of data, each full output
// buffer of room bytes one verb.
std::vector<Octets> verbsOf(const Octets& data, uint32_t room) {
  cmCompress_t* c = cmNewCompression();
  EXPECT_EQ(c->cmInitCompress(c, 12), 0);
  std::vector<Octets> verbs;
  std::vector<unsigned char> out(room);
  bool ending = false;
  // The guard ends the loop after a million calls, so a stream that never finishes cannot hang the
  // test.
  for (int guard = 0; guard < 1000000; ++guard) {
    uint32_t act = 0;
    int32_t status = 0;
    // Until the compressor reports CM_NEED_INPUT, each call passes the whole of data again, so the
    // loop relies on the compressor keeping its own place in the input. After that, a null pointer
    // with length 0 marks the end of the stream.
    const int rc = c->cmCompressData(c, ending ? nullptr : reinterpret_cast<const unsigned char*>(data.data()),
                                     ending ? 0 : static_cast<uint32_t>(data.size()), out.data(), room, &act, &status);
    EXPECT_TRUE(rc == 0 || rc == RC_NO_MORE) << rc;
    if (status == CM_NEED_INPUT) {
      ending = true;
      continue;
    }
    // The status is looked at before the buffer is kept, so a call that reports CM_NEED_INPUT or
    // CM_FINISHED adds no verb.
    if (status == CM_FINISHED || (rc != 0 && rc != RC_NO_MORE)) break;
    verbs.emplace_back(reinterpret_cast<char*>(out.data()), act);
  }
  cmDeleteCompression(c);
  return verbs;
}

// Cuts the job's single output buffer by the lengths in pieces: lengths 100, 100 and 37 start at
// 0, 100 and 200. The sum, here 237, must equal the size of out, so no byte is left outside a
// piece.
std::vector<Octets> piecesOf(const SqueezeJob& job) {
  std::vector<Octets> pieces;
  size_t at = 0;
  for (const uint32_t n : job.pieces) {
    pieces.emplace_back(reinterpret_cast<const char*>(job.out.data()) + at, n);
    at += n;
  }
  EXPECT_EQ(at, job.out.size());
  return pieces;
}

// The job points into data without a copy, so data must outlive the job and stay unchanged until
// the job has ended. A split of 0 means one part; otherwise 193000 bytes split at 4095 give parts
// of 4095 and 188905 bytes.
std::unique_ptr<SqueezeJob> jobOf(const Octets& data, uint32_t room, size_t split = 0) {
  auto job = std::make_unique<SqueezeJob>();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  job->part1 = p;
  job->length1 = static_cast<uint32_t>(split ? split : data.size());
  if (split) {
    job->part2 = p + split;
    job->length2 = static_cast<uint32_t>(data.size() - split);
  }
  job->room = room;
  return job;
}

struct PieceCase {
  const char* name;
  Octets data;
  uint32_t room;
};

}  // namespace

TEST(ChunkSqueeze, PiecesAreTheVerbsOfTheSendingLoop) {
  const PieceCase cases[] = {
      {"text in 32 KiB verbs", textBytes(300000, 1), 32 * 1024 - 16},
      {"text in small verbs", textBytes(70000, 2), 100},
      {"random grows past its verbs", randomBytes(90000, 3), 32 * 1024 - 16},
      {"one verb", textBytes(2000, 4), 32 * 1024},
      {"the smallest room", textBytes(5000, 5), CM_MIN_OUTPUT},
      {"a table filled and cleared", textBytes(1u << 20, 6) + randomBytes(200000, 7), 65536},
  };
  for (const PieceCase& c : cases) {
    auto job = jobOf(c.data, c.room);
    SqueezeRun(job.get());
    EXPECT_EQ(job->rc, 0) << c.name;
    const std::vector<Octets> want = verbsOf(c.data, c.room);
    EXPECT_EQ(piecesOf(*job), want) << c.name;
    uint64_t total = 0;
    for (const Octets& v : want) total += v.size();
    EXPECT_EQ(job->compressedBytes(), total) << c.name;
  }
}

TEST(ChunkSqueeze, TwoPartsCompressAsTheirJoin) {
  const Octets data = textBytes(150000, 8) + randomBytes(3000, 9) + textBytes(40000, 10);
  auto whole = jobOf(data, 20000);
  SqueezeRun(whole.get());
  // The first and last splits leave a part of a single byte; the two between fall inside the first
  // text stretch of 150000 bytes.
  for (size_t split : {size_t{1}, size_t{4095}, size_t{100000}, data.size() - 1}) {
    auto two = jobOf(data, 20000, split);
    SqueezeRun(two.get());
    EXPECT_EQ(two->rc, 0);
    EXPECT_EQ(piecesOf(*two), piecesOf(*whole)) << split;
  }
}

// One byte less than the smallest room that the piece test accepts: the job must report an error
// and leave no pieces.
TEST(ChunkSqueeze, ARoomBelowTheCompressorsMinimumIsRefused) {
  const Octets data = textBytes(3000, 11);
  auto job = jobOf(data, CM_MIN_OUTPUT - 1);
  SqueezeRun(job.get());
  EXPECT_NE(job->rc, 0);
  EXPECT_TRUE(job->pieces.empty());
}

TEST(ChunkSqueeze, WorkersTheWaitAndNoWorkersGiveTheSameBytes) {
  std::vector<Octets> inputs;
  for (unsigned i = 0; i < 40; ++i)
    inputs.push_back(i % 3 == 2 ? randomBytes(5000 + 997 * i, i) : textBytes(3000 + 7919 * i, i));
  std::vector<std::vector<Octets>> want;
  for (const Octets& in : inputs) want.push_back(verbsOf(in, 4000));
  // The worker count outlives the test, so it is saved here and put back at the end for the tests
  // that follow.
  const unsigned before = SqueezeWorkers();
  // With a count of 0 no worker can take a job, so the wait itself has to get it done.
  for (const unsigned workers : {before, 1u, 0u}) {
    SqueezeSetWorkers(workers);
    std::vector<std::unique_ptr<SqueezeJob>> jobs;
    for (const Octets& in : inputs) {
      jobs.push_back(jobOf(in, 4000));
      SqueezeSubmit(jobs.back().get());
    }
    // Waited for in reverse: later jobs may be taken from the queue by the waiter.
    for (size_t i = jobs.size(); i-- > 0;) {
      SqueezeWait(jobs[i].get());
      EXPECT_EQ(jobs[i]->state.load(), kSqueezeDone);
      EXPECT_EQ(jobs[i]->rc, 0);
      EXPECT_EQ(piecesOf(*jobs[i]), want[i]) << "workers " << workers << " job " << i;
    }
  }
  SqueezeSetWorkers(before);
  EXPECT_GE(before, 1u);
  EXPECT_LE(before, 8u);
}

// Jobs dropped while queued come back idle and unrun; those a worker has begun are
// waited for and done; with no workers every dropped job comes back unrun.
TEST(ChunkSqueeze, ADroppedJobIsTakenBackUnrunOrWaitedFor) {
  const unsigned before = SqueezeWorkers();
  for (const unsigned workers : {2u, 0u}) {
    SqueezeSetWorkers(workers);
    std::vector<Octets> inputs;  // read by the jobs in place
    for (unsigned i = 0; i < 30; ++i) inputs.push_back(textBytes(20000 + 101 * i, i));
    std::vector<std::unique_ptr<SqueezeJob>> jobs;
    for (const Octets& in : inputs) {
      jobs.push_back(jobOf(in, 4000));
      SqueezeSubmit(jobs.back().get());
    }
    size_t unrun = 0;
    for (auto& j : jobs) {
      SqueezeDrop(j.get());
      // After a drop the state must be settled, idle or done. A job still queued or running could
      // be touched by a worker after its memory is freed.
      const int state = j->state.load();
      EXPECT_TRUE(state == kSqueezeIdle || state == kSqueezeDone) << state;
      if (state == kSqueezeIdle) {
        EXPECT_TRUE(j->pieces.empty());
        ++unrun;
      } else {
        EXPECT_FALSE(j->pieces.empty());
      }
      SqueezeDrop(j.get());  // a second drop changes nothing
      EXPECT_EQ(j->state.load(), state);
    }
    // Without workers nothing can begin a job, so all 30 must come back unrun. With two workers
    // the number depends on timing and is not checked.
    if (workers == 0) {
      EXPECT_EQ(unrun, jobs.size());
    }
  }
  SqueezeSetWorkers(before);
}

namespace {

// With lane false, Start is not called but the same Add, WaitFor and Finish calls are made, so
// both ways must lead to the same digest.
std::string md5Of(const std::vector<Octets>& pieces, bool lane, bool waitEach) {
  int rc = 0;
  Digest d(cryptoDigestMD5, rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(d.DigestInit(), 0);
  {
    DigestLane l(&d);
    if (lane) {
      EXPECT_TRUE(l.Start());
    }
    std::vector<Octets> copies = pieces;  // the lane reads them in place
    uint64_t n = 0;
    for (Octets& p : copies) {
      l.Add(reinterpret_cast<unsigned char*>(p.data()), static_cast<uint32_t>(p.size()));
      // Waits for the pieces given so far: after the third Add, n is 3.
      if (waitEach) l.WaitFor(++n);
    }
    l.WaitFor(copies.size() + 5);  // more than given: waits for what was given
    // Finish has to come before the block ends: copies is declared after the lane and so is
    // destroyed first, while the lane reads its bytes in place. The second call checks that
    // finishing again still returns 0.
    EXPECT_EQ(l.Finish(), 0);
    EXPECT_EQ(l.Finish(), 0);
  }
  cryptoDigestValue v{};
  EXPECT_EQ(d.DigestFinal(&v), 0);
  return std::string(reinterpret_cast<char*>(v.value), 16);
}

}  // namespace

TEST(DigestLane, GivesTheDigestOfThePiecesInOrder) {
  std::vector<Octets> pieces;
  for (unsigned i = 0; i < 30; ++i) pieces.push_back(i % 2 ? textBytes(1000 + 3001 * i, i) : randomBytes(70000, i));
  // An empty piece adds nothing to the digest, yet the lane must still count it, or a wait for it
  // would not end.
  pieces.push_back(Octets());
  Octets all;
  for (const Octets& p : pieces) all += p;
  const std::string inline1 = md5Of({all}, false, false);
  EXPECT_EQ(md5Of(pieces, false, false), inline1);
  EXPECT_EQ(md5Of(pieces, true, false), inline1);
  EXPECT_EQ(md5Of(pieces, true, true), inline1);
  std::vector<Octets> reversed(pieces.rbegin(), pieces.rend());
  EXPECT_NE(md5Of(reversed, true, false), inline1) << "the order counts";
}

TEST(ChunkSqueeze, ForEachCallsEveryIndexOnceAndReturnsAfterAll) {
  const unsigned before = SqueezeWorkers();
  for (const unsigned workers : {before, 0u}) {
    SqueezeSetWorkers(workers);
    for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{37}}) {
      // Each call writes just its own slots, so the callback needs no lock, and an index called
      // twice would show as 2. The slots are read right after SqueezeForEach returns, which holds
      // only if every call has ended by then.
      std::vector<int> calls(n, 0);
      std::vector<Octets> digests(n);
      SqueezeForEach(n, [&](size_t i) {
        ++calls[i];
        digests[i] = textBytes(2000 + i, static_cast<unsigned>(i)).substr(0, 8);
      });
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(calls[i], 1) << n << " " << i;
        EXPECT_EQ(digests[i], textBytes(2000 + i, static_cast<unsigned>(i)).substr(0, 8));
      }
    }
  }
  SqueezeSetWorkers(before);
}
