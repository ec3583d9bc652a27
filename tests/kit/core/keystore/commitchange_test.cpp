// The commit of a change of several key-database files: what each outcome of the
// installs leaves of the marker, and which installs are asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxcommitmarker.h"
#include "kit_test_util.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Each row scripts what the install callback returns for slot 0 and slot 2. Slot 1 is not in the
// marker, so it must never be asked for. In the last row slot 0 is refused: slot 2 is then not
// asked for and the marker is gone, while a refusal of slot 2 alone keeps the marker.
TEST(CommitChange, EachOutcomeLeavesTheMarkerAsItSays) {
  const struct {
    const char* name;
    bool keyInstalled;
    bool crlInstalled;
    NTXCommitResult result;
    bool markerLeft;
    std::vector<int> asked;
  } rows[] = {
      {"every file in place", true, true, NTXCommitResult::FINISHED, false, {0, 2}},
      {"a file that does not follow", true, false, NTXCommitResult::COMMITTED, true, {0, 2}},
      {"a key file that does not take its name", false, true, NTXCommitResult::NOT_COMMITTED, false, {0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KitTempDir d;
    const std::string marker = d.file("db.kdb.pwcommit");
    NTXCommitMarker m;
    m.in[0] = m.in[2] = true;
    m.ids[0] = {1, 2};
    m.ids[2] = {1, 3};
    std::vector<int> asked;
    // Starts at a value that is no errno, so the EXDEV found after NOT_COMMITTED must have been
    // stored by the call.
    int error = -1;
    const NTXCommitResult result = ntx_commit_change(
        marker, m,
        [&](int t) {
          asked.push_back(t);
          // A marker is there whenever a file takes its name.
          EXPECT_EQ(kitReadFile(marker), m.text());
          // Set on success too; error is compared only in the row where the key install fails.
          errno = EXDEV;
          return t == 0 ? row.keyInstalled : row.crlInstalled;
        },
        error);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(exists(marker), row.markerLeft);
    if (result == NTXCommitResult::NOT_COMMITTED) {
      EXPECT_EQ(error, EXDEV);
    }
  }
}

TEST(CommitChange, AKeyInstallThatThrowsRemovesTheMarker) {
  KitTempDir d;
  const std::string marker = d.file("db.kdb.pwcommit");
  NTXCommitMarker m;
  m.in[0] = true;
  int error = 0;
  // The exception has to reach the caller unchanged, and the marker written before the install
  // must not outlive it.
  EXPECT_THROW(ntx_commit_change(
                   marker, m, [](int) -> bool { throw std::runtime_error("no rename"); }, error),
               std::runtime_error);
  EXPECT_FALSE(exists(marker));
}

TEST(CommitChange, AMarkerThatCannotBeWrittenBeginsNothing) {
  KitTempDir d;
  NTXCommitMarker m;
  m.in[0] = true;
  int error = 0;
  bool asked = false;
  // The directory "gone" is never created, so writing the marker fails with ENOENT before any
  // install is asked for.
  EXPECT_EQ(ntx_commit_change(
                d.file("gone/db.kdb.pwcommit"), m,
                [&](int) {
                  asked = true;
                  return true;
                },
                error),
            NTXCommitResult::NOT_BEGUN);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(asked);
}

}  // namespace
