// The notice for a file the session's user may not read.
#pragma once

class Sess_o;
struct fileSpec_t;

// Reports an object that could not be read (message 14007 on standard output), unless
// the session runs for an owner who may not use the password file.
void psHandlePermissionDenied(Sess_o* sess, fileSpec_t* name);
