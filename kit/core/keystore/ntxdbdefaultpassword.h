// The password that stands in for an empty key-database password: the key database
// file plug-in keys the file hashes of a database created or opened without a password
// with it, so a database created with an empty password opens with an empty one.  A
// setting of the process: the built-in default is the kit's 10-byte default password
// (raw bytes, not text); an installation may choose another before it opens any
// database.  Never traced; read copies are marked sensitive.
#pragma once

#include "kit/core/runtime/ntxbuffer.h"

class NTXDBDefaultPassword {
 public:
  static NTXBuffer get();
  // Replaces the value for the process; an empty buffer restores the built-in one.
  static void set(const NTXBuffer& value);
};
