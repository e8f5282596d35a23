// The writable copy of a model, and packing its buffers into one.
#include "output_model.h"

#include <string.h>

namespace qelcli {

OutputModel::OutputModel(const qel_model& parsed) : view_(parsed) {
    buffers.assign(parsed.buffers, parsed.buffers + parsed.buffers_count);
    buffer_views.assign(parsed.buffer_views, parsed.buffer_views + parsed.buffer_views_count);
    images.assign(parsed.images, parsed.images + parsed.images_count);
}

const qel_model& OutputModel::model() {
    view_.buffers = buffers.data();
    view_.buffers_count = static_cast<uint32_t>(buffers.size());
    view_.buffer_views = buffer_views.data();
    view_.buffer_views_count = static_cast<uint32_t>(buffer_views.size());
    view_.images = images.data();
    view_.images_count = static_cast<uint32_t>(images.size());
    return view_;
}

qel_str OutputModel::keep(std::string text) {
    texts_.push_back(std::move(text));
    const std::string& t = texts_.back();
    return qel_str{t.c_str(), static_cast<uint32_t>(t.size())};
}

qel_span_u8 OutputModel::keep_bytes(std::vector<uint8_t> bytes) {
    blocks_.push_back(std::move(bytes));
    const std::vector<uint8_t>& b = blocks_.back();
    return qel_span_u8{b.data(), b.size()};
}

bool pack_buffers(OutputModel& out, std::string& reason) {
    if (out.buffers.empty()) return true;
    std::vector<uint64_t> start(out.buffers.size());
    uint64_t total = 0;
    for (size_t i = 0; i < out.buffers.size(); ++i) {
        const qel_buffer& b = out.buffers[i];
        if (b.byte_length && (!b.data.data || b.data.count < b.byte_length)) {
            reason = "buffer " + std::to_string(i) + " has no loaded bytes to pack";
            return false;
        }
        // 16 keeps every view as aligned as it was within its own buffer.
        total = (total + 15) & ~uint64_t(15);
        start[i] = total;
        total += b.byte_length;
    }
    if (total > UINT32_MAX) {
        reason = "the buffers together exceed the 4 GiB a GLB can hold";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(total), 0);
    for (size_t i = 0; i < out.buffers.size(); ++i) {
        const qel_buffer& b = out.buffers[i];
        if (b.byte_length) memcpy(bytes.data() + start[i], b.data.data, b.byte_length);
    }
    for (size_t v = 0; v < out.buffer_views.size(); ++v) {
        qel_buffer_view& bv = out.buffer_views[v];
        if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= out.buffers.size()) {
            reason = "bufferViews[" + std::to_string(v) + "] refers to a missing buffer";
            return false;
        }
        bv.byte_offset += start[static_cast<size_t>(bv.buffer)];
        bv.buffer = 0;
    }
    qel_buffer packed = out.buffers[0];
    packed.uri = qel_str{nullptr, 0};
    packed.byte_length = total;
    packed.data = out.keep_bytes(std::move(bytes));
    out.buffers.assign(1, packed);
    return true;
}

} // namespace qelcli
