// Automatic renaming of non-unicode file spaces, by fixture: this host's sessions are
// never unicode enabled, so the scripted session says it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsrename.h"
#include "standin_util.h"

namespace cutest {
namespace {

// Answers the two session values that the rename state depends on from plain fields, and leaves
// other numbers to ScriptSess. The default serverSetting of 3 is the value that lets the client
// option decide, as the rows of the state test show.
class RenameSess : public ScriptSess {
 public:
  uint8_t serverSetting = 3;
  uint8_t sessionType = 0;
  cliType_t kind = ctCLBackup;
  // These numbers must match the ones the code under test asks for. With a mismatch the fields
  // would have no effect and the base class would answer.
  uint8_t sessGetUint8(int a) override {
    if (a == 0x3E) return serverSetting;
    if (a == 0x13) return sessionType;
    return ScriptSess::sessGetUint8(a);
  }
  cliType_t sessGetClientType() override { return kind; }
};

struct StateRow {
  const char* what;
  int unicode;
  cliType_t kind;
  uint8_t server;
  int option;
  uint8_t sessionType;
  fsRenameState_t want;
};

// The rows follow the precedence. A session without unicode or of the API type is not applicable
// whatever else is set. Then server value 1 forces and 2 forbids, both against the client option.
// Only 3 passes the choice to the option, where an unlisted value such as 7 counts as no.
TEST(FsRename, StateFromServerOptionAndSession) {
  const StateRow rows[] = {
      {"not unicode", 0, ctCLBackup, 1, 1, 0, FSRS_NOT_APPLICABLE},
      {"API session", 1, ctCLAPI, 1, 1, 0, FSRS_NOT_APPLICABLE},
      {"server forces", 1, ctCLBackup, 1, 0, 0, FSRS_SERVER_FORCE},
      {"server says no", 1, ctCLBackup, 2, 1, 0, FSRS_SERVER_NO},
      {"server setting unknown", 1, ctCLBackup, 9, 1, 0, FSRS_NOT_APPLICABLE},
      {"client option no", 1, ctCLBackup, 3, 0, 0, FSRS_NO},
      {"client option yes", 1, ctCLBackup, 3, 1, 0, FSRS_YES_ALL},
      {"client option prompt", 1, ctCLBackup, 3, 2, 0, FSRS_PROMPT},
      {"prompt, scheduler session", 1, ctCLBackup, 3, 2, 5, FSRS_NOT_APPLICABLE},
      {"other option value", 1, ctCLBackup, 3, 7, 0, FSRS_NO},
  };
  // Declared outside the loop because each session keeps a pointer to it.
  clientOptions o;
  for (const StateRow& r : rows) {
    RenameSess s;
    s.unicodeEnabled = r.unicode;
    s.kind = r.kind;
    s.serverSetting = r.server;
    s.sessionType = r.sessionType;
    o.autoFsRename = r.option;
    s.options = &o;
    // No row expects FSRS_NOT_SET, so a call that returned 0 without writing the state would fail.
    fsRenameState_t st = FSRS_NOT_SET;
    EXPECT_EQ(fsGetFsRenameState(&s, &st), 0) << r.what;
    EXPECT_EQ(st, r.want) << r.what;
  }
  // This session has no options set. The result is 102 with unicode on and off, so the missing
  // store is noticed before the unicode check that would otherwise give 0 and "not applicable".
  RenameSess s;
  s.unicodeEnabled = 1;
  fsRenameState_t st;
  EXPECT_EQ(fsGetFsRenameState(&s, &st), 102) << "no option store";
  s.unicodeEnabled = 0;
  EXPECT_EQ(fsGetFsRenameState(&s, &st), 102) << "no option store, not unicode";
  EXPECT_EQ(fsGetFsRenameState(nullptr, &st), 102);
}

// Each of the codes 952 to 955 stands for one choice, for this file space or for all. Both 101 and
// 0 lead to no action, so neither a cancelled nor a plain return renames anything.
TEST(FsRename, AnswersOfThePrompt) {
  const std::pair<int, fsRenameState_t> rows[] = {{101, FSRS_NO_ACTION}, {952, FSRS_YES_THIS}, {953, FSRS_YES_ALL},
                                                  {954, FSRS_NO_THIS},   {955, FSRS_NO},       {0, FSRS_NO_ACTION}};
  for (auto [rc, want] : rows) EXPECT_EQ(fsSwitchRcToFsrs(rc), want) << rc;
}

// Builds a server table with ids counted from 1 in the order of the names. The caller releases it
// with delete_CorrSTable.
corrSTable_t* tableOf(std::initializer_list<const char*> names) {
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  uint32_t id = 1;
  for (const char* n : names) {
    fileSpaceInfo_t rec{};
    snprintf(rec.fsName, sizeof rec.fsName, "%s", n);
    rec.fsID = id++;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a table.
    EXPECT_EQ(t->AddCorrItem(&rec, nullptr, nullptr, nullptr), 0);
  }
  return t;
}

TEST(FsRename, NewNames) {
  // One byte more than the limit, for the terminating null.
  char out[FSRS_NAME_MAX + 1];
  // The suffix goes before a final delimiter, so "/data/" becomes "/data_OLD/". If that name is
  // taken, a number from 0 follows the suffix until a free name is found. A name too long for the
  // suffix loses characters from its end: 1024 characters are cut to 1020 to make room for the
  // four of "_OLD".
  struct Row {
    const char* what;
    std::initializer_list<const char*> taken;
    std::string old, want;
  } rows[] = {
      {"free", {}, "/home", "/home_OLD"},
      {"taken", {"/home_OLD"}, "/home", "/home_OLD0"},
      {"taken twice", {"/home_OLD", "/home_OLD0"}, "/home", "/home_OLD1"},
      {"final delimiter", {}, "/data/", "/data_OLD/"},
      {"final delimiter, taken", {"/data_OLD/"}, "/data/", "/data_OLD0/"},
      {"longest name", {}, "/" + std::string(1023, 'n'), "/" + std::string(1019, 'n') + "_OLD"},
  };
  for (const Row& r : rows) {
    corrSTable_t* t = tableOf(r.taken);
    ASSERT_EQ(fsPrepareNewFsName(out, r.old.c_str(), t), 0) << r.what;
    EXPECT_EQ(std::string(out), r.want) << r.what;
    delete_CorrSTable(t);
  }
  // A numbered name stays within the limit.
  std::string longest = "/" + std::string(1023, 'n');
  // This is the name the first attempt yields: 1020 characters plus "_OLD", 1024 in all. With it
  // taken, the digit needs one more place, so the old name is cut to 1019 and "_OLD0" starts at
  // offset 1019.
  std::string first = longest.substr(0, 1020) + "_OLD";
  corrSTable_t* t = tableOf({first.c_str()});
  ASSERT_EQ(fsPrepareNewFsName(out, longest.c_str(), t), 0);
  EXPECT_EQ(strlen(out), FSRS_NAME_MAX);
  EXPECT_EQ(std::string(out).substr(1019), "_OLD0");
  delete_CorrSTable(t);
  EXPECT_EQ(fsPrepareNewFsName(nullptr, "/x", nullptr), 102);
  // No table to look the names up in is refused too.
  EXPECT_EQ(fsPrepareNewFsName(out, "/x", nullptr), 102);
}

// The state comes from the file space record the server returns: code page 0x7000 gives
// FSRS_UNICODE, and otherwise the rename value decides between never (1) and check (0).
TEST(FsRename, IdAndStateOfTheFileSpace) {
  RenameSess s;
  s.unicodeEnabled = 1;
  s.features = {19};
  FsResp uni, mbNever, mb;
  uni.name = "/uni";
  uni.codePage = 0x7000;
  uni.fsID = 1;
  mbNever.name = "/never";
  mbNever.fsID = 2;
  mbNever.rename = 1;
  mb.name = "/mb";
  mb.fsID = 3;
  mb.rename = 0;
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  struct Row {
    const char* fs;
    int found;
    uint32_t id;
    fsRenameState_t state;
  } rows[] = {{"/uni", 1, 1, FSRS_UNICODE},
              {"/never", 1, 2, FSRS_MB_NEVER},
              {"/mb", 1, 3, FSRS_MB_CHECK},
              {"/absent", 0, 0, FSRS_NOT_SET}};
  for (const Row& r : rows) {
    // The script lists all three file spaces for each row, so the right one has to be picked by
    // name. "/absent" matches none of them.
    s.answers = {uni.build(), mbNever.build(), mb.build(), kEndOk};
    fileSpec_t* f = fmNewFileSpec(r.fs, "", "/x");
    // The outputs start with values no row expects. For "/absent" this proves that they are reset,
    // not just left alone.
    uint32_t id = 99;
    int found = -1;
    fsRenameState_t st = FSRS_PROMPT;
    ASSERT_EQ(fsGetFsRenameId(&s, f, &id, t, &found, &st), 0) << r.fs;
    EXPECT_EQ(found, r.found) << r.fs;
    EXPECT_EQ(id, r.id) << r.fs;
    EXPECT_EQ(st, r.state) << r.fs;
    fmDeleteFileSpec(f);
  }
  // Without unicode nothing is asked.
  s.unicodeEnabled = 0;
  // With no answers left, a query would have nothing to read, so success shows that the call
  // returns before asking.
  s.answers.clear();
  fileSpec_t* f = fmNewFileSpec("/mb", "", "/x");
  uint32_t id = 5;
  int found = 5;
  fsRenameState_t st = FSRS_PROMPT;
  EXPECT_EQ(fsGetFsRenameId(&s, f, &id, t, &found, &st), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(st, FSRS_NOT_SET);
  fmDeleteFileSpec(f);
  delete_CorrSTable(t);
}

// Compares raw bytes at any position in a sent verb, so the text also matches as the beginning of
// a longer name.
bool sentContains(const ScriptSess& s, const std::string& text) {
  for (const Bytes& v : s.sent)
    if (std::search(v.begin(), v.end(), text.begin(), text.end()) != v.end()) return true;
  return false;
}

TEST(FsRename, UpdatesOnTheServer) {
  // "/home_OLD" is already taken, which is why the renaming rows expect "/home_OLD0".
  corrSTable_t* t = tableOf({"/home_OLD"});
  fileSpec_t* f = fmNewFileSpec("/home", "", "/x");
  // Declining is also reported to the server, with the name unchanged. Nothing is sent for
  // FSRS_NO_ACTION, nor for FSRS_PROMPT, where no answer has been given yet.
  struct Row {
    fsRenameState_t state;
    const char* name;  // sent, or null for nothing sent
  } rows[] = {{FSRS_NO_THIS, "/home"},      {FSRS_NO, "/home"},           {FSRS_YES_THIS, "/home_OLD0"},
              {FSRS_YES_ALL, "/home_OLD0"}, {FSRS_SERVER_FORCE, "/home_OLD0"}, {FSRS_NO_ACTION, nullptr},
              {FSRS_PROMPT, nullptr}};
  for (const Row& r : rows) {
    // A new session per row starts with an empty sent list, so verbs of an earlier row cannot
    // satisfy or spoil the check.
    RenameSess s;
    s.unicodeEnabled = 1;
    s.answers = {kEndOk};
    EXPECT_EQ(fsUpdFilespace(&s, f, 12, t, r.state), 0) << r.state;
    if (r.name) {
      EXPECT_TRUE(sentContains(s, r.name)) << r.state;
    } else {
      EXPECT_TRUE(s.sent.empty()) << r.state;
    }
  }
  // No id or no unicode: nothing to send.
  RenameSess s;
  s.unicodeEnabled = 1;
  // The id is tested apart from unicode: here the id is 0 with unicode on, below it is 12 with
  // unicode off. Both return 0 and leave the sent list empty.
  EXPECT_EQ(fsUpdFsRenameState(&s, FSRS_ACTION_RENAME, 0, "/x"), 0);
  s.unicodeEnabled = 0;
  EXPECT_EQ(fsUpdFsRenameState(&s, FSRS_ACTION_RENAME, 12, "/x"), 0);
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(fsUpdFsRenameState(nullptr, FSRS_ACTION_RENAME, 12, "/x"), 102);
  // The server's refusal is returned.
  s.unicodeEnabled = 1;
  s.answers = {Hex("0006 13 A5 02 05")};
  EXPECT_NE(fsUpdFilespace(&s, f, 12, t, FSRS_NO), 0);
  EXPECT_EQ(fsUpdFilespace(nullptr, f, 12, t, FSRS_NO), 102);
  fmDeleteFileSpec(f);
  delete_CorrSTable(t);
}

}  // namespace
}  // namespace cutest
