// Gathering a run's inputs.  The walk enters real directories only
// (a symbolic link to a file is an input, one to a directory is not
// followed) and remembers every directory it entered, so neither links
// nor bind mounts make it loop.  Devices, pipes and sockets met in a walk
// are skipped: a pipe would block the run, and none of them is an
// archived file.
#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "options.h"
#include "run.h"

namespace ssfcat {
namespace {

using ssfreader::Result;
using ssfreader::Status;

using Identity = std::pair<dev_t, ino_t>;

struct Walk {
    const InputSettings* settings;
    std::set<Identity> entered;
    Identity skip{0, 0};
    bool haveSkip = false;
    std::vector<std::string>* paths;
    std::vector<std::string>* places;

    void Add(const std::string& path, const std::string& place) {
        paths->push_back(path);
        places->push_back(place);
    }
};

std::string Join(const std::string& directory, const char* name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// The entry names of a directory, sorted bytewise; false when it cannot
// be listed.
bool ListDirectory(const std::string& directory, std::vector<std::string>* names) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

// A pattern with a slash is matched against the path below the walked
// directory, one without against the name.
bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name,
                const std::string& below) {
    for (const std::string& pattern : patterns) {
        const std::string& subject = pattern.find('/') != std::string::npos ? below : name;
        if (::fnmatch(pattern.c_str(), subject.c_str(), 0) == 0) return true;
    }
    return false;
}

// Whether a file met in a walk is taken: by the globs, then by its first
// bytes.  One that cannot be read is taken, so that its failure is
// reported as the input's.
bool Wanted(const Walk& walk, const std::string& path, const std::string& name,
            const std::string& below) {
    const InputSettings& s = *walk.settings;
    if (!s.include.empty() && !MatchesAny(s.include, name, below)) return false;
    if (MatchesAny(s.exclude, name, below)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    std::string first(ssfreader::IdentifyingBytes(), '\0');
    ssize_t n = ::pread(fd, first.data(), first.size(), 0);
    ::close(fd);
    if (n < 0) return true;
    first.resize(static_cast<size_t>(n));
    return ssfreader::IdentifiesAsSheet(first);
}

// place: the directory's path below the walked one, "" or ending in /.
void WalkDirectory(Walk* walk, const std::string& directory, const struct stat& info,
                   const std::string& place) {
    Identity id{info.st_dev, info.st_ino};
    // The output directory below a walked one holds this run's outputs,
    // not its inputs.  Named as the walk itself (--output-dir . -r .),
    // it is walked: the outputs go beside the inputs, and no output is
    // ever taken for a sheet (files are taken by their first bytes).
    if (walk->haveSkip && id == walk->skip && !place.empty()) return;
    if (!walk->entered.insert(id).second) return;
    std::vector<std::string> names;
    if (!ListDirectory(directory, &names)) {
        // Its failure ("Permission denied") is reported as the input's.
        walk->Add(directory, place);
        return;
    }
    for (const std::string& name : names) {
        std::string path = Join(directory, name.c_str());
        std::string below = place + name;
        struct stat entry;
        if (::lstat(path.c_str(), &entry) != 0) {
            walk->Add(path, place);
            continue;
        }
        bool file = S_ISREG(entry.st_mode);
        if (S_ISLNK(entry.st_mode)) {
            struct stat target;
            file = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
        }
        if (S_ISDIR(entry.st_mode)) {
            if (!MatchesAny(walk->settings->exclude, name, below))
                WalkDirectory(walk, path, entry, below + "/");
        } else if (file && Wanted(*walk, path, name, below)) {
            walk->Add(path, place);
        }
    }
}

// A named file is always tried, whatever its bytes and the globs.
void AddArgument(Walk* walk, const std::string& path) {
    struct stat info;
    if (walk->settings->recursive && path != "-" && ::stat(path.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        WalkDirectory(walk, path, info, "");
        return;
    }
    walk->Add(path, "");
}

Result ReadAll(int fd, const std::string& name, std::string* bytes) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ssfreader::IoFailure(name, errno);
        if (n == 0) return {};
        bytes->append(chunk, static_cast<size_t>(n));
    }
}

Result ReadList(const std::string& list, std::string* bytes) {
    if (list == "-") return ReadAll(STDIN_FILENO, "standard input", bytes);
    int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ssfreader::IoFailure(list, errno);
    struct stat info;
    Result r;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        r = Result{Status::IoError, list + ": is a directory"};
    else
        r = ReadAll(fd, list, bytes);
    ::close(fd);
    return r;
}

}  // namespace

std::vector<std::string> SplitList(const std::string& bytes, char end) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t stop = bytes.find(end, start);
        if (stop == std::string::npos) stop = bytes.size();
        if (stop > start) entries.emplace_back(bytes, start, stop - start);
        start = stop + 1;
    }
    return entries;
}

Result GatherInputs(const std::vector<std::string>& arguments, const InputSettings& settings,
                    std::vector<std::string>* paths, std::vector<std::string>* places) {
    std::vector<std::string> listed;
    if (!settings.filesFrom.empty()) {
        std::string bytes;
        Result r = ReadList(settings.filesFrom, &bytes);
        if (!r) return r;
        listed = SplitList(bytes, settings.nulSeparated ? '\0' : '\n');
    }
    auto namesStdin = [](const std::vector<std::string>& group) {
        return std::find(group.begin(), group.end(), "-") != group.end();
    };
    if (settings.filesFrom == "-" && (namesStdin(arguments) || namesStdin(listed)))
        return Result{Status::Usage,
                      "standard input cannot be both the list of files and an input"};

    Walk walk;
    walk.settings = &settings;
    walk.paths = paths;
    walk.places = places;
    struct stat skip;
    if (!settings.skipDirectory.empty() && ::stat(settings.skipDirectory.c_str(), &skip) == 0) {
        walk.skip = {skip.st_dev, skip.st_ino};
        walk.haveSkip = true;
    }
    for (const std::string& path : arguments) AddArgument(&walk, path);
    for (const std::string& path : listed) AddArgument(&walk, path);
    return {};
}

Result PrepareInputs(CatOptions* options) {
    std::vector<std::string> arguments;
    arguments.swap(options->inputs);
    InputSettings settings = options->gather;
    settings.skipDirectory = options->batch.outputDirectory;
    options->places.clear();
    if (Result r = GatherInputs(arguments, settings, &options->inputs, &options->places); !r)
        return r;
    // A batch that finds nothing did nothing: not a success.
    if (options->inputs.empty()) return Result{Status::Usage, "no input files: the list is empty"};
    bool batch = !options->batch.outputDirectory.empty();
    // Several documents in one stream: say which one each part is.
    options->convert.labelFiles = options->inputs.size() > 1 && !batch;
    return {};
}

}  // namespace ssfcat
