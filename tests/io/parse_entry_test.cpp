// qel_parse and the section walk: results, diagnostics, non-object slots, the result's
// independence from the error stack, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "counting_allocator.h"
#include "io_test_util.h"
#include "model_compare.h"

namespace {

// Parses short documents through parse_text and checks three things together: the result code, the
// entries on the error stack and the model that is left. A ParsedModel owns model and stack and
// frees both at the end of its scope, also after a failed parse, so a model must stay fit for
// freeing whatever the result. Entries are checked by index where their order is part of the
// behaviour, and searched for where other entries may stand beside them. The allocation tests
// refuse one block at a time through a counting allocator and expect everything to be given back.
const char* kMinimal =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"root"}]})";

TEST(ParseEntry, MinimalDocument) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kMinimal), QEL_OK) << qel_test_describe_errors(pm.errors);
    // Entries and result go together: a clean parse leaves the stack empty.
    EXPECT_EQ(pm.errors.count, 0u);
    ASSERT_EQ(pm.model.scenes_count, 1u);
    ASSERT_EQ(pm.model.nodes_count, 1u);
    EXPECT_TRUE(qel_str_equals_cstr(pm.model.nodes[0].name, "root"));
    EXPECT_EQ(pm.model.default_scene, 0);
    EXPECT_TRUE(qel_str_equals_cstr(pm.model.asset.version, "2.0"));
    // The arena belongs to the model, and qel_model_free has to release it and clear this pointer.
    EXPECT_NE(pm.model.arena_, nullptr);
}

// offset is the byte position the entry must report, or -1 when the text is valid JSON but its
// root is not an object, so that there is no place to point at.
struct JsonFailureCase {
    const char* name;
    std::string text;
    int64_t offset;
};

TEST(ParseEntry, InvalidJsonRecordsOneEntryWithOffset) {
    // The offset is that of the byte where reading stopped: in {"asset": } the closing brace is
    // byte 10, and in {} x the stray letter is byte 3. A text of blanks alone reports 0 and not
    // its end.
    const JsonFailureCase cases[] = {
        {"string root", "\"not an object\"", -1},
        {"array root", "[1,2]", -1},
        {"empty text", "", 0},
        {"only blanks", "   \n", 0},
        {"bad value", "{\"asset\": }", 10},
        {"trailing content", "{} x", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedModel pm;
        EXPECT_EQ(parse_text(pm, c.text), QEL_ERR_JSON_PARSE);
        ASSERT_EQ(pm.errors.count, 1u);
        EXPECT_EQ(pm.entry(0)->code, QEL_ERR_JSON_PARSE);
        EXPECT_STREQ(pm.entry(0)->message, "Failed to parse JSON");
        EXPECT_EQ(pm.entry(0)->json_path, nullptr);
        EXPECT_EQ(pm.entry(0)->byte_offset, c.offset);
        // A failed parse still leaves the "no scene" value and not the zero of a cleared record.
        EXPECT_EQ(pm.model.default_scene, -1);
        EXPECT_NE(pm.model.arena_, nullptr); // attached before the reader ran
    }
    // "bora" stops somewhere inside its four bytes.
    ParsedModel pm;
    EXPECT_EQ(parse_text(pm, "bora"), QEL_ERR_JSON_PARSE);
    ASSERT_EQ(pm.errors.count, 1u);
    EXPECT_GE(pm.entry(0)->byte_offset, 0);
    EXPECT_LE(pm.entry(0)->byte_offset, 4);
}

TEST(ParseEntry, NullArguments) {
    // With neither a model nor a stack there is nowhere to report to, and the result code is the
    // only sign of failure.
    EXPECT_EQ(qel_parse(nullptr, nullptr, bytes_of("{}"), 2, nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
    ParsedModel pm;
    std::memset(&pm.model, 0xAB, sizeof pm.model); // arbitrary contents are valid input
    EXPECT_EQ(qel_parse(&pm.model, &pm.errors, nullptr, 5, nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
    // A null text pointer is a bad argument and not a bad document: it gives the code but no
    // entry.
    EXPECT_EQ(pm.errors.count, 0u);
    // The 0xAB pattern must be gone from this pointer, or the destructor would try to free an
    // arena that does not exist.
    EXPECT_EQ(pm.model.arena_, nullptr);
    EXPECT_EQ(pm.model.nodes_count, 0u);
    EXPECT_EQ(pm.model.default_scene, -1);
}

// Documents whose readers record an error: the parse reports QEL_ERR_JSON_PARSE.
struct ReaderErrorCase {
    // message_part only has to occur somewhere in the message, but in the same entry that carries
    // entry_code.
    const char* name;
    std::string doc;
    qel_error_code entry_code;
    const char* message_part;
};

TEST(ParseEntry, ReaderErrorsDecideTheResult) {
    const ReaderErrorCase cases[] = {
        {"scene not int32", R"({"asset":{"version":"2.0"},"scene":6.66667e+70})",
         QEL_ERR_JSON_TYPE_MISMATCH, "scene"},
        {"negative byteStride",
         R"({"asset":{},"buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}],)"
         R"("bufferViews":[{"buffer":0,"byteLength":4,"byteStride":-1}]})",
         QEL_ERR_INVALID_VALUE, "byteStride"},
        {"asset version not a string", R"({"asset":{"version":2}})", QEL_ERR_JSON_TYPE_MISMATCH,
         "version"},
        {"extensionsUsed not strings but scene string", R"({"asset":{},"scene":"0"})",
         QEL_ERR_JSON_TYPE_MISMATCH, "scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedModel pm;
        // The result is the general parse code whatever the entry says: a negative byteStride is
        // recorded as QEL_ERR_INVALID_VALUE and still returns QEL_ERR_JSON_PARSE.
        EXPECT_EQ(parse_text(pm, c.doc), QEL_ERR_JSON_PARSE) << qel_test_describe_errors(pm.errors);
        ASSERT_GE(pm.errors.count, 1u);
        // Other entries may come before the expected one, so the loop looks for a single entry
        // that matches both code and text.
        bool found = false;
        for (uint32_t i = 0; i < pm.errors.count; ++i)
            if (pm.entry(i)->code == c.entry_code &&
                std::strstr(pm.entry(i)->message, c.message_part))
                found = true;
        EXPECT_TRUE(found) << qel_test_describe_errors(pm.errors);
        // A scene that is too large or of the wrong type is not converted to some index; the field
        // stays at "none".
        EXPECT_EQ(pm.model.default_scene, -1);
    }
}

// A cap of 4 bytes is less than the name "abcdef" needs. Because the refusal happens while the
// JSON text is read, it comes back as a parse failure and not as out of memory.
TEST(ParseEntry, MemoryCapReachesTheJsonReader) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.memory.max_single_alloc = 4;
    ParsedModel pm;
    EXPECT_EQ(parse_text(pm, R"({"asset":{"version":"2.0"},"nodes":[{"name":"abcdef"}]})", &opts),
              QEL_ERR_JSON_PARSE);
}

// A JSON text refused by a limit fails like a syntax error, and a second entry names the
// limit, so that a budget can be told from a typo.
TEST(ParseEntry, ReaderLimitsAreNamed) {
    // Each "[1]," is only four bytes of text but a separate array in the tree. A budget of 16384
    // bytes leaves about four bytes for each of the 4000 arrays, too few to hold them.
    std::string many = R"({"asset":{"version":"2.0"},"extras":[)";
    for (int i = 0; i < 4000; ++i)
        many += "[1],";
    // The 0 closes the list after the last comma, so the text is valid JSON and only the budget
    // can refuse it.
    many += "0]}";
    // 600 nested arrays inside the root object pass the limit of 512 levels, and the brackets
    // match, so depth is the only reason for failure.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    struct Row {
        const char* name;
        std::string text;
        uint64_t budget;
        uint64_t single;
        qel_error_code code; // of the second entry
        const char* message; // nullptr: one entry only
    };
    // Four rows: a plain typing mistake that must give one entry, and three valid texts that each
    // run into a different limit and must give two.
    const Row rows[] = {
        {"syntax", "{\"asset\": }", 0, 0, QEL_OK, nullptr},
        {"single block", R"({"asset":{"version":"2.0"},"nodes":[{"name":"abcdef"}]})", 0, 4,
         QEL_ERR_OUT_OF_MEMORY, "JSON tree block exceeds max_single_alloc"},
        {"budget", many, 16384, 0, QEL_ERR_OUT_OF_MEMORY, "JSON tree exceeds memory_budget"},
        {"depth", "{\"extras\":" + deep + "}", 0, 0, QEL_ERR_JSON_PARSE,
         "JSON nesting deeper than 512 levels"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        // A budget of 0 in the table keeps the value from the init call. The single-block cap is
        // set even when 0, which must then mean no cap, as the other rows fail for reasons of
        // their own.
        if (r.budget) opts.memory.memory_budget = r.budget;
        opts.memory.max_single_alloc = r.single;
        ParsedModel pm;
        // The result is the same in all rows; only the second entry tells them apart.
        EXPECT_EQ(parse_text(pm, r.text, &opts), QEL_ERR_JSON_PARSE);
        ASSERT_GE(pm.errors.count, 1u);
        EXPECT_STREQ(pm.entry(0)->message, "Failed to parse JSON");
        // The first entry carries the position where reading stopped. The second names a limit and
        // has neither path nor position.
        EXPECT_GE(pm.entry(0)->byte_offset, 0);
        if (!r.message) {
            EXPECT_EQ(pm.errors.count, 1u);
            continue;
        }
        ASSERT_EQ(pm.errors.count, 2u);
        EXPECT_EQ(pm.entry(1)->code, r.code);
        EXPECT_STREQ(pm.entry(1)->message, r.message);
        EXPECT_EQ(pm.entry(1)->json_path, nullptr);
        EXPECT_EQ(pm.entry(1)->byte_offset, -1);
    }
}

// An absent asset and one that is not an object are treated alike: both give the same code,
// message and root path.
TEST(ParseEntry, MissingAsset) {
    const char* docs[] = {R"({"nodes":[]})", R"({"asset":"2.0"})"};
    for (const char* doc : docs) {
        SCOPED_TRACE(doc);
        ParsedModel pm;
        EXPECT_EQ(parse_text(pm, doc), QEL_ERR_MISSING_REQUIRED);
        ASSERT_EQ(pm.errors.count, 1u);
        EXPECT_EQ(pm.entry(0)->code, QEL_ERR_MISSING_REQUIRED);
        EXPECT_STREQ(pm.entry(0)->message, "Missing required 'asset' property");
        EXPECT_STREQ(pm.entry(0)->json_path, "/");
        EXPECT_EQ(pm.entry(0)->byte_offset, -1);

        qel_parse_options opts;
        qel_parse_options_init(&opts);
        // Clearing the required sections makes both documents acceptable, so the missing asset was
        // their only problem.
        opts.required_sections = 0;
        ParsedModel relaxed;
        EXPECT_EQ(parse_text(relaxed, doc, &opts), QEL_OK)
            << qel_test_describe_errors(relaxed.errors);
        // The string "2.0" given in place of the asset object must not be taken for its version.
        EXPECT_EQ(relaxed.model.asset.version.len, 0u);
    }
}

// Elements are referred to by index, so a bad one cannot simply be dropped: the ones after it
// would move down and references would point at the wrong record. It keeps its slot, filled with
// defaults, and is reported.
TEST(ParseEntry, NonObjectElementsKeepTheirSlotWithDefaults) {
    ParsedModel pm;
    const char* doc =
        R"({"asset":{},"nodes":[1,{}],"materials":["m"],"buffers":[null],"samplers":[[]],)"
        R"("images":[2],"cameras":[3]})";
    EXPECT_EQ(parse_text(pm, doc), QEL_ERR_JSON_PARSE);
    // One entry per non-object element and nothing else: the defaults come without
    // any "missing field" noise.
    ASSERT_EQ(pm.errors.count, 6u) << qel_test_describe_errors(pm.errors);
    // This is the order in which the sections are walked and not that of the document, where nodes
    // and materials stand before buffers.
    const char* paths[] = {"buffers", "nodes", "materials", "samplers", "images", "cameras"};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pm.entry(i)->code, QEL_ERR_JSON_TYPE_MISMATCH);
        EXPECT_STREQ(pm.entry(i)->json_path, paths[i]);
        EXPECT_EQ(pm.entry(i)->byte_offset, -1);
    }
    // Entry 1 is the one for nodes. The number in the message is the index inside that array; the
    // empty object after it is valid and gives no entry.
    EXPECT_STREQ(pm.entry(1)->message, "Element 0 must be an object");
    ASSERT_EQ(pm.model.nodes_count, 2u);
    const qel_node& n = pm.model.nodes[0];
    // Absent references are -1, since 0 would name the first mesh or light.
    EXPECT_EQ(n.mesh, -1);
    EXPECT_EQ(n.light, -1);
    // Scale, rotation and matrix get their identity values. All zeros would collapse the node to a
    // point.
    EXPECT_EQ(n.scale[0], 1.0);
    EXPECT_EQ(n.rotation[3], 1.0);
    EXPECT_EQ(n.matrix[15], 1.0);
    ASSERT_EQ(pm.model.materials_count, 1u);
    // The defaults also apply to strings: the alpha mode is the word OPAQUE and not an empty
    // string.
    EXPECT_TRUE(qel_str_equals_cstr(pm.model.materials[0].alpha_mode, "OPAQUE"));
    EXPECT_EQ(pm.model.materials[0].alpha_cutoff, 0.5);
    EXPECT_EQ(pm.model.materials[0].normal_texture.index, -1);
    ASSERT_EQ(pm.model.buffers_count, 1u);
    EXPECT_EQ(pm.model.buffers[0].data.count, 0u);
    ASSERT_EQ(pm.model.samplers_count, 1u);
    // The wrap mode has a default value in glTF, but a filter has none, so its absence is marked
    // with -1.
    EXPECT_EQ(pm.model.samplers[0].wrap_s, 10497);
    EXPECT_EQ(pm.model.samplers[0].min_filter, -1);
    ASSERT_EQ(pm.model.images_count, 1u);
    EXPECT_EQ(pm.model.images[0].buffer_view, -1);
    EXPECT_EQ(pm.model.images[0].width, -1);
    ASSERT_EQ(pm.model.cameras_count, 1u);
    // A camera type has no default to fall back on and stays empty.
    EXPECT_EQ(pm.model.cameras[0].type.len, 0u);

    // An accessor slot with its defaults has no valid component type, which resource
    // validation reports after the slot's own entry.
    ParsedModel acc;
    // Two problems are recorded here and the result takes the code of the second, the one found by
    // resource validation.
    EXPECT_EQ(parse_text(acc, R"({"asset":{},"accessors":[true]})"), QEL_ERR_INVALID_ACCESSOR);
    ASSERT_EQ(acc.errors.count, 2u) << qel_test_describe_errors(acc.errors);
    EXPECT_STREQ(acc.entry(0)->json_path, "accessors");
    EXPECT_EQ(acc.entry(1)->code, QEL_ERR_INVALID_ACCESSOR);
    ASSERT_EQ(acc.model.accessors_count, 1u);
    EXPECT_EQ(acc.model.accessors[0].buffer_view, -1);
    // In these two fields -1 means that no valid type was read, which is what validation then
    // objects to.
    EXPECT_EQ(acc.model.accessors[0].component_type, -1);
    EXPECT_EQ(acc.model.accessors[0].type, -1);
}

// The tree a document is read from keeps arrays of reals only or of integers only in a
// form of their own (packed): read where elements, numbers or lists are expected, they
// give the records, entries and original text the items would.
TEST(ParseEntry, PackedNumberArraysReadAsTheirItems) {
    struct Row {
        const char* members; // after the asset
        qel_error_code rc;
        const char* first_message; // of the first entry, or null when there is none
        const char* first_path;
    };
    // The rows cover each place where a packed array may meet the reader. 1.0 passes as child
    // index 1, while 1.5 has a fraction and 2147483648 is one more than an int32 can hold. A
    // number among the primitives gives no entry, unlike one among the nodes or animations.
    const Row rows[] = {
        {R"("nodes":[0.5,1.5])", QEL_ERR_JSON_PARSE, "Element 0 must be an object", "nodes"},
        {R"("animations":[0.5])", QEL_ERR_JSON_PARSE, "Element 0 must be an object", "animations"},
        {R"("meshes":[{"primitives":[0.5],"weights":[0.25,0.5]}])", QEL_OK, nullptr, nullptr},
        {R"("nodes":[{"children":[1.0]},{}])", QEL_OK, nullptr, nullptr},
        {R"("nodes":[7,8])", QEL_ERR_JSON_PARSE, "Element 0 must be an object", "nodes"},
        {R"("nodes":[{"children":[1,2147483648]},{}])", QEL_ERR_JSON_PARSE,
         "Field 'children' element 1 must be a finite int32-valued number", "/node"},
        {R"("nodes":[{"children":[1.5]},{}])", QEL_ERR_JSON_PARSE,
         "Field 'children' element 0 must be a finite int32-valued number", "/node"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.members);
        ParsedModel pm;
        // The members follow the asset inside the same root object, and the closing brace is added
        // here.
        EXPECT_EQ(parse_text(pm, std::string(R"({"asset":{"version":"2.0"},)") + r.members + "}"),
                  r.rc);
        if (!r.first_message) {
            EXPECT_EQ(pm.errors.count, 0u) << qel_test_describe_errors(pm.errors);
            continue;
        }
        ASSERT_GE(pm.errors.count, 1u);
        EXPECT_STREQ(pm.entry(0)->message, r.first_message);
        EXPECT_STREQ(pm.entry(0)->json_path, r.first_path);
    }

    qel_parse_options opts;
    qel_parse_options_init(&opts);
    // Keeps the text of extras, which has to be produced again from the tree and so shows whether
    // packed arrays are written like ordinary ones.
    opts.store_original_json = 1;
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm,
                         R"({"asset":{"version":"2.0"},"nodes":[{"translation":[0.5,-1.5,2.25],)"
                         R"("children":[1],"weights":[0.125]},{"scale":[2.0,0.5,4.0]}],)"
                         R"("extras":{"a":[0.5,-0.0,1e300],"b":[[0.5],[1.5,2]],"c":[-3,0]}})",
                         &opts),
              QEL_OK);
    ASSERT_EQ(pm.model.nodes_count, 2u);
    // The expected numbers are exact in binary, such as -1.5, 2.25 and 0.125, so they can be
    // compared without a tolerance.
    EXPECT_EQ(pm.model.nodes[0].translation[1], -1.5);
    EXPECT_EQ(pm.model.nodes[0].translation[2], 2.25);
    ASSERT_EQ(pm.model.nodes[0].weights_count, 1u);
    EXPECT_EQ(pm.model.nodes[0].weights[0], 0.125);
    EXPECT_EQ(pm.model.nodes[1].scale[2], 4.0);
    // The text the writer gives the same values (minus zero as 0).
    EXPECT_TRUE(qel_str_equals_cstr(pm.model.ext.extras_json,
                                    R"({"a":[0.5,0,1e300],"b":[[0.5],[1.5,2]],"c":[-3,0]})"))
        << std::string(pm.model.ext.extras_json.data, pm.model.ext.extras_json.len);
    ASSERT_NE(pm.model.ext.extras, nullptr);
    ASSERT_EQ(pm.model.ext.extras->object_count, 3u);
    // Members keep the order of the document, so "a" is at index 0 and "c" at index 2.
    const qel_value& a = pm.model.ext.extras->object_data[0].value;
    ASSERT_EQ(a.array_count, 3u);
    // 1e300 must stay a real with its full range; it fits neither an integer nor a binary32
    // number.
    EXPECT_EQ(a.array_data[2].type, QEL_VALUE_REAL);
    EXPECT_EQ(a.array_data[2].real_val, 1e300);
    const qel_value& c = pm.model.ext.extras->object_data[2].value;
    ASSERT_EQ(c.array_count, 2u);
    // An array of integers only must give integer values, not reals that happen to be whole.
    EXPECT_EQ(c.array_data[0].type, QEL_VALUE_INT);
    EXPECT_EQ(c.array_data[0].int_val, -3);
    ASSERT_EQ(pm.model.nodes[0].children_count, 1u);
    EXPECT_EQ(pm.model.nodes[0].children[0], 1);
}

// qel_model_free may be called again on the same model and on null. The other tests rely on this,
// since the destructor of ParsedModel frees whatever a test has already freed.
TEST(ParseEntry, ModelFreeIsIdempotent) {
    ParsedModel pm;
    // The filled bytes look like counts and pointers. The parse has to reset them before it can
    // fail, or freeing would follow them.
    std::memset(&pm.model, 0x5A, sizeof pm.model);
    EXPECT_EQ(parse_text(pm, "{]"), QEL_ERR_JSON_PARSE);
    EXPECT_EQ(pm.model.nodes_count, 0u);
    qel_model_free(&pm.model);
    // Clearing the pointer is what turns the second call into one with nothing to do.
    EXPECT_EQ(pm.model.arena_, nullptr);
    EXPECT_EQ(pm.model.default_scene, -1);
    qel_model_free(&pm.model);
    qel_model_free(nullptr);
    EXPECT_EQ(pm.model.arena_, nullptr);
}

TEST(ParseEntry, StoreOriginalJson) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.store_original_json = 1;
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm,
                         R"({"asset":{"version":"2.0"},"extras":{"answer":42},)"
                         R"("extensions":{"VENDOR_test":{"enabled":true}}})",
                         &opts),
              QEL_OK);
    ASSERT_NE(pm.model.ext.extras, nullptr);
    EXPECT_EQ(pm.model.ext.extras->type, QEL_VALUE_OBJECT);
    EXPECT_EQ(pm.model.ext.extensions_count, 1u);
    // The text sits beside the tree of values and not in its place, and is written without blanks.
    EXPECT_TRUE(qel_str_equals_cstr(pm.model.ext.extras_json, "{\"answer\":42}"));
    EXPECT_GT(pm.model.ext.extensions_json.len, 0u);
}

// VENDOR_x stands first among the root extensions, so lights and audio have to be found by name
// and not by position.
TEST(ParseEntry, LightsAndAudioFromRootExtensions) {
    ParsedModel pm;
    const char* doc =
        R"({"asset":{},"nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
        R"("extensions":{"VENDOR_x":{},"KHR_lights_punctual":{"lights":[{"type":"point"},{"type":"spot"}]},)"
        R"("KHR_audio":{"sources":[{}],"emitters":[{"source":0},{}]}}})";
    ASSERT_EQ(parse_text(pm, doc), QEL_OK) << qel_test_describe_errors(pm.errors);
    EXPECT_EQ(pm.model.lights_count, 2u);
    EXPECT_EQ(pm.model.audio_sources_count, 1u);
    EXPECT_EQ(pm.model.audio_emitters_count, 2u);
    EXPECT_EQ(pm.model.ext.extensions_count, 3u); // the generic entries stay as well
    // The node's own extension gives an index into the root's list of lights, which shows up in
    // the node as a plain field.
    EXPECT_EQ(pm.model.nodes[0].light, 0);
}

// The result must not depend on whether a stack is given, nor on what it held before.
TEST(ParseEntry, ResultIndependentOfErrorStack) {
    // One document parses cleanly. The others fail at different stages: a bad field, a bad type,
    // an element that is not an object, a uri that leaves the directory, and a mesh index with no
    // meshes to refer to.
    const char* docs[] = {
        kMinimal,
        R"({"asset":{},"buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":4,"byteStride":-1}]})",
        R"({"asset":{},"buffers":[{"byteLength":4,"uri":"../outside.bin"}]})",
        R"({"asset":{"version":2}})",
        R"({"asset":{},"nodes":[1]})",
        R"({"asset":{},"nodes":[{"mesh":3}]})",
        R"({"asset":{},"scene":1.5})",
    };
    for (const char* doc : docs) {
        SCOPED_TRACE(doc);
        ParsedModel with;
        ParsedModel without;
        qel_error_code a = parse_text(with, doc);
        // The last argument passes a null stack. Result and model must match the first parse, so
        // problems have to be counted even where they cannot be recorded.
        qel_error_code b = parse_text(without, doc, nullptr, false);
        EXPECT_EQ(a, b) << qel_test_describe_errors(with.errors);
        EXPECT_TRUE(qel_test_models_equal(with.model, without.model));
        // Holds in both directions: QEL_OK with an empty stack, or another code with at least one
        // entry.
        EXPECT_EQ(a == QEL_OK, with.errors.count == 0) << qel_test_describe_errors(with.errors);
    }
    // A stack that already holds an error does not make a clean parse fail.
    ParsedModel first;
    // Leaves an error on the stack, which is then handed to a second, unrelated parse.
    EXPECT_NE(parse_text(first, "{"), QEL_OK);
    ASSERT_TRUE(qel_errors_has_error(&first.errors));
    // Left uninitialised, because qel_parse sets up the model itself. It is outside a ParsedModel
    // and has to be freed by hand below.
    qel_model second;
    EXPECT_EQ(qel_parse(&second, &first.errors, bytes_of(kMinimal), std::strlen(kMinimal), nullptr,
                        0, nullptr),
              QEL_OK);
    qel_model_free(&second);
}

// A document touching every section, with extras, extensions and strings, so that an
// allocation failure anywhere is reachable.
const char* kRichDoc =
    R"({"asset":{"version":"2.0","generator":"hand","extras":{"a":[1,2,{"b":"c"}]}},)"
    R"("extensionsUsed":["KHR_lights_punctual","VENDOR_x"],"scene":0,)"
    R"("buffers":[{"byteLength":8,"uri":"data:application/octet-stream;base64,AAAAAAAAAAA=","name":"buf"}],)"
    R"("bufferViews":[{"buffer":0,"byteLength":8,"name":"bv"}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]}],)"
    R"("meshes":[{"name":"m","primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0}]}],"weights":[0.5]}],)"
    R"("nodes":[{"name":"n","mesh":0,"children":[1],"extras":"x"},{"name":"child","translation":[1,2,3]}],)"
    R"("materials":[{"name":"mat","alphaMode":"MASK","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
    R"("textures":[{"source":0,"sampler":0}],"samplers":[{"magFilter":9729}],)"
    R"("images":[{"uri":"tex.png","name":"img"}],"skins":[{"joints":[0,1]}],)"
    R"("animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"translation"}}],)"
    R"("samplers":[{"input":0,"output":0,"interpolation":"STEP"}]}],)"
    R"("cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":0.1}}],)"
    R"("scenes":[{"name":"s","nodes":[0]}],)"
    R"("extensions":{"VENDOR_x":{"deep":{"list":[true,null,3.5]}},"KHR_lights_punctual":{"lights":[{"type":"point","name":"l"}]}},)"
    R"("extras":{"root":1}})";

// A first parse counts the blocks that the document needs. Then each block in turn is refused, and
// the parse must report it and give back all it had taken.
TEST(ParseEntry, RefusedArenaBlocksFailWithOutOfMemory) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.memory.arena_block_size = 64; // many small blocks: every allocation site is reached
    qel_test_counting_allocator counter;
    counter.install(&opts.memory);
    {
        // The inner scope ends the model's life before the live count is read; otherwise its
        // blocks would still be counted.
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, kRichDoc, &opts), QEL_OK) << qel_test_describe_errors(pm.errors);
    }
    ASSERT_EQ(counter.live, 0u);
    // The same text and options ask for the same number of blocks again, so each k up to this
    // count is certain to meet a refusal.
    const uint64_t blocks = counter.allocs;
    // Guards against a loop that tests almost nothing, should the small block size stop having an
    // effect.
    ASSERT_GT(blocks, 10u);
    for (uint64_t k = 1; k <= blocks; ++k) {
        SCOPED_TRACE("refusing block " + std::to_string(k));
        qel_test_counting_allocator failing;
        failing.fail_at = k;
        // Replaces the table of the previous allocator in the same options; the block size of 64
        // stays as it was.
        failing.install(&opts.memory);
        for (bool with_stack : {true, false}) {
            // The allocator refuses by call number, so the count must start again, or the second
            // pass would already be beyond block k and not be refused.
            failing.allocs = 0;
            ParsedModel pm;
            EXPECT_EQ(parse_text(pm, kRichDoc, &opts, with_stack), QEL_ERR_OUT_OF_MEMORY)
                << qel_test_describe_errors(pm.errors);
            if (with_stack) {
                // Readers that were interrupted may add entries of their own, so one out-of-memory
                // entry anywhere on the stack is enough.
                bool has_oom = false;
                for (uint32_t i = 0; i < pm.errors.count; ++i)
                    has_oom |= pm.entry(i)->code == QEL_ERR_OUT_OF_MEMORY;
                EXPECT_TRUE(has_oom);
            }
            // The destructor frees the same model once more, so this also tries the double call
            // after each kind of interrupted parse; bad_frees would show a block returned twice.
            qel_model_free(&pm.model);
        }
        EXPECT_EQ(failing.live, 0u);
        EXPECT_EQ(failing.bad_frees, 0u);
    }
}

TEST(ParseEntry, ArenaCreationFailure) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    qel_test_counting_allocator failing;
    // Refuses the very first request, which is the one for the arena itself.
    failing.fail_at = 1;
    failing.install(&opts.memory);
    ParsedModel pm;
    EXPECT_EQ(parse_text(pm, kMinimal, &opts), QEL_ERR_OUT_OF_MEMORY);
    ASSERT_EQ(pm.errors.count, 1u);
    EXPECT_STREQ(pm.entry(0)->message, "Failed to create arena");
    EXPECT_EQ(pm.entry(0)->json_path, nullptr);
    // Unlike a syntax error, which leaves an arena attached, there is none here because it never
    // came into being.
    EXPECT_EQ(pm.model.arena_, nullptr);
}

} // namespace

namespace {

// The stack holds 65536 entries. When there are more problems, the last place is used for a
// summary, so 70000 bad samplers give 65535 ordinary entries and one that counts the other 4465.
TEST(ParseEntry, ProblemsBeyondTheRecordingCapAreCounted) {
    std::string doc = R"({"asset":{"version":"2.0"},"samplers":[1)";
    // Starts at 1 because the opening text already holds the first element.
    for (int i = 1; i < 70000; ++i)
        doc += ",1";
    doc += "]}";
    ParsedModel pm;
    EXPECT_EQ(parse_text(pm, doc), QEL_ERR_JSON_PARSE);
    ASSERT_EQ(pm.errors.count, 65536u);
    // Entry 65534 is the 65535th problem and the last one recorded in full, so the earliest
    // problems are kept and not the latest.
    EXPECT_STREQ(pm.entry(65534)->message, "Element 65534 must be an object"); // the first ones
    EXPECT_STREQ(pm.entry(65535)->message, "4465 further problems were not recorded");
    EXPECT_EQ(pm.entry(65535)->code, QEL_ERR_JSON_PARSE);
    EXPECT_EQ(pm.entry(65535)->json_path, nullptr);
    // Without a stack the result is the same.
    ParsedModel quiet;
    EXPECT_EQ(parse_text(quiet, doc, nullptr, false), QEL_ERR_JSON_PARSE);
}

} // namespace

namespace {

TEST(ParseEntry, Float32RoundingBeyondRangeIsRefused) {
    // Under parse_float32 a finite number beyond binary32 would become infinite, which no
    // field can hold and no writer can write back.
    struct Row {
        // The document and the result it must give with parse_float32 set.
        const char* doc;
        qel_error_code rc;
    };
    // The largest binary32 number is about 3.4028e38, so 1e39 is beyond it and 3.4e38 still fits.
    // The second row shows that negative numbers and values inside extras are checked as well.
    const Row rows[] = {
        {R"({"asset":{"version":"2.0"},"nodes":[{"translation":[1e39,0,0]}]})", QEL_ERR_JSON_PARSE},
        {R"({"asset":{"version":"2.0"},"extras":{"k":[-1e39]}})", QEL_ERR_JSON_PARSE},
        {R"({"asset":{"version":"2.0"},"nodes":[{"translation":[3.4e38,0,0]}]})", QEL_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.doc);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.parse_float32 = 1;
        ParsedModel pm;
        EXPECT_EQ(parse_text(pm, r.doc, &opts), r.rc);
        if (r.rc != QEL_OK) {
            // The refusal is recorded once, so the number that caused it brings no further
            // complaints from the readers.
            ASSERT_EQ(pm.errors.count, 1u);
            EXPECT_EQ(pm.entry(0)->code, QEL_ERR_JSON_TYPE_MISMATCH);
            EXPECT_STREQ(pm.entry(0)->message, "Number beyond the binary32 range (parse_float32)");
        }
        // Without the option the same text reads as binary64.
        ParsedModel wide;
        // 1e39 is far inside the range of binary64, so the refusal above comes from the option and
        // not from the text.
        EXPECT_EQ(parse_text(wide, r.doc), QEL_OK);
    }
}

} // namespace
