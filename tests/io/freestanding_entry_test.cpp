// The entry points in the freestanding build: no default file-system callbacks (the
// file entry points fail cleanly, or work through the caller's callbacks) and formatted
// messages are their templates. Linked against qel_freestanding only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qel.h"

extern "C" {
// All three hooks go to the C library heap, so a block obtained from one of them can be resized or
// released through the others.
void* qel_user_malloc(size_t size) {
    return std::malloc(size);
}
void* qel_user_realloc(void* ptr, size_t size) {
    return std::realloc(ptr, size);
}
void qel_user_free(void* ptr) {
    std::free(ptr);
}
}

namespace {

struct Model {
    qel_model m;
    qel_error_stack es;
    Model() {
        // Stale bytes stand in for an uninitialised model, so a field the parser forgets to set
        // shows up as 0x11 garbage. The destructor frees this model, so each test has to pass it
        // through a parse call first.
        std::memset(&m, 0x11, sizeof m);
        qel_error_stack_init(&es);
    }
    ~Model() {
        qel_model_free(&m);
        qel_error_stack_free(&es);
    }
};

TEST(FreestandingEntry, ParseFileNeedsCallerCallbacks) {
    Model pm;
    EXPECT_EQ(qel_parse_file(&pm.m, &pm.es, "model.gltf", 10, nullptr), QEL_ERR_FS_NOT_AVAILABLE);
    ASSERT_EQ(pm.es.count, 1u);
    EXPECT_STREQ(pm.es.entries[0].message,
                 "No filesystem callbacks. Define VELMOR3_ENABLE_FS or provide fs callbacks.");
    // The fill from the constructor would still be visible here if the refusal came before the
    // model was set up. The null arena also matters because the destructor runs on this refused
    // model.
    EXPECT_EQ(pm.m.default_scene, -1); // initialised before the refusal
    EXPECT_EQ(pm.m.arena_, nullptr);

    // Static storage lets the reader below use the text without a capture; a capturing lambda
    // would not convert to the plain function pointer the callback field needs.
    static const std::string doc = R"({"asset":{"version":"2.0"},"nodes":[{"name":"n"}]})";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.fs.read_file = [](uint8_t** out, uint64_t* size, const char*, uint32_t, void*) -> int32_t {
        *out = static_cast<uint8_t*>(std::malloc(doc.size()));
        std::memcpy(*out, doc.data(), doc.size());
        *size = doc.size();
        return 1;
    };
    // Releases with std::free because the reader above allocates with std::malloc; the two
    // callbacks have to stay a pair.
    opts.fs.free_file = [](uint8_t* data, uint64_t, void*) { std::free(data); };
    Model ok;
    ASSERT_EQ(qel_parse_file(&ok.m, &ok.es, "dir/model.gltf", 14, &opts), QEL_OK);
    ASSERT_EQ(ok.m.nodes_count, 1u);
}

TEST(FreestandingEntry, WriteToFileNeedsACallerCallback) {
    qel_model m;
    std::memset(&m, 0, sizeof m);
    // Zero would be a valid scene index, so the otherwise zeroed model needs -1 to mean that no
    // default scene is set.
    m.default_scene = -1;
    qel_error_stack es;
    qel_error_stack_init(&es);
    EXPECT_EQ(qel_write_to_file(&m, &es, "out.gltf", 8, nullptr), QEL_ERR_FS_NOT_AVAILABLE);
    ASSERT_EQ(es.count, 1u);
    EXPECT_STREQ(es.entries[0].message, "No filesystem write callback");
    qel_error_stack_free(&es);

    uint8_t* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(qel_write_to_memory(&m, nullptr, &data, &size, nullptr), QEL_OK);
    // Null options give indented output, and the empty model still yields an asset object but no
    // scene key.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "{\n  \"asset\": {}\n}");
    qel_write_free(data, nullptr);
}

TEST(FreestandingEntry, FormattedMessagesAreTemplates) {
    Model pm;
    const std::string doc = R"({"asset":{},"nodes":[1]})";
    EXPECT_EQ(qel_parse(&pm.m, &pm.es, reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                        nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
    ASSERT_EQ(pm.es.count, 1u);
    // The array element is the number 1, not an object. The placeholder %u stays in the message as
    // it is, and the path names only the array, without the element index.
    EXPECT_STREQ(pm.es.entries[0].message, "Element %u must be an object");
    EXPECT_STREQ(pm.es.entries[0].json_path, "nodes");
}

} // namespace
