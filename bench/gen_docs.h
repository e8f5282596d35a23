// Generated inputs and small helpers shared by parse_bench, write_bench and
// threads_bench: the JSON-heavy glTF document (scalable), a GLB with a large BIN
// chunk, a document whose buffer is one big base64 data URI, the sample corpus
// listing, a temporary directory, peak-memory measurement in a child process and
// a reporter that turns Google Benchmark repetitions into median ratios.
//
// Size family of the JSON-heavy document: at scale 1 it has 200 000 named nodes
// with transforms (50 000 of them with a mesh, 50 000 with children), 50 000
// meshes, 100 000 accessors, 50 000 buffer views and 1 000 materials, about
// 50 MB of text holding about 1.9 million object members, 0.35 million strings
// and 1.3 million non-empty containers. Every count scales with the scale factor,
// so 4x and 16x are the same document shape four and sixteen times over.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel.h"

#ifndef QEL_CORPUS_DIR
#define QEL_CORPUS_DIR "../shared/corpus"
#endif

namespace qel_bench {

namespace fs = std::filesystem;

// ---- deterministic numbers -------------------------------------------------

// Small LCG: the documents must be identical from run to run.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    // Uniform in [-range, range] as a fixed-point mantissa with 6 decimals.
    int64_t fixed6(int64_t range) {
        const uint64_t span = static_cast<uint64_t>(range) * 2000000u + 1u;
        return static_cast<int64_t>(((static_cast<uint64_t>(next()) << 31) ^ next()) % span) -
               range * 1000000;
    }
};

inline void put_uint(std::string& s, uint64_t v) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        s += buf[--n];
}

// Mantissa m with 6 decimals, as exporters print float32 values: "-12.345678".
// Fixed-point printing keeps generation fast (millions of numbers at 16x).
inline void put_fixed6(std::string& s, int64_t m) {
    if (m < 0) {
        s += '-';
        m = -m;
    }
    put_uint(s, static_cast<uint64_t>(m) / 1000000u);
    s += '.';
    char frac[6];
    uint64_t f = static_cast<uint64_t>(m) % 1000000u;
    for (int i = 5; i >= 0; --i) {
        frac[i] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    s.append(frac, 6);
}

// ---- the JSON-heavy document -----------------------------------------------

struct DocCounts {
    uint32_t nodes, meshes, accessors, views, materials;
};

inline DocCounts doc_counts(double scale) {
    auto n = [&](double base) {
        const double v = base * scale;
        return static_cast<uint32_t>(v < 1 ? 1 : v);
    };
    return {n(200000), n(50000), n(50000) * 2, n(50000), n(1000)};
}

// Meshes have one primitive with POSITION and NORMAL interleaved in one buffer
// view (stride 24); accessor 2m is mesh m's POSITION, 2m+1 its NORMAL. Node i
// has mesh i for i < meshes, and children 4i+1..4i+4 that exist: one tree whose
// root is node 0, the one node of the one scene.
inline std::string generate_document(double scale) {
    const DocCounts c = doc_counts(scale);
    Rng rng(1);
    std::string s;
    s.reserve(static_cast<size_t>(52e6 * scale) + 4096);
    s += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"qel bench\"},\"scene\":0,"
         "\"scenes\":[{\"name\":\"scene\",\"nodes\":[0]}],";

    std::vector<uint32_t> vertex_count(c.meshes);
    uint64_t buffer_len = 0;
    for (uint32_t m = 0; m < c.meshes; ++m) {
        vertex_count[m] = 24 + (rng.next() % 64) * 3;
        buffer_len += uint64_t(vertex_count[m]) * 24;
    }
    s += "\"buffers\":[{\"byteLength\":";
    put_uint(s, buffer_len);
    s += "}],\"bufferViews\":[";
    uint64_t off = 0;
    for (uint32_t v = 0; v < c.views; ++v) {
        const uint64_t len = uint64_t(vertex_count[v]) * 24;
        if (v) s += ',';
        s += "{\"buffer\":0,\"byteOffset\":";
        put_uint(s, off);
        s += ",\"byteLength\":";
        put_uint(s, len);
        s += ",\"byteStride\":24}";
        off += len;
    }
    s += "],\"accessors\":[";
    for (uint32_t a = 0; a < c.accessors; ++a) {
        const uint32_t m = a / 2;
        if (a) s += ',';
        s += "{\"bufferView\":";
        put_uint(s, m);
        if (a & 1) {
            s += ",\"byteOffset\":12,\"componentType\":5126,\"count\":";
            put_uint(s, vertex_count[m]);
            s += ",\"type\":\"VEC3\"}";
        } else {
            s += ",\"componentType\":5126,\"count\":";
            put_uint(s, vertex_count[m]);
            s += ",\"type\":\"VEC3\",\"min\":[";
            int64_t lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = -static_cast<int64_t>(rng.next() % 100000000u) - 1;
                hi[k] = static_cast<int64_t>(rng.next() % 100000000u) + 1;
            }
            for (int k = 0; k < 3; ++k) {
                if (k) s += ',';
                put_fixed6(s, lo[k]);
            }
            s += "],\"max\":[";
            for (int k = 0; k < 3; ++k) {
                if (k) s += ',';
                put_fixed6(s, hi[k]);
            }
            s += "]}";
        }
    }
    s += "],\"meshes\":[";
    for (uint32_t m = 0; m < c.meshes; ++m) {
        if (m) s += ',';
        s += "{\"name\":\"mesh_";
        put_uint(s, m);
        s += "\",\"primitives\":[{\"attributes\":{\"POSITION\":";
        put_uint(s, 2ull * m);
        s += ",\"NORMAL\":";
        put_uint(s, 2ull * m + 1);
        s += "},\"material\":";
        put_uint(s, m % c.materials);
        s += "}]}";
    }
    s += "],\"materials\":[";
    for (uint32_t i = 0; i < c.materials; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"material_";
        put_uint(s, i);
        s += "\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
        for (int k = 0; k < 3; ++k) {
            put_fixed6(s, static_cast<int64_t>(rng.next() % 1000001u));
            s += ',';
        }
        s += "1],\"metallicFactor\":";
        put_fixed6(s, static_cast<int64_t>(rng.next() % 1000001u));
        s += ",\"roughnessFactor\":";
        put_fixed6(s, static_cast<int64_t>(rng.next() % 1000001u));
        s += "},\"doubleSided\":true}";
    }
    s += "],\"nodes\":[";
    for (uint32_t i = 0; i < c.nodes; ++i) {
        if (i) s += ',';
        s += "{\"name\":\"node_";
        put_uint(s, i);
        s += '"';
        if (i < c.meshes) {
            s += ",\"mesh\":";
            put_uint(s, i);
        }
        const uint64_t first_child = 4ull * i + 1;
        if (first_child < c.nodes) {
            s += ",\"children\":[";
            for (uint64_t ch = first_child; ch < first_child + 4 && ch < c.nodes; ++ch) {
                if (ch != first_child) s += ',';
                put_uint(s, ch);
            }
            s += ']';
        }
        s += ",\"translation\":[";
        for (int k = 0; k < 3; ++k) {
            if (k) s += ',';
            put_fixed6(s, rng.fixed6(100));
        }
        s += "],\"rotation\":[";
        for (int k = 0; k < 4; ++k) {
            if (k) s += ',';
            put_fixed6(s, rng.fixed6(1));
        }
        s += "],\"scale\":[";
        const int64_t sc = 500000 + rng.next() % 2000000u;
        for (int k = 0; k < 3; ++k) {
            if (k) s += ',';
            put_fixed6(s, sc);
        }
        s += "]}";
    }
    s += "]}";
    return s;
}

// ---- GLB with a large BIN chunk ----------------------------------------------

inline void put_u32le(std::vector<uint8_t>& img, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        img[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One buffer filling the BIN chunk, one buffer view over all of it. *bin_at
// receives the offset of the first BIN byte in the image.
inline std::vector<uint8_t> generate_glb(uint64_t bin_size, size_t* bin_at) {
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" +
        std::to_string(bin_size) +
        "}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":" + std::to_string(bin_size) + "}]}";
    while (json.size() % 4)
        json += ' ';
    const uint64_t bin_padded = (bin_size + 3) & ~uint64_t(3);
    std::vector<uint8_t> img(12 + 8 + json.size() + 8 + bin_padded, 0);
    put_u32le(img, 0, 0x46546C67u); // "glTF"
    put_u32le(img, 4, 2);
    put_u32le(img, 8, static_cast<uint32_t>(img.size()));
    put_u32le(img, 12, static_cast<uint32_t>(json.size()));
    put_u32le(img, 16, 0x4E4F534Au); // "JSON"
    std::memcpy(&img[20], json.data(), json.size());
    const size_t chunk = 20 + json.size();
    put_u32le(img, chunk, static_cast<uint32_t>(bin_padded));
    put_u32le(img, chunk + 4, 0x004E4942u); // "BIN\0"
    *bin_at = chunk + 8;
    Rng rng(7);
    uint8_t* p = &img[*bin_at];
    for (uint64_t i = 0; i + 4 <= bin_size; i += 4) {
        const uint32_t r = rng.next();
        std::memcpy(p + i, &r, 4);
    }
    return img;
}

// ---- a buffer held in one base64 data URI ------------------------------------

// base64_chars must be a multiple of 4; the decoded size is 3/4 of it.
inline std::string generate_data_uri_document(size_t base64_chars, uint64_t* decoded) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    *decoded = base64_chars / 4 * 3;
    std::string s = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" +
                    std::to_string(*decoded) + ",\"uri\":\"data:application/octet-stream;base64,";
    s.reserve(s.size() + base64_chars + 64);
    Rng rng(3);
    // Every 6-bit group is a random alphabet index: a valid encoding of random bytes.
    for (size_t i = 0; i < base64_chars; i += 4) {
        const uint32_t r = rng.next();
        s += alphabet[r & 63];
        s += alphabet[(r >> 6) & 63];
        s += alphabet[(r >> 12) & 63];
        s += alphabet[(r >> 18) & 63];
    }
    s += "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":" + std::to_string(*decoded) + "}]}";
    return s;
}

// ---- files, the corpus ---------------------------------------------------------

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline fs::path corpus_dir() {
    return fs::path(QEL_CORPUS_DIR) / "samples";
}

// Every .gltf and .glb under the corpus, sorted; empty when the corpus is absent.
inline std::vector<fs::path> corpus_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(corpus_dir(), ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(corpus_dir(), ec)) {
        const auto ext = e.path().extension();
        if (ext == ".gltf" || ext == ".glb") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A private directory under TMPDIR (or /tmp), removed with everything in it on exit.
struct TempDir {
    fs::path path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qel_bench_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// ---- parsing helpers -------------------------------------------------------------

// Budgets that admit the 16x document: the default 1 GiB is a safety limit, not a
// benchmark parameter.
inline qel_parse_options roomy_options() {
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.memory.memory_budget = 64ull << 30;
    return o;
}

inline const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A failed parse makes every figure meaningless: say why and stop.
inline void check_parse(qel_error_code rc, qel_error_stack* es, const std::string& what) {
    if (rc == QEL_OK) return;
    std::fprintf(stderr, "qel bench: %s failed with code %d\n", what.c_str(), static_cast<int>(rc));
    for (uint32_t i = 0; es && i < qel_errors_count(es) && i < 8; ++i) {
        const qel_error_entry* e = qel_errors_get(es, i);
        std::fprintf(stderr, "  %s (%s)\n", e->message ? e->message : "",
                     e->json_path ? e->json_path : "-");
    }
    std::exit(2);
}

// Counting allocator for the model's arena: how many bytes it holds at most.
struct ArenaMeter {
    uint64_t held = 0;
    uint64_t peak = 0;
    static void* alloc(size_t size, void* ud) {
        auto* m = static_cast<ArenaMeter*>(ud);
        m->held += size;
        if (m->held > m->peak) m->peak = m->held;
        return std::malloc(size);
    }
    static void* realloc_fn(void*, size_t, size_t, void*) { return nullptr; }
    static void free_fn(void* p, size_t size, void* ud) {
        static_cast<ArenaMeter*>(ud)->held -= size;
        std::free(p);
    }
    void install(qel_parse_options* o) {
        o->memory.allocator.alloc = &alloc;
        o->memory.allocator.realloc = &realloc_fn;
        o->memory.allocator.free = &free_fn;
        o->memory.allocator.user_data = this;
    }
};

// ---- peak resident memory in a child process -------------------------------------

inline uint64_t status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtoull(line.c_str() + n + 1, nullptr, 10);
    return 0;
}

// Runs fn() in a forked child and returns the growth of its peak resident set over
// its resident set just before the call, in bytes (VmHWM reset through clear_refs;
// without the reset the child's high-water mark starts at its size at fork, which
// gives the same delta). fn may put two extra figures into out[0..1]. Returns
// false when the child could not run.
template <typename Fn> bool peak_rss_delta(Fn fn, uint64_t* delta, uint64_t out[2]) {
    std::fflush(stdout);
    std::fflush(stderr);
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fd[0]);
        malloc_trim(0); // free heap pages inherited from the parent would hide growth
        uint64_t res[3] = {0, 0, 0};
        const uint64_t before = status_kb("VmRSS");
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        fn(&res[1]);
        const uint64_t hwm = status_kb("VmHWM");
        res[0] = hwm > before ? (hwm - before) * 1024 : 0;
        ssize_t w = write(fd[1], res, sizeof res);
        _exit(w == static_cast<ssize_t>(sizeof res) ? 0 : 1);
    }
    close(fd[1]);
    uint64_t res[3] = {0, 0, 0};
    const ssize_t r = read(fd[0], res, sizeof res);
    close(fd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (r != static_cast<ssize_t>(sizeof res) || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return false;
    *delta = res[0];
    out[0] = res[1];
    out[1] = res[2];
    return true;
}

// ---- medians and ratios ------------------------------------------------------------

// Keeps each benchmark's per-repetition times (per iteration) so that the end of
// the run can print median ratios between pairs measured in this process. Single-
// threaded figures use the thread's CPU time (user and system, so page faults
// count): on a shared machine wall time mostly measures the other load. Thread
// scaling needs wall time.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal: the output is often kept in a file.
    explicit RatioReporter(bool wall_time = false)
        : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular), wall_time_(wall_time) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                const double unit = unit_seconds(r.time_unit);
                times_[key(r)].push_back(
                    (wall_time_ ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) * unit);
                // With threads: the CPU time of all threads per iteration.
                cpu_[key(r)].push_back(r.GetAdjustedCPUTime() * unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    static std::string key(const Run& r) {
        std::string k = r.run_name.function_name;
        if (r.threads > 1 || !r.run_name.threads.empty())
            k += "/threads:" + std::to_string(r.threads);
        return k;
    }

    // Median seconds per iteration, or a negative value when the benchmark did not run.
    double median(const std::string& name) const { return median_of(times_, name); }
    // The same in CPU time whatever the clock chosen.
    double median_cpu(const std::string& name) const { return median_of(cpu_, name); }

  private:
    using Times = std::map<std::string, std::vector<double>>;
    static double median_of(const Times& t, const std::string& name) {
        auto it = t.find(name);
        if (it == t.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static double unit_seconds(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1.0;
        }
    }
    bool wall_time_;
    Times times_, cpu_;
};

// Takes "--name=value" out of argv (before benchmark::Initialize sees it).
inline std::string take_flag(int* argc, char** argv, const std::string& name,
                             const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    std::string value = fallback;
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            value = argv[i] + prefix.size();
        else
            argv[out++] = argv[i];
    }
    *argc = out;
    return value;
}

// "1,4,16" -> {1, 4, 16}.
inline std::vector<double> parse_scales(const std::string& list) {
    std::vector<double> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

inline std::string scale_name(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "x%g", s);
    return buf;
}

} // namespace qel_bench
