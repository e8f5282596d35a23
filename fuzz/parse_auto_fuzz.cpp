// qel_parse_auto on JSON or GLB input, with an in-memory file system serving a
// few files. Every input must end in a result code without a crash or leak, and
// a failed parse must say why on the error stack.
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 3);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    fuzz::apply_bits(&opts, bits);

    // Borrowed buffers point into the input, so keep a private copy alive for the model.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);

    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    // The base directory: usual, empty, with a trailing separator, or so long that
    // joined paths come close to (and past) the 4095-byte limit.
    static char long_base[4090];
    if (!long_base[0]) {
        std::memset(long_base, 'd', sizeof long_base);
        long_base[sizeof long_base - 1] = '/';
    }
    const char* base = "base";
    uint32_t base_len = 4;
    switch ((bits >> 22) & 3) {
    case 1:
        base = nullptr, base_len = 0;
        break;
    case 2:
        base = "base/", base_len = 5;
        break;
    case 3:
        base = long_base, base_len = sizeof long_base;
        break;
    default:
        break;
    }
    qel_error_code rc = qel_parse_auto(&model, &errors, copy, size, base, base_len, &opts);
    if (rc != QEL_OK && qel_errors_count(&errors) == 0) std::abort();
    if (rc == QEL_OK && qel_errors_has_error(&errors)) std::abort();
    // Every loaded buffer's bytes must be readable.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < model.buffers_count; ++i)
        for (uint64_t k = 0; k < model.buffers[i].data.count; k += 61)
            sink ^= model.buffers[i].data.data[k];
    (void)sink;
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    if (fs.reads != fs.frees) std::abort();
    std::free(copy);
    return 0;
}
