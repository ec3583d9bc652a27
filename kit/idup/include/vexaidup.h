/* The public interface of the GSS-API/IDUP library libntx8vexaidup_64: object
 * identifiers and buffers, credential containers over a key database, IDUP
 * credentials and protection environments, names and name sets, PKCS#11 tokens and
 * single-buffer protect and unprotect as PKCS#7 messages.
 *
 * The records are those of RFC 2744 as this library uses them: the library reads
 * and writes only the low 32 bits of every length and count held in a size_t field
 * (inputs must be shorter than 2^32 bytes; outputs are written zero-extended).
 * Plain C11; the GSS names are versioned symbols of this library, so a process
 * that also loads the system GSS library reaches each function in its own library.
 */
#ifndef VEXAIDUP_H
#define VEXAIDUP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface that applications compile against, with its status codes, records and
   entry points. A typical run opens a credential container over a key database, acquires a
   credential from it, establishes an environment on that credential, and then passes single
   buffers through protect or unprotect with that environment. Names, name sets and target
   information describe the recipients handed to protect. Objects come in create and release pairs,
   and handles are best released in the reverse of that order. The assertions at the end pin the
   record layouts, so changing a field breaks the build instead of the binary interface. */
typedef uint32_t OM_uint32;

/* Counted bytes, with no promise of a terminating zero. Since only the low half of the length
   counts, an input length of 0x100000005 would be taken as 5, so callers must check large sizes
   themselves. */
typedef struct gss_buffer_desc_struct {
  size_t length; /* low 32 bits significant */
  void* value;
} gss_buffer_desc, *gss_buffer_t;

/* The elements are the contents octets alone, without the DER tag and length bytes. For example
   1.2.840 is three bytes, 2A 86 48, and length is 3. The 32-bit length is followed by four bytes
   of padding before the pointer. */
typedef struct gss_OID_desc_struct {
  OM_uint32 length; /* bytes of the DER contents octets */
  void* elements;
} gss_OID_desc, *gss_OID;

/* The elements form one contiguous array of descriptors, not an array of pointers, so member i is
   elements[i] and its bytes are reached through a second pointer. */
typedef struct gss_OID_set_desc_struct {
  size_t count; /* low 32 bits significant */
  gss_OID elements;
} gss_OID_set_desc, *gss_OID_set;

/* These four handles point to incomplete types, so an application can store and pass them but not
   look inside or copy the object. The separate struct tags let the compiler reject a name passed
   as a credential. A credential container has no such type: its handle is a plain gss_buffer_t,
   which the compiler cannot tell from any other buffer. */
typedef struct vexa_internal_name* gss_name_t;
typedef struct vexa_cred_element* gss_cred_id_t;
typedef struct vexa_env_element* idup_env_t;
typedef struct vexa_pkcs11_token* ntxvexa_token_t;

/* Major status values (RFC 2744) and the library's own. */
#define GSS_S_COMPLETE 0u
/* Routine errors occupy bits 16 to 23 of the major status, as in RFC 2744: 0xD0000 is error 13
   shifted left by 16. They are numbers, not flags, so compare the whole field and never test
   single bits. */
#define GSS_S_BAD_MECH 0x10000u
#define GSS_S_BAD_NAME 0x20000u
#define GSS_S_BAD_NAMETYPE 0x30000u
#define GSS_S_NO_CRED 0x70000u
#define GSS_S_CREDENTIALS_EXPIRED 0xB0000u
#define GSS_S_FAILURE 0xD0000u
#define GSS_S_BAD_QOP 0xE0000u
/* The IDUP and library codes use the same field as the GSS ones. 0x110000 is routine error 17,
   which RFC 2744 assigns to GSS_S_DUPLICATE_ELEMENT, so a general GSS status decoder would give
   this value the wrong name. */
#define IDUP_S_BAD_TARG_INFO 0x110000u
#define IDUP_S_NO_ENV 0x190000u
#define NTXVEXA_S_TRACE_FAILED 0x1B0000u
/* All ones in 32 bits. Test for it before doing arithmetic on a lifetime, because adding 1 wraps
   to 0, and widening it to int64_t gives 4294967295, not -1. */
#define GSS_C_INDEFINITE 0xFFFFFFFFu

/* Credential usage bits. */
#define IDUP_USAGE_ENCRYPT 0x08u
/* Each usage is a separate bit, so they combine with a bitwise or: sign and verify together are
   0x60. */
#define IDUP_USAGE_DECRYPT 0x10u
#define IDUP_USAGE_SIGN 0x20u
#define IDUP_USAGE_VERIFY 0x40u

/* Protection options of protect; unprotect writes what it found. */
typedef struct idup_se_protect_options_desc_struct {
  /* The three 32-bit fields take 12 bytes, and four bytes of padding bring the pointer to offset
     16. A fourth int32_t placed before the pointer would fit into that gap without failing the
     layout assertions. */
  int32_t service;   /* 1 to 11 */
  int32_t integ_qop; /* 0, 0x100..0x600, 0xF00 */
  int32_t conf_qop;  /* 0, 0x100..0x800, 0x1F00 */
  gss_buffer_t mech_specific_info;
} idup_se_protect_options_desc, *idup_se_protect_options;

/* The nine fields of a broken-down time, in the order of struct tm. */
typedef struct idup_tm_struct {
  /* Nine 32-bit fields, 36 bytes. The system's struct tm is larger on common 64-bit platforms,
     since it adds a zone offset and a zone name, so copy field by field and never by sizeof(struct
     tm). */
  int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
} idup_tm;

/* The time is held by value while the other two are pointers. 8 + 8 + 36 is 52 bytes, rounded up
   to 56 because the record must end on a pointer boundary. */
typedef struct idup_se_pidu_information_desc_struct {
  idup_se_protect_options protect_options;
  gss_buffer_t originator;
  idup_tm signing_time;
} idup_se_pidu_information_desc, *idup_se_pidu_information;

/* Holds the count and the first handle only, so the members cannot be indexed like those of an OID
   set. Change a set through the add and remove functions, which keep the two fields in step with
   the members. */
typedef struct idup_name_set_desc_struct {
  OM_uint32 count;
  gss_name_t first;
} idup_name_set_desc, *idup_name_set;

/* The name set is referenced by pointer, not embedded. The trailing 32-bit value is padded, which
   makes the record 24 bytes. */
typedef struct idup_target_info_desc_struct {
  idup_name_set target_names;
  void* reserved_pointer;
  int32_t reserved_value;
} idup_target_info_desc, *idup_target_info;

/* The application's signer-certificate callbacks; each may be null. */
typedef struct ntxvexa_signer_cert_callbacks_struct {
  /* None of these callbacks receives a context argument, unlike ntxvexa_recipient_callback, so an
     application must reach its own state some other way. The field order is part of the binary
     interface: the assertion checks only the total of 32 bytes and would not notice two pointers
     being swapped. */
  int (*checkCertificate)(gss_buffer_t certificate);
  void (*storeCertificate)(gss_buffer_t issuerAndSerial, gss_buffer_t certificate);
  gss_buffer_t (*lookupCertificate)(gss_buffer_t issuerAndSerial);
  void (*freeCertificate)(gss_buffer_t certificate);
} ntxvexa_signer_cert_callbacks;

/* The usage callback of vexa_establish_creds: answers the process id's check value. */
typedef int (*vexa_usage_callback)(OM_uint32 pid, OM_uint32* answer);
/* The recipient callback of ntxvexa_import_recipient_cert. */
typedef int (*ntxvexa_recipient_callback)(void* arg, gss_buffer_t subject, gss_buffer_t issuer, gss_buffer_t serial,
                                          unsigned char** certificate, size_t* length);

/* Object identifiers, OID sets, buffers, mechanisms, trace. */
gss_OID VEXAGetOID(int index);
OM_uint32 gss_release_oid(OM_uint32* minor_status, gss_OID* oid);
/* The string comes back through a gss_buffer_t*, a pointer to a buffer handle, whereas common GSS
   headers declare a plain gss_buffer_t here. Code written against those headers needs changing,
   not just relinking. */
OM_uint32 gss_oid_to_str(OM_uint32* minor_status, gss_OID oid, gss_buffer_t* oid_str);
OM_uint32 gss_str_to_oid(OM_uint32* minor_status, gss_buffer_t oid_str, gss_OID* oid);
OM_uint32 gss_create_empty_oid_set(OM_uint32* minor_status, gss_OID_set* oid_set);
OM_uint32 gss_add_oid_set_member(OM_uint32* minor_status, gss_OID member_oid, gss_OID_set* oid_set);
OM_uint32 gss_release_oid_set(OM_uint32* minor_status, gss_OID_set* oid_set);
OM_uint32 gss_test_oid_set_member(OM_uint32* minor_status, gss_OID member, gss_OID_set set, int* present);
OM_uint32 gss_indicate_mechs(OM_uint32* minor_status, gss_OID_set* mech_set);
OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor_status, gss_name_t input_name, gss_OID_set* mech_types);
OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor_status, gss_OID mechanism, gss_OID_set* name_types);
/* Mind the indirection in the three buffer functions: idup_release_buffer takes the address of the
   caller's handle, while the other two take the handle itself and so cannot change the caller's
   pointer. */
OM_uint32 gss_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer);
OM_uint32 idup_release_buffer(OM_uint32* minor_status, gss_buffer_t* buffer);
OM_uint32 idup_release_buffer_content(OM_uint32* minor_status, gss_buffer_t buffer);
/* The ntxvexa_ functions take no minor_status, so the return value is the only status they give. */
OM_uint32 ntxvexa_start_trace(const char* trace_file, OM_uint32 options, OM_uint32 components, OM_uint32 record_types);
OM_uint32 ntxvexa_stop_trace(void);

/* Credential containers and their parameter store. */
OM_uint32 vexa_establish_creds(vexa_usage_callback callback, gss_buffer_t kdb_name, gss_buffer_t password,
                               void* reserved, OM_uint32* minor_status, gss_buffer_t* cc_handle);
/* The minor status comes last here but first in most of the gss_ functions. Its position varies
   from function to function, so check each prototype when adding a call. */
OM_uint32 vexa_abolish_creds(gss_buffer_t* cc_handle, OM_uint32* minor_status);
OM_uint32 ntxvexa_cred_get_int(gss_buffer_t cc_handle, int id, int32_t* value);
OM_uint32 ntxvexa_cred_set_int(gss_buffer_t cc_handle, int id, int32_t value);
OM_uint32 ntxvexa_cred_get_bool(gss_buffer_t cc_handle, int id, int32_t* value);
OM_uint32 ntxvexa_cred_set_bool(gss_buffer_t cc_handle, int id, int32_t value);
OM_uint32 ntxvexa_cred_get_buf(gss_buffer_t cc_handle, int id, gss_buffer_t value);
OM_uint32 ntxvexa_cred_set_buf(gss_buffer_t cc_handle, int id, gss_buffer_t value);

/* IDUP credentials. */
OM_uint32 idup_acquire_cred_with_auth(gss_name_t desired_name, gss_buffer_t authenticator, OM_uint32 req_lifetime,
                                      gss_OID_set desired_mechs, gss_buffer_t cred_usage, OM_uint32* minor_status,
                                      gss_cred_id_t* output_cred_handle, gss_OID_set* actual_mechs,
                                      gss_buffer_t* actual_cred_usage, OM_uint32* time_rec);
OM_uint32 gss_release_cred(OM_uint32* minor_status, gss_cred_id_t* cred_handle);
OM_uint32 gss_inquire_cred(OM_uint32* minor_status, gss_cred_id_t cred_handle, gss_name_t* name,
                           OM_uint32* lifetime, gss_buffer_t* cred_usage, gss_OID_set* mechanisms);
/* Differs from RFC 2744, where minor_status is the first parameter and the usage is an int. Here
   the handle comes first and the usage is returned as a buffer. */
OM_uint32 gss_inquire_cred_by_mech(gss_cred_id_t cred_handle, gss_OID mech_type, OM_uint32* minor_status,
                                   gss_name_t* name, OM_uint32* initiator_lifetime, OM_uint32* acceptor_lifetime,
                                   gss_buffer_t* cred_usage);
OM_uint32 convert_name_to_dn(OM_uint32* minor_status, gss_cred_id_t cred_handle, gss_buffer_t* dn);

/* Protection environments. */
OM_uint32 idup_establish_env(gss_cred_id_t cred, void* unused1, void* unused2, void* unused3,
                             gss_OID_set requested_services, OM_uint32* minor_status, idup_env_t* env,
                             gss_OID* mech, gss_OID* mech2, int64_t* time_out, gss_OID_set granted_services);
OM_uint32 idup_abolish_env(idup_env_t* env, OM_uint32* minor_status);
OM_uint32 idup_inquire_env(idup_env_t env, OM_uint32* minor_status, gss_OID* mech, gss_OID* mech2,
                           int64_t* time_out, gss_OID_set* services);
OM_uint32 ntxvexa_set_signer_cert_callback(idup_env_t env, const ntxvexa_signer_cert_callbacks* callbacks);
OM_uint32 ntxvexa_set_accelerator(idup_env_t env, int accelerator);
OM_uint32 ntxvexa_add_pkcs11token_algorithm(idup_env_t env, ntxvexa_token_t token);
OM_uint32 ntxvexa_fips_on(idup_env_t env);
OM_uint32 ntxvexa_crx_on(idup_env_t env);
OM_uint32 ntxvexa_software_non_blind(idup_env_t env);
OM_uint32 ntxvexa_crx_non_blind(idup_env_t env);

/* PKCS#11 tokens. */
OM_uint32 ntxvexa_open_pkcs11token(gss_buffer_t module, gss_buffer_t label, gss_buffer_t password,
                                   ntxvexa_token_t* token);
OM_uint32 ntxvexa_close_pkcs11token(ntxvexa_token_t token);
OM_uint32 ntxvexa_add_pkcs11token_to_creds(gss_buffer_t cc_handle, ntxvexa_token_t token);

/* Names and name sets. */
OM_uint32 gss_import_name(OM_uint32* minor_status, gss_buffer_t input_name_buffer, gss_OID input_name_type,
                          gss_name_t* output_name);
OM_uint32 gss_release_name(OM_uint32* minor_status, gss_name_t* name);
OM_uint32 idup_release_name(OM_uint32* minor_status, gss_name_t* name);
OM_uint32 idup_release_name_content(OM_uint32* minor_status, gss_name_t name);
idup_name_set idup_create_empty_name_set(OM_uint32* minor_status);
OM_uint32 idup_add_name_set_member(idup_name_set name_set, gss_name_t member_name, OM_uint32* minor_status,
                                   OM_uint32* index);
OM_uint32 idup_remove_name_set_member(idup_name_set name_set, gss_name_t member_name, OM_uint32* minor_status);
OM_uint32 idup_release_name_set(OM_uint32* minor_status, idup_name_set* name_set);
OM_uint32 convert_dn_to_user_name(OM_uint32* minor_status, idup_env_t env, gss_buffer_t dn_list,
                                  gss_buffer_t user_name);
OM_uint32 ntxvexa_import_name(gss_buffer_t input, OM_uint32 type, gss_name_t* output_name);
OM_uint32 ntxvexa_import_recipient_cert(gss_buffer_t cred_handle, gss_buffer_t subject_dn, gss_buffer_t issuer_dn,
                                        gss_buffer_t serial, void* callback_arg,
                                        ntxvexa_recipient_callback callback, gss_name_t* output_name);
OM_uint32 ntxvexa_decode_cert(gss_buffer_t cert, gss_buffer_t subject, gss_buffer_t issuer, gss_buffer_t serial);

/* Single-buffer protection. */
OM_uint32 idup_se_singlebuffer_protect(idup_env_t env, idup_se_protect_options options, idup_target_info targets,
                                       gss_buffer_t input, OM_uint32* minor_status, gss_buffer_t pidu_buffer,
                                       gss_buffer_t detached_signature);
/* Mirrors protect: what protect writes to detached_signature accompanies content kept elsewhere,
   and that content is given back here as detached_content. */
OM_uint32 idup_se_singlebuffer_unprotect(idup_env_t env, gss_buffer_t pidu_buffer, gss_buffer_t detached_content,
                                         OM_uint32* minor_status, gss_buffer_t output,
                                         idup_se_pidu_information pidu_information);
/* The allocators return the record itself, so there is no major status and minor_status is the
   only status output. Each release function takes the address of the pointer. */
idup_se_protect_options idup_se_alloc_protect_options(OM_uint32* minor_status);
OM_uint32 idup_se_release_protect_options(OM_uint32* minor_status, idup_se_protect_options* options);
idup_se_pidu_information idup_se_alloc_pidu_information(OM_uint32* minor_status);
OM_uint32 idup_se_release_pidu_information(OM_uint32* minor_status, idup_se_pidu_information* pidu);
idup_target_info idup_alloc_target_info(OM_uint32* minor_status);
OM_uint32 idup_release_target_info(OM_uint32* minor_status, idup_target_info* targets);

/* Record layouts crossing the library's boundary (x86-64, LP64). */
#ifdef __cplusplus
#define VEXAIDUP_STATIC_ASSERT static_assert
#else
/* C11 spells the keyword _Static_assert, while C++ has static_assert built in. The macro is
   undefined again below so that it does not leak into including code. */
#define VEXAIDUP_STATIC_ASSERT _Static_assert
#endif
/* Holds only with 8-byte pointers and size_t. A 32-bit build gives 8 bytes and stops here instead
   of producing records the library would misread. */
VEXAIDUP_STATIC_ASSERT(sizeof(gss_buffer_desc) == 16, "gss_buffer_desc");
VEXAIDUP_STATIC_ASSERT(offsetof(gss_buffer_desc, value) == 8, "gss_buffer_desc.value");
VEXAIDUP_STATIC_ASSERT(sizeof(gss_OID_desc) == 16, "gss_OID_desc");
VEXAIDUP_STATIC_ASSERT(offsetof(gss_OID_desc, elements) == 8, "gss_OID_desc.elements");
VEXAIDUP_STATIC_ASSERT(sizeof(gss_OID_set_desc) == 16, "gss_OID_set_desc");
VEXAIDUP_STATIC_ASSERT(sizeof(idup_se_protect_options_desc) == 24, "idup_se_protect_options_desc");
VEXAIDUP_STATIC_ASSERT(offsetof(idup_se_protect_options_desc, mech_specific_info) == 16, "mech_specific_info");
VEXAIDUP_STATIC_ASSERT(sizeof(idup_tm) == 36, "idup_tm");
VEXAIDUP_STATIC_ASSERT(offsetof(idup_se_pidu_information_desc, signing_time) == 16, "signing_time");
VEXAIDUP_STATIC_ASSERT(sizeof(idup_se_pidu_information_desc) == 56, "idup_se_pidu_information_desc");
VEXAIDUP_STATIC_ASSERT(sizeof(idup_name_set_desc) == 16, "idup_name_set_desc");
VEXAIDUP_STATIC_ASSERT(offsetof(idup_name_set_desc, first) == 8, "idup_name_set_desc.first");
VEXAIDUP_STATIC_ASSERT(sizeof(idup_target_info_desc) == 24, "idup_target_info_desc");
VEXAIDUP_STATIC_ASSERT(sizeof(ntxvexa_signer_cert_callbacks) == 32, "ntxvexa_signer_cert_callbacks");
#undef VEXAIDUP_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
