// Refusals and warnings that name their own reason: a certificate stored already, a
// root that becomes trusted on its way into a PKCS#12 store.
#include <gtest/gtest.h>

#include <string>

#include "kt_util.h"

namespace {

TEST(AddRefused, ACertificateStoredAlreadyNamesItsLabel) {
  for (const char* db : {"S.kdb", "S.p12"}) {
    SCOPED_TRACE(db);
    KitTempDir d;
    ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
    ktMakeCa(d);
    ktOk(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "first", "-file", "ca.pem"});
    const std::string before = kitReadFile(d.file(db));
    KtResult again = ktRun(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "second", "-file", "ca.pem"});
    EXPECT_GT(again.status, 0) << again.out;
    EXPECT_NE(again.status, 86) << again.err;
    EXPECT_TRUE(ktContains(again.out, "already in the key database under the label \"first\"")) << again.out;
    EXPECT_FALSE(ktContains(again.out, "Error storing")) << again.out;
    EXPECT_TRUE(kitReadFile(d.file(db)) == before);
  }
}

// A self-signed CA added to a PKCS#12 store is a trusted root there from then on, as
// when it is imported; a key-database file says nothing of the kind.
TEST(AddWarns, ASelfSignedCaAddedToAPkcs12StoreIsSaidToBeTrusted) {
  const std::string trusted = "Every certificate of a PKCS#12 key store is trusted: \"root\"";
  for (const char* db : {"S.p12", "S.kdb"}) {
    SCOPED_TRACE(db);
    KitTempDir d;
    ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
    ktMakeCa(d);
    KtResult r = ktRun(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "root", "-file", "ca.pem"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ktContains(r.out, trusted), std::string(db) == "S.p12") << r.out;
  }
  // A certificate its CA issued is no root.
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "S.p12", "-pw", KT_PW});
  ktMakeCa(d);
  int st = 0;
  const std::string out = ktSh(d,
                               "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj /CN=Leaf -out leaf.csr && "
                               "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 5 -out leaf.pem",
                               &st);
  ASSERT_EQ(st, 0) << out;
  ktOk(d, {"-cert", "-add", "-db", "S.p12", "-pw", KT_PW, "-label", "root", "-file", "ca.pem"});
  KtResult leaf = ktRun(d, {"-cert", "-add", "-db", "S.p12", "-pw", KT_PW, "-label", "leaf", "-file", "leaf.pem"});
  EXPECT_EQ(leaf.status, 0) << leaf.out << leaf.err;
  EXPECT_FALSE(ktContains(leaf.out, "is trusted")) << leaf.out;
}

}  // namespace
