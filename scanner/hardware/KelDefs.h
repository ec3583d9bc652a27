// The inventory dictionary and the value record every collected value travels in.
//
// A value record (_kel_attrib_value) is one heap block of exactly len bytes in host byte
// order: len, attribId and kel_type (4 bytes each), then the value from byte 12 by type:
// 1 byte, 2 bytes, 4 bytes (ULONG, FLOAT), two 32-bit words low first (UQUAD), 8 bytes
// (DOUBLE, ULONGLONG, LONGLONG), a kelString (STRING: a 4-byte count of wide characters
// with the terminating zero, then the 4-byte characters), a 4-byte byte count and the
// bytes (OCTETSTRING), or 26 characters YYYY-MM-DD-hh.mm.ss.000000 of local time
// (DATETIME).  The layout is the ILP32 one and is pinned below.
//
// The dictionary is constant tables of 32-bit words ending in a row whose first word is
// 0xFFFFFFFF: groups (GROUPS_DEF), each with an attribute table, a key table and
// enumerations.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>

class String;

enum {
  KEL_UCHAR = 1,
  KEL_USHORT = 2,
  KEL_ULONG = 3,
  KEL_UQUAD = 4,
  KEL_FLOAT = 5,
  KEL_DOUBLE = 6,
  KEL_STRING = 7,
  KEL_OCTETSTRING = 8,
  KEL_DATETIME = 9,
  KEL_ULONGLONG = 10,
  KEL_LONGLONG = 11,
};

#define KEL_END_ID 0xFFFFFFFFUL

enum { KEL_RECORD_HEADER = 12, KEL_DATETIME_LENGTH = 26 };

// Two 32-bit words, the low one first.
struct _uquad {
  unsigned long low;
  unsigned long high;
};

// count wide characters, the last one zero, follow the count.
struct kelString {
  unsigned long count;
  wchar_t chars[1];
};

struct kelOctetString {
  unsigned long length;
  unsigned char bytes[1];
};

struct _kel_attrib_value {
  unsigned long len;       // bytes of the whole record
  unsigned long attribId;  // attribute id within the group
  unsigned long kel_type;  // KEL_UCHAR .. KEL_LONGLONG
  union {
    unsigned char uc;
    unsigned short us;
    unsigned long ul;
    _uquad uq;
    float f;
    double d;
    kelString str;
    kelOctetString oct;
    char datetime[KEL_DATETIME_LENGTH];
    unsigned long long ull;
    long long ll;
  } value;
};

static_assert(sizeof(unsigned long) == 4 && sizeof(void*) == 4, "the records are ILP32");
static_assert(sizeof(wchar_t) == 4, "wide characters are 4 bytes");
static_assert(offsetof(_kel_attrib_value, value) == KEL_RECORD_HEADER, "the value starts at byte 12");
static_assert(sizeof(_uquad) == 8 && offsetof(kelString, chars) == 4 && offsetof(kelOctetString, bytes) == 4,
              "value layouts");
static_assert(alignof(_kel_attrib_value) == 4, "no padding before 8-byte values");

// The characters of a text value (count of them, the last zero).
inline wchar_t* KelStringChars(kelString* s) { return reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(s) + 4); }
inline const wchar_t* KelStringChars(const kelString* s) {
  return reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(s) + 4);
}
inline unsigned char* KelOctetBytes(kelOctetString* s) { return reinterpret_cast<unsigned char*>(s) + 4; }
inline const unsigned char* KelOctetBytes(const kelOctetString* s) {
  return reinterpret_cast<const unsigned char*>(s) + 4;
}

struct kelEnumDef {
  unsigned long value;
  const char* text;
};

struct kelAttribDef {
  unsigned long id;
  const char* name;
  unsigned long type;
  unsigned long length;      // maximum characters of a KEL_STRING attribute, else 0
  const kelEnumDef* enums;   // or null
};

struct kelGroupDef {
  unsigned long id;
  const char* name;
  const kelAttribDef* attributes;
  const unsigned long* keys;  // attribute ids in key order, or null
  unsigned long keyCount;
  unsigned long version;
  unsigned long debugMask;
};

static_assert(sizeof(kelEnumDef) == 8 && sizeof(kelAttribDef) == 20 && sizeof(kelGroupDef) == 28,
              "dictionary rows are 2, 5 and 7 words");

// Group ids of the dictionary.
enum {
  KEL_GROUP_COMPONENTID = 1,
  KEL_GROUP_PROCESSOR = 2,
  KEL_GROUP_MEMORY = 3,
  KEL_GROUP_OPERATING_SYSTEM = 4,
  KEL_GROUP_STORAGE = 5,
  KEL_GROUP_IP_ADDRESS = 6,
  KEL_GROUP_NETWORK_ADAPTER = 7,
  KEL_GROUP_KEYBOARD = 10,
  KEL_GROUP_REGIONAL = 15,
  KEL_GROUP_UNIX_SYSTEM_PARAMS = 19,
  KEL_GROUP_SCAN_INFO = 20,
  KEL_GROUP_PARTITION = 27,
  KEL_GROUP_PCI_DEVICE = 29,
  KEL_GROUP_LPAR = 34,
  KEL_GROUP_PHYSICAL_PROCESSOR = 44,
  KEL_GROUP_CPU_METER = 46,
  KEL_GROUP_UNIX_CPU_METER = 47,
  KEL_GROUP_VIRTUAL_MACHINE = 49,
  KEL_GROUP_IPV6_ADDRESS = 51,
};

// The dictionary (every group version 1, debug mask 0).
extern const kelGroupDef GROUPS_DEF[];
extern const kelEnumDef PROCESSOR_INTERFACE_ENUM_DEF[];
extern const kelEnumDef OS_TYPE_ENUM_DEF[];
extern const kelEnumDef STORAGE_TYPE_ENUM_DEF[];
extern const kelEnumDef STORAGE_SECURITY_ENABLED_ENUM_DEF[];
extern const kelEnumDef REGIONAL_TZ_PLUS_MINUS[];
extern const kelEnumDef REGIONAL_TZ_DAYLIGHT[];
extern const kelEnumDef PART_TYPE_ENUM_DEF[];
extern const kelEnumDef PART_MEDIA_TYPE_ENUM_DEF[];
extern const kelEnumDef FILE_SYSTEM_TYPE_ENUM_DEF[];
extern const kelEnumDef ADAPTER_TYPE_ENUM_DEF[];
extern const kelAttribDef COMPONENTID_ATTRS_DEF[];
extern const kelAttribDef PROCESSOR_ATTRS_DEF[];
extern const unsigned long PROCESSOR_KEYS_DEF[];
extern const kelAttribDef MEMORY_ATTRS_DEF[];
extern const kelAttribDef OPER_SYS_ATTRS_DEF[];
extern const kelAttribDef STORAGE_ATTRS_DEF[];
extern const unsigned long STORAGE_KEYS_DEF[];
extern const kelAttribDef IP_ADDR_ATTRS_DEF[];
extern const unsigned long IP_ADDRESS_KEYS_DEF[];
extern const kelAttribDef IPV6_ADDR_ATTRS_DEF[];
extern const unsigned long IPV6_ADDRESS_KEYS_DEF[];
extern const kelAttribDef KEYBOARD_ATTRS_DEF[];
extern const kelAttribDef REGIONAL_ATTRS_DEF[];
extern const kelAttribDef UNIX_PAR_ATTRS_DEF[];
extern const kelAttribDef SCAN_INFO_ATTRS_DEF[];
extern const kelAttribDef PART_ATTRS_DEF[];
extern const unsigned long PARTITION_KEYS_DEF[];
extern const kelAttribDef NET_ADPTR_ATTRS_DEF[];
extern const unsigned long NETWORK_ADAPTER_KEYS_DEF[];
extern const kelAttribDef PCI_DEVICE_ATTRS_DEF[];
extern const unsigned long PCI_DEVICE_KEYS_DEF[];
extern const kelAttribDef PHYS_PROC_ATTRS_DEF[];
extern const unsigned long PHYS_PROC_KEYS_DEF[];
extern const kelAttribDef LPAR_ATTRS_DEF[];
extern const kelAttribDef CPU_METER_ATTRS_DEF[];
extern const kelAttribDef CPU_UNIX_METER_ATTRS_DEF[];
extern const kelAttribDef VIRTUAL_MACHINE_ATTRS_DEF[];
extern const unsigned long VIRTUAL_MACHINE_KEYS_DEF[];

// The tables of groups without a collector here: no group row refers to them.
extern const kelEnumDef PROCESSOR_FAMILY_ENUM_DEF[];
extern const kelEnumDef ENCLOSURE_TYPE_ENUM_DEF[];
extern const kelEnumDef PRINTER_STATUS_ENUM_DEF[];
extern const kelEnumDef POINTING_DEVICE_TYPE_ENUM_DEF[];
extern const kelEnumDef SERVICE_START_MODE_ENUM_DEF[];
extern const kelEnumDef SERVICE_STATE_ENUM_DEF[];
extern const kelEnumDef MEMORY_FORM_FACTOR_ENUM_DEF[];
extern const kelEnumDef BATTERY_CHEMISTRY_ENUM_DEF[];
extern const kelEnumDef USER_ACCOUNT_TYPE_ENUM_DEF[];
extern const kelEnumDef CACHE_TYPE_ENUM_DEF[];
extern const kelAttribDef MONITOR_ATTRS_DEF[];
extern const unsigned long MONITOR_KEYS_DEF[];
extern const kelAttribDef MODEM_ATTRS_DEF[];
extern const unsigned long MODEM_KEYS_DEF[];
extern const kelAttribDef USB_DEVICE_ATTRS_DEF[];
extern const unsigned long USB_DEVICE_KEYS_DEF[];
extern const kelAttribDef PRINTER_ATTRS_DEF[];
extern const unsigned long PRINTER_KEYS_DEF[];
extern const kelAttribDef VIDEO_ATTRS_DEF[];
extern const unsigned long VIDEO_KEYS_DEF[];
extern const kelAttribDef POINTING_DEVICE_ATTRS_DEF[];
extern const unsigned long POINTING_DEVICE_KEYS_DEF[];
extern const kelAttribDef SMBIOS_ATTRS_DEF[];
extern const kelAttribDef ENCLOSURE_ATTRS_DEF[];
extern const unsigned long ENCLOSURE_KEYS_DEF[];
extern const kelAttribDef SERIAL_PORT_ATTRS_DEF[];
extern const unsigned long SERIAL_PORT_KEYS_DEF[];
extern const kelAttribDef PARALLEL_PORT_ATTRS_DEF[];
extern const unsigned long PARALLEL_PORT_KEYS_DEF[];
extern const kelAttribDef CLUSTER_ATTRS_DEF[];
extern const unsigned long CLUSTER_KEYS_DEF[];
extern const kelAttribDef CLUSTER_NODE_ATTRS_DEF[];
extern const unsigned long CLUSTER_NODE_KEYS_DEF[];
extern const kelAttribDef INSTALLED_PACKAGE_ATTRS_DEF[];
extern const unsigned long INSTALLED_PACKAGE_KEYS_DEF[];
extern const kelAttribDef PATCH_ATTRS_DEF[];
extern const unsigned long PATCH_KEYS_DEF[];
extern const kelAttribDef USER_ACCOUNT_ATTRS_DEF[];
extern const unsigned long USER_ACCOUNT_KEYS_DEF[];
extern const kelAttribDef SERVICE_ATTRS_DEF[];
extern const unsigned long SERVICE_KEYS_DEF[];
extern const kelAttribDef LOGICAL_DRIVE_ATTRS_DEF[];
extern const unsigned long LOGICAL_DRIVE_KEYS_DEF[];
extern const kelAttribDef SOUND_DEVICE_ATTRS_DEF[];
extern const unsigned long SOUND_DEVICE_KEYS_DEF[];
extern const kelAttribDef MEMORY_MODULE_ATTRS_DEF[];
extern const unsigned long MEMORY_MODULE_KEYS_DEF[];
extern const kelAttribDef SYSTEM_SLOT_ATTRS_DEF[];
extern const unsigned long SYSTEM_SLOT_KEYS_DEF[];
extern const kelAttribDef SCSI_CONTROLLER_ATTRS_DEF[];
extern const unsigned long SCSI_CONTROLLER_KEYS_DEF[];
extern const kelAttribDef IDE_CONTROLLER_ATTRS_DEF[];
extern const kelAttribDef BATTERY_ATTRS_DEF[];
extern const kelAttribDef SYSTEM_BOARD_ATTRS_DEF[];
extern const kelAttribDef CACHE_MEMORY_ATTRS_DEF[];
extern const kelAttribDef USB_CONTROLLER_ATTRS_DEF[];
extern const kelAttribDef USER_GROUP_ATTRS_DEF[];
extern const kelAttribDef SHARED_FOLDER_ATTRS_DEF[];
extern const kelAttribDef STARTUP_PROGRAM_ATTRS_DEF[];

// The library's functions carry their plain names (no C++ decoration).
extern "C" {

// ---- look-ups: linear from the first row, the first match wins.

// The group's name; "Unknown" for an id no row has.
const char* getGroupNameFromId(unsigned long groupId);
// The id of the group whose name equals the String's multibyte form byte for byte; 0.
unsigned long getGroupIdFromName(const String& name);
// The group's debug mask; 0 for a null or unknown name.
unsigned long getDebugMaskFromName(const char* name);
const kelGroupDef* getGroupDefinitionFromId(unsigned long groupId);
// Null for a null group, a group without (or with an empty) attribute table, or no row.
const char* getAttribNameFromId(const kelGroupDef* group, unsigned long attribId);
const kelAttribDef* getAttribDefinitionFromId(const kelGroupDef* group, unsigned long attribId);
// The text of value in the enumeration of the attribute; null when any of them is missing.
const char* getEnumAsciiValue(const kelGroupDef* group, unsigned long attribId, unsigned long value);
// "KEL_UCHAR" .. "KEL_LONGLONG"; "Undefined Attrib Type" for another code.
const char* getKelAttribTypeAsString(unsigned long type);

// ---- encodings

// count * 4 + 4.
unsigned long SizeofKelString(const kelString* s);
// The room a narrow text of n bytes takes: 4 * n + 8 (8 for a null or empty text).
unsigned long SizeAsKelString(const char* text);
// Converts the multibyte text (current locale; a byte the locale cannot convert becomes
// '?') into target, at most limit characters; count = characters + 1.  Then *previous =
// *offset and *offset += the encoded size, which is returned.  target holds
// SizeAsKelString(text) bytes.
unsigned long StringToKelString(const char* text, kelString* target, unsigned long limit, unsigned long* offset,
                                unsigned long* previous);
// The 26 characters of the local time (all zero bytes when it cannot be broken down).
void TimeToKelDateTime(long time, char* block);

// ---- printing to a stream (no newline after a value)

void PrintKelAttribValueToFile(FILE* stream, const _kel_attrib_value* value);
// "%f" with "." whatever the locale; a null stream is standard output.
void PrintKelFloat(FILE* stream, double value);
// The escaped characters, each converted to the locale's multibyte form (a character the
// locale cannot write as '?'); nothing for a count below 1.
void PrintKelStringToFile(FILE* stream, const kelString* text);
// A double quote, two upper-case hex digits a byte, a double quote.
void PrintOctetStringToFile(FILE* stream, const unsigned char* bytes, unsigned long length);
void PrintKelTimeBlockToFile(FILE* stream, const char* block);
// "\n\t\t%d = \"%s\"" per enumeration row.
void PrintKelEnumToFile(FILE* stream, const kelAttribDef* attribute);
// A backslash before each backslash and double quote, \xNN (lower-case hex) for
// U+0001..U+001F, the rest copied: the empty text itself for an empty text, otherwise a
// new array (malloc) that the caller frees.  Null for null.
wchar_t* dmtf_escape(const wchar_t* text);
// The debug dump of a record on standard output.
void PrintKelAttribValue(const _kel_attrib_value* value);

}  // extern "C"

// The group searches over another group table.
const char* getGroupNameFromTable(const kelGroupDef* groups, unsigned long groupId);
const kelGroupDef* getGroupDefinitionFromTable(const kelGroupDef* groups, unsigned long groupId);
