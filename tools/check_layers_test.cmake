# Runs check_layers.cmake over small source trees: the includes the table
# allows pass, every other kind fails and is named.
#   cmake -DWORK_DIR=<scratch folder> -P tools/check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR is not set")
endif()
set(check ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
file(REMOVE_RECURSE ${WORK_DIR})

set(failures "")

# Runs CHECKER over the tree at ROOT; EXPECT is "pass" or a text the
# check's complaint must contain.
function(run_case name expect checker root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${checker}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "pass")
    if(NOT code EQUAL 0)
      list(APPEND failures "${name}: refused an allowed tree:\n${err}")
    endif()
  else()
    string(FIND "${err}" "${expect}" at)
    if(code EQUAL 0)
      list(APPEND failures "${name}: passed, expected a complaint with: ${expect}")
    elseif(at EQUAL -1)
      list(APPEND failures "${name}: the complaint does not name: ${expect}\n${err}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A tree of FILE TEXT pairs under src/, checked with the table as it is.
function(layer_case name expect)
  set(root ${WORK_DIR}/${name})
  set(pairs ${ARGN})
  # Every tree has the bottom module, so the only fault is the case's own.
  file(WRITE ${root}/src/util/result.h "#pragma once\n")
  while(pairs)
    list(POP_FRONT pairs file text)
    file(WRITE ${root}/src/${file} "${text}\n")
  endwhile()
  run_case(${name} "${expect}" ${check} ${root})
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The table with ROW replaced, over a tree of the bottom module alone.
function(table_case name expect row replacement)
  set(root ${WORK_DIR}/${name})
  file(READ ${check} table)
  string(FIND "${table}" "${row}" at)
  if(at EQUAL -1)
    list(APPEND failures "${name}: the table has no row: ${row}")
  else()
    string(REPLACE "${row}" "${replacement}" table "${table}")
    file(WRITE ${root}/check_layers.cmake "${table}")
    file(WRITE ${root}/src/util/result.h "#pragma once\n")
    run_case(${name} "${expect}" ${root}/check_layers.cmake ${root})
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

layer_case(allowed pass
  store/store.h "#include <map>\n#include <nlohmann/json.hpp>\n#include \"catalog/catalog.h\"\n#include \"store/database.h\"\n#include \"util/result.h\""
  store/database.h "#pragma once"
  catalog/catalog.h "#include \"util/result.h\""
  shell/shell.h "#include <webkit2/webkit2.h>\n#include \"call/call.h\""
  call/call.h "#include \"util/result.h\"")
layer_case(upwards "src/store/store.h: #include \"app/app_state.h\""
  store/store.h "#include \"util/result.h\"\n#include \"app/app_state.h\""
  app/app_state.h "#pragma once")
layer_case(sideways_at_the_top "src/shell/shell.h: #include \"app/commands.h\""
  shell/shell.h "#include \"call/call.h\"\n#include \"app/commands.h\""
  call/call.h "#pragma once"
  app/commands.h "#pragma once")
layer_case(sideways_below "src/install/winget.cpp: #include \"download/manager.h\""
  install/winget.cpp "#include \"download/manager.h\""
  download/manager.h "#pragma once")
layer_case(from_the_top_down_past_the_table "src/program/main.cpp: #include \"store/store.h\""
  program/main.cpp "#include \"app/run.h\"\n#include \"store/store.h\""
  app/run.h "#pragma once"
  store/store.h "#pragma once")
layer_case(relative "src/util/json.h: #include \"../store/store.h\""
  util/json.h "#include \"../store/store.h\""
  store/store.h "#pragma once")
layer_case(angle_brackets "src/util/json.h: #include <app/app_state.h>"
  util/json.h "#include <app/app_state.h>"
  app/app_state.h "#pragma once")
layer_case(spaced "src/net/http.h: #  include   \"app/app_state.h\""
  net/http.h "  #  include   \"app/app_state.h\""
  app/app_state.h "#pragma once")
layer_case(nested_folder "src/update/github/github.cpp: #include \"app/app_state.h\""
  update/github/github.cpp "#include \"app/app_state.h\""
  app/app_state.h "#pragma once")
layer_case(no_such_module "src/util/json.h: #include \"nowhere/thing.h\""
  util/json.h "#include \"nowhere/thing.h\"")
layer_case(module_without_a_row "src/extra has no row"
  extra/extra.h "#include \"util/result.h\"")

table_case(table_cycle "cycle among: catalog store sync"
  "allow(catalog     embedded links util)" "allow(catalog     embedded links sync util)")
table_case(table_unknown_module "the row of store names depot, which has no row"
  "allow(store       catalog links util)" "allow(store       catalog depot links util)")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
