// records.cpp: the public utilities about accessor layout and strings, and the initialisers
// of the model records that several readers share.
#include <type_traits>

#include "qel_internal.h"

// Callers copy records with memcpy and C code embeds them: they must stay plain data.
#define QEL_ASSERT_PLAIN(T)                                                                        \
    static_assert(std::is_trivially_copyable<T>::value, #T " must be trivially copyable");         \
    static_assert(std::is_standard_layout<T>::value, #T " must have standard layout")
// Each record must be listed here by hand. A member with its own copy constructor, a virtual
// function or mixed access control in a listed record then stops the build instead of breaking
// callers that copy raw bytes.
QEL_ASSERT_PLAIN(qel_str);
QEL_ASSERT_PLAIN(qel_span_u8);
QEL_ASSERT_PLAIN(qel_value);
QEL_ASSERT_PLAIN(qel_kv_pair);
QEL_ASSERT_PLAIN(qel_extension);
QEL_ASSERT_PLAIN(qel_extras_ext);
QEL_ASSERT_PLAIN(qel_str_int_pair);
QEL_ASSERT_PLAIN(qel_error_entry);
QEL_ASSERT_PLAIN(qel_error_stack);
QEL_ASSERT_PLAIN(qel_allocator);
QEL_ASSERT_PLAIN(qel_memory_config);
QEL_ASSERT_PLAIN(qel_asset);
QEL_ASSERT_PLAIN(qel_accessor_sparse_indices);
QEL_ASSERT_PLAIN(qel_accessor_sparse_values);
QEL_ASSERT_PLAIN(qel_accessor_sparse);
QEL_ASSERT_PLAIN(qel_accessor);
QEL_ASSERT_PLAIN(qel_buffer);
QEL_ASSERT_PLAIN(qel_buffer_view);
QEL_ASSERT_PLAIN(qel_texture_info);
QEL_ASSERT_PLAIN(qel_normal_texture_info);
QEL_ASSERT_PLAIN(qel_occlusion_texture_info);
QEL_ASSERT_PLAIN(qel_pbr_metallic_roughness);
QEL_ASSERT_PLAIN(qel_material);
QEL_ASSERT_PLAIN(qel_primitive);
QEL_ASSERT_PLAIN(qel_mesh);
QEL_ASSERT_PLAIN(qel_node);
QEL_ASSERT_PLAIN(qel_texture);
QEL_ASSERT_PLAIN(qel_image);
QEL_ASSERT_PLAIN(qel_skin);
QEL_ASSERT_PLAIN(qel_sampler);
QEL_ASSERT_PLAIN(qel_perspective_camera);
QEL_ASSERT_PLAIN(qel_orthographic_camera);
QEL_ASSERT_PLAIN(qel_camera);
QEL_ASSERT_PLAIN(qel_scene);
QEL_ASSERT_PLAIN(qel_animation_channel_target);
QEL_ASSERT_PLAIN(qel_animation_channel);
QEL_ASSERT_PLAIN(qel_animation_sampler);
QEL_ASSERT_PLAIN(qel_animation);
QEL_ASSERT_PLAIN(qel_spot_light);
QEL_ASSERT_PLAIN(qel_light);
QEL_ASSERT_PLAIN(qel_positional_emitter);
QEL_ASSERT_PLAIN(qel_audio_emitter);
QEL_ASSERT_PLAIN(qel_audio_source);
QEL_ASSERT_PLAIN(qel_model);
QEL_ASSERT_PLAIN(qel_fs_callbacks);
QEL_ASSERT_PLAIN(qel_uri_callbacks);
QEL_ASSERT_PLAIN(qel_image_request);
QEL_ASSERT_PLAIN(qel_image_result);
QEL_ASSERT_PLAIN(qel_image_callbacks);
QEL_ASSERT_PLAIN(qel_stream_callbacks);
QEL_ASSERT_PLAIN(qel_progress_info);
QEL_ASSERT_PLAIN(qel_parse_options);
QEL_ASSERT_PLAIN(qel_write_options);
#undef QEL_ASSERT_PLAIN

// The fixed values callers test against.
static_assert(QEL_ERR_INVALID_ACCESSOR == 34 && QEL_ERR_SERIALIZE_FAILED == 81, "codes");
// Inserting an enumerator ahead of these two would shift their numbers and fail here.
static_assert(QEL_VALUE_BINARY == 6 && QEL_VALUE_OBJECT == 7, "value kinds");

extern "C" {

// Sizes 5124 and 5130 as well, which qel__is_component_type rejects, so a positive result does not
// prove that a code is allowed in an accessor. The -1 for unknown codes is what
// qel_accessor_byte_stride tests for.
int32_t qel_component_size(int32_t component_type) {
    switch (component_type) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    case 5124:
    case 5125:
    case 5126:
        return 4;
    case 5130:
        return 8;
    default:
        return -1;
    }
}

// Counts elements, not bytes: MAT2 and VEC4 both give 4, so the result alone does not identify the
// type.
int32_t qel_num_components(int32_t type) {
    switch (type) {
    case QEL_TYPE_SCALAR:
        return 1;
    case QEL_TYPE_VEC2:
        return 2;
    case QEL_TYPE_VEC3:
        return 3;
    case QEL_TYPE_VEC4:
        return 4;
    case QEL_TYPE_MAT2:
        return 4;
    case QEL_TYPE_MAT3:
        return 9;
    case QEL_TYPE_MAT4:
        return 16;
    default:
        return -1;
    }
}

int32_t qel_str_equals(qel_str a, qel_str b) {
    if (a.len != b.len) return 0;
    // Decided before the pointers are looked at, so an empty view with null data equals an empty
    // view with a real pointer.
    if (a.len == 0) return 1;
    // A non-empty view with a null pointer is malformed; never dereference it.
    if (!a.data || !b.data) return a.data == b.data ? 1 : 0;
    // The lengths are equal by now, so a.len bounds both reads. Bytes are compared exactly,
    // embedded NULs included.
    return qel__memcmp(a.data, b.data, a.len) == 0 ? 1 : 0;
}

// A null b counts as the empty string.
int32_t qel_str_equals_cstr(qel_str a, const char* b) {
    if (!b) return a.len == 0 ? 1 : 0;
    const size_t n = qel__strlen(b);
    // n stops at the first NUL of b, so a view that contains a NUL byte can never match.
    if (n != a.len) return 0;
    if (n == 0) return 1;
    if (!a.data) return 0;
    return qel__memcmp(a.data, b, n) == 0 ? 1 : 0;
}

// A non-zero stride in the view wins, and the accessor is then not read and may be null. With no
// view, or a stride of 0, elements are tightly packed and the stride is the element size: VEC3 of
// 5126 gives 4 * 3 = 12.
int32_t qel_accessor_byte_stride(const qel_accessor* accessor, const qel_buffer_view* bv) {
    if (bv && bv->byte_stride != 0) {
        // A stride is at most 252 when valid; clamp what an application could put there so
        // the int32 result never wraps negative into something that looks meaningful.
        return bv->byte_stride > static_cast<uint32_t>(INT32_MAX)
                   ? -1
                   : static_cast<int32_t>(bv->byte_stride);
    }
    // Documented precondition, but a null accessor is answered rather than dereferenced.
    if (!accessor) return -1;
    const int32_t size = qel_component_size(accessor->component_type);
    const int32_t count = qel_num_components(accessor->type);
    // Both must be tested before multiplying: two unknown codes would give -1 * -1 = 1, which
    // looks like a real stride.
    if (size < 0 || count < 0) return -1;
    // At most 8 * 16 = 128, so the product cannot overflow.
    return size * count;
}

} // extern "C"

// Overwrites the record without releasing anything it pointed to. Unlike the initialisers below,
// it accepts null.
void qel__model_init(qel_model* model) {
    if (!model) return;
    qel__zero(model);
    model->default_scene = -1;
}

void qel__init_texture_info(qel_texture_info* ti) {
    qel__zero(ti);
    // Index 0 names the first texture, so absence needs -1, set after the zero fill that would
    // erase it.
    ti->index = -1;
}

void qel__init_normal_texture_info(qel_normal_texture_info* ti) {
    qel__zero(ti);
    ti->index = -1;
    // A scale left at 0 would flatten the normal map; 1 leaves it unchanged.
    ti->scale = 1.0;
}

void qel__init_occlusion_texture_info(qel_occlusion_texture_info* ti) {
    qel__zero(ti);
    ti->index = -1;
    ti->strength = 1.0;
}

void qel__init_pbr(qel_pbr_metallic_roughness* pbr) {
    qel__zero(pbr);
    for (int i = 0; i < 4; ++i)
        pbr->base_color_factor[i] = 1.0;
    pbr->metallic_factor = 1.0;
    pbr->roughness_factor = 1.0;
    // The nested initialisers clear only their own sub-record, so the factors set above survive.
    qel__init_texture_info(&pbr->base_color_texture);
    qel__init_texture_info(&pbr->metallic_roughness_texture);
}

void qel__init_node(qel_node* n) {
    qel__zero(n);
    n->camera = -1;
    n->skin = -1;
    n->mesh = -1;
    n->light = -1;
    n->emitter = -1;
    // The rotation is a quaternion with w last, so 0, 0, 0, 1 means no rotation.
    n->rotation[3] = 1.0;
    for (int i = 0; i < 3; ++i)
        n->scale[i] = 1.0;
    // Steps of 5 reach elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix in either row or
    // column order.
    for (int i = 0; i < 16; i += 5)
        n->matrix[i] = 1.0;
}
