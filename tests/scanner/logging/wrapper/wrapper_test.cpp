// The tracing wrapper: where the trace properties are found, the helpers, the levels of
// the components, the trace calls through a fixture installation, and the trace file
// moved home when its directory is not writable.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "wrapper_util.h"

namespace {

using scannertest::ReadFile;
using scannertest::Shell;
using scannertest::WriteFile;
using wraptest::FixtureProperties;
using wraptest::WrapperTest;

// Without a name the path is built from VEP_TEST. A name that is given wins over the variable and
// has its backslashes turned. One that is too long is cut to leave room for the terminating zero.
TEST_F(WrapperTest, PropertiesFileFromVepTest) {
  setenv("VEP_TEST", "/opt/x", 1);
  initializeWrapper(nullptr);
  EXPECT_STREQ(g_LogPropertiesFile, "/opt/x/config/VepTrace.properties");
  initializeWrapper("C:\\a\\b.properties");
  EXPECT_STREQ(g_LogPropertiesFile, "C:/a/b.properties");
  std::string longer(2000, 'p');
  initializeWrapper(longer.c_str());
  EXPECT_EQ(std::string(g_LogPropertiesFile), longer.substr(0, TRACEWRAP_PATH_MAX - 1));
}

TEST_F(WrapperTest, InstallationDirectoryFromTheIniFile) {
  // The root makes the ini file be looked for under the test folder, as etc/vep/vep.ini, instead
  // of in the system's own directory.
  setWrapperRoot(dir.path().c_str());
  char buffer[TRACEWRAP_PATH_MAX];
  EXPECT_STREQ(get_config_directory_path(buffer), "/config/");  // no ini file
  ASSERT_EQ(system(("mkdir -p '" + dir / "etc/vep" + "'").c_str()), 0);
  // Each row fixes one rule of the ini reader: blanks around key and value are dropped, the first
  // of two equal keys wins, a longer key is no match, the last line needs no newline, and only the
  // first equals sign separates, so "/c=d" stays whole.
  struct {
    const char* ini;
    const char* directory;
  } cases[] = {{" VEP_HomeDirectory = /opt/inv \n", "/opt/inv/config/"},
               {"# comment\nOther=1\nVEP_HomeDirectory=/a\nVEP_HomeDirectory=/b\n", "/a/config/"},
               {"VEP_HomeDirectoryX=/no\n", "/config/"},
               {"VEP_HomeDirectory=/last", "/last/config/"},
               {"VEP_HomeDirectory=/c=d\n", "/c=d/config/"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "etc/vep/vep.ini", c.ini));
    EXPECT_STREQ(get_config_directory_path(buffer), c.directory) << c.ini;
  }
  setenv("VEP_TEST", "/t", 1);  // wins over the ini file
  EXPECT_STREQ(get_config_directory_path(buffer), "/t/config/");
}

// The prefix is put before the method name, whose markup characters are escaped. A null method
// counts as empty and leaves the prefix alone, but a null prefix stops the process. The caller
// frees the result.
TEST(WrapperHelpersTest, MethodNames) {
  struct {
    const char* prefix;
    const char* method;
    const char* name;
  } cases[] = {{"", "a<b>", "a&lt;b&gt;"},
               {"Entry ", "run", "Entry run"},
               {"", "\"q\" & 'a'", "&quot;q&quot; &amp; &apos;a&apos;"},
               {"Exit ", nullptr, "Exit "},
               {"", "", ""}};
  for (const auto& c : cases) {
    char* n = createMethodName(c.prefix, c.method);
    EXPECT_STREQ(n, c.name) << (c.method ? c.method : "null");
    free(n);
  }
  EXPECT_DEATH(createMethodName(nullptr, "m"), "prefix != NULL");
}

TEST(WrapperHelpersTest, TrimSlashesAndXmlBytes) {
  // These helpers change the text in place, so the tests hand them arrays rather than string
  // literals.
  char t[] = " \t text here \n";
  trim(t);
  EXPECT_STREQ(t, "text here");
  char s[] = "a\\b\\\\c";
  convertSlashes(s);
  EXPECT_STREQ(s, "a/b//c");
  // Tab, carriage return and newline are allowed in XML 1.0 and stay, as does 0x7f. Only 0x01 and
  // 0x1f are replaced, hence the count of 2.
  char x[] = "a\x01\tb\x1f\r\nc\x7f";
  EXPECT_EQ(replaceInvalidXMLChars('?', x), 2);
  EXPECT_STREQ(x, "a?\tb?\r\nc\x7f");
  char y[] = "\x02z";
  EXPECT_EQ(replaceInvalidXMLChars('\x03', y), 1);  // a replacement that is such a byte itself
  EXPECT_STREQ(y, " z");
  // One call replaces at most the first 1024 characters: index 1023 is changed and index 1024
  // keeps its control byte.
  std::string longText(1100, '\x05');
  EXPECT_EQ(replaceInvalidXMLChars('.', longText.data()), 1024);
  EXPECT_EQ(longText[1023], '.');
  EXPECT_EQ(longText[1024], '\x05');
}

TEST_F(WrapperTest, ComponentsAndTheirRecords) {
  // The valid component numbers run from 0 to 7. The values on either side give a null pointer, so
  // a caller with an unchecked number has to test the result.
  EXPECT_EQ(TraceWrap::getInstance((TraceWrap::KivoType)8), nullptr);
  EXPECT_EQ(TraceWrap::getInstance((TraceWrap::KivoType)-1), nullptr);
  EXPECT_EQ(createWrapper(8), nullptr);
  Install(FixtureProperties());
  TraceWrap::initialize(nullptr);
  // The enum value, the named getter and the static pointer all lead to one wrapper object, and
  // record 1 is likewise shared by getCLogSw and createWrapper.
  EXPECT_EQ(TraceWrap::getInstance(TraceWrap::KIVO_SW), TraceWrap::getKivoSw());
  EXPECT_EQ(TraceWrap::VpdWrapper, TraceWrap::getKivoSw());
  EXPECT_EQ(getCLogSw(), createWrapper(1));
  EXPECT_EQ(TraceWrap::getKivoHw()->getTrcLevel(), 2);
  EXPECT_EQ(TraceWrap::getKivoSw()->getTrcLevel(), 4);
  EXPECT_EQ(TraceWrap::getKivoCom()->getTrcLevel(), 1);
  // istraceActive compares with the exact level. At level 2 it is false for 1, although a
  // component at that level does write its MIN lines.
  EXPECT_FALSE(TraceWrap::getKivoHw()->istraceActive(1));
  EXPECT_TRUE(TraceWrap::getKivoHw()->istraceActive(2));
  // Components the properties do not configure stay silent; the toolkit's message on
  // each goes to standard error, never into a document a program writes to standard output.
  testing::internal::CaptureStdout();
  // Both captures surround the getters because making a component is what prints the toolkit's
  // message.
  testing::internal::CaptureStderr();
  const std::vector<TraceWrap*> unconfigured = {TraceWrap::getKivoXse(), TraceWrap::getKivoFs(),
                                                TraceWrap::getKivoPlugin(), TraceWrap::getKivoUse(),
                                                TraceWrap::getKivoNet()};
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (TraceWrap* w : unconfigured) {
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getTrcLevel(), 0);
  }
  EXPECT_NE(err.find("CCGBC0063W A class must be specified before object 'fscanner.loggers.trcLogger' can be created."),
            std::string::npos)
      << err;
  EXPECT_FALSE(getCLogXse()->initialised);
  // Cleaning up resets the wrapper pointers but not the records behind them, so the level read
  // from the properties can still be seen afterwards.
  TraceWrap::cleanupInstances();
  EXPECT_EQ(TraceWrap::HardwareWrapper, nullptr);
  EXPECT_EQ(getCLogHw()->level, 2);  // the records stay
}

TEST_F(WrapperTest, MissingPropertiesLeaveEveryComponentSilent) {
  setenv("VEP_TEST", (dir / "nowhere").c_str(), 1);
  TraceWrap::initialize(nullptr);
  // The capture starts after initialize and still catches the message: the file is opened when the
  // first component is made, not by initialize.
  testing::internal::CaptureStderr();
  TraceWrap* hw = TraceWrap::getKivoHw();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CCG0051E"), std::string::npos) << err;
  EXPECT_EQ(hw->getTrcLevel(), 0);
  // A call on a silent component must simply return, even without a log to write to.
  hw->traceMIN(1, "f", "m", "nothing %d", 1);
}

// A program that never initialises the wrapper asked for no tracing: nothing reaches
// standard error, even where an installation's properties exist.
TEST_F(WrapperTest, WithoutInitialisationTheToolkitOpensWithoutAFile) {
  // The properties exist, yet they are not picked up: without initialize no file name has been
  // chosen.
  Install(FixtureProperties());
  testing::internal::CaptureStderr();
  TraceWrap* hw = TraceWrap::getKivoHw();
  hw->traceMIN(1, "f", "m", "nothing %d", 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The toolkit is opened with the empty name, and says it cannot read that file.
  EXPECT_NE(err.find("CCG0051E The log manager could not read the properties file .\n"), std::string::npos) << err;
  EXPECT_EQ(hw->getTrcLevel(), 0);
  EXPECT_FALSE(getCLogHw()->initialised);
}

// A component made without initialisation traces through a toolkit another caller has
// already opened, as one made after initialisation would.
TEST_F(WrapperTest, WithoutInitialisationAnOpenToolkitIsUsed) {
  const std::string props = Install(FixtureProperties());
  // The toolkit is opened here directly, before any component is made and without the wrapper's
  // initialize.
  ASSERT_TRUE(CCgOpenToolkit(props.c_str()));
  testing::internal::CaptureStderr();
  TraceWrap* hw = TraceWrap::getKivoHw();
  const std::string err = testing::internal::GetCapturedStderr();
  // An empty standard error shows that the toolkit was not opened again with the empty name, which
  // would have printed CCG0051E.
  EXPECT_EQ(err, "");
  EXPECT_TRUE(getCLogHw()->initialised);
  EXPECT_EQ(hw->getTrcLevel(), 2);
  hw->traceMID(11, "hw.cpp", "Hw::scan", "mid %d", 2);
  std::vector<std::string> lines = Lines(dir / "trace/trace.log");
  ASSERT_EQ(lines.size(), 1u);
  // The first 31 characters are skipped because they hold the time stamp, which differs on each
  // run.
  EXPECT_EQ(lines[0].substr(31), "] -  MID  -  -  - hw.cpp:Hw::scan(11) -  - mid 2");
}

// A named properties file that cannot be read is reported by its name.
TEST_F(WrapperTest, AnUnreadablePropertiesFileIsNamed) {
  const std::string missing = dir / "nowhere/VepTrace.properties";
  // Naming a missing file is no error yet. The report comes when the first component opens the
  // toolkit.
  TraceWrap::initialize(missing.c_str());
  testing::internal::CaptureStderr();
  TraceWrap* hw = TraceWrap::getKivoHw();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CCG0051E The log manager could not read the properties file " + missing + "."),
            std::string::npos)
      << err;
  EXPECT_EQ(hw->getTrcLevel(), 0);
}

// Five calls leave two lines: at level 2 the MAX text is dropped, and so are the entry and exit
// calls.
TEST_F(WrapperTest, ComponentAtMidWritesMinAndMidOnly) {
  Install(FixtureProperties());
  TraceWrap::initialize(nullptr);
  TraceWrap* hw = TraceWrap::getKivoHw();
  hw->traceMIN(10, "hw.cpp", "Hw::scan", "min %s", "one");
  hw->traceMID(11, "hw.cpp", "Hw::scan", "mid %d", 2);
  hw->traceMAX(12, "hw.cpp", "Hw::scan", "max");
  hw->traceMidEntry(13, "hw.cpp", "Hw::scan", "entry");
  hw->traceMidExit(14, "hw.cpp", "Hw::scan", "exit");
  std::vector<std::string> lines = Lines(dir / "trace/trace.log");
  ASSERT_EQ(lines.size(), 2u);
  // A record starts with the byte 0x1e and a bracket. With the 29 characters of the time stamp
  // that makes the 31 skipped below.
  EXPECT_EQ(lines[0].substr(0, 2), "\x1e[");
  EXPECT_EQ(lines[0].substr(31), "] -  MIN  -  -  - hw.cpp:Hw::scan(10) -  - min one");
  EXPECT_EQ(lines[1].substr(31), "] -  MID  -  -  - hw.cpp:Hw::scan(11) -  - mid 2");
}

TEST_F(WrapperTest, PlainTraceCallsAtMax) {
  Install(FixtureProperties());
  initializeWrapper(nullptr);
  LogWrapperRecord* vpd = getCLogSw();
  traceEntry(vpd, 1, "v.cpp", "run", "%s", "in");
  // The format is applied once only: "100%%" becomes "100%", while the percent signs inside the
  // argument stay as they are. A second pass would read its "%d" as a conversion without a value.
  traceMAX(vpd, 2, "v.cpp", "a<b>", "100%% %s", "50% of %d");
  traceExit(vpd, 3, "v.cpp", "run", "out");
  // A null record is accepted, and the call does nothing.
  traceMAX(nullptr, 4, "v.cpp", "run", "no record");
  std::string xml = ReadFile(dir / "xml/vpd.xml");
  EXPECT_NE(xml.find("<Source FileName=\"v.cpp\" Method=\"Entry run\" Line=\"1\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<LogText><![CDATA[100% 50% of %d]]></LogText>"), std::string::npos) << xml;
  // The method name is escaped twice, once when the name is built and again when the attribute is
  // written, so the ampersands of the first pass are escaped themselves.
  EXPECT_NE(xml.find("Method=\"a&amp;lt;b&amp;gt;\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Source FileName=\"v.cpp\" Method=\"Exit run\" Line=\"3\"/>"), std::string::npos) << xml;
}

TEST_F(WrapperTest, TextsAreCutAt1023Characters) {
  Install(FixtureProperties());
  TraceWrap::initialize(nullptr);
  std::string text(2000, 'x');
  // The wrapper's method and the plain function format their texts separately, so the limit is
  // checked for both.
  TraceWrap::getKivoCom()->traceMIN(5, "c.cpp", "Com::run", "%s", text.c_str());
  traceMIN(getCLogCom(), 6, "c.cpp", "Com::run", "%s", text.c_str());
  std::vector<std::string> lines = Lines(dir / "basic/common.log");
  ASSERT_EQ(lines.size(), 2u);
  // The last 1024 characters must be one blank and 1023 times x. The blank proves that no further
  // x comes before them.
  for (const std::string& l : lines) EXPECT_EQ(l.substr(l.size() - 1024), " " + std::string(1023, 'x'));
}

// The three components through the fixture: about 100 KB of trace lines.
TEST_F(WrapperTest, FixtureInstallationEndToEnd) {
  Install(FixtureProperties());
  TraceWrap::initialize(nullptr);
  TraceWrap* hw = TraceWrap::getKivoHw();
  TraceWrap* vpd = TraceWrap::getKivoSw();
  TraceWrap* com = TraceWrap::getKivoCom();
  // The text holds what could break an XML record: the end mark of a CDATA section, markup, an
  // ampersand, both kinds of quotes and a control byte.
  const char* hostile = "text ]]> <b> & \"q\" 'a' \x01 end";
  const int kRounds = 150;
  for (int i = 0; i < kRounds; ++i) {
    hw->traceMIN(100, "hw.cpp", "Hw::scan", "min %d", i);
    hw->traceMID(101, "hw.cpp", "Hw::scan", "mid %d", i);
    hw->traceMAX(102, "hw.cpp", "Hw::scan", "max %d", i);
    vpd->traceMIN(200, "vpd.cpp", "Vpd::<get>&\"'", "%s %d", hostile, i);
    vpd->traceMAX(201, "vpd.cpp", "Vpd::run", "max %d", i);
    com->traceMIN(300, "com.cpp", "Com::run", "min %d", i);
    com->traceMID(301, "com.cpp", "Com::run", "mid %d", i);
  }
  // hw: exactly three files, none past the limit by more than one record, newest last.
  std::string listing = Shell("ls '" + dir / "trace" + "'");
  // Rotation keeps three files. trace.log is the one being written, and the numbered ones hold
  // older records.
  EXPECT_EQ(listing, "trace.log\ntrace1.log\ntrace2.log\n");
  size_t longest = 0, total = 0;
  for (const char* f : {"trace.log", "trace1.log", "trace2.log"}) {
    std::vector<std::string> lines = Lines(dir / (std::string("trace/") + f));
    for (const std::string& l : lines) {
      // The added 1 counts the newline that Lines removed, so that longest is a record's size in
      // the file.
      longest = std::max(longest, l.size() + 1);
      EXPECT_EQ(l.find("max"), std::string::npos) << l;
    }
    total += ReadFile(dir / (std::string("trace/") + f)).size();
  }
  // A file may pass 4096 bytes by the record that crosses the limit, so the longest record is the
  // tolerance.
  for (const char* f : {"trace.log", "trace1.log", "trace2.log"})
    EXPECT_LE(ReadFile(dir / (std::string("trace/") + f)).size(), 4096 + longest) << f;
  // More than twice the limit in total shows that the older files kept their records instead of
  // being emptied by the rotation.
  EXPECT_GT(total, 8192u);
  std::vector<std::string> active = Lines(dir / "trace/trace.log");
  ASSERT_FALSE(active.empty());
  // The final MAX call of hw is dropped at its level, so its newest line is the MID text of round
  // 149.
  EXPECT_NE(active.back().find(" - mid " + std::to_string(kRounds - 1)), std::string::npos) << active.back();

  // vpd: well-formed XML once wrapped, every LogText as written (the control byte replaced).
  std::string doc = "<Records>\n" + ReadFile(dir / "xml/vpd.xml") + "</Records>\n";
  std::string wrapped = dir / "vpd-wrapped.xml";
  ASSERT_TRUE(WriteFile(wrapped, doc));
  int status = -1;
  std::string lint = Shell("xmllint --noout '" + wrapped + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  std::string expected = hostile;
  expected[expected.find('\x01')] = CCG_XML_REPLACEMENT;
  for (int i : {0, 77, kRounds - 1}) {
    // The vpd component writes two records a round, the hostile one first, and XPath counts from
    // 1. Round 77 is therefore record 155, and round 149 is record 299.
    std::string n = std::to_string(2 * i + 1);
    EXPECT_EQ(Shell("xmllint --xpath 'string(/Records/Trace[" + n + "]/LogText)' '" + wrapped + "'"),
              expected + " " + std::to_string(i) + "\n");
    // Reading the attribute undoes one level of escaping. The level added when the method name was
    // built remains.
    EXPECT_EQ(Shell("xmllint --xpath 'string(/Records/Trace[" + n + "]/Source/@Method)' '" + wrapped + "'"),
              "Vpd::&lt;get&gt;&amp;&quot;&apos;\n");
  }
  EXPECT_EQ(Shell("xmllint --xpath 'count(/Records/Trace)' '" + wrapped + "'"), std::to_string(2 * kRounds) + "\n");

  // common at MIN: the basic lines hold date, file, method, line and text, one space apart.
  std::vector<std::string> basic = Lines(dir / "basic/common.log");
  // At MIN only the first of the two com calls in each round is written, which gives 150 lines.
  ASSERT_EQ(basic.size(), (size_t)kRounds);
  for (int i = 0; i < kRounds; ++i) {
    std::istringstream fields(basic[i]);
    std::string day, time, file, method, line, word, number;
    fields >> day >> time >> file >> method >> line >> word >> number;
    EXPECT_EQ(day.size(), 10u);
    EXPECT_EQ(time.size(), 18u);
    // A date of 10 characters, a time of 18 and a blank after each put the file name at index 30.
    // The stream above skips runs of blanks, so this comparison is what proves the single spaces.
    EXPECT_EQ(basic[i].substr(30), "com.cpp Com::run 300 min " + std::to_string(i));
  }
}

TEST_F(WrapperTest, TraceOverKivoTracerAtMax) {
  std::string path = Install(FixtureProperties());
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_KIVO, path.c_str()), 0);
  {
    // The constructor writes the entry record and the destructor the exit record, so the block
    // must end before the file is read. With the message between them that makes three records.
    Trace t(Tracer::getInstance(Tracer::VPD), "Vpd::collect");
    // The position set by pos reaches the message record, whose Line attribute is checked to be 42
    // below.
    t.pos("collect.cpp", 42) << "found " << 3 << " items" << Trace::endm;
  }
  {
    // At MID the record's level (3) is above the tracer's: nothing at all.
    Trace quiet(Tracer::getInstance(Tracer::HARDWARE), "Hw::collect");
    quiet << "never" << Trace::endm;
  }
  std::string doc = "<R>" + ReadFile(dir / "xml/vpd.xml") + "</R>";
  std::string wrapped = dir / "w.xml";
  ASSERT_TRUE(WriteFile(wrapped, doc));
  EXPECT_EQ(Shell("xmllint --xpath 'count(/R/Trace)' '" + wrapped + "'"), "3\n");
  EXPECT_EQ(Shell("xmllint --xpath 'string(/R/Trace[1]/Source/@Method)' '" + wrapped + "'"), "Entry Vpd::collect\n");
  EXPECT_EQ(Shell("xmllint --xpath 'string(/R/Trace[2]/Source/@Method)' '" + wrapped + "'"), "Vpd::collect\n");
  EXPECT_EQ(Shell("xmllint --xpath 'string(/R/Trace[2]/Source/@Line)' '" + wrapped + "'"), "42\n");
  EXPECT_EQ(Shell("xmllint --xpath 'string(/R/Trace[2]/LogText)' '" + wrapped + "'"), "found 3 items\n");
  EXPECT_EQ(Shell("xmllint --xpath 'string(/R/Trace[3]/Source/@Method)' '" + wrapped + "'"), "Exit Vpd::collect\n");
  struct stat st;
  EXPECT_NE(stat((dir / "trace/trace.log").c_str(), &st), 0);  // hw wrote nothing
}

// The installation's default, with its trace file moved into the test folder as the
// configuration program does when it is installed.
TEST_F(WrapperTest, TheDefaultTraceProperties) {
  std::string text = ReadFile(ZOR_TEST_SRC_DIR "/../../../../scanner/logging/VepTrace.properties");
  // rfind with position 0 can match only at the start, so the marker must be the very first text
  // of the file.
  ASSERT_EQ(text.rfind("#VEP_TRACE_PROPERTIES_FILE", 0), 0u);
  std::vector<std::string> keys;
  std::istringstream in(text);
  // Commented keys keep their "#", which is why the two permission keys are looked up with it. A
  // line without an equals sign is stored whole.
  for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find('=')));
  for (const char* k : {"handlers.traceFile.fileName", "handlers.traceFile.maxFiles", "handlers.traceFile.maxFileSize",
                        "#handlers.traceFile.filePermission", "#handlers.traceFile.dirPermission"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
  for (const char* c : {"hw", "vpd", "use", "net", "fscanner", "common", "plugin", "sigeval"})
    EXPECT_NE(text.find(std::string(c) + ".loggers.trcLogger.level=DEBUG_MIN\n"), std::string::npos) << c;
  // Only the file name's line is replaced, up to but not including its newline, so the remaining
  // defaults are tested as they are. ROOT leads to the test folder, where the trace is read back.
  size_t at = text.find("handlers.traceFile.fileName=");
  text.replace(at, text.find('\n', at) - at, "handlers.traceFile.fileName=ROOT/logs/trace.log");
  Install(text);
  TraceWrap::initialize(nullptr);
  for (TraceWrap::KivoType c : {TraceWrap::KIVO_HW, TraceWrap::KIVO_SW, TraceWrap::KIVO_COM, TraceWrap::KIVO_XSE,
                                TraceWrap::KIVO_FS, TraceWrap::KIVO_PLUGIN, TraceWrap::KIVO_USE, TraceWrap::KIVO_NET}) {
    TraceWrap* w = TraceWrap::getInstance(c);
    EXPECT_EQ(w->getTrcLevel(), 1) << c;
    // The component's number also serves as the source line and as the text. The values run from 0
    // to 7 in the order of the loop, so line c of the trace must name component c.
    w->traceMIN(c, "default.cpp", "Default::run", "component %d", (int)c);
    w->traceMID(c, "default.cpp", "Default::run", "not at MIN");
  }
  std::vector<std::string> lines = Lines(dir / "logs/trace.log");
  ASSERT_EQ(lines.size(), 8u);
  for (int c = 0; c < 8; ++c)
    EXPECT_NE(lines[c].find(" - default.cpp:Default::run(" + std::to_string(c) + ") -  - component " + std::to_string(c)),
              std::string::npos)
        << lines[c];
  struct stat st;
  ASSERT_EQ(stat((dir / "logs/trace.log").c_str(), &st), 0);
  // The umask can only be read by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The file's mode is reduced by the umask: 0744 stays 0744 under 022 but becomes 0740 under 027.
  // The directory below is expected to have exactly 0771, with no umask taken off.
  EXPECT_EQ(st.st_mode & 0777, 0744u & ~mask);
  ASSERT_EQ(stat((dir / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0771u);
}

// ---- an unwritable trace directory

struct passwd testUser;
// The user entry points into this string, so it must be set before a lookup and not be changed
// while an entry is in use.
std::string testHome;

// The lookup knows a single uid and answers null for others, as getpwuid does for an unknown user.
// The entry has static storage, so callers must not free it.
struct passwd* LookupTestUser(uid_t uid) {
  if (uid != 65534) return nullptr;
  testUser.pw_name = const_cast<char*>("scanuser");
  testUser.pw_uid = uid;
  testUser.pw_dir = const_cast<char*>(testHome.c_str());
  return &testUser;
}

TEST_F(WrapperTest, TraceGoesHomeWhenItsDirectoryIsNotWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as an unprivileged user";
  Install(FixtureProperties());
  ASSERT_EQ(system(("mkdir -p '" + dir / "trace" + "' '" + dir / "home" + "'").c_str()), 0);
  // The unprivileged user must be able to enter these directories and read the properties. Mode
  // 0755 allows that, but it keeps trace unwritable for a user who does not own it.
  for (const std::string& p : {dir.path(), dir / "inst", dir / "inst/config", dir / "trace"})
    ASSERT_EQ(chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "inst/config/VepTrace.properties").c_str(), 0644), 0);
  ASSERT_EQ(chown((dir / "home").c_str(), 65534, 65534), 0);
  testHome = dir / "home";
  // The change of user cannot be undone, so it happens in a child process and the test itself
  // keeps its root rights.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group has to change first: once the uid is given up, the process may no longer change
    // its group. Exit code 2 tells this failure apart.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    setWrapperPasswdLookup(LookupTestUser);
    TraceWrap::initialize(nullptr);
    TraceWrap::getKivoHw()->traceMIN(7, "hw.cpp", "Hw::scan", "moved home");
    // _exit runs no destructors or exit handlers, so the toolkit is closed explicitly before it.
    CCgCloseToolkit();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The trace keeps its file name and only the directory changes, from trace to the user's home.
  EXPECT_NE(ReadFile(dir / "home/trace.log").find(" - moved home\n"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat((dir / "trace/trace.log").c_str(), &st), 0);
}

TEST_F(WrapperTest, HomeDirectoryOfTheRealUser) {
  testHome = "/home/of/nobody";
  setWrapperPasswdLookup(LookupTestUser);
  char* home = getHomeDir();
  // The expected result depends on who runs the test, because getHomeDir asks for the real uid and
  // the lookup knows only 65534.
  if (getuid() == 65534) {
    EXPECT_STREQ(home, "/home/of/nobody");
  } else {
    // The lookup knows only uid 65534: the login name's entry is taken, when there is one.
    const char* login = getlogin();
    struct passwd* byLogin = login ? getpwnam(login) : nullptr;
    if (byLogin)
      EXPECT_STREQ(home, byLogin->pw_dir);
    else
      EXPECT_EQ(home, nullptr);
  }
  free(home);
  // A null pointer brings back the system's own lookup, so the result must now agree with
  // getpwuid. The returned path belongs to the caller, hence the free after each call.
  setWrapperPasswdLookup(nullptr);
  home = getHomeDir();
  EXPECT_STREQ(home, getpwuid(getuid())->pw_dir);
  free(home);
}

TEST_F(WrapperTest, WriteBlockedAsAnUnprivilegedUser) {
  // Root passes the permission checks on files, so nothing would count as blocked without a change
  // of user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as an unprivileged user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(system(("mkdir -p '" + dir / "ro" + "' '" + dir / "rw" + "'").c_str()), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "rw").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(WriteFile(dir / "rw/readonly.log", "x", 0444));
  // The file belongs to root and is read-only, so the user cannot write to it although the
  // directory around it is theirs.
  ASSERT_EQ(chown((dir / "rw/readonly.log").c_str(), 0, 0), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The result is 1 for a new file in a directory without write permission, 0 for a new file in
    // a writable one, and 1 for an existing read-only file even though its directory is writable.
    bool ok = isWriteBlocked((dir / "ro/t.log").c_str(), (dir / "ro").c_str()) == 1 &&
              isWriteBlocked((dir / "rw/t.log").c_str(), (dir / "rw").c_str()) == 0 &&
              isWriteBlocked((dir / "rw/readonly.log").c_str(), (dir / "rw").c_str()) == 1;
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels as the exit status: 0 for success, 1 for a wrong answer, 2 for a failed change of
    // user.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
