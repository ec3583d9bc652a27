/*
 * Turns LDIF text and library search results into the same Entry form, so that a test can compare
 * the two directly. Both routes build a list in the order received, and the map forms are filled
 * from those lists by DN. Attributes without values become empty strings on both routes. The hex
 * helpers serve byte comparisons and readable failure output, and a static initialiser names the
 * SSL library for the client.
 */
#include "ldap_test_util.h"

#include <sstream>

namespace ldaptest {

// The tests' copy of the client is not in the kit's library folder: its TLS loads the SSL
// library from there.
[[maybe_unused]] static const bool kSslLibraryNamed = [] {
  ldap_tls_set_library(ZOR_KIT_LIB_DIR "/libntx8ssl_64.so");
  return true;
}();

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // Anything but a hex digit is skipped, so dumps may hold blanks; an odd last digit is dropped.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back((char)(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  os << "dn: " << e.dn << "\n";
  for (auto& [k, v] : e.attrs) os << "  " << k << ": " << Hex(v) << "\n";
  return os;
}

static std::string Base64Decode(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // bits is the number of waiting bits less eight: two characters give 12 bits, so bits is 4 and
  // the upper eight go out.
  int val = 0, bits = -8;
  for (char c : in) {
    size_t p = abc.find(c);
    // The padding sign and the blank after "::" drop out here.
    if (p == std::string::npos) continue;
    val = (val << 6) + (int)p;
    bits += 6;
    if (bits >= 0) {
      out.push_back((char)((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

Entries ParseLdif(const std::string& ldif) {
  Entries all;
  // When a DN occurs twice, the later entry replaces the earlier one.
  for (Entry& e : ParseLdifList(ldif)) all[e.dn] = e;
  return all;
}

std::vector<Entry> ParseLdifList(const std::string& ldif) {
  std::vector<Entry> all;
  Entry cur;
  bool have = false;
  std::istringstream in(ldif);
  std::string line;
  auto flush = [&]() {
    // A block without a dn line yields no entry, so repeated blank lines do no harm.
    if (have) all.push_back(cur);
    cur = Entry();
    have = false;
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // a type without a value (types only)
      cur.attrs.emplace(line, "");
      continue;
    }
    std::string name = line.substr(0, colon);
    std::string value;
    if (colon + 1 < line.size() && line[colon + 1] == ':')
      value = Base64Decode(line.substr(colon + 2));
    else
      value = line.size() > colon + 2 ? line.substr(colon + 2) : "";
    if (name == "dn") {
      cur.dn = value;
      have = true;
    } else {
      cur.attrs.emplace(name, value);
    }
  }
  // The last entry may have no blank line after it.
  flush();
  return all;
}

Entries ReadEntries(LDAP* ld, LDAPMessage* res) {
  Entries all;
  for (Entry& e : ReadEntryList(ld, res)) all[e.dn] = e;
  return all;
}

std::vector<Entry> ReadEntryList(LDAP* ld, LDAPMessage* res) {
  std::vector<Entry> all;
  for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
    Entry en;
    char* dn = ldap_get_dn(ld, e);
    en.dn = dn ? dn : "";
    ldap_memfree(dn);
    BerElement* it = nullptr;
    for (char* a = ldap_first_attribute(ld, e, &it); a; a = ldap_next_attribute(ld, e, it)) {
      berval** vals = ldap_get_values_len(ld, e, a);
      if (!vals) {
        // Matches what ParseLdifList stores for a type without a value.
        en.attrs.emplace(a, "");
      }
      // Copied by length, so values with zero bytes stay whole.
      for (int i = 0; vals && vals[i]; ++i) en.attrs.emplace(a, std::string(vals[i]->bv_val, vals[i]->bv_len));
      ldap_value_free_len(vals);
      ldap_memfree(a);
    }
    ldap_ber_free(it);
    all.push_back(en);
  }
  return all;
}

}  // namespace ldaptest
