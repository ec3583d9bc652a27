// Helpers of the option tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/opt/optstore.h"

namespace opttest {

// Validates one keyword and value through the option object (source 0x80 unless given).
inline int check(clientOptions& o, const char* keyword, const char* value, int store = 1, uint16_t source = 0x80) {
  char token[1300];
  strncpy(token, keyword, sizeof token - 1);
  token[sizeof token - 1] = '\0';
  if (source == 0x80) return o.ValidateOption(value ? const_cast<char*>(value) : nullptr, token, store);
  int id = o.optionObject::optGetOptionId(token);
  if (id < 0) id = -id;
  return o.optValidateOption2(value, token, 0, store, source, id);
}

// The names of a domain list, in order.
inline std::vector<std::string> names(const DomainEntryList* l) {
  std::vector<std::string> v;
  for (; l; l = l->next) v.emplace_back(l->name);
  return v;
}

}  // namespace opttest
