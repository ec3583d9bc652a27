// Which picked NAS images RESTORE NAS restores: one request per file system, the active
// image of an active and inactive pair, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/clc/zrcnas.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcpick.h"
#include "clc_fixture.h"
#include "client/clc/clcglob.h"
#include "common/fio/attrib.h"
#include "common/ut/date.h"
#include "common/ba/plugin/nas.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"

namespace {

// Checks the way from listed NAS images to restore requests on lists built by hand, with no server
// session set up. The selected flag in the list records links the two steps: pkNasPickHandler sets
// it from the answers typed in the window, and NasPickChoose reads it to work out which images to
// request. PrintNasQuery is tested apart from these, on one-record lists whose expected lines are
// formatted in the test. The records are freed together with their list.
struct Img {
  const char* fs;
  uint8_t state;
  uint32_t id;
  int selected;
};

// Records come zeroed from ZORCALLOC, so fields that Img does not set, such as the dates, stay 0.
// The list is made with StandardFreeDestructor and delete_LinkedList is the one cleanup a caller
// needs.
LinkedList_t* ListOf(const std::vector<Img>& imgs) {
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  for (const Img& i : imgs) {
    auto* d = static_cast<nasListData*>(ZORCALLOC(1, sizeof(nasListData)));
    std::snprintf(d->resp.fsName, sizeof d->resp.fsName, "%s", i.fs);
    d->resp.objState = i.state;
    piNasSet64(&d->resp.objId, i.id);
    d->selected = i.selected;
    l->llInsertAtBottom(l, d);
  }
  return l;
}

// Within a file system the state decides, not the order: an inactive image 1 and an active image 2
// of /a give 2, and with the states swapped they give 1. Two picks of equal state under one name
// are refused with -1, and picks from two file systems with RC_INVALID_PARM once a destination is
// given.
TEST(NasPickChoose, OneRequestPerFileSystemAndTheRefusals) {
  struct Row {
    const char* name;
    std::vector<Img> imgs;
    int withDestination;
    int rc;
    std::vector<uint32_t> ids;
  } rows[] = {
      {"nothing picked", {{"/a", 1, 1, 0}}, 0, 0, {}},
      {"one picked", {{"/a", 1, 1, 0}, {"/b", 1, 2, 1}}, 0, 0, {2}},
      {"two file systems", {{"/a", 1, 1, 1}, {"/b", 1, 2, 1}}, 0, 0, {1, 2}},
      {"two with a destination", {{"/a", 1, 1, 1}, {"/b", 1, 2, 1}}, 1, RC_INVALID_PARM, {}},
      {"one with a destination", {{"/a", 1, 1, 1}, {"/b", 1, 2, 0}}, 1, 0, {1}},
      {"two inactive of one file system", {{"/a", 2, 1, 1}, {"/a", 2, 2, 1}}, 0, -1, {}},
      {"two active of one file system", {{"/a", 1, 1, 1}, {"/a", 1, 2, 1}}, 0, -1, {}},
      {"inactive then active: the active one", {{"/a", 2, 1, 1}, {"/a", 1, 2, 1}}, 0, 0, {2}},
      {"active then inactive: the active one", {{"/a", 1, 1, 1}, {"/a", 2, 2, 1}}, 0, 0, {1}},
      {"names compared with case", {{"/a", 2, 1, 1}, {"/A", 2, 2, 1}}, 0, 0, {1, 2}},
  };
  for (const Row& r : rows) {
    LinkedList_t* l = ListOf(r.imgs);
    // One slot more than there are images, which is enough even if all of them are chosen.
    std::vector<nasListData*> chosen(r.imgs.size() + 1, nullptr);
    // Starts at 99 so that the 0 expected after a refusal has to be written by the call.
    uint32_t count = 99;
    EXPECT_EQ(NasPickChoose(l, r.withDestination, chosen.data(), &count), r.rc) << r.name;
    std::vector<uint32_t> ids;
    // The ids are copied out before the list is deleted. After a refusal the loop does not run,
    // which matches the empty ids of those rows.
    for (uint32_t i = 0; r.rc == 0 && i < count; ++i) ids.push_back(chosen[i]->resp.objId.lo);
    EXPECT_EQ(ids, r.ids) << r.name;
    if (r.rc != 0) {
      EXPECT_EQ(count, 0u) << r.name;
    }
    delete_LinkedList(l);
  }
}

// Sets TERM to dumb for the window tests and puts the old value back afterwards. hadTerm_ is kept
// apart from the text because a variable set to an empty string is not the same as an unset one.
class NasPickWindow : public clctest::Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    const char* t = getenv("TERM");
    hadTerm_ = t != nullptr;
    savedTerm_ = t ? t : "";
    setenv("TERM", "dumb", 1);
  }
  void TearDown() override {
    if (hadTerm_) setenv("TERM", savedTerm_.c_str(), 1);
    else unsetenv("TERM");
    Shell::TearDown();
  }
  bool hadTerm_ = false;
  std::string savedTerm_;
};

TEST_F(NasPickWindow, TheImagesUnderTheirTitleInTheImageLayout) {
  struct Row {
    const char* name;
    const char* answers;
    std::vector<int> selected;
  } rows[] = {
      {"the second image picked", "2\no\n", {0, 1}},
      {"left without a choice", "q\n", {0, 0}},
  };
  for (const Row& r : rows) {
    LinkedList_t* l = ListOf({{"/a", 1, 1, 0}, {"/b", 2, 2, 0}});
    int rc = -1;
    const std::string out = capturedWithInput(r.answers, [&] { rc = pkNasPickHandler(l); });
    // The result counts the entries shown, so it is 2 both after a pick and after q; the choice
    // itself is found in the selected flags.
    EXPECT_EQ(rc, 2) << r.name << ": the entries shown";
    for (uint32_t i = 0; i < 2; ++i)
      EXPECT_EQ(static_cast<nasListData*>(l->llGetItemAt(l, i)->data)->selected, r.selected[i]) << r.name;
    EXPECT_NE(out.find(clcMsgText(1178)), std::string::npos) << out;
    EXPECT_NE(out.find(clcMsgText(1179)), std::string::npos) << out;
    Attrib a{};
    dsDate_t none{};
    // The records carry a zero date, so the expected line is formatted from a zero date converted
    // the same way.
    dateDsdateToNfdate(&none, &a.insDate);
    char line[512];
    pkFormatEntry(5, 0, &a, nullptr, "/b", "", "", line, sizeof line, 0, nullptr);
    EXPECT_NE(out.find(line), std::string::npos) << r.name << "\n" << line << "\n" << out;
    // Leaving the window is no message of the handler's.
    EXPECT_EQ(out.find(clctest::Msg(1074)), std::string::npos) << out;
    delete_LinkedList(l);
  }
}

// The NAS file-space lines: number, last backup date, type and name, and with DETAIL the
// image count and whether the images carry a table of contents.
TEST(NasQueryLines, FileSpaceLinesWithAndWithoutDetail) {
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  auto* d = static_cast<nasListData*>(ZORCALLOC(1, sizeof(nasListData)));
  std::snprintf(d->resp.fsName, sizeof d->resp.fsName, "%s", "/vol/v1");
  std::snprintf(d->resp.fsType, sizeof d->resp.fsType, "%s", "WAFL");
  d->resp.fullBackupDate.year = 2026;
  d->resp.fullBackupDate.mon = 3;
  d->resp.fullBackupDate.day = 4;
  d->resp.fsImageCount = 3;
  d->resp.fsHasToc = 1;
  l->llInsertAtBottom(l, d);
  char date[64] = "";
  // The expected date text comes from the date routine itself, so the test does not depend on a
  // particular date format.
  dateDsdateToString(&d->resp.fullBackupDate, date);
  char want[512];
  // zorcCB is global and this test has no fixture to reset it, so detail is saved here and put
  // back at the end.
  const int savedDetail = zorcCB.detail;
  zorcCB.detail = 0;
  std::string out = captured([&] { PrintNasQuery(l, PI_NAS_QRY_FILESPACES); });
  std::snprintf(want, sizeof want, " 1       %10s   %-5s    %s \n", date, "WAFL", "/vol/v1");
  EXPECT_NE(out.find(want), std::string::npos) << "[" << out << "]\n[" << want << "]";
  zorcCB.detail = 1;
  out = captured([&] { PrintNasQuery(l, PI_NAS_QRY_FILESPACES); });
  // DETAIL adds two columns between type and name: the image count, 3 padded to four places, and
  // the text of message 11088 for fsHasToc 1.
  std::snprintf(want, sizeof want, " 1       %10s   %-5s %4d      %-7s   %s \n", date, "WAFL", 3, clcMsgText(11088).c_str(),
                "/vol/v1");
  EXPECT_NE(out.find(want), std::string::npos) << "[" << out << "]\n[" << want << "]";
  zorcCB.detail = savedDetail;
  delete_LinkedList(l);
}

// A file space never backed up shows its date as the date text of its zero date, like
// every other date of the listing.
TEST(NasQueryLines, AZeroDateIsShownAsItsDateText) {
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  auto* d = static_cast<nasListData*>(ZORCALLOC(1, sizeof(nasListData)));
  std::snprintf(d->resp.fsName, sizeof d->resp.fsName, "%s", "/vol/v2");
  std::snprintf(d->resp.fsType, sizeof d->resp.fsType, "%s", "WAFL");
  // fullBackupDate is never filled in, so the record goes into the list with the zero date under
  // test.
  l->llInsertAtBottom(l, d);
  char date[64] = "";
  dateDsdateToString(&d->resp.fullBackupDate, date);
  const int savedDetail = zorcCB.detail;
  zorcCB.detail = 0;
  const std::string out = captured([&] { PrintNasQuery(l, PI_NAS_QRY_FILESPACES); });
  zorcCB.detail = savedDetail;
  char want[512];
  std::snprintf(want, sizeof want, " 1       %10s   %-5s    %s \n", date, "WAFL", "/vol/v2");
  EXPECT_NE(out.find(want), std::string::npos) << "[" << out << "]\n[" << want << "]";
  EXPECT_EQ(out.find("(none)"), std::string::npos) << out;
  delete_LinkedList(l);
}

}  // namespace
