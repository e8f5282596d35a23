// Generated documents: parse -> stringify -> parse gives an equal tree, in
// compact and indented form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "json_test_util.h"

namespace {

using std::string;

// Equal trees, allowing what the writer's number forms allow: a real whose
// text is integral reads back as an integer of the same value.
bool same_tree(const qeljson_value& a, const qeljson_value& b) {
    // The allowance runs one way, so the tree that was read first must be passed as a. A real 1.0
    // is written as 1 and comes back as the integer 1; an integer that came back as a real would
    // fail at the kind check below.
    if (a.type == QELJSON_REAL && b.type == QELJSON_INT) {
        // The second clause is for negative zero: it is written as 0 and reads back as integer 0,
        // whose double has a clear sign bit, so comparing bits alone would reject it.
        return bits(static_cast<double>(b.u.integer)) == bits(a.u.real) ||
               (a.u.real == 0 && b.u.integer == 0);
    }
    if (a.type != b.type) return false;
    switch (a.type) {
    case QELJSON_NULL:
        return true;
    case QELJSON_BOOL:
        return a.u.boolean == b.u.boolean;
    case QELJSON_INT:
        return a.u.integer == b.u.integer;
    case QELJSON_REAL:
        return bits(a.u.real) == bits(b.u.real);
    case QELJSON_STRING:
        // A string without text may have no block at all, so the length is tested before memcmp is
        // given the pointers.
        return a.u.string.len == b.u.string.len &&
               (a.u.string.len == 0 ||
                std::memcmp(a.u.string.ptr, b.u.string.ptr, a.u.string.len) == 0);
    case QELJSON_ARRAY:
        if (a.u.array.count != b.u.array.count) return false;
        for (size_t i = 0; i < a.u.array.count; ++i) {
            if (!same_tree(a.u.array.items[i], b.u.array.items[i])) return false;
        }
        return true;
    case QELJSON_OBJECT:
        if (a.u.object.count != b.u.object.count) return false;
        for (size_t i = 0; i < a.u.object.count; ++i) {
            // Members are paired by position, not looked up by key. A changed order fails, and
            // repeated keys, which the generator can produce, are each compared with their own
            // counterpart.
            const qeljson_object_entry& x = a.u.object.items[i];
            const qeljson_object_entry& y = b.u.object.items[i];
            if (x.key_len != y.key_len) return false;
            if (x.key_len && std::memcmp(x.key, y.key, x.key_len) != 0) return false;
            if (!same_tree(*x.value, *y.value)) return false;
        }
        return true;
    }
    return false;
}

class Generator {
  public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    string value(int depth) {
        // Past depth 4 the draw covers only the six scalar cases, which ends the recursion:
        // containers occur at depths 0 to 4 and scalars at depth 5 at the latest. A container has
        // at most five children.
        const int pick = static_cast<int>(rng_() % (depth > 4 ? 6 : 8));
        switch (pick) {
        case 0:
            return "null";
        case 1:
            return rng_() & 1 ? "true" : "false";
        case 2:
            return std::to_string(static_cast<int64_t>(rng_()));
        case 3:
            return real();
        case 4:
        case 5:
            return quoted();
        case 6: {
            string s = "[";
            const int n = static_cast<int>(rng_() % 6);
            for (int i = 0; i < n; ++i)
                s += (i ? "," : "") + value(depth + 1);
            return s + "]";
        }
        default: {
            // The spaces around keys and colons make the reader skip blanks. The generated text
            // therefore differs from the writer's compact form, and the test compares trees and
            // not the source text.
            string s = "{";
            const int n = static_cast<int>(rng_() % 6);
            for (int i = 0; i < n; ++i)
                s += (i ? ", " : " ") + quoted() + " : " + value(depth + 1);
            return s + "}";
        }
        }
    }

  private:
    string real() {
        double v;
        // Draws bit patterns until one is finite: v != v catches NaN, and for an infinity v - v is
        // NaN, which also differs from 0. Subnormals and negative zero can get through.
        do {
            v = from_bits(rng_());
        } while (v != v || v - v != 0);
        return dtoa(v);
    }
    string quoted() {
        static const char* pieces[] = {
            "a",       "Z",        " ",   "\\n", "\\u00e9", "\\ud83d\\ude00", "\\\"", "\\\\",
            "\\u0000", "\xc3\xa9", "\\/", "\\t", "\x7f"};
        string s = "\"";
        const int n = static_cast<int>(rng_() % 8);
        for (int i = 0; i < n; ++i)
            s += pieces[rng_() % (sizeof pieces / sizeof *pieces)];
        return s + "\"";
    }
    std::mt19937_64 rng_;
};

TEST(JSON_SUITE(JsonRoundTrip), GeneratedDocuments) {
    // The fixed seed repeats the same sequence of draws on each run, and one generator serves the
    // whole loop, so document i depends on the draws before it.
    Generator gen(7);
    for (int i = 0; i < 2000; ++i) {
        const string doc = gen.value(0);
        Parsed first(doc);
        ASSERT_EQ(first.ok, 1) << doc;
        for (int32_t indent : {-1, 3}) {
            const string text = stringify(&first.value, indent);
            Parsed second(text);
            ASSERT_EQ(second.ok, 1) << text;
            ASSERT_TRUE(same_tree(first.value, second.value)) << doc << "\n" << text;
            // The text must be a fixed point even where the tree changed kind: real 1.0 gives 1,
            // and the integer read from it gives 1 again.
            ASSERT_EQ(stringify(&second.value, indent), text);
        }
    }
}

// Every .gltf of the sample corpus reads, writes (compact and indented) and
// reads back to an equal tree.
TEST(JSON_SUITE(JsonRoundTrip), CorpusDocuments) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(QEL_CORPUS_DIR) / "samples";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) GTEST_SKIP() << "sample corpus not found at " << root;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (entry.path().extension() != ".gltf") continue;
        // Binary mode hands the reader the bytes as stored, without newline translation on
        // platforms that do it.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        Parsed first(text.str());
        ASSERT_EQ(first.ok, 1) << entry.path() << " at " << first.offset();
        for (int32_t indent : {-1, 2}) {
            Parsed second(stringify(&first.value, indent));
            ASSERT_EQ(second.ok, 1) << entry.path();
            EXPECT_TRUE(same_tree(first.value, second.value)) << entry.path();
        }
        ++files;
    }
    // A directory that exists but yields no .gltf file fails here, so the test cannot pass without
    // having read something.
    EXPECT_GT(files, 0);
}

} // namespace
