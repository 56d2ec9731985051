/*
 * Maps languages and countries between their ISO letter codes, their names and the numeric ids the
 * runtime hands out. Two constant tables hold all the data, and each lookup is a linear scan that
 * stops at the first matching row, so the row order decides between duplicates. The system
 * functions read the LANG environment variable afresh on each call and turn its letters into an
 * id; the others start from an id and give back pointers into the tables. Those pointers stay
 * valid for the whole run and must not be freed.
 */
#include "system/os/language.h"

#include <cstdlib>
#include <cstring>

#include "kernel/packedtable.h"

namespace qv {

namespace {

// The texts are held in the rows: a table of pointers would be relocated at every start.
struct languagerow {
    // Two letters and the terminating zero, so that the field can be handed out as a C string.
    char code[3];           // ISO 639-1, lower case
    // The size has to be judged in bytes, not letters: "português" has 9 letters but takes 10
    // bytes, since the ê needs two.
    inlinetext<12> native;  // UTF-8; NULL when the row has none
    // The longest name is "norwegiannynorsk" with 16 letters, 17 bytes with a terminating zero.
    // Check this size before adding a longer one.
    inlinetext<17> english;
    // The id is independent of the row's place in the table: the first row, Danish, has 8 and
    // English has 0. Rows can therefore be reordered without changing ids, but a row's id must not
    // be renumbered, as callers look languages up by it.
    int id;
};
// Stops the build if a row gains a pointer member, which would bring back the relocations at
// start.
static_assert(HoldsNoPointer<languagerow>());

// Both codes are stored with their terminating zero, hence 3 and 4 bytes. Unlike a language id, a
// country id may occur in more than one row: GB and UK both carry 0.
struct countryrow {
    char alpha2[3];
    char alpha3[4];
    int id;
};

// Searched in order; the first 17 rows have native names.
constexpr languagerow LANGUAGES[] = {
    {"da", "dansk", "danish", 8},
    {"de", "deutsch", "german", 1},
    {"en", "english", "english", 0},
    {"es", "español", "spanish", 5},
    {"fr", "français", "french", 4},
    {"el", "greek", "greek", 13},
    {"it", "italiano", "italian", 3},
    {"hu", "magyar", "hungarian", 12},
    {"nl", "nederlands", "dutch", 2},
    {"no", "norsk", "norwegian", 10},
    {"pl", "polski", "polish", 11},
    {"pt", "português", "portuguese", 6},
    {"fi", "suomi", "finnish", 9},
    {"sv", "svenska", "swedish", 7},
    {"tr", "türkçe", "turkish", 15},
    {"cs", "čeština", "czech", 14},
    {"hr", "hrvatski", "croatian", 16},
    {"ru", nullptr, "russian", 17},
    {"ab", nullptr, "abkhazian", 19},
    {"aa", nullptr, "afar", 20},
    {"af", nullptr, "afrikaans", 21},
    {"ak", nullptr, "akan", 22},
    {"sq", nullptr, "albanian", 23},
    {"am", nullptr, "amharic", 24},
    {"ar", nullptr, "arabic", 25},
    {"an", nullptr, "aragonese", 26},
    {"hy", nullptr, "armenian", 27},
    {"as", nullptr, "assamese", 28},
    {"av", nullptr, "avaric", 29},
    {"ae", nullptr, "avestan", 30},
    {"ay", nullptr, "aymara", 31},
    {"az", nullptr, "azerbaijani", 32},
    {"bm", nullptr, "bambara", 33},
    {"ba", nullptr, "bashkir", 34},
    {"eu", nullptr, "basque", 35},
    {"be", nullptr, "belarusian", 36},
    {"bn", nullptr, "bengali", 37},
    {"bh", nullptr, "bihari", 38},
    {"bi", nullptr, "bislama", 39},
    {"bs", nullptr, "bosnian", 40},
    {"br", nullptr, "breton", 41},
    {"bg", nullptr, "bulgarian", 42},
    {"my", nullptr, "burmese", 43},
    {"ca", nullptr, "catalan", 44},
    {"ch", nullptr, "chamorro", 45},
    {"ce", nullptr, "chechen", 46},
    {"ny", nullptr, "chichewa", 47},
    {"zh", nullptr, "chinese", 48},
    {"cv", nullptr, "chuvash", 49},
    {"kw", nullptr, "cornish", 50},
    {"co", nullptr, "corsican", 51},
    {"cr", nullptr, "cree", 52},
    {"dv", nullptr, "divehi", 53},
    {"dz", nullptr, "dzongkha", 54},
    {"eo", nullptr, "esperanto", 55},
    {"et", nullptr, "estonian", 56},
    {"ee", nullptr, "ewe", 57},
    {"fo", nullptr, "faroese", 58},
    {"fj", nullptr, "fijian", 59},
    {"ff", nullptr, "fulah", 60},
    {"gl", nullptr, "galician", 61},
    {"ka", nullptr, "georgian", 62},
    {"kl", nullptr, "greenlandic", 63},
    {"gn", nullptr, "guarani", 64},
    {"gu", nullptr, "gujarati", 65},
    {"ht", nullptr, "haitian", 66},
    {"ha", nullptr, "hausa", 67},
    {"he", nullptr, "hebrew", 68},
    {"hz", nullptr, "herero", 69},
    {"hi", nullptr, "hindi", 70},
    {"ho", nullptr, "hirimotu", 71},
    {"ia", nullptr, "interlingua", 72},
    {"id", nullptr, "indonesian", 73},
    {"ie", nullptr, "interlingue", 74},
    {"ga", nullptr, "irish", 75},
    {"ig", nullptr, "igbo", 76},
    {"ik", nullptr, "inupiaq", 77},
    {"io", nullptr, "ido", 78},
    {"is", nullptr, "icelandic", 79},
    {"iu", nullptr, "inuktitut", 80},
    {"ja", nullptr, "japanese", 81},
    {"jv", nullptr, "javanese", 82},
    {"kn", nullptr, "kannada", 83},
    {"kr", nullptr, "kanuri", 84},
    {"ks", nullptr, "kashmiri", 85},
    {"kk", nullptr, "kazakh", 86},
    {"km", nullptr, "centralkhmer", 87},
    {"ki", nullptr, "kikuyu", 88},
    {"rw", nullptr, "kinyarwanda", 89},
    {"ky", nullptr, "kirghiz", 90},
    {"kv", nullptr, "komi", 91},
    {"kg", nullptr, "kongo", 92},
    {"ko", nullptr, "korean", 93},
    {"ku", nullptr, "kurdish", 94},
    {"kj", nullptr, "kuanyama", 95},
    {"la", nullptr, "latin", 96},
    {"lb", nullptr, "luxembourgish", 97},
    {"lg", nullptr, "ganda", 98},
    {"li", nullptr, "limburgan", 99},
    {"ln", nullptr, "lingala", 100},
    {"lo", nullptr, "lao", 101},
    {"lt", nullptr, "lithuanian", 102},
    {"lu", nullptr, "lubakatanga", 103},
    {"lv", nullptr, "latvian", 104},
    {"gv", nullptr, "manx", 105},
    {"mk", nullptr, "macedonian", 106},
    {"mg", nullptr, "malagasy", 107},
    {"ms", nullptr, "malay", 108},
    {"ml", nullptr, "malayalam", 109},
    {"mt", nullptr, "maltese", 110},
    {"mi", nullptr, "maori", 111},
    {"mr", nullptr, "marathi", 112},
    {"mh", nullptr, "marshallese", 113},
    {"mn", nullptr, "mongolian", 114},
    {"na", nullptr, "nauru", 115},
    {"nv", nullptr, "navajo", 116},
    {"nd", nullptr, "northndebele", 117},
    {"ne", nullptr, "nepali", 118},
    {"ng", nullptr, "ndonga", 119},
    {"nb", nullptr, "norwegianbokmal", 120},
    {"nn", nullptr, "norwegiannynorsk", 121},
    {"ii", nullptr, "sichuanyi", 122},
    {"nr", nullptr, "southndebele", 123},
    {"oc", nullptr, "occitan", 124},
    {"oj", nullptr, "ojibwa", 125},
    {"cu", nullptr, "churchslavic", 126},
    {"om", nullptr, "oromo", 127},
    {"or", nullptr, "oriya", 128},
    {"os", nullptr, "ossetian", 129},
    {"pa", nullptr, "panjabi", 130},
    {"pi", nullptr, "pali", 131},
    {"fa", nullptr, "persian", 132},
    {"ps", nullptr, "pashto", 133},
    {"qu", nullptr, "quechua", 134},
    {"rm", nullptr, "romansh", 135},
    {"rn", nullptr, "rundi", 136},
    {"ro", nullptr, "romanian", 137},
    {"sa", nullptr, "sanskrit", 138},
    {"sc", nullptr, "sardinian", 139},
    {"sd", nullptr, "sindhi", 140},
    {"se", nullptr, "northernsami", 141},
    {"sm", nullptr, "samoan", 142},
    {"sg", nullptr, "sango", 143},
    {"sr", nullptr, "serbian", 144},
    {"gd", nullptr, "gaelic", 145},
    {"sn", nullptr, "shona", 146},
    {"si", nullptr, "sinhala", 147},
    {"sk", nullptr, "slovak", 148},
    {"sl", nullptr, "slovenian", 149},
    {"so", nullptr, "somali", 150},
    {"st", nullptr, "southernsotho", 151},
    {"su", nullptr, "sundanese", 152},
    {"sw", nullptr, "swahili", 153},
    {"ss", nullptr, "swati", 154},
    {"ta", nullptr, "tamil", 155},
    {"te", nullptr, "telugu", 156},
    {"tg", nullptr, "tajik", 157},
    {"th", nullptr, "thai", 158},
    {"ti", nullptr, "tigrinya", 159},
    {"bo", nullptr, "tibetan", 160},
    {"tk", nullptr, "turkmen", 161},
    {"tl", nullptr, "tagalog", 162},
    {"tn", nullptr, "tswana", 163},
    {"to", nullptr, "tonga", 164},
    {"ts", nullptr, "tsonga", 165},
    {"tt", nullptr, "tatar", 166},
    {"tw", nullptr, "twi", 167},
    {"ty", nullptr, "tahitian", 168},
    {"ug", nullptr, "uighur", 169},
    {"uk", nullptr, "ukrainian", 170},
    {"ur", nullptr, "urdu", 171},
    {"uz", nullptr, "uzbek", 172},
    {"ve", nullptr, "venda", 173},
    {"vi", nullptr, "vietnamese", 174},
    {"wa", nullptr, "walloon", 175},
    {"cy", nullptr, "welsh", 176},
    {"wo", nullptr, "wolof", 177},
    {"fy", nullptr, "westernfrisian", 178},
    {"xh", nullptr, "xhosa", 179},
    {"yi", nullptr, "yiddish", 180},
    {"yo", nullptr, "yoruba", 181},
    {"za", nullptr, "zhuang", 182},
    {"zu", nullptr, "zulu", 183},
};

// Searched in order. The codes stay as scripts have always known them: GRE for Greece, and UK besides GB.
constexpr countryrow COUNTRIES[] = {
    {"AD", "AND", 36},  {"AU", "AUS", 2},   {"AT", "AUT", 34},  {"BE", "BEL", 3},   {"BG", "BGR", 4},
    {"BR", "BRA", 5},   {"CA", "CAN", 6},   {"CH", "CHE", 29},  {"CZ", "CZE", 7},   {"DK", "DNK", 8},
    {"DE", "DEU", 9},   {"ES", "ESP", 10},  {"FI", "FIN", 30},  {"FR", "FRA", 11},  {"GB", "GBR", 0},
    {"UK", "GBR", 0},   {"GR", "GRE", 12},  {"IT", "ITA", 13},  {"IE", "IRL", 33},  {"IS", "ISL", 35},
    {"LI", "LIE", 14},  {"LT", "LTU", 15},  {"LU", "LUX", 16},  {"HU", "HUN", 17},  {"MT", "MLT", 18},
    {"MC", "MCO", 19},  {"NL", "NLD", 20},  {"NO", "NOR", 21},  {"PL", "POL", 22},  {"PT", "PRT", 23},
    {"RO", "ROU", 24},  {"RU", "RUS", 25},  {"SM", "SMR", 26},  {"SE", "SWE", 31},  {"SK", "SVK", 27},
    {"SI", "SVN", 28},  {"TR", "TUR", 32},  {"UA", "UKR", 37},  {"US", "USA", 1},   {"AF", "AFG", 39},
    {"AX", "ALA", 40},  {"AL", "ALB", 41},  {"DZ", "DZA", 42},  {"AS", "ASM", 43},  {"AO", "AGO", 44},
    {"AI", "AIA", 45},  {"AQ", "ATA", 46},  {"AG", "ATG", 47},  {"AR", "ARG", 48},  {"AM", "ARM", 49},
    {"AW", "ABW", 50},  {"AZ", "AZE", 51},  {"BS", "BHS", 52},  {"BH", "BHR", 53},  {"BD", "BGD", 54},
    {"BB", "BRB", 55},  {"BY", "BLR", 56},  {"BZ", "BLZ", 57},  {"BJ", "BEN", 58},  {"BM", "BMU", 59},
    {"BT", "BTN", 60},  {"BO", "BOL", 61},  {"BQ", "BES", 62},  {"BA", "BIH", 63},  {"BW", "BWA", 64},
    {"BV", "BVT", 65},  {"BN", "BRN", 66},  {"BF", "BFA", 67},  {"BI", "BDI", 68},  {"CV", "CPV", 71},
    {"KH", "KHM", 69},  {"CM", "CMR", 70},  {"KY", "CYM", 72},  {"CF", "CAF", 73},  {"TD", "TCD", 74},
    {"CL", "CHL", 75},  {"CN", "CHN", 76},  {"CX", "CXR", 77},  {"CC", "CCK", 78},  {"CO", "COL", 79},
    {"KM", "COM", 80},  {"CG", "COG", 81},  {"CK", "COK", 82},  {"CR", "CRI", 83},  {"HR", "HRV", 85},
    {"CU", "CUB", 86},  {"CW", "CUW", 87},  {"CY", "CYP", 88},  {"DJ", "DJI", 89},  {"DM", "DMA", 90},
    {"DO", "DOM", 91},  {"CD", "COD", 92},  {"EC", "ECU", 93},  {"EG", "EGY", 94},  {"SV", "SLV", 95},
    {"GQ", "GNQ", 96},  {"ER", "ERI", 97},  {"EE", "EST", 98},  {"ET", "ETH", 99},  {"FK", "FLK", 100},
    {"FO", "FRO", 101}, {"FJ", "FJI", 102}, {"GF", "GUF", 103}, {"PF", "PYF", 104}, {"GA", "GAB", 105},
    {"GM", "GMB", 106}, {"GE", "GEO", 107}, {"GH", "GHA", 108}, {"GI", "GIB", 109}, {"GL", "GRL", 110},
    {"GD", "GRD", 111}, {"GP", "GLP", 112}, {"GU", "GUM", 113}, {"GT", "GTM", 114}, {"GG", "GGY", 115},
    {"GN", "GIN", 116}, {"GW", "GNB", 117}, {"GY", "GUY", 118}, {"HT", "HTI", 119}, {"VA", "VAT", 120},
    {"HN", "HND", 121}, {"HK", "HKG", 122}, {"IN", "IND", 123}, {"ID", "IDN", 124}, {"IR", "IRN", 125},
    {"IQ", "IRQ", 126}, {"IM", "IMN", 127}, {"IL", "ISR", 128}, {"CI", "CIV", 84},  {"JM", "JAM", 129},
    {"JP", "JPN", 130}, {"JE", "JEY", 131}, {"JO", "JOR", 132}, {"KZ", "KAZ", 133}, {"KE", "KEN", 134},
    {"KI", "KIR", 135}, {"KP", "PRK", 136}, {"KR", "KOR", 137}, {"KW", "KWT", 138}, {"KG", "KGZ", 139},
    {"LA", "LAO", 140}, {"LV", "LVA", 141}, {"LB", "LBN", 142}, {"LS", "LSO", 143}, {"LR", "LBR", 144},
    {"LY", "LBY", 145}, {"MO", "MAC", 146}, {"MK", "MKD", 147}, {"MG", "MDG", 148}, {"MW", "MWI", 149},
    {"MY", "MYS", 150}, {"MV", "MDV", 151}, {"ML", "MLI", 152}, {"MH", "MHL", 153}, {"MQ", "MTQ", 154},
    {"MR", "MRT", 155}, {"MU", "MUS", 156}, {"YT", "MYT", 157}, {"MX", "MEX", 158}, {"FM", "FSM", 159},
    {"MD", "MDA", 160}, {"MN", "MNG", 161}, {"ME", "MNE", 162}, {"MS", "MSR", 163}, {"MA", "MAR", 164},
    {"MZ", "MOZ", 165}, {"MM", "MMR", 166}, {"NA", "NAM", 167}, {"NR", "NRU", 168}, {"NP", "NPL", 169},
    {"NC", "NCL", 170}, {"NZ", "NZL", 171}, {"NI", "NIC", 172}, {"NE", "NER", 173}, {"NG", "NGA", 174},
    {"NU", "NIU", 175}, {"NF", "NFK", 176}, {"OM", "OMN", 177}, {"PK", "PAK", 178}, {"PW", "PLW", 179},
    {"PS", "PSE", 180}, {"PA", "PAN", 181}, {"PG", "PNG", 182}, {"PY", "PRY", 183}, {"PE", "PER", 184},
    {"PH", "PHL", 185}, {"PN", "PCN", 186}, {"PR", "PRI", 187}, {"QA", "QAT", 188}, {"RE", "REU", 189},
    {"RW", "RWA", 190}, {"BL", "BLM", 191}, {"SH", "SHN", 192}, {"KN", "KNA", 193}, {"LC", "LCA", 194},
    {"VC", "VCT", 195}, {"WS", "WSM", 196}, {"ST", "STP", 197}, {"SA", "SAU", 198}, {"SN", "SEN", 199},
    {"RS", "SRB", 200}, {"SC", "SYC", 201}, {"SL", "SLE", 202}, {"SG", "SGP", 203}, {"SB", "SLB", 204},
    {"SO", "SOM", 205}, {"ZA", "ZAF", 206}, {"SS", "SSD", 207}, {"LK", "LKA", 208}, {"SD", "SDN", 209},
    {"SR", "SUR", 210}, {"SZ", "SWZ", 211}, {"SY", "SYR", 212}, {"TW", "TWN", 213}, {"TJ", "TJK", 214},
    {"TZ", "TZA", 215}, {"TH", "THA", 216}, {"TL", "TLS", 217}, {"TG", "TGO", 218}, {"TO", "TON", 219},
    {"TT", "TTO", 220}, {"TN", "TUN", 221}, {"TM", "TKM", 222}, {"TV", "TUV", 223}, {"UG", "UGA", 224},
    {"AE", "ARE", 225}, {"UY", "URY", 226}, {"UZ", "UZB", 227}, {"VU", "VUT", 228}, {"VE", "VEN", 229},
    {"VN", "VNM", 230}, {"YE", "YEM", 231}, {"ZM", "ZMB", 232},
};

// The row with this id, or NULL. The id cannot serve as an index, because the table is not sorted
// by it: id 1 is the second row, but id 2 is the ninth. The result points into the constant table,
// so callers may pass on pointers to its fields.
const languagerow *FindLanguage(int id) {
    for (const languagerow &row : LANGUAGES)
        if (row.id == id) return &row;
    // Reached for negative ids, ids past the last one and gaps in the numbering, such as 18, which
    // no row uses.
    return nullptr;
}

}  // namespace

// Takes the language from the first two bytes of LANG. With "de_DE.UTF-8" the scan compares "de",
// matches the second row and returns 1; the country and the encoding play no part. "nb_NO" gives
// 120 from the row for "nb", not the 10 that belongs to "no".
int GetSystemLanguageID() {
    const char *lang = std::getenv("LANG");
    // getenv returns NULL for an unset variable, which must be caught before the bytes are looked
    // at. The plain locale "C" also leaves here, having just one letter.
    if (!lang || !lang[0] || !lang[1]) return LANGUAGE_UNKNOWN;
    // The comparison is limited to 2 bytes because LANG usually goes on after the code. It is
    // case-sensitive and the codes are lower case, so "POSIX" matches no row and ends as unknown.
    for (const languagerow &row : LANGUAGES)
        if (std::strncmp(lang, row.code, 2) == 0) return row.id;
    return LANGUAGE_UNKNOWN;
}

// Takes the country from the two letters after the first underscore in LANG, independently of the
// language: "en_DE" gives country 9, Germany, while GetSystemLanguageID gives 0, English, for the
// same value.
int GetSystemCountryID() {
    const char *lang = std::getenv("LANG");
    // strchr must not be given NULL, so an unset LANG is turned into a missing underscore, and the
    // next test handles both.
    const char *bar = lang ? std::strchr(lang, '_') : nullptr;
    // The order of the tests matters: the second letter is read only once the first is known not
    // to be the terminating zero, so nothing past the end of the string is touched. A bare "en"
    // and a cut-off "en_" both end here.
    if (!bar || !bar[1] || !bar[2]) return COUNTRY_UNKNOWN;
    // For "pt_BR.UTF-8" the compared text starts at "BR.UTF-8", and the limit of 2 leaves the
    // encoding out, which gives 5. "en_GB" and "en_UK" both give 0, each through its own row.
    for (const countryrow &row : COUNTRIES)
        if (std::strncmp(bar + 1, row.alpha2, 2) == 0) return row.id;
    return COUNTRY_UNKNOWN;
}

// Returns 1 and sets both pointers when the id is known; id 1 gives "de" and "german". Neither
// output may be NULL, since both are written without a test.
int GetLanguageInfoByID(int id, const char **code, const char **englishname) {
    const languagerow *row = FindLanguage(id);
    // The outputs are not touched on this path, so a caller must look at the result before using
    // them.
    if (!row) return 0;
    *code = row->code;
    *englishname = row->english;
    return 1;
}

// The counterpart of GetLanguageInfoByID for countries, with the same contract: both outputs are
// set along with a result of 1, or left as they were with 0. Id 9 gives "DE" and "DEU".
int GetCountryInfoByID(int id, const char **alpha2, const char **alpha3) {
    // The first match wins, which matters for id 0: the GB row stands before the UK row, so the
    // answer is "GB". Swapping the two would change the code reported for Britain, while reading
    // LANG would work as before.
    for (const countryrow &row : COUNTRIES) {
        if (row.id != id) continue;
        *alpha2 = row.alpha2;
        *alpha3 = row.alpha3;
        return 1;
    }
    // No row has this id; 38, for example, is a gap in the numbering.
    return 0;
}

// NULL has two meanings here: the id is unknown, or the row has no native name, as with 17,
// Russian. A caller that needs to tell them apart can ask GetLanguageEnglishName, which gives NULL
// just for an unknown id.
const char *GetLanguageNativeName(int id) {
    const languagerow *row = FindLanguage(id);
    // The cast turns the inline text into a plain pointer, so that both arms of the conditional
    // have the type the function returns.
    return row ? static_cast<const char *>(row->native) : nullptr;
}

// Every row has an English name, so NULL means an unknown id. The names are lower case and written
// without spaces: id 87 gives "centralkhmer". Text meant for display has to allow for that.
const char *GetLanguageEnglishName(int id) {
    const languagerow *row = FindLanguage(id);
    return row ? static_cast<const char *>(row->english) : nullptr;
}

}  // namespace qv
