#include "kit/ssl/sslcontext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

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

}  // namespace

NTXDataStore* NTXContext::openKeyStore(const std::string& file, const NTXBuffer& password) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "NTXContext::openKeyStore");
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
  std::unique_ptr<NTXTrustPoints> trust;
  std::unique_ptr<NTXMemoryDataSource> intermediates;
  NTXDataSourceSet trustSet, certSet, crlSet;
};

NTXContext::NTXContext(const KeyStoreSettings& settings) : d_sources(new Sources) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_SSL, "NTXContext::ctor");
  d_store.reset(openKeyStore(settings.keyringFile, settings.password));

  NTXASNCertificateContainer* untrusted = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  d_sources->intermediates.reset(new NTXMemoryDataSource(untrusted, nullptr));
  d_sources->trust.reset(new NTXTrustPoints(*d_store));
  d_sources->trustSet.insert(d_sources->trust.get());
  d_sources->certSet.insert(d_sources->intermediates.get());

  std::unique_ptr<NTXDataStore::Iterator> keys(d_store->getKeyCertIterator());
  while (NTXKeyCertItem* raw = d_store->getNextKeyCertItem(*keys)) {
    std::unique_ptr<NTXKeyCertItem> item(raw);
    NTXOwnKeyEntry entry{item->getLabelAsString().c_str(), *item, item->getCertificateDER(), {}, 0};
    d_ownKeys.push_back(std::move(entry));
  }

  std::unique_ptr<NTXDataStore::Iterator> certs(d_store->getCertIterator());
  while (NTXCertItem* raw = d_store->getNextCertItem(*certs)) {
    std::unique_ptr<NTXCertItem> item(raw);
    if (!item->isTrusted()) {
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

  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  d_validation.reset(new NTXVALManager(list, NTXVALManager::OWNER));
  d_params.reset(new NTXVALMethod::X509(&d_sources->trustSet, &d_sources->certSet, &d_sources->crlSet, nullptr));
  const OcspSettings& o = settings.ocsp;
  d_params->ocspEnable = o.enable;
  d_params->ocspNonceCheck = o.nonceCheck;
  // A nonce can only be checked when one was sent.
  d_params->ocspNonceGeneration = o.nonceGeneration || o.nonceCheck;
  if (o.nonceSize != 0) d_params->ocspNonceSize = o.nonceSize;
  if (!o.url.empty()) d_params->ocspURL = NTXBuffer(o.url.data(), o.url.size());
  if (o.enable) d_params->ocspClient = new NTXOcspClient(static_cast<int>(o.maxResponseSize), o.viaPost, o.timeout);
  list->set.insert(NTXValidator::create(*d_params));
  for (NTXOwnKeyEntry& entry : d_ownKeys) {
    NTXASNx509Certificate cert;
    entry.item.getCertItem().getCertificate(cert);
    NTXValidator::ChainResult built = d_validation->buildCertificateChain(cert, nullptr);
    std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
    entry.chainStatus = built.rc;
    if (built.rc != 0 || !chain) {
      if (entry.chainStatus == 0) entry.chainStatus = -1;
      continue;
    }
    for (uint64_t i = 0; i < chain->size(); ++i) entry.chain.push_back(NTXASNUtility::getDEREncoding(*(*chain)[i]));
  }
}

NTXContext::~NTXContext() {
  // The validators and parameters before the sources they reach.
  d_validation.reset();
  d_params.reset();
  d_sources.reset();
}

const NTXOwnKeyEntry* NTXContext::findOwnKey(const std::string& label) const {
  for (const NTXOwnKeyEntry& e : d_ownKeys)
    if (e.label == label) return &e;
  return nullptr;
}
