// The default password of password-protected private keys: used in place of an
// empty password when a key is written and when it is read, so a key written under
// an empty password reads back with an empty one.  Raw bytes, not text; read-only and
// never traced.  Keys written under another value cannot be read with this one.
#pragma once

namespace ntxkry {

constexpr unsigned kDefaultPasswordLength = 10;
extern const unsigned char kDefaultPassword[kDefaultPasswordLength];

}  // namespace ntxkry
