// The options document: the typed saves against hand-written text, the typed reads over
// hand-written elements, the choice and method lists, the include-exclude lists, the unit
// conversions, and a whole record written and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <sstream>
#include <string>

#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/optgui.h"
#include "tests/common/test_trace_file.h"

namespace {

// The declaration line that SaveToStream puts ahead of the root. The tests compare whole texts
// against it, so its quotes, encoding name and final newline all count.
const std::string kDecl = "<?xml version='1.0' encoding='ISO-8859-1' ?>\n";

// Serializes into memory, so a test can compare the text directly or hand it to parsed() for the
// way back, without a file.
std::string written(cXML_Utility& doc) {
  std::ostringstream out;
  doc.SaveToStream(out);
  return out.str();
}

// The text of a document "r" with what fill writes into it.
std::string saved(const std::function<void(DOptPanelBase&, cXML_Utility&)>& fill) {
  // Documents built for writing take 1 here and then need CreateDocument before anything is saved
  // into them; parsed() builds its documents with 0 and fills them from text instead.
  cXML_Utility doc(1);
  doc.CreateDocument("r");
  DOptPanelBase base;
  // The panel is built without a record: the typed saves need just the document, the element name
  // and the values handed to them.
  fill(base, doc);
  return written(doc);
}

// Hands the parser the text with its explicit length. The document is returned by value, so
// callers own it and can pass it to the readers, which take it by non-const reference.
cXML_Utility parsed(const std::string& text) {
  cXML_Utility doc(0);
  doc.Parse(text.data(), static_cast<unsigned>(text.size()), false);
  return doc;
}

// One typed save and the exact lines it must leave between the root's tags. The body includes the
// four-space indent and the newline, and its attributes stand in the order the writer emits them,
// which is alphabetical in these cases.
struct SaveCase {
  const char* what;
  std::function<void(DOptPanelBase&, cXML_Utility&)> fill;
  const char* body;
};

// Covers the writing side in isolation: each case starts from a fresh document and panel in
// saved(), so no case depends on what an earlier one wrote.
TEST(OptionsDocument, TypedSavesWriteTheDocumentForms) {
  // The list starts as a null head, which is why optAppendName takes its address: the first append
  // has to set the head itself. The lambdas below capture the plain pointer, not a copy of the
  // entries.
  DomainEntryList* names = nullptr;
  optAppendName(&names, "/home");
  optAppendName(&names, "/data");
  // After the value, SaveString takes the length limit, the mask, the bare-item flag and the
  // Base64 flag; the number saves take min, max and mask. Mask 0 gives only the available="no"
  // mark, while 1, 0x21 and 0x40 give "yes", so what counts here is that it is not zero. Any
  // nonzero bool is written as true (7 here). 4000000000 is past the signed 32-bit range, so a
  // uint printed through an int would come out negative.
  const SaveCase cases[] = {
      {"unavailable string: the mark only, whatever the value",
       [](DOptPanelBase& b, cXML_Utility& x) { b.SaveString(x, "n", "secret", 65, 0, 0, 1); },
       "    <n available=\"no\"/>\n"},
      {"string", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveString(x, "n", "NODE1", 65, 0x21, 0, 0); },
       "    <n available=\"yes\" maxlength=\"65\" type=\"string\">NODE1</n>\n"},
      {"string in Base64", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveString(x, "n", "abc", 10, 1, 0, 1); },
       "    <n available=\"yes\" encoding=\"base64\" maxlength=\"10\" type=\"string\">YWJj</n>\n"},
      {"empty string", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveString(x, "n", nullptr, 5, 1, 0, 0); },
       "    <n available=\"yes\" maxlength=\"5\" type=\"string\"></n>\n"},
      {"bare item", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveString(x, "ListEntry", "a&b", 5, 1, 1, 0); },
       "    <ListEntry>a&amp;b</ListEntry>\n"},
      {"bool", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveBool(x, "b", 7, 0x40, 0); },
       "    <b available=\"yes\" type=\"bool\">true</b>\n"},
      {"unavailable bool", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveBool(x, "b", 1, 0, 0); },
       "    <b available=\"no\"/>\n"},
      {"uint", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveUInt(x, "u", 4000000000u, 0, 4294967295u, 1); },
       "    <u available=\"yes\" max=\"4294967295\" min=\"0\" type=\"uint\">4000000000</u>\n"},
      {"int", [](DOptPanelBase& b, cXML_Utility& x) { b.SaveInt(x, "i", -3, -5, 80, 1); },
       "    <i available=\"yes\" max=\"80\" min=\"-5\" type=\"int\">-3</i>\n"},
      {"string list: one item per run of non-blanks",
       [](DOptPanelBase& b, cXML_Utility& x) { b.SaveStringList(x, "l", "ListEntry", "  ann  bob ", 1, 32, 0); },
       "    <l available=\"yes\" maxlength=\"32\" type=\"list\">\n"
       "        <ListEntry>ann</ListEntry>\n"
       "        <ListEntry>bob</ListEntry>\n"
       "    </l>\n"},
      {"domain list in Base64",
       [names](DOptPanelBase& b, cXML_Utility& x) { b.SaveDomainEntry(x, "d", "ListEntry", names, 1, 1); },
       "    <d available=\"yes\" maxlength=\"30\" type=\"list\">\n"
       "        <ListEntry encoding=\"base64\">L2hvbWU=</ListEntry>\n"
       "        <ListEntry encoding=\"base64\">L2RhdGE=</ListEntry>\n"
       "    </d>\n"},
      {"unavailable list has no items",
       [names](DOptPanelBase& b, cXML_Utility& x) { b.SaveDomainEntry(x, "d", "ListEntry", names, 0, 1); },
       "    <d available=\"no\"/>\n"},
  };
  // The comparison covers the full text, so an extra attribute, another attribute order or a
  // changed indent fails the case named by its label.
  for (const SaveCase& c : cases)
    EXPECT_EQ(saved(c.fill), kDecl + "<r>\n" + c.body + "</r>\n") << c.what;
  // Freed after the loop because the captured pointers are used each time a list case runs.
  optFreeNameList(&names);
}

// The rule for single values: an element has to be present and marked available='yes' before the
// reader touches the caller's variable. The list readers in ListReadsReplaceTheList follow a
// different rule.
TEST(OptionsDocument, TypedReadsTakeOnlyAvailableValues) {
  // bu is marked unavailable and bm carries no mark at all. Both must leave the variable alone, so
  // a missing mark counts the same as 'no'.
  cXML_Utility doc = parsed(
      "<r>"
      "<b0 available='yes'>0</b0><bno available='yes'>no</bno><bF available='yes'>FALSE</bF>"
      "<bf available='yes'>false</bf><be available='yes'/><bu available='no'>false</bu><bm>false</bm>"
      "<n1 available='yes'>12abc</n1><n2 available='yes'>abc</n2><n3 available='yes'/>"
      "<s available='yes'>new</s><su available='no'>gone</su>"
      "<s64 available='yes' encoding='base64'>L3RtcC9jYWNoZQ==</s64><long available='yes'>0123456789</long>"
      "</r>");
  DOptPanelBase b;
  // Of these texts, just "false" in lower case and the empty element read as 0. The others read as
  // 1, even "0", "no" and "FALSE", so the reader looks for one exact word rather than for a
  // meaning.
  struct BoolCase {
    const char* name;
    int want;
  } bools[] = {{"b0", 1}, {"bno", 1}, {"bF", 1}, {"bf", 0}, {"be", 0}, {"bu", 5}, {"bm", 5}, {"missing", 5}};
  for (const BoolCase& c : bools) {
    // 5 is neither of the values a read stores, so it shows that the variable was left untouched.
    int v = 5;
    b.ReadBool(doc, c.name, v);
    EXPECT_EQ(v, c.want) << c.name;
  }
  // A number element reads its leading number; one with no number, or empty, stores the
  // reader's default.
  struct NumberCase {
    const char* name;
    int dflt;
    int want;
  } numbers[] = {{"n1", 0, 12}, {"n2", 0, 0}, {"n3", 0, 0}, {"n2", 3, 3}, {"n3", -4, -4}, {"n1", 3, 12}};
  for (const NumberCase& c : numbers) {
    // 7 is not among the expected values, so a read that stored nothing would fail its case
    // instead of passing by chance.
    int n = 7;
    b.ReadInt(doc, c.name, n, c.dflt);
    EXPECT_EQ(n, c.want) << c.name << " default " << c.dflt;
  }
  // A missing element is not the same as an empty one: it leaves the variable as it is, while an
  // empty number element stores the default.
  unsigned short u = 9;
  b.ReadUInt(doc, "missing", u);
  EXPECT_EQ(u, 9);

  // Eight bytes hold seven characters and the terminating zero. No length is passed to ReadString,
  // so the bound has to come from the array type; keep these as real arrays rather than pointers.
  char field[8] = "old";
  b.ReadString(doc, "su", field);
  EXPECT_STREQ(field, "old");
  b.ReadString(doc, "s", field);
  EXPECT_STREQ(field, "new");
  b.ReadString(doc, "long", field);  // ten characters do not fit seven: refused
  EXPECT_STREQ(field, "new");
  // The element's own encoding attribute makes the reader decode; no argument asks for it. The
  // decoded "/tmp/cache" has ten characters, the same count that was refused for the smaller field
  // above.
  char path[32] = "";
  b.ReadString(doc, "s64", path);
  EXPECT_STREQ(path, "/tmp/cache");
  // One missing element does not hide the ones after it: the position stays.
  b.ReadString(doc, "missing", path);
  b.ReadString(doc, "s", path);
  EXPECT_STREQ(path, "new");
}

// A number element's text is read by formatted extraction: a text that begins with a
// number reads as that number; one that begins with none, an empty one, and one the field
// cannot hold store the default (7 here).
TEST(OptionsDocument, NumbersThatDoNotConvertTakeTheDefault) {
  // The expected value is a long long so that one column can hold both 4294967295 and -2147483648.
  // The type column picks the variable's type, and with it the limits the text is checked against:
  // "70000" is too large for an unsigned short but would fit an int.
  struct Case {
    const char* what;
    const char* text;
    int type;  // 0 unsigned short, 1 unsigned int, 2 int, 3 short
    long long value;
  } cases[] = {
      {"a retention of 99999 days", "99999", 0, 7},
      {"the largest unsigned short", "65535", 0, 65535},
      {"blanks before a number too large", "  70000", 0, 7},
      {"not a number", "abc", 0, 7},
      {"an empty text", "", 2, 7},
      {"digits then letters", "512abc", 1, 512},
      {"a fraction", "400.5", 2, 400},
      {"a sign alone", "-", 2, 7},
      {"a negative number then letters", "-12x", 2, -12},
      {"too large then letters", "70000x", 0, 7},
      {"blanks around a number", " 42 ", 2, 42},
      {"a plus sign", "+42", 1, 42},
      {"past 32 bits", "4294967296", 1, 7},
      {"the largest unsigned int", "4294967295", 1, 4294967295LL},
      {"past any 64-bit number", "99999999999999999999999", 2, 7},
      {"the smallest int", "-2147483648", 2, -2147483648LL},
      {"below the smallest int", "-2147483649", 2, 7},
      {"the smallest short", "-32768", 3, -32768},
      {"below the smallest short", "-32769", 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A second element follows the one under test, so the check at the end of the loop can show
    // that a failed conversion does not disturb the document's position.
    cXML_Utility doc = parsed(std::string("<r><n available='yes'>") + c.text + "</n><m available='yes'>1</m></r>");
    DOptPanelBase b;
    // The result and each typed variable start at 0 and no case expects 0, so a 7 has to come from
    // the default and a read that stores nothing fails.
    long long got = 0;
    if (c.type == 0) {
      unsigned short v = 0;
      b.ReadUInt(doc, "n", v, 7);
      got = v;
    } else if (c.type == 1) {
      unsigned int v = 0;
      b.ReadUInt(doc, "n", v, 7u);
      got = v;
    } else if (c.type == 2) {
      int v = 0;
      b.ReadInt(doc, "n", v, 7);
      got = v;
    } else {
      short v = 0;
      b.ReadInt(doc, "n", v, 7);
      got = v;
    }
    EXPECT_EQ(got, c.value);
    // The position is where it was: the next element still reads.
    int m = 0;
    b.ReadInt(doc, "m", m);
    EXPECT_EQ(m, 1);
  }
}

// Unlike the single values, a list read replaces what was there even when the element is
// unavailable or missing: the old list goes and the pointer ends up null.
TEST(OptionsDocument, ListReadsReplaceTheList) {
  cXML_Utility doc = parsed(
      "<r><l available='yes'><ListEntry>ann</ListEntry><ListEntry/><ListEntry>bob</ListEntry></l>"
      "<off available='no'><ListEntry>x</ListEntry></off>"
      "<d available='yes'><ListEntry encoding='base64'>L2hvbWU=</ListEntry><ListEntry></ListEntry></d></r>");
  DOptPanelBase b;
  // The list string has to be heap memory, not a literal, because the reader replaces the pointer
  // it is given. The test frees nothing afterwards since the second read leaves it null.
  char* users = strdup("old");
  b.ReadStringList(doc, "l", "ListEntry", users);
  // The form in memory is a blank ahead of the first name and one after each name, and the empty
  // entry between the two adds nothing. SaveStringList splits such a string at its blanks, so the
  // outer blanks do not turn into items.
  EXPECT_STREQ(users, " ann bob ");
  // The unavailable list does hold an item, x. It is ignored, and the names read before are
  // dropped rather than kept.
  b.ReadStringList(doc, "off", "ListEntry", users);
  EXPECT_EQ(users, nullptr);
  DomainEntryList* names = nullptr;
  // An entry from before the read, to show that the document's names replace the list instead of
  // being appended to it.
  optAppendName(&names, "/was");
  b.ReadDomainEntry(doc, "d", "ListEntry", names);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names->name, "/home");
  // The second entry in the document is empty, so it makes no node and "/home" stays the last one.
  EXPECT_EQ(names->next, nullptr);
  // A missing element clears the list just as an unavailable one does. A caller that wants to keep
  // its names must not read a list the document may lack.
  b.ReadDomainEntry(doc, "missing", "ListEntry", names);
  EXPECT_EQ(names, nullptr);
}

// The document does not carry the method's number but its position among the methods whose flag is
// set, so writer and reader have to work from the same flags.
TEST(OptionsDocument, CommMethodTravelsAsItsPlaceAmongTheChoosable) {
  optCommonGuiData* r = optGuiDataNew();
  // Methods 2, 3 and 4 can be chosen. Method 2 is the first of them, so it is written as 0, and
  // reading 0 back has to skip the two unset flags to arrive at 2 again.
  int flags[5] = {0, 0, 1, 1, 1};
  memcpy(r->commMethodAvailable, flags, sizeof flags);
  r->commMethod = 2;
  cXML_Utility doc(1);
  doc.CreateDocument("r");
  // Built with the record alone, a panel reads nothing, so a single part of it can be written on
  // its own.
  DOptCommPanel(*r).SaveCommMethod(doc);
  const std::string text = written(doc);
  EXPECT_NE(text.find("<CommMethodListItemSelected available=\"yes\" max=\"3\" min=\"0\" type=\"uint\">0<"),
            std::string::npos)
      << text;
  // Overwritten with another number, so the final 2 must come from the document.
  r->commMethod = 0;
  cXML_Utility back = parsed(text);
  DOptCommPanel(*r).ReadCommMethod(back);
  EXPECT_EQ(r->commMethod, 2);
  optGuiDataFree(r);
}

TEST(OptionsDocument, IncludeExcludeOutListIsTheReversedInListUnlessUpdated) {
  optCommonGuiData* r = optGuiDataNew();
  const std::string in =
      "<InclExclInList available='yes'><ListEntry encoding='base64'>RVhDTFVERSAvdG1wLyo=</ListEntry>"
      "<ListEntry encoding='base64'>SU5DTFVERSAvaG9tZS8q</ListEntry></InclExclInList>";
  // A panel built with a record and a document does its reading in the constructor, so the braces
  // below hold a complete read. The results live in the record and outlast the panel.
  cXML_Utility doc = parsed("<InclExclPanel>" + in + "</InclExclPanel>");
  { DOptInclExclPanel panel(*r, doc); }
  ASSERT_NE(r->inclExclOutList, nullptr);
  EXPECT_STREQ(r->inclExclOutList->text, "INCLUDE /home/*");
  ASSERT_NE(r->inclExclOutList->next, nullptr);
  EXPECT_STREQ(r->inclExclOutList->next->text, "EXCLUDE /tmp/*");
  // Deriving the out list from the in list does not count as a change.
  EXPECT_EQ(r->inclExclListChanged, 0);
  // With the updated mark set, the document's own out list is taken even though it is empty. The
  // reader must not fall back to the reversed in list here, or a user who removed the last entry
  // would get the old ones back.
  cXML_Utility updated = parsed("<InclExclPanel>" + in +
                                "<InclExclUpdated available='yes'>true</InclExclUpdated>"
                                "<InclExclOutList available='yes'/></InclExclPanel>");
  { DOptInclExclPanel panel(*r, updated); }
  EXPECT_EQ(r->inclExclOutList, nullptr);
  EXPECT_EQ(r->inclExclListChanged, 1);
  optGuiDataFree(r);
}

// A record of a few values in every panel, written as the document and read back.
TEST(OptionsDocument, RecordWrittenAndReadBackKeepsItsValues) {
  // The values sit beside their sizes, ranges and masks because the writer needs them: a field
  // whose mask is 0 is written as unavailable and would not come back.
  optCommonGuiData* r = optGuiDataNew();
  strcpy(r->nodeName, "NODE1");
  r->nodeNameSize = 65;
  r->nodeNameBitMask = 0x21;
  r->txnByteLimit = 2097152;  // kilobytes: 2 G
  // Unit 3 is gigabytes, so 2097152 kilobytes are written as 2097152 / 1048576 = 2. The min and
  // max attributes stay in kilobytes, which is why the text checked below pairs a value of 2 with
  // a min of 300.
  r->txnByteLimitExtra = 3;
  r->txnByteLimitMin = 300;
  r->txnByteLimitMax = 33554432;
  r->txnByteLimitBitMask = 0x41;
  strcpy(r->tcpServerAddress, "server.example");
  r->tcpServerAddressSize = 64;
  r->tcpServerAddressBitMask = 0x40;
  r->tcpPort = 1600;
  r->tcpPortMax = 32767;
  r->tcpPortBitMask = 0x40;
  // Unit 4 makes the wait travel in whole seconds. 5500 is chosen because it does not divide
  // evenly: 5 is written, and 5000 comes back.
  r->fsIdleWait = 5500;
  r->fsIdleWaitUnit = 4;
  r->fsIdleWaitMax = 999;
  r->fsIdleWaitBitMask = 0x40;
  r->clientView = 1;
  r->clientViewBitMask = 0x40;
  // One past the max of 4 that is written beside it. The writer does not clamp the value, and the
  // reader has to accept it.
  r->dateFormat = 5;
  r->dateFormatBitMask = 0x40;
  // The field holds the mark rather than a password, and the same mark has to come back from the
  // document.
  strcpy(r->password, kGuiSecretMark);
  r->passwordSize = 64;
  r->passwordBitMask = 0x40;
  cXML_Utility doc(1);
  DOptCommonGuiData(*r).WriteToXML(doc);
  const std::string text = written(doc);
  // The 10 is the length of "<Options>" and its newline, so the text must begin with exactly the
  // declaration and the root tag.
  EXPECT_EQ(text.compare(0, kDecl.size() + 10, kDecl + "<Options>\n"), 0) << text.substr(0, 80);
  EXPECT_NE(text.find("<MaxTxnByteLimit available=\"yes\" max=\"33554432\" min=\"300\" type=\"uint\">2<"),
            std::string::npos);
  EXPECT_NE(text.find("<SnapshotFsIdleWait available=\"yes\" max=\"999\" min=\"0\" type=\"uint\">5<"),
            std::string::npos);
  EXPECT_NE(text.find("<DateListItemSelected available=\"yes\" max=\"4\" min=\"0\" type=\"uint\">5<"),
            std::string::npos);
  // The TCP/IP panel is the last child of the communication panel.
  const size_t tcpip = text.find("<TcpipPanel>"), commEnd = text.find("</CommPanel>");
  ASSERT_NE(tcpip, std::string::npos);
  EXPECT_LT(tcpip, commEnd);
  // The panel that follows must start directly after the end of the communication panel, one
  // newline and one indent later. A panel inserted between the two moves this position and fails
  // the check.
  EXPECT_EQ(text.find("<NlsPanel>"), commEnd + strlen("</CommPanel>\n    "));

  // A second, fresh record receives the read, so values left in the first one cannot hide an
  // element that was not written or not read.
  optCommonGuiData* back = optGuiDataNew();
  back->txnByteLimitMin = 300;
  back->txnByteLimitMax = 33554432;
  back->clientView = 1;
  cXML_Utility read = parsed(text);
  { DOptCommonGuiData panels(*back, read); }
  EXPECT_STREQ(back->nodeName, "NODE1");
  EXPECT_EQ(back->txnByteLimit, 2097152);
  EXPECT_EQ(back->txnByteLimitExtra, 3);
  EXPECT_STREQ(back->tcpServerAddress, "server.example");
  EXPECT_EQ(back->tcpPort, 1600);
  EXPECT_EQ(back->fsIdleWait, 5000);  // written in seconds, read back in milliseconds
  EXPECT_EQ(back->clientView, 1);
  EXPECT_EQ(back->dateFormat, 5);
  EXPECT_STREQ(back->password, kGuiSecretMark);
  EXPECT_EQ(back->serverNameForceToWrite, 1);
  optGuiDataFree(back);
  optGuiDataFree(r);
}

// The limit arrives as a number and a unit and is stored in kilobytes in a signed 32-bit field.
// The product has to be checked before it is stored: 2047 G is 2146435072 and fits, while 2048 G
// is 2147483648, one past the largest int.
TEST(OptionsDocument, AProductInItsUnitIsRefusedOnlyPastTheFieldsBits) {
  // The large values are picked for what a careless conversion would make of them. 4096 G is 2^32
  // kilobytes, which cut to 32 bits gives 0; 4294967796 is 2^32 + 500 and would turn into a
  // plausible 500. 2^54 G is 2^74 kilobytes, so a 64-bit product would also wrap, to 0.
  struct Case {
    const char* value;
    int unit;
    int32_t want;
  } cases[] = {
      {"25", 2, 25600},        // megabytes into kilobytes
      {"4096", 3, 123},        // 4096 G is past the field's bits: refused, unchanged (not 0)
      {"100", 1, 100},         // the range written beside the value is not checked
      {"32", 3, 33554432},
      {"33554433", 1, 33554433},
      {"2047", 3, 2146435072},
      {"2048", 3, 123},
      // Past 32 bits: refused as well, never read as the default or cut to 32 bits.
      {"4294967296", 1, 123},
      {"4294967796", 1, 123},
      {"4294967296", 2, 123},
      {"18014398509481984", 3, 123},  // 2^54 G: past 64 bits in kilobytes
      {"99999999999999999999999", 1, 123},
      {"-1", 1, 123},
      // A text that begins with no number reads as the minimum (then in its unit); one that
      // begins with a number as that number.
      {"abc", 1, 300},
      {"", 1, 300},
      {"abc", 2, 307200},
      {"512abc", 1, 512},
      {"400.5", 1, 400},
  };
  for (const Case& c : cases) {
    optCommonGuiData* r = optGuiDataNew();
    // 123 is the starting value and no accepted case yields it, so in the want column it stands
    // for "refused". The unit check below relies on this too; a new accepted case must not expect
    // 123.
    r->txnByteLimit = 123;
    r->txnByteLimitExtra = 1;
    // The minimum doubles as the default for a text with no number, and it is then scaled like a
    // given value: "abc" in unit 2 gives 300 * 1024 = 307200.
    r->txnByteLimitMin = 300;
    r->txnByteLimitMax = 33554432;
    cXML_Utility doc = parsed(std::string("<Options><GeneralPanel><MaxTxnByteLimit available='yes'>") + c.value +
                              "</MaxTxnByteLimit><MaxTxnByteLimitUnit available='yes'>" + std::to_string(c.unit) +
                              "</MaxTxnByteLimitUnit></GeneralPanel></Options>");
    { DOptCommonGuiData panels(*r, doc); }
    EXPECT_EQ(r->txnByteLimit, c.want) << c.value << " unit " << c.unit;
    // A refused limit keeps its unit too: 123 K is not rewritten in another unit.
    EXPECT_EQ(r->txnByteLimitExtra, c.want == 123 ? 1 : c.unit) << c.value << " unit " << c.unit;
    optGuiDataFree(r);
  }
}

// A choice's selection outside its choices is refused (the field keeps its value) rather
// than cut to 8 bits or taken for another choice; a missing one stores 0.
TEST(OptionsDocument, SelectionsOutsideTheirChoicesAreRefused) {
  // In the want column 9 means the field kept its starting value. 4294967297 is 2^32 + 1, which
  // cut to 32 bits would pass for choice 1.
  struct Case {
    const char* element;
    const char* panel;  // the elements around it
    const char* value;  // null: the element is missing
    int32_t want;
  } cases[] = {
      {"AutoFsRenameItemSelected", "GeneralPanel", "2", 2},
      {"AutoFsRenameItemSelected", "GeneralPanel", "3", 9},
      {"AutoFsRenameItemSelected", "GeneralPanel", "257", 9},  // not 1
      {"AutoFsRenameItemSelected", "GeneralPanel", "-1", 9},
      {"AutoFsRenameItemSelected", "GeneralPanel", nullptr, 0},
      {"SessionInitItemSelected", "SchedulerPanel><SchedModeFrame", "1", 1},
      {"SessionInitItemSelected", "SchedulerPanel><SchedModeFrame", "2", 9},
      {"SessionInitItemSelected", "SchedulerPanel><SchedModeFrame", "4294967297", 9},
      {"SSLRequiredItemSelected", "CommPanel><TcpipPanel", "3", 3},
      {"SSLRequiredItemSelected", "CommPanel><TcpipPanel", "9", 9},
      // A selection that is no number is the first choice; one that begins with a number is
      // that choice.
      {"AutoFsRenameItemSelected", "GeneralPanel", "abc", 0},
      {"AutoFsRenameItemSelected", "GeneralPanel", "", 0},
      {"SessionInitItemSelected", "SchedulerPanel><SchedModeFrame", "1x", 1},
      {"SessionInitItemSelected", "SchedulerPanel><SchedModeFrame", "2x", 9},
      // The format selections: past what the options file can hold they are refused, not
      // written as the first format; one the agent writes past its short list reads back.
      {"DateListItemSelected", "NlsPanel", "9", 9},
      {"DateListItemSelected", "NlsPanel", "5", 5},
      {"DateListItemSelected", "NlsPanel", "abc", 0},
      {"TimeListItemSelected", "NlsPanel", "9", 9},
      {"TimeListItemSelected", "NlsPanel", "2", 2},
      {"NumberListItemSelected", "NlsPanel", "9", 9},
      {"NumberListItemSelected", "NlsPanel", "4", 4},
      {"NumberListItemSelected", "NlsPanel", nullptr, 9},  // missing: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + (c.value ? c.value : "missing"));
    optCommonGuiData* r = optGuiDataNew();
    // 9 lies outside the choices tested here, so it can mark an untouched field. The cases that
    // send "9" itself end with the same number whether it is kept or stored; there the refusal
    // count makes the difference.
    r->autoFsRename = 9;
    r->sessionInitiationServerOnly = 9;
    r->sslRequired = 9;
    r->dateFormat = 9;
    r->timeFormat = 9;
    r->numberFormat = 9;
    // A nested place is written as names joined by "><", so one pair of outer brackets opens them
    // all: "SchedulerPanel><SchedModeFrame" becomes "<SchedulerPanel><SchedModeFrame>".
    std::string open = std::string("<") + c.panel + ">", close;
    // Builds the closing tags by taking names off the end, innermost first. For
    // "SchedulerPanel><SchedModeFrame" the first pass closes SchedModeFrame and leaves
    // "SchedulerPanel", and the second closes that and empties the rest, which ends the loop. The
    // + 2 steps over the "><".
    for (std::string rest = c.panel; !rest.empty();) {
      const size_t cut = rest.rfind("><");
      const std::string last = cut == std::string::npos ? rest : rest.substr(cut + 2);
      close += "</" + last + ">";
      rest = cut == std::string::npos ? "" : rest.substr(0, cut);
    }
    const std::string item = c.value ? std::string("<") + c.element + " available='yes'>" + c.value + "</" + c.element + ">"
                                     : std::string();
    cXML_Utility doc = parsed("<Options>" + open + item + close + "</Options>");
    // The count belongs to the panels object, so it is copied out before the inner block ends. A
    // kept 9 goes with a count of 1 only when a value was given: the missing number format also
    // stays 9 but refuses nothing.
    unsigned refused = 0;
    {
      DOptCommonGuiData panels(*r, doc);
      refused = panels.refusedChoices();
    }
    // A refused selection refuses the document.
    EXPECT_EQ(refused, c.value && c.want == 9 ? 1u : 0u);
    // The last branch of the chain below is the SSL choice. An element added to the cases without
    // its own branch would silently be compared with that field.
    const std::string e = c.element;
    const int32_t got = e == "AutoFsRenameItemSelected"  ? r->autoFsRename
                        : e == "SessionInitItemSelected" ? r->sessionInitiationServerOnly
                        : e == "DateListItemSelected"    ? r->dateFormat
                        : e == "TimeListItemSelected"    ? r->timeFormat
                        : e == "NumberListItemSelected"  ? r->numberFormat
                                                         : r->sslRequired;
    EXPECT_EQ(got, c.want);
    optGuiDataFree(r);
  }
}

// Every choice read as a number is checked against its list: one outside it is refused
// (the field keeps its value, so no statement is written for it) rather than taken for
// another choice or dropped; a limit or gap size whose unit is refused is refused with it.
TEST(OptionsDocument, ChoicesOutsideTheirListsAreRefused) {
  // Here too 9 in the want column means refused and unchanged. Most lists are tested with their
  // last valid choice and the first one past it, so a choice added to a list moves both cases.
  struct Case {
    const char* panel;     // the elements around it
    const char* elements;  // what the panel holds
    const char* field;
    int32_t want;
  } cases[] = {
      {"RestorePanel", "<ReplaceRadio available='yes'>2</ReplaceRadio>", "replace", 2},
      {"RestorePanel", "<ReplaceRadio available='yes'>3</ReplaceRadio>", "replace", 9},
      {"RestorePanel", "<ReplaceRadio available='yes'>-1</ReplaceRadio>", "replace", 9},
      {"RestorePanel", "", "replace", 0},  // missing: 0, as before
      {"SchedulerPanel><SchedModeFrame", "<SchedModeRadio available='yes'>1</SchedModeRadio>", "schedMode", 1},
      {"SchedulerPanel><SchedModeFrame", "<SchedModeRadio available='yes'>2</SchedModeRadio>", "schedMode", 9},
      {"GeneralPanel", "<ClientView available='yes'>1</ClientView>", "clientView", 1},
      {"GeneralPanel", "<ClientView available='yes'>2</ClientView>", "clientView", 9},
      {"GeneralPanel", "<AutoDeploy available='yes'>2</AutoDeploy>", "autodeploy", 2},
      {"GeneralPanel", "<AutoDeploy available='yes'>3</AutoDeploy>", "autodeploy", 9},
      {"GeneralPanel", "<AutoDeploy available='yes'>-1</AutoDeploy>", "autodeploy", 9},
      {"ImageSnapshotPanel", "<SnapshotProviderImageRadio available='yes'>4</SnapshotProviderImageRadio>",
       "snapProviderImageRadio", 4},
      {"ImageSnapshotPanel", "<SnapshotProviderImageRadio available='yes'>5</SnapshotProviderImageRadio>",
       "snapProviderImageRadio", 9},
      {"ImageSnapshotPanel", "<SnapshotProviderFsRadio available='yes'>3</SnapshotProviderFsRadio>",
       "snapProviderFsRadio", 3},
      {"ImageSnapshotPanel", "<SnapshotProviderFsRadio available='yes'>4</SnapshotProviderFsRadio>",
       "snapProviderFsRadio", 9},
      {"ImageSnapshotPanel", "<ImageGapSizeUnit available='yes'>3</ImageGapSizeUnit>", "imageGapSizeUnit", 3},
      {"ImageSnapshotPanel", "<ImageGapSizeUnit available='yes'>4</ImageGapSizeUnit>", "imageGapSizeUnit", 9},
      {"ImageSnapshotPanel",
       "<ImageGapSize available='yes'>5</ImageGapSize><ImageGapSizeUnit available='yes'>7</ImageGapSizeUnit>",
       "imageGapSize", 9},
      {"WebClientPanel", "<ZirMode available='yes'>3</ZirMode>", "zirMode", 3},
      {"WebClientPanel", "<ZirMode available='yes'>4</ZirMode>", "zirMode", 9},
      {"GeneralPanel", "<MaxTxnByteLimitUnit available='yes'>3</MaxTxnByteLimitUnit>", "txnByteLimitExtra", 3},
      {"GeneralPanel", "<MaxTxnByteLimitUnit available='yes'>4</MaxTxnByteLimitUnit>", "txnByteLimitExtra", 9},
      {"GeneralPanel",
       "<MaxTxnByteLimit available='yes'>400</MaxTxnByteLimit><MaxTxnByteLimitUnit available='yes'>5</MaxTxnByteLimitUnit>",
       "txnByteLimit", 9},
      // Flags 1, 1, 1, 0, 1: positions 0 to 3 can be chosen.
      {"CommPanel", "<CommMethodListItemSelected available='yes'>3</CommMethodListItemSelected>", "commMethod", 4},
      {"CommPanel", "<CommMethodListItemSelected available='yes'>4</CommMethodListItemSelected>", "commMethod", 9},
      {"CommPanel", "<CommMethodListItemSelected available='yes'>4294967295</CommMethodListItemSelected>",
       "commMethod", 9},
      {"AuthPanel", "<PasswordAccess available='yes'>1</PasswordAccess>", "passwordAccess", 1},
      {"AuthPanel", "<PasswordAccess available='yes'>2</PasswordAccess>", "passwordAccess", 9},
      {"AuthPanel", "<EncryptKey available='yes'>3</EncryptKey>", "encryptKey", 9},
      {"AuthPanel", "<EncryptType available='yes'>3</EncryptType>", "encryptionType", 9},
      {"HsmPanel", "<OptionFormatItemSelected available='yes'>2</OptionFormatItemSelected>", "optionFormatStandard", 9},
      {"PerformanceTuningPanel", "<MemoryEfficientRadio available='yes'>3</MemoryEfficientRadio>",
       "memoryEfficientMode", 9},
      {"PerformanceTuningPanel", "<FileSpaceSelectionRadio available='yes'>2</FileSpaceSelectionRadio>",
       "diskCacheLocationChanged", 9},
      {"VmBackupPanel", "<VmBackupType available='yes'>4</VmBackupType>", "vmBackupType", 4},
      {"VmBackupPanel", "<VmBackupType available='yes'>5</VmBackupType>", "vmBackupType", 9},
      {"VmBackupPanel", "<VmFullType available='yes'>3</VmFullType>", "vmFullType", 9},
  };
  // The test sets no method flags on the record, so this list has to supply them. With methods 0,
  // 1, 2 and 4 available, position 3 stands for method 4, and position 4 is past the end although
  // a method 4 exists.
  const std::string methods =
      "<CommMethodList available='yes'><ListEntry>true</ListEntry><ListEntry>true</ListEntry>"
      "<ListEntry>true</ListEntry><ListEntry>false</ListEntry><ListEntry>true</ListEntry></CommMethodList>";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.panel) + " " + c.elements);
    optCommonGuiData* r = optGuiDataNew();
    // The common starting value, outside the lists tested above, so that a field left alone can be
    // told from one that took a choice.
    r->replace = r->schedMode = r->clientView = r->autodeploy = 9;
    r->snapProviderImageRadio = r->snapProviderFsRadio = r->imageGapSizeUnit = r->txnByteLimitExtra = 9;
    r->zirMode = 9;
    r->commMethod = 9;
    r->passwordAccess = r->encryptKey = r->encryptionType = r->optionFormatStandard = 9;
    r->memoryEfficientMode = r->diskCacheLocationChanged = r->vmBackupType = r->vmFullType = 9;
    r->imageGapSize = 9;
    // The ranges are wide enough for the 5 and the 400 in the cases, which leaves the bad unit as
    // the reason those values are not stored.
    r->imageGapSizeMin = 0;
    r->imageGapSizeMax = 4294967295u;
    r->txnByteLimit = 9;
    r->txnByteLimitMin = 0;
    r->txnByteLimitMax = 33554432;
    std::string open = std::string("<") + c.panel + ">", close;
    for (std::string rest = c.panel; !rest.empty();) {
      const size_t cut = rest.rfind("><");
      const std::string last = cut == std::string::npos ? rest : rest.substr(cut + 2);
      close += "</" + last + ">";
      rest = cut == std::string::npos ? "" : rest.substr(0, cut);
    }
    // The flag list goes ahead of the selection and into the communication panel alone; the other
    // panels have no use for it.
    const std::string extra = std::string(c.panel) == "CommPanel" ? methods : "";
    cXML_Utility doc = parsed("<Options>" + open + extra + c.elements + close + "</Options>");
    { DOptCommonGuiData panels(*r, doc); }
    // Held as a std::string so that == below compares text and not pointers. A field name without
    // a branch falls through to commMethod at the end of the chain.
    const std::string f = c.field;
    const long long got = f == "replace"                  ? r->replace
                          : f == "schedMode"              ? r->schedMode
                          : f == "clientView"             ? r->clientView
                          : f == "autodeploy"             ? r->autodeploy
                          : f == "snapProviderImageRadio" ? r->snapProviderImageRadio
                          : f == "snapProviderFsRadio"    ? r->snapProviderFsRadio
                          : f == "imageGapSizeUnit"       ? r->imageGapSizeUnit
                          : f == "imageGapSize"           ? static_cast<long long>(r->imageGapSize)
                          : f == "zirMode"                ? r->zirMode
                          : f == "txnByteLimitExtra"      ? r->txnByteLimitExtra
                          : f == "txnByteLimit"           ? r->txnByteLimit
                          : f == "passwordAccess"         ? r->passwordAccess
                          : f == "encryptKey"             ? r->encryptKey
                          : f == "encryptionType"         ? r->encryptionType
                          : f == "optionFormatStandard"   ? r->optionFormatStandard
                          : f == "memoryEfficientMode"    ? r->memoryEfficientMode
                          : f == "diskCacheLocationChanged" ? r->diskCacheLocationChanged
                          : f == "vmBackupType"           ? r->vmBackupType
                          : f == "vmFullType"             ? r->vmFullType
                                                          : r->commMethod;
    EXPECT_EQ(got, c.want);
    optGuiDataFree(r);
  }
}

// A number element that begins with no number stores its field's default (1 for the
// resource utilization); one that begins with a number reads as that number.  One the
// field cannot hold does not convert either: the default again.
TEST(OptionsDocument, ANumberThatIsNoNumberTakesItsDefault) {
  // A number too large for the field takes the default here, while the transaction limit and the
  // gap size refuse one and keep the old value. "1.5" gives 1 either way, as its leading number
  // and as the default. "-3" is stored as it is: the reader applies no lower limit.
  struct Case {
    const char* value;
    int32_t want;
  } cases[] = {{"abc", 1},         {"", 1},          {"2x", 2}, {"1.5", 1}, {"7", 7}, {" 9", 9},
               {"99999999999", 1}, {"-99999999999x", 1}, {"2147483648", 1}, {"-3", -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    optCommonGuiData* r = optGuiDataNew();
    // 4 is not expected by any case, so it would show up if the read had left the field alone.
    r->resourceUtilization = 4;
    cXML_Utility doc = parsed(std::string("<Options><GeneralPanel><ResourceUtilization available='yes'>") + c.value +
                              "</ResourceUtilization></GeneralPanel></Options>");
    { DOptCommonGuiData panels(*r, doc); }
    EXPECT_EQ(r->resourceUtilization, c.want);
    optGuiDataFree(r);
  }
}

// The image gap size is checked the same way, in bytes.
TEST(OptionsDocument, TheGapSizeIsCheckedIn64Bits) {
  // Unit 1 is bytes and unit 2 kilobytes, so "2" in unit 2 gives 2048. 4294967297 bytes cut to 32
  // bits would give 1, and 4194305 K is 2^32 + 1024 bytes, which would give 1024. Both are refused
  // instead.
  struct Case {
    const char* value;
    int unit;
    uint32_t want;
  } cases[] = {
      {"2", 2, 2048}, {"4294967297", 1, 7}, {"4194305", 2, 7}, {"-3", 1, 7},
      // No number: the default 0; a leading number: that number.
      {"x", 1, 0}, {"", 1, 0}, {"3x", 2, 3072},
  };
  for (const Case& c : cases) {
    optCommonGuiData* r = optGuiDataNew();
    // 7 marks a refusal in the want column, as 123 does for the transaction limit; no accepted
    // case may expect it.
    r->imageGapSize = 7;
    r->imageGapSizeUnit = 1;
    r->imageGapSizeMin = 0;
    r->imageGapSizeMax = 4294967295u;
    cXML_Utility doc = parsed(std::string("<Options><ImageSnapshotPanel><ImageGapSize available='yes'>") + c.value +
                              "</ImageGapSize><ImageGapSizeUnit available='yes'>" + std::to_string(c.unit) +
                              "</ImageGapSizeUnit></ImageSnapshotPanel></Options>");
    { DOptCommonGuiData panels(*r, doc); }
    EXPECT_EQ(r->imageGapSize, c.want) << c.value << " unit " << c.unit;
    // A refused size takes its unit down with it. If the new unit were stored alone, the 7 bytes
    // already in the record would be shown in a unit they were not given in.
    EXPECT_EQ(r->imageGapSizeUnit, c.want == 7 ? 1 : c.unit) << c.value << " unit " << c.unit;
    optGuiDataFree(r);
  }
}

// The idle waits travel in seconds when their unit is 4: only a wait the document gives is
// turned back into milliseconds, and one whose milliseconds do not fit is refused.
TEST(OptionsDocument, OnlyAnIdleWaitTheDocumentGivesIsScaled) {
  // The limit case sits on both sides of the signed 32-bit end: 2147484 seconds are 2147484000 ms
  // and do not fit, 2147483 seconds are 2147483000 ms and do. Where a wait is not given, the old
  // value must not be multiplied again, or 7000 would turn into 7000000.
  struct Case {
    const char* what;
    const char* panel;
    int32_t wantWait, wantMin;
  } cases[] = {
      {"both given in seconds",
       "<SnapshotFsIdleWait available='yes'>5</SnapshotFsIdleWait>"
       "<SnapshotFsIdleWaitMin available='yes'>2</SnapshotFsIdleWaitMin>"
       "<SnapshotFsIdleWaitUnit available='yes'>4</SnapshotFsIdleWaitUnit>"
       "<SnapshotFsIdleWaitMinUnit available='yes'>4</SnapshotFsIdleWaitMinUnit>",
       5000, 2000},
      {"unavailable: the milliseconds stay",
       "<SnapshotFsIdleWait available='no'/><SnapshotFsIdleWaitMin available='no'/>"
       "<SnapshotFsIdleWaitUnit available='no'/><SnapshotFsIdleWaitMinUnit available='no'/>",
       7000, 3000},
      {"missing, units given", "<SnapshotFsIdleWaitUnit available='yes'>4</SnapshotFsIdleWaitUnit>", 7000, 3000},
      {"only the second given",
       "<SnapshotFsIdleWaitMin available='yes'>9</SnapshotFsIdleWaitMin>", 7000, 9000},
      {"milliseconds past 32 bits",
       "<SnapshotFsIdleWait available='yes'>2147484</SnapshotFsIdleWait>"
       "<SnapshotFsIdleWaitMin available='yes'>2147483</SnapshotFsIdleWaitMin>",
       7000, 2147483000},
      {"unit 0 passes the value unchanged",
       "<SnapshotFsIdleWait available='yes'>5</SnapshotFsIdleWait>"
       "<SnapshotFsIdleWaitUnit available='yes'>0</SnapshotFsIdleWaitUnit>",
       5, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    optCommonGuiData* r = optGuiDataNew();
    r->fsIdleWait = 7000;
    r->fsIdleWaitMinValue = 3000;
    // The record's units start at 4 and apply when the document gives a wait without its unit: a
    // lone 9 becomes 9000.
    r->fsIdleWaitUnit = 4;
    r->fsIdleWaitMinUnit = 4;
    cXML_Utility doc =
        parsed(std::string("<Options><ImageSnapshotPanel>") + c.panel + "</ImageSnapshotPanel></Options>");
    { DOptCommonGuiData panels(*r, doc); }
    EXPECT_EQ(r->fsIdleWait, c.wantWait);
    EXPECT_EQ(r->fsIdleWaitMinValue, c.wantMin);
    optGuiDataFree(r);
  }
  // A record whose waits the GUI may not change goes there and back unchanged.
  optCommonGuiData* r = optGuiDataNew();
  r->fsIdleWait = 5000;
  r->fsIdleWaitUnit = 4;
  // Mask 0 makes the writer mark the wait unavailable and leave the number out, so the reader has
  // nothing to scale.
  r->fsIdleWaitBitMask = 0;
  cXML_Utility out(1);
  DOptCommonGuiData(*r).WriteToXML(out);
  const std::string text = written(out);
  EXPECT_NE(text.find("<SnapshotFsIdleWait available=\"no\"/>"), std::string::npos);
  cXML_Utility in = parsed(text);
  { DOptCommonGuiData panels(*r, in); }
  // Scaling the kept value would have given 5000000.
  EXPECT_EQ(r->fsIdleWait, 5000);
  optGuiDataFree(r);
}

// The units of the idle waits are checked as choices: one outside the unit list leaves
// its unit and refuses the document.
TEST(OptionsDocument, IdleWaitUnitsOutsideTheirListRefuseTheDocument) {
  // Units 0 and 5 are accepted while -1 and 6 are not. The unit that is not in the document stays
  // at 4, unlike a selection such as AutoFsRenameItemSelected, which stores 0 when it is missing.
  struct Case {
    const char* element;
    const char* value;
    int32_t wantUnit, wantMinUnit;
    unsigned refused;
  } cases[] = {
      {"SnapshotFsIdleWaitUnit", "5", 5, 4, 0},     {"SnapshotFsIdleWaitUnit", "0", 0, 4, 0},
      {"SnapshotFsIdleWaitUnit", "6", 4, 4, 1},     {"SnapshotFsIdleWaitUnit", "-1", 4, 4, 1},
      {"SnapshotFsIdleWaitUnit", "99", 4, 4, 1},    {"SnapshotFsIdleWaitMinUnit", "5", 4, 5, 0},
      {"SnapshotFsIdleWaitMinUnit", "6", 4, 4, 1},  {"SnapshotFsIdleWaitMinUnit", "-7", 4, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.value);
    optCommonGuiData* r = optGuiDataNew();
    r->fsIdleWaitUnit = 4;
    r->fsIdleWaitMinUnit = 4;
    cXML_Utility doc = parsed(std::string("<Options><ImageSnapshotPanel><") + c.element + " available='yes'>" +
                              c.value + "</" + c.element + "></ImageSnapshotPanel></Options>");
    unsigned refused = 0;
    {
      DOptCommonGuiData panels(*r, doc);
      refused = panels.refusedChoices();
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(r->fsIdleWaitUnit, c.wantUnit);
    EXPECT_EQ(r->fsIdleWaitMinUnit, c.wantMinUnit);
    optGuiDataFree(r);
  }
}

// A Base64 text whose bytes hold a zero before their end would be cut there: it refuses
// the document, as does one that cannot be decoded; zeros at the end only end it.
TEST(OptionsDocument, Base64TextsHoldingAZeroRefuseTheDocument) {
  // The text column matters just for the texts that are taken. The two cases with padding in the
  // middle show that decoding goes on after a padded group: "YQ==YQ==" is two groups of one byte
  // each and gives "aa".
  struct Case {
    const char* what;
    const char* coded;
    bool taken;
    std::string text;
  } cases[] = {
      {"plain", "L3RtcC9l", true, "/tmp/e"},
      {"a zero in a full group", "L3RtcC9lAHg=", false, ""},            // "/tmp/e", 0, "x"
      {"a zero in the last group", "L3RtcC9lAGI=", false, ""},          // "/tmp/e", 0, "b"
      {"a zero first", "AC90bXA=", false, ""},                          // 0, "/tmp"
      {"a padded zero group before more", "AA==YQ==", false, ""},       // 0, then "a"
      {"one zero at the end", "L3RtcC9lAA==", true, "/tmp/e"},
      {"zeros at the end of a full group", "L3RtcC8AAA==", true, "/tmp/"},
      {"a text that cannot be decoded", "Y", false, ""},
      {"padding inside, no zero", "YQ==YQ==", true, "aa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The decoder works in place, so each case gets its own copy. On a refusal the string must
    // still hold the coded text, not a partly decoded one.
    std::string text = c.coded;
    EXPECT_EQ(optDecodeGuiBase64(text), c.taken);
    if (c.taken) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(text, c.coded) << "unchanged";
    }
    // Through the document: the error log's name, a text of the first panel.
    optCommonGuiData* r = optGuiDataNew();
    strcpy(r->errorLog.pathFileName, "/old/e");
    cXML_Utility doc = parsed(std::string("<Options><GeneralPanel><ErrorLog><PathFileName available='yes' "
                                          "encoding='base64'>") +
                              c.coded + "</PathFileName></ErrorLog></GeneralPanel></Options>");
    // A bad text is reported by an exception out of the reading constructor, whereas a bad choice
    // is counted in refusedChoices(). Code that reads a document has to handle both.
    bool refused = false;
    try {
      DOptCommonGuiData panels(*r, doc);
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_EQ(refused, !c.taken);
    // The record belongs to the test and stays usable after the throw; the name in it must be the
    // old one, with nothing of the bad text copied.
    EXPECT_EQ(std::string(r->errorLog.pathFileName), c.taken ? c.text : std::string("/old/e"));
    optGuiDataFree(r);
  }
  // A refused item of a list leaves the list as it was.
  optCommonGuiData* r = optGuiDataNew();
  // The first item of the document's list decodes to "/data" and the second to "/a", a zero and
  // "b". The reader has to decode every item before it replaces the list, or "/data" would remain
  // in the record after the refusal.
  optAppendName(&r->domainList, "/home");
  cXML_Utility doc = parsed(
      "<Options><BackupPanel><DomainList available='yes'><ListEntry encoding='base64'>L2RhdGE=</ListEntry>"
      "<ListEntry encoding='base64'>L2EAYg==</ListEntry></DomainList></BackupPanel></Options>");
  EXPECT_THROW(DOptCommonGuiData(*r, doc), std::exception);
  ASSERT_NE(r->domainList, nullptr);
  EXPECT_STREQ(r->domainList->name, "/home");
  EXPECT_EQ(r->domainList->next, nullptr);
  optGuiDataFree(r);
}

// Separates a panel that is missing from one that is present but empty. A missing panel leaves its
// fields alone; in an empty one a missing choice stores 0, while a missing text keeps its value.
TEST(OptionsDocument, MissingPanelsAreSkippedAndCopiesStoreZero) {
  optCommonGuiData* r = optGuiDataNew();
  strcpy(r->serverName, "KEEP");
  // Its panel is present but does not hold the element, so the 1 has to become 0. The restore
  // choice set next keeps its 2 because its whole panel is absent.
  r->clientView = 1;
  r->replace = 2;
  r->tcpPort = 1500;
  // The TCP/IP panel directly under the root is not the document's place for it.
  cXML_Utility doc = parsed(
      "<Options><GeneralPanel/><TcpipPanel><Port available='yes'>9</Port></TcpipPanel></Options>");
  { DOptCommonGuiData panels(*r, doc); }
  EXPECT_STREQ(r->serverName, "KEEP");
  EXPECT_EQ(r->clientView, 0);
  EXPECT_EQ(r->replace, 2);  // the restore panel is missing: skipped
  EXPECT_EQ(r->tcpPort, 1500);
  optGuiDataFree(r);
}

// Guards the table that ties option keywords to the mask fields of the record.
TEST(OptionsDocument, MaskTableNamesEveryRowOnce) {
  size_t rows = 0;
  // The table ends with a row whose keyword is null, and that row is not counted.
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) ++rows;
  // An exact count, so a row added to or removed from the table has to be matched here.
  EXPECT_EQ(rows, 175u);
  // The last of the 24 include-exclude rows fills the shared mask.
  optCommonGuiData* r = optGuiDataNew();
  // optOffsetMask gives a reference into the record, so assigning through it sets the field that
  // the row points at. The check below then looks at that field by its name.
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row)
    if (strcmp(row->keyword, "INCLUDE.SYSTEMSTATE") == 0) optOffsetMask(*r, *row) = 0x61;
  EXPECT_EQ(r->fileInExListBitMask, 0x61);
  optGuiDataFree(r);
}

}  // namespace

// Follows the trace of a save: the entry line, the tag as it was created, and the exit line. The
// tag is traced without the attributes for availability, length and type that the document itself
// carries.
TEST(OptionsDocument, SavesAndPanelsTraceTheirEntryExitAndTheTagTheyCreate) {
  TestTraceFile trace("config enter");
  ASSERT_TRUE(trace.ok());
  // The braces zero the whole frame, so the fields not set below are written as empty or
  // unavailable rather than from leftover memory.
  optLogFrame log{};
  strcpy(log.pathFileName, "/tmp/error.log");
  log.pathFileNameSize = 1280;
  log.pathFileNameBitMask = 1;
  cXML_Utility doc(1);
  doc.CreateDocument("r");
  DOptLogFrame(log).WriteToXML(doc, "ErrorLog");
  DOptPanelBase base;
  base.SaveString(doc, "n", "NODE1", 65, 1, 0, 0);
  // A real text goes in, but the traced tag for this element must be empty, as the last expected
  // line shows.
  base.SaveString(doc, "Password", "topsecret", 64, 1, 0, 1);
  const std::string t = trace.text();
  const char* expected[] = {
      "=========> Entering DOptLogFrame::WriteToXML()\n",
      "SaveString(): created tag: <PathFileName encoding=\"base64\">L3RtcC9lcnJvci5sb2c=</PathFileName>\n",
      "<========= Exiting DOptPanelBase::SaveString()\n",
      "=========> Entering DOptPanelBase::SaveBool(): PruneOldEntries\n",
      "<========= Exiting DOptPanelBase::SaveBool()\n",
      "<========= Exiting DOptLogFrame::WriteToXML()\n",
      "SaveString(): created tag: <n>NODE1</n>\n",
      "SaveString(): created tag: <Password encoding=\"base64\"></Password>\n",
  };
  // Each search starts where the previous line was found, so the lines have to appear in this
  // order, with other lines allowed between them. The position is the start of the last match and
  // not its end, so the same line listed twice in a row would match one occurrence twice. A line
  // that is not found leaves the position alone, and the rest are still checked.
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = t.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << t;
    if (found != std::string::npos) at = found;
  }
  // This is the Base64 form of the value saved under Password. It must not turn up anywhere in the
  // trace, not even outside the created tag.
  EXPECT_EQ(t.find("dG9wc2VjcmV0"), std::string::npos) << t;
}

// Reading a document traces the entry and exit of the record's and each panel's reading.
TEST(OptionsDocument, ReadingPanelsTraceTheirEntryAndExit) {
  // Asks for the entry and exit lines alone, without the "config" flag of the test above.
  TestTraceFile trace("enter");
  ASSERT_TRUE(trace.ok());
  optCommonGuiData* r = optGuiDataNew();
  // The communication panel is empty, yet its method reading must still leave an entry line: the
  // panel's presence is what starts the read.
  cXML_Utility doc = parsed("<Options><GeneralPanel><MaxTxnByteLimit available='yes'>2048</MaxTxnByteLimit>"
                            "</GeneralPanel><CommPanel/></Options>");
  { DOptCommonGuiData panels(*r, doc); }
  optGuiDataFree(r);
  const std::string t = trace.text();
  // Only the presence of each line is checked here, not the order, so panels may be read in
  // another sequence without failing this test.
  for (const char* line : {"=========> Entering DOptCommonGuiData::DOptCommonGuiData()\n",
                           "=========> Entering DOptGeneralPanel::DOptGeneralPanel()\n",
                           "<========= Exiting DOptGeneralPanel::DOptGeneralPanel()\n",
                           "=========> Entering DOptCommPanel::ReadCommMethod()\n",
                           "<========= Exiting DOptCommonGuiData::DOptCommonGuiData()\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}
