// One file's transfer: open the target, connect, request, read the head, stream the body
// through the shared buffer into the target and the digest, then commit or abandon. The
// connection is always closed by the routine that opened it, the target likewise.
#include "updater/download.h"

#include <limits>

#include "runtime/console.h"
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

enum class Refusal : uint8_t {
    NotHttpUrl,
    UrlTooLong,
    OverSizeLimit,
    OverSizesListLimit,
    OverUnlistedLimit,
    HeadTooLarge,
    DigestMismatch,
    NoSizeLimit,
};

constexpr Text refusal_messages[] = {
    "not an http:// URL",
    "its URL would be longer than 512 bytes, refusing it",
    "larger than the signed sizes list, refusing it",
    "larger than 16384 bytes, the most a sizes list may have, refusing it",
    "larger than 256 MiB, the most a file may have without a signed sizes list, refusing it",
    "an answer head larger than 64 KiB, refusing it",
    "doesn't match the signed manifest, refusing it",
    "the signed sizes list no size for it, refusing it",
};
static_assert(count_of(refusal_messages) == count_through(Refusal::NoSizeLimit));

Text refusal(Refusal which) {
    return refusal_messages[static_cast<size_t>(which)];
}

static_assert(file_url_bytes == 512 && sizes_list_bytes == 16384 &&
              unlisted_file_bytes_max == 256 << 20 &&
              io_buffer_bytes == 64 << 10); // as the messages say

constexpr Text status_prefix = "HTTP status ";

uint8_t sizes_list_buffer[sizes_list_bytes];
uint8_t running_version_buffer[version_file_bytes];

char status_message_buffer[status_prefix.length + decimal_bytes];

// One body as it arrives: the head it belongs to, its running total and digest. `refusal`
// is set when the updater itself refused the transfer (a limit passed).
struct Transfer {
    uint64_t target;
    SizeLimit limit;
    ResponseHead head;
    uint64_t total_bytes;
    Sha256 digest;
    bool refused;
    Refusal refusal;
};

ErrorKind refuse(Transfer& transfer, Refusal refusal) {
    transfer.refused = true;
    transfer.refusal = refusal;
    return ErrorKind::TooLarge;
}

Refusal over_limit_refusal(LimitSource source) {
    switch (source) {
    case LimitSource::SizesList:
        return Refusal::OverSizeLimit;
    case LimitSource::SizesListItself:
        return Refusal::OverSizesListLimit;
    case LimitSource::NoSizesList:
        return Refusal::OverUnlistedLimit;
    }
    return Refusal::OverSizeLimit;
}

// Every byte is counted against the announced length and kept only while the total stays
// within the limit.
ErrorKind take_body_bytes(Transfer& transfer, const uint8_t* bytes, size_t count) {
    transfer.total_bytes += count;
    const ResponseHead& head = transfer.head;
    if (head.has_content_length && transfer.total_bytes > head.content_length) {
        return ErrorKind::BadHttpAnswer;
    }
    if (count == 0) return no_error;
    if (transfer.total_bytes > transfer.limit.bytes) {
        return refuse(transfer, over_limit_refusal(transfer.limit.source));
    }
    sha256_update(transfer.digest, bytes, count);
    return kernel::write(transfer.target, bytes, count).error;
}

bool body_complete(const Transfer& transfer) {
    return transfer.head.has_content_length && transfer.total_bytes == transfer.head.content_length;
}

// How long the body may have taken so far: the slack, and a second for every
// body_bytes_per_second_min bytes that came.
TimeBudget body_budget(uint32_t start_seconds, uint64_t total_bytes) {
    return TimeBudget{start_seconds, body_slack_seconds + total_bytes / body_bytes_per_second_min};
}

// The rest of the body after the bytes that came with the head: until the announced length
// has come, else until the server closes; always within the body's time.
ErrorKind receive_body(uint64_t connection, size_t head_bytes, Transfer& transfer) {
    uint8_t* const room = io_buffer + head_bytes + head_terminator.length;
    const size_t capacity = io_buffer_bytes - head_terminator.length - head_bytes;
    const uint32_t start_seconds = kernel::clock_seconds();
    while (!body_complete(transfer)) {
        const uint64_t timeout_ms =
            TRY(receive_timeout_within(body_budget(start_seconds, transfer.total_bytes)));
        const Result<uint64_t> got = kernel::net_receive(connection, room, capacity, timeout_ms);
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
    const Result<ReceivedHead> got = receive_head(connection, io_buffer, io_buffer_bytes);
    if (got.error == ErrorKind::TooLarge) return refuse(transfer, Refusal::HeadTooLarge);
    const ReceivedHead received = TRY(got);
    if (!parse_response_head(text_of(io_buffer, received.head_bytes), transfer.head)) {
        return ErrorKind::BadHttpAnswer;
    }
    // The error line of another status needs only the reason phrase: its body, however
    // long, is none of the updater's business.
    if (transfer.head.status != http_status_ok) return no_error;
    const ResponseHead& head = transfer.head;
    if (head.has_content_length && head.content_length > transfer.limit.bytes) {
        return refuse(transfer, over_limit_refusal(transfer.limit.source));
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

// The error line's message for an answer other than 200: its reason phrase, or the status
// code when the server gave none.
Text status_message(const ResponseHead& head) {
    if (!head.reason.empty()) return head.reason;
    char digits[decimal_bytes];
    return join_into(status_message_buffer, sizeof status_message_buffer,
                     {status_prefix, format_decimal(head.status, digits)});
}

// False and the message for a transfer that ended badly, true for a good file.
bool transfer_succeeded(ErrorKind failed, Transfer& transfer, Text digest, Text& message) {
    if (failed != no_error) {
        message = transfer.refused ? refusal(transfer.refusal) : error_message(failed);
        return false;
    }
    if (transfer.head.status != http_status_ok) {
        message = status_message(transfer.head);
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

// The release's limit for `path`: the cap of a release without a sizes list; a path the
// list does not name is refused.
bool limit_for(const SizesList& sizes, Text path, SizeLimit& limit) {
    limit = unlisted_file_limit;
    if (!sizes.present) return true;
    limit.source = LimitSource::SizesList;
    if (size_limit_for(sizes.text, path, limit.bytes)) return true;
    print_error_line(path, refusal(Refusal::NoSizeLimit));
    return false;
}

bool needs_content(PlanKind kind) {
    return kind == PlanKind::Replace || kind == PlanKind::Add || kind == PlanKind::Keep;
}

} // namespace

bool download_file(Text root, Text base_url, Text path, Text digest, SizeLimit limit) {
    // A URL cut short would name another file.
    if (base_url.length + path.length > file_url_bytes) {
        print_error_line(path, refusal(Refusal::UrlTooLong));
        return false;
    }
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
    Transfer transfer{opened.value, limit, {}, 0, {}, false, Refusal::OverSizeLimit};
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
        if (!download_file(root, base_url, sizes_list_path, sizes_digest,
                           SizeLimit{sizes_list_bytes, LimitSource::SizesListItself}) ||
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
        SizeLimit limit;
        if (!limit_for(sizes, entry.path, limit) ||
            !download_file(root, base_url, entry.path, entry.digest, limit)) {
            return false;
        }
    }
    return true;
}
