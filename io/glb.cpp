// glb.cpp: the GLB container on the reading side: header and chunk walk, qel_parse_glb.
#include "qel_io.h"

namespace {

// Returns the code it was given, so a check can record its message and leave in a single return
// statement.
qel_error_code glb_fail(qel_error_stack* errors, qel_error_code code, const char* message) {
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, message, nullptr, -1);
    return code;
}

} // namespace

// Walks the container without copying: the outputs point into data, which must outlive their use.
// They are cleared first, so bin stays null with size 0 when there is no BIN chunk. A failure late
// in the walk can leave them set from earlier chunks, so use them only on QEL_OK.
qel_error_code qel__parse_glb_header(const uint8_t* data, uint64_t size, const uint8_t** json_out,
                                     uint64_t* json_size_out, const uint8_t** bin_out,
                                     uint64_t* bin_size_out, qel_error_stack* errors) {
    *json_out = nullptr;
    *json_size_out = 0;
    *bin_out = nullptr;
    *bin_size_out = 0;
    // Must come before the loads below, which read the three header words at offsets 0, 4 and 8.
    if (size < qel__glb_header_size)
        return glb_fail(errors, QEL_ERR_GLB_INVALID_HEADER, "GLB data too small for header");
    if (qel__load_u32le(data) != qel__glb_magic)
        return glb_fail(errors, QEL_ERR_GLB_INVALID_MAGIC, "Invalid GLB magic bytes");
    if (qel__load_u32le(data + 4) != qel__glb_version)
        return glb_fail(errors, QEL_ERR_GLB_INVALID_VERSION,
                        "Unsupported GLB version (expected 2)");
    const uint64_t length = qel__load_u32le(data + 8);
    // Needs an exact match: trailing bytes are refused just like truncated data. After this,
    // length and size are interchangeable as bounds.
    if (length != size)
        return glb_fail(errors, QEL_ERR_GLB_SIZE_MISMATCH,
                        "GLB total length does not match data size");

    // All offsets stay below 2^33 (length < 2^32 plus a 32-bit chunk length), so the
    // 64-bit sums below cannot wrap.
    bool seen_json = false;
    uint64_t offset = qel__glb_header_size;
    // A tail too short to hold a chunk header ends the walk without an error.
    while (offset + qel__glb_chunk_header_size <= length) {
        const uint64_t chunk_length = qel__load_u32le(data + offset);
        const uint32_t chunk_type = qel__load_u32le(data + offset + 4);
        const uint64_t payload = offset + qel__glb_chunk_header_size;
        // A chunk that ends exactly at length is accepted.
        if (payload + chunk_length > length)
            return glb_fail(errors, QEL_ERR_GLB_CHUNK_ERROR, "GLB chunk exceeds data size");
        // Chunk order is not checked, a repeated type replaces the earlier one, and unknown types
        // are stepped over.
        if (chunk_type == qel__glb_chunk_json) {
            *json_out = data + payload;
            *json_size_out = chunk_length;
            seen_json = true;
        } else if (chunk_type == qel__glb_chunk_bin) {
            *bin_out = data + payload;
            *bin_size_out = chunk_length;
        }
        // With payload at 20 and a chunk length of 5, offset becomes 25 and is moved up to 28; if
        // the data ends at 26, it stops there and the walk ends.
        offset = payload + chunk_length;
        // Writers pad payloads themselves; the reader realigns so that unpadded
        // lengths are accepted too.
        while ((offset & 3u) != 0 && offset < size)
            ++offset;
    }
    if (!seen_json) return glb_fail(errors, QEL_ERR_GLB_CHUNK_ERROR, "GLB missing JSON chunk");
    return QEL_OK;
}

qel_error_code qel__parse_glb_image(qel_model* model, qel_error_stack* errors,
                                    const uint8_t* glb_data, uint64_t glb_size,
                                    const char* base_dir, uint32_t base_dir_len,
                                    const qel_parse_options* options, qel__owned_text* owned) {
    if (!model) return QEL_ERR_GLB_INVALID_HEADER;
    // Done before any further check, so the model is initialised on every later failure return.
    qel__model_init(model);
    if (!glb_data) return QEL_ERR_GLB_INVALID_HEADER;
    const uint8_t* json = nullptr;
    const uint8_t* bin = nullptr;
    uint64_t json_size = 0;
    uint64_t bin_size = 0;
    qel_error_code rc =
        qel__parse_glb_header(glb_data, glb_size, &json, &json_size, &bin, &bin_size, errors);
    if (rc != QEL_OK) return rc;
    return qel__parse_document(model, errors, json, json_size, base_dir, base_dir_len, options, bin,
                               bin_size, 1, "Failed to parse GLB JSON chunk", owned);
}

extern "C" QEL_API qel_error_code qel_parse_glb(qel_model* model, qel_error_stack* errors,
                                                const uint8_t* glb_data, uint64_t glb_size,
                                                const char* base_dir, uint32_t base_dir_len,
                                                const qel_parse_options* options) {
    return qel__parse_glb_image(model, errors, glb_data, glb_size, base_dir, base_dir_len, options,
                                nullptr);
}
