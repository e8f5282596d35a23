// Finding the place a diagnostic is about in the document's JSON text. The
// library names the element kind on each entry and, for most problems, the
// element itself at the start of its message ("meshes[0].primitives[1].indices
// 7 out of range [0,3)"). From that a JSON pointer with indices is built and
// looked up in the text, so that a person gets a line and column.
#ifndef QEL_PROGRAMS_QEL_LOCATE_H
#define QEL_PROGRAMS_QEL_LOCATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "qel.h"

namespace qelcli {

using PathSegments = std::vector<std::string>;

// RFC 6901 JSON pointer of the segments ("/meshes/0/primitives"); "" for none.
std::string json_pointer(const PathSegments& segments);

// How far a path leads into the document's JSON text.
struct Found {
    int64_t offset = -1; // byte offset of the deepest value reached; -1: not even the first
    size_t matched = 0;  // number of segments found
};

// Follows the segments from the root object. Reads the text without trusting
// it: any byte sequence is safe, and the time is linear in the text.
Found locate(const uint8_t* text, size_t size, const PathSegments& segments);

// The place a diagnostic is about.
struct Place {
    std::string pointer; // JSON pointer with indices; "" when no place in the text is known
    int64_t offset = -1; // byte offset of that place in the text; -1 when unknown
};

// From the element named at the start of the message when there is one
// (its pointer is exact even where the text lacks the member, as for a missing
// field), otherwise from the entry's json_path when that exists in the text.
Place place_of_entry(const qel_error_entry& entry, const uint8_t* text, size_t size);

} // namespace qelcli

#endif
