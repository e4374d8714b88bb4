# The layer walls of the build, tried on a scratch tree of two layers (low under high) built with
# the program's own layer function; CASE says what the lower layer does and what must follow.
# cmake -DQFV_SOURCE_DIR=... -DWORK=<scratch dir> -DCASE=... -DCXX=<compiler> -P walls_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src/low ${WORK}/src/high)
file(WRITE ${WORK}/src/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.24)\n"
     "project(walls LANGUAGES CXX)\n"
     "set(QFV_TREE_FOLDERS low high)\n"
     "include(${QFV_SOURCE_DIR}/cmake/layers.cmake)\n"
     "qfv_layer(low FOLDERS low)\n"
     "qfv_layer(high FOLDERS high SEES low LINKS qfv_low)\n")
file(WRITE ${WORK}/src/low/low.h "int lowValue();\n")
file(WRITE ${WORK}/src/high/high.h "int highValue();\n")
file(WRITE ${WORK}/src/high/high.cpp
     "#include \"high/high.h\"\n#include \"low/low.h\"\nint highValue() { return lowValue() + 1; }\n")

# What low.cpp holds, and a piece of what the failed build must say (none: it builds).
if(CASE STREQUAL "clean")
  set(low "#include \"low/low.h\"\nint lowValue() { return 1; }\n")
  set(expected "")
elseif(CASE STREQUAL "relative_include")
  set(low "#include \"../high/high.h\"\nint lowValue() { return highValue(); }\n")
  set(expected "low/low.cpp: #include \"../high/high.h\": a relative path reaches past")
elseif(CASE STREQUAL "layer_above")
  set(low "#include \"high/high.h\"\nint lowValue() { return highValue(); }\n")
  set(expected "low/low.cpp: #include \"high/high.h\": the layer does not see high/")
elseif(CASE STREQUAL "call_above")
  # Declared by hand, so only the link can tell.
  set(low "int highValue();\nint lowValue() { return highValue(); }\n")
  set(expected "undefined reference to `highValue()'")
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()
file(WRITE ${WORK}/src/low/low.cpp "${low}")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the scratch tree does not configure:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE built OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(said "${out}${err}")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${said}")
if(expected STREQUAL "")
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "a tree within its walls does not build:\n${said}")
  endif()
elseif(built EQUAL 0)
  message(FATAL_ERROR "${CASE}: the build went through")
else()
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${CASE}: the build failed without saying \"${expected}\":\n${said}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
