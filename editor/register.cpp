// The register's contents are replaced whole by every d, c and y; the previous content is
// freed first so the heap can serve the new copy from the same blocks.
#include "editor/register.h"

void register_free(Register& reg) {
    vector_free(reg.text);
    for (Vector<uint32_t>& line : reg.lines) vector_free(line);
    vector_free(reg.lines);
    reg.kind = RegisterKind::Empty;
}

void register_set_charwise(Register& reg, Vector<uint32_t> text) {
    register_free(reg);
    reg.kind = RegisterKind::Charwise;
    reg.text = text;
}

void register_set_lines(Register& reg, const Buffer& buffer, uint64_t first, uint64_t last) {
    register_free(reg);
    reg.kind = RegisterKind::Linewise;
    heap_grow(reg.lines, last - first + 1);
    for (uint64_t row = first; row <= last; row++) {
        const Vector<uint32_t>& source = buffer.lines[row]->code_points;
        Vector<uint32_t> copy;
        if (source.length != 0) {
            heap_grow(copy, source.length);
            __builtin_memcpy(copy.data, source.data, source.length * sizeof(uint32_t));
            copy.length = source.length;
        }
        reg.lines.data[reg.lines.length++] = copy;
    }
}
