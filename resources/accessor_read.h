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

#endif // QEL_ACCESSOR_READ_H
