// Backup query streams answered by the stand-in server: objects are stored with
// hand-built insert verbs carrying hand-built attribute blocks, and the server's
// answers are read by the client's receivers into the same attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/cu/curesp.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "fakesess.h"
#include "server_util.h"

namespace {

// Stored appends further settings such as "fault hl_long" straight after this text, so the closing
// newline has to stay.
const char* kConf = "funcbits = 6 10 15 23 26 29\n";

// The new-form block the writer produces: major 11, minor 9, 22-byte header and a
// 114-byte dependent part of version 8.
Bytes Block(uint32_t sizeLo, unsigned char flagsA, unsigned char flagsB, uint32_t uid) {
  // Whatever is not set below stays zero. The size goes in as 32 bits at offset 12, and the uid 9
  // bytes into the dependent part, at offset 31 of the 136.
  Bytes b(22 + 114, 0);
  b[0] = 11;
  b[1] = 9;
  b[2] = 22;
  SetTwo(b.data() + 3, 114);
  b[5] = 12;
  b[6] = 41;
  b[7] = 1;
  SetFour(b.data() + 12, sizeLo);
  SetTwo(b.data() + 16, 0x0241);
  // The tests read these two bytes back as flags: 0xA4 with 0x16 gives sparse, compressed and
  // encrypted with AES-128 plus two net flags, 0x20 with 0x04 gives compressed and
  // ATTR_NF_REALFS_IN_HL.
  b[18] = flagsA;
  b[19] = flagsB;
  b[20] = 41;
  b[21] = 0x80;  // attributes only
  b[22] = 8;
  SetFour(b.data() + 22 + 9, uid);
  return b;
}

// The old form, major 2: 10-byte header, a 28-byte dependent part, a case map.
Bytes OldBlock() {
  // With the byte appended at the end the block is 39 long; the uid lies 8 bytes into the
  // dependent part, at offset 18.
  Bytes b(10 + 28, 0);
  b[0] = 2;
  b[1] = 28;
  b[2] = 12;
  b[3] = 7;
  SetFour(b.data() + 4, 4321);
  SetTwo(b.data() + 8, 0x0249);
  SetFour(b.data() + 10 + 8, 77);
  b.push_back(0);
  return b;
}

// BackIns (0x8D, 43) of hl + ll in file space 1 with the attribute block.
Bytes BackInsWith(const std::string& hl, const std::string& ll, const Bytes& objInfo) {
  Bytes v = ShortVerb(0x8D, 43, {{9, Str(hl)}, {13, Str(ll)}, {25, {}}, {29, objInfo}});
  // File space, type, copy group and class all lie below 43, where the variable data begins, so
  // filling them in after ShortVerb leaves the names intact.
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  return v;
}

// BackQry of file space 1, any type, hl and any name, active and inactive.
Bytes BackQryOf(const std::string& hl) {
  // 0x18 is the encoded asterisk, so the name part matches any name.
  Bytes v = ShortVerb(0x47, 43, {{4, {}}, {13, Str(hl)}, {17, Bytes{0x18}}, {29, {}}});
  Put32(&v, 8, 1);
  v[12] = 0xFE;
  return v;
}

// The same query behind the extended header: each offset is 8 higher than in BackQryOf, the file
// space id at 16 instead of 8 and the type at 20 instead of 12.
Bytes BackQryEnh3Of(const std::string& hl) {
  Bytes v = ExtVerb(0x3F00, 80, {{12, {}}, {21, Str(hl)}, {25, Bytes{0x18}}, {37, {}}});
  Put32(&v, 16, 1);
  v[20] = 0xFE;
  return v;
}

// A session that hands out the verbs the server sent.
class Replay : public FakeSess {
 public:
  explicit Replay(const std::vector<Bytes>& verbs) : in_(verbs.begin(), verbs.end()) {}
  // The verb is copied into cur_, so the pointer handed out stays good until the next receive
  // replaces it.
  int sessRecvVerb(unsigned char** verb) override {
    // Neither 0 nor the 121 that ends the query loops, so reading past the last verb is not
    // mistaken for a normal end.
    if (in_.empty()) return 999;
    cur_ = in_.front();
    in_.pop_front();
    *verb = cur_.data();
    return 0;
  }
  bool sessTestFuncMap(int f) override { return f == 29; }
  cliType_t sessGetClientType() override { return ctCLBackup; }

 private:
  std::deque<Bytes> in_;
  Bytes cur_;
};

class QueryLoopback : public ServerTest {
 protected:
  // Leaves one object of each attribute form in file space 1. The file space has to be added
  // before the inserts that name it.
  void Stored(const std::string& extra = "") {
    Start(kConf + extra);
    SignedOn(&c_);
    ASSERT_EQ(Txn(&c_, {FsAddHome()}), "000613a50100");
    // The block claims 4096 bytes while the data is four bytes long; the query test expects 4096,
    // so the size it sees comes from the block.
    ASSERT_EQ(Txn(&c_, {BackInsWith("/home/u/", "f", Block(4096, 0xA4, 0x16, 1001)), ExtDataOf(Str("data"))}),
              "000613a50100");
    ASSERT_EQ(Txn(&c_, {BackInsWith("/home/u/", "old", OldBlock()), ExtDataOf(Str("x"))}), "000613a50100");
  }
  Conn c_;
};

// Receives one answer. The loops make a new one on each pass, so a value from the previous answer
// cannot satisfy a check.
struct Entry {
  uint32_t fsId = 0;
  char hl[6002] = {}, ll[600] = {};
  Attrib a{}, base{};
  ServerAttrib s{};
};

TEST_F(QueryLoopback, BackQryAnswersDecodeToTheStoredAttributes) {
  Stored();
  Replay r(Query(&c_, {BackQryOf("/home/u/")}));
  std::vector<std::string> names;
  for (;;) {
    Entry e;
    int cs = 0;
    unsigned char media = 0;
    const int rc = cuGetBackQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.base, &e.s, 0, &cs,
                                    nullptr, 0, 0, nullptr, nullptr, &media);
    // 121 marks the end of the answers; any other nonzero code fails the test.
    if (rc == 121) break;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(e.fsId, 1u);
    // Stored as "/home/u/" and "f", returned as "/home/u" and "/f": the delimiter moves back to
    // the front of the name part.
    EXPECT_STREQ(e.hl, "/home/u");
    EXPECT_EQ(e.s.objState, 1);
    EXPECT_NE(e.s.objId, 0u);
    // The last part of the restore order repeats the upper 32 bits of the object id.
    EXPECT_EQ(e.s.restoreOrder.part[3], static_cast<uint32_t>(e.s.objId >> 32));
    EXPECT_EQ(e.a.mcNum, 1u);
    EXPECT_EQ(e.a.insDateBits, 3);
    names.push_back(e.ll);
    if (std::string(e.ll) == "/f") {
      EXPECT_EQ(e.a.size, 4096u);
      EXPECT_EQ(e.a.type, 0x0241);
      EXPECT_EQ(e.a.dataFlags, ATTR_DF_SPARSE | ATTR_DF_COMPRESSED | ATTR_DF_ENCRYPTED);
      EXPECT_EQ(e.a.encrAlg, ATTR_ENCR_AES128);
      EXPECT_EQ(e.a.netFlags, ATTR_NF_REALFS_IN_HL | ATTR_NF_CLIENT_DEDUP);
      EXPECT_EQ(e.a.attrOnly, 1u);
      EXPECT_EQ(e.a.build, 41);
      EXPECT_EQ(e.a.dep.uid, 1001u);
    } else {
      EXPECT_TRUE(e.a.status & ATTR_STATUS_OLDFMT);
      EXPECT_EQ(e.a.size, 4321u);
      EXPECT_EQ(e.a.dep.uid, 77u);
    }
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(QueryLoopback, Enhanced3AndTheLongNameTheServerPutsFirst) {
  Stored("fault hl_long\n");
  {
    Replay r(Query(&c_, {BackQryOf("/home/u/")}));
    Entry e;
    ASSERT_EQ(cuGetBackQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.base, &e.s, 0, nullptr,
                               nullptr, 0, 0, nullptr, nullptr, nullptr),
              0);
    // The first result is already the real directory, so the receiver passes over the oversized
    // answer instead of returning it or an error.
    EXPECT_STREQ(e.hl, "/home/u") << "the 6,001-byte directory part was skipped";
  }
  Replay r(Query(&c_, {BackQryEnh3Of("/home/u/")}));
  int n = 0;
  for (;;) {
    Entry e;
    int leader = -1;
    unsigned char payload[200];
    // Capacity on the way in, length on the way out: 200 becomes 114, the size of the dependent
    // part.
    int16_t plen = sizeof payload;
    const int rc = cuGetBackQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.base, &e.s, 0, nullptr,
                                    &leader, 1, 0, payload, &plen, nullptr);
    if (rc == 121) break;
    ASSERT_EQ(rc, 0);
    n++;
    if (std::string(e.ll) == "/f") {
      EXPECT_EQ(plen, 114);
      EXPECT_EQ(payload[0], 8);
      EXPECT_EQ(e.a.dep.uid, 1001u);
    }
    EXPECT_EQ(leader, 0);
    // The caller owns the group list and frees it for each answer.
    if (e.s.groupList) ZORFREE(e.s.groupList);
  }
  EXPECT_EQ(n, 2);
}

TEST_F(QueryLoopback, ActiveQueryCarriesNoServerFacts) {
  Stored();
  Bytes q = ShortVerb(0x60, 9, {});
  Put32(&q, 4, 1);
  q[8] = 1;
  Replay r(Query(&c_, {q}));
  int n = 0;
  for (;;) {
    Entry e;
    // Preset so that the checks can tell fields left alone from fields written: fsId must still be
    // 99, while media must go from 0xEE to 0.
    e.fsId = 99;
    unsigned char media = 0xEE;
    const int rc = cuGetBackQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.base, &e.s, 0, nullptr,
                                    nullptr, 0, 0, nullptr, nullptr, &media);
    if (rc == 121) break;
    ASSERT_EQ(rc, 0);
    n++;
    EXPECT_EQ(e.fsId, 99u);
    EXPECT_EQ(e.s.objId, 0u);
    EXPECT_EQ(media, 0);
    EXPECT_NE(e.a.size, 0u);
  }
  EXPECT_EQ(n, 2);
}

TEST_F(QueryLoopback, ArchiveQueryWithDescription) {
  Start(kConf);
  SignedOn(&c_);
  ASSERT_EQ(Txn(&c_, {FsAddHome()}), "000613a50100");
  // ArchIns (0x89, 47) of /home/u/ + a, copy group 2, class 1, description "monthly".
  Bytes ins = ShortVerb(0x89, 47, {{9, Str("/home/u/")}, {13, Str("a")}, {25, {}}, {29, Str("monthly")},
                                   {33, Block(99, 0x20, 0x04, 5)}});
  // These fields lie below 47, the start of the variable data. Copy group 2 comes back as cgNum.
  Put32(&ins, 4, 1);
  ins[8] = 1;
  Put32(&ins, 17, 2);
  Put32(&ins, 21, 1);
  ASSERT_EQ(Txn(&c_, {ins, ExtDataOf(Str("arch"))}), "000613a50100") << srv_.Log();
  // ArchQry (0x46, 67) of file space 1, any type, /home/u/ and any name, any description.
  Bytes q = ShortVerb(0x46, 67, {{4, {}}, {13, Str("/home/u/")}, {17, Bytes{0x18}}, {29, {}}, {62, Bytes{0x18}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  Replay r(Query(&c_, {q}));
  Entry e;
  char descr[64];
  unsigned char media = 0;
  ASSERT_EQ(cuGetArchQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.s, descr, sizeof descr, 0, 0,
                             &media),
            0);
  EXPECT_STREQ(e.ll, "/a");
  EXPECT_STREQ(descr, "monthly");
  EXPECT_EQ(e.s.objState, 1);
  EXPECT_EQ(e.a.cgNum, 2u);
  EXPECT_EQ(e.a.size, 99u);
  EXPECT_EQ(e.a.dataFlags, ATTR_DF_COMPRESSED);
  EXPECT_EQ(e.a.netFlags, ATTR_NF_REALFS_IN_HL);
  EXPECT_EQ(e.a.dep.uid, 5u);
  // A second receive must report the end, which shows that exactly one archived object matched.
  EXPECT_EQ(cuGetArchQryResp(&r, &e.fsId, e.hl, sizeof e.hl, e.ll, sizeof e.ll, &e.a, &e.s, descr, sizeof descr, 0, 0,
                             &media),
            121);
}

}  // namespace
