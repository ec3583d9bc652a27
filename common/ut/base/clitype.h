// The kind of client program, set at start and handed to the message system, the
// trace facility and the common start-up.
#pragma once

enum cliType_t : int {
  ctCLBackup = 0,    // command-line client
  ctCLAdmin = 1,     // administrative client
  ctGUIBackup = 2,
  ctODBCDriver = 3,
  ctCLAPI = 4,       // API library
  ctCLSpaceMGT = 5,
  ctDICAD = 6,       // acceptor daemon
  ctDIWebClien = 7,
  ctJBBDaemon = 8,
  ctUtlAppl = 9,
  ctCLUtlAppl = 10,
  ctGUIUtlAppl = 11,
  ctDIJavaGUI = 12,
};

// The running program's kind, set by the common start-up.
extern cliType_t cliTypeGlobal;
