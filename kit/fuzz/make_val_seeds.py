#!/usr/bin/env python3
"""Makes the fixed material of the validation fuzz targets with the openssl command and
writes kit/fuzz/kitval_material.inc (the certificates, CRLs, key and request the
targets hold) and the seeds kit/fuzz/corpus/{kitvalcert,kitvalocsp,kitvalgen,
kitvalhttp,kitvalmgr}/gen_*.

    kit/fuzz/make_val_seeds.py

Every date lies between 2025 and 2045; the targets run at 2030-01-01.
"""
import base64
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CNF = """[ca]
default_ca = root
[req]
distinguished_name = dn
[dn]
[root]
dir = ./root
database = $dir/index.txt
new_certs_dir = $dir/new
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = root.pem
private_key = root.key
default_md = sha256
policy = anything
unique_subject = no
[int]
dir = ./int
database = $dir/index.txt
new_certs_dir = $dir/new
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = int.pem
private_key = int.key
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
organizationName = optional
[v3root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3int]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
nameConstraints = critical,permitted;DNS:fuzz.test,permitted;email:fuzz.test,excluded;IP:10.0.0.0/255.0.0.0
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:a.fuzz.test,email:x@fuzz.test
crlDistributionPoints = URI:http://127.0.0.1:9/int.crl
authorityInfoAccess = OCSP;URI:http://127.0.0.1:9/
certificatePolicies = 1.2.3.4
[responder]
basicConstraints = CA:FALSE
extendedKeyUsage = OCSPSigning
noCheck = ignored
"""

DATES = "-startdate 20250101000000Z -enddate 20450101000000Z"
CRLDATES = "-crl_lastupdate 20250101000000Z -crl_nextupdate 20450101000000Z"


def sh(cmd, cwd):
    subprocess.run(cmd, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(cwd, name):
    with open(os.path.join(cwd, name), "rb") as f:
        return f.read()


def make(d):
    with open(os.path.join(d, "ca.cnf"), "w") as f:
        f.write(CNF)
    for ca in ("root", "int"):
        sh(f"mkdir -p {ca}/new && : > {ca}/index.txt && echo 1000 > {ca}/crlnumber && echo 4000 > {ca}/serial", d)
    sh("openssl req -new -newkey rsa:2048 -nodes -keyout root.key -out root.csr -subj '/O=Fuzz/CN=Fuzz Root'", d)
    sh(f"openssl ca -batch -selfsign -config ca.cnf -name root -extensions v3root -keyfile root.key {DATES} "
       "-in root.csr -out root.pem", d)
    sh("openssl req -new -newkey rsa:2048 -nodes -keyout int.key -out int.csr -subj '/O=Fuzz/CN=Fuzz Int'", d)
    sh(f"openssl ca -batch -config ca.cnf -name root -extensions v3int {DATES} -in int.csr -out int.pem", d)
    for leaf, ext in (("good", "leaf"), ("revoked", "leaf"), ("responder", "responder")):
        key = "rsa:2048" if leaf == "responder" else "ec -pkeyopt ec_paramgen_curve:prime256v1"
        sh(f"openssl req -new -newkey {key} -nodes -keyout {leaf}.key -out {leaf}.csr -subj '/CN={leaf}'", d)
        sh(f"openssl ca -batch -config ca.cnf -name int -extensions {ext} {DATES} -in {leaf}.csr -out {leaf}.pem", d)
    sh("openssl ca -config ca.cnf -name int -revoke revoked.pem -crl_reason keyCompromise", d)
    sh(f"openssl ca -config ca.cnf -name int -gencrl {CRLDATES} -out int.crl.pem", d)
    sh(f"openssl ca -config ca.cnf -name root -gencrl {CRLDATES} -out root.crl.pem", d)
    for n in ("root", "int", "good", "revoked", "responder"):
        sh(f"openssl x509 -in {n}.pem -outform DER -out {n}.der", d)
    for n in ("int", "root"):
        sh(f"openssl crl -in {n}.crl.pem -outform DER -out {n}.crl", d)
    sh("openssl pkcs8 -topk8 -nocrypt -in responder.key -outform DER -out responder.p8", d)
    sh("openssl ocsp -issuer int.pem -cert good.pem -no_nonce -reqout good.req", d)
    sh("openssl ocsp -issuer int.pem -cert good.pem -cert revoked.pem -reqout two.req", d)
    sh("openssl ocsp -issuer int.pem -cert revoked.pem -no_nonce -reqout revoked.req", d)
    for name, req, signer, extra in (("issuer", "good.req", "int", ""), ("delegated", "good.req", "responder", ""),
                                     ("bykey", "good.req", "responder", "-resp_key_id"),
                                     ("revoked", "revoked.req", "int", ""), ("two", "two.req", "int", "")):
        sh(f"openssl ocsp -index int/index.txt -CA int.pem -rsigner {signer}.pem -rkey {signer}.key -reqin {req} "
           f"-ndays 7300 {extra} -respout {name}.resp", d)


def carray(name, data):
    rows = [", ".join(f"0x{b:02x}" for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return f"const unsigned char {name}[] = {{\n  " + ",\n  ".join(rows) + "\n};\n"


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for f in os.listdir(folder):
        if f.startswith("gen_"):
            os.remove(os.path.join(folder, f))
    for n, data in seeds.items():
        with open(os.path.join(folder, n), "wb") as out:
            out.write(data)


def main():
    with tempfile.TemporaryDirectory() as d:
        make(d)
        inc = ["// Made by make_val_seeds.py: the fixed material of the validation fuzz targets.\n"]
        for var, f in (("kValRoot", "root.der"), ("kValInt", "int.der"), ("kValResponder", "responder.der"),
                       ("kValResponderKey", "responder.p8"), ("kValIntCrl", "int.crl"),
                       ("kValRootCrl", "root.crl"), ("kValGoodRequest", "good.req"), ("kValGood", "good.der")):
            inc.append(carray(var, read(d, f)))
        with open(os.path.join(HERE, "kitval_material.inc"), "w") as out:
            out.write("".join(inc))
        # Each target reads a selector byte first (see the comment at the top of each).
        cert = {}
        for n in ("good", "revoked", "responder", "int", "root"):
            cert["gen_" + n] = b"\x00" + read(d, n + ".der")
            cert["gen_" + n + "_pkix"] = b"\x01" + read(d, n + ".der")
        for n in ("good", "revoked"):
            cert["gen_" + n + "_with_int"] = b"\x02" + read(d, n + ".der")
            cert["gen_" + n + "_pkix_with_int"] = b"\x03" + read(d, n + ".der")
        write("kitvalcert", cert)
        ocsp = {}
        for n in ("issuer", "delegated", "bykey", "revoked", "two"):
            ocsp["gen_" + n] = b"\x00" + read(d, n + ".resp")
            ocsp["gen_" + n + "_nonce_required"] = b"\x01" + read(d, n + ".resp")
        write("kitvalocsp", ocsp)
        write("kitvalgen", {"gen_" + n: read(d, n + ".req") for n in ("good", "two", "revoked")})
        crl = read(d, "int.crl")
        http = {
            "gen_body_der": b"\x00" + crl,
            "gen_body_base64": b"\x00" + base64.b64encode(read(d, "root.crl")),
            "gen_der": b"\x01HTTP/1.1 200 OK\r\nLast-Modified: Wed, 01 Jan 2025 00:00:00 GMT\r\nContent-Length: "
                       + str(len(crl)).encode() + b"\r\n\r\n" + crl,
            "gen_base64": b"\x01HTTP/1.0 200 OK\r\n\r\n" + base64.b64encode(read(d, "root.crl")),
            "gen_not_modified": b"\x01HTTP/1.1 304 Not Modified\r\n\r\n",
            "gen_error_page": b"\x01HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>no</html>",
        }
        write("kitvalhttp", http)

        def reply(body, head=b"Cache-Control: max-age=600\r\n"):
            return (b"HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\n" + head + b"Content-Length: "
                    + str(len(body)).encode() + b"\r\n\r\n" + body)
        issuer = read(d, "issuer.resp")
        mgr = {
            "gen_aia_issuer": b"\x00" + reply(issuer),
            "gen_aia_issuer_cached": b"\x08" + reply(issuer),
            "gen_configured_issuer_cached": b"\x09" + reply(issuer),
            "gen_get_delegated_cached": b"\x18" + reply(read(d, "delegated.resp")),
            "gen_aia_bykey_cached": b"\x08" + reply(read(d, "bykey.resp"), b"Cache-Control: no-cache\r\n"),
            "gen_aia_other_certificate": b"\x08" + reply(read(d, "revoked.resp"), b""),
            "gen_nonce_two": b"\x0e" + reply(read(d, "two.resp")),
            "gen_nonce_required_none": b"\x0a" + reply(issuer),
            "gen_fetch_fails": b"\x21",
            "gen_not_asn1": b"\x01HTTP/1.1 500 Internal Server Error\r\n\r\n<html>down</html>",
        }
        write("kitvalmgr", mgr)


if __name__ == "__main__":
    main()
