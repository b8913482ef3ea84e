# trelvik_add_resources(<target> <script.rc> [INCLUDE_DIRS dir...])
#
# Compiles a resource script and links the resources into <target> as the
# resources of its module. The script is preprocessed first (with RC_INVOKED
# defined), so that it can include resource.h and <windows.h> for identifiers
# and styles.
#
# On this machine llvm-rc compiles it, as the device's resource compiler
# would, and the .res image is embedded in the program. For Windows windres
# compiles it into the module's own resource section; llvm-rc compiles it as
# well, and the target's TRELVIK_RES_FILES property names both images, so that
# a test can check that the two compilers agree.
find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 llvm-rc-15 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_TRELVIK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)
set(_TRELVIK_SCRIPT_LINES_ONLY ${CMAKE_CURRENT_LIST_DIR}/script_lines_only.py)

# Preprocesses the script and compiles it with llvm-rc into <res>.
function(_trelvik_llvm_rc rc_path res include_flags include_dirs)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  get_filename_component(out_dir ${res} DIRECTORY)
  get_filename_component(rc_name ${rc_path} NAME_WE)
  set(preprocessed ${out_dir}/${rc_name}.rc)
  set(depfile ${out_dir}/${rc_name}.rc.d)
  # Files that the script names (ICON "x.ico" and the like) are not seen by
  # the preprocessor; those beside the script are dependencies too.
  file(GLOB named_files CONFIGURE_DEPENDS ${rc_dir}/*.ico ${rc_dir}/*.cur ${rc_dir}/*.bmp)
  if(WIN32)
    # The toolchain's headers leave C declarations behind, which llvm-rc
    # cannot read: only the lines from the script's folder and the include
    # folders named here are kept.
    set(preprocessed_all ${out_dir}/${rc_name}.all.rc)
    set(preprocess
      COMMAND ${CMAKE_C_COMPILER} -E -x c -DRC_INVOKED ${include_flags}
              -MD -MF ${depfile} -MT ${res} ${rc_path} -o ${preprocessed_all}
      COMMAND ${Python3_EXECUTABLE} ${_TRELVIK_SCRIPT_LINES_ONLY} ${preprocessed_all}
              ${preprocessed} ${rc_dir} ${include_dirs})
  else()
    set(preprocess
      COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DRC_INVOKED ${include_flags}
              -MD -MF ${depfile} -MT ${res} ${rc_path} -o ${preprocessed})
  endif()
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    ${preprocess}
    # llvm-rc takes any argument starting with "/" for an option, so an
    # absolute input path such as /check/... would be read as /C (code page):
    # "--" ends the options before it.
    COMMAND ${LLVM_RC} /I ${rc_dir} /FO ${res} -- ${preprocessed}
    DEPENDS ${rc_path} ${named_files} ${_TRELVIK_SCRIPT_LINES_ONLY}
    DEPFILE ${depfile}
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc_name}.rc with llvm-rc"
    VERBATIM)
endfunction()

function(trelvik_add_resources target rc_file)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(rc_path ${rc_file} ABSOLUTE)
  get_filename_component(rc_dir ${rc_path} DIRECTORY)
  get_filename_component(rc_name ${rc_path} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_res)
  set(res ${out_dir}/${rc_name}.res)

  set(include_flags -I${rc_dir})
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_flags -I${dir})
  endforeach()
  _trelvik_llvm_rc(${rc_path} ${res} "${include_flags}" "${ARG_INCLUDE_DIRS}")

  if(WIN32)
    set(windres_res ${out_dir}/${rc_name}.windres.res)
    set(object ${out_dir}/${rc_name}.res.obj)
    file(GLOB script_files CONFIGURE_DEPENDS
      ${rc_dir}/*.h ${rc_dir}/*.ico ${rc_dir}/*.cur ${rc_dir}/*.bmp)
    set(header_files)
    foreach(dir ${ARG_INCLUDE_DIRS})
      file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
      list(APPEND header_files ${headers})
    endforeach()
    add_custom_command(
      OUTPUT ${windres_res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CMAKE_RC_COMPILER} ${include_flags} -O res -i ${rc_path} -o ${windres_res}
      DEPENDS ${rc_path} ${script_files} ${header_files}
      WORKING_DIRECTORY ${rc_dir}
      COMMENT "Compiling resources ${rc_name}.rc with windres"
      VERBATIM)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${windres_res} -o ${object}
      DEPENDS ${windres_res}
      VERBATIM)
    # Built from the llvm-rc image too, so that the comparison never runs
    # against a stale one.
    add_custom_target(${target}_llvm_rc DEPENDS ${res})
    add_dependencies(${target} ${target}_llvm_rc)
    set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${object})
    set_property(TARGET ${target} APPEND PROPERTY TRELVIK_RES_FILES ${windres_res} ${res})
  else()
    set(embedded ${out_dir}/${rc_name}_res.cpp)
    add_custom_command(
      OUTPUT ${embedded}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${res} -DOUTPUT=${embedded} -P ${_TRELVIK_EMBED_SCRIPT}
      DEPENDS ${res} ${_TRELVIK_EMBED_SCRIPT}
      VERBATIM)
    target_sources(${target} PRIVATE ${embedded})
    set_property(TARGET ${target} APPEND PROPERTY TRELVIK_RES_FILE ${res})
  endif()
endfunction()
