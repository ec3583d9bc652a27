// Formatters: the date text, and the basic, XML and trace records byte for byte, with the
// XML escaping of hostile texts checked by a real parser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;
using scannertest::Shell;

// It falls in summer and has a fraction, so summer offsets and the three digits of milliseconds
// both show in the date texts.
const int64_t kMillis = 1123165028123LL;  // 2005-08-04 14:17:08.123 UTC

// Takes over the text and frees it, so a formatter's result can be compared in one expression. A
// null result reads "<null>" to tell it from an empty record.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  TosMemoryFree(text);
  return s;
}

// The tests call the toolkit's internal functions directly, so the lock is held from SetUp until
// the events and formatters have been given back. It is on the heap so that TearDown can let it go
// before the base class closes the toolkit.
class FormatterTest : public ToolkitTest {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library reads TZ again at this call, which makes the expected dates the same on every
    // machine.
    tzset();
    ASSERT_TRUE(CCgOpenToolkit(nullptr));
    lock = new CCgApiLock();
  }
  void TearDown() override {
    for (CCgEvent* e : events) CCgFreeEvent(e);
    for (CCgObject* f : formatters) ccgIntlReleaseObject(f);
    delete lock;
    ToolkitTest::TearDown();
    unsetenv("TZ");
    tzset();
  }
  CCgObject* Formatter(const char* cls) {
    // The number of formatters made so far is part of the name, so a second one in the same test
    // is a new object and not the first again.
    std::string name = "formatters.f" + std::to_string(formatters.size());
    CCgObject* f = ccgIntlGetObject(name.c_str(), cls);
    formatters.push_back(f);
    return f;
  }
  CCgEvent* Event(CCgLevel level, const char* catalogue, const char* text, bool message) {
    // The set number 1 and message number 5 come back as SetId and MsgKey in the XML message
    // record. The time is overwritten so that records can be compared byte for byte, and TearDown
    // frees the event.
    CCgEvent* e = ccgAllocEvent(level, catalogue, 1, 5, text);
    e->time = kMillis;
    e->isMessage = message;
    events.push_back(e);
    return e;
  }
  CCgApiLock* lock = nullptr;
  std::vector<CCgObject*> formatters;
  std::vector<CCgEvent*> events;
};

TEST_F(FormatterTest, DateText) {
  EXPECT_EQ(Take(CCgBasicFormatterFormatDate(nullptr, kMillis)), "2005-08-04 14:17:08.123+00:00");
  EXPECT_EQ(Take(CCgBasicFormatterFormatDate(nullptr, 7)), "1970-01-01 00:00:00.007+00:00");
  // Times before 1970 must round down: -1 is second -1 with 999 milliseconds, not second 0 with
  // -1.
  EXPECT_EQ(Take(CCgBasicFormatterFormatDate(nullptr, -1)), "1969-12-31 23:59:59.999+00:00");
  CCgObject* f = Formatter("ccg_basicformatter");
  ccgIntlSetObjProp(f, "dateTimeFormat", "%d.%m.%Y um %H.%M");
  // A format of one's own replaces the whole date text; neither milliseconds nor an offset are
  // added to it.
  EXPECT_EQ(Take(CCgBasicFormatterFormatDate(f, kMillis)), "04.08.2005 um 14.17");
}

TEST_F(FormatterTest, DateTextAgreesWithDateInEveryZone) {
  // Kolkata and St. John's have offsets with half hours, St. John's a negative one, so both the
  // sign and the minutes of the offset are tested.
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "America/St_Johns", "UTC"};
  // The last instant is 2024-03-31 00:59:59.999 UTC, one millisecond before Berlin goes over to
  // summer time, so +01:00 is still right there.
  const int64_t instants[] = {kMillis, 1105000000456LL /* January */, 1711846799999LL /* before a change */};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    for (int64_t ms : instants) {
      char command[160];
      // The percent signs are doubled for snprintf; date itself gets '+%F %T.%3N%:z'. The zone
      // goes into the command as well as into this process, so both sides work out the same local
      // time.
      snprintf(command, sizeof command, "TZ=%s date -d @%lld.%03lld +'%%F %%T.%%3N%%:z'", zone,
               (long long)(ms / 1000), (long long)(ms % 1000));
      std::string expected = Shell(command);
      ASSERT_FALSE(expected.empty()) << command;
      expected.pop_back();  // its line feed
      EXPECT_EQ(Take(CCgBasicFormatterFormatDate(nullptr, ms)), expected) << zone << " " << ms;
    }
  }
}

TEST_F(FormatterTest, BasicRecords) {
  CCgObject* f = Formatter("ccg_basicformatter");
  CCgEvent* plain = Event(CCG_LEVEL_INFO, nullptr, "just text", false);
  EXPECT_EQ(Take(CCgBasicFormatterFFormat(f, plain)), "2005-08-04 14:17:08.123+00:00 just text\n");
  CCgEvent* full = Event(CCG_LEVEL_INFO, nullptr, "the text", false);
  // The properties are set in another order than they are printed in, which shows that the record
  // has its own fixed order. A field that is not set leaves no separator behind.
  CCgSetEventProp(full, "server", "host.example");
  CCgSetEventPropInt(full, "ccg_prop_srcline", 42);
  CCgSetEventProp(full, "ccg_prop_srcfile", "scan.cpp");
  ccgIntlSetObjProp(f, "separator", "|");
  EXPECT_EQ(Take(CCgBasicFormatterFFormat(f, full)), "2005-08-04 14:17:08.123+00:00|scan.cpp|42|host.example|the text\n");
  CCgSetEventProp(full, "ccg_prop_srcfunction", "run");
  CCgSetEventProp(full, "organization", "o");
  CCgSetEventProp(full, "product", "p");
  CCgSetEventProp(full, "component", "c");
  CCgSetEventProp(full, "client", "cl");
  ccgIntlSetObjProp(f, "dateTimeFormat", "%Y");
  EXPECT_EQ(Take(CCgBasicFormatterFFormat(f, full)), "2005|scan.cpp|run|42|o|p|c|cl|host.example|the text\n");
  // Null on either side gives no record, and this class has neither header nor trailer.
  EXPECT_EQ(CCgBasicFormatterFFormat(nullptr, full), nullptr);
  EXPECT_EQ(CCgBasicFormatterFFormat(f, nullptr), nullptr);
  EXPECT_EQ(CCgBasicFormatterFGetHeader(f), nullptr);
  EXPECT_EQ(CCgBasicFormatterFGetTrailer(f), nullptr);
}

TEST_F(FormatterTest, XMLTraceRecordWithoutSource) {
  CCgObject* f = Formatter("ccg_xmlformatter");
  CCgEvent* e = Event(CCG_LEVEL_DEBUG_MID, nullptr, "hello", false);
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, e)),
            "<Trace Level=\"MID\">\n"
            " <Time Millis=\"1123165028123\">2005-08-04 14:17:08.123+00:00</Time>\n"
            " <LogText><![CDATA[hello]]></LogText>\n"
            " <Source FileName=\"None\" Method=\"None\"/>\n"
            "</Trace>\n");
  CCgEvent* none = Event(CCG_LEVEL_NONE, nullptr, "x", false);
  // With a file and a line but no function, Method is left out; "None" appears for both when the
  // event has no source at all. An event without a level has no Level attribute.
  CCgSetEventProp(none, "ccg_prop_srcfile", "a.cpp");
  CCgSetEventPropInt(none, "ccg_prop_srcline", 9);
  // The number is printed as unsigned 64-bit, so -1 becomes 18446744073709551615.
  CCgSetEventPropLong(none, "threadId", -1);
  CCgSetEventPropLong(none, "processId", 321);
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, none)),
            "<Trace>\n"
            " <Time Millis=\"1123165028123\">2005-08-04 14:17:08.123+00:00</Time>\n"
            " <LogText><![CDATA[x]]></LogText>\n"
            " <Source FileName=\"a.cpp\" Line=\"9\"/>\n"
            " <Thread>18446744073709551615</Thread>\n"
            " <Process>321</Process>\n"
            "</Trace>\n");
}

TEST_F(FormatterTest, XMLMessageRecord) {
  CCgObject* f = Formatter("ccg_xmlformatter");
  CCgEvent* e = Event(CCG_LEVEL_NONE, "cat", "CCGBC0020E Out of %s.", true);
  ccgIntlAddI18MsgParmString(e->msg, "memory");
  // The text has a place for just one value, so the 3 does not show in LogText, but each parameter
  // is listed in TranslationInfo.
  ccgIntlAddI18MsgParmInt(e->msg, 3);
  CCgSetEventProp(e, "organization", "org");
  CCgSetEventProp(e, "correlationId", "c-1");
  CCgSetEventProp(e, "client", "me");
  CCgSetEventProp(e, "server", "host.example");
  // This becomes the Format attribute of the Server element and gets no element of its own.
  // organization has none either and goes out as a LogAttribs pair.
  CCgSetEventProp(e, "serverFormat", "IP");
  CCgSetEventProp(e, "product", "prod");
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, e)),
            "<Message Id=\"CCGBC0020E\">\n"
            " <Time Millis=\"1123165028123\">2005-08-04 14:17:08.123+00:00</Time>\n"
            " <Server Format=\"IP\">host.example</Server>\n"
            " <ProductId>prod</ProductId>\n"
            " <LogText><![CDATA[CCGBC0020E Out of memory.]]></LogText>\n"
            " <LogAttribs><Key>organization</Key><Value>org</Value></LogAttribs>\n"
            " <TranslationInfo Type=\"XPG4\" Catalog=\"cat\" MsgKey=\"5\" SetId=\"1\">"
            "<Param><![CDATA[memory]]></Param><Param><![CDATA[3]]></Param></TranslationInfo>\n"
            " <CorrelationId>c-1</CorrelationId>\n"
            " <Principal>me</Principal>\n"
            "</Message>\n");
  // With a level: Severity; a level of 7000 reads ERROR.
  CCgEvent* fatal = Event(CCG_LEVEL_FATAL, "cat", "no identifier here", true);
  std::string r = Take(CCgPDXMLFormatterFFormat(f, fatal));
  // Compares the first line alone. A text without an identifier gets the Id "None".
  EXPECT_EQ(r.substr(0, r.find('\n')), "<Message Id=\"None\" Severity=\"ERROR\">");
}

TEST_F(FormatterTest, XMLRecordKindAndSingleElements) {
  CCgObject* f = Formatter("ccg_xmlformatter");
  CCgEvent* e = Event(CCG_LEVEL_INFO, nullptr, "t", false);
  CCgSetEventProp(e, "server", "h");
  CCgSetEventProp(e, "serverFormat", "IP");
  // The event is a trace, so the "<Message " at the start can come only from this property.
  ccgIntlSetObjProp(f, "forceAsMessage", "true");
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, e)).substr(0, 9), "<Message ");
  ccgIntlSetObjProp(f, "forceAsTrace", "true");  // both: the event's own kind
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, e)).substr(0, 7), "<Trace ");
  ccgIntlSetObjProp(f, "forceAsMessage", "false");
  ccgIntlSetObjProp(f, "singleServer", "true");
  EXPECT_EQ(CCgPDXMLFormatterFGetHeader(f), nullptr);  // the next record carries it first
  std::string first = Take(CCgPDXMLFormatterFFormat(f, e));
  std::string second = Take(CCgPDXMLFormatterFFormat(f, e));
  // With singleServer the Server element stands in front of the record and not inside it. Its line
  // takes 32 characters, so 35 reach just into the "<Trace" tag. Later records carry no server at
  // all.
  EXPECT_EQ(first.substr(0, 35), " <Server Format=\"IP\">h</Server>\n<Tr");
  EXPECT_EQ(second.find("<Server"), std::string::npos);
  EXPECT_EQ(second.substr(0, 7), "<Trace ");
}

TEST_F(FormatterTest, XMLEscapesEveryText) {
  CCgObject* f = Formatter("ccg_xmlformatter");
  // In CDATA the end mark "]]>" is split over two sections. A carriage return is written as &#13;
  // between sections, since a parser would turn a bare one into a line feed. The control byte and
  // the invalid byte ff become '?', while the valid pair c3 a9 stays.
  CCgEvent* e = Event(CCG_LEVEL_ERROR, nullptr, "a]]>b<c>&\"'\x01\r\n\t\xff\xc3\xa9", false);
  // Unescaped, these quotes would close the attribute and begin an element of their own.
  CCgSetEventProp(e, "ccg_prop_srcfile", "x\"/><Evil a=\"");
  // Text that looks escaped already is escaped again, "&lt;" to "&amp;lt;", so a reader gets back
  // exactly what was logged. Tab and line feed need references, as a parser makes blanks of them
  // in an attribute.
  CCgSetEventProp(e, "ccg_prop_srcfunction", "a&lt;b&gt; \t\n");
  CCgSetEventProp(e, "my<key>", "v]]>&");
  EXPECT_EQ(Take(CCgPDXMLFormatterFFormat(f, e)),
            "<Trace Level=\"ERROR\">\n"
            " <Time Millis=\"1123165028123\">2005-08-04 14:17:08.123+00:00</Time>\n"
            " <LogText><![CDATA[a]]]]><![CDATA[>b<c>&\"'?]]>&#13;<![CDATA[\n\t?\xc3\xa9]]></LogText>\n"
            " <LogAttribs><Key>my&lt;key&gt;</Key><Value>v]]&gt;&amp;</Value></LogAttribs>\n"
            " <Source FileName=\"x&quot;/&gt;&lt;Evil a=&quot;\" Method=\"a&amp;lt;b&amp;gt; &#9;&#10;\"/>\n"
            "</Trace>\n");
}

TEST_F(FormatterTest, XMLRecordsParseBackAsWritten) {
  CCgObject* f = Formatter("ccg_xmlformatter");
  const char* texts[] = {"plain", "x]]>y", "<tag attr='1'>&amp;", "quote \" and ' here", "ctl\x02\x1f end",
                         "cr\rlf\n", "]]]]>>"};
  // A document may have just one root element, so the records are wrapped in one before they are
  // parsed.
  std::string doc = "<Records>\n";
  for (const char* t : texts) {
    CCgEvent* e = Event(CCG_LEVEL_INFO, nullptr, t, false);
    // Each text goes through both ways of escaping, as CDATA in LogText and as an attribute value
    // in Source.
    CCgSetEventProp(e, "ccg_prop_srcfile", t);
    CCgSetEventProp(e, "ccg_prop_srcfunction", t);
    doc += Take(CCgPDXMLFormatterFFormat(f, e));
  }
  doc += "</Records>\n";
  std::string path = dir / "records.xml";
  ASSERT_TRUE(scannertest::WriteFile(path, doc));
  int status = -1;
  std::string lint = Shell("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  for (size_t i = 0; i < sizeof texts / sizeof *texts; ++i) {
    std::string expected = texts[i];
    for (char& c : expected)
      if (ccgXMLControlByte((unsigned char)c)) c = CCG_XML_REPLACEMENT;
    // Positions in XPath start at 1.
    std::string n = std::to_string(i + 1);
    for (const std::string& xpath : {"string(/Records/Trace[" + n + "]/LogText)",
                                     "string(/Records/Trace[" + n + "]/Source/@FileName)",
                                     "string(/Records/Trace[" + n + "]/Source/@Method)"}) {
      std::string got = Shell("xmllint --xpath '" + xpath + "' '" + path + "'", &status);
      EXPECT_EQ(got, expected + "\n") << xpath;  // xmllint ends the string with a line feed
    }
  }
}

TEST_F(FormatterTest, TraceRecords) {
  CCgObject* f = Formatter("ccg_qvltraceformatter");
  CCgEvent* e = Event(CCG_LEVEL_DEBUG_MID, nullptr, "CCG0034E went wrong", false);
  // The record shows the host up to its first dot, here "host". The identifier at the start of the
  // text fills a field of its own and also stays in the text.
  CCgSetEventProp(e, "server", "host.example.com");
  CCgSetEventPropLong(e, "processId", 12);
  CCgSetEventPropLong(e, "threadId", 34);
  CCgSetEventProp(e, "ccg_prop_srcfile", "scan.cpp");
  CCgSetEventProp(e, "ccg_prop_srcfunction", "Scan::run");
  CCgSetEventPropInt(e, "ccg_prop_srcline", 7);
  EXPECT_EQ(Take(CCgQvlTraceFormatterFFormat(f, e)),
            "\x1e[2005-08-04 14:17:08.123+00:00] -  MID  - host - p12:t34 - scan.cpp:Scan::run(7) - CCG0034E - "
            "CCG0034E went wrong\n");
  // Unlike the basic record, this one keeps the separators of empty fields, so the number of
  // fields does not change.
  CCgEvent* bare = Event(CCG_LEVEL_FATAL, nullptr, "text", false);
  EXPECT_EQ(Take(CCgQvlTraceFormatterFFormat(f, bare)),
            "\x1e[2005-08-04 14:17:08.123+00:00] - ERROR -  -  -  -  - text\n");
  struct {
    CCgLevel level;
    const char* field;
  } levels[] = {{1000, " MAX "}, {3000, " MIN "}, {4000, "INFO "}, {5000, "WARN "}, {6000, "ERROR"}, {-9999, "OTHER"},
                {42, "OTHER"}};
  for (const auto& l : levels) {
    // One event serves for every row, with its level changed in place. A number between the named
    // levels, such as 42, is not rounded to a neighbour but reads OTHER.
    bare->level = l.level;
    std::string r = Take(CCgQvlTraceFormatterFFormat(f, bare));
    // The mark byte, the date of 29 characters in its brackets and " - " take 35 characters; the
    // level after them is five wide, filled up with blanks.
    EXPECT_EQ(r.substr(35, 5), l.field) << l.level;
  }
  CCgEvent* pidOnly = Event(CCG_LEVEL_INFO, nullptr, "t", false);
  CCgSetEventPropLong(pidOnly, "processId", 5);
  // With one half of a pair missing its joining mark goes too: "p5" without ":t", and "fn" without
  // a colon before it or a line number after it.
  CCgSetEventProp(pidOnly, "ccg_prop_srcfunction", "fn");
  EXPECT_EQ(Take(CCgQvlTraceFormatterFFormat(f, pidOnly)),
            "\x1e[2005-08-04 14:17:08.123+00:00] - INFO  -  - p5 - fn -  - t\n");
}

TEST_F(FormatterTest, MessageIdentifiersAreFoundOnce) {
  CCgEvent* e = Event(CCG_LEVEL_INFO, nullptr, "CCGBC0020E Out of memory.", true);
  ccgPDXMLFormatterCacheMessageID(nullptr, e);
  EXPECT_STREQ(e->msgId, "CCGBC0020E");
  CCgEvent* none = Event(CCG_LEVEL_INFO, nullptr, "no id", true);
  ccgPDXMLFormatterCacheMessageID(nullptr, none);
  // The empty string records that a search was made and found nothing, which a null could not tell
  // from no search yet. The search function itself gives null for no identifier, as for "ABC1234X"
  // with its ending X.
  EXPECT_STREQ(none->msgId, "");
  EXPECT_EQ(ccgPDXMLGetMessageID("ABC1234X"), nullptr);
  // threadId has an element of its own in the record, so it must not be repeated among the
  // LogAttribs pairs, where organization belongs.
  EXPECT_FALSE(ccgPDXMLCheckKey("threadId"));
  EXPECT_TRUE(ccgPDXMLCheckKey("organization"));
}

}  // namespace
