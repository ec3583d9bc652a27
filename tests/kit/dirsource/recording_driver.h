/* What the recording LDAP client library of the binding tests saw and what it is to
 * answer: one record in the library, reached by the tests through the symbol
 * "stub_record" of the loaded file. */
#pragma once

struct StubRecord {
  /* answers */
  int initFails;  /* ldap_init returns null */
  int bindRc;     /* result of ldap_simple_bind_s */
  int unbindRc;   /* result of ldap_unbind */
  int searchRc;   /* result of ldap_search_st */
  /* what was called */
  int inits;
  int hostNull;   /* the last ldap_init had no host */
  char host[128];
  int port;
  int options;
  int option;      /* the last option set */
  int optionValue; /* what its value pointed at */
  int binds;
  int dnNull;
  char dn[128];
  const char* password; /* the password pointer of the last bind */
  char passwordSeen[64];
  int unbinds;
  int searches;
};
