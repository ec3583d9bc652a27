// The entry and exit lines of the options document's saves, reads and panels.
#pragma once

#include <string>

#include "common/ut/trace.h"

class DOptEnterExit {
 public:
  // what: "Class::Operation"; name: the element, or null for a panel operation.
  DOptEnterExit(const char* file, int line, const char* what, const std::string* name)
      : file_(file), line_(line), what_(what) {
    if (name)
      TRACE_VA(TR_ENTER, file_, line_, "=========> Entering %s(): %s\n", what_, name->c_str());
    else
      TRACE_VA(TR_ENTER, file_, line_, "=========> Entering %s()\n", what_);
  }
  ~DOptEnterExit() { TRACE_VA(TR_ENTER, file_, line_, "<========= Exiting %s()\n", what_); }
  DOptEnterExit(const DOptEnterExit&) = delete;
  DOptEnterExit& operator=(const DOptEnterExit&) = delete;

 private:
  const char* file_;
  int line_;
  const char* what_;
};

// The lines of the enclosing operation; name is an element name or null.
#define DOPT_ENTER_EXIT(what, name) const DOptEnterExit doptEnterExit_(trSrcFile, __LINE__, what, name)
