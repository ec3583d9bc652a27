// The commands and operations this platform refuses, in one table: each row's standard
// output, standard error and result, in this process (the exact code of the front end
// or operation) and, where the row is a command, through zorc against the stand-in (its
// exit code).  The VM set-up rows run with a password file of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcmain.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqvm.h"
#include "client/clc/zrcrefuse.h"
#include "client/clc/zrctop.h"
#include "common/ba/snap/krnback.h"
#include "common/ba/restore/restvm.h"
#include "common/ba/plugin/vmback.h"
#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/com/pswd/pspswd.h"
#include "common/unx/pssmall.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/llist.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "tests/common/opt/console_pty.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// A signed-on session that answers what the front ends read.
class SignedOnSess : public Sess_o {
 public:
  // The answers are fixed and the setters store nothing, so no row can change what a later row
  // finds in the session.
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return ""; }
  int sessSetString(int, const char*) override { return 0; }
  uint8_t sessGetUint8(int) override { return 0; }
  bool sessGetBool(int) override { return false; }
  int sessSetBool(int, bool) override { return 0; }
  // True for every function number but 31, so the front ends see a server that lacks that one
  // function.
  bool sessTestFuncMap(int f) override { return f != 31; }
  int sessGetState() override { return sSignedOn; }
  int sessClose() override { return 0; }
};

// The two streams are kept apart so that the right message on the wrong stream still fails a row.
struct Streams {
  std::string out, err;
};

// Standard output and standard error of fn, apart.
Streams capture(const std::function<void()>& fn) {
  Streams s;
  capturedApart(fn, &s.out, &s.err);
  return s;
}

using Text = std::function<std::string()>;

// Rows are filled by position, so a new field belongs at the end with a default, as after and
// stanza have. check() skips a null prepare, call or after, but it calls out and err without
// asking, so a row that expects no text passes none and not nullptr.
struct Row {
  const char* name;
  std::vector<std::string> args;              // a command: parsed here and run by zorc; else empty
  std::function<void(clientOptions*)> prepare;  // options and files before the call
  std::function<int(Sess_o*)> call;           // what runs in this process
  // Functions rather than strings: the expected text is made at the moment of comparison, when the
  // catalogue is loaded and the row's call has run.
  Text out, err;
  // This code and the exit code are separate expectations: BACKUP VAPP without ASNODENAME returns
  // 6635 here and leaves zorc with 12. The result is not compared when call is null.
  int result;    // of the call
  int exitCode;  // zorc's, for a command; kNoRun: this process only
  // Runs after the comparisons, even when they failed, so a row can also undo here what its
  // prepare changed.
  std::function<void(const clientOptions*)> after = nullptr;
  std::string stanza = "";  // option lines zorc reads for the command, as prepare sets them here
};

// An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
constexpr int kNoRun = -1;

std::string none() { return ""; }

// A row can be tried twice: called in this process with the options set by hand, and typed to the
// real zorc against the server. The two halves share no memory, so a setting made by prepare has
// to be repeated for zorc in the row's arguments or its stanza.
class Refusals : public InstalledSuite<Refusals> {
 protected:
  // NODE2 is defined here, with a proxy line that ties it to NODE1, because rows pass
  // -asnodename=NODE2 to zorc.
  static void SetUpTestSuite() { StartSuite("zorcrefuse", "node NODE2\nproxy NODE2 NODE1\nadd_funcbits 33\n"); }
  void SetUp() override {
    InstalledSuite::SetUp();
    // Made only if the process has none yet. TearDown clears the codes it has gathered but leaves
    // the object for the next test.
    if (!gRC) gRC = GlobalRC::Instance();
    InitZorcCB(&zorcCB, 0);
  }
  // The options and control block of a fresh command; the command line parsed when given.
  void fresh(const std::vector<std::string>& args) {
    // The operands are released while the control block still points to them, and only then is it
    // set up again. Test flags and options are renewed as well, since a setting left from an
    // earlier row could change which check refuses first.
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
    trClearTestFlags();
    delete optionsP;
    // The old options object is gone from here on. That is why check() calls fresh() first and
    // hands optionsP to prepare afterwards.
    optionsP = new clientOptions(ctCLBackup);
    zorcCB.sess = &sess_;
    if (args.empty()) return;
    std::string line;
    // Words are joined with one blank and without quoting: {"backup", "vapp", "a"} becomes "backup
    // vapp a". An argument with a blank in it would read as two words.
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    // The control block gets a copy of its own, because line ends with this function.
    zorcCB.cmdLine = StrDup(line.c_str());
    Streams s = capture([&] { ASSERT_EQ(clcParseCmdLine(0, nullptr, 1), 0) << line; });
    // Parsing has to be silent. Anything the parser says is caught here and does not mix with the
    // output of the row's call.
    EXPECT_EQ(s.out + s.err, "") << line;
  }
  void check(const Row& r) {
    SCOPED_TRACE(r.name);
    fresh(r.args);
    if (r.prepare) r.prepare(optionsP);
    if (r.call) {
      // A starting value that no row expects, so it cannot pass for a result.
      int rc = -12345;
      Streams s = capture([&] { rc = r.call(&sess_); });
      EXPECT_EQ(s.out, r.out());
      EXPECT_EQ(s.err, r.err());
      EXPECT_EQ(rc, r.result);
      if (r.after) r.after(optionsP);
    }
    // Ends the flags a prepare has set, such as ADLDAPNTDSPATH. It stands before the return below
    // so that rows without a zorc run are covered too.
    trClearTestFlags();
    if (r.args.empty() || r.exitCode == kNoRun) return;
    std::vector<std::string> args = r.args;
    args.push_back("-password=secret1");
    // zorc is another process and cannot see optionsP, so its settings go through this option
    // file. The plain file is written back after the run; otherwise the next row would inherit the
    // stanza.
    inst_->Options(srv_->port(), r.stanza);
    Result got = inst_->Run(args);
    inst_->Options(srv_->port(), "");
    const std::string out = MaskDates(got.out), want = MaskDates(r.out());
    // zorc prints a banner first, so the expected text is compared with the end of the output
    // only. The size test has to come first: with an output shorter than the expected text the
    // unsigned subtraction would wrap around.
    EXPECT_TRUE(out.size() >= want.size() && out.compare(out.size() - want.size(), want.size(), want) == 0)
        << "zorc printed: " << got.out << got.err;
    // Standard error is compared whole, with no allowance for text before the message.
    EXPECT_EQ(got.err, r.err());
    EXPECT_EQ(got.code, r.exitCode) << got.out << got.err;
  }
  void TearDown() override {
    clcFreeOperands(&zorcCB);
    InitZorcCB(&zorcCB, 1);
    // sess_ belongs to the fixture and dies with the test, while zorcCB is global, so the pointer
    // must not stay behind.
    zorcCB.sess = nullptr;
    trClearTestFlags();
    gRC->clearAllRC();
  }
  SignedOnSess sess_;
};

int backupVApp(Sess_o* s) { return ZrcBackupVAPP(s); }
int restoreVApp(Sess_o* s) { return ZrcRestoreVApp(s); }

TEST_F(Refusals, VAppCommands) {
  const std::vector<std::string> node = {"-asnodename=NODE2"};
  // Works on a copy of the first list: {"backup", "vapp"} with node gives backup vapp
  // -asnodename=NODE2, and node itself can be used again.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // The rows show which number goes with which name: 1 FULLVM, 2 FILE, 3 HYPERVFULL, 4 HYPERVINCR,
  // and 0 for unset. This process gets the number, zorc the name in the stanza.
  auto type = [](int t) { return [t](clientOptions* o) { o->vmBackupType = t; }; };
  // The rows pin down the order of the checks. BACKUP VAPP without ASNODENAME gives 2247 although
  // the type is unset too. RESTORE VAPP looks at its operands first, so with neither an operand
  // nor ASNODENAME it gives 2807. The rows that quote Undefined have no type name to put in an
  // option file and run in this process only. "%s%n%d" has to come back unchanged, which shows
  // that an operand is inserted as data and not read as a format.
  const Row rows[] = {
      {"BACKUP VAPP checks ASNODENAME first", {"backup", "vapp"}, type(0), backupVApp,
       [] { return Msg(2247); }, none, 6635, 12, nullptr, "   VMBACKUPTYPE FILE\n"},
      {"an unset VMBACKUPTYPE is quoted Undefined", with({"backup", "vapp"}, node), type(0), backupVApp,
       [] { return Msg(1624, "Undefined", "VMBACKUPTYPE", "backup vapp"); }, none, 109, kNoRun},
      {"FILE is quoted FILE", with({"backup", "vapp"}, node), type(2), backupVApp,
       [] { return Msg(1624, "FILE", "VMBACKUPTYPE", "backup vapp"); }, none, 109, 12, nullptr,
       "   VMBACKUPTYPE FILE\n"},
      {"HYPERVINCR has a name of its own", with({"backup", "vapp"}, node), type(4), backupVApp,
       [] { return Msg(1624, "HYPERVINCR", "VMBACKUPTYPE", "backup vapp"); }, none, 109, 12, nullptr,
       "   VMBACKUPTYPE HYPERVINCR\n"},
      {"a value past the names reads no further", with({"backup", "vapp"}, node), type(5000), backupVApp,
       [] { return Msg(1624, "Undefined", "VMBACKUPTYPE", "backup vapp"); }, none, 109, kNoRun},
      {"two operands", with({"backup", "vapp", "a", "b"}, node), type(1), backupVApp,
       [] { return Msg(2807, "BACKUP VAPP") + "\n"; }, none, 109, 12, nullptr, "   VMBACKUPTYPE FULLVM\n"},
      {"no MODE: IFIncr, then the cloud-director start", with({"backup", "vapp"}, node), type(1), backupVApp,
       [] { return Msg(1632, "mode", "IFIncr") + Msg(2229); }, none, 906, 12,
       [](const clientOptions*) { EXPECT_EQ(zorcCB.mode, MODE_IFINCREMENTAL); }, "   VMBACKUPTYPE FULLVM\n"},
      {"MODE IFFULL and one operand: the start alone",
       with({"backup", "vapp", "app1"}, {"-asnodename=NODE2", "-mode=iffull"}), type(1), backupVApp,
       [] { return Msg(2229); }, none, 906, 12, [](const clientOptions*) { EXPECT_EQ(zorcCB.mode, MODE_IFFULL); },
       "   VMBACKUPTYPE FULLVM\n"},
      {"RESTORE VAPP without an operand", {"restore", "vapp"}, nullptr, restoreVApp,
       [] { return Msg(11151) + Msg(2807, "RESTORE VAPP") + Msg(11281); }, none, 109, 12},
      {"RESTORE VAPP with two operands and ASNODENAME", with({"restore", "vapp", "a", "b"}, node), nullptr,
       restoreVApp, [] { return Msg(11151) + Msg(2807, "RESTORE VAPP") + Msg(11281); }, none, 109, 12},
      {"RESTORE VAPP without ASNODENAME", {"restore", "vapp", "org1"}, nullptr, restoreVApp,
       [] { return Msg(11151) + Msg(2247); }, none, 6635, 12},
      {"the operand reaches the parser as typed", with({"restore", "vapp", "Org1,VDC-a,App_1"}, node), nullptr,
       restoreVApp, [] { return Msg(11151) + Msg(1647, "Org1,VDC-a,App_1"); }, none, 906, 12},
      {"an operand with format characters is quoted as it is", with({"restore", "vapp", "%s%n%d"}, node), nullptr,
       restoreVApp, [] { return Msg(11151) + Msg(1647, "%s%n%d"); }, none, 906, 12},
      {"a long operand is quoted whole", with({"restore", "vapp", std::string(900, 'o')}, node), nullptr,
       restoreVApp, [] { return Msg(11151) + Msg(1647, std::string(900, 'o').c_str()); }, none, 906, 12},
      {"under QUIET no 11151", with({"restore", "vapp", "x"}, {"-asnodename=NODE2", "-quiet"}), nullptr,
       restoreVApp, [] { return Msg(1647, "x"); }, none, 906, 12},
  };
  for (const Row& r : rows) check(r);
}

TEST_F(Refusals, SnapshotProductAndShadowCopyCommands) {
  // Where call is null, the row runs through zorc alone and its result number is not compared.
  // Where args is empty, it runs in this process alone and its exit code is not used. The same VSS
  // commands change from -1 and 12 to 0 and 0 once the VSSCLC flag is given, and print a fixed
  // sentence instead of a catalogue message.
  const Row rows[] = {
      {"BACKUP KESTRANE", {"backup", "kestrane"}, nullptr, [](Sess_o* s) { return ZrcBackupKestrane(s); },
       [] { return Msg(7916, -1); }, [] { return Msg(1184, "BACKUP KESTRANE"); }, -1, 12},
      {"ARCHIVE KESTRANE names BACKUP KESTRANE too", {"archive", "kestrane"}, nullptr,
       [](Sess_o* s) { return ZrcArchiveKestrane(s); }, [] { return Msg(7916, -1); },
       [] { return Msg(1184, "BACKUP KESTRANE"); }, -1, 12},
      {"BACKUP VSS", {"backup", "vss"}, nullptr, [](Sess_o* s) { return ZrcBackupVSS(s); },
       [] { return Msg(1138, "BACKUP"); }, none, -1, 12},
      {"RESTORE VSS", {"restore", "vss"}, nullptr, [](Sess_o* s) { return ZrcRestoreVSS(s); },
       [] { return Msg(1138, "RESTORE"); }, none, -1, 12},
      {"BACKUP VSS with VSSCLC", {"backup", "vss", "-testflags=vssclc"}, nullptr,
       [](Sess_o* s) { return ZrcBackupVSS(s); },
       [] { return std::string("The BACKUP VSS function is only implemented for Windows Server 2003.\n"); }, none,
       0, 0},
      {"RESTORE VSS with VSSCLC", {"restore", "vss", "-testflags=vssclc"}, nullptr,
       [](Sess_o* s) { return ZrcRestoreVSS(s); },
       [] { return std::string("The Restore VSS function is only implemented for Windows Server 2003.\n"); }, none,
       0, 0},
      {"the shell's BACKUP VM", {"backup", "vm"}, nullptr, nullptr, none,
       [] { return Msg(1184, "BACKUP VM"); }, 906, 12},
      {"the shell's RESTORE VM", {"restore", "vm"}, nullptr, nullptr, none,
       [] { return Msg(1184, "RESTORE VM"); }, 4321, 12},
      {"RESTORE VM of a HYPERVFULL backup", {"restore", "vm", "-vmbackuptype=hypervfull"}, nullptr, nullptr,
       [] { return Msg(2689, "RESTORE", "VM"); }, none, -1, 12},
      {"RESTORE VM of a HYPERVINCR backup", {"restore", "vm"}, nullptr, nullptr,
       [] { return Msg(2689, "RESTORE", "VM"); }, none, -1, 12, nullptr, "   VMBACKUPTYPE HYPERVINCR\n"},
      {"the product's preparation leaves its outputs", {}, nullptr,
       [](Sess_o* s) {
         // These pointers are marks, not lists, and must not be followed. The refusal has to leave
         // the outputs of krnBackupInit alone; the marks, the text "keep" and the counts are
         // looked at afterwards to show that it did.
         DString* lists[3] = {reinterpret_cast<DString*>(1), reinterpret_cast<DString*>(2),
                              reinterpret_cast<DString*>(3)};
         char repo[8] = "keep";
         int counts[3] = {7, 8, 9};
         int rc = krnBackupInit(s, 1, lists[0], lists[1], lists[2], repo, counts[0], counts[1], counts[2]);
         EXPECT_EQ(lists[0], reinterpret_cast<DString*>(1));
         EXPECT_EQ(lists[2], reinterpret_cast<DString*>(3));
         EXPECT_STREQ(repo, "keep");
         // 7 + 8 + 9 = 24, so a change to any one of the counts shows in the sum.
         EXPECT_EQ(counts[0] + counts[1] + counts[2], 24);
         return rc;
       },
       none, [] { return Msg(1184, "BACKUP KESTRANE"); }, -1, 0},
      {"a product dismount without a mount point says nothing", {}, nullptr,
       [](Sess_o*) { return krnEndOffloadMount(nullptr); }, none, none, -1, 0},
      {"a product dismount asks for the access object once", {}, nullptr,
       [](Sess_o*) { return krnEndOffloadMount("/mnt/k1"); }, none, [] { return Msg(1184, "BACKUP KESTRANE"); },
       -1, 0},
      {"the directory database restore", {}, nullptr,
       [](Sess_o* s) {
         char where[16] = "";
         return ZrcRestoreADDatabase(s, where);
       },
       none, none, 906, 0},
      {"the directory object restore", {}, nullptr, [](Sess_o* s) { return ZrcRestoreADObjects(s); }, none, none,
       906, 0},
      {"the deleted directory object restore", {}, nullptr,
       [](Sess_o* s) { return ZrcRestoreTombstoneObjects(s); }, none, none, 906, 0},
      {"the Hyper-V VM restore", {}, nullptr, [](Sess_o*) { return vmHyperVRestoreVM(nullptr, nullptr); }, none,
       none, 906, 0},
      {"the other VM restore", {}, nullptr, [](Sess_o*) { return vmVMwareRestoreVM(nullptr, nullptr); }, none, none,
       906, 0},
      {"the vApp restore", {}, nullptr, [](Sess_o*) { return vmRestoreVAPP(nullptr, nullptr); }, none, none, 906, 0},
  };
  for (const Row& r : rows) check(r);
}

TEST_F(Refusals, VmVAppAndDirectoryQueries) {
  auto type = [](int t) { return [t](clientOptions* o) { o->vmBackupType = t; }; };
  // Sets the option without the parser. The QUERY VAPP * row then expects message 2192 with an
  // empty node name, while the same query typed to zorc with -asnodename quotes NODE2.
  auto asNode = [](clientOptions* o) { snprintf(o->asNodeName, sizeof o->asNodeName, "NODE2"); };
  auto adLocation = [](int where, bool given, const char* flag = nullptr) {
    // The lambda copies the pointer to the flag's name, not the text; the rows pass literals,
    // which outlive it. The flag stays on during the call and is cleared by check() afterwards.
    return [=](clientOptions*) {
      zorcCB.adLocation = where;
      zorcCB.adLocationGiven = given;
      if (flag) trProcTestFlags(flag);
    };
  };
  auto queryVApp = [](Sess_o* s) { return QueryVAppBackup(s); };
  // Two operands the parser would refuse, put in by hand and taken out after the call.
  static char first[] = "a", second[] = "b";
  // Static, because zorcCB holds a pointer to the array from prepare until dropOperands, long
  // after the lambda that set it has returned. A null pointer closes the list in addition to
  // opCount.
  static char* two[] = {first, second, nullptr};
  auto twoOperands = [](int t) {
    return [t](clientOptions* o) {
      o->vmBackupType = t;
      snprintf(o->asNodeName, sizeof o->asNodeName, "NODE2");
      zorcCB.operands = two;
      zorcCB.opCount = 2;
    };
  };
  auto dropOperands = [](const clientOptions*) {
    // The next fresh() or TearDown calls clcFreeOperands, which must not find these static arrays
    // still in the control block.
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
  };
  auto queryVm = [](Sess_o* s) { return QueryVmBackup(s); };
  auto restoreAd = [](const char* operand) {
    return [operand](Sess_o* s) {
      // A null operand stays null and "" arrives as an empty string, so both ways of giving no
      // operand can be tried. The local copy provides the writable char* the function takes.
      std::string o = operand ? operand : "";
      return RestoreActiveDirectory(s, operand ? &o[0] : nullptr);
    };
  };
  auto queryAd = [](const char* filter) {
    return [filter](Sess_o* s) {
      // Null and "" are kept distinct here too; with the server as location, both have to end in
      // message 5824.
      std::string f = filter ? filter : "";
      return QueryActiveDirectory(s, filter ? &f[0] : nullptr);
    };
  };
  const std::string hyperV = "   VMBACKUPTYPE HYPERVFULL\n";
  // The exit code does not simply follow the result. SHOW VCDMAP returns 6635 or 400 here and
  // leaves zorc with 0, and so does the query of one vApp with its 906, whereas the 906 of SHOW
  // VAPP becomes 12. In the Hyper-V listing the argument 1 drops message 9305 for a pattern but
  // keeps the code 109.
  const Row rows[] = {
      {"QUERY VAPP without ASNODENAME", {"query", "vapp", "org1"}, nullptr, queryVApp, [] { return Msg(2247); },
       none, 6635, 12},
      {"QUERY VAPP without an operand", {"query", "vapp", "-asnodename=NODE2"}, nullptr, queryVApp,
       [] { return Msg(2807, "QUERY VApp") + Msg(11281); }, none, -1, 12},
      {"QUERY VAPP with two operands", {}, twoOperands(0), queryVApp,
       [] { return Msg(2807, "QUERY VApp") + Msg(11281); }, none, -1, kNoRun, dropOperands},
      {"QUERY VAPP * has no organisation mapping", {"query", "vapp", "*"}, asNode, queryVApp,
       [] { return Msg(2192, ""); }, none, 400, kNoRun},
      {"QUERY VAPP * through zorc names the node", {"query", "vapp", "*", "-asnodename=NODE2"}, nullptr, nullptr,
       [] { return Msg(2192, "NODE2"); }, none, 400, 12},
      {"QUERY VAPP of one vApp: the parser's code", {"query", "vapp", "org1,vdc1,app1", "-asnodename=NODE2"},
       nullptr, queryVApp, none, none, 906, 0},
      {"SHOW VAPP", {"show", "vapp"}, nullptr, [](Sess_o* s) { return ShowVAPP(s); },
       [] { return Msg(2229); }, none, 906, 12},
      {"SHOW VCDMAP without ASNODENAME", {"show", "vcdmap"}, nullptr, [](Sess_o* s) { return ShowVCDMap(s); }, none,
       none, 6635, 0},
      {"SHOW VCDMAP without a mapping", {"show", "vcdmap", "-asnodename=NODE2"}, nullptr,
       [](Sess_o* s) { return ShowVCDMap(s); }, none, none, 400, 0},
      {"SET ACCESS of a vApp", {}, nullptr,
       [](Sess_o* s) {
         char triplet[] = "org1,vdc1,app1";
         return SetAccessVAPP(s, triplet);
       },
       none, none, 906, kNoRun},
      {"the per-node vApp listing", {}, nullptr, [](Sess_o* s) { return QueryVAppsBackupsOnNode(s, "N", nullptr); },
       none, none, 906, kNoRun},
      {"QUERY VM of two Hyper-V machines: the quiet listing says nothing", {}, twoOperands(3),
       [](Sess_o* s) { return QueryHyperVBackup(s, 1); }, none, none, 109, kNoRun, dropOperands},
      {"QUERY VM called with two operands", {}, twoOperands(3), queryVm,
       [] { return Msg(2807, "QUERY VM") + Msg(11281); }, none, -1, kNoRun, dropOperands},
      {"a full-VM pattern with wildcards", {"query", "vm", "vm?"}, type(1), queryVm,
       [] { return Msg(9382, "Full VM") + Msg(1081, "vm?"); }, none, -1, kNoRun},
      {"the Hyper-V listing, not quiet, with a pattern", {"query", "vm", "vm*"}, type(3),
       [](Sess_o* s) { return QueryHyperVBackup(s, 0); }, [] { return Msg(9305, "vm*"); }, none, 109, kNoRun},
      {"the Hyper-V listing, quiet, with a pattern", {"query", "vm", "vm*"}, type(3),
       [](Sess_o* s) { return QueryHyperVBackup(s, 1); }, none, none, 109, 0, nullptr, hyperV},
      {"QUERY VM without HYPERVFULL is the shell's refusal", {"query", "vm"}, type(2), nullptr, none,
       [] { return Msg(1184, "QUERY VM"); }, 906, 12},
      {"the system-object versions", {}, nullptr,
       [](Sess_o*) {
         LinkedList_t* list = nullptr;
         int rc = MakeSysObjList(SUB_SYSTEMOBJECT, &list);
         // A null list returns a code the row does not expect, before the pointer is used. Finding
         // nothing means a real list with no items, code 0 and message 1092 on standard error; the
         // caller deletes the list.
         if (list == nullptr) return -12345;
         EXPECT_EQ(list->llGetNumItems(list), 0u);
         delete_LinkedList(list);
         return rc;
       },
       none, [] { return Msg(1092); }, 0, kNoRun},
      {"the group leaders of the system objects without a server session", {}, nullptr,
       [](Sess_o*) { return QueryFileGroup(SUB_SYSTEMOBJECT); }, [] { return Msg(1028, "", "", "") + "\n"; }, none, -1,
       kNoRun},
      {"QUERY ADOBJECTS from the server needs a filter", {"query", "adobjects"}, adLocation(1, true), queryAd(nullptr),
       [] { return Msg(5824); }, none, 5824, kNoRun},
      {"an empty filter is none", {"query", "adobjects"}, adLocation(1, true), queryAd(""), [] { return Msg(5824); }, none, 5824,
       kNoRun},
      {"with a filter the database restore ends it", {"query", "adobjects"}, adLocation(1, true), queryAd("(cn=a)"), none, none, 906,
       kNoRun},
      {"the NTDS-path test flag skips the restore", {"query", "adobjects"}, adLocation(1, true, "ADLDAPNTDSPATH"), queryAd(nullptr),
       [] { return std::string("\n"); }, none, 0, kNoRun},
      {"the local directory lists nothing", {"query", "adobjects"}, adLocation(0, false), queryAd(nullptr),
       [] { return std::string("\n"); }, none, 0, kNoRun},
  };
  for (const Row& r : rows) check(r);
  struct AdCase {
    const char* operand;
    int where, given;
    // Only empty or not matters: any text here stands for message 5839, which the row below takes
    // from the catalogue.
    const char* out;
    int rc;
  };
  // Refused with 5839 are operands that begin with dc= in either case, "Name=*", an empty operand
  // and none at all. cn=user1 passes that check with each location tried and ends with 906 and no
  // output, as does name=a*.
  const AdCase ad[] = {
      {"DC=example", 0, 0, "5839", -1}, {"dc=example,dc=com", 1, 1, "5839", -1}, {"Name=*", 0, 0, "5839", -1},
      {"", 0, 0, "5839", -1},           {nullptr, 0, 0, "5839", -1},            {"cn=user1", 0, 0, "", 906},
      {"cn=user1", 1, 1, "", 906},      {"cn=user1", 1, 0, "", 906},            {"name=a*", 0, 0, "", 906},
  };
  for (const AdCase& c : ad) {
    SCOPED_TRACE(c.operand ? c.operand : "(none)");
    // The lambda for the expected text refers to c. That holds because check() is finished with
    // the row before the loop moves on.
    const Row r = {"RESTORE ACTIVEDIRECTORY", {}, adLocation(c.where, c.given), restoreAd(c.operand),
                   [&c] { return *c.out ? Msg(5839) : std::string(); }, none, c.rc, kNoRun};
    check(r);
  }
}

// The VM set-up with a password file of its own and a staging base in the test folder.
class VmSetUp : public Refusals {
 protected:
  // The password file is replaced before a password is stored, so the entry goes to the test
  // folder and not to the process's own file. The host is stored as "ESX1" and the rows ask for
  // "esx1", which shows that case does not matter. KVTCLI_DEBUG is set for the rows in general;
  // the one that expects message 8809 removes it, and its after puts it back.
  void SetUp() override {
    Refusals::SetUp();
    saved_ = pwFile;
    pwFile = new psPasswordFile(tmp_->file("KVT.PWD").c_str());
    char host[] = "ESX1", user[] = "admin", pw[] = "stored-pw";
    ASSERT_EQ(pswdFSetOtherPswd(&sess_, host, user, pw, 4), 0);
    setenv("KVTCLI_DEBUG", "1", 1);
  }
  void TearDown() override {
    unsetenv("KVTCLI_DEBUG");
    // The test's own object is deleted before the saved pointer returns; the other way round the
    // process's password file would be destroyed.
    delete pwFile;
    pwFile = saved_;
    Refusals::TearDown();
  }
  PasswordFile* saved_ = nullptr;  // the process's own, back after the test
};

// A VM list of text for the operation, freed at once; the builder's code.
int vmList(Sess_o* s, std::string text, int op = VM_OP_RESTORE) {
  LinkedList_t* list = nullptr;
  // text is a copy of the caller's string, so data() gives the builder a writable buffer that ends
  // in a null character.
  int rc = vmGetVMList(s, text.data(), &list, op, 0);
  delete_LinkedList(list);
  return rc;
}

// The rows run in order and share one test folder. A later row uses the link "ln" that an earlier
// one made, and the checks at the end look at folders the rows created, so moving or removing a
// row can break others.
TEST_F(VmSetUp, ByItsEdgeCases) {
  const std::string stage = tmp_->file("stage");
  auto backupFullVm = [stage](std::string host, std::string user, std::string pw) {
    return [stage, host, user, pw](clientOptions* o) {
      o->vmBackupType = VM_TYPE_FULLVM;
      strcpy(o->vmBackDir, stage.c_str());
      strcpy(o->vmcHost, host.c_str());
      strcpy(o->vmcUser, user.c_str());
      strcpy(o->vmcPw, pw.c_str());
    };
  };
  auto init = [](int type, int op) { return [type, op](Sess_o* s) { return vmBackupInit(s, type, op); }; };
  auto options = [](const char* user, const char* pw) {
    // Looks at the options after the call, because vmBackupInit fills in the credentials there:
    // with host esx1 and both fields empty, they hold admin and stored-pw afterwards.
    return [user, pw](const clientOptions* o) {
      EXPECT_STREQ(o->vmcUser, user);
      EXPECT_STREQ(o->vmcPw, pw);
    };
  };
  // The credential rows turn on the single entry for ESX1. Each half is filled in by itself:
  // "someone" stays and gets stored-pw, while "given" stays and gets admin. "****" counts as no
  // password. The host "other" has no entry, which ends in 9332 and 4372. Lengths are tried one
  // past the limit: 65 characters where message 9369 quotes 64, and 255 where 9371 quotes 254 and
  // shows the first 32 followed by dots.
  const Row rows[] = {
      {"HYPERVFULL", {}, backupFullVm("esx1", "", ""), init(3, VM_OP_BACKUP), none, none, 906, 0},
      {"no host", {}, backupFullVm("", "u", "p"), init(1, VM_OP_BACKUP), [] { return Msg(9280, "VMCHOST"); }, none,
       4372, 0},
      {"no stored credentials for the host, none given", {}, backupFullVm("other", "", ""), init(1, VM_OP_BACKUP),
       [] { return Msg(9332); }, none, 4372, 0, options("", "")},
      {"a user id without a password", {}, backupFullVm("other", "u", ""), init(1, VM_OP_BACKUP),
       [] { return Msg(9332); }, none, 4372, 0},
      {"credentials from the password file (host in any case)", {}, backupFullVm("esx1", "", ""),
       init(1, VM_OP_BACKUP), none, none, 906, 0, options("admin", "stored-pw")},
      {"a masked password is no password", {}, backupFullVm("esx1", "", "****"), init(1, VM_OP_BACKUP), none, none,
       906, 0, options("admin", "stored-pw")},
      {"another user id stays, the stored password is taken", {}, backupFullVm("esx1", "someone", ""),
       init(1, VM_OP_BACKUP), none, none, 906, 0, options("someone", "stored-pw")},
      {"a given password keeps its value, the user id is looked up", {}, backupFullVm("esx1", "", "given"),
       init(1, VM_OP_BACKUP), none, none, 906, 0, options("admin", "given")},
      {"a host name longer than the look-up name", {}, backupFullVm(std::string(65, 'h'), "u", "p"),
       init(1, VM_OP_BACKUP), [] { return Msg(9369, std::string(65, 'h').c_str(), 64); }, none, 109, 0},
      {"a full-VM backup without a VSTOR transport", {},
       [backupFullVm](clientOptions* o) {
         backupFullVm("esx1", "", "")(o);
         o->vmFullType = 1;
       },
       init(1, VM_OP_BACKUP), none, none, 906, 0},
      {"a staging base below a link (the user's own way there)", {},
       [backupFullVm](clientOptions* o) {
         backupFullVm("esx1", "", "")(o);
         // The link leads to the test folder itself, so ln/stage2 is really stage2 in that folder.
         // A link on the way to the base is accepted; the next row makes the link itself the base,
         // and that is refused with 452.
         ASSERT_EQ(symlink(tmp_->path().c_str(), tmp_->file("ln").c_str()), 0);
         strcpy(o->vmBackDir, tmp_->file("ln/stage2").c_str());
       },
       init(1, VM_OP_BACKUP), none, none, 906, 0},
      {"a staging base that is a link", {},
       [backupFullVm](clientOptions* o) {
         backupFullVm("esx1", "", "")(o);
         strcpy(o->vmBackDir, tmp_->file("ln").c_str());
       },
       init(1, VM_OP_BACKUP), none, none, 452, 0},
      {"a staging base others may write to", {},
       [backupFullVm](clientOptions* o) {
         backupFullVm("esx1", "", "")(o);
         ASSERT_EQ(mkdir(tmp_->file("open").c_str(), 0700), 0);
         // The mode given to mkdir is reduced by the umask, so it takes chmod to be certain of the
         // write bits for group and others.
         ASSERT_EQ(chmod(tmp_->file("open").c_str(), 0777), 0);
         strcpy(o->vmBackDir, tmp_->file("open").c_str());
       },
       init(1, VM_OP_BACKUP), none, none, 452, 0},
      {"the client folder not on the library path", {},
       [](clientOptions* o) {
         unsetenv("KVTCLI_DEBUG");
         o->vmBackupType = VM_TYPE_FILE;
       },
       init(2, VM_OP_BACKUP),
       [] {
         char dir[1024];
         psGetBADir(dir, sizeof dir);
         std::string d = dir;
         // The message quotes the folder without the last character of what psGetBADir returns.
         d.pop_back();
         return Msg(8809, d.c_str());
       },
       none, 4387, 0, [](const clientOptions*) { setenv("KVTCLI_DEBUG", "1", 1); }},
      {"a restore is a full-VM operation", {}, backupFullVm("esx1", "", ""), init(2, VM_OP_RESTORE), none, none, 906,
       0, [](const clientOptions* o) { EXPECT_EQ(o->vmBackupType, VM_TYPE_FULLVM); }},
      {"a file-level query looks the user id up, checks nothing", {}, backupFullVm("", "", "x"),
       init(2, VM_OP_QUERY), none, none, 906, 0},
      {"a full-VM query needs no transport", {}, backupFullVm("", "", ""), init(1, VM_OP_QUERY), none, none, 0, 0},
      {"an unset type becomes FILE", {}, [](clientOptions* o) { o->vmBackupType = 0; }, init(0, 9), none, none, 0, 0,
       [](const clientOptions* o) { EXPECT_EQ(o->vmBackupType, VM_TYPE_FILE); }},
      {"a VM list name over 254 characters", {}, nullptr,
       [](Sess_o* s) { return vmList(s, "vm1 " + std::string(255, 'v')); },
       [] { return Msg(9371, (std::string(32, 'v') + "...").c_str(), 254); }, none, 109, 0},
      {"VM list staging folders that would not fit", {},
       [](clientOptions* o) {
         // The base is 1000 characters long, a slash and 999 times 'b', and stays below the limit
         // by itself. With the 100 characters of the VM name it passes the 1023 that message 9372
         // quotes.
         memset(o->vmBackDir, 'b', 1000);
         o->vmBackDir[0] = '/';
         o->vmBackDir[1000] = '\0';
       },
       [](Sess_o* s) { return vmList(s, std::string(100, 'n')); },
       [] { return Msg(9372, std::string(100, 'n').c_str(), 1023); }, none, 109, 0},
      {"a VM list for a backup", {}, nullptr, [](Sess_o* s) { return vmList(s, "vm1", VM_OP_BACKUP); }, none, none,
       906, 0},
      {"the end of an operation", {}, [](clientOptions* o) { o->vmBackupType = VM_TYPE_FULLVM; },
       [](Sess_o* s) { return vmBackupEnd(s); }, none, none, 0, 0},
      {"the end of a HYPERVFULL operation", {}, [](clientOptions* o) { o->vmBackupType = 3; },
       [](Sess_o* s) { return vmBackupEnd(s); }, none, none, 906, 0},
  };
  for (const Row& r : rows) check(r);
  // The full-VM staging folders were made, this user's and writable by nobody else.
  for (const std::string& level : {stage, stage + "/fullvm", tmp_->path() + "/stage2/fullvm"}) {
    struct stat st {};
    // lstat does not follow a link at the end of the path, so a link in place of a folder would
    // fail the S_ISDIR check. The third path is the folder made through ln, reached here directly.
    ASSERT_EQ(lstat(level.c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
    EXPECT_EQ(st.st_uid, geteuid()) << level;
    // 022 covers the write bits of group and others.
    EXPECT_EQ(st.st_mode & 022, 0u) << level;
  }
}

}  // namespace
}  // namespace zorctest

namespace zorctest {
namespace {

TEST_F(VmSetUp, PasswordsNeverReachTheTrace) {
  const std::string trace = tmp_->file("vm.trc");
  new_TraceObject(ctCLBackup, static_cast<unsigned>(gettid()), trTIDProc);
  ASSERT_EQ(trBegin(trace.c_str(), 0), 0);
  ASSERT_EQ(trEnable("VMGEN PASSWORD ENTER", 0), 0);
  // The first round leaves the password empty, so it is taken from the password file; the second
  // gives one. That way both secrets pass through vmBackupInit while tracing is on.
  for (const char* given : {"", "given-secret"}) {
    // New options for each round; otherwise the password filled in by the first round would still
    // be there in the second.
    fresh({});
    optionsP->vmBackupType = VM_TYPE_FULLVM;
    strcpy(optionsP->vmBackDir, tmp_->file("stage").c_str());
    strcpy(optionsP->vmcHost, "esx1");
    strcpy(optionsP->vmcPw, given);
    Streams s = capture([&] { EXPECT_EQ(vmBackupInit(&sess_, 1, VM_OP_BACKUP), 906); });
    EXPECT_EQ(s.out + s.err, "");
    EXPECT_STREQ(optionsP->vmcPw, given[0] ? given : "stored-pw");
  }
  // Tracing is reset before the file is read, so the text is examined after the last round has
  // been traced.
  trReset(1);
  const std::string text = testReadFile(trace);
  // Shows that the trace was written and got as far as the password. Without it the two checks
  // below would also pass on an empty file.
  EXPECT_NE(text.find("VMCPW set"), std::string::npos) << text;
  EXPECT_EQ(text.find("stored-pw"), std::string::npos) << text;
  EXPECT_EQ(text.find("given-secret"), std::string::npos) << text;
}

}  // namespace
}  // namespace zorctest
