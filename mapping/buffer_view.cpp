// buffer_view.cpp: reading and writing buffer views (`bufferViews` elements).
#include "qel_mapping.h"

namespace {

const char* const kPath = "/bufferView";

// A stride is either 0 (tightly packed) or 4..252; it need not be a multiple of 4.
bool stride_ok(int32_t s) {
    return s == 0 || (s >= 4 && s <= 252);
}

// The members a buffer view reader takes, found in one pass over the element's members.
enum ViewField : uint32_t {
    kName,
    kBuffer,
    kByteOffset,
    kByteLength,
    kByteStride,
    kTarget,
    kExtras,
    kExtensions,
    kViewFieldCount
};
constexpr const char* kViewKeys[kViewFieldCount] = {
    "name", "buffer", "byteOffset", "byteLength", "byteStride", "target", "extras", "extensions"};
constexpr qel__key_table<kViewFieldCount> kViewTable = qel__key_table_of(kViewKeys);

} // namespace

int32_t qel__parse_buffer_view(qel__parse_ctx* ctx, const qeljson_value* o, qel_buffer_view* bv) {
    qel__zero(bv);
    bv->buffer = -1;
    qel__fields<kViewFieldCount> f;
    qel__fields_find(o, kViewTable, &f);
    qel__read_string(ctx, f[kName], &bv->name, 0, kPath);
    qel__read_int(ctx, f[kBuffer], &bv->buffer, 1, kPath);
    qel__read_uint64(ctx, f[kByteOffset], &bv->byte_offset, 0, kPath);
    qel__read_uint64(ctx, f[kByteLength], &bv->byte_length, 1, kPath);
    int32_t stride = 0; // stays 0 when absent or refused by the int32 reader
    qel__read_int(ctx, f[kByteStride], &stride, 0, kPath);
    if (!stride_ok(stride)) {
        // The element is not trustworthy past this point: target and extensions are left
        // unread, and the record keeps what was read before.
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_VALUE, kPath, "byteStride %d must be 0 or in [4, 252]",
                        static_cast<int>(stride));
        return 0;
    }
    bv->byte_stride = static_cast<uint32_t>(stride);
    qel__read_int(ctx, f[kTarget], &bv->target, 0, kPath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &bv->ext);
    return 1;
}

namespace {

// The members of a buffer view, into a tree or as text.
template <typename O> bool fill_buffer_view(const qel_buffer_view* bv, int32_t wd, O* obj) {
    // buffer and byteLength are written even when they hold the reader's missing-member
    // values (-1, 0); the stride is written only when set, whatever wd says.
    return qel__serialize_str(obj, "name", bv->name) &&
           qel__json_set_int(obj, "buffer", bv->buffer) &&
           qel__json_set_uint64(obj, "byteLength", bv->byte_length) &&
           qel__serialize_uint64(obj, "byteOffset", bv->byte_offset, 0, wd) &&
           (bv->byte_stride == 0 || qel__json_set_int(obj, "byteStride", bv->byte_stride)) &&
           qel__serialize_int(obj, "target", bv->target, 0, wd) &&
           qel__serialize_extras_ext(obj, &bv->ext);
}

} // namespace

int32_t qel__serialize_buffer_view(const qel_buffer_view* bv, int32_t wd, qeljson_value* out) {
    return qel__write_object(out,
                             [&](qeljson_value* obj) { return fill_buffer_view(bv, wd, obj); });
}

int32_t qel__emit_buffer_view(const qel_buffer_view* bv, int32_t wd, qel__text_obj* obj) {
    return fill_buffer_view(bv, wd, obj);
}
