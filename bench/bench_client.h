// The client side of the benchmarks that sign on to the stand-in: the message catalogue,
// the session layer, and the options of node BENCH (password benchpw) on loopback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "tests/common/catalogue_open.h"

namespace benchclient {

// The catalogue from ZOR_NLS_DIR and the session layer: 0, 3 or 4.
inline int InitClient() {
  setenv("LANG", "C", 1);
  if (testcat::OpenCatalogueOnce(ctCLBackup) != 0) return 3;
  if (sessGlobalInit() != 0) return 4;
  scInstallSignOnHooks();
  sessInstallSessionControl();
  sessInstallSessionObject();
  return 0;
}

// Node BENCH at server STANDIN, 127.0.0.1:port over TCP, the password given.
inline void BenchOptions(clientOptions* o, uint16_t port) {
  snprintf(o->nodeName, sizeof o->nodeName, "BENCH");
  snprintf(o->serverName, sizeof o->serverName, "STANDIN");
  snprintf(o->tcpServerAddress, sizeof o->tcpServerAddress, "127.0.0.1");
  snprintf(o->language, sizeof o->language, "EN_US");
  snprintf(o->password, sizeof o->password, "benchpw");
  o->commMethod = 1;
  o->passwordAccess = 0;
  o->tcpPort = port;
}

}  // namespace benchclient
