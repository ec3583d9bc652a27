// The client's side of a sign-on to the stand-in storage server: the message catalogue and
// the options of node NODE1 at server STANDIN on loopback.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/ut/base/clitype.h"
#include "tests/common/catalogue_open.h"

namespace standintest {

// Loads the catalogue once per process from ZOR_NLS_DIR (a fatal failure when it cannot),
// and again when a test has ended the message system since.
inline void LoadCatalogueOnce() {
  static bool loaded = false;
  if (loaded && getNlsGlobalObjectHandle()) return;
  setenv("LANG", "C", 1);
  ASSERT_EQ(testcat::OpenCatalogueOnce(ctCLBackup), 0);
  loaded = true;
}

// Node NODE1 at server STANDIN, 127.0.0.1 over TCP, language EN_US, password prompted.
inline void StandinOptions(clientOptions* o) {
  snprintf(o->nodeName, sizeof o->nodeName, "NODE1");
  snprintf(o->serverName, sizeof o->serverName, "STANDIN");
  snprintf(o->tcpServerAddress, sizeof o->tcpServerAddress, "127.0.0.1");
  snprintf(o->language, sizeof o->language, "EN_US");
  o->commMethod = 1;
  o->passwordAccess = 0;
}

}  // namespace standintest
