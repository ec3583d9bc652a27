// The data-stream writer: the verbs it sends byte for byte in both data-verb forms, and
// that a verb buffer is taken once, given back when not sent, and never sent twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cudata.h"
#include "common/cu/cudatastream.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A session that keeps the verbs it is given and counts its buffers.
class VerbSess : public Sess_o {
 public:
  // The buffer has the large size whatever the flag says, so verbs of both forms fit in it.
  explicit VerbSess(bool large) : large_(large), buf_(VB_MAX_LEN_LARGE) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  // This one attribute picks the data-verb form; any other attribute reads as false.
  bool sessGetBool(int a) override { return a == SESS_ATTR_LARGE_BUFFERS && large_; }
  // The count goes up even when null is returned, so it counts requests rather than buffers handed
  // out.
  unsigned char* sessGetBufferP() override {
    ++taken;
    return noBuffer ? nullptr : buf_.data();
  }
  void sessRetBuffer(unsigned char*) override { ++givenBack; }
  // A failing send returns before the copy, so sent holds accepted verbs only. The copied length
  // comes from the verb's own header, so a wrong length field shows up as wrong bytes.
  int sessSendVerb(unsigned char* v) override {
    if (failWith) return failWith;
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
  std::vector<Bytes> sent;
  int taken = 0, givenBack = 0, failWith = 0;
  bool noBuffer = false;

 private:
  bool large_;
  Bytes buf_;
};

struct FormCase {
  const char* name;
  bool large;
  Bytes verb;  // "abc" as one data verb
};

// In the short form the length 0x0007 is a 4-byte header plus 3 data bytes. In the extended form
// the last four header bytes hold 0x0F = 15, a 12-byte header plus the same 3.
const FormCase kForms[] = {
    {"Short", false, {0x00, 0x07, 0x07, 0xA5, 'a', 'b', 'c'}},
    {"Extended", true, {0x00, 0x00, 0x08, 0xA5, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0F, 'a', 'b', 'c'}},
};

class Forms : public ::testing::TestWithParam<FormCase> {};

TEST_P(Forms, OneVerbByteForByte) {
  VerbSess s(GetParam().large);
  cuDataStream_t st = cuDataStreamOf(&s);
  ASSERT_EQ(cuDataStreamVerb(&st), 0);
  ASSERT_EQ(cuDataStreamVerb(&st), 0);  // the held verb is kept
  EXPECT_EQ(s.taken, 1);
  EXPECT_EQ(cuDataStreamData(&st), st.verb + cuDataHdrLen(&s));
  memcpy(cuDataStreamData(&st), "abc", 3);
  // Starts negative so that a send which leaves it unwritten fails the check below.
  double us = -1;
  ASSERT_EQ(cuDataStreamSend(&st, 3, &us), 0);
  EXPECT_GE(us, 0);
  EXPECT_EQ(st.verb, nullptr);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0], GetParam().verb);
  cuDataStreamDrop(&st);  // nothing held: nothing given back
  EXPECT_EQ(s.givenBack, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Forms, ::testing::ValuesIn(kForms),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(DataStream, AnEmptyVerbIsAHeaderAlone) {
  VerbSess s(false);
  cuDataStream_t st = cuDataStreamOf(&s);
  ASSERT_EQ(cuDataStreamVerb(&st), 0);
  // The length passed counts data bytes only, so 0 still sends the header, with 4 in its length
  // field.
  ASSERT_EQ(cuDataStreamSend(&st, 0), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0], (Bytes{0x00, 0x04, 0x07, 0xA5}));
}

TEST(DataStream, AVerbNotSentIsGivenBackOnce) {
  VerbSess s(true);
  cuDataStream_t st = cuDataStreamOf(&s);
  ASSERT_EQ(cuDataStreamVerb(&st), 0);
  cuDataStreamDrop(&st);
  // The first drop cleared the held verb, so this one must find nothing to return.
  cuDataStreamDrop(&st);
  EXPECT_EQ(s.givenBack, 1);
  EXPECT_EQ(st.verb, nullptr);
  EXPECT_TRUE(s.sent.empty());
}

TEST(DataStream, NoBufferIsTheSessionGone) {
  VerbSess s(true);
  s.noBuffer = true;
  cuDataStream_t st = cuDataStreamOf(&s);
  EXPECT_EQ(cuDataStreamVerb(&st), RC_SESSION_GONE);
  EXPECT_EQ(cuDataStreamSend(&st, 3), RC_SESSION_GONE);  // no verb held: nothing goes
  EXPECT_TRUE(s.sent.empty());
}

TEST(DataStream, AFailedSendGivesTheSessionsCodeAndHoldsNoVerb) {
  VerbSess s(true);
  s.failWith = -50;
  cuDataStream_t st = cuDataStreamOf(&s);
  ASSERT_EQ(cuDataStreamVerb(&st), 0);
  EXPECT_EQ(cuDataStreamSend(&st, 3), -50);
  EXPECT_EQ(st.verb, nullptr);
  cuDataStreamDrop(&st);
  // A verb handed to the session is no longer the stream's, even when the send fails; returning it
  // here would give the buffer back twice.
  EXPECT_EQ(s.givenBack, 0);
}

}  // namespace
