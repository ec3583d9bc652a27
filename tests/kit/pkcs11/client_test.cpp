// PKCS11Client on both modules: loading and binding, the initialisation trace, the
// slot, token, session and object calls, and how failures map to the kit's codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "p11_fixture.h"

namespace {

using p11fix::Module;
using p11fix::Token;

// The buffer takes exactly size() bytes, so the string's terminating zero is not part of the PIN.
NTXBuffer pinOf(const std::string& p) { return NTXBuffer(p.data(), p.size()); }

// PKCS#11 text fields have a fixed width and are padded with blanks, not zero-terminated, so the
// caller must pass the width (32 for a token label). Trailing blanks go, inner ones stay, and a
// field of blanks gives an empty string.
std::string trimmedField(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The constructor throws on these paths, and kitErrorOf turns the exception into its code and
// text. A file that does not load and a library without the entry point share 577003, so only the
// text tells them apart.
TEST(P11ClientLoad, BadPathsGiveTheLoaderTexts) {
  KitTempDir dir;
  const std::string notLibrary = dir.file("module.so");
  ASSERT_TRUE(kitWriteFile(notLibrary, "not a library"));
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { PKCS11Client c(notLibrary.c_str()); }, &message), 577003);
  EXPECT_EQ(message, "ntx_load_library(\"" + notLibrary + "\")");
  EXPECT_EQ(kitErrorOf([&] { PKCS11Client c(dir.file("missing.so").c_str()); }, &message), 577003);
  // A library without C_GetFunctionList.
  const std::string core = std::string(ZOR_KIT_LIB_DIR) + "/libntx8cms_64.so";
  EXPECT_EQ(kitErrorOf([&] { PKCS11Client c(core.c_str()); }, &message), 577003);
  EXPECT_EQ(message, "ntx_get_func_address(\"C_GetFunctionList\")");
}

TEST(P11ClientLoad, ErrorMapping) {
  struct Row {
    CK_RV rv;
    int code;
  };
  // The second argument of mapError is the fallback. PIN errors become 577014 and a missing token
  // 577008, while CKR_DEVICE_ERROR and even CKR_OK have no code of their own and give back the
  // 577905 passed in.
  const Row rows[] = {{CKR_PIN_INCORRECT, 577014}, {CKR_PIN_INVALID, 577014},       {CKR_PIN_LEN_RANGE, 577014},
                      {CKR_PIN_EXPIRED, 577014},   {CKR_PIN_LOCKED, 577014},        {CKR_USER_PIN_NOT_INITIALIZED, 577014},
                      {CKR_TOKEN_NOT_PRESENT, 577008}, {CKR_DEVICE_ERROR, 577905}, {CKR_OK, 577905}};
  for (const Row& r : rows) EXPECT_EQ(PKCS11Client::mapError(r.rv, 577905), r.code) << r.rv;
  for (CK_RV rv : {CKR_DEVICE_REMOVED, CKR_SESSION_CLOSED, CKR_SESSION_HANDLE_INVALID, CKR_DEVICE_ERROR}) {
    CK_SESSION_HANDLE s = 7;
    PKCS11Client::invalidateSession(rv, &s);
    // The handle starts at 7. The three codes that mean the session is gone set it to 0, while
    // CKR_DEVICE_ERROR leaves it at 7 because the session may still exist.
    EXPECT_EQ(s, rv == CKR_DEVICE_ERROR ? 7u : 0u) << rv;
  }
}

// A wrapper module in front of the real one (opensc's logging module before SoftHSM2):
// the wrapper's C_ functions never stand in for those of the module it loads.
TEST(P11ClientLoad, AWrapperModuleInFrontOfTheRealOne) {
  const char* spy = "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so";
  ASSERT_EQ(access(spy, R_OK), 0) << "opensc's pkcs11-spy";
  Token token(Module::SoftHsm, "behind a wrapper");
  KitTempDir dir;
  // In a child of its own: the wrapper keeps allocations of its own to the end, which
  // the leak checker of this program would count.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The wrapper takes the module to load and its log file from the environment, so both must be
    // set before the client loads it. Setting them after the fork leaves the parent's environment
    // unchanged.
    setenv("PKCS11SPY", token.module.c_str(), 1);
    setenv("PKCS11SPY_OUTPUT", dir.file("spy.log").c_str(), 1);
    // Assertions that fail in the child would not reach the parent's results, so the first failing
    // step travels as an exit code: 2 for a module this client did not start, 3 for the token
    // query, 4 for a wrong label, 5 for an exception.
    int rc = 0;
    try {
      PKCS11Client client(spy);
      CK_TOKEN_INFO ti;
      if (!client.initializedModule()) rc = 2;
      else if (client.getTokenInfo(token.slot, &ti) != CKR_OK) rc = 3;
      else if (trimmedField(ti.label, 32) != "behind a wrapper") rc = 4;
    } catch (...) {
      rc = 5;
    }
    // _exit skips the exit handlers and static destructors inherited from the parent, the leak
    // checker's among them. The client is already destroyed here, since its scope is the try
    // block.
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal has to stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by its own exit, status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The wrapper saw one initialisation, not a nest of them.
  const std::string log = kitReadFile(dir.file("spy.log"));
  size_t inits = 0;
  // Searching on from at + 1 steps past the match just counted; searching from at would find it
  // again without end.
  for (size_t at = log.find("C_Initialize"); at != std::string::npos; at = log.find("C_Initialize", at + 1)) ++inits;
  EXPECT_EQ(inits, 1u) << log.substr(0, 2000);
}

class P11Client : public ::testing::TestWithParam<Module> {};

TEST_P(P11Client, InitialisesWithOsLockingAndDescribesTheModule) {
  Token token(GetParam());
  // The capture has to start before the client is built, because the initialisation message is
  // written during construction.
  KitTraceCapture trace;
  {
    PKCS11Client client(token.module.c_str());
    // These two answers go together: a client that started the module itself does not lock calls.
    // A binding that finds the module already running reports the reverse, as the two-paths test
    // shows.
    EXPECT_FALSE(client.isLockingCalls());
    EXPECT_TRUE(client.initializedModule());
    CK_INFO info;
    EXPECT_EQ(client.getInfo(&info), CKR_OK);
    EXPECT_EQ(info.cryptokiVersion.major, 2);
  }
  EXPECT_EQ(trace.count(NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, "Using C_Initialize(initArgs=OS)"), 1);
}

TEST_P(P11Client, SlotsTokenAndMechanisms) {
  Token token(GetParam(), "slot facts");
  PKCS11Client client(token.module.c_str());
  // The made-up 12345 shows whether getSlotList keeps what the vector already holds. With it in
  // front, a size of at least 2 means the module reported at least one slot.
  std::vector<unsigned long> all{12345}, present;
  EXPECT_EQ(client.getSlotList(false, all), CKR_OK);
  EXPECT_EQ(all.front(), 12345u);   // appended
  EXPECT_GE(all.size(), 2u);
  client.getSlotList(true, present);
  ASSERT_FALSE(present.empty());
  EXPECT_NE(std::find(present.begin(), present.end(), token.slot), present.end());
  CK_TOKEN_INFO ti;
  client.getTokenInfo(token.slot, &ti);
  EXPECT_EQ(trimmedField(ti.label, 32), "slot facts");
  CK_SLOT_INFO si;
  client.getSlotInfo(token.slot, &si);
  EXPECT_TRUE(si.flags & CKF_TOKEN_PRESENT);
  std::vector<unsigned long> mechs;
  client.getMechanismList(token.slot, mechs);
  EXPECT_NE(std::find(mechs.begin(), mechs.end(), CKM_SHA256_RSA_PKCS), mechs.end());
  CK_MECHANISM_INFO mi;
  client.getMechanismInfo(token.slot, CKM_RSA_PKCS, &mi);
  EXPECT_TRUE(mi.flags & CKF_SIGN);
  // A slot the module does not have.
  EXPECT_EQ(kitErrorOf([&] { client.getTokenInfo(987654, &ti); }), 577903);
}

TEST_P(P11Client, SessionsAndLogin) {
  Token token(GetParam());
  PKCS11Client client(token.module.c_str());
  CK_SESSION_HANDLE s = 0;
  EXPECT_EQ(client.openSession(token.slot, CKF_RW_SESSION, &s), CKR_OK);
  ASSERT_NE(s, 0u);
  CK_SESSION_INFO info;
  client.getSessionInfo(&s, &info);
  EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
  // The caller passed only CKF_RW_SESSION. PKCS#11 requires CKF_SERIAL_SESSION on every open, so
  // the client adds it, also when the flags are 0 as for the read-only session below.
  EXPECT_EQ(info.flags, CKF_RW_SESSION | CKF_SERIAL_SESSION);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { client.login(&s, CKU_USER, pinOf(p11fix::kOtherPin)); }, &message), 577014);
  EXPECT_EQ(message, "C_Login");
  // A PIN that breaks the token's rules.
  const int broken = kitErrorOf([&] { client.login(&s, CKU_USER, pinOf("1234")); }, &message);
  EXPECT_EQ(broken, 577014) << message;
  // Nobody logged in: tolerated (SoftHSM2 answers CKR_OK, the other CKR_USER_NOT_LOGGED_IN).
  const CK_RV nobody = client.logout(&s);
  EXPECT_TRUE(nobody == CKR_OK || nobody == CKR_USER_NOT_LOGGED_IN) << nobody;
  EXPECT_EQ(client.login(&s, CKU_USER, pinOf(p11fix::kUserPin)), CKR_OK);
  // A second login is handed back as a return value, not thrown like a wrong PIN, so callers can
  // go on with the session.
  const CK_RV again = client.login(&s, CKU_USER, pinOf(p11fix::kUserPin));
  EXPECT_EQ(again, CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(client.logout(&s), CKR_OK);
  EXPECT_EQ(client.closeSession(&s), CKR_OK);
  EXPECT_EQ(s, 0u);
  // A handle of 0 calls nothing; a closed one is tolerated.
  EXPECT_EQ(client.closeSession(&s), CKR_OK);
  CK_SESSION_HANDLE ro = 0;
  client.openSession(token.slot, 0, &ro);
  client.getSessionInfo(&ro, &info);
  EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_SERIAL_SESSION));
  // Closing sets ro to 0, and closing a 0 handle does nothing, so the old number must be copied
  // first for the second close to reach the module.
  CK_SESSION_HANDLE stale = ro;
  EXPECT_EQ(client.closeSession_NoThrow(&ro), 0);
  EXPECT_EQ(ro, 0u);
  EXPECT_EQ(client.closeSession_NoThrow(&stale), static_cast<long>(CKR_SESSION_HANDLE_INVALID));
  // A call on the closed session resets the caller's handle.
  stale = 4711;
  EXPECT_EQ(kitErrorOf([&] { client.getSessionInfo(&stale, &info); }), 577904);
  EXPECT_EQ(stale, 0u);
}

TEST_P(P11Client, ObjectsSearchReadChangeDestroy) {
  Token token(GetParam());
  PKCS11Client client(token.module.c_str());
  CK_SESSION_HANDLE s = 0;
  client.openSession(token.slot, CKF_RW_SESSION, &s);
  client.login(&s, CKU_USER, pinOf(p11fix::kUserPin));
  // 25 data objects: three batches of a search.
  std::vector<CK_OBJECT_HANDLE> made;
  for (int i = 0; i < 25; ++i) {
    PKCS11Template t;
    t.setULong(CKA_CLASS, CKO_DATA);
    // With CKA_TOKEN off these are session objects, which the module drops when the session ends.
    t.setBool(CKA_TOKEN, 0);
    t.setString(CKA_LABEL, "many");
    t.setBytes(CKA_VALUE, "payload", 7);
    CK_OBJECT_HANDLE h = 99;
    EXPECT_EQ(client.createObject(&s, t, &h), CKR_OK);
    made.push_back(h);
  }
  PKCS11Template search;
  search.setULong(CKA_CLASS, CKO_DATA);
  search.setString(CKA_LABEL, "many");
  std::vector<unsigned long> found{1};
  EXPECT_EQ(client.findObjects(&s, search, found), CKR_OK);
  // The search appends: the 1 placed in the vector beforehand plus 25 handles make 26.
  EXPECT_EQ(found.size(), 26u);
  // Values of unknown length come in a second pass; absent attributes stay absent.
  PKCS11Template request, result;
  request.addAttribute(CKA_CLASS);
  request.addAttribute(CKA_VALUE);
  request.addAttribute(CKA_LABEL);
  // A data object has no modulus. The module reports that as an error for the whole call, yet the
  // client still has to deliver the other three attributes.
  request.addAttribute(CKA_MODULUS);
  client.getAttributeValue(&s, made[3], request, result);
  CK_ULONG cls = 0;
  ASSERT_TRUE(result.getULong(CKA_CLASS, cls));
  EXPECT_EQ(cls, CKO_DATA);
  NTXBuffer value;
  ASSERT_TRUE(result.getBuffer(CKA_VALUE, value));
  EXPECT_EQ(kitBytesOf(value), "payload");
  EXPECT_FALSE(result.has(CKA_MODULUS));
  PKCS11Template change;
  change.setString(CKA_LABEL, "renamed");
  client.setAttributeValue(&s, made[3], change);
  // A fresh result template makes sure the label read back is the changed one and not left over
  // from the first read.
  PKCS11Template labelOnly, labelRead;
  labelOnly.addAttribute(CKA_LABEL);
  client.getAttributeValue(&s, made[3], labelOnly, labelRead);
  NTXString label;
  ASSERT_TRUE(labelRead.getString(CKA_LABEL, label));
  EXPECT_STREQ(label.c_str(), "renamed");
  for (CK_OBJECT_HANDLE h : made) client.destroyObject(&s, h);
  // findObjects appends, so without this the 26 old entries would remain and the check for an
  // empty result would fail.
  found.clear();
  client.findObjects(&s, search, found);
  EXPECT_TRUE(found.empty());
  // Empty templates call nothing.
  PKCS11Template none;
  CK_OBJECT_HANDLE h = 5;
  EXPECT_EQ(client.createObject(&s, none, &h), CKR_OK);
  EXPECT_EQ(h, 0u);
  // made[0] is already destroyed, so CKR_OK here shows that the module was not asked about it.
  EXPECT_EQ(client.getAttributeValue(&s, made[0], none, result), CKR_OK);
  EXPECT_EQ(kitErrorOf([&] { client.destroyObject(&s, made[0]); }), 577905);
}

TEST_P(P11Client, KeyPairsAndSensitiveValues) {
  Token token(GetParam());
  PKCS11Client client(token.module.c_str());
  CK_SESSION_HANDLE s = 0;
  client.openSession(token.slot, CKF_RW_SESSION, &s);
  client.login(&s, CKU_USER, pinOf(p11fix::kUserPin));
  PKCS11Template pub, priv;
  pub.setBool(CKA_TOKEN, 0);
  pub.setULong(CKA_MODULUS_BITS, 2048);
  // The exponent 65537 in big-endian bytes. It contains a zero byte, so the length 3 is given
  // explicitly.
  pub.setBytes(CKA_PUBLIC_EXPONENT, "\x01\x00\x01", 3);
  pub.setBool(CKA_VERIFY, 1);
  priv.setBool(CKA_TOKEN, 0);
  priv.setBool(CKA_PRIVATE, 1);
  priv.setBool(CKA_SENSITIVE, 1);
  priv.setBool(CKA_EXTRACTABLE, 0);
  priv.setBool(CKA_SIGN, 1);
  CK_OBJECT_HANDLE hp = 0, hk = 0;
  EXPECT_EQ(client.generateKeyPair(&s, CKM_RSA_PKCS_KEY_PAIR_GEN, pub, priv, &hp, &hk), CKR_OK);
  PKCS11Template request, result;
  request.addAttribute(CKA_MODULUS);
  request.addAttribute(CKA_PRIVATE_EXPONENT);
  // The sensitive value is left out without an error; the modulus comes in the second pass.
  EXPECT_EQ(client.getAttributeValue(&s, hk, request, result), CKR_OK);
  EXPECT_FALSE(result.has(CKA_PRIVATE_EXPONENT));
  NTXBuffer modulus;
  ASSERT_TRUE(result.getBuffer(CKA_MODULUS, modulus));
  // 2048 bits / 8 = 256 bytes.
  EXPECT_EQ(modulus.getLength(), 256u);
  PKCS11Template aes;
  aes.setULong(CKA_CLASS, CKO_SECRET_KEY);
  aes.setULong(CKA_KEY_TYPE, CKK_AES);
  aes.setULong(CKA_VALUE_LEN, 32);
  aes.setBool(CKA_TOKEN, 0);
  CK_OBJECT_HANDLE key = 0;
  EXPECT_EQ(client.generateKey(&s, CKM_AES_KEY_GEN, aes, &key), CKR_OK);
  EXPECT_NE(key, 0u);
  std::string message;
  // This template names no CKA_VALUE_LEN, which CKM_AES_KEY_GEN needs to know the key size, so the
  // module refuses it.
  PKCS11Template bad;
  bad.setULong(CKA_CLASS, CKO_SECRET_KEY);
  EXPECT_EQ(kitErrorOf([&] { client.generateKey(&s, CKM_AES_KEY_GEN, bad, &key); }, &message), 577911);
  // rfind from position 0 tests for a prefix. The hexadecimal code after it is left open, as
  // modules may refuse with different ones.
  EXPECT_EQ(message.rfind("C_GenerateKey() returned error 0x", 0), 0u) << message;
}

TEST_P(P11Client, TwoPathsToOneModuleFinaliseOnlyTheirOwnStart) {
  Token token(GetParam());
  KitTempDir dir;
  const std::string link = dir.file("same-module.so");
  // The link is a different path to the same file. The dynamic loader maps that file once, so both
  // clients share one module state and the second finds it already initialised.
  ASSERT_EQ(symlink(token.module.c_str(), link.c_str()), 0);
  // Held by pointer outside the inner block, so this client, which started the module, outlives
  // the second one.
  auto first = std::make_unique<PKCS11Client>(token.module.c_str());
  {
    // Another user of the same module in this process: it did not start the module.
    PKCS11Client second(link.c_str());
    EXPECT_FALSE(second.initializedModule());
    EXPECT_TRUE(second.isLockingCalls());
    std::vector<unsigned long> slots;
    second.getSlotList(true, slots);
    EXPECT_FALSE(slots.empty());
  }
  // The first binding still works: the second did not finalise the module.
  CK_INFO info;
  EXPECT_EQ(first->getInfo(&info), CKR_OK);
  CK_SESSION_HANDLE s = 0;
  EXPECT_EQ(first->openSession(token.slot, 0, &s), CKR_OK);
  first->closeSession(&s);
}

// Runs each TEST_P above once per module that the fixture lists, with the module's name as the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Modules, P11Client, ::testing::ValuesIn(p11fix::modules()),
                         [](const ::testing::TestParamInfo<Module>& i) { return p11fix::moduleName(i.param); });

}  // namespace
