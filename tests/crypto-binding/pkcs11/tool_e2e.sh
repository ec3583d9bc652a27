#!/usr/bin/env bash
# The token as a new user would try it with pkcs11-tool, the openssl command and the Python
# wrapper, over a freshly laid-out copy of the library.
#
#   tool_e2e.sh LAYOUT_TOOL BUILDS [PRELOAD]
#
# BUILDS is "both" (slot 0 over the new build, slot 1 over the classic one) or "C" (the
# classic build alone).  PRELOAD is the sanitizer runtime the copy needs in programs that are
# not sanitizer builds ("" otherwise).
set -euo pipefail
LAYOUT=$1
BUILDS=$2
PRELOAD=${3:-}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
"$LAYOUT" "$T" "$BUILDS" >/dev/null
export CRX_PKCS11_ROOT=$T/p11
unset CRX_P11_MAX_RW CRX_IGNORE_FIPS CRXLIB_FAULTS
if [[ -n "$PRELOAD" ]]; then
  export LD_PRELOAD=$PRELOAD ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
fi
MODULE=$T/lib/libntx8crxs_64.so
SO_PIN='SoPin-Abcd1234efgh'
USER_PIN='UsPin-Wxyz5678ijkl'
NEW_PIN='NewPin-Qrst9012mnop'
IV=000102030405060708090a0b0c0d0e0f

fail() { echo "FAIL ($BUILDS): $*" >&2; exit 1; }
# pkcs11-tool on the copy; its output in $T/out, its errors shown when it fails.
tool() {
  if ! pkcs11-tool --module "$MODULE" "$@" >"$T/out" 2>"$T/err"; then
    cat "$T/out" "$T/err" >&2
    fail "pkcs11-tool $*"
  fi
}
# pkcs11-tool that must fail with the code named.
tool_fails_with() {
  local code=$1
  shift
  if pkcs11-tool --module "$MODULE" "$@" >"$T/out" 2>"$T/err"; then fail "pkcs11-tool $* succeeded"; fi
  grep -q "$code" "$T/err" || { cat "$T/err" >&2; fail "pkcs11-tool $* did not fail with $code"; }
}
# openssl without the sanitizer runtime.
ossl() { env -u LD_PRELOAD openssl "$@"; }
same() { cmp -s "$1" "$2" || fail "$3: $(xxd -p "$1" | head -c 64) != $(xxd -p "$2" | head -c 64)"; }

# ---- what the token shows
tool -I
grep -q 'CRX (FIPS)' "$T/out" || fail "the library is not described as CRX (FIPS)"
tool -L
[[ $(grep -c '^Slot [01] ' "$T/out") == 2 ]] || fail "two slots expected"
tool -M --slot 0
[[ $(grep -c '^  ' "$T/out") == 93 ]] || fail "slot 0 lists $(grep -c '^  ' "$T/out") mechanisms"
tool -M --slot 1
[[ $(grep -c '^  ' "$T/out") == 50 ]] || fail "slot 1 lists $(grep -c '^  ' "$T/out") mechanisms"

run_slot() {
  local slot=$1
  local S=(--slot "$slot")
  local L=(--slot "$slot" --login --pin "$USER_PIN")
  tool "${S[@]}" --init-token --label "e2e token $slot" --so-pin "$SO_PIN"
  tool "${S[@]}" --init-pin --login --login-type so --so-pin "$SO_PIN" --pin "$USER_PIN"
  tool "${L[@]}" --keygen --key-type AES:32 --extractable --usage-decrypt --label aes --id 01
  tool "${L[@]}" --keypairgen --key-type rsa:2048 --usage-sign --label rsa --id 02
  tool "${L[@]}" --keypairgen --key-type EC:prime256v1 --usage-derive --usage-sign --label ec --id 03
  tool "${L[@]}" --keygen --key-type AES:32 --usage-wrap --usage-decrypt --label wrapper --id 10
  tool "${L[@]}" --keygen --key-type AES:16 --extractable --label payload --id 11

  # A new process logs in and finds what the others made.
  tool "${L[@]}" -O
  for label in aes rsa ec wrapper payload; do
    grep -q "label: *$label\$" "$T/out" || fail "slot $slot: $label not kept"
  done

  # Digest, cipher and signatures against openssl.
  head -c 10000 /dev/urandom >"$T/data"
  tool "${S[@]}" --hash -m SHA256 -i "$T/data" -o "$T/hash"
  ossl dgst -sha256 -binary "$T/data" >"$T/hash.ssl"
  same "$T/hash" "$T/hash.ssl" "slot $slot SHA-256"
  tool "${L[@]}" --read-object --type secrkey --id 01 -o "$T/aes.key"
  tool "${L[@]}" --encrypt -m AES-CBC-PAD --id 01 --iv "$IV" -i "$T/data" -o "$T/enc"
  ossl enc -aes-256-cbc -K "$(xxd -p -c 64 "$T/aes.key")" -iv "$IV" -in "$T/data" -out "$T/enc.ssl"
  same "$T/enc" "$T/enc.ssl" "slot $slot AES-CBC-PAD"
  tool "${L[@]}" --decrypt -m AES-CBC-PAD --id 01 --iv "$IV" -i "$T/enc" -o "$T/dec"
  same "$T/dec" "$T/data" "slot $slot AES-CBC-PAD decrypted"
  tool "${L[@]}" --sign -m SHA256-RSA-PKCS --id 02 -i "$T/data" -o "$T/rsa.sig"
  tool "${L[@]}" --read-object --type pubkey --id 02 -o "$T/rsa.der"
  ossl rsa -pubin -inform DER -in "$T/rsa.der" -out "$T/rsa.pem" 2>/dev/null
  ossl dgst -sha256 -verify "$T/rsa.pem" -signature "$T/rsa.sig" "$T/data" >/dev/null || fail "slot $slot RSA signature"
  ossl dgst -sha256 -binary "$T/data" >"$T/digest"
  tool "${L[@]}" --sign -m ECDSA --id 03 -i "$T/digest" -o "$T/ec.sig" --signature-format openssl
  # The public point from the listing (04 41 04 X Y), as a SubjectPublicKeyInfo.
  tool "${L[@]}" -O --type pubkey --id 03
  local point
  point=$(sed -n 's/.*EC_POINT: *0441//p' "$T/out")
  [[ ${#point} == 130 ]] || fail "slot $slot: no DER point in the listing"
  echo "3059301306072a8648ce3d020106082a8648ce3d030107034200$point" | xxd -r -p >"$T/ec.der"
  ossl ec -pubin -inform DER -in "$T/ec.der" -out "$T/ec.pem" 2>/dev/null
  ossl dgst -sha256 -verify "$T/ec.pem" -signature "$T/ec.sig" "$T/data" >/dev/null || fail "slot $slot ECDSA signature"

  # Wrapping with AES-CBC and an IV is AES-CBC of the key's value; the unwrapped key encrypts
  # as the key did.
  tool "${L[@]}" --read-object --type secrkey --id 11 -o "$T/payload.key"
  tool "${L[@]}" --wrap -m AES-CBC --iv "$IV" --id 10 --application-id 11 -o "$T/wrapped"
  [[ $(stat -c %s "$T/wrapped") == 16 ]] || fail "slot $slot: wrapped key of $(stat -c %s "$T/wrapped") bytes"
  tool "${L[@]}" --unwrap -m AES-CBC --iv "$IV" --id 10 -i "$T/wrapped" --key-type AES: --application-id 12 \
    --application-label unwrapped
  tool "${L[@]}" --encrypt -m AES-ECB --id 12 -i "$T/payload.key" -o "$T/u.enc"
  tool "${L[@]}" --encrypt -m AES-ECB --id 11 -i "$T/payload.key" -o "$T/p.enc"
  same "$T/u.enc" "$T/p.enc" "slot $slot unwrapped key"

  # ECDH: the raw shared secret of a key that may be revealed equals openssl's; pkcs11-tool's
  # sensitive keys give no key that is not.
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$T/peer.pem" 2>/dev/null
  ossl pkey -in "$T/peer.pem" -pubout -outform DER -out "$T/peer.der"
  local peer
  peer=$(ossl pkey -in "$T/peer.pem" -pubout -outform DER | tail -c 65 | xxd -p -c 200)
  local secret
  secret=$(/usr/bin/python3 "$(dirname "$0")/ecdh_derive.py" "$MODULE" "$slot" "$USER_PIN" "$peer" "$T/token.der") ||
    fail "slot $slot: python derive"
  ossl pkey -pubin -inform DER -in "$T/token.der" -out "$T/token.pem"
  ossl pkeyutl -derive -inkey "$T/peer.pem" -peerkey "$T/token.pem" -out "$T/secret.ssl"
  [[ "$secret" == "$(xxd -p -c 200 "$T/secret.ssl")" ]] || fail "slot $slot ECDH: $secret"
  tool_fails_with CKR_TEMPLATE_INCONSISTENT "${L[@]}" --derive -m ECDH1-DERIVE --id 03 -i "$T/peer.der" -o "$T/x"

  # PIN change, then the old PIN is wrong.
  tool "${L[@]}" --change-pin --new-pin "$NEW_PIN"
  tool_fails_with CKR_PIN_INCORRECT "${L[@]}" -O
  tool "${S[@]}" --login --pin "$NEW_PIN" -O
  grep -q 'label: *unwrapped$' "$T/out" || fail "slot $slot: objects after the PIN change"

  # The keystore and the audit log of the slot.
  local kst=$T/p11/Slot$slot.kst aud=$T/p11/Slot$slot.aud
  [[ $(head -c 32 "$kst") == "QRN PKCS#11     0000000000000002" ]] || fail "slot $slot keystore header"
  # The keystore is made 0600, the audit log with the process's default mode.
  local audMode
  audMode=$(printf '%o' $((0666 & ~$(umask))))
  [[ $(stat -c %a "$kst") == 600 && $(stat -c %a "$aud") == "$audMode" ]] || fail "slot $slot file modes"
  # Not "tail | grep -q": grep leaves at the first match, and under pipefail tail's SIGPIPE
  # would fail the check whenever tail has more to write.
  grep -q '^<ATTR=CKA_VALUE_LEN:16=0000000000000020>$' <(tail -c +4097 "$kst") || fail "slot $slot: AES key length line"
  grep -q '^<ATTR=CKA_CLASS:14=CKO_SECRET_KEY>$' <(tail -c +4097 "$kst") || fail "slot $slot: class line"
  [[ $(grep -c "^<OBJ attrs=" <(tail -c +4097 "$kst")) == 8 ]] || fail "slot $slot: objects in the keystore"
  head -1 "$aud" | grep -q '^Technology      ,Keystore GUID' || fail "slot $slot audit header"
  grep -q ",$slot,e2e token $slot *,User,[^,]*,C_SetPIN,OK\$" "$aud" || fail "slot $slot: C_SetPIN line"
  grep -q ",None,[^,]*,C_Login,PIN_INCORRECT\$" "$aud" || fail "slot $slot: wrong PIN line"
  grep -q ",$slot,e2e token $slot *,None,[^,]*,C_InitToken,OK\$" "$aud" || fail "slot $slot: C_InitToken line"
}

run_slot 0
run_slot 1

# Slot 1 asks for a login: nothing without one.
tool -T
[[ $(grep -c 'login required' "$T/out") == 1 ]] || fail "slot 1, and only slot 1, asks for a login"
# Digests need none.
tool --slot 1 --hash -m SHA256 -i "$T/data" -o "$T/hash1"
same "$T/hash1" "$T/hash.ssl" "slot 1 SHA-256 without a login"
tool --slot 1 -O
! grep -q 'label:' "$T/out" || fail "slot 1 shows token objects without a login"
echo "pkcs11-tool run over $BUILDS: all checks passed"
