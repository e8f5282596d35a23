// The bundled sample documents have the one property their checks rely on, for
// the intended reason: a sample meant to fail fails with the expected entry, not
// because it is broken in some other way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel.h"

namespace {

// Parses bundled samples with qel_parse_file and compares both the returned code and the codes on
// the error stack with a table row. The row arrives as the gtest parameter; the test body builds
// the path from the source directory, sets the size limit, parses, checks, and then frees the
// model and the stack. Both codes are needed because the returned one can be general while an
// entry names the cause.
struct SampleCase {
    const char* file;
    uint64_t max_external_file_size; // 0: no limit
    qel_error_code result;
    qel_error_code entry; // a code some entry must carry; QEL_OK: the stack must stay empty
};

class SampleDocument : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleDocument, ParsesWithTheIntendedResult) {
    const SampleCase& c = GetParam();
    std::string path = std::string(QEL_TEST_SOURCE_DIR) + "/samples/" + c.file;
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.max_external_file_size = c.max_external_file_size;
    qel_model m;
    std::memset(&m, 0, sizeof m);
    qel_error_stack e;
    qel_error_stack_init(&e);
    qel_error_code rc = qel_parse_file(&m, &e, path.c_str(), (uint32_t)path.size(), &po);
    // EXPECT rather than ASSERT, here and below: a mismatch must not return before the two free
    // calls.
    EXPECT_EQ(rc, c.result);
    if (c.entry == QEL_OK) {
        EXPECT_EQ(e.count, 0u) << (e.count ? e.entries[0].message : "");
    } else {
        bool found = false;
        // Any position on the stack will do. With the limit of 10, the call returns
        // QEL_ERR_JSON_PARSE while the entry looked for is QEL_ERR_FILE_TOO_LARGE.
        for (uint32_t i = 0; i < e.count; ++i)
            found = found || e.entries[i].code == c.entry;
        EXPECT_TRUE(found) << "no entry with code " << c.entry;
    }
    qel_model_free(&m);
    qel_error_stack_free(&e);
}

INSTANTIATE_TEST_SUITE_P(
    Bundled, SampleDocument,
    ::testing::Values(
        SampleCase{"box.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"datauri_buffers.glb", 0, QEL_OK, QEL_OK},
        SampleCase{"extension_empty_object.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"extension_overwrite.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"texture_transform.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"image_uri_space.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"image_uri_leading_space.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"skin_empty_skeleton.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"zero_bin_chunk.glb", 0, QEL_OK, QEL_OK},
        SampleCase{"skin_without_ibm.glb", 0, QEL_OK, QEL_OK},
        SampleCase{"filesize_check.gltf", 0, QEL_OK, QEL_OK},
        SampleCase{"filesize_check.gltf", 10, QEL_ERR_JSON_PARSE, QEL_ERR_FILE_TOO_LARGE},
        SampleCase{"invalid_primitive_indices.gltf", 0, QEL_ERR_INVALID_INDEX,
                   QEL_ERR_INVALID_INDEX},
        SampleCase{"invalid_buffer_view_index.gltf", 0, QEL_ERR_INVALID_INDEX,
                   QEL_ERR_INVALID_INDEX},
        SampleCase{"invalid_buffer_index.gltf", 0, QEL_ERR_INVALID_INDEX, QEL_ERR_INVALID_INDEX},
        SampleCase{"integer_out_of_bounds.gltf", 0, QEL_ERR_JSON_PARSE,
                   QEL_ERR_JSON_TYPE_MISMATCH}),
    [](const ::testing::TestParamInfo<SampleCase>& i) {
        std::string name = i.param.file;
        // gtest needs unique names without dots. filesize_check.gltf is listed twice, so its rows
        // become filesize_check and filesize_check_limited.
        name = name.substr(0, name.find('.')) + (i.param.max_external_file_size ? "_limited" : "");
        return name;
    });

} // namespace
