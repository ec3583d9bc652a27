// SHOW SYSTEMOBJECT: each type the client could back up on one line, its check's code
// after the status word that code stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "clc_fixture.h"
#include "client/clc/zrcshow.h"
#include "common/mem/zormem.h"

namespace {

using clctest::Shell;

class ShowSystemObjects : public Shell {};

TEST_F(ShowSystemObjects, EachLineCarriesTheWordOfItsCode) {
  const std::map<int, std::string> words = {{0, "OK  "}, {196, "excl"}, {3030, "srv "}, {4312, "n/a "}, {4340, "n/a "}};
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  ShowSystemObject(&sess_, f);
  std::string text(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  ASSERT_EQ(fread(&text[0], 1, text.size(), f), text.size());
  fclose(f);
  std::istringstream in(text);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "stat  rc    system object");
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "----  ----  -------------");
  int rows = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 12u);
    EXPECT_EQ(line.substr(4, 2), "  ");
    EXPECT_EQ(line.substr(10, 2), "  ");
    const int rc = std::stoi(line.substr(6, 4));
    const auto w = words.find(rc);
    EXPECT_EQ(line.substr(0, 4), w == words.end() ? "??? " : w->second);
    ++rows;
  }
  EXPECT_GT(rows, 0) << text;
}

bool failEvery(size_t, const char*, int) { return true; }

// SHOW SYSTEMSTATE: the two header lines over an empty writer list; without memory for
// the list only the allocation failure is reported.
TEST_F(ShowSystemObjects, SystemStateShowsItsHeadersOrTheAllocationFailure) {
  auto read = [](FILE* f) {
    std::string text(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(&text[0], 1, text.size(), f), text.size());
    fclose(f);
    return text;
  };
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  ShowSystemWriters(&sess_, f);
  EXPECT_EQ(read(f), "stat  rc    VSS writer (sub command)\n----  ----  ------------------------\n");
  f = tmpfile();
  ASSERT_NE(f, nullptr);
  zorSetAllocFailHook(failEvery);
  ShowSystemWriters(&sess_, f);
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(read(f), "Failed to allocate memory.\n");
}

}  // namespace
