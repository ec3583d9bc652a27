#!/usr/bin/env bash
# The token plug-in as a new user tries it, once per module: a token made and filled with
# softhsm2-util / pkcs11-tool and openssl, then used through the key-management library by
# a program linked only with the kit's libraries.
#
#   kit_p11_e2e.sh softhsm|crxs PROGRAM LAYOUT_TOOL [PRELOAD]
#
# PRELOAD is the sanitizer runtime that programs which are no sanitizer builds need to load
# a sanitizer build of the crypto binding's token ("" otherwise).  P11_E2E_KEEP=1 keeps the
# run's folder; P11_E2E_TRACE (read by the program) names a file for the kit's trace.
set -euo pipefail
KIND=$1
[[ -n "${P11_E2E_KEEP:-}" ]] && T_KEEP=1
PROGRAM=$2
LAYOUT=$3
PRELOAD=${4:-}
T=$(mktemp -d)
trap '[[ -n "${T_KEEP:-}" ]] && echo "kept $T" >&2 || rm -rf "$T"' EXIT
SO_PIN='SoPin-Abcd1234efgh'
USER_PIN='UsPin-Wxyz5678ijkl'
LABEL='e2e token'
fail() { echo "FAIL ($KIND): $*" >&2; exit 1; }

TOOLENV=()
case $KIND in
  softhsm)
    MODULE=/usr/lib/softhsm/libsofthsm2.so
    mkdir "$T/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$T/tokens" >"$T/softhsm2.conf"
    export SOFTHSM2_CONF=$T/softhsm2.conf
    softhsm2-util --init-token --free --label "$LABEL" --so-pin "$SO_PIN" --pin "$USER_PIN" >/dev/null
    ;;
  crxs)
    "$LAYOUT" "$T/crx" both >/dev/null
    MODULE=$T/crx/lib/libntx8crxs_64.so
    export CRX_PKCS11_ROOT=$T/crx/p11
    if [[ -n "$PRELOAD" ]]; then
      TOOLENV=(env "LD_PRELOAD=$PRELOAD" "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0")
    fi
    "${TOOLENV[@]}" pkcs11-tool --module "$MODULE" --slot 0 --init-token --label "$LABEL" --so-pin "$SO_PIN" >/dev/null 2>&1 ||
      fail "token init"
    "${TOOLENV[@]}" pkcs11-tool --module "$MODULE" --slot 0 --init-pin --login --login-type so --so-pin "$SO_PIN" \
      --pin "$USER_PIN" >/dev/null 2>&1 || fail "user PIN"
    ;;
  *) fail "unknown module kind" ;;
esac

# pkcs11-tool with a user login on the token; its output in $T/out.
tool() {
  if ! "${TOOLENV[@]}" pkcs11-tool --module "$MODULE" --token-label "$LABEL" --login --pin "$USER_PIN" "$@" \
      >"$T/out" 2>"$T/err"; then
    cat "$T/out" "$T/err" >&2
    fail "pkcs11-tool $*"
  fi
}
# The program; its output in $T/run, which must end by its own exit 0.
program() {
  local rc=0
  "$PROGRAM" "$@" >"$T/run" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { cat "$T/run" >&2; fail "$* exited $rc"; }
}
has() { grep -qxF -- "$1" "$T/run" || { cat "$T/run" >&2; fail "no line '$1'"; }; }

# ---- 1. objects written from openssl files: a key-certificate pair and a CA
cd "$T"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/CN=E2E CA' -days 30 \
  -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
openssl req -new -newkey rsa:2048 -nodes -keyout pair.key -out pair.csr -subj '/CN=E2E Pair' 2>/dev/null
openssl x509 -req -in pair.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -outform DER -out pair.der 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in pair.key -outform DER -out pair.p8
ID=$(openssl x509 -inform DER -in pair.der -noout -modulus | sed 's/Modulus=//' | xxd -r -p | openssl sha1 -r | cut -c1-40)
tool --write-object pair.p8 --type privkey --id "$ID" --label pair --usage-sign
tool --write-object pair.der --type cert --id "$ID" --label pair
tool --write-object ca.der --type cert --id 0c --label ca

program labels "$MODULE"
has "token $LABEL"
program open "$MODULE" "$LABEL" "$USER_PIN"
has "wrong pin=16 handle=0"
has "broken pin=16 handle=0"
has "bad module=140"
has "unknown label=137"
has "handle=1"
has "entry pair key=1"
has "entry ca key=0"
# The refused opens added nothing.
tool --list-objects
[[ $(grep -c 'Certificate Object' "$T/out") == 2 ]] || fail "objects changed by refused opens"

# ---- 2. signatures made on the token through a composite provider with the token attached
head -c 1024 /dev/urandom >data
program sign "$MODULE" "$LABEL" "$USER_PIN" pair rsa 1 "$T/data" "$T/pair.sig"
openssl x509 -inform DER -in pair.der -pubkey -noout >pair.pub
openssl dgst -sha256 -verify pair.pub -signature pair.sig data >/dev/null || fail "openssl refuses the RSA signature"
# A private EC key on the token is listed without a key reference: nothing signs with it,
# and the program's run fails with the kit's signature code.
tool --keypairgen --key-type EC:prime256v1 --id ec01 --label eckey --usage-sign
if "$PROGRAM" sign "$MODULE" "$LABEL" "$USER_PIN" eckey ec 1 "$T/data" "$T/ec.sig" "$T/ec.spki" >"$T/run" 2>&1; then
  fail "a signature with a private EC key listed from the token"
fi
grep -q 'FAILED sign: 572006 signData_ECDSAWithSHA256' "$T/run" || { cat "$T/run" >&2; fail "the EC signature's failure"; }

# ---- 3. a PKCS#12 file from openssl imported into the open token, then deleted
openssl req -x509 -newkey rsa:2048 -nodes -keyout imp.key -out imp.pem -subj '/CN=E2E Imported' -days 30 2>/dev/null
openssl pkcs12 -export -legacy -in imp.pem -inkey imp.key -name imported -passout pass:Import-Pw-1234 -out imp.p12
program import "$MODULE" "$LABEL" "$USER_PIN" "$T/imp.p12" Import-Pw-1234
tool --list-objects
IMPID=$(openssl x509 -in imp.pem -noout -modulus | sed 's/Modulus=//' | xxd -r -p | openssl sha1 -r | cut -c1-40)
grep -q "ID: *$IMPID" "$T/out" || { cat "$T/out" >&2; fail "no object with the imported key's id"; }
[[ $(grep -A3 'label: *imported' "$T/out" | grep -c "ID: *$IMPID") -ge 2 ]] ||
  { cat "$T/out" >&2; fail "certificate and private key do not share one 20-byte id"; }
# The private key is sensitive and does not read back.
grep -A4 'Private Key Object' "$T/out" | grep -A3 'label: *imported' | grep -q 'Access: *sensitive' ||
  { cat "$T/out" >&2; fail "the imported private key is not sensitive"; }
"${TOOLENV[@]}" pkcs11-tool --module "$MODULE" --token-label "$LABEL" --login --pin "$USER_PIN" \
  --read-object --type privkey --label imported -o "$T/priv.der" >/dev/null 2>&1 || true
[[ ! -s "$T/priv.der" ]] || fail "the imported private key reads back"
program count "$MODULE" "$LABEL" "$USER_PIN" imported
has "count=1"
program delete "$MODULE" "$LABEL" "$USER_PIN" imported
tool --list-objects
if grep -q "ID: *$IMPID" "$T/out"; then cat "$T/out" >&2; fail "objects left after the delete"; fi

# ---- a key pair generated through the plug-in: its request, then its certificate
program request "$MODULE" "$LABEL" "$USER_PIN" generated "$T/gen.csr"
openssl req -inform DER -in gen.csr -noout -verify 2>&1 | grep -q 'verify OK' || fail "openssl refuses the request"
openssl x509 -req -inform DER -in gen.csr -CA ca.pem -CAkey ca.key -set_serial 11 -days 30 -outform DER \
  -out gen.der 2>/dev/null
program receive "$MODULE" "$LABEL" "$USER_PIN" generated "$T/gen.der"
program open "$MODULE" "$LABEL" "$USER_PIN"
has "entry generated key=1"

# ---- a signer started while another process holds the keystore locked (as a login's PIN
# check does) finds the token once the lock is gone
if [[ $KIND == crxs ]]; then
  KST=$(find "$T/crx" -name Slot0.kst | head -n1)
  [[ -n "$KST" ]] || fail "no keystore file"
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "rb+")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(2)' "$KST" "$T/locked" &
  LOCKER=$!
  for _ in $(seq 1 600); do [[ -e "$T/locked" ]] && break; sleep 0.05; done
  [[ -e "$T/locked" ]] || fail "the keystore was not locked"
  program sign "$MODULE" "$LABEL" "$USER_PIN" pair rsa 1 "$T/data" "$T/locked.sig"
  wait $LOCKER || fail "the lock holder failed"
  openssl dgst -sha256 -verify pair.pub -signature locked.sig data >/dev/null || fail "the signature made after the lock does not verify"
fi

# ---- 4. two processes sign 200 times with one key while a third stores a certificate;
# a fresh process lists it once
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -subj '/CN=E2E Other CA' -days 30 \
  -addext basicConstraints=critical,CA:TRUE -outform DER -out other.der 2>/dev/null
# Each waits for the one before it to be signing: a process that starts the module while
# another starts it too may not see the token yet.
ready() {
  for _ in $(seq 1 1200); do
    grep -q ready "$1" && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
"$PROGRAM" sign "$MODULE" "$LABEL" "$USER_PIN" pair rsa 200 "$T/data" "$T/s1.sig" >"$T/s1.out" 2>&1 &
S1=$!
ready "$T/s1.out" $S1 || { cat "$T/s1.out" >&2; fail "the first signer did not start"; }
"$PROGRAM" sign "$MODULE" "$LABEL" "$USER_PIN" pair rsa 200 "$T/data" "$T/s2.sig" >"$T/s2.out" 2>&1 &
S2=$!
ready "$T/s2.out" $S2 || { cat "$T/s2.out" >&2; fail "the second signer did not start"; }
# The crypto binding's token writes its whole keystore when a process lets the module go,
# so an object another process wrote meanwhile is lost: there the store follows the signers.
if [[ $KIND == softhsm ]]; then
  program store "$MODULE" "$LABEL" "$USER_PIN" "$T/other.der" other
  has "stored"
fi
wait $S1 || { cat "$T/s1.out" >&2; fail "the first signer failed"; }
wait $S2 || { cat "$T/s2.out" >&2; fail "the second signer failed"; }
if [[ $KIND != softhsm ]]; then
  program store "$MODULE" "$LABEL" "$USER_PIN" "$T/other.der" other
  has "stored"
fi
for s in s1 s2; do
  grep -qx "differing 0" "$T/$s.out" || { cat "$T/$s.out" >&2; fail "$s made differing signatures"; }
  openssl dgst -sha256 -verify pair.pub -signature $s.sig data >/dev/null || fail "$s's signature does not verify"
done
program count "$MODULE" "$LABEL" "$USER_PIN" other
has "count=1"
# A forked child signs without a PIN of its own, then the parent signs again.
program forksign "$MODULE" "$LABEL" "$USER_PIN" pair "$T/data" "$T/child.trace"
has "child exit=0"
has "parent signed=1"
grep -aq 'PID changed. Cryptoki is being re-initialized.' child.trace || fail "no re-initialisation in the child"
grep -aq 'Login using cached pin' child.trace || fail "the child did not log in with the cached PIN"

# ---- 5. an openssl chain validated with its root trusted in a key database, as openssl does
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ca.ext
openssl req -new -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj '/CN=E2E Intermediate' 2>/dev/null
openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -set_serial 8 -days 30 -extfile ca.ext -out inter.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj '/CN=E2E Leaf' 2>/dev/null
openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -set_serial 9 -days 30 -out leaf.pem 2>/dev/null
openssl verify -CAfile ca.pem -untrusted inter.pem leaf.pem >/dev/null || fail "openssl refuses the chain"
openssl x509 -in inter.pem -outform DER -out inter.der
openssl x509 -in leaf.pem -outform DER -out leaf.der
program chain "$T/chain.kdb" "$T/ca.der" "$T/inter.der" "$T/leaf.der"
has "method 1 rc=0 valid=1"
has "method 2 rc=0 valid=1"
has "method 1 alone valid=0"
has "method 2 alone valid=0"

# ---- a key database through a legacy key ring and back: labels, certificates and keys equal
mkdir ring && cp ca.der ring/
program ring "$T/ring"
same_lists() {
  grep -E "^$1 (entry|request) " "$T/run" | sed "s/^$1 //" | sort >"$1.list"
  grep -E "^$2 (entry|request) " "$T/run" | sed "s/^$2 //" | sort >"$2.list"
  [[ $(wc -l <"$1.list") == "$3" ]] || { cat "$T/run" >&2; fail "$1 lacks entries"; }
  cmp -s "$1.list" "$2.list" || { diff "$1.list" "$2.list" >&2; fail "the round trip changed entries"; }
}
if grep -qx "a to ring rc=0 written=1" "$T/run"; then
  same_lists a b 3
  for db in a b; do
    openssl pkcs12 -legacy -in ring/$db.p12 -passin pass:Exp-pass -nocerts -nodes 2>/dev/null |
      openssl pkey -outform DER -out ring/$db.key || fail "no key in the export of $db"
  done
  cmp -s ring/a.key ring/b.key || fail "the round trip changed the pair's key"
else
  # The crypto library has no MD2: the key entries' database is refused whole, nothing written.
  has "a to ring rc=39 written=0"
  has "c to ring rc=0 written=1"
  same_lists c d 1
fi
echo "kit_p11_e2e $KIND: passed"
