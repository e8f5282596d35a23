// qel_legacy_cases: the cases carried over from the previous generation of the
// library. Each case prints "RUN  <name>" and, when it passes, "  [PASS] <name>"
// on stdout; a failing case explains itself with a "  [FAIL] ..." line on
// stderr. A summary line closes the run; the exit status is 0 only when every
// case passed. Arguments are ignored. Samples are read from "samples/" below
// the working directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel.h"

// The cases run from one table of name and function pairs that main walks in order, going on after
// a failure. A case builds its own Case object, which holds the model, error stack, options and
// parse result, so cases share no state and leave nothing behind for the next one. Most get their
// input through Case::load, which reads a sample into memory and hands the bytes to the parser;
// the rest pass bytes written in the case itself. Options must be changed between building the
// Case and loading. A case then looks at the error code before the model, and leaves with 1 for a
// pass or 0 for a failure.
#define SAMPLE_DIR "samples/"

namespace {

// ---- helpers -----------------------------------------------------------------------------

// Reads the whole file into a heap block; 0 (everything released) on any failure.
int slurp(const char* path, unsigned char** out, size_t* out_len) {
    *out = nullptr;
    *out_len = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    long size = -1;
    // The size stays -1 if the seek fails, and ftell also reports failure as -1, so the one test
    // below covers both.
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    unsigned char* data =
        (unsigned char*)malloc((size_t)size + 1); // +1: a block even for empty files
    if (!data) {
        fclose(f);
        return 0;
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    // A short read counts as a failure, so the caller gets the whole file or a null block with
    // length 0, which were set on entry.
    if (got != (size_t)size) {
        free(data);
        return 0;
    }
    *out = data;
    *out_len = (size_t)size;
    return 1;
}

// The directory of `path` is `path` itself up to (excluding) its last '/'.
const char* base_dir_of(const char* path, uint32_t* out_len) {
    // Returns the path pointer unchanged and gives the directory only as a length. For
    // "samples/box.gltf" that length is 7, covering "samples". The result must be read by length,
    // because the bytes go on to the file name. A path without a slash gives length 0.
    const char* slash = strrchr(path, '/');
    *out_len = slash ? (uint32_t)(slash - path) : 0;
    return path;
}

// The return value tells only whether the file could be read; the outcome of the parse goes to
// err_out. When the read fails err_out is left as it was, so callers must test the return value
// first.
int parse_path(qel_model* m, qel_error_stack* e, const qel_parse_options* opts, const char* path,
               qel_error_code* err_out) {
    unsigned char* data = nullptr;
    size_t len = 0;
    if (!slurp(path, &data, &len)) {
        fprintf(stderr, "  slurp failed: %s\n", path);
        return 0;
    }
    uint32_t base_len = 0;
    const char* base = base_dir_of(path, &base_len);
    *err_out = qel_parse_auto(m, e, data, (uint64_t)len, base, base_len, opts);
    // The file's bytes go away before the case looks at the model, so the checks rely on the model
    // not pointing into this block.
    free(data);
    return 1;
}

int qel_str_eq(qel_str s, const char* cstr) {
    size_t n = strlen(cstr);
    // The lengths must agree before the bytes are compared, so a mere prefix does not match and s
    // needs no terminator. A string whose data is null equals nothing, not even "".
    return s.data && s.len == n && memcmp(s.data, cstr, n) == 0;
}

int qel_str_contains(qel_str s, char ch) {
    // The search is bounded by len rather than by a terminator.
    return s.data && memchr(s.data, ch, s.len) != nullptr;
}

// Gives the first entry with this exact name, or null when the list is absent or has no match. The
// result points into the model, so it must not be used after the Case that owns the model is gone.
const qel_extension* find_extension(const qel_extras_ext* e, const char* name) {
    if (!e || !e->extensions) return nullptr;
    for (uint32_t i = 0; i < e->extensions_count; ++i)
        if (qel_str_eq(e->extensions[i].name, name)) return &e->extensions[i];
    return nullptr;
}

int has_extension(const qel_extras_ext* e, const char* name) {
    return find_extension(e, name) != nullptr;
}

// Looks up a member of an object by exact key; with duplicate keys the first one wins. A null
// value or one that is not an object gives null, so callers test one pointer instead of the type
// and the key separately.
const qel_value* value_get(const qel_value* v, const char* key) {
    if (!v || v->type != QEL_VALUE_OBJECT || !v->object_data) return nullptr;
    for (uint32_t i = 0; i < v->object_count; ++i)
        if (qel_str_eq(v->object_data[i].key, key)) return &v->object_data[i].value;
    return nullptr;
}

int errstack_contains(const qel_error_stack* e, const char* needle) {
    for (uint32_t i = 0; i < qel_errors_count(e); ++i) {
        const qel_error_entry* entry = qel_errors_get(e, i);
        // This is a case-sensitive substring search: "error" is found inside a longer message, but
        // "Error" would not match it. Entries without a message are skipped.
        if (entry && entry->message && strstr(entry->message, needle)) return 1;
    }
    return 0;
}

// Every case starts from a fresh model, error stack and default options, and
// releases the model and the stack before it returns.
struct Case {
    qel_model m;
    qel_error_stack e;
    qel_parse_options o;
    // Stays QEL_OK until a parse has run, so after a failed load it says nothing; cases check
    // load's result before this field.
    qel_error_code err = QEL_OK;
    Case() {
        // The destructor frees the model even if nothing was parsed into it, so it has to start
        // out zeroed. The -1 must come after the memset, which would otherwise wipe it to 0, and 0
        // is a valid scene index.
        memset(&m, 0, sizeof m);
        m.default_scene = -1;
        qel_error_stack_init(&e);
        qel_parse_options_init(&o);
    }
    ~Case() {
        qel_model_free(&m);
        qel_error_stack_free(&e);
    }
    // Copying is ruled out because two copies would both free the same model and error stack.
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    // Reads and parses a sample; 0 when the file could not be read.
    int load(const char* name) {
        char path[512];
        snprintf(path, sizeof path, "%s%s", SAMPLE_DIR, name);
        return parse_path(&m, &e, &o, path, &err);
    }
};

// Returns 0, the value main takes as a failure, so that a case can report and leave in one
// statement.
int fail(const char* what) {
    fprintf(stderr, "  [FAIL] %s\n", what);
    return 0;
}

int fail_load(const char* what, qel_error_code err) {
    fprintf(stderr, "  [FAIL] %s (err=%d)\n", what, (int)err);
    return 0;
}

// Accepts either number type, since a whole number may be held as an integer or as a real. The
// comparison is exact, which suits the values asked for here, 1.0 and -1.0, as both are exactly
// representable.
bool number_is(const qel_value* v, double want) {
    if (!v) return false;
    if (v->type == QEL_VALUE_INT) return (double)v->int_val == want;
    if (v->type == QEL_VALUE_REAL) return v->real_val == want;
    return false;
}

// ---- the cases ---------------------------------------------------------------------------

int case_parse_error() {
    Case c;
    // The text is given as 4 bytes without its terminator. No JSON value starts with "b", so
    // parsing must fail; which error code comes back does not matter.
    qel_error_code err = qel_parse(&c.m, &c.e, (const uint8_t*)"bora", 4, nullptr, 0, &c.o);
    if (err == QEL_OK) return fail("parsing the text \"bora\" succeeded");
    return 1;
}

int case_datauri_in_glb() {
    Case c;
    if (!c.load("datauri_buffers.glb")) return 0;
    if (c.err != QEL_OK) return fail_load("GLB with data-URI buffers did not load", c.err);
    return 1;
}

int case_extension_with_empty_object() {
    Case c;
    if (!c.load("extension_empty_object.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("sample did not load", c.err);
    // The count is checked before entry 0 is read, so an empty list ends in a message rather than
    // a read past the array.
    if (c.m.extensions_used_count != 1)
        return fail("extensionsUsed does not have exactly one entry");
    const char* name = "VENDOR_materials_marker";
    if (!qel_str_eq(c.m.extensions_used[0], name))
        return fail("extensionsUsed does not name the vendor extension");
    if (c.m.materials_count != 1) return fail("expected one material");
    const qel_extension* x = find_extension(&c.m.materials[0].ext, name);
    if (!x) return fail("the material does not carry the vendor extension");
    // Being present is not enough: the extension must have been kept as an object with zero
    // members, not turned into another type.
    if (x->value.type != QEL_VALUE_OBJECT || x->value.object_count != 0)
        return fail("the vendor extension is not an empty object");
    return 1;
}

int case_extension_overwrite() {
    Case c;
    if (!c.load("extension_overwrite.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("sample did not load", c.err);
    if (c.m.extensions_used_count != 3) return fail("extensionsUsed does not have three entries");
    bool lights_used = false;
    // The list is searched as a whole, so the position of the name among the three entries does
    // not matter.
    for (uint32_t i = 0; i < c.m.extensions_used_count; ++i)
        if (qel_str_eq(c.m.extensions_used[i], "KHR_lights_punctual")) lights_used = true;
    if (!lights_used) return fail("extensionsUsed lacks KHR_lights_punctual");
    if (!has_extension(&c.m.ext, "VENDOR_document_info"))
        return fail("document extensions lack the vendor extension");
    if (!has_extension(&c.m.ext, "KHR_lights_punctual"))
        return fail("document extensions lack KHR_lights_punctual");
    return 1;
}

// Passes on any error code from the parser. An unreadable sample returns 0 instead, so a missing
// file cannot be mistaken for a rejected document.
int expect_load_failure(const char* sample, const char* what) {
    Case c;
    if (!c.load(sample)) return 0;
    if (c.err == QEL_OK) return fail(what);
    return 1;
}

int case_invalid_primitive_indices() {
    return expect_load_failure("invalid_primitive_indices.gltf",
                               "out-of-range primitive indices were accepted");
}

int case_invalid_buffer_view_index() {
    return expect_load_failure("invalid_buffer_view_index.gltf",
                               "out-of-range buffer view index was accepted");
}

int case_invalid_buffer_index() {
    return expect_load_failure("invalid_buffer_index.gltf",
                               "out-of-range buffer index was accepted");
}

int case_glb_invalid_length() {
    // Magic, version 2, a length field far beyond the 22 bytes, one JSON chunk "{}".
    static const uint8_t img[22] = {'g', 'l', 'T', 'F', 2, 0,   0,   0,   0x6C, 0x66, 0,
                                    0,   2,   0,   0,   0, 'J', 'S', 'O', 'N',  '{',  '}'};
    Case c;
    // The length field is little-endian: 0x6C + 0x66 * 256 = 26220, while the image has 12 header
    // bytes, 8 chunk header bytes and 2 bytes of JSON, 22 in all. The rest of the image is well
    // formed, so the length is what must cause the rejection.
    qel_error_code err = qel_parse_glb(&c.m, &c.e, img, sizeof img, nullptr, 0, &c.o);
    if (err == QEL_OK) return fail("GLB with a wrong length field was accepted");
    return 1;
}

int case_integer_out_of_bounds() {
    return expect_load_failure("integer_out_of_bounds.gltf",
                               "an integer field out of range was accepted");
}

int case_pbr_khr_texture_transform() {
    Case c;
    if (!c.load("texture_transform.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("sample did not load", c.err);
    if (c.m.materials_count != 2) return fail("expected two materials");
    const qel_extension* x =
        find_extension(&c.m.materials[0].emissive_texture.ext, "KHR_texture_transform");
    if (!x || x->value.type != QEL_VALUE_OBJECT)
        return fail("the first material's emissive texture lacks a KHR_texture_transform object");
    const qel_value* scale = value_get(&x->value, "scale");
    // The array type and the count of 2 are settled here, which is what allows elements 0 and 1 to
    // be read below.
    if (!scale || scale->type != QEL_VALUE_ARRAY || scale->array_count != 2)
        return fail("KHR_texture_transform has no two-number \"scale\"");
    if (!number_is(&scale->array_data[0], 1.0) || !number_is(&scale->array_data[1], -1.0))
        return fail("KHR_texture_transform \"scale\" is not [1.0, -1.0]");
    return 1;
}

int case_image_uri_spaces() {
    {
        // The inner block ends the first Case, and frees its model, before the second sample gets
        // a fresh one.
        Case c;
        if (!c.load("image_uri_space.gltf")) return 0;
        if (c.err != QEL_OK) return fail_load("first sample did not load", c.err);
        if (c.m.images_count != 1 || !qel_str_contains(c.m.images[0].uri, ' '))
            return fail("the first sample's image URI lost its space");
    }
    Case c;
    if (!c.load("image_uri_leading_space.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("second sample did not load", c.err);
    if (c.m.images_count != 1) return fail("the second sample does not have one image");
    qel_str uri = c.m.images[0].uri;
    // A length of 1 is refused as well, since a URI made of just the space would have lost its
    // name.
    if (!uri.data || uri.len <= 1 || uri.data[0] != ' ')
        return fail("the second sample's image URI lost its leading space");
    return 1;
}

int case_empty_skeleton_id() {
    Case c;
    if (!c.load("skin_empty_skeleton.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("sample did not load", c.err);
    // -1 stands for no skeleton; 0 would not do, because it is the index of the first node.
    if (c.m.skins_count != 1 || c.m.skins[0].skeleton != -1)
        return fail("expected one skin with skeleton -1");
    return 1;
}

int case_filesize_check() {
    Case c;
    // Must be set before load, which parses at once with the options as they then are. The
    // constructor has already filled in the defaults, so only this limit differs.
    c.o.max_external_file_size = 10;
    if (!c.load("filesize_check.gltf")) return 0;
    if (c.err == QEL_OK)
        return fail("an external buffer larger than max_external_file_size was accepted");
    return 1;
}

int case_load_regression_model() {
    // Only reading the file matters here; the parse result is not examined.
    Case c;
    return c.load("box.gltf");
}

int case_zero_sized_bin_chunk_glb() {
    Case c;
    if (!c.load("zero_bin_chunk.glb")) return 0;
    if (c.err != QEL_OK) return fail_load("GLB with a zero-length BIN chunk did not load", c.err);
    return 1;
}

int case_images_as_is() {
    Case c;
    c.o.images_as_is = 1;
    if (!c.load("box.gltf")) return 0;
    if (c.err != QEL_OK) return fail_load("sample did not load", c.err);
    // Without this test a model with no images would pass, as the loop below would have nothing to
    // look at.
    if (c.m.images_count == 0) return fail("the sample has no image");
    for (uint32_t i = 0; i < c.m.images_count; ++i)
        if (c.m.images[i].as_is != 1 || c.m.images[i].uri.len == 0)
            return fail("an image lacks as_is 1 or a URI");
    return 1;
}

int case_inverse_bind_matrices_optional() {
    Case c;
    if (!c.load("skin_without_ibm.glb")) return 0;
    if (c.err != QEL_OK)
        return fail_load("GLB skin without inverse bind matrices did not load", c.err);
    // A parse that returned QEL_OK may still have left messages on the stack, so the missing
    // matrices must not have caused one that speaks of an error either.
    if (errstack_contains(&c.e, "error")) return fail("an error stack message contains \"error\"");
    return 1;
}

int case_default_material() {
    const char json[] = "{\"asset\":{\"version\":\"2.0\"},\"materials\":[{}]}";
    Case c;
    // sizeof counts the literal's terminator, hence the - 1. With an empty material object, all
    // the values checked below have to come from the defaults.
    qel_error_code err =
        qel_parse(&c.m, &c.e, (const uint8_t*)json, sizeof json - 1, nullptr, 0, &c.o);
    if (err != QEL_OK) return fail_load("the document with one empty material did not parse", err);
    if (c.m.materials_count != 1) return fail("expected one material");
    const qel_material& mat = c.m.materials[0];
    const qel_pbr_metallic_roughness& pbr = mat.pbr_metallic_roughness;
    if (!qel_str_eq(mat.alpha_mode, "OPAQUE")) return fail("alpha mode is not \"OPAQUE\"");
    // Exact comparison works for these defaults because 0.5, 0 and 1 have no rounding error in
    // binary.
    if (mat.alpha_cutoff != 0.5) return fail("alpha cutoff is not 0.5");
    if (mat.double_sided != 0) return fail("the material is double-sided");
    for (int i = 0; i < 3; ++i)
        if (mat.emissive_factor[i] != 0.0) return fail("emissive factor is not 0, 0, 0");
    for (int i = 0; i < 4; ++i)
        if (pbr.base_color_factor[i] != 1.0) return fail("base colour factor is not 1, 1, 1, 1");
    if (pbr.metallic_factor != 1.0 || pbr.roughness_factor != 1.0)
        return fail("metallic or roughness factor is not 1.0");
    // Index 0 would refer to the first texture, so an absent texture has to be -1.
    if (mat.normal_texture.index != -1 || mat.occlusion_texture.index != -1 ||
        mat.emissive_texture.index != -1)
        return fail("a normal, occlusion or emissive texture index is not -1");
    return 1;
}

// One row of the table: the name printed in the RUN and PASS lines, and a function returning
// nonzero for a pass.
struct Entry {
    const char* name;
    int (*run)();
};

const Entry kCases[] = {
    {"parse-error", case_parse_error},
    {"datauri-in-glb", case_datauri_in_glb},
    {"extension-with-empty-object", case_extension_with_empty_object},
    {"extension-overwrite", case_extension_overwrite},
    {"invalid-primitive-indices", case_invalid_primitive_indices},
    {"invalid-buffer-view-index", case_invalid_buffer_view_index},
    {"invalid-buffer-index", case_invalid_buffer_index},
    {"glb-invalid-length", case_glb_invalid_length},
    {"integer-out-of-bounds", case_integer_out_of_bounds},
    {"pbr-khr-texture-transform", case_pbr_khr_texture_transform},
    {"image-uri-spaces", case_image_uri_spaces},
    {"empty-skeleton-id", case_empty_skeleton_id},
    {"filesize-check", case_filesize_check},
    {"load-regression-model", case_load_regression_model},
    {"zero-sized-bin-chunk-glb", case_zero_sized_bin_chunk_glb},
    {"images-as-is", case_images_as_is},
    {"inverse-bind-matrices-optional", case_inverse_bind_matrices_optional},
    {"default-material", case_default_material},
};

const size_t kCaseCount = sizeof kCases / sizeof kCases[0];
// Adding or removing a row stops the build until this number is changed too, so a case cannot drop
// out unnoticed.
static_assert(sizeof kCases / sizeof kCases[0] == 18, "the legacy table has 18 cases");

} // namespace

int main() {
    size_t passed = 0;
    for (size_t i = 0; i < kCaseCount; ++i) {
        printf("RUN  %s\n", kCases[i].name);
        // Flushed before the case runs so that its FAIL line on stderr follows
        // its RUN line when both streams go to one terminal or file.
        fflush(stdout);
        if (kCases[i].run()) {
            printf("  [PASS] %s\n", kCases[i].name);
            ++passed;
        }
    }
    printf("\n=== v1 port: %zu/%zu passed ===\n", passed, kCaseCount);
    // The exit status follows from the count, so a single failed case gives 1 even though the
    // others still ran.
    return passed == kCaseCount ? 0 : 1;
}
