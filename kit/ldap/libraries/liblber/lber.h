/* BER elements and buffers of the LDAP client library: one allocation holds the header,
 * an inline buffer and a fixed stack of open sequences.  Encoded with fber_printf, read
 * with fber_scanf; received elements are read from non-blocking sockets in pieces. */
#ifndef NTXLDAP_LBER_H
#define NTXLDAP_LBER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A length and its bytes; copies the library makes carry one zero byte behind the value. */
struct berval {
  unsigned long bv_len;
  char* bv_val;
};

/* The socket stream of a connection: the descriptor and, on a TLS connection, its
 * channel (which holds the records it has decrypted); every other buffer is an element's. */
typedef struct sockbuf {
  int sb_sd;
  void* sb_tls;
} Sockbuf;

#define FBER_MAX_SEQ 100       /* open SEQUENCEs and SETs an element can hold */
#define FBER_DEFAULT_SIZE 6144 /* inline buffer of a request element */
#define FBER_OPT_FBER 0x80     /* marks an element made by the constructors */
#define FBER_TAG_NONE ((uint64_t)-1)
#define FBER_MAX_CONTENT 0x7FFFFFFEUL /* the largest content length any element may announce */

typedef struct berelement {
  unsigned char* ber_buf;      /* first byte (during an interrupted content read: where the next byte goes) */
  unsigned char* ber_ptr;      /* encoding: next free byte; decoding: next byte to read */
  unsigned char* ber_end;      /* encoding: end of capacity; decoding: end of data */
  uint32_t* ber_seqstack;      /* count, then FBER_MAX_SEQ offsets from ber_buf */
  uint64_t ber_tag;            /* tag of the next item / of the element read */
  uint64_t ber_len;            /* content length read / bytes encoded */
  unsigned char ber_options;   /* FBER_OPT_FBER */
  unsigned char* ber_flushptr; /* next byte to send, null before the first flush */
  int32_t* ber_utf8;           /* non-zero: strings are UTF-8 already */
  int32_t* ber_version;        /* protocol version of the owning session; null reads as 2 */
  unsigned char ber_lenacc[8]; /* long-form length bytes received so far, right-aligned */
  int32_t ber_lenread;         /* how many of them */
  size_t ber_inline_size;      /* size of the inline buffer behind the header */
  unsigned char* ber_heap;     /* the heap buffer the element owns, or null */
} BerElement;

/* Element memory. */
BerElement* fber_alloc(void);
BerElement* fber_alloc_size(long size);
void fber_free(BerElement* ber);
int fber_grow(BerElement* ber, size_t need);
long fber_write(BerElement* ber, const void* bytes, long n);
void fber_reset(BerElement* ber, int for_reading);
int fber_is_inline(const BerElement* ber);

/* Socket transport: 1 readable / 0 time-out / -1 failure; tag / 11 would block / -1. */
int fber_select(Sockbuf* sb, struct timeval* timeout);
long fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* state);
int fber_flush_nb(Sockbuf* sb, BerElement* ber);
void fber_dump(BerElement* ber, int mode);
void fber_dump_with_fd(BerElement* ber, int mode, int sd);

/* The scan trace of fber_scanf. */
void fber_trace_scan(const char* fmt, BerElement* ber);

/* Codec: 0 or -1; fber_scanf returns -1 or the value of its last letter. */
int fber_printf(BerElement* ber, const char* fmt, ...);
int fber_printf_raw(BerElement* ber, const char* fmt, ...);
int fber_vprintf(BerElement* ber, int translate, const char* fmt, va_list ap);
long fber_scanf(BerElement* ber, const char* fmt, ...);
long fber_peek_tag(BerElement* ber, unsigned long* len);
long fber_skip_tag(BerElement* ber, unsigned long* len);
int fber_skip_element(BerElement* ber);
long fber_get_int(BerElement* ber, int64_t* out);
long fber_get_int32(BerElement* ber, int32_t* out);
long fber_first_element(BerElement* ber, unsigned long* len, unsigned char** end);
int fber_next_element(BerElement* ber, unsigned char* end);

#ifdef __cplusplus
}
#endif

#endif
