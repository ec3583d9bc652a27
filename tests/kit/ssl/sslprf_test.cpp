// Known answers of the pseudo-random functions, the master secret and key block of
// every protocol version, and Finished: TLS 1.0/1.1 and TLS 1.2 (SHA-256, SHA-384)
// against the openssl command's TLS1-PRF, SSLv3 against python3's hashlib, each as
// one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"
#include "kit/ssl/sslerror.h"
#include "kit_test_util.h"
#include "kit_trace.h"

namespace {

// Upper-case digits are part of the contract: the results are compared as strings with output that
// opensslPrf and the python script both put in upper case. The buffer holds two digits and the
// terminator snprintf writes.
std::string hex(const SSLBytes& b) {
  std::string out;
  char t[3];
  for (unsigned char c : b) {
    std::snprintf(t, sizeof t, "%02X", c);
    out += t;
  }
  return out;
}

SSLBytes bytes(const std::string& s) { return SSLBytes(s.begin(), s.end()); }

// Reads two digits at a time, so "0102030405" gives five bytes. The bound i + 1 < h.size() drops a
// lone last digit, and an empty string gives no bytes. A pair that does not start with a number
// makes std::stoul throw.
SSLBytes unhex(const std::string& h) {
  SSLBytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The openssl command's TLS1-PRF over label + seed, as upper-case hex.
std::string opensslPrf(const char* digest, const SSLBytes& secret, const std::string& label, const SSLBytes& seed,
                       std::size_t length) {
  // The TLS PRF is defined over the label followed directly by the seed, and the command takes
  // that as one seed value. Our own PRF takes the two as separate arguments, so the joining has to
  // happen here.
  SSLBytes ls = bytes(label);
  ls.insert(ls.end(), seed.begin(), seed.end());
  int status = 0;
  // With 2>&1 an error message of the command lands in out, where the status check below prints
  // it.
  std::string out = kitRun(std::string(ZOR_OPENSSL_BIN) + " kdf -keylen " + std::to_string(length) + " -kdfopt digest:" +
                               digest + " -kdfopt hexsecret:" + hex(secret) + " -kdfopt hexseed:" + hex(ls) +
                               " TLS1-PRF 2>&1",
                           &status);
  EXPECT_EQ(status, 0) << out;
  // The command prints the bytes as hex pairs with separators. Keeping only the hex digits and
  // raising them to upper case gives the form hex() makes. Letters such as a or e in an error
  // message would pass this filter too, so the status check before it is what tells a failed run
  // from a wrong answer. The cast to unsigned char is needed because isxdigit is undefined for
  // negative values.
  std::string h;
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) h += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h;
}

// One known-answer case. The digest and kind columns must name the same function: digest steers
// the external command, while kind picks the suite and version in protocolPrf. The name becomes
// part of the gtest name, so it has to be unique and made of letters, digits or underscores.
struct PrfRow {
  const char* name;
  const char* digest;  // openssl's name; MD5-SHA1 is the TLS 1.0 and 1.1 function
  SSLHash kind;        // NONE: the TLS 1.0 function
  const char* secret;  // hex
  const char* label;
  const char* seed;    // hex
  std::size_t length;
};

// The lengths and secrets reach the uneven cases. The TLS 1.0 function splits the secret into
// halves that share the middle byte when the length is odd: 5 bytes give two halves of 3, and 23
// bytes two of 12. 100 bytes of SHA-256 output are three blocks of 32 and 4 bytes of a fourth, and
// 148 bytes of SHA-384 output are three blocks of 48 and 4 more, so the last block is cut.
const PrfRow kPrf[] = {
  {"Tls10Short", "MD5-SHA1", SSLHash::NONE, "0102030405", "test label", "a0ba9f936cda311827a6f796ffd5198c", 16},
  {"Tls10OddSecret", "MD5-SHA1", SSLHash::NONE, "01a8a085cbf5a95c61fab694836a80cee12b770ce74ee4", "master secret",
   "00112233445566778899aabbccddeeff", 48},
  {"Tls10KeyBlock", "MD5-SHA1", SSLHash::NONE, "9bbe436ba940f017b17652849a71db35", "key expansion",
   "a0ba9f936cda311827a6f796ffd5198c", 104},
  {"Tls12Sha256", "SHA256", SSLHash::SHA256, "9bbe436ba940f017b17652849a71db35", "test label",
   "a0ba9f936cda311827a6f796ffd5198c", 100},
  {"Tls12Sha256Finished", "SHA256", SSLHash::SHA256, "0102030405060708090a0b0c0d0e0f10", "client finished",
   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 12},
  {"Tls12Sha384", "SHA384", SSLHash::SHA384, "b80b733d6ceefcdc71566ea48e5567df", "test label",
   "cd665cf6a8447dd6ff8b27555edb7465", 148},
};

// The version's PRF of a handle whose suite takes kind (NONE: the TLS 1.0 function).
SSLBytes protocolPrf(SSLHash kind, const SSLBytes& secret, const char* label, const SSLBytes& seed, std::size_t length,
                     int* status);

class PrfTest : public ::testing::TestWithParam<PrfRow> {};

TEST_P(PrfTest, MatchesTheOpensslCommand) {
  const PrfRow& r = GetParam();
  const SSLBytes secret = unhex(r.secret), seed = unhex(r.seed);
  // Starts as a failure, so the assertion below passes only if protocolPrf has stored the status
  // of the PRF call.
  int status = -1;
  const SSLBytes ours = protocolPrf(r.kind, secret, r.label, seed, r.length, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(ours.size(), r.length);
  EXPECT_EQ(hex(ours), opensslPrf(r.digest, secret, r.label, seed, r.length));
}

// One keyed digest, many messages: each MAC is HMAC over head then data, whatever
// the split and whatever came before; an empty key is the one zero byte.
TEST(RecordMac, ReusedDigestGivesEachMessagesHmac) {
  const NTXKRYAlgorithmFactory* p = &NTXKRYUtility::getDefaultAlgorithmFactory();
  const SSLBytes key = unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  const std::string messages[] = {"Hi There", "", "a longer record body of some bytes", "x"};
  for (SSLHash kind : {SSLHash::MD5, SSLHash::SHA1, SSLHash::SHA256, SSLHash::SHA384}) {
    for (const SSLBytes& k : {key, SSLBytes()}) {
      // Both objects live across all four messages, so state left over from one message would
      // spoil the next; the empty message after "Hi There" would show it. One is built with an
      // algorithm factory and the other without, and both must give the same MAC as the one-shot
      // HMAC_Hash.
      SSLHmac mac(kind, k, p), plain(kind, k, nullptr);
      for (const std::string& m : messages) {
        const SSLBytes whole = HMAC_Hash(kind, k, reinterpret_cast<const unsigned char*>(m.data()), m.size(), nullptr);
        const auto* d = reinterpret_cast<const unsigned char*>(m.data());
        // The step is half the length plus one, so it is never zero and the loop ends for the
        // empty message as well. The 8 bytes of "Hi There" are split at 0 and 5, "x" at 0 and 1,
        // and the empty message at 0 alone. With "x" split at 1 the data part is empty, and at 0
        // the head is.
        for (std::size_t split = 0; split <= m.size(); split += m.size() / 2 + 1) {
          EXPECT_EQ(hex(mac.mac(d, split, d + split, m.size() - split)), hex(whole)) << m << " split " << split;
          EXPECT_EQ(hex(plain.mac(d, split, d + split, m.size() - split)), hex(whole)) << m << " split " << split;
        }
      }
    }
  }
  // HMAC pads a short key with zeros up to the block size, so an empty key and a single zero byte
  // must lead to the same MAC. The data part here is a null pointer with length 0.
  const SSLBytes zero(1, 0);
  SSLHmac empty(SSLHash::SHA1, SSLBytes(), p);
  const unsigned char data[] = "abc";
  EXPECT_EQ(hex(empty.mac(data, 3, nullptr, 0)), hex(HMAC_Hash(SSLHash::SHA1, zero, data, 3, nullptr)));
  // RFC 2202 case 1.
  SSLHmac rfc(SSLHash::SHA1, key, p);
  const std::string hi = "Hi There";
  EXPECT_EQ(hex(rfc.mac(reinterpret_cast<const unsigned char*>(hi.data()), hi.size(), nullptr, 0)),
            "B617318655057264E28BC0B6FB378C8EF146BE00");
}

INSTANTIATE_TEST_SUITE_P(Rows, PrfTest, ::testing::ValuesIn(kPrf),
                         [](const ::testing::TestParamInfo<PrfRow>& i) { return std::string(i.param.name); });

// A handle with fixed randoms, premaster and suite, for the key derivation.
struct KeyHandle {
  SSLHandle h;
  // The fields are set in the order they are needed: version, randoms, premaster and session
  // first, then the suite record through a protocol object of that version, then the two digest
  // engines. A test still has to create a protocol manager before it derives anything.
  explicit KeyHandle(uint32_t suite, int minor) {
    h.isServer = false;
    h.enabledProtocols = minor == 0 ? SSL_PROTOCOL_SSLV3 : 31;
    h.versionMajor = 3;
    h.versionMinor = static_cast<uint8_t>(minor);
    // The client random runs from 0x00 to 0x1F and the server random from 0x80 to 0x9F. They share
    // no byte, so a derivation that joins them in the wrong order gives a different result and
    // fails its comparison.
    for (int i = 0; i < 32; ++i) {
      h.clientRandom[i] = static_cast<unsigned char>(i);
      h.serverRandom[i] = static_cast<unsigned char>(0x80 + i);
    }
    // A premaster secret in the RSA form: 48 bytes that begin with the version, here 3 and the
    // minor number. The rest are i * 7 cut to a byte, so index 36 holds 252 and index 37 holds 259
    // - 256 = 3.
    h.premasterSecret.bytes.assign(48, 0);
    h.premasterSecret.bytes[0] = 3;
    h.premasterSecret.bytes[1] = static_cast<unsigned char>(minor);
    for (int i = 2; i < 48; ++i) h.premasterSecret.bytes[i] = static_cast<unsigned char>(i * 7);
    // The session must exist before a master secret is made, because master() reads the result
    // from its data.
    h.session = new NtxSSLSession(false, NTXBuffer("0123456789abcdef", 16));
    // The suite's record as the version's object fills it, and the engines a
    // connection makes.
    std::unique_ptr<SSLV3Protocol> p(minor == 0   ? new SSLV3Protocol(&h, nullptr)
                                     : minor == 1 ? new TLSV10Protocol(&h, nullptr)
                                     : minor == 2 ? new TLSV11Protocol(&h, nullptr)
                                                  : new TLSV12Protocol(&h, nullptr));
    // This protocol object serves only to fill pendingCipherSpec and is destroyed when the
    // constructor ends. The one a test works with comes later from SSLProtocolManager and finds
    // the record already in the handle.
    EXPECT_EQ(p->SetPendingCipherSpec(static_cast<int32_t>(suite), h.pendingCipherSpec), 0) << suite;
    // The SSLv3 derivation and the Finished message before TLS 1.2 run on these two engines.
    // Without them the calls return a negative status, which later tests bring about by destroying
    // one of them.
    h.handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
    h.handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  }
  // Returns a copy, so a value taken before a later derivation can still be compared with what the
  // session holds afterwards.
  SSLBytes master() const {
    const NTXBuffer& m = h.session->data()->masterSecret;
    return SSLBytes(m.getValue(), m.getValue() + m.getLength());
  }
};

int makeMaster(SSLV3Protocol* p, KeyHandle& k);
SSLBytes keyBlock(SSLV3Protocol* p, KeyHandle& k, std::size_t length);
SSLBytes finished(SSLV3Protocol* p, bool ownSide);

// SSLv3 master secret and key block from python3's hashlib.
std::string pythonSslv3(const SSLBytes& pms, const SSLHandle& h, std::size_t blockLength) {
  const std::string cr = hex(SSLBytes(h.clientRandom, h.clientRandom + 32));
  const std::string sr = hex(SSLBytes(h.serverRandom, h.serverRandom + 32));
  // Round i of ex() uses the byte 65 + i repeated i + 1 times as salt, that is A, BB, CCC, and
  // adds one MD5 digest of 16 bytes. The 48 bytes of the master secret take three rounds; 136
  // bytes of key block take nine, which make 144 bytes and are cut. The randoms go in as client
  // then server for the master secret and as server then client for the key block.
  const std::string script =
      "import hashlib,binascii\n"
      "u=binascii.unhexlify\n"
      "def ex(s,seed,n):\n"
      " o=b''\n"
      " i=0\n"
      " while len(o)<n:\n"
      "  salt=bytes([65+i])*(i+1)\n"
      "  o+=hashlib.md5(s+hashlib.sha1(salt+s+seed).digest()).digest()\n"
      "  i+=1\n"
      " return o[:n]\n"
      "pms=u('" + hex(pms) + "');cr=u('" + cr + "');sr=u('" + sr + "')\n"
      "ms=ex(pms,cr+sr,48)\n"
      "print(binascii.hexlify(ms).decode().upper()+' '+binascii.hexlify(ex(ms,sr+cr," + std::to_string(blockLength) +
      ")).decode().upper())\n";
  // The script is full of single quotes, which would end a quoted shell argument, so it is written
  // to a file and run from there.
  KitTempDir d;
  kitWriteFile(d.file("k.py"), script);
  int status = 0;
  std::string out = kitRun("python3 '" + d.file("k.py") + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // With the line end removed, the text is the master secret, one space and the key block, which
  // is the string the caller builds from its own results.
  return out;
}

TEST(KeyDerivation, Sslv3MasterSecretAndKeyBlockMatchTheFormulas) {
  KeyHandle k(0x0035, 0);
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  // Copied before makeMaster, which leaves the handle's premaster empty; the reference calculation
  // still needs the bytes.
  const SSLBytes pms = k.h.premasterSecret.bytes;
  SSLV3Protocol* p = m->getProtocol();
  ASSERT_EQ(makeMaster(p, k), 0);
  EXPECT_TRUE(k.h.premasterSecret.bytes.empty()) << "the premaster is wiped once used";
  // 136 is 2 x (20 + 32 + 16): MAC secret, key and IV for both sides.
  EXPECT_EQ(hex(k.master()) + " " + hex(keyBlock(p, k, 136)), pythonSslv3(pms, k.h, 136));
}

// Key block lengths of the suite kinds: 2 x (MAC + key + IV), the IV only where the
// key block carries it.
struct BlockRow {
  const char* name;
  uint32_t suite;
  int minor;
  std::size_t macLength, keyLength;
};

// The rows cover suites with no key, stream, block and AEAD ciphers over TLS 1.0 to 1.2. A
// macLength of 0 marks the AEAD suites, whose key block carries no MAC secrets, and a keyLength of
// 0 the one that does not encrypt.
const BlockRow kBlocks[] = {
  {"NullSha", 0x0002, 3, 20, 0},          {"Rc4Md5Tls10", 0x0004, 1, 16, 16},
  {"Des3CbcShaTls10", 0x000A, 1, 20, 24}, {"Aes128CbcShaTls11", 0x002F, 2, 20, 16},
  {"Aes256CbcSha256", 0x003D, 3, 32, 32}, {"Aes128Gcm", 0x009C, 3, 0, 16},
  {"Aes256GcmSha384", 0x009D, 3, 0, 32},  {"EcdheEcdsaAes256CbcSha384", 0xC024, 3, 48, 32},
};

class KeyBlockTest : public ::testing::TestWithParam<BlockRow> {};

TEST_P(KeyBlockTest, SecretsKeysAndIVsComeFromTheTls12OrTls10Function) {
  const BlockRow& r = GetParam();
  KeyHandle k(r.suite, r.minor);
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  unsigned char v[2] = {3, static_cast<unsigned char>(r.minor)};
  // Selects the protocol object for version 3.minor. This has to come before makeMaster, because
  // the version decides which PRF the derivation uses.
  m->setProtocol(v);
  const SSLBytes pms = k.h.premasterSecret.bytes;
  ASSERT_EQ(makeMaster(m->getProtocol(), k), 0);
  SSLBytes seed(k.h.clientRandom, k.h.clientRandom + 32);
  seed.insert(seed.end(), k.h.serverRandom, k.h.serverRandom + 32);
  // The digest of the reference follows the version first and the suite second: below TLS 1.2 it
  // is the combined MD5 and SHA-1 function whatever the suite says, and in TLS 1.2 a PRF_Hash of 2
  // means SHA-384.
  const char* digest = r.minor >= 3 ? (k.h.pendingCipherSpec.PRF_Hash == 2 ? "SHA384" : "SHA256") : "MD5-SHA1";
  EXPECT_EQ(hex(k.master()), opensslPrf(digest, pms, "master secret", seed, 48));
  const CipherSpec* s = &k.h.pendingCipherSpec;
  // IV bytes per side in the key block: 4 when Cipher_Alg is 6, none for a block cipher from TLS
  // 1.1 on, and otherwise the suite's IV size. 0x000A in TLS 1.0 thus needs 2 x (20 + 24 + 8) =
  // 104 bytes, while 0x002F in TLS 1.1 needs 2 x (20 + 16 + 0) = 72.
  const std::size_t iv = s->Cipher_Alg == 6 ? 4 : (r.minor >= 2 && s->Block_Size) ? 0 : s->IV_Size;
  const std::size_t length = 2 * (r.macLength + r.keyLength + iv);
  const SSLBytes block = keyBlock(m->getProtocol(), k, length);
  // The key expansion takes the server random first, the reverse of the master secret's seed
  // above. Reusing the first seed here would give a wrong reference.
  SSLBytes sc(k.h.serverRandom, k.h.serverRandom + 32);
  sc.insert(sc.end(), k.h.clientRandom, k.h.clientRandom + 32);
  EXPECT_EQ(hex(block), opensslPrf(digest, k.master(), "key expansion", sc, length));
  EXPECT_EQ(ssl_hashLength(ssl_specMac(*s)), r.macLength);
  EXPECT_EQ(static_cast<std::size_t>(s->Key_Size), r.keyLength);
}

INSTANTIATE_TEST_SUITE_P(Suites, KeyBlockTest, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<BlockRow>& i) { return std::string(i.param.name); });

// The key block splits in the order client MAC, server MAC, client key, server key,
// client IV, server IV; each side takes its own half for writing.
struct SplitRow {
  const char* name;
  uint32_t suite;
  int minor;
  bool server;
  std::size_t macLength, keyLength, ivLength;
};

// Two suites appear in both roles. The split of the block is the same for client and server; what
// changes with the role is which half becomes the write side. The last row has a stream cipher,
// hence an IV length of 0.
const SplitRow kSplits[] = {
  {"Aes128CbcShaTls10Client", 0x002F, 1, false, 20, 16, 16},
  {"Aes128CbcShaTls10Server", 0x002F, 1, true, 20, 16, 16},
  {"Aes128GcmClient", 0x009C, 3, false, 0, 16, 4},
  {"Aes128GcmServer", 0x009C, 3, true, 0, 16, 4},
  {"Rc4ShaTls12Client", 0x0005, 3, false, 20, 16, 0},
};

class KeyBlockSplitTest : public ::testing::TestWithParam<SplitRow> {};

TEST_P(KeyBlockSplitTest, EachDirectionTakesItsSlice) {
  const SplitRow& r = GetParam();
  KeyHandle k(r.suite, r.minor);
  k.h.isServer = r.server;
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  unsigned char v[2] = {3, static_cast<unsigned char>(r.minor)};
  m->setProtocol(v);
  SSLBytes block(2 * (r.macLength + r.keyLength + r.ivLength));
  // Bytes count up from 1. The longest block here is 2 x (20 + 16 + 16) = 104 bytes, so no value
  // repeats, none is zero, and a slice taken from the wrong offset cannot match by chance.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i + 1);
  ASSERT_EQ(0, m->getProtocol()->ProcessKeyBlock(block.data(), r.macLength, r.keyLength, r.ivLength, 0));
  auto slice = [&](std::size_t at, std::size_t n) { return hex(SSLBytes(block.begin() + at, block.begin() + at + n)); };
  auto field = [](const unsigned char* p, std::size_t n) { return hex(SSLBytes(p, p + n)); };
  // The IVs follow both MAC secrets and both keys. For 0x002F that is 2 x (20 + 16) = 72, with the
  // client IV at 72 and the server IV at 88; for 0x009C it is 2 x 16 = 32, with the server part at
  // 36.
  const std::size_t ivAt = 2 * (r.macLength + r.keyLength);
  const bool aead = k.h.pendingCipherSpec.Cipher_Type == 2;
  // A reference, not a copy: the same variable shows the numbered block first and, after
  // MakeWriteKeys, the derived one.
  const KeyBlock& kb = k.h.keyBlock;
  if (!aead) {
    EXPECT_EQ(field(kb.clientWriteMacSecret, r.macLength), slice(0, r.macLength));
    EXPECT_EQ(field(kb.serverWriteMacSecret, r.macLength), slice(r.macLength, r.macLength));
  }
  EXPECT_EQ(field(kb.clientWriteKey, r.keyLength), slice(2 * r.macLength, r.keyLength));
  EXPECT_EQ(field(kb.serverWriteKey, r.keyLength), slice(2 * r.macLength + r.keyLength, r.keyLength));
  EXPECT_EQ(field(kb.clientWriteIV, r.ivLength), slice(ivAt, r.ivLength));
  EXPECT_EQ(field(kb.serverWriteIV, r.ivLength), slice(ivAt + r.ivLength, r.ivLength));
  // Derived keys: each side writes with its own half and reads with the peer's.
  ASSERT_EQ(makeMaster(m->getProtocol(), k), 0);
  // Needs the master secret from the line before. It refills the key block store, so the strings
  // below have to be read after this call; the values checked above are gone by then.
  ASSERT_EQ(m->getProtocol()->MakeWriteKeys(), 0);
  const std::string cmac = field(kb.clientWriteMacSecret, r.macLength);
  const std::string smac = field(kb.serverWriteMacSecret, r.macLength);
  const std::string civ = field(kb.clientWriteIV, r.ivLength), siv = field(kb.serverWriteIV, r.ivLength);
  EXPECT_EQ(hex(k.h.pendingWriteMacSecret.bytes), r.server ? smac : cmac);
  EXPECT_EQ(hex(k.h.pendingReadMacSecret.bytes), r.server ? cmac : smac);
  // The fixed IV is filled for AEAD suites, where it is part of the nonce. For the other suites it
  // is expected to stay empty although the key block has IV bytes.
  EXPECT_EQ(hex(k.h.pendingWriteFixedIV.bytes), aead ? (r.server ? siv : civ) : "");
  EXPECT_EQ(hex(k.h.pendingReadFixedIV.bytes), aead ? (r.server ? civ : siv) : "");
  EXPECT_TRUE(k.h.pendingWriteCipher && k.h.pendingReadCipher);
}

INSTANTIATE_TEST_SUITE_P(Suites, KeyBlockSplitTest, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitRow>& i) { return std::string(i.param.name); });

// The write keys are the split of the key block derived from the master secret, which
// is wiped once split.
TEST(KeyDerivation, WriteKeysSplitTheDerivedKeyBlock) {
  KeyHandle k(0x002F, 1);
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  unsigned char v[2] = {3, 1};
  m->setProtocol(v);
  ASSERT_EQ(makeMaster(m->getProtocol(), k), 0);
  // Generated separately from the same master secret, before MakeWriteKeys does its own expansion.
  // Both must give the same 104 bytes: the client's write MAC secret is at 0..19 and its read MAC
  // secret, the server's, at 20..39.
  const SSLBytes block = keyBlock(m->getProtocol(), k, 2 * (20 + 16 + 16));
  ASSERT_EQ(m->getProtocol()->MakeWriteKeys(), 0);
  EXPECT_EQ(hex(k.h.pendingWriteMacSecret.bytes), hex(SSLBytes(block.begin(), block.begin() + 20)));
  EXPECT_EQ(hex(k.h.pendingReadMacSecret.bytes), hex(SSLBytes(block.begin() + 20, block.begin() + 40)));
  EXPECT_TRUE(k.h.keyBlock.bytes.empty()) << "the key block is wiped";
}

// With extended random blocks, each follows its side's random in the master seed;
// the key block seed stays the two randoms.
TEST(KeyDerivation, ExtendedRandomBlocksFollowTheirRandomsInTheMasterSeed) {
  KeyHandle k(0x009C, 3);
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  unsigned char v[2] = {3, 3};
  m->setProtocol(v);
  // The two blocks differ in length and content, so swapping them or leaving one out changes the
  // seed. The full seed is 32 + 32 + 32 + 40 = 136 bytes.
  k.h.clientExtendedRandom.assign(32, 0x11);
  k.h.serverExtendedRandom.assign(40, 0x22);
  const SSLBytes pms = k.h.premasterSecret.bytes;
  ASSERT_EQ(makeMaster(m->getProtocol(), k), 0);
  SSLBytes seed(k.h.clientRandom, k.h.clientRandom + 32);
  seed.insert(seed.end(), 32, 0x11);
  seed.insert(seed.end(), k.h.serverRandom, k.h.serverRandom + 32);
  seed.insert(seed.end(), 40, 0x22);
  EXPECT_EQ(hex(k.master()), opensslPrf("SHA256", pms, "master secret", seed, 48));
}

TEST(Finished, Tls12HashesTheWholeLogWithTheSuitesHash) {
  for (uint32_t suite : {0x009Cu, 0x009Du}) {
    KeyHandle k(suite, 3);
    SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
    k.h.protocolManager = m;
    k.h.enabledProtocols = 16;
    unsigned char v[2] = {3, 3};
    m->setProtocol(v);
    ASSERT_EQ(makeMaster(m->getProtocol(), k), 0);
    k.h.handshakeMessages = bytes("the handshake messages, as logged");
    // The handle is a client, so false asks for the peer's message, which is why the reference
    // uses the label "server finished".
    const SSLBytes fin = finished(m->getProtocol(), false);
    const SSLHash kind = suite == 0x009D ? SSLHash::SHA384 : SSLHash::SHA256;
    // The PRF seed is the digest of the whole log, 32 bytes for 0x009C and 48 for 0x009D. The
    // Finished value is 12 bytes with both.
    const SSLBytes hash = MD_Hash(kind, k.h.handshakeMessages.data(), k.h.handshakeMessages.size(), nullptr);
    EXPECT_EQ(hex(fin), opensslPrf(suite == 0x009D ? "SHA384" : "SHA256", k.master(), "server finished", hash, 12));
  }
}

// A protocol object of the handle's version.
SSLV3Protocol* protocolOf(KeyHandle& k, int minor) {
  SSLProtocolManager* m = SSLProtocolManager::create(&k.h);
  k.h.protocolManager = m;
  unsigned char v[2] = {3, static_cast<unsigned char>(minor)};
  m->setProtocol(v);
  return m->getProtocol();
}

SSLBytes protocolPrf(SSLHash kind, const SSLBytes& secret, const char* label, const SSLBytes& seed, std::size_t length,
                     int* status) {
  // The PRF is reached through a real suite, because the protocol picks its hash from the version
  // and the suite record. NONE becomes 0x002F in TLS 1.0, SHA384 becomes 0x009D in TLS 1.2, and
  // any other kind ends up as 0x009C, the SHA-256 suite.
  const uint32_t suite = kind == SSLHash::NONE ? 0x002F : kind == SSLHash::SHA384 ? 0x009D : 0x009C;
  const int minor = kind == SSLHash::NONE ? 1 : 3;
  KeyHandle k(suite, minor);
  SSLV3Protocol* p = protocolOf(k, minor);
  SSLBytes out(length);
  *status = p->PRF(out.data(), length, secret.data(), secret.size(), reinterpret_cast<const unsigned char*>(label),
                   std::strlen(label), seed.data(), seed.size(), nullptr, 0);
  return out;
}

// A TLS 1.2 suite record whose PRF hash is neither SHA-256 nor SHA-384 is refused with
// -41, and an expansion over no digest is refused rather than never filling its output.
TEST(Prf, Tls12RefusesAHashThatIsNotTheSuitesKind) {
  const SSLBytes secret(48, 0x0B), seed(64, 0x0C);
  KeyHandle k(0x009D, 3);
  SSLV3Protocol* p = protocolOf(k, 3);
  const unsigned char* label = reinterpret_cast<const unsigned char*>("master secret");
  unsigned char out[48];
  // The suite record is changed between calls on the same protocol object, so the hash must be
  // looked up at each call and not remembered from the first.
  for (int32_t prf : {0, 3, 4, -1}) {
    k.h.pendingCipherSpec.PRF_Hash = prf;
    EXPECT_EQ(p->PRF(out, 48, secret.data(), 48, label, 13, seed.data(), 64, nullptr, 0), -41) << prf;
  }
  EXPECT_LT(p->P_Hash(out, 12, secret.data(), 48, seed.data(), 64, nullptr, 0, nullptr, 0, nullptr, 48), 0);
  // With the suite's own value back in place the same call succeeds. That shows the refusals came
  // from PRF_Hash alone and left nothing behind in the object.
  k.h.pendingCipherSpec.PRF_Hash = 2;
  EXPECT_EQ(p->PRF(out, 48, secret.data(), 48, label, 13, seed.data(), 64, nullptr, 0), 0);
}

const unsigned char* labelOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The master secret from the handle's premaster, as the key exchange makes it.
int makeMaster(SSLV3Protocol* p, KeyHandle& k) {
  NTXASNCBuffer premaster(k.h.premasterSecret.bytes.data(), static_cast<unsigned>(k.h.premasterSecret.bytes.size()));
  return p->MakeMasterSecret(premaster);
}

// The key expansion of length bytes from the session's master secret.
SSLBytes keyBlock(SSLV3Protocol* p, KeyHandle& k, std::size_t length) {
  const SSLBytes ms = k.master();
  SSLBytes out(length);
  EXPECT_EQ(p->GenerateKeyBlock(labelOf("key expansion"), 13, ms.data(), ms.size(), k.h.serverRandom, 32, k.h.clientRandom,
                                32, length, out.data()),
            0);
  return out;
}

// This side's Finished (ownSide) or the peer's.
SSLBytes finished(SSLV3Protocol* p, bool ownSide) {
  unsigned char out[36];
  std::size_t n = 0;
  EXPECT_EQ(p->MakeFinishMessage(ownSide, out, &n), 0);
  return SSLBytes(out, out + n);
}

// Bytes 1, 2, 3 and so on, distinct and non-zero up to 255 bytes; the longest block used is 136. A
// field that holds zeros therefore cannot have been copied from such a block.
SSLBytes numbered(std::size_t n) {
  SSLBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i + 1);
  return b;
}

std::string hexOf(const unsigned char* p, std::size_t n) { return hex(SSLBytes(p, p + n)); }

// A suite beyond the key store's widths is refused before any key material is made,
// with the first check that fails traced.
struct SizeRow {
  const char* name;
  int hashLength, keyLength, ivLength;
  const char* trace;
};

// The rows fix both the limits and the order hash, key, IV. HashTooBig breaks all three sizes and
// only the hash is reported; KeyBeforeIV breaks key and IV and the key is reported. IVTooBig gets
// past a hash of 64 and a key of 32, so those are still accepted. The negative key shows that the
// check also covers values below zero.
const SizeRow kSizes[] = {
  {"HashTooBig", 65, 40, 17, "Bad cipher, hash size 65 too big"},
  {"KeyTooBig", 20, 33, 16, "Bad cipher, key size 33 too big"},
  {"KeyBeforeIV", 20, 40, 17, "Bad cipher, key size 40 too big"},
  {"IVTooBig", 64, 32, 17, "Bad cipher, IV size 17 is bad"},
  {"NegativeKey", 20, -1, 0, "Bad cipher, key size -1 too big"},
};

class KeySizeTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(KeySizeTest, RefusedWithTheTrace) {
  const SizeRow& r = GetParam();
  KeyHandle k(0x0035, 1);
  SSLV3Protocol* p = protocolOf(k, 1);
  // The master secret is made while the suite record is still valid, so the failure of
  // MakeWriteKeys below comes from the sizes and not from a missing secret.
  ASSERT_EQ(makeMaster(p, k), 0);
  k.h.pendingCipherSpec.Hash_Size = r.hashLength;
  k.h.pendingCipherSpec.Key_Size = r.keyLength;
  k.h.pendingCipherSpec.IV_Size = r.ivLength;
  KitTraceCapture trace;
  EXPECT_EQ(p->MakeWriteKeys(), SSL_STATUS_UNKNOWN);
  const auto records = trace.stop();
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, r.trace), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Bad cipher"), 1)
      << "only the first check traces";
  EXPECT_FALSE(k.h.pendingWriteCipher) << "no key material is made";
  // The store's key length is still at its initial 0, so the refusal came before the key block was
  // split.
  EXPECT_EQ(k.h.keyBlock.writeKeyLength, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeySizeTest, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeRow>& i) { return std::string(i.param.name); });

// TLS 1.0 with 0x0035: client key at 40..71, server key 72..103, client IV 104..119,
// server IV 120..135.
TEST(KeyBlockStore, Tls10LayoutOfAes256) {
  KeyHandle k(0x0035, 1);
  SSLV3Protocol* p = protocolOf(k, 1);
  const SSLBytes block = numbered(136);
  ASSERT_EQ(0, p->ProcessKeyBlock(block.data(), 20, 32, 16, 0));
  const KeyBlock& kb = k.h.keyBlock;
  EXPECT_EQ(hexOf(kb.clientWriteMacSecret, 20), hexOf(block.data(), 20));
  EXPECT_EQ(hexOf(kb.serverWriteMacSecret, 20), hexOf(block.data() + 20, 20));
  EXPECT_EQ(hexOf(kb.clientWriteKey, 32), hexOf(block.data() + 40, 32));
  EXPECT_EQ(hexOf(kb.serverWriteKey, 32), hexOf(block.data() + 72, 32));
  EXPECT_EQ(hexOf(kb.clientWriteIV, 16), hexOf(block.data() + 104, 16));
  EXPECT_EQ(hexOf(kb.serverWriteIV, 16), hexOf(block.data() + 120, 16));
  EXPECT_EQ(kb.writeKeyLength, 32u);
  EXPECT_FALSE(kb.explicitIV);
}

// From TLS 1.1 the block IVs travel in the records: the key block's IV bytes are
// replaced by zeros; TLS 1.2 keeps an AEAD suite's fixed nonce parts and has no MAC
// secrets for it.
TEST(KeyBlockStore, Tls11AndTls12ExplicitIVs) {
  {
    KeyHandle k(0x002F, 2);
    SSLV3Protocol* p = protocolOf(k, 2);
    // No byte of this block is zero, so the zero IVs below show that the block's IV bytes were
    // replaced and not copied. The server key sits at 2 x 20 + 16 = 56.
    const SSLBytes block = numbered(2 * (20 + 16 + 16));
    ASSERT_EQ(0, p->ProcessKeyBlock(block.data(), 20, 16, 16, 0));
    const KeyBlock& kb = k.h.keyBlock;
    EXPECT_EQ(hexOf(kb.serverWriteKey, 16), hexOf(block.data() + 56, 16));
    EXPECT_EQ(hexOf(kb.clientWriteIV, 16), std::string(32, '0'));
    EXPECT_EQ(hexOf(kb.serverWriteIV, 16), std::string(32, '0'));
    EXPECT_TRUE(kb.explicitIV);
  }
  {
    // This part goes through the real derivation instead of a numbered block. The handle is a
    // client, so its write side must carry the client's 4 fixed bytes and its read side the
    // server's.
    KeyHandle k(0xC030, 3);
    SSLV3Protocol* p = protocolOf(k, 3);
    ASSERT_EQ(makeMaster(p, k), 0);
    ASSERT_EQ(p->MakeWriteKeys(), 0);
    const KeyBlock& kb = k.h.keyBlock;
    EXPECT_EQ(hexOf(kb.clientWriteMacSecret, 4), "00000000") << "no MAC secrets";
    EXPECT_EQ(kb.writeKeyLength, 32u);
    EXPECT_TRUE(kb.explicitIV);
    EXPECT_EQ(hex(k.h.pendingWriteFixedIV.bytes), hexOf(kb.clientWriteIV, 4));
    EXPECT_EQ(hex(k.h.pendingReadFixedIV.bytes), hexOf(kb.serverWriteIV, 4));
  }
}

// Export suites are refused from TLS 1.1 on (-1, returned), after the MAC secrets were taken.
TEST(KeyBlockStore, Tls11RefusesExportSuites) {
  for (int minor : {2, 3}) {
    KeyHandle k(0x0003, minor);
    SSLV3Protocol* p = protocolOf(k, minor);
    // 42 bytes: two MAC secrets of 16 and two 5-byte keys, with no IV.
    const SSLBytes block = numbered(2 * (16 + 5));
    KitTraceCapture trace;
    EXPECT_EQ(p->ProcessKeyBlock(block.data(), 16, 5, 0, 2), -1) << minor;
    EXPECT_EQ(trace.count(NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "Bad TLS 1.1 or greater cipher"), 1);
    // The server MAC secret, bytes 16 to 31, is in the store although the call returned -1. A
    // failed call therefore does not mean an unchanged store.
    EXPECT_EQ(hexOf(k.h.keyBlock.serverWriteMacSecret, 16), hexOf(block.data() + 16, 16));
  }
}

// Export keys: TLS 1.0 from the PRF labels, SSLv3 from MD5 over the key material and
// the randoms; 16-byte final keys (8 for DES), IVs only where the suite has them.
TEST(KeyBlockStore, ExportKeysOfTls10AndSslv3) {
  {
    KeyHandle k(0x0003, 1);
    SSLV3Protocol* p = protocolOf(k, 1);
    ASSERT_EQ(makeMaster(p, k), 0);
    // 42 bytes are 2 x (16 + 5): MAC secrets at 0..31, the client's 5 key bytes at 32..36 and the
    // server's at 37..41. Each group of 5 is then the PRF secret for a 16-byte final key.
    const SSLBytes block = keyBlock(p, k, 42);
    ASSERT_EQ(p->MakeWriteKeys(), 0);
    // Final export keys take the client random first, for both sides, unlike the key expansion
    // that produced their 5-byte material.
    SSLBytes cs(k.h.clientRandom, k.h.clientRandom + 32);
    cs.insert(cs.end(), k.h.serverRandom, k.h.serverRandom + 32);
    const KeyBlock& kb = k.h.keyBlock;
    EXPECT_EQ(kb.writeKeyLength, 16u);
    EXPECT_EQ(hexOf(kb.clientWriteKey, 16),
              opensslPrf("MD5-SHA1", SSLBytes(block.begin() + 32, block.begin() + 37), "client write key", cs, 16));
    EXPECT_EQ(hexOf(kb.serverWriteKey, 16),
              opensslPrf("MD5-SHA1", SSLBytes(block.begin() + 37, block.begin() + 42), "server write key", cs, 16));
  }
  {
    KeyHandle k(0x0006, 1);
    SSLV3Protocol* p = protocolOf(k, 1);
    ASSERT_EQ(makeMaster(p, k), 0);
    ASSERT_EQ(p->MakeWriteKeys(), 0);
    SSLBytes cs(k.h.clientRandom, k.h.clientRandom + 32);
    cs.insert(cs.end(), k.h.serverRandom, k.h.serverRandom + 32);
    // The export IVs come from the PRF with an empty secret over the two randoms, so they do not
    // depend on the master secret. The 16 bytes are shared out as 8 for the client and then 8 for
    // the server.
    EXPECT_EQ(hexOf(k.h.keyBlock.clientWriteIV, 8) + hexOf(k.h.keyBlock.serverWriteIV, 8),
              opensslPrf("MD5-SHA1", SSLBytes(), "IV block", cs, 16));
  }
  {
    KeyHandle k(0x0008, 0);
    SSLV3Protocol* p = protocolOf(k, 0);
    // 50 bytes without IVs: the keys are at 40..44 and 45..49. The IV size of 8 is still passed,
    // because SSLv3 makes export IVs from the randoms and not from the key block.
    const SSLBytes block = numbered(2 * (20 + 5));
    ASSERT_EQ(0, p->ProcessKeyBlock(block.data(), 20, 5, 8, 2));
    SSLBytes cs(k.h.clientRandom, k.h.clientRandom + 32), sc(k.h.serverRandom, k.h.serverRandom + 32);
    cs.insert(cs.end(), k.h.serverRandom, k.h.serverRandom + 32);
    sc.insert(sc.end(), k.h.clientRandom, k.h.clientRandom + 32);
    // In SSLv3 the order of the randoms depends on the side: client first for the client's key and
    // IV, server first for the server's. The TLS 1.0 export case uses one order for both.
    SSLBytes cin(block.begin() + 40, block.begin() + 45), sin(block.begin() + 45, block.begin() + 50);
    cin.insert(cin.end(), cs.begin(), cs.end());
    sin.insert(sin.end(), sc.begin(), sc.end());
    const KeyBlock& kb = k.h.keyBlock;
    // The effective key length is 8, yet the store holds the full 16-byte digest, as the next two
    // checks show. Code that uses the key has to go by writeKeyLength.
    EXPECT_EQ(kb.writeKeyLength, 8u);
    EXPECT_EQ(hexOf(kb.clientWriteKey, 16), hex(MD_Hash(SSLHash::MD5, cin.data(), cin.size(), nullptr)));
    EXPECT_EQ(hexOf(kb.serverWriteKey, 16), hex(MD_Hash(SSLHash::MD5, sin.data(), sin.size(), nullptr)));
    // The IV is the start of an MD5 digest over the randoms alone; 16 hex digits are its first 8
    // bytes.
    EXPECT_EQ(hexOf(kb.clientWriteIV, 8), hex(MD_Hash(SSLHash::MD5, cs.data(), cs.size(), nullptr)).substr(0, 16));
    EXPECT_EQ(hexOf(kb.serverWriteIV, 8), hex(MD_Hash(SSLHash::MD5, sc.data(), sc.size(), nullptr)).substr(0, 16));
  }
}

// A null suite changes no key and keeps the previous key length.
TEST(KeyBlockStore, NullSuiteKeepsTheKeyLength) {
  KeyHandle k(0x0001, 1);
  SSLV3Protocol* p = protocolOf(k, 1);
  // A value that differs from the key length 0 passed below, so an overwrite would show. The
  // 32-byte block holds just the two 16-byte MAC secrets.
  k.h.keyBlock.writeKeyLength = 24;
  const SSLBytes block = numbered(32);
  ASSERT_EQ(0, p->ProcessKeyBlock(block.data(), 16, 0, 0, 0));
  EXPECT_EQ(k.h.keyBlock.writeKeyLength, 24u);
  EXPECT_EQ(hexOf(k.h.keyBlock.serverWriteMacSecret, 16), hexOf(block.data() + 16, 16));
}

TEST(ConstantTime, EqualOnlyForEqualBytes) {
  const unsigned char a[] = {1, 2, 3, 4}, b[] = {1, 2, 3, 5};
  EXPECT_TRUE(ssl_constantTimeEqual(a, a, 4));
  EXPECT_FALSE(ssl_constantTimeEqual(a, b, 4));
  // The arrays differ in their fourth byte, so over three bytes they count as equal: nothing past
  // the given length is compared.
  EXPECT_TRUE(ssl_constantTimeEqual(a, b, 3));
}

// The SSLv3-only FIPS suites derive the master secret and the key block with the TLS 1.0
// function and its labels; their Finished stays the SSLv3 one.
TEST(KeyDerivation, Sslv3FipsSuitesUseTheTls10Function) {
  for (uint32_t suite : {0xFEFEu, 0xFEFFu}) {
    KeyHandle k(suite, 0);
    SSLV3Protocol* p = protocolOf(k, 0);
    const SSLBytes pms = k.h.premasterSecret.bytes;
    ASSERT_EQ(makeMaster(p, k), 0);
    SSLBytes cs(k.h.clientRandom, k.h.clientRandom + 32);
    cs.insert(cs.end(), k.h.serverRandom, k.h.serverRandom + 32);
    SSLBytes sc(k.h.serverRandom, k.h.serverRandom + 32);
    sc.insert(sc.end(), k.h.clientRandom, k.h.clientRandom + 32);
    EXPECT_EQ(hex(k.master()), opensslPrf("MD5-SHA1", pms, "master secret", cs, 48)) << suite;
    // The suites differ in key size: 8 bytes give 2 x (20 + 8 + 8) = 72 for 0xFEFE, and 24 bytes
    // give 2 x (20 + 24 + 8) = 104 for 0xFEFF.
    const std::size_t length = suite == 0xFEFE ? 2 * (20 + 8 + 8) : 2 * (20 + 24 + 8);
    EXPECT_EQ(hex(keyBlock(p, k, length)), opensslPrf("MD5-SHA1", k.master(), "key expansion", sc, length)) << suite;
    k.h.handshakeMessages = bytes("the handshake messages");
    // The size tells the two forms apart: 36 bytes in SSLv3, 12 in TLS.
    EXPECT_EQ(finished(p, true).size(), 36u) << suite;
  }
}

// The 56-bit RC4 export suite takes 7 bytes of key material per side, expanded to 16.
TEST(KeyBlockStore, Export1024Rc4TakesSevenBytesOfKeyMaterial) {
  KeyHandle k(0x0064, 1);
  SSLV3Protocol* p = protocolOf(k, 1);
  ASSERT_EQ(makeMaster(p, k), 0);
  // 54 bytes: the MAC secrets fill 0..39, the client's key material is at 40..46 and the server's
  // at 47..53.
  const SSLBytes block = keyBlock(p, k, 2 * (20 + 7));
  ASSERT_EQ(p->MakeWriteKeys(), 0);
  SSLBytes cs(k.h.clientRandom, k.h.clientRandom + 32);
  cs.insert(cs.end(), k.h.serverRandom, k.h.serverRandom + 32);
  const KeyBlock& kb = k.h.keyBlock;
  EXPECT_EQ(kb.writeKeyLength, 16u);
  EXPECT_EQ(hexOf(kb.clientWriteKey, 16),
            opensslPrf("MD5-SHA1", SSLBytes(block.begin() + 40, block.begin() + 47), "client write key", cs, 16));
  EXPECT_EQ(hexOf(kb.serverWriteKey, 16),
            opensslPrf("MD5-SHA1", SSLBytes(block.begin() + 47, block.begin() + 54), "server write key", cs, 16));
}

// The Finished length is known before anything is computed: a failing computation
// still reports it, and its status comes back instead of an exception.
TEST(Finished, LengthIsSetBeforeAFailingComputation) {
  struct Row {
    uint32_t suite;
    int minor;
    int breakWhat;  // 1: no MD5 engine, 2: no SHA-1 engine, 3: no PRF hash
    std::size_t length;
  };
  for (const Row& r : {Row{0x002F, 0, 1, 36}, Row{0x002F, 0, 2, 36}, Row{0x002F, 1, 1, 12}, Row{0x002F, 2, 2, 12},
                       Row{0x009C, 3, 3, 12}}) {
    SCOPED_TRACE(std::to_string(r.minor) + " " + std::to_string(r.breakWhat));
    KeyHandle k(r.suite, r.minor);
    SSLV3Protocol* p = protocolOf(k, r.minor);
    ASSERT_EQ(makeMaster(p, k), 0);
    k.h.handshakeMessages = bytes("the handshake messages");
    // A successful run first shows that the handle is complete, so the failure further down comes
    // from the one part broken after it. It also confirms the expected length for this version.
    EXPECT_EQ(finished(p, true).size(), r.length);
    if (r.breakWhat == 1) MD_DestroyContext(&k.h.handshakeMd5);
    if (r.breakWhat == 2) MD_DestroyContext(&k.h.handshakeSha1);
    if (r.breakWhat == 3) k.h.pendingCipherSpec.PRF_Hash = 0;
    unsigned char out[36];
    // Starts at 0, so the length found after the failure can only have been written by the failing
    // call.
    std::size_t n = 0;
    const int rc = p->MakeFinishMessage(false, out, &n);
    EXPECT_LT(rc, 0);
    if (r.breakWhat == 3) {
      EXPECT_EQ(rc, SSL_STATUS_BAD_V3_CIPHER);
    }
    EXPECT_EQ(n, r.length);
  }
}

// Sides: ownSide names this side's sender, otherwise the peer's; a server's own
// Finished is a client's expected one.
TEST(Finished, OwnSideFollowsTheHandlesRole) {
  for (int minor : {0, 1, 3}) {
    const uint32_t suite = minor == 3 ? 0x009C : 0x002F;
    KeyHandle client(suite, minor), server(suite, minor);
    // The role is the one field in which the two handles differ. Randoms and premaster are the
    // same, so both sides arrive at the same master secret and their Finished values can be
    // compared.
    server.h.isServer = true;
    SSLV3Protocol* c = protocolOf(client, minor);
    SSLV3Protocol* s = protocolOf(server, minor);
    ASSERT_EQ(makeMaster(c, client), 0);
    ASSERT_EQ(makeMaster(s, server), 0);
    client.h.handshakeMessages = server.h.handshakeMessages = bytes("one log");
    EXPECT_EQ(hex(finished(c, true)), hex(finished(s, false))) << minor;
    EXPECT_EQ(hex(finished(c, false)), hex(finished(s, true))) << minor;
    // Guards against a result that ignores ownSide, which the two equalities above would not
    // notice.
    EXPECT_NE(hex(finished(c, true)), hex(finished(c, false))) << minor;
  }
}

// SSLv3 derivation runs on the handle's MD5 and SHA-1 engines: without them each step
// returns a status and the key expansion passes it on before any key is made.
TEST(KeyDerivation, Sslv3StepsRunOnTheHandlesEngines) {
  for (int missing : {1, 2}) {
    SCOPED_TRACE(missing);
    KeyHandle k(0x0008, 0);
    SSLV3Protocol* p = protocolOf(k, 0);
    // Both engines are still present here. The master secret made now is the input of the key
    // expansion below and the value that must survive the failed second derivation.
    ASSERT_EQ(makeMaster(p, k), 0);
    const SSLBytes ms = k.master();
    MD_DestroyContext(missing == 1 ? &k.h.handshakeMd5 : &k.h.handshakeSha1);
    SSLBytes out(48);
    EXPECT_LT(p->GenerateKeyBlock(labelOf("key expansion"), 13, ms.data(), ms.size(), k.h.serverRandom, 32, k.h.clientRandom,
                                  32, 48, out.data()),
              0);
    // The handle's own premaster was emptied by the first derivation, so the second attempt brings
    // fresh bytes. They differ from the first ones, so a master secret that was overwritten would
    // show in the next check.
    const SSLBytes pms(48, 7);
    NTXASNCBuffer premaster(pms.data(), 48);
    EXPECT_LT(p->MakeMasterSecret(premaster), 0);
    EXPECT_EQ(hex(k.master()), hex(ms)) << "the master secret is kept";
    EXPECT_LT(p->MakeWriteKeys(), 0);
    EXPECT_FALSE(k.h.pendingWriteCipher) << "no key material is made";
    // The SSLv3 export keys and IVs are MD5 digests with no SHA-1 step, so a failure is expected
    // only when the MD5 engine is the missing one.
    if (missing == 1) {
      const SSLBytes block = numbered(2 * (20 + 5));
      EXPECT_LT(p->ProcessKeyBlockExport(block.data(), 20, 5, 8), 0);
    }
  }
}

}  // namespace
