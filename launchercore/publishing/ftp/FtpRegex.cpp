/*
 * Compiles a pattern once with PCRE2 and runs it against reply or listing text. The constructor
 * fills Compiled with the code and a match context; Find only reads them and makes its own match
 * data, so concurrent calls share nothing that changes. The texts of the groups are copied into
 * Match, which also points back to its FtpRegex to look up names.
 */
#include "launchercore/publishing/ftp/FtpRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "launchercore/foundation/Errors.h"

namespace launchercore {

struct FtpRegex::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Compiled() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

FtpRegex::FtpRegex(std::string_view pattern, bool caseless) : compiled_(std::make_unique<Compiled>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_MATCH_INVALID_UTF a subject in some other encoding is still searched; its
    // malformed bytes just match nothing.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
    compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                    &offset, nullptr);
    // Throwing here leaks nothing: compiled_ is already a complete member, and PCRE2's free
    // functions accept null.
    if (!compiled_->code) throw FormatError("bad pattern: " + std::string(pattern));
    compiled_->context = pcre2_match_context_create(nullptr);
    // Listing lines and replies come from outside: bound the work a hostile line can cause.
    pcre2_set_match_limit(compiled_->context, 100000);
    pcre2_set_depth_limit(compiled_->context, 1000);
}

FtpRegex::~FtpRegex() = default;

std::optional<FtpRegex::Match> FtpRegex::Find(std::string_view subject) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(compiled_->code, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         data.get(), compiled_->context);
    if (rc < 0) return std::nullopt;  // no match, or a limit reached: not of this form
    uint32_t count = pcre2_get_ovector_count(data.get());
    PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.regex_ = this;
    for (uint32_t i = 0; i < count; ++i) {
        PCRE2_SIZE begin = vector[2 * i], end = vector[2 * i + 1];
        // rc is the highest group that took part plus one. With three groups of which only the
        // first matched, rc is 2 and groups 2 and 3 are stored as absent, so GroupCount still
        // answers 3.
        if (begin == PCRE2_UNSET || i >= static_cast<uint32_t>(rc))
            match.groups_.emplace_back();
        else
            match.groups_.emplace_back(std::string(subject.substr(begin, end - begin)));
    }
    return match;
}

std::string FtpRegex::Match::Group(int number) const {
    if (number < 0 || static_cast<size_t>(number) >= groups_.size() || !groups_[static_cast<size_t>(number)])
        return {};
    return *groups_[static_cast<size_t>(number)];
}

// Needs the FtpRegex to be alive still, unlike the lookup by number. The copy in key supplies the
// terminating NUL that PCRE2 expects; an unknown name gives a negative number and reads as "".
std::string FtpRegex::Match::Group(std::string_view name) const {
    std::string key(name);
    int number = pcre2_substring_number_from_name(regex_->compiled_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
    return number < 0 ? std::string() : Group(number);
}

}  // namespace launchercore
