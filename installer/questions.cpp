// The prompts and their loops; every answer is read with the runtime's line editor.
#include "installer/questions.h"

#include "runtime/console.h"
#include "runtime/line_input.h"

namespace {

// Talks to the user on the console and hands back only answers that passed their checks. The
// password and user name prompts repeat until the input is acceptable, while the erase
// confirmation gets a single try. Returned texts lie in the caller's buffer, which must outlive
// them.
constexpr Text root_user = "root";

// The second entry of a password, compared with the first and then forgotten.
char password_again[password_bytes];

bool is_lower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}
bool is_name_byte(uint8_t c) {
    return is_lower(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool confirm_erase(Text disk_name) {
    char answer[confirmation_bytes];
    console_print("EVERYTHING ON ");
    console_print_visible(disk_name);
    console_print(" WILL BE ERASED. Type its name (");
    console_print_visible(disk_name);
    console_print(") to install, anything else cancels: ");
    const LineRead read = read_line(answer, sizeof answer, Echo::Shown);
    return !read.cancelled && text_equal(read.line, disk_name);
}

Answer ask_password(Text user, char (&buffer)[password_bytes]) {
    for (;;) {
        console_print("password for ");
        console_print(user);
        console_print(": ");
        const LineRead first_read = read_line(buffer, sizeof buffer, Echo::Hidden);
        if (first_read.cancelled) return {Text(), true};
        const Text first = first_read.line;
        console_print("again: ");
        __builtin_memset(password_again, 0, sizeof password_again);
        const LineRead second_read = read_line(password_again, sizeof password_again, Echo::Hidden);
        if (second_read.cancelled) return {Text(), true};
        const Text second = second_read.line;
        if (first.empty()) {
            console_print("a password can't be empty\n");
        } else if (!text_equal(first, second)) {
            console_print("the two don't match\n");
        } else {
            return {first, false};
        }
    }
}

bool valid_user_name(Text name) {
    // The empty test must come first, since byte(0) needs at least one byte.
    if (name.empty() || !is_lower(name.byte(0)) || text_equal(name, root_user)) return false;
    // Starts at 1 because the first byte has the stricter rule: "a-1" passes, "1a" and "-a" don't.
    for (size_t i = 1; i < name.length; i++) {
        if (!is_name_byte(name.byte(i))) return false;
    }
    return true;
}

Answer ask_user_name(char (&buffer)[user_name_bytes]) {
    for (;;) {
        console_print("name of the first user: ");
        const LineRead name = read_line(buffer, sizeof buffer, Echo::Shown);
        if (name.cancelled) return {Text(), true};
        if (valid_user_name(name.line)) return {name.line, false};
        console_print("a lower-case letter, then letters, digits, - or _; not root\n");
    }
}
