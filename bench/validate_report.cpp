// qel_validate_report: parses each file named on the command line, runs the validation
// pass and prints one JSON line per file, in the shape bench/validator_oracle/oracle.js
// prints for the Khronos validator:
//   {"file": ..., "ms": ..., "median_ms": ..., "messages": [[code, severity, pointer], ...]}
// then {"total_ms": ..., "total_median_ms": ...}. Severities are the Khronos numbers (0
// error, 1 warning, 2 information). The time covers reading, parsing and validating,
// resources included; "ms" is the mean of the N passes over a file, "median_ms" their
// median. Like oracle.js, one untimed pass over all files comes first.
//   qel_validate_report [--repeat N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel.h"

namespace {

int32_t read_file(uint8_t** out, uint64_t* size, const char* path, uint32_t, void*) {
    *out = nullptr;
    *size = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    *out = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!*out) return 0;
    if (!bytes.empty()) std::memcpy(*out, bytes.data(), bytes.size());
    *size = bytes.size();
    return 1;
}

void free_file(uint8_t* data, uint64_t, void*) {
    std::free(data);
}

void json_string(std::string* out, const char* s) {
    out->push_back('"');
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out->append(esc);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

int severity_number(qel_severity s) {
    return s == QEL_SEVERITY_ERROR ? 0 : (s == QEL_SEVERITY_WARNING ? 1 : 2);
}

// Reads, parses and validates one file into report (emptied first); the milliseconds taken.
double check_file(const char* file, const std::string& dir, qel_validation_report* report) {
    qel_validation_report_free(report);
    const auto t0 = std::chrono::steady_clock::now();
    qel_model model;
    qel_parse_file(&model, nullptr, file, static_cast<uint32_t>(std::strlen(file)), nullptr);
    qel_validate_options vo;
    qel_validate_options_init(&vo);
    vo.max_issues = 0;
    vo.read_file = read_file;
    vo.free_file = free_file;
    vo.base_dir = dir.c_str();
    vo.base_dir_len = static_cast<uint32_t>(dir.size());
    qel_validate_model(&model, report, &vo);
    qel_model_free(&model);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string dir_of(const char* file) {
    const std::string path(file);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1, repeat = 1;
    if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 1;
        first = 3;
    }
    qel_validation_report report;
    qel_validation_report_init(&report);
    for (int a = first; a < argc; ++a) // warm-up
        check_file(argv[a], dir_of(argv[a]), &report);
    double total = 0, total_median = 0;
    for (int a = first; a < argc; ++a) {
        const char* file = argv[a];
        const std::string dir = dir_of(file);
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r)
            times.push_back(check_file(file, dir, &report));
        double ms = 0;
        for (double t : times)
            ms += t;
        ms /= repeat;
        std::sort(times.begin(), times.end());
        const double median =
            repeat % 2 ? times[repeat / 2] : (times[repeat / 2 - 1] + times[repeat / 2]) / 2;
        total += ms;
        total_median += median;
        std::string line = "{\"file\": ";
        json_string(&line, file);
        char num[96];
        std::snprintf(num, sizeof num, ", \"ms\": %.4f, \"median_ms\": %.4f, \"messages\": [", ms,
                      median);
        line += num;
        for (uint32_t i = 0; i < report.count; ++i) {
            const qel_validation_issue& is = report.issues[i];
            if (i) line += ", ";
            line += "[";
            json_string(&line, is.code);
            std::snprintf(num, sizeof num, ", %d, ", severity_number(is.severity));
            line += num;
            json_string(&line, is.pointer);
            line += "]";
        }
        line += "]}";
        std::puts(line.c_str());
    }
    qel_validation_report_free(&report);
    std::printf("{\"total_ms\": %.4f, \"total_median_ms\": %.4f}\n", total, total_median);
    return 0;
}
