// A Certificate message's certificate_list: the input is the list (entries of a
// 3-byte length and DER).  A list that decodes encodes to bytes that decode to as
// many entries and encode the same again; with the last entry left out, one entry
// fewer (a single entry stays).  Every entry is asked for as a certificate and the
// minimum RSA key size tester runs over the list.
#include <cstdint>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslcertlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const NTXASNCBuffer in(data, static_cast<unsigned>(size));
  SSLCertificateList list;
  try {
    list.decode(in);
  } catch (const NTXException&) {
    return 0;
  }
  NTXBuffer out;
  list.encode(out);
  if ((list.getCount() == 0) != (out.getLength() == 0)) __builtin_trap();
  SSLCertificateList again;
  again.decode(out.get());
  if (again.getCount() != list.getCount()) __builtin_trap();
  NTXBuffer twice;
  again.encode(twice);
  if (twice.compare(out) != 0) __builtin_trap();
  again.includeLast = false;
  NTXBuffer cut;
  again.encode(cut);
  SSLCertificateList shorter;
  shorter.decode(cut.get());
  const int want = list.getCount() > 1 ? list.getCount() - 1 : list.getCount();
  if (shorter.getCount() != want) __builtin_trap();
  for (int i = 0; i < list.getCount(); ++i) {
    try {
      list.getCertificate(i);
    } catch (const NTXException&) {
    }
  }
  try {
    SSLCertificateMinRSAKeySizeTester tester(2048, in);
    const int verdict = tester.test();
    if (verdict != 0 && verdict != 1) __builtin_trap();
  } catch (const NTXException&) {
  }
  return 0;
}
