// Reading the command line: a command word, operands, and options anywhere among them.
#include "command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "text.h"

namespace quillon::cli {
namespace {

// Turns the raw arguments into an Options in two stages. One pass over the arguments sorts them
// into words and options: flags, thread counts, levels and valued options are each stored at once,
// and a canonical name for each goes into a list. Once the pass is over, the first word picks a
// row of the command table, which gives the operand limits, and the listed names are checked
// against that command. The check has to wait because options may stand before the command word.
// On a false return the Options may be partly filled.
struct CommandShape {
    const char16_t* word;
    Command command;
    std::size_t min_operands;
    std::size_t max_operands;
    const char* operands;  // for the message about a wrong count
};

// As an upper limit this makes the "too many" test impossible to fail, so it needs no special
// case.
constexpr std::size_t ANY_NUMBER = SIZE_MAX;

// A new command needs a row here and, for its options, a place in option_fits. The operand counts
// leave out the command word: "cat a.zip" has one operand, below the minimum of 2, and gets the
// usage message built from the last column.
constexpr CommandShape COMMANDS[] = {
    {u"pack", Command::Pack, 1, 2, "FOLDER [ARCHIVE]"},
    {u"unpack", Command::Unpack, 1, ANY_NUMBER, "ARCHIVE [MEMBER|GLOB]..."},
    {u"list", Command::List, 1, 1, "ARCHIVE"},
    {u"test", Command::Test, 1, 1, "ARCHIVE"},
    {u"cat", Command::Cat, 2, 2, "ARCHIVE MEMBER"},
    {u"delete", Command::Delete, 2, ANY_NUMBER, "ARCHIVE MEMBER|GLOB..."},
    {u"comment", Command::Comment, 1, 2, "ARCHIVE [TEXT | -]"},
    {u"help", Command::Help, 0, 1, "[COMMAND]"},
};

// What an option needs of the command it is given with.
bool option_fits(const std::u16string& option, Command command) {
    // Names must be spelled as parse_command_line records them: "-y" stands for "--store-links"
    // too, because a flag with a short name is recorded by that name.
    for (const char16_t* pack_only : {u"--exclude", u"--follow-links", u"--project", u"--level", u"--store",
                                      u"--contents", u"--first", u"--no-reuse", u"--checksum", u"-y"}) {
        // Answers yes or no at once, so a listed option never reaches the permissive return at the
        // end.
        if (option == pack_only) return command == Command::Pack;
    }
    for (const char16_t* unpack_only : {u"-d", u"-x", u"--junk-paths", u"-X", u"--keep-special-modes"}) {
        if (option == unpack_only) return command == Command::Unpack;
    }
    if (option == u"--json") {
        return command == Command::List || command == Command::Test || command == Command::Unpack ||
               command == Command::Pack;
    }
    if (option == u"-v") return command == Command::List;
    if (option == u"--password-stdin") {
        return command == Command::Unpack || command == Command::Test || command == Command::Cat;
    }
    if (option == u"--salvage") return command == Command::Unpack;
    if (option == u"-o" || option == u"-n") return command == Command::Unpack;
    if (option == u"-j") return command == Command::Pack || command == Command::Unpack;
    // Whatever is not named above is accepted with every command, so a new option that belongs to
    // some commands only must be added above.
    return true;  // -q
}

// A thread count: decimal digits only, 1 to MAX_THREADS.
bool read_thread_count(const std::u16string& text, unsigned* threads) {
    // Three digits at most keep the value at 999 or less, so the sum below cannot overflow.
    // Leading zeros count towards the three: "008" gives 8, "0008" is refused.
    if (text.empty() || text.size() > 3) return false;
    unsigned value = 0;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return false;
        value = value * 10 + static_cast<unsigned>(unit - u'0');
    }
    // Zero is refused because threads == 0 already means that no count was given. *threads is
    // written only on success.
    if (value == 0 || value > MAX_THREADS) return false;
    *threads = value;
    return true;
}

// The options that switch one thing on. option_fits knows each by its short name where it has
// one.
struct FlagOption {
    const char16_t* short_name;  // null for none
    const char16_t* long_name;
    // A pointer to member, so that one assignment in the parser serves all rows and a new switch
    // needs no new branch there.
    bool Options::*flag;
};
constexpr FlagOption FLAG_OPTIONS[] = {
    {u"-q", u"--quiet", &Options::quiet},
    {nullptr, u"--json", &Options::json},
    {u"-v", u"--verbose", &Options::verbose},
    {u"-o", u"--overwrite", &Options::overwrite},
    {u"-n", u"--no-overwrite", &Options::no_overwrite},
    {nullptr, u"--password-stdin", &Options::password_stdin},
    {nullptr, u"--no-reuse", &Options::no_reuse},
    {nullptr, u"--checksum", &Options::checksum},
    {nullptr, u"--salvage", &Options::salvage},
    {nullptr, u"--follow-links", &Options::follow_links},
    {nullptr, u"--project", &Options::project},
    {nullptr, u"--contents", &Options::contents},
    {nullptr, u"--junk-paths", &Options::junk_paths},
    {nullptr, u"--keep-special-modes", &Options::keep_special_modes},
    {u"-y", u"--store-links", &Options::store_links},
    {u"-X", u"--exact-modes", &Options::exact_modes},
};

// Compares the whole argument, so short flags cannot be run together: "-qv" matches no row and
// ends as an unknown option.
const FlagOption* flag_option(const std::u16string& argument) {
    for (const FlagOption& option : FLAG_OPTIONS) {
        // The null test must come first, since comparing a string with a null pointer is
        // undefined.
        if ((option.short_name != nullptr && argument == option.short_name) || argument == option.long_name) {
            return &option;
        }
    }
    return nullptr;
}

// The options that take a value ("-d DEST", "-dDEST", "--exclude GLOB", "--exclude=GLOB").
struct ValueOption {
    const char16_t* name;
};
// The length of a name decides its attached form: two characters take the value directly
// ("-dout"), longer names take it after "=".
constexpr ValueOption VALUE_OPTIONS[] = {{u"-d"}, {u"--exclude"}, {u"-x"}, {u"--store"}, {u"--first"}, {u"--level"}};

// Puts an option's value where it belongs (repeatable options append).
void take_value(Options* options, const std::u16string& name, std::u16string value) {
    if (name == u"-d") {
        options->destination = std::move(value);
    } else if (name == u"--exclude" || name == u"-x") {
        options->excludes.push_back(std::move(value));
    } else if (name == u"--store") {
        options->stored.push_back(std::move(value));
    } else if (name == u"--first") {
        options->first = std::move(value);
    }
}

// A level: one decimal digit, LOWEST_LEVEL to HIGHEST_LEVEL.
bool read_level(const std::u16string& text, int* level) {
    // The length test comes before text[0] and also turns away "10". "7" passes and becomes 7; on
    // failure *level keeps its value.
    if (text.size() != 1 || text[0] < u'0' + LOWEST_LEVEL || text[0] > u'0' + HIGHEST_LEVEL) return false;
    *level = text[0] - u'0';
    return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::u16string>& arguments, Options* options, std::string* error) {
    *options = Options{};
    std::vector<std::u16string> words;  // the command word and the operands
    std::vector<std::u16string> given;  // the options seen, to check against the command
    bool help = false;
    bool version = false;
    bool options_ended = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        // A lone "-" is an operand, which the comment command accepts in place of its text. The
        // empty test guards argument[0]. After "--" everything lands here, even a second "--".
        if (options_ended || argument.empty() || argument[0] != u'-' || argument == u"-") {
            words.push_back(argument);
            continue;
        }
        if (argument == u"--") {
            options_ended = true;
        } else if (argument == u"--help" || argument == u"-h") {
            help = true;
        } else if (argument == u"--version" || argument == u"-V") {
            version = true;
        } else if (const FlagOption* flag = flag_option(argument)) {
            // Sets the member the matching row points to; repeating a flag changes nothing.
            options->*(flag->flag) = true;
            // Recorded under the name option_fits knows. If "--verbose" were recorded as typed, it
            // would match nothing there and be accepted with every command.
            given.push_back(flag->short_name != nullptr ? flag->short_name : flag->long_name);
        } else if (argument == u"-j" || argument == u"--threads" || argument.rfind(u"--threads=", 0) == 0 ||
                   (argument.rfind(u"-j", 0) == 0 && argument.size() > 2)) {
            std::u16string value;
            if (argument == u"-j" || argument == u"--threads") {
                if (i + 1 == arguments.size()) {
                    *error = "option " + to_utf8(argument) + " needs a value";
                    return false;
                }
                // Takes the next argument whatever it looks like and skips it in the loop: "-j -q"
                // tries "-q" as the count and fails.
                value = arguments[++i];
            } else {
                // The second character tells the attached forms apart: "-j8" drops 2 characters,
                // "--threads=8" drops 10, and both leave "8".
                value = argument.substr(argument[1] == u'j' ? 2 : std::u16string(u"--threads=").size());
            }
            if (!read_thread_count(value, &options->threads)) {
                *error = "option -j needs a thread count from 1 to " + std::to_string(MAX_THREADS) + ", not " +
                         to_utf8(value);
                return false;
            }
            given.push_back(u"-j");
        } else if (argument.size() == 2 && argument[1] >= u'0' && argument[1] <= u'9') {
            // The result can be ignored only while the levels span 0 to 9, since the condition has
            // already made sure of one digit. With narrower limits a digit outside them would be
            // passed over silently.
            read_level(argument.substr(1), &options->level);
            given.push_back(u"--level");
        } else {
            // An option with a value: "-d DEST", "--exclude=GLOB", "-dDEST".
            const ValueOption* found = nullptr;
            std::u16string value;
            bool has_value = false;
            for (const ValueOption& option : VALUE_OPTIONS) {
                const std::u16string name = option.name;
                if (argument == name) {
                    found = &option;
                } else if (name.size() > 2 && argument.rfind(name + u"=", 0) == 0) {
                    found = &option;
                    value = argument.substr(name.size() + 1);
                    // Kept apart from the value itself, so that "--exclude=" counts as an empty
                    // value and does not swallow the next argument.
                    has_value = true;
                } else if (name.size() == 2 && argument.rfind(name, 0) == 0) {
                    found = &option;
                    // Everything after the two characters is the value, an equals sign included:
                    // "-d=out" gives "=out".
                    value = argument.substr(2);
                    has_value = true;
                }
                if (found != nullptr) break;
            }
            if (found == nullptr) {
                *error = "unknown option " + shown_text(argument);
                return false;
            }
            if (!has_value) {
                if (i + 1 == arguments.size()) {
                    *error = "option " + shown_text(argument) + " needs a value";
                    return false;
                }
                // The value may begin with "-": "-d -q" makes "-q" the destination, not a flag.
                value = arguments[++i];
            }
            // Converted to a string so that the characters are compared, not the pointers.
            if (std::u16string(found->name) == u"--level") {
                if (!read_level(value, &options->level)) {
                    *error = "option --level needs a level from " + std::to_string(LOWEST_LEVEL) + " to " +
                             std::to_string(HIGHEST_LEVEL) + ", not " + shown_text(value);
                    return false;
                }
            } else {
                take_value(options, found->name, std::move(value));
            }
            given.push_back(found->name);
        }
    }

    // With both given, help wins. This and the help case return before the command word and its
    // options are checked.
    if (version && !help) {
        options->command = Command::Version;
        return true;
    }
    if (help || words.empty()) {
        options->command = Command::Help;
        return true;
    }

    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : COMMANDS) {
        if (words[0] == candidate.word) shape = &candidate;
    }
    if (shape == nullptr) {
        *error = "unknown command " + shown_text(words[0]);
        return false;
    }
    options->command = shape->command;
    // Operands keep their order, without the command word, so operands[0] is the archive or folder
    // for the commands that need one.
    options->operands.assign(words.begin() + 1, words.end());
    const std::size_t count = options->operands.size();
    const std::string word = to_utf8(shape->word);
    if (count < shape->min_operands || count > shape->max_operands) {
        *error = "usage: quillon " + word + " " + shape->operands;
        return false;
    }
    // The first misfit in the order typed is reported, under its recorded name: "pack dir
    // --verbose" complains about "-v".
    for (const std::u16string& option : given) {
        if (!option_fits(option, shape->command)) {
            *error = "option " + shown_text(option) + " does not go with " + word;
            return false;
        }
    }
    // Both belong to unpack and so pass the check above; the clash shows only once all arguments
    // are read, in whichever order they came.
    if (options->overwrite && options->no_overwrite) {
        *error = "options -o (replace existing files) and -n (keep them) exclude each other";
        return false;
    }
    if (options->no_reuse && options->checksum) {
        *error = "option --checksum checks the files that --no-reuse would not take: give one of them";
        return false;
    }
    // The optional word after "help" passes the count check but is not handed on.
    if (shape->command == Command::Help) options->operands.clear();
    return true;
}

}  // namespace quillon::cli
