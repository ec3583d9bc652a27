// The volume reader over file volumes (and a tape on the emulator's drive): read ahead on
// its own thread, handed out as one stream across its blocks, reset and rewound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cu/anscmcvt.h"
#include "common/mem/zormem.h"
#include "common/pvr/pvrobj.h"
#include "common/thrd/mutex.h"
#include "common/ut/base/rc.h"
#include "peers/ztape/ztapeemu.h"
#include "peers/ztape/zteimage.h"
#include "tests/common/test_trace_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Makes file volumes in a folder of its own and the requests to mount them. Byte i of a volume is
// i % 251, and as 251 is prime and divides none of the block sizes used, a lost, repeated or
// swapped block shifts the pattern. With blocks of 64, the fifth block starts at byte 256 with the
// value 5, not 0.
class PvrReader : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pvrobjXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string volume(const char* name, size_t size) {
    std::string path = dir_ + "/" + name;
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i % 251);
    FILE* f = fopen(path.c_str(), "wb");
    // The data pointer of an empty vector may be null, so the write is left out. The file is still
    // created, with no bytes in it.
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
  }
  // A block size or buffer count of 0 asks for the defaults of the device class.
  static pvrDevOpen_t request(const std::string& path, int block, int buffers, int cls = pvrClassFile) {
    pvrDevOpen_t r{};
    snprintf(r.devName, sizeof r.devName, "%s", path.c_str());
    r.devClass = cls;
    r.openMode = PVR_OPEN_READ;
    r.blockSize = block;
    r.numBuffers = buffers;
    return r;
  }
  // from is the offset in the volume of the first byte of got. An empty vector compares as equal,
  // so the callers check the length as well.
  static bool sameAsVolume(const Bytes& got, size_t from) {
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != static_cast<unsigned char>((from + i) % 251)) return false;
    return true;
  }
  std::string dir_;
};

TEST_F(PvrReader, AVolumeOfExactlyOneBlockEndsOnTheNextRead) {
  ZccPvrObj r;
  pvrDevOpen_t q = request(volume("P.001", 64), 64, 3);
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  Bytes b(64);
  unsigned got = 0;
  // The read is satisfied in full, so it returns 0 although nothing follows. The end is reported
  // by the next call, together with a count of 0.
  EXPECT_EQ(r.pvrRead(b.data(), 64, &got), 0);
  EXPECT_EQ(got, 64u);
  EXPECT_TRUE(sameAsVolume(b, 0));
  EXPECT_EQ(r.pvrRead(b.data(), 64, &got), RC_NO_MORE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(r.pvrRead(b.data(), 64, &got), RC_NO_MORE) << "and stays ended without waiting";
}

// However many blocks there are, and however the volume ends against them, the reader
// (woken for two filled blocks at a time) gets every byte in order and then the end.
TEST_F(PvrReader, EveryVolumeSizeAndBlockCountReadsWholeThenEnds) {
  // With a single block two can never be filled at once, so a reader that waited for two without
  // exception would hang.
  for (int buffers : {1, 2, 3}) {
    // The sizes are an empty volume, one byte, one short of a block, exactly a block, one over,
    // and five blocks with 7 bytes left, 327 in all.
    for (size_t size : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{64 * 5 + 7}}) {
      SCOPED_TRACE(std::to_string(buffers) + " blocks, " + std::to_string(size) + " bytes");
      ZccPvrObj r;
      pvrDevOpen_t q = request(volume(("V" + std::to_string(buffers) + "." + std::to_string(size)).c_str(), size), 64,
                               buffers);
      ASSERT_EQ(r.pvrMountVolume(&q), 0);
      // 17 does not divide 64, so reads straddle the blocks: the fourth one takes bytes 51 to 67,
      // across the border at 64.
      Bytes all, b(17);
      int rc = 0;
      // The largest volume needs 20 reads, 19 full ones for 323 bytes and one that brings the last
      // 4 with the end. The limit of 100 stops a reader that never reports its end.
      for (int reads = 0; rc == 0 && reads < 100; ++reads) {
        unsigned got = 0;
        rc = r.pvrRead(b.data(), static_cast<unsigned>(b.size()), &got);
        // The bytes are added whatever the code, since the call that reports the end may still
        // deliver the last of them.
        all.insert(all.end(), b.begin(), b.begin() + got);
      }
      EXPECT_EQ(rc, RC_NO_MORE);
      EXPECT_EQ(all.size(), size);
      EXPECT_TRUE(sameAsVolume(all, 0));
      EXPECT_EQ(r.pvrDisMountVolume(), 0);
    }
  }
}

TEST_F(PvrReader, AReadAcrossBlocksAndOneThatReachesTheEndInItsMiddle) {
  ZccPvrObj r;
  pvrDevOpen_t q = request(volume("P.001", 100), 16, 3);
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  Bytes b(100);
  unsigned got = 0;
  ASSERT_EQ(r.pvrRead(b.data(), 5, &got), 0);
  // Bytes 5 to 44 lie in the blocks 0 to 15, 16 to 31 and 32 to 47, so the read starts and stops
  // inside a block.
  ASSERT_EQ(r.pvrRead(b.data(), 40, &got), 0) << "from three blocks";
  EXPECT_EQ(got, 40u);
  b.resize(40);
  EXPECT_TRUE(sameAsVolume(b, 5));
  b.assign(100, 0);
  // 45 bytes are used up and 55 are left. A read that meets the end hands them over along with
  // RC_NO_MORE, so callers must use the count even when the code is not 0.
  EXPECT_EQ(r.pvrRead(b.data(), 100, &got), RC_NO_MORE);
  EXPECT_EQ(got, 55u) << "the bytes before the end";
  b.resize(55);
  EXPECT_TRUE(sameAsVolume(b, 45));
}

TEST_F(PvrReader, HomePositioningAfterAPartialReadStartsAtTheFirstByte) {
  ZccPvrObj r;
  pvrDevOpen_t q = request(volume("P.001", 5000), 64, 3);
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  Bytes b(1000);
  unsigned got = 0;
  // 700 bytes are ten blocks of 64 and 60 bytes of the next, so a block is still partly used when
  // the reader goes home. Its last 4 bytes must not turn up in the next read.
  ASSERT_EQ(r.pvrRead(b.data(), 700, &got), 0);
  ASSERT_EQ(r.pvrGoToHomePosition(), 0);
  ASSERT_EQ(r.pvrRead(b.data(), 1000, &got), 0);
  EXPECT_TRUE(sameAsVolume(b, 0));
  // Mounting the same volume again changes nothing.
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  // The stream goes on at byte 1000, so the repeated mount neither rewound the volume nor dropped
  // the blocks read ahead.
  b.assign(10, 0);
  ASSERT_EQ(r.pvrRead(b.data(), 10, &got), 0);
  EXPECT_TRUE(sameAsVolume(b, 1000));
}

TEST_F(PvrReader, AResetWhileEveryBlockIsFilledEndsTheReadThread) {
  // Three blocks, all filled by the read thread, which then waits for an empty one: the
  // reset must wake it rather than wait for ever.
  ZccPvrObj r;
  // The volume holds 6250 blocks of 16 bytes, so the read thread cannot reach the end and finish
  // by itself before the reset.
  pvrDevOpen_t q = request(volume("P.001", 100000), 16, 3);
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  Bytes b(4);
  unsigned got = 0;
  ASSERT_EQ(r.pvrRead(b.data(), 4, &got), 0);
  EXPECT_EQ(r.resetBuffers(), 0);
  EXPECT_EQ(r.pvrDisMountVolume(), 0);
  // An empty volume name is how the reader shows that nothing is mounted.
  EXPECT_STREQ(r.pvrVolumeName(), "");
}

// The block queues are traced: made, handed between the threads, and a held block given
// back on a reset once the read thread has ended.
TEST_F(PvrReader, TheBlockQueuesAreTracedThroughAReadAndAReset) {
  TestTraceFile trace("PVR PVRBUF");
  ASSERT_TRUE(trace.ok());
  {
    // The inner scope destroys the reader, and with it the mount, before the trace text is read
    // back.
    ZccPvrObj r;
    pvrDevOpen_t q = request(volume("P.001", 1000), 16, 3);
    ASSERT_EQ(r.pvrMountVolume(&q), 0);
    Bytes b(4);
    unsigned got = 0;
    ASSERT_EQ(r.pvrRead(b.data(), 4, &got), 0);
    EXPECT_EQ(r.resetBuffers(), 0);
  }
  const std::string text = trace.text();
  // These fragments are searched for anywhere in the text, so neither their order nor the rest of
  // each line is checked.
  for (const char* want :
       {"fullBuffs queue at ", "There are 3 buffers in the free queue\n", "About to get entry from fullBuffs (",
        "into fullBuffs (", "Putting an entry into freeBuffs (", "There are 3 buffers in the free queue,  and 0 buffers",
        "resetBuffers(): Read thread signaled it is terminating.\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(PvrReader, TheNextVolumeOfTheClassReusesTheDeviceAndItsBlocks) {
  ZccPvrObj r;
  pvrDevOpen_t q1 = request(volume("P.001", 300), 32, 2);
  // The 999 and 9 have no effect, because the device and its blocks stay from the first mount and
  // keep 32 and 2.
  pvrDevOpen_t q2 = request(volume("P.002", 50), 999, 9);
  ASSERT_EQ(r.pvrMountVolume(&q1), 0);
  Bytes b(300);
  unsigned got = 0;
  ASSERT_EQ(r.pvrRead(b.data(), 10, &got), 0);
  // 10 of the 32 bytes in the first block were used. The other 22 belong to the old volume and
  // must be dropped, or they would come out ahead of the 50 bytes of the new one.
  ASSERT_EQ(r.pvrMountVolume(&q2), 0);
  EXPECT_EQ(r.pvrBufferSize(), 32) << "the blocks of the first open stay";
  EXPECT_EQ(r.pvrNumBuffers(), 2);
  EXPECT_EQ(r.pvrRead(b.data(), 300, &got), RC_NO_MORE);
  EXPECT_EQ(got, 50u);
  b.resize(50);
  EXPECT_TRUE(sameAsVolume(b, 0));
}

TEST_F(PvrReader, ARequestWithoutBlocksOrOfAnUnknownClassIsRefused) {
  // 0 and negative sizes are replaced by defaults, and large values are taken as they are. 65536
  // is not 0, so no default steps in, yet its low 16 bits are 0 and it would leave the reader
  // without blocks.
  const struct {
    const char* name;
    int block, buffers, cls, want;
  } rows[] = {
      {"a block over a mebibyte", 1048577, 3, pvrClassFile, 0},
      {"65 buffers", 32768, 65, pvrClassFile, 0},
      {"a negative block size takes the file's default", -16, 3, pvrClassFile, 0},
      {"a count of no blocks in 16 bits", 16, 65536, pvrClassFile, RC_INVALID_PARM},
      {"an unknown class", 0, 0, 7, RC_NO_MEMORY},
      {"the defaults", 0, 0, pvrClassFile, 0},
  };
  std::string path = volume("P.001", 10);
  for (const auto& row : rows) {
    // Each row gets a new reader, since one that is already mounted would keep its first blocks
    // and ignore the numbers of the row.
    ZccPvrObj r;
    pvrDevOpen_t q = request(path, row.block, row.buffers, row.cls);
    EXPECT_EQ(r.pvrMountVolume(&q), row.want) << row.name;
  }
}

// Every mutex the thread layer makes fails while this is set.
bool failMutexes(size_t size, const char* file, int) {
  // Returning true makes the allocation fail. Size and file name must both match, so that other
  // allocations go through and the failure hits the mutex alone.
  return size == sizeof(MutexDesc) && strcmp(file, "mutex.cpp") == 0;
}

TEST_F(PvrReader, AMountWhoseEndBundleCannotBeMadeIsNotMounted) {
  TestTraceFile trace("PVR");
  ASSERT_TRUE(trace.ok());
  ZccPvrObj r;
  pvrDevOpen_t q = request(volume("P.001", 100), 16, 3);
  // The hook is global, so it is set around the one call only and taken off before any check runs.
  zorSetAllocFailHook(failMutexes);
  const int rc = r.pvrMountVolume(&q);
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, RC_INVALID_CALL) << "the bundle's failure, before any block is made";
  EXPECT_STREQ(r.pvrVolumeName(), "");
  EXPECT_NE(trace.text().find("Error initializing condition bundle.\n"), std::string::npos) << trace.text();
  // The next mount goes through.
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  // Reading all 100 bytes from the first one on shows that the failed mount left neither a
  // position nor an end state behind.
  Bytes b(100);
  unsigned got = 0;
  EXPECT_EQ(r.pvrRead(b.data(), 100, &got), 0);
  EXPECT_TRUE(sameAsVolume(b, 0));
}

TEST_F(PvrReader, ARewindWhoseEndBundleCannotBeMadeTerminatesTheDevice) {
  TestTraceFile trace("PVR");
  ASSERT_TRUE(trace.ok());
  ZccPvrObj r;
  pvrDevOpen_t q = request(volume("P.001", 100), 16, 3);
  ASSERT_EQ(r.pvrMountVolume(&q), 0);
  Bytes b(10);
  unsigned got = 0;
  ASSERT_EQ(r.pvrRead(b.data(), 10, &got), 0);
  zorSetAllocFailHook(failMutexes);
  // Going home starts the reading afresh and needs a new end bundle. Unlike in the failed mount
  // above, a device and blocks already exist here and have to be taken down.
  const int rc = r.pvrGoToHomePosition();
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, RC_INVALID_CALL);
  EXPECT_NE(trace.text().find("Error initializing condition bundle.\n"), std::string::npos) << trace.text();
  // The volume had 90 bytes left, so RC_NO_MORE comes from the missing device and not from its
  // end. Going home again is answered the same way and revives nothing.
  EXPECT_EQ(r.pvrRead(b.data(), 10, &got), RC_NO_MORE) << "device and blocks are gone";
  EXPECT_EQ(r.pvrGoToHomePosition(), RC_NO_MORE);
}

TEST_F(PvrReader, AVolumeThatCannotBeOpenedIsNotMounted) {
  ZccPvrObj r;
  pvrDevOpen_t q = request(dir_ + "/missing", 0, 0);
  EXPECT_EQ(r.pvrMountVolume(&q), PVR_RC_NO_FILE);
  Bytes b(4);
  unsigned got = 0;
  EXPECT_EQ(r.pvrRead(b.data(), 4, &got), RC_NO_MORE);
  // The refusal to write has its own code, distinct from the RC_NO_MORE that a read gets without a
  // volume.
  EXPECT_EQ(r.pvrWrite(b.data(), 4, &got), RC_UNEXPECTED) << "a reader does not write";
}

Bytes ebcdicLabel(const char* text) {
  Bytes b(80, ' ');
  // The text is copied without its ending zero, so that blanks follow it up to the 80 bytes.
  memcpy(b.data(), text, strlen(text));
  Cvt2ServerCS(22, b.data(), b.size());
  return b;
}

TEST_F(PvrReader, ATapeWhoseFirstBlockIsShorterReadsOnInBlocksOfThatSize) {
  // The tape calls are global. They are put back after the inner scope has destroyed the reader,
  // so that its read thread does not switch to the system calls halfway.
  psTapeCalls = {zte_open, zte_read, zte_write, zte_ioctl, zte_close};
  zte_set_options("");
  zte::ImageWriter w;
  for (const char* l : {"VOL1P00001", "HDR1SET", "HDR2F65536"}) {
    Bytes b = ebcdicLabel(l);
    w.Record(b.data(), b.size());
  }
  w.Mark();
  Bytes block(65536);
  for (int i = 0; i < 3; ++i) {
    // The pattern runs on from one record to the next, so the three records compare as one stream
    // from byte 0.
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>((i * 65536 + k) % 251);
    w.Record(block.data(), block.size());
  }
  w.Mark();
  w.EndOfData();
  std::string path = dir_ + "/T.tap";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(w.Bytes().data(), 1, w.Bytes().size(), f);
  fclose(f);
  {
    ZccPvrObj r;
    pvrDevOpen_t q = request(path, 0, 0, pvrClassTape);
    ASSERT_EQ(r.pvrMountVolume(&q), 0);
    EXPECT_EQ(r.pvrBufferSize(), 262144);
    // The ten extra bytes make the read run into the tape mark. It returns RC_NO_MORE with 3 *
    // 65536 = 196608 bytes, although each record fills only a quarter of a 262144-byte block.
    Bytes all(3 * 65536 + 10);
    unsigned got = 0;
    EXPECT_EQ(r.pvrRead(all.data(), all.size(), &got), RC_NO_MORE);
    EXPECT_EQ(got, 3u * 65536);
    all.resize(got);
    EXPECT_TRUE(sameAsVolume(all, 0));
  }
  psTapeUseSystemCalls();
  zte_set_options(nullptr);
}

// A read that fails after two data records: the bytes before it come, then 4205 on this
// and every later read (never a wait), with one block or three.
TEST_F(PvrReader, AFailedTapeReadFailsEveryLaterReadToo) {
  psTapeCalls = {zte_open, zte_read, zte_write, zte_ioctl, zte_close};
  zte::ImageWriter w;
  for (const char* l : {"VOL1P00001", "HDR1SET", "HDR2F01000"}) {
    Bytes b = ebcdicLabel(l);
    w.Record(b.data(), b.size());
  }
  w.Mark();
  Bytes block(1000);
  for (int i = 0; i < 4; ++i) {
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>((i * 1000 + k) % 251);
    w.Record(block.data(), block.size());
  }
  w.Mark();
  w.EndOfData();
  std::string path = dir_ + "/E.tap";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(w.Bytes().data(), 1, w.Bytes().size(), f);
  fclose(f);
  for (int buffers : {1, 3}) {
    SCOPED_TRACE(std::to_string(buffers) + " blocks");
    // Entries 1-3 labels, 4 the mark, 5 and 6 data: the third data record fails.
    ASSERT_EQ(zte_set_options("eio_at=7"), 0);
    ZccPvrObj r;
    // The block size equals the record length, so each record fills one block exactly. With one
    // block the failure follows on the same block that carried the data; with three it can be met
    // while good blocks still wait to be read.
    pvrDevOpen_t q = request(path, 1000, buffers, pvrClassTape);
    ASSERT_EQ(r.pvrMountVolume(&q), 0);
    // The read asks for three records while only two can be had, so the failure falls in its
    // middle and the 2000 good bytes come with the error code.
    Bytes all(3000);
    unsigned got = 0;
    EXPECT_EQ(r.pvrRead(all.data(), all.size(), &got), PVR_RC_TAPE_READ);
    EXPECT_EQ(got, 2000u);
    all.resize(got);
    EXPECT_TRUE(sameAsVolume(all, 0));
    // The read thread delivers nothing more after its failure, so the error has to be kept. A
    // reader that forgot it would wait here for a block that never comes.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(r.pvrRead(all.data(), 10, &got), PVR_RC_TAPE_READ);
    // The dismount still succeeds after the failed reads, with the emulator still in place.
    EXPECT_EQ(r.pvrDisMountVolume(), 0);
  }
  psTapeUseSystemCalls();
  zte_set_options(nullptr);
}

}  // namespace
