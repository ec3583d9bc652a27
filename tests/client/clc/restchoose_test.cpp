// The choice of a restartable restore: the list is shown, the prompt asks for a number
// or the quit answer, and answers outside the list ask again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/clc/zrcrest.h"
#include "client/clc/zrctop.h"
#include "common/ba/restore/restartlist.h"
#include "tests/client/clc/clc_fixture.h"

namespace clctest {
namespace {

struct ChooseList : RestartList_t {
  std::vector<RestartEntry_t> entries;
};
unsigned short chooseCount(RestartList_t* l) {
  return static_cast<unsigned short>(static_cast<ChooseList*>(l)->entries.size());
}
RestartEntry_t* chooseAt(RestartList_t* l, unsigned i) {
  auto* f = static_cast<ChooseList*>(l);
  return i < f->entries.size() ? &f->entries[i] : nullptr;
}
// A list that claims one entry more than it yields.
unsigned short chooseCountShort(RestartList_t* l) { return static_cast<unsigned short>(chooseCount(l) + 1); }

class RestChoose : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    list_.GetNumEntries = chooseCount;
    list_.GetItemAt = chooseAt;
    for (const char* src : {"/home/a/*", "/home/b/*", "/home/c/*"}) {
      RestartEntry_t e{};
      snprintf(e.ownerName, sizeof e.ownerName, "root");
      snprintf(e.source, sizeof e.source, "%s", src);
      list_.entries.push_back(e);
    }
  }
  ChooseList list_;
};

TEST_F(RestChoose, AnswersAndWhatTheyChoose) {
  const struct {
    const char* name;
    std::string input;
    int rc;
    int chosen;     // index into the list, -1 none
    int reasks;     // how often 1511 is shown
  } rows[] = {
      {"the third of three", "3\n", 0, 2, 0},
      {"the first", "1\n", 0, 0, 0},
      {"zero asks again", "0\n2\n", 0, 1, 1},
      {"one past the list asks again", "4\n3\n", 0, 2, 1},
      // The console itself refuses what is no answer of the list (11165) and reads again.
      {"a huge number is read again", "99999999999999999999\n1\n", 0, 0, 0},
      {"a negative number is read again", "-2\n2\n", 0, 1, 0},
      {"the quit answer", "q\n", 101, -1, 0},
      // The end of input is a cancel, never the prompt again.
      {"no input at all", "", 101, -1, 0},
      {"a wrong answer, then the end of input", "0\n", 101, -1, 1},
      {"a word, then the end of input", "x\n", 101, -1, 0},
  };
  for (const auto& r : rows) {
    RestartEntry_t* chosen = nullptr;
    int rc = -9;
    const std::string out = capturedWithInput(r.input, [&] {
      rc = ChooseRestartSession(&list_, &chosen, CHOOSE_RESTART_RESUME);
    });
    EXPECT_EQ(rc, r.rc) << r.name << "\n" << out;
    EXPECT_EQ(chosen, r.chosen < 0 ? nullptr : &list_.entries[static_cast<size_t>(r.chosen)]) << r.name;
    size_t reasks = 0;
    for (size_t at = 0; (at = out.find(Msg(1511), at)) != std::string::npos; at += 1) ++reasks;
    EXPECT_EQ(reasks, static_cast<size_t>(r.reasks)) << r.name << "\n" << out;
    EXPECT_NE(out.find(Msg(11327, 3)), std::string::npos) << r.name << "\n" << out;
    if (r.rc == 101) {
      EXPECT_NE(out.find(Msg(1074)), std::string::npos) << r.name;
    }
  }
}

TEST_F(RestChoose, TheCancelPromptAndANumberWithoutEntry) {
  RestartEntry_t* chosen = nullptr;
  int rc = -9;
  std::string out = capturedWithInput("q\n", [&] { rc = ChooseRestartSession(&list_, &chosen, CHOOSE_RESTART_CANCEL); });
  EXPECT_EQ(rc, 101);
  EXPECT_NE(out.find(Msg(11328, 3)), std::string::npos) << out;
  list_.GetNumEntries = chooseCountShort;
  out = capturedWithInput("4\n", [&] { rc = ChooseRestartSession(&list_, &chosen, CHOOSE_RESTART_RESUME); });
  EXPECT_EQ(rc, -1) << out;
  EXPECT_EQ(chosen, nullptr);
}

// A read error on standard input (here: a folder) cancels like its end.
TEST_F(RestChoose, AReadErrorCancels) {
  const int dir = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(dir, 0), 0);
  clearerr(stdin);
  RestartEntry_t* chosen = nullptr;
  int rc = -9;
  const std::string out = captured([&] { rc = ChooseRestartSession(&list_, &chosen, CHOOSE_RESTART_RESUME); });
  dup2(saved, 0);
  close(saved);
  close(dir);
  clearerr(stdin);
  EXPECT_EQ(rc, 101) << out;
  EXPECT_EQ(chosen, nullptr);
  EXPECT_NE(out.find(Msg(1074)), std::string::npos) << out;
  EXPECT_EQ(out.find(Msg(1511)), std::string::npos) << out;
}

}  // namespace
}  // namespace clctest
