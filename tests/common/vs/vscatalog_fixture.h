// The fixture of the local catalog's tests over the client's session layer: the session
// layer and the in-process server installed, the catalog's files in a private folder,
// the node NODE1; every session thread has ended when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "common/vs/server/vsserver.h"
#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"

namespace vstest {

// The session layer with its sign-on hooks and the in-process server installed.
inline void InstallSessionLayer() {
  ASSERT_EQ(sessGlobalInit(), 0);
  commInitGlobalFuncTable();
  sessInstallSessionObject();
  scInstallSignOnHooks();
  sessInstallSessionControl();
  vsInstallVirtualServer();
}

class CatalogTest : public ::testing::Test {
 protected:
  explicit CatalogTest(const char* folder) : dir_(folder) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InstallSessionLayer());
    TEST_ENABLEVS.on = 1;
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", "NODE1");
    snprintf(opts_.tcpServerAddress, sizeof opts_.tcpServerAddress, "%s", "SNAPRIFTMANAGER");
    snprintf(opts_.vssAltStagingDir, sizeof opts_.vssAltStagingDir, "%s", dir_.path().c_str());
    optionsP = &opts_;
  }
  void TearDown() override {
    EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; })) << "every session thread ended";
    commGlobalTerminate();
    ZccVirtualServer::ccSetServerStarter(nullptr);
    deleteGvsAnchor();
    sessGlobalDestroy();
    TEST_ENABLEVS.on = 0;
    optionsP = nullptr;
  }
  // A session of the node signed on to the catalog, or null (the failure recorded).
  Sess_o* signOn(const char* node = "NODE1") {
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", node);
    Sess_o* s = new_SessionObject(&opts_, 1);
    if (!s) return nullptr;
    const int rc = CheckSession(s, SESS_LOAD_SESSION);
    EXPECT_EQ(rc, 0) << "sign-on of " << node << " to the local catalog";
    if (rc != 0) {
      delete_SessionObject(s);
      return nullptr;
    }
    return s;
  }
  TestTempDir dir_;
  clientOptions opts_;
};

}  // namespace vstest
