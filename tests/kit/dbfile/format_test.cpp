// The database files byte for byte: the plug-in's files against those the fixture
// generator writes from the format's tables (headers of both versions, the slots of
// the three tables, deleted slots, a grown record length, purging and the conversion
// of older minor versions), and the refusal of damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "dbfile_test_util.h"

namespace {

const std::string kPw = "fmt-pass";

class KdbFormat : public ::testing::TestWithParam<int> {
 protected:
  int version() const { return GetParam(); }
  NTXDBConnectInfo::ConnectType create() const {
    return version() == 4 ? NTXDBConnectInfo::CREATE_FIPS : NTXDBConnectInfo::CREATE;
  }
  std::string base() const { return d.file("t"); }
  std::string kdb() const { return base() + ".kdb"; }
  // The generator's file for the table with these arguments.
  std::string generated(const std::string& table, const std::string& args) {
    const std::string out = d.file("gen." + table + std::to_string(++n));
    kdbGenerate(out, "--table " + table + " --version " + std::to_string(version()) + " --password-hex " +
                         kdbHexOf(kPw) + " " + args);
    return kitReadFile(out);
  }
  KitTempDir d;
  int n = 0;
};

TEST_P(KdbFormat, NewFilesAreTheirHeaders) {
  kdbConnect(base(), kPw, create());
  const std::string k = kitReadFile(kdb()), r = kitReadFile(base() + ".rdb"), c = kitReadFile(base() + ".crl");
  const size_t size = version() == 4 ? 88 : 80;
  EXPECT_EQ(k.size(), size);
  EXPECT_EQ(kitHex(k.substr(0, 48)), kitHex(kitBytes(std::string("37 48 0") + std::to_string(version()) +
                                                     " 02 00 00 00 00 58 35 30 39 4B 45 59 00 00 00 13 88 00 00 00 "
                                                     "00") +
                                            std::string(24, '\0')));
  EXPECT_TRUE(kdbSameBytes(k, generated("key", "")));
  EXPECT_TRUE(kdbSameBytes(r, generated("request", "")));
  EXPECT_TRUE(kdbSameBytes(c, generated("crl", "")));
  EXPECT_EQ(r.substr(8, 8), std::string("X509KYP\0", 8));
  EXPECT_EQ(c.substr(3, 1), std::string("\1"));
}

TEST_P(KdbFormat, CertificateAndCrlSlotsAreTheTables) {
  const KdbMaterial& m = kdbMaterial();
  {
    auto db = kdbConnect(base(), kPw, create());
    db->insertKey(*kdbCertRecord(m.leafDer[0], "one", true, false));
    db->insertKey(*kdbCertRecord(m.leafDer[1], "two", false, true));
    db->insertKey(*kdbCertRecord(m.leafDer[2], "three", true, true));
    db->insertCRL(*kdbCrlRecord(m.crlDer[0], "crl-zero"));
    db->insertCRL(*kdbCrlRecord(m.otherCrlDer, "crl-other"));
  }
  EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()),
                           generated("key", "cert:" + m.path("leaf0.der") + ":one:1 cert:" + m.path("leaf1.der") +
                                                ":two:2 cert:" + m.path("leaf2.der") + ":three:3")));
  EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ".crl"),
                           generated("crl", "crl:" + m.path("crl0.der") + ":crl-zero crl:" +
                                                m.path("other/crl.der") + ":crl-other")));
  EXPECT_EQ(kdbSize(kdb()), (version() == 4 ? 88 : 80) + 3 * 5000);
}

TEST_P(KdbFormat, DeletedSlotsStayUntilTheLastUserCloses) {
  const KdbMaterial& m = kdbMaterial();
  const std::string items = "cert:" + m.path("leaf0.der") + ":a:0 cert:" + m.path("leaf1.der") + ":b:0 cert:" +
                            m.path("leaf2.der") + ":c:0";
  {
    auto db = kdbConnect(base(), kPw, create());
    for (int i = 0; i < 3; ++i) db->insertKey(*kdbCertRecord(m.leafDer[i], std::string(1, char('a' + i))));
    EXPECT_EQ(db->deleteKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey("b")), 1);
    EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), generated("key", items + " --deleted 1")));
  }
  // Purged: the kept slots keep their record ids (1 and 3).
  auto db = kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN);
  std::unique_ptr<NTXASNKeyRecordContainer> all(db->getKeyByIndex(DBKEY_MULTI_ALL, NTXASNNull()));
  ASSERT_EQ(all->size(), 2u);
  const std::string r0 = d.file("r0.der"), r1 = d.file("r1.der");
  kitWriteFile(r0, kdbDer(*(*all)[0]));
  kitWriteFile(r1, kdbDer(*(*all)[1]));
  EXPECT_EQ(kdbIdOf(static_cast<const NTXASNKeyRecord*>((*all)[1])->version), 3u);
  EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), generated("key", "record:" + r0 + " record:" + r1)));
}

TEST_P(KdbFormat, ALongRecordGrowsEverySlot) {
  const KdbMaterial& m = kdbMaterial();
  {
    auto db = kdbConnect(base(), kPw, create());
    db->insertKey(*kdbCertRecord(m.leafDer[0], "small"));
    db->insertKey(*kdbCertRecord(m.bigDer, "big"));
  }
  const std::string k = kitReadFile(kdb());
  EXPECT_EQ(kitHex(k.substr(16, 4)), "00 00 17 70");  // 6000
  EXPECT_TRUE(kdbSameBytes(k, generated("key", "cert:" + m.path("leaf0.der") + ":small:0 cert:" +
                                                   m.path("big.der") + ":big:0")));
  auto db = kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN);
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 2u);
}

TEST_P(KdbFormat, OlderMinorVersionsAreConvertedWhenOpenedForWriting) {
  const KdbMaterial& m = kdbMaterial();
  const std::string items = "cert:" + m.path("leaf0.der") + ":a:0 cert:" + m.path("leaf1.der") + ":b:0";
  const std::string old = generated("key", "--minor 1 --garbage 0 --deleted 1 " + items);
  kitWriteFile(kdb(), old);
  {
    auto db = kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY);
    EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 1u);
  }
  EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), old));
  {
    auto db = kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN);
    // Converted at once: minor 2, every tail zero, the deleted slot still there.
    EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), generated("key", "--deleted 1 " + items)));
  }
  // The deleted slot the conversion met is purged with the last user.
  EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), generated("key", "cert:" + m.path("leaf0.der") + ":a:0")));

  for (const char* table : {"request", "crl"}) {
    const std::string ext = std::string(table) == "crl" ? ".crl" : ".rdb";
    const std::string item = std::string(table) == "crl" ? "crl:" + m.path("crl1.der") + ":c" : "";
    kitWriteFile(base() + ext, generated(table, "--minor 0 --garbage 0 " + item));
    kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN);
    EXPECT_TRUE(kdbSameBytes(kitReadFile(base() + ext), generated(table, item))) << table;
  }
}

struct Damage {
  const char* name;
  const char* args;  // generator arguments for the .kdb
  int code;
};

const Damage kDamage[] = {
    {"SlotByteFlipped", "--flip 200", NTXDB_ERR_DB_CORRUPTION},
    {"ByteAppended", "--append-byte", NTXDB_ERR_DB_CORRUPTION},
    {"LabelInBlockChanged", "--flip 30", NTXDB_ERR_INVALID_DB_PASSWORD},
    {"BadMagic", "--flip 0", NTXDB_ERR_INVALID_DB_HEADER},
    {"MinorThree", "--minor 3", NTXDB_ERR_INVALID_DB_HEADER},
    {"MinorZero", "--minor 0", NTXDB_ERR_INVALID_DB_HEADER},
    // Slots the header claims but the file does not hold: the database hash reads past
    // the end before the size is checked.
    {"SlotsPastFourGiB", "--claim-records 900000", NTXDB_ERR_DB_READ_FAILED},
    {"FarMoreSlotsThanTheFileHolds", "--record-length 0 --claim-records 4000000000", NTXDB_ERR_DB_READ_FAILED},
    // A slot whose DER length runs past the slot (hashes right): the field read refuses it.
    {"LengthPastTheSlot", "--poke 0:8:FFFFFFF0", NTX_ERR_INVALID_ARGUMENT},
    {"RepeatedRecordId", "--poke 1:4:00000001", NTXDB_ERR_DB_CORRUPTION},
};

TEST_P(KdbFormat, DamagedFilesAreRefused) {
  const KdbMaterial& m = kdbMaterial();
  const std::string items = "cert:" + m.path("leaf0.der") + ":a:0 cert:" + m.path("leaf1.der") + ":b:0";
  for (const Damage& dmg : kDamage) {
    const std::string bytes = generated("key", std::string(dmg.args) + " " + items);
    kitWriteFile(kdb(), bytes);
    std::string message;
    EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_WRITE, &message), dmg.code)
        << dmg.name << " " << message;
    EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), bytes)) << dmg.name << ": a refused file is not changed";
  }
  // Slots of length 0 are refused before the hash would digest billions of them.
  kitWriteFile(kdb(), generated("key", "--record-length 0 --claim-records 4000000000"));
  std::string message = "unset";
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_WRITE, &message),
            NTXDB_ERR_DB_CORRUPTION);
  EXPECT_EQ(message, "");
  kitWriteFile(kdb(), generated("key", items));
  EXPECT_EQ(kdbConnectCode(base(), "other", NTXDBConnectInfo::OPEN), NTXDB_ERR_INVALID_DB_PASSWORD);
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN), 0);
  // A CRL table's file under the key file's name.
  kitWriteFile(kdb(), generated("crl", ""));
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN), NTXDB_ERR_INVALID_DB_HEADER);
}

long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST_P(KdbFormat, ARecordLengthBeyondTheFileTakesNoBufferOfThatLength) {
  // An 80-byte file may name slots of a gigabyte: without slots it opens, with a slot it
  // fails as the slot's read would, and neither takes memory for such a slot.
  kitWriteFile(kdb(), generated("key", "--record-length 1000000000"));
  long before = peakKilobytes();
  {
    auto db = kdbConnect(base(), kPw, NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY);
    EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 0u);
  }
  EXPECT_LT(peakKilobytes() - before, 256 * 1024) << "no slots";
  const std::string claimed = generated("key", "--record-length 1000000000 --claim-records 1");
  kitWriteFile(kdb(), claimed);
  before = peakKilobytes();
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_WRITE), NTXDB_ERR_DB_READ_FAILED);
  EXPECT_LT(peakKilobytes() - before, 256 * 1024) << "one slot claimed";
  EXPECT_TRUE(kdbSameBytes(kitReadFile(kdb()), claimed));
}

TEST_P(KdbFormat, MajorVersionChecks) {
  kitWriteFile(kdb(), generated("key", ""));
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN_FIPS), version() == 3 ? NTXDB_ERR_INVALID_DB_MAJOR : 0);
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN), 0);
  const std::string out = d.file("five.kdb");
  kdbGenerate(out, "--table key --version 5 --password-hex " + kdbHexOf(kPw));
  kitWriteFile(kdb(), kitReadFile(out));
  EXPECT_EQ(kdbConnectCode(base(), kPw, NTXDBConnectInfo::OPEN), NTXDB_ERR_INVALID_DB_MAJOR);
}

INSTANTIATE_TEST_SUITE_P(Versions, KdbFormat, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "V" + std::to_string(i.param); });

}  // namespace

namespace {

// The generator's large files (the benchmarks' databases) in a tiny size: the plug-in
// writes the same bytes for the same certificates.
TEST(KdbFormatMaker, SyntheticRecordsEqualThePluginsFile) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir d;
  kdbGenerate(d.file("maker.kdb"), "--table key --version 4 --password-hex " + kdbHexOf("pw") + " --synthetic 3:" +
                                       m.path("leaf0.der") + ":" + d.path());
  {
    auto db = kdbConnect(d.file("db"), "pw", NTXDBConnectInfo::CREATE_FIPS);
    for (int i = 0; i < 3; ++i)
      db->insertKey(*kdbCertRecord(kitReadFile(d.file("cert" + std::to_string(i) + ".der")), "rec" + std::to_string(i)));
  }
  EXPECT_TRUE(kdbSameBytes(kitReadFile(d.file("db.kdb")), kitReadFile(d.file("maker.kdb"))));
}

// A file of several megabytes: slots are read and written many at a time, so the
// records at the edges of those runs, and a change of the whole file, are checked
// against the generator's bytes.
TEST(KdbFormatMaker, LargeFilesReadAndRewriteWhole) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir d;
  const int n = 700;  // 3.5 MB of 5,000-byte slots
  const std::string pw = "--table key --version 4 --password-hex " + kdbHexOf("pw") + " --synthetic ";
  kdbGenerate(d.file("db.kdb"), pw + std::to_string(n) + ":" + m.path("leaf0.der"));
  kdbGenerate(d.file("more.kdb"), pw + std::to_string(n + 1) + ":" + m.path("leaf0.der") + ":" + d.path());
  const std::string extra = kitReadFile(d.file("cert" + std::to_string(n) + ".der"));
  {
    auto db = kdbConnect(d.file("db"), "pw", NTXDBConnectInfo::OPEN_FIPS);
    EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), static_cast<unsigned long>(n));
    for (int i : {0, 1, 208, 209, 210, 418, 419, 420, 627, 628, 629, n - 1}) {
      const std::string label = "rec" + std::to_string(i);
      std::unique_ptr<NTXASNKeyRecord> back(db->getKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey(label)));
      ASSERT_NE(back, nullptr) << label;
      std::unique_ptr<NTXASNKeyRecord> expected =
          kdbCertRecord(kitReadFile(d.file("cert" + std::to_string(i) + ".der")), label);
      NTXDBUtility::recordIDToASN(static_cast<unsigned>(i + 1), expected->version);
      EXPECT_EQ(kdbDer(*back), kdbDer(*expected)) << label;
    }
    db->insertKey(*kdbCertRecord(extra, "rec" + std::to_string(n)));
  }
  EXPECT_TRUE(kdbSameBytes(kitReadFile(d.file("db.kdb")), kitReadFile(d.file("more.kdb"))));
  auto again = kdbConnect(d.file("db"), "pw", NTXDBConnectInfo::OPEN_FIPS, NTXDBConnectInfo::READ_ONLY);
  EXPECT_EQ(again->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), static_cast<unsigned long>(n + 1));
}

}  // namespace
