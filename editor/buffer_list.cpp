// The buffer list. Buffers are records of handles, so closing one moves a few words per
// buffer after it and never the text.
#include "editor/buffer_list.h"

#include "editor/editor_state.h"
#include "editor/message.h"
#include "editor/room.h"
#include "editor/text_file.h"
#include "runtime/console.h"
#include "runtime/count_of.h"

namespace {

enum class ListMessage : uint8_t { LinesWritten, FilesSaved, NotSaved, UnsavedIn, QuitAdvice };

constexpr Text list_messages[] = {
    " lines written",           // LinesWritten, after the number of lines
    " files saved",             // FilesSaved, after the number of files
    "not saved: ",              // NotSaved, before a path or the error's message
    "unsaved changes in ",      // UnsavedIn, before the path
    ": :w saves, :q! discards", // QuitAdvice, after the path
};
static_assert(count_of(list_messages) == count_through(ListMessage::QuitAdvice));

Text text_for(ListMessage message) {
    return list_messages[static_cast<size_t>(message)];
}

void set_count_message(Editor& editor, uint64_t count, ListMessage message) {
    char digits[decimal_bytes];
    set_message(editor.message, {format_decimal(count, digits), text_for(message)});
}

// Saves a buffer that is not current; on failure the message names it.
bool write_other(Editor& editor, Buffer& buffer) {
    const ErrorKind error = save_buffer(buffer);
    if (error != no_error) {
        set_message(editor.message, {text_for(ListMessage::NotSaved), buffer_path(buffer), ": ",
                                     error_message(error)});
        return false;
    }
    buffer.saved_change_id = buffer.change_id;
    return true;
}

} // namespace

bool add_buffer(Editor& editor, Text name, Text text) {
    Buffer buffer;
    if (!try_new_buffer(name, text, buffer)) return false;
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

void open_file(Editor& editor, Text name) {
    for (uint64_t i = 0; i < editor.buffers.length; i++) {
        if (text_equal(name, buffer_path(editor.buffers[i]))) return make_current(editor, i);
    }
    Result<Vector<uint8_t>> loaded = load_file(name);
    if (loaded.error == ErrorKind::OutOfMemory) return refuse(editor.message, "open ", name);
    if (!loaded.ok()) return set_message(editor.message, {name, ": ", error_message(loaded.error)});
    const bool added = add_buffer(editor, name, text_of(loaded.value.data, loaded.value.length));
    vector_free(loaded.value);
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

bool write_current(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    const ErrorKind error = save_buffer(buffer);
    if (error != no_error) {
        set_message(editor.message, {text_for(ListMessage::NotSaved), error_message(error)});
        return false;
    }
    buffer.saved_change_id = buffer.change_id;
    set_count_message(editor, buffer.lines.length, ListMessage::LinesWritten);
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
