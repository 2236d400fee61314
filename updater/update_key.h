// The one Ed25519 public key a fetched manifest is verified against. Its value is a build
// setting (HALVEX_UPDATE_KEY); a build without it trusts the committed test key and says
// so when it is configured.
#pragma once

#include <stdint.h>

#include "updater/manifest.h"

extern const uint8_t update_key[update_key_bytes];
