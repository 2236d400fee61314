// Visual mode: a charwise selection from a fixed anchor to the moving cursor, both ends
// included. Motions move the cursor; d, x, c and y act on the selection and end the mode.
#pragma once

#include <stdint.h>

struct Editor;

void visual_key(Editor& editor, uint8_t key);
