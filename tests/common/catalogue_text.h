// The text of a catalogue message with its inserts, as the message functions print it:
// the tests build their expected lines from it instead of writing texts again.
#pragma once

#include <string>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"

namespace testcat {

template <typename... A>
std::string Msg(unsigned n, A... inserts) {
  char* text = nullptr;
  nlMessage(&text, n, inserts...);
  std::string s = text ? text : "<no message>";
  if (text) zorFree(text, __FILE__, __LINE__);
  return s;
}

}  // namespace testcat
