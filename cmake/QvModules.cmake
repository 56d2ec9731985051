# Loadable back ends: shared objects built beside the player, opened on first use (platform/modules/). They
# link none of our libraries: what they use of the core they find in the executable that opens them, which
# therefore exports its symbols and holds every core function a module calls, whether or not the
# executable calls it itself (modulesymbols.ld names them all for the linker).
set(QV_MODULE_DIR ${CMAKE_BINARY_DIR}/player)
set(QV_MODULE_SYMBOLS ${QV_MODULE_DIR}/modulesymbols.ld)

# qv_module(<target> SOURCES ... [PRIVATE_DEPS ...]): a module named <target>.so beside the player.
function(qv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PRIVATE_DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${QV_MODULE_DIR})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY QV_MODULES ${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib/quarvelle-player)
endfunction()

# qv_module_consumer(<library>): every program that links the library exports its symbols and holds what
# the modules need of the core.
function(qv_module_consumer lib)
  target_link_options(${lib} INTERFACE -Wl,--export-dynamic ${QV_MODULE_SYMBOLS})
  set_property(TARGET ${lib} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${QV_MODULE_SYMBOLS})
  add_dependencies(${lib} qv_module_symbols)
endfunction()

# After the last module: the linker script that lists the core symbols the modules leave undefined.
function(qv_module_symbols)
  get_property(modules GLOBAL PROPERTY QV_MODULES)
  set(files "")
  foreach(m IN LISTS modules)
    list(APPEND files $<TARGET_FILE:${m}>)
  endforeach()
  add_custom_command(OUTPUT ${QV_MODULE_SYMBOLS}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${QV_MODULE_SYMBOLS} "-DMODULES=${files}"
      -P ${PROJECT_SOURCE_DIR}/cmake/QvModuleSymbols.cmake
    DEPENDS ${modules} ${PROJECT_SOURCE_DIR}/cmake/QvModuleSymbols.cmake
    COMMENT "Listing the core symbols the modules use" VERBATIM)
  add_custom_target(qv_module_symbols ALL DEPENDS ${QV_MODULE_SYMBOLS})
endfunction()
