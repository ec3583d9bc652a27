// The parser level: DOM functions, the child iterator one level down, the writer's
// content and white-space rules on single nodes, and the character-set conversions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "shared/xml/xmlutil/xmldom.h"

namespace {

// Parses without validation, since these small texts carry no grammar.
XmlDocHandle doc(const std::string& text) { return ParseBuffer(text.data(), static_cast<unsigned>(text.size()), false); }

// The node belongs to its document, so use it only while the handle is in scope.
xc::DOMNode* root(const XmlDocHandle& d) { return d->doc->getDocumentElement(); }

// Gives comparisons a string to compare by content; it ends at the first zero unit.
std::u16string u16(const char16_t* s) { return s; }

}  // namespace

TEST(XmlDom, ChildLookupFollowsDocumentOrder) {
  XmlDocHandle d = doc("<a><b><c>inner</c></b><c>direct</c><d>x</d></a>");
  EXPECT_EQ(GetNodeByName(root(d), "c"), nullptr);  // the deeper c comes first
  xc::DOMNode* dd = GetNodeByName(root(d), "d");
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(GetNodeName(dd), "d");
  // "*" matches any element, so the first one in document order is returned.
  EXPECT_EQ(GetNodeName(GetNodeByName(root(d), "*")), "b");
  // A null parent is answered with null, not with an exception.
  EXPECT_EQ(GetNodeByName(nullptr, "a"), nullptr);
}

TEST(XmlDom, TextAndAttributeReaders) {
  XmlDocHandle d = doc("<a k=\"v\"><t>text</t>tail</a>");
  // The old value shows that a failed read still overwrites the output, here with an empty string.
  std::string v = "old";
  EXPECT_TRUE(GetNamedAttributeValue(root(d), "k", v));
  EXPECT_EQ(v, "v");
  EXPECT_FALSE(GetNamedAttributeValue(root(d), "zz", v));
  EXPECT_EQ(v, "");
  xc::DOMNode* text = root(d)->getLastChild();
  v = "old";
  EXPECT_FALSE(GetNamedAttributeValue(text, "k", v));  // no element, no attribute map
  EXPECT_EQ(v, "");
  std::string a, b;
  // The string and the character-pointer default are separate overloads that must agree.
  EXPECT_EQ(ReadNodeData(root(d), "t", a, std::string("d")), ReadNodeData(root(d), "t", b, "d"));
  EXPECT_EQ(a, "text");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(ReadNodeData(root(d), a, "d"));
  // Only the node's own text counts: "text" belongs to the child t and is passed over.
  EXPECT_EQ(a, "tail");
  // The cast picks the overload that takes a node.
  EXPECT_FALSE(ReadNodeData(static_cast<const xc::DOMNode*>(nullptr), a, "d"));
  EXPECT_EQ(a, "d");
}

TEST(XmlDom, BuildingFunctions) {
  XmlDocHandle d;
  xc::DOMNode* r = nullptr;
  // Fills both the handle and the root pointer; the calls below need them to build nodes in the
  // same document.
  CreateDocument("Options", d, r);
  ASSERT_NE(r, nullptr);
  xc::DOMElement* e = nullptr;
  CreateNewElement("e", e, r, d->doc);
  SetNodeAttribute("k", "1", e);
  SetNodeAttribute("k", "2", e);
  SaveNodeData("v", "x", r, d->doc);
  SaveDataToNode("t1", e, d->doc);
  // Replaces "t1", whereas SaveNodeData adds a new child element.
  SaveDataToNode("t2", e, d->doc);
  std::ostringstream out;
  out << *d->doc;
  EXPECT_EQ(out.str(),
            "<?xml version='1.0' encoding='ISO-8859-1' ?>\n<Options>\n    <e k=\"2\">t2</e>\n    <v>x</v>\n</Options>\n");
}

TEST(XmlDom, NodeIteratorWalksBothWays) {
  XmlDocHandle d = doc("<a>one<b/>two<b/><!--c--></a>");
  std::vector<std::string> texts;
  // The walk ends when the iterator equals a null node; the cast selects that comparison.
  for (cNodeIterator it(root(d), "#text"); it != static_cast<const xc::DOMNode*>(nullptr); ++it)
    texts.push_back(DOM2STLstring((*it)->getNodeValue()));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));

  // The children are "one", b, "two", b and the comment, at positions 0 to 4. The name given here
  // steers the forward steps.
  cNodeIterator b(root(d), "b");
  EXPECT_EQ(GetNodeName(b), "b");
  // The postfix step returns the position before the move, so first stays on position 1 while b
  // goes to 3.
  cNodeIterator first = b++;
  EXPECT_TRUE(first != b);
  cNodeIterator again = b;
  EXPECT_TRUE(again == b);
  ++b;
  EXPECT_EQ(*b, nullptr);  // past the end
  --b;
  EXPECT_EQ(GetNodeName(b), "#comment");  // a step back tests no name
  cNodeIterator atStart(root(d), "#text");
  atStart--;
  EXPECT_EQ(*atStart, nullptr);  // before 0 lies past the end
}

TEST(XmlDom, GarbageTestAndContentOutput) {
  XmlDocHandle d = doc("<a> \t\n<b/><c></c>x</a>");
  // Without a DTD the parser keeps white space between elements as a text node.
  xc::DOMNode* blank = root(d)->getFirstChild();
  EXPECT_TRUE(TestForGarbage(blank));
  EXPECT_FALSE(TestForGarbage(root(d)->getLastChild()));
  EXPECT_FALSE(TestForGarbage(root(d)));  // an element has no value
  std::ostringstream escaped, raw, blankOut;
  // With escaping on, the outer blanks are cut and markup characters become references. With it
  // off, in the next call, blanks and markup stay and U+00E4 goes out as one Latin-1 byte.
  outputContent(escaped, u"  a<&>\"\u00E4\u20AC  ", true);
  outputContent(raw, u"  a<&\u00E4  ", false);
  outputContent(blankOut, u" \n ", true);
  EXPECT_EQ(escaped.str(), "a&lt;&amp;&gt;&quot;&#228;&#8364;");
  EXPECT_EQ(raw.str(), "  a<&\xE4  ");
  // Content of nothing but white space shrinks to a single line break.
  EXPECT_EQ(blankOut.str(), "\n");
  std::ostringstream asText;
  asText << XmlString{u"plain \u00E9"};
  EXPECT_EQ(asText.str(), std::string("plain \xE9"));  // the tests run in the C locale
}

TEST(XmlDom, CharacterSets) {
  struct Case {
    // The first set is the name glibc reports for the C locale; its bytes above 0x7F map one to
    // one to U+0080 to U+00FF instead of being refused.
    const char* codeset;
    std::string local;
    std::u16string dom;
  } cases[] = {
      {"ANSI_X3.4-1968", "\xE4\x80\xFF", u16(u"\u00E4\u0080\u00FF")},
      {"ISO-8859-1", "a\xE9", u16(u"a\u00E9")},
      {"UTF-8", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u16(u"\u00E4\u20AC\U0001F600")},
      {"ISO-8859-15", "\xA4", u16(u"\u20AC")},
      {"KOI8-R", "\xC1", u16(u"\u0430")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlFromCharset(c.local, c.codeset), c.dom) << c.codeset;
    // The length counts 16-bit units, so U+1F600 takes two and the UTF-8 row has four.
    EXPECT_EQ(XmlToCharset(reinterpret_cast<const XMLCh*>(c.dom.c_str()), c.dom.size(), c.codeset), c.local)
        << c.codeset;
  }
  // What a set cannot hold, both ways.
  const std::u16string euro = u"x\u20ACy";
  EXPECT_EQ(XmlToCharset(euro.c_str(), euro.size(), "ISO-8859-1"), "x?y");
  EXPECT_EQ(XmlToCharset(euro.c_str(), euro.size(), "KOI8-R"), "x?y");
  // C3 lacks its second byte and gives one replacement character, but the "(" after it is kept and
  // not swallowed.
  EXPECT_EQ(XmlFromCharset("a\xC3(\xFF", "UTF-8"), u16(u"a\uFFFD(\uFFFD"));
  // These three bytes would encode U+D800; each is replaced on its own.
  EXPECT_EQ(XmlFromCharset("\xED\xA0\x80", "UTF-8"), u16(u"\uFFFD\uFFFD\uFFFD"));  // no surrogates
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The length 3 leaves out the closing zero; the unpaired surrogate is written as U+FFFD, which
  // is EF BF BD.
  EXPECT_EQ(XmlToCharset(lone, 3, "UTF-8"), "a\xEF\xBF\xBD" "b");
}
