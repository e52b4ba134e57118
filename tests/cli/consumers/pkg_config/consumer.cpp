// Packs the project folder argv[1] into argv[2], unpacks it below argv[3], prints the top-level name.
#include <quillon/zip.h>

#include <iostream>
#include <string>

namespace {

Quillon::WideString wide(const std::string& ascii) { return Quillon::WideString(ascii.begin(), ascii.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    if (Quillon::Zip::ZipDirectory(wide(argv[1]), wide(argv[2])) != 0) return 1;
    const Quillon::WideString name = Quillon::Zip::UnzipFile(wide(argv[2]), wide(argv[3]));
    std::cout << std::string(name.begin(), name.end()) << "\n";
    return name.empty() ? 1 : 0;
}
