// animation.cpp: reading and writing glTF animations with their channels and samplers.
#include "qel_mapping.h"

namespace {

const char* const kAnimationPath = "/animation";
const char* const kChannelPath = "/animation/channel";
const char* const kTargetPath = "/animation/channel/target";
const char* const kSamplerPath = "/animation/sampler";
const char kLinear[] = "LINEAR";

// The members of each object the readers take, found in one pass over its members. The
// same table serves channels and their targets: one member name per position.
enum ChannelField : uint32_t { kSampler, kTarget, kNode, kPath, kExtras, kExtensions };
constexpr const char* kChannelKeys[] = {"sampler", "target", "node",
                                        "path",    "extras", "extensions"};
constexpr auto kChannelTable = qel__key_table_of(kChannelKeys);

enum SamplerField : uint32_t {
    kInput,
    kOutput,
    kInterpolation,
    kSamplerExtras,
    kSamplerExtensions
};
constexpr const char* kSamplerKeys[] = {"input", "output", "interpolation", "extras", "extensions"};
constexpr auto kSamplerTable = qel__key_table_of(kSamplerKeys);

enum AnimationField : uint32_t { kName, kChannels, kSamplers, kAnimExtras, kAnimExtensions };
constexpr const char* kAnimationKeys[] = {"name", "channels", "samplers", "extras", "extensions"};
constexpr auto kAnimationTable = qel__key_table_of(kAnimationKeys);

void parse_channel(qel__parse_ctx* ctx, const qeljson_value* c, qel_animation_channel* ch) {
    qel__zero(ch);
    ch->sampler = -1;
    ch->target.node = -1;

    // A channel that is not an object has no members: it reports the missing sampler and
    // keeps every default.
    qel__fields<6> f;
    qel__fields_find(c, kChannelTable, &f);
    qel__read_int(ctx, f[kSampler], &ch->sampler, 1, kChannelPath);
    const qeljson_value* target = f.value(kTarget);
    if (qel__json_is_object(target)) {
        qel__fields<6> t;
        qel__fields_find(target, kChannelTable, &t);
        qel__read_int(ctx, t[kNode], &ch->target.node, 0, kTargetPath);
        qel__read_string(ctx, t[kPath], &ch->target.path, 1, kTargetPath);
        qel__read_extras_and_extensions(ctx, t.value(kExtras), t.value(kExtensions),
                                        &ch->target.ext);
    }
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &ch->ext);
}

void parse_sampler(qel__parse_ctx* ctx, const qeljson_value* s, qel_animation_sampler* smp) {
    qel__zero(smp);
    smp->input = -1;
    smp->output = -1;

    qel__fields<5> f;
    qel__fields_find(s, kSamplerTable, &f);
    qel__read_int(ctx, f[kInput], &smp->input, 1, kSamplerPath);
    qel__read_int(ctx, f[kOutput], &smp->output, 1, kSamplerPath);

    qel_str interpolation;
    interpolation.data = nullptr;
    interpolation.len = 0;
    qel__read_string(ctx, f[kInterpolation], &interpolation, 0, kSamplerPath);
    if (interpolation.len > 0) {
        smp->interpolation = interpolation;
    } else {
        smp->interpolation = qel__arena_str(ctx->arena, kLinear, sizeof(kLinear) - 1);
        if (smp->interpolation.data == nullptr) {
            qel__ctx_oom(ctx, "OOM allocating interpolation", kSamplerPath);
        }
    }
    qel__read_extras_and_extensions(ctx, f.value(kSamplerExtras), f.value(kSamplerExtensions),
                                    &smp->ext);
}

// Reads one of the two lists from the member's value arr. An absent, non-array or empty
// member gives an empty list without a message; a refused array is reported so the parse
// does not lose it silently.
template <typename Record, typename ReadOne>
void parse_list(qel__parse_ctx* ctx, const qeljson_value* arr, const char* what, const Record** out,
                uint32_t* out_count, ReadOne read_one) {
    if (!qel__json_is_array(arr)) return;
    const size_t n = qel__json_array_count(arr);
    if (n == 0) return;
    // Counts are 32-bit in the records; the reader's limits keep arrays far below that,
    // and a list that could not be counted is treated like a refused one.
    Record* records = n <= UINT32_MAX
                          ? static_cast<Record*>(qel__ctx_alloc_array(ctx, n, sizeof(Record)))
                          : nullptr;
    if (records == nullptr) {
        qel__ctx_oom(ctx, what, kAnimationPath);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        qeljson_value scratch;
        read_one(ctx, qel__json_array_item(arr, i, &scratch), &records[i]);
    }
    *out = records;
    *out_count = static_cast<uint32_t>(n);
}

template <typename O> bool fill_target(const qel_animation_channel_target* t, O* obj) {
    return (t->node < 0 || qel__json_set_int(obj, "node", t->node)) &&
           qel__serialize_required_str(obj, "path", t->path) &&
           qel__serialize_extras_ext(obj, &t->ext);
}

template <typename O> bool fill_channel(const qel_animation_channel* ch, O* obj) {
    // The sampler index is written even when it is -1, so a broken channel stays visible.
    if (!qel__json_set_int(obj, "sampler", ch->sampler)) return false;
    // A channel read without a target object keeps an empty one; writing it as {}
    // would give a target without its required path, which the reader refuses.
    // Left out, it reads back as it was.
    const qel_animation_channel_target& t = ch->target;
    const bool empty_target =
        t.node < 0 && !t.path.data && !t.ext.extras && t.ext.extensions_count == 0;
    if (!empty_target &&
        !qel__put_object(obj, "target", [&t](auto* target) { return fill_target(&t, target); }))
        return false;
    return qel__serialize_extras_ext(obj, &ch->ext);
}

template <typename O> bool fill_sampler(const qel_animation_sampler* s, O* obj) {
    return qel__json_set_int(obj, "input", s->input) &&
           qel__json_set_int(obj, "output", s->output) &&
           qel__serialize_str(obj, "interpolation", s->interpolation) &&
           qel__serialize_extras_ext(obj, &s->ext);
}

template <typename O> bool fill_animation(const qel_animation* a, O* obj) {
    if (!qel__serialize_str(obj, "name", a->name)) return false;
    if (a->channels != nullptr && a->channels_count != 0 &&
        !qel__put_object_array(obj, "channels", a->channels_count, [a](uint32_t i, auto* ch) {
            return fill_channel(&a->channels[i], ch);
        }))
        return false;
    if (a->samplers != nullptr && a->samplers_count != 0 &&
        !qel__put_object_array(obj, "samplers", a->samplers_count, [a](uint32_t i, auto* s) {
            return fill_sampler(&a->samplers[i], s);
        }))
        return false;
    return qel__serialize_extras_ext(obj, &a->ext);
}

} // namespace

int32_t qel__parse_animation(qel__parse_ctx* ctx, const qeljson_value* o, qel_animation* anim) {
    qel__zero(anim);
    qel__fields<5> f;
    qel__fields_find(o, kAnimationTable, &f);
    qel__read_string(ctx, f[kName], &anim->name, 0, kAnimationPath);
    parse_list(ctx, f.value(kChannels), "OOM allocating animation channels", &anim->channels,
               &anim->channels_count, parse_channel);
    parse_list(ctx, f.value(kSamplers), "OOM allocating animation samplers", &anim->samplers,
               &anim->samplers_count, parse_sampler);
    qel__read_extras_and_extensions(ctx, f.value(kAnimExtras), f.value(kAnimExtensions),
                                    &anim->ext);
    return 1;
}

int32_t qel__serialize_animation(const qel_animation* a, int32_t wd, qeljson_value* out) {
    (void)wd;
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_animation(a, obj); });
}

int32_t qel__emit_animation(const qel_animation* a, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_animation(a, obj);
}
