// The sample corpus: every model parses cleanly through qel_parse_file with its buffer
// bytes and section counts intact, fails cleanly under refused allocations, and survives
// writing (pretty, compact, GLB, GLB with embedded buffers) and reading back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "io_test_util.h"
#include "model_compare.h"
#include "qeljson.h"

namespace {

std::string samples_dir() {
    return std::string(QEL_CORPUS_DIR) + "/samples";
}

// An empty list makes each test skip instead of fail, so a build without the corpus reports
// skipped tests.
std::vector<std::string> samples() {
    return qel_test_sample_files(samples_dir());
}

// Number of elements of the array `key` in `o` (0 when absent or not an array).
uint32_t count_of(const qeljson_value* o, const char* key) {
    // `o` may be null here: the lights count passes on the result of a lookup that finds nothing
    // when the document has no KHR_lights_punctual.
    const qeljson_value* v = qeljson_object_get(o, key);
    return v && v->type == QELJSON_ARRAY ? static_cast<uint32_t>(qeljson_array_size(v)) : 0;
}

TEST(CorpusParse, EverySampleParsesWithItsBytesAndCounts) {
    auto files = samples();
    if (files.empty()) GTEST_SKIP() << "no sample models under " << samples_dir();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ParsedModel pm;
        ASSERT_EQ(qel_test_parse_file(&pm.model, path, &pm.errors), QEL_OK)
            << qel_test_describe_errors(pm.errors);
        // QEL_OK alone is not enough: a sample that loads but leaves an entry on the error stack
        // fails too.
        EXPECT_EQ(pm.errors.count, 0u) << qel_test_describe_errors(pm.errors);

        std::vector<uint8_t> text;
        ASSERT_TRUE(qel_test_read_file(path, &text));
        qeljson_value doc;
        // The same text is read a second time as a bare JSON tree, so the expected counts come
        // from the document itself and not from the model under test.
        ASSERT_TRUE(qeljson_parse_n(reinterpret_cast<const char*>(text.data()), text.size(), 512,
                                    &doc, nullptr));
        const qel_model& m = pm.model;
        EXPECT_EQ(m.buffers_count, count_of(&doc, "buffers"));
        EXPECT_EQ(m.buffer_views_count, count_of(&doc, "bufferViews"));
        EXPECT_EQ(m.accessors_count, count_of(&doc, "accessors"));
        EXPECT_EQ(m.meshes_count, count_of(&doc, "meshes"));
        EXPECT_EQ(m.nodes_count, count_of(&doc, "nodes"));
        EXPECT_EQ(m.materials_count, count_of(&doc, "materials"));
        EXPECT_EQ(m.textures_count, count_of(&doc, "textures"));
        EXPECT_EQ(m.samplers_count, count_of(&doc, "samplers"));
        EXPECT_EQ(m.images_count, count_of(&doc, "images"));
        EXPECT_EQ(m.skins_count, count_of(&doc, "skins"));
        EXPECT_EQ(m.animations_count, count_of(&doc, "animations"));
        EXPECT_EQ(m.cameras_count, count_of(&doc, "cameras"));
        EXPECT_EQ(m.scenes_count, count_of(&doc, "scenes"));
        EXPECT_EQ(m.extensions_used_count, count_of(&doc, "extensionsUsed"));
        const qeljson_value* ext = qeljson_object_get(&doc, "extensions");
        EXPECT_EQ(m.lights_count,
                  count_of(qeljson_object_get(ext, "KHR_lights_punctual"), "lights"));
        const qeljson_value* scene = qeljson_object_get(&doc, "scene");
        // A document that names no scene must give -1, which keeps "none" apart from scene index
        // 0.
        EXPECT_EQ(m.default_scene, scene ? static_cast<int32_t>(scene->u.integer) : -1);

        // Buffers from files hold exactly the file's bytes.
        const std::string dir = qel_test_dirname(path);
        for (uint32_t i = 0; i < m.buffers_count; ++i) {
            const qel_buffer& b = m.buffers[i];
            // A buffer without a URI has null data, which std::string must not be given, so an
            // empty literal stands in. The length is passed explicitly, so no terminator is relied
            // on.
            std::string uri(b.uri.data ? b.uri.data : "", b.uri.len);
            // Data URIs have no file to compare with, so only their decoded size is checked,
            // against the declared byteLength. compare() clips to the string's end, so a URI
            // shorter than five characters simply does not match.
            if (uri.compare(0, 5, "data:") == 0) {
                EXPECT_EQ(b.data.count, b.byte_length);
                continue;
            }
            std::vector<uint8_t> expected;
            ASSERT_TRUE(qel_test_read_file(dir + "/" + uri, &expected)) << uri;
            // This has to stop the test on a mismatch, because the memcmp below reads
            // expected.size() bytes from both sides.
            ASSERT_EQ(b.data.count, expected.size()) << uri;
            EXPECT_EQ(std::memcmp(b.data.data, expected.data(), expected.size()), 0) << uri;
        }
        qeljson_value_free(&doc);
    }
}

// Refusing the k-th arena block, for every k the parse needs, fails with
// QEL_ERR_OUT_OF_MEMORY and leaks nothing.
void sweep(const std::string& path, uint32_t block_size) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    // Zero keeps the block size that qel_parse_options_init chose.
    if (block_size) opts.memory.arena_block_size = block_size;
    qel_test_counting_allocator counter;
    counter.install(&opts.memory);
    {
        // A clean run comes first, only to learn how many allocations the parse makes. The sweep
        // relies on later runs asking for blocks in the same order.
        ParsedModel pm;
        ASSERT_EQ(qel_test_parse_file(&pm.model, path, &pm.errors, &opts), QEL_OK)
            << qel_test_describe_errors(pm.errors);
    }
    const uint64_t blocks = counter.allocs;
    // k counts from 1: if the clean run took 3 blocks, three more parses follow, refusing the
    // first, second and third. No refusal may be absorbed, so even the last one must fail the
    // parse.
    for (uint64_t k = 1; k <= blocks; ++k) {
        SCOPED_TRACE("refusing block " + std::to_string(k) + " of " + std::to_string(blocks));
        qel_test_counting_allocator failing;
        failing.fail_at = k;
        failing.install(&opts.memory);
        {
            ParsedModel pm;
            EXPECT_EQ(qel_test_parse_file(&pm.model, path, &pm.errors, &opts),
                      QEL_ERR_OUT_OF_MEMORY)
                << qel_test_describe_errors(pm.errors);
        }
        // Read only after the inner scope has destroyed the ParsedModel, since blocks it still
        // held would count as live.
        EXPECT_EQ(failing.live, 0u);
        EXPECT_EQ(failing.bad_frees, 0u);
    }
}

TEST(CorpusParse, RefusedBlocksFailWithOutOfMemory) {
    auto files = samples();
    if (files.empty()) GTEST_SKIP() << "no sample models under " << samples_dir();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        sweep(path, 0);
    }
    // Small blocks reach many more allocation sites on one model.
    for (const std::string& path : files) {
        // The slashes on both sides match a whole folder name, so a longer name that merely starts
        // with BoxTextured is left out. Each added block costs another full parse, which is why
        // the small-block sweep is kept to these folders.
        if (path.find("/BoxTextured/") == std::string::npos &&
            path.find("/SimpleSparseAccessor/") == std::string::npos)
            continue;
        SCOPED_TRACE(path);
        sweep(path, 512);
    }
}

// Returns a copy of the written bytes, or an empty vector when writing fails. The failure is
// recorded with EXPECT because gtest's ASSERT macros need a function returning void.
std::vector<uint8_t> write(const qel_model& m, int pretty, int binary, int embed) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = pretty;
    w.write_binary = binary;
    w.embed_buffers = embed;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    qel_error_stack es;
    qel_error_stack_init(&es);
    qel_error_code rc = qel_write_to_memory(&m, &es, &data, &size, &w);
    EXPECT_EQ(rc, QEL_OK) << qel_test_describe_errors(es);
    qel_error_stack_free(&es);
    std::vector<uint8_t> out;
    if (rc == QEL_OK) out.assign(data, data + size);
    // Runs on both outcomes, after the bytes have been copied out, and with the same options the
    // writer was given.
    qel_write_free(data, &w);
    return out;
}

// Bytes in memory have no path of their own, so the sample's folder is passed along for buffers
// that are still named by relative URIs.
qel_error_code reparse(ParsedModel& pm, const std::vector<uint8_t>& bytes, const std::string& dir) {
    return qel_parse_auto(&pm.model, &pm.errors, bytes.data(), bytes.size(), dir.c_str(),
                          static_cast<uint32_t>(dir.size()), nullptr);
}

TEST(CorpusRoundTrip, WriteAndReadBackGivesAnEqualModel) {
    auto files = samples();
    if (files.empty()) GTEST_SKIP() << "no sample models under " << samples_dir();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string dir = qel_test_dirname(path);
        ParsedModel original;
        ASSERT_EQ(qel_test_parse_file(&original.model, path, &original.errors), QEL_OK);
        const qel_model& m0 = original.model;

        for (int pretty : {1, 0}) {
            SCOPED_TRACE(pretty ? "indented JSON" : "compact JSON");
            std::vector<uint8_t> text = write(m0, pretty, 0, 0);
            ParsedModel again;
            ASSERT_EQ(reparse(again, text, dir), QEL_OK) << qel_test_describe_errors(again.errors);
            EXPECT_TRUE(qel_test_models_equal(m0, again.model));
            // Writing is a function of the model: the second write gives the same text.
            EXPECT_EQ(write(again.model, pretty, 0, 0), text);
        }
        {
            SCOPED_TRACE("GLB");
            // The model goes in unaltered, with whatever URI buffer 0 has; the case without one
            // follows below.
            std::vector<uint8_t> glb = write(m0, 0, 1, 0);
            ParsedModel again;
            ASSERT_EQ(reparse(again, glb, dir), QEL_OK) << qel_test_describe_errors(again.errors);
            EXPECT_TRUE(qel_test_models_equal(m0, again.model));
        }
        // The remaining cases edit buffer 0, so they need at least one buffer.
        if (m0.buffers_count == 0) continue;

        // Without a URI the first buffer must come back from the BIN chunk; with
        // embed_buffers it also travels as a data URI.
        std::vector<qel_buffer> buffers(m0.buffers, m0.buffers + m0.buffers_count);
        buffers[0].uri = qel_str{nullptr, 0};
        // A shallow copy: only the array of buffer records is replaced, so clearing the URI leaves
        // m0 as it was. The bytes and all other records still belong to `original`, which must
        // outlive bin_model, as must `buffers`.
        qel_model bin_model = m0;
        bin_model.buffers = buffers.data();
        for (int embed : {0, 1}) {
            SCOPED_TRACE(embed ? "GLB with embedded buffers" : "GLB, buffer 0 from BIN");
            std::vector<uint8_t> glb = write(bin_model, 1, 1, embed);
            ParsedModel again;
            ASSERT_EQ(reparse(again, glb, dir), QEL_OK) << qel_test_describe_errors(again.errors);
            qel_test_compare_options opts;
            // Embedding gives buffer 0 a data URI that bin_model lacks, so URIs can only be
            // compared when embed is 0.
            opts.ignore_buffer_uris = embed != 0;
            EXPECT_TRUE(qel_test_models_equal(bin_model, again.model, opts));
            const qel_buffer& b0 = again.model.buffers[0];
            if (embed) {
                ASSERT_GE(b0.uri.len, 5u);
                EXPECT_EQ(std::memcmp(b0.uri.data, "data:", 5), 0);
            } else {
                EXPECT_EQ(b0.uri.len, 0u);
                // The bytes sit in the BIN chunk right after the JSON chunk.
                uint32_t j = get_u32(glb.data() + 12);
                // The GLB header takes 12 bytes and each chunk starts with a 4-byte length and a
                // 4-byte type, so the JSON text starts at 20 and ends at 20 + j. With j = 100, the
                // BIN length is at 120, its type at 124 and its bytes at 128.
                ASSERT_EQ(get_u32(glb.data() + 24 + j), kChunkBin);
                // Only data.count bytes are compared, so padding at the end of the chunk does not
                // matter.
                EXPECT_EQ(std::memcmp(glb.data() + 28 + j, b0.data.data, b0.data.count), 0);
            }
        }
    }
}

} // namespace
