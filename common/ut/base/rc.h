// The client family's return codes (0 = success).  Every number is written here once,
// under its one name; where a number means something of its own in one area, that
// meaning is an alias written from the one name, with the meaning beside it.  Plain
// ints, so a code can be thrown and caught as int.
#pragma once

#include "common/ut/base/abortrsn.h"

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
inline constexpr int RC_OBJ_CHANGED = 153;    // the object changed, or is no longer the one its walk saw
inline constexpr int RC_WRITE_FAILED = 165;
// A mechanism's write failure for want of space (197) or of the user's quota (288): the
// file stream logs it itself (messages 2048 and 2628), so the restore does not report it again.
inline constexpr int RC_FIO_MECH_NO_SPACE = 197;
inline constexpr int RC_FIO_MECH_QUOTA = 288;
inline constexpr int RC_TTY_READ_FAILED = 173; // reading an answer or a password from the terminal failed
inline constexpr int RC_LOCK_BUSY = 231;       // an exclusive file lock stayed refused after the retries
inline constexpr int RC_LOCK_FILE = 232;       // a lock file cannot be opened or created
inline constexpr int RC_NOT_SUPPORTED = 906;   // not supported on this platform
inline constexpr int RC_BUSY = 932;
inline constexpr int RC_DEADLOCK = 936;
inline constexpr int RC_OPEN_FAILED = 942;     // a file cannot be opened or created (a database: or its root loaded)
inline constexpr int RC_TIMEOUT = 964;
inline constexpr int RC_NOT_AVAILABLE = 4321;  // the platform lacks it
inline constexpr int RC_NO_REOPEN = 500;       // no reconnection configured or possible, or out of time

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
inline constexpr int RC_HOST_LOOKUP_FAILED = -250;  // a host name that cannot be looked up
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
// The file server's difference interface answered an error.
inline constexpr int RC_SNAPDIFF_FILER_ERROR = 651;

// ---- The backup's local caches (disk cache, change log) ----
inline constexpr int RC_CACHE_DB_FULL = 700;        // the database ran out of space
inline constexpr int RC_CACHE_DB_ERROR = 701;       // any other database failure
inline constexpr int RC_CACHE_KEY_TOO_LONG = 702;
inline constexpr int RC_CACHE_NEEDS_ROOT = 703;     // the disk cache needs the superuser and is not used

// ---- Sub-file (delta) restore ----
inline constexpr int RC_DIFF_RESTORE_FAILED = 645;     // a file rebuilt from base and delta cannot be put in place
inline constexpr int RC_DIFF_MISSING_COMPONENT = 646;  // a delta-encoded file lacks a part or a path, or was not finished

// ---- Data expansion (compressed streams) ----
inline constexpr int RC_EXPAND_NOT_COMPRESSED = 129;   // the data does not begin with a compressed header
inline constexpr int RC_EXPAND_TOO_MANY_BITS = 130;    // compressed with more code bits than the expander handles
inline constexpr int RC_EXPAND_CORRUPT = 176;          // the compressed data is damaged and cannot be expanded

// ---- Snapshot volumes ----
inline constexpr int RC_NO_VOLUME_MATCH = 105;      // no volume of the list holds the name

// ---- Codes of one area each ----
// A code below is written once; a second name for the same code is written as the
// first name, where that code means something of its own in one area.
inline constexpr int RC_NOTHING_MATCHED = RC_FS_NOT_ON_SERVER;  // the server matched nothing (a query, a restore request)
// A command that ended with objects that failed: the process return code of a partial run.
inline constexpr int RC_SOME_FAILED = 4;
// An access rule for a full VM backup's path, which the command-line client refuses.
inline constexpr int RC_ACCESS_VM_FULL = RC_SOME_FAILED;  // a full VM backup's access rule
inline constexpr int RC_ABORT_NO_STORAGE_SPACE = ABORT_NO_STORAGE_SPACE;  // the server's abort reason as a result
inline constexpr int RC_EVENT_NO_MEMORY = 18;         // no memory to format an event or copy a key
inline constexpr int RC_RESTORE_PENDING = 38;
inline constexpr int RC_TXN_REQUEUE = 41;             // the transaction must go to another consumer
inline constexpr int RC_PSWD_EXPIRED = 52;            // a password has expired
// Open registration needs the user's answers, and the process runs in the background.
inline constexpr int RC_OPEN_REG_NO_PROMPT = 53;
inline constexpr int RC_FS_REG_REFUSED = 57;          // test flag DISABLEUNICODEFLAG
inline constexpr int RC_NODE_LOCKED = 61;             // the server answered: the node is locked
inline constexpr int RC_USERID_LOCKED = 80;           // the server answered: the user id is locked
inline constexpr int RC_SIGNON_REFUSED_24 = 74;       // the server refused the user id with its reason 24
inline constexpr int RC_SIGNON_REFUSED_25 = 75;       // the server refused the user id with its reason 25
inline constexpr int RC_USERID_LDAP_LOCKED = 444;     // the server answered: the user id is locked in the directory
inline constexpr int RC_NODE_LDAP_LOCKED = 445;       // the server answered: the node is locked in the directory
inline constexpr int RC_USER_ABORT = RC_USER_QUIT;    // the user stopped the operation; always wins
inline constexpr int RC_ANS_ABORT = RC_USER_QUIT;     // the status callback's answer: stop
inline constexpr int RC_FS_NO_OPTIONS = RC_NO_MEMORY; // file-space registration without options
inline constexpr int RC_BA_LIST_ENTRY = RC_NOT_FOUND;  // a backup's file list that cannot be opened
inline constexpr int RC_FIO_DIR_MISSING = RC_NO_VOLUME_MATCH;  // a directory to walk that is not there
inline constexpr int RC_PATH_NOT_VALID = RC_NO_VOLUME_MATCH;  // a command's path the client cannot use
inline constexpr int RC_FIO_TOO_MANY_FILES = 107;     // the system's file table is full
inline constexpr int RC_DISK_FULL = 111;
inline constexpr int RC_FIO_WOULD_BLOCK = 112;        // the resource is busy for now (EAGAIN)
// A backup-set file volume that is not there, not a regular file, or cannot be opened.
inline constexpr int RC_PVR_NO_FILE = RC_FIO_WOULD_BLOCK;
// The agent's options file has no work folder to live in, or cannot be written.
inline constexpr int RC_NO_WORK_DIR = 114;
inline constexpr int RC_FIO_WRONG_LENGTH = RC_DISK_FULL;  // a write that took fewer bytes than asked
inline constexpr int RC_FS_BAD_DATE_ACTION = RC_BAD_VERB;  // a file-space date update of an unknown kind
inline constexpr int RC_OBJECT_BUSY = RC_BAD_VERB;    // a restore list entry in use
inline constexpr int RC_OTHER_KIND = RC_BAD_VERB;     // a request of a kind or class the handler does not serve
inline constexpr int RC_ACL_NO_FUNCTION = 115;        // an ACL library function is missing
// A symbolic link's text that cannot be restored: longer than its recorded size, or
// refused by the file system.
inline constexpr int RC_BAD_LINK_TEXT = RC_ACL_NO_FUNCTION;
inline constexpr int RC_BAD_NAME = RC_ACL_NO_FUNCTION;  // a full name that cannot be parsed
// A running program's file (ETXTBSY); an opener reports it as access denied.
inline constexpr int RC_FIO_TEXT_BUSY = 116;
inline constexpr int RC_FIO_LOOP = 118;
inline constexpr int RC_BAD_ATTRIB_FORMAT = 122;      // an object-information block of unknown format, or too short
inline constexpr int RC_FIO_NO_PATH = 124;            // no usable path
inline constexpr int RC_CT_FS_NOT_FOUND = RC_FIO_NO_PATH;     // a file system that cannot be found or read
inline constexpr int RC_FSP_NO_SERVER_ENTRY = RC_FIO_NO_PATH;  // a file space the server table does not hold
inline constexpr int RC_FS_ID_MISMATCH = RC_FIO_NO_PATH;  // the server's file space has another id
inline constexpr int RC_NOT_DEVICE_OR_MNT = RC_FIO_NO_PATH;  // a volume path neither a device nor mounted
// A transaction post-processed without being sent: the run stops, or nothing will send it.
inline constexpr int RC_TXN_FLUSHED = 125;
inline constexpr int RC_FIO_NOT_DIR = 126;            // a path component is not a directory
inline constexpr int RC_PATH_TOO_LONG = 128;
inline constexpr int RC_BA_FS_UNKNOWN = 133;
inline constexpr int RC_FS_NO_DELIM_TARGET = RC_BA_FS_UNKNOWN;  // a file-space update of one the server lacks
inline constexpr int RC_BAD_RESTART_SOURCE = RC_BA_FS_UNKNOWN;  // a restartable restore's unusable operand
inline constexpr int RC_FS_MORE_THAN_ONE = RC_PROTOCOL;  // the file-space look-up answered more than one
// The option text of the minimal configuration is missing or refused.
inline constexpr int RC_MIN_OPTIONS_REFUSED = RC_PROTOCOL;
inline constexpr int RC_NO_VERSION = RC_PROTOCOL;     // a restore request that names no object version
inline constexpr int RC_CONTINUE = 140;               // processed: go on
inline constexpr int RC_BA_REPORTED = RC_CONTINUE;    // the request's failure has already been reported
inline constexpr int RC_XATTR_SKIP = RC_CONTINUE;     // an extended attribute that is skipped
inline constexpr int RC_ANS_YES = 141;
inline constexpr int RC_ANS_NO = 142;
inline constexpr int RC_ANS_RETRY = 143;
inline constexpr int RC_ANS_SKIP = 144;
inline constexpr int RC_BA_NOT_SENT = RC_ANS_SKIP;    // the producer did not take the object
inline constexpr int RC_FIO_BAD_STREAM = 150;
inline constexpr int RC_RW_BAD_DATA_HEADER = RC_FIO_BAD_STREAM;  // an unknown data-header version
inline constexpr int RC_DATA_GREW = 155;              // the data grew under compression: it goes again uncompressed
inline constexpr int RC_FIO_READONLY_FS = 158;        // read-only file system
inline constexpr int RC_SKIP = 159;                   // skip the object
inline constexpr int RC_FIO_FS_GONE = 162;
inline constexpr int RC_NO_FS_NAME = 163;             // a request that names no file space
inline constexpr int RC_FS_REG_NOT_FOUND = RC_FIO_FS_GONE;  // a file space to register the server lacks
// An I/O failure, a full file table, a folder not empty, a host that cannot be reached.
inline constexpr int RC_FIO_IO_ERROR = 164;
inline constexpr int RC_FIO_FILE_TOO_BIG = 166;       // the file outgrew its limit: a disk-full code
inline constexpr int RC_FIO_MKDIR_REFUSED = 167;      // directory creation refused
inline constexpr int RC_KEY_NO_PSWD = 168;
inline constexpr int RC_FIO_SOCKET = 172;
inline constexpr int RC_NOT_AUTHORIZED = 175;
inline constexpr int RC_LINK_NO_TARGET = 180;         // an empty symbolic link, or links not supported
inline constexpr int RC_QUOTE_ERROR = 177;     // quote not closed, or closing quote not followed by a blank
inline constexpr int RC_NO_COPYGROUP = 184;
inline constexpr int RC_EXCLUDED = 185;
inline constexpr int RC_NO_ARCH_CLASS = 186;
inline constexpr int RC_VOTE_DEFERRED = 194;          // the server deferred its vote
inline constexpr int RC_NO_DEFERRED_OUTCOME = 195;
inline constexpr int RC_FIO_BAD_LOCALE = 196;         // a name the locale cannot read
inline constexpr int RC_FILE_SKIPPED = RC_FIO_BAD_LOCALE;  // a system file the backup leaves out
inline constexpr int RC_SNAPROOT_NOT_DEVICE = 198;    // an image backup's snapshot root is not a device under "/dev/"
inline constexpr int RC_BA_UNREADABLE_DIR = 199;
inline constexpr int RC_FIO_REFUSED = 204;
inline constexpr int RC_FIO_NO_PATH2 = 207;           // no usable path
inline constexpr int RC_USER_UNKNOWN = 212;
// An operand more than one file space could hold: the file space must be named in braces.
inline constexpr int RC_OPERAND_AMBIGUOUS = 244;
// A backup-set restore's destination file space is not a mounted local file system.
inline constexpr int RC_DEST_NOT_LOCAL_FS = 285;
// An object whose kind word or attribute record the file layer cannot interpret.
inline constexpr int RC_ATTRIB_UNREADABLE = 287;
inline constexpr int RC_FS_INFO_LEN = 289;     // the server's fsInfo has a length this platform cannot update
inline constexpr int RC_SCHED_PROMPT_UNANSWERED = 307;  // a server-initiated session's scheduler prompt
// The server demands no authentication, or the simple exchange, on a server-initiated session.
inline constexpr int RC_PROMPTED_AUTH_OFF = 309;
inline constexpr int RC_PROMPTED_AUTH_SIMPLE = 310;
inline constexpr int RC_NO_MAPPING = 400;
inline constexpr int RC_BAD_STATEMENT = RC_NO_MAPPING;  // an include-exclude statement that is not valid
inline constexpr int RC_SRVOPT_REFUSED = 417;         // an option the server sent is not accepted
inline constexpr int RC_SRVOPT_SET_LOCALLY = 418;     // unforced, and a local options file set it: the local value stays
// Server-initiated sessions in prompted mode refuse LAN-free transfer and deduplication.
inline constexpr int RC_PROMPTED_LANFREE = 428;
inline constexpr int RC_SOURCE_REFUSED = 433;         // a restore's source operand was refused
inline constexpr int RC_DISK_FULL2 = 431;
inline constexpr int RC_ACL_READ_FAILED = 438;        // the ACL could not be read
inline constexpr int RC_ACL_READ_FAILED_TELVAR = 439;
inline constexpr int RC_PROMPTED_DEDUP = 442;
inline constexpr int RC_NO_PSWD_AUTHORITY = 450;      // the simple exchange, and the user has no password authority
inline constexpr int RC_FSP_DUP_NAME = 600;
inline constexpr int RC_FSP_NO_LABEL = 601;
inline constexpr int RC_EVENT_EMPTY = 616;            // an event whose formatting is empty
inline constexpr int RC_EVENT_TOO_LONG = 623;         // an event too long for the server: a shortened one is logged
inline constexpr int RC_FIO_ACCESS_ABORTED = 830;
inline constexpr int RC_TOO_MANY_TRIES = 863;
inline constexpr int RC_ANS_YES_ALL = 904;
inline constexpr int RC_ANS_NO_ALL = 905;
inline constexpr int RC_FIO_READONLY_ROOT = 907;      // read-only file, for root
inline constexpr int RC_CONFIRM_NEEDED = RC_FIO_READONLY_ROOT;  // a query the server wants confirmed
// Answers to the restore's media-mount prompt.
inline constexpr int RC_ANS_RETRY_MEDIA = RC_FIO_READONLY_ROOT;  // the volume is mounted: try again
inline constexpr int RC_ANS_MEDIA_WAIT = 908;         // wait for this mount, ask next time
inline constexpr int RC_ANS_MEDIA_WAIT_ALL = 909;     // wait for every mount without asking
inline constexpr int RC_ANS_MEDIA_SKIP = 910;         // skip this object, ask next time
inline constexpr int RC_ANS_MEDIA_SKIP_VOLUME = 911;
inline constexpr int RC_ANS_MEDIA_SKIP_ALL = 912;     // skip every object that needs a mount
inline constexpr int RC_FS_INFO_LEN_API = 918; // the same for a file space of the API ("API:" type)
inline constexpr int RC_FS_NO_ACCESS = 919;           // a destination file space that cannot be used
inline constexpr int RC_BA_ARCH_DESC_WILD = 924;
// A local sign-on of a user without password authority, which the agent refuses.
inline constexpr int RC_NOT_PSWD_AUTHORIZED = 927;
inline constexpr int RC_USER_REFUSED = 928;
inline constexpr int RC_REFUSED_FORM = 929;
inline constexpr int RC_TABLE_FULL = 931;  // a table or queue is full (thread manager, circular queue)
inline constexpr int RC_FIO_FILE_BUSY = 933;
// An incremental by image date of a file space with progressive incrementals.
inline constexpr int RC_IMAGE_HAS_PROGRESSIVE_INCR = 934;
inline constexpr int RC_FIO_LOCALE_ENTRY = RC_EMPTY_NAME;  // a directory entry of an unreadable name
inline constexpr int RC_TOKEN_TOO_LONG = 937;  // token longer than kQuotedTokenMax
inline constexpr int RC_USERID_UNKNOWN = 940;  // a user id the server does not know, or none to give
inline constexpr int RC_NO_AUTOMOUNTER = 948;         // no automounter is running
// Directory creation refused (167) as a failed object's status message carries it.
inline constexpr int RC_FIO_MKDIR_REFUSED_SHOWN = 951;
// Answers to the file-space rename prompt.
inline constexpr int RC_ANS_RENAME_YES = 952;         // rename this file space
inline constexpr int RC_ANS_RENAME_YES_ALL = 953;
inline constexpr int RC_ANS_RENAME_NO = 954;          // not this file space; also when the prompt got no answer
inline constexpr int RC_ANS_RENAME_NO_ALL = 955;
inline constexpr int RC_DIRECT_SIGNON_REFUSED = 961;  // a direct sign-on the server's capabilities refuse
inline constexpr int RC_SKIP_KEY = 962;
// How an options-file line compares with an include-exclude statement.
inline constexpr int RC_IE_SAME_STATEMENT = 966;      // the line is the statement
inline constexpr int RC_IE_OTHER_PATTERN = 967;       // the keyword with another pattern, or an "INCLEXCL" line
inline constexpr int RC_IE_SERVER_STANZA = 968;       // the line starts a server stanza
inline constexpr int RC_IE_OTHER_LINE = 969;          // anything else
inline constexpr int RC_DEDUP_RETRY = 972;
inline constexpr int RC_DEDUP_RETRY2 = 973;
inline constexpr int RC_NOTHING_PROCESSED = 980;      // a restore loop that processed no object
inline constexpr int RC_RAW_VOLUME = 992;             // a selective backup of a raw volume, which is not allowed
inline constexpr int RC_NO_GENERATE_FEATURE = 996;
inline constexpr int RC_SERVER_DOWNLEVEL = RC_NO_GENERATE_FEATURE;  // the server lacks the feature
// The agent's answers to the GUI: no backup or archive copy group, no domain, signed off.
inline constexpr int RC_AGENT_NO_BACKUP_CG = 3000;
inline constexpr int RC_AGENT_NO_ARCHIVE_CG = 3001;
inline constexpr int RC_AGENT_NO_DOMAIN = 3003;
inline constexpr int RC_AGENT_SIGNED_OFF = 3004;
inline constexpr int RC_FSP_NOT_FOUND = 3007;
inline constexpr int RC_BAD_VOLUME = RC_FSP_NOT_FOUND;  // a raw volume listed, mounted or unusable
inline constexpr int RC_FSP_DRIVE_NOT_REMOTE = 3008;
inline constexpr int RC_FSP_NOT_CLUSTER_LETTER = 3018;
inline constexpr int RC_FSP_NOT_CLUSTER = 3019;
inline constexpr int RC_FSP_CLUSTER_OFF_LETTER = 3020;
inline constexpr int RC_FSP_CLUSTER_OFF = 3021;
inline constexpr int RC_FSP_CLUSTER_REMOTE = 3024;
inline constexpr int RC_FSP_WITNESS = 3025;
inline constexpr int RC_IMAGE_DEST_REFUSED = 3027;   // the destination cannot take the image
inline constexpr int RC_NO_GROUPS = 3030;
// A destination the restore cannot use: the process return code when FILELIST is not set.
inline constexpr int RC_DEST_UNUSABLE = 1058;
// A restore's destination or source the agent cannot use.
inline constexpr int RC_RESTORE_BAD_DEST = 1082;
inline constexpr int RC_RESTORE_BAD_SOURCE = 1084;
inline constexpr int RC_VCD_REFUSED = 4004;
// The system-recovery backup or the session check after it failed.
inline constexpr int RC_ASR_FAILED = 4655;
// A backup-set query that failed or found nothing: of a local set, of a server's set; the
// server holds no such set.
inline constexpr int RC_BSET_LOCAL_FAILED = 4212;
inline constexpr int RC_BSET_SERVER_FAILED = 4213;
inline constexpr int RC_BSET_SERVER_MISSING = 4222;
inline constexpr int RC_SYSSTATE_NO_COMPONENT = 4221;  // the system-state request names no component
inline constexpr int RC_RW_WRONG_KEY = 4580;
inline constexpr int RC_RW_NO_KEY = 4581;             // encrypted, no key and no prompting allowed
inline constexpr int RC_ENCRYPT_NOT_ALLOWED = 4582;
inline constexpr int RC_RW_UNVERIFIED_DATA = 4583;    // invalid data written with a key that could not be checked
inline constexpr int RC_RW_CIPHER_UNSUPPORTED = 4584;
inline constexpr int RC_KEY_SAVE_NEEDS_GENERATE = 4585;
// A proxy session, which takes only vApp access rules.
inline constexpr int RC_ONLY_VAPP_RULES = 5749;
inline constexpr int RC_REMOTE_FAILED = 5750;  // an object failed or the remote transaction was aborted
inline constexpr int RC_DATA_DIGEST_MISMATCH = 6300;  // the restored data's digest differs from the server's
inline constexpr int RC_VM_REFUSED = 6557;           // virtual machines are not served by this data mover
inline constexpr int RC_ISCSI_NOT_HERE = 6574;       // the iSCSI check is not made on this platform
inline constexpr int RC_NO_ASNODE = 6635;
inline constexpr int RC_FS_READ_ONLY = 6700;   // fail-over: the file space is read-only
inline constexpr int RC_FS_READ_ONLY_ADD = 6702;
inline constexpr int RC_TOO_MANY_LINKS = 6706;
inline constexpr int RC_FSP_SHARE_REFUSED = RC_INVALID_CALL;  // a volume the file-space preparation refuses for its kind
inline constexpr int RC_UNKNOWN_KIND = RC_INVALID_CALL;  // a mail-server request of an unknown kind
