// The sign-on verbs' dates and the sign-on through the API, against a server session in
// memory and hand-built verbs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/com/sess.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/fio/fiorec.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/unx/psproc.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"
#include "fakegui.h"

namespace {

using fakegui::Bytes;
using fakegui::FakeGui;
using fakegui::Verb;

nfDate day(unsigned year, unsigned mon, unsigned d, unsigned h) {
  nfDate t{};
  SetTwo(t.year, static_cast<unsigned short>(year));
  t.mon = static_cast<unsigned char>(mon);
  t.day = static_cast<unsigned char>(d);
  t.hour = static_cast<unsigned char>(h);
  return t;
}

Bytes dateBytes(const nfDate& d) { return {d.year[0], d.year[1], d.mon, d.day, d.hour, d.min, d.sec}; }

// A server session whose server date and last-access date differ.
class DatedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    server_ = new SessionObject(&opts_, 1);
    ASSERT_TRUE(server_->constructed());
    server_->sessSetDate(SESS_ATTR_SERVER_DATE, serverNow_);
    server_->sessSetDate(SESS_ATTR_LAST_ACCESS, lastAccess_);
  }
  void TearDown() override {
    delete server_;
    sessGlobalDestroy();
  }
  clientOptions opts_;
  SessionObject* server_ = nullptr;
  const nfDate serverNow_ = day(2027, 1, 3, 5);
  const nfDate lastAccess_ = day(2026, 11, 20, 17);
};

// Both answers tell the GUI the last access that the authentication stored, never the
// server's current date and time.
TEST_F(DatedServer, IdentifyAndAuthenticationAnswersCarryTheLastAccessDate) {
  struct Case {
    const char* what;
    int (*send)(Sess_o* server, Sess_o* gui);
    unsigned offset;
  } cases[] = {
      {"identify answer", [](Sess_o* s, Sess_o* g) { return dicuSendIdentifyResp(s, g, 0); }, 17},
      {"authentication result", [](Sess_o* s, Sess_o* g) { return dicuSendAuthResult(s, g, 0); }, 14},
  };
  for (const Case& c : cases) {
    FakeGui gui;
    ASSERT_EQ(c.send(server_, &gui), 0) << c.what;
    ASSERT_EQ(gui.sent.size(), 1u) << c.what;
    const Bytes& v = gui.sent[0];
    ASSERT_GE(v.size(), c.offset + 7) << c.what;
    EXPECT_EQ(Bytes(v.begin() + c.offset, v.begin() + c.offset + 7), dateBytes(lastAccess_)) << c.what;
  }
}

// The identify answer takes the host's names, account, release and directory-service
// indicators from the system-information record and the boot-drive indicator from the
// file-subsystem record; .NET counts only when the server offers capability 29.
TEST_F(DatedServer, IdentifyAnswerCarriesTheSystemRecordsIndicators) {
  osSystemInfo_t* si = dsGetSystemInfo();
  fileSybsystemInfo_t* fsub = getFileSubsystemInfoHandle();
  const osSystemInfo_t savedSi = *si;
  const fileSybsystemInfo_t savedFsub = *fsub;
  auto byteAt = [](const Bytes& v, unsigned off) { return static_cast<unsigned>(v.at(off)); };
  auto textAt = [](const Bytes& v, unsigned off) {
    const unsigned at = v.at(off) << 8 | v.at(off + 1), n = v.at(off + 2) << 8 | v.at(off + 3);
    std::string t;
    for (unsigned i = 0; i + 1 < n; i += 2) t += static_cast<char>(v.at(DI_IDENTIFYRESP_LEN + at + i + 1));
    return t;
  };
  struct Row {
    const char* what;
    bool set;         // the record's values set (else all zero)
    bool offers29;    // the server offers capability 29
    unsigned expect[13];  // bytes 129, 132, 137, 159, 160, 161, 162, 163, 165, 168, 175, 182, 197
  } rows[] = {
      {"nothing set", false, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"every indicator set", true, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1}},
      {"no capability 29: no .NET", true, false, {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1}},
  };
  const unsigned offs[13] = {129, 132, 137, 159, 160, 161, 162, 163, 165, 168, 175, 182, 197};
  for (const Row& r : rows) {
    memset(si->winComputerName, 0, sizeof si->winComputerName);
    memset(si->winUserName, 0, sizeof si->winUserName);
    const int32_t v = r.set ? 1 : 0;
    if (r.set) {
      snprintf(si->winComputerName, sizeof si->winComputerName, "%s", "HOSTA");
      snprintf(si->winUserName, sizeof si->winUserName, "%s", "userb");
    }
    si->localSystemAcct = si->readOnlyDomainController = si->vssAsrSupport = si->administrator =
        static_cast<uint8_t>(v);
    si->win2000 = si->win2008 = si->win2012 = si->dotNet = v;
    for (int32_t& d : si->dirService) d = r.set ? 7 : 0;
    fsub->bootDriveIndicator = r.set ? 3 : 0;
    unsigned char map[SESS_FUNCMAP_LEN] = {};
    if (r.offers29) map[29 / 8] = static_cast<unsigned char>(0x80 >> (29 % 8));
    server_->sessCopyFuncMap(map);
    FakeGui gui;
    ASSERT_EQ(dicuSendIdentifyResp(server_, &gui, 0), 0) << r.what;
    ASSERT_EQ(gui.sent.size(), 1u) << r.what;
    const Bytes& b = gui.sent[0];
    for (int i = 0; i < 13; ++i) EXPECT_EQ(byteAt(b, offs[i]), r.expect[i]) << r.what << ", byte " << offs[i];
    EXPECT_EQ(textAt(b, 121), r.set ? "HOSTA" : "") << r.what;
    EXPECT_EQ(textAt(b, 125), r.set ? "userb" : "") << r.what;
  }
  *si = savedSi;
  *fsub = savedFsub;
}

// A GUI session that keeps the strings set on it.
class KeepingGui : public FakeGui {
 public:
  const char* sessGetString(int a) override {
    auto it = strings.find(a);
    return it == strings.end() ? nullptr : it->second.c_str();
  }
  int sessSetString(int a, const char* text) override {
    strings[a] = text ? text : "";
    return 0;
  }
  std::map<int, std::string> strings;
};

// Plug-in type 1 sets the API sign-on flag before the node name is read, so an empty
// name answers 113 with the flag set; any other type changes nothing.
TEST(SignOnThruApi, PluginTypeOneSetsTheFlagBeforeTheNameIsRead) {
  struct Case {
    const char* what;
    unsigned pluginType;
    std::string node;
    int rc;
    int flag;
    const char* stored;
  } cases[] = {
      {"type 1 with a name", 1, "NASNODE", 0, 1, "NASNODE"},
      {"type 1 without a name", 1, "", 113, 1, nullptr},
      {"type 0 with a name", 0, "NASNODE", 0, 0, nullptr},
      {"type 2 without a name", 2, "", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    diConnReset();
    KeepingGui gui;
    const Bytes v = Verb(diverb::SignOnThruApi, 35).u16(12, 1).u8(14, c.pluginType).text(15, 35, c.node).done();
    std::memcpy(gui.sessGetBufferP(), v.data(), v.size());
    EXPECT_EQ(dicuGetSignOnThruApiRequest(&gui), c.rc) << c.what;
    EXPECT_EQ(diConn().apiSignOn, c.flag) << c.what;
    const char* stored = gui.sessGetString(SESS_ATTR_LOGIN_NODE);
    if (c.stored) EXPECT_STREQ(stored, c.stored) << c.what;
    else EXPECT_EQ(stored, nullptr) << c.what;
  }
  diConnReset();
}

}  // namespace
