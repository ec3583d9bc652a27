// One build's loader: included once per build with CRXS_NS naming its namespace (crxnew,
// crxclassic); no include guard on purpose.  loader.h includes it for both builds.
//
// A loader finds the build's file along its candidate folders, resolves all 238 entries,
// hands it the process-wide values collected before the first load, makes one library context
// per load and wraps every entry: a wrapper calls the entry with the library context in front
// of the caller's arguments, or gives -2 (64-bit: the value of -2), null or nothing when the
// loader context is absent or the entry unresolved.

namespace CRXS_NS {

// One per crxContext and build; the library's own context comes first.
struct LoaderCtx {
  void* lib;
};

// The resolved entries of the build (all null until the first successful load, and again
// after the exit handler closed the file).
struct Entries {
#define CRXS_ENTRY_MEMBER(kind, api, entry, result, params, args) \
  result(*e_##entry) CRXLIB_PARAMS_WITH(void* crxLib, params);
  CRX_ENTRY_TABLE(CRXS_ENTRY_MEMBER)
#undef CRXS_ENTRY_MEMBER
};
extern Entries gEntries;

// A new loader context, or null with the status (null status: null at once).
LoaderCtx* load(CRX_STATUS_t* status, const char* directory);
// The library's attach result; -2 without a context or entry.  A failure is kept and makes
// every later load of this build fail the same way.
int attach(LoaderCtx* ctx, CRX_STATUS_t* status);
// Releases the context: 1, -2 on a failed clean-up (or a null status), 2 without a context.
int release(LoaderCtx* ctx, CRX_STATUS_t* status);
// A value for the context, or process-wide before the first load when ctx is null.
int setValue(LoaderCtx* ctx, CRX_STATUS_t* status, int id, const void* value);

// The wrappers, w_<entry>(ctx, args...).  The loader calls the LOADER entries itself.
#define CRXS_W_FN(entry, result, params) \
  inline __attribute__((always_inline)) result w_##entry CRXLIB_PARAMS_WITH(LoaderCtx* crxL, params)
#define CRXS_W_CALL(entry, args) \
  auto crxF = gEntries.e_##entry; \
  if (crxL != nullptr && crxF != nullptr) return crxF CRXLIB_PARAMS_WITH(crxL->lib, args);
// Every integer entry answers in both builds, the classic build's HMAC_Init, HMAC_Update and
// HMAC_Final included: an integer wrapper that returned nothing would hand its caller an
// undefined value.
#define CRXS_W_INT(entry, result, params, args) \
  CRXS_W_FN(entry, result, params) { CRXS_W_CALL(entry, args) return -2; }
#define CRXS_W_STATUS CRXS_W_INT
#define CRXS_W_U64(entry, result, params, args) \
  CRXS_W_FN(entry, result, params) { CRXS_W_CALL(entry, args) return static_cast<uint64_t>(-2); }
#define CRXS_W_PTR(entry, result, params, args) \
  CRXS_W_FN(entry, result, params) { CRXS_W_CALL(entry, args) return nullptr; }
#define CRXS_W_VOID(entry, result, params, args) \
  CRXS_W_FN(entry, result, params) { CRXS_W_CALL(entry, args) }
#define CRXS_W_LOADER(entry, result, params, args)
#define CRXS_WRAPPER(kind, api, entry, result, params, args) CRXS_W_##kind(entry, result, params, args)
CRX_ENTRY_TABLE(CRXS_WRAPPER)
#undef CRXS_WRAPPER
#undef CRXS_W_FN
#undef CRXS_W_CALL
#undef CRXS_W_INT
#undef CRXS_W_STATUS
#undef CRXS_W_U64
#undef CRXS_W_PTR
#undef CRXS_W_VOID
#undef CRXS_W_LOADER

}  // namespace CRXS_NS
