// qel_io.h: private interface of io/ (entry points, the section walk, the GLB
// container, model output and the streaming writer). Never installed.
#ifndef QEL_IO_H
#define QEL_IO_H

#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"
#include "qeljson.h"
#include "qeljson_lib.h"

// GLB container constants (all fields little-endian uint32).
constexpr uint32_t qel__glb_magic = 0x46546C67u; // "glTF"
constexpr uint32_t qel__glb_version = 2u;
constexpr uint32_t qel__glb_chunk_json = 0x4E4F534Au; // "JSON"
constexpr uint32_t qel__glb_chunk_bin = 0x004E4942u;  // "BIN\0"
constexpr uint64_t qel__glb_header_size = 12u;
constexpr uint64_t qel__glb_chunk_header_size = 8u;
constexpr uint64_t qel__glb_max_length = 0xFFFFFFFFull;

// The asset's reader (parse.cpp) and writer (write.cpp), with the conventions of every
// element reader and writer (mapping/qel_mapping.h).
int32_t qel__parse_asset(qel__parse_ctx* ctx, const qeljson_value* o, qel_asset* asset);
int32_t qel__serialize_asset(const qel_asset* a, int32_t wd, qeljson_value* out);

// The section walk over a parsed document: asset, root members, the thirteen sections,
// lights and audio, root extras/extensions, validation; decides the parse's result from
// the context's own error count and out-of-memory flag (never from the error stack).
qel_error_code qel__parse_from_json(qel__parse_ctx* ctx, const qeljson_value* doc,
                                    qel_model* model);

// A file's text that its reader (qel_parse_file) owns and hands to qel__parse_document.
struct qel__owned_text {
    void (*release)(void* ud); // hands the text back to its reader, with ud
    void* ud;
    // The text (a GLB's whole image) as a heap block (qel__heap_alloc) of keepable_size
    // bytes, which the model may keep instead of copying long strings or the BIN chunk
    // out of it (qel__arena_offer_text); null when it must not.
    char* keepable;
    size_t keepable_size;
    // Set by the parse when the model kept the text: its arena releases it, the reader
    // must not.
    int32_t kept;
};

// The JSON stage shared by qel_parse and qel_parse_glb, for a model already initialised:
// creates and attaches the arena, reads the text (failures are recorded with fail_message
// and the reader's offset from `json`), builds the context (BIN chunk, is_binary) and runs
// the walk. options NULL: defaults. With `owned`, its release is called as soon as the
// text is no longer needed (the tree read from it borrows none of it, and it is not a
// GLB image whose BIN chunk is still to be read), so that a file's text need not stay
// beside the tree and the records; it is not called otherwise, and never after a failed
// read of the text. A text that stays is offered to the arena when it is keepable.
qel_error_code qel__parse_document(qel_model* model, qel_error_stack* errors, const uint8_t* json,
                                   uint64_t json_size, const char* base_dir, uint32_t base_dir_len,
                                   const qel_parse_options* options, const uint8_t* bin_data,
                                   uint64_t bin_size, int32_t is_binary, const char* fail_message,
                                   qel__owned_text* owned = nullptr);

// qel_parse_glb with the owned image of qel__parse_document: the whole GLB image, never
// released before the parse ends (its BIN chunk is read last).
qel_error_code qel__parse_glb_image(qel_model* model, qel_error_stack* errors,
                                    const uint8_t* glb_data, uint64_t glb_size,
                                    const char* base_dir, uint32_t base_dir_len,
                                    const qel_parse_options* options, qel__owned_text* owned);

// qel_parse with the owned text of qel__parse_document.
qel_error_code qel__parse_text(qel_model* model, qel_error_stack* errors, const uint8_t* json_data,
                               uint64_t json_size, const char* base_dir, uint32_t base_dir_len,
                               const qel_parse_options* options, qel__owned_text* owned);

// Checks the 12-byte GLB header and walks the chunks; the outputs point into `data`
// (bin NULL and 0 without a BIN chunk). Records one entry and returns its code on failure.
qel_error_code qel__parse_glb_header(const uint8_t* data, uint64_t size, const uint8_t** json_out,
                                     uint64_t* json_size_out, const uint8_t** bin_out,
                                     uint64_t* bin_size_out, qel_error_stack* errors);

// ---- sections -------------------------------------------------------------------------
// The model's element arrays in document order, as one table: the parse walk, the stream
// notifications, model output and the streaming writer's slots all run over it, so the
// list is written once (io/sections.cpp). The thirteen root sections come first; lights
// live inside the root's "extensions" / "KHR_lights_punctual", audio sources and emitters
// inside its "extensions" / "KHR_audio".
enum qel__section_id : uint32_t {
    QEL__SECTION_BUFFERS,
    QEL__SECTION_BUFFER_VIEWS,
    QEL__SECTION_ACCESSORS,
    QEL__SECTION_MESHES,
    QEL__SECTION_NODES,
    QEL__SECTION_MATERIALS,
    QEL__SECTION_TEXTURES,
    QEL__SECTION_SAMPLERS,
    QEL__SECTION_IMAGES,
    QEL__SECTION_SKINS,
    QEL__SECTION_ANIMATIONS,
    QEL__SECTION_CAMERAS,
    QEL__SECTION_SCENES,
    QEL__SECTION_LIGHTS,
    QEL__SECTION_AUDIO_SOURCES,
    QEL__SECTION_AUDIO_EMITTERS,
    QEL__SECTION_COUNT
};
constexpr uint32_t qel__root_section_count = QEL__SECTION_LIGHTS;

struct qel__section {
    const char* key;    // member name of the array, also the path of its entries
    size_t record_size; // bytes of one record
    // The section's records and count in a model, and storing them once read.
    const void* (*items)(const qel_model* m);
    uint32_t (*count)(const qel_model* m);
    void (*store)(qel_model* m, void* items, uint32_t count);
    // The element reader: fills the whole record at slot from the object o.
    void (*read)(qel__parse_ctx* ctx, const qeljson_value* o, void* slot, int32_t index);
    // The element writer: the element's tree into out (an uninitialised value); 0 on
    // failure with out left null. Null for sections that are never written.
    int32_t (*write)(const void* item, const qel_write_options* options, qeljson_value* out);
    // Calls the section's stream callback for each record in index order; true when the
    // callback asked to abort (false without a callback).
    bool (*notify)(const qel_stream_callbacks* st, const void* items, uint32_t count);
    // The element's members as text, into the object opened for it (see qel_mapping.h);
    // null for sections written only from their tree.
    int32_t (*emit)(const void* item, const qel_write_options* options, qel__text_obj* obj);
};
extern const qel__section qel__sections[QEL__SECTION_COUNT];

// ---- text pieces of model output and the streaming writer -------------------------------
// An object member `key` holding an array, in an object at nesting level depth: the key
// and the opening bracket; then each element at level depth + 2; then the closing line
// and bracket (an empty array closes on the same line). indent is 2, or -1 for compact.
int32_t qel__put_array_open(qeljson__buffer* text, const char* key, int32_t indent, int32_t depth,
                            int32_t first);
int32_t qel__put_element(qeljson__buffer* text, const qeljson_value* element, int32_t indent,
                         int32_t depth, int32_t first);
int32_t qel__put_array_close(qeljson__buffer* text, int32_t indent, int32_t depth, size_t count);

// A section's array in its place in the document: the root's "lights" sit inside
// "extensions" / "KHR_lights_punctual", "sources" and "emitters" inside "extensions" /
// "KHR_audio", every other array is a member of the root. The
// opening writes the keys (and braces) from the object at nesting level `from` down to
// the array's opening bracket, the key at level from with the comma unless first, the
// deeper ones first in their objects; the items then go at qel__section_item_depth; the
// closing closes the array holding count items and every object below level `to`.
constexpr int32_t qel__section_item_depth(uint32_t id) {
    // root > array > items, or root > extensions > the extension's object > array > items
    return id < qel__root_section_count ? 2 : 4;
}
int32_t qel__put_section_open(qeljson__buffer* text, uint32_t id, int32_t indent, int32_t from,
                              int32_t first);
int32_t qel__put_section_close(qeljson__buffer* text, uint32_t id, int32_t indent, int32_t to,
                               size_t count);
// How many objects the arrays of two sections sit in together: 0 for two root arrays or
// a root array and an extension's, 1 ("extensions") for lights and audio, 2 ("extensions"
// / "KHR_audio") for sources and emitters.
int32_t qel__section_shared_levels(uint32_t a_id, uint32_t b_id);
// From the items of one section (from_count of them) to those of the next, when the
// next's array follows it in the document: the first closed and the next opened down
// from the objects both sit in (lights and sources: "extensions"; sources and emitters:
// "extensions" / "KHR_audio"; two root arrays: the root).
int32_t qel__put_section_switch(qeljson__buffer* text, uint32_t from_id, size_t from_count,
                                uint32_t to_id, int32_t indent);

// One element of section s at level depth, as qel__put_element writes its tree: straight
// from the record where the section has a text writer, from its tree where it has none or
// the text form stopped (the text is then taken back and the tree decides the outcome).
// NOT_CONVERTED: the element's tree could not be built; NO_ROOM: the text could not grow.
// On either failure the text is left as it was.
enum class qel__put_result { ok, not_converted, no_room };
qel__put_result qel__put_section_element(qeljson__buffer* text, const qel__section& s,
                                         const void* item, const qel_write_options* options,
                                         int32_t indent, int32_t depth, int32_t first);

#endif // QEL_IO_H
