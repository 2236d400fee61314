// The buffer list. Buffers are records of handles, so moving one between its slot and the
// Editor copies a few words and never the text.
#include "editor/buffer_list.h"

#include "editor/editor.h"
#include "runtime/console.h"

namespace {

enum class ListMessage : uint8_t { LinesWritten, FilesSaved, NotSaved, UnsavedIn, QuitAdvice };

constexpr Text list_messages[] = {
    " lines written",           // LinesWritten, after the number of lines
    " files saved",             // FilesSaved, after the number of files
    "not saved: ",              // NotSaved, before a path or the error's message
    "unsaved changes in ",      // UnsavedIn, before the path
    ": :w saves, :q! discards", // QuitAdvice, after the path
};
static_assert(sizeof list_messages / sizeof list_messages[0] == 5);

Text text_for(ListMessage message) {
    return list_messages[static_cast<size_t>(message)];
}

void set_count_message(Editor& editor, uint64_t count, ListMessage message) {
    char digits[decimal_bytes];
    set_message(editor, {format_decimal(count, digits), text_for(message)});
}

// Saves a buffer that is not current; on failure the message names it.
bool write_other(Editor& editor, Buffer& buffer) {
    const ErrorKind error = save_buffer(buffer);
    if (error != no_error) {
        set_message(editor, {text_for(ListMessage::NotSaved), buffer_path(buffer), ": ",
                             error_message(error)});
        return false;
    }
    buffer.saved_change_id = buffer.change_id;
    return true;
}

} // namespace

void become_current(Editor& editor) {
    editor.language = language_of_path(buffer_path(editor.buffer));
    highlight_cache_reset(editor.cache);
    editor.mode = Mode::Normal;
    clamp_cursor(editor.buffer, editor.mode);
}

void make_current(Editor& editor, uint64_t index) {
    if (index == editor.current) return;
    editor.buffers[editor.current] = editor.buffer;
    editor.buffer = editor.buffers[index];
    editor.buffers[index] = Buffer{};
    editor.current = index;
    become_current(editor);
}

void open_file(Editor& editor, Text name) {
    if (text_equal(name, buffer_path(editor.buffer))) return;
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        if (i != editor.current && text_equal(name, buffer_path(editor.buffers[i]))) {
            return make_current(editor, i);
        }
    }
    Result<Vector<uint8_t>> loaded = load_file(name);
    if (!loaded.ok()) return set_message(editor, {name, ": ", error_message(loaded.error)});
    vector_push(editor.buffers, new_buffer(name, text_of(loaded.value.data, loaded.value.length)));
    vector_free(loaded.value);
    make_current(editor, editor.buffers.length - 1);
}

void close_current(Editor& editor) {
    buffer_free(editor.buffer);
    Vector<Buffer>& buffers = editor.buffers;
    for (uint64_t i = editor.current; i + 1 < buffers.length; i++) buffers[i] = buffers[i + 1];
    buffers.length--;
    if (buffers.length == 0) {
        editor.quit_requested = true;
        return;
    }
    if (editor.current >= buffers.length) editor.current = buffers.length - 1;
    editor.buffer = buffers[editor.current];
    buffers[editor.current] = Buffer{};
    become_current(editor);
}

bool write_current(Editor& editor) {
    const ErrorKind error = save_buffer(editor.buffer);
    if (error != no_error) {
        set_message(editor, {text_for(ListMessage::NotSaved), error_message(error)});
        return false;
    }
    editor.buffer.saved_change_id = editor.buffer.change_id;
    set_count_message(editor, editor.buffer.lines.length, ListMessage::LinesWritten);
    return true;
}

bool write_all(Editor& editor) {
    uint64_t written = 0;
    if (has_unsaved_changes(editor.buffer)) {
        if (!write_current(editor)) return false;
        written++;
    }
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        Buffer& buffer = editor.buffers[i];
        if (i == editor.current || !has_unsaved_changes(buffer)) continue;
        if (!write_other(editor, buffer)) return false;
        written++;
    }
    set_count_message(editor, written, ListMessage::FilesSaved);
    return true;
}

void quit_check(Editor& editor) {
    const Buffer* unsaved = has_unsaved_changes(editor.buffer) ? &editor.buffer : nullptr;
    for (uint64_t i = 0; unsaved == nullptr && i < editor.buffers.length; i++) {
        const Buffer& buffer = editor.buffers[i];
        if (i != editor.current && has_unsaved_changes(buffer)) unsaved = &buffer;
    }
    if (unsaved == nullptr) {
        editor.quit_requested = true;
        return;
    }
    set_message(editor, {text_for(ListMessage::UnsavedIn), buffer_path(*unsaved),
                         text_for(ListMessage::QuitAdvice)});
}

void list_buffers(Editor& editor) {
    editor.message.length = 0;
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        const Buffer& buffer = buffer_at(editor, i);
        char digits[decimal_bytes];
        const Text current = i == editor.current ? Text("*") : Text();
        const Text changed = has_unsaved_changes(buffer) ? Text("+") : Text();
        append_message(editor, {"[", format_decimal(i + 1, digits), current, "] ",
                                buffer_path(buffer), changed, "  "});
    }
}
