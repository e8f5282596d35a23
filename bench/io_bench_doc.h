// Shared by parse_bench.cpp and write_bench.cpp: the generated JSON-heavy document,
// timing and a few file helpers. Benchmarks report ratios measured in the same run.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qel.h"

namespace qel_bench {

// The clock is monotonic with an arbitrary starting point, so only the difference between two
// readings means anything.
inline double now_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Best wall time of `reps` runs of fn().
template <typename Fn> double best_of(int reps, Fn fn) {
    // Larger than any real run, so the first time replaces it. With reps at 0 or below, fn is not
    // called and this value is returned.
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        double t0 = now_seconds();
        fn();
        double t = now_seconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// Six significant digits keep the text short and well within the buffer: 12499.875 is appended as
// 12499.9.
inline void append_num(std::string& s, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    s += buf;
}

// The JSON-heavy document: at scale 1.0 about 30 MB with 200 000 named nodes with
// transforms and children, 50 000 accessors and buffer views, 5 000 materials.
inline std::string generate_document(double scale) {
    // Counts are truncated to whole numbers; a scale of 0.5 gives 100000 nodes. The scene names
    // node 0, so the scale must leave at least one node.
    const uint32_t nodes = static_cast<uint32_t>(200000 * scale);
    const uint32_t views = static_cast<uint32_t>(50000 * scale);
    const uint32_t materials = static_cast<uint32_t>(5000 * scale);
    std::string s;
    s.reserve(static_cast<size_t>(32e6 * scale) + 4096);
    s +=
        R"({"asset":{"version":"2.0","generator":"qel bench"},"scene":0,"scenes":[{"nodes":[0]}],)";
    // View i covers bytes i * 64 up to (i + 1) * 64, so the last view ends exactly at this length.
    // The factor is widened to 64 bits before multiplying.
    s += R"("buffers":[{"byteLength":)" + std::to_string(uint64_t(views) * 64) + "}],";
    s += R"("bufferViews":[)";
    for (uint32_t i = 0; i < views; ++i) {
        if (i) s += ',';
        s += R"({"name":"view_)" + std::to_string(i) + R"(","buffer":0,"byteOffset":)" +
             std::to_string(uint64_t(i) * 64) +
             R"(,"byteLength":64,"byteStride":16,"target":34962})";
    }
    s += R"(],"accessors":[)";
    for (uint32_t i = 0; i < views; ++i) {
        if (i) s += ',';
        // Accessor i reads view i: four VEC4 floats of 16 bytes each fill its 64 bytes at stride
        // 16.
        s += R"({"name":"accessor_)" + std::to_string(i) + R"(","bufferView":)" +
             std::to_string(i) +
             R"(,"componentType":5126,"count":4,"type":"VEC4","min":[-1,-1,-1,0],"max":[1,1,1,)";
        append_num(s, 1 + i * 1e-6);
        s += "]}";
    }
    s += R"(],"materials":[)";
    for (uint32_t i = 0; i < materials; ++i) {
        if (i) s += ',';
        s += R"({"name":"material_)" + std::to_string(i) +
             R"(","pbrMetallicRoughness":{"baseColorFactor":[)";
        append_num(s, (i % 255) / 255.0);
        s += ",0.5,0.25,1],\"metallicFactor\":0.1,\"roughnessFactor\":0.7},\"doubleSided\":true}";
    }
    s += R"(],"nodes":[)";
    for (uint32_t i = 0; i < nodes; ++i) {
        if (i) s += ',';
        s += R"({"name":"node_)" + std::to_string(i) + R"(","translation":[)";
        append_num(s, i * 0.125);
        s += ',';
        append_num(s, -0.5 * (i % 1000));
        s += ',';
        append_num(s, 3.0 + i * 1e-3);
        // The rotation is a unit quaternion, 45 degrees about z.
        s += R"(],"rotation":[0,0,0.382683432365,0.923879532511],"scale":[1.5,1.5,1.5])";
        // Nodes form a binary tree: i has children 2i + 1 and 2i + 2 where they exist, so each
        // node except 0 has one parent and there are no cycles. With 4 nodes, node 0 lists 1 and
        // 2, node 1 lists only 3, and the others list none.
        uint64_t c = 2ull * i + 1;
        if (c < nodes) {
            s += R"(,"children":[)" + std::to_string(c);
            if (c + 1 < nodes) s += "," + std::to_string(c + 1);
            s += "]";
        }
        s += "}";
    }
    s += "]}";
    return s;
}

// The pointer belongs to the string: it is valid only while s lives unmodified, and the length
// must come from s.size().
inline const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Parse options whose budgets admit the largest generated document.
inline qel_parse_options roomy_options() {
    qel_parse_options o;
    // Init has to come first, as the budget set below replaces one of its values. The ull suffix
    // is needed because 8 << 30 does not fit an int.
    qel_parse_options_init(&o);
    o.memory.memory_budget = 8ull << 30;
    return o;
}

} // namespace qel_bench
