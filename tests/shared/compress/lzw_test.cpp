#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/ut/testflag.h"
#include "shared/compress/cmlzw.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::string;

// Piece sizes for a stream: each call's size from the pattern, cycling.
using Pattern = std::vector<uint32_t>;

Bytes compressWith(const Bytes& in, int maxBits, const Pattern& inPieces, uint32_t outSize) {
  cmCompress_t* c = cmNewCompression();
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(c->cmInitCompress(c, static_cast<uint16_t>(maxBits)), 0);
  Bytes result;
  std::vector<unsigned char> out(outSize);
  size_t pos = 0, piece = 0;
  uint32_t len = 0;
  const unsigned char* cur = nullptr;
  auto nextInput = [&]() {
    if (pos >= in.size()) {
      cur = nullptr;
      len = 0;
      return;
    }
    len = static_cast<uint32_t>(std::min<size_t>(inPieces[piece++ % inPieces.size()], in.size() - pos));
    cur = reinterpret_cast<const unsigned char*>(in.data()) + pos;
    pos += len;
  };
  nextInput();
  for (int guard = 0; guard < 100000000; ++guard) {
    uint32_t act = 0;
    int32_t status = 0;
    const int rc = c->cmCompressData(c, cur, len, out.data(), outSize, &act, &status);
    if (rc == 121) {
      EXPECT_EQ(status, CM_FINISHED);
      break;
    }
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    if (status == CM_OUTPUT_FULL) {
      result.append(reinterpret_cast<char*>(out.data()), act);
    } else if (status == CM_NEED_INPUT) {
      nextInput();
    }
  }
  cmDeleteCompression(c);
  return result;
}

Bytes compressAll(const Bytes& in, int maxBits = 12) { return compressWith(in, maxBits, {1u << 20}, 1u << 16); }

// Expands stream in input pieces (the header first in headerPiece bytes) into output
// buffers of outSize bytes; *rc gets the first error code (0 when none).
Bytes expandWith(const Bytes& stream, int maxBits, const Pattern& inPieces, uint32_t outSize, int* rc,
                 uint32_t headerPiece = 0) {
  cmExpand_t* e = cmNewExpansion();
  EXPECT_EQ(e->cmInitExpand(e, static_cast<uint16_t>(maxBits)), 0);
  Bytes result;
  std::vector<unsigned char> out(outSize);
  size_t pos = 0, piece = 0;
  const unsigned char* cur = nullptr;
  uint32_t len = 0;
  auto nextInput = [&]() {
    if (pos >= stream.size()) {
      cur = nullptr;
      len = 0;
      return;
    }
    size_t want = headerPiece && pos == 0 ? headerPiece : inPieces[piece++ % inPieces.size()];
    len = static_cast<uint32_t>(std::min(want, stream.size() - pos));
    cur = reinterpret_cast<const unsigned char*>(stream.data()) + pos;
    pos += len;
  };
  nextInput();
  *rc = 0;
  for (int guard = 0; guard < 100000000; ++guard) {
    uint32_t act = 0;
    int32_t status = 0;
    const int r = e->cmExpandData(e, cur, len, out.data(), outSize, &act, &status);
    if (r == 121) break;
    if (r != 0) {
      *rc = r;
      break;
    }
    if (status == CM_OUTPUT_FULL) {
      result.append(reinterpret_cast<char*>(out.data()), act);
    } else if (status == CM_NEED_INPUT) {
      // After need-input the same output buffer continues: take its bytes only with
      // the output-full report.
      nextInput();
    }
  }
  cmDeleteExpansion(e);
  return result;
}

Bytes expandAll(const Bytes& stream, int* rc, int maxBits = 16) {
  return expandWith(stream, maxBits, {1u << 20}, 1u << 16, rc);
}

// Runs the system's compress program over data with args; its standard output.
Bytes runCompress(const std::vector<std::string>& args, const Bytes& data) {
  char inName[] = "/tmp/lzwtest.in.XXXXXX";
  char outName[] = "/tmp/lzwtest.out.XXXXXX";
  const int inFd = mkstemp(inName);
  const int outFd = mkstemp(outName);
  if (inFd < 0 || outFd < 0) return "";
  if (write(inFd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return "";
  lseek(inFd, 0, SEEK_SET);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inFd, 0);
    dup2(outFd, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("compress"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("compress", argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  close(inFd);
  close(outFd);
  Bytes out = testReadFile(outName);
  unlink(inName);
  unlink(outName);
  return out;
}

Bytes withHeader(const Bytes& s, unsigned char a, unsigned char b, unsigned char flags) {
  if (s.size() < 3) return s;
  Bytes r = s;
  r[0] = static_cast<char>(a);
  r[1] = static_cast<char>(b);
  r[2] = static_cast<char>(flags);
  return r;
}

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n, '\0');
  for (char& c : b) c = static_cast<char>(rng());
  return b;
}

Bytes text(size_t n) {
  static const char* words[] = {"backup ", "restore ", "archive ", "the ", "file ", "space ", "node ", "server\n",
                                "object ", "delta "};
  std::mt19937 rng(7);
  Bytes t;
  while (t.size() < n) t += words[rng() % 10];
  t.resize(n);
  return t;
}

Bytes mixed(size_t n) {
  Bytes m = text(n / 3) + randomBytes(n / 3, 3);
  for (size_t i = m.size(); i < n; ++i) m += static_cast<char>((i * 7) % 251 < 200 ? 0 : i);
  return m;
}

// Binary records as backup data holds them: a counter, a small value and padding.
Bytes records(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes r;
  for (uint32_t k = 1; r.size() < n; ++k) {
    unsigned char rec[32] = {};
    std::memcpy(rec, &k, sizeof k);
    rec[8] = static_cast<unsigned char>(rng() % 8);
    rec[12] = 0x7F;
    r.append(reinterpret_cast<char*>(rec), sizeof rec);
  }
  r.resize(n);
  return r;
}

// Inputs that never fill the 4,096-entry table at 12 bits.
std::vector<std::pair<std::string, Bytes>> smallInputs() {
  Bytes all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  return {{"one byte", "a"},          {"two bytes", "ab"},        {"run", Bytes(3000, 'x')},
          {"every byte", all},        {"text", text(2500)},       {"random", randomBytes(1500, 1)},
          {"kwkwk", "abababababababa"}, {"zeros", Bytes(20000, '\0')}};
}

bool haveCompress() { return std::system("command -v compress >/dev/null 2>&1") == 0; }

}  // namespace

TEST(Lzw, EmptyInputGivesNoBytes) {
  cmCompress_t* c = cmNewCompression();
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  unsigned char out[16];
  uint32_t act = 99;
  int32_t status = 0;
  EXPECT_EQ(c->cmCompressData(c, nullptr, 0, out, sizeof out, &act, &status), 121);
  EXPECT_EQ(status, CM_FINISHED);
  EXPECT_EQ(act, 0u);
  cmDeleteCompression(c);
}

// The stream of empty input has no bytes; expanded, it asks for input and yields
// nothing, also at its end.
TEST(Lzw, AnEmptyStreamExpandsToNothing) {
  cmExpand_t* e = cmNewExpansion();
  ASSERT_EQ(e->cmInitExpand(e, 16), 0);
  unsigned char out[16];
  for (int call = 0; call < 2; ++call) {
    uint32_t act = 7;
    int32_t status = 0;
    EXPECT_EQ(e->cmExpandData(e, nullptr, 0, out, sizeof out, &act, &status), 0) << call;
    EXPECT_EQ(status, CM_NEED_INPUT) << call;
    EXPECT_EQ(act, 7u) << call;
  }
  // Still at its start: a stream given now is read from its header.
  const Bytes stream = compressAll("abc");
  uint32_t act = 0;
  int32_t status = 0;
  ASSERT_EQ(e->cmExpandData(e, reinterpret_cast<const unsigned char*>(stream.data()),
                            static_cast<uint32_t>(stream.size()), out, sizeof out, &act, &status),
            0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  EXPECT_EQ(e->cmExpandData(e, nullptr, 0, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_OUTPUT_FULL);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(out), act), "abc");
  cmDeleteExpansion(e);
}

// Ended and not initialised again, the compressor refuses input: it does not report
// a finished empty stream for it.
TEST(Lzw, AnEndedCompressorRefusesInput) {
  cmCompress_t* c = cmNewCompression();
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  c->cmEndCompress(c);
  unsigned char out[16];
  uint32_t act = 0;
  int32_t status = 0;
  const unsigned char a = 'a';
  EXPECT_EQ(c->cmCompressData(c, &a, 1, out, sizeof out, &act, &status), 114);
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  EXPECT_EQ(c->cmCompressData(c, &a, 1, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  cmDeleteCompression(c);
}

TEST(Lzw, OneByteIsHeaderAndOneNineBitCode) {
  cmCompress_t* c = cmNewCompression();
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  unsigned char out[16];
  uint32_t act = 0;
  int32_t status = 0;
  const unsigned char a = 'a';
  ASSERT_EQ(c->cmCompressData(c, &a, 1, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  EXPECT_EQ(act, 3u);
  ASSERT_EQ(c->cmCompressData(c, nullptr, 0, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_OUTPUT_FULL);
  ASSERT_EQ(act, 5u);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(out), 5), Bytes("\xf1\xd9\xcc\x61\x00", 5));
  EXPECT_EQ(c->cmCompressData(c, nullptr, 0, out, sizeof out, &act, &status), 121);
  EXPECT_EQ(status, CM_FINISHED);
  cmDeleteCompression(c);
}

TEST(Lzw, EqualsTheSystemCompressorWhileTheTableHasRoom) {
  ASSERT_TRUE(haveCompress()) << "compress is missing (Debian ncompress, in scripts/deps.txt)";
  for (const auto& [name, data] : smallInputs()) {
    const Bytes ours = compressAll(data);
    const Bytes theirs = runCompress({"-b", "12", "-c"}, data);
    EXPECT_EQ(ours, withHeader(theirs, 0xF1, 0xD9, 0xCC)) << name;
  }
}

TEST(Lzw, FirstPayloadBytesEqualTheSystemCompressorForEveryInput) {
  ASSERT_TRUE(haveCompress()) << "compress is missing (Debian ncompress, in scripts/deps.txt)";
  for (const auto& [name, data] :
       std::vector<std::pair<std::string, Bytes>>{{"random", randomBytes(200000, 9)}, {"text", text(300000)},
                                                  {"mixed", mixed(400000)}, {"records", records(400000, 3)}}) {
    const Bytes ours = compressAll(data);
    const Bytes theirs = runCompress({"-b", "12", "-c"}, data);
    ASSERT_GT(ours.size(), 3u + 5408u) << name;
    ASSERT_GT(theirs.size(), 3u + 5408u) << name;
    EXPECT_EQ(ours.substr(3, 5408), theirs.substr(3, 5408)) << name;
  }
}

TEST(Lzw, ClearCodeFillsAGroupOfItsOwn) {
  const Bytes data = randomBytes(100000, 5);
  const Bytes s = compressAll(data);
  ASSERT_GT(s.size(), 3u + 5408u + 14u);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + 3;
  // 256 full 12-bit groups end at payload byte 5408; the clear code (256) opens the
  // next 12-byte group.
  EXPECT_EQ(p[5408], 0x00);
  EXPECT_EQ(p[5409] & 0x0F, 0x01);
  // The next code is a 9-bit literal at the start of the following group.
  const unsigned code = p[5420] | ((p[5421] & 1u) << 8);
  int rc = 0;
  const Bytes back = expandAll(s, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(back, data);
  EXPECT_LT(code, 256u);
}

TEST(Lzw, SystemDecompressorRestoresOurStreams) {
  ASSERT_TRUE(haveCompress()) << "compress is missing (Debian ncompress, in scripts/deps.txt)";
  for (const auto& [name, data] : std::vector<std::pair<std::string, Bytes>>{
           {"text", text(300000)}, {"random", randomBytes(150000, 2)}, {"mixed", mixed(500000)}, {"one", "z"},
           {"records", records(700000, 5)}, {"zeros", Bytes(400000, '\0')}}) {
    const Bytes ours = compressAll(data);
    EXPECT_EQ(runCompress({"-d", "-c"}, withHeader(ours, 0x1F, 0x9D, 0x8C)), data) << name;
  }
}

TEST(Lzw, ExpanderReadsTheSystemCompressorsStreams) {
  ASSERT_TRUE(haveCompress()) << "compress is missing (Debian ncompress, in scripts/deps.txt)";
  for (const auto& [bits, flags] : std::vector<std::pair<int, unsigned char>>{{12, 0xCC}, {16, 0xD0}}) {
    for (const auto& [name, data] : std::vector<std::pair<std::string, Bytes>>{
             {"text", text(400000)}, {"random", randomBytes(100000, 4)}, {"mixed", mixed(600000)}}) {
      const Bytes theirs = runCompress({"-b", std::to_string(bits), "-c"}, data);
      int rc = -1;
      EXPECT_EQ(expandAll(withHeader(theirs, 0xF1, 0xD9, flags), &rc), data) << name << " " << bits;
      EXPECT_EQ(rc, 0) << name << " " << bits;
    }
  }
}

TEST(Lzw, RoundTripsAtEveryWidth) {
  const Bytes data = mixed(200000);
  for (int bits = 9; bits <= 12; ++bits) {
    const Bytes s = compressAll(data, bits);
    EXPECT_EQ(static_cast<unsigned char>(s[2]), 0xC0 | bits);
    int rc = -1;
    EXPECT_EQ(expandAll(s, &rc, bits), data) << bits;
    EXPECT_EQ(rc, 0);
  }
}

TEST(Lzw, PiecesOfAnySizeGiveTheSameStream) {
  const Bytes data = mixed(60000);
  const Bytes whole = compressAll(data);
  const std::vector<std::pair<Pattern, uint32_t>> splits = {
      {{1}, 13}, {{7}, 13}, {{4096}, 13}, {{1, 2, 3, 500, 7}, 29}, {{65536}, 13}, {{3}, 100000}};
  for (const auto& [pattern, outSize] : splits) {
    EXPECT_EQ(compressWith(data, 12, pattern, outSize), whole) << pattern[0] << "/" << outSize;
  }
  for (const auto& [pattern, outSize] :
       std::vector<std::pair<Pattern, uint32_t>>{{{1}, 1}, {{2}, 1}, {{5, 1, 9}, 1}, {{4095}, 7}, {{1}, 65536}}) {
    int rc = -1;
    EXPECT_EQ(expandWith(whole, 16, pattern, outSize, &rc, 4), data) << pattern[0] << "/" << outSize;
    EXPECT_EQ(rc, 0);
  }
  // The header itself may arrive in pieces.
  for (uint32_t head : {1u, 2u, 3u}) {
    int rc = -1;
    EXPECT_EQ(expandWith(whole, 16, {1000}, 4096, &rc, head), data) << head;
    EXPECT_EQ(rc, 0);
  }
}

TEST(Lzw, BadStreams) {
  const Bytes good = compressAll(text(1000));
  int rc = 0;
  expandAll(withHeader(good, 0x1F, 0x9D, 0xCC), &rc);
  EXPECT_EQ(rc, 129);
  expandAll(Bytes("\xf1", 1), &rc);
  EXPECT_EQ(rc, 129);
  expandAll(Bytes("\xf1\xd9", 2), &rc);  // a header cut short
  EXPECT_EQ(rc, 129);
  expandAll(withHeader(good, 0xF1, 0xD9, 0xCD), &rc, 12);  // 13 bits for a 12-bit expander
  EXPECT_EQ(rc, 130);
  expandAll(withHeader(good, 0xF1, 0xD9, 0xD1), &rc, 16);
  EXPECT_EQ(rc, 130);
}

namespace {

// Packs codes by hand: least significant bit first, groups of eight codes of the
// current width, a group closed where closeAfter says (index of the last code in it).
struct Packer {
  Bytes out;
  std::vector<unsigned char> group;
  int bitPos = 0;
  int width = 9;
  void code(unsigned c) {
    if (group.empty()) group.assign(width, 0);
    for (int b = 0; b < width; ++b) {
      if (c & (1u << b)) group[(bitPos + b) / 8] |= static_cast<unsigned char>(1u << ((bitPos + b) % 8));
    }
    bitPos += width;
    if (bitPos == 8 * width) close(static_cast<size_t>(width));
  }
  // Ends the group after its first n bytes (the rest as given by pad).
  void close(size_t n, const Bytes& pad = "") {
    Bytes g(reinterpret_cast<char*>(group.data()), group.size());
    for (size_t i = 0; i < pad.size() && i + n < g.size(); ++i) g[n + i] = pad[i];
    out += g.substr(0, n + std::min(pad.size(), g.size() - n));
    group.clear();
    bitPos = 0;
  }
  Bytes finish() {
    if (!group.empty()) close(static_cast<size_t>((bitPos + 7) / 8));
    return out;
  }
};

// A 9-bit stream: 256 literal codes (32 full groups), a clear code, then literals.
// pad decides what follows the clear code's two bytes inside its group.
Bytes nineBitStream(unsigned char flags, int padding, Bytes* expect) {
  Packer p;
  Bytes want;
  for (int i = 0; i < 256; ++i) {
    const unsigned char c = static_cast<unsigned char>('a' + (i * 7) % 26);
    p.code(c);
    want += static_cast<char>(c);
  }
  const Bytes lastGroup = p.out.substr(p.out.size() - 9);
  p.code(256);
  if (padding == 1) {
    p.close(2, lastGroup.substr(2));  // padded with the preceding group's bytes
  } else if (padding == 0) {
    p.close(2);  // not padded: the next codes follow at once
  }
  for (int i = 0; i < 12; ++i) {
    const unsigned char c = static_cast<unsigned char>('A' + i);
    p.code(c);
    want += static_cast<char>(c);
  }
  *expect = want;
  return Bytes("\xf1\xd9", 2) + static_cast<char>(flags) + p.finish();
}

}  // namespace

TEST(Lzw, VersionOneClearGroups) {
  Bytes want;
  int rc = -1;
  // Version 1 (bit 6 clear), clear group padded with the preceding group's bytes.
  Bytes padded = nineBitStream(0x89, 1, &want);
  EXPECT_EQ(expandAll(padded, &rc), want);
  EXPECT_EQ(rc, 0);
  // The same stream marked version 2 reads the same.
  padded[2] = static_cast<char>(0xC9);
  EXPECT_EQ(expandAll(padded, &rc), want);
  // Version 1 whose clear group was not padded: the bytes after the clear code are
  // the next codes.
  const Bytes unpadded = nineBitStream(0x89, 0, &want);
  EXPECT_EQ(expandAll(unpadded, &rc), want);
  EXPECT_EQ(rc, 0);
  for (uint32_t piece : {1u, 3u, 10u}) {
    EXPECT_EQ(expandWith(unpadded, 16, {piece}, 1, &rc, 4), want) << piece;
  }
}

TEST(Lzw, LoopingStringTableIsAStackOverflow) {
  Packer p;
  for (unsigned c : {97u, 98u, 257u}) p.code(c);
  p.code(256);
  p.close(9);
  for (unsigned c : {256u, 257u, 257u}) p.code(c);
  const Bytes s = Bytes("\xf1\xd9\xc9", 3) + p.finish();
  int rc = 0;
  expandAll(s, &rc);
  EXPECT_EQ(rc, 176);
}

TEST(Lzw, OutOfSequenceCodesUpToTheTestLimit) {
  Packer p;
  for (unsigned c : {97u, 300u, 301u, 302u, 98u}) p.code(c);
  const Bytes s = Bytes("\xf1\xd9\xcc", 3) + p.finish();
  int rc = -1;
  const Bytes out = expandAll(s, &rc);
  EXPECT_EQ(rc, 0);  // replaced by the next free code, expansion goes on
  EXPECT_FALSE(out.empty());
  ASSERT_EQ(trProcTestFlags("EXPANSIONRETRYLIMIT:1"), 0);
  expandAll(s, &rc);
  EXPECT_EQ(rc, 176);
  trClearTestFlags();
}

// The limit counts the codes out of sequence of the whole process: streams that each
// stay within it fail once their sum passes it, on new expanders and on one expander
// started anew alike.
TEST(Lzw, TheOutOfSequenceLimitCountsForTheProcess) {
  Packer p;
  for (unsigned c : {97u, 300u, 98u}) p.code(c);
  const Bytes s = Bytes("\xf1\xd9\xcc", 3) + p.finish();
  ASSERT_EQ(trProcTestFlags("EXPANSIONRETRYLIMIT:5"), 0);
  // Each stream adds one code out of sequence; the count of earlier tests is below
  // the limit or past it, so at most six streams reach it.
  int failedAt = -1;
  for (int i = 0; i < 7 && failedAt < 0; i++) {
    int rc = -1;
    expandAll(s, &rc);
    if (rc == 176) failedAt = i;
  }
  EXPECT_GE(failedAt, 0) << "streams of one code each never reached a limit of 5";
  cmExpand_t* e = cmNewExpansion();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(e->cmInitExpand(e, 16), 0);
    std::vector<unsigned char> out(1 << 16);
    uint32_t act = 0;
    int32_t status = 0;
    int rc = e->cmExpandData(e, reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(s.size()),
                             out.data(), static_cast<uint32_t>(out.size()), &act, &status);
    if (rc == 0) rc = e->cmExpandData(e, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()), &act, &status);
    EXPECT_EQ(rc, 176) << "stream " << i << " on the expander started anew: the count goes on";
  }
  cmDeleteExpansion(e);
  trClearTestFlags();
  int rc = -1;
  EXPECT_FALSE(expandAll(s, &rc).empty());
  EXPECT_EQ(rc, 0) << "without the flag the count does not matter";
}

TEST(Lzw, ReinitialisingWithMoreBitsGrowsTheTables) {
  const Bytes data = mixed(100000);
  cmCompress_t* c = cmNewCompression();
  ASSERT_EQ(c->cmInitCompress(c, 9), 0);
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  std::vector<unsigned char> out(1 << 20);
  uint32_t act = 0;
  int32_t status = 0;
  ASSERT_EQ(c->cmCompressData(c, reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
                              out.size(), &act, &status),
            0);
  ASSERT_EQ(c->cmCompressData(c, nullptr, 0, out.data(), out.size(), &act, &status), 0);
  cmDeleteCompression(c);
  int rc = -1;
  EXPECT_EQ(expandAll(Bytes(reinterpret_cast<char*>(out.data()), act), &rc), data);

  cmExpand_t* e = cmNewExpansion();
  ASSERT_EQ(e->cmInitExpand(e, 9), 0);
  ASSERT_EQ(e->cmInitExpand(e, 16), 0);
  cmDeleteExpansion(e);
  cmDeleteExpansion(nullptr);
}

namespace {

// A plain encoder of the same stream, written from the format alone: a map for the
// string table; a code overwrites the bytes it reaches (the first above its bit
// offset), the rest of the group keeps earlier bytes; a group is closed (written at
// its whole size) when the width grows or after a clear code.
Bytes referenceStream(const Bytes& in, int maxBits) {
  Bytes out;
  if (in.empty()) return out;
  out += static_cast<char>(0xF1);
  out += static_cast<char>(0xD9);
  out += static_cast<char>(0xC0 | maxBits);
  const uint32_t maxMax = 1u << maxBits;
  auto limit = [&](uint32_t n) { return n >= static_cast<uint32_t>(maxBits) ? maxMax : (1u << n) - 1; };
  std::map<uint32_t, uint32_t> table;
  uint32_t nb = 9, maxCode = limit(9), freeEnt = 257, bits = 0;
  std::vector<unsigned char> group(16, 0);
  auto flush = [&](uint32_t n) {
    out.append(reinterpret_cast<char*>(group.data()), n);
    bits = 0;
  };
  auto put = [&](uint32_t code) {
    const uint32_t first = bits / 8, last = (bits + nb - 1) / 8;
    const uint64_t v = static_cast<uint64_t>(code) << (bits % 8);
    group[first] = static_cast<unsigned char>((group[first] & ((1u << (bits % 8)) - 1)) | (v & 0xFF));
    for (uint32_t k = first + 1; k <= last; ++k) group[k] = static_cast<unsigned char>(v >> (8 * (k - first)));
    bits += nb;
    if (bits == 8 * nb) flush(nb);
    if (freeEnt > maxCode || code == 256) {
      if (bits > 0) flush(nb);
      nb = code == 256 ? 9 : std::min<uint32_t>(nb + 1, maxBits);
      maxCode = limit(nb);
    }
  };
  uint32_t prefix = static_cast<unsigned char>(in[0]);
  for (size_t i = 1; i < in.size(); ++i) {
    const uint32_t c = static_cast<unsigned char>(in[i]);
    const uint32_t key = (c << 16) | prefix;
    const auto it = table.find(key);
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    prefix = c;
    if (freeEnt < maxMax) {
      table[key] = freeEnt++;
    } else {
      table.clear();
      freeEnt = 257;
      put(256);
    }
  }
  put(prefix);
  if (bits > 0) flush((bits + 7) / 8);
  return out;
}

}  // namespace

TEST(Lzw, EqualsAPlainEncoderAcrossManyClears) {
  // Text, records and random bytes: the table fills and is cleared many times.
  const Bytes data = mixed(400000);
  for (int bits = 9; bits <= 12; ++bits) {
    const Bytes ref = referenceStream(data, bits);
    EXPECT_EQ(compressAll(data, bits), ref) << bits;
    EXPECT_EQ(compressWith(data, bits, {1, 3, 4093}, 13), ref) << bits;
  }
  for (const Bytes& small : {Bytes("a"), Bytes("ab"), Bytes(5000, 'x'), Bytes("abababababababab")}) {
    EXPECT_EQ(compressAll(small), referenceStream(small, 12));
  }
}

TEST(Lzw, ASecondStreamOnTheSameObjectForgetsTheFirst) {
  const Bytes a = mixed(150000), b = mixed(90000).substr(1000);
  cmCompress_t* c = cmNewCompression();
  auto run = [&](const Bytes& in, int bits) {
    EXPECT_EQ(c->cmInitCompress(c, static_cast<uint16_t>(bits)), 0);
    std::vector<unsigned char> out(1 << 20);
    uint32_t act = 0;
    int32_t status = 0;
    EXPECT_EQ(c->cmCompressData(c, reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(),
                                out.size(), &act, &status),
              0);
    EXPECT_EQ(c->cmCompressData(c, nullptr, 0, out.data(), out.size(), &act, &status), 0);
    return Bytes(reinterpret_cast<char*>(out.data()), act);
  };
  run(a, 12);
  EXPECT_EQ(run(b, 12), referenceStream(b, 12));
  run(a, 12);
  EXPECT_EQ(run(b, 10), referenceStream(b, 10));
  cmDeleteCompression(c);
}

namespace {

// FNV-1a, 64 bits.
uint64_t digest(const Bytes& b) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char ch : b) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
  return h;
}

}  // namespace

TEST(Lzw, StreamsKeepTheirBytes) {
  // Size and digest of streams pinned when the compressor was first measured; a
  // faster compressor must give the same bytes.
  struct Case {
    const char* name;
    Bytes data;
    int bits;
    size_t size;
    uint64_t digest;
  };
  const Case cases[] = {
      {"text at 12", text(3000000), 12, 519663u, 0xdf78dc9821b992c6ull},
      {"records at 12", records(2000000, 11), 12, 248542u, 0xd010ea49ad0b7e3aull},
      {"random at 12", randomBytes(1500000, 12), 12, 2058502u, 0x21710304b22008f6ull},
      {"mixed at 12", mixed(3000000), 12, 1673810u, 0xb3666f816b43922cull},
      {"mixed at 9", mixed(1000000), 9, 612258u, 0x723b35ce25007e6dull},
      {"mixed at 10", mixed(1000000), 10, 552764u, 0xa9bc59c731249f55ull},
      {"zeros at 12", Bytes(1000000, '\0'), 12, 1820u, 0x00c6bde098abf906ull},
  };
  for (const Case& c : cases) {
    const Bytes s = compressAll(c.data, c.bits);
    EXPECT_EQ(s.size(), c.size) << c.name;
    EXPECT_EQ(digest(s), c.digest) << c.name;
    EXPECT_EQ(compressWith(c.data, c.bits, {1, 3, 4093}, 13), s) << c.name;
  }
}

namespace {

// Inputs at the edges of the stream: nothing, one byte, runs, random bytes of every size
// around the code-width changes (a random byte is about one code) and the first clears.
std::vector<std::pair<std::string, Bytes>> edgeInputs() {
  std::vector<std::pair<std::string, Bytes>> v = {{"empty", Bytes()}, {"one byte", "\x7f"}, {"two bytes", "zz"}};
  for (size_t n : {3u, 17u, 255u, 4096u, 70000u, 1200000u}) v.push_back({"run of " + std::to_string(n), Bytes(n, 'r')});
  Bytes steps;
  for (int k = 0; k < 300; ++k) steps += Bytes(static_cast<size_t>(k % 17 + 1), static_cast<char>('a' + k % 5));
  v.push_back({"short runs", steps});
  const Bytes rnd = randomBytes(40000, 21);
  for (size_t edge : {254u, 766u, 1790u, 3838u, 4094u, 7934u}) {
    for (size_t n = edge - 6; n <= edge + 6; n += 3) v.push_back({"random of " + std::to_string(n), rnd.substr(0, n)});
  }
  v.push_back({"random with many clears", randomBytes(600000, 22)});
  v.push_back({"text with clears", text(900000)});
  v.push_back({"records with clears", records(700000, 23)});
  return v;
}

}  // namespace

TEST(Lzw, EdgeInputsKeepTheirBytesAtEveryWidthAndPiecing) {
  // One digest over all streams, pinned from the encoder as it was before its table changed.
  uint64_t all = 0xcbf29ce484222325ull;
  for (const auto& [name, data] : edgeInputs()) {
    for (int bits = 9; bits <= 12; ++bits) {
      const Bytes s = compressAll(data, bits);
      EXPECT_EQ(s, referenceStream(data, bits)) << name << " at " << bits;
      EXPECT_EQ(compressWith(data, bits, {1, 7, 4093}, 13), s) << name << " at " << bits;
      for (const char ch : s) all = (all ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    }
  }
  EXPECT_EQ(all, 0xf8804e8cbefcd43full);
}
