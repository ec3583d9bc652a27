// The path validation plug-in over openssl-made paths: one table of certificates
// with the code each validator gives, the built chains, the revocation order over
// CRL sources, the self-issued rule, duplicates and the results in the method copy.
#include <gtest/gtest.h>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "val_util.h"

// A static data member needs exactly one definition in the program, so another source file linked
// into the same test binary must not repeat this line.
long ValClock::s_now = 0;

namespace {
std::string name(int code) { return code == 0 ? "0" : NTXUtility::getErrorString(code).c_str(); }

class PathValidation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ValPki::get().ok()); }
  static ValPki& pki() { return ValPki::get(); }
};

TEST_F(PathValidation, EachCertificateGetsItsCode) {
  // sub passes as the end of root, pl0, sub, while deep, one step below it, breaks the path
  // length. The same CA is thus accepted as the last certificate and refused as a signer.
  struct Row {
    const char* cert;
    int native, pkix;
  } rows[] = {
      {"good", 0, 0},
      {"int", 0, 0},
      {"root", 0, 0},
      {"expired", NTXVAL_ERR_CERT_EXPIRED, NTXVAL_ERR_CERT_EXPIRED},
      {"notyet", NTXVAL_ERR_CERT_NOT_YET_VALID, NTXVAL_ERR_CERT_NOT_YET_VALID},
      {"otherleaf", NTXVAL_ERR_ROOT_NOT_TRUSTED, NTXVAL_ERR_ROOT_NOT_TRUSTED},
      {"strayleaf", NTXVAL_ERR_ROOT_NOT_TRUSTED, NTXVAL_ERR_ROOT_NOT_TRUSTED},
      {"stray", NTXVAL_ERR_ROOT_NOT_TRUSTED, NTXVAL_ERR_ROOT_NOT_TRUSTED},
      {"deep", NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED, NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED},
      {"sub", 0, 0},
      {"inside", 0, 0},
      {"outside", NTXVAL_ERR_NAME_NOT_PERMITTED, NTXVAL_ERR_NAME_NOT_PERMITTED},
      {"excluded", NTXVAL_ERR_NAME_EXCLUDED, NTXVAL_ERR_NAME_EXCLUDED},
      {"nosignleaf", NTXVAL_ERR_NO_SIGN_AUTH, NTXVAL_ERR_NO_SIGN_AUTH},
      {"critical", NTXVAL_ERR_UNKNOWN_CRIT_XTNS, NTXVAL_ERR_UNKNOWN_CRIT_XTNS},
      {"clientonly", 0, 0},
      {"revoked", 0, 0},  // no revocation source: no revocation check
  };
  for (bool pkix : {false, true}) {
    // One validator serves the whole table, so the rows also show that a refused certificate does
    // not affect the next one.
    ValSources s;
    valStandardSources(s);
    std::unique_ptr<NTXValidator> v = valMake(pkix, s);
    for (const Row& r : rows) {
      const int want = pkix ? r.pkix : r.native;
      EXPECT_EQ(name(v->validateCertificate(*pki().cert(r.cert), nullptr)), name(want))
          << r.cert << (pkix ? " (PKIX)" : " (native)");
    }
  }
}

TEST_F(PathValidation, ACertificateOfAnotherRootWithoutItsRootBuildsNoChain) {
  ValSources s;
  // The certificate sources lack the issuer of otherleaf, so the search ends without a chain. With
  // the standard sources the same leaf gives ROOT_NOT_TRUSTED instead: there a chain is found, but
  // it ends at a root that is no trust point.
  s.add(pki().source({"root"}), s.trust);
  s.add(pki().source({"int"}), s.certs);
  std::unique_ptr<NTXValidator> v = valMake(false, s);
  EXPECT_EQ(name(v->validateCertificate(*pki().cert("otherleaf"), nullptr)), name(NTXVAL_ERR_NO_CHAIN_BUILT));
  // The intermediate may come with the call instead of from a source.
  ValSources bare;
  bare.add(pki().source({"root"}), bare.trust);
  std::unique_ptr<NTXValidator> w = valMake(false, bare);
  EXPECT_EQ(name(w->validateCertificate(*pki().cert("good"), nullptr)), name(NTXVAL_ERR_NO_CHAIN_BUILT));
  // The test owns this container and the validator merely gets a pointer for the one call.
  std::unique_ptr<NTXASNCertificateContainer> extra(pki().certs({"int"}));
  EXPECT_EQ(w->validateCertificate(*pki().cert("good"), extra.get()), 0);
}

TEST_F(PathValidation, ExtendedKeyUsageIsCheckedByPkixOnRequest) {
  for (bool clientSide : {false, true}) {
    ValSources s;
    valStandardSources(s);
    auto v = valMake(true, s, [&](NTXVALMethod::OBJECT& m) {
      m.validateExtKeyUsage = true;
      m.clientSide = clientSide;
    });
    EXPECT_EQ(name(v->validateCertificate(*pki().cert("clientonly"), nullptr)),
              name(clientSide ? 0 : NTXVAL_ERR_EXTKEYUSG_BADAUTH));
    // good is the mirror image of clientonly: it passes on the server side and fails on the client
    // side, so the test cannot succeed by ignoring clientSide.
    EXPECT_EQ(name(v->validateCertificate(*pki().cert("good"), nullptr)),
              name(clientSide ? NTXVAL_ERR_EXTKEYUSG_BADAUTH : 0));
    auto native = valMake(false, s, [&](NTXVALMethod::OBJECT& m) {
      m.validateExtKeyUsage = true;
      m.clientSide = clientSide;
    });
    // Picks the certificate that PKIX has just refused for this side; the native validator gets
    // the same two settings and still accepts it.
    EXPECT_EQ(native->validateCertificate(*pki().cert(clientSide ? "good" : "clientonly"), nullptr), 0);
  }
}

TEST_F(PathValidation, BuiltChainsRunAnchorFirst) {
  ValSources s;
  valStandardSources(s);
  std::unique_ptr<NTXValidator> v = valMake(false, s);
  struct Row {
    const char* cert;
    std::vector<std::string> chain;
    int asChain;  // the code of the chain validated as given
  } rows[] = {
      {"good", {"root", "int", "good"}, 0},
      {"deep", {"root", "pl0", "sub", "deep"}, NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED},
      {"root", {"root"}, 0},
  };
  for (const Row& r : rows) {
    // The result carries a plain pointer that the caller must delete. It goes into a unique_ptr
    // before the first ASSERT, which could leave the test early.
    NTXValidator::ChainResult built = v->buildCertificateChain(*pki().cert(r.cert), nullptr);
    std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
    // Building succeeds even for deep, whose path length is exceeded. That limit shows up in the
    // two validation calls below, not in the search for a chain.
    ASSERT_EQ(built.rc, 0) << r.cert;
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), r.chain.size()) << r.cert;
    for (size_t i = 0; i < r.chain.size(); ++i)
      EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(*(*chain)[i])), pki().file(r.chain[i] + ".der"))
          << r.cert << " position " << i;
    // The chain given back validates as a chain, as the certificate does.
    EXPECT_EQ(v->validateCertificateChain(*chain), r.asChain) << r.cert;
    EXPECT_EQ(v->validateCertificate(*pki().cert(r.cert), nullptr), r.asChain) << r.cert;
  }
  // When no acceptable chain exists, the reason is in rc and there is no container to delete.
  NTXValidator::ChainResult none = v->buildCertificateChain(*pki().cert("strayleaf"), nullptr);
  EXPECT_EQ(none.value, nullptr);
  EXPECT_EQ(none.rc, NTXVAL_ERR_ROOT_NOT_TRUSTED);
}

TEST_F(PathValidation, GivenChainsAreCheckedLinkByLink) {
  ValSources s;
  valStandardSources(s);
  // A given chain must itself start at a trust point: int and good alone fail although root is in
  // the sources. When a link is missing, the two validators report it with different codes.
  struct Row {
    std::vector<std::string> chain;
    int native, pkix;
  } rows[] = {
      {{"root", "int", "good"}, 0, 0},
      {{"int", "good"}, NTXVAL_ERR_ROOT_NOT_TRUSTED, NTXVAL_ERR_ROOT_NOT_TRUSTED},
      {{"root", "good"}, NTXVAL_ERR_NAMES_DONT_CHAIN, NTXVAL_ERR_NAME_CHAINING_FAILED},
      {{"root", "pl0", "good"}, NTXVAL_ERR_NAMES_DONT_CHAIN, NTXVAL_ERR_NAME_CHAINING_FAILED},
      {{"root", "int", "expired"}, NTXVAL_ERR_CERT_EXPIRED, NTXVAL_ERR_CERT_EXPIRED},
      {{}, NTXVAL_ERR_NO_CHAIN_BUILT, NTXVAL_ERR_NO_CHAIN_BUILT},
  };
  for (bool pkix : {false, true}) {
    std::unique_ptr<NTXValidator> v = valMake(pkix, s);
    for (const Row& r : rows) {
      std::unique_ptr<NTXASNCertificateContainer> chain(pki().certs(r.chain));
      EXPECT_EQ(name(v->validateCertificateChain(*chain)), name(pkix ? r.pkix : r.native))
          << r.chain.size() << (pkix ? " PKIX" : " native");
    }
  }
  // A twin of the intermediate (same name, other key) signed nothing of the chain.
  std::unique_ptr<NTXValidator> v = valMake(false, s);
  // The names chain here, so the name check cannot catch the twin and the key has to. The test
  // accepts any nonzero code.
  std::unique_ptr<NTXASNCertificateContainer> twin(pki().certs({"root", "twin", "good"}));
  EXPECT_NE(v->validateCertificateChain(*twin), 0);
}

TEST_F(PathValidation, RevocationByCrlSources) {
  // A revoked entry decides even on a CRL of some reasons. A good status needs every reason
  // covered, by one full CRL or by several together; otherwise the certificate is accepted but
  // listed as unknown.
  struct Row {
    const char* what;
    // Names of CRLs for one source. The root's CRL is in each row because it gives the status of
    // int, which leaves the CRLs of int as the part that varies.
    std::vector<std::string> crls;
    const char* cert;
    int code;
    bool unknown;  // listed as of unknown revocation status
  } rows[] = {
      {"current CRL, good", {"int", "root"}, "good", 0, false},
      {"current CRL, revoked", {"int", "root"}, "revoked", NTXVAL_ERR_REVOKED_CERT, false},
      {"expired CRL", {"int_expired", "root"}, "good", NTXVAL_ERR_CRL_EXPIRED, false},
      {"CRL not yet valid", {"int_notyet", "root"}, "good", NTXVAL_ERR_CRL_NOT_YET_VALID, false},
      {"CRL signed by another key", {"int_otherkey", "root"}, "good", NTXVAL_ERR_SIGNATURE_MISMATCH, false},
      {"a good CRL beside a bad one decides", {"int_otherkey", "int", "root"}, "revoked", NTXVAL_ERR_REVOKED_CERT, false},
      {"no CRL of the issuer: undetermined, accepted", {"root"}, "revoked", 0, true},
      {"a CRL of some reasons only: undetermined, accepted", {"int_somereasons", "root"}, "good", 0, true},
      {"the other reasons only: undetermined, accepted", {"int_otherreasons", "root"}, "good", 0, true},
      {"two CRLs that cover every reason between them", {"int_somereasons", "int_otherreasons", "root"}, "good", 0,
       false},
      {"two CRLs of some reasons, key compromise in neither", {"int_fewreasons", "int_otherreasons", "root"}, "good",
       0, true},
      {"revoked on one of two CRLs of some reasons", {"int_fewreasons", "int_otherreasons", "root"}, "revoked",
       NTXVAL_ERR_REVOKED_CERT, false},
      {"a CRL of some reasons beside a full one", {"int_somereasons", "int", "root"}, "good", 0, false},
      {"revoked on a CRL of some reasons", {"int_somereasons", "root"}, "revoked", NTXVAL_ERR_REVOKED_CERT, false},
  };
  for (const bool pkix : {false, true})
    for (const Row& r : rows) {
      const std::string what = std::string(r.what) + (pkix ? " (PKIX)" : " (X509)");
      ValSources s;
      valStandardSources(s, r.crls);
      std::unique_ptr<NTXValidator> v =
          valMake(pkix, s, [](NTXVALMethod::OBJECT& m) { static_cast<NTXVALMethod::X509&>(m).crlRevocationCheck = true; });
      EXPECT_EQ(name(v->validateCertificate(*pki().cert(r.cert), nullptr)), name(r.code)) << what;
      // The results are written to the validator's own copy of the method, so they must be read
      // through this getter and not from the caller's object.
      NTXVALMethod::OBJECT* m = v->getValidationMethod();
      if (r.code != 0) {
        EXPECT_NE(m->valFailSubjectNames.find("CN="), NTXString::npos) << what;
        EXPECT_NE(m->logText.find(NTXUtility::getErrorString(r.code)), NTXString::npos) << what;
      } else {
        EXPECT_TRUE(m->valFailSubjectNames.empty()) << what;
      }
      // The search text is a prefix of the subject: "CN=good" is found within "CN=good.test". The
      // list is checked for failing rows too, where the certificate must not appear.
      const bool listed = m->unknownRevocationSubjectNames.find((std::string("CN=") + r.cert).c_str()) != NTXString::npos;
      EXPECT_EQ(listed, r.unknown) << what << ": " << m->unknownRevocationSubjectNames.c_str();
    }
  // Switched off, the CRLs are not asked.
  ValSources s;
  valStandardSources(s, {"int", "root"});
  // The same two CRLs refuse this certificate in the second row of the table, so the switch alone
  // makes the difference.
  auto off = valMake(false, s, [](NTXVALMethod::OBJECT& m) { m.crlRevocationCheck = false; });
  EXPECT_EQ(off->validateCertificate(*pki().cert("revoked"), nullptr), 0);
}

TEST_F(PathValidation, AnUndeterminedStatusIsAcceptedAndRecorded) {
  ValSources s;
  valStandardSources(s, {"root"});
  std::unique_ptr<NTXValidator> v = valMake(false, s);
  ASSERT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), 0);
  const NTXVALMethod::OBJECT* m = v->getValidationMethod();
  EXPECT_NE(m->unknownRevocationSubjectNames.find("[Subject=]CN=good.test"), NTXString::npos)
      << m->unknownRevocationSubjectNames.c_str();
  // The status is missing because of the CRLs, so the separate flag for OCSP must stay off.
  EXPECT_FALSE(m->ocspUndetermined);
}

TEST_F(PathValidation, CrlsThroughTheCacheAndByTheCacheKind) {
  // The intermediate itself is a CA: its status comes from the root's ARLs.
  ValSources s;
  valStandardSources(s);
  // A source with two CRLs and no certificates. It is reached through the cache manager, which is
  // the one entry added to s.crls here, so a revoked result proves that the cache passed the CRL
  // on.
  std::unique_ptr<NTXMemoryDataSource> dir(pki().source({}, {"int", "root"}));
  s.add(new NTXCRLCacheManager(*dir, 0, 0), s.crls);
  std::unique_ptr<NTXValidator> v = valMake(true, s);
  EXPECT_EQ(v->validateCertificate(*pki().cert("revoked"), nullptr), NTXVAL_ERR_REVOKED_CERT);
  EXPECT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), 0);
  EXPECT_EQ(v->validateCertificate(*pki().cert("int"), nullptr), 0);
}

TEST_F(PathValidation, SelfIssuedCertificatesWithoutSources) {
  // With neither trust points nor certificate sources, a self-issued certificate stands for
  // itself, while good needs an issuer that cannot be found.
  ValSources none;
  std::unique_ptr<NTXValidator> v = valMake(false, none);
  EXPECT_EQ(v->validateCertificate(*pki().cert("stray"), nullptr), 0);
  EXPECT_EQ(v->validateCertificate(*pki().cert("twin"), nullptr), 0);
  EXPECT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), NTXVAL_ERR_NO_CHAIN_BUILT);
  {
    // 3650 days of 86400 seconds add 315360000 to the base time. The block matters: the forged
    // certificate below expects a signature error and not an expiry, so the shifted clock must be
    // gone by then.
    ValClock clock(2000000000L + 3650L * 86400L);  // long after the roots expired
    EXPECT_EQ(v->validateCertificate(*pki().cert("stray"), nullptr), NTXVAL_ERR_CERT_EXPIRED);
  }
  // A twin root signed by nobody's key: its signature is checked.
  std::unique_ptr<NTXASNx509Certificate> forged = pki().cert("stray");
  unsigned char* bits = nullptr;
  unsigned count = 0;
  ASSERT_EQ(forged->signatureValue.get_value(bits, count), 0);
  // count is in bits, so count / 16 is the middle byte: 2048 bits are 256 bytes and give index
  // 128. The pointer leads into the certificate itself, so flipping one bit there changes what is
  // validated next.
  bits[count / 16] ^= 0x01;
  EXPECT_EQ(v->validateCertificate(*forged, nullptr), NTXVAL_ERR_SIGNATURE_MISMATCH);
  // With a trust point, a self-issued certificate needs it.
  ValSources trusted;
  trusted.add(pki().source({"root"}), trusted.trust);
  std::unique_ptr<NTXValidator> w = valMake(false, trusted);
  EXPECT_EQ(w->validateCertificate(*pki().cert("stray"), nullptr), NTXVAL_ERR_ROOT_NOT_TRUSTED);
}

TEST_F(PathValidation, ValidatorsHoldSourceDuplicatesAndCopyTheirCounter) {
  std::unique_ptr<NTXValidator> v;
  NTXDataSource* callerTrust = nullptr;
  {
    ValSources s;
    valStandardSources(s);
    // Kept for an address comparison and not dereferenced after the block. The validator made its
    // duplicate while this source still existed, so the two addresses cannot be equal by reuse.
    callerTrust = s.trust[0];
    v = valMake(false, s);
  }  // the caller's sources and method are gone
  EXPECT_EQ(v->validateCertificate(*pki().cert("good"), nullptr), 0);
  NTXVALMethod::OBJECT* m = v->getValidationMethod();
  ASSERT_EQ(m->trustPointList->size(), 1u);
  EXPECT_NE((*m->trustPointList)[0], callerTrust);
  NTXDataSourceSet target;
  v->addTrustPointsTo(target);
  v->addCertSourcesTo(target);
  // Adding the trust points a second time must leave the size at 2. The entries are the
  // validator's own pointers, so target is of use no longer than v.
  v->addTrustPointsTo(target);
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(target[0], (*m->trustPointList)[0]);
  EXPECT_EQ(target[1], (*m->certDSList)[0]);
  EXPECT_EQ(v->addRecursionLevel(1), 1);
  std::unique_ptr<NTXValidator> d(v->duplicate());
  // v raised the counter to 1 and its duplicate now raises it to 2. Adding 0 to v on the next line
  // reads 2 as well, so the two share one counter rather than having one each.
  EXPECT_EQ(d->addRecursionLevel(1), 2);
  EXPECT_EQ(v->addRecursionLevel(0), 2);
  NTXDataSourceSet other;
  d->addTrustPointsTo(other);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other[0], target[0]);
  EXPECT_EQ(d->getInstanceName(), v->getInstanceName());
  // Destroying the original first shows that the duplicate has sources of its own and does not
  // lean on those of v.
  v.reset();
  EXPECT_EQ(d->validateCertificate(*pki().cert("good"), nullptr), 0);
}

TEST_F(PathValidation, CrlSignerChains) {
  ValSources s;
  valStandardSources(s);
  std::unique_ptr<NTXValidator> v = valMake(false, s);
  // The chain is that of the CRL's signer, not of the certificate passed along: root at index 0
  // and int at index 1.
  NTXValidator::ChainResult r = v->buildCRLCertificateChain(*pki().crl("int"), *pki().cert("good"), nullptr);
  std::unique_ptr<NTXASNCertificateContainer> chain(r.value);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(*(*chain)[1])), pki().file("int.der"));
  // This CRL names the same issuer but was signed with another key, so the signature check is what
  // refuses it, and no chain is returned.
  NTXValidator::ChainResult bad = v->buildCRLCertificateChain(*pki().crl("int_otherkey"), *pki().cert("good"), nullptr);
  EXPECT_EQ(bad.value, nullptr);
  EXPECT_EQ(bad.rc, NTXVAL_ERR_SIGNATURE_MISMATCH);
}

TEST_F(PathValidation, ThePluginEntryRefusesBadArguments) {
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8valn", "");
  ASSERT_NE(entry, nullptr);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { entry(nullptr); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "args cannot be NULL");
  // The base method type is a valid object but neither PKIX nor X509, so the entry must refuse it
  // by its type and not just by a null check.
  NTXVALMethod::OBJECT plain(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kitErrorOf([&] { entry(&plain); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "Invalid object passed through args");
  NTXVALMethod::PKIX pkix(nullptr, nullptr, nullptr, nullptr);
  NTXVALMethod::X509 x509(nullptr, nullptr, nullptr, nullptr);
  // The method's type selects the validator class, and null source sets are accepted at creation.
  // The instance names below confirm that the copied method keeps its derived type.
  std::unique_ptr<NTXValidator> a(NTXValidator::create(pkix));
  std::unique_ptr<NTXValidator> b(NTXValidator::create(x509));
  EXPECT_EQ(a->getInstanceName(), "PkixPathValidator");
  EXPECT_EQ(b->getInstanceName(), "NativePathValidator");
  EXPECT_TRUE(a->isKindOf("NTXValidator"));
  EXPECT_EQ(a->getValidationMethod()->getInstanceName(), "NTXVALMethod::PKIX");
  EXPECT_EQ(b->getValidationMethod()->getInstanceName(), "NTXVALMethod::X509");
}
}  // namespace
