// ext_view.cpp: the table-driven reader and writer behind every typed extension view, the
// texture reference with its KHR_texture_transform, the generic value helpers, and the
// two public helpers for add-ons (model memory, error entries).
#include "ext_view.h"
#include "qel_mapping.h"

const char* const qel__msg_ext_not_kept = "Extension values were not kept (skip_extras_values)";
const char* const qel__msg_ext_not_object = "Extension value must be an object";
const char* const qel__msg_ext_type = "Extension member has the wrong type";
const char* const qel__msg_ext_range = "Extension member is out of range";
const char* const qel__msg_ext_index = "Extension index is out of range";
const char* const qel__msg_ext_missing = "Required extension member is missing";

namespace {

// The offset counts bytes from the start of the record. Nothing checks that T matches what lies
// there, so a member's kind in its table must agree with the type of the struct field that its
// offset names.
template <typename T> T* field(void* rec, uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}
template <typename T> const T* field(const void* rec, uint32_t offset) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(rec) + offset);
}

bool is_number(const qel_value* v) {
    return v->type == QEL_VALUE_INT || v->type == QEL_VALUE_REAL;
}
// Callers test is_number first, since a value of another type would be read through real_val.
// Integers beyond 2^53 in magnitude may be rounded here.
double number_of(const qel_value* v) {
    return v->type == QEL_VALUE_INT ? static_cast<double>(v->int_val) : v->real_val;
}

// The upper bound is inclusive, while the flags change the lower one. With min 1 and
// QEL__EXT_ZERO_OR_MIN, 0 passes, 0.5 fails and 1 passes; with min 0 and QEL__EXT_MIN_EXCLUSIVE, 0
// fails.
bool in_range(double x, const qel__ext_member& m) {
    if (x != x) return false; // NaN is in no range
    if ((m.flags & QEL__EXT_ZERO_OR_MIN) && x == 0.0) return true;
    if ((m.flags & QEL__EXT_MIN_EXCLUSIVE) ? !(x > m.min) : !(x >= m.min)) return false;
    return x <= m.max;
}

// The first failure of a read is its result; later ones are only recorded.
struct outcome {
    qel_error_stack* errors;
    qel_error_code code;
    void fail(qel_error_code c, const char* msg, const char* path) {
        qel__ext_fail(errors, c, msg, path);
        if (code == QEL_OK) code = c;
    }
};

// Each row gives key, kind, section, flags, count, offset, default, min, max, error path and enum
// names. The default serves both directions: it fills the record before a read, and it lets the
// writer leave out an unchanged member. texCoord defaults to -1, below its minimum of 0, so "not
// given" can't be confused with a set number read from JSON. The bounds of 1e308 keep infinities
// out.
const qel__ext_member kTransformMembers[] = {
    {"offset",
     QEL__EXT_NUMBERS,
     0,
     0,
     2,
     offsetof(qel_texture_transform, offset),
     {0, 0},
     -1e308,
     1e308,
     "/textureInfo/extensions/KHR_texture_transform/offset",
     nullptr},
    {"rotation",
     QEL__EXT_NUMBER,
     0,
     0,
     0,
     offsetof(qel_texture_transform, rotation),
     {0},
     -1e308,
     1e308,
     "/textureInfo/extensions/KHR_texture_transform/rotation",
     nullptr},
    {"scale",
     QEL__EXT_NUMBERS,
     0,
     0,
     2,
     offsetof(qel_texture_transform, scale),
     {1, 1},
     -1e308,
     1e308,
     "/textureInfo/extensions/KHR_texture_transform/scale",
     nullptr},
    {"texCoord",
     QEL__EXT_INT,
     0,
     0,
     0,
     offsetof(qel_texture_transform, tex_coord),
     {-1},
     0,
     2147483647.0,
     "/textureInfo/extensions/KHR_texture_transform/texCoord",
     nullptr},
};

// Declared ahead because read_texture and read_member call each other.
void read_member(const qel_model* model, const qel_value* v, const qel__ext_member& m, void* out,
                 outcome* oc);

// An index of -1 marks the texture as absent, and member_value skips it on writing. The transform
// is reset through its own descriptor, which also clears its present flag.
void texture_defaults(qel_ext_texture_info* t) {
    t->index = -1;
    t->tex_coord = 0;
    t->scale = 1.0;
    qel__ext_defaults(&qel__texture_transform_desc, &t->transform);
}

// Reads the inner members through descriptors built on the spot. They carry the path of the outer
// member, so an error names the texture slot, not the inner key. Their offset stays 0 because
// read_member writes straight to the address it is given and does not look at the offset.
void read_texture(const qel_model* model, const qel_value* v, const qel__ext_member& m,
                  qel_ext_texture_info* t, outcome* oc) {
    if (v->type != QEL_VALUE_OBJECT)
        return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
    // The zero min and max play no part for this kind, as read_member checks an index against the
    // section count. The required flag isn't examined there either; the missing case is handled
    // below.
    const qel__ext_member index = {
        "index", QEL__EXT_INDEX, QEL__SEC_TEXTURES, QEL__EXT_REQUIRED, 0, 0, {-1}, 0, 0,
        m.path,  nullptr};
    const qel__ext_member tex_coord = {"texCoord", QEL__EXT_INT, 0,      0,      0, 0, {0},
                                       0,          2147483647.0, m.path, nullptr};
    const qel__ext_member scale = {"scale", QEL__EXT_NUMBER, 0,     0,      0,      0,
                                   {1},     -1e308,          1e308, m.path, nullptr};
    const qel_value* x = qel__value_member(v, "index");
    // Reading goes on after a missing index so that faults in the other members are recorded too.
    // The index then keeps its default.
    if (!x) {
        oc->fail(QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, m.path);
    } else {
        read_member(model, x, index, &t->index, oc);
    }
    if ((x = qel__value_member(v, "texCoord")) != nullptr)
        read_member(model, x, tex_coord, &t->tex_coord, oc);
    // Without QEL__EXT_NORMAL_SCALE a "scale" key is ignored and the field keeps its default.
    if ((m.flags & QEL__EXT_NORMAL_SCALE) && (x = qel__value_member(v, "scale")) != nullptr)
        read_member(model, x, scale, &t->scale, oc);
    const qel_value* ext = qel__value_member(v, "extensions");
    // An "extensions" member that isn't an object makes the lookup return null, so it counts as
    // having no transform.
    const qel_value* tt = ext ? qel__value_member(ext, "KHR_texture_transform") : nullptr;
    if (tt) {
        // The nested read has already pushed its errors on the same stack. Only its code is merged
        // here, since going through fail would record the failure twice.
        qel_error_code rc =
            qel__ext_read_value(model, tt, &qel__texture_transform_desc, oc->errors, &t->transform);
        if (rc != QEL_OK && oc->code == QEL_OK) oc->code = rc;
    }
}

// Stores one JSON value at out in the form its kind calls for. A scalar, enum or array that fails
// leaves out untouched, so the caller must have set the defaults first. A texture may end up
// partly filled, because its inner members fail one by one.
void read_member(const qel_model* model, const qel_value* v, const qel__ext_member& m, void* out,
                 outcome* oc) {
    switch (m.kind) {
    case QEL__EXT_NUMBER: {
        if (!is_number(v)) return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
        const double x = number_of(v);
        if (!in_range(x, m)) return oc->fail(QEL_ERR_INVALID_VALUE, qel__msg_ext_range, m.path);
        *static_cast<double*>(out) = x;
        return;
    }
    case QEL__EXT_NUMBERS: {
        if (v->type != QEL_VALUE_ARRAY || v->array_count != m.count)
            return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
        // A table row of this kind must not have a count above 4. The numbers are gathered here
        // first, so a bad third element can't leave the first two overwritten in the record.
        double tmp[4];
        for (uint32_t i = 0; i < m.count; ++i) {
            const qel_value* e = &v->array_data[i];
            if (!is_number(e))
                return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
            tmp[i] = number_of(e);
            if (!in_range(tmp[i], m))
                return oc->fail(QEL_ERR_INVALID_VALUE, qel__msg_ext_range, m.path);
        }
        qel__memcpy(out, tmp, sizeof(double) * m.count);
        return;
    }
    case QEL__EXT_TEXTURE:
        return read_texture(model, v, m, static_cast<qel_ext_texture_info*>(out), oc);
    // The limit is the section's count at the time of the read, so the model's arrays must be
    // filled before views that refer to them are read.
    case QEL__EXT_INDEX: {
        int64_t i = 0;
        if (!qel__value_to_int64(v, &i))
            return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
        if (i < 0 || i >= qel__ext_section_count(model, m.section))
            return oc->fail(QEL_ERR_INVALID_INDEX, qel__msg_ext_index, m.path);
        *static_cast<int32_t*>(out) = static_cast<int32_t>(i);
        return;
    }
    case QEL__EXT_INT:
    case QEL__EXT_UINT32:
    case QEL__EXT_UINT64: {
        // Whole reals are accepted: 3.0 is stored as 3, while 3.5 is a type mismatch. The
        // narrowing casts below rely on the row's min and max to keep the number within the
        // destination type.
        int64_t i = 0;
        if (!qel__value_to_int64(v, &i))
            return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
        const double d = static_cast<double>(i);
        if (d < m.min || d > m.max)
            return oc->fail(QEL_ERR_INVALID_VALUE, qel__msg_ext_range, m.path);
        if (m.kind == QEL__EXT_INT) *static_cast<int32_t*>(out) = static_cast<int32_t>(i);
        if (m.kind == QEL__EXT_UINT32) *static_cast<uint32_t*>(out) = static_cast<uint32_t>(i);
        if (m.kind == QEL__EXT_UINT64) *static_cast<uint64_t*>(out) = static_cast<uint64_t>(i);
        return;
    }
    case QEL__EXT_ENUM: {
        if (v->type != QEL_VALUE_STRING)
            return oc->fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, m.path);
        // The stored number is the position of the text in names, so the order of that list must
        // match the enum's numbering. A text not in the list is a range error.
        for (uint32_t i = 0; i < m.count; ++i) {
            if (qel_str_equals_cstr(v->string_val, m.names[i])) {
                *static_cast<int32_t*>(out) = static_cast<int32_t>(i);
                return;
            }
        }
        return oc->fail(QEL_ERR_INVALID_VALUE, qel__msg_ext_range, m.path);
    }
    default:
        return;
    }
}

// ---- writing ---------------------------------------------------------------------------

bool numbers_differ(const double* v, const double* def, uint32_t n) {
    // The negated comparison makes NaN count as different, so it is written rather than mistaken
    // for the default.
    for (uint32_t i = 0; i < n; ++i) {
        if (!(v[i] == def[i])) return true;
    }
    return false;
}

// On a failed allocation the result is an array without elements and *failed is set. The flag is
// raised but not cleared by the writing helpers, so one flag can cover a whole tree of nested
// values.
qel_value numbers_value(qel_arena* arena, const double* v, uint32_t n, int32_t* failed) {
    qel_value r;
    qel__zero(&r);
    r.type = QEL_VALUE_ARRAY;
    qel_value* items = static_cast<qel_value*>(qel__arena_alloc(arena, sizeof(qel_value) * n));
    if (!items) {
        *failed = 1;
        return r;
    }
    for (uint32_t i = 0; i < n; ++i)
        items[i] = qel__value_number(v[i]);
    r.array_data = items;
    r.array_count = n;
    return r;
}

// Declared ahead because the writers recurse: object_of calls member_value, which calls
// texture_value, which calls object_of for the transform.
qel_value object_of(qel_arena* arena, const qel__ext_desc* d, const void* in, int32_t* failed);

qel_value texture_value(qel_arena* arena, const qel__ext_member& m, const qel_ext_texture_info* t,
                        int32_t* failed) {
    qel__value_builder b;
    // Four slots match the four possible keys: index, texCoord, scale and extensions. Another key
    // needs a larger capacity, as the builder does not grow.
    qel__vb_begin(&b, arena, 4);
    qel__vb_int(&b, "index", t->index);
    if (t->tex_coord != 0) qel__vb_int(&b, "texCoord", t->tex_coord);
    if ((m.flags & QEL__EXT_NORMAL_SCALE) && !(t->scale == 1.0))
        qel__vb_number(&b, "scale", t->scale);
    // The present flag alone decides. A present transform with default values is written as an
    // empty object, which reads back as present with the same defaults.
    if (t->transform.present) {
        qel__value_builder e;
        qel__vb_begin(&e, arena, 1);
        qel__vb_value(&e, "KHR_texture_transform",
                      object_of(arena, &qel__texture_transform_desc, &t->transform, failed));
        qel__vb_value(&b, "extensions", qel__vb_end(&e));
        // Each builder has its own failed flag, so both must be passed on to the caller's.
        if (e.failed) *failed = 1;
    }
    qel_value r = qel__vb_end(&b);
    if (b.failed) *failed = 1;
    return r;
}

// The member's value when it differs from its default (written), else false.
bool member_value(qel_arena* arena, const qel__ext_member& m, const void* in, qel_value* out,
                  int32_t* failed) {
    switch (m.kind) {
    case QEL__EXT_NUMBER: {
        const double x = *field<double>(in, m.offset);
        if (x == m.def[0]) return false;
        *out = qel__value_number(x);
        return true;
    }
    case QEL__EXT_NUMBERS: {
        const double* x = field<double>(in, m.offset);
        if (!numbers_differ(x, m.def, m.count)) return false;
        *out = numbers_value(arena, x, m.count, failed);
        return true;
    }
    case QEL__EXT_TEXTURE: {
        const qel_ext_texture_info* t = field<qel_ext_texture_info>(in, m.offset);
        // A negative index means there is no texture, so the other fields of the struct are
        // dropped with it.
        if (t->index < 0) return false;
        *out = texture_value(arena, m, t, failed);
        return true;
    }
    case QEL__EXT_INDEX:
    case QEL__EXT_INT: {
        const int32_t x = *field<int32_t>(in, m.offset);
        // An index is left out when negative. An integer below its minimum is left out even if
        // required; one equal to its default is left out unless required. For the transform's
        // texCoord, -1 is dropped as below 0, while 0 is written because it differs from the
        // default.
        if (m.kind == QEL__EXT_INDEX
                ? x < 0
                : (x < m.min || (!(m.flags & QEL__EXT_REQUIRED) && x == m.def[0])))
            return false;
        *out = qel__value_int(x);
        return true;
    }
    case QEL__EXT_UINT32:
    case QEL__EXT_UINT64: {
        // Both widths are widened to 64 bits to share the code below. The value type holds signed
        // integers, so anything above INT64_MAX is written as INT64_MAX.
        const uint64_t x = m.kind == QEL__EXT_UINT32 ? *field<uint32_t>(in, m.offset)
                                                     : *field<uint64_t>(in, m.offset);
        if (!(m.flags & QEL__EXT_REQUIRED) && static_cast<double>(x) == m.def[0]) return false;
        *out = qel__value_int(x > INT64_MAX ? INT64_MAX : static_cast<int64_t>(x));
        return true;
    }
    case QEL__EXT_ENUM: {
        const int32_t x = *field<int32_t>(in, m.offset);
        // This must come before names is indexed. A number outside the list leaves the member out,
        // even a required one.
        if (x < 0 || x >= m.count) return false;
        if (!(m.flags & QEL__EXT_REQUIRED) && x == m.def[0]) return false;
        qel__zero(out);
        out->type = QEL_VALUE_STRING;
        // The text points into the table's names and is not copied, so the names must live as long
        // as the value.
        out->string_val.data = m.names[x];
        out->string_val.len = static_cast<uint32_t>(qel__strlen(m.names[x]));
        return true;
    }
    default:
        return false;
    }
}

// Members come out in table order. Each adds at most one pair, so a capacity of members_count is
// enough. After a failure the loop runs on, and the caller must discard the result when *failed is
// set.
qel_value object_of(qel_arena* arena, const qel__ext_desc* d, const void* in, int32_t* failed) {
    qel__value_builder b;
    qel__vb_begin(&b, arena, d->members_count);
    for (uint32_t i = 0; i < d->members_count; ++i) {
        qel_value v;
        if (member_value(arena, d->members[i], in, &v, failed))
            qel__vb_value(&b, d->members[i].key, v);
    }
    qel_value r = qel__vb_end(&b);
    if (b.failed) *failed = 1;
    return r;
}

} // namespace

// The 1 is has_present: the record must begin with an int32_t flag at offset 0, which the reader
// and the defaults write without a table row.
const qel__ext_desc qel__texture_transform_desc = {
    "KHR_texture_transform", kTransformMembers,
    sizeof(kTransformMembers) / sizeof(kTransformMembers[0]), 1,
    "/textureInfo/extensions/KHR_texture_transform"};

// ---- public helpers of the engine ------------------------------------------------------

const qel_value* qel__value_member(const qel_value* obj, const char* key) {
    if (!obj || obj->type != QEL_VALUE_OBJECT) return nullptr;
    for (uint32_t i = 0; i < obj->object_count; ++i) {
        if (qel_str_equals_cstr(obj->object_data[i].key, key)) return &obj->object_data[i].value;
    }
    return nullptr;
}

int32_t qel__value_to_int64(const qel_value* v, int64_t* out) {
    if (v->type == QEL_VALUE_INT) {
        *out = v->int_val;
        return 1;
    }
    if (v->type != QEL_VALUE_REAL) return 0;
    const double d = v->real_val;
    // Integral reals within +-2^53 are exact integers; beyond that no index fits anyway.
    if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0)) return 0;
    // The range test has to stay ahead of this cast, because converting an out-of-range real to an
    // integer is undefined. NaN fails that test as well, through its negated form.
    const int64_t t = static_cast<int64_t>(d);
    // A fraction is lost in the cast and shows up here: 2.5 becomes 2, and 2.0 differs from 2.5.
    // In that case *out is left unchanged.
    if (static_cast<double>(t) != d) return 0;
    *out = t;
    return 1;
}

int64_t qel__ext_section_count(const qel_model* model, uint8_t section) {
    switch (section) {
    case QEL__SEC_TEXTURES:
        return model->textures_count;
    case QEL__SEC_IMAGES:
        return model->images_count;
    case QEL__SEC_ACCESSORS:
        return model->accessors_count;
    case QEL__SEC_BUFFER_VIEWS:
        return model->buffer_views_count;
    case QEL__SEC_BUFFERS:
        return model->buffers_count;
    case QEL__SEC_MATERIALS:
        return model->materials_count;
    // Variants have no array in the model. Their count is the length of the "variants" list in the
    // model's own extension, fetched through qel__ext_value so that it also works for values set
    // aside during parsing.
    case QEL__SEC_VARIANTS: {
        const qel_extension* e = qel_extension_find(&model->ext, "KHR_materials_variants");
        const qel_value* list =
            e ? qel__value_member(qel__ext_value(model, e), "variants") : nullptr;
        return list && list->type == QEL_VALUE_ARRAY ? list->array_count : 0;
    }
    // An unknown section has no elements, so read_member rejects each index into it.
    default:
        return 0;
    }
}

qel_error_code qel__ext_fail(qel_error_stack* errors, qel_error_code code, const char* msg,
                             const char* path) {
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, msg, path, -1);
    return code;
}

// Resets the flag and the members named in the table; other fields of the record keep what they
// held. Defaults are stored as doubles, so those of unsigned kinds must not be negative.
void qel__ext_defaults(const qel__ext_desc* d, void* out) {
    if (d->has_present) *field<int32_t>(out, 0) = 0;
    for (uint32_t i = 0; i < d->members_count; ++i) {
        const qel__ext_member& m = d->members[i];
        switch (m.kind) {
        case QEL__EXT_NUMBER:
            *field<double>(out, m.offset) = m.def[0];
            break;
        case QEL__EXT_NUMBERS:
            qel__memcpy(field<double>(out, m.offset), m.def, sizeof(double) * m.count);
            break;
        case QEL__EXT_TEXTURE:
            texture_defaults(field<qel_ext_texture_info>(out, m.offset));
            break;
        case QEL__EXT_INDEX:
        case QEL__EXT_INT:
        case QEL__EXT_ENUM:
            *field<int32_t>(out, m.offset) = static_cast<int32_t>(m.def[0]);
            break;
        case QEL__EXT_UINT32:
            *field<uint32_t>(out, m.offset) = static_cast<uint32_t>(m.def[0]);
            break;
        case QEL__EXT_UINT64:
            *field<uint64_t>(out, m.offset) = static_cast<uint64_t>(m.def[0]);
            break;
        default:
            break;
        }
    }
}

// Fills the record even when it returns an error: defaults go in first and good members replace
// them. The loop continues after a failure, so one call records the faults of all members and
// returns the first code.
qel_error_code qel__ext_read_value(const qel_model* model, const qel_value* v,
                                   const qel__ext_desc* d, qel_error_stack* errors, void* out) {
    qel__ext_defaults(d, out);
    // Set before the value is checked, so a record can be present although its contents were
    // unusable. The return code tells the two apart.
    if (d->has_present) *field<int32_t>(out, 0) = 1;
    outcome oc = {errors, QEL_OK};
    // A null reaching this point means that no content was found for the entry, which gets its own
    // message rather than a type error.
    if (v->type == QEL_VALUE_NULL) {
        oc.fail(QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_not_kept, d->path);
        return oc.code;
    }
    if (v->type != QEL_VALUE_OBJECT) {
        oc.fail(QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_not_object, d->path);
        return oc.code;
    }
    for (uint32_t i = 0; i < d->members_count; ++i) {
        const qel__ext_member& m = d->members[i];
        const qel_value* x = qel__value_member(v, m.key);
        if (!x) {
            if (m.flags & QEL__EXT_REQUIRED)
                oc.fail(QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, m.path);
            continue;
        }
        // The address is passed untyped; read_member casts it according to the row's kind.
        read_member(model, x, m, field<void>(out, m.offset), &oc);
    }
    return oc.code;
}

// An absent extension is not an error: the result is QEL_OK with defaults, and a record with a
// present flag shows the absence there.
qel_error_code qel__ext_read(const qel_model* model, const qel_extras_ext* ee,
                             const qel__ext_desc* d, qel_error_stack* errors, void* out) {
    const qel_extension* e = qel_extension_find(ee, d->name);
    if (!e) {
        qel__ext_defaults(d, out);
        return QEL_OK;
    }
    return qel__ext_read_value(model, qel__ext_value(model, e), d, errors, out);
}

// Creates the arena on first use, so a model without one can still be written to. The result is
// null if creation fails, and callers must check it.
qel_arena* qel__ext_arena(qel_model* model) {
    if (!model->arena_) model->arena_ = qel__arena_create(nullptr);
    return model->arena_;
}

// Builds the value in the model's arena and touches out only after everything has succeeded. The
// result borrows from that arena and from the descriptor's name and keys, so it must not outlive
// them. Adding it to the model's extensions is left to the caller.
qel_error_code qel__ext_write(qel_model* model, const qel__ext_desc* d, const void* in,
                              qel_extension* out) {
    if (!model || !in || !out) return QEL_ERR_INVALID_VALUE;
    qel_arena* arena = qel__ext_arena(model);
    if (!arena) return QEL_ERR_OUT_OF_MEMORY;
    int32_t failed = 0;
    qel_value v = object_of(arena, d, in, &failed);
    if (failed) return QEL_ERR_OUT_OF_MEMORY;
    out->name.data = d->name;
    out->name.len = static_cast<uint32_t>(qel__strlen(d->name));
    out->value = v;
    return QEL_OK;
}

// ---- value builder ---------------------------------------------------------------------

void qel__vb_begin(qel__value_builder* b, qel_arena* arena, uint32_t capacity) {
    b->arena = arena;
    b->failed = 0;
    b->count = 0;
    b->capacity = capacity;
    b->members =
        capacity
            ? static_cast<qel_kv_pair*>(qel__arena_alloc(arena, sizeof(qel_kv_pair) * capacity))
            : nullptr;
    if (capacity && !b->members) b->failed = 1;
}

void qel__vb_value(qel__value_builder* b, const char* key, const qel_value& v) {
    // A full or unallocated builder drops the pair and remembers the failure, so callers can add
    // several members and check failed once at the end.
    if (!b->members || b->count >= b->capacity) {
        b->failed = 1;
        return;
    }
    qel_kv_pair& p = b->members[b->count++];
    // The key is stored by pointer, so it must live as long as the value, as a literal or a table
    // key does.
    p.key.data = key;
    p.key.len = static_cast<uint32_t>(qel__strlen(key));
    p.value = v;
}

void qel__vb_number(qel__value_builder* b, const char* key, double v) {
    qel__vb_value(b, key, qel__value_number(v));
}

void qel__vb_int(qel__value_builder* b, const char* key, int64_t v) {
    qel__vb_value(b, key, qel__value_int(v));
}

void qel__vb_string(qel__value_builder* b, const char* key, const char* s, uint32_t len) {
    qel_value v;
    qel__zero(&v);
    v.type = QEL_VALUE_STRING;
    // A text without data is the empty text, as the writer takes it; its length is no
    // promise of bytes to copy.
    v.string_val = qel__arena_str(b->arena, s ? s : "", s ? len : 0);
    if (!v.string_val.data) b->failed = 1;
    qel__vb_value(b, key, v);
}

// Does not report failure: the caller has to look at b->failed, or it may use an object that lacks
// members.
qel_value qel__vb_end(qel__value_builder* b) {
    qel_value r;
    qel__zero(&r);
    r.type = QEL_VALUE_OBJECT;
    r.object_data = b->count ? b->members : nullptr;
    r.object_count = b->count;
    return r;
}

qel_value qel__vb_attribute_map(qel_arena* arena, const qel_str_int_pair* attributes,
                                uint32_t count, int32_t* failed) {
    qel__value_builder b;
    qel__vb_begin(&b, arena, count);
    for (uint32_t i = 0; i < count; ++i) {
        const qel_str name = attributes[i].key;
        // The names belong to the caller, so they are copied into the arena, unlike the fixed keys
        // used elsewhere.
        qel_str key = qel__arena_str(arena, name.data ? name.data : "", name.data ? name.len : 0);
        if (!key.data) b.failed = 1;
        qel__vb_int(&b, "", attributes[i].value);
        // The pair is added first and its key replaced afterwards, because qel__vb_int measures a
        // terminated text while this name carries its own length. The count is zero if the builder
        // got no memory, and then there is no pair to patch.
        if (b.count) b.members[b.count - 1].key = key;
    }
    if (b.failed) *failed = 1;
    return qel__vb_end(&b);
}

qel_value qel__value_int(int64_t v) {
    qel_value r;
    qel__zero(&r);
    r.type = QEL_VALUE_INT;
    r.int_val = v;
    return r;
}

qel_value qel__value_number(double v) {
    qel_value r;
    qel__zero(&r);
    r.type = QEL_VALUE_REAL;
    r.real_val = v;
    return r;
}

// Returns the entry in place, not a copy. Its address matters, since qel__ext_value uses it as the
// search key for values set aside during parsing.
extern "C" QEL_API const qel_extension* qel_extension_find(const qel_extras_ext* ext,
                                                           const char* name) {
    if (!ext || !name || !ext->extensions) return nullptr;
    for (uint32_t i = 0; i < ext->extensions_count; ++i) {
        if (qel_str_equals_cstr(ext->extensions[i].name, name)) return &ext->extensions[i];
    }
    return nullptr;
}

extern "C" QEL_API void* qel_model_alloc(qel_model* model, uint64_t size) {
    // The size comparison matters where size_t is 32 bits wide: the cast below would otherwise cut
    // a large request down to a small one.
    if (!model || size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    qel_arena* arena = qel__ext_arena(model);
    return arena ? qel__arena_alloc(arena, static_cast<size_t>(size)) : nullptr;
}

extern "C" QEL_API void qel_errors_record(qel_error_stack* errors, qel_error_code code,
                                          const char* message, const char* json_path) {
    if (!errors || !message) return;
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, message, json_path, -1);
}

// ---- values kept under skip_extras_values ----------------------------------------------

struct qel__kept_node {
    const qel_extension* entry;
    qel_value value;
    qel__kept_node* next;
};

struct qel__kept_value {
    const qel_extension* entry;
    qel_value value;
};

namespace {

// Compares addresses as integers, since ordering pointers into different arrays with < has no
// specified result.
uintptr_t key_of(const qel__kept_value& k) {
    return reinterpret_cast<uintptr_t>(k.entry);
}

// Heapsort by entry address: no recursion, no allocation, n log n on any input.
void sift_down(qel__kept_value* a, size_t root, size_t n) {
    // Expects both subtrees of root to be heaps already, with the largest address on top. It swaps
    // root with its larger child until neither child is larger; n is the exclusive end of the
    // heap.
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && key_of(a[child]) < key_of(a[child + 1])) ++child;
        if (!(key_of(a[root]) < key_of(a[child]))) return;
        const qel__kept_value t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

void sort_kept(qel__kept_value* a, size_t n) {
    // Starts at the last element that has a child and works back to the top. For n = 5 it handles
    // 1, then 0. The loop form also copes with n = 0.
    for (size_t i = n / 2; i-- > 0;)
        sift_down(a, i, n);
    // Moves the largest remaining element to the end and repairs the heap in front of it, so the
    // array fills with ascending addresses from the back.
    for (size_t end = n; end-- > 1;) {
        const qel__kept_value t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(a, 0, end);
    }
}

} // namespace

// Sets a parsed value aside under the address of its entry. The entry must already be in its final
// place, because a later move would make the value impossible to find.
void qel__ext_keep(qel__parse_ctx* ctx, const qel_extension* entry, const qeljson_value* j) {
    qel_arena* arena = ctx->arena;
    qel__kept_node* node =
        static_cast<qel__kept_node*>(qel__ctx_alloc_array(ctx, 1, sizeof(qel__kept_node)));
    if (!node || arena->kept_count == UINT32_MAX) {
        qel__ctx_oom(ctx, "OOM keeping a typed extension value", nullptr);
        return;
    }
    node->entry = entry;
    node->value = qel__json_to_value(ctx, j);
    node->next = static_cast<qel__kept_node*>(arena->kept_chain);
    arena->kept_chain = node;
    ++arena->kept_count;
}

// Turns the chain into a sorted array. Until this has run, qel__ext_value cannot find the kept
// values. A second call without new entries returns at once, as the chain is then empty.
void qel__ext_keep_finish(qel__parse_ctx* ctx) {
    qel_arena* arena = ctx->arena;
    if (!arena || !arena->kept_chain) return;
    qel__kept_value* list = static_cast<qel__kept_value*>(
        qel__ctx_alloc_array(ctx, arena->kept_count, sizeof(qel__kept_value)));
    if (!list) {
        qel__ctx_oom(ctx, "OOM keeping a typed extension value", nullptr);
        return;
    }
    size_t n = 0;
    for (const qel__kept_node* k = static_cast<const qel__kept_node*>(arena->kept_chain); k;
         k = k->next) {
        list[n].entry = k->entry;
        list[n].value = k->value;
        ++n;
    }
    sort_kept(list, n);
    arena->kept = list;
    // kept_count is left as it is, since the lookup uses it as the length of the array.
    arena->kept_chain = nullptr;
}

// Gives the entry's own value unless that is null and a kept one exists for this very address. A
// copy of an entry has another address, so it finds nothing and yields its own null value.
const qel_value* qel__ext_value(const qel_model* model, const qel_extension* e) {
    if (e->value.type != QEL_VALUE_NULL || !model || !model->arena_ || !model->arena_->kept)
        return &e->value;
    const qel__kept_value* a = static_cast<const qel__kept_value*>(model->arena_->kept);
    const uintptr_t key = reinterpret_cast<uintptr_t>(e);
    size_t lo = 0, hi = model->arena_->kept_count;
    // Finds the first address not below the key. With addresses 10, 20, 30 and key 20, hi drops to
    // 1, then lo rises to 1, and element 1 matches. With key 25 the search stops at 30, which
    // isn't equal, so the entry's own value is returned.
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (key_of(a[mid]) < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The bound is tested first because lo equals the count when the key lies above all the
    // addresses.
    return lo < model->arena_->kept_count && a[lo].entry == e ? &a[lo].value : &e->value;
}
