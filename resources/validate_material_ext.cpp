// validate_material_ext.cpp: the validation rules of the material extensions (each member's
// JSON kind and range, their texture references and the KHR_texture_transform of every
// texture reference), the rules between a material's extensions (volume without
// transmission, dispersion without volume, unlit or specular-glossiness beside others, ...)
// and the tangent space that extension normal-like textures need from each primitive.
#include "qel_validate.h"

namespace {

// Checks each material in two stages: a walk driven by tables, which matches the members of its
// extension objects against rows of name, kind and range, and then hand-written rules that relate
// its extensions to each other. Mesh primitives are visited once, after the last material. The set
// of declared extensions is worked out first and passed down, since it decides which objects are
// read at all. One path buffer travels through the nested checks; each check appends its segment
// and cuts it off again before moving on. To report a problem, the code sets the JSON pointer
// first and then raises the issue.
enum Kind : uint8_t {
    K_NUMBER,
    K_VEC2,
    K_VEC3,
    K_VEC4,
    K_TEXTURE,        // a texture reference: index, texCoord
    K_NORMAL_TEXTURE, // the same with a scale
    K_SET,            // a texture coordinate set: a non-negative integer
};

// For the vector kinds the range applies to each component separately. Texture references and
// coordinate sets ignore it, so their rows carry R_ANY as a filler.
enum Range : uint8_t {
    R_ANY,
    R_UNIT,     // [0, 1]
    R_NONNEG,   // >= 0
    R_POSITIVE, // > 0
    R_GE1,      // >= 1
    R_IOR,      // 0 or >= 1
};

// One row of a schema table. The order of rows has no effect, because check_object looks a member
// up by name for each key it meets.
struct Member {
    const char* name;
    Kind kind;
    Range range;
};

// A null members pointer is fine as long as count is 0: the lookup loop then never runs, and a key
// other than "extensions" or "extras" is reported as unexpected.
struct Schema {
    const char* name;
    const Member* members;
    uint32_t count;
};

constexpr Member kAnisotropy[] = {{"anisotropyStrength", K_NUMBER, R_UNIT},
                                  {"anisotropyRotation", K_NUMBER, R_ANY},
                                  {"anisotropyTexture", K_TEXTURE, R_ANY}};
constexpr Member kClearcoat[] = {{"clearcoatFactor", K_NUMBER, R_UNIT},
                                 {"clearcoatTexture", K_TEXTURE, R_ANY},
                                 {"clearcoatRoughnessFactor", K_NUMBER, R_UNIT},
                                 {"clearcoatRoughnessTexture", K_TEXTURE, R_ANY},
                                 {"clearcoatNormalTexture", K_NORMAL_TEXTURE, R_ANY}};
constexpr Member kDispersion[] = {{"dispersion", K_NUMBER, R_NONNEG}};
constexpr Member kEmissiveStrength[] = {{"emissiveStrength", K_NUMBER, R_NONNEG}};
// With R_IOR, 0 and 1.5 pass while 0.5 is reported.
constexpr Member kIor[] = {{"ior", K_NUMBER, R_IOR}};
// The two thickness bounds are range-checked one at a time here; cross_rules compares them with
// each other.
constexpr Member kIridescence[] = {{"iridescenceFactor", K_NUMBER, R_UNIT},
                                   {"iridescenceTexture", K_TEXTURE, R_ANY},
                                   {"iridescenceIor", K_NUMBER, R_GE1},
                                   {"iridescenceThicknessMinimum", K_NUMBER, R_NONNEG},
                                   {"iridescenceThicknessMaximum", K_NUMBER, R_NONNEG},
                                   {"iridescenceThicknessTexture", K_TEXTURE, R_ANY}};
// "specularFactor" is a three-component vector here and a plain number in kSpecular, so member
// names can be looked up only within the table of their own extension.
constexpr Member kSpecularGlossiness[] = {{"diffuseFactor", K_VEC4, R_UNIT},
                                          {"diffuseTexture", K_TEXTURE, R_ANY},
                                          {"specularFactor", K_VEC3, R_UNIT},
                                          {"glossinessFactor", K_NUMBER, R_UNIT},
                                          {"specularGlossinessTexture", K_TEXTURE, R_ANY}};
constexpr Member kSheen[] = {{"sheenColorFactor", K_VEC3, R_UNIT},
                             {"sheenColorTexture", K_TEXTURE, R_ANY},
                             {"sheenRoughnessFactor", K_NUMBER, R_UNIT},
                             {"sheenRoughnessTexture", K_TEXTURE, R_ANY}};
// The colour factor has no upper bound, unlike the one in kSheen: [2, 1, 1] passes here but would
// be reported there.
constexpr Member kSpecular[] = {{"specularFactor", K_NUMBER, R_UNIT},
                                {"specularTexture", K_TEXTURE, R_ANY},
                                {"specularColorFactor", K_VEC3, R_NONNEG},
                                {"specularColorTexture", K_TEXTURE, R_ANY}};
constexpr Member kTransmission[] = {{"transmissionFactor", K_NUMBER, R_UNIT},
                                    {"transmissionTexture", K_TEXTURE, R_ANY}};
// A distance of exactly 0 is reported, while a thickness of 0 is accepted.
constexpr Member kVolume[] = {{"thicknessFactor", K_NUMBER, R_NONNEG},
                              {"thicknessTexture", K_TEXTURE, R_ANY},
                              {"attenuationDistance", K_NUMBER, R_POSITIVE},
                              {"attenuationColor", K_VEC3, R_UNIT}};
// No row here is a texture kind, which is what ends the recursion from check_object through
// texture_info and back.
constexpr Member kTextureTransform[] = {{"offset", K_VEC2, R_ANY},
                                        {"rotation", K_NUMBER, R_ANY},
                                        {"scale", K_VEC2, R_ANY},
                                        {"texCoord", K_SET, R_ANY}};

// N is deduced from the array, so the count follows the table when a row is added. The Schema
// keeps a pointer to the array, which must therefore outlive it; the tables above have static
// storage.
template <uint32_t N> constexpr Schema schema(const char* name, const Member (&m)[N]) {
    return {name, m, N};
}

// The material extensions whose members are checked; "KHR_materials_unlit" has none.
const Schema kSchemas[] = {
    schema("KHR_materials_anisotropy", kAnisotropy),
    schema("KHR_materials_clearcoat", kClearcoat),
    schema("KHR_materials_dispersion", kDispersion),
    schema("KHR_materials_emissive_strength", kEmissiveStrength),
    schema("KHR_materials_ior", kIor),
    schema("KHR_materials_iridescence", kIridescence),
    schema("KHR_materials_pbrSpecularGlossiness", kSpecularGlossiness),
    schema("KHR_materials_sheen", kSheen),
    schema("KHR_materials_specular", kSpecular),
    schema("KHR_materials_transmission", kTransmission),
    schema("KHR_materials_volume", kVolume),
    {"KHR_materials_unlit", nullptr, 0},
};
// Kept out of kSchemas because it belongs to texture references, not to materials. It has its own
// flag, Declared::transform, as it has no index in that array.
const Schema kTextureTransformSchema = schema("KHR_texture_transform", kTextureTransform);

// Sizes Declared::schema, so a new entry in kSchemas gets its flag without further changes.
constexpr uint32_t kSchemaCount = sizeof kSchemas / sizeof kSchemas[0];

// The result points into kSchemas itself, never to a copy: callers subtract kSchemas from it to
// get the index of the matching Declared flag. Null means that no schema has this name.
const Schema* schema_of(qel_str name) {
    for (const Schema& s : kSchemas)
        if (qel_str_equals_cstr(name, s.name)) return &s;
    return nullptr;
}

// Which of the extensions with rules here the document declares: like the Khronos
// validator, the pass reads an extension's content only then (an undeclared one is
// reported as such and nothing more). Worked out once per pass.
struct Declared {
    // Parallel to kSchemas: schema[k] belongs to kSchemas[k].
    bool schema[kSchemaCount];
    bool transform;
};

Declared declared_of(const qel_model* m) {
    Declared d;
    for (uint32_t k = 0; k < kSchemaCount; ++k)
        d.schema[k] = qel__v_ext_declared(m, kSchemas[k].name) != 0;
    d.transform = qel__v_ext_declared(m, "KHR_texture_transform") != 0;
    return d;
}

// The material's extension of that name when it has rules here and is declared, else null.
const qel_extension* known(const Declared& d, const qel_extras_ext& ext, const char* name) {
    const qel_str n = {name, static_cast<uint32_t>(qel__strlen(name))};
    const Schema* s = schema_of(n);
    // The declaration is tested only for names that have a schema. A name without one, such as
    // KHR_materials_diffuse_transmission, goes straight to the lookup below.
    if (s && !d.schema[s - kSchemas]) return nullptr;
    return qel__v_ext_find(&ext, name);
}

// The JSON pointer being walked, grown and cut back one segment at a time.
struct Path {
    // Text that does not fit is dropped silently, but the buffer stays null-terminated after each
    // push and cut.
    char t[512];
    uint32_t n = 0;
    bool transform = false; // KHR_texture_transform is declared: its objects are checked
    // Appends "/" and the segment, escaped as JSON pointers require: the key "a/b" becomes "/a~1b"
    // and "a~b" becomes "/a~0b". Returns the length before the append, which the caller hands to
    // cut to remove this segment and whatever was pushed after it.
    uint32_t push(const char* s, uint32_t len) {
        const uint32_t at = n;
        if (n + 1 < sizeof t) t[n++] = '/';
        // The margin of 3 leaves room for a two-character escape and the terminator, so an escape
        // is never split. At n = 508 a "~" fills 508 and 509 and the terminator goes to 510.
        for (uint32_t i = 0; i < len && n + 3 < sizeof t; ++i) {
            const char c = s[i];
            if (c == '~' || c == '/') {
                t[n++] = '~';
                t[n++] = c == '~' ? '0' : '1';
            } else {
                t[n++] = c;
            }
        }
        t[n] = '\0';
        return at;
    }
    // Segments given as they are ("a/b"), without escaping.
    void push_raw(const char* s) {
        if (n + 1 < sizeof t) t[n++] = '/';
        for (; *s && n + 1 < sizeof t; ++s)
            t[n++] = *s;
        t[n] = '\0';
    }
    uint32_t push(qel_str s) { return push(s.data ? s.data : "", s.len); }
    uint32_t push(const char* s) { return push(s, static_cast<uint32_t>(qel__strlen(s))); }
    uint32_t push_index(uint32_t i) {
        char d[12];
        uint32_t k = 0;
        // Runs at least once so that 0 gives "0". The digits come out last first, so 120 is stored
        // as 0, 2, 1 and reversed below. A uint32_t has at most ten digits, which fit in 12 bytes.
        do {
            d[k++] = static_cast<char>('0' + i % 10);
            i /= 10;
        } while (i);
        char r[12];
        for (uint32_t j = 0; j < k; ++j)
            r[j] = d[k - 1 - j];
        return push(r, k);
    }
    // Takes the value an earlier push on this same path returned. Nested segments may be cut
    // together by passing the outermost value.
    void cut(uint32_t at) {
        n = at;
        t[n] = '\0';
    }
};

void at(qel__vctx* ctx, qel__vcode code, const char* msg, const Path& p) {
    // The path goes through "%s" because it can contain keys from the document, and a "%" in a key
    // must not be read as a format directive.
    qel__v_at(ctx, code, msg, "%s", p.t);
}

// Declared apart from its definition to carry the format attribute, which lets GCC and Clang check
// the arguments against the format string at the call sites.
void print(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void print(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // A formatting failure leaves an empty string, so the buffer can be printed in either case.
    if (qel__vsnprintf(buf, size, fmt, ap) < 0) buf[0] = '\0';
    va_end(ap);
}

// A value as the Khronos validator's messages show it.
struct ValueText {
    char t[64];
};
// Returns the buffer by value. Callers use value_text(v).t directly as an argument: the temporary
// lives until the end of that full expression, so the pointer must not be stored for later.
ValueText value_text(const qel_value& v) {
    ValueText out;
    switch (v.type) {
    case QEL_VALUE_INT:
        print(out.t, sizeof out.t, "%lld", static_cast<long long>(v.int_val));
        break;
    case QEL_VALUE_REAL:
        print(out.t, sizeof out.t, "%g", v.real_val);
        break;
    case QEL_VALUE_BOOL:
        print(out.t, sizeof out.t, "%s", v.bool_val ? "true" : "false");
        break;
    case QEL_VALUE_STRING:
        // The string need not be null-terminated, so its length is given as a precision. At most
        // 48 bytes are shown; with two quotes and the terminator that makes 51 of the 64.
        print(out.t, sizeof out.t, "'%.*s'",
              static_cast<int>(v.string_val.len < 48 ? v.string_val.len : 48),
              v.string_val.data ? v.string_val.data : "");
        break;
    case QEL_VALUE_ARRAY:
        print(out.t, sizeof out.t, "[...]");
        break;
    case QEL_VALUE_OBJECT:
        print(out.t, sizeof out.t, "{...}");
        break;
    default:
        print(out.t, sizeof out.t, "null");
        break;
    }
    return out;
}

void type_mismatch(qel__vctx* ctx, const qel_value& v, const char* want, const Path& p) {
    // Asks first whether this issue is wanted, which avoids formatting the pointer and the value
    // for nothing.
    if (!qel__v_wants(ctx, V_TYPE_MISMATCH)) return;
    qel__v_ptr(ctx, "%s", p.t);
    qel__v_issue(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value %s is not a '%s'.",
                 value_text(v).t, want);
}

// Accepts both JSON number types, so 1 and 1.0 are treated alike by the checks. On any other type
// it returns false and leaves *out untouched, so a caller must test the result or initialise the
// variable.
bool number_of(const qel_value& v, double* out) {
    if (v.type == QEL_VALUE_INT) {
        *out = static_cast<double>(v.int_val);
        return true;
    }
    if (v.type == QEL_VALUE_REAL) {
        *out = v.real_val;
        return true;
    }
    return false;
}

// A whole number (checked in range first: casting a larger double is undefined).
bool integral(double d) {
    // A NaN fails the first comparison and never reaches the cast. The bound of 9e18 lies just
    // under 2^63, about 9.22e18. So 2.0 is whole and 2.5 is not.
    return d > -9e18 && d < 9e18 && d == static_cast<double>(static_cast<int64_t>(d));
}

// The tests are written as what must hold, so a NaN fails in each case; R_ANY uses v == v to turn
// away NaN alone.
bool in_range(double v, Range r) {
    switch (r) {
    case R_UNIT:
        return v >= 0 && v <= 1;
    case R_NONNEG:
        return v >= 0;
    case R_POSITIVE:
        return v > 0;
    case R_GE1:
        return v >= 1;
    case R_IOR:
        return v == 0 || v >= 1;
    default:
        return v == v;
    }
}

// Raises at most one issue: a value that is not a number gets no range check.
void number(qel__vctx* ctx, const qel_value& v, Range r, const Path& p) {
    double d;
    if (!number_of(v, &d)) {
        type_mismatch(ctx, v, "number", p);
    } else if (!in_range(d, r)) {
        qel__v_ptr(ctx, "%s", p.t);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", d);
    }
}

// Raises one issue at the array for a wrong type, length or element type, and stops there.
// Otherwise it raises one issue for each component out of range, at that component. With R_UNIT,
// [2, 0.5, -1] gives two issues, at "/0" and "/2", while [2, "x", 0] gives just the type mismatch.
void vector(qel__vctx* ctx, const qel_value& v, uint32_t n, Range r, Path* p) {
    if (v.type != QEL_VALUE_ARRAY) {
        type_mismatch(ctx, v, "array", *p);
        return;
    }
    if (v.array_count != n) {
        qel__v_ptr(ctx, "%s", p->t);
        qel__v_issue(ctx, V_ARRAY_LENGTH_NOT_IN_LIST,
                     "Invalid array length %u. Valid lengths are: (%u).", v.array_count, n);
        return;
    }
    // Goes over all elements before any range is looked at, so that a wrong type in the last
    // element suppresses range issues for the earlier ones.
    for (uint32_t i = 0; i < n && v.array_data; ++i) {
        double d;
        if (!number_of(v.array_data[i], &d)) {
            qel__v_ptr(ctx, "%s", p->t);
            qel__v_issue(ctx, V_ARRAY_TYPE_MISMATCH,
                         "Type mismatch. Array element %s is not a 'number'.",
                         value_text(v.array_data[i]).t);
            return;
        }
    }
    for (uint32_t i = 0; i < n && v.array_data; ++i) {
        double d = 0;
        // The result can be ignored, as the first loop has returned if any element was not a
        // number.
        number_of(v.array_data[i], &d);
        if (in_range(d, r)) continue;
        const uint32_t back = p->push_index(i);
        qel__v_ptr(ctx, "%s", p->t);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", d);
        p->cut(back);
    }
}

// A non-negative integer (texCoord); out-of-range values as VALUE_NOT_IN_RANGE.
void tex_coord(qel__vctx* ctx, const qel_value& v, const Path& p) {
    double d;
    // 1.0 is accepted as an integer, 1.5 is a type mismatch, and -1 passes this test to be
    // reported as out of range below.
    if (!number_of(v, &d) || !integral(d)) {
        type_mismatch(ctx, v, "integer", p);
    } else if (d < 0) {
        qel__v_ptr(ctx, "%s", p.t);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", d);
    }
}

bool is_meta(qel_str key) {
    return qel_str_equals_cstr(key, "extensions") || qel_str_equals_cstr(key, "extras");
}

// Declared early because the calls form a cycle: check_object, texture_info,
// texture_info_extensions and check_object again, this time with the texture transform schema,
// which goes no deeper.
void check_object(qel__vctx* ctx, const qel_value& obj, const Schema& s, Path* p);

// The extensions of a texture reference (KHR_texture_transform is the one with rules).
void texture_info_extensions(qel__vctx* ctx, const qel_value& exts, Path* p) {
    if (exts.type != QEL_VALUE_OBJECT) {
        type_mismatch(ctx, exts, "object", *p);
        return;
    }
    const uint32_t owner = p->n;
    // A copy is cut back instead of p itself, since p must still end in "/extensions" for the
    // pushes in the loop below. "/extensions" is 11 characters long, so
    // ".../clearcoatTexture/extensions" becomes ".../clearcoatTexture".
    char base[512];
    qel__memcpy(base, p->t, owner);
    // p ends in "/extensions": the owner is the texture reference.
    base[owner >= 11 ? owner - 11 : 0] = '\0';
    // Runs whether or not KHR_texture_transform is declared; the loop below is the part that
    // depends on the declaration.
    qel__v_ext_value_block(ctx, &exts, base, VL_TEXTURE_INFO);
    for (uint32_t i = 0; i < exts.object_count && exts.object_data; ++i) {
        const qel_kv_pair& e = exts.object_data[i];
        if (!p->transform || !qel_str_equals_cstr(e.key, kTextureTransformSchema.name)) continue;
        const uint32_t back = p->push(e.key);
        check_object(ctx, e.value, kTextureTransformSchema, p);
        p->cut(back);
    }
}

// A texture reference inside a material extension.
void texture_info(qel__vctx* ctx, const qel_value& v, bool normal, Path* p) {
    // On return p has the length it came in with, as each member's segment is cut at the end of
    // its turn in the loop.
    if (v.type != QEL_VALUE_OBJECT) {
        type_mismatch(ctx, v, "object", *p);
        return;
    }
    bool has_index = false;
    for (uint32_t i = 0; i < v.object_count && v.object_data; ++i) {
        const qel_kv_pair& kv = v.object_data[i];
        const uint32_t back = p->push(kv.key);
        if (qel_str_equals_cstr(kv.key, "index")) {
            // Set as soon as the key is seen, whatever its value, so a malformed index is reported
            // once for what it is and not also as missing.
            has_index = true;
            double d;
            if (!number_of(kv.value, &d) || !integral(d)) {
                type_mismatch(ctx, kv.value, "integer", *p);
            } else if (d < 0) {
                at(ctx, V_INVALID_INDEX, "Index must be a non-negative integer.", *p);
            } else {
                const qel_model* m = ctx->m;
                // A null texture array counts as empty, which makes any index unresolved.
                const uint32_t n = m->textures ? m->textures_count : 0;
                // The comparison comes before the cast because converting a double outside the
                // int32_t range is undefined. Such an index becomes -2 and takes the unresolved
                // branch; the message still shows the original value.
                const int32_t ti = d < 2147483647.0 ? static_cast<int32_t>(d) : -2;
                qel__v_ptr(ctx, "%s", p->t);
                if (ti >= 0 && static_cast<uint32_t>(ti) < n) {
                    qel__v_use(ctx, VK_TEXTURE, ti);
                } else {
                    qel__v_issue(ctx, V_UNRESOLVED_REFERENCE, "Unresolved reference: %s.",
                                 value_text(kv.value).t);
                }
            }
        } else if (qel_str_equals_cstr(kv.key, "texCoord")) {
            tex_coord(ctx, kv.value, *p);
        } else if (normal && qel_str_equals_cstr(kv.key, "scale")) {
            // Reached only for normal textures. In other texture references "scale" falls through
            // to the unexpected property branch.
            number(ctx, kv.value, R_ANY, *p);
        } else if (qel_str_equals_cstr(kv.key, "extensions")) {
            texture_info_extensions(ctx, kv.value, p);
        } else if (!is_meta(kv.key)) {
            at(ctx, V_UNEXPECTED_PROPERTY, "Unexpected property.", *p);
        }
        p->cut(back);
    }
    // By now p is back at the texture reference, which is where the missing member is reported.
    if (!has_index) at(ctx, V_UNDEFINED_PROPERTY, "Property 'index' must be defined.", *p);
}

// The members of an extension object against its schema; p points at the object.
void check_object(qel__vctx* ctx, const qel_value& obj, const Schema& s, Path* p) {
    if (obj.type != QEL_VALUE_OBJECT) {
        type_mismatch(ctx, obj, "object", *p);
        return;
    }
    for (uint32_t i = 0; i < obj.object_count && obj.object_data; ++i) {
        const qel_kv_pair& kv = obj.object_data[i];
        const Member* mb = nullptr;
        // Stops at the first row with this name. If none matches, mb stays null and the key is
        // either a generic member or unexpected.
        for (uint32_t k = 0; k < s.count && !mb; ++k)
            if (qel_str_equals_cstr(kv.key, s.members[k].name)) mb = &s.members[k];
        const uint32_t back = p->push(kv.key);
        if (!mb) {
            if (qel_str_equals_cstr(kv.key, "extensions")) {
                // Nested extensions are checked here for being an object and no further.
                if (kv.value.type != QEL_VALUE_OBJECT) type_mismatch(ctx, kv.value, "object", *p);
            } else if (!is_meta(kv.key)) {
                at(ctx, V_UNEXPECTED_PROPERTY, "Unexpected property.", *p);
            }
            p->cut(back);
            continue;
        }
        // There is no default case, so a compiler that warns about unhandled enumerators will
        // point here when a Kind is added.
        switch (mb->kind) {
        case K_NUMBER:
            number(ctx, kv.value, mb->range, *p);
            break;
        case K_VEC2:
            vector(ctx, kv.value, 2, mb->range, p);
            break;
        case K_VEC3:
            vector(ctx, kv.value, 3, mb->range, p);
            break;
        case K_VEC4:
            vector(ctx, kv.value, 4, mb->range, p);
            break;
        case K_TEXTURE:
        case K_NORMAL_TEXTURE:
            texture_info(ctx, kv.value, mb->kind == K_NORMAL_TEXTURE, p);
            break;
        case K_SET:
            tex_coord(ctx, kv.value, *p);
            break;
        }
        p->cut(back);
    }
}

// Texture references inside an extension without rules here ({"...Texture": {"index": n}}):
// only the reference itself is checked.
void plain_extension_textures(qel__vctx* ctx, const qel_extension& x, Path* p) {
    const qel_value& v = x.value;
    // A value of another type is passed over without an issue, as no schema says what this
    // extension should look like.
    if (v.type != QEL_VALUE_OBJECT || !v.object_data) return;
    for (uint32_t k = 0; k < v.object_count; ++k) {
        const qel_value& t = v.object_data[k].value;
        double idx;
        // Treats a member as a texture reference purely by its shape, an object with a numeric
        // "index". Members of any other shape are skipped silently.
        if (t.type != QEL_VALUE_OBJECT || !qel__v_member_number(&t, "index", &idx)) continue;
        const uint32_t back = p->push(v.object_data[k].key);
        // The returned length is not needed: cutting to back removes this segment along with the
        // key before it.
        p->push("index");
        qel__v_ptr(ctx, "%s", p->t);
        // Keeps the cast defined. -1 goes through unchanged, while lower values, NaN and values
        // from 2147483647 up become -2. A fraction is truncated, so 2.7 is looked up as 2.
        const int32_t ti = idx >= -1 && idx < 2147483647.0 ? static_cast<int32_t>(idx) : -2;
        if (qel__v_ref(ctx, ti, ctx->m->textures ? ctx->m->textures_count : 0))
            qel__v_use(ctx, VK_TEXTURE, ti);
        p->cut(back);
    }
}

// The texCoord of a texture reference value ({"index": .., "texCoord": n}); 0 by default.
double set_of(const qel_value* t) {
    double d = 0;
    qel__v_member_number(t, "texCoord", &d);
    return d;
}

// Accepts null, so the result of qel__v_member can be passed in without a test of its own.
bool is_texture(const qel_value* t) {
    return t && t->type == QEL_VALUE_OBJECT;
}

// The rules between the members and extensions of one material.
void cross_rules(qel__vctx* ctx, uint32_t i, const qel_material& mt, const Declared& d) {
    const qel_extras_ext& ext = mt.ext;
    const qel_extension* unlit = known(d, ext, "KHR_materials_unlit");
    const qel_extension* sg = known(d, ext, "KHR_materials_pbrSpecularGlossiness");
    // Counts all extensions of the material, including undeclared ones and those without a schema.
    // When both of the extensions looked up above are present, each gets its own issue.
    if (ext.extensions_count > 1) {
        if (unlit)
            qel__v_at(ctx, V_MULTIPLE_EXTENSIONS,
                      "This extension may be incompatible with other extensions for the object.",
                      "/materials/%u/extensions/KHR_materials_unlit", i);
        if (sg)
            qel__v_at(ctx, V_MULTIPLE_EXTENSIONS,
                      "This extension may be incompatible with other extensions for the object.",
                      "/materials/%u/extensions/KHR_materials_pbrSpecularGlossiness", i);
    }
    const qel_extension* es = known(d, ext, "KHR_materials_emissive_strength");
    // Starts at 1, the value that changes nothing. A strength of 5 with an emissive factor of [0,
    // 0, 0] is reported; a strength of 1 is not.
    double strength = 1;
    if (es && qel__v_member_number(&es->value, "emissiveStrength", &strength) && strength != 1 &&
        mt.emissive_factor[0] == 0 && mt.emissive_factor[1] == 0 && mt.emissive_factor[2] == 0) {
        qel__v_at(ctx, V_KHR_MATERIALS_EMISSIVE_STRENGTH_ZERO_FACTOR,
                  "Emissive strength has no effect when the emissive factor is zero or undefined.",
                  "/materials/%u/extensions/KHR_materials_emissive_strength", i);
    }
    const qel_extension* volume = known(d, ext, "KHR_materials_volume");
    if (volume) {
        // Either extension is enough to satisfy the rule, so the issue needs both lookups to come
        // back null.
        if (!known(d, ext, "KHR_materials_transmission") &&
            !known(d, ext, "KHR_materials_diffuse_transmission")) {
            qel__v_at(ctx, V_KHR_MATERIALS_VOLUME_NO_TRANSMISSION,
                      "The volume extension needs to be combined with an extension that allows "
                      "light to transmit through the surface.",
                      "/materials/%u/extensions/KHR_materials_volume", i);
        }
        if (mt.double_sided) {
            qel__v_at(ctx, V_KHR_MATERIALS_VOLUME_DOUBLE_SIDED,
                      "The volume extension should not be used with double-sided materials.",
                      "/materials/%u/extensions/KHR_materials_volume", i);
        }
    }
    // A volume extension that is present but undeclared counts as absent here, because known
    // returned null for it.
    if (!volume && known(d, ext, "KHR_materials_dispersion")) {
        qel__v_at(ctx, V_KHR_MATERIALS_DISPERSION_NO_VOLUME,
                  "The dispersion extension needs to be combined with the volume extension.",
                  "/materials/%u/extensions/KHR_materials_dispersion", i);
    }
    const qel_extension* ir = known(d, ext, "KHR_materials_iridescence");
    if (ir && ir->value.type == QEL_VALUE_OBJECT) {
        const qel_value* tex = qel__v_member(&ir->value, "iridescenceThicknessTexture");
        // These values stand in for absent members. With a texture, a maximum of 100 and no
        // minimum, lo and hi are both 100, and the texture is reported as having no effect.
        double lo = 100, hi = 400;
        const bool has_lo = qel__v_member_number(&ir->value, "iridescenceThicknessMinimum", &lo);
        qel__v_member_number(&ir->value, "iridescenceThicknessMaximum", &hi);
        // has_lo keeps the default of 100 from being taken for a minimum the document gave. A
        // negative minimum is left out because the schema check has already reported it as out of
        // range.
        if (!is_texture(tex) && has_lo && lo >= 0) {
            qel__v_at(ctx, V_KHR_MATERIALS_IRIDESCENCE_THICKNESS_RANGE_WITHOUT_TEXTURE,
                      "Thickness minimum has no effect when a thickness texture is not defined.",
                      "/materials/%u/extensions/KHR_materials_iridescence/"
                      "iridescenceThicknessMinimum",
                      i);
        }
        if (is_texture(tex) && lo == hi) {
            qel__v_at(ctx, V_KHR_MATERIALS_IRIDESCENCE_THICKNESS_TEXTURE_UNUSED,
                      "Thickness texture has no effect when the thickness minimum is equal to the "
                      "thickness maximum.",
                      "/materials/%u/extensions/KHR_materials_iridescence/"
                      "iridescenceThicknessTexture",
                      i);
        }
    }
    // Textures that share the normal map's tangent space should read the same coordinates.
    if (mt.normal_texture.index != -1) {
        const double normal_set = mt.normal_texture.tex_coord;
        const qel_extension* an = known(d, ext, "KHR_materials_anisotropy");
        const qel_value* at_tex = an ? qel__v_member(&an->value, "anisotropyTexture") : nullptr;
        if (is_texture(at_tex) && set_of(at_tex) != normal_set) {
            qel__v_at(ctx, V_KHR_MATERIALS_ANISOTROPY_ANISOTROPY_TEXTURE_TEXCOORD,
                      "Normal and anisotropy textures should use the same texture coords.",
                      "/materials/%u/extensions/KHR_materials_anisotropy/anisotropyTexture", i);
        }
        const qel_extension* cc = known(d, ext, "KHR_materials_clearcoat");
        const qel_value* cn = cc ? qel__v_member(&cc->value, "clearcoatNormalTexture") : nullptr;
        if (is_texture(cn) && set_of(cn) != normal_set) {
            qel__v_at(ctx, V_KHR_MATERIALS_CLEARCOAT_CLEARCOAT_NORMAL_TEXTURE_TEXCOORD,
                      "Normal and clearcoat normal textures should use the same texture coords.",
                      "/materials/%u/extensions/KHR_materials_clearcoat/clearcoatNormalTexture", i);
        }
    }
}

// 1 when an extension texture of the material needs a tangent space (anisotropy and
// clearcoat normal textures) and no normal map is there to generate one.
bool needs_given_tangents(const qel_material& mt, const Declared& d) {
    // With a normal map present the other textures do not matter, so no lookup is made.
    if (mt.normal_texture.index != -1) return false;
    const qel_extension* an = known(d, mt.ext, "KHR_materials_anisotropy");
    if (an && is_texture(qel__v_member(&an->value, "anisotropyTexture"))) return true;
    const qel_extension* cc = known(d, mt.ext, "KHR_materials_clearcoat");
    return cc && is_texture(qel__v_member(&cc->value, "clearcoatNormalTexture"));
}

void tangent_spaces(qel__vctx* ctx, const Declared& d) {
    const qel_model* m = ctx->m;
    // Also ensures that the allocation below is never asked for zero bytes.
    if (!m->materials || !m->materials_count || !m->meshes) return;
    // Per material: 0 not computed, 1 no tangents needed, 2 needed.
    uint8_t* memo = static_cast<uint8_t*>(qel__heap_alloc(m->materials_count));
    if (!memo) {
        // Without the memo no primitive is checked; the flag in the context tells the caller that
        // the pass is incomplete.
        ctx->oom = 1;
        return;
    }
    qel__memset(memo, 0, m->materials_count);
    for (uint32_t mi = 0; mi < m->meshes_count; ++mi) {
        const qel_mesh& mesh = m->meshes[mi];
        for (uint32_t pi = 0; pi < mesh.primitives_count && mesh.primitives; ++pi) {
            const qel_primitive& p = mesh.primitives[pi];
            // Skips primitives without a material as well as indices past the end, either of which
            // would reach outside memo and the materials array.
            if (p.material < 0 || static_cast<uint32_t>(p.material) >= m->materials_count) continue;
            // A reference, so the answer is stored for later primitives: the extensions of a
            // material are searched once, however many primitives use it.
            uint8_t& need = memo[p.material];
            if (!need) need = needs_given_tangents(m->materials[p.material], d) ? 2 : 1;
            if (need != 2) continue;
            bool tangent = false;
            for (uint32_t a = 0; a < p.attributes_count && p.attributes && !tangent; ++a)
                tangent = qel_str_equals_cstr(p.attributes[a].key, "TANGENT") != 0;
            if (!tangent) {
                // Raised for each primitive concerned, so a material shared by three primitives
                // without tangents gives three issues.
                qel__v_at(ctx, V_MESH_PRIMITIVE_NO_TANGENT_SPACE,
                          "Material requires a tangent space but the mesh primitive does not "
                          "provide it and the material does not contain a normal map to generate "
                          "it.",
                          "/meshes/%u/primitives/%u/material", mi, pi);
            }
        }
    }
    // Nothing in the loops above returns early, so this single release is enough. Keep it that
    // way, or free memo on any new exit.
    qel__heap_free(memo);
}

void core_texture_transforms(qel__vctx* ctx, uint32_t i, const qel_material& mt,
                             const Declared& d) {
    if (!d.transform) return;
    // Pairs the extensions of each core texture reference with its place below the material. The
    // pointers lead into mt and are used only during this call.
    const struct {
        const qel_extras_ext* ext;
        const char* where;
    } refs[] = {{&mt.pbr_metallic_roughness.base_color_texture.ext,
                 "pbrMetallicRoughness/baseColorTexture"},
                {&mt.pbr_metallic_roughness.metallic_roughness_texture.ext,
                 "pbrMetallicRoughness/metallicRoughnessTexture"},
                {&mt.normal_texture.ext, "normalTexture"},
                {&mt.occlusion_texture.ext, "occlusionTexture"},
                {&mt.emissive_texture.ext, "emissiveTexture"}};
    for (const auto& r : refs) {
        const qel_extension* tt = qel__v_ext_find(r.ext, kTextureTransformSchema.name);
        if (!tt) continue;
        Path p;
        p.push("materials");
        p.push_index(i);
        // These places may hold two segments, as in "pbrMetallicRoughness/baseColorTexture". push
        // would escape the slash to "~1" and turn them into one.
        p.push_raw(r.where);
        p.push("extensions");
        p.push(kTextureTransformSchema.name);
        check_object(ctx, tt->value, kTextureTransformSchema, &p);
    }
}

} // namespace

// Expects ctx->m to be set. For each material the core texture references come first, then its
// extensions one by one, then the rules between them.
void qel__v_material_extensions(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const Declared d = declared_of(m);
    for (uint32_t i = 0; i < m->materials_count && m->materials; ++i) {
        const qel_material& mt = m->materials[i];
        core_texture_transforms(ctx, i, mt, d);
        // A material without extensions has nothing for the schema checks or cross_rules to look
        // at; its core texture references have been handled already.
        if (!mt.ext.extensions_count || !mt.ext.extensions) continue;
        for (uint32_t x = 0; x < mt.ext.extensions_count; ++x) {
            const qel_extension& e = mt.ext.extensions[x];
            Path p;
            // texture_info_extensions reads this flag from the path, which saves passing Declared
            // through each level of the walk.
            p.transform = d.transform;
            p.push("materials");
            p.push_index(i);
            p.push("extensions");
            p.push(e.name);
            const Schema* s = schema_of(e.name);
            if (!s) {
                plain_extension_textures(ctx, e, &p);
            } else if (e.value.type != QEL_VALUE_NULL && d.schema[s - kSchemas]) {
                check_object(ctx, e.value, *s, &p);
            }
        }
        cross_rules(ctx, i, mt, d);
    }
    tangent_spaces(ctx, d);
}
