// The NAS plug-in through the client's loader against the stand-in server and the real
// API library: identity, initialisation, the handle table, record checks, sessions and
// queries, and that no entry writes past the client's output records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filer_harness.h"

namespace filertest {
namespace {

std::string Stars() { return std::string(54, '*'); }

class Filer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(h_.Load(), 0) << h_.Trace(); }
  Harness h_;
};

TEST_F(Filer, IdentityAndInitialisationAnswerTheLoader) {
  const piInfoBlock& i = h_.Info();
  EXPECT_STREQ(i.pluginName, "PINAS");
  EXPECT_STREQ(i.libraryName, "libPiFiler.so");
  EXPECT_EQ(std::string(i.banner), Stars() + "\nKorvault NAS Utility\n" + Stars());
  EXPECT_EQ(i.version, 7);
  EXPECT_EQ(i.release, 1);
  EXPECT_EQ(i.level, 1);
  EXPECT_EQ(i.funcMap, 1u);
  EXPECT_EQ(i.type, PI_TYPE_NAS);
  const piNasInitOut_t& o = h_.InitOut();
  EXPECT_EQ(o.structVersion, 1);
  EXPECT_EQ(o.piVersion, 7);
  EXPECT_EQ(o.piRelease, 1);
  EXPECT_EQ(o.piLevel, 1);
}

TEST_F(Filer, ASecondInitialisationReturnsAtOnce) {
  piNasInitIn_t in = h_.InitIn();
  Guarded<piNasInitOut_t> out;
  EXPECT_EQ(h_.Entry<piNasInitFn>(PI_NAS_SLOT_INIT)(&in, out.get()), 0);
  EXPECT_TRUE(out.intact());
  uint32_t handle = 0;
  EXPECT_EQ(h_.Open(&handle), 0) << h_.Trace();
  EXPECT_EQ(handle, 1u) << "slot 0 is the set-up's, taken once";
}

// A caller newer than the plug-in is refused, and since nothing was set up the next
// initialisation does the whole work.
TEST_F(Filer, ANewerCallerIsRefusedAndTheNextInitialisationStillSetsUp) {
  h_.Entry<piTermFn>(PI_NAS_SLOT_TERMINATE)();
  piNasInitIn_t in = h_.InitIn();
  in.piRelease = 2;
  piNasInitOut_t out = {};
  EXPECT_EQ(h_.Entry<piNasInitFn>(PI_NAS_SLOT_INIT)(&in, &out), 4104);
  in = h_.InitIn();
  EXPECT_EQ(h_.Entry<piNasInitFn>(PI_NAS_SLOT_INIT)(&in, &out), 0);
  uint32_t handle = 0;
  EXPECT_EQ(h_.Open(&handle), 0) << h_.Trace();
  EXPECT_EQ(handle, 1u);
}

// Handle 1 first; nine sessions fill the first ten slots, the tenth session makes the
// table grow; a closed handle is the next one handed out.
TEST_F(Filer, HandlesStartAtOneAndAClosedOneIsReused) {
  std::vector<uint32_t> handles;
  for (int i = 0; i < 11; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(h_.Open(&handle), 0) << h_.Trace();
    handles.push_back(handle);
  }
  for (uint32_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], i + 1);
  EXPECT_EQ(h_.Close(3), 0);
  uint32_t again = 0;
  ASSERT_EQ(h_.Open(&again), 0);
  EXPECT_EQ(again, 3u);
  for (uint32_t handle : handles) EXPECT_EQ(h_.Close(handle), 0) << handle;
}

struct HandleRow {
  const char* name;
  uint32_t handle;
  const char* message;
};

TEST_F(Filer, HandlesThatNameNoSessionAreRefused) {
  uint32_t open = 0;
  ASSERT_EQ(h_.Open(&open), 0);
  ASSERT_EQ(h_.Close(open), 0);
  const HandleRow rows[] = {
      {"handle 0", 0, "piNasClose(): Invalid nasHandle.  nasHandle = 0."},
      {"far beyond the table", 60000, "piNasClose(): Invalid nasHandle.  index = 60000."},
      {"closed before", open, "piNasClose(): Invalid nasHandle.  index = 1."},
  };
  for (const HandleRow& r : rows) {
    SCOPED_TRACE(r.name);
    Guarded<piNasStatusOut_t> out;
    piNasHandleIn_t in = {1, r.handle};
    EXPECT_EQ(h_.Entry<piNasCloseFn>(PI_NAS_SLOT_CLOSE)(&in, out.get()), 4106);
    EXPECT_EQ(out.get()->structVersion, 1);
    EXPECT_TRUE(out.intact());
    EXPECT_NE(h_.Trace().find(r.message), std::string::npos) << h_.Trace();
  }
  // piNasSend and piNasGet name slot 0 with handle 0, and a free slot with 4137.
  piNasSendIn_t send = {};
  send.structVersion = 1;
  send.handle = open;
  Guarded<piNasSendOut_t> sendOut;
  EXPECT_EQ(h_.Entry<piNasSendFn>(PI_NAS_SLOT_SEND)(&send, sendOut.get()), 4137);
  EXPECT_TRUE(sendOut.intact());
  piNasGetIn_t get = {};
  get.structVersion = 1;
  get.handle = 60000;
  Guarded<piNasGetOut_t> getOut;
  EXPECT_EQ(h_.Entry<piNasGetFn>(PI_NAS_SLOT_GET)(&get, getOut.get(), nullptr), 4137);
  EXPECT_TRUE(getOut.intact());
}

// Every entry refuses an input record of version 2 and leaves its output at version 1 (2
// for the query answer), writing nothing past the client's record.
TEST_F(Filer, RecordsOfALaterVersionAreRefusedByEveryEntry) {
  uint32_t handle = 0;
  ASSERT_EQ(h_.Open(&handle), 0);
  struct Row {
    const char* name;
    std::function<uint16_t()> call;
    std::function<uint16_t()> version;
    std::function<bool()> intact;
  };
  piNasInitIn_t initIn = h_.InitIn();
  initIn.structVersion = 2;
  Guarded<piNasInitOut_t> initOut;
  piNasOpenIn_t openIn = {};
  openIn.structVersion = 2;
  Guarded<piNasOpenOut_t> openOut;
  piNasSignOnAsAdminIn_t adminIn = {};
  adminIn.structVersion = 2;
  Guarded<piNasSignOnAsAdminOut_t> adminOut;
  piNasAuthExchangeIn_t authIn = {};
  authIn.structVersion = 2;
  authIn.handle = handle;
  Guarded<piNasSignOnAuthExOut_t> authOut;
  Guarded<piNasSoAuthResultOut_t> resultOut;
  piNasBeginVerifierUpdateIn_t beginIn = {};
  beginIn.structVersion = 2;
  beginIn.handle = handle;
  Guarded<piNasVersionOut_t> beginOut, verOut, delOut;
  piNasVerifierUpdateIn_t verIn = {};
  verIn.structVersion = 2;
  verIn.handle = handle;
  piNasHandleIn_t handleIn = {2, handle};
  Guarded<piNasStatusOut_t> closeOut, endOut, queryOut;
  Guarded<piNasGetQueryRespOut> respOut;
  piNasBeginQueryIn_t queryIn = {};
  queryIn.structVersion = 2;
  queryIn.handle = handle;
  piNasSendIn_t sendIn = {};
  sendIn.structVersion = 2;
  sendIn.handle = handle;
  Guarded<piNasSendOut_t> sendOut;
  piNasGetIn_t getIn = {};
  getIn.structVersion = 2;
  getIn.handle = handle;
  Guarded<piNasGetOut_t> getOut;
  piNasDeleteIn_t delIn = {};
  delIn.structVersion = 2;
  delIn.handle = handle;
  piNasLoadTocIn_t tocIn = {};
  tocIn.structVersion = 2;
  tocIn.handle = handle;
  Guarded<piNasLoadTocOut_t> tocOut;
  const Row rows[] = {
      {"init", [&] { return h_.Entry<piNasInitFn>(PI_NAS_SLOT_INIT)(&initIn, initOut.get()); }, nullptr,
       [&] { return initOut.intact(); }},
      {"open", [&] { return h_.Entry<piNasOpenFn>(PI_NAS_SLOT_OPEN)(&openIn, openOut.get()); },
       [&] { return openOut.get()->structVersion; }, [&] { return openOut.intact(); }},
      {"sign-on", [&] { return h_.Entry<piNasSignOnAsAdminFn>(PI_NAS_SLOT_SIGNON_AS_ADMIN)(&adminIn, adminOut.get()); },
       [&] { return adminOut.get()->structVersion; }, [&] { return adminOut.intact(); }},
      {"exchange", [&] { return h_.Entry<piNasSignOnAuthExFn>(PI_NAS_SLOT_SIGNON_AUTH_EX)(&authIn, authOut.get()); },
       [&] { return authOut.get()->structVersion; }, [&] { return authOut.intact(); }},
      {"result", [&] { return h_.Entry<piNasSoAuthResultFn>(PI_NAS_SLOT_SO_AUTH_RESULT)(&authIn, resultOut.get()); },
       [&] { return resultOut.get()->structVersion; }, [&] { return resultOut.intact(); }},
      {"begin verifier",
       [&] { return h_.Entry<piNasBeginVerifierUpdateFn>(PI_NAS_SLOT_BEGIN_VERIFIER_UPDATE)(&beginIn, beginOut.get()); },
       [&] { return beginOut.get()->structVersion; }, [&] { return beginOut.intact(); }},
      {"verifier", [&] { return h_.Entry<piNasVerifierUpdateFn>(PI_NAS_SLOT_VERIFIER_UPDATE)(&verIn, verOut.get()); },
       [&] { return verOut.get()->structVersion; }, [&] { return verOut.intact(); }},
      {"begin query", [&] { return h_.Entry<piNasBeginQueryFn>(PI_NAS_SLOT_BEGIN_QUERY)(&queryIn, queryOut.get()); },
       [&] { return queryOut.get()->structVersion; }, [&] { return queryOut.intact(); }},
      {"answer", [&] { return h_.Entry<piNasGetQueryRespFn>(PI_NAS_SLOT_GET_QUERY_RESP)(&handleIn, respOut.get()); },
       [&] { return static_cast<uint16_t>(respOut.get()->structVersion - 1); }, [&] { return respOut.intact(); }},
      {"end query", [&] { return h_.Entry<piNasEndQueryFn>(PI_NAS_SLOT_END_QUERY)(&handleIn, endOut.get()); },
       [&] { return endOut.get()->structVersion; }, [&] { return endOut.intact(); }},
      {"send", [&] { return h_.Entry<piNasSendFn>(PI_NAS_SLOT_SEND)(&sendIn, sendOut.get()); },
       [&] { return sendOut.get()->head.structVersion; }, [&] { return sendOut.intact(); }},
      {"restore", [&] { return h_.Entry<piNasGetFn>(PI_NAS_SLOT_GET)(&getIn, getOut.get(), nullptr); },
       [&] { return getOut.get()->head.structVersion; }, [&] { return getOut.intact(); }},
      {"delete", [&] { return h_.Entry<piNasDeleteFn>(PI_NAS_SLOT_DELETE)(&delIn, delOut.get()); },
       [&] { return delOut.get()->structVersion; }, [&] { return delOut.intact(); }},
      {"load", [&] { return h_.Entry<piNasLoadTocFn>(PI_NAS_SLOT_LOAD_TOC)(&tocIn, tocOut.get()); },
       [&] { return tocOut.get()->structVersion; }, [&] { return tocOut.intact(); }},
      {"close", [&] { return h_.Entry<piNasCloseFn>(PI_NAS_SLOT_CLOSE)(&handleIn, closeOut.get()); },
       [&] { return closeOut.get()->structVersion; }, [&] { return closeOut.intact(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), 4105);
    if (r.version) EXPECT_EQ(r.version(), 1);
    EXPECT_TRUE(r.intact());
  }
  EXPECT_NE(h_.Trace().find("piNasSend() nassend(233): Caller Struct version is higher than compiler time struct version."),
            std::string::npos);
  EXPECT_NE(h_.Trace().find("piNasDelete(108): Caller Struct"), std::string::npos);
  EXPECT_EQ(h_.Close(handle), 0) << "the session is still there";
}

class FilerQuery : public Filer {
 protected:
  uint16_t Begin(uint32_t type, const char* option = "", const char* fs = "*") {
    piNasBeginQueryIn_t in = {};
    in.structVersion = 1;
    in.handle = handle_;
    in.queryType = type;
    std::snprintf(in.optionName, sizeof in.optionName, "%s", option);
    std::snprintf(in.nodeName, sizeof in.nodeName, "NODE1");
    std::snprintf(in.fsName, sizeof in.fsName, "%s", fs);
    in.objType = PI_NAS_OBJ_ANY;
    in.objState = PI_NAS_STATE_ANY;
    Guarded<piNasStatusOut_t> out;
    uint16_t rc = h_.Entry<piNasBeginQueryFn>(PI_NAS_SLOT_BEGIN_QUERY)(&in, out.get());
    EXPECT_TRUE(out.intact());
    return rc;
  }
  uint16_t Next(piNasGetQueryRespOut* resp) {
    piNasHandleIn_t in = {1, handle_};
    Guarded<piNasGetQueryRespOut> out;
    std::memset(out.get(), 0, sizeof(piNasGetQueryRespOut));
    uint16_t rc = h_.Entry<piNasGetQueryRespFn>(PI_NAS_SLOT_GET_QUERY_RESP)(&in, out.get());
    EXPECT_TRUE(out.intact());
    EXPECT_EQ(out.get()->structVersion, 2);
    *resp = *out.get();
    return rc;
  }
  uint16_t End() {
    piNasHandleIn_t in = {1, handle_};
    Guarded<piNasStatusOut_t> out;
    uint16_t rc = h_.Entry<piNasEndQueryFn>(PI_NAS_SLOT_END_QUERY)(&in, out.get());
    EXPECT_TRUE(out.intact());
    return rc;
  }
  void SetUp() override {
    Filer::SetUp();
    ASSERT_EQ(h_.Open(&handle_), 0) << h_.Trace();
  }
  uint32_t handle_ = 0;
};

TEST_F(FilerQuery, AnswersAndEndsNeedAQueryInProgress) {
  piNasGetQueryRespOut r;
  EXPECT_EQ(Next(&r), 4120);
  EXPECT_EQ(End(), 4121);
  // No file space yet: the API's no-match comes back from the first read.
  EXPECT_EQ(Begin(PI_NAS_QRY_FILESPACES), 0) << h_.Trace();
  EXPECT_EQ(Next(&r), 2);
  EXPECT_NE(h_.Trace().find("piNasGetQueryResp(): zorGetNextQObj() failed. rc = 2"), std::string::npos);
  EXPECT_EQ(End(), 0);
  EXPECT_EQ(End(), 4121);
  EXPECT_NE(h_.Trace().find("piNasGetQueryResp(): piNasEndQuery() is called before piNasBeginQuery()."),
            std::string::npos);
}

TEST_F(FilerQuery, ALocalQueryAsksTheApiNothing) {
  piNasGetQueryRespOut r;
  EXPECT_EQ(Begin(4), 0);
  EXPECT_EQ(Next(&r), 0);
  EXPECT_EQ(End(), 0);
}

}  // namespace
}  // namespace filertest
