// Query paths resolved against drive lists, the path-list helpers and the exclusions of
// a walk root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/PathHelper.h"

namespace {

std::string N(const wchar_t* w) {
  std::wstring s = w ? w : L"<null>";
  return std::string(s.begin(), s.end());
}

std::string describe(const std::vector<PathDrive>& list) {
  std::string out;
  for (const PathDrive& e : list)
    out += N(e.path.getPathName()) + (e.path.getRecursive() ? " r " : " - ") + N(e.drive.getDriveName()) + " " +
           std::to_string(e.drive.getDriveType()) + "\n";
  return out;
}

std::string describe(const std::vector<PathInfo>& list) {
  std::string out;
  for (const PathInfo& e : list) out += N(e.getPathName()) + (e.getRecursive() ? " r\n" : " -\n");
  return out;
}

struct Resolved {
  std::string starts, resolved, unresolved;
};

Resolved resolve(const std::vector<PathInfo>& paths, const std::vector<DriveInfo>& drives) {
  PathHelper h;
  std::vector<PathDrive> starts, resolved, excluded, unresolved;
  EXPECT_TRUE(h.pathResolver(paths, drives, {}, {}, starts, resolved, excluded, unresolved));
  EXPECT_TRUE(excluded.empty());
  return {describe(starts), describe(resolved), describe(unresolved)};
}

const std::vector<DriveInfo> kLocal = {DriveInfo(L"/:", L"ext4", mdLocalDrive), DriveInfo(L"/usr:", L"xfs", mdLocalDrive)};

TEST(PathResolver, PathOnEveryDriveOfTheMedia) {
  Resolved r = resolve({PathInfo(L"/usr/local/*", false)}, kLocal);
  EXPECT_EQ(r.resolved, "/usr/local/* - /: 2\n/usr/local/* - /usr: 2\n");
  EXPECT_EQ(r.starts, "/usr/local/ - /: 2\n/usr/local/ - /usr: 2\n");
  // The strict accumulation keeps the entry of the longer drive name, whether the two drives
  // hold the same file-system type or not.
  PathHelper h;
  std::vector<PathDrive> starts, resolved, excluded, unresolved;
  h.pathResolver({PathInfo(L"/usr/local/*", false)}, kLocal, {}, {}, starts, resolved, excluded, unresolved);
  std::vector<PathDrive> acc;
  PathHelper::pathDriveAccumulator(starts, acc, true);
  EXPECT_EQ(describe(acc), "/usr/local/ - /usr: 2\n");
  std::vector<PathDrive> sameFs = starts, accSame;
  for (PathDrive& e : sameFs) e.drive = DriveInfo(e.drive.getDriveName(), L"ext4", mdLocalDrive);
  PathHelper::pathDriveAccumulator(sameFs, accSame, true);
  EXPECT_EQ(describe(accSame), "/usr/local/ - /usr: 2\n");
}

TEST(PathResolver, PlainAndDrivePrefixedEntriesGiveTheSamePlainPaths) {
  // A path with no drive, with the any-drive prefix and with a concrete drive: the walk
  // starts and resolved paths are plain paths on the drive found.
  const std::vector<DriveInfo> one = {DriveInfo(L"/:", L"ext4", mdLocalDrive)};
  const struct {
    const wchar_t* entry;
    const char* starts;
  } cases[] = {
      {L"/srv/data", "/srv/data r /: 2\n"},
      {L"?:/srv/data", "/srv/data r /: 2\n"},
      {L"*:/srv/data", "/srv/data r /: 2\n"},
      {L"/:/srv/data", "/srv/data r /: 2\n"},
      {L"$local::/:/srv/data", "/srv/data r /: 2\n"},
      {L"$all::$local:/srv/data", "/srv/data r /: 2\n"},
  };
  for (const auto& c : cases) {
    Resolved r = resolve({PathInfo(c.entry, true)}, one);
    EXPECT_EQ(r.starts, c.starts) << N(c.entry);
    EXPECT_EQ(r.resolved, c.starts) << N(c.entry);
  }
}

TEST(PathResolver, MediaAndGroups) {
  EXPECT_EQ(resolve({PathInfo(L"$remote::/export/*", false)}, kLocal).resolved, "");
  EXPECT_EQ(resolve({PathInfo(L"$other::/x", false)}, kLocal).resolved, "");
  EXPECT_EQ(resolve({PathInfo(L"$local::$remote:/x", false)}, kLocal).resolved, "");
  std::vector<DriveInfo> mixed = kLocal;
  mixed.emplace_back(L"/net/data:", L"nfs", mdRemoteDrive);
  Resolved all = resolve({PathInfo(L"$all::$remote:/net/data/x", true)}, mixed);
  EXPECT_EQ(all.resolved, "/net/data/x r /net/data: 4\n");
  Resolved local = resolve({PathInfo(L"$local::$local:/usr/bin", false)}, mixed);
  EXPECT_EQ(local.resolved, "/usr/bin - /: 2\n/usr/bin - /usr: 2\n");
  // A concrete drive.
  Resolved concrete = resolve({PathInfo(L"/usr:/usr/lib", true)}, mixed);
  EXPECT_EQ(concrete.resolved, "/usr/lib r /usr: 2\n");
  EXPECT_EQ(concrete.starts, "/usr/lib r /usr: 2\n");
  // Ordered by drive-type bit: the local drives first.
  Resolved both = resolve({PathInfo(L"$all::/net/*", false)}, mixed);
  EXPECT_EQ(both.resolved, "/net/* - /: 2\n/net/* - /net/data: 4\n");
}

TEST(PathResolver, WildPatternReachingIntoTheMount) {
  Resolved r = resolve({PathInfo(L"/*/bin", false)}, {DriveInfo(L"/usr:", L"xfs", mdLocalDrive)});
  EXPECT_EQ(r.resolved, "/*/bin - /usr: 2\n");
  EXPECT_EQ(r.starts, "/usr - /usr: 2\n");
}

TEST(PathResolver, BadPathsAreNeverCandidates) {
  for (const wchar_t* p : {L"/a>b", L"/a|b", L"relative/x", L"/a\"b", L"/a<b"}) {
    Resolved r = resolve({PathInfo(p, false)}, kLocal);
    EXPECT_EQ(r.resolved, "") << N(p);
    EXPECT_EQ(r.starts, "") << N(p);
  }
  // A drive that is not in the list, and one that is but whose path is invalid.
  EXPECT_EQ(resolve({PathInfo(L"/nope:/x", false)}, kLocal).resolved, "");
  EXPECT_EQ(resolve({PathInfo(L"/usr:rel", false)}, kLocal).unresolved, "/usr:rel - <null> 0\n");
}

TEST(PathResolver, WalkStartsAreCheckedAgainstIncludesAndExcludes) {
  PathHelper h;
  std::vector<PathDrive> starts, resolved, excluded, unresolved;
  std::vector<PathInfo> includes = {PathInfo(L"/", true)}, excludes = {PathInfo(L"/usr", true)};
  h.pathResolver({PathInfo(L"/usr/local/*", false)}, kLocal, includes, excludes, starts, resolved, excluded, unresolved);
  EXPECT_EQ(describe(resolved).size() > 0, true);
  EXPECT_EQ(describe(starts), "");  // /usr is excluded more closely than / includes it
  EXPECT_TRUE(PathHelper::fileSystemPathChecker(L"/:/var/x", includes, excludes));
  EXPECT_FALSE(PathHelper::fileSystemPathChecker(L"/usr:/usr/x", includes, excludes));
  EXPECT_FALSE(PathHelper::fileSystemPathChecker(L"/x", {}, excludes = {PathInfo(L"/x", false)}));
  EXPECT_TRUE(PathHelper::fileSystemPathChecker(L"/usr/local/x", {PathInfo(L"/usr/local", true)},
                                                {PathInfo(L"/usr", true)}));
}

TEST(PathGrammar, Pieces) {
  wchar_t *m, *d, *p;
  ASSERT_TRUE(PathHelper::structured_path_decomposer(L"$remote::/net:/data/x", &m, &d, &p));
  EXPECT_STREQ(m, L"$remote::");
  EXPECT_STREQ(d, L"/net:");
  EXPECT_STREQ(p, L"/data/x");
  EXPECT_TRUE(PathHelper::path_components_analyzer(m, d, p));
  free(m), free(d), free(p);
  ASSERT_TRUE(PathHelper::structured_path_decomposer(L"/plain", &m, &d, &p));
  EXPECT_STREQ(m, L"$local::");
  EXPECT_STREQ(d, L"$all:");
  EXPECT_STREQ(p, L"/plain");
  EXPECT_TRUE(PathHelper::path_components_analyzer(m, d, p));
  free(m), free(d), free(p);
  EXPECT_FALSE(PathHelper::path_components_analyzer(L"$mine::", L"$all:", L"/x"));
  EXPECT_FALSE(PathHelper::path_components_analyzer(L"$all::", L"$some:", L"/x"));
  EXPECT_FALSE(PathHelper::path_components_analyzer(L"$all::", L"$all:", nullptr));

  struct {
    const wchar_t* in;
    size_t cap;
    int rc;
    const wchar_t* out;
  } vars[] = {
      {L"/a/%HOME%/b", 1024, 0, L"/a/%HOME%/b"},
      {L"/a/%open", 1024, 0, L"/a/%open"},
      {L"/abc", 4, -2, nullptr},
      {L"/abc", 5, 0, L"/abc"},
      {L"/a", 0, -1, nullptr},
  };
  for (const auto& v : vars) {
    wchar_t buf[1024];
    EXPECT_EQ(PathHelper::expand_path_variable(v.in, buf, v.cap), v.rc) << N(v.in);
    if (v.out) {
      EXPECT_STREQ(buf, v.out);
    }
  }
  EXPECT_EQ(PathHelper::buildResolvedPath(L"/usr/*/bin"), L"/usr/");
  EXPECT_EQ(PathHelper::buildResolvedPath(L"/*/bin"), L"/");
  EXPECT_EQ(PathHelper::buildResolvedPath(L"/usr/lib/x"), L"/usr/lib/x");
  EXPECT_EQ(PathHelper::buildResolvedPath(L"/d:/a/b?/c"), L"/d:/a/");
}

TEST(PathLists, HelpersAndAccumulation) {
  std::vector<PathInfo> built;
  PathHelper::buildPathList(kLocal, built);
  EXPECT_EQ(describe(built), "/ r\n/usr r\n");
  std::vector<PathInfo> diff;
  PathHelper::differencePathList(built, {PathInfo(L"/usr", true)}, diff);
  EXPECT_EQ(describe(diff), "/ r\n");
  std::vector<PathInfo> dst = {PathInfo(L"/a", false), PathInfo(L"/a", false), PathInfo(L"/b", true)};
  PathHelper::appendPathList({PathInfo(L"/b", true), PathInfo(L"/c", false)}, dst, true);
  EXPECT_EQ(describe(dst), "/a -\n/b r\n/c -\n");
  EXPECT_TRUE(PathHelper::checkforPathInfo(dst, PathInfo(L"/b", false)));
  std::vector<PathInfo> filtered;
  PathHelper::pathFilterByDrive(L"/USR:/x", {PathInfo(L"/usr:/a", true), PathInfo(L"/:/b", true)}, filtered);
  EXPECT_EQ(describe(filtered), "/usr:/a r\n");
  EXPECT_TRUE(PathHelper::pathLocation(L"/USR:/x", kLocal));
  EXPECT_FALSE(PathHelper::isValidPath(kLocal, 0, L"/:/x"));
  EXPECT_FALSE(PathHelper::isValidPath(kLocal, mdRemoteDriveGroup, L"/:/x"));

  std::vector<PathInfo> strict;
  PathHelper::pathAccumulator({PathInfo(L"/a", false), PathInfo(L"/a/b", false), PathInfo(L"/ab", false),
                               PathInfo(L"/c", false), PathInfo(L"/c", true)},
                              strict, true);
  EXPECT_EQ(describe(strict), "/a -\n/c r\n");
  std::vector<PathInfo> loose;
  PathHelper::pathAccumulator({PathInfo(L"/a", false), PathInfo(L"/a/b", false), PathInfo(L"/c", true),
                               PathInfo(L"/c/d", false), PathInfo(L"/e", false), PathInfo(L"/e", true),
                               PathInfo(L"/f", true), PathInfo(L"/f", false)},
                              loose, false);
  EXPECT_EQ(describe(loose), "/a -\n/a/b -\n/c r\n/e r\n/f r\n");

  std::vector<PathDrive> pds = {PathDrive(PathInfo(L"/x", true), DriveInfo(L"/:", L"ext4", mdLocalDrive)),
                                PathDrive(PathInfo(L"/x", true), DriveInfo(L"/x:", L"xfs", mdLocalDrive)),
                                PathDrive(PathInfo(L"/y", true), DriveInfo(L"/n:", L"nfs", mdRemoteDrive))};
  std::vector<PathDrive> acc;
  PathHelper::pathDriveAccumulator(pds, acc, true);
  EXPECT_EQ(describe(acc), "/x r /x: 2\n/y r /n: 4\n");
  std::vector<PathInfo> extracted;
  PathHelper::extractPathList(pds, mdRemoteDriveGroup, extracted);
  EXPECT_EQ(describe(extracted), "/y r\n");
  EXPECT_EQ(checkPathDriveListEx(L"/x/z", pds, mdLocalDriveGroup, true), 0);
  EXPECT_EQ(checkPathDriveListEx(L"/y/z", pds, mdLocalDriveGroup, true), -1);
  EXPECT_EQ(checkPathDriveListEx(L"/y/z", pds, mdRemoteDriveGroup, true), 2);
  PathHelper::fileSystemPathDriveListPruning(pds, {PathInfo(L"/", true)}, {PathInfo(L"/y", true)});
  EXPECT_EQ(pds.size(), 2u);
}

TEST(WalkRootExclusions, MountsBelowAndAround) {
  std::vector<DriveInfo> drives = {DriveInfo(L"/:", L"ext4", mdLocalDrive), DriveInfo(L"/net/data:", L"nfs", mdRemoteDrive),
                                   DriveInfo(L"/home:", L"ext4", mdLocalDrive), DriveInfo(L"/opt:", L"xfs", mdLocalDrive),
                                   DriveInfo(L"/homeless:", L"xfs", mdLocalDrive)};
  PathDrive root(PathInfo(L"/", true), drives[0]);
  std::vector<PathInfo> out;
  PathHelper::buildExcludeList(drives, root, out);
  EXPECT_EQ(describe(out), "/net/data r\n/opt r\n/homeless r\n");
  // Inside a mount of another file system: the containing mount is left out as well.
  out.clear();
  PathDrive inner(PathInfo(L"/opt/sub/", true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
  PathHelper::buildExcludeList(drives, inner, out);
  EXPECT_EQ(describe(out), "/opt r\n");
  out.clear();
  PathDrive home(PathInfo(L"/home", true), drives[2]);
  PathHelper::buildExcludeList(drives, home, out);
  EXPECT_EQ(describe(out), "");  // /homeless is no folder below /home
  std::vector<PathInfo> below;
  PathHelper::fillExclude(root, {PathDrive(PathInfo(L"/srv", true), drives[0]), PathDrive(PathInfo(L"/x", true), drives[1])},
                          below);
  EXPECT_EQ(describe(below), "/srv r\n");
  std::vector<DriveInfo> twice = {DriveInfo(L"/d:", L"dfs", mdRemoteDrive), DriveInfo(L"/d:", L"dfs", mdLocalDrive)};
  std::vector<DriveInfo> reduced;
  PathHelper::reduceDriveList(twice, reduced, root);
  ASSERT_EQ(reduced.size(), 1u);
  EXPECT_EQ(reduced[0].getDriveType(), mdLocalDrive);
}

// A copy of a path entry takes the drive as drive assignment does: the new entry keeps its
// own excluded flag (not excluded); an assigned one keeps the flag it had.
TEST(PathDriveCopy, TheCopyKeepsItsOwnExcludedFlag) {
  DriveInfo covered(L"/x:", L"ext4", mdLocalDrive);
  covered.setExcluded(true);
  const PathDrive from(PathInfo(L"/x/a", true), covered);
  const PathDrive copy(from);
  EXPECT_FALSE(copy.drive.isExcluded());
  EXPECT_TRUE(copy.drive == covered);
  EXPECT_EQ(N(copy.path.getPathName()), "/x/a");
  EXPECT_TRUE(copy.path.getRecursive());
  std::vector<PathDrive> list = {from};
  EXPECT_FALSE(list[0].drive.isExcluded());
  PathDrive target;
  target.drive.setExcluded(true);
  target = PathDrive(PathInfo(L"/y", false), DriveInfo(L"/y:", L"xfs", mdRemoteDrive));
  EXPECT_TRUE(target.drive.isExcluded());
  EXPECT_EQ(N(target.drive.getDriveName()), "/y:");
  EXPECT_EQ(N(target.path.getPathName()), "/y");
}

}  // namespace
