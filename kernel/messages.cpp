// The built-in English message table. Frozen: see kernel/messages.h.
#include "kernel/messages.h"

#include "kernel/packedtable.h"

namespace qv {

namespace {

// Rows are looked up by position, so each row's number has to equal its index, and a row put in or
// taken out in the middle shifts every later one. Several texts are printf-style formats: a
// changed text must keep its placeholders in kind and order, as in row 116, which takes a string
// and then an integer. Rows 499 and 503 double the percent sign because formatting turns %% into a
// single one. In rows such as 4, 217 and 792 the vertical bar separates the choices, so their
// order and count carry meaning.
constexpr messageinfo MessageRows[MESSAGE_COUNT] = {
    {0, "No error occurred!"},                                                              // MSG_NOERROR
    {1, "Warning"},                                                                         // MSG_WARNING
    {2, "Information"},                                                                     // MSG_INFORMATION
    {3, "Question"},                                                                        // MSG_QUESTION
    {4, "Yes|No"},                                                                          // MSG_YESNO
    {5, "Yes|No|Cancel"},                                                                   // MSG_YESNOCANCEL
    {6, "Retry|Cancel"},                                                                    // MSG_RETRYCANCEL
    {7, "Quit"},                                                                            // MSG_QUIT
    {8, "Continue"},                                                                        // MSG_CONTINUE
    {9, "Retry"},                                                                           // MSG_RETRY
    {10, "Abort"},                                                                          // MSG_ABORT
    {11, "Ignore"},                                                                         // MSG_IGNORE
    {12, "Unknown"},                                                                        // MSG_UNKNOWN
    {13, "Out of memory!"},                                                                 // ERR_MEM
    {14, "This command is not implemented!"},                                               // ERR_UNIMPLCMD
    {15, "Function did not return a value!"},                                               // ERR_NORETVAL
    {16, "User abort!"},                                                                    // ERR_USERABORT
    {17, "Unable to change the screen mode!"},                                              // ERR_SCREEN
    {18, "Could not write all characters to file!\nCheck if there is enough free space!"},  // ERR_WRITE
    {19, "Unterminated string!"},                                                      // ERR_UNTERMINTDSTR
    {20, "Unknown condition!"},                                                        // ERR_UNKNOWNCOND
    {21, "Missing separator!"},                                                        // ERR_MISSINGSEPARTR
    {22, "Could not read all characters from file!\nCheck if it is read protected!"},  // ERR_READ
    {23, "Unable to open window!"},                                                    // ERR_WINDOW
    {24, "Else without If!"},                                                          // ERR_ELSEWOIF
    {25, "EndIf without If!"},                                                         // ERR_ENDIFWOIF
    {26, "If without EndIf!"},                                                         // ERR_IFWOENDIF
    {27, "Not enough arguments!"},                                                     // ERR_MISSINGPARAMTR
    {28, "For without Next!"},                                                         // ERR_FORWONEXT
    {29, "Next without For!"},                                                         // ERR_NEXTWOFOR
    {30, "While without Wend!"},                                                       // ERR_WHILEWOWEND
    {31, "General syntax error!"},                                                     // ERR_SYNTAXERROR
    {32, "Wrong data type!"},                                                          // ERR_WRONGDTYPE
    {33, "Syntax error in variable name!"},                                            // ERR_VARSYNTAX
    {34, "Wend without While!"},                                                       // ERR_WENDWOWHILE
    {35, "Unknown command %s !"},                                                      // ERR_UNKNOWNCMD
    {36, "Missing bracket!"},                                                          // ERR_MISSINGBRACKET
    {37, "Value expected!"},                                                           // ERR_VALUEEXPECTED
    {38, "Cannot open library!"},                                                      // ERR_OPENLIB
    {39, "Variable expected!"},                                                        // ERR_VAREXPECTED
    {40, "Labels are not allowed inside For loops!"},                                  // ERR_LABINFOR
    {41, "Labels are not allowed inside If blocks!"},                                  // ERR_LABINIF
    {42, "Labels are not allowed inside While loops!"},                                // ERR_LABINWHILE
    {43, "Wrong operator for this type!"},                                             // ERR_WRONGOP
    {44, "Cannot read the program icon!"},                                             // ERR_GETDISKOBJ
    {45, "Event expected!"},                                                           // ERR_EVNTEXPCTED
    {46, "Object is empty!"},                                                          // ERR_EMPTYOBJ
    {47, "Script is empty!"},                                                          // ERR_EMPTYSCRIPT
    {48, "Comment is not closed!"},                                                    // ERR_COMMENTSTRUCT
    {49, "Object was already declared!"},                                              // ERR_ALRDYDECLRD
    {50, "Wrong floating point value!"},                                               // ERR_WRONGFLOAT
    {51, "Required field is missing!"},                                                // ERR_REQUIREFIELD
    {52, "Value is out of range!"},                                                    // ERR_OUTOFRANGE
    {53, "Return without Gosub!"},                                                     // ERR_RETWOGOSUB
    {54, "Requested object not found!"},                                               // ERR_FINDARRAY
    {55, "Constant not found!"},                                                       // ERR_FINDCST
    {56, "Cannot lock file!"},                                                         // ERR_LOCK
    {57, "Cannot load picture %s!"},                                                   // ERR_LOADPICTURE
    {58, "Cannot read file %s !"},                                                     // ERR_READFILE
    {59, "Module is not in a supported tracker format!"},                              // ERR_NOTPROTRACKER
    {60, "Unknown sequence!"},                                                         // ERR_UNKNOWNSEQ
    {61, "Cannot lock directory!"},                                                    // ERR_DIRLOCK
    {62, "Keyword expected!"},                                                         // ERR_KEYWORD
    {63, "This program requires a newer operating system!"},                           // ERR_KICKSTART
    {64, "Cannot free the active BGPic!"},                                             // ERR_FREEABGPIC
    {65, "Cannot write to file %s !"},                                                 // ERR_WRITEFILE
    {66, "This script requires at least Quarvelle %s !"},                              // ERR_VERSION
    {67, "Function not found!"},                                                       // ERR_NOFUNCTION
    {68, "Wrong usage/parameters for this command!\nRead the documentation!"},         // ERR_WRONGUSAGE
    {69, "This command cannot be used when SelectBGPic() is active!"},                 // ERR_SELECTBG
    {70, "Wrong array declaration!"},                                                  // ERR_ARRAYDECLA
    {71, "A command cannot be used as a variable!"},                                   // ERR_CMDASVAR
    {72, "Error in configuration!"},                                                   // ERR_CONFIG
    {73, "Wrong arguments specified!"},                                                // ERR_ARGS
    {74, "Object was declared twice!"},                                                // ERR_DOUBLEDECLA
    {75, "Equal sign expected!"},                                                      // ERR_EQUALEXPECTED
    {76, "Cannot open animation!"},                                                    // ERR_OPENANIM
    {77, "Cannot open sound %s!"},                                                     // ERR_OPENSOUND
    {78, "Internal limit encountered! Contact the author..."},                         // ERR_INTERNAL
    {79, "Cannot open the public screen!"},                                            // ERR_PUBSCREEN
    {80, "Brush link is not valid!"},                                                  // ERR_BRUSHLINK
    {81, "Wrong id specified!"},                                                       // ERR_WRONGID
    {82, "Cannot open the audio system!"},                                             // ERR_AHI
    {83, "Variable name is too long!"},                                                // ERR_VARLENGTH
    {84, "Wrong label declaration!"},                                                  // ERR_LABELDECLA
    {85, "Label was declared twice!"},                                                 // ERR_LABELDOUBLE
    {86, "No keywords specified!"},                                                    // ERR_NOKEYWORDS
    {87, "No constants specified!"},                                                   // ERR_NOCONSTANTS
    {88, "Seek error!"},                                                               // ERR_SEEK
    {89, "Constant #%s was already declared!"},                                        // ERR_CSTDOUBLEDEF
    {90, "This function requires enabled layers!"},                                    // ERR_NOLAYERS
    {91, "Unknown error code!"},                                                       // MSG_UNKNOWNERROR
    {92, "current line"},                                                              // MSG_CURRENTLINE
    {93, "This function is not supported with layers!"},                               // ERR_LAYERSUPPORT
    {94, "OK"},                                                                        // MSG_OK
    {95, "done"},                                                                      // MSG_DONE
    {96, "Unknown attribute specified!"},                                              // ERR_UNKNOWNATTR
    {97, "Specified layer is out of range!"},                                          // ERR_LAYERRANGE
    {98, "This command cannot be used when SelectBrush() is active!"},                 // ERR_SELECTBRUSH
    {99, "Preparing display"},                                                         // MSG_PREPARINGDISPLAY
    {100, "Loading background picture %s"},                                            // MSG_LOADINGBGPIC
    {101, "Loading brush %s"},                                                         // MSG_LOADINGBRUSH
    {102, "Wrong pointer format!"},                                                    // ERR_POINTERFORMAT
    {103, "Cannot create directory!"},                                                 // ERR_CREATEDIR
    {104, "Unable to change display size to %s !"},                                    // ERR_DISPLAYSIZE
    {105, "You cannot specify an initial BGPic together with DISPLAYDESKTOP!"},        // ERR_DISPLAYDESKTOP
    {106, "Error initializing the graphics engine!"},                                  // ERR_GUIGFX
    {107, "Loading plugin %s"},                                                        // MSG_LOADINGPLUGIN
    {108, "failed"},                                                                   // MSG_FAILED
    {109, "Error during rendering!"},                                                  // ERR_RENDER
    {110, "Division by zero!"},                                                        // ERR_ZERODIVISION
    {111, "Error opening the window system!"},                                         // ERR_WARPOS
    {112, "Unknown error occurred!"},                                                  // ERR_UNKNOWN
    {113, "String constant expected!"},                                                // ERR_STRINGCST
    {114, "Labels are not allowed inside functions!"},                                 // ERR_LABINFUNC
    {115, "Specified animation frame is out of range!"},                               // ERR_ANIMFRAME
    {116, "Cannot open font %s with size %d!"},                                        // MSG_OPENFONT
    {117, "Repeat without Until!"},                                                    // ERR_REPEATWOUNTIL
    {118, "Until without Repeat!"},                                                    // ERR_UNTILWOREPEAT
    {119, "Function without EndFunction!"},                                            // ERR_FUNCWOENDFUNC
    {120, "EndFunction without Function!"},                                            // ERR_ENDFUNCWOFUNC
    {121, "Unexpected symbol!"},                                                       // ERR_UNEXPECTEDSYM
    {122, "Wrong function arguments!"},                                                // ERR_FUNCARGS
    {123, "No loop to break out of!"},                                                 // ERR_NOLOOP
    {124, "Token expected!"},                                                          // ERR_TOKENEXPECTED
    {125, "Opening bracket expected!"},                                                // ERR_BRACKETOPEN
    {126, "Closing bracket expected!"},                                                // ERR_BRACKETCLOSE
    {127, "Opening brace expected!"},                                                  // ERR_BRACEOPEN
    {128, "Closing brace expected!"},                                                  // ERR_BRACECLOSE
    {129, "Opening square bracket expected!"},                                         // ERR_SQBRACKETOPEN
    {130, "Closing square bracket expected!"},                                         // ERR_SQBRACKETCLOSE
    {131, "Comma expected!"},                                                          // ERR_NOCOMMA
    {132, "Too many syntax levels!"},                                                  // ERR_SYNTAXLEVELS
    {133, "While condition is too complex!"},                                          // ERR_COMPLEXWHILE
    {134, "Character expected!"},                                                      // ERR_NOCHAR
    {135, "Character constant is too long!"},                                          // ERR_CHRCSTLEN
    {136, "Character constant is empty!"},                                             // ERR_CHRCSTEMPTY
    {137, "Decimal point is not allowed in hexadecimal numbers!"},                     // ERR_HEXPOINT
    {138, "Numbers cannot be concatenated!"},                                          // ERR_NUMCONCAT
    {139, "Too many local variables!"},                                                // ERR_MAXLOCALS
    {140, "Too many upvalues!"},                                                       // ERR_MAXUPVALS
    {141, "Too many parameters!"},                                                     // ERR_MAXPARAMS
    {142, "Too many items in constructor!"},                                           // ERR_CONITEMS
    {143, "Too many lines!"},                                                          // ERR_MAXLINES
    {144, "Expression is too complex!"},                                               // ERR_COMPLEXEXPR
    {145, "Control structure is too long!"},                                           // ERR_CTRLSTRUCT
    {146, "Colon expected!"},                                                          // ERR_NOCOLON
    {147, "Case value must be a constant!"},                                           // ERR_CASECST
    {148, "Switch without EndSwitch!"},                                                // ERR_SWCHWOENDSWCH
    {149, "EndSwitch without Switch!"},                                                // ERR_ENDSWCHWOSWCH
    {150, "Block without EndBlock!"},                                                  // ERR_BLKWOENDBLK
    {151, "EndBlock without Block!"},                                                  // ERR_ENDBLKWOBLK
    {152, "Attempt to compare a number with a string!"},                               // ERR_NUMSTRCMP
    {153, "Wrong data types for concatenation!"},                                      // ERR_CONCAT
    {154, "Table %s not found!"},                                                      // ERR_TABLEDECLA
    {155, "Function %s not found!"},                                                   // ERR_FUNCDECLA
    {156, "Internal limit reached! Error code %s."},                                   // ERR_INTERNAL1
    {157, "Stack overflow!"},                                                          // ERR_STACK
    {158, "Not enough memory for the code!"},                                          // ERR_MEMCODE
    {159, "Not enough memory for the constants!"},                                     // ERR_MEMCST
    {160, "Loading applet %s"},                                                        // MSG_LOADINGAPPLET
    {161, "Opening script %s"},                                                        // MSG_OPENINGSCRIPT
    {162, "Loading animation %s"},                                                     // MSG_LOADINGANIM
    {163, "Loading sprite %s"},                                                        // MSG_LOADINGSPRITE
    {164, "Loading sample %s"},                                                        // MSG_LOADINGSAMPLE
    {165, "Loading music %s"},                                                         // MSG_LOADINGMUSIC
    {166, "Loading video %s"},                                                         // MSG_LOADINGVIDEO
    {167, "skipped"},                                                                  // MSG_SKIPPED
    {168, "Loading font %s"},                                                          // MSG_LOADINGFONT
    {169, "Number expected in argument %d!"},                                          // ERR_NUMEXPECTED
    {170, "String expected in argument %d!"},                                          // ERR_STREXPECTED
    {171, "Table expected in argument %d!"},                                           // ERR_TABEXPECTED
    {172, "File was opened in read-only mode!"},                                       // ERR_READONLY
    {173, "File was opened in write-only mode!"},                                      // ERR_WRITEONLY
    {174, "Cannot delete file!"},                                                      // ERR_DELETEFILE
    {175, "Cannot examine %s!"},                                                       // ERR_EXAMINE
    {176, "Cannot rename file!"},                                                      // ERR_RENAME
    {177, "Specified offset is out of range!"},                                        // ERR_MEMRANGE
    {178, "This command cannot be used when SelectMask() is active!"},                 // ERR_SELECTMASK
    {179, "Attempt to modify the active BGPic!"},                                      // ERR_MODIFYABG
    {180, "Attempt to modify the active brush!"},                                      // ERR_MODIFYABR
    {181, "Jumps into functions are not allowed!"},                                    // ERR_FUNCJMP
    {182, "Reserved word!"},                                                           // ERR_REVDWORD
    {183, "Could not lock bitmap!"},                                                   // ERR_LOCKBMAP
    {184, "This function cannot be used on a palette screen!"},                        // ERR_PALSCREEN
    {185, "Negative coordinates are not allowed here!"},                               // ERR_NEGCOORDS
    {186, "Specified layer is not an anim layer!"},                                    // ERR_NOANMLAYER
    {187, "Brush size does not match specified arguments!"},                           // ERR_BRUSHSIZE
    {188, "EndWith without With!"},                                                    // ERR_ENDWITHWOWITH
    {189, "With without EndWith!"},                                                    // ERR_WITHWOENDWITH
    {190, "Table field %s was not initialized!"},                                      // ERR_FIELDINIT
    {191, "Labels are not allowed inside the main block!"},                            // ERR_LABMAINBLK
    {192, "Layer name was already assigned!"},                                         // ERR_NAMEUSED
    {193, "Layers must be turned off when using this function!"},                      // ERR_LAYERSOFF
    {194, "File"},                                                                     // MSG_FILE
    {195, "Layers cannot be turned on/off while off-screen rendering is active!"},     // ERR_LAYERSON
    {196, "No loop to continue!"},                                                     // ERR_NOLOOPCONT
    {197, "Loop level is out of range!"},                                              // ERR_LOOPRANGE
    {198, "Integer expected!"},                                                        // ERR_INTEXPECTED
    {199, "This command cannot be used when SelectAlphaChannel() is active!"},     // ERR_SELECTALPHACHANNEL
    {200, "Specified pixel is out of range!"},                                     // ERR_PIXELRANGE
    {201, "Picture format does not support an alpha channel!"},                    // ERR_DATATYPEALPHA
    {202, "Image \"%s\" does not have an alpha channel!"},                         // ERR_NOALPHA
    {203, "Pixel format is not supported!"},                                       // ERR_PIXELFORMAT
    {204, "Brush does not have a mask!"},                                          // ERR_NOMASKBRUSH
    {205, "Forever without Repeat!"},                                              // ERR_FOREVERWOREPEAT
    {206, "Could not find brush %d!"},                                             // ERR_FINDBRUSH
    {207, "Could not find text object %d!"},                                       // ERR_FINDTEXTOBJECT
    {208, "Could not find anim %d!"},                                              // ERR_FINDANIM
    {209, "Could not find BGPic %d!"},                                             // ERR_FINDBGPIC
    {210, "Could not find sample %d!"},                                            // ERR_FINDSAMPLE
    {211, "Could not find file handle %d!"},                                       // ERR_FINDFILE
    {212, "Could not find memory block %d!"},                                      // ERR_FINDMEMBLK
    {213, "Could not find timer %d!"},                                             // ERR_FINDTIMER
    {214, "Could not find move queue %d!"},                                        // ERR_FINDMOVE
    {215, "String or number expected in argument %d!"},                            // ERR_STRORNUM
    {216, "Invalid percent format in argument %d!"},                               // ERR_PERCENTFORMAT
    {217, "OK|Cancel"},                                                            // MSG_OKCANCEL
    {218, "Function expected in argument %d!"},                                    // ERR_FUNCEXPECTED
    {219, "Unmatched parentheses!"},                                               // ERR_UNMPARENTHESES
    {220, "This operator cannot be used here!"},                                   // ERR_WRONGOPCST
    {221, "Could not find button %d!"},                                            // ERR_FINDBUTTON
    {222, "Number expected in table argument \"%s\"!"},                            // ERR_NUMTABLEARG
    {223, "Callback function was expected to return a number!"},                   // ERR_NUMCALLBACK
    {224, "Buttons can only be used on displays and BGPics!"},                     // ERR_BGPICBUTTON
    {225, "Wrong hexadecimal value!"},                                             // ERR_WRONGHEX
    {226, "Too many arguments for this function!"},                                // ERR_TOOMANYARGS
    {227, "Could not find interval function %d!"},                                 // ERR_FINDINTERVAL
    {228, "Could not find timeout function %d!"},                                  // ERR_FINDTIMEOUT
    {229, "Cannot load sound!"},                                                   // ERR_LOADSOUND
    {230, "String expected!"},                                                     // ERR_STRINGEXPECTED
    {231, "Unexpected end of file!"},                                              // ERR_UNEXPECTEDEOF
    {232, "Virtual machine data type mismatch!"},                                  // ERR_VMMISMATCH
    {233, "Bad integer in bytecode!"},                                             // ERR_BADINTEGER
    {234, "Bad upvalues in bytecode!"},                                            // ERR_BADUPVALUES
    {235, "Bad constant type in bytecode!"},                                       // ERR_BADCONSTANT
    {236, "Bad bytecode!"},                                                        // ERR_BADBYTECODE
    {237, "Bad signature in bytecode!"},                                           // ERR_BADSIGNATURE
    {238, "Unknown number format in bytecode!"},                                   // ERR_UNKNUMFMT
    {239, "Invalid key for next table item!"},                                     // ERR_INVNEXTKEY
    {240, "Table overflow!"},                                                      // ERR_TABLEOVERFLOW
    {241, "Table index is NaN!"},                                                  // ERR_TABLEINDEX
    {242, "This applet requires at least Quarvelle %s!"},                          // ERR_APPLETVERSION
    {243, "Unknown section in applet!"},                                           // ERR_UNKNOWNSEC
    {244, "%s is no Quarvelle applet!"},                                           // ERR_NOAPPLET
    {245, "Compilation is not possible with QuarvellePlayer!"},                    // ERR_PLAYERCOMP
    {246, "File %s does not exist!"},                                              // ERR_FILEEXIST
    {247, "Wrong magic key!"},                                                     // ERR_MAGICKEY
    {248, "Could not find clip region %d!"},                                       // ERR_FINDCLIPREGION
    {249, "This function has been removed!"},                                      // ERR_FUNCREMOVED
    {250, "Specified coordinates are out of range!"},                              // ERR_COORDSRANGE
    {251, "Width/height values must be greater than 0!"},                          // ERR_BADDIMENSIONS
    {252, "Could not find sprite %d!"},                                            // ERR_FINDSPRITE
    {253, "Sprite %d is not on screen!"},                                          // ERR_SPRITEONSCREEN
    {254, "Unknown preprocessor command!"},                                        // ERR_PREPROCSYM
    {255, "Unknown tag %s!"},                                                      // ERR_UNKNOWNTAG
    {256, "Mask and alpha channel are mutually exclusive!"},                       // ERR_MASKNALPHA
    {257, "Please remove all sprites first!"},                                     // ERR_NOSPRITES
    {258, "Clip region does not fit into the output!"},                            // ERR_WRONGCLIPREG
    {259, "No clip region is active!"},                                            // ERR_NOCLIPREG
    {260, "Cannot modify a sprite that is on screen!"},                            // ERR_MODIFYSPRITE
    {261, "Cannot modify a linked sprite!"},                                       // ERR_MODIFYSPRITE2
    {262, "Please end double buffering first!"},                                   // ERR_ENDDOUBLEBUFFER
    {263, "Double buffering cannot be used with transparent displays!"},           // ERR_DBTRANSWIN
    {264, "Could not find music %d!"},                                             // ERR_FINDMUSIC
    {265, "Music is not playing!"},                                                // ERR_MUSNOTPLYNG
    {266, "Specified seek position is out of range!"},                             // ERR_SEEKRANGE
    {267, "Music modules cannot be mixed!"},                                       // ERR_MIXMUSMOD
    {268, "Unknown music format!"},                                                // ERR_UNKNOWNMUSFMT
    {269, "This music format is not supported here!"},                             // ERR_MUSFMTSUPPORT
    {270, "Table or Nil expected!"},                                               // ERR_TABLEORNIL
    {271, "Cannot change a protected metatable!"},                                 // ERR_PROTMETATABLE
    {272, "Cannot start task!"},                                                   // ERR_ADDTASK
    {273, "Error setting up task!"},                                               // ERR_TASKSETUP
    {274, "Read position is out of range!"},                                       // ERR_READRANGE
    {275, "Wrong backfill configuration!"},                                        // ERR_BACKFILL
    {276, "Double buffering mode is not currently active!"},                       // ERR_NODOUBLEBUFFER
    {277, "String is too short!"},                                                 // ERR_STRTOOSHORT
    {278, "Image is not in the cache!"},                                           // ERR_CACHEERROR
    {279, "String expected in table argument \"%s\"!"},                            // ERR_STRTABLEARG
    {280, "In function"},                                                          // MSG_INFUNCTION
    {281, "Error in applet!"},                                                     // ERR_APPLET
    {282, "%s is not a directory!"},                                               // ERR_NOTADIR
    {283, "Text format tag after square bracket not recognized!"},                 // ERR_UNKTEXTFMT
    {284, "Syntax error in text format specification!"},                           // ERR_TEXTSYNTAX
    {285, "Not enough arguments to this text format tag!"},                        // ERR_TEXTARG
    {286, "Opening file %s"},                                                      // MSG_OPENINGFILE
    {287, "Cannot open the default font!"},                                        // ERR_DEFFONT
    {288, "Please select desired display mode!"},                                  // MSG_SELECTDISPLAYMODE
    {289, "This font type does not support anti-aliased output!"},                 // ERR_ANTIALIAS
    {290, "Could not create message port!"},                                       // ERR_CREATEPORT
    {291, "Message port server is not running!"},                                  // ERR_NOREXX
    {292, "Error in message port command!"},                                       // ERR_REXXERR
    {293, "Callback function was expected to return a string!"},                   // ERR_STRCALLBACK
    {294, "Message port is not available!"},                                       // ERR_PORTNOTAVAIL
    {295, "Bad IFF 8SVX sound file!"},                                             // ERR_BAD8SVX
    {296, "Compression format is not supported!"},                                 // ERR_CMPUNSUPPORTED
    {297, "Bad RIFF WAVE sound file!"},                                            // ERR_BADWAVE
    {298, "This music is not in pause state!"},                                    // ERR_MUSNOTPAUSED
    {299, "Unknown executable type!"},                                             // ERR_EXETYPE
    {300, "Cannot open audio device!"},                                            // ERR_OPENAUDIO
    {301, "Error saving picture!"},                                                // ERR_DATATYPESAVE
    {302, "Picture format does not support saving!"},                              // ERR_DATATYPESAVE2
    {303, "Error loading animation frame!"},                                       // ERR_LOADFRAME
    {304, "This function cannot be used with layers enabled!"},                    // ERR_LAYERSUPPORT2
    {305, "Short If statements cannot span several lines!"},                       // ERR_SHORTIF
    {306, "Operating system is too old!"},                                         // ERR_SYSTOOOLD
    {307, "Cancel"},                                                               // MSG_CANCEL
    {308, "Key not found!"},                                                       // ERR_KEYNOTFOUND
    {309, "Port \"%s\" could not be found!"},                                      // ERR_FINDPORT
    {310, "Value is too small!"},                                                  // ERR_TOOSMALL2
    {311, "Error saving PNG picture!"},                                            // ERR_SAVEPNG
    {312, "This functionality requires a newer system version!"},                  // ERR_NOTIGER
    {313, "Cannot load audio stream as a sample!"},                                // ERR_STREAMASSAMPLE
    {314, "Error setting up audio converter!"},                                    // ERR_AUDIOCONVERTER
    {315, "Error installing audio render callback!"},                              // ERR_RENDERCALLBACK
    {316, "Cannot set file attributes!"},                                          // ERR_SETFILEATTR
    {317, "Cannot set file date!"},                                                // ERR_SETFILEDATE
    {318, "Cannot set file comment!"},                                             // ERR_SETFILECOMMENT
    {319, "Invalid date format specification!"},                                   // ERR_INVALIDDATE
    {320, "Error locking %s!"},                                                    // ERR_LOCK2
    {321, "Error setting up thread!"},                                             // ERR_THREAD
    {322, "This feature is currently not supported on this platform!"},            // ERR_UNSUPPORTEDFEAT
    {323, "Could not allocate audio channel for this sound!"},                     // ERR_NOCHANNEL
    {324, "Cannot create event!"},                                                 // ERR_CREATEEVENT
    {325, "Error setting up audio notification!"},                                 // ERR_DSOUNDNOTIFY
    {326, "Error setting audio notification positions!"},                          // ERR_DSOUNDNOTIPOS
    {327, "Error starting audio playback!"},                                       // ERR_DSOUNDPLAY
    {328, "Error getting audio file properties!"},                                 // ERR_AFILEPROP
    {329, "Error initializing video playback engine!"},                            // ERR_DIRECTSHOW
    {330, "Cannot register window class!"},                                        // ERR_REGCLASS
    {331, "Error setting up timer function!"},                                     // ERR_TIMER
    {332, "Error allocating semaphore object!"},                                   // ERR_SEMAPHORE
    {333, "Quarvelle currently only supports 8 or 16 bit sounds!"},                // ERR_8OR16BITONLY
    {334, "Display is minimized!"},                                                // ERR_DISPMINIMIZED
    {335, "Cannot install system hotkey handler!"},                                // ERR_COMMODITY
    {336, "Cannot create message port!"},                                          // ERR_MSGPORT
    {337, "Error converting text to Unicode!"},                                    // ERR_TEXTCONVERT
    {338, "Yes"},                                                                  // MSG_YES
    {339, "No"},                                                                   // MSG_NO
    {340, "Error drawing text!"},                                                  // ERR_ATSUI
    {341, "Syntax error in link file!"},                                           // ERR_LFSYNTAX
    {342, "Compression error: input/output failure!"},                             // ERR_ZLIBIO
    {343, "Compression error: inconsistent stream!"},                              // ERR_ZLIBSTREAM
    {344, "Compression error: incompatible library version!"},                     // ERR_ZLIBVERSION
    {345, "Compression error: data is corrupt!"},                                  // ERR_ZLIBDATA
    {346, "Unknown packed file format!"},                                          // ERR_PAKFORMAT
    {347, "Specified layer is not a text layer!"},                                 // ERR_NOTXTLAYER
    {348, "Autoscale cannot be used together with DisplayDesktop!"},               // ERR_DDAUTOSCALE
    {349, "Layers cannot be disabled when the layer scaling engine is used!"},     // ERR_NODISLAYERS
    {350, "Cannot modify object while it is locked!"},                             // ERR_LOCKEDOBJ
    {351, "Error writing JPEG image!"},                                            // ERR_WRITEJPEG
    {352, "Video recording cannot be used together with DisplayDesktop!"},         // ERR_DDRECVIDEO
    {353, "This command cannot be used while in video recording mode!"},           // ERR_WRONGCMDRECVIDEO
    {354, "Could not find directory %d!"},                                         // ERR_FINDDIR
    {355, "Music is neither playing nor paused!"},                                 // ERR_MUSNOTPLYNG2
    {356, "Could not find pointer %d!"},                                           // ERR_FINDPOINTER
    {357, "Cannot create pointer image!"},                                         // ERR_POINTERIMG
    {358, "File does not contain a serialized function!"},                         // ERR_READFUNC
    {359, "Invalid Base64 encoding!"},                                             // ERR_BADBASE64
    {360, "Specified function is not a user function!"},                           // ERR_NOQVFUNC
    {361, "Sprite is not on screen!"},                                             // ERR_SPRITEONSCREEN2
    {362, "Could not find async draw object %d!"},                                 // ERR_FINDASYNCDRAW
    {363, "Cannot free the active pointer!"},                                      // ERR_FREECURPOINTER
    {364, "File does not contain a serialized table!"},                            // ERR_READTABLE
    {365, "Cannot switch layer mode while async draw is active!"},                 // ERR_LAYERSWITCH
    {366, "Cannot change video strategy now!"},                                    // ERR_VIDEOSTRATEGY
    {367, "Unknown video strategy!"},                                              // ERR_WRONGVSTRATEGY
    {368, "Could not find font!"},                                                 // ERR_FINDFONT
    {369, "Cannot link font!"},                                                    // ERR_LINKFONT
    {370, "Could not find font %d!"},                                              // ERR_FINDFONT2
    {371, "Font specification must not be a file!"},                               // ERR_FONTPATH
    {372, "And Action!"},                                                          // MSG_ANDACTION
    {373, "Font format is not supported!"},                                        // ERR_FONTFORMAT
    {374, "You cannot use coordinate constants here!"},                            // ERR_NOCOORDCST
    {375, "This function cannot be used with disk-based animations!"},             // ERR_ANIMDISK
    {376, "This command cannot be used when SelectAnim() is active!"},             // ERR_SELECTANIM
    {377, "Attempt to modify the active anim!"},                                   // ERR_MODIFYAANIM
    {378, "Could not find anim stream %d!"},                                       // ERR_FINDANIMSTREAM
    {379, "This functionality requires a newer operating system!"},                // ERR_NEEDMORPHOS2
    {380, "Alpha channel cannot be used in this screen mode!"},                    // ERR_SMODEALPHA
    {381, "Could not find display %d!"},                                           // ERR_FINDDISPLAY
    {382, "Cannot use the a single BGPic for multiple displays!"},                 // ERR_MULTIBGPIC
    {383, "Cannot free the active display!"},                                      // ERR_FREEADISPLAY
    {384, "Cannot use this function while display is closed!"},                    // ERR_CLOSEDDISPLAY
    {385, "Cannot add program icon!"},                                             // ERR_ADDAPPICON
    {386, "Screen size is not supported!"},                                        // ERR_SCREENSIZE
    {387, "All displays must have the same color depth!"},                         // ERR_DIFFDEPTH
    {388, "Cannot use multiple displays while in video recording mode!"},          // ERR_VIDRECMULTI
    {389, "Cannot use transparent displays while in video recording mode!"},       // ERR_VIDRECTRANS
    {390, "This functionality requires a newer operating system version!"},        // ERR_NEEDOS41
    {391, "Cannot create system image!"},                                          // ERR_SYSIMAGE
    {392, "Cannot create system button!"},                                         // ERR_SYSBUTTON
    {393, "Animation file \"%s\" is in an unknown/unsupported format!"},           // ERR_OPENANIM2
    {394, "Sound file \"%s\" is in an unknown/unsupported format!"},               // ERR_OPENSOUND2
    {395, "Image file \"%s\" is in an unknown/unsupported format!"},               // ERR_LOADPICTURE2
    {396, "Error allocating signal!"},                                             // ERR_SIGNAL
    {397, "Cannot add application window!"},                                       // ERR_ADDAPPWIN
    {398, "Clipboard contains data in an unsupported format!"},                    // ERR_CLIPFORMAT
    {399, "Invalid order function for sorting!"},                                  // ERR_SORTFUNC
    {400, "Syntax error in configuration file!"},                                  // ERR_INISYNTAX
    {401, "Cannot open clipboard!"},                                               // ERR_CLIPOPEN
    {402, "Error"},                                                                // MSG_ERROR
    {403, "Cannot read from clipboard!"},                                          // ERR_CLIPREAD
    {404, "Cannot change size of a BGPic that is selected into a display!"},       // ERR_SCALEBGPIC
    {405, "You need to select the BGPic's display before modifying the BGPic!"},   // ERR_SELECTBGPIC
    {406, "Cannot write to clipboard!"},                                           // ERR_CLIPWRITE
    {407, "Cannot find layer \"%s\" in current BGPic!"},                           // ERR_FINDLAYER
    {408, "Invalid insert position specified!"},                                   // ERR_INVINSERT
    {409, "Specified layer already has an async draw object attached!"},           // ERR_ALREADYASYNC
    {410, "Opening font %s"},                                                      // MSG_OPENINGFONT
    {411, "Cannot remove layer while it is used by an async draw object!"},        // ERR_REMADLAYER
    {412, "Specified name is too long!"},                                          // ERR_NAMETOOLONG
    {413, "Group name was already assigned!"},                                     // ERR_GROUPNAMEUSED
    {414, "Cannot read from registry!"},                                           // ERR_REGISTRYREAD
    {415, "Cannot write to registry!"},                                            // ERR_REGISTRYWRITE
    {416, "Cannot modify the graphics of a BGPic associated with a display!"},     // ERR_SELECTBGPIC2
    {417, "Attempt to modify the BGPic currently selected as output device!"},     // ERR_MODIFYABGPIC
    {418, "Async draw object belongs to another display!"},                        // ERR_ADFWRONGDISP
    {419, "Cannot free display while async draw objects are attached!"},           // ERR_ADFFREEDISP
    {420, "Cannot create sprite link from sprite link!"},                          // ERR_SPRITELINK
    {421, "Specified sprites must have the same dimensions!"},                     // ERR_WRONGSPRITESIZE
    {422, "Cannot trim brush because it is fully transparent!"},                   // ERR_TRANSBRUSH
    {423, "Error initializing input devices!"},                                    // ERR_DINPUT
    {424, "Cannot acquire joystick!"},                                             // ERR_JOYSTICK
    {425, "Error initializing freetype2!"},                                        // ERR_FT2
    {426, "Specified image does not match required icon dimensions (%s)!"},        // ERR_ICONDIMS
    {427, "This operation is not supported by the specified brush type!"},         // ERR_BRUSHTYPE
    {428, "Transformed vector brushes cannot be inserted as layers!"},             // ERR_TFVBRUSH
    {429, "This operation is not supported by the specified BGPic type!"},         // ERR_BGPICTYPE
    {430, "Cannot convert a transformed vector brush into a BGPic!"},              // ERR_TFVBRUSHBGPIC
    {431, "Cannot convert a transformed vector BGPic into a brush!"},              // ERR_TFVBGPICBRUSH
    {432, "Could not find path %d!"},                                              // ERR_FINDPATH
    {433, "Cannot draw empty path!"},                                              // ERR_EMPTYPATH
    {434, "You must use the inbuilt font engine for vector text!"},                // ERR_VFONTTYPE
    {435, "Error setting up vector font!"},                                        // ERR_VFONT
    {436, "Cannot create shortcut!"},                                              // ERR_CREATESHORTCUT
    {437, "Access denied!"},                                                       // ERR_NOACCESS
    {438, "This functionality is not available on this platform!"},                // ERR_BADPLATFORM
    {439, "This plugin requires at least Quarvelle %s!"},                          // ERR_NEWQVPLUGIN
    {440, "Plugin version is not supported!"},                                     // ERR_PLUGINVER
    {441, "Plugin was built for another architecture!"},                           // ERR_PLUGINARCH
    {442, "Error loading image %s!"},                                              // ERR_IMAGEERROR
    {443, "Cannot render layer because it is attached to async draw object!"},     // ERR_RENDERADLAYER
    {444, "No joystick found at specified game port!"},                            // ERR_NOJOYATPORT
    {445, "Could not find connection %d!"},                                        // ERR_FINDCLIENT
    {446, "The following network error occurred:\n%s"},                            // ERR_SOCKET
    {447, "Could not initialize base socket interface!"},                          // ERR_OPENSOCKET
    {448, "Could not find server %d!"},                                            // ERR_FINDSERVER
    {449, "Cannot set socket option!"},                                            // ERR_SOCKOPT
    {450, "Cannot obtain peer name!"},                                             // ERR_PEERNAME
    {451, "Error obtaining host name!"},                                           // ERR_HOSTNAME
    {452, "Unknown protocol in URL!"},                                             // ERR_UNKPROTOCOL
    {453, "Invalid URL specified!"},                                               // ERR_BADURL
    {454, "HTTP error %d occurred!"},                                              // ERR_HTTPERROR
    {455, "Unsupported HTTP transfer mode!"},                                      // ERR_HTTPTE
    {456, "An error occurred during data send!"},                                  // ERR_SENDDATA
    {457, "FTP error %d occurred!"},                                               // ERR_FTPERROR
    {458, "Receive timeout reached!"},                                             // ERR_RECVTIMEOUT
    {459, "Remote server has closed the connection!"},                             // ERR_RECVCLOSED
    {460, "Unknown error while receiving data!"},                                  // ERR_RECVUNKNOWN
    {461, "File %s not found on this server!"},                                    // ERR_FILENOTFOUND
    {462, "Access denied for specified user/password!"},                           // ERR_FTPAUTH
    {463, "No permission to upload file to %s!"},                                  // ERR_UPLOADFORBIDDEN
    {464, "Cannot obtain socket name!"},                                           // ERR_SOCKNAME
    {465, "Could not find UDP object %d!"},                                        // ERR_FINDUDPOBJECT
    {466, "Invalid IP address!"},                                                  // ERR_BADIP
    {467, "Cannot open X11 display!"},                                             // ERR_XDISPLAY
    {468, "Cannot create graphics context!"},                                      // ERR_CREATEGC
    {469, "Cannot create pipe!"},                                                  // ERR_PIPE
    {470, "Error initializing GTK!"},                                              // ERR_GTK
    {471, "This functionality requires a compositing window manager!"},            // ERR_NEEDCOMPOSITE
    {472, "No ARGB visual available!"},                                            // ERR_NOARGBVISUAL
    {473, "XFixes extension is not available!"},                                   // ERR_XFIXES
    {474, "Xcursor extension is not available!"},                                  // ERR_XCURSOR
    {475, "Error opening ALSA PCM device!"},                                       // ERR_ALSAPCM
    {476, "Cannot set environment variable!"},                                     // ERR_SETENV
    {477, "Cannot unset environment variable!"},                                   // ERR_UNSETENV
    {478, "Video mode extension is not available!"},                               // ERR_XF86VIDMODEEXT
    {479, "No display modes found!"},                                              // ERR_NODISPMODES
    {480, "Filter \"%s\" not recognized!"},                                        // ERR_UNKNOWNFILTER
    {481, "Missing filter name in table field %s!"},                               // ERR_NOFILTERNAME
    {482, "Subtable expected in table \"%s\"!"},                                   // ERR_TABEXPECTED2
    {483, "Specified sample value is out of range!"},                              // ERR_SMPRANGE
    {484, "Table does not contain enough pixels for specified size!"},             // ERR_NOTENOUGHPIXELS
    {485, "Could not find video %d!"},                                             // ERR_FINDVIDEO
    {486, "File \"%s\" not recognized as a video stream!"},                        // ERR_LOADVIDEO
    {487, "Cannot pause video because it is not playing!"},                        // ERR_VIDNOTPLAYING
    {488, "Cannot resume video because it is not paused!"},                        // ERR_VIDNOTPAUSED
    {489, "Error obtaining colorspace!"},                                          // ERR_COLORSPACE
    {490, "Error initializing video framework!"},                                  // ERR_QUICKTIME
    {491, "Cannot free display while a video is attached to it!"},                 // ERR_VIDATTACHED
    {492, "Cannot grab frame while video is playing or paused!"},                  // ERR_FGRABVIDSTATE
    {493, "Specified video frame is out of range!"},                               // ERR_VIDEOFRAME
    {494, "Videos cannot be played on top of transparent BGPics!"},                // ERR_VIDEOTRANS
    {495, "Error loading plugin \"%s\"!"},                                         // ERR_LOADPLUGIN
    {496, "Vector graphics plugin required!"},                                     // ERR_VECGFXPLUGIN
    {497, "Invalid capture index!"},                                               // ERR_INVCAPIDX
    {498, "Invalid pattern capture!"},                                             // ERR_INVPATCAP
    {499, "Malformed pattern! (ends with \"%%\")"},                                // ERR_MALFORMPAT1
    {500, "Malformed pattern! (missing \"]\")"},                                   // ERR_MALFORMPAT2
    {501, "Unbalanced pattern!"},                                                  // ERR_UNBALANCEDPAT
    {502, "Too many captures!"},                                                   // ERR_TOOMANYCAPTURES
    {503, "Missing \"[\" after \"%%f\" in pattern!"},                              // ERR_MISSINGOPBRACK
    {504, "Unfinished capture!"},                                                  // ERR_UNFINISHEDCAPTURE
    {505, "Cannot transform this image!"},                                         // ERR_TFIMAGE
    {506, "Error drawing path!"},                                                  // ERR_DRAWPATH
    {507, "This functionality is not available on mobile devices!"},               // ERR_MOBILE
    {508, "DisplayDesktop is not available on mobile devices!"},                   // ERR_DDMOBILE
    {509, "Multiple displays are not available on mobile devices!"},               // ERR_MULDISMOBILE
    {510, "Transparent BGPics are not available on mobile devices!"},              // ERR_TRANSBGMOBILE
    {511, "Cannot modify a sample that is currently playing!"},                    // ERR_MODIFYPSMP
    {512, "Callback function was expected to return a table!"},                    // ERR_TABCALLBACK
    {513, "Callback function returned an invalid value!"},                         // ERR_BADCALLBACKRET
    {514, "This command must not be called from a callback function!"},            // ERR_NOCALLBACK
    {515, "Specified pitch value is too low!"},                                    // ERR_LOWFREQ
    {516, "Could not find layer data!"},                                           // ERR_FINDLAYERDATA
    {517, "Patterns can only be used with directories!"},                          // ERR_NODIRPATTERN
    {518, "Source file format does not support seeking!"},                         // ERR_SEEKFORMAT
    {519, "Plugin type not recognized! (%s)"},                                     // ERR_PLUGINTYPE
    {520, "This command must only be called while in a music callback!"},          // ERR_NOMUSICCB
    {521, "You have to install a \"FillMusicBuffer\" event handler first!"},       // ERR_NOFMBHANDLER
    {522, "Unknown image format specified!"},                                      // ERR_UNKNOWNIMGOUT
    {523, "Error saving image!"},                                                  // ERR_SAVEIMAGE
    {524, "Unknown anim format specified!"},                                       // ERR_UNKNOWNANMOUT
    {525, "Error saving anim!"},                                                   // ERR_SAVEANIM
    {526, "Unknown sample format specified!"},                                     // ERR_UNKNOWNSMPOUT
    {527, "Error saving sample!"},                                                 // ERR_SAVESAMPLE
    {528, "Userdata expected in argument %d!"},                                    // ERR_UDEXPECTED
    {529, "Assertion failed!"},                                                    // ERR_ASSERTFAILED
    {530, "This program requires %s!"},                                            // ERR_REQUIREPLUGIN
    {531, "Absolute path expected!"},                                              // ERR_NOABSPATH
    {532, "Object data \"%s\" not found!"},                                        // ERR_FINDOBJECTDATA
    {533, "Hardware brushes cannot be used here!"},                                // ERR_QVBRUSH
    {534, "This functionality is currently not supported for hardware brushes!"},  // ERR_QVBRUSHFUNC
    {535, "Format saver does not support alpha channel !"},                        // ERR_SAVERALPHA
    {536, "Video is paused. Use ResumeVideo() to resume playback!"},               // ERR_VIDPAUSED
    {537, "Video is already playing!"},                                            // ERR_VIDPLAYING
    {538, "Invalid percent format in table field \"%s\"!"},                        // ERR_PERCENTFORMATSTR
    {539, "Screen pixel format is not supported!"},                                // ERR_SCRPIXFMT
    {540, "Cannot free display before attached satellites have been detached!"},   // ERR_SATFREEDISP
    {541, "Cannot create icon!"},                                                  // ERR_CREATEICON
    {542, "Cannot read shortcut!"},                                                // ERR_GETSHORTCUT
    {543, "Unknown MIME type!"},                                                   // ERR_UNKNOWNMIMETYPE
    {544, "No viewer installed for this MIME type!"},                              // ERR_NOMIMEVIEWER
    {545, "Error calling Java!"},                                                  // ERR_JAVA
    {546, "Could not find activity!"},                                             // ERR_FINDACTIVITY
    {547, "Cannot call this command while in BeginRefresh() mode!"},               // ERR_BEGINREFRESH
    {548, "Video layers cannot be used together with double buffering!"},          // ERR_DBVIDEOLAYER
    {549, "This functionality is not supported for video layers!"},                // ERR_VIDEOLAYER
    // ERR_VIDEOLAYERDRV
    {550, "Video layers are only supported by Quarvelle's platform independent video renderer!"},
    {551, "Specified layer type does not support this functionality!"},                // ERR_BADLAYERTYPE
    {552, "Video is already stopped!"},                                                // ERR_VIDSTOPPED
    {553, "Use functions from layers library to change attributes of video layers!"},  // ERR_VIDLAYERFUNC
    {554, "Cannot set adapter!"},                                                      // ERR_SETADAPTER
    {555, "This functionality is not supported by the display adapter!"},     // ERR_DISPLAYADAPTERSUPPORT
    {556, "Cannot load plugin: %s"},                                          // ERR_DLOPEN
    {557, "Error loading plugin symbol: %s"},                                 // ERR_PLUGINSYMBOL
    {558, "Error allocating bitmap!"},                                        // ERR_BITMAP
    {559, "Cannot use this function while satellites are attached!"},         // ERR_SATELLITE
    {560, "Error reading pixels from hardware bitmap!"},                      // ERR_READVIDEOPIXELS
    {561, "Cannot free display while hardware double buffering is active!"},  // ERR_QVDBFREEDISP
    {562, "Cannot allocate hardware bitmap while display has not been realized!"},  // ERR_QVBMCLOSEDISP
    {563, "Hardware brush is incompatible with the current display!"},              // ERR_INCOMPATBRUSH
    {564, "Cannot add system event!"},                                              // ERR_ADDSYSEVENT
    {565, "Could not seek file!"},                                                  // ERR_SEEKFILE
    {566, "Error closing file handle!"},                                            // ERR_CLOSEFILE
    {567, "Cannot find plugin %s!"},                                                // ERR_FINDPLUGIN
    {568, "Plugin %s is already loaded!"},                                          // ERR_PLUGINDOUBLET
    {569, "Error in application!"},                                                 // ERR_APPLICATION
    {570, "This functionality requires an application!"},                           // ERR_NEEDAPPLICATION
    {571, "Could not find application!"},                                           // ERR_FINDAPPLICATION
    {572, "Cannot send message to application!"},                                   // ERR_SENDMESSAGE
    {573, "Could not find menu %d!"},                                               // ERR_FINDMENU
    {574, "Menu tree definition is too complex!"},                                  // ERR_MENUCOMPLEXITY
    {575, "Cannot create menu!"},                                                   // ERR_CREATEMENU
    {576, "Cannot obtain visual information!"},                                     // ERR_VISUALINFO
    {577, "Cannot set menu!"},                                                      // ERR_SETMENU
    {578, "Cannot free menu while it is still attached to a display!"},             // ERR_MENUATTACHED
    {579, "Cannot find menu item %s!"},                                             // ERR_FINDMENUITEM
    {580, "Display does not have a menu!"},                                         // ERR_NOMENU
    {581, "Empty menu trees are not allowed!"},                                     // ERR_EMPTYMENUTREE
    {582, "Tag expected!"},                                                         // ERR_TAGEXPECTED
    {583, "Cannot use this function while display is in full screen mode!"},        // ERR_FULLSCREEN
    {584, "Cannot create dock icon!"},                                              // ERR_CREATEDOCKY
    {585, "Cannot update icon!"},                                                   // ERR_UPDATEICON
    {586, "Menu is already in use!"},                                               // ERR_DOUBLEMENU
    {587, "Error in context menu!"},                                                // ERR_CONTEXTMENU
    {588, "Vector brushes cannot be used here!"},                                   // ERR_VECTORBRUSH
    {589, "Application does not expose a context menu!"},                           // ERR_NOCONTEXTMENU
    {590, "Invalid keyboard shortcut!"},                                            // ERR_ACCELERATOR
    {591, "Could not find monitor!"},                                               // ERR_FINDMONITOR
    {592, "Monitor %d is already in fullscreen mode!"},                             // ERR_MONITORFULLSCREEN
    {593, "Specified monitor is out of range!"},                                    // ERR_MONITORRANGE
    {594, "Error obtaining monitor information!"},                                  // ERR_GETMONITORINFO
    {595, "Cannot change screen mode!"},                                            // ERR_SCREENMODE
    {596, "Compression is not supported!"},                                         // ERR_NOCOMPRESS
    {597, "Cannot grab screen!"},                                                   // ERR_GRABSCREEN
    {598, "Error allocating audio channel!"},                                       // ERR_ALLOCCHANNEL
    {599, "Syntax error in tag format!"},                                           // ERR_REQUIRETAGFMT
    {600, "Error allocating alpha channel!"},                                       // ERR_ALLOCALPHA
    {601, "Error allocating mask!"},                                                // ERR_ALLOCMASK
    // ERR_OLDAPPLET
    {602, "This functionality is only available to applets compiled by Quarvelle %s or higher!"},
    {603, "Music is paused. Use ResumeMusic() to resume playback!"},              // ERR_MUSPAUSED
    {604, "Music is already playing!"},                                           // ERR_MUSPLAYING
    {605, "Invalid parameter for console argument!"},                             // ERR_CONSOLEARG
    {606, "Error determining file size!"},                                        // ERR_FILESIZE
    {607, "Cannot get information about %s!"},                                    // ERR_STAT
    {608, "This server requires user authentification!"},                         // ERR_REQAUTH
    {609, "Table field \"%s\" must be specified!"},                               // ERR_MISSINGFIELD
    {610, "Image \"%s\" does not have a transparent pen!"},                       // ERR_NOTRANSPARENCY
    {611, "Legacy tracker modules are not supported!"},                           // ERR_LEGACYPTMOD
    {612, "Specified audio channel is out of range!"},                            // ERR_CHANNELRANGE
    {613, "Unknown file format!"},                                                // ERR_FILEFORMAT
    {614, "Cannot link plugin!"},                                                 // ERR_LINKPLUGIN
    {615, "Cannot execute program!"},                                             // ERR_EXECUTE
    {616, "(Reason: %s)"},                                                        // MSG_REASON
    {617, "Cannot open help document!"},                                          // ERR_AMIGAGUIDE
    {618, "Pattern too complex!"},                                                // ERR_COMPLEXPATTERN
    {619, "Invalid use of escape character in replacement string!"},              // ERR_ESCREPLACE
    {620, "Invalid replacement value!"},                                          // ERR_INVREPLACE
    {621, "Encoding not recognized!"},                                            // ERR_BADENCODING
    {622, "Invalid UTF-8 sequence encountered!"},                                 // ERR_INVALIDUTF8
    {623, "Strings have different encodings!"},                                   // ERR_DIFFENCODING
    {624, "Encoding was specified twice!"},                                       // ERR_DBLENCODING
    {625, "Invalid UTF-8 string in argument %d!"},                                // ERR_INVALIDUTF8ARG
    {626, "Error drawing string using Core Text!"},                               // ERR_CORETEXT
    {627, "A Core Foundation allocation error has occurred!"},                    // ERR_COREFOUNDATION
    {628, "Error grabbing frame from video stream!"},                             // ERR_FRAMEGRABBER
    {629, "Could not find selector!"},                                            // ERR_FINDSELECTOR
    {630, "Preprocessor command must be first!"},                                 // ERR_FIRSTPREPROC
    {631, "ElseIf after Else!"},                                                  // ERR_ELSEIFAFTERELSE
    {632, "Else used twice!"},                                                    // ERR_ELSETWICE
    {633, "Break is not allowed in this block!"},                                 // ERR_NOBLOCKBREAK
    {634, "FallThrough is not allowed here!"},                                    // ERR_NOFALLTHROUGH
    {635, "Table expected!"},                                                     // ERR_TABEXPECTED3
    {636, "Table needs to have at least one item!"},                              // ERR_EMPTYTABLE
    {637, "Cannot move file!"},                                                   // ERR_MOVEFILE
    {638, "Radio and toggle menu flags cannot be combined!"},                     // ERR_RADIOTOGGLEMENU
    {639, "Error initializing random number generator!"},                         // ERR_RANDOMIZE
    {640, "Error initializing video!"},                                           // ERR_VIDEOINIT
    {641, "Could not find icon %d!"},                                             // ERR_FINDICON
    {642, "Selected image parameters don't match normal image parameters!"},      // ERR_ICONPARMS
    {643, "Icon size used twice!"},                                               // ERR_ICONSIZE
    {644, "Error loading icon %s!"},                                              // ERR_LOADICON
    {645, "There can be only one standard icon size!"},                           // ERR_ICONSTANDARD
    {646, "Specified icon entry is out of range!"},                               // ERR_ICONENTRY
    {647, "Vector brushes must be the only icon entry!"},                         // ERR_ICONVECTOR
    {648, "Multiple displays are not supported here!"},                           // ERR_MULTIDISPLAYS
    {649, "Cannot create texture!"},                                              // ERR_TEXTURE
    {650, "Cannot create surface!"},                                              // ERR_SURFACE
    {651, "Cannot create renderer!"},                                             // ERR_RENDERER
    {652, "Could not find serial connection %d!"},                                // ERR_FINDSERIAL
    {653, "Error initializing serial interface!"},                                // ERR_INITSERIAL
    {654, "Error opening serial port %s!"},                                       // ERR_OPENSERIAL
    {655, "Serial I/O error!"},                                                   // ERR_SERIALIO
    {656, "Timeout while sending data!"},                                         // ERR_SENDTIMEOUT
    {657, "Unknown error while sending data!"},                                   // ERR_SENDUNKNOWN
    {658, "This functionality is not supported by the plugin!"},                  // ERR_PLUGINSUPPORT
    {659, "Cannot rewind directory!"},                                            // ERR_REWINDDIR
    {660, "Cannot monitor directory!"},                                           // ERR_MONITORDIR
    {661, "Error calling Java method!"},                                          // ERR_JAVAMETHOD
    {662, "Number expected!"},                                                    // ERR_NUMBEREXPECTED
    {663, "Select a file"},                                                       // MSG_SELECTFILE
    {664, "Select a directory"},                                                  // MSG_SELECTDIRECTORY
    {665, "Select a file to save"},                                               // MSG_SELECTSAVEFILE
    {666, "Select a font"},                                                       // MSG_SELECTFONT
    {667, "Select a color"},                                                      // MSG_SELECTCOLOR
    {668, "Please enter a text"},                                                 // MSG_ENTERTEXT
    {669, "Please choose an item"},                                               // MSG_CHOOSEITEM
    {670, "Select screen mode"},                                                  // MSG_SELECTSCREENMODE
    {671, "Monitor %d"},                                                          // MSG_MONITOR
    {672, "%d bit"},                                                              // MSG_BITS
    {673, "Width"},                                                               // MSG_WIDTH
    {674, "Height"},                                                              // MSG_HEIGHT
    {675, "Depth"},                                                               // MSG_DEPTH
    {676, "Refresh rate"},                                                        // MSG_REFRESHRATE
    {677, "Windowed"},                                                            // MSG_WINDOWED
    {678, "Full screen"},                                                         // MSG_FULLSCREEN
    {679, "Open"},                                                                // MSG_OPEN
    {680, "Save"},                                                                // MSG_SAVE
    {681, "Select"},                                                              // MSG_SELECT
    {682, "Choose"},                                                              // MSG_CHOOSE
    {683, "Name"},                                                                // MSG_NAME
    {684, "Size"},                                                                // MSG_SIZE
    {685, "Style"},                                                               // MSG_STYLE
    {686, "Preview"},                                                             // MSG_PREVIEW
    {687, "Red"},                                                                 // MSG_RED
    {688, "Green"},                                                               // MSG_GREEN
    {689, "Blue"},                                                                // MSG_BLUE
    {690, "Alpha"},                                                               // MSG_ALPHA
    {691, "All files"},                                                           // MSG_ALLFILES
    {692, "Picture files"},                                                       // MSG_PICTUREFILES
    {693, "Sound files"},                                                         // MSG_SOUNDFILES
    {694, "Animation files"},                                                     // MSG_ANIMFILES
    {695, "Video files"},                                                         // MSG_VIDEOFILES
    {696, "Applets"},                                                             // MSG_APPLETFILES
    {697, "Fonts"},                                                               // MSG_FONTFILES
    {698, "Loading icon %s"},                                                     // MSG_LOADINGICON
    {699, "Default"},                                                             // MSG_DEFAULT
    {700, "None"},                                                                // MSG_NONE
    {701, "Custom"},                                                              // MSG_CUSTOM
    {702, "Please wait..."},                                                      // MSG_PLEASEWAIT
    {703, "Cancelled"},                                                           // MSG_CANCELLED
    {704, "Services"},                                                            // MSG_SERVICES
    {705, "Hide %s"},                                                             // MSG_HIDEAPP
    {706, "Hide Others"},                                                         // MSG_HIDEOTHERS
    {707, "Show All"},                                                            // MSG_SHOWALL
    {708, "Quit %s"},                                                             // MSG_QUITAPP
    {709, "About %s"},                                                            // MSG_ABOUTAPP
    {710, "Preferences..."},                                                      // MSG_PREFERENCES
    {711, "View"},                                                                // MSG_MENUVIEW
    {712, "Edit"},                                                                // MSG_MENUEDIT
    {713, "Undo"},                                                                // MSG_UNDO
    {714, "Redo"},                                                                // MSG_REDO
    {715, "Cut"},                                                                 // MSG_CUT
    {716, "Copy"},                                                                // MSG_COPY
    {717, "Paste"},                                                               // MSG_PASTE
    {718, "Delete"},                                                              // MSG_DELETE
    {719, "Select All"},                                                          // MSG_SELECTALL
    {720, "Window"},                                                              // MSG_MENUWINDOW
    {721, "Minimize"},                                                            // MSG_MINIMIZE
    {722, "Zoom"},                                                                // MSG_ZOOM
    {723, "Bring All to Front"},                                                  // MSG_BRINGALLTOFRONT
    {724, "Enter Full Screen"},                                                   // MSG_ENTERFULLSCREEN
    {725, "Exit Full Screen"},                                                    // MSG_EXITFULLSCREEN
    {726, "Close Window"},                                                        // MSG_CLOSEWINDOW
    {727, "Help"},                                                                // MSG_MENUHELP
    {728, "Error report"},                                                        // MSG_ERRORREPORT
    {729, "Script"},                                                              // MSG_SCRIPT
    {730, "Applet"},                                                              // MSG_APPLET
    {731, "Line"},                                                                // MSG_LINE
    {732, "Function"},                                                            // MSG_FUNCTION
    {733, "Code"},                                                                // MSG_CODE
    {734, "Source"},                                                              // MSG_SOURCE
    {735, "Main chunk"},                                                          // MSG_MAINCHUNK
    {736, "anonymous function"},                                                  // MSG_ANONYMOUS
    {737, "Program stopped with error code %d."},                                 // MSG_STOPPEDWITHCODE
    {738, "Press Return to continue..."},                                         // MSG_PRESSRETURN
    {739, "Debug output"},                                                        // MSG_DEBUGOUTPUT
    {740, "Do you really want to quit?"},                                         // MSG_REALLYQUIT
    {741, "Quit program"},                                                        // MSG_QUITPROGRAM
    {742, "The program was stopped by the user."},                                // MSG_STOPPEDBYUSER
    {743, "Warning: %s"},                                                         // MSG_WARNINGTEXT
    {744, "Applet version: %s"},                                                  // MSG_APPLETVERSION
    {745, "Running on %s"},                                                       // MSG_RUNNINGON
    {746, "Error %d"},                                                            // MSG_ERRORCODE
    {747, "A multimedia application runtime"},                                    // MSG_TAGLINE
    {748, "Usage: %s [options] <applet> [arguments]"},                            // MSG_USAGE
    {749, "Options:"},                                                            // MSG_OPTIONS
    {750, "Arguments after the applet name are passed to the applet."},           // MSG_USERARGUMENTS
    {751, "Activating plugin %s"},                                                // MSG_ACTIVATINGPLUGIN
    {752, "Extracting plugin %s"},                                                // MSG_EXTRACTINGPLUGIN
    {753, "Scanning for plugins"},                                                // MSG_SCANNINGPLUGINS
    {754, "Unloading plugin %s"},                                                 // MSG_UNLOADINGPLUGIN
    {755, "Copying %s"},                                                          // MSG_COPYING
    {756, "Moving %s"},                                                           // MSG_MOVING
    {757, "Deleting %s"},                                                         // MSG_DELETING
    {758, "Unpacking %s"},                                                        // MSG_UNPACKING
    {759, "Packing %s"},                                                          // MSG_PACKING
    {760, "Downloading %s"},                                                      // MSG_DOWNLOADING
    {761, "Uploading %s"},                                                        // MSG_UPLOADING
    {762, "Connecting to %s"},                                                    // MSG_CONNECTING
    {763, "Waiting for data"},                                                    // MSG_WAITINGFORDATA
    {764, "Saving %s"},                                                           // MSG_SAVING
    {765, "Writing %s"},                                                          // MSG_WRITING
    {766, "Reading %s"},                                                          // MSG_READING
    {767, "Applying patch to %s"},                                                // MSG_PATCHING
    {768, "Loading pointer %s"},                                                  // MSG_LOADINGPOINTER
    {769, "Loading file %s"},                                                     // MSG_LOADINGFILE
    {770, "Connected to %s"},                                                     // MSG_CONNECTED
    {771, "Connection closed"},                                                   // MSG_CONNECTIONCLOSED
    {772, "Listening on port %d"},                                                // MSG_LISTENING
    {773, "Timeout"},                                                             // MSG_TIMEOUT
    {774, "Opening display"},                                                     // MSG_OPENINGDISPLAY
    {775, "Closing display"},                                                     // MSG_CLOSINGDISPLAY
    {776, "Switching to full screen"},                                            // MSG_TOFULLSCREEN
    {777, "Switching to windowed mode"},                                          // MSG_TOWINDOWED
    {778, "Preparing layers"},                                                    // MSG_PREPARINGLAYERS
    {779, "Display %d"},                                                          // MSG_DISPLAYNUMBER
    {780, "Untitled"},                                                            // MSG_UNTITLED
    {781, "Select Quarvelle applet to run"},                                      // MSG_SELECTAPPLET
    {782, "Playing"},                                                             // MSG_PLAYING
    {783, "Paused"},                                                              // MSG_PAUSED
    {784, "Stopped"},                                                             // MSG_STOPPED
    {785, "bytes"},                                                               // MSG_BYTES
    {786, "KB"},                                                                  // MSG_KILOBYTES
    {787, "MB"},                                                                  // MSG_MEGABYTES
    {788, "GB"},                                                                  // MSG_GIGABYTES
    {789, "seconds"},                                                             // MSG_SECONDS
    {790, "milliseconds"},                                                        // MSG_MILLISECONDS
    {791, "frames"},                                                              // MSG_FRAMES
    {792, "Full screen (best fit)|Windowed|Full screen (manual select)|Cancel"},  // MSG_DISPLAYMODEBUTTONS
    {793, "pixels"},                                                              // MSG_PIXELS
    {794, "Display options:"},                                                    // MSG_HELPDISPLAY
    {795, "Full screen options:"},                                                // MSG_HELPFULLSCREEN
    {796, "Backfill options:"},                                                   // MSG_HELPBACKFILL
    {797, "Scaling options:"},                                                    // MSG_HELPSCALING
    {798, "Audio options:"},                                                      // MSG_HELPAUDIO
    {799, "Plugin options:"},                                                     // MSG_HELPPLUGINS
    {800, "Debugging options:"},                                                  // MSG_HELPDEBUG
    {801, "Miscellaneous options:"},                                              // MSG_HELPMISC
    {802, "Options kept for compatibility:"},                                     // MSG_HELPOBSOLETE
    {803, "Open the displays in windows"},                                        // MSG_HELP_WINDOW
    {804, "Open windows without a border"},                                       // MSG_HELP_BORDERLESS
    {805, "Make windows resizable"},                                              // MSG_HELP_SIZEABLE
    {806, "Do not let the user move windows"},                                    // MSG_HELP_FIXED
    {807, "Do not hide the window when the program is hidden"},                   // MSG_HELP_NOHIDE
    {808, "Keep the screen blanker off while the program runs"},                  // MSG_HELP_DISABLEBLANKER
    {809, "Apply the display options to every display"},                          // MSG_HELP_ALLDISPLAYS
    {810, "Do not restore remembered window positions"},                        // MSG_HELP_OVERRIDEPLACEMENT
    {811, "Open windows maximized"},                                            // MSG_HELP_MAXIMIZED
    {812, "Set the window width in pixels or as a percentage of the screen"},   // MSG_HELP_WINWIDTH
    {813, "Set the window height in pixels or as a percentage of the screen"},  // MSG_HELP_WINHEIGHT
    {814, "Use the screen's native units instead of scaled points"},            // MSG_HELP_NATIVEUNITS
    {815, "Resize the display only when the user releases the window border"},  // MSG_HELP_NOLIVERESIZE
    {816, "Keep windows on top of all other windows"},                          // MSG_HELP_ALWAYSONTOP
    {817, "Open the displays in full screen mode"},                             // MSG_HELP_FULLSCREEN
    {818, "Scale the display to fill the screen"},                              // MSG_HELP_FULLSCREENSCALE
    {819, "Cover the desktop with a borderless window"},                        // MSG_HELP_FAKEFULLSCREEN
    {820, "Let the user choose the screen mode"},                               // MSG_HELP_MODEREQUESTER
    {821, "Ask whether to run in a window or in full screen mode"},             // MSG_HELP_ASKDISPLAYMODE
    {822, "Set the width of the full screen mode"},                             // MSG_HELP_SCRWIDTH
    {823, "Set the height of the full screen mode"},                            // MSG_HELP_SCRHEIGHT
    {824, "Set the color depth of the full screen mode"},                       // MSG_HELP_SCRDEPTH
    {825, "Open the displays on this monitor (1 is the first)"},                // MSG_HELP_MONITOR
    {826, "Hide the mouse pointer"},                                            // MSG_HELP_HIDEPOINTER
    {827, "Keep the current screen mode in full screen mode"},                  // MSG_HELP_NOMODESWITCH
    {828, "Fill the screen around the display (color, gradient, texture or picture)"},  // MSG_HELP_BACKFILL
    {829, "Set the backfill color or the gradient's first color"},                      // MSG_HELP_STARTCOLOR
    {830, "Set the gradient's last color"},                                             // MSG_HELP_ENDCOLOR
    {831, "Use this picture file for the backfill"},                                    // MSG_HELP_BRUSHFILE
    {832, "Use this brush for the backfill"},                                           // MSG_HELP_BRUSH
    {833, "Scale the backfill picture to the screen"},                       // MSG_HELP_SCALEPICTURE
    {834, "Set the horizontal position of the backfill picture"},            // MSG_HELP_PICXPOS
    {835, "Set the vertical position of the backfill picture"},              // MSG_HELP_PICYPOS
    {836, "Set the transparent color of the backfill picture"},              // MSG_HELP_PICTRANS
    {837, "Hide the title bar in front of the backfill"},                    // MSG_HELP_HIDETITLEBAR
    {838, "Scale the display's contents to its size"},                       // MSG_HELP_AUTOSCALE
    {839, "Scale every layer of the display on its own"},                    // MSG_HELP_LAYERSCALE
    {840, "Let the system scale the display"},                               // MSG_HELP_SYSTEMSCALE
    {841, "Scale the display by this factor"},                               // MSG_HELP_SCALEFACTOR
    {842, "Scale the display to this width in pixels or as a percentage"},   // MSG_HELP_SCALEWIDTH
    {843, "Scale the display to this height in pixels or as a percentage"},  // MSG_HELP_SCALEHEIGHT
    {844, "Scale with interpolation"},                                       // MSG_HELP_SMOOTHSCALE
    {845, "Keep the display's aspect ratio when scaling"},                   // MSG_HELP_KEEPPROPORTIONS
    {846, "Scale the display to fit the screen"},                            // MSG_HELP_FITSCALE
    {847, "Do not use the scaling engine"},                                  // MSG_HELP_NOSCALEENGINE
    {848, "Run without sound"},                                              // MSG_HELP_NOSOUND
    {849, "Fail when the audio device cannot be opened"},                    // MSG_HELP_FORCESOUND
    {850, "Set the number of audio channels"},                               // MSG_HELP_NUMCHANNELS
    {851, "Load these plugins before the program starts"},                   // MSG_HELP_REQUIREPLUGINS
    {852, "Pass these tags to the required plugins"},                        // MSG_HELP_REQUIRETAGS
    {853, "Do not load these plugins"},                                      // MSG_HELP_SKIPPLUGINS
    {854, "Report errors on the console instead of a requester"},            // MSG_HELP_DEBUGDEVICE
    {855, "Print debug output"},                                             // MSG_HELP_DEBUGOUTPUT
    {856, "Write console output at once"},                                   // MSG_HELP_FORCEFLUSH
    {857, "Ignore the debug commands and warnings"},                         // MSG_HELP_NODEBUG
    {858, "Show this help"},                                                 // MSG_HELP_HELP
    {859, "Print no banner and no progress lines"},                          // MSG_HELP_QUIET
    {860, "Set the text encoding (utf8 or iso8859_1)"},                      // MSG_HELP_ENCODING
    {861, "Use this folder for temporary files"},                            // MSG_HELP_TEMPDIR
    {862, "Do not change to the applet's folder"},                           // MSG_HELP_NOCHDIR
    {863, "Define constants for the program"},                               // MSG_HELP_SETCONSTANTS
    {864, "Draw the display through the system's graphics engine"},          // MSG_HELP_USEQUARTZ
    {865, "Use the software timer"},                                         // MSG_HELP_SOFTTIMER
};

// The lambda runs during compilation, so a misnumbered table stops the build and costs nothing at
// run time. If row 500 were deleted, for example, the row numbered 501 would move to index 500,
// the comparison would find 501 against 500 and the assertion would fail. Only the numbers are
// compared: a wrong text, or a trailing comment naming another constant, passes unnoticed and has
// to be checked by hand against the constants.
static_assert([] {
    // The bound is MESSAGE_COUNT rather than the number of rows written out, so that a table which
    // is too short is caught as well. Elements without an initializer are value-initialized: if
    // row 865 were missing, the element at index 865 would hold number 0, which differs from 865.
    // A table with too many rows does not get this far, because surplus initializers are already a
    // compile error. Together these fix MESSAGE_COUNT at 866, for the numbers 0 to 865.
    for (int n = 0; n < MESSAGE_COUNT; n++)
        if (MessageRows[n].number != n) return false;
    // Reached only when every index matched, which also rules out duplicates and gaps: of two rows
    // both numbered 12, the second would sit at index 13 and fail there.
    return true;
}());

// Built at compile time from the rows above; the member pointer selects the text, so the number
// column is not handed over. From here on a message is identified by its position alone, which is
// why the assertion on the numbering matters. Because the rows are the template argument, an
// edited row is picked up by the next build and there is no second list to keep in step.
constexpr auto MessageTexts = PackTexts<MessageRows, &messageinfo::text>();

}  // namespace

// Reads nothing from the object itself: the answer depends only on n and the constant table in
// this source file, so every messagetableinfo gives the same result. The record is built anew and
// returned by value on each call, so changing the returned copy does not alter the table. n is
// used as given and must lie between 0 and MESSAGE_COUNT - 1, that is 865; a number from outside
// has to be checked before it gets here.
messageinfo messagetableinfo::operator[](int n) const {
    // The number is taken from the argument, since the packed texts do not carry one; this is
    // right only because the assertion above proved that index and number agree. For n = 13 the
    // result is 13 with "Out of memory!". The text comes back unformatted, so for n = 35 the %s is
    // still in it and the caller has to fill it in.
    return {n, MessageTexts[n]};
}

}  // namespace qv
