/* The heap of the freestanding libraries: an embedding program supplies these
 * three functions; this consumer hands them to the C library's heap. */
#include <stddef.h>
#include <stdlib.h>

void* qel_user_malloc(size_t size);
void* qel_user_realloc(void* ptr, size_t size);
void qel_user_free(void* ptr);

void* qel_user_malloc(size_t size) {
    return malloc(size);
}
void* qel_user_realloc(void* ptr, size_t size) {
    return realloc(ptr, size);
}
void qel_user_free(void* ptr) {
    free(ptr);
}
