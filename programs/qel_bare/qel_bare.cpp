// qel_bare: exercises the freestanding build of the library. The program is the
// embedding environment: it supplies the three heap functions the library needs,
// as a bump allocator over a static 512 KiB area, parses one small document and
// reports through its exit status alone:
//   0 success, 1 the parse failed, 3 not exactly one node, 4 the node is not "free".
// It prints nothing, whatever happens.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qel.h"

namespace {

const size_t kHeapSize = 524288;
alignas(8) unsigned char test_heap[kHeapSize];
size_t test_heap_used = 0;

// Each block is an 8-byte header holding the requested size, then the size
// rounded up to a multiple of 8. Memory is never reused.
void* test_malloc(size_t size) {
    if (size > kHeapSize) return nullptr;
    size_t amount = (size + 8 + 7) & ~(size_t)7;
    if (amount > kHeapSize - test_heap_used) return nullptr;
    unsigned char* header = test_heap + test_heap_used;
    uint64_t recorded = (uint64_t)size;
    memcpy(header, &recorded, sizeof recorded);
    test_heap_used += amount;
    return header + 8;
}

void* test_realloc(void* ptr, size_t size) {
    if (!ptr) return test_malloc(size);
    void* fresh = test_malloc(size);
    if (!fresh) return nullptr; // the old block stays as it was
    uint64_t old_size = 0;
    memcpy(&old_size, (unsigned char*)ptr - 8, sizeof old_size);
    memcpy(fresh, ptr, old_size < size ? (size_t)old_size : size);
    return fresh;
}

void test_free(void*) {}

int streq(const char* s_data, uint32_t s_len, const char* lit, uint32_t len) {
    return s_data && s_len == len && memcmp(s_data, lit, len) == 0;
}

const char kDocument[] = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"free\"}]}";
static_assert(sizeof kDocument - 1 == 53, "the bare document is 53 bytes");

} // namespace

extern "C" {
void* qel_user_malloc(size_t size) {
    return test_malloc(size);
}
void* qel_user_realloc(void* ptr, size_t size) {
    return test_realloc(ptr, size);
}
void qel_user_free(void* ptr) {
    test_free(ptr);
}
}

int main() {
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_parse_options options;
    qel_parse_options_init(&options);
    qel_model model;
    qel_error_code rc = qel_parse_auto(&model, &errors, (const uint8_t*)kDocument,
                                       sizeof kDocument - 1, "", 0, &options);
    // Nothing is released on the failure paths: the area is never reset anyway.
    if (rc != QEL_OK) return 1;
    if (model.nodes_count != 1) return 3;
    if (!streq(model.nodes[0].name.data, model.nodes[0].name.len, "free", 4)) return 4;
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    return 0;
}
