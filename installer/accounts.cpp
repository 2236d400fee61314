// Accounts: each password is hashed by the kernel and only its stored form is written;
// both homes exist before the account file is written, and the account file before the
// group file.
#include "installer/accounts.h"

#include "runtime/count_of.h"
#include "runtime/kernel.h"

namespace {

// Each value is also the index of its text in account_step_texts, so both lists keep the same
// order and a new step needs its text at the same position.
enum class AccountStep : uint8_t {
    Hashing,
    CreatingHome,
    GivingHome,
    WritingUsers,
    ProtectingUsers,
    WritingGroups,
    ProtectingGroups,
};

constexpr Text account_step_texts[] = {
    "hashing a password",        "creating a home",          "giving a home to its user",
    "writing /system/users",     "protecting /system/users", "writing /system/groups",
    "protecting /system/groups",
};
static_assert(count_of(account_step_texts) == count_through(AccountStep::ProtectingGroups));

// The new system's root while it is mounted for the install. Homes are created below it, but the
// account file records them without it: /target/user/ann during the install is /user/ann in the
// file.
constexpr Text target_root = "/target";
constexpr Text homes = "/user/";
constexpr Text users_path = "/target/system/users";
constexpr Text groups_path = "/target/system/groups";
constexpr Text admin_group_line = "admin:10:";
constexpr uint32_t home_mode = 0700;
constexpr uint32_t users_mode = 0600;
constexpr uint32_t groups_mode = 0644;
constexpr uint32_t root_uid = 0;
// Room for target_root (7 bytes) in front of a home of at most home_path_bytes (64), 71 in all.
constexpr size_t target_home_bytes = 128;

// Both account lines are collected here and written to disk in one go; only the first length bytes
// count.
struct UsersFile {
    char bytes[users_file_bytes];
    size_t length;
};

UsersFile users_file;
uint8_t stored_form[hash_password_bytes];

StepError failed(AccountStep step, ErrorKind kind) {
    return {account_step_texts[static_cast<uint8_t>(step)], kind};
}

constexpr StepError succeeded = {"", no_error};

// The account file's fields are separated by ":" and its lines by "\n": a stored form
// that holds either would break its line or forge another account's, so it is refused
// rather than written.
bool fits_a_field(Text form) {
    return find_byte(form, ':') == form.length && find_byte(form, '\n') == form.length;
}

// The returned text lies in stored_form, which the next call overwrites, so the caller has to use
// it before hashing another password.
Result<Text> hash(Text password) {
    __builtin_memset(stored_form, 0, sizeof stored_form);
    const uint64_t length = TRY(kernel::hash_password(password, stored_form, sizeof stored_form));
    const Text form = utf8_prefix(stored_form, length);
    if (!fits_a_field(form)) return ErrorKind::InvalidArgument;
    return form;
}

// Adds one line such as ann:1000:1000:/user/ann:form. The uid text appears twice because the
// account's own group has the same number.
void append_line(const UserRecord& record, Text home, Text form) {
    const Text line[] = {record.name, ":", record.uid_text, ":", record.uid_text, ":", home, ":",
                         form,        "\n"};
    const Text written =
        join_into(users_file.bytes + users_file.length, users_file_bytes - users_file.length, line);
    users_file.length += written.length;
}

// Hashing comes first, so a password that fails there leaves no home behind for its account. The
// line goes only into memory here; a later failure in this function keeps it from reaching the
// disk.
StepError add_account(const UserRecord& record) {
    const Result<Text> form = hash(record.password);
    if (!form.ok()) return failed(AccountStep::Hashing, form.error);
    char home_buffer[home_path_bytes];
    const Text home = join_into(home_buffer, sizeof home_buffer, {homes, record.name});
    append_line(record, home, form.value);
    char target_buffer[target_home_bytes];
    const Text target_home = join_into(target_buffer, sizeof target_buffer, {target_root, home});
    const Result<uint64_t> made = kernel::create(target_home, CreateKind::Directory);
    if (!made.ok()) return failed(AccountStep::CreatingHome, made.error);
    const Result<uint64_t> given =
        kernel::set_owner_mode(target_home, record.uid, record.uid, home_mode);
    if (!given.ok()) return failed(AccountStep::GivingHome, given.error);
    return succeeded;
}

// The caller passes both steps so that a failure names the file and whether writing or protecting
// it went wrong.
StepError write_protected(Text path, const uint8_t* data, size_t length, uint32_t mode,
                          AccountStep writing, AccountStep protecting) {
    const Result<uint64_t> written = kernel::write_file(path, data, length);
    if (!written.ok()) return failed(writing, written.error);
    const Result<uint64_t> guarded = kernel::set_owner_mode(path, root_uid, root_uid, mode);
    if (!guarded.ok()) return failed(protecting, guarded.error);
    return succeeded;
}

} // namespace

StepError create_users(Text root_password, Text user_name, Text user_password) {
    const UserRecord records[] = {
        {"root", "0", 0, root_password},
        {user_name, "1000", 1000, user_password},
    };
    // Starts over, since append_line adds after whatever an earlier call left in the static
    // buffer.
    users_file.length = 0;
    for (const UserRecord& record : records) {
        if (const StepError e = add_account(record); e.kind != no_error) return e;
    }
    const StepError users = write_protected(
        users_path, reinterpret_cast<const uint8_t*>(users_file.bytes), users_file.length,
        users_mode, AccountStep::WritingUsers, AccountStep::ProtectingUsers);
    if (users.kind != no_error) return users;
    char groups[groups_file_bytes];
    // For a user ann the whole file is the line admin:10:ann; root is not listed.
    const Text group_line = join_into(groups, sizeof groups, {admin_group_line, user_name, "\n"});
    return write_protected(groups_path, reinterpret_cast<const uint8_t*>(group_line.data),
                           group_line.length, groups_mode, AccountStep::WritingGroups,
                           AccountStep::ProtectingGroups);
}
