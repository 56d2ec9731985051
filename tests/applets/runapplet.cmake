# Runs one end-to-end case (README.md): assembles CASE/applet.qvs into an applet in WORK, runs the player on
# it headless and compares its standard output, standard error, exit status and stand-in records with what
# the case expects. What the run gave is left in WORK beside the applet.
foreach(v CASE WORK QVASM PLAYER)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "runapplet.cmake needs -D${v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The applet: the case's description, or a plain version 8 applet.
set(desc ${CASE}/applet.desc)
if(NOT EXISTS ${desc})
  set(desc ${WORK}/applet.desc)
  file(WRITE ${desc} "version 8 0\n")
endif()
execute_process(COMMAND ${QVASM} -a ${desc} -o ${WORK}/applet.qva ${CASE}/applet.qvs
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qvasm failed (${rc}):\n${out}")
endif()
if(EXISTS ${CASE}/settings.ini)
  configure_file(${CASE}/settings.ini ${WORK}/applet.ini COPYONLY)
endif()

# Plug-ins: the case's "plugins" file names test plug-ins (built into PLUGINS), one a line, each optionally
# followed by the file name it gets. They go into a "Plugins" folder beside a link to the player, where the
# player looks for them.
set(player ${PLAYER})
if(EXISTS ${CASE}/plugins)
  if(NOT DEFINED PLUGINS)
    message(FATAL_ERROR "runapplet.cmake needs -DPLUGINS=... for ${CASE}/plugins")
  endif()
  file(MAKE_DIRECTORY ${WORK}/Plugins)
  file(STRINGS ${CASE}/plugins lines)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    separate_arguments(words UNIX_COMMAND "${line}")
    list(GET words 0 source)
    list(GET words -1 target)
    if(NOT EXISTS ${PLUGINS}/${source})
      message(FATAL_ERROR "${CASE}/plugins: no test plug-in ${PLUGINS}/${source}")
    endif()
    file(COPY_FILE ${PLUGINS}/${source} ${WORK}/Plugins/${target})
  endforeach()
  # A hard link: the player finds its folder through /proc/self/exe, which a symbolic link would resolve.
  file(CREATE_LINK ${PLAYER} ${WORK}/quarvelle-player COPY_ON_ERROR)
  set(player ${WORK}/quarvelle-player)
endif()

# Arguments, one a line; "{applet}" is the applet's path, which comes first when no line names it.
set(args "")
set(placed FALSE)
if(EXISTS ${CASE}/args)
  file(STRINGS ${CASE}/args lines)
  foreach(line IN LISTS lines)
    if(line STREQUAL "{applet}")
      set(placed TRUE)
      list(APPEND args ${WORK}/applet.qva)
    else()
      list(APPEND args "${line}")
    endif()
  endforeach()
endif()
if(NOT placed)
  list(PREPEND args ${WORK}/applet.qva)
endif()

set(input /dev/null)
if(EXISTS ${CASE}/stdin.txt)
  set(input ${CASE}/stdin.txt)
endif()

# The peer, when the case has one: started before the player and stopped after it. It runs in the
# background with its output in files of its own, so that nothing waits on it, and under `timeout`, so that
# it ends even when the runner is stopped before it can stop the peer.
set(peerpid "")
set(peerenv "")
function(stop_peer)
  if(peerpid)
    execute_process(COMMAND sh -c "kill ${peerpid}" OUTPUT_QUIET ERROR_QUIET)
    foreach(i RANGE 100)
      execute_process(COMMAND sh -c "kill -0 ${peerpid}" RESULT_VARIABLE alive OUTPUT_QUIET ERROR_QUIET)
      if(NOT alive EQUAL 0)
        break()
      endif()
      execute_process(COMMAND sleep 0.05)
    endforeach()
  endif()
endfunction()
if(EXISTS ${CASE}/peer)
  set(peercommand "")
  set(peerready "")
  file(STRINGS ${CASE}/peer lines)
  foreach(line IN LISTS lines)
    string(REPLACE "{work}" "${WORK}" line "${line}")
    string(REPLACE "{case}" "${CASE}" line "${line}")
    if(line MATCHES "^command (.+)$")
      separate_arguments(peercommand UNIX_COMMAND "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ready (.+)$")
      set(peerready "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^env (.+=.*)$")
      list(APPEND peerenv "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      message(FATAL_ERROR "${CASE}/peer: unknown line: ${line}")
    endif()
  endforeach()
  if(NOT peercommand)
    message(FATAL_ERROR "${CASE}/peer names no command")
  endif()
  set(background "timeout 110 \"$@\" >peer-stdout.txt 2>peer-stderr.txt </dev/null & echo $!")
  execute_process(COMMAND sh -c "${background}" peer ${peercommand}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE peerpid
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(peerready)
    foreach(i RANGE 200)
      if(EXISTS ${peerready})
        break()
      endif()
      execute_process(COMMAND sleep 0.05)
    endforeach()
    if(NOT EXISTS ${peerready})
      stop_peer()
      message(FATAL_ERROR "${CASE}: the peer did not make ${peerready} (see ${WORK}/peer-stderr.txt)")
    endif()
  endif()
endif()

# Scripted input: events the player posts into its input queue as its clock passes them.
if(EXISTS ${CASE}/input.txt)
  list(APPEND peerenv QV_INPUT_SCRIPT=${CASE}/input.txt)
endif()

# The case's own environment: NAME=VALUE lines, "{work}" standing for its folder under the build tree and
# "{case}" for its source folder.
if(EXISTS ${CASE}/env)
  file(STRINGS ${CASE}/env lines)
  foreach(line IN LISTS lines)
    string(REPLACE "{work}" "${WORK}" line "${line}")
    string(REPLACE "{case}" "${CASE}" line "${line}")
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
      list(APPEND peerenv "${line}")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      message(FATAL_ERROR "${CASE}/env: not NAME=VALUE: ${line}")
    endif()
  endforeach()
endif()

# Headless: no display to connect to. With DESKTOP (the windowshots program), on the desktop back end of
# the X display at hand instead, each window's last picture kept in WORK/shots; with SNAPSHOTS, headless
# with each window's view kept there likewise.
set(platform --unset=DISPLAY --unset=WAYLAND_DISPLAY QV_WINDOW_LOG=${WORK}/windowlog.txt)
set(wrapper "")
if(DEFINED DESKTOP)
  # PAINT (paintbeforeclose) is preloaded: a window's last picture is then the one of the moment it closes.
  # The sanitizer's runtime then does not come first, which it need not.
  set(platform --unset=WAYLAND_DISPLAY QV_PLATFORM=gtk LD_PRELOAD=${PAINT}
    "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")
  set(wrapper ${DESKTOP} ${WORK}/shots)
endif()
# A case that expects window pictures (expected-views/NNN.png) keeps them too.
file(GLOB expectedviews ${CASE}/expected-views/*.png)
if(expectedviews)
  set(SNAPSHOTS ON)
endif()
if(DEFINED DESKTOP OR SNAPSHOTS)
  file(MAKE_DIRECTORY ${WORK}/shots)
  list(APPEND platform QV_VIEW_SNAPSHOTS=${WORK}/shots)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${platform} ${peerenv} ${wrapper} ${player} ${args}
  WORKING_DIRECTORY ${WORK}
  INPUT_FILE ${input}
  OUTPUT_FILE ${WORK}/stdout.txt
  ERROR_FILE ${WORK}/stderr.txt
  RESULT_VARIABLE status
  TIMEOUT 60)
stop_peer()
file(WRITE ${WORK}/status.txt "${status}\n")

set(failures "")
file(READ ${CASE}/status expected)
string(STRIP "${expected}" expected)
if(NOT status STREQUAL expected)
  string(APPEND failures "exit status ${status}, expected ${expected}\n")
endif()

# Each output against the case's file; a missing file expects nothing, except that the window log is
# compared only when the case has it.
foreach(pair "stdout.txt;expected.txt" "stderr.txt;expected-stderr.txt" "windowlog.txt;expected-windowlog.txt")
  list(GET pair 0 actualname)
  list(GET pair 1 expectedname)
  if(actualname STREQUAL "windowlog.txt" AND NOT EXISTS ${CASE}/${expectedname})
    continue()
  endif()
  set(actual "")
  if(EXISTS ${WORK}/${actualname})
    file(READ ${WORK}/${actualname} actual)
  endif()
  set(wanted "")
  if(EXISTS ${CASE}/${expectedname})
    file(READ ${CASE}/${expectedname} wanted)
  endif()
  if(NOT actual STREQUAL wanted)
    string(APPEND failures
      "${actualname} differs from ${expectedname}:\n--- got:\n${actual}--- expected:\n${wanted}---\n")
  endif()
endforeach()

# A check of what the run left (a sound file measured with sox, say): the command line in CASE/check,
# "{case}" and "{work}" standing for the two folders, run in WORK; it must succeed, and its output is
# compared with expected-check.txt.
if(EXISTS ${CASE}/check)
  file(STRINGS ${CASE}/check checkline LIMIT_COUNT 1)
  string(REPLACE "{case}" "${CASE}" checkline "${checkline}")
  string(REPLACE "{work}" "${WORK}" checkline "${checkline}")
  separate_arguments(checkcommand UNIX_COMMAND "${checkline}")
  execute_process(COMMAND ${checkcommand} WORKING_DIRECTORY ${WORK}
    OUTPUT_FILE ${WORK}/check.txt ERROR_VARIABLE checkerror RESULT_VARIABLE checked TIMEOUT 60)
  file(READ ${WORK}/check.txt actual)
  set(wanted "")
  if(EXISTS ${CASE}/expected-check.txt)
    file(READ ${CASE}/expected-check.txt wanted)
  endif()
  if(NOT checked EQUAL 0 OR NOT actual STREQUAL wanted)
    string(APPEND failures
      "check (${checked}) ${checkerror}gave:\n${actual}--- expected:\n${wanted}---\n")
  endif()
endif()

# Pictures the applet wrote: expected-NAME.png against NAME.png in WORK, within the case's image-tolerance
# (the largest difference of a channel, default 0); a difference leaves diff-NAME.png beside it.
set(tolerance 0)
if(EXISTS ${CASE}/image-tolerance)
  file(STRINGS ${CASE}/image-tolerance tolerance LIMIT_COUNT 1)
endif()
# One picture against the one expected (missing: the given failure), into failures.
function(compare_picture actual expected diff missing)
  if(NOT EXISTS ${actual})
    string(APPEND failures "${missing}\n")
  else()
    execute_process(
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compareimage.py ${actual} ${expected}
        ${tolerance} ${diff}
      OUTPUT_VARIABLE comparison
      RESULT_VARIABLE compared)
    if(NOT compared EQUAL 0)
      string(APPEND failures "${comparison}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
file(GLOB expectedimages ${CASE}/expected-*.png)
foreach(expectedimage IN LISTS expectedimages)
  get_filename_component(expectedname ${expectedimage} NAME)
  string(REGEX REPLACE "^expected-" "" imagename "${expectedname}")
  compare_picture(${WORK}/${imagename} ${expectedimage} ${WORK}/diff-${imagename}
    "the applet wrote no ${imagename}")
endforeach()

# The windows' pictures as they closed or hid: expected-views/NNN.png against shots/NNN.ppm, likewise.
foreach(expectedview IN LISTS expectedviews)
  get_filename_component(viewname ${expectedview} NAME_WE)
  compare_picture(${WORK}/shots/${viewname}.ppm ${expectedview} ${WORK}/diff-view-${viewname}.png
    "no window picture shots/${viewname}.ppm")
endforeach()

# The desktop run is judged by its caller (desktopapplets.py) against the headless run of the same case;
# how it stands against the case's expectations is left beside it.
if(DEFINED DESKTOP)
  file(WRITE ${WORK}/expectations.txt "${failures}")
  return()
endif()
if(failures)
  message(FATAL_ERROR "${CASE}:\n${failures}(the run's files are in ${WORK})")
endif()
