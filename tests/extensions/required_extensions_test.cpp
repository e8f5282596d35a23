// Required extensions: the listing of what qel cannot serve and the parse option.
#include <string>
#include <vector>

#include "ext_test_util.h"
#include "qel.hpp"

namespace {

// The argument is pasted between the brackets as raw JSON, so the caller supplies the quotes round
// each name and the commas between names.
std::string required(const std::string& names) {
    return doc("\"extensionsRequired\":[" + names + "]");
}

// Draco and meshopt count as served with flags 0 and are listed under QEL_REQUIRE_NO_DECODING,
// which leaves KHR_lights_punctual served. The last row shows that a name must match in full and
// in case: a trailing X or a lower-case khr makes it unsupported.
TEST(RequiredExtensions, ListsWhatQelCannotServeInDocumentOrder) {
    struct Row {
        const char* names;
        uint32_t flags;
        std::vector<std::string> want;
    } rows[] = {
        {"", 0, {}},
        {"\"KHR_materials_clearcoat\",\"KHR_texture_transform\",\"KHR_mesh_quantization\"", 0, {}},
        {"\"EXT_foo\",\"KHR_materials_unlit\",\"KHR_bar\"", 0, {"EXT_foo", "KHR_bar"}},
        {"\"KHR_draco_mesh_compression\",\"EXT_meshopt_compression\"", 0, {}},
        {"\"KHR_draco_mesh_compression\",\"EXT_meshopt_compression\",\"KHR_lights_punctual\"",
         QEL_REQUIRE_NO_DECODING,
         {"KHR_draco_mesh_compression", "EXT_meshopt_compression"}},
        {"\"KHR_materials_clearcoatX\",\"khr_materials_unlit\"",
         0,
         {"KHR_materials_clearcoatX", "khr_materials_unlit"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.names);
        ExtDoc d(required(r.names));
        ASSERT_EQ(d.rc, QEL_OK);
        // No row expects more than two names; a row with over four would need a larger array,
        // because the loop below reads out[i] up to n.
        qel_str out[4];
        const uint32_t n = qel_unsupported_required_extensions(&d.model, r.flags, out, 4);
        // This has to stop the test on a mismatch, since n then indexes both out and r.want.
        ASSERT_EQ(n, r.want.size());
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_TRUE(qel_str_equals_cstr(out[i], r.want[i].c_str()));
        // A short (or absent) output array still gives the full count.
        EXPECT_EQ(qel_unsupported_required_extensions(&d.model, r.flags, nullptr, 0), n);
    }
    EXPECT_EQ(qel_unsupported_required_extensions(nullptr, 0, nullptr, 0), 0u);
}

TEST(RequiredExtensions, ParseOptionFailsWithOneEntryPerName) {
    qel_parse_options o;
    qel_parse_options_init(&o);
    // The buffer names an external file so that a parse which gets past the extension check has
    // loading work left to do.
    const std::string text =
        doc("\"extensionsRequired\":[\"EXT_foo\",\"KHR_materials_sheen\",\"KHR_bar\"],"
            "\"buffers\":[{\"byteLength\":4,\"uri\":\"missing.bin\"}]");
    {
        ExtDoc off(text, &o); // default: the option is off, the listing is not consulted
        // Other failures are let through here, as the missing buffer file may produce its own
        // code.
        EXPECT_NE(off.rc, QEL_ERR_INVALID_VALUE);
    }
    o.require_supported_extensions = 1;
    ExtDoc d(text, &o);
    EXPECT_EQ(d.rc, QEL_ERR_INVALID_VALUE);
    // Three names are required but KHR_materials_sheen is served, which leaves two entries, in
    // document order.
    ASSERT_EQ(d.errors.count, 2u) << qel_test_describe_errors(d.errors);
    EXPECT_STREQ(d.errors.entries[0].message, "Required extension not supported: EXT_foo");
    EXPECT_STREQ(d.errors.entries[1].message, "Required extension not supported: KHR_bar");
    EXPECT_STREQ(d.errors.entries[0].json_path, "/extensionsRequired");
    EXPECT_EQ(d.errors.entries[0].code, QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(d.model.buffers_count, 0u); // stopped before any buffer was loaded

    ExtDoc served(required("\"KHR_materials_sheen\",\"KHR_draco_mesh_compression\""), &o);
    EXPECT_EQ(served.rc, QEL_OK);
    // The field carries the on switch and the listing flags together, so adding the flag turns the
    // Draco name accepted above into an error.
    o.require_supported_extensions = 1 | QEL_REQUIRE_NO_DECODING;
    ExtDoc strict(required("\"KHR_materials_sheen\",\"KHR_draco_mesh_compression\""), &o);
    EXPECT_EQ(strict.rc, QEL_ERR_INVALID_VALUE);
    ASSERT_EQ(strict.errors.count, 1u);
    EXPECT_STREQ(strict.errors.entries[0].message,
                 "Required extension not supported: KHR_draco_mesh_compression");
}

TEST(RequiredExtensions, CppLoadersTurnTheOptionOn) {
    qel::error_stack errors;
    auto [rc, m] = qel::parse(required("\"EXT_foo\""), errors);
    EXPECT_EQ(rc, QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(errors.size(), 1u);
    qel_parse_options o;
    qel_parse_options_init(&o); // given options are used as they are
    // The same document now parses, because qel_parse_options_init leaves the requirement off. The
    // listing below still finds EXT_foo in the parsed model.
    auto [rc2, m2] = qel::parse(required("\"EXT_foo\""), nullptr, &o);
    EXPECT_EQ(rc2, QEL_OK);
    EXPECT_EQ(qel::default_parse_options().require_supported_extensions, 1);
    qel_str names[1];
    EXPECT_EQ(qel::unsupported_required_extensions(*m2, names, 1), 1u);
}

TEST(RequiredExtensions, CppViewsReturnTheViewBesideTheCode) {
    auto [rc, m] =
        qel::parse(doc("\"materials\":[{\"extensions\":{\"KHR_materials_ior\":{\"ior\":2}}}]"));
    ASSERT_EQ(rc, QEL_OK);
    auto [irc, ior] = qel::ior(*m, m->materials[0]);
    EXPECT_EQ(irc, QEL_OK);
    EXPECT_EQ(ior.ior, 2.0);
    // The material has no normal texture, and the result still tests true: an absent transform is
    // reported through present, not as an error.
    auto tt = qel::transform_of(*m, m->materials[0].normal_texture);
    EXPECT_TRUE(tt);
    EXPECT_EQ(tt.value.present, 0);
}

} // namespace
