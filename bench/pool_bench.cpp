// The JSON reader alone on the generated JSON-heavy document: the public heap
// tree (qeljson_parse_n_opts + qeljson_value_free), the parse-local pooled
// tree the library's entry points use (qeljson__parse_n_pooled + release),
// and RapidJSON's DOM as the baseline, all in this process. Prints medians,
// ratios to RapidJSON, the pooled tree's footprint, the minor page faults of one
// parse of each and peak RSS growth.
//
//   pool_bench [--scale=1]
#include <rapidjson/document.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gen_docs.h"
#include "qeljson_lib.h"

using namespace qel_bench;

namespace {

template <typename Fn> double median_ms(int reps, Fn fn) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const auto a = std::chrono::steady_clock::now();
        fn();
        const auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One call of fn in the forked child of peak_rss_delta, on the pages of a fresh heap:
// its minor page faults into out[0], its CPU time (user + system) in microseconds into
// out[1].
template <typename Fn> void fresh_call(Fn fn, uint64_t out[2]) {
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    fn();
    getrusage(RUSAGE_SELF, &after);
    auto us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000ll + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    out[0] = static_cast<uint64_t>(after.ru_minflt - before.ru_minflt);
    out[1] = static_cast<uint64_t>(us(after) - us(before));
}

void heap_parse(const std::string& text) {
    qeljson_value v;
    if (!qeljson_parse_n_opts(text.data(), text.size(), nullptr, &v, nullptr)) std::exit(2);
    qeljson_value_free(&v);
}

// Returns the bytes of the pool's blocks (headers included).
size_t pooled_parse(const std::string& text) {
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value v;
    if (!qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &v, nullptr))
        std::exit(2);
    const size_t bytes = qeljson__pool_footprint(&pool);
    qeljson__pool_release(&pool);
    return bytes;
}

void rapidjson_parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    const std::string scale_flag = take_flag(&argc, argv, "scale", "1");
    const double scale = std::atof(scale_flag.c_str());
    const std::string text = generate_document(scale);
    const double mb = text.size() / 1e6;
    const int reps = 7;
    const double t_rj = median_ms(reps, [&] { rapidjson_parse(text); });
    const double t_heap = median_ms(reps, [&] { heap_parse(text); });
    const double t_pool = median_ms(reps, [&] { pooled_parse(text); });
    const size_t pool_bytes = pooled_parse(text);
    // Each in a forked child: peak RSS growth, and the faults and CPU time of a parse on
    // fresh pages (the first parse of a process).
    uint64_t rss_heap = 0, rss_pool = 0, rss_rj = 0;
    uint64_t f_heap[2] = {0, 0}, f_pool[2] = {0, 0}, f_rj[2] = {0, 0};
    peak_rss_delta([&](uint64_t* o) { fresh_call([&] { heap_parse(text); }, o); }, &rss_heap,
                   f_heap);
    peak_rss_delta([&](uint64_t* o) { fresh_call([&] { pooled_parse(text); }, o); }, &rss_pool,
                   f_pool);
    peak_rss_delta([&](uint64_t* o) { fresh_call([&] { rapidjson_parse(text); }, o); }, &rss_rj,
                   f_rj);
    std::printf("JSON reader alone, generated document x%s (%.1f MB), medians of %d:\n",
                scale_flag.c_str(), mb, reps);
    std::printf("  RapidJSON DOM   %7.1f ms  %6.0f MB/s  peak RSS +%.0f MB (%.2fx)\n", t_rj,
                mb / t_rj * 1e3, rss_rj / 1e6, rss_rj / 1e6 / mb);

    std::printf(
        "  heap tree       %7.1f ms  %6.0f MB/s  %.2fx RapidJSON  peak RSS +%.0f MB (%.2fx)\n",
        t_heap, mb / t_heap * 1e3, t_heap / t_rj, rss_heap / 1e6, rss_heap / 1e6 / mb);
    std::printf(
        "  pooled tree     %7.1f ms  %6.0f MB/s  %.2fx RapidJSON  peak RSS +%.0f MB (%.2fx); "
        "pool blocks %.0f MB (%.2fx the text)\n",
        t_pool, mb / t_pool * 1e3, t_pool / t_rj, rss_pool / 1e6, rss_pool / 1e6 / mb,
        pool_bytes / 1e6, pool_bytes / 1e6 / mb);
    auto ratio = [](const uint64_t* a, const uint64_t* b, int i) {
        return b[i] ? static_cast<double>(a[i]) / static_cast<double>(b[i]) : 0.0;
    };
    std::printf("On fresh pages (one parse in a forked child, CPU time and minor faults):\n");
    std::printf("  RapidJSON DOM   %7.1f ms  %7llu faults\n", f_rj[1] / 1e3,
                static_cast<unsigned long long>(f_rj[0]));
    std::printf("  heap tree       %7.1f ms  %7llu faults  %.2fx / %.2fx RapidJSON\n",
                f_heap[1] / 1e3, static_cast<unsigned long long>(f_heap[0]), ratio(f_heap, f_rj, 1),
                ratio(f_heap, f_rj, 0));
    std::printf("  pooled tree     %7.1f ms  %7llu faults  %.2fx / %.2fx RapidJSON\n",
                f_pool[1] / 1e3, static_cast<unsigned long long>(f_pool[0]), ratio(f_pool, f_rj, 1),
                ratio(f_pool, f_rj, 0));
    return 0;
}
