// Accessor unpacking throughput against memcpy of the same output bytes, in one process.
// Aims: packed float VEC3 at 1 GB/s or more; strided and normalized at least half of that.
// Output: one line per case with GB/s (output bytes) and the ratio to memcpy.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qel.h"

namespace {

// Ten million VEC3 elements expand to 30 million floats, so every row writes the same 120 MB and
// its time compares directly with the baseline.
constexpr uint64_t kCount = 10000000; // elements
constexpr int kRuns = 5;              // best of

struct Case {
    const char* name;
    int32_t component_type;
    int32_t normalized;
    uint32_t stride; // 0: packed
};

// Keeps the minimum, so a run slowed by other load drops out; f is called kRuns times and must
// repeat the full work on each call.
template <typename F> double best_seconds(F&& f) {
    double best = 1e30;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main() {
    const Case cases[] = {
        {"float VEC3 packed", 5126, 0, 0},
        {"float VEC3 stride 16", 5126, 0, 16},
        {"u16 VEC3 normalized stride 8", 5123, 1, 8},
        {"s8 VEC3 normalized stride 4", 5120, 1, 4},
    };
    const size_t out_bytes = kCount * 3 * sizeof(float);
    std::vector<float> out(kCount * 3);
    std::vector<uint8_t> src(out_bytes + 64);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);

    // Baseline: copying the output's worth of bytes.
    const double t_memcpy = best_seconds([&] { std::memcpy(out.data(), src.data(), out_bytes); });
    std::printf("%-32s %8.2f GB/s  ratio 1.00\n", "memcpy (baseline)", out_bytes / t_memcpy / 1e9);

    int status = 0;
    for (const Case& c : cases) {
        const uint32_t cs = static_cast<uint32_t>(qel_component_size(c.component_type));
        // The distance between elements, padding included: 3 * 4 = 12 for packed floats, while u16
        // at stride 8 holds 6 bytes of data and 2 of padding.
        const uint64_t elem = c.stride ? c.stride : 3 * cs;
        std::vector<uint8_t> bytes(elem * kCount);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        if (c.component_type == 5126) { // keep the floats ordinary numbers
            // Byte 3 is the top byte of a little-endian float, so 0x3F there confines each value
            // to [0.5, 2) and rules out NaN, infinity and denormals. Strides 12 and 16 keep
            // components on multiples of 4.
            for (size_t i = 3; i < bytes.size(); i += 4)
                bytes[i] = 0x3F;
        }
        qel_buffer buffer;
        std::memset(&buffer, 0, sizeof buffer);
        // Borrowed memory: bytes and the structs on the stack must outlive the unpack calls.
        buffer.data.data = bytes.data();
        buffer.data.count = bytes.size();
        buffer.byte_length = bytes.size();
        qel_buffer_view view;
        std::memset(&view, 0, sizeof view);
        view.buffer = 0;
        view.byte_length = bytes.size();
        view.byte_stride = c.stride;
        qel_accessor acc;
        std::memset(&acc, 0, sizeof acc);
        acc.buffer_view = 0;
        acc.component_type = c.component_type;
        acc.type = QEL_TYPE_VEC3;
        acc.normalized = c.normalized;
        acc.count = kCount;
        // Zero is a valid index, so after the memset an absent reference has to be set to -1
        // explicitly.
        acc.sparse.indices.buffer_view = -1;
        acc.sparse.values.buffer_view = -1;
        qel_model model;
        std::memset(&model, 0, sizeof model);
        model.buffers = &buffer;
        model.buffers_count = 1;
        model.buffer_views = &view;
        model.buffer_views_count = 1;
        model.default_scene = -1;

        uint64_t got = 0;
        const double t = best_seconds(
            [&] { got = qel_accessor_unpack_floats(&model, &acc, out.data(), out.size()); });
        // The result counts floats, not elements: 30 million are expected.
        if (got != out.size()) {
            std::printf("%s: unpack failed\n", c.name);
            status = 1;
            continue;
        }
        // Output bytes are equal, so the ratio is a quotient of times: 0.02 s for memcpy against
        // 0.04 s gives 0.50.
        std::printf("%-32s %8.2f GB/s  ratio %.2f\n", c.name, out_bytes / t / 1e9, t_memcpy / t);
    }
    return status;
}
