// An ext3 (or ext2) partition mounted through libext2fs in this process: the image is
// opened at the partition's offset and every call works on inodes and directory entries.
// Nothing goes through the journal; the file system is closed cleanly when the program
// ends, which writes the superblock, the group descriptors and the bitmaps. Blocks reach
// the image through a write cache that every call writes out before it answers.
#include <ext2fs/ext2fs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "platform/host/atomic_write.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"
#include "platform/host/ext3_write_cache.h"
#include "platform/host/mounts.h"

namespace host {

namespace {

// Used by create for each new file, and by replace when no regular file stands under the name;
// both then set owner and group to 0.
constexpr uint16_t new_file_mode = 0644;

// libext2fs reports either a Linux errno or one of its own codes: the one place where
// its codes become error kinds.
int64_t ext2_failure(errcode_t code) {
    // Call it only with a code other than 0: 0 would end in the default branch and come back as
    // IoError.
    switch (code) {
    case EXT2_ET_FILE_NOT_FOUND:
        return failure(ErrorKind::NotFound);
    case EXT2_ET_NO_DIRECTORY:
        return failure(ErrorKind::NotADirectory);
    case EXT2_ET_DIR_EXISTS:
    case EXT2_ET_FILE_EXISTS:
        return failure(ErrorKind::AlreadyExists);
    case EXT2_ET_BLOCK_ALLOC_FAIL:
    case EXT2_ET_INODE_ALLOC_FAIL:
    case EXT2_ET_DIR_NO_SPACE:
        return failure(ErrorKind::NoSpaceLeft);
    case EXT2_ET_FILE_TOO_BIG:
        return failure(ErrorKind::TooLarge);
    case EXT2_ET_RO_FILSYS:
        return failure(ErrorKind::ReadOnlyFileSystem);
    case EXT2_ET_BAD_MAGIC:
    case EXT2_ET_CORRUPT_SUPERBLOCK:
    case EXT2_ET_DIR_CORRUPTED:
    case EXT2_ET_BAD_INODE_NUM:
    case EXT2_ET_UNSUPP_FEATURE:
    case EXT2_ET_RO_UNSUPP_FEATURE:
        return failure(ErrorKind::FileSystemCorrupt);
    case ENOMEM:
        return failure(ErrorKind::OutOfMemory);
    default:
        // libext2fs numbers its own codes far above 4096, so 1 to 4095 can only be an errno: EIO
        // goes through kind_from_errno, while a library code without a case above becomes IoError.
        return code > 0 && code < 4096 ? errno_failure(static_cast<int>(code))
                                       : failure(ErrorKind::IoError);
    }
}

// Returns straight from the enclosing function, so nothing that needs undoing may be pending. Code
// that holds an open file, a mapping or an unnamed inode checks its codes by hand instead.
#define EXT2_TRY(expr)                                                                             \
    do {                                                                                           \
        const errcode_t ext2_try_code_ = (expr);                                                   \
        if (ext2_try_code_ != 0) return ext2_failure(ext2_try_code_);                              \
    } while (0)

// The inode's time fields are 32 bits wide; the cast keeps the low 32 bits of the clock.
uint32_t now_seconds() {
    return static_cast<uint32_t>(time(nullptr));
}

// A directory entry carries a file type of its own beside the inode number, so rename_entry has to
// derive it again from the inode's mode.
int file_type_of(uint16_t mode) {
    if (LINUX_S_ISDIR(mode)) return EXT2_FT_DIR;
    if (LINUX_S_ISREG(mode)) return EXT2_FT_REG_FILE;
    if (LINUX_S_ISLNK(mode)) return EXT2_FT_SYMLINK;
    return EXT2_FT_UNKNOWN;
}

// Carries the result out of the directory iteration, whose callback gets only a void pointer.
// Names and inode numbers are gathered first; list reads the inodes once the iteration is over.
struct Listing {
    ext2_filsys fs;
    std::vector<std::pair<std::string, ext2_ino_t>> names;
};

int collect_entry(ext2_ino_t, int, ext2_dir_entry* entry, int, int, char*, void* data) {
    Listing& listing = *static_cast<Listing*>(data);
    // The name on disk has no terminating zero, and the field with its length can also hold the
    // file type, so the length comes from the library's accessor.
    const std::string name(entry->name, ext2fs_dirent_name_len(entry));
    // Leaving out "." and ".." is also what lets remove_entry take an empty list for an empty
    // directory.
    if (name != "." && name != "..") listing.names.emplace_back(name, entry->inode);
    // 0 lets the iteration go on to the next entry.
    return 0;
}

// Owns the open file system. Paths are relative to the mount, and "" is its root directory. Each
// public call that changes the image hands its work to a private method and passes the result
// through settled; the private methods call each other without settling, so the cache is written
// out once per call.
class Ext3Mount final : public MountedFileSystem {
  public:
    explicit Ext3Mount(ext2_filsys opened) : fs(opened) {}
    ~Ext3Mount() override {
        if (fs != nullptr) (void)ext2fs_close_free(&fs); // only after a failed flush
    }

    int64_t stat(const std::string& path, EntryInfo& info) override {
        ext2_ino_t ino = 0;
        HOST_TRY(lookup(path, ino));
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        info = info_of(inode);
        return 0;
    }

    // Appends to entries without clearing it. If an inode cannot be read, the call fails with the
    // entries before it already added.
    int64_t list(const std::string& path, std::vector<ListedEntry>& entries) override {
        ext2_ino_t dir = 0;
        HOST_TRY(lookup_directory(path, dir));
        Listing listing{fs, {}};
        // With flags 0 the iteration skips unused entries, whose inode number is 0, so the numbers
        // collected are ones that entries really refer to.
        EXT2_TRY(ext2fs_dir_iterate2(fs, dir, 0, nullptr, collect_entry, &listing));
        for (const auto& [name, ino] : listing.names) {
            ext2_inode inode;
            EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
            entries.push_back({name, info_of(inode)});
        }
        return 0;
    }

    int64_t create(const std::string& path, CreateKind kind) override {
        return settled(create_entry(path, kind));
    }

    int64_t replace(const std::string& path, int fd) override {
        return settled(replace_content(path, fd));
    }

    int64_t remove(const std::string& path) override { return settled(remove_entry(path)); }

    int64_t rename(const std::string& path, const std::string& new_name) override {
        return settled(rename_entry(path, new_name));
    }

    int64_t set_owner_mode(const std::string& path, uint32_t uid, uint32_t gid,
                           uint32_t mode) override {
        return settled(change_owner_mode(path, uid, gid, mode));
    }

    int64_t read_into(const std::string& path, int fd) override {
        ext2_ino_t ino = 0;
        HOST_TRY(lookup(path, ino));
        ext2_file_t file;
        EXT2_TRY(ext2fs_file_open(fs, ino, 0, &file));
        // Kept in a variable rather than returned through HOST_TRY, so that the file is closed on
        // failure too. A failed copy is reported ahead of a failed close.
        const int64_t result = copy_out_of(file, fd);
        const errcode_t closed = ext2fs_file_close(file);
        if (result < 0) return result;
        return closed == 0 ? 0 : ext2_failure(closed);
    }

    int64_t flush() override {
        // ext2fs_close_free clears fs even when it fails, so this must be the last call on the
        // mount: the other methods use fs without checking it, and the destructor then has nothing
        // left to close.
        const errcode_t closed = ext2fs_close_free(&fs);
        return closed == 0 ? 0 : ext2_failure(closed);
    }

  private:
    ext2_filsys fs;

    // What a call wrote is on the image before it answers; a write that fails there fails
    // the call.
    int64_t settled(int64_t result) {
        // Runs after a failed result as well, because the call may have changed blocks before it
        // failed, for instance by releasing an inode. The call's own failure wins over the
        // cache's; a result of 0 with a failed write becomes that write's failure.
        const errcode_t code = settle_write_cache(fs->io);
        return result < 0 || code == 0 ? result : ext2_failure(code);
    }

    int64_t create_entry(const std::string& path, CreateKind kind) {
        std::string name;
        ext2_ino_t parent = 0;
        HOST_TRY(free_name(path, parent, name));
        if (kind == CreateKind::Directory) return make_directory(parent, name);
        ext2_ino_t ino = 0;
        // The inode is complete before it gets a name, so no entry ever refers to an unwritten
        // one. If linking fails, it has to be released, or it would stay allocated with no name.
        HOST_TRY(new_file_inode(parent, new_file_mode, 0, 0, ino));
        if (const int64_t linked = link_entry(parent, name, ino, EXT2_FT_REG_FILE); linked < 0) {
            release_inode(ino, false);
            return linked;
        }
        return 0;
    }

    // Writes the content to a new inode and touches the name only when all of it is written, so a
    // failed copy leaves the old file as it was. Until the swap both contents take up space, and
    // the partition must have room for the two.
    int64_t replace_content(const std::string& path, int fd) {
        std::string parent_path, name;
        split_parent(path, parent_path, name);
        if (name.empty()) return failure(ErrorKind::IsADirectory);
        ext2_ino_t parent = 0, old = 0;
        HOST_TRY(lookup_directory(parent_path, parent));
        ext2_inode old_inode{};
        const bool exists = find_entry(parent, name, old) == 0;
        if (exists) EXT2_TRY(ext2fs_read_inode(fs, old, &old_inode));
        if (exists && LINUX_S_ISDIR(old_inode.i_mode)) return failure(ErrorKind::IsADirectory);
        // The new content keeps what describes the old file, as an in-place write would.
        const bool keep = exists && LINUX_S_ISREG(old_inode.i_mode);
        const uint16_t mode = keep ? (old_inode.i_mode & permission_bits) : new_file_mode;
        ext2_ino_t ino = 0;
        HOST_TRY(new_file_inode(parent, mode, keep ? inode_uid(old_inode) : 0,
                                keep ? inode_gid(old_inode) : 0, ino));
        if (const int64_t written = write_content(ino, fd); written < 0) {
            release_inode(ino, false);
            return written;
        }
        // 0 is never a valid inode number, so it stands for "no old file".
        return swap_entry(parent, name, exists ? old : 0, ino);
    }

    int64_t remove_entry(const std::string& path) {
        std::string parent_path, name;
        split_parent(path, parent_path, name);
        if (name.empty()) return failure(ErrorKind::DiskInUse);
        ext2_ino_t parent = 0, ino = 0;
        HOST_TRY(lookup_directory(parent_path, parent));
        HOST_TRY(find_entry(parent, name, ino));
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        if (!LINUX_S_ISDIR(inode.i_mode)) {
            // Unlinking removes only the directory entry; the inode's link count is left to
            // drop_link.
            EXT2_TRY(ext2fs_unlink(fs, parent, name.c_str(), ino, 0));
            return drop_link(ino);
        }
        std::vector<ListedEntry> inside;
        HOST_TRY(list(path, inside));
        if (!inside.empty()) return failure(ErrorKind::DirectoryNotEmpty);
        EXT2_TRY(ext2fs_unlink(fs, parent, name.c_str(), ino, 0));
        HOST_TRY(adjust_links(parent, -1)); // the directory's ".." pointed at it
        // Released directly, not through drop_link: an empty directory normally has 2 links, its
        // entry in the parent and its own ".", so drop_link would only lower the count to 1 and
        // keep the inode.
        release_inode(ino, true);
        return 0;
    }

    int64_t rename_entry(const std::string& path, const std::string& new_name) {
        std::string parent_path, name;
        split_parent(path, parent_path, name);
        if (name.empty()) return failure(ErrorKind::DiskInUse);
        ext2_ino_t parent = 0, ino = 0, taken = 0;
        HOST_TRY(lookup_directory(parent_path, parent));
        HOST_TRY(find_entry(parent, name, ino));
        // Also refuses a rename to the same name, since the entry then finds itself.
        if (find_entry(parent, new_name, taken) == 0) return failure(ErrorKind::AlreadyExists);
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        // The new name is added before the old one goes, so a failure in between leaves the file
        // with two names rather than none. The link count ends where it began, and a directory's
        // ".." stays right because the parent is the same.
        HOST_TRY(link_entry(parent, new_name, ino, file_type_of(inode.i_mode)));
        EXT2_TRY(ext2fs_unlink(fs, parent, name.c_str(), ino, 0));
        return 0;
    }

    int64_t change_owner_mode(const std::string& path, uint32_t uid, uint32_t gid, uint32_t mode) {
        ext2_ino_t ino = 0;
        HOST_TRY(lookup(path, ino));
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        set_owner(inode, uid, gid);
        // Clears only the permission bits, so the file type in i_mode survives. mode is or-ed in
        // as it comes and must not hold bits outside permission_bits.
        inode.i_mode = static_cast<uint16_t>((inode.i_mode & ~permission_bits) | mode);
        inode.i_ctime = now_seconds();
        EXT2_TRY(ext2fs_write_inode(fs, ino, &inode));
        return 0;
    }

    static EntryInfo info_of(const ext2_inode& inode) {
        EntryInfo info;
        info.directory = LINUX_S_ISDIR(inode.i_mode);
        // Joins the low and high halves of the size, so files of 4 GiB and more show their full
        // length.
        info.size = EXT2_I_SIZE(&inode);
        info.mtime = inode.i_mtime;
        info.mode = inode.i_mode & permission_bits;
        info.uid = inode_uid(inode);
        info.gid = inode_gid(inode);
        return info;
    }

    // The inode stores each id as two 16-bit halves: uid 70000 becomes 4464 in i_uid and 1 in the
    // high half, as 65536 + 4464 = 70000.
    static void set_owner(ext2_inode& inode, uint32_t uid, uint32_t gid) {
        inode.i_uid = static_cast<uint16_t>(uid);
        ext2fs_set_i_uid_high(inode, static_cast<uint16_t>(uid >> 16));
        inode.i_gid = static_cast<uint16_t>(gid);
        ext2fs_set_i_gid_high(inode, static_cast<uint16_t>(gid >> 16));
    }

    int64_t lookup(const std::string& path, ext2_ino_t& ino) {
        ino = EXT2_ROOT_INO;
        if (path.empty()) return 0;
        // ext2fs_namei follows links in the middle of a path but not a link at its end, so the
        // caller gets the inode of the link itself.
        EXT2_TRY(ext2fs_namei(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, path.c_str(), &ino));
        return 0;
    }

    int64_t lookup_directory(const std::string& path, ext2_ino_t& ino) {
        HOST_TRY(lookup(path, ino));
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        return LINUX_S_ISDIR(inode.i_mode) ? 0 : failure(ErrorKind::NotADirectory);
    }

    // Looks for one name in one directory, without resolving a path; a missing name comes back as
    // NotFound.
    int64_t find_entry(ext2_ino_t dir, const std::string& name, ext2_ino_t& ino) {
        EXT2_TRY(
            ext2fs_lookup(fs, dir, name.c_str(), static_cast<int>(name.size()), nullptr, &ino));
        return 0;
    }

    // The parent directory of a name that is not taken yet.
    int64_t free_name(const std::string& path, ext2_ino_t& parent, std::string& name) {
        std::string parent_path;
        split_parent(path, parent_path, name);
        if (name.empty()) return failure(ErrorKind::AlreadyExists); // the mount point itself
        HOST_TRY(lookup_directory(parent_path, parent));
        ext2_ino_t taken = 0;
        if (find_entry(parent, name, taken) == 0) return failure(ErrorKind::AlreadyExists);
        return 0;
    }

    // A full directory block is not an error: the directory grows by a block.
    int64_t link_entry(ext2_ino_t dir, const std::string& name, ext2_ino_t ino, int type) {
        errcode_t code = ext2fs_link(fs, dir, name.c_str(), ino, type);
        if (code == EXT2_ET_DIR_NO_SPACE) {
            EXT2_TRY(ext2fs_expand_dir(fs, dir));
            // The block just added is empty, so one retry is enough.
            code = ext2fs_link(fs, dir, name.c_str(), ino, type);
        }
        EXT2_TRY(code);
        return 0;
    }

    int64_t make_directory(ext2_ino_t parent, const std::string& name) {
        // Inode 0 asks the library to allocate one. It also writes "." and ".." and raises the
        // parent's link count, which remove_entry lowers again.
        errcode_t code = ext2fs_mkdir(fs, parent, 0, name.c_str());
        if (code == EXT2_ET_DIR_NO_SPACE) {
            EXT2_TRY(ext2fs_expand_dir(fs, parent));
            code = ext2fs_mkdir(fs, parent, 0, name.c_str());
        }
        EXT2_TRY(code);
        return 0;
    }

    int64_t new_file_inode(ext2_ino_t parent, uint16_t mode, uint32_t uid, uint32_t gid,
                           ext2_ino_t& ino) {
        // This only finds a free number, searching from the parent's group. The number stays free
        // until ext2fs_inode_alloc_stats2 marks it used below, so a failed write in between leaves
        // nothing to release.
        EXT2_TRY(ext2fs_new_inode(fs, parent, LINUX_S_IFREG | mode, nullptr, &ino));
        ext2_inode inode{};
        inode.i_mode = static_cast<uint16_t>(LINUX_S_IFREG | mode);
        // Counts the name the caller is about to add, because ext2fs_link does not change the
        // count itself.
        inode.i_links_count = 1;
        inode.i_atime = inode.i_ctime = inode.i_mtime = now_seconds();
        set_owner(inode, uid, gid);
        EXT2_TRY(ext2fs_write_new_inode(fs, ino, &inode));
        ext2fs_inode_alloc_stats2(fs, ino, +1, 0);
        return 0;
    }

    // The inode and its blocks back to the free lists.
    void release_inode(ext2_ino_t ino, bool directory) {
        ext2_inode inode;
        if (ext2fs_read_inode(fs, ino, &inode) != 0) return;    // nothing readable to free
        (void)ext2fs_punch(fs, ino, &inode, nullptr, 0, ~0ULL); // blocks it cannot free stay used
        // No links and a deletion time are how ext2 marks an inode as deleted.
        inode.i_links_count = 0;
        inode.i_dtime = now_seconds();
        (void)ext2fs_write_inode(fs, ino, &inode); // the bitmap below is what frees it
        // The last argument also takes a directory off its group's count of directories.
        ext2fs_inode_alloc_stats2(fs, ino, -1, directory ? 1 : 0);
    }

    int64_t adjust_links(ext2_ino_t ino, int change) {
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        inode.i_links_count = static_cast<uint16_t>(inode.i_links_count + change);
        inode.i_ctime = now_seconds();
        EXT2_TRY(ext2fs_write_inode(fs, ino, &inode));
        return 0;
    }

    // Call it after the name is unlinked, and not for directories. With 2 links the count drops to
    // 1 and the other name keeps the content; with 1 the inode and its blocks are freed.
    int64_t drop_link(ext2_ino_t ino) {
        ext2_inode inode;
        EXT2_TRY(ext2fs_read_inode(fs, ino, &inode));
        if (inode.i_links_count > 1) return adjust_links(ino, -1);
        release_inode(ino, false);
        return 0;
    }

    // The new inode takes the name; the old one, if any, loses it.
    int64_t swap_entry(ext2_ino_t parent, const std::string& name, ext2_ino_t old, ext2_ino_t ino) {
        // From here on the new inode belongs to this method, which releases it on each failure
        // before the name is linked. The old entry goes first, as the directory would otherwise
        // hold the name twice.
        if (old != 0) {
            if (const errcode_t code = ext2fs_unlink(fs, parent, name.c_str(), old, 0); code) {
                release_inode(ino, false);
                return ext2_failure(code);
            }
        }
        if (const int64_t linked = link_entry(parent, name, ino, EXT2_FT_REG_FILE); linked < 0) {
            release_inode(ino, false);
            // Put the old file back under its name: the write failed, nothing is replaced.
            if (old != 0) (void)link_entry(parent, name, old, EXT2_FT_REG_FILE);
            return linked;
        }
        // The old inode is given up only once the new one has the name; until then it is needed to
        // undo the swap.
        return old != 0 ? drop_link(old) : 0;
    }

    int64_t write_content(ext2_ino_t ino, int fd) {
        ext2_file_t file;
        EXT2_TRY(ext2fs_file_open(fs, ino, EXT2_FILE_WRITE, &file));
        const int64_t result = copy_into(file, fd);
        // Closing writes out the block the library still buffers, so a failure here means that
        // content was lost and must fail the call.
        const errcode_t closed = ext2fs_file_close(file);
        if (result < 0) return result;
        return closed == 0 ? 0 : ext2_failure(closed);
    }

    // The content is mapped rather than read: libext2fs copies it into its blocks anyway.
    static int64_t copy_into(ext2_file_t file, int fd) {
        struct stat st;
        if (fstat(fd, &st) != 0) return errno_failure(errno);
        const size_t size = static_cast<size_t>(st.st_size);
        // mmap refuses a length of 0; the new inode already has size 0, so empty content needs no
        // write.
        if (size == 0) return 0;
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) return errno_failure(errno);
        int64_t result = 0;
        for (size_t at = 0; at < size && result == 0;) {
            // The library takes the count as an unsigned int, so large content goes in pieces of
            // at most 1 GiB: 2.5 GiB is written as 1, 1 and 0.5.
            const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - at, 1u << 30));
            unsigned int written = 0;
            const errcode_t code =
                ext2fs_file_write(file, static_cast<char*>(mapped) + at, piece, &written);
            // A short write that comes without a code is taken for a full partition. Either
            // failure ends the loop through result, and the mapping is still released.
            if (code != 0)
                result = ext2_failure(code);
            else if (written != piece)
                result = failure(ErrorKind::NoSpaceLeft);
            at += piece;
        }
        (void)munmap(mapped, size); // a mapping of our own: nothing to report
        return result;
    }

    static int64_t copy_out_of(ext2_file_t file, int fd) {
        // One buffer shared by all mounts, which keeps it off the stack; two copies must not run
        // at the same time.
        static char chunk[chunk_bytes];
        for (;;) {
            unsigned int got = 0;
            EXT2_TRY(ext2fs_file_read(file, chunk, sizeof chunk, &got));
            if (got == 0) return 0;
            HOST_TRY(write_all(fd, chunk, got));
        }
    }
};

} // namespace

std::unique_ptr<MountedFileSystem> open_ext3(const std::string& image, uint64_t offset,
                                             int64_t& result) {
    // The offset is in bytes: a partition at sector 2048 of 512 bytes gives "offset=1048576". The
    // write cache reads the same option to place its write-back hints.
    const std::string options = "offset=" + std::to_string(offset);
    ext2_filsys fs = nullptr;
    errcode_t code = ext2fs_open2(image.c_str(), options.c_str(), EXT2_FLAG_RW | EXT2_FLAG_64BITS,
                                  0, 0, write_cache_io_manager(), &fs);
    // Opening does not load the block and inode bitmaps, and nothing can be allocated or freed
    // without them.
    if (code == 0) code = ext2fs_read_bitmaps(fs);
    // A journal that still holds transactions would need replaying before any write.
    if (code == 0 && ext2fs_has_feature_journal_needs_recovery(fs->super)) {
        // Reported as FileSystemCorrupt, and the image is not mounted.
        code = EXT2_ET_CORRUPT_SUPERBLOCK;
    }
    if (code != 0) {
        if (fs != nullptr) (void)ext2fs_close_free(&fs); // a failed open has nothing to keep
        result = ext2_failure(code);
        return nullptr;
    }
    result = 0;
    // The mount now owns fs. A null return always comes with a negative result, a mount with 0.
    return std::make_unique<Ext3Mount>(fs);
}

} // namespace host
