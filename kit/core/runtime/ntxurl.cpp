#include "kit/core/runtime/ntxurl.h"

#include <cstdlib>

NTXURL::NTXURL() : protocol(NONE), port(0) {}

NTXURL::NTXURL(const NTXString& text) : protocol(NONE), port(0) { setURL(text.c_str()); }

NTXURL::~NTXURL() {}

void NTXURL::setURL(const char* text) {
  url.assign(text ? text : "");
  if (url.empty()) return;
  if (static_cast<unsigned char>(url[0]) >= 0x80) return;
  if (url.size() >= 3 && url[1] == ':' && (url[2] == '/' || url[2] == '\\')) return;
  ParseURL(url);
}

const char* NTXURL::getURL() const { return url.empty() ? nullptr : url.c_str(); }

void NTXURL::setProtocol(const NTXString& scheme) {
  const NTXString s = scheme.toLower();
  port = 0;
  if (s == "http") {
    protocol = HTTP;
    port = 80;
  } else if (s == "file") {
    protocol = FILE_;
  } else if (s == "ftp") {
    protocol = FTP;
    port = 21;
  } else if (s == "https") {
    protocol = HTTPS;
    port = 443;
  } else if (s == "ldap") {
    protocol = LDAP;
    port = 389;
  } else {
    protocol = NONE;
  }
}

namespace {
// strtol's reading (blanks, a sign, digits up to the first non-digit), modulo 65536.
unsigned short portOf(const NTXString& text) {
  return static_cast<unsigned short>(std::strtol(text.c_str(), nullptr, 10));
}
}  // namespace

void NTXURL::ParseURL(NTXString text) {
  const unsigned long sep = text.find("://");
  if (sep == NTXString::npos) return;
  setProtocol(text.substr(0, sep));
  if (protocol == NONE) return;
  const NTXString rest = text.substr(sep + 3);
  if (rest.empty()) return;
  if (rest[0] == '[') {
    const unsigned long close = rest.find(']', 1);
    if (close == NTXString::npos) return;
    host = rest.substr(1, close - 1);
    if (close + 1 >= rest.size()) return;
    const char after = rest[close + 1];
    if (after == ':') {
      const unsigned long end = rest.find_first_of("/?", close + 2);
      port = portOf(rest.substr(close + 2, end == NTXString::npos ? NTXString::npos : end - close - 2));
      if (end != NTXString::npos && rest[end] == '/') path = rest.substr(end);
    } else if (after == '/') {
      path = rest.substr(close + 1);
    }
    return;
  }
  const unsigned long first = rest.find_first_of(":/?");
  if (first == NTXString::npos) {
    host = rest;
    return;
  }
  if (first == 0) return;
  host = rest.substr(0, first);
  if (rest[first] == ':') {
    const unsigned long end = rest.find_first_of("/?", first + 1);
    if (end == NTXString::npos) {
      port = portOf(rest.substr(first + 1));
    } else {
      port = portOf(rest.substr(first + 1, end - first - 1));
      if (rest[end] == '/') path = rest.substr(end);
    }
  } else if (rest[first] == '/') {
    path = rest.substr(first);
  }
}

bool NTXURL::isKindOf(const NTXString& name) const { return name == "NTXURL"; }
NTXString NTXURL::getInstanceName() const { return getClassName(); }
NTXString NTXURL::getClassName() { return NTXString("NTXURL"); }
