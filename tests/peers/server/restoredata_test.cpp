// Restored object data against what was stored: objects larger and smaller than the
// session's output buffer, with and without large buffers, with a fault table (every
// verb built in memory) and without (bytes sent from the content file), and content
// files that are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

// NoQueryRestore of everything under /home/u/ in file space 1, without options.
Bytes RdNqrVerb() {
  Nqr n;
  n.options.clear();
  return NqrVerb(n);
}

struct Restored {
  std::map<std::string, Bytes> data;  // by name, the bytes of its data verbs
  std::map<std::string, int> ends;    // by name, the EndObjData code
  size_t largestVerb = 0;             // the longest data verb
  int end = -1;                       // EndNoQueryRestore's code
};

struct Stored {
  const char* name;
  size_t size;  // 0: an object without data
};

const std::vector<Stored> kObjects = {
    {"big", 300000}, {"mid", 70000}, {"small", 5000}, {"tiny", 1}, {"empty", 0}, {"last", 40000}};

class RestoreData : public ServerTest {
 protected:
  void Store(Conn* c) {
    ASSERT_EQ(Txn(c, {kFsAdd}), kOk);
    unsigned seed = 1;
    for (const Stored& s : kObjects) {
      std::vector<Bytes> verbs = {BackIns("/home/u/", s.name, 1, static_cast<uint32_t>(s.size))};
      // Sent in verbs that fit any session.
      const Bytes p = Pattern(s.size, seed);
      for (size_t at = 0; at < p.size(); at += 30000)
        verbs.push_back(ExtDataOf(Bytes(p.begin() + static_cast<long>(at),
                                        p.begin() + static_cast<long>(std::min(p.size(), at + 30000)))));
      ASSERT_EQ(Txn(c, verbs), kOk) << s.name;
      seed++;
    }
  }
  Restored Run(Conn* c) {
    Restored r;
    EXPECT_TRUE(c->Send(RdNqrVerb()));
    std::string name;
    Bytes v;
    for (int i = 0; i < 5000 && c->Recv(&v); i++) {
      const uint32_t code = CodeOf(v);
      if (code == 0xC5) {
        Bytes ll = FieldOf(v, 26, 104);
        name.assign(ll.begin(), ll.end());
        r.data[name];
      }
      if (code == 0x100) {
        EXPECT_GE(v.size(), 12u);
        r.data[name].insert(r.data[name].end(), v.begin() + 12, v.end());
        r.largestVerb = std::max(r.largestVerb, v.size());
      }
      if (code == 0x51) r.ends[name] = v.at(12);
      if (code == 0x13) {
        EXPECT_TRUE(c->Send(Hex("0006 54 A5 01 00")));
      }
      if (code == 0x55) {
        r.end = v[4];
        break;
      }
    }
    return r;
  }
};

struct DataCase {
  const char* what;
  const char* config;
  bool large;
  size_t largestVerb;  // the longest data verb expected
};

TEST_F(RestoreData, EveryByteComesBackInVerbsOfTheSessionsSize) {
  const std::vector<DataCase> cases = {
      {"32 KiB verbs, from the file", "", false, 32768},
      {"large buffers, from the file", "", true, 300012},
      {"32 KiB verbs with a fault table", "fault close verb=0x7777\n", false, 32768},
      {"large buffers with a fault table", "fault close verb=0x7777\n", true, 300012},
  };
  for (const DataCase& k : cases) {
    SCOPED_TRACE(k.what);
    Start(std::string("funcbits = 5 6 10 15 21 23 26\n") + k.config);
    SignOnOpts o;
    o.large = k.large;
    Conn c;
    SignedOn(&c, o);
    Store(&c);
    Restored r = Run(&c);
    EXPECT_EQ(r.end, 0);
    unsigned seed = 1;
    for (const Stored& s : kObjects) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(r.ends[s.name], s.size ? 0 : 5);
      EXPECT_TRUE(r.data[s.name] == (s.size ? Pattern(s.size, seed) : Bytes())) << "size " << r.data[s.name].size();
      seed++;
    }
    EXPECT_EQ(r.largestVerb, k.largestVerb);
  }
}

TEST_F(RestoreData, AContentFileGoneEndsEachObjectWith131AndTheRestoreGoesOn) {
  for (const char* config : {"", "fault close verb=0x7777\n"}) {
    for (bool large : {false, true}) {
      SCOPED_TRACE(std::string(config) + (large ? "large buffers" : "32 KiB verbs"));
      Start(std::string("funcbits = 5 6 10 15 21 23 26\n") + config);
      SignOnOpts o;
      o.large = large;
      Conn c;
      SignedOn(&c, o);
      Store(&c);
      size_t removed = 0;
      for (const auto& e : std::filesystem::directory_iterator(DataDir() + "/content")) {
        std::filesystem::remove(e.path());
        removed++;
      }
      ASSERT_GT(removed, 0u);
      Restored r = Run(&c);
      EXPECT_EQ(r.end, 0);
      for (const Stored& s : kObjects) {
        EXPECT_EQ(r.ends[s.name], s.size ? 131 : 5) << s.name;
        EXPECT_TRUE(r.data[s.name].empty()) << s.name;
      }
    }
  }
}

}  // namespace
