// CRXKRYDecodeAlgorithm: base64 decoding in the provider's own code.
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrycodec.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Decodes base64 one character at a time, turning each into its 6-bit value through a lookup table
// and emitting a byte as soon as its eight bits are known. The place within the quantum, the
// previous value and the padding seen live in members, so text may be cut anywhere between
// Updates. Final only checks that no quantum is open and resets nothing; Init must come before new
// text once padding has been read.
const unsigned char kInvalid = 99;

struct DecodeTable {
  unsigned char value[256];
  DecodeTable() {
    // Everything starts as invalid, then the 64 alphabet characters get their index: 'A' is 0, 'a'
    // 26, '0' 52, '/' 63. "=" stays invalid, so the decoder tests for it by character.
    for (unsigned char& v : value) v = kInvalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  }
};
const DecodeTable kTable;

[[noreturn]] void refuse(const char* text = "") {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_DECODE_FAILED, text);
}

}  // namespace

CRXKRYDecodeAlgorithm::CRXKRYDecodeAlgorithm(const CRXKRYAPI&, int selector)
    : d_selector(selector), d_previous(0), d_position(0), d_padding(0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::ctor");
  if (d_selector != 0) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}

CRXKRYDecodeAlgorithm::~CRXKRYDecodeAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::dtor");
}

bool CRXKRYDecodeAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecodeAlgorithm::isKindOf(name);
}
NTXString CRXKRYDecodeAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYDecodeAlgorithm::getClassName() { return "CRXKRYDecodeAlgorithm"; }

NTXBuffer CRXKRYDecodeAlgorithm::decodeData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::decodeData");
  // Drops a quantum left open by earlier Updates, which would otherwise shift the places of this
  // text.
  decodeDataInit();
  NTXBuffer out = decodeDataUpdate(data);
  out += decodeDataFinal();
  return out;
}

void CRXKRYDecodeAlgorithm::decodeDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::decodeDataInit");
  d_previous = 0;
  d_position = 0;
  d_padding = 0;
}

NTXBuffer CRXKRYDecodeAlgorithm::decodeDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::decodeDataUpdate");
  const unsigned n = data.length();
  // A quantum left open by the previous update completes here: three more bytes.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer((n / 4) * 3 + 3, NTXASN_ORDINARY));
  const unsigned char* p = data.data();
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    // Skipped before the state is touched, so a line break may fall inside a quantum.
    if (c == '\n' || c == '\r') continue;
    const unsigned char v = kTable.value[c];
    switch (d_position) {
      case 0:
        if (v >= 64) refuse();
        break;
      case 1:
        if (v >= 64) refuse();
        // "TWFu" has the values 19, 22, 5, 46. Here (19 << 2) | (22 >> 4) gives 77, 'M'; the third
        // place gives 353, cut by the cast to 97, 'a'; the fourth gives 366, cut to 110, 'n'. The
        // bits cut off went out with the byte before.
        out->append(static_cast<unsigned char>((d_previous << 2) | (v >> 4)));
        break;
      case 2:
        // d_padding can only be 2 here, from an earlier closed quantum. Text after the padding is
        // thus refused at its third character, or by Final if it stops sooner.
        if (d_padding != 0) refuse("Already reached the end of input");
        if (v < 64)
          out->append(static_cast<unsigned char>((d_previous << 4) | (v >> 2)));
        else if (c == '=')
          d_padding = 1;
        else
          refuse();
        break;
      default:
        if (v < 64) {
          // "=" at the third place ends the data: an alphabet character cannot follow.
          if (d_padding == 1) refuse();
          out->append(static_cast<unsigned char>((d_previous << 6) | v));
        } else if (c == '=') {
          // Closes both forms: "TWE=" has yielded two bytes by now, "TQ==" one.
          d_padding = 2;
        } else {
          refuse();
        }
        break;
    }
    // For "=" this stores kInvalid, which never reaches the output: after "=" at the third place
    // only another "=" is accepted.
    d_previous = v;
    d_position = (d_position + 1) % 4;
  }
  // Until this release the unique_ptr owns the buffer, so a refusal midway frees it along with the
  // bytes decoded in this call.
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYDecodeAlgorithm::decodeDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYDecodeAlgorithm::decodeDataFinal");
  // "=" counts as a place too: "TQ=" stops at position 3 and is refused, while empty text passes.
  if (d_position != 0) refuse("Invalid length");
  return NTXBuffer();
}
