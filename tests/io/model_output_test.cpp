// Model output: member order of the document, lights and root extensions placement,
// the GLB layout, output through the write callback, and the failure results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

// Writes models to JSON text or GLB bytes and checks the exact text, byte positions, result codes
// and error entries. Models come from a short parsed document or from zeroed records filled by
// hand, and pass mainly through write_model, which copies the written bytes into an Output. Some
// tests feed that output back to the parser to show that the written form still holds the model.
// Hand-filled models only borrow pointers to locals, so those locals must outlive each write and
// the model itself is not passed to qel_model_free. The tests that write files compare what the
// callback or the disk received with the memory output.
const std::string kMinimal =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"root"}]})";

// Bytes stay empty unless rc is QEL_OK. text() copies by range and not up to a zero byte, so a
// whole GLB image can be searched as a string.
struct Output {
    qel_error_code rc = QEL_OK;
    std::vector<uint8_t> bytes;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Runs qel_write_to_memory, copies the block into the result and frees it with the same options it
// was written with. A failed write must also reset both out-parameters, which is checked here for
// each test that uses this helper.
Output write_model(const qel_model& m, qel_write_options* opts, qel_error_stack* es = nullptr) {
    Output out;
    // Address 1 and size 99 are marks that must be overwritten: after a failure they have to read
    // null and 0, and a writer that left them alone would be noticed. The address is not meant to
    // be read.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint64_t size = 99;
    out.rc = qel_write_to_memory(&m, es, &data, &size, opts);
    if (out.rc == QEL_OK) {
        out.bytes.assign(data, data + size);
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // Reached on both paths. After a failure data is expected to be null, and freeing null has to
    // do nothing.
    qel_write_free(data, opts);
    return out;
}

// Indented output is the default, so it is turned off to get one-line text that the expected
// strings can match byte for byte.
qel_write_options compact() {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = 0;
    return w;
}

// Zeroing gives null arrays with zero counts, but default_scene needs -1 for "none": a 0 would
// name the first scene and appear in the text, as DefaultScene shows.
qel_model empty_model() {
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    return m;
}

// The source lists scenes before nodes and the output lists nodes first, so the order comes from
// the writer and not from the parsed text.
TEST(ModelOutput, MinimalDocumentIndentedAndCompact) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kMinimal), QEL_OK);
    // Null options select the defaults: two spaces for each level and no newline after the last
    // brace.
    Output pretty = write_model(pm.model, nullptr);
    ASSERT_EQ(pretty.rc, QEL_OK);
    EXPECT_EQ(pretty.text(), "{\n"
                             "  \"asset\": {\n"
                             "    \"version\": \"2.0\"\n"
                             "  },\n"
                             "  \"scene\": 0,\n"
                             "  \"nodes\": [\n"
                             "    {\n"
                             "      \"name\": \"root\"\n"
                             "    }\n"
                             "  ],\n"
                             "  \"scenes\": [\n"
                             "    {\n"
                             "      \"nodes\": [\n"
                             "        0\n"
                             "      ]\n"
                             "    }\n"
                             "  ]\n"
                             "}");
    qel_write_options w = compact();
    EXPECT_EQ(
        write_model(pm.model, &w).text(),
        R"({"asset":{"version":"2.0"},"scene":0,"nodes":[{"name":"root"}],"scenes":[{"nodes":[0]}]})");
    // Parsing the indented text again must give an equal model, so neither the blanks nor the new
    // member order change what is read.
    ParsedModel again;
    ASSERT_EQ(parse_text(again, pretty.text()), QEL_OK);
    EXPECT_TRUE(qel_test_models_equal(pm.model, again.model));
}

// The document lists the root members in exactly the reverse of the expected order, and swaps the
// two asset members too. A writer that followed the source order would fail at the first member.
TEST(ModelOutput, RootMemberOrder) {
    const std::string doc =
        R"({"extras":{"e":1},"scenes":[{}],"cameras":[{"type":"x"}],"animations":[{}],"skins":[{"joints":[0]}],)"
        R"("images":[{"uri":"i.png"}],"samplers":[{}],"textures":[{}],"materials":[{}],"nodes":[{}],)"
        R"("meshes":[{}],"accessors":[{"componentType":5126,"count":0,"type":"SCALAR"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":0}],"buffers":[{"byteLength":0}],)"
        R"("extensionsRequired":["B"],"extensionsUsed":["A"],"scene":0,"asset":{"copyright":"c","version":"2.0"}})";
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.validate_indices = 0;
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, doc, &po), QEL_OK) << qel_test_describe_errors(pm.errors);
    // Members such as byteLength and count are written although they are zero, while an empty
    // texture, sampler or material comes out as {} with no defaults filled in.
    qel_write_options w = compact();
    EXPECT_EQ(
        write_model(pm.model, &w).text(),
        R"({"asset":{"version":"2.0","copyright":"c"},"scene":0,"extensionsUsed":["A"],)"
        R"("extensionsRequired":["B"],"buffers":[{"byteLength":0}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":0}],)"
        R"("accessors":[{"componentType":5126,"count":0,"type":"SCALAR"}],"meshes":[{}],)"
        R"("nodes":[{}],"materials":[{}],"textures":[{}],"samplers":[{}],"images":[{"uri":"i.png"}],)"
        R"("skins":[{"joints":[0]}],"animations":[{}],"cameras":[{"type":"x"}],"scenes":[{}],)"
        R"("extras":{"e":1}})");
}

// With default_scene at -1 the "scene" member is left out; 0 is a real index and is written. The
// asset object appears even when it has nothing inside.
TEST(ModelOutput, DefaultScene) {
    qel_model m = empty_model();
    qel_write_options w = compact();
    EXPECT_EQ(write_model(m, &w).text(), R"({"asset":{}})");
    m.default_scene = 0; // written even though the model has no scenes
    EXPECT_EQ(write_model(m, &w).text(), R"({"asset":{},"scene":0})");
}

// One model is written three times and changed in between, so each expected text depends on the
// changes made before it.
TEST(ModelOutput, LightsPlacement) {
    qel_light light;
    std::memset(&light, 0, sizeof light);
    // A qel_str is a pointer with an explicit length, so the 5 here and the 8 of "VENDOR_x" must
    // match their literals when these are edited.
    light.type = qel_str{"point", 5};
    // Colour 1,1,1 and intensity 1 are the defaults of KHR_lights_punctual, and the expected text
    // therefore shows only the type. Left at zero they would differ from the defaults.
    light.color[0] = light.color[1] = light.color[2] = 1.0;
    light.intensity = 1.0;
    light.spot.outer_cone_angle = 0.7853981634;
    qel_value extras;
    std::memset(&extras, 0, sizeof extras);
    extras.type = QEL_VALUE_INT;
    extras.int_val = 7;
    qel_extension vendor;
    std::memset(&vendor, 0, sizeof vendor);
    vendor.name = qel_str{"VENDOR_x", 8};
    vendor.value.type = QEL_VALUE_BOOL;
    vendor.value.bool_val = 1;
    qel_write_options w = compact();

    // The model points at the locals above and owns nothing, so they have to stay in scope until
    // the last write of this test.
    qel_model m = empty_model();
    m.ext.extras = &extras;
    m.ext.extensions = &vendor;
    m.ext.extensions_count = 1;
    // Without lights the root's extras come before its extensions.
    EXPECT_EQ(write_model(m, &w).text(),
              R"({"asset":{},"extras":7,"extensions":{"VENDOR_x":true}})");
    // With lights "extensions" exists first; extras follow it and the model's entries join it.
    m.lights = &light;
    // The second write differs from the first only by this light, yet extras and extensions change
    // places: the lights create the "extensions" object before the extras are reached.
    m.lights_count = 1;
    EXPECT_EQ(write_model(m, &w).text(),
              R"({"asset":{},"extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]},)"
              R"("VENDOR_x":true},"extras":7})");
    // The lights object follows the element arrays.
    qel_scene scene;
    // A zeroed scene has no name and no nodes and is written as {}, enough to show that the
    // element arrays come before the lights.
    std::memset(&scene, 0, sizeof scene);
    m.scenes = &scene;
    m.scenes_count = 1;
    m.ext.extras = nullptr;
    // Only the count is cleared and the pointer stays set, so the writer has to go by the count
    // for VENDOR_x to vanish from the text.
    m.ext.extensions_count = 0;
    EXPECT_EQ(
        write_model(m, &w).text(),
        R"({"asset":{},"scenes":[{}],"extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]}}})");
}

// After parsing, the lights exist twice: as typed records in lights and as a generic entry among
// the root extensions. The generic value wins, but it takes the place reserved for the typed one,
// so it is written before VENDOR_x although the source has it second.
TEST(ModelOutput, GenericLightsEntryReplacesTheTypedOneInPlace) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm,
                         R"({"asset":{},"extensions":{"VENDOR_x":1,)"
                         R"("KHR_lights_punctual":{"lights":[{"type":"point","intensity":2}]}}})"),
              QEL_OK)
        << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(pm.model.lights_count, 1u);
    // Change the typed record: the text still comes from the stored generic entry.
    qel_light changed = pm.model.lights[0];
    // The typed record now says 5 while the stored entry still says 2, so the number in the text
    // tells which of the two was written.
    changed.intensity = 5;
    // This is a shallow copy that shares the arena of pm.model. Only pm may free it; a second
    // qel_model_free through m would release the same blocks twice.
    qel_model m = pm.model;
    m.lights = &changed;
    qel_write_options w = compact();
    EXPECT_EQ(
        write_model(m, &w).text(),
        R"({"asset":{},"extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","intensity":2}]},)"
        R"("VENDOR_x":1}})");
}

// GLB layout: padding of both chunks, total length, BIN presence.
TEST(ModelOutput, GlbLayout) {
    // The buffer below points into this vector's storage, so the vector must not grow or go away
    // while the buffer is in use.
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    qel_buffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    buffer.byte_length = 5;
    buffer.data = qel_span_u8{bytes.data(), bytes.size()};
    qel_node node;
    std::memset(&node, 0, sizeof node);
    for (int name_len = 1; name_len <= 4; ++name_len) { // every residue of the text length
        SCOPED_TRACE(name_len);
        std::string name(name_len, 'n');
        node = qel_node{};
        node.name = qel_str{name.c_str(), static_cast<uint32_t>(name_len)};
        // In these fields -1 means no reference. A zero left by the reset would name the first
        // camera, skin, mesh, light or emitter.
        node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
        // Rotation 0,0,0,1 and scale 1,1,1 are the glTF defaults, whereas the zeros left by the
        // reset would be a different transform.
        node.rotation[3] = 1;
        node.scale[0] = node.scale[1] = node.scale[2] = 1;
        qel_model m = empty_model();
        m.nodes = &node;
        m.nodes_count = 1;
        qel_write_options w = compact();
        // Written before write_binary is switched on, this plain text is the reference for the
        // payload of the JSON chunk.
        std::string json = write_model(m, &w).text();
        w.write_binary = 1;

        // No buffer: no BIN chunk.
        Output glb = write_model(m, &w);
        ASSERT_EQ(glb.rc, QEL_OK);
        // Rounds up to a multiple of 4: a text of 61 bytes gives 64, and one of 64 stays 64.
        const uint32_t j = (json.size() + 3) & ~3u;
        // The 20 bytes are the 12-byte file header and the 8-byte header of the JSON chunk. An
        // exact size also proves that no BIN chunk follows.
        ASSERT_EQ(glb.bytes.size(), 20u + j);
        EXPECT_EQ(std::memcmp(glb.bytes.data(), "glTF", 4), 0);
        EXPECT_EQ(get_u32(&glb.bytes[4]), 2u);
        EXPECT_EQ(get_u32(&glb.bytes[8]), glb.bytes.size());
        // The chunk's length field counts the padding, so it equals j and not the length of the
        // text.
        EXPECT_EQ(get_u32(&glb.bytes[12]), j);
        EXPECT_EQ(get_u32(&glb.bytes[16]), kChunkJson);
        EXPECT_EQ(std::string(glb.bytes.begin() + 20, glb.bytes.begin() + 20 + json.size()), json);
        // The JSON chunk is filled up with spaces, which a JSON reader skips as blanks. The BIN
        // chunk further down is filled up with zeros instead.
        for (size_t i = 20 + json.size(); i < 20 + j; ++i)
            EXPECT_EQ(glb.bytes[i], ' ');

        // A buffer without bytes that declares none: still no BIN chunk. One that declares
        // bytes it does not hold has no GLB form (the reader would require the chunk): the
        // write is refused with an entry.
        qel_buffer hollow = buffer;
        hollow.data = qel_span_u8{nullptr, 0};
        hollow.byte_length = 0;
        m.buffers = &hollow;
        m.buffers_count = 1;
        // Takes its own compact options because w already has write_binary set and would give a
        // GLB here.
        std::string json_hollow = [&] {
            qel_write_options c = compact();
            return write_model(m, &c).text();
        }();
        EXPECT_EQ(write_model(m, &w).bytes.size(), 20u + ((json_hollow.size() + 3) & ~size_t(3)));
        // The model holds a pointer to hollow, so this assignment changes what the next write
        // sees: five bytes declared and none held.
        hollow.byte_length = 5;
        {
            qel_error_stack es;
            qel_error_stack_init(&es);
            // The result is the general write failure, while the recorded entry carries the
            // narrower size mismatch code.
            EXPECT_EQ(write_model(m, &w, &es).rc, QEL_ERR_WRITE_FAILED);
            ASSERT_EQ(es.count, 1u);
            EXPECT_EQ(es.entries[0].code, QEL_ERR_BUFFER_SIZE_MISMATCH);
            EXPECT_STREQ(es.entries[0].json_path, "/buffers");
            qel_error_stack_free(&es);
        }
        // Its JSON text is the one the GLB carries beside five bytes (no uri either way).
        qel_write_options c = compact();
        // The model still points at hollow here. The real buffer could not give this text, since
        // plain JSON output refuses bytes that have neither a uri nor embed_buffers.
        std::string json_bin = write_model(m, &c).text();

        // Five bytes: P = 8 with three zero bytes.
        m.buffers = &buffer;
        Output with_bin = write_model(m, &w);
        const uint32_t jb = (json_bin.size() + 3) & ~3u;
        // After the JSON chunk come 8 bytes of BIN header and 8 of payload, the five data bytes
        // rounded up to a multiple of 4.
        ASSERT_EQ(with_bin.bytes.size(), 20u + jb + 8u + 8u);
        EXPECT_EQ(get_u32(&with_bin.bytes[8]), with_bin.bytes.size());
        const uint8_t* chunk = &with_bin.bytes[20 + jb];
        // The BIN length field holds the padded 8; the true length of 5 is kept in the buffer's
        // byteLength.
        EXPECT_EQ(get_u32(chunk), 8u);
        EXPECT_EQ(get_u32(chunk + 4), kChunkBin);
        EXPECT_EQ(std::vector<uint8_t>(chunk + 8, chunk + 16),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

        // And it reads back: buffer 0 (no URI) from the BIN chunk.
        ParsedModel back;
        ASSERT_EQ(qel_parse_glb(&back.model, &back.errors, with_bin.bytes.data(),
                                with_bin.bytes.size(), nullptr, 0, nullptr),
                  QEL_OK)
            << qel_test_describe_errors(back.errors);
        // The reader must cut the 8-byte chunk back to the declared 5, so the three padding bytes
        // do not become data.
        ASSERT_EQ(back.model.buffers[0].data.count, 5u);
        EXPECT_EQ(std::memcmp(back.model.buffers[0].data.data, bytes.data(), 5), 0);
    }
}

// Setting write_binary and embed_buffers together does not make one replace the other: the buffer
// gets a data URI in the JSON chunk, and its bytes fill the BIN chunk as well.
TEST(ModelOutput, GlbWithEmbeddedBuffersCarriesTheBytesTwice) {
    std::vector<uint8_t> img = make_glb(
        {{kChunkJson, text_bytes(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}]})")},
         {kChunkBin, {1, 2, 3, 4}}});
    ParsedModel pm;
    ASSERT_EQ(qel_parse_glb(&pm.model, &pm.errors, img.data(), img.size(), nullptr, 0, nullptr),
              QEL_OK);
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = 1;
    w.embed_buffers = 1;
    Output glb = write_model(pm.model, &w);
    ASSERT_EQ(glb.rc, QEL_OK);
    // AQIDBA== is base64 for the bytes 1, 2, 3, 4. The search runs over the whole image, headers
    // included.
    EXPECT_NE(glb.text().find("data:application/octet-stream;base64,AQIDBA=="), std::string::npos);
    // j is the padded JSON length, so the BIN header starts at 20 + j with its length, followed by
    // its type at 24 + j and its payload at 28 + j. With j = 100 these are 120, 124 and 128.
    uint32_t j = get_u32(&glb.bytes[12]);
    EXPECT_EQ(get_u32(&glb.bytes[24 + j]), kChunkBin);
    EXPECT_EQ(std::memcmp(&glb.bytes[28 + j], "\1\2\3\4", 4), 0);
}

// The length field of a GLB header has 32 bits, so an image of more than 4294967295 bytes cannot
// be described and must be refused.
TEST(ModelOutput, GlbTooLargeIsRefused) {
    uint8_t few[4] = {0, 0, 0, 0};
    qel_buffer huge;
    std::memset(&huge, 0, sizeof huge);
    // The bytes are never read: the size check comes before any block is made.
    qel_model m = empty_model();
    m.buffers = &huge;
    m.buffers_count = 1;
    qel_write_options w = compact();
    w.write_binary = 1;
    // The first count is over the limit by itself. The second, 4294967232, fits alone but leaves
    // only 63 bytes for the headers and the JSON text. The last would wrap round to a small number
    // if it were rounded up to a multiple of 4 without a check.
    for (uint64_t count : {uint64_t(1) << 32, (uint64_t(1) << 32) - 64, ~uint64_t(0)}) {
        SCOPED_TRACE(count);
        huge.data = qel_span_u8{few, count};
        qel_error_stack es;
        qel_error_stack_init(&es);
        Output out = write_model(m, &w, &es);
        EXPECT_EQ(out.rc, QEL_ERR_WRITE_FAILED);
        ASSERT_EQ(es.count, 1u);
        EXPECT_EQ(es.entries[0].code, QEL_ERR_WRITE_FAILED);
        EXPECT_STREQ(es.entries[0].message, "GLB output exceeds 4294967295 bytes");
        EXPECT_EQ(es.entries[0].byte_offset, -1);
        qel_error_stack_free(&es);
    }
}

// Bad arguments give a result code without an entry, while a model that cannot be turned into a
// JSON tree gives both.
TEST(ModelOutput, Failures) {
    qel_model m = empty_model();
    qel_error_stack es;
    qel_error_stack_init(&es);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint64_t size = 7;
    // Even when one out-parameter is null the other must be reset, here from 7 to 0 and in the
    // next call from address 1 to null.
    EXPECT_EQ(qel_write_to_memory(&m, &es, nullptr, &size, nullptr), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(qel_write_to_memory(&m, &es, &data, nullptr, nullptr), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(qel_write_to_memory(nullptr, &es, &data, &size, nullptr), QEL_ERR_WRITE_FAILED);
    // None of the three refused calls may have left an entry, and the count of 2 checked at the
    // end builds on this zero.
    EXPECT_EQ(es.count, 0u);

    // An extras kind outside 0..7 fails like an allocation failure.
    qel_value bad;
    std::memset(&bad, 0, sizeof bad);
    bad.type = static_cast<qel_value_type>(8);
    qel_node node;
    std::memset(&node, 0, sizeof node);
    node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
    node.ext.extras = &bad;
    m.nodes = &node;
    m.nodes_count = 1;
    // JSON and GLB output must fail in the same way. The stack is not cleared between the passes,
    // so each adds one entry.
    for (int binary : {0, 1}) {
        qel_write_options w;
        qel_write_options_init(&w);
        w.write_binary = binary;
        Output out = write_model(m, &w, &es);
        EXPECT_EQ(out.rc, QEL_ERR_OUT_OF_MEMORY);
    }
    ASSERT_EQ(es.count, 2u);
    EXPECT_EQ(es.entries[0].code, QEL_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(es.entries[0].message, "Failed to serialize model to JSON tree");
    EXPECT_EQ(es.entries[0].json_path, nullptr);
    EXPECT_EQ(es.entries[0].byte_offset, -1);
    qel_error_stack_free(&es);
    qel_write_free(nullptr, nullptr);
}

// Records what the library hands to a write callback. A non-zero result reports success and 0 a
// failed write, so a test can choose the outcome in advance.
struct WriteSink {
    int calls = 0;
    std::string name;
    std::string data;
    int32_t result = 1;
    // Static, because the callback is a plain function pointer; the sink arrives through ud. The
    // path is taken by its length and not up to a terminator, and the bytes are copied so that
    // they can be compared after the call.
    static int32_t write(const char* path, uint32_t len, const uint8_t* data, uint64_t size,
                         void* ud) {
        auto* s = static_cast<WriteSink*>(ud);
        ++s->calls;
        s->name.assign(path, len);
        s->data.assign(reinterpret_cast<const char*>(data), size);
        return s->result;
    }
};

TEST(ModelOutput, WriteToFileThroughTheCallback) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kMinimal), QEL_OK);
    WriteSink sink;
    qel_write_options w;
    qel_write_options_init(&w);
    w.fs.write_file = &WriteSink::write;
    w.fs.user_data = &sink;
    qel_error_stack es;
    qel_error_stack_init(&es);
    // The length 8 ends the path before "ZZ", so the name the sink receives shows that the length
    // decides and not the terminator.
    EXPECT_EQ(qel_write_to_file(&pm.model, &es, "out.gltfZZ", 8, &w), QEL_OK);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.name, "out.gltf");
    EXPECT_NE(sink.data.find("\"asset\""), std::string::npos);
    EXPECT_NE(sink.data.find("\"root\""), std::string::npos);
    // The callback must get in one call the same bytes that a memory write with the same options
    // returns.
    EXPECT_EQ(sink.data, write_model(pm.model, &w).text());

    sink.result = 0;
    EXPECT_EQ(qel_write_to_file(&pm.model, &es, "out.gltf", 8, &w), QEL_ERR_FILE_WRITE);
    // A count of 1 also shows that the successful write before it recorded nothing.
    ASSERT_EQ(es.count, 1u);
    EXPECT_EQ(es.entries[0].code, QEL_ERR_FILE_WRITE);
    EXPECT_STREQ(es.entries[0].message, "Failed to write file");
    // A null model reaches the memory writer's refusal; the callback is not called.
    sink.calls = 0;
    EXPECT_EQ(qel_write_to_file(nullptr, &es, "out.gltf", 8, &w), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(sink.calls, 0);
    qel_error_stack_free(&es);
}

// With no write_file set the library has to write to disk itself. The result is compared with the
// memory output and then parsed again.
TEST(ModelOutput, WriteToFileWithTheDefaultCallback) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kMinimal), QEL_OK);
    char path[] = "/tmp/qel_io_out_XXXXXX";
    // mkstemp replaces the X characters in place, so path must be a writable array. Only the name
    // is needed, so the descriptor is closed before the library opens the file.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = 1;
    ASSERT_EQ(
        qel_write_to_file(&pm.model, nullptr, path, static_cast<uint32_t>(std::strlen(path)), &w),
        QEL_OK);
    EXPECT_EQ(w.fs.write_file, nullptr); // the caller's record is untouched
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qel_test_read_file(path, &bytes));
    EXPECT_EQ(bytes, write_model(pm.model, &w).bytes);
    ParsedModel back;
    // The file name has no extension, so the parse has to recognise the GLB without one.
    EXPECT_EQ(qel_test_parse_file(&back.model, path, &back.errors), QEL_OK);
    EXPECT_TRUE(qel_test_models_equal(pm.model, back.model));
    std::remove(path);
}

} // namespace

namespace {

// Bytes without a uri exist only where the output can carry them: the GLB BIN chunk for
// the first buffer, or a data URI with embed_buffers. Anywhere else the write is refused
// with an entry instead of silently dropping them.
TEST(ModelOutput, BufferBytesTheOutputCannotCarryAreRefused) {
    uint8_t bytes[3] = {7, 8, 9};
    qel_buffer buffers[2];
    std::memset(buffers, 0, sizeof buffers);
    // Declared length and held bytes agree, so a refusal below cannot come from a size mismatch.
    // Both buffers view the same three bytes.
    for (qel_buffer& b : buffers) {
        b.byte_length = 3;
        b.data = qel_span_u8{bytes, 3};
    }
    // One output setting: count says how many of the two buffers the model shows to the writer,
    // and rc is the result it must give.
    struct Row {
        const char* name;
        uint32_t count;
        int32_t binary, embed;
        qel_error_code rc;
    };
    // Two buffers in a GLB show the limit: the BIN chunk takes the first and nothing can carry the
    // second, until embed_buffers gives both a data URI.
    const Row rows[] = {
        {"json", 1, 0, 0, QEL_ERR_WRITE_FAILED},  {"json embedded", 1, 0, 1, QEL_OK},
        {"glb first", 1, 1, 0, QEL_OK},           {"glb second", 2, 1, 0, QEL_ERR_WRITE_FAILED},
        {"glb second embedded", 2, 1, 1, QEL_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qel_model m = empty_model();
        m.buffers = buffers;
        m.buffers_count = r.count;
        qel_write_options w = compact();
        w.write_binary = r.binary;
        w.embed_buffers = r.embed;
        qel_error_stack es;
        qel_error_stack_init(&es);
        EXPECT_EQ(write_model(m, &w, &es).rc, r.rc);
        if (r.rc != QEL_OK) {
            ASSERT_EQ(es.count, 1u);
            EXPECT_EQ(es.entries[0].code, QEL_ERR_WRITE_FAILED);
            EXPECT_STREQ(es.entries[0].json_path, "/buffers");
        }
        qel_error_stack_free(&es);
    }
    // The streaming writer writes JSON only.
    for (int32_t embed = 0; embed < 2; ++embed) {
        qel_write_options w = compact();
        w.embed_buffers = embed;
        // The sink discards the bytes and reports success, so only the writer's own decision can
        // make a call fail.
        qel_writer* wr = qel_writer_create(
            [](const uint8_t*, uint64_t, void*) -> int32_t { return 1; }, nullptr, &w);
        qel_asset asset;
        std::memset(&asset, 0, sizeof asset);
        // The document is opened with its asset before a buffer is added, so the refusal that
        // follows concerns the buffer and not the order of calls.
        ASSERT_EQ(qel_writer_begin(wr, &asset), QEL_OK);
        EXPECT_EQ(qel_writer_add_buffer(wr, &buffers[0]), embed ? QEL_OK : QEL_ERR_WRITE_FAILED);
        qel_writer_destroy(wr);
    }
}

} // namespace

namespace {

// Under skip_extras_values the reader keeps extension names without their values. The
// root's typed lights must survive their null entry; audio, which only the stored entries
// carry, cannot be written and is refused with an entry.
TEST(ModelOutput, ExtensionsStoredWithoutValues) {
    const std::string lights =
        R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
        R"({"type":"point"},{"type":"spot","spot":{}}]}}})";
    const std::string audio =
        R"({"asset":{"version":"2.0"},"extensions":{"KHR_audio":{"sources":[{}],)"
        R"("emitters":[{"type":"global","sources":[0]}]}}})";
    qel_parse_options skip;
    qel_parse_options_init(&skip);
    skip.skip_extras_values = 1;
    {
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, lights, &skip), QEL_OK) << qel_test_describe_errors(pm.errors);
        // The typed lights are filled in although the stored entry has lost its value, so the
        // writer still has something to write.
        ASSERT_EQ(pm.model.lights_count, 2u);
        qel_write_options w = compact();
        Output out = write_model(pm.model, &w);
        ASSERT_EQ(out.rc, QEL_OK);
        ParsedModel again;
        // Parsed this time without the skip option. Had the null entry replaced the typed lights,
        // as a generic entry with a value does, the count here would not be 2.
        ASSERT_EQ(parse_text(again, out.text()), QEL_OK) << out.text();
        EXPECT_EQ(again.model.lights_count, 2u) << out.text();
    }
    {
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, audio, &skip), QEL_OK) << qel_test_describe_errors(pm.errors);
        ASSERT_EQ(pm.model.audio_emitters_count, 1u);
        qel_write_options w = compact();
        qel_error_stack es;
        qel_error_stack_init(&es);
        // The emitter was read into a typed record too, yet the writer takes audio from the stored
        // entry alone. With no value there, it reports the loss.
        EXPECT_EQ(write_model(pm.model, &w, &es).rc, QEL_ERR_WRITE_FAILED);
        ASSERT_EQ(es.count, 1u);
        EXPECT_STREQ(es.entries[0].json_path, "/extensions/KHR_audio");
        qel_error_stack_free(&es);
        // Parsed with the values, the same document writes.
        ParsedModel full;
        ASSERT_EQ(parse_text(full, audio), QEL_OK);
        EXPECT_EQ(write_model(full.model, &w).rc, QEL_OK);
    }
}

} // namespace
