// The system's code for a C run-time error number: the host library writes
// its text files through the run time and reports a failure as the system's
// last error, on either system.
#include "platform/winapi.h"

#include <cerrno>

// Newer than the headers of the cross compiler.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

DWORD ErrorCodeFromErrno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
#ifdef EDQUOT  // (Windows' run time has no quotas)
    case EDQUOT:
#endif
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EISDIR: return ERROR_DIRECTORY_NOT_SUPPORTED;
    case ENXIO:
    case ENODEV: return ERROR_BAD_FILE_TYPE;
    default: return ERROR_GEN_FAILURE;
    }
}
