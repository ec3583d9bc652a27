// The restore handler's checks that stand alone: the destination check, the vApp
// restore's arguments and the callback data of a restore.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/opt/optstore.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "common/vm/vmhelpers.h"
#include "common/vm/vmstubs.h"
#include "diagent/agent/direst.h"
#include "diagent/dicu/dicu.h"
#include "tests/diagent/unit/fakegui.h"

namespace {

// Answers only the as-node name and the GUI detail; any other string attribute reads as null and
// any other byte attribute as 0. The name is kept as a bare pointer, so the text passed in must
// outlive the session.
class NodeSession : public fakegui::FakeGui {
 public:
  explicit NodeSession(const char* asNode, uint8_t detail = 0) : asNode_(asNode), detail_(detail) {}
  const char* sessGetString(int a) override { return a == SESS_ATTR_ASNODE ? asNode_ : nullptr; }
  uint8_t sessGetUint8(int a) override { return a == SESS_ATTR_GUI_DETAIL ? detail_ : 0; }

 private:
  const char* asNode_;
  uint8_t detail_;
};

// The three name parts go to fmNewFileSpec as they stand, and rc is the answer expected from the
// check: 0 accepts the place, 3027 refuses it.
struct DestCase {
  const char* name;
  const char* fs;
  const char* hl;
  const char* ll;
  int rc;
};

// The folder "/below" is not created before the check runs, so the rows also show that a
// destination is accepted when only its file space exists. The same existing folder with no path
// below it is refused, while "/" alone passes.
TEST(RestoreDestination, PlacesThatCanTakeFilesAndThoseThatCannot) {
  char tmpl[] = "/tmp/restdestXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // mkdtemp has by now replaced the X characters in tmpl with the real name. The rows below point
  // into this string, so it must stay alive and unchanged until the loop ends.
  const std::string dir = tmpl;
  const DestCase cases[] = {
      {"the root alone", "/", "", "", 0},
      {"a folder below a file space", dir.c_str(), "/below", "", 0},
      {"a file below a folder", dir.c_str(), "/below", "/file", 0},
      {"a bare file space that is not the root", dir.c_str(), "", "", 3027},
      {"a file system that is not there", "/no/such/place/at/all", "/a", "/b", 3027},
  };
  for (const DestCase& c : cases) {
    fileSpec_t* dest = fmNewFileSpec(c.fs, c.hl, c.ll);
    ASSERT_NE(dest, nullptr) << c.name;
    EXPECT_EQ(isValidRestDest(dest), c.rc) << c.name;
    fmDeleteFileSpec(dest);
  }
  EXPECT_EQ(isValidRestDest(nullptr), 3027) << "no destination";
  rmdir(dir.c_str());
}

// The check may change what it is given: a low-level name of just "/" passes, and the caller finds
// it emptied afterwards. Either a null or an empty ll counts as emptied here.
TEST(RestoreDestination, AFileNameOfTheDelimiterAloneIsEmptied) {
  fileSpec_t* dest = fmNewFileSpec("/", "/tmp", "/");
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(isValidRestDest(dest), 0);
  EXPECT_STREQ(dest->ll ? dest->ll : "", "");
  fmDeleteFileSpec(dest);
}

// A null asNode and an empty one are separate cases: the first makes the session answer no
// attribute at all, the second an attribute without text. Both must end in 6635.
struct VappCase {
  const char* name;
  const char* asNode;
  const char* triplet;
  int rc;
};

TEST(VappRestoreArguments, EachWrongArgumentHasItsCodeAndATripletGetsTheParsersAnswer) {
  // The triplet goes to the common parser, whose code this platform's is (906: no cloud
  // director); what it answers, the check answers, whatever the text.
  const VappCase cases[] = {
      {"no triplet", "DCNODE", nullptr, 109},
      {"an empty triplet", "DCNODE", "", 109},
      {"no as-node name", "", "org,vdc,app", 6635},
      {"no as-node attribute", nullptr, "org,vdc,app", 6635},
      {"a triplet without its vApp part", "DCNODE", "org,vdc", 906},
      {"two vApps", "DCNODE", "org,vdc,app1,app2", 906},
      {"two triplets", "DCNODE", "org,vdc,app1;org,vdc,app2", 906},
      {"one vApp", "DCNODE", "org,vdc,app", 906},
  };
  // Session, element and node are made anew for each row, so nothing an earlier row wrote can pass
  // for the result of a later one.
  for (const VappCase& c : cases) {
    NodeSession sess(c.asNode);
    VCDTripletElement element;
    std::string node;
    EXPECT_EQ(ValidateArgumentsRestoreVAppInAgent(&sess, c.triplet, element, node), c.rc) << c.name;
  }
  NodeSession sess("DCNODE");
  VCDTripletElement element;
  std::string node;
  ASSERT_EQ(ValidateArgumentsRestoreVAppInAgent(&sess, "org,vdc,app", element, node), 906);
  // Nothing parsed: the element stays empty.
  EXPECT_STREQ(element.orgName.getAsString(), "");
  EXPECT_TRUE(element.vappNames.empty());
  // The node name is handed back although the call as a whole answered 906, so a caller can find
  // node filled after a failure and must go by the return code.
  EXPECT_EQ(node, "DCNODE");
  // The ASNODENAME option comes before the server session's as-node name.
  struct OptionNode : NodeSession {
    // The base session gets an empty as-node name, which alone would answer 6635 as in the table
    // above. Reaching 906 with OPTNODE in the output therefore proves that the name came from the
    // options.
    OptionNode() : NodeSession("") { snprintf(options.asNodeName, sizeof options.asNodeName, "%s", "OPTNODE"); }
    clientOptions* sessGetOptions() override { return &options; }
    clientOptions options;
  } withOption;
  VCDTripletElement optElement;
  std::string optNode;
  EXPECT_EQ(ValidateArgumentsRestoreVAppInAgent(&withOption, "org,vdc,app", optElement, optNode), 906);
  EXPECT_EQ(optNode, "OPTNODE");
}

// The two sessions differ in their detail, 0 for the server and 3 for the GUI, so the 3 expected
// in the callback data can only have come from the GUI session. The session pointers are stored as
// given.
TEST(RestoreCallbackData, TakesBothSessionsTheGuiDetailAndATimer) {
  NodeSession server("N");
  NodeSession gui("N", 3);
  diRestCallBackData_t* d = cgCreateRCBData(&server, &gui);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->srvSess, &server);
  EXPECT_EQ(d->guiSess, &gui);
  EXPECT_EQ(d->guiDetail, 3);
  EXPECT_NE(d->timer, nullptr);
  EXPECT_GT(d->startTime.tv_sec, 0);
  cgDestroyRCBData(d);
  // Destroying null must be harmless, so clean-up code can call this without checking first.
  cgDestroyRCBData(nullptr);
}

}  // namespace

namespace {

// The restore's queueing step: the requests handed over leave the list; the one refused
// and every one after it stay for the clean-up that frees their objects.
TEST(RestoreQueueing, RequestsNotQueuedStayForTheCleanUp) {
  // These addresses point to no object and serve only as three distinct identities. The queueing
  // step may move, compare and hand them on, but reading through one of them would crash the test.
  RestoreSpec_t* const a = reinterpret_cast<RestoreSpec_t*>(0x10);
  RestoreSpec_t* const b = reinterpret_cast<RestoreSpec_t*>(0x20);
  RestoreSpec_t* const c = reinterpret_cast<RestoreSpec_t*>(0x30);
  // In each row the requests left and the number queued add up to the three handed in, so none is
  // lost and none is counted twice.
  struct Row {
    const char* name;
    RestoreSpec_t* refused;  // null: all are taken
    int rc;
    std::vector<RestoreSpec_t*> left;
    unsigned queued;
  };
  // Take the second row: a is accepted, b answers 102 and the loop stops. That leaves b and c in
  // the list, one request queued and two handed over, since the refused one was also tried.
  const Row rows[] = {{"all queued", nullptr, 0, {}, 3},
                      {"the first refused", a, 102, {a, b, c}, 0},
                      {"the second refused", b, 102, {b, c}, 1},
                      {"the last refused", c, 135, {c}, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<RestoreSpec_t*> reqs = {a, b, c};
    std::vector<RestoreSpec_t*> handed;
    unsigned queued = 0;
    // The callback fails for the refused request alone, with the row's own code. Two codes, 102
    // and 135, are used so that a fixed error value in place of the callback's answer would be
    // noticed.
    const int rc = diQueueRequests(
        reqs,
        [&](RestoreSpec_t* req) {
          handed.push_back(req);
          return req == r.refused ? r.rc : 0;
        },
        &queued);
    EXPECT_EQ(rc, r.rc);
    EXPECT_EQ(reqs, r.left);
    EXPECT_EQ(queued, r.queued);
    EXPECT_EQ(handed.size(), r.queued + (r.refused ? 1u : 0u)) << "nothing is handed after a refusal";
  }
}

}  // namespace

namespace {

// The field at is the offset where the name was cut, and 0 means that nothing was cut. A marker at
// offset 0 does not count, so the two meanings cannot collide.
struct CutCase {
  const char* ll;
  const char* kept;
  size_t at;
};

// Both spellings, ":vmdk=" and ":-vmdk=", end the name, in either letter case and whichever comes
// first. In ":vmdk=disk1:-vmdk=disk2" the marker at 0 is passed over and the cut falls at 11, the
// length of ":vmdk=disk1".
TEST(RestoreDiskSelection, TheNameEndsBeforeTheEarlierMarkerThatDoesNotBeginIt) {
  const CutCase cases[] = {
      {"/fs/dir/file:vmdk=disk1", "/fs/dir/file", 12},
      {"/vm1:VMDK=Hard Disk 1", "/vm1", 4},
      {"/vm1:-vmdk=disk2", "/vm1", 4},
      {"/vm1:-vmdk=disk2:vmdk=disk1", "/vm1", 4},
      {"/vm1:vmdk=disk1:-vmdk=disk2", "/vm1", 4},
      {":vmdk=disk1", ":vmdk=disk1", 0},
      {":vmdk=disk1:-vmdk=disk2", ":vmdk=disk1", 11},
      {"/plain/name", "/plain/name", 0},
      {"", "", 0},
  };
  for (const CutCase& c : cases) {
    // The cut is made in place by shortening the text, so each row is copied into a writable
    // buffer; the literals themselves must not be changed.
    char ll[64];
    snprintf(ll, sizeof ll, "%s", c.ll);
    EXPECT_EQ(diCutDiskSelection(ll), c.at) << c.ll;
    EXPECT_STREQ(ll, c.kept) << c.ll;
  }
}

}  // namespace

namespace {

// Every restore specification takes the request's own settings: the kind-2 mark, the
// wildcard settings as the GUI sent them (a name is not looked at), and the registry
// hives twice.
TEST(RestoreSpecification, TakesTheRequestsMarksAsTheGuiSentThem) {
  // The last three fields are the expected results. allFiles follows from either the fully
  // wildcarded mark or the entire file space, while wildcard follows the wildcarded mark alone, so
  // the entire file space gives wildcard 0 and allFiles 1.
  struct Row {
    const char* name;
    uint8_t restoreType, fullyWildcarded, wildcarded, entireFs;
    const char* ll;
    int32_t type2, wildcard, allFiles;
  };
  const Row rows[] = {
      {"kind 2 of one file", 2, 0, 0, 0, "/f", 1, 0, 0},
      {"kind 1 is no kind 2", 1, 0, 0, 0, "/f", 0, 0, 0},
      {"kind 3 is no kind 2", 3, 0, 0, 0, "/f", 0, 0, 0},
      {"a star in a name the GUI calls exact", 24, 0, 0, 0, "/a*b", 0, 0, 0},
      {"a pattern the GUI calls wildcarded", 24, 0, 1, 0, "/a*b", 0, 1, 0},
      {"every name of the folder", 24, 1, 1, 0, "/*", 0, 1, 1},
      {"the entire file space", 24, 0, 0, 1, "", 0, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto q = std::make_unique<diRestoreReq>();
    q->restoreType = r.restoreType;
    q->fullyWildcarded = r.fullyWildcarded;
    q->wildcarded = r.wildcarded;
    q->restEntireFileSpace = r.entireFs;
    snprintf(q->ll, sizeof q->ll, "%s", r.ll);
    // Two bits are set, and the whole value has to arrive in both regHives and regHivesWork.
    q->restHives = 0x0C;
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(takeRequest(req, *q), 0);
    EXPECT_EQ(req->restoreType2, r.type2);
    EXPECT_EQ(req->wildcard, r.wildcard);
    EXPECT_EQ(req->allFiles, r.allFiles);
    EXPECT_EQ(req->regHives, 0x0Cu);
    EXPECT_EQ(req->regHivesWork, 0x0Cu);
    delete_RestoreSpec(req);
  }
}

// A virtual machine's restore request leaves its choices in the options the restore
// reads: the restore kind by the request's kind (a vApp's sets none), start and disk
// provisioning only when the GUI chose 1 or 2, the target texts (emptied when the GUI
// sends none) and the as-node name only when there is one.
TEST(VmRestoreOptions, TheRequestsChoicesLandInBothStores) {
  // Fields ending in Was hold what the options must contain after the call. The 7 and "KEPT" among
  // them are the values planted beforehand, so they mean that the call left the field alone.
  struct Case {
    unsigned kind;
    int restoreType;
    uint8_t autoStart, provision;
    int autoWas, provisionWas;
    const char* asNode;
    const char* asNodeWas;
  } cases[] = {
      {41, 2, 1, 2, 1, 2, "PROXY1", "PROXY1"}, {42, 4, 2, 1, 2, 1, "", "KEPT"}, {43, 3, 0, 3, 7, 7, nullptr, "KEPT"},
      {44, 5, 1, 1, 1, 1, "P", "P"},           {45, 7, 1, 1, 1, 1, "", "KEPT"}, {46, 8, 2, 2, 2, 2, "", "KEPT"},
      {47, 9, 0, 0, 7, 7, "", "KEPT"},
  };
  // Kind 43 sends start 0 and provisioning 3, neither of them 1 or 2, so both stay 7. Kind 45 is
  // the vApp: its expected restore type 7 is also the planted value and not one the call sets.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto process = std::make_unique<clientOptions>();
    auto session = std::make_unique<clientOptions>();
    for (clientOptions* o : {process.get(), session.get()}) {
      o->vmRestoreType = 7;
      o->vmAutoStartVm = o->vmDiskProvision = 7;
      // Both texts start as "old" to tell replacing from keeping. The request names a temporary
      // data store but no iSCSI adapter, so the first must become "scratch" and the second must
      // end up empty.
      snprintf(o->vmTempDataStore, sizeof o->vmTempDataStore, "old");
      snprintf(o->vmIscsiAdapter, sizeof o->vmIscsiAdapter, "old");
    }
    snprintf(session->asNodeName, sizeof session->asNodeName, "KEPT");
    snprintf(session->vmName, sizeof session->vmName, "old");
    auto q = std::make_unique<diRestoreReq>();
    snprintf(q->vmName, sizeof q->vmName, "machine1");
    snprintf(q->vmHost, sizeof q->vmHost, "esx9");
    snprintf(q->vmDataCenter, sizeof q->vmDataCenter, "dc2");
    snprintf(q->vmTmpDataStore, sizeof q->vmTmpDataStore, "scratch");
    q->vmAutoStart = c.autoStart;
    q->vmDiskProvision = c.provision;
    diSetVmRestoreOptions(process.get(), session.get(), c.asNode, c.kind, *q);
    for (clientOptions* o : {process.get(), session.get()}) {
      EXPECT_EQ(o->vmRestoreType, c.restoreType);
      EXPECT_EQ(o->vmAutoStartVm, c.autoWas);
      EXPECT_EQ(o->vmDiskProvision, c.provisionWas);
      EXPECT_STREQ(o->vmTempDataStore, "scratch");
      EXPECT_STREQ(o->vmIscsiAdapter, "");
    }
    EXPECT_STREQ(session->asNodeName, c.asNodeWas);
    EXPECT_STREQ(session->vmName, "machine1");
    EXPECT_STREQ(session->host, "esx9");
    EXPECT_STREQ(session->dataStore, "");
    EXPECT_STREQ(session->dataCenter, "dc2");
    // The machine's own names stay out of the process's store.
    EXPECT_STREQ(process->vmName, "");
    EXPECT_STREQ(process->host, "");
  }
}

// A restore of a stored machine's files leaves the as-node name, the machine and the
// target path in the session's options only when the request names them, and always
// the restore's replace choice.
TEST(VmRestoreOptions, AMachinesFilesNameTheirMachineAndTargetWhenGiven) {
  // An empty text here keeps the old option, unlike the machine restore above, where an empty
  // target text clears it. The middle row sends nothing but the replace choice, and all three
  // planted texts survive.
  struct Case {
    const char *asNode, *vmName, *destination;
    int replace;
    const char *asNodeWas, *vmNameWas, *targetWas;
  } cases[] = {
      {"PROXY1", "machine1", "/restore/here", 2, "PROXY1", "machine1", "/restore/here"},
      {"", "", "", 3, "KEPT", "old", "/old"},
      {nullptr, "m2", "", 4, "KEPT", "m2", "/old"},
  };
  // The replace values 2, 3 and 4 differ from the planted 1, so every row proves that the choice
  // was written. They also name the row in a failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replace);
    auto session = std::make_unique<clientOptions>();
    snprintf(session->asNodeName, sizeof session->asNodeName, "KEPT");
    snprintf(session->vmName, sizeof session->vmName, "old");
    snprintf(session->targetPath, sizeof session->targetPath, "/old");
    session->replace = 1;
    auto q = std::make_unique<diRestoreReq>();
    snprintf(q->vmName, sizeof q->vmName, "%s", c.vmName);
    snprintf(q->destination, sizeof q->destination, "%s", c.destination);
    diSetVmFileRestoreOptions(session.get(), c.asNode, c.replace, *q);
    EXPECT_STREQ(session->asNodeName, c.asNodeWas);
    EXPECT_STREQ(session->vmName, c.vmNameWas);
    EXPECT_STREQ(session->targetPath, c.targetWas);
    EXPECT_EQ(session->replace, c.replace);
  }
}

}  // namespace

namespace {

// Hands out options that the test owns, so the test can fill them before the call. They are not
// freed here and must outlive the session.
class VmOptionsSession : public NodeSession {
 public:
  explicit VmOptionsSession(clientOptions* o) : NodeSession(""), o_(o) {}
  clientOptions* sessGetOptions() override { return o_; }

 private:
  clientOptions* o_;
};

// A machine's restore request carries the options it runs with; the file-level kinds
// also their mount and export choices; VMEXPIREPROTECT 1 sets the expiry protection and
// 2 clears it.
TEST(VmRestoreRequest, ThePartTakesTheOptionsAndFileLevelKindsTheirParameters) {
  // flr says whether the file-level parameters must exist at all; when it is false, os and
  // exported are not looked at. protect is the result of expire: 1 gives 1, while 2 and 0 both
  // give 0.
  struct Case {
    unsigned kind;
    const char *osType, *exportFs;
    int32_t expire;
    bool flr;
    uint32_t os;
    int32_t exported, protect;
  } cases[] = {
      {41, "WINDOWS", "yes", 1, false, 0, 0, 1}, {46, "windows", "yes", 2, true, 2, 1, 0},
      {47, "Linux", "no", 0, true, 1, 0, 0},     {47, "SOLARIS", "YES", 1, true, 0, 0, 1},
  };
  // Windows maps to 2, Linux to 1 and another system to 0. The SOLARIS row also expects no export
  // for "YES", but does not tell whether the system or the capital letters decide that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto o = std::make_unique<clientOptions>();
    snprintf(o->vmName, sizeof o->vmName, "machine1");
    snprintf(o->vmcHost, sizeof o->vmcHost, "center1");
    snprintf(o->vmcUser, sizeof o->vmcUser, "admin");
    snprintf(o->vmcPw, sizeof o->vmcPw, "secret");
    snprintf(o->vmBackDir, sizeof o->vmBackDir, "/stage");
    snprintf(o->host, sizeof o->host, "esx9");
    snprintf(o->dataStore, sizeof o->dataStore, "ds1");
    snprintf(o->vmIscsiServerAddress, sizeof o->vmIscsiServerAddress, "10.0.0.9");
    o->vmBackupType = 1;
    // This 8 is expected in the part even for kind 41, so the part's restore type is read from the
    // options and not derived from the request's kind.
    o->vmRestoreType = 8;
    o->vmDiskProvision = 2;
    o->vmExpireProtect = c.expire;
    auto q = std::make_unique<diRestoreReq>();
    q->restoreType = static_cast<uint8_t>(c.kind);
    snprintf(q->vmOsType, sizeof q->vmOsType, "%s", c.osType);
    snprintf(q->vmExportFs, sizeof q->vmExportFs, "%s", c.exportFs);
    snprintf(q->vmMountPoint, sizeof q->vmMountPoint, "/mnt/m1");
    q->vmMountId = 77;
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(diVmRestorePart(req, o.get(), *q), 0);
    ASSERT_NE(req->vmPart, nullptr);
    const RestoreVmPart_t& p = *req->vmPart;
    EXPECT_STREQ(p.vmName, "machine1");
    EXPECT_STREQ(p.vcHost, "center1");
    EXPECT_STREQ(p.vcUser, "admin");
    EXPECT_STREQ(p.vcPassword, "secret");
    EXPECT_STREQ(p.backDir, "/stage");
    EXPECT_STREQ(p.host, "esx9");
    EXPECT_STREQ(p.dataStore, "ds1");
    EXPECT_STREQ(p.iscsiServerAddress, "10.0.0.9");
    EXPECT_EQ(p.backupType, 1);
    EXPECT_EQ(p.restoreType, 8);
    EXPECT_EQ(p.diskProvision, 2);
    EXPECT_EQ(p.expireProtect, c.protect);
    // This has to be an ASSERT, because the block below reads through the pointer whenever the row
    // expects it.
    ASSERT_EQ(req->vmFlrParameter != nullptr, c.flr);
    if (c.flr) {
      EXPECT_EQ(req->vmFlrParameter->m_uiOsType, c.os);
      EXPECT_EQ(req->vmFlrParameter->m_bExportFs, c.exported);
      EXPECT_EQ(req->vmFlrParameter->m_strMountPoint, "/mnt/m1");
      EXPECT_EQ(req->vmFlrParameter->m_strISCSIServerAddress, "10.0.0.9");
      EXPECT_EQ(req->vmFlrParameter->m_uiMountId, 77u);
    }
    delete_RestoreSpec(req);
  }
}

// A full machine's request (file space VMFULL) is a picked group restore of its object
// id from the full machine's stored path into the machine's restore folder below the
// destination; a disk selection cut from its name cannot be restored.
TEST(VmRestoreRequest, AFullMachineIsAPickedGroupOfItsObjectId) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    auto o = std::make_unique<clientOptions>();
    VmOptionsSession server(o.get());
    auto q = std::make_unique<diRestoreReq>();
    q->restoreType = 41;
    snprintf(q->fsName, sizeof q->fsName, "VMFULL");
    snprintf(q->hl, sizeof q->hl, "\\stored");
    snprintf(q->ll, sizeof q->ll, "\\vm1");
    snprintf(q->destination, sizeof q->destination, "/restore/to");
    snprintf(q->groupPathName, sizeof q->groupPathName, "/grp");
    // The id needs more than 32 bits: cut to 32 it would read 2, and the comparison with
    // groupLeaderId below would fail.
    q->versId = 0x100000002ULL;
    q->objInfo[0] = 0xAB;
    q->objInfoLen = 1;
    RestoreSpec_t* req = new_RestoreSpec(-1);
    ASSERT_NE(req, nullptr);
    // The spec is built in three steps: the defaults, then the machine part, then the request
    // itself. initDefaultSpec is a function pointer held in the spec, which is why the spec is
    // also passed as an argument.
    ASSERT_EQ(req->initDefaultSpec(req, nullptr, nullptr, nullptr, 21, 1), 0);
    ASSERT_EQ(diVmRestorePart(req, o.get(), *q), 0);
    const int rc = diVmRestoreRequest(req, &server, nullptr, *q, cut);
    if (cut) {
      // After a refusal the spec still belongs to the caller, who has to delete it.
      EXPECT_EQ(rc, 906);
      delete_RestoreSpec(req);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(req->func, 0);
    ASSERT_NE(req->name, nullptr);
    // The low-level name was "\\vm1"; the leading delimiter is dropped, and the bare name appears
    // again as a folder in the destination path.
    EXPECT_STREQ(req->name, "vm1");
    ASSERT_EQ(req->vmObjInfoLen, 1u);
    EXPECT_EQ(req->vmObjInfo[0], 0xAB);
    ASSERT_NE(req->vmRecord, nullptr);
    EXPECT_EQ(static_cast<const int32_t*>(req->vmRecord)[0], 1);
    EXPECT_STREQ(req->fsName, "VMFULL");
    ASSERT_NE(req->srcFileSpec, nullptr);
    // The source path is the fixed one for full machines, not the "\\stored" that the request
    // carried.
    EXPECT_STREQ(req->srcFileSpec->hl, "\\KVT\\VMFULL\\");
    EXPECT_STREQ(req->srcFileSpec->volume, "VMFULL");
    ASSERT_NE(req->destFileSpec, nullptr);
    // File space and high-level name are joined before comparing, because where the path is split
    // between them can depend on the machine the test runs on. Only the part up to RESTORE_DATE_
    // is compared, as what follows changes from run to run.
    const std::string to = std::string(req->destFileSpec->fs ? req->destFileSpec->fs : "") +
                           (req->destFileSpec->hl ? req->destFileSpec->hl : "");
    EXPECT_NE(to.find("/restore/to/fullvm/vm1/RESTORE_DATE_"), std::string::npos) << to;
    EXPECT_STREQ(req->destFileSpec->ll ? req->destFileSpec->ll : "", "");
    EXPECT_EQ(req->groupRestore, 1);
    EXPECT_EQ(req->groupPick, 1);
    EXPECT_EQ(req->groupLeaderId, 0x100000002ULL);
    EXPECT_STREQ(req->groupPathName, "/grp");
    delete_RestoreSpec(req);
  }
}

}  // namespace

namespace {

// The machine host's password the request carries is wiped when the request goes; the
// request's pool (another's) still holds the part.
TEST(VmRestoreRequest, ThePasswordIsWipedWithTheRequest) {
  const int pool = ZORPCREATE(0);
  ASSERT_GE(pool, 0);
  auto o = std::make_unique<clientOptions>();
  snprintf(o->vmcPw, sizeof o->vmcPw, "secret");
  auto q = std::make_unique<diRestoreReq>();
  q->restoreType = 41;
  // The spec is made in the test's own pool, so the part's memory stays readable after the spec is
  // deleted.
  RestoreSpec_t* req = new_RestoreSpec(pool);
  ASSERT_NE(req, nullptr);
  ASSERT_EQ(diVmRestorePart(req, o.get(), *q), 0);
  // The pointer is saved now because req may not be used once it has been deleted.
  RestoreVmPart_t* part = req->vmPart;
  ASSERT_STREQ(part->vcPassword, "secret");
  delete_RestoreSpec(req);
  // All seven bytes, the six letters and the terminator, are compared with zeros. A plain string
  // comparison would already be satisfied by a zero in the first byte.
  EXPECT_EQ(std::string(part->vcPassword, sizeof "secret"), std::string(sizeof "secret", '\0'));
  // The pool goes last, since destroying it ends the life of the part that was just read.
  ZORPDESTROY(pool);
}

}  // namespace
