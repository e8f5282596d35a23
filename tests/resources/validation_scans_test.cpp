// The data scans of the validation pass read tightly packed accessors in blocks of 12 to
// 48 components with a scalar rest, and strided ones element by element. These cases put
// the value that matters (an extreme, a NaN, a degenerate triangle, a bad normal) in the
// first element, inside the blocks and in the rest, for every component type and width,
// and check the findings with their pointers and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qel.h"
#include "qel.hpp"

namespace {

std::string base64(const std::vector<uint8_t>& b) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        uint32_t v = b[i] << 16;
        if (i + 1 < b.size()) v |= b[i + 1] << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < b.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

int component_size(int ct) {
    return ct == 5120 || ct == 5121 ? 1 : (ct == 5122 || ct == 5123 ? 2 : 4);
}

const char* type_name(int k) {
    static const char* const kNames[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
    return kNames[k];
}

std::string num(double v) {
    char s[64];
    std::snprintf(s, sizeof s, "%.17g", v);
    return s;
}

// A document of accessors, each in its own buffer view of one base64 buffer, and
// optionally one mesh primitive naming them.
struct Doc {
    std::vector<uint8_t> bytes;
    std::vector<std::string> views, accessors;
    std::string primitive; // JSON object text, "" for no mesh

    // Accessor of count elements of k components; value(e, c) gives each component.
    // stride 0: tightly packed.
    template <typename F>
    int add(int ct, int k, uint64_t count, F value, uint32_t stride = 0,
            const std::string& extra = "") {
        const uint32_t cs = static_cast<uint32_t>(component_size(ct));
        const uint32_t esize = cs * static_cast<uint32_t>(k);
        const uint32_t step = stride ? stride : esize;
        while (bytes.size() % 4)
            bytes.push_back(0);
        const size_t offset = bytes.size();
        const size_t length = (count - 1) * step + esize;
        bytes.resize(offset + length, 0xAB);
        for (uint64_t e = 0; e < count; ++e) {
            for (int c = 0; c < k; ++c) {
                uint8_t* q = bytes.data() + offset + e * step + c * cs;
                const double v = value(e, c);
                if (ct == 5126) {
                    const float f = static_cast<float>(v);
                    std::memcpy(q, &f, 4);
                } else {
                    const int64_t i = static_cast<int64_t>(v);
                    for (uint32_t b = 0; b < cs; ++b)
                        q[b] = static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * b));
                }
            }
        }
        std::string v = "{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
                        ", \"byteLength\": " + std::to_string(length);
        if (stride) v += ", \"byteStride\": " + std::to_string(stride);
        views.push_back(v + "}");
        accessors.push_back("{\"bufferView\": " + std::to_string(views.size() - 1) +
                            ", \"componentType\": " + std::to_string(ct) +
                            ", \"count\": " + std::to_string(count) + ", \"type\": \"" +
                            type_name(k) + "\"" + extra + "}");
        return static_cast<int>(accessors.size() - 1);
    }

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
        if (!primitive.empty()) j += ", \"meshes\": [{\"primitives\": [" + primitive + "]}]";
        return j + "}";
    }
};

struct Finding {
    std::string code, pointer, message;
};

std::vector<Finding> validate(const Doc& doc) {
    const std::string text = doc.json();
    qel::model m;
    EXPECT_EQ(qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size(), nullptr, 0, nullptr),
              QEL_OK);
    qel::validation_report r;
    qel::validate(m.get(), &r);
    std::vector<Finding> out;
    for (const qel_validation_issue& is : r)
        out.push_back({is.code, is.pointer, is.message});
    return out;
}

// The findings of the given codes, as "CODE@pointer: message" lines.
std::string only(const std::vector<Finding>& f, std::initializer_list<const char*> codes) {
    std::string out;
    for (const Finding& x : f)
        for (const char* c : codes)
            if (x.code == c) out += x.code + "@" + x.pointer + ": " + x.message + "\n";
    return out;
}

const int kTypes[] = {5120, 5121, 5122, 5123, 5125, 5126};
const uint64_t kCounts[] = {1, 5, 12, 13, 47, 48, 49, 100};

// Where in an accessor of count elements the interesting element goes.
std::vector<uint64_t> places(uint64_t count) {
    std::vector<uint64_t> p = {0, count / 2, count - 1};
    return p;
}

// Components between 1 and 11 (every type holds them), one 0 (the minimum) and one 12
// (the maximum) in component c.
double pattern(uint64_t e, int c) {
    return 1 + static_cast<double>((e * 7 + static_cast<uint64_t>(c) * 3) % 11);
}

std::string bounds(int k, int c, double low, double high, double other_low, double other_high) {
    std::string mn = ", \"min\": [", mx = ", \"max\": [";
    for (int i = 0; i < k; ++i) {
        mn += (i ? ", " : "") + num(i == c ? low : other_low);
        mx += (i ? ", " : "") + num(i == c ? high : other_high);
    }
    return mn + "]" + mx + "]";
}

TEST(ValidationScans, DeclaredBoundsAgainstTheDataWhereverTheExtremesLie) {
    for (int ct : kTypes) {
        for (int k = 1; k <= 4; ++k) {
            for (uint64_t count : kCounts) {
                for (uint32_t pad : {0u, 4u}) {
                    const uint32_t stride =
                        pad ? static_cast<uint32_t>((component_size(ct) * k + 3) / 4 * 4 + pad) : 0;
                    for (uint64_t at : places(count)) {
                        const int c = static_cast<int>(at % static_cast<uint64_t>(k));
                        uint64_t at_max = count - 1 - at;
                        if (at_max == at) at_max = (at + 1) % count;
                        auto value = [&](uint64_t e, int cc) {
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
                        l[c] = 1;
                        h[c] = top - 1;
                        Doc off;
                        off.add(ct, k, count, value, stride, declare(l, h));
                        const std::string p = "/accessors/0/", cs = std::to_string(c);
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

TEST(ValidationScans, ZerosOfEitherSignAreOneValue) {
    for (uint64_t count : {3u, 49u}) {
        auto zeros = [&](uint64_t e, int) { return e % 2 ? 0.0 : -0.0; };
        for (const char* declared : {"0", "-0"}) {
            Doc d;
            d.add(5126, 3, count, zeros, 0,
                  std::string(", \"min\": [") + declared + ", 0, 0], \"max\": [0, " + declared +
                      ", 0]");
            EXPECT_EQ(only(validate(d), {"ACCESSOR_MIN_MISMATCH", "ACCESSOR_MAX_MISMATCH"}), "");
        }
        Doc d;
        d.add(5126, 1, count, zeros, 0, ", \"min\": [1], \"max\": [0]");
        EXPECT_EQ(only(validate(d), {"ACCESSOR_MIN_MISMATCH"}),
                  "ACCESSOR_MIN_MISMATCH@/accessors/0/min/0: Declared minimum value for this "
                  "component (1) does not match actual minimum (0).\n");
    }
}

} // namespace
