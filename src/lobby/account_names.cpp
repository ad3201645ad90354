/*
 * Decides whether a text may be an account name and derives the forms names are compared by. Each
 * route starts in Nfkc, which rejects malformed UTF-8 and normalises the rest; CheckAccountName
 * then tests the normalised text, so its limits apply to what is stored and not to what was typed.
 * Skeleton folds case and maps look-alike characters through one shared ICU checker. When Nfkc
 * fails, CheckAccountName refuses, while NormalizedName and NameSkeleton hand the text back
 * unchanged.
 */
#include "lobby/account_names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>

#include "platform/gbk.h"

namespace kelt::lobby {

namespace {

struct SpoofClose {
    void operator()(USpoofChecker* sc) const { uspoof_close(sc); }
};

// Opened once; ICU's skeleton computation on a configured checker is safe from any thread.
const USpoofChecker* Spoof() {
    // A failed open is remembered too: the checker then stays null for the rest of the run.
    static const std::unique_ptr<USpoofChecker, SpoofClose> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, SpoofClose> sc(uspoof_open(&status));
        if (U_SUCCESS(status)) {
            uspoof_setChecks(sc.get(), USPOOF_CONFUSABLE, &status);
        }
        return U_SUCCESS(status) ? std::move(sc) : nullptr;
    }();
    return checker.get();
}

bool Nfkc(const std::string& utf8, icu::UnicodeString* out) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    // fromUTF8 turns malformed bytes into U+FFFD: such text is no name.
    std::string back;
    text.toUTF8String(back);
    // A U+FFFD that was really in the input survives the round trip and passes.
    if (back != utf8) {
        return false;
    }
    *out = nfkc->normalize(text, status);
    return U_SUCCESS(status);
}

// Runs on normalised text, so a fullwidth U+FF1C has already become '<' and is caught.
bool IsMarkup(UChar32 c) {
    switch (c) {
        case '<':
        case '>':
        case '&':
        case '"':
        case '\'':
        case '`':
        case '\\':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

// Nothing invisible, nothing that turns text around, nothing unassigned or private.
bool IsHidden(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            break;
    }
    // The category alone misses some: U+115F, a Hangul filler, counts as a letter yet shows
    // nothing. NFKC has already turned U+3000 into a plain blank, which is allowed.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) ||
           u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR) || (u_isUWhiteSpace(c) && c != ' ');
}

std::string Skeleton(const icu::UnicodeString& nfkc) {
    const USpoofChecker* sc = Spoof();
    icu::UnicodeString folded = nfkc;
    folded.foldCase();
    icu::UnicodeString skeleton;
    UErrorCode status = U_ZERO_ERROR;
    // Without a working checker the folded text serves, which still unites names that differ in
    // case but not look-alikes.
    if (sc != nullptr) {
        uspoof_getSkeletonUnicodeString(sc, 0, folded, skeleton, &status);
    }
    std::string out;
    (sc != nullptr && U_SUCCESS(status) ? skeleton : folded).toUTF8String(out);
    return out;
}

}  // namespace

bool CheckAccountName(const std::string& utf8, CheckedName* out, std::string* why) {
    icu::UnicodeString name;
    // The byte limit is tested first, so an overlong text is never normalised.
    if (utf8.size() > 256 || !Nfkc(utf8, &name)) {
        *why = "a name is text (UTF-8)";
        return false;
    }
    // Counts code points after NFKC: the single sign U+338F becomes "kg" and counts as 2.
    const int32_t characters = name.countChar32();
    if (characters < 2 || characters > 16) {
        *why = "a name has 2 to 16 characters";
        return false;
    }
    UChar32 previous = 0;
    // The index is in UTF-16 units and moves by whole code points, so a surrogate pair is read
    // once.
    for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
        const UChar32 c = name.char32At(i);
        if (IsMarkup(c)) {
            *why = "a name has no < > & \" ' ` \\ [ ] { }";
            return false;
        }
        if (IsHidden(c)) {
            *why = "a name has no invisible, control or direction characters";
            return false;
        }
        if (c == ' ' && (i == 0 || previous == ' ' || i + 1 == name.length())) {
            *why = "a name has no blank at either end and no two in a row";
            return false;
        }
        previous = c;
    }
    std::string normalized;
    name.toUTF8String(normalized);
    std::string gbk;
    // The count alone is not enough: 16 Chinese characters take 32 bytes in GBK and are refused,
    // while 15 and one ASCII letter make 31 and fit.
    if (!platform::Utf8ToGbk(normalized, gbk) || gbk.empty() || gbk.size() > 31) {
        *why = "a name's characters must fit the clients' name field (GBK, 31 bytes)";
        return false;
    }
    // Filled in only once every test has passed; a refusal leaves *out untouched.
    out->name = normalized;
    out->skeleton = Skeleton(name);
    return true;
}

bool IsValidAccountName(const std::string& utf8) {
    CheckedName checked;
    std::string why;
    return CheckAccountName(utf8, &checked, &why);
}

std::string NormalizedName(const std::string& utf8) {
    icu::UnicodeString name;
    if (!Nfkc(utf8, &name)) {
        return utf8;
    }
    std::string out;
    name.toUTF8String(out);
    return out;
}

std::string NameSkeleton(const std::string& utf8) {
    icu::UnicodeString name;
    if (!Nfkc(utf8, &name)) {
        return utf8;
    }
    return Skeleton(name);
}

// Bytes, not characters: three Chinese characters are 9 bytes in UTF-8 and long enough.
bool IsValidPassword(const std::string& password) {
    return password.size() >= 8 && password.size() <= 128;
}

}  // namespace kelt::lobby
