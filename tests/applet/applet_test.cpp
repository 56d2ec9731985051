// The applet loader reads back what the applet writer wrote: every section and every declared object type.
#include <gtest/gtest.h>

#include <string>

#include "kernel/registry.h"
#include "kernel/util.h"
#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

// Every section but the include variants (which replace each other: tested below) and the bytecode, which
// the writer adds. Objects come first, since section 2 replaces the list that the first display joins.
const char *const EVERYTHING = R"(
version 8 0
objects
    bgpic 1 name "bg.png" link "pic.bin" value -1 flags 1 line 3 loader "ld" adapter "ad"
        fillstyle 2 fillcolor 0xFF endcolor 0xFF00 angle 45 texturebrush 9 texturex 1 texturey 2
        scalewidth 100 scaleheight 50 smoothscale 1
        gradient style 1 centerx 250000 centery 750000 balance 400000 border 100000
        stop 0xFF0000 0
        stop 0x00FF00 1000000
    end
    brush 2 name "b.png" width 10 height -20 x 3 y 4 globalalpha 128 hardware 1 scalewidth 5 scaleheight 6
        smoothscale 1 display 2 value 0xFF00FF flags 2
    end
    anim 3 name "a.anim" fromdisk 1 width 11 height 12 frames 13 fpr 14 x 15 y 16
        skiploopframes 1 deinterlace 1
    end
    music 4 name "m.mod" loader "modloader"
    end
    sample 5 name "s.wav" data "RIFFDATA"
    end
    button 6 x1 1 y1 2 x2 30 y2 40
    end
    keydown 7 name "ESC"
    end
    sprite 8 name "sp.png" width 16 height 17 frames 8 fpr 4 x 1 y 2
    end
    file 9 name "data.txt" adapter "zip"
    end
    font 10 name "Sans" value 24 flags 0x20001
    end
    display 2 title "Second" x 10 y 20 width 320 height 200 color 0x112233 flags 0x405 scalewidth 640
        scaleheight 400 fillstyle 3 endcolor 0x445566 angle 90 texturebrush 7 texturex 8 texturey 9
        text52 "t52" orientation 1 monitor 2 menu 13 mode 2 desktop 1 scrwidth 1024 scrheight 768
        scrdepth 32 hidetitlebar 1 text60a "a" text60b "b" text60c "c" text80 "d" scalefactor #1.5
        flags2 1
        dragregion 1 2 3 4 5
        dragregion 6 7 8 9 10
        sizeregion 11 12 13 14 15
        gradient style 3 centerx 0 centery 1000000 balance 500000 border 0
        stop 0xABCDEF 500000
        backfill type 2 startcolor 0x10 endcolor 0x20
    end
    video 11 name "v.mp4"
    end
    plugin 12 name "helper" value 3 flags 4
        tag Speed #2.5
        tag Mode "fast"
    end
    menu 13
        item "File" id "file" flags 1
        submenu
            item "Open" id "open" hotkey "o"
            item "Recent"
            submenu
                item "One"
            end
        end
        item "Quit" hotkey "q"
    end
    warning 14 name "Take care"
    end
    iconfile 15 name "app.icns"
    end
    icon 16
        imagebrush 2 5
        imagebrush 1 6 7
        imagefile 1 name "n.png" link "pic.bin" loader "l1" adapter "a1" selname "s.png" selloader "l2"
        image 9 0
    end
    appicon 17 name "app.png"
    end
    directory 18 name "assets" value 1
        file "readme.txt" 100 20
        folder "gfx"
            file "a.png" link "pic.bin"
            folder "empty"
            end
        end
    end
end
title "Demo"
versiontext "\xffVER: demo 1.0"
copyright "(c) Someone"
author "An Author"
description "What it does"
identifier "com.example.demo"
encoding 1
labels
    Start 0
    LOOP 2
end
linkedfiles
    "pic.png" inline "pic.bin"
    "snd.wav" data "snd.bin"
    "gone.txt" dropped
    "far.bin" at 3 9
end
constants
    MyNum #1.5
    MyText "hello"
end
runflags 0x18 7 8 9
desktop
mode 2
backfill type 4 brush 3 x 4 y 5 startcolor 6 endcolor 7 scalepicture 1 smoothscale 1
hidetitlebar 1
screensize 800 600
screendepth 24
displaysize 300 200
displaytitle "Too late"
displaycolor 0x123456
displaypos 10 20
borderless 1
fixed 1
sizeable 1
hidepointer 1
nomodeswitch 1
scaling 1 1024 768 1
nohide 1
noappletoverrides
skip 5
)";

// The two data files are put in place before the load, because the description names them as the
// contents of its links. Everything is then checked from the one load: first the header fields,
// then the tables, then the object list walked in order. Most asserts guard a pointer or a count
// that the next lines use.
TEST_F(AppletTest, EverySectionAndObjectTypeReadsBackAsWritten) {
    Put("pic.bin", "PICTURE-BYTES");
    Put("snd.bin", "SOUND");
    int code = LoadDescription(EVERYTHING);
    // The test must stop here on failure, since the checks below follow pointers that a failed
    // load may not have set.
    ASSERT_EQ(code, 0) << ErrorText(code);
    EXPECT_EQ(clargs.isapplet, 1);
    EXPECT_EQ(applet.headerloaded, 1);
    EXPECT_EQ(applet.vermajor, 8);
    EXPECT_EQ(applet.verminor, 0);
    EXPECT_STREQ(applet.title, "Demo");
    EXPECT_STREQ(applet.version, "$VER: demo 1.0");  // a leading 0xFF reads as '$'
    EXPECT_STREQ(applet.copyright, "(c) Someone");
    EXPECT_STREQ(applet.author, "An Author");
    EXPECT_STREQ(applet.description, "What it does");
    EXPECT_STREQ(applet.identifier, "com.example.demo");
    // The encoding number and latin1 have opposite senses: encoding 1 gives latin1 0, and encoding
    // 0 gives latin1 1.
    EXPECT_EQ(AppletRun.latin1, 0);
    // The size is asserted before the contents, because the next line reads chunk.size() bytes
    // from applet.bytecode and a shorter block would be read past its end.
    ASSERT_EQ(applet.bytecodesize, static_cast<int>(chunk.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(applet.bytecode), chunk.size()), chunk);

    // The labels were written as Start and LOOP, so both lookups also show that label names match
    // whatever their case.
    EXPECT_EQ(FindLabel(vm, "start"), 0);
    EXPECT_EQ(FindLabel(vm, "Loop"), 2);
    const char *text = nullptr;
    double number = 0;
    // A constant comes back either as a number or as a text, and text tells which: it is null for
    // MyNum and points to the string for MyText. The names are looked up in another case than they
    // were written in.
    EXPECT_TRUE(FindConstantIn(vm, "mynum", &text, &number, "userconstants"));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(number, 1.5);
    EXPECT_TRUE(FindConstantIn(vm, "MYTEXT", &text, &number, "userconstants"));
    EXPECT_STREQ(text, "hello");

    EXPECT_EQ(AppletRun.runflags, 0x18u);
    EXPECT_EQ(AppletRun.runvalues[0], 7);
    EXPECT_EQ(AppletRun.runvalues[1], 8);
    EXPECT_EQ(AppletRun.runvalues[2], 9);
    // These overrides are filled by several separate sections (desktop, mode, backfill,
    // hidetitlebar, screensize and screendepth), so the checks also show that no section clears
    // what another has set.
    const dispmodeinfo &o = AppletRun.overrides;
    EXPECT_EQ(o.desktop, 1);
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.scrwidth, 800);
    EXPECT_EQ(o.scrheight, 600);
    EXPECT_EQ(o.scrdepth, 24);
    EXPECT_EQ(o.backfill.type, BACKFILL_PICTURE);
    EXPECT_EQ(o.backfill.brush, 3);
    EXPECT_EQ(o.backfill.x, 4);
    EXPECT_EQ(o.backfill.y, 5);
    EXPECT_EQ(o.backfill.startcolor, 6u);
    EXPECT_EQ(o.backfill.endcolor, 7u);
    EXPECT_EQ(o.backfill.scalepicture, 1);
    EXPECT_EQ(o.backfill.smoothscale, 1);
    // hidetitlebar is a section of its own but is kept in the backfill record. It comes after the
    // backfill section in the description and must leave the type, brush and colors read before it
    // alone.
    EXPECT_EQ(o.backfill.hidetitlebar, 1);
    EXPECT_EQ(clargs.noappletoverrides, 1);

    // Linked files: inline data lies in section 26 itself, "data" in the data section; dropped ones vanish.
    linkedfileinfo *lf = applet.linkedfiles;
    ASSERT_NE(lf, nullptr);
    EXPECT_STREQ(lf->name, "pic.png");
    // 13 is the length of PICTURE-BYTES. The same count recurs below wherever an entry links to
    // pic.bin.
    EXPECT_EQ(lf->size, 13);
    EXPECT_STREQ(lf->path, clargs.appletpath);
    // The offset counts from the start of the applet file, not from the start of a section, so
    // reading the whole file and cutting 13 bytes at that offset must give the linked contents.
    EXPECT_EQ(ReadFile(clargs.appletpath).substr(static_cast<size_t>(lf->offset), 13), "PICTURE-BYTES");
    // The assignment inside the assert moves lf to the next entry and stops the test if there is
    // none, before the next line reads its name. The other lists below are walked in the same way.
    ASSERT_NE(lf = lf->next, nullptr);
    EXPECT_STREQ(lf->name, "snd.wav");
    EXPECT_EQ(ReadFile(clargs.appletpath).substr(static_cast<size_t>(lf->offset), 5), "SOUND");
    ASSERT_NE(lf = lf->next, nullptr);
    EXPECT_STREQ(lf->name, "far.bin");
    // Here the size is written before the offset: "at 3 9" means 3 bytes at offset 9. A file entry
    // of a directory object has them the other way round, so "100 20" there is offset 100 and size
    // 20.
    EXPECT_EQ(lf->size, 3);
    EXPECT_EQ(lf->offset, 9);
    EXPECT_EQ(lf->next, nullptr);
    // The stream layer serves them.
    EXPECT_EQ(ReadThroughStreams(ResolveLinkedFile("snd.wav", 0, nullptr)), "SOUND");

    // Objects in file order, the first display appended after them.
    int order[20], n = 0;
    // Type and id are packed into one number, which works because the ids here are below 100: the
    // font, type 9 with id 10, becomes 910. The n < 20 limit keeps a longer list from writing past
    // the array.
    for (declaredobjectinfo *obj = applet.objects; obj && n < 20; obj = obj->next)
        order[n++] = obj->type * 100 + obj->id;
    // The description declares 19 objects, one of each type, and the first display makes 20.
    ASSERT_EQ(n, 20);
    // The position i is also the expected type. Position 0 gives 0 * 100 + 1 = 1, position 9 gives
    // 910, position 10 is display 2 and gives 1002, and position 11 gives 1111.
    for (int i = 0; i < 19; i++)  // ids 1 to 10, the display 2, then ids equal to the types
        EXPECT_EQ(order[i], i * 100 + (i < 10 ? i + 1 : i == 10 ? 2 : i)) << i;
    EXPECT_EQ(order[19], DECL_DISPLAY * 100 + 1);

    declaredobjectinfo *bg = Find(DECL_BGPIC, 1);
    ASSERT_NE(bg, nullptr);
    EXPECT_STREQ(bg->name, "bg.png");
    EXPECT_EQ(bg->value, -1);
    EXPECT_EQ(bg->flags, 1);
    EXPECT_EQ(bg->line, 3);
    EXPECT_STREQ(bg->loader, "ld");
    EXPECT_STREQ(bg->adapter, "ad");
    // linked tells whether the applet carries the object's data. It is 1 here through link and for
    // the sample through data, and 0 for the brush, which was given only a name.
    EXPECT_EQ(bg->linked, 1);
    EXPECT_EQ(bg->datasize, 13);
    EXPECT_STREQ(bg->hostpath, clargs.appletpath);
    EXPECT_EQ(ReadFile(clargs.appletpath).substr(static_cast<size_t>(bg->dataoffset), 13), "PICTURE-BYTES");
    auto *bp = static_cast<bgpicdeclinfo *>(bg->payload);
    EXPECT_EQ(bp->fillstyle, 2);
    // One written fillcolor is stored twice, as the plain fill color and as the start color of the
    // gradient. The display does the same with its color.
    EXPECT_EQ(bp->fillcolor, 0xFFu);
    EXPECT_EQ(bp->gradient.startcolor, 0xFFu);
    EXPECT_EQ(bp->gradient.endcolor, 0xFF00u);
    EXPECT_EQ(bp->gradient.angle, 45);
    EXPECT_EQ(bp->texturebrush, 9);
    EXPECT_EQ(bp->texturex, 1);
    EXPECT_EQ(bp->texturey, 2);
    EXPECT_EQ(bp->gradient.style, 1);
    // Positions inside a gradient are written as whole millionths and read back as fractions:
    // 250000 becomes 0.25 and 1000000 becomes 1.0. The comparison is exact, so the conversion must
    // give the very same value as the literal.
    EXPECT_EQ(bp->gradient.centerx, 0.25);
    EXPECT_EQ(bp->gradient.centery, 0.75);
    EXPECT_EQ(bp->gradient.balance, 0.4);
    EXPECT_EQ(bp->gradient.border, 0.1);
    ASSERT_EQ(bp->gradient.numcolors, 2);
    EXPECT_EQ(bp->gradient.colors[0].color, 0xFF0000u);
    EXPECT_EQ(bp->gradient.colors[1].position, 1.0);
    EXPECT_EQ(bp->scalewidth, 100);
    EXPECT_EQ(bp->scaleheight, 50);
    EXPECT_EQ(bp->smoothscale, 1);

    declaredobjectinfo *br = Find(DECL_BRUSH, 2);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(br->value, 0xFF00FF);
    EXPECT_EQ(br->flags, 2);
    EXPECT_EQ(br->linked, 0);
    // A loader that was not given reads back as an empty string, not as a null pointer, so its
    // first character can be read directly. The optional strings of a menu item differ: a missing
    // hotkey there is null.
    EXPECT_EQ(br->loader[0], 0);
    auto *b = static_cast<brushdeclinfo *>(br->payload);
    EXPECT_EQ(b->width, 10);
    // The negative height shows that the sign survives the round trip.
    EXPECT_EQ(b->height, -20);
    EXPECT_EQ(b->x, 3);
    EXPECT_EQ(b->y, 4);
    EXPECT_EQ(b->globalalpha, 128);
    EXPECT_EQ(b->hardware, 1);
    EXPECT_EQ(b->scalewidth, 5);
    EXPECT_EQ(b->scaleheight, 6);
    EXPECT_EQ(b->smoothscale, 1);
    EXPECT_EQ(b->display, 2);

    // The result of Find is used without a check here and for most objects below, because the
    // order check above has already shown that each of them is in the list.
    auto *an = static_cast<animdeclinfo *>(Find(DECL_ANIM, 3)->payload);
    EXPECT_EQ(an->fromdisk, 1);
    EXPECT_EQ(an->width, 11);
    EXPECT_EQ(an->height, 12);
    EXPECT_EQ(an->frames, 13);
    EXPECT_EQ(an->fpr, 14);
    EXPECT_EQ(an->x, 15);
    EXPECT_EQ(an->y, 16);
    EXPECT_EQ(an->skiploopframes, 1);
    EXPECT_EQ(an->deinterlace, 1);

    EXPECT_STREQ(Find(DECL_MUSIC, 4)->loader, "modloader");
    declaredobjectinfo *sample = Find(DECL_SAMPLE, 5);
    EXPECT_EQ(sample->linked, 1);
    EXPECT_EQ(ReadFile(clargs.appletpath).substr(static_cast<size_t>(sample->dataoffset), 8), "RIFFDATA");
    auto *bt = static_cast<buttondeclinfo *>(Find(DECL_BUTTON, 6)->payload);
    // Each coordinate gets its own decimal weight, so that one comparison covers all four: 1 + 20
    // + 3000 + 40000 = 43021. Swapping x1 and y1, for example, would give 43012.
    EXPECT_EQ(bt->x1 + bt->y1 * 10 + bt->x2 * 100 + bt->y2 * 1000, 1 + 20 + 3000 + 40000);
    EXPECT_STREQ(Find(DECL_KEYDOWN, 7)->name, "ESC");
    auto *sp = static_cast<spritedeclinfo *>(Find(DECL_SPRITE, 8)->payload);
    EXPECT_EQ(sp->width, 16);
    EXPECT_EQ(sp->height, 17);
    EXPECT_EQ(sp->frames, 8);
    EXPECT_EQ(sp->fpr, 4);
    EXPECT_EQ(sp->x, 1);
    EXPECT_EQ(sp->y, 2);
    EXPECT_STREQ(Find(DECL_FILE, 9)->adapter, "zip");
    EXPECT_EQ(Find(DECL_FONT, 10)->value, 24);
    // The value needs more than 16 bits, so a field cut to a 16-bit word would show up here.
    EXPECT_EQ(Find(DECL_FONT, 10)->flags, 0x20001);

    auto *d = static_cast<displaysettingsinfo *>(Find(DECL_DISPLAY, 2)->payload);
    EXPECT_STREQ(d->title, "Second");
    EXPECT_EQ(d->x, 10);
    EXPECT_EQ(d->y, 20);
    EXPECT_EQ(d->width, 320);
    EXPECT_EQ(d->height, 200);
    EXPECT_EQ(d->color, 0x112233u);
    EXPECT_EQ(d->gradient.startcolor, 0x112233u);
    EXPECT_EQ(d->flags, 0x405u);
    EXPECT_EQ(d->scalewidth, 640);
    EXPECT_EQ(d->scaleheight, 400);
    // The count is asserted before the second region is indexed.
    ASSERT_EQ(d->dragcount, 2);
    // A region is written with its type first, its x next and its height last. Checking the first
    // and the last number of the second region shows that the reader stepped over the first one by
    // the right length.
    EXPECT_EQ(d->dragregions[1].type, 6);
    EXPECT_EQ(d->dragregions[1].height, 10);
    ASSERT_EQ(d->sizecount, 1);
    EXPECT_EQ(d->sizeregions[0].x, 12);
    EXPECT_EQ(d->fillstyle, 3);
    EXPECT_EQ(d->gradient.endcolor, 0x445566u);
    EXPECT_EQ(d->gradient.angle, 90);
    EXPECT_EQ(d->texturebrush, 7);
    EXPECT_EQ(d->texturex, 8);
    EXPECT_EQ(d->texturey, 9);
    EXPECT_EQ(d->gradient.style, 3);
    EXPECT_EQ(d->gradient.centery, 1.0);
    ASSERT_EQ(d->gradient.numcolors, 1);
    EXPECT_EQ(d->gradient.colors[0].color, 0xABCDEFu);
    EXPECT_STREQ(d->text52, "t52");
    EXPECT_EQ(d->orientation, 1);
    EXPECT_EQ(d->monitor, 2);
    EXPECT_EQ(d->menu, 13);
    EXPECT_EQ(d->dispmode.mode, 2);
    EXPECT_EQ(d->dispmode.desktop, 1);
    EXPECT_EQ(d->dispmode.scrwidth, 1024);
    EXPECT_EQ(d->dispmode.scrheight, 768);
    EXPECT_EQ(d->dispmode.scrdepth, 32);
    // As in the overrides, hidetitlebar ends up in the backfill record, here that of the display's
    // own mode settings, although the backfill line comes later in the declaration and gives no
    // such value.
    EXPECT_EQ(d->dispmode.backfill.hidetitlebar, 1);
    EXPECT_EQ(d->dispmode.backfill.type, BACKFILL_GRADIENT);
    EXPECT_EQ(d->dispmode.backfill.startcolor, 0x10u);
    EXPECT_EQ(d->dispmode.backfill.endcolor, 0x20u);
    EXPECT_STREQ(d->text60a, "a");
    EXPECT_STREQ(d->text60b, "b");
    EXPECT_STREQ(d->text60c, "c");
    EXPECT_STREQ(d->text80, "d");
    EXPECT_EQ(d->scalefactor, 1.5);
    EXPECT_EQ(d->flags2, 1u);

    EXPECT_STREQ(Find(DECL_VIDEO, 11)->name, "v.mp4");
    declaredobjectinfo *pl = Find(DECL_PLUGIN, 12);
    EXPECT_STREQ(pl->name, "helper");
    EXPECT_EQ(pl->value, 3);
    EXPECT_EQ(pl->flags, 4);
    // The payload of a plugin is the head of its tag list, in the order written. A null string
    // marks a tag that holds a number, so string must be looked at before number is used.
    auto *tag = static_cast<plugintaginfo *>(pl->payload);
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag->name, "Speed");
    EXPECT_EQ(tag->string, nullptr);
    EXPECT_EQ(tag->number, 2.5);
    ASSERT_NE(tag = tag->next, nullptr);
    EXPECT_STREQ(tag->name, "Mode");
    EXPECT_STREQ(tag->string, "fast");
    EXPECT_EQ(tag->next, nullptr);

    // The payload of a menu is its first item: next leads to the item beside it and child to the
    // first item of its submenu. A submenu belongs to the item written just before it, so File has
    // the children Open and Recent, One lies under Recent, and Quit is the next of File.
    auto *m = static_cast<qvos_menutreeinfo *>(Find(DECL_MENU, 13)->payload);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->label, "File");
    EXPECT_STREQ(m->id, "file");
    EXPECT_EQ(m->hotkey, nullptr);
    EXPECT_EQ(m->flags, 1u);
    ASSERT_NE(m->child, nullptr);
    EXPECT_STREQ(m->child->label, "Open");
    EXPECT_STREQ(m->child->hotkey, "o");
    ASSERT_NE(m->child->next, nullptr);
    EXPECT_STREQ(m->child->next->label, "Recent");
    ASSERT_NE(m->child->next->child, nullptr);
    EXPECT_STREQ(m->child->next->child->label, "One");
    EXPECT_EQ(m->child->next->next, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_STREQ(m->next->label, "Quit");
    EXPECT_EQ(m->next->child, nullptr);
    EXPECT_EQ(m->next->next, nullptr);

    EXPECT_STREQ(Find(DECL_WARNING, 14)->name, "Take care");
    EXPECT_STREQ(Find(DECL_ICONFILE, 15)->name, "app.icns");
    // The payload of an icon is a list of images in the order written. In an imagebrush line the
    // flags come first, then the brush and an optional brush for the selected state: "1 6 7" is
    // flags 1, brush 6 and selbrush 7.
    auto *img = static_cast<iconimageinfo *>(Find(DECL_ICON, 16)->payload);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->kind, ICONIMAGE_BRUSH);
    EXPECT_EQ(img->flags, 2u);
    EXPECT_EQ(img->brush, 5);
    ASSERT_NE(img = img->next, nullptr);
    EXPECT_EQ(img->brush, 6);
    EXPECT_EQ(img->selbrush, 7);
    ASSERT_NE(img = img->next, nullptr);
    EXPECT_EQ(img->kind, ICONIMAGE_FILE);
    EXPECT_STREQ(img->image.name, "n.png");
    EXPECT_EQ(img->image.datasize, 13);
    EXPECT_STREQ(img->image.loader, "l1");
    EXPECT_STREQ(img->image.adapter, "a1");
    EXPECT_STREQ(img->selimage.name, "s.png");
    // The selected image was given a name but no link, so it has no data in the applet and its
    // size is 0, while the normal image beside it carries the 13 bytes of pic.bin.
    EXPECT_EQ(img->selimage.datasize, 0);
    EXPECT_STREQ(img->selimage.loader, "l2");
    EXPECT_STREQ(img->hostpath, clargs.appletpath);
    ASSERT_NE(img = img->next, nullptr);
    // An entry written by its bare kind number stays in the list with that number, and the list
    // still ends properly after it.
    EXPECT_EQ(img->kind, 9);
    EXPECT_EQ(img->next, nullptr);
    EXPECT_STREQ(Find(DECL_APPICON, 17)->name, "app.png");

    declaredobjectinfo *dirobj = Find(DECL_DIRECTORY, 18);
    EXPECT_EQ(dirobj->value, 1);
    // The payload of a directory is its first entry, with next and child used as in the menu. The
    // entries of gfx hang under its child, and the folder empty has a null child.
    auto *e = static_cast<direntryinfo *>(dirobj->payload);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "readme.txt");
    EXPECT_EQ(e->kind, DIRENTRY_FILE);
    EXPECT_EQ(e->offset, 100);
    EXPECT_EQ(e->size, 20);
    ASSERT_NE(e = e->next, nullptr);
    EXPECT_STREQ(e->name, "gfx");
    EXPECT_NE(e->kind, DIRENTRY_FILE);
    EXPECT_EQ(e->next, nullptr);
    ASSERT_NE(e->child, nullptr);
    EXPECT_STREQ(e->child->name, "a.png");
    EXPECT_EQ(ReadFile(clargs.appletpath).substr(static_cast<size_t>(e->child->offset), 13), "PICTURE-BYTES");
    ASSERT_NE(e->child->next, nullptr);
    EXPECT_STREQ(e->child->next->name, "empty");
    EXPECT_EQ(e->child->next->child, nullptr);

    // The first display: made by the first of its sections, after the objects; a title given later is not
    // taken, every later section changes the same record.
    auto *first = static_cast<displaysettingsinfo *>(Find(DECL_DISPLAY, 1)->payload);
    // displaysize stands before displaytitle in the description, so the record already exists when
    // "Too late" is read, and it keeps the default title.
    EXPECT_STREQ(first->title, "Quarvelle");
    EXPECT_EQ(first->width, 300);
    EXPECT_EQ(first->height, 200);
    EXPECT_EQ(first->color, 0x123456u);
    EXPECT_EQ(first->x, 10);
    EXPECT_EQ(first->y, 20);
    // The flags are compared as a whole, so a missing bit and an extra one both fail. Each
    // one-word section adds its own bit, and "scaling 1 1024 768 1" adds two: the layer scaling of
    // engine 1 and, for the last 1, smoothing.
    EXPECT_EQ(first->flags, DISPFLAG_ACTIVE | DISPFLAG_BORDERLESS | DISPFLAG_FIXED | DISPFLAG_SIZEABLE |
                                DISPFLAG_HIDEPOINTER | DISPFLAG_NOMODESWITCH | DISPFLAG_LAYERSCALE |
                                DISPFLAG_SMOOTHSCALE | DISPFLAG_NOHIDE);
    EXPECT_EQ(first->scalewidth, 1024);
    EXPECT_EQ(first->scaleheight, 768);
}

TEST_F(AppletTest, TheFirstDisplayTakesATitleGivenBeforeItAndDefaultsOtherwise) {
    // The title comes before the other display sections here, the reverse of the order in the test
    // above, and so it is taken.
    ASSERT_EQ(LoadDescription("displaytitle \"Mine\"\ndisplaycolor 5\nscaling 0 10 20 0\n"), 0);
    auto *d = static_cast<displaysettingsinfo *>(Find(DECL_DISPLAY, 1)->payload);
    EXPECT_STREQ(d->title, "Mine");
    EXPECT_EQ(d->color, 5u);
    EXPECT_EQ(d->flags, DISPFLAG_ACTIVE | DISPFLAG_AUTOSCALE);  // engine 0: auto scaling, no smoothing
    // The rest are the defaults of a display that nothing declared.
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    EXPECT_EQ(d->x, DISPLAY_CENTER);
    EXPECT_EQ(d->y, DISPLAY_CENTER);
    EXPECT_EQ(d->dispmode.mode, 1);
    EXPECT_EQ(d->menu, -1);
    EXPECT_EQ(d->scalefactor, 1.0);
    declaredobjectinfo *o = Find(DECL_DISPLAY, 1);
    EXPECT_EQ(o->value, -1);
    // Nothing was declared, so the display made by the sections is the only object in the list.
    EXPECT_EQ(o->next, nullptr);

    // A display 1 that section 2 declares is the one the sections change: no second display 1 appears.
    Reset();
    ASSERT_EQ(LoadDescription("objects\n display 1 title \"Declared\"\n end\nend\nborderless 1\n"), 0);
    // The display is looked up again, because the earlier pointer belongs to the applet loaded
    // before Reset.
    d = static_cast<displaysettingsinfo *>(Find(DECL_DISPLAY, 1)->payload);
    EXPECT_STREQ(d->title, "Declared");
    // A declared display given no flags reads back as 0x400, and the borderless section adds its
    // bit to that instead of replacing it.
    EXPECT_EQ(d->flags, 0x400u | DISPFLAG_BORDERLESS);
    EXPECT_EQ(applet.objects->next, nullptr);
}

TEST_F(AppletTest, IncludeTablesOfEachFormReplaceTheOneBefore) {
    struct includecase {
        const char *description;
        const char *path;  // of the second entry; NULL: the applet's path
    };
    const includecase cases[] = {
        {"includes\n 1 10 0 \"a.qvs\"\n 11 20 3 \"b.qvs\"\nend\n", nullptr},
        {"includepaths\n 1 10 0 \"a.qvs\" \"/x/a.qvs\"\n 11 20 3 \"b.qvs\" \"/x/b.qvs\"\nend\n", "/x/b.qvs"},
        {"includescomplemented\n 1 10 0 \"a.qvs\" \"/x/a.qvs\"\n 11 20 3 \"b.qvs\" \"/x/b.qvs\"\nend\n",
         "/x/b.qvs"},
    };
    for (const includecase &c : cases) {
        SCOPED_TRACE(c.description);
        Reset();
        // An earlier table of another form is replaced.
        ASSERT_EQ(LoadDescription(std::string("includes\n 5 6 7 \"old.qvs\"\nend\n") + c.description), 0);
        includeinfo *i = applet.includes;
        ASSERT_NE(i, nullptr);
        EXPECT_STREQ(i->name, "a.qvs");
        EXPECT_EQ(i->firstline, 1);
        ASSERT_NE(i = i->next, nullptr);
        EXPECT_EQ(i->firstline, 11);
        EXPECT_EQ(i->lastline, 20);
        EXPECT_EQ(i->lineoffset, 3);
        EXPECT_STREQ(i->name, "b.qvs");
        EXPECT_STREQ(i->path, c.path ? c.path : clargs.appletpath);
        EXPECT_EQ(i->next, nullptr);
    }
}

TEST_F(AppletTest, AppletIconsBecomeChunkNamesOfTheirData) {
    // The third number selects the kind of image: 0 is a normal one, 1 goes among the selected
    // images, and 2 marks the standard icon. The 17 x 17 icon fits no place in the table, yet the
    // load must still succeed.
    ASSERT_EQ(LoadDescription("appicon 16 16 2 data \"SIXTEEN\"\n"
                              "appicon 32 32 1 data \"SELECTED32\"\n"
                              "appicon 17 17 0 data \"NO SUCH SIZE\"\n"
                              "appicon 1024 1024 0 data \"BIG\"\n"),
              0);
    // The whole table is walked, not just the filled places, so that the unknown size or an icon
    // stored twice would be found in a place that should be empty.
    for (int i = 0; i < APPICON_COUNT; i++) {
        const appiconinfo &icon = ApplicationIconTable[i];
        SCOPED_TRACE(i);
        if (i == 0) {
            ASSERT_NE(icon.file, nullptr);
            EXPECT_EQ(ReadThroughStreams(icon.file), "SIXTEEN");
            EXPECT_STREQ(GetDisplayFilePart(icon.file), "16x16");
            EXPECT_EQ(icon.standard, 1);
        } else if (i == 12) {  // 32 x 32 among the selected images
            ASSERT_NE(icon.file, nullptr);
            EXPECT_EQ(ReadThroughStreams(icon.file), "SELECTED32");
            EXPECT_EQ(icon.standard, 0);
        } else if (i == 9) {
            ASSERT_NE(icon.file, nullptr);
            EXPECT_EQ(ReadThroughStreams(icon.file), "BIG");
        } else {
            EXPECT_EQ(icon.file, nullptr);
        }
    }
}

TEST_F(AppletTest, TheLoaderEntersTheAppletsFolderUnlessTold) {
    std::string path = Put("test.qva", PlainApplet(Build("")));
    char before[1024];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The loader changes the folder only while nochdir is 0.
    AppletRun.nochdir = 0;
    ASSERT_EQ(Load(path), 0);
    char now[1024];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    char resolved[1024];
    // getcwd returns a path without symbolic links, while the path of the test folder may contain
    // some, so it has to be resolved before the two are compared.
    ASSERT_NE(realpath(dir.Path().c_str(), resolved), nullptr);
    EXPECT_STREQ(now, resolved);
    EXPECT_STREQ(AppletRun.startdir, before);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(GetRegistryString(vm, "script"), std::string(":none:"));
}

TEST_F(AppletTest, LabelsMustLieInsideTheMainFunction) {
    struct labelcase {
        int index;
        int error;
    };
    // The valid indexes run from 0 to MAIN_CODECOUNT - 1. The cases take both ends of that range
    // and the first value beyond each.
    for (labelcase c : {labelcase{0, 0},
                        {MAIN_CODECOUNT - 1, 0},
                        {MAIN_CODECOUNT, ERR_BADBYTECODE},
                        {-1, ERR_BADBYTECODE}}) {
        SCOPED_TRACE(c.index);
        Reset();
        // Loading the description accepts even an index out of range; it is refused only when the
        // bytecode is loaded. The valid label first stands ahead of the tested one, so the bad
        // entry is not the first of the table.
        ASSERT_EQ(LoadDescription("labels\n first 0\n target " + std::to_string(c.index) + "\nend\n"), 0);
        int top = GetStackTop(vm);
        EXPECT_EQ(LoadAppletBytecode(vm, &applet, "=applet"), c.error);
        // Success leaves exactly one new value on the stack, the main function. A failure must
        // leave the stack as high as it was.
        EXPECT_EQ(GetStackTop(vm), top + (c.error ? 0 : 1));
        if (!c.error) {
            EXPECT_EQ(GetValueType(vm, -1), VT_FUNCTION);
            EXPECT_EQ(FindLabel(vm, "TARGET"), c.index);
        }
        // This drops the function again, so that each pass leaves the stack as it found it.
        SetStackTop(vm, top);
    }
}

TEST_F(AppletTest, ALaterLabelSectionReplacesTheTable) {
    ASSERT_EQ(LoadDescription("labels\n old 1\nend\nlabels\n new 2\nend\n"), 0);
    // A name that is not in the table gives -1, which cannot be mistaken for a label, since label
    // indexes start at 0.
    EXPECT_EQ(FindLabel(vm, "old"), -1);
    EXPECT_EQ(FindLabel(vm, "new"), 2);
}

TEST_F(AppletTest, TheVersionDecidesTheEncodingAndTheCommandsAllowed) {
    ASSERT_EQ(LoadDescription("version 6 5\n"), 0);
    EXPECT_EQ(AppletRun.latin1, 1);  // below 7: ISO-8859-1
    // CheckAppletVersion judges by the applet that this global points to. It is cleared again
    // before Reset, so that it does not outlast this part of the test.
    CurrentApplet = &applet;
    // The applet's own version counts as high enough: 6.5 passes for an applet of 6.5, and 6.6 is
    // the first to be refused.
    EXPECT_EQ(CheckAppletVersion(6, 5), 1);
    EXPECT_EQ(CheckAppletVersion(6, 6), 0);
    // The text names 6.6, the version asked for in the refused check just before, so it has to be
    // fetched before another check is made.
    EXPECT_EQ(ErrorText(ERR_OLDAPPLET),
              "This functionality is only available to applets compiled by Quarvelle 6.6 or higher!");
    applet.headerloaded = 0;
    EXPECT_EQ(CheckAppletVersion(9, 0), 1);  // no applet header: everything is allowed
    CurrentApplet = nullptr;

    Reset();
    // From version 7 on the encoding section decides, and 1 turns latin1 off.
    ASSERT_EQ(LoadDescription("version 7 0\nencoding 1\n"), 0);
    EXPECT_EQ(AppletRun.latin1, 0);
    Reset();
    ASSERT_EQ(LoadDescription("encoding 0\n"), 0);
    EXPECT_EQ(AppletRun.latin1, 1);
}

}  // namespace
}  // namespace qv::test
