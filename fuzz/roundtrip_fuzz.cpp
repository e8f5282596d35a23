// Parse, write (JSON compact or indented, and GLB), parse again: whatever parses
// must write, the written text must parse, and the two models must be equal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "model_compare.h"

namespace {

// With lights, the writer puts the generated KHR_lights_punctual entry first among the
// root extensions, so a document that listed it later reads back in another order.
// Compare the root extension lists as sets of names in that case.
qel_model with_sorted_root_extensions(const qel_model& m, std::vector<qel_extension>& storage) {
    qel_model copy = m;
    if (m.lights_count == 0 || m.ext.extensions_count < 2) return copy;
    storage.assign(m.ext.extensions, m.ext.extensions + m.ext.extensions_count);
    std::stable_sort(storage.begin(), storage.end(), [](const qel_extension& a, const qel_extension& b) {
        std::string x(a.name.data ? a.name.data : "", a.name.len), y(b.name.data ? b.name.data : "", b.name.len);
        return x < y;
    });
    copy.ext.extensions = storage.data();
    return copy;
}

void check(const qel_model& model, int binary, int pretty) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.write_binary = binary;
    w.pretty_print = pretty;
    uint8_t* out = nullptr;
    uint64_t out_size = 0;
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    if (qel_write_to_memory(&model, &errors, &out, &out_size, &w) != QEL_OK) {
        std::fprintf(stderr, "write failed: %s\n", qel_test_describe_errors(errors).c_str());
        std::abort();
    }
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    qel_model again;
    if (qel_parse_auto(&again, &errors, out, out_size, "base", 4, &opts) != QEL_OK) {
        // The writer never writes empty strings or arrays, so a document whose required
        // member was present but empty ("joints": [], "type": "") reads back without it.
        // That is the only failure the round trip allows.
        bool only_missing = qel_errors_count(&errors) > 0;
        for (uint32_t i = 0; i < qel_errors_count(&errors); ++i)
            if (qel_errors_get(&errors, i)->code != QEL_ERR_JSON_MISSING_FIELD) only_missing = false;
        if (only_missing) {
            qel_model_free(&again);
            qel_write_free(out, &w);
            qel_error_stack_free(&errors);
            return;
        }
        std::fprintf(stderr, "re-parse failed: %s\n", qel_test_describe_errors(errors).c_str());
        std::abort();
    }
    qel_test_compare_options cmp;
    cmp.ignore_buffer_uris = binary != 0;
    cmp.ignore_original_json = true;
    std::vector<qel_extension> s1, s2;
    ::testing::AssertionResult same = qel_test_models_equal(with_sorted_root_extensions(model, s1),
                                                            with_sorted_root_extensions(again, s2), cmp);
    if (!same) {
        std::fprintf(stderr, "models differ: %s\n", same.message());
        std::abort();
    }
    qel_model_free(&again);
    qel_write_free(out, &w);
    qel_error_stack_free(&errors);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 1);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    qel_model model;
    if (qel_parse_auto(&model, nullptr, data, size, "base", 4, &opts) == QEL_OK) {
        check(model, 0, static_cast<int>(bits & 1));
        check(model, 1, 0);
    }
    qel_model_free(&model);
    return 0;
}
