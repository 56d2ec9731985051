# The picture, compression and font libraries every program of ours links: zlib, libpng, libjpeg, FreeType
# (with the brotli decoder its WOFF2 support needs) and fontconfig (with expat). They are linked in from their
# static archives: a run then maps and relocates none of them at start, which is where most of an empty
# applet's start-up time went. Their symbols are kept out of a program's exported ones (qv_media_libs_local),
# so that the GTK module's own shared copies, which Pango and cairo use, stay apart from ours.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_MEDIA_FREETYPE REQUIRED freetype2)
pkg_check_modules(QV_MEDIA_FONTCONFIG REQUIRED fontconfig)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

set(QV_MEDIA_ARCHIVES z png16 jpeg freetype brotlidec brotlicommon fontconfig expat)
foreach(name IN LISTS QV_MEDIA_ARCHIVES)
  find_library(QV_STATIC_${name} NAMES lib${name}.a REQUIRED)
endforeach()

# One group, searched again until nothing more resolves: fontconfig calls FreeType, which calls libpng and
# zlib, and the order a program lists them in cannot be relied on. The names the code links by all stand for it.
set(archives "")
foreach(name IN LISTS QV_MEDIA_ARCHIVES)
  list(APPEND archives ${QV_STATIC_${name}})
endforeach()
list(JOIN archives "," archives)
add_library(qv_media_libs INTERFACE)
target_link_libraries(qv_media_libs INTERFACE "$<LINK_GROUP:RESCAN,${archives}>" m)
target_include_directories(qv_media_libs SYSTEM INTERFACE ${ZLIB_INCLUDE_DIRS} ${PNG_INCLUDE_DIRS}
  ${JPEG_INCLUDE_DIRS} ${QV_MEDIA_FREETYPE_INCLUDE_DIRS} ${QV_MEDIA_FONTCONFIG_INCLUDE_DIRS})
foreach(name zlib png jpeg freetype fontconfig)
  add_library(qv::${name} ALIAS qv_media_libs)
endforeach()

# Keeps the archives' symbols local to the program that links them.
set(QV_MEDIA_EXCLUDE "")
foreach(name IN LISTS QV_MEDIA_ARCHIVES)
  list(APPEND QV_MEDIA_EXCLUDE lib${name}.a)
endforeach()
list(JOIN QV_MEDIA_EXCLUDE ":" QV_MEDIA_EXCLUDE)
add_link_options("LINKER:--exclude-libs,${QV_MEDIA_EXCLUDE}")
