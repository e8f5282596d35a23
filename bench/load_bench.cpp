// Loads as an application sees them, each against a baseline run in the same rounds:
// - the generated JSON-heavy document (gen_docs.h, scale 1: 200 000 nodes, 54.2 MB)
//   loaded with qel_parse_file in a fresh process (this program started again as a
//   child), then a second load in that process (warm heap), and the child's peak
//   resident set (VmHWM); the baseline is a child that reads the same
//   file and parses it into a RapidJSON DOM, and an idle child for the program's own
//   resident set;
// - the JSON stage alone (the pooled tree the library parses into) against a
//   RapidJSON DOM parse of the same text, in this process;
// - a .gltf whose buffer is one base64 data URI of 40 MiB (56 MB file) and one of
//   50 MiB (70 MB file): fresh and warm loads with max_json_string_length raised to
//   the memory budget, and whether the default options load it;
//   Beside them, the same loads by an application that keeps its memory between loads
//   (qel_memory_config.allocator and qel_fs_callbacks read_file/free_file that reuse
//   their blocks, as a parser object that keeps its buffers does), loads with the option
//   data_uri_header_only (with and without keeping memory), and the read floor of the
//   file in the same rounds;
// - a 200 MiB GLB (one buffer filling the BIN chunk) loaded with qel_parse_file, fresh and
//   warm, against a child that only reads the file into one heap block (the read floor).
// Each round runs the qel child and the baseline child back to back, so both see the
// same load on a shared machine; the summary prints medians over the rounds. Times
// are CPU time (user + system: page faults count) unless marked wall; page faults are
// the minor and major faults of one load.
//
//   load_bench [--qel_rounds=9] [--qel_scale=1] [--qel_inputs=data_uri] [benchmark flags]
//   load_bench --qel_child=KIND --qel_path=FILE   (internal: one child process)
#include <rapidjson/document.h>

#include <sys/resource.h>
#include <time.h>

#include <cmath>

#include "gen_docs.h"
#include "qeljson.h"
#include "qeljson_lib.h"

using namespace qel_bench;

namespace {

// ---- the child: one process, one file, two loads ------------------------------------

double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

uint64_t page_faults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<uint64_t>(u.ru_minflt + u.ru_majflt);
}

double wall_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The peak resident set of this process image. ru_maxrss would do, but Linux
// carries the parent's peak at fork into it across the exec; VmHWM belongs to the
// address space that exec made.
uint64_t max_rss_kb() {
    return status_kb("VmHWM");
}

// The file in one heap block of its size, as a loader reads it.
std::string read_whole(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        text.resize(static_cast<size_t>(st.st_size));
        text.resize(std::fread(&text[0], 1, text.size(), f));
    }
    std::fclose(f);
    return text;
}

// The read(2) floor: the file into one heap block of its size, nothing else touched
// (read_whole's string zero-fills its block first).
bool read_floor(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    const size_t n = ok ? static_cast<size_t>(st.st_size) : 0;
    char* block = static_cast<char*>(std::malloc(n ? n : 1));
    size_t done = 0;
    while (ok && block && done < n) {
        const ssize_t got = read(fd, block + done, n - done);
        ok = got > 0;
        if (ok) done += static_cast<size_t>(got);
    }
    benchmark::DoNotOptimize(block);
    std::free(block);
    close(fd);
    return ok && block;
}

// What one child reports: the result code of the load, CPU and wall seconds of the
// first and the second load, and the peak resident set after the first load and at
// the end (the first is the fresh-process figure).
struct ChildResult {
    int rc = -1;
    double cpu[2] = {0, 0};
    double wall[2] = {0, 0};
    uint64_t rss_first_kb = 0, rss_end_kb = 0;
    uint64_t faults[2] = {0, 0};
};

// ---- an application that keeps its memory between loads ----------------------------------

// The arena's allocator of such an application: blocks given back are kept and handed
// out again, so a second load of a similar file finds its large blocks already mapped
// (the platform heap gives blocks over its mapping threshold back to the system at once,
// and every load pays their first touch again). A request takes the smallest kept block
// of at least its size; each block carries its capacity in a 16-byte header.
struct KeptBlocks {
    std::vector<void*> kept; // released blocks (header addresses)
    static constexpr size_t kHeader = 16;

    static size_t capacity(void* header) {
        size_t c;
        std::memcpy(&c, header, sizeof c);
        return c;
    }
    static void* alloc(size_t size, void* ud) {
        KeptBlocks* k = static_cast<KeptBlocks*>(ud);
        size_t best = k->kept.size();
        for (size_t i = 0; i < k->kept.size(); ++i) {
            const size_t c = capacity(k->kept[i]);
            if (c >= size && (best == k->kept.size() || c < capacity(k->kept[best]))) best = i;
        }
        void* header = nullptr;
        if (best != k->kept.size()) {
            header = k->kept[best];
            k->kept[best] = k->kept.back();
            k->kept.pop_back();
        } else {
            header = std::malloc(kHeader + size);
            if (!header) return nullptr;
            std::memcpy(header, &size, sizeof size);
        }
        return static_cast<char*>(header) + kHeader;
    }
    static void release(void* p, size_t, void* ud) {
        static_cast<KeptBlocks*>(ud)->kept.push_back(static_cast<char*>(p) - kHeader);
    }
};

// read_file/free_file of that application: every file goes into one buffer that only
// grows, which the parse hands back at its end (free_file keeps it).
struct FileBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;

    static int32_t read(uint8_t** out, uint64_t* out_size, const char* path, uint32_t, void* ud) {
        FileBuffer* b = static_cast<FileBuffer*>(ud);
        const int fd = open(path, O_RDONLY);
        if (fd < 0) return 0;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const size_t n = ok ? static_cast<size_t>(st.st_size) : 0;
        if (ok && n + 1 > b->capacity) {
            std::free(b->data);
            b->data = static_cast<uint8_t*>(std::malloc(n + 1));
            b->capacity = b->data ? n + 1 : 0;
            ok = b->data != nullptr;
        }
        size_t done = 0;
        while (ok && done < n) {
            const ssize_t got = ::read(fd, b->data + done, n - done);
            ok = got > 0;
            if (ok) done += static_cast<size_t>(got);
        }
        close(fd);
        if (!ok) return 0;
        *out = b->data;
        *out_size = n;
        return 1;
    }
    static void release(uint8_t*, uint64_t, void*) {}
};

KeptBlocks g_kept_blocks;
FileBuffer g_file_buffer;

// One load of path: qel_parse_file with the default options (an application's
// load), or the file read into a heap block and parsed into a RapidJSON DOM.
int load_once(const std::string& kind, const std::string& path) {
    if (kind.compare(0, 3, "qel") == 0) {
        qel_parse_options o;
        qel_parse_options_init(&o);
        // Strings (data URIs) up to the budget instead of the default 64 MiB.
        if (kind != "qel") o.max_json_string_length = o.memory.memory_budget;
        if (kind.find("header_only") != std::string::npos) o.data_uri_header_only = 1;
        if (kind.find("reuse") != std::string::npos) {
            o.memory.allocator.alloc = &KeptBlocks::alloc;
            o.memory.allocator.free = &KeptBlocks::release;
            o.memory.allocator.user_data = &g_kept_blocks;
            o.fs.read_file = &FileBuffer::read;
            o.fs.free_file = &FileBuffer::release;
            o.fs.user_data = &g_file_buffer;
        }
        qel_model model;
        const qel_error_code rc =
            qel_parse_file(&model, nullptr, path.c_str(), static_cast<uint32_t>(path.size()), &o);
        qel_model_free(&model);
        return rc;
    }
    if (kind == "read") return read_floor(path) ? 0 : 1;
    if (kind == "rapidjson") {
        const std::string text = read_whole(path);
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        return d.HasParseError() ? 1 : 0;
    }
    return 0; // "idle": the program's own resident set
}

int run_child(const std::string& kind, const std::string& path) {
    ChildResult r;
    for (int i = 0; i < 2; ++i) {
        const uint64_t f0 = page_faults();
        const double c0 = cpu_seconds(), w0 = wall_seconds();
        const int rc = load_once(kind, path);
        r.cpu[i] = cpu_seconds() - c0;
        r.wall[i] = wall_seconds() - w0;
        r.faults[i] = page_faults() - f0;
        if (i == 0) {
            r.rc = rc;
            r.rss_first_kb = max_rss_kb();
        }
    }
    r.rss_end_kb = max_rss_kb();
    std::printf("%d %.6f %.6f %.6f %.6f %llu %llu %llu %llu\n", r.rc, r.cpu[0], r.wall[0], r.cpu[1],
                r.wall[1], static_cast<unsigned long long>(r.rss_first_kb),
                static_cast<unsigned long long>(r.rss_end_kb),
                static_cast<unsigned long long>(r.faults[0]),
                static_cast<unsigned long long>(r.faults[1]));
    return 0;
}

// Starts this program again (a fresh process: nothing of the parent's heap) as a
// child of the given kind and reads its figures. False when it could not run.
bool spawn_child(const std::string& kind, const std::string& path, ChildResult* out) {
    std::fflush(stdout);
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        const std::string a1 = "--qel_child=" + kind, a2 = "--qel_path=" + path;
        char* argv[] = {const_cast<char*>("load_bench"), const_cast<char*>(a1.c_str()),
                        const_cast<char*>(a2.c_str()), nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
    unsigned long long a = 0, b = 0, f0 = 0, f1 = 0;
    if (std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %llu %llu %llu %llu", &out->rc, &out->cpu[0],
                    &out->wall[0], &out->cpu[1], &out->wall[1], &a, &b, &f0, &f1) != 9)
        return false;
    out->rss_first_kb = a;
    out->rss_end_kb = b;
    out->faults[0] = f0;
    out->faults[1] = f1;
    return true;
}

// ---- inputs ---------------------------------------------------------------------------

TempDir& temp_dir() {
    static TempDir d;
    return d;
}

struct Input {
    std::string name, path;
    uint64_t bytes = 0;   // file size
    uint64_t decoded = 0; // data URI documents: decoded buffer size
    bool glb = false;     // the baseline child only reads the file
};

Input make_generated(double scale) {
    const std::string text = generate_document(scale);
    Input in{"json_heavy_" + scale_name(scale),
             (temp_dir().path / ("generated_" + scale_name(scale) + ".gltf")).string(), text.size(),
             0};
    write_file(in.path, text);
    return in;
}

// A buffer of mib MiB held as one data URI (rounded up to whole base64 groups).
Input make_data_uri(uint64_t mib) {
    const size_t chars = static_cast<size_t>(((mib << 20) + 2) / 3 * 4);
    uint64_t decoded = 0;
    const std::string text = generate_data_uri_document(chars, &decoded);
    Input in{"data_uri_" + std::to_string(mib) + "MiB",
             (temp_dir().path / ("data_uri_" + std::to_string(mib) + ".gltf")).string(),
             text.size(), decoded};
    write_file(in.path, text);
    return in;
}

Input make_glb_file(uint64_t mib) {
    size_t bin_at = 0;
    const std::vector<uint8_t> img = generate_glb(mib << 20, &bin_at);
    Input in{"glb_" + std::to_string(mib) + "MiB",
             (temp_dir().path / ("big_" + std::to_string(mib) + ".glb")).string(), img.size(), 0,
             true};
    write_file(in.path, std::string(img.begin(), img.end()));
    return in;
}

// ---- fresh-process rounds -------------------------------------------------------------

// The loads of a data URI document beside the default one, each a child of its own kind.
const char* const kVariants[] = {"qel_reuse", "qel_header_only", "qel_reuse_header_only"};
const char* const kVariantNames[] = {
    "keeping memory (caller allocator and read_file reusing their blocks)",
    "data_uri_header_only (decoded in place in the file's block)",
    "keeping memory and data_uri_header_only"};
constexpr size_t kVariantCount = sizeof kVariants / sizeof kVariants[0];

struct Rounds {
    std::vector<ChildResult> qel, baseline, idle;
    std::vector<ChildResult> floor;                   // data URI documents only
    std::vector<ChildResult> variants[kVariantCount]; // data URI documents only
};
std::map<std::string, Rounds> g_rounds;

[[noreturn]] void child_failed(const std::string& kind, const Input& in) {
    std::fprintf(stderr, "qel bench: the %s child for %s did not run\n", kind.c_str(),
                 in.path.c_str());
    std::exit(2);
}

void spawn_or_fail(const char* kind, const Input& in, ChildResult* out) {
    if (!spawn_child(kind, in.path, out)) child_failed(kind, in);
}

// One round per iteration: the qel child and the RapidJSON child, in turns first (the
// file's pages and the machine's state favour neither side), then an idle child; for a
// data URI document also the read floor and the variants (kVariants), all in an order
// that turns by one every round. The manual time is the qel child's first
// (fresh) load.
void BM_FreshRound(benchmark::State& state, const Input* in) {
    Rounds& rounds = g_rounds[in->name];
    for (auto _ : state) {
        ChildResult q, b, idle, floor, variant[kVariantCount];
        const char* kind = in->decoded ? "qel_long_strings" : "qel";
        const char* base = in->glb ? "read" : "rapidjson";
        const size_t turn = rounds.qel.size();
        if (in->decoded) {
            constexpr size_t n = 3 + kVariantCount;
            const char* kinds[n] = {kind, base, "read"};
            ChildResult* outs[n] = {&q, &b, &floor};
            for (size_t v = 0; v < kVariantCount; ++v) {
                kinds[3 + v] = kVariants[v];
                outs[3 + v] = &variant[v];
            }
            for (size_t i = 0; i < n; ++i)
                spawn_or_fail(kinds[(turn + i) % n], *in, outs[(turn + i) % n]);
            rounds.floor.push_back(floor);
            for (size_t v = 0; v < kVariantCount; ++v)
                rounds.variants[v].push_back(variant[v]);
        } else {
            const bool baseline_first = turn % 2 == 1;
            if (baseline_first) spawn_or_fail(base, *in, &b);
            spawn_or_fail(kind, *in, &q);
            if (!baseline_first) spawn_or_fail(base, *in, &b);
        }
        spawn_or_fail("idle", *in, &idle);
        rounds.qel.push_back(q);
        rounds.baseline.push_back(b);
        rounds.idle.push_back(idle);
        state.SetIterationTime(q.cpu[0]);
        state.counters["rc"] = q.rc;
        state.counters["qel_warm_ms"] = q.cpu[1] * 1e3;
        if (in->decoded) state.counters["reuse_warm_ms"] = variant[0].cpu[1] * 1e3;
        state.counters["baseline_ms"] = b.cpu[0] * 1e3;
        state.counters["qel_rss_MB"] = static_cast<double>(q.rss_first_kb) * 1024 / 1e6;
        state.counters["baseline_rss_MB"] = static_cast<double>(b.rss_first_kb) * 1024 / 1e6;
    }
}

// ---- the JSON stage alone, in this process ----------------------------------------------

std::string g_json_text;
std::vector<double> g_stage_qel, g_stage_rapidjson;

// CPU seconds of a RapidJSON DOM parse of the document, the DOM released included.
double rapidjson_stage() {
    const double c0 = cpu_seconds();
    {
        rapidjson::Document d;
        d.Parse(g_json_text.data(), g_json_text.size());
        if (d.HasParseError()) std::exit(2);
        benchmark::DoNotOptimize(d.MemberCount());
    }
    return cpu_seconds() - c0;
}

// The tree the library's parse builds, with the reader settings of a default
// qel_parse (depth 512, strings up to 64 MiB, a 1 GiB budget), then RapidJSON's DOM
// of the same text: one round per iteration, the manual time is qel's.
void BM_JsonStageRound(benchmark::State& state) {
    qeljson_parse_options jo;
    std::memset(&jo, 0, sizeof jo);
    jo.depth_limit = 512;
    jo.max_string_length = 64u << 20;
    jo.memory_budget = 1u << 30;
    for (auto _ : state) {
        // Odd rounds parse with RapidJSON first, so that neither side always runs on the
        // heap the other just gave back.
        double tr = 0;
        const bool rapidjson_first = g_stage_qel.size() % 2 == 1;
        if (rapidjson_first) tr = rapidjson_stage();
        double c0 = cpu_seconds();
        {
            qeljson__pool pool;
            qeljson__pool_init(&pool);
            qeljson_value doc;
            const char* stop = nullptr;
            if (!qeljson__parse_n_pooled(g_json_text.data(), g_json_text.size(), &jo, &pool, &doc,
                                         &stop)) {
                std::fprintf(stderr, "qel bench: the JSON stage failed\n");
                std::exit(2);
            }
            benchmark::DoNotOptimize(doc.type);
            qeljson__pool_release(&pool);
        }
        const double tq = cpu_seconds() - c0;
        if (!rapidjson_first) tr = rapidjson_stage();
        g_stage_qel.push_back(tq);
        g_stage_rapidjson.push_back(tr);
        state.SetIterationTime(tq);
        state.counters["rapidjson_ms"] = tr * 1e3;
    }
}

// ---- summary ----------------------------------------------------------------------------

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Fn> double median_of(const std::vector<ChildResult>& rs, Fn f) {
    std::vector<double> v;
    for (const ChildResult& r : rs)
        v.push_back(f(r));
    return median(v);
}

void print_rounds(const Input& in) {
    const Rounds& r = g_rounds[in.name];
    if (r.qel.empty()) return;
    const double mb = static_cast<double>(in.bytes) / 1e6;
    auto cpu0 = [](const ChildResult& c) { return c.cpu[0]; };
    auto cpu1 = [](const ChildResult& c) { return c.cpu[1]; };
    auto wall0 = [](const ChildResult& c) { return c.wall[0]; };
    auto wall1 = [](const ChildResult& c) { return c.wall[1]; };
    auto rss = [](const ChildResult& c) { return static_cast<double>(c.rss_first_kb) * 1024; };
    int refused = 0;
    for (const ChildResult& c : r.qel)
        refused += c.rc != 0;
    std::printf("%s (%.1f MB file%s), %zu rounds:\n", in.name.c_str(), mb,
                in.decoded ? (", " + std::to_string(in.decoded) + " bytes decoded").c_str() : "",
                r.qel.size());
    if (in.decoded) {
        ChildResult d;
        if (spawn_child("qel", in.path, &d))
            std::printf("  default options: %s (code %d); the rounds raise "
                        "max_json_string_length to the memory budget\n",
                        d.rc == 0 ? "loads" : "refused", d.rc);
    }
    if (refused) {
        std::printf("  qel_parse_file: refused (code %d) in %d of %zu rounds\n", r.qel[0].rc,
                    refused, r.qel.size());
    }
    const double qf = median_of(r.qel, cpu0), qw = median_of(r.qel, cpu1);
    const double bf = median_of(r.baseline, cpu0), bw = median_of(r.baseline, cpu1);
    const char* base = in.glb ? "reading the file" : "RapidJSON read+DOM";
    std::printf("  fresh process: qel %.0f ms (wall %.0f), %s %.0f ms (wall %.0f): %.2fx\n",
                qf * 1e3, median_of(r.qel, wall0) * 1e3, base, bf * 1e3,
                median_of(r.baseline, wall0) * 1e3, qf / bf);
    std::printf("  second load in that process: qel %.0f ms (wall %.0f), %s %.0f ms: %.2fx\n",
                qw * 1e3, median_of(r.qel, wall1) * 1e3, base, bw * 1e3, qw / bw);
    if (in.decoded)
        std::printf("  decoded bytes per second: fresh %.2f GB/s, warm %.2f GB/s\n",
                    static_cast<double>(in.decoded) / qf / 1e9,
                    static_cast<double>(in.decoded) / qw / 1e9);
    const double qr = median_of(r.qel, rss), br = median_of(r.baseline, rss);
    const double ir = median_of(r.idle, rss);
    std::printf("  peak RSS of the first load (VmHWM, whole process): qel %.1f MB, %s %.1f MB "
                "(%.2fx), idle child %.1f MB; qel minus idle %.1f MB = %.2fx the file\n",
                qr / 1e6, in.glb ? "reading" : "RapidJSON", br / 1e6, qr / br, ir / 1e6,
                (qr - ir) / 1e6, (qr - ir) / static_cast<double>(in.bytes));
    auto faults0 = [](const ChildResult& c) { return static_cast<double>(c.faults[0]); };
    auto faults1 = [](const ChildResult& c) { return static_cast<double>(c.faults[1]); };
    std::printf("  page faults per load: qel fresh %.0f, warm %.0f; %s fresh %.0f, warm %.0f\n",
                median_of(r.qel, faults0), median_of(r.qel, faults1),
                in.glb ? "reading" : "RapidJSON", median_of(r.baseline, faults0),
                median_of(r.baseline, faults1));
    if (r.floor.empty()) return;
    // The read floor: the file read into a fresh heap block, nothing else done.
    const double ff = median_of(r.floor, cpu0), fw = median_of(r.floor, cpu1);
    std::printf("  read(2) floor: fresh %.0f ms, again %.0f ms (wall %.0f), %.0f page faults; "
                "qel fresh %.2fx, warm %.2fx the floor\n",
                ff * 1e3, fw * 1e3, median_of(r.floor, wall0) * 1e3, median_of(r.floor, faults0),
                qf / ff, qw / ff);
    for (size_t v = 0; v < kVariantCount; ++v) {
        const std::vector<ChildResult>& k = r.variants[v];
        if (k.empty()) continue;
        const double kf = median_of(k, cpu0), kw = median_of(k, cpu1);
        int failed = 0;
        for (const ChildResult& c : k)
            failed += c.rc != 0;
        std::printf("  %s%s: fresh %.0f ms (wall %.0f), warm %.0f ms (wall %.0f); %.2fx / %.2fx "
                    "RapidJSON read+DOM, %.2fx / %.2fx the floor; page faults fresh %.0f, warm "
                    "%.0f; peak RSS %.1f MB\n",
                    kVariantNames[v], failed ? " (REFUSED in some rounds)" : "", kf * 1e3,
                    median_of(k, wall0) * 1e3, kw * 1e3, median_of(k, wall1) * 1e3, kf / bf,
                    kw / bw, kf / ff, kw / ff, median_of(k, faults0), median_of(k, faults1),
                    median_of(k, rss) / 1e6);
    }
}

void print_summary(const std::vector<Input>& inputs) {
    std::printf("\n==== summary (medians; CPU time = user + system of the measured process)\n");
    for (const Input& in : inputs)
        print_rounds(in);
    const double tq = median(g_stage_qel), tr = median(g_stage_rapidjson);
    if (!g_stage_qel.empty())
        std::printf("JSON stage alone, in one process (%.1f MB): qel pooled tree %.0f ms (%.0f "
                    "MB/s), RapidJSON DOM %.0f ms (%.0f MB/s): %.2fx\n",
                    g_json_text.size() / 1e6, tq * 1e3, g_json_text.size() / 1e6 / tq, tr * 1e3,
                    g_json_text.size() / 1e6 / tr, tq / tr);
}

} // namespace

int main(int argc, char** argv) {
    const std::string child = take_flag(&argc, argv, "qel_child", "");
    const std::string child_path = take_flag(&argc, argv, "qel_path", "");
    if (!child.empty()) return run_child(child, child_path);

    const int rounds = std::atoi(take_flag(&argc, argv, "qel_rounds", "9").c_str());
    const double scale = std::strtod(take_flag(&argc, argv, "qel_scale", "1").c_str(), nullptr);

    // --qel_inputs=data_uri: the two data URI documents alone.
    const bool data_uri_only = take_flag(&argc, argv, "qel_inputs", "all") == "data_uri";

    std::vector<Input> inputs;
    if (!data_uri_only) inputs.push_back(make_generated(scale));
    inputs.push_back(make_data_uri(40));
    inputs.push_back(make_data_uri(50));
    if (!data_uri_only) {
        inputs.push_back(make_glb_file(200));
        g_json_text = read_file(inputs[0].path);
    }

    for (const Input& in : inputs)
        benchmark::RegisterBenchmark(("fresh/" + in.name).c_str(), BM_FreshRound, &in)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(rounds);
    if (!data_uri_only)
        benchmark::RegisterBenchmark(("json_stage/" + inputs[0].name).c_str(), BM_JsonStageRound)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(rounds);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(inputs);
    benchmark::Shutdown();
    return 0;
}
