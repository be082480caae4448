# For the source checks run with -DSOURCE_DIR=<checkout>: sets OUT to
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
