// The install program: its frame settings and its main function (driver.cpp).
#include "installer/driver.h"
#include "installer/settings.h"

constexpr ProgramSettings program_settings = install_settings;

int32_t program_main(Text arguments) {
    return run_install(arguments);
}
