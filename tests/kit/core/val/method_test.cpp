// Validation methods, their sets and containers, the log texts byte for byte, the
// validator front end's names and exceptions, and the validation manager over fake
// validators.
#include <gtest/gtest.h>

#include <regex>

#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit/core/val/ntxvalmanager.h"
#include "val_util.h"

namespace {
// Counts its destructions through a pointer so that the tests can tell who deletes a source. All
// queries return empty containers that own their elements and belong to the caller.
class CountedSource : public NTXDataSource {
 public:
  explicit CountedSource(int* deletions) : d_deletions(deletions) {}
  ~CountedSource() override { ++*d_deletions; }
  // Duplicates share the counter, so the deletion of a copy would be noticed too.
  NTXDataSource* duplicate() const override { return new CountedSource(d_deletions); }
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name&) override {
    return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  }
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name&) override {
    return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  }
  NTXASNCRLContainer* getARLs(const NTXASNx500Name&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
  NTXASNCRLContainer* getViaURI(const NTXString&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

 private:
  int* d_deletions;
};

TEST(ValMethod, ConstructionDefaultsAndCopies) {
  NTXVALMethod::X509 empty(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(empty.getTrustPointList().empty() && empty.getCertDSList().empty() && empty.getCrlDSList().empty());
  // The addresses are compared: a null factory means the shared default object itself, not a copy
  // of it.
  EXPECT_EQ(&empty.getKryAlgFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
  EXPECT_TRUE(empty.crlRevocationCheck);
  EXPECT_FALSE(empty.ocspEnable || empty.ocspNonceCheck || empty.uriCdpDisable || empty.dnCdpDisable ||
               empty.allowNonCriticalBasicConstraints || empty.validateExtKeyUsage || empty.clientSide);
  EXPECT_EQ(empty.ocspNonceSize, 0);

  int deletions = 0;
  // The sources live on the stack, so neither the set nor the method may delete them. The counter
  // has to stay at 0.
  CountedSource a(&deletions), b(&deletions);
  NTXDataSourceSet trust;
  trust.insert(&a);
  trust.insert(&b);
  trust.insert(&a);  // once, at its first place
  ASSERT_EQ(trust.size(), 2u);
  EXPECT_EQ(trust[0], &a);
  // Declared before the method that points to it, and therefore destroyed after it.
  NTXOcspCache cache(64);
  NTXVALMethod::PKIX m(&trust, nullptr, &trust, nullptr);
  m.ocspClient = new NTXOcspClient(4096, true, 5);
  m.crlHttpClient = new NTXHttpCRLClient(4096, 5);
  m.ocspCache = &cache;
  // 19 is the length of the URL without its terminating zero.
  m.ocspURL = NTXBuffer("http://127.0.0.1:1/", 19);
  m.logText = "before";
  {
    // Duplicated through the base type, yet the copy must keep the PKIX class.
    std::unique_ptr<NTXVALMethod::OBJECT> copy(m.duplicate());
    EXPECT_EQ(copy->getInstanceName(), "NTXVALMethod::PKIX");
    // The copy has a list of its own, but the elements in it are the same source pointers.
    EXPECT_NE(copy->trustPointList, m.trustPointList);
    EXPECT_EQ((*copy->trustPointList)[1], &b);
    // Clients are duplicated, whereas the OCSP cache is shared. A result cached through one method
    // can thus serve the other.
    EXPECT_NE(copy->ocspClient, m.ocspClient);
    EXPECT_NE(copy->crlHttpClient, m.crlHttpClient);
    EXPECT_EQ(copy->ocspCache, &cache);
    EXPECT_EQ(copy->ocspURL.compare(m.ocspURL), 0);
    EXPECT_EQ(copy->logText, "before");
    EXPECT_TRUE(copy->ocspClient->viaPOST);
  }
  // The copy's destruction left the clients and the sources alone.
  EXPECT_EQ(deletions, 0);
  // Read after the copy is gone: clients shared with the copy and deleted by it would be dangling
  // here.
  EXPECT_EQ(m.ocspClient->getMaxPayload(), 4096);
  EXPECT_EQ(m.crlHttpClient->getMaxPayload(), 4096);
}

TEST(ValMethod, ClassNamesAndKinds) {
  NTXVALMethod::OBJECT o(nullptr, nullptr, nullptr, nullptr);
  NTXVALMethod::X509 x(nullptr, nullptr, nullptr, nullptr);
  NTXVALMethod::PKIX p(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(p.isKindOf("NTXVALMethod::PKIX") && p.isKindOf("NTXVALMethod::X509") && p.isKindOf("NTXVALMethod::OBJECT"));
  EXPECT_TRUE(x.isKindOf("NTXVALMethod::X509") && x.isKindOf("NTXVALMethod::OBJECT"));
  // The kinds run upwards only: a PKIX method is also an X509 one, but not the other way round.
  EXPECT_FALSE(x.isKindOf("NTXVALMethod::PKIX"));
  EXPECT_TRUE(o.isKindOf("NTXVALMethod::OBJECT"));
  EXPECT_FALSE(o.isKindOf("NTXVALMethod::X509"));
  EXPECT_EQ(o.getInstanceName(), "NTXVALMethod::OBJECT");
  EXPECT_EQ(x.getInstanceName(), "NTXVALMethod::X509");
  EXPECT_EQ(std::unique_ptr<NTXVALMethod::OBJECT>(x.duplicate())->getInstanceName(), "NTXVALMethod::X509");
}

TEST(ValMethod, LogTextsByteForByte) {
  ASSERT_TRUE(ValPki::get().ok());
  std::unique_ptr<NTXASNx509Certificate> good = ValPki::get().cert("good");
  NTXVALMethod::X509 m(nullptr, nullptr, nullptr, nullptr);
  // The fields are not padded with zeros, so a single digit must match as well.
  const std::regex stamp("[0-9]{4}:[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\\.[0-9]{1,3}");
  m.log("OCSP", "x");
  const std::string one = m.logText.c_str();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(one, match, stamp)) << one;
  // The time cannot be known beforehand, so it is cut out of the text and put into the expected
  // string. Everything around it is then compared exactly.
  EXPECT_EQ(one, "[Class=]NTXVALMethod::X509[Time=]" + match.str() + "[OCSP=]x[=OCSP]\r\n");
  // Log texts are appended, so without this the next comparison would still see the first entry.
  m.clear();
  m.log("OCSP", "E", "I", "D");
  const std::string two = m.logText.c_str();
  ASSERT_TRUE(std::regex_search(two, match, stamp));
  EXPECT_EQ(two, "[Class=]NTXVALMethod::X509[Time=]" + match.str() + "[OCSP=][Error=]E[Info=]I[Data=]D[=OCSP]\r\n");
  // The certificate's description: issuer, serial in hex, subject (RFC 2253: the
  // issuer's DER holds CN first, as openssl ca orders it).
  const std::string serial = ValPki::get().sh("openssl x509 -in good.pem -noout -serial");
  // Takes what stands between the equals sign and the line end. For "serial=1A" and a newline, the
  // sign is at 6 and the line end at 9, so 9 - 6 - 1 = 2 characters remain.
  const std::string hex = serial.substr(serial.find('=') + 1, serial.find_first_of("\r\n") - serial.find('=') - 1);
  const std::string description = "[Issuer=]O=Kit Validation,CN=Val Int[#=]" + hex + "[Subject=]CN=good.test";
  m.clear();
  m.log("VAL", "E", "I", *good);
  const std::string three = m.logText.c_str();
  ASSERT_TRUE(std::regex_search(three, match, stamp));
  EXPECT_EQ(three,
            "[Class=]NTXVALMethod::X509[Time=]" + match.str() + "[VAL=][Error=]E[Info=]I[Cert=]" + description +
                "[=Cert][=VAL]\r\n");
  // Called twice to show that names are appended without a separator and without dropping
  // duplicates.
  m.addValFailSubjectNames(*good);
  m.addValFailSubjectNames(*good);
  EXPECT_EQ(std::string(m.valFailSubjectNames.c_str()),
            "[Class=]NTXVALMethod::X509" + description + "[Class=]NTXVALMethod::X509" + description);
  // The two calls fill separate lists, which clear() treats differently.
  m.addUnknownRevocationSubjectNames(*good);
  m.addUnknownRevocationSubjectNames_NOAIA(*good);
  m.ocspUndetermined = true;
  m.ocspStatus = 5;
  m.clear();
  EXPECT_TRUE(m.logText.empty() && m.valFailSubjectNames.empty() && m.unknownRevocationSubjectNames.empty());
  // This list survives clear(), unlike the other texts. Code that reuses a method object will
  // still find the earlier names in it.
  EXPECT_EQ(std::string(m.unknownRevocationSubjectNamesNoAIA.c_str()), "[Class=]NTXVALMethod::X509" + description);
  EXPECT_FALSE(m.ocspUndetermined);
  EXPECT_EQ(m.ocspStatus, 0);
}

TEST(ValMethod, OwningContainersDeleteEachElementOnce) {
  int deletions = 0;
  {
    NTXPtrContainer<NTXDataSourceSet> owning(1);
    owning.set.insert(new CountedSource(&deletions));
    owning.set.insert(new CountedSource(&deletions));
    // A null element is allowed and must not be counted or disturb the clean-up.
    owning.set.insert(nullptr);
  }
  EXPECT_EQ(deletions, 2);
  // On the stack, so a lending container that deleted it would break the test at once.
  CountedSource kept(&deletions);
  {
    NTXPtrContainer<NTXDataSourceSet> lending(0);
    lending.set.insert(&kept);
  }
  // Still 2, because the lending container left its element alone and kept itself is alive until
  // the end of the test.
  EXPECT_EQ(deletions, 2);
}

TEST(ValFrontEnd, NamesAndExceptions) {
  // The names are compared exactly as spelled here, so a change of spelling in the table fails the
  // test.
  EXPECT_EQ(NTXUtility::getErrorString(575001), "NTXVAL_ERR_UNKNOWN_ERROR");
  EXPECT_EQ(NTXUtility::getErrorString(575071), "NTXVAL_ERR_OCSP_OLDBUTREVOKED");
  EXPECT_EQ(NTXUtility::getErrorString(575025), "NTXVAL_ERR_BASIC_CONTRAINTS_NOT_CA");
  EXPECT_EQ(NTXUtility::getErrorString(575027), "NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED");
  // Every code of the enumeration has the name of its own.
  EXPECT_EQ(NTXUtility::getErrorString(NTXVAL_ERR_REVOKED_CERT), "NTXVAL_ERR_REVOKED_CERT");
  EXPECT_EQ(NTXUtility::getErrorString(NTXVAL_ERR_OCSP_NO_CLIENT), "NTXVAL_ERR_OCSP_NO_CLIENT");
  // The third argument is the error code and the fourth the message, as the checks on the copy
  // show.
  NTXVALException e("f", 1, 575006, "m");
  EXPECT_TRUE(e.isKindOf("NTXVALException") && e.isKindOf("NTXException"));
  EXPECT_FALSE(e.isKindOf("NTXASNException"));
  EXPECT_EQ(e.getInstanceName(), "NTXVALException");
  NTXVALException copy(e);
  EXPECT_EQ(copy.getError(), 575006);
  EXPECT_EQ(copy.getMessage(), "m");
  // The copy keeps the time of the original exception and does not take a new one.
  EXPECT_EQ(copy.getTime(), e.getTime());
}

// A validator that answers fixed codes and counts its calls.
class FakeValidator : public NTXValidator {
 public:
  // The deletion counter may be null, but the call counter is written without a test and must be
  // given.
  FakeValidator(int code, int* calls, int* deletions) : d_code(code), d_calls(calls), d_deletions(deletions) {}
  ~FakeValidator() override {
    if (d_deletions) ++*d_deletions;
  }
  NTXValidator* duplicate() const override { return new FakeValidator(d_code, d_calls, d_deletions); }
  int validateCertificate(const NTXASNx509Certificate&, const NTXASNCertificateContainer*) override {
    ++*d_calls;
    return d_code;
  }
  int validateCertificateChain(const NTXASNCertificateContainer&) override {
    ++*d_calls;
    return d_code;
  }
  ChainResult buildCertificateChain(const NTXASNx509Certificate&, const NTXASNCertificateContainer*) override {
    ++*d_calls;
    // A chain is returned even with a failure code, which lets the manager test tell an empty
    // answer from a failed one.
    return ChainResult(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER), d_code);
  }
  ChainResult buildCRLCertificateChain(const NTXASNCertificateList&, const NTXASNx509Certificate&,
                                       const NTXASNCertificateContainer*) override {
    // Neither counts a call nor returns a chain, unlike the other three validating methods.
    return ChainResult(nullptr, d_code);
  }
  NTXVALMethod::OBJECT* getValidationMethod() override { return nullptr; }
  long addRecursionLevel(long) override { return 1; }
  void addTrustPointsTo(DataSourceSet&) override {}
  void addCertSourcesTo(DataSourceSet&) override {}

 private:
  int d_code;
  int* d_calls;
  int* d_deletions;
};

TEST(ValManager, TheWalkOverValidators) {
  ASSERT_TRUE(ValPki::get().ok());
  std::unique_ptr<NTXASNx509Certificate> cert = ValPki::get().cert("good");
  NTXASNCertificateContainer chain(NTXOWNERSHIP_OWNER);
  // The codes are the validators' answers in list order. After them come the expected results and
  // then the expected numbers of calls.
  struct Row {
    const char* what;
    std::vector<int> codes;
    int single, chain;
    int singleCalls, chainCalls;
  } rows[] = {
      {"empty", {}, 575008, 575008, 0, 0},
      {"expired then valid", {575018, 0}, 0, 0, 2, 2},
      {"valid first", {0, 575018}, 0, 0, 1, 1},
      {"revoked first is final", {575032, 0}, 575032, 575032, 1, 1},
      {"last code stands", {575009, 575010}, 575010, 575010, 2, 2},
  };
  for (const Row& r : rows) {
    // All validators of a row add to this one counter, so it shows how far the walk went. For
    // 575009 then 575010 both are asked and the last code is returned, while 575032 in front ends
    // the walk after one call.
    int calls = 0;
    // Allocated because the manager owns the list and deletes it at the end of each round, and the
    // list in turn deletes its validators.
    NTXValidatorContainer* list = new NTXValidatorContainer(1);
    for (int c : r.codes) list->set.insert(new FakeValidator(c, &calls, nullptr));
    NTXVALManager manager(list, NTXVALManager::OWNER);
    EXPECT_EQ(manager.validateCertificate(*cert, nullptr), r.single) << r.what;
    EXPECT_EQ(calls, r.singleCalls) << r.what;
    // Reset so that the chain walk is counted by itself.
    calls = 0;
    EXPECT_EQ(manager.validateCertificateChain(chain), r.chain) << r.what;
    EXPECT_EQ(calls, r.chainCalls) << r.what;
    NTXValidator::ChainResult built = manager.buildCertificateChain(*cert, nullptr);
    // The result carries a plain pointer, so the test has to take the chain over to free it.
    std::unique_ptr<NTXASNCertificateContainer> own(built.value);
    // Building does not stop where validating does. For 575032 then 0, validation ends with
    // 575032, but here the expected code is the last one, 0.
    EXPECT_EQ(built.rc, r.codes.empty() ? 575008 : r.single == 0 ? 0 : r.codes.back()) << r.what;
    // Only an empty list gives no chain. A failed build still hands over the container that came
    // with the code.
    EXPECT_EQ(built.value == nullptr, r.codes.empty()) << r.what;
  }
}

TEST(ValManager, OwnershipDuplicatesAndNullLists) {
  std::string message;
  // The constructor refuses a null list with an exception, so no manager without a list can come
  // into being.
  EXPECT_EQ(kitErrorOf([] { NTXVALManager m(nullptr, NTXVALManager::OWNER); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "Validator list cannot be NULL");
  int calls = 0, deletions = 0;
  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  // The pointer is kept to tell the original validator from its duplicate further down.
  FakeValidator* first = new FakeValidator(575018, &calls, &deletions);
  list->set.insert(first);
  list->set.insert(new FakeValidator(0, &calls, &deletions));
  {
    NTXVALManager manager(list, NTXVALManager::OWNER);
    {
      std::unique_ptr<NTXVALManager> copy(manager.duplicate());
      ASSERT_EQ(copy->list->set.size(), 2u);
      // Duplicating an owning manager also duplicates the validators. With shared ones, both
      // managers would delete the same objects.
      EXPECT_NE(copy->list->set[0], first);
      EXPECT_EQ(copy->ownership, NTXVALManager::OWNER);
    }
    // The two duplicates went with the copied manager; the originals must still be in place.
    EXPECT_EQ(deletions, 2);  // the copies only
    EXPECT_EQ(manager.list->set[0], first);
  }
  // Two more deletions, now the originals: the manager deletes its list and the list its elements.
  EXPECT_EQ(deletions, 4);
  // This list is on the stack, so the manager may only refer to it.
  NTXValidatorContainer kept(1);
  kept.set.insert(new FakeValidator(0, &calls, &deletions));
  { NTXVALManager lending(&kept, NTXVALManager::REFERENCE); }
  EXPECT_EQ(kept.set.size(), 1u);
  // Its validator is not deleted yet. That happens when kept goes out of scope, before the
  // counters declared above it do.
  EXPECT_EQ(deletions, 4);
}
}  // namespace
