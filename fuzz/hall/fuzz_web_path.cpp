// Request paths into ResolveWebPath over a small web folder with links out of it: whatever it
// returns must be a file inside the folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hall/hall_web.h"

namespace {

struct Tree {
    std::string base;
    std::string root;  // resolved, without a trailing '/'
    ~Tree() {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    Tree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelt-fuzz-web-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            __builtin_trap();  // no folder to build the tree in
        }
        base = pattern;
        root = base + "/web";
        std::filesystem::create_directories(root + "/rules/sub");
        std::ofstream(root + "/rules/kelt.html") << "rules";
        std::ofstream(root + "/index.html") << "index";
        std::ofstream(base + "/secret.ini") << "secret";
        std::error_code ec;
        std::filesystem::create_symlink(base + "/secret.ini", root + "/out.txt", ec);
        std::filesystem::create_symlink(base, root + "/up", ec);
        std::filesystem::create_symlink("/etc", root + "/rules/etc", ec);
        root = std::filesystem::canonical(root).string();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tree tree;
    if (size > 4096) {
        return 0;
    }
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string file = kelt::hall::ResolveWebPath(tree.root, {tree.root}, path);
    if (!file.empty() && file.compare(0, tree.root.size() + 1, tree.root + "/") != 0) {
        __builtin_trap();
    }
    return 0;
}
