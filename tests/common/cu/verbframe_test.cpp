// The verb frame: header forms, limits, the CRC verb and the reading of one verb
// with its CRC check, against bytes built by hand from the frame's tables.
#include "common/cu/frame/cuverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(VerbHdr, ShortAndExtendedForms) {
  unsigned char v[12] = {};
  SetVerbHdr(v, 0x14, 4);
  EXPECT_EQ(Bytes(v, v + 4), (Bytes{0x00, 0x04, 0x14, 0xA5}));
  // The array is filled with 0xEE first so that a header byte the setter leaves alone shows up:
  // the zeros expected in bytes 0, 1, 4, 5 and 8 have to come from the call.
  memset(v, 0xEE, sizeof v);
  // Code 300 does not fit the one-byte code field, so the 12-byte form is chosen: the code
  // 0x0000012C stands in bytes 4 to 7 and the length 0x00012345 in bytes 8 to 11.
  SetVerbHdr(v, 300, 0x12345);
  EXPECT_EQ(Bytes(v, v + 12), (Bytes{0, 0, 8, 0xA5, 0, 0, 0x01, 0x2C, 0, 0x01, 0x23, 0x45}));
  EXPECT_EQ(GetVerbCode(v), 300u);
  EXPECT_EQ(GetVerbLen(v), 0x12345u);
  EXPECT_EQ(GetVerbHdrLen(v), 12u);
  // 8 marks the extended form, so code 8 never uses the short one.
  SetVerbHdr(v, 8, 12);
  EXPECT_EQ(v[2], 8);
  EXPECT_EQ(GetFour(v + 4), 8u);
  // Bytes 0-1 of an extended header are not looked at.
  v[0] = 0x7F;
  EXPECT_EQ(GetVerbLen(v), 12u);
}

TEST(VerbFields, SixtyFourBitOrder) {
  unsigned char b[8];
  SetEight(b, 0x0102030405060708UL);
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(GetEight(b), 0x0102030405060708UL);
}

TEST(CrcVerb, AbcAndLayout) {
  EXPECT_EQ(vbCrc(reinterpret_cast<const unsigned char*>("abc"), 3), 0x2C17398Cu);
  unsigned char prot[8] = {0x00, 0x08, 0x07, 0xA5, 'd', 'a', 't', 'a'};
  unsigned char crc[VB_CRC_LEN];
  vbBuildCRCVerb(crc, prot);
  // The CRC runs over the whole protected verb, its 4-byte header included, hence 8 bytes and not
  // only the four of the text.
  uint32_t c = vbCrc(prot, 8);
  // An extended header with the total length 21, the version at byte 12, the CRC high byte first
  // in bytes 13 to 16, and the code of the protected verb, 7, in bytes 17 to 20. The tests below
  // alter bytes 12 and 13 by these offsets.
  Bytes want = {0, 0, 8, 0xA5, 0, 3, 0, 0, 0, 0, 0, 21, 0,
                static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c), 0, 0, 0, 7};
  EXPECT_EQ(Bytes(crc, crc + VB_CRC_LEN), want);
}

// Mode 0 protects nothing, mode 1 the data verbs but not 0x14, mode 2 also 0x14 and 0x300, and
// mode 3 counts as no protection.
TEST(CrcVerb, WhichVerbsAModeProtects) {
  struct Row { unsigned char mode; unsigned code; int want; } rows[] = {
      {0, VB_Data, 0}, {1, VB_Data, 1}, {1, VB_ExtData, 1}, {1, VB_RemoteDataRef, 1}, {1, 0x14, 0},
      {2, 0x14, 1}, {2, 0x300, 1}, {3, VB_Data, 0}};
  for (const Row& r : rows) EXPECT_EQ(vbCrcProtects(r.mode, r.code), r.want) << int(r.mode) << " " << r.code;
}

// ---- Header checks ------------------------------------------------------------

Bytes shortHdr(unsigned len, unsigned char code, unsigned char magic = 0xA5) {
  // The length is written as given, without regard to the four bytes returned, so a row can
  // announce a length no real verb could have, such as 0 or 3.
  return {static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len), code, magic};
}

// Calls the extended setter directly, so the 12-byte form results whatever the code, and the
// announced length may be below 12 or far beyond the bytes that follow.
Bytes extHdr(unsigned code, unsigned len) {
  Bytes b(12);
  SetVerbHdrExt(b.data(), code, len);
  return b;
}

// One header and the conditions it is checked under: whether large buffers are on, and the size of
// the receiving buffer. An rc of 136 means the header is refused.
struct HdrCase {
  const char* name;
  Bytes hdr;
  int large;
  unsigned bufSize;
  int rc;
};

class HeaderCase : public ::testing::TestWithParam<HdrCase> {};

TEST_P(HeaderCase, Check) {
  const HdrCase& c = GetParam();
  unsigned code = 0, len = 0;
  const char* why = nullptr;
  EXPECT_EQ(vbCheckHeader(c.hdr.data(), c.large, c.bufSize, &code, &len, &why), c.rc);
}

// Three bounds meet here. The ordinary limit is 32,768 bytes, or 1,048,576 with large buffers;
// code 0x1B00 is exempt from it and bounded by the buffer alone; and a verb within the limit is
// still refused when the caller's buffer is smaller, as 2,000 bytes are for 1,024.
INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderCase,
    ::testing::Values(
        HdrCase{"ShortAtLimit", shortHdr(32768, 0x20), 0, VB_BUFFER_SIZE, 0},
        HdrCase{"ExtOverLimit", extHdr(0x300, 32769), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"ExtOverLimitLarge", extHdr(0x300, 32769), 1, VB_BUFFER_SIZE, 0},
        HdrCase{"LargeAtLimit", extHdr(0x300, 1048576), 1, VB_BUFFER_SIZE, 0},
        HdrCase{"LargeOverLimit", extHdr(0x300, 1048577), 1, VB_BUFFER_SIZE, 136},
        HdrCase{"BadMagic", shortHdr(4, 0x20, 0xA4), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"ShortBelowHeader", shortHdr(3, 0x20), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"ShortLengthZero", shortHdr(0, 0x20), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"ExtBelowHeader", extHdr(0x300, 11), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"ExtExactHeader", extHdr(0x300, 12), 0, VB_BUFFER_SIZE, 0},
        HdrCase{"PartialObjPastLimit", extHdr(0x1B00, 40000), 0, VB_BUFFER_SIZE, 0},
        HdrCase{"PartialObjAtBuffer", extHdr(0x1B00, VB_BUFFER_SIZE), 0, VB_BUFFER_SIZE, 0},
        HdrCase{"PartialObjPastBuffer", extHdr(0x1B00, VB_BUFFER_SIZE + 1), 0, VB_BUFFER_SIZE, 136},
        HdrCase{"PartialObj32BitLength", extHdr(0x1B00, 0xFFFFFFF0u), 1, VB_BUFFER_SIZE, 136},
        HdrCase{"WithinLimitPastCallerBuffer", shortHdr(2000, 0x20), 0, 1024, 136}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Receiving --------------------------------------------------------------

struct Source {
  Bytes data;
  size_t pos = 0;
  // Compared with a call counter that starts at 0, so the default of -1 never matches and no read
  // is made to fail.
  int failAt = -1;  // read call that fails with -72
  int calls = 0;
};

// Stands in for the connection: a read gives all n bytes or fails with -72 and leaves the position
// where it was, so running out of data looks like a lost connection.
int readSource(void* ctx, unsigned char* buf, unsigned n) {
  Source* s = static_cast<Source*>(ctx);
  if (s->calls++ == s->failAt) return -72;
  if (s->data.size() - s->pos < n) return -72;
  memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  return 0;
}

// Picks the header size by the same rule as the setter, then writes the header last because the
// length has to count the body: verb(7, "abc") is 4 + 3 = 7 bytes long.
Bytes verb(unsigned code, const std::string& body) {
  Bytes v(code > 255 || code == VB_EXT_MARK ? 12 : 4);
  v.insert(v.end(), body.begin(), body.end());
  SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}

// The version is put in after the build, so a verb with an unknown version still carries the right
// CRC and code for prot.
Bytes crcVerbFor(const Bytes& prot, unsigned char ver = 0) {
  Bytes c(VB_CRC_LEN);
  vbBuildCRCVerb(c.data(), prot.data());
  c[12] = ver;
  return c;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct RecvOut {
  int rc, close;
  unsigned char mode;
  Bytes got;
};

// Runs one receive over the wire bytes. The receiver gets a pointer to o.mode, so a mode it
// switches off can be seen in the result.
RecvOut recv(Bytes wire, unsigned char mode = 2, int large = 0, unsigned bufSize = VB_BUFFER_SIZE) {
  Source s{std::move(wire)};
  RecvOut o{0, 0, mode, {}};
  vbRecvArgs a{readSource, &s, large, &o.mode};
  Bytes buf(bufSize);
  o.rc = vbRecvVerb(a, buf.data(), bufSize, &o.close);
  // The length is read from the buffer only after success; after a failure the buffer need not
  // hold a complete header.
  if (o.rc == 0) o.got.assign(buf.begin(), buf.begin() + GetVerbLen(buf.data()));
  return o;
}

TEST(RecvVerb, PlainAndProtected) {
  Bytes ping = verb(0x1D, "");
  RecvOut o = recv(ping);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.got, ping);

  Bytes data = verb(VB_ExtData, std::string(5000, 'x'));
  o = recv(cat({crcVerbFor(data), data}));
  EXPECT_EQ(o.rc, 0);
  // The caller gets the data verb alone; the CRC verb in front of it is used up by the receiver.
  EXPECT_EQ(o.got, data);
}

// The CRC verb announces code 7 but code 8 follows, which gives 113; the right code with a wrong
// CRC gives 236. In both cases the verb was read to its end, so the stream is still in step and
// close stays 0.
TEST(RecvVerb, CrcFailuresKeepTheConnection) {
  Bytes seven = verb(7, "abc"), eight = verb(8, "abc");
  RecvOut o = recv(cat({crcVerbFor(seven), eight}));
  EXPECT_EQ(o.rc, 113);
  EXPECT_EQ(o.close, 0);

  Bytes c = crcVerbFor(seven);
  c[13] ^= 1;  // wrong crcValue
  o = recv(cat({c, seven}));
  EXPECT_EQ(o.rc, 236);
  EXPECT_EQ(o.close, 0);

  Bytes bad = seven;
  bad.back() ^= 0x40;  // the verb changed on the way
  o = recv(cat({crcVerbFor(seven), bad}));
  EXPECT_EQ(o.rc, 236);
}

// The CRC verb announces code 7 and 0x20 follows, yet the result is 0: with an unknown version
// neither the code nor the CRC is compared, and protection is off from then on.
TEST(RecvVerb, UnknownCrcVersionSwitchesModeOff) {
  Bytes seven = verb(7, "abc"), other = verb(0x20, "zz");
  RecvOut o = recv(cat({crcVerbFor(seven, 1), other}), 2);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.got, other);
  EXPECT_EQ(o.mode, 0);
}

TEST(RecvVerb, NestedCrcVerbsBounded) {
  Bytes v = verb(7, "abc");
  Bytes inner = crcVerbFor(v);
  // Two in a row: the outer protects the inner, the inner the verb.
  RecvOut o = recv(cat({crcVerbFor(inner), inner, v}));
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.got, v);
  // A third is refused and closes the connection.
  Bytes mid = crcVerbFor(inner);
  o = recv(cat({crcVerbFor(mid), mid, inner, v}));
  EXPECT_EQ(o.rc, 136);
  EXPECT_EQ(o.close, 1);
}

TEST(RecvVerb, CrcVerbShorterThanItsFields) {
  // The 17 bytes end right after the CRC value, so the protected verb's code in bytes 17 to 20 is
  // missing. The resize makes the real size agree with the announced one, so it is the missing
  // field that is refused and not a short read.
  Bytes c = extHdr(VB_CRC, 17);
  c.resize(17);
  RecvOut o = recv(cat({c, verb(7, "a")}));
  EXPECT_EQ(o.rc, 136);
  EXPECT_EQ(o.close, 1);
}

// The CRC step both receive paths (a byte stream and the pool's whole verbs) run on
// every verb they read: how many verbs it takes, and how it ends.
TEST(CrcStep, EveryPathEndsTheSameWay) {
  Bytes v = verb(7, "abc"), other = verb(8, "abc"), inner = crcVerbFor(v), mid = crcVerbFor(inner);
  Bytes spoilt = crcVerbFor(v);
  spoilt[13] ^= 1;
  Bytes shortCrc = extHdr(VB_CRC, 17);
  shortCrc.resize(17);
  struct Row {
    const char* name;
    std::vector<Bytes> verbs;
    int rc;
    // Counts the verbs handed to the step, the one that ends it included: a third CRC verb in a
    // row is refused on arrival, so used is 3 and the plain verb is never looked at.
    size_t used;
    int close;
  } rows[] = {
      {"PlainVerb", {v}, 0, 1, 0},
      {"CrcThenItsVerb", {inner, v}, 0, 2, 0},
      {"TwoInARow", {mid, inner, v}, 0, 3, 0},
      {"ThirdInARowRefused", {crcVerbFor(mid), mid, inner, v}, 136, 3, 1},
      {"ShortCrcRefused", {shortCrc, v}, 136, 1, 1},
      {"NotTheVerbAnnounced", {inner, other}, 113, 2, 0},
      {"CrcMismatch", {spoilt, v}, 236, 2, 0},
  };
  for (const Row& r : rows) {
    // The state carries what the last CRC verb announced from one call to the next, so each row
    // starts with a new one.
    vbCrcState st;
    unsigned char mode = 2;
    int rc = 0, close = 0;
    size_t used = 0;
    bool more = true;
    // The size test ends the loop if the step keeps asking for more after the row's last verb; the
    // check of more below then reports it.
    while (rc == 0 && more && used < r.verbs.size()) {
      const Bytes& b = r.verbs[used++];
      rc = vbCrcNext(&st, b.data(), static_cast<unsigned>(b.size()), &mode, &more, &close);
    }
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(used, r.used) << r.name;
    EXPECT_EQ(close, r.close) << r.name;
    if (rc == 0) {
      EXPECT_FALSE(more) << r.name;
    }
  }
}

TEST(RecvVerb, FrameErrorsClose) {
  RecvOut o = recv(shortHdr(4, 0x20, 0xA4));
  EXPECT_EQ(o.rc, 136);
  EXPECT_EQ(o.close, 1);
  o = recv(cat({extHdr(0x300, 32769), Bytes(32769 - 12)}));
  EXPECT_EQ(o.rc, 136);
  EXPECT_EQ(o.close, 1);
  o = recv(cat({extHdr(0x300, 32769), Bytes(32769 - 12)}), 0, 1);
  EXPECT_EQ(o.rc, 0);
  // Attribute 68: the caller's 1,024-byte buffer refuses a longer verb.
  o = recv(verb(0x20, std::string(1500, 'q')), 0, 0, 1024);
  EXPECT_EQ(o.rc, 136);
  EXPECT_EQ(o.close, 1);
  // PartialObjDataEnh past the limit without large buffers.
  o = recv(cat({extHdr(0x1B00, 40000), Bytes(40000 - 12)}), 0, 0);
  EXPECT_EQ(o.rc, 0);
}

TEST(RecvVerb, ReadFailuresClose) {
  Bytes v = verb(0x300, std::string(100, 'r'));
  // The wire holds the complete verb, so each failure comes from failAt. This relies on the reader
  // taking an extended verb with a body in at least three reads.
  for (int at = 0; at < 3; at++) {
    Source s{v};
    s.failAt = at;
    unsigned char mode = 0;
    vbRecvArgs a{readSource, &s, 0, &mode};
    Bytes buf(VB_BUFFER_SIZE);
    int close = 0;
    EXPECT_EQ(vbRecvVerb(a, buf.data(), VB_BUFFER_SIZE, &close), -72) << at;
    EXPECT_EQ(close, 1);
  }
  // The connection ends right after a CRC verb.
  RecvOut o = recv(crcVerbFor(v));
  EXPECT_EQ(o.rc, -72);
  EXPECT_EQ(o.close, 1);
}

}  // namespace
