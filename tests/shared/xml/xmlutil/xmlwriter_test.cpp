// The writer's text, byte for byte: layout, trimming, escapes and the forms of the node
// kinds; and its string tools.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "shared/xml/xmlutil/xmltext.h"
#include "shared/xml/xmlutil/xmlutil.h"
#include "tests/shared/xml/xmlutil/xmltest_util.h"

using xmltest::kDecl;
using xmltest::parsed;
using xmltest::written;

// Each text is parsed and written straight back, and the result is compared with the declaration
// plus the expected text. A case therefore holds what the parser and the writer do together: an
// entity or a character reference is already resolved when the writer sees it.
TEST(XmlWriter, ParsedDocuments) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;  // after the declaration
  } cases[] = {
      {"element without children", "<a/>", "<a/>\n"},
      {"white-space-only text", "<r><a> \t </a></r>", "<r>\n    <a>\n    </a>\n</r>\n"},
      {"text is trimmed, inner breaks stay", "<a>  x y\n z  </a>", "<a>x y\n z</a>\n"},
      {"white-space-only attribute", "<a b=\"  \"/>", "<a b=\"\n\"/>\n"},
      {"empty attribute", "<a b=\"\"/>", "<a b=\"\"/>\n"},
      {"attribute trimmed and escaped", "<a b=\" &lt;&amp;&quot;' \"/>", "<a b=\"&lt;&amp;&quot;'\"/>\n"},
      {"escapes in text", "<a>&amp;&lt;&quot;'&gt;&#228;</a>", "<a>&amp;&lt;&quot;'&gt;&#228;</a>\n"},
      {"seven Latin-1 letters", "<a>&#xE4;&#xF6;&#xFC;&#xC4;&#xD6;&#xDC;&#xDF;</a>",
       "<a>&#228;&#246;&#252;&#196;&#214;&#220;&#223;</a>\n"},
      {"other Latin-1 letters as their bytes", "<a>&#xE9;&#xF8;&#xFF;&#xA0;</a>", "<a>\xE9\xF8\xFF\xA0</a>\n"},
      {"characters past U+00FF as references", "<a b=\"&#x20AC;\">&#x263A;&#x1F600;</a>",
       "<a b=\"&#8364;\">&#9786;&#128512;</a>\n"},
      {"mixed content", "<r><a>one<b/>two</a></r>", "<r>\n    <a>one        <b/>\ntwo</a>\n</r>\n"},
      {"comment first in an element", "<r><!-- c --><a/></r>", "<r>\n<!-- c -->\n    <a/>\n</r>\n"},
      {"CDATA and processing instruction", "<r><![CDATA[<x>&]]><?pi some data?></r>",
       "<r>\n<![CDATA[<x>&]]>\n<?pi some data?>\n</r>\n"},
      {"CDATA closed around a reference", "<r><![CDATA[a\xE2\x82\xAC" "b]]></r>",
       "<r>\n<![CDATA[a]]>&#8364;<![CDATA[b]]>\n</r>\n"},
      {"document type leaves an empty line", "<!DOCTYPE r><r/>", "\n<r/>\n"},
      {"entity reference written as its text", "<!DOCTYPE r [<!ENTITY e \"ent\">]><r><a>&e;</a></r>",
       "\n<r>\n    <a>\nent\n    </a>\n</r>\n"},
      {"comment beside the root", "<!--top--><r/><!--end-->", "<!--top-->\n<r/>\n<!--end-->\n"},
      {"attributes in the map's order", "<a z=\"1\" b=\"2\" m=\"3\"/>", "<a b=\"2\" m=\"3\" z=\"1\"/>\n"},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no document sees anything of the one before it.
    cXML_Utility x = parsed(c.in);
    EXPECT_EQ(written(x), kDecl + c.out) << c.name;
  }
}

// The two inputs differ only in the white space between tags. Both come out in the writer's own
// layout, four blanks a level, so the indentation of the source has no influence.
TEST(XmlWriter, WhiteSpaceBetweenElementsIsNotWritten) {
  cXML_Utility pretty = parsed("<r>\n  <a>\n    <b>t</b>\n  </a>\n\t<c/>\n</r>");
  cXML_Utility compact = parsed("<r><a><b>t</b></a><c/></r>");
  EXPECT_EQ(written(pretty), written(compact));
  EXPECT_EQ(written(compact), kDecl + "<r>\n    <a>\n        <b>t</b>\n    </a>\n    <c/>\n</r>\n");
}

TEST(XmlWriter, BuiltDocuments) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("Options"));
  // The text node is what makes the difference: an element without children is written as <a/>,
  // one with an empty text as a start and an end tag.
  cXML_Utility e = w.CreateNewElement("emptytext");
  e.SaveDataToNode("");  // an empty text node: start and end tag on one line
  // Three blanks are trimmed away to nothing, yet the text was not empty, so the end tag goes on a
  // line of its own, unlike emptytext above.
  w.SaveNodeData("blank", "   ");
  w.SaveNodeData("quote", "say \"hi\" & 'bye' <now>");
  EXPECT_EQ(written(w), kDecl +
                            "<Options>\n"
                            "    <emptytext></emptytext>\n"
                            "    <blank>\n"
                            "    </blank>\n"
                            "    <quote>say &quot;hi&quot; &amp; 'bye' &lt;now&gt;</quote>\n"
                            "</Options>\n");
}

TEST(XmlWriter, DocumentsWrittenInARowAreWrittenAsAlone) {
  cXML_Utility a = parsed("<r><a><b/></a></r>");
  cXML_Utility b = parsed("<s><t>x</t></s>");
  // Each document is first written to a stream of its own. The joined output must equal the two
  // texts put together, which fails if indentation or other writer state is left over from the
  // first document.
  const std::string aloneA = written(a), aloneB = written(b);
  std::ostringstream both;
  a.SaveToStream(both);
  b.SaveToStream(both);
  EXPECT_EQ(both.str(), aloneA + aloneB);
  EXPECT_EQ(CreateTabs(), "");  // no write in progress
}

TEST(XmlWriter, NamesTheCharacterSetCannotCarryFailTheStream) {
  // The bytes E2 82 AC are U+20AC, which ISO-8859-1 does not have. In text it becomes the
  // reference &#8364;, but a comment cannot hold references, so a question mark is written and the
  // stream is marked as failed. The rest of the document still follows.
  cXML_Utility x = parsed("<r><!-- \xE2\x82\xAC --></r>");
  std::ostringstream out;
  x.SaveToStream(out);
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.str(), kDecl + "<r>\n<!-- ? -->\n</r>\n");
  // The name holds U+00E9, which the character set has, and U+20AC, which it has not. One such
  // character in a name is enough to fail the stream.
  cXML_Utility y = parsed("<\xC3\xA9l\xE2\x82\xAC/>");
  std::ostringstream out2;
  y.SaveToStream(out2);
  EXPECT_TRUE(out2.fail());
}

TEST(XmlWriterTools, TrimAndReplace) {
  struct Case {
    const char* in;
    const char* left;
    const char* right;
    const char* both;
  } cases[] = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\xA0x\x85", "\xA0x\x85", "\xA0x\x85", "\xA0x\x85"},  // bytes past 0x7F are never white space
  };
  for (const Case& c : cases) {
    // The trim functions change their argument in place, so each gets its own copy of the input.
    std::string l = c.in, r = c.in, b = c.in;
    TrimLeft(l);
    TrimRight(r);
    Trim(b);
    EXPECT_EQ(l, c.left) << c.in;
    EXPECT_EQ(r, c.right) << c.in;
    EXPECT_EQ(b, c.both) << c.in;
  }
  for (char c : std::string(" \t\n\v\f\r")) EXPECT_FALSE(NotSpace(c)) << int(c);
  // 0x0E is the byte right after \r (0x0D), the edge of the white-space range. The bytes from 0x80
  // up are negative where char is signed, so they also show that NotSpace copes with negative
  // values.
  for (char c : std::string("a\x01\x0E\x7F\x85\xA0\xFF", 7)) EXPECT_TRUE(NotSpace(c)) << int(c);
  // The replacement begins with the very character that is sought: a search that went back into
  // its own insertion would find it again and not come to an end.
  std::string s = "a&b&&";
  FindAndRepleace(s, '&', "&amp;");
  EXPECT_EQ(s, "a&amp;b&amp;&amp;");  // replacements are not scanned again
  std::string none = "abc";
  FindAndRepleace(none, 'x', "y");
  EXPECT_EQ(none, "abc");
}
