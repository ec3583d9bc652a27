/* The inventory API: an embedding application runs the hardware scanner and the
 * software scanner through these functions and reads their results.
 *
 * Every function returns an int, 0 for success; results go out through pointer
 * arguments.  Text is zero-terminated: narrow where the type is char, otherwise wide
 * (wchar_t, 4 bytes, UTF-32).  Every pointer handed out belongs to the library and stays
 * valid until the next run (or evaluation) on the same context or until that context is
 * freed.
 *
 * Order of calls: VEP_init; hardware contexts (VEP_hw_init, VEP_hw_setopt, VEP_hw_run,
 * the reading calls, VEP_hw_free) and software contexts (VEP_sw_init, the settings,
 * evaluations, the reading calls, VEP_sw_free), each used by one thread at a time;
 * VEP_free last. */
#ifndef VEPAPI_H
#define VEPAPI_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEPAPI_EXPORT __attribute__((visibility("default")))

typedef struct VEPCtx VEPCtx;
typedef struct VEPHwCtx VEPHwCtx;
typedef struct VEPSwCtx VEPSwCtx;
typedef struct VEPSwResult VEPSwResult;

/* Receives every message of the library: messageLevel 0 (errors and notable events), 1 or
 * 2 (tracing); loggerLevel 1 (API context), 3 (hardware context) or 4 (software
 * context); the user data given with the callback; a label naming the sending operation
 * and the message without a line end.  The texts live for the call only.  All messages
 * of the process are delivered one at a time; the callback must not call the library. */
typedef void (*VEPlogCallback)(int messageLevel, int loggerLevel, void* userData, const char* function,
                               const char* message);

/* Return codes shared by every function. */
#define VEP_OK 0
#define VEP_ERR_NO_EXPLOITER 2  /* VEP_init: no name; VEP_free: the context holds none */
#define VEP_ERR_NULL_CONTEXT 3  /* the context argument is null */
#define VEP_ERR_LOGGER 4        /* the logger could not be made */
#define VEP_ERR_ALLOCATION 5    /* the context, or a table a reading call hands out, could not be made */
#define VEP_ERR_TEMPORARY 6     /* no temporary directory or file name */
#define VEP_ERR_VALUE 7         /* a setting got an unusable value */

/* The hardware scan. */
#define VEP_HW_ERR_GROUP 101         /* group id out of range or without a row */
#define VEP_HW_ERR_CONFIG 102        /* the configuration document could not be written */
#define VEP_HW_ERR_SCANNER 103       /* hwsurvey not started, ended nonzero or was stopped */
#define VEP_HW_ERR_OUTPUT 104        /* its document could not be read whole */
#define VEP_HW_ERR_INSTANCE 105      /* no such instance */
#define VEP_HW_ERR_FIELD 106         /* no such field */
#define VEP_HW_ERR_NO_RUN 107        /* no successful run to read from */
#define VEP_HW_ERR_NOT_ENABLED 108   /* the group is not switched on */
#define VEP_HW_ERR_NULL_ARGUMENT 109 /* an output pointer (or the field name) is null */

/* The software scan. */
#define VEP_SW_ERR_CONFIG 201        /* the configuration (or signature) document failed */
#define VEP_SW_ERR_SIGNATURE 202     /* no signature, its document failed, or exit code 3 */
#define VEP_SW_ERR_SCANNER 203       /* swsurvey not started, ended with another code, stopped */
#define VEP_SW_ERR_OUTPUT 204        /* its output document is not readable XML */
#define VEP_SW_ERR_WARNINGS 205      /* its warning document is not readable XML */
#define VEP_SW_ERR_NO_RUN 206        /* no successful evaluation to read from */
#define VEP_SW_ERR_NULL_RESULT 207   /* the result argument is null */
#define VEP_SW_ERR_VARIABLE 208      /* no such variable (or a null name) */
#define VEP_SW_ERR_NULL_ARGUMENT 209 /* an output pointer is null */
#define VEP_SW_ERR_NO_GUID 210       /* no result has that GUID */

/* A context over the scanner installation installDir (the folder of the programs), or,
 * when null, the one "/etc/vep/vep.ini" names; its temporary directory under tempDir (null:
 * the system's). */
VEPAPI_EXPORT int VEP_init(const char* exploiterName, VEPlogCallback callback, void* userData,
                           const wchar_t* tempDir, const wchar_t* installDir, VEPCtx** handle);
VEPAPI_EXPORT int VEP_free(VEPCtx* handle);

VEPAPI_EXPORT int VEP_hw_init(VEPCtx* parent, VEPlogCallback callback, void* userData, VEPHwCtx** hwHandle);
/* Switches group option (1..51; 0 all) on (1) or off (0). */
VEPAPI_EXPORT int VEP_hw_setopt(VEPHwCtx* hwHandle, int option, unsigned char enable);
VEPAPI_EXPORT int VEP_hw_run(VEPHwCtx* hwHandle);
VEPAPI_EXPORT int VEP_hw_get_group_instances(VEPHwCtx* hwHandle, int groupId, int* count);
VEPAPI_EXPORT int VEP_hw_get_group_name(VEPHwCtx* hwHandle, int groupId, const wchar_t** name);
VEPAPI_EXPORT int VEP_hw_get_fields(VEPHwCtx* hwHandle, int groupId, int instance, const wchar_t*** names,
                                    int* count);
VEPAPI_EXPORT int VEP_hw_get_value(VEPHwCtx* hwHandle, int groupId, int instance, const wchar_t* fieldName,
                                   const wchar_t** value);
VEPAPI_EXPORT int VEP_hw_get_returncode(VEPHwCtx* hwHandle, int* returnCode);
VEPAPI_EXPORT int VEP_hw_free(VEPHwCtx* hwHandle);

VEPAPI_EXPORT int VEP_sw_init(VEPCtx* parent, VEPlogCallback callback, void* userData, VEPSwCtx** swHandle);
VEPAPI_EXPORT int VEP_sw_setopt_variable(VEPSwCtx* swHandle, const wchar_t* name, const wchar_t* value,
                                         const wchar_t* scope);
VEPAPI_EXPORT int VEP_sw_setopt_config(VEPSwCtx* swHandle, const wchar_t* plugin, const wchar_t* name,
                                       const wchar_t* value);
VEPAPI_EXPORT int VEP_sw_evaluate(VEPSwCtx* swHandle, const wchar_t* signature);
VEPAPI_EXPORT int VEP_sw_evaluate_multi(VEPSwCtx* swHandle, const wchar_t** signatures, unsigned count);
VEPAPI_EXPORT int VEP_sw_evaluate_file(VEPSwCtx* swHandle, const wchar_t* path);
VEPAPI_EXPORT int VEP_sw_get_results(VEPSwCtx* swHandle, VEPSwResult*** results, int* count);
VEPAPI_EXPORT int VEP_sw_get_value(VEPSwCtx* swHandle, const VEPSwResult* result, const wchar_t* name,
                                   const wchar_t** value);
VEPAPI_EXPORT int VEP_sw_get_variables(VEPSwCtx* swHandle, const VEPSwResult* result, const wchar_t*** names,
                                       int* count);
VEPAPI_EXPORT int VEP_sw_get_guid(VEPSwCtx* swHandle, const VEPSwResult* result, const wchar_t** guid);
VEPAPI_EXPORT int VEP_sw_get_metadata(VEPSwCtx* swHandle, const VEPSwResult* result, const wchar_t** metadata);
VEPAPI_EXPORT int VEP_sw_get_returncode(VEPSwCtx* swHandle, int* returnCode);
VEPAPI_EXPORT int VEP_sw_find_result_by_guid(VEPSwCtx* swHandle, const wchar_t* guid, const VEPSwResult** result);
VEPAPI_EXPORT int VEP_sw_find_results_by_guid(VEPSwCtx* swHandle, const wchar_t* guid, VEPSwResult*** results,
                                              int* count);
VEPAPI_EXPORT int VEP_sw_get_warnings(VEPSwCtx* swHandle, const wchar_t*** warnings, int* count);
VEPAPI_EXPORT int VEP_sw_free(VEPSwCtx* swHandle);

#ifdef __cplusplus
}
#endif

#endif
