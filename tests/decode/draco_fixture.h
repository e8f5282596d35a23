// The Draco fixture generator: a small grid mesh (positions, normals, texture coordinates,
// indices) encoded with libdraco's encoder and wrapped into a glTF document whose only
// buffer is a data URI. Shared by the decoding tests, the fuzz seed writer and the
// benchmarks, so that fixtures always match the linked encoder.
#pragma once

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/base64_text.h"

namespace draco_fixture {

// The uncompressed source, in the order the document's accessors list it.
struct grid {
    std::vector<float> positions; // 3 per point
    std::vector<float> normals;   // 3 per point
    std::vector<float> uvs;       // 2 per point
    std::vector<uint32_t> indices;
    uint32_t points() const { return static_cast<uint32_t>(positions.size() / 3); }
};

inline grid make_grid(uint32_t n) {
    grid g;
    for (uint32_t y = 0; y <= n; ++y) {
        for (uint32_t x = 0; x <= n; ++x) {
            const float u = static_cast<float>(x) / n, v = static_cast<float>(y) / n;
            g.positions.insert(g.positions.end(), {u, v, 0.25f * u * v});
            g.normals.insert(g.normals.end(), {0.0f, 0.6f, 0.8f});
            g.uvs.insert(g.uvs.end(), {u, 1.0f - v});
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

inline int add_attribute(draco::Mesh* mesh, draco::GeometryAttribute::Type type, int comps,
                         const std::vector<float>& values) {
    draco::GeometryAttribute ga;
    ga.Init(type, nullptr, static_cast<uint8_t>(comps), draco::DT_FLOAT32, false,
            sizeof(float) * comps, 0);
    const int id = mesh->AddAttribute(ga, true, mesh->num_points());
    for (uint32_t i = 0; i < mesh->num_points(); ++i)
        mesh->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), &values[i * comps]);
    return id;
}

// The Draco stream of the grid (sequential connectivity keeps the face order) and the
// unique ids of its three attributes.
inline std::vector<uint8_t> encode(const grid& g, int ids[3], bool edgebreaker = false) {
    draco::Mesh mesh;
    mesh.set_num_points(g.points());
    ids[0] = add_attribute(&mesh, draco::GeometryAttribute::POSITION, 3, g.positions);
    ids[1] = add_attribute(&mesh, draco::GeometryAttribute::NORMAL, 3, g.normals);
    ids[2] = add_attribute(&mesh, draco::GeometryAttribute::TEX_COORD, 2, g.uvs);
    for (size_t f = 0; f < g.indices.size(); f += 3) {
        draco::Mesh::Face face;
        for (int k = 0; k < 3; ++k)
            face[k] = draco::PointIndex(g.indices[f + k]);
        mesh.AddFace(face);
    }
    for (int k = 0; k < 3; ++k)
        ids[k] = static_cast<int>(mesh.attribute(ids[k])->unique_id());
    draco::Encoder enc;
    enc.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    enc.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    enc.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
    enc.SetEncodingMethod(edgebreaker ? draco::MESH_EDGEBREAKER_ENCODING
                                      : draco::MESH_SEQUENTIAL_ENCODING);
    draco::EncoderBuffer out;
    if (!enc.EncodeMeshToBuffer(mesh, &out).ok()) return {};
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

using qel_test::base64;

// The glTF text of a Draco-compressed grid. `view_length` overrides the buffer view's
// byteLength (0: the stream's length); `position_count` the POSITION accessor's count.
inline std::string document(const std::vector<uint8_t>& stream, const int ids[3], const grid& g,
                            uint64_t view_length = 0, uint64_t position_count = 0) {
    const std::string n = std::to_string(g.points());
    const std::string pc = position_count ? std::to_string(position_count) : n;
    const std::string len = std::to_string(stream.size());
    const std::string vlen = view_length ? std::to_string(view_length) : len;
    const bool wide = g.points() > 65535;
    return "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"KHR_draco_mesh_compression\"],"
           "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"],"
           "\"buffers\":[{\"byteLength\":" +
           len + ",\"uri\":\"data:application/octet-stream;base64," + base64(stream) +
           "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":" + vlen +
           "}],\"accessors\":[{\"componentType\":5126,\"count\":" + pc +
           ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0.25]},{\"componentType\":5126,"
           "\"count\":" +
           n + ",\"type\":\"VEC3\"},{\"componentType\":5126,\"count\":" + n +
           ",\"type\":\"VEC2\"},{\"componentType\":" + (wide ? "5125" : "5123") +
           ",\"count\":" + std::to_string(g.indices.size()) +
           ",\"type\":\"SCALAR\"}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,"
           "\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3,\"extensions\":{"
           "\"KHR_draco_mesh_compression\":{\"bufferView\":0,\"attributes\":{\"POSITION\":" +
           std::to_string(ids[0]) + ",\"NORMAL\":" + std::to_string(ids[1]) +
           ",\"TEXCOORD_0\":" + std::to_string(ids[2]) +
           "}}}}]}],\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
}

} // namespace draco_fixture
