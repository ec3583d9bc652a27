// The directory plug-in's client and manager over a recording client library: which host
// a session opens to, the protocol version, the bind and what its refusal throws, the
// password copy wiped before it is released, logout, the error texts, and the manager's
// trace records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/dirsource/vodoruz/src/ldapclient.h"
#include "kit/dirsource/vodoruz/src/ldapdirmanager.h"
#include "kit/dirsource/vodoruz/src/ldapinitagent.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "recording_driver.h"

namespace {

// The fills made through ntx_memset while a test watches: where, how many bytes, and
// whether they were all zero afterwards.
struct Fill {
  const void* block;
  unsigned long count;
  bool zero;
};
bool g_watching = false;
std::vector<Fill>* g_fills = nullptr;

}  // namespace

namespace {

using FillFn = void* (*)(void*, int, unsigned long, void*);

// The core library's own fill, found under its C++ name.
FillFn RealFill() {
  static const FillFn real = reinterpret_cast<FillFn>(dlsym(RTLD_NEXT, "_Z10ntx_memsetPvimS_"));
  return real;
}

}  // namespace

// Stands in front of the core library's fill (the client's calls reach this one) and
// passes every call on.
void* ntx_memset(void* block, int value, unsigned long count, void* context) {
  void* result = block;
  if (FillFn real = RealFill()) {
    result = real(block, value, count, context);
  } else {
    volatile char* p = static_cast<volatile char*>(block);
    for (unsigned long i = 0; i < count; ++i) p[i] = static_cast<char>(value);
  }
  if (g_watching && g_fills) {
    bool zero = true;
    for (unsigned long i = 0; i < count; ++i) zero = zero && static_cast<const char*>(block)[i] == 0;
    g_fills->push_back({block, count, zero});
  }
  return result;
}

namespace dirclienttest {
namespace {

// The recording library, held open by the test so that its record stays reachable.
class Recording {
 public:
  Recording() : handle(dlopen(ZOR_DIRSTUB_RECORDING, RTLD_NOW)) {
    EXPECT_NE(handle, nullptr) << dlerror();
    record = handle ? static_cast<StubRecord*>(dlsym(handle, "stub_record")) : nullptr;
    EXPECT_NE(record, nullptr);
    if (record) *record = StubRecord{};
  }
  ~Recording() {
    if (handle) dlclose(handle);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  void* handle;
  StubRecord* record;
};

LDAPClient* Client(const char* server, int version = 3) {
  return new LDAPClient(NTXConstString(server), NTXConstString(ZOR_DIRSTUB_RECORDING), nullptr, 389, version);
}

// Only the two exact spellings "URI" and "uri" open an unbound session to no host.
TEST(DirClient, TheUriServerOpensAnUnboundSessionWithoutAHost) {
  const struct {
    const char* server;
    int version;
    bool noHost;
  } rows[] = {
      {"URI", 3, true}, {"uri", 2, true}, {"Uri", 3, false}, {"ldap.example", 2, false},
  };
  for (const auto& r : rows) {
    Recording rec;
    ASSERT_NE(rec.record, nullptr);
    std::unique_ptr<LDAPClient> c(Client(r.server, r.version));
    EXPECT_EQ(c->login(static_cast<const char*>(nullptr), nullptr), 0) << r.server;
    EXPECT_NE(c->ld, nullptr) << r.server;
    const StubRecord& s = *rec.record;
    EXPECT_EQ(s.inits, 1) << r.server;
    EXPECT_EQ(s.hostNull != 0, r.noHost) << r.server;
    if (!r.noHost) {
      EXPECT_STREQ(s.host, r.server);
    }
    EXPECT_EQ(s.port, 389) << r.server;
    EXPECT_EQ(s.options, 1) << r.server;
    EXPECT_EQ(s.option, LDAP_OPT_PROTOCOL_VERSION) << r.server;
    EXPECT_EQ(s.optionValue, r.version) << r.server;
    EXPECT_EQ(s.binds, r.noHost ? 0 : 1) << r.server;
    if (!r.noHost) {
      EXPECT_TRUE(s.dnNull) << "an anonymous bind passes no DN";
    }
  }
}

// A refused bind unbinds, leaves no session and throws 576009 for 32 and 49, else
// 576002, with the bind's own code and text.
TEST(DirClient, ARefusedBindLeavesNoSession) {
  const struct {
    int rc;
    const char* dn;
    int code;
  } rows[] = {
      {49, "cn=u,o=test", 576009}, {32, "cn=u,o=test", 576009}, {50, "cn=u,o=test", 576002},
      {81, nullptr, 576002},
  };
  for (const auto& r : rows) {
    Recording rec;
    ASSERT_NE(rec.record, nullptr);
    rec.record->bindRc = r.rc;
    std::unique_ptr<LDAPClient> c(Client("ldap.example"));
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { c->login(r.dn, "Pw0rd"); }, &message), r.code) << r.rc;
    EXPECT_EQ(message.find("Pw0rd"), std::string::npos);
    const std::string rc = std::to_string(r.rc);
    EXPECT_EQ(message, "Cannot bind to LDAP server, ldap.example userDN=" + std::string(r.dn ? r.dn : "") +
                           " ldap_simple_bind() rc=" + rc + ". text of " + rc);
    EXPECT_EQ(c->ld, nullptr) << r.rc;
    EXPECT_EQ(rec.record->unbinds, 1) << r.rc;
    EXPECT_EQ(c->getErrno(), r.rc);
    EXPECT_STREQ(c->errorMessage(0), ("text of " + rc).c_str());
  }
}

TEST(DirClient, ASessionThatCannotBeOpened) {
  Recording rec;
  ASSERT_NE(rec.record, nullptr);
  rec.record->initFails = 1;
  std::unique_ptr<LDAPClient> c(Client("ldap.example"));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { c->login(static_cast<const char*>(nullptr), nullptr); }, &message), 576002);
  EXPECT_EQ(message, "Cannot open connection to LDAP server:  ldap.example:389.  ldap_init() returned text of 0");
  EXPECT_EQ(rec.record->options, 0);
  EXPECT_FALSE(c->init_client());
  EXPECT_EQ(rec.record->inits, 2);
  EXPECT_TRUE(rec.record->hostNull) << "init_client opens a session to no host";
}

// The kit-string form binds with NUL-ended copies and zeroes the password copy over its
// length before it is released, also when the bind throws.
TEST(DirClient, ThePasswordCopyIsZeroedBeforeItIsReleased) {
  ASSERT_NE(RealFill(), nullptr) << "the core library's ntx_memset";
  for (int bindRc : {0, 49}) {
    Recording rec;
    ASSERT_NE(rec.record, nullptr);
    rec.record->bindRc = bindRc;
    std::unique_ptr<LDAPClient> c(Client("ldap.example"));
    std::vector<Fill> fills;
    g_fills = &fills;
    g_watching = true;
    const int code = kitErrorOf([&] { c->login(NTXConstString("cn=u,o=test"), kitCursor("s3cr3t")); });
    g_watching = false;
    g_fills = nullptr;
    EXPECT_EQ(code, bindRc == 0 ? 0 : 576009);
    EXPECT_STREQ(rec.record->passwordSeen, "s3cr3t") << "the bind got the bytes with a NUL after them";
    EXPECT_STREQ(rec.record->dn, "cn=u,o=test");
    int wipes = 0;
    for (const Fill& f : fills)
      if (f.block == rec.record->password) {
        ++wipes;
        EXPECT_EQ(f.count, 6u);
        EXPECT_TRUE(f.zero);
      }
    EXPECT_EQ(wipes, 1) << "bind rc " << bindRc;
  }
  // An empty DN binds as the empty text, not as no DN.
  Recording rec;
  ASSERT_NE(rec.record, nullptr);
  std::unique_ptr<LDAPClient> c(Client("ldap.example"));
  EXPECT_EQ(c->login(NTXConstString(""), kitCursor("")), 0);
  EXPECT_FALSE(rec.record->dnNull);
  EXPECT_STREQ(rec.record->dn, "");
}

TEST(DirClient, LogoutAndErrorTexts) {
  Recording rec;
  ASSERT_NE(rec.record, nullptr);
  std::unique_ptr<LDAPClient> c(Client("ldap.example"));
  EXPECT_STREQ(c->errorMessage(0), "text of 0") << "rc of a new client";
  EXPECT_STREQ(c->errorMessage(5), "text of 5");
  ASSERT_EQ(c->login(static_cast<const char*>(nullptr), nullptr), 0);
  EXPECT_EQ(c->logout(false), 0);
  EXPECT_EQ(c->ld, nullptr);
  EXPECT_EQ(rec.record->unbinds, 0) << "a session forgotten without calling the library";
  ASSERT_EQ(c->login(static_cast<const char*>(nullptr), nullptr), 0);
  rec.record->unbindRc = 7;
  KitTraceCapture trace;
  EXPECT_EQ(c->logout(true), 0);
  EXPECT_EQ(rec.record->unbinds, 1);
  EXPECT_EQ(c->rc, 7) << "the unbind's result";
  EXPECT_EQ(c->getErrno(), 7);
  EXPECT_STREQ(c->errorMessage(0), "text of 7");
  const std::vector<TraceRecord> records = trace.stop();
  const struct {
    const char* name;
    int count;
  } traced[] = {{"LDAPClient::logout", 1}, {"LDAPClient::getErrno", 2}, {"LDAPClient::errorMessage", 1}};
  for (const auto& t : traced) {
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_ENTRY, t.name), t.count) << t.name;
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_EXIT, t.name), t.count) << t.name;
  }
}

// An initialisation agent that hands in a session, none, or fails.
class StubAgent : public NTXLDAPInitCallBackAgent {
 public:
  StubAgent(int result, ldap* handle) : result(result), handle(handle) {}
  int run() override {
    ++runs;
    return result;
  }
  ldap* getHandle() override { return handle; }
  int getReason(int* out) override {
    if (out) *out = 12;
    return 12;
  }
  int runs = 0;

 private:
  int result;
  ldap* handle;
};

// With a driver library the agent opens the session; a run that fails or hands in no
// session throws 576002 and the library is not called.
TEST(DirClient, AnAgentsSessionIsBoundAndOneWithoutASessionFails) {
  int dummy = 0;
  ldap* session = reinterpret_cast<ldap*>(&dummy);
  const struct {
    const char* name;
    int result;
    ldap* handle;
    bool opened;
  } rows[] = {{"session", 0, session, true}, {"run_failed", 4, session, false}, {"no_session", 0, nullptr, false}};
  for (const auto& r : rows) {
    Recording rec;
    ASSERT_NE(rec.record, nullptr);
    StubAgent agent(r.result, r.handle);
    LDAPClient c(NTXConstString("ldap.example"), NTXConstString(ZOR_DIRSTUB_RECORDING), &agent, 389, 3);
    std::string message;
    const int code = kitErrorOf([&] { c.login("cn=u,o=test", "Pw0rd"); }, &message);
    EXPECT_EQ(agent.runs, 1) << r.name;
    EXPECT_EQ(rec.record->inits, 0) << r.name << ": the agent opens the session";
    if (r.opened) {
      EXPECT_EQ(code, 0) << r.name;
      EXPECT_EQ(c.ld, session);
      EXPECT_EQ(rec.record->binds, 1);
      EXPECT_EQ(rec.record->optionValue, 3);
    } else {
      EXPECT_EQ(code, 576002) << r.name;
      EXPECT_EQ(message, "Cannot operate agent (callback) connection to LDAP server:  ldap.example:389.  "
                         "initAgent () returned 1 and reason code 12")
          << r.name;
      EXPECT_EQ(c.ld, nullptr) << r.name;
      EXPECT_EQ(rec.record->options + rec.record->binds, 0) << r.name;
    }
  }
}

// Every operation of the manager writes its entry and exit records, the error level's
// decision and the server-down test among them.
TEST(DirManager, OperationsAreTracedUnderTheDirectoryComponent) {
  Recording rec;
  ASSERT_NE(rec.record, nullptr);
  rec.record->searchRc = 32;
  NTXDIRConnectInfo::LDAP info(NTXConstString("ldap.example"), 389, NTXConstString(""), kitCursor(""),
                               NTXConstString(ZOR_DIRSTUB_RECORDING), nullptr, NTXDIRConnectInfo::LDAP_V3,
                               NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT);
  LDAPDIRManager m(info);
  KitTraceCapture trace;
  EXPECT_TRUE(m.isKindOf("LDAPDIRManager"));
  EXPECT_STREQ(m.getInstanceName().c_str(), "LDAPDIRManager");
  // A name the server does not know: at level 1 an empty result.
  NTXASNx500Name name;
  NTXASNUtility::setRFC2253CName(name, "CN=Nobody,O=test", false);
  std::unique_ptr<NTXASNCertificateContainer> none(m.getCACertificates(name));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), 0u);
  EXPECT_EQ(rec.record->searches, 1) << "no such object is not a server that is down";
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* name : {"LDAPDIRManager::isKindOf", "LDAPDIRManager::getInstanceName",
                           "LDAPDIRManager::maybeThrowIt", "LDAPDIRManager::serverIsDown",
                           "LDAPDIRManager::getCACertificates"}) {
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_ENTRY, name), 1) << name;
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_EXIT, name), 1) << name;
  }
}

}  // namespace
}  // namespace dirclienttest
