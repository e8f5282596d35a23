// error_names.cpp: the name of every result code, as qel.h spells it.
#include "qel_internal.h"

namespace {

// A switch over the enumeration without a default: -Wswitch (part of -Wall, an error here)
// then refuses to compile when a code is added to qel.h without a name.
const char* known_name(qel_error_code code) {
// Builds both the case label and the returned text from one token, so the two cannot drift apart:
// QEL__NAME(QEL_OK) becomes case QEL_OK: return "QEL_OK", and the semicolon at the use ends the
// return. The # operator takes the argument as spelled, so renaming an enumerator means renaming
// it here, and that changes the string callers see.
#define QEL__NAME(c)                                                                               \
    case c:                                                                                        \
        return #c
    switch (code) {
        QEL__NAME(QEL_OK);
        QEL__NAME(QEL_ERR_FILE_NOT_FOUND);
        QEL__NAME(QEL_ERR_FILE_READ);
        QEL__NAME(QEL_ERR_FILE_WRITE);
        QEL__NAME(QEL_ERR_FILE_TOO_LARGE);
        QEL__NAME(QEL_ERR_JSON_PARSE);
        QEL__NAME(QEL_ERR_JSON_TYPE_MISMATCH);
        QEL__NAME(QEL_ERR_JSON_MISSING_FIELD);
        QEL__NAME(QEL_ERR_JSON_INVALID_VALUE);
        QEL__NAME(QEL_ERR_GLB_INVALID_MAGIC);
        QEL__NAME(QEL_ERR_GLB_INVALID_VERSION);
        QEL__NAME(QEL_ERR_GLB_INVALID_HEADER);
        QEL__NAME(QEL_ERR_GLB_CHUNK_ERROR);
        QEL__NAME(QEL_ERR_GLB_SIZE_MISMATCH);
        QEL__NAME(QEL_ERR_MISSING_REQUIRED);
        QEL__NAME(QEL_ERR_INVALID_INDEX);
        QEL__NAME(QEL_ERR_INVALID_TYPE);
        QEL__NAME(QEL_ERR_INVALID_VALUE);
        QEL__NAME(QEL_ERR_INVALID_ACCESSOR);
        QEL__NAME(QEL_ERR_INVALID_BUFFER);
        QEL__NAME(QEL_ERR_INVALID_BUFFER_VIEW);
        QEL__NAME(QEL_ERR_INVALID_IMAGE);
        QEL__NAME(QEL_ERR_INVALID_MATERIAL);
        QEL__NAME(QEL_ERR_INVALID_MESH);
        QEL__NAME(QEL_ERR_INVALID_NODE);
        QEL__NAME(QEL_ERR_INVALID_ANIMATION);
        QEL__NAME(QEL_ERR_INVALID_SKIN);
        QEL__NAME(QEL_ERR_INVALID_CAMERA);
        QEL__NAME(QEL_ERR_INVALID_SCENE);
        QEL__NAME(QEL_ERR_BUFFER_SIZE_MISMATCH);
        QEL__NAME(QEL_ERR_OUT_OF_MEMORY);
        QEL__NAME(QEL_ERR_DATA_URI_DECODE);
        QEL__NAME(QEL_ERR_BASE64_DECODE);
        QEL__NAME(QEL_ERR_EXTERNAL_RESOURCE);
        QEL__NAME(QEL_ERR_IMAGE_DECODE);
        QEL__NAME(QEL_ERR_CALLBACK_FAILED);
        QEL__NAME(QEL_ERR_FS_NOT_AVAILABLE);
        QEL__NAME(QEL_ERR_STREAM_ABORTED);
        QEL__NAME(QEL_ERR_WRITE_FAILED);
        QEL__NAME(QEL_ERR_SERIALIZE_FAILED);
    }
#undef QEL__NAME
    // Reached only when code equals none of the labels, such as an out-of-range integer cast to
    // the enumeration. Null leaves the choice of fallback text to the caller.
    return nullptr;
}

} // namespace

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed or modified.
extern "C" QEL_API const char* qel_error_code_name(qel_error_code code) {
    const char* name = known_name(code);
    // Unlisted values all share this one text, so the number itself is lost here.
    return name ? name : "QEL_ERR_UNKNOWN";
}
