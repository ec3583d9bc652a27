// Test flags: the table, setting flags from a list, and the two printouts.
#include "common/ut/testflag.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/mem/mempool.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"

// Keeps the named test switches: one global record per flag and a table pairing each record with
// its name, both generated from testflags.inc so that they stay in step. trProcTestFlags cuts a
// list into tokens, checks the value after a colon, finds the record through the table and fills
// it with setFlag; readers such as poolTableGrowth then test the record directly. The printouts
// and trClearTestFlags walk the table up to its null name. No lock is taken here around the shared
// records.
#define TEST_FLAG(name, rec) TestFlag rec = {0, 0, nullptr};
#include "common/ut/testflags.inc"
#undef TEST_FLAG

TestClass TestClassTable[] = {
#define TEST_FLAG(name, rec) {name, &rec},
#include "common/ut/testflags.inc"
#undef TEST_FLAG
    {nullptr, nullptr},
};

namespace {

// The memory pools' table grows by the MEMPOOLSIZE value while the flag is set.
int poolTableGrowth() { return TEST_MEMPOOLSIZE.on ? TEST_MEMPOOLSIZE.value : 0; }
// Runs while the program's static objects are built. It hands over the function rather than a
// number, so each call reads the flag as it is at that moment.
struct PoolGrowthInstall {
  PoolGrowthInstall() { mpSetGrowthSetting(poolTableGrowth); }
} gPoolGrowthInstall;

struct InstrClass {
  const char* name;
  int bit;
};
const InstrClass kInstrClasses[] = {
    {"DETAIL", TEST_INSTR_DETAIL}, {"API", TEST_INSTR_API}, {"DBOPS", TEST_INSTR_DBOPS}};

// Replaces the whole record, so a flag named again without a value loses its old number and text.
// The new text is copied before the old one is freed, so text may even point at f->text. If strdup
// fails, the flag is on with a null text.
void setFlag(TestFlag* f, int value, const char* text) {
  char* copy = text ? strdup(text) : nullptr;
  free(f->text);
  f->on = 1;
  f->value = value;
  f->text = copy;
}

// "DETAIL/API/..." -> bits; -1 for an unknown class.
int instrBits(const char* v) {
  int bits = 0;
  while (true) {
    const char* end = strchr(v, '/');
    size_t n = end ? static_cast<size_t>(end - v) : strlen(v);
    bool found = false;
    // The lengths must agree, so "AP" does not match "API"; case is ignored. "detail/dbops" gives
    // 1 | 4 = 5, while the empty part after the slash in "API/" matches nothing and gives -1.
    for (const InstrClass& c : kInstrClasses)
      if (strlen(c.name) == n && strncasecmp(c.name, v, n) == 0) {
        bits |= c.bit;
        found = true;
      }
    if (!found) return -1;
    if (!end) return bits;
    v = end + 1;
  }
}

// A decimal number with nothing after its digits; false otherwise.
bool parseNumber(const char* v, int* out) {
  // strtol would skip leading blanks and take a sign; this test refuses both, and an empty value
  // too.
  if (!(v[0] >= '0' && v[0] <= '9')) return false;
  errno = 0;
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  // ERANGE catches what a long cannot hold, the comparison what a 64-bit long holds but an int
  // does not, such as 2147483648.
  if (*end || errno == ERANGE || n > 2147483647L) return false;
  *out = static_cast<int>(n);
  return true;
}

// "\"text\"" -> text; false when the quotes are malformed.
bool parseQuoted(const char* v, char* out, size_t size) {
  size_t len = strlen(v);
  // The caller has already seen the opening quote. The length test keeps a lone quote from
  // counting as both the opening and the closing one.
  if (len < 2 || v[len - 1] != '"') return false;
  size_t n = len - 2;
  if (memchr(v + 1, '"', n)) return false;
  if (n >= size) return false;
  memcpy(out, v + 1, n);
  out[n] = '\0';
  return true;
}

TestFlag* findFlag(TestClass* table, const char* name) {
  for (TestClass* c = table; c->name; ++c)
    if (strcmp(c->name, name) == 0) return c->flag;
  return nullptr;
}

}  // namespace

void trClearTestFlags() {
  for (TestClass* c = TestClassTable; c->name; ++c) {
    free(c->flag->text);
    *c->flag = TestFlag{0, 0, nullptr};
  }
}

int trProcTestFlags(const char* list, TestClass* table) {
  int saved = errno;
  char tok[TR_TOKEN_MAX + 1];
  char text[TR_TOKEN_MAX + 1];
  const char* p = list;
  int rc = 0;
  while (true) {
    bool bad = false;
    p = trNextToken(p, tok, true, &bad);
    if (!p) break;
    if (bad) {
      rc = -1;
      break;
    }
    int value = 0;
    const char* txt = nullptr;
    char* colon = strchr(tok, ':');
    if (colon) {
      *colon = '\0';
      const char* v = colon + 1;
      // The colon is now a terminator, so only the name is upper-cased and a quoted text keeps its
      // case.
      trUpper(tok);
      if (strcmp(tok, "INSTRUMENT") == 0) {
        value = instrBits(v);
        if (value < 0) {
          rc = -1;
          break;
        }
      } else if (v[0] == '"') {
        if (!parseQuoted(v, text, sizeof text)) {
          rc = -1;
          break;
        }
        txt = text;
      } else if (!parseNumber(v, &value)) {
        rc = -1;
        break;
      }
    } else {
      trUpper(tok);
    }
    if (strcmp(tok, "ALL") == 0) {
      for (TestClass* c = table; c->name; ++c) setFlag(c->flag, value, txt);
      continue;
    }
    TestFlag* f = findFlag(table, tok);
    if (!f) {
      rc = -1;
      break;
    }
    setFlag(f, value, txt);
    // Tested after each single flag, so a later token that switches TEST_SHOWALLCONSISTENTRC on is
    // undone at once. The table is compared because these records belong to the global one.
    if (table == TestClassTable && TEST_DISABLECONSISTENTRC.on) {
      TEST_IGNOREPRESCHEDULECMD.on = 1;
      TEST_IGNOREPOSTSCHEDULECMD.on = 1;
      TEST_SHOWALLCONSISTENTRC.on = 0;
    }
  }
  errno = saved;
  return rc;
}

int trProcTestFlags(const char* list) { return trProcTestFlags(list, TestClassTable); }

int trQueryTestFlags() {
  printf("Test Class Table:\n");
  for (TestClass* c = TestClassTable; c->name; ++c)
    printf("%s%s", c == TestClassTable ? "" : ", ", c->name);
  printf("\n");
  fflush(stdout);
  return 0;
}

int trPrintEnabledTestFlags() {
  if (!trCanOutPut()) return 0;
  trPrintf(trSrcFile, __LINE__, "Current testflags enabled: \n");
  for (TestClass* c = TestClassTable; c->name; ++c) {
    const TestFlag* f = c->flag;
    if (f->on != 1) continue;
    if (f == &TEST_INSTRUMENT) {
      char names[100];
      size_t n = 0;
      names[0] = '\0';
      // A value of 5 gives "DETAIL DBOPS ", each name followed by a blank.
      for (const InstrClass& ic : kInstrClasses) {
        if (!(f->value & ic.bit)) continue;
        size_t len = strlen(ic.name) + 1;
        if (n + len > sizeof names - 1) {
          // The name that does not fit is cut and ends the list.
          size_t room = sizeof names - 1 - n;
          memcpy(names + n, ic.name, room);
          n += room;
          break;
        }
        memcpy(names + n, ic.name, len - 1);
        names[n + len - 1] = ' ';
        n += len;
      }
      names[n] = '\0';
      trPrint("%s:%s\n", c->name, names);
    } else if (f->value != 0) {
      trPrint("%s:%d\n", c->name, f->value);
    } else if (f->text) {
      trPrint("%s:%s\n", c->name, f->text);
    } else {
      trPrint("%s\n", c->name);
    }
  }
  return 0;
}
