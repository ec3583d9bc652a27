// The backup and archive object verbs against the stand-in server on loopback, signed on
// through the real negotiation: every insert form the function map chooses goes in with its
// data inside a transaction, the query streams read the objects back through the answer
// readers, and the attribute blocks decode to what went in; then updates, rebinds, renames,
// deletes, the archive queries and the retention signal.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/cu/cupswdenc.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/standin_proc.h"
#include "verbs_util.h"

namespace vt {
namespace {

// The stand-in with its own configuration (encrypted authentication, two classes).
class Server : public standintest::StandinServer {
 public:
  // Config is static because it runs while the base-class arguments are evaluated, before any
  // member of Server exists. The password file is therefore on disk before the StandinServer
  // constructor begins, and dir has to exist by then.
  Server(const std::string& dir, const std::string& extra) : StandinServer(STANDIN_BIN, dir, Config(dir, extra)) {}

 private:
  // Writes the password file and gives the configuration that names it.
  static std::string Config(const std::string& dir, const std::string& extra) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before chmod and before the server can read it.
    std::ofstream(dir + "/passwords") << "NODE1 secret1\n";
    chmod((dir + "/passwords").c_str(), 0600);
    return "server_name = STANDIN\nport = 0\npassword_file = " + dir +
           "/passwords\nnode NODE1\nclass STANDARD 1\nclass OTHER 2\n" + extra;
  }
};

// A real session that keeps a copy of every verb it sends.
class RecSess : public SessionObject {
 public:
  explicit RecSess(clientOptions* o) : SessionObject(o, 1) {}
  int sessSendVerb(unsigned char* verb) override {
    // The copy is taken before the base class sends, so a verb is recorded even when the send
    // fails. Tests compare sent.size() before and after a call to show that a refused call sent
    // nothing.
    sent.emplace_back(verb, verb + GetVerbLen(verb));
    return SessionObject::sessSendVerb(verb);
  }
  std::vector<Bytes> sent;
};

using attrblock::oldBlock;

// A new-form block of the given major and flag bytes with size sizeLo, owned by uid.
Bytes newBlock(unsigned char maj, unsigned char fa, unsigned char fb, uint32_t sizeLo, uint32_t uid) {
  attrblock::Hdr h = attrblock::hdr(maj, 9, fa, fb);
  // With the high half zero, sizeLo is the whole object size, for instance 10 for the ten data
  // bytes the insert tests send.
  h.sizeHi = 0;
  h.sizeLo = sizeLo;
  return attrblock::newBlock(h, attrblock::depPart(uid));
}

// The fields of the attribute record a block sets.
void expectSameAttrib(const Attrib& got, const Bytes& block, const std::string& what) {
  // The expected record comes from decoding the sent block locally with NetToAttrib, so the
  // comparison shows whether the trip through the server and the answer reader changed anything.
  Attrib want;
  memset(&want, 0, sizeof want);
  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  ASSERT_EQ(NetToAttrib(&want, block.data(), static_cast<unsigned>(block.size())), 0) << what;
  EXPECT_EQ(got.os, want.os) << what;
  EXPECT_EQ(got.fsType, want.fsType) << what;
  EXPECT_EQ(got.client, want.client) << what;
  EXPECT_EQ(got.size, want.size) << what;
  EXPECT_EQ(got.type, want.type) << what;
  EXPECT_EQ(got.dataFlags, want.dataFlags) << what;
  EXPECT_EQ(got.netFlags, want.netFlags) << what;
  EXPECT_EQ(got.encrAlg, want.encrAlg) << what;
  EXPECT_EQ(got.build, want.build) << what;
  EXPECT_EQ(got.mod, want.mod) << what;
  EXPECT_EQ(got.attrOnly, want.attrOnly) << what;
  // Only the old-format bit has to agree; the other status bits are masked out on both sides.
  EXPECT_EQ(got.status & ATTR_STATUS_OLDFMT, want.status & ATTR_STATUS_OLDFMT) << what;
  EXPECT_EQ(got.dep.uid, want.dep.uid) << what;
}

Bytes extData(const std::string& s) {
  // The first two bytes stay zero in this header form, and the full length goes into the four
  // bytes at offset 8 instead. It counts the 12 header bytes too: "0123456789" gives 12 + 10 = 22.
  // It can be set only after the insert, when the final size is known.
  Bytes v = Hex("0000 08 A5 00000100 00000000");
  v.insert(v.end(), s.begin(), s.end());
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  return v;
}

// One object as the query answers it.
struct Found {
  std::string hl, ll;
  Attrib a;
  ServerAttrib s;
  std::string descr;
};

// Each test calls start() itself, because the extra configuration lines differ. The call has to be
// wrapped in ASSERT_NO_FATAL_FAILURE: an ASSERT inside start() returns from start() alone, and the
// test would go on with a null session or spec.
class StandinObjVerbs : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
    snprintf(opts_.serverName, sizeof opts_.serverName, "STANDIN");
    opts_.passwordAccess = 0;
    opts_.sslRequired = 1;
    // The flag is global to the process and changes which insert verb is chosen. It is cleared
    // here and again in TearDown so that a test which ended early cannot alter the next one.
    TEST_NONORMVERB.on = 0;
  }
  void TearDown() override {
    TEST_NONORMVERB.on = 0;
    // start() may have stopped at any of its assertions, so spec_ and s_ can still be null here.
    // The session is closed and released before the server, so it ends while its peer is still
    // running.
    if (spec_) fmDeleteFileSpec(spec_);
    if (s_) s_->sessClose();
    s_.reset();
    sv_.reset();
    VerbTest::TearDown();
  }
  // Starts the server, signs on, loads the policy set and registers /home.
  void start(const std::string& extra) {
    sv_ = std::make_unique<Server>(dir_.path(), extra);
    // The configuration asks for port 0, so the real port is known only from the running server
    // and has to be read before the session is filled in.
    ASSERT_GT(sv_->port(), 0);
    s_ = std::make_unique<RecSess>(&opts_);
    s_->sessFillSCBstartUp("127.0.0.1", sv_->port(), "NODE1", 1, 0, "EN_US", "");
    ASSERT_EQ(s_->sessInit(), 0);
    ASSERT_EQ(s_->sessOpen(), 0);
    s_->sessSetPassword("secret1");
    ASSERT_EQ(NegotiateSession(s_.get()), 0) << sv_->log();
    policyObject_t* p = s_->sessGetPolicyObject();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->psqSendQuery(p, s_.get(), nullptr), 0);
    char fs[] = "/home", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s_.get(), fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s_.get(), nullptr, fs, 0), 0);
    fileSpaceInfo_t info{};
    // The file space id is the server's choice, so it is read back from the query. The answers are
    // read until a nonzero code, and only 121 counts as the regular end; any other code means the
    // stream broke off and fsId_ cannot be relied on.
    int rc;
    while ((rc = cuGetFSQryResp(s_.get(), &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    ASSERT_EQ(rc, 121);
    ASSERT_NE(fsId_, 0u);
    spec_ = fmNewFileSpec("/home", "/home/u", "/f");
    fmSetfsID(spec_, fsId_);
    spec_->bIsFSCaseSensitive = 1;
  }
  // Runs fn (sending one object verb) and data inside a transaction: the vote and reason.
  template <class F>
  std::pair<int, int> txn(F fn, const std::string& data = "") {
    EXPECT_EQ(cuBeginTxn(s_.get()), 0);
    int rc = fn();
    EXPECT_EQ(rc, 0);
    // A verb refused by the client gives {-1, rc}, which differs from every pair the tests expect
    // and shows the client's own code in the failure message.
    if (rc != 0) return {-1, rc};
    // The data travels as a verb of its own after the object verb. Updates, renames, deletes and
    // signals pass no data and skip this step.
    if (!data.empty()) {
      EXPECT_TRUE(sendVerb(s_.get(), extData(data)));
    }
    // Callers compare the pair as a whole: {1, 0} for a transaction that went through, {2, 45} for
    // the delete of a held object.
    uint8_t vote = 1;
    uint16_t reason = 0;
    EXPECT_EQ(cuEndTxn(s_.get(), &vote, &reason), 0);
    return {vote, reason};
  }
  void setName(const std::string& hl, const std::string& ll) {
    // Only the two names change; the file space id and the case flag set in start() stay. The
    // lambdas read spec_ when they run, so a new name also affects lambdas defined earlier.
    fmSetPathName(spec_, hl.c_str());
    fmSetFileName(spec_, ll.c_str());
  }
  // Every object of /home the chosen backup query answers (0: BackQry, 1: Enhanced3, 2: active).
  std::vector<Found> backups(int form, uint8_t state = 1) {
    // The query gets a wildcard spec of its own, so spec_ keeps the name that the next insert,
    // update or delete works on.
    fileSpec_t* all = fmNewFileSpec("/home", "/*", "/*");
    fmSetfsID(all, fsId_);
    all->bIsFSCaseSensitive = 1;
    EXPECT_EQ(cuBeginTxn(s_.get()), 0);
    char owner[] = "";
    // state reaches only forms 0 and 1, where the tests use 1 for active and 2 for inactive
    // versions. Form 2 asks by file space id alone and uses neither state nor the wildcard spec.
    int rc = form == 0   ? cuBackQry(s_.get(), nullptr, all, 0xFE, 0, 0, owner, state, 1, nullptr, 0)
             : form == 1 ? cuBackQryEnh(s_.get(), nullptr, all, 0xFE, 0, 0, owner, state, 1, nullptr, 0, 0, 0)
                         : cuBackActiveQry(s_.get(), fsId_, 1);
    EXPECT_EQ(rc, 0);
    fmDeleteFileSpec(all);
    std::vector<Found> out;
    // The query has to be on its way before the first read, or the loop could wait for an answer
    // to a verb still held in a buffer.
    EXPECT_EQ(s_->sessFlushVerb(), 0);
    for (;;) {
      Found f;
      // The sizes leave room for the longest directory part tested: 5,999 characters and a
      // terminator need 6,000 of the 6,002 bytes.
      std::vector<char> hl(6002), ll(600);
      uint32_t fsId = 0;
      Attrib base;
      // The records are cleared for every answer. Otherwise the groupList check below could free a
      // stray pointer when the reader leaves that field alone.
      memset(&f.a, 0, sizeof f.a);
      memset(&base, 0, sizeof base);
      memset(&f.s, 0, sizeof f.s);
      int cs = 0, leader = 0;
      rc = cuGetBackQryResp(s_.get(), &fsId, hl.data(), 6002, ll.data(), 600, &f.a, &base, &f.s, 0, &cs, &leader, 0,
                            0, nullptr, nullptr, nullptr);
      // The list is freed before the return code is looked at, so an answer that ends the loop
      // does not leak it. The list must not be read through a stored Found.
      if (f.s.groupList) ZORFREE(f.s.groupList);
      if (rc != 0) break;
      f.hl = hl.data();
      f.ll = ll.data();
      out.push_back(f);
    }
    // Both codes are accepted as the end of the answers, and an empty result is allowed, so each
    // caller checks the number of objects itself.
    EXPECT_TRUE(rc == 121 || rc == 2) << rc;
    return out;
  }
  std::vector<Found> archives(const char* descr = nullptr) {
    fileSpec_t* all = fmNewFileSpec("/home", "/*", "/*");
    fmSetfsID(all, fsId_);
    all->bIsFSCaseSensitive = 1;
    EXPECT_EQ(cuBeginTxn(s_.get()), 0);
    char owner[] = "";
    // A null descr sets no description filter, which is how the tests list all archived objects.
    // The cast is needed only because the parameter is not const.
    EXPECT_EQ(cuArchQry(s_.get(), nullptr, all, 0xFE, 0, 0, owner, 1, nullptr, nullptr, nullptr, nullptr,
                        const_cast<char*>(descr)),
              0);
    fmDeleteFileSpec(all);
    EXPECT_EQ(s_->sessFlushVerb(), 0);
    std::vector<Found> out;
    int rc;
    for (;;) {
      Found f;
      std::vector<char> hl(6002), ll(600), d(256);
      uint32_t fsId = 0;
      memset(&f.a, 0, sizeof f.a);
      memset(&f.s, 0, sizeof f.s);
      rc = cuGetArchQryResp(s_.get(), &fsId, hl.data(), 6002, ll.data(), 600, &f.a, &f.s, d.data(), 256, 0, 0,
                            nullptr);
      if (rc != 0) break;
      f.hl = hl.data();
      f.ll = ll.data();
      f.descr = d.data();
      out.push_back(f);
    }
    EXPECT_TRUE(rc == 121 || rc == 2) << rc;
    return out;
  }
  uint8_t lastCode() const { return s_->sent.empty() ? 0 : static_cast<uint8_t>(GetVerbCode(s_->sent.back().data())); }
  // The last sent verb of code.
  Bytes lastOf(unsigned code) const {
    // The search runs from the newest verb back, so it steps over the data and end-of-transaction
    // verbs that follow an insert. The result is empty when no such verb was sent.
    for (auto it = s_->sent.rbegin(); it != s_->sent.rend(); ++it)
      if (GetVerbCode(it->data()) == code) return *it;
    return {};
  }

  // Members are destroyed in reverse order, which puts the session before the server and the
  // server before the directory holding its files.
  TempDir dir_;
  std::unique_ptr<Server> sv_;
  std::unique_ptr<RecSess> s_;
  fileSpec_t* spec_ = nullptr;
  uint32_t fsId_ = 0;
};

// Each insert form the function map and NONORMVERB choose, with an attribute block of its own.
struct FormRow {
  const char* name;
  const char* profile;  // extra configuration lines
  // enhanced chooses the function called and noNorm sets the test flag; code is the verb expected
  // from these two and the server's function bits. With bit 15 removed, for example, an enhanced
  // call is expected to go out as VB_BackInsNorm.
  bool enhanced, noNorm;
  unsigned code;
  Bytes block;
};

// start() runs inside the test body, so each row gets a server, a session and an empty object
// store of its own, and every query must find exactly one object.
class InsertForms : public StandinObjVerbs, public ::testing::WithParamInterface<FormRow> {};

TEST_P(InsertForms, GoInAndReadBackThroughEveryBackupQuery) {
  const FormRow& r = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(r.profile));
  // The flag is set after start(), so sign-on and the file space registration run the same way in
  // every row.
  TEST_NONORMVERB.on = r.noNorm;
  // The parameter is const while the insert functions are given a writable buffer, so the row's
  // block is copied.
  Bytes block = r.block;
  uint32_t token[8] = {0x11111111, 2, 3, 4, 5, 6, 7, 8};
  uint8_t hdr[4] = {1, 2, 3, 4};
  auto ins = [&] {
    return r.enhanced ? cuBackInsEnh(s_.get(), spec_, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                                     10, 1, token, nullptr, 0, hdr, 4)
                      : cuBackIns(s_.get(), spec_, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                                  10, 1);
  };
  ASSERT_EQ(txn(ins, "0123456789"), std::make_pair(1, 0)) << sv_->log();
  // A transaction with data ends in three verbs: insert, data, EndTxn. The insert is therefore
  // third from the end, but only until the queries below add verbs of their own.
  EXPECT_EQ(GetVerbCode(s_->sent[s_->sent.size() - 3].data()), r.code) << "the insert before the data and EndTxn";
  for (int form : {0, 1, 2}) {
    std::vector<Found> got = backups(form);
    ASSERT_EQ(got.size(), 1u) << "query form " << form;
    EXPECT_EQ(got[0].hl, "/home/u");
    EXPECT_EQ(got[0].ll, "/f");
    expectSameAttrib(got[0].a, block, std::string(r.name) + " form " + std::to_string(form));
    // The state is not checked for the active-only query; the object's presence in that answer
    // already says it is active.
    if (form != 2) {
      EXPECT_EQ(got[0].s.objState, 1);
    }
    EXPECT_EQ(got[0].a.mcNum, 1u);
  }
}

// The uid differs in every new-form row, so a mismatch can be traced to its block. The name
// function must give unique names of letters and digits, as gtest requires for parameter suffixes.
INSTANTIATE_TEST_SUITE_P(
    Rows, InsertForms,
    ::testing::Values(
        FormRow{"BackInsNormMajor11", "", false, false, VB_BackInsNorm, newBlock(11, 0x20, 0, 10, 1001)},
        FormRow{"BackInsNoNormVerbMajor7", "", false, true, VB_BackIns, newBlock(7, 0, 0x10, 10, 1003)},
        FormRow{"BackInsWithoutBit29Major5", "remove_funcbits 29\n", false, false, VB_BackIns,
                newBlock(5, 0x04, 0, 10, 1004)},
        FormRow{"NormEnhancedMajor10", "", true, false, VB_BackInsNormEnhanced, newBlock(10, 0x80, 0x20, 10, 1005)},
        FormRow{"EnhancedNoNormVerbMajor6", "", true, true, VB_BackInsEnhanced, newBlock(6, 0x01, 0, 10, 1006)},
        FormRow{"EnhancedWithoutBit15Major9", "remove_funcbits 15\n", true, false, VB_BackInsNorm,
                newBlock(9, 0, 0, 10, 1007)},
        FormRow{"NormEnhancedV2ProfileMajor8", "profile v2\n", true, false, VB_BackInsNormEnhanced,
                newBlock(8, 0, 0, 10, 1008)},
        FormRow{"OldFormMajor1", "", false, false, VB_BackInsNorm, oldBlock(1)},
        FormRow{"OldFormMajor2", "", true, true, VB_BackInsEnhanced, oldBlock(2)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(StandinObjVerbs, ClientKeyGoesEncipheredUnderTheSessionKey) {
  ASSERT_NO_FATAL_FAILURE(start("profile v2\n"));
  // This is the precondition for the rest: the client key is sent only when it can be enciphered
  // under a session key, as the refusal further down shows.
  ASSERT_EQ(s_->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT), 1);
  fmSetClientEncrKey(spec_, "k3y");
  Bytes block = newBlock(11, 0x80, 0x01, 10, 1);
  auto ins = [&] {
    return cuBackInsEnh(s_.get(), spec_, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 10, 1,
                        nullptr, nullptr, 0, nullptr, 0);
  };
  ASSERT_EQ(txn(ins, "data"), std::make_pair(1, 0)) << sv_->log();
  Bytes v = lastOf(VB_BackInsNormEnhanced);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v[4], 3);
  // Bytes 82 and 84 hold the offset and length of the key field, and the offset counts from byte
  // 104, where the variable part begins. An offset of 20 would put the field at byte 124.
  unsigned off = GetTwo(v.data() + 82), len = GetTwo(v.data() + 82 + 2);
  ASSERT_GT(len, 0u);
  Bytes cipher(v.begin() + 104 + off, v.begin() + 104 + off + len);
  EXPECT_EQ(std::string(cipher.begin(), cipher.end()).find("k3y"), std::string::npos) << "not in clear";
  unsigned char clear[256] = {};
  // clearLen goes in as the room available and comes back as the length of the deciphered text.
  unsigned clearLen = sizeof clear;
  ASSERT_EQ(scPswdDecrypt(s_.get(), cipher.data(), len, clear, &clearLen), 0);
  // The clear text is four A5 bytes followed by the key: 6b 33 79 is "k3y" in ASCII, seven bytes
  // in all.
  EXPECT_EQ(ToHex(Bytes(clear, clear + clearLen)), "a5a5a5a56b3379");
  // The same object archived carries the same field; in clear the key is refused.
  auto arch = [&] {
    return cuArchIns(s_.get(), spec_, 1, 1, 2, nullptr, nullptr, block.data(), static_cast<uint32_t>(block.size()), 4,
                     1);
  };
  ASSERT_EQ(txn(arch, "data"), std::make_pair(1, 0)) << sv_->log();
  EXPECT_EQ(lastOf(VB_ArchInsNorm)[4], 2);
  // The attribute is cleared for a single call. It is set back before the Ping, which then shows
  // that the refusal left the session in working order.
  s_->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 0);
  size_t before = s_->sent.size();
  EXPECT_EQ(cuBackInsEnh(s_.get(), spec_, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 10, 1,
                         nullptr, nullptr, 0, nullptr, 0),
            RC_SSL_REQUIRED);
  EXPECT_EQ(s_->sent.size(), before) << "nothing sent";
  s_->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(StandinObjVerbs, UpdateRebindRenameDeleteThenLongNames) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  // The second block differs in flag byte, size (10 to 20) and uid (2001 to 2002), so a block left
  // unchanged by the update cannot pass the comparison.
  Bytes b1 = newBlock(11, 0, 0, 10, 2001), b2 = newBlock(11, 0x20, 0, 20, 2002);
  auto ins = [&] {
    return cuBackIns(s_.get(), spec_, 1, 1, 1, nullptr, b1.data(), static_cast<uint32_t>(b1.size()), 10, 1);
  };
  ASSERT_EQ(txn(ins, "0123456789"), std::make_pair(1, 0));

  auto upd = [&] {
    return cuBackUpd(s_.get(), spec_, 1, 1, const_cast<char*>("ann"), b2.data(), static_cast<uint32_t>(b2.size()), 3);
  };
  ASSERT_EQ(txn(upd), std::make_pair(1, 0));
  std::vector<Found> got = backups(0);
  ASSERT_EQ(got.size(), 1u);
  expectSameAttrib(got[0].a, b2, "after the update");

  auto rebind = [&] { return cuBackRebind(s_.get(), spec_, 1, 1, 2); };
  ASSERT_EQ(txn(rebind), std::make_pair(1, 0));
  got = backups(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a.mcNum, 2u);

  // The renames act on the server's object only; spec_ still names /home/u and /f. The second
  // rename swaps the pairs and restores that name, which the delete through spec_ depends on.
  char ohl[] = "/home/u", oll[] = "/f", nhl[] = "/home/v", nll[] = "/g";
  auto ren = [&] { return cuBackRename(s_.get(), fsId_, 1, ohl, oll, nhl, nll); };
  ASSERT_EQ(txn(ren), std::make_pair(1, 0)) << sv_->log();
  got = backups(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hl, "/home/v");
  EXPECT_EQ(got[0].ll, "/g");
  auto renEnh = [&] { return cuBackRenameEnhanced(s_.get(), 0, fsId_, 1, nhl, nll, ohl, oll, 0, '/'); };
  ASSERT_EQ(txn(renEnh), std::make_pair(1, 0)) << sv_->log();
  got = backups(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hl, "/home/u");

  auto del = [&] { return cuBackDel(s_.get(), spec_, 1, 1); };
  ASSERT_EQ(txn(del), std::make_pair(1, 0));
  EXPECT_TRUE(backups(0, 1).empty()) << "no active version left";
  // The delete turns the active version into an inactive one, so the same name is found with state
  // 2 after state 1 finds nothing.
  EXPECT_EQ(backups(0, 2).size(), 1u) << "the inactive one stays";

  // A directory part of 6,000 bytes on the wire goes in and comes back; 6,001 is refused unsent.
  const std::string longHl = "/" + std::string(5998, 'd');
  // One slash and 5,998 letters make 5,999 characters, one fewer than the 6,000 bytes counted on
  // the wire. Adding a single letter therefore crosses the limit.
  setName(longHl, "/n");
  Bytes b3 = newBlock(11, 0, 0, 30, 2003);
  auto insLong = [&] {
    return cuBackIns(s_.get(), spec_, 1, 1, 1, nullptr, b3.data(), static_cast<uint32_t>(b3.size()), 0, 1);
  };
  ASSERT_EQ(txn(insLong), std::make_pair(1, 0)) << sv_->log();
  // Without this flag the loop would pass silently if the long name were missing from the answers.
  bool seen = false;
  for (const Found& f : backups(0))
    if (f.hl == longHl) {
      seen = true;
      EXPECT_EQ(f.ll, "/n");
      expectSameAttrib(f.a, b3, "long name");
    }
  EXPECT_TRUE(seen);
  setName(longHl + "d", "/n");
  size_t before = s_->sent.size();
  // The call is made outside a transaction because it must fail before anything is sent; the
  // unchanged verb count and the Ping confirm that.
  EXPECT_EQ(cuBackIns(s_.get(), spec_, 1, 1, 1, nullptr, b3.data(), static_cast<uint32_t>(b3.size()), 0, 1), 119);
  EXPECT_EQ(s_->sent.size(), before);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(StandinObjVerbs, ArchiveInsertQueryUpdateRenameSignalDelete) {
  ASSERT_NO_FATAL_FAILURE(start("profile v2\n"));
  Bytes b1 = newBlock(11, 0, 0, 10, 3001), b2 = newBlock(7, 0, 0, 11, 3002);
  char d1[] = "first set";
  auto ins = [&] {
    return cuArchIns(s_.get(), spec_, 1, 1, 2, nullptr, d1, b1.data(), static_cast<uint32_t>(b1.size()), 10, 1);
  };
  ASSERT_EQ(txn(ins, "0123456789"), std::make_pair(1, 0)) << sv_->log();
  EXPECT_EQ(lastOf(VB_ArchInsNorm)[4], 2) << "keyed version with bit 33";
  // The flag stays on for the rest of this test and is cleared in TearDown.
  TEST_NONORMVERB.on = 1;
  setName("/home/w", "/x");
  auto ins2 = [&] {
    return cuArchIns(s_.get(), spec_, 1, 1, 2, nullptr, nullptr, b2.data(), static_cast<uint32_t>(b2.size()), 4, 1);
  };
  ASSERT_EQ(txn(ins2, "data"), std::make_pair(1, 0)) << sv_->log();
  EXPECT_EQ(lastOf(VB_ArchInsNorm)[4], 2) << "bit 33 wins over NONORMVERB";

  std::vector<Found> got = archives();
  ASSERT_EQ(got.size(), 2u);
  // The objects are told apart by name, so the order of the answers does not matter. Zero marks an
  // id not yet found and is ruled out before the ids are used to update, rename, hold or delete.
  uint64_t firstId = 0, secondId = 0;
  for (const Found& f : got) {
    if (f.ll == "/f") {
      firstId = f.s.objId;
      EXPECT_EQ(f.descr, "first set");
      expectSameAttrib(f.a, b1, "archive 1");
    } else {
      secondId = f.s.objId;
      expectSameAttrib(f.a, b2, "archive 2");
    }
  }
  ASSERT_NE(firstId, 0u);
  ASSERT_NE(secondId, 0u);
  // The second object was archived without a description, so the pattern can match only the first.
  EXPECT_EQ(archives("first*").size(), 1u) << "description pattern, asterisk encoded";

  char d2[] = "renamed set";
  // Archived objects are addressed by object id here, not through spec_, which by now names the
  // second object.
  auto upd = [&] { return cuArchUpd(s_.get(), 0, firstId, 1, nullptr, nullptr, 0, d2, 4); };
  ASSERT_EQ(txn(upd), std::make_pair(1, 0)) << sv_->log();
  char nhl[] = "/home/z", nll[] = "/y";
  auto ren = [&] { return cuArchRename(s_.get(), 0, fsId_, 1, firstId, nhl, nll, '/'); };
  ASSERT_EQ(txn(ren), std::make_pair(1, 0)) << sv_->log();
  // One query proves both steps: the object is found by its new description and carries its new
  // name.
  got = archives("renamed set");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hl, "/home/z");
  EXPECT_EQ(got[0].ll, "/y");

  // The description query names the set.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuArchDescQry(s_.get(), nullptr, const_cast<char*>(""), nullptr, nullptr, const_cast<char*>("renamed*"), 0),
            0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  char descr[256] = {}, fsName[1025] = {};
  uint32_t fsId = 0;
  ASSERT_EQ(cuGetArchDescQryResp(s_.get(), descr, sizeof descr, fsName, sizeof fsName, &fsId, nullptr, 0, nullptr,
                                 nullptr, 0, nullptr),
            0);
  EXPECT_STREQ(descr, "renamed set");
  EXPECT_EQ(fsId, fsId_);
  // This read passes no buffers, as it only takes the end mark 121 off the stream so that the next
  // verb does not meet a leftover answer.
  EXPECT_EQ(cuGetArchDescQryResp(s_.get(), nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr),
            121);

  // A held object is not deleted; released, it is.
  LinkedList_t* ids = new_LinkedList(nullptr, 0);
  ids->llInsertAtBottom(ids, &firstId);
  auto hold = [&] { return cuSignalObj(s_.get(), SIGNAL_HOLD, ids); };
  ASSERT_EQ(txn(hold), std::make_pair(1, 0)) << sv_->log();
  auto del = [&] { return cuArchDel(s_.get(), firstId); };
  // The delete verb itself is accepted and sent; the refusal arrives only in the vote. The same
  // lambda succeeds after the release, which ties the refusal to the hold.
  EXPECT_EQ(txn(del), std::make_pair(2, 45));
  auto release = [&] { return cuSignalObj(s_.get(), SIGNAL_RELEASE, ids); };
  ASSERT_EQ(txn(release), std::make_pair(1, 0)) << sv_->log();
  EXPECT_EQ(txn(del), std::make_pair(1, 0));
  delete_LinkedList(ids);
  got = archives();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].s.objId, secondId);
  EXPECT_EQ(Ping(s_.get()), 0);
}

}  // namespace
}  // namespace vt
