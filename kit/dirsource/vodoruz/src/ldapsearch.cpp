// LDAPSearchResults: copying a search result out of the LDAP library.
#include "kit/dirsource/vodoruz/src/ldapsearch.h"

#include <string.h>

#include <memory>
#include <string>

#include "kit/core/runtime/ntxexception.h"
#include "kit/dirsource/vodoruz/src/ldapclient.h"
#include "kit/dirsource/vodoruz/src/ldaptrace.h"

namespace {
const char kSource[] = "vodoruz/src/ldapsearch";

// Adds one value of len bytes; a text value gets a NUL of ours behind it (a library
// need not put one there).
void addValue(LDAPAttributeMap& map, const char* name, const char* bytes, unsigned long len) {
  // The bound is one below the largest int because a text value grows by its NUL: 2,147,483,646 +
  // 1 still fits.
  if (len > 0x7FFFFFFEUL)  // the map's lengths are ints
    throw NTXException(kSource, __LINE__, 0,
                       (std::string("LDAPSearchResults: value of ") + name + " too long: " + std::to_string(len))
                           .c_str());
  // The length passed on is never 0, which addAttribute would take as a request to measure the
  // text. An empty value counts as printable and is stored as a single NUL, length 1; "abc" is
  // stored with length 4.
  if (isPrintable(reinterpret_cast<const unsigned char*>(bytes), (int)len)) {
    std::string withNul(bytes, len);
    addAttribute(map, name, withNul.c_str(), (int)len + 1);
  } else {
    addAttribute(map, name, bytes, (int)len);
  }
}
}  // namespace

// Copies everything in one pass over the client's current result, so it must run before another
// search replaces that result. A throw leaves no object to destroy, so the handlers release the
// entries gathered so far.
LDAPSearchResults::LDAPSearchResults(LDAPClient& client) : entries(new std::vector<LDAPAttributeMap*>), cursor(0) {
  DIR_TRACE(kSource, "LDAPSearchResults::LDAPSearchResults");
  try {
    const int n = client.countEntries();
    if (n < 1)
      throw NTXException(kSource, __LINE__, 0,
                         (std::string("LDAPSearchResults: ") + (n == 0 ? "zero entries found." : client.errorMessage(0)))
                             .c_str());
    for (client.firstEntry(); client.entry; client.nextEntry()) {
      std::unique_ptr<LDAPAttributeMap> map(new LDAPAttributeMap);
      try {
        if (char* dn = client.getDN()) {
          // Length 0 makes addAttribute measure the DN and keep its NUL.
          addAttribute(*map, "dn", dn, 0);
          client.memFree(dn);
        }
        BerElement* ber = nullptr;
        for (char* name = client.firstAttribute(&ber); name; name = client.nextAttribute(ber)) {
          struct berval** values = client.getValuesLen(name);
          // An attribute without a value array adds nothing to the map, but its name is still
          // freed below.
          if (values) {
            for (struct berval** v = values; *v; ++v) addValue(*map, name, (*v)->bv_val, (*v)->bv_len);
            client.valueFreeLen(values);
          }
          client.memFree(name);
        }
        client.berFree(ber);
      } catch (...) {
        // The map holds raw pointers, so the unique_ptr alone would free the map but not its names
        // and buffers.
        releaseAttributes(*map);
        throw;
      }
      append(map.release());
    }
  } catch (...) {
    erase();
    delete entries;
    throw;
  }
  cursor = 0;
}

LDAPSearchResults::~LDAPSearchResults() {
  erase();
  delete entries;
}

// The cursor does not move past the end, so further calls keep answering null until rewind or
// append resets it. The returned map is valid until erase or destruction.
LDAPAttributeMap* LDAPSearchResults::next() {
  if (cursor >= entries->size()) return nullptr;
  return (*entries)[cursor++];
}

void LDAPSearchResults::erase() {
  DIR_TRACE(kSource, "LDAPSearchResults::erase");
  for (LDAPAttributeMap* m : *entries) {
    // Names and buffers go first, since deleting the map does not free what its pointers refer to.
    releaseAttributes(*m);
    delete m;
  }
  entries->clear();
  cursor = 0;
}

void LDAPSearchResults::append(LDAPAttributeMap* map) {
  entries->push_back(map);
  cursor = 0;
}
