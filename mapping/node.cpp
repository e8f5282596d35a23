// node.cpp: reading and writing glTF nodes, including the typed references that
// KHR_lights_punctual, KHR_audio and MSFT_lod attach to a node.
#include "qel_mapping.h"

namespace {

const char* const kNodePath = "/node";
const char* const kLightPath = "/node/extensions/KHR_lights_punctual";
const char* const kAudioPath = "/node/extensions/KHR_audio";
const char* const kLodPath = "/node/extensions/MSFT_lod";

// Exact comparisons, no tolerance: -0.0 equals 0 and a NaN always differs, so a NaN that
// made it into a transform is written out rather than silently replaced by the default.
bool differs(const double* v, const double* defaults, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!(v[i] == defaults[i])) return true;
    }
    return false;
}

// Puts {member: value} under `name` in the node's "extensions" object. A generic entry of
// the same name written earlier is replaced in place, so the typed field wins.
int32_t set_typed_int_extension(qeljson_value* exts, const char* name, const char* member,
                                int32_t value) {
    qeljson_value obj;
    qeljson_value_init_object(&obj);
    if (!qel__json_set_int(&obj, member, value)) {
        qeljson_value_free(&obj);
        return 0;
    }
    return qel__json_set_take(exts, name, &obj);
}

int32_t set_lod_extension(qeljson_value* exts, const int32_t* ids, uint32_t count) {
    qeljson_value obj;
    qeljson_value_init_object(&obj);
    if (!qel__serialize_int_array(&obj, "ids", ids, count)) {
        qeljson_value_free(&obj);
        return 0;
    }
    return qel__json_set_take(exts, "MSFT_lod", &obj);
}

// The members a node reader takes, found in one pass over the node's members.
enum NodeField : uint32_t {
    kName,
    kCamera,
    kSkin,
    kMesh,
    kChildren,
    kMatrix,
    kTranslation,
    kRotation,
    kScale,
    kWeights,
    kExtras,
    kExtensions,
    kNodeFieldCount
};
constexpr const char* kNodeKeys[kNodeFieldCount] = {
    "name",        "camera",   "skin",  "mesh",    "children", "matrix",
    "translation", "rotation", "scale", "weights", "extras",   "extensions"};
constexpr qel__key_table<kNodeFieldCount> kNodeTable = qel__key_table_of(kNodeKeys);

void parse_typed_extensions(qel__parse_ctx* ctx, const qeljson_value* exts, qel_node* node) {
    if (!qel__json_is_object(exts)) return;

    const qeljson_value* lights = qel__json_get(exts, "KHR_lights_punctual");
    if (qel__json_is_object(lights))
        qel__parse_int(ctx, lights, "light", &node->light, 0, kLightPath);

    const qeljson_value* audio = qel__json_get(exts, "KHR_audio");
    if (qel__json_is_object(audio))
        qel__parse_int(ctx, audio, "emitter", &node->emitter, 0, kAudioPath);

    const qeljson_value* lod = qel__json_get(exts, "MSFT_lod");
    if (qel__json_is_object(lod)) {
        qel__parse_int_array(ctx, lod, "ids", &node->lods, &node->lods_count, 0, kLodPath);
    }
}

} // namespace

int32_t qel__parse_node(qel__parse_ctx* ctx, const qeljson_value* o, qel_node* node) {
    qel__init_node(node);
    qel__fields<kNodeFieldCount> f;
    qel__fields_find(o, kNodeTable, &f);

    qel__read_string(ctx, f[kName], &node->name, 0, kNodePath);
    qel__read_int(ctx, f[kCamera], &node->camera, 0, kNodePath);
    qel__read_int(ctx, f[kSkin], &node->skin, 0, kNodePath);
    qel__read_int(ctx, f[kMesh], &node->mesh, 0, kNodePath);
    qel__read_int_array(ctx, f[kChildren], &node->children, &node->children_count, 0, kNodePath);

    // A `matrix` member of any kind makes the matrix authoritative on output; its numbers
    // are taken only from an array.
    if (f.value(kMatrix)) node->has_matrix = 1;
    qel__read_number_to_fixed(f.value(kMatrix), node->matrix, 16);
    qel__read_number_to_fixed(f.value(kTranslation), node->translation, 3);
    qel__read_number_to_fixed(f.value(kRotation), node->rotation, 4);
    qel__read_number_to_fixed(f.value(kScale), node->scale, 3);

    qel__read_number_array(ctx, f[kWeights], &node->weights, &node->weights_count, 0, kNodePath);

    parse_typed_extensions(ctx, f.value(kExtensions), node);

    // The generic capture keeps the three typed extensions in the list as well.
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &node->ext);
    return 1;
}

namespace {

template <typename O> bool fill_node(const qel_node* n, int32_t wd, O* obj) {
    static const double kZero3[3] = {0.0, 0.0, 0.0};
    static const double kOne3[3] = {1.0, 1.0, 1.0};
    static const double kRotation[4] = {0.0, 0.0, 0.0, 1.0};
    if (!qel__serialize_str(obj, "name", n->name)) return false;
    if (!qel__serialize_int_array(obj, "children", n->children, n->children_count)) return false;
    if (n->camera >= 0 && !qel__json_set_int(obj, "camera", n->camera)) return false;
    if (n->skin >= 0 && !qel__json_set_int(obj, "skin", n->skin)) return false;
    if (n->mesh >= 0 && !qel__json_set_int(obj, "mesh", n->mesh)) return false;

    if (n->has_matrix) {
        if (!qel__serialize_double_array(obj, "matrix", n->matrix, 16)) return false;
    } else {
        if ((wd || differs(n->translation, kZero3, 3)) &&
            !qel__serialize_double_array(obj, "translation", n->translation, 3)) {
            return false;
        }
        if ((wd || differs(n->rotation, kRotation, 4)) &&
            !qel__serialize_double_array(obj, "rotation", n->rotation, 4)) {
            return false;
        }
        if ((wd || differs(n->scale, kOne3, 3)) &&
            !qel__serialize_double_array(obj, "scale", n->scale, 3)) {
            return false;
        }
    }

    if (!qel__serialize_double_array(obj, "weights", n->weights, n->weights_count)) return false;
    if (!qel__serialize_extras_ext(obj, &n->ext)) return false;

    const bool has_lods = n->lods != nullptr && n->lods_count > 0;
    if (n->light < 0 && n->emitter < 0 && !has_lods) return true;

    qeljson_value* exts = nullptr;
    if (!qel__json_ensure_object(obj, "extensions", &exts)) return false;
    if (n->light >= 0 && !set_typed_int_extension(exts, "KHR_lights_punctual", "light", n->light)) {
        return false;
    }
    if (n->emitter >= 0 && !set_typed_int_extension(exts, "KHR_audio", "emitter", n->emitter)) {
        return false;
    }
    if (has_lods && !set_lod_extension(exts, n->lods, n->lods_count)) return false;
    return true;
}

} // namespace

int32_t qel__serialize_node(const qel_node* n, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_node(n, wd, obj); });
}

int32_t qel__emit_node(const qel_node* n, int32_t wd, qel__text_obj* obj) {
    return fill_node(n, wd, obj);
}
