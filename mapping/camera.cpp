// camera.cpp: reading and writing glTF cameras with their perspective or orthographic
// projection.
#include "qel_mapping.h"

namespace {

const char* const kCameraPath = "/camera";
const char* const kPerspectivePath = "/camera/perspective";
const char* const kOrthographicPath = "/camera/orthographic";

// The members of each object the readers take, found in one pass over its members. One
// table serves both projections.
enum ProjectionField : uint32_t {
    kAspectRatio,
    kYfov,
    kXmag,
    kYmag,
    kZfar,
    kZnear,
    kExtras,
    kExtensions
};
// Names are matched to ProjectionField by position, so `f[kYfov]` is whatever was found for the
// second string. A new member needs its enumerator and its name at the same place, and the
// `qel__fields<8>` in both projection readers must grow with the table.
constexpr const char* kProjectionKeys[] = {"aspectRatio", "yfov",  "xmag",   "ymag",
                                           "zfar",        "znear", "extras", "extensions"};
constexpr auto kProjectionTable = qel__key_table_of(kProjectionKeys);

enum CameraField : uint32_t {
    kName,
    kType,
    kPerspective,
    kOrthographic,
    kCameraExtras,
    kCameraExtensions
};
// Same order as CameraField. The projection table has its own `kExtras` and `kExtensions` at other
// positions, hence the separate camera enumerators for the same two names.
constexpr const char* kCameraKeys[] = {"name",         "type",   "perspective",
                                       "orthographic", "extras", "extensions"};
constexpr auto kCameraTable = qel__key_table_of(kCameraKeys);

void parse_perspective(qel__parse_ctx* ctx, const qeljson_value* p, qel_perspective_camera* pc) {
    qel__fields<8> f;
    qel__fields_find(p, kProjectionTable, &f);
    // The 0 or 1 after the destination marks a member as optional or required. An omitted
    // aspectRatio or zfar keeps the 0 set by qel__parse_camera, which the writer later takes as
    // "not given".
    qel__read_double(ctx, f[kAspectRatio], &pc->aspect_ratio, 0, kPerspectivePath);
    qel__read_double(ctx, f[kYfov], &pc->yfov, 1, kPerspectivePath);
    qel__read_double(ctx, f[kZfar], &pc->zfar, 0, kPerspectivePath);
    qel__read_double(ctx, f[kZnear], &pc->znear, 1, kPerspectivePath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &pc->ext);
}

void parse_orthographic(qel__parse_ctx* ctx, const qeljson_value* p, qel_orthographic_camera* oc) {
    qel__fields<8> f;
    qel__fields_find(p, kProjectionTable, &f);
    // Unlike in a perspective projection, zfar is required here too. No read result is tested, so
    // a bad xmag does not stop the other members from being read.
    qel__read_double(ctx, f[kXmag], &oc->xmag, 1, kOrthographicPath);
    qel__read_double(ctx, f[kYmag], &oc->ymag, 1, kOrthographicPath);
    qel__read_double(ctx, f[kZfar], &oc->zfar, 1, kOrthographicPath);
    qel__read_double(ctx, f[kZnear], &oc->znear, 1, kOrthographicPath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &oc->ext);
}

// `aspectRatio` and `zfar` are optional in a perspective projection; 0, negative and NaN
// all mean "not given" and are left out (NaN fails the comparison).
template <typename O> int32_t set_if_positive(O* obj, const char* key, double v) {
    // Leaving a value out counts as success: the callers join their writes with `&&`, and a 0 here
    // would end the object early and report a failure. A zfar of 0 is skipped, while 100 is
    // written.
    if (!(v > 0.0)) return 1;
    return qel__json_set_real(obj, key, v);
}

template <typename O> bool fill_perspective(const qel_perspective_camera* pc, O* obj) {
    // yfov and znear bypass the positive test because the reader requires them, so they are
    // written even at 0. The chain stops at the first write that fails.
    return set_if_positive(obj, "aspectRatio", pc->aspect_ratio) &&
           qel__json_set_real(obj, "yfov", pc->yfov) && set_if_positive(obj, "zfar", pc->zfar) &&
           qel__json_set_real(obj, "znear", pc->znear) && qel__serialize_extras_ext(obj, &pc->ext);
}

template <typename O> bool fill_orthographic(const qel_orthographic_camera* oc, O* obj) {
    return qel__json_set_real(obj, "xmag", oc->xmag) && qel__json_set_real(obj, "ymag", oc->ymag) &&
           qel__json_set_real(obj, "zfar", oc->zfar) &&
           qel__json_set_real(obj, "znear", oc->znear) && qel__serialize_extras_ext(obj, &oc->ext);
}

// Serves both the tree and the text writer through O. The type alone selects the projection, as in
// qel__parse_camera: values held in the other projection are not written, and a type matching
// neither name gives a camera with no projection object.
template <typename O> bool fill_camera(const qel_camera* c, O* obj) {
    if (!qel__serialize_str(obj, "name", c->name)) return false;
    if (!qel__serialize_required_str(obj, "type", c->type)) return false;
    if (qel_str_equals_cstr(c->type, "perspective")) {
        if (!qel__put_object(obj, "perspective",
                             [c](auto* p) { return fill_perspective(&c->perspective, p); }))
            return false;
    } else if (qel_str_equals_cstr(c->type, "orthographic")) {
        if (!qel__put_object(obj, "orthographic",
                             [c](auto* p) { return fill_orthographic(&c->orthographic, p); }))
            return false;
    }
    return qel__serialize_extras_ext(obj, &c->ext);
}

} // namespace

int32_t qel__parse_camera(qel__parse_ctx* ctx, const qeljson_value* o, qel_camera* cam) {
    // Clears both projections, so the one that is not read below holds zeros instead of leftovers
    // from the caller's memory.
    qel__zero(cam);
    qel__fields<6> f;
    qel__fields_find(o, kCameraTable, &f);
    qel__read_string(ctx, f[kName], &cam->name, 0, kCameraPath);
    // Must come before the choice below, which compares the stored string and not the JSON member.
    qel__read_string(ctx, f[kType], &cam->type, 1, kCameraPath);

    // Exactly one projection, chosen by an exact byte comparison of the type; the other
    // member is ignored even when present.
    if (qel_str_equals_cstr(cam->type, "perspective")) {
        const qeljson_value* p = f.value(kPerspective);
        // A missing or non-object projection is passed over without a message here, and the record
        // keeps its zeros.
        if (qel__json_is_object(p)) parse_perspective(ctx, p, &cam->perspective);
    } else if (qel_str_equals_cstr(cam->type, "orthographic")) {
        const qeljson_value* p = f.value(kOrthographic);
        if (qel__json_is_object(p)) parse_orthographic(ctx, p, &cam->orthographic);
    }

    qel__read_extras_and_extensions(ctx, f.value(kCameraExtras), f.value(kCameraExtensions),
                                    &cam->ext);
    // Returned whatever the reads above found; their problems are reported through ctx.
    return 1;
}

// `wd` has no effect: every projection value is either always written or governed by its
// own "given" test.
int32_t qel__serialize_camera(const qel_camera* c, int32_t wd, qeljson_value* out) {
    (void)wd;
    // The tree form wraps the same fill_camera that the text form calls directly, so a change to
    // the members reaches both outputs.
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_camera(c, obj); });
}

int32_t qel__emit_camera(const qel_camera* c, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_camera(c, obj);
}
