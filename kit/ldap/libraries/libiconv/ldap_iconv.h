/* The iconv-like front end of the LDAP client library's code-page translation, over the
 * library's own copy of the code-set services. */
#ifndef NTXLDAP_ICONV_H
#define NTXLDAP_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ldap_iconv_handle ldap_iconv_handle;

/* 0, or 82 when the handle cannot be made; equal names leave the empty (copying) handle. */
int ldap_iconv_open(ldap_iconv_handle** handle, const char* target, const char* source);
/* Converts what it can and advances the pointers and counts; always 0. */
int ldap_iconv(ldap_iconv_handle* handle, const char** in, size_t* in_left, char** out, size_t* out_left);
void ldap_iconv_close(ldap_iconv_handle* handle);
/* The unit width of the UCS-2 side (2 unless an intermediate holds wider units). */
void ldap_iconv_set_unit_width(ldap_iconv_handle* handle, int width);

/* The code-set services: the operating system's code-set name (normalised). */
int ldap_cs_os_name(char* buffer, size_t size);
/* The normalised name of a code set, as the services look its table up (tests). */
int ldap_cs_table_name(const char* name, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
