// The entry of `update`: the frame's settings and the driver.
#include "runtime/frame.h"
#include "updater/driver.h"
#include "updater/settings.h"

constexpr ProgramSettings program_settings = update_settings;

int32_t program_main(Text arguments) {
    return run_update(arguments);
}
