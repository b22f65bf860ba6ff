#include "eolfix/editorconfig.h"

#include <eolconv.h>

#include <mutex>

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

#ifdef EOLFIX_HAVE_EDITORCONFIG
namespace {
// The library keeps no promise about threads: one lookup at a time.
std::mutex editorconfig_lock;
}  // namespace

int editorconfig_style(const std::string& absolute_path, std::string& error) {
    const std::scoped_lock hold(editorconfig_lock);
    editorconfig_handle handle = editorconfig_handle_init();
    if (handle == nullptr) {
        error = "EditorConfig: out of memory";
        return 0;
    }
    int style = 0;
    const int status = editorconfig_parse(absolute_path.c_str(), handle);
    if (status != 0) {
        const char* file = editorconfig_handle_get_err_file(handle);
        error = std::string("EditorConfig: ") + editorconfig_get_error_msg(status);
        if (file != nullptr) {
            // A positive status is the line of the file that could not be parsed.
            error = "cannot parse " + std::string(file) + " at line " + std::to_string(status);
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
                style = text == "lf"     ? EOLCONV_UNIX
                        : text == "crlf" ? EOLCONV_DOS
                        : text == "cr"   ? EOLCONV_MAC
                                         : 0;
            }
        }
    }
    (void)editorconfig_handle_destroy(handle);
    return style;
}
#else
int editorconfig_style(const std::string& /*absolute_path*/, std::string& /*error*/) {
    return 0;
}
#endif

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
