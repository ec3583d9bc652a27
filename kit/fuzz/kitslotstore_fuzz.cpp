// The slot data store, the PKCS#11 certificate source and the slot trust points over a
// slot whose objects come from the input.  The first byte, when not 255, is the number
// of slot calls after which the slot fails (a token error); then objects follow, each
// a kind byte (bit 0: a key-and-certificate pair, else a certificate), a one-byte
// label length and the label, a two-byte (big-endian) DER length and the certificate
// DER, and for a pair a two-byte length and its key reference record.  The store must
// list every object, the source and the trust points at most the certificates, and
// nothing may fail otherwise than by a kit exception.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fake_stores.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11datasource.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslottrustpoints.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool take(size_t k, std::string& out) {
    if (k > n) return false;
    out.assign(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return true;
  }
  bool length(size_t bytes, size_t& out) {
    if (bytes > n) return false;
    out = 0;
    for (size_t i = 0; i < bytes; ++i) out = out << 8 | p[i];
    p += bytes;
    n -= bytes;
    return true;
  }
};

void readObjects(Reader& r, FakeContent& c) {
  while (r.n > 0 && c.certs.size() + c.pairs.size() < 16) {
    const uint8_t kind = r.p[0];
    ++r.p;
    --r.n;
    size_t labelLength = 0, derLength = 0, keyLength = 0;
    std::string label, der, key;
    if (!r.length(1, labelLength) || !r.take(labelLength, label) || !r.length(2, derLength) || !r.take(derLength, der))
      return;
    if (!(kind & 1)) {
      c.certs.push_back({der, label});
      continue;
    }
    if (!r.length(2, keyLength) || !r.take(keyLength, key)) return;
    c.pairs.push_back({der, label});
    c.pairKeys.push_back(key);
  }
}

void storeCase(FakeSlotManager& slot, const FakeContent& c, bool failing) {
  using DS = NTXDataStore;
  NTXSlotDataStore store(slot);
  store.isEmpty();
  size_t certs = 0, pairs = 0;
  std::unique_ptr<DS::Iterator> it(store.getCertIterator());
  while (std::unique_ptr<NTXCertItem> item{store.getNextCertItem(*it)}) ++certs;
  std::unique_ptr<DS::Iterator> pit(store.getKeyCertIterator());
  while (std::unique_ptr<NTXKeyCertItem> item{store.getNextKeyCertItem(*pit)}) {
    ++pairs;
    // What a caller does with a pair: its key reference and its certificate.
    try {
      const NTXPKCS11ASNKeyRecord record(item->getKey().getKeyBlob());
      std::ostringstream dump;
      record.dump(dump);
    } catch (const NTXException&) {
    }
    try {
      NTXASNx509Certificate cert;
      item->getCertificate(cert);
    } catch (const NTXException&) {
    }
  }
  if (!failing && (certs != c.certs.size() || pairs != c.pairs.size())) __builtin_trap();
  std::unique_ptr<NTXCertItemContainer> all(store.getItems(DS::CERT_INDEX_ALL, NTXASNNull()));
  if (!failing && all->size() != c.certs.size()) __builtin_trap();
  if (!failing && store.getItemCount(DS::KEYCERT_INDEX_ALL, NTXASNNull()) != c.pairs.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  FakeContent c;
  Reader r{data + 1, size - 1};
  readObjects(r, c);
  const bool failing = data[0] != 255;
  FakeSlotManager slot(c);
  c.throwFrom = failing ? data[0] : -1;
  try {
    storeCase(slot, c, failing);
  } catch (const NTXException&) {
    if (!failing) __builtin_trap();
  }
  c.throwFrom = failing ? data[0] : -1;
  // The source keeps what it got before a failure: never more than the slot holds.
  NTXPKCS11DataSource source(slot.duplicate());
  std::unique_ptr<NTXASNCertificateContainer> found(source.getCACertificates(NTXASNx500Name()));
  if (found->size() > c.certs.size()) __builtin_trap();
  c.throwFrom = failing ? data[0] : -1;
  try {
    NTXSlotTrustPoints points(slot, nullptr);
    std::unique_ptr<NTXASNCertificateContainer> anchors(points.getCACertificates(NTXASNx500Name()));
    if (anchors->size() > c.certs.size()) __builtin_trap();
  } catch (const NTXException&) {
  }
  return 0;
}
