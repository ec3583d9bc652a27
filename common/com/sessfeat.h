// What a session knows of its peer and of itself, as names: the bits of the server's
// feature map (sessTestFuncMap), the bits of the map the client announces, and the
// values of the session attributes compared as states (session type and mode, the
// password and user-id states).  A bit is named after what it gates here; where one
// bit gates several things, the name is the first and the comment lists the rest.
#pragma once

#include <cstdint>

// Bits of the server's feature map.
enum : int {
  SESS_FUNC_PARTIAL_OBJECT = 3,     // partial-object retrieve without a TOC set
  SESS_FUNC_CLIENT_ENH_BIT = 4,     // the server takes the client's enhanced bit in the sign-on
  SESS_FUNC_LARGE_BUFFERS = 5,      // large communication buffers
  // The enhanced sign-on and begin-transaction, no-query restore; also option sets,
  // point-in-time queries, archive descriptions, events and the communication timeout.
  SESS_FUNC_ENHANCED = 6,
  SESS_FUNC_ADMIN_SIGNON = 7,       // an administrator's sign-on and verifier update
  SESS_FUNC_ARCH_OWNER = 9,         // archive objects carry an owner
  // User-id authentication beside the node; also backup sets, image tables, deferred
  // votes, resource utilisation and event logging.
  SESS_FUNC_USERID_AUTH = 10,
  SESS_FUNC_GROUPING = 15,          // logical file grouping: enhanced inserts, rename, delete
  SESS_FUNC_DIRECT_BESIDE_SA = 16,  // a direct session while storage agents are in use
  // Files-only transactions; also enhanced rename, archive delete by id, events of
  // severity 4.
  SESS_FUNC_FILES_ONLY = 18,
  // Unicode (UTF-8 tagged fields); also object sets, enhanced authorisation, events of
  // severity 5.
  SESS_FUNC_UNICODE = 19,
  // Storage-agent transfer; also the journal and the no-query restore's end verb.
  SESS_FUNC_LANFREE = 21,
  SESS_FUNC_NAS = 22,               // NAS operations
  // Several restore sessions; also CRC mode, mount points, the enhanced end of a
  // transaction and group leaders.
  SESS_FUNC_MULTI_SESSION = 23,
  SESS_FUNC_FORCE_MERGE = 25,       // force rename merge
  SESS_FUNC_SIGNON_ENH2 = 26,       // the current enhanced sign-on (else the previous form)
  SESS_FUNC_LONG_NAMES = 28,        // 512-byte names and 6000-byte paths
  // Event-based policy; also the normalized inserts, groups, system state and TOC status.
  SESS_FUNC_EVENT_POLICY = 29,
  SESS_FUNC_SIGNAL = 30,            // the signal verb; migration over storage agents
  SESS_FUNC_RETENTION_PROT = 31,    // archive retention protection: a restricted server
  // Proxy nodes and the client encryption key; also reports and tables of the API.
  SESS_FUNC_PROXY = 33,
  SESS_FUNC_AES = 34,               // AES session encryption (with SESS_FUNC_SIGNON_V3)
  SESS_FUNC_NODE_QUERY = 35,        // the node query
  SESS_FUNC_CLIENT_VIEW = 36,       // the client view (or SESS_FUNC_CLIENT_VIEW_ALT)
  SESS_FUNC_TRANSPARENT_SETS = 37,  // backup sets read transparently
  SESS_FUNC_FS_UPDATE_EX = 38,      // the extended file-space update
  SESS_FUNC_CLIENT_VIEW_ALT = 39,
  // Generated encryption keys; also longer paths and authentication after a password change.
  SESS_FUNC_ENCRYPT_GENERATE = 40,
  SESS_FUNC_DEDUP_SHOWN = 42,       // the session query shows deduplication
  SESS_FUNC_STREAM_PROTOCOL = 43,   // the deduplicated stream protocol
  SESS_FUNC_DEDUP = 46,             // client-side deduplication
  SESS_FUNC_DEDUP_EXT = 47,
  SESS_FUNC_DEDUP_PARMS2 = 48,      // version 2 of the deduplication parameters query
  SESS_FUNC_SIGNON_V3 = 49,         // version 3 of the enhanced sign-on
  SESS_FUNC_COMPLEX_PSWD = 51,      // complex passwords
  SESS_FUNC_FS_UPD_ENH = 53,        // the enhanced file-space update; sign-on version 4; reports
  SESS_FUNC_FS_ENTITY = 55,         // entity fields of the file-space update
};

// Bits of the map the client announces.
enum : int {
  SESS_CLIENT_FUNC_API_V2 = 9,      // cleared for a caller of API version 2
  SESS_CLIENT_FUNC_UNICODE = 14,
  SESS_CLIENT_FUNC_ARCH_RETENTION = 21,
  SESS_CLIENT_FUNC_AES = 25,
  SESS_CLIENT_FUNC_26 = 26,         // never announced
  SESS_CLIENT_FUNC_27 = 27,         // never announced
  SESS_CLIENT_FUNC_LONG_NAMES = 31,
  SESS_CLIENT_FUNC_SPM_RETENTION = 33,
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
  PSWD_STATE_ACCEPTED = 0,
  PSWD_STATE_UNKNOWN = 1,           // nothing known against it
  PSWD_STATE_NODE_EXPIRED = 2,
  PSWD_STATE_USERID_EXPIRED = 3,
  PSWD_STATE_BOTH_EXPIRED = 4,      // the user id's, then the node's
  PSWD_STATE_NODE_UNKNOWN = 5,
  PSWD_STATE_LOCKED = 6,
  PSWD_STATE_USERID_REFUSED = 7,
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
