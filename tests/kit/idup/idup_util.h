// Helpers of the GSS-API/IDUP library's tests: one fixture folder per test program
// (made by ntxidup_fixture), and a credential container, credential and environment
// over it through the public functions.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "kit/core/keystore/ntxusagerule.h"
#include "kit/idup/include/vexaidup.h"
#include "kit_test_util.h"

struct IdupFixture {
  KitTempDir dir;
  std::string folder;  // the fixture files
  std::string kdb;     // folder/id.kdb
  std::string file(const std::string& name) const { return folder + "/" + name; }
};

inline IdupFixture& idupFixture() {
  static IdupFixture* f = [] {
    IdupFixture* x = new IdupFixture;
    x->folder = x->dir.path() + "/e2e";
    mkdir(x->folder.c_str(), 0700);
    x->kdb = x->folder + "/id.kdb";
    const int st = std::system((std::string(IDUP_FIXTURE) + " '" + x->folder + "'").c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ADD_FAILURE() << "fixture maker failed";
    return x;
  }();
  return *f;
}

inline int idupAnswer(OM_uint32 pid, OM_uint32* answer) {
  *answer = ntx_usage_answer(pid);
  return 0;
}

// A view of s (which must outlive it).
inline gss_buffer_desc idupText(const std::string& s) { return gss_buffer_desc{s.size(), const_cast<char*>(s.data())}; }

// A container over the fixture database, a credential of the labels and an
// environment on it; released in reverse order.
struct IdupWorld {
  gss_buffer_t cc = nullptr;
  gss_cred_id_t cred = nullptr;
  idup_env_t env = nullptr;
  OM_uint32 grantedUsage = 0;

  explicit IdupWorld(const std::string& labels = "user", OM_uint32 usage = 0x78) {
    IdupFixture& f = idupFixture();
    OM_uint32 minor = 0;
    int reserved = 0;
    static const std::string password = "kdb-pass-1";
    gss_buffer_desc name = idupText(f.kdb), pw = idupText(password);
    EXPECT_EQ(vexa_establish_creds(idupAnswer, &name, &pw, &reserved, &minor, &cc), GSS_S_COMPLETE) << minor;
    if (!cc) return;
    std::string text = f.kdb;
    for (std::size_t at = 0; at <= labels.size();) {
      std::size_t end = labels.find(',', at);
      if (end == std::string::npos) end = labels.size();
      text += "\n" + labels.substr(at, end - at);
      at = end + 1;
    }
    gss_buffer_desc t = idupText(text);
    gss_name_t desired = nullptr;
    EXPECT_EQ(gss_import_name(&minor, &t, nullptr, &desired), GSS_S_COMPLETE);
    gss_buffer_desc u{sizeof usage, &usage};
    gss_OID_set mechs = nullptr;
    gss_buffer_t granted = nullptr;
    OM_uint32 timeRec = 0;
    EXPECT_EQ(idup_acquire_cred_with_auth(desired, cc, GSS_C_INDEFINITE, nullptr, &u, &minor, &cred, &mechs, &granted,
                                          &timeRec),
              GSS_S_COMPLETE)
        << minor;
    if (granted) grantedUsage = *static_cast<OM_uint32*>(granted->value);
    idup_release_buffer(&minor, &granted);
    if (mechs) gss_release_oid_set(&minor, &mechs);
    gss_release_name(&minor, &desired);
    if (!cred) return;
    gss_OID_set services = nullptr;
    gss_create_empty_oid_set(&minor, &services);
    gss_OID m1, m2;
    int64_t when;
    EXPECT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &m1, &m2, &when, services),
              GSS_S_COMPLETE);
    gss_release_oid_set(&minor, &services);
  }
  ~IdupWorld() {
    OM_uint32 minor;
    if (env) idup_abolish_env(&env, &minor);
    if (cred) gss_release_cred(&minor, &cred);
    if (cc) vexa_abolish_creds(&cc, &minor);
  }
  IdupWorld(const IdupWorld&) = delete;
  IdupWorld& operator=(const IdupWorld&) = delete;
};
