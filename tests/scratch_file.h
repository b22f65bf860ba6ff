// A temporary file by name, holding the bytes given, removed when it goes:
// for tests that open one file twice or hand its name to a shell. And a
// temporary folder with two empty folders to mount file systems on.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace eolconv::testing {

struct ScratchFile {
    std::string path = "/tmp/eolconv-test-XXXXXX";
    explicit ScratchFile(const std::vector<std::uint8_t>& bytes) {
        const int fd = mkstemp(path.data());
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
        close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// dir/a and dir/b, removed when it goes (whatever was mounted on them must
// be gone by then, as it is with the mount namespace that mounted it).
struct ScratchMountPoints {
    std::string dir = "/tmp/eolconv-test-XXXXXX";
    std::string a;
    std::string b;
    ScratchMountPoints() {
        if (mkdtemp(dir.data()) == nullptr) {
            std::abort();
        }
        a = dir + "/a";
        b = dir + "/b";
        if (mkdir(a.c_str(), 0700) != 0 || mkdir(b.c_str(), 0700) != 0) {
            std::abort();
        }
    }
    ~ScratchMountPoints() {
        rmdir(a.c_str());
        rmdir(b.c_str());
        rmdir(dir.c_str());
    }
    ScratchMountPoints(const ScratchMountPoints&) = delete;
    ScratchMountPoints& operator=(const ScratchMountPoints&) = delete;
};

}  // namespace eolconv::testing
