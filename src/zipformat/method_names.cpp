// The table of method names.
#include "zipformat/method_names.h"

#include "zipformat/records.h"

namespace quillon {
namespace {

// Pairs compression method numbers with display names in a constant table, which method_name
// searches from the top for the first equal number. Several numbers share a name (2 to 5 are all
// "reduced"), so a name does not lead back to one method.
struct MethodName {
    std::uint32_t method;
    const char* name;
};

// compression method => the name people know it by
constexpr MethodName METHOD_NAMES[] = {
    {records::METHOD_STORED, "stored"},
    {1, "shrunk"},
    {2, "reduced"},
    {3, "reduced"},
    {4, "reduced"},
    {5, "reduced"},
    {6, "imploded"},
    {records::METHOD_DEFLATED, "deflated"},
    {records::METHOD_DEFLATE64, "deflate64"},
    {records::METHOD_TERSE_OLD, "TERSE"},
    {records::METHOD_BZIP2, "bzip2"},
    {records::METHOD_LZMA, "LZMA"},
    {records::METHOD_TERSE, "TERSE"},
    {records::METHOD_LZ77, "LZ77"},
    {records::METHOD_ZSTD_OLD, "zstd"},
    {records::METHOD_ZSTD, "zstd"},
    {records::METHOD_XZ, "xz"},
    {records::METHOD_JPEG, "JPEG"},
    {records::METHOD_WAVPACK, "WavPack"},
    {records::METHOD_PPMD, "PPMd"},
    {records::METHOD_AES, "AES"},
};

}  // namespace

const char* method_name(std::uint32_t method) {
    for (const MethodName& known : METHOD_NAMES) {
        if (known.method == method) return known.name;
    }
    // A number outside the table gives null, so callers must test before using the text; names
    // that are found are string literals and stay valid throughout the program.
    return nullptr;
}

}  // namespace quillon
