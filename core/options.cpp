// options.cpp: option defaults and their translation into JSON reader limits. The default
// file-system callbacks live in platform.cpp with the rest of the platform's use.
#include "qel_internal.h"

namespace {

constexpr uint64_t kDefaultBudget = 1073741824;
constexpr uint32_t kDefaultBlockSize = 262144;
constexpr size_t kJsonDepthLimit = 512;
constexpr size_t kJsonMaxString = 67108864;

// Saturates instead of truncating, which matters where size_t is 32 bits: a 5 GiB limit becomes
// 4294967295, while a plain cast would wrap it to 1 GiB.
size_t clamp_to_size(uint64_t v) {
    const size_t max = static_cast<size_t>(-1);
    return v > static_cast<uint64_t>(max) ? max : static_cast<size_t>(v);
}

} // namespace

extern "C" {

void qel_parse_options_init(qel_parse_options* options) {
    if (!options) return;
    // Must come before the assignments below, which set only the non-zero defaults.
    qel__zero(options);
    options->required_sections = 1;
    options->strictness = QEL_PERMISSIVE;
    options->memory.memory_budget = kDefaultBudget;
    options->memory.arena_block_size = kDefaultBlockSize;
    options->validate_indices = 1;
}

void qel_write_options_init(qel_write_options* options) {
    if (!options) return;
    qel__zero(options);
    options->pretty_print = 1;
    options->memory.memory_budget = kDefaultBudget;
    options->memory.arena_block_size = kDefaultBlockSize;
}

} // extern "C"

void qel__json_parse_options_from_qel(const qel_parse_options* options,
                                      qeljson_parse_options* json_options) {
    if (!json_options) return;
    qel__zero(json_options);
    // Callers cannot change the depth limit, as no parse option feeds it.
    json_options->depth_limit = kJsonDepthLimit;
    json_options->max_string_length = kJsonMaxString;
    if (options) {
        // Zero means unset here, so the 64 MiB default stays in place.
        if (options->max_json_string_length != 0)
            json_options->max_string_length = clamp_to_size(options->max_json_string_length);
        // Unlike the string length, a zero budget or allocation cap is passed on as zero, the same
        // value these fields keep when options is null.
        json_options->memory_budget = clamp_to_size(options->memory.memory_budget);
        json_options->max_single_alloc = clamp_to_size(options->memory.max_single_alloc);
        json_options->parse_float32 = options->parse_float32;
    }
}
