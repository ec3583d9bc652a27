// The host's user and group lists against getent, and the walk's own rules.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diagent/common/options/psusers.h"

namespace {

// Each name is copied into a std::string, so the result stays usable after the list is deleted.
std::vector<std::string> namesOf(LinkedList_t* l) {
  std::vector<std::string> v;
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
    v.emplace_back(static_cast<const char*>(l->llGetData(l, n)));
  return v;
}

// The first field of every line getent prints for the database.
std::vector<std::string> getent(const char* db) {
  std::vector<std::string> v;
  FILE* p = popen((std::string("getent ") + db).c_str(), "r");
  // If popen fails, the empty result cannot pass for a match, because the users test also requires
  // a non-empty list.
  if (!p) return v;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s = line;
    // A line such as "root:x:0:0" gives "root"; without a colon, find returns npos and the whole
    // line is kept, newline included.
    v.push_back(s.substr(0, s.find(':')));
  }
  int st = pclose(p);
  // EXPECT does not stop the test, so the rows read so far are still returned and compared.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "getent " << db;
  return v;
}

// A database of the test's own.
std::vector<const char*> gRows;
size_t gAt = 0;
int gRewinds = 0, gCloses = 0;
void fakeRewind() {
  gAt = 0;
  ++gRewinds;
}
// At the end it keeps returning null without moving gAt; only fakeRewind starts the rows again.
const char* fakeNext() { return gAt < gRows.size() ? gRows[gAt++] : nullptr; }
void fakeClose() { ++gCloses; }

}  // namespace

TEST(HostUsers, ListsEqualTheDatabasesInTheirOrder) {
  LinkedList_t* users = psGetUserList();
  LinkedList_t* groups = psGetGroupList();
  ASSERT_NE(users, nullptr);
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(namesOf(users), getent("passwd"));
  EXPECT_EQ(namesOf(groups), getent("group"));
  // Two empty lists would compare equal above, so this rules that out for users.
  EXPECT_FALSE(namesOf(users).empty());
  delete_LinkedList(users);
  delete_LinkedList(groups);
}

TEST(HostUsers, DuplicatesStayAndAnEmptyDatabaseGivesAnEmptyList) {
  gRows = {"root", "alice", "root"};
  gRewinds = gCloses = 0;
  LinkedList_t* l = psNameList(fakeRewind, fakeNext, fakeClose);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(namesOf(l), (std::vector<std::string>{"root", "alice", "root"}));
  EXPECT_EQ(gRewinds, 1);
  EXPECT_EQ(gCloses, 1);
  delete_LinkedList(l);
  gRows.clear();
  LinkedList_t* empty = psNameList(fakeRewind, fakeNext, fakeClose);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->llGetNumItems(empty), 0u);
  delete_LinkedList(empty);
}
