// qel_resources.h: private header of resources/ (buffer bytes, data URIs, base64, URI
// screening, external files, validation). Never installed.
//
// Problems are recorded through the parse context's counting helpers (qel__ctx_error,
// qel__ctx_errorf, qel__ctx_oom), so a parse decides its result the same way with or
// without an error stack. The checked arithmetic every range test uses is in
// core/qel_internal.h.
#ifndef QEL_RESOURCES_H
#define QEL_RESOURCES_H

#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"

// ---------------------------------------------------------------------------------------
// Buffers (buffer.cpp): the element reader and writer of the buffers section
// ---------------------------------------------------------------------------------------

// The reader also loads the bytes (GLB chunk, data URI or external file); `buf_idx` is
// the element's index. Returns 0 when reading stopped early. `embed` is the
// embed_buffers write option. Conventions as for every element reader and writer
// (mapping/qel_mapping.h).
int32_t qel__parse_buffer(qel__parse_ctx* ctx, const qeljson_value* o, qel_buffer* buf,
                          int32_t buf_idx);
int32_t qel__serialize_buffer(const qel_buffer* b, int32_t wd, int32_t embed, qeljson_value* out);
int32_t qel__emit_buffer(const qel_buffer* b, int32_t wd, int32_t embed, qel__text_obj* obj);

// ---------------------------------------------------------------------------------------
// Data URIs (data_uri.cpp)
// ---------------------------------------------------------------------------------------

// The two halves of an accepted "data:<media type>;base64,<payload>" text.
struct qel__data_uri_result {
    const char* data_start; // first byte of the base64 payload (inside the URI text)
    uint32_t data_len;      // payload length in bytes; may be 0
    char mime_type[64];     // media type, cut to 63 bytes, zero-terminated
};

// 1 and *result filled when the text is an acceptable data URI, else 0. The media type is
// stored as soon as the ';' after it is found, even when the rest is then refused.
int32_t qel__parse_data_uri(const char* uri, uint32_t uri_len, qel__data_uri_result* result);

// Parses the header and decodes the payload into the arena. Returns the bytes (with
// *out_len their number) or null with *out_len 0 when the header is refused, the payload
// is empty or the arena refuses. out_mime (when given with a non-zero capacity) receives
// the media type cut to out_mime_cap - 1 bytes, zero-terminated.
uint8_t* qel__decode_data_uri(qel_arena* arena, const char* uri, uint32_t uri_len, size_t* out_len,
                              char* out_mime, size_t out_mime_cap);

// ---------------------------------------------------------------------------------------
// Base64 (base64.cpp)
// ---------------------------------------------------------------------------------------

// Value 0..63 of one character of the standard alphabet, or -1.
int32_t qel__b64_decode_char(char c);

// Decodes base64 text into the arena: trailing '=' removed, characters outside the
// alphabet skipped, leftover bits dropped. Null with *out_len 0 for an empty input or when
// the arena refuses the floor(3L/4)+1 bytes; otherwise the block and the bytes emitted
// (possibly 0).
uint8_t* qel__b64_decode(const char* input, size_t input_len, size_t* out_len, qel_arena* arena);

// floor(3 * len / 4) + 1: the block qel__b64_decode reserves for len characters (after
// the trailing '=' are removed).
size_t qel__b64_decoded_capacity(size_t len);

// The decoding loop itself, into caller storage of qel__b64_decoded_capacity(len) bytes;
// `len` must already exclude trailing '='. Returns the number of bytes emitted.
size_t qel__b64_decode_raw(const char* input, size_t len, uint8_t* out);
// The same with the wide path (32 characters per instruction, where qel__cpu_has_avx2) for
// any length when `wide` is 1, never when 0; qel__b64_decode_raw takes it for texts of 1 MiB
// and more (asking the processor is slow under a hypervisor).
// The bytes are the same either way.
size_t qel__b64_decode_raw_as(const char* input, size_t len, uint8_t* out, int32_t wide);

// Bytes to zero-terminated base64 text (padded) in a new heap block released with
// qel__heap_free; *out_len (when given) gets the length without the terminator. Null when
// the heap refuses or the size would overflow.
char* qel__b64_encode(const uint8_t* input, size_t input_len, size_t* out_len);

// The length of the padded base64 text of input_len bytes into *out_len; 0 when it would
// not fit in a size_t with its terminator.
int32_t qel__b64_encoded_size(size_t input_len, size_t* out_len);

// The encoding loop itself: the padded text of the bytes into caller storage of
// qel__b64_encoded_size bytes, without a terminator.
void qel__b64_encode_raw(const uint8_t* input, size_t input_len, char* out);

// ---------------------------------------------------------------------------------------
// External files (uri_screen.cpp, external_file.cpp)
// ---------------------------------------------------------------------------------------

// 1 when a relative URI may be handed to the file-system callbacks: not empty, no NUL, no
// leading '/' or '\', no drive letter, no ".." segment. Percent escapes are not decoded.
int32_t qel__uri_is_safe(const char* uri, uint32_t uri_len);

// Size of the area a joined path is built in: at most 4095 bytes and a NUL.
constexpr uint32_t qel__kPathArea = 4096;

enum qel__path_status {
    QEL__PATH_OK = 0,
    QEL__PATH_UNDECODABLE, // the decode callback refused the URI
    QEL__PATH_UNSAFE,      // screening refused the (decoded) URI
    QEL__PATH_TOO_LONG     // base directory and URI do not fit the area
};

// The path of a relative URI: decoded with callbacks->decode when there is one (else byte
// for byte), screened, joined to the base directory (a '/' added unless it ends in '/' or
// '\') into path[qel__kPathArea], NUL-terminated, its length in *path_len.
qel__path_status qel__uri_path(char* path, uint32_t* path_len, const char* base, uint32_t base_len,
                               const char* uri, uint32_t uri_len,
                               const qel_uri_callbacks* callbacks);

// Decodes and screens the URI, joins it to ctx->base_dir and reads it through
// ctx->opts.fs.read_file. 1 with the callback's bytes (the caller hands them back through
// fs.free_file); 0 with *out_data null and *out_size 0 after recording why, or, with the
// option structure_only, without recording anything once the path is built (nothing read).
int32_t qel__load_external_file(qel__parse_ctx* ctx, uint8_t** out_data, uint64_t* out_size,
                                const char* uri, uint32_t uri_len);

// The block a loaded external file goes to, for `size` bytes (not null for 0); null after
// recording why when none can be had.
typedef uint8_t* (*qel__external_place_fn)(uint64_t size, void* ud);

// As qel__load_external_file, but the bytes end in the block place(size, place_ud) returns:
// the default read callback reads the file straight into it, other callbacks' bytes are
// copied there and handed back at once. 1 with *out_data that block; 0 after recording
// why (also when place returned null). A read that fails once its block was placed leaves
// the block unused.
int32_t qel__load_external_file_into(qel__parse_ctx* ctx, const char* uri, uint32_t uri_len,
                                     qel__external_place_fn place, void* place_ud,
                                     uint8_t** out_data, uint64_t* out_size);

// ---------------------------------------------------------------------------------------
// Validation (validate_indices.cpp, validate_resources.cpp)
// ---------------------------------------------------------------------------------------

// Every cross-reference in range; at most 64 problems recorded. 1 when none was found.
int32_t qel__validate_indices(qel__parse_ctx* ctx, const qel_model* m);

// Byte ranges of buffer views, accessors and sparse accessors, component and element
// types. 1 when no problem was found.
int32_t qel__validate_resources(qel__parse_ctx* ctx, const qel_model* m);

// 1 when [byte_offset, byte_offset + byte_length) lies inside bv's byte_length; otherwise
// records one QEL_ERR_INVALID_ACCESSOR entry naming the range `what` and returns 0.
int32_t qel__validate_range_in_buffer_view(qel__parse_ctx* ctx, const qel_buffer_view* bv,
                                           uint64_t byte_offset, uint64_t byte_length,
                                           const char* what);

// 5120, 5121, 5122, 5123, 5125 and 5126 (not 5124 or 5130).
int32_t qel__valid_accessor_component_type(int32_t component_type);
// 5121, 5123 and 5125.
int32_t qel__valid_sparse_index_component_type(int32_t component_type);

#endif // QEL_RESOURCES_H
