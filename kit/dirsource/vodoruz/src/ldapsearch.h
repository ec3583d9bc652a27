// LDAPSearchResults: the entries of one search copied out of the LDAP library's result,
// each an LDAPAttributeMap with the entry's DN under "dn" and every value: text values
// (all printable) with a NUL after them, other values exactly.  Handed out in order;
// nothing links them to the client afterwards.
#pragma once

#include <vector>

#include "kit/dirsource/vodoruz/src/ldapvalues.h"

class LDAPClient;

class LDAPSearchResults {
 public:
  // From the client's last result; NTXException code 0 "LDAPSearchResults: zero entries
  // found." when it has none, or with the client's error text when it cannot count.
  explicit LDAPSearchResults(LDAPClient& client);
  ~LDAPSearchResults();
  LDAPSearchResults(const LDAPSearchResults&) = delete;
  LDAPSearchResults& operator=(const LDAPSearchResults&) = delete;

  // The entry at the cursor (still owned here), then the cursor moves; null at the end.
  LDAPAttributeMap* next();
  void rewind() { cursor = 0; }
  // Releases every entry; next answers null afterwards.
  void erase();
  // Takes the entry over; the cursor goes back to the first entry.
  void append(LDAPAttributeMap* map);

 private:
  std::vector<LDAPAttributeMap*>* entries;  // owned, and so is each entry
  size_t cursor;                            // the entry next returns
};
