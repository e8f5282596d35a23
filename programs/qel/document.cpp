// Reading and parsing one input file.
#include "document.h"

#include <string.h>

#include "util.h"

namespace qelcli {

Document::Document(std::string path) : path_(std::move(path)) {
    // Zeroed up front because the destructor frees the model even when read() fails and parse()
    // never runs.
    memset(&model_, 0, sizeof model_);
    qel_error_stack_init(&errors_);
}

Document::~Document() {
    qel_model_free(&model_);
    qel_error_stack_free(&errors_);
}

bool Document::read(std::string& reason) {
    return read_file(path_, bytes_, reason);
}

// Call after read() succeeds; problems collect in errors_, so callers check that stack as well as
// the returned code.
qel_error_code Document::parse(const qel_parse_options& options) {
    std::string dir = directory_of(path_);
    return qel_parse_auto(&model_, &errors_, bytes_.data(), bytes_.size(), dir.c_str(),
                          static_cast<uint32_t>(dir.size()), &options);
}

bool Document::is_glb() const {
    // The size test runs first, so a 3-byte file yields false without memcmp reading past its end.
    return bytes_.size() >= 4 && memcmp(bytes_.data(), "glTF", 4) == 0;
}

} // namespace qelcli
