/* Environment access under the system-call lock. */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

int ldap_is_setuid(void) { return getauxval(AT_SECURE) != 0; }

char* ldap_getenv(const char* name) {
  if (!name || !*name) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_getenv: varname == %s\n", name ? "\"\"" : "NULL");
    return NULL;
  }
  if (lock_syscall_mutex() != 0) return NULL;
  const char* v = getenv(name);
  char* copy = NULL;
  if (v) {
    copy = strdup(v);
    if (!copy) LDAP_TRACE(LDAP_TRC_ERROR, "Error - ldap_getenv: strdup failed for %s value\n", name);
  }
  unlock_syscall_mutex();
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_getenv: %s=%s\n", name, copy ? copy : "NULL");
  return copy;
}

char* ldap_getenv_path(const char* name) {
  /* A set-uid program takes no file or folder from its caller's environment. */
  if (ldap_is_setuid()) return NULL;
  return ldap_getenv(name);
}

int ldap_chkenv(const char* name) {
  if (!name || !*name) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_chkenv: varname == %s\n", name ? "\"\"" : "NULL");
    return 0;
  }
  if (lock_syscall_mutex() != 0) return 0;
  const char* v = getenv(name);
  int result = v ? (int)strlen(v) + 1 : 0;
  unlock_syscall_mutex();
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_chkenv: environment variable \"%s\" %s\n", name, v ? "is set" : "is NOT set");
  return result;
}

int ldap_putenv(char* string) {
  if (!string || !*string) {
    LDAP_TRACE(LDAP_TRC_ERROR, "Error - ldap_putenv: invalid input\n");
    return 0;
  }
  if (lock_syscall_mutex() != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "Error - ldap_putenv: lock failed\n");
    return 0;
  }
  int rc = putenv(string);
  int err = errno;
  unlock_syscall_mutex();
  if (rc == -1)
    LDAP_TRACE(LDAP_TRC_ERROR, "Error - ldap_putenv: putenv failed for %s, errno=%d\n", string, err);
  else
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_putenv: %s\n", string);
  return rc;
}

static char* upper_slash_copy(const char* s) {
  char* c = strdup(s);
  if (!c) return NULL;
  for (char* p = c; *p; ++p) {
    if (*p == '\\')
      *p = '/';
    else
      *p = (char)toupper((unsigned char)*p);
  }
  return c;
}

int ldap_env_list_contains(char sep, const char* list, const char* value) {
  if (!list || !value) return 0;
  char* l = upper_slash_copy(list);
  char* v = upper_slash_copy(value);
  int found = 0;
  if (l && v && *v) {
    size_t n = strlen(v);
    for (char* at = strstr(l, v); at; at = strstr(at + 1, v)) {
      int starts = at == l || at[-1] == sep;
      char after = at[n];
      int ends = after == 0 || after == sep || isspace((unsigned char)after);
      if (starts && ends) {
        found = 1;
        break;
      }
    }
  }
  free(l);
  free(v);
  return found;
}

int ldap_change_env_var(const char* name, char sep, const char* value) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_change_env_var: env=%s\n", name ? name : "NULL");
  if (!name || !*name || !value || !*value) return LDAP_PARAM_ERROR;
  char* current = ldap_getenv(name);
  if (current) {
    /* A copy that cannot be made answers "present": nothing changes. */
    char* probe_l = strdup(current);
    char* probe_v = strdup(value);
    int cannot = !probe_l || !probe_v;
    free(probe_l);
    free(probe_v);
    if (cannot || ldap_env_list_contains(sep, current, value)) {
      free(current);
      return 0;
    }
  }
  size_t size = strlen(name) + (current ? strlen(current) : 0) + strlen(value) + 8;
  char* s = calloc(1, size);
  if (!s) {
    free(current);
    return LDAP_NO_MEMORY;
  }
  if (!current || !*current)
    trv_snprintf(s, (int)size, "%s=%s", name, value);
  else
    trv_snprintf(s, (int)size, "%s=%s%c%s", name, value, sep, current);
  int rc = ldap_putenv(s);
  free(current);
  if (rc != 0) {
    free(s);
    return LDAP_PARAM_ERROR;
  }
  return 0;
}
