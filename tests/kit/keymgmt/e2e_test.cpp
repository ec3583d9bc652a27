// The library as a user runs it: two processes of a program linked only with the
// shared library over one key database, with an openssl root and the stash between them.
#include "km_test.h"

namespace {

TEST(KmEndToEnd, MakeThenUseThroughTheStash) {
  KitTempDir d;
  kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/CN=OpenSSL Root' -days 30 "
           "-addext basicConstraints=critical,CA:TRUE -outform DER -out root.der");
  int status = -1;
  // The program needs the key-management library alone of the kit.
  const std::string needed = kitRun("readelf -dW '" + std::string(KM_E2E) + "' | grep NEEDED", &status);
  EXPECT_NE(needed.find("libntx8km_64.so"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libntx8cms_64.so"), std::string::npos) << needed;
  std::string out = kitRun(std::string(KM_E2E) + " make '" + d.path() + "' '" + d.file("root.der") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(kmMode(d.file("keys.sth")), 0600);
  kitSh(d, "openssl x509 -in personal.pem -noout && openssl req -in server.csr -verify -noout");
  out = kitRun(std::string(KM_E2E) + " use '" + d.path() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("openssl root trusted=1 default=0 key=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("e2e ca trusted=1 default=0 key=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("personal trusted=1 default=1 key=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("server trusted=1 default=0 key=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("requests=none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("expires=later\n"), std::string::npos) << out;
  // The stash still holds the old password: it no longer opens the database.
  out = kitRun(std::string(KM_E2E) + " use '" + d.path() + "' 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("FAILED open by stash: 16"), std::string::npos) << out;
}

}  // namespace
