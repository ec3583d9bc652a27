// The client family's return codes, one name per code (0 = success).  A code that only
// one subsystem gives keeps its name in that subsystem's header; every code that more
// than one file gives is named here.  Plain ints, so a code can be thrown and caught
// as int.
#pragma once

// ---- General ----
inline constexpr int RC_INVALID_CALL = -1;     // thread and table utilities
inline constexpr int RC_OK = 0;
inline constexpr int RC_USER_QUIT = 101;       // the user ended a wait or cancelled a dialog
inline constexpr int RC_NO_MEMORY = 102;
inline constexpr int RC_NOT_FOUND = 104;
inline constexpr int RC_ACCESS_DENIED = 106;
inline constexpr int RC_EXISTS = 108;
inline constexpr int RC_INVALID_PARM = 109;    // a bad argument, or a field the verb cannot hold
inline constexpr int RC_BAD_HANDLE = 110;
inline constexpr int RC_NO_MORE = 121;         // end of the data, a walk or an answer stream; a stopped listener
inline constexpr int RC_UNEXPECTED = 131;      // unexpected system condition; also a piece not built yet
inline constexpr int RC_READ_FAILED = 152;
inline constexpr int RC_WRITE_FAILED = 165;
inline constexpr int RC_TTY_READ_FAILED = 173; // reading an answer or a password from the terminal failed
inline constexpr int RC_LOCK_BUSY = 231;       // an exclusive file lock stayed refused after the retries
inline constexpr int RC_LOCK_FILE = 232;       // a lock file cannot be opened or created
inline constexpr int RC_NOT_SUPPORTED = 906;   // not supported on this platform
inline constexpr int RC_BUSY = 932;
inline constexpr int RC_DEADLOCK = 936;
inline constexpr int RC_OPEN_FAILED = 942;     // a file cannot be opened or created (a database: or its root loaded)
inline constexpr int RC_TIMEOUT = 964;
inline constexpr int RC_NOT_AVAILABLE = 4321;  // the platform lacks it

// ---- Sessions and verbs ----
// No verb buffer (the session closed itself), or the peer closed or aborted the
// session: it is unusable, and the session does not log this code.
inline constexpr int RC_SESSION_GONE = -72;
// A key or password would go out readable: neither enciphered nor under TLS.
inline constexpr int RC_SSL_REQUIRED = -371;
inline constexpr int RC_FS_NOT_ON_SERVER = 2;  // the server knows no such file space
inline constexpr int RC_NO_CAPABILITY = 58;    // the server lacks the function this needs
// Not the verb expected (another code or version; not the verb a CRC verb announced),
// or a name the verb's field cannot carry.
inline constexpr int RC_BAD_VERB = 113;
inline constexpr int RC_NAME_TOO_LONG = 119;   // a file name is too long for a verb
// An invalid, oversized or out-of-sequence verb; a field outside its verb or too long
// for its buffer; a call the session's state refuses.
inline constexpr int RC_PROTOCOL = 136;
inline constexpr int RC_AUTH_FAILED = 137;     // authentication failed or was refused
inline constexpr int RC_CONFIRM_NO = 157;      // the user answered no to a confirm
inline constexpr int RC_CRC_MISMATCH = 236;
inline constexpr int RC_EMPTY_NAME = 935;      // a name the verb needs is empty

// ---- Communication methods ----
inline constexpr int COMM_RC_CONN_FAILED = -50;   // a connection failure of any kind
inline constexpr int COMM_RC_ACCEPT_TIMEOUT = -51;
inline constexpr int COMM_RC_NO_HOST = -53;       // the server name cannot be resolved
inline constexpr int COMM_RC_SHUT_DOWN = -58;     // a read or flush after the connection was shut down or aborted
inline constexpr int COMM_RC_KVT_NOT_OPEN = -71;  // an in-process transfer on an object that is not open
inline constexpr int COMM_RC_UNSUPPORTED = 156;   // an unknown or unsupported method

// ---- Local databases ----
inline constexpr int RC_DB_INCOMPATIBLE = 224;    // incompatible version; after an open: the file was reset
inline constexpr int RC_DB_DOWNLEVEL = 225;       // a control record of an older version
inline constexpr int RC_DB_BAD_VERSION = 226;     // a control record version the reader does not know
inline constexpr int RC_DB_CTRL_DAMAGED = 227;    // control record damaged (bad magic, short record)
inline constexpr int RC_DB_CORRUPT = 228;         // recorded state, slot or node corrupt
inline constexpr int RC_DB_NOT_CLOSED = 229;      // not closed by its previous user
inline constexpr int RC_DB_RECOVERY_FAILED = 230;
inline constexpr int RC_DB_NO_SAVED_COPY = 233;

// ---- Snapshot-difference change log ----
inline constexpr int RC_SNAPDIFF_RESET = 691;       // the log must be reset and a full incremental run
inline constexpr int RC_SNAPDIFF_NO_LOG = 692;      // no log for the volume yet
inline constexpr int RC_SNAPDIFF_DOWNLEVEL = 693;   // a log of another version
inline constexpr int RC_SNAPDIFF_UNREADABLE = 695;  // the log's control record cannot be read
inline constexpr int RC_SNAPDIFF_IN_USE = 696;      // another running process has the log open
inline constexpr int RC_SNAPDIFF_RESET_ASKED = 697; // a reset was requested

// ---- The backup's local caches (disk cache, change log) ----
inline constexpr int RC_CACHE_DB_FULL = 700;        // the database ran out of space
inline constexpr int RC_CACHE_DB_ERROR = 701;       // any other database failure
inline constexpr int RC_CACHE_KEY_TOO_LONG = 702;

// ---- Snapshot volumes ----
inline constexpr int RC_NO_VOLUME_MATCH = 105;      // no volume of the list holds the name
