// Small helpers shared by the io test files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qel.h"

// RAII owner of a model and an error stack.
struct ParsedModel {
    qel_model model;
    qel_error_stack errors;
    ParsedModel() {
        std::memset(&model, 0, sizeof model);
        model.default_scene = -1;
        qel_error_stack_init(&errors);
    }
    ~ParsedModel() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
    ParsedModel(const ParsedModel&) = delete;
    ParsedModel& operator=(const ParsedModel&) = delete;

    const qel_error_entry* entry(uint32_t i) const { return qel_errors_get(&errors, i); }
};

inline const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

inline qel_error_code parse_text(ParsedModel& pm, const std::string& json,
                                 const qel_parse_options* opts = nullptr, bool with_stack = true) {
    return qel_parse(&pm.model, with_stack ? &pm.errors : nullptr, bytes_of(json), json.size(),
                     nullptr, 0, opts);
}

// The text model output writes for m (compact or indented, with or without the members equal
// to their defaults), or "<write failed>".
inline std::string model_text(const qel_model& m, int32_t pretty, int32_t serialize_defaults) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = pretty;
    w.serialize_defaults = serialize_defaults;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (qel_write_to_memory(&m, nullptr, &data, &size, &w) != QEL_OK) return "<write failed>";
    std::string s(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    qel_write_free(data, &w);
    return s;
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kChunkJson = 0x4E4F534Au;
constexpr uint32_t kChunkBin = 0x004E4942u;

// One chunk of a hand-built GLB image: payload bytes as given, optional realignment.
struct GlbChunk {
    uint32_t type;
    std::vector<uint8_t> payload;
    bool pad = true; // pad to a multiple of 4 after the payload (not counted in its length)
};

// Builds a GLB image; `length_override` replaces the header's length field when non-zero.
inline std::vector<uint8_t> make_glb(const std::vector<GlbChunk>& chunks, uint32_t version = 2,
                                     uint32_t length_override = 0) {
    std::vector<uint8_t> out;
    put_u32(out, 0x46546C67u);
    put_u32(out, version);
    put_u32(out, 0);
    for (const GlbChunk& c : chunks) {
        put_u32(out, static_cast<uint32_t>(c.payload.size()));
        put_u32(out, c.type);
        out.insert(out.end(), c.payload.begin(), c.payload.end());
        if (c.pad)
            while (out.size() % 4)
                out.push_back(0);
    }
    uint32_t len = length_override ? length_override : static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[8 + i] = static_cast<uint8_t>(len >> (8 * i));
    return out;
}

inline std::vector<uint8_t> text_bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
