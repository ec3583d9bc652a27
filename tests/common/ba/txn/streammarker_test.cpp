// The stream protocol on the wire, byte for byte: a file with an extended attribute sent
// uncompressed over a scripted session goes as its metadata marker, the metadata behind
// a data header, the data marker and the data behind a data header of its own.  Without
// the server's function, or with the test flag that turns the protocol off, the object
// goes as one stream without markers.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"
#include "common/enc/crypto.h"
#include "common/com/sessfeat.h"
#include "common/com/commglobal.h"
#include "common/com/sessfuncs.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "scriptsess.h"
#include "shared/compress/cmlzw.h"
#include "standin_util.h"
#include "tests/common/test_files.h"

namespace {

// Verb bytes in lower-case hex.
std::string Hex(const Bytes& b) {
  std::string h = cutest::ToHex(b);
  for (char& c : h) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return h;
}

const std::string kMarkerMeta = "000008a5" "00000400" "0000000d" "01";
const std::string kMarkerData = "000008a5" "00000400" "0000000d" "02";
// The data header of a plain object: mark, version 5, no compression or cipher, build 41.
const std::string kHeader = "80" "05" "00" "00" "29" "00" "00000000" "00";

class StreamMarkerWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    dir_ = tmp_.path();
    ASSERT_TRUE(testWriteFile(dir_ + "/f", "hello"));
    if (setxattr((dir_ + "/f").c_str(), "user.colour", "blue", 4, 0) != 0)
      GTEST_SKIP() << "no user extended attributes in " << dir_;
    name_ = fmNewFileSpec(dir_.c_str(), "", "/f");
    memset(&attrib_, 0, sizeof attrib_);
    ASSERT_EQ(fioGetAttrib(name_, &attrib_, 0), 0);
  }
  void TearDown() override {
    TEST_DISABLE_STREAM_PROTOCOL.on = 0;
    if (name_) fmDeleteFileSpec(name_);
    sessGlobalDestroy();
  }
  // The verbs of the object's data, as hex.
  std::vector<std::string> Send(std::initializer_list<int> bits) {
    ScriptSess s(&opts_);
    s.serverBits(bits);
    fioStream_t* h = nullptr;
    EXPECT_EQ(fioOpen(name_, &attrib_, FIO_OPEN_READ, nullptr, &h), 0);
    uint64_t read = 0, sent = 0;
    EXPECT_EQ(UncompressedFileSend(&s, h, nullptr, nullptr, nullptr, nullptr, &read, &sent), 0);
    fioClose(h);
    std::vector<std::string> out;
    for (const Bytes& v : s.sent) out.push_back(Hex(v));
    return out;
  }
  // The verbs of the object sent compressed (compression 1) and/or enciphered (AES-128
  // under key), as they went.
  std::vector<Bytes> SendTransformed(bool compressed, const char* key) {
    ScriptSess s(&opts_);
    s.serverBits({SESS_FUNC_STREAM_PROTOCOL});
    int rc = 0;
    Crypto* c = key ? new_Crypto(2, &rc) : nullptr;
    if (c) {
      EXPECT_EQ(c->encDataInit(1, const_cast<char*>(key)), 0);
    }
    fioStream_t* h = nullptr;
    EXPECT_EQ(fioOpen(name_, &attrib_, FIO_OPEN_READ, nullptr, &h), 0);
    uint64_t read = 0, sent = 0;
    if (compressed) {
      EXPECT_EQ(CompressedFileSend(&s, h, 1, 1, c, nullptr, nullptr, nullptr, &read, &sent, key), 0);
    } else {
      EXPECT_EQ(UncompressedFileSend(&s, h, c, nullptr, nullptr, nullptr, &read, &sent, key), 0);
    }
    fioClose(h);
    if (c) delete_Crypto(c);
    return s.sent;
  }
  // The object's stream as the reader gives it without markers.
  std::string Stream() {
    fioStream_t* h = nullptr;
    EXPECT_EQ(fioOpen(name_, &attrib_, FIO_OPEN_READ, nullptr, &h), 0);
    sendMarkerState none;
    memset(&none, 0, sizeof none);
    Bytes buf(65536);
    uint32_t placed = 0;
    EXPECT_EQ(fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &none), 0);
    fioClose(h);
    buf.resize(placed);
    return Hex(buf);
  }
  static std::string Short(const std::string& payload) {
    const unsigned n = static_cast<unsigned>(4 + payload.size() / 2);
    const char digits[] = "0123456789abcdef";
    std::string len;
    for (int shift = 12; shift >= 0; shift -= 4) len += digits[(n >> shift) & 15];
    return len + "07a5" + payload;
  }
  TestTempDir tmp_{"streammarker"};
  std::string dir_;
  clientOptions opts_{};
  fileSpec_t* name_ = nullptr;
  Attrib attrib_;
};

TEST_F(StreamMarkerWire, MetadataAndDataGoAsSubStreamsEachBehindItsHeader) {
  // Without markers: 05, the metadata blocks, the data block 02 of 5 bytes.
  const std::string whole = Stream();
  const std::string data = "02" "00000000" "00000005" "68656c6c6f";
  ASSERT_EQ(whole.substr(whole.size() - data.size()), data);
  const std::string meta = whole.substr(0, whole.size() - data.size());
  const std::vector<std::string> verbs = Send({SESS_FUNC_STREAM_PROTOCOL});
  ASSERT_EQ(verbs.size(), 4u);
  EXPECT_EQ(verbs[0], kMarkerMeta);
  // The metadata part ends with the end-of-metadata block 99 of length 0.
  EXPECT_EQ(verbs[1], Short(kHeader + meta + "63" "00000000" "00000000"));
  EXPECT_EQ(verbs[2], kMarkerData);
  // The data part: a header of its own, then a version byte of its own.
  EXPECT_EQ(verbs[3], Short(kHeader + "05" + data));
}

TEST_F(StreamMarkerWire, WithoutTheProtocolTheObjectIsOneStream) {
  const std::string whole = Stream();
  EXPECT_EQ(Send({}), std::vector<std::string>{Short(kHeader + whole)}) << "the server lacks the function";
  TEST_DISABLE_STREAM_PROTOCOL.on = 1;
  EXPECT_EQ(Send({SESS_FUNC_STREAM_PROTOCOL}), std::vector<std::string>{Short(kHeader + whole)})
      << "DISABLESTREAMPROTOCOL";
}

// The payload of a short data verb.
Bytes Payload(const Bytes& v) { return Bytes(v.begin() + 4, v.end()); }

// A sub-stream taken back: deciphered under key and expanded, as it was given.
Bytes Undo(const Bytes& in, bool compressed, const char* key) {
  Bytes plain = in;
  if (key) {
    int rc = 0;
    Crypto* d = new_Crypto(2, &rc);
    EXPECT_EQ(d->encDataInit(0, const_cast<char*>(key)), 0);
    plain.assign(in.size() + 64, 0);
    unsigned n = 0;
    EXPECT_EQ(d->encData(1, const_cast<unsigned char*>(in.data()), static_cast<unsigned>(in.size()), plain.data(), &n),
              0);
    plain.resize(n);
    delete_Crypto(d);
  }
  if (!compressed) return plain;
  cmExpand_t* e = cmNewExpansion();
  EXPECT_EQ(e->cmInitExpand(e, 16), 0);
  Bytes out(1 << 16);
  uint32_t act = 0;
  int32_t status = 0;
  e->cmExpandData(e, plain.data(), static_cast<uint32_t>(plain.size()), out.data(), static_cast<uint32_t>(out.size()),
                  &act, &status);
  // The end of the input: the expander finishes in the same output buffer.
  if (status == CM_NEED_INPUT)
    e->cmExpandData(e, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()), &act, &status);
  out.resize(act);
  cmDeleteExpansion(e);
  return out;
}

struct TransformRow {
  const char* name;
  bool compressed;
  const char* key;
  uint8_t compressionByte;
  uint8_t encryptionByte;
};

class StreamMarkerTransform : public StreamMarkerWire, public ::testing::WithParamInterface<TransformRow> {};

// Each sub-stream goes behind its marker and a header of its own, compressed and
// enciphered as a stream of its own: taken back one by one they give the metadata part
// and the data part of the object's stream.
TEST_P(StreamMarkerTransform, EachSubStreamIsTransformedOnItsOwn) {
  const TransformRow& t = GetParam();
  const std::string whole = Stream();
  const std::string dataHex = "02" "00000000" "00000005" "68656c6c6f";
  const std::string metaHex = whole.substr(0, whole.size() - dataHex.size()) + "63" "00000000" "00000000";
  const std::vector<Bytes> verbs = SendTransformed(t.compressed, t.key);
  // The sub-streams: the data verbs after each marker, headers taken off.
  std::vector<std::string> markers;
  std::vector<Bytes> parts;
  for (const Bytes& v : verbs) {
    if (Hex(v) == kMarkerMeta || Hex(v) == kMarkerData) {
      markers.push_back(Hex(v));
      parts.emplace_back();
      continue;
    }
    ASSERT_FALSE(parts.empty()) << "a data verb before the first marker";
    ASSERT_EQ(Hex(Bytes(v.begin() + 2, v.begin() + 4)), "07a5");
    Bytes p = Payload(v);
    if (parts.back().empty()) {
      // The sub-stream's header: mark, version 5, its compression and cipher, build 41.
      ASSERT_GE(p.size(), 11u);
      EXPECT_EQ(p[0], 0x80);
      EXPECT_EQ(p[1], 5);
      EXPECT_EQ(p[2], t.compressionByte);
      EXPECT_EQ(p[3], t.encryptionByte);
      EXPECT_EQ(p[4], 0x29);
      p.erase(p.begin(), p.begin() + 11);
      parts.back() = p.empty() ? Bytes{} : p;
      parts.back().insert(parts.back().begin(), 1, 0);  // a place holder: the header was seen
      continue;
    }
    parts.back().insert(parts.back().end(), p.begin(), p.end());
  }
  ASSERT_EQ(markers, (std::vector<std::string>{kMarkerMeta, kMarkerData}));
  ASSERT_EQ(parts.size(), 2u);
  for (Bytes& p : parts) p.erase(p.begin());
  EXPECT_EQ(Hex(Undo(parts[0], t.compressed, t.key)), metaHex);
  EXPECT_EQ(Hex(Undo(parts[1], t.compressed, t.key)), "05" + dataHex);
}

INSTANTIATE_TEST_SUITE_P(Sending, StreamMarkerTransform,
                         ::testing::Values(TransformRow{"Compressed", true, nullptr, 1, 0},
                                           TransformRow{"Enciphered", false, "a-key-of-the-test", 0, 0x82},
                                           TransformRow{"CompressedAndEnciphered", true, "a-key-of-the-test", 1, 0x82}),
                         [](const ::testing::TestParamInfo<TransformRow>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Without compress-always, the verb behind a pending metadata marker is not judged for
// growth: incompressible metadata still goes behind its marker, and the growth is
// found at the data that follows.
TEST_F(StreamMarkerWire, TheVerbBehindThePendingMetadataMarkerIsNotJudgedForGrowth) {
  ASSERT_TRUE(testWriteFile(dir_ + "/g", "tiny"));
  std::string noise(3000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  if (setxattr((dir_ + "/g").c_str(), "user.noise", noise.data(), noise.size(), 0) != 0)
    GTEST_SKIP() << "no room for a large extended attribute in " << dir_;
  fileSpec_t* g = fmNewFileSpec(dir_.c_str(), "", "/g");
  Attrib ga;
  memset(&ga, 0, sizeof ga);
  ASSERT_EQ(fioGetAttrib(g, &ga, 0), 0);
  ScriptSess s(&opts_);
  s.serverBits({SESS_FUNC_STREAM_PROTOCOL});
  fioStream_t* h = nullptr;
  ASSERT_EQ(fioOpen(g, &ga, FIO_OPEN_READ, nullptr, &h), 0);
  uint64_t read = 0, sent = 0;
  EXPECT_EQ(CompressedFileSend(&s, h, 1, 0, nullptr, nullptr, nullptr, nullptr, &read, &sent, nullptr), SD_RC_GREW);
  fioClose(h);
  fmDeleteFileSpec(g);
  ASSERT_GE(s.sent.size(), 2u);
  EXPECT_EQ(Hex(s.sent[0]), kMarkerMeta);
  EXPECT_GT(s.sent[1].size(), noise.size()) << "the metadata verb went";
  EXPECT_GT(sent, read) << "the counters hold what went and what was read";
}

}  // namespace
