// The JSON reader alone on the generated JSON-heavy document: the public heap
// tree (qeljson_parse_n_opts + qeljson_value_free), the parse-local pooled
// tree the library's entry points use (qeljson__parse_n_pooled + release),
// and RapidJSON's DOM as the baseline, all in this process. Prints medians,
// ratios to RapidJSON, the pooled tree's footprint and peak RSS growth.
//
//   pool_bench [--scale=1]
#include <rapidjson/document.h>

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
    uint64_t rss_heap = 0, rss_pool = 0, rss_rj = 0, extra[2];
    peak_rss_delta([&](uint64_t*) { heap_parse(text); }, &rss_heap, extra);
    peak_rss_delta([&](uint64_t*) { pooled_parse(text); }, &rss_pool, extra);
    peak_rss_delta([&](uint64_t*) { rapidjson_parse(text); }, &rss_rj, extra);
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
    return 0;
}
