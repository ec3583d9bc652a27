// The id-name cache: names of users and groups the test knows, the rings of 128 entries
// with least-recently-used reuse, the refusals, and threads sharing one cache.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/filem/fmname.h"
#include "common/com/pswd/psident.h"

namespace {

struct Cache {
  idObject_t* obj = new_idObject();
  ~Cache() { delete_idObject(obj); }
};

std::string name(idObject_t* o, unsigned id, int kind) {
  char out[PS_ID_NAME_SIZE] = "untouched";
  int rc = idObjGetName(o, id, out, kind);
  return rc == 0 ? out : "rc " + std::to_string(rc);
}

// The ids of a ring from the most recently used on, checking both directions.
std::vector<unsigned> ring(idObject_t* o, int kind) {
  S_IdNode* head = kind == ID_KIND_USER ? o->priv->users : o->priv->groups;
  std::vector<unsigned> ids;
  if (!head) return ids;
  S_IdNode* n = head;
  do {
    EXPECT_EQ(n->next->prev, n);
    ids.push_back(n->id);
    n = n->next;
  } while (n != head && ids.size() <= ID_RING_MAX + 1);
  return ids;
}

TEST(IdCache, NamesOfKnownUsersAndGroups) {
  Cache c;
  ASSERT_NE(c.obj, nullptr);
  EXPECT_EQ(c.obj->idObjGetName, &idObjGetName);
  EXPECT_EQ(name(c.obj, 0, ID_KIND_USER), "root");
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(name(c.obj, getuid(), ID_KIND_USER), me->pw_name);
  const group* g0 = getgrgid(0);
  ASSERT_NE(g0, nullptr);
  EXPECT_EQ(name(c.obj, 0, ID_KIND_GROUP), g0->gr_name);
  // An id nobody has is shown as its number.
  EXPECT_EQ(name(c.obj, 2000000123, ID_KIND_USER), "2000000123");
  EXPECT_EQ(name(c.obj, 2000000124, ID_KIND_GROUP), "2000000124");
  // The second look answers from the cache with the same text.
  EXPECT_EQ(name(c.obj, 0, ID_KIND_USER), "root");
  EXPECT_EQ(c.obj->priv->numUsers, getuid() == 0 ? 2u : 3u);
  EXPECT_EQ(c.obj->priv->numGroups, 2u);
  char single[PS_ID_NAME_SIZE];
  ASSERT_EQ(GetSingleIDName(0, single, ID_KIND_USER), 0);
  EXPECT_STREQ(single, "root");
  ASSERT_EQ(GetSingleIDName(0, single, ID_KIND_GROUP), 0);
  EXPECT_STREQ(single, g0->gr_name);
}

struct RefusalRow {
  const char* name;
  bool object, output;
  int kind;
};
const RefusalRow kRefusals[] = {
    {"KindTwo", true, true, 2}, {"KindMinusOne", true, true, -1},
    {"NoOutput", true, false, 0}, {"NoObject", false, true, 1},
};

class IdCacheRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(IdCacheRefusal, AnswersInvalidParameter) {
  const RefusalRow& r = GetParam();
  Cache c;
  char out[PS_ID_NAME_SIZE] = "keep";
  EXPECT_EQ(idObjGetName(r.object ? c.obj : nullptr, 0, r.output ? out : nullptr, r.kind), 109);
  EXPECT_STREQ(out, "keep");
  if (r.object) {
    EXPECT_EQ(GetSingleIDName(0, r.output ? out : nullptr, r.kind), 109);
  }
  EXPECT_EQ(c.obj->priv->numUsers + c.obj->priv->numGroups, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, IdCacheRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdCache, A129thIdReusesTheLeastRecentlyUsedEntry) {
  Cache c;
  const unsigned base = 2000000000;
  for (unsigned i = 0; i < ID_RING_MAX; ++i) ASSERT_EQ(name(c.obj, base + i, ID_KIND_USER), std::to_string(base + i));
  std::vector<unsigned> r = ring(c.obj, ID_KIND_USER);
  ASSERT_EQ(r.size(), static_cast<size_t>(ID_RING_MAX));
  EXPECT_EQ(r.front(), base + ID_RING_MAX - 1);  // the newest at the head
  EXPECT_EQ(r.back(), base);                     // the oldest before it
  // A cached id comes to the head; nothing is added.
  EXPECT_EQ(name(c.obj, base, ID_KIND_USER), std::to_string(base));
  r = ring(c.obj, ID_KIND_USER);
  EXPECT_EQ(r.front(), base);
  EXPECT_EQ(r.back(), base + 1);
  EXPECT_EQ(c.obj->priv->numUsers, static_cast<uint32_t>(ID_RING_MAX));
  // The 129th id takes the place of base + 1, now the least recently used.
  EXPECT_EQ(name(c.obj, base + 500, ID_KIND_USER), std::to_string(base + 500));
  r = ring(c.obj, ID_KIND_USER);
  ASSERT_EQ(r.size(), static_cast<size_t>(ID_RING_MAX));
  EXPECT_EQ(r.front(), base + 500);
  EXPECT_EQ(std::count(r.begin(), r.end(), base + 1), 0);
  EXPECT_EQ(std::count(r.begin(), r.end(), base), 1);
  EXPECT_EQ(r.back(), base + 2);
  // The group ring is its own.
  EXPECT_TRUE(ring(c.obj, ID_KIND_GROUP).empty());
}

TEST(IdCache, ThreadsShareOneCache) {
  Cache c;
  const unsigned base = 2000001000;
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 400; ++i) {
        unsigned id = base + (i * 7 + static_cast<unsigned>(t) * 13) % 160;
        int kind = static_cast<int>(i % 2);
        if (name(c.obj, id, kind) != std::to_string(id)) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_EQ(ring(c.obj, ID_KIND_USER).size(), static_cast<size_t>(ID_RING_MAX));
  EXPECT_EQ(ring(c.obj, ID_KIND_GROUP).size(), static_cast<size_t>(ID_RING_MAX));
}

TEST(IdCache, FullNameOfANameObject) {
  fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/file");
  ASSERT_NE(f, nullptr);
  const std::string full = fmGetFullName(f);
  EXPECT_EQ(psGetFullName(f), full);
  ASSERT_EQ(fmSetVolNameAlias(f, "/alias"), 0);
  ASSERT_EQ(fmUseVolNameAlias(f), 0);
  ASSERT_TRUE(f->useVolAlias);
  const std::string shown = fmGetFullName(f);
  EXPECT_NE(shown, full);
  EXPECT_EQ(psGetFullName(f), full);
  EXPECT_EQ(psGetFullName(nullptr), nullptr);
  fmDeleteFileSpec(f);
  delete_idObject(nullptr);
}

}  // namespace
