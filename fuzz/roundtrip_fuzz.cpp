// Parse (with or without skip_extras_values, parse_float32 and data_uri_header_only), write (JSON
// compact or indented, GLB, and through the streaming writer; with or without serialize_defaults
// and embed_buffers, after the option bits), parse again with the same options: whatever parses
// either writes, into text that parses to an equal model (apart from the documented normalisations
// listed below), or the write fails with an entry naming the element.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "model_compare.h"
#include "stream_model.h"
#include "qeljson.h"

namespace {

// What the writers leave out, applied to a model so that a model and
// its written-and-reread form can be compared field by field:
// - with lights, the generated KHR_lights_punctual entry comes first among the root
//   extensions, so a document that listed it later reads back in another order:
//   the root extension lists are compared as sets of names then;
// - a buffer's byteLength 0 is written as its loaded byte count;
// - string-array entries without data (non-strings in "extensionsUsed") are skipped;
// - a texture reference without a texture index is not written at all;
// - a node with a `matrix` member is written with the matrix only, so translation,
//   rotation and scale given beside it are not kept.
struct Normalised {
    std::vector<qel_extension> root_extensions;
    std::vector<qel_buffer> buffers;
    std::vector<qel_str> used, required;
    std::vector<qel_material> materials;
    std::vector<qel_node> nodes;
    qel_model model;
};

std::vector<qel_str> with_data(const qel_str* s, uint32_t n) {
    std::vector<qel_str> out;
    for (uint32_t i = 0; i < n; ++i)
        if (s[i].data) out.push_back(s[i]);
    return out;
}

template <typename Ref> void drop_unreferenced(Ref& r) {
    if (r.index >= 0) return;
    r.tex_coord = 0;
    std::memset(&r.ext, 0, sizeof r.ext);
}

void normalise(const qel_model& m, Normalised* n) {
    n->model = m;
    if (m.lights_count != 0 && m.ext.extensions_count >= 2) {
        n->root_extensions.assign(m.ext.extensions, m.ext.extensions + m.ext.extensions_count);
        std::stable_sort(n->root_extensions.begin(), n->root_extensions.end(),
                         [](const qel_extension& a, const qel_extension& b) {
                             std::string x(a.name.data ? a.name.data : "", a.name.len);
                             std::string y(b.name.data ? b.name.data : "", b.name.len);
                             return x < y;
                         });
        n->model.ext.extensions = n->root_extensions.data();
    }
    n->buffers.assign(m.buffers, m.buffers + m.buffers_count);
    for (qel_buffer& b : n->buffers)
        if (b.byte_length == 0) b.byte_length = b.data.count;
    n->model.buffers = n->buffers.data();
    n->used = with_data(m.extensions_used, m.extensions_used_count);
    n->model.extensions_used = n->used.data();
    n->model.extensions_used_count = static_cast<uint32_t>(n->used.size());
    n->required = with_data(m.extensions_required, m.extensions_required_count);
    n->model.extensions_required = n->required.data();
    n->model.extensions_required_count = static_cast<uint32_t>(n->required.size());
    n->materials.assign(m.materials, m.materials + m.materials_count);
    for (qel_material& mat : n->materials) {
        drop_unreferenced(mat.pbr_metallic_roughness.base_color_texture);
        drop_unreferenced(mat.pbr_metallic_roughness.metallic_roughness_texture);
        drop_unreferenced(mat.emissive_texture);
        drop_unreferenced(mat.normal_texture);
        if (mat.normal_texture.index < 0) mat.normal_texture.scale = 1.0;
        drop_unreferenced(mat.occlusion_texture);
        if (mat.occlusion_texture.index < 0) mat.occlusion_texture.strength = 1.0;
    }
    n->model.materials = n->materials.data();
    n->nodes.assign(m.nodes, m.nodes + m.nodes_count);
    for (qel_node& node : n->nodes) {
        if (!node.has_matrix) continue;
        const double r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1}, t[3] = {0, 0, 0};
        std::memcpy(node.rotation, r, sizeof r);
        std::memcpy(node.scale, s, sizeof s);
        std::memcpy(node.translation, t, sizeof t);
    }
    n->model.nodes = n->nodes.data();
}

bool has_duplicate_keys(const qeljson_value& v) {
    if (v.type == QELJSON_ARRAY) {
        for (size_t i = 0; i < v.u.array.count; ++i)
            if (has_duplicate_keys(v.u.array.items[i])) return true;
    } else if (v.type == QELJSON_OBJECT) {
        const qeljson_object& o = v.u.object;
        for (size_t i = 0; i < o.count; ++i) {
            for (size_t j = 0; j < i; ++j)
                if (o.items[i].key_len == o.items[j].key_len &&
                    (o.items[i].key_len == 0 ||
                     std::memcmp(o.items[i].key, o.items[j].key, o.items[i].key_len) == 0))
                    return true;
            if (has_duplicate_keys(*o.items[i].value)) return true;
        }
    }
    return false;
}

// A generic value keeps every member of an object, repeated keys included, while
// the writer stores each key once (a repeated key replaces the earlier member's
// value in place). Documents with repeated keys therefore must write and read back,
// but their models are not compared.
bool document_has_duplicate_keys(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t len = size;
    if (size >= 20 && std::memcmp(data, "glTF", 4) == 0) {
        uint32_t chunk = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8 |
                         static_cast<uint32_t>(data[14]) << 16 |
                         static_cast<uint32_t>(data[15]) << 24;
        text += 20;
        len = chunk < size - 20 ? chunk : size - 20;
    }
    qeljson_value tree;
    if (!qeljson_parse_n(text, len, 512, &tree, nullptr)) return false;
    bool dup = has_duplicate_keys(tree);
    qeljson_value_free(&tree);
    return dup;
}

// How the model goes out, taken from the option bits.
struct Output {
    int binary = 0;
    int pretty = 0;
    int defaults = 0; // serialize_defaults
    int embed = 0;    // embed_buffers
    int stream = 0;   // the streaming writer instead of qel_write_to_memory
    bool compare = true;
    int skip_values = 0; // parse option skip_extras_values, for both parses
    int float32 = 0;     // parse option parse_float32, for both parses
    int header_only = 0; // parse option data_uri_header_only, for both parses
};

// A refused write must say which element and why: an entry with a path.
bool refused_with_reason(const qel_error_stack& errors) {
    for (uint32_t i = 0; i < qel_errors_count(&errors); ++i) {
        const qel_error_entry* e = qel_errors_get(&errors, i);
        if (e->json_path && e->message && e->message[0]) return true;
    }
    return false;
}

int32_t capture(const uint8_t* data, uint64_t size, void* ud) {
    static_cast<std::string*>(ud)->assign(reinterpret_cast<const char*>(data), size);
    return 1;
}

// Feeds every element of the model to a streaming writer; false when a call fails.
bool stream_out(const qel_model& m, const qel_write_options& w, std::string* text) {
    qel_writer* wr = qel_writer_create(capture, text, &w);
    if (!wr) return false;
    bool ok = qel_test_stream_model(wr, m);
    qel_writer_destroy(wr);
    return ok;
}

// The streaming writer has no way to set the default scene, the extension lists or
// the document's own extras and extensions: those are left out of the comparison (its
// KHR_audio sources and emitters are given to it, and written from their records).
void drop_document_level(Normalised* n) {
    qel_model* m = &n->model;
    m->default_scene = -1;
    m->extensions_used_count = m->extensions_required_count = 0;
    std::memset(&m->ext, 0, sizeof m->ext);
}

void check(const qel_model& model, const Output& o) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = o.binary;
    w.pretty_print = o.pretty;
    w.serialize_defaults = o.defaults;
    w.embed_buffers = o.embed;
    uint8_t* out = nullptr;
    uint64_t out_size = 0;
    std::string streamed;
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    if (o.stream) {
        if (!stream_out(model, w, &streamed)) {
            // The streaming writer has no error stack: the same model must then be refused
            // by qel_write_to_memory with its entry.
            qel_write_options json = w;
            json.write_binary = 0;
            if (qel_write_to_memory(&model, &errors, &out, &out_size, &json) == QEL_OK ||
                !refused_with_reason(errors)) {
                std::fprintf(stderr, "streaming writer failed without a reason\n");
                std::abort();
            }
            qel_error_stack_free(&errors);
            return;
        }
    } else if (qel_write_to_memory(&model, &errors, &out, &out_size, &w) != QEL_OK) {
        if (refused_with_reason(errors)) {
            qel_error_stack_free(&errors);
            return;
        }
        std::fprintf(stderr, "write failed: %s\n", qel_test_describe_errors(errors).c_str());
        std::abort();
    }
    const uint8_t* text = o.stream ? reinterpret_cast<const uint8_t*>(streamed.data()) : out;
    const uint64_t text_size = o.stream ? streamed.size() : out_size;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.skip_extras_values = o.skip_values;
    opts.parse_float32 = o.float32;
    opts.data_uri_header_only = o.header_only;
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    // References into the document-level content the streaming writer cannot write
    // (an audio emitter of a node) no longer resolve; content is still compared.
    if (o.stream) opts.validate_indices = 0;
    qel_model again;
    if (qel_parse_auto(&again, &errors, text, text_size, "base", 4, &opts) != QEL_OK) {
        std::fprintf(stderr, "re-parse failed: %s\n", qel_test_describe_errors(errors).c_str());
        std::abort();
    }
    if (!o.compare) {
        qel_model_free(&again);
        qel_write_free(out, &w);
        qel_error_stack_free(&errors);
        return;
    }
    qel_test_compare_options cmp;
    cmp.ignore_buffer_uris = o.binary != 0 || o.embed != 0;
    cmp.ignore_original_json = true;
    Normalised n1, n2;
    normalise(model, &n1);
    normalise(again, &n2);
    if (o.stream) {
        drop_document_level(&n1);
        drop_document_level(&n2);
    }
    ::testing::AssertionResult same = qel_test_models_equal(n1.model, n2.model, cmp);
    if (!same) {
        std::fprintf(stderr, "models differ (binary %d, defaults %d, embed %d, stream %d): %s\n",
                     o.binary, o.defaults, o.embed, o.stream, same.message());
        std::abort();
    }
    qel_model_free(&again);
    qel_write_free(out, &w);
    qel_error_stack_free(&errors);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 1);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.skip_extras_values = static_cast<int32_t>((bits >> 4) & 1);
    opts.parse_float32 = static_cast<int32_t>((bits >> 5) & 1);
    opts.data_uri_header_only = static_cast<int32_t>((bits >> 6) & 1);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    qel_model model;
    qel_error_code rc = qel_parse_auto(&model, nullptr, data, size, "base", 4, &opts);
    // Under parse_float32 a number read as an integer keeps every digit, but its shortest
    // text may carry an exponent (1.550047924963394e16) and then reads back as a real,
    // rounded to binary32: the round trips start from the model its own text gives, whose
    // numbers no longer change.
    if (rc == QEL_OK && opts.parse_float32) {
        qel_write_options w;
        qel_write_options_init(&w);
        uint8_t* text = nullptr;
        uint64_t text_size = 0;
        if (qel_write_to_memory(&model, nullptr, &text, &text_size, &w) == QEL_OK) {
            qel_model again;
            if (qel_parse_auto(&again, nullptr, text, text_size, "base", 4, &opts) != QEL_OK) {
                std::fprintf(stderr, "re-parse of the float32 model failed\n");
                std::abort();
            }
            qel_model_free(&model);
            model = again;
        }
        qel_write_free(text, &w);
    }
    if (rc == QEL_OK) {
        Output o;
        o.pretty = static_cast<int>(bits & 1);
        // Written defaults that are not binary32 values (a spot light's pi/4) read back
        // rounded under parse_float32: that pairing is not a round trip to compare.
        o.defaults = opts.parse_float32 ? 0 : static_cast<int>((bits >> 1) & 1);
        o.embed = static_cast<int>((bits >> 2) & 1);
        o.skip_values = opts.skip_extras_values;
        o.float32 = opts.parse_float32;
        o.header_only = opts.data_uri_header_only;
        o.compare = !document_has_duplicate_keys(data, size);
        check(model, o);
        Output g = o;
        g.binary = 1;
        check(model, g);
        if ((bits >> 3) & 1) {
            Output st = o;
            st.stream = 1;
            check(model, st);
        }
    }
    qel_model_free(&model);
    return 0;
}
