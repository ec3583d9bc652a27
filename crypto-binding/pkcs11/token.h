// The software token: its records and what its files share.  Two slots: slot 0 over the crypto
// library attached in normal mode, slot 1 in FIPS mode, both reached only through this
// library's own crypto API.  Token objects of a slot persist in its keystore file; logins,
// logouts and PIN changes go to its audit log.
#ifndef CRYPTO_BINDING_PKCS11_TOKEN_H
#define CRYPTO_BINDING_PKCS11_TOKEN_H

#include <atomic>
#include <initializer_list>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crypto-binding/crxs.h"
#include "crypto-binding/pkcs11/llist.h"
#include "crypto-binding/pkcs11/p11.h"

namespace tok {

constexpr int kSlots = 2;
constexpr size_t kPinValue = 32;    // SHA-256 of a PIN
constexpr size_t kWrapped = 48;     // the keystore key under a key-encryption key
constexpr size_t kKey = 32;         // the keystore key
// Failures that lock a PIN, for the token flags and the logins alike: a token that reports
// a PIN locked must also refuse it.
constexpr uint32_t kPinTries = 5;

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------- attribute templates

enum class Kind : uint8_t { Bool, Flags, BigInt, Bytes, Date, Mech, Class, Text, CertType, KeyType, Number, List };

// Row flags: footnote n of the standard's attribute tables is bit n - 1; R is the token's own.
constexpr uint32_t foot(int n) { return 1u << (n - 1); }
constexpr uint32_t kRowReadOnly = 1u << 31;   // R: read-only after creation, added with its default
constexpr uint32_t kSecret = foot(7);          // never revealed; encrypted in the keystore

struct TemplateRow {
  CK_ATTRIBUTE_TYPE type;
  Kind kind;
  CK_BBOOL def;     // default of an R row
  uint32_t flags;
};

struct FlatTemplate {
  uint32_t id = 0;
  std::vector<TemplateRow> rows;   // sorted by type
  const TemplateRow* find(CK_ATTRIBUTE_TYPE type) const;
};

// Built at each C_Initialize, freed at C_Finalize.
void buildTemplates();
void freeTemplates();
const FlatTemplate* templateById(uint32_t id);
// The first row any template knows for a type (the keystore's descriptor index), or null.
const TemplateRow* descriptor(CK_ATTRIBUTE_TYPE type);
// The fixed value length of a kind, 0 for kinds of any length.
CK_ULONG fixedLength(Kind k);
// Template id for a class and key type (secret key types for any class), 0 for none.
uint32_t templateIdFor(CK_OBJECT_CLASS cls, bool haveKeyType, CK_KEY_TYPE keyType, bool hasOwner, bool hasHash);

struct TokenSlot;
struct TokenSession;

// ---------------------------------------------------------------- objects

struct TokenAttribute {
  CK_ATTRIBUTE_TYPE type;
  unsigned char* value;   // private copy (never null: a zero-length value has a one-byte block)
  CK_ULONG len;
};

// A crypto API key decoded from an object, shared by the operations that use it (decoding
// a key and preparing its private operations cost more than a signature).
struct SharedKey {
  crxContext ctx;
  EVP_PKEY* pkey;
  std::atomic<int> refs;   // the object's hold plus one for every operation using it
};
void sharedKeyRelease(SharedKey* k);

struct TokenObject {
  LList attrs;                    // TokenAttribute*, at most one per type
  CK_OBJECT_HANDLE handle = 0;
  std::atomic<int> refs{1};       // the list holding it, plus every lookup in progress
  std::mutex keyMu;               // key and keyVersion
  SharedKey* key = nullptr;       // the decoded RSA key; dropped by every attribute change
  uint64_t keyVersion = 0;        // counts the attribute changes
};

TokenObject* objNew();                         // registered, with a fresh handle
void objDestroy(void* obj);                    // free callback of object lists: unregister, drop
TokenObject* objRef(CK_OBJECT_HANDLE h);       // pinned, or null
void objUnref(TokenObject* o);

// Attribute access (copies; the list's own holds are taken inside).
bool objHas(TokenObject* o, CK_ATTRIBUTE_TYPE t);
bool objGet(TokenObject* o, CK_ATTRIBUTE_TYPE t, Bytes* out);
bool objBool(TokenObject* o, CK_ATTRIBUTE_TYPE t, bool* v);      // false unless a 1-byte value
bool objUlong(TokenObject* o, CK_ATTRIBUTE_TYPE t, CK_ULONG* v);  // false unless an 8-byte value
bool objTrue(TokenObject* o, CK_ATTRIBUTE_TYPE t);                // present and true
bool objSet(TokenObject* o, CK_ATTRIBUTE_TYPE t, const void* value, CK_ULONG len);
bool objSetBool(TokenObject* o, CK_ATTRIBUTE_TYPE t, bool v);
bool objSetUlong(TokenObject* o, CK_ATTRIBUTE_TYPE t, CK_ULONG v);
void objRemove(TokenObject* o, CK_ATTRIBUTE_TYPE t);
// All attributes in list order.
std::vector<TokenAttribute> objSnapshot(TokenObject* o);   // values owned by the caller: freeSnapshot
void freeSnapshot(std::vector<TokenAttribute>& attrs);
TokenObject* objClone(TokenObject* o);

// The object's template (by its class, key type and certificate attributes), or null.
const FlatTemplate* objTemplate(TokenObject* o);
bool objIsTokenObject(TokenObject* o);
// Token object that is sensitive, private or unextractable.
bool objIsProtected(TokenObject* o);

// Checks and rules of the object calls (objects.cpp).
enum class CheckMode { Creating, Modifying };
enum class ObjKind { Private, Public, Secret, Domain };
// A caller's template: CKR_ARGUMENTS_BAD for a null template with entries or a null value
// with a length; CKR_ATTRIBUTE_VALUE_INVALID for an absurd length.
CK_RV validateTemplate(const CK_ATTRIBUTE* tpl, CK_ULONG count);
CK_RV templateCheck(const TokenSlot& slot, TokenObject* obj, const CK_ATTRIBUTE* tpl, CK_ULONG count, CheckMode mode);
CK_RV tokenWriteCheck(TokenSession* s, TokenObject* obj);   // obj null: "none"
CK_RV applyTemplate(const TokenSlot& slot, TokenObject* obj, const CK_ATTRIBUTE* tpl, CK_ULONG count);
// The object of a generated (or derived) key built from the caller's template, or null.
TokenObject* buildForGeneration(const CK_ATTRIBUTE* tpl, CK_ULONG count, CK_KEY_TYPE keyType, ObjKind kind,
                                bool derived);
CK_RV carryOver(TokenObject* src, TokenObject* dst, bool deriving);
// Into the slot's token object list (CKA_TOKEN true) or the session's object list.
CK_RV insertObject(TokenSession* s, TokenObject* obj);
// Inserts a new object when rv is CKR_OK and hands back its handle; else (or when the
// insertion fails) drops it.  Returns the outcome.
CK_RV keepNewObject(TokenSession* s, TokenObject* obj, CK_RV rv, CK_OBJECT_HANDLE_PTR phObject);
// Drops an object that was never inserted.
void discardObject(TokenObject* obj);
// Template entry helpers.
const CK_ATTRIBUTE* findEntry(const CK_ATTRIBUTE* tpl, CK_ULONG count, CK_ATTRIBUTE_TYPE type);
bool entryUlong(const CK_ATTRIBUTE* a, CK_ULONG* v);
bool entryBool(const CK_ATTRIBUTE* a, bool* v);

class ObjRef {
 public:
  explicit ObjRef(TokenObject* o = nullptr) : o_(o) {}
  ~ObjRef() { reset(); }
  ObjRef(const ObjRef&) = delete;
  ObjRef& operator=(const ObjRef&) = delete;
  void reset(TokenObject* o = nullptr) {
    if (o_ != nullptr) objUnref(o_);
    o_ = o;
  }
  TokenObject* get() const { return o_; }
  TokenObject* operator->() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  TokenObject* o_;
};

// ---------------------------------------------------------------- mechanisms

struct MechanismEntry {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
  const char* algorithm;   // the crypto API's cipher or digest name, or null
};

struct MechanismTable {
  const char* name;
  std::vector<MechanismEntry> rows;   // sorted in descending order of type at C_Initialize
};

enum class TableId { A, B, C, D };
const MechanismTable& mechanismTable(TableId id);
void sortMechanismTables();
// The row of a type in a (sorted) table, or null.
const MechanismEntry* findMechanism(const MechanismTable* table, CK_MECHANISM_TYPE type);

// ---------------------------------------------------------------- operations

struct Operation {
  EVP_CIPHER_CTX* cipherCtx = nullptr;
  const EVP_CIPHER* cipher = nullptr;
  EVP_MD_CTX* mdCtx = nullptr;
  const EVP_MD* md = nullptr;
  EVP_ENCODE_CTX* encodeCtx = nullptr;
  RSA* rsa = nullptr;
  DH* dh = nullptr;
  DSA* dsa = nullptr;
  EC_KEY* ec = nullptr;
  EVP_PKEY* pkey = nullptr;
  SharedKey* sharedKey = nullptr;   // when set, pkey is its key and not the operation's own
  HMAC_CTX* hmac = nullptr;
  CMAC_CTX* cmac = nullptr;
  CRX_AES_GCM_CTX* gcm = nullptr;
  const MechanismEntry* mech = nullptr;
  int outLen = 0;   // GCM tag length, signature size or MAC length

  // Cipher part bookkeeping of our own.
  bool encrypting = false;
  bool padding = false;
  int blockSize = 1;
  CK_ULONG pending = 0;         // input bytes the cipher holds back
  Bytes gcmTail;                // GCM decryption: the bytes that may be the tag
  Bytes held;                   // a finished output the caller's buffer could not take
  bool holding = false;
  Bytes aad;                    // GCM additional data, fed with the first update
  bool aadPending = false;
  CK_MECHANISM_TYPE cipherMech = 0;   // encryption or decryption in progress (cipher part)
  CK_MECHANISM_TYPE digestMech = 0;   // digest in progress (digest part)
  CK_MECHANISM_TYPE signMech = 0;     // signature or verification in progress (both parts)
  bool verifying = false;
  int orderLen = 0;             // r and s length of DSA and ECDSA signatures
};

// ---------------------------------------------------------------- sessions and slots

struct SearchEntry {
  CK_ATTRIBUTE_TYPE type;
  Bytes value;
};

struct TokenSession {
  CK_SLOT_ID slot = 0;
  CK_FLAGS flags = 0;
  CK_NOTIFY notify = nullptr;
  void* app = nullptr;
  LList objects;                       // TokenObject*
  std::vector<SearchEntry> search;     // copied search template
  int searchPhase = 0;                 // 0 none, 1 initialised, 2 session objects, 3 token objects, 4 done
  std::set<CK_OBJECT_HANDLE> passed;   // objects of the current list already looked at
  Operation op;
  CK_SESSION_HANDLE handle = 0;
  std::atomic<int> refs{1};
  std::mutex opMutex;                  // one operation call at a time
};

struct TokenSlot {
  CK_SLOT_INFO slotInfo{};
  CK_TOKEN_INFO tokenInfo{};
  crxContext ops = nullptr;   // every cryptographic operation of the slot
  crxContext ks = nullptr;    // keystore derivations and digests
  std::vector<CK_MECHANISM_TYPE> mechTypes;
  const MechanismTable* table = nullptr;
  LList sessions;             // TokenSession*
  LList tokenObjects;         // TokenObject*
  std::atomic<bool> userIn{false};   // read without the slot mutex by the login checks
  unsigned char userPin[kPinValue] = {};
  uint32_t userFails = 0;
  std::atomic<bool> soIn{false};
  unsigned char soPin[kPinValue] = {};
  unsigned char wrapped[kWrapped] = {};
  unsigned char ksKey[kKey] = {};
  uint32_t soFails = 0;
  const char* dir = nullptr;
  int fd = -1;
  unsigned char guid[16] = {};
  std::atomic<int32_t> state{-1};   // read without the slot mutex by quick checks
  std::recursive_mutex mutex;
  int32_t sessionCount = 0, rwCount = 0;
  bool userPinInit = false, tokenInit = false;
  uint64_t version = 2;
  // Which PIN values the slot holds (a held value is kept until the next save).
  bool haveUserPin = false, haveSoPin = false;
  // Header byte 358: 0x80 | 1 (SO) | 2 (user) for sections still wrapped the version-1 way.
  unsigned char oldSections = 0;
  int wrappedVersion = 2;     // derivation under which slot.wrapped was made
  bool setUp = false;         // counted among the slots
};

struct Library {
  bool initialised = false;
  uint32_t slotCount = 0;
  bool rwLimit = true;
  CK_INFO info{};
  TokenSlot slots[kSlots];
};
Library& lib();

struct TokenSlot;
// Range check of key-pair and parameter generation: CKR_MECHANISM_INVALID without the row,
// CKR_ATTRIBUTE_VALUE_INVALID outside its key sizes.
CK_RV mechanismRange(const TokenSlot& slot, CK_MECHANISM_TYPE type, CK_ULONG size, const MechanismEntry** row);

// Session lookup (pinned); needLogin applies the login-required check.
TokenSession* sessRef(CK_SESSION_HANDLE h);
void sessUnref(TokenSession* s);
class SessRef {
 public:
  SessRef() = default;
  ~SessRef() { reset(); }
  SessRef(const SessRef&) = delete;
  SessRef& operator=(const SessRef&) = delete;
  void reset(TokenSession* s = nullptr) {
    if (s_ != nullptr) sessUnref(s_);
    s_ = s;
  }
  TokenSession* get() const { return s_; }
  TokenSession* operator->() const { return s_; }

 private:
  TokenSession* s_ = nullptr;
};
CK_RV lookupSession(CK_SESSION_HANDLE h, bool needLogin, SessRef& out);
TokenSlot& slotOf(TokenSession* s);
bool loggedIn(const TokenSlot& slot);
bool sessionIsRw(TokenSession* s);

// Closes every session of a slot (caller holds the slot mutex).
void closeAllSessions(TokenSlot& slot);
// The free callback of a slot's session list.
void sessionFree(void* session);
// Ends the session's operation (both parts).
void opReset(TokenSession* s, bool keepCipher, bool keepDigest);

// Pin rules: CKR_OK, CKR_PIN_LEN_RANGE or CKR_PIN_INVALID.
CK_RV checkPinRules(const unsigned char* pin, CK_ULONG len);

// ---------------------------------------------------------------- keystore and audit

enum class LockState { Absent, Unlocked, ReadLocked, WriteLocked };

const char* keystoreDir();   // resolved once per process
std::string slotPath(int slot, const char* suffix);   // ".kst", ".aud"
LockState ksLockTest(TokenSlot& slot, int slotId);
CK_RV ksCreate(TokenSlot& slot, int slotId);
CK_RV ksLoad(TokenSlot& slot, int slotId);
CK_RV ksSave(TokenSlot& slot, int slotId);
CK_RV ksVerifyPin(TokenSlot& slot, int slotId, bool so, const unsigned char* pinValue);
CK_RV ksUnwrapKey(TokenSlot& slot);   // into slot.ksKey; caller wipes it
CK_RV ksWrapKey(TokenSlot& slot, const unsigned char* pinValue, unsigned char* wrapped);
// Overwrites the slot's keystore with zeros, truncates and removes it; false when
// a step failed (the old bytes may then remain in free blocks of the disk).
bool ksWipeAndDelete(TokenSlot& slot, int slotId);
// Drops the slot's token objects, PIN values and keystore key.
void ksForget(TokenSlot& slot);
// SHA-256 of the PIN bytes with the slot's keystore context.
CK_RV pinValueOf(TokenSlot& slot, const unsigned char* pin, CK_ULONG len, unsigned char* out);
void wipe(void* p, size_t n);

// Audit user types.
enum { kAuditUser = 1, kAuditSo = 2, kAuditBoth = 3, kAuditNone = 0 };
void audit(int slotId, int userType, const char* function, CK_RV rv);
int auditUserType(const TokenSlot& slot);

// ---------------------------------------------------------------- names

const char* attributeName(CK_ATTRIBUTE_TYPE t);                // null when not in the list
bool attributeByName(const char* name, size_t len, CK_ATTRIBUTE_TYPE* t);
const char* className(CK_ULONG cls);                          // null when unknown
const char* keyTypeName(CK_ULONG kt);
bool classByName(const char* name, size_t len, CK_ULONG* v);
bool keyTypeByName(const char* name, size_t len, CK_ULONG* v);
const char* returnName(CK_RV rv);                             // without "CKR_"; null when unknown

// ---------------------------------------------------------------- crypto helpers (crxhelp.cpp)

// The time text of the keystore and the audit log: 24 characters, one blank and the NUL.
void timeText(char out[26]);
void guidText(const unsigned char guid[16], char out[37]);
bool parseGuid(const char* text, unsigned char guid[16]);   // the 36-character form

struct Span {
  const void* p;
  size_t n;
};
// A digest by the crypto API's name over the spans.
bool crxDigest(crxContext ctx, const char* name, std::initializer_list<Span> parts, Bytes* out);
bool crxSha256(crxContext ctx, std::initializer_list<Span> parts, unsigned char out[32]);
// AES-256-CBC with PKCS#7 padding.
bool crxAes256Cbc(crxContext ctx, bool encrypt, const unsigned char key[32], const unsigned char iv[16],
                  const unsigned char* in, size_t len, Bytes* out);
bool crxRandom(crxContext ctx, unsigned char* out, size_t n);
// Clears and releases a byte vector's content.
void wipeBytes(Bytes& b);

// The keystore's object area: the blocks of a text, each a list of (type, value) in file
// order.  Never reads outside text.
struct ParsedAttribute {
  CK_ATTRIBUTE_TYPE type;
  Bytes value;
};
std::vector<std::vector<ParsedAttribute>> parseObjectArea(const char* text, size_t len);
// One object's block ("<OBJ attrs=NNNN>" ... "</OBJ>"), attributes in the given order.
std::string objectBlock(const std::vector<TokenAttribute>& attrs);
void appendObjectBlock(std::string& out, const std::vector<TokenAttribute>& attrs);

}  // namespace tok

#endif
