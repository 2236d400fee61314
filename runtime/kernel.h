// The one boundary between program code and the world: numbered kernel calls
// (runtime/kernel_call.h). The typed wrappers below are their callers in program code; each
// passes texts as pointer and length, never zero-terminated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/error.h"
#include "runtime/kernel_call.h"
#include "runtime/text.h"

inline constexpr size_t console_write_bytes = 4096;
inline constexpr size_t list_dir_bytes = 4096;
// A listing buffer that holds a directory of 20,000 entries whatever their names: a line
// is at most a kind, two numbers of 20 digits, three blanks, a name of 64 characters of
// four bytes each and a line feed.
inline constexpr size_t listing_line_bytes_max = 1 + 3 * 1 + 2 * 20 + 64 * 4 + 1;
inline constexpr size_t listing_entries_min = 20000;
inline constexpr size_t large_listing_bytes = 6 << 20;
static_assert(large_listing_bytes >= listing_entries_min * listing_line_bytes_max);
inline constexpr size_t list_disks_bytes = 2048;
inline constexpr size_t stat_bytes = 256;
inline constexpr size_t hash_password_bytes = 256;
inline constexpr size_t sector_bytes = 512;
inline constexpr size_t bios_boot_bytes = 12728;
inline constexpr size_t failure_reason_bytes = 256;

enum class CreateKind : uint64_t { File = 0, Directory = 1 };
enum class OpenMode : uint64_t { Read = 0, Write = 1 };
enum class Commit : uint64_t { Abandon = 0, Keep = 1 };

namespace kernel {

[[noreturn]] void exit(int32_t status);
void console_write(Text text);
uint64_t clock_ticks();
uint32_t clock_seconds();
uint8_t console_read_byte();
bool console_pending();
uint64_t console_size();

Result<uint64_t> read_file(Text path, uint8_t* buffer, size_t capacity);
Result<uint64_t> list_dir(Text path, uint8_t* buffer, size_t capacity);
Result<uint64_t> create(Text path, CreateKind kind);
Result<uint64_t> write_file(Text path, const uint8_t* data, size_t length);
Result<uint64_t> remove(Text path);
Result<uint64_t> rename(Text old_path, Text new_name);
Result<uint64_t> stat(Text path, uint8_t* buffer, size_t capacity);
Result<uint64_t> set_owner_mode(Text path, uint32_t uid, uint32_t gid, uint32_t mode);

Result<uint64_t> open(Text path, OpenMode mode);
Result<uint64_t> read(uint64_t handle, uint8_t* buffer, size_t capacity);
Result<uint64_t> write(uint64_t handle, const uint8_t* data, size_t length);
Result<uint64_t> file_size(uint64_t handle);
Result<uint64_t> close(uint64_t handle, Commit commit);

Result<uint64_t> list_disks(uint8_t* buffer, size_t capacity);
Result<uint64_t> disk_write_sector(uint64_t disk, uint64_t sector, const uint8_t* data);
Result<uint64_t> mount(uint64_t disk, uint64_t partition, Text path);
Result<uint64_t> disk_unmount(uint64_t disk);
Result<uint64_t> bios_boot_write(Text root, const uint8_t* data, size_t length);

Result<uint64_t> net_resolve(Text host);
Result<uint64_t> net_connect(uint32_t address, uint16_t port);
Result<uint64_t> net_send(uint64_t connection, const uint8_t* data, size_t length);
Result<uint64_t> net_receive(uint64_t connection, uint8_t* buffer, size_t capacity,
                             uint64_t timeout_ms);
void net_close(uint64_t connection);

Result<uint64_t> hash_password(Text password, uint8_t* buffer, size_t capacity);

// Why the program's latest call failed when its kind cannot say it all (the host kernel
// refuses a write to the Linux machine's own system directories, say), as the kernel puts
// it; empty when it says nothing more. Only the host kernel has the call: from any other
// kernel the text is empty. It must be the very next call after the failed one, since
// every other call forgets the reason. The text lies in `buffer`.
Text failure_reason(uint8_t* buffer, size_t capacity);

} // namespace kernel
