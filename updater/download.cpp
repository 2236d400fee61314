// One file's transfer: open the target, connect, request, read the head, stream the body
// through the shared buffer into the target and the digest, then commit or abandon. The
// connection is always closed by the routine that opened it, the target likewise.
#include "updater/download.h"

#include <limits>

#include "runtime/count_of.h"
#include "runtime/kernel.h"
#include "updater/digest.h"
#include "updater/error_line.h"
#include "updater/http.h"
#include "updater/io_buffer.h"
#include "updater/manifest.h"
#include "updater/paths.h"
#include "updater/sha256.h"
#include "updater/tree_files.h"
#include "updater/url.h"
#include "updater/version.h"

namespace {

enum class Refusal : uint8_t { NotHttpUrl, OverSizeLimit, DigestMismatch, NoSizeLimit };

constexpr Text refusal_messages[] = {
    "not an http:// URL",
    "larger than the signed sizes list, refusing it",
    "doesn't match the signed manifest, refusing it",
    "the signed sizes list no size for it, refusing it",
};
static_assert(count_of(refusal_messages) == count_through(Refusal::NoSizeLimit));

Text refusal(Refusal which) {
    return refusal_messages[static_cast<size_t>(which)];
}

constexpr uint64_t no_size_limit = std::numeric_limits<uint64_t>::max();

uint8_t sizes_list_buffer[sizes_list_bytes];
uint8_t running_version_buffer[version_file_bytes];

// One body as it arrives: the head it belongs to, its running total and digest.
struct Transfer {
    uint64_t target;
    uint64_t limit_bytes;
    ResponseHead head;
    uint64_t total_bytes;
    Sha256 digest;
};

// Every byte is counted against the announced length; only a 200 body is kept, and only
// while it stays within the limit.
ErrorKind take_body_bytes(Transfer& transfer, const uint8_t* bytes, size_t count) {
    transfer.total_bytes += count;
    const ResponseHead& head = transfer.head;
    if (head.has_content_length && transfer.total_bytes > head.content_length) {
        return ErrorKind::BadHttpAnswer;
    }
    if (head.status != http_status_ok || count == 0) return no_error;
    if (transfer.total_bytes > transfer.limit_bytes) return ErrorKind::TooLarge;
    sha256_update(transfer.digest, bytes, count);
    return kernel::write(transfer.target, bytes, count).error;
}

// The rest of the body after the bytes that came with the head, until the server closes.
ErrorKind receive_body(uint64_t connection, size_t head_bytes, Transfer& transfer) {
    uint8_t* const room = io_buffer + head_bytes + head_terminator.length;
    const size_t capacity = io_buffer_bytes - head_terminator.length - head_bytes;
    for (;;) {
        const Result<uint64_t> got =
            kernel::net_receive(connection, room, capacity, receive_timeout_ms);
        if (!got.ok()) return got.error;
        if (got.value == 0) break;
        TRY(take_body_bytes(transfer, room, got.value));
    }
    const ResponseHead& head = transfer.head;
    if (head.has_content_length && transfer.total_bytes != head.content_length) {
        return ErrorKind::BadHttpAnswer;
    }
    return no_error;
}

// The running system's version for the User-Agent, when it is a plain version text.
Text user_agent_version() {
    const Result<uint64_t> got =
        kernel::read_file(version_file_path, running_version_buffer, version_file_bytes);
    if (!got.ok()) return Text();
    const Text version = trim_white_space(utf8_prefix(running_version_buffer, got.value));
    for (size_t i = 0; i < version.length; i++) {
        const uint8_t c = version.byte(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!plain) return Text();
    }
    return version;
}

// Request, head and body on an open connection.
ErrorKind converse(uint64_t connection, const ParsedUrl& url, Transfer& transfer) {
    TRY(send_request(connection, url, user_agent_version(), io_buffer, io_buffer_bytes));
    const ReceivedHead received = TRY(receive_head(connection, io_buffer, io_buffer_bytes));
    if (!parse_response_head(text_of(io_buffer, received.head_bytes), transfer.head)) {
        return ErrorKind::BadHttpAnswer;
    }
    const size_t body_start = received.head_bytes + head_terminator.length;
    TRY(take_body_bytes(transfer, io_buffer + body_start, received.received_bytes - body_start));
    return receive_body(connection, received.head_bytes, transfer);
}

ErrorKind fetch_into(const ParsedUrl& url, Transfer& transfer) {
    uint32_t address = url.ipv4_address;
    if (!url.host_is_ipv4) address = static_cast<uint32_t>(TRY(kernel::net_resolve(url.host)));
    const uint64_t connection = TRY(kernel::net_connect(address, url.port));
    const ErrorKind failed = converse(connection, url, transfer);
    kernel::net_close(connection);
    return failed;
}

// What the error line says for a failed transfer: "too large" always means the signed
// limit, whether the body, the head or the file passed it.
Text failure_message(ErrorKind kind) {
    return kind == ErrorKind::TooLarge ? refusal(Refusal::OverSizeLimit) : error_message(kind);
}

// False and the message for a transfer that ended badly, true for a good file.
bool transfer_succeeded(ErrorKind failed, Transfer& transfer, Text digest, Text& message) {
    if (failed != no_error) {
        message = failure_message(failed);
        return false;
    }
    if (transfer.head.status != http_status_ok) {
        message = transfer.head.reason;
        return false;
    }
    uint8_t bytes[sha256_bytes];
    sha256_finish(transfer.digest, bytes);
    char hex[digest_text_bytes];
    message = refusal(Refusal::DigestMismatch);
    return digest_matches(digest_hex(bytes, hex), digest);
}

// Opens root + "/system/download" + path for writing, making its directories.
Result<uint64_t> open_target(Text target) {
    TRY(make_parent_dirs(target));
    return kernel::open(target, OpenMode::Write);
}

bool read_sizes_list(Text root, Text& sizes) {
    PathBuffer buffer;
    const Result<Text> path = join_path(buffer, {root, download_directory, sizes_list_path});
    const Result<uint64_t> got =
        path.ok() ? kernel::read_file(path.value, sizes_list_buffer, sizes_list_bytes)
                  : Result<uint64_t>(path.error);
    if (!got.ok()) {
        print_error_line(path.ok() ? path.value : sizes_list_path, got.error);
        return false;
    }
    sizes = utf8_prefix(sizes_list_buffer, got.value);
    return true;
}

struct SizesList {
    bool present;
    Text text;
};

// The release's limit for `path`: none without a sizes list; a path the list does not
// name is refused.
bool limit_for(const SizesList& sizes, Text path, uint64_t& limit_bytes) {
    limit_bytes = no_size_limit;
    if (!sizes.present || size_limit_for(sizes.text, path, limit_bytes)) return true;
    print_error_line(path, refusal(Refusal::NoSizeLimit));
    return false;
}

bool needs_content(PlanKind kind) {
    return kind == PlanKind::Replace || kind == PlanKind::Add || kind == PlanKind::Keep;
}

} // namespace

bool download_file(Text root, Text base_url, Text path, Text digest, uint64_t limit_bytes) {
    char url_bytes[file_url_bytes];
    const Text url = join_into(url_bytes, sizeof url_bytes, {base_url, path});
    ParsedUrl parsed;
    if (!parse_url(url, parsed)) {
        print_error_line(url, refusal(Refusal::NotHttpUrl));
        return false;
    }
    PathBuffer target_buffer;
    const Result<Text> target = join_path(target_buffer, {root, download_directory, path});
    const Result<uint64_t> opened = target.ok() ? open_target(target.value) : target.error;
    if (!opened.ok()) {
        print_error_line(target.ok() ? target.value : path, opened.error);
        return false;
    }
    Transfer transfer{opened.value, limit_bytes, {}, 0, {}};
    sha256_init(transfer.digest);
    Text problem;
    if (!transfer_succeeded(fetch_into(parsed, transfer), transfer, digest, problem)) {
        print_error_line(url, problem);
        (void)kernel::close(transfer.target, Commit::Abandon); // abandoning cannot fail
        return false;
    }
    const Result<uint64_t> committed = kernel::close(transfer.target, Commit::Keep);
    if (!committed.ok()) print_error_line(target.value, committed.error);
    return committed.ok();
}

bool download_release(Text root, Text base_url, Text new_manifest, InstalledManifest installed,
                      uint64_t& needed) {
    SizesList sizes{false, Text()};
    Text sizes_digest;
    if (find_entry_digest(new_manifest, sizes_list_path, sizes_digest)) {
        if (!download_file(root, base_url, sizes_list_path, sizes_digest, sizes_list_bytes) ||
            !read_sizes_list(root, sizes.text)) {
            return false;
        }
        sizes.present = true;
    }
    needed = 0;
    ManifestEntry entry;
    for (ManifestEntries entries = for_each_entry(new_manifest); entries.next(entry);) {
        if (text_equal(entry.path, version_file_path)) continue;
        const Result<PlanKind> kind = classify_entry(root, entry.path, entry.digest, installed);
        if (!kind.ok()) {
            print_error_line(entry.path, kind.error);
            return false;
        }
        if (!needs_content(kind.value)) continue;
        needed++;
        if (sizes.present && text_equal(entry.path, sizes_list_path)) continue;
        uint64_t limit_bytes;
        if (!limit_for(sizes, entry.path, limit_bytes) ||
            !download_file(root, base_url, entry.path, entry.digest, limit_bytes)) {
            return false;
        }
    }
    return true;
}
