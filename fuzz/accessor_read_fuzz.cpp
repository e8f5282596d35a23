// The accessor readers over models that parsing let through with index
// validation switched off: whatever the document declares, every read either
// succeeds or returns an error code, and never touches memory outside the
// loaded bytes (the sanitizers check the latter).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 1);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    opts.validate_indices = 0;
    qel_model model;
    qel_parse_auto(&model, nullptr, data, size, "base", 4, &opts);
    // Also hand the readers a model whose buffers hold fewer bytes than they declare.
    std::vector<qel_buffer> shortened(model.buffers, model.buffers + model.buffers_count);
    qel_model view = model;
    if (bits & 1) {
        for (qel_buffer& b : shortened)
            b.data.count /= 2;
        view.buffers = shortened.data();
    }
    float out[16];
    double outd[16];
    for (uint32_t a = 0; a < view.accessors_count; ++a) {
        const qel_accessor* acc = &view.accessors[a];
        uint64_t count = acc->count < 64 ? acc->count : 64;
        for (uint64_t i = 0; i < count + 1; ++i) {
            qel_accessor_read_float(&view, acc, i, out, 16);
            qel_accessor_read_double(&view, acc, i, outd, 16);
            uint32_t index;
            qel_accessor_read_index(&view, acc, i, &index);
        }
        uint64_t need = qel_accessor_unpack_floats(&view, acc, nullptr, 0);
        if (need > 0 && need <= 4096) {
            std::vector<float> all(need);
            qel_accessor_unpack_floats(&view, acc, all.data(), need);
        }
    }
    qel_model_free(&model);
    return 0;
}
