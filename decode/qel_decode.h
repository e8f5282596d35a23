/*
 * qel_decode.h: the qel_decode add-on (C99 and C++). It turns a loaded model whose geometry
 * is compressed with EXT_meshopt_compression / KHR_meshopt_compression (buffer views) or
 * KHR_draco_mesh_compression (primitives) into one whose buffers and accessors hold the
 * decoded data, so that the accessor readers and every helper of qel.h work unchanged.
 *
 *   qel_model model;  qel_parse_file(&model, &errors, path, len, NULL);
 *   qel_error_code rc = qel_decode_model(&model, &errors, NULL);
 *   ... qel_accessor_read_float(&model, &model.accessors[i], ...) ...
 *   qel_model_free(&model);
 *
 * Built only when libmeshoptimizer and libdraco are available (CMake target qel::decode,
 * pkg-config qel_decode); hosted builds only. The core library does not depend on it.
 */
#ifndef QEL_DECODE_H
#define QEL_DECODE_H

#include "qel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decode options. Zero-filled storage (or NULL) decodes everything. */
typedef struct qel_decode_options {
    int32_t skip_meshopt; /* leave meshopt buffer views compressed; 0 */
    int32_t skip_draco;   /* leave Draco primitives compressed; 0 */
} qel_decode_options;

/* Decodes every compressed buffer view and primitive of a parsed model in place.
 *
 * Meshopt: each buffer holding the target range of a compressed view gets a fresh copy of
 * its declared byteLength (its loaded bytes copied, the rest zero), and each view is decoded
 * into its own range of it; the view record is unchanged except that its meshopt entry is
 * dropped. Draco: each attribute and index accessor of a compressed primitive gets a new
 * tightly packed buffer view in one new buffer appended to the model; the primitive's Draco
 * entry is dropped. Decoded extension names leave extensionsUsed and extensionsRequired once
 * nothing compressed with them remains. Writing the model afterwards gives an uncompressed
 * document (its new buffer has no uri: embed it, or write GLB).
 *
 * Checks before any decoder runs: every compressed range lies inside the loaded bytes of its
 * buffer (QEL_ERR_BUFFER_SIZE_MISMATCH otherwise), every size handed to a decoder is the
 * size checked, the decoded size of a view equals its byteLength, and a Draco mesh must have
 * as many points and indices as its accessors declare (QEL_ERR_INVALID_ACCESSOR). Decoded
 * bytes live in the model's arena and count against its memory budget
 * (QEL_ERR_OUT_OF_MEMORY). A stream the decoder rejects: QEL_ERR_INVALID_BUFFER_VIEW
 * (meshopt) or QEL_ERR_INVALID_MESH (Draco). Each problem is one entry on errors (may be
 * NULL) whose message names the buffer view or the mesh and primitive ("Meshopt buffer view
 * 3: ..."); a malformed extension is reported as its typed view reports it.
 *
 * All or nothing: on any failure the model's records are left as they were (arena memory
 * used on the way is released with the model). model must have been parsed (or own an arena
 * through the typed setters); NULL model: QEL_ERR_INVALID_VALUE. A model without compressed
 * geometry is left as it is (QEL_OK). Not thread-safe on the model it changes. */
QEL_API qel_error_code qel_decode_model(qel_model* model, qel_error_stack* errors,
                                        const qel_decode_options* options);

/* Decoder versions this add-on was built with (meshoptimizer's MESHOPTIMIZER_VERSION, e.g.
 * 180 for 0.18, and Draco's version text). */
QEL_API int32_t qel_decode_meshopt_version(void);
QEL_API const char* qel_decode_draco_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_DECODE_H */
