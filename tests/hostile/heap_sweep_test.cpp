// Makes the k-th allocation fail, for every k from 1 to the number of
// allocations a parse or a write makes, and checks that every run ends with an
// error code, releases everything, and never reports success.
//
// This suite links the freestanding library, which takes all of its memory (the
// JSON tree, the arena's default allocator, the error stack, output blocks, the
// streaming writer) from the three functions defined below. The arena's own
// allocator table is swept separately, and the sample corpus goes through the
// freestanding library with a read callback that serves its files from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hostile_docs.h"
#include "qel.h"
#include "stream_model.h"
#include "qeljson.h"

namespace {

// Each block carries its requested size in front, so that the live byte count
// and its peak are exact (the JSON reader's accounting is checked against them).
constexpr size_t kHeader = 16;

struct HeapState {
    uint64_t fail_at = 0; // 1-based call to refuse; 0: never
    uint64_t calls = 0;
    int64_t live = 0;
    uint64_t live_bytes = 0;
    uint64_t peak_bytes = 0;
};
HeapState g_heap;

void note_bytes(uint64_t added, uint64_t removed) {
    g_heap.live_bytes += added;
    g_heap.live_bytes -= removed;
    if (g_heap.live_bytes > g_heap.peak_bytes) g_heap.peak_bytes = g_heap.live_bytes;
}

} // namespace

extern "C" void* qel_user_malloc(size_t size) {
    if (++g_heap.calls == g_heap.fail_at) return nullptr;
    unsigned char* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    ++g_heap.live;
    note_bytes(size, 0);
    return p + kHeader;
}
extern "C" void* qel_user_realloc(void* ptr, size_t size) {
    if (++g_heap.calls == g_heap.fail_at) return nullptr;
    unsigned char* base = ptr ? static_cast<unsigned char*>(ptr) - kHeader : nullptr;
    size_t old = 0;
    if (base) std::memcpy(&old, base, sizeof old);
    unsigned char* p = static_cast<unsigned char*>(std::realloc(base, size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    if (!base) ++g_heap.live;
    note_bytes(size, old);
    return p + kHeader;
}
extern "C" void qel_user_free(void* ptr) {
    if (!ptr) return;
    unsigned char* base = static_cast<unsigned char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, base, sizeof old);
    --g_heap.live;
    note_bytes(0, old);
    std::free(base);
}

namespace {

// A caller allocator for the arena that refuses its k-th request.
struct FailingArenaAllocator {
    uint64_t fail_at = 0;
    uint64_t calls = 0;
    int64_t live = 0;
    static void* alloc(size_t size, void* ud) {
        auto* self = static_cast<FailingArenaAllocator*>(ud);
        if (++self->calls == self->fail_at) return nullptr;
        void* p = std::malloc(size ? size : 1);
        if (p) ++self->live;
        return p;
    }
    static void release(void* ptr, size_t, void* ud) {
        if (!ptr) return;
        --static_cast<FailingArenaAllocator*>(ud)->live;
        std::free(ptr);
    }
};

// Files of a document's directory, served by the read callback from memory: the
// bytes live in std::vector blocks, which never pass through the heap functions
// above, so the sweep counts only the library's own allocations.
struct MemoryFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    int reads = 0;
    int frees = 0;
};

int32_t memory_read(uint8_t** out_data, uint64_t* out_size, const char* path, uint32_t path_len,
                    void* ud) {
    auto* fs = static_cast<MemoryFiles*>(ud);
    *out_data = nullptr;
    *out_size = 0;
    auto it = fs->files.find(std::string(path, path_len));
    if (it == fs->files.end()) return 0;
    ++fs->reads;
    static uint8_t empty_file;
    *out_data = it->second.empty() ? &empty_file : it->second.data();
    *out_size = it->second.size();
    return 1;
}

void memory_free(uint8_t*, uint64_t, void* ud) {
    ++static_cast<MemoryFiles*>(ud)->frees;
}

struct Doc {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string base_dir; // "" for the self-contained documents
    std::string path;     // non-empty: read through qel_parse_file from `files`
    const MemoryFiles* files = nullptr;
    bool valid = true; // false: the document itself fails to parse
};

std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<Doc> own_documents() {
    std::string tiny =
        R"({"asset":{"version":"2.0"},"nodes":[{"name":"n","extras":[1,{"a":"b"}]}]})";
    // Defects of several kinds, so that the error stack grows and formatted
    // messages are copied into the arena while allocations are refused.
    std::string defective = R"({"asset":{"version":"2.0"},"scene":3,
      "nodes":[{"mesh":5,"name":7,"translation":[1,"x",3]},{"children":[9,-2]}],
      "buffers":[{"byteLength":4,"uri":"../x.bin"},{"byteLength":8,"uri":"data:foo"},{"uri":"c:/abs"}],
      "bufferViews":[{"buffer":7,"byteLength":99999999999}],
      "accessors":[{"componentType":1,"count":-1,"type":"VEC9"}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":12}}]}],
      "extras":{"k":[1,2,{"deep":null}]}})";
    std::vector<Doc> docs(4);
    docs[0].name = "full_document";
    docs[0].bytes = bytes_of(hostile::full_document());
    docs[1].name = "tiny";
    docs[1].bytes = bytes_of(tiny);
    docs[2].name = "small_glb";
    docs[2].bytes = hostile::small_glb();
    docs[3].name = "defective";
    docs[3].bytes = bytes_of(defective);
    docs[3].valid = false;
    return docs;
}

qel_error_code parse(const Doc& d, qel_model* model, qel_error_stack* errors,
                     FailingArenaAllocator* arena_alloc = nullptr, MemoryFiles* fs = nullptr) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.store_original_json = 1; // also exercises the extras/extensions text copies
    if (arena_alloc) {
        // Small blocks, so that a parse needs many of them and each can be refused.
        opts.memory.arena_block_size = 256;
        opts.memory.allocator.alloc = &FailingArenaAllocator::alloc;
        opts.memory.allocator.free = &FailingArenaAllocator::release;
        opts.memory.allocator.user_data = arena_alloc;
    }
    if (fs) {
        opts.fs.read_file = memory_read;
        opts.fs.free_file = memory_free;
        opts.fs.user_data = fs;
    }
    if (!d.path.empty())
        return qel_parse_file(model, errors, d.path.c_str(), static_cast<uint32_t>(d.path.size()),
                              &opts);
    return qel_parse_auto(model, errors, d.bytes.data(), d.bytes.size(), d.base_dir.data(),
                          static_cast<uint32_t>(d.base_dir.size()), &opts);
}

// The failure points to try out of `total`: all of them when there are few; for
// big documents (corpus samples) every one of the first and last 150 and 400
// spread evenly between, so that a sample costs a bounded number of parses.
std::vector<uint64_t> failure_points(uint64_t total) {
    const uint64_t kAll = 700, kEdge = 150, kMiddle = 400;
    std::vector<uint64_t> ks;
    if (total <= kAll) {
        for (uint64_t k = 1; k <= total; ++k)
            ks.push_back(k);
        return ks;
    }
    for (uint64_t k = 1; k <= kEdge; ++k)
        ks.push_back(k);
    const uint64_t span = total - 2 * kEdge;
    for (uint64_t i = 1; i <= kMiddle; ++i)
        ks.push_back(kEdge + span * i / (kMiddle + 1));
    for (uint64_t k = total - kEdge + 1; k <= total; ++k)
        ks.push_back(k);
    return ks;
}

// Heap sweep of one parse; returns the number of failure points tried, and in
// *out_total (when given) the number of allocations of a clean parse.
uint64_t sweep_parse(const Doc& d, uint64_t* out_total = nullptr) {
    MemoryFiles fs;
    if (d.files) fs = *d.files;
    g_heap = HeapState{};
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    qel_error_code first = parse(d, &model, &errors, nullptr, &fs);
    const bool text_fails = qel_errors_count(&errors) > 0 &&
                            qel_errors_get(&errors, 0)->code == QEL_ERR_JSON_PARSE &&
                            qel_errors_get(&errors, 0)->byte_offset >= 0;
    if (d.valid)
        EXPECT_EQ(first, QEL_OK) << d.name;
    else
        EXPECT_NE(first, QEL_OK) << d.name;
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    if ((first == QEL_OK) != d.valid) return 0;
    const uint64_t total = g_heap.calls;
    if (out_total) *out_total = total;
    EXPECT_EQ(g_heap.live, 0) << d.name;
    EXPECT_GT(total, 0u) << d.name;
    std::vector<uint64_t> ks = failure_points(total);
    for (uint64_t k : ks) {
        g_heap = HeapState{};
        g_heap.fail_at = k;
        fs.reads = fs.frees = 0;
        qel_error_stack_init(&errors);
        qel_error_code rc = parse(d, &model, &errors, nullptr, &fs);
        EXPECT_NE(rc, QEL_OK) << d.name << ": allocation " << k << " of " << total << " refused";
        // Every entry stays readable until the stack is released, whatever was refused.
        for (uint32_t i = 0; i < qel_errors_count(&errors); ++i) {
            const qel_error_entry* e = qel_errors_get(&errors, i);
            if (e && e->message) (void)std::strlen(e->message);
        }
        // A text that reads fine with enough memory and fails as JSON now must say that the
        // heap refused, not leave the caller to suspect a syntax error.
        const qel_error_entry* e0 = qel_errors_get(&errors, 0);
        if (!text_fails && e0 && e0->code == QEL_ERR_JSON_PARSE && e0->byte_offset >= 0) {
            const qel_error_entry* e1 = qel_errors_get(&errors, 1);
            if (e1) {
                EXPECT_STREQ(e1->message, "Heap refused a block of the JSON tree")
                    << d.name << ": allocation " << k;
            } else if (errors.capacity > 1) {
                ADD_FAILURE() << d.name << ": allocation " << k << " refused: no reason given";
            }
        }
        qel_model_free(&model);
        qel_error_stack_free(&errors);
        EXPECT_EQ(g_heap.live, 0) << d.name << ": leak after refusing allocation " << k;
        EXPECT_EQ(fs.reads, fs.frees) << d.name << ": file not handed back after refusing " << k;
        if (::testing::Test::HasFailure()) break; // one report per document is enough
    }
    return ks.size();
}

class HeapSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(HeapSweep, EveryParseAllocationFailureEndsInAnError) {
    uint64_t tried = sweep_parse(own_documents()[GetParam()]);
    RecordProperty("failure_points", std::to_string(tried));
}

TEST_P(HeapSweep, EveryArenaAllocatorFailureEndsInAnError) {
    Doc d = own_documents()[GetParam()];
    FailingArenaAllocator a;
    g_heap = HeapState{};
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    qel_error_code first = parse(d, &model, &errors, &a);
    ASSERT_EQ(first == QEL_OK, d.valid) << d.name;
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    const uint64_t total = a.calls;
    RecordProperty("failure_points", std::to_string(total));
    ASSERT_GT(total, 0u);
    ASSERT_EQ(a.live, 0);
    for (uint64_t k = 1; k <= total; ++k) {
        FailingArenaAllocator f;
        f.fail_at = k;
        g_heap = HeapState{};
        qel_error_stack_init(&errors);
        qel_error_code rc = parse(d, &model, &errors, &f);
        EXPECT_NE(rc, QEL_OK) << d.name << ": arena block " << k << " of " << total << " refused";
        EXPECT_GT(qel_errors_count(&errors), 0u) << d.name << ": arena block " << k;
        qel_model_free(&model);
        qel_error_stack_free(&errors);
        EXPECT_EQ(f.live, 0) << d.name << ": arena blocks left after refusing " << k;
        EXPECT_EQ(g_heap.live, 0) << d.name << ": heap leak after refusing arena block " << k;
    }
}

// Written models come from the documents that parse.
class WriteSweep : public ::testing::TestWithParam<size_t> {};

// Refuses each allocation model output of `model` makes in turn, as JSON with embedded
// buffers and as GLB: every run must fail, hand out nothing and leak nothing.
void sweep_model_output(const qel_model& model, const std::string& name) {
    const int64_t live_with_model = g_heap.live;
    for (int binary = 0; binary < 2; ++binary) {
        qel_write_options w;
        qel_write_options_init(&w);
        w.write_binary = binary;
        w.embed_buffers = binary ? 0 : 1;
        uint8_t* out = nullptr;
        uint64_t size = 0;
        uint64_t before = g_heap.calls;
        ASSERT_EQ(qel_write_to_memory(&model, nullptr, &out, &size, &w), QEL_OK) << name;
        qel_write_free(out, &w);
        const uint64_t total = g_heap.calls - before;
        ASSERT_EQ(g_heap.live, live_with_model);
        ::testing::Test::RecordProperty(binary ? "glb_failure_points" : "json_failure_points",
                                        std::to_string(total));

        for (uint64_t k = 1; k <= total; ++k) {
            g_heap.fail_at = g_heap.calls + k;
            out = nullptr;
            size = 0;
            qel_error_stack errors;
            qel_error_stack_init(&errors);
            qel_error_code rc = qel_write_to_memory(&model, &errors, &out, &size, &w);
            EXPECT_NE(rc, QEL_OK) << name << (binary ? " GLB" : " JSON") << ": allocation " << k
                                  << " of " << total << " refused";
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(size, 0u);
            qel_write_free(out, &w);
            qel_error_stack_free(&errors);
            EXPECT_EQ(g_heap.live, live_with_model) << "leak after refusing write allocation " << k;
        }
        g_heap.fail_at = 0;
    }
}

TEST_P(WriteSweep, EveryWriteAllocationFailureEndsInAnError) {
    Doc d = own_documents()[GetParam()];
    g_heap = HeapState{};
    qel_model model;
    ASSERT_EQ(parse(d, &model, nullptr), QEL_OK) << d.name;
    sweep_model_output(model, d.name);
    qel_model_free(&model);
    EXPECT_EQ(g_heap.live, 0);
}

// The streaming writer, fed every element of a parsed model. A refused
// allocation may fail any call; the calls that succeed must still deliver a
// document, and a run in which every call succeeded must deliver the same text
// as a run without failures.
struct Capture {
    std::string text;
    int calls = 0;
};

int32_t capture(const uint8_t* data, uint64_t size, void* ud) {
    auto* c = static_cast<Capture*>(ud);
    c->text.assign(reinterpret_cast<const char*>(data), size);
    ++c->calls;
    return 1;
}

// Returns 1 when every call returned QEL_OK.
bool stream_model(const qel_model& m, Capture* out, bool* created) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.embed_buffers = 1;
    qel_writer* wr = qel_writer_create(capture, out, &w);
    *created = wr != nullptr;
    if (!wr) return false;
    bool all = qel_test_stream_model(wr, m);
    qel_writer_destroy(wr);
    return all;
}

// Refuses each allocation the streaming writer makes for `model` in turn.
void sweep_stream(const qel_model& model, const std::string& name) {
    const int64_t live_with_model = g_heap.live;
    Capture want;
    bool created = false;
    uint64_t before = g_heap.calls;
    ASSERT_TRUE(stream_model(model, &want, &created)) << name;
    ASSERT_EQ(want.calls, 1);
    const uint64_t total = g_heap.calls - before;
    ASSERT_EQ(g_heap.live, live_with_model);
    ::testing::Test::RecordProperty("failure_points", std::to_string(total));

    for (uint64_t k = 1; k <= total; ++k) {
        g_heap.fail_at = g_heap.calls + k;
        Capture got;
        bool all = stream_model(model, &got, &created);
        g_heap.fail_at = 0;
        EXPECT_FALSE(all && got.text != want.text)
            << name << ": every call succeeded after refusing allocation " << k
            << " but the text differs";
        EXPECT_FALSE(all) << name << ": allocation " << k << " of " << total
                          << " refused and no call reported it";
        EXPECT_EQ(g_heap.live, live_with_model) << name << ": leak after refusing allocation " << k;
    }
}

TEST_P(WriteSweep, EveryStreamingWriterAllocationFailureEndsInAnError) {
    Doc d = own_documents()[GetParam()];
    g_heap = HeapState{};
    qel_model model;
    ASSERT_EQ(parse(d, &model, nullptr), QEL_OK) << d.name;
    sweep_stream(model, d.name);
    qel_model_free(&model);
    EXPECT_EQ(g_heap.live, 0);
}

// Lights, audio and a scene's emitter list written from their records (the stored
// root and scene entries left aside, as in a model an application assembled), beside
// an embedded buffer: both writers, every allocation refused in turn.
TEST(WriteSweepRecords, ExtensionArraysWrittenFromRecordsFailCleanly) {
    const std::string doc =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":5,)"
        R"("uri":"data:application/octet-stream;base64,AQIDBAU="}],)"
        R"("nodes":[{"extensions":{"KHR_audio":{"emitter":1},"KHR_lights_punctual":{"light":0}}}],)"
        R"("scenes":[{"nodes":[0],"extensions":{"KHR_audio":{"emitters":[0,1]}}}],)"
        R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","name":"l"},)"
        R"({"type":"spot","spot":{"innerConeAngle":0.2},"extras":[1,2]}]},)"
        R"("KHR_audio":{"sources":[{"uri":"a.ogg"},{"name":"s","extras":{"k":"v"}}],)"
        R"("emitters":[{"type":"global","gain":0.5,"source":0},)"
        R"({"type":"positional","source":1,"positional":{"refDistance":2}}]}}})";
    g_heap = HeapState{};
    Doc d;
    d.name = "records";
    d.bytes = bytes_of(doc);
    qel_model parsed;
    ASSERT_EQ(parse(d, &parsed, nullptr), QEL_OK);
    std::vector<qel_scene> scenes(parsed.scenes, parsed.scenes + parsed.scenes_count);
    for (qel_scene& sc : scenes)
        std::memset(&sc.ext, 0, sizeof sc.ext);
    qel_model model = parsed;
    std::memset(&model.ext, 0, sizeof model.ext);
    model.scenes = scenes.data();
    sweep_model_output(model, d.name);
    sweep_stream(model, d.name);
    qel_model_free(&parsed);
    EXPECT_EQ(g_heap.live, 0);
}

std::string doc_name(const ::testing::TestParamInfo<size_t>& info) {
    return own_documents()[info.param].name;
}
INSTANTIATE_TEST_SUITE_P(Documents, HeapSweep, ::testing::Values(0, 1, 2, 3), doc_name);
INSTANTIATE_TEST_SUITE_P(Documents, WriteSweep, ::testing::Values(0, 1, 2), doc_name);

bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Every .gltf/.glb one level below the corpus directory, read through
// qel_parse_file with the files of its directory served from memory under
// "<Name>/<file>".
std::vector<Doc> corpus_documents(std::vector<MemoryFiles>* storage) {
    std::vector<Doc> docs;
    const std::string root = std::string(QEL_CORPUS_DIR) + "/samples";
    DIR* d = opendir(root.c_str());
    if (!d) return docs;
    std::vector<std::string> dirs;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') dirs.push_back(e->d_name);
    closedir(d);
    std::sort(dirs.begin(), dirs.end());
    storage->reserve(dirs.size());
    for (const std::string& name : dirs) {
        DIR* s = opendir((root + "/" + name).c_str());
        if (!s) continue;
        MemoryFiles fs;
        std::vector<std::string> models;
        while (dirent* f = readdir(s)) {
            std::string fn = f->d_name;
            if (fn[0] == '.') continue;
            std::vector<uint8_t> bytes;
            if (!read_whole(root + "/" + name + "/" + fn, &bytes)) continue;
            auto ends = [&](const char* suf) {
                size_t n = std::strlen(suf);
                return fn.size() > n && fn.compare(fn.size() - n, n, suf) == 0;
            };
            if (ends(".gltf") || ends(".glb")) models.push_back(fn);
            fs.files[name + "/" + fn] = std::move(bytes);
        }
        closedir(s);
        std::sort(models.begin(), models.end());
        storage->push_back(std::move(fs));
        for (const std::string& m : models) {
            Doc doc;
            doc.name = name + "/" + m;
            doc.path = doc.name; // the file entry point takes "<Name>" as base directory
            doc.files = &storage->back();
            docs.push_back(std::move(doc));
        }
    }
    return docs;
}

TEST(CorpusHeapSweep, SamplesThroughTheFreestandingLibraryFailCleanly) {
    std::vector<MemoryFiles> storage;
    std::vector<Doc> docs = corpus_documents(&storage);
    if (docs.empty()) GTEST_SKIP() << "sample corpus not found at " << QEL_CORPUS_DIR;
    uint64_t points = 0;
    for (const Doc& d : docs) {
        // A sample that does not parse cleanly is another suite's business; the
        // sweep needs a clean baseline.
        MemoryFiles fs = *d.files;
        qel_model model;
        g_heap = HeapState{};
        qel_error_code rc = parse(d, &model, nullptr, nullptr, &fs);
        qel_model_free(&model);
        if (rc != QEL_OK) continue;
        uint64_t total = 0;
        uint64_t tried = sweep_parse(d, &total);
        RecordProperty(d.name, std::to_string(tried) + " of " + std::to_string(total));
        points += tried;
        if (HasFailure()) break;
    }
    RecordProperty("failure_points", std::to_string(points));
}

// The JSON reader charges what it obtains against its budget: whatever the
// budget, the reader's live heap bytes never exceed it, and a budget that admits
// the document gives the same tree as no budget at all.
TEST(JsonReaderBudget, LiveBytesNeverExceedTheBudget) {
    const std::string doc = hostile::full_document();
    g_heap = HeapState{};
    qeljson_value tree;
    ASSERT_TRUE(qeljson_parse_n(doc.data(), doc.size(), 0, &tree, nullptr));
    const uint64_t unbounded_peak = g_heap.peak_bytes;
    qeljson_value_free(&tree);
    ASSERT_EQ(g_heap.live, 0);

    bool some_refused = false, some_accepted = false;
    for (uint64_t budget = 64; budget <= 4 * unbounded_peak; budget += budget / 8 + 1) {
        qeljson_parse_options opts;
        std::memset(&opts, 0, sizeof opts);
        opts.memory_budget = budget;
        g_heap = HeapState{};
        const char* err = nullptr;
        int32_t ok = qeljson_parse_n_opts(doc.data(), doc.size(), &opts, &tree, &err);
        EXPECT_LE(g_heap.peak_bytes, budget) << "budget " << budget;
        if (ok) {
            some_accepted = true;
            qeljson_value_free(&tree);
        } else {
            some_refused = true;
            EXPECT_EQ(tree.type, QELJSON_NULL);
            EXPECT_TRUE(err >= doc.data() && err <= doc.data() + doc.size());
        }
        EXPECT_EQ(g_heap.live, 0) << "budget " << budget;
    }
    EXPECT_TRUE(some_refused);
    EXPECT_TRUE(some_accepted);
}

} // namespace

// A whole parse draws from the heap for the JSON tree (bounded by the reader's
// budget) and for the arena (bounded by the same budget, applied separately),
// plus the error stack's few entries: never more than twice the budget, even for
// documents built to exceed it.
TEST(ParseHeapBound, PeakStaysWithinTwiceTheBudget) {
    const std::string asset = R"("asset":{"version":"2.0"})";
    std::string many_nodes = "{" + asset + ",\"nodes\":[";
    for (int i = 0; i < 100000; ++i)
        many_nodes += "{\"name\":\"n\"},";
    many_nodes += "{}]}";
    std::string long_array = "{" + asset + ",\"extras\":[";
    for (int i = 0; i < 200000; ++i)
        long_array += "1.5,";
    long_array += "0]}";
    const std::string docs[] = {hostile::full_document(), many_nodes, long_array};
    const uint64_t kSlack = 64 * 1024;
    for (const std::string& doc : docs) {
        for (uint64_t budget : {65536ull, 1048576ull, 4194304ull}) {
            qel_parse_options opts;
            qel_parse_options_init(&opts);
            opts.memory.memory_budget = budget;
            g_heap = HeapState{};
            qel_error_stack errors;
            qel_error_stack_init(&errors);
            qel_model model;
            qel_error_code rc =
                qel_parse(&model, &errors, reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                          nullptr, 0, &opts);
            EXPECT_LE(g_heap.peak_bytes, 2 * budget + kSlack)
                << "budget " << budget << ", document of " << doc.size() << " bytes";
            if (rc != QEL_OK) {
                EXPECT_GT(qel_errors_count(&errors), 0u);
            }
            qel_model_free(&model);
            qel_error_stack_free(&errors);
            EXPECT_EQ(g_heap.live, 0);
        }
    }
}

// The error stack's entries come from the heap, outside every budget: one parse records at
// most 65535 problems and one final entry counting the rest, whatever the document holds.
// The stack then adds at most 65536 entries (2 MiB) to the parse's heap bound.
TEST(ErrorStackCap, ManyBadElementsRecordABoundedStack) {
    const std::string asset = R"({"asset":{"version":"2.0"},"samplers":[)";
    struct Row {
        uint32_t bad;       // non-object samplers, one problem each
        uint32_t entries;   // recorded
        bool final_summary; // the last entry counts the unrecorded ones
    };
    const Row rows[] = {
        {65534, 65534, false}, {65535, 65535, false}, {65536, 65536, true}, {300000, 65536, true}};
    const uint64_t budget = 64ull << 20;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bad);
        std::string doc = asset;
        for (uint32_t i = 0; i < r.bad; ++i)
            doc += i ? ",1" : "1";
        doc += "]}";
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.memory.memory_budget = budget;
        g_heap = HeapState{};
        qel_error_stack errors;
        qel_error_stack_init(&errors);
        qel_model model;
        EXPECT_EQ(qel_parse(&model, &errors, reinterpret_cast<const uint8_t*>(doc.data()),
                            doc.size(), nullptr, 0, &opts),
                  QEL_ERR_JSON_PARSE);
        ASSERT_EQ(qel_errors_count(&errors), r.entries);
        // The freestanding formatter keeps templates verbatim.
        const qel_error_entry* last = qel_errors_get(&errors, r.entries - 1);
        if (r.final_summary) {
            EXPECT_STREQ(last->message, "%u further problems were not recorded");
            EXPECT_EQ(last->code, QEL_ERR_JSON_PARSE);
            EXPECT_EQ(qel_errors_get(&errors, r.entries - 2)->code, QEL_ERR_JSON_TYPE_MISMATCH);
        } else {
            EXPECT_EQ(last->code, QEL_ERR_JSON_TYPE_MISMATCH);
        }
        EXPECT_LE(errors.capacity, 65536u);
        // The JSON tree and the arena are each bounded by the budget; the stack adds its cap.
        EXPECT_LE(g_heap.peak_bytes, 2 * budget + 65536 * sizeof(qel_error_entry) + 65536);
        qel_model_free(&model);
        qel_error_stack_free(&errors);
        EXPECT_EQ(g_heap.live, 0);
    }
}
