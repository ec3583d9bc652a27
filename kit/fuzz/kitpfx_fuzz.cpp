// Decoding a PKCS#12 file: the input is the DER of an AuthenticatedSafe, which the
// harness puts into a PFX with a correct SHA-1 MAC (one round) under the fixed
// password "fuzz", so the input gets past the MAC check.  Iteration counts above 2048
// are refused (the limit is lowered to keep runs short).  What an accepted input
// yields encodes under the same password (three-key triple DES) and decodes to the
// same blobs.
#include <cstdint>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit_crx_fuzz.h"
#include "kit_pfx.h"

namespace {

const char kPassword[] = "fuzz";

NTXBuffer widePassword() {
  const unsigned char wide[] = {0, 'f', 0, 'u', 0, 'z', 0, 'z', 0, 0};
  return NTXBuffer(sizeof wide, wide);
}

std::string blobs(const NTXASNPFX& p) {
  const KitPfxBlobs lists(p);
  std::string out;
  for (const NTXASNObjectContainer* c : {static_cast<const NTXASNObjectContainer*>(&lists.certs),
                                         static_cast<const NTXASNObjectContainer*>(&lists.keys),
                                         static_cast<const NTXASNObjectContainer*>(&lists.shrouded)}) {
    out += "|";
    for (uint64_t i = 0; i < c->size(); ++i) {
      const NTXBuffer der = NTXASNUtility::getDEREncoding(*(*c)[i]);
      out.append(reinterpret_cast<const char*>(der.getValue()), der.getLength());
    }
  }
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

  NTXASNPFX decoded;
  int rc = -1;
  try {
    rc = decoded.decode(kPassword, file.get());
  } catch (const NTXException&) {
    return 0;
  }
  if (rc != 0) return 0;
  const std::string first = blobs(decoded);
  NTXBuffer again;
  try {
    decoded.encode(kPassword, again, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC);
  } catch (const NTXException&) {
    return 0;  // a blob the encoder cannot write back
  }
  if (first == "|||") return 0;
  NTXASNPFX back;
  if (back.decode(kPassword, again.get()) != 0 || blobs(back) != first) __builtin_trap();
  return 0;
}
