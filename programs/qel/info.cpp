// `qel info FILE...`: what a file holds, for a person: the asset, the number
// of elements per section, the extensions, the buffers and their sources, each
// mesh primitive with its counts and bounds, and every scene as a node tree.
// Every index in the model is checked before use: the model may come from a
// document whose references are broken.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "document.h"
#include "usage.h"
#include "util.h"

namespace qelcli {

namespace {

// The scene tree stops here; deeper levels are summarised in one line.
constexpr uint32_t kMaxTreeDepth = 32;
// Lines of node tree per scene before the rest is summarised.
constexpr uint32_t kMaxTreeLines = 2000;

#ifdef QELCLI_HAVE_DECODE
constexpr bool kHaveDecode = true;
#else
constexpr bool kHaveDecode = false;
#endif

class Out {
  public:
    void line(int indent, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        char buf[2048];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        text_.append(static_cast<size_t>(indent) * 2, ' ');
        text_ += buf;
        text_ += '\n';
    }
    void flush(FILE* f) {
        fputs(text_.c_str(), f);
        text_.clear();
    }

  private:
    std::string text_;
};

// A name from the model, quoted for display ("" when absent).
std::string quoted(qel_str s) {
    std::string out = "\"";
    for (unsigned char c : view(s))
        out += c < 0x20 ? '?' : static_cast<char>(c);
    return out + '"';
}

std::string named(const char* kind, uint32_t index, qel_str name) {
    std::string s = std::string(kind) + " " + std::to_string(index);
    if (name.len) s += " " + quoted(name);
    return s;
}

// What qel makes of an extension: read into its records or typed views,
// decoded by the add-on (when this program was built with it), or kept as
// generic values that are written back unchanged.
const char* extension_status(qel_str name) {
    if (qel_extension_is_supported(name, QEL_REQUIRE_NO_DECODING)) return "read by qel";
    if (qel_extension_is_supported(name, 0))
        return kHaveDecode ? "decoded by qel_decode" : "needs the qel_decode add-on";
    return "kept as data";
}

std::string extension_list(const qel_str* names, uint32_t count) {
    if (!count) return "none";
    std::string s;
    for (uint32_t i = 0; i < count; ++i) {
        if (i) s += ", ";
        std::string_view n = view(names[i]);
        s.append(n.data(), n.size());
        s += std::string(" (") + extension_status(names[i]) + ")";
    }
    return s;
}

void print_counts(Out& out, const qel_model& m) {
    struct Count {
        const char* name;
        uint32_t n;
    };
    const Count counts[] = {
        {"scenes", m.scenes_count},
        {"nodes", m.nodes_count},
        {"meshes", m.meshes_count},
        {"materials", m.materials_count},
        {"textures", m.textures_count},
        {"images", m.images_count},
        {"samplers", m.samplers_count},
        {"accessors", m.accessors_count},
        {"bufferViews", m.buffer_views_count},
        {"buffers", m.buffers_count},
        {"animations", m.animations_count},
        {"skins", m.skins_count},
        {"cameras", m.cameras_count},
        {"lights", m.lights_count},
        {"audio emitters", m.audio_emitters_count},
        {"audio sources", m.audio_sources_count},
    };
    std::string s;
    for (const Count& c : counts) {
        if (!c.n) continue;
        if (!s.empty()) s += ", ";
        s += std::string(c.name) + " " + std::to_string(c.n);
    }
    out.line(1, "contents: %s", s.empty() ? "nothing" : s.c_str());
}

std::string buffer_source(const qel_buffer& b, uint32_t index, bool glb) {
    std::string_view uri = view(b.uri);
    if (uri.empty()) return glb && index == 0 ? "GLB BIN chunk" : "no source";
    if (qel_is_data_uri(b.uri.data, b.uri.len)) return "data URI";
    return "file " + std::string(uri);
}

void print_buffers(Out& out, const qel_model& m, bool glb) {
    if (!m.buffers_count) return;
    out.line(1, "buffers:");
    for (uint32_t i = 0; i < m.buffers_count; ++i) {
        const qel_buffer& b = m.buffers[i];
        // The listing parses structure-only: buffer files are never loaded, so only the
        // bytes of data URIs and the BIN chunk can be compared with the declared length.
        const bool file = b.uri.len != 0 && !qel_is_data_uri(b.uri.data, b.uri.len);
        std::string loaded = b.data.count == b.byte_length || file
                                 ? std::string()
                                 : ", " + std::to_string(b.data.count) + " loaded";
        out.line(2, "%s: %llu bytes%s, %s", named("buffer", i, b.name).c_str(),
                 (unsigned long long)b.byte_length, loaded.c_str(),
                 buffer_source(b, i, glb).c_str());
    }
}

const char* mode_name(int32_t mode) {
    static const char* const kModes[] = {"points",    "lines",          "line loop",   "line strip",
                                         "triangles", "triangle strip", "triangle fan"};
    return mode >= 0 && mode < 7 ? kModes[mode] : "unknown mode";
}

const char* component_name(int32_t type) {
    switch (type) {
    case 5120:
        return "byte";
    case 5121:
        return "unsigned byte";
    case 5122:
        return "short";
    case 5123:
        return "unsigned short";
    case 5125:
        return "unsigned int";
    case 5126:
        return "float";
    }
    return "unknown type";
}

const qel_accessor* accessor_at(const qel_model& m, int32_t i) {
    return i >= 0 && static_cast<uint32_t>(i) < m.accessors_count ? &m.accessors[i] : nullptr;
}

std::string vec3(const double* v) {
    char buf[128];
    snprintf(buf, sizeof buf, "[%g, %g, %g]", v[0], v[1], v[2]);
    return buf;
}

// Bounds of POSITION: the accessor's min and max when given, else computed
// from the loaded data (nothing when neither is available).
std::string position_bounds(const qel_model& m, const qel_accessor* a) {
    if (!a) return "";
    if (a->min_values_count == 3 && a->max_values_count == 3)
        return "bounds " + vec3(a->min_values) + " .. " + vec3(a->max_values);
    if (a->type != QEL_TYPE_VEC3 || a->count == 0) return "";
    double lo[3], hi[3];
    for (uint64_t k = 0; k < a->count; ++k) {
        double v[3];
        if (qel_accessor_read_double(&m, a, k, v, 3) != QEL_OK) return "";
        for (int c = 0; c < 3; ++c) {
            lo[c] = k == 0 ? v[c] : std::min(lo[c], v[c]);
            hi[c] = k == 0 ? v[c] : std::max(hi[c], v[c]);
        }
    }
    return "bounds " + vec3(lo) + " .. " + vec3(hi) + " (computed)";
}

void print_primitive(Out& out, const qel_model& m, const qel_primitive& p, uint32_t index) {
    const qel_accessor* position = nullptr;
    std::vector<std::string> names;
    for (uint32_t k = 0; k < p.attributes_count; ++k) {
        std::string_view n = view(p.attributes[k].key);
        names.emplace_back(n);
        if (n == "POSITION") position = accessor_at(m, p.attributes[k].value);
    }
    std::sort(names.begin(), names.end());
    std::string attrs;
    for (const std::string& n : names)
        attrs += (attrs.empty() ? "" : " ") + n;

    std::string counts;
    if (position) counts = std::to_string(position->count) + " vertices";
    if (const qel_accessor* ix = accessor_at(m, p.indices)) {
        counts += (counts.empty() ? "" : ", ") + std::to_string(ix->count) + " indices (" +
                  component_name(ix->component_type) + ")";
    }
    if (counts.empty()) counts = "no vertices";
    std::string material = p.material >= 0 ? ", material " + std::to_string(p.material) : "";
    std::string targets =
        p.targets_count ? ", " + std::to_string(p.targets_count) + " morph targets" : "";
    out.line(3, "primitive %u: %s, %s%s%s", index, mode_name(p.mode), counts.c_str(),
             material.c_str(), targets.c_str());
    if (!attrs.empty()) out.line(4, "attributes %s", attrs.c_str());
    std::string bounds = position_bounds(m, position);
    if (!bounds.empty()) out.line(4, "%s", bounds.c_str());
}

void print_meshes(Out& out, const qel_model& m) {
    if (!m.meshes_count) return;
    out.line(1, "meshes:");
    for (uint32_t i = 0; i < m.meshes_count; ++i) {
        const qel_mesh& mesh = m.meshes[i];
        out.line(2, "%s: %u primitive%s", named("mesh", i, mesh.name).c_str(),
                 mesh.primitives_count, mesh.primitives_count == 1 ? "" : "s");
        for (uint32_t p = 0; p < mesh.primitives_count; ++p)
            print_primitive(out, m, mesh.primitives[p], p);
    }
}

std::string node_label(const qel_model& m, uint32_t i) {
    const qel_node& n = m.nodes[i];
    std::string s = named("node", i, n.name);
    if (n.mesh >= 0) s += " mesh " + std::to_string(n.mesh);
    if (n.camera >= 0) s += " camera " + std::to_string(n.camera);
    if (n.skin >= 0) s += " skin " + std::to_string(n.skin);
    if (n.light >= 0) s += " light " + std::to_string(n.light);
    return s;
}

// Prints the node tree below a scene. A node already on the path from the root
// is a cycle and is not entered again; one already printed elsewhere (a second
// parent) is named but not expanded twice.
class TreePrinter {
  public:
    TreePrinter(Out& out, const qel_model& m)
        : out_(out), m_(m), on_path_(m.nodes_count, 0), shown_(m.nodes_count, 0) {}

    void print(int32_t node, uint32_t depth) {
        int indent = static_cast<int>(depth) + 3;
        if (lines_ >= kMaxTreeLines) {
            if (lines_++ == kMaxTreeLines) out_.line(indent, "... (more nodes not shown)");
            return;
        }
        ++lines_;
        if (node < 0 || static_cast<uint32_t>(node) >= m_.nodes_count) {
            out_.line(indent, "node %d (missing)", node);
            return;
        }
        uint32_t i = static_cast<uint32_t>(node);
        std::string label = node_label(m_, i);
        if (on_path_[i]) {
            out_.line(indent, "%s (cycle: already above)", label.c_str());
            return;
        }
        if (shown_[i]) {
            out_.line(indent, "%s (shown above)", label.c_str());
            return;
        }
        out_.line(indent, "%s", label.c_str());
        shown_[i] = 1;
        const qel_node& n = m_.nodes[i];
        if (depth + 1 >= kMaxTreeDepth && n.children_count) {
            out_.line(indent + 1, "... %u children deeper than %u levels", n.children_count,
                      kMaxTreeDepth);
            return;
        }
        on_path_[i] = 1;
        for (uint32_t c = 0; c < n.children_count; ++c)
            print(n.children[c], depth + 1);
        on_path_[i] = 0;
    }

    void reset_scene() {
        std::fill(shown_.begin(), shown_.end(), 0);
        lines_ = 0;
    }

  private:
    Out& out_;
    const qel_model& m_;
    std::vector<char> on_path_;
    std::vector<char> shown_;
    uint32_t lines_ = 0;
};

void print_scenes(Out& out, const qel_model& m) {
    if (!m.scenes_count) return;
    out.line(1, "scenes:");
    TreePrinter tree(out, m);
    for (uint32_t s = 0; s < m.scenes_count; ++s) {
        const qel_scene& scene = m.scenes[s];
        std::string def = static_cast<int32_t>(s) == m.default_scene ? " (default)" : "";
        out.line(2, "%s%s: %u root node%s", named("scene", s, scene.name).c_str(), def.c_str(),
                 scene.nodes_count, scene.nodes_count == 1 ? "" : "s");
        tree.reset_scene();
        for (uint32_t r = 0; r < scene.nodes_count; ++r)
            tree.print(scene.nodes[r], 0);
    }
}

void print_model(Out& out, const Document& doc) {
    const qel_model& m = doc.model();
    out.line(0, "%s", doc.path().c_str());
    std::string format = doc.is_glb() ? "GLB" : "glTF JSON";
    out.line(1, "format: %s, %zu bytes", format.c_str(), doc.bytes().size());
    std::string asset = "glTF " + std::string(view(m.asset.version));
    if (m.asset.min_version.len) asset += " (min " + std::string(view(m.asset.min_version)) + ")";
    std::string generator = m.asset.generator.len ? quoted(m.asset.generator) : "not given";
    out.line(1, "asset: %s, generator %s", asset.c_str(), generator.c_str());
    if (m.asset.copyright.len) out.line(1, "copyright: %s", quoted(m.asset.copyright).c_str());
    print_counts(out, m);
    out.line(1, "extensions used: %s",
             extension_list(m.extensions_used, m.extensions_used_count).c_str());
    out.line(1, "extensions required: %s",
             extension_list(m.extensions_required, m.extensions_required_count).c_str());
    print_buffers(out, m, doc.is_glb());
    print_meshes(out, m);
    print_scenes(out, m);
}

// Prints one file; false when it could not be read or has problems.
bool info_file(const std::string& path) {
    Document doc(path);
    std::string reason;
    if (!doc.read(reason)) {
        print_error("cannot read " + path + ": " + reason);
        return false;
    }
    qel_parse_options options;
    qel_parse_options_init(&options);
    // A listing needs the document, not the buffer files: with this option the
    // scene can be shown even when a .bin file is missing.
    options.structure_only = 1;
    qel_error_code rc = doc.parse(options);
    uint32_t problems = qel_errors_count(&doc.errors());
    bool unusable = rc != QEL_OK && problems == 0;
    for (uint32_t i = 0; i < problems; ++i)
        unusable = unusable || is_unusable_code(qel_errors_get(&doc.errors(), i)->code);
    if (unusable) {
        const qel_error_entry* first = qel_errors_get(&doc.errors(), 0);
        std::string what = first && first->message ? first->message : code_name(rc);
        print_error("cannot read " + path + ": " + what);
        return false;
    }
    // A document with problems is still shown (every index is checked before
    // use), followed by how many problems `qel validate` will list.
    Out out;
    print_model(out, doc);
    if (problems) {
        out.line(1, "problems: %u (see `qel validate %s`)", problems, path.c_str());
    }
    out.flush(stdout);
    return problems == 0;
}

} // namespace

int info_main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return print_usage(stdout, "info"), 0;
        if (a.size() > 1 && a[0] == '-') return usage_error("info", "unknown option " + a);
        files.push_back(a);
    }
    if (files.empty()) return usage_error("info", "no file given");
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) fputc('\n', stdout);
        if (!info_file(files[i])) status = 1;
    }
    return status;
}

} // namespace qelcli
