// What a run leaves on disk: reads remove no file beside the store, and a change that
// cannot be written whole (the file-size limit standing for a full disk at each point
// of the change) leaves the store byte for byte and says so, while one that exits 0 is
// all on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "kt_util.h"

namespace {

std::set<std::string> ktNames(const KitTempDir& d) {
  std::set<std::string> out;
  if (DIR* dir = opendir(d.path().c_str())) {
    while (struct dirent* e = readdir(dir))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    closedir(dir);
  }
  return out;
}

long ktSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A file-size limit whose passing fails the write (EFBIG) as a full disk does, rather
// than ending the process.
std::string ktFsize(long limit) {
  return "prlimit --fsize=" + std::to_string(limit) + " -- sh -c 'trap \"\" XFSZ; exec \"$@\"' sh";
}

// A leaf "user" with its key and its CA in one PKCS#12 file u.p12 (ca.pem beside it).
void ktMakeUserP12(const KitTempDir& d) {
  ktMakeCa(d);
  int st = 0;
  const std::string out = ktSh(
      d, "openssl req -newkey rsa:2048 -nodes -keyout u.key -subj /CN=user -out u.csr && "
         "openssl x509 -req -in u.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 -out u.pem && "
         "openssl pkcs12 -export -legacy -in u.pem -inkey u.key -certfile ca.pem -name user "
         "-passout pass:P12.Passw0rd -out u.p12",
      &st);
  ASSERT_EQ(st, 0) << out;
}

TEST(StoreSweep, AReadNeverRemovesFilesNamedLikeTheStore) {
  KitTempDir d;
  ktMakeDb(d, "keys.kdb");
  ktOk(d, {"-keydb", "-create", "-db", "keys.p12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
  ktOk(d, {"-cert", "-create", "-db", "keys.p12", "-pw", KT_PW, "-label", "a", "-dn", "CN=A"});
  // Six letters or digits after a dot, as a user may name a copy.
  const std::vector<std::string> users = {"keys.kdb.backup", "keys.rdb.backup", "keys.p12.old123",
                                          "keys.kdb.Q1w2E3", "keys.crl.abc123", "keys.p12.ZZZZZZ"};
  for (const std::string& f : users) ASSERT_TRUE(kitWriteFile(d.file(f), "the user's own " + f));
  const std::vector<std::vector<std::string>> runs = {
      {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW},
      {"-cert", "-list", "-db", "keys.p12", "-pw", KT_PW},
      {"-cert", "-details", "-db", "keys.kdb", "-pw", KT_PW, "-label", "a"},
      {"-cert", "-details", "-db", "keys.p12", "-pw", KT_PW, "-label", "a"},
      {"-certreq", "-list", "-db", "keys.kdb", "-pw", KT_PW},
      // Changes too: only the kit's own leftovers may go.
      {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "b", "-dn", "CN=B"},
      {"-cert", "-create", "-db", "keys.p12", "-pw", KT_PW, "-label", "b", "-dn", "CN=B"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[3]);
    ktOk(d, args);
    for (const std::string& f : users) EXPECT_EQ(kitReadFile(d.file(f)), "the user's own " + f) << f;
  }
}

// One change run under every file-size limit from the store's size up to what the whole
// change needs: a run that fails leaves every file byte for byte (and no file of its
// own), one that exits 0 made the whole change.
struct WholeCase {
  const char* name;
  std::vector<std::string> args;
  std::string store;                          // the file the change rewrites
  std::function<void(const KitTempDir&)> made;  // the whole change is on disk
  // Made entry by entry: a failed run may leave the entries before it, and the store
  // still opens.
  bool stepwise = false;
};

void ktEveryLimit(const WholeCase& c, const std::function<void(const KitTempDir&)>& setUp) {
  SCOPED_TRACE(c.name);
  // The size the change needs, from one run without a limit.
  long needed = 0;
  {
    KitTempDir d;
    setUp(d);
    ktOk(d, c.args);
    c.made(d);
    needed = ktSize(d.file(c.store));
  }
  auto fresh = std::make_unique<KitTempDir>();
  setUp(*fresh);
  const long from = std::max(0L, ktSize(fresh->file(c.store)));
  ASSERT_GT(needed, from);
  std::vector<long> limits;
  for (int k = 0; k <= 16; ++k) limits.push_back(from + (needed - from) * k / 16);
  limits.push_back(needed - 1);
  // The keys of this folder are not those measured: their encodings may be a few bytes longer.
  limits.push_back(needed + 64);
  bool done = false;
  for (long limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    if (!fresh) {
      fresh = std::make_unique<KitTempDir>();
      setUp(*fresh);
    }
    const KitTempDir& d = *fresh;
    const std::set<std::string> namesBefore = ktNames(d);
    std::map<std::string, std::string> bytes;
    for (const std::string& n : namesBefore) bytes[n] = kitReadFile(d.file(n));
    KtResult r = ktRun(d, c.args, ktFsize(limit));
    ASSERT_NE(r.status, 86) << r.err;
    ASSERT_GE(r.status, 0) << r.out << r.err;
    if (r.status == 0) {
      c.made(d);
      done = true;
      break;
    }
    EXPECT_EQ(ktNames(d), namesBefore) << r.out;
    if (c.stepwise) {
      KtResult list = ktRun(d, {"-cert", "-list", "-db", c.store, "-pw", KT_PW});
      EXPECT_EQ(list.status, 0) << r.out << list.out;
      fresh.reset();
      continue;
    }
    for (const std::string& n : namesBefore) EXPECT_TRUE(kitReadFile(d.file(n)) == bytes[n]) << n << "\n" << r.out;
  }
  EXPECT_TRUE(done) << "no limit up to the needed size let the change through";
}

bool ktListed(const KitTempDir& d, const std::string& db, const std::string& pw, const std::string& label) {
  KtResult r = ktRun(d, {"-cert", "-list", "-db", db, "-pw", pw});
  return r.status == 0 && ktContains(r.out, "\t" + label + "\n");
}

TEST(WholeChange, APkcs12ImportIntoAKeyDatabaseKeepsWhatItCopied) {
  const WholeCase c{"import",
                    {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "keys.kdb",
                     "-target_pw", KT_PW},
                    "keys.kdb",
                    [](const KitTempDir& d) {
                      KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
                      EXPECT_TRUE(ktContains(r.out, "\tuser\n")) << r.out;
                      EXPECT_TRUE(ktContains(r.out, "Zor Test CA")) << r.out;
                    },
                    true};
  ktEveryLimit(c, [](const KitTempDir& d) {
    ktMakeDb(d, "keys.kdb");
    ktMakeUserP12(d);
  });
}

TEST(WholeChange, AnExportIntoAnExistingPkcs12FileIsWholeOrNothing) {
  const WholeCase c{"export",
                    {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-target", "t.p12",
                     "-target_pw", "Target.Passw0rd"},
                    "t.p12",
                    [](const KitTempDir& d) {
                      EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "me"));
                      EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "old"));
                    }};
  ktEveryLimit(c, [](const KitTempDir& d) {
    ktMakeDb(d, "keys.kdb");
    ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
    ktOk(d, {"-keydb", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd"});
    ktOk(d, {"-cert", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd", "-label", "old", "-dn", "CN=Old"});
  });
}

// A convert that cannot be written leaves the source as it was; a key database target
// is removed, a PKCS#12 file made by the export stays without the entries it could
// not write.
TEST(WholeChange, ARefusedConvertLeavesTheSourceAsItWas) {
  for (const char* format : {"pkcs12", "cms"}) {
    SCOPED_TRACE(format);
    KitTempDir d;
    ktMakeDb(d, "keys.kdb");
    ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
    const std::set<std::string> before = ktNames(d);
    const std::string target = std::string("out.") + (std::string(format) == "cms" ? "kdb" : "p12");
    KtResult r = ktRun(d, {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", format, "-target",
                           target, "-new_pw", "Target.Passw0rd"},
                       ktFsize(600));
    ASSERT_GT(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.status, 86) << r.err;
    std::set<std::string> expected = before;
    if (std::string(format) == "pkcs12") {
      expected.insert(target);
      KtResult list = ktRun(d, {"-cert", "-list", "-db", target, "-pw", "Target.Passw0rd"});
      EXPECT_EQ(list.status, 0) << list.out;
      EXPECT_FALSE(ktListed(d, target, "Target.Passw0rd", "me"));
    }
    EXPECT_EQ(ktNames(d), expected) << r.out;
    EXPECT_TRUE(ktListed(d, "keys.kdb", KT_PW, "me"));
  }
}

// A password change that cannot be written fails with the change's one text, and the
// store still opens with the old password.
TEST(WholeChange, APasswordChangeWithoutRoomKeepsTheOldPassword) {
  KitTempDir d;
  ktMakeDb(d, "keys.kdb");
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  const std::string before = kitReadFile(d.file("keys.kdb"));
  KtResult r = ktRun(d, {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw", "Other.Passw0rd1"},
                     ktFsize(static_cast<long>(before.size()) / 2));
  ASSERT_GT(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.status, 86) << r.err;
  EXPECT_EQ(r.out.rfind("QVNTX3023W", 0), 0u) << r.out;
  EXPECT_FALSE(ktContains(r.out, "QVNTX2")) << r.out;
  EXPECT_TRUE(kitReadFile(d.file("keys.kdb")) == before);
  EXPECT_TRUE(ktListed(d, "keys.kdb", KT_PW, "me"));
}

// The tool with a failure injected at the Nth pass of a write point (ntxkt_fault).
KtResult ktRunFault(const KitTempDir& dir, const std::vector<std::string>& args, const std::string& fault) {
  std::string cmd = "cd " + ktQuote(dir.path()) +
                    " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:verify_asan_link_order=0 NTXKT_FAULT=" +
                    ktQuote(fault) + " " + ZOR_KT_FAULT_BIN;
  for (const auto& a : args) cmd += " " + ktQuote(a);
  const std::string errFile = dir.file(".stderr");
  cmd += " 2>" + ktQuote(errFile) + " </dev/null";
  KtResult r;
  r.out = kitRun(cmd, &r.status);
  r.err = kitReadFile(errFile);
  return r;
}

struct FaultCase {
  const char* name;
  std::function<void(const KitTempDir&)> setUp;
  std::vector<std::string> args;
  std::function<void(const KitTempDir&)> made;  // the whole change is on disk
  // Made in steps, each its own write: a failed run may leave the steps before it, and
  // its store ("-db", "-pw", or "-target", "-target_pw") still opens.
  bool stepwise = false;
  // A file a failed run may leave: made first and filled after, a store that opens
  // under "-new_pw".
  const char* madeFirst = nullptr;
};

// The value after tag in args ("" when none).
std::string ktArg(const std::vector<std::string>& args, const char* tag) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == tag) return args[i + 1];
  return "";
}

// Each change with a failure at each pass of each write point in turn: a run that
// fails leaves every file byte for byte (a change made in steps: a store that opens)
// and no file of its own; one that exits 0 (a failure after the commit, or none) made
// the whole change.
void ktEveryFault(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  KitTempDir model;
  c.setUp(model);
  const std::set<std::string> namesBefore = ktNames(model);
  std::map<std::string, std::string> bytes;
  for (const std::string& n : namesBefore) bytes[n] = kitReadFile(model.file(n));
  const struct {
    const char* point;
    const char* error;
  } points[] = {{"write", "28"}, {"sync", "5"}, {"rename", "5"}};
  for (const auto& p : points) {
    bool passedEvery = false;
    std::unique_ptr<KitTempDir> d;
    for (int n = 1; n <= 64 && !passedEvery; ++n) {
      const std::string fault = std::string(p.point) + ":" + std::to_string(n) + ":" + p.error;
      SCOPED_TRACE(fault);
      if (!d) {
        d.reset(new KitTempDir);
        int st = 0;
        const std::string out = ktSh(*d, "cp -a " + ktQuote(model.path()) + "/. .", &st);
        ASSERT_EQ(st, 0) << out;
      }
      KtResult r = ktRunFault(*d, c.args, fault);
      ASSERT_NE(r.status, 86) << r.err;
      ASSERT_GE(r.status, 0) << r.out << r.err;
      ASSERT_NE(r.status, 99) << r.err;
      const bool fired = ktContains(r.err, "fault at ");
      if (!fired) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        passedEvery = true;
      }
      if (r.status == 0) {
        c.made(*d);
        d.reset();
        continue;
      }
      // A password change has one failure text, whatever the cause; no other change
      // takes a failed write for a wrong password.
      const bool changepw = c.args.size() > 1 && c.args[1] == "-changepw";
      EXPECT_EQ(ktContains(r.out, "QVNTX3023W"), changepw) << r.out;
      if (c.madeFirst && !namesBefore.count(c.madeFirst) && ktNames(*d).count(c.madeFirst)) {
        KtResult list = ktRun(*d, {"-cert", "-list", "-db", c.madeFirst, "-pw", ktArg(c.args, "-new_pw")});
        EXPECT_EQ(list.status, 0) << r.out << list.out;
        std::remove(d->file(c.madeFirst).c_str());
      }
      EXPECT_EQ(ktNames(*d), namesBefore) << r.out;
      if (c.stepwise) {
        // An import names its store as the target.
        const bool target = !ktArg(c.args, "-target").empty();
        KtResult list = ktRun(*d, {"-cert", "-list", "-db", ktArg(c.args, target ? "-target" : "-db"), "-pw",
                                   ktArg(c.args, target ? "-target_pw" : "-pw")});
        EXPECT_EQ(list.status, 0) << r.out << list.out;
        d.reset();
        continue;
      }
      for (const std::string& f : namesBefore)
        EXPECT_TRUE(kitReadFile(d->file(f)) == bytes[f]) << f << "\n" << r.out;
    }
    EXPECT_TRUE(passedEvery) << p.point << ": more passes than looked at";
  }
}

TEST(WholeChange, EveryChangeWithAFailureAtEachWriteIsWholeOrNothing) {
  const std::vector<FaultCase> cases = {
      {"import into a key database",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktMakeUserP12(d);
       },
       {"-cert", "-import", "-file", "u.p12", "-pw", "P12.Passw0rd", "-target", "keys.kdb", "-target_pw", KT_PW},
       [](const KitTempDir& d) {
         KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
         EXPECT_TRUE(ktContains(r.out, "\tuser\n")) << r.out;
         EXPECT_TRUE(ktContains(r.out, "Zor Test CA")) << r.out;
       },
       true},
      {"export into an existing PKCS#12 file",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
         ktOk(d, {"-keydb", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd"});
         ktOk(d, {"-cert", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd", "-label", "old", "-dn", "CN=Old"});
       },
       {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-target", "t.p12", "-target_pw",
        "Target.Passw0rd"},
       [](const KitTempDir& d) {
         EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "me"));
         EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "old"));
       }},
      {"export into a new, empty PKCS#12 file",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
         ktOk(d, {"-keydb", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd"});
       },
       {"-cert", "-export", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-target", "t.p12", "-target_pw",
        "Target.Passw0rd"},
       [](const KitTempDir& d) { EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "me")); }},
      {"password change with an expiration",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
         ktOk(d, {"-certreq", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "r", "-dn", "CN=R", "-file",
                  "r.csr"});
       },
       {"-keydb", "-changepw", "-db", "keys.kdb", "-pw", KT_PW, "-new_pw", "Other.Passw0rd1", "-expire", "30"},
       [](const KitTempDir& d) {
         EXPECT_TRUE(ktListed(d, "keys.kdb", "Other.Passw0rd1", "me"));
         EXPECT_FALSE(ktListed(d, "keys.kdb", KT_PW, "me"));
         KtResult r = ktRun(d, {"-certreq", "-list", "-db", "keys.kdb", "-pw", "Other.Passw0rd1"});
         EXPECT_TRUE(ktContains(r.out, "\tr\n")) << r.out;
       }},
      {"add of a certificate without trust",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktMakeCa(d);
       },
       {"-cert", "-add", "-db", "keys.kdb", "-pw", KT_PW, "-label", "ca", "-file", "ca.pem", "-trust", "disable"},
       [](const KitTempDir& d) {
         KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
         EXPECT_TRUE(ktContains(r.out, "\n\tca\n")) << r.out;
       },
       true},
      {"add of a PKCS#7 bundle",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktMakeUserP12(d);
         int st = 0;
         const std::string out =
             ktSh(d, "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER -out chain.p7b", &st);
         ASSERT_EQ(st, 0) << out;
       },
       {"-cert", "-add", "-db", "keys.kdb", "-pw", KT_PW, "-label", "anchor", "-file", "chain.p7b", "-format",
        "binary"},
       [](const KitTempDir& d) {
         KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
         EXPECT_TRUE(ktContains(r.out, "!\tanchor\n")) << r.out;
         EXPECT_TRUE(ktContains(r.out, "\tCN=user\n")) << r.out;
       },
       true},
      {"import of a PKCS#7 chain",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktMakeUserP12(d);
         int st = 0;
         const std::string out =
             ktSh(d, "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER -out chain.p7", &st);
         ASSERT_EQ(st, 0) << out;
       },
       {"-cert", "-import", "-db", "chain.p7", "-target", "keys.kdb", "-target_pw", KT_PW},
       [](const KitTempDir& d) {
         KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
         EXPECT_TRUE(ktContains(r.out, "\tCN=user\n")) << r.out;
       },
       true},
      {"convert in place under a new password",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
       },
       {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "cms", "-new_pw", "Other.Passw0rd1"},
       [](const KitTempDir& d) {
         EXPECT_TRUE(ktListed(d, "keys.kdb", "Other.Passw0rd1", "me"));
         EXPECT_FALSE(ktListed(d, "keys.kdb", KT_PW, "me"));
         KtResult r = ktRun(d, {"-certreq", "-list", "-db", "keys.kdb", "-pw", "Other.Passw0rd1"});
         EXPECT_EQ(r.status, 0) << r.out;
       }},
      {"convert to a PKCS#12 file",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
       },
       {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "pkcs12", "-target", "out.p12",
        "-new_pw", "Target.Passw0rd"},
       [](const KitTempDir& d) { EXPECT_TRUE(ktListed(d, "out.p12", "Target.Passw0rd", "me")); },
       false,
       "out.p12"},
      {"convert to a key database",
       [](const KitTempDir& d) {
         ktMakeDb(d, "keys.kdb");
         ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
       },
       {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "cms", "-target", "out.kdb",
        "-new_pw", "Target.Passw0rd"},
       [](const KitTempDir& d) { EXPECT_TRUE(ktListed(d, "out.kdb", "Target.Passw0rd", "me")); }},
  };
  for (const FaultCase& c : cases) ktEveryFault(c);
}

// A bundle added into a PKCS#12 file: its certificates are stored one by one; a failed
// run leaves the file a store that opens.
TEST(WholeChange, ABundleAddedIntoAPkcs12FileStepByStep) {
  ktEveryFault({"add of a PKCS#7 bundle into a PKCS#12 file",
                [](const KitTempDir& d) {
                  ktOk(d, {"-keydb", "-create", "-db", "t.p12", "-pw", "Target.Passw0rd"});
                  ktMakeUserP12(d);
                  int st = 0;
                  const std::string out = ktSh(
                      d, "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER -out chain.p7b", &st);
                  ASSERT_EQ(st, 0) << out;
                },
                {"-cert", "-add", "-db", "t.p12", "-pw", "Target.Passw0rd", "-label", "anchor", "-file", "chain.p7b",
                 "-format", "binary"},
                [](const KitTempDir& d) {
                  EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "anchor"));
                  EXPECT_TRUE(ktListed(d, "t.p12", "Target.Passw0rd", "CN=user"));
                },
                true});
}

// One certificate of a PKCS#7 file imported under its label (and a new one) reaches a
// key database in one change, or not at all.
TEST(WholeChange, APkcs7CertificateImportedUnderALabelArrivesOrNotAtAll) {
  ktEveryFault({"import of one certificate of a PKCS#7 file",
                [](const KitTempDir& d) {
                  ktMakeDb(d, "keys.kdb");
                  ktMakeUserP12(d);
                  int st = 0;
                  const std::string out = ktSh(
                      d, "openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile u.pem -outform DER -out chain.p7", &st);
                  ASSERT_EQ(st, 0) << out;
                },
                {"-cert", "-import", "-db", "chain.p7", "-label", "CN=user", "-new_label", "user", "-target",
                 "keys.kdb", "-target_pw", KT_PW},
                [](const KitTempDir& d) {
                  KtResult r = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", KT_PW});
                  EXPECT_TRUE(ktContains(r.out, "\tuser\n")) << r.out;
                }});
}

// A convert to a new file killed at each pass of each write point: the target is not
// there, or it is whole (a new PKCS#12 file may be there empty); beside the source only the kit's marked temporaries are new.
TEST(WholeChange, AConvertToANewFileKilledAnywhereLeavesNoPartOfIt) {
  const struct {
    const char* format;
    const char* target;
  } kinds[] = {{"pkcs12", "out.p12"}, {"cms", "out.kdb"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.format);
    KitTempDir model;
    ktMakeDb(model, "keys.kdb");
    ktOk(model, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
    const std::set<std::string> namesBefore = ktNames(model);
    const std::vector<std::string> args = {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format",
                                           k.format, "-target", k.target, "-new_pw", "Target.Passw0rd"};
    for (const char* point : {"write", "sync", "rename", "renamed"}) {
      bool passedEvery = false;
      for (int n = 1; n <= 64 && !passedEvery; ++n) {
        const std::string fault = std::string(point) + ":" + std::to_string(n) + ":kill";
        SCOPED_TRACE(fault);
        KitTempDir d;
        int st = 0;
        const std::string out = ktSh(d, "cp -a " + ktQuote(model.path()) + "/. .", &st);
        ASSERT_EQ(st, 0) << out;
        KtResult r = ktRunFault(d, args, fault);
        if (!ktContains(r.err, "fault at ")) {
          EXPECT_EQ(r.status, 0) << r.out << r.err;
          passedEvery = true;
          continue;
        }
        const std::set<std::string> names = ktNames(d);
        if (names.count(k.target) && std::string(k.format) == "pkcs12") {
          // The export makes its file first and fills it after: empty or whole, it opens.
          KtResult list = ktRun(d, {"-cert", "-list", "-db", k.target, "-pw", "Target.Passw0rd"});
          EXPECT_EQ(list.status, 0) << list.out;
        } else if (names.count(k.target)) {
          EXPECT_TRUE(ktListed(d, k.target, "Target.Passw0rd", "me")) << "a part of the target is there";
        }
        for (const std::string& name : names) {
          if (namesBefore.count(name) || (name == k.target)) continue;
          // A key database's companions may be there only with its whole key file.
          const std::string base = std::string(k.target).substr(0, std::string(k.target).rfind('.'));
          if (names.count(k.target) && (name == base + ".rdb" || name == base + ".crl")) continue;
          const bool kitTemporary = name.find(".ntxtmp~") != std::string::npos;
          EXPECT_TRUE(kitTemporary) << name;
        }
        EXPECT_TRUE(ktListed(d, "keys.kdb", KT_PW, "me"));
      }
      EXPECT_TRUE(passedEvery) << point << ": more passes than looked at";
    }
  }
}

// A convert that cannot write its new database: a failed create says why after its
// failure line (the library's text for the write error), a failed import of the entries
// or a failed close has its own line alone.
TEST(WholeChange, AConvertThatCannotWriteSaysWhereItFailed) {
  KitTempDir d;
  ktMakeDb(d, "keys.kdb");
  ktOk(d, {"-cert", "-create", "-db", "keys.kdb", "-pw", KT_PW, "-label", "me", "-dn", "CN=Me"});
  const std::vector<std::string> args = {"-keydb", "-convert", "-db", "keys.kdb", "-pw", KT_PW, "-new_format", "cms",
                                         "-new_db", "out.kdb"};
  const std::string why = "\nQVNTX2013W Database write error.\n";
  bool importFailed = false, passedEvery = false;
  for (int n = 1; n <= 64 && !passedEvery; ++n) {
    const std::string fault = "write:" + std::to_string(n) + ":5";
    SCOPED_TRACE(fault);
    KtResult r = ktRunFault(d, args, fault);
    if (!ktContains(r.err, "fault at ")) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      passedEvery = true;
      continue;
    }
    EXPECT_EQ(r.status, 13) << r.out;
    const bool created = ktContains(r.out, "could not be created." + why);
    const bool imported = r.out.rfind("QVNTX3046W The key file \"keys.kdb\" could not be imported.\n", 0) == 0;
    const bool closed = r.out.rfind("QVNTX3027W An error has occurred while closing the keystore.\n", 0) == 0;
    EXPECT_TRUE(created || imported || closed) << r.out;
    if (imported || closed) {
      EXPECT_FALSE(ktContains(r.out, why)) << r.out;
    }
    importFailed = importFailed || imported;
  }
  EXPECT_TRUE(passedEvery);
  EXPECT_TRUE(importFailed) << "no write of the import was failed";
}

}  // namespace
