// accessor.cpp: reading and writing accessors (`accessors` elements) with their optional
// sparse substitution.
#include "qel_mapping.h"

namespace {

// Labels passed along with each read. They are fixed and carry no element index, so all accessors
// share the same one.
const char* const kPath = "/accessor";
const char* const kSparse = "/sparse";
const char* const kSparseIndices = "/sparse/indices";
const char* const kSparseValues = "/sparse/values";

// Builds the sparse object in out, with indices and values first made as separate objects and then
// moved in. On success out owns the whole tree; on failure everything is released and out is null.
int32_t serialize_sparse(const qel_accessor_sparse* s, int32_t wd, qeljson_value* out) {
    qeljson_value_init_object(out);
    qeljson_value indices;
    qeljson_value values;
    // Both must be initialised before the chain starts: it can stop at any step, and the cleanup
    // then frees both of them.
    qeljson_value_init_object(&indices);
    qeljson_value_init_object(&values);
    // The chain stops at the first failure. A part gets all its members, extras included, before
    // it is moved into out, because its local record no longer holds the object afterwards.
    const bool ok = qel__json_set_int(out, "count", s->count) &&
                    qel__json_set_int(&indices, "bufferView", s->indices.buffer_view) &&
                    qel__json_set_int(&indices, "componentType", s->indices.component_type) &&
                    qel__serialize_uint64(&indices, "byteOffset", s->indices.byte_offset, 0, wd) &&
                    qel__serialize_extras_ext(&indices, &s->indices.ext) &&
                    qel__json_set_take(out, "indices", &indices) &&
                    qel__json_set_int(&values, "bufferView", s->values.buffer_view) &&
                    qel__serialize_uint64(&values, "byteOffset", s->values.byte_offset, 0, wd) &&
                    qel__serialize_extras_ext(&values, &s->values.ext) &&
                    qel__json_set_take(out, "values", &values) &&
                    qel__serialize_extras_ext(out, &s->ext);
    if (!ok) {
        // Whatever was not moved into `out` yet is still ours (freeing a moved value,
        // now null, is harmless).
        qeljson_value_free(&indices);
        qeljson_value_free(&values);
        qeljson_value_free(out);
    }
    return ok ? 1 : 0;
}

} // namespace

namespace {

// The members the accessor readers take, each found in one pass over its object.
enum AccessorField : uint32_t {
    kName,
    kBufferView,
    kByteOffset,
    kNormalized,
    kComponentType,
    kCount,
    kType,
    kMin,
    kMax,
    kSparseMember,
    kExtras,
    kExtensions,
    kAccessorFieldCount
};
// The size is fixed by the enum, so a forgotten key would still compile and leave a null pointer
// at the end of the list.
constexpr const char* kAccessorKeys[kAccessorFieldCount] = {
    "name", "bufferView", "byteOffset", "normalized", "componentType", "count",
    "type", "min",        "max",        "sparse",     "extras",        "extensions"};
constexpr qel__key_table<kAccessorFieldCount> kAccessorTable = qel__key_table_of(kAccessorKeys);

// Unscoped enumerators share one namespace with the other enums and the path constants, hence
// kSparseCount beside kCount, and kSparseMember above beside kSparse. The order must match
// kSparseKeys.
enum SparseField : uint32_t { kSparseCount, kIndices, kValues, kSparseExtras, kSparseExtensions };
constexpr const char* kSparseKeys[] = {"count", "indices", "values", "extras", "extensions"};
constexpr auto kSparseTable = qel__key_table_of(kSparseKeys);

// `indices` and `values` of a sparse accessor (values have no componentType).
enum SparsePartField : uint32_t {
    kPartBufferView,
    kPartComponentType,
    kPartByteOffset,
    kPartExtras,
    kPartExtensions
};
constexpr const char* kSparsePartKeys[] = {"bufferView", "componentType", "byteOffset", "extras",
                                           "extensions"};
constexpr auto kSparsePartTable = qel__key_table_of(kSparsePartKeys);

// Reads the sparse member's value s (null: absent).
int32_t read_sparse(qel__parse_ctx* ctx, const qeljson_value* s, qel_accessor_sparse* sparse) {
    qel__zero(sparse);
    // Set after the zeroing, which would wipe it: -1 means no buffer view, whereas 0 is a valid
    // index.
    sparse->indices.buffer_view = -1;
    sparse->values.buffer_view = -1;
    if (!s) return 1;
    if (s->type != QELJSON_OBJECT) return 0; // passed over without a message
    // Set as soon as an object is found, even an empty one; the writer below goes by this flag
    // alone when it decides whether to write the member.
    sparse->is_sparse = 1;
    // The 5 is the number of keys in kSparseKeys and has to change with it; the same goes for the
    // two uses with kSparsePartTable below.
    qel__fields<5> f;
    qel__fields_find(s, kSparseTable, &f);
    // The 1 before the path marks a required member, a 0 an optional one.
    qel__read_int(ctx, f[kSparseCount], &sparse->count, 1, kSparse);
    // An absent or non-object `indices` / `values` is passed over silently: "required"
    // applies only inside an object that is present.
    const qeljson_value* idx = f.value(kIndices);
    if (qel__json_is_object(idx)) {
        qel__fields<5> p;
        qel__fields_find(idx, kSparsePartTable, &p);
        qel__read_int(ctx, p[kPartBufferView], &sparse->indices.buffer_view, 1, kSparseIndices);
        qel__read_int(ctx, p[kPartComponentType], &sparse->indices.component_type, 1,
                      kSparseIndices);
        qel__read_uint64(ctx, p[kPartByteOffset], &sparse->indices.byte_offset, 0, kSparseIndices);
        qel__read_extras_and_extensions(ctx, p.value(kPartExtras), p.value(kPartExtensions),
                                        &sparse->indices.ext);
    }
    const qeljson_value* val = f.value(kValues);
    if (qel__json_is_object(val)) {
        qel__fields<5> p;
        qel__fields_find(val, kSparsePartTable, &p);
        qel__read_int(ctx, p[kPartBufferView], &sparse->values.buffer_view, 1, kSparseValues);
        qel__read_uint64(ctx, p[kPartByteOffset], &sparse->values.byte_offset, 0, kSparseValues);
        qel__read_extras_and_extensions(ctx, p.value(kPartExtras), p.value(kPartExtensions),
                                        &sparse->values.ext);
    }
    qel__read_extras_and_extensions(ctx, f.value(kSparseExtras), f.value(kSparseExtensions),
                                    &sparse->ext);
    return 1;
}

} // namespace

// Looks up the sparse member itself, for callers that hold only the accessor object;
// qel__parse_accessor already has it from its own pass.
int32_t qel__parse_accessor_sparse(qel__parse_ctx* ctx, const qeljson_value* o,
                                   qel_accessor_sparse* sparse) {
    return read_sparse(ctx, qel__json_get(o, "sparse"), sparse);
}

// Fills acc from the accessor object o and returns 1 whatever the single reads give. The old
// content of acc is zeroed, not released.
int32_t qel__parse_accessor(qel__parse_ctx* ctx, const qeljson_value* o, qel_accessor* acc) {
    qel__zero(acc);
    // These three start at -1 because 0 would pass for a real buffer view index or a set type.
    acc->buffer_view = -1;
    acc->component_type = -1;
    acc->type = -1;
    qel__fields<kAccessorFieldCount> f;
    qel__fields_find(o, kAccessorTable, &f);
    qel__read_string(ctx, f[kName], &acc->name, 0, kPath);
    qel__read_int(ctx, f[kBufferView], &acc->buffer_view, 0, kPath);
    qel__read_uint64(ctx, f[kByteOffset], &acc->byte_offset, 0, kPath);
    qel__read_bool(ctx, f[kNormalized], &acc->normalized, 0, kPath);
    qel__read_int(ctx, f[kComponentType], &acc->component_type, 1, kPath);
    qel__read_uint64(ctx, f[kCount], &acc->count, 1, kPath);
    qel_str type_name;
    // Preset so that the test below sees null when no text was read; acc->type then keeps its -1.
    type_name.data = nullptr;
    type_name.len = 0;
    // An unknown name gives -1 silently here; validation reports it.
    if (qel__read_string(ctx, f[kType], &type_name, 1, kPath) && type_name.data)
        acc->type = qel__accessor_type_from_string(type_name.data, type_name.len);
    qel__read_number_array(ctx, f[kMin], &acc->min_values, &acc->min_values_count, 0, kPath);
    qel__read_number_array(ctx, f[kMax], &acc->max_values, &acc->max_values_count, 0, kPath);
    // The result is dropped on purpose of the flow here: with a sparse member of the wrong kind
    // is_sparse stays 0 and the accessor is read as a plain one.
    read_sparse(ctx, f.value(kSparseMember), &acc->sparse);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &acc->ext);
    return 1;
}

namespace {

// Shared by the tree and the text output: O is qeljson_value or qel__text_obj, and each helper
// called on obj must accept both. A change here therefore reaches both outputs, with the same
// members in the same order.
template <typename O> bool fill_accessor(const qel_accessor* acc, int32_t wd, O* obj) {
    bool ok = qel__serialize_str(obj, "name", acc->name) &&
              qel__serialize_uint64(obj, "byteOffset", acc->byte_offset, 0, wd) &&
              qel__json_set_int(obj, "componentType", acc->component_type) &&
              qel__json_set_uint64(obj, "count", acc->count) &&
              qel__json_set_string(obj, "type", qel__accessor_type_to_string(acc->type)) &&
              qel__serialize_bool(obj, "normalized", acc->normalized, 0, wd) &&
              qel__serialize_double_array(obj, "min", acc->min_values, acc->min_values_count) &&
              qel__serialize_double_array(obj, "max", acc->max_values, acc->max_values_count) &&
              (acc->buffer_view < 0 || qel__json_set_int(obj, "bufferView", acc->buffer_view));
    if (ok && acc->sparse.is_sparse == 1) {
        // The sparse part is built as a value tree for either kind of obj and then handed over
        // whole.
        qeljson_value sparse;
        ok = serialize_sparse(&acc->sparse, wd, &sparse) &&
             qel__json_set_take(obj, "sparse", &sparse);
    }
    // Testing ok first keeps an earlier failure from being overwritten by a later success.
    ok = ok && qel__serialize_extras_ext(obj, &acc->ext);
    return ok;
}

} // namespace

int32_t qel__serialize_accessor(const qel_accessor* acc, int32_t wd, qeljson_value* out) {
    // The lambda captures by reference, so it may only run during this call, while acc and wd are
    // alive.
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_accessor(acc, wd, obj); });
}

// Adds the members straight to the text object it is given; opening and closing that object is
// left to the caller.
int32_t qel__emit_accessor(const qel_accessor* acc, int32_t wd, qel__text_obj* obj) {
    return fill_accessor(acc, wd, obj);
}
