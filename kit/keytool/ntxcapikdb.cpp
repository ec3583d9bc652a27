// The "-keydb" commands: create, delete, list, change password, expiry, stash and
// convert.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "kit/core/keystore/ntxcommitmarker.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstaletemp.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keytool/ntxcapicmd.h"

namespace {

using Msg = NTXCapiCmdUtilities;

// Never returns, so callers go on to use the value they tested without another null check.
[[noreturn]] void required(const char* tag) {
  Msg::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", tag);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, tag, nullptr);
}

// Does nothing without the strong option: any password passes then, even an empty one. The
// commands call it before they create or change a database, so a refusal leaves the files as they
// were.
void weakCheck(NTXCapiTokenizer& tokens, const NTXBuffer& password) {
  if (!tokens.isPresent(NTXCAPICMD_TAG_STRONG)) return;
  if (!NTXKM_CheckPasswordStrength(password.c_str())) {
    Msg::printMsg("NTX_M_WEAK_PASSWORD");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_PASSWORD_WEAK", NTXCAPICMD_ERR_WEAK_PASSWORD_STRENGTH, nullptr,
                              nullptr);
  }
}

// Why a system call on a file failed: the call, the file and the error's own text.
void saySystemWhy(const char* call, const std::string& file, int error) {
  Msg::printMsg("NTX_M_OPERATION_FAILED", call, file.c_str(), std::strerror(error));
}

// Stashes the password of a database; a failure sets the result (the library's code)
// and raises the failed error naming the database.
void stashOrFail(int& resultCode, const std::string& db, const char* password) {
  // The code goes into the caller's result before the throw, so it is still there once the
  // exception has left the command.
  int rc = NTXKM_StashKeyDbPwd(db.c_str(), password);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_PASSWORD_CHANGE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_StashKeyDbPwd", ntxcapiKeep(db));
  }
}

// A converted database made at creation takes the names of source in one commit; undo
// removes what the conversion made when the commit cannot begin.
void commitInPlace(const std::string& creation, const std::string& source, const std::function<void()>& undo) {
  // Removing the source before the renames would leave no key database under its name
  // if the process died between the two. The new database takes the old one's names in
  // one commit instead, as a password change does: its files wait beside the old ones under their pending names, a commit
  // marker names them, the key file's rename over the old key file commits, and the
  // others follow it (what is left the next writer renames into place; before the
  // commit, the next writer removes the pending files).
  const std::string kPending = kNTXPendingSuffix;
  // The marker's name derives from source, not from the temporary name, so the next writer of that
  // database can find an unfinished change.
  const std::string marker = source + kNTXCommitSuffix;
  struct Move {
    std::string from, to;
    // The slot of the file in the marker's arrays: 0 is the key file, 1 the request database, 2
    // the CRL database.
    int table;
  };
  std::vector<Move> moves = {{creation, source, 0}};
  int table = 1;
  // The order of the two functions fixes the slots. The number goes up even when a companion is
  // absent, so a CRL database keeps slot 2 in a set without requests.
  for (auto f : {NTXKM_GetReqDbFileName, NTXKM_GetCrlDbFileName}) {
    // Eight spare bytes leave room for a different ending.
    std::string a(creation.size() + 8, '\0'), b(source.size() + 8, '\0');
    f(creation.c_str(), a.data());
    f(source.c_str(), b.data());
    // The cut to the C length matters: with the zero bytes left in, kPending would be added behind
    // them, and c_str() would end before the suffix.
    a.resize(std::strlen(a.c_str()));
    b.resize(std::strlen(b.c_str()));
    if (NTXKM_IsFilePresent(a.c_str())) moves.push_back({a, b, table});
    ++table;
  }
  NTXCommitMarker named;
  auto unmove = [&] {
    // Covers moves that have not happened yet as well; removing a name that does not exist fails
    // without effect, and the result is ignored.
    for (const auto& u : moves) std::remove((u.to + kPending).c_str());
  };
  for (const auto& m : moves) {
    // The identity is taken while the file still has its creation name, since the rename on the
    // next line ends that name. A file that cannot be identified is not moved.
    named.in[m.table] = NTXCommitMarker::idOf(m.from, named.ids[m.table]);
    if (named.in[m.table] && std::rename(m.from.c_str(), (m.to + kPending).c_str()) == 0) continue;
    // Saved first, because the removals below can change errno before the message uses it.
    const int e = errno;
    unmove();
    // unmove deletes what already has a pending name, undo what still has its creation name.
    // Together they clear the whole new set, and the source has not been touched.
    undo();
    Msg::printMsg("NTX_M_FILE_DELETION_FAILED", m.from.c_str());
    saySystemWhy("ntx_rename", m.from, e);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", 92, "ntx_rename", nullptr);
  }
  int e = 0;
  // Called with a slot number to put that file in place. A slot without a move has nothing to
  // rename and counts as done.
  const NTXCommitResult done = ntx_commit_change(marker, named, [&moves, &kPending](int t) {
    for (const auto& m : moves)
      if (m.table == t) return std::rename((m.to + kPending).c_str(), m.to.c_str()) == 0;
    return true;
  }, e);
  if (done == NTXCommitResult::NOT_BEGUN) {
    // Each file in the list has left its creation name by now, so removing the pending names is
    // enough and undo is not needed.
    unmove();
    Msg::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", marker.c_str());
    saySystemWhy("ntx_write_commit_marker", marker, e);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", e, "ntx_write_commit_marker", nullptr);
  }
  if (done == NTXCommitResult::NOT_COMMITTED) {
    // The rename of the key file is the commit. As it did not take place, the old database still
    // stands under its name and only the pending files have to go.
    unmove();
    Msg::printMsg("NTX_M_FILE_DELETION_FAILED", (source + kPending).c_str());
    saySystemWhy("ntx_rename", source + kPending, e);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", 92, "ntx_rename", nullptr);
  }
  // Committed: a rename that failed is finished by the next writer.
}

uint32_t be32(const unsigned char* p) {
  // Big-endian: 00 00 01 F4 gives 500. The casts come before the shifts because a byte of 0x80 or
  // more, shifted by 24 as a signed int, would not fit.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The header diagnostic of a key-database file: 0, 1, 2, 9 or an errno.
int fileDiagnostic(const char* name, const char* pw) {
  unsigned char h[88];
  // A file shorter than 88 bytes leaves the rest of the header zero, so the fields decoded below
  // have defined values.
  std::memset(h, 0, sizeof h);
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    int e = errno;
    std::printf("fopen returned errno %d (%s) for file '%s'\n", e, std::strerror(e), name);
    return e;
  }
  // A short read at the end of a file sets no error, so errno has to start at 0 for the next test
  // to tell a small file from a failed read.
  errno = 0;
  size_t got = std::fread(h, 1, sizeof h, f);
  if (got < sizeof h && errno != 0) {
    int e = errno;
    std::printf("fread returned errno %d (%s) reading file '%s'\n", e, std::strerror(e), name);
    std::fclose(f);
    return e;
  }
  long size = 0;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    int e = errno;
    std::printf("fseek returned errno %d (%s) seeking to end of '%s'\n", e, std::strerror(e), name);
  } else {
    size = std::ftell(f);
  }
  std::fclose(f);
  // Decoded before the kind of file is known. The values count only once the prefix and eyecatcher
  // checks below have passed.
  uint32_t expiry = be32(h + 4), recLen = be32(h + 16), recCount = be32(h + 20);
  try {
    NTXBuffer password(pw ? pw : "", std::strlen(pw ? pw : ""));
    password.setSensitiveData();
    // Constructing the store is the test itself: if it does not throw, the file is PKCS#12. The
    // object is not used any further.
    NTXP12DataStore store(password, static_cast<NTXASNOID::Type>(81), name);
    std::printf("KDB file format is CMS version 5 (PKCS12)%s\n", pw ? "" : " no password");
    std::fflush(stdout);
    return 0;
  } catch (const NTXException& e) {
    // This one error also counts as a recognised PKCS#12 file and gives 0. Any other kit exception
    // leads on to the checks of the older header.
    if (e.getError() == 0x04E80022) {
      std::printf("KDB file format is CMS version 5 (PKCS12)\n");
      std::fflush(stdout);
      return 0;
    }
  }
  // Here and below stdout is flushed before hexdump runs, so the lines keep their order even if
  // the dump goes out another way.
  std::fflush(stdout);
  if (h[0] != 0x37 || h[1] != 0x48) {
    std::printf("Bad file header prefix\n");
    std::fflush(stdout);
    NTXCmd::hexdump("header prefix:", h, 2);
    return 1;
  }
  if (std::memcmp(h + 8, "X509KEY", 8) != 0) {
    // The eight header bytes carry no terminator, so they are copied to where one can be added.
    char eye[9];
    std::memcpy(eye, h + 8, 8);
    eye[8] = 0;
    std::printf("Bad file header eyecatcher: '%s'!\n", eye);
    std::fflush(stdout);
    NTXCmd::hexdump("header eyecatcher:", h + 8, 8);
    return 2;
  }
  // An unknown version goes on with the sizes of version 4.
  int version = 4;
  if (h[2] == 3 && h[3] == 2) {
    version = 3;
    std::printf("KDB file format is CMS version %d\n", 3);
  } else if (h[2] == 4 && h[3] == 2) {
    std::printf("KDB file format is CMS version %d\n", 4);
  } else {
    std::printf("Unknown KDB file format version. Assuming %d\n", 4);
    std::printf("This program probably needs updating.\n");
  }
  std::fflush(stdout);
  // Two digests of this length start at offset 48, which explains the header sizes used below: 48
  // + 2 x 16 = 80 for version 3 and 48 + 2 x 20 = 88 for version 4.
  unsigned macLen = version == 3 ? 16 : 20;
  NTXCmd::hexdump("hdmac:", h + 48, macLen);
  NTXCmd::hexdump("dbmac:", h + 48 + macLen, macLen);
  if (expiry == 0) {
    std::printf("KDB password does not expire.\n\n");
  } else {
    time_t t = static_cast<time_t>(expiry);
    // ctime ends its text with a newline of its own, so an empty line follows.
    std::printf("KDB password expiry time: %s\n", std::ctime(&t));
    if (std::time(nullptr) >= t) std::printf("WARNING: KDB password has expired!\n\n");
  }
  // Records of one fixed length follow the header: 10 records of 5000 bytes in version 4 should
  // make 50088 bytes. A file that is shorter or longer gives 9, with a different warning for each.
  uint32_t expected = recLen * recCount + (version == 3 ? 80u : 88u);
  std::printf("Expected KDB file size is %u bytes\n", expected);
  std::printf("Actual KDB file size is %u bytes.\n", static_cast<uint32_t>(size));
  int result = 0;
  if (expected == static_cast<uint32_t>(size)) {
    std::printf("File size is as expected, good.\n");
  } else if (expected > static_cast<uint32_t>(size)) {
    std::printf("WARNING: KDB file looks corrupted. Size mismatch due to file truncation\n");
    result = 9;
  } else {
    std::printf("WARNING: KDB file looks corrupted. Size mismatch probably due to ASCII FTP\n");
    result = 9;
  }
  std::fflush(stdout);
  return result;
}

// Takes the password from the option if it is there. Otherwise it asks the library whether the
// database needs one and prompts only then. wasRequired may be null; a password given as an option
// sets it to true without the database being asked. otherMsg is the message for a failed query
// other than 101, which means not found.
void readPassword(NTXCapiTokenizer& tokens, const NTXKM_KeyDbLocation& info, const std::string& name, NTXBuffer& out,
                  bool* wasRequired, const char* otherMsg) {
  // Marked before any password byte goes in.
  out.setSensitiveData();
  const char* v = tokens.getParam(NTXCAPICMD_TAG_PASSWORD, nullptr);
  if (v) {
    out.assign(std::strlen(v), v);
    if (wasRequired) *wasRequired = true;
    return;
  }
  bool req = false;
  int rc = NTXKM_IsPasswordRequired(&info, &req);
  if (rc == 101) {
    Msg::printMsg("NTX_M_CANNOT_LOAD_KEYSTORE", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 101, ntxcapiKeep(name), nullptr);
  }
  if (rc != 0) {
    Msg::printMsg(otherMsg, name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_IsPasswordRequired", ntxcapiKeep(name));
  }
  if (wasRequired) *wasRequired = req;
  // If no password is needed, out stays as the caller passed it, which is empty for the callers
  // here.
  if (req) {
    NTXBuffer asked;
    Msg::promptForPassword("NTXCAPICMD_PROMPT_FOR_PASSWORD", asked);
    const char* typed = asked.c_str();
    out.assign(std::strlen(typed), typed);
  }
}

}  // namespace

void NTXDBCreateCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {
      {true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {false, NTXCAPICMD_TAG_EXPIRE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_STASH, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_STRONG, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_EMPTY, NTXCAPICMD_TAG_POPULATE, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_FORCE, nullptr, nullptr, nullptr},
      {false, nullptr, nullptr, nullptr, nullptr}};
  // Comes before the help test, so the usage text is in msg when the command returns early for
  // help.
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* db = tokens.getParam(NTXCAPICMD_TAG_DB, nullptr);
  if (!db) required(NTXCAPICMD_TAG_DB);
  // A copy, because an ending may be added to it below.
  std::string name = db;
  bool empty = tokens.isPresent(NTXCAPICMD_TAG_EMPTY);
  bool populate = tokens.isPresent(NTXCAPICMD_TAG_POPULATE);
  if (empty && populate) {
    Msg::printMsg("NTX_M_TOO_MANY_SELECTED", NTXCAPICMD_TAG_POPULATE);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, nullptr, nullptr);
  }
  bool stash = tokens.isPresent(NTXCAPICMD_TAG_STASH);
  bool force = tokens.isPresent(NTXCAPICMD_TAG_FORCE);
  // Stays 0 when the type option is absent; an ending of ".p12" then sets only the pkcs12 flag,
  // which decides on the default ending and on whether a password is needed.
  int type = 0;
  bool pkcs12 = false;
  if (tokens.isPresent(NTXCAPICMD_TAG_TYPE)) {
    const char* t = tokens.getParam(NTXCAPICMD_TAG_TYPE, "");
    if (std::strcmp(t, "cms") == 0) {
      type = 1;
    } else if (std::strcmp(t, "pkcs12") == 0) {
      type = 5;
      pkcs12 = true;
    } else {
      const char* shown = ntxcapiKeep(t);
      Msg::printMsg("NTX_M_INVALID_DATABASE_TYPE", shown);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_TYPE,
                                NTXCAPICMD_TAG_TYPE, shown);
    }
  } else {
    size_t dot = name.rfind('.');
    pkcs12 = dot != std::string::npos && name.substr(dot) == ".p12";
  }
  // The last path component, so that a dot in a folder's name does not pass for a file ending:
  // "keys.d/store" gives "store" and gets the default ending. Both kinds of slash separate, and
  // empty pieces are skipped, so "dir/" gives "dir". A name of nothing but slashes is used whole.
  std::string last;
  {
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
      if (i == name.size() || name[i] == '/' || name[i] == '\\') {
        if (i > start) last = name.substr(start, i - start);
        start = i + 1;
      }
    }
    if (last.empty()) last = name;
  }
  if (last.find('.') == std::string::npos) {
    const char* ext = pkcs12 ? NTXCAPICMD_EXT_PKCS12 : NTXCAPICMD_EXT_CMS;
    name += ext;
    Msg::printMsg("NTX_M_DEFAULT_FILE_EXT", ext);
  }
  // The password as given, empty without one; only a PKCS#12 file needs one.
  NTXBuffer password;
  password.setSensitiveData();
  const char* given = tokens.getParam(NTXCAPICMD_TAG_PASSWORD, "");
  password.assign(std::strlen(given), given);
  weakCheck(tokens, password);
  if (pkcs12 && password.getLength() == 0) required(NTXCAPICMD_TAG_PASSWORD);
  int64_t expiry = ntxcapiExpiry(tokens);
  // Has to stay after the last option is read, since an option nobody has read counts as unused,
  // and before the forced removal, so that a mistyped option cannot cost the user the old
  // database.
  unusedArgCheck(tokens);
  if (force) {
    int rc = NTXKM_RemoveKeyDb(name.c_str());
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_FILE_DELETION_FAILED", name.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_RemoveKeyDb", ntxcapiKeep(name));
    }
  }
  int h = 0;
  int rc = NTXKM_CreateNewKeyDbEx(name.c_str(), password.c_str(), static_cast<long>(expiry), type, populate, fips,
                                  &h);
  resultCode = rc;
  // Code 9 says that the name is taken; an existing database is replaced only through the force
  // option above.
  if (rc == 9) {
    Msg::printMsg("NTX_M_OUTPUT_FILE_EXISTS", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FILE_EXISTS", 9, ntxcapiKeep(name), nullptr);
  }
  if (rc != 0) {
    Msg::printMsg("NTX_M_KEY_FILE_NOT_FOUND", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_CreateNewKeyDb", ntxcapiKeep(name));
  }
  // Kept in the command so that closeDb at the end closes this database.
  kdbHandle = static_cast<unsigned int>(h);
  if (stash) {
    // Every stash failure is reduced to 1 here, unlike in stashOrFail, which passes on the
    // library's code.
    resultCode = NTXKM_StashKeyDbPwd(name.c_str(), password.c_str()) != 0 ? 1 : 0;
    if (resultCode != 0) {
      Msg::printMsg("NTX_M_PASSWORD_CHANGE_ERROR");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", 1, "NTXKM_StashKeyDbPwd", ntxcapiKeep(name));
    }
  }
  closeDb();
}

void NTXDBDeleteCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb>"},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  if (!tokens.isPresent(NTXCAPICMD_TAG_DB)) required(NTXCAPICMD_TAG_DB);
  if (!tokens.peekParam(NTXCAPICMD_TAG_DB)) missingValue(NTXCAPICMD_TAG_DB);
  std::string kind, name;
  NTXBuffer password;
  // The database is opened before it is removed, which yields its kind and its resolved name. Only
  // the kind "cms" goes on to the removal.
  resultCode = open_db(tokens, &kdbHandle, "ro", &kind, &name, &password, false, false);
  if (kind != "cms") {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_DB, name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, NTXCAPICMD_TAG_DB, ntxcapiKeep(name));
  }
  // Closed before its files are removed. The unused-option check also stands before the removal,
  // which cannot be undone, but after open_db, which reads options from the same tokens.
  closeDb();
  unusedArgCheck(tokens);
  int rc = NTXKM_RemoveKeyDb(name.c_str());
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_FILE_DELETION_FAILED", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_RemoveKeyDb", ntxcapiKeep(name));
  }
}

void NTXDBListCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{false, NTXCAPICMD_TAG_CRYPTO, nullptr, nullptr, nullptr},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  bool stash = tokens.isPresent(NTXCAPICMD_TAG_STASH);
  const char* crypto = tokens.getParam(NTXCAPICMD_TAG_CRYPTO, nullptr);
  const char* db = tokens.getParam(NTXCAPICMD_TAG_DB, nullptr);
  const char* pw = tokens.getParam(NTXCAPICMD_TAG_PASSWORD, nullptr);
  std::string cryptoText = crypto ? crypto : "", dbText = db ? db : "";
  NTXBuffer pwText;
  pwText.setSensitiveData();
  if (pw) pwText.assign(std::strlen(pw), pw);
  unusedArgCheck(tokens);
  Msg::showmsg("NTXCAPICMD_SUPPORTED_KEYDB_TITLE");
  std::cout << std::endl;
  for (const char* k : {"cms", "pkcs11", "pkcs12", "csp", "pkcs7"}) std::cout << "  " << k << std::endl;
  std::cout << std::endl;
  // The list of supported kinds is printed in any case; a database adds the diagnostic of its file
  // and a crypto module the labels of its tokens.
  if (db) {
    if (stash) {
      Msg::printMsg("NTX_M_INVALID_ACTION", NTXCAPICMD_TAG_STASH);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, NTXCAPICMD_TAG_STASH, nullptr);
    }
    // A null password, unlike an empty one, makes the diagnostic add "no password" to its format
    // line. Its outcome is only stored as the result; nothing is thrown, even for a damaged file.
    resultCode = fileDiagnostic(dbText.c_str(), pw ? pwText.c_str() : nullptr);
  }
  if (crypto) {
    std::string module = cryptoText;
    // Three spellings of the Windows certificate store become the empty module name, which is
    // shown as "csp" again when the list is printed.
    if (module == "NTX_MS_CERTIFICATE_STORE" || module == "csp" || module == "MSCertificateStore") module.clear();
    NTXKM_LabelList* list = nullptr;
    int rc = NTXKM_GetCryptoTokenLabelList(module.c_str(), &list);
    resultCode = rc;
    if (rc != 0) {
      Msg::printNTXKMerr(rc);
      std::cout << std::endl;
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetCryptoTokenLabelList", ntxcapiKeep(module));
    }
    std::cout << (module.empty() ? "csp" : module) << " : " << std::endl;
    for (NTXKM_LabelList* n = list; n; n = n->next) std::cout << "   " << n->label << std::endl;
    // The labels belong to the list, so it is released only after the last one is printed.
    NTXKM_FreeLabelList(list);
  }
}

void NTXDBChangepwCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, NTXCAPICMD_TAG_CRYPTO, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_TOKENLABEL, nullptr, NTXCAPICMD_TAG_CRYPTO, nullptr},
                                      {true, NTXCAPICMD_TAG_NEW_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_EXPIRE, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_STASH, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_STRONG, nullptr, nullptr, nullptr},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  bool stash = tokens.isPresent(NTXCAPICMD_TAG_STASH);
  // The value is dropped; the read only marks the option as used, so that the check below does not
  // refuse it.
  tokens.getParam(NTXCAPICMD_TAG_TYPE, nullptr);
  NTXKM_KeyDbLocation info;
  std::memset(&info, 0, sizeof info);
  std::string file, module, label;
  if (tokens.isPresent(NTXCAPICMD_TAG_DB)) {
    info.dbType = 1;
    file = tokens.getParam(NTXCAPICMD_TAG_DB, "");
  } else if (tokens.isPresent(NTXCAPICMD_TAG_CRYPTO)) {
    info.dbType = 2;
    module = tokens.getParam(NTXCAPICMD_TAG_CRYPTO, "");
    if (!tokens.isPresent(NTXCAPICMD_TAG_TOKENLABEL)) missingValue(NTXCAPICMD_TAG_TOKENLABEL);
    label = tokens.getParam(NTXCAPICMD_TAG_TOKENLABEL, "");
  } else {
    Msg::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", "-db | -crypto");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, NTXCAPICMD_TAG_DB, nullptr);
  }
  // The structure holds pointers into the three local strings. They are set after the strings have
  // their final values, and the strings must not change while info is in use.
  info.keyDbFileName = file.c_str();
  info.moduleName = module.c_str();
  info.tokenLabel = label.c_str();
  const std::string& name = info.dbType == 1 ? file : module;
  NTXBuffer oldPw;
  bool needed = false;
  readPassword(tokens, info, name, oldPw, &needed, "NTX_M_CANNOT_LOAD_KEYSTORE");
  // The new password: asked twice (without echo) when "-new_pw" is absent. Requiring it
  // on the command line would leave a user no way to keep it out of the process list,
  // where every local user reads it.
  NTXBuffer newPw;
  ntxcapiNewPassword(tokens, NTXCAPICMD_TAG_NEW_PASSWORD, newPw, true);
  weakCheck(tokens, newPw);
  int64_t expiry = ntxcapiExpiry(tokens);
  // Both passwords and the expiry have been read by now and nothing has been changed yet, so a
  // stray option still leaves the database or token as it was.
  unusedArgCheck(tokens);
  int rc = 0;
  if (info.dbType == 1) {
    rc = NTXKM_ChangeKeyDbPwd(file.c_str(), oldPw.c_str(), newPw.c_str(), static_cast<long>(expiry));
    resultCode = rc;
    if (rc == 101) {
      Msg::printMsg("NTX_M_CANNOT_LOAD_KEYSTORE", file.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 101, ntxcapiKeep(file), nullptr);
    }
    if (rc != 0) {
      Msg::printMsg("NTX_M_INVALID_PASSWORD");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_ChangeKeyDbPwd", ntxcapiKeep(file));
    }
  } else {
    // A token that needs no password has none to change. needed is also true when the old password
    // was given as an option, so that case goes on to the library.
    if (!needed) {
      Msg::printMsg("NTX_M_INVALID_PASSWORD");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_PASSWORD_NOT_REQUIRED", NTXCAPICMD_TOKEN_PASSWORD_NOT_REQURED,
                                ntxcapiKeep(module), nullptr);
    }
    info.password = oldPw.c_str();
    info.secondString = newPw.c_str();
    // Only the database file branch passes an expiry on; for a token it is 0.
    info.newPasswordExpiry = 0;
    rc = NTXKM_ChangeKeyDbPwdX(&info);
    resultCode = rc;
    if (rc == 101) {
      Msg::printMsg("NTX_M_CANNOT_LOAD_KEYSTORE", module.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 101, ntxcapiKeep(module), nullptr);
    }
    if (rc != 0) {
      Msg::printMsg("NTX_M_INVALID_PASSWORD");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_ChangeKeyDbPwdX", nullptr);
    }
  }
  if (stash) {
    // Reached only after a successful change, as the failures above have thrown, so a stash never
    // holds a password that the change refused.
    const int st = NTXKM_StashKeyDbPwd(name.c_str(), newPw.c_str());
    resultCode = st == 0 ? 0 : 1;
    if (st != 0) {
      Msg::printMsg("NTX_M_PASSWORD_CHANGE_ERROR");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", 1, "NTXKM_StashKeyDbPwd", ntxcapiKeep(name));
    }
  }
}

void NTXDBExpiryCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb>"},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* db = tokens.getParam(NTXCAPICMD_TAG_DB, nullptr);
  if (!db) missingValue(NTXCAPICMD_TAG_DB);
  std::string name = db;
  if (tokens.isPresent(NTXCAPICMD_TAG_TYPE)) {
    const char* t = tokens.getParam(NTXCAPICMD_TAG_TYPE, "");
    if (std::strcmp(t, "cms") != 0) {
      const char* shown = ntxcapiKeep(t);
      Msg::printMsg("NTX_M_INVALID_DATABASE_TYPE", shown);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_TYPE,
                                NTXCAPICMD_TAG_TYPE, shown);
    }
  }
  // The password tag is read before the unused-option check: read after it, a given
  // "-pw" would itself be refused as unused, and no password could ever be given.
  const char* pwGiven = tokens.getParam(NTXCAPICMD_TAG_PASSWORD, nullptr);
  NTXBuffer password;
  password.setSensitiveData();
  if (pwGiven) password.assign(std::strlen(pwGiven), pwGiven);
  unusedArgCheck(tokens);
  if (!pwGiven) {
    NTXKM_KeyDbLocation info;
    std::memset(&info, 0, sizeof info);
    info.dbType = 1;
    info.keyDbFileName = name.c_str();
    // An empty tokenizer makes readPassword skip the option and go straight to the library's query
    // and the prompt. As the unused-option check has already run, nobody types a password for a
    // command line that is then refused.
    NTXCapiTokenizer none;
    readPassword(none, info, name, password, nullptr, "NTX_M_INVALID_PASSWORD");
  }
  long expiry = 0;
  int rc = NTXKM_GetKeyDbPwdExpireTime(name.c_str(), password.c_str(), &expiry);
  resultCode = rc;
  if (rc == 101) {
    Msg::printMsg("NTX_M_CANNOT_LOAD_KEYSTORE", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 101, ntxcapiKeep(name), nullptr);
  }
  if (rc != 0) {
    Msg::printMsg("NTX_M_DATABASE_PASSWORD_EXPIRED");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetKeyDbPwdExpireTime", ntxcapiKeep(name));
  }
  // Zero means that the password does not expire. It is printed as a plain 0, as the time
  // conversion would show a date in 1970.
  if (expiry != 0) {
    Msg::showlocaltime(std::cout, "NTXCAPICMD_PROMPT_EXPIRY", expiry);
  } else {
    Msg::showmsg("NTXCAPICMD_PROMPT_EXPIRY");
    std::cout << " : " << 0 << std::endl;
  }
}

void NTXDBStashpwCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb>"},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  std::string kind, name;
  NTXBuffer password;
  resultCode = open_db(tokens, &kdbHandle, "ro", &kind, &name, &password, false, false);
  if (kind != "cms") {
    Msg::printMsg("NTX_M_INVALID_DATABASE_ACTION", "-stashpw", kind.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, NTXCAPICMD_TAG_DB, ntxcapiKeep(name));
  }
  closeDb();
  unusedArgCheck(tokens);
  // Stashes the password that open_db filled in when it opened this database, so the option is not
  // read a second time here.
  stashOrFail(resultCode, name, password.c_str());
}

namespace {

// A convert in place builds the new database beside the source under the name of a
// temporary it holds locked until it ends, with ".tmp", ".rdb" and ".crl": what a
// killed convert left, the next one tells from a running one's and removes. The name is
// made with O_EXCL, not foretold from the process id and the time: a foretold name in the
// source's folder would let another user plant a link there for the create to follow.
struct HeldTemporary {
  // Negative as long as no temporary is held; the destructor then has nothing to do.
  int fd = -1;
  std::string name;
  HeldTemporary() = default;
  // A copy would unlink the name and close the descriptor a second time.
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;
  ~HeldTemporary() {
    if (fd < 0) return;
    // The name goes before the lock does. The other way round, a convert that started in between
    // would find the file unlocked and take it for one left behind.
    unlink(name.c_str());
    close(fd);
  }
  // Takes the temporary beside source; the name the new database is made under.
  std::string takeBeside(const std::string& source) {
    static const char* const kSet[] = {".tmp", ".rdb", ".crl", nullptr};
    // Clears sets left by earlier runs before a new name is made.
    ntx_remove_stale_temporary_sets(source.c_str(), kSet);
    name = ntx_temporary_template(source);
    // mkostemp writes the chosen characters into the string itself, so name holds the real file
    // name afterwards.
    fd = mkostemp(name.data(), O_CLOEXEC);
    struct flock fl;
    // The zeros carry meaning: a length of 0 locks the whole file, and this kind of lock requires
    // a process id of 0.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The lock belongs to the open file description, not to the process, so closing another
    // descriptor of the same file does not drop it. If locking fails after the file was made, the
    // destructor still removes the file.
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int e = errno;
      Msg::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", name.c_str());
      saySystemWhy("mkostemp", name, e);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", e, "mkostemp", ntxcapiKeep(name));
    }
    // The held file itself serves only as the lock; the database is made next to it, with this
    // ending.
    return name + ".tmp";
  }
};

// One "-keydb -convert": its source, its target and the steps from one to the other.
struct Conversion {
  explicit Conversion(NTXDBConvertCmd& command) : cmd(command) {}
  // Result code and open handle are kept in the command, so they outlast this object when a step
  // throws.
  NTXDBConvertCmd& cmd;
  // creation is the name the new database is built under and finalName the one it ends with. They
  // differ when the conversion is in place or goes through a marked name.
  std::string kind, source, format, finalName, creation;
  NTXBuffer srcPw, newPw;
  unsigned int src = 0;
  // inPlace means that the target replaces the source, linkInPlace that a finished set is linked
  // to a new name. At most one is true, because reserveLinkName returns at once for a conversion
  // in place.
  bool populate = false, inPlace = false, linkInPlace = false, stash = false;
  int64_t expiry = 0;
  // Lives as long as the conversion, so the temporary stays locked until the files have their
  // final names.
  HeldTemporary held;

  void readPopulate(NTXCapiTokenizer& tokens);
  void openSource(NTXCapiTokenizer& tokens);
  void readFormat(NTXCapiTokenizer& tokens);
  void nameTarget(NTXCapiTokenizer& tokens);
  void readNewPassword(NTXCapiTokenizer& tokens);
  void readTargetOptions(NTXCapiTokenizer& tokens);
  NTXKM_LabelList* sourceLabels();
  void exportPkcs12(NTXKM_LabelList* labels);
  void reserveLinkName(NTXKM_LabelList* labels);
  int createTarget(NTXKM_LabelList* labels);
  void copyEntries(int nh, NTXKM_LabelList* labels);
  void copyRequests();
  void removeCreated(int handle);
  void closeOrFail(int handle, int created, NTXKM_LabelList* labels);
  void linkIntoPlace();
};

void Conversion::readPopulate(NTXCapiTokenizer& tokens) {
  // Preserve is only checked against populate; leaving out both also gives a database that is not
  // populated.
  bool preserve = tokens.isPresent(NTXCAPICMD_TAG_PRESERVE);
  populate = tokens.isPresent(NTXCAPICMD_TAG_POPULATE);
  if (preserve && populate) {
    Msg::printMsg("NTX_M_TOO_MANY_SELECTED", NTXCAPICMD_TAG_POPULATE);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, nullptr, nullptr);
  }
}

void Conversion::openSource(NTXCapiTokenizer& tokens) {
  // The old-format option wins when both are given; its tag is also the one passed on when neither
  // is.
  const char* typeTag = (tokens.isPresent(NTXCAPICMD_TAG_OLD_FORMAT) || !tokens.isPresent(NTXCAPICMD_TAG_TYPE))
                            ? NTXCAPICMD_TAG_OLD_FORMAT
                            : NTXCAPICMD_TAG_TYPE;
  cmd.resultCode = cmd.open_db(tokens, &src, "ro", &kind, &source, &srcPw, false, true, NTXCAPICMD_TAG_DB, typeTag);
  // Shared with the command, so that its closeDb closes the source. A step that closes src by
  // itself sets this to 0 first, or the handle could be closed twice.
  cmd.kdbHandle = src;
}

void Conversion::readFormat(NTXCapiTokenizer& tokens) {
  format = tokens.getParam(NTXCAPICMD_TAG_NEW_FORMAT, "cms");
  if (format != "cms" && format != "pkcs12") {
    Msg::printMsg("NTX_M_INVALID_DATABASE_TYPE", format.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, NTXCAPICMD_TAG_NEW_FORMAT, ntxcapiKeep(format));
  }
}

// The final name and the name the new database is made under.
void Conversion::nameTarget(NTXCapiTokenizer& tokens) {
  const char* finalTag = (tokens.isPresent(NTXCAPICMD_TAG_NEW_DB_NAME) || !tokens.isPresent(NTXCAPICMD_TAG_TARGET))
                             ? NTXCAPICMD_TAG_NEW_DB_NAME
                             : NTXCAPICMD_TAG_TARGET;
  const char* given = tokens.getParam(finalTag, nullptr);
  // With no name given, the same format means a rebuild in place. Another format puts its own name
  // after the last dot: "keys.kdb" converted to pkcs12 becomes "keys.pkcs12", and "keys" becomes
  // the same.
  if (!given) {
    if (kind == format) {
      finalName = source;
      creation = held.takeBeside(source);
    } else {
      size_t dot = source.rfind('.');
      finalName = (dot == std::string::npos ? source + "." : source.substr(0, dot + 1)) + format;
      creation = finalName;
    }
  } else {
    finalName = creation = given;
  }
  // Compares the names as text.
  inPlace = finalName == source;
  // True only when the given or derived name is that of the source. In the branch without a name
  // the temporary is already taken; a second takeBeside would overwrite the descriptor and name of
  // the first, which would then stay behind.
  if (inPlace && creation == finalName) {
    creation = held.takeBeside(source);
  }
}

void Conversion::readNewPassword(NTXCapiTokenizer& tokens) {
  newPw.setSensitiveData();
  const char* np = tokens.getParam(NTXCAPICMD_TAG_NEW_PASSWORD, nullptr);
  // An absent or empty new password keeps that of the source. The strength check applies to
  // whichever was chosen, so an old weak password is refused as well under the strong option.
  if (np && *np)
    newPw.assign(std::strlen(np), np);
  else
    newPw.assign(std::strlen(srcPw.c_str()), srcPw.getValue());
  weakCheck(tokens, newPw);
}

void Conversion::readTargetOptions(NTXCapiTokenizer& tokens) {
  if (format == "cms") {
    stash = tokens.isPresent(NTXCAPICMD_TAG_STASH);
    // A given expiry wins; otherwise a cms source hands on its own. If that cannot be read, 0
    // stays, which is no expiry.
    if (tokens.isPresent(NTXCAPICMD_TAG_EXPIRE)) {
      expiry = ntxcapiExpiry(tokens);
    } else if (kind == "cms") {
      long e = 0;
      if (NTXKM_GetKeyDbPwdExpireTime(source.c_str(), srcPw.c_str(), &e) == 0) expiry = e;
    }
  } else {
    // Read and dropped, so that the unused-option check accepts the option for a PKCS#12 target,
    // which gets no expiry. Such a target does need a password, whether new or taken from the
    // source.
    tokens.getParam(NTXCAPICMD_TAG_EXPIRE, nullptr);
    if (newPw.getLength() == 0) required(NTXCAPICMD_TAG_NEW_PASSWORD);
  }
}

// The list belongs to the caller, who passes it on; the step that takes it over releases it, on
// failure too. A source without entries may give null, which copyEntries allows for.
NTXKM_LabelList* Conversion::sourceLabels() {
  NTXKM_LabelList* labels = nullptr;
  int rc = NTXKM_GetKeyDbLabelList(static_cast<int>(src), &labels);
  cmd.resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_KEY_STORE_ACCESS_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetKeyDbLabelList", nullptr);
  }
  return labels;
}

// A PKCS#12 source rebuilt in place is exported to the creation name and takes the
// source's name once the source is closed: an export onto the open source file itself
// cannot be made.
void Conversion::exportPkcs12(NTXKM_LabelList* labels) {
  const std::string& written = inPlace ? creation : finalName;
  int rc = NTXKM_ExportKeysEx(static_cast<int>(src), 1, written.c_str(), newPw.c_str(), labels, cmd.fips);
  // Released before the result is looked at, so none of the exits below has to do it.
  NTXKM_FreeLabelList(labels);
  cmd.resultCode = rc;
  if (rc != 0 && inPlace) std::remove(creation.c_str());
  if (rc == 0x04E80021) {
    Msg::printMsg("NTX_M_NOT_SUPPORTED_IN_FIPS_MODE", "pkcs12");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED_FIPS", rc, ntxcapiKeep(finalName), nullptr);
  }
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_ExportKeysEx", ntxcapiKeep(finalName));
  // Cleared before src is closed below, so the command does not close the same handle again.
  cmd.kdbHandle = 0;
  // With 0 for created, a failed close is reported but the exported file stays.
  if (!inPlace) return closeOrFail(static_cast<int>(src), 0, nullptr);
  const int closed = NTXKM_CloseKeyDb(static_cast<int>(src));
  if (closed != 0) {
    cmd.resultCode = closed;
    // closeOrFail is not used here because the export is a single file, removed directly and not
    // as a key database with companions.
    std::remove(creation.c_str());
    Msg::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", closed, "NTXKM_CloseKeyDb", nullptr);
  }
  // The rename replaces the source in one step, so its name refers at any moment to the whole old
  // file or the whole new one. On failure the message names creation, where the converted file
  // still is.
  if (std::rename(creation.c_str(), source.c_str()) != 0) {
    Msg::printMsg("NTX_M_FILE_DELETION_FAILED", creation.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", 92, "ntx_rename", nullptr);
  }
}

// A new database is made under a marked name of its own beside the target (the key
// file's ending kept, so its companions' names follow) and linked into place whole: made
// under its final name, a convert killed half-way would leave a half-filled database
// there that reads as whole.
void Conversion::reserveLinkName(NTXKM_LabelList* labels) {
  if (inPlace || creation != finalName) return;
  size_t slash = finalName.rfind('/');
  size_t dot = finalName.rfind('.');
  // Needs an ending with something before it in the last path component. "store", "a.d/store" and
  // "dir/.kdb" do not qualify and are created directly under their final name.
  if (dot == std::string::npos || dot <= (slash == std::string::npos ? 0 : slash + 1)) return;
  // An early refusal, before any work is done. A file that appears later is still caught, as link
  // does not replace it.
  if (NTXKM_IsFilePresent(finalName.c_str())) {
    NTXKM_FreeLabelList(labels);
    Msg::printMsg("NTX_M_OUTPUT_FILE_EXISTS", finalName.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FILE_EXISTS", 9, ntxcapiKeep(finalName), nullptr);
  }
  const std::string ext = finalName.substr(dot);
  std::string temp = ntx_temporary_template(finalName.substr(0, dot)) + ext;
  // The suffix length keeps the ending out of the random part: for "dir/new.kdb" the last 4
  // characters stay ".kdb".
  int fd = mkostemps(temp.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  // If no such name can be made, creation remains the final name and the database is built there
  // directly.
  if (fd >= 0) {
    // Only the name is wanted: the database library makes the file itself.
    close(fd);
    // The file has to go, or the create that follows would find its name taken and fail with 9.
    unlink(temp.c_str());
    creation = temp;
    linkInPlace = true;
  }
}

// The new database's handle; the label list is released when the create fails.
int Conversion::createTarget(NTXKM_LabelList* labels) {
  int nh = 0;
  // The 1 is the type that the create command uses for cms, the only format that comes this way.
  int rc = NTXKM_CreateNewKeyDbEx(creation.c_str(), newPw.c_str(), static_cast<long>(expiry), 1, populate, cmd.fips,
                                  &nh);
  cmd.resultCode = rc;
  if (rc == 9) {
    NTXKM_FreeLabelList(labels);
    Msg::printMsg("NTX_M_OUTPUT_FILE_EXISTS", creation.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FILE_EXISTS", 9, ntxcapiKeep(creation), nullptr);
  }
  if (rc != 0) {
    NTXKM_FreeLabelList(labels);
    Msg::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", creation.c_str());
    ntxcapiKmFail(rc, "NTXKM_CreateNewKeyDb", ntxcapiKeep(source), "NTXCAPICMD_ERR_FAILED");
  }
  return nh;
}

// A failure from the create on removes what this command created.
void Conversion::removeCreated(int handle) {
  // Closed before its files are removed. Handle 0 means that none is open; the results are not
  // checked, because the callers are already reporting a failure of their own.
  if (handle) NTXKM_CloseKeyDb(handle);
  NTXKM_RemoveKeyDb(creation.c_str());
}

// The source's entries into the new database, which is closed after; the label list
// is released.
void Conversion::copyEntries(int nh, NTXKM_LabelList* labels) {
  // A null list means that the source has no entries, and the new database is just closed.
  if (labels) {
    int rc = NTXKM_ImportKeys(nh, source.c_str(), srcPw.c_str(), labels);
    // After a 23 the new database is emptied and the import tried once more. A second 23 is
    // treated like any other failure.
    if (rc == 23) {
      NTXCmd::emptyKdb(static_cast<unsigned int>(nh));
      rc = NTXKM_ImportKeys(nh, source.c_str(), srcPw.c_str(), labels);
    }
    cmd.resultCode = rc;
    if (rc != 0) {
      NTXKM_FreeLabelList(labels);
      removeCreated(nh);
      Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", source.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_ImportKeys", ntxcapiKeep(source));
    }
  }
  NTXKM_FreeLabelList(labels);
  // The new database has to be closed before copyRequests, which relies on its being complete on
  // disk from here on.
  closeOrFail(nh, nh, nullptr);
}

// The source's pending requests into the new request database; the source is closed.
void Conversion::copyRequests() {
  NTXKM_LabelList* reqs = nullptr;
  int rc = NTXKM_GetReqKeyDbLabelList(static_cast<int>(src), &reqs);
  cmd.resultCode = rc;
  if (rc != 0) {
    // The new database is closed and whole by now: it stays. One made under a marked
    // name goes to its final name first; one made for a convert in place stays under
    // its temporary name.
    cmd.closeDb();
    if (linkInPlace) linkIntoPlace();
    Msg::printMsg("NTX_M_KEY_STORE_ACCESS_ERROR");
    ntxcapiKmFail(rc, "NTXKM_GetReqKeyDbLabelList");
  }
  cmd.kdbHandle = 0;
  // The labels have been read through the open handle; the import below reads the source's request
  // file by name. Passing reqs lets a failed close release the list, and 0 keeps the new database.
  closeOrFail(static_cast<int>(src), 0, reqs);
  // Without pending requests the job is done, and the source is already closed, which the
  // replacement in place relies on.
  if (!reqs) return;
  std::string newReq(creation.size() + 8, '\0'), srcReq(source.size() + 8, '\0');
  int rh = 0;
  auto fail = [&](int status, const char* key, const std::string& shown, const char* category, const char* call,
                  const char* insert2) {
    // Shared way out for the steps below: releases the list, closes the request database if it is
    // open, removes the new database, sets the result and throws.
    NTXKM_FreeLabelList(reqs);
    removeCreated(rh);
    cmd.resultCode = status;
    Msg::printMsg(key, shown.c_str());
    throw NTXCAPICMDException(category, status, call, insert2);
  };
  rc = NTXKM_GetReqDbFileName(creation.c_str(), newReq.data());
  if (rc != 0)
    fail(rc, "NTX_M_FILE_NOT_FOUND", newReq.c_str(), "NTXCAPICMD_ERR_INTERNAL", "NTXKM_GetReqDbFileName", nullptr);
  rc = NTXKM_OpenReqKeyDb(newReq.c_str(), newPw.c_str(), &rh);
  if (rc != 0) {
    // Reset after a failed open, so that fail does not try to close a handle that was never
    // opened.
    rh = 0;
    fail(rc, "NTX_M_KEY_FILE_NOT_FOUND", newReq.c_str(), "NTXCAPICMD_ERR_INTERNAL", "NTXKM_OpenReqKeyDb",
         ntxcapiKeep(newReq.c_str()));
  }
  rc = NTXKM_GetReqDbFileName(source.c_str(), srcReq.data());
  if (rc != 0)
    fail(rc, "NTX_M_FILE_NOT_FOUND", srcReq.c_str(), "NTXCAPICMD_ERR_INTERNAL", "NTXKM_GetReqDbFileName", nullptr);
  rc = NTXKM_ImportKeys(rh, srcReq.c_str(), srcPw.c_str(), reqs);
  cmd.resultCode = rc;
  if (rc != 0)
    fail(rc, "NTX_M_IMPORT_KEYS_FAILED", srcReq.c_str(), "NTXCAPICMD_ERR_FAILED", "NTXKM_ImportKeys", nullptr);
  NTXKM_FreeLabelList(reqs);
  // Passing rh as created makes a failed close remove the new database too, since its requests may
  // be incomplete.
  closeOrFail(rh, rh, nullptr);
}

// Closes a handle; a failure says so and raises, the new database (open as created)
// removed and the list released first.
void Conversion::closeOrFail(int handle, int created, NTXKM_LabelList* labels) {
  const int rc = NTXKM_CloseKeyDb(handle);
  if (rc == 0) return;
  cmd.resultCode = rc;
  NTXKM_FreeLabelList(labels);
  // created serves only as a flag: any value but 0 removes the new database. The handle is not
  // closed a second time. Callers without a list pass null.
  if (created) NTXKM_RemoveKeyDb(creation.c_str());
  Msg::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_CloseKeyDb", nullptr);
}

// Companions first, the key file last: a key file in place is whole with its
// companions; nothing already there is replaced.
void Conversion::linkIntoPlace() {
  std::vector<std::pair<std::string, std::string>> links;
  for (auto f : {NTXKM_GetReqDbFileName, NTXKM_GetCrlDbFileName}) {
    std::string a(creation.size() + 8, '\0'), b(finalName.size() + 8, '\0');
    f(creation.c_str(), a.data());
    f(finalName.c_str(), b.data());
    a.resize(std::strlen(a.c_str()));
    b.resize(std::strlen(b.c_str()));
    // Only companions that were really made are linked. The names were cut to their C length
    // above, so the strings hold no trailing zero bytes.
    if (NTXKM_IsFilePresent(a.c_str())) links.emplace_back(a, b);
  }
  links.emplace_back(creation, finalName);
  size_t linked = 0;
  int err = 0;
  for (const auto& l : links) {
    // The contents are forced to disk before the file gets its final name, so that a system crash
    // cannot leave that name on incomplete data.
    int fd = open(l.first.c_str(), O_RDONLY | O_CLOEXEC);
    // EIO stands in if errno is 0, because err has to be nonzero for the loop to stop.
    if (fd < 0 || fsync(fd) != 0) err = errno ? errno : EIO;
    if (fd >= 0) close(fd);
    // link fails with EEXIST where rename would replace the file, which is what protects a
    // database already there.
    if (err == 0 && link(l.first.c_str(), l.second.c_str()) != 0) err = errno;
    if (err != 0) break;
    ++linked;
  }
  if (err != 0) {
    // Undoes just the links made here. If the third fails, linked is 2 and the first two go; the
    // file that caused an EEXIST belongs to someone else and is not touched. links[linked] is the
    // entry that failed.
    for (size_t i = 0; i < linked; ++i) unlink(links[i].second.c_str());
    removeCreated(0);
    // 9 is also what the library's create returns for a name already taken, so both ways of
    // meeting an existing file give the same result.
    cmd.resultCode = err == EEXIST ? 9 : err;
    if (err == EEXIST) {
      Msg::printMsg("NTX_M_OUTPUT_FILE_EXISTS", finalName.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FILE_EXISTS", 9, ntxcapiKeep(finalName), nullptr);
    }
    Msg::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", finalName.c_str());
    saySystemWhy("link", links[linked].first, err);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", err, "link", ntxcapiKeep(finalName));
  }
  // Syncing the folder makes the new names themselves durable. It is an extra: a folder that
  // cannot be opened or synced does not fail the conversion. "a/b.kdb" opens "a/", a bare name the
  // current folder.
  size_t slash = finalName.rfind('/');
  int dfd = open(slash == std::string::npos ? "." : finalName.substr(0, slash + 1).c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  // Dropped last. Until here each file has two names, so at no point is it without one.
  for (const auto& l : links) unlink(l.first.c_str());
}

}  // namespace

void NTXDBConvertCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {
      {true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_OLD_FORMAT, NTXCAPICMD_TAG_TYPE, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {false, NTXCAPICMD_TAG_NEW_DB_NAME, NTXCAPICMD_TAG_TARGET, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_NEW_PASSWORD, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_NEW_FORMAT, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {false, NTXCAPICMD_TAG_PRESERVE, NTXCAPICMD_TAG_POPULATE, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_EXPIRE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_STRONG, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_STASH, nullptr, nullptr, nullptr},
      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  // Only peeks, leaving the value for open_db to read.
  if (!tokens.peekParam(NTXCAPICMD_TAG_DB)) required(NTXCAPICMD_TAG_DB);
  // Local to the command, so its held temporary is released on every way out, by return or by
  // exception.
  Conversion c(*this);
  c.readPopulate(tokens);
  c.openSource(tokens);
  c.readFormat(tokens);
  c.nameTarget(tokens);
  c.readNewPassword(tokens);
  c.readTargetOptions(tokens);
  // The steps above read the options, and the check needs them all read. The steps below write the
  // new database, so a stray option is refused before that.
  unusedArgCheck(tokens);
  NTXKM_LabelList* labels = c.sourceLabels();
  // A PKCS#12 target takes a path of its own: the export writes, closes and, in place, renames the
  // file, with no request database and no stash.
  if (c.format == "pkcs12") return c.exportPkcs12(labels);
  c.reserveLinkName(labels);
  // createTarget releases the labels when it fails, copyEntries in every other case, so they must
  // not be used after this line.
  c.copyEntries(c.createTarget(labels), labels);
  c.copyRequests();
  // The source was closed in copyRequests, so its files can be replaced now. The lambda lets
  // commitInPlace remove the new set without knowing about the conversion.
  if (c.inPlace) commitInPlace(c.creation, c.source, [&c] { c.removeCreated(0); });
  if (c.linkInPlace) c.linkIntoPlace();
  // Comes after the moves because the stash is made for the final name. A failure here is
  // reported, but the converted database stays in place.
  if (c.stash) {
    const int rc = NTXKM_StashKeyDbPwd(c.finalName.c_str(), c.newPw.c_str());
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_PASSWORD_CHANGE_ERROR");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_StashKeyDbPwd", ntxcapiKeep(c.source));
    }
  }
}
