# zarnix_embed(<target> <symbol> <file>)
#
# Embeds the bytes of <file> into <target> as
#   zarnix::embedded::<symbol>  (const std::string_view)
# declared in the generated header "embedded/<symbol>.h". The source is
# regenerated whenever the file changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZARNIX_EMBED_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/embed.py)

function(zarnix_embed target symbol file)
  get_filename_component(input ${file} ABSOLUTE)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  add_custom_command(
    OUTPUT ${out_dir}/${symbol}.cpp ${out_dir}/${symbol}.h
    COMMAND Python3::Interpreter ${ZARNIX_EMBED_TOOL} ${symbol} ${input} ${out_dir}
    DEPENDS ${input} ${ZARNIX_EMBED_TOOL}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_dir}/${symbol}.cpp ${out_dir}/${symbol}.h)
endfunction()
