// The key-database commands: create, stash, change password and expiry (under
// faketime), delete, the file diagnostic, convert, and the companion-file guard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kt_util.h"

namespace {


off_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(KeydbCreate, NamesCompanionsAndStash) {
  KitTempDir d;
  KtResult r = ktRun(d, {"-keydb", "-create", "-db", "keys", "-pw", KT_PW, "-stash"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "QVNTX1447I The file extension \".kdb\" was added to the key database name.\n");
  for (const char* f : {"keys.kdb", "keys.rdb", "keys.crl"}) EXPECT_GT(sizeOf(d.file(f)), 0) << f;
  EXPECT_EQ(sizeOf(d.file("keys.sth")), 129);
  EXPECT_EQ(modeOf(d.file("keys.sth")), 0600u);
  // The stash opens the database.
  ktOk(d, {"-cert", "-list", "-db", "keys.kdb", "-stashed"});
  ktOk(d, {"-keydb", "-create", "-db", "p", "-type", "pkcs12", "-pw", KT_PW});
  EXPECT_GE(sizeOf(d.file("p.p12")), 0);
  ktSh(d, "mkdir dir.d");
  ktOk(d, {"-keydb", "-create", "-db", "dir.d/keys", "-pw", KT_PW});
  EXPECT_GT(sizeOf(d.file("dir.d/keys.kdb")), 0);
  // An existing database: refused, or replaced with "-f".
  EXPECT_EQ(ktRun(d, {"-keydb", "-create", "-db", "keys.kdb", "-pw", KT_PW}).status, 9);
  ktOk(d, {"-keydb", "-create", "-db", "keys.kdb", "-pw", "Other.Passw0rd.1", "-f"});
  ktOk(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", "Other.Passw0rd.1"});
}

TEST(KeydbCreate, StrongPasswords) {
  KitTempDir d;
  const struct {
    const char* pw;
    int status;
  } rows[] = {{"AbcdefghijkLm1", 0},  {"AbcdefghijkL1", 215}, {"AbcaefahiaklMa1", 215},
              {"AbcdeeefghijkLm1", 215}, {"abcdefghijklm1", 215}, {"AbcdefghijkLm.", 0}};
  int n = 0;
  for (const auto& r : rows) {
    std::string name = "s" + std::to_string(n++) + ".kdb";
    EXPECT_EQ(ktRun(d, {"-keydb", "-create", "-db", name, "-pw", r.pw, "-strong"}).status, r.status) << r.pw;
  }
}

// "-expire" has no upper limit of the tool's own: only a count of days whose seconds
// would overflow the 64-bit time is out of range (217).
TEST(KeydbPassword, ExpireDaysOutOfRangeOnlyWhenTheTimeWouldOverflow) {
  KitTempDir d;
  KtResult big = ktRun(d, {"-keydb", "-create", "-db", "big.kdb", "-pw", KT_PW, "-expire", "365000001"});
  EXPECT_NE(big.status, 217) << big.out;
  KtResult over = ktRun(d, {"-keydb", "-create", "-db", "over.kdb", "-pw", KT_PW, "-expire", "200000000000000"});
  EXPECT_EQ(over.status, 217) << over.out;
}

TEST(KeydbPassword, ChangeStashAndExpiryUnderFaketime) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult none = ktRun(d, {"-keydb", "-expiry", "-db", "keys.kdb", "-pw", KT_PW});
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "Password Expiry Time : 0\n");
  ktOk(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw", "New.Passw0rd.22", "-expire", "1",
         "-stash"});
  EXPECT_EQ(sizeOf(d.file("keys.sth")), 129);
  KtResult when = ktRun(d, {"-keydb", "-expiry", "-db", "keys.kdb", "-pw", "New.Passw0rd.22"});
  ASSERT_EQ(when.status, 0);
  EXPECT_EQ(when.out.rfind("Password Expiry Time : ", 0), 0u) << when.out;
  EXPECT_GT(when.out.size(), 30u);
  ktOk(d, {"-cert", "-list", "-db", "keys.kdb", "-stashed"});
  // Two days later the password has expired and the open fails.
  KtResult late = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", "New.Passw0rd.22"},
                        std::string(ZOR_FAKETIME_BIN) + " -f +2d");
  EXPECT_EQ(late.status, 70) << late.out << late.err;
  EXPECT_TRUE(ktContains(late.out, "QVNTX3026W")) << late.out;
  EXPECT_TRUE(ktContains(late.out, "QVNTX2070W")) << late.out;
  // A wrong old password changes nothing.
  KtResult wrong = ktRun(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", "Wrong.Passw0rd.1", "-new_pw", "x"});
  EXPECT_EQ(wrong.status, 16) << wrong.out;
  EXPECT_TRUE(ktContains(wrong.out, "QVNTX3023W"));
  // The stash command writes the stash of the given password.
  ktSh(d, "rm keys.sth");
  ktOk(d, {"-keydb", "-stashpw", "-db", "keys.kdb", "-pw", "New.Passw0rd.22"});
  EXPECT_EQ(sizeOf(d.file("keys.sth")), 129);
  EXPECT_EQ(ktRun(d, {"-keydb", "-expiry", "-db", "missing.kdb"}).status, 101);
  EXPECT_EQ(ktRun(d, {"-keydb", "-expiry", "-db", "keys.kdb", "-type", "pkcs12"}).status, 230);
}

// A stash that fails after the change it follows: the stash's failure text, the change
// made. Expiring now, a long new password's test open finds it expired; a short one is
// stashed as given.
TEST(KeydbPassword, AStashThatFailsAfterTheChangeSaysTheChangeIsMade) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult r = ktRun(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw", "New.Passw0rd.22",
                         "-expire", "0", "-stash"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(ktContains(r.out, "QVNTX3038W")) << r.out;
  EXPECT_EQ(sizeOf(d.file("keys.sth")), -1);
  // The change is made: the new password is the database's (and has expired), the old
  // one is wrong.
  EXPECT_EQ(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", "New.Passw0rd.22"}).status, 70);
  EXPECT_EQ(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW}).status, 16);
  ktOk(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", "New.Passw0rd.22", "-new_pw", "Short.1", "-expire", "0",
           "-stash"});
  EXPECT_EQ(sizeOf(d.file("keys.sth")), 129);
}

// A stash that fails after a create, a password change or a convert prints the
// stash's failure text alone; a create or a password change ends with 1, a convert with
// the library's status (70, the expired password the stash's test open meets).
TEST(KeydbPassword, AStashThatFailsAfterTheChangeSaysSo) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"create", {"-keydb", "-create", "-db", "new.kdb", "-pw", KT_PW, "-expire", "0", "-stash"}, 1},
      {"changepw",
       {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw", "New.Passw0rd.22", "-expire", "0", "-stash"},
       1},
      {"convert",
       {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "cms", "-new_db", "out.kdb", "-expire",
        "0", "-stash"},
       70},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KitTempDir d;
    ktMakeDb(d);
    KtResult r = ktRun(d, row.args);
    EXPECT_EQ(r.status, row.status) << r.out;
    EXPECT_EQ(r.out.rfind("QVNTX3038W An error occurred while trying to change the password of the request "
                          "database.\n",
                          0),
              0u)
        << r.out;
    EXPECT_FALSE(ktContains(r.out, "QVNTX2070W")) << r.out;
  }
}

// A stash is read whoever owns it and however it is reached; a folder under its name
// reads no bytes, so the open goes on with the empty password (refused here); without
// one the open fails with the library's text for the missing password.
TEST(KeydbStash, ReadThroughALinkAndOfAnotherOwner) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-keydb", "-stashpw", "-db", "keys.kdb", "-pw", KT_PW});
  ktSh(d, "mv keys.sth real.sth && ln -s real.sth keys.sth && chmod 0640 real.sth");
  if (geteuid() == 0) ktSh(d, "chown 65534:65534 real.sth");
  ktOk(d, {"-cert", "-list", "-db", "keys.kdb", "-stashed"});
  ktSh(d, "rm keys.sth real.sth && mkdir keys.sth");
  KtResult dir = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-stashed"});
  EXPECT_EQ(dir.status, 16) << dir.out;
  ktSh(d, "rmdir keys.sth");
  KtResult none = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-stashed"});
  EXPECT_EQ(none.status, 66) << none.out;
  EXPECT_EQ(none.out.rfind("QVNTX3026W The key file \"", 0), 0u) << none.out;
  EXPECT_TRUE(ktContains(none.out, "\nQVNTX2066W")) << none.out;
}

// "-new_pw" without a value passes an empty new password, which the library refuses
// (69): the command says the password is invalid.
// A new .p12 is an empty file, which any password opens as an empty store; once it holds
// an entry it is a PKCS#12 file under its password: openssl reads it under that password
// only, and a wrong one neither lists nor changes it.
TEST(KeydbCreate, ANewPkcs12FileTakesOnlyItsPassword) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "p.p12", "-pw", KT_PW});
  EXPECT_EQ(sizeOf(d.file("p.p12")), 0);
  ktOk(d, {"-cert", "-list", "-db", "p.p12", "-pw", "Any.Passw0rd.1"});
  ktMakeCa(d);
  ktOk(d, {"-cert", "-add", "-db", "p.p12", "-pw", KT_PW, "-label", "ca", "-file", "ca.pem"});
  EXPECT_GT(sizeOf(d.file("p.p12")), 0);
  int status = 0;
  ktSh(d, "openssl pkcs12 -info -noout -in p.p12 -passin pass:" KT_PW, &status);
  EXPECT_EQ(status, 0);
  ktSh(d, "openssl pkcs12 -info -noout -in p.p12 -passin pass:Wrong.Passw0rd.1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(ktRun(d, {"-cert", "-list", "-db", "p.p12", "-pw", "Wrong.Passw0rd.1"}).status, 0);
  KtResult wrong = ktRun(d, {"-keydb", "-changepw", "-db", "p.p12", "-pw", "Wrong.Passw0rd.1", "-new_pw",
                             "Other.Passw0rd.1"});
  EXPECT_NE(wrong.status, 0) << wrong.out;
  ktOk(d, {"-cert", "-list", "-db", "p.p12", "-pw", KT_PW});
  ktOk(d, {"-keydb", "-changepw", "-db", "p.p12", "-pw", KT_PW, "-new_pw", "Other.Passw0rd.1"});
  EXPECT_NE(ktRun(d, {"-cert", "-list", "-db", "p.p12", "-pw", KT_PW}).status, 0);
  ktOk(d, {"-cert", "-list", "-db", "p.p12", "-pw", "Other.Passw0rd.1"});

  // A convert of a database without entries leaves the PKCS#12 file as its create made
  // it: an empty store.
  ktMakeDb(d, "e.kdb");
  ktOk(d, {"-keydb", "-convert", "-db", "e.kdb", "-pw", KT_PW, "-new_format", "pkcs12", "-new_pw",
           "Other.Passw0rd.1"});
  EXPECT_EQ(sizeOf(d.file("e.pkcs12")), 0);
  ktOk(d, {"-cert", "-list", "-db", "e.pkcs12", "-pw", "Other.Passw0rd.1"});

  // A zero-byte .p12 is an empty store: its password change writes an empty store again.
  ktSh(d, ": > z.p12");
  ktOk(d, {"-keydb", "-changepw", "-db", "z.p12", "-pw", "Any.Passw0rd.1", "-new_pw", "Other.Passw0rd.1"});
  EXPECT_EQ(sizeOf(d.file("z.p12")), 0);
}

// A password change seals every key of a .p12 anew, as every new key is sealed: 5
// iterations whatever count the key had before.
TEST(KeydbPassword, APasswordChangeSealsEachPkcs12KeyAsANewKey) {
  KitTempDir d;
  ktSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj /CN=Iter -days 30 -out c.pem && "
          "openssl pkcs12 -export -legacy -in c.pem -inkey k.pem -name one -iter 100000 -passout pass:" KT_PW
          " -out p.p12");
  const std::string info = "openssl pkcs12 -legacy -info -noout -in p.p12 -passin pass:Other.Passw0rd.1";
  const std::string bag = "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration ";
  ktOk(d, {"-keydb", "-changepw", "-db", "p.p12", "-pw", KT_PW, "-new_pw", "Other.Passw0rd.1"});
  EXPECT_TRUE(ktContains(ktSh(d, info), bag + "5\n")) << ktSh(d, info);
  ktOk(d, {"-cert", "-list", "-db", "p.p12", "-pw", "Other.Passw0rd.1"});
}

TEST(KeydbPassword, AnEmptyNewPasswordIsAnInvalidPassword) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult r = ktRun(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw"});
  EXPECT_EQ(r.status, 69) << r.out;
  EXPECT_TRUE(ktContains(r.out, "QVNTX3023W")) << r.out;
  ktOk(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
}

TEST(KeydbDelete, PasswordFirstAndOnlyCmsFiles) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-keydb", "-create", "-db", "p.p12", "-pw", KT_PW});
  EXPECT_EQ(ktRun(d, {"-keydb", "-delete", "-db", "p.p12", "-pw", KT_PW}).status, 1);
  EXPECT_GE(sizeOf(d.file("p.p12")), 0);
  EXPECT_EQ(ktRun(d, {"-keydb", "-delete", "-db", "keys.kdb", "-pw", "Wrong.Passw0rd.1"}).status, 16);
  EXPECT_GT(sizeOf(d.file("keys.kdb")), 0);
  ktOk(d, {"-keydb", "-delete", "-db", "keys.kdb", "-pw", KT_PW});
  for (const char* f : {"keys.kdb", "keys.rdb", "keys.crl"}) EXPECT_EQ(sizeOf(d.file(f)), -1) << f;
}

TEST(KeydbList, TypesAndFileDiagnostic) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult plain = ktRun(d, {"-keydb", "-list"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "Currently supported key database types:\n  cms\n  pkcs11\n  pkcs12\n  csp\n  pkcs7\n\n");
  KtResult diag = ktRun(d, {"-keydb", "-list", "-db", "keys.kdb"});
  EXPECT_EQ(diag.status, 0);
  EXPECT_TRUE(ktContains(diag.out, "KDB file format is CMS version 4\n")) << diag.out;
  EXPECT_TRUE(ktContains(diag.out, "KDB password does not expire.\n")) << diag.out;
  EXPECT_TRUE(ktContains(diag.out, "File size is as expected, good.\n")) << diag.out;
  ktSh(d, "cp keys.kdb long.kdb && printf x >> long.kdb && head -c 87 keys.kdb > short.kdb && "
          "printf 'garbage file content, not a key database at all.......................................' > junk.kdb");
  KtResult lng = ktRun(d, {"-keydb", "-list", "-db", "long.kdb"});
  EXPECT_TRUE(ktContains(lng.out, "Size mismatch probably due to ASCII FTP")) << lng.out;
  KtResult shrt = ktRun(d, {"-keydb", "-list", "-db", "short.kdb"});
  EXPECT_TRUE(ktContains(shrt.out, "Size mismatch due to file truncation")) << shrt.out;
  KtResult junk = ktRun(d, {"-keydb", "-list", "-db", "junk.kdb"});
  EXPECT_TRUE(ktContains(junk.out, "Bad file header prefix\n")) << junk.out;
  EXPECT_EQ(ktRun(d, {"-keydb", "-list", "-db", "keys.kdb", "-stash"}).status, 1);
  KtResult gone = ktRun(d, {"-keydb", "-list", "-db", "none.kdb"});
  EXPECT_TRUE(ktContains(gone.out, "fopen returned errno 2 (No such file or directory) for file 'none.kdb'"));
}

TEST(KeydbConvert, ToPkcs12AndInPlace) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Convert Me"});
  ktOk(d, {"-certreq", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "rq", "-dn", "CN=Pending", "-file",
         "rq.csr"});
  ktOk(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "pkcs12", "-new_pw", "P12.Passw0rd.1"});
  int st = 0;
  std::string info = ktSh(d, "openssl pkcs12 -info -legacy -in keys.pkcs12 -passin pass:P12.Passw0rd.1 -nodes", &st);
  EXPECT_EQ(st, 0) << info;
  EXPECT_TRUE(ktContains(info, "friendlyName: me")) << info;
  // Pending requests cannot be carried into a new database: the conversion fails and
  // leaves the source as it was, requests included.
  KtResult withReq = ktRun(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW});
  EXPECT_NE(withReq.status, 0);
  EXPECT_NE(withReq.status, 86);
  EXPECT_EQ(withReq.out.rfind("QVNTX3026W The key file \"keys.kdb.ntxtmp~", 0), 0u) << withReq.out;
  EXPECT_TRUE(ktContains(ktRun(d, {"-certreq", "-list", "-db", "keys.kdb", "-pw", KT_PW}).out, "\trq\n"));
  EXPECT_EQ(ktSh(d, "ls *.tmp 2>/dev/null"), "");
  // Without requests a rebuild in place keeps the entries under the same names.
  ktOk(d, {"-certreq", "-delete", "-db", "keys.kdb", "-pw", KT_PW, "-label", "rq"});
  ktOk(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW});
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
  EXPECT_TRUE(ktContains(list.out, "-\tme\n")) << list.out;
  EXPECT_EQ(ktSh(d, "ls *.tmp 2>/dev/null"), "");
}

// An empty "-new_pw" gives the new database the source password, as none does.
TEST(KeydbConvert, AnEmptyNewPasswordKeepsTheSourcePassword) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Convert Me"});
  for (const char* target : {"same.p12", "same.kdb"}) {
    SCOPED_TRACE(target);
    const std::string format = std::string(target).find(".p12") != std::string::npos ? "pkcs12" : "cms";
    ktOk(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", format, "-new_db", target,
             "-new_pw", ""});
    KtResult list = ktRun(d, {"-cert", "-list", "-db", target, "-pw", KT_PW});
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_TRUE(ktContains(list.out, "\tme\n")) << list.out;
  }
}

// A PKCS#12 file converted to PKCS#12 without a new name is rebuilt in place: it keeps
// its entries under the new password, and nothing is left beside it.
TEST(KeydbConvert, APkcs12FileRebuiltInPlace) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "s.p12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "s.p12", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  ktOk(d, {"-keydb", "-convert", "-db", "s.p12", "-pw", KT_PW, "-new_format", "pkcs12", "-new_pw",
           "P12.Passw0rd.1"});
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "s.p12", "-pw", "P12.Passw0rd.1"});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(ktContains(list.out, "\tme\n")) << list.out;
  EXPECT_NE(ktRun(d, {"-cert", "-list", "-db", "s.p12", "-pw", KT_PW}).status, 0);
  EXPECT_EQ(ktSh(d, "ls"), "s.p12\n");
}

// A convert in place removes the files a killed convert left (its temporary and the
// database named after it, or a file of that database whose temporary is gone) and
// keeps those of a convert still running (its temporary held locked).
// An in-place convert that cannot make its temporary beside the source (an immutable
// folder) or cannot rename the new key file over the old one (an immutable key file)
// says which call failed on which file and why, and leaves the database as it was.
TEST(KeydbConvert, AnInPlaceConvertThatCannotTakeTheNameSaysWhy) {
  const struct {
    const char* name;
    const char* immutable;
    const char* failed;
  } rows[] = {
      {"folder", "in", "QVNTX3049W An attempted operation has failed:\nmkostemp\nin/keys.kdb.ntxtmp~"},
      {"key file", "in/keys.kdb",
       "QVNTX3011W Failed to delete file \"in/keys.kdb.pwnew\" \nQVNTX3049W An attempted operation has failed:\n"
       "ntx_rename\nin/keys.kdb.pwnew : Operation not permitted \n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KitTempDir d;
    ktSh(d, "mkdir in");
    ktMakeDb(d, "in/keys.kdb");
    const std::string before = kitReadFile(d.file("in/keys.kdb"));
    int st = 0;
    const std::string out = ktSh(d, std::string("chattr +i ") + row.immutable, &st);
    if (st != 0) GTEST_SKIP() << "no immutable files here: " << out;
    KtResult r = ktRun(d, {"-keydb", "-convert", "-db", "in/keys.kdb", "-pw", KT_PW, "-new_format", "cms"});
    ktSh(d, std::string("chattr -i ") + row.immutable);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(ktContains(r.out, row.failed)) << r.out;
    EXPECT_TRUE(ktContains(r.out, " : Operation not permitted \n")) << r.out;
    EXPECT_TRUE(kitReadFile(d.file("in/keys.kdb")) == before);
    EXPECT_EQ(ktSh(d, "ls -A in"), "keys.crl\nkeys.kdb\nkeys.rdb\n");
  }
}

TEST(KeydbConvert, InPlaceRemovesWhatAKilledConvertLeftAndKeepsARunningOnes) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Convert Me"});
  const std::string dead = "keys.kdb.ntxtmp~Dead01", live = "keys.kdb.ntxtmp~Held01";
  ktSh(d, "for f in " + dead + " " + live + "; do for e in '' .tmp .rdb .crl; do printf x > $f$e; done; done; "
          "printf x > keys.kdb.ntxtmp~Gone01.rdb");
  kitWriteFile(d.file("hold.py"),
               "import fcntl, os, subprocess, sys\n"
               "fd = os.open(sys.argv[1], os.O_RDWR)\n"
               "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
               "sys.exit(subprocess.call(sys.argv[2:]))\n");
  KtResult r = ktRun(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW}, "python3 hold.py " + live);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ktSh(d, "ls | grep ntxtmp | LC_ALL=C sort | tr '\\n' ' '"),
            live + " " + live + ".crl " + live + ".rdb " + live + ".tmp ");
  EXPECT_TRUE(ktContains(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW}).out, "-\tme\n"));
}

// The leftovers of a missing target key database are removed before it is made.
TEST(TargetDatabase, LeftoversOfAMissingTargetGo) {
  KitTempDir d;
  ktMakeDb(d);
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  kitWriteFile(d.file("other.rdb"), "left over");
  kitWriteFile(d.file("other.crl"), "left over");
  KtResult r = ktRun(d, {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-target",
                         "other.kdb", "-target_pw", KT_PW});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(kitReadFile(d.file("other.rdb")), "left over");
  EXPECT_NE(kitReadFile(d.file("other.crl")), "left over");
  EXPECT_TRUE(ktContains(ktRun(d, {"-cert", "-list", "-db", "other.kdb", "-pw", KT_PW}).out, "me\n"));
}

// A PKCS#12 target has no request file: the source's own a.rdb beside a.p12 is no
// reason to refuse it, and stays as it is.
TEST(TargetDatabase, APkcs12TargetBesideARequestFileIsMade) {
  KitTempDir d;
  ktMakeDb(d, "a.kdb");
  ktOk(d, {"-cert", "-create", "-db", "a.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  const std::string rdb = kitReadFile(d.file("a.rdb"));
  ASSERT_FALSE(rdb.empty());
  for (const std::vector<std::string>& type : {std::vector<std::string>{}, {"-target_type", "pkcs12"}}) {
    SCOPED_TRACE(type.size());
    ::unlink(d.file("a.p12").c_str());
    std::vector<std::string> args = {"-cert", "-export", "-db", "a.kdb", "-pw", KT_PW, "-label", "me", "-target",
                                     "a.p12", "-target_pw", KT_PW};
    args.insert(args.end(), type.begin(), type.end());
    KtResult r = ktRun(d, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(ktContains(r.out, "QVNTX3036W")) << r.out;
    KtResult list = ktRun(d, {"-cert", "-list", "-db", "a.p12", "-pw", KT_PW});
    EXPECT_TRUE(ktContains(list.out, "\tme\n")) << list.out;
    EXPECT_TRUE(kitReadFile(d.file("a.rdb")) == rdb);
  }
}

}  // namespace
