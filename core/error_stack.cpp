// error_stack.cpp: the caller-owned list of diagnostics, its growth, and messages formatted
// into the model's arena.
#include "qel_internal.h"

namespace {

constexpr uint32_t kFirstCapacity = 16;
// Beyond this the doubled capacity would not fit uint32; the stack stops growing there and
// later entries are dropped like any other failed growth.
constexpr uint32_t kMaxCapacity = 0x80000000u;
constexpr size_t kMessageArea = 1024;

} // namespace

extern "C" {

void qel_error_stack_init(qel_error_stack* es) {
    if (!es) return;
    es->entries = nullptr;
    es->count = 0;
    es->capacity = 0;
    es->has_error = 0;
}

void qel_error_stack_free(qel_error_stack* es) {
    if (!es) return;
    qel__heap_free(es->entries);
    qel_error_stack_init(es);
}

int32_t qel_errors_has_error(const qel_error_stack* es) {
    return es ? es->has_error : 0;
}

uint32_t qel_errors_count(const qel_error_stack* es) {
    return es ? es->count : 0;
}

const qel_error_entry* qel_errors_get(const qel_error_stack* es, uint32_t index) {
    if (!es || index >= es->count || !es->entries) return nullptr;
    return &es->entries[index];
}

} // extern "C"

void qel__error_push(qel_error_stack* es, qel_severity sev, qel_error_code code, const char* msg,
                     const char* json_path, int64_t byte_offset) {
    if (!es) return;
    if (es->count >= es->capacity) {
        if (es->capacity >= kMaxCapacity) return;
        const uint32_t new_capacity = es->capacity == 0 ? kFirstCapacity : es->capacity * 2;
        // 64-bit product; refused where size_t is narrower and cannot hold it.
        const uint64_t bytes64 = static_cast<uint64_t>(new_capacity) * sizeof(qel_error_entry);
        if (bytes64 != static_cast<uint64_t>(static_cast<size_t>(bytes64))) return;
        const size_t bytes = static_cast<size_t>(bytes64);
        void* grown = qel__heap_realloc(es->entries, bytes);
        if (!grown) return; // dropped; the stack keeps its previous state
        es->entries = static_cast<qel_error_entry*>(grown);
        es->capacity = new_capacity;
    }
    qel_error_entry* e = &es->entries[es->count];
    e->severity = sev;
    e->code = code;
    e->message = msg;
    e->json_path = json_path;
    e->byte_offset = byte_offset;
    es->count += 1;
    if (sev == QEL_SEVERITY_ERROR) es->has_error = 1;
}

void qel__error_pushf(qel_error_stack* es, qel_arena* arena, qel_severity sev, qel_error_code code,
                      const char* json_path, const char* fmt, ...) {
    if (!es) return;
    if (!fmt) {
        qel__error_push(es, sev, code, "", json_path, -1);
        return;
    }
    char area[kMessageArea];
    va_list ap;
    va_start(ap, fmt);
    int n = qel__vsnprintf(area, sizeof area, fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(kMessageArea)) n = static_cast<int>(kMessageArea) - 1;
    const char* message = qel__arena_strdup(arena, area, static_cast<size_t>(n));
    // No room in the arena (or no arena): the template is static and outlives every entry,
    // so it is the message; the local area must never escape this call.
    if (!message) message = fmt;
    qel__error_push(es, sev, code, message, json_path, -1);
}
