// The copies written at a hang-up, and the notice of them at the next start.
#include "editor/hang_up.h"

#include "editor/message.h"
#include "editor/text_file.h"
#include "runtime/console.h"
#include "runtime/kernel.h"

namespace {

constexpr Text save_suffix = ".save";
// ".save.1" to ".save.99": past that the buffer is given up rather than overwrite a copy.
constexpr uint64_t save_numbers = 100;
constexpr size_t save_path_bytes = 320;

bool exists(Text path) {
    uint8_t answer[stat_bytes];
    return kernel::stat(path, answer, sizeof answer).ok();
}

// NAME.save, or the first NAME.save.N that is not taken; empty when all are.
Text free_save_path(Text name, char (&buffer)[save_path_bytes]) {
    for (uint64_t n = 0; n < save_numbers; n++) {
        char digits[decimal_bytes];
        const Text path = n == 0 ? join_into(buffer, sizeof buffer, {name, save_suffix})
                                 : join_into(buffer, sizeof buffer,
                                             {name, save_suffix, ".", format_decimal(n, digits)});
        if (!exists(path)) return path;
    }
    return Text();
}

} // namespace

void save_on_hang_up(const Editor& editor) {
    for (const Buffer& buffer : editor.buffers) {
        if (!has_unsaved_changes(buffer)) continue;
        const Text name = buffer_path(buffer);
        char buffer_bytes[save_path_bytes];
        const Text path = free_save_path(name, buffer_bytes);
        const ErrorKind error =
            path.empty() ? ErrorKind::AlreadyExists : save_buffer_to(buffer, path);
        if (error != no_error) {
            report_error("vemmit", path.empty() ? name : path, error);
            continue;
        }
        console_print("vemmit: hung up, the changes to ");
        console_print(name);
        console_print(" are in ");
        console_print(path);
        console_print("\n");
    }
}

void notice_saved_copies(Editor& editor) {
    for (const Buffer& buffer : editor.buffers) {
        char path_buffer[save_path_bytes];
        const Text path =
            join_into(path_buffer, sizeof path_buffer, {buffer_path(buffer), save_suffix});
        if (!exists(path)) continue;
        set_message(editor.message, {path, " exists: the changes saved when vemmit was hung up"});
        return;
    }
}
