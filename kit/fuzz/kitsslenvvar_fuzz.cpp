// The NTX_ variable reader: the input's first byte picks a variable of the table, the
// rest is its value.  Exactly the rows of that variable may reach the attribute
// calls, each through the call its row names, with a value its row allows.
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/ssl/ntx_envvar.h"

namespace {

std::string g_name;
std::string g_value;

const char* getter(const char* name) { return g_name == name ? g_value.c_str() : nullptr; }

class CheckingSink : public SSLEnvVarSink {
 public:
  std::size_t calls = 0;
  void check(SSLAttrCall call, int attribute, int value) {
    ++calls;
    for (const SSLEnvVarRow& row : ssl_envVarTable()) {
      if (g_name != row.variable || row.call != call || row.attribute != attribute) continue;
      switch (row.kind) {
        case SSLEnvVarKind::Present:
          if (value == row.value) return;
          break;
        case SSLEnvVarKind::Number:
          if (value >= row.minimum && value == ssl_envNumber(g_value.c_str())) return;
          break;
        case SSLEnvVarKind::Switch:
          for (const SSLEnvWord* w = row.words; w->word; ++w)
            if (w->value == value && g_value == w->word) return;
          break;
        case SSLEnvVarKind::Text:
          break;
      }
    }
    __builtin_trap();
  }
  int setBuffer(int attribute, const char* text) override {
    ++calls;
    if (std::strcmp(text, g_value.c_str()) != 0) __builtin_trap();
    for (const SSLEnvVarRow& row : ssl_envVarTable())
      if (g_name == row.variable && row.kind == SSLEnvVarKind::Text && row.attribute == attribute) return 0;
    __builtin_trap();
  }
  int setNumeric(int attribute, int value) override { check(SSLAttrCall::Numeric, attribute, value); return 0; }
  int setEnum(int attribute, int value) override { check(SSLAttrCall::Enum, attribute, value); return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const auto table = ssl_envVarTable();
  g_name = table[data[0] % table.size()].variable;
  // A process environment value ends at its first zero byte.
  g_value.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  g_value.resize(std::strlen(g_value.c_str()));
  CheckingSink sink;
  const std::size_t applied = ssl_applyEnvVars(sink, &getter);
  if (applied != sink.calls || applied > 1) __builtin_trap();
  return 0;
}
