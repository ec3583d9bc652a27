// Opening the store the options name, secondary databases, temporary databases for
// PKCS#7 input and the input-file readers.
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keytool/ntxcapicmd.h"

namespace {

std::string g_tmpFolder;

bool isStoreName(const std::string& name) {
  return name == "NTX_MS_CERTIFICATE_STORE" || name == "csp" || name == "MSCertificateStore";
}

std::string lowerExt(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string e = name.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// The terminal's settings while a password prompt has echo off, for the signal handler.
struct termios g_echoSaved;

// SIGINT or SIGTERM at a password prompt gives the terminal its echo back, then ends
// the process as the signal would have.
void restoreEchoOnSignal(int sig) {
  const int saved = errno;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_echoSaved);
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

// One line from standard input after the prompt; without echo when it is a terminal
// (echo goes off before the prompt shows, so nothing typed after it is echoed): an
// echoed password would stand on the screen for anyone to read.
void readPasswordLine(NTXBuffer& out, const char* promptKey) {
  out.setSensitiveData();
  out.clear();
  struct termios saved;
  bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  struct sigaction was[2];
  const int sigs[2] = {SIGINT, SIGTERM};
  if (tty) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_echoSaved = saved;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = restoreEchoOnSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 2; ++i) {
      sigaction(sigs[i], nullptr, &was[i]);
      // A signal the caller ignores stays ignored.
      if (was[i].sa_handler != SIG_IGN) sigaction(sigs[i], &sa, nullptr);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  NTXCapiCmdUtilities::showmsg(promptKey);
  std::cout << " : " << std::flush;
  char line[257];
  std::memset(line, 0, sizeof line);
  size_t n = 0;
  int c;
  while (n < 255 && (c = std::fgetc(stdin)) != EOF && c != '\n') line[n++] = static_cast<char>(c);
  if (n == 255)
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    for (int i = 0; i < 2; ++i) sigaction(sigs[i], &was[i], nullptr);
    std::cout << std::endl;
  }
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  out.assign(n, line);
  explicit_bzero(line, sizeof line);
}

// The certificates of a PKCS#7 file (S/MIME or DER) stored as signer certificates of
// the database in chain order, the topmost issuer first, so that each one is stored
// under the one before it; labels are the subjects.
int importBundle(int h, const char* file) {
  NTXBuffer data;
  long n = NTXCmd::readSMimeFile(data, file);
  if (n < 0) return 89;
  if (n == 0) return 119;
  NTXKM_CertItemList* list = nullptr;
  int rc = NTXKM_ExtractCertListFromPKCS7Data(data.getValue(), static_cast<int>(data.getLength()), &list);
  for (NTXKM_CertItemList* node = list; rc == 0 && node; node = node->next) {
    NTXASNx509Certificate cert;
    try {
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(node->item->der, node->item->derLength), cert);
    } catch (...) {
      rc = 2;
      break;
    }
    std::string label = NTXASNUtility::getRFC2253String(cert.tbsCertificate.subject, false, NTXASNStrRepType(5)).c_str();
    rc = NTXKM_StoreCACert(h, node->item->der, static_cast<int>(node->item->derLength), label.c_str());
  }
  NTXKM_FreeCertItemList(list);
  return rc;
}

}  // namespace

namespace {

// Tells that a database, token or store named name of kind could not be opened, with
// the library's text, and throws.
[[noreturn]] void failOpen(int rc, const std::string& name, const std::string& kind, bool token, bool store) {
  static std::string kept;
  kept = name;
  const bool device = token || store;
  NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", device ? kind.c_str() : name.c_str());
  NTXCapiCmdUtilities::printNTXKMerr(rc);
  std::cout << std::endl;
  if (device) {
    static std::string keptKind;
    keptKind = kind;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_OpenKeyDbX", keptKind.c_str());
  }
  throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, kept.c_str(), nullptr);
}

// The kind of store the options name ("cms", "pkcs12", "pkcs7", "txt", "csp" or
// "pkcs11") with its name and, for a token, its module; a kind that cannot be opened
// so, or none, is refused.
std::string namedKind(NTXCapiTokenizer& tokens, const char* dbTag, const char* typeTag, bool fileTag,
                      std::string& name, std::string& module) {
  std::string kind;
  if (tokens.isPresent(dbTag)) {
    const char* v = tokens.getParam(dbTag, nullptr);
    if (!v) {
      NTXCapiCmdUtilities::printMsg("NTX_M_NO_VALUE_FOR_PARAMETER", dbTag);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_MISSING_TAG, dbTag, nullptr);
    }
    name = v;
    bool pfx = fileTag && tokens.isPresent(NTXCAPICMD_TAG_PFX);
    const char* type = tokens.getParam(typeTag, nullptr);
    if (type) {
      static const char* const kinds[] = {"pkcs12", "pkcs7", "csp", "cms", "pkcs11", nullptr};
      bool ok = false;
      for (const char* const* k = kinds; *k; ++k)
        if (strcasecmp(type, *k) == 0) ok = true;
      if (!ok) {
        NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_DATABASE_TYPE", type);
        throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_FORMAT, typeTag,
                                  type);
      }
      // With "-file" and "-pfx" the file is a PKCS#12 file whatever the type says.
      kind = pfx ? "pkcs12" : type;
    } else if (pfx) {
      kind = "pkcs12";
    } else {
      std::string e = lowerExt(name);
      if (name.find('.') == std::string::npos) {
        if (isStoreName(name)) kind = "csp";
      } else if (e == ".p12" || e == ".pfx") {
        kind = "pkcs12";
      } else if (e == ".p7" || e == ".eml" || e == ".smime") {
        kind = "pkcs7";
      } else if (e == ".dat" || e == ".txt") {
        kind = "txt";
      } else {
        kind = "cms";
      }
    }
  } else if (tokens.isPresent(NTXCAPICMD_TAG_CRYPTO)) {
    const char* v = tokens.getParam(NTXCAPICMD_TAG_CRYPTO, nullptr);
    if (v && isStoreName(v)) {
      kind = "csp";
    } else {
      kind = "pkcs11";
      module = v ? v : "";
    }
  }
  if (fileTag && strcasecmp(kind.c_str(), "cms") == 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_FILE_TYPE");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_FORMAT,
                              NTXCAPICMD_TAG_FILE, nullptr);
  }
  if (kind.empty()) {
    NTXCapiCmdUtilities::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", dbTag);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, dbTag, nullptr);
  }
  return kind;
}

// The token label: a token needs one, a store may have one.
std::string tokenLabel(NTXCapiTokenizer& tokens, bool token, bool store) {
  if (!token && !store) return "";
  const char* t = tokens.getParam(NTXCAPICMD_TAG_TOKENLABEL, nullptr);
  if (token && !t) {
    NTXCapiCmdUtilities::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", NTXCAPICMD_TAG_TOKENLABEL);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, NTXCAPICMD_TAG_TOKENLABEL,
                              nullptr);
  }
  return t ? t : "";
}

// The password the store is opened with: the value of pwTag ("-" reads it from a line),
// else prompted for when a key file needs one.  Whether there is one.
bool openPassword(NTXCapiTokenizer& tokens, NTXKM_KeyDbLocation& info, const std::string& name, const char* pwTag,
                  const char* promptKey, bool target, bool stashed, bool fileKind, NTXBuffer& password) {
  if (tokens.isPresent(pwTag) && tokens.peekParam(pwTag)) {
    const char* v = tokens.getParam(pwTag, nullptr);
    if (std::strcmp(v, "-") == 0) {
      readPasswordLine(password, promptKey);
    } else {
      password.assign(std::strlen(v), v);
    }
    return true;
  }
  if (stashed || !fileKind) {
    if (tokens.isPresent(pwTag)) tokens.getParam(pwTag, nullptr);
    return false;
  }
  bool required = false;
  int rc = NTXKM_IsPasswordRequired(&info, &required);
  if (rc == 0) {
    if (!required) return false;
    NTXCapiCmdUtilities::promptForPassword(promptKey, password);
    const char* typed = password.c_str();
    NTXBuffer trimmed(typed, std::strlen(typed));
    password = trimmed;
    password.setSensitiveData();
    return true;
  }
  if (rc == 101) {
    if (target) return false;
    NTXCapiCmdUtilities::printMsg("NTX_M_FILE_NOT_FOUND", name.c_str());
    NTXCapiCmdUtilities::printNTXKMerr(rc);
    std::cout << std::endl;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, name);
  }
  NTXCapiCmdUtilities::printMsg("NTX_M_CANNOT_LOAD_KEYSTORE", name.c_str());
  NTXCapiCmdUtilities::printNTXKMerr(rc);
  std::cout << std::endl;
  static std::string kept;
  kept = name;
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_IsPasswordRequired", kept.c_str());
}

// A target key file is opened, or created when it is missing (under no password with
// "-stashed", which the library refuses).
int openTargetFile(const std::string& name, const std::string& kind, const char* pw, bool stashed, int* h) {
  if (NTXKM_IsFilePresent(name.c_str())) return NTXKM_OpenKeyDb(name.c_str(), pw, h);
  // The leftovers of a key database of that name go first.  A PKCS#12 file has no
  // companions: the request and CRL files of its base name belong to a key database
  // file beside it (keys.kdb exported to keys.p12), and its removal would lose them.
  if (strcasecmp(kind.c_str(), "pkcs12") != 0) NTXKM_RemoveKeyDb(name.c_str());
  int rc = NTXKM_CreateNewKeyDbEx(name.c_str(), stashed ? nullptr : pw ? pw : "", 0, 1, false, false, h);
  if (rc != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", name.c_str());
    NTXCapiCmdUtilities::printNTXKMerr(rc);
    std::cout << std::endl;
    static std::string kept;
    kept = name;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_CreateNewKeyDbEx", kept.c_str());
  }
  return 0;
}

// What an open gives its caller: the kind, the name and the password.
void handBack(std::string* kindOut, std::string* nameOut, NTXBuffer* passwordOut, const std::string& kind,
              const std::string& name, const NTXBuffer& password) {
  if (kindOut) *kindOut = kind;
  if (nameOut) *nameOut = name;
  if (passwordOut) {
    passwordOut->setSensitiveData();
    passwordOut->assign(password.getLength(), password.getValue());
  }
}

}  // namespace

const char* NTXCmd::tmpFolder() {
  if (!g_tmpFolder.empty()) return g_tmpFolder.c_str();
  char base[1024];
  std::string room = std::string(NTXCapiCmdUtilities::gettmpdir(base)) + "ntxcapicmd.XXXXXX";
  if (!mkdtemp(room.data())) return nullptr;
  g_tmpFolder = room;
  std::atexit(removeTmpFolder);
  return g_tmpFolder.c_str();
}

void NTXCmd::removeTmpFolder() {
  if (g_tmpFolder.empty()) return;
  const std::string dir = g_tmpFolder;
  g_tmpFolder.clear();
  // Only the files this process made live there.
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

char* NTXCmd::tmpkdbnam(char* area, const char* dir) {
  char base[1024];
  if (!dir) dir = NTXCapiCmdUtilities::gettmpdir(base);
  std::snprintf(area, 1024, "%sk%d%lld%d.tmp", dir, static_cast<int>(getpid()), static_cast<long long>(std::time(nullptr)),
                ++tmpCount);
  return area;
}

NTXCmd::TmpKdb::TmpKdb(const char* src, const NTXBuffer& pw, bool sw, bool f)
    : handle(0), source(src ? src : ""), password(pw), fips(f) {
  password.setSensitiveData();
  std::memset(name, 0, sizeof name);
  // The name is made in a folder of this process's own inside "/tmp/": a name
  // foretold in the shared folder would let another user plant a file or a link there,
  // for the create or the removal to act on a file of their choosing.
  const char* folder = tmpFolder();
  if (!folder) {
    NTXCapiCmdUtilities::printMsg("NTX_M_OUTPUT_FILE_NOT_CREATED", "/tmp/");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", NTXCAPICMD_ERROR_FILE_OPEN, "mkdtemp", nullptr);
  }
  std::string dir = std::string(folder) + "/";
  tmpkdbnam(name, dir.c_str());
  NTXKM_RemoveKeyDb(name);
  int h = 0;
  int rc = NTXKM_CreateNewKeyDbEx(name, password.c_str(), 0, 0, sw ? 0 : 1, fips, &h);
  if (rc != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", name);
    NTXCapiCmdUtilities::printNTXKMerr(rc);
    std::cout << std::endl;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_CreateNewKeyDbEx", name);
  }
  handle = static_cast<unsigned int>(h);
  if (NTXKM_IsFilePresent(source.c_str())) {
    // The library's file import takes a PKCS#7 file in its MIME form only and its
    // certificates issuer first: a DER file or a bundle in another order would bring
    // none of them. They are stored one by one instead.
    rc = importBundle(h, source.c_str());
    if (rc != 0) {
      NTXCapiCmdUtilities::printMsg("NTX_M_IMPORT_KEYS_FAILED", source.c_str());
      NTXCapiCmdUtilities::printNTXKMerr(rc);
      std::cout << std::endl;
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_ImportKeysFromPFXFileEx", source.c_str());
    }
  }
}

NTXCmd::TmpKdb::~TmpKdb() {
  if (handle != 0 && NTXKM_CloseKeyDb(static_cast<int>(handle)) != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_OPERATION_FAILED", "NTXKM_CloseKeyDb", name, "");
    NTXCapiCmdUtilities::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
  }
  if (NTXKM_IsFilePresent(name)) {
    int rc = NTXKM_RemoveKeyDb(name);
    if (rc != 0) {
      NTXCapiCmdUtilities::printMsg("NTX_M_OPERATION_FAILED", "NTXKM_RemoveKeyDb", name, "");
      NTXCapiCmdUtilities::printNTXKMerr(rc);
      std::cout << std::endl;
    }
  } else {
    NTXCapiCmdUtilities::printMsg("NTX_M_OPERATION_FAILED", "NTXKM_RemoveKeyDb", name, "");
  }
}

int NTXCmd::open_db_cms(NTXCapiTokenizer& tokens, unsigned int* handle, const char* mode, std::string* kind,
                        std::string* name, NTXBuffer* password, bool target) {
  return open_db(tokens, handle, mode, kind, name, password, target, false);
}

int NTXCmd::open_db(NTXCapiTokenizer& tokens, unsigned int* handle, const char* mode, std::string* kindOut,
                    std::string* nameOut, NTXBuffer* passwordOut, bool target, bool allowTemporary, const char* dbTag,
                    const char* typeTag, const char* pwTag, const char* promptKey) {
  if (target) {
    if (std::strcmp(dbTag, NTXCAPICMD_TAG_DB) == 0) dbTag = NTXCAPICMD_TAG_TARGET;
    typeTag = NTXCAPICMD_TAG_TARGET_TYPE;
    pwTag = NTXCAPICMD_TAG_TARGET_PW;
    promptKey = "NTXCAPICMD_PROMPT_FOR_TARGET_PASSWORD";
  }
  std::string name, module;
  std::string kind = namedKind(tokens, dbTag, typeTag, std::strcmp(dbTag, NTXCAPICMD_TAG_FILE) == 0, name, module);
  bool fileKind = strcasecmp(kind.c_str(), "cms") == 0 || strcasecmp(kind.c_str(), "pkcs12") == 0;
  bool token = strcasecmp(kind.c_str(), "pkcs11") == 0;
  bool store = strcasecmp(kind.c_str(), "csp") == 0;
  std::string label = tokenLabel(tokens, token, store);
  NTXKM_KeyDbLocation info;
  std::memset(&info, 0, sizeof info);
  info.dbType = token ? 2 : store ? 4 : 1;
  info.keyDbFileName = name.c_str();
  info.moduleName = module.c_str();
  info.tokenLabel = label.c_str();

  NTXBuffer password;
  password.setSensitiveData();
  // With "-stashed" no password goes to the library, a target's neither.
  bool stashed = tokens.isPresent(NTXCAPICMD_TAG_STASHED);
  bool havePassword = openPassword(tokens, info, name, pwTag, promptKey, target, stashed, fileKind, password);
  const char* pw = (stashed || !havePassword) ? nullptr : password.c_str();

  int h = static_cast<int>(*handle);
  int rc = 0;
  if (fileKind && !target) {
    rc = NTXKM_OpenKeyDbMode(name.c_str(), pw, mode, &h);
  } else if (fileKind && target) {
    rc = openTargetFile(name, kind, pw, stashed, &h);
  } else if (token || store) {
    info.password = pw;
    info.secondString = mode;
    info.useAccessMode = 1;
    rc = NTXKM_OpenKeyDbX(&info, &h);
    if (rc == 0 && token) {
      *handle = static_cast<unsigned int>(h);
      unsigned int secondary = 0;
      do_secondary(tokens, *handle, &secondary);
    }
  } else if (strcasecmp(kind.c_str(), "pkcs7") == 0 && allowTemporary && !target) {
    if (!NTXKM_IsFilePresent(name.c_str())) {
      NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", name.c_str());
      static std::string kept;
      kept = name;
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", NTXCAPICMD_ERROR_NOT_FOUND, kept.c_str(), nullptr);
    }
    if (tmpKdb) {
      std::cerr << "multi TmpKdb not supported" << std::endl;
      delete tmpKdb;
      tmpKdb = nullptr;
    }
    tmpKdb = new TmpKdb(name.c_str(), password, true, fips);
    h = static_cast<int>(tmpKdb->handle);
    name = tmpKdb->name;
    kind = "cms";
  } else {
    handBack(kindOut, nameOut, passwordOut, kind, name, password);
    return 0;
  }
  if (rc != 0) failOpen(rc, name, kind, token, store);
  *handle = static_cast<unsigned int>(h);
  handBack(kindOut, nameOut, passwordOut, kind, name, password);
  return 0;
}

int NTXCmd::do_secondary(NTXCapiTokenizer& tokens, unsigned int primary, unsigned int* secondary) {
  if (!tokens.isPresent(NTXCAPICMD_TAG_SECONDARYDB)) return 0;
  static std::string name;
  name = tokens.getParam(NTXCAPICMD_TAG_SECONDARYDB, "");
  const char* type = tokens.getParam(NTXCAPICMD_TAG_SECONDARYDBTYPE, nullptr);
  if (type && std::strcmp(type, "cms") != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_DATABASE_TYPE", type);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", 17, NTXCAPICMD_TAG_SECONDARYDBTYPE, nullptr);
  }
  NTXBuffer password;
  password.setSensitiveData();
  const char* pw = nullptr;
  const char* given = tokens.getParam(NTXCAPICMD_TAG_SECONDARYDBPW, nullptr);
  if (given) {
    password.assign(std::strlen(given), given);
    pw = password.c_str();
  } else {
    NTXKM_KeyDbLocation info;
    std::memset(&info, 0, sizeof info);
    info.dbType = 1;
    info.keyDbFileName = name.c_str();
    bool required = false;
    int rc = NTXKM_IsPasswordRequired(&info, &required);
    if (rc != 0 && rc != 101) {
      NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", name.c_str());
      NTXCapiCmdUtilities::printNTXKMerr(rc);
      std::cout << std::endl;
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_IsPasswordRequired", name.c_str());
    }
    if (rc == 0 && required) {
      NTXCapiCmdUtilities::promptForPassword("NTXCAPICMD_PROMPT_FOR_SECOND_PASSWORD", password);
      pw = password.c_str();
    }
  }
  int h = 0;
  int rc = NTXKM_OpenKeyDbMode(name.c_str(), pw, "rw", &h);
  const char* fn = "NTXKM_OpenKeyDb";
  if (rc == 0) {
    *secondary = static_cast<unsigned int>(h);
    rc = NTXKM_SetSecondaryKeyDb(static_cast<int>(primary), h);
    fn = "NTXKM_SetSecondaryKeyDb";
  }
  if (rc != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", name.c_str());
    NTXCapiCmdUtilities::printNTXKMerr(rc);
    std::cout << std::endl;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, fn, name.c_str());
  }
  return 0;
}

int NTXCmd::emptyKdb(unsigned int handle) {
  NTXKM_LabelList* list = nullptr;
  int rc = NTXKM_GetKeyDbLabelList(static_cast<int>(handle), &list);
  if (rc != 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_KEY_STORE_READ_ERROR");
    NTXCapiCmdUtilities::printNTXKMerr(rc);
    std::cout << std::endl;
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetKeyDbLabelList", nullptr);
  }
  for (NTXKM_LabelList* n = list; n; n = n->next) {
    rc = NTXKM_DeleteKey(static_cast<int>(handle), n->label);
    if (rc != 0) {
      NTXCapiCmdUtilities::printMsg("NTX_M_DELETION_FAILED", n->label);
      NTXCapiCmdUtilities::printNTXKMerr(rc);
      std::cout << std::endl;
      NTXKM_FreeLabelList(list);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_DeleteKey", nullptr);
    }
  }
  NTXKM_FreeLabelList(list);
  return 0;
}

int NTXCmd::readFile(NTXBuffer& out, const char* name, unsigned long* size) {
  if (!name || rename(name, name) != 0) return 1;
  std::ifstream in(name, std::ios::binary);
  if (!in) return 2;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (size) *size = data.size();
  if (!data.empty()) out.append(data.size(), data.data());
  return 0;
}

long NTXCmd::readSMimeFile(NTXBuffer& out, const char* name) {
  NTXBuffer data;
  unsigned long size = 0;
  if (readFile(data, name, &size) != 0) return -1;
  if (size == 0) return 0;
  const unsigned char* p = data.getValue();
  unsigned long n = data.getLength();
  auto at = [&](unsigned long i) -> int { return i < n ? p[i] : -1; };
  long body = -1;
  for (unsigned long i = 0; i < n; ++i) {
    if (at(i) == '\r' && at(i + 1) == '\n' && at(i + 2) == '\r' && at(i + 3) == '\n' && at(i + 4) != '\r') {
      body = static_cast<long>(i + 4);
      break;
    }
    if (at(i) == '\n' && at(i + 1) == '\n' && at(i + 2) != '\n') {
      body = static_cast<long>(i + 2);
      break;
    }
    if (p[i] < 0x20) break;
  }
  out.clear();
  if (body >= 0) {
    NTXBuffer rest(p + body, n - static_cast<unsigned long>(body));
    NTXBuffer decoded;
    try {
      decoded = NTXKRYUtility::decodeData_BASE64(rest.get(), nullptr);
    } catch (...) {
      decoded.clear();
    }
    if (decoded.getLength() != 0) {
      out = decoded;
      return static_cast<long>(out.getLength());
    }
  }
  out = data;
  return static_cast<long>(out.getLength());
}
