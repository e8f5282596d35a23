// `qel validate FILE|DIR...`: reads every file, collects its problems with
// their places, and prints them in the order the files were named, while the
// files themselves are checked in parallel on the machine's cores.
#include "validate.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "commands.h"
#include "document.h"
#include "locate.h"
#include "strict.h"
#include "usage.h"

namespace qelcli {

namespace {

namespace fs = std::filesystem;

// Turns one library error entry into a Problem. An entry with a byte offset keeps it. One with a
// negative offset gets a place instead, a list of path segments that place_problems later looks up
// in the JSON text to find the offset.
Problem problem_of_entry(const qel_error_entry& e) {
    Problem p;
    p.severity = e.severity;
    p.code = e.code;
    // Both strings may be null in an entry, and building a std::string from a null pointer is
    // undefined, so null becomes "".
    p.message = e.message ? e.message : "";
    p.path = e.json_path ? e.json_path : "";
    p.offset = e.byte_offset;
    if (p.offset < 0) {
        PlaceQuery q = place_query(e);
        // A place named by the message is exact even where the text lacks the
        // member (a missing field); one taken from the path counts only as far
        // as the text has it.
        if (q.exact) p.pointer = json_pointer(q.segments);
        // The move comes after json_pointer has read the segments; moving first would build the
        // pointer from an emptied list.
        p.place = std::move(q.segments);
    }
    return p;
}

} // namespace

// Runs the steps in a fixed order: read, parse, copy the library's entries, decide the verdict,
// add strict findings, and last of all find the places. The document and all other state are local
// to the call, which lets validate_all run it on several threads.
FileReport validate_file(const std::string& path, const ValidateOptions& settings) {
    FileReport report;
    report.path = path;
    Document doc(path);
    std::string reason;
    // A file that cannot be read yields exactly one problem and returns before parsing, so the
    // report has neither offset nor line and its verdict is unusable.
    if (!doc.read(reason)) {
        Problem p;
        p.code = QEL_ERR_FILE_NOT_FOUND;
        p.message = "cannot read the file: " + reason;
        report.problems.push_back(p);
        report.result = QEL_ERR_FILE_NOT_FOUND;
        report.verdict = Verdict::unusable;
        return report;
    }
    qel_parse_options options;
    qel_parse_options_init(&options);
    report.result = doc.parse(options);

    JsonText text = json_text_of(doc.bytes().data(), doc.bytes().size());
    // One entry with an unusable code is enough to settle this, wherever it stands among the
    // entries.
    bool unusable = false;
    for (uint32_t i = 0; i < qel_errors_count(&doc.errors()); ++i) {
        const qel_error_entry* e = qel_errors_get(&doc.errors(), i);
        report.problems.push_back(problem_of_entry(*e));
        unusable = unusable || is_unusable_code(e->code);
    }
    // A failed parse always leaves an entry; this guards against a result
    // without one, so that a failure is never reported as clean.
    if (report.result != QEL_OK && report.problems.empty()) {
        Problem p;
        p.code = report.result;
        p.message = "the document could not be read";
        report.problems.push_back(p);
        unusable = unusable || is_unusable_code(report.result);
    }
    // Unusable outranks problems. Below that, an entry of whatever severity makes the verdict
    // problems, so a warning from the parse counts here while a strict warning does not.
    if (unusable)
        report.verdict = Verdict::unusable;
    else if (!report.problems.empty())
        report.verdict = Verdict::problems;
    report.glb = doc.is_glb();
    // Warnings and information of the strict rules are shown but, like the Khronos
    // validator's, do not fail a file; their errors do.
    if (settings.strict && !unusable && add_strict_problems(path, doc.model(), text, report) &&
        report.verdict == Verdict::clean)
        report.verdict = Verdict::problems;
    // Has to come after the strict check, because problems added there may carry a place that
    // still needs its offset and line.
    place_problems(report.problems, text);
    return report;
}

// Works in two batches. The first turns places into offsets, the second turns offsets into lines
// and columns, including offsets that came straight from the parser. Index lists tie each batch
// result back to its problem, so the order of the problems never changes.
void place_problems(std::vector<Problem>& problems, const JsonText& text) {
    std::vector<size_t> which;
    std::vector<PathSegments> paths;
    for (size_t i = 0; i < problems.size(); ++i) {
        if (problems[i].offset >= 0 || problems[i].place.empty()) continue;
        which.push_back(i);
        paths.push_back(problems[i].place);
    }
    std::vector<Found> found = locate_all(text.data, text.size, paths);
    for (size_t k = 0; k < which.size(); ++k) {
        Problem& p = problems[which[k]];
        // matched counts the leading segments that the text really has. With 0 there is nothing to
        // point at, and the problem stays without an offset.
        if (!found[k].matched) continue;
        p.offset = found[k].offset;
        // A pointer set earlier from an exact place is kept. Otherwise it covers just the part
        // found: for the segments nodes, 3, mesh with matched 2, the pointer names element 3 of
        // nodes.
        if (p.pointer.empty()) {
            PathSegments prefix(p.place.begin(), p.place.begin() + found[k].matched);
            p.pointer = json_pointer(prefix);
        }
    }
    std::vector<size_t> placed;
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < problems.size(); ++i) {
        // Without JSON text there are no lines to count, so where keeps its 0, which the printers
        // read as unknown.
        if (problems[i].offset < 0 || !text.data) continue;
        placed.push_back(i);
        offsets.push_back(static_cast<uint64_t>(problems[i].offset));
    }
    std::vector<LineColumn> where = line_columns(text.data, text.size, offsets);
    for (size_t k = 0; k < placed.size(); ++k)
        problems[placed[k]].where = where[k];
}

void print_text_report(FILE* out, const FileReport& report) {
    for (const Problem& p : report.problems) {
        std::string line = report.path;
        if (p.where.line) {
            line += ':' + std::to_string(p.where.line) + ':' + std::to_string(p.where.column);
        }
        line += ": ";
        line += severity_name(p.severity);
        // A strict finding shows its issue code in the brackets; other problems show the name of
        // the library's code.
        line += ": " + p.message + " [" + (p.issue.empty() ? code_name(p.code) : p.issue) + "]";
        if (!p.pointer.empty())
            line += " at " + p.pointer;
        else if (!p.path.empty())
            line += " at " + p.path;
        fprintf(out, "%s\n", line.c_str());
    }
}

void print_json_report(FILE* out, const FileReport& report) {
    // Indexed by the numeric value of Verdict, so the order here must follow the enum.
    static const char* const kStatus[] = {"clean", "problems", "unusable"};
    // File names, messages, pointers and paths go through json_quote because they can hold
    // characters that JSON must escape. Status, severity and code names are written between plain
    // quotes.
    std::string s = "{\"file\":" + json_quote(report.path);
    s += ",\"status\":\"";
    s += kStatus[static_cast<int>(report.verdict)];
    s += "\",\"result\":\"";
    s += code_name(report.result);
    s += "\",\"problems\":[";
    for (size_t i = 0; i < report.problems.size(); ++i) {
        const Problem& p = report.problems[i];
        if (i) s += ',';
        s += "{\"severity\":\"";
        s += severity_name(p.severity);
        s += "\",\"code\":" + std::to_string(static_cast<int>(p.code));
        s += ",\"name\":\"";
        s += code_name(p.code);
        s += "\",\"message\":" + json_quote(p.message);
        if (!p.pointer.empty()) s += ",\"pointer\":" + json_quote(p.pointer);
        if (!p.path.empty()) s += ",\"path\":" + json_quote(p.path);
        // Line, column and offset appear together or not at all; a missing position is left out
        // instead of being written as 0 or -1.
        if (p.where.line) {
            s += ",\"line\":" + std::to_string(p.where.line);
            s += ",\"column\":" + std::to_string(p.where.column);
            s += ",\"offset\":" + std::to_string(p.offset);
        }
        s += '}';
    }
    s += "]}";
    fprintf(out, "%s\n", s.c_str());
}

// Keeps the order of the arguments and sorts only within each directory. A file that is both named
// and found in a walked directory is listed twice.
std::vector<std::string> expand_arguments(const std::vector<std::string>& args, bool& walked) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        std::error_code ec;
        // With an error code instead of an exception, a path that does not exist simply counts as
        // no directory and goes into the list, where reading it later produces the report.
        if (!fs::is_directory(arg, ec)) {
            files.push_back(arg);
            continue;
        }
        walked = true;
        std::vector<std::string> found;
        // Symbolic links to directories are not followed, so a link cycle
        // cannot make the walk endless.
        fs::recursive_directory_iterator it(arg, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code fec;
            if (it->is_regular_file(fec) && is_gltf_path(it->path().string()))
                found.push_back(it->path().string());
        }
        // Directory iteration has no specified order; sorting makes the output repeatable.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

namespace {

// Shows "[done/total] path" on one terminal line, redrawn in place.
class Progress {
  public:
    explicit Progress(bool enabled) : on_(enabled) {}
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so a shorter path leaves nothing of a longer one behind.
    void show(size_t done, size_t total, const std::string& path) {
        if (!on_) return;
        fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total, path.c_str());
        fflush(stderr);
    }
    void clear() {
        if (!on_) return;
        fprintf(stderr, "\r\033[K");
        fflush(stderr);
    }

  private:
    bool on_;
};

// Checks every file on a pool of threads and hands the reports to `emit` in
// the order of `files`, each as soon as it and all before it are done.
template <typename Emit>
void validate_all(const std::vector<std::string>& files, const ValidateOptions& options,
                  Emit emit) {
    // Sized in full before the threads start, so each worker stores into its own slot and the
    // vector never reallocates. The slots and the done flags are touched under mu.
    std::vector<FileReport> reports(files.size());
    std::vector<char> done(files.size(), 0);
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1. The
    // next line caps the pool at the number of files, so an empty list starts no threads.
    size_t workers = std::max<size_t>(1, std::thread::hardware_concurrency());
    workers = std::min(workers, files.size());
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker. With 3 files, the
            // workers claim 0, 1 and 2, and whoever draws 3 or more stops.
            for (size_t i = next++; i < files.size(); i = next++) {
                // Runs before the lock is taken; holding mu here would make the workers check one
                // file at a time.
                FileReport r = validate_file(files[i], options);
                std::lock_guard<std::mutex> lock(mu);
                reports[i] = std::move(r);
                done[i] = 1;
                // Waking one thread is enough, since the calling thread is the sole waiter.
                cv.notify_one();
            }
        });
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::unique_lock<std::mutex> lock(mu);
        // The flag is tested before sleeping, so a file finished ahead of its turn is not missed.
        // If file 2 finishes before file 0, its report waits in its slot.
        cv.wait(lock, [&] { return done[i] != 0; });
        FileReport r = std::move(reports[i]);
        // Released before emit so that slow output does not hold up workers storing their results.
        lock.unlock();
        emit(i, r);
    }
    // A std::thread destroyed while still joinable ends the program, so each one is joined.
    for (std::thread& t : pool)
        t.join();
}

} // namespace

// Arguments are read from index 0, so argv must start after the program and command names.
int validate_main(int argc, char** argv) {
    ValidateOptions options;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return print_usage(stdout, "validate"), 0;
        if (a == "--json")
            options.json = true;
        else if (a == "--strict")
            options.strict = true;
        else if (a.size() > 1 && a[0] == '-' && a != "--")
            return usage_error("validate", "unknown option " + a);
        else if (a != "--")
            args.push_back(a);
    }
    if (args.empty()) return usage_error("validate", "no file or directory given");

    bool walked = false;
    std::vector<std::string> files = expand_arguments(args, walked);
    // Progress is drawn only if both streams are terminals, and not with --json, whose output is
    // meant for machines.
    Progress progress(walked && !options.json && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO));
    size_t counts[3] = {0, 0, 0};
    size_t errors = 0;
    // Called on this thread and in file order, so the counters need no lock.
    validate_all(files, options, [&](size_t i, const FileReport& r) {
        progress.clear();
        if (options.json && options.strict)
            print_khronos_report(stdout, r, r.glb);
        else if (options.json)
            print_json_report(stdout, r);
        else
            print_text_report(stdout, r);
        // Flushed before the progress line is drawn on stderr; otherwise buffered report text
        // could land behind it.
        fflush(stdout);
        ++counts[static_cast<int>(r.verdict)];
        for (const Problem& p : r.problems)
            errors += p.severity == QEL_SEVERITY_ERROR;
        // Shows the number finished with the path awaited next: after the second of five files,
        // [2/5] and the third path.
        if (i + 1 < files.size()) progress.show(i + 1, files.size(), files[i + 1]);
    });
    if (!options.json && (walked || files.size() > 1)) {
        printf("%zu file%s: %zu clean, %zu with problems, %zu unusable; %zu error%s\n",
               files.size(), files.size() == 1 ? "" : "s", counts[0], counts[1], counts[2], errors,
               errors == 1 ? "" : "s");
    }
    // One unusable file decides the status, even beside files with mere problems: counts of 5, 3
    // and 1 return 2.
    if (counts[2]) return 2;
    return counts[1] ? 1 : 0;
}

} // namespace qelcli
