// The data scans of the validation pass read tightly packed accessors in blocks of 12 to
// 48 components with a scalar rest, and strided ones element by element. These cases put
// the value that matters (an extreme, a NaN, a degenerate triangle, a bad normal) in the
// first element, inside the blocks and in the rest, for every component type and width,
// and check the findings with their pointers and messages.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qel.h"
#include "base64_text.h"
#include "qel.hpp"

namespace {

using qel_test::base64;

// Bytes per component for the glTF componentType codes: 5120 and 5121 take 1, 5122 and 5123 take
// 2, and whatever else is passed takes 4, which in these tests means 5125 and 5126. Doc::add
// derives element size and stride from it, so a new code with another width must be added here
// first.
int component_size(int ct) {
    return ct == 5120 || ct == 5121 ? 1 : (ct == 5122 || ct == 5123 ? 2 : 4);
}

// k is the number of components and indexes the table directly. The empty name at 0 only shifts
// the others into place, so k must lie in 1 to 4; there is no range check.
const char* type_name(int k) {
    static const char* const kNames[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
    return kNames[k];
}

// Seventeen significant digits let a double survive the trip through JSON text unchanged, so
// declared bounds equal the computed ones exactly. Whole numbers print without a decimal point (12
// gives "12"), and the expected messages rely on that.
std::string num(double v) {
    char s[64];
    std::snprintf(s, sizeof s, "%.17g", v);
    return s;
}

// A document of accessors, each in its own buffer view of one base64 buffer, and
// optionally one mesh primitive naming them.
struct Doc {
    // The one buffer that the views share. add() appends to it and json() encodes it whole, so the
    // offsets already written into views stay valid only while bytes are appended and not moved.
    std::vector<uint8_t> bytes;
    std::vector<std::string> views, accessors;
    // Pasted unchanged between the brackets of the "primitives" array, so it may also hold several
    // objects separated by commas.
    std::string primitive; // JSON object text, "" for no mesh

    // Accessor of count elements of k components; value(e, c) gives each component.
    // stride 0: tightly packed.
    template <typename F>
    int add(int ct, int k, uint64_t count, F value, uint32_t stride = 0,
            const std::string& extra = "") {
        // Writes the data first, then the JSON of one view and one accessor, and returns the
        // accessor's index for use in attributes and samplers. count must be at least 1, because
        // the length below is computed from count - 1 in unsigned arithmetic.
        const uint32_t cs = static_cast<uint32_t>(component_size(ct));
        const uint32_t esize = cs * static_cast<uint32_t>(k);
        const uint32_t step = stride ? stride : esize;
        // Starts each view on a multiple of 4, which suits the alignment of every component type
        // used here. After 5 bytes of earlier data, for example, three zeros are added and the
        // view begins at 8.
        while (bytes.size() % 4)
            bytes.push_back(0);
        const size_t offset = bytes.size();
        // The last element takes only its own size and no stride padding. Five float VEC3 at
        // stride 16 need 4 * 16 + 12 = 76 bytes, not 80, so a scan that read a whole stride for
        // the last element would leave the view.
        const size_t length = (count - 1) * step + esize;
        // The gaps between strided elements keep this filler. As a byte it reads 171 or -85, far
        // outside the 0 to 12 that the bounds test stores, so a scan that took gap bytes for data
        // would report wrong extremes.
        bytes.resize(offset + length, 0xAB);
        for (uint64_t e = 0; e < count; ++e) {
            for (int c = 0; c < k; ++c) {
                // c * cs is the component's place within the element; e * step skips the stride
                // gap as well when there is one.
                uint8_t* q = bytes.data() + offset + e * step + c * cs;
                const double v = value(e, c);
                // Floats are narrowed from double here, so a test that expects a value back in a
                // message must narrow it the same way before printing.
                if (ct == 5126) {
                    const float f = static_cast<float>(v);
                    std::memcpy(q, &f, 4);
                } else {
                    // Integers lose any fraction and are written lowest byte first, as glTF
                    // requires. Going through int64_t holds both negative values and 4294967295;
                    // the low cs bytes then give the two's complement form, so -1 as a 2-byte type
                    // becomes FF FF.
                    const int64_t i = static_cast<int64_t>(v);
                    for (uint32_t b = 0; b < cs; ++b)
                        q[b] = static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * b));
                }
            }
        }
        std::string v = "{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
                        ", \"byteLength\": " + std::to_string(length);
        // The property is left out for stride 0, which is how glTF marks tightly packed data.
        if (stride) v += ", \"byteStride\": " + std::to_string(stride);
        views.push_back(v + "}");
        // The view was pushed just before, so its index is size() - 1, and view and accessor
        // numbers run in step. extra is pasted in before the closing brace and so has to begin
        // with a comma, as in ", \"min\": [0]".
        accessors.push_back("{\"bufferView\": " + std::to_string(views.size() - 1) +
                            ", \"componentType\": " + std::to_string(ct) +
                            ", \"count\": " + std::to_string(count) + ", \"type\": \"" +
                            type_name(k) + "\"" + extra + "}");
        return static_cast<int>(accessors.size() - 1);
    }

    // Can be called at any point after the add() calls, since it changes nothing. The animation
    // tests search the result for the text "accessors": [ to insert their own sections, so its
    // spelling and spacing matter.
    std::string json() const {
        auto list = [](const std::vector<std::string>& items) {
            std::string s;
            for (size_t i = 0; i < items.size(); ++i)
                s += (i ? ", " : "") + items[i];
            return s;
        };
        std::string j = "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"byteLength\": " +
                        std::to_string(bytes.size()) +
                        ", \"uri\": \"data:application/octet-stream;base64," + base64(bytes) +
                        "\"}], \"bufferViews\": [" + list(views) + "], \"accessors\": [" +
                        list(accessors) + "]";
        // The "meshes" key is omitted when there is no primitive, which leaves a document whose
        // accessors are validated on their own.
        if (!primitive.empty()) j += ", \"meshes\": [{\"primitives\": [" + primitive + "]}]";
        return j + "}";
    }
};

// Replaces the first occurrence of from and returns s unchanged if there is none. The animation
// tests use it to put "nodes" and "animations" in front of the accessor list, and their
// replacement ends with the text it replaced, so that the list goes on correctly.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// Holds its own copies of the strings, so findings can be kept after the model and the report they
// came from are destroyed at the end of validate_text.
struct Finding {
    std::string code, pointer, message;
};

// Parses with default options and expects success, so documents that the parser itself rejects
// cannot be tested through here. A failed EXPECT_EQ records the failure but lets the function go
// on to validate.
std::vector<Finding> validate_text(const std::string& text) {
    qel::model m;
    EXPECT_EQ(qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size(), nullptr, 0, nullptr),
              QEL_OK);
    qel::validation_report r;
    qel::validate(m.get(), &r);
    std::vector<Finding> out;
    // The order of the report is kept. The tests compare joined text, so they check the order of
    // findings as well as their content.
    for (const qel_validation_issue& is : r)
        out.push_back({is.code, is.pointer, is.message});
    return out;
}

std::vector<Finding> validate(const Doc& doc) {
    return validate_text(doc.json());
}

// The findings of a document whose codes begin with prefix, as "CODE@pointer: message"
// lines.
std::string with_prefix(const std::string& text, const std::string& prefix) {
    // Selecting by prefix catches findings of a whole family, including ones a test did not
    // foresee. Comparing from position 0 means a code that merely contains the prefix further on
    // does not match.
    std::string out;
    for (const Finding& x : validate_text(text))
        if (x.code.compare(0, prefix.size(), prefix) == 0)
            out += x.code + "@" + x.pointer + ": " + x.message + "\n";
    return out;
}

// The findings of the given codes, as "CODE@pointer: message" lines.
std::string only(const std::vector<Finding>& f, std::initializer_list<const char*> codes) {
    // The outer loop runs over the findings, so lines come out in report order whatever the order
    // of codes. An empty result means that none of the listed codes was reported; other findings
    // are dropped silently.
    std::string out;
    for (const Finding& x : f)
        for (const char* c : codes)
            if (x.code == c) out += x.code + "@" + x.pointer + ": " + x.message + "\n";
    return out;
}

const int kTypes[] = {5120, 5121, 5122, 5123, 5125, 5126};
// Chosen around the block sizes: 1 and 5 scalars fit in no block, 12 and 48 fill one exactly, 13
// and 49 leave one over, 47 falls one short, and 100 is two blocks of 48 and a rest of 4. These
// count elements, so wider types reach the same edges at other points: 13 VEC4 are 52 components.
const uint64_t kCounts[] = {1, 5, 12, 13, 47, 48, 49, 100};

// Where in an accessor of count elements the interesting element goes.
std::vector<uint64_t> places(uint64_t count) {
    // First, middle and last element. They coincide for small counts, as with 1, which gives 0
    // three times; the callers then just repeat a case. For 49 they are 0, 24 and 48, the last
    // being the one scalar after a block of 48.
    std::vector<uint64_t> p = {0, count / 2, count - 1};
    return p;
}

// Components between 1 and 11 (every type holds them), one 0 (the minimum) and one 12
// (the maximum) in component c.
double pattern(uint64_t e, int c) {
    // The remainder lies in 0 to 10, so the value is 1 to 11. Element 0 of a VEC3 is 1, 4, 7 and
    // element 1 is 8, 11, 3. The 0 and the 12 are not made here but put in by the bounds test.
    return 1 + static_cast<double>((e * 7 + static_cast<uint64_t>(c) * 3) % 11);
}

// Gives component c its own bounds and the others a common pair, as text ready for the extra
// argument of Doc::add, hence the leading comma.
std::string bounds(int k, int c, double low, double high, double other_low, double other_high) {
    std::string mn = ", \"min\": [", mx = ", \"max\": [";
    for (int i = 0; i < k; ++i) {
        mn += (i ? ", " : "") + num(i == c ? low : other_low);
        mx += (i ? ", " : "") + num(i == c ? high : other_high);
    }
    return mn + "]" + mx + "]";
}

// Each combination is validated twice: once with the true bounds, where no bounds finding may
// appear, and once with one component's bounds drawn in by one, where exactly four findings must
// appear.
TEST(ValidationScans, DeclaredBoundsAgainstTheDataWhereverTheExtremesLie) {
    for (int ct : kTypes) {
        for (int k = 1; k <= 4; ++k) {
            for (uint64_t count : kCounts) {
                for (uint32_t pad : {0u, 4u}) {
                    // Rounds the element size up to a multiple of 4, as glTF strides must be, and
                    // adds 4 so that there is a gap in every case. Three bytes give 4 + 4 = 8, and
                    // twelve give 12 + 4 = 16. A pad of 0 keeps the data tightly packed.
                    const uint32_t stride =
                        pad ? static_cast<uint32_t>((component_size(ct) * k + 3) / 4 * 4 + pad) : 0;
                    for (uint64_t at : places(count)) {
                        // Moves the tested component along with the place, so that the extreme is
                        // not tied to one lane of a block. For 100 VEC3, element 50 uses component
                        // 2 and element 99 component 0.
                        const int c = static_cast<int>(at % static_cast<uint64_t>(k));
                        // The maximum goes to the mirrored place, so a minimum at the start is
                        // paired with a maximum at the end and the other way round.
                        uint64_t at_max = count - 1 - at;
                        // The middle of an odd count mirrors onto itself: with 5 elements, 2 maps
                        // to 2 and the maximum moves to 3. A single element has nowhere else to
                        // go, and at_max stays 0.
                        if (at_max == at) at_max = (at + 1) % count;
                        auto value = [&](uint64_t e, int cc) {
                            // The minimum is tested first, so a single element holds 0 in
                            // component c, which is then both its minimum and its maximum.
                            if (cc == c && e == at) return 0.0;
                            if (cc == c && e == at_max && count > 1) return 12.0;
                            return pattern(e, cc);
                        };
                        SCOPED_TRACE("componentType " + std::to_string(ct) + ", " +
                                     std::to_string(k) + " components, count " +
                                     std::to_string(count) + ", stride " + std::to_string(stride) +
                                     ", extreme at " + std::to_string(at));
                        // Each component's own extremes.
                        std::vector<double> lo(k, 1e9), hi(k, -1e9);
                        // The expected extremes come from the generator and not from the stored
                        // bytes. That is exact because the values are whole numbers from 0 to 12,
                        // which each component type holds without rounding.
                        for (uint64_t e = 0; e < count; ++e) {
                            for (int cc = 0; cc < k; ++cc) {
                                lo[cc] = std::fmin(lo[cc], value(e, cc));
                                hi[cc] = std::fmax(hi[cc], value(e, cc));
                            }
                        }
                        auto declare = [&](const std::vector<double>& l,
                                           const std::vector<double>& h) {
                            std::string mn = ", \"min\": [", mx = ", \"max\": [";
                            for (int cc = 0; cc < k; ++cc) {
                                mn += (cc ? ", " : "") + num(l[cc]);
                                mx += (cc ? ", " : "") + num(h[cc]);
                            }
                            return mn + "]" + mx + "]";
                        };
                        // The two mismatch codes compare the declared bound with the actual
                        // extreme; the two out-of-bound codes count the elements beyond it. Both
                        // kinds are asked for, since a scan could get one right and the other
                        // wrong.
                        const auto codes = {"ACCESSOR_MIN_MISMATCH", "ACCESSOR_MAX_MISMATCH",
                                            "ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND",
                                            "ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND"};
                        Doc exact;
                        exact.add(ct, k, count, value, stride, declare(lo, hi));
                        EXPECT_EQ(only(validate(exact), codes), "");
                        // Component c declared one above its minimum and one below its
                        // maximum: one element beyond each, and both extremes differ.
                        const double top = hi[c];
                        std::vector<double> l = lo, h = hi;
                        // The other values of the component are at least 1 and at most 11, so a
                        // minimum of 1 excludes just the 0 and a maximum of 11 just the 12. With
                        // one element the bounds become 1 and -1, and the same 0 breaks both.
                        l[c] = 1;
                        h[c] = top - 1;
                        Doc off;
                        off.add(ct, k, count, value, stride, declare(l, h));
                        const std::string p = "/accessors/0/", cs = std::to_string(c);
                        // Findings are expected minimum before maximum, with the element count
                        // before the mismatch in each pair.
                        std::string want = "ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND@" + p + "min/" + cs +
                                           ": Accessor contains 1 element(s) less than declared "
                                           "minimum value 1.\n";
                        want += "ACCESSOR_MIN_MISMATCH@" + p + "min/" + cs +
                                ": Declared minimum value for this component (1) does not match "
                                "actual minimum (0).\n";
                        want += "ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND@" + p + "max/" + cs +
                                ": Accessor contains 1 element(s) greater than declared maximum "
                                "value " +
                                num(top - 1) + ".\n";
                        want += "ACCESSOR_MAX_MISMATCH@" + p + "max/" + cs +
                                ": Declared maximum value for this component (" + num(top - 1) +
                                ") does not match actual maximum (" + num(top) + ").\n";
                        EXPECT_EQ(only(validate(off), codes), want);
                    }
                }
            }
        }
    }
}

TEST(ValidationScans, NonFiniteFloatsAreFoundWhereverTheyLie) {
    // The data is 0.5 everywhere but in the one bad component, and the bounds say 0.5 too. The bad
    // value must therefore give a single finding of its own and must not show up as a mismatch,
    // even where an infinity would exceed the maximum.
    for (int k = 1; k <= 4; ++k) {
        for (uint64_t count : kCounts) {
            for (uint64_t at : places(count)) {
                for (double bad : {NAN, INFINITY, -INFINITY}) {
                    const int c = k - 1;
                    Doc d;
                    d.add(
                        5126, k, count,
                        [&](uint64_t e, int cc) { return e == at && cc == c ? bad : 0.5; }, 0,
                        bounds(k, c, 0.5, 0.5, 0.5, 0.5));
                    // The index in the message counts components, not elements: for VEC3 with the
                    // bad value in element 24, component 2, it is 24 * 3 + 2 = 74. Both infinities
                    // are reported without their sign, and bad != bad holds for NaN alone.
                    const std::string want = "ACCESSOR_INVALID_FLOAT@/accessors/0: Accessor "
                                             "element at index " +
                                             std::to_string(at * k + c) + " is " +
                                             (bad != bad ? "NaN" : "Infinity") + ".\n";
                    EXPECT_EQ(only(validate(d), {"ACCESSOR_INVALID_FLOAT", "ACCESSOR_MIN_MISMATCH",
                                                 "ACCESSOR_MAX_MISMATCH"}),
                              want)
                        << k << " components, count " << count << ", at " << at;
                }
            }
        }
    }
}

// Large finite floats whose sums overflow are still extremes like any others.
TEST(ValidationScans, HugeFiniteFloatsAreNotMistakenForInfinities) {
    // Two values of 3e38 already add up to more than the largest float, about 3.4e38, so a scan
    // that sums a block to look for non-finite values gets an infinity from finite data and must
    // look again. Element 30 lies inside the first 48 and one scalar is left as the rest.
    auto huge = [](uint64_t e, int) { return e == 30 ? -3e38 : 3e38; };
    // Kept as floats so that num() prints the value that is really in the buffer. 3e38 has no
    // exact float form, and the double literal would differ from the stored data.
    const float top = 3e38f, bottom = -3e38f;
    Doc exact;
    exact.add(5126, 1, 49, huge, 0,
              ", \"min\": [" + num(bottom) + "], \"max\": [" + num(top) + "]");
    EXPECT_EQ(only(validate(exact),
                   {"ACCESSOR_INVALID_FLOAT", "ACCESSOR_MIN_MISMATCH", "ACCESSOR_MAX_MISMATCH"}),
              "");
    Doc off;
    // With a minimum of 0 the one negative value must be counted as an ordinary element below the
    // bound, and still not be called non-finite.
    off.add(5126, 1, 49, huge, 0, ", \"min\": [0], \"max\": [" + num(top) + "]");
    EXPECT_EQ(only(validate(off), {"ACCESSOR_INVALID_FLOAT", "ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND"}),
              "ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND@/accessors/0/min/0: Accessor contains 1 "
              "element(s) less than declared minimum value 0.\n");
}

// The two zeros compare equal but differ in their sign bit, so a comparison of bits or of printed
// text would see a mismatch. Even elements are -0 and odd ones +0; 3 elements stay small and 49 go
// beyond a block.
TEST(ValidationScans, ZerosOfEitherSignAreOneValue) {
    for (uint64_t count : {3u, 49u}) {
        auto zeros = [&](uint64_t e, int) { return e % 2 ? 0.0 : -0.0; };
        for (const char* declared : {"0", "-0"}) {
            Doc d;
            // The chosen spelling goes into the minimum of component 0 and the maximum of
            // component 1, so both bounds are tried with either sign.
            d.add(5126, 3, count, zeros, 0,
                  std::string(", \"min\": [") + declared + ", 0, 0], \"max\": [0, " + declared +
                      ", 0]");
            EXPECT_EQ(only(validate(d), {"ACCESSOR_MIN_MISMATCH", "ACCESSOR_MAX_MISMATCH"}), "");
        }
        // Forces a finding so that the text can be seen: the actual minimum must print as 0,
        // although the first element stored is -0.
        Doc d;
        d.add(5126, 1, count, zeros, 0, ", \"min\": [1], \"max\": [0]");
        EXPECT_EQ(only(validate(d), {"ACCESSOR_MIN_MISMATCH"}),
                  "ACCESSOR_MIN_MISMATCH@/accessors/0/min/0: Declared minimum value for this "
                  "component (1) does not match actual minimum (0).\n");
    }
}

} // namespace

namespace {

// A primitive of `vertices` float positions and the given index accessor.
std::string indexed(int positions, int indices, int mode) {
    // positions and indices are accessor numbers as returned by Doc::add. The modes used are the
    // glTF values 4 for triangles and 0 for points.
    return "{\"attributes\": {\"POSITION\": " + std::to_string(positions) +
           "}, \"indices\": " + std::to_string(indices) + ", \"mode\": " + std::to_string(mode) +
           "}";
}

TEST(ValidationScans, IndicesWhereverTheFindingLies) {
    // The three index rules are read together in each case below, so a value planted for one rule
    // must not set off another.
    const auto codes = {"ACCESSOR_INDEX_OOB", "ACCESSOR_INDEX_PRIMITIVE_RESTART",
                        "ACCESSOR_INDEX_TRIANGLE_DEGENERATE"};
    for (int ct : {5121, 5123, 5125}) {
        // The largest value of each index type, which glTF reserves for primitive restart.
        const double restart = ct == 5121 ? 255 : (ct == 5123 ? 65535 : 4294967295.0);
        // All counts are multiples of 3, so there are whole triangles only and the neighbour
        // looked up for a first corner exists. They run from a single triangle through sizes
        // around 48 and 150 up to 12000 indices.
        for (uint64_t count : {3u, 48u, 51u, 147u, 150u, 153u, 999u, 12000u}) {
            for (uint64_t at : places(count)) {
                SCOPED_TRACE("componentType " + std::to_string(ct) + ", count " +
                             std::to_string(count) + ", at " + std::to_string(at));
                // Distinct corners everywhere but at `at`, which repeats the corner before
                // it in its triangle (or after it, for a first corner).
                auto corner = [&](uint64_t e) { return static_cast<double>(e % 3); };
                // Each triangle is 0, 1, 2 except the one holding at. Changing its first corner
                // gives 1, 1, 2, its second 0, 0, 2 and its third 0, 1, 1, so each way of
                // repeating neighbouring corners is produced.
                auto degenerate = [&](uint64_t e, int) {
                    if (e == at) return corner(e % 3 == 0 ? e + 1 : e - 1);
                    return corner(e);
                };
                // The same indices drawn as points form no triangles, so mode 0 must report
                // nothing.
                for (int mode : {4, 0}) {
                    Doc d;
                    // Three vertices, so 2 is the highest valid index. The positions are added
                    // first and become accessor 0, the indices accessor 1.
                    const int pos =
                        d.add(5126, 3, 3, pattern, 0, ", \"min\": [1, 4, 7], \"max\": [8, 11, 3]");
                    d.primitive = indexed(pos, d.add(ct, 1, count, degenerate), mode);
                    const std::string want =
                        mode == 4 ? "ACCESSOR_INDEX_TRIANGLE_DEGENERATE@/meshes/0/primitives/0/"
                                    "indices: Indices accessor contains 1 degenerate triangles "
                                    "(out of " +
                                        std::to_string(count / 3) + ").\n"
                                  : "";
                    EXPECT_EQ(only(validate(d), codes), want) << "mode " << mode;
                }
                // Every third triangle degenerate, counted over the blocks and the rest.
                Doc many;
                const int pos =
                    many.add(5126, 3, 3, pattern, 0, ", \"min\": [1, 4, 7], \"max\": [8, 11, 3]");
                many.primitive =
                    indexed(pos,
                            many.add(ct, 1, count,
                                     [](uint64_t e, int) {
                                         // Index 1 of every nine is the middle corner of every
                                         // third triangle, which turns into 0, 0, 2.
                                         return e % 9 == 1 ? 0.0 : static_cast<double>(e % 3);
                                     }),
                            4);
                // Triangles 0, 3, 6 and so on are degenerate, which is a third of them rounded up.
                // For 48 indices there are 16 triangles and (16 + 2) / 3 = 6 degenerate ones: 0,
                // 3, 6, 9, 12 and 15.
                EXPECT_EQ(only(validate(many), codes),
                          "ACCESSOR_INDEX_TRIANGLE_DEGENERATE@/meshes/0/primitives/0/indices: "
                          "Indices accessor contains " +
                              std::to_string((count / 3 + 2) / 3) +
                              " degenerate triangles (out of " + std::to_string(count / 3) +
                              ").\n");
                // An index beyond the vertices, and the restart value.
                for (double bad : {3.0, restart}) {
                    Doc d;
                    const int p2 =
                        d.add(5126, 3, 3, pattern, 0, ", \"min\": [1, 4, 7], \"max\": [8, 11, 3]");
                    d.primitive =
                        indexed(p2,
                                d.add(ct, 1, count,
                                      [&](uint64_t e, int) { return e == at ? bad : corner(e); }),
                                4);
                    std::string want;
                    // The restart value is also beyond the last vertex, so it brings two findings,
                    // the restart one first. The index 3 brings the second alone.
                    if (bad == restart)
                        want += "ACCESSOR_INDEX_PRIMITIVE_RESTART@/meshes/0/primitives/0/indices: "
                                "Indices accessor contains primitive restart value (" +
                                num(restart) + ") at index " + std::to_string(at) + ".\n";
                    want += "ACCESSOR_INDEX_OOB@/meshes/0/primitives/0/indices: Indices accessor "
                            "element at index " +
                            std::to_string(at) + " has value " + num(bad) +
                            " that is greater than the maximum vertex index available (2).\n";
                    EXPECT_EQ(only(validate(d), codes), want) << "bad " << bad;
                }
            }
        }
    }
}

// Unit vectors: lengths just inside and just outside the allowed band, wherever they lie.
TEST(ValidationScans, UnitLengthsAtTheEdgeOfTheBand) {
    // The band is 0.00674 either side of 1. The lengths below miss its edges by a factor of 1e-6,
    // which is several times the spacing of floats near 1, so they stay on their side after
    // narrowing.
    const double kLo = 1 - 0.00674, kHi = 1 + 0.00674;
    struct Len {
        double length;
        bool bad;
    };
    // A zero vector counts as not of unit length. A NaN length is expected to give no finding of
    // this code.
    const Len kLens[] = {{kLo * (1 + 1e-6), false},
                         {kLo * (1 - 1e-6), true},
                         {kHi * (1 - 1e-6), false},
                         {kHi * (1 + 1e-6), true},
                         {0, true},
                         {NAN, false}};
    for (int k : {3, 4}) {
        for (uint64_t count : {1u, 4u, 7u, 8u, 9u, 33u}) {
            for (uint64_t at : places(count)) {
                for (const Len& len : kLens) {
                    // Each vector lies along one axis, so its length is that component alone and
                    // no rounding of a square root sum blurs the edge. The axis turns with e % 3,
                    // which puts the deciding value in x, y or z depending on the vertex.
                    // Component 3 is the tangent sign and stays valid.
                    auto value = [&](uint64_t e, int c) {
                        if (c == 3) return 1.0;
                        const double l = e == at ? len.length : 1.0;
                        return c == static_cast<int>(e % 3) ? l : 0.0;
                    };
                    Doc d;
                    const int pos = d.add(
                        5126, 3, count, [](uint64_t, int) { return 0.0; }, 0,
                        ", \"min\": [0, 0, 0], \"max\": [0, 0, 0]");
                    const int n =
                        d.add(5126, 3, count, [&](uint64_t e, int c) { return value(e, c); });
                    const int t =
                        d.add(5126, 4, count, [&](uint64_t e, int c) { return value(e, c); });
                    // For k == 3 only the normals are named; the tangent accessor is stored but no
                    // attribute refers to it, so it must not add a finding.
                    d.primitive = "{\"attributes\": {\"POSITION\": " + std::to_string(pos) +
                                  ", \"NORMAL\": " + std::to_string(k == 3 ? n : t - 1) +
                                  (k == 4 ? ", \"TANGENT\": " + std::to_string(t) : "") + "}}";
                    // The normals added above hold the odd vector as well and would be reported
                    // along with the tangent. The document is therefore emptied and filled again,
                    // with accessor numbers starting from 0.
                    if (k == 4) {
                        // The tangent carries the finding; the normals are all of unit length.
                        d = Doc();
                        const int p2 = d.add(
                            5126, 3, count, [](uint64_t, int) { return 0.0; }, 0,
                            ", \"min\": [0, 0, 0], \"max\": [0, 0, 0]");
                        const int n2 = d.add(5126, 3, count, [](uint64_t e, int c) {
                            return c == static_cast<int>(e % 3) ? 1.0 : 0.0;
                        });
                        const int t2 =
                            d.add(5126, 4, count, [&](uint64_t e, int c) { return value(e, c); });
                        d.primitive = "{\"attributes\": {\"POSITION\": " + std::to_string(p2) +
                                      ", \"NORMAL\": " + std::to_string(n2) +
                                      ", \"TANGENT\": " + std::to_string(t2) + "}}";
                    }
                    const std::vector<Finding> f = validate(d);
                    const std::string got = only(f, {"ACCESSOR_VECTOR3_NON_UNIT"});
                    SCOPED_TRACE(std::to_string(k) + " components, count " + std::to_string(count) +
                                 ", at " + std::to_string(at) + ", length " + num(len.length));
                    if (!len.bad) {
                        EXPECT_EQ(got, "");
                    } else {
                        char l[32];
                        // The length is narrowed to float and printed with six digits, to match a
                        // value measured from float data. The lower edge case, 0.99326 * (1 -
                        // 1e-6), prints as 0.993259.
                        std::snprintf(l, sizeof l, "%g",
                                      static_cast<double>(static_cast<float>(len.length)));
                        // The range covers x, y and z only. For a tangent the elements are 4
                        // components apart, so element 4 is reported as 16..18, without its sign
                        // at 19.
                        EXPECT_EQ(got, std::string("ACCESSOR_VECTOR3_NON_UNIT@/meshes/0/"
                                                   "primitives/0/attributes/") +
                                           (k == 3 ? "NORMAL" : "TANGENT") +
                                           ": Vector3 at accessor indices " +
                                           std::to_string(at * k) + ".." +
                                           std::to_string(at * k + 2) +
                                           " is not of unit length: " + l + ".\n");
                    }
                }
            }
        }
    }
    // A tangent sign other than 1 or -1, wherever it lies.
    for (uint64_t count : {4u, 9u, 33u}) {
        // The direction is (1, 0, 0) for each tangent and the other signs are -1, so the sign at
        // the chosen place is the one thing that can be wrong.
        for (uint64_t at : places(count)) {
            // -1.0000001 narrows to the float next to -1, so the comparison has to be exact and
            // allow no tolerance.
            for (double w : {0.5, -1.0000001, 0.0, double(NAN)}) {
                Doc d;
                const int p = d.add(
                    5126, 3, count, [](uint64_t, int) { return 0.0; }, 0,
                    ", \"min\": [0, 0, 0], \"max\": [0, 0, 0]");
                const int n =
                    d.add(5126, 3, count, [](uint64_t, int c) { return c == 2 ? 1. : 0.; });
                const int t = d.add(5126, 4, count, [&](uint64_t e, int c) {
                    return c == 3 ? (e == at ? w : -1.0) : (c == 0 ? 1.0 : 0.0);
                });
                d.primitive = "{\"attributes\": {\"POSITION\": " + std::to_string(p) +
                              ", \"NORMAL\": " + std::to_string(n) +
                              ", \"TANGENT\": " + std::to_string(t) + "}}";
                char ws[32];
                // Six digits hide that small difference: the message for -1.0000001 shows the
                // invalid sign as -1.
                std::snprintf(ws, sizeof ws, "%g", static_cast<double>(static_cast<float>(w)));
                EXPECT_EQ(
                    only(validate(d), {"ACCESSOR_INVALID_SIGN"}),
                    "ACCESSOR_INVALID_SIGN@/meshes/0/primitives/0/attributes/TANGENT: Vector3 "
                    "with sign at accessor "
                    "indices " +
                        std::to_string(at * 4) + ".." + std::to_string(at * 4 + 3) +
                        " has invalid w component: " + ws + ". Must be 1.0 or -1.0.\n")
                    << "count " << count << ", at " << at << ", w " << w;
            }
        }
    }
}

// Skinning data read typed: each rule's first finding, wherever the vertex lies. Weights
// are given in 255ths, which every weight type holds (65535 = 255 * 257).
TEST(ValidationScans, JointsAndWeightsWhereverTheFindingLies) {
    // One faulty vertex and the finding it must give. The other vertices use joint 0 with full
    // weight in the first component, which breaks none of the four rules.
    struct Case {
        const char* name;
        double joints[4];
        double weights[4];
        const char* code;
        const char* message; // with %u for the vertex and %u for 4 * vertex
    };
    // Each row breaks one rule and keeps the others. The negative weights still add up to 255, or
    // 1; 128 + 128 is 256 / 255 = 1.00392; joint 4 appears twice with weights 64 and 127. In the
    // last row joints 2 and 3 both have zero weight, but just the first of them, component 2, is
    // reported.
    const Case kCases[] = {
        {"negative weight",
         {0, 1, 2, 0},
         {127.5, 191.25, -63.75, 0},
         "ACCESSOR_WEIGHTS_NEGATIVE",
         "Weights accessor element at index %u (component index 2) has negative value -0.25."},
        {"sum above one",
         {0, 1, 0, 0},
         {128, 128, 0, 0},
         "ACCESSOR_WEIGHTS_NON_NORMALIZED",
         "Weights accessor elements (at indices %u..%u) have non-normalized sum: 1.00392."},
        {"duplicate joint",
         {4, 1, 4, 0},
         {64, 64, 127, 0},
         "ACCESSOR_JOINTS_INDEX_DUPLICATE",
         "Joints accessor element at index %u (component index 2) has value 4 that is already "
         "in use for the vertex."},
        {"joint with zero weight",
         {0, 1, 2, 3},
         {128, 127, 0, 0},
         "ACCESSOR_JOINTS_USED_ZERO_WEIGHT",
         "Joints accessor element at index %u (component index 2) is used with zero weight but "
         "has non-zero value (2)."},
    };
    const auto codes = {"ACCESSOR_WEIGHTS_NEGATIVE", "ACCESSOR_WEIGHTS_NON_NORMALIZED",
                        "ACCESSOR_JOINTS_INDEX_DUPLICATE", "ACCESSOR_JOINTS_USED_ZERO_WEIGHT"};
    for (const Case& cs : kCases) {
        for (int jct : {5121, 5123}) {
            for (int wct : {5126, 5121, 5123}) {
                // Unsigned types cannot hold the negative weight, so that row runs with float
                // weights alone.
                if (wct != 5126 && cs.weights[2] < 0) continue; // unsigned weights
                for (uint64_t count : {1u, 5u, 40u}) {
                    for (uint64_t at : places(count)) {
                        // Turns 255ths into the stored form. A weight of 128 becomes 128 as a
                        // byte, 128 * 257 = 32896 as a 16-bit value and about 0.50196 as a float,
                        // the same fraction in each case.
                        const double scale = wct == 5121 ? 1 : (wct == 5123 ? 257 : 1 / 255.0);
                        Doc d;
                        const int p = d.add(
                            5126, 3, count, [](uint64_t, int) { return 0.0; }, 0,
                            ", \"min\": [0, 0, 0], \"max\": [0, 0, 0]");
                        const int j = d.add(jct, 4, count, [&](uint64_t e, int c) {
                            return e == at ? cs.joints[c] : 0.0;
                        });
                        // Integer weights need "normalized" so that they are read as fractions of
                        // the type's maximum; float weights go without it.
                        const int w = d.add(
                            wct, 4, count,
                            [&](uint64_t e, int c) {
                                return (e == at ? cs.weights[c] : (c == 0 ? 255 : 0)) * scale;
                            },
                            0, wct == 5126 ? "" : ", \"normalized\": true");
                        d.primitive = "{\"attributes\": {\"POSITION\": " + std::to_string(p) +
                                      ", \"JOINTS_0\": " + std::to_string(j) +
                                      ", \"WEIGHTS_0\": " + std::to_string(w) + "}}";
                        SCOPED_TRACE(std::string(cs.name) + ", joints " + std::to_string(jct) +
                                     ", weights " + std::to_string(wct) + ", count " +
                                     std::to_string(count) + ", at " + std::to_string(at));
                        char m[256];
                        // Messages about one component use just the first argument, the vertex
                        // number, and printf ignores the one left over.
                        std::snprintf(m, sizeof m, cs.message, static_cast<unsigned>(at),
                                      static_cast<unsigned>(at * 4 + 3));
                        // The message about the sum names a range of components instead, so it is
                        // formatted again with both ends. Vertex 20 gives 80..83.
                        if (cs.code == std::string("ACCESSOR_WEIGHTS_NON_NORMALIZED"))
                            std::snprintf(m, sizeof m, cs.message, static_cast<unsigned>(at * 4),
                                          static_cast<unsigned>(at * 4 + 3));
                        // "ACCESSOR_" has 9 characters, so index 9 is the first letter of the
                        // rest: W for WEIGHTS, J for JOINTS. It decides which attribute the
                        // pointer must name.
                        const bool on_weights = cs.code[9] == 'W';
                        EXPECT_EQ(only(validate(d), codes),
                                  std::string(cs.code) + "@/meshes/0/primitives/0/attributes/" +
                                      (on_weights ? "WEIGHTS_0" : "JOINTS_0") + ": " + m + "\n");
                    }
                }
            }
        }
    }
}

// Attribute pointers are written out directly: names escaped, target numbers in place.
TEST(ValidationScans, AttributePointersEscapeTheirNames) {
    // The document has a single accessor, so the references to 9, 8 and 7 lead nowhere and each
    // brings a finding whose pointer contains the attribute name.
    const std::string text = R"({"asset": {"version": "2.0"}, "meshes": [{"primitives": [{
        "attributes": {"POSITION": 0, "_a/b~c": 9, "TEXCOORD_0": 8},
        "targets": [{"POSITION": 0}, {"_x/y": 7}]}]}],
      "accessors": [{"componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0],
                     "max": [0, 0, 0]}]})";
    // validate_text parses with default options, so this test parses for itself. With
    // validate_indices cleared, the unresolved references are left for the validation pass to
    // report.
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.validate_indices = 0;
    qel::model m;
    qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr,
              0, &po);
    qel::validation_report r;
    qel::validate(m.get(), &r);
    std::string got;
    for (const qel_validation_issue& is : r)
        if (std::string(is.code) == "UNRESOLVED_REFERENCE") got += std::string(is.pointer) + "\n";
    // In a JSON pointer "~" is written ~0 and "/" is written ~1, so _a/b~c becomes _a~1b~0c. The
    // second entry of "targets" must appear as number 1.
    EXPECT_EQ(got, "/meshes/0/primitives/0/attributes/_a~1b~0c\n"
                   "/meshes/0/primitives/0/attributes/TEXCOORD_0\n"
                   "/meshes/0/primitives/0/targets/1/_x~1y\n");
}

// Animation key times and rotations read typed up to the first element that needs the
// element-wise check.
// Every bad element of a shared accessor is reported at each attribute naming it, and a
// clean shared accessor at none.
TEST(ValidationScans, SharedNormalsReportEveryElementAtEachAttribute) {
    for (bool bad : {false, true}) {
        Doc d;
        const int pos = d.add(
            5126, 3, 4, [](uint64_t, int) { return 0.0; }, 0,
            ", \"min\": [0, 0, 0], \"max\": [0, 0, 0]");
        // With bad set, elements 1 and 3 get the lengths 3 and 5. The different lengths show which
        // element a message was made from.
        const int n = d.add(5126, 3, 4, [&](uint64_t e, int c) {
            return c == 2 ? (bad && e % 2 == 1 ? 2.0 + e : 1.0) : 0.0;
        });
        const std::string prim = "{\"attributes\": {\"POSITION\": " + std::to_string(pos) +
                                 ", \"NORMAL\": " + std::to_string(n) + "}}";
        // Two identical primitives share the one normal accessor, so a result kept from the first
        // use must still be reported in full for the second.
        d.primitive = prim + ", " + prim;
        std::string want;
        // Elements 1 and 3 cover components 3..5 and 9..11. The loop condition includes bad, so
        // nothing is expected from the clean accessor.
        for (const char* at : {"3..5", "9..11"})
            for (int p = 0; p < 2 && bad; ++p)
                want += "ACCESSOR_VECTOR3_NON_UNIT@/meshes/0/primitives/" + std::to_string(p) +
                        "/attributes/NORMAL: Vector3 at accessor indices " + at +
                        " is not of unit length: " + (at[0] == '3' ? "3" : "5") + ".\n";
        std::vector<Finding> f = validate(d);
        // Groups the findings by element, so the test does not depend on whether the report goes
        // by primitive or by element. The sort is stable, which keeps primitive 0 before 1 where
        // the messages are equal.
        std::stable_sort(f.begin(), f.end(),
                         [](const Finding& a, const Finding& b) { return a.message < b.message; });
        EXPECT_EQ(only(f, {"ACCESSOR_VECTOR3_NON_UNIT"}), want);
    }
}

// Key times shared by two samplers: each sampler's input carries every bad element.
TEST(ValidationScans, SharedAnimationInputsReportAtEachSampler) {
    Doc d;
    // 0.5 does not exceed the 1 before it, and -1 is negative. Although -1 is also below 0.5, just
    // the negative finding is expected for it. The final 2 is larger than -1 and passes.
    const double times[] = {1, 0.5, -1, 2};
    const int in = d.add(
        5126, 1, 4, [&](uint64_t i, int) { return times[i]; }, 0, ", \"min\": [-1], \"max\": [2]");
    const int out = d.add(5126, 3, 4, [](uint64_t, int) { return 0.0; });
    const std::string sampler =
        "{\"input\": " + std::to_string(in) + ", \"output\": " + std::to_string(out) + "}";
    // Both samplers name the same input, and each has its own channel. The channels move different
    // properties of the node, so they do not compete for one target.
    const std::string text = replace_all(
        d.json(), "\"accessors\": [",
        "\"nodes\": [{}], \"animations\": [{\"samplers\": [" + sampler + ", " + sampler +
            "], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": "
            "\"translation\"}}, {\"sampler\": 1, \"target\": {\"node\": 0, \"path\": "
            "\"scale\"}}]}], \"accessors\": [");
    const std::string got = with_prefix(text, "ACCESSOR_ANIMATION_INPUT");
    std::string want;
    for (int s = 0; s < 2; ++s) {
        const std::string at = "@/animations/0/samplers/" + std::to_string(s) + "/input: ";
        want += "ACCESSOR_ANIMATION_INPUT_NON_INCREASING" + at +
                "Animation input accessor element at index 1 is less than or equal to "
                "previous: 0.5 <= 1.\n";
        want += "ACCESSOR_ANIMATION_INPUT_NEGATIVE" + at +
                "Animation input accessor element at index 2 is negative: -1.\n";
    }
    EXPECT_EQ(got, want);
}

// Rotations read by two channels: each channel's sampler carries every bad element.
TEST(ValidationScans, SharedRotationsReportAtEachChannel) {
    Doc d;
    const int in = d.add(
        5126, 1, 3, [](uint64_t i, int) { return static_cast<double>(i); }, 0,
        ", \"min\": [0], \"max\": [2]");
    // Elements 0 and 2 have w = 1.5 and element 1 is a unit rotation, so checking must go on past
    // the first bad element and past a good one.
    const int out =
        d.add(5126, 4, 3, [](uint64_t i, int c) { return c == 3 ? (i == 1 ? 1.0 : 1.5) : 0.0; });
    const std::string text = replace_all(
        d.json(), "\"accessors\": [",
        "\"nodes\": [{}, {}], \"animations\": [{\"samplers\": [{\"input\": " + std::to_string(in) +
            ", \"output\": " + std::to_string(out) +
            "}], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, \"path\": "
            "\"rotation\"}}, {\"sampler\": 0, \"target\": {\"node\": 1, \"path\": "
            "\"rotation\"}}]}], \"accessors\": [");
    const std::string got =
        with_prefix(text, "ACCESSOR_ANIMATION_SAMPLER_OUTPUT_NON_NORMALIZED_QUATERNION");
    std::string want;
    // Expected by channel and then by element. The number in the message is the squared length,
    // 1.5 * 1.5 = 2.25, and the pointer leads to the channel's sampler reference, not to the
    // sampler.
    for (const char* ch : {"0", "1"})
        for (const char* at : {"0..3", "8..11"})
            want += std::string("ACCESSOR_ANIMATION_SAMPLER_OUTPUT_NON_NORMALIZED_QUATERNION@"
                                "/animations/0/channels/") +
                    ch + "/sampler: Animation sampler output accessor element at indices " + at +
                    " is not of unit length: 2.25.\n";
    EXPECT_EQ(got, want);
}

TEST(ValidationScans, AnimationInputsAndRotationsWhereverTheFindingLies) {
    for (uint64_t count : {1u, 2u, 9u, 40u}) {
        for (uint64_t at : places(count)) {
            struct Bad {
                double time;
                const char* code;
                std::string message;
            };
            const std::string e = std::to_string(at);
            // A time of -0.5 may also lie below the time before it, yet the negative finding alone
            // is expected.
            std::vector<Bad> bads = {
                {-0.5, "ACCESSOR_ANIMATION_INPUT_NEGATIVE",
                 "Animation input accessor element at index " + e + " is negative: -0.5."}};
            // Needs a predecessor, so the first element has no such case. The time at - 1 equals
            // the one before it: for element 4 the times run 2, 3, 3, and the message ends in "3
            // <= 3". Equal times count as not increasing.
            if (at > 0)
                bads.push_back(
                    {static_cast<double>(at - 1), "ACCESSOR_ANIMATION_INPUT_NON_INCREASING",
                     "Animation input accessor element at index " + e +
                         " is less than or equal to previous: " + std::to_string(at - 1) +
                         " <= " + std::to_string(at - 1) + "."});
            for (const Bad& bad : bads) {
                for (bool rotation_bad : {false, true}) {
                    Doc d;
                    // The wide bounds do not match the data, but findings about bounds do not
                    // start with ACCESSOR_ANIMATION and are filtered out below.
                    const int in = d.add(
                        5126, 1, count,
                        [&](uint64_t i, int) {
                            return i == at ? bad.time : static_cast<double>(i);
                        },
                        0, ", \"min\": [-1000], \"max\": [1000]");
                    // The bad rotation is put at the same element as the bad time, to show that a
                    // finding in the input does not stop the output from being checked.
                    const int out = d.add(5126, 4, count, [&](uint64_t i, int c) {
                        return c == 3 ? (rotation_bad && i == at ? 1.5 : 1.0) : 0.0;
                    });
                    const std::string text = replace_all(
                        d.json(), "\"accessors\": [",
                        "\"nodes\": [{}], \"animations\": [{\"samplers\": [{\"input\": " +
                            std::to_string(in) + ", \"output\": " + std::to_string(out) +
                            "}], \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 0, "
                            "\"path\": \"rotation\"}}]}], \"accessors\": [");
                    const std::string got = with_prefix(text, "ACCESSOR_ANIMATION");
                    // The finding on the sampler's input is expected before the one on the
                    // channel's rotation.
                    std::string want = std::string(bad.code) +
                                       "@/animations/0/samplers/0/input: " + bad.message + "\n";
                    if (rotation_bad)
                        want += "ACCESSOR_ANIMATION_SAMPLER_OUTPUT_NON_NORMALIZED_QUATERNION@/"
                                "animations/0/channels/0/sampler: Animation sampler output "
                                "accessor element at "
                                "indices " +
                                std::to_string(at * 4) + ".." + std::to_string(at * 4 + 3) +
                                " is not of unit length: 2.25.\n";
                    EXPECT_EQ(got, want) << "count " << count << ", at " << at;
                }
            }
        }
    }
}

} // namespace
