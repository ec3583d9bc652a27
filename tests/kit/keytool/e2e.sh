#!/bin/bash
# What an administrator runs: a new key database with a strong password and a stash
# file, a prompted open, a self-signed entry, a request, an openssl-made CA and PKCS#12 file,
# the listing, an export, a password change with expiry, and the expired open.
# Usage: e2e.sh FOLDER TOOL PYTHON PTY_RUN FAKETIME
set -u
cd "$1" || exit 2
KT=$2 PY=$3 PTY=$4 FAKETIME=$5
PW='E2e.Strong.Passw0rd' NPW='E2e.Changed.Passw0rd'
fail() { echo "FAILED: $*"; exit 1; }
run() { "$KT" "$@" >out.txt 2>&1 || { cat out.txt; fail "$KT $*"; }; }

run -keydb -create -db keys.kdb -pw "$PW" -stash -strong
for f in keys.kdb keys.rdb keys.crl; do [ -s "$f" ] || fail "no $f"; done
[ "$(stat -c %s keys.sth)" = 129 ] || fail "stash size"
"$PY" "$PTY" . 1 "$PW" "$KT" -cert -list -db keys.kdb >pty.txt || { cat pty.txt; fail "prompted list"; }
grep -q "$PW" pty.txt && fail "the password was echoed"

run -cert -create -db keys.kdb -stashed -label me -dn "CN=e2e.example,O=Zor,C=US" -size 2048 -sig_alg sha256 \
    -default_cert yes -san_dnsname e2e.example -target me.arm
openssl x509 -in me.arm -noout -text >x509.txt || fail "openssl x509"
grep -q 'Public-Key: (2048 bit)' x509.txt || fail "key size"
grep -q 'sha256WithRSAEncryption' x509.txt || fail "signature algorithm"
grep -q 'DNS:e2e.example' x509.txt || fail "subject alternative name"

run -certreq -create -db keys.kdb -stashed -label req -dn "CN=req.e2e.example" -file req.csr
openssl req -in req.csr -verify -noout 2>&1 | grep -q 'verify OK' || fail "openssl req -verify"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=E2e CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign 2>/dev/null || fail "openssl CA"
run -cert -add -db keys.kdb -stashed -label ca -file ca.pem -trust enable
openssl req -newkey rsa:2048 -nodes -keyout u.key -subj /CN=imported -out u.csr 2>/dev/null &&
  openssl x509 -req -in u.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 10 -out u.pem 2>/dev/null &&
  openssl pkcs12 -export -legacy -in u.pem -inkey u.key -name imported -passout pass:P12.Passw0rd -out u.p12 ||
  fail "openssl pkcs12 -export"
run -cert -import -file u.p12 -pw P12.Passw0rd -target keys.kdb -target_pw "$PW"

"$KT" -cert -list -db keys.kdb -stashed >list.txt 2>&1 || { cat list.txt; fail list; }
grep -q $'^\*-\tme$' list.txt || { cat list.txt; fail "default personal mark"; }
grep -q $'^!\tca$' list.txt || { cat list.txt; fail "trusted mark"; }
grep -q $'^-\timported$' list.txt || { cat list.txt; fail "imported entry"; }

run -cert -export -db keys.kdb -pw "$PW" -label me -target out.p12 -target_type pkcs12 -target_pw Out.Passw0rd.1
openssl pkcs12 -info -legacy -in out.p12 -passin pass:Out.Passw0rd.1 -nodes >p12.txt 2>&1 || { cat p12.txt; fail "openssl pkcs12"; }
grep -q 'friendlyName: me' p12.txt || fail "exported label"

run -keydb -changepw -db keys.kdb -pw "$PW" -new_pw "$NPW" -expire 1 -stash
run -cert -list -db keys.kdb -stashed
"$FAKETIME" -f +2d "$KT" -cert -list -db keys.kdb -stashed >late.txt 2>&1
status=$?
[ "$status" = 70 ] || { cat late.txt; fail "expired open ended with $status"; }
grep -q 'QVNTX2070W' late.txt || { cat late.txt; fail "expiry message"; }
echo "e2e passed"
