/* The debug trace: the mask, the level test, the line writer and the boxed hex dump. */
#include "kit/ldap/libraries/libdebug/ldap_debug.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

const uint32_t ldap_debug_level_bits[20] = {0,      0x0001, 0x0002, 0x0004, 0x0008, 0x0009, 0x0010,
                                            0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800,
                                            0x1000, 0x2000, 0x4000, 0x8000, 0x9000, 0xFFFF};

static int ldap_debug_mask = 0;
static int ldap_debug_timestamps = 1;
static char* ldap_debug_file_name = NULL;
static FILE* ldap_debug_stream = NULL;
static pthread_mutex_t ldap_debug_lock = PTHREAD_MUTEX_INITIALIZER;
/* The once-initialisation; a flag under its own lock, so tests can run it again. */
static pthread_mutex_t ldap_debug_once_lock = PTHREAD_MUTEX_INITIALIZER;
static int ldap_debug_once_done = 0;

/* The text of LDAP_DEBUG: optionally '-' or "0x", then decimal digits only.  "0x" gives
 * no meaning to what follows: the digits are read as decimal. */
static int parse_debug_value(const char* text, int* mask) {
  const char* p = text;
  int negative = 0;
  if (*p == '-') {
    negative = 1;
    ++p;
  } else if (p[0] == '0' && p[1] == 'x') {
    p += 2;
  }
  if (*p == 0 && p == text) return 0; /* empty */
  uint32_t value = 0;
  for (const char* q = p; *q; ++q) {
    if (*q < '0' || *q > '9') return 0;
    value = value * 10u + (uint32_t)(*q - '0');
  }
  *mask = negative ? (int)(0u - value) : (int)value;
  return 1;
}

static FILE* open_trace_file(const char* name) {
  /* Created 0600, never through a link, and only a regular file is written: the trace
   * holds the names and entries a session reads, which a file open to every user would
   * show them, and a link planted under the name would make a process run by root append
   * to whatever file the link names. */
  int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NULL;
  }
  FILE* f = fdopen(fd, "a");
  if (!f) close(fd);
  return f;
}

static void ldap_debug_once(void) {
  char* name = ldap_getenv_path("LDAP_DEBUG_FILE");
  if (name) {
    ldap_debug_file_name = name;
    ldap_debug_stream = open_trace_file(name);
  }
  char* value = ldap_getenv("LDAP_DEBUG");
  if (value) {
    int mask = 0;
    if (!parse_debug_value(value, &mask)) mask = 0;
    __atomic_store_n(&ldap_debug_mask, mask, __ATOMIC_RELAXED);
    free(value);
  }
}

void ldap_debug_init(void) {
  pthread_mutex_lock(&ldap_debug_once_lock);
  if (!ldap_debug_once_done) {
    ldap_debug_once_done = 1;
    ldap_debug_once();
  }
  pthread_mutex_unlock(&ldap_debug_once_lock);
  char* t = ldap_getenv("LDAP_DEBUG_TIME");
  if (t) {
    if (strcmp(t, "FALSE") == 0) __atomic_store_n(&ldap_debug_timestamps, 0, __ATOMIC_RELAXED);
    free(t);
  }
}

void ldap_debug_reset_for_tests(void) {
  pthread_mutex_lock(&ldap_debug_once_lock);
  ldap_debug_once_done = 0;
  pthread_mutex_lock(&ldap_debug_lock);
  if (ldap_debug_stream) fclose(ldap_debug_stream);
  ldap_debug_stream = NULL;
  free(ldap_debug_file_name);
  ldap_debug_file_name = NULL;
  __atomic_store_n(&ldap_debug_mask, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&ldap_debug_timestamps, 1, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&ldap_debug_lock);
  pthread_mutex_unlock(&ldap_debug_once_lock);
}

int ldap_debug_on(void) { return __atomic_load_n(&ldap_debug_mask, __ATOMIC_RELAXED); }

void ldap_debug_set_level(int mask) { __atomic_store_n(&ldap_debug_mask, mask, __ATOMIC_RELAXED); }

int ldap_debug_level_on(uint32_t level) {
  unsigned n = (level >> 16) & 0xFFu;
  if (n < 1 || n > 19) return 0;
  return ((uint32_t)ldap_debug_on() & ldap_debug_level_bits[n]) != 0;
}

static FILE* trace_output(void) { return ldap_debug_file_name && ldap_debug_stream ? ldap_debug_stream : stderr; }

void ldap_debug_printf(uint32_t level, const char* fmt, ...) {
  if (!ldap_debug_level_on(level)) return;
  pthread_mutex_lock(&ldap_debug_lock);
  uint32_t tid = ldap_thread_self();
  char stamp[15];
  memset(stamp, 0, sizeof stamp);
  int stamps = __atomic_load_n(&ldap_debug_timestamps, __ATOMIC_RELAXED);
  if (stamps) {
    time_t now = time(NULL);
    struct tm tm;
    gmtime_r(&now, &tm);
    snprintf(stamp, sizeof stamp, "%.3d:%.2d:%.2d:%.2d", tm.tm_yday % 1000, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  FILE* out = trace_output();
  if (strlen(fmt) > 5) {
    if (stamps) fprintf(out, "%s ", stamp);
    fprintf(out, "T%d ", (int)tid);
  }
  va_list ap;
  va_start(ap, fmt);
  vfprintf(out, fmt, ap);
  va_end(ap);
  fflush(out);
  pthread_mutex_unlock(&ldap_debug_lock);
}

#define DUMP_WIDTH 59

static void dump_line(FILE* out, uint32_t tid, const char* text) { fprintf(out, "T%d:\t%.*s\n", (int)tid, DUMP_WIDTH, text); }

static void border(char* line) {
  memset(line, '-', DUMP_WIDTH);
  line[0] = '+';
  line[DUMP_WIDTH - 1] = '+';
  line[DUMP_WIDTH] = 0;
}

static void blank_row(char* line) {
  memset(line, ' ', DUMP_WIDTH);
  line[DUMP_WIDTH] = 0;
}

static const char kHex[] = "0123456789ABCDEF";

static void put_hex(char* at, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = kHex[value & 0xF];
    value >>= 4;
  }
}

void ldap_debug_hexdump(const void* data, int length, const char* title) {
  char line[DUMP_WIDTH + 1];
  pthread_mutex_lock(&ldap_debug_lock);
  FILE* out = trace_output();
  uint32_t tid = ldap_thread_self();
  if (title && *title) {
    border(line);
    dump_line(out, tid, line);
    blank_row(line);
    line[0] = '|';
    line[DUMP_WIDTH - 1] = '|';
    size_t n = strlen(title);
    if (n > 57) n = 57;
    memcpy(line + 1 + (57 - n) / 2, title, n);
    dump_line(out, tid, line);
  }
  border(line);
  dump_line(out, tid, line);
  blank_row(line);
  line[0] = line[5] = line[41] = line[58] = '|';
  memcpy(line + 1, "OSet", 4);
  memcpy(line + 7, "Address = ", 10);
  put_hex(line + 17, (uint32_t)(uintptr_t)data, 8);
  memcpy(line + 27, "Length = ", 9);
  put_hex(line + 36, (uint32_t)length & 0xFFFFu, 4);
  memcpy(line + 47, "ASCII", 5);
  dump_line(out, tid, line);
  border(line);
  dump_line(out, tid, line);
  /* Rows cover the length's low 16 bits read as a signed number, when that is positive:
   * the header's four digits and the row offsets then always agree.  A negative length
   * never reads the data. */
  const int16_t rows_length = (int16_t)(uint16_t)((uint32_t)length & 0xFFFFu);
  if (data && length > 0 && rows_length > 0) {
    const unsigned char* p = (const unsigned char*)data;
    size_t count = (size_t)rows_length;
    for (size_t off = 0; off < count; off += 16) {
      blank_row(line);
      line[0] = line[5] = line[41] = line[58] = '|';
      put_hex(line + 1, (uint32_t)off & 0xFFFFu, 4);
      for (int i = 0; i < 16 && off + (size_t)i < count; ++i) {
        unsigned char b = p[off + i];
        int col = 6 + 2 * i + i / 4;
        line[col] = kHex[b >> 4];
        line[col + 1] = kHex[b & 0xF];
        line[42 + i] = (b >= 0x20 && b <= 0x7E && b != 0x5E) ? (char)b : '.';
      }
      dump_line(out, tid, line);
    }
    border(line);
    dump_line(out, tid, line);
  }
  fflush(out);
  pthread_mutex_unlock(&ldap_debug_lock);
}

/* Unloading the library (the directory plug-in unloads it with its client) closes the
 * trace file and frees its name, which nothing could reach any more. */
__attribute__((destructor)) static void ldap_debug_close_at_unload(void) { ldap_debug_reset_for_tests(); }
