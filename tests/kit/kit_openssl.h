// Material made at run time by the openssl command for the kit's tests: a test
// suite keeps one folder, runs openssl in it and reads the files back.
#pragma once

#include <string>

#include "kit_test_util.h"

// Runs a shell command in dir; expects it to succeed and gives its output.
inline std::string kitSh(const KitTempDir& dir, const std::string& cmd) {
  int status = 0;
  const std::string out = kitRun("cd '" + dir.path() + "' && " + cmd + " 2>&1", &status);
  EXPECT_EQ(status, 0) << cmd << "\n" << out;
  return out;
}

// The bytes of a file in dir.
inline std::string kitFile(const KitTempDir& dir, const std::string& name) { return kitReadFile(dir.file(name)); }

// A self-signed RSA CA ("ca.key", "ca.pem", "ca.der") and a CA database for
// "openssl ca" ("ca.cnf", folder "db"): the base of the certificate and CRL tests.
inline void kitMakeCa(const KitTempDir& dir) {
  kitSh(dir,
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/C=US/O=Kit Tests/CN=Test CA' "
        "-days 3650 -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' "
        "&& openssl x509 -in ca.pem -outform DER -out ca.der && mkdir -p db && : > db/index.txt "
        "&& echo 1000 > db/crlnumber");
  kitWriteFile(dir.file("ca.cnf"),
               "[ca]\ndefault_ca = kitca\n[kitca]\ndir = .\ndatabase = db/index.txt\ncrlnumber = db/crlnumber\n"
               "certificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\ndefault_crl_days = 30\n"
               "unique_subject = no\ncrl_extensions = crlext\n[crlext]\nauthorityKeyIdentifier = keyid\n"
               "2.5.29.27 = critical,DER:02:01:05\nissuingDistributionPoint = critical,@idp\n"
               "[idp]\nfullname = URI:http://crl.example/ca.crl\nonlysomereasons = keyCompromise, CACompromise\n"
               "onlyuser = TRUE\n");
}
