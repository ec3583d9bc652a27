// NTXURL: a URL of the kind the kit fetches revocation data from, with its protocol
// kind, host, port and path.  Parsing never fails: text that is not an absolute URL of
// a known scheme is kept without being split, and only the parts found are set.
#pragma once

#include <cstdint>

#include "kit/core/runtime/ntxstring.h"

class NTXURL {
 public:
  enum Protocol : int32_t { HTTP = 0, HTTPS = 1, FTP = 2, FILE_URL = 3, LDAP = 4, NONE = 5 };

  NTXURL();
  explicit NTXURL(const NTXString& text);
  ~NTXURL() {}

  // Keeps the text; parses it unless its first byte is above 0x7F or it is a drive
  // letter path ("c:/", "c:\").
  void setURL(const char* text);
  // The kept text, or null when it is empty.
  const char* getURL() const;
  // By the scheme in any case: protocol and its default port (file and unknown 0).
  void setProtocol(const NTXString& scheme);
  // scheme://[userinfo@]host[:port][/path] or the same with [address] for host; the
  // user information is dropped (RFC 3986 3.2.1).
  void ParseURL(NTXString text);
  // The kept text without its user information, as a request may name it.
  NTXString getURLWithoutUserInfo() const;

  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  static NTXString getClassName();

  int32_t protocol;
  NTXString host;
  uint16_t port;
  NTXString path;  // from the first "/" after the authority, query included
  NTXString url;
};
