// Model output of the generated JSON-heavy model (gen_docs.h) at 1x, 4x and 16x:
// qel_write_to_memory as compact JSON, indented JSON and GLB, and the streaming
// writer adding the same elements (compact), each against qel_parse of the same
// document in the same run; and GLB output of a model with one large buffer (32 MiB
// per scale unit, which the parse-time ratio does not describe). The summary prints medians: output
// MB/s, the ratio of each write to the parse time, the compact output size against the input size,
// and the time per output MB against the smallest scale (linearity). RapidJSON's Writer over a DOM
// of the same document is the same-run reference for compact writing.
//
//   write_bench [--qel_scales=1,4,16] [--qel_reps=5] [--qel_big_reps=2] [benchmark flags]
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "gen_docs.h"

using namespace qel_bench;

namespace {

// The document and its parsed model at the scale being measured; one scale at a time.
struct Loaded {
    double scale = -1;
    std::string text;
    qel_model model;
    bool parsed = false;
    rapidjson::Document dom; // the same text as a RapidJSON DOM, for its writer
};

Loaded& loaded(double scale) {
    static Loaded l;
    if (l.scale != scale) {
        if (l.parsed) qel_model_free(&l.model);
        l.parsed = false;
        l.text = generate_document(scale);
        const qel_parse_options o = roomy_options();
        qel_error_stack es;
        qel_error_stack_init(&es);
        check_parse(qel_parse(&l.model, &es, bytes_of(l.text), l.text.size(), nullptr, 0, &o), &es,
                    "qel_parse of the generated document");
        qel_error_stack_free(&es);
        l.dom.Parse(l.text.data(), l.text.size());
        if (l.dom.HasParseError()) std::exit(2);
        l.parsed = true;
        l.scale = scale;
    }
    return l;
}

std::map<std::string, uint64_t> g_out_bytes; // output size per benchmark name
std::map<std::string, uint64_t> g_in_bytes;  // document size per scale name

void BM_Parse(benchmark::State& state, double scale) {
    Loaded& l = loaded(scale);
    g_in_bytes[scale_name(scale)] = l.text.size();
    const qel_parse_options o = roomy_options();
    for (auto _ : state) {
        qel_model m;
        check_parse(qel_parse(&m, nullptr, bytes_of(l.text), l.text.size(), nullptr, 0, &o),
                    nullptr, "qel_parse of the generated document");
        qel_model_free(&m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.text.size()));
}

void fail(const char* what) {
    std::fprintf(stderr, "qel bench: %s failed\n", what);
    std::exit(2);
}

void BM_Write(benchmark::State& state, double scale, int pretty, int binary, std::string name) {
    Loaded& l = loaded(scale);
    // The generated document's buffer has no bytes, which a GLB BIN chunk would need:
    // GLB output writes the same model with the buffer named by a uri instead.
    qel_model model = l.model;
    std::vector<qel_buffer> buffers(l.model.buffers, l.model.buffers + l.model.buffers_count);
    if (binary && !buffers.empty()) {
        buffers[0].uri = qel_str{"buffer.bin", 10};
        model.buffers = buffers.data();
    }
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = pretty;
    w.write_binary = binary;
    uint64_t size = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (qel_write_to_memory(&model, nullptr, &data, &size, &w) != QEL_OK)
            fail("qel_write_to_memory");
        qel_write_free(data, &w);
    }
    g_out_bytes[name] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// GLB output of a model whose one buffer holds 32 MiB per scale unit (the image of
// generate_glb read back): the image is then almost all BIN chunk.
void BM_WriteBigBuffer(benchmark::State& state, double scale, std::string name) {
    static double held_scale = -1;
    static qel_model model;
    if (held_scale != scale) {
        if (held_scale >= 0) qel_model_free(&model);
        size_t bin_at = 0;
        const std::vector<uint8_t> img =
            generate_glb(static_cast<uint64_t>(scale * 32.0 * 1024 * 1024), &bin_at);
        qel_error_stack es;
        qel_error_stack_init(&es);
        const qel_parse_options o = roomy_options();
        check_parse(qel_parse_glb(&model, &es, img.data(), img.size(), nullptr, 0, &o), &es,
                    "qel_parse_glb of the generated image");
        qel_error_stack_free(&es);
        held_scale = scale;
    }
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = 1;
    uint64_t size = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (qel_write_to_memory(&model, nullptr, &data, &size, &w) != QEL_OK)
            fail("qel_write_to_memory (GLB, big buffer)");
        qel_write_free(data, &w);
    }
    g_out_bytes[name] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// A same-run reference for compact writing: RapidJSON's Writer over a DOM of the same
// document (the text it writes is its own, of about the input's size).
void BM_RapidjsonWrite(benchmark::State& state, double scale, std::string name) {
    Loaded& l = loaded(scale);
    uint64_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        l.dom.Accept(w);
        size = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    g_out_bytes[name] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

struct Sink {
    uint64_t bytes = 0;
    static int32_t chunk(const uint8_t*, uint64_t size, void* ud) {
        static_cast<Sink*>(ud)->bytes += size;
        return 1;
    }
};

template <typename T, typename Fn>
void add_all(qel_writer* wr, const T* items, uint32_t count, Fn add) {
    for (uint32_t i = 0; i < count; ++i)
        if (add(wr, &items[i]) != QEL_OK) fail("qel_writer_add_*");
}

// Every element of the model handed to the streaming writer one at a time, as an
// application building a document would.
void BM_Stream(benchmark::State& state, double scale, std::string name) {
    Loaded& l = loaded(scale);
    const qel_model& m = l.model;
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = 0;
    uint64_t size = 0;
    for (auto _ : state) {
        Sink sink;
        qel_writer* wr = qel_writer_create(&Sink::chunk, &sink, &w);
        if (!wr || qel_writer_begin(wr, &m.asset) != QEL_OK) fail("qel_writer_begin");
        add_all(wr, m.buffers, m.buffers_count, qel_writer_add_buffer);
        add_all(wr, m.buffer_views, m.buffer_views_count, qel_writer_add_buffer_view);
        add_all(wr, m.accessors, m.accessors_count, qel_writer_add_accessor);
        add_all(wr, m.meshes, m.meshes_count, qel_writer_add_mesh);
        add_all(wr, m.materials, m.materials_count, qel_writer_add_material);
        add_all(wr, m.textures, m.textures_count, qel_writer_add_texture);
        add_all(wr, m.images, m.images_count, qel_writer_add_image);
        add_all(wr, m.samplers, m.samplers_count, qel_writer_add_sampler);
        add_all(wr, m.skins, m.skins_count, qel_writer_add_skin);
        add_all(wr, m.animations, m.animations_count, qel_writer_add_animation);
        add_all(wr, m.cameras, m.cameras_count, qel_writer_add_camera);
        add_all(wr, m.nodes, m.nodes_count, qel_writer_add_node);
        add_all(wr, m.scenes, m.scenes_count, qel_writer_add_scene);
        add_all(wr, m.lights, m.lights_count, qel_writer_add_light);
        if (qel_writer_end(wr) != QEL_OK) fail("qel_writer_end");
        qel_writer_destroy(wr);
        size = sink.bytes;
    }
    g_out_bytes[name] = size;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

const char* const kModes[] = {"write_compact", "write_indented", "write_glb", "stream_compact",
                              "write_glb_bigbuf"};

void print_summary(const RatioReporter& r, const std::vector<double>& scales) {
    std::printf(
        "\n==== summary (medians of the repetitions, CPU time; ratios are time / parse time)\n");
    std::map<std::string, double> per_mb_first;
    for (double s : scales) {
        const std::string x = scale_name(s);
        const double tp = r.median(x + "/qel_parse");
        if (tp <= 0) continue;
        const double in = static_cast<double>(g_in_bytes[x]);
        std::printf("%s: document %.1f MB, qel_parse %.0f ms (%.0f MB/s)\n", x.c_str(), in / 1e6,
                    tp * 1e3, in / 1e6 / tp);
        for (const char* mode : kModes) {
            const std::string name = x + "/" + mode;
            const double t = r.median(name);
            if (t <= 0) continue;
            const double out = static_cast<double>(g_out_bytes[name]);
            const double per_mb = t / (out / 1e6);
            if (!per_mb_first.count(mode)) per_mb_first[mode] = per_mb;
            std::printf(
                "  %-15s %8.1f MB (%.3fx the input) in %7.0f ms: %5.0f MB/s, %.2fx the parse "
                "time; time per output MB vs %s %.2fx\n",
                mode, out / 1e6, out / in, t * 1e3, out / 1e6 / t, t / tp,
                scale_name(scales.front()).c_str(), per_mb / per_mb_first[mode]);
        }
        const double tc = r.median(x + "/write_compact"), ts = r.median(x + "/stream_compact");
        if (tc > 0 && ts > 0)
            std::printf("  streaming writer / model writer (compact): %.2fx the time\n", ts / tc);
        const double trj = r.median(x + "/rapidjson_write");
        if (tc > 0 && trj > 0)
            std::printf("  RapidJSON Writer of the same document's DOM: %.1f MB in %.0f ms (%.0f "
                        "MB/s); write_compact / RapidJSON writer %.2fx the time\n",
                        g_out_bytes[x + "/rapidjson_write"] / 1e6, trj * 1e3,
                        g_out_bytes[x + "/rapidjson_write"] / 1e6 / trj, tc / trj);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<double> scales = parse_scales(take_flag(&argc, argv, "qel_scales", "1,4,16"));
    const int reps = std::atoi(take_flag(&argc, argv, "qel_reps", "5").c_str());
    const int big_reps = std::atoi(take_flag(&argc, argv, "qel_big_reps", "2").c_str());
    for (double s : scales) {
        const std::string x = scale_name(s);
        const int n = s > 1 ? big_reps : reps;
        auto reg = [&](const std::string& name, auto fn, auto... args) {
            benchmark::RegisterBenchmark(name.c_str(), fn, args...)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(n);
        };
        reg(x + "/qel_parse", BM_Parse, s);
        reg(x + "/" + kModes[0], BM_Write, s, 0, 0, x + "/" + kModes[0]);
        reg(x + "/" + kModes[1], BM_Write, s, 1, 0, x + "/" + kModes[1]);
        reg(x + "/" + kModes[2], BM_Write, s, 0, 1, x + "/" + kModes[2]);
        reg(x + "/" + kModes[3], BM_Stream, s, x + "/" + kModes[3]);
        reg(x + "/" + kModes[4], BM_WriteBigBuffer, s, x + "/" + kModes[4]);
        reg(x + "/rapidjson_write", BM_RapidjsonWrite, s, x + "/rapidjson_write");
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter, scales);
    benchmark::Shutdown();
    return 0;
}
