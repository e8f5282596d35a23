// Documents shared by the hostile-input suites: small, self-contained (data URIs
// only, so they parse without any file system), and together they reach every
// section reader, extras, extensions and both containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

// A complete little document: every section, extras and extensions, a data URI buffer.
inline std::string full_document() {
    // The 48 buffer bytes are split by the two views into 36 + 12: accessor 0 takes 3 VEC3 floats,
    // 3 * 12 = 36, and the sparse accessor 1 takes one 4-byte index at offset 0 and one float at
    // offset 4 of the second view. Changing a count or type here means redoing that sum, otherwise
    // the ranges stop fitting.
    return R"({
  "asset": {"version": "2.0", "generator": "hostile", "extras": {"a": [1, 2.5, "x", null, true]}},
  "extensionsUsed": ["KHR_lights_punctual", "VENDOR_thing"],
  "scene": 0,
  "buffers": [{"byteLength": 48, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36, "byteOffset": 0, "target": 34962},
                  {"buffer": 0, "byteLength": 12, "byteOffset": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 1], "name": "pos"},
                {"componentType": 5126, "count": 3, "type": "SCALAR",
                 "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5125},
                            "values": {"bufferView": 1, "byteOffset": 4}}}],
  "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0}, "mode": 4, "material": 0,
              "targets": [{"POSITION": 0}]}], "weights": [0.5]}],
  "materials": [{"name": "m", "pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0.25, 1],
                 "baseColorTexture": {"index": 0}}, "emissiveFactor": [0.1, 0.2, 0.3],
                 "alphaMode": "MASK", "doubleSided": true,
                 "extensions": {"VENDOR_thing": {"k": {"deep": [1, {"x": -1}]}}}}],
  "textures": [{"sampler": 0, "source": 0}],
  "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 33071}],
  "images": [{"uri": "data:image/png;base64,iVBORw0KGgo=", "name": "img"}],
  "nodes": [{"name": "root", "children": [1], "translation": [1, 2, 3]},
            {"name": "leaf", "mesh": 0, "camera": 0, "skin": 0,
             "extensions": {"KHR_lights_punctual": {"light": 0}}},
            {"name": "joint", "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}],
  "skins": [{"joints": [2], "skeleton": 2}],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "translation"}}],
                  "samplers": [{"input": 1, "output": 0, "interpolation": "LINEAR"}]}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
  "scenes": [{"name": "s", "nodes": [0]}],
  "extensions": {"KHR_lights_punctual": {"lights": [{"type": "spot", "color": [1, 1, 1],
                 "spot": {"innerConeAngle": 0.1}}]}, "VENDOR_root": [1, 2, 3]},
  "extras": "root extras"
})";
}

// A GLB image: the JSON chunk names a buffer without uri (the BIN chunk) of 16 bytes.
inline std::vector<uint8_t> small_glb() {
    // The sizes must agree with the BIN chunk written below: 4 SCALAR floats are 16 bytes, which
    // is the view length, the buffer length and the chunk length.
    std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":16}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":16}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"SCALAR"}],)"
        R"("extras":{"glb":true}})";
    // GLB chunks have to end on a 4-byte boundary, and JSON ignores trailing spaces, so a text of
    // 161 bytes would grow to 164 without changing its meaning.
    while (json.size() % 4)
        json += ' ';
    std::vector<uint8_t> out;
    // Shifts the low byte out first, so the words are little-endian on any host, as GLB demands.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Taken after the padding, since the header's total counts the padded text: file header 12,
    // JSON chunk header 8, text, BIN chunk header 8, payload 16.
    uint32_t total = 12 + 8 + static_cast<uint32_t>(json.size()) + 8 + 16;
    u32(0x46546C67u);
    u32(2);
    u32(total);
    u32(static_cast<uint32_t>(json.size()));
    // Length comes before type in a chunk header, and the JSON chunk has to be the first one.
    u32(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    u32(16);
    u32(0x004E4942u);
    // Sixteen distinct values, already a multiple of four, so this chunk needs no padding.
    for (int i = 0; i < 16; ++i)
        out.push_back(static_cast<uint8_t>(i));
    return out;
}

} // namespace hostile
