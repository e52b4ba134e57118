// Making and holding the folders of extracted entries.
#include "reader/destination_folders.h"

#include <cstddef>
#include <vector>

#include "platform/item_kind.h"
#include "reader/unpack_temporaries.h"

namespace quillon {
namespace {

void create_if_missing(const char16_t* path) {
    if (platform::item_kind(path) == platform::ItemKind::Missing) platform::create_directory(path);
}

// The parts of folder, "." and empty ones dropped and ".." taking back the one before; false
// when ".." would climb above the start.
bool parts_of(const char16_t* folder, std::vector<std::u16string>* parts) {
    std::u16string part;
    for (const char16_t* at = folder;; ++at) {
        if (*at != 0 && !platform::is_path_separator(*at)) {
            part += *at;
            continue;
        }
        if (part == u"..") {
            if (parts->empty()) return false;
            parts->pop_back();
        } else if (!part.empty() && part != u".") {
            parts->push_back(part);
        }
        part.clear();
        if (*at == 0) return true;
    }
}

}  // namespace

std::u16string collapse_separators(const char16_t* path) {
    std::u16string out;
    out.reserve(std::char_traits<char16_t>::length(path));
    for (const char16_t* at = path; *at != 0; ++at) {
        if (platform::is_path_separator(*at) && !out.empty() && platform::is_path_separator(out.back())) continue;
        out += *at;
    }
    return out;
}

void make_folders(const char16_t* base, const char16_t* raw_path) {
    const std::u16string path = collapse_separators(raw_path);
    if (base != nullptr) create_if_missing(base);
    const std::u16string start = base != nullptr ? base : u"";
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !platform::is_path_separator(path[i])) continue;
        const std::u16string full = start + path.substr(0, i);
        if (platform::path_fits(full.c_str())) create_if_missing(full.c_str());
    }
}

void DestinationFolders::clear() {
    for (const auto& [key, folder] : held_) platform::close_folder(folder);
    held_.clear();
    looked_at_.clear();
    forget_absolute();
}

void DestinationFolders::forget_absolute() {
    if (absolute_ != nullptr) platform::close_folder(absolute_);
    absolute_ = nullptr;
}

void DestinationFolders::make_room(const std::u16string& keep) {
    if (held_.size() < MAX_HELD_FOLDERS) return;
    for (auto at = held_.begin(); at != held_.end();) {
        const std::u16string& key = at->first;
        const bool along = key.empty() || (keep.compare(0, key.size(), key) == 0 &&
                                           (keep.size() == key.size() || keep[key.size()] == u'/'));
        if (along) {
            ++at;
        } else {
            platform::close_folder(at->second);
            at = held_.erase(at);
        }
    }
}

platform::FolderHandle DestinationFolders::open_part(platform::FolderHandle parent, const std::u16string& part,
                                                     const std::u16string& key) {
    // A second name of another folder there (a Windows short name) is not this part's folder.
    if (platform::names_another_item(parent, part.c_str())) {
        platform::set_last_error(platform::ERROR_INVALID_NAME);
        return nullptr;
    }
    bool made = false;
    platform::FolderHandle folder = platform::open_subfolder(parent, part.c_str(), true, &made);
    if (folder == nullptr && platform::last_error() == platform::ERROR_STOPPED_ON_SYMLINK) {
        folder = platform::open_linked_subfolder(held_.at(u""), parent, part.c_str());
    }
    if (folder == nullptr) return nullptr;
    // A folder made here is empty; one that was there may hold what a killed unpack left.
    if (!made && looked_at_.insert(key).second) remove_stale_temporaries(folder);
    return folder;
}

platform::FolderHandle DestinationFolders::prepare(const char16_t* base, const char16_t* folder) {
    if (base == nullptr) {
        forget_absolute();
        make_folders(nullptr, folder);
        absolute_ = platform::open_folder(folder);
        return absolute_;
    }
    // Most entries go to a folder held already, named as it is held: no parts to work out.
    std::u16string held_as(folder);
    while (!held_as.empty() && held_as.back() == u'/') held_as.pop_back();
    if (const auto found = held_.find(held_as); found != held_.end() && held_.count(u"") != 0) return found->second;
    std::vector<std::u16string> parts;
    if (!parts_of(folder, &parts)) {
        platform::set_last_error(platform::ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The deepest folder held along the way: keys[d] is the folder at depth d, "" the base.
    std::vector<std::u16string> keys(1);
    for (const std::u16string& part : parts) keys.push_back(keys.back().empty() ? part : keys.back() + u'/' + part);
    std::size_t depth = parts.size();
    while (depth > 0 && held_.count(keys[depth]) == 0) --depth;
    make_room(keys.back());
    if (held_.count(u"") == 0) {
        platform::FolderHandle opened = platform::open_folder(base);
        if (opened == nullptr) {
            platform::create_directory(base);
            opened = platform::open_folder(base);
            looked_at_.insert(u"");
        }
        if (opened == nullptr) return nullptr;
        held_.emplace(u"", opened);
        if (looked_at_.insert(u"").second) remove_stale_temporaries(opened);
    }
    platform::FolderHandle at = held_.at(keys[depth]);
    for (++depth; depth <= parts.size(); ++depth) {
        at = open_part(at, parts[depth - 1], keys[depth]);
        if (at == nullptr) return nullptr;
        held_.emplace(keys[depth], at);
    }
    return at;
}

}  // namespace quillon
