// The storage of the shared input/output buffer: zeroed static memory for the whole run.
#include "updater/io_buffer.h"

uint8_t io_buffer[io_buffer_bytes];
