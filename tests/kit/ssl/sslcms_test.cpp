// The bridge to keys, chains and validation over an environment initialised with a
// key database made from openssl material.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslkey.h"
#include "kit_trace.h"
#include "ssl_api_fixture.h"

namespace {

// Brings up an environment and one connection on the fixture's database, with no handshake. `f` is
// a member, so its key database is made before the constructor body runs and goes away after the
// destructor body has closed both handles.
struct Bridge {
  SslKdbFixture f;
  ntx_handle env = nullptr;
  ntx_handle conn = nullptr;
  SSLHandle h;
  // The callback, file and password are set between open and init. The checks are EXPECT because
  // the ASSERT macros contain a return statement, which a constructor cannot take; a failed step
  // is therefore recorded and the following ones still run.
  explicit Bridge(ntx_client_cert_fn clientCert = nullptr, bool caTrusted = true) : f(caTrusted) {
    EXPECT_EQ(ntx_environment_open(&env), 0);
    if (clientCert) {
      EXPECT_EQ(ntx_attribute_set_callback(env, NTX_CLIENT_CERT_CALLBACK, reinterpret_cast<void*>(clientCert)), 0);
    }
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
    EXPECT_EQ(ntx_environment_init(env), 0);
    EXPECT_EQ(ntx_secure_soc_open(env, &conn), 0);
    // `h` is a plain bridge handle pointed at the opened connection, so what the bridge records on
    // the connection can also be read through `conn`.
    h.connection = static_cast<SSLConnectionHandle*>(conn);
  }
  // Reverse order of opening: the connection was opened from the environment and is closed before
  // it.
  ~Bridge() {
    ntx_secure_soc_close(&conn);
    ntx_environment_close(&env);
  }
  // The opaque handle is the address of the environment object itself, so a cast is enough to
  // reach the context. Call it after the constructor has initialised the environment.
  NTXContext* context() { return static_cast<SSLEnvironmentHandle*>(env)->context; }
};

// Builds one certificate_list entry: the length in three bytes, high byte first, then the DER. 700
// bytes (0x0002BC) give 00 02 BC; each cast keeps the low eight bits, so a length must fit in 24
// bits.
std::string wireEntry(const std::string& der) {
  std::string e;
  e.push_back(static_cast<char>(der.size() >> 16));
  e.push_back(static_cast<char>(der.size() >> 8));
  e.push_back(static_cast<char>(der.size()));
  return e + der;
}

TEST(SslBridge, OwnKeyChainAndSize) {
  Bridge b;
  const KdbMaterial& k = kdbMaterial();
  std::vector<unsigned char> chain;
  // With no key selected the two queries differ: the chain call succeeds with an empty result,
  // while the size call reports -99.
  EXPECT_EQ(cms_getMyCertChain(&b.h, chain), 0);
  EXPECT_TRUE(chain.empty());
  int bits = 0;
  EXPECT_EQ(cms_getMyPrivateKeySizeInBit(&b.h, &bits), -99);
  // An unknown label gives 12, and the handle can still select a real key afterwards.
  EXPECT_EQ(cms_setSSLKey("nobody", 1, &b.h), 12);
  EXPECT_EQ(cms_setSSLKey("rsa key", 1, &b.h), 0);
  EXPECT_EQ(cms_getMyPrivateKeySizeInBit(&b.h, &bits), 0);
  EXPECT_EQ(bits, 2048);
  EXPECT_EQ(cms_getMyCertChain(&b.h, chain), 0);
  // Leaf first, then the CA, each with a 3-byte length.
  EXPECT_EQ(std::string(chain.begin(), chain.end()), wireEntry(k.rsaDer) + wireEntry(k.caDer));
  // Without a label: the first own key.
  SSLHandle other;
  // A second handle on the same connection starts without a key of its own, so the key found below
  // must come from its own selection.
  other.connection = b.h.connection;
  EXPECT_EQ(cms_setSSLKey(nullptr, 1, &other), 0);
  EXPECT_NE(other.ownKey, nullptr);
}

TEST(SslBridge, TheHandlesOwnKeyIsTheContextsKeyRecord) {
  Bridge b;
  for (const char* label : {"rsa key", "ec key"}) {
    ASSERT_EQ(cms_setSSLKey(label, 1, &b.h), 0);
    ASSERT_NE(b.h.ownKey, nullptr);
    // Compares addresses, not contents: selecting a key makes the handle refer to the context's
    // existing record instead of building another one.
    EXPECT_EQ(b.h.ownKey, b.context()->keyRecordOf(*b.context()->findOwnKey(label)));
    EXPECT_STREQ(reinterpret_cast<const char*>(b.h.ownKey->label.getValue()), label);
  }
  SSLHandle other;
  other.connection = b.h.connection;
  ASSERT_EQ(cms_setSSLKey(nullptr, 1, &other), 0);
  // With no label and type 1 the choice follows the order of ownKeys(), so the front entry's
  // record is expected.
  EXPECT_EQ(other.ownKey, b.context()->keyRecordOf(b.context()->ownKeys().front()));
}

// Every own key's chain fails (its CA is not trusted): no record is selectable, and
// the record's status is the selection's result.  A client without a label goes on
// without a key; a server cannot.
TEST(SslBridge, AKeyWhoseRecordFailedIsNotSelectable) {
  // The `false` leaves the CA untrusted in the database. Initialisation is still expected to
  // succeed, so the failure shows up per key in its record's initStatus.
  Bridge b(nullptr, false);
  for (const char* label : {"rsa key", "ec key"}) {
    const int status = b.context()->keyRecordOf(*b.context()->findOwnKey(label))->initStatus;
    ASSERT_NE(status, 0) << label;
    // Type 0 is the client and type 1 the server. When a label is given, both get the record's
    // status; the difference appears below, where no label is given.
    for (int type : {0, 1}) {
      EXPECT_EQ(cms_setSSLKey(label, type, &b.h), status) << label << " type " << type;
      EXPECT_EQ(b.h.ownKey, nullptr) << label;
    }
  }
  // Without a label the server falls to the first own key and returns that record's status; the
  // client returns 0 with no key selected.
  const int first = b.context()->keyRecordOf(b.context()->ownKeys().front())->initStatus;
  EXPECT_EQ(cms_setSSLKey(nullptr, 1, &b.h), first);
  EXPECT_EQ(b.h.ownKey, nullptr);
  EXPECT_EQ(cms_setSSLKey(nullptr, 0, &b.h), 0);
  EXPECT_EQ(b.h.ownKey, nullptr);
  std::vector<unsigned char> chain;
  // A handle left without a key yields an empty chain and status 0, so a client can go on and send
  // no certificates.
  EXPECT_EQ(cms_getMyCertChain(&b.h, chain), 0);
  EXPECT_TRUE(chain.empty());
}

TEST(SslBridge, RsaRoundTripsAndOneDecryptFailure) {
  Bridge b;
  const KdbMaterial& k = kdbMaterial();
  ASSERT_EQ(cms_setSSLKey("rsa key", 1, &b.h), 0);
  NTXKRYKey pub;
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(k.rsaDer), pub), 0);
  // 48 bytes is the size of a TLS premaster secret, the usual content of such a block.
  const NTXBuffer secret = kdbBuf(std::string(48, '\x03'));
  NTXBuffer sealed, opened;
  ASSERT_EQ(cms_encryptData_RSAPKCS(b.context(), pub, secret, sealed), 0);
  // An RSA block is as long as the modulus: 2048 bits / 8 = 256 bytes, whatever the length of the
  // input.
  EXPECT_EQ(sealed.getLength(), 256u);
  ASSERT_EQ(cms_decryptDataWithPrivate_RSAPKCS(&b.h, false, sealed, opened), 0);
  EXPECT_EQ(kitBytesOf(opened), kitBytesOf(secret));
  // A changed block, a short block, the empty temporary key: one code, no output.
  std::string bad = kitBytesOf(sealed);
  // One flipped bit is enough, because it changes the whole decrypted number and with it the
  // padding.
  bad[10] ^= 0x40;
  // The inputs are a full-length block with a wrong bit, 100 of the 256 bytes, and 256 zero bytes.
  // Zero raised to any private exponent stays zero, so the last one decrypts to a block without
  // the 00 02 start that the padding needs.
  const std::string inputs[] = {bad, kitBytesOf(sealed).substr(0, 100), std::string(256, '\0')};
  for (const std::string& in : inputs) {
    // The buffer is filled beforehand so that a length of 0 proves the failing call emptied it,
    // not that it was empty from the start.
    NTXBuffer out = kdbBuf("left over");
    EXPECT_EQ(cms_decryptDataWithPrivate_RSAPKCS(&b.h, false, kdbBuf(in), out), CMS_RSA_DECRYPT_FAILED);
    EXPECT_EQ(out.getLength(), 0u);
  }
  // `true` selects the temporary key instead of the handle's own key. The block was sealed for the
  // own key, so it does not open, and the code is the same as for damaged input.
  EXPECT_EQ(cms_decryptDataWithPrivate_RSAPKCS(&b.h, true, sealed, opened), CMS_RSA_DECRYPT_FAILED);
  // Private-key block type 1 and its opening with the public key.
  NTXBuffer signedBlock, back;
  // The reverse direction: the private key makes the block and the matching public key recovers
  // the bytes, as in a signature.
  ASSERT_EQ(cms_encryptDataWithPrivate_RSAPKCS(&b.h, kdbBuf("digest bytes"), signedBlock), 0);
  ASSERT_EQ(cms_decryptData_RSAPKCS(b.context(), pub, signedBlock, back), 0);
  EXPECT_EQ(kitBytesOf(back), "digest bytes");
  // MD5 with RSA.
  NTXBuffer sig;
  bool ok = false;
  ASSERT_EQ(cms_signDataWithPrivate_MD5WithRSA(&b.h, kdbBuf("hello"), sig), 0);
  // Two results are kept apart: the return value says whether the check could be carried out, `ok`
  // whether the signature matches.
  EXPECT_EQ(cms_verifyData_MD5WithRSA(b.context(), pub, kdbBuf("hello"), sig, &ok), 0);
  EXPECT_TRUE(ok);
  // One changed letter still returns 0. `ok` is true from the call before, so the call has to
  // write false itself for the next check to hold.
  EXPECT_EQ(cms_verifyData_MD5WithRSA(b.context(), pub, kdbBuf("hellO"), sig, &ok), 0);
  EXPECT_FALSE(ok);
}

// The own key's RSA encryption and decryption run on the entry's key pool; the MD5
// signature and the temporary export key's decryption on the handle's key record.
TEST(SslBridge, TheOwnKeysRsaOperationsRunOnTheHandlesKeyRecord) {
  Bridge b;
  ASSERT_EQ(cms_setSSLKey("rsa key", 1, &b.h), 0);
  NTXKRYKey pub;
  ASSERT_EQ(cms_getCertPublicKey(kdbBuf(kdbMaterial().rsaDer), pub), 0);
  NTXBuffer sealed, out;
  ASSERT_EQ(cms_encryptData_RSAPKCS(b.context(), pub, kdbBuf("premaster"), sealed), 0);
  // The lambdas capture by reference and run later in the loop, so `b`, `sealed` and `out` must
  // outlive the table. The name in each row is the trace entry expected from its call.
  const std::pair<const char*, std::function<int()>> rows[] = {
      {"NTXKeyRecord::RSAPKCS1_DecryptWithPrivate", [&] { return cms_decryptDataWithPrivate_RSAPKCS(&b.h, false, sealed, out); }},
      {"NTXKeyRecord::RSAPKCS1_EncryptWithPrivate", [&] { return cms_encryptDataWithPrivate_RSAPKCS(&b.h, kdbBuf("d"), out); }},
  };
  for (const auto& row : rows) {
    // Capture starts after the key selection and the sealing, so the count covers the one call of
    // this row. A count of exactly 1 rules out both a path around the record and a repeated
    // operation.
    KitTraceCapture capture;
    EXPECT_EQ(row.second(), 0) << row.first;
    const std::vector<TraceRecord> r = capture.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_ENTRY, row.first), 1) << row.first;
  }
  // The second row has overwritten `out`, so the block is opened again before its plaintext is
  // compared.
  ASSERT_EQ(cms_decryptDataWithPrivate_RSAPKCS(&b.h, false, sealed, out), 0);
  EXPECT_EQ(kitBytesOf(out), "premaster");
}

TEST(SslBridge, SignatureAndTemporaryKeyDecryptionRunOnTheHandlesKeyRecord) {
  Bridge b;
  ASSERT_EQ(cms_setSSLKey("rsa key", 1, &b.h), 0);
  NTXBuffer sealed, out;
  // Sealed with the context's temporary public key, so only the decryption with the flag set to
  // true matches it. The operation is still traced as one of the key record.
  ASSERT_EQ(cms_encryptData_RSAPKCS(b.context(), b.context()->temporaryRSAKeyPair().publicKey, kdbBuf("premaster"),
                                    sealed),
            0);
  const std::pair<const char*, std::function<int()>> rows[] = {
      {"NTXKeyRecord::RSAPKCS1_DecryptWithPrivate", [&] { return cms_decryptDataWithPrivate_RSAPKCS(&b.h, true, sealed, out); }},
      {"NTXKeyRecord::RSAMD5_SignWithPrivate", [&] { return cms_signDataWithPrivate_MD5WithRSA(&b.h, kdbBuf("d"), out); }},
  };
  for (const auto& row : rows) {
    KitTraceCapture capture;
    EXPECT_EQ(row.second(), 0) << row.first;
    const std::vector<TraceRecord> r = capture.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_ENTRY, row.first), 1) << row.first;
  }
  // The signature row left its result in `out`; decrypting again puts the plaintext back for the
  // comparison.
  cms_decryptDataWithPrivate_RSAPKCS(&b.h, true, sealed, out);
  EXPECT_EQ(kitBytesOf(out), "premaster");
}

TEST(SslBridge, PublicKeyFromModulusAndExponent) {
  Bridge b;
  const KdbMaterial& k = kdbMaterial();
  int status = 0;
  KitTempDir d;
  kitWriteFile(d.file("rsa.der"), k.rsaDer);
  // openssl prints the modulus as hexadecimal text after "Modulus=", which sed removes. This gives
  // a value obtained independently of the library's own certificate parser.
  const std::string mod = kitRun("openssl x509 -inform DER -in '" + d.file("rsa.der") +
                                     "' -noout -modulus | sed 's/Modulus=//'",
                                 &status);
  ASSERT_EQ(status, 0);
  // Cuts the trailing newline, which would otherwise count as a digit position in the loop below.
  const std::string hex = mod.substr(0, mod.find('\n'));
  std::string modulus;
  // Two hex digits make one byte: "C3" becomes 0xC3. The condition `i + 1 < size` keeps a lone
  // last digit from being read as a pair.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) modulus.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(modulus.size(), 256u);
  NTXKRYKey made;
  // The exponent 01 00 01 is 65537. Its length is passed explicitly because a string built from
  // the bare literal would end at the zero byte.
  ASSERT_EQ(cms_createPublicKey(kdbBuf(modulus), kdbBuf(std::string("\x01\x00\x01", 3)), made), 0);
  ASSERT_EQ(cms_setSSLKey("rsa key", 1, &b.h), 0);
  NTXBuffer sealed, opened;
  ASSERT_EQ(cms_encryptData_RSAPKCS(b.context(), made, kdbBuf("premaster"), sealed), 0);
  // Opening with the database's private key is the real test: it succeeds when the key assembled
  // from the two numbers is the certificate's own public key.
  ASSERT_EQ(cms_decryptDataWithPrivate_RSAPKCS(&b.h, false, sealed, opened), 0);
  EXPECT_EQ(kitBytesOf(opened), "premaster");
  // An empty modulus is refused with -28.
  EXPECT_EQ(cms_createPublicKey(NTXBuffer(), kdbBuf("\x03"), made), -28);
}

TEST(SslBridge, ReceivedChainsAreValidatedAndBoundsChecked) {
  Bridge b;
  const KdbMaterial& k = kdbMaterial();
  // The form the bridge call takes: the leaf stands bare and its length is passed as the last
  // argument, while each following certificate carries its 3-byte length.
  const std::string list = k.rsaDer + wireEntry(k.caDer);
  // Turns validation on for this handle; the checks up to the pass-through case depend on it.
  b.h.validatePeer = true;
  EXPECT_EQ(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(list.data()), list.size(),
                                  k.rsaDer.size()),
            0);
  // An entry longer than the bytes left, a leaf length past the end, a truncated length.
  std::string longer = k.rsaDer + wireEntry(k.caDer);
  // Dropping the last byte leaves the CA entry's length one higher than the bytes that follow it.
  longer.resize(longer.size() - 1);
  EXPECT_NE(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(longer.data()), longer.size(),
                                  k.rsaDer.size()),
            0);
  // Here the list is intact but the leaf length claims one byte more than the whole list holds.
  EXPECT_NE(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(list.data()), list.size(),
                                  list.size() + 1),
            0);
  // Two bytes remain after the leaf, while an entry's length needs three. The explicit size keeps
  // the leading zero byte in the string.
  const std::string cut = k.rsaDer + std::string("\x00\x01", 2);
  EXPECT_NE(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(cut.data()), cut.size(),
                                  k.rsaDer.size()),
            0);
  // A self-signed certificate the store does not trust.
  EXPECT_NE(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(k.selfDer.data()), k.selfDer.size(),
                                  k.selfDer.size()),
            0);
  // The error is kept on the connection, not on the bridge handle, which is why it can be read
  // through `conn`.
  EXPECT_NE(static_cast<SSLConnectionHandle*>(b.conn)->lastValidationError, 0);
  // The connection's own validation log and the failed subject.
  const char* t = nullptr;
  int n = 0;
  EXPECT_EQ(ntx_attribute_get_buffer(b.conn, NTX_VALIDATION_LOG, &t, &n), 0);
  EXPECT_GT(n, 0);
  EXPECT_EQ(ntx_attribute_get_buffer(b.conn, NTX_VALIDATIONFAIL_SUBJECT, &t, &n), 0);
  // The pointer is tested because std::string must not be built from null; the text is printed if
  // the name is missing.
  EXPECT_NE(std::string(t ? t : "", n).find("CN=Self"), std::string::npos) << std::string(t ? t : "", n);
  // Pass-through: nothing is looked at.
  b.h.validatePeer = false;
  // A total of 1 byte with a leaf length of 5 could not pass a bounds check, so a result of 0
  // shows that the list was left unread.
  EXPECT_EQ(cms_validateCertChain(&b.h, reinterpret_cast<const unsigned char*>(cut.data()), 1, 5), 0);
  // Through the exported call: a certificate_list entry form.
  const std::string entries = wireEntry(k.rsaDer) + wireEntry(k.caDer);
  EXPECT_EQ(ntx_validate_certificate_chain(b.conn, reinterpret_cast<const unsigned char*>(entries.data()),
                                           static_cast<int>(entries.size())),
            0);
  // The successful validation leaves 0 here, although the self-signed certificate had set an error
  // on the same connection earlier.
  EXPECT_EQ(ntx_get_last_validation_error(b.conn), 0);
}

TEST(SslBridge, SupportedKeysAndIssuerCallback) {
  Bridge b;
  // Both keys chain to the CA named here, and the labels are compared in order, so the order of
  // the result counts too.
  EXPECT_EQ(b.context()->GetSupportedKeysList({"C=US,O=Kit Tests,CN=Test CA"}),
            (std::vector<std::string>{"rsa key", "ec key"}));
  EXPECT_TRUE(b.context()->GetSupportedKeysList({"CN=Nobody"}).empty());
  // Without a client-certificate callback the list is not looked at.
  EXPECT_EQ(cms_processServerIssuersList(&b.h, reinterpret_cast<const unsigned char*>("\xFF"), 1), 0);
  EXPECT_TRUE(b.context()->selftestKRY());
  std::string text;
  // The bytes 61 62 63 split into the 6-bit values 24, 22, 9 and 35, which are Y, W, J and j.
  EXPECT_EQ(cms_encodeData_BASE64(kdbBuf("abc"), text, nullptr), 0);
  EXPECT_EQ(text, "YWJj");
  unsigned char r1[32] = {}, r2[32] = {};
  // The generator is called once with a context and once without. Both arrays start as zeros, so
  // if neither call wrote anything they would be equal and the check would fail.
  RNG_ProtectedGenRanBytes(b.context(), r1, sizeof r1);
  RNG_ProtectedGenRanBytes(nullptr, r2, sizeof r2);
  EXPECT_NE(std::string(reinterpret_cast<char*>(r1), 32), std::string(reinterpret_cast<char*>(r2), 32));
}

TEST(SslBridge, CertificateInformationWithAlternativeNames) {
  KitTempDir d;
  int status = 0;
  // The alternative names cover two DNS names, an IPv4 and an IPv6 address and an e-mail address,
  // so that several kinds are met in one certificate.
  const std::string out = kitRun("cd '" + d.path() +
                                     "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                     "-keyout k.pem -subj '/O=Alt Tests/CN=alt.example' -days 2 -addext "
                                     "'subjectAltName=DNS:a.example,DNS:b.example,IP:10.1.2.3,IP:::1,email:x@y.z' "
                                     "-outform DER -out c.der 2>&1",
                                 &status);
  ASSERT_EQ(status, 0) << out;
  const std::string der = kitReadFile(d.file("c.der"));
  CertDataElement* e = nullptr;
  int n = 0;
  ASSERT_EQ(cms_getNewCertData(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &e, &n, nullptr), 0);
  std::vector<std::pair<int, std::string>> got;
  // Values are copied with their stated length, since the address entries contain zero bytes. The
  // copy is made before the array is freed.
  for (int i = 0; i < n; ++i) got.emplace_back(e[i].cert_data_id, std::string(reinterpret_cast<char*>(e[i].cert_data), e[i].cert_data_l));
  cms_freeNewCertData(e, n);
  const std::vector<std::pair<int, std::string>> want = {
      {610, "alt.example"}, {616, "CN=alt.example,O=Alt Tests"}, {656, "CN=alt.example,O=Alt Tests"},
      {673, "a.example"},   {673, "b.example"},                  {676, std::string("\x0A\x01\x02\x03", 4)},
      {676, std::string(15, '\0') + "\x01"}};
  EXPECT_EQ(got, want);
  // Bytes that are no certificate give an error and no array.
  EXPECT_NE(cms_getNewCertData(reinterpret_cast<const unsigned char*>(der.data()), der.size() / 2, &e, &n, nullptr), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(n, 0);
}

// The callback receives nothing but the connection, so a test passes the wanted answer through
// this global. It keeps its value between tests; set it before each request that relies on it.
int g_answer = 0;
// Plays the application: it names the key on the connection, then returns the answer. The label is
// set even when the answer is a refusal, so those tests also show that the answer outweighs the
// label.
int pickEcKey(ntx_handle conn) {
  // The label may be set while the callback runs, though the connection is initialised.
  if (ntx_attribute_set_buffer(conn, NTX_KEYRING_LABEL, "ec key", 0) != 0) return -1;
  return g_answer;
}

// Copies the texts of a linked list into a vector for comparison. A null head gives an empty
// vector, and the nodes are not freed here.
std::vector<std::string> texts(void* head) {
  std::vector<std::string> out;
  for (TextListNode* n = static_cast<TextListNode*>(head); n; n = n->next) out.push_back(n->text);
  return out;
}

// A key database whose one key chains to the trusted root only through an
// intermediate CA (stored untrusted); the leaf's organisation holds a comma and its
// last RDN has two values.
struct DeepChain {
  KitTempDir d;
  // Must stay below `d`: members are initialised in order of declaration, and this path is taken
  // from the temporary directory.
  std::string base = d.file("deep");
  std::string password = "deep-pw";
  ntx_handle env = nullptr;
  ntx_handle conn = nullptr;
  SSLHandle h;
  explicit DeepChain(ntx_client_cert_fn clientCert) {
    kitMakeCa(d);
    // The intermediate needs CA:TRUE and keyCertSign to be accepted as an issuer; the leaf is
    // explicitly no CA and may only sign.
    kitWriteFile(d.file("mid.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    kitWriteFile(d.file("leaf.ext"), "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
    // The commands build on each other: the CA files from kitMakeCa sign mid, and mid signs the
    // leaf. They are joined with && so that the first failure stops the rest. The key goes into
    // PKCS#8 DER for the import below.
    kitSh(d,
          "openssl req -new -newkey rsa:2048 -nodes -keyout mid.key -subj '/O=Kit Tests/CN=Middle CA' -out mid.csr && "
          "openssl x509 -req -in mid.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 365 -extfile mid.ext "
          "-out mid.pem && openssl x509 -in mid.pem -outform DER -out mid.der && "
          "openssl ecparam -name prime256v1 -genkey -noout -out leaf.key && "
          "openssl req -new -key leaf.key -multivalue-rdn -subj '/O=Kit, Tests/CN=Deep Leaf+OU=Edge' -out leaf.csr && "
          "openssl x509 -req -in leaf.csr -CA mid.pem -CAkey mid.key -set_serial 8 -days 365 -extfile leaf.ext -outform DER "
          "-out leaf.der && openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8");
    {
      // The inner block ends the store and then the manager before the environment opens the same
      // database.
      auto manager = kdbConnect(base, password, NTXDBConnectInfo::CREATE);
      NTXDBDataStore store(*manager, kdbBuf(password));
      NTXCertItem root(kdbBuf(kitFile(d, "ca.der")), kdbBuf("root"));
      root.setTrusted(true);
      store.insertItem(root);
      NTXCertItem mid(kdbBuf(kitFile(d, "mid.der")), kdbBuf("middle"));
      // Present but untrusted: the intermediate can serve as a link in the chain, but the chain
      // has to continue to the root.
      mid.setTrusted(false);
      store.insertItem(mid);
      store.insertItem(NTXKeyCertItem(sslPrivateKeyOf(kitFile(d, "leaf.p8")), kdbBuf(kitFile(d, "leaf.der")),
                                      kdbBuf("deep key")));
    }
    EXPECT_EQ(ntx_environment_open(&env), 0);
    EXPECT_EQ(ntx_attribute_set_callback(env, NTX_CLIENT_CERT_CALLBACK, reinterpret_cast<void*>(clientCert)), 0);
    // The database was created from the base name, while the environment is given the file name
    // with its .kdb ending.
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, (base + ".kdb").c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, password.c_str(), 0), 0);
    EXPECT_EQ(ntx_environment_init(env), 0);
    EXPECT_EQ(ntx_secure_soc_open(env, &conn), 0);
    h.connection = static_cast<SSLConnectionHandle*>(conn);
  }
  ~DeepChain() {
    ntx_secure_soc_close(&conn);
    ntx_environment_close(&env);
  }
  NTXContext* context() { return static_cast<SSLEnvironmentHandle*>(env)->context; }
};

// The callback answers that there is no certificate, so the request ends without a key and the
// test can look at the lists alone.
int g_deepAnswer = NTX_ERROR_NO_CERTIFICATE;
int answerDeep(ntx_handle) { return g_deepAnswer; }

TEST(SslBridge, SupportedKeysThroughAnIntermediateAndWhenNoNameMatches) {
  DeepChain b(&answerDeep);
  NTXContext* ctx = b.context();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->ownKeys().size(), 1u);
  // A status of 0 means the record's chain was built through the untrusted intermediate; without
  // this the label checks below would say nothing about name matching.
  ASSERT_EQ(ctx->keyRecordOf(ctx->ownKeys()[0])->initStatus, 0);
  const std::vector<std::string> deep{"deep key"}, none;
  // The request's text of a certificate's subject.
  auto subjectOf = [&](const char* file) {
    const std::string der = kitFile(b.d, file);
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(kdbView(der), cert);
    return ssl_nameText(cert.tbsCertificate.subject);
  };
  const std::string middle = subjectOf("mid.der"), leaf = subjectOf("leaf.der");
  EXPECT_EQ(middle, "O=Kit Tests,CN=Middle CA");
  // rfind with position 0 tests for a prefix. The comma inside the organisation is escaped with a
  // backslash, which keeps it apart from the commas between RDNs.
  EXPECT_EQ(leaf.rfind("O=Kit\\, Tests,", 0), 0u) << leaf;
  // The two values of the last RDN are joined with a plus sign. Their order is left open here,
  // because DER sorts the members of a set by encoding and not by the order given on the command
  // line.
  EXPECT_NE(leaf.find('+'), std::string::npos) << leaf;
  // The names as a server's request gives them to the application: most significant
  // RDN first.
  const struct Row {
    // One matching name is enough, and it may be the root, the intermediate or the leaf's own
    // subject. The whole name has to match: "C=US,O=Kit Tests" is the start of the root's name and
    // still selects nothing.
    std::vector<std::string> names;
    std::vector<std::string> labels;
  } rows[] = {
      {{"C=US,O=Kit Tests,CN=Test CA"}, deep},
      {{"CN=Nobody", "C=US,O=Kit Tests,CN=Test CA"}, deep},
      {{middle}, deep},
      {{leaf}, deep},
      {{"CN=Nobody"}, none},
      {{"C=US,O=Kit Tests"}, none},
      // The least-significant-first text of the root is not how a request names it.
      {{"CN=Test CA,O=Kit Tests,C=US"}, none},
      {{""}, none},
      {{}, none},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ctx->GetSupportedKeysList(r.names), r.labels) << (r.names.empty() ? "(no names)" : r.names[0]);
  }
  // Through a request that names the root only.
  static_cast<SSLConnectionHandle*>(b.conn)->state = 2;
  // The context's own CA list stands in for the one a server would send, as both have the same
  // wire form. It names the root alone, since the intermediate is not trusted.
  const std::vector<unsigned char>& names = ctx->caNameList();
  ASSERT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  void* head = nullptr;
  // The callback declined to give a certificate, yet the issuer names and the matching labels can
  // still be read from the connection after the request.
  EXPECT_EQ(ntx_attribute_get_data(b.conn, NTX_DATA_ISSUER_NAMES, &head), 0);
  EXPECT_EQ(texts(head), (std::vector<std::string>{"C=US,O=Kit Tests,CN=Test CA"}));
  EXPECT_EQ(ntx_attribute_get_data(b.conn, NTX_DATA_KEY_LABELS, &head), 0);
  EXPECT_EQ(texts(head), deep);
}

TEST(SslBridge, ClientCertificateCallbackChoosesTheKey) {
  Bridge b(&pickEcKey);
  static_cast<SSLConnectionHandle*>(b.conn)->state = 2;  // as during a handshake
  const std::vector<unsigned char>& names = b.context()->caNameList();
  g_answer = 0;
  // The whole path in one call: the names are read, the callback sets the label on the connection,
  // and the key with that label ends up in the handle.
  ASSERT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  ASSERT_NE(b.h.ownKey, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.h.ownKey->label.getValue()), "ec key");
  void* head = nullptr;
  EXPECT_EQ(ntx_attribute_get_data(b.conn, NTX_DATA_ISSUER_NAMES, &head), 0);
  EXPECT_EQ(texts(head), (std::vector<std::string>{"C=US,O=Kit Tests,CN=Test CA"}));
  EXPECT_EQ(ntx_attribute_get_data(b.conn, NTX_DATA_KEY_LABELS, &head), 0);
  EXPECT_EQ(texts(head), (std::vector<std::string>{"rsa key", "ec key"}));
  // An unknown data id is answered with 701.
  EXPECT_EQ(ntx_attribute_get_data(b.conn, 722, &head), 701);
  // The window is closed again.
  EXPECT_EQ(ntx_attribute_set_buffer(b.conn, NTX_KEYRING_LABEL, "rsa key", 0), 5);
  // Having no certificate is a valid answer: the call returns 0, and the key chosen by the request
  // before is removed from the handle.
  g_answer = NTX_ERROR_NO_CERTIFICATE;
  EXPECT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  EXPECT_EQ(b.h.ownKey, nullptr);
  // An answer that is neither 0 nor the no-certificate code makes the request fail with -4.
  g_answer = 7;
  EXPECT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), -4);
  // A name longer than the list is refused before the callback.
  const unsigned char bad[] = {0x00, 0x40, 0x30};
  EXPECT_NE(cms_processServerIssuersList(&b.h, bad, sizeof bad), 0);
}

TEST(SslBridge, TheChosenClientKeyGetsARecordOfTheConnection) {
  Bridge b(&pickEcKey);
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(b.conn);
  c->state = 2;  // as during a handshake
  const std::vector<unsigned char>& names = b.context()->caNameList();
  g_answer = 0;
  ASSERT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  // A key chosen through the callback gets a record in a vector owned by the connection. The first
  // one takes slot 0, and slots not yet used are null.
  ASSERT_NE(c->ownKeys, nullptr);
  EXPECT_EQ(c->ownKeys->capacity(), 5);
  NTXKeyRecord* record = (*c->ownKeys)[0];
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->initStatus, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record->label.getValue()), "ec key");
  EXPECT_EQ(b.h.ownKey, record);
  // The context holds its own record for the same label; the two must be different objects.
  EXPECT_NE(b.context()->keyRecordOf(*b.context()->findOwnKey("ec key")), record);
  std::vector<unsigned char> chain;
  ASSERT_EQ(cms_getMyCertChain(&b.h, chain), 0);
  // The chain handed out is the record's stored certificate list, byte for byte.
  EXPECT_EQ(std::string(chain.begin(), chain.end()), kitBytesOf(record->certificateList));
  // The connection's own certificate information is the record's.
  CertDataElement* info = nullptr;
  int count = 0;
  ASSERT_EQ(cms_getCertByLabel(b.context(), "ec key", &info, &count, c), 0);
  // The returned pointer is the record's own array, not a copy, so it is not freed here and must
  // not be used once the record is gone.
  EXPECT_EQ(info, record->certData);
  EXPECT_EQ(count, record->certDataCount);
  // The same label without a connection leads to another array, because the lookup then goes to
  // the context's record.
  ASSERT_EQ(cms_getCertByLabel(b.context(), "ec key", &info, &count, nullptr), 0);
  EXPECT_NE(info, record->certData);
  // Without the connection: the context's record's.
  const NTXKeyRecord* own = b.context()->keyRecordOf(*b.context()->findOwnKey("ec key"));
  EXPECT_EQ(info, own->certData);
  EXPECT_EQ(count, own->certDataCount);
  // A second request finds the record in the connection's vector.
  ASSERT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  EXPECT_EQ(b.h.ownKey, record);
  // An empty slot 1 shows that the repeated request reused the existing record; otherwise each
  // request would use up one of the five slots.
  EXPECT_EQ((*c->ownKeys)[1], nullptr);
  g_answer = NTX_ERROR_NO_CERTIFICATE;
  EXPECT_EQ(cms_processServerIssuersList(&b.h, names.data(), names.size()), 0);
  EXPECT_EQ(b.h.ownKey, nullptr);
}

TEST(SslBridge, AChosenClientKeyWhoseChainCannotBeBuiltReportsItsRecordsStatus) {
  // Combines the callback with an untrusted CA, so the application picks a key whose chain cannot
  // be completed.
  Bridge b(&pickEcKey, false);
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(b.conn);
  c->state = 2;
  const NTXOwnKeyEntry* entry = b.context()->findOwnKey("ec key");
  ASSERT_NE(entry, nullptr);
  // The expected status is taken from the context's record, as the connection's record is built
  // from the same key and certificates and fails in the same way.
  const int status = b.context()->keyRecordOf(*entry)->initStatus;
  ASSERT_NE(status, 0);
  // Set again because an earlier test may have left another answer in the global.
  g_answer = 0;
  // An empty list is no error in itself: the callback still runs and chooses the key, and the
  // result is the status of the record made for it.
  EXPECT_EQ(cms_processServerIssuersList(&b.h, nullptr, 0), status);
  EXPECT_EQ(b.h.ownKey, nullptr);
  ASSERT_NE(c->ownKeys, nullptr);
  // The failed record stays in the vector with its status, while the handle is left without a key.
  ASSERT_NE((*c->ownKeys)[0], nullptr);
  EXPECT_EQ((*c->ownKeys)[0]->initStatus, status);
}

}  // namespace
