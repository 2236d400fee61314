// Whether the editor's arena holds the largest file it accepts, in the worst realistic
// shapes: loaded, highlighted, scrolled to the end, edited 100 times through the primitives
// and saved. Each shape runs in a child process on a fresh heap whose arena is large enough
// to measure what the shape needs; the test then fails when that is more than the editor's
// own arena holds (the bump sequence, and so the figure, does not depend on the arena's
// size). Then the same shapes through the editor's keys with the undo history, on the
// editor's own arena (the history keeps what the arena has room for): every step the
// history kept undone and redone, and saved. The figures are printed for the record.
#include <gtest/gtest.h>
#include <random>
#include <stdio.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "editor/arena.h"
#include "editor/buffer.h"
#include "editor/command_line.h"
#include "editor/editor.h"
#include "editor/highlight.h"
#include "editor/highlight_cache.h"
#include "editor/render.h"
#include "editor/screen.h"
#include "editor/undo.h"
#include "tests/support/fake_kernel.h"
#include "tests/unit/editor/editor_support.h"
#include "tests/unit/editor/shapes.h"

namespace {

using namespace shapes;

constexpr size_t measuring_arena_bytes = size_t{1} << 30; // address space only, never touched
constexpr uint64_t screen_rows = 24;
constexpr uint64_t screen_columns = 80;
constexpr int edit_count = 100;
constexpr uint64_t long_line = 1000; // code points: a line the stress does not delete

// ---------------------------------------------------------------------------------------
// What the editor does with it

// The text as the tests expect it after the edits.
struct Model {
    std::vector<std::u32string> lines;
    bool ends_with_newline;
};

Model model_of(const std::string& text) {
    Model m{{}, text.empty() || text.back() == '\n'};
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('\n', start);
        m.lines.push_back(decode(body.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return m;
}

std::string file_of(const Model& m) {
    std::string out;
    for (size_t i = 0; i < m.lines.size(); i++) {
        out += encode(m.lines[i]);
        if (i + 1 < m.lines.size() || m.ends_with_newline) out += "\n";
    }
    return out;
}

void model_insert(Model& m, uint64_t row, uint64_t col, const std::u32string& text) {
    const std::u32string tail = m.lines[row].substr(col);
    m.lines[row].resize(col);
    for (const char32_t c : text) {
        if (c == '\n') {
            m.lines.insert(m.lines.begin() + static_cast<long>(++row), std::u32string());
        } else {
            m.lines[row] += c;
        }
    }
    m.lines[row] += tail;
}

// A frame as the renderer draws it before each key: scrolled to the cursor, the cache
// reaching the last line on screen, the frame composed into a block of its own.
void draw_frame(Buffer& buffer, HighlightCache& cache, Language language) {
    scroll_to_cursor(buffer, screen_rows, screen_columns);
    extend_cache_for_screen(cache, buffer, language, true, screen_rows);
    const Vector<uint32_t> no_pattern{};
    const FrameInput input = {&buffer, &cache,      language,      true,   Mode::Normal,
                              {0, 0},  &no_pattern, false,         Text(), 0,
                              1,       false,       ':',           Text(), false,
                              Text(),  screen_rows, screen_columns};
    Vector<uint8_t> frame;
    compose_frame(input, frame);
    vector_free(frame);
}

// One of four edits at a random place, on the buffer and on the model alike.
void edit(Buffer& buffer, HighlightCache& cache, Model& m, std::mt19937_64& random, int i) {
    const uint64_t row = random() % buffer.lines.length;
    const uint64_t length = buffer.lines[row]->code_points.length;
    const uint64_t col = random() % (length + 1);
    std::u32string text = U"x";
    if (i % 4 == 1) text = U"\n";
    if (i % 4 == 3) text = U"é€😀";
    if (i % 4 == 2 && (col < length || row + 1 < buffer.lines.length)) {
        const Position end = col < length ? Position{row, col + 1} : Position{row + 1, 0};
        Vector<uint32_t> removed = delete_range(buffer, cache, {row, col}, end);
        vector_free(removed);
        if (col < length) {
            m.lines[row].erase(col, 1);
        } else {
            m.lines[row] += m.lines[row + 1];
            m.lines.erase(m.lines.begin() + static_cast<long>(row) + 1);
        }
        return;
    }
    std::vector<uint32_t> points(text.begin(), text.end());
    insert_text(buffer, cache, row, col, points.data(), points.size());
    model_insert(m, row, col, text);
}

struct Figures {
    uint64_t used_bytes;
    uint64_t lines;
    bool saved_intact;
};

// Loads, views the end, edits and saves one shape on a fresh heap.
Figures run_shape(const std::string& name, const std::string& content) {
    fake_kernel_reset();
    fake_kernel().files[name] = content;
    Result<LoadedFile> loaded = load_file(text_of(name));
    if (!loaded.ok()) return {0, 0, false};
    Vector<uint8_t>& bytes = loaded.value.bytes;
    Buffer buffer = new_buffer(text_of(name), text_of(bytes.data, bytes.length));
    vector_free(bytes);
    Model model = model_of(content);
    const Language language = language_of_path(text_of(name));
    HighlightCache cache;
    highlight_cache_reset(cache);
    buffer.cursor_row = buffer.lines.length - 1; // scrolled to the end
    draw_frame(buffer, cache, language);
    std::mt19937_64 random(1572864);
    for (int i = 0; i < edit_count; i++) {
        edit(buffer, cache, model, random, i);
        clamp_cursor(buffer, Mode::Normal);
        draw_frame(buffer, cache, language);
    }
    buffer.cursor_row = buffer.lines.length - 1;
    draw_frame(buffer, cache, language);
    const bool saved = save_buffer(buffer) == no_error;
    const Figures figures = {program_heap().peak, buffer.lines.length,
                             saved && fake_kernel().files[name] == file_of(model)};
    highlight_cache_free(cache);
    buffer_free(buffer);
    return figures;
}

// ---------------------------------------------------------------------------------------
// The same through the editor's keys, with the history

std::string text_of_lines(const Model& m) {
    return file_of(m);
}

std::string text_of_buffer(const Buffer& buffer) {
    Model m{{}, buffer.ends_with_newline};
    for (const Line* line : buffer.lines) {
        m.lines.emplace_back(line->code_points.data,
                             line->code_points.data + line->code_points.length);
    }
    return file_of(m);
}

void press(Editor& editor, const std::string& keys) {
    for (const char c : keys) editor_event(editor, KeyEvent{KeyEventKind::Key, uint8_t(c)});
}

void draw(Editor& editor) {
    Vector<uint8_t> frame;
    render_frame(editor, frame);
    vector_free(frame);
}

std::string message_of(const Editor& editor) {
    return std::string(reinterpret_cast<const char*>(editor.message.data), editor.message.length);
}

uint64_t first_blank_run(const std::u32string& line) {
    uint64_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i == line.size() ? 0 : i;
}

// One of four edits at a random place, typed as a user would: an x inserted, a line broken
// (Enter keeps the indentation before the cursor), a character deleted, and a short line
// deleted or, in a long one, a character doubled (so the one long line is not thrown away).
void edit_by_keys(Editor& editor, Model& m, std::mt19937_64& random, int i) {
    const uint64_t row = random() % m.lines.size();
    std::u32string& line = m.lines[row];
    const uint64_t col = line.empty() ? 0 : random() % line.size();
    set_cursor(current_buffer(editor), Mode::Normal, row, col, WantColumn::Update);
    const int kind = i % 4;
    if (kind == 1) {
        const uint64_t indent = col < first_blank_run(line) ? col : first_blank_run(line);
        press(editor, "i\n\x1b");
        model_insert(m, row, col, U"\n" + line.substr(0, indent));
        // Esc right after Enter takes away an indentation with nothing after it.
        std::u32string& fresh = m.lines[row + 1];
        if (indent > 0 && fresh.find_first_not_of(U" \t") == std::u32string::npos) fresh.clear();
    } else if (kind == 2 && !line.empty()) {
        press(editor, "x");
        line.erase(col, 1);
    } else if (kind == 3 && m.lines.size() > 1 && line.size() < long_line) {
        press(editor, "dd");
        m.lines.erase(m.lines.begin() + static_cast<long>(row));
    } else if (kind == 3 && !line.empty()) {
        press(editor, "ylP");
        line.insert(col, 1, line[col]);
    } else {
        press(editor, "ix\x1b");
        model_insert(m, row, col, U"x");
    }
}

struct HistoryFigures {
    uint64_t used_bytes;
    uint64_t lines;
    uint64_t undone; // steps undone until the history was exhausted
    uint64_t redone;
    bool undone_text_matches; // the text after the undos is the text before those edits
    bool saved_intact;
};

// The shape cut at a line end 4 KiB below the limit, so that the edits, which add a few
// bytes each, are never refused for the file's size.
std::string with_room_for_edits(const std::string& shape) {
    const size_t cut = MAX_FILE_SIZE - 4096;
    const size_t feed = shape.rfind('\n', cut);
    return shape.substr(0, feed == std::string::npos ? cut : feed + 1);
}

// Loads, views the end, edits by keys, undoes and redoes everything kept, and saves.
HistoryFigures run_shape_with_history(const std::string& name, const std::string& shape) {
    const std::string content = with_room_for_edits(shape);
    fake_kernel_reset();
    fake_kernel().files[name] = content;
    Editor editor;
    if (editor_open(editor, text_of(name)).error != no_error) return {};
    editor.rows = screen_rows;
    editor.columns = screen_columns;
    Model model = model_of(content);
    std::vector<std::string> texts = {text_of_lines(model)}; // after 0, 1, ... edits
    press(editor, "G");
    draw(editor);
    std::mt19937_64 random(1572864);
    for (int i = 0; i < edit_count; i++) {
        edit_by_keys(editor, model, random, i);
        draw(editor);
        texts.push_back(text_of_lines(model));
    }
    press(editor, "G");
    draw(editor);
    HistoryFigures f{};
    for (press(editor, "u"); message_of(editor).empty(); press(editor, "u")) {
        f.undone++;
        draw(editor);
    }
    f.undone_text_matches = f.undone <= edit_count &&
                            text_of_buffer(current_buffer(editor)) == texts[edit_count - f.undone];
    for (press(editor, "\x12"); message_of(editor).empty(); press(editor, "\x12")) {
        f.redone++;
        draw(editor);
    }
    run_command(editor, text_of("w"));
    f.saved_intact = fake_kernel().files[name] == texts[edit_count];
    f.used_bytes = program_heap().peak;
    f.lines = current_buffer(editor).lines.length;
    editor_free(editor);
    return f;
}

// Which arena a child's fresh heap works in.
enum class Arena : uint8_t {
    Measuring, // a large one, to learn what the shape needs
    Editor,    // the editor's own, where running out is a panic
};

void fresh_heap(Arena arena) {
    Heap& heap = program_heap();
    if (arena == Arena::Editor) {
        heap = Heap{heap.base, heap.size};
        return;
    }
    void* block = mmap(nullptr, measuring_arena_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) _exit(2);
    heap = Heap{static_cast<uint8_t*>(block), measuring_arena_bytes};
}

// Runs the shape in a child process on a fresh heap and hands the figures back through a
// pipe; a panic in the child shows as its exit status (101).
template <typename Result>
Result run_in_child(const std::string& name, std::string (*shape)(), Arena arena,
                    Result (*run)(const std::string&, const std::string&)) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) ADD_FAILURE() << "pipe";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        fresh_heap(arena);
        try {
            const Result figures = run(name, shape());
            const bool written = write(pipe_ends[1], &figures, sizeof figures) == sizeof figures;
            _exit(written ? 0 : 3);
        } catch (const ProgramExit& exit) {
            _exit(static_cast<int>(exit.status));
        }
    }
    close(pipe_ends[1]);
    Result figures{};
    const bool received = read(pipe_ends[0], &figures, sizeof figures) == sizeof figures;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << ": the child ended with exit status " << WEXITSTATUS(status);
    return figures;
}

void expect_fits(const std::string& label, const std::string& name, std::string (*shape)()) {
    const Figures f = run_in_child(name, shape, Arena::Measuring, run_shape);
    printf("arena use, %s: %llu bytes (%.2f MiB) of %llu, %llu lines\n", label.c_str(),
           static_cast<unsigned long long>(f.used_bytes), f.used_bytes / 1048576.0,
           static_cast<unsigned long long>(editor_arena_bytes),
           static_cast<unsigned long long>(f.lines));
    EXPECT_TRUE(f.saved_intact) << label;
    EXPECT_LE(f.used_bytes, editor_arena_bytes) << label << " needs " << f.used_bytes << " bytes";
    // The same run on the editor's own arena: no panic, and the file saved as edited.
    const Figures own = run_in_child(name, shape, Arena::Editor, run_shape);
    EXPECT_TRUE(own.saved_intact) << label << " on the editor's arena";
}

// The steps the history must still hold at the end, from `fewest` to `most`: exactly the
// step limit of the text's size where the memory bound leaves it alone.
struct Kept {
    uint64_t fewest;
    uint64_t most;
};

void expect_history_fits(const std::string& label, const std::string& name, std::string (*shape)(),
                         Kept kept) {
    // On the editor's own arena: the history keeps a step only while the arena has room
    // for it, so what it keeps depends on the arena's size, and the run must not panic.
    const HistoryFigures f = run_in_child(name, shape, Arena::Editor, run_shape_with_history);
    printf("arena use with history, %s: %llu bytes (%.2f MiB) of %llu, %llu lines, %llu steps "
           "undone and redone\n",
           label.c_str(), static_cast<unsigned long long>(f.used_bytes), f.used_bytes / 1048576.0,
           static_cast<unsigned long long>(editor_arena_bytes),
           static_cast<unsigned long long>(f.lines), static_cast<unsigned long long>(f.undone));
    EXPECT_GE(f.undone, kept.fewest) << label;
    EXPECT_LE(f.undone, kept.most) << label;
    EXPECT_EQ(f.redone, f.undone) << label;
    EXPECT_TRUE(f.undone_text_matches) << label;
    EXPECT_TRUE(f.saved_intact) << label;
}

TEST(MemoryStressWithHistory, RustSourceInLinesOf40Bytes) {
    expect_history_fits("(a) Rust source in lines of 40 bytes", "/shape.rs", shape_rust_lines,
                        {history_limit(39347), history_limit(39347)});
}

TEST(MemoryStressWithHistory, OnlyLineFeeds) {
    expect_history_fits("(b) 1572864 line feeds", "/shape.rs", shape_empty_lines,
                        {history_limit(1572864), history_limit(1572864)});
}

// A step that copies a line of megabytes would keep the old copy alive: a step on a line
// too large for the history's room is made but not kept, and the history starts again
// after it. How many steps are kept at the end depends on which lines the last edits hit;
// what is kept must undo and redo exactly.
TEST(MemoryStressWithHistory, OneLineOfTheWholeSize) {
    expect_history_fits("(c) one line", "/shape.rs", shape_one_line, {1, edit_count});
}

TEST(MemoryStressWithHistory, OneCharacterLines) {
    expect_history_fits("(e) lines of one character", "/shape.txt", shape_one_character_lines,
                        {history_limit(786432), history_limit(786432)});
}

TEST(MemoryStressWithHistory, MultiByteText) {
    expect_history_fits("(d) two-byte UTF-8 text", "/shape.md", shape_multi_byte,
                        {history_limit(39347), history_limit(39347)});
}

TEST(MemoryStress, RustSourceInLinesOf40Bytes) {
    expect_fits("(a) Rust source in lines of 40 bytes", "/shape.rs", shape_rust_lines);
}

TEST(MemoryStress, OnlyLineFeeds) {
    expect_fits("(b) 1572864 line feeds", "/shape.rs", shape_empty_lines);
}

TEST(MemoryStress, OneLineOfTheWholeSize) {
    expect_fits("(c) one line", "/shape.rs", shape_one_line);
}

TEST(MemoryStress, OneCharacterLines) {
    expect_fits("(e) lines of one character", "/shape.txt", shape_one_character_lines);
}

TEST(MemoryStress, MultiByteText) {
    expect_fits("(d) two-byte UTF-8 text", "/shape.md", shape_multi_byte);
}

} // namespace
