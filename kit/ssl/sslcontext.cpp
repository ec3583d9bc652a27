#include "kit/ssl/sslcontext.h"
#include "kit/ssl/ssldatasrc.h"
#include "kit/ssl/sslkey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit/core/val/ntxtrustpointcache.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/ssl/sslsidcache.h"
#include "kit/ssl/sslcms.h"

namespace {
// A client of HTTP distribution points with the given limit and time-out and the
// environment's proxy.
NTXHttpCRLClient* cdpClient(const NTXContext::KeyStoreSettings& settings, long maxResponseSize, int timeout) {
  std::unique_ptr<NTXHttpCRLClient> client(new NTXHttpCRLClient(static_cast<int>(maxResponseSize), timeout));
  if (!settings.httpProxy.empty())
    client->setProxy(settings.httpProxy.c_str(), static_cast<unsigned>(settings.httpProxyPort));
  return client.release();
}

// The HTTP distribution-point source: a client of fixed limit and time-out, cached when
// an HTTP CRL cache size is set.
NTXHttpDataSource* distributionPointSource(const NTXContext::KeyStoreSettings& settings) {
  NTXHttpCRLClient* http = cdpClient(settings, 204800, 30);
  if (settings.httpCrlCacheSize != 0)
    return new NTXHttpDataSource(http, true, static_cast<unsigned>(settings.httpCrlCacheSize));
  return new NTXHttpDataSource(http, false, static_cast<unsigned>(NTXCRLCacheManager::defaultCacheSize));
}

// A validation method's OCSP and distribution-point settings; cache is shared (not owned).
void setRevocationOptions(NTXVALMethod::X509& m, const NTXContext::KeyStoreSettings& settings, NTXOcspCache* cache) {
  const NTXContext::OcspSettings& o = settings.ocsp;
  m.ocspEnable = o.enable;
  m.ocspNonceCheck = o.nonceCheck;
  // A nonce can only be checked when one was sent.
  m.ocspNonceGeneration = o.nonceGeneration || o.nonceCheck;
  if (o.nonceSize != 0) m.ocspNonceSize = o.nonceSize;
  if (!o.url.empty()) m.ocspURL = NTXBuffer(o.url.data(), o.url.size());
  if (o.enable) m.ocspClient = new NTXOcspClient(static_cast<int>(o.maxResponseSize), o.viaPost, o.timeout);
  m.crlHttpClient = cdpClient(settings, settings.cdpMaxResponseSize, settings.cdpTimeout);
  m.ocspCache = cache;
  m.uriCdpDisable = settings.uriCdpDisable;
  if (m.isKindOf("NTXVALMethod::PKIX")) m.allowNonCriticalBasicConstraints = settings.allowNonCriticalBasicConstraints;
}
}  // namespace

namespace {

// Compares without stopping at the first difference.
bool ssl_equalBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  unsigned char d = 0;
  for (std::size_t i = 0; i < n; ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

bool endsWith(const std::string& s, const char* ext) {
  const std::string e(ext);
  if (s.size() < e.size()) return false;
  std::string tail = s.substr(s.size() - e.size());
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == e;
}

// The whole file; a missing one throws the stores' "does not exist" code.
NTXBuffer readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      throw NTXException(NTX_SRC, __LINE__, NTXDB_ERR_DB_NOT_EXIST, NTXString(("Key file does not exist: " + path).c_str()));
    throw NTXException(NTX_SRC, __LINE__, NTXDB_ERR_DB_OPEN_FAILED, NTXString(("Unable to open key file: " + path).c_str()));
  }
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw NTXException(NTX_SRC, __LINE__, NTXDB_ERR_DB_READ_FAILED, NTXString(("Unable to read key file: " + path).c_str()));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return NTXBuffer(bytes.data(), bytes.size());
}

// An RFC 2253 text with its RDNs in the opposite order: the text reversed, then each
// RDN reversed back.  A separator is a comma that no backslash escapes.
std::string otherRdnOrder(const std::string& text) {
  const char* t = text.c_str();
  const std::size_t n = std::strlen(t);
  std::vector<char> reversed(n + 1), out(n + 1);
  reverseString(reversed.data(), t);
  std::vector<std::size_t> cuts;  // separators, as places in the reversed text
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i] == '\\') {
      ++i;
      continue;
    }
    if (t[i] == ',') cuts.insert(cuts.begin(), n - 1 - i);
  }
  cuts.push_back(n);
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    const std::string rdn(reversed.data() + start, cut - start);
    reverseString(out.data() + start, rdn.c_str());
    if (cut < n) out[cut] = ',';
    start = cut + 1;
  }
  return std::string(out.data(), n);
}

}  // namespace

// The file whose changes end the kept trust points ("" for a store read whole).
std::string NTXContext::storeFileName(const std::string& file) {
  if (endsWith(file, ".p12") || endsWith(file, ".pfx")) return "";
  const std::string name = endsWith(file, ".kdb") ? file : file + ".kdb";
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? name : full.string();
}

NTXDataStore* NTXContext::openKeyStore(const std::string& file, const NTXBuffer& password) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "NTXContext::openKeyStore");
  // No walk of a Windows certificate store (CSP stores per manager, a CNG key reference
  // for the own key): it needs the Windows CSP and CNG store plug-ins, which this
  // platform does not have.
  if (endsWith(file, ".p12") || endsWith(file, ".pfx")) {
    const NTXBuffer bytes = readWholeFile(file);
    NTXASNBuffer pfx;
    pfx.set(bytes.getValue(), bytes.getLength());
    // Read-only: the context never writes the user's file back.
    return new NTXP12DataStore(password, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, pfx, true);
  }
  const std::string base = endsWith(file, ".kdb") ? file.substr(0, file.size() - 4) : file;
  NTXDBConnectInfo::FILE info(NTXConstString(base.c_str()), password.get(), NTXDBConnectInfo::OPEN,
                              NTXDBConnectInfo::READ_ONLY, nullptr);
  std::unique_ptr<NTXDBManager> manager(NTXDBManager::connectDB(info));
  return new NTXDBDataStore(*manager, password);
}

// The data sources the validators reach; they live as long as the context.
struct NTXContext::Sources {
  std::unique_ptr<NTXDataSource> trust;
  std::unique_ptr<NTXMemoryDataSource> intermediates;
  std::unique_ptr<NTXHttpDataSource> http;
  std::unique_ptr<NTXOcspCache> ocspCache;  // the methods' OCSP answers; none without a size
  NTXDataSourceSet trustSet, certSet, crlSet;
};

NTXContext::NTXContext(const KeyStoreSettings& settings) : d_sources(new Sources) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "NTXContext::ctor");
  attachProviders(settings);
  d_passwordSalt = NTXKRYUtility::generateRandomData(16, nullptr, d_factory.get());
  {
    std::string salted(reinterpret_cast<const char*>(d_passwordSalt.getValue()), d_passwordSalt.getLength());
    salted.append(reinterpret_cast<const char*>(settings.password.getValue()), settings.password.getLength());
    d_passwordDigest = NTXKRYUtility::digestData_SHA256(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(salted.data()), salted.size()), nullptr);
    explicit_bzero(salted.data(), salted.size());
  }
  const ntx_sid_cache_callbacks& app = settings.applicationCache;
  if (app.getCallback && app.putCallback && app.deleteCallback && app.freeCallback)
    d_cache.reset(new SSLCallbackSidCache(app, settings.v2Timeout, settings.v3Timeout));
  else
    d_cache.reset(new NTXSIDCacheManager(settings.v2CacheSize, settings.v2Timeout, settings.v3CacheSize,
                                         settings.v3Timeout));
  if (!settings.keyringFile.empty()) d_store.reset(openKeyStore(settings.keyringFile, settings.password));
  openToken(settings);
  if (!d_store && !d_tokenStore)
    throw NTXException(NTX_SRC, __LINE__, NTXDB_ERR_DB_NOT_EXIST, NTXString("No key store was named"));

  std::unique_ptr<NTXASNCertificateContainer> untrusted(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  if (d_store) {
    // The file's trust points are kept between validations while the file stays the same.
    std::unique_ptr<NTXTrustPoints> points(new NTXTrustPoints(*d_store));
    const std::string stampFile = storeFileName(settings.keyringFile);
    // The cache owns the trust points from its first statement on.
    d_sources->trust.reset(new NTXTrustPointCache(points.release(), stampFile));
  } else {
    // A token can change under us: asked afresh each time.
    d_sources->trust.reset(new NTXTrustPoints(*d_tokenStore));
  }
  d_sources->trustSet.insert(d_sources->trust.get());

  for (NTXDataStore* store : {d_store.get(), d_tokenStore.get()}) {
    if (!store) continue;
    std::unique_ptr<NTXDataStore::Iterator> keys(store->getKeyCertIterator());
    while (NTXKeyCertItem* raw = store->getNextKeyCertItem(*keys)) {
      std::unique_ptr<NTXKeyCertItem> item(raw);
      NTXOwnKeyEntry entry{item->getLabelAsString().c_str(), *item, item->getCertificateDER()};
      d_ownKeys.push_back(std::move(entry));
    }
    std::unique_ptr<NTXDataStore::Iterator> certs(store->getCertIterator());
    while (NTXCertItem* raw = store->getNextCertItem(*certs)) {
      std::unique_ptr<NTXCertItem> item(raw);
      if (!item->isTrusted() || store != (d_store ? d_store.get() : d_tokenStore.get())) {
        std::unique_ptr<NTXASNx509Certificate> cert(new NTXASNx509Certificate);
        item->getCertificate(*cert);
        untrusted->push_back(cert.release());
        continue;
      }
      NTXASNx509Certificate cert;
      item->getCertificate(cert);
      const NTXBuffer name = NTXASNUtility::getDEREncoding(cert.tbsCertificate.subject);
      const unsigned n = name.getLength();
      if (n > 0xFFFF || d_caNames.size() + 2 + n > 0xFFFF) continue;  // the wire list holds at most 64K
      d_caNames.push_back(static_cast<unsigned char>(n >> 8));
      d_caNames.push_back(static_cast<unsigned char>(n & 0xFF));
      d_caNames.insert(d_caNames.end(), name.getValue(), name.getValue() + n);
    }
  }
  // The memory source indexes its certificates when it is made: after the walk.
  d_sources->intermediates.reset(new NTXMemoryDataSource(untrusted.release(), nullptr));
  d_sources->certSet.insert(d_sources->intermediates.get());
  connectLdap(settings);
  // CRLs at HTTP distribution points, after the directories.
  d_sources->http.reset(distributionPointSource(settings));
  d_sources->crlSet.insert(d_sources->http.get());

  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  d_validation.reset(new NTXVALManager(list, NTXVALManager::OWNER));
  // The native method, then the RFC 5280 one; the RFC 5280 one alone with 422.
  if (settings.pkix)
    d_params.reset(new NTXVALMethod::PKIX(&d_sources->trustSet, &d_sources->certSet, &d_sources->crlSet, nullptr));
  else
    d_params.reset(new NTXVALMethod::X509(&d_sources->trustSet, &d_sources->certSet, &d_sources->crlSet, nullptr));
  if (!settings.pkix)
    d_pkixParams.reset(new NTXVALMethod::PKIX(&d_sources->trustSet, &d_sources->certSet, &d_sources->crlSet, nullptr));
  if (settings.ocspCacheSize != 0)
    d_sources->ocspCache.reset(new NTXOcspCache(static_cast<unsigned long>(settings.ocspCacheSize)));
  NTXVALMethod::X509* const methods[] = {d_params.get(), d_pkixParams.get()};
  for (NTXVALMethod::X509* m : methods) {
    if (!m) continue;
    setRevocationOptions(*m, settings, d_sources->ocspCache.get());
    list->set.insert(NTXValidator::create(*m));
  }
  // One key record per own key (capacity 20, step 10) over the context's validation.
  d_keyRecords.reset(new NTXKeyVector(20, 10));
  for (std::size_t i = 0; i < d_ownKeys.size(); ++i) {
    std::unique_ptr<NTXKeyRecord> record(new NTXKeyRecord(d_ownKeys[i].item, d_ownKeys[i].label.c_str()));
    record->init_dataStore(d_validation.get(), d_factory.get());
    (*d_keyRecords)[static_cast<int32_t>(i)] = record.release();
  }
}

void NTXContext::attachProviders(const KeyStoreSettings& settings) {
  d_factory.reset(new NTXKRYCompositeAlgorithmFactory);
  switch (settings.baseCrypto) {
    case 546:
      d_factory->attachImpl(NTXKRYAttachInfo::BSAFE(false));
      break;
    case 547:
      d_factory->attachImpl(NTXKRYAttachInfo::CRX(false, settings.fips, false, settings.prng, settings.trng,
                                                  settings.aesniDisable));
      break;
    default:
      if (settings.fips)
        d_factory->attachImpl(NTXKRYAttachInfo::CRX(false, true, false, settings.prng, settings.trng,
                                                    settings.aesniDisable));
      else
        d_factory->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, settings.prng, settings.trng, settings.aesniDisable));
  }
}

// The token's slot, its provider and its store; the PIN logs the store in.
void NTXContext::openToken(const KeyStoreSettings& settings) {
  if (settings.pkcs11Module.empty() || settings.tokenLabel.empty()) return;
  d_pkcs11.reset(NTXPKCS11Manager::connectPKCS11(NTXString(settings.pkcs11Module.c_str())));
  std::vector<unsigned long> ids;
  d_pkcs11->getSlotIds(ids);
  unsigned long slotId = 0;
  for (unsigned long id : ids) {
    std::unique_ptr<NTXSlotManager> s(d_pkcs11->getSlotManager(id, 0));
    if (s->isTokenPresent() && std::string(s->getLabel().c_str()) == settings.tokenLabel) {
      d_slot = std::move(s);
      slotId = id;
      break;
    }
  }
  if (!d_slot)
    throw NTXPKCS11Exception(NTX_SRC, __LINE__, NTXPKCS11_ERR_TOKEN_NOT_PRESENT,
                             NTXString(("No token labelled " + settings.tokenLabel).c_str()));
  d_tokenStore.reset(new NTXSlotDataStore(*d_slot));
  if (settings.tokenPassword.getLength() != 0) d_tokenStore->login(settings.tokenPassword);
  // The token's keys work only through its provider, so it is attached whatever the
  // accelerator switches say; they choose only which other work goes to the token.
  NTXKRYAttachInfo::PKCS11 info(NTXString(settings.pkcs11Module.c_str()), slotId, settings.tokenPassword);
  info.setAccelMode(settings.tokenSymmetric, settings.tokenDigest, settings.tokenRandom, settings.tokenPublicKeyGen);
  d_factory->attachImpl(info);
}

// One directory source per listed server, in list order, behind one fail-over source
// that is the validation's CRL source.
void NTXContext::connectLdap(const KeyStoreSettings& settings) {
  std::vector<NTXDataSource*> connected;
  // Sources not yet handed to the fail-over source go with a failure.
  struct Owned {
    std::vector<NTXDataSource*>& sources;
    ~Owned() {
      for (NTXDataSource* s : sources) delete s;
    }
  } owned{connected};
  if (settings.ldapInit && !settings.ldap.empty())
    d_ldapAgent.reset(new NTXLDAPInitCallBackAgent(settings.ldapInit, settings.ldapInitEnvironment));
  for (const LdapServer& e : settings.ldap) {
    if (e.server.empty()) break;
    if (e.version != 2 && e.version != 3)
      throw NTXException(NTX_SRC, __LINE__, 571002, NTXString("ldapInfoPtr->version"));
    try {
      const NTXDIRConnectInfo::LDAP info(
          NTXConstString(e.server.c_str()), e.port, NTXConstString(e.user.c_str()), e.password.get(),
          NTXConstString(e.driverPath.c_str()), d_ldapAgent.get(),
          e.version == 3 ? NTXDIRConnectInfo::LDAP_V3 : NTXDIRConnectInfo::LDAP_V2, NTXDIRConnectInfo::LDAP_ERRORS_ALL);
      NTXDIRManager* manager = NTXDIRManager::connectDIR(info);
      std::unique_ptr<NTXDataSource> source(new NTXDIRDataSource(manager));
      connected.push_back(source.get());
      source.release();
      // Whether the server answers now goes to the trace only: the fail-over source
      // reconnects later.
      const std::string where = "LDAP server " + e.server + ":" + std::to_string(e.port);
      try {
        const bool answered = manager->validateConnection();
        ntxdiag_text(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__,
                     (where + (answered ? " connection succeeded" : " connection failed")).c_str());
      } catch (const NTXException& x) {
        ntxdiag_text(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__,
                     (where + " connection failed: " + std::to_string(x.getError())).c_str());
      }
    } catch (const NTXException&) {
      ntxdiag_text(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, NTX_SRC, __LINE__,
                   ("LDAP server not connected: " + e.server).c_str());
    }
  }
  if (connected.empty() && settings.ldapRequired)
    throw NTXException(NTX_SRC, __LINE__, 576002, NTXString("No LDAP server available"));
  // Nothing connected and nothing required: no directory source. The fail-over source
  // refuses an empty list, so building it would fail every init without a reachable server.
  if (connected.empty()) return;
  d_ldapConnected = connected.size();
  d_ldapSources.emplace_back(new LDAPDataSource(&connected, settings.ldapReconnectionPeriod));
  // The validation asks the cache when there is one; the cache keeps its own duplicate.
  if (NTXDataSource* cache = crlCacheOver(*d_ldapSources.back(), settings)) d_ldapSources.emplace_back(cache);
  d_sources->crlSet.insert(d_ldapSources.back().get());
}

NTXDataSource* NTXContext::crlCacheOver(NTXDataSource& directory, const KeyStoreSettings& settings) {
  if (settings.crlCacheLifetime == 0 && settings.crlCacheSize == 0) return nullptr;
  return new NTXCRLCacheManager(directory, static_cast<unsigned long>(settings.crlCacheLifetime),
                                static_cast<unsigned long>(settings.crlCacheSize));
}

int NTXContext::certDataOf(const NTXOwnKeyEntry& entry, CertDataElement** out, int* count) {
  std::lock_guard<std::mutex> lock(d_certDataLock);  // connections ask at once
  auto it = d_certData.find(&entry);
  if (it == d_certData.end()) {
    CertDataElement* array = nullptr;
    int n = 0;
    const int rc = cms_getNewCertData(entry.certificateDER.getValue(), entry.certificateDER.getLength(), &array, &n,
                                      d_factory.get());
    if (rc != 0) return rc;
    it = d_certData.emplace(&entry, std::make_pair(array, n)).first;
  }
  *out = it->second.first;
  *count = it->second.second;
  return 0;
}

bool NTXContext::isStorePassword(const char* password) const {
  std::string salted(reinterpret_cast<const char*>(d_passwordSalt.getValue()), d_passwordSalt.getLength());
  salted.append(password ? password : "");
  const NTXBuffer digest = NTXKRYUtility::digestData_SHA256(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(salted.data()), salted.size()), nullptr);
  explicit_bzero(salted.data(), salted.size());
  return digest.getLength() == d_passwordDigest.getLength() &&
         ssl_equalBytes(digest.getValue(), d_passwordDigest.getValue(), digest.getLength());
}

NTXVALManager* NTXContext::makeConnectionManager(NTXValidator** validator) const {
  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  std::unique_ptr<NTXVALManager> m(new NTXVALManager(list, NTXVALManager::OWNER));
  NTXValidator* v = NTXValidator::create(*d_params);
  list->set.insert(v);
  if (d_pkixParams) list->set.insert(NTXValidator::create(*d_pkixParams));
  *validator = v;
  return m.release();
}

const NTXKRYAlgorithmFactory* NTXContext::provider() const { return d_factory.get(); }

bool NTXContext::selftestKRY() const { return NTXKRYUtility::selftestKRY(d_factory.get()); }

std::size_t NTXContext::ldapSourceCount() const { return d_ldapConnected; }

const NTXRSATempKeyPair& NTXContext::temporaryRSAKeyPair() {
  std::lock_guard<std::mutex> lock(d_tempKeyLock);
  if (!d_tempKey) d_tempKey.reset(new NTXRSATempKeyPair(provider(), 512));
  return *d_tempKey;
}

std::map<std::string, std::string> NTXContext::implementationMap() const {
  std::map<NTXString, NTXString> map;
  d_factory->getLastImplHandlerMap(map);
  std::map<std::string, std::string> out;
  for (const auto& e : map) out[e.first.c_str()] = e.second.c_str();
  return out;
}

std::vector<std::string> NTXContext::GetSupportedKeysList(const std::vector<std::string>& caNames) const {
  // The names come most significant RDN first; the records hold theirs the other way.
  StringList* wanted = nullptr;
  struct Release {
    StringList*& list;
    ~Release() { freeStringList(list); }
  } release{wanted};
  for (const std::string& ca : caNames) wanted = appendStringList(wanted, otherRdnOrder(ca).c_str());
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < d_ownKeys.size(); ++i) {
    const NTXKeyRecord* r = keyRecordOf(d_ownKeys[i]);
    if (r && r->initStatus == 0 && stringListsIntersect(r->chainSubjectNames, wanted) == 0)
      labels.push_back(d_ownKeys[i].label);
  }
  return labels;
}

NTXContext::~NTXContext() {
  // The key records, validators and parameters before the sources they reach.
  d_keyRecords.reset();
  d_validation.reset();
  d_params.reset();
  d_pkixParams.reset();
  d_sources.reset();
  d_ldapSources.clear();
  d_ldapAgent.reset();
  for (auto& e : d_certData) cms_freeNewCertData(e.second.first, e.second.second);
  d_tokenStore.reset();
  d_slot.reset();
  d_pkcs11.reset();
  d_store.reset();
}

const NTXKeyRecord* NTXContext::keyRecordOf(const NTXOwnKeyEntry& entry) const {
  if (!d_keyRecords || d_ownKeys.empty() || &entry < d_ownKeys.data() || &entry >= d_ownKeys.data() + d_ownKeys.size())
    return nullptr;
  return (*d_keyRecords)[static_cast<int32_t>(&entry - d_ownKeys.data())];
}

const NTXOwnKeyEntry* NTXContext::findOwnKey(const std::string& label) const {
  for (const NTXOwnKeyEntry& e : d_ownKeys)
    if (e.label == label) return &e;
  return nullptr;
}
