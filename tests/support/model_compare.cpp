// Deep model comparison and file helpers for the test suites.
#include "model_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Walks two models side by side and remembers the first difference.
class Comparer {
  public:
    // The options are copied, so a temporary may be passed in. Use one Comparer per comparison,
    // since a recorded failure is never cleared.
    explicit Comparer(const qel_test_compare_options& o) : opts_(o) {}

    bool failed() const { return failed_; }
    // Empty until a difference is found, then the path, a colon and the two values, as in
    // "nodes[2].mesh: 0 vs 1".
    const std::string& message() const { return message_; }

    // Runs through every list in a fixed order, which decides the difference that gets reported
    // when there are several. No result is checked between the calls because the helpers do
    // nothing once failed_ is set. References are compared as plain indices, so two models with
    // the same elements in another order count as different.
    void model(const qel_model& a, const qel_model& b) {
        asset("asset", a.asset, b.asset);
        scalar("default_scene", a.default_scene, b.default_scene);
        strs("extensions_used", a.extensions_used, a.extensions_used_count, b.extensions_used,
             b.extensions_used_count);
        strs("extensions_required", a.extensions_required, a.extensions_required_count,
             b.extensions_required, b.extensions_required_count);
        array("buffers", a.buffers, a.buffers_count, b.buffers, b.buffers_count, &Comparer::buffer);
        array("buffer_views", a.buffer_views, a.buffer_views_count, b.buffer_views,
              b.buffer_views_count, &Comparer::buffer_view);
        array("accessors", a.accessors, a.accessors_count, b.accessors, b.accessors_count,
              &Comparer::accessor);
        array("meshes", a.meshes, a.meshes_count, b.meshes, b.meshes_count, &Comparer::mesh);
        array("nodes", a.nodes, a.nodes_count, b.nodes, b.nodes_count, &Comparer::node);
        array("materials", a.materials, a.materials_count, b.materials, b.materials_count,
              &Comparer::material);
        array("textures", a.textures, a.textures_count, b.textures, b.textures_count,
              &Comparer::texture);
        array("samplers", a.samplers, a.samplers_count, b.samplers, b.samplers_count,
              &Comparer::sampler);
        array("images", a.images, a.images_count, b.images, b.images_count, &Comparer::image);
        array("skins", a.skins, a.skins_count, b.skins, b.skins_count, &Comparer::skin);
        array("animations", a.animations, a.animations_count, b.animations, b.animations_count,
              &Comparer::animation);
        array("cameras", a.cameras, a.cameras_count, b.cameras, b.cameras_count, &Comparer::camera);
        array("scenes", a.scenes, a.scenes_count, b.scenes, b.scenes_count, &Comparer::scene);
        array("lights", a.lights, a.lights_count, b.lights, b.lights_count, &Comparer::light);
        array("audio_sources", a.audio_sources, a.audio_sources_count, b.audio_sources,
              b.audio_sources_count, &Comparer::audio_source);
        array("audio_emitters", a.audio_emitters, a.audio_emitters_count, b.audio_emitters,
              b.audio_emitters_count, &Comparer::audio_emitter);
        ext("ext", a.ext, b.ext);
    }

    // Compares two dynamic values and calls itself for the items of arrays and objects. An empty
    // name adds nothing to the path, which suits a value that is itself the root.
    void value(const char* name, const qel_value& a, const qel_value& b) {
        Scope s(this, name);
        if (failed_) return;
        // An integral real is written without '.' and reads back as an integer: numbers
        // compare by value across the two kinds.
        const bool an = a.type == QEL_VALUE_INT || a.type == QEL_VALUE_REAL;
        const bool bn = b.type == QEL_VALUE_INT || b.type == QEL_VALUE_REAL;
        // Only a mixed pair goes through double: integer 1 equals real 1.0, while 1 against 1.5
        // fails as "number: 1 vs 1.5". Two integers skip this branch and are compared as integers
        // below, with no rounding.
        if (an && bn && a.type != b.type) {
            double x = a.type == QEL_VALUE_INT ? static_cast<double>(a.int_val) : a.real_val;
            double y = b.type == QEL_VALUE_INT ? static_cast<double>(b.int_val) : b.real_val;
            return real("number", x, y);
        }
        // From here on both values have the same type, so the switch can look at a.type alone and
        // read the same member from both sides.
        if (a.type != b.type)
            return fail(std::to_string(a.type) + " vs " + std::to_string(b.type), "type");
        switch (a.type) {
        case QEL_VALUE_BOOL:
            scalar("bool_val", a.bool_val, b.bool_val);
            break;
        case QEL_VALUE_INT:
            scalar("int_val", a.int_val, b.int_val);
            break;
        case QEL_VALUE_REAL:
            real("real_val", a.real_val, b.real_val);
            break;
        case QEL_VALUE_STRING:
            str("string_val", a.string_val, b.string_val);
            break;
        case QEL_VALUE_ARRAY:
            // Checked before the loop, which uses one index for both arrays.
            if (a.array_count != b.array_count)
                return fail(counts(a.array_count, b.array_count), "array_count");
            // An item has only an index for a name, so its path reads "extras[2]". The temporary
            // string behind c_str() lives until the nested call returns.
            for (uint32_t i = 0; i < a.array_count && !failed_; ++i)
                value(idx("", i).c_str(), a.array_data[i], b.array_data[i]);
            break;
        case QEL_VALUE_OBJECT:
            if (a.object_count != b.object_count)
                return fail(counts(a.object_count, b.object_count), "object_count");
            // Members are matched by position and not looked up by key, so the same members in
            // another order fail at the first key that differs.
            for (uint32_t i = 0; i < a.object_count && !failed_; ++i) {
                // Puts the index in front of both parts of the member, giving "extras[0].key" and
                // "extras[0].value".
                Scope m(this, idx("", i));
                str("key", a.object_data[i].key, b.object_data[i].key);
                value("value", a.object_data[i].value, b.object_data[i].value);
            }
            break;
        case QEL_VALUE_BINARY:
            bytes("binary_val", a.binary_val, b.binary_val);
            break;
        // Other kinds have no payload that is compared here; having the same type is enough.
        default:
            break;
        }
    }

  private:
    // Extends path_ for as long as the object lives and cuts it back on destruction, so early
    // returns restore the path too. Scopes must end in reverse order of creation, which local
    // variables do by themselves.
    struct Scope {
        // A dot is put between names but not before an index: "meshes[0]" followed by
        // "primitives[1]" gives "meshes[0].primitives[1]", while "extras" followed by "[2]" gives
        // "extras[2]". The old length is saved before anything is appended, so an empty part
        // leaves nothing to undo.
        Scope(Comparer* c, const std::string& part) : c_(c), saved_(c->path_.size()) {
            if (part.empty()) return;
            if (!c_->path_.empty() && part[0] != '[') c_->path_ += '.';
            c_->path_ += part;
        }
        ~Scope() { c_->path_.resize(saved_); }
        Comparer* c_;
        size_t saved_;
    };

    // Gives "joints[3]" for a named list and "[3]" for an empty name, the form that Scope joins
    // without a dot.
    static std::string idx(const char* name, uint32_t i) {
        return std::string(name) + "[" + std::to_string(i) + "]";
    }
    // Takes 64-bit values so that element counts and byte counts can share it.
    static std::string counts(uint64_t a, uint64_t b) {
        return std::to_string(a) + " vs " + std::to_string(b);
    }

    // Records a difference at the current path. The text is built at once because the Scope
    // objects shorten path_ again while the calls return.
    void fail(const std::string& what, const char* field) {
        // The first difference wins; later ones must not overwrite its message.
        if (failed_) return;
        failed_ = true;
        message_ = path_;
        // The dot is left out when the path is empty, so a field of the model itself reads
        // "default_scene: 0 vs 1" with no leading dot.
        if (field && *field) message_ += (message_.empty() ? "" : ".") + std::string(field);
        message_ += ": " + what;
    }

    // Both arguments must have the same type, since T is deduced from each of them. Meant for
    // integers, flags and plain enums; floating-point fields go through real(), which treats NaN
    // differently.
    template <typename T> void scalar(const char* field, T a, T b) {
        if (!failed_ && a != b) {
            std::ostringstream os;
            // The unary plus promotes narrow types to int, so a uint8_t of 65 prints as 65 and not
            // as the letter A.
            os << +a << " vs " << +b;
            fail(os.str(), field);
        }
    }

    // Exact comparison without a tolerance: the last bit of a double counts.
    void real(const char* field, double a, double b) {
        if (failed_) return;
        // NaN is unequal to itself, so without this line a model holding one would differ from its
        // own copy.
        if (std::isnan(a) && std::isnan(b)) return;
        // Numeric equality: the JSON writer spells -0.0 as "0", which reads back as +0.0.
        if (a == b) return;
        std::ostringstream os;
        // 17 significant digits tell any two different doubles apart; the default of 6 could print
        // the same text on both sides.
        os.precision(17);
        os << a << " vs " << b;
        fail(os.str(), field);
    }

    // For arrays whose length is already known to be equal, either fixed by the struct or checked
    // by real_array(). Both pointers must cover n values; with n of 0 they are not read.
    void reals(const char* field, const double* a, const double* b, uint32_t n) {
        for (uint32_t i = 0; i < n && !failed_; ++i)
            real(idx(field, i).c_str(), a[i], b[i]);
    }

    // A length mismatch is reported under the name of the count field, for example "weights_count:
    // 2 vs 3", and the values are then not looked at.
    void real_array(const char* field, const double* a, uint32_t na, const double* b, uint32_t nb) {
        if (failed_) return;
        if (na != nb) return fail(counts(na, nb), (std::string(field) + "_count").c_str());
        reals(field, a, b, na);
    }

    // Order matters: the lists 1, 2 and 2, 1 differ at index 0.
    void int_array(const char* field, const int32_t* a, uint32_t na, const int32_t* b,
                   uint32_t nb) {
        if (failed_) return;
        if (na != nb) return fail(counts(na, nb), (std::string(field) + "_count").c_str());
        for (uint32_t i = 0; i < na && !failed_; ++i)
            scalar(idx(field, i).c_str(), a[i], b[i]);
    }

    // Formats a string for a message. A null pointer is shown as (null), to set it apart from an
    // empty string in quotes.
    static std::string show(const qel_str& s) {
        if (!s.data) return "(null)";
        // Copies by length, so no terminator is needed, and stops after 80 bytes to keep messages
        // short. A string of 100 bytes shows its first 80 followed by dots.
        return "\"" + std::string(s.data, std::min<uint32_t>(s.len, 80)) +
               (s.len > 80 ? "...\"" : "\"");
    }

    void str(const char* field, const qel_str& a, const qel_str& b) {
        if (failed_) return;
        // Two strings of length 0 are equal even if one pointer is null and the other is not. The
        // length test comes first so that memcmp is not reached with a null pointer in that case.
        bool eq = a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
        if (!eq) fail(show(a) + " vs " + show(b), field);
    }

    // The lists are compared in order, so the same extension names listed in another order are a
    // difference.
    void strs(const char* field, const qel_str* a, uint32_t na, const qel_str* b, uint32_t nb) {
        if (failed_) return;
        if (na != nb) return fail(counts(na, nb), (std::string(field) + "_count").c_str());
        for (uint32_t i = 0; i < na && !failed_; ++i)
            str(idx(field, i).c_str(), a[i], b[i]);
    }

    void bytes(const char* field, const qel_span_u8& a, const qel_span_u8& b) {
        if (failed_) return;
        if (a.count != b.count)
            return fail(counts(a.count, b.count), (std::string(field) + ".count").c_str());
        // Empty spans are equal whatever their pointers are, so this test has to come before the
        // pointer check.
        if (a.count == 0) return;
        // A span that claims bytes but has no pointer fails, even when both sides lack it, because
        // there is nothing to compare.
        if (!a.data || !b.data) return fail("data pointer absent", field);
        if (std::memcmp(a.data, b.data, a.count) != 0) {
            uint64_t i = 0;
            // memcmp says only that the spans differ, so this loop finds where. It needs no bound
            // because a differing byte is known to exist: 1, 2, 3 against 1, 2, 4 stops at offset
            // 2.
            while (a.data[i] == b.data[i])
                ++i;
            fail("bytes differ at " + std::to_string(i), field);
        }
    }

    // Compares the extras and extensions that nearly every element carries. It opens its own
    // Scope, so callers pass the member name, which may contain a dot, as in "spot.ext".
    void ext(const char* name, const qel_extras_ext& a, const qel_extras_ext& b) {
        Scope s(this, name);
        if (failed_) return;
        // Compares presence, not addresses: the two models hold their extras in different places.
        if ((a.extras == nullptr) != (b.extras == nullptr))
            return fail(std::string(a.extras ? "present" : "absent") + " vs " +
                            (b.extras ? "present" : "absent"),
                        "extras");
        // Testing one side is enough, since the check above has made sure that both are present or
        // both absent.
        if (a.extras) value("extras", *a.extras, *b.extras);
        if (a.extensions_count != b.extensions_count)
            return fail(counts(a.extensions_count, b.extensions_count), "extensions_count");
        // Extensions are paired by position, with the name checked before the value.
        for (uint32_t i = 0; i < a.extensions_count && !failed_; ++i) {
            Scope e(this, idx("extensions", i));
            str("name", a.extensions[i].name, b.extensions[i].name);
            value("value", a.extensions[i].value, b.extensions[i].value);
        }
        // The stored JSON text is compared byte for byte, so a change in spacing alone would
        // count. With the option set only the text is skipped; the parsed values above are still
        // compared.
        if (!opts_.ignore_original_json) {
            str("extras_json", a.extras_json, b.extras_json);
            str("extensions_json", a.extensions_json, b.extensions_json);
        }
    }

    // Walks two element lists and calls the given member function on each pair. The index is put
    // on the path here, so functions such as node() add only their own field names.
    template <typename T>
    void array(const char* name, const T* a, uint32_t na, const T* b, uint32_t nb,
               void (Comparer::*each)(const T&, const T&)) {
        if (failed_) return;
        if (na != nb) return fail(counts(na, nb), (std::string(name) + "_count").c_str());
        // Stops at the first element that differs. Null arrays with a count of 0 never reach an
        // access.
        for (uint32_t i = 0; i < na && !failed_; ++i) {
            Scope s(this, idx(name, i));
            (this->*each)(a[i], b[i]);
        }
    }

    void asset(const char* name, const qel_asset& a, const qel_asset& b) {
        // The asset is a single struct that does not pass through array(), so it puts its own name
        // on the path.
        Scope s(this, name);
        str("version", a.version, b.version);
        str("generator", a.generator, b.generator);
        str("min_version", a.min_version, b.min_version);
        str("copyright", a.copyright, b.copyright);
        ext("ext", a.ext, b.ext);
    }

    void buffer(const qel_buffer& a, const qel_buffer& b) {
        str("name", a.name, b.name);
        scalar("byte_length", a.byte_length, b.byte_length);
        bytes("data", a.data, b.data);
        // With the option set, buffers match on name, length, bytes and extras, wherever their
        // URIs point.
        if (!opts_.ignore_buffer_uris) str("uri", a.uri, b.uri);
        ext("ext", a.ext, b.ext);
    }

    // Offsets and lengths are compared as stored, so the same data packed differently inside a
    // buffer is a difference.
    void buffer_view(const qel_buffer_view& a, const qel_buffer_view& b) {
        str("name", a.name, b.name);
        scalar("buffer", a.buffer, b.buffer);
        scalar("byte_offset", a.byte_offset, b.byte_offset);
        scalar("byte_length", a.byte_length, b.byte_length);
        scalar("byte_stride", a.byte_stride, b.byte_stride);
        scalar("target", a.target, b.target);
        scalar("draco_decoded", a.draco_decoded, b.draco_decoded);
        ext("ext", a.ext, b.ext);
    }

    void accessor(const qel_accessor& a, const qel_accessor& b) {
        str("name", a.name, b.name);
        scalar("buffer_view", a.buffer_view, b.buffer_view);
        scalar("byte_offset", a.byte_offset, b.byte_offset);
        scalar("normalized", a.normalized, b.normalized);
        scalar("component_type", a.component_type, b.component_type);
        scalar("count", a.count, b.count);
        scalar("type", a.type, b.type);
        real_array("min_values", a.min_values, a.min_values_count, b.min_values,
                   b.min_values_count);
        real_array("max_values", a.max_values, a.max_values_count, b.max_values,
                   b.max_values_count);
        // Stays open until the function returns, so all lines below report under "sparse", as in
        // "accessors[0].sparse.count". A check on a field of the accessor itself belongs above
        // this line.
        Scope s(this, "sparse");
        scalar("count", a.sparse.count, b.sparse.count);
        scalar("is_sparse", a.sparse.is_sparse, b.sparse.is_sparse);
        scalar("indices.byte_offset", a.sparse.indices.byte_offset, b.sparse.indices.byte_offset);
        scalar("indices.buffer_view", a.sparse.indices.buffer_view, b.sparse.indices.buffer_view);
        scalar("indices.component_type", a.sparse.indices.component_type,
               b.sparse.indices.component_type);
        ext("indices.ext", a.sparse.indices.ext, b.sparse.indices.ext);
        scalar("values.buffer_view", a.sparse.values.buffer_view, b.sparse.values.buffer_view);
        scalar("values.byte_offset", a.sparse.values.byte_offset, b.sparse.values.byte_offset);
        ext("values.ext", a.sparse.values.ext, b.sparse.values.ext);
        ext("ext", a.sparse.ext, b.sparse.ext);
    }

    // Compares attribute lists in order: POSITION, NORMAL against NORMAL, POSITION fails at index
    // 0 on the key.
    void pairs(const char* field, const qel_str_int_pair* a, uint32_t na, const qel_str_int_pair* b,
               uint32_t nb) {
        if (failed_) return;
        if (na != nb) return fail(counts(na, nb), (std::string(field) + "_count").c_str());
        for (uint32_t i = 0; i < na && !failed_; ++i) {
            Scope s(this, idx(field, i));
            str("key", a[i].key, b[i].key);
            scalar("value", a[i].value, b[i].value);
        }
    }

    void primitive(const qel_primitive& a, const qel_primitive& b) {
        pairs("attributes", a.attributes, a.attributes_count, b.attributes, b.attributes_count);
        scalar("material", a.material, b.material);
        scalar("indices", a.indices, b.indices);
        scalar("mode", a.mode, b.mode);
        // Has to come before the loop: a mismatch sets failed_, which keeps the loop from indexing
        // past the shorter target list.
        scalar("targets_count", a.targets_count, b.targets_count);
        for (uint32_t t = 0; t < a.targets_count && !failed_; ++t) {
            // A missing count table reads as 0 pairs, so pairs() does not touch the target's
            // array.
            uint32_t ca = a.target_attribute_counts ? a.target_attribute_counts[t] : 0;
            uint32_t cb = b.target_attribute_counts ? b.target_attribute_counts[t] : 0;
            pairs(idx("targets", t).c_str(), a.targets ? a.targets[t] : nullptr, ca,
                  b.targets ? b.targets[t] : nullptr, cb);
        }
        ext("ext", a.ext, b.ext);
    }

    // Nested lists extend the path step by step, so a difference further down reads
    // "meshes[0].primitives[1].mode: 4 vs 1".
    void mesh(const qel_mesh& a, const qel_mesh& b) {
        str("name", a.name, b.name);
        array("primitives", a.primitives, a.primitives_count, b.primitives, b.primitives_count,
              &Comparer::primitive);
        real_array("weights", a.weights, a.weights_count, b.weights, b.weights_count);
        ext("ext", a.ext, b.ext);
    }

    void node(const qel_node& a, const qel_node& b) {
        str("name", a.name, b.name);
        scalar("camera", a.camera, b.camera);
        scalar("skin", a.skin, b.skin);
        scalar("mesh", a.mesh, b.mesh);
        scalar("light", a.light, b.light);
        scalar("emitter", a.emitter, b.emitter);
        int_array("lods", a.lods, a.lods_count, b.lods, b.lods_count);
        int_array("children", a.children, a.children_count, b.children, b.children_count);
        // The transform arrays have a fixed size in the struct, so there are no counts to compare.
        reals("rotation", a.rotation, b.rotation, 4);
        reals("scale", a.scale, b.scale, 3);
        reals("translation", a.translation, b.translation, 3);
        reals("matrix", a.matrix, b.matrix, 16);
        // The form of the transform counts as well: the same placement stored once as a matrix and
        // once as translation, rotation and scale is a difference.
        scalar("has_matrix", a.has_matrix, b.has_matrix);
        real_array("weights", a.weights, a.weights_count, b.weights, b.weights_count);
        ext("ext", a.ext, b.ext);
    }

    // Shared by the texture slots that hold just an index, a coordinate set and extras. The normal
    // and occlusion slots have one more number each and are written out in material().
    void texture_info(const char* name, const qel_texture_info& a, const qel_texture_info& b) {
        Scope s(this, name);
        scalar("index", a.index, b.index);
        scalar("tex_coord", a.tex_coord, b.tex_coord);
        ext("ext", a.ext, b.ext);
    }

    void material(const qel_material& a, const qel_material& b) {
        str("name", a.name, b.name);
        reals("emissive_factor", a.emissive_factor, b.emissive_factor, 3);
        str("alpha_mode", a.alpha_mode, b.alpha_mode);
        real("alpha_cutoff", a.alpha_cutoff, b.alpha_cutoff);
        scalar("double_sided", a.double_sided, b.double_sided);
        int_array("lods", a.lods, a.lods_count, b.lods, b.lods_count);
        {
            // The braces around this block end the Scope before the next slot starts; without them
            // "normal_texture" would be reported inside "pbr_metallic_roughness".
            Scope s(this, "pbr_metallic_roughness");
            const auto& pa = a.pbr_metallic_roughness;
            const auto& pb = b.pbr_metallic_roughness;
            reals("base_color_factor", pa.base_color_factor, pb.base_color_factor, 4);
            texture_info("base_color_texture", pa.base_color_texture, pb.base_color_texture);
            real("metallic_factor", pa.metallic_factor, pb.metallic_factor);
            real("roughness_factor", pa.roughness_factor, pb.roughness_factor);
            texture_info("metallic_roughness_texture", pa.metallic_roughness_texture,
                         pb.metallic_roughness_texture);
            ext("ext", pa.ext, pb.ext);
        }
        {
            Scope s(this, "normal_texture");
            scalar("index", a.normal_texture.index, b.normal_texture.index);
            scalar("tex_coord", a.normal_texture.tex_coord, b.normal_texture.tex_coord);
            real("scale", a.normal_texture.scale, b.normal_texture.scale);
            ext("ext", a.normal_texture.ext, b.normal_texture.ext);
        }
        {
            Scope s(this, "occlusion_texture");
            scalar("index", a.occlusion_texture.index, b.occlusion_texture.index);
            scalar("tex_coord", a.occlusion_texture.tex_coord, b.occlusion_texture.tex_coord);
            real("strength", a.occlusion_texture.strength, b.occlusion_texture.strength);
            ext("ext", a.occlusion_texture.ext, b.occlusion_texture.ext);
        }
        // The path is back at the material itself here, since the scopes of the blocks above have
        // closed.
        texture_info("emissive_texture", a.emissive_texture, b.emissive_texture);
        ext("ext", a.ext, b.ext);
    }

    void texture(const qel_texture& a, const qel_texture& b) {
        str("name", a.name, b.name);
        // The sampler and source are compared as index numbers; the elements they point to are
        // checked when their own lists are walked.
        scalar("sampler", a.sampler, b.sampler);
        scalar("source", a.source, b.source);
        ext("ext", a.ext, b.ext);
    }

    void sampler(const qel_sampler& a, const qel_sampler& b) {
        str("name", a.name, b.name);
        scalar("min_filter", a.min_filter, b.min_filter);
        scalar("mag_filter", a.mag_filter, b.mag_filter);
        scalar("wrap_s", a.wrap_s, b.wrap_s);
        scalar("wrap_t", a.wrap_t, b.wrap_t);
        ext("ext", a.ext, b.ext);
    }

    void image(const qel_image& a, const qel_image& b) {
        str("name", a.name, b.name);
        // Size and pixel format come before the bytes, so a differently decoded image is reported
        // by its format and not by a byte offset.
        scalar("width", a.width, b.width);
        scalar("height", a.height, b.height);
        scalar("component", a.component, b.component);
        scalar("bits", a.bits, b.bits);
        scalar("pixel_type", a.pixel_type, b.pixel_type);
        bytes("image", a.image, b.image);
        scalar("buffer_view", a.buffer_view, b.buffer_view);
        str("mime_type", a.mime_type, b.mime_type);
        // Compared in every case: ignore_buffer_uris covers the URIs of buffers only.
        str("uri", a.uri, b.uri);
        scalar("as_is", a.as_is, b.as_is);
        ext("ext", a.ext, b.ext);
    }

    void skin(const qel_skin& a, const qel_skin& b) {
        str("name", a.name, b.name);
        scalar("inverse_bind_matrices", a.inverse_bind_matrices, b.inverse_bind_matrices);
        scalar("skeleton", a.skeleton, b.skeleton);
        // Joint order is significant, because vertex joint attributes refer to positions in this
        // list.
        int_array("joints", a.joints, a.joints_count, b.joints, b.joints_count);
        ext("ext", a.ext, b.ext);
    }

    void channel(const qel_animation_channel& a, const qel_animation_channel& b) {
        scalar("sampler", a.sampler, b.sampler);
        // Members of the nested target are given a dotted field name, which yields the same
        // message as a separate Scope.
        scalar("target.node", a.target.node, b.target.node);
        str("target.path", a.target.path, b.target.path);
        ext("target.ext", a.target.ext, b.target.ext);
        ext("ext", a.ext, b.ext);
    }

    void anim_sampler(const qel_animation_sampler& a, const qel_animation_sampler& b) {
        scalar("input", a.input, b.input);
        scalar("output", a.output, b.output);
        str("interpolation", a.interpolation, b.interpolation);
        ext("ext", a.ext, b.ext);
    }

    // A channel names its sampler by position in the animation's own list, so both lists are
    // compared in order.
    void animation(const qel_animation& a, const qel_animation& b) {
        str("name", a.name, b.name);
        array("channels", a.channels, a.channels_count, b.channels, b.channels_count,
              &Comparer::channel);
        array("samplers", a.samplers, a.samplers_count, b.samplers, b.samplers_count,
              &Comparer::anim_sampler);
        ext("ext", a.ext, b.ext);
    }

    void camera(const qel_camera& a, const qel_camera& b) {
        str("name", a.name, b.name);
        str("type", a.type, b.type);
        // Both projections are compared whatever the camera type is, so a value left in the unused
        // one also counts as a difference.
        real("perspective.aspect_ratio", a.perspective.aspect_ratio, b.perspective.aspect_ratio);
        real("perspective.yfov", a.perspective.yfov, b.perspective.yfov);
        real("perspective.zfar", a.perspective.zfar, b.perspective.zfar);
        real("perspective.znear", a.perspective.znear, b.perspective.znear);
        ext("perspective.ext", a.perspective.ext, b.perspective.ext);
        real("orthographic.xmag", a.orthographic.xmag, b.orthographic.xmag);
        real("orthographic.ymag", a.orthographic.ymag, b.orthographic.ymag);
        real("orthographic.zfar", a.orthographic.zfar, b.orthographic.zfar);
        real("orthographic.znear", a.orthographic.znear, b.orthographic.znear);
        ext("orthographic.ext", a.orthographic.ext, b.orthographic.ext);
        ext("ext", a.ext, b.ext);
    }

    void scene(const qel_scene& a, const qel_scene& b) {
        str("name", a.name, b.name);
        int_array("nodes", a.nodes, a.nodes_count, b.nodes, b.nodes_count);
        int_array("audio_emitters", a.audio_emitters, a.audio_emitters_count, b.audio_emitters,
                  b.audio_emitters_count);
        ext("ext", a.ext, b.ext);
    }

    void light(const qel_light& a, const qel_light& b) {
        str("name", a.name, b.name);
        reals("color", a.color, b.color, 3);
        real("intensity", a.intensity, b.intensity);
        str("type", a.type, b.type);
        real("range", a.range, b.range);
        // The cone angles are compared for every light, not just for spot lights.
        real("spot.inner_cone_angle", a.spot.inner_cone_angle, b.spot.inner_cone_angle);
        real("spot.outer_cone_angle", a.spot.outer_cone_angle, b.spot.outer_cone_angle);
        ext("spot.ext", a.spot.ext, b.spot.ext);
        ext("ext", a.ext, b.ext);
    }

    void audio_source(const qel_audio_source& a, const qel_audio_source& b) {
        str("name", a.name, b.name);
        str("uri", a.uri, b.uri);
        scalar("buffer_view", a.buffer_view, b.buffer_view);
        str("mime_type", a.mime_type, b.mime_type);
        ext("ext", a.ext, b.ext);
    }

    void audio_emitter(const qel_audio_emitter& a, const qel_audio_emitter& b) {
        str("name", a.name, b.name);
        real("gain", a.gain, b.gain);
        scalar("loop", a.loop, b.loop);
        scalar("playing", a.playing, b.playing);
        str("type", a.type, b.type);
        str("distance_model", a.distance_model, b.distance_model);
        // As with cameras, the positional settings are compared without looking at the emitter
        // type.
        const auto& pa = a.positional;
        const auto& pb = b.positional;
        real("positional.cone_inner_angle", pa.cone_inner_angle, pb.cone_inner_angle);
        real("positional.cone_outer_angle", pa.cone_outer_angle, pb.cone_outer_angle);
        real("positional.cone_outer_gain", pa.cone_outer_gain, pb.cone_outer_gain);
        real("positional.max_distance", pa.max_distance, pb.max_distance);
        real("positional.ref_distance", pa.ref_distance, pb.ref_distance);
        real("positional.rolloff_factor", pa.rolloff_factor, pb.rolloff_factor);
        ext("positional.ext", pa.ext, pb.ext);
        scalar("source", a.source, b.source);
        ext("ext", a.ext, b.ext);
    }

    qel_test_compare_options opts_;
    // Place now being compared, such as "nodes[2]". Only Scope changes it; it is empty at the top
    // level.
    std::string path_;
    // Set once by fail() and never reset. The helpers test it, so a difference ends the remaining
    // work without exceptions or return values.
    bool failed_ = false;
    std::string message_;
};

} // namespace

::testing::AssertionResult qel_test_models_equal(const qel_model& a, const qel_model& b) {
    return qel_test_models_equal(a, b, qel_test_compare_options());
}

::testing::AssertionResult qel_test_models_equal(const qel_model& a, const qel_model& b,
                                                 const qel_test_compare_options& opts) {
    Comparer c(opts);
    c.model(a, b);
    // The message completes the sentence, for example "models differ at nodes[2].mesh: 0 vs 1".
    if (c.failed()) return ::testing::AssertionFailure() << "models differ at " << c.message();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult qel_test_values_equal(const qel_value& a, const qel_value& b) {
    // The braces matter: with round brackets this line would declare a function named c instead of
    // creating an object.
    Comparer c{qel_test_compare_options()};
    // With an empty name paths start inside the value, so a mismatch at the root reads "values
    // differ at type:" followed by the two type numbers.
    c.value("", a, b);
    if (c.failed()) return ::testing::AssertionFailure() << "values differ at " << c.message();
    return ::testing::AssertionSuccess();
}

// Reads a whole file into out, replacing what it held. Returns false if the file can't be opened,
// measured or read in full; an empty file succeeds with an empty vector.
bool qel_test_read_file(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    // The position at the end of the file is its size in bytes; tellg gives -1 on failure, which
    // must not reach the cast to size_t below.
    std::streamoff n = f.tellg();
    if (n < 0) return false;
    f.seekg(0, std::ios::beg);
    out->assign(static_cast<size_t>(n), 0);
    if (n > 0) f.read(reinterpret_cast<char*>(out->data()), n);
    // A short read sets the stream's fail state and so returns false. By then out already has its
    // full size.
    return static_cast<bool>(f) || n == 0;
}

qel_error_code qel_test_parse_file(qel_model* model, const std::string& path,
                                   qel_error_stack* errors, const qel_parse_options* options) {
    return qel_parse_file(model, errors, path.c_str(), static_cast<uint32_t>(path.size()), options);
}

// Lists the .gltf and .glb files exactly one level down, as dir/sample/file. Files directly in dir
// and in deeper folders are not found.
std::vector<std::string> qel_test_sample_files(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    // A directory that can't be opened gives an empty list, the same result as one without
    // samples.
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Without this, "." and ".." would open as subdirectories and bring in files from dir
        // itself and from its parent.
        if (name == "." || name == "..") continue;
        std::string sub = dir + "/" + name;
        DIR* s = opendir(sub.c_str());
        // opendir fails on a plain file, which is how entries that are not directories are passed
        // over.
        if (!s) continue;
        while (dirent* f = readdir(s)) {
            std::string fn = f->d_name;
            auto ends = [&](const char* suf) {
                size_t n = std::strlen(suf);
                // Demands at least one character before the suffix, so a file named just ".glb" is
                // refused. For "Box.glb" the last 4 of 7 characters are compared, and case
                // matters.
                return fn.size() > n && fn.compare(fn.size() - n, n, suf) == 0;
            };
            if (ends(".gltf") || ends(".glb")) files.push_back(sub + "/" + fn);
        }
        closedir(s);
    }
    closedir(d);
    // readdir returns entries in no particular order; sorting keeps the test order the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Cuts at the last slash or backslash: "a/b.gltf" gives "a", and a name without a separator gives
// an empty string.
std::string qel_test_dirname(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

// Turns the error stack into text for test output, one indented line per entry in stack order, or
// an empty string when there are no errors.
std::string qel_test_describe_errors(const qel_error_stack& errors) {
    std::string s;
    for (uint32_t i = 0; i < errors.count; ++i) {
        const qel_error_entry& e = errors.entries[i];
        s += "  [" + std::to_string(e.code) + "] " + (e.message ? e.message : "(null)");
        if (e.json_path) s += std::string(" at ") + e.json_path;
        // A negative offset marks an entry without a position and is left out; offset 0 is a real
        // position and is printed.
        if (e.byte_offset >= 0) s += " offset " + std::to_string(e.byte_offset);
        s += "\n";
    }
    return s;
}
