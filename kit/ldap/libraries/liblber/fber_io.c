/* BER elements: memory, the non-blocking read of one element from a socket in pieces,
 * the resumable flush, and the trace dump with passwords masked. */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

#define SEQ_STACK_BYTES (sizeof(uint32_t) * (FBER_MAX_SEQ + 1))

BerElement* fber_alloc_size(long size) {
  if (size < 0) size = 0;
  size_t inline_size = ((size_t)size + 7u) & ~(size_t)7u; /* the stack stays aligned */
  BerElement* ber = calloc(1, sizeof(BerElement) + inline_size + SEQ_STACK_BYTES);
  if (!ber) return NULL;
  ber->ber_buf = ber->ber_ptr = (unsigned char*)(ber + 1);
  ber->ber_end = ber->ber_buf + size;
  ber->ber_seqstack = (uint32_t*)(ber->ber_buf + inline_size);
  ber->ber_seqstack[0] = 0;
  ber->ber_tag = FBER_TAG_NONE;
  ber->ber_options = FBER_OPT_FBER;
  ber->ber_inline_size = (size_t)size;
  return ber;
}

BerElement* fber_alloc(void) { return fber_alloc_size(FBER_DEFAULT_SIZE); }

int fber_is_inline(const BerElement* ber) { return ber->ber_buf == (const unsigned char*)(ber + 1); }

void fber_free(BerElement* ber) {
  if (!ber) return;
  free(ber->ber_heap);
  free(ber->ber_version);
  free(ber->ber_utf8);
  free(ber);
}

BerElement* fber_dup_header(const BerElement* ber) {
  BerElement* copy = malloc(sizeof *copy);
  if (copy) *copy = *ber;
  return copy;
}

int fber_grow(BerElement* ber, size_t need) {
  size_t used = (size_t)(ber->ber_ptr - ber->ber_buf);
  size_t size = used + (used > need ? used : need);
  if (size < used) return -1;
  unsigned char* fresh = malloc(size ? size : 1);
  if (!fresh) return -1;
  if (used) memcpy(fresh, ber->ber_buf, used);
  free(ber->ber_heap);
  ber->ber_heap = fresh;
  ber->ber_buf = fresh;
  ber->ber_ptr = fresh + used;
  ber->ber_end = fresh + size;
  return 0;
}

long fber_write(BerElement* ber, const void* bytes, long n) {
  if (n < 0) return -1;
  if ((size_t)(ber->ber_end - ber->ber_ptr) <= (size_t)n && fber_grow(ber, (size_t)n + 1) != 0) return -1;
  if (n) memcpy(ber->ber_ptr, bytes, (size_t)n);
  ber->ber_ptr += n;
  return n;
}

void fber_reset(BerElement* ber, int for_reading) {
  if (for_reading) {
    ber->ber_end = ber->ber_ptr;
    ber->ber_ptr = ber->ber_buf;
  } else {
    ber->ber_ptr = ber->ber_end;
  }
  ber->ber_flushptr = NULL;
}

BerElement* ldap_new_request_ber(LDAP* ld, int for_reading) {
  BerElement* ber = for_reading ? fber_alloc_size(0) : fber_alloc();
  int32_t* utf8 = malloc(sizeof *utf8);
  int32_t* version = malloc(sizeof *version);
  if (!ber || !utf8 || !version) {
    fber_free(ber);
    free(utf8);
    free(version);
    ldap_set_last_error_direct(ld, LDAP_NO_MEMORY, NULL, NULL);
    return NULL;
  }
  LDAP_LOCK(&ld->ld_mutex);
  *utf8 = ld->ld_utf8;
  *version = ld->ld_protocol_version;
  LDAP_UNLOCK(&ld->ld_mutex);
  ber->ber_utf8 = utf8;
  ber->ber_version = version;
  return ber;
}

/* ---- reading */

/* One read: bytes read, or 0 with *would_block set, or -1. */
static long fber_socket_read_nb(Sockbuf* sb, unsigned char* buf, size_t n, int* would_block) {
  *would_block = 0;
  if (sb->sb_tls) return ldap_tls_recv(sb->sb_tls, sb->sb_sd, buf, n, would_block);
  ssize_t r = recv(sb->sb_sd, buf, n, 0);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == 0) {
      *would_block = 11;
      return 0;
    }
    if (errno == EINTR) {
      /* A signal during the read is no failure: taken as one it would mark a sound
       * connection broken and fail every request on it. */
      *would_block = 11;
      return 0;
    }
    return -1;
  }
  return r;
}

/* Reads until n bytes have arrived: 0, 11 with *left missing, or -1. */
static int FBerReadDirect_nb(Sockbuf* sb, unsigned char* buf, long n, long* left) {
  if (n <= 0) return -1;
  long got = 0;
  while (got < n) {
    int wb = 0;
    long r = fber_socket_read_nb(sb, buf + got, (size_t)(n - got), &wb);
    if (r < 0) return -1;
    if (r == 0) {
      if (wb) {
        *left = n - got;
        return 11;
      }
      return -1; /* end of stream */
    }
    got += r;
  }
  *left = 0;
  return 0;
}

static void fber_dump_masked(const unsigned char* data, size_t len, const char* title);
static void fber_dump_masked_from(const unsigned char* data, size_t len, size_t from, const char* title);

long fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* state) {
  long left = 0;
  if (*state == 0) {
    unsigned char scratch[2] = {0, 0};
    int kept = ber->ber_tag != FBER_TAG_NONE;
    if (kept) scratch[0] = (unsigned char)ber->ber_tag;
    int rc = FBerReadDirect_nb(sb, scratch + kept, 2 - kept, &left);
    if (rc == 11) {
      if (!kept && left == 1) ber->ber_tag = scratch[0];
      return 11;
    }
    if (rc != 0) return -1;
    if ((scratch[0] & 0x1F) == 0x1F) return -1; /* multi-byte tags are refused */
    /* So is the tag 11: returned, it would read as "would block", and the next call would
     * take the following byte for this element's length. */
    if (scratch[0] == 11) return -1;
    ber->ber_flushptr = NULL;
    ber->ber_tag = scratch[0];
    *state = 2;
    ber->ber_buf = ber->ber_ptr = ber->ber_end = NULL;
    ber->ber_len = scratch[1];
    ber->ber_lenread = 0;
    memset(ber->ber_lenacc, 0, sizeof ber->ber_lenacc);
  }
  if (*state == 2 && ber->ber_ptr == NULL) {
    uint64_t length = ber->ber_len;
    if (length & 0x80) {
      int n = (int)(length & 0x7F);
      if (n > 8 || n == 0) return -1;
      int rc = FBerReadDirect_nb(sb, ber->ber_lenacc + 8 - n + ber->ber_lenread, n - ber->ber_lenread, &left);
      if (rc == 11) {
        ber->ber_lenread = n - (int)left;
        return 11;
      }
      if (rc != 0) return -1;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | ber->ber_lenacc[i];
      memset(ber->ber_lenacc, 0, sizeof ber->ber_lenacc);
      ber->ber_lenread = 0;
    }
    ber->ber_len = length;
    if (length >= 0x7FFFFFFFu) return -1;
    unsigned char* buf = calloc(1, (size_t)length + 1);
    if (!buf) {
      LDAP_TRACE(LDAP_TRC_ERROR, "fber_get_next_nb: calloc failed, ber->ber_len=%d\n", (int)length);
      return -1;
    }
    free(ber->ber_heap);
    ber->ber_heap = buf;
    ber->ber_ptr = ber->ber_buf = buf;
    ber->ber_end = buf + length;
    *state = (long)length;
  }
  /* Content: *state bytes are missing; ber_buf is where the next one goes. */
  int rc = FBerReadDirect_nb(sb, ber->ber_buf, *state, &left);
  if (rc == 11) {
    *state = left;
    ber->ber_buf = ber->ber_end - left;
    return 11;
  }
  if (rc != 0) {
    ber->ber_buf = ber->ber_ptr;
    return -1;
  }
  ber->ber_buf = ber->ber_ptr;
  *state = 0;
  if (ldap_debug_level_on(LDAP_TRC_BER)) {
    ldap_debug_printf(LDAP_TRC_BER, "fber_get_next_nb: tag 0x%lx len=%ld contents:\n", (unsigned long)ber->ber_tag,
                      (long)ber->ber_len);
    fber_dump_masked(ber->ber_buf, (size_t)(ber->ber_end - ber->ber_buf), NULL);
  }
  return (long)ber->ber_tag;
}

int fber_select(Sockbuf* sb, struct timeval* timeout) {
  if (!sb) {
    LDAP_TRACE(LDAP_TRC_ERROR, "fber_select: Bad params sb(%p)\n", (void*)sb);
    return -1;
  }
  /* bytes the TLS channel has decrypted already are readable without the socket */
  if (sb->sb_tls && ldap_tls_pending(sb->sb_tls) > 0) return 1;
  /* poll: the descriptor may lie beyond what a select set holds */
  struct pollfd p = {sb->sb_sd, POLLIN, 0};
  int ms = -1;
  if (timeout) {
    long long t = (long long)timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
    ms = t > 0x7FFFFFFF ? 0x7FFFFFFF : (int)t;
  }
  int rc;
  /* A signal during the wait is no failure: taken as one, the caller would mark a sound
   * connection broken. */
  do {
    rc = poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) LDAP_TRACE(LDAP_TRC_IO, "fber_select: returning %d\n", rc);
  return rc;
}

/* ---- writing */

static long BerWrite(Sockbuf* sb, const unsigned char* bytes, long n) {
  if (n <= 0) return 0;
  if (n > 65535) n = 65535;
  if (sb->sb_tls) return ldap_tls_send(sb->sb_tls, bytes, n);
  /* MSG_NOSIGNAL: a peer that went away gives an error, not SIGPIPE */
  ssize_t r = send(sb->sb_sd, bytes, (size_t)n, MSG_NOSIGNAL);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == 0 || errno == EINTR) return -11;
    return -1;
  }
  return r;
}

int fber_flush_nb(Sockbuf* sb, BerElement* ber) {
  if (!sb || !ber) return -1;
  if (!ber->ber_flushptr) ber->ber_flushptr = ber->ber_buf;
  long length = (long)(ber->ber_ptr - ber->ber_flushptr);
  if (ldap_debug_level_on(LDAP_TRC_BER)) {
    ldap_debug_printf(LDAP_TRC_BER, "fber_flush_nb: %ld bytes to sd=%d%s\n", length, sb->sb_sd,
                      ber->ber_flushptr > ber->ber_buf ? " (re-flush)" : "");
    fber_dump_masked_from(ber->ber_buf, (size_t)(ber->ber_ptr - ber->ber_buf),
                          (size_t)(ber->ber_flushptr - ber->ber_buf), NULL);
  }
  while (length > 0) {
    long r = BerWrite(sb, ber->ber_flushptr, length);
    if (r <= 0) return (int)r;
    ber->ber_flushptr += r;
    length -= r;
  }
  return 0;
}

/* ---- trace dumps */

/* A bounded TLV cursor over the dump's copy. */
typedef struct {
  unsigned char* p;
  unsigned char* end;
} tlv_cursor;

static int tlv_next(tlv_cursor* c, unsigned char* tag, unsigned char** content, size_t* len) {
  if (c->end - c->p < 2) return 0;
  *tag = c->p[0];
  unsigned char b = c->p[1];
  unsigned char* q = c->p + 2;
  size_t n = b;
  if (b & 0x80) {
    int k = b & 0x7F;
    if (k > 8 || c->end - q < k) return 0;
    n = 0;
    for (int i = 0; i < k; ++i) n = (n << 8) | *q++;
  }
  if ((size_t)(c->end - q) < n) return 0;
  *content = q;
  *len = n;
  c->p = q + n;
  return 1;
}

static void mask_bytes(unsigned char* p, size_t n) { memset(p, 'x', n); }

/* The credentials of a bind request at the copy's start, in either the whole message
 * (30 ...) or its protocol operation (60 ...). */
static void mask_bind(unsigned char* data, size_t len) {
  tlv_cursor c = {data, data + len};
  unsigned char tag;
  unsigned char* content;
  size_t n;
  if (!tlv_next(&c, &tag, &content, &n)) {
    /* an element read from a socket holds only the contents of the message */
    c.p = data;
    c.end = data + len;
  } else if (tag == 0x30) {
    c.p = content;
    c.end = content + n;
  } else {
    c.p = data;
  }
  /* [messageID] then the operation */
  tlv_cursor probe = c;
  if (!tlv_next(&probe, &tag, &content, &n)) return;
  if (tag == 0x02) {
    if (!tlv_next(&probe, &tag, &content, &n)) return;
  }
  if (tag != 0x60) return;
  tlv_cursor op = {content, content + n};
  if (!tlv_next(&op, &tag, &content, &n)) return; /* version */
  if (!tlv_next(&op, &tag, &content, &n)) return; /* name */
  if (!tlv_next(&op, &tag, &content, &n)) return; /* authentication */
  if (tag == 0x80) {
    mask_bytes(content, n);
  } else if (tag == 0xA3) {
    tlv_cursor sasl = {content, content + n};
    if (tlv_next(&sasl, &tag, &content, &n) && tlv_next(&sasl, &tag, &content, &n)) mask_bytes(content, n);
  }
}

/* Where the element that holds the attribute name at data[i] ends, when the name starts
 * that element's content (its options, ";binary" and the like, then go with it); else
 * the end of the name. */
static size_t after_name(const unsigned char* data, size_t len, size_t i, size_t nl) {
  size_t n = 0;
  if (i >= 2 && data[i - 1] < 0x80) n = data[i - 1];
  else if (i >= 3 && data[i - 2] == 0x81) n = data[i - 1];
  else if (i >= 6 && data[i - 5] == 0x84)
    n = ((size_t)data[i - 4] << 24) | ((size_t)data[i - 3] << 16) | ((size_t)data[i - 2] << 8) | data[i - 1];
  return n >= nl && n <= len - i ? i + n : i + nl;
}

static void mask_passwords(unsigned char* data, size_t len) {
  static const char name[] = "userpassword";
  const size_t nl = sizeof name - 1;
  for (size_t i = 0; i + nl <= len; ++i) {
    if (strncasecmp((const char*)data + i, name, nl) != 0) continue;
    tlv_cursor c = {data + after_name(data, len, i, nl), data + len};
    unsigned char tag;
    unsigned char* content;
    size_t n;
    if (!tlv_next(&c, &tag, &content, &n)) continue;
    unsigned char* v;
    size_t vn;
    if (tag == 0x31) { /* the values of an attribute */
      tlv_cursor vals = {content, content + n};
      while (tlv_next(&vals, &tag, &v, &vn)) mask_bytes(v, vn);
    } else if (tag == 0x04) { /* the value of an assertion: a compare or a filter */
      mask_bytes(content, n);
    } else if (tag == 0x30) { /* the pieces of a substring filter */
      tlv_cursor parts = {content, content + n};
      while (tlv_next(&parts, &tag, &v, &vn))
        if (tag >= 0x80 && tag <= 0x82) mask_bytes(v, vn);
    }
  }
  mask_bind(data, len);
}

/* Dumps data[from..len) of a masked copy of all len bytes: a value is found masked from
 * its message's start even when only the rest of the message is dumped. */
static void fber_dump_masked_from(const unsigned char* data, size_t len, size_t from, const char* title) {
  unsigned char* copy = malloc(len ? len : 1);
  if (!copy) return;
  if (len) memcpy(copy, data, len);
  mask_passwords(copy, len);
  if (from > len) from = len;
  ldap_debug_hexdump(copy + from, (int)(len - from), title);
  explicit_bzero(copy, len);
  free(copy);
}

static void fber_dump_masked(const unsigned char* data, size_t len, const char* title) {
  fber_dump_masked_from(data, len, 0, title);
}

static void dump_common(BerElement* ber, int mode, int with_fd, int sd) {
  unsigned char* from = mode == 1 ? ber->ber_ptr : ber->ber_buf;
  unsigned char* to = mode == 1 ? ber->ber_end : ber->ber_ptr;
  if (!ldap_debug_level_on(LDAP_TRC_BER)) return;
  if (with_fd)
    ldap_debug_printf(LDAP_TRC_BER, "fber_dump_with_fd: buf=%p ptr=%p end=%p sd=%d\n", (void*)ber->ber_buf,
                      (void*)ber->ber_ptr, (void*)ber->ber_end, sd);
  else
    ldap_debug_printf(LDAP_TRC_BER, "fber_dump: buf=%p ptr=%p end=%p\n", (void*)ber->ber_buf, (void*)ber->ber_ptr,
                      (void*)ber->ber_end);
  long n = from && to && to > from ? (long)(to - from) : 0;
  ldap_debug_printf(LDAP_TRC_BER, "          current len=%ld, contents:\n", n);
  fber_dump_masked(from, (size_t)n, NULL);
}

void fber_dump(BerElement* ber, int mode) { dump_common(ber, mode, 0, -1); }
void fber_dump_with_fd(BerElement* ber, int mode, int sd) { dump_common(ber, mode, 1, sd); }

void fber_trace_scan(const char* fmt, BerElement* ber) {
  if (!ldap_debug_level_on(LDAP_TRC_BER) || !ber->ber_buf) return;
  if (ber->ber_ptr == ber->ber_buf) {
    ldap_debug_printf(LDAP_TRC_BER, "fber_scanf fmt (%s) ber:\n", fmt);
    if (ber->ber_end > ber->ber_ptr) fber_dump_masked(ber->ber_ptr, (size_t)(ber->ber_end - ber->ber_ptr), NULL);
  } else {
    ldap_debug_printf(LDAP_TRC_BER, "fber_scanf fmt (%s) offset=%ld length=%ld\n", fmt,
                      (long)(ber->ber_ptr - ber->ber_buf), (long)(ber->ber_end - ber->ber_buf));
  }
}
