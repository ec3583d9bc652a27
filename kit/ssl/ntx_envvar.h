// Library start-up helpers and the NTX_ environment variables.
#pragma once

#include <cstddef>
#include <span>

// The canonical absolute path of the file that holds this library's code (a heap
// copy from ntx_malloc, the caller frees it with ntx_free), or null.  No path length
// limit of our own: realpath allocates.
char* sslLibraryLoadedFrom();

// How a variable's value is read.
enum class SSLEnvVarKind {
  Present,  // set at all (even empty): the row's value
  Text,     // the value as a NUL-terminated text
  Number,   // a decimal integer (ssl_envNumber), kept when at least the row's minimum
  Switch,   // one of the row's exact words; any other value is ignored
};

// Which attribute call a row goes through.
enum class SSLAttrCall { Buffer, Numeric, Enum };

struct SSLEnvWord {
  const char* word;  // null ends the list
  int value;
};

struct SSLEnvVarRow {
  const char* variable;
  SSLEnvVarKind kind;
  SSLAttrCall call;
  int attribute;
  int value;    // Present: the value set
  int minimum;  // Number: smaller values are ignored
  SSLEnvWord words[5];
};

// The variables in the order they are applied.
std::span<const SSLEnvVarRow> ssl_envVarTable();

// Leading blanks, an optional sign, then digits up to the first other character;
// 0 when no digit follows.  Saturates at the int range instead of overflowing.
int ssl_envNumber(const char* text);

// Where the reader sends what it found; results are the attribute calls' and are
// ignored by the reader.
class SSLEnvVarSink {
 public:
  virtual ~SSLEnvVarSink() = default;
  virtual int setBuffer(int attribute, const char* text) = 0;
  virtual int setNumeric(int attribute, int value) = 0;
  virtual int setEnum(int attribute, int value) = 0;
};

// Reads a variable; secure_getenv by default, so a set-user-id or set-group-id
// process ignores the variables (they carry passwords and file names).
using SSLEnvGetter = const char* (*)(const char* name);
const char* ssl_secureGetenv(const char* name);

// Applies every row whose variable is set, in table order.  Returns how many rows
// reached the sink.
std::size_t ssl_applyEnvVars(SSLEnvVarSink& sink, SSLEnvGetter getter = &ssl_secureGetenv);
