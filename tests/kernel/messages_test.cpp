// The frozen message table: its numbering, its slots and the texts that other parts print or compare.
#include "kernel/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "kernel/errors.h"

namespace qv {
namespace {

// Serves two tables whose numbers mean different things. Rows of kFixedMessages index the message
// table directly, while rows of kFixedErrorMessages hold error codes that have to go through
// GetErrorMessageNumber first. A row put into the wrong table would be looked up by the wrong
// rule.
struct fixedtext {
    int number;  // a message number or an error code
    // The raw text, compared before any formatting: slots such as %s, line breaks and doubled
    // percent signs must stand here just as they do in the message table.
    const char *text;
};

// Texts that other parts of the program quote with their message number.
constexpr fixedtext kFixedMessages[] = {
    {0, "No error occurred!"},
    {91, "Unknown error code!"},
    {92, "current line"},
    {94, "OK"},
    {95, "done"},
    {99, "Preparing display"},
    {100, "Loading background picture %s"},
    {101, "Loading brush %s"},
    {107, "Loading plugin %s"},
    {108, "failed"},
    {116, "Cannot open font %s with size %d!"},
    {194, "File"},
    {217, "OK|Cancel"},
    {280, "In function"},
    {286, "Opening file %s"},
    {288, "Please select desired display mode!"},
    {307, "Cancel"},
    {338, "Yes"},
    {339, "No"},
    {372, "And Action!"},
    {402, "Error"},
    {410, "Opening font %s"},
    {616, "(Reason: %s)"},
    {698, "Loading icon %s"},
    {781, "Select Quarvelle applet to run"},
    {792, "Full screen (best fit)|Windowed|Full screen (manual select)|Cancel"},
};

// Messages that other parts of the program quote with their error code.
constexpr fixedtext kFixedErrorMessages[] = {
    {1000, "Out of memory!"},
    {1003, "User abort!"},
    {1005, "Could not write all characters to file!\nCheck if there is enough free space!"},
    {1009, "Could not read all characters from file!\nCheck if it is read protected!"},
    {1010, "Unable to open window!"},
    {1014, "Not enough arguments!"},
    {1018, "General syntax error!"},
    {1022, "Unknown command %s !"},
    {1024, "Value expected!"},
    {1030, "Wrong operator for this type!"},
    {1040, "Return without Gosub!"},
    {1041, "Requested object not found!"},
    {1042, "Constant not found!"},
    {1045, "Cannot read file %s !"},
    {1052, "Cannot write to file %s !"},
    {1053, "This script requires at least Quarvelle %s !"},
    {1055, "Wrong usage/parameters for this command!\nRead the documentation!"},
    {1056, "This command cannot be used when SelectBGPic() is active!"},
    {1060, "Wrong arguments specified!"},
    {1066, "Internal limit encountered! Contact the author..."},
    {1077, "Constant #%s was already declared!"},
    {1078, "This function requires enabled layers!"},
    {1080, "Unknown attribute specified!"},
    {1081, "Specified layer is out of range!"},
    {1082, "This command cannot be used when SelectBrush() is active!"},
    {1085, "Unable to change display size to %s !"},
    {1086, "You cannot specify an initial BGPic together with DISPLAYDESKTOP!"},
    {1089, "Division by zero!"},
    {1094, "Specified animation frame is out of range!"},
    {1108, "Closing square bracket expected!"},
    {1130, "Attempt to compare a number with a string!"},
    {1131, "Wrong data types for concatenation!"},
    {1132, "Table %s not found!"},
    {1133, "Function %s not found!"},
    {1134, "Internal limit reached! Error code %s."},
    {1135, "Stack overflow!"},
    {1138, "Number expected in argument %d!"},
    {1139, "String expected in argument %d!"},
    {1140, "Table expected in argument %d!"},
    {1142, "File was opened in write-only mode!"},
    {1146, "Specified offset is out of range!"},
    {1147, "This command cannot be used when SelectMask() is active!"},
    {1149, "Attempt to modify the active brush!"},
    {1152, "Could not lock bitmap!"},
    {1154, "Negative coordinates are not allowed here!"},
    {1155, "Specified layer is not an anim layer!"},
    {1156, "Brush size does not match specified arguments!"},
    {1159, "Table field %s was not initialized!"},
    {1161, "Layer name was already assigned!"},
    {1162, "Layers must be turned off when using this function!"},
    {1163, "Layers cannot be turned on/off while off-screen rendering is active!"},
    {1167, "This command cannot be used when SelectAlphaChannel() is active!"},
    {1168, "Specified pixel is out of range!"},
    {1170, "Image \"%s\" does not have an alpha channel!"},
    {1174, "Could not find brush %d!"},
    {1175, "Could not find text object %d!"},
    {1176, "Could not find anim %d!"},
    {1177, "Could not find BGPic %d!"},
    {1178, "Could not find sample %d!"},
    {1181, "Could not find timer %d!"},
    {1182, "Could not find move queue %d!"},
    {1183, "String or number expected in argument %d!"},
    {1184, "Invalid percent format in argument %d!"},
    {1185, "Function expected in argument %d!"},
    {1186, "Unmatched parentheses!"},
    {1187, "This operator cannot be used here!"},
    {1189, "Number expected in table argument \"%s\"!"},
    {1190, "Callback function was expected to return a number!"},
    {1193, "Too many arguments for this function!"},
    {1194, "Could not find interval function %d!"},
    {1197, "String expected!"},
    {1198, "Unexpected end of file!"},
    {1199, "Virtual machine data type mismatch!"},
    {1200, "Bad integer in bytecode!"},
    {1201, "Bad upvalues in bytecode!"},
    {1202, "Bad constant type in bytecode!"},
    {1203, "Bad bytecode!"},
    {1205, "Unknown number format in bytecode!"},
    {1206, "Invalid key for next table item!"},
    {1207, "Table overflow!"},
    {1208, "Table index is NaN!"},
    {1209, "This applet requires at least Quarvelle %s!"},
    {1210, "Unknown section in applet!"},
    {1211, "%s is no Quarvelle applet!"},
    {1212, "Compilation is not possible with QuarvellePlayer!"},
    {1213, "File %s does not exist!"},
    {1217, "Specified coordinates are out of range!"},
    {1218, "Width/height values must be greater than 0!"},
    {1219, "Could not find sprite %d!"},
    {1220, "Sprite %d is not on screen!"},
    {1223, "Mask and alpha channel are mutually exclusive!"},
    {1224, "Please remove all sprites first!"},
    {1227, "Cannot modify a sprite that is on screen!"},
    {1228, "Cannot modify a linked sprite!"},
    {1229, "Please end double buffering first!"},
    {1231, "Could not find music %d!"},
    {1233, "Specified seek position is out of range!"},
    {1237, "Table or Nil expected!"},
    {1243, "Wrong backfill configuration!"},
    {1244, "Double buffering mode is not currently active!"},
    {1251, "Text format tag after square bracket not recognized!"},
    {1252, "Syntax error in text format specification!"},
    {1253, "Not enough arguments to this text format tag!"},
    {1255, "This font type does not support anti-aliased output!"},
    {1256, "Could not create message port!"},
    {1264, "This music is not in pause state!"},
    {1267, "Cannot open audio device!"},
    {1270, "Error loading animation frame!"},
    {1271, "This function cannot be used with layers enabled!"},
    {1275, "Port \"%s\" could not be found!"},
    {1277, "Error saving PNG picture!"},
    {1279, "Cannot load audio stream as a sample!"},
    {1285, "Invalid date format specification!"},
    {1286, "Error locking %s!"},
    {1287, "Error setting up thread!"},
    {1288, "This feature is currently not supported on this platform!"},
    {1289, "Could not allocate audio channel for this sound!"},
    {1294, "Error getting audio file properties!"},
    {1297, "Error setting up timer function!"},
    {1298, "Error allocating semaphore object!"},
    {1299, "Quarvelle currently only supports 8 or 16 bit sounds!"},
    {1303, "Error converting text to Unicode!"},
    {1312, "Autoscale cannot be used together with DisplayDesktop!"},
    {1313, "Layers cannot be disabled when the layer scaling engine is used!"},
    {1314, "Cannot modify object while it is locked!"},
    {1315, "Error writing JPEG image!"},
    {1317, "This command cannot be used while in video recording mode!"},
    {1323, "Invalid Base64 encoding!"},
    {1324, "Specified function is not a user function!"},
    {1325, "Sprite is not on screen!"},
    {1329, "Cannot switch layer mode while async draw is active!"},
    {1334, "Could not find font %d!"},
    {1335, "Font specification must not be a file!"},
    {1337, "You cannot use coordinate constants here!"},
    {1338, "This function cannot be used with disk-based animations!"},
    {1339, "This command cannot be used when SelectAnim() is active!"},
    {1340, "Attempt to modify the active anim!"},
    {1341, "Could not find anim stream %d!"},
    {1344, "Could not find display %d!"},
    {1345, "Cannot use the a single BGPic for multiple displays!"},
    {1346, "Cannot free the active display!"},
    {1347, "Cannot use this function while display is closed!"},
    {1351, "Cannot use multiple displays while in video recording mode!"},
    {1352, "Cannot use transparent displays while in video recording mode!"},
    {1356, "Animation file \"%s\" is in an unknown/unsupported format!"},
    {1357, "Sound file \"%s\" is in an unknown/unsupported format!"},
    {1358, "Image file \"%s\" is in an unknown/unsupported format!"},
    {1359, "Error allocating signal!"},
    {1362, "Invalid order function for sorting!"},
    {1363, "Syntax error in configuration file!"},
    {1366, "Cannot change size of a BGPic that is selected into a display!"},
    {1367, "You need to select the BGPic's display before modifying the BGPic!"},
    {1369, "Cannot find layer \"%s\" in current BGPic!"},
    {1370, "Invalid insert position specified!"},
    {1371, "Specified layer already has an async draw object attached!"},
    {1372, "Cannot remove layer while it is used by an async draw object!"},
    {1373, "Specified name is too long!"},
    {1377, "Cannot modify the graphics of a BGPic associated with a display!"},
    {1378, "Attempt to modify the BGPic currently selected as output device!"},
    {1381, "Cannot create sprite link from sprite link!"},
    {1382, "Specified sprites must have the same dimensions!"},
    {1383, "Cannot trim brush because it is fully transparent!"},
    {1385, "Cannot acquire joystick!"},
    {1386, "Error initializing freetype2!"},
    {1387, "Specified image does not match required icon dimensions (%s)!"},
    {1388, "This operation is not supported by the specified brush type!"},
    {1391, "Cannot convert a transformed vector brush into a BGPic!"},
    {1392, "Cannot convert a transformed vector BGPic into a brush!"},
    {1393, "Could not find path %d!"},
    {1394, "Cannot draw empty path!"},
    {1395, "You must use the inbuilt font engine for vector text!"},
    {1396, "Error setting up vector font!"},
    {1400, "This plugin requires at least Quarvelle %s!"},
    {1404, "Cannot render layer because it is attached to async draw object!"},
    {1405, "No joystick found at specified game port!"},
    {1409, "Could not find connection %d!"},
    {1410, "The following network error occurred:\n%s"},
    {1411, "Could not initialize base socket interface!"},
    {1412, "Could not find server %d!"},
    {1415, "Error obtaining host name!"},
    {1416, "Unknown protocol in URL!"},
    {1417, "Invalid URL specified!"},
    {1418, "HTTP error %d occurred!"},
    {1419, "Unsupported HTTP transfer mode!"},
    {1420, "An error occurred during data send!"},
    {1421, "FTP error %d occurred!"},
    {1425, "File %s not found on this server!"},
    {1426, "Access denied for specified user/password!"},
    {1427, "No permission to upload file to %s!"},
    {1429, "Could not find UDP object %d!"},
    {1443, "No display modes found!"},
    {1444, "Filter \"%s\" not recognized!"},
    {1445, "Missing filter name in table field %s!"},
    {1446, "Subtable expected in table \"%s\"!"},
    {1447, "Specified sample value is out of range!"},
    {1448, "Table does not contain enough pixels for specified size!"},
    {1449, "Could not find video %d!"},
    {1450, "File \"%s\" not recognized as a video stream!"},
    {1451, "Cannot pause video because it is not playing!"},
    {1452, "Cannot resume video because it is not paused!"},
    {1453, "Error obtaining colorspace!"},
    {1456, "Cannot grab frame while video is playing or paused!"},
    {1457, "Specified video frame is out of range!"},
    {1458, "Videos cannot be played on top of transparent BGPics!"},
    {1459, "Error loading plugin \"%s\"!"},
    {1461, "Invalid capture index!"},
    {1462, "Invalid pattern capture!"},
    {1463, "Malformed pattern! (ends with \"%%\")"},
    {1464, "Malformed pattern! (missing \"]\")"},
    {1465, "Unbalanced pattern!"},
    {1466, "Too many captures!"},
    {1467, "Missing \"[\" after \"%%f\" in pattern!"},
    {1468, "Unfinished capture!"},
    {1470, "Error drawing path!"},
    {1475, "Cannot modify a sample that is currently playing!"},
    {1478, "This command must not be called from a callback function!"},
    {1479, "Specified pitch value is too low!"},
    {1482, "Source file format does not support seeking!"},
    {1483, "Plugin type not recognized! (%s)"},
    {1484, "This command must only be called while in a music callback!"},
    {1485, "You have to install a \"FillMusicBuffer\" event handler first!"},
    {1488, "Unknown anim format specified!"},
    {1489, "Error saving anim!"},
    {1490, "Unknown sample format specified!"},
    {1491, "Error saving sample!"},
    {1492, "Userdata expected in argument %d!"},
    {1494, "This program requires %s!"},
    {1497, "Hardware brushes cannot be used here!"},
    {1498, "This functionality is currently not supported for hardware brushes!"},
    {1499, "Format saver does not support alpha channel !"},
    {1500, "Video is paused. Use ResumeVideo() to resume playback!"},
    {1501, "Video is already playing!"},
    {1504, "Cannot free display before attached satellites have been detached!"},
    {1511, "Cannot call this command while in BeginRefresh() mode!"},
    {1513, "This functionality is not supported for video layers!"},
    {1514, "Video layers are only supported by Quarvelle's platform independent video renderer!"},
    {1515, "Specified layer type does not support this functionality!"},
    {1516, "Video is already stopped!"},
    {1517, "Use functions from layers library to change attributes of video layers!"},
    {1518, "Cannot set adapter!"},
    {1520, "Cannot load plugin: %s"},
    {1521, "Error loading plugin symbol: %s"},
    {1522, "Error allocating bitmap!"},
    {1524, "Error reading pixels from hardware bitmap!"},
    {1525, "Cannot free display while hardware double buffering is active!"},
    {1526, "Cannot allocate hardware bitmap while display has not been realized!"},
    {1527, "Hardware brush is incompatible with the current display!"},
    {1529, "Could not seek file!"},
    {1530, "Error closing file handle!"},
    {1531, "Cannot find plugin %s!"},
    {1537, "Could not find menu %d!"},
    {1538, "Menu tree definition is too complex!"},
    {1542, "Cannot free menu while it is still attached to a display!"},
    {1543, "Cannot find menu item %s!"},
    {1545, "Empty menu trees are not allowed!"},
    {1553, "Application does not expose a context menu!"},
    {1556, "Monitor %d is already in fullscreen mode!"},
    {1557, "Specified monitor is out of range!"},
    {1558, "Error obtaining monitor information!"},
    {1562, "Error allocating audio channel!"},
    {1563, "Syntax error in tag format!"},
    {1564, "Error allocating alpha channel!"},
    {1565, "Error allocating mask!"},
    {1566, "This functionality is only available to applets compiled by Quarvelle %s or higher!"},
    {1567, "Music is paused. Use ResumeMusic() to resume playback!"},
    {1568, "Music is already playing!"},
    {1569, "Invalid parameter for console argument!"},
    {1570, "Error determining file size!"},
    {1572, "This server requires user authentification!"},
    {1573, "Table field \"%s\" must be specified!"},
    {1574, "Image \"%s\" does not have a transparent pen!"},
    {1576, "Specified audio channel is out of range!"},
    {1581, "Pattern too complex!"},
    {1582, "Invalid use of escape character in replacement string!"},
    {1583, "Invalid replacement value!"},
    {1584, "Encoding not recognized!"},
    {1585, "Invalid UTF-8 sequence encountered!"},
    {1588, "Invalid UTF-8 string in argument %d!"},
    {1589, "Error drawing string using Core Text!"},
    {1590, "A Core Foundation allocation error has occurred!"},
    {1591, "Error grabbing frame from video stream!"},
    {1598, "Table expected!"},
    {1599, "Table needs to have at least one item!"},
    {1601, "Radio and toggle menu flags cannot be combined!"},
    {1608, "Could not find icon %d!"},
    {1609, "Selected image parameters don't match normal image parameters!"},
    {1610, "Icon size used twice!"},
    {1612, "There can be only one standard icon size!"},
    {1613, "Specified icon entry is out of range!"},
    {1614, "Vector brushes must be the only icon entry!"},
    {1619, "Could not find serial connection %d!"},
    {1620, "Error initializing serial interface!"},
    {1621, "Error opening serial port %s!"},
    {1622, "Serial I/O error!"},
    {1629, "Number expected!"},
};

// Tally of the format slots in one message. An escaped percent sign, written %%, prints a plain
// character and takes no argument, so it is counted in none of the fields.
struct slotcount {
    int s = 0;
    int d = 0;
    // Percent signs followed by anything but s, d or another percent sign. This takes in forms
    // with a width, such as %5d, where the character after the sign is a digit, and a lone percent
    // sign at the end of the text.
    int other = 0;
};

// Scans the text once and looks at just the one character after each percent sign, which is enough
// because the table is meant to hold nothing but plain %s, %d and %%. "Cannot open font %s with
// size %d!" gives s = 1, d = 1 and other = 0. A text without percent signs gives three zeros.
slotcount CountSlots(const char *text) {
    slotcount count;
    // The terminator ends the loop, so an empty text returns zero counts; text itself must not be
    // null.
    for (size_t i = 0; text[i]; i++) {
        if (text[i] != '%') continue;
        // Reading one character ahead stays within the string, because text[i] is a percent sign
        // here and at worst the terminator follows it.
        char next = text[i + 1];
        if (next == 's')
            count.s++;
        else if (next == 'd')
            count.d++;
        else if (next != '%')
            count.other++;
        // Steps over the character that belongs to the percent sign. Without this, the second sign
        // of "%%f" would be taken as the start of a new slot and f would be counted in other. When
        // the percent sign is the last character, next is the terminator and must not be skipped,
        // or the loop would run on past the end of the string.
        if (next) i++;
    }
    return count;
}

// Looks at every row, not just the quoted ones. Code that formats a message can then rely on there
// being no more than one string and one number to fill in. The order in which the two slots stand
// is not checked.
TEST(MessageTable, RowsAreNumberedInOrderAndHoldAtMostOneSlotOfEachKind) {
    // MESSAGE_COUNT bounds the walk, so it has to agree with the number of rows in the table.
    for (int i = 0; i < MESSAGE_COUNT; i++) {
        // Adds the row index to any failure reported in this pass of the loop; the checks below
        // would otherwise not say which row they were looking at.
        SCOPED_TRACE(i);
        // The stored number repeats the row's position. A row inserted or dropped in the middle
        // shifts all later rows, and each of those then fails here. The other tests index the
        // table by message number and depend on this match.
        EXPECT_EQ(MessageTable[i].number, i);
        // An assertion that ends the test, since strlen and CountSlots below would both read
        // through the null pointer. The rows after a null one are therefore not checked in that
        // run.
        ASSERT_NE(MessageTable[i].text, nullptr);
        EXPECT_GT(std::strlen(MessageTable[i].text), 0u);
        slotcount count = CountSlots(MessageTable[i].text);
        // One slot of each kind may stand together: message 116 has both a %s and a %d, and
        // passes. Two %s in one text would give s = 2 and fail.
        EXPECT_LE(count.s, 1);
        EXPECT_LE(count.d, 1);
        // Also fails for a percent sign meant as plain text but not doubled. "100% done" would
        // count the sign and the space after it as one unknown slot.
        EXPECT_EQ(count.other, 0);
    }
}

// Pins chosen user interface texts to their positions. Rewording one of these messages, or moving
// it to another number, has to be matched by a change to kFixedMessages.
TEST(MessageTable, FixedTextsStandUnderTheirNumbers) {
    for (const fixedtext &fixed : kFixedMessages) {
        SCOPED_TRACE(fixed.number);
        // Checked before the table is indexed, so that a table that has become too short fails the
        // test instead of being read past its end.
        ASSERT_LT(fixed.number, MESSAGE_COUNT);
        // Compares characters, not pointers, so the two texts may be separate literals. Case,
        // spaces and punctuation count as well.
        EXPECT_STREQ(MessageTable[fixed.number].text, fixed.text);
    }
}

// Goes from error code to message number to text, so a failure can come from either the mapping or
// the table. Message numbers are free to differ from the codes; what has to hold is that a code
// still leads to the same words.
TEST(MessageTable, FixedErrorTextsStandUnderTheirCodes) {
    // These two codes are also pinned to exact message numbers. The loop below compares texts
    // alone and would still pass if the mapping and the rows had been moved together.
    EXPECT_EQ(GetErrorMessageNumber(ERR_MEM), 13);
    EXPECT_EQ(GetErrorMessageNumber(ERR_NUMEXPECTED), 169);
    for (const fixedtext &fixed : kFixedErrorMessages) {
        SCOPED_TRACE(fixed.number);
        // The row's number is an error code in this table, far from a message index. For 1010 the
        // lookup must give the row that reads "Unable to open window!".
        int message = GetErrorMessageNumber(fixed.number);
        // The lookup answers -1 for codes that have no fixed message, and that would index in
        // front of the table. Both bounds are asserted, so the first bad code ends the test and
        // leaves the later ones unchecked.
        ASSERT_GE(message, 0);
        ASSERT_LT(message, MESSAGE_COUNT);
        EXPECT_STREQ(MessageTable[message].text, fixed.text);
    }
}

// Every code that kernel/errorcodes.h names has a message of its own, which no other code and no text of
// the user interface shares; numbers between the codes show "Unknown error code!".
TEST(MessageTable, EveryBuiltInCodeHasItsOwnMessage) {
    // The path is joined from adjacent string literals, so QV_SOURCE_DIR has to expand to a quoted
    // string. The header is read as text while the test runs, because C++ offers no list of an
    // enumeration's names; the source tree must therefore be present where the test is run.
    std::ifstream header(QV_SOURCE_DIR "/kernel/errorcodes.h");
    // Stops here when the header cannot be opened. Otherwise no names would be collected and the
    // failure would show up as a wrong count instead.
    ASSERT_TRUE(header.good());
    // Matches an indented line with a name, a plain decimal number and a comma straight after it:
    // "    ERR_ABC = 1234," gives ERR_ABC and 1234. An entry without a comma, without a written
    // number or defined through another name is not picked up, so the header's layout matters to
    // this test.
    std::regex row(R"(^\s+(ERR_\w+) = (\d+),)");
    // Keyed by number, so two names for the same code collapse into one entry and the later name
    // stays. The size checked below thus counts distinct codes, not lines.
    std::map<int, std::string> names;
    for (std::string line; std::getline(header, line);) {
        // The match refers to characters inside line and is valid just until the next line is
        // read, so the number and the name are copied into the map at once.
        std::smatch m;
        if (std::regex_search(line, m, row)) names[std::stoi(m[2])] = m[1];
    }
    // The exact count guards the parsing as well as the header: an entry that the pattern misses,
    // or a number used twice, lowers it. Adding a code to the header means raising this number. It
    // is an assertion because the checks below treat a code absent from names as one that does not
    // exist.
    ASSERT_EQ(names.size(), 624u);  // ERR_NONE, ERR_NOERROR and the 622 built-in codes

    // Codes that the lookup answers with -1 although the header names them, as no single row of
    // the table belongs to them. A new code of this kind has to be entered here, or the range
    // check below fails for it.
    const std::set<int> freetext = {ERR_OPENFONT, ERR_ERRORCALLED, ERR_CONFIG2};
    // Message numbers already taken. It starts with the user interface texts and grows by one
    // number for each code checked, so a clash is found at the second user of a message.
    std::set<int> used;
    // Entering these first makes an error code that shares a user interface text fail. Number 91,
    // "Unknown error code!", is among them, so a named code that merely falls back to that message
    // fails too.
    for (const fixedtext &fixed : kFixedMessages)
        used.insert(fixed.number);
    // Walks the whole range with both ends included, not just the names found in the header, so
    // that the gaps between codes are tested as well.
    for (int code = ERR_FIRSTBUILTIN; code <= ERR_LASTBUILTIN; code++) {
        SCOPED_TRACE(code);
        int message = GetErrorMessageNumber(code);
        // Using count leaves the map unchanged, whereas names[code] would add an empty entry for
        // each gap.
        if (!names.count(code)) {
            EXPECT_EQ(message, MSG_UNKNOWNERROR);
        } else if (freetext.count(code)) {
            // Tested apart from the other named codes because -1 is the right answer here, while
            // the branch below demands a number inside the table.
            EXPECT_EQ(message, -1);
        } else {
            // The number has to be a real row before it is entered in used; a stray -1 would
            // otherwise count as a message of its own the first time it came up.
            ASSERT_GE(message, 0);
            ASSERT_LT(message, MESSAGE_COUNT);
            // The second member of the result of insert is false when the number was already
            // there. If two codes both led to message 13, the first would pass and the second
            // would fail, with its name and the number 13 in the output. The earlier user of the
            // message is not named.
            EXPECT_TRUE(used.insert(message).second) << names[code] << " shares message " << message;
        }
    }
    // Both codes for success lead to the same message, so they are checked outside the loop, where
    // sharing a message counts as a failure.
    EXPECT_EQ(GetErrorMessageNumber(ERR_NONE), MSG_NOERROR);
    EXPECT_EQ(GetErrorMessageNumber(ERR_NOERROR), MSG_NOERROR);
    // Not every unassigned number gets the unknown-error message: 998 has no message at all and
    // gives -1, unlike the gaps inside the built-in range.
    EXPECT_EQ(GetErrorMessageNumber(998), -1);
    // The codes for registered errors have no row in this table, and the lookup says so with -1
    // from the first of them on. A caller has to test for a negative result before it indexes the
    // table.
    EXPECT_EQ(GetErrorMessageNumber(ERR_FIRSTREGISTERED), -1);
}

}  // namespace
}  // namespace qv
