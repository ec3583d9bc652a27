// The backup-set verbs of the server's codec against hand-built verbs: the replies and
// prompts byte for byte, the request decoders' bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/ut/base/rc.h"
#include "common/vs/server/vscu.h"
#include "tests/common/test_trace_file.h"
#include "vstest_util.h"

namespace {

using vstest::FakeComm;
using vstest::hex;
using Bytes = std::vector<unsigned char>;

class VsBsetCodec : public ::testing::Test {
 protected:
  VsBsetCodec() : f_(true, 6), s_(f_.comm, 0) {
    s_.sessInit();
    s_.sessSetOpenState();
  }
  unsigned char* hold(const Bytes& v) {
    f_.queueVerb(v);
    unsigned char* got = nullptr;
    EXPECT_EQ(s_.sessRecvVerb(&got), 0);
    s_.sessHoldVerb(got);
    return got;
  }
  const Bytes& lastWrite() { return f_.writes.back(); }
  FakeComm f_;
  ZccVirtualServerSession s_;
  ZccVirtualServerCU cu_;
};

TEST_F(VsBsetCodec, EndObjectNoQueryRestoreIs29BytesWithTheAbortCode) {
  hold(vstest::verb(VS_VB_ObjectNoQueryRestore, Bytes(93, 0)));
  ASSERT_EQ(cu_.vscuSendEndObjectNoQueryResp(&s_, 3), 0);
  Bytes want = hex("00 00 08 A5 00 00 17 00 00 00 00 1D 03");
  want.resize(29, 0);
  EXPECT_EQ(lastWrite(), want);
}

TEST_F(VsBsetCodec, AnEmptyFileSpaceEntryIs118BytesVersion1) {
  hold(vstest::verb(VS_VB_FSObjectSetQry, Bytes(45, 0)));
  ASSERT_EQ(cu_.vscuSendObjectSetFsQueryResp(&s_, nullptr), 0);
  Bytes want = hex("00 76 BC A5 01 00 76");
  want.resize(118, 0);
  EXPECT_EQ(lastWrite(), want);
}

// With verb tracing on, the file-space query request's fields are traced as decoded; the
// verb cannot ask for Unicode file spaces, so its tag is always "No".
TEST_F(VsBsetCodec, TheFileSpaceQueryRequestIsTracedFieldByField) {
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  Bytes body(45, 0);
  const std::string node = "NODE1", fs = "/home", set = "/vol/set.ost";
  SetVchar(&body[4 - 4], 0, static_cast<unsigned>(node.size()));
  SetVchar(&body[8 - 4], static_cast<unsigned>(node.size()), static_cast<unsigned>(fs.size()));
  SetVchar(&body[12 - 4], static_cast<unsigned>(node.size() + fs.size()), static_cast<unsigned>(set.size()));
  body[16 - 4] = 7;
  body[17 - 4] = 0;
  for (const std::string* t : {&node, &fs, &set}) body.insert(body.end(), t->begin(), t->end());
  hold(vstest::verb(VS_VB_FSObjectSetQry, body));
  char gotNode[65], gotFs[1025], gotSet[8193];
  uint8_t volType = 0, dataType = 9;
  int tagged = 1;
  ASSERT_EQ(cu_.vscuGetObjectSetFsQueryRequest(&s_, gotNode, sizeof gotNode, gotFs, sizeof gotFs, gotSet,
                                               sizeof gotSet, &volType, &dataType, &tagged),
            0);
  EXPECT_EQ(tagged, 0);
  EXPECT_EQ(volType, 7);
  const std::string text = trace.text();
  for (const char* want : {"FSQuery Node       : NODE1\n", "FSQuery ObjSetPath : /vol/set.ost\n",
                           "FSQuery VolumeType : 7\n", "FSQuery Fs         : /home\n", "FSQuery Tag        : No\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  s_.returnSessionBuffer(s_.getSessionBufferObject()->base);
  s_.sessDropVerb();
}

TEST_F(VsBsetCodec, GetVolumeInfoIs35BytesWithOrderAndNumber) {
  ASSERT_EQ(cu_.vscuSendGetVolumeInfoRequest(&s_, 2, 7), 0);
  Bytes want = hex("00 00 08 A5 00 01 00 00 00 00 00 23 01 02 07");
  want.resize(35, 0);
  EXPECT_EQ(lastWrite(), want);
  ASSERT_EQ(cu_.vscuSendConfirmRequest(&s_), 0);
  EXPECT_EQ(lastWrite(), hex("00 04 09 A5"));
}

TEST_F(VsBsetCodec, AnEmptyDescriptionReplyIs38BytesWithBothDescriptorsZero) {
  hold(vstest::verb(VB_ObjectDescQry, Bytes(44, 0)));
  ASSERT_EQ(cu_.vscuSendObjectDescQryResp(&s_, "", 0), 0);
  Bytes want = hex("00 26 B9 A5");
  want.resize(38, 0);
  EXPECT_EQ(lastWrite(), want);
}

// The restore request: object type 5 reads as any (0xFF); a low-level name of 255
// characters is refused, 254 are taken.
TEST_F(VsBsetCodec, TheRestoreRequestBoundsItsNames) {
  struct Row {
    uint8_t objType;
    size_t llLen;
    int rc;
    uint8_t wantType;
  } rows[] = {{5, 4, 0, 0xFF}, {2, 4, 0, 2}, {1, 254, 0, 1}, {1, 255, RC_PROTOCOL, 1}};
  for (const Row& r : rows) {
    Bytes body(93, 0);
    body[34 - 12] = r.objType;
    const std::string ll(r.llLen, 'x');
    SetVchar(&body[43 - 12], 0, static_cast<unsigned>(ll.size()));
    body.insert(body.end(), ll.begin(), ll.end());
    hold(vstest::verb(VS_VB_ObjectNoQueryRestore, body));
    auto d = std::make_unique<ObjectNoQueryRestoreData>();
    EXPECT_EQ(cu_.vscuGetObjectNoQueryRestoreRequest(&s_, *d), r.rc) << r.llLen;
    if (r.rc == 0) {
      EXPECT_EQ(d->objType, r.wantType);
      EXPECT_EQ(strlen(d->ll), r.llLen);
    }
    s_.returnSessionBuffer(s_.getSessionBufferObject()->base);
    s_.sessDropVerb();
  }
}

// A local set's name is the path of its first volume, longer than a server set's name.
TEST_F(VsBsetCodec, TheRestoreRequestTakesAVolumePathAsTheSetName) {
  Bytes body(93, 0);
  const std::string path = "/" + std::string(299, 'v');
  SetVchar(&body[21 - 12], 0, static_cast<unsigned>(path.size()));
  body.insert(body.end(), path.begin(), path.end());
  hold(vstest::verb(VS_VB_ObjectNoQueryRestore, body));
  auto d = std::make_unique<ObjectNoQueryRestoreData>();
  ASSERT_EQ(cu_.vscuGetObjectNoQueryRestoreRequest(&s_, *d), 0);
  EXPECT_EQ(std::string(d->objectSetName), path);
  s_.returnSessionBuffer(s_.getSessionBufferObject()->base);
  s_.sessDropVerb();
}

TEST_F(VsBsetCodec, DecodersRefuseAnotherVerbAndACutFixedPart) {
  hold(vstest::verb(VB_Ping, {}));
  auto d = std::make_unique<ObjectNoQueryRestoreData>();
  EXPECT_EQ(cu_.vscuGetObjectNoQueryRestoreRequest(&s_, *d), RC_PROTOCOL);
  vsContentsQuery_t* q = new vsContentsQuery_t{};
  EXPECT_EQ(cu_.vscuGetObjectSetContentsQueryRequest(&s_, *q), RC_PROTOCOL);
  s_.returnSessionBuffer(s_.getSessionBufferObject()->base);
  s_.sessDropVerb();
  // A contents query that ends inside its fixed part.
  hold(vstest::verb(VS_VB_ObjectSetContentsQuery, Bytes(20, 0)));
  EXPECT_EQ(cu_.vscuGetObjectSetContentsQueryRequest(&s_, *q), RC_PROTOCOL);
  delete q;
  // A record cut in its fixed part decodes to 136, never past its end.
  Bytes rec = vstest::verb(VS_VB_ObjectInsNorm, Bytes(30, 0));
  ObjectInsNormData o;
  EXPECT_EQ(cu_.vscuGetObjectInsNorm(rec.data(), o), RC_PROTOCOL);
}

// A table-of-contents entry is Unicode when its file-space text ends in FF FE and has FF FE
// seven bytes before its end: a text of seven bytes too; one of six cannot hold both pairs.
TEST_F(VsBsetCodec, ATocEntryOfSevenBytesCanBeUnicode) {
  struct Row {
    Bytes fs;
    int unicode;
  } rows[] = {
      {hex("FF FE 11 FF FF FF FE"), 1},
      {hex("01 FF FE 11 FF FF FF FE"), 1},
      {hex("FE 11 FF FF FF FE"), 0},
      {hex("00 00 11 FF FF FF FE"), 0},
  };
  for (const Row& r : rows) {
    Bytes body(VS_OBJECTSETTOC_FIXED - 12, 0);
    body[26 - 12 + 3] = static_cast<unsigned char>(r.fs.size());  // fsName: offset 0, its length
    body.insert(body.end(), r.fs.begin(), r.fs.end());
    const Bytes rec = vstest::verb(VS_VB_ObjectSetTOC, body);
    ObjectSetTOCData o;
    cu_.vscuGetObjectSetTOC(rec.data(), o);
    EXPECT_EQ(o.unicode, r.unicode) << r.fs.size();
  }
}

}  // namespace
