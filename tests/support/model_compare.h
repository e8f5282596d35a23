// Test support shared by every test suite: deep comparison of two models and
// small file helpers. Kept stable: other suites include it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qel.h"

// What a comparison may leave aside. A model written with embedded buffers
// reads back with data URIs where the original had none, and a model written
// as GLB may take its first buffer from the BIN chunk instead of a URI; tests
// of those paths compare everything else.
struct qel_test_compare_options {
    bool ignore_buffer_uris = false;
    bool ignore_original_json = false; // extras_json / extensions_json texts
};

// Compares every record field of the two models: counts, scalars, indices,
// strings by content, doubles numerically (NaN equals NaN; -0.0 equals 0.0,
// since the writer spells negative zero "0"), buffer bytes, generic extras and
// extension values recursively (an INT and a REAL of the same value are equal:
// the writer spells integral reals without a fraction). The arena pointers are
// not compared. On a mismatch the message names the first differing field,
// e.g. "nodes[3].translation[1]: 1 vs 2".
::testing::AssertionResult qel_test_models_equal(const qel_model& a, const qel_model& b);
::testing::AssertionResult qel_test_models_equal(const qel_model& a, const qel_model& b,
                                                 const qel_test_compare_options& opts);

// Compares two generic value trees the same way (exposed for suites that
// check extras directly).
::testing::AssertionResult qel_test_values_equal(const qel_value& a, const qel_value& b);

// Reads a whole file; false when it cannot be opened or read.
bool qel_test_read_file(const std::string& path, std::vector<uint8_t>* out);

// qel_parse_file with default options (or the given ones) on a path.
qel_error_code qel_test_parse_file(qel_model* model, const std::string& path,
                                   qel_error_stack* errors = nullptr,
                                   const qel_parse_options* options = nullptr);

// Every .gltf and .glb file one level below `dir` (dir/<Name>/<file>),
// sorted; empty when the directory does not exist.
std::vector<std::string> qel_test_sample_files(const std::string& dir);

// The directory part of a path ("" for a bare file name).
std::string qel_test_dirname(const std::string& path);

// All entries of an error stack as one printable text, for failure messages.
std::string qel_test_describe_errors(const qel_error_stack& errors);
