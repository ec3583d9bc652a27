// NTXURL: one URL the kit fetches from (revocation lists, OCSP answers): the text as
// given, its protocol kind, host, port and path.  Parsing never fails: a part the
// text does not show keeps its previous value.
#pragma once

#include "kit/core/runtime/ntxstring.h"

class NTXURL {
 public:
  enum { HTTP = 0, HTTPS = 1, FTP = 2, FILE_ = 3, LDAP = 4, NONE = 5 };

  NTXURL();
  explicit NTXURL(const NTXString& text);  // keeps the text and parses it as setURL does
  ~NTXURL();

  // Keeps the text; parses it unless it starts with a byte of 0x80 or above or looks
  // like a drive path ("C:/", "C:\").
  void setURL(const char* text);
  // The kept text, or null when it is empty.
  const char* getURL() const;
  // Protocol kind and default port of a scheme (compared in lower case).
  void setProtocol(const NTXString& scheme);
  void ParseURL(NTXString text);

  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  int protocol;          // HTTP .. NONE
  NTXString host;        // without brackets for an IPv6 literal
  unsigned short port;   // modulo 65536
  NTXString path;        // from the first '/' after the authority, query included
  NTXString url;         // the text as last given
};
