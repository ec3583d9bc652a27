// The 39 attribute templates, one per object type, numbered like the attribute tables of
// PKCS#11 version 2.20, flattened (inclusions expanded, rows sorted by type) at every
// C_Initialize, and the descriptor index built beside them.
#include <algorithm>
#include <initializer_list>

#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

// Turns a compact table, in which a template may name one parent, into flat row lists plus one
// index by attribute type, and picks the template id for an object. buildTemplates expands each
// parent chain through expand and rawById and fills gFlat and gDescriptors. FlatTemplate::find and
// descriptor then binary search sorted rows, while templateById scans gFlat. Lookups in the built
// vectors give null before the build and after freeTemplates, and the pointers they return last
// only until the next build or free. templateIdFor and fixedLength need no built state.
struct RawRow {
  CK_ATTRIBUTE_TYPE type;
  Kind kind;
  uint32_t flags;
  // Carries meaning only beside kRowReadOnly; the other rows simply put 0 here.
  CK_BBOOL def;
};

// Holds only the rows a template adds or overrides. Inherited rows are reached through include, so
// a change to a parent such as 27 reaches every key template below it.
struct AttributeTemplate {
  // Must be unique and not 0, because include and templateIdFor both use 0 for no template.
  uint32_t id;
  uint32_t include;   // 0: none
  std::vector<RawRow> rows;
};

// Footnote lists as flags.
constexpr uint32_t F(std::initializer_list<int> notes) {
  uint32_t f = 0;
  for (int n : notes) f |= foot(n);
  return f;
}
constexpr uint32_t N = 0;

using K = Kind;

const std::vector<AttributeTemplate>& rawTemplates() {
  // Built on the first call and kept until the process ends, so rawById may hand out pointers into
  // it and freeTemplates need not touch it. The order of entries matters: the descriptor index
  // keeps the first row met for a type. An entry with no rows, such as 85, has exactly the rows of
  // its parent under its own id.
  static const std::vector<AttributeTemplate> t = {
      {16, 0, {{CKA_CLASS, K::Class, F({1}), 0}}},
      {17, 16, {{CKA_HW_FEATURE_TYPE, K::Number, N, 0}}},
      {18, 16, {{CKA_VALUE, K::Bytes, N, 0}}},
      {19, 16, {{CKA_RESET_ON_INIT, K::Bool, N, 0}, {CKA_HAS_RESET, K::Bool, N, 0}, {CKA_VALUE, K::Bytes, F({1}), 0}}},
      {21, 16,
       {{CKA_TOKEN, K::Bool, N, 0},
        {CKA_PRIVATE, K::Bool, F({11}), 0},
        {CKA_MODIFIABLE, K::Bool, F({12}), 0},
        {CKA_LABEL, K::Text, N, 0}}},
      {22, 21, {{CKA_APPLICATION, K::Text, N, 0}, {CKA_OBJECT_ID, K::Bytes, N, 0}, {CKA_VALUE, K::Bytes, N, 0}}},
      {23, 21, {{CKA_CERTIFICATE_TYPE, K::CertType, N, 0}, {CKA_TRUSTED, K::Bool, F({10, 12}), 0}}},
      {24, 23,
       {{CKA_SUBJECT, K::Bytes, N, 0},
        {CKA_ID, K::Bytes, N, 0},
        {CKA_ISSUER, K::Bytes, N, 0},
        {CKA_SERIAL_NUMBER, K::Bytes, N, 0},
        {CKA_VALUE, K::Bytes, F({1}), 0}}},
      {25, 23,
       {{CKA_SUBJECT, K::Bytes, N, 0},
        {CKA_ISSUER, K::Bytes, N, 0},
        {CKA_VALUE, K::Text, F({3}), 0},
        {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, K::Bytes, N, 0},
        {CKA_HASH_OF_ISSUER_PUBLIC_KEY, K::Bytes, N, 0}}},
      {26, 23,
       {{CKA_OWNER, K::Bytes, F({1}), 0},
        {CKA_AC_ISSUER, K::Bytes, N, 0},
        {CKA_SERIAL_NUMBER, K::Bytes, N, 0},
        {CKA_ATTR_TYPES, K::Bytes, N, 0},
        {CKA_VALUE, K::Bytes, N, 0}}},
      {27, 21,
       {{CKA_KEY_TYPE, K::KeyType, F({1}), 0},
        {CKA_ID, K::Bytes, N, 0},
        {CKA_START_DATE, K::Date, N, 0},
        {CKA_END_DATE, K::Date, N, 0},
        {CKA_DERIVE, K::Bool, N, 0},
        {CKA_LOCAL, K::Bool, kRowReadOnly, CK_TRUE},
        {CKA_KEY_GEN_MECHANISM, K::Mech, N, 0},
        {CKA_ALLOWED_MECHANISMS, K::List, N, 0}}},
      {28, 27,
       {{CKA_SUBJECT, K::Bytes, N, 0},
        {CKA_ENCRYPT, K::Bool, N, 0},
        {CKA_VERIFY, K::Bool, N, 0},
        {CKA_VERIFY_RECOVER, K::Bool, N, 0},
        {CKA_WRAP, K::Bool, N, 0},
        {CKA_TRUSTED, K::Bool, F({10}), 0},
        {CKA_WRAP_TEMPLATE, K::List, N, 0}}},
      {30, 27,
       {{CKA_SUBJECT, K::Bytes, N, 0},
        {CKA_SENSITIVE, K::Bool, F({11}), 0},
        {CKA_SECONDARY_AUTH, K::Bool, N, 0},
        {CKA_AUTH_PIN_FLAGS, K::Flags, N, 0},
        {CKA_DECRYPT, K::Bool, N, 0},
        {CKA_SIGN, K::Bool, N, 0},
        {CKA_SIGN_RECOVER, K::Bool, N, 0},
        {CKA_UNWRAP, K::Bool, N, 0},
        {CKA_EXTRACTABLE, K::Bool, F({12}), 0},
        {CKA_NEVER_EXTRACTABLE, K::Bool, F({11}), 0},
        {CKA_WRAP_WITH_TRUSTED, K::Bool, F({11}), 0},
        {CKA_UNWRAP_TEMPLATE, K::List, N, 0},
        {CKA_ALWAYS_AUTHENTICATE, K::Bool, F({11}), 0}}},
      {31, 27,
       {{CKA_SENSITIVE, K::Bool, F({11}), 0},
        {CKA_ENCRYPT, K::Bool, N, 0},
        {CKA_DECRYPT, K::Bool, N, 0},
        {CKA_SIGN, K::Bool, N, 0},
        {CKA_VERIFY, K::Bool, N, 0},
        {CKA_WRAP, K::Bool, N, 0},
        {CKA_UNWRAP, K::Bool, N, 0},
        {CKA_EXTRACTABLE, K::Bool, F({12}), 0},
        {CKA_ALWAYS_SENSITIVE, K::Bool, F({11}), 0},
        {CKA_NEVER_EXTRACTABLE, K::Bool, F({11}), 0},
        {CKA_CHECK_VALUE, K::Bytes, N, 0},
        {CKA_WRAP_WITH_TRUSTED, K::Bool, F({11}), 0},
        {CKA_TRUSTED, K::Bool, F({10, 11}), 0},
        {CKA_WRAP_TEMPLATE, K::List, N, 0},
        {CKA_UNWRAP_TEMPLATE, K::List, N, 0}}},
      {32, 27, {{CKA_KEY_TYPE, K::KeyType, F({1}), 0}, {CKA_LOCAL, K::Bool, F({11}), 0}}},
      {35, 28,
       {{CKA_MODULUS, K::BigInt, F({1, 4}), 0},
        {CKA_MODULUS_BITS, K::Number, F({2, 3}), 0},
        {CKA_PUBLIC_EXPONENT, K::BigInt, F({1}), 0}}},
      {36, 30,
       {{CKA_MODULUS, K::BigInt, F({1, 4, 6}), 0},
        {CKA_PUBLIC_EXPONENT, K::BigInt, F({4, 6}), 0},
        {CKA_PRIVATE_EXPONENT, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_PRIME_1, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_PRIME_2, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_EXPONENT_1, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_EXPONENT_2, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_COEFFICIENT, K::BigInt, F({1, 4, 6, 7}), 0}}},
      {48, 28,
       {{CKA_PRIME, K::BigInt, F({1, 3}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 3}), 0},
        {CKA_BASE, K::BigInt, F({1, 3}), 0},
        {CKA_VALUE, K::BigInt, F({1, 4}), 0}}},
      {49, 30,
       {{CKA_PRIME, K::BigInt, F({1, 4, 6}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 4, 6}), 0},
        {CKA_BASE, K::BigInt, F({1, 4, 6}), 0},
        {CKA_VALUE, K::BigInt, F({1, 7}), 0}}},
      {50, 32,
       {{CKA_PRIME, K::BigInt, F({1, 4}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 4}), 0},
        {CKA_BASE, K::BigInt, F({1, 4}), 0},
        {CKA_PRIME_BITS, K::Number, F({2, 3}), 0}}},
      {55, 28, {{CKA_EC_PARAMS, K::Bytes, F({1, 3}), 0}, {CKA_EC_POINT, K::Bytes, F({1, 4}), 0}}},
      {56, 30, {{CKA_EC_PARAMS, K::Bytes, F({1, 4, 6}), 0}, {CKA_VALUE, K::BigInt, F({1, 4, 6, 7}), 0}}},
      {60, 28,
       {{CKA_PRIME, K::BigInt, F({1, 3}), 0}, {CKA_BASE, K::BigInt, F({1, 3}), 0}, {CKA_VALUE, K::BigInt, F({1, 4}), 0}}},
      {62, 30,
       {{CKA_PRIME, K::BigInt, F({1, 4, 6}), 0},
        {CKA_BASE, K::BigInt, F({1, 4, 6}), 0},
        {CKA_VALUE, K::BigInt, F({1, 4, 6, 7}), 0},
        {CKA_VALUE_BITS, K::Number, F({2}), 0}}},
      {61, 28,
       {{CKA_PRIME, K::BigInt, F({1, 3}), 0},
        {CKA_BASE, K::BigInt, F({1, 3}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 3}), 0},
        {CKA_VALUE, K::BigInt, F({1, 4}), 0}}},
      {63, 30,
       {{CKA_PRIME, K::BigInt, F({1, 4, 6}), 0},
        {CKA_BASE, K::BigInt, F({1, 4, 6}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 4}), 0},
        {CKA_VALUE, K::BigInt, F({1, 4, 6, 7}), 0}}},
      {64, 32,
       {{CKA_PRIME, K::BigInt, F({1, 4}), 0},
        {CKA_BASE, K::BigInt, F({1, 4}), 0},
        {CKA_PRIME_BITS, K::Number, F({2, 3}), 0}}},
      {65, 32,
       {{CKA_PRIME, K::BigInt, F({1, 4}), 0},
        {CKA_BASE, K::BigInt, F({1, 4}), 0},
        {CKA_SUBPRIME, K::BigInt, F({1, 4}), 0},
        {CKA_PRIME_BITS, K::Number, F({2, 3}), 0},
        {CKA_SUB_PRIME_BITS, K::Number, F({2, 3}), 0}}},
      {70, 31, {{CKA_VALUE, K::Bytes, F({1, 4, 7}), 0}, {CKA_VALUE_LEN, K::Number, F({2, 3}), 0}}},
      {71, 70, {}},
      {77, 70, {}},
      {85, 70, {}},
      {86, 70, {}},
      {91, 31, {{CKA_VALUE, K::Bytes, F({1, 4, 5, 7}), 0}}},
      {92, 70, {}},
      {94, 70, {}},
      {103, 31, {{CKA_VALUE, K::Bytes, F({1, 4, 5, 7}), 0}}},
      {104, 31, {{CKA_VALUE, K::Bytes, F({1, 4, 5, 7}), 0}}},
      {146, 70, {}},
  };
  return t;
}

// A linear scan, since the ids are not in ascending order (62 stands before 61). An include that
// names an unknown id gives null, which expand takes as a parent without rows.
const AttributeTemplate* rawById(uint32_t id) {
  for (const auto& t : rawTemplates())
    if (t.id == id) return &t;
  return nullptr;
}

// Rows of a template with its inclusions expanded, the included rows first.
void expand(const AttributeTemplate* t, std::vector<TemplateRow>& out, int depth) {
  // The depth limit ends the recursion if includes ever form a loop. The longest chain now is 71,
  // 70, 31, 27, 21, 16, which reaches depth 5.
  if (t == nullptr || depth > 16) return;
  // The parent goes first so that a template's own rows end up last; buildTemplates relies on this
  // to let them override.
  if (t->include != 0) expand(rawById(t->include), out, depth + 1);
  // The last two members change places here: RawRow has flags before def, TemplateRow has def
  // before flags.
  for (const RawRow& r : t->rows) out.push_back({r.type, r.kind, r.def, r.flags});
}

// Filled by buildTemplates in raw table order, not by id.
std::vector<FlatTemplate> gFlat;
std::vector<TemplateRow> gDescriptors;

}  // namespace

const TemplateRow* FlatTemplate::find(CK_ATTRIBUTE_TYPE type) const {
  // Needs rows in ascending order of type with no type twice, which buildTemplates ensures.
  // lower_bound stops at the first type not less than the wanted one, so the end and equality
  // tests below tell a hit from a gap.
  auto it = std::lower_bound(rows.begin(), rows.end(), type,
                             [](const TemplateRow& r, CK_ATTRIBUTE_TYPE t) { return r.type < t; });
  return it != rows.end() && it->type == type ? &*it : nullptr;
}

void buildTemplates() {
  // Emptying both vectors first makes a repeated build start afresh; otherwise old descriptors
  // would win over new ones and templates would appear twice.
  gFlat.clear();
  gDescriptors.clear();
  for (const auto& t : rawTemplates()) {
    std::vector<TemplateRow> rows;
    expand(&t, rows, 0);
    // A domain-parameter template meets CKA_KEY_TYPE and CKA_LOCAL twice (from the common key
    // template and its own): its own row counts.
    std::vector<TemplateRow> unique;
    // Walking backwards meets the most specific row first, and later duplicates are skipped. For
    // template 64, CKA_LOCAL comes from 32 with flags 0x400 and default 0, and the row of 27 with
    // kRowReadOnly and CK_TRUE is dropped.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const bool seen = std::any_of(unique.begin(), unique.end(), [&](const TemplateRow& u) { return u.type == it->type; });
      if (!seen) unique.push_back(*it);
    }
    // The backward walk left the rows in reverse order, and find needs them ascending.
    std::stable_sort(unique.begin(), unique.end(), [](const TemplateRow& a, const TemplateRow& b) { return a.type < b.type; });
    // unique is empty of use after the move; the index below reads rows, which still has the
    // parent-first order and the duplicates.
    gFlat.push_back({t.id, std::move(unique)});
    // The descriptor index: the first row met for a type, in template order.
    for (const TemplateRow& r : rows) {
      // A linear search, because gDescriptors is sorted only after the last template. The first
      // row wins here, the opposite of the rule above: CKA_LOCAL keeps the row of 27, and
      // CKA_VALUE the one of 18, of kind Bytes with no flags. Flags that differ between templates,
      // such as kSecret, must therefore be read through FlatTemplate::find.
      const bool known = std::any_of(gDescriptors.begin(), gDescriptors.end(),
                                     [&](const TemplateRow& d) { return d.type == r.type; });
      if (!known) gDescriptors.push_back(r);
    }
  }
  std::stable_sort(gDescriptors.begin(), gDescriptors.end(),
                   [](const TemplateRow& a, const TemplateRow& b) { return a.type < b.type; });
}

void freeTemplates() {
  gFlat.clear();
  // clear alone keeps the capacity; shrink_to_fit asks the library to give the memory back.
  gFlat.shrink_to_fit();
  gDescriptors.clear();
  gDescriptors.shrink_to_fit();
}

// Id 0, the "none" of templateIdFor, matches no entry and gives null, so its result can be passed
// straight in.
const FlatTemplate* templateById(uint32_t id) {
  for (const auto& t : gFlat)
    if (t.id == id) return &t;
  return nullptr;
}

const TemplateRow* descriptor(CK_ATTRIBUTE_TYPE type) {
  // Relies on the final sort in buildTemplates.
  auto it = std::lower_bound(gDescriptors.begin(), gDescriptors.end(), type,
                             [](const TemplateRow& r, CK_ATTRIBUTE_TYPE t) { return r.type < t; });
  return it != gDescriptors.end() && it->type == type ? &*it : nullptr;
}

CK_ULONG fixedLength(Kind k) {
  switch (k) {
    case Kind::Bool: return sizeof(CK_BBOOL);
    case Kind::Flags:
    case Kind::Mech:
    case Kind::Class:
    case Kind::KeyType:
    case Kind::Number: return sizeof(CK_ULONG);
    // Zero means that the kind sets no length, not that its value must be empty.
    default: return 0;
  }
}

uint32_t templateIdFor(CK_OBJECT_CLASS cls, bool haveKeyType, CK_KEY_TYPE kt, bool hasOwner, bool hasHash) {
  // Runs before the class is looked at, so CKK_AES gives 85 whatever cls holds. Key types not
  // listed fall through to the class switch, where a secret key class has no case and ends at 0.
  if (haveKeyType) {
    switch (kt) {
      case CKK_GENERIC_SECRET: return 70;
      case CKK_RC2: return 71;
      case CKK_RC4: return 77;
      case CKK_DES: return 91;
      case CKK_DES3: return 104;
      case CKK_CAST: return 92;
      case CKK_CAST128: return 94;
      case CKK_AES: return 85;
      case CKK_BLOWFISH: return 146;
      case CKK_CAMELLIA: return 86;
      default: break;
    }
  }
  switch (cls) {
    case CKO_DATA: return 22;
    // CKA_OWNER appears only in template 26 and the two hash attributes only in 25, so their
    // presence tells the certificate forms apart. With both present the owner decides, and with
    // neither the result is 24.
    case CKO_CERTIFICATE: return hasOwner ? 26 : hasHash ? 25 : 24;
    case CKO_PUBLIC_KEY:
      // kt means nothing without haveKeyType, and CKK_RSA is 0, so without this test a zeroed kt
      // would pass for an RSA key.
      if (!haveKeyType) return 0;
      switch (kt) {
        case CKK_RSA: return 35;
        case CKK_DSA: return 48;
        case CKK_DH: return 60;
        case CKK_EC: return 55;
        case CKK_X9_42_DH: return 61;
        default: return 0;
      }
    case CKO_PRIVATE_KEY:
      if (!haveKeyType) return 0;
      switch (kt) {
        case CKK_RSA: return 36;
        case CKK_DSA: return 49;
        case CKK_DH: return 62;
        case CKK_EC: return 56;
        case CKK_X9_42_DH: return 63;
        default: return 0;
      }
    // These ids descend from 32, whose own CKA_KEY_TYPE and CKA_LOCAL rows replace those of 27.
    case CKO_DOMAIN_PARAMETERS:
      if (!haveKeyType) return 0;
      switch (kt) {
        case CKK_DSA: return 50;
        case CKK_DH: return 64;
        case CKK_X9_42_DH: return 65;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace tok
