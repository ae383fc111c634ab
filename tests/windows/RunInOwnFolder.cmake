# Runs a client program from a fresh folder of its own that holds the
# program and the DLLs it is given (as an application's folder holds them
# after installation), through the toolchain's emulator, then removes the
# folder. The program's exit status is the test's.
#
#   cmake -DPROGRAM=... "-DFILES=a.dll;b.dll" -DWORK=DIR "-DEMULATOR=..." -P RunInOwnFolder.cmake
foreach(variable PROGRAM WORK EMULATOR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "RunInOwnFolder.cmake: ${variable} is not set")
  endif()
endforeach()

# A folder no other run uses (ctest runs tests in parallel, and again).
string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 unique)
get_filename_component(name "${PROGRAM}" NAME_WE)
set(folder "${WORK}/${name}.${unique}")
if(EXISTS "${folder}")
  message(FATAL_ERROR "RunInOwnFolder.cmake: ${folder} exists already")
endif()
file(MAKE_DIRECTORY "${folder}")
file(COPY "${PROGRAM}" ${FILES} DESTINATION "${folder}")

get_filename_component(program "${PROGRAM}" NAME)
execute_process(COMMAND ${EMULATOR} "${folder}/${program}"
  WORKING_DIRECTORY "${folder}" RESULT_VARIABLE status)
file(REMOVE_RECURSE "${folder}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program} run from a folder of its own: exit status ${status}")
endif()
