// A model prepared for writing: a shallow copy of a parsed model whose
// buffers, buffer views and images can be changed (new URIs, a packed buffer)
// without touching the parsed records. Texts and bytes it adds live here.
#ifndef QEL_PROGRAMS_QEL_OUTPUT_MODEL_H
#define QEL_PROGRAMS_QEL_OUTPUT_MODEL_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "qel.h"

namespace qelcli {

class OutputModel {
  public:
    explicit OutputModel(const qel_model& parsed);
    OutputModel(const OutputModel&) = delete;
    OutputModel& operator=(const OutputModel&) = delete;

    // The model to hand to the writer; valid while this object lives.
    const qel_model& model();

    std::vector<qel_buffer> buffers;
    std::vector<qel_buffer_view> buffer_views;
    std::vector<qel_image> images;

    // A string that lives as long as this object.
    qel_str keep(std::string text);
    // A byte block that lives as long as this object.
    qel_span_u8 keep_bytes(std::vector<uint8_t> bytes);

  private:
    qel_model view_;
    std::deque<std::string> texts_;
    std::deque<std::vector<uint8_t>> blocks_;
};

} // namespace qelcli

#endif
