// JSON pointers for diagnostics and their byte offsets in the document text.
// The scanner only skips over values and compares keys; it builds nothing and
// runs in time linear in the text, whatever the text holds.
#include "locate.h"

#include <stdio.h>
#include <string.h>

#include <map>

namespace qelcli {

namespace {

bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ident_char(char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

// Parses "name[1].other[2][3].last" at the start of `s`, up to a space or the
// end. Only a token with at least one index counts, so that ordinary words at
// the start of a message ("Missing required ...") are not taken for a place.
bool segments_from_message(const char* s, PathSegments& out) {
    PathSegments segs;
    size_t i = 0;
    bool indexed = false;
    for (;;) {
        if (!is_ident_start(s[i])) return false;
        size_t start = i;
        while (is_ident_char(s[i]))
            ++i;
        segs.emplace_back(s + start, i - start);
        while (s[i] == '[') {
            size_t d = ++i;
            while (s[i] >= '0' && s[i] <= '9')
                ++i;
            if (i == d || s[i] != ']') return false;
            segs.emplace_back(s + d, i - d);
            ++i;
            indexed = true;
        }
        if (s[i] == '.') {
            ++i;
            continue;
        }
        if (s[i] != ' ' && s[i] != '\0') return false;
        break;
    }
    if (!indexed) return false;
    out = std::move(segs);
    return true;
}

PathSegments segments_from_path(const char* path) {
    PathSegments segs;
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        if (p > start) segs.emplace_back(start, static_cast<size_t>(p - start));
    }
    return segs;
}

// Cursor over untrusted JSON text.
class Scanner {
  public:
    Scanner(const uint8_t* text, size_t size) : t_(text), n_(size) {}

    size_t pos() const { return i_; }
    bool at(char c) const { return i_ < n_ && t_[i_] == static_cast<uint8_t>(c); }
    void advance() { ++i_; }

    void skip_ws() {
        while (i_ < n_ && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }

    // Reads a string token; the key's raw bytes go to `raw` (escapes kept as
    // written: glTF keys hardly ever use them, and a key that does merely fails
    // to match). False when the string does not end.
    bool read_string(std::string* raw) {
        if (!at('"')) return false;
        size_t start = ++i_;
        while (i_ < n_ && t_[i_] != '"') {
            if (t_[i_] == '\\') ++i_;
            ++i_;
        }
        if (i_ >= n_) return false;
        if (raw) raw->assign(reinterpret_cast<const char*>(t_ + start), i_ - start);
        ++i_;
        return true;
    }

    // Skips one value of any kind. Containers are skipped by counting brackets
    // outside strings, so deep nesting costs no recursion.
    bool skip_value() {
        skip_ws();
        if (i_ >= n_) return false;
        if (at('"')) return read_string(nullptr);
        if (at('{') || at('[')) {
            size_t depth = 0;
            while (i_ < n_) {
                uint8_t c = t_[i_];
                if (c == '"') {
                    if (!read_string(nullptr)) return false;
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') {
                    ++i_;
                    if (--depth == 0) return true;
                    continue;
                }
                ++i_;
            }
            return false;
        }
        // A scalar: everything up to the next delimiter.
        size_t start = i_;
        while (i_ < n_ && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' &&
               t_[i_] != '\n' && t_[i_] != '\r' && t_[i_] != '\t')
            ++i_;
        return i_ > start;
    }

  private:
    const uint8_t* t_;
    size_t n_;
    size_t i_ = 0;
};

} // namespace

std::string json_pointer(const PathSegments& segments) {
    std::string p;
    for (const std::string& s : segments) {
        p += '/';
        for (char c : s) {
            if (c == '~')
                p += "~0";
            else if (c == '/')
                p += "~1";
            else
                p += c;
        }
    }
    return p;
}

namespace {

// The requested paths merged into a tree; each node remembers where its value
// starts once the pass has reached it.
struct PathNode {
    std::map<std::string, PathNode> children;
    int64_t offset = -1;
};

// Reads the value at the cursor, entering it along the tree, and leaves the
// cursor after it. Depth is bounded by the longest requested path, since only
// tree nodes are entered. False when the text ends or breaks off.
bool walk(Scanner& sc, PathNode& node) {
    sc.skip_ws();
    node.offset = static_cast<int64_t>(sc.pos());
    const bool object = sc.at('{');
    if (node.children.empty() || (!object && !sc.at('['))) return sc.skip_value();
    sc.advance();
    for (uint64_t index = 0;; ++index) {
        sc.skip_ws();
        if (sc.at('}') || sc.at(']')) break;
        std::string key;
        if (object) {
            if (!sc.read_string(&key)) return false;
            sc.skip_ws();
            if (!sc.at(':')) return false;
            sc.advance();
        } else {
            key = std::to_string(index);
        }
        auto child = node.children.find(key);
        // A key given twice: the first one counts.
        const bool enter = child != node.children.end() && child->second.offset < 0;
        if (!(enter ? walk(sc, child->second) : sc.skip_value())) return false;
        sc.skip_ws();
        if (!sc.at(',')) break;
        sc.advance();
    }
    if (!sc.at('}') && !sc.at(']')) return false;
    sc.advance();
    return true;
}

} // namespace

std::vector<Found> locate_all(const uint8_t* text, size_t size,
                              const std::vector<PathSegments>& paths) {
    PathNode root;
    for (const PathSegments& segs : paths) {
        PathNode* n = &root;
        for (const std::string& seg : segs)
            n = &n->children[seg];
    }
    std::vector<Found> found(paths.size());
    if (!text) return found;
    Scanner sc(text, size);
    sc.skip_ws();
    if (sc.at('{')) walk(sc, root);
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathNode* n = &root;
        for (const std::string& seg : paths[i]) {
            auto child = n->children.find(seg);
            if (child == n->children.end() || child->second.offset < 0) break;
            n = &child->second;
            found[i].offset = n->offset;
            ++found[i].matched;
        }
    }
    return found;
}

Found locate(const uint8_t* text, size_t size, const PathSegments& segments) {
    return locate_all(text, size, {segments})[0];
}

PlaceQuery place_query(const qel_error_entry& entry) {
    PlaceQuery q;
    if (entry.message && segments_from_message(entry.message, q.segments)) {
        q.exact = true;
        return q;
    }
    if (!entry.json_path) return q;
    q.segments = segments_from_path(entry.json_path);
    // "Element 3 must be an object" names its index only in the message.
    unsigned idx = 0;
    if (entry.message && sscanf(entry.message, "Element %u must be", &idx) == 1)
        q.segments.push_back(std::to_string(idx));
    return q;
}

} // namespace qelcli
