// parse.cpp: qel_parse, the JSON stage shared with the GLB entry point, the section walk
// with its stream notifications, the asset reader and qel_model_free.
#include "ext_view.h"
#include "qel_io.h"
#include "qel_resources.h"
#include "qeljson_lib.h"

namespace {

// Fills a slot whose section element was not an object with the defaults its reader
// gives a record before reading any member: the reader itself runs on an empty object in
// a scratch context that records nothing, reads no BIN chunk and shares only the arena.
// (The slot must hold a well-defined record because validation, the stream callbacks,
// the writers and the caller read every slot.)
void fill_slot_defaults(qel__parse_ctx* ctx, const qel__section& s, void* slot, int32_t index) {
    qel__parse_ctx scratch;
    qel__zero(&scratch);
    scratch.arena = ctx->arena;
    scratch.errors = nullptr;
    scratch.opts = ctx->opts;
    qeljson_value empty;
    qeljson_value_init_object(&empty);
    s.read(&scratch, &empty, slot, index);
    if (scratch.out_of_memory) qel__ctx_oom(ctx, "OOM allocating element defaults", s.key);
}

// How many elements of a root section are read between two calls that give back the pool
// blocks of those read: often enough that the tree shrinks while the records grow, rarely
// enough that walking the pool's block list costs nothing.
constexpr size_t kReleaseEvery = 256;

// Reads the array member s.key of parent as a section: one arena block for all records,
// one reader call per object element, a type-mismatch entry (path = section name) for
// every other element. The records and their count are stored in the model. When the
// section is root member `member` of a pooled tree (below qeljson__pool_member_tags), the
// tree of the elements read is given back as the reading goes.
void read_section(qel__parse_ctx* ctx, const qeljson_value* parent, const qel__section& s,
                  qel_model* m, uint32_t member = qeljson__pool_member_tags) {
    s.store(m, nullptr, 0);
    const qeljson_value* arr = qel__json_get(parent, s.key);
    if (!qel__json_is_array(arr)) return;
    size_t n = qel__json_array_count(arr);
    if (n == 0) return;
    // Counts are 32-bit in the model; the JSON reader's limits keep real documents far
    // below that, and the product is checked by the allocation helper.
    char* items =
        n > UINT32_MAX ? nullptr : static_cast<char*>(qel__ctx_alloc_array(ctx, n, s.record_size));
    if (!items) {
        qel__ctx_oom(ctx, "OOM allocating section array", s.key);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        qeljson_value scratch;
        const qeljson_value* el = qel__json_array_item(arr, i, &scratch);
        void* slot = items + i * s.record_size;
        int32_t index = static_cast<int32_t>(i);
        if (el->type == QELJSON_OBJECT) {
            s.read(ctx, el, slot, index);
        } else {
            qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, s.key, "Element %u must be an object",
                            static_cast<unsigned>(i));
            fill_slot_defaults(ctx, s, slot, index);
        }
        if (ctx->json_pool && member < qeljson__pool_member_tags && i % kReleaseEvery == 0 && i)
            qeljson__pool_release_elements(ctx->json_pool, member, static_cast<uint32_t>(i));
    }
    s.store(m, items, static_cast<uint32_t>(n));
}

// Reads one section and notifies its stream callback; true when the callback aborted.
bool read_and_notify(qel__parse_ctx* ctx, const qeljson_value* parent, const qel__section& s,
                     qel_model* m, uint32_t member = qeljson__pool_member_tags) {
    read_section(ctx, parent, s, m, member);
    const qel_stream_callbacks* st = ctx->opts.stream;
    return st && s.notify(st, s.items(m), s.count(m));
}

// The index of the root member that holds section s (the first of that name, the one
// read) when the pool tagged its blocks, else qeljson__pool_member_tags.
uint32_t section_member(const qel__parse_ctx* ctx, const qeljson_value* doc,
                        const qel__section& s) {
    if (!ctx->json_pool || doc->type != QELJSON_OBJECT) return qeljson__pool_member_tags;
    const size_t key_len = qel__strlen(s.key);
    const qeljson__pooled_member* root = qeljson__pooled_members(doc);
    for (size_t i = 0; i < doc->u.object.count && i < qeljson__pool_member_tags; ++i) {
        const qeljson__pooled_member& e = root[i];
        if (qeljson__pooled_key_len(e.key) == key_len && qel__memcmp(e.key, s.key, key_len) == 0)
            return static_cast<uint32_t>(i);
    }
    return qeljson__pool_member_tags;
}

// Walks the thirteen sections and the root extension arrays; false when a stream
// callback aborted (nothing further is then read). Each root section's tree is given
// back once its records are read (and its elements' trees already while they are):
// nothing reads it again, so the records grow while the tree shrinks instead of beside
// all of it.
bool walk_sections(qel__parse_ctx* ctx, const qeljson_value* doc, qel_model* m) {
    for (uint32_t id = 0; id < qel__root_section_count; ++id) {
        const uint32_t member = section_member(ctx, doc, qel__sections[id]);
        if (read_and_notify(ctx, doc, qel__sections[id], m, member)) return false;
        if (member < qeljson__pool_member_tags)
            qeljson__pool_release_member(ctx->json_pool, member);
    }
    const qeljson_value* ext = qel__json_get(doc, "extensions");
    if (!qel__json_is_object(ext)) return true;
    const qeljson_value* lights = qel__json_get(ext, "KHR_lights_punctual");
    if (qel__json_is_object(lights) &&
        read_and_notify(ctx, lights, qel__sections[QEL__SECTION_LIGHTS], m)) {
        return false;
    }
    const qeljson_value* audio = qel__json_get(ext, "KHR_audio");
    if (qel__json_is_object(audio)) {
        read_section(ctx, audio, qel__sections[QEL__SECTION_AUDIO_SOURCES], m);
        read_section(ctx, audio, qel__sections[QEL__SECTION_AUDIO_EMITTERS], m);
    }
    return true;
}

// With require_supported_extensions: one entry per extensionsRequired name qel cannot
// serve; false when there is any. Checked before any buffer is loaded, since a document
// that cannot be served is not worth reading further.
bool required_extensions_served(qel__parse_ctx* ctx, const qel_model* m) {
    const uint32_t flags = static_cast<uint32_t>(ctx->opts.require_supported_extensions);
    bool served = true;
    for (uint32_t i = 0; i < m->extensions_required_count; ++i) {
        const qel_str name = m->extensions_required[i];
        if (qel_extension_is_supported(name, flags)) continue;
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_VALUE, "/extensionsRequired",
                        "Required extension not supported: %.*s", static_cast<int>(name.len),
                        name.data ? name.data : "");
        served = false;
    }
    return served;
}

// True when the tree holds an infinite or NaN real anywhere. The reader's depth limit
// bounds the recursion.
bool holds_non_finite(const qeljson_value* v, uint32_t depth) {
    if (depth > 1024) return false;
    if (v->type == QELJSON_REAL) return !qel__isfinite(v->u.real);
    if (qeljson__is_packed(v)) {
        if (qeljson__packed_holds_ints(v)) return false;
        for (size_t i = 0; i < qeljson__packed_count(v); ++i)
            if (!qel__isfinite(qeljson__packed_reals(v)[i])) return true;
    } else if (v->type == QELJSON_ARRAY) {
        for (size_t i = 0; i < v->u.array.count; ++i)
            if (holds_non_finite(&v->u.array.items[i], depth + 1)) return true;
    } else if (v->type == QELJSON_OBJECT) {
        for (size_t i = 0; i < v->u.object.count; ++i)
            if (holds_non_finite(qeljson__pooled_members(v)[i].value, depth + 1)) return true;
    }
    return false;
}

// A JSON text refused by a limit rather than for its syntax gets a second entry naming
// the limit: the first alone cannot tell a budget from a typo.
void push_json_refusal(qel_error_stack* errors, qeljson__refusal why) {
    const char* msg = nullptr;
    qel_error_code code = QEL_ERR_OUT_OF_MEMORY;
    switch (why) {
    case QELJSON__REFUSED_BUDGET:
        msg = "JSON tree exceeds memory_budget";
        break;
    case QELJSON__REFUSED_SINGLE_ALLOC:
        msg = "JSON tree block exceeds max_single_alloc";
        break;
    case QELJSON__REFUSED_HEAP:
        msg = "Heap refused a block of the JSON tree";
        break;
    case QELJSON__REFUSED_STRING_LENGTH:
        code = QEL_ERR_JSON_PARSE;
        msg = "JSON string longer than 67108864 bytes";
        break;
    case QELJSON__REFUSED_DEPTH:
        code = QEL_ERR_JSON_PARSE;
        msg = "JSON nesting deeper than 512 levels";
        break;
    default:
        return;
    }
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, msg, nullptr, -1);
}

} // namespace

int32_t qel__parse_asset(qel__parse_ctx* ctx, const qeljson_value* o, qel_asset* asset) {
    enum Field : uint32_t { kVersion, kGenerator, kMinVersion, kCopyright, kExtras, kExtensions };
    static constexpr const char* kKeys[] = {"version",   "generator", "minVersion",
                                            "copyright", "extras",    "extensions"};
    static constexpr auto kTable = qel__key_table_of(kKeys);
    qel__zero(asset);
    qel__fields<6> f;
    qel__fields_find(o, kTable, &f);
    qel__read_string(ctx, f[kVersion], &asset->version, 0, "/asset");
    qel__read_string(ctx, f[kGenerator], &asset->generator, 0, "/asset");
    qel__read_string(ctx, f[kMinVersion], &asset->min_version, 0, "/asset");
    qel__read_string(ctx, f[kCopyright], &asset->copyright, 0, "/asset");
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &asset->ext);
    return 1;
}

qel_error_code qel__parse_from_json(qel__parse_ctx* ctx, const qeljson_value* doc,
                                    qel_model* model) {
    const qeljson_value* asset = qel__json_get(doc, "asset");
    if (qel__json_is_object(asset)) {
        qel__parse_asset(ctx, asset, &model->asset);
    } else if (ctx->opts.required_sections & 1u) {
        qel__ctx_error(ctx, QEL_ERR_MISSING_REQUIRED, "Missing required 'asset' property", "/");
        return QEL_ERR_MISSING_REQUIRED;
    }
    const qel_stream_callbacks* st = ctx->opts.stream;
    if (st && st->on_asset && st->on_asset(&model->asset, st->user_data) == QEL_STREAM_ABORT)
        return QEL_ERR_STREAM_ABORTED;

    qel__parse_string_array(ctx, doc, "extensionsUsed", &model->extensions_used,
                            &model->extensions_used_count, 0, "/");
    qel__parse_string_array(ctx, doc, "extensionsRequired", &model->extensions_required,
                            &model->extensions_required_count, 0, "/");
    if (ctx->opts.require_supported_extensions && !required_extensions_served(ctx, model))
        return QEL_ERR_INVALID_VALUE;
    model->default_scene = -1;
    qel__parse_int(ctx, doc, "scene", &model->default_scene, 0, "/");

    if (!walk_sections(ctx, doc, model)) return QEL_ERR_STREAM_ABORTED;
    qel__parse_extras_and_extensions(ctx, doc, &model->ext);
    qel__ext_keep_finish(ctx);

    // A refused allocation leaves parts of the model missing; validating such a model
    // would only add entries caused by the gaps, so the out-of-memory result comes first.
    if (ctx->out_of_memory) return QEL_ERR_OUT_OF_MEMORY;
    if (ctx->opts.validate_indices && !qel__validate_indices(ctx, model))
        return QEL_ERR_INVALID_INDEX;
    if (!qel__validate_resources(ctx, model)) return QEL_ERR_INVALID_ACCESSOR;
    // Decided from this parse's own count and out-of-memory flag, never from what the
    // caller's stack held before or from whether a stack was given at all.
    return qel__ctx_result(ctx);
}

qel_error_code qel__parse_document(qel_model* model, qel_error_stack* errors, const uint8_t* json,
                                   uint64_t json_size, const char* base_dir, uint32_t base_dir_len,
                                   const qel_parse_options* options, const uint8_t* bin_data,
                                   uint64_t bin_size, int32_t is_binary, const char* fail_message,
                                   qel__owned_text* owned) {
    qel_parse_options defaults;
    if (!options) {
        qel_parse_options_init(&defaults);
        options = &defaults;
    }
    qel_arena* arena = qel__arena_create(&options->memory);
    if (!arena) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_OUT_OF_MEMORY, "Failed to create arena",
                        nullptr, -1);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    model->arena_ = arena;

    qeljson_parse_options jopts;
    qel__json_parse_options_from_qel(options, &jopts);
    qeljson_value doc;
    qeljson_value_init_null(&doc);
    const char* text = reinterpret_cast<const char*>(json);
    const char* stop = nullptr;
    // A text longer than the address space cannot be held anyway; the reader then sees
    // none of it and reports the start.
    size_t len = json_size > SIZE_MAX ? 0 : static_cast<size_t>(json_size);
    // The tree never leaves this call, so it lives in a parse-local pool: a few large
    // heap blocks released at once instead of millions of small ones. The reader's
    // limits, charges, error positions and the tree itself are those of an ordinary
    // parse; the tree is only read below and released with the pool.
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    // A text its owner can let go of once the tree is built goes early unless the tree
    // borrows from it, so only strings long enough to be kept in it (at least half of
    // it) are borrowed: a shorter one is cheaper copied than holding the whole text.
    if (owned && !is_binary && (len - len / 2) > pool.borrow_min) pool.borrow_min = len - len / 2;
    int32_t ok = qeljson__parse_n_pooled(text, len, &jopts, &pool, &doc, &stop);
    if (!ok || doc.type != QELJSON_OBJECT) {
        int64_t offset = stop ? static_cast<int64_t>(stop - text) : -1;
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_JSON_PARSE, fail_message, nullptr,
                        offset);
        if (!ok) push_json_refusal(errors, pool.refused);
        qeljson__pool_release(&pool);
        return QEL_ERR_JSON_PARSE;
    }

    // Nothing below reads the text unless the tree borrows from it: the caller may let go
    // of it before the records grow beside the tree. A text that stays may hold the long
    // strings the records keep (a data URI is most of its document).
    if (owned && pool.borrowed == 0 && !is_binary) {
        owned->release(owned->ud);
    } else if (owned && owned->keepable) {
        qel__arena_offer_text(arena, owned->keepable, owned->keepable_size);
    }

    qel__parse_ctx ctx;
    qel__zero(&ctx);
    ctx.arena = arena;
    ctx.errors = errors;
    ctx.opts = *options;
    ctx.base_dir = base_dir_len ? base_dir : nullptr;
    ctx.base_dir_len = base_dir ? base_dir_len : 0;
    ctx.bin_data = bin_data;
    ctx.bin_size = bin_size;
    ctx.is_binary = is_binary;
#ifdef VELMOR3_ENABLE_FS
    qel__set_default_fs(&ctx.opts.fs);
#endif
    // Rounded to binary32, a finite number beyond its range became infinite: no field can
    // hold it, and it could only be written as null. Refused like one beyond binary64.
    if (options->parse_float32 && holds_non_finite(&doc, 0))
        qel__ctx_error(&ctx, QEL_ERR_JSON_TYPE_MISMATCH,
                       "Number beyond the binary32 range (parse_float32)", nullptr);
    ctx.json_pool = &pool;
    qel_error_code rc = qel__parse_from_json(&ctx, &doc, model);
    if (owned && owned->keepable) owned->kept = qel__arena_end_offer(arena);
    qel__ctx_finish(&ctx, rc);
    qeljson__pool_release(&pool);
    return rc;
}

qel_error_code qel__parse_text(qel_model* model, qel_error_stack* errors, const uint8_t* json_data,
                               uint64_t json_size, const char* base_dir, uint32_t base_dir_len,
                               const qel_parse_options* options, qel__owned_text* owned) {
    if (!model) return QEL_ERR_JSON_PARSE;
    qel__model_init(model);
    if (!json_data) return QEL_ERR_JSON_PARSE;
    return qel__parse_document(model, errors, json_data, json_size, base_dir, base_dir_len, options,
                               nullptr, 0, 0, "Failed to parse JSON", owned);
}

extern "C" QEL_API qel_error_code qel_parse(qel_model* model, qel_error_stack* errors,
                                            const uint8_t* json_data, uint64_t json_size,
                                            const char* base_dir, uint32_t base_dir_len,
                                            const qel_parse_options* options) {
    return qel__parse_text(model, errors, json_data, json_size, base_dir, base_dir_len, options,
                           nullptr);
}

extern "C" QEL_API void qel_model_free(qel_model* model) {
    if (!model) return;
    if (model->arena_) qel__arena_destroy(model->arena_);
    qel__model_init(model);
}
