// NTXURL.
#include "kit/core/runtime/ntxurl.h"

#include <cctype>
#include <string>

namespace {

// A decimal number with an optional sign and leading blanks, up to the first
// non-digit (none: 0), modulo 65536.
uint16_t portOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = (v * 10 + uint32_t(text[i] - '0')) & 0xFFFF;
  return static_cast<uint16_t>(negative ? (0x10000 - v) & 0xFFFF : v);
}

NTXString str(const std::string& s) { return NTXString(s.data(), s.size()); }

// RFC 3986 3.2: the authority after "://" runs to the first "/", "?" or "#"; user
// information ends at its last "@".  "#" ends the host and the port too: a fragment would
// otherwise be taken into the host name or the port, a plainly wrong host to connect to.  The offset in t of the host part (after that
// "@", or the authority's start), or npos without "://".
size_t hostStart(const std::string& t) {
  const size_t sep = t.find("://");
  if (sep == std::string::npos) return std::string::npos;
  const size_t start = sep + 3;
  const size_t end = t.find_first_of("/?#", start);
  const size_t at = t.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  return (at == std::string::npos || at < start || (end != std::string::npos && at >= end)) ? start : at + 1;
}

}  // namespace

NTXURL::NTXURL() : protocol(NONE), port(0) {}

NTXURL::NTXURL(const NTXString& text) : NTXURL() { setURL(text.c_str()); }

void NTXURL::setURL(const char* text) {
  url = text ? text : "";
  const std::string t(url.data(), url.length());
  if (t.empty()) return;
  if (static_cast<unsigned char>(t[0]) >= 0x80) return;
  if (t.size() >= 3 && t[1] == ':' && (t[2] == '/' || t[2] == '\\')) return;
  ParseURL(url);
}

const char* NTXURL::getURL() const { return url.empty() ? nullptr : url.c_str(); }

void NTXURL::setProtocol(const NTXString& scheme) {
  std::string s(scheme.data(), scheme.length());
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  port = 0;
  if (s == "http") {
    protocol = HTTP;
    port = 80;
  } else if (s == "file") {
    protocol = FILE_URL;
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

NTXString NTXURL::getURLWithoutUserInfo() const {
  const std::string t(url.data(), url.length());
  const size_t from = hostStart(t);
  if (from == std::string::npos) return url;
  const size_t start = t.find("://") + 3;
  return str(t.substr(0, start) + t.substr(from));
}

void NTXURL::ParseURL(NTXString text) {
  const std::string t(text.data(), text.length());
  const size_t sep = t.find("://");
  if (sep == std::string::npos) return;
  setProtocol(str(t.substr(0, sep)));
  if (protocol == NONE) return;
  // User information is dropped: it is never taken for the host, nor sent.
  const std::string rest = t.substr(hostStart(t));
  if (rest.empty()) return;
  // The port after a colon at colon, up to the first "/", "?" or "#"; a "/" starts the
  // path.
  auto portAndPath = [&](size_t colon) {
    const size_t end = rest.find_first_of("/?#", colon + 1);
    port = portOf(rest.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1));
    if (end != std::string::npos && rest[end] == '/') path = str(rest.substr(end));
  };
  if (rest[0] == '[') {
    const size_t close = rest.find(']', 1);
    if (close == std::string::npos) return;
    host = str(rest.substr(1, close - 1));
    if (close + 1 >= rest.size()) return;
    if (rest[close + 1] == ':')
      portAndPath(close + 1);
    else if (rest[close + 1] == '/')
      path = str(rest.substr(close + 1));
    return;
  }
  const size_t at = rest.find_first_of(":/?#");
  if (at == std::string::npos) {
    host = str(rest);
    return;
  }
  if (at == 0) return;
  host = str(rest.substr(0, at));
  if (rest[at] == ':')
    portAndPath(at);
  else if (rest[at] == '/')
    path = str(rest.substr(at));
}

bool NTXURL::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
NTXString NTXURL::getInstanceName() const { return getClassName(); }
NTXString NTXURL::getClassName() { return "NTXURL"; }
