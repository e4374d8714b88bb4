# The layers, each a static library that links only the layers below it. A layer's sources see
# only the headers of the folders it may use (a folder of links a layer in the build tree), so
# an include of a layer above does not compile. Two checks make the walls hold where the
# compiler alone would not:
# - includes: every include of the layer's files is scanned at build time; a path with "..",
#   an absolute path, a folder of the tree the layer does not see and a front end's header
#   (outside the platform layer) stop the build, naming the file and the include;
# - links: a program linking the whole layer and only the layers below it is linked with the
#   layer, so a call from a layer into one above it is an undefined reference, whatever
#   happens to be linked beside it in the programs.
set(QFV_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
set(QFV_LAYER_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})
# The folders of the tree an include can name; the rest are system and library headers.
if(NOT DEFINED QFV_TREE_FOLDERS)
  set(QFV_TREE_FOLDERS platform io state working dos console fit spectrum display program job dialogs app python
      tests bench fuzz tools)
endif()

function(qfv_layer name)
  cmake_parse_arguments(L "" "" "FOLDERS;SEES;LINKS;EXCLUDE" ${ARGN})
  set(globs)
  set(header_globs)
  foreach(folder ${L_FOLDERS})
    list(APPEND globs ${folder}/*.cpp)
    list(APPEND header_globs ${folder}/*.h)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${header_globs})
  if(L_EXCLUDE)
    list(REMOVE_ITEM sources ${L_EXCLUDE})
  endif()
  set(root ${QFV_LAYER_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  # Links left by an earlier configuration go first (the links only, never what they point at).
  file(GLOB stale LIST_DIRECTORIES true ${root}/*)
  foreach(entry ${stale})
    if(IS_SYMLINK ${entry})
      file(REMOVE ${entry})
    endif()
  endforeach()
  foreach(folder ${L_FOLDERS} ${L_SEES})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  add_library(qfv_${name} STATIC ${sources})
  target_include_directories(qfv_${name} PRIVATE ${root})
  target_link_libraries(qfv_${name} PUBLIC ${L_LINKS})
  set(QFV_LAYER_ROOT_${name} ${root} PARENT_SCOPE)

  # The include check, run again whenever one of the layer's files changes.
  set(scanned ${sources} ${headers} ${L_EXCLUDE})
  set(list_file ${CMAKE_BINARY_DIR}/layer_checks/${name}.files)
  set(stamp ${CMAKE_BINARY_DIR}/layer_checks/${name}.includes)
  list(JOIN scanned "\n" scanned_text)
  file(WRITE ${list_file} "${scanned_text}\n")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} "-DSEES=${L_FOLDERS};${L_SEES}" "-DTREE=${QFV_TREE_FOLDERS}"
            -DFILES=${list_file} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${QFV_LAYER_SCRIPTS}/check_includes.cmake
    DEPENDS ${scanned} ${list_file} ${QFV_LAYER_SCRIPTS}/check_includes.cmake
    COMMENT "Checking the includes of layer ${name}"
    VERBATIM)
  add_custom_target(qfv_${name}_includes DEPENDS ${stamp})
  add_dependencies(qfv_${name} qfv_${name}_includes)

  # The link check: the whole layer and the layers below, nothing else.
  set(main ${CMAKE_BINARY_DIR}/layer_checks/link_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(qfv_${name}_links ${main})
  target_link_libraries(qfv_${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qfv_${name}>")
  set_target_properties(qfv_${name}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)

  # The Python module links a position-independent copy: the program keeps its own code, as
  # position-independent code runs the fit kernel's loops at half the speed.
  if(QFV_PYTHON)
    set(pic_links)
    foreach(l ${L_LINKS})
      if(l MATCHES "^qfv_")
        list(APPEND pic_links ${l}_pic)
      else()
        list(APPEND pic_links ${l})
      endif()
    endforeach()
    add_library(qfv_${name}_pic STATIC EXCLUDE_FROM_ALL ${sources})
    set_target_properties(qfv_${name}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(qfv_${name}_pic PRIVATE -fno-semantic-interposition)
    endif()
    target_include_directories(qfv_${name}_pic PRIVATE ${root})
    target_link_libraries(qfv_${name}_pic PUBLIC ${pic_links})
    add_dependencies(qfv_${name}_pic qfv_${name}_includes)
  endif()
endfunction()
