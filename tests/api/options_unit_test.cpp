// The option string: tokens, quotes, the library's own options and the refusals.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "api/common/apioptions.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "tests/common/opt/console_pty.h"

namespace {

// A system options file in a folder of its own, which a store then takes as its
// installation folder.
struct SystemFile {
  std::string dir;
  // Creates a fresh folder and writes the text as its zor.sys; mkdtemp replaces the X characters
  // in tmpl with the name it chose.
  explicit SystemFile(const char* text) {
    char tmpl[] = "/tmp/apioptXXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "";
    if (FILE* f = fopen((dir + "/zor.sys").c_str(), "w")) {
      fputs(text, f);
      fclose(f);
    }
  }
  // rmdir removes only an empty folder, so a test that adds files here must delete them before
  // this object goes out of scope.
  ~SystemFile() {
    std::remove((dir + "/zor.sys").c_str());
    rmdir(dir.c_str());
  }
  // Call this before SetAPIConfigOptions, and keep this object alive until that call is done,
  // since the store gets only the path.
  void use(clientOptions* o) const { snprintf(o->clientDir, sizeof o->clientDir, "%s", dir.c_str()); }
};

// Runs the parser on a writable, terminated copy, so the caller's text stays untouched. The error
// details are thrown away and only the code comes back; a test that needs the values kept outside
// the store passes extra.
int Parse(clientOptions* o, const std::string& text, apiStringOptions* extra = nullptr) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  optError* err = new_optError();
  const int rc = ParseOptString(o, copy.data(), err, extra);
  delete_optError(err);
  return rc;
}

TEST(OptionString, TheDesignsCases) {
  const struct {
    const char* name;
    std::string text;
    int rc;
  } cases[] = {
      {"port and node", "-TCPPORT=1500 -NODENAME=abc", 0},
      {"port 0", "-TCPPORT=0", 400},
      {"port too high", "-TCPPORT=40000", 400},
      {"port not a number", "-TCPPORT=15x", 400},
      {"lan-free abbreviated", "-ENABLELANFREE=y", 0},
      {"lan-free maybe", "-ENABLELANFREE=maybe", 400},
      {"errors ignored after IGNOREFAIL", "-IGNOREFAIL -BADOPTION=1 -TCPPORT=1500", 0},
      {"unknown option", "-BADOPTION=1", 400},
      {"exact yes only", "-FASTQUERYBACKUP=Yes", 400},
      {"exact yes", "-FASTQUERYBACKUP=yes", 0},
      {"quoted value", "-DEDUPCACHEPATH=\"/a b/c\"", 0},
      {"unclosed quote", "-DEDUPCACHEPATH=\"/a b", 177},
      {"token without its dash", "TCPPORT=1501", 400},
      {"encryption key abbreviated", "-ENCRYPTKEY=gen", 0},
      {"encryption key unknown", "-ENCRYPTKEY=maybe", 400},
      {"address too long", "-TCPSERVERADDRESS=" + std::string(64, 'a'), 400},
      {"empty string", "   ", 0},
  };
  // Each case gets a new store, so a value accepted in one row cannot influence the next. An
  // unclosed quote has its own code, 177, while the other refusals here give 400.
  for (const auto& c : cases) {
    clientOptions o(ctCLAPI);
    EXPECT_EQ(Parse(&o, c.text), c.rc) << c.name;
  }
}

TEST(OptionString, ValuesLandInTheStore) {
  clientOptions o(ctCLAPI);
  apiStringOptions extra{};
  ASSERT_EQ(Parse(&o,
                  "  -TCPPORT=1500 -NODENAME=abc -ENABLELANFREE=y -DEDUPCACHEPATH='/a b/c' -ENCRYPTKEY=GENERATE "
                  "-FASTQUERYBACKUP=no -FROMNODE=OTHER",
                  &extra),
            0);
  EXPECT_EQ(o.tcpPort, 1500);
  // The comparison ignores case, so the test does not fix which letter case the store keeps for a
  // node name.
  EXPECT_EQ(strcasecmp(o.nodeName, "abc"), 0) << o.nodeName;
  EXPECT_EQ(o.enableLanFree, 1);
  EXPECT_STREQ(o.dedupCachePath, "/a b/c");
  EXPECT_EQ(o.encryptKey, 2);
  // The stored number is not a plain truth value: no is kept as 2, while the y given for
  // ENABLELANFREE above is kept as 1.
  EXPECT_EQ(o.fastQueryBackup, 2);
  // FROMNODE is checked in the separate structure, which is why this test passes extra to Parse.
  EXPECT_STREQ(extra.fromNode, "OTHER");
}

// The first character of a token is dropped, whatever it is.
TEST(OptionString, ATokenWithoutItsDashLosesItsFirstLetter) {
  clientOptions o(ctCLAPI);
  o.tcpPort = 1234;
  // XTCPPORT=1502 loses its X and reads as TCPPORT=1502, which then replaces the 1501 set by the
  // token before it.
  EXPECT_EQ(Parse(&o, "-TCPPORT=1501 XTCPPORT=1502"), 0);
  EXPECT_EQ(o.tcpPort, 1502);
  // Here the dropped letter belongs to the name, leaving CPPORT=1503, an unknown option. The next
  // two lose their only leading character and leave 1504 and an empty token; the port stays at
  // 1502 through all three.
  EXPECT_EQ(Parse(&o, "TCPPORT=1503"), 400);
  EXPECT_EQ(Parse(&o, "=1504"), 400);
  EXPECT_EQ(Parse(&o, "-"), 400);
  EXPECT_EQ(o.tcpPort, 1502);
}

// The reader skips leading blanks, copies one token with its quotes and moves the cursor just past
// it, leaving the blank before the next token in place. A closing quote ends the token even when a
// letter follows, as in 'x y'z. With no closing quote, the rest of the text is still copied and
// the cursor stops at the end, but the code is 177.
TEST(FullToken, QuotesRunToTheirClosingQuote) {
  const struct {
    const char* text;
    const char* token;
    const char* rest;
    int rc;
  } cases[] = {
      {"  -A=1 -B", "-A=1", " -B", 0},
      {"-P=\"a b\" -C", "-P=\"a b\"", " -C", 0},
      {"'x y'z", "'x y'", "z", 0},
      {"-P=\"a b", "-P=\"a b", "", 177},
      {"", "", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    char* cursor = text.data();
    char out[64];
    EXPECT_EQ(GetFullToken(&cursor, out, sizeof out), c.rc) << c.text;
    EXPECT_STREQ(out, c.token) << c.text;
    EXPECT_STREQ(cursor, c.rest) << c.text;
  }
}

// A string refused in any part changes nothing: the values before its bad token do not
// stay behind for the next session of the process.
TEST(OptionString, ARefusedStringLeavesTheStoreAsItWas) {
  const struct {
    const char* name;
    const char* text;
    int rc;
  } cases[] = {
      {"token without its dash after a good one", "-TCPPORT=1500 NODENAME=abc", 400},
      {"unknown option after a good one", "-TCPPORT=1500 -BADOPTION=1", 400},
      {"bad value after a good one", "-TCPPORT=1500 -ENABLELANFREE=maybe", 400},
      {"unclosed quote after a good one", "-TCPPORT=1500 -DEDUPCACHEPATH=\"/a b", 177},
  };
  for (const auto& c : cases) {
    clientOptions o(ctCLAPI);
    // Marker values that differ from those in the strings: a port of 1500 afterwards would mean
    // that the good first token was kept despite the refusal.
    o.tcpPort = 1234;
    snprintf(o.nodeName, sizeof o.nodeName, "%s", "before");
    EXPECT_EQ(SetAPIConfigOptions(&o, nullptr, c.text), c.rc) << c.name;
    EXPECT_EQ(o.tcpPort, 1234) << c.name;
    EXPECT_STREQ(o.nodeName, "before") << c.name;
  }
  // The counterpart to the loop: the same starting port does change when the whole string is good,
  // so the unchanged values above cannot come from a call that never stores anything.
  SystemFile sys("SERVERNAME srv\n");
  clientOptions o(ctCLAPI);
  sys.use(&o);
  o.tcpPort = 1234;
  EXPECT_EQ(SetAPIConfigOptions(&o, nullptr, "-TCPPORT=1500 -NODENAME=abc"), 0);
  EXPECT_EQ(o.tcpPort, 1500);
}

// The options file the store names comes first; the given file and the string are read
// over it.
TEST(ConfigOrder, TheStoresOptionsFileIsReadFirst) {
  SystemFile sys("SERVERNAME srv\n");
  const std::string user = sys.dir + "/user.opt", update = sys.dir + "/update.opt";
  for (const auto& [name, text] : {std::pair{user, "DATEFORMAT 3\n"}, std::pair{update, "DATEFORMAT 4\n"}})
    if (FILE* f = fopen(name.c_str(), "w")) {
      fputs(text, f);
      fclose(f);
    }
  // Every source carries its own number, so the result names the one that won: 3 is the store's
  // file, 4 the given file, 2 the string. The 5 preset below would remain only if none of them had
  // been applied.
  const struct {
    const char* name;
    const char* configfile;
    const char* text;
    int dateFormat;
  } cases[] = {{"the store's file alone", nullptr, nullptr, 3},
               {"a given file over it", update.c_str(), nullptr, 4},
               {"a string over it", nullptr, "-DATEFORMAT=2", 2}};
  for (const auto& c : cases) {
    clientOptions o(ctCLAPI);
    sys.use(&o);
    snprintf(o.optFile, sizeof o.optFile, "%s", user.c_str());
    o.dateFormat = 5;
    EXPECT_EQ(SetAPIConfigOptions(&o, c.configfile, c.text), 0) << c.name;
    EXPECT_EQ(o.dateFormat, c.dateFormat) << c.name;
  }
  // These must go before sys is destroyed, or its folder would not be empty and would stay behind.
  std::remove(user.c_str());
  std::remove(update.c_str());
}

// The system options file is read for every store, with neither a file nor a string of
// its own; a string then overrides it.  Without a system file the store is refused.
TEST(ConfigOrder, TheSystemFileIsReadEveryTimeAndTheStringOverridesIt) {
  SystemFile sys("SERVERNAME srv\n   TCPPORT 1600\n");
  const struct {
    const char* name;
    const char* text;
    int port;
  } cases[] = {{"no string", nullptr, 1600}, {"a string", "-TCPPORT=1500", 1500}};
  for (const auto& c : cases) {
    clientOptions o(ctCLAPI);
    sys.use(&o);
    // A port of 1234 at the end would mean that neither source was read; 1600 comes from the
    // system file and 1500 from the string.
    o.tcpPort = 1234;
    EXPECT_EQ(SetAPIConfigOptions(&o, nullptr, c.text), 0) << c.name;
    EXPECT_EQ(o.tcpPort, c.port) << c.name;
  }
  // The folder still exists and only zor.sys is deleted, so 2230 here answers to the missing file.
  // The destructor's own attempt to delete it then finds nothing, and the folder is still removed.
  clientOptions none(ctCLAPI);
  snprintf(none.clientDir, sizeof none.clientDir, "%s", sys.dir.c_str());
  std::remove((sys.dir + "/zor.sys").c_str());
  EXPECT_EQ(SetAPIConfigOptions(&none, nullptr, nullptr), 2230);
}

// The message numbers of a report, in order.
std::vector<std::string> messageNumbers(const std::string& out) {
  // Matches three capitals, four digits and a closing E, W or I, and keeps only the digits:
  // ABC1036E would give 1036. A number printed in another form is not collected.
  static const std::regex kId("[A-Z]{3}([0-9]{4})[EWI]");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kId); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  return ids;
}

TEST(OptionErrorReport, EachCodeGetsTheLibrarysMessages) {
  initNls();
  const struct {
    int rc;
    // Kept as text so that leading zeros survive, as in 0263. The whole lists are compared, so an
    // extra message, a missing one or a changed order fails the row.
    std::vector<std::string> ids;
  } rows[] = {
      {406, {"1035"}},          {2230, {"1035", "0263"}}, {409, {"1217"}},         {431, {"2174"}},
      {441, {"1036"}},          {937, {"1246"}},          {4601, {"1036"}},        {4602, {"1478"}},
      {4606, {"1482"}},         {400, {"1036", "1038"}},  {411, {"1036", "1039"}}, {420, {"1036"}},
      {401, {"1036"}},          {999, {"1036"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rc);
    optError* err = new_optError();
    // Keyword, value, file and line are the same for each row, so the differing messages come from
    // the code alone.
    optErrorFill(err, "KW", "VAL", "/o/f", 3);
    const std::string out = captured([&] {
      ApiReportOptionError(r.rc, err);
      // Flushed inside the capture, so text still buffered in stdout is not lost from the result.
      fflush(stdout);
    });
    delete_optError(err);
    EXPECT_EQ(messageNumbers(out), r.ids) << out;
    // 1279 is searched for as plain text because the list for 937 holds 1246 alone, so it does not
    // appear as a message number of its own.
    if (r.rc == 937) {
      EXPECT_NE(out.find("1279"), std::string::npos) << out;
    }
    if (r.rc == 409) {
      EXPECT_NE(out.find("server KW"), std::string::npos) << out;
    }
  }
}

}  // namespace
