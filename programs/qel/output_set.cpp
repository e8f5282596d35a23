// Staged output files: write everything to temporaries, then rename.
#include "output_set.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "util.h"

namespace qelcli {

namespace {

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

OutputSet::~OutputSet() {
    if (committed_) return;
    for (const Entry& e : entries_)
        unlink(e.temp.c_str());
}

bool OutputSet::has(const std::string& path) const {
    return paths_.count(path) != 0;
}

std::vector<std::string> OutputSet::paths() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        out.push_back(e.path);
    return out;
}

bool OutputSet::add(const std::string& path, const uint8_t* data, size_t size,
                    std::string& reason) {
    std::string dir = directory_of(path);
    std::error_code ec;
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) {
        reason = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    // In the destination's own directory, so that the rename never crosses
    // file systems and is atomic.
    std::string tmpl = path + ".qel-tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        reason = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    entries_.push_back({path, name.data()});
    paths_.insert(path);
    bool ok = write_all(fd, data, size);
    int saved = errno;
    // A full disk can surface only when the file is closed.
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        reason = "cannot write " + path + ": " + strerror(saved ? saved : EIO);
        return false;
    }
    return true;
}

bool OutputSet::commit(std::string& reason) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        // mkstemp creates files readable by the owner only; outputs get the
        // usual permissions of a new file.
        mode_t mask = umask(0);
        umask(mask);
        chmod(entries_[i].temp.c_str(), 0666 & ~mask);
        if (rename(entries_[i].temp.c_str(), entries_[i].path.c_str()) != 0) {
            reason = "cannot write " + entries_[i].path + ": " + strerror(errno);
            for (size_t k = 0; k < i; ++k)
                unlink(entries_[k].path.c_str());
            return false;
        }
    }
    committed_ = true;
    return true;
}

} // namespace qelcli
