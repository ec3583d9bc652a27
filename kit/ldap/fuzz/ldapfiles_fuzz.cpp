// The files the library reads: the first byte chooses the per-user information file
// (odd), the resolver configuration (2 modulo 4) or the server cache file (0 modulo 4);
// the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_util.h"
#include "kit/ldap/libraries/libldap/ldapdns.h"
#include "kit/ldap/libraries/libldap/ntxldap.h"

// Writes the bytes after the first to a scratch file, runs one of three parsers on it and traps
// when a parser reports success but its result breaks a rule. A rejected file is a normal outcome,
// and each branch frees its results either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The selector byte must exist, or size - 1 would wrap.
  if (size < 1 || size > 1 << 16) return 0;
  const std::string path = zorfuzz::TempDir("ldapfiles") + "/file";
  if (!zorfuzz::WriteFile(path, data + 1, size - 1)) return 0;
  if (data[0] & 1) {
    ldap_user_info* list = nullptr;
    // The file holds at most 65535 bytes, so a present item of 65536 or more could not have come
    // from it.
    if (readUserInfoFile(path.c_str(), &list) == 0)
      for (ldap_user_info* r = list; r; r = r->next)
        for (int i = 0; i < 3; ++i)
          if (r->has[i] && r->item_len[i] >= 65536) __builtin_trap();
    freeUserInfoList(list);
  } else if ((data[0] & 3) == 2) {
    const std::string root = zorfuzz::TempDir("ldapfiles");
    std::error_code ec;
    // With ec, a failure is reported without throwing; an existing directory is no error.
    std::filesystem::create_directories(root + "/etc", ec);
    if (ec) return 0;
    if (!zorfuzz::WriteFile(root + "/etc/resolv.conf", data + 1, size - 1)) return 0;
    ldapdns_set_test_paths(root.c_str(), 0, nullptr);
    char** domains = nullptr;
    char** servers = nullptr;
    // Success promises at least one domain and one server.
    if (ldapdns_resolve_system(&domains, &servers) == 0 && (!domains || !domains[0] || !servers || !servers[0]))
      __builtin_trap();
    ldap_value_free(domains);
    ldap_value_free(servers);
    // Undone before returning, since later inputs run in the same process.
    ldapdns_set_test_paths(nullptr, 0, nullptr);
  } else {
    ldap_server_info* e = nullptr;
    if (ldapdns_read_conf_file(path.c_str(), &e) == 0)
      for (ldap_server_info* s = e; s; s = s->next)
        if (!s->host || !s->service || !s->domain) __builtin_trap();
    ldap_server_free_list(e);
  }
  return 0;
}
