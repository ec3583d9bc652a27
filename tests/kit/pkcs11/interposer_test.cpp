// The binding, manager and slot manager against answers no real module gives: our
// interposer module forwards to SoftHSM2 and rewrites what its script says, and logs
// every call it sees with its template.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include <sys/wait.h>
#include <unistd.h>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/pkcs11manager.h"
#include "kit/pkcs11/src/slotmanager.h"
#include "kit/pkcs11/src/slotmanagerutility.h"
#include "kit_openssl.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "p11_fixture.h"

namespace {

// The module table keeps each record's cached slot managers in its slot-manager map.
static_assert(std::is_same<decltype(PKCS11Manager::LibInfo::slotManagers), PKCS11Manager::SlotManagerMap>::value,
              "a record's slot managers are a SlotManagerMap");

NTXBuffer bufferOf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// A SoftHSM2 token seen through the interposer with a script.
class Interposed {
 public:
  explicit Interposed(const std::string& script)
      : token(p11fix::Module::SoftHsm, "seen through"), scriptFile(dir.file("script")), logFile(dir.file("log")) {
    kitWriteFile(scriptFile, script);
    scriptVar = std::make_unique<crxstest::ScopedEnv>("NTXP11_INTERPOSER_SCRIPT", scriptFile.c_str());
    logVar = std::make_unique<crxstest::ScopedEnv>("NTXP11_INTERPOSER_LOG", logFile.c_str());
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(kitReadFile(logFile));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : log())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  std::string first(const std::string& prefix) const {
    for (const std::string& l : log())
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  NTXPKCS11Manager* connect() {
    NTXPKCS11ConnectInfo info;
    info.setDLLName(NTXConstString(module));
    return static_cast<NTXPKCS11Manager*>(PKCS11Global::libraryFunction(&info));
  }
  KitTempDir dir;
  p11fix::Token token;
  const char* module = ZOR_P11_INTERPOSER;
  std::string scriptFile, logFile;
  std::unique_ptr<crxstest::ScopedEnv> scriptVar, logVar;
};

// Stops a module this process has loaded and someone else started.
void finalizeLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr) << path;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR f = nullptr;
  EXPECT_TRUE(get && get(&f) == CKR_OK && f && f->C_Finalize(nullptr) == CKR_OK) << path;
  dlclose(h);
}

struct InitRow {
  const char* name;
  const char* script;
  bool locking;
  bool owns;
  int finalizes;
  std::vector<const char*> traces;
  std::vector<const char*> forms;
};

class P11InterposedInit : public ::testing::TestWithParam<InitRow> {};

TEST_P(P11InterposedInit, ChoosesTheLockingTheModuleTakes) {
  const InitRow& row = GetParam();
  Interposed m(row.script);
  KitTraceCapture trace;
  {
    PKCS11Client client(m.module);
    EXPECT_EQ(client.isLockingCalls(), row.locking);
    EXPECT_EQ(client.initializedModule(), row.owns);
    std::vector<unsigned long> slots;
    client.getSlotList(true, slots);
    EXPECT_FALSE(slots.empty());
  }
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* t : row.traces)
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, t), 1) << t;
  std::vector<std::string> forms;
  for (const std::string& l : m.log())
    if (l.rfind("C_Initialize", 0) == 0) forms.push_back(l.substr(13));
  EXPECT_EQ(forms, std::vector<std::string>(row.forms.begin(), row.forms.end()));
  // Only a module this binding started is finalised by it.
  EXPECT_EQ(m.count("C_Finalize"), row.finalizes);
  // The module the interposer forwards to is left stopped, as the program's later cases
  // find it.
  if (!row.owns) finalizeLoaded(m.token.module);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, P11InterposedInit,
    ::testing::Values(
        InitRow{"os", "", false, true, 1, {"Using C_Initialize(initArgs=OS)"}, {"os"}},
        InitRow{"version20", "version 2 0\n", true, true, 2,
                {"Using C_Initialize(initArgs=OS)", "Using C_Initialize(initArgs=NULL)"}, {"os", "null"}},
        InitRow{"cantlock", "initialize os CKR_CANT_LOCK\n", false, true, 1, {"Using C_Initialize(initArgs=NTX)"},
                {"os", "ntx"}},
        // A module that does not describe itself reads as one of the first version: started
        // again without arguments, and every call serialised.
        InitRow{"noinfo", "answer C_GetInfo 1 CKR_DEVICE_ERROR\n", true, true, 2,
                {"Using C_Initialize(initArgs=OS)", "Using C_Initialize(initArgs=NULL)"}, {"os", "null"}},
        // The module it forwards to stays started (the case stops it afterwards).
        InitRow{"another", "initialize any CKR_CRYPTOKI_ALREADY_INITIALIZED forward\n", true, false, 0,
                {"Using C_Initialize(initArgs=NULL)"}, {"os", "null"}}),
    [](const ::testing::TestParamInfo<InitRow>& i) { return i.param.name; });

// A construction that fails after the load leaves the module loaded and finalises
// nothing.  Each row runs in a child: the module then stays loaded there only.
TEST(P11Interposed, AFailedStartLeavesTheModuleLoaded) {
  struct Row {
    const char* script;
    int code;
  };
  const Row rows[] = {{"initialize any CKR_GENERAL_ERROR\n", 577901},
                      // Started with the OS arguments, then no C_GetInfo to ask.
                      {"missing C_GetInfo\n", 571004}};
  for (const Row& row : rows) {
    Interposed m(row.script);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int code = kitErrorOf([&] { PKCS11Client c(m.module); });
      const bool loaded = dlopen(m.module, RTLD_NOW | RTLD_NOLOAD) != nullptr;
      _exit(code != row.code ? 1 : loaded ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << row.script;
    EXPECT_EQ(WEXITSTATUS(status), 0) << row.script << " (1: other code, 2: module unloaded)";
    EXPECT_EQ(m.count("C_Finalize"), 0) << row.script;
  }
}

// A module whose C_GetFunctionList answers CKR_OK and no list stays unbound: the start
// fails as any call on an unbound module does, before anything is called.
TEST(P11Interposed, NoFunctionListLeavesTheModuleUnbound) {
  Interposed m("no-function-list\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string message = "unset";
    const int code = kitErrorOf([&] { PKCS11Client c(m.module); }, &message);
    _exit(code != 577003 ? 1 : !message.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other code, 2: a message";
  EXPECT_EQ(m.count("C_Initialize"), 0);
}

TEST(P11Interposed, MissingFunctionsAreNeverCalled) {
  Interposed m("missing C_GetSlotList\nmissing C_InitPIN\n");
  PKCS11Client client(m.module);
  std::vector<unsigned long> slots;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client.getSlotList(false, slots); }, &message), 571004);
  EXPECT_EQ(message, "C_GetSlotList is not supported by this cryptoki library");
  CK_SESSION_HANDLE s = 1;
  EXPECT_EQ(kitErrorOf([&] { client.initPin(&s, bufferOf("x")); }, &message), 571004);
  EXPECT_EQ(message, "C_InitPIN is not supported by this cryptoki library");
  EXPECT_EQ(m.count("C_GetSlotList"), 0);
}

TEST(P11Interposed, PinAndTokenFailuresMapWhateverTheFunction) {
  Interposed m("answer C_Login 0 CKR_PIN_LOCKED\nanswer C_GetMechanismList 0 CKR_TOKEN_NOT_PRESENT\n");
  PKCS11Client client(m.module);
  CK_SESSION_HANDLE s = 0;
  client.openSession(m.token.slot, CKF_RW_SESSION, &s);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client.login(&s, CKU_USER, bufferOf(p11fix::kUserPin)); }, &message), 577014);
  EXPECT_EQ(message, "C_Login");
  std::vector<unsigned long> mechs;
  EXPECT_EQ(kitErrorOf([&] { client.getMechanismList(m.token.slot, mechs); }), 577008);
}

// Data objects for searches.
void makeObjects(PKCS11Client& client, CK_SESSION_HANDLE& s, int n) {
  for (int i = 0; i < n; ++i) {
    PKCS11Template t;
    t.setULong(CKA_CLASS, CKO_DATA);
    t.setBool(CKA_TOKEN, 0);
    t.setString(CKA_LABEL, "many");
    CK_OBJECT_HANDLE h = 0;
    client.createObject(&s, t, &h);
  }
}

TEST(P11Interposed, SearchesGoInBatchesOfTenAndAFailingBatchRaises) {
  struct Row {
    int objects;
    std::vector<const char*> batches;
  };
  for (const Row& row : {Row{25, {"max=10 got=10", "max=10 got=10", "max=10 got=5"}},
                         Row{10, {"max=10 got=10", "max=10 got=0"}}, Row{0, {"max=10 got=0"}}}) {
    Interposed m("");
    PKCS11Client client(m.module);
    CK_SESSION_HANDLE s = 0;
    client.openSession(m.token.slot, CKF_RW_SESSION, &s);
    client.login(&s, CKU_USER, bufferOf(p11fix::kUserPin));
    makeObjects(client, s, row.objects);
    PKCS11Template search;
    search.setULong(CKA_CLASS, CKO_DATA);
    search.setString(CKA_LABEL, "many");
    std::vector<unsigned long> found;
    client.findObjects(&s, search, found);
    EXPECT_EQ(found.size(), static_cast<size_t>(row.objects));
    std::vector<std::string> batches;
    for (const std::string& l : m.log())
      if (l.rfind("C_FindObjects max", 0) == 0) batches.push_back(l.substr(14));
    EXPECT_EQ(batches, std::vector<std::string>(row.batches.begin(), row.batches.end())) << row.objects;
    // The search template in type order: CKA_CLASS, then CKA_LABEL.
    EXPECT_EQ(m.first("C_FindObjectsInit"), "C_FindObjectsInit 0x0:8 0x3:4");
  }
  // The second batch fails: the search raises (nothing is taken as found) and is not ended.
  Interposed m("answer C_FindObjects 2 CKR_DEVICE_ERROR\n");
  PKCS11Client client(m.module);
  CK_SESSION_HANDLE s = 0;
  client.openSession(m.token.slot, CKF_RW_SESSION, &s);
  client.login(&s, CKU_USER, bufferOf(p11fix::kUserPin));
  makeObjects(client, s, 25);
  PKCS11Template search;
  search.setULong(CKA_CLASS, CKO_DATA);
  std::vector<unsigned long> found;
  EXPECT_EQ(kitErrorOf([&] { client.findObjects(&s, search, found); }), 577905);
  // The first batch's handles stay with the caller; the failing one adds nothing.
  EXPECT_EQ(found.size(), 10u);
  EXPECT_EQ(m.count("C_FindObjectsFinal"), 0);
}

TEST(P11Interposed, ListsAndValuesAreSizedByWhatTheModuleReports) {
  // A mechanism list of seventy thousand entries is read whole.
  Interposed m("mechanism-count 70000\n");
  PKCS11Client client(m.module);
  std::vector<unsigned long> mechanisms;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client.getMechanismList(m.token.slot, mechanisms); }, &message), 0) << message;
  EXPECT_EQ(mechanisms.size(), 70000u);
  // An attribute value of seventeen mebibytes comes back whole.
  CK_SESSION_HANDLE s = 0;
  client.openSession(m.token.slot, CKF_RW_SESSION, &s);
  client.login(&s, CKU_USER, bufferOf(p11fix::kUserPin));
  const std::string big(17u << 20, 'v');
  PKCS11Template t;
  t.setULong(CKA_CLASS, CKO_DATA);
  t.setBool(CKA_TOKEN, 0);
  t.setBytes(CKA_VALUE, big.data(), big.size());
  CK_OBJECT_HANDLE h = 0;
  client.createObject(&s, t, &h);
  PKCS11Template request, result;
  request.addAttribute(CKA_VALUE);
  EXPECT_EQ(kitErrorOf([&] { client.getAttributeValue(&s, h, request, result); }, &message), 0) << message;
  NTXBuffer value;
  ASSERT_TRUE(result.getBuffer(CKA_VALUE, value));
  EXPECT_EQ(value.getLength(), big.size());
}

TEST(P11Interposed, AttributeValuesComeInTwoPasses) {
  Interposed m("");
  PKCS11Client client(m.module);
  CK_SESSION_HANDLE s = 0;
  client.openSession(m.token.slot, CKF_RW_SESSION, &s);
  client.login(&s, CKU_USER, bufferOf(p11fix::kUserPin));
  PKCS11Template t;
  t.setULong(CKA_CLASS, CKO_DATA);
  t.setBool(CKA_TOKEN, 0);
  t.setBytes(CKA_VALUE, "0123456789", 10);
  CK_OBJECT_HANDLE h = 0;
  client.createObject(&s, t, &h);
  PKCS11Template request, result;
  request.addAttribute(CKA_CLASS);
  request.addAttribute(CKA_VALUE);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client.getAttributeValue(&s, h, request, result); }, &message), 0) << message;
  std::vector<std::string> reads;
  for (const std::string& l : m.log())
    if (l.rfind("C_GetAttributeValue", 0) == 0) reads.push_back(l);
  EXPECT_EQ(reads, (std::vector<std::string>{"C_GetAttributeValue 0x0:8 0x11:null/0", "C_GetAttributeValue 0x11:10"}));
  // An empty request makes no call.
  PKCS11Template none;
  client.getAttributeValue(&s, h, none, result);
  EXPECT_EQ(m.count("C_GetAttributeValue"), 2);
}

TEST(P11Interposed, TheTemplatesThePluginWritesGoInTypeOrder) {
  KitTempDir files;
  kitSh(files, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=ordered -days 3 "
               "2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der && openssl pkcs8 -topk8 -nocrypt "
               "-in k.pem -outform DER -out k.p8");
  Interposed m("");
  std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
  std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(m.token.slot, 1));
  slot->login(bufferOf(p11fix::kUserPin));
  const std::string cert = kitFile(files, "c.der"), key = kitFile(files, "k.p8");
  const NTXBuffer keyBlob(key.data(), key.size());
  const NTXKeyCertItem item(NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA,
                                      NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, keyBlob.get()),
                            NTXBuffer(cert.data(), cert.size()), bufferOf("ordered"));
  EXPECT_EQ(slot->insertItem(item), 1);
  std::vector<std::string> creates;
  for (const std::string& l : m.log())
    if (l.rfind("C_CreateObject", 0) == 0) {
      // Types and presence only: lengths of key parts vary.
      std::string types;
      std::istringstream in(l.substr(15));
      for (std::string w; in >> w;) types += w.substr(0, w.find(':')) + " ";
      creates.push_back(types);
    }
  ASSERT_EQ(creates.size(), 2u);
  // CKA_CLASS CKA_TOKEN CKA_LABEL CKA_VALUE CKA_CERTIFICATE_TYPE CKA_SUBJECT CKA_ID
  EXPECT_EQ(creates[0], "0x0 0x1 0x3 0x11 0x80 0x101 0x102 ");
  // The private key, sensitive; its extractability is left to the token.
  EXPECT_EQ(creates[1],
            "0x0 0x1 0x2 0x3 0x100 0x101 0x102 0x103 0x105 0x108 0x120 0x122 0x123 0x124 0x125 0x126 0x127 0x128 "
            "0x170 ");
  EXPECT_NE(m.first("C_CreateObject 0x0:8 0x1:1 0x3:7 0x11:"), "");
  EXPECT_NE(m.first("C_CreateObject").find("0x102:20"), std::string::npos);
}

TEST(P11Interposed, OneSessionAtMostGivesSharesThatKeepTheModule) {
  Interposed m("max-sessions 1\n");
  KitTraceCapture trace;
  std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
  std::unique_ptr<NTXSlotManager> first(manager->getSlotManager(m.token.slot, 1));
  std::unique_ptr<NTXSlotManager> second(manager->getSlotManager(m.token.slot, 1));
  first->login(bufferOf(p11fix::kUserPin));
  // A share of the cached slot manager: one session and its login.
  EXPECT_FALSE(second->isLoginRequired());
  manager.reset();
  first.reset();
  // The share still reaches the module.
  EXPECT_STREQ(second->getLabel().c_str(), "seen through");
  EXPECT_FALSE(second->isLoginRequired());
  second.reset();
  EXPECT_EQ(PKCS11Manager::tableSize(), 0u);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, "SessionCount=1 of 1"), 2);
  EXPECT_EQ(m.count("C_OpenSession"), 1);
  EXPECT_EQ(m.count("C_Finalize"), 1);
}

TEST(P11Interposed, QuirkyManufacturerAndAMissingTokenGetShares) {
  for (const char* script : {"manufacturer Atmel/QRN\n", "no-token\n"}) {
    Interposed m(script);
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<NTXSlotManager> a(manager->getSlotManager(m.token.slot, 1));
    std::unique_ptr<NTXSlotManager> b(manager->getSlotManager(m.token.slot, 1));
    if (std::string(script) == "no-token\n") {
      EXPECT_FALSE(a->isTokenPresent());
      EXPECT_EQ(kitErrorOf([&] { a->getLabel(); }), 577008);
    } else {
      a->login(bufferOf(p11fix::kUserPin));
      EXPECT_FALSE(b->isLoginRequired()) << script;
      EXPECT_STREQ(a->getTokenManufacturer().c_str(), "Atmel/QRN");
    }
  }
}

TEST(P11Interposed, RemovableTokensAreAskedEveryTimeProtectedPathsNeedNoPin) {
  {
    Interposed m("slot-flags +0x2\n");
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(m.token.slot, 1));
    const int before = m.count("C_GetTokenInfo");
    slot->isReadOnly();
    slot->getLabel();
    EXPECT_EQ(m.count("C_GetTokenInfo"), before + 2);
  }
  {
    Interposed m("");
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(m.token.slot, 1));
    const int before = m.count("C_GetTokenInfo");
    slot->isReadOnly();
    slot->getLabel();
    EXPECT_TRUE(slot->isTokenPresent());
    EXPECT_EQ(m.count("C_GetTokenInfo"), before) << "a fixed token's information is kept";
  }
  {
    Interposed m("token-flags +0x100\n");
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(m.token.slot, 1));
    EXPECT_FALSE(slot->isPasswordRequired());
    EXPECT_FALSE(slot->isLoginRequired());
    slot->login(bufferOf("anything"));
    EXPECT_EQ(m.count("C_Login"), 0);
    // A token that needs no login is still logged out.
    slot->logout();
    EXPECT_EQ(m.count("C_Logout"), 1);
  }
}

TEST(P11Interposed, ALostSessionIsOpenedAgain) {
  Interposed m("answer C_GetSessionInfo 2 CKR_SESSION_HANDLE_INVALID\n");
  std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
  std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
  EXPECT_TRUE(slot->isLoginRequired());
  EXPECT_EQ(kitErrorOf([&] { slot->isLoginRequired(); }), 577904);
  EXPECT_TRUE(slot->isLoginRequired());
  EXPECT_EQ(m.count("C_OpenSession"), 2);
}

TEST(P11Interposed, EcPointsInEitherForm) {
  for (const char* script : {"", "ec-point bitstring\n"}) {
    Interposed m(script);
    m.token.keyPair("EC:prime256v1", "e2", "ec");
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
    slot->login(bufferOf(p11fix::kUserPin));
    std::vector<unsigned long> h;
    PKCS11Template search;
    search.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
    slot->getClient()->findObjects(&slot->getSessionHandle(), search, h);
    ASSERT_EQ(h.size(), 1u);
    KitTraceCapture trace;
    const NTXBuffer spki = SlotManagerUtility::getPublicKeyInfo(*slot, h[0]);
    const int converted =
        trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, "CKA_EC_POINT is an ASNOctetString. Converted");
    EXPECT_EQ(converted, std::string(script).empty() ? 1 : 0) << script;
    // Either way the key openssl reads is the same P-256 point.
    KitTempDir files;
    kitWriteFile(files.file("k.der"), std::string(reinterpret_cast<const char*>(spki.getValue()), spki.getLength()));
    EXPECT_NE(kitSh(files, "openssl pkey -pubin -inform DER -in k.der -noout -text").find("prime256v1"),
              std::string::npos);
  }
}

}  // namespace

namespace {

// A self-signed RSA certificate and its PKCS#8 key made by openssl, as DER.
struct MadePair {
  MadePair() {
    kitSh(files, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=made -days 3 "
                 "2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der && openssl pkcs8 -topk8 -nocrypt "
                 "-in k.pem -outform DER -out k.p8");
    cert = kitFile(files, "c.der");
    key = kitFile(files, "k.p8");
  }
  NTXKeyCertItem item(const char* label) const {
    const NTXBuffer blob(key.data(), key.size());
    return NTXKeyCertItem(NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA,
                                    NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, blob.get()),
                          NTXBuffer(cert.data(), cert.size()), NTXBuffer(label, std::strlen(label)));
  }
  KitTempDir files;
  std::string cert, key;
};

size_t objects(SlotManager& slot, CK_OBJECT_CLASS cls) {
  PKCS11Template t;
  t.setULong(CKA_CLASS, cls);
  std::vector<unsigned long> h;
  slot.getClient()->findObjects(&slot.getSessionHandle(), t, h);
  return h.size();
}

TEST(P11Interposed, APairWhoseKeyCannotBeWrittenLeavesItsCertificate) {
  const MadePair made;
  Interposed m("answer C_CreateObject 2 CKR_DEVICE_ERROR\n");
  std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
  std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
  slot->login(bufferOf(p11fix::kUserPin));
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(made.item("broken")); }), 577905);
  EXPECT_EQ(objects(*slot, CKO_CERTIFICATE), 1u);
  EXPECT_EQ(m.count("C_DestroyObject"), 0);
  EXPECT_EQ(objects(*slot, CKO_PRIVATE_KEY), 0u);
}

TEST(P11Interposed, ACertificateUpdateThatCannotWriteKeepsTheOld) {
  const MadePair made;
  KitTempDir more;
  kitSh(more, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj /CN=newer -days 3 -outform DER -out n.der "
              "2>/dev/null");
  const std::string newer = kitFile(more, "n.der");
  Interposed m("answer C_CreateObject 2 CKR_DEVICE_ERROR\n");
  std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
  std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
  slot->login(bufferOf(p11fix::kUserPin));
  const NTXCertItem old(NTXBuffer(made.cert.data(), made.cert.size()), bufferOf("kept"));
  EXPECT_EQ(slot->insertItem(old), 1);
  EXPECT_EQ(kitErrorOf([&] { slot->updateItem(old, NTXCertItem(NTXBuffer(newer.data(), newer.size()), bufferOf("new"))); }),
            577905);
  EXPECT_EQ(objects(*slot, CKO_CERTIFICATE), 1u);
  EXPECT_EQ(m.count("C_DestroyObject"), 0);
}

TEST(P11Interposed, AModuleThatCannotStartIsLetGo) {
  struct Row {
    const char* script;
    const char* message;
  };
  for (const Row& row : {Row{"initialize any CKR_DEVICE_ERROR\n", "C_Initialize() returned error 0x30 (CKR_DEVICE_ERROR)"}}) {
    Interposed m(row.script);
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { delete m.connect(); }, &message), 577901) << row.script;
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(PKCS11Manager::tableSize(), 0u);
    // The failed start left the module loaded: its reference is given back here, so the
    // module and the one it forwards to start afresh in later tests.
    void* left = dlopen(m.module, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(left, nullptr) << row.script;
    dlclose(left);
    dlclose(left);
  }
}

TEST(P11Interposed, TrustMarkOrElsePrivateMakesATrustAnchor) {
  const MadePair made;
  struct Row {
    const char* script;
    size_t trusted;
  };
  // SoftHSM2 certificates are private objects with CKA_TRUSTED false: the mark decides
  // while it is there, CKA_PRIVATE only when it is not.
  for (const Row& row : {Row{"", 0}, Row{"bool-attribute 0x2 1\n", 0}, Row{"bool-attribute 0x86 1\n", 1},
                         Row{"hide-attribute 0x86\nbool-attribute 0x2 1\n", 1},
                         Row{"hide-attribute 0x86\nbool-attribute 0x2 0\n", 0},
                         Row{"hide-attribute 0x86\nhide-attribute 0x2\n", 0}}) {
    Interposed m(row.script);
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
    slot->login(bufferOf(p11fix::kUserPin));
    slot->insertItem(NTXCertItem(NTXBuffer(made.cert.data(), made.cert.size()), bufferOf("anchor?")));
    NTXASNNull none;
    KitTraceCapture trace;
    std::unique_ptr<NTXCertItemContainer> trusted(slot->getItems(NTXSlotManager::CERT_INDEX_ALL, none, 1));
    EXPECT_EQ(trusted->size(), row.trusted) << row.script;
    // Only an object with neither attribute is traced.
    const bool neither = std::string(row.script).find("hide-attribute 0x2\n") != std::string::npos;
    EXPECT_EQ(trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, "CKA_PRIVATE missing on Cert Object") > 0, neither)
        << row.script;
    if (trusted->size()) {
      EXPECT_TRUE((*trusted)[0]->isTrusted());
    }
  }
}

}  // namespace

namespace {

TEST(P11Interposed, SessionOpeningAndClosingAnswers) {
  struct Row {
    const char* script;
    int code;          // of openSession, 0 when it returns
    CK_RV returned;    // when it returns
  };
  for (const Row& row : {Row{"answer C_OpenSession 0 CKR_TOKEN_NOT_PRESENT\n", 577008, 0},
                         Row{"answer C_OpenSession 0 CKR_SESSION_EXISTS\n", 0, CKR_SESSION_EXISTS},
                         Row{"answer C_OpenSession 0 CKR_DEVICE_ERROR\n", 577904, 0}}) {
    Interposed m(row.script);
    PKCS11Client client(m.module);
    CK_SESSION_HANDLE s = 99;
    CK_RV rv = CKR_OK;
    EXPECT_EQ(kitErrorOf([&] { rv = client.openSession(m.token.slot, 0, &s); }), row.code) << row.script;
    if (row.code) {
      EXPECT_EQ(s, 0u) << row.script;
    } else {
      EXPECT_EQ(rv, row.returned);
    }
    // No second try: the process is the one that started the module.
    EXPECT_EQ(m.count("C_OpenSession 0x"), 1);
  }
  Interposed m("answer C_CloseSession 0 CKR_DEVICE_ERROR\n");
  KitTraceCapture trace;
  long status = 0;
  {
    PKCS11Client client(m.module);
    CK_SESSION_HANDLE s = 0;
    client.openSession(m.token.slot, 0, &s);
    status = client.closeSession_NoThrow(&s);
    EXPECT_EQ(s, 0u);
    CK_SESSION_HANDLE none = 0;
    EXPECT_EQ(client.closeSession_NoThrow(&none), 0);
  }
  EXPECT_EQ(status, 577016);
  EXPECT_EQ(trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                        "Warning: C_CloseSession failed... this might be a fatal device condition"),
            1);
  EXPECT_EQ(m.count("C_CloseSession answered"), 1);
}

}  // namespace

namespace {

TEST(P11Interposed, ATokenOfThatMakerGetsPrivateKeyNumbersWithoutLeadingZeros) {
  const MadePair made;
  for (const char* maker : {"Schlumberger", "Someone Else"}) {
    Interposed m(std::string("manufacturer ") + maker + "\n");
    std::unique_ptr<NTXPKCS11Manager> manager(m.connect());
    std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(m.token.slot, 1)));
    slot->login(bufferOf(p11fix::kUserPin));
    EXPECT_EQ(slot->insertItem(made.item("maker")), 1);
    // The private key's template: a 2048-bit modulus is 256 octets, 257 with its zero.
    std::string keyTemplate;
    for (const std::string& l : m.log())
      if (l.rfind("C_CreateObject 0x0:8 0x1:1 0x2:1", 0) == 0) keyTemplate = l;
    const bool strip = std::string(maker) == "Schlumberger";
    EXPECT_NE(keyTemplate.find(strip ? " 0x120:256 " : " 0x120:257 "), std::string::npos) << maker << "\n" << keyTemplate;
  }
}

}  // namespace
