// The plug-in's entry, manager and slot manager on both modules: registration, the
// module table, sessions, logins and PINs, and the token objects of keys, certificates,
// key-certificate pairs and requests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/pkcs11/src/ntxkeyinfo.h"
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

using p11fix::Module;
using p11fix::Token;

// The length comes from the string's size, so zero bytes inside the text are kept.
NTXBuffer text(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
// The reverse of text(); it also goes by length, so DER with zero bytes compares in full.
std::string bytes(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }
std::string lowerHex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The high half of the byte comes first: 0xa1 gives d[10] and d[1], "a1". The loop variable is
  // unsigned so that bytes from 0x80 up do not make a negative index.
  for (unsigned char c : b) out += std::string{d[c >> 4], d[c & 15]};
  return out;
}

// Goes straight to the plug-in's entry, without the core's library look-up. The descriptor ends
// with this function while the manager lives on; the callers own the manager and release it
// through a unique_ptr.
NTXPKCS11Manager* connect(const std::string& module) {
  NTXPKCS11ConnectInfo info;
  info.setDLLName(NTXConstString(module.c_str()));
  return static_cast<NTXPKCS11Manager*>(PKCS11Global::libraryFunction(&info));
}

// A label as the store interface takes it.
struct Label : NTXASNUTF8String {
  // Takes a C string, so a label made here cannot hold a zero byte.
  explicit Label(const char* s) { set_value_C(s); }
};

// An RSA key and its self-signed certificate made by openssl: DER files "<name>.der"
// (certificate) and "<name>.p8" (PKCS#8 key), and the modulus text openssl prints.
struct OpensslPair {
  OpensslPair(const KitTempDir& dir, const std::string& name, const std::string& subject,
              const std::string& keyType = "rsa:2048") {
    // Four files come out of one run: name.pem and name.crt, which some tests feed to further
    // openssl commands, and the two DER files read back below. The key is left unencrypted so that
    // it can be imported as plain PKCS#8.
    kitSh(dir, "openssl req -x509 -newkey " + keyType + " -nodes -keyout " + name + ".pem -out " + name +
                   ".crt -subj '" + subject + "' -days 30 2>/dev/null && openssl x509 -in " + name +
                   ".crt -outform DER -out " + name + ".der && openssl pkcs8 -topk8 -nocrypt -in " + name +
                   ".pem -outform DER -out " + name + ".p8");
    certDER = kitFile(dir, name + ".der");
    keyDER = kitFile(dir, name + ".p8");
  }
  // Declares the key as RSA whatever keyType the constructor was given, so it fits RSA pairs only.
  NTXKRYKey privateKey() const {
    NTXBuffer blob(keyDER.data(), keyDER.size());
    return NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                     blob.get());
  }
  NTXBuffer cert() const { return NTXBuffer(certDER.data(), certDER.size()); }
  std::string certDER, keyDER;
};

// The entry takes an untyped pointer and has to find out what it was given. Null and a wrong kind
// share the code 571002, so the message is what tells them apart.
TEST(P11Entry, RefusesWhatIsNotAConnectDescriptor) {
  std::string message;
  EXPECT_EQ(kitErrorOf([] { PKCS11Global::libraryFunction(nullptr); }, &message), 571002);
  EXPECT_EQ(message, "args cannot be NULL");
  // A kit descriptor of another kind.
  struct OtherDescriptor {
    // Declared before the destructor, so isKindOf takes the first place in the virtual table. The
    // database descriptor further down has its destructor there instead.
    virtual bool isKindOf(const NTXString& name) const { return name.compare("NTXDBConnectInfo::FILE") == 0; }
    virtual ~OtherDescriptor() {}
  } other;
  EXPECT_EQ(kitErrorOf([&] { PKCS11Global::libraryFunction(&other); }, &message), 571002);
  EXPECT_EQ(message, "args is invalid");
  // The kit's own key-database descriptor, whose first slot is its destructor.
  NTXDBConnectInfo::FILE database(NTXConstString("entrydb"), kitCursor("secret"), NTXDBConnectInfo::OPEN,
                                  NTXDBConnectInfo::READ_ONLY, nullptr);
  // Emptied first, because the text expected next is the one the previous call has already left
  // here.
  message.clear();
  EXPECT_EQ(kitErrorOf([&] { PKCS11Global::libraryFunction(&database); }, &message), 571002);
  EXPECT_EQ(message, "args is invalid");
  // The descriptor still answers after the refused call, so probing its virtual functions did not
  // run its destructor.
  EXPECT_EQ(database.getInstanceName().compare("NTXDBConnectInfo::FILE"), 0);
  // Refused arguments leave no record in the module table.
  EXPECT_EQ(PKCS11Manager::tableSize(), 0u);
}

TEST(P11Entry, RegisteredUnderItsShortNameAndTellsWhereItWasLoadedFrom) {
  // The test has made no global object itself; the one counted here belongs to the loaded plug-in.
  EXPECT_EQ(PKCS11Global::instances(), 1u);
  char* where = ntxp11_loaded_from();
  ASSERT_NE(where, nullptr);
  char* again = ntxp11_loaded_from();
  ASSERT_NE(again, nullptr);
  // Each call returns its own allocation, which the caller frees; two equal pointers would make
  // the frees below a double free.
  EXPECT_NE(where, again);
  EXPECT_STREQ(where, again);
  // realpath resolves links, so the expected text is the real file's path even when the library
  // folder is reached through a link.
  char* expected = realpath(ZOR_KIT_LIB_DIR "/libntx8p11_64.so", nullptr);
  ASSERT_NE(expected, nullptr);
  EXPECT_STREQ(where, expected);
  free(where);
  free(again);
  free(expected);
  // A bad module path through the core's own connect reaches this plug-in's manager.
  std::string message;
  // The call is expected to throw. The delete matters only if it does not, so that the returned
  // manager is not leaked.
  EXPECT_EQ(kitErrorOf([] { delete NTXPKCS11Manager::connectPKCS11("/nonexistent/module.so"); }, &message), 577003);
  EXPECT_EQ(message, "ntx_load_library(\"/nonexistent/module.so\")");
  // The failed load must not leave a record behind, or TearDown of the later P11Store tests would
  // count it.
  EXPECT_EQ(PKCS11Manager::tableSize(), 0u);
}

TEST(P11Entry, ACopyLoadedThroughALinkTellsItsOwnPath) {
  KitTempDir dir;
  // The two other kit libraries are copied and linked as well, so that they lie both beside the
  // real file and beside the link.
  kitSh(dir, "mkdir real && cp '" ZOR_KIT_LIB_DIR "/libntx8p11_64.so' '" ZOR_KIT_LIB_DIR "/libntx8cms_64.so' '"
             ZOR_KIT_LIB_DIR "/libntx8sys_64.so' real/ && ln -s real/libntx8p11_64.so link.so && "
             "ln -s real/libntx8cms_64.so real/libntx8sys_64.so .");
  char* expected = realpath(dir.file("real/libntx8p11_64.so").c_str(), nullptr);
  ASSERT_NE(expected, nullptr);
  const std::string want = expected;
  free(expected);
  // Loaded by another program, through the link and a relative path.
  std::vector<std::string> env;
  const std::string preload = crxlayout::sanitizerPreload();
  // A plain python3 can load a library built with AddressSanitizer only when the sanitizer's
  // runtime is preloaded. Leak detection is off, so that the interpreter's own leaks do not turn
  // into a non-zero exit.
  if (!preload.empty()) env = {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  const crxstest::Run r = crxstest::run(
      {"sh", "-c",
       "cd '" + dir.path() + "' && exec python3 -c \"import ctypes; f = ctypes.CDLL('./link.so').ntxp11_loaded_from; "
       "f.restype = ctypes.c_char_p; print(f().decode())\""},
      env);
  ASSERT_EQ(r.status, 0) << r.err;
  // The wanted path is that of real/libntx8p11_64.so, although the program opened ./link.so. The
  // newline is the one print adds.
  EXPECT_EQ(r.out, want + "\n");
}

TEST(P11Entry, ALocationPastTheBufferIsNotKnown) {
  // The copy lies in a folder whose path is longer than the 1,024-byte buffers.
  KitTempDir dir;
  // Each round of the loop adds 201 characters, while a single name stays below the usual limit of
  // 255. With a temporary folder of 20 characters, 24 grows to 1029 after five rounds and to 1230
  // after six, where the loop stops.
  std::string deep = "real";
  while (dir.path().size() + deep.size() < 1100) deep += "/" + std::string(200, 'd');
  kitSh(dir, "mkdir -p '" + deep + "' && cp '" ZOR_KIT_LIB_DIR "/libntx8p11_64.so' '" ZOR_KIT_LIB_DIR
             "/libntx8cms_64.so' '" ZOR_KIT_LIB_DIR "/libntx8sys_64.so' '" + deep + "/'");
  std::vector<std::string> env;
  const std::string preload = crxlayout::sanitizerPreload();
  if (!preload.empty()) env = {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  // The shell changes into the folder first, so the names to load stay short. The other two
  // libraries are loaded before the plug-in and with RTLD_GLOBAL, which makes their symbols
  // available when it is loaded.
  const crxstest::Run r = crxstest::run(
      {"sh", "-c",
       "cd '" + dir.path() + "/" + deep + "' && exec python3 -c \"import ctypes; "
       "ctypes.CDLL('./libntx8sys_64.so', mode=ctypes.RTLD_GLOBAL); ctypes.CDLL('./libntx8cms_64.so', "
       "mode=ctypes.RTLD_GLOBAL); f = ctypes.CDLL('./libntx8p11_64.so').ntxp11_loaded_from; "
       "f.restype = ctypes.c_char_p; print(f())\""},
      env);
  ASSERT_EQ(r.status, 0) << r.err;
  // ctypes turns a null char pointer into None. The result is printed without decode(), which None
  // does not have.
  EXPECT_EQ(r.out, "None\n");
}

TEST(P11Entry, OnlyTheFirstGlobalRegistersAndOnlyTheLastWithdraws) {
  // The look-up by short name returns the registered entry, which is compared with the function's
  // own address here and again after the second object is gone.
  const libraryFunction before = NTXLibraryManager::loadLibrary("ntx8p11", "");
  EXPECT_EQ(before, &PKCS11Global::libraryFunction);
  {
    // A second object only raises the count. Its end must not withdraw the registration, since the
    // first object is still there.
    PKCS11Global second;
    EXPECT_EQ(PKCS11Global::instances(), 2u);
  }
  EXPECT_EQ(PKCS11Global::instances(), 1u);
  EXPECT_EQ(NTXLibraryManager::loadLibrary("ntx8p11", ""), &PKCS11Global::libraryFunction);
}

// A field of the token or library information has a fixed length and no terminator. Spaces, tabs
// and carriage returns go at both ends, those between words stay, and a zero byte ends the text.
TEST(P11Entry, TextFieldsLoseTheirPaddingOnly) {
  struct Row {
    std::string field;
    const char* text;
  };
  const Row rows[] = {{std::string("label") + std::string(27, ' '), "label"},
                      {std::string(32, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
                      {std::string(32, ' '), ""},
                      {std::string("\t two words \r") + std::string(19, ' '), "two words"},
                      {std::string("cut\0after", 9) + std::string(23, ' '), "cut"}};
  for (const Row& r : rows) {
    // trimField is told to read 32 bytes, so every row must have them: 5 + 27, 13 + 19 and 9 + 23,
    // besides the two full rows.
    ASSERT_EQ(r.field.size(), 32u);
    EXPECT_STREQ(PKCS11Manager::trimField(reinterpret_cast<const unsigned char*>(r.field.data()), 32).c_str(), r.text);
  }
}

// Gives each test a fresh token on the module under test, with a manager and a slot manager on it
// but no login. Members are destroyed in reverse order, so the token and its environment setting
// outlast whatever uses the module.
class P11Store : public ::testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    // The token comes first: connecting loads the module, which finds its folder through the
    // environment variable the token sets.
    token = std::make_unique<Token>(GetParam(), "store token");
    manager.reset(connect(token->module));
    // The cast gives the tests getClient() and getSessionHandle(), which they use to look at the
    // token's objects directly.
    slot.reset(static_cast<SlotManager*>(manager->getSlotManager(token->slot, 1)));
  }
  void TearDown() override {
    // The slot manager goes before the manager it came from. The table must then be empty, so a
    // test that left another manager alive fails here.
    slot.reset();
    manager.reset();
    EXPECT_EQ(PKCS11Manager::tableSize(), 0u);
  }
  void login() { slot->login(text(p11fix::kUserPin)); }
  // The number of objects of a class on the token (after a login).
  size_t count(CK_OBJECT_CLASS cls) {
    std::vector<unsigned long> h;
    // Asks the module by object class, without the slot manager's item functions, so the result is
    // what is really stored. Private objects are visible only to a logged-in user, and session
    // objects are counted as well.
    PKCS11Template t;
    t.setULong(CKA_CLASS, cls);
    slot->getClient()->findObjects(&slot->getSessionHandle(), t, h);
    return h.size();
  }
  std::unique_ptr<Token> token;
  KitTempDir dir;
  std::unique_ptr<NTXPKCS11Manager> manager;
  std::unique_ptr<SlotManager> slot;
};

TEST_P(P11Store, ManagerDescribesTheModuleAndSharesOneBinding) {
  std::unique_ptr<NTXPKCS11Manager> second(connect(token->module));
  // The same path connects to the record already in the table: still one record, and the same
  // client object behind both managers.
  EXPECT_EQ(PKCS11Manager::tableSize(), 1u);
  EXPECT_EQ(static_cast<PKCS11Manager*>(second.get())->getClient(),
            static_cast<PKCS11Manager*>(manager.get())->getClient());
  std::unique_ptr<NTXPKCS11Manager> copy(second->duplicate());
  EXPECT_STREQ(copy->getDLLName().c_str(), token->module.c_str());
  EXPECT_TRUE(copy->isKindOf("PKCS11Manager"));
  EXPECT_TRUE(copy->isKindOf("NTXPKCS11Manager"));
  // The value put in beforehand shows that getSlotIds appends: 777 stays in front, and the number
  // of slots is the size less one.
  std::vector<unsigned long> ids{777};
  copy->getSlotIds(ids);
  EXPECT_EQ(ids.front(), 777u);
  EXPECT_EQ(copy->getSlotCount(), ids.size() - 1);
  EXPECT_FALSE(copy->getLibraryDescription().empty());
  EXPECT_FALSE(copy->getManufacturer().empty());
  const std::string version = copy->getVersion().c_str();
  if (GetParam() == Module::SoftHsm) {
    // The exact text is tied to the SoftHSM2 installed for the tests; another library version
    // would change it.
    EXPECT_EQ(version, "Cryptoki version: 2.40  Library version: 2.6");
  }
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(version.rfind("Cryptoki version: 2.", 0), 0u) << version;
}

TEST_P(P11Store, AnotherSpellingOfThePathIsAnotherRecord) {
  const std::string link = dir.file("module-link.so");
  // The table goes by the text of the path, not by the file it leads to, so the link gets a second
  // record for the same module.
  ASSERT_EQ(symlink(token->module.c_str(), link.c_str()), 0);
  std::unique_ptr<NTXPKCS11Manager> other(connect(link));
  EXPECT_EQ(PKCS11Manager::tableSize(), 2u);
  std::unique_ptr<NTXSlotManager> two(other->getSlotManager(token->slot, 1));
  EXPECT_STREQ(two->getLabel().c_str(), "store token");
  // Released in the same order as in TearDown: the slot manager, then its manager.
  two.reset();
  // Both records stand for one loaded library, and C_Finalize acts on the whole library. Calling
  // it when this record closes would cut off the fixture's slot manager, which is used next.
  other.reset();
  // The first one's module was not finalised by the second.
  EXPECT_STREQ(slot->getLabel().c_str(), "store token");
  EXPECT_TRUE(slot->isLoginRequired());
}

TEST_P(P11Store, TableAndSlotOperationsAreTraced) {
  KitTraceCapture trace;
  {
    // The copies live in this inner block so that they are destroyed before trace.stop() and the
    // records of their release are captured too.
    std::unique_ptr<NTXSlotManager> two(manager->getSlotManager(token->slot, 1));
    std::unique_ptr<NTXPKCS11Manager> copy(manager->duplicate());
    EXPECT_STREQ(copy->getDLLName().c_str(), token->module.c_str());
    EXPECT_STREQ(static_cast<SlotManager*>(two.get())->getDllName().c_str(), token->module.c_str());
    EXPECT_EQ(two->getSlotId(), token->slot);
    std::unique_ptr<NTXSlotManager> three(two->duplicate());
    // Nothing on the empty token has this label, so the look-ups and deletes below run through and
    // return zero without a login.
    const Label none("none");
    EXPECT_EQ(slot->getItemCount(NTXSlotManager::CERT_INDEX_ALL, none), 0u);
    EXPECT_EQ(slot->deleteItem(NTXSlotManager::CERT_INDEX_LABEL, none), 0);
    EXPECT_EQ(slot->deleteItems(NTXSlotManager::CERT_INDEX_ALL, none).count, 0u);
  }
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* name : {"PKCS11Manager::duplicate()", "PKCS11Manager::getDLLName()",
                           "PKCS11Manager::findLibrary()", "PKCS11Manager::getLibInfo()",
                           "PKCS11Manager::createSlotManagerCache()", "PKCS11Manager::getTokenInfo()",
                           "PKCS11Manager::deleteSlotManagerCache()", "PKCS11Manager::getSlotManagerCache()",
                           "SlotManager::duplicate", "SlotManager::getSlotId", "SlotManager::getDllName",
                           "SlotManager::getCachedTokenInfo", "SlotManager::setCachedTokenInfo",
                           "SlotManager::getItemCount(CertMultiIndex)", "SlotManager::deleteItem(CertUniqueIndex)",
                           "SlotManager::deleteItems(CertMultiIndex)"}) {
    // The names are matched as they are written in the trace, some with parentheses and some
    // without.
    const int entries = KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_ENTRY, name);
    EXPECT_GE(entries, 1) << name;
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_EXIT, name), entries) << name;
  }
}

TEST_P(P11Store, TokenFactsAndLogins) {
  EXPECT_STREQ(slot->getLabel().c_str(), "store token");
  EXPECT_EQ(slot->getSlotId(), token->slot);
  EXPECT_FALSE(slot->getTokenManufacturer().empty());
  EXPECT_FALSE(slot->getTokenModel().empty());
  EXPECT_TRUE(slot->isTokenPresent());
  EXPECT_FALSE(slot->isReadOnly());
  EXPECT_TRUE(slot->isPasswordRequired());
  EXPECT_TRUE(slot->isLoginRequired());
  EXPECT_TRUE(slot->isKindOf("SlotManager"));
  std::string message;
  // A wrong PIN and one that is far too short both end in the same error, named after the Cryptoki
  // call that failed.
  EXPECT_EQ(kitErrorOf([&] { slot->login(text(p11fix::kOtherPin)); }, &message), 577014);
  EXPECT_EQ(message, "C_Login");
  EXPECT_EQ(kitErrorOf([&] { slot->login(text("12")); }, &message), 577014);
  // A failed login keeps no PIN: an empty login does nothing.
  slot->login(NTXBuffer());
  EXPECT_TRUE(slot->isLoginRequired());
  login();
  EXPECT_FALSE(slot->isLoginRequired());
  EXPECT_TRUE(slot->isOpenedForWriting());
  // Ends the login but not the kept PIN, on which the empty login below depends.
  slot->logout();
  EXPECT_TRUE(slot->isLoginRequired());
  // The PIN of the last good login is kept (encrypted) and replayed for an empty one.
  slot->login(NTXBuffer());
  EXPECT_FALSE(slot->isLoginRequired());
  // Duplicates share the session and its login.
  std::unique_ptr<NTXSlotManager> other(slot->duplicate());
  // True without a login of its own: the copy sees the state of the session it shares.
  EXPECT_FALSE(other->isLoginRequired());
  slot->setSessionType(0);
  // The session is already open for writing, and asking for type 0 does not turn it back.
  EXPECT_EQ(slot->getSessionType(), 1);
}

TEST_P(P11Store, TheSecurityOfficerSetsTheUserPin) {
  // Takes the security officer's PIN and the new user PIN. No user login is needed before it, and
  // the old user PIN stops working at once.
  slot->initPassword(text(p11fix::kSoPin), text(p11fix::kOtherPin));
  EXPECT_EQ(kitErrorOf([&] { slot->login(text(p11fix::kUserPin)); }), 577014);
  slot->login(text(p11fix::kOtherPin));
  EXPECT_FALSE(slot->isLoginRequired());
}

TEST_P(P11Store, TheSecurityOfficerStartsTheTokenAfresh) {
  // Before this slot manager opened a session (a module starts no token with sessions open).
  EXPECT_STREQ(slot->getLabel().c_str(), "store token");
  // The officer's PIN is checked first: with a wrong one the token stays as it is, and the next
  // call can still start it afresh.
  EXPECT_EQ(kitErrorOf([&] { slot->initToken(text(p11fix::kOtherPin), "wrong officer"); }), 577014);
  slot->initToken(text(p11fix::kSoPin), "fresh token");
  // The kept token information is read anew.
  EXPECT_STREQ(slot->getLabel().c_str(), "fresh token");
}

TEST_P(P11Store, PinChange) {
  login();
  // The user must be logged in and gives the old PIN along with the new one.
  slot->setPassword(text(p11fix::kUserPin), text(p11fix::kOtherPin));
  // Logging out first makes the two logins below real checks of the PIN; the session would
  // otherwise still be logged in.
  slot->logout();
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { slot->login(text(p11fix::kUserPin)); }), 577014);
  slot->login(text(p11fix::kOtherPin));
  EXPECT_FALSE(slot->isLoginRequired());
}

TEST_P(P11Store, KeyCertificatePairFromOpensslFiles) {
  const OpensslPair pair(dir, "pair", "/CN=pair one/O=Kit Tests");
  login();
  const NTXKeyCertItem item(pair.privateKey(), pair.cert(), text("pair one"));
  // Stores the private key and the certificate as two objects with the same CKA_ID, which is how
  // they are later found to belong together. The result is the number of items, not of objects.
  EXPECT_EQ(slot->insertItem(item), 1);
  EXPECT_EQ(count(CKO_CERTIFICATE), 1u);
  EXPECT_EQ(count(CKO_PRIVATE_KEY), 1u);
  // CKA_ID: SHA-1 of the modulus as openssl prints it, without leading zeros.
  const std::string hashed =
      kitSh(dir, "openssl x509 -in pair.crt -noout -modulus | sed 's/Modulus=//' | xxd -r -p | openssl sha1 -r");
  std::vector<unsigned long> certs;
  PKCS11Template search, request, result;
  search.setULong(CKA_CLASS, CKO_CERTIFICATE);
  slot->getClient()->findObjects(&slot->getSessionHandle(), search, certs);
  ASSERT_EQ(certs.size(), 1u);
  request.addAttribute(CKA_ID);
  slot->getClient()->getAttributeValue(&slot->getSessionHandle(), certs[0], request, result);
  NTXBuffer id;
  ASSERT_TRUE(result.getBuffer(CKA_ID, id));
  // openssl sha1 -r prints the digest first and the file after it. SHA-1 has 20 bytes, hence the
  // first 40 digits.
  EXPECT_EQ(lowerHex(bytes(id)), hashed.substr(0, 40));
  // The private key's secret parts never read back.
  std::vector<unsigned long> keys;
  PKCS11Template ks, kr, kres;
  ks.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  slot->getClient()->findObjects(&slot->getSessionHandle(), ks, keys);
  ASSERT_EQ(keys.size(), 1u);
  kr.addAttribute(CKA_PRIVATE_EXPONENT);
  kr.addAttribute(CKA_SENSITIVE);
  // Asks for a secret and a readable attribute together. The refused one is simply absent from the
  // result, and the other still arrives.
  slot->getClient()->getAttributeValue(&slot->getSessionHandle(), keys[0], kr, kres);
  EXPECT_FALSE(kres.has(CKA_PRIVATE_EXPONENT));
  // Starts at a value that is neither true nor false, so a result that was never written would be
  // noticed.
  int flag = -1;
  ASSERT_TRUE(kres.getBool(CKA_SENSITIVE, flag));
  EXPECT_EQ(flag, 1);

  // Read back as a pair by label; the key is a reference to the token object.
  const Label label("pair one");
  std::unique_ptr<NTXKeyCertItem> got(slot->getItem(NTXSlotManager::KEYCERT_INDEX_LABEL, label));
  ASSERT_TRUE(got);
  EXPECT_EQ(bytes(got->getCertificateDER()), pair.certDER);
  EXPECT_FALSE(got->isTrusted());
  const NTXKRYKey key = got->getKey();
  EXPECT_EQ(key.getFormat(), NTXKRYKey::FORMAT_PKCS11);
  const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
  EXPECT_EQ(bytes(record.getObjectId()), bytes(id));
  EXPECT_STREQ(record.getTokenLabel().c_str(), "store token");
  EXPECT_EQ(record.getKeySize(), 2048u);
  // The record's bytes: SEQUENCE { OCTET STRING id, OCTET STRING label, INTEGER bits, Name }.
  NTXASNx509Certificate parsed;
  NTXASNUtility::setDEREncoding(pair.cert().get(), parsed);
  const std::string subjectDER = bytes(NTXASNUtility::getDEREncoding(parsed.tbsCertificate.subject));
  // 04 14 is an OCTET STRING of 20 bytes, 04 0b one of 11 bytes for "store token", and 02 02 08 00
  // the INTEGER 2048. The last string is given its length because it ends in a zero byte.
  const std::string body = std::string("\x04\x14", 2) + bytes(id) + "\x04\x0bstore token" + std::string("\x02\x02\x08\x00", 4) +
                           subjectDER;
  // Below 128 the DER length is a single byte, as written on the next line. Here the body has 22 +
  // 13 + 4 + 41 = 80 bytes, so the record begins with 30 50.
  ASSERT_LT(body.size(), 128u);
  EXPECT_EQ(lowerHex(bytes(key.getKeyBlob())), lowerHex(std::string(1, '\x30') + char(body.size()) + body));
  // The certificate iterator leaves out a paired certificate, the pair iterator has it.
  std::unique_ptr<NTXSlotManager::Iterator> ci(slot->getCertIterator());
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(slot->getNextCertItem(*ci)), nullptr);
  std::unique_ptr<NTXSlotManager::Iterator> pi(slot->getKeyCertIterator());
  std::unique_ptr<NTXKeyCertItem> walked(slot->getNextKeyCertItem(*pi));
  ASSERT_TRUE(walked);
  EXPECT_EQ(std::unique_ptr<NTXKeyCertItem>(slot->getNextKeyCertItem(*pi)), nullptr);
  // Asked a second time on purpose: an iterator at its end keeps returning null.
  EXPECT_EQ(std::unique_ptr<NTXKeyCertItem>(slot->getNextKeyCertItem(*pi)), nullptr);
  std::string message;
  // A certificate iterator handed to the pair function is refused with an error; a null result
  // would look like the end of the walk.
  EXPECT_EQ(kitErrorOf([&] { slot->getNextKeyCertItem(*ci); }, &message), 571002);
  EXPECT_EQ(message, "The iterator is not compatible with the function");
  EXPECT_FALSE(ci->isKindOf("NTXSlotManager::Iterator"));
  // Each iterator class answers to its own name only.
  std::unique_ptr<NTXSlotManager::Iterator> ki(slot->getKeyIterator());
  std::unique_ptr<NTXSlotManager::Iterator> ri(slot->getKeyCertReqIterator());
  EXPECT_STREQ(ki->getInstanceName().c_str(), "SlotManagerKeyIterator");
  // Requests are walked with the same class as keys, so the name alone does not tell which of the
  // two an iterator was made for.
  EXPECT_STREQ(ri->getInstanceName().c_str(), "SlotManagerKeyIterator");
  EXPECT_STREQ(ci->getInstanceName().c_str(), "SlotManagerCertIterator");
  EXPECT_STREQ(pi->getInstanceName().c_str(), "SlotManagerKeyCertIterator");
  EXPECT_TRUE(ki->isKindOf("SlotManagerKeyIterator"));
  EXPECT_FALSE(ki->isKindOf("SlotManagerCertIterator"));
  EXPECT_TRUE(pi->isKindOf("SlotManagerKeyCertIterator"));
  EXPECT_FALSE(pi->isKindOf("SlotManagerKeyIterator"));
  // A second insert of the same pair is a duplicate label.
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(item); }), 577009);
  // Deleting the pair removes every object.
  EXPECT_EQ(slot->deleteItem(*got), 1);
  // The sum also covers public keys, so an object left over from any of the three classes would
  // show.
  EXPECT_EQ(count(CKO_CERTIFICATE) + count(CKO_PRIVATE_KEY) + count(CKO_PUBLIC_KEY), 0u);
  // The item still describes the pair, but its objects are gone: zero deleted and no error.
  EXPECT_EQ(slot->deleteItem(*got), 0);
}

TEST_P(P11Store, AnEcCertificateIsIdentifiedByItsPointsBitString) {
  kitSh(dir, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout e.pem -out e.crt "
             "-subj /CN=ec -days 3 2>/dev/null && openssl x509 -in e.crt -outform DER -out e.der && "
             "openssl x509 -in e.crt -noout -pubkey | openssl pkey -pubin -outform DER -out e.spki");
  // The SubjectPublicKeyInfo's last element is the BIT STRING: 03 42 00 04 ...
  const std::string spki = kitFile(dir, "e.spki");
  // The last 68 bytes are 2 of tag and length and 66 (0x42) of content: one byte of unused bits,
  // then the 65-byte point, which is 04 and two coordinates of 32 bytes.
  const std::string bitString = spki.substr(spki.size() - 68);
  ASSERT_EQ(lowerHex(bitString.substr(0, 4)), "03420004");
  // The hash is taken over the whole BIT STRING with its tag and length, not over the point alone.
  kitWriteFile(dir.file("bits"), bitString);
  const std::string expected = kitSh(dir, "openssl sha1 -r bits").substr(0, 40);
  login();
  const std::string der = kitFile(dir, "e.der");
  // The certificate is stored without a key, so the identifier can come only from the public key
  // inside it.
  EXPECT_EQ(slot->insertItem(NTXCertItem(NTXBuffer(der.data(), der.size()), text("ec cert"))), 1);
  std::vector<unsigned long> certs;
  PKCS11Template search, request, result;
  search.setULong(CKA_CLASS, CKO_CERTIFICATE);
  slot->getClient()->findObjects(&slot->getSessionHandle(), search, certs);
  ASSERT_EQ(certs.size(), 1u);
  request.addAttribute(CKA_ID);
  slot->getClient()->getAttributeValue(&slot->getSessionHandle(), certs[0], request, result);
  NTXBuffer id;
  ASSERT_TRUE(result.getBuffer(CKA_ID, id));
  EXPECT_EQ(lowerHex(bytes(id)), expected);
}

TEST_P(P11Store, ARequestWithAnEmptyNameIsStillARequest) {
  // The DER of an empty Name, 30 00, is a subject of its own.
  const OpensslPair made(dir, "empty", "/CN=unused");
  kitSh(dir, "openssl pkey -in empty.pem -pubout -outform DER -out empty.spki");
  const std::string spki = kitFile(dir, "empty.spki");
  const NTXBuffer spkiBlob(spki.data(), spki.size());
  const NTXKRYKey publicKey(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                            spkiBlob.get());
  const NTXBuffer emptyName("\x30\x00", 2);
  login();
  // The key comes from a certificate with a subject of its own, but the request is stored with the
  // empty name. The read below must return those two bytes and not treat the subject as absent.
  EXPECT_EQ(slot->insertItem(NTXKeyCertReqItem(publicKey, made.privateKey(), emptyName, text("nameless"))), 1);
  // With an ALL index the label plays no part in the choice: "x" still finds the request labelled
  // "nameless".
  std::unique_ptr<NTXKeyCertReqItemContainer> requests(slot->getItems(NTXSlotManager::KEYCERTREQ_INDEX_ALL, Label("x")));
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_EQ(bytes((*requests)[0]->getSubjectName()), bytes(emptyName));
}

TEST_P(P11Store, KeyIdentifiersAreTakenBeforeTheFormatDecides) {
  // An EC public key cannot be read as RSA: no identifier.
  kitSh(dir, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out e.pem 2>/dev/null && "
             "openssl pkey -in e.pem -pubout -outform DER -out e.spki");
  const std::string spki = kitFile(dir, "e.spki");
  const NTXBuffer blob(spki.data(), spki.size());
  const NTXKRYKey ec(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_EC, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                     blob.get());
  // The blob decodes as a public key but holds no RSA numbers, so the failure comes from the ASN.1
  // layer as an NTXASNException.
  EXPECT_THROW(SlotManagerUtility::createCKAID(ec), NTXASNException);
  // A key of an unsupported format gets its identifier first, then is refused.
  login();
  const NTXKRYKey clear(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                        text("0123456789abcdef").get());
  // Started after the login, so the message counted below comes from the insert alone.
  KitTraceCapture trace;
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(NTXKeyItem(clear, text("clear key"))); }, &message), 571004);
  const std::vector<TraceRecord> records = trace.stop();
  EXPECT_EQ(message, "Can not insert keys with format=FORMAT_CLEAR_BUFFER");
  // The trace is what shows the order: this record means that the identifier was attempted before
  // the format was refused.
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                                   "Can not create CKA_ID--unsupported key format"),
            1);
}

TEST(P11Labels, PlainTextAndItsUtf8StringAreOneLabel) {
  // 0c is the UTF8String tag and 05 its length, so der encodes plain. The third one announces five
  // bytes and has three, so it is no valid encoding.
  const NTXBuffer plain("label", 5), der("\x0c\x05label", 7), other("\x0c\x05lab", 5);
  EXPECT_TRUE(SlotManagerUtility::compareLabel(plain, der));
  EXPECT_TRUE(SlotManagerUtility::compareLabel(der, der));
  // The comparison goes by length, so a trailing zero byte makes another label.
  EXPECT_FALSE(SlotManagerUtility::compareLabel(plain, NTXBuffer("label\0", 6)));
  // Bytes that only look like the start of a UTF8String are text.
  EXPECT_EQ(bytes(SlotManagerUtility::getLabelEncoding(other)), std::string("\x0c\x05\x0c\x05lab", 7));
  // An empty label is still encoded, as a UTF8String of length zero.
  EXPECT_EQ(bytes(SlotManagerUtility::getLabelEncoding(NTXBuffer())), std::string("\x0c\x00", 2));
}

TEST_P(P11Store, ALabelWithATrailingZeroFindsItsCertificateNotItsKey) {
  const OpensslPair one(dir, "one", "/CN=zero label");
  login();
  PKCS11Template cert;
  cert.setULong(CKA_CLASS, CKO_CERTIFICATE);
  cert.setULong(CKA_CERTIFICATE_TYPE, CKC_X_509);
  // A session object, which goes away with the session and needs no clean-up.
  cert.setBool(CKA_TOKEN, 0);
  // The length of 5 takes the zero byte into the label, which the search text "zero" does not
  // have.
  cert.setBytes(CKA_LABEL, "zero\0", 5);
  cert.setBytes(CKA_ID, "\x01", 1);
  cert.setBuffer(CKA_VALUE, one.cert());
  NTXASNx509Certificate parsed;
  NTXASNUtility::setDEREncoding(one.cert().get(), parsed);
  cert.setBuffer(CKA_SUBJECT, NTXASNUtility::getDEREncoding(parsed.tbsCertificate.subject));
  CK_OBJECT_HANDLE h = 0;
  // Created through the client and not with insertItem, so that the label reaches the token
  // exactly as given above.
  slot->getClient()->createObject(&slot->getSessionHandle(), cert, &h);
  std::unique_ptr<NTXCertItem> found(slot->getItem(NTXSlotManager::CERT_INDEX_LABEL, Label("zero")));
  // The certificate look-up accepts the label in spite of its extra zero byte; the key look-up at
  // the end of this test does not.
  ASSERT_TRUE(found);
  EXPECT_EQ(bytes(found->getCertificateDER()), one.certDER);
  PKCS11Template key;
  key.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
  key.setULong(CKA_KEY_TYPE, CKK_RSA);
  key.setBool(CKA_TOKEN, 0);
  key.setBytes(CKA_LABEL, "zero\0", 5);
  // The key object is made from the certificate's own public key, so that the module receives real
  // RSA numbers.
  const NTXSubjectPublicKeyInfo info(parsed.tbsCertificate.subjectPublicKeyInfo);
  key.setBuffer(CKA_MODULUS, info.getModulus(true));
  key.setBuffer(CKA_PUBLIC_EXPONENT, info.getPublicExponent());
  slot->getClient()->createObject(&slot->getSessionHandle(), key, &h);
  EXPECT_FALSE(std::unique_ptr<NTXKeyItem>(slot->getItem(NTXSlotManager::KEY_INDEX_LABEL, Label("zero"))));
}

TEST_P(P11Store, APrivateKeyReadWithItsPublicInformationStillReportsMissingNumbers) {
  const OpensslPair one(dir, "one", "/CN=no exponent");
  login();
  NTXASNx509Certificate parsed;
  NTXASNUtility::setDEREncoding(one.cert().get(), parsed);
  const NTXPrivateKeyInfo priv(NTXBuffer(one.keyDER.data(), one.keyDER.size()));
  // A private key object that carries its modulus but no public exponent.
  PKCS11Template key;
  key.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  key.setULong(CKA_KEY_TYPE, CKK_RSA);
  key.setBool(CKA_TOKEN, 0);
  // A private object can be created and read only by a logged-in user, hence the login above.
  key.setBool(CKA_PRIVATE, 1);
  key.setBytes(CKA_ID, "\x07", 1);
  key.setBuffer(CKA_MODULUS, priv.getModulus(false));
  key.setBuffer(CKA_PRIVATE_EXPONENT, priv.getPrivateExponent(false));
  CK_OBJECT_HANDLE h = 0;
  slot->getClient()->createObject(&slot->getSessionHandle(), key, &h);
  PKCS11Template request, result;
  request.addAttribute(CKA_PUBLIC_EXPONENT);
  slot->getClient()->getAttributeValue(&slot->getSessionHandle(), h, request, result);
  NTXBuffer exponent;
  // PKCS#11 modules may complete a key object on their own. The case under test then does not
  // exist on this module, and the test is skipped, not failed.
  if (result.getBuffer(CKA_PUBLIC_EXPONENT, exponent)) GTEST_SKIP() << "the module fills in the public exponent itself";
  KitTraceCapture trace;
  // The third argument hands over the public key from the certificate, so the item can be built
  // although the object lacks a number.
  std::unique_ptr<NTXKeyItem> item(
      SlotManagerUtility::makeKeyItem(*slot, h, NTXASNUtility::getDEREncoding(parsed.tbsCertificate.subjectPublicKeyInfo)));
  const std::vector<TraceRecord> records = trace.stop();
  ASSERT_TRUE(item);
  ASSERT_EQ(item->getKey().getFormat(), NTXKRYKey::FORMAT_PKCS11);
  // The size is measured from the public key information given.
  EXPECT_EQ(NTXPKCS11ASNKeyRecord(item->getKey().getKeyBlob()).getKeySize(), 2048u);
  // The missing exponent is reported once even though the caller supplied the public key. The
  // modulus is on the object, so its message must not appear.
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                                   "CKA_PUBLIC_EXPONENT missing on Private Key Object"),
            1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                                   "CKA_MODULUS missing on Private Key Object"),
            0);
}

TEST_P(P11Store, CertificatesLookupsUpdatesAndTrust) {
  const OpensslPair one(dir, "one", "/CN=cert one"), two(dir, "two", "/CN=cert two");
  login();
  const NTXCertItem first(one.cert(), text("first")), second(two.cert(), text("second"));
  EXPECT_EQ(slot->insertItem(first), 1);
  EXPECT_EQ(slot->insertItem(second), 1);
  const Label label("second");
  std::unique_ptr<NTXCertItem> got(slot->getItem(NTXSlotManager::CERT_INDEX_LABEL, label));
  ASSERT_TRUE(got);
  EXPECT_EQ(bytes(got->getCertificateDER()), two.certDER);
  // The same label has just matched through the label index; under index value 4 the look-up
  // returns null and raises no error.
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(slot->getItem(static_cast<NTXSlotManager::CertUniqueIndex>(4), label)),
            nullptr);
  NTXASNx509Certificate c;
  got->getCertificate(c);
  // The signature value from the decoded certificate serves as the search key, which finds the
  // certificate without its label.
  std::unique_ptr<NTXCertItem> bySig(slot->getItem(NTXSlotManager::CERT_INDEX_SIGNATURE, c.signatureValue));
  ASSERT_TRUE(bySig);
  std::unique_ptr<NTXCertItemContainer> bySubject(
      slot->getItems(NTXSlotManager::CERT_INDEX_SUBJECT_NAME, c.tbsCertificate.subject, 0));
  EXPECT_EQ(bySubject->size(), 1u);
  // Both certificates count although the label given is that of one of them: the ALL index does
  // not narrow by it.
  EXPECT_EQ(slot->getItemCount(NTXSlotManager::CERT_INDEX_ALL, label), 2u);
  // No certificate counts as trusted: the plug-in never marks one, and both modules give
  // certificates a CKA_TRUSTED of false, which decides before CKA_PRIVATE.
  std::unique_ptr<NTXCertItemContainer> trusted(slot->getItems(NTXSlotManager::CERT_INDEX_ALL, label, 1));
  EXPECT_EQ(trusted->size(), 0u);
  // Update: the new certificate is written, the old one goes.
  const OpensslPair three(dir, "three", "/CN=cert three");
  const NTXCertItem third(three.cert(), text("third"));
  EXPECT_EQ(slot->updateItem(first, third), 1);
  // The old certificate is already gone, so a second update changes nothing. The count on the next
  // line is still 2: "second" and "third".
  EXPECT_EQ(slot->updateItem(first, third), 0);
  EXPECT_EQ(count(CKO_CERTIFICATE), 2u);
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(third); }), 577009);
  // Returns both a count and a status, so a partly failed delete could be told from a complete
  // one.
  const NTXSlotManager::DeleteCount gone = slot->deleteItems(NTXSlotManager::CERT_INDEX_ALL, label);
  EXPECT_EQ(gone.count, 2u);
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(count(CKO_CERTIFICATE), 0u);
}

TEST_P(P11Store, ObjectsMadeWithTheTokenTool) {
  // An RSA and an EC key pair generated on the token, each with an openssl certificate
  // for its public key written under the same id.
  token->keyPair("rsa:2048", "a1", "rsa key");
  token->keyPair("EC:prime256v1", "e1", "ec key");
  login();
  OpensslPair ca(dir, "ca", "/CN=tool ca");
  for (const char* k : {"a1", "e1"}) {
    // The public key as the plug-in reads it from the token, certified by openssl.
    PKCS11Template search;
    search.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
    search.setBytes(CKA_ID, k[0] == 'a' ? "\xa1" : "\xe1", 1);
    std::vector<unsigned long> h;
    slot->getClient()->findObjects(&slot->getSessionHandle(), search, h);
    ASSERT_EQ(h.size(), 1u) << k;
    // Builds a SubjectPublicKeyInfo from the key object's attributes. openssl reads the file next,
    // so a wrong encoding would already fail there.
    ASSERT_TRUE(kitWriteFile(dir.file(std::string(k) + ".spki"), bytes(SlotManagerUtility::getPublicKeyInfo(*slot, h[0]))));
    // -force_pubkey puts the given public key into the certificate without its private key, which
    // cannot leave the token. The throw-away CA made above signs it.
    kitSh(dir, std::string("openssl pkey -pubin -inform DER -in ") + k + ".spki -out " + k +
                   ".pub && openssl x509 -new -subj '/CN=" + k + " user' -force_pubkey " + k +
                   ".pub -CA ca.crt -CAkey ca.pem -days 5 -outform DER -out " + k + ".cer");
  }
  // The module is let go while the tool writes, and started afresh to read what it wrote.
  slot.reset();
  manager.reset();
  token->writeObject("cert", dir.file("a1.cer"), "a1", "rsa cert");
  token->writeObject("cert", dir.file("e1.cer"), "e1", "ec cert");
  // The same steps as in SetUp. The new slot manager knows nothing of the earlier login, so the
  // PIN is given again.
  manager.reset(connect(token->module));
  slot.reset(static_cast<SlotManager*>(manager->getSlotManager(token->slot, 1)));
  login();
  std::unique_ptr<NTXKeyCertItemContainer> pairs(slot->getItems(NTXSlotManager::KEYCERT_INDEX_ALL, Label("x")));
  // The tool stored the certificates apart from the keys; the shared id alone makes them pairs.
  ASSERT_EQ(pairs->size(), 2u);
  // The order of the two pairs is left open, so the loop counts them by algorithm and the totals
  // are checked afterwards.
  int rsa = 0, ec = 0;
  for (uint64_t i = 0; i < pairs->size(); ++i) {
    const NTXKRYKey key = (*pairs)[i]->getKey();
    EXPECT_EQ(key.getType(), NTXKRYKey::TYPE_PRIVATE) << i;
    if (key.getAlgorithm() == NTXKRYKey::ALGORITHM_EC) {
      // A private EC key has no format and no blob.
      ++ec;
      EXPECT_EQ(key.getFormat(), NTXKRYKey::FORMAT_NONE) << i;
      EXPECT_EQ(key.getKeyBlob().getLength(), 0u) << i;
      continue;
    }
    // A private RSA key is a token reference.
    ++rsa;
    EXPECT_EQ(key.getFormat(), NTXKRYKey::FORMAT_PKCS11) << i;
    EXPECT_EQ(NTXPKCS11ASNKeyRecord(key.getKeyBlob()).getKeySize(), 2048u);
  }
  EXPECT_EQ(rsa, 1);
  EXPECT_EQ(ec, 1);
  // Keys: private ones first.
  std::unique_ptr<NTXKeyItemContainer> keys(slot->getItems(NTXSlotManager::KEY_INDEX_ALL, Label("x")));
  // Two private and two public keys: the tool made both halves of each pair on the token.
  ASSERT_EQ(keys->size(), 4u);
  EXPECT_EQ((*keys)[0]->getKey().getType(), NTXKRYKey::TYPE_PRIVATE);
  EXPECT_EQ((*keys)[1]->getKey().getType(), NTXKRYKey::TYPE_PRIVATE);
  EXPECT_EQ((*keys)[2]->getKey().getType(), NTXKRYKey::TYPE_PUBLIC);
  EXPECT_EQ((*keys)[2]->getKey().getFormat(), NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
  std::unique_ptr<NTXSlotManager::Iterator> ki(slot->getKeyIterator());
  int walked = 0;
  while (std::unique_ptr<NTXKeyItem>(slot->getNextKeyItem(*ki))) ++walked;
  // The iterator visits the same four keys as the list above.
  EXPECT_EQ(walked, 4);
  // A key reached by label.
  std::unique_ptr<NTXKeyItem> byLabel(slot->getItem(NTXSlotManager::KEY_INDEX_LABEL, Label("ec key")));
  ASSERT_TRUE(byLabel);
  // Both halves of the EC pair carry this label, so only the algorithm is checked and not which
  // half was found.
  EXPECT_EQ(byLabel->getKey().getAlgorithm(), NTXKRYKey::ALGORITHM_EC);
}

TEST_P(P11Store, ARequestBecomesAPairWhenItsCertificateArrives) {
  // A key and a certificate for it from openssl: the request is the key pair with the
  // certificate's subject, the certificate arrives later.
  const OpensslPair issued(dir, "req", "/CN=request one/O=Kit Tests");
  kitSh(dir, "openssl pkey -in req.pem -pubout -outform DER -out req.spki");
  const std::string spki = kitFile(dir, "req.spki");
  NTXASNx509Certificate parsed;
  NTXASNUtility::setDEREncoding(issued.cert().get(), parsed);
  const NTXBuffer subject = NTXASNUtility::getDEREncoding(parsed.tbsCertificate.subject);
  const NTXBuffer spkiBlob(spki.data(), spki.size());
  const NTXKRYKey publicKey(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER,
                            spkiBlob.get());
  // Joins both halves of the key with a subject and a label; no certificate is involved yet.
  const NTXKeyCertReqItem request(publicKey, issued.privateKey(), subject, text("pending"));
  login();
  EXPECT_EQ(slot->insertItem(request), 1);
  // The request is stored as its two key objects. There is no certificate object, and that absence
  // is what makes it a request.
  EXPECT_EQ(count(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(count(CKO_PUBLIC_KEY), 1u);
  EXPECT_EQ(count(CKO_CERTIFICATE), 0u);
  std::unique_ptr<NTXKeyCertReqItemContainer> requests(slot->getItems(NTXSlotManager::KEYCERTREQ_INDEX_ALL, Label("x")));
  ASSERT_EQ(requests->size(), 1u);
  const NTXKeyCertReqItem& read = *(*requests)[0];
  EXPECT_EQ(bytes(read.getLabel()), "pending");
  EXPECT_EQ(bytes(read.getSubjectName()), bytes(subject));
  EXPECT_EQ(bytes(read.getPublicKeyItem().getKey().getKeyBlob()), spki);
  EXPECT_EQ(read.getPrivateKeyItem().getKey().getFormat(), NTXKRYKey::FORMAT_PKCS11);
  // The trace name written each time a key item is built from an object handle. Counting its entry
  // records tells how many keys a call read.
  const char kKeyBuilt[] = "SlotManagerUtility::makeKeyItem(CK_OBJECT_HANDLE)";
  KitTraceCapture lookupTrace;
  std::unique_ptr<NTXKeyCertReqItem> byLabel(slot->getItem(NTXSlotManager::KEYCERTREQ_INDEX_LABEL, Label("pending")));
  const int lookupKeys = KitTraceCapture::count(lookupTrace.stop(), NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_ENTRY, kKeyBuilt);
  ASSERT_TRUE(byLabel);
  std::unique_ptr<NTXSlotManager::Iterator> ri(slot->getKeyCertReqIterator());
  // Started after the iterator was made, so that only the step itself is counted.
  KitTraceCapture stepTrace;
  std::unique_ptr<NTXKeyCertReqItem> walked(slot->getNextKeyCertReqItem(*ri));
  const int stepKeys = KitTraceCapture::count(stepTrace.stop(), NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_ENTRY, kKeyBuilt);
  ASSERT_TRUE(walked);
  // The step reads each key of the request once, as the look-up does, and signs the request.
  EXPECT_GT(lookupKeys, 0);
  // A step that built the request a second time, say for signing, would show more key reads than
  // the look-up.
  EXPECT_EQ(stepKeys, lookupKeys);
  NTXASNCertificationRequest fromLookup, fromStep;
  byLabel->getCertificationRequest(fromLookup);
  walked->getCertificationRequest(fromStep);
  // An unsigned request would have an empty BIT STRING, which takes only 3 bytes (03 01 00).
  EXPECT_GT(NTXASNUtility::getDEREncoding(fromStep.signature).getLength(), 8u) << "a signed request";
  // Equal bytes include the signature, so both requests must be signed alike; a signature scheme
  // with random padding would not pass.
  EXPECT_EQ(bytes(NTXASNUtility::getDEREncoding(fromStep)), bytes(NTXASNUtility::getDEREncoding(fromLookup)));
  EXPECT_FALSE(std::unique_ptr<NTXKeyCertReqItem>(slot->getNextKeyCertReqItem(*ri)));
  // Requests and keys walk the same kind of iterator: the private keys alone.
  std::unique_ptr<NTXSlotManager::Iterator> asKeys(slot->getKeyCertReqIterator());
  // The key function accepts an iterator made for requests, since both are of one class. The
  // public key is left out of this walk, so the second step finds nothing.
  std::unique_ptr<NTXKeyItem> privateKey(slot->getNextKeyItem(*asKeys));
  ASSERT_TRUE(privateKey);
  EXPECT_EQ(privateKey->getKey().getType(), NTXKRYKey::TYPE_PRIVATE);
  EXPECT_FALSE(std::unique_ptr<NTXKeyItem>(slot->getNextKeyItem(*asKeys)));
  // The request's key on the token cannot be stored as a request again.
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(read); }), 577011);
  // Its certificate received: a pair, no longer a request.
  EXPECT_EQ(slot->updateItem(read, NTXCertItem(issued.cert(), text("received"))), 1);
  EXPECT_EQ(std::unique_ptr<NTXKeyCertReqItemContainer>(slot->getItems(NTXSlotManager::KEYCERTREQ_INDEX_ALL, Label("x")))->size(),
            0u);
  std::unique_ptr<NTXKeyCertItem> pair(slot->getItem(NTXSlotManager::KEYCERT_INDEX_LABEL, Label("received")));
  ASSERT_TRUE(pair);
  // A request that has its certificate is not deleted as a request.
  EXPECT_EQ(slot->deleteItem(read), 0);
  EXPECT_EQ(slot->deleteItem(*pair), 1);
  // Deleting the pair also removed the public key that was stored with the request.
  EXPECT_EQ(count(CKO_PRIVATE_KEY) + count(CKO_PUBLIC_KEY) + count(CKO_CERTIFICATE), 0u);
}

TEST_P(P11Store, PairsNeedALoginAndWritesAWritableUserSession) {
  std::string message;
  // This test never logs in. Reading pairs and writing a certificate both fail with 577007, and
  // the message tells the two reasons apart.
  EXPECT_EQ(kitErrorOf([&] { slot->getItems(NTXSlotManager::KEYCERT_INDEX_ALL, Label("x")); }, &message), 577007);
  EXPECT_EQ(message, "Login is required to access private keys");
  const OpensslPair one(dir, "one", "/CN=cert one");
  EXPECT_EQ(kitErrorOf([&] { slot->insertItem(NTXCertItem(one.cert(), text("x"))); }, &message), 577007);
  EXPECT_EQ(message, "Token is write protected or login is required.");
}

TEST_P(P11Store, AChildProcessGetsItsOwnSessionAndTheCachedPin) {
  login();
  const OpensslPair one(dir, "one", "/CN=cert one");
  // Stored before the fork so that the child has one certificate to find through its own session.
  slot->insertItem(NTXCertItem(one.cert(), text("before fork")));
  const std::string traceFile = dir.file("child.trace");
  const pid_t child = fork();
  // A failed assertion in the child would be recorded only in its own copy of the test program, so
  // it reports through its exit status: 3, 4 and 5 each name one failure.
  if (child == 0) {
    // The child traces into a file of its own, which the parent reads after the child has ended.
    NTXTrace::s_defaultTracePtr->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, traceFile.c_str());
    int rc = 0;
    try {
      // The first use of the slot in the child. A session opened by the parent is not valid here,
      // so the module is initialised again and the kept PIN is used for a new login.
      std::unique_ptr<NTXCertItemContainer> all(slot->getItems(NTXSlotManager::CERT_INDEX_ALL, Label("x"), 0));
      if (all->size() != 1) rc = 3;
      if (slot->isLoginRequired()) rc = 4;
    } catch (...) {
      // An exception must not leave this block, or the child would go on running the parent's
      // remaining tests.
      rc = 5;
    }
    NTXTrace::s_defaultTracePtr->turnOff();
    // _exit and not exit or return: no destructors run in the child, so it does not take down the
    // token and folders the parent still uses.
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<TraceRecord> records = traceRecords(kitReadFile(traceFile));
  // The child makes two calls but the change of process is noticed once; the second call already
  // uses the new session.
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                                   "PID changed. Invalidating session handle."), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE,
                                   "PID changed. Cryptoki is being re-initialized."), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_PKCS11, NTXTRACE_TYPE_MESSAGE, "Login using cached pin"), 1);
  // No PIN reaches the trace.
  EXPECT_EQ(kitReadFile(traceFile).find(p11fix::kUserPin), std::string::npos);
  // The parent's session is still its own.
  EXPECT_FALSE(slot->isLoginRequired());
  // The parent can still search the token, so the child's new start of the module did not disturb
  // it.
  EXPECT_EQ(count(CKO_CERTIFICATE), 1u);
}

TEST_P(P11Store, ThreadsShareTheSlotThroughCopies) {
  const OpensslPair one(dir, "one", "/CN=cert one");
  login();
  slot->insertItem(NTXCertItem(one.cert(), text("shared")));
  std::vector<std::thread> threads;
  // Atomic because all threads add to them; gtest checks are made only after the threads have
  // ended.
  std::atomic<int> failures{0}, seen{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      try {
        // Each thread works on its own copy and releases it before it ends, while the session
        // behind the copies is shared.
        std::unique_ptr<NTXSlotManager> mine(slot->duplicate());
        for (int i = 0; i < 15; ++i) {
          std::unique_ptr<NTXCertItemContainer> all(mine->getItems(NTXSlotManager::CERT_INDEX_ALL, Label("x"), 0));
          seen += static_cast<int>(all->size());
          if (mine->isLoginRequired() || std::string(mine->getLabel().c_str()) != "store token") ++failures;
        }
      } catch (const NTXException&) {
        // An exception that left the thread function would end the whole test program, so it is
        // counted as a failure here.
        ++failures;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads with 15 rounds each see one certificate per round: 4 * 15 * 1 = 60. A round that
  // missed it would lower the sum without raising failures.
  EXPECT_EQ(seen.load(), 60);
}

// Runs each P11Store test once per module. The name function makes the suffix "softhsm" or "crxs",
// and gtest needs these to be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Modules, P11Store, ::testing::ValuesIn(p11fix::modules()),
                         [](const ::testing::TestParamInfo<Module>& i) { return p11fix::moduleName(i.param); });

}  // namespace
