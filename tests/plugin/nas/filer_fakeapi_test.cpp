// The NAS plug-in against the scripted API library: the exact order of the calls of a
// backup and a restore, what the plug-in passes in each record, and the answers the
// stand-in server cannot be made to give.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/ut/pinas.h"
#include "common/ut/svc/plugin.h"
#include "fakeapi/fakeapi.h"

namespace {

// Drives the plug-in's exported functions directly and judges them by the text log the scripted
// API library keeps. A test scripts answers with fakeApiAnswer, calls an entry point through the
// fixture, then compares the log with the expected lines. The log and the script are shared global
// state, so tests clear them with fakeApiReset once their preparation is done; sessions opened
// earlier survive that. Lines, Calls and Names turn the log into lists for exact order checks,
// while Has looks for a fragment anywhere in it.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
// The calls without the trace and log lines, each cut to its name and the given words.
std::vector<std::string> Calls() {
  std::vector<std::string> out;
  for (const std::string& l : Lines(fakeApiCalls()))
    if (l.rfind("kvtTrace", 0) != 0 && l.rfind("kvtLogEventEx", 0) != 0) out.push_back(l);
  return out;
}
// Cuts at the first space. A line without one is kept whole, because find then returns npos and
// substr takes everything.
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const std::string& l : Calls()) out.push_back(l.substr(0, l.find(' ')));
  return out;
}
// Searches the raw log, trace and event-log lines included, so it can find messages that Calls and
// Names filter out.
bool Has(const std::string& text) { return std::string(fakeApiCalls()).find(text) != std::string::npos; }

// Loads the library anew for each test, so a test can count on a plug-in that is not set up and
// has an empty session table: the first session gets handle 1. SendIn is separate from Send so
// that a test can spoil one field of an otherwise valid record.
class FakeApi : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeApiReset();
    // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, and not in the middle of
    // a test. RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so they are reached
    // through lib_.
    lib_ = dlopen(FILER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    // Has to run before dlclose, since the function lives in the library. A test may already have
    // called piTerminate itself, so the plug-in must bear a second call.
    Sym<piTermFn>("piTerminate")();
    dlclose(lib_);
  }
  // The cast checks nothing: Fn must match the exported signature, and a name that is not exported
  // gives a null pointer that crashes when called. The pointers must not be used after TearDown.
  template <typename Fn>
  Fn Sym(const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib_, name));
  }
  // The defaults describe a caller at 7.1.1 with record version 1, which the plug-in accepts. A
  // test passes its own result record when it wants to look at the output.
  uint16_t Init(uint16_t release = 1, uint16_t structVersion = 1, piNasInitOut_t* result = nullptr) {
    piNasInitIn_t in = {};
    in.structVersion = structVersion;
    in.piVersion = 7;
    in.piRelease = release;
    in.piLevel = 1;
    std::snprintf(in.zorDir, sizeof in.zorDir, "/opt/api");
    std::snprintf(in.zorConfig, sizeof in.zorConfig, "/opt/api/zor.opt");
    std::snprintf(in.zorLog, sizeof in.zorLog, "/var/log/api");
    std::snprintf(in.errorLogName, sizeof in.errorLogName, "errors.log");
    piNasInitOut_t out = {};
    piNasInitOut_t* o = result ? result : &out;
    return Sym<piNasInitFn>("piNasInit")(&in, o);
  }
  uint32_t Open() {
    piNasOpenIn_t in = {};
    in.structVersion = 1;
    std::snprintf(in.clientNodeName, sizeof in.clientNodeName, "NODE1");
    std::snprintf(in.clientOwnerPassword, sizeof in.clientOwnerPassword, "pw-secret");
    std::snprintf(in.userPassword, sizeof in.userPassword, "user-secret");
    std::snprintf(in.applicationType, sizeof in.applicationType, "KVTNAS");
    piNasOpenOut_t out = {};
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed open is
    // therefore reported, but the test goes on with whatever handle is in the record.
    EXPECT_EQ(Sym<piNasOpenFn>("piNasOpen")(&in, &out), 0);
    return out.handle;
  }
  // The values reappear in the expected log lines: occupancy 10 and capacity 100 in the file-space
  // update, tocMode 2 and tocGiven 1 as toc=2/1 in the remote definition.
  piNasSendIn_t SendIn(uint32_t handle, uint8_t op) {
    piNasSendIn_t in = {};
    in.structVersion = 1;
    in.handle = handle;
    std::snprintf(in.fsName, sizeof in.fsName, "/vol1");
    std::snprintf(in.hlName, sizeof in.hlName, "/NAS");
    std::snprintf(in.llName, sizeof in.llName, "/IMAGE");
    std::snprintf(in.fsType, sizeof in.fsType, "WAFL");
    std::snprintf(in.owner, sizeof in.owner, "root");
    std::snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
    in.opType = op;
    piNasSet64(&in.fsOccupancy, 10);
    piNasSet64(&in.fsCapacity, 100);
    in.tocMode = 2;
    in.tocGiven = 1;
    return in;
  }
  uint16_t Send(uint32_t handle, uint8_t op, piNasSendOut_t* out) {
    piNasSendIn_t in = SendIn(handle, op);
    return Sym<piNasSendFn>("piNasSend")(&in, out);
  }
  void* lib_ = nullptr;
};

TEST_F(FakeApi, InitialisationSetsTheApiUpOnceWithTheCallersFolders) {
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(Init(), 0);
  const auto calls = Calls();
  // ASSERT, so that calls[0] is not read from an empty list. One line for two initialisations
  // shows that the second did not set the API up again.
  ASSERT_EQ(calls.size(), 1u) << fakeApiCalls();
  EXPECT_EQ(calls[0], "kvtSetUp mt=1 version=4 dir=/opt/api config=/opt/api/zor.opt log=/var/log/api name=errors.log "
                      "flags=11");
}

// A set-up that failed is tried again by the next initialisation.
TEST_F(FakeApi, AFailedSetUpIsTriedAgain) {
  fakeApiAnswer("kvtSetUp", 1, 406);
  EXPECT_EQ(Init(), 406);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtSetUp", "kvtSetUp"}));
  // The message is compared letter for letter, odd spelling included; changing the plug-in's text
  // breaks this check.
  EXPECT_TRUE(Has("nasinit(): zorSetUP failed.  rc = 406"));
}

TEST_F(FakeApi, AnApiOlderThanTheLevelIsRefused) {
  // The library now reports 7.1.0 while Init's caller is at 7.1.1, so the last part alone decides
  // the refusal.
  fakeApiVersion(7, 1, 0);
  EXPECT_EQ(Init(), 4107);
  EXPECT_TRUE(Has("piNasInit(): Run time API level is lower than compilie time API level."));
  EXPECT_TRUE(Names().empty()) << "nothing set up";
}

// The output's version is 1 after a refused initialisation too; the plug-in's version is
// written only once the caller's has been accepted.
TEST_F(FakeApi, TheOutputVersionIsSetAlsoWhenTheInitialisationIsRefused) {
  struct Row {
    const char* name;
    uint16_t apiLevel, callerRelease, structVersion, rc, piVersion;
  } const rows[] = {
      {"record_version_2", 1, 1, 2, 4105, 0},
      {"api_7_1_0", 0, 1, 1, 4107, 0},
      {"caller_7_2_1", 1, 2, 1, 4104, 0},
      {"accepted", 1, 1, 1, 0, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fakeApiVersion(7, 1, r.apiLevel);
    piNasInitOut_t out = {};
    // 9 is neither the zero of a cleared record nor the expected 1, so a 1 afterwards must have
    // been written by the plug-in.
    out.structVersion = 9;
    EXPECT_EQ(Init(r.callerRelease, r.structVersion, &out), r.rc);
    EXPECT_EQ(out.structVersion, 1);
    EXPECT_EQ(out.piVersion, r.piVersion);
  }
}

// Backup kinds 1 and 2 in both the definition and the reference; a registered file space
// is updated with occupancy and capacity (mask 0x60).
TEST_F(FakeApi, ABackupIsOneOrderedSequenceOfCalls) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  struct Row {
    uint8_t op;
    const char* kind;
  } rows[] = {{13, "1"}, {14, "2"}};
  // Object type 13 must come out as kind 1 and type 14 as kind 2, in kvtRemoteInit as well as in
  // kvtRemoteRef.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    fakeApiReset();
    // With this answer the plug-in goes on to kvtUpdateFS instead of failing the backup.
    fakeApiAnswer("kvtRegisterFS", 0, 2062);
    piNasSendOut_t out = {};
    ASSERT_EQ(Send(h, r.op, &out), 0) << fakeApiCalls();
    // The definition comes before the transaction and the reference sits between kvtSendObj and
    // kvtEndSendObj. The remote operation starts after the commit, so a backup that fails earlier
    // has started nothing.
    EXPECT_EQ(Names(), (std::vector<std::string>{"kvtBindMC", "kvtRegisterFS", "kvtUpdateFS", "kvtRemoteInit",
                                                 "kvtBeginTxn", "kvtSendObj", "kvtRemoteRef", "kvtEndSendObj",
                                                 "kvtEndTxn", "kvtRemoteBegin"}));
    // The indexes follow the name list above: 0 is the binding, 2 the file-space update, 3 the
    // definition, 5 the object, 6 the reference and 8 the commit.
    const auto c = Calls();
    // 101 is the API library's handle, not the plug-in's h. The plug-in's table translates one
    // into the other.
    EXPECT_EQ(c[0], "kvtBindMC handle=101 fs=/vol1 hl=/NAS ll=/IMAGE objtype=" + std::to_string(r.op) + " sendtype=0");
    EXPECT_EQ(c[2], "kvtUpdateFS handle=101 fs=/vol1 version=2 occupancy=10 capacity=100 mask=0x60");
    EXPECT_EQ(c[3], std::string("kvtRemoteInit handle=101 version=3 mover=1 op=") + r.kind +
                        " wait=1 pool=NASPOOL node=NODE1 fs=/vol1 toc=2/1");
    EXPECT_EQ(c[5], "kvtSendObj handle=101 sendtype=0 buffer=none objtype=" + std::to_string(r.op) +
                        " attr=4 owner=root size=10 compressed=0 info=0 class=NASCLASS data=none");
    EXPECT_EQ(c[6], std::string("kvtRemoteRef handle=101 version=1 mover=1 op=") + r.kind + " reserved=1 dst=");
    EXPECT_EQ(c[8], "kvtEndTxn handle=101 vote=1 reason=0");
    EXPECT_EQ(out.head.structVersion, 1);
    EXPECT_EQ(out.head.processId, 42u);
    // The field holds the length 17 at index 0, the token's 17 bytes at 1 to 17 and a zero at 18.
    EXPECT_EQ(out.head.remoteProcessId[0], 17) << "the token keeps its length byte";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.head.remoteProcessId + 1), 17), std::string(17, 'T'));
    EXPECT_EQ(out.head.remoteProcessId[18], 0);
    EXPECT_STREQ(out.head.fsName, "/vol1");
    EXPECT_STREQ(out.adminName, "ADM1");
    // The high half is 1 and the low half 2, so dropping or swapping a half would give a different
    // number.
    EXPECT_EQ(piNasGet64(out.totalBytes), (uint64_t{1} << 32) | 2);
  }
}

TEST_F(FakeApi, ABindingFailureOf185IsReturnedSilently) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  fakeApiReset();
  fakeApiAnswer("kvtBindMC", 0, 185);
  piNasSendOut_t out = {};
  EXPECT_EQ(Send(h, 13, &out), 185);
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtBindMC"}));
  // Looks for the event-log call itself, so a message with any wording would fail here; the next
  // line rules out the usual failure text in the trace too.
  EXPECT_FALSE(Has("kvtLogEventEx")) << fakeApiCalls();
  EXPECT_FALSE(Has("kvtBindMC() failed"));
}

// A failure inside the transaction ends it with the abort vote and keeps its own code; the
// next backup on the handle works.
// A failure inside the backup's transaction leaves the transaction to the caller, who ends
// the session.
TEST_F(FakeApi, AFailureInsideTheBackupsTransactionLeavesItOpen) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  struct Row {
    const char* call;
  } rows[] = {{"kvtSendObj"}, {"kvtRemoteRef"}, {"kvtEndSendObj"}};
  // The three rows fail the calls between kvtBeginTxn and kvtEndTxn one after the other; the
  // scripted 2041 must come back unchanged whichever call gave it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.call);
    fakeApiReset();
    fakeApiAnswer(r.call, 1, 2041);
    piNasSendOut_t out = {};
    EXPECT_EQ(Send(h, 13, &out), 2041);
    const auto names = Names();
    // Without this an empty log would pass the count of zero below.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), "kvtEndTxn"), 0) << fakeApiCalls();
    EXPECT_TRUE(Has("kvtLogEventEx handle=0 version=0 id=NAS0001 type=1 ")) << "logged";
    // The line: the local time as the shared time text makes it, " =>", the message.
    EXPECT_TRUE(std::regex_search(std::string(fakeApiCalls()),
                                  std::regex(R"(type=1 [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} =>piNasSend)")))
        << fakeApiCalls();
    fakeApiReset();
    // The failed send must not have dropped the session: the same plug-in handle takes another
    // complete backup.
    EXPECT_EQ(Send(h, 13, &out), 0);
  }
  // A refused commit answers the server's reason.
  fakeApiReset();
  fakeApiAnswer("kvtEndTxn", 1, 2302);
  piNasSendOut_t out = {};
  // The result is the reason 11, not the 2302 that kvtEndTxn returned.
  EXPECT_EQ(Send(h, 13, &out), 11);
  // A non-zero reason of the remote definition is returned as it is.
  fakeApiReset();
  fakeApiAnswer("kvtRemoteInit", 1, 900);
  EXPECT_EQ(Send(h, 13, &out), 4);
  // The definition is the last call, so a refused one opens no transaction that would need ending.
  EXPECT_EQ(Names().back(), "kvtRemoteInit");
}

// Three linked objects with the ids 10, 11 and 12 in the low half, the last one ending the list
// with null. The next pointers lead into the object's own array, so a copy of an ImageList would
// still point into the original; tests build it in place and pass objs.
struct ImageList {
  piNasImageObj_t objs[3] = {};
  ImageList() {
    for (int i = 0; i < 3; ++i) {
      objs[i].fsId = 5;
      objs[i].objType = 13;
      std::snprintf(objs[i].hl, sizeof objs[i].hl, "/NAS");
      std::snprintf(objs[i].ll, sizeof objs[i].ll, "/IMAGE");
      objs[i].objIdHi = 0;
      objs[i].objIdLo = static_cast<uint32_t>(10 + i);
      objs[i].objState = 1;
      objs[i].tocSetToken = 0;
      objs[i].next = i < 2 ? &objs[i + 1] : nullptr;
    }
  }
};

// Adds an open session to FakeApi and clears the log afterwards, so the restore tests see the
// calls of piNasGet alone, without the set-up and sign-on.
class FakeRestore : public FakeApi {
 protected:
  // The list decides the path: with one, its objects are retrieved inside a transaction; with
  // null, the single object 99 is fetched through kvtBeginGetData.
  uint16_t Get(piNasImageObj_t* list, piNasGetOut_t* out) {
    piNasGetIn_t in = {};
    in.structVersion = 1;
    in.handle = h_;
    std::snprintf(in.srcFsName, sizeof in.srcFsName, "/vol1");
    std::snprintf(in.dstFsName, sizeof in.dstFsName, "/vol2");
    piNasSet64(&in.objId, 99);
    std::snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
    in.fileList = list;
    return Sym<piNasGetFn>("piNasGet")(&in, out, nullptr);
  }
  void SetUp() override {
    // The base set-up comes first because Init and Open look their functions up in lib_.
    FakeApi::SetUp();
    ASSERT_EQ(Init(), 0);
    h_ = Open();
    fakeApiReset();
  }
  uint32_t h_ = 0;
};

TEST_F(FakeRestore, ThreeImageObjectsThenOneReferenceThenTheCommit) {
  ImageList l;
  piNasGetOut_t out = {};
  ASSERT_EQ(Get(l.objs, &out), 0) << fakeApiCalls();
  // One retrieve for each object of the list, but a single reference for the lot, and the remote
  // operation starts after the commit.
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtRemoteInit", "kvtBeginTxn", "kvtSendImageObjRtrv",
                                               "kvtSendImageObjRtrv", "kvtSendImageObjRtrv", "kvtRemoteRef",
                                               "kvtEndTxn", "kvtRemoteBegin"}));
  const auto c = Calls();
  // Pool, file space and table of contents stay empty for a restore. The destination appears
  // later, in the reference.
  EXPECT_EQ(c[0], "kvtRemoteInit handle=101 version=3 mover=1 op=3 wait=1 pool= node=NODE1 fs= toc=0/0");
  EXPECT_EQ(c[2], "kvtSendImageObjRtrv handle=101 fsid=5 objtype=13 hl=/NAS ll=/IMAGE id=0-10 state=1 token=0");
  // Index 4 is the third retrieve. Its id 12 shows that next was followed in order to the end of
  // the list.
  EXPECT_EQ(c[4], "kvtSendImageObjRtrv handle=101 fsid=5 objtype=13 hl=/NAS ll=/IMAGE id=0-12 state=1 token=0");
  EXPECT_EQ(c[5], "kvtRemoteRef handle=101 version=1 mover=1 op=3 reserved=1 dst=/vol2");
  EXPECT_EQ(c[6], "kvtEndTxn handle=101 vote=1 reason=0");
  EXPECT_STREQ(out.dstFsName, "/vol2");
  EXPECT_STREQ(out.head.fsName, "/vol1");
}

// Two codes compete here, the retrieve's and the abort's. A retrieve failing with 2041 gives 2041
// when the abort answers 0 or 2302, but 2014 when the abort answers 2014.
TEST_F(FakeRestore, AFailingSecondRetrieveAbortsWithReason3AndStartsNothing) {
  ImageList l;
  fakeApiAnswer("kvtSendImageObjRtrv", 2, 2041);
  piNasGetOut_t out = {};
  // A stale value the plug-in has to clear; the last check of the test expects 0 in its place.
  out.head.processId = 7;
  EXPECT_EQ(Get(l.objs, &out), 2041);
  // The third object is not tried after the second fails, and neither kvtRemoteRef nor
  // kvtRemoteBegin follows.
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtRemoteInit", "kvtBeginTxn", "kvtSendImageObjRtrv",
                                               "kvtSendImageObjRtrv", "kvtEndTxn"}));
  EXPECT_EQ(Calls().back(), "kvtEndTxn handle=101 vote=2 reason=3");
  EXPECT_EQ(out.head.structVersion, 1);
  // The API's 2302 for the transaction its abort vote ended is the abort working.
  fakeApiReset();
  fakeApiAnswer("kvtSendImageObjRtrv", 2, 2041);
  fakeApiAnswer("kvtEndTxn", 1, 2302);
  EXPECT_EQ(Get(l.objs, &out), 2041);
  // An abort that really fails answers its own code.
  fakeApiReset();
  fakeApiAnswer("kvtSendImageObjRtrv", 2, 2041);
  fakeApiAnswer("kvtEndTxn", 1, 2014);
  EXPECT_EQ(Get(l.objs, &out), 2014);
  EXPECT_EQ(out.head.processId, 0u) << "the output carries its version only";
}

TEST_F(FakeRestore, WithoutAListTheBackupObjectIsRetrieved) {
  piNasGetOut_t out = {};
  ASSERT_EQ(Get(nullptr, &out), 0);
  // No transaction is opened on this path. The reference goes between the begin and the end of the
  // data retrieval instead.
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtRemoteInit", "kvtBeginGetData", "kvtRemoteRef", "kvtEndGetData",
                                               "kvtRemoteBegin"}));
  EXPECT_EQ(Calls()[1], "kvtBeginGetData handle=101 wait=1 type=0 version=2 count=1 id=0-99");
}

// An image-object list that comes back on itself is refused before any call.
TEST_F(FakeRestore, AListThatLoopsIsRefused) {
  ImageList l;
  // The chain is now 10, 11, 12 and back to 10 with no null at its end, so a plain walk to the end
  // would not finish.
  l.objs[2].next = &l.objs[0];
  piNasGetOut_t out = {};
  EXPECT_EQ(Get(l.objs, &out), 109);
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(Has("nasget: the image-object list loops"));
}

// A long list is handed on whole: the API answers for its length.
TEST_F(FakeRestore, ALongListIsHandedOn) {
  // Sized once and not grown, because the next pointers lead into the vector's buffer and a
  // reallocation would leave them dangling.
  std::vector<piNasImageObj_t> objs(4081);
  for (size_t i = 0; i < objs.size(); ++i) {
    objs[i] = ImageList().objs[0];
    // Replaces the copied pointer, which leads into the temporary ImageList that is already gone.
    objs[i].next = i + 1 < objs.size() ? &objs[i + 1] : nullptr;
  }
  piNasGetOut_t out = {};
  // Only the loop refusal is ruled out. The result is otherwise left open, and the non-empty call
  // list shows that the API was reached.
  EXPECT_NE(Get(objs.data(), &out), 109);
  EXPECT_FALSE(Has("nasget: the image-object list"));
  EXPECT_FALSE(Names().empty());
}

// A token the client's record cannot carry fails the start; one of length 0 is copied
// as it comes, as is one that just fits.
TEST_F(FakeRestore, ATokenOutsideTheClientsFieldIsRefused) {
  struct Row {
    uint8_t length;
    int rc;
  };
  // The limit lies between 31, which is accepted, and 32, which is not. 0 and 255 are the ends of
  // what the length byte can hold.
  for (const Row& row : {Row{0, 0}, Row{31, 0}, Row{32, 4103}, Row{255, 4103}}) {
    SCOPED_TRACE(row.length);
    fakeApiReset();
    fakeApiTokenLength(row.length);
    piNasGetOut_t out = {};
    EXPECT_EQ(Get(nullptr, &out), row.rc);
    // Ties the message to the refusal in both directions: present for 32 and 255, absent for 0 and
    // 31.
    EXPECT_EQ(Has("kvtRemoteBegin(): the process token has the length"), row.rc != 0);
    if (row.rc == 0) {
      EXPECT_EQ(out.head.remoteProcessId[0], row.length);
    }
  }
}

TEST_F(FakeApi, DeleteAndTableOfContentsLoad) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  fakeApiReset();
  piNasDeleteIn_t del = {};
  del.structVersion = 1;
  del.handle = h;
  std::snprintf(del.fsName, sizeof del.fsName, "/vol1");
  del.repository = 11;
  piNasVersionOut_t dout = {};
  // Type 1 is tried before type 0 because the empty call list can only be checked while no
  // kvtDeleteFS has been logged.
  del.deleteType = 1;
  EXPECT_EQ(Sym<piNasDeleteFn>("piNasDelete")(&del, &dout), 0);
  EXPECT_TRUE(Names().empty()) << "type 1 calls nothing";
  del.deleteType = 0;
  EXPECT_EQ(Sym<piNasDeleteFn>("piNasDelete")(&del, &dout), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"kvtDeleteFS handle=101 fs=/vol1 repository=11"}));
  fakeApiReset();
  // Only its address matters, as a non-null list. The plug-in must hand the pointer on without
  // reading through it, since no LinkedList_t is there.
  int marker = 0;
  // Filled by position; the logged line shows where the values go: action 5, the list, token 9 and
  // merge 0.
  piNasLoadTocIn_t in = {1, h, 5, reinterpret_cast<LinkedList_t*>(&marker), 9, 0};
  piNasLoadTocOut_t out = {};
  EXPECT_EQ(Sym<piNasLoadTocFn>("piNasLoadToc")(&in, &out), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"kvtLoadToc handle=101 version=2 action=5 list=set token=9 merge=0"}));
  EXPECT_EQ(out.tocSetToken, 77u);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.percentComplete, 100);
  EXPECT_EQ(out.statusQryDelay, 3);
}

// Type 9 hands the API the caller's table-of-contents token, type 1 none; after the
// last answer the record is left as it was but for its version.
TEST_F(FakeApi, QueriesMapTheirTypesAndTokens) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  fakeApiReset();
  // The record is the same for each type, token 31 included, so the differences between the logged
  // lines come from the plug-in's mapping: 9 becomes 11, 1 stays 1 and 7 becomes 6.
  auto begin = [&](uint32_t type) {
    piNasBeginQueryIn_t in = {};
    in.structVersion = 1;
    in.handle = h;
    in.queryType = type;
    std::snprintf(in.fsName, sizeof in.fsName, "/vol1");
    std::snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
    in.objType = 253;
    in.objState = 1;
    in.tocSetToken = 31;
    piNasStatusOut_t out = {};
    return Sym<piNasBeginQueryFn>("piNasBeginQuery")(&in, &out);
  };
  EXPECT_EQ(begin(9), 0);
  EXPECT_EQ(begin(1), 0);
  EXPECT_EQ(begin(7), 0);
  const auto c = Calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "kvtBeginQuery handle=101 type=11 fs=/vol1 token=31");
  EXPECT_EQ(c[1], "kvtBeginQuery handle=101 type=1 version=3 fs=/vol1 objtype=253 state=1 token=0");
  EXPECT_EQ(c[2], "kvtBeginQuery handle=101 type=6 node=NODE1");
  // A file-space answer, then the end.
  EXPECT_EQ(begin(2), 0);
  // The two answers are translated: 2200 comes back to the caller as 4123 and 121 as 4122.
  fakeApiAnswer("kvtGetNextQObj", 1, 2200);
  fakeApiAnswer("kvtGetNextQObj", 2, 121);
  piNasHandleIn_t hin = {1, h};
  piNasGetQueryRespOut resp;
  // memset clears the padding as well as the fields, which matters because the record is compared
  // byte by byte below.
  std::memset(&resp, 0, sizeof resp);
  EXPECT_EQ(Sym<piNasGetQueryRespFn>("piNasGetQueryResp")(&hin, &resp), 4123);
  EXPECT_STREQ(resp.fsType, "WAFL");
  // The input carries just a version and a handle, so the type 2 must have been kept with the
  // session since piNasBeginQuery.
  EXPECT_EQ(resp.queryType, 2u);
  EXPECT_EQ(resp.handle, h);
  const piNasGetQueryRespOut before = resp;
  EXPECT_EQ(Sym<piNasGetQueryRespFn>("piNasGetQueryResp")(&hin, &resp), 4122);
  EXPECT_EQ(std::memcmp(&before, &resp, sizeof resp), 0);
  EXPECT_TRUE(Has("kvtGetNextQObj handle=101 len=1680 version=5"));
}

// The stepwise sign-on: 52 keeps the session; one- and two-buffer exchanges; lengths
// beyond 64 refused both ways; results 137 without a message; the replaced handle used
// after a successful result.
TEST_F(FakeApi, TheStepwiseSignOn) {
  ASSERT_EQ(Init(), 0);
  fakeApiReset();
  fakeApiAnswer("kvtSignOnAsAdmin", 1, 52);
  piNasSignOnAsAdminIn_t so = {};
  so.structVersion = 1;
  std::snprintf(so.userName, sizeof so.userName, "ADM1");
  std::snprintf(so.userPassword, sizeof so.userPassword, "adm-secret");
  piNasSignOnAsAdminOut_t soOut = {};
  EXPECT_EQ(Sym<piNasSignOnAsAdminFn>("piNasSignOnAsAdmin")(&so, &soOut), 52);
  // A handle is handed out although the result is 52; the exchanges below run on it.
  EXPECT_EQ(soOut.handle, 1u);
  EXPECT_EQ(soOut.adminAuthority, 7);

  piNasAuthExchangeIn_t ex = {};
  ex.structVersion = 1;
  ex.handle = soOut.handle;
  // The whole field is filled but the length says 3, so the logged 111111 shows that exactly three
  // bytes were passed.
  std::memset(ex.data1, 0x11, sizeof ex.data1);
  std::memset(ex.data2, 0x22, sizeof ex.data2);
  piNasSet64(&ex.data1Len, 3);
  piNasSet64(&ex.data2Len, 2);
  auto authEx = Sym<piNasSignOnAuthExFn>("piNasSignOnAuthEx");
  for (uint32_t single : {0u, 1u}) {
    SCOPED_TRACE(single);
    ex.singleBuffer = single;
    piNasSignOnAuthExOut_t out = {};
    EXPECT_EQ(authEx(&ex, &out), 0);
    EXPECT_EQ(piNasGet64(out.answer1Len), 4u);
    EXPECT_EQ(out.answer1[0], 0xA0);
    // With a single buffer the second answer stays empty, and the second input is not passed
    // either, although data2Len is still 2.
    EXPECT_EQ(piNasGet64(out.answer2Len), single ? 0u : 4u);
    EXPECT_EQ(out.answer2[0], single ? 0 : 0xB0);
  }
  EXPECT_TRUE(Has("kvtSignOnAuthEx handle=101 d1=111111 d2=2222 legacy=0"));
  EXPECT_TRUE(Has("kvtSignOnAuthEx handle=101 d1=111111 d2= legacy=1"));
  // One more than the 64 that is allowed.
  piNasSet64(&ex.data1Len, 65);
  piNasSignOnAuthExOut_t out = {};
  fakeApiReset();
  EXPECT_EQ(authEx(&ex, &out), 4105);
  EXPECT_TRUE(Names().empty()) << "refused before the call";
  piNasSet64(&ex.data1Len, 3);
  fakeApiAnswer("kvtSignOnAuthEx", 1, 900);
  std::memset(&out, 0, sizeof out);
  EXPECT_EQ(authEx(&ex, &out), 4105) << "an answer longer than its buffer";
  // The lengths were cleared before the call and stay 0, so an answer that is too long is not
  // reported in part.
  EXPECT_EQ(piNasGet64(out.answer1Len), 0u);

  auto result = Sym<piNasSoAuthResultFn>("piNasSoAuthResult");
  piNasSoAuthResultOut_t rout = {};
  fakeApiReset();
  fakeApiAnswer("kvtSoAuthResult", 1, 137);
  ex.singleBuffer = 0;
  EXPECT_EQ(result(&ex, &rout), 137);
  EXPECT_FALSE(Has("kvtLogEventEx")) << "137 without a message";
  // The result fields are filled even though the call returned 137.
  EXPECT_EQ(rout.result1, 7);
  EXPECT_EQ(rout.result2, 9);
  EXPECT_EQ(rout.date2[0], 11);
  // Mode 1 leaves the slot as it was, also on success; mode 0 takes the replaced handle.
  ex.singleBuffer = 1;
  // The earlier call left 11 in date2[0], so the record is cleared to show that mode 1 does not
  // write it.
  std::memset(&rout, 0, sizeof rout);
  EXPECT_EQ(result(&ex, &rout), 0);
  EXPECT_EQ(rout.date2[0], 0) << "the second date only with two buffers";
  ex.singleBuffer = 0;
  EXPECT_EQ(result(&ex, &rout), 0);
  fakeApiReset();
  piNasHandleIn_t close = {1, soOut.handle};
  piNasStatusOut_t cout = {};
  EXPECT_EQ(Sym<piNasCloseFn>("piNasClose")(&close, &cout), 0);
  // The session began on API handle 101 and ends on 1101, while the caller's handle stayed the
  // same throughout: the replacement happens inside the plug-in's table.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"zorTerminate handle=1101"}));
}

// The verifier update passes the name, the flag and exactly the given bytes; a length
// beyond 64 is refused before any call.
TEST_F(FakeApi, TheVerifierUpdatePassesItsBytes) {
  ASSERT_EQ(Init(), 0);
  const uint32_t h = Open();
  fakeApiReset();
  piNasBeginVerifierUpdateIn_t b = {};
  b.structVersion = 1;
  b.handle = h;
  std::snprintf(b.adminName, sizeof b.adminName, "ADM1");
  b.authWho = 1;
  piNasVersionOut_t out = {};
  EXPECT_EQ(Sym<piNasBeginVerifierUpdateFn>("piNasBeginVerifierUpdate")(&b, &out), 0);
  piNasVerifierUpdateIn_t v = {};
  v.structVersion = 1;
  v.handle = h;
  std::memset(v.verifier1, 0x5a, sizeof v.verifier1);
  // Two of the filled bytes are to be passed, hence v1=5a5a; the length 0 below gives an empty v2
  // and is accepted.
  piNasSet64(&v.verifier1Len, 2);
  piNasSet64(&v.verifier2Len, 0);
  auto update = Sym<piNasVerifierUpdateFn>("piNasVerifierUpdate");
  EXPECT_EQ(update(&v, &out), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"kvtBeginVerifierUpdate handle=101 name=ADM1 skip=1",
                                               "kvtVerifierUpdate handle=101 v1=5a5a v2="}));
  fakeApiReset();
  // The first verifier is still valid, so both lengths must be checked before the API is called.
  piNasSet64(&v.verifier2Len, 65);
  EXPECT_EQ(update(&v, &out), 4105);
  EXPECT_EQ(out.structVersion, 1);
  EXPECT_TRUE(Names().empty());
}

// A text that fills its fixed field without a terminator is refused before any API
// call, never read past its field.
TEST_F(FakeApi, UnterminatedTextsAreRefused) {
  ASSERT_EQ(Init(), 0);
  fakeApiReset();
  piNasOpenIn_t in = {};
  in.structVersion = 1;
  // Fills the field to its last byte, leaving no room for a terminator.
  std::memset(in.clientNodeName, 'N', sizeof in.clientNodeName);
  piNasOpenOut_t out = {};
  EXPECT_EQ(Sym<piNasOpenFn>("piNasOpen")(&in, &out), 109);
  EXPECT_TRUE(Has("piNasOpen(): the client node name is not terminated in its field."));
  const uint32_t h = Open();
  fakeApiReset();
  piNasSendIn_t send = SendIn(h, 13);
  std::memset(send.fsType, 'T', sizeof send.fsType);
  piNasSendOut_t sendOut = {};
  EXPECT_EQ(Sym<piNasSendFn>("piNasSend")(&send, &sendOut), 109);
  piNasDeleteIn_t del = {};
  del.structVersion = 1;
  del.handle = h;
  std::memset(del.fsName, 'F', sizeof del.fsName);
  piNasVersionOut_t dout = {};
  EXPECT_EQ(Sym<piNasDeleteFn>("piNasDelete")(&del, &dout), 109);
  // One check covers the refused send and the refused delete, since the log was last cleared
  // before both.
  EXPECT_TRUE(Names().empty()) << fakeApiCalls();
}

// No password, verifier or sign-on buffer reaches the trace or the event log.
TEST_F(FakeApi, SecretsNeverReachTheTraceOrTheLog) {
  ASSERT_EQ(Init(), 0);
  // A failing sign-on makes the plug-in write its error message, so the log lines are covered as
  // well as the trace.
  fakeApiAnswer("kvtInitEx", 1, 137);
  piNasOpenIn_t in = {};
  in.structVersion = 1;
  std::snprintf(in.clientOwnerPassword, sizeof in.clientOwnerPassword, "pw-secret");
  std::snprintf(in.userPassword, sizeof in.userPassword, "user-secret");
  piNasOpenOut_t out = {};
  EXPECT_EQ(Sym<piNasOpenFn>("piNasOpen")(&in, &out), 137);
  // The call's own line shows the password because the API must receive it. That is why the loop
  // below looks at trace and log lines alone.
  EXPECT_TRUE(Has("kvtInitEx version=5 node= password=pw-secret"));
  EXPECT_TRUE(Has("piNasOpen(): zorInitEx() failed.  rc = 137"));
  for (const std::string& l : Lines(fakeApiCalls())) {
    if (l.rfind("kvtTrace", 0) == 0 || l.rfind("kvtLogEventEx", 0) == 0) {
      EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    }
  }
}

// The table holds 32,767 entries, slot 0 and 32,766 sessions; the next is refused with
// 4169 and its API session left to the final clean-up, never handed out under a wrapped
// handle.  Termination ends every session in use.
TEST_F(FakeApi, AFullTableRefusesTheNextSessionAndTerminationEndsEveryOne) {
  ASSERT_EQ(Init(), 0);
  auto open = Sym<piNasOpenFn>("piNasOpen");
  piNasOpenIn_t in = {};
  in.structVersion = 1;
  piNasOpenOut_t out = {};
  uint32_t last = 0;
  for (int i = 0; i < 32766; ++i) {
    // ASSERT stops at the first failure instead of repeating it for thousands of sessions.
    ASSERT_EQ(open(&in, &out), 0) << i;
    ASSERT_EQ(out.handle, last + 1);
    last = out.handle;
  }
  EXPECT_EQ(last, 32766u);
  fakeApiReset();
  out.handle = 0;
  EXPECT_EQ(open(&in, &out), 4169);
  EXPECT_EQ(out.handle, 0u);
  EXPECT_TRUE(Has("nasopen(): InsertItem() failed.  new or malloc failed.  Not enough space . rc = 4169"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"kvtInitEx"})) << "the refused session is left to the clean-up";
  // One session is closed by hand so that termination has a free slot to pass over: 32766 opened
  // less this one leaves the 32765 expected below.
  piNasHandleIn_t close = {1, 3};
  piNasStatusOut_t cout = {};
  ASSERT_EQ(Sym<piNasCloseFn>("piNasClose")(&close, &cout), 0);
  // Drops the zorTerminate of the close, which would otherwise be counted as well.
  fakeApiReset();
  Sym<piTermFn>("piTerminate")();
  int ended = 0;
  for (const std::string& n : Names()) ended += n == "zorTerminate";
  EXPECT_EQ(ended, 32765);
  // The API's clean-up must follow the last session's end.
  EXPECT_EQ(Names().back(), "zorCleanUp");
}

}  // namespace
