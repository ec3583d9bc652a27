// The server-name check of a TLS connection: the input is the host text, a zero byte, then
// the certificate's names, each as a kind byte (0 a DNS name, 1 an IP address, other a
// common name), a length byte and the bytes.  A match needs a DNS name or address among
// them; a name never matches a host it is not equal to but for case, a final dot or one
// wildcard label.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ssl/ntxssl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  if (!zero) return 0;
  const std::string host(reinterpret_cast<const char*>(data), zero - data);
  std::vector<std::string> bytes;
  std::vector<int> kinds;
  for (const uint8_t* p = zero + 1; p + 2 <= data + size;) {
    const int kind = p[0];
    size_t n = p[1];
    p += 2;
    if (n > static_cast<size_t>(data + size - p)) n = data + size - p;
    bytes.emplace_back(reinterpret_cast<const char*>(p), n);
    kinds.push_back(kind == 0 ? 673 : kind == 1 ? 676 : 610);
    p += n;
  }
  std::vector<CertDataElement> elems;
  for (size_t i = 0; i < bytes.size(); ++i)
    elems.push_back(CertDataElement{kinds[i], reinterpret_cast<unsigned char*>(&bytes[i][0]),
                                    static_cast<int32_t>(bytes[i].size())});
  const int match = ldap_tls_peer_matches(elems.data(), static_cast<int>(elems.size()), host.c_str());
  bool named = false;
  for (int k : kinds) named |= k != 610;
  if (match && !named) __builtin_trap();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (kinds[i] != 673) continue;
    const int one = ldap_tls_name_matches(bytes[i].data(), bytes[i].size(), host.c_str());
    // a name without a wildcard matches only a host of its length (a final dot aside)
    if (one && bytes[i].find('*') == std::string::npos) {
      size_t a = bytes[i].size(), b = host.size();
      if (a && bytes[i][a - 1] == '.') --a;
      if (b && host[b - 1] == '.') --b;
      if (a != b) __builtin_trap();
    }
  }
  return 0;
}
