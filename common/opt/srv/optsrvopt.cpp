// Options the server pushes at sign-on.
#include "common/opt/srv/optsrvopt.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cuoptqry.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

namespace {

// Membership lets an option past two checks of optApplyServerOption: the refusal of kind
// OPT_KW_OPTION and the respect for a value the client set itself. It does not change the source
// code, which still follows the item's own force flag.
const uint16_t kAlwaysForced[] = {
    OPTID_DOMAIN, OPTID_EXCLUDE, OPTID_EXCLUDE_BACKUP, OPTID_EXCLUDE_DIR, OPTID_EXCLUDE_FILE,
    OPTID_EXCLUDE_FILE_BACKUP, OPTID_EXCLUDE_FILE_SPACEMGMT, OPTID_EXCLUDE_FS, OPTID_EXCLUDE_SPACEMGMT, OPTID_INCLUDE,
    OPTID_INCLUDE_FILE, OPTID_INCLUDE_FS, OPTID_QUIET, OPTID_VERBOSE, OPTID_INCLUDE_SIZE, OPTID_INCLUDE_ARCHIVE,
    OPTID_INCLUDE_BACKUP, OPTID_INCLUDE_IMAGE, OPTID_EXCLUDE_ARCHIVE, OPTID_EXCLUDE_IMAGE, OPTID_INCLUDE_ENCRYPTION,
    OPTID_EXCLUDE_ENCRYPTION, OPTID_INCLUDE_FS_NAS, OPTID_EXCLUDE_FS_NAS, OPTID_DOMAIN_NAS, OPTID_INCLUDE_SUBFILE,
    OPTID_EXCLUDE_SUBFILE, OPTID_INCLUDE_COMPRESSION, OPTID_EXCLUDE_COMPRESSION, OPTID_INCLUDE_SYSTEMOBJECT,
    OPTID_EXCLUDE_SYSTEMOBJECT, OPTID_EXCLUDE_RESTORE, OPTID_INCLUDE_SYSTEMSTATE, OPTID_EXCLUDE_SYSTEMSERVICE,
    OPTID_EXCLUDE_ATTRIBUTE_SYMLINK, OPTID_INCLUDE_ATTRIBUTE_SYMLINK, OPTID_INCLUDE_DEDUP, OPTID_EXCLUDE_DEDUP,
    OPTID_INCLUDE_VMKVTVSS};
// Adding or removing an id breaks the build until this number is changed too.
static_assert(sizeof kAlwaysForced / sizeof kAlwaysForced[0] == 39, "39 always-forced options");

// The rule options an INCLEXCL item may carry.
bool isRuleOption(int id) {
  // This test relies on the ids from EXCLUDE to EXCLUDE_SPACEMGMT being one unbroken run of
  // exclude rules; an id of another kind placed between them would be accepted as a rule.
  if (id >= OPTID_EXCLUDE && id <= OPTID_EXCLUDE_SPACEMGMT) return true;  // 187 to 194
  switch (id) {
    case OPTID_INCLUDE: case OPTID_INCLUDE_FILE: case OPTID_INCLUDE_FS: case OPTID_INCLUDE_SIZE:
    case OPTID_INCLUDE_ARCHIVE: case OPTID_INCLUDE_BACKUP: case OPTID_INCLUDE_IMAGE: case OPTID_EXCLUDE_ARCHIVE:
    case OPTID_EXCLUDE_IMAGE: case OPTID_INCLUDE_ENCRYPTION: case OPTID_EXCLUDE_ENCRYPTION: case OPTID_INCLUDE_FS_NAS:
    case OPTID_EXCLUDE_FS_NAS: case OPTID_INCLUDE_SUBFILE: case OPTID_EXCLUDE_SUBFILE: case OPTID_INCLUDE_COMPRESSION:
    case OPTID_EXCLUDE_COMPRESSION: case OPTID_INCLUDE_SYSTEMOBJECT: case OPTID_EXCLUDE_SYSTEMOBJECT:
    case OPTID_EXCLUDE_RESTORE: case OPTID_INCLUDE_SYSTEMSTATE: case OPTID_EXCLUDE_ATTRIBUTE_SYMLINK:
    case OPTID_INCLUDE_ATTRIBUTE_SYMLINK: case OPTID_INCLUDE_DEDUP: case OPTID_EXCLUDE_DEDUP:
    case OPTID_INCLUDE_VMKVTVSS:
      return true;
    default:
      return false;
  }
}

// Used for trace text. Every number other than 0, 1 and 2 reads as NONE, so the names must follow
// kListEncryptKey.
const char* encryptKeyName(int v) {
  switch (v) {
    case 0: return "PROMPT";
    case 1: return "SAVE";
    case 2: return "GENERATE";
    default: return "NONE";
  }
}

// Logs a catalogue message (error log and the process return code).
void logMsg(unsigned msgNum, ...) {
  char* text = nullptr;
  va_list ap;
  va_start(ap, msgNum);
  nlLogvsprintf(&text, msgNum, ap);
  va_end(ap);
  if (text) zorFree(text, trSrcFile, __LINE__);
}

// Applies the items of one option-set field; 0, or 136 when an item does not lie whole
// inside the field (the walk stops there).
int walkItems(clientOptions* o, const unsigned char* data, size_t length, unsigned char serverCS) {
  // One buffer serves all items of the field. The value is copied because the verb's bytes have no
  // terminator and the conversions below edit the text in place.
  std::vector<char> value;
  while (length > 0) {
    // Checked before GetItemFields, which reads the header without knowing how many bytes are
    // left.
    if (length < OPT_ITEM_HDR_LEN) return RC_PROTOCOL;
    uint16_t id = 0, itemLen = 0;
    uint8_t force = 0;
    const unsigned char* v = nullptr;
    GetItemFields(data, &id, &itemLen, &force, &v);
    // Every item holds its header and ends inside the field: a length below the header's
    // would never advance (an endless walk) and one past the field would read beyond the
    // verb's buffer.  Such a set is reported as 136, not as a commit's success.
    if (itemLen < OPT_ITEM_HDR_LEN || itemLen > length) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSendQuery: option item of length %u in %u bytes left\n",
               static_cast<unsigned>(itemLen), static_cast<unsigned>(length));
      return RC_PROTOCOL;
    }
    size_t n = itemLen - OPT_ITEM_HDR_LEN;
    value.assign(v, v + n);
    value.push_back('\0');
    Cvt2ClientCS(serverCS, value.data(), n);
    // 0 means an INCLEXCL item without a usable rule: it is skipped and the walk goes on. With a
    // null store the items are still checked for length but not applied.
    int applyId = ConvertInclExcl(id, value.data());
    if (applyId != 0 && o != nullptr) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "calling optApplyServerOption(): item(%d) string(%s) force(%d)\n",
               applyId, value.data(), static_cast<int>(force));
      // The result is traced and goes no further, so one refused option neither stops the items
      // after it nor fails the sign-on query.
      int rc = o->optApplyServerOption(applyId, value.data(), force);
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "apply server option: rc(%d) item(%d) string(%s) force(%d)\n", rc,
               applyId, value.data(), static_cast<int>(force));
    }
    // The item length counts its header, so it leads straight to the next item: with 20 bytes left
    // and a length of 12, the next one starts 12 bytes on with 8 left.
    data += itemLen;
    length -= itemLen;
  }
  return 0;
}

}  // namespace

bool optAlwaysForceOpt(int id) {
  for (uint16_t f : kAlwaysForced)
    if (f == id) return true;
  return false;
}

// An item is a two-byte length, a two-byte id, one force byte, and the value after the header. The
// caller must have checked that a whole header is there. The value pointer goes into the item
// itself, so it lives no longer than the item and has no terminator.
void GetItemFields(const unsigned char* item, uint16_t* id, uint16_t* itemLen, uint8_t* force,
                   const unsigned char** value) {
  *itemLen = GetTwo(item);
  *id = GetTwo(item + 2);
  *force = item[4];
  *value = item + OPT_ITEM_HDR_LEN;
}

// Turns a generic INCLEXCL item into the rule its first word names, and cuts that word from the
// value. For "exclude.dir /tmp" the word looked up is EXCLUDE.DIR; if it is a rule its id is
// returned and the value becomes " /tmp", with the blank kept. Other ids come back unchanged with
// their value untouched.
int ConvertInclExcl(int id, char* value) {
  if (id != OPTID_INCLEXCL) return id;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "enter ConvertInclExcl: %s\n", value);
  char* p = value;
  while (*p && isspace(static_cast<unsigned char>(*p))) p++;
  std::string token;
  while (*p && !isspace(static_cast<unsigned char>(*p)) && token.size() < OPT_INCLEXCL_TOKEN_MAX)
    token.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p++))));
  int rule = 0;
  // A token cut at its limit names no rule.
  bool whole = *p == '\0' || isspace(static_cast<unsigned char>(*p));
  // The lookup uses the table of the process store, not that of the session's store; before that
  // store exists an INCLEXCL item gives 0.
  if (whole && !token.empty() && optionsP != nullptr && optionsP->sharedTable != nullptr) {
    int found = optionsP->sharedTable->optSTStringToId(token.c_str());
    if (found > 0 && isRuleOption(found)) rule = found;
  }
  if (rule == 0) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Illegal syntax found in INCLEXCL option: %s\n", value);
    return 0;
  }
  // Source and target overlap, hence memmove; the extra byte moves the terminator. It runs after
  // the rule is accepted, so the trace above shows the full value.
  memmove(value, p, strlen(p) + 1);
  return rule;
}

// The checks run from general to particular: known id, marked keyword, schedule commands, kind,
// encryption ban, the client's own value, table row and client type. The value is validated and
// stored only after all of them have passed.
int clientOptions::optApplyServerOption(int id, char* value, int force) {
  if (includeExclude) includeExclude->currentSourceNumber = IE_SRC_SERVER;
  uint16_t source = force ? SRC_SERVER_FORCED : SRC_SERVER;
  int store = 1;
  const optSharedOptionTableEntry_t* kw = sharedTable ? sharedTable->optSTGetEntry(id) : nullptr;
  if (kw == nullptr || id <= 0 || id >= OPT_LAST_ID) return OPT_RC_INVALID;
  // A marked keyword is reported with a message and counts as handled: 0 is returned though
  // nothing is stored.
  if (kw->mark == 1) {
    nlprintf(1832, kw->keyword);
    return 0;
  }
  const bool always = optAlwaysForceOpt(id);
  const bool blankStart = value[0] == '\0' || isspace(static_cast<unsigned char>(value[0]));
  // With srvPrePostSchedDisabled set, the command is still validated but with store 0, and as a
  // plain server value even if it was forced. Otherwise an empty or blank value is remembered as
  // the server having cleared the command.
  if (id == OPTID_POSTNSCHEDULECMD || id == OPTID_POSTSCHEDULECMD) {
    if (srvPrePostSchedDisabled) {
      store = 0;
      source = SRC_SERVER;
    } else if (blankStart) {
      serverClearedPostCmd = 1;
    }
  } else if (id == OPTID_PRENSCHEDULECMD || id == OPTID_PRESCHEDULECMD) {
    if (srvPrePostSchedDisabled) {
      store = 0;
      source = SRC_SERVER;
    } else if (blankStart) {
      serverClearedPreCmd = 1;
    }
  }
  if (kw->kind == OPT_KW_OPTION && !always) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Not accepting <%s %s> from server\n", kw->keyword, value);
    return RC_SRVOPT_REFUSED;
  }
  // Both ids are in the always-forced list, so this test ignores force and that list; otherwise
  // the setting would have no effect on them.
  if (srvOptSetEncryptionDisabled && (id == OPTID_INCLUDE_ENCRYPTION || id == OPTID_EXCLUDE_ENCRYPTION)) {
    logMsg(2227, kw->keyword, value);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Disable <%s %s> from server due to SRVOPTSETENCRYPTIONDISABLED\n",
             kw->keyword, value);
    return RC_SRVOPT_REFUSED;
  }
  // Codes 0x01, 0x08 and 0x10 mark values the client's side gave. A code of 0x09 ends here with
  // 418, while 0x02, an earlier server value, passes and may be replaced.
  if (!force && !always) {
    uint16_t have = 0;
    if (optGetSourceEntry(id, &have) && (have & (SRC_FILE | SRC_APPL | SRC_EDITOR)) != 0) return RC_SRVOPT_SET_LOCALLY;
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "validating server option(%s) value(%s)\n", kw->keyword, value);
  std::string option = std::string(kw->keyword) + " " + value;
  const bool guardKey = srvOptSetEncryptionDisabled && id == OPTID_ENCRYPTKEY;
  // Saved before validation, which overwrites the field.
  const int32_t savedKey = encryptKey;
  const optionEntry* row = index && id <= lastId ? index[id] : nullptr;
  if (row == nullptr) {
    nlprintf(9999, trSrcFile, static_cast<unsigned>(__LINE__), "Mismatch between options arrays");
    return OPT_RC_INVALID;
  }
  // An option meant for other client types is passed over with 0, so it is not an error; a mask of
  // 0xFFFF fits every type.
  if (row->clientMask() != 0xFFFF && (row->clientMask() & clientBit) == 0) return 0;
  int rc = optValidateAnyOptionStr(option.c_str(), store, source);
  if (rc != 0) {
    logMsg(2038, option.c_str());
    switch (rc) {
      case 148: logMsg(1041); break;
      case 149: logMsg(1042); break;
      case 411: logMsg(1039); break;
      case 412: logMsg(1040); break;
      default: break;
    }
    return rc;
  }
  // The parsed number is tested rather than the text, because an abbreviation such as G also means
  // GENERATE. By now the field has been changed, so the saved value is put back.
  if (guardKey && encryptKey == 2) {
    logMsg(2227, kw->keyword, value);
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Disable <%s %s> from server due to SRVOPTSETENCRYPTIONDISABLED\n",
             kw->keyword, value);
    encryptKey = savedKey;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Reset ENCRYPTKEY to its original value %d <%s>\n",
             static_cast<int>(savedKey), encryptKeyName(savedKey));
    return RC_SRVOPT_REFUSED;
  }
  return 0;
}

// Sends the query, applies the answer field by field as it arrives, then settles two values that
// depend on the outcome: the encryption key password and the transaction limit. That last part
// runs even when reading the answer failed, but not when the query itself did.
int optSendQuery(Sess_o* sess) {
  if (sess == nullptr) return RC_INVALID_PARM;
  clientOptions* o = sess->sessGetOptions();
  int rc = cuOptQry(sess);
  if (rc != 0) return rc;
  unsigned char serverCS = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  int walk = 0;  // 136 once an item was malformed: the rest is read, not applied
  for (;;) {
    char* data = nullptr;
    uint16_t length = 0;
    rc = cuGetOptQryResp(sess, &data, &length);
    if (rc != RC_CONTINUE) break;
    // After a malformed item the loop keeps reading until the answer ends, so that no part of it
    // is left for the session's next exchange.
    if (walk == 0) walk = walkItems(o, reinterpret_cast<unsigned char*>(data), length, serverCS);
  }
  // A failure of the session itself takes precedence over the 136 of a malformed item.
  if (rc == 0 && walk != 0) rc = walk;

  if (o != nullptr) {
    // A generated encryption key password the session does not hold yet.
    const char* held = sess->sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD);
    if (o->encryptKey == 2 && (held == nullptr || *held == '\0')) {
      char generated[65] = {};
      char out[65] = {};
      if (pswdFGeneratePswd(out) == 0) {
        // At most 59 characters are taken, and the zero-filled buffer of 65 supplies the
        // terminator.
        memcpy(generated, out, strnlen(out, 59));
        sess->sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, generated);
      }
      // Both copies are cleared whether or not a password was generated.
      encWipe(out, sizeof out);
      encWipe(generated, sizeof generated);
    }
    // Servers without function 46 take at most 2 GB in one transaction.
    bool offered = sess->sessTestFuncMap(SESS_FUNC_DEDUP);
    // For a SessionObject the function may be offered by its second map instead; either one is
    // enough to lift the limit.
    if (auto* so = dynamic_cast<SessionObject*>(sess); so && !offered && so->sessHaveSAFuncMap())
      offered = so->sessTestSAFuncMap(SESS_FUNC_DEDUP) != 0;
    const uint64_t kLimit = 2147483648ull;
    // A limit of exactly 2147483648 stays as it is; 3221225472 (3 GB) is logged and lowered, and
    // its unit code becomes 1 (KB).
    if (!offered && o->txnByteLimit > kLimit) {
      char now[32];
      snprintf(now, sizeof now, "%llu", static_cast<unsigned long long>(o->txnByteLimit));
      logMsg(1998, now, "2147483648");
      o->txnByteLimit = kLimit;
      o->txnByteLimitUnit = 1;
    }
  }
  return rc;
}
