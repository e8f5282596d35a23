// Meshopt decoding: gltfpack's compressed output decodes to exactly what gltfpack writes
// without compression (same vertex order), hostile streams and ranges give errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model_compare.h"
#include "qel.h"
#include "qel_decode.h"

namespace {

// Joins the fixture directory, fixed at build time by QEL_TEST_SOURCE_DIR, with a file name. An
// empty name gives the directory itself with its trailing slash, which the round trip below passes
// to qel_parse as the base directory.
std::string fixture(const char* name) {
    return std::string(QEL_TEST_SOURCE_DIR) + "/tests/fixtures/decode/" + name;
}

// Ties a parsed model and its error stack to one scope. The result code is stored rather than
// checked, so each test asserts on rc itself; the destructor releases both members whatever rc
// says.
struct Loaded {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc;
    explicit Loaded(const std::string& path) {
        qel_error_stack_init(&errors);
        rc = qel_test_parse_file(&model, path, &errors);
    }
    ~Loaded() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
};

// Reads an accessor in two passes: the call with a null output and no capacity returns how many
// floats are needed, and the second call must fill exactly that many.
std::vector<float> floats(const qel_model& m, uint32_t accessor) {
    const qel_accessor* a = &m.accessors[accessor];
    std::vector<float> out(static_cast<size_t>(qel_accessor_unpack_floats(&m, a, nullptr, 0)));
    EXPECT_EQ(qel_accessor_unpack_floats(&m, a, out.data(), out.size()), out.size());
    return out;
}

// Reads the indices one at a time as uint32_t, whatever integer width the accessor stores, so
// lists from two models can be compared directly.
std::vector<uint32_t> indices(const qel_model& m, uint32_t accessor) {
    std::vector<uint32_t> out(static_cast<size_t>(m.accessors[accessor].count));
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(qel_accessor_read_index(&m, &m.accessors[accessor], i, &out[i]), QEL_OK);
    return out;
}

// Decoded accessors against the uncompressed twin, attribute by attribute.
void expect_same_geometry(const qel_model& plain, const qel_model& decoded, double tolerance) {
    // The comparison below uses one accessor index for both models, so the accessor lists must
    // line up. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(plain.accessors_count, decoded.accessors_count);
    // Only the first primitive of the first mesh is compared, and its attribute list comes from
    // the plain model.
    const qel_primitive& p = plain.meshes[0].primitives[0];
    for (uint32_t a = 0; a < p.attributes_count; ++a) {
        SCOPED_TRACE(std::string(p.attributes[a].key.data, p.attributes[a].key.len));
        const uint32_t idx = static_cast<uint32_t>(p.attributes[a].value);
        const std::vector<float> want = floats(plain, idx), got = floats(decoded, idx);
        ASSERT_EQ(want.size(), got.size());
        // Two empty lists would pass the loop below without comparing anything.
        ASSERT_FALSE(want.empty());
        // The tolerance applies to NORMAL alone; other attributes are compared with a tolerance of
        // 0.0, so they must match exactly.
        const bool normal = qel_str_equals_cstr(p.attributes[a].key, "NORMAL");
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], normal ? tolerance : 0.0) << "component " << i;
    }
    // The index codec may rotate a triangle's corners (keeping its winding).
    const std::vector<uint32_t> want = indices(plain, static_cast<uint32_t>(p.indices));
    const std::vector<uint32_t> got = indices(decoded, static_cast<uint32_t>(p.indices));
    ASSERT_EQ(want.size(), got.size());
    // Triangles must come in the same order, but each may start at another corner. For a wanted
    // (0, 1, 2), r = 1 accepts (1, 2, 0) and r = 2 accepts (2, 0, 1); (0, 2, 1) has the opposite
    // winding and matches no rotation.
    for (size_t t = 0; t + 2 < want.size(); t += 3) {
        bool same = false;
        for (int r = 0; r < 3 && !same; ++r)
            same = got[t] == want[t + r] && got[t + 1] == want[t + (r + 1) % 3] &&
                   got[t + 2] == want[t + (r + 2) % 3];
        EXPECT_TRUE(same) << "triangle " << t / 3;
    }
}

TEST(MeshoptDecoding, GltfpackOutputDecodesToItsUncompressedTwin) {
    struct Pair {
        const char* plain;
        const char* packed;
        // With 0.0 the normals must be equal; 2.0 / 127 allows each component to be off by about
        // 0.0157.
        double normal_tolerance; // the octahedral filter re-quantizes normals
    } pairs[] = {{"box_plain.gltf", "box_meshopt.gltf", 0.0},
                 {"bt_q.gltf", "bt_cc.gltf", 2.0 / 127}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.packed);
        Loaded plain(fixture(pair.plain)), packed(fixture(pair.packed));
        ASSERT_EQ(plain.rc, QEL_OK) << qel_test_describe_errors(plain.errors);
        ASSERT_EQ(packed.rc, QEL_OK) << qel_test_describe_errors(packed.errors);
        // Decoding changes the packed model in place, so the checks that follow look at the same
        // object that was parsed.
        ASSERT_EQ(qel_decode_model(&packed.model, &packed.errors, nullptr), QEL_OK)
            << qel_test_describe_errors(packed.errors);
        expect_same_geometry(plain.model, packed.model, pair.normal_tolerance);
        // Nothing compressed is left: the extension is gone from views, buffers and lists.
        for (uint32_t i = 0; i < packed.model.buffer_views_count; ++i) {
            // A view without the extension is no error for the getter: it returns QEL_OK and
            // reports the absence through `present`.
            qel_meshopt_compression mc;
            ASSERT_EQ(qel_buffer_view_meshopt_get(&packed.model, &packed.model.buffer_views[i],
                                                  nullptr, &mc),
                      QEL_OK);
            EXPECT_EQ(mc.present, 0);
        }
        EXPECT_FALSE(qel_buffer_is_meshopt_fallback(&packed.model, &packed.model.buffers[1]));
        for (uint32_t i = 0; i < packed.model.extensions_required_count; ++i)
            EXPECT_FALSE(qel_str_equals_cstr(packed.model.extensions_required[i],
                                             "EXT_meshopt_compression"));
        // The decoded model writes out as a plain document that reads back the same.
        qel_write_options w;
        qel_write_options_init(&w);
        // The output is one block of memory with no buffer files beside it, so the decoded bytes
        // have to travel inside the document.
        w.embed_buffers = 1;
        uint8_t* out = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(qel_write_to_memory(&packed.model, nullptr, &out, &size, &w), QEL_OK);
        qel_model back;
        qel_error_stack es;
        qel_error_stack_init(&es);
        const std::string dir = fixture("");
        ASSERT_EQ(qel_parse(&back, &es, out, size, dir.data(), static_cast<uint32_t>(dir.size()),
                            nullptr),
                  QEL_OK)
            << qel_test_describe_errors(es);
        qel_error_stack_free(&es);
        // The reread model is held against the plain twin, not against the decoded model, so
        // errors of decoding and of writing cannot cancel out unnoticed.
        expect_same_geometry(plain.model, back, pair.normal_tolerance);
        qel_model_free(&back);
        qel_write_free(out, &w);
    }
}

TEST(MeshoptDecoding, SkipOptionAndModelsWithoutCompression) {
    Loaded packed(fixture("box_meshopt.gltf"));
    ASSERT_EQ(packed.rc, QEL_OK);
    qel_decode_options o;
    // Zeroing the options first leaves skip_meshopt as the only one switched on.
    std::memset(&o, 0, sizeof o);
    o.skip_meshopt = 1;
    // Remembers the address of the record array. An unchanged address after the call shows that
    // decoding did not swap in a new array.
    const qel_buffer_view* views = packed.model.buffer_views;
    EXPECT_EQ(qel_decode_model(&packed.model, &packed.errors, &o), QEL_OK);
    EXPECT_EQ(packed.model.buffer_views, views); // untouched
    Loaded plain(fixture("box_plain.gltf"));
    const qel_buffer* buffers = plain.model.buffers;
    EXPECT_EQ(qel_decode_model(&plain.model, &plain.errors, nullptr), QEL_OK);
    EXPECT_EQ(plain.model.buffers, buffers);
    EXPECT_EQ(qel_decode_model(nullptr, nullptr, nullptr), QEL_ERR_INVALID_VALUE);
}

// A mutable copy of the model's records, so that a test can damage them.
struct Damaged {
    // After construction the model points into these vectors, so a Damaged must outlive every use
    // of the model's buffers and views.
    std::vector<qel_buffer> buffers;
    std::vector<qel_buffer_view> views;
    std::vector<qel_extension> exts;
    std::vector<qel_kv_pair> members;
    std::vector<uint8_t> bytes;
    explicit Damaged(qel_model* m) {
        buffers.assign(m->buffers, m->buffers + m->buffers_count);
        views.assign(m->buffer_views, m->buffer_views + m->buffer_views_count);
        // The stream bytes of buffer 0 are copied too, and the copied record is redirected to
        // them, so flipping a byte leaves the loaded data alone.
        bytes.assign(m->buffers[0].data.data, m->buffers[0].data.data + m->buffers[0].data.count);
        buffers[0].data.data = bytes.data();
        m->buffers = buffers.data();
        m->buffer_views = views.data();
    }
    // Sets member `key` of view v's meshopt entry to an integer.
    void set_member(uint32_t v, const char* key, int64_t value) {
        // Copies the view's extension list, then the members of its first entry, which is taken to
        // be the meshopt one. Both vectors serve a single view, so call this once per Damaged.
        exts.assign(views[v].ext.extensions,
                    views[v].ext.extensions + views[v].ext.extensions_count);
        const qel_value& obj = exts[0].value;
        members.assign(obj.object_data, obj.object_data + obj.object_count);
        // Only a member that already exists is changed; an unknown key leaves the values as they
        // were.
        for (qel_kv_pair& p : members) {
            if (qel_str_equals_cstr(p.key, key)) {
                p.value.type = QEL_VALUE_INT;
                p.value.int_val = value;
            }
        }
        exts[0].value.object_data = members.data();
        views[v].ext.extensions = exts.data();
    }
};

TEST(MeshoptDecoding, HostileStreamsAndRangesAreErrors) {
    // Each row damages one thing in a fresh model. The lambdas capture nothing, which lets them
    // convert to plain function pointers. In the count row, view 1 has a stride of 12, so 25
    // elements need 300 bytes instead of the 288 that 24 elements take.
    struct Row {
        const char* name;
        void (*damage)(Damaged*);
        qel_error_code code;
        const char* message_start;
    } rows[] = {
        {"truncated stream", [](Damaged* d) { d->set_member(0, "byteLength", 40); },
         QEL_ERR_INVALID_BUFFER_VIEW, "Meshopt buffer view 0: the decoder rejected the stream"},
        {"corrupted header byte", [](Damaged* d) { d->bytes[0] ^= 0xff; },
         QEL_ERR_INVALID_BUFFER_VIEW, "Meshopt buffer view 0: the decoder rejected the stream"},
        {"fewer loaded bytes than the range", [](Damaged* d) { d->buffers[0].data.count = 100; },
         QEL_ERR_BUFFER_SIZE_MISMATCH,
         "Meshopt buffer view 0: compressed range [0, +113) lies beyond"},
        {"count disagreeing with byteLength", [](Damaged* d) { d->set_member(1, "count", 25); },
         QEL_ERR_INVALID_BUFFER_VIEW, "Meshopt buffer view 1: count * byteStride is 300 bytes"},
        {"triangles not a multiple of three", [](Damaged* d) { d->set_member(2, "count", 35); },
         QEL_ERR_INVALID_BUFFER_VIEW, "Meshopt buffer view 2: TRIANGLES count must be"},
        {"odd attribute stride", [](Damaged* d) { d->set_member(0, "byteStride", 6); },
         QEL_ERR_INVALID_BUFFER_VIEW, "Meshopt buffer view 0: ATTRIBUTES byteStride"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Loaded anew for each row, so no damage carries over and entries[0] belongs to this row.
        Loaded packed(fixture("box_meshopt.gltf"));
        ASSERT_EQ(packed.rc, QEL_OK);
        {
            // The inner scope ends the life of the copies before `packed` is destroyed, which is
            // why the model's pointers are cleared at its end.
            Damaged d(&packed.model);
            r.damage(&d);
            // A shallow copy: the later memcmp compares the model's own pointers and counts, not
            // the contents of the records behind them.
            const qel_model before = packed.model;
            EXPECT_EQ(qel_decode_model(&packed.model, &packed.errors, nullptr), r.code);
            ASSERT_GE(packed.errors.count, 1u);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(packed.errors.entries[0].message).rfind(r.message_start, 0), 0u)
                << packed.errors.entries[0].message;
            // All or nothing: the records are as they were.
            EXPECT_EQ(std::memcmp(&before, &packed.model, sizeof before), 0);
            packed.model.buffers = nullptr; // the damaged copies die with `d`
            packed.model.buffer_views = nullptr;
            packed.model.buffers_count = packed.model.buffer_views_count = 0;
        }
    }
}

// Bytes of the fallback buffer that no view decodes into read as zeros.
TEST(MeshoptDecoding, BytesNoViewCoversAreZero) {
    Loaded packed(fixture("box_meshopt.gltf"));
    ASSERT_EQ(packed.rc, QEL_OK);
    Damaged d(&packed.model);
    // Views 0 and 1 decode to 288 bytes each and view 2 to 72. After the moves they fill [0, 288),
    // [300, 588) and [588, 660), leaving gaps at [288, 300) and [660, 700).
    d.buffers[1].byte_length = 700; // the views cover [0, 648)
    d.views[1].byte_offset = 300;   // and now leave [288, 300) uncovered too
    d.views[2].byte_offset = 588;
    ASSERT_EQ(qel_decode_model(&packed.model, &packed.errors, nullptr), QEL_OK)
        << qel_test_describe_errors(packed.errors);
    const qel_buffer& b = packed.model.buffers[1];
    ASSERT_EQ(b.data.count, 700u);
    for (uint64_t i = 288; i < 300; ++i)
        EXPECT_EQ(b.data.data[i], 0) << i;
    for (uint64_t i = 660; i < 700; ++i)
        EXPECT_EQ(b.data.data[i], 0) << i;
    // `d` is declared after `packed` and so destroyed before it; with a count of zero, freeing the
    // model has no buffer records to visit.
    packed.model.buffers_count = 0; // buffer 0's bytes die with `d`
}

TEST(MeshoptDecoding, DecodedBytesCountAgainstTheBudget) {
    qel_parse_options o;
    qel_parse_options_init(&o);
    // A small budget with small arena blocks, so that the allocation loop below reaches the limit
    // quickly.
    o.memory.memory_budget = 65536;
    o.memory.arena_block_size = 4096;
    qel_model m;
    qel_error_stack es;
    qel_error_stack_init(&es);
    ASSERT_EQ(qel_test_parse_file(&m, fixture("box_meshopt.gltf"), &es, &o), QEL_OK);
    // Use up the budget: the 648 decoded bytes of the fallback buffer no longer fit.
    while (qel_model_alloc(&m, 256)) {
    }
    // The loop ended when a request for 256 bytes failed, so the larger output buffer cannot be
    // granted either.
    EXPECT_EQ(qel_decode_model(&m, &es, nullptr), QEL_ERR_OUT_OF_MEMORY);
    ASSERT_GE(es.count, 1u);
    EXPECT_EQ(es.entries[es.count - 1].code, QEL_ERR_OUT_OF_MEMORY);
    qel_model_free(&m);
    qel_error_stack_free(&es);
}

} // namespace
