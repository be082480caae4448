# Shared by the source checks, run as cmake -DSOURCE_DIR=<checkout> -P <check>.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Every file under src/ whose path (relative to SOURCE_DIR) does not match
# EXCLUDE; none at all is a fault of the check's set-up.
function(sources_except exclude out)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*)
  list(FILTER found EXCLUDE REGEX "${exclude}")
  if(NOT found)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}/src")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# "file: line" for every line of FILES (relative to SOURCE_DIR) that matches
# REGEX.
function(lines_matching files regex out)
  set(found "")
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${regex}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND found "${file}: ${line}")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
