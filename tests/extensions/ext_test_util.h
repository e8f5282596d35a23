// Helpers of the extension suites: parse an inline document, find an entry.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model_compare.h"
#include "qel.h"

// A parsed model and its error stack, released together.
struct ExtDoc {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc;
    explicit ExtDoc(const std::string& json, const qel_parse_options* opts = nullptr) {
        qel_error_stack_init(&errors);
        rc = qel_parse(&model, &errors, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                       nullptr, 0, opts);
    }
    ~ExtDoc() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
    ExtDoc(const ExtDoc&) = delete;
    ExtDoc& operator=(const ExtDoc&) = delete;
    // Empties the stack between getter calls.
    void clear_errors() { qel_error_stack_free(&errors); }
    const qel_error_entry* last_error() const {
        return errors.count ? &errors.entries[errors.count - 1] : nullptr;
    }
};

// Document text: `body` members after a fixed asset.
inline std::string doc(const std::string& body) {
    return "{\"asset\":{\"version\":\"2.0\"}" + (body.empty() ? "" : "," + body) + "}";
}

// Five textures over one image, enough for every texture reference of the fixtures.
inline std::string five_textures() {
    return "\"images\":[{\"uri\":\"a.png\"}],\"textures\":[{\"source\":0},{\"source\":0},"
           "{\"source\":0},{\"source\":0},{\"source\":0}]";
}
