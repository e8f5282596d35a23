// accessor.cpp: reading and writing accessors (`accessors` elements) with their optional
// sparse substitution.
#include "qel_mapping.h"

namespace {

const char* const kPath = "/accessor";
const char* const kSparse = "/sparse";
const char* const kSparseIndices = "/sparse/indices";
const char* const kSparseValues = "/sparse/values";

int32_t serialize_sparse(const qel_accessor_sparse* s, int32_t wd, qeljson_value* out) {
    qeljson_value_init_object(out);
    qeljson_value indices;
    qeljson_value values;
    qeljson_value_init_object(&indices);
    qeljson_value_init_object(&values);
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

int32_t qel__parse_accessor_sparse(qel__parse_ctx* ctx, const qeljson_value* o,
                                   qel_accessor_sparse* sparse) {
    qel__zero(sparse);
    sparse->indices.buffer_view = -1;
    sparse->values.buffer_view = -1;
    const qeljson_value* s = qel__json_get(o, "sparse");
    if (!s) return 1;
    if (s->type != QELJSON_OBJECT) return 0; // passed over without a message
    sparse->is_sparse = 1;
    qel__parse_int(ctx, s, "count", &sparse->count, 1, kSparse);
    // An absent or non-object `indices` / `values` is passed over silently: "required"
    // applies only inside an object that is present.
    const qeljson_value* idx = qel__json_get(s, "indices");
    if (qel__json_is_object(idx)) {
        qel__parse_int(ctx, idx, "bufferView", &sparse->indices.buffer_view, 1, kSparseIndices);
        qel__parse_int(ctx, idx, "componentType", &sparse->indices.component_type, 1,
                       kSparseIndices);
        qel__parse_uint64(ctx, idx, "byteOffset", &sparse->indices.byte_offset, 0, kSparseIndices);
        qel__parse_extras_and_extensions(ctx, idx, &sparse->indices.ext);
    }
    const qeljson_value* val = qel__json_get(s, "values");
    if (qel__json_is_object(val)) {
        qel__parse_int(ctx, val, "bufferView", &sparse->values.buffer_view, 1, kSparseValues);
        qel__parse_uint64(ctx, val, "byteOffset", &sparse->values.byte_offset, 0, kSparseValues);
        qel__parse_extras_and_extensions(ctx, val, &sparse->values.ext);
    }
    qel__parse_extras_and_extensions(ctx, s, &sparse->ext);
    return 1;
}

int32_t qel__parse_accessor(qel__parse_ctx* ctx, const qeljson_value* o, qel_accessor* acc) {
    qel__zero(acc);
    acc->buffer_view = -1;
    acc->component_type = -1;
    acc->type = -1;
    qel__parse_string(ctx, o, "name", &acc->name, 0, kPath);
    qel__parse_int(ctx, o, "bufferView", &acc->buffer_view, 0, kPath);
    qel__parse_uint64(ctx, o, "byteOffset", &acc->byte_offset, 0, kPath);
    qel__parse_bool(ctx, o, "normalized", &acc->normalized, 0, kPath);
    qel__parse_int(ctx, o, "componentType", &acc->component_type, 1, kPath);
    qel__parse_uint64(ctx, o, "count", &acc->count, 1, kPath);
    qel_str type_name;
    type_name.data = nullptr;
    type_name.len = 0;
    // An unknown name gives -1 silently here; validation reports it.
    if (qel__parse_string(ctx, o, "type", &type_name, 1, kPath) && type_name.data)
        acc->type = qel__accessor_type_from_string(type_name.data, type_name.len);
    qel__parse_number_array(ctx, o, "min", &acc->min_values, &acc->min_values_count, 0, kPath);
    qel__parse_number_array(ctx, o, "max", &acc->max_values, &acc->max_values_count, 0, kPath);
    qel__parse_accessor_sparse(ctx, o, &acc->sparse);
    qel__parse_extras_and_extensions(ctx, o, &acc->ext);
    return 1;
}

int32_t qel__serialize_accessor(const qel_accessor* acc, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [&](qeljson_value* obj) {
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
            qeljson_value sparse;
            ok = serialize_sparse(&acc->sparse, wd, &sparse) &&
                 qel__json_set_take(obj, "sparse", &sparse);
        }
        ok = ok && qel__serialize_extras_ext(obj, &acc->ext);
        return ok;
    });
}
