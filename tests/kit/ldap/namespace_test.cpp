// Server location on the system's own paths: in a network and mount namespace of its own,
// with loopback up, the test's resolver file bind-mounted over /etc/resolv.conf (and an
// empty file over the server cache file when the system has one), a name server of the
// test's own on 127.0.0.1:53 and slapd beside it; the probe program checks a session found
// by SRV, the weighted order over 1,000 locations (weight 0 last) and a truncated answer
// asked again by TCP.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

int After(const std::string& out, const std::string& word) {
  size_t at = out.find(word + " ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + word.size() + 1);
}

TEST(ServerLocationInANamespace, SrvWeightsAndTruncationOverTheSystemsResolverFile) {
  int rc = 0;
  const std::string probe = Shell("unshare -mn true 2>&1", &rc);
  ASSERT_EQ(rc, 0) << "cannot make a network and mount namespace (unshare -mn): " << probe;
  char tmpl[] = "/tmp/ntxln.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string resolv = dir + "/resolv.conf", empty = dir + "/empty";
  Shell("printf 'nameserver 127.0.0.1\\n' > " + Quote(resolv) + " && : > " + Quote(empty));
  const std::string inside = "ip link set lo up && mount --bind " + Quote(resolv) +
                             " /etc/resolv.conf && { [ ! -e /etc/ldap_server_info.conf ] || mount --bind " +
                             Quote(empty) + " /etc/ldap_server_info.conf; } && exec " + Quote(LDAP_DNS_PROBE) + " " +
                             Quote(LDAP_DNS_STANDIN) + " " + Quote(resolv) + " " + Quote(dir);
  const std::string out = Shell("unshare -mn sh -c " + Quote(inside) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("srv host 127.0.0.1:"), std::string::npos) << out;
  EXPECT_EQ(After(out, "entries"), 1) << out;
  // weight 0 comes after the others (the draws are seeded with the time in seconds, so the
  // locations of one second order alike; the shares are held with given seeds elsewhere)
  const int zero = After(out, "zero"), ten = After(out, "ten"), thirty = After(out, "thirty");
  EXPECT_EQ(zero, 0) << out;
  EXPECT_EQ(zero + ten + thirty, 1000) << out;
  EXPECT_GE(After(out, "udp"), 1) << out;
  EXPECT_GE(After(out, "tcp"), 1) << out;
  EXPECT_NE(out.find("entries 1\n", out.find("truncated")), std::string::npos) << out;
  Shell("rm -rf " + Quote(dir));
}

}  // namespace
