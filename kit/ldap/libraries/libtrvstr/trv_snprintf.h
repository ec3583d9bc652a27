/* The LDAP client library's bounded formatter: printf-style formats with positional
 * arguments, parsed and fetched completely before anything is written. */
#ifndef NTXLDAP_TRV_SNPRINTF_H
#define NTXLDAP_TRV_SNPRINTF_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes at most size - 1 bytes and a NUL; returns the full length, or -1. */
int trv_snprintf(char* dst, int size, const char* fmt, ...);
int trv_vsnprintf(char* dst, int size, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#endif
