// Whole-document parsing: the sample corpus through qel_parse_file, a generated
// JSON-heavy document at three sizes (linearity), a GLB with a 200 MB BIN chunk copied
// and borrowed against a plain memcpy, and a 50 MB base64 data URI.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "io_bench_doc.h"
#include "qeljson.h"

using namespace qel_bench;

namespace {

// Arena accounting through the caller allocator: the largest total held at once.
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

double max_rss_mb() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

std::vector<std::string> corpus_files(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string sub = dir + "/" + e->d_name;
        if (DIR* s = opendir(sub.c_str())) {
            while (dirent* f = readdir(s)) {
                std::string n = f->d_name;
                if (n.size() > 5 &&
                    (n.rfind(".gltf") == n.size() - 5 || n.rfind(".glb") == n.size() - 4))
                    out.push_back(sub + "/" + n);
            }
            closedir(s);
        }
    }
    closedir(d);
    return out;
}

uint64_t file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

void bench_corpus(const char* corpus) {
    std::string dir = std::string(corpus) + "/samples";
    auto files = corpus_files(dir);
    if (files.empty()) {
        std::printf("corpus: no samples under %s, skipped\n", dir.c_str());
        return;
    }
    uint64_t total_bytes = 0;
    double total_time = 0;
    for (const auto& path : files) {
        uint64_t size = file_size(path);
        double t = best_of(5, [&] {
            qel_model m;
            if (qel_parse_file(&m, nullptr, path.c_str(), static_cast<uint32_t>(path.size()),
                               nullptr) != QEL_OK)
                std::printf("  FAILED %s\n", path.c_str());
            qel_model_free(&m);
        });
        total_bytes += size;
        total_time += t;
    }
    std::printf("corpus: %zu samples, %.1f MB of JSON documents (plus their buffers) in %.3f s: "
                "%.0f MB/s\n",
                files.size(), total_bytes / 1e6, total_time, total_bytes / 1e6 / total_time);
}

double bench_generated() {
    const double scales[] = {1.0 / 16, 1.0 / 4, 1.0};
    double per_mb[3] = {0, 0, 0};
    double time_1x = 0;
    for (int i = 0; i < 3; ++i) {
        std::string doc = generate_document(scales[i]);
        qel_parse_options o = roomy_options();
        ArenaMeter meter;
        meter.install(&o);
        double t = best_of(3, [&] {
            qel_model m;
            qel_error_code rc = qel_parse(&m, nullptr, bytes(doc), doc.size(), nullptr, 0, &o);
            if (rc != QEL_OK) std::printf("  parse failed: %d\n", rc);
            qel_model_free(&m);
        });
        // The JSON tree alone, measured as the heap growth of reading the same text.
        size_t before = mallinfo2().uordblks;
        qeljson_value tree;
        qeljson_parse_n(doc.data(), doc.size(), 512, &tree, nullptr);
        double tree_mb = (mallinfo2().uordblks - before) / 1e6;
        qeljson_value_free(&tree);
        per_mb[i] = t / (doc.size() / 1e6);
        if (i == 2) time_1x = t;
        std::printf("generated x%-5g %7.1f MB: %.3f s, %.0f MB/s; peak memory: tree %.0f MB + "
                    "arena %.0f MB "
                    "(%.1fx the text); max RSS %.0f MB\n",
                    scales[i] * 16, doc.size() / 1e6, t, doc.size() / 1e6 / t, tree_mb,
                    meter.peak / 1e6, (tree_mb + meter.peak / 1e6) / (doc.size() / 1e6),
                    max_rss_mb());
    }
    std::printf(
        "generated linearity (time per MB relative to the smallest): x1 1.00, x4 %.2f, x16 %.2f\n",
        per_mb[1] / per_mb[0], per_mb[2] / per_mb[0]);
    return time_1x;
}

void bench_glb() {
    const uint64_t bin_size = 200ull << 20;
    std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                       std::to_string(bin_size) + "}]}";
    while (json.size() % 4)
        json += ' ';
    std::vector<uint8_t> img(12 + 8 + json.size() + 8 + bin_size);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&img[at], &v, 4); };
    put(0, 0x46546C67u);
    put(4, 2);
    put(8, static_cast<uint32_t>(img.size()));
    put(12, static_cast<uint32_t>(json.size()));
    put(16, 0x4E4F534Au);
    std::memcpy(&img[20], json.data(), json.size());
    size_t bin_at = 20 + json.size();
    put(bin_at, static_cast<uint32_t>(bin_size));
    put(bin_at + 4, 0x004E4942u);
    for (uint64_t i = 0; i < bin_size; ++i)
        img[bin_at + 8 + i] = static_cast<uint8_t>(i * 131);

    double t_memcpy = best_of(5, [&] {
        uint8_t* dst = static_cast<uint8_t*>(std::malloc(bin_size));
        std::memcpy(dst, &img[bin_at + 8], bin_size);
        volatile uint8_t sink = dst[bin_size - 1];
        (void)sink;
        std::free(dst);
    });
    auto parse = [&](int borrow) {
        qel_parse_options o;
        qel_parse_options_init(&o);
        o.borrow_input_buffers = borrow;
        return best_of(5, [&] {
            qel_model m;
            if (qel_parse_glb(&m, nullptr, img.data(), img.size(), nullptr, 0, &o) != QEL_OK)
                std::printf("  GLB parse failed\n");
            qel_model_free(&m);
        });
    };
    double t_copy = parse(0);
    double t_borrow = parse(1);
    const double gb = bin_size / 1e9;
    std::printf("GLB 200 MB BIN: memcpy into a fresh block %.1f GB/s; copied %.1f GB/s (%.2fx "
                "memcpy time); "
                "borrowed %.6f s (%.4fx memcpy time)\n",
                gb / t_memcpy, gb / t_copy, t_copy / t_memcpy, t_borrow, t_borrow / t_memcpy);
}

void bench_base64() {
    const size_t text_len = 50u << 20; // characters of base64
    const size_t decoded = text_len / 4 * 3;
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string doc = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                      std::to_string(decoded) + R"(,"uri":"data:application/octet-stream;base64,)";
    doc.reserve(doc.size() + text_len + 8);
    for (size_t i = 0; i < text_len; ++i)
        doc += alphabet[(i * 7 + (i >> 5)) & 63];
    doc += "\"}]}";
    qel_parse_options o = roomy_options();
    double t = best_of(3, [&] {
        qel_model m;
        if (qel_parse(&m, nullptr, bytes(doc), doc.size(), nullptr, 0, &o) != QEL_OK)
            std::printf("  base64 parse failed\n");
        qel_model_free(&m);
    });
    // Reference: the JSON reading alone, the same document without the data URI payload
    // being decoded (the buffer has no URI), but with the string still in the text.
    std::string plain = doc;
    plain.replace(plain.find("\"uri\""), 5, "\"urx\"");
    double t_json = best_of(3, [&] {
        qel_model m;
        qel_parse(&m, nullptr, bytes(plain), plain.size(), nullptr, 0, &o);
        qel_model_free(&m);
    });
    std::printf("base64 data URI, 50 MB of text: whole parse %.2f GB/s decoded; "
                "decoding alone (parse minus JSON) %.2f GB/s\n",
                decoded / 1e9 / t, t > t_json ? decoded / 1e9 / (t - t_json) : 0.0);
}

} // namespace

// The sample corpus: first argument, else the build's setting, else the default place.
#ifndef QEL_CORPUS_DIR
#define QEL_CORPUS_DIR "../shared/corpus"
#endif

int main(int argc, char** argv) {
    const char* corpus = argc > 1 ? argv[1] : QEL_CORPUS_DIR;
    bench_corpus(corpus);
    bench_generated();
    bench_glb();
    bench_base64();
    return 0;
}
