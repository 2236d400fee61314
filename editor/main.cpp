// vemmit, the modal editor: its frame settings and the hand-over to the editor's run.
#include "editor/editor.h"
#include "editor/settings.h"

constexpr ProgramSettings program_settings = vemmit_settings;

int32_t program_main(Text arguments) {
    return editor_run(arguments);
}
