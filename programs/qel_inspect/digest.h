// The canonical digest of a parsed model: a line of element counts and a fixed,
// line-oriented text in which every number and string has exactly one spelling,
// so that two models can be compared by comparing their digests byte for byte.
//
// Shared by qel_inspect (which prints it) and the program tests (which compare
// the digests of a model before and after a write and read-back).
#ifndef QEL_PROGRAMS_DIGEST_H
#define QEL_PROGRAMS_DIGEST_H

#include <stddef.h>
#include <stdint.h>

#include "qel.h"

// A growable text on the C heap. Zero-initialise it before the first use and
// release it with digest_text_free. Growth failures are remembered in
// `failed` instead of aborting, so a digest can report running out of memory.
struct DigestText {
    char* data;
    size_t len;
    size_t cap;
    int failed;
};

void digest_text_free(DigestText* text);

// Appends the counts line, "DIGEST_BEGIN", the digest lines and "DIGEST_END"
// of `model` to `out`. Returns 1 on success, 0 when memory ran out (the text
// is then incomplete and must not be printed).
int digest_model(const qel_model* model, DigestText* out);

// 64-bit FNV-1a of `size` bytes; 0 for null data.
uint64_t digest_fnv1a64(const uint8_t* data, uint64_t size);

#endif
