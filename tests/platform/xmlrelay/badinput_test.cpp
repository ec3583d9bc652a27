// Documents that are not well-formed: each gives errors with their lines and a count
// above 0, and whatever tree was read before the fault.
#include <gtest/gtest.h>

#include "relay_util.h"

using namespace relaytest;

namespace {

TEST(BadInput, EachFaultIsReportedWithItsLine) {
  const std::string hugeValue(4 << 20, 'v');
  const struct {
    const char* name;
    std::string doc;
    int line;  // of the first critical error
    bool ahead;  // a decoding fault: the parser decodes ahead and may name an earlier line
  } cases[] = {
      {"end tag that does not match", "<a>\n<b>\n</a>\n", 3, false},
      {"truncated inside a tag", "<a>\n<b x=\"1", 2, false},
      {"truncated after the root start", "<a>\n<b/>\n", 3, false},
      {"empty file", "", 1, false},
      {"text before the root", "junk\n<a/>", 1, false},
      {"two roots", "<a/>\n<b/>", 2, false},
      {"attribute given twice", "<a>\n<b x=\"1\" x=\"2\"/></a>", 2, false},
      {"undeclared entity", "<a>\n\n&nope;</a>", 3, false},
      {"byte that is not UTF-8", "<a>\n\nok \xFF</a>", 3, true},
      {"cut UTF-8 sequence", "<a>\n\xE2\x82</a>", 2, true},
      {"control character", "<a>\n\x01</a>", 2, false},
      {"character reference to nothing XML allows", "<a>\n&#0;</a>", 2, false},
      {"lone surrogate reference", "<a>\n&#xD800;</a>", 2, false},
      {"unterminated comment", "<a>\n<!-- never", 2, false},
      {"huge attribute, then a fault", "<a x=\"" + hugeValue + "\">\n<b></c></a>", 2, false},
      {"declared encoding unknown", "<?xml version=\"1.0\" encoding=\"no-such\"?>\n<a/>", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scannertest::TempDir dir;
    ASSERT_TRUE(scannertest::WriteFile(dir / "bad.xml", c.doc));
    for (Setting s : {Plain, WellFormed, Validating}) {
      RecordingSink sink;
      EXPECT_GT(Read(sink, dir / "bad.xml", s, DataFile("config.xsd")), 0) << sink.dump();
      EXPECT_LE(sink.trees, 1);
      std::vector<int> critical = sink.lines(2);
      ASSERT_FALSE(critical.empty()) << sink.dump();
      if (c.ahead) {
        EXPECT_GE(critical[0], 1) << sink.dump();
        EXPECT_LE(critical[0], c.line) << sink.dump();
      } else {
        EXPECT_EQ(critical[0], c.line) << sink.dump();
      }
    }
  }
}

// Prefixes are checked only with namespace processing (switch 1, or validation).
TEST(BadInput, UnboundPrefixIsAnErrorWithNamespaces) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "p.xml", "<a>\n<p:b/></a>"));
  for (Setting s : {WellFormed, Validating}) {
    RecordingSink sink;
    EXPECT_GT(Read(sink, dir / "p.xml", s, DataFile("config.xsd")), 0);
    ASSERT_FALSE(sink.lines(2).empty()) << sink.dump();
    EXPECT_EQ(sink.lines(2)[0], 2);
  }
  RecordingSink plain;
  EXPECT_EQ(Read(plain, dir / "p.xml", Plain), 0) << plain.dump();
  EXPECT_EQ(Printed(plain.tree, 1), "<a><p:b/></a>");
}

// The part read before the fault stays in the tree the sink gets.
TEST(BadInput, TheTreeReadBeforeTheFaultIsHandedOver) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "cut.xml", "<r><Hardware v=\"1\"><Group Name=\"x\"/></Hardware><XSE"));
  RecordingSink sink;
  EXPECT_GT(Read(sink, dir / "cut.xml", Plain), 0);
  ASSERT_EQ(sink.trees, 1);
  EXPECT_EQ(Printed(sink.tree, 1), "<r><Hardware v=\"1\"><Group Name=\"x\"/></Hardware></r>");
}

TEST(BadInput, HugeAttributeIsKeptWhole) {
  scannertest::TempDir dir;
  const std::string value(8 << 20, 'q');
  ASSERT_TRUE(scannertest::WriteFile(dir / "big.xml", "<a x=\"" + value + "\"/>"));
  RecordingSink sink;
  EXPECT_EQ(Read(sink, dir / "big.xml", Plain), 0) << sink.dump();
  ASSERT_NE(sink.tree, nullptr);
  String v;
  ASSERT_EQ(sink.tree->m_Attributes->getEntry(String("x"), v), 0);
  EXPECT_EQ(v.length(), (int)value.size());
}

}  // namespace
