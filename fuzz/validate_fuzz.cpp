// The validation pass over whatever parsing lets through: index validation switched off
// now and then so that out-of-range references reach the pass, and buffers cut short so
// that the records promise more bytes than are loaded. The pass must report and return;
// the sanitizers check that it never reads outside the loaded bytes or leaks.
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
    opts.validate_indices = (bits & 1) ? 1 : 0;
    qel_model model;
    qel_parse_auto(&model, nullptr, data, size, "base", 4, &opts);
    std::vector<qel_buffer> shortened(model.buffers, model.buffers + model.buffers_count);
    qel_model view = model;
    if (bits & 2) {
        for (qel_buffer& b : shortened)
            b.data.count /= 3;
        view.buffers = shortened.data();
    }
    qel_validate_options vo;
    qel_validate_options_init(&vo);
    vo.max_issues = (bits & 4) ? 8 : 0;
    vo.include_infos = (bits & 8) ? 0 : 1;
    // External images come from the same in-memory files as the buffers.
    vo.read_file = fuzz::fs_read;
    vo.free_file = fuzz::fs_free;
    vo.fs_user_data = &fs;
    qel_validation_report report;
    qel_validation_report_init(&report);
    qel_validate_model(&view, &report, &vo);
    for (uint32_t i = 0; i < report.count; ++i) {
        if (!report.issues[i].code || !report.issues[i].message || !report.issues[i].pointer)
            std::abort();
    }
    qel_validation_report_free(&report);
    qel_model_free(&model);
    return 0;
}
