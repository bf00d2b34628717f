/*
 * Orders names for display: CompareNames passes both texts to one ICU collator, shared by all
 * calls and built from the default locale on the first. When that collator could not be opened, or
 * a comparison reports an error, an ASCII comparison that ignores case decides, so the caller gets
 * an order and no error. Zero does not mean equal bytes: "Readme" and "README" tie.
 */
#include "platform/collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velcrest {

namespace {

// The user's locale's collation at secondary strength: letters, then accents, but not case.
class NameCollator {
public:
    NameCollator() {
        // The C and POSIX locales map to en_US_POSIX, whose order is the bytes'; they ask for
        // no language's order, so the common one serves.
        const char* locale = uloc_getDefault();
        if (std::strcmp(locale, "en_US_POSIX") == 0) {
            locale = "";
        }
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale, &status);
        // Warnings, such as a fallback to another locale's rules, do not count as failure and
        // leave a usable collator.
        if (U_FAILURE(status)) {
            collator_ = nullptr;
            return;
        }
        ucol_setStrength(collator_, UCOL_SECONDARY);
    }
    ~NameCollator() {
        if (collator_ != nullptr) {
            ucol_close(collator_);
        }
    }
    NameCollator(const NameCollator&) = delete;
    NameCollator& operator=(const NameCollator&) = delete;

    int compare(std::string_view a, std::string_view b) const {
        UErrorCode status = U_ZERO_ERROR;
        if (collator_ != nullptr) {
            const UCollationResult result =
                ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                 static_cast<int32_t>(b.size()), &status);
            if (U_SUCCESS(status)) {
                return static_cast<int>(result);
            }
        }
        return CompareIgnoringAsciiCase(a, b);
    }

private:
    static int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
        // Without the cast, bytes above 127 could reach tolower as negative values, which is
        // undefined.
        const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
        const bool less =
            std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                         [&](char x, char y) { return lower(x) < lower(y); });
        const bool greater =
            std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                         [&](char x, char y) { return lower(x) < lower(y); });
        // Each test only answers "less", so both directions are needed: "ab" against "ABC" gives
        // -1, against "AB" neither holds and gives 0.
        return less ? -1 : (greater ? 1 : 0);
    }

    UCollator* collator_ = nullptr;
};

} // namespace

int CompareNames(std::string_view a, std::string_view b) {
    // Initialised once even when threads race here; a later change of default locale has no
    // effect.
    static const NameCollator collator;
    return collator.compare(a, b);
}

} // namespace velcrest
