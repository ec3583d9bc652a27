// PKCS#12 stores against openssl both ways: files the store writes (under 128-bit RC4
// and under three-key triple DES) read by "openssl pkcs12 -legacy" with their MAC,
// bags, names, key ids, key and certificate; files openssl writes opened as stores;
// a new or emptied store as an empty file (a zero-byte file reads as an empty store);
// and what the store refuses to open.
#include <gtest/gtest.h>

#include "p12_util.h"

namespace {

using CI = NTXDBConnectInfo;

struct P12WriteCase {
  const char* name;
  CI::ConnectType type;
  NTXASNOID::Type encryption;
  const char* safeAlgorithm;  // as openssl -info names it
};

class P12Written : public ::testing::TestWithParam<P12WriteCase> {};
void writtenCase(const P12WriteCase& c);

void PrintTo(const P12WriteCase& c, std::ostream* os) { *os << c.name; }

TEST_P(P12Written, OpensslReadsWhatTheStoreWrote) { p12NoThrow([this] { writtenCase(GetParam()); }); }

void writtenCase(const P12WriteCase& c) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  const std::string file = dir.file("s.p12");
  {
    NTXP12DataStore store(c.encryption, p12Descriptor(file, "pw", c.type));
    EXPECT_EQ(kdbSize(file), 0) << "created empty";
    EXPECT_EQ(store.insertItem(p12Pair("my pair")), 1);
    EXPECT_EQ(store.insertItem(p12Ca("the ca")), 1);
    EXPECT_EQ(store.insertItem(p12Request("pending")), 1);
    store.commitCurrentVersion();
  }
  ASSERT_GT(kdbSize(file), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string info = p12Openssl(dir, "-info -nodes -passin pass:pw -in s.p12");
  EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("PKCS7 Encrypted data: ") + c.safeAlgorithm), std::string::npos) << info;
  EXPECT_EQ(p12Count(info, "Shrouded Keybag:"), 2) << "one per pair and request\n" << info;
  EXPECT_EQ(p12Count(info, "friendlyName: my pair"), 2) << info;
  EXPECT_EQ(p12Count(info, "friendlyName: the ca"), 1) << info;
  EXPECT_EQ(p12Count(info, "friendlyName: pending"), 2) << info;

  // The pair's key id is the whole DER of the certificate's signature BIT STRING.
  std::unique_ptr<NTXASNx509Certificate> leaf = kdbDecode<NTXASNx509Certificate>(m.kdb.rsaDer);
  const std::string sigDer = kdbDer(leaf->signatureValue);
  ASSERT_EQ(sigDer.size(), 261u);
  EXPECT_EQ(sigDer.substr(0, 5), kitBytes("03 82 01 01 00"));
  EXPECT_EQ(p12Count(info, "localKeyID: " + kitHex(sigDer)), 2) << info;

  // Key and certificates as openssl takes them out.
  EXPECT_TRUE(kdbSameBytes(p12OpensslPart(dir, "s.p12", "pw", "cert", "my pair"), m.kdb.rsaDer));
  EXPECT_TRUE(kdbSameBytes(p12OpensslPart(dir, "s.p12", "pw", "key", "my pair"), m.kdb.rsaKeyP8));
  EXPECT_TRUE(kdbSameBytes(p12OpensslPart(dir, "s.p12", "pw", "cert", "the ca"), m.kdb.caDer));
  EXPECT_TRUE(kdbSameBytes(p12OpensslPart(dir, "s.p12", "pw", "key", "pending"), m.reqKeyP8));

  // A wrong password fails openssl's MAC check.
  int status = 0;
  p12Openssl(dir, "-info -nodes -passin pass:wrong -in s.p12", &status);
  EXPECT_NE(status, 0);

  // And the store reads back its own file.
  NTXP12DataStore again(c.encryption, p12Descriptor(file, "pw", c.type == CI::CREATE ? CI::OPEN : CI::OPEN_FIPS,
                                                   CI::READ_ONLY));
  EXPECT_EQ(p12PairLabels(again), std::vector<std::string>{"my pair"});
  EXPECT_EQ(p12CertLabels(again), std::vector<std::string>{"the ca"});
  EXPECT_EQ(p12RequestLabels(again), std::vector<std::string>{"pending"});
}

INSTANTIATE_TEST_SUITE_P(
    Encryptions, P12Written,
    ::testing::Values(P12WriteCase{"Rc4", CI::CREATE, NTXASNOID::PKCS12pbeWithSHA1And128BitRC4,
                                   "pbeWithSHA1And128BitRC4"},
                      P12WriteCase{"TripleDes", CI::CREATE_FIPS, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC,
                                   "pbeWithSHA1And3-KeyTripleDES-CBC"}),
    [](const ::testing::TestParamInfo<P12WriteCase>& info) { return std::string(info.param.name); });

struct P12ExportCase {
  const char* name;
  const char* options;
};

class P12FromOpenssl : public ::testing::TestWithParam<P12ExportCase> {};
void PrintTo(const P12ExportCase& c, std::ostream* os) { *os << c.name; }

TEST_P(P12FromOpenssl, OpensslFilesOpenAsStores) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  kitSh(dir, "cp '" + m.kdb.path("rsa.key") + "' '" + m.kdb.path("ca.pem") + "' . && openssl x509 -inform DER -in '" +
                 m.kdb.path("rsa.der") + "' -out rsa.pem");
  p12Openssl(dir, std::string("-export -in rsa.pem -inkey rsa.key -name 'Kit Pair' -certfile ca.pem -passout pass:pw ") +
                      GetParam().options + " -out o.p12");
  NTXP12DataStore store(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file("o.p12").c_str());
  std::unique_ptr<NTXDataStore::Iterator> it(store.getKeyCertIterator());
  std::unique_ptr<NTXKeyCertItem> pair(store.getNextKeyCertItem(*it));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(p12LabelOf(pair.get()), "Kit Pair");
  EXPECT_TRUE(pair->isTrusted());
  EXPECT_TRUE(kdbSameBytes(kitBytesOf(pair->getCertificateDER()), m.kdb.rsaDer));
  EXPECT_TRUE(kdbSameBytes(kitBytesOf(pair->getKey().getKeyBlob()), m.kdb.rsaKeyP8));
  EXPECT_EQ(std::unique_ptr<NTXKeyCertItem>(store.getNextKeyCertItem(*it)), nullptr);
  // The CA has no friendly name: its subject's text is its label.
  EXPECT_EQ(p12CertLabels(store), std::vector<std::string>{"CN=Test CA,O=Kit Tests,C=US"});
  std::unique_ptr<NTXKeyCertItem> byLabel(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *p12Utf8("Kit Pair")));
  EXPECT_NE(byLabel, nullptr);
  EXPECT_TRUE(store.isReadOnly() == false);
}

INSTANTIATE_TEST_SUITE_P(Exports, P12FromOpenssl,
                         ::testing::Values(P12ExportCase{"LegacyDefaults", ""},
                                           P12ExportCase{"TripleDesEverywhere",
                                                         "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1"}),
                         [](const ::testing::TestParamInfo<P12ExportCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(P12Openssl, WithoutNamesKeysPairByKeyIdUnderTheSubjectsName) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  kitSh(dir, "cp '" + m.kdb.path("rsa.key") + "' . && openssl x509 -inform DER -in '" + m.kdb.path("rsa.der") +
                 "' -out rsa.pem");
  p12Openssl(dir, "-export -in rsa.pem -inkey rsa.key -passout pass:pw -out n.p12");
  NTXP12DataStore store(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file("n.p12").c_str());
  // The certificate pairs with the key by openssl's key id, so it is no certificate
  // item; without a friendly name the pair goes by its subject, as lone certificates do.
  EXPECT_TRUE(p12CertLabels(store).empty());
  EXPECT_EQ(p12PairLabels(store), std::vector<std::string>{"CN=RSA Leaf"});
  EXPECT_FALSE(store.isEmpty());
  // The label finds it.
  std::unique_ptr<NTXKeyCertItem> found(
      store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *p12Utf8("CN=RSA Leaf")));
  EXPECT_EQ(p12LabelOf(found.get()), "CN=RSA Leaf");
}

// A file written under a non-ASCII password: MAC, safe and keys keyed with each byte
// of the password widened (openssl is handed the text whose own PKCS#12 form is those
// widened bytes).  It opens under the password itself.
TEST(P12Openssl, AMacKeyedWithTheWidenedPasswordOpens) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  kitSh(dir, "cp '" + m.kdb.path("rsa.key") + "' . && openssl x509 -inform DER -in '" + m.kdb.path("rsa.der") +
                 "' -out rsa.pem");
  p12Openssl(dir, "-export -in rsa.pem -inkey rsa.key -name old -passout \"pass:$(printf 'p\\303\\203\\302\\244ss')\" "
                  "-out w.p12");
  NTXP12DataStore store(kdbBuf("p\xc3\xa4ss"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file("w.p12").c_str());
  EXPECT_EQ(p12PairLabels(store), std::vector<std::string>{"old"});
  // A wrong password is still refused.
  EXPECT_ANY_THROW(NTXP12DataStore(kdbBuf("p\xc3\xa5ss"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC,
                                   dir.file("w.p12").c_str()));
}

// Once the store changes such a file it stays in that form: openssl takes the key out
// under the same text, the store opens it again, and the key keeps its count.
TEST(P12Openssl, AChangedFileOfTheWidenedFormStaysInThatForm) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  kitSh(dir, "cp '" + m.kdb.path("rsa.key") + "' . && openssl x509 -inform DER -in '" + m.kdb.path("rsa.der") +
                 "' -out rsa.pem");
  p12Openssl(dir, "-export -in rsa.pem -inkey rsa.key -name old -iter 3000 -passout "
                  "\"pass:$(printf 'p\\303\\203\\302\\244ss')\" -out w.p12");
  const NTXBuffer pw = kdbBuf("p\xc3\xa4ss");
  {
    NTXP12DataStore store(pw, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file("w.p12").c_str());
    ASSERT_EQ(store.insertItem(p12Ca("the ca")), 1);
    store.commitCurrentVersion();
  }
  const std::string out =
      p12Openssl(dir, "-info -nodes -in w.p12 -passin \"pass:$(printf 'p\\303\\203\\302\\244ss')\"");
  EXPECT_NE(out.find("BEGIN PRIVATE KEY"), std::string::npos) << out;
  EXPECT_NE(out.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 3000"), std::string::npos) << out;
  NTXP12DataStore again(pw, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file("w.p12").c_str());
  EXPECT_EQ(p12PairLabels(again), std::vector<std::string>{"old"});
  EXPECT_EQ(p12CertLabels(again), std::vector<std::string>{"the ca"});
}

// A key whose values are no key (one bit of dP changed; openssl's own check refuses it)
// is refused from a plain key bag as from an encrypted one; the sound key opens.
TEST(P12Openssl, AKeyWhoseValuesAreNoKeyIsRefusedFromEitherBag) {
  const P12Material& m = p12Material();
  KitTempDir dir;
  kitSh(dir, "cp '" + m.kdb.path("rsa.key") + "' . && openssl x509 -inform DER -in '" + m.kdb.path("rsa.der") +
                 "' -out rsa.pem && openssl rsa -in rsa.key -traditional -outform DER -out rsa.pkcs1 2>/dev/null");
  // dP is the seventh INTEGER of the RSAPrivateKey: its last byte changed.
  std::string der = kitFile(dir, "rsa.pkcs1");
  auto element = [&](size_t at, size_t& length) {
    size_t i = at + 1;
    length = static_cast<unsigned char>(der.at(i++));
    if (length & 0x80) {
      const size_t octets = length & 0x7f;
      length = 0;
      for (size_t k = 0; k < octets; ++k) length = length << 8 | static_cast<unsigned char>(der.at(i++));
    }
    return i;
  };
  size_t length = 0;
  size_t at = element(0, length);
  for (int n = 0; n < 6; ++n) {
    const size_t contents = element(at, length);
    at = contents + length;
  }
  const size_t dp = element(at, length);
  der[dp + length - 1] = static_cast<char>(der[dp + length - 1] ^ 0x01);
  kitWriteFile(dir.file("bad.pkcs1"), der);
  kitSh(dir, "openssl rsa -inform DER -in bad.pkcs1 -traditional -out bad.key 2>/dev/null");
  int status = 0;
  kitSh(dir, "openssl pkey -check -noout -in bad.key >/dev/null 2>&1; echo $? > checked");
  ASSERT_NE(kitFile(dir, "checked"), "0\n") << "openssl takes the changed key";
  const struct {
    const char* name;
    const char* key;
    const char* options;
    bool opens;
  } rows[] = {
      {"sound key, plain bag", "rsa.key", "-keypbe NONE", true},
      {"changed dP, plain bag", "bad.key", "-keypbe NONE", false},
      {"changed dP, encrypted bag", "bad.key", "", false},
  };
  for (const auto& r : rows) {
    const std::string file = std::string("k") + std::to_string(&r - rows) + ".p12";
    p12Openssl(dir, std::string("-export -in rsa.pem -inkey ") + r.key + " -name k -passout pass:pw " + r.options +
                        " -out " + file, &status);
    ASSERT_EQ(status, 0) << r.name;
    bool opened = false;
    try {
      NTXP12DataStore store(kdbBuf("pw"), NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, dir.file(file).c_str());
      std::unique_ptr<NTXDataStore::Iterator> it(store.getKeyCertIterator());
      std::unique_ptr<NTXKeyCertItem> pair(store.getNextKeyCertItem(*it));
      opened = pair != nullptr;
    } catch (const NTXException&) {
      opened = false;
    }
    EXPECT_EQ(opened, r.opens) << r.name;
  }
}

// A new store, and one whose last item went, is a PKCS#12 file of no bags that openssl
// reads under the password only, as the store does; an export of nothing is still zero
// bytes and zero bytes read as an empty store; a zero-byte file, which proves no
// password, is read as empty by a read-only store only and refused for a change.
TEST(P12Openssl, AnEmptyStoreIsAnEmptyFile) {
  KitTempDir dir;
  using S = NTXP12DataStore;
  const NTXASNOID::Type rc4 = NTXASNOID::PKCS12pbeWithSHA1And128BitRC4;
  S exported(kdbBuf("pw"), rc4);
  EXPECT_TRUE(exported.isEmpty());
  EXPECT_EQ(p12Bytes(exported), "");
  // Bytes in a buffer always go to the decoder, which holds no PFX in none.
  NTXASNBuffer none;
  EXPECT_NE(kitErrorOf([&] { S(kdbBuf("pw"), rc4, none, false); }), 0);

  // A new store's file is created empty; a store emptied again writes zero bytes.
  const std::string created = dir.file("e.p12");
  { S store(rc4, p12Descriptor(created, "pw", CI::CREATE)); }
  struct stat st;
  ASSERT_EQ(stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string emptied = dir.file("d.p12");
  {
    S store(rc4, p12Descriptor(emptied, "pw", CI::CREATE_FIPS));
    ASSERT_EQ(store.insertItem(p12Ca("ca")), 1);
    store.commitCurrentVersion();
    EXPECT_GT(kdbSize(emptied), 0);
    ASSERT_EQ(store.deleteItem(p12Ca("ca")), 1);
  }
  for (const std::string& file : {created, emptied}) EXPECT_EQ(kdbSize(file), 0) << file;

  // An empty file reads as an empty store in every mode, and takes items under the
  // password it was opened with.
  const std::string zero = dir.file("z.p12");
  kitWriteFile(zero, "");
  EXPECT_TRUE(S(kdbBuf("any"), rc4, zero.c_str()).isEmpty());
  {
    S readOnly(rc4, p12Descriptor(zero, "any", CI::OPEN, CI::READ_ONLY));
    EXPECT_TRUE(readOnly.isEmpty());
  }
  {
    S store(rc4, p12Descriptor(zero, "mine", CI::OPEN));
    EXPECT_TRUE(store.isEmpty());
    ASSERT_EQ(store.insertItem(p12Ca("ca")), 1);
    store.commitCurrentVersion();
  }
  const std::string info = p12Openssl(dir, "-info -noout -passin pass:mine -in '" + zero + "'");
  EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
  EXPECT_EQ(kitErrorOf([&] { S(kdbBuf("other"), rc4, zero.c_str()); }), ASN_PKCS12_BAD_PASSWORD);
}

}  // namespace
