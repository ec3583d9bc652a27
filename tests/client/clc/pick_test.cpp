// The pick window in this process: the answer language, the text cutting, the screen
// layout and the window's commands, with answers read from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcpick.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcrest.h"
#include "clc_fixture.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/cu/servattr.h"
#include "common/rs/rsrequest.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/numfmt.h"
#include "common/ut/piimage.h"

namespace clctest {
namespace {

// Holds one array of pick entries that a test builds with Make, hands to the window functions as
// pointer and count, and reads back through Marked. Two process-wide things are changed around it,
// the TERM variable and zorcCB.singleSel, and TearDown puts both back so that one test's settings
// don't reach the next.
class Pick : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    // ClearScrn runs the terminal's clear: nothing on a dumb terminal.
    const char* t = getenv("TERM");
    // The value is copied into a string because the pointer from getenv may stop being valid once
    // setenv replaces the variable. hadTerm_ keeps an unset TERM apart from an empty one, so
    // TearDown knows whether to set or to unset.
    savedTerm_ = t ? t : "";
    hadTerm_ = t != nullptr;
    setenv("TERM", "dumb", 1);
  }
  void TearDown() override {
    // Tests that never call Make arrive here with a null array and a count of 0, so
    // DeletePickArray has to accept that pair. The first Make of a test passes it as well.
    DeletePickArray(entries_, count_);
    entries_ = nullptr;
    zorcCB.singleSel = 0;
    if (hadTerm_) setenv("TERM", savedTerm_.c_str(), 1);
    else unsetenv("TERM");
    Shell::TearDown();
  }
  // n entries "line 1" ... "line n".
  void Make(int n) {
    // The old array is released with its old count, so this has to come before count_ is
    // overwritten. Calling Make again inside a loop therefore starts each round without marks or
    // locks.
    DeletePickArray(entries_, count_);
    count_ = n;
    // At least one element is allocated, so Make(0) still gives a non-null array to pass with a
    // count of 0. The tests rely on the zeroed memory: selected and locked start at 0.
    entries_ = static_cast<pickTextEntry_t*>(zorCalloc(n ? n : 1, sizeof(pickTextEntry_t), __FILE__, __LINE__));
    for (int i = 0; i < n; ++i) entries_[i].text = StrDup(("line " + std::to_string(i + 1)).c_str());
  }
  // Gives 1-based numbers, the same ones a user types and the screen shows, so an expected set can
  // be read straight against the answer string: entries_[2] comes back as 3.
  std::set<int> Marked() const {
    std::set<int> m;
    for (int i = 0; i < count_; ++i)
      if (entries_[i].selected) m.insert(i + 1);
    return m;
  }
  pickTextEntry_t* entries_ = nullptr;
  int count_ = 0;
  std::string savedTerm_;
  bool hadTerm_ = false;
};

// The line of each pick kind, and the size column of an API object.
TEST_F(Pick, EntryLinesByKind) {
  Attrib a{};
  a.size = 2048;
  a.client = 1;
  a.insDate = nfDate{{0x07, 0xEA}, 12, 24, 10, 30, 5};
  char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "", size[32] = "";
  // Date, time and size are produced by the same formatters the window uses, so the expected lines
  // hold for whatever format these give; what is checked here is how the columns are put together.
  dateFmt(&a.insDate, date, time);
  numFormatUint64ToMegKB(2048, size, 14);
  // Right-aligns the size in 13 columns: a text of 5 characters gets 8 blanks before it. The
  // std::min is needed because the subtraction is unsigned; a text longer than 13 would otherwise
  // wrap round to a huge blank count.
  const std::string head = std::string(date) + " " + time + " " + std::string(13 - std::min<size_t>(13, strlen(size)), ' ') + size;
  const struct {
    int kind, active, image;
    const char* second;
    std::string want;
  } rows[] = {
      {0, 1, 0, nullptr, head + "  A   /fs/d/f"},
      {12, 0, 0, nullptr, head + "  I   /fs/d/f"},
      {1, 1, 0, nullptr, head + "   /fs/d/f"},
      {10, 0, 0, nullptr, head + "   /fs/d/f"},
      {3, 1, 0, "-", head + "           -  A   /fs/d/f"},
      {6, 1, 21, nullptr, head + "  A   DIFF /fs/d/f"},
      {7, 0, 20, nullptr, head + "  I   FULL /fs/d/f"},
  };
  for (const auto& r : rows) {
    char line[512];
    pkFormatEntry(r.kind, r.active, &a, r.second, "/fs", "/d/", "f", line, sizeof line, r.image, nullptr);
    EXPECT_EQ(std::string(line), r.want) << r.kind;
  }
  // The file space "/" is not repeated before a path that begins with it.
  char line[512];
  pkFormatEntry(0, 1, &a, nullptr, "/", "/home/", "x", line, sizeof line, 0, nullptr);
  EXPECT_EQ(std::string(line), head + "  A   /home/x");
  char api[32];
  // The largest 64-bit value is the mark for a size that isn't known and gives a fixed text,
  // trailing blank included. An ordinary size such as 2048 is formatted with 17 instead of 14 and
  // gets "API " in front.
  ScaleFileSizeForPick(UINT64_MAX, api);
  EXPECT_STREQ(api, "API UNKNOWN ");
  ScaleFileSizeForPick(2048, api);
  char n[32];
  numFormatUint64ToMegKB(2048, n, 17);
  EXPECT_EQ(std::string(api), std::string("API ") + n);
  // The client value alone switches the size column: with 1 the rows above print a plain size,
  // with 2 the same 2048 bytes carry the API text.
  a.client = 2;
  pkFormatEntry(0, 1, &a, nullptr, "/fs", "/d/", "f", line, sizeof line, 0, nullptr);
  EXPECT_NE(std::string(line).find("API "), std::string::npos) << line;
}

TEST_F(Pick, TheAnswerLanguage) {
  // One answer run against ten entries: the marks set beforehand, the answer, whether single
  // selection is on, then the marks and the return code expected.
  struct Case {
    const char* answer;
    std::set<int> before;
    // With 1, a bare number first takes away the marks on other entries: "4" over marks 1 and 2
    // leaves just 4, and "3 5" ends with 5. The same number twice still cancels itself. A range
    // with + only adds, so "2:4+" over a mark on 1 gives 1 to 4.
    int single;
    std::set<int> after;
    // A number above the entry count gives 10896, but the rest of the answer is still carried out:
    // "12 4" marks 4. A range that reaches too far is dropped whole, so "3:12+ 6" marks 6 and none
    // of 3 to 10. Number 0 and words such as "x9" are passed over with a return code of 0.
    int rc;
  };
  // Blanks, commas and tabs separate the parts of an answer. A bare number toggles, which is why
  // "3 3" ends with no mark, while + sets and - clears whatever was there before. The ends of a
  // range may come in either order: "7:3+" marks 3 to 7.
  const std::vector<Case> cases = {
      {"3", {}, 0, {3}, 0},
      {"3:7+ 9", {}, 0, {3, 4, 5, 6, 7, 9}, 0},
      {"2:4-", {1, 2, 3, 4, 5}, 0, {1, 5}, 0},
      {"5+", {}, 0, {5}, 0},
      {"5-", {5, 6}, 0, {6}, 0},
      {"7:3+", {}, 0, {3, 4, 5, 6, 7}, 0},
      {"3 3", {}, 0, {}, 0},
      {"1,2\t4", {}, 0, {1, 2, 4}, 0},
      {"0", {1}, 0, {1}, 0},
      {"12", {}, 0, {}, 10896},
      {"12 4", {}, 0, {4}, 10896},
      {"3:12+ 6", {}, 0, {6}, 10896},
      {"abc 2 x9", {}, 0, {2}, 0},
      {"3 5", {}, 1, {5}, 0},
      {"3 3", {}, 1, {}, 0},
      {"4", {1, 2}, 1, {4}, 0},
      {"2:4+", {1}, 1, {1, 2, 3, 4}, 0},
      {"", {2}, 0, {2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "'");
    Make(10);
    for (int n : c.before) entries_[n - 1].selected = 1;
    EXPECT_EQ(ProcessAnswer(entries_, count_, c.answer, c.single), c.rc);
    EXPECT_EQ(Marked(), c.after);
  }
}

TEST_F(Pick, ALockedEntryIsNotToggledByANumber) {
  Make(4);
  entries_[1].locked = 1;
  // The bare 2 is passed over without an error and 3 is still toggled. That mark stays for the
  // next answer, since marks build up from call to call; so "1:2+" ends with 1, 2 and 3.
  EXPECT_EQ(ProcessAnswer(entries_, count_, "2 3", 0), 0);
  EXPECT_EQ(Marked(), (std::set<int>{3}));
  EXPECT_EQ(ProcessAnswer(entries_, count_, "1:2+", 0), 0) << "a range still marks it";
  EXPECT_EQ(Marked(), (std::set<int>{1, 2, 3}));
}

TEST_F(Pick, HighlightAndCount) {
  Make(3);
  // The last argument is the action: 1 marks, 2 toggles, 0 clears. Entry numbers start at 1, so
  // with three entries both 0 and 4 are outside and change nothing. The count is 2 after the first
  // four calls, and 0 once 3 is toggled back and 2 is cleared.
  pkHighlightEntry(entries_, count_, 2, 1);
  pkHighlightEntry(entries_, count_, 3, 2);
  pkHighlightEntry(entries_, count_, 0, 1);
  pkHighlightEntry(entries_, count_, 4, 1);
  EXPECT_EQ(SelectCount(entries_, count_), 2);
  pkHighlightEntry(entries_, count_, 3, 2);
  pkHighlightEntry(entries_, count_, 2, 0);
  EXPECT_EQ(SelectCount(entries_, count_), 0);
}

TEST_F(Pick, FitStringToScreenSize) {
  struct Case {
    const char* text;
    int first, width;
    const char* out;
  };
  // The width counts bytes, and a UTF-8 character that doesn't fit whole is left out: the two-byte
  // character after "a" is dropped at width 2 and kept at width 3. A start exactly at the end
  // gives an empty text, a start beyond it a single blank. A lone continuation byte, as in
  // "a\x80z", is passed through.
  const std::vector<Case> cases = {
      {"abcdef", 0, 3, "abc"},       {"abcdef", 4, 10, "ef"},        {"abc", 3, 10, ""},
      {"abc", 5, 10, " "},           {"abc", 0, 0, ""},              {"a\xc3\xa9z", 0, 2, "a"},
      {"a\xc3\xa9z", 0, 3, "a\xc3\xa9"}, {"a\xc3\xa9z", 1, 2, "\xc3\xa9"}, {"a\xc3\xa9z", 2, 5, "z"},
      {"\xe2\x82\xac\xe2\x82\xac", 0, 3, "\xe2\x82\xac"}, {"a\x80z", 0, 3, "a\x80z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.first) + " in " + std::to_string(c.width));
    char out[64];
    // Filling the buffer first makes a forgotten terminator visible, because the result would then
    // run on into the Qs. It matters most for the cases that expect an empty text, width 0 among
    // them.
    memset(out, 'Q', sizeof out);
    FitStringToScreenSize(out, c.text, c.first, c.width);
    EXPECT_STREQ(out, c.out);
  }
}

// The cut of a message text as the footer prints it.
std::string pickFoot(unsigned n, size_t w) {
  std::string m = Msg(n);
  while (!m.empty() && m.back() == '\n') m.pop_back();
  // substr accepts a width beyond the end of the text, so a caller can pass 9999 to get the
  // message uncut. The newline is put back after the cut and so isn't counted in the width.
  return m.substr(0, w) + "\n";
}

TEST_F(Pick, TheScreenLayout) {
  Make(2);
  entries_[1].selected = 1;
  pickHeaders_t h{};
  snprintf(h.title, sizeof h.title, "%s", "A title that is longer than forty columns wide");
  snprintf(h.column, sizeof h.column, "%s", "Column header text");
  // Title, blank line, column header, two rules and four footers take 9 of the 13 rows, which
  // leaves 4 list rows, the value returned. Message 10896 is printed as one more line before the
  // footers. Rows without an entry still get their bar.
  std::string out = captured([&] { EXPECT_EQ(DisplayList(entries_, count_, 0, 13, 40, 0, &h, 0, 10896), 4); });
  // Everything is cut to 40 columns: the title loses its end, and the list rules are 32 wide
  // because mark, number and bar take the first 8. The "x" in the first column is the mark of
  // entry 2.
  const std::string expected = std::string("A title that is longer than forty column\n\n") +
                               "     #    Column header text\n" + "        " + std::string(32, '-') + "\n" +
                               "     1. | line 1\n" + "x    2. | line 2\n" + "        | \n" + "        | \n" +
                               "        0---------10--------20--------30\n" + pickFoot(10896, 40) +
                               pickFoot(11300, 40) + pickFoot(11301, 40) + pickFoot(11302, 40) + pickFoot(11303, 40);
  EXPECT_EQ(out, expected);
}

TEST_F(Pick, TheScreenScrolledRightAndTheSingleSelectionFooter) {
  Make(1);
  pickHeaders_t h{};
  snprintf(h.title, sizeof h.title, "T");
  snprintf(h.column, sizeof h.column, "0123456789ABCDEFGHIJ");
  // The setting swaps the two middle footers, 11301 and 11302, for 11650 and 11651.
  zorcCB.singleSel = 1;
  std::string out = captured([&] { DisplayList(entries_, count_, 0, 10, 30, 5, &h, 0, 0); });
  const std::string expected = std::string("T\n\n") + "     #    56789ABCDEFGHIJ\n" + "        " +
                               std::string(22, '-') + "\n" + "     1. | 1\n" + "        -----10--------20-----\n" +
                               pickFoot(11300, 30) + pickFoot(11650, 30) + pickFoot(11651, 30) + pickFoot(11303, 30);
  EXPECT_EQ(out, expected);
}

TEST_F(Pick, TheFileSpaceFooters) {
  Make(0);
  pickHeaders_t h{};
  // The footers are searched for as one joined text, so their order and the absence of anything
  // between them are checked too. In this mode message 10901 stands just before the last footer,
  // not ahead of them all as in mode 0.
  std::string del = captured([&] { DisplayList(entries_, 0, 0, 10, 80, 0, &h, SCROLL_FS_DELETE, 10901); });
  EXPECT_NE(del.find(pickFoot(11307, 80) + pickFoot(11314, 80) + pickFoot(10901, 80) + pickFoot(11392, 80)),
            std::string::npos)
      << del;
  std::string qry = captured([&] { DisplayList(entries_, 0, 0, 10, 80, 0, &h, SCROLL_FS_QUERY, 0); });
  EXPECT_NE(qry.find(pickFoot(11307, 80) + pickFoot(11399, 80)), std::string::npos) << qry;
}

// The window with answers from a file: standard output is a file, so the screen has 23
// rows (14 list rows).
TEST_F(Pick, TheWindowsCommands) {
  pickHeaders_t h{};
  snprintf(h.title, sizeof h.title, "PICKTITLE");
  struct Case {
    const char* name;
    int entries;
    // The mode changes what answers mean. SCROLL_EXTRA adds E, and SCROLL_ALT_OK turns O into
    // PICK_ALT. With SCROLL_DIGITS the first digit toggles from itself to the last entry, and a
    // later digit toggles the stretch between the old start and the new one: 3 marks 3 to 6, then
    // 5 takes back 3 and 4.
    int mode;
    const char* answers;
    // Cancelling doesn't undo marks: "2" followed by Q returns PICK_CANCEL with entry 2 still
    // selected. A caller has to look at the return code before it uses the marks.
    int rc;
    std::set<int> marked;
    int lastTop;  // first entry number of the last screen, 0 to skip
  };
  // With 30 entries and 14 rows, D goes from 1 to 15 to 29 and then stays, although the screen at
  // 29 is mostly empty. B shows a full last screen instead, starting at 30 - 14 + 1 = 17. G puts
  // the entry named at the top.
  const std::vector<Case> cases = {
      {"marks then OK", 10, 0, "3:7+ 9\no\n", PICK_OK, {3, 4, 5, 6, 7, 9}, 1},
      {"cancel", 10, 0, "2\nq\n", PICK_CANCEL, {2}, 0},
      {"C cancels too", 10, 0, "c\n", PICK_CANCEL, {}, 0},
      {"the end of the input cancels", 10, 0, "1\n", PICK_CANCEL, {1}, 0},
      {"+ and -", 5, 0, "+\n-\n2\no\n", PICK_OK, {2}, 0},
      // O leaves with OK whatever is marked, nothing included.
      {"page down twice stops at the end", 30, 0, "d\nd\nd\no\n", PICK_OK, {}, 29},
      {"page down and up", 30, 0, "d\nd\nu\no\n", PICK_OK, {}, 15},
      {"up does not go above the first", 30, 0, "u\no\n", PICK_OK, {}, 1},
      {"bottom and top", 30, 0, "b\no\n", PICK_OK, {}, 17},
      {"top", 30, 0, "b\nt\no\n", PICK_OK, {}, 1},
      {"G moves to an entry", 30, 0, "g 20\no\n", PICK_OK, {}, 20},
      {"G 0 and G 31 do nothing", 30, 0, "g 0\ng 31\no\n", PICK_OK, {}, 1},
      {"OK with nothing marked", 5, 0, "o\n", PICK_OK, {}, 0},
      {"OK after every mark is taken back", 5, 0, "2\n2\no\n", PICK_OK, {}, 0},
      {"mode 1 OK with nothing marked", 5, SCROLL_FS_DELETE, "o\n", PICK_OK, {}, 0},
      {"mode 2 OK leaves with OK", 5, SCROLL_FS_QUERY, "o\n", PICK_OK, {}, 0},
      {"mode 4 O without a mark", 5, SCROLL_ALT_OK, "o\n", PICK_ALT, {}, 0},
      {"+ in mode 1 is a selection", 5, SCROLL_FS_DELETE, "4+\no\n", PICK_OK, {4}, 0},
      {"mode 2 ignores numbers", 5, SCROLL_FS_QUERY, "3\nq\n", PICK_CANCEL, {}, 0},
      {"mode 3 E", 5, SCROLL_EXTRA, "1\ne\n", PICK_ALT, {1}, 0},
      {"mode 4 O", 5, SCROLL_ALT_OK, "1\no\n", PICK_ALT, {1}, 0},
      {"digits toggle from d to the end", 6, SCROLL_DIGITS, "3\no\n", PICK_OK, {3, 4, 5, 6}, 0},
      {"a higher digit toggles up to it", 6, SCROLL_DIGITS, "3\n5\no\n", PICK_OK, {5, 6}, 0},
      {"a lower digit toggles from it", 6, SCROLL_DIGITS, "5\n2\no\n", PICK_OK, {2, 3, 4, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.entries);
    int rc = -1;
    std::string out = capturedWithInput(c.answers, [&] { rc = ProcessPick(entries_, count_, &h, c.mode, 0); });
    EXPECT_EQ(rc, c.rc) << out;
    EXPECT_EQ(Marked(), c.marked);
    if (c.lastTop) {
      // The output holds every screen drawn, one after the other, and each begins with the title.
      // The last occurrence is therefore the screen the final answer was given on.
      const std::string last = out.substr(out.rfind("PICKTITLE"));
      // Finds the end of the rule above the list. Adding 9 steps over the eight dashes and newline
      // matched, and 1 more skips the mark column, so the comparison works whether or not the top
      // entry is marked.
      const size_t rule = last.find("--------\n");
      char want[32];
      snprintf(want, sizeof want, "%5d. | line %d\n", c.lastTop, c.lastTop);
      EXPECT_EQ(last.substr(rule + 9 + 1, strlen(want)), want) << last;
    }
  }
}

// A restore list of /fs/a: f1 with f2 chained behind it (a hard link), a group's
// leader (id 100) and one member of that group.
struct PickList {
  PickList() : o(new_RestoreObj(nullptr, 0, nullptr, nullptr)), req(new_RestoreSpec(-1)) {
    add("/f1", 1, 0);
    add("/f2", 2, 0);
    add("/lead", 100, 0);
    add("/mem", 101, 100);
    // The member chained behind the first of its hard-link group.
    RestEntry_t* f2 = o->restList[1];
    o->restList[0]->nextLink = f2;
    o->restList[1] = o->restList[2];
    o->restList[2] = o->restList[3];
    // Slot 3 still points to /mem after the move. Lowering the count to 3 keeps that entry from
    // being reached a second time, while /f2 is now found only through /f1's nextLink and is
    // counted in restListLinks.
    o->restListCount = 3;
    o->restListLinks = 1;
    // The leader was added with group 0, so it is flagged by hand here. Its member is tied to it
    // by number: groupObjId 100 matches the leader's objId.
    o->restList[1]->groupLeader = 1;
    o->restList[1]->groupMember = 0;
  }
  ~PickList() {
    delete_RestoreObj(o);
    delete_RestoreSpec(req);
  }
  void add(const char* ll, uint64_t id, uint64_t group) {
    Attrib a{};
    a.type = ATTR_KIND_FILE;
    ServerAttrib sa{};
    sa.objId = id;
    sa.objState = 1;
    if (group) {
      sa.groupType = 2;
      sa.groupObjId = group;
    }
    // A fatal assertion may only be used in a function that returns void and not in a constructor,
    // which is why adding an entry is a method of its own.
    ASSERT_EQ(rpAdd(o, req, 5, "/fs", "/a", ll, nullptr, 0, 0, nullptr, nullptr, nullptr, &a, &sa, 0), 0);
  }
  // The skip answer of each entry by its name.
  std::string skips() const {
    std::string out;
    // Follows each chain before going to the next slot, so /f2 is printed right behind /f1. A done
    // value of 1 means the entry is skipped, 0 that it was chosen.
    for (uint32_t i = 0; i < o->restListCount; ++i)
      for (const RestEntry_t* e = o->restList[i]; e; e = e->nextLink)
        out += std::string(e->srcLl) + "=" + std::to_string(e->done) + " ";
    return out;
  }
  RestorePrivObject_t* o;
  RestoreSpec_t* req;
};

TEST_F(Pick, TheRestoreListShowsChainedEntriesAndHidesTheMembersOfAShownGroup) {
  PickList l;
  pickHeaders_t h{};
  pickTextEntry_t* e = nullptr;
  int n = 0;
  std::vector<RestEntry_t*> shown;
  // Three lines come from four entries: /f2 gets a line although it has no slot, and /mem gets
  // none because its leader is shown. The text array belongs to the caller afterwards and is
  // released below; the pointers in shown still belong to the list.
  ASSERT_EQ(pkInitEntries(l.o, 0, &h, &e, &n, &shown), 0);
  std::vector<std::string> names;
  for (const RestEntry_t* r : shown) names.push_back(r->srcLl);
  EXPECT_EQ(names, (std::vector<std::string>{"/f1", "/f2", "/lead"}));
  EXPECT_EQ(n, 3);
  DeletePickArray(e, n);
}

// An entry already marked done is offered like the others and takes the answer given.
TEST_F(Pick, TheRestoreListOffersAnEntryAlreadyDone) {
  PickList l;
  l.o->restList[0]->done = 1;
  int rc = -1;
  const std::string out = capturedWithInput("1\no\n", [&] { rc = pkPickHandler(l.o, nullptr, 0); });
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("/f1"), std::string::npos) << out;
  EXPECT_EQ(l.skips(), "/f1=0 /f2=1 /lead=1 /mem=1 ");
}

TEST_F(Pick, TheRestoreListsAnswersReachChainedEntriesAndGroupMembers) {
  // The answers count the lines shown, not the slots: 1 is /f1, 2 is /f2 and 3 is /lead. Choosing
  // 3 also clears done on /mem, which has no line of its own. O without a mark is still a success
  // and skips the whole list.
  const struct {
    const char* name;
    const char* answers;
    std::string skips;  // in list order: f1, f2 behind it, the leader, its member
  } rows[] = {
      {"the chained entry alone", "2\no\n", "/f1=1 /f2=0 /lead=1 /mem=1 "},
      {"the group", "3\no\n", "/f1=1 /f2=1 /lead=0 /mem=0 "},
      {"nothing marked skips every entry", "o\n", "/f1=1 /f2=1 /lead=1 /mem=1 "},
  };
  for (const auto& r : rows) {
    PickList l;
    int rc = -1;
    const std::string out = capturedWithInput(r.answers, [&] { rc = pkPickHandler(l.o, nullptr, 0); });
    EXPECT_EQ(rc, 0) << r.name << "\n" << out;
    EXPECT_EQ(l.skips(), r.skips) << r.name;
  }
}

TEST_F(Pick, LeftAndRightScroll) {
  pickHeaders_t h{};
  snprintf(h.title, sizeof h.title, "PICKTITLE");
  Make(1);
  // The entry owns its text, so the one from Make is released before the longer one takes its
  // place; DeletePickArray frees the new one later.
  zorFree(entries_[0].text, __FILE__, __LINE__);
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  entries_[0].text = StrDup(text.c_str());
  // R alone moves 20; L -5 does nothing; L 7 moves back 7; L 100 stops at 0.
  for (auto [answers, offset] : {std::pair{"r\no\n", 20}, {"r\nl -5\no\n", 20}, {"r 30\nl 7\no\n", 23},
                                 {"r\nl 100\no\n", 0}, {"r 5000\no\n", 1280}}) {
    SCOPED_TRACE(answers);
    // The same entry serves all the rows. Each call starts again at column 0, so the offsets don't
    // add up from one row to the next.
    std::string out = capturedWithInput(answers, [&] { ProcessPick(entries_, count_, &h, 0, 0); });
    const std::string last = out.substr(out.rfind("PICKTITLE"));
    // Past the end of the text the line shows a single blank; the output is a file, whose
    // screen size is wide, so the window is as wide as it ever is: 1,280 columns.
    const std::string want = offset < 100 ? "     1. | " + text.substr(offset) + "\n" : "     1. |  \n";
    // Offsets 20 and 23 begin with different letters, U and X, so a wrong shift can't match by
    // chance. The 1280 of the last row only picks the blank form of the expected line, as would
    // any offset of 100 or more.
    EXPECT_NE(last.find(want), std::string::npos) << last;
    for (size_t at = 0, nl; (nl = last.find('\n', at)) != std::string::npos; at = nl + 1)
      EXPECT_LE(nl - at, 1280u) << last.substr(at, nl - at);
  }
}

// The group pick: one group may be marked (a second bare number moves the mark); left
// without a choice it gives 0 and says nothing.
TEST_F(Pick, TheGroupPickGivesTheOneGroupMarked) {
  groupMember_t a{}, b{};
  char la[] = "/groupA", lb[] = "/groupB", path[] = "/dir";
  a.ll = la;
  a.hl = path;
  a.objId = 11;
  b.ll = lb;
  b.hl = path;
  b.objId = 22;
  // No destructor is given because a and b are local variables; the list must not free them when
  // it is deleted.
  LinkedList_t* l = new_LinkedList(nullptr, 0);
  l->llInsertAtBottom(l, &a);
  l->llInsertAtBottom(l, &b);
  const struct {
    const char* answers;
    uint64_t id;
    const char* name;
  } rows[] = {{"1\n2\no\n", 22, "/groupB"}, {"q\n", 0, ""}, {"o\n", 0, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answers);
    char name[256] = "";
    // Starts at a value that no row expects, so a 0 afterwards must have come from the call.
    uint64_t id = 99;
    const std::string out = capturedWithInput(r.answers, [&] { id = pkPickTopGroup(l, "/fs", name); });
    EXPECT_EQ(id, r.id) << out;
    EXPECT_STREQ(name, r.name);
    EXPECT_EQ(out.find(Msg(1074)), std::string::npos) << out;
  }
  delete_LinkedList(l);
}

// The image pick runs without single-select: two bare numbers mark two images.
TEST_F(Pick, TheImagePickMarksSeveralImagesWithNumbers) {
  zorcCB.singleSel = 1;  // acts only when the window is left
  // Here the list owns its data: each record is allocated separately, and the destructor passed in
  // frees it when the list is deleted.
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  for (const char* fs : {"/img1", "/img2", "/img3"}) {
    auto* d = static_cast<imgListData*>(zorCalloc(1, sizeof(imgListData), __FILE__, __LINE__));
    snprintf(d->resp.fsName, sizeof d->resp.fsName, "%s", fs);
    l->llInsertAtBottom(l, d);
  }
  int rc = -1;
  // 1 and 3 marked: the setting keeps the window open; 3 again unmarks it.
  const std::string out = capturedWithInput("1\n3\no\n3\no\n", [&] { rc = pkImgPickHandler(l, 0); });
  EXPECT_NE(out.find(Msg(10901)), std::string::npos) << out;
  std::vector<uint32_t> selected;
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
    selected.push_back(static_cast<imgListData*>(l->llGetData(l, n))->selected);
  EXPECT_EQ(selected, (std::vector<uint32_t>{1, 0, 0})) << out;
  EXPECT_EQ(rc, 1);
  delete_LinkedList(l);
}

// The system-object versions of a list made here: one kind 0 line each under their
// title and header; the marks reach the versions after OK, none after a cancel.
TEST_F(Pick, TheSystemObjectPickMarksTheVersionsChosen) {
  for (const auto& [answers, want] : {std::pair{"2\no\n", std::vector<uint32_t>{0, 1}},
                                      std::pair{"1\nq\n", std::vector<uint32_t>{0, 0}}}) {
    SCOPED_TRACE(answers);
    LinkedList_t* l = new_LinkedList(nullptr, 0);
    ZrcSysObjVersion a, b;
    a.fs = b.fs = "SYSTEM STATE";
    a.hl = b.hl = "\\STATE";
    a.ll = "\\REGISTRY";
    b.ll = "\\EVENTLOG";
    // Only the first version is made active. The second keeps its default state, which is why the
    // line searched for below is formatted with an active flag of 0 and an empty Attrib.
    a.srv.objState = 1;
    l->llInsertAtBottom(l, &a);
    l->llInsertAtBottom(l, &b);
    int shown = -1;
    const std::string out = capturedWithInput(answers, [&] { shown = pkSysObjPickHandler(l); });
    // The result is the number of versions offered, not the number chosen, so it is 2 after the
    // cancel as well.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ((std::vector<uint32_t>{a.selected, b.selected}), want) << out;
    EXPECT_NE(out.find(clcMsgText(11295)), std::string::npos) << out;
    EXPECT_NE(out.find(clcMsgText(11299)), std::string::npos) << out;
    Attrib none{};
    char line[512];
    pkFormatEntry(0, 0, &none, nullptr, "SYSTEM STATE", "\\STATE", "\\EVENTLOG", line, sizeof line, 0, nullptr);
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    delete_LinkedList(l);
  }
}

TEST_F(Pick, TheSingleSelectionSettingKeepsTheWindowOpen) {
  pickHeaders_t h{};
  Make(5);
  zorcCB.singleSel = 1;
  int rc = -1;
  // The first Q is refused with message 10901 because two entries are marked, so the setting is
  // checked on leaving even when the user cancels. The 1 then toggles off, leaving just 2, and the
  // second Q gets through.
  std::string out = capturedWithInput("1 2\nq\n1\nq\n", [&] { rc = ProcessPick(entries_, count_, &h, 0, 0); });
  EXPECT_EQ(rc, PICK_CANCEL);
  EXPECT_EQ(Marked(), (std::set<int>{2}));
  EXPECT_NE(out.find(pickFoot(10901, 9999)), std::string::npos) << out;
}

TEST_F(Pick, AScreenTooSmallCancels) {
  pickHeaders_t h{};
  Make(0);
  clientOptions* o = optGetThreadOptionP();
  ASSERT_NE(o, nullptr);
  o->scrollPrompt = 1;
  int rc = -1;
  // The file-space table's rows follow its entries: none leaves 9 rows.
  std::string out = capturedWithInput("", [&] { rc = ProcessPick(entries_, 0, &h, SCROLL_FS_QUERY, 0); });
  EXPECT_EQ(rc, PICK_CANCEL);
  // The whole output is this one message: 9 rows are all taken by the frame, so with no list row
  // left the window gives up before it draws a screen or reads an answer.
  EXPECT_EQ(out, Msg(1828));
}

}  // namespace
}  // namespace clctest
