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

// locate() for many paths in one pass over the text, so that a document with
// many problems costs one scan, not one per problem: the paths are merged into
// a tree and only the values on it are entered, everything else is skipped.
std::vector<Found> locate_all(const uint8_t* text, size_t size,
                              const std::vector<PathSegments>& paths);

// What a diagnostic says about its place, before the text is searched: the
// element named at the start of its message when there is one, otherwise its
// json_path.
struct PlaceQuery {
    PathSegments segments; // where to look; empty when the entry names no place
    bool exact = false;    // named by the message: its pointer holds even where the text
                           // lacks the last members (a missing field)
};
PlaceQuery place_query(const qel_error_entry& entry);

} // namespace qelcli

#endif
