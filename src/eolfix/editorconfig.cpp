#include "eolfix/editorconfig.h"

#include <eolconv.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "io/files.h"

#ifdef EOLFIX_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#endif

namespace eolconv::fix {

bool have_editorconfig() {
#ifdef EOLFIX_HAVE_EDITORCONFIG
    return true;
#else
    return false;
#endif
}

namespace {

// Far above any real .editorconfig; a larger one is refused rather than read.
constexpr std::uint64_t most_config_bytes = std::uint64_t{1} << 20U;
// The line length past which the library's parser cuts a line in two.
constexpr std::size_t longest_line = 4000;
// The most names one pattern's braces may stand for, matched here.
constexpr std::size_t most_alternatives = 256;

std::string parent_of(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Opens the .editorconfig of `folder` the way that cannot hang or follow a
// link: 0 with `handle` open on a regular file of a sane size, ENOENT where
// there is none, or an error with its text in `error`.
int open_config(const std::string& folder, files::Handle& handle, files::Stat& stat,
                std::string& error) {
    const std::string candidate = folder + "/.editorconfig";
    // Through a handle on the folder, as every other open: the folders above
    // may be links the user set up (the library follows them too), the file
    // itself may not.
    files::Folder opened;
    // "" is the root; "C:" a drive's root, not its current folder.
    const std::string path = folder.empty() || folder.back() == ':' ? folder + "/" : folder;
    int failure = files::open_folder_path(path, true, opened);
    if (failure == 0) {
        failure = files::open_read_at(opened, ".editorconfig", handle);
        files::close_folder(opened);
    }
    if (files::is_not_found(failure)) {
        return ENOENT;
    }
    if (failure == ELOOP) {
        error = candidate + " is a symbolic link, not a regular file";
        return failure;
    }
    if (failure != 0) {
        error = "cannot open " + candidate + ": " + files::error_text(failure);
        return failure;
    }
    int status = files::stat_handle(handle, stat);
    if (status != 0) {
        error = "cannot read " + candidate + ": " + files::error_text(status);
    } else if (stat.kind != files::Kind::regular) {
        error = candidate + " is " + files::kind_text(stat.kind) + ", not a regular file";
        status = EINVAL;
    } else if (stat.size > most_config_bytes) {
        error = candidate + " is larger than 1 MiB";
        status = EFBIG;
    }
    if (status != 0) {
        files::close_handle(handle);
        handle = files::no_handle;
    }
    return status;
}

// The section names of a .editorconfig, as the library's parser finds them:
// a line that starts with '[' (after blanks) names the text up to its last
// ']'. A line it would read otherwise (too long, no ']') gives a name that
// simple_pattern refuses, so that the folder is asked name by name.
std::vector<std::string> sections_of(const std::string& text) {
    std::vector<std::string> sections;
    // The parser skips a UTF-8 byte-order mark.
    const std::size_t start = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    for (std::size_t at = start; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.size() > longest_line) {
            sections.emplace_back("[");
            continue;
        }
        while (!line.empty() && is_space(line.front())) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() != '[') {
            continue;
        }
        const std::size_t close = line.find_last_of(']');
        sections.emplace_back(close == std::string_view::npos || close == 0
                                  ? std::string_view("[")
                                  : line.substr(1, close - 1));
    }
    return sections;
}

// One folder's .editorconfig, as checked before the library may open it.
struct ConfigFile {
    bool present = false;
    std::string error;  // not readable: an error for every file below
    std::vector<std::string> sections;
};

ConfigFile read_config(const std::string& folder) {
    ConfigFile config;
    const std::string candidate = folder + "/.editorconfig";
    files::Handle handle = files::no_handle;
    files::Stat stat;
    const int status = open_config(folder, handle, stat, config.error);
    if (status == ENOENT) {
        return config;
    }
    config.present = true;
    if (status != 0) {
        return config;
    }
    // Read to its end, whatever its size said, up to the bound.
    std::string text(most_config_bytes + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        const files::ReadResult read = files::read_at(
            handle, size,
            std::span(reinterpret_cast<std::uint8_t*>(text.data()) + size, text.size() - size));
        if (read.error != 0) {
            config.error = "cannot read " + candidate + ": " + files::error_text(read.error);
            break;
        }
        size += read.size;
        if (read.size == 0 || size == text.size()) {
            break;
        }
    }
    files::close_handle(handle);
    if (size > most_config_bytes) {
        config.error = candidate + " is larger than 1 MiB";
    }
    text.resize(size);
    config.sections = sections_of(text);
    return config;
}

// The library opens the .editorconfig of every folder up to the root, by
// name and blocking: each is checked again just before it is called, so
// that a FIFO or a link put there since the first look is refused. What is
// left is the moment between this check and the library's own open.
std::string check_chain(const std::string& folder) {
    for (std::string at = folder;; at = parent_of(at)) {
        files::Handle handle = files::no_handle;
        files::Stat stat;
        std::string error;
        const int status = open_config(at, handle, stat, error);
        if (status == 0) {
            files::close_handle(handle);
        } else if (status != ENOENT) {
            return error;
        }
        if (at.find('/') == std::string::npos) {
            return {};
        }
    }
}

// The answers for `folder`: its parent's, where it has no .editorconfig of
// its own; else new, with its sections after those above (and its error,
// or the closest one above).
FolderAnswers& answers_of(const std::string& folder, EditorConfigCache& cache) {
    const auto found = cache.folders.find(folder);
    if (found != cache.folders.end()) {
        return *found->second;
    }
    const ConfigFile own = read_config(folder);
    std::shared_ptr<FolderAnswers> answers;
    const FolderAnswers* parent = nullptr;
    if (folder.find('/') != std::string::npos) {
        // The parent's entry, made first: a path's depth bounds the recursion.
        parent = &answers_of(parent_of(folder), cache);
        if (!own.present) {
            answers = cache.folders.at(parent_of(folder));
        }
    }
    if (!answers) {
        answers = std::make_shared<FolderAnswers>();
        if (parent != nullptr) {
            answers->error = parent->error;
            answers->patterns = parent->patterns;
        }
        if (!own.error.empty()) {
            answers->error = own.error;
        }
        answers->patterns.insert(answers->patterns.end(), own.sections.begin(), own.sections.end());
        answers->by_class =
            std::all_of(answers->patterns.begin(), answers->patterns.end(),
                        [](const std::string& pattern) { return simple_pattern(pattern); });
    }
    return *cache.folders.emplace(folder, std::move(answers)).first->second;
}

// The class of `name` in a folder: which of its patterns match it. Empty
// where it must be asked by name: '?' is one character to the library,
// which for bytes past ASCII may not be one byte.
std::string class_of(const FolderAnswers& answers, const std::string& name) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string key = "k";
    for (const std::string& pattern : answers.patterns) {
        if (!ascii && pattern.find('?') != std::string::npos) {
            return {};
        }
        key += simple_pattern_matches(pattern, name) ? '1' : '0';
    }
    return key;
}

#ifdef EOLFIX_HAVE_EDITORCONFIG
FolderAnswers::Answer ask_library(const std::string& absolute_path) {
    FolderAnswers::Answer answer;
    editorconfig_handle handle = editorconfig_handle_init();
    if (handle == nullptr) {
        answer.error = "EditorConfig: out of memory";
        return answer;
    }
    const int status = editorconfig_parse(absolute_path.c_str(), handle);
    if (status != 0) {
        const char* file = editorconfig_handle_get_err_file(handle);
        answer.error = std::string("EditorConfig: ") + editorconfig_get_error_msg(status);
        if (file != nullptr) {
            // A positive status is the line of the file that could not be parsed.
            answer.error =
                "cannot parse " + std::string(file) + " at line " + std::to_string(status);
        }
    } else {
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, i, &name, &value);
            if (std::string_view(name) == "end_of_line") {
                // Only EditorConfig's own values: "unix" and the like are eolfix's.
                const std::string_view text(value);
                answer.style = text == "lf"     ? EOLCONV_UNIX
                               : text == "crlf" ? EOLCONV_DOS
                               : text == "cr"   ? EOLCONV_MAC
                                                : 0;
            }
        }
    }
    (void)editorconfig_handle_destroy(handle);
    return answer;
}
#else
FolderAnswers::Answer ask_library(const std::string& /*absolute_path*/) {
    return {};
}
#endif

// Alternatives of one brace group: "{a,b}" at `at`, whose '}' is `close`.
std::vector<std::string> expand(const std::string& pattern) {
    const std::size_t open = pattern.find('{');
    if (open == std::string::npos) {
        return {pattern};
    }
    const std::size_t close = pattern.find('}', open);
    std::vector<std::string> out;
    const std::vector<std::string> rests = expand(pattern.substr(close + 1));
    for (std::size_t at = open + 1; at <= close;) {
        std::size_t end = pattern.find(',', at);
        if (end == std::string::npos || end > close) {
            end = close;
        }
        for (const std::string& rest : rests) {
            out.push_back(pattern.substr(0, open) + pattern.substr(at, end - at) + rest);
        }
        at = end + 1;
    }
    return out;
}

// '*' any run of bytes, '?' one byte, anything else itself.
bool wildcard_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

bool simple_pattern(const std::string& pattern) {
    if (pattern.find_first_of("/[]\\") != std::string::npos ||
        pattern.find("**") != std::string::npos) {
        return false;
    }
    // Braces: lists of plain alternatives, not nested, each with a comma and
    // no "..", which would make it a range or a literal to the library.
    std::size_t alternatives = 1;
    for (std::size_t at = 0; (at = pattern.find_first_of("{}", at)) != std::string::npos;) {
        const std::size_t close = pattern.find_first_of("{}", at + 1);
        if (pattern[at] != '{' || close == std::string::npos || pattern[close] != '}') {
            return false;
        }
        const std::string_view group(pattern.data() + at + 1, close - at - 1);
        if (group.find(',') == std::string_view::npos ||
            group.find("..") != std::string_view::npos) {
            return false;
        }
        alternatives *= static_cast<std::size_t>(std::count(group.begin(), group.end(), ',')) + 1;
        if (alternatives > most_alternatives) {
            return false;
        }
        at = close + 1;
    }
    return true;
}

bool simple_pattern_matches(const std::string& pattern, const std::string& name) {
    const std::vector<std::string> alternatives = expand(pattern);
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [&](const std::string& glob) { return wildcard_matches(glob, name); });
}

int editorconfig_style(const std::string& absolute_path, EditorConfigCache& cache,
                       std::string& error) {
    if (!have_editorconfig()) {
        return 0;
    }
    const std::size_t slash = absolute_path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : absolute_path.substr(0, slash);
    const std::string name = absolute_path.substr(slash + 1);
    const std::scoped_lock hold(cache.lock);
    FolderAnswers& answers = answers_of(folder, cache);
    if (!answers.error.empty()) {
        error = answers.error;
        return 0;
    }
    const std::string key = answers.by_class ? class_of(answers, name) : std::string();
    if (!key.empty()) {
        const auto found = answers.answers.find(key);
        if (found != answers.answers.end()) {
            error = found->second.error;
            return found->second.style;
        }
    }
    FolderAnswers::Answer answer;
    answer.error = check_chain(folder);
    if (answer.error.empty()) {
        answer = ask_library(absolute_path);
    }
    if (!key.empty()) {
        answers.answers.emplace(key, answer);
    }
    error = answer.error;
    return answer.style;
}

std::string find_editorconfig(const std::string& absolute_path) {
    std::string folder = absolute_path;
    for (;;) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            return {};
        }
        folder.resize(slash);
        files::Stat stat;
        std::string candidate = folder + "/.editorconfig";
        if (files::stat_path(candidate, true, stat) == 0 && stat.kind == files::Kind::regular) {
            return candidate;
        }
    }
}

}  // namespace eolconv::fix
