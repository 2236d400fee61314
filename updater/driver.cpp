// The driver: one straight sequence of steps, each printing its own failure. Nothing on
// the target changes before the answer y; from the added list on, a failure leaves an
// update that the next run of the same command resumes.
#include "updater/driver.h"

#include "runtime/console.h"
#include "runtime/console_input.h"
#include "runtime/count_of.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"
#include "runtime/line_input.h"
#include "updater/added_list.h"
#include "updater/apply.h"
#include "updater/arguments.h"
#include "updater/boot_files.h"
#include "updater/download.h"
#include "updater/error_line.h"
#include "updater/manifest.h"
#include "updater/paths.h"
#include "updater/plan.h"
#include "updater/settings.h"
#include "updater/target_checks.h"
#include "updater/tree_files.h"
#include "updater/update_key.h"
#include "updater/url.h"
#include "updater/version.h"

namespace {

enum class Message : uint8_t {
    InstallationItself,
    AlreadyInstalled,
    Resuming,
    Cancelled,
    NothingChanged,
    Incomplete,
    Reboot,
    BootCodeRetry,
    InvalidPath,
    InvalidInstalledPath,
    NoUpdateServer,
    Unlisted,
    FileDownloaded,
    FilesDownloaded,
};

constexpr Text messages[] = {
    "update: <source> is the installation itself\n",
    " is already installed\n",
    "an earlier update to this version was interrupted, it continues\n",
    "\ncancelled, nothing changed\n",
    "nothing changed\n",
    "the update is incomplete: run it again to finish, or 'rollback' on the Halvex system to undo "
    "it\n",
    "reboot to start it; 'rollback' on the Halvex system restores the previous version\n",
    "run 'update' again to retry, the disk may not boot on BIOS machines until then\n",
    "not a valid system path, refusing the manifest",
    "not a valid system path, refusing the installed manifest",
    "no update server built into this system",
    "too many entries to list, the .old files in it stay",
    " file downloaded and checked\n",
    " files downloaded and checked\n",
};
static_assert(count_of(messages) == count_through(Message::FilesDownloaded));

Text message(Message which) {
    return messages[static_cast<uint8_t>(which)];
}

// What an interrupted run leaves: before the point of no return nothing on the target has
// changed; after it the update stands as after a kill, and the same command resumes it.
constexpr Text interrupted_before_changes = "update: interrupted, nothing changed";
constexpr Text interrupted_while_changing =
    "update: interrupted, the update is incomplete: run the same command again to finish it";

uint8_t new_manifest_buffer[manifest_bytes];
uint8_t installed_manifest_buffer[manifest_bytes];
uint8_t installed_version_buffer[version_file_bytes];
uint8_t new_version_buffer[version_file_bytes];
uint8_t fetched_signatures_buffer[signature_file_bytes];
uint8_t fetched_version_buffer[version_file_bytes];
BaseUrlBuffer base_url_buffer;
PathBuffer staging_prefix_buffer;
AddedList added;
UnchangedMemo unchanged_memo;

struct Manifests {
    Text new_text;
    Text installed_text;
    bool installed_present;
    InstalledManifest installed() const { return installed_present ? &installed_text : nullptr; }
};

enum class ReadOutcome : uint8_t { Read, Missing, Failed };

// Reads prefix + "/system/manifest.txt" as its valid UTF-8 prefix. A failure other than a
// missing file (when that is allowed) prints its error line.
ReadOutcome read_manifest(Text prefix, uint8_t (&buffer)[manifest_bytes], bool may_be_missing,
                          Text& text) {
    PathBuffer path;
    const Result<Text> full = join_path(path, {prefix, manifest_path});
    if (!full.ok()) {
        print_error_line(manifest_path, full.error);
        return ReadOutcome::Failed;
    }
    const Result<uint64_t> got = kernel::read_file(full.value, buffer, manifest_bytes);
    if (got.error == ErrorKind::NotFound && may_be_missing) return ReadOutcome::Missing;
    if (!got.ok()) {
        print_error_line(full.value, got.error);
        return ReadOutcome::Failed;
    }
    text = utf8_prefix(buffer, got.value);
    return ReadOutcome::Read;
}

bool read_manifests(Text root, Text source, Manifests& manifests) {
    if (read_manifest(source, new_manifest_buffer, false, manifests.new_text) !=
        ReadOutcome::Read) {
        return false;
    }
    const ReadOutcome installed =
        read_manifest(root, installed_manifest_buffer, true, manifests.installed_text);
    // An empty manifest is what a stop between creating the first manifest and writing it
    // leaves; taken as a manifest it would make every file look edited and keep it.
    manifests.installed_present =
        installed == ReadOutcome::Read && !manifests.installed_text.empty();
    return installed != ReadOutcome::Failed;
}

// A failure's own message when it has one, else its kind's.
void print_failure_line(const FileFailure& failure) {
    if (failure.message.empty()) {
        print_error_line(failure.path, failure.error);
    } else {
        print_error_line(failure.path, failure.message);
    }
}

int32_t finish_with_boot_code(Text root) {
    return refresh_bios_boot_code(root) ? status_success : status_failure;
}

void print_start_line(Text installed_version, Text new_version) {
    console_print("Halvex ");
    console_print_visible(installed_version);
    console_print(" -> ");
    console_print_visible(new_version);
    console_print("\n");
}

// "update N files? [y/N] " and one key: y or Y goes on, anything else cancels.
bool confirmed(uint64_t files) {
    console_print("update ");
    print_decimal(files);
    console_print(" files? [y/N] ");
    if (read_yes_key()) {
        console_print("y\n");
        return true;
    }
    console_print(message(Message::Cancelled));
    return false;
}

// A directory whose ".old" files cannot all be found is said so; the update goes on, as
// for any clean-up that fails.
void report_unlisted(Text directory) {
    print_error_line(directory, message(Message::Unlisted));
}

// The point of no return: the previous update's ".old" files go and the added list is
// written, unless this run continues an interrupted one whose ".old" files and list these are.
bool record_added_files(Text root, bool resuming) {
    if (resuming) return true;
    remove_old_files(root, report_unlisted);
    PathBuffer path;
    const Result<Text> full = join_path(path, {root, added_list_path});
    const ErrorKind written =
        full.ok() ? write_whole_file(full.value, added_list_text(added)) : full.error;
    if (written == no_error) return true;
    print_error_line(added_list_path, written);
    console_print(message(Message::NothingChanged));
    return false;
}

void print_summary(Text new_version, PlanCounts counts) {
    console_print("updated to Halvex ");
    console_print_visible(new_version);
    console_print(": ");
    print_decimal(count_of(counts, PlanKind::Replace));
    console_print(" replaced, ");
    print_decimal(count_of(counts, PlanKind::Add));
    console_print(" added, ");
    print_decimal(count_of(counts, PlanKind::Keep));
    console_print(" kept (see *.new), ");
    print_decimal(count_of(counts, PlanKind::Remove));
    console_print(" removed\n");
}

struct Release {
    Manifests manifests;
    Text installed_version;
    Text new_version;
};

// After a fetch-mode update the staged release and the fetched files have served their
// purpose; the added list, the side files and the previous manifest stay for `rollback`.
void remove_fetched_release(Text root, Text new_manifest) {
    static constexpr Text staged_extras[] = {manifest_path};
    static constexpr Text fetched_files[] = {fetched_manifest_name, fetched_signatures_name,
                                             fetched_version_name};
    remove_tree_entries(root, download_directory, &new_manifest, staged_extras,
                        count_of(staged_extras));
    remove_tree_entries(root, fetched_directory, nullptr, fetched_files, count_of(fetched_files));
}

// Applies the plan and installs the manifest, then refreshes the boot code; every outcome
// prints its last lines.
int32_t apply_and_finish(Text root, Text source, const Release& release, const PlanCounts& counts,
                         const Download* download) {
    const Manifests& manifests = release.manifests;
    FileFailure failure =
        apply_plan(root, source, manifests.new_text, manifests.installed(), unchanged_memo);
    if (failure.ok()) failure = install_manifest(root, manifests.new_text, manifests.installed());
    if (!failure.ok()) {
        print_error_line(failure.path, failure.error);
        console_print(message(Message::Incomplete));
        return status_failure;
    }
    print_summary(release.new_version, counts);
    if (!refresh_bios_boot_code(root)) {
        console_print(message(Message::BootCodeRetry));
        return status_failure;
    }
    console_print(message(Message::Reboot));
    if (download != nullptr) remove_fetched_release(root, manifests.new_text);
    return status_success;
}

// Fetch mode's downloads, after the answer and before anything on the target changes.
bool download_needed_files(Text root, const Release& release, const Download& download) {
    uint64_t count = 0;
    if (!download_release(root, download.base_url, release.manifests.new_text,
                          release.manifests.installed(), count)) {
        console_print(message(Message::NothingChanged));
        return false;
    }
    print_decimal(count);
    console_print(message(count == 1 ? Message::FileDownloaded : Message::FilesDownloaded));
    return true;
}

// A check before anything changes that found a problem prints it as a plan failure.
bool refused_target(const TargetProblem& problem) {
    if (!problem.found()) return false;
    print_error_line(problem.path, problem.message);
    console_print(message(Message::NothingChanged));
    return true;
}

// Writes the fetched bytes of one release file into the staging tree.
bool stage_file(Text root, Text system_path, Text bytes) {
    PathBuffer buffer;
    const Result<Text> path = join_path(buffer, {root, download_directory, system_path});
    ErrorKind written = path.error;
    if (path.ok()) written = make_parent_dirs(path.value);
    if (written == no_error) written = write_whole_file(path.value, bytes);
    if (written == no_error) return true;
    print_error_line(path.ok() ? path.value : system_path, written);
    return false;
}

// Fetch mode up to the common sequence: the fetched release read and verified, its
// version ordered after the installed one, the server known and the manifest and version
// file staged. Every refusal prints its line and gives false.
bool prepare_fetched_release(Text root, Download& download, Text& source) {
    if (refused_target(check_fetch_directories(root))) return false;
    FetchedRelease fetched;
    if (!read_fetched_release(root, installed_manifest_buffer, fetched_signatures_buffer,
                              fetched_version_buffer, fetched) ||
        !check_fetched_release(fetched, update_key) ||
        !check_offered_version(fetched.version_file,
                               read_version(root, installed_version_buffer))) {
        return false;
    }
    const Text offered = trim_white_space(utf8_prefix(fetched.version_file));
    if (!read_update_url(root, offered, base_url_buffer, download.base_url)) {
        print_error_line(update_url_path, message(Message::NoUpdateServer));
        return false;
    }
    if (!stage_file(root, manifest_path, fetched.manifest) ||
        !stage_file(root, version_file_path, fetched.version_file)) {
        return false;
    }
    const Result<Text> staging = join_path(staging_prefix_buffer, {root, download_directory});
    if (!staging.ok()) {
        print_error_line(download_directory, staging.error);
        return false;
    }
    source = staging.value;
    return true;
}

// Every path of both manifests must be a valid system path, in from mode too: a ".." or an
// empty component would reach files outside the root, which the plan and the apply rename
// (a path the installed manifest alone has is moved aside as dropped).
bool paths_are_valid(Text manifest, Message refusal) {
    const PathCheck check = validate_manifest_paths(manifest);
    if (check.verdict == Verdict::Accepted) return true;
    print_error_line(check.path, message(refusal));
    console_print(message(Message::NothingChanged));
    return false;
}

void print_already_installed(Text version) {
    console_print("Halvex ");
    console_print_visible(version);
    console_print(message(Message::AlreadyInstalled));
}

// Starts the added list and tells whether the root's list shows that an update to this
// version was interrupted; a list that cannot be read stops the run before the plan.
Result<bool> start_added_list_and_resume(Text root, Text new_version) {
    start_added_list(added, new_version);
    const Result<bool> resuming = update_was_interrupted(root, added_list_header(added));
    if (!resuming.ok()) {
        print_error_line(added_list_path, resuming.error);
        console_print(message(Message::NothingChanged));
    } else if (resuming.value) {
        console_print(message(Message::Resuming));
    }
    return resuming;
}

// The release's version: it names the update in the added list, which is how a later run
// recognises this update as interrupted. A version file that exists but cannot be read
// stops the run, where taking it for "(unknown)" would give the list a header that the
// next run does not match. A missing or overlong file is "(unknown)", as for any tree.
bool read_release_version(Text source, Text& version) {
    PathBuffer path;
    const Result<Text> full = join_path(path, {source, version_file_path});
    const Result<uint64_t> got =
        full.ok() ? kernel::read_file(full.value, new_version_buffer, version_file_bytes)
                  : Result<uint64_t>(full.error);
    if (got.ok() || got.error == ErrorKind::NotFound || got.error == ErrorKind::TooLarge) {
        const Text text =
            got.ok() ? trim_white_space(utf8_prefix(new_version_buffer, got.value)) : Text();
        version = text.empty() ? unknown_version : text;
        return true;
    }
    print_error_line(full.ok() ? full.value : version_file_path, got.error);
    return false;
}

// Both manifests, the new one's paths and both versions; a failure has printed its line.
bool read_release(Text root, Text source, Release& release) {
    if (!read_manifests(root, source, release.manifests)) return false;
    if (!paths_are_valid(release.manifests.new_text, Message::InvalidPath)) return false;
    if (release.manifests.installed_present &&
        !paths_are_valid(release.manifests.installed_text, Message::InvalidInstalledPath)) {
        return false;
    }
    release.installed_version = read_version(root, installed_version_buffer);
    return read_release_version(source, release.new_version);
}

} // namespace

int32_t install_release(Text root, Text source, const Download* download) {
    if (same_place(root, source)) {
        console_print(message(Message::InstallationItself));
        return status_failure;
    }
    Release release{};
    if (!read_release(root, source, release)) return status_failure;
    if (release.manifests.installed_present &&
        text_equal(release.manifests.installed_text, release.manifests.new_text)) {
        print_already_installed(release.new_version);
        const int32_t status = finish_with_boot_code(root);
        // A fetch-mode update whose clean-up a power cut or a failed boot code refresh cut
        // short ends the way the uninterrupted one does.
        if (status == status_success && download != nullptr) {
            remove_fetched_release(root, release.manifests.new_text);
        }
        return status;
    }
    print_start_line(release.installed_version, release.new_version);
    const Result<bool> resuming = start_added_list_and_resume(root, release.new_version);
    if (!resuming.ok()) return status_failure;
    if (refused_target(check_target_paths(root, source, download ? download->base_url : Text(),
                                          release.manifests.new_text,
                                          release.manifests.installed()))) {
        return status_failure;
    }
    const PlanResult plan = make_plan(root, release.manifests.new_text,
                                      release.manifests.installed(), added, unchanged_memo);
    if (!plan.failure.ok()) {
        print_failure_line(plan.failure);
        console_print(message(Message::NothingChanged));
        return status_failure;
    }
    if (!confirmed(changed_files(plan.counts))) return status_failure;
    if (download != nullptr && !download_needed_files(root, release, *download)) {
        return status_failure;
    }
    watch_for_interrupt(interrupted_while_changing);
    if (!record_added_files(root, resuming.value)) return status_failure;
    return apply_and_finish(root, source, release, plan.counts, download);
}

int32_t run_update(Text arguments) {
    const UpdateCommand command = parse_command(arguments);
    if (command.problem == CommandProblem::UnknownOption) {
        return refuse_option(update_settings, command.word);
    }
    if (command.problem == CommandProblem::EmptyPath) return refuse_empty_path(update_settings);
    if (command.problem != CommandProblem::None) {
        console_print(command_problem_message(command.problem));
        return status_usage;
    }
    watch_for_interrupt(interrupted_before_changes);
    if (command.mode == UpdateMode::From) {
        return install_release(command.root, command.source, nullptr);
    }
    Download download{};
    Text source;
    if (!prepare_fetched_release(command.root, download, source)) return status_failure;
    return install_release(command.root, source, &download);
}
