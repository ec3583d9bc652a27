// CipherSuite: the cipher-suite lists of an environment or a connection (SSLv2,
// SSLv3, TLS 1.0, TLS 1.1, TLS 1.2, in that order) and the one table of every suite
// the library knows: its code, standard name and old code.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Suite properties (bits of NTXSuiteInfo::flags).
enum : uint32_t {
  SUITE_SSLV2 = 0x1,       // an SSLv2 cipher kind (three-byte code)
  SUITE_SSLV3 = 0x2,       // usable with SSLv3
  SUITE_TLS10 = 0x4,       // usable with TLS 1.0 and 1.1
  SUITE_TLS12 = 0x8,       // usable with TLS 1.2
  SUITE_FIPS = 0x10,       // allowed in FIPS mode
  SUITE_ECDHE_RSA = 0x20,  // ECDHE key exchange, RSA signature
  SUITE_ECDHE_ECDSA = 0x40,
  SUITE_EXPORT = 0x80,     // 40- or 56-bit export strength
  SUITE_NULL = 0x100,      // no encryption
  SUITE_SUITEB128 = 0x200,
  SUITE_SUITEB192 = 0x400,
};

struct NTXSuiteInfo {
  uint32_t code;        // two-byte suite value, or the 24-bit SSLv2 cipher kind
  const char* name;     // standard name
  const char* oldCode;  // two hex digits, one character for SSLv2, null: none
  uint32_t flags;
};

// The table, in code order (SSLv2 kinds last); count receives its length.
const NTXSuiteInfo* ssl_suiteTable(std::size_t* count);
// By name (exact, case-sensitive) or by code; null when unknown.
const NTXSuiteInfo* ssl_findSuiteByName(const std::string& name);
const NTXSuiteInfo* ssl_findSuiteByCode(uint32_t code, bool sslv2);

class CipherSuite {
 public:
  enum Version { SSLV20 = 0, SSLV30 = 1, TLSV10 = 2, TLSV11 = 3, TLSV12 = 4 };
  static constexpr int kVersions = 5;
  typedef std::vector<std::string> NameList;

  // The default lists: SSLv2 and SSLv3 empty; TLS 1.0 and 1.1 AES-CBC-SHA with RSA key
  // exchange; TLS 1.2 forward-secret AEAD first.
  CipherSuite();
  CipherSuite(const CipherSuite&) = delete;
  CipherSuite& operator=(const CipherSuite&) = delete;

  // A new object with the same lists.
  CipherSuite* duplicate() const;

  // Replace one list by the named suites; a name that the version cannot use raises
  // NTXSSLException (SSL_STATUS_BAD_V2_CIPHER for SSLv2, SSL_STATUS_BAD_V3_CIPHER
  // otherwise) and leaves the list as it was.
  void setSSLV20CipherString(const NameList& names);
  void setSSLV30CipherString(const NameList& names);
  void setTLSV10CipherString(const NameList& names);
  void setTLSV11CipherString(const NameList& names);
  void setTLSV12CipherString(const NameList& names);
  void setList(Version v, const NameList& names);

  // Splits text at any of the delimiters into known suite names; "NONE" alone gives
  // an empty list.  An unknown name, "NONE" among others or no name at all raises
  // SSL_STATUS_BAD_V3_CIPHER.
  static NameList parse(const std::string& text, const std::string& delimiters = ", ");
  // One character per SSLv2 kind ("1".."7"); an unknown character raises
  // SSL_STATUS_BAD_V2_CIPHER.
  static NameList parse_oldAPI_V2(const std::string& text);
  // Two hex digits per suite (either case); an odd length or an unknown code raises
  // SSL_STATUS_BAD_V3_CIPHER.
  static NameList parse_oldAPI_V3(const std::string& text);
  static bool cipherListHasNoDuplicates(const NameList& names);

  void clearAllLists();
  // FIPS lists: the default TLS lists pruned to FIPS suites, SSLv2 and SSLv3 empty.
  void setFIPSCipherSpecs();
  // Drops every suite not allowed in FIPS mode (the SSLv2 list empties).
  void pruneNonFIPSCipherSpecs();
  // The strong lists a step-up renegotiation uses for SSLv3 and TLS 1.0.
  void setStepUpCipherSpecs();
  // TLS 1.2 only, ECDHE-ECDSA with AES-GCM: both strengths, 128-bit, 192-bit.
  void setSuiteBCipherSpecs();
  void setSuiteB128BitCipherSpecs();
  void setSuiteB192BitCipherSpecs();
  // Remove a group from the SSLv3 and TLS lists.
  void pruneOffECCCipherSpecs();
  void pruneOffNonECCCipherSpecs();
  void pruneOffECWithRSACipherSpecs();
  void pruneOffECWithDSACipherSpecs();

  // The list's codes, in order.
  std::vector<uint32_t> getCodes(Version v) const;
  bool isEmpty(Version v) const;
  // Comma-separated names / old codes (suites without an old code are left out).
  // The text is kept in the object until the next getter call.
  const char* getCipherNames(Version v);
  const char* getOldCipherString(Version v);

  // Name of a two-byte suite code, or null when unknown.
  static const char* getCipherSpecName(uint32_t code);

 private:
  // Removes, from the SSLv3 and TLS lists, every suite for which drop is true.
  void pruneIf(bool (*drop)(const NTXSuiteInfo&));
  void setCodes(Version v, std::vector<uint32_t> codes);

  mutable std::mutex d_lock;
  std::vector<uint32_t> d_lists[kVersions];
  std::string d_text;
};
