// The plug-in's load-time state.  Loading libntx8drld_64 constructs its own core-library
// global object, then LDAPGlobal, whose first instance registers libraryFunction under
// "ntx8drld"; unloading destroys them in the reverse order, and the last LDAPGlobal
// removes every record of the entry.
#pragma once

class LDAPGlobal {
 public:
  LDAPGlobal();
  ~LDAPGlobal();
  LDAPGlobal(const LDAPGlobal&) = delete;
  LDAPGlobal& operator=(const LDAPGlobal&) = delete;

  static void init();
  static void fini();

  // The entry: a null argument throws NTXDIRException 571002 "args cannot be NULL", a
  // descriptor that is no NTXDIRConnectInfo::LDAP 571002 "args is invalid"; otherwise a
  // new LDAPDIRManager over a copy of the descriptor, or the constructor's exception.
  static void* libraryFunction(void* args);

  static long long instanceCount;
};

extern "C" {
// The resolved path of the plug-in's file, from malloc (the caller frees it), or null.
char* ntxdrld_loaded_from();
}
