// The option table and the option object: one row per setting (where its value
// lives, its type, how its text is parsed and bounded, where it may be given, its
// default), and the object that indexes the rows and validates one keyword and
// value through the row's parse function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/opt/base/optshared.h"
#include "common/ut/base/rc.h"

// Storage type of a value.
enum optionType : int32_t {
  T_BYTE = 0,
  T_I16 = 1,
  T_U16 = 2,
  T_I32 = 3,
  T_U32 = 4,
  T_U64 = 5,
  T_BOOL = 6,   // 32-bit 0 or 1
  T_TEXT = 7,   // text field of `size` bytes inside the store
  T_OWNED = 8,  // pointer to a text the store owns
  T_DATE = 9,   // nfDate, 7 bytes
  T_LIST = 10,  // pointer to a list built by the row's callback
  T_BLOCK = 11, // byte block of `size` bytes
  T_ENUM = 12,  // 32-bit enumeration
};

// How the value text is parsed.
enum : int32_t {
  K_TEXT = 0,
  K_TOGGLE = 1,
  K_OPTTOGGLE = 2,
  K_QTEXTU = 3,
  K_QTEXT = 4,
  K_NUMBER = 5,
  K_BOUNDED = 6,
  K_ABSPATH = 7,
  K_DIR = 8,
  K_INCLEXCL = 9,
  K_SIZE32 = 10,
  K_SIZE64 = 11,
  K_SPECIAL = 12,
  K_CHOICE = 13,
  K_FLAG = 14,
  K_END = 15,
};

// Modifiers of the parse.
enum : int32_t {
  M_OWN = 0,     // the callback manages the value; no default
  M_PLAIN = 1,
  M_KB = 2,      // stored times 1,024
  M_MB = 3,      // stored times 1,048,576
  M_CASE = 4,    // text keeps its case
  M_DATE = 5,
  M_TIME = 6,
  M_NOVALUE = 7, // the option takes no value
  M_DIR = 8,     // trailing slashes and blanks removed
};

// Where-valid modes (bits 16-23 of optionEntry::validity).
enum : uint32_t {
  VM_CMDLINE = 0x01,
  VM_SYSFILE = 0x02,
  VM_USERFILE = 0x04,
  VM_IEFILE = 0x08,
  VM_DFSIEFILE = 0x10,
  VM_ANY = 0xFF,
};

enum : uint32_t {
  OPT_PLATFORM_ALL = 0xFFFFFFFFu,
  OPT_PLATFORM_BITS = 0x10000482u,  // this platform
  OPT_CLIENTS_ALL = 0xFFFFu,
};

// The longest line of an options or list file, in bytes; a longer one is refused.
inline constexpr int OPT_LINE_MAX = 3584;

// Option return codes.
enum : int {
  OPT_RC_INVALID = RC_NO_MAPPING,  // an option or its value that is not valid
  OPT_RC_NO_DEFAULT_FILE = 401,
  OPT_RC_BAD_QUOTE = 402,
  OPT_RC_USER_ALLOWED = 403,
  OPT_RC_USER_REFUSED = 404,
  OPT_RC_NO_HOST_ADDR = 405,
  OPT_RC_LINE_TOO_LONG = 432,  // a line of an include-exclude file longer than OPT_LINE_MAX
  OPT_RC_FILE_NOT_FOUND = 406,
  OPT_RC_BAD_NODENAME = 407,
  OPT_RC_NODENAME_CONFLICT = 408,
  OPT_RC_NO_STANZA = 409,
  OPT_RC_BEFORE_STANZA = 410,
  OPT_RC_MINMAX_DAEMONS = 413,
  OPT_RC_NOT_KNOWN_HERE = 419,
  OPT_RC_IE_FILE = 420,
  OPT_RC_CLUSTER_NODENAME = 421,
  OPT_RC_ERRLOG_MAX_RET = 424,
  OPT_RC_SCHLOG_MAX_RET = 425,
  OPT_RC_NOT_HERE = 429,
  OPT_RC_NOT_FOR_PROGRAM = 430,
  OPT_RC_HSMLOG_MAX_RET = 441,
  OPT_RC_VALUE_CONFLICT = 448,
  OPT_RC_TRACE_FILE = 959,
  OPT_RC_NAMED_FILE_INVALID = 4322,  // a file an option names
  // The checks of the cluster options, 4600 to 4606.
  OPT_RC_CLUSTER_FIRST = 4600,
  OPT_RC_CLUSTER_NOT_ENABLED = 4604,
  OPT_RC_CLUSTER_NO_SERVICE = 4605,
  OPT_RC_CLUSTER_UNKNOWN = 4606,
};

struct optionObject;
struct optionEntry;

// Parse function of a row: (object, value text or null, token buffer of at least
// 1,280 bytes, integer passed through, row, store flag, source).  Stores only when
// the store flag is 1.  0 or a return code.
typedef int (*optParseFn)(optionObject* object, char* value, char* token, int integer,
                          const optionEntry* row, int store, uint16_t source);

// One entry of a value-name list; a list ends with a null text.
struct keywordListEntry {
  const char* text;
  int32_t minimum;
  int32_t value;
};

struct optionEntry {
  uint16_t id;
  uint64_t fieldOffset;  // offset in the store plus one; 0 when the row has no field
  int32_t type;
  uint32_t size;
  uint32_t platformMask;
  uint32_t validity;     // where-valid << 16 | client mask
  int32_t parseKind;
  int64_t param1;
  int64_t param2;
  int32_t modifier;
  optParseFn callback;
  int32_t keepOnReset;
  const keywordListEntry* keywordList;
  int64_t defaultNumber;
  const char* defaultText;
  const char* keyword;   // the row's keyword as the table lists it (diagnostics)

  uint32_t whereValid() const { return (validity >> 16) & 0xFF; }
  uint32_t clientMask() const { return validity & 0xFFFF; }
};

// The option object: the base of the option store.  Field offsets of the rows
// count from its start.
struct optionObject {
  int32_t initialised;               // 1 once complete
  const optionEntry* table;
  int16_t lastId;
  const optSharedOptionTableEntry_t* sharedRows;
  optSharedTable* sharedTable;
  const optionEntry** index;         // lastId + 1 rows by id
  uint32_t validMode;                // where-valid mode of the source being read
  int32_t clientType;
  uint32_t clientBit;
  uint32_t platformBits;

  // Builds the keyword table object and the index and applies every default; on
  // failure the object stays uninitialised.
  optionObject(const optionEntry* rows, int16_t last, const optSharedOptionTableEntry_t* shared);
  // Releases the index, the owned texts of type-8 rows and the keyword table object.
  virtual ~optionObject();

  void* GetFieldAddress(uint64_t fieldOffset) {
    return reinterpret_cast<char*>(this) + fieldOffset - 1;
  }
  // Id of the first keyword the word abbreviates (upper case); negated for a command
  // keyword; 999 when none.
  int optGetOptionId(const char* word) const;
  // Full keyword of the option word abbreviates; "ZZZLASTENTRY" when none.
  const char* optGetFullOptName(const char* word) const;
  // Type and value address of the id's row; the first keyword with the id.
  const char* optGetOptionInfo(uint16_t id, int32_t* type, void** value);
  const optionEntry* optGetOptEntry(int id) const;
  // Every row's default by its type; with all 0 the keep-on-reset rows keep theirs.
  void setDefaults(int all);
  int optGetValidMode(uint32_t* mode) const;
  // 0xFF or any value with a bit in 0x3F: 0; else 109 and the mode unchanged.
  int optSetValidMode(uint32_t mode);
  optSharedTable* optGetShTabP() const { return sharedTable; }
  // Upper-cases keyword in place (7-bit) and validates value for its option.
  int ValidateOption(char* value, char* keyword, int store);
  // Validation sequence of one option; token holds at least 1,280 bytes.
  int optValidateOption2(const char* value, char* token, int integer, int store, uint16_t source,
                         int id);

 protected:
  optionObject(const optionObject&) = default;
  optionObject& operator=(const optionObject&) = default;
  // Releases the owned data a row's field holds before its default replaces it.
  virtual void releaseFieldData(const optionEntry* row, void* field);
};

// Parse function of most rows, by the row's parse kind.
int optGeneralCallback(optionObject* object, char* value, char* token, int integer,
                       const optionEntry* row, int store, uint16_t source);

// Text of the first entry with value; "Unknown" when none.
const char* getKeywordString(const keywordListEntry* list, int value);
// First entry of list that token (upper case) abbreviates, or null.
const keywordListEntry* optFindKeyword(const keywordListEntry* list, const char* token);

// Default of VMBACKUPTYPE (1, FULLVM).
int optGetVMDefaultBackupType();
