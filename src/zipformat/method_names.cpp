// The table of method names.
#include "zipformat/method_names.h"

#include "zipformat/records.h"

namespace quillon {
namespace {

struct MethodName {
    std::uint32_t method;
    const char* name;
};

// compression method => the name people know it by
constexpr MethodName METHOD_NAMES[] = {
    {records::METHOD_STORED, "stored"}, {1, "shrunk"},  {2, "reduced"},  {3, "reduced"},
    {4, "reduced"},                     {5, "reduced"}, {6, "imploded"}, {records::METHOD_DEFLATED, "deflated"},
    {9, "deflate64"},                   {12, "bzip2"},  {14, "LZMA"},    {93, "zstd"},
    {95, "xz"},                         {98, "PPMd"},   {records::METHOD_AES, "AES"},
};

}  // namespace

const char* method_name(std::uint32_t method) {
    for (const MethodName& known : METHOD_NAMES) {
        if (known.method == method) return known.name;
    }
    return nullptr;
}

}  // namespace quillon
