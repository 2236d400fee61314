// Error lines of the updater: the runtime's reporting convention with the program's name.
#include "updater/error_line.h"

#include "runtime/console.h"
#include "updater/settings.h"

void print_error_line(Text context, Text message) {
    console_print(program_name(update_settings));
    console_print(": ");
    console_print_visible(context);
    console_print(": ");
    console_print_visible(message); // a reason phrase is the server's text
    console_print("\n");
}

void print_error_line(Text context, ErrorKind kind) {
    report_error(program_name(update_settings), context, kind);
}
