// `qel validate --strict`: the library's validation pass on top of the parse, its
// findings turned into problems with line and column, and the report in the shape the
// Khronos glTF-Validator prints, so that CI scripts written for it read ours.
#include "strict.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "locate.h"

namespace qelcli {

namespace {

// External images for the signature checks, read with stdio.
int32_t read_whole(uint8_t** out, uint64_t* size, const char* path, uint32_t, void*) {
    *out = nullptr;
    *size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    *out = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!*out) return 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        (*out)[i] = bytes[i];
    *size = bytes.size();
    return 1;
}

void free_whole(uint8_t* data, uint64_t, void*) {
    free(data);
}

// The segments of a JSON pointer, "~1" and "~0" decoded.
PathSegments segments_of(const std::string& pointer) {
    PathSegments out;
    size_t i = 0;
    while (i < pointer.size() && pointer[i] == '/') {
        std::string seg;
        for (++i; i < pointer.size() && pointer[i] != '/'; ++i) {
            if (pointer[i] == '~' && i + 1 < pointer.size() &&
                (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                seg += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                seg += pointer[i];
            }
        }
        out.push_back(seg);
    }
    return out;
}

int khronos_severity(qel_severity s) {
    return s == QEL_SEVERITY_ERROR ? 0 : (s == QEL_SEVERITY_WARNING ? 1 : 2);
}

} // namespace

bool add_strict_problems(const std::string& path, const qel_model& model, const JsonText&,
                         FileReport& report) {
    std::string dir = path;
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    qel_validate_options vo;
    qel_validate_options_init(&vo);
    vo.read_file = read_whole;
    vo.free_file = free_whole;
    vo.base_dir = dir.c_str();
    vo.base_dir_len = static_cast<uint32_t>(dir.size());
    qel_validation_report r;
    qel_validation_report_init(&r);
    qel_validate_model(&model, &r, &vo);
    for (uint32_t i = 0; i < r.count; ++i) {
        const qel_validation_issue& is = r.issues[i];
        Problem p;
        p.severity = is.severity;
        p.issue = is.code;
        p.message = is.message;
        p.pointer = is.pointer;
        p.place = segments_of(p.pointer); // found with the others by place_problems
        report.problems.push_back(p);
    }
    // The parse reports a reference out of range as well; the finding at the same place
    // says it with the Khronos code, so the parse's line is dropped.
    std::vector<Problem> kept;
    for (const Problem& p : report.problems) {
        bool covered = false;
        if (p.issue.empty() && p.code == QEL_ERR_INVALID_INDEX && !p.pointer.empty()) {
            for (const Problem& q : report.problems)
                covered = covered || (q.issue == "UNRESOLVED_REFERENCE" && q.pointer == p.pointer);
        }
        if (!covered) kept.push_back(p);
    }
    report.problems.swap(kept);
    report.truncated = r.truncated;
    const bool errors = r.num_errors != 0;
    qel_validation_report_free(&r);
    return errors;
}

void print_khronos_report(FILE* out, const FileReport& report, bool glb) {
    uint32_t counts[3] = {0, 0, 0};
    std::string messages;
    for (const Problem& p : report.problems) {
        const int sev = khronos_severity(p.severity);
        ++counts[sev];
        if (!messages.empty()) messages += ',';
        messages += "{\"code\":" + json_quote(p.issue.empty() ? code_name(p.code) : p.issue);
        messages += ",\"message\":" + json_quote(p.message);
        messages += ",\"severity\":" + std::to_string(sev);
        if (!p.pointer.empty()) messages += ",\"pointer\":" + json_quote(p.pointer);
        messages += '}';
    }
    std::string s = "{\"uri\":" + json_quote(report.path);
    s += ",\"mimeType\":";
    s += glb ? "\"model/gltf-binary\"" : "\"model/gltf+json\"";
    s += ",\"validatorVersion\":\"qel " QEL_VERSION_TEXT "\"";
    s += ",\"issues\":{\"numErrors\":" + std::to_string(counts[0]);
    s += ",\"numWarnings\":" + std::to_string(counts[1]);
    s += ",\"numInfos\":" + std::to_string(counts[2]);
    s += ",\"numHints\":0,\"messages\":[" + messages + "]";
    s += ",\"truncated\":";
    s += report.truncated ? "true" : "false";
    s += "}}";
    fprintf(out, "%s\n", s.c_str());
}

} // namespace qelcli
