// The buffer list. Buffers are records of handles, so closing one moves a few words per
// buffer after it and never the text.
#include "editor/buffer_list.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/room.h"
#include "editor/text_file.h"
#include "runtime/console.h"
#include "runtime/count_of.h"
#include "runtime/kernel.h"

namespace {

enum class ListMessage : uint8_t {
    LinesWritten,
    FilesSaved,
    NotSaved,
    UnsavedIn,
    QuitAdvice,
    WrittenTo,
    ChangedOnDisk,
    NameExists,
    FileReadOnly,
    DirectoryReadOnly,
    Count,
};

constexpr Text list_messages[] = {
    " lines written",           // LinesWritten, after the number of lines
    " files saved",             // FilesSaved, after the number of files
    "not saved: ",              // NotSaved, before a path or the error's message
    "unsaved changes in ",      // UnsavedIn, before the path
    ": :w saves, :q! discards", // QuitAdvice, after the path
    " lines written to ",       // WrittenTo, between the number of lines and the name
    "the file changed on disk since it was read or written (:w! writes it anyway)", // ChangedOnDisk
    " exists (:w! with the name replaces it)", // NameExists, after the name
    "the file is read-only",                   // FileReadOnly, after "not permitted"
    "its directory is read-only",              // DirectoryReadOnly, after "not permitted"
};
static_assert(count_of(list_messages) == static_cast<size_t>(ListMessage::Count));

constexpr size_t normal_path_bytes = 4096;

Text text_for(ListMessage message) {
    return list_messages[static_cast<size_t>(message)];
}

void set_count_message(Editor& editor, uint64_t count, ListMessage message) {
    char digits[decimal_bytes];
    set_message(editor.message, {format_decimal(count, digits), text_for(message)});
}

// ---------------------------------------------------------------------------------------
// File names

// The path with its "." components and repeated or trailing slashes dropped and each
// "name/.." taken out, so that two ways of writing one file compare equal. Links are not
// followed: the kernel has no call that says where one leads. Empty when it does not fit.
Text normal_path(Text path, char (&out)[normal_path_bytes]) {
    size_t length = 0;
    const bool absolute = !path.empty() && path.byte(0) == '/';
    if (absolute) out[length++] = '/';
    const size_t root = length;
    for (size_t start = 0; start <= path.length;) {
        const size_t end = find_byte(path, '/', start);
        const Text part = text_slice(path, start, end - start);
        start = end + 1;
        if (part.empty() || text_equal(part, ".")) continue;
        if (text_equal(part, "..")) {
            size_t from = length; // where the last part kept starts
            while (from > root && out[from - 1] != '/') from--;
            const Text last = text_of(reinterpret_cast<const uint8_t*>(out + from), length - from);
            if (length > root && !text_equal(last, "..")) {
                length = from > root ? from - 1 : root;
                continue;
            }
            if (absolute) continue; // "/.." is "/"
        }
        if (length + 1 + part.length > normal_path_bytes) return Text();
        if (length > root) out[length++] = '/';
        for (size_t i = 0; i < part.length; i++) out[length++] = static_cast<char>(part.byte(i));
    }
    if (length == 0) out[length++] = '.';
    return text_of(reinterpret_cast<const uint8_t*>(out), length);
}

bool same_file(Text a, Text b) {
    if (text_equal(a, b)) return true;
    char normal_a[normal_path_bytes];
    char normal_b[normal_path_bytes];
    const Text na = normal_path(a, normal_a);
    return !na.empty() && text_equal(na, normal_path(b, normal_b));
}

// ---------------------------------------------------------------------------------------
// Saving

// The directory that holds the file, as written in its path.
Text directory_of(Text path) {
    size_t slash = path.length;
    while (slash > 0 && path.byte(slash - 1) != '/') slash--;
    if (slash == 0) return ".";
    return slash == 1 ? Text("/") : text_slice(path, 0, slash - 1);
}

// Why the kernel refused the write, as far as the modes of the file and its directory
// tell, for a refusal by permission.
Text mode_reason(Text path, ErrorKind error) {
    if (error != ErrorKind::NotPermitted) return Text();
    if (is_read_only(path)) return text_for(ListMessage::FileReadOnly);
    if (is_read_only(directory_of(path))) return text_for(ListMessage::DirectoryReadOnly);
    return Text();
}

// "not saved: " + (the path, when `named`) + why: the kernel's own reason when it gives one
// (it names the cause, where the kind's message may not: a refusal of the host's is "not
// permitted for this user" even to root), else the error's message and what the modes
// tell. Called right after the save that failed: any other call first would make the
// kernel forget its reason.
void show_not_saved(Editor& editor, Text path, ErrorKind error, bool named) {
    uint8_t reason_bytes[failure_reason_bytes];
    const Text kernel_reason = kernel::failure_reason(reason_bytes, failure_reason_bytes);
    const Text named_path = named ? path : Text();
    const Text after_path = named ? Text(": ") : Text();
    if (!kernel_reason.empty()) {
        set_message(editor.message,
                    {text_for(ListMessage::NotSaved), named_path, after_path, kernel_reason});
        return;
    }
    const Text reason = mode_reason(path, error);
    set_message(editor.message,
                {text_for(ListMessage::NotSaved), named_path, after_path, error_message(error),
                 reason.empty() ? Text() : Text(": "), reason});
}

// Saves the buffer to its own file unless another program changed the file since; on
// failure the message says why, naming the file when `named`.
bool save_own_file(Editor& editor, Buffer& buffer, Overwrite overwrite, bool named) {
    const Text path = buffer_path(buffer);
    if (overwrite == Overwrite::Refuse && changed_on_disk(buffer)) {
        set_message(editor.message,
                    {text_for(ListMessage::NotSaved), named ? path : Text(),
                     named ? Text(": ") : Text(), text_for(ListMessage::ChangedOnDisk)});
        return false;
    }
    const ErrorKind error = save_buffer(buffer);
    if (error != no_error) {
        show_not_saved(editor, path, error, named);
        return false;
    }
    buffer.saved_change_id = buffer.change_id;
    buffer.disk = file_stamp(path);
    return true;
}

// Saves a buffer that is not current; on failure the message names it.
bool write_other(Editor& editor, Buffer& buffer) {
    return save_own_file(editor, buffer, Overwrite::Refuse, true);
}

} // namespace

bool add_buffer(Editor& editor, Text name, const LoadedFile& file) {
    Buffer buffer;
    if (!try_new_buffer(name, text_of(file.bytes.data, file.bytes.length), buffer)) return false;
    buffer.disk = file.stamp;
    HeapNeed need;
    need_growth(need, editor.buffers, 1);
    if (!has_room(need)) {
        buffer_free(buffer);
        return false;
    }
    vector_push(editor.buffers, buffer);
    return true;
}

void become_current(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    editor.language = language_of_path(buffer_path(buffer));
    highlight_cache_reset(editor.cache);
    editor.mode = Mode::Normal;
    clamp_cursor(buffer, editor.mode);
}

void make_current(Editor& editor, uint64_t index) {
    if (index == editor.current) return;
    if (index >= editor.buffers.length) panic();
    editor.current = index;
    become_current(editor);
}

uint64_t buffer_of_name(const Editor& editor, Text name) {
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        if (same_file(name, buffer_path(editor.buffers[i]))) return i;
    }
    return editor.buffers.length;
}

void open_file(Editor& editor, Text name) {
    const uint64_t open = buffer_of_name(editor, name);
    if (open < editor.buffers.length) return make_current(editor, open);
    Result<LoadedFile> loaded = load_file(name);
    if (loaded.error == ErrorKind::OutOfMemory) return refuse(editor.message, "open ", name);
    if (!loaded.ok()) return set_message(editor.message, {name, ": ", error_message(loaded.error)});
    const bool added = add_buffer(editor, name, loaded.value);
    vector_free(loaded.value.bytes);
    if (!added) return refuse(editor.message, "open ", name);
    make_current(editor, editor.buffers.length - 1);
}

void close_current(Editor& editor) {
    Vector<Buffer>& buffers = editor.buffers;
    buffer_free(buffers[editor.current]);
    for (uint64_t i = editor.current; i + 1 < buffers.length; i++) buffers[i] = buffers[i + 1];
    buffers.length--;
    if (buffers.length == 0) {
        editor.quit_requested = true;
        return;
    }
    if (editor.current >= buffers.length) editor.current = buffers.length - 1;
    become_current(editor);
}

bool write_current(Editor& editor, Overwrite overwrite) {
    Buffer& buffer = current_buffer(editor);
    if (!save_own_file(editor, buffer, overwrite, false)) return false;
    set_count_message(editor, buffer.lines.length, ListMessage::LinesWritten);
    return true;
}

bool write_current_to(Editor& editor, Text name, Overwrite overwrite) {
    Buffer& buffer = current_buffer(editor);
    if (same_file(name, buffer_path(buffer))) return write_current(editor, overwrite);
    if (overwrite == Overwrite::Refuse && file_stamp(name).exists) {
        set_message(editor.message,
                    {text_for(ListMessage::NotSaved), name, text_for(ListMessage::NameExists)});
        return false;
    }
    const ErrorKind error = save_buffer_to(buffer, name);
    if (error != no_error) {
        show_not_saved(editor, name, error, true);
        return false;
    }
    char digits[decimal_bytes];
    set_message(editor.message, {format_decimal(buffer.lines.length, digits),
                                 text_for(ListMessage::WrittenTo), name});
    return true;
}

// The current buffer is saved first, under its own message; once saved it has no unsaved
// changes, so the walk through the list leaves it alone.
bool write_all(Editor& editor) {
    uint64_t written = 0;
    if (has_unsaved_changes(current_buffer(editor))) {
        if (!write_current(editor)) return false;
        written++;
    }
    for (Buffer& buffer : editor.buffers) {
        if (!has_unsaved_changes(buffer)) continue;
        if (!write_other(editor, buffer)) return false;
        written++;
    }
    set_count_message(editor, written, ListMessage::FilesSaved);
    return true;
}

// The current buffer is named first, then the others in list order.
void quit_check(Editor& editor) {
    const Buffer* unsaved = &current_buffer(editor);
    for (uint64_t i = 0; !has_unsaved_changes(*unsaved) && i < editor.buffers.length; i++) {
        unsaved = &editor.buffers[i];
    }
    if (!has_unsaved_changes(*unsaved)) {
        editor.quit_requested = true;
        return;
    }
    set_message(editor.message, {text_for(ListMessage::UnsavedIn), buffer_path(*unsaved),
                                 text_for(ListMessage::QuitAdvice)});
}

void list_buffers(Editor& editor) {
    editor.message.length = 0;
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        const Buffer& buffer = editor.buffers[i];
        char digits[decimal_bytes];
        const Text current = i == editor.current ? Text("*") : Text();
        const Text changed = has_unsaved_changes(buffer) ? Text("+") : Text();
        append_message(editor.message, {"[", format_decimal(i + 1, digits), current, "] ",
                                        buffer_path(buffer), changed, "  "});
    }
}
