// The environment helpers.
#include "common/ut/envvars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/mem/zormem.h"
#include "common/ut/trace.h"

// Keeps heap copies of selected environment variables in global pointers, loaded and released
// through a table that pairs each name with its pointer. Separate helpers read one variable into a
// caller's buffer and set one for the process. Setting a variable does not refresh the global
// copies; only another load does.
char* envZOR_LOG = nullptr;
char* envZOR_DIR = nullptr;
char* envZOR_CONFIG = nullptr;
char* envLANG = nullptr;
char* envZORI_LOG = nullptr;
char* envZORI_DIR = nullptr;
char* envZORI_CONFIG = nullptr;
char* envODBC_CONFIG = nullptr;
char* envODBC_DIR = nullptr;
char* envODBC_LOG = nullptr;
char* envSAGUI = nullptr;
char* envZOR_CDP = nullptr;

// The empty name ends the table: the loops stop there before reaching its null varValue.
envVarListEntry envVarList[] = {
    {"ZOR_LOG", &envZOR_LOG},         {"ZOR_DIR", &envZOR_DIR},
    {"ZOR_CONFIG", &envZOR_CONFIG},   {"LANG", &envLANG},
    {"ZORI_LOG", &envZORI_LOG},       {"ZORI_DIR", &envZORI_DIR},
    {"ZORI_CONFIG", &envZORI_CONFIG}, {"ZORODBC_CONFIG", &envODBC_CONFIG},
    {"ZORODBC_DIR", &envODBC_DIR},    {"ZORODBC_LOG", &envODBC_LOG},
    {"ZORG_DIR", &envSAGUI},          {"ZOR_CDP", &envZOR_CDP},
    {"", nullptr},
};

// Calling this again frees and replaces each copy, so pointers saved from the globals earlier
// become invalid. An unset variable or a failed allocation leaves null.
void euGetEnvironment(envVarListEntry* table) {
  if (!table) table = envVarList;
  for (int i = 0; table[i].varName[0]; ++i) {
    // These pick folders, files and the catalogue language: a set-uid process
    // does not take them from its caller.
    const char* v = secure_getenv(table[i].varName);
    char* copy = nullptr;
    if (v) {
      size_t n = std::strlen(v);
      size_t from = 0;
      // Strips one matching outer pair: "abc" with its quotes has n = 5 and becomes from = 1, n =
      // 3. The length test keeps a lone quote from matching itself and n from wrapping.
      if (n >= 2 && (v[0] == '"' || v[0] == '\'') && v[n - 1] == v[0]) {
        from = 1;
        n -= 2;
      }
      copy = static_cast<char*>(zorMalloc(n + 1, trSrcFile, __LINE__));
      if (copy) {
        std::memcpy(copy, v + from, n);
        copy[n] = '\0';
      }
    }
    if (*table[i].varValue) zorFree(*table[i].varValue, trSrcFile, __LINE__);
    *table[i].varValue = copy;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "vars[%d].varName: %s, vars[%d].varValue: \"%s\"\n", i,
             table[i].varName, i, copy ? copy : "NULL");
  }
}

void euFreeEnvironment(envVarListEntry* table) {
  if (!table) table = envVarList;
  for (int i = 0; table[i].varName[0]; ++i) {
    if (*table[i].varValue) zorFree(*table[i].varValue, trSrcFile, __LINE__);
    *table[i].varValue = nullptr;
  }
}

int psGetEnvVariable(const char* name, char* buffer, unsigned size) {
  if (!name || !*name || !buffer || size == 0) return 0;
  const char* v = std::getenv(name);
  // The terminator must fit too: size 4 takes three characters. Longer values are refused, not
  // truncated.
  if (!v || std::strlen(v) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  std::strcpy(buffer, v);
  return 1;
}

namespace {
std::mutex gPutMutex;
std::map<std::string, char*>& putTexts() {
  static std::map<std::string, char*> texts;
  return texts;
}
}  // namespace

int psPutEnvVariable(const char* name, const char* value) {
  if (!name || !*name) return 0;
  if (!value) value = "";
  // The 2 covers the equals sign and the terminator.
  size_t n = std::strlen(name) + std::strlen(value) + 2;
  char* text = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (!text) return 0;
  std::snprintf(text, n, "%s=%s", name, value);
  // Held across putenv and the map update, so the recorded text stays the one the environment
  // points to.
  std::lock_guard<std::mutex> g(gPutMutex);
  if (putenv(text) != 0) {
    zorFree(text, trSrcFile, __LINE__);
    return 0;
  }
  // The environment keeps a pointer to the text: the previous one for this name
  // is no longer referenced once the new one is in.
  char*& slot = putTexts()[name];
  if (slot) zorFree(slot, trSrcFile, __LINE__);
  slot = text;
  return 1;
}
