// Helpers of the key-database tool's tests: the program run in a private folder, its
// output and exit status, openssl beside it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit_test_util.h"

// One run of the program: standard output, standard error and its own exit status
// (-1 when it did not end by its own exit, for example a sanitizer abort).
struct KtResult {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string ktQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs the tool with the arguments in dir; prefix goes before the program (env, faketime).
inline KtResult ktRun(const KitTempDir& dir, const std::vector<std::string>& args, const std::string& prefix = "",
                      const std::string& input = "") {
  // A sanitizer report ends the run with 86, a status the tool never uses; every run checks
  // for it, so a test that expects a refusal cannot take a sanitizer's stop for one.
  std::string cmd = "cd " + ktQuote(dir.path()) +
                    " && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86:verify_asan_link_order=0"
                    " UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86 " +
                    prefix + " " + ZOR_KEYTOOL_BIN;
  for (const auto& a : args) cmd += " " + ktQuote(a);
  std::string errFile = dir.file(".stderr");
  cmd += " 2>" + ktQuote(errFile);
  if (!input.empty()) {
    kitWriteFile(dir.file(".stdin"), input);
    cmd += " <" + ktQuote(dir.file(".stdin"));
  } else {
    cmd += " </dev/null";
  }
  KtResult r;
  r.out = kitRun(cmd, &r.status);
  r.err = kitReadFile(errFile);
  EXPECT_NE(r.status, 86) << "sanitizer report from the tool:\n" << r.err;
  return r;
}

// A shell command in dir: its standard output and status.
inline std::string ktSh(const KitTempDir& dir, const std::string& cmd, int* status = nullptr) {
  return kitRun("cd " + ktQuote(dir.path()) + " && (" + cmd + ") 2>&1", status);
}

inline bool ktContains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

#define KT_PW "Zor.Test.Passw0rd"

// A key database keys.kdb under KT_PW in dir.
inline void ktMakeDb(const KitTempDir& dir, const std::string& name = "keys.kdb") {
  KtResult r = ktRun(dir, {"-keydb", "-create", "-db", name, "-pw", KT_PW});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// A CA made by openssl: ca.pem / ca.key in dir.
inline void ktMakeCa(const KitTempDir& dir, const std::string& cn = "Zor Test CA") {
  int st = 0;
  std::string out = ktSh(dir,
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=" +
                             cn + "/O=Zor' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign",
                         &st);
  ASSERT_EQ(st, 0) << out;
}

// Runs the tool and expects its own exit with status 0.
inline void ktOk(const KitTempDir& d, const std::vector<std::string>& args, const std::string& prefix = "") {
  KtResult r = ktRun(d, args, prefix);
  std::string shown;
  for (const auto& a : args) shown += a + " ";
  ASSERT_EQ(r.status, 0) << shown << "\n" << r.out << r.err;
}
