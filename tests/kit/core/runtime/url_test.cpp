// NTXURL on a table of texts: schemes, ports, paths, bracketed addresses and the texts
// that are kept but not split.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/runtime/ntxurl.h"

namespace {

TEST(KitUrl, Table) {
  const struct {
    const char* text;
    int32_t protocol;
    const char* host;
    unsigned port;
    const char* path;  // after a first URL whose path was "/old"
  } rows[] = {
      {"http://H:8080/dir/file?x=1", NTXURL::HTTP, "H", 8080, "/dir/file?x=1"},
      {"https://H", NTXURL::HTTPS, "H", 443, "/old"},
      {"LDAP://H/cn=crl", NTXURL::LDAP, "H", 389, "/cn=crl"},
      {"http://H?q=1", NTXURL::HTTP, "H", 80, "/old"},
      {"http://[2001:db8::1]:8443/p", NTXURL::HTTP, "2001:db8::1", 8443, "/p"},
      {"http://[2001:db8::1]/p", NTXURL::HTTP, "2001:db8::1", 80, "/p"},
      {"http://[2001:db8::1", NTXURL::HTTP, "old.host", 80, "/old"},
      {"http://[::1]?x", NTXURL::HTTP, "::1", 80, "/old"},
      {"ftp://H:21x/f", NTXURL::FTP, "H", 21, "/f"},
      {"file://H/etc/crl", NTXURL::FILE_URL, "H", 0, "/etc/crl"},
      {"gopher://H/x", NTXURL::NONE, "old.host", 0, "/old"},
      {"H/no/scheme", NTXURL::HTTP, "old.host", 7, "/old"},
      {"http://H:70000/p", NTXURL::HTTP, "H", 4464, "/p"},
      {"http://H:-1", NTXURL::HTTP, "H", 65535, "/old"},
      {"http://H: 12?x", NTXURL::HTTP, "H", 12, "/old"},
      {"http://:80/p", NTXURL::HTTP, "old.host", 80, "/old"},
      {"http://", NTXURL::HTTP, "old.host", 80, "/old"},
      {"c:/dir/file", NTXURL::HTTP, "old.host", 7, "/old"},
      {"c:\\dir\\file", NTXURL::HTTP, "old.host", 7, "/old"},
      {"\xC3http://H/p", NTXURL::HTTP, "old.host", 7, "/old"},
      {"h", NTXURL::HTTP, "old.host", 7, "/old"},
      // User information before the last "@" of the authority is dropped.
      {"http://a:80@b/", NTXURL::HTTP, "b", 80, "/"},
      {"http://user:pw@H:8080/p", NTXURL::HTTP, "H", 8080, "/p"},
      {"http://u@[::1]:81/x", NTXURL::HTTP, "::1", 81, "/x"},
      {"http://a@b@c/x", NTXURL::HTTP, "c", 80, "/x"},
      {"http://@H/", NTXURL::HTTP, "H", 80, "/"},
      {"http://u@/p", NTXURL::HTTP, "old.host", 80, "/old"},
      // An "@" after the authority is no user information.
      {"http://H/p@q", NTXURL::HTTP, "H", 80, "/p@q"},
      {"http://H?x@y", NTXURL::HTTP, "H", 80, "/old"},
      {"http://H#f@g/x", NTXURL::HTTP, "H", 80, "/old"},
  };
  for (const auto& r : rows) {
    NTXURL u(NTXString("http://old.host:7/old"));
    u.setURL(r.text);
    EXPECT_EQ(std::string(u.getURL()), r.text);
    EXPECT_EQ(u.protocol, r.protocol) << r.text;
    EXPECT_EQ(std::string(u.host.c_str()), r.host) << r.text;
    EXPECT_EQ(u.port, r.port) << r.text;
    EXPECT_EQ(std::string(u.path.c_str()), r.path) << r.text;
  }
}

TEST(KitUrl, TextWithoutUserInformation) {
  const struct {
    const char* text;
    const char* without;
  } rows[] = {
      {"http://user:secret@crl.example:8080/c.crl", "http://crl.example:8080/c.crl"},
      {"http://a@b@c/x", "http://c/x"},
      {"http://H/p@q", "http://H/p@q"},
      {"http://H?x@y", "http://H?x@y"},
      {"http://H", "http://H"},
      {"no scheme@x", "no scheme@x"},
  };
  for (const auto& r : rows) {
    NTXURL u;
    u.setURL(r.text);
    EXPECT_EQ(std::string(u.getURLWithoutUserInfo().c_str()), r.without) << r.text;
    EXPECT_EQ(std::string(u.getURL()), r.text);
  }
}

TEST(KitUrl, DefaultsAndIdentity) {
  NTXURL u;
  EXPECT_EQ(u.protocol, NTXURL::NONE);
  EXPECT_EQ(u.port, 0u);
  EXPECT_EQ(u.getURL(), nullptr);
  u.setURL("");
  EXPECT_EQ(u.getURL(), nullptr);
  EXPECT_EQ(u.protocol, NTXURL::NONE);
  EXPECT_TRUE(u.isKindOf("NTXURL"));
  EXPECT_FALSE(u.isKindOf("ntxurl"));
  EXPECT_EQ(std::string(u.getInstanceName().c_str()), "NTXURL");
  u.setProtocol("HTTPS");
  EXPECT_EQ(u.protocol, NTXURL::HTTPS);
  EXPECT_EQ(u.port, 443u);
  u.setProtocol("other");
  EXPECT_EQ(u.protocol, NTXURL::NONE);
  EXPECT_EQ(u.port, 0u);
}

}  // namespace
