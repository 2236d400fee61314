// The editor's start-up, main loop and shut-down. Files are all loaded before the screen
// is taken over, so a name that cannot be opened is reported on the normal screen as one
// line, and the loop itself never ends except when a command asks it to.
#include "editor/editor.h"

#include "editor/buffer_list.h"
#include "editor/command_line.h"
#include "editor/hang_up.h"
#include "editor/message.h"
#include "editor/mode_keys.h"
#include "editor/operators.h"
#include "editor/paste.h"
#include "editor/render.h"
#include "editor/repeat.h"
#include "editor/room.h"
#include "editor/screen.h"
#include "editor/settings.h"
#include "editor/text_file.h"
#include "editor/undo.h"
#include "editor/utf8.h"
#include "runtime/console.h"
#include "runtime/console_input.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"

namespace {

constexpr Text program_name_text = "vemmit";
constexpr Text enter_alternate_screen = "\x1b[?1049h";
constexpr Text start_size_reports = "\x1b[?2048h";    // resizes arrive in-band, as ESC [ ... t
constexpr Text start_bracketed_paste = "\x1b[?2004h"; // pastes arrive between markers
constexpr Text stop_bracketed_paste = "\x1b[?2004l";
constexpr Text stop_size_reports = "\x1b[?2048l";
constexpr Text leave_alternate_screen = "\x1b[?1049l";

// The end of the white-space-free word at the start of `text`.
size_t word_end(Text text) {
    size_t end = 0;
    while (end < text.length && trim_start(text_slice(text, end)).length == text.length - end) {
        end++;
        while (end < text.length && is_continuation_byte(text.byte(end))) end++;
    }
    return end;
}

// Takes the next file name off the front of `rest`. Names are separated by runs of Unicode
// white space. The host passes each of its arguments as one word, and wraps one that holds
// a blank in double quotes: a word that begins with a double quote runs to the next double
// quote that ends the text or stands before white space, and the name is what lies between
// the two quotes (never empty). Any other word is a name as it stands, quotes included.
Text next_name(Text& rest) {
    rest = trim_start(rest);
    if (!rest.empty() && rest.byte(0) == '"') {
        for (size_t close = 2; close < rest.length; close++) {
            if (rest.byte(close) != '"') continue;
            const Text after = text_slice(rest, close + 1);
            if (!after.empty() && trim_start(after).length == after.length) continue;
            const Text name = text_slice(rest, 1, close - 1);
            rest = after;
            return name;
        }
    }
    const size_t end = word_end(rest);
    const Text name = text_slice(rest, 0, end);
    rest = text_slice(rest, end);
    return name;
}

// The terminal as the shell had it: no reports, no paste markers, the normal screen.
void leave_screen() {
    console_print(stop_bracketed_paste);
    console_print(stop_size_reports);
    console_print(leave_alternate_screen);
}

// The editor the end of the console's input finds: it is reached from inside a console
// read, wherever the loop is waiting for a key, and every such wait is between commands.
Editor* running_editor = nullptr;

[[noreturn]] void on_end_of_input() {
    leave_screen();
    save_on_hang_up(*running_editor);
    kernel::exit(status_hung_up);
}

void query_size(Editor& editor) {
    const uint64_t size = kernel::console_size();
    editor.rows = size & 0xFFFFFFFF;
    editor.columns = size >> 32;
}

void free_buffers(Editor& editor) {
    for (Buffer& buffer : editor.buffers) buffer_free(buffer);
    vector_free(editor.buffers);
}

constexpr Text paste_pause_message = "receiving a paste (Esc or Ctrl-C ends it)";

// A paste that pauses for over a second says so on screen, with how to end it.
void show_paste_pause(void* context) {
    Editor& editor = *static_cast<Editor*>(context);
    set_message(editor.message, {paste_pause_message});
    render(editor);
    editor.message.length = 0;
}

// A paste is read whole before anything happens, so none of it is left to run as keys.
// Like a key it only closes the help box; the command line takes it as typed text.
// The size is asked again afterwards, since a resize may have come during the paste.
void paste_event(Editor& editor) {
    Vector<uint8_t> bytes;
    const PasteRead read = read_paste(bytes, paste_limit_bytes(), {show_paste_pause, &editor});
    const Text text = text_of(bytes.data, bytes.length);
    if (editor.help_visible) {
        editor.help_visible = false;
    } else if (read.too_large) {
        refuse_paste(editor);
    } else if (editor.command_line.open) {
        command_line_paste(editor, text);
    } else {
        const KeyStep step = undo_before_key(editor);
        insert_pasted(editor, text);
        undo_after_key(editor, step, KeyNone);
    }
    vector_free(bytes);
    // A resize during the paste is not among its bytes any more, or was taken for one.
    query_size(editor);
}

// Where a key found the cursor, the text and the mode, to tell afterwards what it did.
struct KeyStart {
    uint64_t buffer_index;
    Position cursor;
    uint64_t change_id;
    bool operator_pending;
    Mode mode;
};

KeyStart key_start(Editor& editor) {
    Buffer& buffer = current_buffer(editor);
    buffer.want_col_kept = false;
    return {editor.current,
            {buffer.cursor_row, buffer.cursor_col},
            buffer.change_id,
            editor.pending == Pending::Operator,
            editor.mode};
}

// The column that j and k aim for becomes the cursor's after every key that moved the
// cursor, changed the text or ended an operator (yy moves nothing, and still sets it), in
// any mode, unless it was a vertical move that kept it. So it follows an insertion and its
// Esc, a paste and the end of a selection; a key that did nothing (an operator waiting for
// its motion, a refused command) keeps it. "$" and End in Normal and Visual mode make it
// the end of every line.
void wanted_column_after_key(Editor& editor, const KeyStart& start, uint8_t key) {
    Buffer& buffer = current_buffer(editor);
    if (editor.current != start.buffer_index || buffer.want_col_kept) return;
    const bool moving = start.mode != Mode::Insert && editor.mode == start.mode;
    if (moving && !start.operator_pending && (key == '$' || key == KeyEnd)) {
        buffer.want_col = want_line_end;
        return;
    }
    const Position cursor = {buffer.cursor_row, buffer.cursor_col};
    const bool operated =
        start.operator_pending || (start.mode == Mode::Visual && editor.mode != Mode::Visual);
    if (position_equal(cursor, start.cursor) && buffer.change_id == start.change_id && !operated)
        return;
    buffer.want_col = display_width(buffer, buffer.cursor_row, buffer.cursor_col);
}

} // namespace

OpenFailure editor_open(Editor& editor, Text arguments) {
    Text rest = arguments;
    while (!trim_start(rest).empty()) {
        const Text name = next_name(rest);
        // One file named twice, however it is written, is one buffer.
        if (buffer_of_name(editor, name) < editor.buffers.length) continue;
        Result<LoadedFile> loaded = load_file(name);
        ErrorKind error = loaded.error;
        if (loaded.ok()) {
            if (!add_buffer(editor, name, loaded.value)) error = ErrorKind::OutOfMemory;
            vector_free(loaded.value.bytes);
        }
        if (error != no_error) {
            free_buffers(editor);
            return {error, name};
        }
    }
    if (editor.buffers.length == 0) panic(); // the frame never passes an empty text
    set_room_releaser({release_old_history, &editor});
    editor.current = 0;
    become_current(editor);
    return {no_error, Text()};
}

void editor_event(Editor& editor, KeyEvent event) {
    editor.message.length = 0;
    if (event.kind == KeyEventKind::PasteStart) return paste_event(editor);
    if (event.kind == KeyEventKind::PasteEnd) return; // of a paste that ended when input paused
    if (event.kind == KeyEventKind::Resize) return query_size(editor);
    editor.key_character = event.code_point;
    // While the help box is shown, any key only closes it.
    if (event.key == KeyF1 || editor.help_visible) {
        editor.help_visible = !editor.help_visible;
        return;
    }
    if (editor.command_line.open) return command_line_key(editor, event.key);
    const KeyStep step = undo_before_key(editor);
    const KeyStart start = key_start(editor);
    mode_key(editor, event.key);
    clamp_cursor(current_buffer(editor), editor.mode);
    wanted_column_after_key(editor, start, event.key);
    undo_after_key(editor, step, event.key);
}

void editor_free(Editor& editor) {
    set_room_releaser({nullptr, nullptr});
    free_buffers(editor);
    vector_free(editor.message);
    vector_free(editor.search_pattern);
    vector_free(editor.command_line.text);
    highlight_cache_free(editor.cache);
    register_free(editor.text_register);
    repeat_free(editor.repeat);
    editor = Editor{};
}

// Every word of the command line is a file name, unless it begins with "-".
Text first_option(Text arguments) {
    Text rest = arguments;
    while (!trim_start(rest).empty()) {
        const Text name = next_name(rest);
        if (is_option(name)) return name;
    }
    return Text();
}

int32_t editor_run(Text arguments) {
    if (const Text option = first_option(arguments); !option.empty()) {
        return refuse_option(vemmit_settings, option);
    }
    Editor editor;
    const OpenFailure failure = editor_open(editor, arguments);
    if (failure.error != no_error) {
        report_error(program_name_text, failure.name, failure.error);
        return 1;
    }
    query_size(editor);
    notice_saved_copies(editor);
    running_editor = &editor;
    set_end_of_input_handler(on_end_of_input);
    console_print(enter_alternate_screen);
    console_print(start_size_reports);
    console_print(start_bracketed_paste);
    while (!editor.quit_requested) {
        // While more input is already waiting (keys typed ahead) its frames would be
        // overwritten at once: the frame is drawn when the input has caught up. The view
        // still scrolls as the frame would have, so the screen does not depend on timing.
        if (kernel::console_pending()) {
            scroll_to_cursor(current_buffer(editor), editor.rows, editor.columns);
        } else {
            render(editor);
        }
        editor_event(editor, read_key(editor.key_decoder));
    }
    set_end_of_input_handler(nullptr);
    running_editor = nullptr;
    leave_screen();
    editor_free(editor);
    return 0;
}
