// The directory plug-in's handling of what an LDAP search returns, apart from the LDAP
// session: the attribute map of one entry, text and hexadecimal values, the host that
// an LDAP URL's domain components name, the presence filter of a look-up, and the
// decoding of one value into a certificate or revocation list.
#pragma once

#include <strings.h>

#include <map>
#include <memory>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

// Attribute names compare without regard to case (strcasecmp order).
struct LDAPAttributeNameLess {
  bool operator()(const char* a, const char* b) const { return strcasecmp(a, b) < 0; }
};

// One entry: attribute name (an array the map owns) to a value buffer the map owns;
// values of one name keep their insertion order.  releaseAttributes frees both.
typedef std::multimap<char*, NTXBuffer*, LDAPAttributeNameLess> LDAPAttributeMap;

// Adds one value: nothing for a null value; length 0 takes the text with its NUL.
void addAttribute(LDAPAttributeMap& map, const char* name, const char* value, int length);
// Releases every name and value buffer and empties the map.
void releaseAttributes(LDAPAttributeMap& map);
// True when each of the first n bytes is printable in the POSIX locale (32 to 126);
// true for n of 0 or less.
bool isPrintable(const unsigned char* bytes, int n);
// The URL with a host made of its "dc=" components, inserted after "://"; an unchanged
// copy when it has none.
NTXString convertDCtoHost(const NTXString& uri);
// (a=*) for one attribute, (|(a=*)(b=*)...) for more.
NTXString presenceFilter(const std::vector<NTXString>& attributes);
// The LDAP result codes of a server that is down or a connection that failed.
inline bool serverIsDown(int ldapResult) { return ldapResult == 81 || ldapResult == 91; }

// One value (its bytes, a text value's NUL included) as an object of type T: DER bytes,
// or "{ASN}"/"{Asn}" followed by hexadecimal digits.  Null for any other text.  The
// value is first dumped to the trace (at most 256 bytes) under the header.  Decoding
// errors are thrown: NTXASNException from the DER, NTXException 571002 from the text.
template <class T>
T* decodeDirectoryValue(const NTXBuffer& value, const char* header);

// The dump of decodeDirectoryValue, when the trace is on.
void traceDirectoryValue(const NTXBuffer& value, const char* header);
// The DER bytes of a value, or an empty buffer and false when it is text of no object.
bool directoryValueBytes(const NTXBuffer& value, NTXBuffer& der);

template <class T>
T* decodeDirectoryValue(const NTXBuffer& value, const char* header) {
  traceDirectoryValue(value, header);
  std::unique_ptr<T> object(new T(NTXASN_ORDINARY));
  NTXBuffer der;
  if (!directoryValueBytes(value, der)) return nullptr;
  NTXASNUtility::setDEREncoding(der.get(), *object);
  return object.release();
}
