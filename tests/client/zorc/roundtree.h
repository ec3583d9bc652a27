// The round-trip tree of the zorc tests: made and compared by roundtree.sh (the same
// script the demo uses), with the hole map from zorholemap.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zorctest {

// Runs a shell command line; its output (both streams) in *out; its exit status, -1
// when it did not start or did not exit.
inline int RoundtreeShell(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs the script with args (each already shell-quoted); its output in *out; the exit status.
inline int RoundtreeRun(const std::string& args, std::string* out) {
  return RoundtreeShell(std::string("ZOR_HOLEMAP='") + ZOR_HOLEMAP_BIN + "' bash '" + ZOR_ROUNDTREE_SH + "' " + args,
                        out);
}

inline std::string RoundtreeQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Makes the fixed tree under root; large is the size of the large file. "" when made,
// else what went wrong.
inline std::string RoundtreeMake(const std::string& root, long large) {
  std::string out;
  const int rc = RoundtreeRun("make " + RoundtreeQuote(root) + " " + std::to_string(large), &out);
  return rc == 0 ? "" : "making the tree failed (" + std::to_string(rc) + "): " + out;
}

// "" when the trees are equal, else the first difference.
inline std::string RoundtreeCompare(const std::string& a, const std::string& b) {
  std::string out;
  const int rc = RoundtreeRun("compare " + RoundtreeQuote(a) + " " + RoundtreeQuote(b), &out);
  if (rc == 0) return "";
  return out.empty() ? "comparison failed with " + std::to_string(rc) : out;
}

// RESTOREs src's tree into <base>-nqr and <base>-query, by the no-query road and by the
// querying one (-latest), through run (zorc's arguments -> a result with code, out and
// err), and compares each with src.  Chunked data reaches the writer at any offset, so
// with holeEdges a hole's edge may come back as one more block of zeros.
template <class Run>
void RoundtreeRestoreBothRoads(Run run, const std::string& src, const std::string& base, bool holeEdges) {
  for (const char* road : {"nqr", "query"}) {
    SCOPED_TRACE(road);
    const std::string dst = base + "-" + road;
    std::vector<std::string> args = {"restore", src + "/*", dst + "/", "-subdir=yes"};
    if (std::string(road) == "query") args.push_back("-latest");
    const auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string name = src.substr(src.rfind('/') + 1);
    const std::string diff = RoundtreeCompare(src, dst + "/" + name);
    if (holeEdges)
      EXPECT_TRUE(diff.empty() || diff.rfind("holes:", 0) == 0) << diff << r.out << r.err;
    else
      EXPECT_EQ(diff, "") << r.out << r.err;
  }
}

}  // namespace zorctest
