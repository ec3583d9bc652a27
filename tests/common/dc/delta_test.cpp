/*
 * Checks the writing and reading of sub-file deltas against exact bytes and exact return codes.
 * The object's emit members write single commands (Copy, Add, End), dcHPCPDiff makes a whole delta
 * from two files, and ccBlockCache with dcBlock2Delta makes one from a file of block hashes.
 * dcReconstruct then turns base plus delta back into the changed file, so a round trip exercises
 * writer and reader together. Other tests feed hand-made deltas and signature files to reach the
 * error returns and the windows mapped over the base. Delta files have to be unlinked between
 * runs, because both methods refuse an existing one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dc/checksum.h"
#include "common/dc/dcobject.h"
#include "common/ut/testflag.h"
#include "dctest_util.h"

using namespace dctest;

namespace {

using Bytes = std::string;

// Writes one Copy command through the object and returns its bytes.
Bytes copyBytes(dcObject* o, const std::string& path, uint64_t offset, uint32_t length) {
  // Truncating lets calls share one path: the bytes returned are those of this one command, with
  // no header or End around them.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(o->dcEmitCopy(o, offset, length, fd), 0);
  close(fd);
  return testReadFile(path);
}

class Delta : public SubfileTest {
 protected:
  // The base fixture goes first: the platform services, the global delta object and the option
  // source have to be in place when newObject runs.
  void SetUp() override {
    SubfileTest::SetUp();
    obj = newObject();
    ASSERT_NE(obj, nullptr);
  }
  void TearDown() override {
    // Reverse order of SetUp: the object goes while the option source and the platform services it
    // was made under are still set.
    destroy_dcObject(obj);
    SubfileTest::TearDown();
  }
  // Delta of changed against original by the byte method, rebuilt from original;
  // the rebuilt bytes.
  Bytes roundTripHPCP(const Bytes& original, const Bytes& changed, Bytes* delta = nullptr) {
    const std::string b = dir.file("base"), n = dir.file("new"), d = dir.file("delta"), out = dir.file("out");
    testWriteFile(b, original);
    testWriteFile(n, changed);
    // A delta left by an earlier call in the same test would make dcHPCPDiff return
    // DC_RC_DELTA_EXISTS instead of writing.
    unlink(d.c_str());
    EXPECT_EQ(obj->dcHPCPDiff(obj, b.c_str(), n.c_str(), d.c_str()), 0);
    if (delta) *delta = testReadFile(d);
    // dcReconstruct would overwrite an old result, but with the file gone a failed rebuild cannot
    // pass on the bytes of an earlier round.
    unlink(out.c_str());
    uint64_t size = 0;
    EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0);
    EXPECT_EQ(size, changed.size());
    return testReadFile(out);
  }
  // The same by the block method against the signature of original.
  Bytes roundTripBlock(const Bytes& original, const Bytes& changed, uint32_t blockSize) {
    const std::string b = dir.file("base"), s = dir.file("sig"), n = dir.file("new"), d = dir.file("delta"),
                      out = dir.file("out");
    testWriteFile(b, original);
    testWriteFile(n, changed);
    unlink(s.c_str());
    unlink(d.c_str());
    uint64_t bytes = 0;
    EXPECT_EQ(obj->ccBlockCache(obj, blockSize, b.c_str(), s.c_str(), original.size(), &bytes), 0);
    // Four bytes of block size plus 32 per block, a short last block counting as one: 200000 bytes
    // in blocks of 4096 give 49 hashes and 1572 bytes. An empty original gives just the 4.
    EXPECT_EQ(bytes, 4 + 32 * ((original.size() + blockSize - 1) / blockSize));
    EXPECT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), changed.size()), 0);
    unlink(out.c_str());
    uint64_t size = 0;
    EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0);
    return testReadFile(out);
  }
  dcObject* obj = nullptr;
};

}  // namespace

TEST_F(Delta, CopyCommandForms) {
  struct Row {
    uint64_t offset;
    uint32_t length;
    Bytes bytes;
  };
  // The first byte holds the low 5 bits of the length, the trailing bytes the length divided by
  // 32, and offsets are big-endian. Offset and length together pick the form: 0x80 has a 2-byte
  // offset and no length byte (up to 31), 0xa0 adds one length byte (up to 8191), 0xc0 widens the
  // offset to 3 bytes, 0xe0 has 4 offset and 3 length bytes. So 9000 is 8 + 32 * 281: 0xe8, then
  // 0x119 at the end. Five plus 24 bits make 2^29 - 1 the longest length.
  const Row rows[] = {
      {100, 0, Bytes("\x80\x00\x64", 3)},
      {100, 31, Bytes("\x9f\x00\x64", 3)},
      {100, 32, Bytes("\xa0\x00\x64\x01", 4)},
      {70000, 10, Bytes("\xca\x01\x11\x70\x00", 5)},
      {100, 9000, Bytes("\xe8\x00\x00\x00\x64\x00\x01\x19", 8)},
      {0xFFFF, 8191, Bytes("\xbf\xff\xff\xff", 4)},
      {0x1000000, 1, Bytes("\xe1\x01\x00\x00\x00\x00\x00\x00", 8)},
      {5, (1u << 29) - 1, Bytes("\xff\x00\x00\x00\x05\xff\xff\xff", 8)},
  };
  for (const Row& r : rows) EXPECT_EQ(copyBytes(obj, dir.file("c"), r.offset, r.length), r.bytes) << r.offset;
  const int fd = open(dir.file("c").c_str(), O_RDWR | O_TRUNC);
  EXPECT_EQ(obj->dcEmitCopy(obj, 1ull << 32, 5, fd), DC_RC_WRITE);  // offsets stop at 2^32
  // A bad descriptor has its own code, apart from the DC_RC_WRITE that an offset out of range
  // gives.
  EXPECT_EQ(obj->dcEmitCopy(obj, 0, 5, -1), 109);
  close(fd);
}

TEST_F(Delta, AddCommandsCarryAtMost127Bytes) {
  const Bytes data = randomBytes(254 + 128, 1);
  const int fd = open(dir.file("a").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(obj->dcEmitAdd(obj, 0, 254, reinterpret_cast<const unsigned char*>(data.data()), fd), 0);
  // The offset indexes into data, not into the delta. A run of 128 is the smallest that needs a
  // second command, here one carrying a single byte.
  ASSERT_EQ(obj->dcEmitAdd(obj, 254, 128, reinterpret_cast<const unsigned char*>(data.data()), fd), 0);
  ASSERT_EQ(obj->dcEmitEnd(obj, fd), 0);
  close(fd);
  const Bytes want = Bytes(1, '\x7f') + data.substr(0, 127) + Bytes(1, '\x7f') + data.substr(127, 127) +
                     Bytes(1, '\x7f') + data.substr(254, 127) + Bytes(1, '\x01') + data.substr(381, 1) + Bytes(1, '\0');
  EXPECT_EQ(testReadFile(dir.file("a")), want);
}

// Each 127-byte piece of a long run goes through the object's member, so a replaced
// member sees every Add written.
int (*gRealEmitAdd)(dcObject*, uint32_t, uint32_t, const unsigned char*, int);
int (*gRealBlockEmitAdd)(dcObject*, uint64_t, uint32_t, int, int);
// Lengths in call order, nested calls included; cleared before each of the two methods is tried.
std::vector<uint32_t> gAddLengths;
int countingEmitAdd(dcObject* o, uint32_t offset, uint32_t length, const unsigned char* data, int fd) {
  gAddLengths.push_back(length);
  return gRealEmitAdd(o, offset, length, data, fd);
}
int countingBlockEmitAdd(dcObject* o, uint64_t offset, uint32_t length, int srcFd, int deltaFd) {
  gAddLengths.push_back(length);
  return gRealBlockEmitAdd(o, offset, length, srcFd, deltaFd);
}

TEST_F(Delta, AddPiecesGoThroughTheObjectsMember) {
  const Bytes data = randomBytes(300, 5);
  testWriteFile(dir.file("src"), data);
  gRealEmitAdd = obj->dcEmitAdd;
  gRealBlockEmitAdd = obj->dcBlockEmitAdd;
  obj->dcEmitAdd = countingEmitAdd;
  obj->dcBlockEmitAdd = countingBlockEmitAdd;
  const Bytes want = Bytes(1, '\x7f') + data.substr(0, 127) + Bytes(1, '\x7f') + data.substr(127, 127) +
                     Bytes(1, '\x2e') + data.substr(254, 46);
  for (bool block : {false, true}) {
    gAddLengths.clear();
    const int fd = open(dir.file("a").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int src = open(dir.file("src").c_str(), O_RDONLY);
    if (block)
      ASSERT_EQ(obj->dcBlockEmitAdd(obj, 0, 300, src, fd), 0);
    else
      ASSERT_EQ(obj->dcEmitAdd(obj, 0, 300, reinterpret_cast<const unsigned char*>(data.data()), fd), 0);
    close(src);
    close(fd);
    // 300 is the outer call. It hands the two full pieces back through the member, while the last
    // 46 bytes show up in the file but not as a call of their own.
    EXPECT_EQ(gAddLengths, (std::vector<uint32_t>{300, 127, 127})) << block;
    EXPECT_EQ(testReadFile(dir.file("a")), want) << block;
  }
  obj->dcEmitAdd = gRealEmitAdd;
  obj->dcBlockEmitAdd = gRealBlockEmitAdd;
}

TEST_F(Delta, IdenticalFilesAreOneCopy) {
  struct Row {
    size_t size;
    size_t deltaSize;
  };
  // Two header bytes, one Copy at offset 0 and one End byte. The Copy takes 3 bytes up to length
  // 31, 4 up to 8191 and 8 from 8192 on, hence 6, 7 and 11; the sizes sit on both sides of each
  // limit.
  for (const Row& r : {Row{17, 6}, Row{31, 6}, Row{32, 7}, Row{8191, 7}, Row{8192, 11}}) {
    const Bytes data = randomBytes(r.size, 2);
    Bytes delta;
    EXPECT_EQ(roundTripHPCP(data, data, &delta), data) << r.size;
    EXPECT_EQ(delta.size(), r.deltaSize) << r.size;
    EXPECT_EQ(delta.substr(0, 2), Bytes("\xc5\x01", 2));
    EXPECT_EQ(delta.back(), '\0');
  }
}

TEST_F(Delta, UnmatchedStartThenALongMatch) {
  const Bytes base = randomBytes(5000, 3);
  const Bytes fresh = randomBytes(300, 4);
  Bytes delta;
  EXPECT_EQ(roundTripHPCP(base, fresh + base, &delta), fresh + base);
  // Adds of 127, 127 and 46 bytes, then one Copy of the whole base, then End.
  ASSERT_GE(delta.size(), 2u + 3 + 300 + 1);
  EXPECT_EQ(static_cast<unsigned char>(delta[2]), 127);
  EXPECT_EQ(static_cast<unsigned char>(delta[2 + 128]), 127);
  EXPECT_EQ(static_cast<unsigned char>(delta[2 + 256]), 46);
  // The Copy starts at 2 + 128 + 128 + 47 = 305. Its offset is 0 and its length 5000 is 8 + 32 *
  // 156, which gives 0xa8 and 0x9c.
  EXPECT_EQ(delta.substr(2 + 256 + 47), Bytes("\xa8\x00\x00\x9c", 4) + Bytes(1, '\0'));
}

// Both methods rebuild every kind of change byte for byte.
TEST_F(Delta, ChangesRebuildExactly) {
  const Bytes base = randomBytes(200000, 5);
  const Bytes text = [] {
    // The text repeats every 45 bytes, so a piece of it matches at many places in the original;
    // random data hardly tests that choice.
    Bytes t;
    while (t.size() < 150000) t += "the quick brown fox jumps over the lazy dog; ";
    return t;
  }();
  struct Change {
    const char* name;
    Bytes original;
    Bytes changed;
  };
  const std::vector<Change> changes = {
      {"insert", base, base.substr(0, 50000) + "INSERTED BYTES" + base.substr(50000)},
      {"delete", base, base.substr(0, 70000) + base.substr(71000)},
      {"overwrite", base, base.substr(0, 1000) + randomBytes(4096, 6) + base.substr(5096)},
      {"append", base, base + randomBytes(10000, 7)},
      {"truncate", base, base.substr(0, 123456)},
      {"identical", base, base},
      {"empty", base, ""},
      {"from empty", "", base.substr(0, 5000)},
      {"text edit", text, text.substr(0, 2000) + "fox" + text.substr(2100)},
  };
  for (const Change& c : changes) {
    EXPECT_EQ(roundTripHPCP(c.original, c.changed), c.changed) << c.name << " (byte)";
    // 200000 bytes leave a short last block of 3392 with size 4096 and divide evenly with 1000, so
    // both endings of the signature file are covered.
    for (uint32_t bs : {4096u, 1000u}) {
      EXPECT_EQ(roundTripBlock(c.original, c.changed, bs), c.changed) << c.name << " (block " << bs << ")";
    }
  }
}

TEST_F(Delta, BlockMethodCopiesUnchangedBlocks) {
  const Bytes base = randomBytes(4096 * 10, 8);
  Bytes changed = base;
  changed[4096 * 3 + 7] ^= 1;  // one block differs
  const std::string b = dir.file("base"), s = dir.file("sig"), n = dir.file("new"), d = dir.file("delta");
  testWriteFile(b, base);
  testWriteFile(n, changed);
  uint64_t bytes = 0;
  ASSERT_EQ(obj->ccBlockCache(obj, 4096, b.c_str(), s.c_str(), base.size(), &bytes), 0);
  // Signature file: block size, then the hash of each block seeded with 0x9E3779B9.
  const Bytes sig = testReadFile(s);
  ASSERT_EQ(sig.size(), 4u + 320u);
  // The block size 4096 (0x1000) is stored low byte first, unlike the big-endian offsets in the
  // delta commands.
  EXPECT_EQ(sig.substr(0, 4), Bytes("\x00\x10\x00\x00", 4));
  uint32_t h[8];
  dsHashSeed(h);
  // Takes the second block, so the comparison also proves that hashes lie 32 bytes apart in block
  // order. The seed must be set before the hash runs, since h carries the state.
  dsHash64(reinterpret_cast<const unsigned char*>(base.data()) + 4096, 4096, h);
  EXPECT_EQ(sig.substr(4 + 32, 32), Bytes(reinterpret_cast<char*>(h), 32));
  ASSERT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), changed.size()), 0);
  // 9 Copies of 4,096 bytes (4 bytes each below offset 65,536), 32 Adds of 127 bytes
  // and one of 32 for the changed block, End.
  const Bytes delta = testReadFile(d);
  // Neighbouring unchanged blocks are not merged into one longer Copy. The changed block costs all
  // its 4096 bytes for one flipped bit: 32 * 127 + 32, each Add with one command byte, so the
  // total is 4168.
  EXPECT_EQ(delta.size(), 2u + 9 * 4 + 32 * 128 + 33 + 1);
  // A new file longer than the base: the blocks past the signatures are Adds.
  unlink(d.c_str());
  testWriteFile(n, base + randomBytes(100, 9));
  ASSERT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), base.size() + 100), 0);
  // The signature file still describes the old base. Its ten blocks become Copies, and the 100
  // extra bytes one Add of 101 bytes.
  EXPECT_EQ(testReadFile(d).size(), 2u + 10 * 4 + 101 + 1);
}

TEST_F(Delta, EmptyBlockDeltaAndExistingDeltaFile) {
  const std::string s = dir.file("sig"), n = dir.file("new"), d = dir.file("delta");
  // A block size with no hashes after it is a valid signature file, the one an empty base gives.
  // An empty new file is valid too, unlike one that is missing.
  testWriteFile(s, Bytes("\x00\x10\x00\x00", 4));
  testWriteFile(n, "");
  ASSERT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), 0), 0);
  EXPECT_EQ(testReadFile(d), Bytes("\xc5\x01\x00", 3));
  // An existing delta file is neither overwritten nor removed.
  testWriteFile(d, "keep");
  EXPECT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), 0), DC_RC_DELTA_EXISTS);
  // The first argument hardly matters here: the existing delta file decides the result for both
  // methods.
  EXPECT_EQ(obj->dcHPCPDiff(obj, s.c_str(), n.c_str(), d.c_str()), DC_RC_DELTA_EXISTS);
  EXPECT_EQ(testReadFile(d), "keep");
}

TEST_F(Delta, DamagedSignatureFiles) {
  const std::string s = dir.file("sig"), n = dir.file("new"), d = dir.file("delta");
  testWriteFile(n, randomBytes(10000, 10));
  struct Row {
    const char* name;
    Bytes sig;
    int rc;
  };
  // The cut signature holds 20 of the 32 bytes of a hash. Ending on a whole hash is no damage:
  // BlockMethodCopiesUnchangedBlocks relies on that for a new file longer than its base.
  const Row rows[] = {{"no block size", Bytes("\x00\x10", 2), DC_RC_DELTA_SHORT},
                      {"block size 0", Bytes(4, '\0'), DC_RC_DELTA_SHORT},
                      {"cut signature", Bytes("\x00\x10\x00\x00", 4) + Bytes(20, 'x'), DC_RC_DELTA_SHORT}};
  for (const Row& r : rows) {
    testWriteFile(s, r.sig);
    EXPECT_EQ(obj->dcBlock2Delta(obj, s.c_str(), n.c_str(), d.c_str(), 10000), r.rc) << r.name;
    // The loop does not unlink the delta itself, so a leftover would also turn the next row's code
    // into DC_RC_DELTA_EXISTS.
    EXPECT_EQ(fileSize(d), -1) << r.name;  // the partial delta is gone
  }
  EXPECT_EQ(obj->dcBlock2Delta(obj, dir.file("nosig").c_str(), n.c_str(), d.c_str(), 10000), DC_RC_MAP);
  EXPECT_EQ(fileSize(d), -1);
}

TEST_F(Delta, UnmappableNewFileIsAFailure) {
  const std::string b = dir.file("base"), d = dir.file("delta");
  testWriteFile(b, randomBytes(1000, 11));
  EXPECT_EQ(obj->dcHPCPDiff(obj, b.c_str(), dir.file("missing").c_str(), d.c_str()), DC_RC_MAP);
  EXPECT_EQ(fileSize(d), -1);
}

// Deltas are outside input: damage is reported, never read past.
TEST_F(Delta, DamagedDeltas) {
  const Bytes base = randomBytes(1000, 12);
  const std::string b = dir.file("base"), d = dir.file("delta"), out = dir.file("out");
  testWriteFile(b, base);
  struct Row {
    const char* name;
    Bytes delta;
    int rc;
  };
  // The header rows fail before any command is read, the short rows run out inside a command or
  // before End. 0x8a at 0x03e0 copies 10 bytes from 992, which ends at 1002 in a base of 1000. The
  // last row starts at 0xFFFFFFF0 with length 4 + 32 * 3 = 100: in 32 bits the end would wrap
  // round to 84 and look valid, so the range check needs wider arithmetic.
  const Row rows[] = {
      {"empty", "", DC_RC_BAD_DELTA_HEADER},
      {"one byte", Bytes("\xc5", 1), DC_RC_BAD_DELTA_HEADER},
      {"wrong header", Bytes("\xc4\x01\x00", 3), DC_RC_BAD_DELTA_HEADER},
      {"no command", Bytes("\xc5\x01", 2), DC_RC_DELTA_SHORT},
      {"no end", Bytes("\xc5\x01\x02xy", 5), DC_RC_DELTA_SHORT},
      {"add cut short", Bytes("\xc5\x01\x05xy", 5), DC_RC_DELTA_SHORT},
      {"copy cut short", Bytes("\xc5\x01\xe0\x00", 4), DC_RC_DELTA_SHORT},
      {"copy length 0", Bytes("\xc5\x01\x80\x00\x00\x00", 6), DC_RC_BAD_COPY},
      {"copy beyond base", Bytes("\xc5\x01\x8a\x03\xe0\x00", 6), DC_RC_BAD_COPY},
      {"copy at the end of the offsets", Bytes("\xc5\x01\xe4\xff\xff\xff\xf0\x00\x00\x03\x00", 11), DC_RC_BAD_COPY},
  };
  for (const Row& r : rows) {
    testWriteFile(d, r.delta);
    uint64_t size = 0;
    EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), r.rc) << r.name;
  }
  // Header and End alone: an empty file; a second header byte other than 1 is accepted.
  testWriteFile(d, Bytes("\xc5\x07\x00", 3));
  testWriteFile(out, "old content that is longer");
  // The start value differs from the expected 0, so the call is seen to set it.
  uint64_t size = 99;
  EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(testReadFile(out), "");
  EXPECT_EQ(dcReconstruct(nullptr, d.c_str(), out.c_str(), &size), 109);
}

TEST_F(Delta, ReconstructionWindowsOverTheBase) {
  const Bytes base = randomBytes(5 * 4096 + 100, 13);
  // Copies inside, across and beyond the first window, and one longer than a window.
  Bytes delta("\xc5\x01", 2);
  Bytes want;
  // Appends the command and the bytes it stands for together, which keeps delta and want in step.
  // The commands come from dcEmitCopy, so their forms follow the writer.
  auto copy = [&](uint32_t off, uint32_t len) {
    const std::string p = dir.file("cmd");
    delta += copyBytes(obj, p, off, len);
    want += base.substr(off, len);
  };
  // With windows of 4096 bytes, 10 to 110 stays in the first, 8000 to 8500 crosses 8192, and 4000
  // to 4200 goes backwards and crosses 4096. The 12000 bytes from 100 need several windows, and
  // 20000 to 20480 ends exactly on the last boundary, 100 bytes before the end of the base.
  copy(10, 100);
  copy(8000, 500);
  copy(4000, 200);
  copy(100, 12000);
  copy(20000, 480);
  delta += Bytes(1, '\0');
  const std::string b = dir.file("base"), d = dir.file("delta"), out = dir.file("out");
  testWriteFile(b, base);
  testWriteFile(d, delta);
  // The window size may change how the base is mapped, not the result, even for sizes that are
  // zero or no multiple of a page.
  for (const char* flag : {"DELTARECONMAPSIZE:4096", "DELTARECONMAPSIZE:0", "DELTARECONMAPSIZE:10"}) {
    ASSERT_EQ(trProcTestFlags(flag), 0);
    uint64_t size = 0;
    unlink(out.c_str());
    EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0) << flag;
    EXPECT_EQ(testReadFile(out), want) << flag;
    // Test flags outlast the test object, so they are cleared before the next size is set and
    // before another test runs.
    trClearTestFlags();
  }
}

// The very first Copy may lie beyond the first window: the window moves to it.
TEST_F(Delta, FirstCopyBeyondTheFirstWindow) {
  const Bytes base = randomBytes(5 * 4096 + 100, 21);
  Bytes delta("\xc5\x01", 2);
  // With 4096-byte windows offset 9000 lies in the third one; the second Copy then has to move
  // back and span two windows.
  delta += copyBytes(obj, dir.file("cmd"), 9000, 300);
  delta += copyBytes(obj, dir.file("cmd"), 4000, 200);
  delta += Bytes(1, '\0');
  const std::string b = dir.file("base"), d = dir.file("delta"), out = dir.file("out");
  testWriteFile(b, base);
  testWriteFile(d, delta);
  ASSERT_EQ(trProcTestFlags("DELTARECONMAPSIZE:4096"), 0);
  uint64_t size = 0;
  EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0);
  trClearTestFlags();
  EXPECT_EQ(size, 500u);
  EXPECT_EQ(testReadFile(out), base.substr(9000, 300) + base.substr(4000, 200));
}

// A base of 4 GiB or more still rebuilds: Copies reach its first 4 GiB, windowed.
TEST_F(Delta, BaseOfFourGiBOrMoreRebuilds) {
  const std::string b = dir.file("base"), d = dir.file("delta"), out = dir.file("out");
  const int fd = open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Cut to 32 bits this size would read as 8192, and the Copy from 0xFFFFF000 would seem to lie
  // beyond the base. Being sparse, the file takes hardly any disk space.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(0x100000000ll + 8192)), 0);  // sparse
  ASSERT_EQ(pwrite(fd, "tail", 4, static_cast<off_t>(0xFFFFF000ll)), 4);
  close(fd);
  Bytes delta("\xc5\x01", 2);
  delta += copyBytes(obj, dir.file("cmd"), 0xFFFFF000u, 4);
  // Moves back to the start of the file, where the hole reads as zeros: the three zero bytes after
  // "tail".
  delta += copyBytes(obj, dir.file("cmd"), 10, 3);
  delta += Bytes(1, '\0');
  testWriteFile(d, delta);
  uint64_t size = 0;
  EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), 0);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(testReadFile(out), Bytes("tail\0\0\0", 7));
}

TEST_F(Delta, StubAndTemplateCopies) {
  const Bytes base = randomBytes(30000, 14);
  const std::string b = dir.file("base"), out = dir.file("out"), t = dir.file("tmpl");
  testWriteFile(b, base);
  testWriteFile(out, Bytes(50000, 'x'));
  uint64_t size = 0;
  EXPECT_EQ(dcReconstructStub(b.c_str(), out.c_str(), &size), 0);
  EXPECT_EQ(size, base.size());
  // Compares just the first 30000 bytes; what becomes of the older, longer content behind them is
  // left open here.
  EXPECT_EQ(testReadFile(out).substr(0, base.size()), base);
  EXPECT_EQ(dcReconCopyToTemplate(b.c_str(), t.c_str()), 0);
  EXPECT_EQ(testReadFile(t), base);
  EXPECT_EQ(dcReconCopyToTemplate(dir.file("missing").c_str(), t.c_str()), DC_RC_COPY);
  testWriteFile(b, "");
  EXPECT_EQ(dcReconstructStub(b.c_str(), out.c_str(), &size), DC_RC_BAD_COPY);  // nothing written
}

// On the designed host the mapping services answer "none": every method stops there.
TEST(DeltaPlatform, WithoutTheRealServicesNothingMaps) {
  TempDir dir;
  psSetDeltaPlatform(0);
  const std::string b = dir.file("base"), d = dir.file("delta"), out = dir.file("out");
  testWriteFile(b, "0123456789abcdefghij");
  testWriteFile(d, Bytes("\xc5\x01\x00", 3));
  uint64_t size = 0;
  // This delta is well formed and copies nothing, yet the call fails: mapping comes before any
  // command is looked at.
  EXPECT_EQ(dcReconstruct(b.c_str(), d.c_str(), out.c_str(), &size), DC_RC_MAP);
}
