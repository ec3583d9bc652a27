// FIPS mode: on by default (the crypto build answers FIPS mode), switched by "-fips",
// and what it refuses: MD5 signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_util.h"

namespace {

TEST(Fips, DefaultTrueAndFalse) {
  KitTempDir d;
  ktMakeDb(d);
  const struct {
    std::vector<std::string> fips;
    int md5Status;
  } rows[] = {{{}, 227}, {{"-fips"}, 227}, {{"-fips", "true"}, 227}, {{"-fips", "FALSE"}, 0}};
  int n = 0;
  for (const auto& r : rows) {
    std::vector<std::string> args = r.fips;
    std::string label = "m" + std::to_string(n++);
    args.insert(args.end(), {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", label, "-dn", "CN=" + label,
                             "-sig_alg", "md5", "-target", label + ".arm"});
    KtResult res = ktRun(d, args);
    EXPECT_EQ(res.status, r.md5Status) << label << res.out;
    if (r.md5Status == 227) {
      EXPECT_TRUE(ktContains(res.out, "QVNTX3047W Option \"md5\" is not supported in FIPS mode.")) << res.out;
    } else {
      int st = 0;
      std::string text = ktSh(d, "openssl x509 -in " + label + ".arm -noout -text", &st);
      EXPECT_TRUE(ktContains(text, "md5WithRSAEncryption")) << text;
    }
  }
}

TEST(Fips, TheEncryptionValueIsNotUsed) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=me"});
  std::vector<std::string> exp = {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-target",
                                  "w.p12", "-target_type", "pkcs12", "-target_pw", "Weak.Passw0rd.1", "-encryption",
                                  "weak"};
  // The value of "-encryption" is not used: in FIPS mode the export goes on as without it.
  ktOk(d, exp);
  int st = 0;
  std::string info = ktSh(d, "openssl pkcs12 -info -legacy -in w.p12 -passin pass:Weak.Passw0rd.1 -noout", &st);
  EXPECT_EQ(st, 0) << info;
  EXPECT_FALSE(ktContains(info, "RC4")) << info;
}

}  // namespace
