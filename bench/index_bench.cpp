// Index unpacking (qel_accessor_unpack_indices_u32 / _u16) against memcpy of the same
// output bytes, measured in the same run. Aim: unpacking into uint32 at no less than half
// the speed of the copy, whatever the source width. The summary prints each case's time
// as a ratio to the copy's (speed ratio = copy time / unpack time).
//
//   index_bench [--qel_count=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel.h"

namespace {

// main may replace this before any benchmark runs, and every source and output vector is sized
// from it.
uint64_t g_count = 4000000; // indices per run: 16 MB of uint32 output

// One index accessor over a buffer of `count` indices of the given width and stride.
struct IndexSource {
    // The structs below point into one another: model to buffer, view and acc, and buffer to these
    // bytes. A copied IndexSource would still point at the members of the one it was copied from,
    // so keep it in place and alive while model is in use.
    std::vector<uint8_t> bytes;
    qel_buffer buffer;
    qel_buffer_view view;
    qel_accessor acc;
    qel_model model;

    // A stride of 0 means tightly packed. max_value must stay below 0xFFFFFFFF, since max_value +
    // 1 would wrap to 0 and be used as a divisor.
    IndexSource(int32_t component_type, uint32_t stride, uint32_t max_value) {
        const uint32_t size = static_cast<uint32_t>(qel_component_size(component_type));
        const uint32_t step = stride ? stride : size;
        bytes.assign(g_count * step, 0);
        uint32_t x = 12345;
        for (uint64_t i = 0; i < g_count; ++i) {
            // The fixed seed and the wrapping 32-bit arithmetic give the same indices on every
            // run. The low bits of such a generator repeat quickly, so the next line drops eight
            // of them, which leaves values up to 0xFFFFFF.
            x = x * 1664525u + 1013904223u;
            const uint32_t v = (x >> 8) % (max_value + 1);
            // Bytes are stored lowest first, as glTF buffers require: 0x1234 in two bytes becomes
            // 34 12. With stride 4, the two bytes after it keep the zero from assign.
            for (uint32_t b = 0; b < size; ++b)
                bytes[i * step + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        std::memset(&buffer, 0, sizeof buffer);
        buffer.data.data = bytes.data();
        buffer.data.count = bytes.size();
        buffer.byte_length = bytes.size();
        std::memset(&view, 0, sizeof view);
        view.byte_length = bytes.size();
        // This is the stride as passed, not step, so packed sources go through the accessor with a
        // stride of 0.
        view.byte_stride = stride;
        std::memset(&acc, 0, sizeof acc);
        acc.buffer_view = 0;
        acc.component_type = component_type;
        acc.type = QEL_TYPE_SCALAR;
        acc.count = g_count;
        // The memset left 0 here, and 0 is a real view index (acc.buffer_view uses it), so absence
        // has to be written as -1.
        acc.sparse.indices.buffer_view = -1;
        acc.sparse.values.buffer_view = -1;
        std::memset(&model, 0, sizeof model);
        model.default_scene = -1;
        model.buffers = &buffer;
        model.buffers_count = 1;
        model.buffer_views = &view;
        model.buffer_views_count = 1;
        model.accessors = &acc;
        model.accessors_count = 1;
    }
};

// The name of this function is also the key under which main looks up the baseline time.
void BM_memcpy_u32(benchmark::State& state) {
    std::vector<uint32_t> src(g_count, 7), out(g_count);
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), g_count * sizeof(uint32_t));
        // Together these two calls make the compiler treat the output as read, so the copy cannot
        // be dropped as dead.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_count * 4));
}

template <typename Out>
void run_unpack(benchmark::State& state, int32_t ct, uint32_t stride, uint32_t max_value) {
    // Source and output are built before the loop, so their cost stays out of the timing.
    IndexSource src(ct, stride, max_value);
    std::vector<Out> out(g_count);
    for (auto _ : state) {
        qel_error_code rc;
        // Only the branch that fits Out is instantiated; the other would pass a pointer of the
        // wrong type.
        if constexpr (sizeof(Out) == 4) {
            rc = qel_accessor_unpack_indices_u32(&src.model, &src.acc, out.data(), g_count);
        } else {
            rc = qel_accessor_unpack_indices_u16(&src.model, &src.acc, out.data(), g_count);
        }
        if (rc != QEL_OK) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts output bytes: 2 per index for uint16 even when the source holds 4.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_count * sizeof(Out)));
}

void BM_u32_from_u32(benchmark::State& s) {
    run_unpack<uint32_t>(s, 5125, 0, 0xFFFFFFu);
}
void BM_u32_from_u16(benchmark::State& s) {
    run_unpack<uint32_t>(s, 5123, 0, 0xFFFFu);
}
void BM_u32_from_u8(benchmark::State& s) {
    run_unpack<uint32_t>(s, 5121, 0, 0xFFu);
}
void BM_u32_from_u16_stride4(benchmark::State& s) {
    run_unpack<uint32_t>(s, 5123, 4, 0xFFFFu);
}
// The limit of 0xFFFF keeps each 32-bit source value within what a uint16 can hold.
void BM_u16_from_u32(benchmark::State& s) {
    run_unpack<uint16_t>(s, 5125, 0, 0xFFFFu);
}
void BM_u16_from_u16(benchmark::State& s) {
    run_unpack<uint16_t>(s, 5123, 0, 0xFFFFu);
}

// Keeps the real time per iteration of every case (the median when repetitions are asked
// for), for the ratios of the summary.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                seconds[name] = r.GetAdjustedRealTime() * 1e-9;
                // Once a median is stored, single runs of that name no longer overwrite it.
                // Without a median, the last run reported stays.
                have_median[name] = true;
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !have_median[name]) {
                seconds[name] = r.GetAdjustedRealTime() * 1e-9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, bool> have_median;
    std::map<std::string, double> seconds;
};

} // namespace

// ReportRuns multiplies by 1e-9 to get seconds, which holds only while all cases report in
// nanoseconds.
BENCHMARK(BM_memcpy_u32)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u32_from_u32)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u32_from_u16)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u32_from_u8)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u32_from_u16_stride4)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u16_from_u32)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_u16_from_u16)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--qel_count=", 12) == 0) {
            g_count = std::strtoull(argv[i] + 12, nullptr, 10);
            // Closes the gap so the benchmark library does not see this flag. Stepping i back then
            // makes the loop examine the argument that moved into this slot.
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If a filter left the copy out, operator[] yields 0 and the summary is skipped, which also
    // avoids meaningless ratios.
    const double base = reporter.seconds["BM_memcpy_u32"];
    if (base > 0) {
        std::printf("\n==== summary (%llu indices; memcpy of as many uint32 / the case's time; aim "
                    ">= 0.5 into uint32. glTF index views have no stride: stride4 is a stress "
                    "case)\n",
                    static_cast<unsigned long long>(g_count));
        for (const auto& [name, t] : reporter.seconds) {
            if (name == "BM_memcpy_u32" || t <= 0) continue;
            // A copy of 2 ms against an unpack of 4 ms prints 0.50. The copy moves 4 bytes per
            // index in every row, including those that write uint16.
            std::printf("  %-26s %.2f\n", name.c_str(), base / t);
        }
    }
    benchmark::Shutdown();
    return 0;
}
