// The kernel contract's cases. Each one sets up what it needs inside its own directory
// through the calls themselves, makes the call under test and writes what it saw: "ok"
// and the value, or the kind's name, then anything the case looks at afterwards. Texts a
// kernel is free to choose (modification times, a directory's size, the stored form of a
// password) are left out of the answers.
#include "tests/programs/contract/kernel_contract.h"

#include "runtime/console.h"
#include "runtime/count_of.h"
#include "runtime/error_names.h"
#include "runtime/kernel.h"

namespace {

// ---- Answers -------------------------------------------------------------------------

void add(ContractAnswer& answer, Text text) {
    for (size_t i = 0; i < text.length && answer.length < contract_answer_bytes; i++) {
        answer.bytes[answer.length++] = text.data[i];
    }
}

void add_decimal(ContractAnswer& answer, uint64_t value) {
    char digits[decimal_bytes];
    add(answer, format_decimal(value, digits));
}

void add_kind(ContractAnswer& answer, ErrorKind kind) {
    const size_t index = static_cast<size_t>(kind);
    add(answer, index < count_of(error_kind_names) ? error_kind_names[index] : Text("?"));
}

// "ok N" or the kind's name.
void add_result(ContractAnswer& answer, const Result<uint64_t>& result) {
    if (!result.ok()) return add_kind(answer, result.error);
    add(answer, "ok ");
    add_decimal(answer, result.value);
}

// "ok" or the kind's name, for calls whose value is not part of the contract.
void add_done(ContractAnswer& answer, const Result<uint64_t>& result) {
    if (!result.ok()) return add_kind(answer, result.error);
    add(answer, "ok");
}

// ---- Paths inside the case's directory ------------------------------------------------

char case_directory_bytes[16];
Text case_directory;

constexpr size_t path_buffers = 8;
constexpr size_t contract_path_bytes = 320;
char path_bytes[path_buffers][contract_path_bytes];
size_t next_path;

// "/kN/" + relative, or the case's directory itself for ""; each call uses the next of a
// few buffers, so one expression can hold several paths.
Text at(Text relative) {
    if (relative.empty()) return case_directory;
    char* buffer = path_bytes[next_path++ % path_buffers];
    return join_into(buffer, contract_path_bytes, {case_directory, "/", relative});
}

const uint8_t* bytes_of(Text text) {
    return reinterpret_cast<const uint8_t*>(text.data);
}

void put(Text relative, Text content) {
    (void)kernel::write_file(at(relative), bytes_of(content), content.length); // checked by reads
}

void make_dir(Text relative) {
    (void)kernel::create(at(relative), CreateKind::Directory); // checked by listings
}

// "; " then the file's content in brackets, or the kind its read gives.
void add_content(ContractAnswer& answer, Text relative) {
    uint8_t buffer[256];
    const Result<uint64_t> read = kernel::read_file(at(relative), buffer, sizeof buffer);
    add(answer, "; ");
    if (!read.ok()) return add_kind(answer, read.error);
    add(answer, "[");
    add(answer, text_of(buffer, read.value));
    add(answer, "]");
}

// The lines of a listing with what every kernel must give: kind and name, and the size
// of a file. "kind size mtime name" becomes "f 3 name" or "d name".
void add_entries(ContractAnswer& answer, Text listing) {
    LineSplitter lines = split_lines(listing);
    Text line;
    bool first = true;
    while (lines.next(line)) {
        Text fields[4];
        if (!first) add(answer, ", ");
        first = false;
        if (split_fields(line, ' ', fields, 4) != 4) {
            add(answer, "malformed");
            continue;
        }
        add(answer, fields[0]);
        add(answer, " ");
        if (text_equal(fields[0], "f")) {
            add(answer, fields[1]);
            add(answer, " ");
        }
        add(answer, fields[3]);
    }
}

// "; " then the directory's entries in brackets, or the kind its listing gives.
void add_listing(ContractAnswer& answer, Text relative) {
    uint8_t buffer[list_dir_bytes];
    const Result<uint64_t> listed = kernel::list_dir(at(relative), buffer, sizeof buffer);
    add(answer, "; ");
    if (!listed.ok()) return add_kind(answer, listed.error);
    add(answer, "[");
    add_entries(answer, text_of(buffer, listed.value));
    add(answer, "]");
}

// ---- Whole-file calls ----------------------------------------------------------------

void read_file_of_a_written_file(ContractAnswer& answer) {
    put("a", "abc");
    uint8_t buffer[16];
    const Result<uint64_t> read = kernel::read_file(at("a"), buffer, sizeof buffer);
    add_result(answer, read);
    if (read.ok()) {
        add(answer, " ");
        add(answer, text_of(buffer, read.value));
    }
}

void read_file_into_a_buffer_of_exactly_its_size(ContractAnswer& answer) {
    put("a", "abcd");
    uint8_t buffer[4];
    add_result(answer, kernel::read_file(at("a"), buffer, sizeof buffer));
}

void read_file_longer_than_the_buffer(ContractAnswer& answer) {
    put("a", "abcde");
    uint8_t buffer[4];
    add_result(answer, kernel::read_file(at("a"), buffer, sizeof buffer));
}

void read_file_of_what_is_not_a_file(ContractAnswer& answer) {
    put("f", "x");
    make_dir("d");
    uint8_t buffer[16];
    add_result(answer, kernel::read_file(at("missing"), buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::read_file(at("d"), buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::read_file(at("f/x"), buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::read_file(at("missing/x"), buffer, sizeof buffer));
}

void write_file_creates_and_gives_the_length(ContractAnswer& answer) {
    add_result(answer, kernel::write_file(at("a"), bytes_of("hello"), 5));
    add_content(answer, "a");
}

void write_file_replaces_the_whole_content(ContractAnswer& answer) {
    put("a", "a longer content");
    add_result(answer, kernel::write_file(at("a"), bytes_of("new"), 3));
    add_content(answer, "a");
}

void write_file_where_no_file_can_be(ContractAnswer& answer) {
    put("f", "x");
    make_dir("d");
    add_result(answer, kernel::write_file(at("d"), bytes_of("new"), 3));
    add(answer, ", ");
    add_result(answer, kernel::write_file(at("missing/a"), bytes_of("new"), 3));
    add(answer, ", ");
    add_result(answer, kernel::write_file(at("f/a"), bytes_of("new"), 3));
    add_listing(answer, "d");
    add_content(answer, "f");
}

void create_a_file_and_a_directory(ContractAnswer& answer) {
    add_result(answer, kernel::create(at("f"), CreateKind::File));
    add(answer, ", ");
    add_result(answer, kernel::create(at("d"), CreateKind::Directory));
    add_listing(answer, "");
}

void create_onto_a_taken_name(ContractAnswer& answer) {
    put("f", "x");
    make_dir("d");
    add_result(answer, kernel::create(at("f"), CreateKind::File));
    add(answer, ", ");
    add_result(answer, kernel::create(at("f"), CreateKind::Directory));
    add(answer, ", ");
    add_result(answer, kernel::create(at("d"), CreateKind::File));
    add_content(answer, "f");
}

void create_where_the_parent_is_missing_or_a_file(ContractAnswer& answer) {
    put("f", "x");
    add_result(answer, kernel::create(at("missing/a"), CreateKind::File));
    add(answer, ", ");
    add_result(answer, kernel::create(at("f/a"), CreateKind::Directory));
    add(answer, ", ");
    add_result(answer, kernel::create(at("a"), static_cast<CreateKind>(2)));
    add_listing(answer, "");
}

void list_dir_sorts_by_name(ContractAnswer& answer) {
    put("b", "12");
    make_dir("c");
    put("a", "");
    make_dir("a-dir");
    make_dir("empty");
    add_listing(answer, "");
    add_listing(answer, "empty");
}

void list_dir_of_what_is_not_a_directory(ContractAnswer& answer) {
    put("f", "x");
    uint8_t buffer[64];
    add_result(answer, kernel::list_dir(at("missing"), buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::list_dir(at("f"), buffer, sizeof buffer));
}

// A listing too long for the buffer fails, and the buffer holds the whole lines that fit
// (a zero byte ends what was written, the listing itself has none).
void list_dir_into_a_buffer_too_small(ContractAnswer& answer) {
    put("a", "1");
    put("b", "22");
    put("c", "333");
    uint8_t buffer[list_dir_bytes] = {};
    uint8_t small[64] = {};
    const Result<uint64_t> whole = kernel::list_dir(at(""), buffer, sizeof buffer);
    // Room for the first line and a half of the second.
    const size_t first_line = find_byte(text_of(buffer, whole.value), '\n') + 1;
    const size_t room = first_line + (whole.value - first_line) / 4;
    add_result(answer, kernel::list_dir(at(""), small, room < sizeof small ? room : sizeof small));
    size_t written = 0;
    while (written < sizeof small && small[written] != 0) written++;
    add(answer, "; [");
    add_entries(answer, text_of(small, written));
    add(answer, "]");
}

void stat_of_a_file_and_a_directory(ContractAnswer& answer) {
    put("f", "abc");
    make_dir("d");
    const Text names[] = {"f", "d", "missing"};
    for (const Text name : names) {
        uint8_t buffer[stat_bytes];
        const Result<uint64_t> got = kernel::stat(at(name), buffer, sizeof buffer);
        if (name.data != names[0].data) add(answer, ", ");
        if (!got.ok()) {
            add_kind(answer, got.error);
            continue;
        }
        Text fields[6];
        if (split_fields(text_of(buffer, got.value), ' ', fields, 6) != 6) {
            add(answer, "malformed");
            continue;
        }
        add(answer, fields[0]);
        if (text_equal(fields[0], "f")) {
            add(answer, " ");
            add(answer, fields[1]);
        }
    }
}

void remove_files_and_directories(ContractAnswer& answer) {
    put("f", "x");
    make_dir("empty");
    make_dir("full");
    put("full/a", "y");
    add_result(answer, kernel::remove(at("f")));
    add(answer, ", ");
    add_result(answer, kernel::remove(at("empty")));
    add(answer, ", ");
    add_result(answer, kernel::remove(at("full")));
    add(answer, ", ");
    add_result(answer, kernel::remove(at("missing")));
    add(answer, ", ");
    add_result(answer, kernel::remove("/"));
    add_listing(answer, "");
}

void rename_a_file(ContractAnswer& answer) {
    put("a", "one");
    add_result(answer, kernel::rename(at("a"), "b"));
    add_listing(answer, "");
    add_content(answer, "b");
}

void rename_onto_a_taken_name(ContractAnswer& answer) {
    put("a", "one");
    put("b", "two");
    make_dir("d");
    add_result(answer, kernel::rename(at("a"), "b"));
    add(answer, ", ");
    add_result(answer, kernel::rename(at("a"), "d"));
    add_content(answer, "a");
    add_content(answer, "b");
}

void rename_a_directory(ContractAnswer& answer) {
    make_dir("d");
    put("d/a", "inside");
    add_result(answer, kernel::rename(at("d"), "e"));
    add_listing(answer, "");
    add_content(answer, "e/a");
}

void rename_to_a_name_that_breaks_the_rule(ContractAnswer& answer) {
    put("a", "one");
    const Text bad_names[] = {
        "",    "x/y", "a:b",
        "a*b", "..",  "12345678901234567890123456789012345678901234567890123456789012345",
    };
    for (const Text name : bad_names) {
        if (name.data != bad_names[0].data) add(answer, ", ");
        add_result(answer, kernel::rename(at("a"), name));
    }
    add(answer, ", ");
    add_result(answer, kernel::rename(at("missing"), "b"));
    add_listing(answer, "");
}

// Names have 1 to 64 characters, counted as characters, and none of the nine marks, on
// every path a call is given.
void names_on_paths(ContractAnswer& answer) {
    const Text names[] = {
        "1234567890123456789012345678901234567890123456789012345678901234",
        "12345678901234567890123456789012345678901234567890123456789012345",
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
        "a\"b",
        "a<b",
        "a>b",
        "a?b",
        "a\\b",
        "a|b",
        "a:b",
    };
    for (const Text name : names) {
        if (name.data != names[0].data) add(answer, ", ");
        add_result(answer, kernel::create(at(name), CreateKind::File));
    }
    uint8_t buffer[16];
    add(answer, ", ");
    add_result(answer, kernel::read_file(at("a:b"), buffer, sizeof buffer));
}

void paths_without_a_name(ContractAnswer& answer) {
    uint8_t buffer[16];
    add_result(answer, kernel::read_file(Text(), buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::create(Text(), CreateKind::File));
    add(answer, ", ");
    add_result(answer, kernel::write_file("/", bytes_of("x"), 1));
}

void set_owner_mode_keeps_the_owner_and_sets_the_mode(ContractAnswer& answer) {
    put("f", "x");
    uint8_t line[stat_bytes];
    const Result<uint64_t> before = kernel::stat(at("f"), line, sizeof line);
    Text fields[6];
    if (!before.ok() || split_fields(text_of(line, before.value), ' ', fields, 6) != 6) {
        return add(answer, "no stat");
    }
    uint64_t uid = 0;
    uint64_t gid = 0;
    (void)parse_decimal(fields[4], uid); // a malformed owner shows in the answer below
    (void)parse_decimal(fields[5], gid);
    add_result(answer, kernel::set_owner_mode(at("f"), static_cast<uint32_t>(uid),
                                              static_cast<uint32_t>(gid), 0600));
    const Result<uint64_t> after = kernel::stat(at("f"), line, sizeof line);
    Text changed[6];
    if (!after.ok() || split_fields(text_of(line, after.value), ' ', changed, 6) != 6) {
        return add(answer, "; no stat");
    }
    add(answer, "; mode ");
    add(answer, changed[3]);
    add(answer, text_equal(changed[4], fields[4]) && text_equal(changed[5], fields[5])
                    ? Text(", same owner")
                    : Text(", owner changed"));
    add(answer, ", ");
    add_result(answer, kernel::set_owner_mode(at("missing"), 0, 0, 0644));
    add(answer, ", ");
    add_result(answer, kernel::set_owner_mode(at("f"), 0, 0, 010000));
}

// ---- Handles -------------------------------------------------------------------------

void read_through_a_handle_in_pieces(ContractAnswer& answer) {
    put("a", "abcde");
    const Result<uint64_t> handle = kernel::open(at("a"), OpenMode::Read);
    add_done(answer, handle);
    if (!handle.ok()) return;
    add(answer, ", size ");
    add_result(answer, kernel::file_size(handle.value));
    for (int i = 0; i < 4; i++) {
        uint8_t buffer[2];
        const Result<uint64_t> got = kernel::read(handle.value, buffer, sizeof buffer);
        add(answer, ", ");
        if (!got.ok()) {
            add_kind(answer, got.error);
            continue;
        }
        add(answer, "[");
        add(answer, text_of(buffer, got.value));
        add(answer, "]");
    }
    add(answer, ", close ");
    add_result(answer, kernel::close(handle.value, Commit::Abandon));
}

// A written file appears whole at a committed close, and not before.
void write_through_a_handle_and_commit(ContractAnswer& answer) {
    const Result<uint64_t> handle = kernel::open(at("a"), OpenMode::Write);
    add_done(answer, handle);
    if (!handle.ok()) return;
    add(answer, ", write ");
    add_done(answer, kernel::write(handle.value, bytes_of("abc"), 3));
    add(answer, ", size ");
    add_result(answer, kernel::file_size(handle.value));
    add_content(answer, "a");
    add_listing(answer, "");
    add(answer, "; close ");
    add_result(answer, kernel::close(handle.value, Commit::Keep));
    add_content(answer, "a");
}

void write_through_a_handle_and_abandon(ContractAnswer& answer) {
    put("a", "old");
    const Result<uint64_t> handle = kernel::open(at("a"), OpenMode::Write);
    add_done(answer, handle);
    if (!handle.ok()) return;
    (void)kernel::write(handle.value, bytes_of("new"), 3); // abandoned below
    add(answer, ", close ");
    add_result(answer, kernel::close(handle.value, Commit::Abandon));
    add_content(answer, "a");
    add_listing(answer, "");
}

void open_what_cannot_be_opened(ContractAnswer& answer) {
    put("f", "x");
    make_dir("d");
    add_done(answer, kernel::open(at("missing"), OpenMode::Read));
    add(answer, ", ");
    add_done(answer, kernel::open(at("d"), OpenMode::Read));
    add(answer, ", ");
    add_done(answer, kernel::open(at("missing/a"), OpenMode::Write));
    add(answer, ", ");
    add_done(answer, kernel::open(at("f/a"), OpenMode::Write));
    add(answer, ", ");
    add_done(answer, kernel::open(at("f"), static_cast<OpenMode>(2)));
}

void handles_used_the_wrong_way(ContractAnswer& answer) {
    put("f", "x");
    const Result<uint64_t> reading = kernel::open(at("f"), OpenMode::Read);
    const Result<uint64_t> writing = kernel::open(at("g"), OpenMode::Write);
    if (!reading.ok() || !writing.ok()) return add(answer, "no handles");
    uint8_t buffer[4];
    add_result(answer, kernel::read(writing.value, buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::write(reading.value, bytes_of("y"), 1));
    add(answer, ", ");
    add_result(answer, kernel::close(reading.value, static_cast<Commit>(2)));
    add(answer, ", ");
    add_result(answer, kernel::close(reading.value, Commit::Abandon));
    add(answer, ", ");
    add_result(answer, kernel::close(reading.value, Commit::Abandon));
    add(answer, ", ");
    add_result(answer, kernel::read(reading.value, buffer, sizeof buffer));
    add(answer, ", ");
    add_result(answer, kernel::file_size(reading.value));
    add(answer, ", ");
    add_result(answer, kernel::close(writing.value, Commit::Abandon));
    add(answer, ", ");
    add_result(answer, kernel::close(0, Commit::Abandon));
    add_listing(answer, "");
}

// How many handles can be open at once, what the next open answers, and that closing one
// makes room again.
void handles_open_at_once(ContractAnswer& answer) {
    put("f", "x");
    constexpr size_t tries = 100;
    uint64_t open_handles[tries];
    size_t opened = 0;
    Result<uint64_t> refused = 0;
    while (opened < tries) {
        const Result<uint64_t> handle = kernel::open(at("f"), OpenMode::Read);
        if (!handle.ok()) {
            refused = handle;
            break;
        }
        open_handles[opened++] = handle.value;
    }
    add_decimal(answer, opened);
    add(answer, " open, then ");
    add_done(answer, refused);
    if (opened > 0) {
        (void)kernel::close(open_handles[--opened], Commit::Abandon); // a read handle
        const Result<uint64_t> again = kernel::open(at("f"), OpenMode::Read);
        add(answer, ", after a close ");
        add_done(answer, again);
        if (again.ok()) open_handles[opened++] = again.value;
    }
    while (opened > 0) (void)kernel::close(open_handles[--opened], Commit::Abandon);
}

// ---- Disks ---------------------------------------------------------------------------

void list_disks_of_a_blank_disk_and_the_system_disk(ContractAnswer& answer) {
    uint8_t buffer[list_disks_bytes];
    const Result<uint64_t> listed = kernel::list_disks(buffer, sizeof buffer);
    add_done(answer, listed);
    if (!listed.ok()) return;
    add(answer, " [");
    add(answer, text_of(buffer, listed.value));
    add(answer, "], ");
    add_result(answer, kernel::list_disks(buffer, 8));
}

void disk_write_sector_within_and_past_the_disk(ContractAnswer& answer) {
    uint8_t sector[sector_bytes] = {};
    add_result(answer, kernel::disk_write_sector(0, contract_disk_sectors - 1, sector));
    add(answer, ", ");
    add_result(answer, kernel::disk_write_sector(0, contract_disk_sectors, sector));
    add(answer, ", ");
    add_result(answer, kernel::disk_write_sector(2, 0, sector));
}

void mount_and_unmount(ContractAnswer& answer) {
    add_result(answer, kernel::disk_unmount(0));
    add(answer, ", ");
    add_result(answer, kernel::disk_unmount(1)); // it holds the running system
    add(answer, ", ");
    add_result(answer, kernel::disk_unmount(2));
    add(answer, ", ");
    add_result(answer, kernel::mount(2, 1, at("m")));
    add(answer, ", ");
    // The disk is blank: it has no partition table.
    add_result(answer, kernel::mount(0, 1, at("m")));
}

void bios_boot_write_of_a_wrong_length(ContractAnswer& answer) {
    uint8_t code[bios_boot_bytes] = {};
    add_result(answer, kernel::bios_boot_write("/", code, bios_boot_bytes - 1));
}

// ---- Network and passwords -------------------------------------------------------------

void network_calls_refused(ContractAnswer& answer) {
    add_result(answer, kernel::net_resolve(""));
    add(answer, ", ");
    add_result(answer, kernel::net_connect(0x7F000001, 0));
    add(answer, ", ");
    uint8_t buffer[16];
    add_result(answer, kernel::net_send(99, buffer, 1));
    add(answer, ", ");
    add_result(answer, kernel::net_receive(99, buffer, sizeof buffer, 10));
}

void hash_password_gives_a_stored_form(ContractAnswer& answer) {
    uint8_t buffer[hash_password_bytes];
    const Result<uint64_t> hashed = kernel::hash_password("secret", buffer, sizeof buffer);
    add_done(answer, hashed);
    if (hashed.ok()) {
        add(answer, hashed.value > 0 && buffer[0] == '$' ? Text(", begins with $") : Text(", odd"));
    }
    add(answer, ", ");
    add_result(answer, kernel::hash_password("secret", buffer, 4));
}

// ---- Reasons ---------------------------------------------------------------------------

// "; " then what failure_reason gives, in brackets.
void add_reason(ContractAnswer& answer) {
    uint8_t buffer[failure_reason_bytes];
    add(answer, "; [");
    add(answer, kernel::failure_reason(buffer, sizeof buffer));
    add(answer, "]");
}

// A failure that its kind explains has no reason, nor has a success.
void failure_reason_after_a_failure_and_a_success(ContractAnswer& answer) {
    uint8_t buffer[16];
    add_result(answer, kernel::read_file(at("missing"), buffer, sizeof buffer));
    add_reason(answer);
    add(answer, "; ");
    add_result(answer, kernel::create(at("made"), CreateKind::File));
    add_reason(answer);
}

// ---- Clocks ----------------------------------------------------------------------------

// Ticks move from one reading to the next; seconds are a present-day time, at or after
// November 2023, where the fake kernel's clock starts.
void clocks_move(ContractAnswer& answer) {
    const uint64_t first = kernel::clock_ticks();
    const uint64_t second = kernel::clock_ticks();
    add(answer, first != second ? Text("ticks move") : Text("ticks stand still"));
    add(answer, kernel::clock_seconds() >= 1700000000 ? Text(", seconds of now")
                                                      : Text(", seconds of the past"));
}

} // namespace

const ContractCase contract_cases[] = {
    {"read_file of a written file", read_file_of_a_written_file, "ok 3 abc"},
    {"read_file into a buffer of exactly its size", read_file_into_a_buffer_of_exactly_its_size,
     "ok 4"},
    {"read_file longer than the buffer", read_file_longer_than_the_buffer, "TooLarge"},
    {"read_file of what is not a file", read_file_of_what_is_not_a_file,
     "NotFound, IsADirectory, NotADirectory, NotFound"},
    {"write_file creates and gives the length", write_file_creates_and_gives_the_length,
     "ok 5; [hello]"},
    {"write_file replaces the whole content", write_file_replaces_the_whole_content, "ok 3; [new]"},
    {"write_file where no file can be", write_file_where_no_file_can_be,
     "IsADirectory, NotFound, NotADirectory; []; [x]"},
    {"create a file and a directory", create_a_file_and_a_directory, "ok 0, ok 0; [d d, f 0 f]"},
    {"create onto a taken name", create_onto_a_taken_name,
     "AlreadyExists, AlreadyExists, AlreadyExists; [x]"},
    {"create where the parent is missing or a file", create_where_the_parent_is_missing_or_a_file,
     "NotFound, NotADirectory, InvalidArgument; [f 1 f]"},
    {"list_dir sorts by name", list_dir_sorts_by_name,
     "; [f 0 a, d a-dir, f 2 b, d c, d empty]; []"},
    {"list_dir of what is not a directory", list_dir_of_what_is_not_a_directory,
     "NotFound, NotADirectory"},
    {"list_dir into a buffer too small", list_dir_into_a_buffer_too_small, "TooLarge; [f 1 a]"},
    {"stat of a file and a directory", stat_of_a_file_and_a_directory, "f 3, d, NotFound"},
    {"remove files and directories", remove_files_and_directories,
     "ok 0, ok 0, DirectoryNotEmpty, NotFound, InvalidPath; [d full]"},
    {"rename a file", rename_a_file, "ok 0; [f 3 b]; [one]"},
    {"rename onto a taken name", rename_onto_a_taken_name,
     "AlreadyExists, AlreadyExists; [one]; [two]"},
    {"rename a directory", rename_a_directory, "ok 0; [d e]; [inside]"},
    {"rename to a name that breaks the rule", rename_to_a_name_that_breaks_the_rule,
     "InvalidName, InvalidName, InvalidName, InvalidName, InvalidName, InvalidName, NotFound; "
     "[f 3 a]"},
    {"names on paths", names_on_paths,
     "ok 0, InvalidName, ok 0, InvalidName, InvalidName, InvalidName, InvalidName, InvalidName, "
     "InvalidName, InvalidName, InvalidName"},
    {"paths without a name", paths_without_a_name, "InvalidPath, InvalidPath, InvalidPath"},
    {"set_owner_mode keeps the owner and sets the mode",
     set_owner_mode_keeps_the_owner_and_sets_the_mode,
     "ok 0; mode 600, same owner, NotFound, InvalidArgument"},
    {"read through a handle in pieces", read_through_a_handle_in_pieces,
     "ok, size ok 5, [ab], [cd], [e], [], close ok 0"},
    {"write through a handle and commit", write_through_a_handle_and_commit,
     "ok, write ok, size ok 3; NotFound; []; close ok 0; [abc]"},
    {"write through a handle and abandon", write_through_a_handle_and_abandon,
     "ok, close ok 0; [old]; [f 3 a]"},
    {"open what cannot be opened", open_what_cannot_be_opened,
     "NotFound, IsADirectory, NotFound, NotADirectory, InvalidArgument"},
    {"handles used the wrong way", handles_used_the_wrong_way,
     "InvalidArgument, InvalidArgument, InvalidArgument, ok 0, InvalidArgument, InvalidArgument, "
     "InvalidArgument, ok 0, InvalidArgument; [f 1 f]"},
    {"handles open at once", handles_open_at_once, "64 open, then OutOfMemory, after a close ok"},
    {"list_disks of a blank disk and the system disk",
     list_disks_of_a_blank_disk_and_the_system_disk,
     "ok [d0 64 0 1 contract disk\nd1 64 1 1 system disk\n], TooLarge"},
    {"disk_write_sector within and past the disk", disk_write_sector_within_and_past_the_disk,
     "ok 0, InvalidArgument, NotFound"},
    {"mount and unmount", mount_and_unmount,
     "ok 0, DiskInUse, NotFound, NotFound, FileSystemCorrupt"},
    {"bios_boot_write of a wrong length", bios_boot_write_of_a_wrong_length, "InvalidArgument"},
    {"network calls refused", network_calls_refused,
     "InvalidArgument, InvalidArgument, InvalidArgument, InvalidArgument"},
    {"hash_password gives a stored form", hash_password_gives_a_stored_form,
     "ok, begins with $, TooLarge"},
    {"failure_reason after a failure and a success", failure_reason_after_a_failure_and_a_success,
     "NotFound; []; ok 0; []"},
    {"clocks move", clocks_move, "ticks move, seconds of now"},
};
const size_t contract_case_count = count_of(contract_cases);

void run_contract_case(size_t index, ContractAnswer& answer) {
    char digits[decimal_bytes];
    case_directory = join_into(case_directory_bytes, sizeof case_directory_bytes,
                               {"/k", format_decimal(index, digits)});
    answer.length = 0;
    const Result<uint64_t> made = kernel::create(case_directory, CreateKind::Directory);
    if (!made.ok()) {
        add(answer, "no case directory: ");
        return add_kind(answer, made.error);
    }
    contract_cases[index].run(answer);
}
