#!/usr/bin/python3
"""ECDH with the token through the Python wrapper of the function list.

ecdh_derive.py MODULE SLOT PIN PEER_POINT_HEX OUT_PUBLIC_DER

Makes an EC P-256 key pair on the token whose private key is neither sensitive nor
unextractable, writes the token's public key as a SubjectPublicKeyInfo DER file, derives the
CKD_NULL shared secret with the peer's raw public point and prints it in hex.  Also changes an
attribute with C_SetAttributeValue and reads it back.
"""
import sys

import PyKCS11
from PyKCS11.LowLevel import CKA_EC_PARAMS, CKA_EC_POINT

P256_OID = bytes.fromhex("06082a8648ce3d030107")
SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")


def main():
    module, slot, pin, peer_hex, out_der = sys.argv[1:6]
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    session = lib.openSession(int(slot), PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login(pin)
    public_tpl = [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY),
        (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_EC),
        (CKA_EC_PARAMS, P256_OID),
        (PyKCS11.CKA_LABEL, "python ec"),
    ]
    private_tpl = [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY),
        (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_EC),
        (PyKCS11.CKA_DERIVE, PyKCS11.CK_TRUE),
        (PyKCS11.CKA_SENSITIVE, PyKCS11.CK_FALSE),
        (PyKCS11.CKA_EXTRACTABLE, PyKCS11.CK_TRUE),
        (PyKCS11.CKA_LABEL, "python ec"),
    ]
    pub, priv = session.generateKeyPair(public_tpl, private_tpl, mecha=PyKCS11.MechanismECGENERATEKEYPAIR)

    # The point is a DER OCTET STRING (04 41 04 X Y).
    point = bytes(session.getAttributeValue(pub, [CKA_EC_POINT])[0])
    if len(point) != 67 or point[0] != 0x04 or point[1] != 65:
        raise SystemExit("CKA_EC_POINT is not a DER octet string: " + point.hex())
    with open(out_der, "wb") as f:
        f.write(SPKI_PREFIX + point[2:])

    derived_tpl = [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_SECRET_KEY),
        (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_GENERIC_SECRET),
        (PyKCS11.CKA_VALUE_LEN, 32),
        (PyKCS11.CKA_SENSITIVE, PyKCS11.CK_FALSE),
        (PyKCS11.CKA_EXTRACTABLE, PyKCS11.CK_TRUE),
    ]
    mech = PyKCS11.ECDH1_DERIVE_Mechanism(bytes.fromhex(peer_hex))
    secret = session.deriveKey(priv, derived_tpl, mech)
    value = bytes(session.getAttributeValue(secret, [PyKCS11.CKA_VALUE])[0])

    # An attribute changed and read back.
    session.setAttributeValue(priv, [(PyKCS11.CKA_LABEL, "renamed")])
    label = session.getAttributeValue(priv, [PyKCS11.CKA_LABEL])[0]
    if not isinstance(label, str):
        label = bytes(label).decode()
    if label != "renamed":
        raise SystemExit("label read back as " + label)

    session.logout()
    session.closeSession()
    print(value.hex())


if __name__ == "__main__":
    main()
