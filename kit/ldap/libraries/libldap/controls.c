/* Controls: lists, their copies, the controls element of a request and of a response,
 * and the controls an operation sends. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Builds, copies, frees and codes NULL-terminated arrays of control pointers; that closing NULL is
   the only record of a list's length, so code that edits a list has to keep it. A list owns its
   controls, and a control owns its OID and value, which is why copies are deep and
   ldap_controls_free releases all three levels. Encoding walks such a list into a BER element, and
   decoding grows a new one from the wire and hands it to the caller. Before an operation is sent,
   critical client controls are refused and a missing server list is filled from the handle's
   option. */
int ldap_alloc_control_list(int slots, LDAPControl*** out) {
  *out = calloc((size_t)(slots > 0 ? slots : 1), sizeof **out);
  /* The slot count has to include the closing NULL: two controls need 3 slots. Zero or a negative
     count still gives one zeroed slot, which is a valid empty list. */
  return *out ? 0 : LDAP_NO_MEMORY;
}

/* A NULL list counts as 0, so callers need no check of their own. */
int ldap_count_controls(LDAPControl** ctrls) {
  int n = 0;
  while (ctrls && ctrls[n]) ++n;
  return n;
}

int ldap_controls_have_critical(LDAPControl** ctrls) {
  for (int i = 0; ctrls && ctrls[i]; ++i)
    if (ctrls[i]->ldctl_iscritical) return 1;
  return 0;
}

/* Frees the OID and value as well as the struct, so both must be heap blocks that nothing else
   owns. */
void ldap_control_free(LDAPControl* c) {
  if (!c) return;
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_control_free: (%p)\n", (void*)c);
  free(c->ldctl_oid);
  free(c->ldctl_value.bv_val);
  free(c);
}

void ldap_controls_free(LDAPControl** ctrls) {
  if (!ctrls) return;
  for (int i = 0; ctrls[i]; ++i) ldap_control_free(ctrls[i]);
  free(ctrls);
}

/* Frees the pointer array alone, not the controls it points to, so it suits a list that holds none
   or whose controls have another owner. The caller's pointer becomes NULL, which makes a second
   call harmless. */
void ldap_free_empty_control_list(LDAPControl*** list) {
  if (!list || !*list) {
    LDAP_TRACE(LDAP_TRC_CALL, "ldap_free_empty_control_list: called with NULL free, skipping ctrl(%p)\n",
               (void*)list);
    return;
  }
  free(*list);
  *list = NULL;
}

/* Matches by pointer, not by OID, and drops each occurrence, so no stale entry is left when the
   control is then freed. Removing the last control leaves an empty array, not NULL. */
void ldap_remove_control(LDAPControl* ctrl, LDAPControl*** list, int freeit) {
  int n = ldap_count_controls(*list);
  LDAPControl** fresh = calloc((size_t)n + 1, sizeof *fresh);
  /* Without memory for the new array the old list stays as it was and the control is not freed,
     even if freeit is set. */
  if (!fresh) return;
  int k = 0;
  for (int i = 0; i < n; ++i)
    if ((*list)[i] != ctrl) fresh[k++] = (*list)[i];
  free(*list);
  *list = fresh;
  if (freeit) ldap_control_free(ctrl);
}

/* Makes a deep copy that shares no memory with the source. An empty or NULL source gives a NULL
   list and success; on failure *out is not written. */
int ldap_copy_controls(LDAPControl*** out, LDAPControl** ctrls) {
  LDAP_TRACE(LDAP_TRC_CALL, "ldap_copy_controls\n");
  if (!out) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_copy_controls: Invalid input to_here(%x)\n", (unsigned)(uintptr_t)out);
    return LDAP_PARAM_ERROR;
  }
  int n = ldap_count_controls(ctrls);
  if (n == 0) {
    *out = NULL;
    return 0;
  }
  LDAPControl** copy = calloc((size_t)n + 1, sizeof *copy);
  if (!copy) return LDAP_NO_MEMORY;
  int rc = 0;
  for (int i = 0; i < n && rc == 0; ++i) {
    LDAPControl* c = ctrls[i];
    if (!c->ldctl_oid) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_copy_controls: OID is missing in control\n");
      rc = LDAP_PARAM_ERROR;
      break;
    }
    /* Read as a signed 32-bit number, a length such as 0x80000000 is negative and is refused
       before it can size an allocation. */
    if ((int32_t)c->ldctl_value.bv_len < 0) {
      LDAP_TRACE(LDAP_TRC_ERROR, "ldap_copy_controls: length of value can't be less than 0\n");
      rc = LDAP_PARAM_ERROR;
      break;
    }
    LDAPControl* d = calloc(1, sizeof *d);
    if (!d || !(d->ldctl_oid = strdup(c->ldctl_oid))) {
      free(d);
      rc = LDAP_NO_MEMORY;
      break;
    }
    /* Stored before the value is copied, so that a failed malloc below still lets
       ldap_controls_free find and release this half-built control. */
    copy[i] = d;
    d->ldctl_iscritical = c->ldctl_iscritical;
    d->ldctl_value.bv_len = c->ldctl_value.bv_len;
    if (c->ldctl_value.bv_len > 0 && c->ldctl_value.bv_val) {
      /* The extra byte holds a closing zero, so the value can be read as a string; bv_len does not
         count it. */
      d->ldctl_value.bv_val = malloc(c->ldctl_value.bv_len + 1);
      if (!d->ldctl_value.bv_val) {
        rc = LDAP_NO_MEMORY;
        break;
      }
      memcpy(d->ldctl_value.bv_val, c->ldctl_value.bv_val, c->ldctl_value.bv_len);
      d->ldctl_value.bv_val[c->ldctl_value.bv_len] = 0;
    }
  }
  if (rc != 0) {
    ldap_controls_free(copy);
    return rc;
  }
  *out = copy;
  return 0;
}

/* Writes an outer element tagged 0xA0 with one sequence per control: the OID, the critical flag
   (written even when false) and, if bv_val is set, the value. An empty list writes nothing, not an
   empty wrapper. */
int put_ctrls_into_ber(BerElement* ber, LDAPControl** ctrls) {
  LDAP_TRACE(LDAP_TRC_CALL, "put_ctrls_into_ber: ctrls=%p\n", (void*)ctrls);
  if (!ctrls || !ctrls[0]) return 0;
  int rc = 0;
  if (fber_printf(ber, "t{", (uint64_t)0xA0) != 0) rc = LDAP_ENCODING_ERROR;
  for (int i = 0; rc == 0 && ctrls[i]; ++i) {
    LDAPControl* c = ctrls[i];
    if (fber_printf(ber, "{sb", c->ldctl_oid, (int)c->ldctl_iscritical) != 0) rc = LDAP_ENCODING_ERROR;
    else if (c->ldctl_value.bv_val && fber_printf(ber, "o", c->ldctl_value.bv_val, (int)c->ldctl_value.bv_len) != 0)
      rc = LDAP_ENCODING_ERROR;
    else if (fber_printf(ber, "}") != 0)
      rc = LDAP_ENCODING_ERROR;
  }
  if (rc == 0 && fber_printf(ber, "}") != 0) rc = LDAP_ENCODING_ERROR;
  LDAP_TRACE(LDAP_TRC_CALL, "put_ctrls_into_ber: return(rc=%d)\n", rc);
  return rc;
}

int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out) {
  if (!out) return 0;
  *out = NULL;
  /* Controls are optional, so another tag here means success with a NULL list. */
  if (fber_peek_tag(ber, NULL) != 0xA0) return 0;
  unsigned long len = 0;
  unsigned char* end = NULL;
  int rc = 0;
  LDAPControl** list = NULL;
  int count = 0;
  if (fber_skip_tag(ber, &len) == -1) return LDAP_DECODING_ERROR;
  /* A declared length beyond the buffer is cut to what is there: 50 declared with 20 bytes left
     ends at 20. Comparing sizes first avoids forming a pointer past the buffer. */
  end = (unsigned long)(ber->ber_end - ber->ber_ptr) >= len ? ber->ber_ptr + len : ber->ber_end;
  while (rc == 0 && ber->ber_ptr < end) {
    /* Two slots beyond the count: one for the new control, one for the closing NULL. The first
       round asks for 2, the second for 3. If realloc fails, list still holds the old block and is
       freed below. */
    LDAPControl** grown = realloc(list, sizeof *list * ((size_t)count + 2));
    if (!grown) {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_ctrls_from_ber: No memory to (re)allocate controls array\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    list = grown;
    list[count] = list[count + 1] = NULL;
    LDAPControl* c = calloc(1, sizeof *c);
    if (!c) {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_ctrls_from_ber: No memory for LDAPControl structure\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    /* The control joins the list before it is decoded, so each later error path can just break and
       leave the freeing to the end. */
    list[count++] = c;
    unsigned long clen = 0;
    if (fber_skip_tag(ber, &clen) == -1) {
      rc = LDAP_DECODING_ERROR;
      break;
    }
    unsigned char* cend = (unsigned long)(ber->ber_end - ber->ber_ptr) >= clen ? ber->ber_ptr + clen : ber->ber_end;
    if (fber_scanf(ber, "a", &c->ldctl_oid) == -1) {
      LDAP_TRACE(LDAP_TRC_ERROR, "get_ctrls_from_ber: Error decoding a control OID\n");
      rc = LDAP_DECODING_ERROR;
      break;
    }
    int seen_bool = 0, seen_value = 0;
    while (rc == 0 && ber->ber_ptr < cend) {
      long tag = fber_peek_tag(ber, NULL);
      /* After the OID comes at most one boolean, then at most one value. A repeated field, a
         boolean after the value or an unknown tag is a decoding error. */
      if (tag == 0x01 && !seen_bool && !seen_value) {
        int crit = 0;
        if (fber_scanf(ber, "b", &crit) == -1) rc = LDAP_DECODING_ERROR;
        c->ldctl_iscritical = crit ? 1 : 0;
        seen_bool = 1;
      } else if (tag == 0x04 && !seen_value) {
        if (fber_scanf(ber, "o", &c->ldctl_value) == -1) rc = LDAP_DECODING_ERROR;
        seen_value = 1;
      } else {
        rc = LDAP_DECODING_ERROR;
      }
    }
    if (rc != 0) break;
    ber->ber_ptr = cend;
    LDAP_TRACE(LDAP_TRC_CALL, "get_ctrls_from_ber: Control OID = %s, critical = %s, value follows\n", c->ldctl_oid,
               c->ldctl_iscritical ? "Yes" : "No");
    if (!c->ldctl_value.bv_len)
      LDAP_TRACE(LDAP_TRC_CALL, "get_ctrls_from_ber: control value is NULL. \n");
    else if (ldap_debug_level_on(LDAP_TRC_CALL))
      ldap_debug_hexdump(c->ldctl_value.bv_val, (int)c->ldctl_value.bv_len, "get_ctrls_from_ber: control value:");
  }
  /* The result is all or nothing: one bad control discards those already decoded. */
  if (rc != 0) {
    ldap_controls_free(list);
    list = NULL;
    count = 0;
  }
  *out = list;
  LDAP_TRACE(LDAP_TRC_CALL, "get_ctrls_from_ber: return(%d), ctrls=%p, %d controls returned\n", rc, (void*)list,
             count);
  return rc;
}

/* Sets *freeit to 1 only when the server list was fetched here, telling the caller to release it;
   a list the caller passed in stays the caller's. */
int ldap_prepare_operation_controls(LDAP* ld, LDAPControl*** server, LDAPControl*** client, int* freeit) {
  *freeit = 0;
  /* A critical control must not be ignored, and critical client controls are not supported here,
     so the operation stops before anything is sent. Non-critical ones pass. */
  if (client && *client && ldap_controls_have_critical(*client)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "Critical client controls not supported\n");
    ldap_set_last_error_direct(ld, LDAP_UNAVAILABLE_CRITICAL_EXTENSION, NULL, NULL);
    return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  }
  if (*server) return 0;
  int rc = ldap_get_option(ld, LDAP_OPT_SERVER_CONTROLS, server);
  if (rc == 0) *freeit = 1;
  return rc;
}
