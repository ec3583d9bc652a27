// The option manager and shadow copies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/optmgr.h"
#include "common/ut/envvars.h"
#include "common/ut/startup.h"
#include "opt_fixture.h"

namespace {

using opttest::check;
using opttest::names;

TEST(OptManager, FileNamesAndReadingTheUserFile) {
  char tmpl[] = "/tmp/zoroptXXXXXX";
  // mkdtemp writes the unique suffix into the array itself, so the template has to be a writable
  // local array and not a string literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  // The manager's option block is the global optionsP itself, which is why the test passes
  // optionsP to the reads and inspects its fields afterwards.
  ASSERT_EQ(optionsP, m->optmgrReturnOptBlock());
  EXPECT_EQ(m->optmgrGetOptFileName(), nullptr);
  std::string file = dir + "/u.opt";
  EXPECT_EQ(m->optmgrSetOptFileName(file.c_str()), 0);
  EXPECT_STREQ(m->optmgrGetOptFileName(), file.c_str());
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 406) << "a named file that is missing";
  {
    // The stream closes at the end of this block, so the text is on disk before the manager opens
    // the file.
    std::ofstream out(file);
    // The lines cover a comment, an empty line, an indented lower-case keyword and an upper-case
    // value. TRACEMAX has a value that is no number; the read below still gives 0 because its
    // second argument is 1.
    out << "* comment\n\nSUBDIR yes\n  zortracelisten YES\nTRACEMAX lots\n";  // prescan options are skipped
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 1), 0);
  EXPECT_EQ(optionsP->subDir, 1);
  EXPECT_EQ(optionsP->zorTraceListen, 1);
  {
    // Append mode keeps the lines written above, so the next read sees the old options and the new
    // one together.
    std::ofstream out(file, std::ios::app);
    out << "DATEFORMAT 99\n";
  }
  EXPECT_EQ(m->optmgrRead_opt(optionsP, 0), 400) << "without the skip flag prescan options are read too";
  // Setting an empty name clears the stored one: the getter goes back to a null pointer, as before
  // any name was set.
  EXPECT_EQ(m->optmgrSetOptFileName(""), 0);
  EXPECT_EQ(m->optmgrGetOptFileName(), nullptr);
  // The cleanup releases the option block but takes the pointer by value, so the global is cleared
  // by hand. Otherwise a later test would start with a dangling optionsP.
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
  delete_OptionMgrObject(nullptr);
  std::filesystem::remove_all(dir);
}

// A catalogue that cannot be set up gives its own code; the caller's buffer gets no text
// the catalogue did not report.
TEST(OptManager, CatalogueFailureLeavesTheMessageBuffer) {
  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  optionsP->language[0] = '\0';
  // The buffer starts with a known text because an empty one could not show the difference between
  // "untouched" and "cleared".
  char text[256] = "kept";
  EXPECT_NE(m->optmgrNlinit(text), 0);
  EXPECT_STREQ(text, "kept");
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
}

// What the catalogue reports goes into the store; a message text into the caller's buffer
// only when there is one.
TEST(OptManager, CatalogueReportTaken) {
  clientOptions o;
  // Value initialisation leaves info.message empty, so the first call below takes the path without
  // a text.
  nlsReturnInfo_t info{};
  snprintf(info.language, sizeof info.language, "%s", "EN_US");
  info.dateFmt = 3;
  info.timeFmt = 2;
  info.numberFmt = 5;
  char text[DS_INIT_MSG_SIZE] = "kept";
  optmgrTakeNlsInfo(&o, info, text);
  EXPECT_STREQ(o.language, "EN_US");
  EXPECT_EQ(o.dateFormat, 3);
  EXPECT_EQ(o.timeFormat, 2);
  EXPECT_EQ(o.numberFormat, 5);
  EXPECT_STREQ(text, "kept") << "no text reported, the buffer is left";
  snprintf(info.message, sizeof info.message, "%s", "catalogue note for the log");
  optmgrTakeNlsInfo(&o, info, text);
  EXPECT_STREQ(text, "catalogue note for the log");
  // The longest message the field can hold: size minus one characters, with the terminator copied
  // too. Comparing the whole string shows that the caller's buffer gets it without a cut.
  std::string longText(sizeof info.message - 1, 'm');
  memcpy(info.message, longText.c_str(), longText.size() + 1);
  optmgrTakeNlsInfo(&o, info, text);
  EXPECT_EQ(std::string(text), longText);
  optmgrTakeNlsInfo(&o, info, nullptr);  // no buffer: only the store is filled
}

TEST(OptManager, SystemFileNameActuallyUsed) {
  char tmpl[] = "/tmp/zoroptmXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // The changed variable is followed by euGetEnvironment so that the option code works with the
  // new directory. The same pair at the end of the test undoes it.
  setenv("ZOR_DIR", dir.c_str(), 1);
  euGetEnvironment(nullptr);
  {
    std::ofstream out(dir + "/zor.sys");
    out << "SERVERNAME s1\n  TCPPORT 1601\n";
  }
  int reported = 0;
  // The hook is passed as a lambda that captures nothing. It therefore reaches the local counter
  // through a static pointer, which needs no capture.
  static int* counter;
  counter = &reported;
  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, [](optError*) { ++*counter; });
  ASSERT_NE(m, nullptr);
  // No name is known until a read has located the file. Afterwards the getter gives the path that
  // was used, the ZOR_DIR directory plus /zor.sys.
  EXPECT_EQ(m->optmgrGetSysOptFileName(), nullptr);
  EXPECT_EQ(m->optmgrRead_sys(optionsP, 1), 0);
  ASSERT_NE(m->optmgrGetSysOptFileName(), nullptr);
  EXPECT_EQ(std::string(m->optmgrGetSysOptFileName()), dir + "/zor.sys");
  EXPECT_EQ(optionsP->tcpPort, 1601);
  {
    // Opened without append, the file is truncated, so the second read meets just the stanza with
    // the bad port.
    std::ofstream out(dir + "/zor.sys");
    out << "SERVERNAME s1\n  TCPPORT none\n";
  }
  EXPECT_EQ(m->optmgrRead_sys(optionsP, 1), 400);
  // A count of exactly 1 also shows that the successful read before did not call the hook.
  EXPECT_EQ(reported, 1) << "the error hook saw the failure";
  optmgrCleanUpOpt(optionsP);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
  unsetenv("ZOR_DIR");
  euGetEnvironment(nullptr);
  std::filesystem::remove_all(dir);
}

TEST(OptShadow, CloneKeepsItsOwnExplicitDomain) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("/a", "DOMAIN", 0, 1, SRC_FILE), 0);
  // domainTail marks the last explicit entry, here /a. It is set before /local is added, so /local
  // stands behind the mark.
  o.domainTail = o.domain;
  ASSERT_EQ(o.optAddDomainEntry("/local", &o.domain), 1);
  clientOptions* copy = nullptr;
  ASSERT_EQ(ouCloneOptions(&o, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // The clone's tail must point into its own list. A pointer copied as it is would still lead to
  // the node of o, and the insertion below would change the original.
  ASSERT_NE(copy->domainTail, o.domainTail);
  EXPECT_STREQ(copy->domainTail->name, "/a");
  // With domainInsertHere set, a new entry goes directly behind domainTail instead of to the end:
  // /a, /local becomes /a, /b, /local.
  copy->domainInsertHere = 1;
  ASSERT_EQ(copy->optAddDomainEntry("/b", &copy->domain), 1);
  EXPECT_EQ(names(copy->domain), (std::vector<std::string>{"/a", "/b", "/local"}));
  EXPECT_EQ(names(o.domain), (std::vector<std::string>{"/a", "/local"}));
  strcpy(copy->tcpServerAddress, "changed");
  EXPECT_STREQ(o.tcpServerAddress, "");
  EXPECT_EQ(ouResetOptions(&o, nullptr), 0);
  ouDeleteShadowOpts(&copy);
  EXPECT_EQ(copy, nullptr);
}

// The work between a clone and the reset may replace what the store owns; the
// reset must neither use released data nor lose or release the store's data twice
// (the sanitizer build checks every access).
TEST(OptShadow, ResetAfterTheWorkReplacedOwnedData) {
  // The store is on the heap because optmgrCleanUpOpt releases it at the end of the test.
  auto* o = new clientOptions;
  o->validMode = VM_ANY;
  ASSERT_EQ(o->optValidateOption("u1 u2", "USERS", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("/a,/b", "DOMAIN", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("/home/.../*", "EXCLUDE", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("1601", "TCPPORT", 0, 1, SRC_FILE), 0);
  optError e;
  optErrorReset(&e);
  e.rc = 400;
  ASSERT_EQ(o->addError(&e), 0);
  optionsP = o;

  clientOptions* saved = nullptr;
  ASSERT_EQ(ouCloneOptions(o, &saved), 0);
  // The address is remembered to tell three states apart: the object recreated by the work must
  // differ from it, and after ouResetOptions the store must hold exactly this one again.
  inclExclObj* savedIe = saved->includeExclude;
  // The work: a reset deletes and recreates the include-exclude object, a new USERS
  // text, a new domain, a new error record.
  ASSERT_EQ(o->optReset(), 0);
  o->validMode = VM_ANY;
  ASSERT_EQ(o->optValidateOption("u3", "USERS", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("/z", "DOMAIN", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("/tmp/*", "EXCLUDE", 0, 1, SRC_FILE), 0);
  o->optFreeSavedErrors();
  EXPECT_NE(o->includeExclude, savedIe);

  // What the sessions learnt meanwhile of the LAN-free path stays.
  o->lanFreePathDown = 1;

  ASSERT_EQ(ouResetOptions(o, saved), 0);
  EXPECT_EQ(o->lanFreePathDown, 1);
  // The user list is stored with a blank in front and behind, so the input "u1 u2" reads back as "
  // u1 u2 ".
  EXPECT_STREQ(o->users, " u1 u2 ");
  // Equal text at different addresses is required, since a buffer shared by both stores would be
  // released twice.
  EXPECT_NE(o->users, saved->users) << "the store owns its text again";
  EXPECT_EQ(names(o->domain), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(o->tcpPort, 1601);
  ASSERT_NE(o->savedErrors, nullptr);
  EXPECT_EQ(o->savedErrors->error.rc, 400);
  EXPECT_EQ(o->includeExclude, savedIe) << "the saved object is shared, counted";
  EXPECT_EQ(checkIncludeExclude(o->includeExclude->fileInExList, "/home/u/f", IE_FN_ALL, 1, 0), IE_MODE_EXCLUDE);
  EXPECT_EQ(checkIncludeExclude(o->includeExclude->fileInExList, "/tmp/f", IE_FN_ALL, 1, 0), 0);
  EXPECT_EQ(baCheckFsExclude("/", 1), IE_NOT_EXCLUDED) << "the file layer took the store's object";
  uint16_t code = 0;
  ASSERT_EQ(o->optGetSourceEntry(OPTID_TCPPORT, &code), 1);
  EXPECT_EQ(code, SRC_FILE);

  // The copy can go first, or the store: either order leaves the other whole.
  ouDeleteShadowOpts(&saved);
  EXPECT_STREQ(o->users, " u1 u2 ");
  // A second clone is taken to test the other order, in which the store goes first and the copy
  // must still be readable.
  ASSERT_EQ(ouCloneOptions(o, &saved), 0);
  // The file layer lets go of the include-exclude object before the store that supplied it is
  // released.
  baSetInclExclObj(nullptr);
  optionsP = nullptr;
  optmgrCleanUpOpt(o);
  EXPECT_STREQ(saved->users, " u1 u2 ");
  EXPECT_EQ(checkIncludeExclude(saved->includeExclude->fileInExList, "/home/u/f", IE_FN_ALL, 1, 0), IE_MODE_EXCLUDE);
  ouDeleteShadowOpts(&saved);
}

TEST(OptManager, HardwarePrescanWithoutAScannerFails) {
  auto* o = new clientOptions;
  // The installation directory does not exist, so there is no scanner program to start and the
  // call has to report -1.
  snprintf(o->clientDir, sizeof o->clientDir, "/nonexistent-zor-install");
  optionsP = o;
  EXPECT_EQ(executeAndParseVEP(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 115, 0, 1, nullptr,
                               nullptr),
            -1);
  // The global is cleared before the delete, so it never points at a released store.
  optionsP = nullptr;
  delete o;
}

}  // namespace
