// Parallel parsing: the sample corpus parsed by 1, 2, 4, ... threads up to the
// core count, each thread parsing its own models one at a time (every sample once
// per iteration, starting at a different sample per thread). Two file sources:
// the default file callbacks (disk and page cache), and in-memory callbacks that
// serve preloaded bytes, which leaves the library's own work alone. The summary
// prints the median throughput of n threads as a ratio to one thread, and the CPU
// time per model as a ratio to one thread's (which other load does not change).
//
//   threads_bench [--qel_max_threads=N] [--qel_reps=3] [benchmark flags]
// QEL_BENCH_THREADS in the environment also sets the largest thread count.
#include <sched.h>

#include <atomic>
#include <thread>

#include "gen_docs.h"

using namespace qel_bench;

namespace {

struct Sample {
    std::string path;
    uint64_t bytes;
};
std::vector<Sample> g_samples;
uint64_t g_corpus_bytes = 0;

// Every file of the corpus, by its normalised path, for the in-memory callbacks.
std::map<std::string, std::string> g_files;

int32_t memory_read(uint8_t** out_data, uint64_t* out_size, const char* path, uint32_t len, void*) {
    const std::string key = fs::path(std::string(path, len)).lexically_normal().string();
    auto it = g_files.find(key);
    if (it == g_files.end()) return 0;
    // The library only reads the bytes it is given; free_file below gives nothing back.
    *out_data = reinterpret_cast<uint8_t*>(const_cast<char*>(it->second.data()));
    *out_size = it->second.size();
    return 1;
}

void memory_free(uint8_t*, uint64_t, void*) {}

std::atomic<int> g_failures{0};

void BM_Corpus(benchmark::State& state, int in_memory) {
    qel_parse_options o = roomy_options();
    if (in_memory) {
        o.fs.read_file = &memory_read;
        o.fs.free_file = &memory_free;
    }
    const size_t n = g_samples.size();
    const size_t start = static_cast<size_t>(state.thread_index()) * 7 % n;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            const Sample& s = g_samples[(start + k) % n];
            qel_model m;
            if (qel_parse_file(&m, nullptr, s.path.c_str(), static_cast<uint32_t>(s.path.size()),
                               &o) != QEL_OK)
                g_failures.fetch_add(1, std::memory_order_relaxed);
            qel_model_free(&m);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus_bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

std::string first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line.empty() ? "(absent)" : line;
}

unsigned affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

} // namespace

int main(int argc, char** argv) {
    const unsigned hw = std::thread::hardware_concurrency();
    const unsigned aff = affinity_cpus();
    const char* env = std::getenv("QEL_BENCH_THREADS");
    std::string max_flag = take_flag(&argc, argv, "qel_max_threads", env && *env ? env : "");
    const int reps = std::atoi(take_flag(&argc, argv, "qel_reps", "3").c_str());
    unsigned max_threads =
        max_flag.empty() ? (hw ? hw : 1) : static_cast<unsigned>(std::atoi(max_flag.c_str()));
    if (max_threads < 1) max_threads = 1;

    std::printf("cores: std::thread::hardware_concurrency %u, sched_getaffinity %u, cgroup cpu.max "
                "%s, load average %s; threads measured up to %u\n",
                hw, aff, first_line("/sys/fs/cgroup/cpu.max").c_str(),
                first_line("/proc/loadavg").c_str(), max_threads);

    for (const auto& p : corpus_files()) {
        g_samples.push_back({p.string(), static_cast<uint64_t>(fs::file_size(p))});
        g_corpus_bytes += g_samples.back().bytes;
    }
    if (g_samples.empty()) {
        std::printf("corpus absent at %s: nothing to measure\n", corpus_dir().string().c_str());
        return 0;
    }
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(corpus_dir(), ec))
        if (e.is_regular_file())
            g_files[e.path().lexically_normal().string()] = read_file(e.path());

    std::vector<int> counts;
    for (unsigned t = 1; t < max_threads; t *= 2)
        counts.push_back(static_cast<int>(t));
    counts.push_back(static_cast<int>(max_threads));
    const char* modes[2] = {"threads/disk_fs", "threads/memory_fs"};
    for (int mode = 0; mode < 2; ++mode) {
        auto* b = benchmark::RegisterBenchmark(modes[mode], BM_Corpus, mode);
        for (int t : counts)
            b->Threads(t);
        b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(reps);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(true); // wall time: n threads share one clock
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_failures.load()) {
        std::fprintf(stderr, "qel bench: %d corpus parses failed\n", g_failures.load());
        return 2;
    }
    std::printf("\n==== summary (medians; throughput of n threads / throughput of 1 thread)\n");
    std::printf("corpus: %zu samples, %.2f MB of JSON per pass; load average now %s\n",
                g_samples.size(), g_corpus_bytes / 1e6, first_line("/proc/loadavg").c_str());
    for (const char* mode : modes) {
        const double t1 = reporter.median(std::string(mode) + "/threads:1");
        if (t1 <= 0) continue;
        std::printf("%s: 1 thread %.0f models/s\n", mode,
                    static_cast<double>(g_samples.size()) / t1);
        const double c1 = reporter.median_cpu(std::string(mode) + "/threads:1");
        for (int t : counts) {
            const std::string name = std::string(mode) + "/threads:" + std::to_string(t);
            const double tn = reporter.median(name);
            if (tn <= 0) continue;
            // CPU time per model against one thread does not depend on other load on the
            // machine: it rises only when the threads slow each other down.
            std::printf("  %2d threads: %5.2fx one thread (%.2f per thread); CPU time per "
                        "model %.2fx one thread's\n",
                        t, t1 / tn, t1 / tn / t, reporter.median_cpu(name) / c1);
        }
    }
    benchmark::Shutdown();
    return 0;
}
