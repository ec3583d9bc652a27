// LDAPClient: the library binding, sessions and binds, searches and the result walk.
#include "kit/dirsource/vodoruz/src/ldapclient.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/dirsource/vodoruz/src/ldapinitagent.h"
#include "kit/dirsource/vodoruz/src/ldaptrace.h"
#include "kit/dirsource/vodoruz/src/ldapvalues.h"

namespace {

const char kSource[] = "vodoruz/src/ldapclient";

std::string text(const NTXConstString& s) { return std::string(s.data(), s.length()); }

bool isUriServer(const NTXConstString& s) { return s.compare("URI") == 0 || s.compare("uri") == 0; }

// The slots in the order they are resolved (the table's 1 to 23, then 25, then 24),
// with what is written when the library lacks one.
struct Slot {
  const char* name;
  bool required;
  const char* missing;  // null: nothing is written
};
constexpr int kSlots = 25;
const Slot kSlotTable[kSlots] = {
    {"ldap_init", true, "ldap_init symbol not defined in library"},
    {"ldap_msgfree", true, "ldap_msgfree symbol not defined in library"},
    {"ldap_err2string", true, "ldap_err2string symbol not defined in library"},
    {"ldap_set_option", true, "ldap_set_option symbol not defined in library"},
    {"ldap_simple_bind_s", true, "ldap_simple_bind_s symbol not defined in library"},
    {"ldap_unbind", true, "ldap_unbind symbol not defined in library"},
    {"ldap_search_st", true, "ldap_search_st symbol not defined in library"},
    {"ldap_url_search_st", false, nullptr},
    {"ldap_url_parse", false, nullptr},
    {"ldap_free_urldesc", false, nullptr},
    {"ldap_count_entries", true, "ldap_count_entries  symbol not defined in library"},
    {"ldap_add_s", true, "ldap_add_s  symbol not defined in library"},
    {"ldap_delete_s", true, "ldap_delete_s  symbol not defined in library"},
    {"ldap_modify_s", true, "ldap_modify_s  symbol not defined in library"},
    {"ldap_modrdn_s", true, "ldap_modrdn_s  symbol not defined in library"},
    {"ldap_first_entry", true, "ldap_first_entry  symbol not defined in library"},
    {"ldap_next_entry", true, "ldap_next_entry  symbol not defined in library"},
    {"ldap_get_dn", true, "ldap_get_dn  symbol not defined in library"},
    {"ldap_memfree", true, "ldap_memfree  symbol not defined in library"},
    {"ldap_first_attribute", true, "ldap_first_attribute  symbol not defined in library"},
    {"ldap_next_attribute", true, "ldap_next_attribute  symbol not defined in library"},
    {"ldap_get_values_len", true, "ldap_get_values_len  symbol not defined in library"},
    {"ldap_value_free_len", true, "ldap_value_free_len  symbol not defined in library"},
    {"ldap_ber_free", false, "Warning: ldap_ber_free not defined in library - Window implementation?"},
    {"ldap_get_errno", false, "Warning: ldap_get_errno not defined in library - Window implementation?"},
};

template <class F>
void setSlot(F& slot, void* address) {
  slot = reinterpret_cast<F>(address);
}

// Copies zeroed before release.
struct WipedCopy {
  char* bytes = nullptr;
  unsigned long length = 0;
  ~WipedCopy() {
    if (bytes) ntx_memset(bytes, 0, length, nullptr);
    delete[] bytes;
  }
};

}  // namespace

LDAPClient::LDAPClient(const NTXConstString& serverName, const NTXConstString& driverPath, NTXAgent* agent,
                       int portNumber, int protocolVersion)
    : ld(nullptr),
      result(nullptr),
      entry(nullptr),
      rc(0),
      server(serverName),
      port(portNumber),
      version(protocolVersion),
      libHandle(nullptr),
      initAgent(nullptr),
      ldapFunctions(),
      customDriver(false) {
  DIR_TRACE(kSource, "LDAPClient::LDAPClient");
  if (agent) {
    if (driverPath.length() == 0) {
      dirTraceMessage(kSource, __LINE__, "InitAgent set but no driverPath specified ... initAgent is disabled");
    } else {
      // Only an initialisation agent can make sessions; a trace agent here is no agent.
      initAgent = dynamic_cast<NTXLDAPInitCallBackAgent*>(agent);
      if (!initAgent) dirTraceMessage(kSource, __LINE__, "InitAgent is no LDAP initialisation agent ... disabled");
    }
  }
  connectDynamic(driverPath);
}

LDAPClient::~LDAPClient() {
  DIR_TRACE(kSource, "LDAPClient::~LDAPClient");
  if (result) {
    ldapFunctions.ldap_msgfree(result);
    result = nullptr;
  }
  logout(true);
  if (libHandle) ntx_free_library(libHandle);
}

void LDAPClient::connectDynamic(const NTXConstString& driverPath) {
  DIR_TRACE(kSource, "LDAPClient::connectDynamic");
  std::string prefix;
  int loadRc = 0;
  if (driverPath.length() == 0) {
    prefix = "ntx_";
    libHandle = NTXLibraryManager::loadLibraryReally("ntx8ldap", "");  // 571011 passes on
  } else {
    customDriver = true;
    loadRc = ntx_load_library(text(driverPath).c_str(), &libHandle);
  }
  if (loadRc != 0 || !libHandle) {
    dirTraceMessage(kSource, __LINE__, "Failed to open LDAP shared library client");
    libHandle = nullptr;
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_INVALID_IMPL_LIBRARY, "");
  }
  void* found[kSlots] = {};
  for (int i = 0; i < kSlots; ++i) {
    const Slot& s = kSlotTable[i];
    ntx_get_func_address(libHandle, (prefix + s.name).c_str(), &found[i]);
    if (found[i]) continue;
    if (s.required) {
      ntx_free_library(libHandle);
      libHandle = nullptr;
      dirTraceMessage(kSource, __LINE__, s.missing);
      throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_INVALID_IMPL_LIBRARY, "");
    }
    if (s.missing) dirTraceMessage(kSource, __LINE__, s.missing);
  }
  // A driver without ldap_ber_free has the BER library's ber_free (same arguments) among
  // its dependencies: without it every entry walked would leave its iterator allocated,
  // so a long-running process's memory would grow with every look-up.
  if (!found[23] && customDriver) ntx_get_func_address(libHandle, "ber_free", &found[23]);
  LDAPFunctions& f = ldapFunctions;
  setSlot(f.ldap_init, found[0]);
  setSlot(f.ldap_msgfree, found[1]);
  setSlot(f.ldap_err2string, found[2]);
  setSlot(f.ldap_set_option, found[3]);
  setSlot(f.ldap_simple_bind_s, found[4]);
  setSlot(f.ldap_unbind, found[5]);
  setSlot(f.ldap_search_st, found[6]);
  setSlot(f.ldap_url_search_st, found[7]);
  setSlot(f.ldap_url_parse, found[8]);
  setSlot(f.ldap_free_urldesc, found[9]);
  setSlot(f.ldap_count_entries, found[10]);
  f.ldap_add_s = found[11];
  f.ldap_delete_s = found[12];
  f.ldap_modify_s = found[13];
  f.ldap_modrdn_s = found[14];
  setSlot(f.ldap_first_entry, found[15]);
  setSlot(f.ldap_next_entry, found[16]);
  setSlot(f.ldap_get_dn, found[17]);
  setSlot(f.ldap_memfree, found[18]);
  setSlot(f.ldap_first_attribute, found[19]);
  setSlot(f.ldap_next_attribute, found[20]);
  setSlot(f.ldap_get_values_len, found[21]);
  setSlot(f.ldap_value_free_len, found[22]);
  setSlot(f.ldap_ber_free, found[23]);
  setSlot(f.ldap_get_errno, found[24]);
}

int LDAPClient::login(const char* userDN, const char* password) {
  DIR_TRACE(kSource, "LDAPClient::login");
  const bool uri = isUriServer(server);
  if (!initAgent) {
    ld = ldapFunctions.ldap_init(uri ? nullptr : text(server).c_str(), port);
    if (!ld)
      throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED,
                            ("Cannot open connection to LDAP server:  " + text(server) + ":" + std::to_string(port) +
                             ".  ldap_init() returned " + errorMessage(0))
                                .c_str());
  } else {
    dirTraceMessage(kSource, __LINE__, "InitAgent beig used");
    // A run that hands in no session failed as well: the library is never called with
    // a null session (a driver library may take it for its global defaults, or crash).
    LDAP* session = initAgent->run() == 0 ? initAgent->getHandle() : nullptr;
    if (session) {
      ld = session;
    } else {
      const int reason = initAgent->getReason(nullptr);
      throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED,
                            ("Cannot operate agent (callback) connection to LDAP server:  " + text(server) + ":" +
                             std::to_string(port) + ".  initAgent () returned 1 and reason code " +
                             std::to_string(reason))
                                .c_str());
    }
  }
  ldapFunctions.ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  if (uri) return 0;
  rc = ldapFunctions.ldap_simple_bind_s(ld, userDN, password);
  if (rc != 0) {
    ldapFunctions.ldap_unbind(ld);
    ld = nullptr;
    const int code = (rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_INVALID_CREDENTIALS) ? NTXDIR_ERR_INVALID_CREDENTIALS
                                                                                  : NTXDIR_ERR_DIR_OPEN_FAILED;
    throw NTXDIRException(kSource, __LINE__, code,
                          ("Cannot bind to LDAP server, " + text(server) + " userDN=" + (userDN ? userDN : "") +
                           " ldap_simple_bind() rc=" + std::to_string(rc) + ". " + errorMessage(0))
                              .c_str());
  }
  return 0;
}

int LDAPClient::login(const NTXConstString& userDN, const NTXASNCBuffer& password) {
  DIR_TRACE(kSource, "LDAPClient::login");
  WipedCopy secret;
  secret.length = password.length();
  secret.bytes = new char[secret.length + 1];
  if (password.length()) memcpy(secret.bytes, password.data(), password.length());
  secret.bytes[secret.length] = 0;
  std::unique_ptr<char[]> dn(new char[userDN.length() + 1]);
  memcpy(dn.get(), userDN.data(), userDN.length());
  dn[userDN.length()] = 0;
  return login(dn.get(), secret.bytes);
}

bool LDAPClient::init_client() {
  DIR_TRACE(kSource, "LDAPClient::init_client");
  if (ld) return true;
  if (!initAgent) {
    ld = ldapFunctions.ldap_init(nullptr, port);
    return ld != nullptr;
  }
  dirTraceMessage(kSource, __LINE__, "InitAgent beig used");
  if (initAgent->run() == 0) {
    ld = initAgent->getHandle();
    return ld != nullptr;
  }
  dirTraceMessage(kSource, __LINE__,
                  "Cannot operate agent (callback) connection to LDAP server:  " + text(server) + ":" +
                      std::to_string(port) + ".  initAgent () returned 1 and reason code " +
                      std::to_string(initAgent->getReason(nullptr)));
  return false;
}

int LDAPClient::logout(bool unbind) {
  DIR_TRACE(kSource, "LDAPClient::logout");
  if (unbind && ld) rc = ldapFunctions.ldap_unbind(ld);
  ld = nullptr;
  return 0;
}

const char* LDAPClient::errorMessage(int code) {
  DIR_TRACE(kSource, "LDAPClient::errorMessage");
  if (code == 0) code = getErrno();
  const char* t = ldapFunctions.ldap_err2string(code);
  return t ? t : "";
}

int LDAPClient::getErrno() {
  DIR_TRACE(kSource, "LDAPClient::getErrno");
  if (!ldapFunctions.ldap_get_errno || !ld) return rc;
  return ldapFunctions.ldap_get_errno(ld);
}

int LDAPClient::search(const char* base, int scope, const char* filter, char** attributes, int attributesOnly) {
  DIR_TRACE(kSource, "LDAPClient::search");
  dirTraceMessage(kSource, __LINE__,
                  std::string("base=") + (base ? base : "") + " filter=" + (filter ? filter : ""));
  if (result) {
    ldapFunctions.ldap_msgfree(result);
    result = nullptr;
  }
  if (!ld)
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED,
                          ("LDAP server " + text(server) + " did not bind").c_str());
  rc = ldapFunctions.ldap_search_st(ld, base, scope, filter, attributes, attributesOnly, nullptr, &result);
  if (rc != 0)
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_QUERY_ENTRY_FAILED,
                          ("Error searching LDAP server. ldap_search_st() rc=" + std::to_string(rc) + ". " +
                           errorMessage(0))
                              .c_str());
  return ldapFunctions.ldap_count_entries(ld, result);
}

// Whether the URL names its server: the text after "://" does not start with "/".  A
// driver library's URL description has a layout of its own, so its fields are not read.
bool LDAPClient::urlNamesHost(const NTXString& uri) {
  LDAPURLDesc* desc = nullptr;
  ldapFunctions.ldap_url_parse(uri.c_str(), &desc);
  if (!desc) return true;  // searched as given: the library reports what it finds wrong
  bool named;
  if (!customDriver) {
    named = desc->lud_host != nullptr;
  } else {
    const std::string u(uri.c_str(), uri.length());
    const size_t at = u.find("://");
    named = at == std::string::npos || (at + 3 < u.size() && u[at + 3] != '/');
  }
  ldapFunctions.ldap_free_urldesc(desc);
  return named;
}

int LDAPClient::searchByURI(const NTXString& uri, int attributesOnly) {
  DIR_TRACE(kSource, "LDAPClient::searchByURI");
  if (result) {
    ldapFunctions.ldap_msgfree(result);
    result = nullptr;
  }
  NTXString url(uri);
  if (!ldapFunctions.ldap_url_parse || !ldapFunctions.ldap_free_urldesc || !ldapFunctions.ldap_url_search_st)
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_QUERY_ENTRY_FAILED, "searchByURI not supported by this client");
  if (!urlNamesHost(uri)) url = convertDCtoHost(uri);
  rc = ldapFunctions.ldap_url_search_st(ld, url.c_str(), attributesOnly, nullptr, &result);
  if (rc != 0)
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_QUERY_ENTRY_FAILED,
                          ("Error searching LDAP server by URI. ldap_url_search_st() rc=" + std::to_string(rc) +
                           ". " + errorMessage(0))
                              .c_str());
  return ldapFunctions.ldap_count_entries(ld, result);
}

NTXString LDAPClient::convertDCtoHost(const NTXString& uri) {
  DIR_TRACE(kSource, "LDAPClient::convertDCtoHost");
  return ::convertDCtoHost(uri);
}

int LDAPClient::countEntries() { return ldapFunctions.ldap_count_entries(ld, result); }
void LDAPClient::firstEntry() { entry = ldapFunctions.ldap_first_entry(ld, result); }
void LDAPClient::nextEntry() { entry = ldapFunctions.ldap_next_entry(ld, entry); }
char* LDAPClient::getDN() { return ldapFunctions.ldap_get_dn(ld, entry); }
void LDAPClient::memFree(void* p) { ldapFunctions.ldap_memfree(p); }
char* LDAPClient::firstAttribute(BerElement** ber) { return ldapFunctions.ldap_first_attribute(ld, entry, ber); }
char* LDAPClient::nextAttribute(BerElement* ber) { return ldapFunctions.ldap_next_attribute(ld, entry, ber); }
// Full lengths, whichever library: a value is never cut to its low 16 bits.
struct berval** LDAPClient::getValuesLen(const char* name) { return ldapFunctions.ldap_get_values_len(ld, entry, name); }
void LDAPClient::valueFreeLen(struct berval** values) { ldapFunctions.ldap_value_free_len(values); }
void LDAPClient::berFree(BerElement* ber) {
  if (ldapFunctions.ldap_ber_free && ber) ldapFunctions.ldap_ber_free(ber, 0);
}
