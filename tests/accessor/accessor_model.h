// Hand-built models for the accessor-reading tests: one buffer of bytes, a few buffer
// views and one accessor, all owned by the fixture, no parser involved.
#ifndef QEL_TESTS_ACCESSOR_MODEL_H
#define QEL_TESTS_ACCESSOR_MODEL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "qel.h"

struct HandModel {
    std::vector<uint8_t> bytes;
    qel_buffer buffer;
    qel_buffer_view views[4];
    qel_accessor acc;
    qel_model model;

    HandModel() {
        std::memset(&buffer, 0, sizeof buffer);
        std::memset(views, 0, sizeof views);
        for (auto& v : views)
            v.buffer = 0;
        std::memset(&acc, 0, sizeof acc);
        acc.buffer_view = -1;
        acc.sparse.indices.buffer_view = -1;
        acc.sparse.values.buffer_view = -1;
        std::memset(&model, 0, sizeof model);
        model.default_scene = -1;
    }
    // Appends raw bytes, 4-aligned, and returns their offset.
    uint64_t append(const std::vector<uint8_t>& b) {
        while (bytes.size() % 4)
            bytes.push_back(0);
        const uint64_t at = bytes.size();
        bytes.insert(bytes.end(), b.begin(), b.end());
        return at;
    }
    // Makes view i cover [offset, offset + length) with the given stride.
    void view(int i, uint64_t offset, uint64_t length, uint32_t stride = 0) {
        views[i].byte_offset = offset;
        views[i].byte_length = length;
        views[i].byte_stride = stride;
    }
    // Points the records at each other; call after the last append.
    qel_model* finish() {
        buffer.data.data = bytes.empty() ? nullptr : bytes.data();
        buffer.data.count = bytes.size();
        buffer.byte_length = bytes.size();
        model.buffers = &buffer;
        model.buffers_count = 1;
        model.buffer_views = views;
        model.buffer_views_count = 4;
        model.accessors = &acc;
        model.accessors_count = 1;
        return &model;
    }
};

// Little-endian encoding of one component of the given type from a raw integer (or, for
// floats, from the value).
inline void put_component(std::vector<uint8_t>& out, size_t at, int32_t ct, double value) {
    uint8_t b[4] = {0, 0, 0, 0};
    size_t n = 0;
    switch (ct) {
    case 5120:
        b[0] = static_cast<uint8_t>(static_cast<int8_t>(value));
        n = 1;
        break;
    case 5121:
        b[0] = static_cast<uint8_t>(value);
        n = 1;
        break;
    case 5122: {
        const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(value));
        b[0] = static_cast<uint8_t>(u);
        b[1] = static_cast<uint8_t>(u >> 8);
        n = 2;
        break;
    }
    case 5123: {
        const uint16_t u = static_cast<uint16_t>(value);
        b[0] = static_cast<uint8_t>(u);
        b[1] = static_cast<uint8_t>(u >> 8);
        n = 2;
        break;
    }
    case 5125: {
        const uint32_t u = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(u >> (8 * i));
        n = 4;
        break;
    }
    default: {
        const float f = static_cast<float>(value);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(u >> (8 * i));
        n = 4;
    }
    }
    if (out.size() < at + n) out.resize(at + n);
    std::memcpy(out.data() + at, b, n);
}

#endif
