# Fails when a module reaches a floor above it: only the app, the desktop
# shell and the test host include "app/...", and the store, which the update
# module builds on, includes nothing of it.
#   cmake -DSOURCE_DIR=<checkout> -P tools/check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)

# Every file under src/ that includes "<floor>/...", as "file: line".
function(includes_of floor files out)
  lines_matching("${files}" "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*${floor}/" found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*)
list(FILTER sources EXCLUDE REGEX "^src/(app|shell|testhost)/")
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}/src")
endif()
includes_of(app "${sources}" above_app)

file(GLOB_RECURSE store_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/store/*)
includes_of(update "${store_sources}" store_update)

set(faults ${above_app} ${store_update})
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that climb above their module:\n  ${text}")
endif()
