/*
 * Translates signature algorithm names into the byte pairs used by TLS and holds one configured
 * list of names. Text is split by parse, checked by isValid and stored by setSigAlgString, which
 * accepts only a valid list. The stored names are turned into pairs or joined into text on
 * request, under the same lock that guards their replacement. The remaining functions work on
 * lists passed in by the caller and do not touch the stored one.
 */
#include "kit/ssl/sslsigalg.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

struct Alg {
  const char* name;
  uint32_t value;
  int defaultPosition;  // 0: not in the default list
};

// The high byte of a value is the hash and the low byte the signature type: 0x0401 is SHA-256 (4)
// with RSA (1). The last column gives the place in the default list, so the order of the rows does
// not matter there.
const Alg kAlgs[] = {
  {"NTX_TLS_SIGALG_RSA_WITH_MD5", 0x0101, 0},      {"NTX_TLS_SIGALG_RSA_WITH_SHA1", 0x0201, 10},
  {"NTX_TLS_SIGALG_RSA_WITH_SHA224", 0x0301, 1},   {"NTX_TLS_SIGALG_RSA_WITH_SHA256", 0x0401, 2},
  {"NTX_TLS_SIGALG_RSA_WITH_SHA384", 0x0501, 3},   {"NTX_TLS_SIGALG_RSA_WITH_SHA512", 0x0601, 4},
  {"NTX_TLS_SIGALG_DSA_WITH_SHA1", 0x0202, 11},    {"NTX_TLS_SIGALG_ECDSA_WITH_SHA1", 0x0203, 9},
  {"NTX_TLS_SIGALG_ECDSA_WITH_SHA224", 0x0303, 5}, {"NTX_TLS_SIGALG_ECDSA_WITH_SHA256", 0x0403, 6},
  {"NTX_TLS_SIGALG_ECDSA_WITH_SHA384", 0x0503, 7}, {"NTX_TLS_SIGALG_ECDSA_WITH_SHA512", 0x0603, 8},
};

void appendPairs(const NTXSigAlgList::NameList& names, NTXSigAlgList::PairList& out) {
  for (const std::string& n : names) {
    uint32_t v = NTXSigAlgList::valueOf(n);
    // Unknown names have the value 0 and are skipped. 0x0403 is added as the pair (4, 3).
    if (v) out.emplace_back(static_cast<int32_t>(v / 256), static_cast<int32_t>(v % 256));
  }
}

}  // namespace

NTXSigAlgList::NTXSigAlgList() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::NTXSigAlgList"); }

uint32_t NTXSigAlgList::valueOf(const std::string& name) {
  for (const Alg& a : kAlgs)
    if (name == a.name) return a.value;
  return 0;
}

// Empty text leaves out as it was, while NONE in any letter case empties it. Runs of delimiters
// count as one, so "A,,B" split at commas gives A and B. Names keep their case and are not checked
// here; valueOf matches them exactly.
void NTXSigAlgList::parse(const std::string& text, NameList& out, const std::string& delimiters) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::parse");
  if (text.empty()) return;
  out.clear();
  std::string upper;
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "NONE") return;
  std::string::size_type pos = text.find_first_not_of(delimiters);
  while (pos != std::string::npos) {
    std::string::size_type end = text.find_first_of(delimiters, pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
}

void NTXSigAlgList::unparse(std::string& out, const NameList& names, char separator) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::unparse");
  out.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
}

void NTXSigAlgList::setAllowed(NameList& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::setAllowed");
  out.clear();
  for (const Alg& a : kAlgs) out.push_back(a.name);
  // isValid passes this list to std::set_difference, which requires sorted input.
  std::sort(out.begin(), out.end());
}

void NTXSigAlgList::setDefault(NameList& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::setDefault");
  // Places run from 1 to 11, so a twelfth default entry needs a higher bound here. Names are
  // appended without clearing out. The first is the one for 0x0301 and the last the one for
  // 0x0202.
  for (int pos = 1; pos <= 11; ++pos)
    for (const Alg& a : kAlgs)
      if (a.defaultPosition == pos) out.push_back(a.name);
}

bool NTXSigAlgList::isValid(const NameList& names) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::isValid");
  if (names.empty()) return false;
  NameList sorted(names), allowed, rest;
  std::sort(sorted.begin(), sorted.end());
  setAllowed(allowed);
  // Each allowed name cancels one equal name, so a repeated name fails as well as an unknown one:
  // a list holding the same allowed name twice leaves one in rest. removeDuplicates drops such
  // repeats.
  std::set_difference(sorted.begin(), sorted.end(), allowed.begin(), allowed.end(), std::back_inserter(rest));
  return rest.empty();
}

void NTXSigAlgList::setSigAlgString(const NameList& names) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::setSigAlgString");
  // Throws the int 13 for an empty, unknown or repeated name, before the stored list is touched.
  if (!isValid(names)) throw 13;
  // Connections read the names under the lock: replacing them beside such a read would
  // free the strings it walks.
  std::lock_guard<std::mutex> g(d_lock);
  d_names = names;
}

void NTXSigAlgList::getSigAlgListValues(PairList& out) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::getSigAlgListValues");
  std::lock_guard<std::mutex> g(d_lock);
  out.clear();
  appendPairs(d_names, out);
}

void NTXSigAlgList::getDefaultSigAlgListValues(PairList& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::getDefaultSigAlgListValues");
  out.clear();
  NameList names;
  setDefault(names);
  appendPairs(names, out);
}

// The result follows the order of b: a = {X, Y} and b = {Y, Z, X} give {Y, X} and return 2. As out
// is cleared first, it must not be the same list as a or b.
int NTXSigAlgList::set_intersection(const NameList& a, const NameList& b, NameList& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::set_intersection");
  out.clear();
  for (const std::string& n : b)
    if (std::find(a.begin(), a.end(), n) != a.end()) out.push_back(n);
  return static_cast<int>(out.size());
}

// Keeps the first occurrence of each name and the order of the rest: {X, Y, X} becomes {X, Y}.
void NTXSigAlgList::removeDuplicates(NameList& names) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::removeDuplicates");
  NameList kept;
  for (const std::string& n : names)
    if (std::find(kept.begin(), kept.end(), n) == kept.end()) kept.push_back(n);
  names.swap(kept);
}

const std::string& NTXSigAlgList::getAPIBuffer() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NTXSigAlgList::getAPIBuffer");
  std::lock_guard<std::mutex> g(d_lock);
  unparse(d_apiBuffer, d_names, ',');
  // The zero byte is part of the string and counts in its size: the names AB and CD give "AB,CD"
  // and a size of 6.
  d_apiBuffer.push_back('\0');
  return d_apiBuffer;
}
