// The install sequence: refusals before the unmount, failed steps after it.
#include "installer/driver.h"

#include "installer/accounts.h"
#include "installer/boot_code.h"
#include "installer/disk_list.h"
#include "installer/ext3.h"
#include "installer/fat32.h"
#include "installer/gpt.h"
#include "installer/questions.h"
#include "installer/random_source.h"
#include "installer/settings.h"
#include "installer/system_copy.h"
#include "installer/target_disk.h"
#include "runtime/console.h"
#include "runtime/console_input.h"
#include "runtime/count_of.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"

namespace {

// ---- Refusals: before the unmount, nothing has changed ----------------------------------

enum class Refusal : uint8_t {
    // The values index refusal_texts, so a new refusal needs its text at the same position, and
    // TooSmall has to stay last for the count check below.
    BootCodeWrongSize,
    BootCodeMissing,
    CantListDisks,
    NoSuchDisk,
    ReadOnly,
    TooSmall,
};

constexpr Text refusal_texts[] = {
    "the BIOS boot code in /system has the wrong size, nothing was written",
    "the BIOS boot code (/system/bios-*.bin) is missing, nothing was written",
    "can't list the disks",
    "no such disk, see 'disks' on the Halvex system",
    "that disk is read-only",
    // The threshold is 200 MiB: the refusal names the size the check really uses.
    "that disk is smaller than 200 MB",
};
static_assert(count_of(refusal_texts) == count_through(Refusal::TooSmall));

// In 512-byte sectors: 409600 x 512 = 209,715,200 bytes. A disk of exactly this size is accepted.
constexpr uint64_t disk_sectors_min = 409600; // 200 MiB
constexpr uint64_t sectors_per_mb = 2048;

// Returns the program's exit status, so that a check can print its message and leave in one return
// statement.
int32_t refuse(Refusal refusal) {
    console_print("install: ");
    console_print(refusal_texts[static_cast<uint8_t>(refusal)]);
    console_print("\n");
    return 1;
}

// ---- Steps: from the first sector written on --------------------------------------------

enum class Step : uint8_t { PartitionTable, EfiPartition, Root, Mounting, Copying };

// One row per Step, in the order of the enum.
struct StepTexts {
    Text announcement; // printed before the step; the progress dots follow it
    Text failure;      // what was being done, when the step fails
};

constexpr StepTexts step_texts[] = {
    {"partitioning", "writing the partition table"},
    {"\nformatting the EFI partition (FAT32)", "formatting"},
    {"\nformatting the root (ext3)", "formatting the root"},
    {"\n", "mounting the new partitions"},
    {"copying\n", ""}, // the copy and the accounts name their own failed steps
};
static_assert(count_of(step_texts) == count_through(Step::Copying));

constexpr uint64_t root_partition = 2;
constexpr uint64_t esp_partition = 1;
constexpr Text target_root = "/target";
constexpr Text target_boot = "/target/boot";

void announce(Step step) {
    console_print(step_texts[static_cast<uint8_t>(step)].announcement);
}

int32_t step_failed(Text step_text, ErrorKind kind) {
    console_print("\ninstall: ");
    console_print(step_text);
    console_print(" failed: ");
    console_print(error_message(kind));
    // Run again onto the same disk, a system that does not fit would fail the same way.
    console_print(kind == ErrorKind::NoSpaceLeft
                      ? Text("\nthe disk is in an unknown state now, and the system does not fit "
                             "on it: run install again onto a larger disk\n")
                      : Text("\nthe disk is in an unknown state now, run install again\n"));
    return 1;
}

// For the steps whose failure text is in the table. Copying has an empty one and must use the
// overload above.
int32_t step_failed(Step step, ErrorKind kind) {
    return step_failed(step_texts[static_cast<uint8_t>(step)].failure, kind);
}

// ---- The run's static storage -------------------------------------------------------------

BootCode boot_code;
// The name and description of the chosen DiskEntry point into this buffer, so it has to stay
// unchanged for as long as the entry is used.
uint8_t disk_list[list_disks_bytes];

// The three answers, kept for the whole run: the accounts step takes them.
struct Answers {
    char root_password[password_bytes];
    char user_name[user_name_bytes];
    char user_password[password_bytes];
    Text root_password_text;
    Text user_name_text;
    Text user_password_text;
};
Answers answers{}; // braces: constant-initialised, no constructor runs at start

// Finds the disk and checks it: 0 (go on) or the refusal's status.
int32_t choose_disk(Text name, TargetDisk& target, DiskEntry& entry) {
    // The checks run from the list to the single disk: entry holds nothing useful until find_disk
    // has matched. target is filled only after the last check, so a refusal leaves it as the
    // caller made it.
    __builtin_memset(disk_list, 0, sizeof disk_list);
    const Result<uint64_t> listed = kernel::list_disks(disk_list, sizeof disk_list);
    if (!listed.ok()) return refuse(Refusal::CantListDisks);
    const Text list = utf8_prefix(disk_list, listed.value);
    uint64_t number = 0;
    if (!find_disk(list, name, entry, number)) return refuse(Refusal::NoSuchDisk);
    if (!entry.writable) return refuse(Refusal::ReadOnly);
    if (entry.sectors < disk_sectors_min) return refuse(Refusal::TooSmall);
    target = TargetDisk{name, number, entry.sectors, 0};
    return 0;
}

void show_disk(const DiskEntry& entry) {
    console_print("target: ");
    console_print_visible(entry.name);
    console_print(", ");
    console_print_visible(entry.description);
    console_print(", ");
    print_decimal(entry.sectors / sectors_per_mb);
    console_print(" MB");
    console_print(entry.mounted ? Text(", has mounted file systems (they are unmounted first)\n")
                                : Text("\n"));
}

constexpr Text cancelled_line = "cancelled, nothing was written\n";
// What an interrupted run leaves, before and after the disk is changed.
constexpr Text interrupted_before_writing = "install: interrupted, nothing was written";
constexpr Text interrupted_while_writing =
    "install: interrupted, the disk is in an unknown state now, run install again";

// False when a question was cancelled.
bool ask_questions() {
    const Answer root_password = ask_password("root", answers.root_password);
    if (root_password.cancelled) return false;
    const Answer user_name = ask_user_name(answers.user_name);
    if (user_name.cancelled) return false;
    const Answer user_password = ask_password(user_name.text, answers.user_password);
    if (user_password.cancelled) return false;
    answers.root_password_text = root_password.text;
    answers.user_name_text = user_name.text;
    answers.user_password_text = user_password.text;
    return true;
}

int32_t unmount(const TargetDisk& target) {
    const Result<uint64_t> unmounted = kernel::disk_unmount(target.disk);
    if (unmounted.ok()) return 0;
    console_print("install: ");
    console_print_visible(target.name);
    console_print(unmounted.error == ErrorKind::DiskInUse
                      ? Text(" holds the running system, it can't be installed onto")
                      : Text(": can't unmount it"));
    console_print(", nothing was written\n");
    return 1;
}

// The root goes first: /target/boot lies inside it, so the EFI partition has no place to be
// mounted until the root is there.
ErrorKind mount_new_partitions(const TargetDisk& target) {
    TRY(kernel::mount(target.disk, root_partition, target_root));
    TRY(kernel::mount(target.disk, esp_partition, target_boot));
    return no_error;
}

// uuid lives only in this call, which is enough because format_ext3 uses the bytes before it
// returns. The one time value becomes the time stamp of the superblocks and of the first inodes.
ErrorKind format_root(TargetDisk& target, RandomSource& random) {
    const Guid uuid = new_guid(random);
    const uint32_t now = kernel::clock_seconds();
    return format_ext3(target, root_first_sector, root_partition_sectors(target.sectors),
                       uuid.bytes, now);
}

// The writing steps, in order; 1 after the first that fails.
int32_t write_disk(TargetDisk& target) {
    RandomSource random = seeded_random_source(kernel::clock_ticks());
    announce(Step::PartitionTable);
    if (const ErrorKind e = write_partition_table(target, boot_code, random); e != no_error) {
        return step_failed(Step::PartitionTable, e);
    }
    announce(Step::EfiPartition);
    if (const ErrorKind e = format_fat32(target, random); e != no_error) {
        return step_failed(Step::EfiPartition, e);
    }
    announce(Step::Root);
    if (const ErrorKind e = format_root(target, random); e != no_error) {
        return step_failed(Step::Root, e);
    }
    announce(Step::Mounting);
    if (const ErrorKind e = mount_new_partitions(target); e != no_error) {
        return step_failed(Step::Mounting, e);
    }
    announce(Step::Copying);
    const CopyOutcome copied = copy_system();
    if (copied.error.kind != no_error) return step_failed(copied.error.step, copied.error.kind);
    const StepError accounts = create_users(answers.root_password_text, answers.user_name_text,
                                            answers.user_password_text);
    if (accounts.kind != no_error) return step_failed(accounts.step, accounts.kind);
    print_decimal(copied.files);
    console_print(" files installed on ");
    console_print_visible(target.name);
    console_print(". Remove the installation medium and reboot; the disk boots on BIOS and UEFI "
                  "machines.\n");
    return 0;
}

} // namespace

int32_t run_install(Text disk_name) {
    if (is_option(disk_name)) return refuse_option(install_settings, disk_name);
    watch_for_interrupt(interrupted_before_writing);
    switch (load_boot_code(boot_code)) {
    case BootCodeLoad::Loaded:
        break;
    case BootCodeLoad::WrongSize:
        return refuse(Refusal::BootCodeWrongSize);
    case BootCodeLoad::Missing:
        return refuse(Refusal::BootCodeMissing);
    }
    TargetDisk target{};
    DiskEntry entry{};
    if (const int32_t refused = choose_disk(disk_name, target, entry); refused != 0) return refused;
    // A disk without mounted file systems has nothing to unmount, so the kernel can say at
    // once, before any question, whether it holds the running system. A mounted one is
    // unmounted only after the last answer.
    if (!entry.mounted) {
        if (const int32_t refused = unmount(target); refused != 0) return refused;
    }
    show_disk(entry);
    if (!confirm_erase(disk_name) || !ask_questions()) {
        console_print(cancelled_line);
        return 1;
    }
    if (entry.mounted) {
        if (const int32_t refused = unmount(target); refused != 0) return refused;
    }
    watch_for_interrupt(interrupted_while_writing);
    return write_disk(target);
}
