// The update key's bytes, generated into the build tree at configure time
// (cmake/update_key.cmake), so that no key is written into the sources.
#include "updater/update_key.h"

const uint8_t update_key[update_key_bytes] = {
#include "update_key.inc"
};
