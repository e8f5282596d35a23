// Writing large extras with a heap whose resize always moves the block, as the heap of
// a freestanding embedding may: the root extras of a model hold 1, 4 and 16 million
// zeros (qel_write_to_memory, compact), and a node's extras the same through the
// streaming writer. Linear writing shows as a constant time per item; appending one
// item at a time with an exact resize each time shows as time per item growing with
// the count (at 100 000 items that path took close to a minute).
//
// Links the freestanding library, whose heap functions this file supplies. The summary
// prints, per row, ns per item and its ratio to the 1-million row of the same writer.
//
//   extras_write_bench [--qel_counts=1,4,16] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel.h"

// ---- the moving heap ------------------------------------------------------------------
// Each block carries its size in front so that a resize can copy it into a fresh block.

namespace {
constexpr size_t kHeader = 16;
}

extern "C" void* qel_user_malloc(size_t size) {
    unsigned char* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    return p + kHeader;
}

extern "C" void qel_user_free(void* ptr) {
    if (ptr) std::free(static_cast<unsigned char*>(ptr) - kHeader);
}

extern "C" void* qel_user_realloc(void* ptr, size_t size) {
    void* fresh = qel_user_malloc(size);
    if (!fresh || !ptr) return fresh;
    size_t old = 0;
    std::memcpy(&old, static_cast<unsigned char*>(ptr) - kHeader, sizeof old);
    std::memcpy(fresh, ptr, old < size ? old : size);
    qel_user_free(ptr);
    return fresh;
}

namespace {

std::vector<uint64_t> g_counts = {1000000, 4000000, 16000000};

// A zeroed generic value of kind array holding `count` integer zeros.
struct Extras {
    std::vector<qel_value> items;
    qel_value root;
    explicit Extras(uint64_t count) : items(count) {
        std::memset(items.data(), 0, items.size() * sizeof(qel_value));
        for (qel_value& v : items)
            v.type = QEL_VALUE_INT;
        std::memset(&root, 0, sizeof root);
        root.type = QEL_VALUE_ARRAY;
        root.array_data = items.data();
        root.array_count = static_cast<uint32_t>(count);
    }
};

void BM_WriteToMemory(benchmark::State& state, uint64_t count) {
    Extras extras(count);
    qel_model model;
    std::memset(&model, 0, sizeof model);
    model.default_scene = -1;
    static const char version[] = "2.0";
    model.asset.version.data = version;
    model.asset.version.len = 3;
    model.ext.extras = &extras.root;
    qel_write_options o;
    qel_write_options_init(&o);
    o.pretty_print = 0;
    for (auto _ : state) {
        uint8_t* out = nullptr;
        uint64_t size = 0;
        if (qel_write_to_memory(&model, nullptr, &out, &size, &o) != QEL_OK) {
            state.SkipWithError("qel_write_to_memory failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        qel_write_free(out, &o);
    }
    state.counters["ns_per_item"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int32_t discard(const uint8_t*, uint64_t, void*) {
    return 1;
}

void BM_StreamingWriter(benchmark::State& state, uint64_t count) {
    Extras extras(count);
    qel_asset asset;
    std::memset(&asset, 0, sizeof asset);
    static const char version[] = "2.0";
    asset.version.data = version;
    asset.version.len = 3;
    qel_node node;
    std::memset(&node, 0, sizeof node);
    node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
    node.ext.extras = &extras.root;
    qel_write_options o;
    qel_write_options_init(&o);
    o.pretty_print = 0;
    for (auto _ : state) {
        qel_writer* w = qel_writer_create(&discard, nullptr, &o);
        if (!w || qel_writer_begin(w, &asset) != QEL_OK ||
            qel_writer_add_node(w, &node) != QEL_OK || qel_writer_end(w) != QEL_OK) {
            state.SkipWithError("streaming writer failed");
            qel_writer_destroy(w);
            break;
        }
        qel_writer_destroy(w);
    }
    state.counters["ns_per_item"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Collects ns per item per row for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("ns_per_item");
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find("/iterations"));
            if (it != r.counters.end()) ns_[name] = it->second.value * 1e9;
        }
    }
    void print() const {
        std::printf("\nns per item, and against the 1-million row of the same writer:\n");
        for (const char* writer : {"WriteToMemory", "StreamingWriter"}) {
            const std::string base = std::string(writer) + "/" + std::to_string(g_counts[0]);
            auto b = ns_.find(base);
            for (uint64_t c : g_counts) {
                auto it = ns_.find(std::string(writer) + "/" + std::to_string(c));
                if (it == ns_.end()) continue;
                const double ratio = b != ns_.end() && b->second > 0 ? it->second / b->second : 0;
                std::printf("  %-16s %9llu items  %7.2f ns/item  x%.2f\n", writer,
                            static_cast<unsigned long long>(c), it->second, ratio);
            }
        }
    }

  private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const char* flag = "--qel_counts=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            g_counts.clear();
            std::string list = argv[i] + std::strlen(flag);
            for (size_t at = 0; at < list.size();) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                g_counts.push_back(std::stoull(list.substr(at, comma - at)) * 1000000ull);
                at = comma + 1;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    int rest_argc = static_cast<int>(rest.size());
    for (uint64_t c : g_counts) {
        benchmark::RegisterBenchmark(("WriteToMemory/" + std::to_string(c)).c_str(),
                                     BM_WriteToMemory, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        benchmark::RegisterBenchmark(("StreamingWriter/" + std::to_string(c)).c_str(),
                                     BM_StreamingWriter, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    }
    benchmark::Initialize(&rest_argc, rest.data());
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    return 0;
}
