// Every command's room check against what the command really takes from the heap: each
// command is run with the arena filled up to its margin, the least free room at which the
// check lets it go. There it must complete without running the heap out (a panic) and leave
// the frame's room free; with one chunk less it must be refused and change nothing. A check
// that counts less than its command takes (a piece of the change left out, several large
// blocks counted as one, the frame's room forgotten) is so caught where it matters, at its
// margin.
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "editor/arena.h"
#include "tests/unit/editor/memory_session.h"

namespace {

// What one run at a margin ended with, as the child's exit status.
enum Outcome : int {
    Refused = 0,        // refused, nothing changed
    Done = 1,           // done, the frame's room left
    ChangedRefused = 2, // refused, but something changed
    NoFrameRoom = 3,    // done, but the frame's room is gone
    AteFrameRoom = 4,   // done, but on the way it took more chunks than were free beside the
                        // frame's room (the heap's peak says so)
    Panicked = 101,     // the heap ran out: the check let through more than there was
};

struct MarginCase {
    const char* what;
    std::string text;  // of f.txt
    std::string setup; // keys before the arena is filled
    std::string keys;  // the command at its margin
    std::string paste; // when set, a bracketed paste of this text follows the keys
};

// Fills the arena with single chunks until only the frame's room and `chunks` more are free.
// The chunks are asked for one by one: the count of a request is what the test checks.
void leave_free_chunks(uint64_t chunks) {
    for (;;) {
        HeapNeed more;
        heap_need_add(more, frame_room_bytes, heap_max_alignment_bytes);
        for (uint64_t i = 0; i <= chunks; i++) {
            heap_need_add(more, heap_chunk_bytes, heap_max_alignment_bytes);
        }
        if (!heap_can_serve(more)) return;
        if (heap_alloc(heap_chunk_bytes, heap_max_alignment_bytes) == nullptr) return;
    }
}

// A refused key must leave the state it found; the keys after it are not typed. A command
// that was let go may take at most the free chunks beside the frame's room, at any moment:
// the heap's peak tells.
Outcome run_command(EditorSession& s, const MarginCase& c, uint64_t chunks) {
    Heap& heap = program_heap();
    const size_t used_before = heap.used;
    heap.peak = heap.used;
    for (const char key : c.keys) {
        const EditorState before = state_of(s.editor);
        s.key(static_cast<uint8_t>(key));
        if (refused(s)) return state_of(s.editor) == before ? Refused : ChangedRefused;
    }
    if (!c.paste.empty()) {
        const EditorState before = state_of(s.editor);
        fake_kernel().console_input = c.paste + "\x1b[201~";
        fake_kernel().console_read = 0;
        editor_event(s.editor, KeyEvent{KeyEventKind::PasteStart, 0});
        if (refused(s)) return state_of(s.editor) == before ? Refused : ChangedRefused;
    }
    if (!frame_room_left()) return NoFrameRoom;
    return heap.peak - used_before <= chunks * heap_chunk_bytes ? Done : AteFrameRoom;
}

// Runs the case in a child on a fresh heap with `chunks` free beside the frame's room.
int outcome_at(const MarginCase& c, uint64_t chunks) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        Heap& heap = program_heap();
        heap = Heap{heap.base, heap.size};
        int status = Panicked;
        try {
            files({{"f.txt", c.text}});
            EditorSession s("f.txt");
            for (const char key : c.setup) s.key(static_cast<uint8_t>(key));
            (void)s.frame();
            leave_free_chunks(chunks);
            status = run_command(s, c, chunks);
        } catch (const ProgramExit& exit) {
            status = static_cast<int>(exit.status);
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The least number of free chunks (beside the frame's room) at which the command is let go,
// found by bisection; every outcome on the way must be a clean refusal or a clean success.
void expect_sound_margin(const MarginCase& c) {
    const uint64_t most = editor_arena_bytes / heap_chunk_bytes;
    int at_most = outcome_at(c, most);
    ASSERT_EQ(at_most, Done) << c.what << ": the command is never done";
    uint64_t low = 0, high = most; // refused at low (or low is 0), let go at high
    int at_low = outcome_at(c, 0);
    if (at_low != Refused) {
        EXPECT_EQ(at_low, Done) << c.what << " with no room at all";
        return;
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        const int outcome = outcome_at(c, middle);
        ASSERT_TRUE(outcome == Refused || outcome == Done)
            << c.what << ": outcome " << outcome << " with " << middle << " chunks free";
        (outcome == Refused ? low : high) = middle;
    }
    EXPECT_EQ(outcome_at(c, high), Done) << c.what << " at its margin, " << high << " chunks";
    EXPECT_EQ(outcome_at(c, low), Refused) << c.what << " below its margin, " << low << " chunks";
}

std::string lines(size_t count, const std::string& line) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += line + "\n";
    return text;
}

TEST(RoomAtTheMargin, EveryKindOfCommandTakesNoMoreThanItsCheckAskedFor) {
    const std::string long_line(300000, 'w');
    const std::string some = lines(2000, "let value = compute(first, second);");
    const std::vector<MarginCase> cases = {
        {"x in a long line", long_line + "\n", "", "x", ""},
        {"dw joining lines", "a\n" + long_line + "\n", "", "$dw", ""},
        {"dd of many lines", some, "", "500dd", ""},
        {"ggdG", some, "", "ggdG", ""},
        {"yG", some, "", "ggyG", ""},
        {"a charwise paste", some, "y$", "100p", ""},
        {"a linewise paste", some, "yy", "300p", ""},
        // Each copy of the line is a large block of its own: several in one need.
        {"a linewise paste of a long line", long_line + "\n", "yy", "3p", ""},
        {"typing into a long line", long_line + "\n", "", "ix", ""},
        {"Enter in a long line", long_line + "\n", "50000l", "i\n", ""},
        {"o under a long line", long_line + "\n", "", "o", ""},
        {"u of a long line's change", long_line + "\n", "x", "u", ""},
        {"Ctrl+R", some, "ggdGu", "\x12", ""},
        {"a visual delete", some, "", "vjjjjd", ""},
        {"a paste of a million line feeds", "end\n", "", "", std::string(1000000, '\n')},
    };
    for (const MarginCase& c : cases) expect_sound_margin(c);
}

} // namespace
