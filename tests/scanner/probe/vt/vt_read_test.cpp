// Reading dumps: the line stream, the header and the node parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/probe/support/fixture.h"
#include "scanner/probe/vt/vt.h"

namespace {

// A stream over a text, handed out in pieces of at most chunk bytes.
class TextStream : public VtIStream {
 public:
  explicit TextStream(std::string text, unsigned chunk = 1u << 30) : text_(std::move(text)), chunk_(chunk) {}
  // The count is the smallest of what is left, the caller's size and the chunk. Once pos_ reaches
  // the end it is 0, which readers take as the end of the stream.
  int read(void* buffer, unsigned size) override {
    size_t n = text_.size() - pos_;
    if (n > size) n = size;
    if (n > chunk_) n = chunk_;
    memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  unsigned chunk_;
};

// The parse status of a dump, and the tree when it is 0 (caller deletes).
int parseDump(const std::string& dump, VtNode** tree = nullptr) {
  TextStream in(dump);
  VtILineStream lines(&in);
  // The unnamed root only collects: nodes at the top level of the dump become its children.
  VtNode* root = new VtNode("");
  int status = vtParseNodeDump(&lines, root);
  // The root is handed over whatever the status is, so a caller that passes tree has to delete it
  // after a failed parse too.
  if (tree)
    *tree = root;
  else
    delete root;
  return status;
}

TEST(VtRead, SixLinesGiveTheTree) {
  VtNode* root;
  ASSERT_EQ(parseDump("(A\n   x:i=5\n   (B\n      s:s=hello world\n   )\n)\n", &root), 0);
  EXPECT_STREQ(root->name, "");
  ASSERT_NE(root->children, nullptr);
  EXPECT_EQ(root->children->next, nullptr);
  VtNode* a = root->children;
  EXPECT_STREQ(a->name, "A");
  EXPECT_EQ(a->getValue("x")->value.i, 5);
  EXPECT_STREQ(a->getValue("B", "s", ""), "hello world");
  delete root;
}

TEST(VtRead, WrittenTreeReadsBack) {
  VtNode a("Top");
  a.addValue(VtVariant::makeInt("i", -7));
  // Leading blanks and further ':' and '=' signs belong to the text. Reading it back shows that
  // only the first separators of the line split it.
  a.addValue(VtVariant::makeString("s", "  a:b=c"));
  a.addValue(VtVariant::makeDouble("f", 1.25));
  a.addValue(VtVariant::makeWide("u", L"Gr\u00fc\u00dfe \u4e16\u754c"));
  // The zero byte would cut the value short if it were handled as a C string.
  const unsigned char raw[] = {0, 1, 0xfe, 0xff};
  a.addValue(VtVariant::makeBytes("d", raw, 4));
  std::string dump = probetest::captureStdout([&] { vtDumpNode(&a, 0); });
  VtNode* root;
  ASSERT_EQ(parseDump(dump, &root), 0);
  // The written node comes back one level down, as a child of the unnamed root.
  VtNode* top = root->getChild("Top", 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->getValue("i")->value.i, -7);
  EXPECT_STREQ(top->getValue("s")->value.s, "  a:b=c");
  EXPECT_DOUBLE_EQ(top->getValue("f")->value.f, 1.25);
  EXPECT_EQ(top->getValue("u")->type, VT_WSTRING);
  EXPECT_EQ(std::wstring(top->getValue("u")->value.u), L"Gr\u00fc\u00dfe \u4e16\u754c");
  const VtVariant* d = top->getValue("d");
  ASSERT_EQ(d->length, 4);
  EXPECT_EQ(memcmp(d->value.d, raw, 4), 0);
  delete root;
}

TEST(VtRead, StatusOfBadLines) {
  struct Case {
    const char* name;
    const char* dump;
    int status;
  };
  // Each bad row breaks one rule inside an otherwise sound dump. For instance, d=2,ab promises two
  // bytes, which need four hex digits, but gives two. In the huge count row, doubling 2147483647
  // in a 32-bit int would overflow, and the row still expects the ordinary -9.
  const Case cases[] = {
      {"clean dump", "(A\n; comment\n\n   \nx:i=1\n)\n", 0},
      {"value name with '='", "(A\na=b:i=1\n)\n", -5},
      {"value name with ':'", "(A\na:b:i=1\n)\n", -5},
      {"no '=' two after ':'", "(A\nx:i5\n)\n", -5},
      {"name starting '_'", "(A\n_x:i=1\n)\n", -1},
      {"line starting '-'", "(A\n-1\n)\n", -1},
      {"close without open node", ")\n", -4},
      {"type letter '?'", "(A\nx:?=0x1234\n)\n", -6},
      {"unknown letter", "(A\nx:q=1\n)\n", -6},
      {"bytes without comma", "(A\nd:d=2\n)\n", -9},
      {"bytes short of digits", "(A\nd:d=2,ab\n)\n", -9},
      {"bytes with a bad digit", "(A\nd:d=2,abzz\n)\n", -9},
      {"huge count", "(A\nd:d=2147483647,ab\n)\n", -9},
      {"wide text short of digits", "(A\nu:u=3,6161\n)\n", -9},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDump(c.dump), c.status) << c.name;
}

TEST(VtRead, MalformedDumpGivesNoTree) {
  TextStream in("(A\nd:d=2,ab\n)\n");
  VtILineStream lines(&in);
  // The form without a root argument has no status to return, so a failure is reported as a null
  // tree.
  EXPECT_EQ(vtParseNodeDump(&lines), nullptr);
}

TEST(VtRead, EmptyByteStringAndWideText) {
  VtNode* root;
  // The comma is required even for a count of 0, so the first value already fails with -9.
  ASSERT_EQ(parseDump("(A\nd:d=0\nu:u=0,\ne:d=-3,\n)\n", &root), -9);
  delete root;
  // With the comma in place the same dump is accepted, and the count of -3 is read as 0.
  ASSERT_EQ(parseDump("(A\nd:d=0,\nu:u=0,\ne:d=-3,\n)\n", &root), 0);
  const VtVariant* d = root->getValue("A", "d");
  EXPECT_EQ(d->type, VT_BYTES);
  EXPECT_EQ(d->length, 0);
  // An empty byte value has no buffer at all, only a null pointer with length 0, while empty wide
  // text is still a terminated string. Code using byte values must go by the length.
  EXPECT_EQ(d->value.d, nullptr);
  EXPECT_EQ(std::wstring(root->getValue("A", "u")->value.u), L"");
  EXPECT_EQ(root->getValue("A", "e")->length, 0);
  delete root;
}

TEST(VtRead, OpenNodesAtTheEndAreDropped) {
  VtNode* root;
  // B and C are never closed, yet the status is 0. Only A got its closing bracket, so it is the
  // only child the root has.
  ASSERT_EQ(parseDump("(A\n)\n(B\n(C\nx:i=1\n", &root), 0);
  EXPECT_NE(root->getChild("A", 0), nullptr);
  EXPECT_EQ(root->getChild("B", 0), nullptr);
  EXPECT_EQ(root->children->next, nullptr);
  delete root;
}

TEST(VtRead, NestingIsLimitedTo128OpenNodes) {
  // A depth of 2 gives the lines (N, (N, x:i=1, ), ), with the value in the innermost node.
  auto nested = [](int depth) {
    std::string d;
    for (int i = 0; i < depth; ++i) d += "(N\n";
    d += "x:i=1\n";
    for (int i = 0; i < depth; ++i) d += ")\n";
    return d;
  };
  VtNode* root;
  // The limit itself is still accepted; one node more is the first depth refused.
  ASSERT_EQ(parseDump(nested(kVtMaxOpenNodes), &root), 0);
  VtNode* n = root;
  // Each step goes down one level, so after the loop n is the innermost node, the one that holds
  // x.
  for (int i = 0; i < kVtMaxOpenNodes; ++i) n = n->getChild("N", 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->getValue("x")->value.i, 1);
  delete root;
  EXPECT_EQ(parseDump(nested(kVtMaxOpenNodes + 1)), kVtTooDeep);
  // A depth far past the limit must end in the same status, not in exhausted memory or stack.
  EXPECT_EQ(parseDump(nested(5000)), kVtTooDeep);
}

TEST(VtRead, ValueTextsAreKeptAndCut) {
  VtNode* root;
  // The string keeps its leading blanks but loses the carriage return before the line feed.
  // Numbers are read as far as they go: " 12abc" gives 12 and "2.5e1x" gives 25.
  ASSERT_EQ(parseDump("(A\ns:s=  x:y=z\r\ni:i= 12abc\nf:f=2.5e1x\n)\n", &root), 0);
  EXPECT_STREQ(root->getValue("A", "s", "?"), "  x:y=z");
  EXPECT_EQ(root->getValue("A", "i", 0), 12);
  EXPECT_DOUBLE_EQ(root->getValue("A", "f")->value.f, 25.0);
  delete root;
}

TEST(VtRead, LongLinesAreCutWithoutError) {
  std::string big(150000, 'x');
  VtNode* root;
  ASSERT_EQ(parseDump("(A\ns:s=" + big + "\nn:i=3\n)\n", &root), 0);
  // A line is kept up to 102399 characters. The prefix s:s= takes four of them, which leaves
  // 102395 of the 150000 x's.
  EXPECT_EQ(strlen(root->getValue("A", "s", "")), 102399u - 4u);
  // The cut-off rest of the long line has to be skipped, or it would be parsed as a line of its
  // own before n.
  EXPECT_EQ(root->getValue("A", "n", 0), 3);
  delete root;
}

TEST(VtLineStream, LinesAcrossReadsAndCarriageReturns) {
  // Pieces of two bytes arrive as "on", "e\r", "\nt" and so on, so the carriage return and its
  // line feed come in different reads. The last line has no line feed and must still be returned.
  TextStream in("one\r\ntwo\nthree", 2);
  VtILineStream lines(&in);
  char buf[16];
  EXPECT_STREQ(lines.getline(buf, sizeof buf), "one");
  EXPECT_STREQ(lines.getline(buf, sizeof buf), "two");
  EXPECT_STREQ(lines.getline(buf, sizeof buf), "three");
  EXPECT_EQ(lines.getline(buf, sizeof buf), nullptr);
  // The end is lasting: asking again gives null again.
  EXPECT_EQ(lines.getline(buf, sizeof buf), nullptr);
}

TEST(VtLineStream, CopyIsCutToTheCallersBuffer) {
  TextStream in("abcdefgh\nij\n");
  VtILineStream lines(&in);
  char buf[4];
  // Four bytes hold three characters and the terminator. The rest, "defgh", is dropped, so the
  // next call starts at "ij".
  EXPECT_STREQ(lines.getline(buf, sizeof buf), "abc");
  EXPECT_STREQ(lines.getline(buf, sizeof buf), "ij");
}

TEST(VtLineStream, FullBufferWithoutLineFeedEndsTheStream) {
  std::string text(VtILineStream::kBufferSize + 1000, 'y');
  text += "\nafter\n";
  TextStream in(text, 65536);
  VtILineStream lines(&in);
  // The caller's buffer is larger than the stream's own, so any cut seen here comes from the
  // stream's limit and not from the copy.
  std::string buf(VtILineStream::kBufferSize + 16, '\0');
  ASSERT_NE(lines.getline(buf.data(), static_cast<unsigned>(buf.size())), nullptr);
  EXPECT_EQ(strlen(buf.c_str()), VtILineStream::kBufferSize);
  // The remaining 1000 characters and the line "after" are never delivered, although the source
  // still has them.
  EXPECT_EQ(lines.getline(buf.data(), static_cast<unsigned>(buf.size())), nullptr);
}

// The stream is gone when this returns, so the response must hold its own copies of everything it
// keeps.
VtExecInfo* parseOutput(const std::string& text) {
  TextStream in(text);
  return vtParseProgramOutput(&in);
}

TEST(VtHeader, Forms) {
  struct Case {
    const char* name;
    const char* text;
    int result, major, minor;
    const char* message;  // null: invalid header
  };
  // Blanks between the result and the message are skipped, while those inside the message stay. A
  // comment may come before the header, but an empty line there makes it invalid.
  const Case cases[] = {
      {"success", "1.0 0 Success\n", 0, 1, 0, "Success"},
      {"no message", "1.0 3\n", 3, 1, 0, ""},
      {"message with blanks", "2.5 1  two  words\n", 1, 2, 5, "two  words"},
      {"comments first", ";c1\n; c2\n1.0 0 ok\n", 0, 1, 0, "ok"},
      {"no minor", "1 0 x\n", -1, 0, 0, nullptr},
      {"major 0", "0.1 0 x\n", -1, 0, 0, nullptr},
      {"negative result", "1.0 -1 x\n", -1, 0, 0, nullptr},
      {"empty first line", "\n1.0 0 x\n", -1, 0, 0, nullptr},
      {"only comments", ";a\n;b\n", -1, 0, 0, nullptr},
      {"nothing", "", -1, 0, 0, nullptr},
      {"letters", "abc\n", -1, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    VtExecInfo* info = parseOutput(c.text);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->result, c.result) << c.name;
    // For an invalid header only the result, message and tree are checked; the version numbers in
    // those rows are not compared. A valid header without any dump still has a root.
    if (c.message) {
      EXPECT_EQ(info->major, c.major) << c.name;
      EXPECT_EQ(info->minor, c.minor) << c.name;
      ASSERT_NE(info->message, nullptr) << c.name;
      EXPECT_STREQ(info->message, c.message) << c.name;
      EXPECT_NE(info->root, nullptr) << c.name;
    } else {
      EXPECT_EQ(info->message, nullptr) << c.name;
      EXPECT_EQ(info->root, nullptr) << c.name;
    }
    delete info;
  }
  VtExecInfo* none = vtParseProgramOutput(nullptr);
  EXPECT_EQ(none->result, -1);
  delete none;
}

TEST(VtHeader, ValidHeaderWithBadDumpKeepsTheHeader) {
  // The lone closing bracket makes the dump invalid, which costs the tree but not the header
  // already read.
  VtExecInfo* info = parseOutput("1.0 0 Success\n)\n");
  EXPECT_EQ(info->result, 0);
  EXPECT_STREQ(info->message, "Success");
  EXPECT_EQ(info->root, nullptr);
  // A lookup in a response without a tree falls back to the default.
  EXPECT_EQ(vtGetValue(info, "A", "x", 9), 9);
  delete info;
}

}  // namespace
