// JSON module throughput against RapidJSON in the same process: reader MB/s
// on the corpus and a generated 30 MB glTF-like document, writer MB/s compact
// and indented, and ns per number for the two number conversions. After the
// benchmarks run, a summary prints each qel figure as a ratio to its
// baseline (time of qel / time of the baseline: below 1 means qel is faster),
// taken from the fastest of the repetitions (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qeljson.h"
#include "qeljson_internal.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so sizes match. A file that cannot be opened
// gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// glTF-like text: many small node and accessor objects with names and float
// arrays of 7-9 significant digits.
std::string generate_document(size_t target_bytes) {
    // The fixed seed makes the text repeatable from run to run of the same build.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::string s = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"qel bench\"},\"nodes\":[";
    char num[48];
    auto put_floats = [&](int n, float scale) {
        s += '[';
        for (int i = 0; i < n; ++i) {
            // Precision varies from 7 to 9 digits, and each element after the first brings its own
            // leading comma.
            std::snprintf(num, sizeof num, "%s%.*g", i ? "," : "", 7 + static_cast<int>(rng() % 3),
                          static_cast<double>(unit(rng) * scale));
            s += num;
        }
        s += ']';
    };
    // Size is tested only between nodes, so the text passes the target by at most one node and the
    // closing brackets, and is always complete JSON.
    for (int i = 0; s.size() < target_bytes; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"node_" + std::to_string(i) + "\",\"mesh\":" + std::to_string(i % 97);
        s += ",\"translation\":";
        put_floats(3, 100.0f);
        s += ",\"rotation\":";
        put_floats(4, 1.0f);
        s += ",\"scale\":";
        put_floats(3, 2.0f);
        s += ",\"extras\":{\"tag\":\"t" + std::to_string(i % 13) + "\",\"weights\":";
        put_floats(8, 1.0f);
        s += "}}";
    }
    s += "]}";
    return s;
}

struct Documents {
    std::vector<std::pair<std::string, std::string>> docs; // name, text
    Documents() {
        const fs::path corpus = fs::path(QEL_CORPUS_DIR) / "samples";
        std::error_code ec;
        // The error_code overload reports a missing directory as false instead of throwing; the
        // generated document is then the only one measured.
        if (fs::is_directory(corpus, ec)) {
            std::vector<fs::path> paths;
            for (const auto& e : fs::recursive_directory_iterator(corpus, ec)) {
                if (e.path().extension() == ".gltf") paths.push_back(e.path());
            }
            // Directory iteration has no defined order; sorting keeps the benchmark list the same
            // from run to run.
            std::sort(paths.begin(), paths.end());
            // Each file on its own, and all of them together (one parse per
            // file per iteration: the corpus throughput).
            docs.emplace_back("corpus_all_gltf", std::string());
            for (const auto& p : paths) {
                corpus_files.push_back(read_file(p));
                corpus_bytes += corpus_files.back().size();
                docs.emplace_back("corpus/" + p.stem().string(), corpus_files.back());
            }
        }
        // This must stay the last entry, because both writer benchmarks take their input from
        // docs.back().
        docs.emplace_back("generated_30MB", generate_document(30u << 20));
    }
    std::vector<std::string> corpus_files;
    size_t corpus_bytes = 0;
};

// Built on the first call and kept until exit. Benchmarks hold indices and references into it, so
// docs must not change after main has registered them.
Documents& documents() {
    static Documents d;
    return d;
}

// ---- reader ----------------------------------------------------------------
void parse_qel(const std::string& text) {
    qeljson_value v;
    // A failed parse aborts, so it can never show up as a very fast one.
    if (!qeljson_parse_n(text.data(), text.size(), 512, &v, nullptr)) std::abort();
    // Releasing the tree is part of the measured time, as it is for RapidJSON, whose Document is
    // destroyed at the end of parse_rapidjson.
    qeljson_value_free(&v);
}

void parse_rapidjson(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) std::abort();
}

template <void (*Parse)(const std::string&)> void BM_Read(benchmark::State& state, int which) {
    Documents& d = documents();
    size_t bytes = 0;
    for (auto _ : state) {
        // This entry has no text of its own. One iteration parses each corpus file in turn, and
        // the byte count grows by their sum.
        if (d.docs[which].first == "corpus_all_gltf") {
            for (const auto& f : d.corpus_files)
                Parse(f);
            bytes += d.corpus_bytes;
        } else {
            Parse(d.docs[which].second);
            bytes += d.docs[which].second.size();
        }
    }
    // Bytes are added up in the loop, so the rate is input text per second for both kinds of
    // entry.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---- writer ----------------------------------------------------------------
void BM_WriteQel(benchmark::State& state, int indent) {
    const std::string& text = documents().docs.back().second;
    qeljson_value v;
    // Parsing happens once, before the loop, so only serialization is timed.
    if (!qeljson_parse_n(text.data(), text.size(), 512, &v, nullptr)) std::abort();
    size_t bytes = 0;
    for (auto _ : state) {
        size_t len = 0;
        char* out =
            indent > 0 ? qeljson_stringify_pretty(&v, indent, &len) : qeljson_stringify(&v, &len);
        if (!out) std::abort();
        // The rate is based on output bytes. Indented text is longer than compact text, so compare
        // the two modes by time rather than by MB/s.
        bytes += len;
        // The returned text belongs to the caller and is released with free; this happens inside
        // the timed loop.
        std::free(out);
    }
    qeljson_value_free(&v);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteRapidjson(benchmark::State& state, int indent) {
    const std::string& text = documents().docs.back().second;
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer in every iteration puts its allocation and growth into the timing, as the
        // qel side also produces a new string each time.
        rapidjson::StringBuffer sb;
        if (indent > 0) {
            rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
            w.SetIndent(' ', static_cast<unsigned>(indent));
            d.Accept(w);
        } else {
            rapidjson::Writer<rapidjson::StringBuffer> w(sb);
            d.Accept(w);
        }
        bytes += sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---- numbers ---------------------------------------------------------------
struct Numbers {
    std::vector<double> gltf;      // float values (7-9 significant digits) as doubles
    std::vector<double> gltf_read; // doubles read from 7-9 digit texts
    std::vector<double> random;    // random finite bit patterns
    std::vector<std::string> gltf_text, random_text;
    Numbers() {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        char buf[48];
        for (int i = 0; i < 4096; ++i) {
            // The factor is a power of two from 1 to 512, so values spread over several magnitudes
            // while the float keeps its full precision.
            const float f = unit(rng) * static_cast<float>(1 << (rng() % 10));
            std::snprintf(buf, sizeof buf, "%.*g", 7 + static_cast<int>(rng() % 3),
                          static_cast<double>(f));
            gltf_text.emplace_back(buf);
            gltf.push_back(static_cast<double>(f));
            // This differs from the widened float stored above. For 0.1f, widening gives
            // 0.10000000149..., while the text 0.1 reads back as the double nearest to 0.1, which
            // has a short form again.
            gltf_read.push_back(std::strtod(buf, nullptr));
            double r;
            do {
                // Rejects NaN, which differs from itself, and infinity, where r - r is NaN and so
                // not equal to 0. Every finite value gives 0 and ends the loop.
                r = qeljson__double_from_bits(rng());
            } while (r != r || r - r != 0);
            random.push_back(r);
            // Seventeen significant digits are enough to identify any double exactly.
            std::snprintf(buf, sizeof buf, "%.17g", r);
            random_text.emplace_back(buf);
        }
    }
};

// Shared by the parse and format benchmarks; main calls it early so that the first measured
// benchmark does not pay for building it.
Numbers& numbers() {
    static Numbers n;
    return n;
}

void BM_ParseNumbers(benchmark::State& state, bool random, bool baseline) {
    const auto& texts = random ? numbers().random_text : numbers().gltf_text;
    for (auto _ : state) {
        // One iteration converts the whole set, so its time covers all the texts; print_per_number
        // divides by the count later.
        for (const auto& t : texts) {
            double v;
            if (baseline) {
                // strtod relies on the terminating NUL, while the qel parser is handed the end of
                // the text explicitly.
                v = std::strtod(t.c_str(), nullptr);
            } else if (!qeljson__parse_f64_c(t.data(), t.data() + t.size(), &v)) {
                std::abort();
            }
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_FormatNumbers(benchmark::State& state, int set, bool baseline) {
    // The numbers 0, 1 and 2 follow the order of format_sets in main; changing one without the
    // other would put results under the wrong label.
    const auto& values = set == 2   ? numbers().random
                         : set == 1 ? numbers().gltf_read
                                    : numbers().gltf;
    char buf[48];
    for (auto _ : state) {
        for (double v : values) {
            if (baseline) {
                std::snprintf(buf, sizeof buf, "%.17g", v);
            } else {
                qeljson__dtoa_c(v, buf);
            }
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

// Collects per-iteration times to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the fastest run counts: on a shared machine the
            // minimum is the figure least disturbed by other load.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // function_name is the registered name without suffixes such as the repetition
                // count, so it matches the strings in pairs.
                const std::string name = r.run_name.function_name;
                const double t = r.GetAdjustedRealTime();
                auto it = times_.find(name);
                // Runs of 5, 4 and 6 leave 4 in the map.
                if (it == times_.end() || t < it->second) times_[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\nqel / baseline time ratios (below 1: qel faster)\n");
        for (const auto& p : pairs) {
            auto a = times_.find(p.first), b = times_.find(p.second);
            // A filter can leave either side without a time; such a pair is left out of the table.
            if (a == times_.end() || b == times_.end()) continue;
            // Both sides of a pair use the same time unit, so it cancels: 2 ms against 4 ms prints
            // 0.50.
            std::printf("  %-44s %6.2f   (vs %s)\n", p.first.c_str(), a->second / b->second,
                        p.second.c_str());
        }
    }
    // Per-number figures: each iteration of a number benchmark converts
    // count numbers; times are in the benchmark's unit, nanoseconds.
    void print_per_number(size_t count) const {
        std::printf("\nnanoseconds per number (fastest repetition)\n");
        for (const auto& t : times_) {
            // Selects the parse_number and format_number entries. The read and write times are in
            // other units and cover whole documents, so dividing them by count would mean nothing.
            // An iteration of 409600 ns over 4096 numbers prints 100.0 ns.
            if (t.first.find("_number/") == std::string::npos) continue;
            std::printf("  %-44s %8.1f ns\n", t.first.c_str(),
                        t.second / static_cast<double>(count));
        }
    }

  private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    // Both data sets are created here, before anything is timed.
    Documents& d = documents();
    numbers();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < d.docs.size(); ++i) {
        const std::string& name = d.docs[i].first;
        const int which = static_cast<int>(i);
        // Tests for the prefix with its slash: single files are shown in microseconds, while
        // corpus_all_gltf does not match and gets milliseconds, like the generated document.
        const benchmark::TimeUnit unit =
            name.rfind("corpus/", 0) == 0 ? benchmark::kMicrosecond : benchmark::kMillisecond;
        benchmark::RegisterBenchmark(("read/qel/" + name).c_str(), BM_Read<parse_qel>, which)
            ->Unit(unit);
        benchmark::RegisterBenchmark(("read/rapidjson/" + name).c_str(), BM_Read<parse_rapidjson>,
                                     which)
            ->Unit(unit);
        // These strings must equal the registered names, since print_ratios drops a pair it cannot
        // find without any message.
        pairs.emplace_back("read/qel/" + name, "read/rapidjson/" + name);
    }
    // An indent of 0 selects the compact writer in both benchmark functions.
    for (int indent : {0, 2}) {
        const std::string mode = indent ? "indented" : "compact";
        benchmark::RegisterBenchmark(("write/qel/" + mode).c_str(), BM_WriteQel, indent)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("write/rapidjson/" + mode).c_str(), BM_WriteRapidjson, indent)
            ->Unit(benchmark::kMillisecond);
        pairs.emplace_back("write/qel/" + mode, "write/rapidjson/" + mode);
    }
    for (bool random : {false, true}) {
        const std::string set = random ? "random_doubles" : "gltf_floats";
        // No unit is set for the number benchmarks, which leaves the library's default of
        // nanoseconds that print_per_number depends on.
        benchmark::RegisterBenchmark(("parse_number/qel/" + set).c_str(), BM_ParseNumbers, random,
                                     false);
        benchmark::RegisterBenchmark(("parse_number/strtod/" + set).c_str(), BM_ParseNumbers,
                                     random, true);
        pairs.emplace_back("parse_number/qel/" + set, "parse_number/strtod/" + set);
    }
    // Formatter inputs: float values widened to double (17 digits needed),
    // doubles read from 7-9 digit texts (shortened again), random doubles.
    const char* format_sets[] = {"gltf_floats", "gltf_texts_read_back", "random_doubles"};
    for (int set = 0; set < 3; ++set) {
        const std::string name = format_sets[set];
        benchmark::RegisterBenchmark(("format_number/qel/" + name).c_str(), BM_FormatNumbers, set,
                                     false);
        benchmark::RegisterBenchmark(("format_number/snprintf17g/" + name).c_str(),
                                     BM_FormatNumbers, set, true);
        pairs.emplace_back("format_number/qel/" + name, "format_number/snprintf17g/" + name);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(pairs);
    // All number sets gain one entry per turn of the constructor's loop, so the size of one serves
    // for all of them.
    reporter.print_per_number(numbers().gltf.size());
    benchmark::Shutdown();
    return 0;
}
