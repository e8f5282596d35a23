// Elements written straight from their records give byte for byte the text of their
// trees: every element of a model, of every section with a text writer, in compact and
// indented layout, with and without serialize_defaults, as the first item of its array
// and as a later one. Elements only a tree can write (extension objects, repeated
// attribute names) and elements that cannot be written at all end as their trees do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"
#include "qel_io.h"

namespace {

struct Written {
    qel__put_result result;
    std::string text;
};

Written direct(const qel__section& s, const void* item, const qel_write_options& o, int32_t indent,
               int32_t first) {
    qeljson__buffer buf;
    qeljson__buf_init(&buf);
    qeljson__buf_putc(&buf, '#'); // text before the element must stay as it was
    Written w{qel__put_section_element(&buf, s, item, &o, indent, 2, first), ""};
    w.text.assign(buf.data, buf.len);
    qeljson__buf_release(&buf);
    return w;
}

Written from_tree(const qel__section& s, const void* item, const qel_write_options& o,
                  int32_t indent, int32_t first) {
    qeljson_value v;
    qeljson_value_init_null(&v);
    if (!s.write(item, &o, &v)) return {qel__put_result::not_converted, "#"};
    qeljson__buffer buf;
    qeljson__buf_init(&buf);
    qeljson__buf_putc(&buf, '#');
    const bool ok = qel__put_element(&buf, &v, indent, 2, first) != 0;
    qeljson_value_free(&v);
    Written w{ok ? qel__put_result::ok : qel__put_result::no_room, std::string(buf.data, buf.len)};
    qeljson__buf_release(&buf);
    return w;
}

// True when the element's own text form wrote it (rather than handing it to its tree).
bool written_directly(const qel__section& s, const void* item, const qel_write_options& o) {
    qeljson__buffer buf;
    qeljson__buf_init(&buf);
    qel__text_out out = {&buf, -1, QEL__TEXT_OK};
    qel__text_obj obj = {&out, 2, 0};
    const bool ok = s.emit(item, &o, &obj) != 0;
    qeljson__buf_release(&buf);
    return ok;
}

// Compares every element of every section with a text writer; returns how many of them
// the text form wrote itself.
int compare_model(const qel_model& m) {
    int direct_count = 0;
    for (uint32_t id = 0; id < QEL__SECTION_COUNT; ++id) {
        const qel__section& s = qel__sections[id];
        if (!s.emit) continue;
        const char* items = static_cast<const char*>(s.items(&m));
        for (uint32_t i = 0; items && i < s.count(&m); ++i) {
            const void* item = items + i * s.record_size;
            // Embedding changes only buffers.
            const int32_t embeds = id == QEL__SECTION_BUFFERS ? 2 : 1;
            for (int32_t wd = 0; wd < 2 * embeds; ++wd) {
                qel_write_options o;
                qel_write_options_init(&o);
                o.serialize_defaults = wd & 1;
                o.embed_buffers = wd >> 1;
                if (written_directly(s, item, o)) ++direct_count;
                for (int32_t indent : {-1, 2}) {
                    for (int32_t first : {0, 1}) {
                        SCOPED_TRACE(std::string(s.key) + " " + std::to_string(i) + " wd " +
                                     std::to_string(o.serialize_defaults) + " embed " +
                                     std::to_string(o.embed_buffers) + " indent " +
                                     std::to_string(indent));
                        const Written a = direct(s, item, o, indent, first);
                        const Written b = from_tree(s, item, o, indent, first);
                        EXPECT_EQ(a.result, b.result);
                        EXPECT_EQ(a.text, b.text);
                    }
                }
            }
        }
    }
    return direct_count;
}

// Members of every kind the converted writers hold, defaults and non-defaults, odd
// numbers and strings, extras, and elements with extension objects.
const char* const kDocument = R"({
  "asset": {"version": "2.0"},
  "buffers": [{"byteLength": 9223372036854775807}],
  "bufferViews": [
    {"buffer": 0, "byteLength": 64},
    {"buffer": 0, "byteLength": 9223372036854775000, "byteOffset": 4, "byteStride": 12,
     "target": 34963, "name": "v\"\\\u0001\u001f/\u00e9", "extras": {"a": {"b": [1, 2.5e-7]}}},
    {"buffer": 0, "byteLength": 4, "extensions": {"VENDOR_x": {"k": 1}}}],
  "accessors": [
    {"componentType": 5126, "count": 3, "type": "VEC3", "min": [-1e-5, 0.1, 1e16],
     "max": [1.7976931348623157e308, 5e-324, -0], "normalized": true, "bufferView": 0},
    {"componentType": 5123, "count": 9223372036854775808, "type": "SCALAR", "byteOffset": 0,
     "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5125, "extras": 1},
                "values": {"bufferView": 1, "byteOffset": 4}}, "extras": null},
    {"componentType": 5126, "count": 1, "type": "MAT4", "name": ""}],
  "meshes": [
    {"name": "m", "primitives": [
       {"attributes": {"POSITION": 0, "NORMAL": 1, "": 2}, "indices": 1,
        "mode": 0, "targets": [{"POSITION": 0}, {}], "extras": [true, false, null]},
       {"attributes": {"POSITION": 0}, "mode": 4}], "weights": [0.5, 0.25]},
    {"primitives": [{"attributes": {"POSITION": 0},
                     "extensions": {"KHR_draco_mesh_compression": {"bufferView": 0,
                                    "attributes": {"POSITION": 0}}}}]},
    {"primitives": [{"attributes": {"POSITION": 0, "POSITION": 1}}]}],
  "nodes": [
    {"name": "n", "children": [1, 2, 3], "mesh": 0,
     "translation": [0.30000000000000004, 2, 3], "rotation": [0, 0, 0.7071067811865476, 0.7071067811865476],
     "scale": [1, 1, 1], "weights": [1, 0]},
    {"matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4.35, 0, 0, 1]},
    {"extensions": {"KHR_lights_punctual": {"light": 0}}},
    {"extras": {"x": {"y": "z"}}, "translation": [0, -0, 0]}],
  "scenes": [{"name": "s", "nodes": [0]}, {}, {"nodes": [1], "extras": {"e": 1}}],
  "materials": [
    {},
    {"name": "m", "pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0.25, 1],
       "metallicFactor": 0, "baseColorTexture": {"index": 0, "texCoord": 1, "extras": 3},
       "metallicRoughnessTexture": {"index": 0}},
     "normalTexture": {"index": 0, "scale": 2}, "occlusionTexture": {"index": 0, "strength": 0.5},
     "emissiveTexture": {"index": 0}, "emissiveFactor": [0.1, 0, 0], "alphaMode": "MASK",
     "alphaCutoff": 0.25, "doubleSided": true, "extras": {"m": [1]}},
    {"pbrMetallicRoughness": {"roughnessFactor": 1}, "alphaMode": "OPAQUE"},
    {"extensions": {"KHR_materials_unlit": {}}},
    {"normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [0, 1]}}}}],
  "images": [{"uri": "a.png"}, {"bufferView": 0, "mimeType": "image/png", "name": "i",
              "extras": {"q": 1}}, {"uri": "b.ktx2", "extensions": {"VENDOR_i": 1}}],
  "samplers": [{}, {"magFilter": 9729, "minFilter": -5, "wrapS": 33071, "wrapT": 10497,
                "name": "s", "extras": 2}, {"extensions": {"VENDOR_s": {}}}],
  "textures": [{"source": 0}, {"sampler": 1, "name": "t", "extras": [0.5]},
               {"extensions": {"KHR_texture_basisu": {"source": 0}}}],
  "skins": [{"joints": [0, 1], "inverseBindMatrices": 0, "skeleton": 1, "name": "k"},
            {"joints": [], "extras": {}}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1, "zfar": 1e9,
               "aspectRatio": 1.5, "extras": "p"}, "name": "c"},
              {"type": "orthographic", "orthographic": {"xmag": 1, "ymag": -2, "zfar": 100,
               "znear": 0.01}},
              {"type": "other"}],
  "animations": [{"name": "a", "channels": [{"sampler": 0, "target": {"node": 0, "path": "scale"}},
                                            {"sampler": 0, "extras": 1}],
                  "samplers": [{"input": 0, "output": 0, "interpolation": "STEP"},
                               {"input": 0, "output": 0}]},
                 {"channels": [{"sampler": 0, "target": {"path": "weights",
                   "extensions": {"VENDOR_t": 1}}}], "samplers": [{"input": 0, "output": 0}]}],
  "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point"},
    {"type": "spot", "name": "s", "intensity": 2, "range": 5, "color": [1, 0.5, 1],
     "spot": {"innerConeAngle": 0.1, "outerConeAngle": 0.7853981634, "extras": 1}},
    {"type": "directional", "extensions": {"VENDOR_l": 1}}]},
    "KHR_audio": {"sources": [{}, {"name": "s", "uri": "a.ogg", "mimeType": "audio/ogg",
                                  "bufferView": 0, "extras": [1]},
                              {"extensions": {"VENDOR_a": 1}}],
                  "emitters": [{}, {"type": "positional", "gain": 0.25, "loop": true,
                                    "playing": false, "distanceModel": "inverse",
                                    "source": 1, "name": "e",
                                    "positional": {"coneInnerAngle": 1, "rolloffFactor": 2,
                                                   "maxDistance": 100.0000001, "extras": 5}},
                               {"type": "global", "positional": {"refDistance": 0.5}},
                               {"type": "global", "positional": {"extensions": {"V": 1}}}]}}
})";

TEST(TextFromRecords, EveryElementOfAVariedDocument) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kDocument), QEL_OK) << qel_test_describe_errors(pm.errors);
    // Most elements are written by their text form, the ones with extensions by trees.
    EXPECT_GE(compare_model(pm.model), 20);
}

TEST(TextFromRecords, EveryElementOfTheSampleCorpus) {
    const std::vector<std::string> files =
        qel_test_sample_files(std::string(QEL_CORPUS_DIR) + "/samples");
    if (files.empty()) GTEST_SKIP() << "no sample models under " << QEL_CORPUS_DIR;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ParsedModel pm;
        ASSERT_EQ(qel_test_parse_file(&pm.model, path, &pm.errors), QEL_OK);
        compare_model(pm.model);
    }
}

// Records no document gives: numbers without a text, counts beyond the signed range,
// strings without data, a kind outside the enumeration.
TEST(TextFromRecords, HandBuiltRecords) {
    qel_value bad;
    std::memset(&bad, 0, sizeof bad);
    bad.type = static_cast<qel_value_type>(8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    std::vector<qel_node> nodes(3);
    for (qel_node& n : nodes) {
        std::memset(&n, 0, sizeof n);
        n.camera = n.skin = n.mesh = n.light = n.emitter = -1;
        n.translation[0] = nan;
        n.rotation[1] = inf;
        n.scale[2] = -inf;
    }
    nodes[1].ext.extras = &bad; // cannot be written: both fail alike
    const int32_t lods[2] = {1, 2};
    nodes[2].lods = lods; // an extension object: written by the tree
    nodes[2].lods_count = 2;

    qel_str_int_pair pairs[3] = {{{nullptr, 0}, 1}, {{"A", 1}, 2}, {{"", 0}, 3}};
    qel_primitive prim;
    std::memset(&prim, 0, sizeof prim);
    prim.attributes = pairs; // the absent name and "" are the same name
    prim.attributes_count = 3;
    prim.indices = prim.material = -1;
    prim.mode = 4;
    qel_mesh mesh;
    std::memset(&mesh, 0, sizeof mesh);
    mesh.primitives = &prim;
    mesh.primitives_count = 1;

    std::vector<qel_buffer_view> views(2);
    for (qel_buffer_view& v : views)
        std::memset(&v, 0, sizeof v);
    views[0].byte_length = UINT64_MAX; // a real, held below 2^64
    views[0].byte_offset = (uint64_t{1} << 63) + 4096;
    views[1].name = qel_str{"a\0b", 3}; // the zero byte is written too

    qel_accessor acc;
    std::memset(&acc, 0, sizeof acc);
    acc.type = 99; // no type name: ""
    acc.buffer_view = -1;

    qel_scene scene;
    std::memset(&scene, 0, sizeof scene);
    const int32_t roots[1] = {0};
    scene.nodes = roots;
    scene.nodes_count = 1;
    scene.ext.extras = &bad;

    std::vector<qel_material> materials(2); // zero-filled: every reference names texture 0
    for (qel_material& mat : materials)
        std::memset(&mat, 0, sizeof mat);
    materials[1].lods = lods; // no stored MSFT_lod entry: written by the tree
    materials[1].lods_count = 2;
    materials[1].alpha_mode = qel_str{"BLEND", 5};

    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.materials = materials.data();
    m.materials_count = 2;
    m.nodes = nodes.data();
    m.nodes_count = 3;
    m.meshes = &mesh;
    m.meshes_count = 1;
    m.buffer_views = views.data();
    m.buffer_views_count = 2;
    m.accessors = &acc;
    m.accessors_count = 1;
    m.scenes = &scene;
    m.scenes_count = 1;
    compare_model(m);

    qel_write_options o;
    qel_write_options_init(&o);
    EXPECT_EQ(direct(qel__sections[QEL__SECTION_NODES], &nodes[1], o, -1, 1).result,
              qel__put_result::not_converted);
    EXPECT_EQ(direct(qel__sections[QEL__SECTION_MESHES], &mesh, o, -1, 1).text,
              R"(#{"primitives":[{"attributes":{"":3,"A":2}}]})");
}

// Buffers with and without bytes, uri, name, extras and extensions: every payload length
// modulo 3 (the padding of the embedded text), bytes beside a uri (never embedded), a
// declared length without bytes.
TEST(TextFromRecords, Buffers) {
    std::vector<uint8_t> bytes(70);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 250);
    qel_value one;
    std::memset(&one, 0, sizeof one);
    one.type = QEL_VALUE_INT;
    one.int_val = 1;
    qel_extension vendor = {{"VENDOR_b", 8}, one};

    std::vector<qel_buffer> buffers;
    for (uint64_t n : {0, 1, 2, 3, 4, 5, 6, 70}) {
        qel_buffer b;
        std::memset(&b, 0, sizeof b);
        b.data = qel_span_u8{bytes.data(), n};
        buffers.push_back(b);
    }
    buffers[1].name = qel_str{"b\n\"1\"", 5};
    buffers[2].byte_length = 9; // declared, longer than the bytes held
    buffers[3].uri = qel_str{"a b.bin", 7};
    buffers[4].ext.extras = &one;
    buffers[5].ext.extensions = &vendor; // written by its tree
    buffers[5].ext.extensions_count = 1;
    buffers[0].data.data = nullptr;
    buffers[0].byte_length = 16;

    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.buffers = buffers.data();
    m.buffers_count = static_cast<uint32_t>(buffers.size());
    EXPECT_GE(compare_model(m), 28); // all but the one with an extension, in 4 modes

    qel_write_options o;
    qel_write_options_init(&o);
    o.embed_buffers = 1;
    EXPECT_EQ(direct(qel__sections[QEL__SECTION_BUFFERS], &buffers[6], o, -1, 1).text,
              "#{\"byteLength\":6,\"uri\":\"data:application/octet-stream;base64,+h9EaY6z\"}");
}

} // namespace
