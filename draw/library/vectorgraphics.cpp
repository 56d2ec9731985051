// The script library "vectorgraphics": paths made, changed, listed and drawn, the vector style, the choice
// of engine, brushes made from paths and the draw library's shapes routed through paths.
#include "draw/library/vectorgraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "draw/paths/pathlayerstyle.h"
#include "draw/paths/pathrender.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/shaperender.h"
#include "draw/text/textsettings.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorengine.h"
#include "images/brushconvert.h"
#include "images/fills.h"
#include "images/vectorbrush.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "records/fontinfo.h"
#include "system/string/encoding.h"

namespace qv {

namespace {

// Each script command reads its arguments from the VM stack, finds its path in PathList and either
// edits the path's byte stream or passes it to the current vector engine. The building commands
// funnel through Append, which writes one encoded command with its operands, and NextPathItem
// decodes the same stream back into tables. Line join, cap, dash, fill rule and miter limit live
// in the shared VectorStyle, which is read when a path is measured or drawn. Text commands in a
// stream carry font handles of one engine, so ReadyStream has to run before a stream is measured
// or moved here. A command returns the number of results it pushed or an error code.
// InitVectorGraphicsLibrary sets the shared state and installs the callbacks, and
// FreeVectorGraphicsLibrary releases the paths, dashes and handles again.
plugininfo *Engine() {
    return EngineOrInbuilt(CurrentVectorEngine);
}

double NumArg(vmstateinfo *vm, int n) {
    return CheckNumberArg(vm, n);
}

int32_t IntArg(vmstateinfo *vm, int n) {
    return NumberIntegerView(CheckNumberArg(vm, n));
}

// The path named by argument n; raises nothing, returns FindPath's error.
int32_t PathArg(vmstateinfo *vm, int n, vectorpathinfo **path) {
    const qvidinfo id = GetObjectIDArg(vm, n);
    return FindPath(&id, path);
}

// The path named by argument n for a command that changes or frees it: ERR_LOCKEDOBJ while another running
// command draws it (from whose script code this one was called).
int32_t PathToChange(vmstateinfo *vm, int n, vectorpathinfo **path) {
    if (int32_t error = PathArg(vm, n, path)) return error;
    return CheckObjectHeld(vm, *path);
}

// The style the engine is handed now: the vector style and the draw style in force.
pathstyleinfo CurrentStyle() {
    // VectorStyle is copied member by member, so the result shares its dash array. It suits a
    // single engine call: it must not be freed, nor kept across a SetDash, which frees that array.
    return {VectorStyle, *GetDrawStyle()};
}

// The path's stream with the current engine's font handles in its Text commands: 0, ERR_FT2 or ERR_VFONT.
int32_t ReadyStream(vectorpathinfo *path) {
    // A path that has had nothing added may have no buffer, and then there are no Text commands to
    // prepare and the engine is not needed.
    if (!path->buffer) return 0;
    if (int32_t error = ReadyVectorEngine(Engine())) return error;
    // PathStreamLength leaves out the four zero bytes that end a stream, hence the 4 added here.
    return PrepareTextHandles(path->buffer, PathStreamLength(path) + 4, Engine());
}

// Writes one command to the path named by argument 1, through PathToChange, so a path that is
// being drawn is refused. The operands must come in the order in which the stream stores them for
// this code.
int Append(vmstateinfo *vm, int32_t code, std::initializer_list<pathoperandinfo> operands) {
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    return AppendPathCommandTo(path, code,
                               std::span<const pathoperandinfo>(operands.begin(), operands.size()));
}

// The numbers are read while the braced list is built, before Append looks up the path, so a bad
// argument stops the command with the path untouched. The rel operand, 1 for the Rel commands,
// comes before the coordinates.
int PointCommand(vmstateinfo *vm, int32_t code, int32_t rel) {
    CheckArgs(vm, 3, 3, 0, 0);
    return Append(vm, code, {PathInt(rel), PathDouble(NumArg(vm, 2)), PathDouble(NumArg(vm, 3))});
}

// The six numbers follow rel in argument order and come back from NextPathItem as x1, y1, x2, y2,
// x3, y3.
int CurveCommand(vmstateinfo *vm, int32_t rel) {
    CheckArgs(vm, 7, 7, 0, 0);
    return Append(
        vm, PATHCMD_CURVETO,
        {PathInt(rel), PathDouble(NumArg(vm, 2)), PathDouble(NumArg(vm, 3)), PathDouble(NumArg(vm, 4)),
         PathDouble(NumArg(vm, 5)), PathDouble(NumArg(vm, 6)), PathDouble(NumArg(vm, 7))});
}

// The direction is stored last, after the centre, the two radii and the two angles. Arcs, circles
// and ellipses share this one command code, so PathItems reports all three as "Arc".
int ArcCommand(vmstateinfo *vm, double xc, double yc, double ra, double rb, double start, double end,
               int32_t clockwise) {
    return Append(vm, PATHCMD_ARC,
                  {PathDouble(xc), PathDouble(yc), PathDouble(ra), PathDouble(rb), PathDouble(start),
                   PathDouble(end), PathInt(clockwise)});
}

// ---- Commands ----

int MoveTo(vmstateinfo *vm) {
    return PointCommand(vm, PATHCMD_MOVETO, 0);
}
int LineTo(vmstateinfo *vm) {
    return PointCommand(vm, PATHCMD_LINETO, 0);
}
int CurveTo(vmstateinfo *vm) {
    return CurveCommand(vm, 0);
}
int RelMoveTo(vmstateinfo *vm) {
    return PointCommand(vm, PATHCMD_MOVETO, 1);
}
int RelLineTo(vmstateinfo *vm) {
    return PointCommand(vm, PATHCMD_LINETO, 1);
}
int RelCurveTo(vmstateinfo *vm) {
    return CurveCommand(vm, 1);
}

// DrawPath(id, x, y, [colour, [options]])
int DrawPath(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 1, &path)) return error;
    const int32_t x = IntArg(vm, 2), y = IntArg(vm, 3);
    const auto colour = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
    // The options' metamethods run script code while the stream is drawn: the path is held, and the style
    // is the drawing's own copy, as SetDash may free the current dash array.
    ObjectHold hold(vm, path);
    const std::unique_ptr<pathstyleinfo, void (*)(pathstyleinfo *)> style(
        CopyPathStyle(&VectorStyle, GetDrawStyle()), FreePathStyle);
    if (!style) return ERR_MEM;
    pathiteminfo item{};
    // The item borrows the path's own stream and does not copy it; the hold above keeps other
    // commands from changing or freeing it until RenderPath returns.
    item.stream = path->buffer, item.capacity = path->capacity;
    // A plain copy that shares the dash array with style, which therefore has to outlive the
    // RenderPath call. The item itself must not go to FreePathItem.
    item.style = *style;
    item.colour = colour;
    item.engine = CurrentVectorEngine;
    item.pathid = path->header.id;
    // The last argument is the stack index of the optional options table, the fifth argument of
    // DrawPath; BrushRenderPath, which has no such table, passes 0.
    return RenderPath(vm, 0, nullptr, x, y, &item, nullptr, nullptr, 0, nullptr, 5);
}

// StartPath(id or Nil)
int StartPath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = ReadNewId(vm, 1);
    vectorpathinfo *path = nullptr;
    // An id that came back as a handle stands for Nil, and CreatePath then gets no number. The
    // styles passed are those in force now, and they matter to CopyPath and BrushFindPath, which
    // use path->style; DrawPath takes the styles in force when it draws.
    if (int32_t error = CreatePath(vm, id.handle ? nullptr : &id.number, &VectorStyle, GetDrawStyle(), &path))
        return error;
    return PushNewId(vm, path->header.id);
}

int StartSubPath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return Append(vm, PATHCMD_NEWSUBPATH, {});
}

int ClosePath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return Append(vm, PATHCMD_CLOSEPATH, {});
}

// AddArcToPath(id, xc, yc, ra, rb, start, end, [clockwise])
int AddArcToPath(vmstateinfo *vm) {
    CheckArgs(vm, 7, 8, 0, 0);
    return ArcCommand(vm, NumArg(vm, 2), NumArg(vm, 3), NumArg(vm, 4), NumArg(vm, 5), NumArg(vm, 6),
                      NumArg(vm, 7), GetOptionalIntegerArg(vm, 8, 1));
}

int AddCircleToPath(vmstateinfo *vm) {
    CheckArgs(vm, 4, 4, 0, 0);
    // The one radius serves both axes and the arc runs the full turn: centre 50, 60 and radius 20
    // are stored as 50, 60, 20, 20, 0, 360, 1.
    const double r = NumArg(vm, 4);
    return ArcCommand(vm, NumArg(vm, 2), NumArg(vm, 3), r, r, 0, 360, 1);
}

int AddEllipseToPath(vmstateinfo *vm) {
    CheckArgs(vm, 5, 5, 0, 0);
    return ArcCommand(vm, NumArg(vm, 2), NumArg(vm, 3), NumArg(vm, 4), NumArg(vm, 5), 0, 360, 1);
}

// AddBoxToPath(id, x, y, width, height, [table])
int AddBoxToPath(vmstateinfo *vm) {
    CheckArgs(vm, 5, 6, 0, 0);
    int32_t levels[4] = {0, 0, 0, 0};
    if (GetStackTop(vm) >= 6 && GetValueType(vm, 6) == VT_TABLE) {
        // The common level is read first and spread over the four corners, then each corner key
        // may replace its own entry. With roundlevel 20 and cornerb 0 the levels become 20, 0, 20,
        // 20. The other order would wipe out the single corners.
        int32_t level = 0;
        int found = 0;
        GetTableFieldInt(vm, 6, "roundlevel", &level, &found);
        if (found) std::fill(levels, levels + 4, level);
        const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; i++)
            GetTableFieldInt(vm, 6, keys[i], &levels[i], nullptr);
    }
    // Clamping comes after both sources have been merged, so it covers the common level and the
    // single corners alike.
    ClampCornerLevels(levels);
    return Append(vm, PATHCMD_BOX,
                  {PathDouble(NumArg(vm, 2)), PathDouble(NumArg(vm, 3)), PathDouble(NumArg(vm, 4)),
                   PathDouble(NumArg(vm, 5)), PathInt(levels[0]), PathInt(levels[1]), PathInt(levels[2]),
                   PathInt(levels[3])});
}

// This changes only the shared vector style, not a path. It therefore shows in paths drawn from
// now on, even those built earlier, while path layers keep the style they were made with.
int SetLineJoin(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    VectorStyle.linejoin = IntArg(vm, 1);
    return 0;
}

int SetLineCap(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    VectorStyle.linecap = IntArg(vm, 1);
    return 0;
}

int SetFillRule(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    VectorStyle.fillrule = IntArg(vm, 1);
    return 0;
}

// SetDash(offset, length, ...): a negative first length switches dashes off.
int SetDash(vmstateinfo *vm) {
    CheckArgs(vm, 2, -1, 0, 0);
    const int n = GetStackTop(vm);
    const double offset = NumArg(vm, 1), first = NumArg(vm, 2);
    // Reads every length once before anything is freed or allocated, so a wrong argument cannot
    // leave the style half changed or lose the new array.
    for (int i = 3; i <= n; i++)
        NumArg(vm, i);
    FreeVectorStyleDash(&VectorStyle);
    // From here the style has no dashes and offset 0, which is the state left behind by a negative
    // first length and by a failed allocation.
    VectorStyle.dashoffset = 0;
    if (first < 0) return 0;
    // The stack holds the offset and then the lengths, so there are n - 1 lengths. SetDash(5, 10,
    // 4) has n = 3 and stores the two lengths 10 and 4 at indexes 0 and 1, with offset 5.
    auto *dashes = static_cast<double *>(AllocateMemory(sizeof(double) * static_cast<size_t>(n - 1), 0));
    if (!dashes) return ERR_MEM;
    for (int i = 2; i <= n; i++)
        dashes[i - 2] = NumArg(vm, i);
    VectorStyle.dashoffset = offset;
    VectorStyle.dashes = dashes, VectorStyle.numdashes = n - 1;
    return 0;
}

int FreePath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    FreePathObject(vm, path);
    return 0;
}

int ClearPath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    ClearPathCommands(path);
    return 0;
}

// Looks at the stream's length and not at the buffer: a path may own a buffer and still hold no
// commands.
int IsPathEmpty(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 1, &path)) return error;
    PushNumber(vm, PathStreamLength(path) == 0 ? 1 : 0);
    return 1;
}

int GetCurrentPoint(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 1, &path)) return error;
    if (int32_t error = ReadyStream(path)) return error;
    // The point stays 0, 0 when the path is empty, when the engine's convention is 2, or when its
    // function table has no GetCurrentPoint. The script gets two numbers in each of these cases.
    double x = 0, y = 0;
    plugininfo *engine = Engine();
    const pathstyleinfo style = CurrentStyle();
    const enginestyleinfo es = MakeEngineStyle(&style);
    if (PathStreamLength(path) && engine->convention != 2 && VectorEngineFuncs(engine)->GetCurrentPoint)
        VectorEngineFuncs(engine)->GetCurrentPoint(path->buffer, &es, &x, &y);
    PushNumber(vm, x);
    PushNumber(vm, y);
    return 2;
}

int GetPathExtents(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 1, &path)) return error;
    if (int32_t error = ReadyStream(path)) return error;
    const pathstyleinfo style = CurrentStyle();
    // An empty path is not handed to the engine and reports four zeros.
    double e[4] = {0, 0, 0, 0};
    // The path is measured as it would be drawn now, filled or as an outline of the current line
    // width, so the same path can report other extents after a style change.
    if (PathStreamLength(path))
        GetEnginePathExtents(Engine(), path->buffer, &style, style.draw.fillstyle != FILLNONE ? 1 : 0,
                             style.draw.linewidth, nullptr, 0, 0, &e[0], &e[1], &e[2], &e[3]);
    for (double v : e)
        PushNumber(vm, v);
    return 4;
}

// Shifts the stream through the engine, and does nothing when the engine's convention is 2 or it
// has no TranslatePath. Callers run ReadyStream first. Nothing is read back from the request, so
// the shift has to happen inside path->buffer, with the stream's length unchanged.
void Translate(vectorpathinfo *path, double dx, double dy) {
    plugininfo *engine = Engine();
    if (engine->convention == 2 || !VectorEngineFuncs(engine)->TranslatePath) return;
    translatepathinfo r{};
    r.stream = path->buffer, r.dx = dx, r.dy = dy;
    VectorEngineFuncs(engine)->TranslatePath(&r);
}

int TranslatePath(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    const double dx = NumArg(vm, 2), dy = NumArg(vm, 3);
    // A zero shift and an empty path succeed before the engine is made ready, so they cannot fail
    // with a font error.
    if ((dx == 0 && dy == 0) || !PathStreamLength(path)) return 0;
    if (int32_t error = ReadyStream(path)) return error;
    Translate(path, dx, dy);
    return 0;
}

int NormalizePath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    if (!PathStreamLength(path)) return 0;
    if (int32_t error = ReadyStream(path)) return error;
    const pathstyleinfo style = CurrentStyle();
    double x1, y1, x2, y2;
    // Fill and line width are fixed at 1 here, so unlike in GetPathExtents the result does not
    // depend on the current fill style and line width.
    GetEnginePathExtents(Engine(), path->buffer, &style, 1, 1, nullptr, 0, 0, &x1, &y1, &x2, &y2);
    // Moves the top left corner of the extents to the origin: extents from 12, 30 to 62, 80 give a
    // shift of -12, -30.
    Translate(path, -x1, -y1);
    return 0;
}

// CopyPath(source, destination or Nil)
int CopyPath(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    vectorpathinfo *source = nullptr;
    if (int32_t error = PathArg(vm, 1, &source)) return error;
    const qvidinfo to = ReadNewId(vm, 2);
    // CreatePath below is still given the source's styles, and so the destination must not be the
    // source itself. Only a numeric destination can name an existing path, which is why handles
    // skip the test.
    if (!to.handle && !source->header.id.handle && to.number == source->header.id.number)
        return ERR_WRONGUSAGE;
    // The stream is copied first, so that nothing is made or freed when memory runs out.
    uint8_t *stream = nullptr;
    if (source->buffer) {
        stream = static_cast<uint8_t *>(AllocateMemory(static_cast<size_t>(source->capacity), 0));
        if (!stream) return ERR_MEM;
        std::memcpy(stream, source->buffer, static_cast<size_t>(source->capacity));
    }
    const size_t used = PathStreamLength(source);
    vectorpathinfo *copy = nullptr;
    if (int32_t error = CreatePath(vm, to.handle ? nullptr : &to.number, &source->style->vector,
                                   &source->style->draw, &copy)) {
        // Until the copy has been made the stream belongs to this command alone, so a failure has
        // to free it here; after the assignments below the new path owns it.
        FreeMemory(stream);
        return error;
    }
    copy->buffer = stream, copy->capacity = stream ? source->capacity : 0;
    // The write position is a pointer into the buffer and has to be rebuilt for the new one: with
    // 40 bytes used it becomes stream + 40. A source without a buffer gives a copy with a null
    // buffer, capacity 0 and a null position.
    copy->writepos = stream ? stream + used : nullptr;
    return PushNewId(vm, copy->header.id);
}

// AppendPath(destination, source)
int AppendPath(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    vectorpathinfo *to = nullptr, *from = nullptr;
    if (int32_t error = PathToChange(vm, 1, &to)) return error;
    if (int32_t error = PathArg(vm, 2, &from)) return error;
    if (to == from) return ERR_WRONGUSAGE;
    const size_t length = PathStreamLength(from);
    if (!length) return 0;
    // The room asked for includes the four end bytes. This comes before writepos is used, as a
    // path without a buffer has a null write position.
    if (int32_t error = EnsurePathCapacity(to, length + 4)) return error;
    std::memcpy(to->writepos, from->buffer, length);
    to->writepos += length;
    // Ends the stream again without moving writepos past the zeros, so the next command overwrites
    // them. Appending 24 bytes to a stream of 40 leaves writepos at 64 and the end mark in bytes
    // 64 to 67.
    std::memset(to->writepos, 0, 4);
    return 0;
}

// AddTextToPath(id, text, [table])
int AddTextToPath(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathToChange(vm, 1, &path)) return error;
    const char *text = CheckStringArg(vm, 2, nullptr);
    int32_t encoding = GetDefaultStringEncoding();
    // The table's encoding takes precedence over the default string encoding; whichever applies
    // must be one of the two accepted below.
    if (GetStackTop(vm) >= 3 && GetValueType(vm, 3) == VT_TABLE)
        GetTableFieldInt(vm, 3, "encoding", &encoding, nullptr);
    if (encoding != ENCODING_UTF8 && encoding != ENCODING_ISO8859_1) return ERR_WRONGUSAGE;
    fontinfo *font = GetTextSettings()->font;
    if (!font || font->kind != FONTKIND_INBUILT) return ERR_VFONTTYPE;
    void *handle = nullptr;
    // The handle belongs to the engine that is current now. If another engine is chosen later,
    // ReadyStream puts that engine's handles into the Text commands before they are used.
    if (int32_t error = GetVectorFontHandle(font, Engine(), &handle)) return error;
    char *converted = nullptr;
    // The stream holds its text as UTF-8, so ISO 8859-1 text is converted first. The converted
    // string is this command's own and is freed once the command has been appended, whether that
    // succeeded or not.
    if (encoding == ENCODING_ISO8859_1) {
        converted = ConvertToUTF8(text);
        if (!converted) return ERR_MEM;
        text = converted;
    }
    const int32_t error =
        AppendPathCommandTo(path, PATHCMD_TEXT,
                            std::initializer_list<pathoperandinfo>{
                                PathPointer(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle))),
                                PathInt(font->size), PathString(text)});
    FreeMemory(converted);
    return error;
}

int ForcePathUse(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    ForcePathUseFlag = IntArg(vm, 1);
    return 0;
}

int SetVectorEngine(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    // The result is stored before it is tested, so an unknown name leaves the current engine null
    // and not at the earlier choice. Commands here reach the engine through Engine(), while
    // DrawPath and BrushEngine hand on the raw value.
    CurrentVectorEngine = FindVectorEngine(name);
    if (CurrentVectorEngine) return 0;
    SetErrorString(name);
    return ERR_FINDPLUGIN;
}

// The PathItems iterator: upvalue 1 is the path's id, upvalue 2 the byte offset of the next command. The
// path is looked up on every call, so an iterator whose path grew, was cleared or freed ends cleanly.
int NextPathItem(vmstateinfo *vm) {
    // GetObjectIDArg reads from a stack position, so the id is copied to the top of the stack and
    // taken off again straight afterwards.
    PushStackValue(vm, VM_UPVALUE_INDEX(1));
    const qvidinfo id = GetObjectIDArg(vm, GetStackTop(vm));
    SetStackTop(vm, -2);
    const double at = GetNumberValue(vm, VM_UPVALUE_INDEX(2));
    const vectorpathinfo *path = FindObjectInList(&PathList, OBJECT_VECTORPATH, &id);
    const size_t length = path ? PathStreamLength(path) : 0;
    // Written as a negated range test so that a value that is not a number fails too. Returning no
    // results ends the script's loop.
    if (!(at >= 0 && at < static_cast<double>(length))) return 0;
    pathcommandinfo c;
    const auto offset = static_cast<size_t>(at);
    if (!ReadPathCommand(path->buffer, length + 4, offset, &c)) return 0;
    // The offset of the following command is stored before the table is built: a command of 24
    // bytes at offset 0 makes the next call start at 24.
    PushNumber(vm, static_cast<double>(offset + c.size));
    ReplaceStackValue(vm, VM_UPVALUE_INDEX(2));
    PushNewTable(vm);
    auto num = [vm](const char *key, double v) { SetTableFieldNumber(vm, key, v); };
    switch (c.code) {
        case PATHCMD_MOVETO:
        case PATHCMD_LINETO:
            SetTableFieldString(vm, "type", PathCommandName(c.code));
            SetTableFieldInt(vm, "rel", c.rel);
            num("x", c.values[0]), num("y", c.values[1]);
            break;
        case PATHCMD_CURVETO: {
            SetTableFieldString(vm, "type", "CurveTo");
            SetTableFieldInt(vm, "rel", c.rel);
            const char *keys[6] = {"x1", "y1", "x2", "y2", "x3", "y3"};
            for (int i = 0; i < 6; i++)
                num(keys[i], c.values[i]);
            break;
        }
        case PATHCMD_NEWSUBPATH:
        case PATHCMD_CLOSEPATH:
            SetTableFieldString(vm, "type", PathCommandName(c.code));
            break;
        case PATHCMD_ARC: {
            SetTableFieldString(vm, "type", "Arc");
            const char *keys[6] = {"xc", "yc", "ra", "rb", "start", "end"};
            for (int i = 0; i < 6; i++)
                num(keys[i], c.values[i]);
            SetTableFieldInt(vm, "clockwise", c.clockwise);
            break;
        }
        case PATHCMD_BOX: {
            SetTableFieldString(vm, "type", "Box");
            const char *keys[4] = {"x", "y", "width", "height"};
            for (int i = 0; i < 4; i++)
                num(keys[i], c.values[i]);
            // The key and the inner table lie above the result table. Inside the loop the number
            // is on top and the inner table at -2; after the loop the result table is at -3, where
            // SetTableValue stores the pair. The corners get indexes 0 to 3.
            PushString(vm, "round");
            PushNewTable(vm);
            for (int i = 0; i < 4; i++) {
                PushNumber(vm, c.corners[i]);
                SetTableIndexRaw(vm, -2, i);
            }
            SetTableValue(vm, -3);
            break;
        }
        case PATHCMD_TEXT:
            SetTableFieldString(vm, "type", "Text");
            SetTableFieldInt(vm, "size", c.fontsize);
            PushString(vm, "text");
            // Pushed with its length from the stream, so the text need not end in a zero byte.
            PushByteString(vm, c.text, c.textlength);
            SetTableValue(vm, -3);
            break;
        default:
            break;
    }
    return 1;
}

int PathItems(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 1, &path)) return error;
    // NextPathItem reads the upvalues by number, so the id must be pushed before the starting
    // offset.
    PushObjectID(vm, &path->header.id);
    PushNumber(vm, 0);
    PushNativeClosure(vm, NextPathItem, 2);
    return 1;
}

int PathToBrush(vmstateinfo *vm) {
    return PathToBrushCommand(vm);
}

int GetFillRule(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, VectorStyle.fillrule);
    return 1;
}

int GetLineJoin(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, VectorStyle.linejoin);
    return 1;
}

int GetLineCap(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, VectorStyle.linecap);
    return 1;
}

int GetDash(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // Without dashes a single -1 is returned, matching the negative length that switches them off
    // in SetDash. Otherwise two results follow, the offset and a table indexed from 0: after
    // SetDash(5, 10, 4) these are 5 and a table with 10 at 0 and 4 at 1.
    if (!VectorStyle.dashes || VectorStyle.numdashes < 1) {
        PushNumber(vm, -1);
        return 1;
    }
    PushNumber(vm, VectorStyle.dashoffset);
    PushNewTable(vm);
    for (int32_t i = 0; i < VectorStyle.numdashes; i++) {
        PushNumber(vm, VectorStyle.dashes[i]);
        SetTableIndexRaw(vm, -2, i);
    }
    return 2;
}

// Unlike SetLineJoin and SetLineCap, this hands the stored value back to the script.
int SetMiterLimit(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    VectorStyle.miterlimit = NumArg(vm, 1);
    PushNumber(vm, VectorStyle.miterlimit);
    return 1;
}

int GetMiterLimit(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, VectorStyle.miterlimit);
    return 1;
}

// GetAttribute of a path: the path must exist, and only the count of paths (which the registry answers)
// is known.
int PathAttribute(vmstateinfo *vm, int32_t) {
    vectorpathinfo *path = nullptr;
    if (int32_t error = PathArg(vm, 2, &path)) return error;
    return ERR_UNKNOWNATTR;
}

// ---- The brush makers' services ----

int32_t BrushFindPath(const qvidinfo *id, const uint8_t **commands, int32_t *length, const void **style) {
    // The pointers returned lead into the path itself, so they hold only until the path is changed
    // or freed; a caller that keeps the style takes its own through BrushCopyStyle. The length
    // includes the four end bytes, so 100 bytes of commands give 104, and a path without a buffer
    // gives null and 0.
    vectorpathinfo *path = nullptr;
    if (int32_t error = FindPath(id, &path)) return error;
    *commands = path->buffer;
    *length = path->buffer ? static_cast<int32_t>(PathStreamLength(path) + 4) : 0;
    *style = path->style;
    return 0;
}

// The brush code sees a style only as an untyped pointer. It must be one from BrushFindPath or
// from this function, and each copy made here is released with BrushFreeStyle.
void *BrushCopyStyle(const void *style) {
    const auto *s = static_cast<const pathstyleinfo *>(style);
    return CopyPathStyle(&s->vector, &s->draw);
}

void BrushFreeStyle(void *style) {
    FreePathStyle(static_cast<pathstyleinfo *>(style));
}

void *BrushEngine() {
    return CurrentVectorEngine;
}

// Draws a brush's path into bitmaps with the style and engine passed in, not those now in force.
// The item only borrows the commands and the style, and the resulting bitmap and alpha pass to the
// caller through out.
int32_t BrushRenderPath(vmstateinfo *vm, int32_t x, int32_t y, uint32_t colour, const void *style,
                        const uint8_t *commands, int32_t length, void *engine, const double matrix[4],
                        pathrenderinfo *out) {
    if (!style) return ERR_EMPTYPATH;
    pathiteminfo item{};
    item.stream = const_cast<uint8_t *>(commands), item.capacity = length;
    item.style = *static_cast<const pathstyleinfo *>(style);
    item.colour = colour;
    item.engine = static_cast<plugininfo *>(engine);
    transforminfo T;
    GetDefaultTransform(&T);
    // Without a matrix the default transform's own stays in place. The anchor is set to 0 in both
    // cases.
    if (matrix) std::memcpy(T.matrix.m, matrix, sizeof T.matrix.m);
    T.anchorx = T.anchory = 0;
    pathrenderresultinfo r{};
    // Tells the renderer that the path has no fill, judged by the brush's own style.
    r.outlineonly = item.style.draw.fillstyle == FILLNONE ? 1 : 0;
    r.pivotfromoutline = 1;
    if (int32_t error = RenderPath(vm, 0, nullptr, x, y, &item, &T, nullptr, 0, &r, 0)) return error;
    out->bitmap = r.bitmap, out->alpha = r.alpha;
    out->width = r.width, out->height = r.height;
    // Where the picture lies from the brush's origin turned with the matrix: the pivot keeps its place.
    const double *m = T.matrix.m;
    // Example: offsets 10, 5, pivot 10, 5 and a matrix that doubles both axes give 10 - 10 + 20 =
    // 20 across and 5 - 5 + 10 = 10 down. With the identity matrix the pivot terms cancel and the
    // renderer's offsets remain.
    out->offsetx = r.xoffset - r.pivotx + (m[0] * r.pivotx + m[2] * r.pivoty);
    out->offsety = r.yoffset - r.pivoty + (m[1] * r.pivotx + m[3] * r.pivoty);
    return 0;
}

// Gives a cached handle back to the engine recorded in the node, which need not be the current
// one. The handle is cleared afterwards, even if the engine has no function to free it, so a
// second call on the same node does nothing.
void ReleaseFontHandle(fontpathcacheinfo *node) {
    auto *engine = static_cast<plugininfo *>(node->engine);
    if (!engine || engine->convention == 2 || !node->handle) return;
    if (VectorEngineFuncs(engine)->FreeVectorFont) VectorEngineFuncs(engine)->FreeVectorFont(node->handle);
    node->handle = nullptr;
}

// The names are what scripts call. Init passes this table to both registrations, so a new command
// needs only one entry here, ahead of the closing null pair.
constexpr commandinfo VectorCommands[] = {
    {"MoveTo", MoveTo},
    {"LineTo", LineTo},
    {"CurveTo", CurveTo},
    {"RelMoveTo", RelMoveTo},
    {"RelLineTo", RelLineTo},
    {"RelCurveTo", RelCurveTo},
    {"DrawPath", DrawPath},
    {"StartPath", StartPath},
    {"StartSubPath", StartSubPath},
    {"ClosePath", ClosePath},
    {"AddArcToPath", AddArcToPath},
    {"AddCircleToPath", AddCircleToPath},
    {"AddEllipseToPath", AddEllipseToPath},
    {"AddBoxToPath", AddBoxToPath},
    {"SetLineJoin", SetLineJoin},
    {"SetLineCap", SetLineCap},
    {"SetDash", SetDash},
    {"SetFillRule", SetFillRule},
    {"FreePath", FreePath},
    {"ClearPath", ClearPath},
    {"IsPathEmpty", IsPathEmpty},
    {"GetCurrentPoint", GetCurrentPoint},
    {"GetPathExtents", GetPathExtents},
    {"CopyPath", CopyPath},
    {"AppendPath", AppendPath},
    {"AddTextToPath", AddTextToPath},
    {"TranslatePath", TranslatePath},
    {"NormalizePath", NormalizePath},
    {"ForcePathUse", ForcePathUse},
    {"SetVectorEngine", SetVectorEngine},
    {"PathItems", PathItems},
    {"PathToBrush", PathToBrush},
    {"GetFillRule", GetFillRule},
    {"GetLineJoin", GetLineJoin},
    {"GetLineCap", GetLineCap},
    {"GetDash", GetDash},
    {"SetMiterLimit", SetMiterLimit},
    {"GetMiterLimit", GetMiterLimit},
    {nullptr, nullptr},
};

// These numbers are the values that SetLineJoin, SetLineCap and SetFillRule store in VectorStyle,
// so they must agree with what the renderers expect there.
constexpr constantinfo VectorConstants[] = {
    {"JOINMITER", nullptr, 0},       {"JOINROUND", nullptr, 1},       {"JOINBEVEL", nullptr, 2},
    {"CAPBUTT", nullptr, 0},         {"CAPROUND", nullptr, 1},        {"CAPSQUARE", nullptr, 2},
    {"FILLRULEWINDING", nullptr, 0}, {"FILLRULEEVENODD", nullptr, 1}, {nullptr, nullptr, 0},
};

// The entries are matched by position, so their order must follow the members of
// brushsourceopsinfo; the first one is left null.
const brushsourceopsinfo BrushOps = {nullptr,     BrushFindPath,   BrushCopyStyle,      BrushFreeStyle,
                                     BrushEngine, BrushRenderPath, TransformPointBounds};

}  // namespace

// The built-in engine is filled before it becomes current, and the shared style is reset before
// scripts can reach the commands. An ERR_MEM return leaves the later steps undone, including the
// services for brushes and layers.
int InitVectorGraphicsLibrary(vmstateinfo *vm) {
    FillInbuiltVectorEngine();
    CurrentVectorEngine = &InbuiltVectorEngine;
    ResetVectorStyle();
    ForcePathUseFlag = 0;
    RegisterCommands(vm, nullptr, VectorCommands, 0);
    if (RegisterCommandTable(VectorCommands, "vectorgraphics")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<VectorConstants>);
    if (RegisterObjectList(ObjectListKey(&PathList)) || IndexObjectList(ObjectListKey(&PathList)))
        return ERR_MEM;
    // Any earlier answer for paths is taken out first, so running the initialisation again does
    // not register a second one.
    RemoveAttributeAnswer(OBJECT_VECTORPATH);
    AddAttributeAnswer(OBJECT_VECTORPATH, PathAttribute, 1);
    SetBrushSourceOps(&BrushOps);
    SetFreeVectorFontHandle(ReleaseFontHandle);
    RegisterPathLayers();
    RegisterPathLayerStyle();
    return 0;
}

// Besides freeing the paths, the dashes and the font caches, this puts the path switch and the
// current engine back to the values that the initialisation gives them.
void FreeVectorGraphicsLibrary(vmstateinfo *vm) {
    FreeAllPaths(vm);
    FreeVectorStyleDash(&VectorStyle);
    FreeFontPathCaches();
    RemoveAttributeAnswer(OBJECT_VECTORPATH);
    ForcePathUseFlag = 0;
    CurrentVectorEngine = &InbuiltVectorEngine;
}

}  // namespace qv
