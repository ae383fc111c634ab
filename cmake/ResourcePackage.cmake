# standard_resource_package(NAME OUTPUT_DIR SOURCES...)
# Compiles genrb string-table sources (root.txt, <lang>.txt) into one ICU
# package OUTPUT_DIR/NAME.dat and adds a target NAME that builds it.
function(standard_resource_package name output_dir)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
  set(items "")
  foreach(source IN LISTS ARGN)
    get_filename_component(base ${source} NAME_WE)
    list(APPEND items ${base}.res)
  endforeach()
  string(REPLACE ";" "\n" item_lines "${items}")
  file(WRITE ${work}/items.txt.in "${item_lines}\n")
  configure_file(${work}/items.txt.in ${work}/items.txt COPYONLY)
  add_custom_command(
    OUTPUT ${output_dir}/${name}.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work} ${output_dir}
    COMMAND ${GENRB} -q -e UTF-8 -d ${work} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${output_dir}/${name}.dat
    COMMAND ${ICUPKG} -a ${work}/items.txt -s ${work} new ${output_dir}/${name}.dat
    DEPENDS ${ARGN} ${work}/items.txt
    COMMENT "Compiling string tables into ${name}.dat"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output_dir}/${name}.dat)
endfunction()
