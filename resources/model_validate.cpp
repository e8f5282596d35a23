// model_validate.cpp: the validation pass's driver, its report (issues with their texts in
// a chain of blocks), the shared helpers of the area walks, and the document-wide rules
// (asset version, extension declarations, unused objects).
#include "qel_mapping.h"
#include "qel_validate.h"

namespace {

struct CodeInfo {
    const char* name;
    qel_severity severity;
};

constexpr qel_severity E = QEL_SEVERITY_ERROR;
constexpr qel_severity W = QEL_SEVERITY_WARNING;
constexpr qel_severity I = QEL_SEVERITY_INFO;

// Expands the QEL_V_CODES list into one row per code. Rows are looked up with the qel__vcode value
// as index, so the order of the list has to match that enum. The name is the code's own spelling
// turned into a string literal.
constexpr CodeInfo kCodes[V_CODE_COUNT] = {
#define QEL_V_INFO(name, sev) {#name, sev},
    QEL_V_CODES(QEL_V_INFO)
#undef QEL_V_INFO
};

} // namespace

// Texts of a report: messages and pointers, packed into heap blocks that live as long as
// the report. A block is this record followed by its bytes.
struct qel__vtext_block {
    qel__vtext_block* next;
    // Both sizes count bytes after this record, not the record itself. used stays at or below
    // capacity, so capacity - used cannot wrap.
    size_t used;
    size_t capacity;
};

namespace {

// Usual size of a block's byte area; a longer text gets a block of its own size instead.
constexpr size_t kTextBlock = 16384;

// Copies len bytes and a terminator into the newest block and returns the copy, or null when no
// memory is left. Texts don't move once written, so the pointers kept in issues stay valid until
// qel_validation_report_free.
char* text_copy(qel_validation_report* r, const char* s, size_t len) {
    qel__vtext_block* b = static_cast<qel__vtext_block*>(r->text_);
    // With 10 bytes left, a text of 9 still fits because of its terminator, while one of 10 starts
    // a new block. A text of 20000 bytes gets a block of 20001. Space left in the older block is
    // not used again.
    if (!b || b->capacity - b->used < len + 1) {
        const size_t cap = len + 1 > kTextBlock ? len + 1 : kTextBlock;
        qel__vtext_block* nb =
            static_cast<qel__vtext_block*>(qel__heap_alloc(sizeof(qel__vtext_block) + cap));
        if (!nb) return nullptr;
        nb->next = b;
        nb->used = 0;
        nb->capacity = cap;
        r->text_ = nb;
        b = nb;
    }
    char* out = reinterpret_cast<char*>(b + 1) + b->used;
    qel__memcpy(out, s, len);
    out[len] = '\0';
    b->used += len + 1;
    return out;
}

// Appends one finding to the report, at the place held in ctx. qel__v_issue and qel__v_at both end
// here, after they have formatted the message or the pointer.
void record(qel__vctx* ctx, qel__vcode code, const char* msg, size_t msg_len) {
    qel_validation_report* r = ctx->r;
    const CodeInfo& info = kCodes[code];
    // Infos that are switched off are dropped silently; they do not count as truncated.
    if (info.severity == QEL_SEVERITY_INFO && !ctx->o->include_infos) return;
    // A limit of 0 means no limit. Past the limit a finding is only counted in truncated, so a
    // caller can tell that the list is incomplete.
    if (ctx->o->max_issues != 0 && r->count >= ctx->o->max_issues) {
        ++r->truncated;
        return;
    }
    if (r->count == r->capacity) {
        // Capacity goes 32, 64, 128 and so on, so adding many issues copies the array only a few
        // times.
        const uint32_t cap = r->capacity ? r->capacity * 2 : 32;
        void* grown = qel__heap_realloc(r->issues, sizeof(qel_validation_issue) * cap);
        if (!grown || cap < r->capacity) {
            ++r->truncated;
            // Lack of memory does not stop the walk. The flag stays set and makes
            // qel_validate_model return QEL_ERR_OUT_OF_MEMORY in the end.
            ctx->oom = 1;
            return;
        }
        r->issues = static_cast<qel_validation_issue*>(grown);
        r->capacity = cap;
    }
    const char* m = text_copy(r, msg, msg_len);
    // A place set by qel__v_ptr may still be an unformatted pattern; this call turns it into text,
    // and only now that a finding needs it.
    const char* ptr = qel__v_ptr_text(ctx);
    const char* p = text_copy(r, ptr, qel__strlen(ptr));
    if (!m || !p) {
        ++r->truncated;
        ctx->oom = 1;
        return;
    }
    // The slot is taken only after both texts exist, so each entry below count is complete. When
    // just one copy succeeded, its bytes stay in the block until the report is freed.
    qel_validation_issue& is = r->issues[r->count++];
    // The code name is a static literal from kCodes, so it is neither copied nor freed with the
    // report.
    is.code = info.name;
    is.severity = info.severity;
    is.message = m;
    is.pointer = p;
    if (info.severity == QEL_SEVERITY_ERROR) ++r->num_errors;
    if (info.severity == QEL_SEVERITY_WARNING) ++r->num_warnings;
    if (info.severity == QEL_SEVERITY_INFO) ++r->num_infos;
}

// Bounded formatting; the length actually in buf.
size_t format(char* buf, size_t size, const char* fmt, va_list ap) {
    const int n = qel__vsnprintf(buf, size, fmt, ap);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // The formatter returns the length the full text would have. For a buffer of 1024 and a text
    // of 1500 the length in the buffer is 1023.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

} // namespace

// Sets the place that the next qel__v_issue reports. For a plain pattern only the pattern and its
// numbers are stored, which keeps the call cheap for elements without findings. The pattern's
// pointer is kept, so fmt must outlive the call, as a literal does.
void qel__v_ptr(qel__vctx* ctx, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Only plain %u and %d conversions are kept for later; anything else (strings, whose
    // bytes may not outlive the call) is formatted now.
    uint32_t n = 0;
    bool plain = true;
    for (const char* f = fmt; *f && plain; ++f) {
        if (*f != '%') continue;
        ++f;
        // Eight arguments can be kept, so a ninth conversion falls back to formatting at once. So
        // does a literal percent sign, since its second character is neither u nor d.
        if ((*f != 'u' && *f != 'd') || n == 8) {
            plain = false;
        } else {
            ++n;
        }
    }
    if (plain) {
        // Arguments for %d are also fetched as unsigned; qel__v_ptr_text restores the sign from
        // the conversion letter.
        for (uint32_t a = 0; a < n; ++a)
            ctx->ptr_args[a] = va_arg(ap, uint32_t);
        ctx->ptr_fmt = fmt;
    } else {
        // A null ptr_fmt means that ctx->ptr already holds the finished text.
        ctx->ptr_fmt = nullptr;
        format(ctx->ptr, sizeof ctx->ptr, fmt, ap);
    }
    va_end(ap);
}

// Returns the current place as text, formatting a stored pattern on first request. The result is
// ctx's own buffer, so the next qel__v_ptr or qel__v_at may overwrite it; copy it to keep it.
const char* qel__v_ptr_text(qel__vctx* ctx) {
    const char* f = ctx->ptr_fmt;
    if (!f) return ctx->ptr;
    // Clearing the pattern first makes a second call return the same text without formatting
    // again.
    ctx->ptr_fmt = nullptr;
    char* out = ctx->ptr;
    // One byte is held back for the terminator, so an overlong place is cut off rather than
    // written past the buffer.
    char* const end = ctx->ptr + sizeof ctx->ptr - 1;
    uint32_t a = 0;
    for (; *f && out < end; ++f) {
        if (*f != '%') {
            *out++ = *f;
            continue;
        }
        // Steps from the percent sign to its letter. qel__v_ptr stores only patterns whose
        // conversions are u or d, so one letter is all there is to skip.
        ++f;
        uint32_t u = ctx->ptr_args[a++];
        // A value of -5 was stored as 4294967291, and 0 - 4294967291 wraps to 5, printed after the
        // minus sign. The unsigned form also handles the most negative value, whose magnitude does
        // not fit an int32_t.
        if (*f == 'd' && static_cast<int32_t>(u) < 0) {
            *out++ = '-';
            u = 0u - u;
        }
        // Ten digits hold the largest value, 4294967295.
        char digits[10];
        uint32_t nd = 0;
        // Digits come out lowest first: 120 is stored as 0, 2, 1 and then written backwards.
        // Testing at the end lets the value 0 still give one digit.
        do {
            digits[nd++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (nd != 0 && out < end)
            *out++ = digits[--nd];
    }
    *out = '\0';
    return ctx->ptr;
}

// Reports a finding with a formatted message at the place set before by qel__v_ptr or left by
// qel__v_at. A message longer than 1023 bytes is cut.
void qel__v_issue(qel__vctx* ctx, qel__vcode code, const char* fmt, ...) {
    // Asking before formatting saves the work for infos that record would drop anyway.
    if (!qel__v_wants(ctx, code)) return;
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    const size_t n = format(msg, sizeof msg, fmt, ap);
    va_end(ap);
    record(ctx, code, msg, n);
}

// Reports a fixed message at a place formatted here. msg is taken as it stands, not as a pattern.
// The place overwrites ctx->ptr, so no argument may point into that buffer, and a later
// qel__v_issue needs its own qel__v_ptr unless it means this place.
void qel__v_at(qel__vctx* ctx, qel__vcode code, const char* msg, const char* ptr_fmt, ...) {
    if (!qel__v_wants(ctx, code)) return;
    va_list ap;
    va_start(ap, ptr_fmt);
    // Drops a pattern left by an earlier qel__v_ptr; otherwise record would format that one over
    // the place written here.
    ctx->ptr_fmt = nullptr;
    format(ctx->ptr, sizeof ctx->ptr, ptr_fmt, ap);
    va_end(ap);
    record(ctx, code, msg, qel__strlen(msg));
}

// Tells whether a finding of this code could be recorded at all. Errors and warnings pass in every
// case, infos only with include_infos. Callers also use it to skip whole loops that can only yield
// infos.
int32_t qel__v_wants(const qel__vctx* ctx, qel__vcode code) {
    return kCodes[code].severity != QEL_SEVERITY_INFO || ctx->o->include_infos;
}

// ---- helpers ------------------------------------------------------------------------

int32_t qel__v_ref(qel__vctx* ctx, int32_t index, uint32_t count) {
    // Returns 1 when index may be used. For a count of 3, indices 0 to 2 pass and 3 or -2 is
    // reported at the current place. -1 stands for an absent reference and gives 0 without a
    // finding.
    if (index >= 0 && static_cast<uint32_t>(index) < count) return 1;
    if (index != -1) qel__v_issue(ctx, V_UNRESOLVED_REFERENCE, "Unresolved reference: %d.", index);
    return 0;
}

// Marks an object as referenced, for qel__v_unused to read at the end of the run.
void qel__v_use(qel__vctx* ctx, qel__vkind kind, int32_t index) {
    // Indexed by qel__vkind, so the member pointers must stay in the order of that enum.
    static const uint32_t qel_model::*const kCounts[VK_KIND_COUNT] = {
        &qel_model::accessors_count, &qel_model::buffers_count, &qel_model::buffer_views_count,
        &qel_model::cameras_count,   &qel_model::images_count,  &qel_model::materials_count,
        &qel_model::meshes_count,    &qel_model::nodes_count,   &qel_model::samplers_count,
        &qel_model::skins_count,     &qel_model::textures_count};
    // A bad index is ignored without a finding; reporting it is the job of qel__v_ref. The flag
    // array is null when the model has no objects of this kind.
    if (index < 0 || static_cast<uint32_t>(index) >= ctx->m->*kCounts[kind] || !ctx->used[kind])
        return;
    // Sets only the lowest bit and keeps the others, so marking the same object again changes
    // nothing.
    ctx->used[kind][index] |= 1;
}

// Returns the accessor, or null for an index that is negative, too large or without an array
// behind it.
const qel_accessor* qel__v_accessor(const qel__vctx* ctx, int32_t index) {
    const qel_model* m = ctx->m;
    if (index < 0 || static_cast<uint32_t>(index) >= m->accessors_count || !m->accessors)
        return nullptr;
    return &m->accessors[index];
}

// Accepts a null accessor, so the result of qel__v_accessor can be passed on unchecked. Null also
// comes back for an accessor without a buffer view or with an index out of range.
const qel_buffer_view* qel__v_view_of(const qel__vctx* ctx, const qel_accessor* a) {
    const qel_model* m = ctx->m;
    if (!a || a->buffer_view < 0 ||
        static_cast<uint32_t>(a->buffer_view) >= m->buffer_views_count || !m->buffer_views)
        return nullptr;
    return &m->buffer_views[a->buffer_view];
}

// Records what a buffer view is used for and reports a second, different use at the current place.
// An index out of range is ignored.
void qel__v_use_view(qel__vctx* ctx, int32_t v, qel__vview k) {
    if (v < 0 || static_cast<uint32_t>(v) >= ctx->m->buffer_views_count || !ctx->view_kind) return;
    // Indexed by qel__vview; the empty first name belongs to VV_NONE, which no message shows as
    // the initial use.
    static const char* const kNames[] = {"",      "VertexBuffer", "IndexBuffer",
                                         "Other", "IBM",          "Image"};
    uint8_t& cur = ctx->view_kind[v];
    // The first use stays in force after a conflict. A view first used as VertexBuffer and then
    // twice as IndexBuffer gives two findings, both naming VertexBuffer as the initial use.
    if (cur != VV_NONE && cur != k) {
        qel__v_issue(ctx, V_BUFFER_VIEW_TARGET_OVERRIDE,
                     "Override of previously set bufferView target or usage. Initial: '%s', "
                     "new: '%s'.",
                     kNames[cur], kNames[k]);
        return;
    }
    cur = k;
}

// Records one use of an accessor: marks it as referenced, checks that its role does not change,
// and passes the matching use on to its buffer view. The place for possible findings has to be set
// before the call.
void qel__v_use_accessor(qel__vctx* ctx, int32_t a, qel__vusage u, qel__vview k) {
    const qel_accessor* acc = qel__v_accessor(ctx, a);
    if (!acc) return;
    qel__v_use(ctx, VK_ACCESSOR, a);
    if (ctx->acc_usage) {
        static const char* const kNames[] = {"",    "VertexAttribute", "Index",
                                             "IBM", "AnimationInput",  "AnimationOutput"};
        uint8_t& cur = ctx->acc_usage[a];
        // As with views, the first role is kept and repeating it is silent. A conflict does not
        // end the call, so the view below is still checked and may give a finding of its own.
        if (cur != VU_NONE && cur != u) {
            qel__v_issue(ctx, V_ACCESSOR_USAGE_OVERRIDE,
                         "Override of previously set accessor usage. Initial: '%s', new: '%s'.",
                         kNames[cur], kNames[u]);
        } else {
            cur = u;
        }
    }
    if (acc->buffer_view >= 0) {
        qel__v_use_view(ctx, acc->buffer_view, k);
    }
}

// Gives a printable name in every case, so messages can use it without a check.
const char* qel__v_type_name(int32_t type) {
    const char* name = qel__accessor_type_to_string(type); // "" for an unknown code
    return *name ? name : "?";
}

// glTF uses the OpenGL codes for component types. A code that is not listed, such as 5124, gives a
// question mark.
const char* qel__v_ctype_name(int32_t ct) {
    switch (ct) {
    case 5120:
        return "BYTE";
    case 5121:
        return "UNSIGNED_BYTE";
    case 5122:
        return "SHORT";
    case 5123:
        return "UNSIGNED_SHORT";
    case 5125:
        return "UNSIGNED_INT";
    case 5126:
        return "FLOAT";
    default:
        return "?";
    }
}

// Searches extensionsUsed one by one. It needs only the model, while declared below can use the
// sorted index of a run.
int32_t qel__v_ext_declared(const qel_model* m, const char* name) {
    for (uint32_t i = 0; i < m->extensions_used_count; ++i)
        if (m->extensions_used && qel_str_equals_cstr(m->extensions_used[i], name)) return 1;
    return 0;
}

// Returns the first extension of that name, as a pointer into the model, or null. ext itself must
// not be null.
const qel_extension* qel__v_ext_find(const qel_extras_ext* ext, const char* name) {
    if (!ext->extensions) return nullptr;
    for (uint32_t i = 0; i < ext->extensions_count; ++i)
        if (qel_str_equals_cstr(ext->extensions[i].name, name)) return &ext->extensions[i];
    return nullptr;
}

// Looks up a member of a JSON object. Null and non-object values give null, so lookups can be
// nested without checks between them. If a key is repeated, its first entry wins.
const qel_value* qel__v_member(const qel_value* obj, const char* key) {
    if (!obj || obj->type != QEL_VALUE_OBJECT || !obj->object_data) return nullptr;
    for (uint32_t i = 0; i < obj->object_count; ++i)
        if (qel_str_equals_cstr(obj->object_data[i].key, key)) return &obj->object_data[i].value;
    return nullptr;
}

// Reads a member that may be written as an integer or a real, so 1 and 1.0 give the same double.
// When it returns 0, *out is untouched and a default placed there by the caller remains.
int32_t qel__v_member_number(const qel_value* obj, const char* key, double* out) {
    const qel_value* v = qel__v_member(obj, key);
    if (!v) return 0;
    if (v->type == QEL_VALUE_INT) {
        *out = static_cast<double>(v->int_val);
        return 1;
    }
    if (v->type == QEL_VALUE_REAL) {
        *out = v->real_val;
        return 1;
    }
    return 0;
}

// ---- asset and extension lists ------------------------------------------------------

namespace {
int name_cmp(qel_str a, qel_str b);
template <typename T> void sort_names(const T* names, uint32_t* order, uint32_t n);
template <typename T>
int64_t find_name(const T* names, const uint32_t* order, uint32_t n, qel_str key);
} // namespace

namespace {

// Digits "major.minor" as the glTF asset version pattern wants them; 1 and both parts
// when the text matches.
int32_t parse_version(qel_str s, uint64_t* major, uint64_t* minor) {
    uint32_t i = 0;
    uint64_t v[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        const uint32_t start = i;
        while (i < s.len && s.data[i] >= '0' && s.data[i] <= '9') {
            // Further digits are still consumed but no longer added once the value reaches
            // 1000000000, so a very long number cannot overflow. The largest possible result is
            // 9999999999.
            if (v[part] < 1000000000u)
                v[part] = v[part] * 10 + static_cast<uint64_t>(s.data[i] - '0');
            ++i;
        }
        // Each part needs at least one digit, so ".0" and "2." do not match.
        if (i == start) return 0;
        if (part == 0) {
            if (i >= s.len || s.data[i] != '.') return 0;
            ++i;
        }
    }
    // Anything after the second number makes the match fail, as in "2.0.1". The outputs are
    // written only past this point, so after a mismatch they keep their old values.
    if (i != s.len) return 0;
    *major = v[0];
    *minor = v[1];
    return 1;
}

// Extension names are PREFIX_name with an upper-case prefix of letters and digits.
int32_t extension_name_ok(qel_str s) {
    // Counts the characters of the prefix; for "KHR_materials_ior" it stops at 3, on the
    // underscore.
    uint32_t i = 0;
    while (i < s.len &&
           ((s.data[i] >= 'A' && s.data[i] <= 'Z') || (s.data[i] >= '0' && s.data[i] <= '9')))
        ++i;
    // Something must stand on both sides of the underscore: "_x" fails with i at 0, and "KHR_"
    // fails because 4 is not below its length of 4. The length test comes before the read of
    // s.data[i] and keeps it in bounds.
    return i > 0 && i + 1 < s.len && s.data[i] == '_';
}

// Extensions whose rules the Khronos validator knows, with the places each may sit (bits of
// qel__vloc); the others are reported as UNSUPPORTED_EXTENSION information, as it does, and
// may sit anywhere.
constexpr uint32_t bit(qel__vloc l) {
    return 1u << l;
}
constexpr uint32_t kMaterial = 1u << VL_MATERIAL;
// Places of 0 mean that the extension is only listed by name, and an object of it is out of place
// on any element. A new row changes both what qel__v_ext_belongs accepts and which names count as
// unsupported.
const struct {
    const char* name;
    uint32_t places;
} kKnownExtensions[] = {{"KHR_animation_pointer", bit(VL_CHANNEL_TARGET)},
                        {"KHR_lights_punctual", bit(VL_ROOT) | bit(VL_NODE)},
                        {"KHR_materials_anisotropy", kMaterial},
                        {"KHR_materials_clearcoat", kMaterial},
                        {"KHR_materials_dispersion", kMaterial},
                        {"KHR_materials_emissive_strength", kMaterial},
                        {"KHR_materials_ior", kMaterial},
                        {"KHR_materials_iridescence", kMaterial},
                        {"KHR_materials_pbrSpecularGlossiness", kMaterial},
                        {"KHR_materials_sheen", kMaterial},
                        {"KHR_materials_specular", kMaterial},
                        {"KHR_materials_transmission", kMaterial},
                        {"KHR_materials_unlit", kMaterial},
                        {"KHR_materials_variants", bit(VL_ROOT) | bit(VL_PRIMITIVE)},
                        {"KHR_materials_volume", kMaterial},
                        {"KHR_mesh_quantization", 0},
                        {"KHR_texture_transform", bit(VL_TEXTURE_INFO)},
                        {"EXT_texture_webp", bit(VL_TEXTURE)}};

// Position in kKnownExtensions, or -1.
int32_t extension_known(qel_str s) {
    int32_t i = 0;
    for (const auto& k : kKnownExtensions) {
        if (qel_str_equals_cstr(s, k.name)) return i;
        ++i;
    }
    return -1;
}

// Extensions that change how the data must be read, so a loader that ignores them reads
// it wrongly: they must also be listed in extensionsRequired.
const char* const kMustBeRequired[] = {"KHR_mesh_quantization"};

// Byte-wise order of two names, shorter first on a common prefix.
int name_cmp(qel_str a, qel_str b) {
    // The comparison is skipped for an empty name, whose data may be null. "KHR_a" sorts before
    // "KHR_ab" because the shared five bytes are equal and the first is shorter.
    const uint32_t n = a.len < b.len ? a.len : b.len;
    const int c = n ? qel__memcmp(a.data, b.data, n) : 0;
    if (c != 0) return c;
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

// The two overloads let the same sort and search work on plain name lists and on lists of name and
// number pairs.
inline qel_str key_of(const qel_str& s) {
    return s;
}
inline qel_str key_of(const qel_str_int_pair& p) {
    return p.key;
}

// Order of entries by (name, position).
template <typename T> bool name_less(const T* names, uint32_t x, uint32_t y) {
    // The position breaks ties, so no two entries rank equal. Heap sort alone would not keep
    // repeated names in document order, and both find_name and the duplicate checks rely on that
    // order.
    const int c = name_cmp(key_of(names[x]), key_of(names[y]));
    return c < 0 || (c == 0 && x < y);
}

// Sorts order[0..n) (positions into names) by name, then position: heap sort, so that
// hostile lists of any length cost n log n and no extra memory.
template <typename T> void sort_names(const T* names, uint32_t* order, uint32_t n) {
    // Only the positions are moved; names stays as it is. For the names B, A, B the result is 1,
    // 0, 2.
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    // Moves the entry at root down until neither child ranks above it, looking only at positions
    // below end.
    auto sift = [&](uint32_t root, uint32_t end) {
        // Computed in 64 bits, because twice a large root would wrap in 32 bits and seem to have a
        // child.
        while (2 * static_cast<uint64_t>(root) + 1 < end) {
            uint32_t child = 2 * root + 1;
            // Picks the higher of the two children, so that the one moved up ranks above its
            // sibling too.
            if (child + 1 < end && name_less(names, order[child], order[child + 1])) ++child;
            if (!name_less(names, order[root], order[child])) return;
            const uint32_t t = order[root];
            order[root] = order[child];
            order[child] = t;
            root = child;
        }
    };
    // Builds the heap from the last entry that has a child up to the top. With 5 entries that is
    // 1, then 0; with none or one the loop does not run.
    for (uint32_t i = n / 2; i-- > 0;)
        sift(i, n);
    // The top is the highest entry left. It goes to the end of the shrinking range, which fills
    // the array from the back in rising order.
    for (uint32_t end = n; end > 1; --end) {
        const uint32_t t = order[0];
        order[0] = order[end - 1];
        order[end - 1] = t;
        sift(0, end - 1);
    }
}

// Position of the first entry named key, or -1.
template <typename T>
int64_t find_name(const T* names, const uint32_t* order, uint32_t n, qel_str key) {
    // Narrows down to the first entry that is not below key. order must come from sort_names on
    // the same names. Because ties are sorted by position, the match found is the earliest one in
    // the document.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (name_cmp(key_of(names[order[mid]]), key) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // lo equals n when every name is below key, hence the bounds test before the read. The result
    // is a position in names, not in order, and 64 bits have room for any such position as well as
    // -1.
    return lo < n && name_cmp(key_of(names[order[lo]]), key) == 0 ? static_cast<int64_t>(order[lo])
                                                                  : -1;
}

int32_t has_name(const qel_str* names, const uint32_t* order, uint32_t n, qel_str key) {
    return find_name(names, order, n, key) >= 0;
}

// 1 when the name is in extensionsUsed (through the sorted index when there is one).
int32_t declared(const qel__vctx* ctx, qel_str n) {
    // The sorted index is usable only after qel__v_extensions has filled it; before that its
    // entries are all 0 and the search would miss names.
    const qel_model* m = ctx->m;
    if (!m->extensions_used) return 0;
    if (ctx->used_order)
        return has_name(m->extensions_used, ctx->used_order, m->extensions_used_count, n);
    for (uint32_t u = 0; u < m->extensions_used_count; ++u)
        if (qel_str_equals(m->extensions_used[u], n)) return 1;
    return 0;
}

} // namespace

// Reports members of a JSON object that are not in names. Findings are placed at base followed by
// the member's key.
void qel__v_members_known(qel__vctx* ctx, const qel_value* obj, const char* const* names,
                          uint32_t count, const char* base) {
    if (!obj || obj->type != QEL_VALUE_OBJECT || !obj->object_data ||
        !qel__v_wants(ctx, V_UNEXPECTED_PROPERTY))
        return;
    char owner[512]; // base may be ctx->ptr, which each finding overwrites
    // A longer base is cut to 511 bytes plus the terminator.
    const size_t n = qel__strlen(base) < sizeof owner - 1 ? qel__strlen(base) : sizeof owner - 1;
    qel__memcpy(owner, base, n);
    owner[n] = '\0';
    for (uint32_t i = 0; i < obj->object_count; ++i) {
        const qel_str key = obj->object_data[i].key;
        // glTF allows these two members on its objects, so callers need not list them.
        bool known = qel_str_equals_cstr(key, "extensions") || qel_str_equals_cstr(key, "extras");
        for (uint32_t k = 0; k < count && !known; ++k)
            known = qel_str_equals_cstr(key, names[k]) != 0;
        if (!known)
            qel__v_at(ctx, V_UNEXPECTED_PROPERTY, "Unexpected property.", "%s/%s", owner,
                      qel__v_seg(key).text);
    }
}

// Returns 1 when the extension may sit at where. KHR_texture_transform belongs on a texture
// reference but not on a material, while a name missing from the table is accepted in any place.
int32_t qel__v_ext_belongs(qel_str name, qel__vloc where) {
    const int32_t k = extension_known(name);
    return k < 0 || (kKnownExtensions[k].places & bit(where)) != 0;
}

namespace {

// One extension of an element: declared in extensionsUsed, and at a place it belongs.
void check_extension(qel__vctx* ctx, qel_str n, const char* base, qel__vloc where) {
    // The two tests are independent, so one extension can give two findings. base must not be
    // ctx->ptr, because the first finding writes its place there and the second still needs base.
    if (!declared(ctx, n)) {
        qel__v_at(ctx, V_UNDECLARED_EXTENSION, "Extension is not declared in extensionsUsed.",
                  "%s/extensions/%s", base, qel__v_seg(n).text);
    }
    if (!qel__v_ext_belongs(n, where)) {
        qel__v_at(ctx, V_UNEXPECTED_EXTENSION_OBJECT, "Unexpected location for this extension.",
                  "%s/extensions/%s", base, qel__v_seg(n).text);
    }
}

// Extensions of one element that are missing from extensionsUsed or out of place, and
// extras that are not an object.
void check_declared(qel__vctx* ctx, const qel_extras_ext& ext, const char* base, qel__vloc where) {
    // Extras of another type are legal glTF, so this is about style; absent extras give nothing.
    if (ext.extras && ext.extras->type != QEL_VALUE_OBJECT) {
        qel__v_at(ctx, V_NON_OBJECT_EXTRAS, "Prefer JSON Objects for extras.", "%s/extras", base);
    }
    if (!ext.extensions) return;
    for (uint32_t i = 0; i < ext.extensions_count; ++i)
        check_extension(ctx, ext.extensions[i].name, base, where);
}

// Runs check_declared over one top-level array of the model. It works for any item type with an
// ext member. Without a place of their own, elements count as VL_OTHER, where the known extensions
// are out of place.
template <typename T>
void check_declared_all(qel__vctx* ctx, const T* items, uint32_t count, const char* section,
                        qel__vloc where = VL_OTHER) {
    if (!items) return;
    char base[96];
    for (uint32_t i = 0; i < count; ++i) {
        // Most elements carry neither, so the path is built only for those that do.
        if (!items[i].ext.extensions_count && !items[i].ext.extras) continue;
        // The %s makes qel__v_ptr format at once, so ctx->ptr can be read directly in the next
        // line. The copy is needed because each finding overwrites ctx->ptr.
        qel__v_ptr(ctx, "/%s/%u", section, i);
        qel__memcpy(base, ctx->ptr, qel__strlen(ctx->ptr) + 1);
        check_declared(ctx, items[i].ext, base, where);
    }
}

} // namespace

// Checks the asset versions, then the two extension lists, then the extensions and extras attached
// to elements. The order matters: the lists are sorted here first, and the later steps search them
// through declared and has_name.
void qel__v_extensions(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const qel_asset& a = m->asset;
    uint64_t major = 0, minor = 0;
    // A missing property has no place of its own, so the finding points at its parent.
    if (a.version.len == 0) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'version' must be defined.", "/asset");
    } else if (!parse_version(a.version, &major, &minor)) {
        qel__v_at(ctx, V_PATTERN_MISMATCH,
                  "Value does not match regexp pattern '^([0-9]+)\\.([0-9]+)$'.", "/asset/version");
    } else {
        // The minor version is judged only within major version 2: "2.1" gives the minor finding,
        // "3.1" only the major one.
        if (major != 2) {
            qel__v_ptr(ctx, "/asset/version");
            qel__v_issue(ctx, V_UNKNOWN_ASSET_MAJOR_VERSION,
                         "Unknown glTF major asset version: %llu.",
                         static_cast<unsigned long long>(major));
        } else if (minor > 0) {
            qel__v_ptr(ctx, "/asset/version");
            qel__v_issue(ctx, V_UNKNOWN_ASSET_MINOR_VERSION,
                         "Unknown glTF minor asset version: %llu.",
                         static_cast<unsigned long long>(minor));
        }
        uint64_t min_major = 0, min_minor = 0;
        // minVersion is optional, and it is compared only when version itself could be read.
        // Version 2.0 with minVersion 2.1 or 3.0 is reported; an equal minVersion is fine.
        if (a.min_version.len != 0) {
            if (!parse_version(a.min_version, &min_major, &min_minor)) {
                qel__v_at(ctx, V_PATTERN_MISMATCH,
                          "Value does not match regexp pattern '^([0-9]+)\\.([0-9]+)$'.",
                          "/asset/minVersion");
            } else if (min_major > major || (min_major == major && min_minor > minor)) {
                qel__v_at(ctx, V_ASSET_MIN_VERSION_GREATER_THAN_VERSION,
                          "Asset minVersion is greater than version.", "/asset/minVersion");
            }
        }
    }

    // Repeated names: in sorted order, every entry equal to the one before it.
    if (ctx->used_order) {
        sort_names(m->extensions_used, ctx->used_order, m->extensions_used_count);
        // Repeated names are now neighbours in document order. If positions 0, 2 and 5 hold the
        // same name, 2 and 5 are reported and the first use is not.
        for (uint32_t s = 1; s < m->extensions_used_count; ++s) {
            if (name_cmp(m->extensions_used[ctx->used_order[s]],
                         m->extensions_used[ctx->used_order[s - 1]]) == 0)
                qel__v_at(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.", "/extensionsUsed/%u",
                          ctx->used_order[s]);
        }
    }
    // The same check for extensionsRequired. Its sorted index is also needed further down, to see
    // whether an extension is listed as required.
    if (ctx->required_order) {
        sort_names(m->extensions_required, ctx->required_order, m->extensions_required_count);
        for (uint32_t s = 1; s < m->extensions_required_count; ++s) {
            if (name_cmp(m->extensions_required[ctx->required_order[s]],
                         m->extensions_required[ctx->required_order[s - 1]]) == 0)
                qel__v_at(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.", "/extensionsRequired/%u",
                          ctx->required_order[s]);
        }
    }
    // The pointer test covers a count without an array behind it. This loop runs in document
    // order, unlike the duplicate checks.
    for (uint32_t i = 0; i < m->extensions_used_count && m->extensions_used; ++i) {
        const qel_str n = m->extensions_used[i];
        if (!extension_name_ok(n)) {
            qel__v_at(ctx, V_INVALID_EXTENSION_NAME_FORMAT, "Extension name has invalid format.",
                      "/extensionsUsed/%u", i);
        }
        if (extension_known(n) < 0) {
            qel__v_ptr(ctx, "/extensionsUsed/%u", i);
            // The precision limits the output to the name's length, since a qel_str carries a
            // length rather than relying on a terminator. Null data is replaced by an empty text.
            qel__v_issue(ctx, V_UNSUPPORTED_EXTENSION,
                         "Cannot validate an extension as it is not supported by the validator: "
                         "'%.*s'.",
                         static_cast<int>(n.len), n.data ? n.data : "");
        }
    }
    for (uint32_t i = 0; i < m->extensions_used_count && m->extensions_used; ++i) {
        const qel_str n = m->extensions_used[i];
        for (const char* r : kMustBeRequired) {
            if (!qel_str_equals_cstr(n, r)) continue;
            bool required = false;
            // Without an index there are no required extensions to search, so the extension counts
            // as optional and is reported.
            if (ctx->required_order) {
                required = has_name(m->extensions_required, ctx->required_order,
                                    m->extensions_required_count, n) != 0;
            }
            if (!required) {
                qel__v_ptr(ctx, "/extensionsUsed/%u", i);
                qel__v_issue(ctx, V_NON_REQUIRED_EXTENSION, "Extension '%s' cannot be optional.",
                             r);
            }
        }
    }
    // An extensionsRequired list without any extensionsUsed gets this finding once, in addition to
    // one for each of its names below.
    if (m->extensions_required_count != 0 && m->extensions_used_count == 0) {
        qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY,
                  "Dependency failed. 'extensionsUsed' must be defined.", "/extensionsRequired");
    }
    for (uint32_t i = 0; i < m->extensions_required_count && m->extensions_required; ++i) {
        const qel_str n = m->extensions_required[i];
        const int32_t used = declared(ctx, n);
        if (!used) {
            qel__v_ptr(ctx, "/extensionsRequired/%u", i);
            qel__v_issue(ctx, V_UNUSED_EXTENSION_REQUIRED,
                         "Unused extension '%.*s' cannot be required.", static_cast<int>(n.len),
                         n.data ? n.data : "");
        }
    }

    // The root's place is the empty string, so its findings start directly with "/extensions/".
    check_declared(ctx, m->ext, "", VL_ROOT);
    check_declared(ctx, a.ext, "/asset", VL_OTHER);
    check_declared_all(ctx, m->accessors, m->accessors_count, "accessors");
    check_declared_all(ctx, m->animations, m->animations_count, "animations");
    check_declared_all(ctx, m->buffers, m->buffers_count, "buffers");
    check_declared_all(ctx, m->buffer_views, m->buffer_views_count, "bufferViews");
    check_declared_all(ctx, m->cameras, m->cameras_count, "cameras");
    check_declared_all(ctx, m->images, m->images_count, "images");
    check_declared_all(ctx, m->materials, m->materials_count, "materials", VL_MATERIAL);
    check_declared_all(ctx, m->meshes, m->meshes_count, "meshes");
    check_declared_all(ctx, m->nodes, m->nodes_count, "nodes", VL_NODE);
    check_declared_all(ctx, m->samplers, m->samplers_count, "samplers");
    check_declared_all(ctx, m->scenes, m->scenes_count, "scenes");
    check_declared_all(ctx, m->skins, m->skins_count, "skins");
    check_declared_all(ctx, m->textures, m->textures_count, "textures", VL_TEXTURE);
    // Primitives, and the texture references of materials.
    char base[128];
    for (uint32_t i = 0; i < m->meshes_count && m->meshes; ++i) {
        const qel_mesh& mesh = m->meshes[i];
        for (uint32_t p = 0; p < mesh.primitives_count && mesh.primitives; ++p) {
            // Primitives without extensions are skipped before a path is built.
            if (!mesh.primitives[p].ext.extensions_count) continue;
            // This pattern has only numbers and is therefore stored, not formatted. ctx->ptr would
            // still hold an older text here, so qel__v_ptr_text has to produce the new one before
            // it is copied.
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u", i, p);
            const char* text = qel__v_ptr_text(ctx);
            qel__memcpy(base, text, qel__strlen(text) + 1);
            check_declared(ctx, mesh.primitives[p].ext, base, VL_PRIMITIVE);
        }
    }
    for (uint32_t i = 0; i < m->materials_count && m->materials; ++i) {
        const qel_material& mt = m->materials[i];
        // Pairs each texture reference of a material with its path below the material, so one loop
        // handles all five.
        const struct {
            const qel_extras_ext* ext;
            const char* where;
        } refs[] = {{&mt.pbr_metallic_roughness.base_color_texture.ext,
                     "/pbrMetallicRoughness/baseColorTexture"},
                    {&mt.pbr_metallic_roughness.metallic_roughness_texture.ext,
                     "/pbrMetallicRoughness/metallicRoughnessTexture"},
                    {&mt.normal_texture.ext, "/normalTexture"},
                    {&mt.occlusion_texture.ext, "/occlusionTexture"},
                    {&mt.emissive_texture.ext, "/emissiveTexture"}};
        for (const auto& r : refs) {
            if (!r.ext->extensions_count) continue;
            // Here the %s forces immediate formatting, so ctx->ptr can be copied without
            // qel__v_ptr_text.
            qel__v_ptr(ctx, "/materials/%u%s", i, r.where);
            qel__memcpy(base, ctx->ptr, qel__strlen(ctx->ptr) + 1);
            check_declared(ctx, *r.ext, base, VL_TEXTURE_INFO);
        }
    }
    for (uint32_t i = 0; i < m->animations_count && m->animations; ++i) {
        const qel_animation& an = m->animations[i];
        for (uint32_t c = 0; c < an.channels_count && an.channels; ++c) {
            const qel_animation_channel& ch = an.channels[c];
            if (ch.ext.extensions_count || ch.ext.extras) {
                qel__v_ptr(ctx, "/animations/%u/channels/%u", i, c);
                const char* text = qel__v_ptr_text(ctx);
                qel__memcpy(base, text, qel__strlen(text) + 1);
                check_declared(ctx, ch.ext, base, VL_OTHER);
            }
            // The target is checked apart from its channel because it is a different place:
            // KHR_animation_pointer belongs on the target and is reported on the channel itself.
            if (ch.target.ext.extensions_count || ch.target.ext.extras) {
                qel__v_ptr(ctx, "/animations/%u/channels/%u/target", i, c);
                const char* text = qel__v_ptr_text(ctx);
                qel__memcpy(base, text, qel__strlen(text) + 1);
                check_declared(ctx, ch.target.ext, base, VL_CHANNEL_TARGET);
            }
        }
    }
}

// The same checks for an "extensions" object held as a plain JSON value rather than as a
// qel_extras_ext. base must not be ctx->ptr, for the reason given at check_extension.
void qel__v_ext_value_block(qel__vctx* ctx, const qel_value* extensions, const char* base,
                            qel__vloc where) {
    if (!extensions || extensions->type != QEL_VALUE_OBJECT || !extensions->object_data) return;
    for (uint32_t i = 0; i < extensions->object_count; ++i)
        check_extension(ctx, extensions->object_data[i].key, base, where);
}

// ---- unused objects -----------------------------------------------------------------

void qel__v_unused(qel__vctx* ctx) {
    // Scenes and animations are missing here because no use flags are kept for them.
    static const struct {
        qel__vkind kind;
        const char* section;
        const uint32_t qel_model::*count;
    } kKinds[] = {{VK_ACCESSOR, "accessors", &qel_model::accessors_count},
                  {VK_BUFFER, "buffers", &qel_model::buffers_count},
                  {VK_BUFFER_VIEW, "bufferViews", &qel_model::buffer_views_count},
                  {VK_CAMERA, "cameras", &qel_model::cameras_count},
                  {VK_IMAGE, "images", &qel_model::images_count},
                  {VK_MATERIAL, "materials", &qel_model::materials_count},
                  {VK_MESH, "meshes", &qel_model::meshes_count},
                  {VK_NODE, "nodes", &qel_model::nodes_count},
                  {VK_SAMPLER, "samplers", &qel_model::samplers_count},
                  {VK_SKIN, "skins", &qel_model::skins_count},
                  {VK_TEXTURE, "textures", &qel_model::textures_count}};
    // The code is asked for once up front, so a run that does not want it skips the walk over
    // every object.
    if (!qel__v_wants(ctx, V_UNUSED_OBJECT)) return;
    for (const auto& k : kKinds) {
        const uint8_t* used = ctx->used[k.kind];
        // No flags exist for a kind the model does not have, so there is nothing to report.
        if (!used) continue;
        const uint32_t n = ctx->m->*k.count;
        for (uint32_t i = 0; i < n; ++i)
            if (!used[i])
                qel__v_at(ctx, V_UNUSED_OBJECT, "This object may be unused.", "/%s/%u", k.section,
                          i);
    }
}

// ---- public entry points ------------------------------------------------------------

void qel_validate_options_init(qel_validate_options* options) {
    // Sets the same defaults that qel_validate_model uses when it gets no options. Zeroing comes
    // first, so that options without an explicit default are off.
    if (!options) return;
    qel__zero(options);
    options->max_issues = 10000;
    options->check_data = 1;
    options->include_infos = 1;
}

void qel_validation_report_init(qel_validation_report* report) {
    // A report must be initialised before its first run, because record continues from the array,
    // counts and text blocks it finds there.
    if (report) qel__zero(report);
}

// Frees the issues and all their texts, so message and pointer strings taken from the report end
// here too. The report is zeroed afterwards and can be filled again.
void qel_validation_report_free(qel_validation_report* report) {
    if (!report) return;
    qel__vtext_block* b = static_cast<qel__vtext_block*>(report->text_);
    while (b) {
        // The link is read before the block that holds it is freed.
        qel__vtext_block* next = b->next;
        qel__heap_free(b);
        b = next;
    }
    qel__heap_free(report->issues);
    qel__zero(report);
}

uint32_t qel_validation_code_count(void) {
    return V_CODE_COUNT;
}

// Together with qel_validation_code_count this lets a caller list all codes. An index past the end
// gives null and leaves *severity untouched; severity may be null if it is not wanted.
const char* qel_validation_code_name(uint32_t index, qel_severity* severity) {
    if (index >= V_CODE_COUNT) return nullptr;
    if (severity) *severity = kCodes[index].severity;
    return kCodes[index].name;
}

namespace {

// Scratch arrays of one run, all released together.
struct Scratch {
    // get does not check for room. A run takes one array per object kind and fifteen more, so
    // raise this size before adding more than the spare slots allow.
    void* blocks[VK_KIND_COUNT + 20] = {};
    uint32_t n = 0;
    int32_t failed = 0;
    // Returns an array with each byte set to fill, so 0xFF makes every int32_t entry -1. A count
    // of 0 gives null without counting as a failure, which is why users of these arrays test for
    // null.
    template <typename T> T* get(uint32_t count, uint8_t fill) {
        if (count == 0) return nullptr;
        void* p = qel__heap_alloc(sizeof(T) * static_cast<size_t>(count));
        if (!p) {
            // The failure is remembered, so the caller can request all arrays and test once at the
            // end.
            failed = 1;
            return nullptr;
        }
        qel__memset(p, fill, sizeof(T) * static_cast<size_t>(count));
        blocks[n++] = p;
        return static_cast<T*>(p);
    }
    // Runs on each way out of qel_validate_model, so the early returns release the arrays too.
    ~Scratch() {
        for (uint32_t i = 0; i < n; ++i)
            qel__heap_free(blocks[i]);
    }
};

} // namespace

// Validates a model and adds the findings to report. QEL_ERR_INVALID_VALUE means a null argument
// or that this run recorded errors; warnings and infos alone still give QEL_OK. The report must
// have been initialised, and its findings can be read after a failed run too.
qel_error_code qel_validate_model(const qel_model* model, qel_validation_report* report,
                                  const qel_validate_options* options) {
    if (!model || !report) return QEL_ERR_INVALID_VALUE;
    qel_validate_options defaults;
    if (!options) {
        qel_validate_options_init(&defaults);
        options = &defaults;
    }
    qel__vctx ctx;
    qel__zero(&ctx);
    ctx.m = model;
    ctx.r = report;
    ctx.o = options;
    // Accessor counts are not bounded by the input: an accessor without a buffer view costs
    // no bytes, and any number of accessors may cover the same view. The data rules
    // therefore walk, all accessors together, at most eight elements per loaded byte (plus
    // room for small models that have no buffer at all), which keeps them linear in the
    // input. A real model stays far below: its accessors cover each byte once or a few
    // times (one element per byte at the most), and each is walked by a few rules.
    ctx.walk_budget = uint64_t{1} << 20;
    for (uint32_t b = 0; model->buffers && b < model->buffers_count; ++b) {
        uint64_t n = 0;
        // If the product or the sum does not fit 64 bits, the budget becomes the largest value
        // instead of wrapping to a small one.
        if (!qel__mul_u64(model->buffers[b].data.count, 8, &n) ||
            !qel__add_u64(ctx.walk_budget, n, &ctx.walk_budget))
            ctx.walk_budget = UINT64_MAX;
    }
    // The report may hold findings of an earlier run, so only an increase in errors decides the
    // result.
    const uint32_t errors_before = report->num_errors;

    Scratch s;
    const qel_model* m = model;
    // An array missing from the model counts as empty whatever its count says; the helpers then
    // find a null flag array and do nothing.
    ctx.used[VK_ACCESSOR] = s.get<uint8_t>(m->accessors ? m->accessors_count : 0, 0);
    ctx.used[VK_BUFFER] = s.get<uint8_t>(m->buffers ? m->buffers_count : 0, 0);
    ctx.used[VK_BUFFER_VIEW] = s.get<uint8_t>(m->buffer_views ? m->buffer_views_count : 0, 0);
    ctx.used[VK_CAMERA] = s.get<uint8_t>(m->cameras ? m->cameras_count : 0, 0);
    ctx.used[VK_IMAGE] = s.get<uint8_t>(m->images ? m->images_count : 0, 0);
    ctx.used[VK_MATERIAL] = s.get<uint8_t>(m->materials ? m->materials_count : 0, 0);
    ctx.used[VK_MESH] = s.get<uint8_t>(m->meshes ? m->meshes_count : 0, 0);
    ctx.used[VK_NODE] = s.get<uint8_t>(m->nodes ? m->nodes_count : 0, 0);
    ctx.used[VK_SAMPLER] = s.get<uint8_t>(m->samplers ? m->samplers_count : 0, 0);
    ctx.used[VK_SKIN] = s.get<uint8_t>(m->skins ? m->skins_count : 0, 0);
    ctx.used[VK_TEXTURE] = s.get<uint8_t>(m->textures ? m->textures_count : 0, 0);
    ctx.acc_usage = s.get<uint8_t>(m->accessors ? m->accessors_count : 0, 0);
    ctx.acc_found = s.get<uint8_t>(m->accessors ? m->accessors_count : 0, 0);
    ctx.view_kind = s.get<uint8_t>(m->buffer_views ? m->buffer_views_count : 0, 0);
    ctx.view_attr = s.get<uint32_t>(m->buffer_views ? m->buffer_views_count : 0, 0);
    // Filled with 0xFF so that each entry starts as -1, since 0 is a valid node index.
    ctx.parent = s.get<int32_t>(m->nodes ? m->nodes_count : 0, 0xFF);
    ctx.node_scratch = s.get<int32_t>(m->nodes ? m->nodes_count : 0, 0xFF);
    ctx.root = s.get<int32_t>(m->nodes ? m->nodes_count : 0, 0xFF);
    ctx.pre = s.get<uint32_t>(m->nodes ? m->nodes_count : 0, 0);
    ctx.post = s.get<uint32_t>(m->nodes ? m->nodes_count : 0, 0);
    ctx.stamp = s.get<uint32_t>(m->nodes ? m->nodes_count : 0, 0);
    ctx.used_order = s.get<uint32_t>(m->extensions_used ? m->extensions_used_count : 0, 0);
    ctx.required_order =
        s.get<uint32_t>(m->extensions_required ? m->extensions_required_count : 0, 0);
    ctx.mesh_flags = s.get<uint8_t>(m->meshes ? m->meshes_count : 0, 0);
    ctx.material_memo = s.get<uint64_t>(m->materials ? m->materials_count : 0, 0);
    ctx.mesh_joints = s.get<uint64_t>(m->meshes ? m->meshes_count : 0, 0);
    // Tested before the first rule runs, so a failed allocation adds no findings to the report.
    if (s.failed) return QEL_ERR_OUT_OF_MEMORY;

    // Has to come first, as it sorts the extension indexes that qel__v_ext_value_block searches
    // through declared.
    qel__v_extensions(&ctx);
    // A document of another major version follows other rules: nothing more is checked.
    uint64_t major = 2, minor = 0;
    // A version that cannot be parsed does not stop the run: it has been reported already, and the
    // model is checked as version 2.
    if (parse_version(model->asset.version, &major, &minor) && major != 2) {
        return ctx.oom ? QEL_ERR_OUT_OF_MEMORY
                       : (report->num_errors != errors_before ? QEL_ERR_INVALID_VALUE : QEL_OK);
    }
    qel__v_buffers(&ctx);
    qel__v_meshes(&ctx);
    qel__v_nodes(&ctx);
    qel__v_animations(&ctx);
    qel__v_materials(&ctx);
    qel__v_material_extensions(&ctx);
    qel__v_variants(&ctx);
    qel__v_images(&ctx);
    qel__v_accessors(&ctx);
    // Has to stay last, because an object counts as unused until one of the passes above has
    // marked it.
    qel__v_unused(&ctx);

    // Lack of memory takes precedence over errors, since the list of findings is then incomplete.
    if (ctx.oom) return QEL_ERR_OUT_OF_MEMORY;
    return report->num_errors != errors_before ? QEL_ERR_INVALID_VALUE : QEL_OK;
}

// Makes the sort available for lists of name and number pairs. order needs room for n entries and
// receives positions into pairs.
void qel__v_sort_keys(const qel_str_int_pair* pairs, uint32_t* order, uint32_t n) {
    sort_names(pairs, order, n);
}

// Finds the first pair with this key and returns its position in pairs, or -1. order must have
// been filled by qel__v_sort_keys for the same pairs and the same n.
int64_t qel__v_find_key(const qel_str_int_pair* pairs, const uint32_t* order, uint32_t n,
                        qel_str key) {
    return find_name(pairs, order, n, key);
}
