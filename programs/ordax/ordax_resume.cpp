// The resume directory of an ordax job: its job file, its work files, its checks.
#include "programs/ordax/ordax_resume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/file_access.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/output_writer.h"
#include "programs/ordax/ordax_record_input.h"

namespace {

// Keeps the state of a sort in a folder, so that a later run of the same job can go on with its
// merge. The constructor makes or checks the folder, compares the saved identity text with this
// run's, and then takes over the saved state or starts afresh. While the job runs, create and
// remove record the work files in made_, and save rewrites the job file from the job's state.
// finish deletes what belongs to the job. Only a state saved while merging is resumed; a job
// stopped earlier sorts again from its input.
constexpr char kJobFile[] = "ordax-job";
constexpr char kRandomFile[] = "ordax-random";
constexpr char kMagic[] = "ordax-resume 1";
// 1,048,576 bytes, the most read_own_file will take into memory.
constexpr int64_t kLargestJobFile = 1 << 20;
constexpr int kSamples = 16;        // blocks of an input hashed for its identity
constexpr size_t kSampleBytes = 4096;

// Does not return, so the code after a failed check may count on the check having passed.
[[noreturn]] void refuse(const std::string& folder, const std::string& why) {
    fatal(2, "ordax: %s: %s\n", quote_file_name(folder).c_str(), why.c_str());
}

// Passing an earlier result as hash continues it over more bytes, which file_identity uses to join
// its samples. A length of 0 returns the start value and never reads bytes, so null is fine then.
uint64_t fnv1a(const char* bytes, size_t length, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    // The job file is read back word by word, and an empty word would vanish and shift those after
    // it; "-" holds its place and cannot be mistaken for hex digits.
    return out.empty() ? "-" : out;
}

// The inverse of hex, as strict as its output: capitals and an odd length fail. "2c" becomes 2 *
// 16 + 12 = 44, a comma.
bool unhex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text == "-") return true;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// Size, modification time and a hash of samples of a file's bytes: a file rewritten since,
// even to the same size within the same second, tells.
std::string file_identity(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    // A file that cannot be opened still yields a text to compare, so its later appearance changes
    // the identity.
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0) close(fd);
        return "missing";
    }
    uint64_t hash = fnv1a(nullptr, 0);
    std::string block(kSampleBytes, '\0');
    const int64_t size = status.st_size;
    // Takes 17 blocks spread evenly from the first byte to the last. For a size of 69,632 the
    // offsets are 0, 4096 and so on to 65,536, which covers the whole file. A file of one block or
    // less is read at 0 each time, and an empty one not at all.
    for (int i = 0; i <= kSamples && size > 0; ++i) {
        const int64_t at = size <= static_cast<int64_t>(kSampleBytes)
                               ? 0
                               : (size - static_cast<int64_t>(kSampleBytes)) * i / kSamples;
        const ssize_t got = pread(fd, block.data(), kSampleBytes, static_cast<off_t>(at));
        if (got > 0) hash = fnv1a(block.data(), static_cast<size_t>(got), hash);
    }
    close(fd);
    char text[128];
    std::snprintf(text, sizeof text, "%lld %lld.%09ld %016llx", static_cast<long long>(size),
                  static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(hash));
    return text;
}

// The text is only compared, never parsed. A change to its fields or their order makes job files
// saved earlier look like another job's.
void describe_key(std::ostringstream& out, const LineKey& key) {
    out << key.start_field << ' ' << key.start_char << ' ' << key.end_field << ' ' << key.end_char
        << ' ' << key.skip_start_blanks << key.skip_end_blanks << static_cast<int>(key.order)
        << key.fold_case << key.dictionary << key.ignore_nonprinting << key.reverse;
}

// The options that decide the output's bytes (not -S, -T or --parallel, which a resumed run
// may change).
std::string options_identity(const OrdaxOptions& options) {
    std::ostringstream out;
    out << "order " << options.separator << ' ' << options.reverse << options.stable
        << options.unique << options.merge << options.zero_terminated << options.random << '\n';
    for (const LineKey& key : options.keys) {
        out << "key ";
        describe_key(out, key);
        out << '\n';
    }
    const RecordRequest& request = options.records;
    // The separator and the quotes go in as hex because they may be blanks, NULs or line ends,
    // which would break up the line.
    out << "form " << request.record_size << ' ' << request.crlf << request.csv << request.header
        << ' ' << hex(std::string(1, request.csv_separator)) << ' ' << hex(request.quotes) << '\n';
    for (const TypedKey& key : request.typed_keys) {
        out << "at " << static_cast<int>(key.type) << ' ' << key.start << ' ' << key.length << ' '
            << key.reverse << ' ';
        describe_key(out, key.text);
        out << '\n';
    }
    for (const NamedKey& key : request.named_keys)
        out << "named " << key.key << ' ' << hex(key.text) << '\n';
    // The lists above keep -k and --key-at keys apart; these lines add how the two are
    // interleaved, which decides the order of the output.
    for (const KeyPlace& place : request.sequence)
        out << "place " << static_cast<int>(place.kind) << ' ' << place.index << '\n';
    // A random source counts by its path and its contents, since other bytes there would order the
    // records differently.
    if (options.random_source)
        out << "random " << hex(absolute_path(*options.random_source)) << ' '
            << file_identity(*options.random_source) << '\n';
    return out.str();
}

// Others may read the file; what matters is that nobody but the owner can have changed it through
// its mode bits.
bool own_private_file(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The job file's bytes: read only when it is the user's own regular file nobody else may write.
bool read_own_file(const std::string& path, std::string& text, std::string& why) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a named pipe. The checks that follow use the descriptor, so they apply to the very file
    // that is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ELOOP ? "its job file is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0 || !own_private_file(status) || status.st_size > kLargestJobFile) {
        close(fd);
        why = "its job file is not a job file of yours (another user's, writable by others, or "
              "not a regular file)";
        return false;
    }
    text.resize(static_cast<size_t>(status.st_size));
    size_t got = 0;
    while (got < text.size()) {
        ssize_t more = read(fd, text.data() + got, text.size() - got);
        if (more < 0 && errno == EINTR) continue;
        if (more <= 0) break;
        got += static_cast<size_t>(more);
    }
    close(fd);
    // A file that ended early is cut to the bytes received; the check line in read_job_file then
    // rejects it.
    text.resize(got);
    return true;
}

// An empty folder gives false: it counts as the user's own, and finish will leave it in place.
bool holds_only_new_job_file(const std::string& folder) {
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return false;
    bool only = false;
    while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name != std::string(kJobFile) + ".new") {
            only = false;
            break;
        }
        only = true;
    }
    closedir(entries);
    return only;
}

}  // namespace

// Joins everything that must be the same for a resumed run: the options, the locale, the output's
// name, and the input's path and contents. The locale is there because it can change how text
// compares.
std::string resume_identity(const OrdaxOptions& options, const std::string& input,
                            const std::string& output) {
    std::ostringstream out;
    out << options_identity(options);
    for (int category : {LC_COLLATE, LC_CTYPE, LC_NUMERIC, LC_TIME}) {
        const char* name = std::setlocale(category, nullptr);
        out << "locale " << hex(name != nullptr ? name : "") << '\n';
    }
    out << "output " << hex(output) << '\n';
    out << "input " << hex(absolute_path(input)) << ' ' << file_identity(input) << '\n';
    return out.str();
}

ResumeDirectory::ResumeDirectory(const OrdaxOptions& options, const std::string& input,
                                 const std::string& output) {
    const std::string& given = *options.records.resume_dir;
    // Trying mkdir first tells a folder made by this run from one that was there, and only the
    // former is marked for removal by finish.
    if (mkdir(given.c_str(), 0700) == 0) {
        made_folder_ = true;
    } else if (errno != EEXIST) {
        refuse(given, std::string("cannot make the folder: ") + std::strerror(errno));
    }
    struct stat status{};
    // lstat looks at the name itself, so a symbolic link to a folder is refused as well.
    if (lstat(given.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuse(given, "not a folder of yours that only you may write");
    // A folder that holds only the half-written first job file of an earlier run was made by
    // that run of this job.
    if (!made_folder_) made_folder_ = holds_only_new_job_file(given);
    char* real = realpath(given.c_str(), nullptr);
    folder_ = real != nullptr ? real : absolute_path(given);
    std::free(real);

    // An R key without a source of its own takes the job's salt, so that a resumed merge
    // orders as the sort phase did.
    identity_ = resume_identity(options, input, output);
    if (options.random && !options.random_source) {
        random_source_ = folder_ + "/" + kRandomFile;
        identity_ += "random the job's own salt\n";
    }

    const std::string job_path = folder_ + "/" + kJobFile;
    std::string text;
    std::string why;
    // An access failure other than ENOENT counts as a job file being there, so the job is refused
    // with a reason and not started over on top of it.
    const bool had_job_file = access(job_path.c_str(), F_OK) == 0 || errno != ENOENT;
    if (had_job_file) {
        if (!read_own_file(job_path, text, why)) refuse(given, "cannot resume: " + why);
        JobState state;
        if (!read_job_file(text, state))
            refuse(given, "cannot resume: its job file is damaged or not ordax's");
        // The comparison runs through the "state" line, so an identity that merely begins like
        // this one does not match.
        const std::string prefix = std::string(kMagic) + "\n" + identity_ + "state\n";
        if (text.compare(0, prefix.size(), prefix) != 0)
            refuse(given, "it keeps another job (other options, inputs or output): refused; "
                          "finish that job, or remove the folder to start this one");
        // A state from the sort phase is dropped here, which sends the constructor to the fresh
        // start below.
        if (state.merging) resumed_ = state;
        // The salt file belongs to the job whose file was found, so finish has to remove it.
        if (random_source_) made_random_ = true;
    }
    if (random_source_ && access(random_source_->c_str(), F_OK) != 0) {
        // The strings on disk were ordered with the old salt; merging them under a new one would
        // mix two orders.
        if (resumed_) refuse(given, "cannot resume: its salt file ordax-random is missing");
        unsigned char salt[16];
        if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt))
            refuse(given, std::string("cannot read random bytes: ") + std::strerror(errno));
        OutputWriter* writer =
            OutputWriter::open_private(*random_source_, *random_source_ + ".new");
        if (writer == nullptr ||
            write(writer->descriptor(), salt, sizeof salt) != static_cast<ssize_t>(sizeof salt) ||
            writer->commit() != 0)
            refuse(given, std::string("cannot write ordax-random: ") + std::strerror(errno));
        made_random_ = true;
    }
    if (resumed_) {
        // The work files the state counts on must be there, the user's own.
        const int set = resumed_->current_set;
        // The strings are spread over at most merge_order files: 5 strings with an order of 16
        // need 5 files, 40 strings need 16.
        const int files = resumed_->strings < resumed_->merge_order ? resumed_->strings
                                                                    : resumed_->merge_order;
        for (int i = 0; i < files; ++i) {
            struct stat work{};
            if (lstat(name(set, i).c_str(), &work) != 0 || !own_private_file(work))
                refuse(given, "cannot resume: its work file " + name(set, i).substr(folder_.size() + 1) +
                                  " is missing or not yours");
        }
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < kMaxWorkFiles; ++i) {
                // Notes the files of both sets, so that finish also removes those left in the set
                // not being read.
                struct stat work{};
                made_[s][i] = lstat(name(s, i).c_str(), &work) == 0;
            }
    } else {
        // A fresh start (or a start again of a job killed in its sort phase, whose work files
        // are stale): the job file says what the job is before any work file is written.
        if (had_job_file)
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < kMaxWorkFiles; ++i) {
                    struct stat work{};
                    // Deletes only regular files of the user's own; anything else under such a
                    // name is left alone.
                    if (lstat(name(s, i).c_str(), &work) == 0 && own_private_file(work))
                        platform_remove(name(s, i).c_str());
                }
        // Saved before the sort starts, so from here on a different job is refused this folder.
        write_job_file(JobState{});
    }
}

std::string ResumeDirectory::name(int set, int index) const {
    return folder_ + "/ordax-work-" + std::to_string(set) + "-" + std::to_string(index);
}

int32_t ResumeDirectory::create(int set, int index, Reporter& reporter) {
    // Marked before the file is created, so finish also cleans up after a creation that failed
    // halfway.
    made_[set][index] = true;
    return create_output_file(name(set, index).c_str(), reporter);
}

void ResumeDirectory::remove(int set, int index) {
    platform_remove(name(set, index).c_str());
    made_[set][index] = false;
}

void ResumeDirectory::save() {
    // Does nothing until a job is attached.
    if (job_ != nullptr) write_job_file(job_->state);
}

// Removes the job file alone; the work files, the salt and the folder stay.
void ResumeDirectory::discard() { platform_remove((folder_ + "/" + kJobFile).c_str()); }

void ResumeDirectory::finish() {
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kMaxWorkFiles; ++i)
            if (made_[s][i]) remove(s, i);
    platform_remove((folder_ + "/" + kJobFile).c_str());
    if (made_random_ && random_source_) platform_remove(random_source_->c_str());
    // Comes last because rmdir takes only an empty folder. If the user has put a file of their own
    // there, it fails and the folder remains.
    if (made_folder_) rmdir(folder_.c_str());
}

// Writes the words in exactly the order read_job_file takes them, so the two must change together.
// The check line comes last and covers every byte before it.
std::string ResumeDirectory::job_text(const JobState& state) const {
    std::ostringstream out;
    out << kMagic << '\n' << identity_ << "state\n";
    out << "numbers " << state.bytes_read << ' ' << state.longest_record << ' ' << state.end_mark
        << ' ' << state.input_size << ' ' << state.memory_bytes << ' ' << state.used_percent << ' '
        << state.buffer_size << ' ' << state.table_capacity << ' ' << state.merging << ' '
        << state.strings << ' ' << state.merge_order << ' ' << state.merge_pass << ' '
        << state.current_set << ' ' << static_cast<int>(state.input_line_end) << '\n';
    out << "counts";
    for (int i = 0; i < state.strings && i < kMaxStrings; ++i) out << ' ' << state.string_counts[i];
    out << '\n';
    out << "header " << hex(std::string(state.table_header.begin(), state.table_header.end()))
        << '\n';
    // Saved so that a later run, which finds the folder already there, still knows that the job
    // made it.
    out << "folder " << (made_folder_ ? "made" : "found") << '\n';
    std::string text = out.str();
    char check[40];
    std::snprintf(check, sizeof check, "check %016llx\n",
                  static_cast<unsigned long long>(fnv1a(text.data(), text.size())));
    return text + check;
}

void ResumeDirectory::write_job_file(const JobState& state) {
    const std::string path = folder_ + "/" + kJobFile;
    const std::string text = job_text(state);
    const std::string beside = path + ".new";
    OutputWriter* writer = OutputWriter::open_private(path, beside);
    const int fd = writer != nullptr ? writer->descriptor() : -1;
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        // One write may take only part of the text, so the loop goes on from done; an interrupted
        // call is simply repeated.
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) break;
        done += static_cast<size_t>(wrote);
    }
    // The order of the tests matters: commit is reached only with a valid descriptor and the whole
    // text written, so a partial job file is not committed.
    if (fd < 0 || done != text.size() || writer->commit() != 0)
        fatal(2, "ordax: write failed: %s: %s\n", quote_file_name(path).c_str(),
              std::strerror(errno));
}

bool ResumeDirectory::read_job_file(const std::string& text, JobState& state) {
    // Searches from the end, since the check line is the last one. The hash is made over the bytes
    // before it and compared through to the end of the text, so extra bytes after it fail too.
    const size_t check_at = text.rfind("check ");
    if (check_at == std::string::npos || text.compare(0, std::strlen(kMagic), kMagic) != 0)
        return false;
    char expected[40];
    std::snprintf(expected, sizeof expected, "check %016llx\n",
                  static_cast<unsigned long long>(fnv1a(text.data(), check_at)));
    if (text.compare(check_at, std::string::npos, expected) != 0) return false;
    const size_t body = text.find("\nstate\n");
    if (body == std::string::npos) return false;
    // 7 is the length of "\nstate\n", so the stream begins at "numbers" and stops before the check
    // line.
    std::istringstream in(text.substr(body + 7, check_at - body - 7));
    std::string word;
    int end_mark = 0;
    int merging = 0;
    int line_end = 0;
    if (!(in >> word) || word != "numbers" ||
        !(in >> state.bytes_read >> state.longest_record >> end_mark >> state.input_size >>
          state.memory_bytes >> state.used_percent >> state.buffer_size >> state.table_capacity >>
          merging >> state.strings >> state.merge_order >> state.merge_pass >>
          state.current_set >> line_end))
        return false;
    state.end_mark = end_mark != 0;
    state.merging = merging != 0;
    state.input_line_end = static_cast<LineEnd>(line_end);
    // Strings must be in range before it serves as the limit for string_counts, and current_set
    // before it picks one of the two sets.
    if (state.strings < 0 || state.strings > kMaxStrings || state.merge_pass < 0 ||
        (state.current_set != 0 && state.current_set != 1) || state.bytes_read < 0 ||
        state.input_size < 0 || state.longest_record < 0)
        return false;
    // The constructor looks for up to merge_order work files, so the value may not go beyond
    // kMaxWorkFiles. Outside a merge it is not used and not tested.
    if (state.merging && (state.merge_order < 1 || state.merge_order > kMaxWorkFiles))
        return false;
    if (!(in >> word) || word != "counts") return false;
    // An empty string is never valid here, so a count below 1 marks the file as damaged.
    for (int i = 0; i < state.strings; ++i)
        if (!(in >> state.string_counts[i]) || state.string_counts[i] < 1) return false;
    state.string_counts[state.strings] = 0;
    std::string header;
    if (!(in >> word) || word != "header" || !(in >> word) || !unhex(word, header)) return false;
    state.table_header.assign(header.begin(), header.end());
    if (!(in >> word) || word != "folder" || !(in >> word) || (word != "made" && word != "found"))
        return false;
    // A folder the job made goes with it, whichever run finishes the job.
    if (word == "made") made_folder_ = true;
    // A word left over after the folder line means that the layout is not the expected one.
    return !(in >> word);
}
