# Fails when a module reaches a floor above it: only the app, the desktop
# shell and the test host include "app/...", and the store, which the update
# module builds on, includes nothing of it.
#   cmake -DSOURCE_DIR=<checkout> -P tools/check_layers.cmake
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)

# Every file under src/ that includes "<floor>/...", as "file: line".
function(includes_of floor files out)
  lines_matching("${files}" "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*${floor}/" found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

sources_except("^src/(app|shell|testhost)/" sources)
includes_of(app "${sources}" above_app)

file(GLOB_RECURSE store_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/store/*)
includes_of(update "${store_sources}" store_update)

set(faults ${above_app} ${store_update})
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that climb above their module:\n  ${text}")
endif()
