// Packs a project folder, lists the archive, reads its project.json, and unpacks it:
//     pack_and_read FOLDER ARCHIVE DESTINATION
#include <quillon/quillon.hpp>

#include <iostream>
#include <string>

// Does its work through the C++ wrapper, where failures arrive in two ways. Packing and unpacking
// return a Report that has to be checked, while opening, listing and reading throw Quillon::Error,
// which ends in the catch block with exit code 1. Report and Archive release what they hold
// themselves.
int main(int argc, char** argv) {
    if (argc != 4) return 2;
    try {
        Quillon::PackOptions options;
        options.exclude = {".git", "*.log"};
        options.progress = [](const Quillon::Progress& progress) {
            std::cerr << progress.entries_done << " of " << progress.entries_total << " files\n";
            return true;  // false would cancel, keeping an earlier archive
        };
        const Quillon::Report packed = Quillon::pack(argv[1], argv[2], options);
        for (const Quillon::ReportItem& item : packed.items) std::cerr << item.path << ": " << item.message << "\n";
        // Turns a failed pack into an exception, after the loop above has printed each item; the
        // exception's own text names just the first.
        packed.throw_if_failed();

        const Quillon::Archive archive = Quillon::Archive::open(argv[2]);
        // The whole list is fetched before the loop starts, so one damaged record throws before
        // any entry is printed.
        for (const Quillon::Entry& entry : archive.entries()) {
            std::cout << entry.uncompressed_size << "  " << entry.name << "\n";
            if (entry.name.ends_with("/project.json")) {
                const std::vector<std::uint8_t> json = archive.read(entry.index);
                std::cout << "project.json: " << std::string(json.begin(), json.end());
            }
        }

        Quillon::UnpackOptions unpacking;
        unpacking.overwrite = Quillon::Overwrite::Keep;  // existing files stay; the report lists them
        const Quillon::Report unpacked = Quillon::unpack(argv[2], argv[3], unpacking);
        std::cout << "unpacked " << unpacked.top_level_name << ": " << unpacked.message << "\n";
        return unpacked.ok() ? 0 : 1;
    } catch (const Quillon::Error& error) {
        std::cerr << "quillon: " << error.what() << "\n";
        return 1;
    }
}
