// Time-based GUIDs (RFC 4122 version 1, node number from the host's IPv4 address),
// name-based GUIDs (version 3, MD5), their text forms, and the machine GUID file.
#pragma once

#include <cstdint>
#include <sys/time.h>

// Fields in RFC 4122 order, each in host byte order.
struct guid_t {
  uint32_t time_low;
  uint16_t time_mid;
  uint16_t time_hi_and_version;
  uint8_t clock_seq_hi_and_reserved;
  uint8_t clock_seq_low;
  uint8_t node[6];
};
static_assert(sizeof(guid_t) == 16, "a GUID is 16 bytes");

// Status codes of the GUID functions.
enum : uint32_t {
  guid_s_ok = 0,
  guid_s_bad_version = 0x0DCE6088,      // invalid GUID (variant 111)
  guid_s_no_address = 0x0DCE608B,       // no interface up, not loopback, with IPv4
  guid_s_internal_error = 0x0DCE608D,   // time comparison
  guid_s_invalid_string = 0x0DCE608F,
  guid_s_no_memory = 0x0DCE6090,
  guid_s_file_read_error = 0x0DCE6096,  // missing, unreadable or malformed GUID file
  guid_s_file_write_error = 0x0DCE6097,
};

// ---- GUID utility functions ------------------------------------------------
void guid_create(guid_t* guid, uint32_t* status);
void guid_create_nil(guid_t* guid, uint32_t* status);
// Version 3 over MD5 of the name space (fields in network order) and the name bytes.
void guid_create_from_name(const guid_t* nameSpace, const void* name, int nameLength, guid_t* guid,
                           uint32_t* status);
// A new 37-byte text (8-4-4-4-12 hexadecimal), released with free(); nothing for
// a null text pointer.
void guid_to_string(const guid_t* guid, char** text, uint32_t* status);
// Either text form; a null or empty text gives the nil GUID.
void guid_from_string(const char* text, guid_t* guid, uint32_t* status);
int guid_equal(const guid_t* a, const guid_t* b, uint32_t* status);
int guid_is_nil(const guid_t* guid, uint32_t* status);
// -1, 0 or 1; a null GUID compares as the nil GUID.
int guid_compare(const guid_t* a, const guid_t* b, uint32_t* status);
uint16_t guid_hash(const guid_t* guid, uint32_t* status);

// ---- The machine GUID file and the package interface ------------------------
// Default path of the machine GUID file.
inline constexpr const char kGuidFilePath[] = "/etc/QVLGUID";
// Header line of the GUID file (54 bytes with its newline).
inline constexpr const char kGuidFileHeader[] = "This is the Vantor GUID file do not change or delete.\n";

// Zeroes out, makes a GUID and copies it in field order; the creation status.
uint32_t psGenerateGuid(unsigned char out[16]);
// Reads the GUID file: 0 or guid_s_file_read_error.
uint32_t psReadGuid(unsigned char out[16]);
// Replaces the GUID file: 0 or guid_s_file_write_error.
uint32_t psWriteGuid(const unsigned char guid[16]);
// Copies the installation directory of the GUID package; 0.
int psGetInstallPath(char* out);
// Puts LANG and NLSPATH of the GUID package into the environment; 0 or -1.
int psSetNlsPath();

int qvl_guid_init();
int qvl_guid_terminate();
uint32_t qvl_guid_generate(unsigned char out[16]);
uint32_t qvl_guid_read(unsigned char out[16]);
uint32_t qvl_guid_write(const unsigned char guid[16]);

// ---- Test seams ------------------------------------------------------------
// Path of the GUID file (null: the default).  Not thread-safe; set before use.
void psSetGuidFilePath(const char* path);
// Clock of the generator (null: gettimeofday).
void guidSetClock(int (*clock)(struct timeval* tv));
// Node number used instead of the interfaces' (null: forget it and ask again).
void guidSetNode(const unsigned char* node);
// The generator's state is made again at the next use.
void guidResetGenerator();
