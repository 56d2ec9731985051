// The user's language and country, taken from the environment variable "LANG", and the tables that map
// ISO codes to the ids of the system library's LANGUAGE_ and COUNTRY_ constants.
#pragma once

namespace qv {

enum : int {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_GERMAN = 1,
    LANGUAGE_UNKNOWN = 18,
    COUNTRY_UK = 0,
    COUNTRY_GERMANY = 9,
    COUNTRY_UNKNOWN = 38,
};

// The language of the first two characters of "LANG" (exact, case-sensitive); LANGUAGE_UNKNOWN when
// "LANG" is unset or names no language of the table.
int GetSystemLanguageID();
// The country of the two characters after the first '_' of "LANG"; COUNTRY_UNKNOWN when "LANG" is unset,
// has no '_' or names no country of the table. Read at the moment of the call.
int GetSystemCountryID();
// 1 with the language's ISO 639-1 code and lower-case English name; 0 for an id not in the table.
int GetLanguageInfoByID(int id, const char **code, const char **englishname);
// 1 with the ISO 3166-1 alpha-2 and alpha-3 codes of the first row of the id; 0 when there is none.
int GetCountryInfoByID(int id, const char **alpha2, const char **alpha3);
// The language's own name (UTF-8), NULL for an unknown id and for the languages that have none.
const char *GetLanguageNativeName(int id);
// The lower-case English name, NULL for an unknown id.
const char *GetLanguageEnglishName(int id);

}  // namespace qv
