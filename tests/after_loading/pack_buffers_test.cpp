// Self-contained output: qel_model_pack_buffers moves every view's bytes into one buffer 0
// without a uri; the GLB (or single .gltf) written from the packed model reads back with
// identical mesh and animation data, needing no file; failures leave the model unchanged.
#include <gtest/gtest.h>

#include <dirent.h>

#include "after_loading_support.h"

namespace {

// Three buffers as data URIs, views at odd offsets: bytes 1..12 of buffer 0, a float
// VEC3 of buffer 2 at offset 3, unsigned short indices of buffer 1 at offset 1.
const char* kThreeBuffers = R"({"asset":{"version":"2.0"},
 "buffers":[{"name":"first","uri":"data:application/octet-stream;base64,AAECAwQFBgcICQoLDA0ODw==","byteLength":16},
            {"uri":"data:application/octet-stream;base64,/wEAAgADAA==","byteLength":7},
            {"uri":"data:application/octet-stream;base64,AAAAAACAPwAAAEAAAEBA","byteLength":15}],
 "bufferViews":[{"buffer":0,"byteOffset":1,"byteLength":12},
                {"buffer":2,"byteOffset":3,"byteLength":12},
                {"buffer":1,"byteOffset":1,"byteLength":6}],
 "accessors":[{"bufferView":1,"componentType":5126,"count":1,"type":"VEC3"},
              {"bufferView":2,"componentType":5123,"count":3,"type":"SCALAR"},
              {"bufferView":0,"componentType":5121,"count":12,"type":"SCALAR"}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}]})";

// Unpacks in two calls: without an output array the function returns how many floats are needed,
// then the second call fills a vector of that size. The check is an EXPECT because a googletest
// ASSERT can only be used in a function that returns void.
std::vector<float> floats_of(const qel_model& m, uint32_t a) {
    std::vector<float> out(qel_accessor_unpack_floats(&m, &m.accessors[a], nullptr, 0));
    EXPECT_EQ(out.size(), qel_accessor_unpack_floats(&m, &m.accessors[a], out.data(), out.size()))
        << "accessor " << a;
    return out;
}

// Every accessor reads the same values in both models (all of a mesh's attributes and
// indices, morph targets and animation data included).
void expect_same_accessor_data(const qel_model& a, const qel_model& b) {
    // The loops use the indices of the first model on the second, so unequal counts have to stop
    // the comparison here.
    ASSERT_EQ(a.accessors_count, b.accessors_count);
    for (uint32_t i = 0; i < a.accessors_count; ++i) {
        // With neither a view nor sparse data, an accessor has no stored bytes that packing or
        // writing could have changed.
        if (a.accessors[i].buffer_view < 0 && !a.accessors[i].sparse.is_sparse) continue;
        EXPECT_EQ(floats_of(a, i), floats_of(b, i)) << "accessor " << i;
    }
    for (uint32_t m = 0; m < a.meshes_count; ++m)
        for (uint32_t p = 0; p < a.meshes[m].primitives_count; ++p) {
            // Read from the first model and used for both, which relies on packing and writing
            // keeping the accessor numbers.
            const int32_t ia = a.meshes[m].primitives[p].indices;
            if (ia < 0) continue;
            const uint64_t n = a.accessors[ia].count;
            std::vector<uint32_t> x(n), y(n);
            // Indices are compared again as integers, since a float holds whole numbers exactly
            // only up to 16777216 and two larger indices could look equal above.
            ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u32(&a, &a.accessors[ia], x.data(), n));
            ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u32(&b, &b.accessors[ia], y.data(), n));
            EXPECT_EQ(x, y) << "mesh " << m << " primitive " << p;
        }
}

// Owns the block the writer returns, so that it is released even when a failed ASSERT leaves
// round_trip early.
struct Output {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    ~Output() { qel_write_free(data, nullptr); }
};

// Writes the model (GLB or embedded .gltf) and parses it back with a file system that has
// no files, so any remaining external reference fails the read.
void round_trip(const qel_model& packed, bool binary, Parsed& back) {
    qel_write_options w;
    qel_write_options_init(&w);
    // The two forms carry the bytes differently: the GLB in its binary chunk, the .gltf as a data
    // URI inside the JSON.
    w.write_binary = binary;
    w.embed_buffers = !binary;
    Output out;
    ASSERT_EQ(QEL_OK, qel_write_to_memory(&packed, nullptr, &out.data, &out.size, &w));
    MemoryFs nothing;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    // Has to come after the options are initialized, which would otherwise overwrite the
    // callbacks.
    nothing.install(&opts.fs);
    back.rc = qel_parse_auto(&back.model, &back.errors, out.data, out.size, nullptr, 0, &opts);
    ASSERT_EQ(QEL_OK, back.rc) << back.messages();
    // Stricter than a successful parse: no file may even have been asked for.
    EXPECT_TRUE(nothing.paths.empty());
    ASSERT_EQ(1u, back.model.buffers_count);
    // Checked for the GLB only, because the embedded .gltf keeps its bytes in the uri.
    if (binary) {
        EXPECT_EQ(0u, back.model.buffers[0].uri.len);
    }
}

TEST(PackBuffers, ThreeBuffersBecomeOneAlignedBuffer) {
    // The same text is parsed twice because packing changes the model in place; the untouched one
    // serves as the reference.
    Parsed original, p;
    ASSERT_EQ(QEL_OK, parse_json(original, kThreeBuffers)) << original.messages();
    ASSERT_EQ(QEL_OK, parse_json(p, kThreeBuffers));
    ASSERT_EQ(QEL_OK, qel_model_pack_buffers(&p.model, &p.errors));
    ASSERT_EQ(1u, p.model.buffers_count);
    const qel_buffer& b = p.model.buffers[0];
    EXPECT_EQ(0u, b.uri.len);
    // The merged buffer keeps the name of the old buffer 0.
    EXPECT_TRUE(qel_str_equals_cstr(b.name, "first"));
    EXPECT_EQ(b.byte_length, b.data.count);
    EXPECT_EQ(12u + 12u + 6u, b.data.count); // 12, 12 and 6 bytes, each start a multiple of 4
    for (uint32_t i = 0; i < p.model.buffer_views_count; ++i) {
        const qel_buffer_view& v = p.model.buffer_views[i];
        const qel_buffer_view& o = original.model.buffer_views[i];
        EXPECT_EQ(0, v.buffer);
        EXPECT_EQ(0u, v.byte_offset % 4);
        EXPECT_EQ(o.byte_length, v.byte_length);
        // Each side is read through its own offset, so a view passes wherever it was moved. View
        // 1, for instance, is compared with the 12 bytes from offset 3 of the original buffer 2.
        EXPECT_EQ(0, std::memcmp(b.data.data + v.byte_offset,
                                 original.model.buffers[o.buffer].data.data + o.byte_offset,
                                 o.byte_length));
    }
    expect_same_accessor_data(original.model, p.model);
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "glb" : "gltf");
        Parsed back;
        round_trip(p.model, binary, back);
        expect_same_accessor_data(original.model, back.model);
    }
}

TEST(PackBuffers, SelfContainedModelIsLeftAsItIs) {
    Parsed p;
    // One buffer without a uri already has the form that packing produces.
    const std::string doc = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":0}]})";
    ASSERT_EQ(QEL_OK, parse_json(p, doc));
    // The same address afterwards shows that the buffer array was not replaced.
    const qel_buffer* before = p.model.buffers;
    EXPECT_EQ(QEL_OK, qel_model_pack_buffers(&p.model, nullptr));
    EXPECT_EQ(before, p.model.buffers);
    qel_model empty;
    std::memset(&empty, 0, sizeof empty);
    EXPECT_EQ(QEL_OK, qel_model_pack_buffers(&empty, nullptr));
    // With nothing to pack, no arena is created either, so this model needs no qel_model_free.
    EXPECT_EQ(nullptr, empty.arena_);
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_model_pack_buffers(nullptr, nullptr));
}

// A document that parses but cannot be packed. The code is expected twice: as the return value and
// in the single error entry.
struct PackFailure {
    const char* name;
    const char* doc;
    qel_error_code rc;
};

TEST(PackBuffers, FailuresLeaveTheModelUnchanged) {
    const PackFailure cases[] = {
        {"view names no buffer",
         R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:application/octet-stream;base64,AAAA","byteLength":3},{"byteLength":0}],
             "bufferViews":[{"buffer":5,"byteLength":1}]})",
         QEL_ERR_INVALID_INDEX},
        {"bytes not loaded",
         R"({"asset":{"version":"2.0"},"buffers":[{"uri":"missing.bin","byteLength":8},{"byteLength":0}],
             "bufferViews":[{"buffer":0,"byteLength":8}]})",
         QEL_ERR_BUFFER_SIZE_MISMATCH},
    };
    for (const PackFailure& c : cases) {
        SCOPED_TRACE(c.name);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        // Both settings are there to let the parse succeed although one document refers to buffer
        // 5 of two and the other to a file that is not there. The failure is then left to the
        // packing.
        opts.validate_indices = 0;
        opts.structure_only = 1;
        Parsed p;
        ASSERT_EQ(QEL_OK, parse_json(p, c.doc, &opts)) << p.messages();
        // Copies the struct itself, so the comparison below covers its counts and pointers, not
        // the contents of the arrays they lead to.
        const qel_model before = p.model;
        EXPECT_EQ(c.rc, qel_model_pack_buffers(&p.model, &p.errors));
        ASSERT_EQ(1u, p.errors.count);
        EXPECT_EQ(c.rc, p.errors.entries[0].code);
        EXPECT_EQ(0, std::memcmp(&before, &p.model, sizeof before));
    }
}

// An allocator that can be told to refuse, so the packing's own allocations fail after a
// successful parse; the model stays usable and frees cleanly.
struct Refusing {
    // Looked at on every allocation, so a test can switch it between two library calls.
    bool refuse = false;
    static void* alloc(size_t size, void* ud) {
        return static_cast<Refusing*>(ud)->refuse ? nullptr : std::malloc(size);
    }
    // Works whatever refuse says, so cleaning up is possible while allocations fail.
    static void release(void* p, size_t, void*) { std::free(p); }
};

TEST(PackBuffers, OutOfMemoryLeavesTheModelUnchanged) {
    // Declared before the Parsed, so it is destroyed after it: the model still needs these
    // callbacks when its destructor frees it.
    Refusing r;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    // Packing takes no options, so it can only meet this allocator through the model, which keeps
    // it from the parse.
    opts.memory.allocator.alloc = &Refusing::alloc;
    opts.memory.allocator.free = &Refusing::release;
    opts.memory.allocator.user_data = &r;
    opts.memory.arena_block_size = 64; // so that the packing needs a new block
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, kThreeBuffers, &opts)) << p.messages();
    const qel_model before = p.model;
    // Switched on after the parse, so the first allocation to fail is one of the packing's own.
    r.refuse = true;
    EXPECT_EQ(QEL_ERR_OUT_OF_MEMORY, qel_model_pack_buffers(&p.model, &p.errors));
    EXPECT_EQ(0, std::memcmp(&before, &p.model, sizeof before));
    r.refuse = false;
    // The same call succeeds once memory is available, which shows that the failed attempt left a
    // usable model.
    EXPECT_EQ(QEL_OK, qel_model_pack_buffers(&p.model, nullptr));
}

// An application-built model (no arena) gets one, released by qel_model_free.
TEST(PackBuffers, ApplicationModelGetsAnArena) {
    uint8_t a[3] = {1, 2, 3}, b[5] = {4, 5, 6, 7, 8};
    qel_buffer buffers[2];
    std::memset(buffers, 0, sizeof buffers);
    // byte_length stays 0 in both buffers; only data says how many bytes there are.
    buffers[0].data = {a, 3};
    buffers[1].data = {b, 5};
    // The uri and the second buffer are what packing has to remove. The bytes are already in
    // memory, so the file is not needed.
    buffers[1].uri = {"b.bin", 5};
    qel_buffer_view views[2];
    std::memset(views, 0, sizeof views);
    views[0] = {{nullptr, 0}, 0, 0, 3, 0, 0, 0, {}};
    // Bytes 1 to 4 of the second buffer, that is 5, 6, 7, 8. Its first byte, 4, belongs to no view
    // and is missing from the packed result.
    views[1] = {{nullptr, 0}, 1, 1, 4, 0, 0, 0, {}};
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    m.buffers = buffers;
    m.buffers_count = 2;
    m.buffer_views = views;
    m.buffer_views_count = 2;
    ASSERT_EQ(QEL_OK, qel_model_pack_buffers(&m, nullptr));
    ASSERT_NE(nullptr, m.arena_);
    ASSERT_EQ(1u, m.buffers_count);
    // The first view takes 3 bytes, one zero fills up to the next multiple of 4, and the second
    // view follows at offset 4: 8 bytes in all.
    const uint8_t expect[] = {1, 2, 3, 0, 5, 6, 7, 8};
    ASSERT_EQ(sizeof expect, m.buffers[0].data.count);
    EXPECT_EQ(0, std::memcmp(expect, m.buffers[0].data.data, sizeof expect));
    EXPECT_EQ(4u, m.buffer_views[1].byte_offset);
    qel_model_free(&m);
}

TEST(PackBuffers, CorpusSamplesReloadIdentically) {
    const std::string root = corpus_dir() + "/samples";
    DIR* d = opendir(root.c_str());
    // A missing corpus skips the test instead of failing it.
    if (!d) GTEST_SKIP() << "corpus not found at " << root;
    int multi = 0, total = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Leaves out the entries for the directory itself and its parent, along with hidden ones.
        if (name[0] == '.') continue;
        SCOPED_TRACE(name);
        // Each remaining entry has to be a directory with a .gltf of the same name inside;
        // anything else fails the parse below.
        const std::string path = root + "/" + name + "/" + name + ".gltf";
        Parsed original, p;
        ASSERT_EQ(QEL_OK, parse_path(original, path)) << original.messages();
        ASSERT_EQ(QEL_OK, parse_path(p, path));
        // Counted before packing, which brings the number of buffers down to one.
        multi += p.model.buffers_count > 1;
        ++total;
        ASSERT_EQ(QEL_OK, qel_model_pack_buffers(&p.model, &p.errors));
        for (bool binary : {true, false}) {
            Parsed back;
            round_trip(p.model, binary, back);
            expect_same_accessor_data(original.model, back.model);
        }
    }
    closedir(d);
    // These limits keep the test from passing on a corpus that is nearly empty or has too few
    // samples with several buffers: at least 2 of those and at least 21 samples in total.
    EXPECT_GE(multi, 2);
    EXPECT_GT(total, 20);
}

} // namespace
