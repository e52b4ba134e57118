// Naming, creating and clearing away the temporary files of extraction.
#include "reader/unpack_temporaries.h"

#include <atomic>
#include <string>

#include "platform/item_kind.h"

namespace quillon {
namespace {

constexpr char16_t TEMPORARY_PREFIX[] = u".quillon-";
constexpr std::size_t PREFIX_LENGTH = sizeof TEMPORARY_PREFIX / sizeof(char16_t) - 1;
constexpr char16_t TEMPORARY_PATTERN[] = u".quillon-*";
// Another process's temporary of the same number is skipped; so is anything else in the way.
constexpr int CREATE_ATTEMPTS = 16;

// Numbers the temporaries of this process, so that its threads never pick the same name.
std::atomic<std::uint32_t> next_number{0};

void append_decimal(std::u16string& text, std::uint32_t value) {
    const std::string digits = std::to_string(value);
    text.append(digits.begin(), digits.end());
}

// The decimal number at text[*at...] up to stop (or the end); false when there is none or it
// does not fit in 32 bits.
bool read_decimal(const char16_t* text, std::size_t* at, char16_t stop, std::uint32_t* value) {
    constexpr std::uint64_t LIMIT = 0xFFFFFFFF;
    std::uint64_t number = 0;
    const std::size_t start = *at;
    for (; text[*at] != stop && text[*at] != 0; ++*at) {
        if (text[*at] < u'0' || text[*at] > u'9') return false;
        number = number * 10 + static_cast<std::uint64_t>(text[*at] - u'0');
        if (number > LIMIT) return false;
    }
    *value = static_cast<std::uint32_t>(number);
    return *at > start && text[*at] == stop;
}

// The process a temporary's name names, when name is a temporary's name at all.
bool temporary_owner(const char16_t* name, std::uint32_t* process) {
    if (std::char_traits<char16_t>::compare(name, TEMPORARY_PREFIX, PREFIX_LENGTH) != 0) return false;
    std::size_t at = PREFIX_LENGTH;
    std::uint32_t number = 0;
    if (!read_decimal(name, &at, u'-', process)) return false;
    ++at;
    return read_decimal(name, &at, 0, &number);
}

}  // namespace

platform::FileHandle create_temporary_file(platform::FolderHandle folder, std::uint32_t attributes,
                                           char16_t (&name)[TEMPORARY_NAME_SIZE]) {
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::u16string chosen(TEMPORARY_PREFIX);
        append_decimal(chosen, platform::current_process_id());
        chosen += u'-';
        append_decimal(chosen, next_number.fetch_add(1, std::memory_order_relaxed));
        std::char_traits<char16_t>::copy(name, chosen.c_str(), chosen.size() + 1);
        platform::FileHandle file = platform::create_file_in_folder(folder, name, attributes);
        if (file != nullptr || platform::last_error() != platform::ERROR_FILE_EXISTS) return file;
    }
    return nullptr;
}

void delete_temporary_file(platform::FolderHandle folder, const char16_t* name) {
    const std::uint32_t error = platform::last_error();
    platform::delete_in_folder(folder, name);
    platform::set_last_error(error);
}

void remove_stale_temporaries(platform::FolderHandle folder) {
    const std::uint32_t error = platform::last_error();
    platform::FindData item{};
    const std::u16string path_of_folder = platform::folder_path(folder);
    const std::u16string spec = path_of_folder + TEMPORARY_PATTERN;
    platform::SearchHandle search = platform::find_first(spec.c_str(), &item, platform::FindDetail::KindOnly);
    const std::uint32_t own = platform::current_process_id();
    for (bool more = search != nullptr; more; more = platform::find_next(search, &item)) {
        std::uint32_t process = 0;
        if (platform::kind_of(item.attributes) == platform::ItemKind::Folder || !temporary_owner(item.name, &process) ||
            process == own) {
            continue;
        }
        // Only a temporary nobody holds can be opened without sharing.
        const std::u16string path = path_of_folder + item.name;
        platform::FileHandle probe = platform::open_file(path.c_str(), platform::GENERIC_READ,
                                                         platform::FILE_SHARE_NONE, platform::OPEN_EXISTING, 0);
        if (probe == nullptr) continue;
        platform::close_file(probe);
        platform::delete_in_folder(folder, item.name);
    }
    if (search != nullptr) platform::find_close(search);
    platform::set_last_error(error);
}

}  // namespace quillon
