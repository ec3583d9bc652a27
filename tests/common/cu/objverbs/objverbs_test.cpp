// The backup and archive object verbs byte by byte over a scripted session: the insert
// form each function-map combination chooses, the name preparation, the client key field
// and its refusal in clear, the length limits, and the rename, update and signal rules.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cstring>
#include <string>
#include <vector>

#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/pol/polset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "verbs_util.h"

namespace vt {
namespace {

// A policy set of two classes: 5 "MC1" (copy groups "BCG1"/"ACG1") and 6 "default".
struct FakePolicy {
  S_bcg bcg{};
  S_acg acg{};
  S_mclass mc{}, dflt{};
  pmPolicyHdr hdr{};
  // The code under test sees only this member; owner() finds the rest of the structure from its
  // address.
  policyObject_t obj{};
  // Both classes point at bcg and acg of this very object, so a FakePolicy has to be built in
  // place and not copied. Class 6 is called "default" while the header names "MC1" as the default
  // class, a difference that ArchInsDefaultClassRule depends on.
  FakePolicy() {
    bcg.name = const_cast<char*>("BCG1");
    acg.name = const_cast<char*>("ACG1");
    mc = S_mclass{&bcg, &acg, 5, const_cast<char*>("MC1"), nullptr, 0, 0, 0, nullptr, 0, nullptr};
    dflt = S_mclass{&bcg, &acg, 6, const_cast<char*>("default"), nullptr, 0, 0, 0, nullptr, 0, nullptr};
    hdr.domainName = const_cast<char*>("DOM1");
    hdr.defMCName = const_cast<char*>("MC1");
    // Lambdas without captures are needed to convert to plain function pointers, so they reach
    // their data through owner().
    obj.psqGetPolHdr = [](policyObject_t* p, int) { return &owner(p)->hdr; };
    obj.psqGetMC_N = [](policyObject_t* p, uint32_t n, int) -> S_mclass* {
      FakePolicy* f = owner(p);
      // Numbers other than 5 and 6 have no class; the refusal test asks for 9.
      return n == 5 ? &f->mc : n == 6 ? &f->dflt : nullptr;
    };
  }
  // Steps back from the embedded obj to the structure around it. That holds only for a pointer to
  // the obj member of a FakePolicy.
  static FakePolicy* owner(policyObject_t* p) {
    return reinterpret_cast<FakePolicy*>(reinterpret_cast<char*>(p) - offsetof(FakePolicy, obj));
  }
};

// A scripted session with a policy, a client type and a missing-policy switch that tests can
// change between calls. The node and platform names set here reappear as the first two fields of
// the normalized inserts.
class Sess : public ScriptSess {
 public:
  explicit Sess(clientOptions* o) : ScriptSess(o) {
    sessSetString(SESS_ATTR_NODENAME, "NODE1");
    sessSetString(SESS_ATTR_PLATFORM, "Linux");
  }
  policyObject_t* sessGetPolicyObject() override { return noPolicy ? nullptr : &pol.obj; }
  cliType_t sessGetClientType() override { return ct; }
  FakePolicy pol;
  bool noPolicy = false;
  cliType_t ct = ctCLBackup;
};

// Enciphers by adding 1 to every byte; fails with 77 when asked to.
int gEncFail = 0;
// outLen holds the capacity on entry and the length on return; output is as long as input. With
// the key "k" the four bytes A5 become A6 and 6B becomes 6C, which gives the A6A6A6A66C of the key
// rows.
int fakeEncrypt(Sess_o*, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen, int kind) {
  if (gEncFail) return gEncFail;
  // 99 differs from the 77 of the requested failure, so a call with another kind or too small a
  // buffer cannot pass for it.
  if (kind != 0 || *outLen < inLen) return 99;
  for (unsigned i = 0; i < inLen; i++) out[i] = static_cast<unsigned char>(in[i] + 1);
  *outLen = inLen;
  return 0;
}

// Sets up one session and one file, "/home" + "/home/u" + "/f", for each test. In the verbs these
// names appear as "/home/u/" and "f", because the delimiter moves from the name part to the end of
// the directory part.
class ObjVerbs : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    s_ = std::make_unique<Sess>(&opts_);
    spec_ = fmNewFileSpec("/home", "/home/u", "/f");
    ASSERT_NE(spec_, nullptr);
    fmSetfsID(spec_, 1);
    // Keeps the delete verb from upper-casing the names.
    spec_->bIsFSCaseSensitive = 1;
    // These switches are globals shared by all tests. They are cleared here and again in TearDown,
    // so a test that stops early does not change the next one.
    TEST_NONORMVERB.on = 0;
    TEST_BYPASSRECOGTOKEN.on = 0;
    gEncFail = 0;
  }
  void TearDown() override {
    TEST_NONORMVERB.on = 0;
    TEST_BYPASSRECOGTOKEN.on = 0;
    fmDeleteFileSpec(spec_);
    // The session was given a pointer to opts_ of the base fixture, so it goes before the base is
    // torn down.
    s_.reset();
    VerbTest::TearDown();
  }
  // One file of class 5 and copy group 1 with no owner; 0xB is the object size, traced as "0/11".
  // The tests vary only the attribute block.
  int backIns(uint8_t* info = kInfo, uint32_t infoLen = 10) {
    return cuBackIns(s_.get(), spec_, 1, 5, 1, nullptr, info, infoLen, 0xB, 1);
  }
  // The same object through the enhanced entry point, without an alternative file specification.
  // Which verb goes out depends on the function map set beforehand.
  int backInsEnh(uint32_t* token, uint8_t* hdr = nullptr, uint16_t hdrLen = 0) {
    return cuBackInsEnh(s_.get(), spec_, 1, 5, 1, nullptr, kInfo, 10, 0xB, 1, token, nullptr, 0, hdr, hdrLen);
  }
  // Needs at least one sent verb. The reference names the element that was newest at the time, so
  // a test that sends again takes a copy or calls this again.
  const Bytes& last() { return s_->sent.back(); }
  std::unique_ptr<Sess> s_;
  fileSpec_t* spec_ = nullptr;
  static uint8_t kInfo[10];
};
// Ten different bytes, so a shifted or shortened copy shows up in the comparison.
uint8_t ObjVerbs::kInfo[10] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

// The variable field at the descriptor of offset off of verb v (data area at fixed).
Bytes field(const Bytes& v, unsigned off, unsigned fixed) {
  // A descriptor is two 16-bit values, offset and length, the offset counted from the start of the
  // data area. In the plain insert 0008 0001 at 13 with fixed 43 means one byte at 51, the "f".
  unsigned o = GetTwo(v.data() + off), n = GetTwo(v.data() + off + 2);
  // A descriptor that points past the end yields a marker byte that matches no expected field,
  // instead of a read beyond the vector.
  if (fixed + o + n > v.size()) return Bytes{0xEE};
  return Bytes(v.begin() + fixed + o, v.begin() + fixed + o + n);
}
std::string text(const Bytes& v, unsigned off, unsigned fixed) {
  Bytes f = field(v, off, fixed);
  return std::string(f.begin(), f.end());
}

// With no function bits the oldest form is used, with class and copy group as numbers. The length
// 003E is 62: 43 fixed bytes, 9 of names and 10 of attributes. The missing owner leaves a
// descriptor of zeros.
TEST_F(ObjVerbs, BackInsWithoutOwnerIsTheTableExample) {
  ASSERT_EQ(backIns(), 0);
  ASSERT_EQ(s_->sent.size(), 1u);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("003E 8D A5  00000001  01  0000 0008  0008 0001  00000001  00000005  0000 0000"
                                     "0009 000A  00000000 0000000B  00  01  2F686F6D652F752F  66"
                                     "00112233445566778899")));
}

// With bit 29 the verb carries names instead of numbers: node, platform, domain, file space, copy
// group and class, looked up through the session's policy.
TEST_F(ObjVerbs, BackInsNormByPolicyNamesWithBit29) {
  s_->setMap({29});
  ASSERT_EQ(backIns(), 0);
  const Bytes& v = last();
  // Stops the test on another form, since the offsets below hold only for this layout.
  ASSERT_EQ(v[2], VB_BackInsNorm);
  EXPECT_EQ(v[4], 0);
  EXPECT_EQ(text(v, 5, 66), "NODE1");
  EXPECT_EQ(text(v, 9, 66), "Linux");
  EXPECT_EQ(text(v, 13, 66), "DOM1");
  EXPECT_EQ(text(v, 17, 66), "/home");
  EXPECT_EQ(v[21], 1);
  EXPECT_EQ(text(v, 22, 66), "/home/u/");
  EXPECT_EQ(text(v, 26, 66), "f");
  EXPECT_EQ(text(v, 30, 66), "BCG1");
  EXPECT_EQ(text(v, 34, 66), "MC1");
  // Hex digit 76 is byte 38; eight digits cover the four bytes of the owner descriptor.
  EXPECT_EQ(ToHex(v).substr(76, 8), "00000000") << "owner {0, 0}";
  EXPECT_EQ(field(v, 42, 66), Bytes(kInfo, kInfo + 10));
  EXPECT_EQ(GetFour(v.data() + 50), 0xBu);
  EXPECT_EQ(v[62], 1);
  // The sum is 111: 66 fixed bytes, then node, platform, domain, file space, directory, name, copy
  // group, class and attributes. The absent owner adds nothing.
  EXPECT_EQ(GetTwo(v.data()), 66u + 5 + 5 + 4 + 5 + 8 + 1 + 4 + 3 + 10);
  // The variable fields follow in the order of the rows.
  EXPECT_EQ(GetTwo(v.data() + 5), 0u);
  EXPECT_LT(GetTwo(v.data() + 30), GetTwo(v.data() + 42));
}

// A virtual name wins over the server's corresponding name, and that one wins over the
// specification's own "/home".
TEST_F(ObjVerbs, NormalizedFileSpaceNamePreference) {
  s_->setMap({29});
  fmSetFsServerCorr(spec_, "/corr");
  ASSERT_EQ(backIns(), 0);
  EXPECT_EQ(text(last(), 17, 66), "/corr");
  fmSetVirtualFSName(spec_, "/virt");
  ASSERT_EQ(backIns(), 0);
  EXPECT_EQ(text(last(), 17, 66), "/virt");
  // The archive form skips the virtual name.
  ASSERT_EQ(cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, nullptr, kInfo, 10, 1, 0), 0);
  EXPECT_EQ(text(last(), 17, 70), "/corr");
}

// Two independent reasons to fall back although bit 29 is set: the test switch, and a file space
// without a name to put in the normalized field.
TEST_F(ObjVerbs, NoNormVerbOrEmptyNameSendsBackIns) {
  s_->setMap({29});
  TEST_NONORMVERB.on = 1;
  ASSERT_EQ(backIns(), 0);
  EXPECT_EQ(last()[2], VB_BackIns);
  TEST_NONORMVERB.on = 0;
  fmSetFileSpace(spec_, "");
  ASSERT_EQ(backIns(), 0);
  EXPECT_EQ(last()[2], VB_BackIns);
}

// The normalized form cannot be filled without names from the policy. A missing policy object and
// an unknown class number give the same result, and neither puts a verb on the session.
TEST_F(ObjVerbs, NormalizedWithoutPolicyIsRefusedUnsent) {
  s_->setMap({29});
  s_->noPolicy = true;
  EXPECT_EQ(backIns(), RC_UNEXPECTED);
  s_->noPolicy = false;
  EXPECT_EQ(cuBackIns(s_.get(), spec_, 1, 9, 1, nullptr, kInfo, 10, 0xB, 1), RC_UNEXPECTED) << "no class 9";
  EXPECT_TRUE(s_->sent.empty());
}

TEST_F(ObjVerbs, EnhancedWithoutBit15FallsBackDroppingTokenAndHeader) {
  uint32_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t hdr[3] = {9, 9, 9};
  ASSERT_EQ(backInsEnh(token, hdr, 3), 0);
  EXPECT_EQ(last()[2], VB_BackIns);
  // The same 62 bytes as the plain insert, so neither the token nor the header was added.
  EXPECT_EQ(last().size(), 62u);
  s_->setMap({29});
  ASSERT_EQ(backInsEnh(token, hdr, 3), 0);
  EXPECT_EQ(last()[2], VB_BackInsNorm);
}

// Bit 15 without 29 gives the enhanced form with 79 fixed bytes. Token and header are each
// optional: a token of zeros and a header of length 0 both leave zero descriptors, and byte 47
// tells whether a header follows.
TEST_F(ObjVerbs, BackInsEnhancedTokenAndHeader) {
  s_->setMap({15});
  uint32_t token[8] = {};
  uint8_t hdr[3] = {7, 8, 9};
  ASSERT_EQ(backInsEnh(token, hdr, 0), 0);
  Bytes v = last();
  ASSERT_EQ(v[2], VB_BackInsEnhanced);
  EXPECT_EQ(GetFour(v.data() + 43), 0u) << "a zero token is not sent";
  EXPECT_EQ(v[47], 0) << "no header for length 0";
  EXPECT_EQ(GetFour(v.data() + 48), 0u);
  // Names and attributes only: 79 + 9 + 10 = 98 bytes.
  EXPECT_EQ(v.size(), 79u + 9 + 10);
  // One nonzero word is enough to make the whole token count as present.
  token[3] = 0x01020304;
  ASSERT_EQ(backInsEnh(token, hdr, 3), 0);
  v = last();
  // The 32 bytes go out as they lie in memory, with no byte order conversion.
  EXPECT_EQ(field(v, 43, 79), Bytes(reinterpret_cast<uint8_t*>(token), reinterpret_cast<uint8_t*>(token) + 32));
  EXPECT_EQ(v[47], 1);
  EXPECT_EQ(field(v, 48, 79), Bytes({7, 8, 9}));
  // 8 + 1 + 10 bytes come before the token, hence offset 19; the header follows its 32 bytes at
  // 51.
  EXPECT_EQ(GetTwo(v.data() + 43), 19u) << "token after hl, ll and objInfo";
  EXPECT_EQ(GetTwo(v.data() + 48), 51u);
  for (unsigned i = 52; i < 79; i++) EXPECT_EQ(v[i], 0) << i;
}

// The second specification replaces only the file space: its name in the normalized form, its id
// 44 in the plain enhanced one. Directory and name still come from spec_.
TEST_F(ObjVerbs, AltSpecGivesIdAndFileSpace) {
  s_->setMap({15, 29});
  fileSpec_t* leader = fmNewFileSpec("/lead", "/x", "/y");
  fmSetfsID(leader, 44);
  ASSERT_EQ(cuBackInsEnh(s_.get(), spec_, 1, 5, 1, nullptr, kInfo, 10, 0xB, 1, nullptr, leader, 1, nullptr, 0), 0);
  EXPECT_EQ(last()[2], VB_BackInsNormEnhanced);
  EXPECT_EQ(text(last(), 17, 104), "/lead");
  EXPECT_EQ(text(last(), 22, 104), "/home/u/") << "names stay the object's";
  s_->setMap({15});
  ASSERT_EQ(cuBackInsEnh(s_.get(), spec_, 1, 5, 1, nullptr, kInfo, 10, 0xB, 1, nullptr, leader, 1, nullptr, 0), 0);
  EXPECT_EQ(GetFour(last().data() + 4), 44u);
  fmDeleteFileSpec(leader);
}

// Bits 15 and 29 together select the form with 104 fixed bytes. Bit 33 raises its version from 0
// to 3, even when no client key is set.
TEST_F(ObjVerbs, NormEnhancedLayoutAndVersion) {
  s_->setMap({15, 29});
  uint32_t token[8] = {0xAABBCCDD};
  uint8_t hdr[2] = {1, 2};
  ASSERT_EQ(backInsEnh(token, hdr, 2), 0);
  Bytes v = last();
  ASSERT_EQ(v[2], VB_BackInsNormEnhanced);
  EXPECT_EQ(v[4], 0) << "version 0 without bit 33";
  EXPECT_EQ(v[73], 1);
  EXPECT_EQ(field(v, 74, 104), Bytes({1, 2}));
  EXPECT_EQ(field(v, 78, 104).size(), 32u);
  EXPECT_EQ(GetFour(v.data() + 82), 0u) << "no key field without bit 33";
  EXPECT_EQ(v[86], 0);
  for (unsigned i : {63u, 64u, 68u, 72u, 87u, 91u, 103u}) EXPECT_EQ(v[i], 0) << i;
  // The reverse of the plain enhanced insert, where the token comes first.
  EXPECT_LT(GetTwo(v.data() + 74), GetTwo(v.data() + 78)) << "header before token";
  s_->setMap({15, 29, 33});
  ASSERT_EQ(backInsEnh(token), 0);
  EXPECT_EQ(last()[4], 3);
}

// The switch keeps a real token out of the verb and sets byte 86 to say so. A token of zeros would
// not have been sent anyway, so it leaves the byte at 0.
TEST_F(ObjVerbs, BypassRecogTokenWithholdsIt) {
  s_->setMap({15, 29});
  TEST_BYPASSRECOGTOKEN.on = 1;
  uint32_t token[8] = {1};
  ASSERT_EQ(backInsEnh(token), 0);
  EXPECT_EQ(GetFour(last().data() + 78), 0u);
  EXPECT_EQ(last()[86], 1);
  uint32_t zero[8] = {};
  ASSERT_EQ(backInsEnh(zero), 0);
  EXPECT_EQ(last()[86], 0) << "an empty token is not bypassed";
}

// The directory part of both enhanced inserts for a virtual file space.
struct PrefixRow {
  const char* name;
  // Null leaves the virtual name unset, which also means no prefix.
  const char* virt;
  // In the rows 31 and 33 add the prefix and 30 does not.
  uint32_t operation;
  // suppress turns the prefix off, either alias field puts the volume name in its place, and unc
  // upper-cases it.
  int32_t suppress, useAlias, secondAlias, unc;
  const char* hl;  // sent, after the delimiter move
};
class PrefixRows : public ObjVerbs, public ::testing::WithParamInterface<PrefixRow> {};

// Each row runs through the plain enhanced and the normalized enhanced insert, which must agree on
// the directory. The prefix goes in front of "/d": "/fs" makes "/fs/d/" and "/vol" makes
// "/vol/d/".
TEST_P(PrefixRows, Hl) {
  const PrefixRow& r = GetParam();
  fmSetFileSpace(spec_, "/fs");
  fmSetPathName(spec_, "/d");
  if (r.virt) fmSetVirtualFSName(spec_, r.virt);
  fmSetActualVolName(spec_, "/vol");
  spec_->operation = r.operation;
  spec_->noVirtualPrefix = r.suppress;
  spec_->useVolAlias = r.useAlias;
  spec_->volAliasInPath = r.secondAlias;
  spec_->fsIsUncName = r.unc;
  for (auto bits : {std::initializer_list<int>{15}, std::initializer_list<int>{15, 29}}) {
    s_->setMap(bits);
    ASSERT_EQ(backInsEnh(nullptr), 0);
    // The function map decides the form, and the form decides where the directory descriptor and
    // the data area are.
    const bool norm = last()[2] == VB_BackInsNormEnhanced;
    EXPECT_EQ(text(last(), norm ? 22 : 9, norm ? 104 : 79), r.hl) << (norm ? "normalized" : "plain");
  }
  // Without bit 15 the prefix rule does not apply, whatever the row says.
  s_->setMap({29});
  ASSERT_EQ(backIns(), 0);
  EXPECT_EQ(text(last(), 22, 66), "/d/") << "the plain inserts never add it";
}

// A virtual name equal to the file space name counts as no virtual name. In the UNC row only the
// prefix is upper-cased; "/d/" keeps its case.
INSTANTIATE_TEST_SUITE_P(Rows, PrefixRows,
                         ::testing::Values(PrefixRow{"Operation31", "/fs/v", 31, 0, 0, 0, 0, "/fs/d/"},
                                           PrefixRow{"Operation33", "/fs/v", 33, 0, 0, 0, 0, "/fs/d/"},
                                           PrefixRow{"Operation30", "/fs/v", 30, 0, 0, 0, 0, "/d/"},
                                           PrefixRow{"Suppressed", "/fs/v", 32, 1, 0, 0, 0, "/d/"},
                                           PrefixRow{"VirtualSameAsFileSpace", "/fs", 31, 0, 0, 0, 0, "/d/"},
                                           PrefixRow{"NoVirtualName", nullptr, 31, 0, 0, 0, 0, "/d/"},
                                           PrefixRow{"VolumeAlias", "/fs/v", 31, 0, 1, 0, 0, "/vol/d/"},
                                           PrefixRow{"SecondAlias", "/fs/v", 31, 0, 0, 1, 0, "/vol/d/"},
                                           PrefixRow{"UncUpperCased", "/fs/v", 31, 0, 0, 0, 1, "/FS/d/"}),
                         [](const auto& i) { return std::string(i.param.name); });

// Every function once with the verb classes traced: the catalogue and diagnostic lines.
TEST_F(ObjVerbs, TraceLines) {
  TempDir dir;
  const std::string file = dir.path() + "/trace.out";
  // Clears an existing trace object before this test creates its own with a file in the temporary
  // directory.
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  ASSERT_EQ(0, trEnable("VERBINFO VERBDETAIL SESSION", 1));
  // The calls below need these bits: 15 for the enhanced insert and the archive rename, 18 for the
  // enhanced backup rename, 29 for the normalized forms and 30 for the signal.
  s_->setMap({15, 18, 29, 30});
  // The last argument is the transaction group limit, which has to admit the single id signalled
  // below.
  s_->sessFillSCBsignon(0, 0, 0, 0, 0, 0, 0, 8);
  TEST_BYPASSRECOGTOKEN.on = 1;
  uint32_t token[8] = {1};
  char hl[] = "/a", ll[] = "/b", nll[] = "/c";
  nfDate d{};
  SetTwo(d.year, 2024);
  uint64_t id = 9;
  LinkedList_t* ids = new_LinkedList(nullptr, 0);
  ids->llInsertAtBottom(ids, &id);
  EXPECT_EQ(backIns(), 0);
  EXPECT_EQ(backInsEnh(token), 0);
  EXPECT_EQ(cuBackDel(s_.get(), spec_, 2, 7), 0);
  EXPECT_EQ(cuBackRebind(s_.get(), spec_, 1, 7, 2), 0);
  EXPECT_EQ(cuBackUpd(s_.get(), spec_, 1, 7, const_cast<char*>("o"), nullptr, 0, 1), 0);
  EXPECT_EQ(cuBackRename(s_.get(), 4, 1, hl, ll, hl, nll), 0);
  EXPECT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 2, hl, ll, hl, nll, 1, '/'), 0);
  EXPECT_EQ(cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, const_cast<char*>("ds"), kInfo, 10, 0x100000002ull, 2), 0);
  EXPECT_EQ(cuArchDel(s_.get(), 0x100000002ull), 0);
  EXPECT_EQ(cuArchRename(s_.get(), 0, 4, 1, 5, hl, nll, '/'), 0);
  EXPECT_EQ(cuArchQry(s_.get(), nullptr, spec_, 1, 1, 2, const_cast<char*>(""), 1, &d, &d, &d, &d, nullptr), 0);
  EXPECT_EQ(cuArchDescQry(s_.get(), nullptr, const_cast<char*>(""), &d, &d, nullptr, 0), 0);
  EXPECT_EQ(cuSignalObj(s_.get(), SIGNAL_HOLD, ids), 0);
  // From here each send fails, to bring out the messages for a failed rename and a failed insert.
  // Both functions must also hand the session's code back unchanged.
  s_->sendRc = -50;
  EXPECT_EQ(cuBackRename(s_.get(), 4, 1, hl, ll, hl, nll), -50);
  EXPECT_EQ(backIns(), -50);
  delete_LinkedList(ids);
  // Tracing is shut down before the file is read back.
  trReset(1);
  delete_TraceObject();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  // Searched as substrings, so neither their order nor what surrounds them is checked. Sizes and
  // ids are traced as upper and lower half: 0x100000002 shows as "1/2" for the size and "1.2" for
  // the id.
  for (const char* line :
       {"Backup insert: file space 1, hl '/home/u', ll '/f'.", "object type FILE, size 0/11",
        "management class 5, copy group 1, wait for a mount: false", "Bypassing subfile recognition token.",
        "cuBackDel: object type DIR, copy group 7.", "new management class 2", "owner UPDATING, attributes .",
        "cuBackRename: fsID: 4, objType: FILE", "              New Path: /a New Name: /c",
        "cuBackRenameEnhanced: fsID: 4, merge: TRUE objType: DIR", "Archive object: owner '', description 'ds'.",
        "size 1/2, wait for a mount: true", "cuArchDel: object id 1.2.", "Old id: 0 Old Name: 5",
        "ordering: true", "cuArchDescQry: owner: ''", "cuSignalObj: num Objects 1 signalType: >HOLD<",
        "cuBackRename: Received rc: -50 trying to send BackRename verb",
        "Sending the backup insert failed: return code -50."})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// A null token counts as empty. The last word is set to 0x100, whose lowest byte is zero, so a
// check that looked only at the first words or at low bytes would still call the token empty.
TEST(RecogToken, Empty) {
  uint32_t t[8] = {};
  EXPECT_EQ(CuIsEmptyRecogToken(nullptr), 1);
  EXPECT_EQ(CuIsEmptyRecogToken(t), 1);
  t[7] = 0x100;
  EXPECT_EQ(CuIsEmptyRecogToken(t), 0);
}

// The client key field of both keyed inserts under each protection.
struct KeyRow {
  const char* name;
  bool archive;
  // Nonzero lets the key be enciphered under the session key.
  uint8_t attr23;
  bool tls;
  // Result forced on fakeEncrypt; 0 lets it work.
  int encFail;
  // Null sets no client key.
  const char* key;
  int rc;
  const char* field;  // hex, "" for {0, 0}
};

class KeyRows : public ObjVerbs, public ::testing::WithParamInterface<KeyRow> {};

// The map turns on bit 33, which adds the key field to both verbs. The field holds four bytes A5
// followed by the key, enciphered as a whole when the session key is in use.
TEST_P(KeyRows, Field) {
  const KeyRow& r = GetParam();
  s_->setMap({15, 29, 33});
  s_->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, r.attr23);
  // For the key rule a session counts as protected by TLS once this description is set.
  if (r.tls) s_->sessSetString(SESS_ATTR_SECURE_DESC, "TLS_AES_256_GCM_SHA384");
  s_->pswdEncrypt = fakeEncrypt;
  gEncFail = r.encFail;
  if (r.key) fmSetClientEncrKey(spec_, r.key);
  int rc = r.archive ? cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, nullptr, kInfo, 10, 1, 0) : backInsEnh(nullptr);
  ASSERT_EQ(rc, r.rc);
  // A refusal comes after the verb buffer was obtained. It has to go back exactly once, and
  // nothing may be sent.
  if (rc != 0) {
    EXPECT_TRUE(s_->sent.empty()) << "nothing sent";
    EXPECT_EQ(s_->returned, 1) << "the buffer goes back once";
    return;
  }
  EXPECT_EQ(s_->returned, 0);
  const Bytes& v = last();
  // The key descriptor is at 67 in the archive form and at 82 in the backup form, with data areas
  // from 83 and 104.
  const unsigned off = r.archive ? 67 : 82, fixed = r.archive ? 83 : 104;
  EXPECT_EQ(v[2], r.archive ? static_cast<int>(VB_ArchInsNorm) : static_cast<int>(VB_BackInsNormEnhanced));
  if (r.field[0] == '\0')
    EXPECT_EQ(GetFour(v.data() + off), 0u);
  else
    EXPECT_EQ(ToHex(field(v, off, fixed)), ToHex(Hex(r.field)));
}

// The rows keep only c_str() pointers into these strings, so they have to live as long as the
// tests.
const std::string k64(64, 'k'), k65(65, 'k');
// The expected field for 64 letters k in clear: four bytes A5 and 64 bytes 6B, 68 in all.
std::string hexOf64() {
  std::string h = "A5A5A5A5";
  for (int i = 0; i < 64; i++) h += "6B";
  return h;
}
const std::string k64hex = hexOf64();
// Enciphering needs no TLS, and a clear key needs it; with neither the result is RC_SSL_REQUIRED,
// unless there is no key to protect. A key of 65 bytes gives 109 even where it would be
// enciphered.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyRows,
    ::testing::Values(
        KeyRow{"EncipheredUnderTheSessionKey", false, 1, false, 0, "k", 0, "A6A6A6A66C"},
        KeyRow{"ClearOnlyUnderTls", false, 0, true, 0, "k", 0, "A5A5A5A56B"},
        KeyRow{"ClearWithoutTlsRefused", false, 0, false, 0, "k", RC_SSL_REQUIRED, ""},
        KeyRow{"EnciphermentFailureIsTheResult", false, 1, false, 77, "k", 77, ""},
        KeyRow{"NoKeyNoField", false, 0, false, 0, nullptr, 0, ""},
        KeyRow{"SixtyFourBytesFit", false, 0, true, 0, k64.c_str(), 0, k64hex.c_str()},
        KeyRow{"SixtyFiveBytesRefused", false, 1, false, 0, k65.c_str(), 109, ""},
        KeyRow{"ArchiveEnciphered", true, 1, false, 0, "k", 0, "A6A6A6A66C"},
        KeyRow{"ArchiveClearWithoutTlsRefused", true, 0, false, 0, "k", RC_SSL_REQUIRED, ""},
        KeyRow{"ArchiveClearUnderTls", true, 0, true, 0, "k", 0, "A5A5A5A56B"}),
    [](const auto& i) { return std::string(i.param.name); });

// Name-length limits: the wire directory part at most 6000 bytes, the name part at most 512.
struct LenRow {
  const char* name;
  size_t hl, ll;  // lengths of the file name's parts (ll with its leading delimiter)
  // Chooses the normalized enhanced insert instead of the plain one.
  bool normEnh;
  int rc;
};
class LenRows : public ObjVerbs, public ::testing::WithParamInterface<LenRow> {};

// The delimiter move makes the directory one byte longer and the name one byte shorter than in the
// file name. So 5999 becomes 6000 and fits, 6000 becomes 6001 and is refused; a name of 513
// becomes 512 and fits.
TEST_P(LenRows, Limit) {
  const LenRow& r = GetParam();
  fmSetPathName(spec_, ("/" + std::string(r.hl - 1, 'd')).c_str());
  fmSetFileName(spec_, ("/" + std::string(r.ll - 1, 'n')).c_str());
  if (r.normEnh) s_->setMap({15, 29});
  int rc = r.normEnh ? backInsEnh(nullptr) : backIns();
  EXPECT_EQ(rc, r.rc);
  EXPECT_EQ(s_->sent.size(), rc == 0 ? 1u : 0u);
  EXPECT_EQ(s_->returned, rc == 0 ? 0 : 1) << "a refused verb gives its buffer back once";
  if (rc == 0) {
    unsigned fixed = r.normEnh ? 104 : 43, hlOff = r.normEnh ? 22 : 9;
    EXPECT_EQ(field(last(), hlOff, fixed).size(), r.hl + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LenRows,
                         ::testing::Values(LenRow{"Hl6000OnTheWire", 5999, 2, false, 0},
                                           LenRow{"Hl6001OnTheWire", 6000, 2, false, 119},
                                           LenRow{"Ll512", 5, 513, true, 0},
                                           LenRow{"Ll513", 5, 514, true, 119},
                                           LenRow{"Ll513PlainForm", 5, 514, false, 119}),
                         [](const auto& i) { return std::string(i.param.name); });

// 0x10000 would turn into 0 if cut to 16 bits. 32768 does fit in 16 bits, yet it is refused as
// well. Each refusal returns its own buffer, hence 2.
TEST_F(ObjVerbs, FieldsPastTheVerbAreRefused) {
  std::vector<uint8_t> big(70000, 1);
  EXPECT_EQ(backIns(big.data(), 0x10000), RC_INVALID_PARM);
  EXPECT_EQ(backIns(big.data(), 32768), RC_INVALID_PARM);
  EXPECT_TRUE(s_->sent.empty());
  EXPECT_EQ(s_->returned, 2);
}

// Without a buffer the functions return -72, and a failed send returns the session's own code.
TEST_F(ObjVerbs, NoBufferAndSendFailure) {
  s_->noBuffer = true;
  EXPECT_EQ(backIns(), -72);
  EXPECT_EQ(cuBackDel(s_.get(), spec_, 1, 1), -72);
  EXPECT_EQ(cuArchDel(s_.get(), 1), -72);
  s_->noBuffer = false;
  s_->sendRc = -50;
  EXPECT_EQ(backIns(), -50);
  EXPECT_EQ(cuArchQry(s_.get(), nullptr, spec_, 0xFE, 0, 0, const_cast<char*>(""), 1, nullptr, nullptr, nullptr,
                      nullptr, nullptr),
            -50);
}

// The delete has 21 fixed bytes, the rebind 25 because of the new class, and the update 31. The 9
// bytes of names bring them to 30, 34 and 40.
TEST_F(ObjVerbs, DeleteRebindUpdateBytes) {
  ASSERT_EQ(cuBackDel(s_.get(), spec_, 2, 7), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("001E 8C A5 00000001 02 0000 0008 0008 0001 00000007 2F686F6D652F752F 66")));
  ASSERT_EQ(cuBackRebind(s_.get(), spec_, 1, 7, 9), 0);
  EXPECT_EQ(ToHex(last()),
            ToHex(Hex("0022 90 A5 00000001 01 0000 0008 0008 0001 00000007 00000009 2F686F6D652F752F 66")));
  ASSERT_EQ(cuBackUpd(s_.get(), spec_, 1, 7, nullptr, nullptr, 0, 0x0008), 0);
  EXPECT_EQ(ToHex(last()),
            ToHex(Hex("0028 91 A5 00000001 01 0000 0008 0008 0001 00000007 0008 00000000 00000000 2F686F6D652F752F 66")));
  // With mask 3 both owner and attributes are supplied, and their descriptors at 23 and 27 are
  // filled.
  uint8_t info[2] = {5, 6};
  ASSERT_EQ(cuBackUpd(s_.get(), spec_, 1, 7, const_cast<char*>("bob"), info, 2, 0x0003), 0);
  EXPECT_EQ(text(last(), 23, 31), "bob");
  EXPECT_EQ(field(last(), 27, 31), Bytes({5, 6}));
  // No names: both descriptors {0, 0}.
  fileSpec_t* none = fmNewFileSpec("/home", nullptr, nullptr);
  fmSetfsID(none, 3);
  // Only the 21 fixed bytes remain, hence the length 0015.
  ASSERT_EQ(cuBackDel(s_.get(), none, 1, 7), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("0015 8C A5 00000003 01 00000000 00000000 00000007")));
  fmDeleteFileSpec(none);
}

// The delete folds both name parts to upper case when the file system ignores case; the update
// sends them unchanged for the same specification.
TEST_F(ObjVerbs, DeleteUpperCasesOnACaseInsensitiveFileSystem) {
  spec_->bIsFSCaseSensitive = 0;
  ASSERT_EQ(cuBackDel(s_.get(), spec_, 1, 7), 0);
  EXPECT_EQ(text(last(), 9, 21), "/HOME/U/");
  EXPECT_EQ(text(last(), 13, 21), "F");
  ASSERT_EQ(cuBackUpd(s_.get(), spec_, 1, 7, nullptr, nullptr, 0, 8), 0);
  EXPECT_EQ(text(last(), 9, 31), "/home/u/") << "the update keeps the names as given";
}

TEST_F(ObjVerbs, RenameRules) {
  // The plain rename encodes the asterisk, so "/b*" goes out as 62 18.
  char hl[] = "/a", ll[] = "/b*", nll[] = "/c";
  // Equal old and new names succeed without touching the session.
  ASSERT_EQ(cuBackRename(s_.get(), 4, 1, hl, ll, hl, ll), 0);
  EXPECT_TRUE(s_->sent.empty()) << "equal names send nothing";
  ASSERT_EQ(cuBackRename(s_.get(), 4, 1, hl, ll, hl, nll), 0);
  EXPECT_EQ(ToHex(last()),
            ToHex(Hex("0022 96 A5 00000004 01 0000 0003 0003 0002 0005 0003 0008 0001 2F612F 6218 2F612F 63")));

  char lower[] = "/Keep";
  EXPECT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 1, hl, ll, hl, nll, 1, '/'), 58) << "bit 18";
  const size_t before = s_->sent.size();
  // The comparison of the names comes before the check for bit 18: the same session that just gave
  // 58 now gives 0.
  EXPECT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 1, hl, ll, hl, ll, 1, '/'), 0)
      << "equal names are no rename, whatever the server supports";
  EXPECT_EQ(s_->sent.size(), before);
  s_->setMap({18, 25});
  ASSERT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 1, hl, ll, hl, ll, 1, '/'), 0);
  // Still the one verb from the plain rename above.
  ASSERT_EQ(s_->sent.size(), 1u) << "equal names send nothing";
  ASSERT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 1, hl, lower, hl, nll, 1, '/'), 0);
  Bytes v = last();
  EXPECT_EQ(v[2], VB_BackRenameEnhanced);
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(GetFour(v.data() + 5), 4u);
  EXPECT_EQ(v[26], 0);
  EXPECT_EQ(v[27], 1);
  EXPECT_EQ(text(v, 14, 43), "Keep") << "literal and case kept";
  EXPECT_EQ(text(v, 22, 43), "c");
  s_->ct = ctCLAPI;
  // The identical call for an API client changes three bytes: 4, 26 and 27 go from 1, 0, 1 to 0,
  // 1, 0.
  ASSERT_EQ(cuBackRenameEnhanced(s_.get(), 0, 4, 1, hl, lower, hl, nll, 1, '/'), 0);
  EXPECT_EQ(last()[4], 0);
  EXPECT_EQ(last()[26], 1);
  EXPECT_EQ(last()[27], 0);
}

// Bit 33 alone selects the normalized form in version 2, and the test switch does not hold it
// back. Bit 29 gives version 0, and there the switch does force the plain form.
TEST_F(ObjVerbs, ArchInsFormByBits) {
  struct Row {
    std::initializer_list<int> bits;
    bool noNorm;
    uint8_t code;
    uint8_t version;
    // Start of the variable data; version 2 has 13 more fixed bytes than version 0.
    unsigned fixed;
  } rows[] = {
      {{33}, true, VB_ArchInsNorm, 2, 83},
      {{29, 33}, false, VB_ArchInsNorm, 2, 83},
      {{29}, true, VB_ArchIns, 0, 47},
      {{29}, false, VB_ArchInsNorm, 0, 70},
      {{}, false, VB_ArchIns, 0, 47},
  };
  for (const Row& r : rows) {
    s_->setMap(r.bits);
    TEST_NONORMVERB.on = r.noNorm;
    ASSERT_EQ(cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, nullptr, kInfo, 10, 1, 0), 0);
    const Bytes& v = last();
    EXPECT_EQ(v[2], r.code);
    if (r.code == VB_ArchInsNorm) {
      EXPECT_EQ(v[4], r.version);
      // The node name is the first variable field, so finding it here proves the length of the
      // fixed part.
      EXPECT_EQ(std::string(v.begin() + r.fixed, v.begin() + r.fixed + 5), "NODE1") << "variable area start";
      EXPECT_EQ(text(v, 30, r.fixed), "ACG1");
    }
  }
  s_->setMap({33});
  fmSetFileSpace(spec_, "");
  // The empty file space name overrides even bit 33.
  ASSERT_EQ(cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, nullptr, kInfo, 10, 1, 0), 0);
  EXPECT_EQ(last()[2], VB_ArchIns) << "an empty normalized name";
}

// The size is split into two 32-bit halves, 1 and 3. The length 0042 is 66: 47 fixed bytes, 9 of
// names and 10 of attributes.
TEST_F(ObjVerbs, ArchInsBytesWithoutOwnerAndDescription) {
  ASSERT_EQ(cuArchIns(s_.get(), spec_, 1, 5, 2, nullptr, nullptr, kInfo, 10, 0x100000003ull, 2), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("0042 89 A5 00000001 01 0000 0008 0008 0001 00000002 00000005 00000000 00000000"
                                     "0009 000A 00000001 00000003 00 02 2F686F6D652F752F 66 00112233445566778899")));
}

// Class 6 is literally named "default". With bit 31 the verb carries the name of the domain's
// default class, "MC1"; without it the word "default" goes out as it is.
TEST_F(ObjVerbs, ArchInsDefaultClassRule) {
  for (bool bit31 : {true, false}) {
    if (bit31) s_->setMap({29, 31});
    else s_->setMap({29});
    ASSERT_EQ(cuArchIns(s_.get(), spec_, 1, 6, 2, nullptr, nullptr, kInfo, 10, 1, 0), 0);
    EXPECT_EQ(text(last(), 34, 70), bit31 ? "MC1" : "default");
  }
}

TEST_F(ObjVerbs, ArchDelUpdRename) {
  ASSERT_EQ(cuArchDel(s_.get(), 0x0000000200000003ull), 0);
  EXPECT_EQ(ToHex(last()), "000c88a50000000200000003");
  auto* so = static_cast<SessionObject*>(s_.get());
  so->sessSetServerLevel(3, 1, 2, 0);
  char d[] = "a*b";
  EXPECT_EQ(cuArchUpd(s_.get(), 0, 5, 1, nullptr, nullptr, 0, d, 4), 58);
  so->sessSetServerLevel(3, 1, 2, 1);
  // Mask 4 selects the description, whose asterisk is sent as 18: "a*b" becomes 61 18 62.
  ASSERT_EQ(cuArchUpd(s_.get(), 0, 5, 1, nullptr, nullptr, 0, d, 4), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("001D 8A A5 00000000 00000005 0004 00000000 00000000 0000 0003 611862")));
  // Cut to 16 bits this length would be 1 and look valid, so the check has to use the full value.
  std::vector<uint8_t> big(0x10001, 1);
  size_t before = s_->sent.size();
  EXPECT_EQ(cuArchUpd(s_.get(), 0, 5, 1, nullptr, big.data(), 0x10001, nullptr, 2), 109) << "not cut to 16 bits";
  EXPECT_EQ(s_->sent.size(), before);
  EXPECT_EQ(cuArchRename(s_.get(), 0, 1, 1, 5, d, d, '/'), 58) << "bit 15";
  s_->setMap({15});
  char nhl[] = "/n", nll[] = "/m";
  // The new names follow the same delimiter move: "/n" and "/m" go out as "/n/" and "m". The
  // object id fills two 32-bit fields, 1 and 2.
  ASSERT_EQ(cuArchRename(s_.get(), 0, 7, 1, 0x100000002ull, nhl, nll, '/'), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("002E 98 A5 00 00000007 01 00000001 00000002 0000 0003 0003 0001"
                                     "00000000000000000000000000000000 2F6E2F 6D")));
}

// The node name is upper-cased, an empty owner becomes the any-name byte 18, and wildcards are
// encoded unless both literal conditions hold.
TEST_F(ObjVerbs, ArchQryOwnerAndWildcards) {
  fmSetFileName(spec_, "/*.c");
  nfDate lo{}, hi{};
  SetTwo(lo.year, 2020);
  lo.mon = 1;
  SetTwo(hi.year, 2030);
  char node[] = "node1";
  ASSERT_EQ(cuArchQry(s_.get(), node, spec_, 0xFE, 0, 0, const_cast<char*>(""), 1, &lo, &hi, nullptr, nullptr,
                      nullptr),
            0);
  const Bytes& v = last();
  ASSERT_EQ(v[2], VB_ArchQry);
  EXPECT_EQ(text(v, 4, 67), "NODE1");
  EXPECT_EQ(ToHex(field(v, 17, 67)), "182e63") << "asterisk encoded";
  EXPECT_EQ(ToHex(field(v, 29, 67)), "18") << "any owner";
  EXPECT_EQ(v[33], 1);
  // Two dates of 7 bytes from offset 34, the year in two bytes: 2020 is 07e4 and 2030 is 07ee.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 34, v.begin() + 48)), "07e40100000000" "07ee0000000000");
  EXPECT_EQ(GetFour(v.data() + 62), 0u);
  // The fixed part, then node, directory, name and the one-byte owner; the missing description
  // adds nothing.
  EXPECT_EQ(v.size(), 67u + 5 + 8 + 3 + 1);
  ASSERT_EQ(cuArchQry(s_.get(), nullptr, spec_, 1, 0, 0, const_cast<char*>("ann"), 2, nullptr, nullptr, nullptr,
                      nullptr, const_cast<char*>("d?")),
            0);
  EXPECT_EQ(GetFour(last().data() + 4), 0u) << "no node";
  EXPECT_EQ(text(last(), 29, 67), "ann");
  // The question mark has a code of its own, 19.
  EXPECT_EQ(ToHex(field(last(), 62, 67)), "6419");
  // Names from a file list with WILDCARDSARELITERAL yes keep the asterisk.
  const struct {
    // Both must be set for the asterisk to stay 2a; either one alone still gives 18.
    int option, fromList;
    const char* ll;
  } rows[] = {{1, 1, "2a2e63"}, {1, 0, "182e63"}, {0, 1, "182e63"}};
  for (const auto& r : rows) {
    opts_.wildcardsAreLiteral = r.option;
    spec_->literalNames = r.fromList;
    ASSERT_EQ(cuArchQry(s_.get(), nullptr, spec_, 1, 0, 0, const_cast<char*>(""), 1, nullptr, nullptr, nullptr,
                        nullptr, nullptr),
              0);
    EXPECT_EQ(ToHex(field(last(), 17, 67)), r.ll) << r.option << r.fromList;
  }
}

// Description "x*" becomes 78 18 and the empty owner 18. The missing upper date is sent as seven
// zero bytes.
TEST_F(ObjVerbs, ArchDescQryBytes) {
  nfDate lo{};
  SetTwo(lo.year, 2021);
  ASSERT_EQ(cuArchDescQry(s_.get(), nullptr, const_cast<char*>(""), &lo, nullptr, const_cast<char*>("x*"), 0), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("0031 45 A5 00000000 0000 0002 0002 0001 07E50000000000 00000000000000"
                                     "00000000000000000000000000000000 7818 18")));
}

class SignalRows : public ObjVerbs {
 protected:
  // Takes the ids by pointer so that the list is given addresses of the caller's elements and not
  // of a copy that ends with this call. The caller deletes the list.
  LinkedList_t* list(std::vector<uint64_t>* ids) {
    LinkedList_t* l = new_LinkedList(nullptr, 0);
    for (uint64_t& id : *ids) l->llInsertAtBottom(l, &id);
    return l;
  }
};

TEST_F(SignalRows, SignalObj) {
  s_->setMap({30});
  // Sets the transaction group limit to 3, so the list of three just fits and the list of four is
  // refused.
  s_->sessFillSCBsignon(0, 0, 0, 0, 0, 0, 0, 3);
  std::vector<uint64_t> three = {1, 0x200000003ull, 4}, none, four = {1, 2, 3, 4};
  LinkedList_t* l3 = list(&three);
  LinkedList_t* l0 = list(&none);
  LinkedList_t* l4 = list(&four);
  EXPECT_EQ(cuSignalObj(s_.get(), 4, l3), 109);
  EXPECT_EQ(cuSignalObj(s_.get(), 0, l3), 109);
  EXPECT_EQ(cuSignalObj(s_.get(), 2, l4), 109) << "more than txnGroupLimit";
  EXPECT_TRUE(s_->sent.empty());
  // The extended header carries the total length 3E, or 62: 38 fixed bytes and three ids of 8
  // bytes. 0018 is the length of the id list.
  ASSERT_EQ(cuSignalObj(s_.get(), 2, l3), 0);
  EXPECT_EQ(ToHex(last()), ToHex(Hex("0000 08 A5 00050000 0000003E 00 02 0000 0018 0000000000000000000000000000000000000000"
                                     "0000000000000001 0000000200000003 0000000000000004")));
  // An empty list is accepted and sends the 38 fixed bytes alone.
  ASSERT_EQ(cuSignalObj(s_.get(), 1, l0), 0);
  EXPECT_EQ(last().size(), 38u);
  EXPECT_EQ(GetFour(last().data() + 14), 0u);
  s_->setMap({});
  EXPECT_EQ(cuSignalObj(s_.get(), 1, l3), 58);
  // A list longer than the verb holds.
  s_->setMap({30});
  // The group limit is raised far above 4100, so that the refusal below comes from the size of the
  // verb: 4100 ids alone take 32,800 bytes.
  s_->sessFillSCBsignon(0, 0, 0, 0, 0, 0, 0, 60000);
  std::vector<uint64_t> many(4100, 7);
  LinkedList_t* lm = list(&many);
  size_t before = s_->sent.size();
  EXPECT_EQ(cuSignalObj(s_.get(), 1, lm), 136);
  EXPECT_EQ(s_->sent.size(), before);
  // With large buffers the 16-bit list length is the bound: 8,191 ids fit, 8,192 do not.
  s_->sessSetBool(SESS_ATTR_LARGE_BUFFERS, true);
  // 8191 ids take 65,528 bytes, which a 16-bit length can hold; 8192 take 65,536, one more than
  // its maximum.
  std::vector<uint64_t> most(8191, 7), tooMany(8192, 7);
  LinkedList_t* lmost = list(&most);
  LinkedList_t* ltoo = list(&tooMany);
  EXPECT_EQ(cuSignalObj(s_.get(), 1, ltoo), 136);
  EXPECT_EQ(s_->sent.size(), before);
  ASSERT_EQ(cuSignalObj(s_.get(), 1, lmost), 0);
  EXPECT_EQ(last().size(), 38u + 8u * 8191u);
  for (LinkedList_t* l : {l3, l0, l4, lm, lmost, ltoo}) delete_LinkedList(l);
}

}  // namespace
}  // namespace vt
