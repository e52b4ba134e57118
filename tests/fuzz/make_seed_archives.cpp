// Writes the seed archives that only this library makes: hand-built archives with odd corners
// of the format (encryption, sizes only in the central directory, a stub in front, extended
// timestamps, ZIP64 records and fields, hostile names) and one packed by Quillon::Zip from a project folder.
//
// make_seed_archives OUTPUT_FOLDER PROJECT_FOLDER
#include <quillon/zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reader/method_samples.h"
#include "reader/zip_builder.h"

namespace {

using namespace quillon::test;

// Encrypted seeds use the password the unzip_any target hands over.
constexpr char SEED_PASSWORD[] = "fuzz";
// Flag bit 3: CRC-32 and sizes follow the data (here: only the central directory has them).
constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
// Extended timestamp flags: modification, access and creation times present.
constexpr std::uint8_t TIMESTAMP_ALL = 0x07;

BuildEntry folder(const std::string& name) {
    BuildEntry entry;
    entry.name = name;
    entry.external = UNIX_FOLDER_0755;
    return entry;
}

BuildEntry file(const std::string& name, const std::string& text, std::uint16_t method) {
    BuildEntry entry;
    entry.name = name;
    entry.data = bytes_of(text);
    entry.method = method;
    return entry;
}

// What other writers store: code page 437 names, folders marked by their name alone (as jar
// writes META-INF/, deflated to two bytes), methods and encryption the reader does not read, a
// name that fits only once its run of separators is dropped, and one that never fits.
Bytes other_writers() {
    const std::string text = "<p>a small page, a small page, a small page</p>\n";
    BuildEntry jar_folder{.name = "META-INF/", .data = {}, .method = 8, .made_by = MADE_BY_DOS, .external = 0};
    BuildEntry bzip2 = file("site/bzip2.txt", text, 12);
    BuildEntry aes = file("site/aes.txt", text, 99);
    aes.flags = 0x0001;
    return build_zip({jar_folder, file("site/caf\x82.txt", text, 0), file("site/caf\x8A.txt", text, 8), bzip2, aes,
                      file(std::string(253, '/') + "run.sh.txt", text, 0), file(std::string(300, 'n'), text, 0)})
        .bytes;
}

// One entry in each method a library decodes, and WinZip AES (AE-1 deflated, AE-2 stored).
Bytes methods() {
    const Bytes text = method_sample_text();
    auto entry = [&](const char* name, std::uint16_t method, const Bytes& stored) {
        return BuildEntry{.name = name, .data = text, .method = method, .stored_data = stored};
    };
    return build_zip({entry("m/bzip2.txt", 12, BZIP2_SAMPLE), entry("m/lzma.txt", 14, LZMA_SAMPLE),
                      entry("m/xz.txt", 95, XZ_SAMPLE), entry("m/zstd.txt", 93, ZSTD_SAMPLE),
                      aes_entry("m/aes1.txt", text, 8, SEED_PASSWORD, 1, 1),
                      aes_entry("m/aes2.txt", text, 0, SEED_PASSWORD, 3, 2)})
        .bytes;
}

std::vector<std::pair<std::string, Bytes>> seed_archives() {
    const std::string text = "<p>a small page, a small page, a small page</p>\n";
    BuildEntry encrypted = file("site/secret.txt", text, 8);
    encrypted.password = SEED_PASSWORD;
    BuildEntry described = file("site/late-sizes.txt", text, 8);
    described.flags = FLAG_DATA_DESCRIPTOR;
    described.zero_local_sizes = true;
    BuildEntry stamped = file("site/stamped.txt", text, 0);
    stamped.local_extra = timestamp_field(TIMESTAMP_ALL, 13, {1600000000, 1600000001, 1600000002});
    BuildEntry wide = file("site/wide.txt", text, 8);
    wide.zip64_central = true;
    wide.zip64_local = true;
    BuildEntry dos = file("site\\dos\\name.txt", text, 8);
    dos.made_by = MADE_BY_DOS;
    dos.external = 0x21;  // read-only, archive

    return {
        {"built-plain.zip",
         build_zip({folder("site/"), file("site/a.txt", text, 0), file("site/b.txt", text, 8)}).bytes},
        {"built-encrypted.zip", build_zip({encrypted}).bytes},
        {"built-late-sizes.zip", build_zip({described}).bytes},
        {"built-stamped-dos.zip", build_zip({stamped, dos}).bytes},
        {"built-stub.zip", build_zip({file("site/a.txt", text, 8)}, bytes_of("comment"), bytes_of("#!stub\n")).bytes},
        {"built-zip64.zip",
         build_zip({folder("site/"), wide, file("site/b.txt", text, 0)}, {}, {}, Zip64End::Yes).bytes},
        {"built-zip64-stub.zip", build_zip({wide}, {}, bytes_of("#!stub\n"), Zip64End::Yes).bytes},
        {"built-other-writers.zip", other_writers()},
        {"built-methods.zip", methods()},
        {"built-hostile-names.zip",
         build_zip({file("../up.txt", text, 0), file("C:\\drive.txt", text, 0), file("/root.txt", text, 0),
                    file("a/../../b.txt", text, 0), folder("..")})
             .bytes},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seed_archives OUTPUT_FOLDER PROJECT_FOLDER\n");
        return 2;
    }
    const fs::path output = argv[1];
    for (const auto& [name, bytes] : seed_archives()) write_bytes(output / name, bytes);
    const std::u16string project = fs::absolute(argv[2]).generic_u16string();
    const std::u16string packed = (fs::absolute(output) / "packed.zip").generic_u16string();
    if (Quillon::Zip::ZipDirectory(project, packed) != 0) {
        std::fprintf(stderr, "make_seed_archives: %s is not a project folder\n", argv[2]);
        return 1;
    }
    return 0;
}
