// The three heap functions a freestanding embedding supplies, over the
// platform heap, for running the resources tests against qel_freestanding.
#include <cstddef>
#include <cstdlib>

extern "C" {
void* qel_user_malloc(size_t size) {
    return std::malloc(size);
}
void* qel_user_realloc(void* ptr, size_t size) {
    return std::realloc(ptr, size);
}
void qel_user_free(void* ptr) {
    std::free(ptr);
}
}
