// Trees and text written back as XML: the exact text of both print modes, and a second
// reader (xmllint) taking what is written as well-formed and reading it back unchanged.
#include <gtest/gtest.h>

#include <stdio.h>

#include <sstream>

#include "relay_util.h"

using namespace relaytest;

namespace {

// Runs xmllint with args on path; its standard output, *status its exit status.
std::string Lint(const std::string& args, const std::string& path, int* status) {
  return scannertest::Shell("xmllint " + args + " '" + path + "' 2>&1", status);
}

std::unique_ptr<RecordingSink> ParseFile(const std::string& path) {
  auto sink = std::make_unique<RecordingSink>();
  Read(*sink, path, Plain);
  return sink;
}

Node* SmallTree() {
  Node* root = new Node(String("r"), 0);
  root->m_Attributes->add(String("a"), String("1"));
  root->m_Attributes->add(String("b"), Wide("<&\"'>\t\n\r"));
  Node* group = new Node(String("g"), 0);
  group->addChild(new Node(String("e"), 0));
  Node* item = new Node(String("i"), 0);
  item->addChild(new Node(Wide("x & y < z > \xC3\xA9"), 1));
  group->addChild(item);
  root->addChild(group);
  root->addChild(new Node(String("tail"), 1));
  return root;
}

TEST(Print, ModesWriteTheirText) {
  std::unique_ptr<Node> tree(SmallTree());
  EXPECT_EQ(Printed(tree.get(), 1),
            "<r a=\"1\" b=\"&lt;&amp;&quot;'>&#9;&#10;&#13;\"><g><e/><i>x &amp; y &lt; z &gt; "
            "&#xE9;</i></g>tail</r>");
  // The root holds text: one line.  Its group holds only elements: indented.
  EXPECT_EQ(Printed(Child(tree.get(), 0), 2), "<g>\n  <e/>\n  <i>x &amp; y &lt; z &gt; &#xE9;</i>\n</g>\n");
  EXPECT_EQ(Printed(Child(tree.get(), 0), 1), "<g><e/><i>x &amp; y &lt; z &gt; &#xE9;</i></g>");
  EXPECT_EQ(Printed(Child(tree.get(), 1), 1), "tail");
  EXPECT_EQ(Printed(Child(tree.get(), 1), 2), "tail");
  // Modes other than 2 print as 1.
  EXPECT_EQ(Printed(tree.get(), 0), Printed(tree.get(), 1));
  EXPECT_EQ(Printed(tree.get(), 7), Printed(tree.get(), 1));
}

// Names stay UTF-8; text and values past U+007F become references, whatever the width.
TEST(Print, NonAsciiTextAndValuesAreReferences) {
  std::unique_ptr<Node> n(new Node(Wide("gr\xC3\xB6\xC3\x9F"), 0));
  n->m_Attributes->add(Wide("\xC3\xA9"), Wide("\xE2\x82\xAC\xF0\x9F\x98\x80"));
  n->addChild(new Node(Wide("\xC3\xA9\x7F"), 1));
  EXPECT_EQ(Printed(n.get(), 1),
            "<gr\xC3\xB6\xC3\x9F \xC3\xA9=\"&#x20AC;&#x1F600;\">&#xE9;\x7F</gr\xC3\xB6\xC3\x9F>");
}

TEST(Print, NestedElementsIndentByLevel) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "d.xml", "<a><b><c x=\"1\"/><d>t</d></b><e/></a>"));
  auto sink = ParseFile(dir / "d.xml");
  ASSERT_NE(sink->tree, nullptr);
  EXPECT_EQ(Printed(sink->tree, 2),
            "<a>\n  <b>\n    <c x=\"1\"/>\n    <d>t</d>\n  </b>\n  <e/>\n</a>\n");
}

TEST(Print, FailedStreamIsReported) {
  std::unique_ptr<Node> tree(SmallTree());
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(tree->print(out, 1), -1);
  std::ostringstream good;
  EXPECT_EQ(tree->print(good, 2), 0);
}

// Printed elements are well-formed for a second reader and read back as the same tree.
TEST(Print, OutputPassesXmllintAndReadsBackEqual) {
  scannertest::TempDir dir;
  const std::string tricky =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<doc k=\"a &amp; b &lt; c &gt; d &quot;q&quot; 'apos'\" t=\"tab&#9;lf&#10;cr&#13;end\" "
      "xmlns:p=\"urn:p\" p:x=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\">\n"
      "  <Event id=\"1\">Disk &amp; &lt;partition&gt; ]]&gt; \xE2\x82\xAC cr&#13;here</Event>\n"
      "  <Metadata><![CDATA[<raw> & ]]>text<sub a=\"\"/>after</Metadata>\n"
      "  <empty></empty>\n"
      "  <deep><l1><l2><l3>leaf \xF0\x9F\x98\x80</l3></l2></l1></deep>\n"
      "</doc>\n";
  ASSERT_TRUE(scannertest::WriteFile(dir / "tricky.xml", tricky));
  const std::string sources[] = {DataFile("hwconfig.xml"), dir / "tricky.xml"};
  for (const std::string& source : sources) {
    auto original = ParseFile(source);
    ASSERT_NE(original->tree, nullptr) << original->dump();
    ASSERT_TRUE(original->messages.empty()) << original->dump();
    for (int mode : {1, 2}) {
      SCOPED_TRACE(source + " mode " + std::to_string(mode));
      const std::string printed = dir / ("printed" + std::to_string(mode) + ".xml");
      ASSERT_TRUE(scannertest::WriteFile(printed, Printed(original->tree, mode)));
      int status = -1;
      std::string lint = Lint("--noout", printed, &status);
      EXPECT_EQ(status, 0) << lint << scannertest::ReadFile(printed);
      auto back = ParseFile(printed);
      EXPECT_TRUE(back->messages.empty()) << back->dump();
      EXPECT_EQ(Difference(original->tree, back->tree), "") << scannertest::ReadFile(printed);
    }
  }
}

}  // namespace

namespace {

std::string Encoded(const wchar_t* text, bool quotes) {
  scannertest::TempDir dir;
  FILE* f = fopen((dir / "out").c_str(), "wb");
  if (!f) return "<no file>";
  UTF8XMLEncoding enc(text, quotes);
  int rc = enc.printx(f);
  fclose(f);
  return rc == 0 ? scannertest::ReadFile(dir / "out") : "<failed>";
}

TEST(UTF8XMLEncoding, WritesEscapedUtf8) {
  const struct {
    const char* name;
    const wchar_t* text;
    bool quotes;
    const char* bytes;
  } cases[] = {
      {"markup characters", L"a&b<c>d", true, "a&amp;b&lt;c&gt;d"},
      {"quotes with the flag", L"\"x\" 'y'", true, "&quot;x&quot; &apos;y&apos;"},
      {"quotes without it", L"\"x\" 'y'", false, "\"x\" 'y'"},
      {"two, three and four UTF-8 bytes", L"\u00e9\u20ac\U0001F600", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"tab and line feed as they are", L"a\tb\nc", true, "a\tb\nc"},
      {"carriage return as a reference", L"a\rb", true, "a&#13;b"},
      {"characters XML cannot carry", L"a\x01\xD800\xFFFE\x110000z", true,
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"empty", L"", true, ""},
      {"null", nullptr, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.text, c.quotes), c.bytes) << c.name;
}

TEST(UTF8XMLEncoding, NullStreamFails) {
  UTF8XMLEncoding enc(L"x", true);
  EXPECT_EQ(enc.printx(nullptr), -1);
}

// Written between tags at the stream's position, the text is what xmllint reads back.
TEST(UTF8XMLEncoding, XmllintReadsTheTextBack) {
  scannertest::TempDir dir;
  const wchar_t* texts[] = {
      L"Disk & <partition> ]]> \"quoted\" 'single' \u00e9\u00df\u20ac\U0001F600 end",
      L"Memory <DIMM> & bank\t2",
  };
  for (const wchar_t* text : texts) {
    for (bool quotes : {true, false}) {
      const std::string path = dir / "hw.xml";
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n\t<Disk>", f);
      UTF8XMLEncoding enc(text, quotes);
      EXPECT_EQ(enc.printx(f), 0);
      fputs("</Disk>\n</Hardware>\n", f);
      fclose(f);
      int status = -1;
      std::string lint = Lint("--noout", path, &status);
      EXPECT_EQ(status, 0) << lint;
      std::string value = Lint("--xpath 'string(/Hardware/Disk)'", path, &status);
      EXPECT_EQ(status, 0) << value;
      // xmllint ends what it prints with a line feed.
      EXPECT_EQ(value, Utf8(text) + "\n") << scannertest::ReadFile(path);
    }
  }
}

}  // namespace
