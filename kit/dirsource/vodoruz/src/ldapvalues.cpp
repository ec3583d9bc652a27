/*
 * Builds and frees the attribute map of an entry, and turns directory values and names into the
 * forms the look-ups need. A value enters through addAttribute, text carrying a trailing NUL;
 * directoryValueBytes later relies on that NUL to tell text from DER. The remaining functions make
 * the search filter, derive a host from a URL's domain components and dump values to the trace.
 */
#include "kit/dirsource/vodoruz/src/ldapvalues.h"

#include <string.h>

#include <sstream>

#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/dirsource/vodoruz/src/ldaptrace.h"

// The name is duplicated because the search code hands its own back to the LDAP library right
// after this call. The duplicate is freed if the buffer cannot be made, as the map does not own it
// yet.
void addAttribute(LDAPAttributeMap& map, const char* name, const char* value, int length) {
  DIR_TRACE("vodoruz/src/ldapclient", "addAttribute");
  if (!value) return;
  size_t n = strlen(name);
  char* copy = new char[n + 1];
  memcpy(copy, name, n + 1);
  // For length 0 the value must be NUL-terminated: "abc" gives 4 bytes. Any other length is taken
  // as given.
  unsigned long len = length == 0 ? strlen(value) + 1 : (unsigned long)length;
  NTXBuffer* buffer = nullptr;
  try {
    buffer = new NTXBuffer(len, reinterpret_cast<const unsigned char*>(value));
  } catch (...) {
    delete[] copy;
    throw;
  }
  map.insert(std::make_pair(copy, buffer));  // after the values of an equal name
}

void releaseAttributes(LDAPAttributeMap& map) {
  for (auto& [name, value] : map) {
    delete[] name;
    delete value;
  }
  // Until this call the keys point to freed memory, so nothing may look into the map in between;
  // clear itself compares no keys.
  map.clear();
}

bool isPrintable(const unsigned char* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (bytes[i] < 32 || bytes[i] > 126) return false;
  return true;
}

NTXString convertDCtoHost(const NTXString& uri) {
  std::string u(uri.c_str(), uri.length());
  auto find_dc = [](const std::string& s, size_t from) {
    for (size_t i = from; i + 3 <= s.size(); ++i)
      if (strncasecmp(s.c_str() + i, "dc=", 3) == 0) return i;
    return std::string::npos;
  };
  size_t first = find_dc(u, 0);
  size_t scheme = u.find("://");
  if (first == std::string::npos || scheme == std::string::npos) return uri;
  size_t q = u.find('?', first);
  // The domain runs from the first "dc=" to the query's "?", or to the end without one. For
  // "dc=corp,dc=test" the steps below give "corp,dc=test", then "corp,.test", and without commas
  // "corp.test".
  std::string domain = u.substr(first, q == std::string::npos ? std::string::npos : q - first);
  domain.erase(0, 3);
  for (size_t at; (at = find_dc(domain, 0)) != std::string::npos;) domain.replace(at, 3, ".");
  std::string host;
  for (char c : domain)
    if (c != ',') host.push_back(c);
  // after the scheme's "://", whatever its length
  u.insert(scheme + 3, host);
  return NTXString(u.c_str());
}

NTXString presenceFilter(const std::vector<NTXString>& attributes) {
  std::string terms;
  for (const NTXString& a : attributes) terms += "(" + std::string(a.c_str(), a.length()) + "=*)";
  if (attributes.size() > 1) terms = "(|" + terms + ")";
  return NTXString(terms.c_str());
}

void traceDirectoryValue(const NTXBuffer& value, const char* header) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (!t || !t->d_enabled.load(std::memory_order_relaxed)) return;
  // A value of 300 bytes is cut to 256; one of 40 is dumped whole.
  unsigned long n = value.getLength() < 256 ? value.getLength() : 256;
  NTXBuffer head(n, value.getValue());
  std::ostringstream text;
  text << header << "\n";
  NTXUtility::hexdump(text, head.get(), NTXConstString("HEX"));
  std::string s = text.str();
  // Under the manager's source unit, which dumps the values it reads.
  t->write(kDirTrace, "vodoruz/src/ldapdirmanager", __LINE__, 1, s.c_str(), s.size());
}

bool directoryValueBytes(const NTXBuffer& value, NTXBuffer& der) {
  const unsigned char* p = value.getValue();
  int n = (int)value.getLength();
  // The last byte is left out of the test because a text value ends in a NUL, which is not
  // printable: "abc" arrives as 4 bytes and 3 are tested.
  if (n > 1 && !isPrintable(p, n - 1)) {  // not text: the DER bytes themselves
    der = value;
    return true;
  }
  // Only these two spellings of the prefix count. "{ASN}30030101FF" arrives as 16 bytes with its
  // NUL; strnlen finds 10 digits among the 11 bytes left, and they become the 5 bytes 30 03 01 01
  // FF.
  if (n >= 5 && (memcmp(p, "{ASN}", 5) == 0 || memcmp(p, "{Asn}", 5) == 0)) {
    const char* text = reinterpret_cast<const char*>(p) + 5;
    size_t len = strnlen(text, (size_t)n - 5);  // up to its NUL
    std::string hex(text, len);
    der = NTXUtility::hexStringToBinary(NTXString(hex.c_str()));
    return true;
  }
  return false;
}
