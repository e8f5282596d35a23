// The digest text of a model (see digest.h). Every line format here is part of
// a canonical text that other tools compare, so formats are fixed byte for byte:
// numbers through "%.7g", strings quoted with one escaping rule, attribute
// lists sorted bytewise, buffers identified by the FNV-1a hash of their bytes.
#include "digest.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Makes room for extra more bytes, keeping len <= cap. Once failed is set it refuses each request,
// so after one failure nothing more is appended and callers need not check each step.
bool reserve(DigestText* t, size_t extra) {
    if (t->failed) return false;
    // Comparing with the free space cannot overflow, because len never exceeds cap; adding len and
    // extra first could.
    if (extra <= t->cap - t->len) return true;
    size_t need = t->len + extra;
    // A sum smaller than one of its parts has wrapped around, so no block could hold the text.
    if (need < t->len) {
        t->failed = 1;
        return false;
    }
    // Doubling keeps the number of reallocations low. A full block of 1024 bytes that needs 1100
    // grows to 2048; an empty text that needs 3000 goes through 1024 and 2048 to 4096.
    size_t cap = t->cap ? t->cap : 1024;
    while (cap < need) {
        // Another doubling would overflow size_t, so the exact need is requested instead.
        if (cap > ((size_t)-1) / 2) {
            cap = need;
            break;
        }
        cap *= 2;
    }
    char* grown = (char*)realloc(t->data, cap);
    // realloc leaves the old block valid when it fails. data still points to it, so
    // digest_text_free can release it.
    if (!grown) {
        t->failed = 1;
        return false;
    }
    t->data = grown;
    t->cap = cap;
    return true;
}

// Copies raw bytes and adds no terminator: the text is delimited by len alone and must not be
// treated as a C string. Returning early for n == 0 also keeps memcpy away from a data pointer
// that is still null.
void put(DigestText* t, const char* bytes, size_t n) {
    if (n == 0 || !reserve(t, n)) return;
    memcpy(t->data + t->len, bytes, n);
    t->len += n;
}

void puts_(DigestText* t, const char* s) {
    put(t, s, strlen(s));
}

// Formats into a stack area first, which suits short lines, and writes into the heap text directly
// only when the result does not fit. The attribute lets the compiler check the arguments against
// the format.
__attribute__((format(printf, 2, 3))) void putf(DigestText* t, const char* fmt, ...) {
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) {
        t->failed = 1;
        return;
    }
    // vsnprintf returns the full length without the terminator, even if it had to cut the text. So
    // 511 characters fit in the 512 bytes, while 512 do not.
    if ((size_t)n < sizeof local) {
        put(t, local, (size_t)n);
        return;
    }
    // Longer than the local area (only possible for very long texts): format
    // again straight into the text.
    if (!reserve(t, (size_t)n + 1)) return;
    // The first vsnprintf used up the argument list, so it has to be started again.
    va_start(ap, fmt);
    vsnprintf(t->data + t->len, (size_t)n + 1, fmt, ap);
    va_end(ap);
    // The terminator written above is not counted, and the next append overwrites it.
    t->len += (size_t)n;
}

// Prints at most seven significant digits and drops trailing zeros: 0.5 stays 0.5, 2.0 becomes 2
// and one third becomes 0.3333333. Values that differ only beyond those digits look the same in
// the digest.
void number(DigestText* t, double v) {
    putf(t, "%.7g", v);
}

// A count of 0 prints [] without reading v, so v may then be null.
void numbers(DigestText* t, const double* v, uint32_t n) {
    put(t, "[", 1);
    for (uint32_t i = 0; i < n; ++i) {
        if (i) put(t, ",", 1);
        number(t, v[i]);
    }
    put(t, "]", 1);
}

// Double quotes and backslashes are escaped; control bytes and every byte from
// 0x7F up print as '?', so the digest stays one line of printable ASCII.
void quoted(DigestText* t, qel_str s) {
    put(t, "\"", 1);
    // Null data prints as an empty pair of quotes, the same as a string of length 0.
    if (s.data) {
        for (uint32_t i = 0; i < s.len; ++i) {
            unsigned char c = (unsigned char)s.data[i];
            if (c == '"' || c == '\\') {
                char esc[2] = {'\\', (char)c};
                put(t, esc, 2);
            } else if (c < 0x20 || c >= 0x7F) {
                // One question mark stands for one byte, not one character: a two-byte UTF-8
                // letter prints as two.
                put(t, "?", 1);
            } else {
                char ch = (char)c;
                put(t, &ch, 1);
            }
        }
    }
    put(t, "\"", 1);
}

// Bytewise unsigned comparison over the common length; a prefix sorts first.
int compare_keys(const qel_str& a, const qel_str& b) {
    uint32_t n = a.len < b.len ? a.len : b.len;
    // The length check keeps memcmp from being called for an empty key, whose data may be null.
    int c = n ? memcmp(a.data, b.data, n) : 0;
    if (c != 0) return c;
    // Reached when the shorter key is a prefix of the longer or both are equal. The order is by
    // bytes, not by number, so TEXCOORD_10 sorts before TEXCOORD_2.
    if (a.len != b.len) return a.len < b.len ? -1 : 1;
    return 0;
}

// Adapts compare_keys to the signature qsort expects; the attribute values take no part in the
// order.
int compare_pairs(const void* a, const void* b) {
    return compare_keys(((const qel_str_int_pair*)a)->key, ((const qel_str_int_pair*)b)->key);
}

// The model's own order is kept: a copy is sorted. When the copy cannot be
// made the whole digest fails (an unsorted list would not be canonical).
void attributes(DigestText* t, const qel_str_int_pair* pairs, uint32_t n) {
    if (n == 0 || !pairs) {
        put(t, "[]", 2);
        return;
    }
    qel_str_int_pair* sorted = (qel_str_int_pair*)malloc(sizeof(qel_str_int_pair) * (size_t)n);
    if (!sorted) {
        t->failed = 1;
        return;
    }
    // A shallow copy: the keys still point at the model's characters, so the model must outlive
    // it, and freeing the array releases no key.
    memcpy(sorted, pairs, sizeof(qel_str_int_pair) * (size_t)n);
    qsort(sorted, n, sizeof(qel_str_int_pair), compare_pairs);
    put(t, "[", 1);
    for (uint32_t i = 0; i < n; ++i) {
        if (i) put(t, ",", 1);
        // Keys are written by length, without quotes or escaping, giving for example
        // [NORMAL:1,POSITION:0].
        put(t, sorted[i].key.data ? sorted[i].key.data : "",
            sorted[i].key.data ? sorted[i].key.len : 0);
        putf(t, ":%d", (int)sorted[i].value);
    }
    put(t, "]", 1);
    free(sorted);
}

// The %llu and %llx formats need exactly unsigned long long, while a 64-bit integer type may be
// unsigned long on some platforms, hence the casts.
typedef unsigned long long ull;

// Written ahead of DIGEST_BEGIN, so it stands outside the marked digest. The casts match the
// arguments to %u.
void counts_line(DigestText* t, const qel_model* m) {
    putf(t,
         "COUNTS accessors=%u animations=%u buffers=%u bufferViews=%u cameras=%u images=%u "
         "materials=%u meshes=%u nodes=%u samplers=%u scenes=%u skins=%u textures=%u lights=%u\n",
         (unsigned)m->accessors_count, (unsigned)m->animations_count, (unsigned)m->buffers_count,
         (unsigned)m->buffer_views_count, (unsigned)m->cameras_count, (unsigned)m->images_count,
         (unsigned)m->materials_count, (unsigned)m->meshes_count, (unsigned)m->nodes_count,
         (unsigned)m->samplers_count, (unsigned)m->scenes_count, (unsigned)m->skins_count,
         (unsigned)m->textures_count, (unsigned)m->lights_count);
}

void buffers(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->buffers_count; ++i) {
        const qel_buffer& b = m->buffers[i];
        // The hash stands in for the contents, so buffers of equal length but different bytes can
        // be told apart without printing them. It is padded to 16 hex digits, which keeps its
        // width constant.
        putf(t, "buffer %u byte_length=%llu fnv64=0x%016llx\n", (unsigned)i, (ull)b.data.count,
             (ull)digest_fnv1a64(b.data.data, b.data.count));
    }
    for (uint32_t i = 0; i < m->buffer_views_count; ++i) {
        const qel_buffer_view& v = m->buffer_views[i];
        putf(t, "buffer_view %u buffer=%d byte_offset=%llu byte_length=%llu byte_stride=%u\n",
             (unsigned)i, (int)v.buffer, (ull)v.byte_offset, (ull)v.byte_length,
             (unsigned)v.byte_stride);
    }
}

// One line is put together by several appends, and only the last adds the newline. An accessor
// without bounds prints min=[] and max=[]. For a sparse accessor just the flag is recorded, not
// its indices or values.
void accessors(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->accessors_count; ++i) {
        const qel_accessor& a = m->accessors[i];
        putf(t,
             "accessor %u buffer_view=%d byte_offset=%llu component_type=%d count=%llu type=%d "
             "normalized=%d min=",
             (unsigned)i, (int)a.buffer_view, (ull)a.byte_offset, (int)a.component_type,
             (ull)a.count, (int)a.type, (int)a.normalized);
        numbers(t, a.min_values, a.min_values_count);
        puts_(t, " max=");
        numbers(t, a.max_values, a.max_values_count);
        putf(t, " sparse=%d\n", (int)a.sparse.is_sparse);
    }
}

void meshes(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->meshes_count; ++i) {
        const qel_mesh& mesh = m->meshes[i];
        putf(t, "mesh %u primitives_count=%u weights_count=%u\n", (unsigned)i,
             (unsigned)mesh.primitives_count, (unsigned)mesh.weights_count);
        // Each primitive has its own line, carrying the mesh index and then its index within the
        // mesh, so the line can be understood alone.
        for (uint32_t p = 0; p < mesh.primitives_count; ++p) {
            const qel_primitive& prim = mesh.primitives[p];
            putf(t, "prim %u %u indices=%d material=%d mode=%d attrs=", (unsigned)i, (unsigned)p,
                 (int)prim.indices, (int)prim.material, (int)prim.mode);
            // Sorted, so two models whose primitives list the same attributes in a different order
            // give the same line.
            attributes(t, prim.attributes, prim.attributes_count);
            putf(t, " targets_count=%u\n", (unsigned)prim.targets_count);
        }
    }
}

// Translation, rotation, scale and matrix are printed whether or not has_matrix is set; the flag
// tells the reader which form the node used. Children appear as a count, so a change in which
// nodes they are does not show here.
void nodes(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->nodes_count; ++i) {
        const qel_node& n = m->nodes[i];
        putf(t, "node %u mesh=%d skin=%d camera=%d light=%d children_count=%u has_matrix=%d t=",
             (unsigned)i, (int)n.mesh, (int)n.skin, (int)n.camera, (int)n.light,
             (unsigned)n.children_count, (int)n.has_matrix);
        numbers(t, n.translation, 3);
        puts_(t, " r=");
        numbers(t, n.rotation, 4);
        puts_(t, " s=");
        numbers(t, n.scale, 3);
        puts_(t, " matrix=");
        numbers(t, n.matrix, 16);
        putf(t, " weights_count=%u\n", (unsigned)n.weights_count);
    }
}

// Textures are recorded by index alone; other settings of a texture reference are not part of the
// digest.
void materials(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->materials_count; ++i) {
        const qel_material& mat = m->materials[i];
        putf(t, "material %u alpha_mode=", (unsigned)i);
        quoted(t, mat.alpha_mode);
        puts_(t, " alpha_cutoff=");
        number(t, mat.alpha_cutoff);
        putf(t, " double_sided=%d emissive=", (int)mat.double_sided);
        numbers(t, mat.emissive_factor, 3);
        puts_(t, " base_color_factor=");
        numbers(t, mat.pbr_metallic_roughness.base_color_factor, 4);
        puts_(t, " metallic=");
        number(t, mat.pbr_metallic_roughness.metallic_factor);
        puts_(t, " roughness=");
        number(t, mat.pbr_metallic_roughness.roughness_factor);
        putf(t, " base_color_tex=%d normal_tex=%d occlusion_tex=%d emissive_tex=%d\n",
             (int)mat.pbr_metallic_roughness.base_color_texture.index,
             (int)mat.normal_texture.index, (int)mat.occlusion_texture.index,
             (int)mat.emissive_texture.index);
    }
}

// Handles four element kinds in a fixed order, textures, samplers, images and skins. That order is
// part of the format, as is the order of fields in each line.
void textures_samplers_images_skins(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->textures_count; ++i)
        putf(t, "texture %u source=%d sampler=%d\n", (unsigned)i, (int)m->textures[i].source,
             (int)m->textures[i].sampler);
    for (uint32_t i = 0; i < m->samplers_count; ++i) {
        const qel_sampler& s = m->samplers[i];
        putf(t, "sampler %u min_filter=%d mag_filter=%d wrap_s=%d wrap_t=%d\n", (unsigned)i,
             (int)s.min_filter, (int)s.mag_filter, (int)s.wrap_s, (int)s.wrap_t);
    }
    for (uint32_t i = 0; i < m->images_count; ++i)
        putf(t, "image %u buffer_view=%d\n", (unsigned)i, (int)m->images[i].buffer_view);
    for (uint32_t i = 0; i < m->skins_count; ++i) {
        const qel_skin& s = m->skins[i];
        putf(t, "skin %u inverse_bind_matrices=%d skeleton=%d joints_count=%u\n", (unsigned)i,
             (int)s.inverse_bind_matrices, (int)s.skeleton, (unsigned)s.joints_count);
    }
}

void animations(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->animations_count; ++i) {
        const qel_animation& a = m->animations[i];
        putf(t, "animation %u channels_count=%u samplers_count=%u\n", (unsigned)i,
             (unsigned)a.channels_count, (unsigned)a.samplers_count);
        // Channels are all written before the samplers they refer to by index, each in the model's
        // order.
        for (uint32_t c = 0; c < a.channels_count; ++c) {
            const qel_animation_channel& ch = a.channels[c];
            putf(t, "chan %u %u sampler=%d target_node=%d target_path=", (unsigned)i, (unsigned)c,
                 (int)ch.sampler, (int)ch.target.node);
            // The path is a pointer with a length, so it goes through quoted rather than a %s,
            // which would need a terminator.
            quoted(t, ch.target.path);
            put(t, "\n", 1);
        }
        for (uint32_t s = 0; s < a.samplers_count; ++s) {
            const qel_animation_sampler& sa = a.samplers[s];
            putf(t, "samp %u %u input=%d output=%d interpolation=", (unsigned)i, (unsigned)s,
                 (int)sa.input, (int)sa.output);
            quoted(t, sa.interpolation);
            put(t, "\n", 1);
        }
    }
}

void cameras(DigestText* t, const qel_model* m) {
    for (uint32_t i = 0; i < m->cameras_count; ++i) {
        const qel_camera& c = m->cameras[i];
        putf(t, "camera %u type=", (unsigned)i);
        quoted(t, c.type);
        // Checks for null, then the length, then the bytes, so memcmp never reads past a shorter
        // string; 11 is the length of the word. Any other type, a missing one included, takes the
        // orthographic branch.
        if (c.type.data && c.type.len == 11 && memcmp(c.type.data, "perspective", 11) == 0) {
            puts_(t, " yfov=");
            number(t, c.perspective.yfov);
            puts_(t, " znear=");
            number(t, c.perspective.znear);
            puts_(t, " zfar=");
            number(t, c.perspective.zfar);
            puts_(t, " aspect=");
            number(t, c.perspective.aspect_ratio);
        } else {
            puts_(t, " xmag=");
            number(t, c.orthographic.xmag);
            puts_(t, " ymag=");
            number(t, c.orthographic.ymag);
            puts_(t, " znear=");
            number(t, c.orthographic.znear);
            puts_(t, " zfar=");
            number(t, c.orthographic.zfar);
        }
        put(t, "\n", 1);
    }
}

} // namespace

// Resets the fields as well as freeing the block, so the text can be filled again, and a second
// call does nothing harmful.
void digest_text_free(DigestText* text) {
    if (!text) return;
    free(text->data);
    text->data = nullptr;
    text->len = 0;
    text->cap = 0;
    text->failed = 0;
}

uint64_t digest_fnv1a64(const uint8_t* data, uint64_t size) {
    // Null data gives 0, whereas an empty block with a non-null pointer gives the FNV starting
    // value below.
    if (!data) return 0;
    uint64_t h = 0xcbf29ce484222325ULL;
    for (uint64_t i = 0; i < size; ++i) {
        // The 1a variant mixes in the byte before multiplying; swapping the two steps would give
        // plain FNV-1 and different hashes. The product wraps modulo 2^64 by design.
        h ^= data[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Calls the section writers in the fixed order of the format and appends to whatever out already
// holds. Errors are not checked between sections, because a failure stays recorded in failed and
// stops later appends.
int digest_model(const qel_model* m, DigestText* out) {
    if (!m || !out) return 0;
    counts_line(out, m);
    puts_(out, "DIGEST_BEGIN\n");
    puts_(out, "asset version=");
    quoted(out, m->asset.version);
    puts_(out, " generator=");
    quoted(out, m->asset.generator);
    put(out, "\n", 1);
    buffers(out, m);
    accessors(out, m);
    meshes(out, m);
    nodes(out, m);
    materials(out, m);
    textures_samplers_images_skins(out, m);
    animations(out, m);
    cameras(out, m);
    for (uint32_t i = 0; i < m->scenes_count; ++i)
        putf(out, "scene %u nodes_count=%u\n", (unsigned)i, (unsigned)m->scenes[i].nodes_count);
    puts_(out, "DIGEST_END\n");
    // Covers every append above, and also a failure already recorded in out before the call. The
    // caller still has to release the text when 0 is returned.
    return out->failed ? 0 : 1;
}
