// Options the server pushes: items applied with their source codes, refusals, the
// include-exclude items, bounded item walks and the settings completed afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/base/optshared.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A signed-on session whose sends are recorded and whose receives come from a script.
class ScriptSess : public SessionObject {
 public:
  explicit ScriptSess(clientOptions* o) : SessionObject(o, 0) { sessSetState(sSignedOn); }
  ~ScriptSess() override { sessSetState(sUninit); }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    if (script.empty()) return -50;
    recv_ = script.front();
    script.pop_front();
    *v = recv_.data();
    return 0;
  }
  std::vector<Bytes> sent;
  std::deque<Bytes> script;

 private:
  Bytes buf_ = Bytes(4096, 0);
  Bytes recv_;
};

Bytes item(uint16_t id, uint8_t force, const std::string& value) {
  Bytes b(5 + value.size());
  SetTwo(b.data(), static_cast<uint16_t>(b.size()));
  SetTwo(b.data() + 2, id);
  b[4] = force;
  std::copy(value.begin(), value.end(), b.begin() + 5);
  return b;
}

Bytes resp(const Bytes& items) {
  Bytes v(20, 0);
  SetVchar(v.data() + 4, 0, static_cast<unsigned>(items.size()));
  v.insert(v.end(), items.begin(), items.end());
  SetVerbHdr(v.data(), 0xA3, static_cast<unsigned>(v.size()));
  return v;
}

Bytes endTxn(uint8_t vote, uint8_t reason) {
  Bytes v(6, 0);
  SetVerbHdr(v.data(), 0x13, 6);
  v[4] = vote;
  v[5] = reason;
  return v;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ServerOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    saved_ = optionsP;
    optionsP = &opts_;
    ASSERT_TRUE(opts_.usable());
  }
  void TearDown() override {
    optionsP = saved_;
    sessGlobalDestroy();
  }
  uint16_t source(int id) {
    uint16_t c = 0;
    opts_.optGetSourceEntry(id, &c);
    return c;
  }
  // Runs the query over one answer verb of items and a committed end.
  int query(const Bytes& items, std::initializer_list<int> bits = {46}) {
    ScriptSess s(&opts_);
    unsigned char map[16] = {};
    for (int b : bits) map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
    s.sessCopyFuncMap(map);
    s.script = {resp(items), endTxn(1, 0)};
    int rc = optSendQuery(&s);
    left_ = s.script.size();
    return rc;
  }
  clientOptions opts_;
  clientOptions* saved_ = nullptr;
  size_t left_ = 0;
};

TEST_F(ServerOptions, DefaultDoesNotOverrideTheFilesValueButForceDoes) {
  ASSERT_EQ(opts_.optValidateAnyOptionStr("COMPRESSION NO", 1, SRC_FILE), 0);
  char yes[] = "YES";
  EXPECT_EQ(opts_.optApplyServerOption(OPTID_COMPRESSION, yes, 0), 418);
  EXPECT_EQ(opts_.compression, 0);
  EXPECT_EQ(source(OPTID_COMPRESSION) & SRC_SERVER_FORCED, 0);
  EXPECT_EQ(opts_.optApplyServerOption(OPTID_COMPRESSION, yes, 1), 0);
  EXPECT_EQ(opts_.compression, 1);
  EXPECT_NE(source(OPTID_COMPRESSION) & SRC_SERVER_FORCED, 0);
}

TEST_F(ServerOptions, DefaultFillsAnOptionTheClientDidNotSet) {
  ASSERT_EQ(query(item(OPTID_COMPRESSION, 0, "YES")), 0);
  EXPECT_EQ(opts_.compression, 1);
  EXPECT_NE(source(OPTID_COMPRESSION) & SRC_SERVER, 0);
  EXPECT_EQ(left_, 0u);
}

TEST_F(ServerOptions, DomainIsAlwaysForced) {
  ASSERT_EQ(opts_.optValidateAnyOptionStr("DOMAIN /home", 1, SRC_FILE), 0);
  char v[] = "/srv";
  EXPECT_EQ(opts_.optApplyServerOption(OPTID_DOMAIN, v, 0), 0);
  bool found = false;
  for (DomainEntryList* d = opts_.domain; d; d = d->next)
    if (std::string(d->name) == "/srv") found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(optAlwaysForceOpt(OPTID_DOMAIN));
  EXPECT_TRUE(optAlwaysForceOpt(OPTID_EXCLUDE_SYSTEMSERVICE));
  EXPECT_FALSE(optAlwaysForceOpt(OPTID_COMPRESSION));
}

struct RefuseRow {
  const char* name;
  int id;
  const char* value;
  int rc;
};

class ServerOptionRefused : public ServerOptions, public ::testing::WithParamInterface<RefuseRow> {};

TEST_P(ServerOptionRefused, Code) {
  std::string v = GetParam().value;
  EXPECT_EQ(opts_.optApplyServerOption(GetParam().id, v.data(), 1), GetParam().rc);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerOptionRefused,
    ::testing::Values(RefuseRow{"NotServerSettable", OPTID_SRVOPTSETENCRYPTIONDISABLED, "YES", 417},
                      RefuseRow{"UnknownId", 0xFFFF, "x", 400}, RefuseRow{"IdZero", 0, "x", 400},
                      RefuseRow{"BadValue", OPTID_COMPRESSION, "MAYBE", 400}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ServerOptions, EncryptionRulesAndGenerateRefusedWhenDisabled) {
  ASSERT_EQ(opts_.optValidateAnyOptionStr("SRVOPTSETENCRYPTIONDISABLED YES", 1, SRC_FILE), 0);
  ASSERT_EQ(opts_.optValidateAnyOptionStr("ENCRYPTKEY SAVE", 1, SRC_FILE), 0);
  char rule[] = "/secret/*";
  EXPECT_EQ(opts_.optApplyServerOption(OPTID_INCLUDE_ENCRYPTION, rule, 1), 417);
  char gen[] = "GENERATE";
  EXPECT_EQ(opts_.optApplyServerOption(OPTID_ENCRYPTKEY, gen, 1), 417);
  EXPECT_EQ(opts_.encryptKey, 1);
}

TEST_F(ServerOptions, InclExclItemBecomesItsRule) {
  ASSERT_EQ(query(cat({item(OPTID_INCLEXCL, 1, "EXCLUDE.DIR /var/tmp/skip"), item(OPTID_INCLEXCL, 1, "BOGUS /x")})), 0);
  ASSERT_NE(opts_.includeExclude, nullptr);
  int n = 0;
  for (mxDirExcl* d = opts_.includeExclude->dirExList; d; d = d->next) n++;
  EXPECT_EQ(n, 1);
  char v1[] = "exclude.dir   /a b";
  EXPECT_EQ(ConvertInclExcl(OPTID_INCLEXCL, v1), OPTID_EXCLUDE_DIR);
  EXPECT_STREQ(v1, "   /a b");
  char v2[] = "EXCLUDE.SYSTEMSERVICE x";
  EXPECT_EQ(ConvertInclExcl(OPTID_INCLEXCL, v2), 0);
  char v3[] = "unchanged";
  EXPECT_EQ(ConvertInclExcl(OPTID_COMPRESSION, v3), OPTID_COMPRESSION);
  EXPECT_STREQ(v3, "unchanged");
}

TEST_F(ServerOptions, EmptyValueClearsTheServersPostCommand) {
  ASSERT_EQ(query(item(OPTID_POSTSCHEDULECMD, 1, "")), 0);
  EXPECT_EQ(opts_.serverClearedPostCmd, 1);
}

TEST_F(ServerOptions, TransactionLimitOfServersWithoutBit46) {
  opts_.txnByteLimit = 4294967296ull;
  ASSERT_EQ(query({}, {46}), 0);
  EXPECT_EQ(opts_.txnByteLimit, 4294967296ull);
  ASSERT_EQ(query({}, {}), 0);
  EXPECT_EQ(opts_.txnByteLimit, 2147483648ull);
  EXPECT_EQ(opts_.txnByteLimitUnit, 1);
}

TEST_F(ServerOptions, GeneratedEncryptionKeyPassword) {
  opts_.encryptKey = 2;
  ScriptSess s(&opts_);
  s.script = {endTxn(2, 2)};
  EXPECT_EQ(optSendQuery(&s), 2);  // no option set: the reason, and the settings still completed
  const char* pw = s.sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD);
  ASSERT_NE(pw, nullptr);
  EXPECT_GT(strlen(pw), 0u);
  EXPECT_LE(strlen(pw), 59u);
}

struct BadRow {
  const char* name;
  Bytes items;
};

class ServerOptionBadItems : public ServerOptions, public ::testing::WithParamInterface<BadRow> {};

Bytes lengthOnly(uint16_t len) {
  Bytes b = item(OPTID_COMPRESSION, 1, "YES");
  SetTwo(b.data(), len);
  return b;
}

// A malformed item stops the walk with 136; what came before it stays applied, the
// rest of the answer is read to its end and the session is ready for the next verb.
TEST_P(ServerOptionBadItems, StopWith136) {
  Bytes items = cat({item(OPTID_QUIET, 1, ""), GetParam().items, item(OPTID_COMPRESSION, 1, "YES")});
  EXPECT_EQ(query(items), 136);
  EXPECT_EQ(left_, 0u);
  EXPECT_EQ(opts_.compression, 0);
  EXPECT_EQ(opts_.verbosity, 0);  // QUIET, before the bad item
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerOptionBadItems,
                         ::testing::Values(BadRow{"LengthZero", lengthOnly(0)}, BadRow{"LengthFour", lengthOnly(4)},
                                           BadRow{"PastTheField", lengthOnly(200)},
                                           BadRow{"HeaderCut", Bytes{0x00, 0x09, 0x01}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ServerOptions, ItemOfLengthFiveHasAnEmptyValue) {
  uint16_t id = 0, len = 0;
  uint8_t force = 0;
  const unsigned char* v = nullptr;
  Bytes b = item(OPTID_QUIET, 3, "");
  GetItemFields(b.data(), &id, &len, &force, &v);
  EXPECT_EQ(id, OPTID_QUIET);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(force, 3);
  EXPECT_EQ(v, b.data() + 5);
}

}  // namespace
