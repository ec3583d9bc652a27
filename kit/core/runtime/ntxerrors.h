// Kit error codes of the general range and the trace vocabulary shared by every
// kit library.  The names of all codes come from NTXUtility::getErrorString.
#pragma once

// Source-module text of exceptions and trace records: the file's own name.
#if defined(__FILE_NAME__)
#define NTX_SRC __FILE_NAME__
#else
#define NTX_SRC __FILE__
#endif

constexpr int NTX_ERR_BASE = 571000;  // no name; used by the library finalisation
constexpr int NTX_ERR_BAD_ALLOC = 571001;
constexpr int NTX_ERR_INVALID_ARGUMENT = 571002;
constexpr int NTX_ERR_RANGE_EXCEEDED = 571003;
constexpr int NTX_ERR_NOT_SUPPORTED = 571004;
constexpr int NTX_ERR_MUTEX_CREATE_FAILED = 571005;
constexpr int NTX_ERR_MUTEX_LOCK_FAILED = 571006;
constexpr int NTX_ERR_MUTEX_UNLOCK_FAILED = 571007;
constexpr int NTX_ERR_MUTEX_DESTROY_FAILED = 571008;
constexpr int NTX_ERR_THREAD_CREATE_FAILED = 571009;
constexpr int NTX_ERR_WAIT_FOR_THREAD_EXIT_FAILED = 571010;
constexpr int NTX_ERR_LOAD_LIBRARY_FAILED = 571011;
constexpr int NTX_ERR_GET_FUNC_ADDRESS_FAILED = 571012;
constexpr int NTX_ERR_FREE_LIBRARY_FAILED = 571013;
constexpr int NTX_ERR_MULTIPLE_OBJECT_INSTANTIATION = 571014;
constexpr int NTX_ERR_INVALID_RETURN_VALUE = 571015;
constexpr int NTX_ERR_INVALID_DATA = 571016;

// Trace component bits.
constexpr unsigned NTXTRACE_COMP_COMMON = 0x1;
constexpr unsigned NTXTRACE_COMP_ASN = 0x2;
constexpr unsigned NTXTRACE_COMP_KRY = 0x4;
constexpr unsigned NTXTRACE_COMP_DB = 0x8;
constexpr unsigned NTXTRACE_COMP_VAL = 0x10;
constexpr unsigned NTXTRACE_COMP_CMS = 0x20;
constexpr unsigned NTXTRACE_COMP_SSL = 0x40;
constexpr unsigned NTXTRACE_COMP_QEM = 0x80;
constexpr unsigned NTXTRACE_COMP_DIR = 0x100;
constexpr unsigned NTXTRACE_COMP_PKCS11 = 0x200;
constexpr unsigned NTXTRACE_COMP_IDUP = 0x400;
constexpr unsigned NTXTRACE_COMP_CAPI = 0x800;
constexpr unsigned NTXTRACE_COMP_CRX = 0x1000;

// Trace record-type bits.
constexpr unsigned NTXTRACE_TYPE_MESSAGE = 0x1;
constexpr unsigned NTXTRACE_TYPE_EXCEPTION = 0x2;
constexpr unsigned NTXTRACE_TYPE_KRYALGORITHM = 0x4;
constexpr unsigned NTXTRACE_TYPE_VALCHAIN = 0x8;
constexpr unsigned NTXTRACE_TYPE_EXIT = 0x40000000;
constexpr unsigned NTXTRACE_TYPE_ENTRY = 0x80000000;
