// CRXKRYEncodeAlgorithm: base64 over the library's encoder, line feeds removed.
#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/provider/crxkrycodec.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Deletes the character after each run of 64 (the encoder's line feed), in place.
void dropLineFeeds(NTXASNBuffer& text) {
  // kept is at most i, so copying down in place does not overwrite a character still to be read.
  // column starts at 0 on each call, which requires the text to begin at the start of a line.
  unsigned char* p = text.get_storage();
  const unsigned n = text.get_length();
  unsigned kept = 0, column = 0;
  for (unsigned i = 0; i < n; ++i) {
    // The character after 64 kept ones is dropped without being looked at: 64 characters and a
    // line feed, n = 65, leave kept at 64. A shorter last line keeps its line feed.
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
    : d_api(api), d_selector(selector), d_carry(0), d_context(nullptr), d_finished(false),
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
  d_finished = false;
  d_started = true;
}

// The bound depends on d_carry and so on earlier updates; ask before the update it is meant for.
// For 10 bytes after an init, q is 3 and the result is 12 + 0 + 0 + 6 = 18.
size_t CRXKRYEncodeAlgorithm::getMaxOutputSize(unsigned inputLength) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::getMaxOutputSize");
  if (d_selector != 0) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  const uint64_t q = inputLength / 3;
  // The carry of earlier updates covers the lines the input held back completes.
  return static_cast<size_t>(4 * q + (4 * q + 4) / 64 + d_carry + 6);
}

NTXBuffer CRXKRYEncodeAlgorithm::encodeDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeDataUpdate");
  if (d_selector != 0) throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  // An update after a final begins a new text. This has to precede the size computation, because
  // the init resets d_carry.
  if (d_finished || !d_started) encodeDataInit();
  const size_t room = getMaxOutputSize(data.length());
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_ORDINARY));
  d_api.encodeUpdate(d_context, *out, data);
  dropLineFeeds(*out);
  // Room not used now is kept for later calls. If 10 bytes are all held back, the carry is 18 and
  // the final call allocates 20, enough for 16 characters, a line feed and a NUL.
  d_carry = room - out->get_length();
  return NTXBuffer(out.release());
}

NTXBuffer CRXKRYEncodeAlgorithm::encodeDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYEncodeAlgorithm::encodeDataFinal");
  if (!d_started) encodeDataInit();
  // The carry covers the held-back input's text; 2 more for its line feed and NUL.
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(d_carry + 2), NTXASN_ORDINARY));
  d_api.encodeFinal(d_context, *out);
  d_finished = true;
  dropLineFeeds(*out);
  // Removes the line feed of a last line under 64 characters, which dropLineFeeds leaves in place.
  // After a full last line the feed is already gone and nothing is cut.
  if (out->get_length() && out->get_storage()[out->get_length() - 1] == '\n') out->truncate(out->get_length() - 1);
  return NTXBuffer(out.release());
}
