// The token stores over an in-memory slot manager: the slot data store's forwarding
// (index values, the fixed CRL answers, emptiness, iterators), the PKCS#11 data
// source's partial answers, the slot trust points' signature rule; the binding's
// descriptor and exception with its return-code names, checked against the standard
// header.
#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fake_stores.h"
#include "kit/core/keystore/ntxpkcs11datasource.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslottrustpoints.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxutility.h"
#include "p12_util.h"
#include "kit_trace.h"

namespace {

using DS = NTXDataStore;

TEST(SlotStore, ForwardsToTheSlotWithTheSameIndexValues) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}};
  c.pairs = {{m.rsaDer, "pair"}};
  {
    FakeSlotManager slot(c);
    NTXSlotDataStore store(slot);
    EXPECT_EQ(c.live, 2) << "its own duplicate";
    const NTXASNNull key;
    const struct {
      const char* name;
      std::function<void()> call;
      const char* reaches;
    } rows[] = {
        {"CertLabel", [&] { delete store.getItem(DS::CERT_INDEX_LABEL, key); }, "getItem(Cert,0)"},
        {"CertIssuerSerial", [&] { delete store.getItem(DS::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, key); },
         "getItem(Cert,3)"},
        {"KeyCertSignature", [&] { delete store.getItem(DS::KEYCERT_INDEX_SIGNATURE, key); }, "getItem(KeyCert,1)"},
        {"RequestAlwaysByLabel",
         [&] { delete store.getItem(static_cast<DS::KeyCertReqUniqueIndex>(5), key); }, "getItem(KeyCertReq,0)"},
        {"CertsWithFlagZero", [&] { delete store.getItems(DS::CERT_INDEX_SUBJECT_NAME, key); }, "getItems(Cert,1,0)"},
        {"PairsByKey", [&] { delete store.getItems(DS::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key); },
         "getItems(KeyCert,2)"},
        {"RequestsBySubject", [&] { delete store.getItems(DS::KEYCERTREQ_INDEX_SUBJECT_NAME, key); },
         "getItems(KeyCertReq,1)"},
        {"CountCerts", [&] { store.getItemCount(DS::CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key); },
         "getItemCount(Cert,2)"},
        {"InsertPair", [&] { EXPECT_EQ(store.insertItem(*std::unique_ptr<NTXKeyCertItem>(fakePair(c.pairs[0]))), 1); },
         "insertItem(KeyCert)"},
        {"IssuedCertificate",
         [&] { EXPECT_EQ(store.updateItem(NTXKeyCertReqItem(), *std::unique_ptr<NTXCertItem>(fakeCert(c.certs[0]))), 1); },
         "updateItem(KeyCertReq,Cert)"},
        {"DeleteCert", [&] { EXPECT_EQ(store.deleteItem(*std::unique_ptr<NTXCertItem>(fakeCert(c.certs[0]))), 1); },
         "deleteItem(Cert)"},
        {"Login", [&] { store.login(kdbBuf("1234")); }, "login(1234)"},
        {"PinChange", [&] { store.setPassword(kdbBuf("a"), kdbBuf("b")); }, "setPassword(a,b)"},
        {"Label", [&] { EXPECT_EQ(std::string(store.getLabel().c_str()), "fake token"); }, "getLabel"},
    };
    for (const auto& r : rows) {
      r.call();
      EXPECT_EQ(c.last(), r.reaches) << r.name;
    }
    // CRLs never reach the slot.
    const size_t before = c.calls.size();
    EXPECT_EQ(std::unique_ptr<NTXCrlItem>(store.getItem(DS::CRL_INDEX_LABEL, key)), nullptr);
    EXPECT_EQ(std::unique_ptr<NTXCrlItemContainer>(store.getItems(DS::CRL_INDEX_ALL, key))->size(), 0u);
    EXPECT_EQ(store.getItemCount(DS::CRL_INDEX_ISSUER_NAME, key), 0u);
    NTXCrlItem crl;
    EXPECT_EQ(store.insertItem(crl), 0);
    EXPECT_EQ(store.updateItem(crl, crl), 0);
    EXPECT_EQ(store.deleteItem(crl), 0);
    std::unique_ptr<DS::Iterator> crls(store.getCrlIterator());
    EXPECT_EQ(std::unique_ptr<NTXCrlItem>(store.getNextCrlItem(*crls)), nullptr);
    EXPECT_EQ(std::unique_ptr<NTXCrlItem>(store.getNextCrlItem(*crls)), nullptr);
    // A CRL iterator carries no token iterator: refused before the slot is asked.
    EXPECT_EQ(kitErrorOf([&] { delete store.getNextCertItem(*crls); }), 571002);
    EXPECT_EQ(c.calls.size(), before);

    EXPECT_TRUE(store.isKindOf("NTXSlotDataStore") && store.isKindOf("NTXDataStore"));
    EXPECT_FALSE(crls->isKindOf("NTXDataStore::Iterator"));
    EXPECT_TRUE(crls->isKindOf("NTXSlotDataStoreIterator"));
  }
  EXPECT_EQ(c.live, 0) << "the store deleted its slot manager, the caller its own";
}

TEST(SlotStore, IteratorsWrapTheSlotsAndRefuseForeignOnes) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}, {m.selfDer, "self"}};
  FakeSlotManager slot(c);
  NTXSlotDataStore store(slot);
  {
    std::unique_ptr<DS::Iterator> it(store.getCertIterator());
    std::unique_ptr<NTXCertItem> a(store.getNextCertItem(*it)), b(store.getNextCertItem(*it));
    EXPECT_EQ(p12LabelOf(a.get()), "ca");
    EXPECT_EQ(p12LabelOf(b.get()), "self");
    EXPECT_EQ(std::unique_ptr<NTXCertItem>(store.getNextCertItem(*it)), nullptr);
    NTXDataStore::Iterator foreign;
    std::string message;
    for (int kind = 0; kind < 4; ++kind) {
      EXPECT_EQ(kitErrorOf(
                    [&] {
                      if (kind == 0) delete store.getNextCrlItem(foreign);
                      if (kind == 1) delete store.getNextCertItem(foreign);
                      if (kind == 2) delete store.getNextKeyCertItem(foreign);
                      if (kind == 3) delete store.getNextKeyCertReqItem(foreign);
                    },
                    &message),
                571002)
          << kind;
      EXPECT_EQ(message, "The iterator is not compatible with the function");
    }
  }
  // A slot that throws while making its iterator leaves no store iterator behind.
  c.throwFrom = 0;
  const int live = c.live;
  EXPECT_EQ(kitErrorOf([&] { delete store.getKeyCertIterator(); }), 577905);
  EXPECT_EQ(c.live, live);
}

TEST(SlotStore, EmptinessAsksForPairsOnlyWithoutALoginRequired) {
  const KdbMaterial& m = kdbMaterial();
  struct Row {
    const char* name;
    bool certs, pairs, loginRequired;
    bool empty;
    bool asksLogin;
  } const rows[] = {
      {"OneCertificate", true, false, true, false, false},
      {"PairsBehindALogin", false, true, true, true, true},
      {"PairsWithoutLogin", false, true, false, false, true},
      {"Nothing", false, false, false, true, true},
  };
  for (const Row& r : rows) {
    FakeContent c;
    if (r.certs) c.certs = {{m.caDer, "ca"}};
    if (r.pairs) c.pairs = {{m.rsaDer, "pair"}};
    c.loginRequired = r.loginRequired;
    FakeSlotManager slot(c);
    NTXSlotDataStore store(slot);
    EXPECT_EQ(store.isEmpty(), r.empty) << r.name;
    const bool asked = std::find(c.calls.begin(), c.calls.end(), "isLoginRequired") != c.calls.end();
    EXPECT_EQ(asked, r.asksLogin) << r.name;
    if (!r.pairs) continue;
    // After a login the same token is not empty.
    store.login(kdbBuf("x"));
    EXPECT_FALSE(store.isEmpty()) << r.name;
  }
}

TEST(SlotStore, CopiesOwnTheirSlotManagerAndStartWithoutAProvider) {
  FakeContent c;
  FakeSlotManager slot(c);
  std::unique_ptr<NTXSlotDataStore> store(new NTXSlotDataStore(slot));
  store->setAlgorithmFactory(NTXKRYUtility::getDefaultAlgorithmFactory().duplicate());
  std::unique_ptr<NTXDataStore> copy(store->duplicate());
  EXPECT_EQ(&copy->getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
  EXPECT_EQ(c.live, 3);
  store.reset();
  EXPECT_EQ(c.live, 2);
  copy->logout();
  EXPECT_EQ(c.last(), "logout");
}

TEST(Pkcs11Source, CertificatesOfTheTokenAndWhatAFailureLeaves) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}, {"not a certificate", "bad"}, {m.selfDer, "self"}};
  std::string message;
  EXPECT_EQ(kitErrorOf([] { NTXPKCS11DataSource(nullptr); }, &message), 571002);
  EXPECT_EQ(message, "mgrPtr is NULL");
  NTXPKCS11DataSource source(new FakeSlotManager(c));
  EXPECT_TRUE(source.isKindOf("NTXPKCS11DataSource") && source.isKindOf("NTXDataSource"));
  const NTXASNx500Name empty;
  {
    KitTraceCapture trace;
    std::unique_ptr<NTXASNCertificateContainer> all(source.getCACertificates(empty));
    EXPECT_EQ(c.last(), "getItems(Cert,0,0)");
    ASSERT_EQ(all->size(), 1u) << "the second does not decode: the answer ends there";
    EXPECT_EQ(kdbDer(*(*all)[0]), m.caDer);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "NTXASNException"), 1)
        << "the failure is traced with its class and code";
  }
  std::unique_ptr<NTXASNx509Certificate> ca = kdbDecode<NTXASNx509Certificate>(m.caDer);
  std::unique_ptr<NTXASNCertificateContainer> users(source.getUserCertificates(ca->tbsCertificate.subject));
  EXPECT_EQ(c.last(), "getItems(Cert,1,0)");
  // A token that fails gives an empty list, traced with the module's code.
  c.throwFrom = 0;
  {
    KitTraceCapture trace;
    EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(source.getCACertificates(empty))->size(), 0u);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "577905"), 1);
  }
  // A failure of another kind than the kit's own also ends in an empty answer.
  c.throwOtherKind = true;
  {
    KitTraceCapture trace;
    std::unique_ptr<NTXASNCertificateContainer> none;
    EXPECT_NO_THROW(none.reset(source.getCACertificates(empty)));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);
    EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "0 certificates returned"), 1);
  }
  c.throwOtherKind = false;
  c.throwFrom = -1;
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getCRLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getARLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getViaURI("ldap://x"))->size(), 0u);
  std::unique_ptr<NTXDataSource> copy(source.duplicate());
  EXPECT_EQ(c.live, 2);
}

TEST(SlotTrustPoints, SelfSignedCertificatesOnly) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.rsaDer, "leaf"}, {m.caDer, "ca"}, {m.selfDer, "self"}};
  FakeSlotManager slot(c);
  std::unique_ptr<NTXKRYAlgorithmFactory> provider(NTXKRYUtility::getDefaultAlgorithmFactory().duplicate());
  NTXSlotTrustPoints points(slot, provider.get());
  provider.reset();  // the source keeps its own duplicate
  const NTXASNx500Name empty;
  std::unique_ptr<NTXASNCertificateContainer> anchors(points.getCACertificates(empty));
  EXPECT_EQ(c.last(), "getItems(Cert,0,0)");
  ASSERT_EQ(anchors->size(), 2u);
  EXPECT_EQ(kdbDer(*(*anchors)[0]), m.caDer);
  EXPECT_EQ(kdbDer(*(*anchors)[1]), m.selfDer);
  std::unique_ptr<NTXASNx509Certificate> ca = kdbDecode<NTXASNx509Certificate>(m.caDer);
  delete points.getCACertificates(ca->tbsCertificate.subject);
  EXPECT_EQ(c.last(), "getItems(Cert,1,0)");
  const size_t before = c.calls.size();
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(points.getUserCertificates(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getCRLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getARLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getViaURI("x"))->size(), 0u);
  EXPECT_EQ(c.calls.size(), before);
  EXPECT_TRUE(points.isKindOf("NTXSlotTrustPoints") && points.isKindOf("NTXDataSource"));
  EXPECT_FALSE(points.isKindOf("NTXDataStore"));
  // A token failure passes through; no partial answer.
  c.throwFrom = 0;
  EXPECT_EQ(kitErrorOf([&] { delete points.getCACertificates(empty); }), 577905);
  c.throwFrom = -1;
  NTXSlotTrustPoints byDefault(slot, nullptr);
  std::unique_ptr<NTXDataSource> copy(byDefault.duplicate());
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(empty))->size(), 2u);
}

TEST(Pkcs11Binding, TheFailedCallMessageAndItsReturnCodeNames) {
  // Every name the table knows, with the standard header's value.
  const struct {
    const char* name;
    unsigned long value;
  } names[] = {
#define P11_NAME(n) {#n, n}
      P11_NAME(CKR_OK), P11_NAME(CKR_CANCEL), P11_NAME(CKR_HOST_MEMORY), P11_NAME(CKR_SLOT_ID_INVALID),
      P11_NAME(CKR_GENERAL_ERROR), P11_NAME(CKR_FUNCTION_FAILED), P11_NAME(CKR_ARGUMENTS_BAD),
      P11_NAME(CKR_NO_EVENT), P11_NAME(CKR_NEED_TO_CREATE_THREADS), P11_NAME(CKR_CANT_LOCK),
      P11_NAME(CKR_ATTRIBUTE_READ_ONLY), P11_NAME(CKR_ATTRIBUTE_SENSITIVE), P11_NAME(CKR_ATTRIBUTE_TYPE_INVALID),
      P11_NAME(CKR_ATTRIBUTE_VALUE_INVALID), P11_NAME(CKR_DATA_INVALID), P11_NAME(CKR_DATA_LEN_RANGE),
      P11_NAME(CKR_DEVICE_ERROR), P11_NAME(CKR_DEVICE_MEMORY), P11_NAME(CKR_DEVICE_REMOVED),
      P11_NAME(CKR_ENCRYPTED_DATA_INVALID), P11_NAME(CKR_ENCRYPTED_DATA_LEN_RANGE), P11_NAME(CKR_FUNCTION_CANCELED),
      P11_NAME(CKR_FUNCTION_NOT_PARALLEL), P11_NAME(CKR_FUNCTION_NOT_SUPPORTED), P11_NAME(CKR_KEY_HANDLE_INVALID),
      P11_NAME(CKR_KEY_SIZE_RANGE), P11_NAME(CKR_KEY_TYPE_INCONSISTENT), P11_NAME(CKR_KEY_NOT_NEEDED),
      P11_NAME(CKR_KEY_CHANGED), P11_NAME(CKR_KEY_NEEDED), P11_NAME(CKR_KEY_INDIGESTIBLE),
      P11_NAME(CKR_KEY_FUNCTION_NOT_PERMITTED), P11_NAME(CKR_KEY_NOT_WRAPPABLE), P11_NAME(CKR_KEY_UNEXTRACTABLE),
      P11_NAME(CKR_MECHANISM_INVALID), P11_NAME(CKR_MECHANISM_PARAM_INVALID), P11_NAME(CKR_OBJECT_HANDLE_INVALID),
      P11_NAME(CKR_OPERATION_ACTIVE), P11_NAME(CKR_OPERATION_NOT_INITIALIZED), P11_NAME(CKR_PIN_INCORRECT),
      P11_NAME(CKR_PIN_INVALID), P11_NAME(CKR_PIN_LEN_RANGE), P11_NAME(CKR_PIN_EXPIRED), P11_NAME(CKR_PIN_LOCKED),
      P11_NAME(CKR_SESSION_CLOSED), P11_NAME(CKR_SESSION_COUNT),
      P11_NAME(CKR_SESSION_HANDLE_INVALID),
      P11_NAME(CKR_SESSION_PARALLEL_NOT_SUPPORTED), P11_NAME(CKR_SESSION_READ_ONLY), P11_NAME(CKR_SESSION_EXISTS),
      P11_NAME(CKR_SESSION_READ_ONLY_EXISTS), P11_NAME(CKR_SESSION_READ_WRITE_SO_EXISTS),
      P11_NAME(CKR_SIGNATURE_INVALID), P11_NAME(CKR_SIGNATURE_LEN_RANGE), P11_NAME(CKR_TEMPLATE_INCOMPLETE),
      P11_NAME(CKR_TEMPLATE_INCONSISTENT), P11_NAME(CKR_TOKEN_NOT_PRESENT), P11_NAME(CKR_TOKEN_NOT_RECOGNIZED),
      P11_NAME(CKR_TOKEN_WRITE_PROTECTED), P11_NAME(CKR_UNWRAPPING_KEY_HANDLE_INVALID),
      P11_NAME(CKR_UNWRAPPING_KEY_SIZE_RANGE), P11_NAME(CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT),
      P11_NAME(CKR_USER_ALREADY_LOGGED_IN), P11_NAME(CKR_USER_NOT_LOGGED_IN), P11_NAME(CKR_USER_PIN_NOT_INITIALIZED),
      P11_NAME(CKR_USER_TYPE_INVALID), P11_NAME(CKR_USER_ANOTHER_ALREADY_LOGGED_IN),
      P11_NAME(CKR_USER_TOO_MANY_TYPES), P11_NAME(CKR_WRAPPED_KEY_INVALID), P11_NAME(CKR_WRAPPED_KEY_LEN_RANGE),
      P11_NAME(CKR_WRAPPING_KEY_HANDLE_INVALID), P11_NAME(CKR_WRAPPING_KEY_SIZE_RANGE),
      P11_NAME(CKR_WRAPPING_KEY_TYPE_INCONSISTENT), P11_NAME(CKR_RANDOM_SEED_NOT_SUPPORTED),
      P11_NAME(CKR_RANDOM_NO_RNG), P11_NAME(CKR_BUFFER_TOO_SMALL), P11_NAME(CKR_SAVED_STATE_INVALID),
      P11_NAME(CKR_INFORMATION_SENSITIVE), P11_NAME(CKR_STATE_UNSAVEABLE), P11_NAME(CKR_CRYPTOKI_NOT_INITIALIZED),
      P11_NAME(CKR_CRYPTOKI_ALREADY_INITIALIZED), P11_NAME(CKR_MUTEX_BAD), P11_NAME(CKR_MUTEX_NOT_LOCKED),
#undef P11_NAME
      // Not in the header, values from the standard's version 2.
      {"CKR_FUNCTION_PARALLEL", 0x052}, {"CKR_SESSION_EXCLUSIVE_EXISTS", 0x0B2},
      {"CKR_INSERTION_CALLBACK_SET", 0x140}, {"CKR_INSERTION_CALLBACK_NOT_SUPPORTED", 0x141},
  };
  EXPECT_EQ(sizeof names / sizeof names[0], 87u);
  for (const auto& n : names) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", n.value);
    const NTXPKCS11Exception e("f", 1, 577905, "C_GetAttributeValue", static_cast<int>(n.value));
    EXPECT_EQ(std::string(e.getMessage().c_str()),
              std::string("C_GetAttributeValue() returned error 0x") + hex + " (" + n.name + ")")
        << n.name;
  }
  const struct {
    unsigned value;
    const char* text;
  } others[] = {{0x004, "(CKR_VENDOR_DEFINED)"}, {0x80000001u, "(CKR_VENDOR_DEFINED)"},
                {0x122, "(CKR_VENDOR_DEFINED)"}, {0x1A2, "(CKR_VENDOR_DEFINED)"}};
  for (const auto& o : others) {
    const NTXPKCS11Exception e("f", 1, 577901, "C_Initialize", static_cast<int>(o.value));
    const std::string m = e.getMessage().c_str();
    EXPECT_EQ(m.substr(m.size() - std::strlen(o.text)), o.text) << o.value;
  }
  EXPECT_EQ(std::string(NTXPKCS11Exception("f", 1, 577904, "C_Login", 0xA0).getMessage().c_str()),
            "C_Login() returned error 0xa0 (CKR_PIN_INCORRECT)");
  EXPECT_EQ(std::string(NTXPKCS11Exception("f", 1, 577007, "C_Login", 0xA0).getMessage().c_str()), "C_Login");
  const NTXPKCS11Exception plain("f", 1, 577912, "C_GenerateRandom");
  EXPECT_EQ(std::string(plain.getMessage().c_str()), "C_GenerateRandom");
  EXPECT_TRUE(plain.isKindOf("NTXPKCS11Exception") && plain.isKindOf("NTXException"));
  EXPECT_EQ(std::string(plain.getInstanceName().c_str()), "NTXPKCS11Exception");
}

TEST(Pkcs11Binding, DescriptorAndCodeNames) {
  NTXPKCS11ConnectInfo info;
  EXPECT_EQ(info.getDLLName().length(), 0u);
  info.setDLLName("/opt/token.so");
  std::unique_ptr<NTXPKCS11ConnectInfo> copy(info.duplicate());
  EXPECT_EQ(std::string(copy->getDLLName().data()), "/opt/token.so");
  EXPECT_TRUE(info.isKindOf("NTXPKCS11ConnectInfo"));
  EXPECT_FALSE(info.isKindOf("NTXPKCS11Manager"));
  const struct {
    int code;
    const char* name;
  } rows[] = {{577001, "NTXPKCS11_ERR_INVALID_IMPL_LIBRARY"},
              {577014, "NTXPKCS11_ERR_INVALID_PIN"},
              {577015, "577015"},
              {577016, "NTXPKCS11_ERR_SESSIONDESTROY_FAILED"},
              {577904, "NTXPKCS11_ERR_SESSIONFUNCTION_FAILED"},
              {577912, "NTXPKCS11_ERR_RANDOMDATAGEN_FAILED"},
              {576001, "NTXDIR_ERR_INVALID_IMPL_LIBRARY"},
              {576008, "NTXDIR_ERR_AUTHENTICATION_FAILED"},
              {576009, "NTXDIR_ERR_INVALID_CREDENTIALS"},
              {578001, "578001"},
              {578002, "NTXCAPI_ERR_CSTORE_OPEN_FAILED"},
              {578016, "NTXCAPI_ERR_VERIFICATION_FAILED"},
              {579001, "579001"}};
  for (const auto& r : rows) EXPECT_EQ(std::string(NTXUtility::getErrorString(r.code).c_str()), r.name) << r.code;
}

}  // namespace
