// Model output: the generated JSON-heavy model written as compact and indented JSON,
// as GLB, and through the streaming writer, at three sizes; MB/s of output and the
// ratio of each write to the parse of the same document in the same run.
#include <cstdio>
#include <cstring>
#include <string>

#include "io_bench_doc.h"

using namespace qel_bench;

namespace {

struct Counter {
    uint64_t bytes = 0;
    static int32_t sink(const uint8_t*, uint64_t size, void* ud) {
        static_cast<Counter*>(ud)->bytes += size;
        return 1;
    }
};

// Output bytes and best time of one qel_write_to_memory configuration.
double write_once(const qel_model& m, int pretty, int binary, uint64_t* out_bytes) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = pretty;
    w.write_binary = binary;
    return best_of(3, [&] {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        if (qel_write_to_memory(&m, nullptr, &data, &size, &w) != QEL_OK)
            std::printf("  write failed\n");
        *out_bytes = size;
        qel_write_free(data, &w);
    });
}

double stream_once(const qel_model& m, uint64_t* out_bytes) {
    return best_of(3, [&] {
        Counter c;
        qel_write_options w;
        qel_write_options_init(&w);
        w.pretty_print = 0;
        qel_writer* wr = qel_writer_create(&Counter::sink, &c, &w);
        qel_writer_begin(wr, &m.asset);
        for (uint32_t i = 0; i < m.buffers_count; ++i)
            qel_writer_add_buffer(wr, &m.buffers[i]);
        for (uint32_t i = 0; i < m.buffer_views_count; ++i)
            qel_writer_add_buffer_view(wr, &m.buffer_views[i]);
        for (uint32_t i = 0; i < m.accessors_count; ++i)
            qel_writer_add_accessor(wr, &m.accessors[i]);
        for (uint32_t i = 0; i < m.materials_count; ++i)
            qel_writer_add_material(wr, &m.materials[i]);
        for (uint32_t i = 0; i < m.nodes_count; ++i)
            qel_writer_add_node(wr, &m.nodes[i]);
        for (uint32_t i = 0; i < m.scenes_count; ++i)
            qel_writer_add_scene(wr, &m.scenes[i]);
        if (qel_writer_end(wr) != QEL_OK) std::printf("  stream end failed\n");
        qel_writer_destroy(wr);
        *out_bytes = c.bytes;
    });
}

} // namespace

int main() {
    const double scales[] = {1.0 / 16, 1.0 / 4, 1.0};
    double per_mb[4][3];
    const char* names[4] = {"compact", "indented", "GLB", "streaming"};
    for (int s = 0; s < 3; ++s) {
        std::string doc = generate_document(scales[s]);
        qel_parse_options o = roomy_options();
        qel_model m;
        double t_parse = best_of(3, [&] {
            qel_model tmp;
            qel_parse(&tmp, nullptr, bytes(doc), doc.size(), nullptr, 0, &o);
            qel_model_free(&tmp);
        });
        if (qel_parse(&m, nullptr, bytes(doc), doc.size(), nullptr, 0, &o) != QEL_OK) {
            std::printf("parse failed\n");
            return 1;
        }
        uint64_t out[4];
        double t[4];
        t[0] = write_once(m, 0, 0, &out[0]);
        t[1] = write_once(m, 1, 0, &out[1]);
        t[2] = write_once(m, 0, 1, &out[2]);
        t[3] = stream_once(m, &out[3]);
        std::printf("x%-3g document %.1f MB, parse %.3f s\n", scales[s] * 16, doc.size() / 1e6,
                    t_parse);
        for (int k = 0; k < 4; ++k) {
            per_mb[k][s] = t[k] / (out[k] / 1e6);
            std::printf("  %-9s %7.1f MB in %.3f s: %4.0f MB/s, %.2fx the parse time\n", names[k],
                        out[k] / 1e6, t[k], out[k] / 1e6 / t[k], t[k] / t_parse);
        }
        qel_model_free(&m);
    }
    std::printf("linearity (time per output MB relative to x1):\n");
    for (int k = 0; k < 4; ++k)
        std::printf("  %-9s x4 %.2f, x16 %.2f\n", names[k], per_mb[k][1] / per_mb[k][0],
                    per_mb[k][2] / per_mb[k][0]);
    return 0;
}
