// Textures, samplers and images: reading (defaults, failure messages and paths, images
// kept byte for byte, images_as_is) and writing (member order with the extension members
// before the indices, omission with and without serialize_defaults).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh_material_support.h"

using qel_test::Entry;
using qel_test::ParseContext;
using qel_test::str_of;
using qel_test::written;

namespace {

// Drives the texture, sampler and image readers and writers from JSON literals, with Kind choosing
// which pair of functions runs. Failure cases go through read_errors, which reduces a read to a
// list of entries, and writing cases go through write_kind, which reads a record and turns it back
// into text. Both helpers report a broken setup as a marker in their result, so one equality check
// per case catches it. Separate tests cover defaults, reuse of a record, fields that must stay out
// of the output, and writes that fail.
enum class Kind { Texture, Sampler, Image };

// Reads `json` as the given kind; returns the recorded errors.
std::vector<Entry> read_errors(Kind kind, const char* json) {
    ParseContext r(json);
    // No table row expects an entry with QEL_OK, so a literal that does not parse fails the
    // comparison, even for a case that expects no errors.
    if (!r.ok()) return {{QEL_OK, "<bad literal>", ""}};
    int32_t result = 0;
    switch (kind) {
    case Kind::Texture: {
        qel_texture t;
        result = qel__parse_texture(r.ctx(), r.root(), &t);
        break;
    }
    case Kind::Sampler: {
        qel_sampler s;
        result = qel__parse_sampler(r.ctx(), r.root(), &s);
        break;
    }
    case Kind::Image: {
        qel_image img;
        // The last argument is the image's index in its array; a lone image is read as number 0.
        result = qel__parse_image(r.ctx(), r.root(), &img, 0);
        break;
    }
    }
    std::vector<Entry> errs = r.entries();
    // Readers must return 1 even after recording type errors. A 0 becomes an extra entry and so
    // breaks the comparison.
    if (result != 1) errs.push_back({QEL_OK, "<reader returned 0>", ""});
    // Checks that the context's own counter agrees with the entries it hands out.
    if (r.ctx()->error_count != errs.size()) errs.push_back({QEL_OK, "<error_count differs>", ""});
    return errs;
}

struct FailureCase {
    // Becomes part of the GoogleTest test name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    const char* json;
    // The complete list in recorded order. A missing, extra or swapped entry fails the case, and
    // an empty list means the read must record nothing.
    std::vector<Entry> errors;
};

class TextureSamplerImageReadingFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TextureSamplerImageReadingFailures, RecordsCodeMessageAndPath) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(read_errors(c.kind, c.json), c.errors);
}

const qel_error_code kType = QEL_ERR_JSON_TYPE_MISMATCH;

// Entries follow the reader's field order, not the document's: "TextureSource" lists source first,
// yet the sampler error comes first. There 1.5 fails as a fraction and 2147483648.0 because it is
// one above the int32 maximum. An explicit null counts as a wrong type, not as an absent field.
// The last case shows that the spelling of a number does not matter, since 3.3071e4 is exactly
// 33071.
const FailureCase kFailures[] = {
    {"TextureName",
     Kind::Texture,
     R"({"name": []})",
     {{kType, "Field 'name' must be a string", "/texture"}}},
    {"TextureSampler",
     Kind::Texture,
     R"({"sampler": "0"})",
     {{kType, "Field 'sampler' must be a number", "/texture"}}},
    {"TextureSource",
     Kind::Texture,
     R"({"source": 1.5, "sampler": 2147483648.0})",
     {{kType, "Field 'sampler' must be a finite int32-valued number", "/texture"},
      {kType, "Field 'source' must be a finite int32-valued number", "/texture"}}},
    {"SamplerName",
     Kind::Sampler,
     R"({"name": false})",
     {{kType, "Field 'name' must be a string", "/sampler"}}},
    {"SamplerEveryField",
     Kind::Sampler,
     R"({"wrapT": null, "wrapS": 1e300, "magFilter": {}, "minFilter": "x"})",
     {{kType, "Field 'minFilter' must be a number", "/sampler"},
      {kType, "Field 'magFilter' must be a number", "/sampler"},
      {kType, "Field 'wrapS' must be a finite int32-valued number", "/sampler"},
      {kType, "Field 'wrapT' must be a number", "/sampler"}}},
    {"ImageStrings",
     Kind::Image,
     R"({"mimeType": 1, "uri": 5, "name": null})",
     {{kType, "Field 'name' must be a string", "/image"},
      {kType, "Field 'uri' must be a string", "/image"},
      {kType, "Field 'mimeType' must be a string", "/image"}}},
    {"ImageBufferView",
     Kind::Image,
     R"({"bufferView": -0.5})",
     {{kType, "Field 'bufferView' must be a finite int32-valued number", "/image"}}},
    {"IntegralRealsAccepted", Kind::Sampler, R"({"minFilter": 9728.0, "wrapS": 3.3071e4})", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextureSamplerImageReadingFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureReading, DefaultsAndValues) {
    // One array holds both documents, so a single context serves the two reads, each picking its
    // element by index.
    ParseContext r(R"([{}, {"name": "t", "sampler": 1, "source": 2, "extras": null}])");
    ASSERT_TRUE(r.ok());
    qel_texture t;
    qel__parse_texture(r.ctx(), qeljson_array_get(r.root(), 0), &t);
    EXPECT_EQ(t.sampler, -1);
    EXPECT_EQ(t.source, -1);
    EXPECT_EQ(t.name.data, nullptr);
    EXPECT_EQ(t.ext.extras, nullptr);
    // The same record is used again, so each field checked below must be overwritten by this read.
    qel__parse_texture(r.ctx(), qeljson_array_get(r.root(), 1), &t);
    EXPECT_EQ(str_of(t.name), "t");
    EXPECT_EQ(t.sampler, 1);
    EXPECT_EQ(t.source, 2);
    // An explicit null in extras gives a value of null type, while absent extras leave the pointer
    // null, as checked above.
    ASSERT_NE(t.ext.extras, nullptr);
    EXPECT_EQ(t.ext.extras->type, QEL_VALUE_NULL);
}

TEST(SamplerReading, DefaultsAndAnyInt32Kept) {
    ParseContext r(R"([{}, {"minFilter": 9729, "magFilter": -7, "wrapS": 33071, "wrapT": 0}])");
    ASSERT_TRUE(r.ok());
    qel_sampler s;
    qel__parse_sampler(r.ctx(), qeljson_array_get(r.root(), 0), &s);
    EXPECT_EQ(s.min_filter, -1);
    EXPECT_EQ(s.mag_filter, -1);
    // Absent wrap modes read as 10497, unlike the filters, which use -1 for absent.
    EXPECT_EQ(s.wrap_s, 10497);
    EXPECT_EQ(s.wrap_t, 10497);
    qel__parse_sampler(r.ctx(), qeljson_array_get(r.root(), 1), &s);
    EXPECT_EQ(s.min_filter, 9729);
    // Values are not checked against a list of known filters: -7 is kept and, as the last check
    // shows, records no error.
    EXPECT_EQ(s.mag_filter, -7);
    EXPECT_EQ(s.wrap_s, 33071);
    EXPECT_EQ(s.wrap_t, 0);
    EXPECT_TRUE(r.entries().empty());
}

TEST(ImageReading, DefaultsAndUriKeptByteForByte) {
    ParseContext r(R"([{}, {"uri": " a b%20c.png", "mimeType": "image/png", "bufferView": 3,
                       "name": "i"},
                  {"uri": "data:image/png;base64,AAAA"}])");
    ASSERT_TRUE(r.ok());
    qel_image img;
    qel__parse_image(r.ctx(), qeljson_array_get(r.root(), 0), &img, 0);
    EXPECT_EQ(img.width, -1);
    EXPECT_EQ(img.height, -1);
    EXPECT_EQ(img.component, -1);
    EXPECT_EQ(img.bits, -1);
    EXPECT_EQ(img.pixel_type, -1);
    EXPECT_EQ(img.buffer_view, -1);
    EXPECT_EQ(img.image.data, nullptr);
    EXPECT_EQ(img.image.count, 0u);
    EXPECT_EQ(img.as_is, 0);
    EXPECT_EQ(img.uri.data, nullptr);
    qel__parse_image(r.ctx(), qeljson_array_get(r.root(), 1), &img, 1);
    EXPECT_EQ(str_of(img.uri), " a b%20c.png");
    EXPECT_EQ(str_of(img.mime_type), "image/png");
    EXPECT_EQ(str_of(img.name), "i");
    EXPECT_EQ(img.buffer_view, 3);
    qel__parse_image(r.ctx(), qeljson_array_get(r.root(), 2), &img, 2);
    EXPECT_EQ(str_of(img.uri), "data:image/png;base64,AAAA");
    // Reading a data URI only stores its text; no image bytes are produced at this step.
    EXPECT_EQ(img.image.data, nullptr);
    EXPECT_TRUE(r.entries().empty());
}

TEST(ImageReading, ImagesAsIsMarksEveryImage) {
    qel_test::ContextOptions as_is;
    // Turns the option on through the hook that edits the parse options; without it as_is reads as
    // 0, as the test above checks.
    as_is.tweak = [](qel_parse_options* o) { o->images_as_is = 1; };
    ParseContext r(R"([{"uri": "x.png"}, {}])", as_is);
    ASSERT_TRUE(r.ok());
    for (size_t i = 0; i < 2; ++i) {
        qel_image img;
        qel__parse_image(r.ctx(), qeljson_array_get(r.root(), i), &img, static_cast<int32_t>(i));
        // The mark does not depend on the content: the second image is an empty object and gets it
        // too.
        EXPECT_EQ(img.as_is, 1);
        if (i == 0) {
            EXPECT_EQ(str_of(img.uri), "x.png");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------

std::string write_kind(Kind kind, const char* json, int32_t wd) {
    // The return values of the readers below are not looked at; a read that goes wrong shows up as
    // text that differs from the expected one.
    ParseContext r(json);
    if (!r.ok()) return "<bad literal>";
    switch (kind) {
    case Kind::Texture: {
        qel_texture t;
        qel__parse_texture(r.ctx(), r.root(), &t);
        return written([&](qeljson_value* out) { return qel__serialize_texture(&t, wd, out); });
    }
    case Kind::Sampler: {
        qel_sampler s;
        qel__parse_sampler(r.ctx(), r.root(), &s);
        return written([&](qeljson_value* out) { return qel__serialize_sampler(&s, wd, out); });
    }
    case Kind::Image: {
        qel_image img;
        qel__parse_image(r.ctx(), r.root(), &img, 0);
        // The image is written twice, with embed_images 0 and then 1, and any difference replaces
        // the result with a marker that no case expects.
        std::string a =
            written([&](qeljson_value* out) { return qel__serialize_image(&img, wd, 0, out); });
        // embed_images never changes an image's object.
        std::string b =
            written([&](qeljson_value* out) { return qel__serialize_image(&img, wd, 1, out); });
        return a == b ? a : "<embed changed the output>";
    }
    }
    // Reached only for a value outside the enumeration, since each case above returns.
    return "<unknown kind>";
}

struct WriteCase {
    const char* name;
    Kind kind;
    const char* json;
    // Passed to the writer as its serialize_defaults flag: with 1, an empty sampler is written
    // with both wrap modes, with 0 as {}.
    int32_t wd;
    const char* expected;
};

class TextureSamplerImageWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TextureSamplerImageWriting, WritesExactText) {
    const WriteCase& c = GetParam();
    // The left side is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(write_kind(c.kind, c.json, c.wd), c.expected);
}

// Member order is fixed per kind: a sampler's wrap modes come before extras and its filters after,
// and a texture's or image's indices come last. With the flag at 0 a wrap mode of 10497 is dropped
// as the default, while 0 is kept. The flag does not bring back absent filters, absent indices or
// empty strings.
const WriteCase kWrites[] = {
    {"TextureEmpty", Kind::Texture, "{}", 1, "{}"},
    {"TextureOrder", Kind::Texture,
     R"({"source":1,"sampler":0,"extensions":{"EXT_x":{"source":2}},"extras":[1],"name":"t"})", 0,
     R"({"name":"t","extras":[1],"extensions":{"EXT_x":{"source":2}},"sampler":0,"source":1})"},
    {"SamplerEmpty", Kind::Sampler, "{}", 0, "{}"},
    {"SamplerEmptyWithDefaults", Kind::Sampler, "{}", 1, R"({"wrapS":10497,"wrapT":10497})"},
    {"SamplerOrder", Kind::Sampler,
     R"({"magFilter":9729,"minFilter":9987,"extras":{},"wrapT":33648,"wrapS":33071,"name":"s"})", 0,
     R"({"name":"s","wrapS":33071,"wrapT":33648,"extras":{},"minFilter":9987,"magFilter":9729})"},
    {"SamplerDefaultWrapOmitted", Kind::Sampler, R"({"wrapS":10497,"wrapT":0})", 0,
     R"({"wrapT":0})"},
    // Filters are kept as given: only -1, the absent marker, is left out.
    {"SamplerNegativeFiltersKept", Kind::Sampler, R"({"magFilter":-9729,"minFilter":-1})", 0,
     R"({"magFilter":-9729})"},
    {"ImageEmpty", Kind::Image, "{}", 1, "{}"},
    {"ImageOrder", Kind::Image,
     R"({"bufferView":2,"extensions":{"E":null},"mimeType":"image/jpeg","uri":" a%20b",
        "name":"i"})",
     0,
     R"({"name":"i","uri":" a%20b","mimeType":"image/jpeg","extensions":{"E":null},)"
     R"("bufferView":2})"},
    {"ImageEmptyStringsOmitted", Kind::Image, R"({"uri":"","name":"","mimeType":""})", 1, "{}"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextureSamplerImageWriting, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextureSamplerImageWriting, DecodedImageFieldsAreNotWritten) {
    qel_image img;
    qel__zero(&img);
    img.width = 4;
    img.height = 4;
    img.component = 3;
    img.bits = 8;
    img.pixel_type = 5121;
    static const uint8_t px[3] = {1, 2, 3};
    img.image.data = px;
    img.image.count = 3;
    img.as_is = 1;
    // Zero filling left 0 here, which is an index; -1 is what the reader stores when bufferView is
    // absent.
    img.buffer_view = -1;
    // Both flags are on, so neither writing defaults nor embedding may bring out the size, pixel
    // data or as_is mark set above.
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_image(&img, 1, 1, out); }),
              "{}");
}

TEST(TextureSamplerImageWriting, FailureReleasesTheObject) {
    qel_value bad;
    qel__zero(&bad);
    // Gives the value a kind that the writers refuse, so each write below fails when it reaches
    // extras.
    mmtest::set_kind_code(&bad, 9);
    qel_texture t;
    qel__zero(&t);
    t.sampler = 1;
    t.source = -1;
    t.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_texture(&t, 0, out); }),
              "<fail>");
    qel_sampler s;
    qel__zero(&s);
    // Wrap modes are written before extras, so the sampler's object already has members when the
    // failure comes. The texture above fails earlier, before its sampler index is added.
    s.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_sampler(&s, 1, out); }),
              "<fail>");
    qel_image img;
    qel__zero(&img);
    img.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_image(&img, 0, 0, out); }),
              "<fail>");
}

} // namespace
