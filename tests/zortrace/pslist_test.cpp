// The client process listing from hand-made process-table lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ut/llist.h"
#include "zortrace/pslist.h"

namespace {

class Lines : public psLineSource {
 public:
  explicit Lines(std::vector<std::string> l) : lines_(std::move(l)) {}
  bool next(char* buffer, unsigned size) override {
    if (at_ >= lines_.size()) return false;
    std::snprintf(buffer, size, "%s", lines_[at_++].c_str());
    return true;
  }

 private:
  std::vector<std::string> lines_;
  size_t at_ = 0;
};

struct Listing {
  processData data{};
  Listing() { data.list = new_LinkedList(ProcessEntryDestructor, 0); }
  ~Listing() { delete_LinkedList(data.list); }
  int read(std::vector<std::string> lines, const char* filter) {
    lines.insert(lines.begin(), "  PID USER     COMMAND");
    Lines src(std::move(lines));
    return psGetProcessDataFrom(&src, &data, filter);
  }
  // "pid|owner|description|command" per entry, sorted as the utility prints them.
  std::vector<std::string> rows() {
    data.list->llSortList(data.list, ProcessEntryCompare, nullptr);
    std::vector<std::string> out;
    for (llNode_t* n = data.list->llGetNextItem(data.list, nullptr); n; n = data.list->llGetNextItem(data.list, n)) {
      auto* e = static_cast<processEntry*>(data.list->llGetData(data.list, n));
      out.push_back(std::string(e->pid) + "|" + e->owner + "|" + (e->description ? e->description : "") + "|" +
                    e->commandLine);
    }
    return out;
  }
};

const std::vector<std::string> kTable = {
    "  101 root     /opt/x/bin/zorc loop",
    "  102 alice    /usr/local/ZORCAD",
    "  103 bob      zoragent -x",
    "  104 carol    /usr/bin/zorthing",
    "  105 dave     /usr/bin/vim zorc",
    "  106 root     \"/opt/my dir/zorc\" incr",
    "  107 eve      ",
    "  108 frank    ZORC",
};

TEST(ProcessListing, KnownProgramsWithoutFilter) {
  Listing l;
  ASSERT_EQ(l.read(kTable, nullptr), 0);
  EXPECT_EQ(l.rows(), (std::vector<std::string>{
                          "106|root|Backup-Archive Client (CLI)|\"/opt/my dir/zorc\" incr",
                          "101|root|Backup-Archive Client (CLI)|/opt/x/bin/zorc loop",
                          "102|alice|Client Acceptor|/usr/local/ZORCAD",
                          "103|bob|Remote Client Agent|zoragent -x",
                          "108|frank|Backup-Archive Client (CLI)|ZORC",
                      }));
}

TEST(ProcessListing, FilterMatchesBaseNamesWithLetterCase) {
  struct Case {
    const char* filter;
    std::vector<std::string> pids;
  } cases[] = {
      {"zor*", {"106", "101", "104", "103"}},  // known or not; ZORC and ZORCAD do not match
      {"zorc", {"106", "101"}},                // no wildcard: the exact base name
      {"zor?", {"106", "101"}},
      {"Empty", {"107"}},  // a line without a command: its text's first word
      {"nothing*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Listing l;
    ASSERT_EQ(l.read(kTable, c.filter), 0);
    std::vector<std::string> pids;
    for (const std::string& r : l.rows()) pids.push_back(r.substr(0, r.find('|')));
    EXPECT_EQ(pids, c.pids);
  }
}

TEST(ProcessListing, UnknownMatchHasNoDescriptionAndEmptyCommandIsNamed) {
  Listing l;
  ASSERT_EQ(l.read(kTable, "*"), 0);
  std::vector<std::string> rows = l.rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "104|carol||/usr/bin/zorthing"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "107|eve||Empty command column."), rows.end());
}

TEST(ProcessListing, OddNamesDoNotEndTheListing) {
  Listing l;
  // An unbalanced quote and an overlong program name are names like any other.
  std::string longName = "/x/" + std::string(1400, 'z');
  ASSERT_EQ(l.read({"  1 root     'zorc", "  2 root     " + longName, "  3 root     zorc"}, nullptr), 0);
  std::vector<std::string> rows = l.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "3|root|Backup-Archive Client (CLI)|zorc");
}

TEST(ProcessListing, KnownProgramTableIgnoresLetterCase) {
  EXPECT_STREQ(psKnownProgram("ZorCad"), "Client Acceptor");
  EXPECT_STREQ(psKnownProgram(" vrnzorc"), "Safeward for Varnel (CLI)");
  EXPECT_STREQ(psKnownProgram("kvt backup"), "Backup-Archive Client (GUI)");
  EXPECT_EQ(psKnownProgram("vrnzorc"), nullptr);
}

TEST(ProcessListing, TableLayout) {
  Listing l;
  ASSERT_EQ(l.read({"  7 root     /bin/zorc", "  12345678901 someone_long_name zoragent"}, nullptr), 0);
  l.data.list->llSortList(l.data.list, ProcessEntryCompare, nullptr);
  testing::internal::CaptureStdout();
  DisplayProcessData(&l.data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " PROCESS ID   PROCESS OWNER       DESCRIPTION                   EXECUTABLE NAME\n"
            "          7   root                Backup-Archive Client (CLI)   /bin/zorc      \n"
            "12345678901   someone_long_name   Remote Client Agent           zoragent       \n");
}

TEST(ProcessListing, TheHostTableHoldsThisProcess) {
  Listing l;
  ASSERT_EQ(psGetProcessData(&l.data, const_cast<char*>("test_zortrace")), 0);
  bool found = false;
  for (const std::string& r : l.rows()) found = found || r.rfind(std::to_string(getpid()) + "|", 0) == 0;
  EXPECT_TRUE(found);
}

// The table comes from the host's process-status command, run through the shell: a
// stand-in of that command earlier on the path is what is listed.
TEST(ProcessListing, TheTableIsTheProcessStatusCommandsOutput) {
  char dir[] = "/tmp/zt-ps-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/ps";
  const std::string args = std::string(dir) + "/args";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\n"
         "echo \"$*\" > '" << args << "'\n"
         "echo '  PID USER     COMMAND'\n"
         "echo '999999991 someone /opt/x/zorcad -optfile=a.opt'\n"
         "echo '999999992 other /opt/x/unknown'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  const char* old = getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", (std::string(dir) + ":" + saved).c_str(), 1);
  Listing l;
  const int rc = psGetProcessData(&l.data, nullptr);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(l.rows(), std::vector<std::string>{"999999991|someone|Client Acceptor|/opt/x/zorcad -optfile=a.opt"});
  std::ifstream in(args);
  std::string given;
  std::getline(in, given);
  EXPECT_EQ(given, "-eopid,user,args");
  std::filesystem::remove_all(dir);
}

}  // namespace
