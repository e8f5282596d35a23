// arena.cpp: the model's bump allocator, its budget and single-request cap, and the
// default allocator over the heap of the build configuration.
#include "qel_internal.h"

namespace {

constexpr size_t kDefaultBlockSize = 262144;
constexpr size_t kDefaultBudget = 1073741824;
constexpr size_t kRecordSize = sizeof(qel__arena_block);
constexpr size_t kSizeMax = static_cast<size_t>(-1);

// Handed-out addresses are base + a multiple of 8, so the record must keep base aligned.
static_assert(kRecordSize % 8 == 0, "block record size must keep the data area 8-aligned");

size_t clamp_to_size(uint64_t v) {
    return v > static_cast<uint64_t>(kSizeMax) ? kSizeMax : static_cast<size_t>(v);
}

} // namespace

void* qel__default_alloc(size_t size, void* ud) {
    (void)ud;
    return qel__heap_alloc(size);
}

void* qel__default_realloc(void* ptr, size_t old_size, size_t new_size, void* ud) {
    (void)old_size;
    (void)ud;
    return qel__heap_realloc(ptr, new_size);
}

void qel__default_free(void* ptr, size_t size, void* ud) {
    (void)size;
    (void)ud;
    qel__heap_free(ptr);
}

qel_arena* qel__arena_create(const qel_memory_config* config) {
    qel_allocator table;
    if (config && config->allocator.alloc) {
        table = config->allocator; // used exactly as given
    } else {
        table.alloc = qel__default_alloc;
        table.realloc = qel__default_realloc;
        table.free = qel__default_free;
        table.user_data = nullptr;
    }
    void* mem = table.alloc(sizeof(qel_arena), table.user_data);
    if (!mem) return nullptr;
    qel_arena* arena = static_cast<qel_arena*>(mem);
    qel__zero(arena);
    arena->alloc = table;
    arena->block_size =
        (config && config->arena_block_size != 0) ? config->arena_block_size : kDefaultBlockSize;
    arena->memory_budget = (config && config->memory_budget != 0)
                               ? clamp_to_size(config->memory_budget)
                               : kDefaultBudget;
    arena->max_single_alloc = config ? clamp_to_size(config->max_single_alloc) : 0;
    return arena;
}

namespace {

// The data area of a new block for a request of min_size bytes, or 0 when the cap or the
// budget refuses it: total_allocated + record + data <= budget, every partial sum checked
// for overflow.
size_t admitted_block_size(const qel_arena* arena, size_t min_size) {
    const size_t data_size = min_size > arena->block_size ? min_size : arena->block_size;
    if (arena->max_single_alloc != 0 && data_size > arena->max_single_alloc) return 0;
    if (data_size > kSizeMax - kRecordSize) return 0;
    const size_t block_bytes = kRecordSize + data_size;
    if (arena->total_allocated > kSizeMax - block_bytes) return 0;
    if (arena->total_allocated + block_bytes > arena->memory_budget) return 0;
    return data_size;
}

// Appends block (its data area at base) as the current block, charged record + data.
void link_block(qel_arena* arena, qel__arena_block* block, uint8_t* base, size_t data_size) {
    block->next = nullptr;
    block->base = base;
    block->used = 0;
    block->capacity = data_size;
    arena->total_allocated += kRecordSize + data_size;
    if (arena->current) {
        arena->current->next = block;
    } else {
        arena->head = block;
    }
    arena->current = block;
}

// A record without data area of its own: its bytes lie in the kept text (which no other
// block, a separate allocation, can overlap).
bool holds_kept_string(const qel_arena* arena, const qel__arena_block* block) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(arena->kept_text);
    return text && block->base >= text && block->base < text + arena->kept_len;
}

// Where a copy of `size` bytes would take a block of its own (they do not fit the current
// block and need at least a regular block), appends a record alone whose data area is the
// offered text from `at` on, charged and refused as that block would be, full from the
// start, and returns `at`. Null when the copy is to be made instead (it then fits the
// current block, or meets the same refusal), with *refused set when the allocator refused
// the record: that call stands for the copy's block, so the copy fails with it (asking
// again would succeed where an in-memory parse of the same bytes fails).
uint8_t* keep_in_text(qel_arena* arena, uint8_t* at, size_t size, bool* refused) {
    if (arena->max_single_alloc != 0 && size > arena->max_single_alloc) return nullptr;
    if (size > kSizeMax - 7) return nullptr;
    const size_t rounded = (size + 7) & ~static_cast<size_t>(7);
    const qel__arena_block* cur = arena->current;
    if ((cur && rounded <= cur->capacity - cur->used) || rounded < arena->block_size)
        return nullptr;
    const size_t data_size = admitted_block_size(arena, rounded);
    if (data_size == 0) return nullptr;
    void* mem = arena->alloc.alloc(kRecordSize, arena->alloc.user_data);
    if (!mem) {
        *refused = true;
        return nullptr;
    }
    link_block(arena, static_cast<qel__arena_block*>(mem), at, data_size);
    arena->current->used = data_size;
    arena->kept_text = arena->offered_text;
    arena->kept_len = arena->offered_len;
    return at;
}

// The place of [p, p + room) in the offered text when that range lies inside it and fills
// at least half of it (keeping the text then costs at most twice the bytes kept, copying
// them a fresh block as large), else null.
uint8_t* offered_place(const qel_arena* arena, const void* p, size_t room) {
    if (!arena || !arena->offered_text || room < arena->block_size) return nullptr;
    const uint8_t* text = reinterpret_cast<const uint8_t*>(arena->offered_text);
    const uint8_t* at = static_cast<const uint8_t*>(p);
    const size_t text_len = arena->offered_len;
    if (at < text || static_cast<size_t>(at - text) >= text_len) return nullptr;
    const size_t off = static_cast<size_t>(at - text);
    if (room > text_len - off || room < text_len - room) return nullptr;
    return reinterpret_cast<uint8_t*>(arena->offered_text) + off;
}

} // namespace

qel__arena_block* qel__arena_new_block(qel_arena* arena, size_t min_size) {
    if (!arena) return nullptr;
    const size_t data_size = admitted_block_size(arena, min_size);
    if (data_size == 0) return nullptr;
    void* mem = arena->alloc.alloc(kRecordSize + data_size, arena->alloc.user_data);
    if (!mem) return nullptr;
    qel__arena_block* block = static_cast<qel__arena_block*>(mem);
    link_block(arena, block, static_cast<uint8_t*>(mem) + kRecordSize, data_size);
    return block;
}

void* qel__arena_alloc(qel_arena* arena, size_t size) {
    if (!arena || size == 0) return nullptr;
    if (arena->max_single_alloc != 0 && size > arena->max_single_alloc) return nullptr;
    if (size > kSizeMax - 7) return nullptr;
    const size_t rounded = (size + 7) & ~static_cast<size_t>(7);
    qel__arena_block* block = arena->current;
    // used <= capacity always holds, so capacity - used cannot wrap.
    if (!block || rounded > block->capacity - block->used) {
        block = qel__arena_new_block(arena, rounded);
        if (!block) return nullptr;
    }
    void* result = block->base + block->used;
    block->used += rounded;
    return result;
}

int32_t qel__arena_can_alloc(const qel_arena* arena, uint64_t size) {
    if (!arena) return 0;
    if (size == 0) return 1;
    if (size > static_cast<uint64_t>(kSizeMax - 7)) return 0;
    const size_t n = static_cast<size_t>(size);
    if (arena->max_single_alloc != 0 && n > arena->max_single_alloc) return 0;
    const size_t rounded = (n + 7) & ~static_cast<size_t>(7);
    const qel__arena_block* block = arena->current;
    if (block && rounded <= block->capacity - block->used) return 1;
    // The same test qel__arena_new_block makes.
    const size_t data_size = rounded > arena->block_size ? rounded : arena->block_size;
    if (arena->max_single_alloc != 0 && data_size > arena->max_single_alloc) return 0;
    if (data_size > kSizeMax - kRecordSize) return 0;
    const size_t block_bytes = kRecordSize + data_size;
    if (arena->total_allocated > kSizeMax - block_bytes) return 0;
    return arena->total_allocated + block_bytes <= arena->memory_budget ? 1 : 0;
}

char* qel__arena_keep_string(qel_arena* arena, const char* s, size_t len, int32_t* refused) {
    if (refused) *refused = 0;
    if (!s || len == kSizeMax) return nullptr; // len + 1 would wrap
    // A string of the text ends before its closing quotation mark: len + 1 bytes are its
    // copy's. (Most strings are short: the length test comes first.)
    if (!arena || len < arena->block_size || !arena->offered_text) return nullptr;
    uint8_t* at = offered_place(arena, s, len + 1);
    if (!at) return nullptr;
    bool no_record = false;
    if (keep_in_text(arena, at, len + 1, &no_record)) return reinterpret_cast<char*>(at);
    if (no_record && refused) *refused = 1;
    return nullptr;
}

char* qel__arena_strdup(qel_arena* arena, const char* s, size_t len) {
    if (!s) return nullptr;
    if (len == kSizeMax) return nullptr; // len + 1 would wrap
    // A kept string's closing quotation mark becomes the NUL.
    int32_t refused = 0;
    if (char* at = qel__arena_keep_string(arena, s, len, &refused)) {
        at[len] = '\0';
        return at;
    }
    if (refused) return nullptr;
    char* copy = static_cast<char*>(qel__arena_alloc(arena, len + 1));
    if (!copy) return nullptr;
    qel__memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

void* qel__arena_memdup(qel_arena* arena, const void* src, size_t size) {
    if (!src || size == 0) return nullptr;
    // Kept bytes keep the 4-byte alignment every glTF component needs.
    uint8_t* at = offered_place(arena, src, size);
    if (at && (reinterpret_cast<uintptr_t>(at) & 3u) == 0) {
        bool refused = false;
        if (keep_in_text(arena, at, size, &refused)) return at;
        if (refused) return nullptr;
    }
    void* copy = qel__arena_alloc(arena, size);
    if (!copy) return nullptr;
    qel__memcpy(copy, src, size);
    return copy;
}

void qel__arena_offer_text(qel_arena* arena, char* text, size_t len) {
    if (!arena || arena->kept_text) return;
    arena->offered_text = text;
    arena->offered_len = text ? len : 0;
}

int32_t qel__arena_end_offer(qel_arena* arena) {
    if (!arena) return 0;
    arena->offered_text = nullptr;
    arena->offered_len = 0;
    return arena->kept_text ? 1 : 0;
}

qel_str qel__arena_str(qel_arena* arena, const char* s, uint32_t len) {
    qel_str out;
    out.data = qel__arena_strdup(arena, s, len);
    out.len = out.data ? len : 0;
    return out;
}

void qel__arena_destroy(qel_arena* arena) {
    if (!arena) return;
    // The table lives inside the record that is released last: take a copy first.
    const qel_allocator table = arena->alloc;
    // A kept text came from the heap (qel__arena_offer_text), whatever the table is; it
    // goes after the blocks, which are told apart by their place in it.
    char* const kept_text = arena->kept_text;
    // A caller table without `free` (e.g. over its own region allocator) cannot release
    // anything; calling through the null pointer would crash, so the blocks are left to it.
    if (table.free) {
        qel__arena_block* block = arena->head;
        while (block) {
            qel__arena_block* next = block->next;
            const size_t data = holds_kept_string(arena, block) ? 0 : block->capacity;
            table.free(block, kRecordSize + data, table.user_data);
            block = next;
        }
        table.free(arena, sizeof(qel_arena), table.user_data);
    }
    if (kept_text) qel__heap_free(kept_text);
}
