// qel_inspect: with file paths, parses each (glTF or GLB) with default options
// and prints its counts line and digest; without arguments, runs the library's
// self-checks. The first failing path ends the program with status 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "digest.h"
#include "qel.h"
#include "self_checks.h"

namespace {

// Reads the whole file into a heap block, reporting failures on stderr in the
// program's fixed wording. Returns 1 with the block and its size, else 0.
int read_whole_file(const char* path, unsigned char** out, size_t* out_size) {
    *out = nullptr;
    *out_size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "open failed: %s\n", path);
        return 0;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "seek failed: %s\n", path);
        fclose(f);
        return 0;
    }
    // One spare byte so that an empty file still gets a block.
    unsigned char* data = (unsigned char*)malloc((size_t)size + 1);
    if (!data) {
        fprintf(stderr, "alloc failed: %s\n", path);
        fclose(f);
        return 0;
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size) {
        fprintf(stderr, "short read: %s\n", path);
        free(data);
        return 0;
    }
    *out = data;
    *out_size = (size_t)size;
    return 1;
}

void print_entries(const qel_error_stack* errors) {
    uint32_t n = qel_errors_count(errors);
    for (uint32_t i = 0; i < n; ++i) {
        const qel_error_entry* e = qel_errors_get(errors, i);
        if (!e) continue;
        fprintf(stderr, "  [%u] code=%d sev=%d path=%s msg=%s offset=%lld\n", (unsigned)i,
                (int)e->code, (int)e->severity, e->json_path ? e->json_path : "",
                e->message ? e->message : "", (long long)e->byte_offset);
    }
}

// Processes one path; returns 1 when it succeeded (its output is printed).
int inspect_path(const char* path) {
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!read_whole_file(path, &data, &size)) return 0;

    // Only '/' separates directories here; without one the base is empty.
    const char* slash = strrchr(path, '/');
    uint32_t base_len = slash ? (uint32_t)(slash - path) : 0;

    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_parse_options options;
    qel_parse_options_init(&options);
    qel_model model;
    memset(&model, 0, sizeof model);

    int ok = 0;
    qel_error_code rc =
        qel_parse_auto(&model, &errors, data, (uint64_t)size, path, base_len, &options);
    if (rc != QEL_OK) {
        fprintf(stderr, "parse failed (%d): %s\n", (int)rc, path);
        print_entries(&errors);
    } else {
        // The digest is built completely before anything is printed, so a failing
        // path never leaves partial output on stdout.
        DigestText text = {nullptr, 0, 0, 0};
        if (digest_model(&model, &text)) {
            fwrite(text.data, 1, text.len, stdout);
            ok = 1;
        } else {
            fprintf(stderr, "alloc failed: %s\n", path);
        }
        digest_text_free(&text);
    }
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    free(data);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc <= 1) return run_self_checks() ? 0 : 1;
    for (int i = 1; i < argc; ++i) {
        if (!inspect_path(argv[i])) {
            fflush(stdout);
            return 1;
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
