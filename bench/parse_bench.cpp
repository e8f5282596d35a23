// Whole-document parsing, each figure against a baseline measured in the same run:
// - every corpus sample through qel_parse_file vs RapidJSON's DOM parse of its text;
// - the generated JSON-heavy document (gen_docs.h) at 1x, 4x and 16x through
//   qel_parse_file and qel_parse vs RapidJSON, to show MB/s and linearity;
// - qel_parse_glb on a 200 MiB BIN chunk, copied and borrowed, vs a plain memcpy;
// - a document whose buffer is a 50 MiB base64 data URI (GB/s of decoded bytes);
// - peak memory: the arena's peak through a counting allocator, and the peak
//   resident set growth of the whole parse measured in a forked child.
// The summary at the end prints medians over the repetitions as ratios.
//
//   parse_bench [--qel_scales=1,4,16] [--qel_reps=5] [--qel_big_reps=3] [--qel_warm_heap=1]
//               [benchmark flags]
// --qel_warm_heap=1 keeps glibc from mapping and unmapping large blocks, so that
// repeated parses reuse pages already faulted in: on a VM a fresh page costs
// more than copying it, and this separates the library's work from that cost.
#include <rapidjson/document.h>

#include <climits>
#include <cmath>

#include "gen_docs.h"
#include "qeljson.h"

using namespace qel_bench;

namespace {

// ---- the generated document at the scale being measured -------------------------

// Only one scale is held at a time (the 16x text is about 830 MB); benchmarks of one
// scale are registered together, so each scale is generated once.
struct GeneratedDoc {
    // No document exists yet at -1, so the first call of generated() with a positive scale takes
    // the building branch.
    double scale = -1;
    std::string text;
    fs::path file;
};

// The directory is made on the first call, so a run whose filter leaves out the generated
// documents never creates it.
TempDir& temp_dir() {
    static TempDir d;
    return d;
}

// Returns the single shared document, rebuilt when the scale changes. A reference from an earlier
// call then shows the new scale's text and file, so a caller must finish with one scale before
// asking for another.
GeneratedDoc& generated(double scale) {
    static GeneratedDoc doc;
    if (doc.scale != scale) {
        // The old text is dropped before the new one is generated, since assigning over it would
        // keep both in memory while generate_document runs.
        doc.text.clear();
        doc.text.shrink_to_fit();
        std::error_code ec;
        // The path is empty on the first call. Later the previous scale's file is deleted, so the
        // directory holds one generated document at a time; an error from the removal is ignored.
        if (!doc.file.empty()) fs::remove(doc.file, ec);
        doc.text = generate_document(scale);
        doc.file = temp_dir().path / ("generated_" + scale_name(scale) + ".gltf");
        write_file(doc.file, doc.text);
        // Recorded last, once text and file both belong to this scale.
        doc.scale = scale;
    }
    return doc;
}

// ---- memory figures, filled in once per scale --------------------------------------

struct MemoryFigures {
    double doc_bytes = 0;
    uint64_t whole = 0;     // peak RSS growth of qel_parse_file
    uint64_t arena = 0;     // arena peak (counting allocator)
    uint64_t tree = 0;      // peak RSS growth of qeljson_parse_n (public tree)
    uint64_t rapidjson = 0; // peak RSS growth of RapidJSON's DOM parse
    // Set only when all three measurements succeeded; print_summary leaves out the memory line
    // otherwise.
    bool ok = false;
};
// Keyed by scale_name, the same string that forms the middle part of the generated benchmarks'
// names.
std::map<std::string, MemoryFigures> g_memory;

// Fills the figures of one scale from three separate measurements, so that the peak of one parser
// cannot hide that of the next. The text is already in memory before each of them, which is why
// growth is recorded and not the absolute peak.
void measure_memory(double scale) {
    MemoryFigures& m = g_memory[scale_name(scale)];
    // The benchmark library calls the benchmark function again for each repetition, so finished
    // figures are kept. After a failed attempt ok is still false and the next call measures again.
    if (m.ok) return;
    GeneratedDoc& doc = generated(scale);
    m.doc_bytes = static_cast<double>(doc.text.size());
    const std::string path = doc.file.string();
    uint64_t extra[2] = {0, 0};
    bool ok = peak_rss_delta(
        [&](uint64_t* out) {
            // The meter is installed in the options before the parse, so that the arena's requests
            // go through it, and it is declared before the model so that it is still alive when
            // qel_model_free gives the blocks back.
            ArenaMeter meter;
            qel_parse_options o = roomy_options();
            meter.install(&o);
            qel_model model;
            qel_error_stack es;
            qel_error_stack_init(&es);
            check_parse(
                qel_parse_file(&model, &es, path.c_str(), static_cast<uint32_t>(path.size()), &o),
                &es, "qel_parse_file " + path);
            // The arena peak lives in the measured process; out[0] is how it reaches the caller,
            // where it arrives as extra[0].
            out[0] = meter.peak;
            qel_model_free(&model);
            qel_error_stack_free(&es);
        },
        &m.whole, extra);
    // Taken out now because the next two measurements are handed the same extra array.
    m.arena = extra[0];
    // The && skips the remaining measurements once one has failed. The text comes from memory here
    // and in the RapidJSON case, so these two figures hold no file read, unlike the first.
    ok = ok && peak_rss_delta(
                   [&](uint64_t*) {
                       qeljson_value v;
                       if (!qeljson_parse_n(doc.text.data(), doc.text.size(), 512, &v, nullptr))
                           std::exit(3);
                       qeljson_value_free(&v);
                   },
                   &m.tree, extra);
    ok = ok && peak_rss_delta(
                   [&](uint64_t*) {
                       rapidjson::Document d;
                       d.Parse(doc.text.data(), doc.text.size());
                       if (d.HasParseError()) std::exit(3);
                   },
                   &m.rapidjson, extra);
    m.ok = ok;
}

// ---- benchmark bodies --------------------------------------------------------------

void parse_file_once(const std::string& path, const qel_parse_options* o) {
    // Model and error stack are created and freed within the call, so a timed iteration includes
    // releasing the result, just as rapidjson_once includes destroying its DOM. check_parse needs
    // the stack's messages and so runs before the stack is freed.
    qel_model model;
    qel_error_stack es;
    qel_error_stack_init(&es);
    check_parse(qel_parse_file(&model, &es, path.c_str(), static_cast<uint32_t>(path.size()), o),
                &es, "qel_parse_file " + path);
    qel_model_free(&model);
    qel_error_stack_free(&es);
}

// Parses from a const text, not in place, so repeated iterations see the same input. The DOM is
// destroyed on return and its release is part of the time. A rejected document ends the whole
// program, because a ratio against a failed parse would mean nothing.
void rapidjson_once(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) {
        std::fprintf(stderr, "qel bench: RapidJSON rejected a document\n");
        std::exit(2);
    }
    // Using a value from the DOM keeps the parse from being optimized away. MemberCount requires
    // the root to be a JSON object, which a glTF document's root is.
    benchmark::DoNotOptimize(d.MemberCount());
}

struct CorpusSample {
    std::string name, path, text;
    std::vector<fs::path> buffers; // the .bin files beside the document
};
// Filled by main before any benchmark is registered. The benchmarks refer to samples by index, so
// the order must not change after that.
std::vector<CorpusSample> g_corpus;
// Sum of the document sizes only; the .bin files are not counted, so the rates of the three
// whole-corpus benchmarks share one denominator even where buffers are read too.
uint64_t g_corpus_bytes = 0;

void BM_CorpusFile(benchmark::State& state, size_t which) {
    const qel_parse_options o = roomy_options();
    for (auto _ : state)
        parse_file_once(g_corpus[which].path, &o);
    // The rate counts the document's own bytes, although the parse may also load buffers from
    // other files.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus[which].text.size()));
}

void BM_CorpusRapidjson(benchmark::State& state, size_t which) {
    for (auto _ : state)
        rapidjson_once(g_corpus[which].text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus[which].text.size()));
}

// One iteration is a pass over the whole corpus, so its time is dominated by the large samples,
// whereas the per-sample median in the summary weighs each sample equally.
void BM_CorpusAllFile(benchmark::State& state) {
    const qel_parse_options o = roomy_options();
    for (auto _ : state)
        for (const auto& s : g_corpus)
            parse_file_once(s.path, &o);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus_bytes));
}

void BM_CorpusAllRapidjson(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& s : g_corpus)
            rapidjson_once(s.text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus_bytes));
}

// A fairer end-to-end baseline for qel_parse_file, which also loads the buffers:
// read the document and the .bin files beside it, then RapidJSON's DOM parse.
void BM_CorpusAllRapidjsonFiles(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& s : g_corpus) {
            // Read again inside the timed loop, instead of using s.text, so that the baseline pays
            // for the file access as qel_parse_file does.
            std::string text = read_file(s.path);
            rapidjson_once(text);
            for (const auto& b : s.buffers)
                benchmark::DoNotOptimize(read_file(b).size());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_corpus_bytes));
}

void BM_GeneratedFile(benchmark::State& state, double scale) {
    // Generation and the memory measurement happen before the loop; only the loop over state is
    // timed.
    GeneratedDoc& doc = generated(scale);
    measure_memory(scale); // before the timed loop; once per scale
    const qel_parse_options o = roomy_options();
    const std::string path = doc.file.string();
    for (auto _ : state)
        parse_file_once(path, &o);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// The memory in question is where the input lies: this times qel_parse on the text already held by
// generated(), without a file read. It is registered as generated/<scale>/qel_parse.
void BM_GeneratedMemory(benchmark::State& state, double scale) {
    GeneratedDoc& doc = generated(scale);
    const qel_parse_options o = roomy_options();
    for (auto _ : state) {
        qel_model model;
        qel_error_stack es;
        qel_error_stack_init(&es);
        check_parse(qel_parse(&model, &es, bytes_of(doc.text), doc.text.size(), nullptr, 0, &o),
                    &es, "qel_parse of the generated document");
        qel_model_free(&model);
        qel_error_stack_free(&es);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void BM_GeneratedRapidjson(benchmark::State& state, double scale) {
    GeneratedDoc& doc = generated(scale);
    for (auto _ : state)
        rapidjson_once(doc.text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

// ---- GLB -----------------------------------------------------------------------------

const uint64_t kBigBin = 200ull << 20;
// A second size for the borrowed parse. It is a hundredth of kBigBin, so a time ratio near 1
// between the two means the cost does not depend on the chunk's size, while a ratio near 100 would
// mean the bytes are being walked.
const uint64_t kSmallBin = 2ull << 20;

struct GlbImage {
    std::vector<uint8_t> img;
    // Offset of the first BIN byte within img, set by generate_glb. The memcpy baselines copy from
    // there, and the borrow check compares against that address.
    size_t bin_at = 0;
    uint64_t bin_size = 0;
};

// Builds the image on the first request for a size and keeps it until the program ends. A std::map
// does not move its elements on insertion, so references handed out earlier stay valid when
// another size is added.
GlbImage& glb(uint64_t bin_size) {
    static std::map<uint64_t, GlbImage> images;
    GlbImage& g = images[bin_size];
    if (g.img.empty()) {
        g.img = generate_glb(bin_size, &g.bin_at);
        g.bin_size = bin_size;
    }
    return g;
}

// The reference for a copied BIN chunk: a fresh block of the same size, filled
// with memcpy and released, as the arena has to do.
void BM_MemcpyFresh(benchmark::State& state) {
    GlbImage& g = glb(kBigBin);
    for (auto _ : state) {
        // A new block each iteration, so the cost of touching newly mapped pages is included. With
        // --qel_warm_heap=1 the heap can hand back the same, already mapped pages, and this figure
        // moves towards the warm one.
        auto* dst = static_cast<uint8_t*>(std::malloc(g.bin_size));
        std::memcpy(dst, &g.img[g.bin_at], g.bin_size);
        // The block is freed without being read; these two calls keep the compiler from dropping
        // the copy.
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        std::free(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bin_size));
}

// memcpy into a block whose pages are already mapped: the copy alone.
void BM_MemcpyWarm(benchmark::State& state) {
    GlbImage& g = glb(kBigBin);
    // Filling with 1 writes to the whole block, so its pages are mapped before the timing starts.
    std::vector<uint8_t> dst(g.bin_size, 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), &g.img[g.bin_at], g.bin_size);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bin_size));
}

void BM_Glb(benchmark::State& state, uint64_t bin_size, int borrow) {
    GlbImage& g = glb(bin_size);
    qel_parse_options o = roomy_options();
    // A borrowed buffer points into g.img, so the image has to outlive the model; glb() keeps it
    // for the whole run.
    o.borrow_input_buffers = borrow;
    for (auto _ : state) {
        qel_model model;
        qel_error_stack es;
        qel_error_stack_init(&es);
        check_parse(qel_parse_glb(&model, &es, g.img.data(), g.img.size(), nullptr, 0, &o), &es,
                    "qel_parse_glb");
        if (model.buffers_count != 1 || model.buffers[0].data.count != bin_size) {
            std::fprintf(stderr, "qel bench: GLB buffer not loaded\n");
            std::exit(2);
        }
        // The address check shows that the parse made no copy; the size check above would pass for
        // a copied buffer as well.
        if (borrow && model.buffers[0].data.data != &g.img[g.bin_at]) {
            std::fprintf(stderr, "qel bench: borrowed buffer does not point into the image\n");
            std::exit(2);
        }
        qel_model_free(&model);
        qel_error_stack_free(&es);
    }
    // In the borrowed case these bytes were not copied, so the reported rate is the chunk's size
    // over the parse time, not a throughput of moved data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bin_size));
}

// ---- data URI -------------------------------------------------------------------------

const size_t kDataUriChars = 50u << 20; // 50 MiB of base64 text: 37.5 MiB decoded

struct DataUriDoc {
    std::string text, no_uri;
    uint64_t decoded = 0;
};

DataUriDoc& data_uri_doc() {
    static DataUriDoc d;
    if (d.text.empty()) {
        // The generator reports the decoded size through the pointer. Four base64 characters hold
        // three bytes: 52428800 characters / 4 * 3 = 39321600 bytes.
        d.text = generate_data_uri_document(kDataUriChars, &d.decoded);
        // The same text with the member renamed: the reader still scans and keeps the
        // 50 MiB string, but no buffer is decoded from it.
        d.no_uri = d.text;
        // Both names are 5 characters with their quotes, so the text keeps its length and the two
        // variants parse the same number of bytes. Only the first occurrence is changed, and the
        // text must contain one: replace throws when find returns npos.
        d.no_uri.replace(d.no_uri.find("\"uri\""), 5, "\"urx\"");
    }
    return d;
}

void BM_DataUri(benchmark::State& state, int decode) {
    DataUriDoc& d = data_uri_doc();
    const std::string& text = decode ? d.text : d.no_uri;
    const qel_parse_options o = roomy_options();
    for (auto _ : state) {
        qel_model model;
        qel_error_stack es;
        qel_error_stack_init(&es);
        check_parse(qel_parse(&model, &es, bytes_of(text), text.size(), nullptr, 0, &o), &es,
                    "qel_parse of the data-URI document");
        // Checked only when decoding, as the renamed document gives its buffer no data to compare.
        if (decode && (model.buffers_count != 1 || model.buffers[0].data.count != d.decoded)) {
            std::fprintf(stderr, "qel bench: data URI not decoded\n");
            std::exit(2);
        }
        qel_model_free(&model);
        qel_error_stack_free(&es);
    }
    // Both variants divide the same decoded size by their time, so their rates can be compared,
    // though the second one decodes nothing.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.decoded));
}

// ---- summary -------------------------------------------------------------------------

void print_summary(const RatioReporter& r, const std::vector<double>& scales) {
    // Time of a over time of b, so 30 ms against 20 ms gives 1.50. A benchmark without a positive
    // median, for example one excluded by a filter, gives NAN instead of a division by zero. The
    // names passed here must match those registered in main exactly.
    auto ratio = [&](const std::string& a, const std::string& b) {
        const double ta = r.median(a), tb = r.median(b);
        return ta > 0 && tb > 0 ? ta / tb : NAN;
    };
    std::printf("\n==== summary (medians of the repetitions, CPU time; ratios are time / "
                "baseline time)\n");
    if (!g_corpus.empty()) {
        std::vector<double> per;
        for (const auto& s : g_corpus) {
            const double q = ratio("corpus/qel_parse_file/" + s.name, "corpus/rapidjson/" + s.name);
            // NAN values must stay out of the vector: they compare false with everything, and
            // std::sort needs a consistent order.
            if (!std::isnan(q)) per.push_back(q);
        }
        // Sorting gives the minimum at the front, the maximum at the back and the median in the
        // middle. For an even count, per[size / 2] is the upper of the two middle values: index 2
        // of 4.
        std::sort(per.begin(), per.end());
        const double all = r.median("corpus_all/qel_parse_file");
        if (all > 0)
            std::printf(
                "corpus: %zu samples, %.2f MB of JSON, all loaded in one process: qel_parse_file "
                "%.2f ms, %.0f MB/s of JSON (buffers loaded too)\n"
                "  qel_parse_file / RapidJSON DOM of the texts: whole corpus %.2fx\n"
                "  qel_parse_file / (reading the same files + RapidJSON DOM): whole corpus %.2fx\n",
                g_corpus.size(), g_corpus_bytes / 1e6, all * 1e3, g_corpus_bytes / 1e6 / all,
                ratio("corpus_all/qel_parse_file", "corpus_all/rapidjson"),
                ratio("corpus_all/qel_parse_file", "corpus_all/rapidjson_and_files"));
        // Without a filter every sample also runs on its own.
        if (!per.empty())
            std::printf("  per sample, qel_parse_file / RapidJSON DOM: median %.2fx (min %.2fx, "
                        "max %.2fx)\n",
                        per[per.size() / 2], per.front(), per.back());
    } else {
        std::printf("corpus: absent (%s), skipped\n", corpus_dir().string().c_str());
    }
    double per_mb_1 = 0;
    for (double s : scales) {
        const std::string x = scale_name(s);
        // Indexing creates an entry of zeros for a scale that was not measured. BM_GeneratedFile
        // calls measure_memory, so a scale that gets past the tf check below has its document size
        // filled in.
        const MemoryFigures& m = g_memory[x];
        const double mb = m.doc_bytes / 1e6;
        const double tf = r.median("generated/" + x + "/qel_parse_file");
        const double tm = r.median("generated/" + x + "/qel_parse");
        const double tr = r.median("generated/" + x + "/rapidjson_dom");
        if (tf <= 0) continue;
        // The first scale that reaches this line becomes the reference for linearity and shows
        // 1.00x itself. With 50 MB in 0.25 s the reference is 0.005 s per MB; a later 200 MB in
        // 1.2 s takes 0.006 and shows 1.20x.
        if (per_mb_1 == 0) per_mb_1 = tf / mb;
        std::printf(
            "generated %s (%.1f MB): qel_parse_file %.0f MB/s, qel_parse %.0f MB/s, RapidJSON "
            "%.0f MB/s; qel_parse_file / RapidJSON %.2fx, qel_parse / RapidJSON %.2fx; time "
            "per MB vs %s %.2fx\n",
            x.c_str(), mb, mb / tf, mb / tm, mb / tr, tf / tr, tm / tr,
            scale_name(scales.front()).c_str(), tf / mb / per_mb_1);
        if (m.ok)
            std::printf(
                "  memory %s: whole qel_parse_file peak RSS +%.0f MB (%.2fx the document); "
                "arena peak %.0f MB (%.2fx); public JSON tree +%.0f MB (%.2fx); RapidJSON DOM "
                "+%.0f MB (%.2fx)\n",
                x.c_str(), m.whole / 1e6, m.whole / m.doc_bytes, m.arena / 1e6,
                m.arena / m.doc_bytes, m.tree / 1e6, m.tree / m.doc_bytes, m.rapidjson / 1e6,
                m.rapidjson / m.doc_bytes);
    }
    // Decimal gigabytes: 200 MiB is 209715200 bytes, or about 0.21 GB, so a copy taking 50 ms
    // shows as 4.19 GB/s.
    const double gb_big = kBigBin / 1e9;
    const double t_fresh = r.median("glb/memcpy_fresh"), t_warm = r.median("glb/memcpy_warm");
    const double t_copy = r.median("glb/qel_parse_glb_copy");
    const double t_borrow = r.median("glb/qel_parse_glb_borrow");
    const double t_borrow_small = r.median("glb_2MiB/qel_parse_glb_borrow");
    if (t_copy > 0)
        std::printf("GLB 200 MiB BIN: memcpy fresh %.2f GB/s, warm %.2f GB/s; copied %.2f GB/s = "
                    "%.2fx memcpy fresh (%.2fx warm); borrowed %.3f ms = %.5fx memcpy fresh; "
                    "borrowed 200 MiB / borrowed 2 MiB %.2fx\n",
                    gb_big / t_fresh, gb_big / t_warm, gb_big / t_copy, t_copy / t_fresh,
                    t_copy / t_warm, t_borrow * 1e3, t_borrow / t_fresh, t_borrow / t_borrow_small);
    const double t_uri = r.median("data_uri/qel_parse");
    const double t_nouri = r.median("data_uri/qel_parse_without_uri");
    if (t_uri > 0) {
        // The document was already built by the benchmark that produced t_uri, so this only looks
        // up its size. If the full parse takes 60 ms and the renamed one 20 ms, 0.0393 GB gives
        // 0.66 GB/s end to end and 0.98 GB/s for the decoding share. When the difference is not
        // positive, the share is printed as 0.
        const double gb = data_uri_doc().decoded / 1e9;
        std::printf("data URI (50 MiB base64, %.1f MB decoded): end to end %.2f GB/s decoded; "
                    "the same text without decoding (member renamed) %.0f ms; the decoding share "
                    "(difference) %.2f GB/s\n",
                    gb * 1e3, gb / t_uri, t_nouri * 1e3,
                    t_uri > t_nouri ? gb / (t_uri - t_nouri) : 0.0);
    }
    std::printf("memory method: peak resident set growth (VmHWM after reset via "
                "/proc/self/clear_refs, minus VmRSS before) of one parse in a forked child; "
                "arena peak from a counting qel_allocator\n");
}

} // namespace

int main(int argc, char** argv) {
    // The program's own flags are taken before benchmark::Initialize handles the command line.
    const std::vector<double> scales = parse_scales(take_flag(&argc, argv, "qel_scales", "1,4,16"));
    const int reps = std::atoi(take_flag(&argc, argv, "qel_reps", "5").c_str());
    const int big_reps = std::atoi(take_flag(&argc, argv, "qel_big_reps", "3").c_str());
    // Has to come before the corpus and the documents are loaded, so that their blocks also come
    // from the heap. M_MMAP_MAX 0 stops malloc from using mmap for large blocks, and the high trim
    // threshold keeps freed memory at the top of the heap in the process.
    if (take_flag(&argc, argv, "qel_warm_heap", "0") == "1") {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        std::printf("warm heap: glibc mmap off, trimming off\n");
    }

    for (const auto& p : corpus_files()) {
        // The file's stem becomes part of the benchmark names, and the summary finds the sample's
        // medians by it.
        CorpusSample s{p.stem().string(), p.string(), read_file(p), {}};
        std::error_code ec;
        // A folder that cannot be opened sets ec and yields no entries, leaving the sample without
        // buffers. Every .bin file in the folder is taken, whether or not the document refers to
        // it.
        for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
            if (e.path().extension() == ".bin") s.buffers.push_back(e.path());
        // The size is added before the move, which leaves s.text in an unspecified state.
        g_corpus_bytes += s.text.size();
        g_corpus.push_back(std::move(s));
    }
    if (g_corpus.empty())
        std::printf("corpus absent at %s: corpus benchmarks skipped\n",
                    corpus_dir().string().c_str());
    for (size_t i = 0; i < g_corpus.size(); ++i) {
        const std::string& n = g_corpus[i].name;
        // The length test comes first because size() - 5 is unsigned and would wrap around for a
        // shorter path.
        const bool json = g_corpus[i].path.size() > 5 &&
                          g_corpus[i].path.compare(g_corpus[i].path.size() - 5, 5, ".gltf") == 0;
        benchmark::RegisterBenchmark(("corpus/qel_parse_file/" + n).c_str(), BM_CorpusFile, i)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.05)
            ->Repetitions(reps);
        // A sample without this baseline gets no ratio of its own in the summary.
        if (json)
            benchmark::RegisterBenchmark(("corpus/rapidjson/" + n).c_str(), BM_CorpusRapidjson, i)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.05)
                ->Repetitions(reps);
    }
    if (!g_corpus.empty()) {
        benchmark::RegisterBenchmark("corpus_all/qel_parse_file", BM_CorpusAllFile)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(reps);
        benchmark::RegisterBenchmark("corpus_all/rapidjson", BM_CorpusAllRapidjson)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(reps);
        benchmark::RegisterBenchmark("corpus_all/rapidjson_and_files", BM_CorpusAllRapidjsonFiles)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(reps);
    }
    for (double s : scales) {
        const std::string x = scale_name(s);
        // Scales above 1 take fewer repetitions because their documents are large: with the
        // defaults, 1x runs 5 times and 4x and 16x run 3 times. Each repetition is a single parse.
        const int n = s > 1 ? big_reps : reps;
        benchmark::RegisterBenchmark(("generated/" + x + "/qel_parse_file").c_str(),
                                     BM_GeneratedFile, s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(n);
        benchmark::RegisterBenchmark(("generated/" + x + "/qel_parse").c_str(), BM_GeneratedMemory,
                                     s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(n);
        benchmark::RegisterBenchmark(("generated/" + x + "/rapidjson_dom").c_str(),
                                     BM_GeneratedRapidjson, s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(n);
    }
    benchmark::RegisterBenchmark("glb/memcpy_fresh", BM_MemcpyFresh)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("glb/memcpy_warm", BM_MemcpyWarm)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("glb/qel_parse_glb_copy", BM_Glb, kBigBin, 0)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("glb/qel_parse_glb_borrow", BM_Glb, kBigBin, 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("glb_2MiB/qel_parse_glb_borrow", BM_Glb, kSmallBin, 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("data_uri/qel_parse", BM_DataUri, 1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(reps);
    benchmark::RegisterBenchmark("data_uri/qel_parse_without_uri", BM_DataUri, 0)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(reps);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Runs what the filter selects and passes the results to the reporter, so print_summary can
    // look up medians only after this call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter, scales);
    benchmark::Shutdown();
    return 0;
}
