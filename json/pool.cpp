// The parse-local pool: bump allocation in a few large heap blocks, all
// released at once. The library's parse entry points keep their transient
// JSON tree here instead of in millions of separate heap blocks.
#include "qeljson_internal.h"

struct qeljson__pool_block {
    qeljson__pool_block* prev;
    size_t size;   // usable bytes after the header
    uint32_t tag;  // root member whose data it holds, or shared / mixed
    uint32_t last; // last element of that member's array with data here, or none
};

namespace {

constexpr size_t kSizeMax = static_cast<size_t>(-1);
// Shared blocks start small (most documents are a few kilobytes) and double
// up to a ceiling, so a large tree needs few blocks and wastes at most the
// tail of each. Requests above a quarter of the current block size get a
// block of their own, so a long string never strands a half-empty block.
constexpr size_t kFirstBlock = 16u << 10;
constexpr size_t kMaxBlock = 8u << 20;
constexpr size_t kKeptMaxBlock = 16u << 10; // blocks of shared copies grow up to this
constexpr size_t kHeader = (sizeof(qeljson__pool_block) + 15u) & ~static_cast<size_t>(15u);
static_assert(kHeader == qeljson__pool_header, "the header size the reader leaves free");

inline char* payload(qeljson__pool_block* b) {
    return reinterpret_cast<char*>(b) + kHeader;
}

qeljson__pool_block* new_block(qeljson__pool* pool, size_t size) {
    if (size > kSizeMax - kHeader) return nullptr;
    void* raw = qeljson__malloc(kHeader + size);
    if (!raw) return nullptr;
    qeljson__pool_block* b = static_cast<qeljson__pool_block*>(raw);
    b->prev = pool->blocks;
    b->size = size;
    b->tag = pool->tag;
    b->last = pool->element;
    pool->blocks = b;
    return b;
}

// A block now also holds data of the member and element being read.
inline void note_use(qeljson__pool* pool, qeljson__pool_block* b) {
    if (b->tag != pool->tag) b->tag = qeljson__pool_mixed;
    if (pool->element > b->last) b->last = pool->element;
}

} // namespace

void qeljson__pool_adopt(qeljson__pool* pool, void* block, size_t size) {
    qeljson__pool_block* b = static_cast<qeljson__pool_block*>(block);
    b->prev = pool->blocks;
    b->size = size;
    b->tag = pool->tag;
    b->last = pool->element;
    pool->blocks = b;
}

void qeljson__pool_init(qeljson__pool* pool) {
    pool->blocks = nullptr;
    pool->current = nullptr;
    pool->cur = nullptr;
    pool->end = nullptr;
    pool->tag = qeljson__pool_shared;
    pool->element = qeljson__pool_no_element;
    pool->next_size = kFirstBlock;
    qeljson__pool_end_kept(pool);
    pool->refused = QELJSON__REFUSED_NONE;
    pool->borrowed = 0;
    pool->borrow_min = qeljson__pool_borrow_min;
    for (size_t i = 0; i < qeljson__pool_key_slots; ++i) {
        pool->keys[i] = nullptr;
        pool->key_lens[i] = 0;
    }
    for (size_t i = 0; i < qeljson__pool_value_slots; ++i)
        pool->values[i] = nullptr;
}

namespace {
void* heap_refused(qeljson__pool* pool) {
    if (pool->refused == QELJSON__REFUSED_NONE) pool->refused = QELJSON__REFUSED_HEAP;
    return nullptr;
}
} // namespace

void* qeljson__pool_alloc(qeljson__pool* pool, size_t size, size_t align) {
    const size_t mask = align - 1;
    if (pool->cur) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(pool->cur);
        const size_t pad = static_cast<size_t>((align - (at & mask)) & mask);
        const size_t room = static_cast<size_t>(pool->end - pool->cur);
        if (pad <= room && size <= room - pad) {
            char* p = pool->cur + pad;
            pool->cur = p + size;
            note_use(pool, pool->current);
            return p;
        }
    }
    // Block payloads are 16-aligned, so no padding is needed at their start.
    if (size > pool->next_size / 4) {
        qeljson__pool_block* own = new_block(pool, size);
        if (!own) return heap_refused(pool);
        // The dedicated block goes in front of the list but the current block
        // stays current: its free tail remains usable.
        return payload(own);
    }
    qeljson__pool_block* b = new_block(pool, pool->next_size);
    if (!b) return heap_refused(pool);
    if (pool->next_size < kMaxBlock) pool->next_size *= 2;
    pool->current = b;
    pool->cur = payload(b) + size;
    pool->end = payload(b) + b->size;
    return payload(b);
}

void* qeljson__pool_alloc_kept(qeljson__pool* pool, size_t size, size_t align) {
    const size_t mask = align - 1;
    if (pool->kept_cur) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(pool->kept_cur);
        const size_t pad = static_cast<size_t>((align - (at & mask)) & mask);
        const size_t room = static_cast<size_t>(pool->kept_end - pool->kept_cur);
        if (pad <= room && size <= room - pad) {
            char* p = pool->kept_cur + pad;
            pool->kept_cur = p + size;
            if (pool->kept_current->tag != pool->tag) pool->kept_current->tag = qeljson__pool_mixed;
            return p;
        }
    }
    if (size > qeljson__pool_kept_first / 4) return qeljson__pool_alloc(pool, size, align);
    const uint32_t element = pool->element;
    pool->element = qeljson__pool_no_element; // kept until the whole member goes
    qeljson__pool_block* b = new_block(pool, pool->kept_next_size);
    pool->element = element;
    if (!b) return heap_refused(pool);
    if (pool->kept_next_size < kKeptMaxBlock) pool->kept_next_size *= 2;
    pool->kept_current = b;
    pool->kept_cur = payload(b) + size;
    pool->kept_end = payload(b) + b->size;
    return payload(b);
}

namespace {

// Gives back the blocks of member `index` that `release` selects.
template <class Select> void release_blocks(qeljson__pool* pool, uint32_t index, Select release) {
    if (index >= qeljson__pool_member_tags) return;
    // Shared keys and values may lie in the blocks given back.
    for (size_t i = 0; i < qeljson__pool_key_slots; ++i)
        pool->keys[i] = nullptr;
    for (size_t i = 0; i < qeljson__pool_value_slots; ++i)
        pool->values[i] = nullptr;
    qeljson__pool_block** link = &pool->blocks;
    while (*link) {
        qeljson__pool_block* b = *link;
        if (b->tag != index || !release(b)) {
            link = &b->prev;
            continue;
        }
        *link = b->prev;
        if (b == pool->current) {
            pool->current = nullptr;
            pool->cur = nullptr;
            pool->end = nullptr;
        }
        if (b == pool->kept_current) qeljson__pool_end_kept(pool);
        qeljson__free(b);
    }
}

} // namespace

void qeljson__pool_release_member(qeljson__pool* pool, uint32_t index) {
    release_blocks(pool, index, [](const qeljson__pool_block*) { return true; });
}

void qeljson__pool_release_elements(qeljson__pool* pool, uint32_t index, uint32_t through) {
    if (through == qeljson__pool_no_element) return;
    release_blocks(pool, index,
                   [through](const qeljson__pool_block* b) { return b->last <= through; });
}

size_t qeljson__pool_footprint(const qeljson__pool* pool) {
    size_t bytes = 0;
    for (const qeljson__pool_block* b = pool->blocks; b; b = b->prev)
        bytes += kHeader + b->size;
    return bytes;
}

void qeljson__pool_release(qeljson__pool* pool) {
    qeljson__pool_block* b = pool->blocks;
    while (b) {
        qeljson__pool_block* prev = b->prev;
        qeljson__free(b);
        b = prev;
    }
    qeljson__pool_init(pool);
}
