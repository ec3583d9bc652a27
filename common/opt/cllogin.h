// The login callback: the session layer fills a loginStruct_t and calls the
// program's gsLoginCallback with a kind whenever signing on needs the user or has
// something to tell.  The command-line client answers on the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ut/date.h"

class Sess_o;

// Callback kinds.
enum : uint16_t {
  LOGIN_NONE = 0,
  LOGIN_DIALOG = 1,          // node name (and password)
  LOGIN_PSWD_EXPIRED = 2,    // current and new password
  LOGIN_PASSWORD = 3,        // the password of a name
  LOGIN_NEW_PASSWORD = 4,    // a new password
  LOGIN_OPEN_REG = 5,        // password and contact of a node to register
  LOGIN_NOTICE = 6,          // a notice by code
  LOGIN_SUCCESSFUL = 7,      // the sign-on summary
  LOGIN_CONN_INFO = 8,       // the connection report
  LOGIN_DIALOG_USERID = 9,   // node name, then the user id when asked
  LOGIN_DIALOG_PI = 10,      // node name
  LOGIN_DIALOG_ALL = 11,     // node name, user id and password (not asked on the console)
  LOGIN_NAS_USERID = 12,     // user id for a NAS node
  LOGIN_NODE_NOTICE = 13,    // the as-node result
  LOGIN_DAYS_NOTICE = 14,    // the password expires in a number of days
};

// Notice codes of kind 6.
enum : uint16_t {
  LOGIN_NOTE_REG_NOT_AUTH = 1,
  LOGIN_NOTE_REG_FAILED = 2,
  LOGIN_NOTE_PSWD_CHG_FAILED = 4,
  LOGIN_NOTE_PSWD_CHANGED = 5,
  LOGIN_NOTE_NO_PSWD_NEEDED = 6,
  LOGIN_NOTE_CONNECTING = 7,
  LOGIN_NOTE_BAD_PSWD_PROMPT = 10,
  LOGIN_NOTE_11 = 11,
  LOGIN_NOTE_12 = 12,
  LOGIN_NOTE_NOT_AUTH = 13,
  LOGIN_NOTE_PSWD_NOT_SAVED = 14,  // text: the password file
  LOGIN_NOTE_INVALID_PSWD = 15,
  LOGIN_NOTE_AGENT_COMM = 16,      // raises the process return code to 9201
  LOGIN_NOTE_PSWD_RULE_FIRST = 259,
  LOGIN_NOTE_PSWD_RULE_LAST = 262,
  LOGIN_NOTE_GENERATE_GAVE_UP = 446,
};

// Buffers of the record: capacity 64 plus the terminator; 255 for the contact.
enum : uint16_t { LOGIN_TEXT_MAX = 64, LOGIN_CONTACT_MAX = 255 };
constexpr size_t LOGIN_BUF = LOGIN_TEXT_MAX + 1;
constexpr size_t LOGIN_CONTACT_BUF = LOGIN_CONTACT_MAX + 1;

// Kinds 1, 9, 10 and 11.
struct loginNames_t {
  char* nodeName;
  uint16_t nodeNameMax;
  char* userId;
  uint16_t userIdMax;
  char* name2;               // not used by these kinds
  uint16_t name2Max;
  uint16_t spare;
  char* password;
  uint16_t passwordMax;
  int32_t enablePassword;    // PASSWORDACCESS is not "generate"
  void* connInfo;            // the session's connection information
  int32_t nodeFromSession;   // the node name is the session's: it is not shown
  int32_t askUserId;
  int32_t useEAuth;    // the server signs on user ids (extended authentication)
  int32_t authFailed;  // asked again: the last authentication of this sign-on failed
};

// Kind 12.
struct loginNasUser_t {
  char* nodeName;
  uint16_t nodeNameMax;
  char* nasNodeName;
  uint16_t nasNodeNameMax;
  char* userId;
  uint16_t userIdMax;
  char* spareText;
  uint16_t spareTextMax;
  uint16_t spare;
  char* password;
  uint16_t passwordMax;
  int32_t askUserId;
  void* connInfo;
  int32_t one;               // always 1
  int32_t pswdStateUnknown;
};

// Kind 2.
struct loginPswdExp_t {
  char* nodeName;
  char* password;            // current
  char* newPassword;
  uint16_t passwordMax;      // of both
  int32_t promptStyle;       // 0: message 11085, else 11219
  int32_t showForced;        // message 3003 before the new password
};

// Kind 3.
struct loginPswd_t {
  char* nodeName;
  char* password;
  uint16_t passwordMax;
  int32_t promptStyle;
};

// Kind 4.
struct loginNewPswd_t {
  char* nodeName;
  char* password;            // may already hold the current password
  char* newPassword;         // may already hold the new one
  uint16_t passwordMax;
  int32_t promptStyle;
};

// Kind 5.
struct loginOpenReg_t {
  char* nodeName;
  char* password;
  uint16_t passwordMax;      // 64
  char* contact;
  uint16_t contactMax;       // 255
};

// Kind 6.
struct loginNotice_t {
  uint16_t code;
  const char* text;          // code 14
};

// Kind 7.
struct loginSuccess_t {
  int32_t display;           // 1: show the summary
  char* serverName;
  char* serverType;
  uint16_t version;
  uint16_t release;
  uint16_t level;
  uint16_t subLevel;
  uint8_t compression;       // 1 or 2
  nfDate serverDate;
  nfDate lastAccess;
  uint8_t sessionMode;       // 4 adds a line
};

// Kind 8: texts prepared by the session layer; texts it cannot fill are empty.
struct loginConnInfo_t {
  const char* text[14];      // T1 .. T14
  int32_t agentInUse;        // a storage agent is in use
  const char* text2[7];      // T15 .. T21
};

// Kind 13.
struct loginNodeNotice_t {
  const char* name;
  // 0: the session acts as name; else the code that refused it, whole (a code that is a
  // multiple of 256 would read as 0 in a byte).
  int32_t code;
};

// Kind 14.
struct loginDaysNotice_t {
  uint16_t number;
};

// One zero-filled record; the caller fills the member of its kind and supplies every
// buffer.
struct loginStruct_t {
  loginStruct_t() { memset(static_cast<void*>(this), 0, sizeof *this); }
  union {
    loginNames_t names;
    loginNasUser_t nasUser;
    loginPswdExp_t pswdExp;
    loginPswd_t pswd;
    loginNewPswd_t newPswd;
    loginOpenReg_t openReg;
    loginNotice_t notice;
    loginSuccess_t success;
    loginConnInfo_t connInfo;
    loginNodeNotice_t nodeNotice;
    loginDaysNotice_t daysNotice;
  };
  void* context;  // the login context of the session the request is made for
};

static_assert(sizeof(loginPswd_t) == 24 && sizeof(loginNotice_t) == 16 && sizeof(loginSuccess_t) == 48 &&
                  sizeof(loginConnInfo_t) == 176 && sizeof(loginNames_t) == 88,
              "loginStruct_t kinds have their fixed layouts");

// The program's login callback: 0 or the dialog's return code.
int gsLoginCallback(uint16_t kind, loginStruct_t* request);

// ---- Dialogs of the command-line client ----
// Names: 0.
int DoLoginDialog(loginNames_t* req);
int DoLoginDialogPI(loginNames_t* req);
int DoUserIdLoginDialog(loginNames_t* req);
int DoNasUserIdLoginDialog(loginNasUser_t* req);
// 0, 137 (no prompting possible, or an empty password) or 173 (the read failed).
int DoPassword(const char* node, char* buffer, uint16_t capacity, int style);
// 0, -1 (three failed confirmations), 137 or 173.
int GetNewPassword(char* buffer, uint16_t capacity, unsigned promptMsg);
int DoNewPassword(const char* node, char* current, char* newPswd, uint16_t capacity, int style);
int DoPasswordExpDialog(const char* node, char* current, char* newPswd, uint16_t capacity, int style, int flag);
int DoOpenRegDialog(const char* node, char* password, uint16_t capacity, char* contact, uint16_t contactCapacity);
int DoLoginSuccessful(const loginSuccess_t* req);
void DoConnectionInfo(const loginConnInfo_t* req);
