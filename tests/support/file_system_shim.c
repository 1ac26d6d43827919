// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into the tool to stand in for file systems that
// behave badly, for the one file whose name ends in SOWILAK_SHIM_FILE:
//   SOWILAK_SHIM_CLOCK=1     every stat of it reports the current time as
//                            its modification and change times;
//   SOWILAK_SHIM_EIO_FROM=N  its bytes from offset N (rounded down to a
//                            page) cannot be read: a mapping faults there
//                            and pread fails with EIO, as a bad block does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFd = 4096 };
static atomic_bool g_target[kMaxFd];

static const char* Target(void) { return getenv("SOWILAK_SHIM_FILE"); }

static int IsTargetPath(const char* path)
{
    const char* name = Target();
    if (!name || !path)
        return 0;
    const size_t n = strlen(name), p = strlen(path);
    return p >= n && strcmp(path + p - n, name) == 0;
}

static int IsTargetFd(int fd) { return fd >= 0 && fd < kMaxFd && atomic_load(&g_target[fd]); }

static void Remember(int fd, const char* path)
{
    if (fd >= 0 && fd < kMaxFd)
        atomic_store(&g_target[fd], IsTargetPath(path));
}

static void Clock(struct stat* st)
{
    if (!getenv("SOWILAK_SHIM_CLOCK"))
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    st->st_mtim = now;
    st->st_ctim = now;
}

static long EioFrom(void)
{
    const char* from = getenv("SOWILAK_SHIM_EIO_FROM");
    if (!from)
        return -1;
    const long page = sysconf(_SC_PAGESIZE);
    return strtol(from, NULL, 10) / page * page;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = REAL(open)(path, flags, mode);
    Remember(fd, path);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = REAL(open64)(path, flags, mode);
    Remember(fd, path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = REAL(openat)(dir, path, flags, mode);
    Remember(fd, path);
    return fd;
}

int close(int fd)
{
    if (fd >= 0 && fd < kMaxFd)
        atomic_store(&g_target[fd], 0);
    return REAL(close)(fd);
}

int stat(const char* path, struct stat* st)
{
    const int result = REAL(stat)(path, st);
    if (result == 0 && IsTargetPath(path))
        Clock(st);
    return result;
}

int lstat(const char* path, struct stat* st)
{
    const int result = REAL(lstat)(path, st);
    if (result == 0 && IsTargetPath(path))
        Clock(st);
    return result;
}

int fstat(int fd, struct stat* st)
{
    const int result = REAL(fstat)(fd, st);
    if (result == 0 && IsTargetFd(fd))
        Clock(st);
    return result;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    const long from = EioFrom();
    if (IsTargetFd(fd) && from >= 0 && offset + (off_t)count > from) {
        errno = EIO;
        return -1;
    }
    return REAL(pread)(fd, buffer, count, offset);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    const long from = EioFrom();
    if (!IsTargetFd(fd) || from < 0 || offset != 0)
        return REAL(mmap)(address, length, protection, flags, fd, offset);
    // The readable part in a file of its own that ends where the bad
    // bytes begin: a read past its end faults like a bad block.
    const int copy = memfd_create("shim", MFD_CLOEXEC);
    if (copy < 0)
        return MAP_FAILED;
    char buffer[65536];
    off_t at = 0;
    while (at < from) {
        const size_t want = (size_t)(from - at) < sizeof buffer ? (size_t)(from - at) : sizeof buffer;
        const ssize_t n = REAL(pread)(fd, buffer, want, at);
        if (n <= 0 || write(copy, buffer, (size_t)n) != n)
            break;
        at += n;
    }
    void* mapped = REAL(mmap)(address, length, protection, flags, copy, 0);
    REAL(close)(copy);
    return mapped;
}

// A rename of a hidden temporary, held as SOWILAK_SHIM_RENAME_GATE says.
static void RenameGate(const char* from)
{
    const char* gate = getenv("SOWILAK_SHIM_RENAME_GATE");
    if (!gate || !from)
        return;
    const char* slash = strrchr(from, '/');
    if ((slash ? slash[1] : from[0]) != '.')
        return;
    const int fd = REAL(open)(gate, O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    for (;;)
        pause();
}

int rename(const char* from, const char* to)
{
    RenameGate(from);
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    RenameGate(from);
    return REAL(renameat)(fromDir, from, toDir, to);
}
