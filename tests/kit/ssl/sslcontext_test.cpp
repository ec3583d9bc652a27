// The environment context's key stores: a key database and a PKCS#12 file made here
// from openssl material, their own keys and the CA name list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslkey.h"
#include "kit_kdb.h"
#include "kit_openssl.h"

namespace {

NTXKRYKey privateKeyOf(const std::string& p8) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kdbView(p8), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const NTXException& e) {
    return e.getError();
  }
  return 0;
}

// A certificate list as a TLS Certificate message carries it: per certificate a
// three-byte length and its DER bytes.
std::string tlsList(const std::vector<std::string>& ders) {
  std::string out;
  for (const std::string& d : ders) {
    out += static_cast<char>(d.size() >> 16);
    out += static_cast<char>(d.size() >> 8);
    out += static_cast<char>(d.size());
    out += d;
  }
  return out;
}

std::string subjectDer(const std::string& certDer) {
  NTXASNx509Certificate cert;
  NTXASNUtility::setDEREncoding(kdbView(certDer), cert);
  return kdbDer(cert.tbsCertificate.subject);
}

// A key database with the RSA and one P-256 key with their certificates, the CA
// trusted and one other certificate untrusted.
struct KdbFixture {
  KitTempDir dir;
  std::string base = dir.file("keys");
  KdbFixture() {
    const KdbMaterial& k = kdbMaterial();
    auto manager = kdbConnect(base, "kdb-pw", NTXDBConnectInfo::CREATE);
    NTXDBDataStore store(*manager, kdbBuf("kdb-pw"));
    NTXCertItem ca(kdbBuf(k.caDer), kdbBuf("ca"));
    ca.setTrusted(true);
    EXPECT_EQ(store.insertItem(ca), 1);
    NTXCertItem other(kdbBuf(k.selfDer), kdbBuf("self"));
    EXPECT_EQ(store.insertItem(other), 1);
    EXPECT_EQ(store.insertItem(NTXKeyCertItem(privateKeyOf(k.rsaKeyP8), kdbBuf(k.rsaDer), kdbBuf("rsa key"))), 1);
    EXPECT_EQ(store.insertItem(NTXKeyCertItem(privateKeyOf(k.leafKeyP8[0]), kdbBuf(k.leafDer[0]), kdbBuf("ec key"))),
              1);
  }
};

TEST(ContextKeyStores, KeyDatabaseOwnKeysAndCaNames) {
  KdbFixture f;
  const KdbMaterial& k = kdbMaterial();
  NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw")});
  ASSERT_EQ(ctx.ownKeys().size(), 2u);
  const NTXOwnKeyEntry* rsa = ctx.findOwnKey("rsa key");
  const NTXOwnKeyEntry* ec = ctx.findOwnKey("ec key");
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(ec, nullptr);
  EXPECT_EQ(ctx.findOwnKey("rsa"), nullptr);
  EXPECT_EQ(kitBytesOf(rsa->certificateDER), k.rsaDer);
  EXPECT_EQ(kitBytesOf(ec->certificateDER), k.leafDer[0]);
  // The private key is the one openssl made.
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(rsa->item.getKey(), info);
  EXPECT_EQ(kdbDer(info), k.rsaKeyP8);
  // Each key's record holds its chain as the validation manager built it from the
  // store: the own certificate, then the CA.
  for (const NTXOwnKeyEntry* e : {rsa, ec}) {
    const NTXKeyRecord* record = ctx.keyRecordOf(*e);
    ASSERT_NE(record, nullptr) << e->label;
    EXPECT_EQ(record->initStatus, 0) << e->label;
    EXPECT_EQ(kitBytesOf(record->certificateList), tlsList({kitBytesOf(e->certificateDER), k.caDer})) << e->label;
  }
  // Only the trusted CA's name, as two length bytes and the DER name.
  const std::string name = subjectDer(k.caDer);
  std::string want;
  want += static_cast<char>(name.size() >> 8);
  want += static_cast<char>(name.size() & 0xFF);
  want += name;
  EXPECT_EQ(std::string(ctx.caNameList().begin(), ctx.caNameList().end()), want);
}

// A server opening its store only reads it: no file beside it goes, whatever its name.
TEST(ContextKeyStores, OpeningTheStoreRemovesNoFileBesideIt) {
  KdbFixture f;
  const std::vector<std::string> beside = {"keys.kdb.backup", "keys.rdb.backup", "keys.kdb.Q1w2E3",
                                           "keys.crl.old123", "keys.kdb.ntxtmp~abc123"};
  for (const std::string& n : beside) ASSERT_TRUE(kitWriteFile(f.dir.file(n), "kept " + n));
  {
    NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw")});
    EXPECT_EQ(ctx.ownKeys().size(), 2u);
  }
  for (const std::string& n : beside) EXPECT_EQ(kitReadFile(f.dir.file(n)), "kept " + n) << n;
}

TEST(ContextKeyStores, AKeyWithoutItsAnchorKeepsItsEntryWithoutAChain) {
  const KdbMaterial& k = kdbMaterial();
  KitTempDir dir;
  const std::string base = dir.file("lone");
  {
    auto manager = kdbConnect(base, "pw", NTXDBConnectInfo::CREATE);
    NTXDBDataStore store(*manager, kdbBuf("pw"));
    EXPECT_EQ(store.insertItem(NTXKeyCertItem(privateKeyOf(k.rsaKeyP8), kdbBuf(k.rsaDer), kdbBuf("lone"))), 1);
  }
  NTXContext ctx({base + ".kdb", kdbBuf("pw")});
  ASSERT_EQ(ctx.ownKeys().size(), 1u);
  const NTXKeyRecord* record = ctx.keyRecordOf(ctx.ownKeys()[0]);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->initStatus, 0);
  EXPECT_EQ(record->certificateList.getLength(), 0u);
  EXPECT_TRUE(ctx.caNameList().empty());
}

// Trust changed through the kit while the environment is open: each connection's
// validator sees it at its next validation.
TEST(ContextKeyStores, TrustChangesReachTheConnectionValidators) {
  KdbFixture f;
  const KdbMaterial& k = kdbMaterial();
  auto manager = kdbConnect(f.base, "kdb-pw", NTXDBConnectInfo::OPEN);
  NTXDBDataStore store(*manager, kdbBuf("kdb-pw"));
  NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw")});
  NTXASNx509Certificate leaf;
  NTXASNUtility::setDEREncoding(kdbView(k.rsaDer), leaf);
  NTXValidator* v1 = nullptr;
  std::unique_ptr<NTXVALManager> first(ctx.makeConnectionManager(&v1));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(first->validateCertificate(leaf, nullptr), 0);
  EXPECT_EQ(first->validateCertificate(leaf, nullptr), 0);

  NTXCertItem trusted(kdbBuf(k.caDer), kdbBuf("ca"));
  trusted.setTrusted(true);
  NTXCertItem untrusted(kdbBuf(k.caDer), kdbBuf("ca"));
  ASSERT_NE(store.updateItem(trusted, untrusted), 0);
  NTXValidator* v2 = nullptr;
  std::unique_ptr<NTXVALManager> second(ctx.makeConnectionManager(&v2));
  EXPECT_NE(second->validateCertificate(leaf, nullptr), 0);
  EXPECT_NE(first->validateCertificate(leaf, nullptr), 0);

  ASSERT_NE(store.updateItem(untrusted, trusted), 0);
  EXPECT_EQ(second->validateCertificate(leaf, nullptr), 0);
  EXPECT_EQ(first->validateCertificate(leaf, nullptr), 0);
}

TEST(ContextKeyStores, OcspSettingsGoIntoTheValidationParameters) {
  KdbFixture f;
  struct Case {
    NTXContext::OcspSettings in;
    bool generation;
    int size;  // -1: the parameters' own default
  } const cases[] = {
      {{}, false, -1},
      {{true, true, false, 16, "http://ocsp.example/", 20480, true, 30}, true, 16},
      {{true, false, true, 0, "", 4096, false, 5}, true, -1},
      {{false, false, false, 0, "", 20480, true, 30}, false, -1},
  };
  int defaultSize = 0;
  {
    NTXContext plain({f.base + ".kdb", kdbBuf("kdb-pw")});
    defaultSize = plain.validationParameters().ocspNonceSize;
  }
  for (const Case& c : cases) {
    NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw"), c.in});
    const NTXVALMethod::X509& p = ctx.validationParameters();
    EXPECT_EQ(p.ocspEnable, c.in.enable);
    EXPECT_EQ(p.ocspNonceCheck, c.in.nonceCheck);
    EXPECT_EQ(p.ocspNonceGeneration, c.generation);
    EXPECT_EQ(p.ocspNonceSize, c.size < 0 ? defaultSize : c.size);
    EXPECT_EQ(kitBytesOf(p.ocspURL), c.in.url);
    EXPECT_EQ(p.ocspClient != nullptr, c.in.enable);
  }
}

// The revocation sources: after the directories an HTTP distribution-point source
// whose client has the fixed limit and time-out (204800 bytes, 30 s) and the proxy,
// cached with the HTTP CRL cache size when one is set (off with the default size
// otherwise); the parameters get a client of the configured size and time-out, the
// OCSP answer cache when its size is set, and the URI switch.
TEST(ContextKeyStores, HttpDistributionPointsAreARevocationSource) {
  KdbFixture f;
  struct Case {
    long size;
    int timeout;
    std::string proxy;
    int port;
    bool uriOff;
    int64_t crlCache, ocspCache;
  } const cases[] = {{204800, 30, "", 0, false, 0, 0}, {4096, 7, "proxy.example", 3128, true, 12, 9}};
  for (const Case& c : cases) {
    NTXContext::KeyStoreSettings s{f.base + ".kdb", kdbBuf("kdb-pw")};
    s.cdpMaxResponseSize = c.size;
    s.cdpTimeout = c.timeout;
    s.httpProxy = c.proxy;
    s.httpProxyPort = c.port;
    s.uriCdpDisable = c.uriOff;
    s.httpCrlCacheSize = c.crlCache;
    s.ocspCacheSize = c.ocspCache;
    NTXContext ctx(s);
    const NTXVALMethod::X509& p = ctx.validationParameters();
    const NTXDataSourceSet& crls = p.getCrlDSList();
    ASSERT_EQ(crls.size(), 1u);  // no directory configured
    ASSERT_TRUE(crls[0]->isKindOf("NTXHttpDataSource"));
    const NTXHttpDataSource& http = *static_cast<const NTXHttpDataSource*>(crls[0]);
    EXPECT_EQ(http.useCache, c.crlCache != 0);
    EXPECT_EQ(http.cacheSize, c.crlCache != 0 ? static_cast<unsigned>(c.crlCache) : 50u);
    EXPECT_EQ(p.ocspCache != nullptr, c.ocspCache != 0);
    const struct {
      const NTXHttpCRLClient* client;
      long size;
      int timeout;
    } clients[] = {{http.client.get(), 204800, 30}, {p.crlHttpClient, c.size, c.timeout}};
    for (const auto& k : clients) {
      ASSERT_NE(k.client, nullptr);
      EXPECT_EQ(k.client->getMaxPayload(), k.size);
      EXPECT_EQ(k.client->getTimeout(), k.timeout);
      EXPECT_EQ(k.client->isUsingProxy(), !c.proxy.empty());
      if (!c.proxy.empty()) {
        EXPECT_EQ(std::string(k.client->getProxyServer()), c.proxy);
        EXPECT_EQ(k.client->getProxyPort(), c.port);
      }
    }
    EXPECT_EQ(p.uriCdpDisable, c.uriOff);
  }
}

// A directory goes behind the CRL cache when either cache setting is not 0; with both
// 0 it is asked directly.
TEST(ContextKeyStores, TheCrlCacheSettingsPutTheDirectoryBehindACache) {
  struct Directory : NTXDataSource {
    NTXDataSource* duplicate() const override { return new Directory; }
    NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name&) override {
      return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    }
    NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name&) override {
      return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    }
    NTXASNCRLContainer* getARLs(const NTXASNx500Name&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
    NTXASNCRLContainer* getCRLs(const NTXASNx500Name&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
    NTXASNCRLContainer* getViaURI(const NTXString&) override { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
  } directory;
  struct Case {
    int64_t life, size;
    bool cached;
  } const cases[] = {{0, 0, false}, {600, 0, true}, {0, 10, true}, {600, 10, true}};
  for (const Case& c : cases) {
    NTXContext::KeyStoreSettings s;
    s.crlCacheLifetime = c.life;
    s.crlCacheSize = c.size;
    std::unique_ptr<NTXDataSource> source(NTXContext::crlCacheOver(directory, s));
    EXPECT_EQ(source != nullptr, c.cached) << c.life << " " << c.size;
    if (source) {
      EXPECT_TRUE(source->isKindOf("NTXCRLCacheManager"));
    }
  }
}

// One initialised key record per own key, in own-key order, over the context's
// validation: the chain in Certificate-message form (leaf first) and the chain's names.
TEST(ContextKeyStores, EveryOwnKeyHasAnInitialisedKeyRecord) {
  KdbFixture f;
  NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw")});
  ASSERT_EQ(ctx.ownKeys().size(), 2u);
  for (const NTXOwnKeyEntry& entry : ctx.ownKeys()) {
    const NTXKeyRecord* record = ctx.keyRecordOf(entry);
    ASSERT_NE(record, nullptr) << entry.label;
    EXPECT_EQ(record->initStatus, 0) << entry.label;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->label.getValue())), entry.label);
    EXPECT_TRUE(record->getIsMyCertValid());
    // Leaf then the CA: two entries of a 3-byte length and the DER.
    const std::string list = kitBytesOf(record->certificateList);
    const std::string leaf = kitBytesOf(entry.certificateDER);
    ASSERT_GT(list.size(), 3 + leaf.size());
    EXPECT_EQ(list.substr(3, leaf.size()), leaf);
    ASSERT_NE(record->chainSubjectNames, nullptr);
    ASSERT_NE(record->chainSubjectNames->next, nullptr);
    EXPECT_EQ(record->chainSubjectNames->next->next, nullptr);
  }
  EXPECT_EQ(ctx.keyRecordOf(NTXOwnKeyEntry{"stray", ctx.ownKeys()[0].item, {}}), nullptr);
}

// The validators: the native one, then the RFC 5280 one, unless the environment asks
// for RFC 5280 validation alone; a connection's manager has the same, in that order.
TEST(ContextKeyStores, NativeThenPkixValidatorsUnlessPkixAlone) {
  KdbFixture f;
  for (const bool pkixAlone : {false, true}) {
    NTXContext::KeyStoreSettings s{f.base + ".kdb", kdbBuf("kdb-pw")};
    s.pkix = pkixAlone;
    s.allowNonCriticalBasicConstraints = true;
    NTXContext ctx(s);
    NTXValidator* first = nullptr;
    std::unique_ptr<NTXVALManager> conn(ctx.makeConnectionManager(&first));
    for (NTXVALManager* m : {&ctx.validationManager(), conn.get()}) {
      std::vector<std::string> kinds;
      for (NTXValidator* v : m->list->set) {
        const NTXVALMethod::OBJECT* method = v->getValidationMethod();
        kinds.push_back(method->getInstanceName().c_str());
        // Only the RFC 5280 method takes the basic-constraints switch.
        EXPECT_EQ(method->allowNonCriticalBasicConstraints, method->isKindOf("NTXVALMethod::PKIX"));
      }
      const std::vector<std::string> want =
          pkixAlone ? std::vector<std::string>{"NTXVALMethod::PKIX"}
                    : std::vector<std::string>{"NTXVALMethod::X509", "NTXVALMethod::PKIX"};
      EXPECT_EQ(kinds, want) << pkixAlone;
    }
    EXPECT_EQ(first, conn->list->set[0]);
  }
}

TEST(ContextKeyStores, KeyDatabaseErrors) {
  KdbFixture f;
  EXPECT_EQ(errorOf([&] { NTXContext({f.base + ".kdb", kdbBuf("wrong")}); }), NTXDB_ERR_INVALID_DB_PASSWORD);
  EXPECT_EQ(errorOf([&] { NTXContext({f.dir.file("none.kdb"), kdbBuf("kdb-pw")}); }), NTXDB_ERR_DB_OPEN_FAILED);
}

TEST(ContextKeyStores, Pkcs12FileFromOpenssl) {
  const KdbMaterial& k = kdbMaterial();
  KitTempDir dir;
  kitWriteFile(dir.file("leaf.der"), k.rsaDer);
  kitWriteFile(dir.file("leaf.p8"), k.rsaKeyP8);
  kitWriteFile(dir.file("ca.der"), k.caDer);
  kitSh(dir, "openssl x509 -inform DER -in leaf.der -out leaf.pem && openssl x509 -inform DER -in ca.der -out ca.pem"
             " && openssl pkey -inform DER -in leaf.p8 -out leaf.key && openssl pkcs12 -export -legacy -in leaf.pem"
             " -inkey leaf.key -certfile ca.pem -name 'p12 key' -passout pass:p12-pw -out keys.p12");
  const std::string before = kitReadFile(dir.file("keys.p12"));
  try {
    NTXContext ctx({dir.file("keys.p12"), kdbBuf("p12-pw")});
    ASSERT_EQ(ctx.ownKeys().size(), 1u);
    EXPECT_EQ(ctx.ownKeys()[0].label, "p12 key");
    EXPECT_EQ(kitBytesOf(ctx.ownKeys()[0].certificateDER), k.rsaDer);
    // The file's CA is a trust point of the PKCS#12 store: the chain sent is leaf, CA.
    const NTXKeyRecord* record = ctx.keyRecordOf(ctx.ownKeys()[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->initStatus, 0);
    EXPECT_EQ(kitBytesOf(record->certificateList), tlsList({k.rsaDer, k.caDer}));
  } catch (const NTXException& e) {
    FAIL() << e.getError() << " " << e.getMessage().c_str();
  }
  // Read only: the file is never written back.
  EXPECT_EQ(kitReadFile(dir.file("keys.p12")), before);
  EXPECT_NE(errorOf([&] { NTXContext({dir.file("keys.p12"), kdbBuf("wrong")}); }), 0);
  EXPECT_EQ(errorOf([&] { NTXContext({dir.file("none.p12"), kdbBuf("p12-pw")}); }), NTXDB_ERR_DB_NOT_EXIST);
}

// The SSLv2 record ciphers over a context's provider: in place, chained from record to
// record, and the kinds without a cipher.
TEST(ContextSSLv2Ciphers, InPlaceChainedAndUnknownKinds) {
  KdbFixture f;
  NTXContext ctx({f.base + ".kdb", kdbBuf("kdb-pw")});
  const unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  unsigned char iv[16];
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0x30 + i);
  SSL_C_Context* w = SSL_C_Create_Context(nullptr, key, 16, iv, 16);
  SSL_C_Context* r = SSL_C_Create_Context(nullptr, key, 16, iv, 16);
  unsigned char data[32], buf[32];
  for (int i = 0; i < 32; ++i) data[i] = buf[i] = static_cast<unsigned char>(i * 3);
  ASSERT_EQ(SSL_C_commonEncrypt(&ctx, 5, w, 16, buf, buf), 0);
  ASSERT_EQ(SSL_C_commonEncrypt(&ctx, 5, w, 16, buf + 16, buf + 16), 0);
  EXPECT_EQ(w->algorithmMade, 1);
  // The same as one pass over both blocks.
  KRYContext whole(SSLBulk::AES_CBC, SSLBytes(key, key + 16), SSLBytes(iv, iv + 16), true, ctx.provider());
  EXPECT_EQ(whole.update(data, 32), SSLBytes(buf, buf + 32));
  ASSERT_EQ(SSL_C_commonDecrypt(&ctx, 5, r, 32, buf, buf), 0);
  EXPECT_EQ(SSLBytes(buf, buf + 32), SSLBytes(data, data + 32));
  // Part of a block does not come back whole.
  EXPECT_EQ(SSL_C_commonEncrypt(&ctx, 5, w, 10, buf, buf), -99);
  SSL_C_Context* other = SSL_C_Create_Context(nullptr, key, 16, iv, 16);
  const int32_t unsupported =
      cms_exceptionToError(NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "x"));
  EXPECT_EQ(SSL_C_commonEncrypt(&ctx, 6, other, 16, buf, buf), unsupported);
  EXPECT_EQ(other->algorithmMade, 0);
  SSL_C_Destroy_Context(nullptr, other);
  SSL_C_Destroy_Context(nullptr, w);
  SSL_C_Destroy_Context(nullptr, r);
}

// Triple DES is always the three-key form: a 24-byte key encrypts and decrypts, a
// 16-byte one is refused by the factory.
TEST(KRYContextTripleDes, OnlyTheThreeKeyFormIsMade) {
  SSLBytes key(24), iv(8, 0x11);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x40 + 7 * i);
  const SSLBytes data(16, 0x5a);
  KRYContext enc(SSLBulk::DES3_CBC, key, iv, true, nullptr);
  const SSLBytes sealed = enc.update(data.data(), data.size());
  EXPECT_NE(sealed, data);
  KRYContext dec(SSLBulk::DES3_CBC, key, iv, false, nullptr);
  EXPECT_EQ(dec.update(sealed.data(), sealed.size()), data);
  for (bool encrypt : {true, false}) {
    int code = 0;
    try {
      KRYContext two(SSLBulk::DES3_CBC, SSLBytes(key.begin(), key.begin() + 16), iv, encrypt, nullptr);
    } catch (const NTXException& e) {
      code = e.getError();
    }
    EXPECT_EQ(code, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED) << (encrypt ? "encryptor" : "decryptor");
  }
}

}  // namespace
