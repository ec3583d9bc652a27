// The command vocabulary of zorc: the command table, one sub-command table per command
// that takes sub-commands, the per-command option lists, and the look-ups over them.
#pragma once

#include <cstdint>

// Command codes (the command table's code column); 0 is no command.
enum : int {
  CMD_NONE = 0,
  CMD_ARCHIVE = 1,
  CMD_HELP = 2,
  CMD_INCREMENTAL = 3,
  CMD_RESTORE = 4,
  CMD_RETRIEVE = 5,
  CMD_SELECTIVE = 6,
  CMD_QUERY = 7,
  CMD_LOOP = 9,
  CMD_DELETE = 10,
  CMD_SET = 11,
  CMD_SCHEDULE = 12,
  CMD_MACRO = 24,
  CMD_CANCEL = 32,
  CMD_RESTART = 33,
  CMD_SHOW = 36,
  CMD_BACKUP = 37,
  CMD_EXPIRE = 38,
  CMD_MONITOR = 40,
  CMD_LIST = 42,
  CMD_TEST = 44,
  CMD_WITHDRAW = 45,
  CMD_CREATE = 46,
  CMD_RELEASE = 47,
  CMD_PREVIEW = 50,
  CMD_ESCAPE = 98,  // the escape key at the prompt
  CMD_QUIT = 99,
};

// Sub-command codes, shared by every sub-command table; 72 when none was given.
enum : int {
  SUB_ACCESS = 1,
  SUB_ARCHIVE = 2,
  SUB_BACKUP = 3,
  SUB_EVENT = 4,
  SUB_FILESPACE = 5,
  SUB_MGMTCLASS = 6,
  SUB_OPTIONS = 7,
  SUB_PASSWORD = 8,
  SUB_RESTORE = 9,
  SUB_SCHEDULE = 10,
  SUB_TRACESTATUS = 11,
  SUB_SESSION = 12,
  SUB_DEVELOPERS = 13,
  SUB_VERSION = 14,
  SUB_INCLEXCL = 15,
  SUB_QUERY16 = 16,  // a query sub-command no table names; needs no session
  SUB_IMAGE = 17,
  SUB_NAS = 18,
  SUB_NODE = 20,
  SUB_BACKUPSET = 22,
  SUB_BACKUPSETCONTENTS = 23,
  SUB_BACKUPSETVERBS = 24,
  SUB_SERVERSPECIFICINFO = 25,
  SUB_PLUGINS = 26,
  SUB_FILE = 27,
  SUB_CACHE = 28,
  SUB_PROCESS = 29,
  SUB_DISKINFO = 30,
  SUB_ORXUDB = 31,
  SUB_DOMAIN = 32,
  SUB_SYSTEMINFO = 33,
  SUB_PROXY = 34,
  SUB_C2C = 35,
  SUB_ORXGROUPS = 36,
  SUB_ORXINSTANCE = 37,
  SUB_ORXCONFIG = 38,
  SUB_ADOBJECTS = 39,
  SUB_VMFLR = 40,
  SUB_SYSTEMOBJECT = 41,
  SUB_COMPLUSDB = 42,
  SUB_CERTSERVERDB = 43,
  SUB_EVENTLOG = 44,
  SUB_FRS = 45,
  SUB_CLUSTERDB = 46,  // also SHOW CLUSTER
  SUB_CLUSTERVM = 47,
  SUB_SYSVOL = 48,
  SUB_ACTIVEDIRECTORY = 49,
  SUB_REGISTRY = 50,
  SUB_RSM = 51,
  SUB_WMI = 52,
  SUB_SYSFILES = 53,
  SUB_ASR = 54,
  SUB_GROUP = 55,
  SUB_SYSTEMSTATE = 56,
  SUB_MACHINEASR = 57,
  SUB_DEDUPDB = 58,
  SUB_TRACEFLAGS = 59,
  SUB_OPTTABLE = 61,
  SUB_TSAPASSWORD = 62,
  SUB_PVU = 63,
  SUB_VSS = 64,
  SUB_VM = 65,
  SUB_VAPP = 66,
  SUB_VCDMAP = 67,
  SUB_ENUMLIST = 68,
  SUB_SNAPSHOT = 69,
  SUB_KESTRANE = 70,
  SUB_VERIFYVMIFSNAP = 71,
  SUB_NONE = 72,
};

// Platforms a row is listed for by LIST.
enum : uint32_t {
  CMDP_NONE = 0,
  CMDP_WIN = 0x4,
  CMDP_LINUX = 0x800,
  CMDP_ALL = 0xFFFFFFFFu,
};

// Sub-command modes of a command row.
enum : int { SUBMODE_NONE = 0, SUBMODE_OPTIONAL = 1, SUBMODE_REQUIRED = 2 };

// The escape key at the prompt.
constexpr char CLC_ESCAPE_CHAR = 0x1B;

struct cmdtab {
  const char* name;          // upper case; null in the terminating row
  uint32_t minAbbrev;        // fewest leading letters that select the row
  int32_t code;
  const uint16_t* options;   // option ids ended by 0, or null
  uint32_t platforms;
  int32_t subMode;
  const cmdtab* subTable;
};

// The command table: 26 rows and the terminating row.
extern const cmdtab cmdTable[];
extern const unsigned cmdTableRows;

// Option lists that belong to no row: accepted with every command, on the process
// command line, in commands a schedule runs.
extern const uint16_t commonOpts[];
extern const uint16_t initialOpts[];
extern const uint16_t schedOpts[];

// The code of the first command row text abbreviates and its index (-1 and 0 when
// none); 98 for a text that begins with the escape character.  SCHEDULE is no command
// while a command runs.
int ParseCommand(const char* text, int* index);
// The same look-up in table; the text is matched upper-cased (7-bit).
int ParseSubCommand(const char* text, const cmdtab* table, int* index);
// 1 when id is in the 0-ended list (0 for a null list).
int InTable(const uint16_t* list, uint16_t id);
// The name of the current command's row, or null.
const char* getCmdName();
// 0 when the command may run on the session now, -1 when the fail-over server refuses it.
int cmdSupportsFailOver(int code);

// LIST: the tables of commands, sub-commands and options; 0, or 102.
int clcPrintTable(const char* command, const char* subCommand);
int SortAndPrintCmdTable(const cmdtab* table);
void PrintOptTable(const uint16_t* list);
// The keyword with its first minimum letters upper case, the rest lower case (at most
// 64 characters; "<ERROR>" otherwise); returns buffer (65 bytes).
char* PrintMinAbbrev(const char* name, unsigned minimum, char* buffer);
int CommandCompare(const void* a, const void* b);
// SHOW OPTTABLE: every option row whose keyword matches the pattern; 0, or 102.
int clcShowOptTable(const char* pattern);
