// One input file of the command: its bytes, the parsed model and the error
// stack, released together.
#ifndef QEL_PROGRAMS_QEL_DOCUMENT_H
#define QEL_PROGRAMS_QEL_DOCUMENT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "qel.h"

namespace qelcli {

class Document {
  public:
    explicit Document(std::string path);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads the file; false with a reason a person can act on.
    bool read(std::string& reason);

    // Parses the bytes read (GLB or JSON, by their first bytes) with the file's
    // directory as base directory. May be called once.
    qel_error_code parse(const qel_parse_options& options);

    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool is_glb() const;
    const qel_model& model() const { return model_; }
    qel_model& model() { return model_; }
    qel_error_stack& errors() { return errors_; }
    const qel_error_stack& errors() const { return errors_; }

  private:
    std::string path_;
    std::vector<uint8_t> bytes_;
    qel_model model_;
    qel_error_stack errors_;
};

} // namespace qelcli

#endif
