// Typed setters build the stored entries of a hand-assembled model; every typed extension,
// read and written back, comes out unchanged.
#include <cstring>
#include <string>

#include "ext_test_util.h"

namespace {

// Serialises a model and copies the bytes into a string, so callers own the text and the writer's
// buffer is released here. A failed write is reported with EXPECT, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::string write_text(const qel_model& m) {
    qel_write_options w;
    qel_write_options_init(&w);
    // Compact output matters to the setter test, whose substring searches contain no whitespace.
    w.pretty_print = 0;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(qel_write_to_memory(&m, nullptr, &data, &size, &w), QEL_OK);
    std::string s(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    // Freed with the same options that allocated it, and only after the copy above.
    qel_write_free(data, &w);
    return s;
}

// A document using every typed extension (members given and absent).
const char* const kEveryExtension =
    "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"KHR_materials_variants\"],"
    "\"buffers\":[{\"byteLength\":64},{\"byteLength\":64,\"extensions\":"
    "{\"EXT_meshopt_compression\":{\"fallback\":true}}}],"
    "\"bufferViews\":[{\"buffer\":1,\"byteLength\":64,\"extensions\":{\"KHR_meshopt_compression\":"
    "{\"buffer\":0,\"byteLength\":30,\"byteStride\":8,\"count\":8,\"mode\":\"ATTRIBUTES\","
    "\"filter\":\"EXPONENTIAL\"}}},{\"buffer\":0,\"byteLength\":16}],"
    "\"accessors\":[{\"componentType\":5126,\"count\":2,\"type\":\"VEC3\"}],"
    "\"images\":[{\"uri\":\"a.png\"},{\"uri\":\"a.ktx2\"}],"
    "\"textures\":[{\"source\":0,\"extensions\":{\"KHR_texture_basisu\":{\"source\":1},"
    "\"EXT_texture_webp\":{\"source\":0}}}],"
    "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":"
    "{\"KHR_texture_transform\":{\"offset\":[0.5,0],\"rotation\":0.25,\"scale\":[2,2],"
    "\"texCoord\":1}}}},\"extensions\":{\"KHR_materials_clearcoat\":{\"clearcoatFactor\":0.5,"
    "\"clearcoatNormalTexture\":{\"index\":0,\"scale\":2}},\"KHR_materials_ior\":{\"ior\":1.4},"
    "\"KHR_materials_specular\":{},\"KHR_materials_volume\":{\"attenuationDistance\":3},"
    "\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,0,0]},\"KHR_materials_unlit\":{},"
    "\"KHR_materials_pbrSpecularGlossiness\":{\"glossinessFactor\":0.1},"
    "\"KHR_materials_emissive_strength\":{\"emissiveStrength\":3},"
    "\"KHR_materials_transmission\":{\"transmissionFactor\":1},"
    "\"KHR_materials_iridescence\":{\"iridescenceIor\":2},"
    "\"KHR_materials_anisotropy\":{\"anisotropyRotation\":1},"
    "\"KHR_materials_dispersion\":{\"dispersion\":0.5},"
    "\"KHR_materials_diffuse_transmission\":{\"diffuseTransmissionFactor\":0.5}}},{}],"
    "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"extensions\":{"
    "\"KHR_draco_mesh_compression\":{\"bufferView\":1,\"attributes\":{\"POSITION\":0}},"
    "\"KHR_materials_variants\":{\"mappings\":[{\"material\":1,\"variants\":[0],"
    "\"name\":\"m\"}]}}}]}],"
    "\"nodes\":[{\"mesh\":0,\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":"
    "{\"TRANSLATION\":0}}}}],"
    "\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"v\"}]}}}";

// Parses, writes, parses the result and writes again. The output is compared with the first
// written text, not with the literal, so the writer may order or format members in its own way as
// long as the result is stable.
TEST(TypedExtensionRoundTrip, EveryTypedExtensionIsWrittenBackUnchanged) {
    ExtDoc a(kEveryExtension);
    ASSERT_EQ(a.rc, QEL_OK) << qel_test_describe_errors(a.errors);
    const std::string first = write_text(a.model);
    ExtDoc b(first);
    ASSERT_EQ(b.rc, QEL_OK) << qel_test_describe_errors(b.errors);
    // Model equality catches data lost by the first write; the text comparison after it catches
    // output that changes from one write to the next.
    EXPECT_TRUE(qel_test_models_equal(a.model, b.model));
    EXPECT_EQ(write_text(b.model), first);
    // And the views read the same from both.
    qel_material_clearcoat ca, cb;
    // ASSERT on both getters, since the comparisons below would otherwise read unfilled views.
    ASSERT_EQ(qel_material_clearcoat_get(&a.model, &a.model.materials[0], nullptr, &ca), QEL_OK);
    ASSERT_EQ(qel_material_clearcoat_get(&b.model, &b.model.materials[0], nullptr, &cb), QEL_OK);
    EXPECT_EQ(cb.clearcoat_normal_texture.scale, 2.0);
    EXPECT_EQ(ca.clearcoat_factor, cb.clearcoat_factor);
}

// A hand-built model with one material, its texture and a node; the setters' entries go in.
struct HandModel {
    // The records live beside the model that will point at them, so after attach() the object must
    // stay where it is: a copy would still point into the original.
    qel_model model;
    qel_material material;
    qel_texture texture;
    qel_image image;
    qel_node node;
    qel_accessor accessor;
    // The constructor leaves these slots unfilled. attach() publishes all of them by count, so a
    // setter has to fill each one before the model is written.
    qel_extension material_ext[3];
    qel_extension texture_ext[1];
    qel_extension node_ext[1];
    HandModel() {
        // Zero is the base for each record; the assignments that follow cover only the fields
        // whose neutral value is not zero.
        memset(&model, 0, sizeof model);
        model.default_scene = -1;
        // Strings are a pointer and a length without the terminator, so "2.0" has length 3.
        model.asset.version = {"2.0", 3};
        memset(&material, 0, sizeof material);
        material.alpha_mode = {"OPAQUE", 6};
        material.alpha_cutoff = 0.5;
        material.pbr_metallic_roughness.base_color_factor[0] = 1;
        material.pbr_metallic_roughness.base_color_factor[1] = 1;
        material.pbr_metallic_roughness.base_color_factor[2] = 1;
        material.pbr_metallic_roughness.base_color_factor[3] = 1;
        material.pbr_metallic_roughness.metallic_factor = 1;
        material.pbr_metallic_roughness.roughness_factor = 1;
        // Index 0 would name the first texture, so an absent reference has to be -1 after the
        // memset.
        material.pbr_metallic_roughness.base_color_texture.index = -1;
        material.pbr_metallic_roughness.metallic_roughness_texture.index = -1;
        material.normal_texture.index = -1;
        material.normal_texture.scale = 1;
        material.occlusion_texture.index = -1;
        material.occlusion_texture.strength = 1;
        material.emissive_texture.index = -1;
        memset(&texture, 0, sizeof texture);
        texture.sampler = -1;
        texture.source = 0;
        memset(&image, 0, sizeof image);
        image.uri = {"a.png", 5};
        image.buffer_view = -1;
        memset(&node, 0, sizeof node);
        // The same rule for the node: a zero left in any of these would refer to element 0 of an
        // array.
        node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
        // The identity rotation is the quaternion (0, 0, 0, 1), so only the last component needs
        // setting.
        node.rotation[3] = 1;
        node.scale[0] = node.scale[1] = node.scale[2] = 1;
        // Steps of 5 reach elements 0, 5, 10 and 15, the diagonal of the 4x4 identity matrix.
        for (int i = 0; i < 4; ++i)
            node.matrix[i * 5] = 1;
        memset(&accessor, 0, sizeof accessor);
        accessor.buffer_view = -1;
        accessor.component_type = 5126;
        accessor.count = 1;
        accessor.type = QEL_TYPE_VEC3;
    }
    // The destructor body runs before the members are destroyed, so the attached records still
    // exist while the model is released.
    ~HandModel() { qel_model_free(&model); }
    // Links the member records into the model by address, one element per array. Call it once the
    // setters have filled the extension slots and before writing.
    void attach() {
        material.ext.extensions = material_ext;
        material.ext.extensions_count = 3;
        texture.ext.extensions = texture_ext;
        texture.ext.extensions_count = 1;
        node.ext.extensions = node_ext;
        node.ext.extensions_count = 1;
        model.materials = &material;
        model.materials_count = 1;
        model.textures = &texture;
        model.textures_count = 1;
        model.images = &image;
        model.images_count = 1;
        model.nodes = &node;
        model.nodes_count = 1;
        model.accessors = &accessor;
        model.accessors_count = 1;
    }
};

TEST(TypedExtensionSetters, EntriesReadBackThroughTheViews) {
    HandModel h;
    qel_material_clearcoat cc;
    memset(&cc, 0, sizeof cc);
    ExtDoc defaults(doc(""));
    qel_material dummy;
    memset(&dummy, 0, sizeof dummy);
    // A zeroed material carries no extension, so the getter succeeds and fills the view with
    // defaults. The test then changes only selected fields.
    ASSERT_EQ(qel_material_clearcoat_get(&defaults.model, &dummy, nullptr, &cc), QEL_OK);
    cc.clearcoat_factor = 0.75;
    cc.clearcoat_normal_texture.index = 0;
    cc.clearcoat_normal_texture.scale = 0.5;
    // Marks the transform as given. Its scale is not assigned here and is expected to read back as
    // 1.
    cc.clearcoat_normal_texture.transform.present = 1;
    cc.clearcoat_normal_texture.transform.rotation = 1.25;
    cc.clearcoat_normal_texture.transform.tex_coord = 1;
    ASSERT_EQ(qel_material_clearcoat_set(&h.model, &cc, &h.material_ext[0]), QEL_OK);
    qel_material_volume vo;
    // The view is not zeroed first, so its starting values come from this getter alone.
    ASSERT_EQ(qel_material_volume_get(&defaults.model, &dummy, nullptr, &vo), QEL_OK);
    // Changes one component of the default [1, 1, 1]; the text must then hold the whole array,
    // [1,0.5,1].
    vo.attenuation_color[1] = 0.5;
    ASSERT_EQ(qel_material_volume_set(&h.model, &vo, &h.material_ext[1]), QEL_OK);
    qel_material_unlit un = {1};
    ASSERT_EQ(qel_material_unlit_set(&h.model, &un, &h.material_ext[2]), QEL_OK);
    ASSERT_EQ(qel_texture_source_set(&h.model, "EXT_texture_webp", 0, &h.texture_ext[0]), QEL_OK);
    // An unsupported name is refused. The slot already holds the webp entry, and the read-back
    // below still expects it, so the refused call must leave it intact.
    EXPECT_EQ(qel_texture_source_set(&h.model, "EXT_texture_gif", 0, &h.texture_ext[0]),
              QEL_ERR_INVALID_VALUE);
    qel_str_int_pair attrs[] = {{{"TRANSLATION", 11}, 0}};
    ASSERT_EQ(qel_node_gpu_instancing_set(&h.model, attrs, 1, &h.node_ext[0]), QEL_OK);
    h.attach();

    const std::string text = write_text(h.model);
    // The closing brace is part of the match, so it also proves that volume members still at their
    // defaults are not written.
    EXPECT_NE(text.find("\"KHR_materials_volume\":{\"attenuationColor\":[1,0.5,1]}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"KHR_materials_unlit\":{}"), std::string::npos) << text;
    ExtDoc back(text);
    ASSERT_EQ(back.rc, QEL_OK) << qel_test_describe_errors(back.errors);
    qel_material_clearcoat rc;
    ASSERT_EQ(qel_material_clearcoat_get(&back.model, &back.model.materials[0], nullptr, &rc),
              QEL_OK);
    // Exact comparison works because 0.75, 0.5 and 1.25 have exact binary representations.
    EXPECT_EQ(rc.clearcoat_factor, 0.75);
    EXPECT_EQ(rc.clearcoat_normal_texture.index, 0);
    EXPECT_EQ(rc.clearcoat_normal_texture.scale, 0.5);
    EXPECT_EQ(rc.clearcoat_normal_texture.transform.rotation, 1.25);
    EXPECT_EQ(rc.clearcoat_normal_texture.transform.tex_coord, 1);
    EXPECT_EQ(rc.clearcoat_normal_texture.transform.scale[0], 1.0);
    qel_texture_sources s;
    ASSERT_EQ(qel_texture_sources_get(&back.model, &back.model.textures[0], nullptr, &s), QEL_OK);
    EXPECT_EQ(s.webp, 0);
    qel_mesh_gpu_instancing gi;
    ASSERT_EQ(qel_node_gpu_instancing_get(&back.model, &back.model.nodes[0], nullptr, &gi), QEL_OK);
    EXPECT_EQ(gi.translation, 0);
}

// Inspects the stored entries directly, without writing them, so a zeroed model is enough here.
TEST(TypedExtensionSetters, CompressionAndVariantEntries) {
    qel_model m;
    memset(&m, 0, sizeof m);
    qel_meshopt_compression mc;
    memset(&mc, 0, sizeof mc);
    // This flag selects the KHR name checked below.
    mc.khr = 1;
    mc.buffer = 0;
    mc.byte_length = 10;
    mc.byte_stride = 4;
    mc.count = 3;
    mc.mode = QEL_MESHOPT_INDICES;
    qel_extension e;
    ASSERT_EQ(qel_buffer_view_meshopt_set(&m, &mc, &e), QEL_OK);
    EXPECT_TRUE(qel_str_equals_cstr(e.name, "KHR_meshopt_compression"));
    const qel_value* mode = nullptr;
    // Visits each member instead of stopping at "mode", because the absence of "filter" and
    // "byteOffset", both left zero by the memset, is checked on the way.
    for (uint32_t i = 0; i < e.value.object_count; ++i) {
        if (qel_str_equals_cstr(e.value.object_data[i].key, "mode"))
            mode = &e.value.object_data[i].value;
        EXPECT_FALSE(qel_str_equals_cstr(e.value.object_data[i].key, "filter")); // default left out
        EXPECT_FALSE(qel_str_equals_cstr(e.value.object_data[i].key, "byteOffset"));
    }
    ASSERT_NE(mode, nullptr);
    // The enum value is stored as its JSON spelling, not as a number.
    EXPECT_TRUE(qel_str_equals_cstr(mode->string_val, "INDICES"));

    qel_str_int_pair attrs[] = {{{"POSITION", 8}, 0}, {{"NORMAL", 6}, 1}};
    // The same entry is overwritten by each following setter, so checks on one result must come
    // before the next call.
    ASSERT_EQ(qel_primitive_draco_set(&m, 2, attrs, 2, &e), QEL_OK);
    // Two members, the buffer view and the attributes object; both attribute pairs nest inside the
    // latter.
    EXPECT_EQ(e.value.object_count, 2u);
    const char* names[] = {"red", "blue"};
    ASSERT_EQ(qel_material_variants_set(&m, names, 2, &e), QEL_OK);
    // Guards the access to element 0 below, where the single member's array holds one item per
    // name.
    ASSERT_EQ(e.value.object_count, 1u);
    EXPECT_EQ(e.value.object_data[0].value.array_count, 2u);
    // A null view is reported as an invalid value.
    EXPECT_EQ(qel_material_clearcoat_set(&m, nullptr, &e), QEL_ERR_INVALID_VALUE);
    qel_model_free(&m);
}

} // namespace
