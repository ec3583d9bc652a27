// LDAPClient: the directory plug-in's one path to an LDAP server.  It loads an LDAP
// client library at run time (the kit's own "ntx8ldap" with the "ntx_" names, or the
// file a driver path names, with the plain names), resolves the 25 calls of the LDAP
// programming interface into its table and runs binds, searches and the walk over a
// search result through it.  One client serves one thread at a time.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxconststring.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/ldap/libraries/libldap/ntxldap.h"

class NTXAgent;
class NTXLDAPInitCallBackAgent;

// The calls of the table, in slot order.
struct LDAPFunctions {
  LDAP* (*ldap_init)(const char*, int);
  int (*ldap_msgfree)(LDAPMessage*);
  const char* (*ldap_err2string)(int);
  int (*ldap_set_option)(LDAP*, int, const void*);
  int (*ldap_simple_bind_s)(LDAP*, const char*, const char*);
  int (*ldap_unbind)(LDAP*);
  int (*ldap_search_st)(LDAP*, const char*, int, const char*, char**, int, struct timeval*, LDAPMessage**);
  int (*ldap_url_search_st)(LDAP*, const char*, int, struct timeval*, LDAPMessage**);
  int (*ldap_url_parse)(const char*, LDAPURLDesc**);
  void (*ldap_free_urldesc)(LDAPURLDesc*);
  int (*ldap_count_entries)(LDAP*, LDAPMessage*);
  void* ldap_add_s;
  void* ldap_delete_s;
  void* ldap_modify_s;
  void* ldap_modrdn_s;
  LDAPMessage* (*ldap_first_entry)(LDAP*, LDAPMessage*);
  LDAPMessage* (*ldap_next_entry)(LDAP*, LDAPMessage*);
  char* (*ldap_get_dn)(LDAP*, LDAPMessage*);
  void (*ldap_memfree)(void*);
  char* (*ldap_first_attribute)(LDAP*, LDAPMessage*, BerElement**);
  char* (*ldap_next_attribute)(LDAP*, LDAPMessage*, BerElement*);
  struct berval** (*ldap_get_values_len)(LDAP*, LDAPMessage*, const char*);
  void (*ldap_value_free_len)(struct berval**);
  int (*ldap_get_errno)(LDAP*);
  // Called with a second argument of 0: a library whose call takes one ignores it, one
  // whose call also takes a free-the-buffer flag keeps the entry's buffer.
  void (*ldap_ber_free)(BerElement*, int);
};

class LDAPClient {
 public:
  // Loads and binds the library; opens no session.  An agent without a driver path is
  // dropped.  Throws NTXException 571011 (the kit's library cannot be loaded) or
  // NTXDIRException 576001 (a driver library cannot be loaded, a required call missing).
  LDAPClient(const NTXConstString& server, const NTXConstString& driverPath, NTXAgent* initAgent, int port,
             int version);
  // Releases the last result, unbinds an open session, unloads the library.
  ~LDAPClient();
  LDAPClient(const LDAPClient&) = delete;
  LDAPClient& operator=(const LDAPClient&) = delete;

  // Opens a session and binds (null DN and password: anonymously); with the server
  // "URI" or "uri" the session stays unbound.  0, or NTXDIRException 576002 / 576009
  // with ld null afterwards.
  int login(const char* userDN, const char* password);
  // The same with copies of the DN and password; the password copy is zeroed before
  // it is released, also when the bind throws.
  int login(const NTXConstString& userDN, const NTXASNCBuffer& password);
  // A session without option or bind when there is none; true when one exists after.
  bool init_client();
  // Unbinds (when asked) and forgets the session; always 0.
  int logout(bool unbind);
  // The library's text of code, of getErrno() for 0.
  const char* errorMessage(int code);
  // The session's last result code, rc when the library cannot tell.
  int getErrno();

  // Searches synchronously without a time limit; the number of entries, or
  // NTXDIRException 576002 (no session) / 576004 (the search failed).
  int search(const char* base, int scope, const char* filter, char** attributes, int attributesOnly);
  // The same for an LDAP URL, whose missing host comes from its domain components.
  int searchByURI(const NTXString& uri, int attributesOnly);
  NTXString convertDCtoHost(const NTXString& uri);

  // The walk over the last result: each one call of the library.
  int countEntries();
  void firstEntry();
  void nextEntry();
  char* getDN();
  void memFree(void* p);
  char* firstAttribute(BerElement** ber);
  char* nextAttribute(BerElement* ber);
  struct berval** getValuesLen(const char* name);
  void valueFreeLen(struct berval** values);
  void berFree(BerElement* ber);

  LDAP* ld;              // the open session, null when none
  LDAPMessage* result;   // the last search's result chain, owned
  LDAPMessage* entry;    // current entry within result
  int rc;                // result code of the last bind, search or unbind
  NTXConstString server;
  int port;
  int version;
  void* libHandle;
  NTXLDAPInitCallBackAgent* initAgent;  // not owned; null when none
  LDAPFunctions ldapFunctions;
  bool customDriver;     // loaded from an explicit driver path

 private:
  void connectDynamic(const NTXConstString& driverPath);
  bool urlNamesHost(const NTXString& uri);
};
