// Transactions of many compressed objects, in the clear and enciphered: each object is
// stored as the compressor's stream of the file layer's stream (or that stream as it is
// when compression made it grow), byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"
#include "common/com/sessattrids.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/opt/optstore.h"
#include "shared/compress/cmlzw.h"
#include "txn_util.h"

namespace txntest {
namespace compressedtxn {
namespace {

std::string Text(size_t n, const char* line = "the quick brown fox jumps over the lazy dog, again and again. ") {
  std::string s;
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

std::string Header(uint8_t compression) {
  unsigned char h[SD_DATA_HDR_LEN];
  sdPutDataHeader(h, compression, 0, 0);
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// The compressor's stream of bytes, made in one call and its end.
std::string Lzw(const std::string& in) {
  cmCompress_t* cm = cmNewCompression();
  EXPECT_NE(cm, nullptr);
  if (!cm) return "";
  EXPECT_EQ(cm->cmInitCompress(cm, 12), 0);
  std::string out;
  std::vector<unsigned char> buf(in.size() * 2 + 64);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t act = 0;
  int32_t status = 0;
  int c = cm->cmCompressData(cm, p, static_cast<uint32_t>(in.size()), buf.data(), static_cast<uint32_t>(buf.size()),
                             &act, &status);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  for (;;) {
    c = cm->cmCompressData(cm, nullptr, 0, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
    if (status == CM_FINISHED && act == 0) break;
    out.append(reinterpret_cast<char*>(buf.data()), act);
    if (status == CM_FINISHED || c != 0) break;
  }
  cmDeleteCompression(cm);
  return out;
}

// The backup stream of the tree's file ll as the file layer reads it.
std::string Stream(const std::string& fs, const std::string& ll) {
  bool ok = false;
  std::string out = FileStream(fs, ll, &ok);
  EXPECT_TRUE(ok) << ll;
  return out;
}

// What the server keeps of a stream sent with compression: the compressed stream, or
// the stream as it is when its compressed form grew.
std::string StoredForm(const std::string& stream) {
  const std::string z = Lzw(stream);
  return z.size() < stream.size() ? Header(2) + z : Header(0) + stream;
}

using CompressedTxn = TxnStandin;

// Text and random files of one to several input buffers in one transaction (the random
// ones grow, abort the attempt and go again uncompressed).
TEST_F(CompressedTxn, EveryObjectIsStoredAsItsCompressedStreamOrAsItIs) {
  ASSERT_TRUE(Start("", [](clientOptions& o) {
    o.compression = 1;
    o.compressAlways = 0;
  }));
  const size_t sizes[] = {3000, 90000, 32768, 32767, 1, 70001, 12000, 200000, 40000, 5000};
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string bytes = i % 3 == 2 ? RandomBytes(sizes[i], static_cast<unsigned>(i)) : Text(sizes[i]);
    File(name, bytes);
    files.emplace_back(name, bytes);
  }
  for (const auto& f : files) ASSERT_EQ(Back(f.first), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), static_cast<int>(files.size()));
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  for (const auto& f : files) {
    const std::string want = StoredForm(Stream(root_, "/" + f.first));
    const std::string got = Content("/" + f.first);
    EXPECT_TRUE(got == want) << f.first << ": " << got.size() << " bytes stored, " << want.size() << " expected";
  }
}

// Enciphered with AES-256 from the session's key: the stored bytes of each file decipher
// to its compressed stream.
TEST_F(CompressedTxn, EncipheredObjectsDecipherToTheirCompressedStreams) {
  ASSERT_TRUE(Start("add_funcbits 40\n", [](clientOptions& o) {
    o.compression = 1;
    o.compressAlways = 1;
    o.encryptKey = 2;
    o.encryptionType = 2;
    o.validMode = VM_SYSFILE;
    ASSERT_EQ(o.optValidateOption("/.../*", "INCLUDE.ENCRYPTION", 1, 1, SRC_FILE), 0);
  }));
  char key[] = "generated-key-1";
  ASSERT_EQ(sess_->sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, key), 0);
  const size_t sizes[] = {4000, 100000, 33000, 20000, 70000};
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    names.push_back("e" + std::to_string(i));
    File(names.back(), i % 2 ? RandomBytes(sizes[i], static_cast<unsigned>(i + 40)) : Text(sizes[i]));
  }
  for (const auto& n : names) ASSERT_EQ(Back(n), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), static_cast<int>(names.size()));
  for (const auto& n : names) {
    const std::string got = Content("/" + n);
    ASSERT_GT(got.size(), SD_DATA_HDR_LEN) << n;
    EXPECT_EQ(static_cast<uint8_t>(got[2]), 2) << n << ": compressed";
    const uint8_t type = static_cast<uint8_t>(got[3]);
    int rc = -1;
    Crypto* d = new_Crypto(static_cast<char>((type & 2) ? 2 : (type & 4) ? 4 : 1), &rc);
    ASSERT_NE(d, nullptr) << rc;
    ASSERT_EQ(d->encDataInit(0, key), 0);
    std::string in = got.substr(SD_DATA_HDR_LEN);
    std::vector<unsigned char> plain(in.size() + 64);
    unsigned a = 0, b = 0;
    EXPECT_EQ(d->encData(0, reinterpret_cast<unsigned char*>(in.data()), static_cast<unsigned>(in.size()),
                         plain.data(), &a),
              0);
    EXPECT_EQ(d->encData(1, nullptr, 0, plain.data() + a, &b), 0);
    delete_Crypto(d);
    const std::string want = Lzw(Stream(root_, "/" + n));
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(plain.data()), a + b) == want)
        << n << ": " << a + b << " bytes deciphered, " << want.size() << " expected";
  }
}

}  // namespace
}  // namespace compressedtxn
}  // namespace txntest
