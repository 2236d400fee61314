// The screen shell. The frame is built in memory and written with a single console_print,
// so the terminal never shows half of one; the cursor stays hidden while it is drawn.
#include "editor/screen.h"

#include "editor/editor_state.h"
#include "editor/help.h"
#include "editor/render.h"
#include "runtime/console.h"

namespace {

// The end of the command line that is shown: all of it while it fits with the cursor
// after it. A longer line would wrap on the last row and scroll the whole screen, so only
// its last characters are shown, keeping what is being typed in view.
Text shown_command_text(const Editor& editor) {
    const Vector<uint8_t>& text = editor.command_line.text;
    const uint64_t room = editor.columns > 2 ? editor.columns - 2 : 0;
    const uint64_t shown = text.length <= room ? text.length : room;
    return text_of(text.data + (text.length - shown), shown);
}

FrameInput frame_input(const Editor& editor) {
    FrameInput in{};
    in.buffer = &current_buffer(editor);
    in.cache = &editor.cache;
    in.language = editor.language;
    in.syntax_colours_on = editor.syntax_on;
    in.mode = editor.mode;
    in.visual_anchor = editor.visual_anchor;
    in.visual_linewise = editor.visual_linewise;
    in.search_pattern = &editor.search_pattern;
    in.highlight_matches = editor.highlight_matches;
    in.message = text_of(editor.message.data, editor.message.length);
    in.buffer_index = editor.current;
    in.buffer_count = editor.buffers.length;
    in.command_line_open = editor.command_line.open;
    in.command_prompt = editor.command_line.prompt;
    in.command_text = shown_command_text(editor);
    in.help_visible = editor.help_visible;
    in.rows = editor.rows;
    in.columns = editor.columns;
    return in;
}

} // namespace

void render_frame(Editor& editor, Vector<uint8_t>& frame) {
    Buffer& buffer = current_buffer(editor);
    scroll_to_cursor(buffer, editor.rows, editor.columns);
    const bool coloured = extend_cache_for_screen(editor.cache, buffer, editor.language,
                                                  editor.syntax_on, editor.rows);
    FrameInput in = frame_input(editor);
    in.syntax_colours_on = in.syntax_colours_on && coloured;
    Vector<uint8_t> help_box;
    if (in.help_visible) draw_help(help_box, editor.rows, editor.columns);
    in.help_box = text_of(help_box.data, help_box.length);
    compose_frame(in, frame);
    vector_free(help_box);
}

void render(Editor& editor) {
    Vector<uint8_t> frame;
    render_frame(editor, frame);
    console_print(text_of(frame.data, frame.length));
    vector_free(frame);
}
