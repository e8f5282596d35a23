// accessor_read.h: companion of accessor_read.cpp. The accessor-reading functions are
// public and declared (with their contracts) in qel.h:
//   qel_accessor_read_float, qel_accessor_read_double, qel_accessor_unpack_floats,
//   qel_accessor_read_index.
//
// How a read is checked, once per call and before any byte is touched:
//   1. component type one of 5120, 5121, 5122, 5123, 5125, 5126 and a known type code;
//   2. element size with glTF's matrix column padding (columns start on 4-byte
//      boundaries), stride = the view's byte_stride or the element size, and a stride
//      smaller than the element is refused;
//   3. the view must lie inside its buffer's loaded bytes (data.count, not byte_length) and
//      the accessor's range, offset + (count - 1) * stride + element size, inside the view;
//   4. sparse: count within the accessor's, index component type 5121/5123/5125, index and
//      value ranges inside their views; indices strictly increasing and below count.
// Every sum and product is overflow-checked in 64 bits. Nothing is allocated and nothing is
// recorded on an error stack: the result code is the whole report.
#ifndef QEL_ACCESSOR_READ_H
#define QEL_ACCESSOR_READ_H

#include "qel.h"

// The checked bytes of an index accessor (SCALAR, unsigned byte, short or int), for readers
// of whole accessors in other files (index_unpack.cpp). Every range below lies inside the
// loaded bytes; the sparse indices are not yet checked for order or range.
struct qel__index_source {
    const uint8_t* data;           // first element; null when there is no buffer view (zeros)
    uint64_t stride;               // bytes between elements
    uint64_t count;                // elements
    uint32_t size;                 // bytes of one index: 1, 2 or 4
    const uint8_t* sparse_indices; // sparse_count indices of sparse_index_size bytes
    const uint8_t* sparse_values;  // sparse_count values of `size` bytes
    uint64_t sparse_count;
    uint32_t sparse_index_size;
};

// QEL_OK with *out filled, or the code qel_accessor_read_index gives for the same accessor.
qel_error_code qel__accessor_index_source(const qel_model* model, const qel_accessor* accessor,
                                          qel__index_source* out);

#endif // QEL_ACCESSOR_READ_H
