// The streaming writer grows its element arrays by doubling and moves each element
// in; the delivered text must still be byte for byte what model output writes for
// the same elements, across many growths of several arrays fed interleaved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_test_util.h"

namespace {

// Writes one set of nodes, materials and lights in two ways and compares the texts: first as a
// whole model through qel_write_to_memory, then element by element through a qel_writer with the
// same options. The callback replaces the string instead of appending, so it keeps only the last
// delivery and the full text has to arrive in one call.
int32_t keep_text(const uint8_t* data, uint64_t size, void* ud) {
    static_cast<std::string*>(ud)->assign(reinterpret_cast<const char*>(data), size);
    return 1;
}

TEST(StreamMatchesModelOutput, ManyInterleavedElements) {
    // The node loop also feeds the other two arrays, so neither of them may have more elements
    // than there are nodes.
    const uint32_t kNodes = 1000, kMaterials = 37, kLights = 9;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kNodes; ++i)
        names.push_back("node" + std::to_string(i));
    // The nodes borrow their name pointers, so names is complete before this point; a later
    // push_back could move the strings.
    std::vector<qel_node> nodes(kNodes);
    for (uint32_t i = 0; i < kNodes; ++i) {
        qel_node& n = nodes[i];
        std::memset(&n, 0, sizeof n);
        n.name = qel_str{names[i].c_str(), static_cast<uint32_t>(names[i].size())};
        // Zero is a valid index, so -1 marks each reference as absent.
        n.camera = n.skin = n.mesh = n.emitter = -1;
        n.light = i < kLights ? static_cast<int32_t>(i) : -1;
        n.rotation[3] = 1;
        n.scale[0] = n.scale[1] = n.scale[2] = 1;
        n.translation[0] = i * 0.1;
        // Steps through 0, 5, 10 and 15, the diagonal of a 4x4 identity matrix.
        for (int k = 0; k < 16; k += 5)
            n.matrix[k] = 1;
    }
    std::vector<qel_material> materials(kMaterials);
    std::vector<qel_light> lights(kLights);
    qel_model model;
    std::memset(&model, 0, sizeof model);
    model.default_scene = -1;
    model.asset.version = qel_str{"2.0", 3};
    // Records as a parse of an empty element gives them, then a name.
    {
        std::string doc = R"({"asset":{"version":"2.0"},"materials":[)";
        for (uint32_t i = 0; i < kMaterials; ++i)
            doc += (i ? ",{}" : "{}");
        doc += R"(],"extensions":{"KHR_lights_punctual":{"lights":[)";
        for (uint32_t i = 0; i < kLights; ++i)
            doc += (i ? "," : "") + std::string(R"({"type":"point"})");
        doc += "]}}}";
        // The records copied out below are shallow, so pointers in them still lead into this
        // model's storage. Both writes stay inside this block for that reason.
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, doc), QEL_OK);
        for (uint32_t i = 0; i < kMaterials; ++i)
            materials[i] = pm.model.materials[i];
        for (uint32_t i = 0; i < kLights; ++i)
            lights[i] = pm.model.lights[i];
        for (auto& m : materials)
            m.name = qel_str{"m", 1};
        for (auto& l : lights)
            l.name = qel_str{"l", 1};
        model.nodes = nodes.data();
        model.nodes_count = kNodes;
        model.materials = materials.data();
        model.materials_count = kMaterials;
        model.lights = lights.data();
        model.lights_count = kLights;

        qel_write_options o;
        qel_write_options_init(&o);
        o.pretty_print = 0;
        uint8_t* data = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(qel_write_to_memory(&model, nullptr, &data, &size, &o), QEL_OK);
        // Copied out because the buffer is freed on the next line.
        const std::string expected(reinterpret_cast<const char*>(data), size);
        qel_write_free(data, &o);

        std::string streamed;
        qel_writer* w = qel_writer_create(keep_text, &streamed, &o);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(qel_writer_begin(w, &model.asset), QEL_OK);
        // Interleaved, so that every array grows while the others do.
        for (uint32_t i = 0; i < kNodes; ++i) {
            ASSERT_EQ(qel_writer_add_node(w, &nodes[i]), QEL_OK);
            // In the first round the node comes before the material and the light, so the arrays
            // are first used in the order in which model output writes them.
            if (i < kMaterials) {
                ASSERT_EQ(qel_writer_add_material(w, &materials[i]), QEL_OK);
            }
            if (i < kLights) {
                ASSERT_EQ(qel_writer_add_light(w, &lights[i]), QEL_OK);
            }
        }
        ASSERT_EQ(qel_writer_end(w), QEL_OK);
        qel_writer_destroy(w);
        EXPECT_EQ(streamed.size(), expected.size());
        // A plain truth check with the first 300 characters keeps a failure from printing both
        // full texts.
        EXPECT_TRUE(streamed == expected) << streamed.substr(0, 300) << "\n"
                                          << expected.substr(0, 300);
    }
}

} // namespace
