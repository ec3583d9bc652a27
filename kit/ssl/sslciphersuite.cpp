/*
 * Holds the table of known cipher suites and turns names, old codes and numeric codes into one
 * another by searching it. A CipherSuite keeps one ordered code list per protocol version; setList
 * checks names against the table, and the getters look codes up again on the way out. Text takes
 * two steps: a parse function yields names without knowing the version, then setList refuses those
 * the version cannot use. One non-recursive mutex covers the lists and the getters' text, so a
 * method holding it must not call another that locks.
 */
#include "kit/ssl/sslciphersuite.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/ssl/sslerror.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

constexpr uint32_t V3 = SUITE_SSLV3 | SUITE_TLS10 | SUITE_TLS12;  // every SSLv3/TLS version
constexpr uint32_t T12 = SUITE_TLS12;
constexpr uint32_t F = SUITE_FIPS;
constexpr uint32_t ER = SUITE_ECDHE_RSA;
constexpr uint32_t EE = SUITE_ECDHE_ECDSA;
constexpr uint32_t X = SUITE_EXPORT;
constexpr uint32_t N = SUITE_NULL;

// The flags decide where a suite may go: setList tests the version bits, the prune methods the
// FIPS and ECDHE bits. SSLv2 rows need an oldCode, since parse_oldAPI_V2 reads its first character
// without a null test. Letters in old codes are upper case, which parse_oldAPI_V3 relies on.
const NTXSuiteInfo kSuites[] = {
  {0x0000, "TLS_RSA_WITH_NULL_NULL", "00", V3 | N},
  {0x0001, "TLS_RSA_WITH_NULL_MD5", "01", V3 | N},
  {0x0002, "TLS_RSA_WITH_NULL_SHA", "02", V3 | N},
  {0x0003, "TLS_RSA_EXPORT_WITH_RC4_40_MD5", "03", V3 | X},
  {0x0004, "TLS_RSA_WITH_RC4_128_MD5", "04", V3},
  {0x0005, "TLS_RSA_WITH_RC4_128_SHA", "05", V3},
  {0x0006, "TLS_RSA_EXPORT_WITH_RC2_CBC_40_MD5", "06", V3 | X},
  {0x0008, "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", "08", V3 | X},
  {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", "09", V3},
  {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", "0A", V3 | F},
  {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", "2F", V3 | F},
  {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", "35", V3 | F},
  {0x003B, "TLS_RSA_WITH_NULL_SHA256", "3B", T12 | N},
  {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", "3C", T12 | F},
  {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", "3D", T12 | F},
  {0x0062, "TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA", "62", V3 | X},
  {0x0064, "TLS_RSA_EXPORT1024_WITH_RC4_56_SHA", "64", V3 | X},
  {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", "9C", T12 | F},
  {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", "9D", T12 | F},
  {0xC006, "TLS_ECDHE_ECDSA_WITH_NULL_SHA", nullptr, T12 | EE | N},
  {0xC007, "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", nullptr, T12 | EE},
  {0xC008, "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA", nullptr, T12 | EE | F},
  {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", nullptr, T12 | EE | F},
  {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", nullptr, T12 | EE | F},
  {0xC010, "TLS_ECDHE_RSA_WITH_NULL_SHA", nullptr, T12 | ER | N},
  {0xC011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", nullptr, T12 | ER},
  {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", nullptr, T12 | ER | F},
  {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", nullptr, T12 | ER | F},
  {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", nullptr, T12 | ER | F},
  {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", nullptr, T12 | EE | F},
  {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", nullptr, T12 | EE | F},
  {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", nullptr, T12 | ER | F},
  {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", nullptr, T12 | ER | F},
  {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr, T12 | EE | F | SUITE_SUITEB128},
  {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", nullptr,
   T12 | EE | F | SUITE_SUITEB128 | SUITE_SUITEB192},
  {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", nullptr, T12 | ER | F},
  {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", nullptr, T12 | ER | F},
  // The FIPS suites exist for SSLv3 only.
  {0xFEFE, "SSL_RSA_FIPS_WITH_DES_CBC_SHA", "FE", SUITE_SSLV3},
  {0xFEFF, "SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", "FF", SUITE_SSLV3 | F},
  // SSLv2 cipher kinds.
  {0x010080, "SSL_CK_RC4_128_WITH_MD5", "1", SUITE_SSLV2},
  {0x020080, "SSL_CK_RC4_128_EXPORT40_WITH_MD5", "2", SUITE_SSLV2 | X},
  {0x030080, "SSL_CK_RC2_128_CBC_WITH_MD5", "3", SUITE_SSLV2},
  {0x040080, "SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5", "4", SUITE_SSLV2 | X},
  {0x060040, "SSL_CK_DES_64_CBC_WITH_MD5", "6", SUITE_SSLV2},
  {0x0700C0, "SSL_CK_DES_192_EDE3_CBC_WITH_MD5", "7", SUITE_SSLV2},
};

// The default lists bypass setList's check. A code missing from the table would still come out of
// getCodes, but getCipherNames would skip it.
const uint32_t kDefaultTls10[] = {0x0035, 0x002F};
// Forward secrecy first, then AEAD before CBC, stronger before weaker.
const uint32_t kDefaultTls12[] = {
  0xC02C, 0xC030, 0xC02B, 0xC02F, 0xC024, 0xC028, 0xC023, 0xC027, 0xC00A, 0xC014, 0xC009, 0xC013,
  0x009D, 0x009C, 0x003D, 0x003C, 0x0035, 0x002F};
// Goes into the SSLv3 list as well as the TLS 1.0 one, so an entry needs both version flags.
const uint32_t kStepUp[] = {0x0035, 0x002F};
const uint32_t kSuiteB128[] = {0xC02B, 0xC02C};
const uint32_t kSuiteB192[] = {0xC02C};

// Indexed by CipherSuite::Version, so the order must follow the enum. TLS 1.0 and 1.1 share one
// flag: a suite usable with one is usable with the other.
const uint32_t kVersionFlag[CipherSuite::kVersions] = {SUITE_SSLV2, SUITE_SSLV3, SUITE_TLS10, SUITE_TLS10,
                                                       SUITE_TLS12};

[[noreturn]] void badInput(bool sslv2, const std::string& what) {
  throw NTXSSLException(NTX_SRC, __LINE__, sslv2 ? SSL_STATUS_BAD_V2_CIPHER : SSL_STATUS_BAD_V3_CIPHER, NTXString(what.c_str()));
}

template <size_t K>
std::vector<uint32_t> codes(const uint32_t (&list)[K]) {
  return std::vector<uint32_t>(list, list + K);
}

// -1 marks a character that is no hex digit; parse_oldAPI_V3 tests for it before using the values
// as indexes.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const NTXSuiteInfo* ssl_suiteTable(std::size_t* count) {
  if (count) *count = sizeof kSuites / sizeof kSuites[0];
  return kSuites;
}

const NTXSuiteInfo* ssl_findSuiteByName(const std::string& name) {
  for (const NTXSuiteInfo& s : kSuites)
    if (name == s.name) return &s;
  return nullptr;
}

// A row matches only when its SSLv2 flag agrees with sslv2: 0x010080 is found with true and gives
// null with false.
const NTXSuiteInfo* ssl_findSuiteByCode(uint32_t code, bool sslv2) {
  for (const NTXSuiteInfo& s : kSuites)
    if (s.code == code && ((s.flags & SUITE_SSLV2) != 0) == sslv2) return &s;
  return nullptr;
}

CipherSuite::CipherSuite() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::CipherSuite");
  d_lists[TLSV10] = codes(kDefaultTls10);
  d_lists[TLSV11] = codes(kDefaultTls10);
  d_lists[TLSV12] = codes(kDefaultTls12);
}

// The caller owns the returned object. Only this object's lock is taken, as no other thread can
// see the new one yet. The defaults its constructor filled in are overwritten for every version;
// d_text is not copied.
CipherSuite* CipherSuite::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::duplicate");
  CipherSuite* c = new CipherSuite;
  std::lock_guard<std::mutex> g(d_lock);
  for (int v = 0; v < kVersions; ++v) c->d_lists[v] = d_lists[v];
  return c;
}

// Codes are gathered in a local vector and stored only after the last name has passed, which keeps
// the old list on an exception. Order and repeats stay as given; cipherListHasNoDuplicates is a
// separate check.
void CipherSuite::setList(Version v, const NameList& names) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::setList");
  std::vector<uint32_t> list;
  list.reserve(names.size());
  for (const std::string& n : names) {
    const NTXSuiteInfo* s = ssl_findSuiteByName(n);
    // A known name can still fail here: SSL_RSA_FIPS_WITH_DES_CBC_SHA has only SUITE_SSLV3, so it
    // passes for SSLV30 and is refused for TLSV10.
    if (!s || (s->flags & kVersionFlag[v]) == 0) badInput(v == SSLV20, "cipher not usable with this protocol: " + n);
    list.push_back(s->code);
  }
  setCodes(v, std::move(list));
}

void CipherSuite::setCodes(Version v, std::vector<uint32_t> list) {
  std::lock_guard<std::mutex> g(d_lock);
  d_lists[v] = std::move(list);
}

void CipherSuite::setSSLV20CipherString(const NameList& names) { setList(SSLV20, names); }
void CipherSuite::setSSLV30CipherString(const NameList& names) { setList(SSLV30, names); }
void CipherSuite::setTLSV10CipherString(const NameList& names) { setList(TLSV10, names); }
void CipherSuite::setTLSV11CipherString(const NameList& names) { setList(TLSV11, names); }
void CipherSuite::setTLSV12CipherString(const NameList& names) { setList(TLSV12, names); }

CipherSuite::NameList CipherSuite::parse(const std::string& text, const std::string& delimiters) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::parse");
  NameList out;
  bool none = false;
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    // Runs of delimiters count as one, and leading or trailing ones are skipped: with the default
    // set, "A, B," splits into A and B.
    std::string::size_type start = text.find_first_not_of(delimiters, pos);
    if (start == std::string::npos) break;
    std::string::size_type end = text.find_first_of(delimiters, start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    pos = end;
    // Only noted here, since names may still follow; the two tests after the loop settle it.
    if (name == "NONE") {
      none = true;
      continue;
    }
    if (!ssl_findSuiteByName(name)) badInput(false, "unknown cipher name: " + name);
    out.push_back(name);
  }
  if (none && !out.empty()) badInput(false, "NONE among cipher names");
  if (!none && out.empty()) badInput(false, "no cipher name");
  return out;
}

// Empty text gives an empty list here, while parse raises for it. "17" gives
// SSL_CK_RC4_128_WITH_MD5, then SSL_CK_DES_192_EDE3_CBC_WITH_MD5.
CipherSuite::NameList CipherSuite::parse_oldAPI_V2(const std::string& text) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::parse_oldAPI_V2");
  NameList out;
  for (char c : text) {
    const NTXSuiteInfo* found = nullptr;
    for (const NTXSuiteInfo& s : kSuites)
      if ((s.flags & SUITE_SSLV2) && s.oldCode[0] == c) found = &s;
    if (!found) badInput(true, std::string("unknown SSLv2 cipher code: ") + c);
    out.push_back(found->name);
  }
  return out;
}

CipherSuite::NameList CipherSuite::parse_oldAPI_V3(const std::string& text) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::parse_oldAPI_V3");
  if (text.size() % 2) badInput(false, "odd length of cipher codes");
  NameList out;
  for (std::string::size_type i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    const NTXSuiteInfo* found = nullptr;
    if (hi >= 0 && lo >= 0) {
      // The digits are rebuilt in upper case to match the table: "2f" gives hi 2 and lo 15, so
      // code becomes "2F" and finds TLS_RSA_WITH_AES_128_CBC_SHA.
      char code[3] = {"0123456789ABCDEF"[hi], "0123456789ABCDEF"[lo], 0};
      for (const NTXSuiteInfo& s : kSuites)
        if (!(s.flags & SUITE_SSLV2) && s.oldCode && std::strcmp(s.oldCode, code) == 0) found = &s;
    }
    // found is null both for characters that are not hex and for hex pairs without a row, such as
    // "07".
    if (!found) badInput(false, "unknown cipher code: " + text.substr(i, 2));
    out.push_back(found->name);
  }
  return out;
}

bool CipherSuite::cipherListHasNoDuplicates(const NameList& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) return false;
  return true;
}

void CipherSuite::clearAllLists() {
  std::lock_guard<std::mutex> g(d_lock);
  for (auto& l : d_lists) l.clear();
}

void CipherSuite::setFIPSCipherSpecs() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::setFIPSCipherSpecs");
  {
    std::lock_guard<std::mutex> g(d_lock);
    d_lists[SSLV20].clear();
    d_lists[SSLV30].clear();
    d_lists[TLSV10] = codes(kDefaultTls10);
    d_lists[TLSV11] = codes(kDefaultTls10);
    d_lists[TLSV12] = codes(kDefaultTls12);
  }
  // Called after the block above has released d_lock, because the callee locks it again. Every
  // default code carries SUITE_FIPS at present, so this drops something only if the defaults gain
  // a suite without it.
  pruneNonFIPSCipherSpecs();
}

void CipherSuite::pruneNonFIPSCipherSpecs() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "CipherSuite::pruneNonFIPSCipherSpecs");
  {
    std::lock_guard<std::mutex> g(d_lock);
    // pruneIf leaves the SSLv2 list alone, and no SSLv2 row has SUITE_FIPS, so the list is emptied
    // here.
    d_lists[SSLV20].clear();
  }
  pruneIf([](const NTXSuiteInfo& s) { return (s.flags & SUITE_FIPS) == 0; });
}

void CipherSuite::setStepUpCipherSpecs() {
  std::lock_guard<std::mutex> g(d_lock);
  d_lists[SSLV30] = codes(kStepUp);
  d_lists[TLSV10] = codes(kStepUp);
}

void CipherSuite::setSuiteBCipherSpecs() { setSuiteB128BitCipherSpecs(); }

// All lists are emptied first, so nothing set earlier survives beside the TLS 1.2 list.
void CipherSuite::setSuiteB128BitCipherSpecs() {
  std::lock_guard<std::mutex> g(d_lock);
  for (auto& l : d_lists) l.clear();
  d_lists[TLSV12] = codes(kSuiteB128);
}

void CipherSuite::setSuiteB192BitCipherSpecs() {
  std::lock_guard<std::mutex> g(d_lock);
  for (auto& l : d_lists) l.clear();
  d_lists[TLSV12] = codes(kSuiteB192);
}

// drop is a plain function pointer, so the lambdas passed in cannot capture. It runs under d_lock
// and must not call back into this object.
void CipherSuite::pruneIf(bool (*drop)(const NTXSuiteInfo&)) {
  std::lock_guard<std::mutex> g(d_lock);
  for (int v = SSLV30; v < kVersions; ++v) {
    std::vector<uint32_t> kept;
    for (uint32_t c : d_lists[v]) {
      const NTXSuiteInfo* s = ssl_findSuiteByCode(c, false);
      // A code the table does not know is removed too, without asking drop. Survivors keep their
      // order.
      if (s && !drop(*s)) kept.push_back(c);
    }
    d_lists[v] = std::move(kept);
  }
}

// Either ECDHE bit makes a suite count as ECC. pruneOffNonECCCipherSpecs is the exact complement,
// so calling both empties the SSLv3 and TLS lists.
void CipherSuite::pruneOffECCCipherSpecs() {
  pruneIf([](const NTXSuiteInfo& s) { return (s.flags & (SUITE_ECDHE_RSA | SUITE_ECDHE_ECDSA)) != 0; });
}
void CipherSuite::pruneOffNonECCCipherSpecs() {
  pruneIf([](const NTXSuiteInfo& s) { return (s.flags & (SUITE_ECDHE_RSA | SUITE_ECDHE_ECDSA)) == 0; });
}
void CipherSuite::pruneOffECWithRSACipherSpecs() {
  pruneIf([](const NTXSuiteInfo& s) { return (s.flags & SUITE_ECDHE_RSA) != 0; });
}
void CipherSuite::pruneOffECWithDSACipherSpecs() {
  pruneIf([](const NTXSuiteInfo& s) { return (s.flags & SUITE_ECDHE_ECDSA) != 0; });
}

// Returns a copy, so the caller can walk it without the lock while another thread changes the
// list.
std::vector<uint32_t> CipherSuite::getCodes(Version v) const {
  std::lock_guard<std::mutex> g(d_lock);
  return d_lists[v];
}

bool CipherSuite::isEmpty(Version v) const {
  std::lock_guard<std::mutex> g(d_lock);
  return d_lists[v].empty();
}

// The pointer leads into d_text, which getOldCipherString rebuilds as well, so copy the first text
// before asking for the second.
const char* CipherSuite::getCipherNames(Version v) {
  std::lock_guard<std::mutex> g(d_lock);
  d_text.clear();
  for (uint32_t c : d_lists[v]) {
    const NTXSuiteInfo* s = ssl_findSuiteByCode(c, v == SSLV20);
    if (!s) continue;
    if (!d_text.empty()) d_text += ',';
    d_text += s->name;
  }
  return d_text.c_str();
}

// Codes are joined without a separator, as the old parsers expect. ECDHE suites add nothing, so
// the default TLS 1.2 list yields "9D9C3D3C352F".
const char* CipherSuite::getOldCipherString(Version v) {
  std::lock_guard<std::mutex> g(d_lock);
  d_text.clear();
  for (uint32_t c : d_lists[v]) {
    const NTXSuiteInfo* s = ssl_findSuiteByCode(c, v == SSLV20);
    if (s && s->oldCode) d_text += s->oldCode;
  }
  return d_text.c_str();
}

// SSLv2 kinds give null, as the lookup covers the two-byte codes only.
const char* CipherSuite::getCipherSpecName(uint32_t code) {
  const NTXSuiteInfo* s = ssl_findSuiteByCode(code, false);
  return s ? s->name : nullptr;
}
