// `qel convert IN OUT`: .gltf <-> .glb by OUT's extension. The parsed model is
// copied into an OutputModel whose buffers and images get the sources the
// output needs (the BIN chunk, a .bin file beside OUT, data URIs, copies of
// the files the input refers to); every file is staged in an OutputSet and
// renamed into place only when all of them were written.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifdef QELCLI_HAVE_DECODE
#include "qel_decode.h"
#endif

#include "commands.h"
#include "document.h"
#include "output_model.h"
#include "output_set.h"
#include "uri.h"
#include "usage.h"
#include "util.h"

namespace qelcli {

namespace {

namespace fs = std::filesystem;

struct ConvertOptions {
    bool embed = false;
    bool pack = false;
    bool pretty = false;
    bool decode_uris = false;
    bool decode = false;
    std::string in;
    std::string out;
};

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// Names compared after resolving ".", ".." and links of what exists.
std::string canonical_name(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path.empty() ? "." : path, ec), ec);
    return ec ? path : p.string();
}

// The path of a file the document refers to, relative to the document's
// directory: percent-decoded with --decode-uris and screened as the parse
// screens buffer URIs (no absolute path, no ".." segment), so that a copy can
// never land outside OUT's directory either. False when it is refused.
bool relative_path(std::string_view uri, bool decode, std::string& out) {
    qel_uri_callbacks callbacks = {};
    if (decode) callbacks.decode = qel_uri_percent_decode;
    std::vector<char> path(4096);
    uint32_t len = 0;
    if (qel_uri_to_path(path.data(), static_cast<uint32_t>(path.size()), &len, nullptr, 0,
                        uri.data(), static_cast<uint32_t>(uri.size()), &callbacks) != QEL_OK)
        return false;
    out.assign(path.data(), len);
    return true;
}

class Converter {
  public:
    Converter(const ConvertOptions& o, Document& doc)
        : o_(o), doc_(doc), glb_out_(extension_of(o.out) == ".glb"), in_dir_(directory_of(o.in)),
          out_dir_(directory_of(o.out)),
          same_dir_(canonical_name(in_dir_) == canonical_name(out_dir_)) {}

    // Returns the exit status; reports failures itself.
    int run() {
        // The input's references are taken before packing replaces its buffers.
        collect_inputs();
        if ((o_.pack || needs_packing()) && !pack()) return 1;
        out_model_ = std::make_unique<OutputModel>(doc_.model());
        for (size_t i = 0; i < out_model_->buffers.size(); ++i)
            if (!place_buffer(i)) return 1;
        for (size_t i = 0; i < out_model_->images.size(); ++i)
            place_image(i);
        if (!write_document()) return 1;
        if (!protect_inputs()) return 1;
        std::string reason;
        if (!files_.commit(reason)) return fail(reason);
        printf("%s -> %s (%s)\n", o_.in.c_str(), o_.out.c_str(), glb_out_ ? "GLB" : "glTF JSON");
        return 0;
    }

  private:
    int fail(const std::string& message) {
        print_error("convert: " + message + "; nothing written");
        return 1;
    }

    // The relative path of a referenced file, or `uri` as written when it is
    // refused (such a file is never read or copied).
    std::string source_name(std::string_view uri) const {
        std::string name;
        return relative_path(uri, o_.decode_uris, name) ? name : std::string(uri);
    }

    // A GLB carries one buffer without a URI, its BIN chunk. Decoding adds such
    // buffers; rather than leave them as files beside the GLB, everything is
    // packed into the BIN chunk (which also drops the compressed bytes).
    bool needs_packing() const {
        if (!glb_out_) return false;
        const qel_model& m = doc_.model();
        for (uint32_t i = 1; i < m.buffers_count; ++i)
            if (!m.buffers[i].uri.len && m.buffers[i].data.count) return true;
        return false;
    }

    bool pack() {
        const qel_model& m = doc_.model();
        for (uint32_t i = 0; i < m.extensions_used_count; ++i) {
            std::string_view e = view(m.extensions_used[i]);
            // Their buffer views name buffers inside extension data that
            // packing would not re-point.
            if (e == "EXT_meshopt_compression" || e == "KHR_meshopt_compression") {
                fail("--pack cannot re-point the buffers of " + std::string(e));
                return false;
            }
        }
        qel_error_stack errors;
        qel_error_stack_init(&errors);
        qel_error_code rc = qel_model_pack_buffers(&doc_.model(), &errors);
        const qel_error_entry* e = qel_errors_get(&errors, 0);
        std::string what = e && e->message ? e->message : code_name(rc);
        qel_error_stack_free(&errors);
        if (rc != QEL_OK) {
            fail("cannot pack the buffers: " + what);
            return false;
        }
        return true;
    }

    bool stage(const std::string& name, const uint8_t* data, size_t size) {
        std::string path = join(out_dir_, name);
        if (files_.has(path)) return true;
        std::string reason;
        if (!files_.add(path, data, size, reason)) {
            fail(reason);
            return false;
        }
        return true;
    }

    // The name of the n-th buffer that needs a file of its own next to OUT.
    std::string next_bin_name() {
        std::string stem = file_name_of(strip_extension(o_.out));
        ++bin_files_;
        return bin_files_ == 1 ? stem + ".bin" : stem + "_" + std::to_string(bin_files_) + ".bin";
    }

    bool place_buffer(size_t i) {
        qel_buffer& b = out_model_->buffers[i];
        std::string_view uri = view(b.uri);
        bool loaded = b.data.data && b.data.count >= b.byte_length && b.byte_length;
        if (glb_out_ && i == 0 && loaded) {
            b.uri = qel_str{nullptr, 0}; // into the BIN chunk
            return true;
        }
        if (!uri.empty() && qel_is_data_uri(b.uri.data, b.uri.len) && !o_.embed) return true;
        if (o_.embed && (loaded || !b.byte_length)) {
            b.uri = qel_str{nullptr, 0}; // written as a data URI
            return true;
        }
        if (!loaded) {
            if (!b.byte_length) return true;
            fail("buffer " + std::to_string(i) + " has no loaded bytes");
            return false;
        }
        if (uri.empty()) {
            // A GLB's BIN chunk, or a packed buffer, going into a .gltf.
            std::string name = next_bin_name();
            b.uri = out_model_->keep(percent_encode(name));
            return stage(name, b.data.data, static_cast<size_t>(b.data.count));
        }
        if (same_dir_) return true;
        return stage(source_name(uri), b.data.data, static_cast<size_t>(b.data.count));
    }

    // Images are not loaded by the parse: their files are read here, and one
    // that cannot be read keeps its reference with a warning.
    void place_image(size_t i) {
        qel_image& img = out_model_->images[i];
        std::string_view uri = view(img.uri);
        if (img.buffer_view >= 0 || uri.empty() || qel_is_data_uri(img.uri.data, img.uri.len))
            return;
        if (same_dir_ && !o_.embed) return;
        std::string name;
        std::vector<uint8_t> bytes;
        std::string reason = "the URI is refused";
        if (!relative_path(uri, o_.decode_uris, name) ||
            !read_file(join(in_dir_, name), bytes, reason)) {
            fprintf(stderr,
                    "qel: convert: warning: image %zu: cannot read %.*s: %s; reference kept\n", i,
                    static_cast<int>(uri.size()), uri.data(), reason.c_str());
            return;
        }
        if (!o_.embed) {
            stage(name, bytes.data(), bytes.size());
            return;
        }
        std::string mime(view(img.mime_type));
        if (mime.empty()) mime = image_mime(name, bytes.data(), bytes.size());
        img.uri = out_model_->keep(data_uri(mime, bytes.data(), bytes.size()));
    }

    bool write_document() {
        qel_write_options w;
        qel_write_options_init(&w);
        w.pretty_print = o_.pretty ? 1 : 0;
        w.write_binary = glb_out_ ? 1 : 0;
        w.embed_buffers = o_.embed ? 1 : 0;
        qel_error_stack errors;
        qel_error_stack_init(&errors);
        uint8_t* data = nullptr;
        uint64_t size = 0;
        qel_error_code rc = qel_write_to_memory(&out_model_->model(), &errors, &data, &size, &w);
        bool ok = rc == QEL_OK;
        if (!ok) {
            const qel_error_entry* e = qel_errors_get(&errors, 0);
            fail(std::string("writing failed: ") + (e && e->message ? e->message : code_name(rc)));
        } else {
            std::string reason;
            ok = files_.add(o_.out, data, static_cast<size_t>(size), reason);
            if (!ok) fail(reason);
        }
        qel_write_free(data, &w);
        qel_error_stack_free(&errors);
        return ok;
    }

    void collect_inputs() {
        inputs_.insert(canonical_name(o_.in));
        const qel_model& m = doc_.model();
        for (uint32_t i = 0; i < m.buffers_count; ++i) {
            std::string_view u = view(m.buffers[i].uri);
            if (!u.empty() && !qel_is_data_uri(m.buffers[i].uri.data, m.buffers[i].uri.len))
                inputs_.insert(canonical_name(join(in_dir_, source_name(u))));
        }
        for (uint32_t i = 0; i < m.images_count; ++i) {
            std::string_view u = view(m.images[i].uri);
            if (!u.empty() && !qel_is_data_uri(m.images[i].uri.data, m.images[i].uri.len))
                inputs_.insert(canonical_name(join(in_dir_, source_name(u))));
        }
    }

    // The input and every file it refers to stay untouched, whatever OUT is.
    bool protect_inputs() {
        for (const std::string& out : files_.paths()) {
            if (inputs_.count(canonical_name(out))) {
                fail(out + " is one of the input's files, which are never overwritten");
                return false;
            }
        }
        return true;
    }

    const ConvertOptions& o_;
    Document& doc_;
    std::unique_ptr<OutputModel> out_model_;
    std::set<std::string> inputs_; // the input and every file it refers to
    OutputSet files_;
    bool glb_out_;
    std::string in_dir_;
    std::string out_dir_;
    bool same_dir_;
    int bin_files_ = 0;
};

int parse_arguments(int argc, char** argv, ConvertOptions& o) {
    std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return print_usage(stdout, "convert"), 0;
        if (a == "--embed")
            o.embed = true;
        else if (a == "--pack")
            o.pack = true;
        else if (a == "--pretty")
            o.pretty = true;
        else if (a == "--decode-uris")
            o.decode_uris = true;
        else if (a == "--decode")
            o.decode = true;
        else if (a.size() > 1 && a[0] == '-')
            return usage_error("convert", "unknown option " + a);
        else
            names.push_back(a);
    }
    if (names.size() != 2) return usage_error("convert", "expected IN and OUT");
    o.in = names[0];
    o.out = names[1];
    std::string ext = extension_of(o.out);
    if (ext != ".gltf" && ext != ".glb")
        return usage_error("convert", "OUT must end in .gltf or .glb: " + o.out);
    return -1;
}

} // namespace

int convert_main(int argc, char** argv) {
    ConvertOptions o;
    int status = parse_arguments(argc, argv, o);
    if (status >= 0) return status;
#ifndef QELCLI_HAVE_DECODE
    if (o.decode) {
        print_error("convert: --decode needs the decoding add-on (qel_decode), which this build "
                    "does not include; it is built when libmeshoptimizer and libdraco are found");
        return 1;
    }
#endif
    if (canonical_name(o.in) == canonical_name(o.out)) {
        print_error("convert: " + o.out + " is the input file, which is never overwritten");
        return 1;
    }
    Document doc(o.in);
    std::string reason;
    if (!doc.read(reason)) {
        print_error("cannot read " + o.in + ": " + reason);
        return 1;
    }
    qel_parse_options options;
    qel_parse_options_init(&options);
    // The library decodes buffer URIs before screening them, so "%2e%2e/" is
    // refused like "../".
    if (o.decode_uris) options.uri.decode = qel_uri_percent_decode;
    qel_error_code rc = doc.parse(options);
    if (rc != QEL_OK) {
        uint32_t n = qel_errors_count(&doc.errors());
        const qel_error_entry* first = qel_errors_get(&doc.errors(), 0);
        std::string what = first && first->message ? first->message : code_name(rc);
        print_error("convert: cannot read " + o.in + ": " + what + " (" + std::to_string(n) +
                    " problem" + (n == 1 ? "" : "s") + "; see `qel validate " + o.in + "`)");
        return 1;
    }
#ifdef QELCLI_HAVE_DECODE
    if (o.decode) {
        rc = qel_decode_model(&doc.model(), &doc.errors(), nullptr);
        if (rc != QEL_OK) {
            uint32_t n = qel_errors_count(&doc.errors());
            const qel_error_entry* last = qel_errors_get(&doc.errors(), n ? n - 1 : 0);
            std::string what = last && last->message ? last->message : code_name(rc);
            return print_error("convert: cannot decode " + o.in + ": " + what), 1;
        }
    }
#endif
    Converter c(o, doc);
    return c.run();
}

} // namespace qelcli
