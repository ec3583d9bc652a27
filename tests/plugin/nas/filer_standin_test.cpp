// The NAS plug-in through the client's loader against the stand-in server and the real
// API library: identity, initialisation, the handle table, record checks, sessions and
// queries, and that no entry writes past the client's output records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/com/sessattrids.h"
#include "common/cu/curemote.h"
#include "common/cu/cupswdenc.h"
#include "common/enc/crypto.h"
#include "filer_harness.h"
#include "tests/common/standin_node.h"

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

// Handle 0 is no session for any session entry but piNasSend and piNasGet: 4106 with the
// message of the nasHandle form, under each entry's own name.
TEST_F(Filer, HandleZeroIsRefusedByEverySessionEntry) {
  piNasAuthExchangeIn_t auth = {};
  auth.structVersion = 1;
  piNasSignOnAuthExOut_t authOut = {};
  piNasSoAuthResultOut_t resultOut = {};
  piNasBeginVerifierUpdateIn_t begin = {};
  begin.structVersion = 1;
  piNasVerifierUpdateIn_t ver = {};
  ver.structVersion = 1;
  piNasVersionOut_t vout = {};
  piNasBeginQueryIn_t query = {};
  query.structVersion = 1;
  piNasStatusOut_t sout = {};
  piNasHandleIn_t handle = {1, 0};
  piNasGetQueryRespOut resp = {};
  piNasDeleteIn_t del = {};
  del.structVersion = 1;
  piNasLoadTocIn_t toc = {};
  toc.structVersion = 1;
  piNasLoadTocOut_t tocOut = {};
  struct Row {
    const char* message;
    std::function<uint16_t()> call;
  } rows[] = {
      {"piNasSignOnAuthEx(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasSignOnAuthExFn>(PI_NAS_SLOT_SIGNON_AUTH_EX)(&auth, &authOut); }},
      {"piNasSoAuthResult(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasSoAuthResultFn>(PI_NAS_SLOT_SO_AUTH_RESULT)(&auth, &resultOut); }},
      {"piNasBeginVerifierUpdate(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasBeginVerifierUpdateFn>(PI_NAS_SLOT_BEGIN_VERIFIER_UPDATE)(&begin, &vout); }},
      {"piNasVerifierUpdate(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasVerifierUpdateFn>(PI_NAS_SLOT_VERIFIER_UPDATE)(&ver, &vout); }},
      {"piNasBeginQuery(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasBeginQueryFn>(PI_NAS_SLOT_BEGIN_QUERY)(&query, &sout); }},
      {"piNasGetQueryResp(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasGetQueryRespFn>(PI_NAS_SLOT_GET_QUERY_RESP)(&handle, &resp); }},
      {"piNasEndQuery(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasEndQueryFn>(PI_NAS_SLOT_END_QUERY)(&handle, &sout); }},
      {"piNasDelete(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasDeleteFn>(PI_NAS_SLOT_DELETE)(&del, &vout); }},
      {"piNasLoadToc(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasLoadTocFn>(PI_NAS_SLOT_LOAD_TOC)(&toc, &tocOut); }},
      {"piNasClose(): Invalid nasHandle.  nasHandle = 0.",
       [&] { return h_.Entry<piNasCloseFn>(PI_NAS_SLOT_CLOSE)(&handle, &sout); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(r.call(), 4106);
    EXPECT_NE(h_.Trace().find(r.message), std::string::npos);
  }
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
    if (r.version) {
      EXPECT_EQ(r.version(), 1);
    }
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

// The application's side of the encrypted exchange for a password, with the cipher and
// code set the server gives every session: E_pw(K || V) first, then from the server's
// answer E_K(V || C) the proof E_K(C).
class Exchange {
 public:
  Exchange(uint8_t cipher, uint8_t codeset, const char* password) {
    int rc = 0;
    c_ = new_Crypto(static_cast<char>(cipher), &rc);
    if (!c_) return;
    n_ = c_->getKeySize();
    c_->utRand(k_, n_);
    c_->utRand(v_, n_);
    unsigned char m1[64];
    std::memcpy(m1, k_, n_);
    std::memcpy(m1 + n_, v_, n_);
    unsigned char out[96];
    unsigned len = sizeof out;
    if (encryptBufferWithPswd(cipher, password, m1, 2 * n_, out, &len, codeset, 0) == 0) first_.assign(out, out + len);
  }
  ~Exchange() {
    if (c_) delete_Crypto(c_);
  }
  const std::vector<unsigned char>& first() const { return first_; }
  bool Proof(const unsigned char* answer, unsigned len, std::vector<unsigned char>* proof) {
    unsigned char plain[96];
    unsigned plen = sizeof plain;
    std::vector<unsigned char> in(answer, answer + len);
    if (c_->cipherData(0, k_, in.data(), len, plain, &plen) != 0 || plen < 2 * n_) return false;
    if (std::memcmp(plain, v_, n_) != 0) return false;
    unsigned char out[96];
    unsigned olen = sizeof out;
    if (c_->cipherData(1, k_, plain + n_, n_, out, &olen) != 0) return false;
    proof->assign(out, out + olen);
    return true;
  }
  std::vector<unsigned char> Encipher(const std::string& text) {
    std::vector<unsigned char> in(text.begin(), text.end()), out(text.size() + 64);
    unsigned olen = static_cast<unsigned>(out.size());
    if (c_->cipherData(1, k_, in.data(), static_cast<unsigned>(in.size()), out.data(), &olen) != 0) return {};
    out.resize(olen);
    return out;
  }

 private:
  Crypto* c_ = nullptr;
  unsigned n_ = 0;
  unsigned char k_[32] = {}, v_[32] = {};
  std::vector<unsigned char> first_;
};

// The verifier update through the plug-in: the session signs on again as the node, the
// test plays the exchange through piNasSignOnAuthEx and piNasSoAuthResult (one buffer),
// and the new verifier becomes the node's password.
TEST_F(Filer, AVerifierUpdateChangesTheNodesPassword) {
  standintest::LoadCatalogueOnce();
  auto probe = standintest::SignOnAt(h_.port(), "secret1");
  ASSERT_NE(probe, nullptr);
  const uint8_t cipher = probe->sess->sessGetUint8(SESS_ATTR_PSWD_CIPHER);
  const uint8_t codeset = probe->sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  probe->sess->sessClose();
  uint32_t handle = 0;
  ASSERT_EQ(h_.Open(&handle), 0) << h_.Trace();
  piNasBeginVerifierUpdateIn_t b = {};
  b.structVersion = 1;
  b.handle = handle;
  std::snprintf(b.adminName, sizeof b.adminName, "NODE1");
  piNasVersionOut_t out = {};
  ASSERT_EQ(h_.Entry<piNasBeginVerifierUpdateFn>(PI_NAS_SLOT_BEGIN_VERIFIER_UPDATE)(&b, &out), 0) << h_.Trace();

  Exchange x(cipher, codeset, "secret1");
  ASSERT_FALSE(x.first().empty());
  piNasAuthExchangeIn_t ex = {};
  ex.structVersion = 1;
  ex.handle = handle;
  ex.singleBuffer = 1;
  std::memcpy(ex.data1, x.first().data(), x.first().size());
  piNasSet64(&ex.data1Len, x.first().size());
  piNasSignOnAuthExOut_t answer = {};
  ASSERT_EQ(h_.Entry<piNasSignOnAuthExFn>(PI_NAS_SLOT_SIGNON_AUTH_EX)(&ex, &answer), 0) << h_.Trace();
  std::vector<unsigned char> proof;
  ASSERT_TRUE(x.Proof(answer.answer1, static_cast<unsigned>(piNasGet64(answer.answer1Len)), &proof));
  std::memset(ex.data1, 0, sizeof ex.data1);
  std::memcpy(ex.data1, proof.data(), proof.size());
  piNasSet64(&ex.data1Len, proof.size());
  piNasSoAuthResultOut_t result = {};
  ASSERT_EQ(h_.Entry<piNasSoAuthResultFn>(PI_NAS_SLOT_SO_AUTH_RESULT)(&ex, &result), 0) << h_.Trace();

  const std::vector<unsigned char> verifier = x.Encipher("NEWPW7");
  ASSERT_FALSE(verifier.empty());
  piNasVerifierUpdateIn_t v = {};
  v.structVersion = 1;
  v.handle = handle;
  std::memcpy(v.verifier2, verifier.data(), verifier.size());
  piNasSet64(&v.verifier2Len, verifier.size());
  EXPECT_EQ(h_.Entry<piNasVerifierUpdateFn>(PI_NAS_SLOT_VERIFIER_UPDATE)(&v, &out), 0) << h_.Trace();
  EXPECT_EQ(h_.Close(handle), 0);

  uint32_t again = 0;
  EXPECT_EQ(h_.Open(&again, "newpw7"), 0) << "the new password signs on";
  EXPECT_EQ(h_.Close(again), 0);
  EXPECT_EQ(h_.Open(&again, "secret1"), 137) << "the old one no longer does";
}

// An administrator signs the node's session on as its user id through the plug-in's
// three steps (two buffers: the exchange runs for the user part): the right password
// gives a working session, a wrong one 137 without a message and a handle still there.
TEST_F(Filer, AnAdministratorSignsOnStepwise) {
  standintest::LoadCatalogueOnce();
  auto probe = standintest::SignOnAt(h_.port(), "secret1");
  ASSERT_NE(probe, nullptr);
  const uint8_t cipher = probe->sess->sessGetUint8(SESS_ATTR_PSWD_CIPHER);
  const uint8_t codeset = probe->sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  probe->sess->sessClose();
  struct Row {
    const char* password;
    uint16_t rc;
  } rows[] = {{"admpw1", 0}, {"notthis", 137}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.password);
    piNasSignOnAsAdminIn_t so = {};
    so.structVersion = 1;
    std::snprintf(so.clientNodeName, sizeof so.clientNodeName, "NODE1");
    std::snprintf(so.userName, sizeof so.userName, "ADM1");
    std::snprintf(so.applicationType, sizeof so.applicationType, "KVTNAS");
    piNasSignOnAsAdminOut_t soOut = {};
    ASSERT_EQ(h_.Entry<piNasSignOnAsAdminFn>(PI_NAS_SLOT_SIGNON_AS_ADMIN)(&so, &soOut), 0) << h_.Trace();
    ASSERT_NE(soOut.handle, 0u);
    Exchange x(cipher, codeset, r.password);
    piNasAuthExchangeIn_t ex = {};
    ex.structVersion = 1;
    ex.handle = soOut.handle;
    std::memcpy(ex.data2, x.first().data(), x.first().size());
    piNasSet64(&ex.data2Len, x.first().size());
    piNasSignOnAuthExOut_t answer = {};
    ASSERT_EQ(h_.Entry<piNasSignOnAuthExFn>(PI_NAS_SLOT_SIGNON_AUTH_EX)(&ex, &answer), 0) << h_.Trace();
    EXPECT_EQ(piNasGet64(answer.answer1Len), 0u) << "no node part ran";
    std::vector<unsigned char> proof;
    if (!x.Proof(answer.answer2, static_cast<unsigned>(piNasGet64(answer.answer2Len)), &proof)) proof.assign(8, 0x5A);
    std::memset(ex.data2, 0, sizeof ex.data2);
    std::memcpy(ex.data2, proof.data(), proof.size());
    piNasSet64(&ex.data2Len, proof.size());
    piNasSoAuthResultOut_t result = {};
    EXPECT_EQ(h_.Entry<piNasSoAuthResultFn>(PI_NAS_SLOT_SO_AUTH_RESULT)(&ex, &result), r.rc) << h_.Trace();
    EXPECT_EQ(result.result1, r.rc);
    EXPECT_EQ(h_.Trace().find("kvtSoAuthResult() failed"), std::string::npos) << "137 comes without a message";
    EXPECT_EQ(h_.Close(soOut.handle), 0) << "the handle is still there";
  }
}

// Follows a process by its token (length byte first) on a session of its own until it
// ends: its last status.
uint8_t FollowToEnd(int port, const uint8_t* token) {
  auto s = standintest::SignOnAt(port, "secret1");
  if (!s) return 0;
  uint8_t status = 0;
  for (int i = 0; i < 100; ++i) {
    uint32_t id = 0, elapsed = 0;
    nfDate end = {};
    uint64_t moved = 0;
    uint8_t reason = 0, percent = 0;
    uint16_t delay = 0;
    if (cuSendRemoteOpProgress(s->sess.get(), token) != 0 ||
        cuGetRemoteOpProgressResp(s->sess.get(), &id, &end, &elapsed, &moved, &status, &reason, &percent, &delay) != 0)
      return 0;
    if (status != 1) break;
  }
  s->sess->sessClose();
  return status;
}

// A backup and a restore by image-object list through the plug-in and the real API
// library: the stand-in's filer moves the data when each process is followed to its end.
TEST(FilerList, ARestoreByImageObjectListWritesTheImage) {
  TestTempDir folders("filerlist");
  const std::string src = folders.path() + "/src", dst = folders.path() + "/dst";
  std::filesystem::create_directories(src + "/sub");
  std::filesystem::create_directories(dst);
  std::ofstream(src + "/a") << "alpha";
  std::ofstream(src + "/sub/b") << "beta";
  Harness h("remote_polls = 1\nfiler NODE1 /vol1 WAFL " + src + "\nfiler NODE1 /vol2 WAFL " + dst + "\n");
  ASSERT_EQ(h.Load(), 0) << h.Trace();
  standintest::LoadCatalogueOnce();
  uint32_t handle = 0;
  ASSERT_EQ(h.Open(&handle), 0) << h.Trace();

  piNasSendIn_t send = {};
  send.structVersion = 1;
  send.handle = handle;
  std::snprintf(send.fsName, sizeof send.fsName, "/vol1");
  std::snprintf(send.hlName, sizeof send.hlName, "/NAS");
  std::snprintf(send.llName, sizeof send.llName, "/IMAGE");
  std::snprintf(send.fsType, sizeof send.fsType, "WAFL");
  std::snprintf(send.nodeName, sizeof send.nodeName, "NODE1");
  send.opType = PI_NAS_OP_FULL;
  piNasSet64(&send.fsCapacity, 1000000);
  piNasSendOut_t sent = {};
  ASSERT_EQ(h.Entry<piNasSendFn>(PI_NAS_SLOT_SEND)(&send, &sent), 0) << h.Trace();
  ASSERT_EQ(FollowToEnd(h.port(), sent.head.remoteProcessId), 2) << h.server().log();

  // The image as the image query answers it.
  piNasBeginQueryIn_t q = {};
  q.structVersion = 1;
  q.handle = handle;
  q.queryType = PI_NAS_QRY_IMAGES;
  std::snprintf(q.fsName, sizeof q.fsName, "/vol1");
  std::snprintf(q.hlName, sizeof q.hlName, "/NAS");
  std::snprintf(q.llName, sizeof q.llName, "/IMAGE");
  q.objType = PI_NAS_OBJ_ANY;
  q.objState = PI_NAS_STATE_ACTIVE;
  piNasStatusOut_t st = {};
  ASSERT_EQ(h.Entry<piNasBeginQueryFn>(PI_NAS_SLOT_BEGIN_QUERY)(&q, &st), 0) << h.Trace();
  piNasHandleIn_t hin = {1, handle};
  piNasGetQueryRespOut image = {};
  ASSERT_EQ(h.Entry<piNasGetQueryRespFn>(PI_NAS_SLOT_GET_QUERY_RESP)(&hin, &image), 4123) << h.Trace();
  piNasGetQueryRespOut after = {};
  EXPECT_EQ(h.Entry<piNasGetQueryRespFn>(PI_NAS_SLOT_GET_QUERY_RESP)(&hin, &after), 4122);
  EXPECT_EQ(h.Entry<piNasEndQueryFn>(PI_NAS_SLOT_END_QUERY)(&hin, &st), 0);
  EXPECT_EQ(image.imageKind, PI_NAS_OP_FULL);
  EXPECT_STREQ(image.fsName, "/vol1");

  // A session of its own for the restore: the API keeps the backup's class binding for
  // the rest of a session, and the image retrieve needs a transaction without one.
  EXPECT_EQ(h.Close(handle), 0);
  ASSERT_EQ(h.Open(&handle), 0);
  piNasImageObj_t obj = {};
  obj.fsId = image.fsValue2;
  obj.objType = image.objType;
  std::snprintf(obj.hl, sizeof obj.hl, "%s", image.hlName);
  std::snprintf(obj.ll, sizeof obj.ll, "%s", image.llName);
  obj.objIdHi = image.objId.hi;
  obj.objIdLo = image.objId.lo;
  obj.objState = image.objState;
  piNasGetIn_t get = {};
  get.structVersion = 1;
  get.handle = handle;
  std::snprintf(get.srcFsName, sizeof get.srcFsName, "/vol1");
  std::snprintf(get.dstFsName, sizeof get.dstFsName, "/vol2");
  std::snprintf(get.nodeName, sizeof get.nodeName, "NODE1");
  get.fileList = &obj;
  piNasGetOut_t got = {};
  ASSERT_EQ(h.Entry<piNasGetFn>(PI_NAS_SLOT_GET)(&get, &got, nullptr), 0) << h.Trace();
  EXPECT_STREQ(got.dstFsName, "/vol2");
  EXPECT_STREQ(got.head.fsName, "/vol1");
  ASSERT_EQ(FollowToEnd(h.port(), got.head.remoteProcessId), 2) << h.server().log();
  EXPECT_EQ(testReadFile(dst + "/a"), "alpha");
  EXPECT_EQ(testReadFile(dst + "/sub/b"), "beta");
  // A destination the filer lacks: the server ends the process at its start with result 5.
  std::snprintf(get.dstFsName, sizeof get.dstFsName, "/vol9");
  std::memset(&got, 0, sizeof got);
  EXPECT_EQ(h.Entry<piNasGetFn>(PI_NAS_SLOT_GET)(&get, &got, nullptr), 5) << h.Trace();
  EXPECT_NE(h.Trace().find("nasget: kvtRemoteBegin() failed"), std::string::npos);
  EXPECT_EQ(h.Close(handle), 0);
}

}  // namespace
}  // namespace filertest
