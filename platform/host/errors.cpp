// errno to ErrorKind: one table, read top to bottom. ENAMETOOLONG is InvalidName: a path
// cannot reach PATH_MAX (paths are limited before any lookup, see paths.cpp), so only a
// name the host cannot hold produces it.
#include "platform/host/errors.h"

#include <errno.h>
#include <stddef.h>

namespace host {

namespace {

struct ErrnoKind {
    int error;
    ErrorKind kind;
};

constexpr ErrnoKind errno_kinds[] = {
    {EINVAL, ErrorKind::InvalidArgument},
    {EBADF, ErrorKind::InvalidArgument},
    {EFAULT, ErrorKind::InvalidArgument},
    {ENOENT, ErrorKind::NotFound},
    {ENOTDIR, ErrorKind::NotADirectory},
    {EISDIR, ErrorKind::IsADirectory},
    {EFBIG, ErrorKind::TooLarge},
    {E2BIG, ErrorKind::TooLarge},
    {EOVERFLOW, ErrorKind::TooLarge},
    {EXDEV, ErrorKind::InvalidPath}, // openat2 RESOLVE_BENEATH: would leave the root
    {ELOOP, ErrorKind::InvalidPath}, // symbolic link loop or magic link
    {EIO, ErrorKind::IoError},
    {EUCLEAN, ErrorKind::FileSystemCorrupt}, // the ext4 "structure needs cleaning"
    {EBADMSG, ErrorKind::FileSystemCorrupt}, // the ext4 checksum failure
    {ENOSYS, ErrorKind::NotSupported},
    {EOPNOTSUPP, ErrorKind::NotSupported},
    {ENODEV, ErrorKind::NotSupported},
    {ENXIO, ErrorKind::NotSupported},
    {EROFS, ErrorKind::ReadOnlyFileSystem},
    {EEXIST, ErrorKind::AlreadyExists},
    {ENAMETOOLONG, ErrorKind::InvalidName},
    {EILSEQ, ErrorKind::InvalidName},
    {ENOSPC, ErrorKind::NoSpaceLeft},
    {EDQUOT, ErrorKind::NoSpaceLeft},
    {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
    {EBUSY, ErrorKind::DiskInUse}, // a mount point, or an image held by a mount
    {ECONNREFUSED, ErrorKind::ConnectionRefused},
    {ECONNRESET, ErrorKind::ConnectionReset},
    {ECONNABORTED, ErrorKind::ConnectionReset},
    {EPIPE, ErrorKind::ConnectionReset},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {ENETUNREACH, ErrorKind::NoNetwork},
    {EHOSTUNREACH, ErrorKind::NoNetwork},
    {ENETDOWN, ErrorKind::NoNetwork},
    {EHOSTDOWN, ErrorKind::NoNetwork},
    {EADDRNOTAVAIL, ErrorKind::NoNetwork},
    {ENOEXEC, ErrorKind::NotAProgram},
    {ENOMEM, ErrorKind::OutOfMemory},
    {EMFILE, ErrorKind::OutOfMemory}, // out of descriptors: a kernel resource
    {ENFILE, ErrorKind::OutOfMemory},
    {EACCES, ErrorKind::NotPermitted},
    {EPERM, ErrorKind::NotPermitted},
};

} // namespace

ErrorKind kind_from_errno(int error) {
    for (const ErrnoKind& entry : errno_kinds) {
        if (entry.error == error) return entry.kind;
    }
    return ErrorKind::UnknownError;
}

int errno_of_kind(ErrorKind kind) {
    for (const ErrnoKind& entry : errno_kinds) {
        if (entry.kind == kind) return entry.error;
    }
    return ENOTRECOVERABLE;
}

} // namespace host
