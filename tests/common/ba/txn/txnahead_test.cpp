// Compression ahead of the send: the objects of one transaction compressed on the
// workers while the one before them is sent are stored with the bytes their own send
// makes, also when a file changes after the worker read it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ba/txn/txnsend.h"
#include "common/com/sessattrids.h"
#include "common/dedup/chunksqueeze.h"
#include "common/enc/crypto.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/opt/optstore.h"
#include "shared/compress/cmlzw.h"
#include "txn_util.h"

namespace txntest {
namespace squeezeahead {
namespace {

std::string Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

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
  fileSpec_t* f = fmNewFileSpec(fs.c_str(), "", ll.c_str());
  Attrib a;
  memset(&a, 0, sizeof a);
  EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
  fioStream_t* h = nullptr;
  std::string out;
  EXPECT_EQ(fioOpen(f, &a, 1, nullptr, &h), 0);
  if (h) {
    std::vector<unsigned char> buf(65536);
    for (;;) {
      uint32_t placed = 0;
      sendMarkerState sm{};
      const int r = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      out.append(reinterpret_cast<char*>(buf.data()), placed);
      if (r != 0) break;
    }
    fioClose(h);
  }
  fmDeleteFileSpec(f);
  return out;
}

// What the server keeps of a stream sent with compression: the compressed stream, or
// the stream as it is when its compressed form grew.
std::string StoredForm(const std::string& stream) {
  const std::string z = Lzw(stream);
  return z.size() < stream.size() ? Header(2) + z : Header(0) + stream;
}

class SqueezeAhead : public TxnStandin {
 protected:
  void SetUp() override {
    TxnStandin::SetUp();
    workers_ = SqueezeWorkers();
    SqueezeSetWorkers(4);
  }
  void TearDown() override {
    TxnStandin::TearDown();
    SqueezeSetWorkers(workers_);
  }
  unsigned workers_ = 0;
};

// Text and random files of one to several input buffers in one transaction: every one
// stored as its own send makes it, and every compressed send but the first two (the
// first teaches the verb shape, the second is not offered while it is sent) takes its
// result from the workers.
TEST_F(SqueezeAhead, EveryObjectOfATransactionIsStoredAsItsOwnSendMakesIt) {
  ASSERT_TRUE(Start("", [](clientOptions& o) {
    o.compression = 1;
    o.compressAlways = 0;
  }));
  const size_t sizes[] = {3000, 90000, 32768, 32767, 1, 70001, 12000, 200000, 40000, 5000};
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string bytes = i % 3 == 2 ? Random(sizes[i], static_cast<unsigned>(i)) : Text(sizes[i]);
    File(name, bytes);
    files.emplace_back(name, bytes);
  }
  // Each send waits until the workers have made what was offered before it.
  answer_ = [](int code, TxnBlock*) {
    if (code == BA_CB_START) sdSqueezeAhead::Settle();
    return RC_CONTINUE;
  };
  const uint64_t taken = sdSqueezeAhead::Taken(), diverged = sdSqueezeAhead::Diverged();
  for (const auto& f : files) ASSERT_EQ(Back(f.first), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), static_cast<int>(files.size()));
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  EXPECT_GE(sdSqueezeAhead::Taken() - taken, files.size() - 2);
  EXPECT_EQ(sdSqueezeAhead::Diverged() - diverged, 0u);
  for (const auto& f : files) {
    const std::string want = StoredForm(Stream(root_, "/" + f.first));
    const std::string got = Content("/" + f.first);
    EXPECT_TRUE(got == want) << f.first << ": " << got.size() << " bytes stored, " << want.size() << " expected";
  }
}

// Enciphered: the compressed streams made ahead go through the send's cipher, and the
// stored bytes decipher to the compressed stream of each file.
TEST_F(SqueezeAhead, EncipheredObjectsDecipherToTheirCompressedStreams) {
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
    File(names.back(), i % 2 ? Random(sizes[i], static_cast<unsigned>(i + 40)) : Text(sizes[i]));
  }
  answer_ = [](int code, TxnBlock*) {
    if (code == BA_CB_START) sdSqueezeAhead::Settle();
    return RC_CONTINUE;
  };
  const uint64_t taken = sdSqueezeAhead::Taken(), diverged = sdSqueezeAhead::Diverged();
  for (const auto& n : names) ASSERT_EQ(Back(n), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), static_cast<int>(names.size()));
  EXPECT_GE(sdSqueezeAhead::Taken() - taken, names.size() - 2);
  EXPECT_EQ(sdSqueezeAhead::Diverged() - diverged, 0u);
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

// A file rewritten after the worker read it (same size, other bytes from its second
// input buffer on, or from its first byte): its send compresses on its own from the
// call that differs, and the stored bytes are those of what it read.
struct ChangeCase {
  const char* name;
  size_t size;
  size_t from;  // the first byte that changes
};

const ChangeCase kChanges[] = {
    {"InItsSecondInputBuffer", 100000, 50000},
    {"AtItsFirstByte", 20000, 0},
    {"InItsLastByte", 70000, 69999},
};

class SqueezeAheadChange : public SqueezeAhead, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SqueezeAheadChange, TheSendCompressesWhatItReads) {
  const ChangeCase& c = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=4\n", [](clientOptions& o) {
    o.compression = 1;
    o.compressAlways = 0;
  }));
  File("a", Text(10000));
  File("a2", Text(9000));
  const std::string full = File("b", Text(c.size));
  std::string changed = Text(c.size);
  const std::string other = Text(c.size - c.from, "A DIFFERENT LINE OF TEXT, WRITTEN AFTER THE WORKER READ THE FILE. ");
  changed.replace(c.from, std::string::npos, other);
  File("c", Text(8000));
  answer_ = [&](int code, TxnBlock* b) {
    if (code == BA_CB_START && b && b->objName && b->objName->ll && strcmp(b->objName->ll, "/b") == 0) {
      sdSqueezeAhead::Settle();
      std::ofstream(full, std::ios::binary | std::ios::trunc) << changed;
    }
    return RC_CONTINUE;
  };
  const uint64_t diverged = sdSqueezeAhead::Diverged();
  for (const char* n : {"a", "a2", "b", "c"}) ASSERT_EQ(Back(n), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  EXPECT_EQ(sdSqueezeAhead::Diverged() - diverged, 1u);
  const std::string want = StoredForm(Stream(root_, "/b"));
  const std::string got = Content("/b");
  EXPECT_TRUE(got == want) << got.size() << " bytes stored, " << want.size() << " expected";
  EXPECT_TRUE(Content("/c") == StoredForm(Stream(root_, "/c")));
}

INSTANTIATE_TEST_SUITE_P(Rows, SqueezeAheadChange, ::testing::ValuesIn(kChanges),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace squeezeahead
}  // namespace txntest
