#include "host/linux/HiveStorageVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <mutex>

#include "host/Environment.h"
#include "host/linux/StorageErrno.h"

namespace Halden::Qm::System::Host {

namespace {

constexpr const char* kName = "standard-hive";

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs{};

// The errno value of the last storage failure on this thread: SQLite asks for
// it (xGetLastError) right after the failing call, on the same thread.
thread_local int t_lastError = 0;

// Sits in front of the unix layer's own file object, which follows it in the
// same allocation.
struct HiveFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* path; // SQLite keeps the name valid until xClose
    bool watched;     // a database or its journal, not a temporary file
};

// The unix layer's file object follows ours, at a pointer-aligned offset.
constexpr std::size_t kHeader = (sizeof(HiveFile) + 7) & ~std::size_t{7};

HiveFile& hiveFile(sqlite3_file* file) { return *reinterpret_cast<HiveFile*>(file); }
sqlite3_file* realFile(sqlite3_file* file) { return hiveFile(file).real; }

int lastErrnoOf(sqlite3_file* real) {
    int error = 0;
    if (real->pMethods != nullptr) {
        real->pMethods->xFileControl(real, SQLITE_FCNTL_LAST_ERRNO, &error);
    }
    return error != 0 ? error : EIO;
}

// The errno value a result of the unix layer stands for.
int errnoOfResult(int result, sqlite3_file* real) {
    if (result == SQLITE_OK) {
        return 0;
    }
    if ((result & 0xFF) == SQLITE_FULL) {
        return ENOSPC;
    }
    return lastErrnoOf(real);
}

// Remembers the errno of a failed call that is passed straight through.
int noted(int result, sqlite3_file* real) {
    if (result != SQLITE_OK && (result & 0xFF) != SQLITE_BUSY) {
        t_lastError = errnoOfResult(result, real);
    }
    return result;
}

// Runs one write, truncation or sync through the environment and turns its
// answer back into a result SQLite understands. A refused write (EROFS, EACCES,
// EPERM) stays an I/O error: SQLite then rolls the transaction back and resets
// its cache as for any failed write, and the errno tells the caller why.
template <typename Call>
int runStorage(sqlite3_file* file, StorageOperation operation, int ioError, Call&& call) {
    HiveFile& hive = hiveFile(file);
    if (!hive.watched) {
        return noted(call(), hive.real);
    }
    int result = SQLITE_OK;
    std::optional<StorageFailure> failure;
    try {
        failure =
            Environment::Current().RunStorageOperation(operation, std::filesystem::path(hive.path), [&] {
                result = call();
                return StorageFailureOfErrno(errnoOfResult(result, hive.real));
            });
    } catch (...) {
        failure = StorageFailure{HostErrorKind::IoFailure, EIO}; // nothing may be thrown through SQLite
    }
    if (!failure) {
        return noted(result, hive.real);
    }
    t_lastError = ErrnoOfStorageFailure(*failure);
    return failure->kind == HostErrorKind::NoSpace ? SQLITE_FULL : ioError;
}

int fileClose(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    const int result = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return result;
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realFile(file);
    const int result = real->pMethods->xRead(real, buffer, amount, offset);
    // A short read is not a failure: SQLite fills the rest with zeros.
    return result == SQLITE_IOERR_SHORT_READ ? result : noted(result, real);
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realFile(file);
    return runStorage(file, StorageOperation::Write, SQLITE_IOERR_WRITE,
                      [&] { return real->pMethods->xWrite(real, buffer, amount, offset); });
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = realFile(file);
    return runStorage(file, StorageOperation::Truncate, SQLITE_IOERR_TRUNCATE,
                      [&] { return real->pMethods->xTruncate(real, size); });
}

int fileSync(sqlite3_file* file, int flags) {
    sqlite3_file* real = realFile(file);
    return runStorage(file, StorageOperation::Sync, SQLITE_IOERR_FSYNC,
                      [&] { return real->pMethods->xSync(real, flags); });
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = realFile(file);
    return noted(real->pMethods->xFileSize(real, size), real);
}

int fileLock(sqlite3_file* file, int level) {
    sqlite3_file* real = realFile(file);
    return noted(real->pMethods->xLock(real, level), real);
}

int fileUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = realFile(file);
    return noted(real->pMethods->xUnlock(real, level), real);
}

int fileCheckReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* real = realFile(file);
    return noted(real->pMethods->xCheckReservedLock(real, reserved), real);
}

int fileControl(sqlite3_file* file, int operation, void* argument) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xFileControl(real, operation, argument);
}

int fileSectorSize(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xSectorSize(real);
}

int fileDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = realFile(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: the hives use a rollback journal, never shared memory or mapping.
const sqlite3_io_methods kFileMethods = {
    1,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    HiveFile& hive = hiveFile(file);
    hive.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
    hive.real->pMethods = nullptr;
    hive.path = name;
    hive.watched = name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
    errno = 0;
    const int result = g_base->xOpen(g_base, name, hive.real, flags, outFlags);
    if (result != SQLITE_OK) {
        t_lastError = errno != 0 ? errno : EIO;
    }
    // SQLite closes what xOpen leaves with methods, failed or not.
    file->pMethods = hive.real->pMethods != nullptr ? &kFileMethods : nullptr;
    return result;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    return g_base->xDelete(g_base, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return g_base->xAccess(g_base, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_base->xFullPathname(g_base, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }

void vfsDlError(sqlite3_vfs*, int size, char* message) { g_base->xDlError(g_base, size, message); }

void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_base->xDlSym(g_base, handle, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }

int vfsRandomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }

int vfsSleep(sqlite3_vfs*, int microseconds) { return g_base->xSleep(g_base, microseconds); }

int vfsCurrentTime(sqlite3_vfs*, double* now) { return g_base->xCurrentTime(g_base, now); }

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return g_base->xCurrentTimeInt64(g_base, now); }

int vfsGetLastError(sqlite3_vfs*, int, char*) { return t_lastError; }

void registerVfs() {
    g_base = sqlite3_vfs_find("unix");
    if (g_base == nullptr) {
        return;
    }
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(kHeader) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = kName;
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&g_vfs, 0);
}

} // namespace

void ClearStorageError() noexcept { t_lastError = 0; }

const char* HiveStorageVfs() {
    static std::once_flag registered;
    std::call_once(registered, registerVfs);
    return g_base != nullptr ? kName : nullptr;
}

} // namespace Halden::Qm::System::Host
