// Encryption keys of a session against a fresh stand-in: ENCRYPTKEY GENERATE (a key the
// library generates, kept by the server with each object), ENCRYPTKEY SAVE (the key
// password kept in the key ring), ENCRYPTIONTYPE DES56 enciphering with DES-56, and an
// object enciphered with DES-56 by another client restored.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "common/enc/crypto.h"
#include "common/ut/testflag.h"
#include "shared/compress/cmlzw.h"
#include "tests/api/apiprog_driver.h"
#include "tests/common/standin_rows.h"

namespace {

class CryptKeys : public ::testing::Test {
 protected:
  // The server announces AES (functions 34 and 49) and No-query restores enhanced (40) too.
  // traceFlags: the trace classes of the client options file instead of its own;
  // serverExtra: further lines of the server's configuration.
  void Begin(const std::string& sysExtra, const std::string& traceFlags = "", const std::string& serverExtra = "") {
    ASSERT_TRUE(server_.Start(sysExtra, "add_funcbits 34 40 49 53\n" + serverExtra));
    const std::string d = server_.path();
    if (!traceFlags.empty()) {
      std::string opt = testReadFile(d + "/inst/zor.opt");
      const size_t at = opt.find("TRACEFLAGS ");
      ASSERT_NE(at, std::string::npos);
      opt.replace(at, opt.find('\n', at) - at, "TRACEFLAGS " + traceFlags);
      std::ofstream(d + "/inst/zor.opt", std::ios::trunc) << opt;
    }
    setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
    setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", (d + "/log").c_str(), 1);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    ASSERT_EQ(kvtSetUp(bTrue, &env), 0);
    setUp_ = true;
  }
  void TearDown() override {
    for (kvtUint32_t h : handles_) kvtTerminate(h);
    if (setUp_) kvtCleanUp(bTrue);
  }

  int16_t Open(kvtUint32_t* h, bool keyEnabled, const char* key) {
    kvtApiVersionEx ver;
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    kvtInitExIn_t in;
    kvtInitExOut_t out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = const_cast<char*>("secret1");
    in.applType = const_cast<char*>("APITEST");
    in.encryptKeyEnabled = keyEnabled ? bTrue : bFalse;
    in.encryptionPassword = const_cast<char*>(key);
    out.stVersion = kvtInitExOutVersion;
    *h = 0;
    const int16_t rc = kvtInitEx(h, &in, &out);
    // A refused encryption leaves the handle open: it is ended with the others.
    if (*h != 0) handles_.push_back(*h);
    return rc;
  }
  void Close(kvtUint32_t h) {
    kvtTerminate(h);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
  }
  static uint8_t& EncrType(kvtUint32_t h) {
    S_DSANCHOR* a = nullptr;
    anFindAnchor(h, &a);
    return a->dsData->encrType;
  }

  static std::string Data(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 251u) >> 3);
    return s;
  }

  // One backup under /apitest/enc (the rules encipher it): 0 or the failing code.  A
  // compressed one declares at least the size the server compresses from.
  static int16_t Send(kvtUint32_t h, const std::string& ll, const std::string& data, bool compress = false,
                      uint8_t objType = ZOR_OBJ_FILE) {
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = const_cast<char*>("/apitest");
    reg.fsType = const_cast<char*>("APITYPE");
    int16_t rc = kvtRegisterFS(h, &reg);
    if (rc != 0 && rc != 2062) return rc;
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/apitest");
    strcpy(name.hl, "/enc");
    snprintf(name.ll, sizeof name.ll, "%s", ll.c_str());
    name.objType = objType;
    if ((rc = kvtBeginTxn(h)) != 0) return rc;
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    if ((rc = kvtBindMC(h, &name, stBackup, &bind)) != 0) return rc;
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    attr.sizeEst.lo = static_cast<uint32_t>(compress ? std::max<size_t>(data.size(), 4096) : data.size());
    attr.compressOw = compress ? 1 : 2;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = const_cast<char*>(data.data());
    blk.bufferLen = static_cast<uint32_t>(data.size());
    if ((rc = kvtSendObj(h, stBackup, nullptr, &name, &attr, &blk)) != 0) return rc;
    if ((rc = kvtEndSendObj(h)) != 0) return rc;
    uint16_t reason = 0;
    rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &reason);
    return rc != 0 ? rc : static_cast<int16_t>(reason);
  }

  // The object restored whole into *got: 0 or the failing code.
  static int16_t Restore(kvtUint32_t h, const std::string& ll, std::string* got) {
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/apitest");
    strcpy(name.hl, "/enc");
    snprintf(name.ll, sizeof name.ll, "%s", ll.c_str());
    name.objType = ZOR_OBJ_FILE;
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 3;
    q.objName = &name;
    q.objState = ZOR_ACTIVE;
    int16_t rc = kvtBeginQuery(h, qtKvtBackup, &q);
    if (rc != 0) return rc;
    std::vector<char> rec(sizeof(kvtQryRespBackupData));
    auto* r = reinterpret_cast<kvtQryRespBackupData*>(rec.data());
    r->stVersion = kvtQryRespBackupDataVersion;
    DataBlk qb;
    memset(&qb, 0, sizeof qb);
    qb.stVersion = DataBlkVersion;
    qb.bufferPtr = rec.data();
    qb.bufferLen = static_cast<uint32_t>(rec.size());
    rc = kvtGetNextQObj(h, &qb);
    kvtEndQuery(h);
    if (rc != ZOR_RC_MORE_DATA) return rc;
    dsStruct64_t id = r->objId;
    zorGetList list;
    memset(&list, 0, sizeof list);
    list.stVersion = 1;
    list.numObjId = 1;
    list.objId = &id;
    if ((rc = kvtBeginGetData(h, bTrue, gtBackup, &list)) != 0) return rc;
    std::vector<char> buf(1 << 16);
    DataBlk d;
    memset(&d, 0, sizeof d);
    d.stVersion = DataBlkVersion;
    d.bufferPtr = buf.data();
    d.bufferLen = static_cast<uint32_t>(buf.size());
    got->clear();
    rc = kvtGetObj(h, &id, &d);
    while (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
      got->append(buf.data(), d.numBytes);
      if (rc == ZOR_RC_FINISHED) break;
      rc = kvtGetData(h, &d);
    }
    const int16_t erc = kvtEndGetObj(h);
    kvtEndGetData(h);
    if (rc != ZOR_RC_FINISHED) return rc;
    return erc;
  }

  // The first 11 bytes of the stored stream of the object.
  std::string StoredHead(const std::string& ll) { return StoredStream(ll, 11); }

  // The stored stream of the object (at most max bytes; all of it for 0); stops the server.
  std::string StoredStream(const std::string& ll, size_t max = 0) {
    server_.Stop();
    const std::string data = server_.path() + "/server/data";
    const auto rows = standintest::InventoryRows(
        data, "SELECT o.content_file, o.content_off, o.content_len FROM objects o WHERE o.hl = '/enc/' AND o.ll = '" +
                  ll + "'");
    if (rows.size() != 1) return "";
    const size_t bar = rows[0].find('|'), bar2 = rows[0].find('|', bar + 1);
    std::ifstream f(data + "/content/" + rows[0].substr(0, bar), std::ios::binary);
    f.seekg(std::stoll(rows[0].substr(bar + 1, bar2 - bar - 1)));
    size_t n = std::stoull(rows[0].substr(bar2 + 1));
    if (max != 0 && n > max) n = max;
    std::string head(n, '\0');
    f.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<size_t>(f.gcount()));
    return head;
  }

  // The object's stream enciphered with the key password after its 11 clear bytes:
  // deciphered and expanded back into dataHdrBlock and the data (empty when either fails).
  static std::string Unpack(const std::string& stream, const char* key, uint8_t encrType) {
    if (stream.size() < 11) return "";
    int rc = 0;
    Crypto* c = new_Crypto(static_cast<char>(encrType & 0x07), &rc);
    if (!c) return "";
    std::string lzw(stream.size(), '\0');
    unsigned n = 0;
    std::string in = stream.substr(11);
    rc = c->encDataInit(0, const_cast<char*>(key));
    if (rc == 0)
      rc = c->encData(1, reinterpret_cast<unsigned char*>(in.data()), static_cast<unsigned>(in.size()),
                      reinterpret_cast<unsigned char*>(lzw.data()), &n);
    delete_Crypto(c);
    if (rc != 0) return "";
    lzw.resize(n);
    cmExpand_t* x = cmNewExpansion();
    if (!x || x->cmInitExpand(x, CM_LZW_MAX_EXP_BITS) != 0) {
      cmDeleteExpansion(x);
      return "";
    }
    std::string out;
    std::vector<unsigned char> buf(4096);
    const auto* p = reinterpret_cast<const unsigned char*>(lzw.data());
    uint32_t left = static_cast<uint32_t>(lzw.size());
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t act = 0;
      int32_t status = 0;
      rc = x->cmExpandData(x, left ? p : nullptr, left, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
      // Output that used up the input stays in the area until it fills or the stream ends.
      if (rc != 0 || status != CM_NEED_INPUT) out.append(reinterpret_cast<const char*>(buf.data()), act);
      if (rc != 0 || status == CM_FINISHED) break;
      if (status == CM_NEED_INPUT) {
        if (left == 0) break;
        p += left;
        left = 0;
      }
    }
    cmDeleteExpansion(x);
    return rc == 0 || rc == ZOR_RC_FINISHED ? out : "";
  }

  apitest::ApiStandin server_{"apicrypt"};
  std::vector<kvtUint32_t> handles_;
  bool setUp_ = false;
};

TEST_F(CryptKeys, GeneratedKeyTravelsWithTheObjectAndRestoresOnAnotherSession) {
  Begin("   ENCRYPTKEY GENERATE\n   ENCRYPTIONTYPE AES256\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  EXPECT_EQ(EncrType(h), 0xC4) << "AES-256 under the generated key";
  const std::string data = Data(70000);
  ASSERT_EQ(Send(h, "/gen", data), 0);
  Close(h);
  // Another session generates another key; the object's own comes from the server.
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/gen", &got), 0);
  EXPECT_TRUE(got == data) << got.size();
  // The application's key with a generated one: refused.
  kvtUint32_t h2 = 0;
  EXPECT_EQ(Open(&h2, true, "mykey"), 2053);
  Close(h);
  const std::string head = StoredHead("gen");
  ASSERT_EQ(head.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(head[0]), 0x80);
  EXPECT_EQ(static_cast<unsigned char>(head[3]), 0xC4);
}

// The receiver's detail trace of an enciphered object: the last piece of each verb handed
// over, the cipher's final bytes kept apart and then handed over.
TEST_F(CryptKeys, TheReceiversDetailTraceNamesTheLastPiecesAndTheFinalBytes) {
  Begin("   ENCRYPTKEY GENERATE\n   ENCRYPTIONTYPE AES256\n", "API API_DETAIL");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  const std::string data = Data(5000);
  ASSERT_EQ(Send(h, "/detail", data), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/detail", &got), 0);
  EXPECT_TRUE(got == data) << got.size();
  Close(h);
  const std::string trace = testReadFile(server_.path() + "/log/trace.txt");
  for (const char* line : {"ApiWrite moving last ", "Saving residual in encResidualBuff\n", "moved final >"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// With the API's instrumentation on, a restore's calls count their time as the library's
// getting of data, and the time between the calls as the application's.
TEST_F(CryptKeys, ARestoresCallsAreInstrumentedAsGettingData) {
  Begin("   TESTFLAGS INSTRUMENT:API\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  const std::string data = Data(5000);
  ASSERT_EQ(Send(h, "/instr", data), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/instr", &got), 0);
  EXPECT_TRUE(got == data) << got.size();
  Close(h);
  kvtCleanUp(bTrue);
  setUp_ = false;
  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(server_.path() + "/log"))
    if (e.path().filename().string().rfind("zorinstr.report", 0) == 0) report += testReadFile(e.path().string());
  EXPECT_NE(report.find("\nAPI Get Data "), std::string::npos) << report;
  EXPECT_NE(report.find("\nWaiting on App "), std::string::npos) << report;
  // The object's send, its transaction's end and the query count as their own.
  for (const char* line : {"\nAPI Send Data ", "\nAPI End Txn ", "\nAPI Query "})
    EXPECT_NE(report.find(line), std::string::npos) << line;
}

// An object declared empty is stored unenciphered even where the rules encipher: the
// flags byte of its stored attributes has no encryption bit, where a sized one has 0x80.
TEST_F(CryptKeys, AnObjectDeclaredEmptyIsNotEnciphered) {
  Begin("   ENCRYPTKEY GENERATE\n   ENCRYPTIONTYPE AES256\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  ASSERT_EQ(Send(h, "/empty", ""), 0);
  ASSERT_EQ(Send(h, "/sized", Data(100)), 0);
  Close(h);
  server_.Stop();
  const auto rows = standintest::InventoryRows(
      server_.path() + "/server/data",
      "SELECT o.ll, substr(hex(o.objinfo), 37, 2) FROM objects o WHERE o.hl = '/enc/' ORDER BY o.ll");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "empty|00");
  EXPECT_EQ(rows[1], "sized|80");
}

// An object type that carries data besides files (an image's).
constexpr uint8_t kImageObjType = 6;

// A backup of another object type is enciphered only under the test flag for it, and
// only with generated keys.
TEST_F(CryptKeys, OtherObjectTypesAreEncipheredUnderTheTestFlag) {
  Begin("   ENCRYPTKEY GENERATE\n   ENCRYPTIONTYPE AES256\n   TESTFLAGS ENABLEIMAGEENCRYPT\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  ASSERT_EQ(Send(h, "/image", Data(5000), false, kImageObjType), 0);
  Close(h);
  const std::string head = StoredHead("image");
  ASSERT_EQ(head.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(head[0]), 0x80);
}

TEST_F(CryptKeys, OtherObjectTypesAreSentInClearWithoutTheTestFlag) {
  Begin("   ENCRYPTKEY GENERATE\n   ENCRYPTIONTYPE AES256\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  ASSERT_EQ(Send(h, "/image", Data(5000), false, kImageObjType), 0);
  Close(h);
  const std::string head = StoredHead("image");
  ASSERT_FALSE(head.empty());
  EXPECT_NE(static_cast<unsigned char>(head[0]), 0x80);
}

TEST_F(CryptKeys, SavedKeyPasswordServesALaterSessionWithoutOne) {
  Begin("   ENCRYPTKEY SAVE\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "ringkey1"), 0);
  const std::string data = Data(40000);
  ASSERT_EQ(Send(h, "/saved", data), 0);
  Close(h);
  // No key password given: the key ring's.
  ASSERT_EQ(Open(&h, true, nullptr), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/saved", &got), 0);
  EXPECT_TRUE(got == data);
  // A stored key password wins over another given one.
  Close(h);
  ASSERT_EQ(Open(&h, true, "otherkey"), 0);
  EXPECT_EQ(Restore(h, "/saved", &got), 0);
  EXPECT_TRUE(got == data);
}

TEST_F(CryptKeys, PromptWithoutAKeyPasswordIsRefused) {
  Begin("   ENCRYPTKEY PROMPT\n");
  kvtUint32_t h = 0;
  EXPECT_EQ(Open(&h, true, nullptr), 2052);
}

// ENCRYPTIONTYPE DES56 asks for DES-56, and the object goes out under it.
TEST_F(CryptKeys, Des56AskedForEnciphersWithDes) {
  Begin("   ENCRYPTIONTYPE DES56\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "deskey"), 0);
  EXPECT_EQ(EncrType(h), 0x81);
  const std::string data = Data(30000);
  ASSERT_EQ(Send(h, "/des56", data), 0);
  Close(h);
  ASSERT_EQ(Open(&h, true, "deskey"), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/des56", &got), 0);
  EXPECT_TRUE(got == data) << got.size();
  Close(h);
  const std::string head = StoredHead("des56");
  ASSERT_EQ(head.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(head[3]), 0x81);
}

TEST_F(CryptKeys, ObjectEncipheredWithDesByAnotherClientRestores) {
  Begin("");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "deskey"), 0);
  // Another client's choice: DES-56 with a key check.
  EncrType(h) = 0x81;
  const std::string data = Data(50000);
  ASSERT_EQ(Send(h, "/des", data), 0);
  Close(h);
  ASSERT_EQ(Open(&h, true, "deskey"), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/des", &got), 0);
  EXPECT_TRUE(got == data) << got.size();
  Close(h);
  ASSERT_EQ(Open(&h, true, "wrongkey"), 0);
  EXPECT_EQ(Restore(h, "/des", &got), 4580) << "another key";
  Close(h);
  const std::string head = StoredHead("des");
  ASSERT_EQ(head.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(head[3]), 0x81);
}

// A small compressed object under the application's key: 0x80, the header with
// compression type 2 and the key check in clear, then the cipher stream of the LZW
// stream of dataHdrBlock and the data, finished once.
TEST_F(CryptKeys, CompressedEncipheredStreamIsTheCipherOfTheCompressedData) {
  Begin("");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const uint8_t encrType = EncrType(h);
  ASSERT_EQ(encrType & 0x80, 0x80);
  ASSERT_EQ(Send(h, "/small", "abc", true), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/small", &got), 0);
  EXPECT_EQ(got, "abc");
  Close(h);
  // The LZW stream by hand: its three leading bytes (magic, flags with 12 bits), then
  // nine 9-bit codes packed from the low bit on: 02 02 FF, 259 (FF FF), 260 (FF FF FF),
  // 259, 'a' 'b' 'c'.
  std::vector<unsigned char> lzw = {0xF1, 0xD9, 0xCC};
  const unsigned codes[] = {0x02, 0x02, 0xFF, 259, 260, 259, 'a', 'b', 'c'};
  uint32_t acc = 0, bits = 0;
  for (unsigned code : codes) {
    acc |= code << bits;
    bits += 9;
    while (bits >= 8) {
      lzw.push_back(static_cast<unsigned char>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) lzw.push_back(static_cast<unsigned char>(acc));
  ASSERT_EQ(lzw.size(), 14u);
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(encrType & 0x07), &rc);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->encDataInit(1, const_cast<char*>("packkey")), 0);
  std::vector<unsigned char> cipher(64);
  unsigned n = 0;
  ASSERT_EQ(c->encData(1, lzw.data(), static_cast<unsigned>(lzw.size()), cipher.data(), &n), 0);
  const uint32_t check = c->encChecksum();
  delete_Crypto(c);
  ASSERT_EQ(n, 16u);
  std::string want = {'\x80', 5, 2, static_cast<char>(encrType), 0x29, 0,
                      static_cast<char>(check >> 24), static_cast<char>(check >> 16),
                      static_cast<char>(check >> 8), static_cast<char>(check), 0};
  want.append(reinterpret_cast<const char*>(cipher.data()), n);
  const std::string stored = StoredStream("small");
  EXPECT_EQ(stored.size(), want.size());
  EXPECT_TRUE(stored == want);
}

// An EXCLUDE.COMPRESSION rule sends the matching object uncompressed although the object
// asks for compression; the others are still compressed.  Both restore whole.
TEST_F(CryptKeys, CompressionRuleExcludesTheMatchingObject) {
  Begin("   EXCLUDE.COMPRESSION /apitest/enc/plain\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const std::string data = Data(6000);
  ASSERT_EQ(Send(h, "/plain", data, true), 0);
  ASSERT_EQ(Send(h, "/packed", data, true), 0);
  for (const char* ll : {"/plain", "/packed"}) {
    std::string got;
    EXPECT_EQ(Restore(h, ll, &got), 0) << ll;
    EXPECT_TRUE(got == data) << ll;
  }
  Close(h);
  const std::string plain = StoredHead("plain"), packed = StoredHead("packed");
  ASSERT_EQ(plain.size(), 11u);
  ASSERT_EQ(packed.size(), 11u);
  EXPECT_EQ(plain[2], 0) << "no compression for the excluded object";
  EXPECT_EQ(packed[2], 2) << "compression for the others";
}

// Compressed enciphered objects from a few bytes to many verbs, compressible and not:
// restored whole, and their stream is one cipher stream over one LZW stream.
TEST_F(CryptKeys, CompressedEncipheredObjectsOfEverySizeRestore) {
  Begin("");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const uint8_t own = EncrType(h);
  struct Obj {
    const char* ll;
    std::string data;
    uint8_t encrType;  // the session's, or DES-56 as another client writes it
  };
  std::string noise(150000, '\0');
  uint32_t x = 12345;
  for (char& ch : noise) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 23);
  }
  const Obj objs[] = {
      {"/one", "x", own},
      {"/page", Data(5000), own},
      {"/verb", Data(32764), own},
      {"/verbs", Data(300000), own},
      {"/noise", noise, own},
      {"/noise1", noise.substr(0, 32764 - 11), own},
      {"/desone", "x", 0x81},
      {"/desnoise", noise, 0x81},
  };
  for (const Obj& o : objs) {
    EncrType(h) = o.encrType;
    ASSERT_EQ(Send(h, o.ll, o.data, true), 0) << o.ll;
  }
  EncrType(h) = own;
  for (const Obj& o : objs) {
    std::string got;
    EXPECT_EQ(Restore(h, o.ll, &got), 0) << o.ll;
    EXPECT_TRUE(got == o.data) << o.ll << " " << got.size();
  }
  Close(h);
  const std::string hdrBlock = std::string("\x02\x02", 2) + std::string(8, '\xFF');
  for (const Obj& o : objs) {
    const std::string stored = StoredStream(o.ll + 1);
    // AES pads its last block; DES-56 enciphers a short tail as it is.
    const bool aes = o.encrType != 0x81;
    ASSERT_GE(stored.size(), 11u + (aes ? 16u : 1u)) << o.ll;
    EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0x80) << o.ll;
    EXPECT_EQ(stored[2], 2) << o.ll;
    EXPECT_EQ(static_cast<unsigned char>(stored[3]), o.encrType) << o.ll;
    if (aes) {
      EXPECT_EQ((stored.size() - 11) % 16, 0u) << o.ll;
    }
    EXPECT_TRUE(Unpack(stored, "packkey", o.encrType) == hdrBlock + o.data) << o.ll;
  }
}

// The sizes of the compressed buffers of data as the enciphered path makes them (the
// cipher's residue of 16 held back from every verb, the leading 11 bytes from the first).
std::vector<uint32_t> PackedBuffers(const std::string& data) {
  std::vector<uint32_t> sizes;
  cmCompress_t* z = cmNewCompression();
  if (!z || z->cmInitCompress(z, 12) != 0) {
    cmDeleteCompression(z);
    return sizes;
  }
  const std::string in = std::string("\x02\x02", 2) + std::string(8, '\xFF') + data;
  std::vector<unsigned char> out(32764);
  size_t pos = 0, piece = 10;
  for (int guard = 0; guard < 100000; ++guard) {
    const uint32_t room = 32764 - 16 - (sizes.empty() ? 11 : 0);
    uint32_t act = 0;
    int32_t status = 0;
    const int rc = z->cmCompressData(z, piece ? reinterpret_cast<const unsigned char*>(in.data()) + pos : nullptr,
                                     static_cast<uint32_t>(piece), out.data(), room, &act, &status);
    if (rc != 0) break;
    if (status == CM_OUTPUT_FULL && act) sizes.push_back(act);
    if (status == CM_NEED_INPUT) {
      pos += piece;
      piece = std::min<size_t>(in.size() - pos, 32764);
    }
  }
  cmDeleteCompression(z);
  return sizes;
}

// Lines of the trace that begin with prefix, as the numbers that follow it.
std::vector<long> TraceNumbers(const std::string& trace, const std::string& prefix) {
  std::vector<long> v;
  for (size_t p = trace.find(prefix); p != std::string::npos; p = trace.find(prefix, p + 1))
    if (p == 0 || trace[p - 1] == ' ') v.push_back(std::strtol(trace.c_str() + p + prefix.size(), nullptr, 10));
  return v;
}

// Each full compressed buffer fills a verb less the cipher's residue and is enciphered
// into it; an object whose last verb has no room left for the cipher's final block sends
// that block in a verb of its own, and its stream still deciphers whole.
TEST_F(CryptKeys, CompressedEncipheredVerbsHoldTheCipherResidueBack) {
  // Data verbs of 32,764 bytes: the server offers no large buffers.
  Begin("", "API API_DETAIL", "remove_funcbits 5\n");
  std::string noise(120000, '\0');
  uint32_t v = 777;
  for (char& ch : noise) {
    v = v * 1103515245u + 12345u;
    ch = static_cast<char>(v >> 23);
  }
  // A length whose last compressed buffer, enciphered, leaves less than a block of room.
  size_t full = 0;
  const std::vector<uint32_t> whole = PackedBuffers(noise.substr(0, 60000));
  ASSERT_GE(whole.size(), 2u);
  uint64_t total = 0;
  for (uint32_t b : whole) total += b;
  const size_t guess = static_cast<size_t>(60000.0 * (32737 + 32748 - 4) / static_cast<double>(total));
  for (size_t n = guess > 400 ? guess - 400 : 1; n < guess + 3000 && n < noise.size() && !full; ++n) {
    const std::vector<uint32_t> b = PackedBuffers(noise.substr(0, n));
    if (b.size() != 2) continue;
    const uint64_t before = b[0], after = b[0] + b[1];
    const uint64_t enc = after / 16 * 16 - before / 16 * 16;
    if (enc + 16 > 32764) full = n;
  }
  ASSERT_NE(full, 0u);
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const uint8_t encrType = EncrType(h);
  ASSERT_EQ(Send(h, "/full", noise.substr(0, full), true), 0);
  ASSERT_EQ(Send(h, "/many", noise, true), 0);
  std::string got;
  EXPECT_EQ(Restore(h, "/full", &got), 0);
  EXPECT_TRUE(got == noise.substr(0, full)) << got.size();
  EXPECT_EQ(Restore(h, "/many", &got), 0);
  EXPECT_TRUE(got == noise) << got.size();
  Close(h);
  const std::string trace = testReadFile(server_.path() + "/log/trace.txt");
  const std::vector<long> pieces = TraceNumbers(trace, "Encrypting ");
  const std::vector<uint32_t> want = PackedBuffers(noise.substr(0, full)), many = PackedBuffers(noise);
  std::vector<long> all(want.begin(), want.end());
  all.insert(all.end(), many.begin(), many.end());
  EXPECT_EQ(pieces, all);
  EXPECT_EQ(TraceNumbers(trace, "Encrypted last ").size(), 2u);
  const std::string hdrBlock = std::string("\x02\x02", 2) + std::string(8, '\xFF');
  EXPECT_TRUE(Unpack(StoredStream("full"), "packkey", encrType) == hdrBlock + noise.substr(0, full));
  EXPECT_TRUE(Unpack(StoredStream("many"), "packkey", encrType) == hdrBlock + noise);
}

// With COMPRESSALWAYS NO, data that grows under compression stops the enciphered send
// with 155; data that shrinks goes.
TEST_F(CryptKeys, CompressedEncipheredDataThatGrowsStopsWithoutCompressAlways) {
  Begin("   COMPRESSALWAYS NO\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  std::string noise(100000, '\0');
  uint32_t v = 4242;
  for (char& ch : noise) {
    v = v * 1103515245u + 12345u;
    ch = static_cast<char>(v >> 23);
  }
  ASSERT_EQ(Send(h, "/shrinks", Data(100000), true), 0);
  EXPECT_EQ(Send(h, "/grows", noise, true), 155);
}

// The data verbs of an object in each of the four forms (plain, compressed, enciphered,
// compressed and enciphered) as the server receives them, in short and extended verbs:
// the code and length of every data verb in the order sent and the stored bytes,
// pinned by a digest of both.
struct WireRow {
  const char* name;
  bool large;
  uint64_t digest[4];  // plain, compressed, enciphered, both
};

const WireRow kWireRows[] = {
    {"ShortVerbs", false, {1033551166225149802ull, 5140993970427304988ull, 10698187017481089506ull,
                           3369455720584680622ull}},
    {"ExtendedVerbs", true, {16709190710843692050ull, 7554535272662247232ull, 14421460799588915987ull,
                             8700702826218268393ull}},
};

class DataWire : public CryptKeys, public ::testing::WithParamInterface<WireRow> {};

uint64_t Fnv(const std::string& s, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The data verbs in a verb log from offset on, as "CODE LENGTH," for each.
std::string DataVerbs(const std::string& log, size_t from) {
  std::string verbs;
  std::istringstream lines(log.substr(from));
  for (std::string line; std::getline(lines, line);)
    for (const char* code : {" in 0x7 ", " in 0x100 "})
      if (const size_t at = line.find(code); at != std::string::npos) verbs += line.substr(at + 4) + ",";
  return verbs;
}

// An enciphered object without compression sends the output of each step as a verb of its
// own and the cipher's final block in one more: AES holds back what does not fill a block
// of 16, and pads the held bytes to one block at the end.  The first verb holds 0x80 and
// the 10 bytes of the header in clear, then the cipher's output of the 10-byte data
// framing and of as much data as the data area less 11 and the residue of 16 takes.
TEST_F(CryptKeys, EncipheredVerbsAreEachStepsOutputAndTheFinalBlockApart) {
  const std::string log = server_.path() + "/verbs.log";
  Begin("", "", "verb_log " + log + "\nremove_funcbits 5\n");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  ASSERT_NE(EncrType(h) & 0x06, 0) << "an AES session";
  const struct {
    const char* ll;
    size_t size;
    const char* verbs;
  } rows[] = {
      // 10 + 1 bytes held; final: one block.
      {"/one", 1, "0x7 15,0x7 20,"},
      // 110 bytes: 96 out, 14 held.
      {"/hundred", 100, "0x7 111,0x7 20,"},
      // The first verb's whole room: 10 + 32737 = 32747 bytes, 32736 out, 11 held.
      {"/room", 32737, "0x7 32751,0x7 20,"},
      // One byte more: the next step gives no output (12 held), so no verb goes for it.
      {"/roomandone", 32738, "0x7 32751,0x7 20,"},
      // 16 more: the next step's 11 + 16 give one block in a verb of its own.
      {"/roomandblock", 32753, "0x7 32751,0x7 20,0x7 20,"},
  };
  size_t seen = 0;
  for (const auto& r : rows) {
    ASSERT_EQ(Send(h, r.ll, Data(r.size)), 0) << r.ll;
    const std::string all = testReadFile(log);
    EXPECT_EQ(DataVerbs(all, seen), r.verbs) << r.ll;
    seen = all.size();
  }
  Close(h);
}

TEST_P(DataWire, EachFormByteForByte) {
  const WireRow& r = GetParam();
  const std::string log = server_.path() + "/verbs.log";
  Begin("", "", "verb_log " + log + "\n" + (r.large ? "" : "remove_funcbits 5\n"));
  std::string data = Data(70000);
  uint32_t v = 99;
  for (int i = 0; i < 30000; ++i) {
    v = v * 1103515245u + 12345u;
    data.push_back(static_cast<char>(v >> 23));
  }
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const struct {
    const char* ll;
    bool compress;
    uint8_t objType;
  } forms[] = {{"/plain", false, kImageObjType}, {"/packed", true, kImageObjType}, {"/enc", false, ZOR_OBJ_FILE},
               {"/both", true, ZOR_OBJ_FILE}};
  std::string verbs[4];
  size_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Send(h, forms[i].ll, data, forms[i].compress, forms[i].objType), 0) << forms[i].ll;
    const std::string all = testReadFile(log);
    verbs[i] = DataVerbs(all, seen);
    seen = all.size();
  }
  Close(h);
  for (int i = 0; i < 4; ++i) {
    const std::string stored = StoredStream(forms[i].ll + 1);
    ASSERT_FALSE(stored.empty()) << forms[i].ll;
    EXPECT_EQ(Fnv(stored, Fnv(verbs[i])), r.digest[i]) << forms[i].ll << " verbs " << verbs[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataWire, ::testing::ValuesIn(kWireRows),
                         [](const auto& i) { return std::string(i.param.name); });

// Under TEST_APIDATAFILE the log folder receives, per object, the stream as it went to
// the server (.SEND, here enciphered and compressed) and the application's data (.APP);
// when they cannot be made the flag goes off and the send goes on.
TEST_F(CryptKeys, TheTestFlagCopiesTheSentStreamAndTheApplicationsData) {
  Begin("");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  const std::string log = server_.path() + "/log";
  const std::string data = Data(150000);
  TEST_APIDATAFILE.on = 1;
  EXPECT_EQ(Send(h, "/copied", data, true), 0);
  EXPECT_EQ(TEST_APIDATAFILE.on, 1);
  // A name whose copies cannot be made: the flag goes off, the object still goes.
  EXPECT_EQ(Send(h, "/nofolder/x", Data(10), false), 0);
  EXPECT_EQ(TEST_APIDATAFILE.on, 0);
  TEST_APIDATAFILE.on = 0;
  EXPECT_TRUE(testReadFile(log + "/copied.APP") == data) << "the application's data as given";
  const std::string sent = testReadFile(log + "/copied.SEND");
  EXPECT_GT(sent.size(), 21u);
  const std::string stored = StoredStream("copied");
  EXPECT_EQ(sent.size(), stored.size());
  EXPECT_TRUE(sent == stored) << "the stream as the server stored it";
}

// The trace names the grow rule's case in its own words; going on after data was sent
// is traced once for the object.
struct GrowRow {
  const char* name;
  const char* option;
  int rc;
  std::vector<std::pair<const char*, size_t>> texts;  // text, times in the trace
};

class GrowTrace : public CryptKeys, public ::testing::WithParamInterface<GrowRow> {};

TEST_P(GrowTrace, TheTraceNamesTheCase) {
  const GrowRow& r = GetParam();
  Begin(std::string("   COMPRESSALWAYS ") + r.option + "\n", "API");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "packkey"), 0);
  std::string noise(200000, '\0');
  uint32_t v = 99;
  for (char& ch : noise) {
    v = v * 1103515245u + 12345u;
    ch = static_cast<char>(v >> 23);
  }
  EXPECT_EQ(Send(h, "/grows", noise, true), r.rc);
  const std::string trace = testReadFile(server_.path() + "/log/trace.txt");
  for (const auto& [text, times] : r.texts) {
    size_t n = 0;
    for (size_t p = trace.find(text); p != std::string::npos; p = trace.find(text, p + 1)) ++n;
    EXPECT_EQ(n, times) << text;
  }
}

const GrowRow kGrowRows[] = {
    {"StopsBeforeTheFirstBuffer", "NO", 155,
     {{"File grew while compressing BEFORE first buffer sent to server.\nCOMPRESSALways=NO: return error code\n", 1},
      {"COMPRESSALways=YES", 0}}},
    {"GoesOnAndIsTracedOnceAfter", "YES", 0,
     {{"File grew while compressing BEFORE first buffersent to server.\nCOMPRESSALways=YES: Continuing compressed "
       "file send\n",
       1},
      {"File grew while compressing AFTER data has been sent to server.\nCOMPRESSALways=YES: Continuing file send\n",
       1},
      {"COMPRESSALways=NO", 0}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, GrowTrace, ::testing::ValuesIn(kGrowRows),
                         [](const ::testing::TestParamInfo<GrowRow>& i) { return std::string(i.param.name); });

}  // namespace
