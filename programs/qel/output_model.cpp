// The writable copy of a model.
#include "output_model.h"

namespace qelcli {

// Gives a shallow model copy its own editable arrays of buffers, buffer views and images, and owns
// the texts and bytes that new records point to.
OutputModel::OutputModel(const qel_model& parsed) : view_(parsed) {
    buffers.assign(parsed.buffers, parsed.buffers + parsed.buffers_count);
    buffer_views.assign(parsed.buffer_views, parsed.buffer_views + parsed.buffer_views_count);
    images.assign(parsed.images, parsed.images + parsed.images_count);
}

const qel_model& OutputModel::model() {
    // Refreshed on each call, because a vector that has grown may have moved its elements.
    view_.buffers = buffers.data();
    view_.buffers_count = static_cast<uint32_t>(buffers.size());
    view_.buffer_views = buffer_views.data();
    view_.buffer_views_count = static_cast<uint32_t>(buffer_views.size());
    view_.images = images.data();
    view_.images_count = static_cast<uint32_t>(images.size());
    return view_;
}

qel_str OutputModel::keep(std::string text) {
    // A deque's push_back leaves earlier elements in place, so pointers handed out before stay
    // valid, even into short strings.
    texts_.push_back(std::move(text));
    const std::string& t = texts_.back();
    return qel_str{t.c_str(), static_cast<uint32_t>(t.size())};
}

qel_span_u8 OutputModel::keep_bytes(std::vector<uint8_t> bytes) {
    blocks_.push_back(std::move(bytes));
    const std::vector<uint8_t>& b = blocks_.back();
    return qel_span_u8{b.data(), b.size()};
}

} // namespace qelcli
