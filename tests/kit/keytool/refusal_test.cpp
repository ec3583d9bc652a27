// Refusals: a certificate stored already or a label in use, an import refused whole,
// changes that cannot be written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "kit/keymgmt/ntxkmerr.h"
#include "kt_util.h"

namespace {

// A certificate stored already, or another certificate under a label in use, is
// refused by the library: the store's failure text, the library's status as the exit
// status; the file stays as it was and the label still names the first.
TEST(AddRefused, AStoredCertificateOrALabelInUse) {
  for (const char* db : {"S.kdb", "S.p12"}) {
    for (const char* second : {"ca.pem", "other.pem"}) {
      SCOPED_TRACE(std::string(db) + " " + second);
      KitTempDir d;
      ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
      ktMakeCa(d, "Other CA");
      int st = 0;
      const std::string out = ktSh(d, "mv ca.pem other.pem && mv ca.key other.key", &st);
      ASSERT_EQ(st, 0) << out;
      ktMakeCa(d);
      ktOk(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "root", "-file", "ca.pem"});
      const std::string before = kitReadFile(d.file(db));
      const std::string label = std::string(second) == "ca.pem" ? "second" : "root";
      KtResult again = ktRun(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", label, "-file", second});
      EXPECT_GT(again.status, 0) << again.out;
      EXPECT_NE(again.status, 86) << again.err;
      EXPECT_EQ(again.out.rfind("QVNTX3005W Error storing one or more certificates.\n", 0), 0u) << again.out;
      EXPECT_TRUE(kitReadFile(d.file(db)) == before);
      KtResult details = ktRun(d, {"-cert", "-details", "-db", db, "-pw", KT_PW, "-label", "root"});
      EXPECT_EQ(details.status, 0) << details.out << details.err;
      EXPECT_TRUE(ktContains(details.out, "Zor Test CA")) << details.out;
    }
  }
}

// A CA added to either kind of store: nothing is printed on success.
TEST(AddWarns, NothingIsPrintedOnSuccess) {
  for (const char* db : {"S.p12", "S.kdb"}) {
    SCOPED_TRACE(db);
    KitTempDir d;
    ktOk(d, {"-keydb", "-create", "-db", db, "-pw", KT_PW});
    ktMakeCa(d);
    KtResult r = ktRun(d, {"-cert", "-add", "-db", db, "-pw", KT_PW, "-label", "root", "-file", "ca.pem"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A PKCS#12 file imported whole: every entry comes in, or none.  A file without a
// certificate is refused by name; a file with a damaged key, and a file whose CA the
// target holds already, are refused by the library, whose status is the exit status,
// and the text names the file.
TEST(ImportPkcs12, EveryEntryComesInOrNoneAndARefusalNamesTheFile) {
  KitTempDir d;
  ktMakeDb(d, "S.kdb");
  ktMakeCa(d);
  ktOk(d, {"-cert", "-add", "-db", "S.kdb", "-pw", KT_PW, "-label", "ourca", "-file", "ca.pem"});
  int st = 0;
  std::string out = ktSh(d,
                         "openssl req -newkey rsa:2048 -nodes -keyout u.key -subj /CN=server -out u.csr && "
                         "openssl x509 -req -in u.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 5 -out u.pem && "
                         "openssl pkcs12 -export -legacy -in u.pem -inkey u.key -certfile ca.pem -name server "
                         "-passout pass:P12.Passw0rd -out u.p12 && "
                         "openssl pkcs12 -export -legacy -nocerts -inkey u.key -name k -passout pass:P12.Passw0rd "
                         "-out nocert.p12",
                         &st);
  ASSERT_EQ(st, 0) << out;
  // The same key with one bit of d changed: n and e still match the certificate.
  out = ktSh(d, "openssl pkcs8 -topk8 -nocrypt -in u.key -outform DER -out u.p8", &st);
  ASSERT_EQ(st, 0) << out;
  std::string p8 = kitReadFile(d.file("u.p8"));
  auto element = [&](size_t at, size_t& contents) {
    size_t i = at + 1;
    size_t length = static_cast<unsigned char>(p8.at(i++));
    if (length & 0x80) {
      const size_t octets = length & 0x7f;
      length = 0;
      for (size_t k = 0; k < octets; ++k) length = length << 8 | static_cast<unsigned char>(p8.at(i++));
    }
    contents = i;
    return length;
  };
  size_t c = 0;
  element(0, c);                         // PrivateKeyInfo
  size_t v = 0, vl = element(c, v);      // version
  size_t a = 0, al = element(v + vl, a); // algorithm
  size_t o = 0;
  element(a + al, o);                    // OCTET STRING
  size_t k = 0;
  element(o, k);                         // RSAPrivateKey
  size_t at = k;
  for (int i = 0; i < 3; ++i) {          // past version, n, e
    size_t ic = 0, il = element(at, ic);
    at = ic + il;
  }
  size_t dc = 0, dl = element(at, dc);
  p8[dc + dl - 1] = static_cast<char>(p8[dc + dl - 1] ^ 1);
  kitWriteFile(d.file("bad.p8"), p8);
  out = ktSh(d,
             "openssl pkey -inform DER -in bad.p8 -out bad.key && openssl pkcs12 -export -legacy -in u.pem -inkey "
             "bad.key -name server -passout pass:P12.Passw0rd -out bad.p12",
             &st);
  ASSERT_EQ(st, 0) << out;

  const std::string before = kitReadFile(d.file("S.kdb"));
  const struct {
    const char* file;
    const char* says;
  } refused[] = {{"nocert.p12", "QVNTX3064W The PKCS#12 file \"nocert.p12\" holds no certificate."},
                 {"bad.p12", "QVNTX3046W The key file \"bad.p12\" could not be imported."},
                 {"u.p12", "QVNTX3046W The key file \"u.p12\" could not be imported."}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    KtResult imp = ktRun(d, {"-cert", "-import", "-file", r.file, "-pw", "P12.Passw0rd", "-target", "S.kdb",
                             "-target_pw", KT_PW});
    EXPECT_GT(imp.status, 0) << imp.out;
    EXPECT_NE(imp.status, 86) << imp.err;
    EXPECT_TRUE(ktContains(imp.out, r.says)) << imp.out;
    EXPECT_TRUE(kitReadFile(d.file("S.kdb")) == before);
  }
  // The CA the target holds: the library's duplicate status.
  KtResult held = ktRun(d, {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "S.kdb",
                            "-target_pw", KT_PW});
  EXPECT_EQ(held.status, NTXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE) << held.out;

  // Into a target without them, the server with its key and the CA come in.
  ktMakeDb(d, "T.kdb");
  ktOk(d, {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "T.kdb", "-target_pw", KT_PW});
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "T.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(list.out, "-\tserver\n")) << list.out;
  EXPECT_TRUE(ktContains(list.out, "CN=Zor Test CA\n")) << list.out;
  // Again: nothing is stored twice, the import is refused whole.
  const std::string after = kitReadFile(d.file("T.kdb"));
  KtResult again = ktRun(d, {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "T.kdb",
                             "-target_pw", KT_PW});
  EXPECT_GT(again.status, 0) << again.out;
  EXPECT_NE(again.status, 86) << again.err;
  EXPECT_TRUE(ktContains(again.out, "QVNTX3046W The key file \"u.p12\" could not be imported.")) << again.out;
  EXPECT_TRUE(kitReadFile(d.file("T.kdb")) == after);
}

// A PKCS#12 target made with a high iteration count: a refused import leaves it byte
// for byte, and a change that rewrites it writes its MAC and safe with the store's count.
TEST(ImportPkcs12, ARefusalLeavesAPkcs12TargetAsItWasAndARewriteTakesTheStoresCounts) {
  KitTempDir d;
  ktMakeCa(d);
  int st = 0;
  std::string out = ktSh(d,
                         "openssl req -newkey rsa:2048 -nodes -keyout u.key -subj /CN=server -out u.csr && "
                         "openssl x509 -req -in u.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 5 -out u.pem && "
                         "openssl pkcs12 -export -legacy -iter 100000 -in u.pem -inkey u.key -name server "
                         "-passout pass:" KT_PW " -out T.p12 && "
                         "openssl pkcs12 -export -legacy -in u.pem -inkey u.key -name server "
                         "-passout pass:P12.Passw0rd -out u.p12 && "
                         "openssl pkcs12 -export -legacy -nocerts -inkey u.key -name k -passout pass:P12.Passw0rd "
                         "-out nocert.p12",
                         &st);
  ASSERT_EQ(st, 0) << out;
  const std::string before = kitReadFile(d.file("T.p12"));
  for (const char* file : {"nocert.p12", "u.p12"}) {
    SCOPED_TRACE(file);
    KtResult imp = ktRun(d, {"-cert", "-import", "-file", file, "-pw", "P12.Passw0rd", "-target", "T.p12",
                             "-target_pw", KT_PW});
    EXPECT_GT(imp.status, 0) << imp.out;
    EXPECT_NE(imp.status, 86) << imp.err;
    EXPECT_TRUE(kitReadFile(d.file("T.p12")) == before);
  }
  ktOk(d, {"-cert", "-add", "-db", "T.p12", "-pw", KT_PW, "-label", "ourca", "-file", "ca.pem"});
  EXPECT_FALSE(kitReadFile(d.file("T.p12")) == before);
  out = ktSh(d, "openssl pkcs12 -info -legacy -noout -in T.p12 -passin pass:" KT_PW, &st);
  ASSERT_EQ(st, 0) << out;
  // The rewrite's MAC and safe take the store's own count; the key it did not change
  // keeps the file's.
  EXPECT_TRUE(ktContains(out, "MAC: sha1, Iteration 1024")) << out;
  EXPECT_TRUE(ktContains(out, "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 1024")) << out;
  EXPECT_TRUE(ktContains(out, "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 100000")) << out;
}

// A key database imported whole into a target that holds its CAs already (under other
// labels): the library refuses it whole, in a key database and a PKCS#12 file alike,
// and the text names the source.  Its personal entry imported by its label comes in;
// its default mark stays behind when the target has a default of its own.
TEST(ImportKeyDb, AWholeImportOfWhatTheTargetHoldsIsRefusedAndOneDefaultStays) {
  for (const char* target : {"S.kdb", "S.p12"}) {
    SCOPED_TRACE(target);
    const bool p12 = std::string(target) == "S.p12";
    KitTempDir d;
    ktMakeDb(d, "srv.kdb");
    ktOk(d, {"-keydb", "-create", "-db", target, "-pw", KT_PW});
    ktMakeCa(d, "Root One");
    int st = 0;
    std::string out = ktSh(d, "mv ca.pem one.pem && mv ca.key one.key", &st);
    ASSERT_EQ(st, 0) << out;
    ktMakeCa(d, "Root Two");
    ktOk(d, {"-cert", "-create", "-db", "srv.kdb", "-pw", KT_PW, "-label", "srv", "-dn", "CN=srv", "-default_cert", "yes"});
    ktOk(d, {"-cert", "-add", "-db", "srv.kdb", "-pw", KT_PW, "-label", "src one", "-file", "one.pem"});
    ktOk(d, {"-cert", "-add", "-db", "srv.kdb", "-pw", KT_PW, "-label", "src two", "-file", "ca.pem"});
    ktOk(d, {"-cert", "-add", "-db", target, "-pw", KT_PW, "-label", "our one", "-file", "one.pem"});
    ktOk(d, {"-cert", "-add", "-db", target, "-pw", KT_PW, "-label", "our two", "-file", "ca.pem"});
    if (!p12) {
      ktOk(d, {"-cert", "-create", "-db", target, "-pw", KT_PW, "-label", "mine", "-dn", "CN=mine", "-default_cert",
               "yes"});
    }
    const std::string before = kitReadFile(d.file(target));
    KtResult imp = ktRun(d, {"-cert", "-import", "-db", "srv.kdb", "-pw", KT_PW, "-target", target, "-target_pw", KT_PW});
    EXPECT_GT(imp.status, 0) << imp.out;
    EXPECT_NE(imp.status, 86) << imp.err;
    EXPECT_TRUE(ktContains(imp.out, "QVNTX3046W The key file \"srv.kdb\" could not be imported.")) << imp.out;
    EXPECT_TRUE(kitReadFile(d.file(target)) == before);
    // The personal entry asked for by its label.
    ktOk(d, {"-cert", "-import", "-db", "srv.kdb", "-pw", KT_PW, "-label", "srv", "-target", target, "-target_pw",
             KT_PW});
    KtResult list = ktRun(d, {"-cert", "-list", "-db", target, "-pw", KT_PW});
    EXPECT_TRUE(ktContains(list.out, "\tsrv\n")) << list.out;
    EXPECT_FALSE(ktContains(list.out, "src one")) << list.out;
    if (p12) continue;
    EXPECT_TRUE(ktContains(list.out, "*-\tmine\n")) << list.out;
    EXPECT_FALSE(ktContains(list.out, "*-\tsrv\n")) << list.out;
  }
}

// A key database without entries imports nothing: it says so and the run succeeds;
// the target has been made and is sound.
TEST(ImportKeyDb, AnEmptySourceSaysNoCertificatesWereFound) {
  KitTempDir d;
  ktMakeDb(d, "empty.kdb");
  KtResult imp = ktRun(d, {"-cert", "-import", "-db", "empty.kdb", "-pw", KT_PW, "-target", "T.kdb", "-target_pw", KT_PW});
  EXPECT_EQ(imp.status, 0) << imp.out << imp.err;
  EXPECT_EQ(imp.out, "No certificates were found.\n");
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "T.kdb", "-pw", KT_PW});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(ktContains(list.out, "No certificates were found.")) << list.out;
}

// A key-database file in a folder that cannot be written: every change fails with its
// own text and leaves the file as it was; an import names the key file that could not
// be imported.
TEST(ReadOnlyFolder, EveryChangeNamesTheFolder) {
  KitTempDir d;
  ktMakeDb(d, "S.kdb");
  ktOk(d, {"-cert", "-create", "-db", "S.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
  ktOk(d, {"-certreq", "-create", "-db", "S.kdb", "-pw", KT_PW, "-label", "pending", "-dn", "CN=P", "-file", "p.csr"});
  ktMakeCa(d);
  KitTempDir src;
  ktMakeDb(src, "src.kdb");
  ktOk(src, {"-cert", "-create", "-db", "src.kdb", "-pw", KT_PW, "-label", "moved", "-dn", "CN=Moved"});
  KitTempDir out;
  const std::vector<std::vector<std::string>> changes = {
      {"-cert", "-add", "-label", "ca", "-file", "ca.pem"},
      {"-cert", "-delete", "-label", "a"},
      {"-cert", "-rename", "-label", "a", "-new_label", "a2"},
      {"-cert", "-create", "-label", "c", "-dn", "CN=C"},
      {"-certreq", "-create", "-label", "r", "-dn", "CN=R", "-file", out.file("r.csr")},
      {"-cert", "-setdefault", "-label", "a"},
      {"-cert", "-modify", "-label", "a", "-trust", "disable"},
      {"-keydb", "-changepw", "-new_pw", "Other.Passw0rd"},
      {"-cert", "-import", "-db", src.file("src.kdb"), "-pw", KT_PW, "-target", "S.kdb", "-target_pw", KT_PW},
      {"-certreq", "-delete", "-label", "pending"},
  };
  const std::string before = kitReadFile(d.file("S.kdb"));
  for (std::vector<std::string> args : changes) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    if (args[1] != "-import") args.insert(args.end(), {"-db", "S.kdb", "-pw", KT_PW});
    ASSERT_EQ(chmod(d.path().c_str(), 0500), 0);
    KtResult r = ktRun(d, args, "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --");
    ASSERT_EQ(chmod(d.path().c_str(), 0700), 0);
    EXPECT_GT(r.status, 0) << r.out;
    EXPECT_NE(r.status, 86) << r.err;
    const bool import = args[1] == "-import";
    EXPECT_EQ(r.out.rfind("QVNTX", 0), 0u) << r.out;
    // A request that cannot be made has its one text.
    if (args[0] == "-certreq" && args[1] == "-create") {
      EXPECT_EQ(r.out.rfind("QVNTX3039W Certificate request \"r\" could not be created.\n", 0), 0u) << r.out;
    }
    EXPECT_EQ(ktContains(r.out, "QVNTX3046W The key file \"" + src.file("src.kdb") + "\" could not be imported."),
              import)
        << r.out;
  }
  EXPECT_TRUE(kitReadFile(d.file("S.kdb")) == before);
}

// A key database created and a request deleted without room for the files they
// write: each has its own text alone; nothing is left half made.
TEST(NoRoom, CreateAndRequestDeletionWithoutRoom) {
  const std::string noRoom = "for lack of room";
  // A write past the limit fails as on a full disk (the tool is not ended by the signal).
  auto limit = [](size_t bytes) {
    return "prlimit --fsize=" + std::to_string(bytes) + " -- sh -c 'trap \"\" XFSZ; exec \"$0\" \"$@\"'";
  };
  KitTempDir d;
  KtResult create = ktRun(d, {"-keydb", "-create", "-db", "K.kdb", "-pw", KT_PW}, limit(50));
  EXPECT_GT(create.status, 0) << create.out;
  EXPECT_NE(create.status, 86) << create.err;
  EXPECT_EQ(create.out.rfind("QVNTX3026W The key file \"K.kdb\" does not exist or cannot be read.\n", 0), 0u)
      << create.out;
  EXPECT_FALSE(ktContains(create.out, noRoom)) << create.out;
  EXPECT_EQ(ktSh(d, "ls K.* 2>/dev/null"), "");

  ktMakeDb(d, "R.kdb");
  ktOk(d, {"-certreq", "-create", "-db", "R.kdb", "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file", "r.csr"});
  const std::string rdb = kitReadFile(d.file("R.rdb"));
  KtResult del = ktRun(d, {"-certreq", "-delete", "-db", "R.kdb", "-pw", KT_PW, "-label", "r"},
                       limit(rdb.size() / 2));
  EXPECT_GT(del.status, 0) << del.out;
  EXPECT_NE(del.status, 86) << del.err;
  EXPECT_EQ(del.out.rfind("QVNTX3008W The entry for label \"r\" could not be deleted.\n", 0), 0u) << del.out;
  EXPECT_FALSE(ktContains(del.out, noRoom)) << del.out;
  EXPECT_TRUE(kitReadFile(d.file("R.rdb")) == rdb);
  KtResult reqs = ktRun(d, {"-certreq", "-list", "-db", "R.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(reqs.out, "\tr\n")) << reqs.out;
}

// A stash that cannot be written (its folder read-only, no room for it) prints its one
// message, the password change error, and leaves no stash file.
TEST(StashFailure, AFailedStashPrintsOneMessage) {
  const struct {
    const char* name;
    std::string prefix;
  } cases[] = {
      {"read-only folder", "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --"},
      {"no room", "prlimit --fsize=40 -- sh -c 'trap \"\" XFSZ; exec \"$0\" \"$@\"'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitTempDir d;
    ktMakeDb(d, "R.kdb");
    const bool readOnly = std::string(c.name) == "read-only folder";
    if (readOnly) {
      ASSERT_EQ(chmod(d.path().c_str(), 0500), 0);
    }
    KtResult r = ktRun(d, {"-keydb", "-stashpw", "-db", "R.kdb", "-pw", KT_PW}, c.prefix);
    if (readOnly) {
      ASSERT_EQ(chmod(d.path().c_str(), 0700), 0);
    }
    EXPECT_GT(r.status, 0) << r.out;
    EXPECT_NE(r.status, 86) << r.err;
    EXPECT_TRUE(ktContains(r.out, "QVNTX3038W")) << r.out;
    size_t messages = 0;
    for (size_t at = r.out.find("QVNTX"); at != std::string::npos; at = r.out.find("QVNTX", at + 1)) ++messages;
    EXPECT_EQ(messages, 1u) << r.out;
    EXPECT_EQ(ktSh(d, "ls R.sth 2>/dev/null"), "");
  }
}

// A received certificate that cannot be written for lack of room fails with the
// command's one text; the file stays as it was and the request is still there.
TEST(NoRoom, AReceiveThatCannotBeWrittenFailsWithItsText) {
  KitTempDir d;
  ktMakeDb(d, "R.kdb");
  ktMakeCa(d);
  ktOk(d, {"-cert", "-add", "-db", "R.kdb", "-pw", KT_PW, "-label", "ca", "-file", "ca.pem"});
  ktOk(d, {"-certreq", "-create", "-db", "R.kdb", "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file", "r.csr"});
  int st = 0;
  const std::string out =
      ktSh(d, "openssl x509 -req -in r.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 5 -out r.pem", &st);
  ASSERT_EQ(st, 0) << out;
  const std::string before = kitReadFile(d.file("R.kdb"));
  KtResult r = ktRun(d, {"-cert", "-receive", "-db", "R.kdb", "-pw", KT_PW, "-file", "r.pem"},
                     "prlimit --fsize=" + std::to_string(before.size() + 10) + " --");
  EXPECT_GT(r.status, 0) << r.out;
  EXPECT_NE(r.status, 86) << r.err;
  EXPECT_EQ(r.out.rfind("QVNTX3009W One or more certificates in the keystore could not be loaded.\n", 0), 0u) << r.out;
  EXPECT_FALSE(ktContains(r.out, "lack of room")) << r.out;
  EXPECT_TRUE(kitReadFile(d.file("R.kdb")) == before);
  KtResult reqs = ktRun(d, {"-certreq", "-list", "-db", "R.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(reqs.out, "\tr\n")) << reqs.out;
}

}  // namespace
