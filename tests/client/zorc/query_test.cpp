// QUERY BACKUP and QUERY ARCHIVE run by the real zorc against the stand-in, over objects
// the test stores there through the client's own verbs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/com/sesscntl.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/ut/byteorder.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// A stored object of the test's file space "/fs".
struct Obj {
  const char* hl;
  const char* ll;
  bool dir;
  uint64_t size;
};

class QueryObjects : public InstalledSuite<QueryObjects> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcqry", "");
    standintest::InstallSessionLayer();
    clientOptions opts;
    standintest::StandinOptions(&opts);
    opts.tcpPort = srv_->port();
    snprintf(opts.password, sizeof opts.password, "secret1");
    SessionObject own(&opts, 1);
    ASSERT_TRUE(own.constructed());
    ASSERT_EQ(CheckSession(&own, SESS_LOAD_POLICY), 0);
    char fs[] = "/fs", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(&own, fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(&own, nullptr, fs, 0), 0);
    fileSpaceInfo_t info{};
    int rc;
    while ((rc = cuGetFSQryResp(&own, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    ASSERT_EQ(rc, 121);
    // Two versions of /fs/d/a: the first becomes inactive.
    for (const Obj& o : {Obj{"/", "d", true, 0}, Obj{"/d", "/a", false, 1023}, Obj{"/d", "/a", false, 1023},
                         Obj{"/d", "/big", false, 100000000000ull}, Obj{"/d/sub", "/c", false, 5}})
      Backup(&own, o);
    own.sessClose();
  }
  static void Backup(Sess_o* s, const Obj& o) {
    fileSpec_t* f = fmNewFileSpec("/fs", o.hl, o.ll);
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    attrblock::Hdr h = attrblock::hdr(11, 9, 0, 0);
    h.sizeHi = static_cast<uint32_t>(o.size >> 32);
    h.sizeLo = static_cast<uint32_t>(o.size);
    h.type = o.dir ? 0x0242 : 0x0241;
    attrblock::Bytes block = attrblock::newBlock(h);
    ASSERT_EQ(cuBeginTxn(s), 0);
    ASSERT_EQ(cuBackIns(s, f, o.dir ? 2 : 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 1, 1),
              0);
    if (!o.dir) {
      unsigned char* v = s->sessGetBufferP();
      memset(v, 0, 13);
      v[2] = 0x08;
      v[3] = 0xA5;
      SetFour(v + 4, 0x100);
      v[12] = 'x';
      SetFour(v + 8, 13);
      ASSERT_EQ(s->sessSendVerb(v), 0);
    }
    uint8_t vote = 1;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
    ASSERT_EQ(vote, 1) << reason;
    fmDeleteFileSpec(f);
  }
  static Result Query(std::vector<std::string> args) {
    args.insert(args.begin(), "query");
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  static inline uint32_t fsId_ = 0;
};

// The client names the policy's default class "DEFAULT"; centred in 30 columns.
const std::string kClass = std::string(11, ' ') + "DEFAULT" + std::string(12, ' ');
const char* const kDate = "99/99/9999";
const char* const kTime = "99:99:99";

// One backup line as the listing prints it, with the masked date and time.
std::string BackLine(const std::string& size, char state, const std::string& path, const char* vol = nullptr) {
  char line[512];
  if (vol)
    snprintf(line, sizeof line, "%17s  %10s %-9s %-30.30s  %c    %s  %s\n", size.c_str(), kDate, kTime,
             kClass.c_str(), state, vol, path.c_str());
  else
    snprintf(line, sizeof line, "%17s  %10s %-9s %-30.30s  %c  %s\n", size.c_str(), kDate, kTime, kClass.c_str(),
             state, path.c_str());
  return line;
}

// The program's output with every date and time as kDate and kTime.
std::string Masked(const std::string& out) {
  static const std::regex dt(R"([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})");
  return std::regex_replace(out, dt, "99/99/9999 99:99:99");
}

std::string Head() { return Msg(11017) + Msg(11018); }

TEST_F(QueryObjects, BackupListingsByOption) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;  // after the banner
  };
  const std::vector<Case> cases = {
      {"active files of a directory",
       {"backup", "/fs/d/*"},
       Head() + BackLine("1,023  B", 'A', "/fs/d/a") + BackLine("97,656,250 KB", 'A', "/fs/d/big")},
      {"INACTIVE adds the older version",
       {"backup", "/fs/d/*", "-inactive"},
       Head() + BackLine("1,023  B", 'I', "/fs/d/a") + BackLine("1,023  B", 'A', "/fs/d/a") +
           BackLine("97,656,250 KB", 'A', "/fs/d/big")},
      {"SUBDIR lists the subdirectories' objects too",
       {"backup", "/fs/d/*", "-subdir=yes"},
       Head() + BackLine("1,023  B", 'A', "/fs/d/a") + BackLine("97,656,250 KB", 'A', "/fs/d/big") +
           BackLine("5  B", 'A', "/fs/d/sub/c")},
  };
  for (const Case& c : cases) {
    const Result got = Query(c.args);
    EXPECT_EQ(got.code, 0) << c.name << "\n" << got.err;
    const std::string out = Masked(got.out);
    const size_t at = out.find(Masked(Head()));
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << got.out;
    EXPECT_EQ(out.substr(at), Masked(c.body)) << c.name << "\n" << got.out;
  }
}

}  // namespace
}  // namespace zorctest
