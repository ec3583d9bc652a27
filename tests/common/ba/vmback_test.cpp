// VM lists from VMLIST texts, the restore destination of a full VM, the private staging
// folders and the element destructor of VM lists.
#include "common/ba/plugin/vmback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/vm/vmhelpers.h"
#include "common/test_files.h"

namespace {

// Each test runs with the global optionsP pointing at the fixture's own opts_, so it steers
// vmGetVMList by writing to opts_ before it calls build. The fixture owns the list that build
// makes, and entries() hands out pointers into that list, not copies.
class VmList : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = optionsP;
    optionsP = &opts_;
  }
  void TearDown() override {
    // The list is deleted while optionsP still points at opts_, then the old pointer is put back.
    // opts_ dies with the fixture, so leaving optionsP on it would give the next test a dangling
    // pointer.
    delete_LinkedList(list_);
    optionsP = saved_;
  }
  // The entries of text (restore), or the code.
  int build(const std::string& text) {
    // vmGetVMList refuses a list pointer that is not null, so the former list must go and list_ be
    // null before each call. Entries taken from an earlier build are dead after this.
    delete_LinkedList(list_);
    list_ = nullptr;
    // The copy gives the callee writable text and dies when build returns. Tests read the entries
    // after that, so an entry must not point into the text.
    std::string copy = text;
    return vmGetVMList(nullptr, copy.data(), &list_, VM_OP_RESTORE, 0);
  }
  std::vector<dsVmEntry_t*> entries() {
    std::vector<dsVmEntry_t*> v;
    // A null node asks for the first item, and a null answer ends the walk. Without a list the
    // result is an empty vector.
    for (llNode_t* n = list_ ? list_->llGetNextItem(list_, nullptr) : nullptr; n; n = list_->llGetNextItem(list_, n))
      v.push_back(static_cast<dsVmEntry_t*>(list_->llGetData(list_, n)));
    return v;
  }
  clientOptions opts_{ctCLBackup};
  clientOptions* saved_ = nullptr;
  LinkedList_t* list_ = nullptr;
};

TEST_F(VmList, NamesNodesAndFolders) {
  strcpy(opts_.vmBackDir, "/stage");
  opts_.vmBackupType = VM_TYPE_FULLVM;
  struct Want {
    const char *host, *node, *vm, *file, *letters, *full;
  };
  struct Row {
    const char* name;
    const char* text;
    // An empty want means that the call succeeds and the list has no entries. Neighbouring
    // separators make no empty entry either: the two commas in d,,e part just d and e.
    std::vector<Want> want;
  } rows[] = {
      {"a node in brackets and an address",
       "vm1.dept1[NODE1], 10.1.2.3",
       {{"vm1.dept1", "NODE1", "vm1", "/stage/filelevel/vm1", "/stage/filelevel/vm1/letters", "/stage/fullvm/vm1"},
        {"10.1.2.3", "10", "10.1.2.3", "/stage/filelevel/10.1.2.3", "/stage/filelevel/10.1.2.3/letters",
         "/stage/fullvm/10.1.2.3"}}},
      {"every separator, in order",
       "a\tb'c\"d,,e",
       {{"a", "a", "a", "/stage/filelevel/a", "/stage/filelevel/a/letters", "/stage/fullvm/a"},
        {"b", "b", "b", "/stage/filelevel/b", "/stage/filelevel/b/letters", "/stage/fullvm/b"},
        {"c", "c", "c", "/stage/filelevel/c", "/stage/filelevel/c/letters", "/stage/fullvm/c"},
        {"d", "d", "d", "/stage/filelevel/d", "/stage/filelevel/d/letters", "/stage/fullvm/d"},
        {"e", "e", "e", "/stage/filelevel/e", "/stage/filelevel/e/letters", "/stage/fullvm/e"}}},
      {"the last bracket names the node, cut at its last closing bracket",
       "x[y][NODE]Z]",
       {{"x[y]", "NODE]Z", "x[y]", "/stage/filelevel/x[y]", "/stage/filelevel/x[y]/letters",
         "/stage/fullvm/x[y]"}}},
      {"an unclosed bracket", "host.a[N", {{"host.a", "N", "host", "/stage/filelevel/host", "/stage/filelevel/host/letters", "/stage/fullvm/host"}}},
      {"blanks only", "  \t ", {}},
      {"empty", "", {}},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(build(r.text), 0) << r.name;
    std::vector<dsVmEntry_t*> got = entries();
    // A wrong count has to stop the test here, because the loop below indexes want by the position
    // in got.
    ASSERT_EQ(got.size(), r.want.size()) << r.name;
    for (size_t i = 0; i < got.size(); ++i) {
      const dsVmEntry_t& e = *got[i];
      const Want& w = r.want[i];
      EXPECT_STREQ(e.viEntry.hostAddress, w.host) << r.name << " #" << i;
      EXPECT_STREQ(e.nodeName, w.node) << r.name << " #" << i;
      EXPECT_STREQ(e.viEntry.vmName, w.vm) << r.name << " #" << i;
      EXPECT_STREQ(e.vmMountpointDirString, w.file) << r.name << " #" << i;
      EXPECT_STREQ(e.vmMountpointDirStringfilelevel, w.letters) << r.name << " #" << i;
      EXPECT_STREQ(e.vmMountpointDirStringFullVm, w.full) << r.name << " #" << i;
      // From here on the expected values are the same for every row, as they do not come from the
      // text. vmBackupType repeats the option set at the top of the test.
      EXPECT_EQ(e.vmFinalRC, VM_RC_LISTED);
      EXPECT_EQ(e.vmFinalRCInternal, 0);
      EXPECT_EQ(e.vmSelected, 1);
      EXPECT_EQ(e.vmBackupType, VM_TYPE_FULLVM);
      EXPECT_EQ(e.platformType, 0);
      EXPECT_STREQ(e.viEntry.connectionState, "connected");
      EXPECT_EQ(e.viEntry.changeTrackingEnabled, 2);
      EXPECT_STREQ(e.viEntry.guestToolsState, "guestToolsNotRunning");
      EXPECT_STREQ(e.viEntry.snapshotName, "KVT-VM Snapshot");
      EXPECT_EQ(e.viEntry.vmPowerState, 0xFF);
      // These pointers start out null, so an entry that was only listed owns nothing through them.
      // TheDestructorFreesWhatTheEntryOwns fills them by hand.
      EXPECT_EQ(e.vmFSListP, nullptr);
      EXPECT_EQ(e.vmDomainList, nullptr);
      EXPECT_EQ(e.wmiVm, nullptr);
    }
  }
}

TEST_F(VmList, VmNameOptionAndNoStagingBase) {
  strcpy(opts_.vmBackDir, "/stage");
  strcpy(opts_.vmName, "renamed");
  ASSERT_EQ(build("vm1"), 0);
  // The vmName option replaces the name in the fullvm folder only; the filelevel folder keeps the
  // name from the list.
  EXPECT_STREQ(entries()[0]->vmMountpointDirStringFullVm, "/stage/fullvm/renamed");
  EXPECT_STREQ(entries()[0]->vmMountpointDirString, "/stage/filelevel/vm1");
  // The folders are worked out when the list is built, so the changed option needs a new build.
  // With no base all three strings stay empty, rather than becoming paths from the root such as
  // /fullvm/vm1.
  opts_.vmBackDir[0] = '\0';
  ASSERT_EQ(build("vm1"), 0);
  EXPECT_STREQ(entries()[0]->vmMountpointDirString, "");
  EXPECT_STREQ(entries()[0]->vmMountpointDirStringfilelevel, "");
  EXPECT_STREQ(entries()[0]->vmMountpointDirStringFullVm, "");
}

TEST_F(VmList, LimitsAndRefusals) {
  // 254 characters fit; 255 are refused whole, never cut.
  ASSERT_EQ(build(std::string(254, 'v')), 0);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(strlen(entries()[0]->viEntry.hostAddress), 254u);
  // The valid name in front does not save the call: one name that is too long makes the whole text
  // fail.
  EXPECT_EQ(build("ok " + std::string(255, 'v')), RC_INVALID_PARM);
  // A staging folder that would not fit its member is refused too.
  memset(opts_.vmBackDir, 'b', 1000);
  // memset writes no terminator, so these two lines turn the filler into an absolute path of 1000
  // characters. With /filelevel/ and the name of 100 it comes to 1111, and /letters makes it 1119.
  // The name alone is well under the limit of 254, so the refusal comes from the path.
  opts_.vmBackDir[0] = '/';
  opts_.vmBackDir[1000] = '\0';
  EXPECT_EQ(build(std::string(100, 'n')), RC_INVALID_PARM);
  // Emptied so that no refusal below can be due to the length of a folder.
  opts_.vmBackDir[0] = '\0';
  // Only a restore builds a list here; the others need the discovery transport.
  std::string text = "vm1";
  LinkedList_t* other = nullptr;
  for (int op : {int{VM_OP_BACKUP}, int{VM_OP_QUERY}, 0, 7})
    EXPECT_EQ(vmGetVMList(nullptr, text.data(), &other, op, 0), RC_NOT_SUPPORTED) << op;
  // None of the refused operations may leave a list behind in the caller's pointer.
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(vmGetVMList(nullptr, nullptr, &other, VM_OP_RESTORE, 0), RC_INVALID_PARM);
  // A second call with the list already given.
  ASSERT_EQ(build(""), 0);
  // Empty text still makes a list object, just one without items. The next call needs exactly
  // that: a pointer that is not null.
  ASSERT_NE(list_, nullptr);
  EXPECT_EQ(list_->llGetNumItems(list_), 0u);
  EXPECT_EQ(vmGetVMList(nullptr, text.data(), &list_, VM_OP_RESTORE, 0), RC_INVALID_PARM);
  EXPECT_EQ(vmGetVMList(nullptr, text.data(), nullptr, VM_OP_RESTORE, 0), RC_INVALID_PARM);
}

TEST_F(VmList, TheDestructorFreesWhatTheEntryOwns) {
  ASSERT_EQ(build("vm1"), 0);
  dsVmEntry_t* e = entries()[0];
  e->vmFSListP = new_LinkedList(StandardFreeDestructor, 0);
  // The list gets a destructor for its items, so the items are heap copies made by StrDup and not
  // literals.
  e->vmFSListP->llInsertAtBottom(e->vmFSListP, StrDup("fs1"));
  e->viEntry.vmDiskListP = new_LinkedList(StandardFreeDestructor, 0);
  e->viEntry.vmDiskListP->llInsertAtBottom(e->viEntry.vmDiskListP, StrDup("[ds1] vm1/vm1.vmdk"));
  // The 4 extra bytes hold the three characters of /fs and the terminating null, whatever room the
  // struct itself has for the name.
  auto* d = static_cast<DomainEntryList*>(ZORCALLOC(1, sizeof(DomainEntryList) + 4));
  strcpy(d->name, "/fs");
  e->vmDomainList = d;
  // This member comes from new while the domain list comes from ZORCALLOC, so the entry's
  // destructor has to release each in its own way.
  e->wmiVm = new WMIVM;
  // Called directly, the destructor must accept null. The filled entry itself is freed later, when
  // TearDown deletes the list.
  dsVmVMEntryFreeEnum(nullptr);
  // The leak checker of the sanitizer build watches what the list's delete leaves.
}

TEST(VmDestination, FromTheDestinationOrTheStagingBase) {
  clientOptions opts(ctCLBackup);
  clientOptions* saved = optionsP;
  optionsP = &opts;
  strcpy(opts.vmBackDir, "/stage");
  // A nonzero noDate leaves out the dated folder. An empty dest takes its base from vmBackDir, so
  // vm1 becomes /stage plus /fullvm/ plus vm1 and a closing slash.
  struct Row {
    const char* name;
    const char* vm;
    const char* dest;
    int noDate;
    const char* want;
  } rows[] = {
      {"empty destination, no date folder", "vm1", "", 1, "/stage/fullvm/vm1/"},
      {"one leading slash of the name is skipped", "/vm1", "", 1, "/stage/fullvm/vm1/"},
      {"only one", "//vm1", "", 1, "/stage/fullvm//vm1/"},
      {"a destination without its trailing slash", "vm1", "/restore/", 1, "/restore/fullvm/vm1/"},
      {"a destination as given", "vm1", "/restore", 1, "/restore/fullvm/vm1/"},
  };
  for (const Row& r : rows) {
    // dest is both input and output: it brings the base in and takes the whole folder back. It is
    // therefore a full-sized buffer, filled afresh for each row.
    char dest[VM_DEST_MAX];
    strcpy(dest, r.dest);
    std::string vm = r.vm;
    ASSERT_EQ(vmGetRestoreDestination(nullptr, vm.data(), dest, r.noDate), 0) << r.name;
    EXPECT_STREQ(dest, r.want) << r.name;
  }
  char dest[VM_DEST_MAX] = "/r";
  char vm[] = "vm2";
  ASSERT_EQ(vmGetRestoreDestination(nullptr, vm, dest, 0), 0);
  std::string got = dest;
  const std::string head = "/r/fullvm/vm2/RESTORE_DATE_";
  ASSERT_EQ(got.compare(0, head.size(), head), 0) << got;
  // RESTORE_DATE_YYYY_MM_DD[hh-mm-ss]/
  const std::string tail = got.substr(head.size());
  // The sample lends only its length, 21 characters, since the real time is not known here. The
  // check also keeps the fixed positions read below within the string.
  ASSERT_EQ(tail.size(), std::string("2026_12_27[22-41-59]/").size()) << got;
  for (size_t i : {4u, 7u}) EXPECT_EQ(tail[i], '_') << got;
  EXPECT_EQ(tail[10], '[');
  EXPECT_EQ(tail[13], '-');
  EXPECT_EQ(tail[16], '-');
  EXPECT_EQ(tail.substr(19), "]/");
  EXPECT_EQ(vmGetRestoreDestination(nullptr, nullptr, dest, 1), RC_INVALID_PARM);
  EXPECT_EQ(vmGetRestoreDestination(nullptr, vm, nullptr, 1), RC_INVALID_PARM);
  // An empty VMBACKDIR takes the fixed default, written back, whatever TMPDIR says.
  const char* oldTmp = getenv("TMPDIR");
  // setenv may invalidate the text getenv returned, so the value is copied first. Later oldTmp
  // only tells whether the variable was set.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", "/var/tmp", 1);
  // With both the option and dest empty, the base can only come from the default.
  opts.vmBackDir[0] = '\0';
  dest[0] = '\0';
  ASSERT_EQ(vmGetRestoreDestination(nullptr, vm, dest, 1), 0);
  EXPECT_STREQ(opts.vmBackDir, "/tmp/kvtvmbackup");
  EXPECT_EQ(std::string(dest), "/tmp/kvtvmbackup/fullvm/vm2/");
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  optionsP = saved;
}

TEST(VmStaging, FoldersOfThisUserWithoutLinksAtOrBelowTheBase) {
  TestTempDir tmp("zorvmstage");
  const std::string base = tmp.file("base");
  // Made with every level.
  ASSERT_EQ(vmMakeStagingPath(base.c_str(), (base + "/fullvm/").c_str()), 0);
  for (const std::string& level : {base, base + "/fullvm"}) {
    struct stat st {};
    // lstat does not follow links, so a link standing in for a folder would fail the S_ISDIR
    // check.
    ASSERT_EQ(lstat(level.c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
  }
  EXPECT_EQ(vmMakeStagingPath(base.c_str(), (base + "/fullvm/").c_str()), 0) << "a second call finds them";
  // A link above the base is the user's own way there; the base itself a link is not.
  ASSERT_EQ(symlink(tmp.path().c_str(), tmp.file("link").c_str()), 0);
  // The link leads to the temporary folder itself, so link/other is really other inside it, which
  // the access check confirms through the direct path.
  const std::string viaLink = tmp.file("link") + "/other";
  EXPECT_EQ(vmMakeStagingPath(viaLink.c_str(), (viaLink + "/fullvm/").c_str()), 0);
  EXPECT_EQ(access((tmp.path() + "/other/fullvm").c_str(), F_OK), 0);
  EXPECT_EQ(vmMakeStagingPath(tmp.file("link").c_str(), (tmp.file("link") + "/fullvm/").c_str()), VM_RC_STAGING);
  // A link, a folder others may write to, or a file at or below the base.
  ASSERT_EQ(symlink(tmp.path().c_str(), (base + "/fullvm/x").c_str()), 0);
  // The base was accepted above, so it is the link x below it that causes the refusal, even though
  // x is not the last level.
  EXPECT_EQ(vmMakeStagingPath(base.c_str(), (base + "/fullvm/x/y").c_str()), VM_RC_STAGING);
  const std::string open = tmp.file("open");
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, so chmod is needed to make the folder really writable
  // for others.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  EXPECT_EQ(vmMakeStagingPath(open.c_str(), (open + "/fullvm").c_str()), VM_RC_STAGING);
  ASSERT_TRUE(testWriteFile(tmp.file("file"), "x"));
  EXPECT_EQ(vmMakeStagingPath(tmp.file("file").c_str(), (tmp.file("file") + "/fullvm").c_str()), VM_RC_STAGING);
}

// The staging base of an empty VMBACKDIR is one fixed folder, whatever TMPDIR says, so
// that the backup and the restore of a VM find the same staging area.
TEST(VmStaging, TheDefaultBaseIsTheFixedFolder) {
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  char out[1024];
  for (const char* tmpdir : {"/var/tmp/", "relative", ""}) {
    SCOPED_TRACE(tmpdir);
    // The empty row stands for TMPDIR not being set at all, not for a variable with an empty
    // value.
    if (*tmpdir)
      setenv("TMPDIR", tmpdir, 1);
    else
      unsetenv("TMPDIR");
    vmDefaultBackDir(out, sizeof out);
    EXPECT_STREQ(out, "/tmp/kvtvmbackup");
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
