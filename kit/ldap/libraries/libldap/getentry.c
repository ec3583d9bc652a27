/* Entries, attributes and values of a search result, read in place through header copies. */
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Walks a result chain and decodes names and values out of the entries' BER buffers. Each public
   call that takes a session runs between ldap_start_operation and ldap_end_operation, which keeps
   ld_active_ops above zero so that ldap_unbind waits for it. A failed start returns at once,
   because there is no count to give back. Decoding moves the cursor of a header copy, never the
   entry's own, so an entry can be read repeatedly. */
#define ATTR_NAME_SIZE 401

LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* res) {
  if (ldap_start_operation(ld) != 0) return NULL;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  LDAPMessage* m = res;
  while (m && m->lm_msgtype != LDAP_RES_SEARCH_ENTRY) m = m->lm_next;
  ldap_end_operation(ld);
  return m;
}

LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry) {
  if (ldap_start_operation(ld) != 0) return NULL;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  /* The search starts after entry, so passing back each returned entry moves forward. The result
     is a link of the same chain, not a copy. */
  LDAPMessage* m = entry ? entry->lm_next : NULL;
  while (m && m->lm_msgtype != LDAP_RES_SEARCH_ENTRY) m = m->lm_next;
  ldap_end_operation(ld);
  return m;
}

int ldap_count_entries(LDAP* ld, LDAPMessage* res) {
  /* -1 tells a refused handle from a chain with no entries, which gives 0. */
  if (ldap_start_operation(ld) != 0) return -1;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  int n = 0;
  for (LDAPMessage* m = res; m; m = m->lm_next)
    if (m->lm_msgtype == LDAP_RES_SEARCH_ENTRY) ++n;
  ldap_end_operation(ld);
  return n;
}

char* ldap_get_dn(LDAP* ld, LDAPMessage* entry) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_get_dn\n");
  if (ldap_start_operation(ld) != 0) return NULL;
  char* dn = NULL;
  if (!entry || !entry->lm_ber) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
  } else {
    BerElement copy = *entry->lm_ber;
    if (fber_scanf(&copy, "{a", &dn) == -1) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_get_dn: fber_scanf failed\n");
      free(dn);
      dn = NULL;
      ldap_set_last_error_direct(ld, LDAP_DECODING_ERROR, NULL, NULL);
    }
  }
  ldap_end_operation(ld);
  return dn;
}

static char* next_attribute_core(LDAP* ld, BerElement* ber) {
  /* The end of the list returns NULL and leaves the error code alone; the failures below set one.
     ldap_first_attribute relies on this difference. */
  if (ber->ber_ptr >= ber->ber_end || fber_peek_tag(ber, NULL) == 0xA0) return NULL;
  char* name = malloc(ATTR_NAME_SIZE);
  if (!name) {
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    return NULL;
  }
  unsigned long size = ATTR_NAME_SIZE;
  /* Reads the name, skips the values and closes the attribute, leaving the cursor at the next one. */
  if (fber_scanf(ber, "{sx}", name, &size) == -1) {
    free(name);
    ldap_set_last_error_direct(ld, LDAP_DECODING_ERROR, NULL, NULL);
    return NULL;
  }
  return name;
}

char* ldap_first_attribute(LDAP* ld, LDAPMessage* entry, BerElement** berp) {
  if (ldap_start_operation(ld) != 0) return NULL;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  char* name = NULL;
  if (!entry || !entry->lm_ber || !berp) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    goto out;
  }
  /* The iterator has its own cursor but shares the entry's buffer, so the entry must outlive it. */
  BerElement* it = fber_dup_header(entry->lm_ber);
  if (!it) {
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    *berp = NULL;
    goto out;
  }
  *berp = it;
  if (fber_scanf(it, "{x{") == -1) {
    ldap_set_last_error_direct(ld, LDAP_DECODING_ERROR, NULL, NULL);
    free(it);
    *berp = NULL;
    goto out;
  }
  name = next_attribute_core(ld, it);
  /* An entry without attributes also gives no name, but with error 0; the iterator then stays with
     the caller, who must free it. */
  if (!name && ldap_get_errno_direct(ld) != 0) {
    free(it);
    *berp = NULL;
  }
out:
  ldap_end_operation(ld);
  return name;
}

char* ldap_next_attribute(LDAP* ld, LDAPMessage* entry, BerElement* ber) {
  if (ldap_start_operation(ld) != 0) return NULL;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  char* name = NULL;
  if (!ber || !entry)
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
  else
    name = next_attribute_core(ld, ber);
  ldap_end_operation(ld);
  return name;
}

/* Attribute names are equal when they differ only in ASCII letter case; the locale's
 * case folding (which the process may have set) plays no part. */
static int same_attribute_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    /* "CN" and "cn" fold to the same bytes; "cn" and "cnx" part here, at 0 against 'x'. */
    if (x != y) return 0;
    if (!x) return 1;
  }
}

struct berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr) {
  if (ldap_start_operation(ld) != 0) return NULL;
  ldap_set_last_error_direct(ld, 0, NULL, NULL);
  struct berval** vals = NULL;
  if (!entry || !entry->lm_ber || !attr) {
    ldap_set_last_error_direct(ld, LDAP_PARAM_ERROR, NULL, NULL);
    goto out;
  }
  BerElement copy = *entry->lm_ber;
  char name[ATTR_NAME_SIZE];
  unsigned long size = sizeof name;
  if (fber_scanf(&copy, "{x{{s", name, &size) == -1) goto bad;
  /* Only a match or a failed scan ends this loop. Each pass skips the rejected attribute's values
     and opens the next, with size reset to the full buffer. */
  while (!same_attribute_name(attr, name)) {
    size = sizeof name;
    if (fber_scanf(&copy, "x}{s", name, &size) == -1) goto bad;
  }
  if (fber_scanf(&copy, "[V]", &vals) == -1) {
    ldap_value_free_len(vals);
    vals = NULL;
    goto bad;
  }
  goto out;
bad:
  ldap_set_last_error_direct(ld, LDAP_DECODING_ERROR, NULL, NULL);
out:
  ldap_end_operation(ld);
  return vals;
}

void ldap_value_free_len(struct berval** vals) {
  if (!vals) return;
  /* The array ends at a null pointer and is freed last, since the loop still reads it. */
  for (int i = 0; vals[i]; ++i) {
    free(vals[i]->bv_val);
    free(vals[i]);
  }
  free(vals);
}

void ldap_value_free(char** vals) {
  if (!vals) return;
  for (int i = 0; vals[i]; ++i) free(vals[i]);
  free(vals);
}
