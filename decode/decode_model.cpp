// decode_model.cpp: qel_decode_model, the staging of changed records and their commit into
// the model, and the extension bookkeeping shared by the two decoders.
#include <draco/core/draco_version.h>
#include <meshoptimizer.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decode_internal.h"

namespace qel_decode {

// Runs the decoders on staged copies of the model's records and installs the result only if no
// error was noted. The entry point fills the staging object, lets the meshopt and then the Draco
// decoder change it, and hands it to the commit step, which moves the records into the model's
// arena and removes the decoded extension names. Error recording and extension removal are shared
// with the decoders and also take memory from that arena. Since staged records are shallow copies,
// the lists they point to still belong to the model and are replaced, not edited.
void context::fail(qel_error_code code, const char* path, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need, so it is capped: 1500 becomes 1023,
    // the characters that fit before the terminator. A negative result gives an empty message.
    const size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
    char* kept = static_cast<char*>(qel_model_alloc(model, len + 1));
    if (kept) {
        std::memcpy(kept, text, len);
        kept[len] = '\0';
    }
    qel_errors_record(errors, code, kept ? kept : fmt, path);
    note(code);
}

// Counts the survivors first, then allocates exactly that many and copies them in order. The old
// list is not modified because the model's record may still share it. If memory is refused, ext is
// left unchanged. b may be null when only one name is to be removed.
bool drop_extensions(qel_model* model, qel_extras_ext* ext, const char* a, const char* b) {
    uint32_t keep = 0;
    for (uint32_t i = 0; i < ext->extensions_count; ++i) {
        const qel_str n = ext->extensions[i].name;
        if (!qel_str_equals_cstr(n, a) && !(b && qel_str_equals_cstr(n, b))) ++keep;
    }
    // No match means no allocation, and the stored JSON text is kept.
    if (keep == ext->extensions_count) return true;
    qel_extension* list = nullptr;
    // When nothing survives, the list stays null with a count of zero, and the copy loop below
    // never writes.
    if (keep) {
        list = static_cast<qel_extension*>(qel_model_alloc(model, sizeof(qel_extension) * keep));
        if (!list) return false;
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < ext->extensions_count; ++i) {
        const qel_str n = ext->extensions[i].name;
        if (!qel_str_equals_cstr(n, a) && !(b && qel_str_equals_cstr(n, b)))
            list[k++] = ext->extensions[i];
    }
    ext->extensions = list;
    ext->extensions_count = keep;
    // The original JSON text (store_original_json) no longer matches the entries.
    ext->extensions_json.data = nullptr;
    ext->extensions_json.len = 0;
    return true;
}

namespace {

// Copies bytes, so T must be a plain record. Null means either an empty vector or refused memory;
// callers tell them apart by testing whether the vector is empty.
template <typename T> T* arena_copy(qel_model* m, const std::vector<T>& v) {
    if (v.empty()) return nullptr;
    T* p = static_cast<T*>(qel_model_alloc(m, sizeof(T) * v.size()));
    if (p) std::memcpy(p, v.data(), sizeof(T) * v.size());
    return p;
}

// A name is removed only if its decoder found something to process. A skipped decoder leaves its
// flag false, so the model keeps declaring an extension it still uses.
bool decoded_name(qel_str n, const staging& st) {
    if (st.meshopt_decoded && (qel_str_equals_cstr(n, "EXT_meshopt_compression") ||
                               qel_str_equals_cstr(n, "KHR_meshopt_compression")))
        return true;
    return st.draco_decoded && qel_str_equals_cstr(n, "KHR_draco_mesh_compression");
}

// The list without the decoded extension names; false when its memory is refused.
bool filter_names(qel_model* m, const staging& st, const qel_str** list, uint32_t* count) {
    std::vector<qel_str> kept;
    for (uint32_t i = 0; i < *count; ++i) {
        if (!decoded_name((*list)[i], st)) kept.push_back((*list)[i]);
    }
    if (kept.size() == *count) return true;
    const qel_str* p = arena_copy(m, kept);
    if (!kept.empty() && !p) return false;
    *list = p;
    *count = static_cast<uint32_t>(kept.size());
    return true;
}

// Puts the staged records into the model; nothing changes when memory is refused.
bool commit(qel_model* m, staging* st) {
    // Mesh records change only in their primitives pointer. These arrays must be copied first,
    // because the mesh array copied below stores their addresses; a mesh with no staged primitives
    // keeps its present array.
    std::vector<qel_mesh> meshes(m->meshes, m->meshes + m->meshes_count);
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (st->primitives[i].empty()) continue;
        meshes[i].primitives = arena_copy(m, st->primitives[i]);
        if (!meshes[i].primitives) return false;
    }
    qel_model next = *m;
    next.buffers = arena_copy(m, st->buffers);
    next.buffers_count = static_cast<uint32_t>(st->buffers.size());
    next.buffer_views = arena_copy(m, st->views);
    next.buffer_views_count = static_cast<uint32_t>(st->views.size());
    next.accessors = arena_copy(m, st->accessors);
    next.meshes = arena_copy(m, meshes);
    // A null pointer counts as a failure only where there was something to copy.
    if ((!st->buffers.empty() && !next.buffers) || (!st->views.empty() && !next.buffer_views) ||
        (!st->accessors.empty() && !next.accessors) || (!meshes.empty() && !next.meshes))
        return false;
    if (!filter_names(m, *st, &next.extensions_used, &next.extensions_used_count) ||
        !filter_names(m, *st, &next.extensions_required, &next.extensions_required_count))
        return false;
    *m = next;
    return true;
}

} // namespace
} // namespace qel_decode

extern "C" QEL_API qel_error_code qel_decode_model(qel_model* model, qel_error_stack* errors,
                                                   const qel_decode_options* options) {
    using namespace qel_decode;
    if (!model) return QEL_ERR_INVALID_VALUE;
    qel_decode_options none;
    std::memset(&none, 0, sizeof none);
    // Missing options behave as all zero, so neither decoder is skipped.
    if (!options) options = &none;
    context ctx{model, errors, QEL_OK};
    staging st;
    // The staged arrays have the same order and indices as the model's, which lets the decoders
    // use model indices on them.
    st.buffers.assign(model->buffers, model->buffers + model->buffers_count);
    st.views.assign(model->buffer_views, model->buffer_views + model->buffer_views_count);
    st.accessors.assign(model->accessors, model->accessors + model->accessors_count);
    st.primitives.resize(model->meshes_count);
    st.fresh.assign(model->buffers_count, nullptr);
    st.covered.resize(model->buffers_count);
    if (!options->skip_meshopt) decode_meshopt(&ctx, &st);
    if (!options->skip_draco) decode_draco(&ctx, &st);
    // Any noted error discards the staged records. A model with nothing to decode returns QEL_OK
    // without a commit.
    if (ctx.rc != QEL_OK || (!st.meshopt_decoded && !st.draco_decoded)) return ctx.rc;
    if (!commit(model, &st)) {
        // The message is a literal, so recording it does not require formatting into the arena
        // that has just refused memory.
        qel_errors_record(errors, QEL_ERR_OUT_OF_MEMORY, "Decoded model exceeds the memory budget",
                          nullptr);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    return QEL_OK;
}

extern "C" QEL_API int32_t qel_decode_meshopt_version(void) {
    return MESHOPTIMIZER_VERSION;
}

extern "C" QEL_API const char* qel_decode_draco_version(void) {
    return draco::kDracoVersion;
}
