/* The per-user information file "ldap_user_info" in the home folder: records of a user
 * name and up to three items, whose lengths are 4 bytes, or 8 in files that need them. */
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"
#include "kit/ldap/libraries/libldap/ldapdns.h"

/* Fetches the effective user's first stored item from a file in the home folder and returns it as
   a heap copy. getUserInfoItem builds the path, from ldapdns_test_home when that is set,
   readUserInfoFile turns the file into a linked list, and the first record with the user's name
   decides the result. Nothing in the file tells the width of its length fields, so parse_file runs
   once as a trial and once more to build the list. */
extern char* ldapdns_test_home;

void freeUserInfoList(ldap_user_info* list) {
  while (list) {
    ldap_user_info* next = list->next;
    free(list->name);
    for (int i = 0; i < 3; ++i) free(list->item[i]);
    free(list);
    list = next;
  }
}

/* The file read with length fields of `width` bytes: 0 parsed, 21 malformed, 90. */
static int parse_file(FILE* f, int width, ldap_user_info** list, int keep) {
  /* A record joins the list only once all its items are read. Until then each error path frees r
     itself, while records already linked stay in *list for the caller to free. */
  ldap_user_info* tail = NULL;
  int c;
  while ((c = fgetc(f)) != EOF) {
    size_t n = (size_t)c;
    ldap_user_info* r = keep ? calloc(1, sizeof *r) : NULL;
    if (keep && !r) return LDAP_NO_MEMORY;
    char* name = malloc(n + 1);
    if (!name) {
      free(r);
      return LDAP_NO_MEMORY;
    }
    if (fread(name, 1, n, f) != n) {
      free(name);
      free(r);
      return LDAP_INVALID_SYNTAX;
    }
    name[n] = 0;
    if (r) r->name = name;
    else free(name);
    for (int i = 0; i < 3; ++i) {
      int present = fgetc(f);
      if (present == 0) continue;
      if (present != 1) {
        freeUserInfoList(r);
        return LDAP_INVALID_SYNTAX;
      }
      unsigned char lb[8];
      if (fread(lb, 1, (size_t)width, f) != (size_t)width) {
        freeUserInfoList(r);
        return LDAP_INVALID_SYNTAX;
      }
      /* Only the low four bytes count, most significant first. With a width of 8, p starts at lb +
         4, and the bytes 00 00 01 02 there give 258. */
      const unsigned char* p = lb + (width - 4);
      uint32_t len = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
      if (len >= 65536) {
        freeUserInfoList(r);
        return LDAP_INVALID_SYNTAX;
      }
      unsigned char* data = malloc(len + 1);
      if (!data) {
        freeUserInfoList(r);
        return LDAP_NO_MEMORY;
      }
      if (fread(data, 1, len, f) != len) {
        free(data);
        freeUserInfoList(r);
        return LDAP_INVALID_SYNTAX;
      }
      data[len] = 0;
      if (r) {
        r->item[i] = data;
        r->item_len[i] = len;
        r->has[i] = 1;
      } else {
        free(data);
      }
    }
    if (r) {
      if (tail) tail->next = r;
      else *list = r;
      tail = r;
    }
  }
  return 0;
}

int readUserInfoFile(const char* path, ldap_user_info** list) {
  *list = NULL;
  FILE* f = fopen(path, "rbe");
  /* A file that can't be opened counts as an empty list, which getUserInfoItem reports as
     LDAP_NO_SUCH_OBJECT. */
  if (!f) return 0;
  int width = 4;
  int rc = parse_file(f, 4, list, 0);
  if (rc == LDAP_NO_MEMORY) {
    fclose(f);
    return rc;
  }
  /* The trial pass kept nothing, so a syntax error there only switches the width; the second pass
     decides the return code. */
  if (rc != 0) width = 8;
  rewind(f);
  rc = parse_file(f, width, list, 1);
  fclose(f);
  if (rc != 0) {
    freeUserInfoList(*list);
    *list = NULL;
  }
  return rc;
}

int getUserInfoItem(char** result, uint32_t* length) {
  *result = NULL;
  *length = 0;
  struct passwd pw, *found = NULL;
  /* The strings in pw point into this buffer, so it must outlive the last use of pw_dir and
     pw_name. */
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found) return LDAP_LOCAL_ERROR;
  const char* home = ldapdns_test_home ? ldapdns_test_home : pw.pw_dir;
  if (!home || !*home) return LDAP_LOCAL_ERROR;
  char path[1024];
  trv_snprintf(path, (int)sizeof path, "%s/ldap_user_info", home);
  ldap_user_info* list = NULL;
  int rc = readUserInfoFile(path, &list);
  if (rc != 0) return rc;
  rc = LDAP_NO_SUCH_OBJECT;
  for (ldap_user_info* r = list; r; r = r->next) {
    if (strcmp(r->name, pw.pw_name) != 0) continue;
    if (r->has[0]) {
      *result = malloc(r->item_len[0] + 1);
      if (!*result) {
        rc = LDAP_NO_MEMORY;
      } else {
        /* The extra byte is the NUL that parse_file put after the item. */
        memcpy(*result, r->item[0], r->item_len[0] + 1);
        *length = r->item_len[0];
        rc = 0;
      }
    }
    break;
  }
  freeUserInfoList(list);
  return rc;
}
