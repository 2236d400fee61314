// The command line: Enter runs it, Esc drops it, Backspace edits it, and every character
// that is no control can be typed into it, outside ASCII too, as UTF-8. Commands are a
// table of words and actions, compared exactly and case-sensitively.
#include "editor/command_line.h"

#include "editor/buffer_list.h"
#include "editor/editor_state.h"
#include "editor/line_commands.h"
#include "editor/message.h"
#include "editor/search.h"
#include "editor/utf8.h"
#include "runtime/count_of.h"

namespace {

enum class CommandMessage : uint8_t { NeedsName, UnsavedBuffer, NoColours, Unknown };

constexpr Text command_messages[] = {
    ":e needs a file name",                                // NeedsName
    "unsaved changes: :w saves, :bd! closes anyway",       // UnsavedBuffer
    "no colors for this kind of file (Rust, C, Markdown)", // NoColours
    "unknown command: :",                                  // Unknown, before the text
};
static_assert(count_of(command_messages) == count_through(CommandMessage::Unknown));

void show(Editor& editor, CommandMessage message) {
    set_message(editor.message, {command_messages[static_cast<size_t>(message)]});
}

// Its own file, or with a name another file; a failure shows its own message.
bool write_as_asked(Editor& editor, Text name, Overwrite overwrite) {
    if (name.empty()) return write_current(editor, overwrite);
    return write_current_to(editor, name, overwrite);
}

void write_command(Editor& editor, Text name) {
    (void)write_as_asked(editor, name, Overwrite::Refuse);
}

void force_write_command(Editor& editor, Text name) {
    (void)write_as_asked(editor, name, Overwrite::Force);
}

void quit_command(Editor& editor, Text) {
    quit_check(editor);
}

void force_quit_command(Editor& editor, Text) {
    editor.quit_requested = true;
}

// Written under another name, the buffer keeps its unsaved changes, so the check then
// refuses to quit and names them.
void write_quit_command(Editor& editor, Text name) {
    if (write_as_asked(editor, name, Overwrite::Refuse)) quit_check(editor);
}

void write_all_command(Editor& editor, Text) {
    (void)write_all(editor); // a failure shows its own message
}

void write_all_quit_command(Editor& editor, Text) {
    // No quit check is needed here: write_all returns true only once it has saved each changed
    // buffer.
    if (write_all(editor)) editor.quit_requested = true;
}

void edit_command(Editor& editor, Text argument) {
    if (argument.empty()) return show(editor, CommandMessage::NeedsName);
    open_file(editor, argument);
}

void next_buffer_command(Editor& editor, Text) {
    // The modulo wraps from the last buffer to the first. With a single buffer it gives the
    // current index again, and make_current returns at once.
    make_current(editor, (editor.current + 1) % editor.buffers.length);
}

void previous_buffer_command(Editor& editor, Text) {
    const uint64_t count = editor.buffers.length;
    // The count is added before the subtraction because the index is unsigned: at index 0 of 3
    // buffers, (0 + 3 - 1) % 3 gives 2, the last one.
    make_current(editor, (editor.current + count - 1) % count);
}

void list_command(Editor& editor, Text) {
    list_buffers(editor);
}

void close_command(Editor& editor, Text) {
    // close_current drops changes without asking, so the check has to come first.
    if (has_unsaved_changes(current_buffer(editor)))
        return show(editor, CommandMessage::UnsavedBuffer);
    close_current(editor);
}

void force_close_command(Editor& editor, Text) {
    close_current(editor);
}

void no_highlight_command(Editor& editor, Text) {
    editor.highlight_matches = false;
}

void help_command(Editor& editor, Text) {
    editor.help_visible = true;
}

void syntax_command(Editor& editor, Text argument) {
    // Only the exact argument "off" turns colours off; no argument, or any other word, turns them
    // on.
    editor.syntax_on = !text_equal(argument, "off");
    // The switch stays on even when this buffer has no language, so it still applies when a buffer
    // that has one becomes current.
    if (editor.syntax_on && editor.language == Language::None) {
        show(editor, CommandMessage::NoColours);
    }
}

struct Command {
    Text word;
    void (*action)(Editor& editor, Text argument);
};

constexpr Command commands[] = {
    {"w", write_command},
    {"w!", force_write_command},
    {"q", quit_command},
    {"qa", quit_command},
    {"q!", force_quit_command},
    {"qa!", force_quit_command},
    {"x", write_quit_command},
    {"wq", write_quit_command},
    {"wa", write_all_command},
    {"xa", write_all_quit_command},
    {"wqa", write_all_quit_command},
    {"e", edit_command},
    {"bn", next_buffer_command},
    {"bp", previous_buffer_command},
    {"ls", list_command},
    {"bd", close_command},
    {"bd!", force_close_command},
    {"noh", no_highlight_command},
    {"syntax", syntax_command},
    {"syn", syntax_command},
    {"help", help_command},
    {"h", help_command},
};

// The text is left in place, since Enter closes the line first and run_line reads the text
// afterwards.
void close_command_line(Editor& editor) {
    editor.command_line.open = false;
}

// Backspace takes one whole character, however many bytes it has.
void remove_last_character(Vector<uint8_t>& text) {
    text.length = without_last_character(text.data, text.length);
}

void append_character(Vector<uint8_t>& text, uint32_t c) {
    uint8_t bytes[4];
    const uint8_t* end = encode_utf8(c, bytes);
    for (const uint8_t* b = bytes; b < end; b++) vector_push(text, *b);
}

bool is_control(uint32_t c) {
    return c < ' ' || (c >= 0x7F && c < 0xA0);
}

// An empty text keeps the last pattern, so "?" and Enter repeats it backward.
void run_search(Editor& editor) {
    const Vector<uint8_t>& text = editor.command_line.text;
    if (text.length != 0) {
        editor.search_pattern.length = 0;
        for (size_t i = 0; i < text.length;) {
            const Decoded d = decode_utf8(text.data + i, text.length - i);
            vector_push(editor.search_pattern, d.code_point);
            i += d.length;
        }
    }
    editor.search_forward = editor.command_line.prompt == '/';
    search(editor, SearchDirection::Same, 1);
}

void run_line(Editor& editor) {
    const Vector<uint8_t>& text = editor.command_line.text;
    // A search gets the text untrimmed, so blanks around a pattern count; run_command trims its
    // own.
    if (editor.command_line.prompt != ':') return run_search(editor);
    run_command(editor, text_of(text.data, text.length));
}

} // namespace

void open_command_line(Editor& editor, uint8_t prompt) {
    editor.command_line.open = true;
    editor.command_line.prompt = prompt;
    // Enter leaves the old text behind, so it has to be emptied here.
    editor.command_line.text.length = 0;
}

void command_line_key(Editor& editor, uint8_t key) {
    Vector<uint8_t>& text = editor.command_line.text;
    if (key == KeyEnter) {
        close_command_line(editor);
        run_line(editor);
    } else if (key == KeyEsc || (key == KeyBackspace && text.length == 0)) {
        close_command_line(editor);
        text.length = 0;
    } else if (key == KeyBackspace) {
        remove_last_character(text);
    } else if (const uint32_t c = typed_character(editor, key); c != 0) {
        append_character(text, c);
    }
}

// The first line of the paste, its characters as typed; controls and bytes that make no
// character are left out.
void command_line_paste(Editor& editor, Text pasted) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pasted.data);
    for (size_t i = 0; i < pasted.length;) {
        const Decoded d = decode_utf8(p + i, pasted.length - i);
        i += d.length;
        if (d.code_point == '\n' || d.code_point == '\r') return;
        if (d.valid && !is_control(d.code_point))
            append_character(editor.command_line.text, d.code_point);
    }
}

void run_command(Editor& editor, Text text) {
    const Text trimmed = trim_white_space(text);
    const size_t blank = find_byte(trimmed, ' ');
    const Text word = text_slice(trimmed, 0, blank);
    const Text argument =
        blank < trimmed.length ? trim_white_space(text_slice(trimmed, blank + 1)) : Text();
    if (word.empty()) return;
    if (run_line_command(editor, trimmed)) return;
    for (const Command& command : commands) {
        if (text_equal(word, command.word)) return command.action(editor, argument);
    }
    set_message(editor.message,
                {command_messages[static_cast<size_t>(CommandMessage::Unknown)], trimmed});
}
