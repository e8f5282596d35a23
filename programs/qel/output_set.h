// The files a conversion writes, committed all together: each is first written
// to a temporary file beside its destination, and only when every one of them
// has been written completely are they renamed into place. A conversion that
// fails at any point leaves no output file behind, not even a partial one.
#ifndef QEL_PROGRAMS_QEL_OUTPUT_SET_H
#define QEL_PROGRAMS_QEL_OUTPUT_SET_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace qelcli {

class OutputSet {
  public:
    OutputSet() = default;
    ~OutputSet(); // removes every temporary file not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Writes `size` bytes to a temporary file for `path` (creating the
    // directories leading to it). False with a reason on failure.
    bool add(const std::string& path, const uint8_t* data, size_t size, std::string& reason);

    // True when `path` is already one of the outputs.
    bool has(const std::string& path) const;

    // Destinations in the order they were added.
    std::vector<std::string> paths() const;

    // Renames every temporary file to its destination. On failure the files
    // renamed so far are removed again and the reason is returned.
    bool commit(std::string& reason);

  private:
    struct Entry {
        std::string path;
        std::string temp;
    };
    std::vector<Entry> entries_;
    std::set<std::string> paths_; // destinations, for has() on documents with many files
    bool committed_ = false;
};

} // namespace qelcli

#endif
