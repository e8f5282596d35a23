// skin.cpp: reading and writing glTF skins.
#include "qel_mapping.h"

namespace {

const char* const kSkinPath = "/skin";

} // namespace

int32_t qel__parse_skin(qel__parse_ctx* ctx, const qeljson_value* o, qel_skin* skin) {
    enum Field : uint32_t {
        kName,
        kMatrices,
        kSkeleton,
        kJoints,
        kExtras,
        kExtensions,
        kFieldCount
    };
    static constexpr const char* kKeys[kFieldCount] = {
        "name", "inverseBindMatrices", "skeleton", "joints", "extras", "extensions"};
    static constexpr qel__key_table<kFieldCount> kTable = qel__key_table_of(kKeys);
    qel__zero(skin);
    skin->inverse_bind_matrices = -1;
    skin->skeleton = -1;

    qel__fields<kFieldCount> f;
    qel__fields_find(o, kTable, &f);
    qel__read_string(ctx, f[kName], &skin->name, 0, kSkinPath);
    qel__read_int(ctx, f[kMatrices], &skin->inverse_bind_matrices, 0, kSkinPath);
    qel__read_int(ctx, f[kSkeleton], &skin->skeleton, 0, kSkinPath);
    // A missing joint list is recorded but does not stop the rest of the skin.
    qel__read_int_array(ctx, f[kJoints], &skin->joints, &skin->joints_count, 1, kSkinPath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &skin->ext);
    return 1;
}

// The two indices come after the extras and extensions: that is this library's fixed member
// order for skins, kept so its output stays the same text from release to release. An empty
// joint list is left out like any empty array, although the reader requires the member.
namespace {

template <typename O> bool fill_skin(const qel_skin* s, O* obj) {
    if (!qel__serialize_str(obj, "name", s->name)) return false;
    // Required, so written also when empty: a document that gave [] reads back.
    qeljson_value joints;
    if (!qel__json_from_int_array(s->joints, s->joints_count, &joints) ||
        !qel__json_set_take(obj, "joints", &joints))
        return false;
    if (!qel__serialize_extras_ext(obj, &s->ext)) return false;
    if (s->inverse_bind_matrices >= 0 &&
        !qel__json_set_int(obj, "inverseBindMatrices", s->inverse_bind_matrices)) {
        return false;
    }
    if (s->skeleton >= 0 && !qel__json_set_int(obj, "skeleton", s->skeleton)) return false;
    return true;
}

} // namespace

int32_t qel__serialize_skin(const qel_skin* s, int32_t wd, qeljson_value* out) {
    (void)wd;
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_skin(s, obj); });
}

int32_t qel__emit_skin(const qel_skin* s, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_skin(s, obj);
}
