// The data verbs of a backup as the server receives them: for files of each kind (plain,
// compressed, compressed but grown, encrypted, both; in short and in extended verbs), the
// length of every data verb in the order sent and the stored bytes, pinned by a digest
// of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "common/com/sessattrids.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "tests/common/test_files.h"
#include "txn_util.h"

namespace txntest {
namespace {

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "a line of text that the compressor takes well, line " + std::to_string(s.size()) + "\n";
  s.resize(n);
  return s;
}

uint64_t Fnv(const std::string& s, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The data verbs (short and extended) the client sent, as "CODE LENGTH" lines.
std::string DataVerbs(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find(" in 0x7 ") != std::string::npos || line.find(" in 0x100 ") != std::string::npos)
      out += line.substr(line.find(" in ") + 4) + "\n";
  }
  return out;
}

struct WireCase {
  const char* name;
  int compression;
  int compressAlways;
  int encryptionType;  // -1 none
  bool random;
  size_t size;
  int largeBuffers;  // the session's extended data verbs, 256 KiB of disk buffer
  uint64_t digest;
};

const WireCase kWire[] = {
    {"PlainSmall", 0, 0, -1, false, 3000, 0, 0xbd6844e700e18a34ull},
    {"PlainManyVerbs", 0, 0, -1, true, 300000, 0, 0x416ffaf405d26846ull},
    {"CompressedText", 1, 0, -1, false, 300000, 0, 0xb30be056f660b7eeull},
    {"CompressedRandomGrows", 1, 0, -1, true, 100000, 0, 0x8fa9ab3c5af97dedull},
    {"CompressAlwaysRandom", 1, 1, -1, true, 100000, 0, 0x65b4db8c3b0d6539ull},
    {"EncryptedAes128", 0, 0, 1, false, 200000, 0, 0x5b8cf0cfa6b63cb2ull},
    {"ExtendedPlain", 0, 0, -1, true, 600000, 1, 0x7662baa08e4447bdull},
    {"ExtendedCompressedText", 1, 0, -1, false, 600000, 1, 0x8afcd700f326336bull},
    {"ExtendedEncryptedAndCompressed", 1, 0, 1, false, 600000, 1, 0x23791fa5a6c68fc9ull},
    {"EncryptedAndCompressed", 1, 0, 2, false, 200000, 0, 0xada81f5e59b5deefull},
};

class DataWire : public TxnStandin, public ::testing::WithParamInterface<WireCase> {};

TEST_P(DataWire, VerbsAndStoredBytesAsPinned) {
  const WireCase& c = GetParam();
  TestTempDir logs("wirelog");
  const std::string log = logs.path() + "/verbs.log";
  ASSERT_TRUE(Start(std::string(c.encryptionType >= 0 ? "add_funcbits 40\n" : "") + "verb_log " + log + "\n",
                    [&](clientOptions& o) {
                      o.compression = c.compression;
                      o.compressAlways = c.compressAlways;
                      if (c.largeBuffers) {
                        o.largeCommBuffers = 1;
                        o.diskBuffSize = 256;
                      }
                      if (c.encryptionType >= 0) {
                        o.encryptKey = 2;
                        o.encryptionType = c.encryptionType;
                        o.validMode = VM_SYSFILE;
                        ASSERT_EQ(o.optValidateOption("/.../*", "INCLUDE.ENCRYPTION", 1, 1, SRC_FILE), 0);
                      }
                    }));
  if (c.encryptionType >= 0) {
    ASSERT_EQ(sess_->sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, "pinned-key-7"), 0);
  }
  File("obj", c.random ? RandomBytes(c.size, 11) : Text(c.size));
  ASSERT_EQ(Back("obj"), 0);
  SendAll();
  ASSERT_EQ(Count(BA_CB_COMMITTED), 1);
  const std::string stored = Content("/obj");
  const std::string verbs = DataVerbs(testReadFile(log));
  ASSERT_FALSE(verbs.empty());
  const uint64_t got = Fnv(stored, Fnv(verbs));
  char hex[32];
  snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(got));
  EXPECT_EQ(got, c.digest) << c.name << " " << hex << "\n" << verbs;
}

INSTANTIATE_TEST_SUITE_P(Rows, DataWire, ::testing::ValuesIn(kWire),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace txntest
