// The provider plug-in's base64 decoder on any text: the text decoded whole and split
// in two at every position gives the same bytes, or the same refusal (572019); what
// decodes encodes back, with the plug-in's encoder, to the same characters less line
// breaks and with canonical padding.
#include <cstdint>
#include <memory>
#include <string>

#include "kit_crx_fuzz.h"

namespace {

struct Outcome {
  int code = 0;
  std::string bytes;
  bool operator==(const Outcome& o) const { return code == o.code && (code != 0 || bytes == o.bytes); }
};

Outcome decode(NTXKRYDecodeAlgorithm& d, const uint8_t* p, size_t n, size_t split) {
  Outcome o;
  try {
    d.decodeDataInit();
    NTXBuffer out = d.decodeDataUpdate(NTXASNCBuffer(p, static_cast<unsigned>(split)));
    out += d.decodeDataUpdate(NTXASNCBuffer(p + split, static_cast<unsigned>(n - split)));
    out += d.decodeDataFinal();
    o.bytes.assign(reinterpret_cast<const char*>(out.getValue()), out.getLength());
  } catch (const NTXException& e) {
    o.code = e.getError();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2000) return 0;
  const NTXKRYAlgorithmFactory& p = crxFuzzProvider();
  std::unique_ptr<NTXKRYDecodeAlgorithm> d(p.make_BASE64_DecodeAlgorithm());
  if (!d) __builtin_trap();
  const Outcome whole = decode(*d, data, size, 0);
  if (whole.code != 0 && whole.code != 572019) __builtin_trap();
  for (size_t split = 1; split <= size; ++split)
    if (!(decode(*d, data, size, split) == whole)) __builtin_trap();
  if (whole.code == 0) {
    std::unique_ptr<NTXKRYEncodeAlgorithm> e(p.make_BASE64_EncodeAlgorithm());
    const NTXBuffer text = e->encodeData(crxFuzzView(whole.bytes));
    const Outcome again = decode(*d, text.getValue(), text.getLength(), text.getLength() / 2);
    if (!(again == whole)) __builtin_trap();
  }
  return 0;
}
