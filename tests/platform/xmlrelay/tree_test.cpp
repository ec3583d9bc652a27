// How documents become trees: text nodes, merged character data, what gives no node,
// characters beyond the 16-bit range, and what is never fetched.
#include <gtest/gtest.h>

#include "relay_util.h"

using namespace relaytest;

namespace {

// errors starts at 0 and is set from what Read returns, so a document that could not be written
// leaves 0 here and a sink without a tree.
struct Parsed {
  RecordingSink sink;
  int errors = 0;
};

// Fills the caller's Parsed instead of returning one, because ASSERT_TRUE needs a void function. A
// failed write leaves only this function: the caller goes on with an untouched sink. The folder is
// gone on return, so only what the sink holds can be examined afterwards.
void ParseText(Parsed& p, const std::string& doc, Setting s = Plain) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "doc.xml", doc));
  p.errors = Read(p.sink, dir / "doc.xml", s);
}

// The tree in a short form: elements as name(children), texts quoted.
std::string Shape(const Node* n) {
  // A missing tree becomes a text that matches no expected shape, so the comparison fails readably
  // instead of following a null pointer.
  if (!n) return "null";
  // Kind 1 is a text node; its characters sit in m_Name, the field that holds the name for an
  // element.
  if (n->kind() == 1) return "'" + Utf8(n->m_Name) + "'";
  std::string out = Utf8(n->m_Name);
  if (ChildCount(n) == 0) return out;
  out += "(";
  // Recurses in document order with a comma before every child but the first: an element a with
  // child b and text t gives a(b,'t').
  for (int i = 0; i < ChildCount(n); ++i) out += (i ? "," : "") + Shape(Child(n, i));
  return out + ")";
}

// Every row must parse without error. In the internal entity row the replacement E<b/> is parsed
// in place: its E joins the x before it, its element splits the text, and y starts a new node,
// which gives a('xE',b,'y').
TEST(TreeBuilding, TextNodesFollowTheDocument) {
  const struct {
    const char* name;
    const char* doc;
    const char* shape;
  } cases[] = {
      {"white space between elements gives no node", "<a>\n  <b/>\t\r\n <c/>\n</a>", "a(b,c)"},
      {"text keeps its own white space", "<a>  x y \n</a>", "a('  x y \n')"},
      {"CDATA merges with the text beside it", "<a>one<![CDATA[ <two> ]]>three</a>", "a('one <two> three')"},
      {"a comment gives no node and splits nothing", "<a>x<!-- c -->y<b/></a>", "a('xy',b)"},
      {"a processing instruction gives no node", "<?pi before?><a><?pi data?>t</a>", "a('t')"},
      {"mixed content in order", "<a>1<b>2</b>3<c/></a>", "a('1',b('2'),'3',c)"},
      {"entity and character references", "<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</a>", "a('<&>\"'AB')"},
      {"white space from references is white space", "<a>&#32;&#10;<b/></a>", "a(b)"},
      {"internal entity", "<!DOCTYPE a [<!ENTITY e \"E<b/>\">]><a>x&e;y</a>", "a('xE',b,'y')"},
      {"prefixed names keep their prefixes", "<p:a xmlns:p=\"urn:x\"><p:b/></p:a>", "p:a(p:b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p;
    ParseText(p, c.doc);
    EXPECT_EQ(p.errors, 0) << p.sink.dump();
    EXPECT_EQ(Shape(p.sink.tree), c.shape);
  }
}

// A namespace declaration counts as an ordinary attribute and keeps its place. The tab is written
// as &#9; because a literal tab in an attribute value would be normalised to a space.
TEST(TreeBuilding, AttributesKeepDocumentOrderAndDecodedValues) {
  Parsed p;
  ParseText(p, "<a z=\"1\" xmlns:q=\"urn:q\" b=\"&lt;&amp;&quot;\" q:m=\"x&#9;y\" a=\"\"/>", WellFormed);
  ASSERT_EQ(p.errors, 0) << p.sink.dump();
  const char* keys[] = {"z", "xmlns:q", "b", "q:m", "a"};
  const char* values[] = {"1", "urn:q", "<&\"", "x\ty", ""};
  // Checked before the loop, which asks for entries 0 to 4; the empty value of the last one still
  // counts as an entry.
  ASSERT_EQ(p.sink.tree->m_Attributes->m_Count, 5);
  for (int i = 0; i < 5; ++i) {
    String k, v;
    ASSERT_EQ(p.sink.tree->m_Attributes->getEntry(i, k, v), 0);
    EXPECT_EQ(Utf8(k), keys[i]);
    EXPECT_EQ(Utf8(v), values[i]);
  }
}

// UTF-16 surrogate pairs of the parser become one 4-byte character.
TEST(TreeBuilding, CharactersPastSixteenBitsAreOneCharacter) {
  Parsed p;
  // The text holds U+1F600, U+E9, U+20AC and U+10000. In UTF-16 that is 2+1+1+2 = 6 units, so a
  // length of 4 shows that both pairs were joined.
  ParseText(p, "<a t=\"\xF0\x9F\x98\x80\">&#x1F600;\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80</a>");
  ASSERT_EQ(p.errors, 0) << p.sink.dump();
  const Node* text = Child(p.sink.tree, 0);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->m_Name.length(), 4);
  EXPECT_EQ((unsigned)text->m_Name.charAt(0), 0x1F600u);
  EXPECT_EQ((unsigned)text->m_Name.charAt(1), 0xE9u);
  EXPECT_EQ((unsigned)text->m_Name.charAt(2), 0x20ACu);
  EXPECT_EQ((unsigned)text->m_Name.charAt(3), 0x10000u);
  String k, v;
  ASSERT_EQ(p.sink.tree->m_Attributes->getEntry(0, k, v), 0);
  ASSERT_EQ(v.length(), 1);
  EXPECT_EQ((unsigned)v.charAt(0), 0x1F600u);
}

// A lone E9 byte followed by < is not valid UTF-8, so this passes only if the declared encoding is
// honoured.
TEST(TreeBuilding, OtherEncodingsAreDecoded) {
  Parsed p;
  ParseText(p, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  ASSERT_EQ(p.errors, 0) << p.sink.dump();
  ASSERT_EQ(Child(p.sink.tree, 0)->m_Name.length(), 1);
  EXPECT_EQ((unsigned)Child(p.sink.tree, 0)->m_Name.charAt(0), 0xE9u);
}

// Files other programs wrote name no outside resource that is ever read.
TEST(TreeBuilding, NoExternalEntityOrDtdIsRead) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "secret.txt", "SECRET"));
  // The DTD carries a default attribute as well as an entity: had it been read, the root would
  // print with added="FROMDTD" even where the document uses no entity.
  ASSERT_TRUE(scannertest::WriteFile(dir / "ext.dtd",
      "<!ATTLIST a added CDATA \"FROMDTD\">\n<!ENTITY e \"SECRET\">"));
  const struct {
    const char* name;
    std::string doc;
    bool warned;  // a reference the document makes is reported as not read
  } cases[] = {
      {"external general entity",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + (dir / "secret.txt") + "\">]><a>[&x;]</a>", true},
      {"external entity by URL",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>[&x;]</a>", true},
      {"external DTD", "<!DOCTYPE a SYSTEM \"" + (dir / "ext.dtd") + "\"><a>[]</a>", false},
      {"external parameter entity",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + (dir / "ext.dtd") + "\"> %p;]><a>[]</a>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (Setting s : {Plain, WellFormed}) {
      Parsed p;
      ParseText(p, c.doc, s);
      ASSERT_NE(p.sink.tree, nullptr) << p.sink.dump();
      // The brackets mark where an expansion would land; nothing may appear between them.
      EXPECT_EQ(Printed(p.sink.tree, 1), "<a>[]</a>") << p.sink.dump();
      EXPECT_EQ(p.errors, 0) << p.sink.dump();
      // A skipped reference must leave an entry in lines(0) without raising the error count. The
      // external DTD row makes no reference in its content and expects no entry.
      EXPECT_EQ(!p.sink.lines(0).empty(), c.warned) << p.sink.dump();
    }
  }
}

// e0 is ten characters and each further entity repeats the one before ten times, so a full
// expansion of e9 would be 10 * 10^9 = 10^10 characters. The parser has to give up long before
// that.
TEST(TreeBuilding, EntityExpansionIsBounded) {
  std::string doc = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i)
    doc += "<!ENTITY e" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&e" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  doc += "]>\n<a>&e9;</a>";
  Parsed p;
  ParseText(p, doc);
  EXPECT_GT(p.errors, 0);
  ASSERT_FALSE(p.sink.messages.empty());
  EXPECT_EQ(p.sink.messages.back().line, 2) << p.sink.dump();
}

TEST(TreeBuilding, DeepNestingIsCutAtTheLimit) {
  const int depth = NodeReader::MaxDepth + 500;
  std::string doc;
  for (int i = 0; i < depth; ++i) doc += i == NodeReader::MaxDepth ? "\n<e>" : "<e>";
  doc += "deep";
  for (int i = 0; i < depth; ++i) doc += "</e>";
  doc += "\n";
  Parsed p;
  ParseText(p, doc);
  // 500 elements lie past the limit, but only the first of them is reported.
  EXPECT_EQ(p.errors, 1) << p.sink.dump();
  ASSERT_EQ(p.sink.lines(1).size(), 1u);
  EXPECT_EQ(p.sink.lines(1)[0], 2);
  int levels = 0;
  // Follows first children down. Elements 0 to MaxDepth - 1 remain, and the text at the bottom is
  // cut off with the rest.
  for (const Node* n = p.sink.tree; n; n = Child(n, 0)) ++levels;
  EXPECT_EQ(levels, NodeReader::MaxDepth);
}

}  // namespace
