# Options of the test programs (not of the library they test, which is built
# as it ships). In the default build type a test program is optimised less and
# carries line tables only: full debug information and -O2 made a suite's
# file take about 15 s to compile under the cross compiler, against 6 s so,
# and a failing test names its place through gtest's own file and line.
function(standard_test_program target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
endfunction()
