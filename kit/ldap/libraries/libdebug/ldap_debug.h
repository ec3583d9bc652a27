/* The LDAP client library's debug trace: a process-wide mask of class bits, level words
 * naming a line's level, one line per call under the trace lock, to the file of
 * "LDAP_DEBUG_FILE" or to standard error. */
#ifndef NTXLDAP_DEBUG_H
#define NTXLDAP_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Level words: 0xC8 in the top byte, the level number in the second. */
#define LDAP_TRC_CALL 0xC8010000u
#define LDAP_TRC_IO 0xC8040000u
#define LDAP_TRC_XLATE 0xC8050000u
#define LDAP_TRC_BER 0xC8060000u
#define LDAP_TRC_MUTEX 0xC80B0000u
#define LDAP_TRC_ERROR 0xC8110000u

/* The class bits of level numbers 1 to 19 (index 0 unused). */
extern const uint32_t ldap_debug_level_bits[20];

void ldap_debug_init(void);
int ldap_debug_on(void);
void ldap_debug_printf(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ldap_debug_hexdump(const void* data, int length, const char* title);
void ldap_debug_set_level(int mask);
/* True when the mask has a class bit of the level. */
int ldap_debug_level_on(uint32_t level);

/* Tests: forget the once-initialisation, so that the next ldap_debug_init reads the
 * environment again (closes a trace file). */
void ldap_debug_reset_for_tests(void);

/* One trace site: tests the mask before it prepares any argument. */
#define LDAP_TRACE(level, ...)                           \
  do {                                                   \
    if (ldap_debug_on()) ldap_debug_printf(level, __VA_ARGS__); \
  } while (0)

#ifdef __cplusplus
}
#endif

#endif
