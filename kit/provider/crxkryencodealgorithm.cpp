// CRXKRYEncodeAlgorithm: base64 over the library's encoder, line feeds removed.
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrycodec.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// The encoder takes 48 input bytes per line of 64 characters and a line feed, and
// ends what it writes with a NUL.
const unsigned kLineInput = 48;
const unsigned kLineOutput = 65;

// Deletes the character after each run of 64 (the encoder's line feed), in place.
void dropLineFeeds(NTXASNBuffer& text) {
  unsigned char* p = text.get_storage();
  const unsigned n = text.get_length();
  unsigned kept = 0, column = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (column == 64) {
      column = 0;
      continue;
    }
    p[kept++] = p[i];
    ++column;
  }
  text.truncate(kept);
}

}  // namespace

CRXKRYEncodeAlgorithm::CRXKRYEncodeAlgorithm(const CRXKRYAPI& api, int selector)
    : d_api(api), d_selector(selector), d_carry(0), d_pending(0), d_context(nullptr), d_finished(false),
      d_started(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::ctor");
  d_context = d_api.createEncodeContext();
}

CRXKRYEncodeAlgorithm::~CRXKRYEncodeAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::dtor");
  d_api.destroyEncodeContext(d_context);
}

bool CRXKRYEncodeAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYEncodeAlgorithm::isKindOf(name);
}
NTXString CRXKRYEncodeAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYEncodeAlgorithm::getClassName() { return "CRXKRYEncodeAlgorithm"; }

NTXBuffer CRXKRYEncodeAlgorithm::encodeData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeData");
  encodeDataInit();
  NTXBuffer out = encodeDataUpdate(data);
  out += encodeDataFinal();
  return out;
}

void CRXKRYEncodeAlgorithm::encodeDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeDataInit");
  d_api.encodeInit(d_context);
  d_carry = 0;
  d_pending = 0;
  d_finished = false;
  d_started = true;
}

size_t CRXKRYEncodeAlgorithm::getMaxOutputSize(unsigned inputLength) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::getMaxOutputSize");
  if (d_selector != 0) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  const uint64_t q = inputLength / 3;
  const uint64_t room = 4 * q + (4 * q + 4) / 64 + d_carry + 6;
  // What the encoder writes for the bytes it holds and these, counted exactly.
  const uint64_t lines = (static_cast<uint64_t>(d_pending) + inputLength) / kLineInput;
  const uint64_t exact = lines * kLineOutput + 1;
  return static_cast<size_t>(room > exact ? room : exact);
}

NTXBuffer CRXKRYEncodeAlgorithm::encodeDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeDataUpdate");
  if (d_selector != 0) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  if (d_finished || !d_started) encodeDataInit();
  const size_t room = getMaxOutputSize(data.length());
  if (room > 0xFFFFFF00u) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ENCODE_FAILED, "input too long");
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_ORDINARY));
  d_api.encodeUpdate(d_context, *out, data);
  dropLineFeeds(*out);
  d_carry = room - out->get_length();
  d_pending = static_cast<unsigned>((static_cast<uint64_t>(d_pending) + data.length()) % kLineInput);
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYEncodeAlgorithm::encodeDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeDataFinal");
  if (!d_started) encodeDataInit();
  // At most one line, its line feed and the NUL.
  const uint64_t room = d_carry + 2 > kLineOutput + 1 ? d_carry + 2 : kLineOutput + 1;
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_ORDINARY));
  d_api.encodeFinal(d_context, *out);
  d_finished = true;
  d_pending = 0;
  dropLineFeeds(*out);
  if (out->get_length() && out->get_storage()[out->get_length() - 1] == '\n') out->truncate(out->get_length() - 1);
  return NTXBuffer(out.release());
}
