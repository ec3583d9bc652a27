// SHOW SYSTEMOBJECT: each type the client could back up on one line, its check's code
// after the status word that code stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clc_fixture.h"
#include "client/clc/zrcshow.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/sess/sysobj.h"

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

// A session whose rules exclude the writers named in excluded.
class WriterSess : public clctest::FakeSess, public clmSessionInfo {
 public:
  int clmServerFunction(int) override { return 1; }
  int clmIsProxy() override { return 0; }
  int clmCheckSysObjExclude(uint32_t) override { return 3; }
  int clmCheckSysWriterExclude(const char* writer) override {
    return excluded.find(writer) == std::string::npos ? 3 : 0;
  }
  std::string excluded;
};

struct Writer {
  uint8_t valid;
  const char* name;
  const char* sub;
  int32_t selected;
  uint8_t present;
};
std::vector<Writer> gWriters;

void fillWriters(LinkedList_t* list) {
  for (const Writer& w : gWriters) {
    auto* e = static_cast<SysWriterEntry_t*>(ZORCALLOC(1, sizeof(SysWriterEntry_t)));
    e->valid = w.valid;
    snprintf(e->writerName, sizeof e->writerName, "%s", w.name);
    snprintf(e->subCmdName, sizeof e->subCmdName, "%s", w.sub);
    e->selected = w.selected;
    e->present = w.present;
    list->llInsertAtBottom(list, e);
  }
}

// SHOW SYSTEMSTATE over a writer list the platform filled: only valid, present, selected
// writers other than "Bootable" are checked and shown, and the walk ends after the first
// whose check is not 0.
TEST_F(ShowSystemObjects, SystemStateWalksTheWritersTheListHolds) {
  const std::string head = "stat  rc    VSS writer (sub command)\n----  ----  ------------------------\n";
  struct Row {
    const char* name;
    std::vector<Writer> writers;
    std::string excluded;
    std::string lines;
  } rows[] = {
      {"every kind of entry",
       {{1, "Event Writer", "EVENTLOG", 1, 1},
        {0, "Not Valid", "NOTVALID", 1, 1},
        {1, "Not Present", "NOTPRESENT", 1, 0},
        {1, "Not Selected", "NOTSELECTED", 0, 1},
        {1, "Bootable", "BOOTABLE", 1, 1},
        {1, "Registry Writer", "REGISTRY", 1, 1}},
       "",
       "OK    0000  Event Writer (EVENTLOG)\nOK    0000  Registry Writer (REGISTRY)\n"},
      {"ends after the first refused", {{1, "A", "SUBA", 1, 1}, {1, "B", "SUBB", 1, 1}, {1, "C", "SUBC", 1, 1}}, "SUBB",
       "OK    0000  A (SUBA)\nexcl  0196  B (SUBB)\n"},
  };
  for (const Row& r : rows) {
    gWriters = r.writers;
    WriterSess sess;
    sess.excluded = r.excluded;
    ShowSetWriterFiller(fillWriters);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    ShowSystemWriters(&sess, f);
    ShowSetWriterFiller(nullptr);
    std::string text(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    ASSERT_EQ(fread(&text[0], 1, text.size(), f), text.size());
    fclose(f);
    EXPECT_EQ(text, head + r.lines) << r.name;
  }
}

}  // namespace
