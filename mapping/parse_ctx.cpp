// parse_ctx.cpp: recording helpers of the parse context.
//
// Every problem a parse finds goes through these, so that the parse counts its own errors
// (ctx->error_count) and refused allocations (ctx->out_of_memory). The caller's error
// stack only receives the entries: whether one is given, or what it already holds, never
// changes the parse result.
#include "qel_mapping.h"

namespace {

// Same limits as the core's formatted recording: a 1024-byte area, at most 1023 kept.
constexpr size_t kMessageArea = 1024;

void push_formatted(qel__parse_ctx* ctx, qel_error_code code, const char* path, const char* fmt,
                    va_list ap) {
    char buf[kMessageArea];
    int n = qel__vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(kMessageArea)) n = static_cast<int>(kMessageArea) - 1;
    const char* msg = qel__arena_strdup(ctx->arena, buf, static_cast<size_t>(n));
    // When the arena cannot hold the text the entry keeps the static template, which
    // outlives every call (the core's recording makes the same choice).
    if (!msg) msg = fmt;
    qel__error_push(ctx->errors, QEL_SEVERITY_ERROR, code, msg, path, -1);
}

// Counts one problem; true when it is still to be recorded on the stack.
bool count_problem(qel__parse_ctx* ctx, qel_error_code code) {
    if (ctx->error_count != UINT32_MAX) ++ctx->error_count;
    if (code == QEL_ERR_OUT_OF_MEMORY) ctx->out_of_memory = 1;
    // A hostile document can hold millions of bad elements: the stack's entries (outside
    // every budget) stop at the cap, and the problems beyond it are only counted.
    return ctx->errors && ctx->error_count <= qel__max_recorded_problems;
}

} // namespace

void qel__ctx_error(qel__parse_ctx* ctx, qel_error_code code, const char* msg, const char* path) {
    if (!ctx) return;
    if (!count_problem(ctx, code)) return;
    qel__error_push(ctx->errors, QEL_SEVERITY_ERROR, code, msg, path, -1);
}

void qel__ctx_errorf(qel__parse_ctx* ctx, qel_error_code code, const char* path, const char* fmt,
                     ...) {
    if (!ctx) return;
    if (!count_problem(ctx, code)) return;
    va_list ap;
    va_start(ap, fmt);
    push_formatted(ctx, code, path, fmt, ap);
    va_end(ap);
}

void qel__ctx_finish(qel__parse_ctx* ctx, qel_error_code rc) {
    if (!ctx || !ctx->errors || ctx->error_count <= qel__max_recorded_problems) return;
    const unsigned dropped = ctx->error_count - qel__max_recorded_problems;
    qel__error_pushf(ctx->errors, ctx->arena, QEL_SEVERITY_ERROR, rc, nullptr,
                     "%u further problems were not recorded", dropped);
}

void qel__ctx_oom(qel__parse_ctx* ctx, const char* what, const char* path) {
    qel__ctx_error(ctx, QEL_ERR_OUT_OF_MEMORY, what, path);
}

qel_error_code qel__ctx_result(const qel__parse_ctx* ctx) {
    if (!ctx) return QEL_ERR_JSON_PARSE;
    if (ctx->out_of_memory) return QEL_ERR_OUT_OF_MEMORY;
    if (ctx->error_count != 0) return QEL_ERR_JSON_PARSE;
    return QEL_OK;
}

void* qel__ctx_alloc_array(qel__parse_ctx* ctx, uint64_t count, size_t size) {
    if (!ctx || count == 0 || size == 0) return nullptr;
    uint64_t bytes = 0;
    if (!qel__mul_u64(count, static_cast<uint64_t>(size), &bytes)) return nullptr;
    if (!qel__fits_size(bytes)) return nullptr;
    return qel__arena_alloc(ctx->arena, static_cast<size_t>(bytes));
}
