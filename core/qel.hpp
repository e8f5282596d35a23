/*
 * qel.hpp: a header-only C++17 layer over the C API of qel.h.
 *
 * Usage (the consumer test compiles and runs these lines as a function body, with `path`
 * naming a .gltf file; <cstdio> and <vector> included):
 *
 *   qel::error_stack errors;
 *   auto [rc, model] = qel::parse_file(path, errors);
 *   if (rc != QEL_OK) {
 *       for (const qel_error_entry& e : errors)
 *           std::fprintf(stderr, "%s: %s\n", qel::error_code_name(e.code), e.message);
 *       return 1;
 *   }
 *   std::printf("%zu nodes\n", qel::nodes(*model).size());
 *   std::vector<qel::matrix> world(qel::nodes(*model).size());
 *   if (qel::world_matrices(*model, world.data(), world.size()) != QEL_OK) return 1;
 *   qel::pack_buffers(model, errors);                     // one buffer 0, no uri
 *   qel_write_options w;
 *   qel_write_options_init(&w);
 *   w.write_binary = 1;
 *   auto [wrc, out] = qel::write_to_memory(*model, errors, &w); // out.bytes() while `out` lives
 *   return wrc == QEL_OK ? 0 : 1;
 *
 * Argument order, everywhere: what to read or write, then the error stack, then the options,
 * then (for documents in memory) the directory external files are resolved against.
 *
 * Owners release what they hold in their destructors (qel_model_free, qel_error_stack_free,
 * qel_write_free); they move but do not copy. Nothing here throws: every operation returns
 * the library's result code beside its owner, and arrays are the caller's. Unlike the
 * library itself, this header may use the standard library (array, string_view, utility).
 */
#ifndef QEL_HPP
#define QEL_HPP

#include "qel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace qel {

/* A qel_str as a string_view (no copy; valid as long as the model). */
inline std::string_view view(qel_str s) noexcept {
    return s.len ? std::string_view(s.data, s.len) : std::string_view();
}

/* A light, non-owning range over a counted array of the model. */
template <typename T> class range {
  public:
    constexpr range() noexcept = default;
    constexpr range(const T* data, std::size_t count) noexcept
        : data_(count ? data : nullptr), count_(data ? count : 0) {}
    constexpr const T* begin() const noexcept { return data_; }
    constexpr const T* end() const noexcept { return data_ + count_; }
    constexpr std::size_t size() const noexcept { return count_; }
    constexpr bool empty() const noexcept { return count_ == 0; }
    /* No bounds check, as with a plain array; use at() for a checked access. */
    constexpr const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    /* The element at i, or nullptr when i is out of range (e.g. an index -1). */
    constexpr const T* at(std::int64_t i) const noexcept {
        return i >= 0 && static_cast<std::uint64_t>(i) < count_ ? data_ + i : nullptr;
    }

  private:
    const T* data_ = nullptr;
    std::size_t count_ = 0;
};

template <typename T> constexpr range<T> make_range(const T* data, std::uint64_t count) noexcept {
    return range<T>(data, static_cast<std::size_t>(count));
}

/* Sections of the model. */
inline range<qel_accessor> accessors(const qel_model& m) noexcept {
    return make_range(m.accessors, m.accessors_count);
}
inline range<qel_animation> animations(const qel_model& m) noexcept {
    return make_range(m.animations, m.animations_count);
}
inline range<qel_buffer> buffers(const qel_model& m) noexcept {
    return make_range(m.buffers, m.buffers_count);
}
inline range<qel_buffer_view> buffer_views(const qel_model& m) noexcept {
    return make_range(m.buffer_views, m.buffer_views_count);
}
inline range<qel_material> materials(const qel_model& m) noexcept {
    return make_range(m.materials, m.materials_count);
}
inline range<qel_mesh> meshes(const qel_model& m) noexcept {
    return make_range(m.meshes, m.meshes_count);
}
inline range<qel_node> nodes(const qel_model& m) noexcept {
    return make_range(m.nodes, m.nodes_count);
}
inline range<qel_texture> textures(const qel_model& m) noexcept {
    return make_range(m.textures, m.textures_count);
}
inline range<qel_image> images(const qel_model& m) noexcept {
    return make_range(m.images, m.images_count);
}
inline range<qel_skin> skins(const qel_model& m) noexcept {
    return make_range(m.skins, m.skins_count);
}
inline range<qel_sampler> samplers(const qel_model& m) noexcept {
    return make_range(m.samplers, m.samplers_count);
}
inline range<qel_camera> cameras(const qel_model& m) noexcept {
    return make_range(m.cameras, m.cameras_count);
}
inline range<qel_scene> scenes(const qel_model& m) noexcept {
    return make_range(m.scenes, m.scenes_count);
}
inline range<qel_light> lights(const qel_model& m) noexcept {
    return make_range(m.lights, m.lights_count);
}
inline range<qel_audio_emitter> audio_emitters(const qel_model& m) noexcept {
    return make_range(m.audio_emitters, m.audio_emitters_count);
}
inline range<qel_audio_source> audio_sources(const qel_model& m) noexcept {
    return make_range(m.audio_sources, m.audio_sources_count);
}
inline range<qel_str> extensions_used(const qel_model& m) noexcept {
    return make_range(m.extensions_used, m.extensions_used_count);
}
inline range<qel_str> extensions_required(const qel_model& m) noexcept {
    return make_range(m.extensions_required, m.extensions_required_count);
}

/* Counted arrays inside elements. */
inline range<qel_primitive> primitives(const qel_mesh& m) noexcept {
    return make_range(m.primitives, m.primitives_count);
}
inline range<double> weights(const qel_mesh& m) noexcept {
    return make_range(m.weights, m.weights_count);
}
inline range<qel_str_int_pair> attributes(const qel_primitive& p) noexcept {
    return make_range(p.attributes, p.attributes_count);
}
inline range<qel_str_int_pair> target(const qel_primitive& p, std::uint32_t i) noexcept {
    return i < p.targets_count ? make_range(p.targets[i], p.target_attribute_counts[i])
                               : range<qel_str_int_pair>();
}
inline range<std::int32_t> children(const qel_node& n) noexcept {
    return make_range(n.children, n.children_count);
}
inline range<double> weights(const qel_node& n) noexcept {
    return make_range(n.weights, n.weights_count);
}
inline range<std::int32_t> lods(const qel_node& n) noexcept {
    return make_range(n.lods, n.lods_count);
}
inline range<std::int32_t> nodes(const qel_scene& s) noexcept {
    return make_range(s.nodes, s.nodes_count);
}
inline range<std::int32_t> joints(const qel_skin& s) noexcept {
    return make_range(s.joints, s.joints_count);
}
inline range<qel_animation_channel> channels(const qel_animation& a) noexcept {
    return make_range(a.channels, a.channels_count);
}
inline range<qel_animation_sampler> samplers(const qel_animation& a) noexcept {
    return make_range(a.samplers, a.samplers_count);
}
inline range<double> min_values(const qel_accessor& a) noexcept {
    return make_range(a.min_values, a.min_values_count);
}
inline range<double> max_values(const qel_accessor& a) noexcept {
    return make_range(a.max_values, a.max_values_count);
}
inline range<qel_extension> extensions(const qel_extras_ext& e) noexcept {
    return make_range(e.extensions, e.extensions_count);
}
/* The kind of a generic value as its stored integer: a hand-built value may hold a code
 * outside the enumeration, which must not be loaded as the enum type. */
inline std::int32_t kind_of(const qel_value& v) noexcept {
    std::int32_t k;
    std::memcpy(&k, &v.type, sizeof k);
    return k;
}
inline range<qel_value> items(const qel_value& v) noexcept {
    return kind_of(v) == QEL_VALUE_ARRAY ? make_range(v.array_data, v.array_count)
                                         : range<qel_value>();
}
inline range<qel_kv_pair> members(const qel_value& v) noexcept {
    return kind_of(v) == QEL_VALUE_OBJECT ? make_range(v.object_data, v.object_count)
                                          : range<qel_kv_pair>();
}
/* The loaded bytes of a buffer (not its declared length). */
inline range<std::uint8_t> bytes(const qel_buffer& b) noexcept {
    return make_range(b.data.data, b.data.count);
}

/* Owner of a caller error stack. Iterating yields every entry (message, json_path, code,
 * byte_offset). Formatted messages live in the model's arena: read them before the model
 * that recorded them is released. */
class error_stack {
  public:
    error_stack() noexcept { qel_error_stack_init(&es_); }
    ~error_stack() { qel_error_stack_free(&es_); }
    error_stack(error_stack&& o) noexcept : es_(o.es_) { qel_error_stack_init(&o.es_); }
    error_stack& operator=(error_stack&& o) noexcept {
        if (this != &o) {
            qel_error_stack_free(&es_);
            es_ = o.es_;
            qel_error_stack_init(&o.es_);
        }
        return *this;
    }
    error_stack(const error_stack&) = delete;
    error_stack& operator=(const error_stack&) = delete;

    qel_error_stack* get() noexcept { return &es_; }
    const qel_error_stack* get() const noexcept { return &es_; }
    operator qel_error_stack*() noexcept { return &es_; }
    bool has_error() const noexcept { return qel_errors_has_error(&es_) != 0; }
    std::size_t size() const noexcept { return qel_errors_count(&es_); }
    bool empty() const noexcept { return size() == 0; }
    const qel_error_entry* begin() const noexcept { return es_.entries; }
    const qel_error_entry* end() const noexcept {
        return es_.entries ? es_.entries + es_.count : nullptr;
    }
    const qel_error_entry& operator[](std::size_t i) const noexcept { return es_.entries[i]; }
    /* Empties the stack (releases its entry array). */
    void clear() noexcept { qel_error_stack_free(&es_); }

  private:
    qel_error_stack es_;
};

/* Owner of a parsed model; released with qel_model_free. */
class model {
  public:
    model() noexcept {
        std::memset(&m_, 0, sizeof m_);
        m_.default_scene = -1;
    }
    ~model() { qel_model_free(&m_); }
    model(model&& o) noexcept : m_(o.m_) { o.reset_raw(); }
    model& operator=(model&& o) noexcept {
        if (this != &o) {
            qel_model_free(&m_);
            m_ = o.m_;
            o.reset_raw();
        }
        return *this;
    }
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    qel_model* get() noexcept { return &m_; }
    const qel_model* get() const noexcept { return &m_; }
    const qel_model& operator*() const noexcept { return m_; }
    const qel_model* operator->() const noexcept { return &m_; }

  private:
    void reset_raw() noexcept {
        std::memset(&m_, 0, sizeof m_);
        m_.default_scene = -1;
    }
    qel_model m_;
};

/* Owner of a block returned by qel_write_to_memory. */
class output {
  public:
    output() noexcept = default;
    ~output() { qel_write_free(data_, nullptr); }
    output(output&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    output& operator=(output&& o) noexcept {
        if (this != &o) {
            qel_write_free(data_, nullptr);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    const std::uint8_t* data() const noexcept { return data_; }
    std::uint64_t size() const noexcept { return size_; }
    range<std::uint8_t> bytes() const noexcept { return make_range(data_, size_); }
    /* The text of a JSON output (not meaningful for GLB output). */
    std::string_view text() const noexcept {
        return data_ ? std::string_view(reinterpret_cast<const char*>(data_),
                                        static_cast<std::size_t>(size_))
                     : std::string_view();
    }
    std::uint8_t** out_data() noexcept { return &data_; }
    std::uint64_t* out_size() noexcept { return &size_; }

  private:
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

/* A result code with what the call produced. Structured bindings: auto [rc, m] = ... */
template <typename T> struct result {
    qel_error_code code;
    T value;
    explicit operator bool() const noexcept { return code == QEL_OK; }
};

namespace detail {
inline std::uint32_t len32(std::string_view s) noexcept {
    return s.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s.size());
}
} // namespace detail

/* The options the loaders below use when given none: the library's defaults with
 * require_supported_extensions on, so that a document requiring an extension qel cannot
 * serve fails to load instead of loading with parts silently missing. */
inline qel_parse_options default_parse_options() noexcept {
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.require_supported_extensions = 1;
    return o;
}

namespace detail {
/* The caller's options, or default_parse_options() kept in `storage`. */
inline const qel_parse_options* options_or_default(const qel_parse_options* given,
                                                   qel_parse_options* storage) noexcept {
    if (given) return given;
    *storage = default_parse_options();
    return storage;
}
} // namespace detail

/* Parsing. errors and options may be null (null options: default_parse_options(); given
 * options are used as they are). The model is returned also on failure (it may hold a
 * partial document and the formatted messages of the errors). */
inline result<model> parse_file(const char* filename, qel_error_stack* errors = nullptr,
                                const qel_parse_options* options = nullptr) noexcept {
    model m;
    qel_parse_options storage;
    options = detail::options_or_default(options, &storage);
    qel_error_code rc =
        qel_parse_file(m.get(), errors, filename,
                       filename ? static_cast<std::uint32_t>(std::strlen(filename)) : 0, options);
    return {rc, std::move(m)};
}
/* JSON text in memory; external files are resolved against base_dir. */
inline result<model> parse(std::string_view json, qel_error_stack* errors = nullptr,
                           const qel_parse_options* options = nullptr,
                           std::string_view base_dir = {}) noexcept {
    model m;
    qel_parse_options storage;
    options = detail::options_or_default(options, &storage);
    qel_error_code rc =
        qel_parse(m.get(), errors, reinterpret_cast<const std::uint8_t*>(json.data()), json.size(),
                  base_dir.data(), detail::len32(base_dir), options);
    return {rc, std::move(m)};
}
/* A GLB image. With borrow_input_buffers the bytes must outlive the model. */
inline result<model> parse_glb(const void* data, std::uint64_t size,
                               qel_error_stack* errors = nullptr,
                               const qel_parse_options* options = nullptr,
                               std::string_view base_dir = {}) noexcept {
    model m;
    qel_parse_options storage;
    options = detail::options_or_default(options, &storage);
    qel_error_code rc = qel_parse_glb(m.get(), errors, static_cast<const std::uint8_t*>(data), size,
                                      base_dir.data(), detail::len32(base_dir), options);
    return {rc, std::move(m)};
}
/* JSON or GLB, detected from the first bytes. With borrow_input_buffers the bytes must
 * outlive the model. */
inline result<model> parse_auto(const void* data, std::uint64_t size,
                                qel_error_stack* errors = nullptr,
                                const qel_parse_options* options = nullptr,
                                std::string_view base_dir = {}) noexcept {
    model m;
    qel_parse_options storage;
    options = detail::options_or_default(options, &storage);
    qel_error_code rc = qel_parse_auto(m.get(), errors, static_cast<const std::uint8_t*>(data),
                                       size, base_dir.data(), detail::len32(base_dir), options);
    return {rc, std::move(m)};
}

/* Output. */
inline result<output> write_to_memory(const qel_model& m, qel_error_stack* errors = nullptr,
                                      const qel_write_options* options = nullptr) noexcept {
    output out;
    qel_error_code rc = qel_write_to_memory(&m, errors, out.out_data(), out.out_size(), options);
    return {rc, std::move(out)};
}
inline qel_error_code write_to_file(const qel_model& m, const char* filename,
                                    qel_error_stack* errors = nullptr,
                                    const qel_write_options* options = nullptr) noexcept {
    return qel_write_to_file(&m, errors, filename,
                             filename ? static_cast<std::uint32_t>(std::strlen(filename)) : 0,
                             options);
}

/* Owner of a streaming writer. */
class writer {
  public:
    writer(qel_write_chunk_fn sink, void* user_data,
           const qel_write_options* options = nullptr) noexcept
        : w_(qel_writer_create(sink, user_data, options)) {}
    ~writer() { qel_writer_destroy(w_); }
    writer(writer&& o) noexcept : w_(std::exchange(o.w_, nullptr)) {}
    writer& operator=(writer&& o) noexcept {
        if (this != &o) {
            qel_writer_destroy(w_);
            w_ = std::exchange(o.w_, nullptr);
        }
        return *this;
    }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;
    /* False when the writer could not be created. */
    explicit operator bool() const noexcept { return w_ != nullptr; }
    qel_writer* get() noexcept { return w_; }

  private:
    qel_writer* w_;
};

/* After loading: attribute lookup, node transforms, index unpacking, packing. */

/* A 4x4 transform in glTF's column-major order (translation in [12], [13], [14]). */
using matrix = std::array<double, 16>;

/* Translation, rotation (unit quaternion x, y, z, w) and scale. */
struct trs {
    std::array<double, 3> translation{};
    std::array<double, 4> rotation{0, 0, 0, 1};
    std::array<double, 3> scale{1, 1, 1};
};

inline const char* error_code_name(qel_error_code code) noexcept {
    return qel_error_code_name(code);
}

/* Accessor index of an attribute, -1 when absent. */
inline std::int32_t find_attribute(const qel_primitive& p, const char* name) noexcept {
    return qel_primitive_find_attribute(&p, name);
}
inline std::int32_t find_target_attribute(const qel_primitive& p, std::uint32_t target,
                                          const char* name) noexcept {
    return qel_primitive_find_target_attribute(&p, target, name);
}
/* The accessor of an attribute, nullptr when absent or out of range. */
inline const qel_accessor* attribute_accessor(const qel_model& m, const qel_primitive& p,
                                              const char* name) noexcept {
    return qel_primitive_attribute_accessor(&m, &p, name);
}
inline qel_error_code check_attributes(const qel_model& m, const qel_primitive& p,
                                       std::int32_t* target = nullptr,
                                       std::uint32_t* attribute = nullptr) noexcept {
    return qel_primitive_check_attributes(&m, &p, target, attribute);
}

inline matrix local_matrix(const qel_node& n) noexcept {
    matrix m;
    qel_node_local_matrix(&n, m.data());
    return m;
}
inline result<trs> decompose(const matrix& m) noexcept {
    trs parts;
    const qel_error_code rc = qel_matrix_decompose(m.data(), parts.translation.data(),
                                                   parts.rotation.data(), parts.scale.data());
    return {rc, parts};
}
inline result<qel_hierarchy_report> check_hierarchy(const qel_model& m,
                                                    qel_error_stack* errors = nullptr) noexcept {
    qel_hierarchy_report report;
    const qel_error_code rc = qel_model_check_hierarchy(&m, errors, &report);
    return {rc, report};
}
/* World matrices of every node (scene -1) or of one scene's nodes into out[0 .. count). */
inline qel_error_code world_matrices(const qel_model& m, matrix* out, std::size_t count,
                                     qel_error_stack* errors = nullptr,
                                     std::int32_t scene = -1) noexcept {
    static_assert(sizeof(matrix) == 16 * sizeof(double), "matrix must be 16 packed doubles");
    return qel_model_world_matrices(&m, errors, scene, out ? out->data() : nullptr,
                                    static_cast<std::uint64_t>(count) * 16);
}

/* Index accessor into out[0 .. count). */
inline qel_error_code unpack_indices(const qel_model& m, const qel_accessor& a, std::uint32_t* out,
                                     std::size_t count) noexcept {
    return qel_accessor_unpack_indices_u32(&m, &a, out, count);
}
inline qel_error_code unpack_indices(const qel_model& m, const qel_accessor& a, std::uint16_t* out,
                                     std::size_t count) noexcept {
    return qel_accessor_unpack_indices_u16(&m, &a, out, count);
}

/* One buffer 0 without a uri holding every view's bytes (see qel_model_pack_buffers). */
inline qel_error_code pack_buffers(model& m, qel_error_stack* errors = nullptr) noexcept {
    return qel_model_pack_buffers(m.get(), errors);
}

/* Percent-decoded external buffer URIs for a parse with these options. */
inline void use_percent_decoding(qel_parse_options& options) noexcept {
    options.uri.decode = qel_uri_percent_decode;
    options.uri.user_data = nullptr;
}

/* Extensions: typed views. Each returns the view beside the getter's result code (see qel.h:
 * defaults when absent, malformed members recorded on errors). */
#define QEL_HPP_VIEW(fn, R, E, c_fn)                                                               \
    inline result<R> fn(const qel_model& m, const E& element,                                      \
                        qel_error_stack* errors = nullptr) noexcept {                              \
        R out;                                                                                     \
        qel_error_code rc = c_fn(&m, &element, errors, &out);                                      \
        return {rc, out};                                                                          \
    }
QEL_HPP_VIEW(emissive_strength, qel_material_emissive_strength, qel_material,
             qel_material_emissive_strength_get)
QEL_HPP_VIEW(ior, qel_material_ior, qel_material, qel_material_ior_get)
QEL_HPP_VIEW(specular, qel_material_specular, qel_material, qel_material_specular_get)
QEL_HPP_VIEW(transmission, qel_material_transmission, qel_material, qel_material_transmission_get)
QEL_HPP_VIEW(volume, qel_material_volume, qel_material, qel_material_volume_get)
QEL_HPP_VIEW(clearcoat, qel_material_clearcoat, qel_material, qel_material_clearcoat_get)
QEL_HPP_VIEW(sheen, qel_material_sheen, qel_material, qel_material_sheen_get)
QEL_HPP_VIEW(iridescence, qel_material_iridescence, qel_material, qel_material_iridescence_get)
QEL_HPP_VIEW(anisotropy, qel_material_anisotropy, qel_material, qel_material_anisotropy_get)
QEL_HPP_VIEW(dispersion, qel_material_dispersion, qel_material, qel_material_dispersion_get)
QEL_HPP_VIEW(unlit, qel_material_unlit, qel_material, qel_material_unlit_get)
QEL_HPP_VIEW(diffuse_transmission, qel_material_diffuse_transmission, qel_material,
             qel_material_diffuse_transmission_get)
QEL_HPP_VIEW(pbr_specular_glossiness, qel_material_pbr_specular_glossiness, qel_material,
             qel_material_pbr_specular_glossiness_get)
QEL_HPP_VIEW(texture_transform, qel_texture_transform, qel_extras_ext, qel_texture_transform_get)
QEL_HPP_VIEW(gpu_instancing, qel_mesh_gpu_instancing, qel_node, qel_node_gpu_instancing_get)
QEL_HPP_VIEW(texture_sources, qel_texture_sources, qel_texture, qel_texture_sources_get)
QEL_HPP_VIEW(meshopt, qel_meshopt_compression, qel_buffer_view, qel_buffer_view_meshopt_get)
QEL_HPP_VIEW(draco, qel_draco_compression, qel_primitive, qel_primitive_draco_get)
#undef QEL_HPP_VIEW

/* KHR_texture_transform of any texture reference record (it has an `ext` block). */
template <typename TextureInfo>
inline result<qel_texture_transform> transform_of(const qel_model& m, const TextureInfo& ti,
                                                  qel_error_stack* errors = nullptr) noexcept {
    return texture_transform(m, ti.ext, errors);
}

/* The root variant list. */
inline result<qel_material_variants> material_variants(const qel_model& m,
                                                       qel_error_stack* errors = nullptr) noexcept {
    qel_material_variants out;
    qel_error_code rc = qel_material_variants_get(&m, errors, &out);
    return {rc, out};
}

/* The material a primitive uses under a variant. */
inline result<std::int32_t> variant_material(const qel_model& m, const qel_primitive& p,
                                             std::uint32_t variant,
                                             qel_error_stack* errors = nullptr) noexcept {
    std::int32_t material = -1;
    qel_error_code rc = qel_primitive_variant_material(&m, &p, variant, errors, &material);
    return {rc, material};
}

/* extensionsRequired entries qel cannot serve (flags: 0 or QEL_REQUIRE_NO_DECODING), written
 * to out; returns how many there are in all. */
inline std::uint32_t unsupported_required_extensions(const qel_model& m, qel_str* out,
                                                     std::uint32_t out_cap,
                                                     std::uint32_t flags = 0) noexcept {
    return qel_unsupported_required_extensions(&m, flags, out, out_cap);
}

/* Model validation. */

/* Owner of a validation report; iterating yields every issue (code, severity, message,
 * pointer). The texts belong to the report and live until it is cleared or destroyed. */
class validation_report {
  public:
    validation_report() noexcept { qel_validation_report_init(&r_); }
    ~validation_report() { qel_validation_report_free(&r_); }
    validation_report(validation_report&& o) noexcept : r_(o.r_) {
        qel_validation_report_init(&o.r_);
    }
    validation_report& operator=(validation_report&& o) noexcept {
        if (this != &o) {
            qel_validation_report_free(&r_);
            r_ = o.r_;
            qel_validation_report_init(&o.r_);
        }
        return *this;
    }
    validation_report(const validation_report&) = delete;
    validation_report& operator=(const validation_report&) = delete;

    qel_validation_report* get() noexcept { return &r_; }
    const qel_validation_report* get() const noexcept { return &r_; }
    std::size_t size() const noexcept { return r_.count; }
    bool empty() const noexcept { return r_.count == 0; }
    std::uint32_t errors() const noexcept { return r_.num_errors; }
    std::uint32_t warnings() const noexcept { return r_.num_warnings; }
    std::uint32_t infos() const noexcept { return r_.num_infos; }
    const qel_validation_issue* begin() const noexcept { return r_.issues; }
    const qel_validation_issue* end() const noexcept {
        return r_.issues ? r_.issues + r_.count : nullptr;
    }
    const qel_validation_issue& operator[](std::size_t i) const noexcept { return r_.issues[i]; }
    /* Empties the report. */
    void clear() noexcept { qel_validation_report_free(&r_); }

  private:
    qel_validation_report r_;
};

/* Validates a model into a fresh report (see qel_validate_model for the result code). */
inline qel_error_code validate(const qel_model* m, validation_report* out,
                               const qel_validate_options* options = nullptr) noexcept {
    out->clear();
    return qel_validate_model(m, out->get(), options);
}

} // namespace qel

#endif /* QEL_HPP */
