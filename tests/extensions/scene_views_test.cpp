// Views of the non-material extensions: variants, GPU instancing, image alternatives,
// meshopt and Draco parameters, and quantized attributes through the accessor readers.
#include <string>

#include "ext_test_util.h"

namespace {

// Two materials, three accessors, two buffer views over one 64-byte buffer.
std::string geometry(const std::string& more) {
    // The extra text is appended as further top-level members and must not start with a comma.
    // Tests rely on the counts here: accessor 3, material 2 and buffer view 2 are each the first
    // index out of range.
    return doc("\"buffers\":[{\"byteLength\":64}],\"bufferViews\":[{\"buffer\":0,"
               "\"byteLength\":32},{\"buffer\":0,\"byteOffset\":32,\"byteLength\":32}],"
               "\"accessors\":[{\"componentType\":5126,\"count\":2,\"type\":\"VEC3\"},"
               "{\"componentType\":5126,\"count\":2,\"type\":\"VEC4\"},{\"componentType\":5126,"
               "\"count\":2,\"type\":\"VEC3\"}],\"materials\":[{},{}]" +
               (more.empty() ? "" : "," + more));
}

std::string variants_doc(const std::string& mappings) {
    // The variants red, blue and green have indices 0 to 2. The single primitive has material 1 of
    // its own, which the tests expect back whenever no usable mapping applies. The argument is the
    // whole JSON value of mappings, so a test can also pass malformed entries.
    return geometry("\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"red\"},"
                    "{\"name\":\"blue\"},{\"name\":\"green\"}]}},\"meshes\":[{\"primitives\":[{"
                    "\"attributes\":{\"POSITION\":0},\"material\":1,\"extensions\":{"
                    "\"KHR_materials_variants\":{\"mappings\":" +
                    mappings + "}}}]}]");
}

TEST(MaterialVariantsView, RootListAndPrimitiveMappings) {
    // Variants 0 and 2 map to material 0 and variant 1 maps to material 1, which gives the 0, 1, 0
    // expected further down.
    ExtDoc d(variants_doc("[{\"material\":0,\"variants\":[0,2],\"name\":\"warm\"},"
                          "{\"material\":1,\"variants\":[1]}]"));
    ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
    qel_material_variants vs;
    ASSERT_EQ(qel_material_variants_get(&d.model, &d.errors, &vs), QEL_OK);
    ASSERT_EQ(vs.variants_count, 3u);
    EXPECT_TRUE(qel_str_equals_cstr(qel_material_variant_name(&vs, 1), "blue"));
    // Index 3 is one past the last variant and yields an empty name instead of a failure code.
    EXPECT_EQ(qel_material_variant_name(&vs, 3).len, 0u);

    const qel_primitive* p = &d.model.meshes[0].primitives[0];
    ASSERT_EQ(qel_primitive_variant_mappings_count(&d.model, p), 2u);
    qel_variant_mapping m;
    ASSERT_EQ(qel_primitive_variant_mapping_get(&d.model, p, 0, &d.errors, &m), QEL_OK);
    EXPECT_EQ(m.material, 0);
    ASSERT_EQ(m.variants_count, 2u);
    // The variant list is handed out as JSON values, so each index is read through int_val; the
    // second element of [0,2] is 2.
    EXPECT_EQ(m.variants[1].int_val, 2);
    EXPECT_TRUE(qel_str_equals_cstr(m.name, "warm"));
    // With two mappings, index 2 is the first invalid one.
    EXPECT_EQ(qel_primitive_variant_mapping_get(&d.model, p, 2, &d.errors, &m),
              QEL_ERR_INVALID_INDEX);

    const int32_t want[3] = {0, 1, 0};
    for (uint32_t v = 0; v < 3; ++v) {
        // Starting from -2, which is neither a material index nor the -1 used for none, makes an
        // output that was left unwritten fail the comparison.
        int32_t mat = -2;
        ASSERT_EQ(qel_primitive_variant_material(&d.model, p, v, &d.errors, &mat), QEL_OK);
        EXPECT_EQ(mat, want[v]) << "variant " << v;
    }
    int32_t mat = -2;
    // A variant past the list is an error, yet the output is still filled in, so a caller that
    // ignores the code gets a usable material. The error stack may be null.
    EXPECT_EQ(qel_primitive_variant_material(&d.model, p, 3, nullptr, &mat), QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(mat, 1); // the primitive's own material
}

// Each row holds one faulty mapping. The expected paths stop at the member name and carry no array
// position, and a material given as the string "0" is reported as an invalid index, not as a type
// mismatch.
TEST(MaterialVariantsView, MalformedMappingsAreReported) {
    struct Row {
        const char* name;
        const char* mappings;
        qel_error_code code;
        const char* path;
    } rows[] = {
        {"material beyond the materials", "[{\"material\":2,\"variants\":[0]}]",
         QEL_ERR_INVALID_INDEX, "/primitive/extensions/KHR_materials_variants/mappings/material"},
        {"variant beyond the list", "[{\"material\":0,\"variants\":[3]}]", QEL_ERR_INVALID_INDEX,
         "/primitive/extensions/KHR_materials_variants/mappings/variants"},
        {"variants missing", "[{\"material\":0}]", QEL_ERR_JSON_MISSING_FIELD,
         "/primitive/extensions/KHR_materials_variants/mappings/variants"},
        {"material of the wrong kind", "[{\"material\":\"0\",\"variants\":[0]}]",
         QEL_ERR_INVALID_INDEX, "/primitive/extensions/KHR_materials_variants/mappings/material"},
        {"mapping not an object", "[7]", QEL_ERR_JSON_TYPE_MISMATCH,
         "/primitive/extensions/KHR_materials_variants/mappings"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ExtDoc d(variants_doc(r.mappings));
        // The parse itself succeeds with a malformed mapping; the fault comes to light when the
        // view is asked for.
        ASSERT_EQ(d.rc, QEL_OK);
        const qel_primitive* p = &d.model.meshes[0].primitives[0];
        qel_variant_mapping m;
        EXPECT_EQ(qel_primitive_variant_mapping_get(&d.model, p, 0, &d.errors, &m), r.code);
        ASSERT_GE(d.errors.count, 1u);
        EXPECT_STREQ(d.errors.entries[0].json_path, r.path);
        // The document has materials 0 and 1, so whatever the failed call leaves here, it must not
        // be an index past them. A negative value passes.
        EXPECT_LT(m.material, 2);
        // A malformed mapping is never used to pick a material.
        int32_t mat = -2;
        // The lookup succeeds in spite of the bad mapping and falls back to the primitive's
        // material 1. Using the first row's mapping would give 2 instead.
        EXPECT_EQ(qel_primitive_variant_material(&d.model, p, 0, nullptr, &mat), QEL_OK);
        EXPECT_EQ(mat, 1);
    }
}

TEST(MaterialVariantsView, RootVariantWithoutNameIsReported) {
    // The first variant is well formed and the second lacks its name. One bad entry withholds the
    // whole list, so the count below is 0 and not 1.
    ExtDoc d(
        doc("\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"a\"},{}]}}"));
    qel_material_variants vs;
    EXPECT_EQ(qel_material_variants_get(&d.model, &d.errors, &vs), QEL_ERR_JSON_MISSING_FIELD);
    EXPECT_EQ(vs.variants_count, 0u);
    ExtDoc none(doc(""));
    // A document without the extension is not an error: the call returns QEL_OK and present tells
    // the two cases apart.
    EXPECT_EQ(qel_material_variants_get(&none.model, nullptr, &vs), QEL_OK);
    EXPECT_EQ(vs.present, 0);
}

std::string instancing_doc(const std::string& attributes) {
    // The argument is the JSON value of attributes, so a test can pass an array in place of an
    // object. The second node has no extension and serves the absent case.
    return geometry("\"nodes\":[{\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":" +
                    attributes + "}}},{}]");
}

TEST(GpuInstancingView, AttributesAreCheckedAndBrokenOut) {
    // TRANSLATION, ROTATION and SCALE are broken out into fields of their own, while the custom
    // _ID is found through the attribute list, which holds all four in document order. Two
    // attributes may name the same accessor, as TRANSLATION and _ID do here.
    ExtDoc d(instancing_doc("{\"TRANSLATION\":0,\"ROTATION\":1,\"SCALE\":2,\"_ID\":0}"));
    ASSERT_EQ(d.rc, QEL_OK);
    qel_mesh_gpu_instancing gi;
    ASSERT_EQ(qel_node_gpu_instancing_get(&d.model, &d.model.nodes[0], &d.errors, &gi), QEL_OK);
    EXPECT_EQ(gi.present, 1);
    EXPECT_EQ(gi.translation, 0);
    EXPECT_EQ(gi.rotation, 1);
    EXPECT_EQ(gi.scale, 2);
    ASSERT_EQ(gi.attributes_count, 4u);
    EXPECT_TRUE(qel_str_equals_cstr(gi.attributes[3].key, "_ID"));
    // gi still holds the first node's values, so the checks after this call also show that the
    // view is reset when the extension is absent.
    ASSERT_EQ(qel_node_gpu_instancing_get(&d.model, &d.model.nodes[1], &d.errors, &gi), QEL_OK);
    EXPECT_EQ(gi.present, 0);
    EXPECT_EQ(gi.translation, -1);

    // In turn: accessor 3 where the last is 2, a negative index, an index given as a string, and
    // an array where an object is needed.
    for (const char* bad :
         {"{\"TRANSLATION\":3}", "{\"SCALE\":-1}", "{\"ROTATION\":\"1\"}", "[]"}) {
        SCOPED_TRACE(bad);
        ExtDoc b(instancing_doc(bad));
        // The kinds of fault differ, so no particular code is asked for. What they share is that
        // the view comes back empty, with no count and every index at -1, and that one error is
        // recorded.
        EXPECT_NE(qel_node_gpu_instancing_get(&b.model, &b.model.nodes[0], &b.errors, &gi), QEL_OK);
        EXPECT_EQ(gi.attributes_count, 0u);
        EXPECT_EQ(gi.translation, -1);
        EXPECT_EQ(gi.scale, -1);
        EXPECT_EQ(gi.rotation, -1);
        ASSERT_EQ(b.errors.count, 1u);
        // The path ends at attributes and does not name the attribute at fault.
        EXPECT_STREQ(b.errors.entries[0].json_path,
                     "/node/extensions/EXT_mesh_gpu_instancing/attributes");
    }
}

TEST(TextureSourcesView, EachAlternativeIsCheckedAgainstTheImages) {
    // There are three images, so sources 1 and 2 are valid and 3 is one past the end. The DDS
    // entry is present but has no source.
    ExtDoc d(
        doc("\"images\":[{\"uri\":\"a.png\"},{\"uri\":\"a.ktx2\"},{\"uri\":\"a.webp\"}],"
            "\"textures\":[{\"source\":0,\"extensions\":{\"KHR_texture_basisu\":{\"source\":1},"
            "\"EXT_texture_webp\":{\"source\":2},\"EXT_texture_avif\":{\"source\":3},"
            "\"MSFT_texture_dds\":{}}},{}]"));
    ASSERT_EQ(d.rc, QEL_OK);
    qel_texture_sources s;
    // The call fails because of the AVIF source but still fills in the alternatives that passed.
    // This differs from the instancing view, where one bad attribute empties everything.
    EXPECT_EQ(qel_texture_sources_get(&d.model, &d.model.textures[0], &d.errors, &s),
              QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(s.basisu, 1);
    EXPECT_EQ(s.webp, 2);
    EXPECT_EQ(s.avif, -1); // out of range: never handed out
    EXPECT_EQ(s.dds, -1);
    // The single entry belongs to AVIF: a DDS extension without a source reads as -1 and adds no
    // error.
    ASSERT_EQ(d.errors.count, 1u);
    EXPECT_STREQ(d.errors.entries[0].json_path, "/texture/extensions/EXT_texture_avif/source");
    // The second texture has no extensions, which is valid. The -1 values below must replace the 1
    // and 2 left in s by the first call.
    ASSERT_EQ(qel_texture_sources_get(&d.model, &d.model.textures[1], &d.errors, &s), QEL_OK);
    EXPECT_EQ(s.basisu, -1);
    EXPECT_EQ(s.webp, -1);
}

std::string meshopt_doc(const std::string& ext) {
    // Buffer 1 is marked as the fallback and is the one the view itself points to; the extension
    // points to buffer 0. The argument includes the extension's own name, so a test can choose
    // between the EXT and KHR forms.
    return doc("\"buffers\":[{\"byteLength\":100},{\"byteLength\":400,\"extensions\":{"
               "\"EXT_meshopt_compression\":{\"fallback\":true}}}],\"bufferViews\":[{\"buffer\":1,"
               "\"byteLength\":400,\"byteStride\":16,\"extensions\":{" +
               ext + "}}]");
}

TEST(MeshoptView, EveryMemberGivenAndDefaults) {
    // The numbers agree with the document: 25 elements of 16 bytes make the view's 400 bytes, and
    // 90 bytes from offset 4 end at 94, within the 100 of buffer 0.
    ExtDoc d(meshopt_doc("\"EXT_meshopt_compression\":{\"buffer\":0,\"byteOffset\":4,"
                         "\"byteLength\":90,\"byteStride\":16,\"count\":25,\"mode\":\"ATTRIBUTES\","
                         "\"filter\":\"OCTAHEDRAL\"}"));
    ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
    qel_meshopt_compression mc;
    ASSERT_EQ(qel_buffer_view_meshopt_get(&d.model, &d.model.buffer_views[0], &d.errors, &mc),
              QEL_OK);
    EXPECT_EQ(mc.present, 1);
    EXPECT_EQ(mc.khr, 0);
    EXPECT_EQ(mc.buffer, 0);
    EXPECT_EQ(mc.byte_offset, 4u);
    EXPECT_EQ(mc.byte_length, 90u);
    EXPECT_EQ(mc.byte_stride, 16u);
    EXPECT_EQ(mc.count, 25u);
    EXPECT_EQ(mc.mode, QEL_MESHOPT_ATTRIBUTES);
    EXPECT_EQ(mc.filter, QEL_MESHOPT_FILTER_OCTAHEDRAL);
    // The fallback mark is read from the buffer's own extension object, so it holds for buffer 1
    // and not for buffer 0, which the compressed data refers to.
    EXPECT_TRUE(qel_buffer_is_meshopt_fallback(&d.model, &d.model.buffers[1]));
    EXPECT_FALSE(qel_buffer_is_meshopt_fallback(&d.model, &d.model.buffers[0]));

    // The KHR name sets khr and allows the COLOR filter, which the EXT form refuses in the next
    // test. The byteOffset is left out here and must read as 0.
    ExtDoc k(
        meshopt_doc("\"KHR_meshopt_compression\":{\"buffer\":0,\"byteLength\":9,"
                    "\"byteStride\":4,\"count\":3,\"mode\":\"TRIANGLES\",\"filter\":\"COLOR\"}"));
    ASSERT_EQ(qel_buffer_view_meshopt_get(&k.model, &k.model.buffer_views[0], &k.errors, &mc),
              QEL_OK);
    EXPECT_EQ(mc.khr, 1);
    EXPECT_EQ(mc.byte_offset, 0u);
    EXPECT_EQ(mc.mode, QEL_MESHOPT_TRIANGLES);
    EXPECT_EQ(mc.filter, QEL_MESHOPT_FILTER_COLOR);
}

// Each row is meant to break one member, so that exactly one error is recorded and its path can be
// checked. The COLOR row is at fault because of the extension name it stands under, not because
// the filter is unknown.
TEST(MeshoptView, MalformedMembersAreReported) {
    struct Row {
        const char* name;
        const char* ext;
        qel_error_code code;
        const char* path;
    } rows[] = {
        {"buffer out of range",
         "\"EXT_meshopt_compression\":{\"buffer\":2,\"byteLength\":9,\"byteStride\":4,"
         "\"count\":3,\"mode\":\"INDICES\"}",
         QEL_ERR_INVALID_INDEX, "/bufferView/extensions/EXT_meshopt_compression/buffer"},
        {"stride above 256",
         "\"EXT_meshopt_compression\":{\"buffer\":0,\"byteLength\":9,\"byteStride\":260,"
         "\"count\":3,\"mode\":\"INDICES\"}",
         QEL_ERR_INVALID_VALUE, "/bufferView/extensions/EXT_meshopt_compression/byteStride"},
        {"unknown mode",
         "\"EXT_meshopt_compression\":{\"buffer\":0,\"byteLength\":9,\"byteStride\":4,"
         "\"count\":3,\"mode\":\"STRIPS\"}",
         QEL_ERR_INVALID_VALUE, "/bufferView/extensions/EXT_meshopt_compression/mode"},
        {"COLOR filter outside KHR",
         "\"EXT_meshopt_compression\":{\"buffer\":0,\"byteLength\":9,\"byteStride\":4,"
         "\"count\":3,\"mode\":\"ATTRIBUTES\",\"filter\":\"COLOR\"}",
         QEL_ERR_INVALID_VALUE, "/bufferView/extensions/EXT_meshopt_compression/filter"},
        {"count missing",
         "\"KHR_meshopt_compression\":{\"buffer\":0,\"byteLength\":9,\"byteStride\":4,"
         "\"mode\":\"ATTRIBUTES\"}",
         QEL_ERR_JSON_MISSING_FIELD, "/bufferView/extensions/KHR_meshopt_compression/count"},
        {"negative offset",
         "\"KHR_meshopt_compression\":{\"buffer\":0,\"byteOffset\":-4,\"byteLength\":9,"
         "\"byteStride\":4,\"count\":3,\"mode\":\"ATTRIBUTES\"}",
         QEL_ERR_INVALID_VALUE, "/bufferView/extensions/KHR_meshopt_compression/byteOffset"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ExtDoc d(meshopt_doc(r.ext));
        // Parsing accepts all of these documents; the members are checked when the view is read.
        ASSERT_EQ(d.rc, QEL_OK);
        qel_meshopt_compression mc;
        EXPECT_EQ(qel_buffer_view_meshopt_get(&d.model, &d.model.buffer_views[0], &d.errors, &mc),
                  r.code);
        ASSERT_EQ(d.errors.count, 1u) << qel_test_describe_errors(d.errors);
        // The path repeats the extension name found in the document, so the EXT and KHR rows
        // expect different paths.
        EXPECT_STREQ(d.errors.entries[0].json_path, r.path);
        // Two buffers exist, so a failed call must not leave an index of 2 or more. This matters
        // most for the first row, which asks for buffer 2.
        EXPECT_LT(mc.buffer, 2);
    }
}

std::string draco_doc(const std::string& ext) {
    // The argument is the complete extension object. The first primitive carries it and the second
    // does not, which gives the present and absent cases in one mesh.
    return geometry("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},"
                    "\"extensions\":{\"KHR_draco_mesh_compression\":" +
                    ext + "}},{\"attributes\":{\"POSITION\":0}}]}]");
}

TEST(DracoView, ParametersAreReadAndChecked) {
    // Attributes keep their document order, so NORMAL is entry 1, and its number is read from the
    // JSON value beside the key.
    ExtDoc d(draco_doc("{\"bufferView\":1,\"attributes\":{\"POSITION\":0,\"NORMAL\":1}}"));
    ASSERT_EQ(d.rc, QEL_OK);
    qel_draco_compression dc;
    ASSERT_EQ(qel_primitive_draco_get(&d.model, &d.model.meshes[0].primitives[0], &d.errors, &dc),
              QEL_OK);
    EXPECT_EQ(dc.present, 1);
    EXPECT_EQ(dc.buffer_view, 1);
    ASSERT_EQ(dc.attributes_count, 2u);
    EXPECT_TRUE(qel_str_equals_cstr(dc.attributes[1].key, "NORMAL"));
    EXPECT_EQ(dc.attributes[1].value.int_val, 1);
    // The same struct is reused, so present must go back from 1 to 0 for the plain primitive.
    ASSERT_EQ(qel_primitive_draco_get(&d.model, &d.model.meshes[0].primitives[1], &d.errors, &dc),
              QEL_OK);
    EXPECT_EQ(dc.present, 0);

    // A bufferView of 2 is an invalid index, since the document has views 0 and 1, whereas a
    // negative attribute number is an invalid value. Both members are required: leaving out either
    // one gives a missing field error with that member's path.
    struct Row {
        const char* ext;
        qel_error_code code;
        const char* path;
    } rows[] = {
        {"{\"bufferView\":2,\"attributes\":{}}", QEL_ERR_INVALID_INDEX,
         "/primitive/extensions/KHR_draco_mesh_compression/bufferView"},
        {"{\"attributes\":{}}", QEL_ERR_JSON_MISSING_FIELD,
         "/primitive/extensions/KHR_draco_mesh_compression/bufferView"},
        {"{\"bufferView\":0,\"attributes\":{\"POSITION\":-1}}", QEL_ERR_INVALID_VALUE,
         "/primitive/extensions/KHR_draco_mesh_compression/attributes"},
        {"{\"bufferView\":0,\"attributes\":[0]}", QEL_ERR_JSON_TYPE_MISMATCH,
         "/primitive/extensions/KHR_draco_mesh_compression/attributes"},
        {"{\"bufferView\":0}", QEL_ERR_JSON_MISSING_FIELD,
         "/primitive/extensions/KHR_draco_mesh_compression/attributes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ext);
        ExtDoc b(draco_doc(r.ext));
        EXPECT_EQ(
            qel_primitive_draco_get(&b.model, &b.model.meshes[0].primitives[0], &b.errors, &dc),
            r.code);
        ASSERT_EQ(b.errors.count, 1u);
        EXPECT_STREQ(b.errors.entries[0].json_path, r.path);
        // Checked for every row, including those where bufferView is valid: the result must stay
        // below the number of buffer views whatever went wrong.
        EXPECT_LT(dc.buffer_view, 2);
    }
}

// KHR_mesh_quantization adds no members: quantized attribute types read through the plain
// accessor readers, normalised or not as the accessor says.
TEST(MeshQuantization, QuantizedAttributesReadWithTheirNormalisation) {
    // Bytes: int16 positions (1, -2, 3) and (32767, 0, -32767), padded to 8 bytes each, then
    // normalised uint8 texture coordinates (255, 0) and (51, 102).
    const std::string data = "data:application/octet-stream;base64,AQD+/wMAAAD/fwAAAYAAAP8AM2Y=";
    // Accessors 0 and 1 read the same 16 bytes, one plain and one normalised. Each position takes
    // 6 bytes, so the stride of 8 is needed to step over the padding. The texture coordinates fill
    // the last 4 of the 20 bytes.
    ExtDoc d(doc("\"extensionsRequired\":[\"KHR_mesh_quantization\"],"
                 "\"extensionsUsed\":[\"KHR_mesh_quantization\"],\"buffers\":[{\"byteLength\":20,"
                 "\"uri\":\"" +
                 data +
                 "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":16,\"byteStride\":8},"
                 "{\"buffer\":0,\"byteOffset\":16,\"byteLength\":4}],\"accessors\":["
                 "{\"bufferView\":0,\"componentType\":5122,\"count\":2,\"type\":\"VEC3\"},"
                 "{\"bufferView\":0,\"componentType\":5122,\"normalized\":true,\"count\":2,"
                 "\"type\":\"VEC3\"},{\"bufferView\":1,\"componentType\":5121,\"normalized\":true,"
                 "\"count\":2,\"type\":\"VEC2\"}]"));
    ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
    // The extension is listed as required, so it must count as served even though it has no view
    // of its own.
    EXPECT_EQ(qel_unsupported_required_extensions(&d.model, 0, nullptr, 0), 0u);
    float v[3];
    // Without normalisation the integers are converted as they are, so the first position reads 1,
    // -2, 3.
    ASSERT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[0], 0, v, 3), QEL_OK);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 3.0f);
    // The second position is divided by the int16 maximum: 32767 / 32767 is 1 and -32767 / 32767
    // is -1, both exact, so plain equality works.
    ASSERT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[1], 1, v, 3), QEL_OK);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], -1.0f);
    // Unsigned bytes are divided by 255: 51 / 255 is 0.2 and 102 / 255 is 0.4. Neither has an
    // exact binary form, hence the tolerant comparison. A VEC2 has two components, so room for two
    // floats is enough.
    ASSERT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[2], 1, v, 2), QEL_OK);
    EXPECT_FLOAT_EQ(v[0], 0.2f);
    EXPECT_FLOAT_EQ(v[1], 0.4f);
}

} // namespace
