/*
 * Wraps one compiled Oniguruma regex in a shared const object. compile() readies the library and
 * hands the regex to the object, whose destructor frees it. Each search uses a region of its own
 * and reports byte offsets, and a number from groupNumber() indexes the vector that search()
 * fills.
 */
#include "syntax/detail/onig_pattern.h"

#include <oniguruma.h>

namespace qv::detail {

struct OnigPattern::Private {
    regex_t* regex = nullptr;
};

namespace {
void initializeOnce()
{
    // The static's initializer runs once, even when several threads compile their first pattern
    // together.
    static const bool initialized = [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
        return true;
    }();
    (void)initialized;
}
} // namespace

std::shared_ptr<const OnigPattern> OnigPattern::compile(std::string_view pattern)
{
    initializeOnce();
    regex_t* regex = nullptr;
    OnigErrorInfo info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    if (onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                 ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL) {
        return nullptr;
    }
    std::shared_ptr<OnigPattern> compiled(new OnigPattern);
    compiled->d = std::make_unique<Private>();
    compiled->d->regex = regex;
    return compiled;
}

OnigPattern::~OnigPattern()
{
    if (d && d->regex)
        onig_free(d->regex);
}

bool OnigPattern::search(std::string_view text, std::vector<Group>& groups) const
{
    OnigRegion* region = onig_region_new();
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    const int at = onig_search(d->regex, begin, end, begin, end, region, ONIG_OPTION_NONE);
    // Negative covers search errors as well as a mismatch, so both return false with groups
    // emptied; a match at offset 0 counts.
    const bool found = at >= 0;
    groups.clear();
    if (found) {
        groups.reserve(std::size_t(region->num_regs));
        for (int i = 0; i < region->num_regs; ++i)
            groups.push_back({region->beg[i], region->end[i]});
    }
    onig_region_free(region, 1);
    return found;
}

int OnigPattern::groupNumber(std::string_view name) const
{
    int* numbers = nullptr;
    const auto* begin = reinterpret_cast<const OnigUChar*>(name.data());
    const int count = onig_name_to_group_numbers(d->regex, begin, begin + name.size(), &numbers);
    // The array belongs to the regex, so it is not freed here. When groups share the name, the
    // first number wins.
    return count > 0 ? numbers[0] : -1;
}

} // namespace qv::detail
