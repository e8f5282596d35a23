// Draco decoding: a grid encoded by the fixture generator decodes to its source within the
// quantisation tolerance, index by index; damaged streams and mismatched accessors are
// errors and leave the model as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "draco_fixture.h"
#include "model_compare.h"
#include "qel.h"
#include "qel_decode.h"

namespace {

// Parses on construction and releases the model and errors on destruction, so a test may return
// early from a failed ASSERT without leaking. Tests often pass a temporary string, which is gone
// once the constructor's full expression ends.
struct Doc {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc;
    explicit Doc(const std::string& json, const qel_parse_options* opts = nullptr) {
        qel_error_stack_init(&errors);
        // The code is stored for the test to check, because the ASSERT macros return from the
        // function and cannot be used in a constructor.
        rc = qel_parse(&model, &errors, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                       nullptr, 0, opts);
    }
    ~Doc() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
};

// A source grid with its compressed stream. encode also fills ids, which document() needs later to
// tie each attribute to its data in the stream, so the three belong together.
struct Encoded {
    draco_fixture::grid grid = draco_fixture::make_grid(8);
    int ids[3];
    std::vector<uint8_t> stream;
    Encoded() { stream = draco_fixture::encode(grid, ids); }
};

// Compares one decoded element with its source. point counts in the decoded numbering and
// src_point in the source's, as the two may differ. comps may be at most 4, the size of v. A
// failed ASSERT leaves only this helper, and the caller's loop goes on.
void expect_near(const qel_model& m, int32_t accessor, uint32_t point,
                 const std::vector<float>& src, uint32_t src_point, uint32_t comps, float tol) {
    float v[4];
    ASSERT_EQ(qel_accessor_read_float(&m, &m.accessors[accessor], point, v, comps), QEL_OK);
    for (uint32_t c = 0; c < comps; ++c)
        ASSERT_NEAR(v[c], src[src_point * comps + c], tol);
}

TEST(DracoDecoding, GridDecodesToItsSourceIndexByIndex) {
    Encoded e;
    ASSERT_FALSE(e.stream.empty());
    Doc d(draco_fixture::document(e.stream, e.ids, e.grid));
    ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
    // Before decoding the accessors have no data: they read as zeros.
    float v[3];
    ASSERT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[0], 5, v, 3), QEL_OK);
    EXPECT_EQ(v[0], 0.0f);
    ASSERT_EQ(qel_decode_model(&d.model, &d.errors, nullptr), QEL_OK)
        << qel_test_describe_errors(d.errors);
    const qel_model& m = d.model;
    // Accessor 3 holds the indices; 0, 1 and 2 hold positions, normals and texture coordinates.
    ASSERT_EQ(m.accessors[3].count, e.grid.indices.size());
    // Points may be renumbered, faces keep their order: compare what each index names.
    for (size_t k = 0; k < e.grid.indices.size(); ++k) {
        // Adds the index position to failures raised inside expect_near, which does not know k.
        SCOPED_TRACE(k);
        uint32_t idx = 0;
        ASSERT_EQ(qel_accessor_read_index(&m, &m.accessors[3], k, &idx), QEL_OK);
        const uint32_t src = e.grid.indices[k];
        // The bound is one step of 1/16383 plus one percent for float rounding, about 0.00006.
        // Texture coordinates use the coarser step of 1/4095, about 0.00025.
        expect_near(m, 0, idx, e.grid.positions, src, 3, 1.0f / 16383 * 1.01f);
        expect_near(m, 1, idx, e.grid.normals, src, 3, 0.01f);
        expect_near(m, 2, idx, e.grid.uvs, src, 2, 1.0f / 4095 * 1.01f);
    }
    // The primitive no longer claims compression; the document lists drop it too.
    qel_draco_compression dc;
    // A primitive without the extension is not an error: the call succeeds and reports the absence
    // through present.
    ASSERT_EQ(qel_primitive_draco_get(&m, &m.meshes[0].primitives[0], nullptr, &dc), QEL_OK);
    EXPECT_EQ(dc.present, 0);
    EXPECT_EQ(m.extensions_required_count, 0u);
    EXPECT_EQ(m.extensions_used_count, 0u);
    EXPECT_EQ(m.buffers_count, 2u);
    EXPECT_EQ(m.buffer_views_count, 5u);
    EXPECT_EQ(m.buffer_views[1].draco_decoded, 1);
}

// skip_extras_values keeps no generic values, yet the add-on still finds its parameters.
TEST(DracoDecoding, DecodesAlsoWithSkippedExtensionValues) {
    Encoded e;
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.skip_extras_values = 1;
    Doc d(draco_fixture::document(e.stream, e.ids, e.grid), &o);
    ASSERT_EQ(d.rc, QEL_OK);
    ASSERT_EQ(qel_decode_model(&d.model, &d.errors, nullptr), QEL_OK)
        << qel_test_describe_errors(d.errors);
    float v[3];
    ASSERT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[0], 10, v, 3), QEL_OK);
    uint32_t idx = 0;
    ASSERT_EQ(qel_accessor_read_index(&d.model, &d.model.accessors[3], 0, &idx), QEL_OK);
    // The 8-cell grid has 81 points, so a valid index is at most 80.
    EXPECT_LT(idx, e.grid.points());
}

TEST(DracoDecoding, EdgebreakerStreamKeepsEveryTriangle) {
    draco_fixture::grid g = draco_fixture::make_grid(6);
    int ids[3];
    // The last argument selects the edgebreaker method, which does not keep the order of faces as
    // the default encoding does.
    const std::vector<uint8_t> s = draco_fixture::encode(g, ids, true);
    Doc d(draco_fixture::document(s, ids, g));
    ASSERT_EQ(qel_decode_model(&d.model, &d.errors, nullptr), QEL_OK)
        << qel_test_describe_errors(d.errors);
    // Faces may be reordered and rotated: every decoded triangle's centroid must be one of
    // the source's.
    const qel_model& m = d.model;
    ASSERT_EQ(m.accessors[3].count, g.indices.size());
    for (size_t f = 0; f < g.indices.size(); f += 3) {
        // The centroid is a sum over the three corners, so it stays the same when the corners are
        // rotated.
        float c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            uint32_t idx = 0;
            ASSERT_EQ(qel_accessor_read_index(&m, &m.accessors[3], f + k, &idx), QEL_OK);
            float p[3];
            ASSERT_EQ(qel_accessor_read_float(&m, &m.accessors[0], idx, p, 3), QEL_OK);
            for (int j = 0; j < 3; ++j)
                c[j] += p[j] / 3;
        }
        bool found = false;
        // Searches all source triangles and stops at the first match. The cost grows with the
        // square of the triangle count, which a small grid keeps low.
        for (size_t s2 = 0; s2 < g.indices.size() && !found; s2 += 3) {
            float w[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    w[j] += g.positions[g.indices[s2 + k] * 3 + j] / 3;
            // Quantised positions move the centroid slightly, so an exact comparison would fail.
            found = std::fabs(w[0] - c[0]) < 1e-3f && std::fabs(w[1] - c[1]) < 1e-3f &&
                    std::fabs(w[2] - c[2]) < 1e-3f;
        }
        EXPECT_TRUE(found) << "triangle " << f / 3;
    }
}

TEST(DracoDecoding, DamagedStreamsAndAccessorsAreErrors) {
    Encoded e;
    // The fourth argument of document() cuts the stream to that many bytes, with 0 keeping it
    // whole. The fifth replaces the declared element count: 81 points plus 1 gives the 82 in the
    // expected message.
    struct Row {
        const char* name;
        std::string json;
        qel_error_code code;
        const char* message_start;
    } rows[] = {
        {"truncated stream", draco_fixture::document(e.stream, e.ids, e.grid, e.stream.size() / 2),
         QEL_ERR_INVALID_MESH, "Draco mesh 0 primitive 0: the decoder rejected the stream"},
        {"first bytes only", draco_fixture::document(e.stream, e.ids, e.grid, 8),
         QEL_ERR_INVALID_MESH, "Draco mesh 0 primitive 0: the decoder rejected the stream"},
        {"accessor count disagrees",
         draco_fixture::document(e.stream, e.ids, e.grid, 0, e.grid.points() + 1),
         QEL_ERR_INVALID_ACCESSOR, "Draco mesh 0 primitive 0: accessor 0 declares 82 elements"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Doc d(r.json);
        // Parsing must succeed for all rows, because the damage lies in the compressed data, which
        // is only examined by the decode step.
        ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
        // A plain copy of the top-level record that shares its arrays with d.model, so it must not
        // be freed. Equal bytes afterwards mean that the same arrays and counts are still in
        // place.
        const qel_model before = d.model;
        EXPECT_EQ(qel_decode_model(&d.model, &d.errors, nullptr), r.code);
        ASSERT_GE(d.errors.count, 1u);
        // rfind with position 0 tests only for a prefix, so the rest of the message may change
        // freely.
        EXPECT_EQ(std::string(d.errors.entries[0].message).rfind(r.message_start, 0), 0u)
            << d.errors.entries[0].message;
        EXPECT_EQ(std::memcmp(&before, &d.model, sizeof before), 0);
    }
}

// Every byte flipped in turn: the decoder may accept some changes, but never crashes or
// reads outside the stream (the suite runs under the sanitizers), and a success always
// gives accessors that read.
TEST(DracoDecoding, EveryCorruptedByteIsHandled) {
    // The grid is small because each byte of the stream costs a full parse and decode.
    draco_fixture::grid g = draco_fixture::make_grid(3);
    int ids[3];
    const std::vector<uint8_t> clean = draco_fixture::encode(g, ids);
    for (size_t i = 0; i < clean.size(); ++i) {
        std::vector<uint8_t> s = clean;
        // XOR with a non-zero constant changes the byte whatever its value, so no round runs on
        // the clean stream.
        s[i] ^= 0x5a;
        Doc d(draco_fixture::document(s, ids, g));
        // Passes no error stack, so failures are judged by the return code alone.
        const qel_error_code rc = qel_decode_model(&d.model, nullptr, nullptr);
        if (rc != QEL_OK) {
            EXPECT_TRUE(rc == QEL_ERR_INVALID_MESH || rc == QEL_ERR_INVALID_ACCESSOR) << rc;
            continue;
        }
        for (uint32_t a = 0; a < d.model.accessors_count; ++a) {
            float v[3];
            // Asks for three components from every accessor, including the indices and texture
            // coordinates, which have fewer. Such a read must still succeed.
            EXPECT_EQ(qel_accessor_read_float(&d.model, &d.model.accessors[a], 0, v, 3), QEL_OK);
        }
    }
}

TEST(DracoDecoding, MalformedExtensionIsReportedAsTheViewReportsIt) {
    Encoded e;
    std::string json = draco_fixture::document(e.stream, e.ids, e.grid);
    const std::string key = "\"bufferView\":0,\"attributes\"";
    // If the fixture's text no longer contains the key, find returns npos and replace throws, so
    // the test cannot pass on an unchanged document.
    json.replace(json.find(key), key.size(), "\"bufferView\":7,\"attributes\"");
    Doc d(json);
    EXPECT_EQ(qel_decode_model(&d.model, &d.errors, nullptr), QEL_ERR_INVALID_INDEX);
    // Parsing and decoding report to the same stack, so a count of 1 also shows that the parser
    // added no entry of its own.
    ASSERT_EQ(d.errors.count, 1u);
    // The path starts at the primitive and does not name the mesh, as in the entry the extension
    // view itself makes.
    EXPECT_STREQ(d.errors.entries[0].json_path,
                 "/primitive/extensions/KHR_draco_mesh_compression/bufferView");
}

} // namespace
