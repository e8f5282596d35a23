// The 31 self-checks of qel_inspect, run in a fixed order. Each check states one
// behaviour of the library through its public API and, when the behaviour is not
// there, writes to stderr what it expected and what it saw (prefixed with the
// check's name) and returns 0. The first failure ends the run.
#include "self_checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "digest.h"
#include "qel.h"

namespace {

// Set by run_self_checks before each check starts and read by fail, so no check has to repeat its
// own name in a message.
const char* g_check = ""; // name of the running check, for diagnostics

// Returns 0 so that a check can report and fail in one statement, `return fail(...)`. The format
// attribute lets the compiler compare the arguments with the format string, with the format
// counted as argument 1 and the values from argument 2. The newline is added here, so messages are
// passed without one.
__attribute__((format(printf, 1, 2))) int fail(const char* fmt, ...) {
    fprintf(stderr, "%s: ", g_check);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    return 0;
}

// A model with its own error stack, both released when it goes out of scope.
struct Doc {
    qel_model m;
    qel_error_stack e;
    // The destructor hands m and e to the library even when no parse ever ran, so both need
    // defined contents from the start. Zeroing alone would leave default_scene at 0, which is a
    // valid scene index; -1 stands for no default scene.
    Doc() {
        memset(&m, 0, sizeof m);
        m.default_scene = -1;
        qel_error_stack_init(&e);
    }
    ~Doc() {
        qel_model_free(&m);
        qel_error_stack_free(&e);
    }
    // A copy would hold the same pointers as its source, and both destructors would then release
    // them.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    // The length comes from strlen, so this form suits text only. A GLB image contains zero bytes
    // and has to go through parse_bytes with an explicit size.
    qel_error_code parse(const char* json, const qel_parse_options* o = nullptr,
                         const char* base = "") {
        return parse_bytes((const uint8_t*)json, strlen(json), o, base);
    }
    qel_error_code parse_bytes(const uint8_t* data, size_t size,
                               const qel_parse_options* o = nullptr, const char* base = "") {
        // Dropping the previous result first lets one Doc be parsed several times, as
        // check_parse_stream_callbacks and check_skip_extras_values_opt_in do. Pointers taken from
        // the earlier model or its messages are invalid afterwards.
        qel_model_free(&m);
        qel_error_stack_free(&e);
        // Used for both JSON text and GLB images: the checks pass either kind here without saying
        // which one it is.
        return qel_parse_auto(&m, &e, data, (uint64_t)size, base, (uint32_t)strlen(base), o);
    }
    qel_error_code parse_file(const char* path, const qel_parse_options* o = nullptr) {
        qel_model_free(&m);
        qel_error_stack_free(&e);
        return qel_parse_file(&m, &e, path, (uint32_t)strlen(path), o);
    }
    // Looks through all recorded entries, because the code a parse returns and the codes on the
    // stack are separate results. rejected_uri relies on this to find one particular entry
    // whatever the parse returned.
    bool has_code(qel_error_code code) const {
        for (uint32_t i = 0; i < e.count; ++i)
            if (e.entries[i].code == code) return true;
        return false;
    }
    // Entries may carry no message, so the pointer is tested before strstr reads it.
    bool has_message(const char* needle) const {
        for (uint32_t i = 0; i < e.count; ++i)
            if (e.entries[i].message && strstr(e.entries[i].message, needle)) return true;
        return false;
    }
    // The first recorded message, for diagnostics.
    const char* first_message() const {
        // The conditional binds last: both the count and the message pointer must be non-zero
        // before entry 0 is returned. The text belongs to the error stack and lasts until the next
        // parse or the end of the Doc.
        return e.count && e.entries[0].message ? e.entries[0].message : "(no entry)";
    }
};

// An output block of qel_write_to_memory, released when it goes out of scope.
struct Output {
    // Starts null so that the destructor has a defined pointer to pass on even if the write call
    // fails without setting it.
    uint8_t* data = nullptr;
    uint64_t size = 0;
    ~Output() { qel_write_free(data, nullptr); }
    bool contains(const char* needle) const { return find(needle) != nullptr; }
    // Compares raw bytes with an explicit size instead of using strstr, since the block may be a
    // GLB with zero bytes inside and nothing here relies on a terminator. The bound is written i +
    // n <= size, because size - n would wrap for a needle longer than the block.
    const uint8_t* find(const char* needle) const {
        size_t n = strlen(needle);
        if (!data || n > size) return nullptr;
        for (uint64_t i = 0; i + n <= size; ++i)
            if (memcmp(data + i, needle, n) == 0) return data + i;
        return nullptr;
    }
};

// Besides equality this demands a real data pointer unless the expected text is empty. A string
// with null data can therefore match only "".
bool str_is(qel_str s, const char* text) {
    return qel_str_equals_cstr(s, text) && (s.data || !*text);
}

// Puts the value together byte by byte, lowest byte first, so the result depends neither on the
// host's byte order nor on the alignment of p. The bytes 02 00 00 00 give 2. Each byte is widened
// to uint32_t before the shift, as shifting a promoted int by 24 could reach its sign bit.
uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The inverse of read_u32: the value 28 is stored as 1C 00 00 00. The casts keep the low 8 bits of
// each shifted value.
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Shared by the parse, write, file callback and stream callback checks, which expect exactly one
// asset, one scene and one node named "root", with scene 0 as the default. A change to this text
// has to be carried into those expectations.
const char kMinimal[] = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                        "\"nodes\":[{\"name\":\"root\"}]}";

// A small GLB: one buffer of byteLength 4 taken from a BIN chunk 01 02 03 04.
struct TestGlb {
    // Larger than the image, which takes 88 bytes with the present JSON text: 12 for the header, 8
    // + 56 for the JSON chunk and 8 + 4 for the BIN chunk. A longer text must still fit in 128,
    // since nothing below checks the bound.
    uint8_t bytes[128];
    size_t size;
    size_t bin_payload; // offset of the BIN payload
    TestGlb() {
        const char json[] = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4}]}";
        // sizeof counts the terminating zero, which must not end up in the chunk.
        size_t text = sizeof json - 1;
        // Rounds up to a multiple of 4, the alignment GLB chunks need. The present text has 56
        // bytes and stays at 56; one of 57 bytes would become 60.
        size_t padded = (text + 3) & ~(size_t)3;
        memset(bytes, 0, sizeof bytes);
        memcpy(bytes, "glTF", 4);
        put_u32(bytes + 4, 2);
        // The chunk length covers the padding too, because the reader finds the BIN chunk by
        // stepping over this many bytes.
        put_u32(bytes + 12, (uint32_t)padded);
        put_u32(bytes + 16, 0x4E4F534Au);
        memcpy(bytes + 20, json, text);
        // Padding is made of spaces, which JSON allows after the root value; zero bytes would not
        // be valid JSON text.
        memset(bytes + 20 + text, ' ', padded - text);
        // 12 header bytes and 8 bytes of chunk length and type precede the JSON, so the BIN chunk
        // header starts at 20 + 56 = 76.
        size_t bin = 20 + padded;
        put_u32(bytes + bin, 4);
        put_u32(bytes + bin + 4, 0x004E4942u);
        const uint8_t payload[4] = {1, 2, 3, 4};
        memcpy(bytes + bin + 8, payload, 4);
        // The payload follows the 8-byte BIN chunk header, here at offset 84, and the image ends 4
        // bytes later at 88.
        bin_payload = bin + 8;
        size = bin + 12;
        // The total length sits at offset 8 but is written last, when it is known. It has to equal
        // the size passed to the parser: check_glb_header_errors expects a differing length to be
        // refused.
        put_u32(bytes + 8, (uint32_t)size);
    }
};

// The order of the conditions matters: the buffer count guards buffers[0], and the pointer and
// byte count guard the four bytes memcmp reads.
bool buffer_is_1234(const qel_model& m) {
    static const uint8_t want[4] = {1, 2, 3, 4};
    return m.buffers_count == 1 && m.buffers[0].data.data && m.buffers[0].data.count == 4 &&
           memcmp(m.buffers[0].data.data, want, 4) == 0;
}

// ---- 1-9: parsing, writing, callbacks ---------------------------------------------------

int check_minimal_parse() {
    Doc d;
    qel_error_code rc = d.parse(kMinimal);
    if (rc != QEL_OK) return fail("expected QEL_OK, got %d (%s)", (int)rc, d.first_message());
    if (d.m.scenes_count != 1 || d.m.nodes_count != 1)
        return fail("expected 1 scene and 1 node, got %u and %u", d.m.scenes_count,
                    d.m.nodes_count);
    if (!str_is(d.m.nodes[0].name, "root")) return fail("expected the node to be named \"root\"");
    return 1;
}

// Takes the minimal document through parse, write and a second parse in a Doc of its own, so
// nothing from the first model can hide a loss in the written text. The text is searched first,
// then the counts, the default scene and the node name are compared.
int check_minimal_write_roundtrip() {
    Doc d;
    qel_error_code rc = d.parse(kMinimal);
    if (rc != QEL_OK) return fail("parse failed with %d", (int)rc);
    Output out;
    rc = qel_write_to_memory(&d.m, &d.e, &out.data, &out.size, nullptr);
    if (rc != QEL_OK) return fail("qel_write_to_memory failed with %d", (int)rc);
    // The quotation marks are part of the needles, so the words must appear as complete JSON
    // strings and not as pieces of longer ones.
    if (!out.contains("\"asset\"") || !out.contains("\"root\""))
        return fail("written text lacks \"asset\" or \"root\" in quotation marks");
    Doc back;
    rc = back.parse_bytes(out.data, (size_t)out.size);
    if (rc != QEL_OK)
        return fail("written text does not parse back: %d (%s)", (int)rc, back.first_message());
    if (back.m.scenes_count != 1 || back.m.nodes_count != 1 || back.m.default_scene != 0 ||
        !str_is(back.m.nodes[0].name, "root"))
        return fail("read-back shape differs: %u scenes, %u nodes, default scene %d",
                    back.m.scenes_count, back.m.nodes_count, back.m.default_scene);
    return 1;
}

int check_binary_write_roundtrip() {
    // Declared before the Doc so that it is destroyed after it. With borrow_input_buffers the
    // model may point into these bytes for as long as it lives.
    TestGlb glb;
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.borrow_input_buffers = 1;
    Doc d;
    qel_error_code rc = d.parse_bytes(glb.bytes, glb.size, &po);
    if (rc != QEL_OK) return fail("GLB parse failed with %d (%s)", (int)rc, d.first_message());
    qel_write_options wo;
    qel_write_options_init(&wo);
    wo.write_binary = 1;
    Output out;
    rc = qel_write_to_memory(&d.m, &d.e, &out.data, &out.size, &wo);
    if (rc != QEL_OK) return fail("GLB write failed with %d", (int)rc);
    // 20 bytes are the file header plus the header of the first chunk. Testing the size first
    // keeps the reads at offsets 4, 8 and 16 inside the block.
    if (out.size < 20 || memcmp(out.data, "glTF", 4) != 0)
        return fail("output does not start with the GLB magic");
    if (read_u32(out.data + 4) != 2)
        return fail("output version is %u, expected 2", read_u32(out.data + 4));
    if (read_u32(out.data + 8) != out.size)
        return fail("header length %u differs from output size %llu", read_u32(out.data + 8),
                    (unsigned long long)out.size);
    if (read_u32(out.data + 16) != 0x4E4F534Au) return fail("first chunk is not a JSON chunk");
    Doc back;
    rc = back.parse_bytes(out.data, (size_t)out.size);
    if (rc != QEL_OK)
        return fail("written GLB does not parse back: %d (%s)", (int)rc, back.first_message());
    if (!buffer_is_1234(back.m))
        return fail("read-back GLB does not hold one 4-byte buffer 01 02 03 04");
    return 1;
}

// The source buffer has no URI, only a BIN chunk, so the data URI in the output has to be produced
// by the writer. The bytes 01 02 03 04 encode to AQIDBA==: three bytes give AQID and the remaining
// one gives BA with two padding signs.
int check_embed_buffer_from_glb() {
    TestGlb glb;
    Doc d;
    qel_error_code rc = d.parse_bytes(glb.bytes, glb.size);
    if (rc != QEL_OK) return fail("GLB parse failed with %d", (int)rc);
    qel_write_options wo;
    qel_write_options_init(&wo);
    wo.pretty_print = 0;
    wo.embed_buffers = 1;
    Output out;
    rc = qel_write_to_memory(&d.m, &d.e, &out.data, &out.size, &wo);
    if (rc != QEL_OK) return fail("write failed with %d", (int)rc);
    if (!out.contains("\"data:application/octet-stream;base64,AQIDBA==\""))
        return fail("compact text lacks the URI \"data:application/octet-stream;base64,AQIDBA==\"");
    return 1;
}

int check_serialize_defaults() {
    Doc d;
    // Neither the node nor the material sets any of the keys searched for below. They can
    // therefore appear in the output only if the writer adds them: the first three belong to the
    // node, the last two to the material.
    qel_error_code rc = d.parse(
        "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"n\"}],\"materials\":[{}]}");
    if (rc != QEL_OK) return fail("parse failed with %d", (int)rc);
    qel_write_options wo;
    qel_write_options_init(&wo);
    wo.serialize_defaults = 1;
    Output out;
    rc = qel_write_to_memory(&d.m, &d.e, &out.data, &out.size, &wo);
    if (rc != QEL_OK) return fail("write failed with %d", (int)rc);
    static const char* const keys[] = {"\"translation\"", "\"rotation\"", "\"scale\"",
                                       "\"alphaCutoff\"", "\"doubleSided\""};
    for (const char* key : keys)
        if (!out.contains(key)) return fail("text written with serialize_defaults lacks %s", key);
    return 1;
}

// The input is the 17-digit decimal form of the binary32 value nearest to 0.1. Read as a float and
// widened to double, it must give exactly (double)0.1f, since widening loses nothing.
int check_parse_float32_model() {
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.parse_float32 = 1;
    Doc d;
    qel_error_code rc = d.parse("{\"asset\":{\"version\":\"2.0\"},\"accessors\":[{"
                                "\"componentType\":5126,\"count\":1,\"type\":\"SCALAR\","
                                "\"min\":[0.10000000149011612],\"max\":[0.10000000149011612]}]}",
                                &po);
    if (rc != QEL_OK) return fail("parse failed with %d (%s)", (int)rc, d.first_message());
    if (d.m.accessors_count != 1 || d.m.accessors[0].min_values_count != 1 ||
        d.m.accessors[0].max_values_count != 1)
        return fail("expected one accessor with one min and one max value");
    const double want = (double)0.1f;
    // Compares bit patterns and allows no tolerance, so a value that is off in the last place of
    // the double fails.
    if (memcmp(&d.m.accessors[0].min_values[0], &want, sizeof want) != 0 ||
        memcmp(&d.m.accessors[0].max_values[0], &want, sizeof want) != 0)
        return fail("min/max are %.17g/%.17g, expected the binary32 value %.17g",
                    d.m.accessors[0].min_values[0], d.m.accessors[0].max_values[0], want);
    return 1;
}

// Holds findings and not the bytes: the text is examined while the callback runs, so nothing
// depends on how long the library keeps its block.
struct WriteCapture {
    int calls = 0;
    bool has_asset = false;
    bool has_name = false;
    uint64_t size = 0;
};

// The same search as Output::find, for callbacks that receive a bare pointer and size. Null data
// or a needle longer than the data counts as not found.
bool bytes_contain(const uint8_t* data, uint64_t size, const char* needle) {
    size_t n = strlen(needle);
    if (!data || n > size) return false;
    for (uint64_t i = 0; i + n <= size; ++i)
        if (memcmp(data + i, needle, n) == 0) return true;
    return false;
}

// Stands in for the file system and reports success with 1. Size and flags are overwritten by each
// call, so they describe the whole output only when there was a single call, which the check tests
// before it looks at them.
int32_t capture_write(const char*, uint32_t, const uint8_t* data, uint64_t size, void* ud) {
    WriteCapture* c = (WriteCapture*)ud;
    ++c->calls;
    c->size = size;
    c->has_asset = bytes_contain(data, size, "\"asset\"");
    c->has_name = bytes_contain(data, size, "\"root\"");
    return 1;
}

int check_write_to_file_callback() {
    Doc d;
    qel_error_code rc = d.parse(kMinimal);
    if (rc != QEL_OK) return fail("parse failed with %d", (int)rc);
    WriteCapture cap;
    qel_write_options wo;
    qel_write_options_init(&wo);
    wo.fs.write_file = capture_write;
    wo.fs.user_data = &cap;
    // No file is created, because the write goes to capture_write. The 8 is the length of
    // "out.gltf", as the path is passed with an explicit length.
    rc = qel_write_to_file(&d.m, &d.e, "out.gltf", 8, &wo);
    if (rc != QEL_OK) return fail("qel_write_to_file failed with %d", (int)rc);
    if (cap.calls != 1) return fail("write callback called %d times, expected once", cap.calls);
    if (cap.size == 0 || !cap.has_asset || !cap.has_name)
        return fail("written text is empty or lacks the asset or the node name");
    return 1;
}

struct ReadCapture {
    int reads = 0;
    int frees = 0;
    const char* text = nullptr;
};

// Hands out a malloc copy because the library gives the block back through serve_free, which calls
// free on it. The size leaves out the terminating zero and none is stored, so the parser has to
// respect the size. The texts served are not empty, so a null result from malloc means failure.
int32_t serve_read(uint8_t** out, uint64_t* size, const char*, uint32_t, void* ud) {
    ReadCapture* c = (ReadCapture*)ud;
    ++c->reads;
    size_t n = strlen(c->text);
    uint8_t* copy = (uint8_t*)malloc(n);
    if (!copy) return 0;
    memcpy(copy, c->text, n);
    *out = copy;
    *size = n;
    return 1;
}

void serve_free(uint8_t* data, uint64_t, void* ud) {
    ++((ReadCapture*)ud)->frees;
    free(data);
}

// The path names no real file; the document exists only in cap.text, so a node named
// "from-callback" shows that the parser used the callback.
int check_parse_file_callback() {
    ReadCapture cap;
    cap.text = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"from-callback\"}]}";
    qel_parse_options po;
    qel_parse_options_init(&po);
    // Both callbacks must be set together: memory from serve_read may only be released by the
    // matching serve_free.
    po.fs.read_file = serve_read;
    po.fs.free_file = serve_free;
    po.fs.user_data = &cap;
    Doc d;
    qel_error_code rc = d.parse_file("mem/model.gltf", &po);
    if (rc != QEL_OK) return fail("qel_parse_file failed with %d (%s)", (int)rc, d.first_message());
    // The counts are tested while d is still alive, so the file block must have been given back
    // before qel_parse_file returned and not just when the model is released.
    if (cap.reads != 1 || cap.frees != 1)
        return fail("read callback called %d times and free callback %d times, expected once each",
                    cap.reads, cap.frees);
    if (d.m.nodes_count != 1 || !str_is(d.m.nodes[0].name, "from-callback"))
        return fail("expected one node named \"from-callback\"");
    return 1;
}

struct ChunkCapture {
    int calls = 0;
    bool has_asset = false;
    bool has_node = false;
};

// Records what the latest chunk contains and returns 1 to accept it. As the flags are replaced on
// every call, a document delivered in several chunks could lose an earlier hit; the check expects
// one chunk.
int32_t capture_chunk(const uint8_t* data, uint64_t size, void* ud) {
    ChunkCapture* c = (ChunkCapture*)ud;
    ++c->calls;
    c->has_asset = size > 0 && bytes_contain(data, size, "\"asset\"");
    c->has_node = bytes_contain(data, size, "\"stream-node\"");
    return 1;
}

// Builds a document without a qel_model: begin with the asset, add one node, end, then destroy.
// The text must reach the callback in exactly one piece over that whole sequence.
int check_streaming_writer() {
    ChunkCapture cap;
    qel_writer* w = qel_writer_create(capture_chunk, &cap, nullptr);
    if (!w) return fail("qel_writer_create returned no writer");
    qel_asset asset;
    // Zeroing leaves the optional strings and arrays empty, so only the fields set afterwards
    // carry data.
    memset(&asset, 0, sizeof asset);
    asset.version.data = "2.0";
    asset.version.len = 3;
    qel_node node;
    memset(&node, 0, sizeof node);
    node.name.data = "stream-node";
    node.name.len = 11;
    // -1 means that the node refers to nothing. The zeros left by memset would refer to element 0
    // of each array.
    node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
    // Zero is not neutral for the transform either. The identity needs w = 1 in the quaternion, a
    // scale of 1 on each axis and ones on the matrix diagonal, which i * 5 reaches at 0, 5, 10 and
    // 15.
    node.rotation[3] = 1;
    for (int i = 0; i < 3; ++i)
        node.scale[i] = 1;
    for (int i = 0; i < 4; ++i)
        node.matrix[i * 5] = 1;
    qel_error_code begin = qel_writer_begin(w, &asset);
    qel_error_code add = qel_writer_add_node(w, &node);
    qel_error_code end = qel_writer_end(w);
    // The codes are kept in variables and tested after this call, so that no early return leaves
    // the writer allocated.
    qel_writer_destroy(w);
    if (begin != QEL_OK || add != QEL_OK || end != QEL_OK)
        return fail("begin/add/end returned %d/%d/%d, expected 0 each", (int)begin, (int)add,
                    (int)end);
    if (cap.calls != 1) return fail("chunk callback called %d times, expected once", cap.calls);
    if (!cap.has_asset || !cap.has_node)
        return fail("delivered text lacks \"asset\" or \"stream-node\"");
    return 1;
}

// ---- 10-15: stream callbacks, stored JSON, rejected documents ----------------------------

struct StreamCounts {
    int asset = 0, node = 0, scene = 0;
    // The answer on_node gives to the parser. It lets one callback serve both the complete run and
    // the aborted one.
    qel_stream_action node_action = QEL_STREAM_CONTINUE;
};

qel_stream_action on_asset(const qel_asset*, void* ud) {
    ++((StreamCounts*)ud)->asset;
    return QEL_STREAM_CONTINUE;
}
// Counts before answering, so the node on which the parse is aborted is counted as well.
qel_stream_action on_node(const qel_node*, int32_t, void* ud) {
    StreamCounts* c = (StreamCounts*)ud;
    ++c->node;
    return c->node_action;
}
qel_stream_action on_scene(const qel_scene*, int32_t, void* ud) {
    ++((StreamCounts*)ud)->scene;
    return QEL_STREAM_CONTINUE;
}

// Parses the same document twice. The first run must report each element once; in the second the
// node callback asks for an abort, which has to come back as a code of its own and not as success
// or a JSON error.
int check_parse_stream_callbacks() {
    StreamCounts counts;
    qel_stream_callbacks cb;
    // Leaves the callbacks that are not set below null.
    memset(&cb, 0, sizeof cb);
    cb.on_asset = on_asset;
    cb.on_node = on_node;
    cb.on_scene = on_scene;
    cb.user_data = &counts;
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.stream = &cb;
    Doc d;
    qel_error_code rc = d.parse(kMinimal, &po);
    if (rc != QEL_OK) return fail("parse with callbacks failed with %d", (int)rc);
    if (counts.asset != 1 || counts.node != 1 || counts.scene != 1)
        return fail("asset/node/scene callbacks called %d/%d/%d times, expected once each",
                    counts.asset, counts.node, counts.scene);
    StreamCounts aborting;
    aborting.node_action = QEL_STREAM_ABORT;
    // po.stream points at cb, so exchanging user_data here is enough to redirect the second parse
    // to the new counters.
    cb.user_data = &aborting;
    rc = d.parse(kMinimal, &po);
    if (rc != QEL_ERR_STREAM_ABORTED)
        return fail("aborting node callback gave %d, expected QEL_ERR_STREAM_ABORTED", (int)rc);
    return 1;
}

// With store_original_json the model holds extras twice, as a parsed value and as text. The source
// is written without spaces, so the expected text {"answer":42} is the same as the fragment in the
// input.
int check_store_original_json() {
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.store_original_json = 1;
    Doc d;
    qel_error_code rc = d.parse("{\"asset\":{\"version\":\"2.0\"},\"extras\":{\"answer\":42},"
                                "\"extensions\":{\"VENDOR_test\":{\"enabled\":true}}}",
                                &po);
    if (rc != QEL_OK) return fail("parse failed with %d", (int)rc);
    const qel_extras_ext& x = d.m.ext;
    if (!x.extras || x.extras->type != QEL_VALUE_OBJECT)
        return fail("document extras are not an object value");
    if (x.extensions_count != 1 || !str_is(x.extensions[0].name, "VENDOR_test"))
        return fail("expected one extension named VENDOR_test, got %u", x.extensions_count);
    // The string carries its length, so it is printed with a precision and not as a terminated
    // string; null data is replaced by an empty text.
    if (!str_is(x.extras_json, "{\"answer\":42}"))
        return fail("extras_json is \"%.*s\", expected {\"answer\":42}", (int)x.extras_json.len,
                    x.extras_json.data ? x.extras_json.data : "");
    if (x.extensions_json.len == 0) return fail("extensions_json is empty");
    return 1;
}

int check_glb_header_errors() {
    // Each row is wrong in exactly one header field, so the expected code can be tied to that
    // field. 28 is the true size: 12 header bytes, 8 chunk header bytes and 8 bytes of JSON.
    struct Case {
        const char* magic;
        uint32_t version;
        uint32_t length;
        qel_error_code want;
    } cases[] = {
        {"BAD!", 2, 28, QEL_ERR_GLB_INVALID_MAGIC},
        {"glTF", 1, 28, QEL_ERR_GLB_INVALID_VERSION},
        {"glTF", 2, 4096, QEL_ERR_GLB_SIZE_MISMATCH},
    };
    for (const Case& c : cases) {
        uint8_t img[28];
        // Copies four characters without the terminator, since the version field follows directly.
        memcpy(img, c.magic, 4);
        put_u32(img + 4, c.version);
        put_u32(img + 8, c.length);
        put_u32(img + 12, 8);
        put_u32(img + 16, 0x4E4F534Au);
        // "{}" and six spaces fill the 8 bytes announced at offset 12, which keeps the chunk
        // itself well formed in every case.
        memcpy(img + 20, "{}      ", 8);
        Doc d;
        // Calls the GLB entry point and not qel_parse_auto, so that a wrong magic is judged as a
        // GLB header and is not subject to a choice of format.
        qel_error_code rc = qel_parse_glb(&d.m, &d.e, img, sizeof img, "", 0, nullptr);
        if (rc != c.want)
            return fail("GLB with magic %s, version %u, length %u gave %d, expected %d", c.magic,
                        c.version, c.length, (int)rc, (int)c.want);
    }
    return 1;
}

int check_parse_file_failure_initializes_model() {
    Doc d;
    memset(&d.m, 0xAB, sizeof d.m); // arbitrary contents: the entry point must not read them
    const char* path = "qel_inspect_no_such_file.gltf";
    // Doc::parse_file cannot be used here: it would first pass the 0xAB pattern to qel_model_free,
    // which would take it for pointers.
    qel_error_code rc = qel_parse_file(&d.m, &d.e, path, (uint32_t)strlen(path), nullptr);
    // Evaluated before any return, because the Doc destructor runs on every way out and needs a
    // model it can release. That is also why the wrong code is reported only after the repair
    // below.
    bool initialised = d.m.default_scene == -1 && d.m.nodes_count == 0 && d.m.arena_ == nullptr;
    if (!initialised) {
        // Never hand the garbage to qel_model_free.
        memset(&d.m, 0, sizeof d.m);
        d.m.default_scene = -1;
    }
    // Either code passes, so the check holds both where the library can look for the file and
    // where it has no file access.
    if (rc != QEL_ERR_FS_NOT_AVAILABLE && rc != QEL_ERR_FILE_NOT_FOUND)
        return fail(
            "missing file gave %d, expected QEL_ERR_FILE_NOT_FOUND or QEL_ERR_FS_NOT_AVAILABLE",
            (int)rc);
    if (!initialised) return fail("model not initialised after the failure");
    return 1;
}

// A string is a valid JSON value, so the refusal has to come from the rule that the root must be
// an object. The model must be left with no default scene and no nodes.
int check_non_object_root_rejected() {
    Doc d;
    qel_error_code rc = d.parse("\"not an object\"");
    if (rc != QEL_ERR_JSON_PARSE)
        return fail("JSON string root gave %d, expected QEL_ERR_JSON_PARSE", (int)rc);
    if (d.m.default_scene != -1 || d.m.nodes_count != 0)
        return fail("model not left in its initial state");
    return 1;
}

// The number is valid JSON but far beyond any integer type. Converting such a double to an integer
// is undefined in C++, so the range has to be tested before the conversion.
int check_huge_integer_field_rejected() {
    Doc d;
    qel_error_code rc = d.parse("{\"asset\":{\"version\":\"2.0\"},\"scene\":6.66667e+70}");
    if (rc != QEL_ERR_JSON_PARSE)
        return fail("\"scene\":6.66667e+70 gave %d, expected QEL_ERR_JSON_PARSE", (int)rc);
    return 1;
}

// ---- 16-22: URI screening, indices, messages ---------------------------------------------

int32_t counting_read(uint8_t** out, uint64_t* size, const char*, uint32_t, void* ud) {
    // Counts the attempt and then reports failure with no data, so no file is touched and nothing
    // needs freeing, which is why counting_free is empty.
    ++*(int*)ud;
    *out = nullptr;
    *size = 0;
    return 0;
}

void counting_free(uint8_t*, uint64_t, void*) {}

// Passes when the parse fails without a single read attempt. The failure alone would prove little,
// since counting_read refuses every file and the parse could fail for that reason; the count shows
// that the URI was turned down first. want_invalid_value also demands a matching entry on the
// error stack.
int rejected_uri(const char* uri, const char* base, bool want_invalid_value) {
    // The URI is inserted as it stands, so it must need no JSON escaping and must fit beside the
    // fixed text; snprintf would cut a longer one short.
    char json[256];
    snprintf(json, sizeof json,
             "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4,\"uri\":\"%s\"}]}",
             uri);
    int reads = 0;
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.fs.read_file = counting_read;
    po.fs.free_file = counting_free;
    po.fs.user_data = &reads;
    Doc d;
    qel_error_code rc = d.parse(json, &po, base);
    if (rc == QEL_OK) return fail("buffer URI \"%s\" with base \"%s\" was accepted", uri, base);
    if (reads != 0)
        return fail("read callback called %d times for URI \"%s\", expected never", reads, uri);
    if (want_invalid_value && !d.has_code(QEL_ERR_INVALID_VALUE))
        return fail("no QEL_ERR_INVALID_VALUE entry for URI \"%s\"", uri);
    return 1;
}

int check_path_traversal_rejected() {
    // Joined to the base, the two ".." steps would cancel "some" and "base" and end at
    // /etc/passwd, outside the base directory.
    return rejected_uri("../../etc/passwd", "/some/base", true);
}

int check_absolute_uri_rejected() {
    // An absolute path would ignore the base altogether. Here only the failure and the absence of
    // reads are required, not a particular error entry.
    return rejected_uri("/etc/passwd", "/base", false);
}

// A fragment without outer braces, to be placed between other members through %s. The data URI
// carries exactly the 4 bytes announced, so documents using it load no file and fail only for the
// fault they were built to have.
const char kBuffer4[] =
    "\"buffers\":[{\"byteLength\":4,\"uri\":\"data:application/octet-stream;base64,AQIDBA==\"}]";

// Accepts any error code; check_error_messages_survive_parse_failure uses the same document to
// look at the message.
int check_negative_byte_stride_rejected() {
    Doc d;
    char json[512];
    snprintf(json, sizeof json,
             "{\"asset\":{\"version\":\"2.0\"},%s,\"bufferViews\":[{\"buffer\":0,\"byteLength\":4,"
             "\"byteStride\":-1}]}",
             kBuffer4);
    qel_error_code rc = d.parse(json);
    if (rc == QEL_OK) return fail("buffer view with byteStride -1 was accepted");
    return 1;
}

// Shared by the next two checks, so that validate_indices is the only difference between them.
// There is one buffer view, so 0 is the only valid index and 1000000 is out of range.
void oob_accessor_doc(char* json, size_t cap) {
    snprintf(
        json, cap,
        "{\"asset\":{\"version\":\"2.0\"},%s,\"bufferViews\":[{\"buffer\":0,\"byteLength\":4}],"
        "\"accessors\":[{\"bufferView\":1000000,\"componentType\":5126,\"count\":1,\"type\":"
        "\"SCALAR\"}]}",
        kBuffer4);
}

int check_oob_index_rejected() {
    char json[512];
    oob_accessor_doc(json, sizeof json);
    Doc d;
    qel_error_code rc = d.parse(json);
    if (rc != QEL_ERR_INVALID_INDEX)
        return fail("bufferView 1000000 gave %d, expected QEL_ERR_INVALID_INDEX", (int)rc);
    return 1;
}

// The counterpart of check_oob_index_rejected: the index has to arrive unchanged, neither clamped
// nor replaced by -1. Code that turns the validation off must therefore test indices itself before
// using them as subscripts.
int check_oob_index_opt_in() {
    char json[512];
    oob_accessor_doc(json, sizeof json);
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.validate_indices = 0;
    Doc d;
    qel_error_code rc = d.parse(json, &po);
    if (rc != QEL_OK)
        return fail("with validate_indices 0 the parse gave %d (%s)", (int)rc, d.first_message());
    if (d.m.accessors_count != 1 || d.m.accessors[0].buffer_view != 1000000)
        return fail("the accessor did not keep bufferView 1000000");
    return 1;
}

// Index validation has to reach inside known extensions too: the document has a single node, so
// the MSFT_lod id 99999 refers to nothing.
int check_extension_index_oob_rejected() {
    Doc d;
    qel_error_code rc = d.parse("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"extensions\":{"
                                "\"MSFT_lod\":{\"ids\":[99999]}}}]}");
    if (rc != QEL_ERR_INVALID_INDEX)
        return fail("MSFT_lod id 99999 gave %d, expected QEL_ERR_INVALID_INDEX", (int)rc);
    return 1;
}

// The text of an error has to remain readable after the failed parse has returned, and it has to
// name the offending field. The entries are read while the Doc still holds its error stack.
int check_error_messages_survive_parse_failure() {
    Doc d;
    char json[512];
    snprintf(json, sizeof json,
             "{\"asset\":{\"version\":\"2.0\"},%s,\"bufferViews\":[{\"buffer\":0,\"byteLength\":4,"
             "\"byteStride\":-1}]}",
             kBuffer4);
    qel_error_code rc = d.parse(json);
    if (rc == QEL_OK) return fail("the parse did not fail");
    if (!d.has_message("byteStride"))
        return fail("no error message mentions \"byteStride\" after the failed parse");
    return 1;
}

// ---- 23-28: byte ranges, extras, limits, borrowing ---------------------------------------

int check_buffer_view_range_rejected() {
    // The view covers bytes 2 to 5 of a 4-byte buffer: offset 2 plus length 4 is 6. Each number
    // alone would fit, so the sum has to be tested.
    Doc d;
    char json[512];
    snprintf(json, sizeof json,
             "{\"asset\":{\"version\":\"2.0\"},%s,\"bufferViews\":[{\"buffer\":0,\"byteOffset\":2,"
             "\"byteLength\":4}]}",
             kBuffer4);
    qel_error_code rc = d.parse(json);
    if (rc != QEL_ERR_INVALID_ACCESSOR)
        return fail("buffer view past its buffer gave %d, expected QEL_ERR_INVALID_ACCESSOR",
                    (int)rc);
    return 1;
}

// Two float scalars need 2 * 4 = 8 bytes, while the view has 4. The view itself fits its buffer,
// so the refusal must come from the accessor.
int check_accessor_range_rejected() {
    Doc d;
    char json[512];
    snprintf(
        json, sizeof json,
        "{\"asset\":{\"version\":\"2.0\"},%s,\"bufferViews\":[{\"buffer\":0,\"byteLength\":4}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":2,\"type\":\"SCALAR\"}]"
        "}",
        kBuffer4);
    qel_error_code rc = d.parse(json);
    if (rc != QEL_ERR_INVALID_ACCESSOR)
        return fail("accessor past its buffer view gave %d, expected QEL_ERR_INVALID_ACCESSOR",
                    (int)rc);
    return 1;
}

int check_sparse_accessor_range_rejected() {
    // Views over an 8-byte buffer: 0 is 2 bytes, 1 is 4 bytes, 2 is 8 bytes. Two
    // unsigned-short indices need 4 bytes and two float values 8 bytes.
    struct Case {
        // Each case breaks one side only. With {0, 2} the indices have 2 bytes of the 4 they need
        // and the values fit; with {2, 1} the indices fit and the values have 4 bytes of 8.
        int indices_view, values_view;
        const char* what;
    } cases[] = {{0, 2, "sparse indices"}, {2, 1, "sparse values"}};
    for (const Case& c : cases) {
        char json[1024];
        // The accessor has no bufferView of its own, so the sparse parts are the only ranges that
        // can fail. All three views start at offset 0 of the same buffer and differ just in
        // length.
        snprintf(json, sizeof json,
                 "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":8,\"uri\":"
                 "\"data:application/octet-stream;base64,AAAAAAAAAAA=\"}],\"bufferViews\":["
                 "{\"buffer\":0,\"byteLength\":2},{\"buffer\":0,\"byteLength\":4},{\"buffer\":0,"
                 "\"byteLength\":8}],"
                 "\"accessors\":[{\"componentType\":5126,\"count\":2,\"type\":\"SCALAR\","
                 "\"sparse\":{\"count\":2,"
                 "\"indices\":{\"bufferView\":%d,\"componentType\":5123},\"values\":{"
                 "\"bufferView\":%d}}}]}",
                 c.indices_view, c.values_view);
        Doc d;
        qel_error_code rc = d.parse(json);
        if (rc != QEL_ERR_INVALID_ACCESSOR)
            return fail("%s past their buffer view gave %d, expected QEL_ERR_INVALID_ACCESSOR",
                        c.what, (int)rc);
    }
    return 1;
}

// Parses one text twice in the same Doc, first with default options and then with
// skip_extras_values, so a difference in the result can only come from the option.
int check_skip_extras_values_opt_in() {
    const char json[] = "{\"asset\":{\"version\":\"2.0\"},\"extras\":{\"list\":[1,2,3]},"
                        "\"nodes\":[{\"extensions\":{\"VENDOR_node\":{\"x\":1}}}]}";
    Doc d;
    qel_error_code rc = d.parse(json);
    if (rc != QEL_OK) return fail("parse failed with %d", (int)rc);
    if (!d.m.ext.extras || d.m.ext.extras->type != QEL_VALUE_OBJECT)
        return fail("by default the document extras are not an object value");
    if (d.m.nodes_count != 1 || d.m.nodes[0].ext.extensions_count != 1 ||
        d.m.nodes[0].ext.extensions[0].value.type != QEL_VALUE_OBJECT)
        return fail("by default the node extension is not an object value");
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.skip_extras_values = 1;
    rc = d.parse(json, &po);
    if (rc != QEL_OK) return fail("with skip_extras_values the parse failed with %d", (int)rc);
    if (d.m.ext.extras)
        return fail("with skip_extras_values the document extras were materialised");
    // The extension entry must not disappear with its value: the name still tells a caller that
    // the extension was there, and the value type becomes QEL_VALUE_NULL.
    if (d.m.nodes_count != 1 || d.m.nodes[0].ext.extensions_count != 1 ||
        !str_is(d.m.nodes[0].ext.extensions[0].name, "VENDOR_node") ||
        d.m.nodes[0].ext.extensions[0].value.type != QEL_VALUE_NULL)
        return fail(
            "with skip_extras_values the node extension did not keep its name with a NULL value");
    return 1;
}

// The document contains strings longer than the 4-byte limit, such as the six bytes of "abcdef".
// Exceeding the limit has to surface as QEL_ERR_JSON_PARSE.
int check_json_limits_rejected() {
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.memory.max_single_alloc = 4;
    Doc d;
    qel_error_code rc =
        d.parse("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"abcdef\"}]}", &po);
    if (rc != QEL_ERR_JSON_PARSE)
        return fail("max_single_alloc 4 gave %d, expected QEL_ERR_JSON_PARSE", (int)rc);
    return 1;
}

int check_borrow_input_buffers() {
    // Must outlive d, whose buffer is expected to point into this image; declaring it first
    // ensures that.
    TestGlb glb;
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.borrow_input_buffers = 1;
    Doc d;
    qel_error_code rc = d.parse_bytes(glb.bytes, glb.size, &po);
    if (rc != QEL_OK) return fail("GLB parse failed with %d", (int)rc);
    // Compares addresses and not contents, because a copy of the four bytes would look the same.
    // The expected address is the image start plus 84.
    if (d.m.buffers_count != 1 || d.m.buffers[0].data.data != glb.bytes + glb.bin_payload ||
        d.m.buffers[0].data.count != 4)
        return fail(
            "buffer data does not point at the BIN payload of the caller's image with 4 bytes");
    return 1;
}

// ---- 29-31: sample documents and files through the default callbacks ---------------------

bool find_extension(const qel_extras_ext& x, const char* name, const qel_extension** out) {
    // Stops at the first entry with the name. On a miss *out is left untouched, so callers set
    // their pointer to null beforehand.
    for (uint32_t i = 0; i < x.extensions_count; ++i)
        if (str_is(x.extensions[i].name, name)) {
            // out may be null when a caller only wants to know whether the extension is present.
            if (out) *out = &x.extensions[i];
            return true;
        }
    return false;
}

// Searches the names declared in extensionsUsed, which is a separate list from the extension
// objects find_extension looks at.
bool used(const qel_model& m, const char* name) {
    for (uint32_t i = 0; i < m.extensions_used_count; ++i)
        if (str_is(m.extensions_used[i], name)) return true;
    return false;
}

// Reports a failed parse itself, so callers just return 0. Directory and name are joined without a
// separator, so QEL_INSPECT_SAMPLE_DIR has to end with one.
int parse_sample(Doc& d, const char* name, const qel_parse_options* po = nullptr) {
    char path[256];
    snprintf(path, sizeof path, "%s%s", QEL_INSPECT_SAMPLE_DIR, name);
    qel_error_code rc = d.parse_file(path, po);
    if (rc != QEL_OK)
        return fail("%s: parse gave %d, expected QEL_OK (%s)", path, (int)rc, d.first_message());
    return 1;
}

// Runs through sample files with the default file callbacks. Each block has its own Doc, so a
// model is released before the next file is read, and the first failing file ends the check.
int check_stdio_parse_regression_files() {
    {
        Doc d;
        if (!parse_sample(d, "extension_empty_object.gltf")) return 0;
        const qel_extension* x = nullptr;
        // The order of the conditions protects the accesses: the count guards materials[0], and
        // find_extension must have succeeded before x is dereferenced.
        if (d.m.extensions_used_count != 1 || d.m.materials_count != 1 ||
            !find_extension(d.m.materials[0].ext, "VENDOR_materials_marker", &x) ||
            x->value.type != QEL_VALUE_OBJECT || x->value.object_count != 0)
            return fail("extension_empty_object.gltf: expected one material carrying an empty "
                        "VENDOR_materials_marker");
    }
    {
        Doc d;
        if (!parse_sample(d, "extension_overwrite.gltf")) return 0;
        if (d.m.extensions_used_count != 3 || !used(d.m, "KHR_lights_punctual"))
            return fail("extension_overwrite.gltf: extensionsUsed has %u entries, expected 3 with "
                        "KHR_lights_punctual",
                        d.m.extensions_used_count);
        // Asks for the light in two forms: the extension entry kept on the document and the parsed
        // entry in the lights array. Both must be there alongside the vendor extension.
        if (!find_extension(d.m.ext, "VENDOR_document_info", nullptr) ||
            !find_extension(d.m.ext, "KHR_lights_punctual", nullptr) || d.m.lights_count != 1)
            return fail("extension_overwrite.gltf: document extensions or its light were lost");
    }
    {
        Doc d;
        if (!parse_sample(d, "skin_empty_skeleton.gltf")) return 0;
        // -1 is the value for no reference; 0 would name the first node as the skeleton.
        if (d.m.skins_count != 1 || d.m.skins[0].skeleton != -1)
            return fail("skin_empty_skeleton.gltf: expected one skin with skeleton -1");
    }
    {
        Doc d;
        // Only a successful parse is required of this file.
        if (!parse_sample(d, "zero_bin_chunk.glb")) return 0;
    }
    {
        Doc d;
        if (!parse_sample(d, "skin_without_ibm.glb")) return 0;
        if (d.m.skins_count != 1 || d.m.skins[0].inverse_bind_matrices != -1)
            return fail("skin_without_ibm.glb: expected one skin without inverse bind matrices");
    }
    return 1;
}

int check_stdio_parse_file_cube() {
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.images_as_is = 1;
    Doc d;
    if (!parse_sample(d, "box.gltf", &po)) return 0;
    // The buffer must have bytes, not just an entry. For the images a URI is enough, and no pixel
    // data is asked for with images_as_is set.
    if (d.m.buffers_count != 1 || !d.m.buffers[0].data.data || d.m.buffers[0].data.count == 0)
        return fail("box.gltf: expected one buffer with loaded bytes");
    if (d.m.images_count != 2)
        return fail("box.gltf: expected two images, got %u", d.m.images_count);
    for (uint32_t i = 0; i < d.m.images_count; ++i)
        if (d.m.images[i].uri.len == 0) return fail("box.gltf: image %u has no URI", i);
    return 1;
}

// Writes the document to `scratch` with the default callbacks, reads it back
// from there and compares the digests; `more` checks what the digest omits.
int write_and_reread(const char* json, const char* scratch, int (*more)(const qel_model&)) {
    // The source model stays alive until the comparison, since its digest is computed only after
    // the file has been read back.
    Doc d;
    qel_error_code rc = d.parse(json);
    if (rc != QEL_OK)
        return fail("%s: source document gave %d (%s)", scratch, (int)rc, d.first_message());
    rc = qel_write_to_file(&d.m, &d.e, scratch, (uint32_t)strlen(scratch), nullptr);
    if (rc != QEL_OK) return fail("%s: qel_write_to_file gave %d", scratch, (int)rc);
    Doc back;
    rc = back.parse_file(scratch);
    if (rc != QEL_OK)
        return fail("%s: reading back gave %d (%s)", scratch, (int)rc, back.first_message());
    // Both start out empty, so digest_text_free gets defined contents even if the first digest
    // fails and the second is never computed.
    DigestText a = {nullptr, 0, 0, 0}, b = {nullptr, 0, 0, 0};
    // Equal lengths are established before memcmp, which would otherwise read past the shorter
    // text.
    bool same = digest_model(&d.m, &a) && digest_model(&back.m, &b) && a.len == b.len &&
                memcmp(a.data, b.data, a.len) == 0;
    digest_text_free(&a);
    digest_text_free(&b);
    if (!same) return fail("%s: the read-back digest differs from the written model's", scratch);
    // more has already printed its reason through fail, so only the 0 is passed on.
    if (!more(back.m)) return 0;
    // Reached only after everything matched; on an earlier return the scratch file stays in the
    // working directory.
    remove(scratch);
    return 1;
}

// Elements without any members must still be written, or the counts and the indices that depend on
// them would shift. The source gives no alpha mode, so "OPAQUE" is the default and has to be
// present after the round trip.
int empty_elements_intact(const qel_model& m) {
    if (m.nodes_count != 1 || m.scenes_count != 1 || m.materials_count != 1)
        return fail("empty node, scene and material did not come back (%u, %u, %u)", m.nodes_count,
                    m.scenes_count, m.materials_count);
    if (!str_is(m.materials[0].alpha_mode, "OPAQUE"))
        return fail("the empty material lost its alpha mode");
    return 1;
}

int light_and_lod_intact(const qel_model& m) {
    // Exact comparison is fine here, because 3 and 0.5 have exact binary forms.
    if (m.lights_count != 1 || !str_is(m.lights[0].type, "point") || m.lights[0].intensity != 3.0 ||
        m.lights[0].color[1] != 0.5)
        return fail("the point light did not come back intact");
    // Light 0 is the only light and LOD id 1 is the second node, "lod1", so both references must
    // come back with their original numbers.
    if (m.nodes_count != 2 || m.nodes[0].light != 0 || m.nodes[0].lods_count != 1 ||
        m.nodes[0].lods[0] != 1)
        return fail("the node lost its light or its MSFT_lod ids");
    if (!used(m, "KHR_lights_punctual") || !used(m, "MSFT_lod"))
        return fail("extensionsUsed lost an entry");
    return 1;
}

int check_stdio_write_regression_cases() {
    const char empty_doc[] =
        "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{}],\"scenes\":[{}],\"materials\":[{}]}";
    const char light_lod_doc[] = "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"KHR_"
                                 "lights_punctual\",\"MSFT_lod\"],"
                                 "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":"
                                 "\"point\",\"color\":[1,0.5,0.25],"
                                 "\"intensity\":3}]}},\"nodes\":[{\"name\":\"lod0\",\"extensions\":"
                                 "{\"KHR_lights_punctual\":{\"light\":0},"
                                 "\"MSFT_lod\":{\"ids\":[1]}}},{\"name\":\"lod1\"}],\"scenes\":[{"
                                 "\"nodes\":[0]}],\"scene\":0}";
    // The two documents use different scratch names, so neither run can read the file of the
    // other.
    if (!write_and_reread(empty_doc, "qel_inspect_scratch_empty.gltf", empty_elements_intact))
        return 0;
    return write_and_reread(light_lod_doc, "qel_inspect_scratch_light_lod.gltf",
                            light_and_lod_intact);
}

// Pairs a check with the name printed before its messages. run returns 1 on success and 0 after it
// has reported a failure.
struct Check {
    const char* name;
    int (*run)();
};

// The order of the rows is the order of execution. A check that is defined above but has no row
// here never runs.
const Check kChecks[] = {
    {"check_minimal_parse", check_minimal_parse},
    {"check_minimal_write_roundtrip", check_minimal_write_roundtrip},
    {"check_binary_write_roundtrip", check_binary_write_roundtrip},
    {"check_embed_buffer_from_glb", check_embed_buffer_from_glb},
    {"check_serialize_defaults", check_serialize_defaults},
    {"check_parse_float32_model", check_parse_float32_model},
    {"check_write_to_file_callback", check_write_to_file_callback},
    {"check_parse_file_callback", check_parse_file_callback},
    {"check_streaming_writer", check_streaming_writer},
    {"check_parse_stream_callbacks", check_parse_stream_callbacks},
    {"check_store_original_json", check_store_original_json},
    {"check_glb_header_errors", check_glb_header_errors},
    {"check_parse_file_failure_initializes_model", check_parse_file_failure_initializes_model},
    {"check_non_object_root_rejected", check_non_object_root_rejected},
    {"check_huge_integer_field_rejected", check_huge_integer_field_rejected},
    {"check_path_traversal_rejected", check_path_traversal_rejected},
    {"check_absolute_uri_rejected", check_absolute_uri_rejected},
    {"check_negative_byte_stride_rejected", check_negative_byte_stride_rejected},
    {"check_oob_index_rejected", check_oob_index_rejected},
    {"check_oob_index_opt_in", check_oob_index_opt_in},
    {"check_extension_index_oob_rejected", check_extension_index_oob_rejected},
    {"check_error_messages_survive_parse_failure", check_error_messages_survive_parse_failure},
    {"check_buffer_view_range_rejected", check_buffer_view_range_rejected},
    {"check_accessor_range_rejected", check_accessor_range_rejected},
    {"check_sparse_accessor_range_rejected", check_sparse_accessor_range_rejected},
    {"check_skip_extras_values_opt_in", check_skip_extras_values_opt_in},
    {"check_json_limits_rejected", check_json_limits_rejected},
    {"check_borrow_input_buffers", check_borrow_input_buffers},
    {"check_stdio_parse_regression_files", check_stdio_parse_regression_files},
    {"check_stdio_parse_file_cube", check_stdio_parse_file_cube},
    {"check_stdio_write_regression_cases", check_stdio_write_regression_cases},
};

// Stops the build when a row is added or dropped without the number being changed, which catches a
// check left out by accident.
static_assert(sizeof kChecks / sizeof kChecks[0] == 31, "the self-check battery has 31 checks");

} // namespace

// Returns 1 only if every check passed. The name is stored before the call, because fail reads it
// while the check is running.
int run_self_checks(void) {
    for (const Check& c : kChecks) {
        g_check = c.name;
        if (!c.run()) return 0;
    }
    return 1;
}
