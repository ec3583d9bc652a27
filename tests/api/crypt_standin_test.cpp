// Encryption keys of a session against a fresh stand-in: ENCRYPTKEY GENERATE (a key the
// library generates, kept by the server with each object), ENCRYPTKEY SAVE (the key
// password kept in the key ring), ENCRYPTIONTYPE DES56 refused for enciphering, and an
// object enciphered with DES-56 by another client restored.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "tests/api/apiprog_driver.h"
#include "tests/common/standin_rows.h"

namespace {

class CryptKeys : public ::testing::Test {
 protected:
  // The server announces AES (functions 34 and 49) and No-query restores enhanced (40) too.
  void Begin(const std::string& sysExtra) {
    ASSERT_TRUE(server_.Start(sysExtra, "add_funcbits 34 40 49 53\n"));
    const std::string d = server_.path();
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

  // One backup under /apitest/enc (the rules encipher it): 0 or the failing code.
  static int16_t Send(kvtUint32_t h, const std::string& ll, const std::string& data) {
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
    name.objType = ZOR_OBJ_FILE;
    if ((rc = kvtBeginTxn(h)) != 0) return rc;
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    if ((rc = kvtBindMC(h, &name, stBackup, &bind)) != 0) return rc;
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    attr.sizeEst.lo = static_cast<uint32_t>(data.size());
    attr.compressOw = 2;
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
  std::string StoredHead(const std::string& ll) {
    server_.Stop();
    const std::string data = server_.path() + "/server/data";
    const auto rows = standintest::InventoryRows(
        data, "SELECT o.content_file, o.content_off FROM objects o WHERE o.hl = '/enc/' AND o.ll = '" + ll + "'");
    if (rows.size() != 1) return "";
    const size_t bar = rows[0].find('|');
    std::ifstream f(data + "/content/" + rows[0].substr(0, bar), std::ios::binary);
    f.seekg(std::stoll(rows[0].substr(bar + 1)));
    std::string head(11, '\0');
    f.read(head.data(), 11);
    return head;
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

TEST_F(CryptKeys, Des56IsNeverUsedToEncipherButItsObjectsRestore) {
  Begin("   ENCRYPTIONTYPE DES56\n");
  kvtUint32_t h = 0;
  EXPECT_EQ(Open(&h, true, "deskey"), 4584);
  EXPECT_NE(testReadFile(server_.path() + "/log/zorierror.log").find("ENCRYPTIONTYPE DES56"), std::string::npos);
  // Without encryption the session starts.
  ASSERT_EQ(Open(&h, false, nullptr), 0);
  Close(h);
}

TEST_F(CryptKeys, ObjectEncipheredWithDesByAnotherClientRestores) {
  Begin("");
  kvtUint32_t h = 0;
  ASSERT_EQ(Open(&h, true, "deskey"), 0);
  // Another client's choice, which this library never makes: DES-56 with a key check.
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

}  // namespace
