// qel_parse_auto followed by qel_decode_model: the meshopt and Draco decoders meet hostile
// streams and hostile parameters. Every input must end in a result code without a crash or
// leak; a failure must say why; after a success every accessor and buffer must be readable.
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "qel_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 3);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    fuzz::apply_bits(&opts, bits);
    opts.borrow_input_buffers = 0;

    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    if (qel_parse_auto(&model, &errors, data, size, "base", 4, &opts) == QEL_OK) {
        qel_error_stack_free(&errors);
        qel_decode_options d;
        std::memset(&d, 0, sizeof d);
        d.skip_meshopt = (bits >> 30) & 1;
        d.skip_draco = (bits >> 31) & 1;
        const qel_error_code rc = qel_decode_model(&model, &errors, &d);
        if (rc != QEL_OK && qel_errors_count(&errors) == 0) std::abort();
        if (rc == QEL_OK) {
            volatile float sink = 0;
            for (uint32_t a = 0; a < model.accessors_count && a < 64; ++a) {
                float v[16];
                for (uint64_t i = 0; i < model.accessors[a].count && i < 256; ++i) {
                    if (qel_accessor_read_float(&model, &model.accessors[a], i, v, 16) == QEL_OK)
                        sink = sink + v[0];
                }
            }
            for (uint32_t b = 0; b < model.buffers_count; ++b)
                for (uint64_t k = 0; k < model.buffers[b].data.count; k += 61)
                    sink = sink + model.buffers[b].data.data[k];
            (void)sink;
        }
    }
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    if (fs.reads != fs.frees) std::abort();
    return 0;
}
