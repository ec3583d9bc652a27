// The PKCS#12 store over a buffer: the input is the DER of an AuthenticatedSafe, which
// the harness puts into a PFX with a correct SHA-1 MAC under the fixed password "fuzz"
// (as the PFX target does), so the input gets past the MAC check.  Iteration counts
// above 2048 are refused (the limit is lowered to keep runs short).  An accepted store
// is listed by every kind, each item looked up by its label, exported, and the export
// opened again: it must list the same items.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit_crx_fuzz.h"

namespace {

const NTXASNOID::Type kRc4 = NTXASNOID::PKCS12pbeWithSHA1And128BitRC4;

NTXBuffer password() { return NTXBuffer(reinterpret_cast<const unsigned char*>("fuzz"), 4ul); }

NTXBuffer widePassword() {
  const unsigned char wide[] = {0, 'f', 0, 'u', 0, 'z', 0, 'z', 0, 0};
  return NTXBuffer(sizeof wide, wide);
}

std::string bytes(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

std::unique_ptr<NTXASNUTF8String> utf8(const std::string& text) {
  std::unique_ptr<NTXASNUTF8String> s(new NTXASNUTF8String);
  s->set_value(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
  return s;
}

// Every item of the store with its bytes, and what a look-up by its label finds.
std::string listing(NTXP12DataStore& store) {
  using DS = NTXDataStore;
  std::string out;
  std::unique_ptr<DS::Iterator> certs(store.getCertIterator());
  while (std::unique_ptr<NTXCertItem> c{store.getNextCertItem(*certs)}) {
    const std::string label = c->getLabelAsString().c_str();
    out += "cert " + label + " " + bytes(c->getCertificateDER()) + "\n";
    std::unique_ptr<NTXCertItem> found(store.getItem(DS::CERT_INDEX_LABEL, *utf8(label)));
    out += found ? "found\n" : "-\n";
  }
  std::unique_ptr<DS::Iterator> pairs(store.getKeyCertIterator());
  while (std::unique_ptr<NTXKeyCertItem> p{store.getNextKeyCertItem(*pairs)}) {
    const std::string label = p->getLabelAsString().c_str();
    out += "pair " + label + " " + bytes(p->getCertificateDER()) + " " + bytes(p->getKey().getKeyBlob()) + "\n";
    std::unique_ptr<NTXKeyCertItem> found(store.getItem(DS::KEYCERT_INDEX_LABEL, *utf8(label)));
    out += found ? "found\n" : "-\n";
  }
  std::unique_ptr<DS::Iterator> requests(store.getKeyCertReqIterator());
  while (std::unique_ptr<NTXKeyCertReqItem> r{store.getNextKeyCertReqItem(*requests)})
    out += "request " + std::string(r->getLabelAsString().c_str()) + " " + bytes(r->getSubjectName()) + "\n";
  out += "count " + std::to_string(store.getItemCount(DS::CERT_INDEX_ALL, NTXASNNull())) + " " +
         std::to_string(store.getItemCount(DS::KEYCERT_INDEX_ALL, NTXASNNull())) + "\n";
  std::unique_ptr<DS::Iterator> crls(store.getCrlIterator());
  if (std::unique_ptr<NTXCrlItem>(store.getNextCrlItem(*crls))) __builtin_trap();  // the format holds none
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  static const bool ready = [] {
    crxFuzzProvider();
    NTXKRYUtility::setIterationLimit(2048);
    return true;
  }();
  (void)ready;
  NTXASNPFX pfx;
  if (pfx.version.set_value(3l) || pfx.authSafe.contentType.set_value(NTXASNOID::VALUE_PKCS7DataID, 7) ||
      pfx.authSafe.content.inner.select(0) ||
      pfx.authSafe.content.inner.data.set_value(data, static_cast<unsigned>(size)) ||
      pfx.macData.macSalt.set_value(reinterpret_cast<const unsigned char*>("saltsalt"), 8) ||
      pfx.macData.mac.digestAlgorithm.algorithm.set_value(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6))
    __builtin_trap();
  const NTXBuffer key = pfx.computeP12Key(widePassword(), 3, 20);
  const NTXBuffer mac =
      NTXKRYUtility::digestData_SHA1(key.get(), NTXASNCBuffer(data, static_cast<unsigned>(size)), nullptr);
  if (pfx.macData.mac.digest.set_value(mac.getValue(), mac.getLength())) __builtin_trap();
  const NTXBuffer file = NTXASNUtility::getDEREncoding(pfx);

  std::string first;
  NTXBuffer exported;
  try {
    NTXASNBuffer in;
    in.append(reinterpret_cast<const char*>(file.getValue()), static_cast<unsigned>(file.getLength()));
    NTXP12DataStore store(password(), kRc4, in, true);
    first = listing(store);
    store.write(exported, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC);
  } catch (const NTXException&) {
    return 0;  // refused with the kit's code and message
  }
  // A store of no bags writes no bytes, which hold no PFX to read back.
  if (exported.getLength() == 0) {
    NTXP12DataStore none(password(), kRc4);
    if (listing(none) != first) __builtin_trap();
    return 0;
  }
  NTXASNBuffer again;
  again.append(reinterpret_cast<const char*>(exported.getValue()), static_cast<unsigned>(exported.getLength()));
  NTXP12DataStore back(password(), kRc4, again, true);
  if (listing(back) != first) __builtin_trap();
  return 0;
}
