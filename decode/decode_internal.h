// decode_internal.h: private interface of the qel_decode add-on (decode/). The add-on uses
// only the public API of qel.h; what it changes is staged here and put into the model at
// the end, so that a failure leaves the model's records as they were.
#ifndef QEL_DECODE_INTERNAL_H
#define QEL_DECODE_INTERNAL_H

#include <cstdint>
#include <utility>
#include <vector>

#include "qel.h"
#include "qel_decode.h"

namespace qel_decode {

// The model being decoded, its error stack and the first failure.
struct context {
    qel_model* model;
    qel_error_stack* errors;
    qel_error_code rc;
    // Records a formatted entry (message in the model's arena; a fixed text when even
    // that is refused) and keeps the first failure as the result.
    void fail(qel_error_code code, const char* path, const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    // Keeps `code` as the result when it is the first failure (a view already recorded it).
    void note(qel_error_code code) {
        if (rc == QEL_OK) rc = code;
    }
};

// Copies of the records the decoders change, put into the model by commit().
struct staging {
    std::vector<qel_buffer> buffers;
    std::vector<qel_buffer_view> views;
    std::vector<qel_accessor> accessors;
    std::vector<qel_mesh> meshes;
    std::vector<std::vector<qel_primitive>> primitives; // per mesh; empty: unchanged
    std::vector<uint8_t*> fresh;                        // per buffer: decoded copy or null
    // Per buffer: the (offset, length) ranges decoded into its copy; the rest beyond the
    // loaded bytes is zeroed once at the end instead of before every byte is overwritten.
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> covered;
    bool meshopt_decoded = false;
    bool draco_decoded = false;
};

// The element's extensions without the entries named a or b, in the model's arena; false
// when that memory is refused.
bool drop_extensions(qel_model* model, qel_extras_ext* ext, const char* a, const char* b);

// `start + length <= limit` without overflow.
inline bool range_within(uint64_t start, uint64_t length, uint64_t limit) {
    return start <= limit && length <= limit - start;
}

// The two decoders; each records its problems on ctx and stages its results.
void decode_meshopt(context* ctx, staging* st);
void decode_draco(context* ctx, staging* st);

} // namespace qel_decode

#endif // QEL_DECODE_INTERNAL_H
