// Helpers of the LDAP client library's tests: the LDIF that ldapsearch prints read into
// entries, and the same entries read through the library (the slapd fixture is slapd_util.h).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "slapd_util.h"

namespace ldaptest {

std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex);
// An entry: DN and attribute values (attribute names as the server sent them).
struct Entry {
  std::string dn;
  std::multimap<std::string, std::string> attrs;
  bool operator==(const Entry& o) const { return dn == o.dn && attrs == o.attrs; }
};
using Entries = std::map<std::string, Entry>;  // by DN
std::ostream& operator<<(std::ostream& os, const Entry& e);

// ldapsearch -x -LLL -o ldif-wrap=no output read back (base64 values decoded).
Entries ParseLdif(const std::string& ldif);
std::vector<Entry> ParseLdifList(const std::string& ldif);  // in the order printed
// The entries of a result chain, through the library's calls.
Entries ReadEntries(LDAP* ld, LDAPMessage* res);
std::vector<Entry> ReadEntryList(LDAP* ld, LDAPMessage* res);

}  // namespace ldaptest
