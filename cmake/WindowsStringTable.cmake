# standard_windows_string_table(TARGET OUTPUT_DIR SOURCES...)
# The Windows form of standard_resource_package: the same genrb sources
# (root.txt, <lang>.txt) become STRINGTABLE resources, one per language, in a
# resource-only OUTPUT_DIR/TARGET.dll (no code, no entry point, no imports),
# which ResourceModule loads as data. WindowsStringTable.py writes the .rc at
# build time, again whenever a source changes, and beside it
# TARGET/TARGETTexts.inc, every {LANGID, id, text} for the tests; that folder
# is the target's STRING_TEXTS_INCLUDE_DIR property.

# The RC language must be enabled at file scope, never inside a function.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(STANDARD_WINDOWS_STRING_TABLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WindowsStringTable.py)

function(standard_windows_string_table name output_dir)
  if(NOT ARGN)
    message(FATAL_ERROR "standard_windows_string_table(${name}): no sources")
  endif()
  # Relative sources are the caller's source folder's, for the command too.
  set(sources "")
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(rc ${work}/${name}.rc)
  set(texts ${work}/${name}Texts.inc)
  add_custom_command(
    OUTPUT ${rc} ${texts}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND Python3::Interpreter ${STANDARD_WINDOWS_STRING_TABLE_SCRIPT}
            --rc ${rc} --texts ${texts} ${sources}
    DEPENDS ${sources} ${STANDARD_WINDOWS_STRING_TABLE_SCRIPT}
    COMMENT "Writing the string tables of ${name}.dll"
    VERBATIM)

  # A module: a DLL nothing links against, so no import library.
  add_library(${name} MODULE ${rc})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".dll"
    # $<1:...> keeps multi-config generators from adding a per-config folder.
    LIBRARY_OUTPUT_DIRECTORY $<1:${output_dir}>
    LINKER_LANGUAGE CXX
    STRING_TEXTS_INCLUDE_DIR ${work})
  # Data only: no C runtime, no DllMain (AddressOfEntryPoint 0), and so no
  # imports; LoadLibraryExW maps it as an image resource without running it.
  target_link_options(${name} PRIVATE -nostdlib -Wl,--entry,0 -Wl,--no-insert-timestamp)
endfunction()
