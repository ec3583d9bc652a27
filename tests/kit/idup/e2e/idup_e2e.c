/* End to end over the public interface: credentials from the fixture key database
 * (by password and by stash file), a credential by label, an environment, recipient
 * names; every protection service with each quality of protection over 0 bytes,
 * 1 byte, 1 KiB and 1 MiB, each result checked by openssl, then messages made by
 * openssl unprotected.  Usage: ntxidup_e2e FIXTURE_FOLDER.  Exit 0 when every check
 * held. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include "kit/core/keystore/ntxusagerule.h"
#include "kit/idup/include/vexaidup.h"

static const char* dir;
static char kdb[1024];
static int failures;
static int checks;

#define CHECK(cond, ...)                                        \
  do {                                                          \
    ++checks;                                                   \
    if (!(cond)) {                                              \
      fprintf(stderr, "FAIL line %d: ", __LINE__);              \
      fprintf(stderr, __VA_ARGS__);                             \
      fputc('\n', stderr);                                      \
      ++failures;                                               \
    }                                                           \
  } while (0)

static int answer_usage(OM_uint32 pid, OM_uint32* answer) {
  *answer = ntx_usage_answer(pid);
  return 0;
}

static char* path(const char* name) {
  static char p[8][1200];
  static int k;
  k = (k + 1) % 8;
  snprintf(p[k], sizeof p[k], "%s/%s", dir, name);
  return p[k];
}

static int write_file(const char* name, const void* bytes, size_t n) {
  FILE* f = fopen(path(name), "wb");
  if (!f) return -1;
  if (n && fwrite(bytes, 1, n, f) != n) {
    fclose(f);
    return -1;
  }
  return fclose(f);
}

static unsigned char* read_file(const char* name, size_t* n) {
  FILE* f = fopen(path(name), "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long len = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* p = malloc(len > 0 ? (size_t)len : 1);
  if (len > 0 && fread(p, 1, (size_t)len, f) != (size_t)len) len = 0;
  fclose(f);
  *n = (size_t)len;
  return p;
}

/* Runs a shell command in the fixture folder; its exit code, or -1. */
static int run(const char* fmt, ...) {
  char cmd[4096];
  va_list ap;
  va_start(ap, fmt);
  int len = snprintf(cmd, sizeof cmd, "cd '%s' && ", dir);
  vsnprintf(cmd + len, sizeof cmd - (size_t)len, fmt, ap);
  va_end(ap);
  int st = system(cmd);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

static int same_file(const char* name, const unsigned char* bytes, size_t n) {
  size_t m = 0;
  unsigned char* p = read_file(name, &m);
  int same = p && m == n && (n == 0 || memcmp(p, bytes, n) == 0);
  free(p);
  return same;
}

/* DER length octets. */
static size_t put_len(unsigned char* o, size_t n) {
  if (n < 0x80) {
    o[0] = (unsigned char)n;
    return 1;
  }
  size_t k = 0, t = n;
  while (t) {
    ++k;
    t >>= 8;
  }
  o[0] = (unsigned char)(0x80 | k);
  for (size_t i = 0; i < k; ++i) o[1 + i] = (unsigned char)(n >> (8 * (k - 1 - i)));
  return 1 + k;
}

/* ContentInfo { oid, [0] { SEQUENCE { members } } } written to a file; without
 * members the file already holds the whole element. */
static int wrap_file(const char* in, const char* out, unsigned char last_arc, int members) {
  size_t n = 0;
  unsigned char* m = read_file(in, &n);
  if (!m) return -1;
  unsigned char* buf = malloc(n + 64);
  unsigned char seqh[8], ctxh[8], outh[8];
  size_t sl = members ? put_len(seqh + 1, n) + 1 : 0;
  seqh[0] = 0x30;
  size_t ctxlen = sl + n;
  size_t cl = put_len(ctxh + 1, ctxlen) + 1;
  ctxh[0] = 0xa0;
  static const unsigned char oid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x00};
  size_t total = sizeof oid + cl + ctxlen;
  size_t ol = put_len(outh + 1, total) + 1;
  outh[0] = 0x30;
  size_t o = 0;
  memcpy(buf + o, outh, ol);
  o += ol;
  memcpy(buf + o, oid, sizeof oid);
  buf[o + sizeof oid - 1] = last_arc;
  o += sizeof oid;
  memcpy(buf + o, ctxh, cl);
  o += cl;
  memcpy(buf + o, seqh, sl);
  o += sl;
  memcpy(buf + o, m, n);
  o += n;
  int rc = write_file(out, buf, o);
  free(buf);
  free(m);
  return rc;
}

static unsigned char* make_input(size_t n) {
  unsigned char* p = calloc(n ? n : 1, 1);
  for (size_t i = 0; i < n; ++i) p[i] = (unsigned char)((i * 131u + 7u) ^ (i >> 8));
  return p;
}

static gss_buffer_desc text_buffer(const char* s) {
  gss_buffer_desc b = {strlen(s), (void*)s};
  return b;
}

static const char* kUserDN = "CN=User,O=Idup Tests,C=US";

struct world {
  gss_buffer_t cc;
  gss_cred_id_t cred;
  idup_env_t env;
  idup_target_info targets;
};

static int setup(struct world* w) {
  OM_uint32 minor = 0, major;
  int reserved = 0;
  gss_buffer_desc name = text_buffer(kdb), pw = text_buffer("kdb-pass-1");
  gss_buffer_t byStash = NULL;
  major = vexa_establish_creds(answer_usage, &name, NULL, &reserved, &minor, &byStash);
  CHECK(major == GSS_S_COMPLETE, "establish by stash: %x/%u", major, minor);
  if (byStash) vexa_abolish_creds(&byStash, &minor);
  major = vexa_establish_creds(answer_usage, &name, &pw, &reserved, &minor, &w->cc);
  CHECK(major == GSS_S_COMPLETE, "establish by password: %x/%u", major, minor);
  if (major) return -1;
  char label[1100];
  snprintf(label, sizeof label, "%s\nuser", kdb);
  gss_buffer_desc lb = text_buffer(label);
  gss_name_t desired = NULL;
  major = gss_import_name(&minor, &lb, NULL, &desired);
  CHECK(major == GSS_S_COMPLETE, "import desired name: %x/%u", major, minor);
  gss_OID_set mechs = NULL;
  gss_buffer_t usage = NULL;
  OM_uint32 time_rec = 0;
  major = idup_acquire_cred_with_auth(desired, w->cc, GSS_C_INDEFINITE, NULL, NULL, &minor, &w->cred, &mechs, &usage,
                                      &time_rec);
  CHECK(major == GSS_S_COMPLETE, "acquire: %x/%u", major, minor);
  if (major) return -1;
  CHECK(usage && *(OM_uint32*)usage->value == 0x78, "granted usage %x", usage ? *(OM_uint32*)usage->value : 0);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_release_name(&minor, &desired);
  gss_OID_set granted = NULL;
  gss_create_empty_oid_set(&minor, &granted);
  gss_OID mech = NULL, mech2 = NULL;
  int64_t when = 0;
  major = idup_establish_env(w->cred, NULL, NULL, NULL, NULL, &minor, &w->env, &mech, &mech2, &when, granted);
  CHECK(major == GSS_S_COMPLETE && granted->count == 4, "env: %x/%u", major, minor);
  gss_release_oid_set(&minor, &granted);
  if (major) return -1;
  w->targets = idup_alloc_target_info(&minor);
  gss_name_t recipient = NULL;
  major = gss_import_name(&minor, &lb, NULL, &recipient);
  OM_uint32 index = 0;
  major |= idup_add_name_set_member(w->targets->target_names, recipient, &minor, &index);
  gss_release_name(&minor, &recipient);
  size_t n = 0;
  unsigned char* der = read_file("recip.der", &n);
  gss_buffer_desc cert = {n, der};
  OM_uint32 rc = ntxvexa_import_name(&cert, 1, &recipient);
  CHECK(rc == 0, "import recipient certificate: %u", rc);
  free(der);
  major |= idup_add_name_set_member(w->targets->target_names, recipient, &minor, &index);
  gss_release_name(&minor, &recipient);
  CHECK(major == GSS_S_COMPLETE && index == 2, "recipients: %x/%u index %u", major, minor, index);
  return 0;
}

static int expected_kind(int service) {
  switch (service) {
    case 1: case 8: return 1;
    case 7: case 11: return 7;
    case 2: return 2;
    case 6: case 10: return 6;
    default: return 3;
  }
}

static int sign_only(int s) { return s == 1 || s == 7 || s == 8 || s == 11; }

/* The header length of the DER element at p (0 when it does not fit in n). */
static size_t der_header(const unsigned char* p, size_t n, size_t* len) {
  if (n < 2) return 0;
  size_t h = 2, l = p[1];
  if (l & 0x80) {
    size_t k = l & 0x7f;
    if (k == 0 || k > 4 || n < 2 + k) return 0;
    l = 0;
    for (size_t i = 0; i < k; ++i) l = (l << 8) | p[2 + i];
    h += k;
  }
  *len = l;
  return h;
}

/* A signed message carrying the EnvelopedData itself as its content, rewritten with that
   content as an OCTET STRING of the EnvelopedData's members (what openssl verifies: the
   signature covers exactly those octets).  0 on success. */
static int members_as_octets(const char* in, const char* out) {
  size_t n = 0, len = 0, h;
  unsigned char* m = read_file(in, &n);
  if (!m) return -1;
  size_t at = 0;
  int ok = (h = der_header(m, n, &len)) != 0;        /* ContentInfo */
  at += h;
  if (ok && (h = der_header(m + at, n - at, &len))) at += h + len; else ok = 0;  /* its OID */
  if (ok && (h = der_header(m + at, n - at, &len))) at += h; else ok = 0;        /* [0] */
  if (ok && (h = der_header(m + at, n - at, &len))) at += h; else ok = 0;        /* SignedData */
  for (int skip = 0; ok && skip < 2; ++skip)                                     /* version, digests */
    if ((h = der_header(m + at, n - at, &len))) at += h + len; else ok = 0;
  if (ok && (h = der_header(m + at, n - at, &len))) at += h; else ok = 0;        /* contentInfo */
  if (ok && (h = der_header(m + at, n - at, &len))) at += h + len; else ok = 0;  /* its OID */
  if (ok && (h = der_header(m + at, n - at, &len))) at += h; else ok = 0;        /* [0] */
  ok = ok && at < n && m[at] == 0x30;
  if (ok) m[at] = 0x04;
  int rc = ok ? write_file(out, m, n) : -1;
  free(m);
  return rc;
}

/* openssl's view of one protected message; 0 when it gives back the input. */
static int peer_check(int service, const unsigned char* in, size_t n) {
  const char* certfile = service >= 8 ? "-certfile user.pem" : "";
  const char* verify = "openssl cms -verify -inform DER -binary -CAfile ca.pem -purpose any";
  const char* decrypt = "openssl cms -decrypt -inform DER -binary -recip user.pem -inkey user.key";
  switch (service) {
    case 1: case 8:
      if (run("%s %s -in m.der -out peer.out 2>/dev/null", verify, certfile)) return 1;
      break;
    case 7: case 11:
      if (run("%s %s -content in.bin -in m.der -out peer.out 2>/dev/null", verify, certfile)) return 1;
      return 0;
    case 2:
      if (run("%s -in m.der -out peer.out 2>/dev/null", decrypt)) return 1;
      break;
    case 6: case 10:
      if (members_as_octets("m.der", "m.cms")) return 3;
      if (run("%s %s -in m.cms -out inner.der 2>/dev/null", verify, certfile)) return 1;
      if (wrap_file("inner.der", "inner.ci", 3, 1)) return 1;
      if (run("%s -in inner.ci -out peer.out 2>/dev/null", decrypt)) return 1;
      break;
    default:
      if (run("%s -in m.der -out inner.der 2>/dev/null", decrypt)) return 1;
      if (wrap_file("inner.der", "inner.ci", 2, 1)) return 1;
      if (run("%s %s -in inner.ci -out peer.out 2>/dev/null", verify, certfile)) return 1;
      break;
  }
  return same_file("peer.out", in, n) ? 0 : 2;
}

static void round_trip(struct world* w, int service, int integ, int conf, size_t n) {
  OM_uint32 minor = 0, major;
  unsigned char* in = make_input(n);
  write_file("in.bin", in, n);
  idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
  opt->service = service;
  opt->integ_qop = integ;
  opt->conf_qop = sign_only(service) ? 0x1F00 : conf;
  gss_buffer_desc input = {n, in};
  gss_buffer_desc msg = {0, NULL}, sig = {0, NULL};
  major = idup_se_singlebuffer_protect(w->env, opt, sign_only(service) ? NULL : w->targets, &input, &minor, &msg, &sig);
  CHECK(major == GSS_S_COMPLETE, "protect service %d integ %x conf %x size %zu: %x/%u", service, integ, conf, n, major,
        minor);
  gss_buffer_t out = (service == 7 || service == 11) ? &sig : &msg;
  if (major == GSS_S_COMPLETE) {
    write_file("m.der", out->value, out->length);
    int peer = peer_check(service, in, n);
    CHECK(peer == 0, "openssl check service %d integ %x conf %x size %zu: %d", service, integ, conf, n, peer);
    idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
    gss_buffer_desc data = {0, NULL};
    major = idup_se_singlebuffer_unprotect(w->env, out, (service == 7 || service == 11) ? &input : NULL, &minor,
                                           &data, info);
    CHECK(major == GSS_S_COMPLETE && minor == 0, "unprotect service %d size %zu: %x/%u", service, n, major, minor);
    if (major == GSS_S_COMPLETE) {
      const int kind = expected_kind(service);
      CHECK(info->protect_options->service == kind, "kind %d for service %d", info->protect_options->service, service);
      if (kind != 7) CHECK(data.length == n && (n == 0 || memcmp(data.value, in, n) == 0), "data of service %d", service);
      if (kind != 2) CHECK(info->protect_options->integ_qop == integ, "integ %x", info->protect_options->integ_qop);
      if (kind != 1 && kind != 7) CHECK(info->protect_options->conf_qop == conf, "conf %x", info->protect_options->conf_qop);
      if (kind != 2) {
        char want[256];
        snprintf(want, sizeof want, "retreived from %s\n%s", service >= 8 ? "kdb" : "cert", kUserDN);
        CHECK(info->originator->length == strlen(want) + 1 && strcmp(info->originator->value, want) == 0,
              "originator of service %d: %s", service, info->originator->value ? (char*)info->originator->value : "");
      }
    }
    gss_release_buffer(&minor, &data);
    idup_se_release_pidu_information(&minor, &info);
  }
  gss_release_buffer(&minor, &msg);
  gss_release_buffer(&minor, &sig);
  idup_se_release_protect_options(&minor, &opt);
  free(in);
}

/* Output of a command in the fixture folder (at most one line list). */
static char* capture(const char* fmt, ...) {
  char cmd[4096];
  va_list ap;
  va_start(ap, fmt);
  int len = snprintf(cmd, sizeof cmd, "cd '%s' && ", dir);
  vsnprintf(cmd + len, sizeof cmd - (size_t)len, fmt, ap);
  va_end(ap);
  FILE* p = popen(cmd, "r");
  if (!p) return NULL;
  size_t cap = 1 << 16, used = 0;
  char* s = malloc(cap);
  size_t r;
  while ((r = fread(s + used, 1, cap - used - 1, p)) > 0) {
    used += r;
    if (used + 1 == cap) s = realloc(s, cap *= 2);
  }
  s[used] = '\0';
  pclose(p);
  return s;
}

static int count(const char* hay, const char* needle) {
  int c = 0;
  for (const char* p = hay; (p = strstr(p, needle)); p += strlen(needle)) ++c;
  return c;
}

static void pins(struct world* w) {
  OM_uint32 minor;
  unsigned char in[] = "pinned";
  gss_buffer_desc input = {6, in}, msg = {0, NULL};
  idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
  opt->service = 1;
  opt->integ_qop = 0x400;
  opt->conf_qop = 0x1F00;
  CHECK(idup_se_singlebuffer_protect(w->env, opt, NULL, &input, &minor, &msg, NULL) == 0, "pin protect 1");
  write_file("pin1.der", msg.value, msg.length);
  gss_release_buffer(&minor, &msg);
  char* s = capture("openssl asn1parse -inform DER -in pin1.der");
  CHECK(s && strstr(s, ":pkcs7-signedData"), "signedData type");
  CHECK(s && count(s, "INTEGER           :01") == 2, "SignedData and SignerInfo version 1");
  CHECK(s && count(s, ":contentType") == 1 && count(s, ":signingTime") == 1 && count(s, ":messageDigest") == 1,
        "three signed attributes");
  const char* tail = s;
  for (const char* p = s; p && (p = strstr(p, ":commonName")); ++p) tail = p;
  CHECK(tail && count(tail, "OBJECT            :") == 6, "no other attribute (objects after the issuer: %d)",
        tail ? count(tail, "OBJECT            :") : -1);
  CHECK(s && strstr(s, "UTCTIME") && strstr(strstr(s, "UTCTIME"), "Z\n") , "UTCTime in Z form");
  free(s);
  opt->service = 2;
  opt->integ_qop = 0xF00;
  opt->conf_qop = 0x800;
  CHECK(idup_se_singlebuffer_protect(w->env, opt, w->targets, &input, &minor, &msg, NULL) == 0, "pin protect 2");
  write_file("pin2.der", msg.value, msg.length);
  gss_release_buffer(&minor, &msg);
  s = capture("openssl asn1parse -inform DER -in pin2.der");
  CHECK(s && strstr(s, ":pkcs7-envelopedData"), "envelopedData type");
  CHECK(s && count(s, "INTEGER           :00") == 3, "EnvelopedData v0 and two RecipientInfo v0");
  CHECK(s && count(s, ":rsaEncryption") == 2, "rsaEncryption for each recipient");
  const char* aes = s ? strstr(s, ":aes-256-cbc") : NULL;
  CHECK(aes != NULL, "AES-256-CBC");
  if (aes) {
    const char* iv = strstr(aes, "[HEX DUMP]:");
    size_t hex = 0;
    if (iv)
      for (iv += 11; (iv[hex] >= '0' && iv[hex] <= '9') || (iv[hex] >= 'A' && iv[hex] <= 'F'); ++hex) {
      }
    CHECK(hex == 32, "16-byte IV (%zu hex digits)", hex);
  }
  free(s);
  idup_se_release_protect_options(&minor, &opt);
}

/* Unprotects a file made by openssl; checks data, kind, QOPs and the originator. */
static void from_peer(struct world* w, const char* file, const char* detached, int kind, int integ, int conf,
                      const char* provenance, const unsigned char* in, size_t n) {
  OM_uint32 minor = 0;
  size_t m = 0;
  unsigned char* bytes = read_file(file, &m);
  gss_buffer_desc msg = {m, bytes}, content = {n, (void*)in}, data = {0, NULL};
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  OM_uint32 major = idup_se_singlebuffer_unprotect(w->env, &msg, detached ? &content : NULL, &minor, &data, info);
  CHECK(major == GSS_S_COMPLETE && minor == 0, "unprotect %s: %x/%u", file, major, minor);
  if (major == GSS_S_COMPLETE) {
    CHECK(info->protect_options->service == kind, "%s: kind %d", file, info->protect_options->service);
    if (!detached) CHECK(data.length == n && (n == 0 || memcmp(data.value, in, n) == 0), "%s: data", file);
    if (integ) CHECK(info->protect_options->integ_qop == integ, "%s: integ %x", file, info->protect_options->integ_qop);
    if (conf) CHECK(info->protect_options->conf_qop == conf, "%s: conf %x", file, info->protect_options->conf_qop);
    if (provenance) {
      char want[256];
      snprintf(want, sizeof want, "retreived from %s\n%s", provenance, kUserDN);
      CHECK(info->originator->value && strcmp(info->originator->value, want) == 0, "%s: originator %s", file,
            info->originator->value ? (char*)info->originator->value : "");
    }
  }
  if (integ && major == GSS_S_COMPLETE) {
    /* The signing time equals the one openssl prints. */
    char* s = capture("openssl cms -cmsout -print -inform DER -in %s 2>/dev/null | grep -A1 'signingTime' | "
                      "grep UTCTIME", file);
    struct tm t;
    memset(&t, 0, sizeof t);
    const char* p = s ? strstr(s, "UTCTIME:") : NULL;
    if (p && strptime(p + 8, "%b %d %H:%M:%S %Y", &t)) {
      const idup_tm* g = &info->signing_time;
      CHECK(g->tm_year == t.tm_year && g->tm_mon == t.tm_mon && g->tm_mday == t.tm_mday && g->tm_hour == t.tm_hour &&
                g->tm_min == t.tm_min && g->tm_sec == t.tm_sec,
            "%s: signing time %d-%d-%d %d:%d:%d", file, g->tm_year, g->tm_mon, g->tm_mday, g->tm_hour, g->tm_min,
            g->tm_sec);
    }
    free(s);
  }
  gss_release_buffer(&minor, &data);
  idup_se_release_pidu_information(&minor, &info);
  free(bytes);
}

static void other_direction(struct world* w) {
  const size_t n = 3000;
  unsigned char* in = make_input(n);
  write_file("peer.in", in, n);
  const char* sign = "openssl cms -sign -binary -md sha256 -outform DER -signer user.pem -inkey user.key -in peer.in";
  CHECK(run("%s -nodetach -out s1.der", sign) == 0, "openssl sign");
  from_peer(w, "s1.der", NULL, 1, 0x400, 0, "cert", in, n);
  CHECK(run("%s -nodetach -noattr -out s2.der", sign) == 0, "openssl sign -noattr");
  from_peer(w, "s2.der", NULL, 1, 0, 0, "cert", in, n);
  CHECK(run("%s -nodetach -nocerts -out s3.der", sign) == 0, "openssl sign -nocerts");
  from_peer(w, "s3.der", NULL, 1, 0x400, 0, "kdb", in, n);
  CHECK(run("%s -out s4.der", sign) == 0, "openssl sign detached");
  from_peer(w, "s4.der", "detached", 7, 0x400, 0, "cert", in, n);
  CHECK(run("%s -nodetach -stream -out s5.der", sign) == 0, "openssl sign -stream");
  from_peer(w, "s5.der", NULL, 1, 0x400, 0, "cert", in, n);
  static const struct {
    const char* cipher;
    int conf;
  } ciphers[] = {{"-aes256", 0x800}, {"-aes128", 0x700}, {"-des3", 0x100}};
  for (size_t i = 0; i < 3; ++i) {
    CHECK(run("openssl cms -encrypt %s -binary -outform DER -in peer.in -out e%zu.der user.pem", ciphers[i].cipher, i) == 0,
          "openssl encrypt %s", ciphers[i].cipher);
    char f[16];
    snprintf(f, sizeof f, "e%zu.der", i);
    from_peer(w, f, NULL, 2, 0, ciphers[i].conf, NULL, in, n);
  }
  CHECK(run("%s -nodetach -out st.der && openssl cms -encrypt -aes256 -binary -outform DER -in st.der -out ste.der "
            "user.pem", sign) == 0, "openssl sign then encrypt");
  /* Each layer made by a step of its own is data to the next: the envelope opens to the
     signed message's bytes, the signature to the envelope's. */
  {
    size_t m = 0;
    unsigned char* st = read_file("st.der", &m);
    from_peer(w, "ste.der", NULL, 2, 0, 0x800, NULL, st, m);
    free(st);
  }
  CHECK(run("openssl cms -encrypt -aes256 -binary -outform DER -in peer.in -out et.der user.pem && "
            "openssl cms -sign -binary -md sha256 -outform DER -signer user.pem -inkey user.key -nodetach "
            "-in et.der -out ets.der") == 0, "openssl encrypt then sign");
  {
    size_t m = 0;
    unsigned char* et = read_file("et.der", &m);
    from_peer(w, "ets.der", NULL, 1, 0x400, 0, "cert", et, m);
    free(et);
  }
  /* Recipients named by key identifier do not decode: no content info. */
  CHECK(run("openssl cms -encrypt -aes256 -keyid -binary -outform DER -in peer.in -out k.der user.pem") == 0,
        "openssl encrypt -keyid");
  {
    OM_uint32 minor = 0;
    size_t m = 0;
    unsigned char* bytes = read_file("k.der", &m);
    gss_buffer_desc msg = {m, bytes}, data = {0, NULL};
    idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
    OM_uint32 major = idup_se_singlebuffer_unprotect(w->env, &msg, NULL, &minor, &data, info);
    CHECK(major == GSS_S_FAILURE && minor == 44, "keyid recipient: %x/%u", major, minor);
    idup_se_release_pidu_information(&minor, &info);
    free(bytes);
  }
  free(in);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ntxidup_e2e FIXTURE_FOLDER\n");
    return 2;
  }
  dir = argv[1];
  snprintf(kdb, sizeof kdb, "%s/id.kdb", dir);
  struct world w;
  memset(&w, 0, sizeof w);
  if (setup(&w) != 0) {
    fprintf(stderr, "set-up failed\n");
    return 1;
  }
  pins(&w);
  static const size_t sizes[] = {0, 1, 1024, 1024 * 1024};
  static const int integs[] = {0x300, 0x400, 0x500, 0x600};
  static const int confs[] = {0x100, 0x700, 0x800};
  for (int service = 1; service <= 11; ++service)
    for (size_t s = 0; s < 4; ++s) {
      if (sign_only(service)) {
        for (size_t i = 0; i < 4; ++i) round_trip(&w, service, integs[i], 0x1F00, sizes[s]);
      } else if (service == 2) {
        for (size_t c = 0; c < 3; ++c) round_trip(&w, service, 0xF00, confs[c], sizes[s]);
      } else {
        for (size_t i = 0; i < 4; ++i)
          for (size_t c = 0; c < 3; ++c) round_trip(&w, service, integs[i], confs[c], sizes[s]);
      }
    }
  other_direction(&w);
  OM_uint32 minor;
  idup_release_target_info(&minor, &w.targets);
  idup_abolish_env(&w.env, &minor);
  gss_release_cred(&minor, &w.cred);
  vexa_abolish_creds(&w.cc, &minor);
  fprintf(stderr, "%d checks, %d failed\n", checks, failures);
  return failures ? 1 : 0;
}
