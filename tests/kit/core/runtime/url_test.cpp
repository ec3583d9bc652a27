// NTXURL: a table of URL texts and the parts they give, and the rule that a second
// text keeps the parts it does not show.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/runtime/ntxurl.h"

namespace {
struct UrlCase {
  const char* name;
  const char* text;
  int protocol;
  const char* host;
  unsigned port;
  const char* path;
};

const UrlCase kCases[] = {
    {"http_port_path_query", "http://H:8080/dir/file?x=1", 0, "H", 8080, "/dir/file?x=1"},
    {"https_host_only", "https://H", 1, "H", 443, "/old"},
    {"ldap_capitals", "LDAP://H/cn=crl", 4, "H", 389, "/cn=crl"},
    {"http_query_without_path", "http://H?q=1", 0, "H", 80, "/old"},
    {"ipv6_with_port", "http://[::1]:8443/p", 0, "::1", 8443, "/p"},
    {"ipv6_without_port", "http://[::1]/p", 0, "::1", 80, "/p"},
    {"ipv6_unclosed", "http://[::1/p", 0, "old", 80, "/old"},
    {"unknown_scheme", "gopher://H/x", 5, "old", 0, "/old"},
    {"no_scheme", "just text", 5, "old", 7, "/old"},
    {"drive_path_slash", "C:/dir/file", 5, "old", 7, "/old"},
    {"drive_path_backslash", "C:\\dir", 5, "old", 7, "/old"},
    {"high_first_byte", "\xe9http://H/", 5, "old", 7, "/old"},
    {"port_modulo", "http://H:70000/", 0, "H", 4464, "/"},
    {"ftp_default_port", "ftp://F/pub", 2, "F", 21, "/pub"},
    {"file_scheme", "file://F/x", 3, "F", 0, "/x"},
    {"port_then_query", "http://H:81?x", 0, "H", 81, "/old"},
    {"empty_rest", "http://", 0, "old", 80, "/old"},
    {"rest_starts_with_slash", "http:///p", 0, "old", 80, "/old"},
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, TextGivesItsParts) {
  const UrlCase& c = GetParam();
  NTXURL u;
  u.host = "old";
  u.port = 7;
  u.path = "/old";
  u.setURL(c.text);
  EXPECT_EQ(u.protocol, c.protocol) << c.name;
  EXPECT_STREQ(u.host.c_str(), c.host) << c.name;
  EXPECT_EQ(u.port, c.port) << c.name;
  EXPECT_STREQ(u.path.c_str(), c.path) << c.name;
  EXPECT_STREQ(u.getURL(), c.text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Url, UrlParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UrlCase>& i) { return std::string(i.param.name); });

TEST(Url, DefaultsAndEmptyText) {
  NTXURL u;
  EXPECT_EQ(u.protocol, 5);
  EXPECT_EQ(u.port, 0);
  EXPECT_TRUE(u.host.empty());
  EXPECT_TRUE(u.path.empty());
  EXPECT_EQ(u.getURL(), nullptr);
  u.setURL("");
  EXPECT_EQ(u.getURL(), nullptr);
  NTXURL t(NTXString("http://a:1/b"));
  EXPECT_STREQ(t.host.c_str(), "a");
  EXPECT_EQ(t.port, 1);
}

TEST(Url, SecondTextKeepsTheOldPath) {
  NTXURL u;
  u.setURL("http://a/first");
  u.setURL("http://b");
  EXPECT_STREQ(u.host.c_str(), "b");
  EXPECT_STREQ(u.path.c_str(), "/first");
}

TEST(Url, ClassNames) {
  NTXURL u;
  EXPECT_TRUE(u.isKindOf("NTXURL"));
  EXPECT_FALSE(u.isKindOf("ntxurl"));
  EXPECT_STREQ(u.getInstanceName().c_str(), "NTXURL");
  EXPECT_STREQ(NTXURL::getClassName().c_str(), "NTXURL");
}
}  // namespace
