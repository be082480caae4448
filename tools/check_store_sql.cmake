# Fails when a statement on the database is written or run outside src/store:
# the store owns every table, so a column is renamed in one place.
#   cmake -DSOURCE_DIR=<checkout> -P tools/check_store_sql.cmake
include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
sources_except("^src/store/" sources)

# A quoted text that holds SQL, or a statement run on the connection.
set(sql_text "\"[^\"]*(SELECT|INSERT|UPDATE|DELETE|REPLACE|CREATE|DROP|ALTER|PRAGMA|VACUUM)[ (]")
set(sql_clause "\"[^\"]*[ (](FROM|INTO|WHERE|SET|VALUES|RETURNING) [a-z_(?]")
set(run "connection(\\.|->)(query|execute|execute_batch)[ \t]*\\(")

lines_matching("${sources}" "${sql_text}|${sql_clause}|${run}" faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "SQL outside src/store (give the store a function for it):\n  ${text}")
endif()
