// What a session knows of its peer and of itself, as names: the bits of the server's
// feature map (sessTestFuncMap), the bits of the map the client announces, and the
// values of the session attributes compared as states (session type and mode, the
// password and user-id states).
#pragma once

#include <cstdint>

// Bits of the server's feature map.  A bit is one server level, so one bit may gate
// several things: each bit has one name, and a thing it gates elsewhere is an alias of
// that name (below the list), which the code that tests for that thing reads.
enum : int {
  SESS_FUNC_PARTIAL_OBJECT = 3,     // partial-object retrieve without a TOC set
  SESS_FUNC_CLIENT_ENH_BIT = 4,     // the server takes the client's enhanced bit in the sign-on
  SESS_FUNC_LARGE_BUFFERS = 5,      // large communication buffers
  // The enhanced sign-on and begin-transaction, no-query restore, option sets, events
  // and the communication timeout.
  SESS_FUNC_ENHANCED = 6,
  SESS_FUNC_ADMIN_SIGNON = 7,       // an administrator's sign-on and verifier update
  SESS_FUNC_ARCH_OWNER = 9,         // archive objects carry an owner
  SESS_FUNC_USERID_AUTH = 10,       // user-id authentication beside the node
  SESS_FUNC_LONG_FS_NAMES = 12,     // without it a file space notes its long-name information
  SESS_FUNC_GROUPING = 15,          // logical file grouping: enhanced inserts, rename, delete
  SESS_FUNC_DIRECT_BESIDE_SA = 16,  // a direct session while storage agents are in use
  SESS_FUNC_FILES_ONLY = 18,        // files-only transactions; events of severity 4
  SESS_FUNC_UNICODE = 19,           // UTF-8 tagged fields; events of severity 5
  SESS_FUNC_LANFREE = 21,           // storage-agent transfer
  SESS_FUNC_NAS = 22,               // NAS operations
  SESS_FUNC_MULTI_SESSION = 23,     // several sessions of one operation: CRC mode, mount points, group leaders
  SESS_FUNC_FORCE_MERGE = 25,       // force rename merge
  SESS_FUNC_SIGNON_ENH2 = 26,       // the current enhanced sign-on (else the previous form)
  SESS_FUNC_LONG_NAMES = 28,        // 512-byte names and 6000-byte paths
  SESS_FUNC_EVENT_POLICY = 29,      // event-based policy
  SESS_FUNC_SIGNAL = 30,            // the signal verb
  SESS_FUNC_RETENTION_PROT = 31,    // archive retention protection: a restricted server
  SESS_FUNC_PROXY = 33,             // proxy nodes; the API's reports and tables
  SESS_FUNC_AES = 34,               // AES session encryption (with SESS_FUNC_SIGNON_V3)
  SESS_FUNC_NODE_QUERY = 35,        // the node query
  SESS_FUNC_CLIENT_VIEW = 36,       // the client view (or SESS_FUNC_CLIENT_VIEW_ALT)
  SESS_FUNC_TRANSPARENT_SETS = 37,  // backup sets read transparently
  SESS_FUNC_FS_UPDATE_EX = 38,      // the extended file-space update
  SESS_FUNC_CLIENT_VIEW_ALT = 39,
  SESS_FUNC_ENCRYPT_GENERATE = 40,  // generated encryption keys
  SESS_FUNC_DEDUP_SHOWN = 42,       // the session query shows the deduplication setting
  SESS_FUNC_STREAM_PROTOCOL = 43,   // the deduplicated stream protocol
  SESS_FUNC_DEDUP = 46,             // client-side deduplication
  SESS_FUNC_DEDUP_EXT = 47,
  SESS_FUNC_DEDUP_PARMS2 = 48,      // version 2 of the deduplication parameters query
  SESS_FUNC_SIGNON_V3 = 49,         // version 3 of the enhanced sign-on
  SESS_FUNC_COMPLEX_PSWD = 51,      // complex passwords; verifiers keep their case
  SESS_FUNC_FS_UPD_ENH = 53,        // the enhanced file-space update
  SESS_FUNC_FS_ENTITY = 55,         // entity fields of the file-space update
};
// What else a bit gates, as the code that tests for it reads.
enum : int {
  SESS_FUNC_POINT_IN_TIME = SESS_FUNC_ENHANCED,        // point-in-time queries
  SESS_FUNC_RESTARTABLE_RESTORE = SESS_FUNC_ENHANCED,  // restartable restores
  SESS_FUNC_ARCH_DESCR = SESS_FUNC_ENHANCED,           // the archive description query
  SESS_FUNC_BACKUP_SETS = SESS_FUNC_USERID_AUTH,       // backup sets on the server
  SESS_FUNC_IMAGE = SESS_FUNC_USERID_AUTH,             // the server's image function and tables
  SESS_FUNC_RENAME_ENH = SESS_FUNC_FILES_ONLY,         // the enhanced rename
  SESS_FUNC_OBJECT_SETS = SESS_FUNC_UNICODE,           // object sets
  SESS_FUNC_AUTH_ENH = SESS_FUNC_UNICODE,              // the enhanced authorisation verb
  SESS_FUNC_FS_RENAME_STATE = SESS_FUNC_UNICODE,       // the file-space rename state field
  SESS_FUNC_JOURNAL = SESS_FUNC_LANFREE,               // the journal
  SESS_FUNC_NQR_END = SESS_FUNC_LANFREE,               // the end notice of a no-query restore
  SESS_FUNC_ENDTXN_ENH = SESS_FUNC_MULTI_SESSION,      // the enhanced end of a transaction
  SESS_FUNC_GROUPS = SESS_FUNC_EVENT_POLICY,           // groups
  SESS_FUNC_SYSTEM_STATE = SESS_FUNC_EVENT_POLICY,     // system-state objects
  SESS_FUNC_NORM_VERBS = SESS_FUNC_EVENT_POLICY,       // the normalized inserts; plain member marks
  SESS_FUNC_TOC_STATUS = SESS_FUNC_EVENT_POLICY,       // the TOC status of a query answer; scheduled mode
  SESS_FUNC_SA_MIGRATION = SESS_FUNC_SIGNAL,           // migration over a storage agent
  SESS_FUNC_CLIENT_KEY = SESS_FUNC_PROXY,              // the client encryption key field
  SESS_FUNC_LOAD_TOC = SESS_FUNC_TRANSPARENT_SETS,     // loading an object set's TOC
  SESS_FUNC_LONGER_PATHS = SESS_FUNC_ENCRYPT_GENERATE, // paths past 1024 bytes
  SESS_FUNC_AUTH_VERB = SESS_FUNC_ENCRYPT_GENERATE,    // the authenticate verb after a password change
  SESS_FUNC_ENDTXN_ALWAYS = SESS_FUNC_DEDUP,           // every transaction ends with the enhanced verb
  SESS_FUNC_SIGNON_V4 = SESS_FUNC_FS_UPD_ENH,          // version 4 of the enhanced sign-on
};

// Bits of the map the client announces.
enum : int {
  SESS_CLIENT_FUNC_API_V2 = 9,           // cleared for a caller of API version 2
  SESS_CLIENT_FUNC_UNICODE = 14,         // cleared for cross-platform callers and by a test flag
  SESS_CLIENT_FUNC_ARCH_RETENTION = 21,  // the ENABLEARCHIVERETENTIONPROTECTION option
  SESS_CLIENT_FUNC_AES = 25,             // AES session encryption
  SESS_CLIENT_FUNC_RESERVED26 = 26,      // cleared when a session starts
  SESS_CLIENT_FUNC_RESERVED27 = 27,      // cleared when a session starts
  SESS_CLIENT_FUNC_LONG_NAMES = 31,      // longer names in restores
  SESS_CLIENT_FUNC_SPM_RETENTION = 33,   // the space-management retention option
};

// SESS_ATTR_SESS_TYPE: the session type sent at sign-on.
enum : uint8_t {
  SESS_TYPE_OPEN_REG = 2,      // open registration
  SESS_TYPE_NODE_UPDATE = 3,   // a node's password update
  SESS_TYPE_GENERAL = 4,
  SESS_TYPE_SCHEDULED = 5,
  SESS_TYPE_ADMIN_FIRST = 6,   // 6 and above: administrative sessions
  SESS_TYPE_ADMIN = 7,
  SESS_TYPE_ADMIN_UPDATE = 8,  // an administrator's password update
};

// SESS_ATTR_SESS_MODE.
enum : uint8_t {
  SESS_MODE_DIRECT = 0,
  SESS_MODE_STORAGE_AGENT = 1,
  SESS_MODE_VIRTUAL_SERVER = 2,  // also backup sets read from local media
  SESS_MODE_CLIENT_TO_CLIENT = 3,
  SESS_MODE_FAIL_OVER = 4,
};

// SESS_ATTR_PSWD_STATE: what the sign-on found against the password.
enum : uint8_t {
  PSWD_STATE_ACCEPTED = 0,          // the sign-on took the password
  PSWD_STATE_UNKNOWN = 1,           // nothing known against it
  PSWD_STATE_NODE_EXPIRED = 2,
  PSWD_STATE_USERID_EXPIRED = 3,
  PSWD_STATE_BOTH_EXPIRED = 4,      // the user id's, then the node's
  PSWD_STATE_NODE_UNKNOWN = 5,      // the server does not know the node
  PSWD_STATE_LOCKED = 6,            // the node or the user id is locked
  PSWD_STATE_USERID_UNKNOWN = 7,    // the server does not know the user id
  PSWD_STATE_AGENT_UPDATE = 8,      // a password update through the agent
};

// SESS_ATTR_USERID_STATE.
enum : uint8_t { USERID_STATE_NONE = 1, USERID_STATE_OTHER = 2, USERID_STATE_NODE = 3 };
// SESS_ATTR_AUTH_WHO: who authenticated.
enum : uint8_t { AUTH_WHO_NONE = 0, AUTH_WHO_NODE = 1, AUTH_WHO_USERID = 2, AUTH_WHO_BOTH = 3 };
// SESS_ATTR_ID_TYPE.
enum : uint8_t { ID_TYPE_ADMIN = 1, ID_TYPE_NODE = 2 };
// SESS_ATTR_REG_METHOD.
enum : uint8_t { REG_METHOD_OPEN = 1 };
